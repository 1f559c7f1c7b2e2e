//===- IRGenTextureTestSupport.h - Resource operands for lookups -*- C++ -*-===//
//
// Generators on contexts of a chosen GPU family, resource operands (a
// sampler or image symbol with its handle global), value operands of
// constants or arguments, and readers of the calls a lookup made.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_GL_CORE_IRGEN_IRGENTEXTURETESTSUPPORT_H
#define VGLC_TESTS_GL_CORE_IRGEN_IRGENTEXTURETESTSUPPORT_H

#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"
#include "IRGenTestSupport.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <deque>
#include <string>
#include <vector>

namespace vglc_test {

class IRGenTextureFixture : public IRGenFixture {
protected:
  ~IRGenTextureFixture() override {
    Generators.clear();
    for (vglc::Context *C : FamilyContexts)
      VGLCDestroyContext(C);
  }

  // A generator of Stage whose context reports GPU family Family; Options
  // may be null. Its main function is open.
  LLVMIRGen &familyGenerator(int32_t Family, unsigned Stage = 4,
                             const VGLC_SHADER_OPTIONS *Options = nullptr,
                             bool Spirv = false) {
    VGLC_CLIENT_INTERFACE I = Client.interface();
    I.family = Family;
    auto *C = static_cast<vglc::Context *>(VGLCCreateContext(&I));
    EXPECT_NE(C, nullptr);
    FamilyContexts.push_back(C);
    LLVMIRGen &G = generator(Stage, Options, Spirv);
    G.context = deviceOf(C);
    G.generationFlags = 0;
    openMain(G);
    return G;
  }

  // A resource operand of sampler or image type code TypeCode: its
  // symbol and the global that holds its handle.
  IROperand *resource(LLVMIRGen &G, uint16_t TypeCode,
                      const char *Name = "tex", uint32_t Kind = 14) {
    Symbol *S = symbol(Name, Kind, TypeCode);
    auto *GV = new llvm::GlobalVariable(
        *G.module, G.samplerHandleType, false,
        llvm::GlobalValue::ExternalLinkage, nullptr, Name);
    auto Info = G.makeInfo();
    Info->value = llvm::ConstantPointerNull::get(
        llvm::PointerType::get(*G.llvmContext, 0));
    Info->auxValue = GV;
    Info->storageType = G.samplerHandleType;
    Info->componentCount = 1;
    return G.createOperandWithFlags(std::move(Info), true, true, false, S);
  }

  // An operand of the given component values.
  static IROperand *values(LLVMIRGen &G, std::vector<llvm::Value *> Vs,
                           bool Unsigned = false) {
    auto Info = G.makeInfo();
    for (unsigned I = 0; I < Vs.size(); ++I)
      Info->setComponent(I, Vs[I]);
    Info->componentCount = int32_t(Vs.size());
    llvm::Type *T = Vs[0]->getType();
    bool Sixteen = T->getScalarSizeInBits() == 16;
    bool Integer = T->isIntegerTy();
    return G.createOperandWithFlags(std::move(Info), Sixteen, Integer,
                                    Integer && Unsigned);
  }
  static IROperand *floats(LLVMIRGen &G, std::vector<double> Xs,
                           bool Half = false) {
    std::vector<llvm::Value *> Vs;
    for (double X : Xs)
      Vs.push_back(llvm::ConstantFP::get(Half ? G.halfTy : G.floatTy, X));
    return values(G, Vs);
  }
  static IROperand *ints(LLVMIRGen &G, std::vector<int64_t> Xs,
                         bool Short = false) {
    std::vector<llvm::Value *> Vs;
    for (int64_t X : Xs)
      Vs.push_back(llvm::ConstantInt::get(Short ? G.i16Ty : G.i32Ty, X, true));
    return values(G, Vs);
  }
  // An operand of N values read from a function argument each time.
  static IROperand *arguments(LLVMIRGen &G, llvm::Function *F, unsigned First,
                              unsigned N) {
    std::vector<llvm::Value *> Vs;
    for (unsigned I = 0; I < N; ++I)
      Vs.push_back(F->getArg(First + I));
    return values(G, Vs);
  }

  // The calls of the insertion function whose callee starts with Prefix.
  static std::vector<llvm::CallInst *> callsTo(LLVMIRGen &G,
                                               llvm::StringRef Prefix) {
    std::vector<llvm::CallInst *> Out;
    for (llvm::BasicBlock &BB : *G.currentFunction)
      for (llvm::Instruction &I : BB)
        if (auto *C = llvm::dyn_cast<llvm::CallInst>(&I))
          if (C->getCalledFunction() &&
              C->getCalledFunction()->getName().starts_with(Prefix))
            Out.push_back(C);
    return Out;
  }
  static uint32_t firstWord(llvm::Value *V) {
    auto *C = llvm::cast<llvm::Constant>(V);
    return uint32_t(llvm::cast<llvm::ConstantInt>(C->getAggregateElement(0u))
                        ->getZExtValue());
  }
  static uint64_t constant(llvm::Value *V) {
    return llvm::cast<llvm::ConstantInt>(V)->getZExtValue();
  }
  static std::string text(const llvm::Value *V) {
    std::string S;
    llvm::raw_string_ostream OS(S);
    V->print(OS);
    return S;
  }
  static std::string typeText(const llvm::Type *T) {
    std::string S;
    llvm::raw_string_ostream OS(S);
    T->print(OS);
    return S;
  }

  std::vector<vglc::Context *> FamilyContexts;
};

} // namespace vglc_test

#endif // VGLC_TESTS_GL_CORE_IRGEN_IRGENTEXTURETESTSUPPORT_H
