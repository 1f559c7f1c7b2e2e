//===- CodegenBinary.cpp - Binary operators and assignments
//-----------------===//
//
// Binary nodes: arithmetic, comparisons, assignments and the routing of access
// operators.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

void Codegen::visitBinary(TAstBinaryNode *Node) {
  (void)Node;
  reportNotGenerated("binary nodes");
  pushOperand(nullptr);
}
