//===- FoldTestSupport.h - Contexts, constants and calls for fold tests ---===//
#ifndef VGLC_TESTS_ANALYSIS_FOLDTESTSUPPORT_H
#define VGLC_TESTS_ANALYSIS_FOLDTESTSUPPORT_H

#include "llvm/VGPU/VGPUCommon.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/TargetParser/Triple.h"
#include "llvm/VGPU/VGPUConstantFolding.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace vgpu {
namespace test {

constexpr const char *Mk1 = "mk1av1-mobile-win32";
constexpr const char *Mk2 = "mk2av1-mobile-win32";
constexpr const char *Mk3 = "mk3av1-mobile-win32";
// Besides being a host target for the tests, this triple feeds the library info in useTriple,
// whatever triple the context has.
constexpr const char *X86 = "x86_64-unknown-linux-gnu";
constexpr const char *Arm = "arm-unknown-linux-gnueabi";

// Copies the bytes, so denormals, signed zeros and NaN payloads come through without conversion:
// 1.0f gives 0x3F800000.
inline uint32_t bitsOf(float F) {
  uint32_t B;
  std::memcpy(&B, &F, 4);
  return B;
}
inline float floatOf(uint32_t B) {
  float F;
  std::memcpy(&F, &B, 4);
  return F;
}

// One context per triple, with a module to declare callees in.
class FoldTest : public ::testing::Test {
protected:
  // Owned by the fixture through createContext and destroyContext. It is a raw pointer, so
  // release() has to free it by hand and clear it.
  llvm::LLVMContext *Ctx = nullptr;
  std::unique_ptr<llvm::Module> M;
  std::unique_ptr<llvm::TargetLibraryInfoImpl> TLII;
  std::unique_ptr<llvm::TargetLibraryInfo> TLI;

  void SetUp() override { useTriple(Mk2); }
  void TearDown() override { release(); }

  // Tears down users before what they use: TLI refers to TLII, and the module must go before its
  // context. The first useTriple call of a test gets here with Ctx still null.
  void release() {
    TLI.reset();
    TLII.reset();
    M.reset();
    destroyContext(Ctx);
    Ctx = nullptr;
  }

  // KeepFlushClear leaves the context's flush-denormals flag off.
  void useTriple(const char *Triple, bool KeepFlushClear = false) {
    // Ends the life of the previous context. Types, constants and functions obtained before this
    // call dangle afterwards, so tests fetch them again after each switch of triple.
    release();
    Ctx = createContext();
    setTargetTriple(*Ctx, Triple, KeepFlushClear);
    M = std::make_unique<llvm::Module>("fold", *Ctx);
    // Library functions are looked up as on x86-64 Linux even for the GPU triples, which keeps
    // names such as "cos" known in each setup.
    TLII = std::make_unique<llvm::TargetLibraryInfoImpl>(llvm::Triple(X86));
    TLI = std::make_unique<llvm::TargetLibraryInfo>(*TLII);
  }

  llvm::Type *f16() { return llvm::Type::getHalfTy(*Ctx); }
  llvm::Type *f32() { return llvm::Type::getFloatTy(*Ctx); }
  llvm::Type *f64() { return llvm::Type::getDoubleTy(*Ctx); }
  llvm::Type *i1() { return llvm::Type::getInt1Ty(*Ctx); }
  llvm::Type *i8() { return llvm::Type::getInt8Ty(*Ctx); }
  llvm::Type *i16() { return llvm::Type::getInt16Ty(*Ctx); }
  llvm::Type *i32() { return llvm::Type::getInt32Ty(*Ctx); }
  llvm::Type *i64() { return llvm::Type::getInt64Ty(*Ctx); }
  llvm::Type *vec(llvm::Type *T, unsigned N) {
    return llvm::FixedVectorType::get(T, N);
  }

  llvm::Constant *cf(float V) { return llvm::ConstantFP::get(f32(), V); }
  // Goes through the bit pattern instead of a float, so that a chosen NaN or denormal arrives
  // exactly as written.
  llvm::Constant *cfBits(uint32_t B) {
    return llvm::ConstantFP::get(
        *Ctx, llvm::APFloat(llvm::APFloat::IEEEsingle(), llvm::APInt(32, B)));
  }
  llvm::Constant *cd(double V) { return llvm::ConstantFP::get(f64(), V); }
  llvm::Constant *ch(uint16_t Bits) {
    return llvm::ConstantFP::get(
        *Ctx, llvm::APFloat(llvm::APFloat::IEEEhalf(), llvm::APInt(16, Bits)));
  }
  // Negative values are passed as uint64_t, for example uint64_t(-5) for i32, and rely on being
  // cut to the width of T.
  llvm::Constant *ci(llvm::Type *T, uint64_t V) {
    return llvm::ConstantInt::get(T, V);
  }

  // Our intrinsics and the generic additions.
  llvm::Function *ours(unsigned ID,
                       llvm::ArrayRef<Intrinsic::OverloadType> Tys = {}) {
    // Inside namespace vgpu the plain name Intrinsic means vgpu::Intrinsic. Its IDs are a separate
    // set from llvm::Intrinsic, so the two helpers must not swap IDs.
    return Intrinsic::getDeclaration(*M, ID, Tys);
  }
  llvm::Function *llvmIntrinsic(llvm::Intrinsic::ID ID,
                                llvm::ArrayRef<llvm::Type *> Tys) {
    return llvm::Intrinsic::getDeclaration(M.get(), ID, Tys);
  }
  llvm::Function *library(const char *Name, llvm::Type *Ret,
                          llvm::ArrayRef<llvm::Type *> Params) {
    // A name already declared in the module gives back that first declaration. To get the same
    // name with another signature, start from a new module with useTriple.
    auto *FT = llvm::FunctionType::get(Ret, Params, false);
    return llvm::cast<llvm::Function>(
        M->getOrInsertFunction(Name, FT).getCallee());
  }

  llvm::Constant *fold(llvm::Function *F, llvm::ArrayRef<llvm::Constant *> Ops,
                       bool WithTLI = true) {
    // A null result means that the call was not folded; tests compare against it directly. WithTLI
    // = false shows which folds depend on library info.
    return ConstantFoldCall(F, Ops, WithTLI ? TLI.get() : nullptr);
  }

  // The bit pattern of a float or half constant, the value of an integer.
  static uint64_t bits(llvm::Constant *C) {
    // C must not be null, as dyn_cast does not accept it; a fold that unexpectedly fails therefore
    // stops here. Doubles work too, since their pattern fits 64 bits.
    if (auto *FP = llvm::dyn_cast<llvm::ConstantFP>(C))
      return FP->getValueAPF().bitcastToAPInt().getZExtValue();
    return llvm::cast<llvm::ConstantInt>(C)->getZExtValue();
  }
};

} // namespace test
} // namespace vgpu

#endif // VGLC_TESTS_ANALYSIS_FOLDTESTSUPPORT_H
