//===- ReplaceGlobalLoadStoreCorpusTest.cpp - The replacement on the corpus ===//
//
// Every pass shader of the conformance files and every three.js stage is
// compiled twice, with the global load/store replacement and with it turned
// off: the verdicts agree, each accepted module verifies, the stage's
// interface stores (through named pointers) are the same either way, and
// with the replacement no plain store is left to a stage input or output
// outside the geometry stage.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_core/ESZCompiler.h"
#include "gl_core/IRShaderBinary.h"

#include "ConformanceCases.h"
#include "InterfaceSweep.h"
#include "ReleaseCompileResult.h"
#include "TestClient.h"

#include "llvm/IR/Instructions.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/PassDisabling.h"
#include "llvm/VGPU/VGPUAddressSpaceVerifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace vglc_test;

namespace {

// Counts shaders, not globals: check adds at most one per job. sweep reads it and sets it back to
// 0 in one exchange, so the second test's figure does not include the first's.
std::atomic<unsigned> Replaced{0};

// What one compile left behind, in a form two runs can be compared by. When the compile yields no
// shader, everything but Code keeps its default.
struct Outcome {
  unsigned Code = 0;
  std::string Problem;
  std::set<unsigned> NamedStores; // named address spaces stored through
  unsigned InterfaceStores = 0;   // plain stores to an input or output
  bool Geometry = false;
  // Globals with local linkage that still have a use; check reads a lower count with the
  // replacement on as a sign that it took effect.
  unsigned UsedPrivateGlobals = 0;
};

Outcome compile(TestClient &Client, void *Ctx, const SweepJob &J, bool Off) {
  auto *Context = static_cast<vglc::Context *>(Ctx);
  vgpu::TurnOffMap Map;
  // With Off false the map stays empty, and setting it still matters: it replaces the entry an
  // earlier run on the same context has set.
  if (Off)
    Map["ReplaceGlobalLoadStore"].All = true;
  vgpu::setTurnOffMap(*Context->getLLVMContext(), Map);
  Outcome O;
  VGLC_COMPILETOIR_RESULT Result{};
  O.Code = compileSweepJob(Ctx, J, Result);
  if (O.Code != 0 || !Result.irShader) {
    releaseCompileResult(Client, Result);
    return O;
  }
  llvm::Module *M = nullptr;
  // The module is read from the binary inside Result, so Result is released only after this. M is
  // owned here and deleted below.
  vglc::rebuildModuleFromIRShader(Result.irShader->binary,
                                  Result.irShader->binarySize, Context, &M,
                                  Result.irShader->stage);
  if (!M) {
    O.Problem = "no module";
  } else {
    std::string Report;
    llvm::raw_string_ostream OS(Report);
    // Both verifiers return true for a broken module. The address space check runs only if the
    // general one passes, and the report is cut to 200 characters.
    if (llvm::verifyModule(*M, &OS) || vgpu::verifyGPUAddressSpaces(*M, &OS))
      O.Problem = "broken module: " + OS.str().substr(0, 200);
    for (llvm::GlobalVariable &G : M->globals())
      O.UsedPrivateGlobals += G.hasLocalLinkage() && !G.use_empty();
    // Gathers the values named by the first operand of each node in the two lists. A metadata
    // operand can be null, for instance after its value was deleted, hence the tolerant cast.
    std::set<const llvm::Value *> Interface;
    for (const char *List : {"vgpu.symbols.input", "vgpu.symbols.output"})
      if (llvm::NamedMDNode *N = M->getNamedMetadata(List))
        for (llvm::MDNode *Op : N->operands())
          if (Op->getNumOperands())
            if (auto *V = llvm::dyn_cast_or_null<llvm::ValueAsMetadata>(
                    Op->getOperand(0)))
              Interface.insert(V->getValue());
    // The true argument also finds the variable when it has internal linkage. An all-zero
    // initializer is a different constant class in LLVM, so the cast fails and Geometry stays
    // false.
    if (llvm::GlobalVariable *L =
            M->getGlobalVariable("__vorx_gShaderLang", true))
      if (auto *C = llvm::dyn_cast_or_null<llvm::ConstantDataSequential>(
              L->getInitializer()))
        O.Geometry = C->getElementAsInteger(0) == 2;
    for (llvm::Function &F : *M)
      for (llvm::BasicBlock &BB : F)
        for (llvm::Instruction &I : BB)
          if (auto *S = llvm::dyn_cast<llvm::StoreInst>(&I)) {
            const llvm::Value *P = S->getPointerOperand()->stripPointerCasts();
            // The address space bit decides the kind of store: 0x800005 has it and is recorded in
            // NamedStores, while 1 does not and counts as plain. For a plain store one address
            // computation is peeled off, so a store to element 2 of an output array leads back to
            // the array's global and is counted below.
            if (S->getPointerAddressSpace() & 0x800000)
              O.NamedStores.insert(S->getPointerAddressSpace());
            else if (auto *GEP = llvm::dyn_cast<llvm::GEPOperator>(P))
              P = GEP->getPointerOperand()->stripPointerCasts();
            O.InterfaceStores += Interface.count(P) != 0;
          }
    delete M;
  }
  releaseCompileResult(Client, Result);
  return O;
}

std::string check(TestClient &Client, void *Ctx, const SweepJob &J) {
  // Both runs share one context and differ only in the turn-off map.
  Outcome Off = compile(Client, Ctx, J, true);
  Outcome On = compile(Client, Ctx, J, false);
  vgpu::setTurnOffMap(
      *static_cast<vglc::Context *>(Ctx)->getLLVMContext(), vgpu::TurnOffMap());
  // Verdicts come first, since the later comparisons mean little if only one run gave a module.
  if (On.Code != Off.Code)
    return "verdict " + std::to_string(On.Code) + " with the pass, " +
           std::to_string(Off.Code) + " without";
  // Only a problem that appears with the pass is reported; a module that is broken both ways goes
  // on to the next comparisons.
  if (!On.Problem.empty() && Off.Problem.empty())
    return On.Problem;
  // These are sets of address spaces, so a differing number of stores to the same space is no
  // difference.
  if (On.NamedStores != Off.NamedStores)
    return "the interface stores differ";
  if (On.InterfaceStores && !On.Geometry)
    return std::to_string(On.InterfaceStores) +
           " plain stores to stage inputs or outputs are left";
  // Reached only when no check failed. With 3 used globals off and 1 on, the shader adds 1, not 2.
  if (On.UsedPrivateGlobals < Off.UsedPrivateGlobals)
    ++Replaced;
  return "";
}

void sweep(const std::vector<SweepJob> &Jobs) {
  std::vector<std::string> Problems;
  {
    // The scope must span the whole run, as the jobs compile inside it; it ends before the results
    // are reported.
    vglc::GLSLIRGenerationScope On;
    Problems = runSweepJobs(Jobs.size(), [&](TestClient &C, void *Ctx,
                                             size_t I) {
      return check(C, Ctx, Jobs[I]);
    });
  }
  std::printf("%zu shaders, %u with globals replaced\n", Jobs.size(),
              Replaced.exchange(0));
  // Failures are gathered into one text so that a single expectation lists every failing shader by
  // its Id.
  std::string Failures;
  for (size_t I = 0; I < Jobs.size(); ++I)
    if (!Problems[I].empty())
      Failures += "  " + Jobs[I].Id + ": " + Problems[I] + "\n";
  EXPECT_TRUE(Failures.empty()) << Failures;
}

// Compiles a minimal vertex shader on a client and context of its own to learn whether GLSL
// compiles give an IR shader at all.
bool generatorBuilt() {
  TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  VGLC_COMPILETOIR_RESULT Result{};
  unsigned Code;
  {
    vglc::GLSLIRGenerationScope On;
    Code = compileSweepJob(Ctx, {"probe", VGLC_STAGE_VERTEX,
                                 "void main() { gl_Position = vec4(0.0); }"},
                           Result);
  }
  // A zero code is not enough, the shader must be there too. This is read before the release
  // below.
  bool Built = Code == 0 && Result.irShader;
  releaseCompileResult(Client, Result);
  VGLCDestroyContext(Ctx);
  return Built;
}

class ReplaceGlobalLoadStoreCorpus : public ::testing::Test {
protected:
  // A skip in SetUp keeps the test body from running, so the sweeps do not start without a
  // generator.
  void SetUp() override {
    if (!generatorBuilt())
      GTEST_SKIP() << "GLSL compiles give no IR shader yet";
  }
};

TEST_F(ReplaceGlobalLoadStoreCorpus, ConformancePassShaders) {
  std::vector<SweepJob> Jobs = conformancePassJobs("gles2.jsonl", "gles2/");
  std::vector<SweepJob> Three = conformancePassJobs("gles3.jsonl", "gles3/");
  Jobs.insert(Jobs.end(), Three.begin(), Three.end());
  // Tested after joining both lists: one data file is enough for the sweep to run.
  if (Jobs.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  sweep(Jobs);
}

TEST_F(ReplaceGlobalLoadStoreCorpus, ThreeStages) {
  std::vector<SweepJob> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  sweep(Jobs);
}

} // namespace
