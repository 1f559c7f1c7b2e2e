//===- GPUMemoryEffect.cpp - Memory effects a kill must not cross ---------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/OpenGLPasses.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/ADT/StringSwitch.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IRMeta/VGPUIRContract.h"

using namespace llvm;

namespace VI = vgpu::Intrinsic;

namespace vgpu {

namespace {

// Atomic intrinsics of older IR that the catalogue does not carry: matched by
// their base name.
bool isLegacyAtomicName(StringRef Name) {
  static constexpr const char *Names[] = {
      "llvm.atomic.cmp.swap",  "llvm.atomic.swap",      "llvm.atomic.load.add",
      "llvm.atomic.load.sub",  "llvm.atomic.load.and",  "llvm.atomic.load.nand",
      "llvm.atomic.load.or",   "llvm.atomic.load.xor",  "llvm.atomic.load.max",
      "llvm.atomic.load.min",  "llvm.atomic.load.umax", "llvm.atomic.load.umin"};
  // The match needs the exact base name or a dot right after it, so a type suffix is accepted:
  // llvm.atomic.load.add.i32 matches llvm.atomic.load.add, while llvm.atomic.load.addx does not.
  // The size test keeps the index of that dot inside the name.
  for (StringRef N : Names)
    if (Name == N || (Name.starts_with(N) && Name.size() > N.size() &&
                      Name[N.size()] == '.'))
      return true;
  return false;
}

// An ID that is not listed counts as having no effect, so a new writing or atomic intrinsic goes
// unnoticed by hasGPUMemoryEffect until it gets a case here.
bool isMemoryEffectIntrinsic(unsigned Id) {
  switch (Id) {
  case VI::vorx_atomic_inc:
  case VI::vorx_atomic_dec:
  case VI::vorx_atomic_xchgf:
  case VI::vgpu_atomic64_add_oob:
  case VI::vgpu_atomic64_and_oob:
  case VI::vgpu_atomic64_cmp_xchg_oob:
  case VI::vgpu_atomic64_dec_oob:
  case VI::vgpu_atomic64_imax_oob:
  case VI::vgpu_atomic64_imin_oob:
  case VI::vgpu_atomic64_inc_oob:
  case VI::vgpu_atomic64_or_oob:
  case VI::vgpu_atomic64_umax_oob:
  case VI::vgpu_atomic64_umin_oob:
  case VI::vgpu_atomic64_xchg_oob:
  case VI::vgpu_atomic64_xor_oob:
  case VI::vgpu_atomic_add_oob:
  case VI::vgpu_atomic_and_oob:
  case VI::vgpu_atomic_cmp_xchg_oob:
  case VI::vgpu_atomic_dec_oob:
  case VI::vgpu_atomic_dec_range:
  case VI::vgpu_atomic_imax_oob:
  case VI::vgpu_atomic_imin_oob:
  case VI::vgpu_atomic_inc_oob:
  case VI::vgpu_atomic_inc_range:
  case VI::vgpu_atomic_or_oob:
  case VI::vgpu_atomic_umax_oob:
  case VI::vgpu_atomic_umin_oob:
  case VI::vgpu_atomic_xchg_oob:
  case VI::vgpu_atomic_xor_oob:
  case VI::vgpu_image_atomics:
  case VI::vgpu_image_store:
  case VI::vgpu_fstiba:
  case VI::vgpu_stgb:
  case VI::vgpu_stgba:
  case VI::vgpu_stib:
  case VI::vgpu_stiba:
    return true;
  default:
    return false;
  }
}

} // namespace

// Null yields false, as do ordinary and indirect calls, so false does not prove that a call leaves
// memory alone.
bool hasGPUMemoryEffect(const Instruction *I) {
  if (!I)
    return false;
  // Atomics count in every address space, unlike the plain stores below.
  if (isa<AtomicRMWInst>(I) || isa<AtomicCmpXchgInst>(I))
    return true;
  // This is a bit test, not a comparison: any address space number containing the bit counts, and
  // a store to address space 0 never does.
  if (const auto *S = dyn_cast<StoreInst>(I))
    return S->getPointerAddressSpace() & contract::NamedAddrSpaceBit;
  const auto *C = dyn_cast<CallInst>(I);
  if (!C)
    return false;
  // The called function is null for an indirect call. isIntrinsic goes by the llvm. name prefix,
  // so legacy atomics without a known ID still reach the name check.
  const Function *F = C->getCalledFunction();
  if (!F || !F->isIntrinsic())
    return false;
  if (isLegacyAtomicName(F->getName()))
    return true;
  return isMemoryEffectIntrinsic(getIntrinsicID(*F));
}

} // namespace vgpu
