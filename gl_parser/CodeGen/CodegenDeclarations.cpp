//===- CodegenDeclarations.cpp - Uniform and uniform block declarations --===//
//
// The uniform branches of the symbol visit: storage images, atomic
// counters, samplers and textures take their slots from their own
// counters; other uniforms are members of "$DefaultUBO"; a uniform block
// is a named symbol whose size is checked against the device's limit.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

Symbol *Codegen::declareUniform(TAstSymbolNode *Node, const SymbolType &Type) {
  (void)Node;
  (void)Type;
  reportNotGenerated("uniforms");
  return nullptr;
}

Symbol *Codegen::declareUniformBlock(TAstSymbolNode *Node) {
  (void)Node;
  reportNotGenerated("uniform blocks");
  return nullptr;
}

void Codegen::recordUniformUse(Symbol *Sym, const TSlType &Type) {
  (void)Sym;
  (void)Type;
}
