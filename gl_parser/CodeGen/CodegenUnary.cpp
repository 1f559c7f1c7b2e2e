//===- CodegenUnary.cpp - Unary operators
//-----------------------------------===//
//
// Unary nodes and the matrix inverse.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

void Codegen::visitUnary(TAstUnaryNode *Node) {
  (void)Node;
  reportNotGenerated("unary nodes");
  pushOperand(nullptr);
}

IROperand *Codegen::emitMatrixInverse(TAstNode *Node, IROperand *Operand) {
  (void)Node;
  (void)Operand;
  reportNotGenerated("matrix inverses");
  return nullptr;
}
