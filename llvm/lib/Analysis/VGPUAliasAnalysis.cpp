//===- VGPUAliasAnalysis.cpp - GPU address-space rules of alias queries ---===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUAliasAnalysis.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

using namespace llvm;

namespace VI = vgpu::Intrinsic;

// Accepted for the drivers that pass it; LLVM's own phi handling stays.
static cl::opt<bool> EnablePhiSpeculation("enable-basicaa-phi-speculation",
                                          cl::init(true), cl::Hidden);

namespace vgpu {

AnalysisKey VGPUAA::Key;

namespace {

enum : unsigned {
  ConstantSpace = 2,
  LocalSpace = 3,
  GenericSpace = 4,
  UniformRegisterSpace = 5,
};

bool isNamed(unsigned AS) { return AS & contract::NamedAddrSpaceBit; }

// Both numbers stand in the alias-set node.
bool inAliasSet(const Module &M, unsigned AS1, unsigned AS2) {
  const NamedMDNode *Set = M.getNamedMetadata(contract::AddrSpaceAliasSet);
  if (!Set || Set->getNumOperands() == 0 || !Set->getOperand(0))
    return false;
  bool Has1 = false, Has2 = false;
  for (const MDOperand &Op : Set->getOperand(0)->operands()) {
    auto *CI = mdconst::dyn_extract_or_null<ConstantInt>(Op);
    VGPU_ASSERT(CI && CI->getBitWidth() <= 64,
                "alias-set entry is not an integer constant");
    uint64_t V = CI->getZExtValue();
    Has1 |= V == AS1;
    Has2 |= V == AS2;
  }
  return Has1 && Has2;
}

// The base of the named space is a shared-memory symbol.
bool hasSharedBase(const Module &M, unsigned Named) {
  const GlobalVariable *Base = getNamedAddrSpaceBase(M, Named);
  if (!Base)
    return false;
  const NamedMDNode *Shared = M.getNamedMetadata(contract::SymbolsShared);
  if (!Shared)
    return false;
  for (const MDNode *Node : Shared->operands())
    if (Node && Node->getNumOperands() > 0 &&
        mdconst::dyn_extract_or_null<GlobalVariable>(Node->getOperand(0)) ==
            Base)
      return true;
  return false;
}

const Function *functionOf(const Value *V) {
  if (const auto *I = dyn_cast<Instruction>(V))
    return I->getFunction();
  if (const auto *A = dyn_cast<Argument>(V))
    return A->getParent();
  return nullptr;
}

} // namespace

const Value *stripGPUPointerCasts(const Value *V) {
  while (true) {
    V = V->stripPointerCasts();
    if (const auto *ASC = dyn_cast<AddrSpaceCastOperator>(V))
      if (ASC->getDestAddressSpace() == GenericSpace) {
        V = ASC->getPointerOperand();
        continue;
      }
    if (const auto *C = dyn_cast<CallInst>(V))
      if (const Function *F = C->getCalledFunction())
        if (F->isIntrinsic() && C->arg_size() > 0 &&
            getIntrinsicID(*F) == VI::vgpu_vkptr_cast_to_workgroup) {
          V = C->getArgOperand(0);
          continue;
        }
    return V;
  }
}

namespace {
// The rules for two different spaces of a GPU function's module.
AliasResult spaceAlias(const Module &M, unsigned AS1, unsigned AS2) {
  if (AS1 == ConstantSpace || AS2 == ConstantSpace) // b
    return AliasResult::NoAlias;
  if (AS1 == UniformRegisterSpace || AS2 == UniformRegisterSpace) // c
    return AliasResult::NoAlias;
  if (isNamed(AS1) && isNamed(AS2)) // d
    return inAliasSet(M, AS1, AS2) ? AliasResult::MayAlias
                                   : AliasResult::NoAlias;
  if ((AS1 == LocalSpace && isNamed(AS2)) ||
      (AS2 == LocalSpace && isNamed(AS1))) // e
    return hasSharedBase(M, isNamed(AS1) ? AS1 : AS2) ? AliasResult::MayAlias
                                                      : AliasResult::NoAlias;
  if (AS1 == GenericSpace || AS2 == GenericSpace) // f
    return AliasResult::MayAlias;
  return AliasResult::NoAlias; // g
}
} // namespace

AliasResult gpuAddressSpaceAlias(const Value *P1, const Value *P2) {
  const Value *S1 = stripGPUPointerCasts(P1);
  const Value *S2 = stripGPUPointerCasts(P2);
  if (S1 == S2 || !S1->getType()->isPtrOrPtrVectorTy() ||
      !S2->getType()->isPtrOrPtrVectorTy())
    return AliasResult::MayAlias;
  unsigned AS1 = S1->getType()->getPointerAddressSpace();
  unsigned AS2 = S2->getType()->getPointerAddressSpace();
  if (AS1 == AS2) // a
    return AliasResult::MayAlias;
  const Function *F = functionOf(S1);
  if (!F || !getTargetTriple(F->getContext()).isGPUTarget())
    return AliasResult::MayAlias;
  // Pointers to one object may alias whatever their spaces say; the walk to
  // the objects is needed only to overrule a NoAlias.
  AliasResult R = spaceAlias(*F->getParent(), AS1, AS2);
  if (R == AliasResult::NoAlias &&
      getUnderlyingObject(S1, 6) == getUnderlyingObject(S2, 6))
    return AliasResult::MayAlias;
  return R;
}

bool VGPUAAResult::touchesNoMemory(const CallBase &Call) {
  // A callee that touches no memory answers a call without operand bundles
  // before the call site's attributes are read. A callee's memory effects
  // are those of its attribute list, which is uniqued and never changes:
  // the list's identity keeps the answer.
  if (const auto *F = dyn_cast<Function>(Call.getCalledOperand());
      F && !Call.hasOperandBundles()) {
    auto [It, New] =
        CalleeTouchesNone.try_emplace(F->getAttributes().getRawPointer());
    if (New)
      It->second = F->doesNotAccessMemory();
    if (It->second)
      return true;
  }
  return Call.doesNotAccessMemory();
}

ModRefInfo VGPUAAResult::getModRefInfo(const CallBase *Call,
                                       const MemoryLocation &, AAQueryInfo &) {
  // The chain's answers for a call that touches no memory, without BasicAA's
  // walk to the location's object and its capture question.
  return touchesNoMemory(*Call) ? ModRefInfo::NoModRef : ModRefInfo::ModRef;
}

MemoryEffects VGPUAAResult::getMemoryEffects(const CallBase *Call,
                                             AAQueryInfo &) {
  return touchesNoMemory(*Call) ? MemoryEffects::none()
                                : MemoryEffects::unknown();
}

AliasResult VGPUAAResult::alias(const MemoryLocation &LocA,
                                const MemoryLocation &LocB, AAQueryInfo &,
                                const Instruction *) {
  return gpuAddressSpaceAlias(LocA.Ptr, LocB.Ptr);
}

} // namespace vgpu
