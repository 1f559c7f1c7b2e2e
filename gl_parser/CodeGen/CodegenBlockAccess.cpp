//===- CodegenBlockAccess.cpp - Access into uniform and buffer blocks
//-------===//
//
// Member and element access into block memory.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

void Codegen::visitBlockConstantAccess(TAstBinaryNode *Node) {
  (void)Node;
  reportNotGenerated("block members");
  pushOperand(nullptr);
}

void Codegen::visitBlockIndirectIndex(TAstBinaryNode *Node) {
  (void)Node;
  reportNotGenerated("dynamic block indices");
  pushOperand(nullptr);
}
