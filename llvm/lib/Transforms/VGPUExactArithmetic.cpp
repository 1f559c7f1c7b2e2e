//===- VGPUExactArithmetic.cpp - Keep Mk1 arithmetic from LLVM's folders --===//
//
// A hidden operation is a call of "vgpu.exact.<op>.<type>", a declaration
// without memory effects that may be speculated like the instruction it
// stands for; its name is not LLVM's, so no folder of LLVM's evaluates it.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUExactArithmetic.h"

#include "llvm/ADT/SetVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PatternMatch.h"
#include "llvm/VGPU/VGPUConstantFolding.h"

using namespace llvm;

namespace vgpu {

namespace {

Function *hidingDeclaration(Module &M, unsigned Opcode, Type *Ty) {
  std::string Name = getHiddenArithmeticName(Opcode, Ty);
  FunctionCallee C =
      M.getOrInsertFunction(Name, FunctionType::get(Ty, {Ty, Ty}, false));
  auto *F = cast<Function>(C.getCallee());
  if (F->getMemoryEffects() != MemoryEffects::none()) {
    F->setMemoryEffects(MemoryEffects::none());
    F->setDoesNotThrow();
    F->setWillReturn();
    F->setNoSync();
    F->setDoesNotFreeMemory();
    F->setSpeculatable();
  }
  return F;
}

// Folds I (an instruction or a hidden call) when both operands are
// constants; its users are looked at again.
bool foldOne(Instruction *I, unsigned Opcode,
             SmallSetVector<Instruction *, 32> &Worklist) {
  auto *L = dyn_cast<Constant>(I->getOperand(0));
  auto *R = dyn_cast<Constant>(I->getOperand(1));
  if (!L || !R)
    return false;
  Constant *C = ConstantFoldArithmeticWithGPURules(Opcode, L, R);
  if (!C || C->getType() != I->getType())
    return false;
  for (User *U : I->users())
    if (auto *UI = dyn_cast<Instruction>(U))
      Worklist.insert(UI);
  I->replaceAllUsesWith(C);
  Worklist.remove(I);
  I->eraseFromParent();
  return true;
}

// The opcode of a GPU-rounded instruction or hidden call, or 0.
unsigned roundedOpcode(const Instruction &I) {
  if (isa<CallInst>(I))
    return getHiddenArithmeticOpcode(&I);
  if (isa<BinaryOperator>(I) &&
      isGPURoundedArithmetic(I.getOpcode(), I.getType()))
    return I.getOpcode();
  return 0;
}

// New replaces Old with its fast-math flags, location, metadata and name.
void takePlace(Instruction &New, Instruction &Old) {
  New.setFastMathFlags(Old.getFastMathFlags());
  New.setDebugLoc(Old.getDebugLoc());
  New.copyMetadata(Old);
  New.takeName(&Old);
  Old.replaceAllUsesWith(&New);
  Old.eraseFromParent();
}

// The operand I passes through unchanged in every rounding mode (x * 1,
// x / 1, x + -0, x - +0), as LLVM's simplification would find it, or null.
Value *identityOperand(Instruction &I, unsigned Opcode) {
  using namespace PatternMatch;
  Value *L = I.getOperand(0), *R = I.getOperand(1);
  switch (Opcode) {
  case Instruction::FMul:
    if (match(R, m_FPOne()))
      return L;
    return match(L, m_FPOne()) ? R : nullptr;
  case Instruction::FDiv:
    return match(R, m_FPOne()) ? L : nullptr;
  case Instruction::FAdd:
    if (match(R, m_NegZeroFP()))
      return L;
    return match(L, m_NegZeroFP()) ? R : nullptr;
  case Instruction::FSub:
    return match(R, m_PosZeroFP()) ? L : nullptr;
  default:
    return nullptr;
  }
}

bool foldAll(Function &F) {
  SmallSetVector<Instruction *, 32> Worklist;
  for (Instruction &I : instructions(F))
    if (roundedOpcode(I))
      Worklist.insert(&I);
  bool Changed = false;
  while (!Worklist.empty()) {
    Instruction *I = Worklist.pop_back_val();
    unsigned Opcode = roundedOpcode(*I);
    if (!Opcode)
      continue;
    if (Value *Same = identityOperand(*I, Opcode)) {
      for (User *U : I->users())
        if (auto *UI = dyn_cast<Instruction>(U))
          Worklist.insert(UI);
      I->replaceAllUsesWith(Same);
      I->eraseFromParent();
      Changed = true;
      continue;
    }
    Changed |= foldOne(I, Opcode, Worklist);
  }
  return Changed;
}

} // namespace

bool isHiddenArithmetic(const Function &F) {
  return getHiddenArithmeticOpcode(F) != 0;
}

bool needsExactArithmetic(const Function &F) {
  return !F.isDeclaration() && roundsArithmeticTowardZero(F.getContext());
}

bool hideRoundedArithmetic(Function &F) {
  bool Changed = foldAll(F);
  Module &M = *F.getParent();
  for (Instruction &I : make_early_inc_range(instructions(F))) {
    auto *BO = dyn_cast<BinaryOperator>(&I);
    if (!BO || !isGPURoundedArithmetic(BO->getOpcode(), BO->getType()))
      continue;
    Function *Decl = hidingDeclaration(M, BO->getOpcode(), BO->getType());
    auto *Call = CallInst::Create(Decl, {BO->getOperand(0), BO->getOperand(1)},
                                  "", BO->getIterator());
    takePlace(*Call, *BO);
    Changed = true;
  }
  return Changed;
}

bool restoreRoundedArithmetic(Function &F) {
  bool Changed = foldAll(F);
  for (Instruction &I : make_early_inc_range(instructions(F))) {
    auto *CI = dyn_cast<CallInst>(&I);
    unsigned Opcode = CI ? getHiddenArithmeticOpcode(CI) : 0;
    if (!Opcode)
      continue;
    auto *BO = BinaryOperator::Create(
        Instruction::BinaryOps(Opcode), CI->getArgOperand(0),
        CI->getArgOperand(1), "", CI->getIterator());
    takePlace(*BO, *CI);
    Changed = true;
  }
  return Changed;
}

void eraseHiddenArithmeticDeclarations(Module &M) {
  for (Function &F : make_early_inc_range(M))
    if (isHiddenArithmetic(F) && F.use_empty())
      F.eraseFromParent();
}

PreservedAnalyses detail::preservedByRewrite() {
  PreservedAnalyses PA;
  PA.preserveSet<CFGAnalyses>();
  return PA;
}

} // namespace vgpu
