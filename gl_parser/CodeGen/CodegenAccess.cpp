//===- CodegenAccess.cpp - Swizzles and element access
//----------------------===//
//
// Swizzles, constant and dynamic indices and struct members on values.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

void Codegen::visitSwizzle(TAstBinaryNode *Node) {
  (void)Node;
  reportNotGenerated("swizzles");
  pushOperand(nullptr);
}

void Codegen::visitDirectIndex(TAstBinaryNode *Node) {
  (void)Node;
  reportNotGenerated("constant indices");
  pushOperand(nullptr);
}

void Codegen::visitIndirectIndex(TAstBinaryNode *Node) {
  (void)Node;
  reportNotGenerated("dynamic indices");
  pushOperand(nullptr);
}

void Codegen::visitStructMember(TAstBinaryNode *Node) {
  (void)Node;
  reportNotGenerated("struct members");
  pushOperand(nullptr);
}
