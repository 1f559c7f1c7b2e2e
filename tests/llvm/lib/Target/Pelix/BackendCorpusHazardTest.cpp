//===- BackendCorpusHazardTest.cpp - The corpus past the nop inserter -----===//
//
// Every three.js stage that the local allocator finishes (one block) goes on
// from its MIR through the register rewriter's stand-in, the pre-emit pass,
// the end-of-input marking and the nop inserter, in normal and in safe mode,
// with the machine verifier and vgpu-llc's hazard and allocation checks: each
// comes out hazard-free, no pseudo of the pre-emit pass's erase list is left,
// and a second process writes the same bytes. Stages of several blocks wait
// for the global allocator.
//
//===----------------------------------------------------------------------===//
#include "VGPUCorpusTool.h"
#include "VGPUTargetMachine.h"

#include "llvm/IR/Module.h"

#include "ConformanceCases.h"
#include "InterfaceSweep.h"
#include "SweepBitcode.h"

#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/Path.h"
#include "llvm/Support/Program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <cstdio>
#include <regex>

using namespace llvm;
using namespace vglc_test;

namespace {

const char *const ErasedPseudos[] = {
    "ADJCALLSTACKDOWN", "ADJCALLSTACKUP", "DUMPALLGPRS", "EXTENDREGUSE", "FAKESTORE",
    "FPSEUDO_SUBG_ARITH", "FVEC2MOVi", "FVEC4MOVi", "HFPSEUDO_SUBG_ARITH", "HIFAKEMOVA1",
    "HIPSEUDO_SUBG_ARITH", "IFAKEMOV", "IPSEUDO_SUBG_ARITH", "PSEUDOI32MUL", "PSEUDO_DP",
    "RESETGPR", "UPSEUDO_SUBG_ARITH", "VEC2MOVi", "VEC4MOVi", "YIELD_CONTEXT_SIZE",
    "YIELD_RETURN_JUMP"};

// "" when the stage is fine or declined (Reached false), else the problem.
std::string hazardStage(const std::string &Id, const std::string &Bitcode,
                        const std::string &Dir, bool &Reached) {
  Reached = false;
  std::string Base = Dir + "/" + sys::path::filename(Id).str();
  std::string In = Base + ".bc", Ra = Base + ".ra.mir", Err = Base + ".err";
  if (!writeAll(In, Bitcode))
    return "cannot write " + In;
  if (runLLC({VGPU_LLC_PATH, "--pipeline=full", "-enable-vgpu-gra",
              "--skip-pass=VGPULocalAddrAlloc,VGPUPeepholeOptimizer,VGPUMayVecConversion,"
              "VGPUCombiner,VGPUScheduler",
              "-vgpu-isel-keep-going", "-stop-after=VGPULocalRegAlloc", In, "-o", Ra},
             Err) != 0)
    return "";
  if (!std::regex_search(readAll(Ra), std::regex("regAllocState: *1")))
    return "";
  Reached = true;
  for (const char *Last : {"VGPUNopInserter", "VGPUNopInserterVariant"}) {
    std::string Passes = std::string("-run-pass=VGPURegRewriter,VGPUPreEmit,VGPUAttrInserter,") + Last;
    std::string Outs[2];
    for (unsigned Run = 0; Run != 2; ++Run) {
      std::string Out = Base + "." + Last + std::to_string(Run) + ".mir";
      if (runLLC({VGPU_LLC_PATH, Passes, "-verify-machineinstrs",
                  "--check=alloc,hazards", Ra, "-o", Out},
                 Err) != 0) {
        std::string E = readAll(Err);
        size_t At = E.find("vgpu-llc:");
        return std::string(Last) + ": " + E.substr(At == std::string::npos ? 0 : At, 300);
      }
      Outs[Run] = readAll(Out);
    }
    if (Outs[0] != Outs[1])
      return std::string(Last) + ": two processes wrote different MIR";
    std::string Body = Outs[0].substr(std::min(Outs[0].find("\nbody:"), Outs[0].size()));
    for (const char *P : ErasedPseudos)
      if (std::regex_search(Body, std::regex(std::string("[= ]") + P + "[A-Za-z0-9]* ")))
        return std::string(Last) + ": " + P + " left in the code";
  }
  return "";
}

TEST(BackendCorpus, AllocatedThreeStagesLeaveTheNopInserterHazardFree) {
  std::vector<SweepJob> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  SmallString<128> Dir;
  ASSERT_FALSE(sys::fs::createUniqueDirectory("vglc-hazard", Dir));
  std::atomic<unsigned> Reached{0};
  std::vector<std::string> Problems = runSweepJobs(
      Jobs.size(),
      [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
        std::string Problem;
        std::string Bitcode = compileSweepJobToBitcode(Client, Ctx, Jobs[I], Problem);
        if (Bitcode.empty())
          return Problem;
        bool R = false;
        std::string P = hazardStage(Jobs[I].Id, Bitcode, Dir.str().str(), R);
        Reached += R && P.empty();
        return P;
      },
      4);
  std::string Failures;
  for (size_t I = 0; I != Jobs.size(); ++I)
    if (!Problems[I].empty())
      Failures += "  " + Jobs[I].Id + ": " + Problems[I] + "\n";
  sys::fs::remove_directories(Dir);
  std::printf("%u of %zu three.js stages leave the nop inserter hazard-free in both modes\n",
              Reached.load(), Jobs.size());
  EXPECT_TRUE(Failures.empty()) << Failures;
  EXPECT_GE(Reached.load(), 180u);
}

} // namespace
