//===- CodegenSymbolTest.cpp - Generator core, symbols and declarations --===//
//
// The shared routines of the code generator (operand stack, internal
// errors, sub-element marking, leaf counts, the module records of the main
// entry) and the symbol, constant and uniform visits.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "CodegenTestSupport.h"

#include "gl_core/IROperand.h"
#include "gl_core/SymbolManager.h"

#include "llvm/IR/Module.h"

#include <gtest/gtest.h>

using namespace vglc_test;

namespace {

class CodegenSymbolCoreTest : public CodegenFixture {};

TEST_F(CodegenSymbolCoreTest, ReportedErrorFailsTheRunButKeepsTheRecords) {
  Codegen &G = generator(Vertex);
  EXPECT_EQ(G.popOperand(), nullptr);
  EXPECT_TRUE(G.isSucceeded());
  G.reportInternalError("UBO size exceeds the max size allowed");
  G.reportInternalError("second");
  EXPECT_FALSE(G.isSucceeded());
  EXPECT_EQ(G.getInfoSink()->getText(),
            "Internal compiler error: UBO size exceeds the max size allowed\n"
            "Internal compiler error: second\n");
  EXPECT_FALSE(G.run(nullptr));
  llvm::Module *M = G.IRGenerator->module;
  EXPECT_NE(M->getGlobalVariable("__vorx_DXMetaInfo", true), nullptr);
  EXPECT_EQ(M->getNamedMetadata("vgpu.glsl.link.error"), nullptr);
}

TEST_F(CodegenSymbolCoreTest, LinkErrorsAreWrittenOnlyWhenRecorded) {
  Codegen &G = generator(Fragment);
  G.setDeferredLayoutCodes({8, 3});
  EXPECT_TRUE(G.run(nullptr));
  llvm::NamedMDNode *N =
      G.IRGenerator->module->getNamedMetadata("vgpu.glsl.link.error");
  ASSERT_NE(N, nullptr);
  EXPECT_EQ(
      G.IRGenerator->module->getNamedMetadata("vgpu.glsl.addrspace.alias.set"),
      nullptr);
}

TEST_F(CodegenSymbolCoreTest, NullOperandIsSilentOnlyAfterAReportedError) {
  Codegen &G = generator(Vertex);
  EXPECT_THROW(G.checkOperand(nullptr, "a test"), vgpu::FatalError);
  G.reportInternalError("recoverable");
  EXPECT_FALSE(G.checkOperand(nullptr, "a test"));
}

TEST_F(CodegenSymbolCoreTest, SubElementPatterns) {
  Codegen &G = generator(Fragment);
  SymbolManager &M = G.getSymbolManager();
  SymbolType T;
  const char *Names[] = {"a[3].b",     "a[12].b",    "a[3].c", "a[3].bb",
                         "blk.arr[0]", "blk.arr[1]", "s.x",    "sx"};
  std::vector<Symbol *> &List = M.getSymbolList(CategoryUniformSubElement);
  for (const char *N : Names) {
    Symbol *S = M.createSymbol(T, 0);
    S->name = N;
    List.push_back(S);
  }
  const uint32_t Used = (1u << 24) | (1u << 14);
  struct Case {
    const char *Pattern;
    bool Prefix;
    std::vector<const char *> Marked;
  } Cases[] = {
      {"a[*].b", false, {"a[3].b", "a[12].b"}},
      {"a[*].b", true, {"a[3].b", "a[12].b", "a[3].bb"}},
      {"blk.arr[*]", false, {"blk.arr[0]", "blk.arr[1]"}},
      {"s.", true, {"s.x"}},
      {"a[3]", false, {}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Pattern);
    for (Symbol *S : List)
      S->flags = 0;
    G.markSubElementsUsed(C.Pattern, true, C.Prefix);
    for (Symbol *S : List) {
      bool Want = std::find_if(C.Marked.begin(), C.Marked.end(),
                               [&](const char *N) { return S->name == N; }) !=
                  C.Marked.end();
      EXPECT_EQ((S->flags & Used) == Used, Want) << S->name;
      EXPECT_EQ(S->flags & ~Used, 0u) << S->name;
    }
  }
  // The buffer list is a different list.
  for (Symbol *S : List)
    S->flags = 0;
  G.markSubElementsUsed("s.x", false, false);
  for (Symbol *S : List)
    EXPECT_EQ(S->flags, 0u);
}

TEST_F(CodegenSymbolCoreTest, LeafCounts) {
  TSlType F(EbtFloat, EvqTemporary, 4);
  EXPECT_EQ(Codegen::countLeafElements(F), 1u);
  TSlType Arr = F;
  Arr.setArray(true, 5);
  EXPECT_EQ(Codegen::countLeafElements(Arr), 5u);

  auto *Fields = new TTypeList();
  Fields->push_back({new TSlType(F), 0});
  Fields->push_back({new TSlType(Arr), 0});
  TSlType S(EbtStruct, EvqTemporary, 1);
  S.setStruct(Fields);
  EXPECT_EQ(Codegen::countLeafElements(S), 6u);

  // An array of arrays of the struct: every dimension counts.
  TSlType SA = S;
  SA.setArray(true, 2);
  auto *Dims = new TArraySizes();
  Dims->push_back(2);
  Dims->push_back(3);
  SA.setArraySizes(Dims);
  EXPECT_EQ(Codegen::countLeafElements(SA), 36u);
}

} // namespace
