//===- CodegenStages.cpp - Per-stage code generators
//------------------------===//
//
// The stage hooks and the stage records of the generators.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

void Codegen::beginShader() {}

void Codegen::endShader() {}

void Codegen::setBlockLayoutDefaults(const uint8_t *Record) { (void)Record; }

void Codegen::setSymbolManagerWord(uint32_t Value) { (void)Value; }
