//===- CodegenFramebuffer.cpp - Framebuffer-fetch reads
//---------------------===//
//
// Reads of the current pixel and the unpatched fragment coordinate.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include <string>

IROperand *Codegen::getUnpatchedFragCoord() {
  reportNotGenerated("the unpatched fragment coordinate");
  return nullptr;
}

IROperand *Codegen::emitFramebufferRead(IROperand *Operand,
                                        const TSlType &Type) {
  (void)Operand;
  (void)Type;
  reportNotGenerated("framebuffer reads");
  return nullptr;
}

void Codegen::emitMarkedReferenceRead(TAstNode *Node) {
  (void)Node;
  reportNotGenerated("marked references");
  pushOperand(nullptr);
}

void Codegen::setArrayElementRemap(const char *Name, uint32_t Length,
                                   uint32_t UsedMask, uint32_t ElementCount) {
  InoutArrays[std::string(Name, Length)] =
      TInoutArrayInfo{UsedMask, ElementCount};
}
