//===- CodegenTextures.cpp - Texture calls
//----------------------------------===//
//
// Texture lookups and subpass loads.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

void Codegen::emitTextureCall(TAstOperatorNode *Node, uint32_t Flags,
                              uint32_t Extra) {
  (void)Node;
  (void)Flags;
  (void)Extra;
  reportNotGenerated("texture calls");
  pushOperand(nullptr);
}

void Codegen::emitSubpassLoad(TAstOperatorNode *Node, bool HasLast,
                              bool HasSample) {
  (void)Node;
  (void)HasLast;
  (void)HasSample;
  reportNotGenerated("subpass loads");
  pushOperand(nullptr);
}
