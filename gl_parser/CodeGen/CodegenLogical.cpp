//===- CodegenLogical.cpp - Short-circuit logical operators --------------===//
//
// && and || branch only when their right operand has side effects (the
// patcher's flag on the node); otherwise both sides are computed and
// combined with one instruction on booleans. ^^ never branches. The branch
// form keeps its value in one boolean stack slot that nested short-circuit
// expressions share.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

// The one boolean component of an operand; null when the operand is missing
// after a reported error.
Value *Codegen::getBooleanValue(IROperand *Op) {
  if (!Op) {
    if (Success)
      VGPU_UNREACHABLE("logical operand without a value");
    return nullptr;
  }
  IRValueInfoPtr Values;
  IRGenerator->getOperandValue(Op, Values);
  if (!Values || Values->componentCount != 1 || !Values->getComponent(0))
    VGPU_UNREACHABLE("logical operand is not one boolean");
  Value *B = IRGenerator->convertToBool(Values->getComponent(0), false);
  if (!B)
    VGPU_UNREACHABLE("logical operand does not convert to a boolean");
  return B;
}

void Codegen::storeShortCircuitValue(Value *V) {
  if (!V)
    return;
  IRGenerator->createStore(V, ShortCircuitTemp);
}

Value *Codegen::loadShortCircuitValue() {
  auto *Load = new LoadInst(IRGenerator->i1Ty, ShortCircuitTemp, "", false,
                            Align(1));
  IRGenerator->insertInstruction(Load, nullptr, SafeMathNone);
  return Load;
}

void Codegen::visitLogicalOp(TAstBinaryNode *N) {
  Instruction::BinaryOps Opcode;
  switch (N->getOp()) {
  case EOpLogicalAnd:
    Opcode = Instruction::And;
    break;
  case EOpLogicalXor:
    Opcode = Instruction::Xor;
    break;
  case EOpLogicalOr:
    Opcode = Instruction::Or;
    break;
  default:
    VGPU_UNREACHABLE("logical operator of an unknown code");
  }
  TAstNode *Left = N->getLeft();
  TAstNode *Right = N->getRight();
  if (!Left || !Right)
    VGPU_UNREACHABLE("logical operator without both operands");

  Value *Result = nullptr;
  bool Plain = true;
  if (Opcode != Instruction::Xor && Right->getPatcherFlag()) {
    Plain = false;
    bool Owner = !ShortCircuitTemp;
    if (Owner) {
      AllocaInst *Slot = IRGenerator->createAlloca(IRGenerator->i1Ty);
      IRGenerator->insertIntoEntryBlock(Slot);
      ShortCircuitTemp = Slot;
    }
    // Where the left operand decides, the result is that decision (false
    // for &&, true for ||); the slot gets it there, so that a negated or
    // nested left operand cannot leave its own value for the join.
    BasicBlock *EvalRight = IRGenerator->createDetachedBlock("");
    BasicBlock *Decided = IRGenerator->createDetachedBlock("");
    BasicBlock *Join = IRGenerator->createDetachedBlock("");
    bool IsAnd = Opcode == Instruction::And;
    if (IsAnd)
      emitConditionBranches(Left, EvalRight, Decided);
    else
      emitConditionBranches(Left, Decided, EvalRight);
    IRGenerator->emitBlock(Decided);
    storeShortCircuitValue(IsAnd ? ConstantInt::getFalse(*IRGenerator->llvmContext)
                                 : ConstantInt::getTrue(*IRGenerator->llvmContext));
    IRGenerator->createBranch(Join);
    IRGenerator->emitBlock(EvalRight);
    dispatch(Right);
    storeShortCircuitValue(getBooleanValue(popOperand()));
    IRGenerator->emitBlock(Join);
    Result = loadShortCircuitValue();
    if (Owner)
      ShortCircuitTemp = nullptr;
  } else {
    dispatch(Left);
    IROperand *L = popOperand();
    dispatch(Right);
    IROperand *R = popOperand();
    if (!Success)
      return;
    if (!L)
      VGPU_UNREACHABLE("logical operator without its left value");
    Value *A = getBooleanValue(L);
    Value *B = getBooleanValue(R);
    Result = IRGenerator->createBinaryOp(Opcode, A, B);
  }
  if (!Success)
    return;
  // A boolean in signed and unsigned kind, as the comparisons give.
  IROperand *Op = IRGenerator->boolResult(Result, 0);
  if (Plain)
    Op->flags |= OperandBoolean;
  else
    Op->flags &= ~uint32_t(OperandBoolean);
  pushOperand(Op);
}

void Codegen::emitConditionBranches(TAstNode *N, BasicBlock *True,
                                    BasicBlock *False) {
  if (!ShortCircuitTemp)
    VGPU_UNREACHABLE("condition branches without the short-circuit slot");
  if (TAstBinaryNode *B = N->getAsBinary()) {
    // L && R goes to False when L is false, else decides on R; L || R to
    // True when L is true. The targets carry the value, so a negated operand
    // anywhere in the chain only exchanges them.
    if (B->getOp() == EOpLogicalAnd || B->getOp() == EOpLogicalOr) {
      BasicBlock *EvalRight = IRGenerator->createDetachedBlock("");
      if (B->getOp() == EOpLogicalAnd)
        emitConditionBranches(B->getLeft(), EvalRight, False);
      else
        emitConditionBranches(B->getLeft(), True, EvalRight);
      IRGenerator->emitBlock(EvalRight);
      emitConditionBranches(B->getRight(), True, False);
      return;
    }
  }
  if (TAstUnaryNode *U = N->getAsUnary()) {
    if (U->getOp() == EOpLogicalNot) {
      emitConditionBranches(U->getOperand(), False, True);
      return;
    }
  }
  dispatch(N);
  Value *V = getBooleanValue(popOperand());
  if (!V) {
    // After a reported error: still end the block, on a constant.
    V = ConstantInt::getFalse(*IRGenerator->llvmContext);
  }
  storeShortCircuitValue(V);
  IRGenerator->createCondBranch(True, False, V);
}
