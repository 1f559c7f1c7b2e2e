//===- VGPUShaderKind.cpp - Shader language and shader kind ---------------===//
//
// The two getters read "__vorx_gShaderLang"; every predicate calls them.
// The global last found and the two values its initializer gives are kept
// with the LLVM context: a run of queries on one module looks the name up
// and reads the initializer once.
//
//===----------------------------------------------------------------------===//

#include "VGPUShaderKind.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/ValueHandle.h"
#include "llvm/VGPU/VGPUContextState.h"

using namespace llvm;

namespace {

constexpr const char *ShaderLangName = "__vorx_gShaderLang";

// The module asked about last, its global (null: none found) and the
// language and kind its initializer gives (Has false: the default answers);
// the handles let go when the global or the initializer is deleted.
struct ShaderLangMemo {
  const Module *M = nullptr;
  WeakVH GV, Init;
  bool Has[2] = {};
  uint32_t Val[2] = {};
};

// Element I of the initializer, or false when it gives none.
bool decodeElement(const Constant *Init, unsigned I, uint32_t &Out) {
  if (const auto *CDV = dyn_cast<ConstantDataVector>(Init)) {
    if (I >= CDV->getNumElements() || !CDV->getElementType()->isIntegerTy())
      return false;
    Out = uint32_t(CDV->getElementAsInteger(I));
    return true;
  }
  if (const auto *CV = dyn_cast<ConstantVector>(Init)) {
    if (I >= CV->getNumOperands())
      return false;
    if (const auto *CI = dyn_cast<ConstantInt>(CV->getOperand(I))) {
      Out = uint32_t(CI->getZExtValue());
      return true;
    }
  }
  return false;
}

const ShaderLangMemo &shaderLang(const Module &M) {
  LLVMContext &Ctx = M.getContext();
  auto *Memo = static_cast<ShaderLangMemo *>(
      vgpu::getOwnedSlot(Ctx, vgpu::OwnedShaderLangGlobal));
  if (!Memo) {
    Memo = new ShaderLangMemo;
    vgpu::setOwnedSlot(Ctx, vgpu::OwnedShaderLangGlobal, Memo, [](void *P) {
      delete static_cast<ShaderLangMemo *>(P);
    });
  }
  const GlobalVariable *GV = nullptr;
  if (Memo->M == &M)
    if (auto *Kept = dyn_cast_or_null<GlobalVariable>(
            static_cast<Value *>(Memo->GV)))
      // Still the module's global of that name.
      if (Kept->getParent() == &M && Kept->getName() == ShaderLangName)
        GV = Kept;
  if (!GV) {
    GV = M.getGlobalVariable(ShaderLangName, /*AllowLocal=*/true);
    Memo->M = &M;
    Memo->GV = const_cast<GlobalVariable *>(GV);
  }
  const Constant *Init =
      GV && GV->hasInitializer() ? GV->getInitializer() : nullptr;
  if (!Init) {
    Memo->Init = nullptr;
    Memo->Has[0] = Memo->Has[1] = false;
  } else if (static_cast<Value *>(Memo->Init) != Init) {
    Memo->Init = const_cast<Constant *>(Init);
    for (unsigned I = 0; I != 2; ++I)
      Memo->Has[I] = decodeElement(Init, I, Memo->Val[I]);
  }
  return *Memo;
}

} // namespace

// Element I (0 or 1) of the global's initializer, or Default.
static unsigned readElement(const Module &M, unsigned I, unsigned Default) {
  const ShaderLangMemo &L = shaderLang(M);
  return L.Has[I] ? L.Val[I] : Default;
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
