//===- IRGenFixture.h - Generators over a test-client context ---*- C++ -*-===//
//
// A compiler context made through the test client (typical device answers)
// and IR generators built by compilers with a chosen options record. The
// fixture owns every generator and compiler it makes; generators go first.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_GL_CORE_IRGEN_IRGENFIXTURE_H
#define VGLC_TESTS_GL_CORE_IRGEN_IRGENFIXTURE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Compiler.h"
#include "gl_core/Context.h"
#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "TestClient.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vglc_test {

// A compiler without a front end; SPIR-V when asked.
class StageCompiler : public vglc::Compiler {
public:
  StageCompiler(unsigned Stage, const VGLC_SHADER_OPTIONS *Options,
                vglc::Context *Ctx, TInfoSink *Sink, bool Spirv)
      : Compiler(Stage, Options, Ctx, Ctx->getLLVMContext(), Sink),
        Spirv(Spirv) {}
  unsigned parse(VGLC_SRCSHADER *, bool) override { return 0; }
  void getSymbolCounts(uint32_t Counts[VGLC_NUM_SYMBOL_KINDS]) override {
    for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
      Counts[K] = 0;
  }
  bool isSpirvInput() const override { return Spirv; }

private:
  bool Spirv;
};

// Options records with single fields set.
inline VGLC_SHADER_OPTIONS optionsWith(uint32_t Word0, uint32_t Word1 = 0,
                                       uint32_t PerfFlags = 0,
                                       uint32_t ForceFlags = 0,
                                       uint32_t ApiType = 0) {
  VGLC_SHADER_OPTIONS O{};
  O.allVGLCOptions[0] = Word0;
  O.allVGLCOptions[1] = Word1;
  O.perfFlags = PerfFlags;
  O.forceFlags = ForceFlags;
  O.apiType = ApiType;
  return O;
}

// A function void Name(Params...) of one block ending in a return, made
// the insertion point of G.
inline llvm::Function *openFunction(LLVMIRGen &G, const std::string &Name,
                                    std::vector<llvm::Type *> Params = {}) {
  auto *F = llvm::Function::Create(
      llvm::FunctionType::get(G.voidTy, Params, false),
      llvm::Function::ExternalLinkage, Name, G.module);
  auto *BB = llvm::BasicBlock::Create(*G.llvmContext, "entry", F);
  llvm::ReturnInst::Create(*G.llvmContext, BB);
  G.currentFunction = F;
  G.insertBlock = BB;
  G.moduleUpdater.insertBlock = BB;
  return F;
}

class IRGenFixture : public ::testing::Test {
protected:
  IRGenFixture() {
    Client.answerAsTypicalDevice();
    Ctx = static_cast<vglc::Context *>(VGLCCreateContext(&Client.interface()));
    if (!getCurrentPoolAllocatorIfSet()) {
      createThreadPool();
      OwnPool = true;
    }
  }
  ~IRGenFixture() override {
    Generators.clear();
    Compilers.clear();
    for (vglc::Context *C : FamilyContexts)
      VGLCDestroyContext(C);
    if (OwnPool)
      destroyThreadPool();
    VGLCDestroyContext(Ctx);
  }

  vglc::Context *ctx() { return Ctx; }
  llvm::LLVMContext &llvmContext() { return *Ctx->getLLVMContext(); }

  // A generator of Stage; Options may be null (no options record). The
  // record is copied and lives as long as the fixture.
  LLVMIRGen &generator(unsigned Stage,
                       const VGLC_SHADER_OPTIONS *Options = nullptr,
                       bool Spirv = false, bool HonourMediump = true,
                       const char *Name = "shader") {
    const VGLC_SHADER_OPTIONS *Kept = nullptr;
    if (Options) {
      Records.push_back(std::make_unique<VGLC_SHADER_OPTIONS>(*Options));
      Kept = Records.back().get();
    }
    Compilers.push_back(
        std::make_unique<StageCompiler>(Stage, Kept, Ctx, &Sink, Spirv));
    Generators.push_back(std::make_unique<LLVMIRGen>(
        Compilers.back().get(), Stage, Name, HonourMediump));
    Generators.back()->symbolManager = &Symbols;
    return *Generators.back();
  }

  // A fragment generator with options word 0 whose context, of its own,
  // reports GPU family Family.
  LLVMIRGen &familyGenerator(int32_t Family, uint32_t Word0 = 0) {
    VGLC_CLIENT_INTERFACE I = Client.interface();
    I.family = Family;
    auto *C = static_cast<vglc::Context *>(VGLCCreateContext(&I));
    EXPECT_NE(C, nullptr);
    FamilyContexts.push_back(C);
    VGLC_SHADER_OPTIONS O = optionsWith(Word0);
    LLVMIRGen &G = generator(4, &O);
    G.context = deviceOf(C);
    return G;
  }

  // The device of C, kept as long as the fixture, for a generator's
  // context.
  vglc::DeviceInfo *deviceOf(vglc::Context *C) {
    Devices.push_back(C->getDeviceInfo());
    return &Devices.back();
  }

  // A symbol of the fixture's manager: kind, type code, precision,
  // qualifier, basic type and outer dimensions.
  Symbol *symbol(const char *Name, uint32_t Kind, uint16_t TypeCode,
                 uint32_t Precision = 3, uint16_t Qualifier = 0,
                 uint32_t Basic = 1, std::vector<uint32_t> Dims = {},
                 uint32_t Layout = 0, bool RowMajor = false) {
    TArraySizes *D = nullptr;
    if (!Dims.empty()) {
      D = newPoolObject<TArraySizes>();
      D->assign(Dims.begin(), Dims.end());
    }
    SymbolType T(TypeCode, Precision, D != nullptr, Qualifier,
                 D ? (*D)[0] : 1, 0, 0, nullptr, D, Basic, 0, 0, Layout,
                 RowMajor ? MatrixRowMajor : MatrixColumnMajor, 4, 0, 0);
    Symbol *S = Symbols.createSymbol(T, Kind);
    S->name = Name;
    return S;
  }

  // Gives G a "main" of one block ending in a return and makes that block
  // the insertion point.
  static llvm::Function *openMain(LLVMIRGen &G) {
    return openFunction(G, "main");
  }

  // Begins G's entry function "main" and closes its body with a branch to
  // the return block, as the front end leaves it for the stage prologue.
  static llvm::Function *closedEntryMain(LLVMIRGen &G) {
    G.beginFunction("main", G.voidTy, {}, {}, true);
    llvm::BranchInst::Create(G.returnBlock, G.insertBlock);
    G.returnBlock->insertInto(G.currentFunction);
    return G.currentFunction;
  }

  // An interface symbol (flag bit 14) of type code TypeCode and qualifier
  // Code whose variable is a zeroed module global Name of Ty.
  Symbol *interfaceSymbol(LLVMIRGen &G, const char *Name, uint16_t TypeCode,
                          uint16_t Code, llvm::Type *Ty) {
    Symbol *S = symbol(Name, 0, TypeCode, 3, Code);
    S->flags |= 1u << 14;
    auto *GV = new llvm::GlobalVariable(*G.module, Ty, false,
                                        llvm::GlobalValue::ExternalLinkage,
                                        llvm::Constant::getNullValue(Ty), Name);
    auto Info = G.makeInfo();
    Info->value = GV;
    Info->storageType = Ty;
    auto *VT = llvm::dyn_cast<llvm::FixedVectorType>(Ty);
    Info->componentCount = VT ? int32_t(VT->getNumElements()) : 1;
    S->operand = G.createOperand(std::move(Info), 0, S);
    return S;
  }

  // An options record with enableBindlessTexture set.
  static VGLC_SHADER_OPTIONS bindlessOptions() {
    VGLC_SHADER_OPTIONS O = optionsWith(0);
    const vglc::ShaderOptionInfo *Info =
        vglc::findShaderOption("enableBindlessTexture");
    EXPECT_NE(Info, nullptr);
    if (Info)
      O.allVGLCOptions[Info->Word] |= 1u << Info->Bit;
    return O;
  }

  TestClient Client;
  vglc::Context *Ctx = nullptr;
  TInfoSink Sink;
  bool OwnPool = false;
  std::vector<std::unique_ptr<VGLC_SHADER_OPTIONS>> Records;
  SymbolManager Symbols;
  std::vector<std::unique_ptr<StageCompiler>> Compilers;
  std::vector<std::unique_ptr<LLVMIRGen>> Generators;
  std::vector<vglc::Context *> FamilyContexts;
  std::deque<vglc::DeviceInfo> Devices;
};

} // namespace vglc_test

#endif // VGLC_TESTS_GL_CORE_IRGEN_IRGENFIXTURE_H
