//===- VGPUAddressSpaceVerifier.cpp - The GPU's pointer-cast rules --------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUAddressSpaceVerifier.h"

#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

using namespace llvm;

namespace vgpu {

namespace {

constexpr uint32_t FirstMk3ChipID = 0x05000000;

// One side must be 4 and the other 0, 1 or 3, in either direction: 1 to 4 and 4 to 3 pass, while 1
// to 3 fails, and so does 2 to 4.
bool castPasses(unsigned S, unsigned D) {
  auto Concrete = [](unsigned AS) { return AS == 0 || AS == 1 || AS == 3; };
  return (Concrete(S) && D == 4) || (S == 4 && Concrete(D));
}

} // namespace

// True means broken, as with LLVM's verifyModule. The walk goes on after a failure, so one call
// reports each offending instruction; a null OS drops the text but keeps the result.
bool verifyGPUAddressSpaces(const Module &M, raw_ostream *OS) {
  const VGPUTriple &T = getTargetTriple(M.getContext());
  if (T.empty() || !T.isGPUTarget())
    return false;
  // Chips below the threshold skip only the addrspacecast rule; the bitcast rule holds for any GPU
  // target.
  bool CastRule = T.getChipID() >= FirstMk3ChipID;
  bool Broken = false;
  auto Fail = [&](const char *Message, const Instruction &I) {
    Broken = true;
    if (OS)
      *OS << Message << "\n" << I << "\n";
  };
  for (const Function &F : M)
    for (const Instruction &I : instructions(F)) {
      if (const auto *BC = dyn_cast<BitCastInst>(&I)) {
        Type *Src = BC->getSrcTy(), *Dst = BC->getDestTy();
        if (Src->isPointerTy() && Dst->isPointerTy() &&
            Src->getPointerAddressSpace() != Dst->getPointerAddressSpace())
          Fail(BitCastSpaceMessage, I);
        continue;
      }
      const auto *ASC = dyn_cast<AddrSpaceCastInst>(&I);
      if (!ASC || !CastRule || !ASC->getSrcTy()->isPointerTy() ||
          !ASC->getDestTy()->isPointerTy())
        continue;
      if (!castPasses(ASC->getSrcAddressSpace(), ASC->getDestAddressSpace()))
        Fail(AddrSpaceCastMessage, I);
    }
  return Broken;
}

PreservedAnalyses VGPUAddressSpaceVerifierPass::run(Module &M,
                                                    ModuleAnalysisManager &) {
  // The scan is complete before the abort, so the messages are already out. report_fatal_error
  // does not return, so a broken module never reaches later passes.
  if (verifyGPUAddressSpaces(M, &errs()))
    report_fatal_error("Broken module found, compilation aborted!");
  return PreservedAnalyses::all();
}

} // namespace vgpu
