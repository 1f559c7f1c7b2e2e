//===- VGPUUndefInitialization.cpp - Undefined operands become zero -------===//
//
// The selector gives every operand a register or an immediate and has no
// notion of an undefined value: just before selection every undef (and
// poison) operand becomes the zero of its type, and so does every undef
// element of a constant-vector operand. Undefs nested deeper (in constant
// expressions or aggregates) are left alone.
//
//===----------------------------------------------------------------------===//

#include "VGPUIRPasses.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Module.h"

using namespace llvm;

static Constant *definedVector(ConstantVector *CV) {
  SmallVector<Constant *, 16> Elts;
  bool Any = false;
  for (Value *E : CV->operands()) {
    auto *C = cast<Constant>(E);
    if (isa<UndefValue>(C)) {
      C = Constant::getNullValue(C->getType());
      Any = true;
    }
    Elts.push_back(C);
  }
  return Any ? ConstantVector::get(Elts) : nullptr;
}

bool VGPUUndefInitialization::runOnModule(Module &M) {
  bool Changed = false;
  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        auto *Call = dyn_cast<CallBase>(&I);
        for (Use &U : I.operands()) {
          if (Call && &U == &Call->getCalledOperandUse())
            continue;
          Constant *New = nullptr;
          if (isa<UndefValue>(U.get()))
            New = Constant::getNullValue(U->getType());
          else if (auto *CV = dyn_cast<ConstantVector>(U.get()))
            New = definedVector(CV);
          if (New) {
            U.set(New);
            Changed = true;
          }
        }
      }
  }
  return Changed;
}

char VGPUUndefInitializationLegacy::ID = 0;

VGPUUndefInitializationLegacy::VGPUUndefInitializationLegacy()
    : ModulePass(ID) {}

StringRef VGPUUndefInitializationLegacy::getPassName() const {
  return "VGPU Undef Initialization";
}

void VGPUUndefInitializationLegacy::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.setPreservesCFG();
}

bool VGPUUndefInitializationLegacy::runOnModule(Module &M) {
  return VGPUUndefInitialization::runOnModule(M);
}

ModulePass *llvm::createVGPUUndefInitializationPass() {
  return new VGPUUndefInitializationLegacy();
}
