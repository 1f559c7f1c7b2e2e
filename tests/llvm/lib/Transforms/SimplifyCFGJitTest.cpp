//===- SimplifyCFGJitTest.cpp - CFG simplification keeps what runs -------===//
//
// Every function of the CFG simplifier's fixtures runs before and after the
// pass under the settings of the fixture's RUN lines. Kills record the OR of
// their conditions, so merged kills must discard exactly when the originals
// did; a second run of the pass changes nothing.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "FixtureJit.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/Utils/Cloning.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUSimplifyCFG.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace llvm;

namespace vglc_test {
namespace {

struct JitCase {
  const char *Fixture;
  const char *Triple; // null: the host
  std::vector<std::pair<const char *, const char *>> Options;
  const char *Name;
};

const JitCase Cases[] = {
    {"simplifycfg-pass.ll", "mk3av1-mobile-win32", {}, "PassGPU"},
    {"simplifycfg-pass.ll", nullptr, {}, "PassHost"},
    {"simplifycfg-selects.ll", "mk3av1-mobile-win32", {}, "SelectsNew"},
    {"simplifycfg-selects.ll",
     "mk3av1-mobile-win32",
     {{"new-gen-sel", "false"}},
     "SelectsOld"},
    {"simplifycfg-selects.ll", nullptr, {}, "SelectsHost"},
    {"simplifycfg-blocks.ll", nullptr, {{"new-gen-sel", "false"}}, "Blocks1"},
    {"simplifycfg-blocks.ll",
     nullptr,
     {{"new-gen-sel", "false"}, {"phi-node-folding-threshold", "3"}},
     "Blocks3"},
    {"simplifycfg-dupret.ll", nullptr, {}, "DupRetOff"},
    {"simplifycfg-dupret.ll",
     nullptr,
     {{"simplifycfg-dup-ret", "true"}},
     "DupRetOn"},
    {"simplifycfg-thread.ll", "mk3av1-mobile-win32", {}, "ThreadGPU"},
    {"simplifycfg-thread.ll", nullptr, {}, "ThreadHost"},
    {"simplifycfg-switch.ll", nullptr, {}, "Switch"},
    {"simplifycfg-condbr.ll", nullptr, {}, "CondBr"},
    {"simplifycfg-icmpchain.ll", nullptr, {}, "ICmpChain"},
    {"simplifycfg-eqcmp.ll", nullptr, {}, "EqualityCompares"},
    {"simplifycfg-indirectbr.ll", nullptr, {}, "IndirectBranch"},
    {"simplifycfg-flag0.ll", nullptr, {{"new-gen-sel", "false"}}, "Flag0"},
};

void PrintTo(const JitCase &C, std::ostream *OS) { *OS << C.Name; }

// Kills discard: the OR of every condition a run passed to one. Outside
// functions append their name to the trace.
bool Discarded = false;
std::string Trace;

// Outside functions become GPU-named ones the harness binds; the pass has
// seen them under their own names.
std::vector<std::string> renameOutsideFunctions(Module &M) {
  std::vector<std::string> Names;
  for (Function &F : M)
    if (F.isDeclaration() && !F.getName().starts_with("llvm.")) {
      F.setName("llvm.jit.outside." + F.getName());
      Names.push_back(F.getName().str());
    }
  return Names;
}

std::string printed(const Function &F) {
  std::string S;
  raw_string_ostream OS(S);
  F.print(OS);
  return S;
}

class SimplifyCFGJit : public ::testing::TestWithParam<JitCase> {
protected:
  void SetUp() override {
    for (auto [Name, Value] : GetParam().Options) {
      cl::Option *O = cl::getRegisteredOptions().lookup(Name);
      ASSERT_TRUE(O) << Name;
      O->addOccurrence(0, Name, Value);
      Set.push_back(O);
    }
    if (GetParam().Triple)
      vgpu::setTargetTriple(Ctx, GetParam().Triple);
  }
  void TearDown() override {
    for (cl::Option *O : Set)
      O->reset();
  }
  std::vector<cl::Option *> Set;
  LLVMContext Ctx;
};

TEST_P(SimplifyCFGJit, SameResultsStoresAndKills) {
  auto Before = loadFixture(Ctx, GetParam().Fixture);
  ASSERT_TRUE(Before);
  auto After = CloneModule(*Before);
  for (Function &F : *After)
    if (!F.isDeclaration())
      vgpu::CFGSimplifyPass(/*MergeKills=*/true).runOnFunction(F);
  for (Function &F : *After) {
    if (F.isDeclaration())
      continue;
    std::string Once = printed(F);
    vgpu::CFGSimplifyPass(true).runOnFunction(F);
    EXPECT_EQ(printed(F), Once) << "a second run changed " << F.getName().str();
  }

  std::vector<std::string> Outside = renameOutsideFunctions(*Before);
  renameOutsideFunctions(*After);

  JitHarness Jit;
  for (const std::string &Name : Outside)
    Jit.bind(Name, [Name](JitHostCall &C) {
      Trace += Name.substr(Name.rfind('.') + 1) + ";";
      for (unsigned L = 0; L < C.numResultLanes(); ++L)
        C.setInt(Trace.size() * 0x9E3779B9u, L);
      return true;
    });
  Jit.bind("llvm.vgpu.kill", [](JitHostCall &C) {
    Discarded |= C.u(0) != 0;
    return true;
  });
  // One invocation per wave: the votes are their own condition.
  for (const char *Vote : {"llvm.vgpu.ball", "llvm.vgpu.bany"})
    Jit.bind(Vote, [](JitHostCall &C) {
      C.setOperand(0);
      return true;
    });
  Jit.bind("llvm.vgpu.work.group.barrier", [](JitHostCall &) { return true; });
  FixtureRunOptions Options;
  Options.ResetState = [] {
    Discarded = false;
    Trace.clear();
  };
  Options.ReadState = [] {
    return std::string(Discarded ? "discarded " : "kept ") + Trace;
  };

  unsigned Run = 0;
  for (Function &F : *Before) {
    std::string Why;
    if (!isRunnable(F, Why))
      continue;
    SCOPED_TRACE(F.getName().str());
    EXPECT_GT(expectSameResults(Jit, F, *After->getFunction(F.getName()),
                                Options),
              0u);
    ++Run;
  }
  EXPECT_GT(Run, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SimplifyCFGJit, ::testing::ValuesIn(Cases),
                         [](const auto &Info) {
                           return std::string(Info.param.Name);
                         });

} // namespace
} // namespace vglc_test
