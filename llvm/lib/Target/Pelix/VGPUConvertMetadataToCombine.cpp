//===- VGPUConvertMetadataToCombine.cpp - Combine groups become calls -----===//
//
// Earlier stages mark the scalar instructions of one vector result with a
// "combine" group (a distinct node G = !{i32 count}; each member carries
// !combine !{G, i32 component}). Here the members of one group within a block
// become the operands, in component order, of one combine call placed after
// the last of them, so that the register allocator keeps them in consecutive
// registers.
//
//===----------------------------------------------------------------------===//

#include "VGPUIRPasses.h"
#include "VGPUShaderKind.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"

#include "llvm/ADT/MapVector.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <algorithm>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

cl::opt<bool> llvm::DisableConvertMetadata("no-cm",
                                           cl::desc("disable convert metadata"),
                                           cl::init(false));

static bool feedsClamp(const Instruction &I) {
  return any_of(I.users(), [](const User *U) {
    return vgpu::getCalleeIntrinsicID(U) == VI::vgpu_clamp;
  });
}

bool VGPUConvertMetadataToCombine::runOnFunction(Function &F) {
  Module &M = *F.getParent();
  if (!VGPU::isKind15(M) && !VGPU::isShaderKindInMidSet(M))
    return false;
  if (DisableConvertMetadata)
    return false;
  // Addresses are reused once instructions are freed: the set is per run.
  Processed.clear();
  bool Changed = false;
  for (BasicBlock &BB : F) {
    // The block's members of each group, in block order.
    MapVector<MDNode *, SmallVector<std::pair<unsigned, Instruction *>, 4>>
        Groups;
    for (Instruction &I : BB) {
      vgpu::contract::CombineMember CM;
      if (vgpu::contract::getCombineGroup(I, CM) && !feedsClamp(I))
        Groups[CM.Group].push_back({CM.Component, &I});
    }
    if (Groups.empty())
      continue;
    for (Instruction &I : reverse(BB)) {
      vgpu::contract::CombineMember CM;
      if (Processed.count(&I) || !vgpu::contract::getCombineGroup(I, CM) ||
          feedsClamp(I))
        continue;
      auto &Members = Groups[CM.Group];
      std::stable_sort(Members.begin(), Members.end(),
                       [](const auto &A, const auto &B) {
                         return A.first < B.first;
                       });
      SmallVector<Value *, 4> Args;
      for (auto &P : Members)
        if (!Processed.count(P.second))
          Args.push_back(P.second);
      if (Args.size() < 2 || Args.size() > 4)
        continue;
      Type *T = Args.front()->getType();
      if ((!T->isIntegerTy() && !T->isFloatingPointTy()) ||
          any_of(Args, [T](Value *V) { return V->getType() != T; }))
        continue;
      for (Value *V : Args)
        Processed.insert(cast<Instruction>(V));
      unsigned Id = VGPU::getCombineIntrinsic(T->isIntegerTy(), Args.size());
      Function *Callee = VI::getDeclaration(M, Id, {T});
      Instruction *After = isa<PHINode>(I) ? &*BB.getFirstInsertionPt()
                                           : I.getNextNode();
      IRBuilder<> B(After);
      B.SetCurrentDebugLocation(I.getDebugLoc());
      B.CreateCall(Callee, Args);
      Changed = true;
    }
  }
  return Changed;
}

char VGPUConvertMetadataToCombineLegacy::ID = 0;

VGPUConvertMetadataToCombineLegacy::VGPUConvertMetadataToCombineLegacy()
    : FunctionPass(ID) {}

StringRef VGPUConvertMetadataToCombineLegacy::getPassName() const {
  return "Convert Metadata to combine instructions";
}

void VGPUConvertMetadataToCombineLegacy::getAnalysisUsage(
    AnalysisUsage &AU) const {
  AU.setPreservesCFG();
}

bool VGPUConvertMetadataToCombineLegacy::runOnFunction(Function &F) {
  return Impl.runOnFunction(F);
}

FunctionPass *llvm::createVGPUConvertMetadataToCombinePass() {
  return new VGPUConvertMetadataToCombineLegacy();
}
