//===- VGPUShaderKind.cpp - Shader language and shader kind ---------------===//
//
// The two getters read "__vorx_gShaderLang"; every predicate calls them.
//
//===----------------------------------------------------------------------===//

#include "VGPUShaderKind.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Module.h"

using namespace llvm;

// Element I of the global's initializer, or Default.
static unsigned readElement(const Module &M, unsigned I, unsigned Default) {
  const GlobalVariable *GV =
      M.getGlobalVariable("__vorx_gShaderLang", /*AllowLocal=*/true);
  if (!GV || !GV->hasInitializer())
    return Default;
  const Constant *Init = GV->getInitializer();
  if (const auto *CDV = dyn_cast<ConstantDataVector>(Init)) {
    if (I >= CDV->getNumElements() || !CDV->getElementType()->isIntegerTy())
      return Default;
    return uint32_t(CDV->getElementAsInteger(I));
  }
  if (const auto *CV = dyn_cast<ConstantVector>(Init)) {
    if (I >= CV->getNumOperands())
      return Default;
    if (const auto *CI = dyn_cast<ConstantInt>(CV->getOperand(I)))
      return uint32_t(CI->getZExtValue());
    return Default;
  }
  return Default;
}

unsigned VGPU::getShaderLanguage(const Module &M) { return readElement(M, 0, 10); }
unsigned VGPU::getShaderKind(const Module &M) { return readElement(M, 1, 16); }
unsigned VGPU::getShaderKindOf(const Module &M) { return getShaderKind(M); }

bool VGPU::isShaderLanguage0(const Module &M) { return getShaderLanguage(M) == 0; }
bool VGPU::isShaderLanguage1(const Module &M) { return getShaderLanguage(M) == 1; }
bool VGPU::isShaderLanguage2(const Module &M) { return getShaderLanguage(M) == 2; }
bool VGPU::isShaderLanguage7(const Module &M) { return getShaderLanguage(M) == 7; }

bool VGPU::isLang8OrLang4Kind12(const Module &M) {
  unsigned L = getShaderLanguage(M);
  return L == 8 || (L == 4 && getShaderKind(M) == 12);
}
bool VGPU::isLang9OrLang4Kind13(const Module &M) {
  unsigned L = getShaderLanguage(M);
  return L == 9 || (L == 4 && getShaderKind(M) == 13);
}
bool VGPU::isLang7Kind11Or15(const Module &M) {
  unsigned K = getShaderKind(M);
  return getShaderLanguage(M) == 7 && (K == 11 || K == 15);
}
bool VGPU::isLang7Kind7(const Module &M) {
  return getShaderLanguage(M) == 7 && getShaderKind(M) == 7;
}
bool VGPU::isLang7Kind14(const Module &M) {
  return getShaderLanguage(M) == 7 && getShaderKind(M) == 14;
}
bool VGPU::isKind0Or2Or3(const Module &M) {
  unsigned K = getShaderKind(M);
  return K == 0 || K == 2 || K == 3;
}
bool VGPU::isKind1Or15(const Module &M) {
  unsigned K = getShaderKind(M);
  return K == 1 || K == 15;
}
bool VGPU::isKindBelow4(const Module &M) { return getShaderKind(M) < 4; }
bool VGPU::isKind15(const Module &M) { return isKindCode15(getShaderKind(M)); }
bool VGPU::isShaderKindInMidSet(const Module &M) {
  return isKindCodeInMidSet(getShaderKind(M));
}

bool VGPU::isKindCodeInMidSet(unsigned Kind) {
  return Kind >= 4 && Kind <= 13 && Kind != 7;
}
bool VGPU::isKindCode15(unsigned Kind) { return Kind == 15; }
bool VGPU::isCodePairLang7Kind7(unsigned Kind, unsigned Language) {
  return Kind == 7 && Language == 7;
}
