//===- BackendCorpusLocalRATest.cpp - The corpus to the local allocator ---===//
//
// Every three.js stage goes through vgpu-llc's full pipeline to the local
// allocator, with the machine verifier, the hint checker, the allocation
// check and the selector's keep-going option: a function of one block
// reaches state 1 with no virtual register left, one of several blocks is
// declined (state 4), and state 3 is only for a stage on
// backend-corpus-known.txt ("three/<file>" and its reason).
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

// Verdict for one stage: an empty Problem means it passed. SingleBlock is kept apart because a
// declined stage of several blocks passes too, and the test has to tell the two outcomes apart
// when it counts.
struct StageResult {
  std::string Problem;
  bool SingleBlock = false;
};

// One stage's bitcode through vgpu-llc to the local allocator.
StageResult allocateStage(const std::string &Id, const std::string &Bitcode,
                          const std::string &Dir,
                          const std::map<std::string, std::string> &Known) {
  StageResult R;
  std::string Base = Dir + "/" + sys::path::filename(Id).str();
  std::string In = Base + ".bc", Mir = Base + ".mir", Err = Base + ".err";
  if (!writeAll(In, Bitcode)) {
    R.Problem = "cannot write " + In;
    return R;
  }
  // The vector holds references, not copies, so In and Mir must stay alive until the tool returns.
  // The program path comes first because ExecuteAndWait takes the whole argument list, with the
  // program name as its first entry.
  std::vector<StringRef> Args = {
      VGPU_LLC_PATH, "--pipeline=full", "-enable-vgpu-gra", "-enable-hint-checker",
      "--skip-pass=VGPULocalAddrAlloc,VGPUPeepholeOptimizer,VGPUMayVecConversion,"
      "VGPUCombiner,VGPUScheduler",
      "-verify-machineinstrs", "-vgpu-isel-keep-going", "--check=alloc",
      "-stop-after=VGPULocalRegAlloc", In, "-o", Mir};
  // The slots are stdin, stdout and stderr. The two empty ones are inherited from the test
  // process; stderr goes to a file so its first line can be quoted in the failure.
  std::optional<StringRef> Redirects[] = {std::nullopt, std::nullopt,
                                          StringRef(Err)};
  int RC = sys::ExecuteAndWait(VGPU_LLC_PATH, Args, std::nullopt, Redirects);
  if (RC != 0) {
    std::string E = readAll(Err);
    R.Problem = "vgpu-llc failed: " + E.substr(0, E.find('\n'));
    return R;
  }
  std::string Text = readAll(Mir);
  // The search for virtual registers must start at the body: the IR and the register list printed
  // above it in a MIR file also hold names such as %0.
  size_t B = Text.find("\nbody:");
  std::string Body = B == std::string::npos ? "" : Text.substr(B);
  unsigned Blocks = 0;
  // Block labels are indented by two spaces. Successor lists sit deeper and write %bb.N, so they
  // don't add to the count.
  for (size_t P = Body.find("\n  bb."); P != std::string::npos;
       P = Body.find("\n  bb.", P + 1))
    ++Blocks;
  std::smatch State;
  std::regex StateRe("regAllocState: *([0-9]+)");
  // A file without the field gives state 0, which neither branch below accepts: one block reports
  // "one block, state 0", three blocks report "3 blocks, state 0".
  unsigned S = std::regex_search(Text, State, StateRe) ? std::stoi(State[1]) : 0;
  R.SingleBlock = Blocks == 1;
  if (S == 3) {
    if (!Known.count(Id))
      R.Problem = "state 3 and not on the known list";
    return R;
  }
  // The pattern below needs a digit right after the percent sign, so %12 is caught while %bb.1 and
  // %stack.0 are not.
  if (Blocks == 1) {
    if (S != 1)
      R.Problem = "one block, state " + std::to_string(S);
    else if (std::regex_search(Body, std::regex("%[0-9]+")))
      R.Problem = "one block, a virtual register left";
  } else if (S != 4) {
    R.Problem = std::to_string(Blocks) + " blocks, state " + std::to_string(S);
  }
  return R;
}

TEST(BackendCorpus, ThreeStagesReachTheLocalAllocator) {
  std::vector<SweepJob> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  std::map<std::string, std::string> Known = threeKnownStages(
      std::string(VGLC_SOURCE_DIR) +
      "/tests/llvm/lib/Target/Pelix/backend-corpus-known.txt");
  SmallString<128> Dir;
  ASSERT_FALSE(sys::fs::createUniqueDirectory("vglc-lra", Dir));
  std::atomic<unsigned> Single{0};
  std::vector<std::string> Problems = runSweepJobs(
      Jobs.size(),
      [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
        std::string Problem;
        std::string Bitcode = compileSweepJobToBitcode(Client, Ctx, Jobs[I], Problem);
        if (Bitcode.empty())
          return Problem;
        StageResult R = allocateStage(Jobs[I].Id, Bitcode, Dir.str().str(), Known);
        // Adds 1 for a stage of one block without a problem, otherwise 0. The counter is atomic so
        // that callbacks on different threads can add to it.
        Single += R.SingleBlock && R.Problem.empty();
        return R.Problem;
      },
      4);
  std::string Failures = sweepFailures(Jobs, Problems);
  sys::fs::remove_directories(Dir);
  std::printf("%u of %zu three.js stages of one block allocated by the local "
              "allocator\n",
              Single.load(), Jobs.size());
  EXPECT_TRUE(Failures.empty()) << Failures;
  // Declining a stage of several blocks is no failure, so a drop in allocated stages could leave
  // Failures empty; this floor makes it visible.
  EXPECT_GE(Single.load(), 180u);
}

} // namespace
