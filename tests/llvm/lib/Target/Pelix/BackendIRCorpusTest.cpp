//===- BackendIRCorpusTest.cpp - The IR stage of the backend on the corpus ===//
//
// The exported module of every pass shader of ../shared/conformance and of
// every three.js stage goes through selection preparation, combine-group
// conversion and undef initialisation: each pass alone and the three in
// pipeline order, the module verified after each. After the three no fneg,
// shufflevector, vector PHI or undefined operand is left, and the result is
// the same in a second LLVM context and, for the three.js stages, in two
// vgpu-llc processes. Shaders that fail are listed with their reason in
// backend-ir-corpus-known.txt.
//
//===----------------------------------------------------------------------===//
#include "VGPUIRPassTestSupport.h"

#include "gl_core/ESZCompiler.h"

#include "ConformanceCases.h"
#include "SweepBitcode.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/Program.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

using namespace llvm;
using namespace vglc_test;

namespace {

using Job = SweepJob;

// The exported module of a shader, or "" with Problem set.
// What the three passes left that selection cannot take; "" when nothing.
std::string leftForSelection(const Module &M) {
  for (const Function &F : M)
    for (const BasicBlock &BB : F)
      for (const Instruction &I : BB) {
        if (isa<UnaryOperator>(I) && I.getOpcode() == Instruction::FNeg)
          return "fneg";
        if (isa<ShuffleVectorInst>(I))
          return "shufflevector";
        if (isa<PHINode>(I) && I.getType()->isVectorTy())
          return "vector phi";
        for (const Use &U : I.operands()) {
          if (isa<UndefValue>(U.get()))
            return "undef operand";
          if (auto *CV = dyn_cast<ConstantVector>(U.get()))
            for (const Use &E : CV->operands())
              if (isa<UndefValue>(E.get()))
                return "undef lane of an operand";
        }
      }
  return "";
}

std::string printed(const Module &M) {
  std::string S;
  raw_string_ostream OS(S);
  M.print(OS, nullptr);
  return S;
}

bool broken(const Module &M, const char *After, std::string &Problem) {
  std::string S;
  raw_string_ostream OS(S);
  if (!verifyModule(M, &OS))
    return false;
  Problem = std::string("broken after ") + After + ": " +
            OS.str().substr(0, OS.str().find('\n'));
  return true;
}

using Step = std::function<void(Module &, VGPUTargetMachine &)>;

void prepareStep(Module &M, VGPUTargetMachine &TM) {
  std::unique_ptr<FunctionPass> P(createVGPUISelPreparePass(&TM, false));
  for (Function &F : M)
    if (!F.isDeclaration())
      P->runOnFunction(F);
}

void combineStep(Module &M, VGPUTargetMachine &) {
  VGPUConvertMetadataToCombine P;
  for (Function &F : M)
    if (!F.isDeclaration())
      P.runOnFunction(F);
}

void undefStep(Module &M, VGPUTargetMachine &) {
  VGPUUndefInitialization::runOnModule(M);
}

const std::pair<const char *, Step> Steps[] = {
    {"VGPUISelPrepare", prepareStep},
    {"VGPUConvertMetadataToCombine", combineStep},
    {"VGPUUndefInitialization", undefStep}};

// Runs the three passes in order on the module of Bitcode in a context of
// its own; "" with Problem set when something failed.
std::string pipeline(const std::string &Bitcode, std::string &Problem) {
  LLVMContext Ctx;
  SweepModule Loaded;
  if (!loadSweepModule(Bitcode, Ctx, Loaded, Problem))
    return "";
  std::unique_ptr<Module> &M = Loaded.M;
  std::unique_ptr<VGPUTargetMachine> &TM = Loaded.TM;
  try {
    // Each pass alone on a copy of the module.
    for (const auto &[Name, Run] : Steps) {
      std::unique_ptr<Module> Copy = CloneModule(*M);
      Run(*Copy, *TM);
      if (broken(*Copy, Name, Problem))
        return "";
    }
    for (const auto &[Name, Run] : Steps) {
      Run(*M, *TM);
      if (broken(*M, Name, Problem))
        return "";
    }
  } catch (const vgpu::FatalError &E) {
    Problem = std::string("fatal error: ") + E.what();
    return "";
  }
  std::string Left = leftForSelection(*M);
  if (!Left.empty()) {
    Problem = Left + " left for selection";
    return "";
  }
  return printed(*M);
}

std::string checkJob(TestClient &Client, void *Ctx, const Job &J,
                     std::string &Bitcode) {
  std::string Problem;
  Bitcode = compileSweepJobToBitcode(Client, Ctx, J, Problem);
  if (Bitcode.empty())
    return Problem;
  std::string First = pipeline(Bitcode, Problem);
  if (First.empty())
    return Problem;
  if (pipeline(Bitcode, Problem) != First)
    return "a second context gives other output";
  return "";
}

std::vector<std::string> runJobs(const std::vector<Job> &Jobs,
                                 std::vector<std::string> &Bitcodes) {
  Bitcodes.assign(Jobs.size(), "");
  return runSweepJobs(
      Jobs.size(),
      [&](TestClient &Client, void *Ctx, size_t I) {
        return checkJob(Client, Ctx, Jobs[I], Bitcodes[I]);
      },
      6);
}

// Two vgpu-llc processes, each stopping after combine conversion and then
// running undef initialisation; "" when both succeed with the same bytes.
std::string twoProcesses(const std::string &Bitcode, const std::string &Dir) {
  std::string In = Dir + "/m.bc", Mid = Dir + "/p.ll";
  {
    std::ofstream Out(In, std::ios::binary);
    Out << Bitcode;
  }
  std::string Results[2];
  for (int K = 0; K < 2; ++K) {
    std::string Final = Dir + "/" + std::to_string(K) + ".ll";
    std::vector<StringRef> First = {VGPU_LLC_PATH, "--pipeline=simple",
                                    "-stop-after=VGPUConvertMetadataToCombine",
                                    "-verify-each", In, "-o", Mid};
    std::vector<StringRef> Second = {VGPU_LLC_PATH,
                                     "-run-pass=VGPUUndefInitialization",
                                     "-verify-each", Mid, "-o", Final};
    for (auto *Args : {&First, &Second})
      if (sys::ExecuteAndWait(VGPU_LLC_PATH, *Args) != 0)
        return "vgpu-llc failed";
    auto Buf = MemoryBuffer::getFile(Final);
    if (!Buf)
      return "no vgpu-llc output";
    Results[K] = (*Buf)->getBuffer().str();
  }
  return Results[0] == Results[1] ? "" : "two processes give other output";
}

const std::string KnownListPath =
    std::string(VGLC_SOURCE_DIR) +
    "/tests/llvm/lib/Target/Pelix/backend-ir-corpus-known.txt";

void runSweep(const char *Name, const std::vector<Job> &Jobs,
              bool Processes) {
  std::map<std::string, std::string> Known = loadReasonList(KnownListPath, '\t');
  std::vector<std::string> Bitcodes;
  std::vector<std::string> Problems;
  {
    vglc::GLSLIRGenerationScope On;
    Problems = runJobs(Jobs, Bitcodes);
  }
  if (Processes) {
    std::atomic<size_t> Next{0};
    std::vector<std::thread> Pool;
    for (unsigned T = 0; T < 6; ++T)
      Pool.emplace_back([&] {
        SmallString<64> Dir;
        if (sys::fs::createUniqueDirectory("backend-ir", Dir))
          return;
        for (size_t I; (I = Next++) < Jobs.size();)
          if (Problems[I].empty())
            Problems[I] = twoProcesses(Bitcodes[I], Dir.str().str());
        sys::fs::remove_directories(Dir);
      });
    for (std::thread &T : Pool)
      T.join();
  }
  size_t Passed = 0;
  std::string Unexpected, Stale;
  for (size_t I = 0; I < Jobs.size(); ++I) {
    bool Listed = Known.count(Jobs[I].Id) != 0;
    if (Problems[I].empty()) {
      ++Passed;
      if (Listed)
        Stale += "  " + Jobs[I].Id + "\n";
    } else if (!Listed) {
      Unexpected += "  " + Jobs[I].Id + ": " + Problems[I] + "\n";
    }
  }
  std::printf("%s: %zu modules, %zu through the IR stage\n", Name, Jobs.size(),
              Passed);
  EXPECT_TRUE(Unexpected.empty())
      << "failures outside the known list:\n" << Unexpected;
  if (!Stale.empty())
    std::printf("listed shaders that now pass:\n%s", Stale.c_str());
}

TEST(BackendIRCorpus, Gles2PassShaders) {
  std::vector<Job> Jobs = conformancePassJobs("gles2.jsonl", "gles2/");
  if (Jobs.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  runSweep("gles2", Jobs, false);
}

TEST(BackendIRCorpus, Gles3PassShaders) {
  std::vector<Job> Jobs = conformancePassJobs("gles3.jsonl", "gles3/");
  if (Jobs.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  runSweep("gles3", Jobs, false);
}

TEST(BackendIRCorpus, ThreeStagesInTwoProcesses) {
  std::vector<Job> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  EXPECT_GE(Jobs.size(), 292u);
  runSweep("three", Jobs, true);
}

} // namespace
