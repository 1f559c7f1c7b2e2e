//===- CodegenImages.cpp - Image built-in calls
//-----------------------------===//
//
// Image loads, stores, atomics, block matching and block information.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

void Codegen::emitImageBuiltin(TAstAggregateNode *Node, uint32_t Op) {
  (void)Node;
  (void)Op;
  reportNotGenerated("image built-ins");
  pushOperand(nullptr);
}

void Codegen::emitImageAtomicBuiltin(TAstAggregateNode *Node, uint32_t Op) {
  (void)Node;
  (void)Op;
  reportNotGenerated("image atomics");
  pushOperand(nullptr);
}

void Codegen::emitGfxImageBuiltin(TAstAggregateNode *Node, uint32_t Op) {
  (void)Node;
  (void)Op;
  reportNotGenerated("image block matching");
  pushOperand(nullptr);
}

void Codegen::emitBlockInfoBuiltin(TAstAggregateNode *Node) {
  (void)Node;
  reportNotGenerated("block information");
  pushOperand(nullptr);
}
