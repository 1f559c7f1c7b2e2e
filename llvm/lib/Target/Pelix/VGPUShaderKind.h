//===- VGPUShaderKind.h - Shader language and shader kind -------*- C++ -*-===//
//
// Every module that reaches the backend names its pipeline stage (the shader
// language) and its source family (the shader kind) in the global
// "__vorx_gShaderLang", a constant <4 x i32>: element 0 the language, element
// 1 the kind. The getters look the global up on every call, so a pass that
// rewrites it changes every later answer. A module without a usable global
// has language 10 and kind 16.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_SHADERKIND_H
#define VGPU_SHADERKIND_H

#include "llvm/VGPU/VGPUCommon.h"

namespace llvm {
class Module;

namespace VGPU {

unsigned getShaderLanguage(const Module &M);
unsigned getShaderKind(const Module &M);
unsigned getShaderKindOf(const Module &M);

bool isShaderLanguage0(const Module &M);
bool isShaderLanguage1(const Module &M);
bool isShaderLanguage2(const Module &M);
bool isShaderLanguage7(const Module &M);
bool isLang8OrLang4Kind12(const Module &M);
bool isLang9OrLang4Kind13(const Module &M);
bool isLang7Kind11Or15(const Module &M);
bool isLang7Kind7(const Module &M);
bool isLang7Kind14(const Module &M);
bool isKind0Or2Or3(const Module &M);
bool isKind1Or15(const Module &M);
bool isKindBelow4(const Module &M);
bool isKind15(const Module &M);
bool isShaderKindInMidSet(const Module &M);

bool isKindCodeInMidSet(unsigned Kind);
bool isKindCode15(unsigned Kind);
bool isCodePairLang7Kind7(unsigned Kind, unsigned Language);

} // namespace VGPU
} // namespace llvm

#endif // VGPU_SHADERKIND_H
