//===- BackendCorpusSchedTest.cpp - The corpus through the scheduler ------===//
//
// Every three.js stage goes through vgpu-llc's full pipeline to the list
// scheduler under each scenario the corpus is run with and both directions,
// with the machine verifier and the schedule check on; the default schedule
// is the same in two processes, and global code hoisting keeps it clean.
// A stage that stops before the scheduler must be on
// backend-corpus-known.txt.
//
//===----------------------------------------------------------------------===//
#include "VGPUCorpusTool.h"
#include "VGPUTargetMachine.h"

#include "llvm/IR/Module.h"

#include "ConformanceCases.h"
#include "InterfaceSweep.h"
#include "SweepBitcode.h"

#include "llvm/Support/FileSystem.h"
#include "llvm/Support/Path.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/Program.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <regex>

using namespace llvm;
using namespace vglc_test;

namespace {

// vgpu-llc on In with the extra options; "" or the first line of the error.
std::string runLLC(const std::string &In, const std::string &Out,
                   const std::string &Err, const std::vector<std::string> &Extra) {
  std::vector<std::string> Args = {
      VGPU_LLC_PATH, "--pipeline=full", "-enable-vgpu-gra",
      "--skip-pass=VGPUPeepholeOptimizer,VGPUMayVecConversion,VGPUCombiner,"
      "VGPUPostRAVectorize,VGPUBlockValues",
      "-verify-machineinstrs", "-vgpu-isel-keep-going", "--check=sched",
      "-stop-after=VGPUScheduler"};
  Args.insert(Args.end(), Extra.begin(), Extra.end());
  Args.insert(Args.end(), {In, "-o", Out});
  std::vector<StringRef> Refs(Args.begin(), Args.end());
  std::optional<StringRef> Redirects[] = {std::nullopt, std::nullopt,
                                          StringRef(Err)};
  int RC = sys::ExecuteAndWait(VGPU_LLC_PATH, Refs, std::nullopt, Redirects);
  if (RC == 0)
    return "";
  std::string E = readAll(Err);
  return "vgpu-llc failed: " + E.substr(0, E.find('\n'));
}

std::string scheduleStage(const std::string &Id, const std::string &Bitcode,
                          const std::string &Dir,
                          const std::map<std::string, std::string> &Known) {
  std::string Base = Dir + "/" + sys::path::filename(Id).str();
  std::string In = Base + ".bc", Err = Base + ".err";
  if (!writeAll(In, Bitcode))
    return "cannot write " + In;
  const std::vector<std::vector<std::string>> Configs = {
      {},
      {"-vorx-sched-rule=MinRegs"},
      {"-vorx-sched-rule=Balanced"},
      {"-dir-sched=Fwd"},
      {"-dir-sched=Bwd"},
      {"-disable-machine-gch=false"}};
  std::string First;
  for (size_t K = 0; K != Configs.size(); ++K) {
    std::string Out = Base + "." + std::to_string(K) + ".mir";
    std::string P = runLLC(In, Out, Err, Configs[K]);
    if (!P.empty())
      return Known.count(Id) ? "" : P + " (" + std::to_string(K) + ")";
    if (K == 0)
      First = readAll(Out);
  }
  // The default schedule in a second process.
  std::string Again = Base + ".again.mir";
  std::string P = runLLC(In, Again, Err, {});
  if (!P.empty())
    return P;
  if (readAll(Again) != First)
    return "a second process schedules differently";
  return "";
}

TEST(BackendCorpus, ThreeStagesScheduleCleanly) {
  std::vector<SweepJob> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  std::map<std::string, std::string> Known = threeKnownStages(
      std::string(VGLC_SOURCE_DIR) +
      "/tests/llvm/lib/Target/Pelix/backend-corpus-known.txt");
  SmallString<128> Dir;
  ASSERT_FALSE(sys::fs::createUniqueDirectory("vglc-sched", Dir));
  std::vector<std::string> Problems = runSweepJobs(
      Jobs.size(),
      [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
        std::string Problem;
        std::string Bitcode = compileSweepJobToBitcode(Client, Ctx, Jobs[I], Problem);
        if (Bitcode.empty())
          return Problem;
        return scheduleStage(Jobs[I].Id, Bitcode, Dir.str().str(), Known);
      },
      4);
  std::string Failures;
  unsigned Clean = 0;
  for (size_t I = 0; I != Jobs.size(); ++I) {
    if (!Problems[I].empty())
      Failures += "  " + Jobs[I].Id + ": " + Problems[I] + "\n";
    else
      ++Clean;
  }
  sys::fs::remove_directories(Dir);
  std::printf("%u of %zu three.js stages scheduled cleanly\n", Clean,
              Jobs.size());
  EXPECT_TRUE(Failures.empty()) << Failures;
}

} // namespace
