//===- BackendCorpusPeepholeTest.cpp - The corpus through every fold -----===//
//
// Every three.js stage is selected by vgpu-llc and run through both
// peephole modes with every pattern on (multiply-add formation, saturation
// removal, the preamble constant loads) and on to the final form, with the
// machine verifier and the final check, on the stages' own chip (Mk3) and
// on Mk4; and once with the required rewrites only. The patterns leave
// fewer machine instructions than the required rewrites; the moves and the
// rewrites of each pattern ("vgpu-peephole-counts") are printed. A
// stage may fail only when backend-corpus-known.txt names it.
//
//===----------------------------------------------------------------------===//
#include "VGPUCorpusTool.h"

#include "llvm/IR/Module.h"

#include "InterfaceSweep.h"
#include "SweepBitcode.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <regex>

using namespace llvm;
using namespace vglc_test;

namespace {

struct Config {
  const char *Name;
  const char *Triple;
  std::vector<const char *> Options;
};

struct Totals {
  std::mutex Lock;
  unsigned Done = 0;
  uint64_t Instrs = 0, Moves = 0;
  std::map<std::string, uint64_t> Rewrites;
};

// Instructions and moves (COPY and the MOV family) of the function bodies.
void countBody(const std::string &MIR, uint64_t &Instrs, uint64_t &Moves) {
  static const std::regex Move("(^|= )(COPY|[HIF]*MOV[a-z0-9]*) ");
  bool Body = false;
  StringRef Rest(MIR);
  while (!Rest.empty()) {
    auto [L, Next] = Rest.split('\n');
    Rest = Next;
    if (L.starts_with("body:")) {
      Body = true;
      continue;
    }
    if (L.starts_with("---") || L.starts_with("..."))
      Body = false;
    if (!Body || !L.starts_with("    ") || L.size() < 5 || L[4] == ' ' || L[4] == ';')
      continue;
    StringRef T = L.trim();
    if (T.ends_with(":") || T.starts_with("successors:") || T.starts_with("liveins:"))
      continue;
    ++Instrs;
    Moves += std::regex_search(T.str(), Move);
  }
}

std::string runStage(const std::string &Id, const std::string &Bitcode,
                     const std::string &Dir, const Config &C, Totals &T) {
  std::string Base = Dir + "/" + std::regex_replace(Id, std::regex("/"), "_");
  std::string In = Base + ".bc", Sel = Base + ".sel.mir", Out = Base + ".out.mir",
              Err = Base + ".err";
  if (!writeAll(In, Bitcode))
    return "cannot write " + In;
  if (runLLC({VGPU_LLC_PATH, "--pipeline=simple", "-stop-after=VGPUInstructionSelector",
              "-vgpu-isel-keep-going", "-o", Sel, In},
             Err))
    return "no MIR: " + readAll(Err).substr(0, 300);
  if (C.Triple) {
    std::string Text =
        std::regex_replace(readAll(Sel), std::regex("target triple = \"[^\"]*\""),
                           std::string("target triple = \"") + C.Triple + "\"");
    std::error_code EC;
    raw_fd_ostream OS(Sel, EC, sys::fs::OF_None);
    OS << Text;
  }
  std::vector<StringRef> Args = {VGPU_LLC_PATH, PeepholeVectorRoute};
  for (const char *O : C.Options)
    Args.push_back(O);
  Args.insert(Args.end(), {"-vgpu-peephole-counts", "-verify-machineinstrs",
                           "--check=final", "-o", Out, Sel});
  int RC = runLLC(Args, Err);
  std::string Errors = readAll(Err), Final = readAll(Out);
  for (const std::string &F : {In, Sel, Out, Err})
    sys::fs::remove(F);
  static const std::regex Counts("peephole [01]: [^:\n]*:([^\n]*)");
  if (RC)
    return "failed: " + std::regex_replace(Errors, Counts, "").substr(0, 300);
  uint64_t Instrs = 0, Moves = 0;
  countBody(Final, Instrs, Moves);
  std::lock_guard<std::mutex> G(T.Lock);
  ++T.Done;
  T.Instrs += Instrs;
  T.Moves += Moves;
  static const std::regex Pair(" ([A-Za-z0-9]+) ([0-9]+)");
  for (auto It = std::sregex_iterator(Errors.begin(), Errors.end(), Counts);
       It != std::sregex_iterator(); ++It) {
    std::string Rest = (*It)[1];
    for (auto P = std::sregex_iterator(Rest.begin(), Rest.end(), Pair);
         P != std::sregex_iterator(); ++P)
      T.Rewrites[(*P)[1]] += std::stoull((*P)[2]);
  }
  return "";
}

// One CTest test a chip: each sweeps every pattern and the required rewrites
// only, and compares the two.
class BackendCorpusPeepholeChip : public testing::TestWithParam<const char *> {};

TEST_P(BackendCorpusPeepholeChip, ThreeStagesThroughEveryPeepholePattern) {
  std::vector<SweepJob> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  std::map<std::string, std::string> Known = threeKnownStages(
      std::string(VGLC_SOURCE_DIR) +
      "/tests/llvm/lib/Target/Pelix/backend-corpus-known.txt");
  const std::vector<const char *> Every = {"--compile-flag=Mad=1", "-enable-del-sat",
                                           "-disable-preamble-ldc-opt=false"};
  const char *Chip = GetParam();
  const Config Configs[] = {
      {Chip ? "every pattern, Mk4" : "every pattern", Chip, Every},
      {Chip ? "required rewrites only, Mk4" : "required rewrites only", Chip,
       {"-vgpu-peephole-required-only"}},
  };
  std::vector<std::unique_ptr<Totals>> All;
  for (const Config &C : Configs) {
    SmallString<128> Dir;
    ASSERT_FALSE(sys::fs::createUniqueDirectory("vglc-peephole", Dir));
    All.push_back(std::make_unique<Totals>());
    Totals &T = *All.back();
    std::vector<std::string> Problems = runSweepJobs(
        Jobs.size(),
        [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
          std::string Problem;
          std::string Bitcode = compileSweepJobToBitcode(Client, Ctx, Jobs[I], Problem);
          if (Bitcode.empty())
            return Problem;
          Problem = runStage(Jobs[I].Id, Bitcode, Dir.str().str(), C, T);
          if (!Problem.empty() && Known.count(Jobs[I].Id))
            return "";
          return Problem;
        },
        4);
    sys::fs::remove_directories(Dir);
    std::string Rewrites;
    for (const auto &[Name, N] : T.Rewrites)
      Rewrites += " " + Name + " " + std::to_string(N);
    std::printf("%s: %u of %zu three.js stages, %llu machine instructions, %llu "
                "moves; rewrites:%s\n",
                C.Name, T.Done, Jobs.size(), (unsigned long long)T.Instrs,
                (unsigned long long)T.Moves, Rewrites.c_str());
    std::string Failures = sweepFailures(Jobs, Problems);
    EXPECT_TRUE(Failures.empty()) << C.Name << "\n" << Failures;
    EXPECT_GE(T.Done, 288u) << C.Name;
  }
  // The patterns against the required rewrites, per chip.
  for (size_t K = 0; K + 1 < All.size(); K += 2) {
    EXPECT_LT(All[K]->Instrs, All[K + 1]->Instrs) << Configs[K].Name;
    EXPECT_GT(All[K]->Rewrites["CopiesCoalesced"], 0u) << Configs[K].Name;
  }
}

INSTANTIATE_TEST_SUITE_P(BackendCorpus, BackendCorpusPeepholeChip,
                         testing::Values(nullptr, "mk4kv1-unknown-unknown"),
                         [](const testing::TestParamInfo<const char *> &I) {
                           return std::string(I.param ? "Mk4" : "Default");
                         });

} // namespace
