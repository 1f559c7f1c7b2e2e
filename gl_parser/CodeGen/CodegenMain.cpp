//===- CodegenMain.cpp - Finishing main
//-------------------------------------===//
//
// The main epilogue, the "$formal" initialisers and the advanced-blend values.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

void Codegen::emitMainEpilogue() { reportNotGenerated("the main epilogue"); }

void Codegen::emitFormalGlobalInitializers() {
  reportNotGenerated("formal initialisers");
}

IROperand *Codegen::createReservedBlendSampler() {
  reportNotGenerated("the blend sampler");
  return nullptr;
}

Symbol *Codegen::createBlendValueSymbol(llvm::StringRef Name, bool Scalar) {
  (void)Name;
  (void)Scalar;
  reportNotGenerated("blend values");
  return nullptr;
}
