//===- CodegenLogical.cpp - Short-circuit logical operators
//-----------------===//
//
// The && and || operators through branches, ^^ without.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

void Codegen::visitLogicalOp(TAstBinaryNode *Node) {
  (void)Node;
  reportNotGenerated("logical operators");
  pushOperand(nullptr);
}

void Codegen::emitConditionBranches(TAstNode *Node, llvm::BasicBlock *TrueBlock,
                                    llvm::BasicBlock *FalseBlock) {
  (void)Node;
  (void)TrueBlock;
  (void)FalseBlock;
  reportNotGenerated("condition branches");
}
