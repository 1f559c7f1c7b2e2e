//===- BackendCorpusUGPRTest.cpp - The corpus through uniform registers ---===//
//
// Every three.js stage is selected by vgpu-llc, then run through the early
// preamble (its flag set), the uniform-register promotion ("uppf-enable")
// and the allocation to the final form, with the machine verifier and the
// final check: under the defaults and under permissive options, on the
// stages' own chip. A stage may fail only when backend-corpus-known.txt
// names it ("three/<file>" and its reason). The counts per configuration:
// stages through, stages with uniform registers and their operands.
//
//===----------------------------------------------------------------------===//
#include "VGPUCorpusTool.h"
#include "llvm/IR/Module.h"

#include "ConformanceCases.h"
#include "InterfaceSweep.h"
#include "SweepBitcode.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/Path.h"
#include "llvm/Support/Program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <regex>

using namespace llvm;
using namespace vglc_test;

namespace {

constexpr const char *Route =
    "-run-pass=finalize-isel,VGPUPeepholeOptimizer:0,VGPUPeepholeOptimizer:1,"
    "VGPUEarlyPreamble,VGPUUGPRPromote,VGPUConstRegAlloc,VGPUMayVecConversion,"
    "livevars,phi-node-elimination,twoaddressinstruction,register-coalescer,"
    "machine-scheduler,vgpu-regalloc,virtregrewriter,VGPURegRewriter,"
    "VGPUPostRAVectorize";

struct Config {
  const char *Name;
  const char *Triple;
  std::vector<const char *> Options;
};

struct Counts {
  std::atomic<unsigned> Done{0}, Uniform{0}, Registers{0};
};

unsigned countOf(const std::string &Text, const std::regex &R) {
  return std::distance(std::sregex_iterator(Text.begin(), Text.end(), R),
                       std::sregex_iterator());
}

std::string runStage(const std::string &Id, const std::string &Bitcode,
                     const std::string &Dir, const Config &C, Counts &N) {
  std::string Base = Dir + "/" + sys::path::filename(Id).str();
  std::string In = Base + ".bc", Sel = Base + ".sel.mir", Out = Base + ".out.mir",
              Err = Base + ".err";
  {
    std::error_code EC;
    raw_fd_ostream OS(In, EC, sys::fs::OF_None);
    if (EC)
      return "cannot write " + In;
    OS << Bitcode;
  }
  if (runLLC({VGPU_LLC_PATH, "--pipeline=simple", "-stop-after=VGPUInstructionSelector",
              "-vgpu-isel-keep-going", "-o", Sel, In},
             Err))
    return "no MIR: " + readAll(Err).substr(0, 300);
  if (C.Triple) {
    std::string Text = std::regex_replace(readAll(Sel), std::regex("target triple = \"[^\"]*\""),
                                          std::string("target triple = \"") + C.Triple + "\"");
    std::error_code EC;
    raw_fd_ostream OS(Sel, EC, sys::fs::OF_None);
    OS << Text;
  }
  std::vector<StringRef> Args = {VGPU_LLC_PATH, Route};
  for (const char *O : C.Options)
    Args.push_back(O);
  for (StringRef A : {"--compile-flag=EarlyPreamble=1", "-verify-machineinstrs"})
    Args.push_back(A);
  Args.insert(Args.end(), {"--check=final", "-o", Out, Sel});
  if (runLLC(Args, Err))
    return "failed: " + readAll(Err).substr(0, 300);
  std::string Final = readAll(Out);
  if (std::regex_search(Final, std::regex("[$]h?ur[0-9]+_[a-d]")))
    ++N.Uniform;
  N.Registers += countOf(Final, std::regex("[$]h?ur[0-9]+_[a-d]"));
  ++N.Done;
  return "";
}

TEST(BackendCorpus, ThreeStagesThroughUniformRegisters) {
  std::vector<SweepJob> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  std::map<std::string, std::string> Known = threeKnownStages(
      std::string(VGLC_SOURCE_DIR) +
      "/tests/llvm/lib/Target/Pelix/backend-corpus-known.txt");
  const std::vector<const char *> Permissive = {
      "-uppf-enable", "-uppf-min-live=0", "-uppf-use-distance=0", "-uppf-may-cast"};
  // The stages' own chip (Mk3). On a Mk4 triple the same route fails
  // without these passes too (after the post-allocation vectorizer).
  const Config Configs[] = {
      {"defaults", nullptr, {"-uppf-enable"}},
      {"permissive", nullptr, Permissive},
  };
  for (const Config &C : Configs) {
    SmallString<128> Dir;
    ASSERT_FALSE(sys::fs::createUniqueDirectory("vglc-uppf", Dir));
    Counts N;
    std::vector<std::string> Problems = runSweepJobs(
        Jobs.size(),
        [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
          std::string Problem;
          std::string Bitcode = compileSweepJobToBitcode(Client, Ctx, Jobs[I], Problem);
          if (Bitcode.empty())
            return Problem;
          Problem = runStage(Jobs[I].Id, Bitcode, Dir.str().str(), C, N);
          if (!Problem.empty() && Known.count(Jobs[I].Id))
            return "";
          return Problem;
        },
        4);
    std::string Failures = sweepFailures(Jobs, Problems);
    sys::fs::remove_directories(Dir);
    std::printf("%s: %u of %zu three.js stages allocated, %u with uniform registers "
                "(%u uniform operands)\n",
                C.Name, N.Done.load(), Jobs.size(), N.Uniform.load(), N.Registers.load());
    EXPECT_TRUE(Failures.empty()) << C.Name << "\n" << Failures;
    EXPECT_GE(N.Done.load(), 260u) << C.Name;
    EXPECT_GE(N.Uniform.load(), 60u) << C.Name;
  }
}

} // namespace
