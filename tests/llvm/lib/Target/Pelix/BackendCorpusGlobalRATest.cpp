//===- BackendCorpusGlobalRATest.cpp - The corpus to the global allocator ===//
//
// Every three.js stage goes through vgpu-llc's full pipeline to the global
// allocator with the machine verifier and the allocation check, at the
// default budget, under gra-stress-test and at a limit of 8 registers
// (where a stage may also end out of registers, vgpu-llc's exit 6). The
// allocated code's resume counts stay within 64, the module's their maximum.
//
//===----------------------------------------------------------------------===//
#include "VGPUCorpusTool.h"
#include "VGPUEncoderTestSupport.h"
#include "VGPUResumeCount.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/CodeGen/MachineLoopInfo.h"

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

// One stage through vgpu-llc to the global allocator; empty when it holds.
// Extra: options after the pipeline's; OutOfRegisters counts exit 6 (only
// allowed with it); Spilled counts a result that uses a spill slot.
std::string allocateStage(const std::string &Id, const std::string &Bitcode,
                          const std::string &Dir, bool LocalFirst,
                          const std::map<std::string, std::string> &Known,
                          StringRef Extra = "",
                          std::atomic<unsigned> *OutOfRegisters = nullptr,
                          std::atomic<unsigned> *Spilled = nullptr) {
  std::string Base = Dir + "/" + sys::path::filename(Id).str() +
                     (LocalFirst ? ".lra" : ".gra") +
                     (Extra.empty() ? "" : Extra.drop_front(1).str());
  std::string In = Base + ".bc", Mir = Base + ".mir", Err = Base + ".err";
  if (!writeAll(In, Bitcode))
    return "cannot write " + In;
  std::vector<StringRef> Args = {
      VGPU_LLC_PATH, "--pipeline=full", "-enable-vgpu-gra",
      "--skip-pass=VGPULocalAddrAlloc,VGPUPeepholeOptimizer,VGPUMayVecConversion,"
      "VGPUCombiner,VGPUScheduler",
      "-verify-machineinstrs", "-vgpu-isel-keep-going", "--check=alloc",
      "-stop-after=VGPUGlobalRegAlloc", In, "-o", Mir};
  if (!LocalFirst)
    Args.insert(Args.begin() + 3, "-enable-vgpu-lra=false");
  if (!Extra.empty())
    Args.insert(Args.begin() + 3, Extra);
  std::optional<StringRef> Redirects[] = {std::nullopt, std::nullopt,
                                          StringRef(Err)};
  int RC = sys::ExecuteAndWait(VGPU_LLC_PATH, Args, std::nullopt, Redirects);
  if (RC == 6 && OutOfRegisters) {
    ++*OutOfRegisters;
    return "";
  }
  if (RC != 0) {
    std::string E = readAll(Err);
    return "vgpu-llc failed: " + E.substr(0, 300);
  }
  std::string Text = readAll(Mir);
  size_t B = Text.find("\nbody:");
  std::string Body = B == std::string::npos ? "" : Text.substr(B);
  if (std::regex_search(Body, std::regex("%[0-9]+")))
    return "a virtual register left";
  if (!std::regex_search(Text, std::regex("regAllocState: *1")))
    return "not allocated";
  if (Spilled && std::regex_search(Body, std::regex("%stack\\.[0-9]")))
    ++*Spilled;
  return "";
}

// The MIR text without the IR names of its blocks, which the MIR parser
// does not read back when they hold brackets ("bb.12.f.vf3[4].exit:").
std::string withoutBlockNames(const std::string &Text) {
  std::string Out;
  Out.reserve(Text.size());
  size_t Pos = 0;
  while (Pos < Text.size()) {
    size_t End = Text.find('\n', Pos);
    if (End == std::string::npos)
      End = Text.size();
    StringRef Line(Text.data() + Pos, End - Pos);
    StringRef Body = Line.ltrim(' ');
    size_t Dot = Body.starts_with("bb.") ? Body.find('.', 3) : StringRef::npos;
    if (Dot != StringRef::npos && Body.ends_with(":") &&
        Body.substr(3, Dot - 3).find_first_not_of("0123456789") == StringRef::npos) {
      size_t Attr = Body.find(" (", Dot);
      Out += Line.substr(0, Line.size() - Body.size()).str() + Body.substr(0, Dot).str() +
             (Attr == StringRef::npos ? ":" : Body.substr(Attr).str());
    } else {
      Out += Line.str();
    }
    Out += '\n';
    Pos = End + 1;
  }
  return Out;
}

// The resume counts of the allocated functions of one MIR file: each at
// most 64, and the module count of the target machine their maximum.
std::string checkResumeCounts(const std::string &Mir) {
  std::string Text = withoutBlockNames(readAll(Mir));
  std::smatch T;
  std::string Triple = std::regex_search(Text, T, std::regex("target triple = \"([^\"]+)\""))
                           ? T[1].str()
                           : "mk3av1-unknown-unknown";
  vgpu_test::MirModule Mod;
  if (!Mod.load(Text, Triple.c_str()))
    return "the allocated code does not parse: " + Mod.Error;
  uint32_t Max = 0;
  unsigned Counted = 0;
  for (Function &F : *Mod.M) {
    MachineFunction *MF = Mod.MMI->getMachineFunction(F);
    if (!MF)
      continue;
    Mod.TM->addFunctionRecord(F, &F);
    MachineDominatorTree DT(*MF);
    MachineLoopInfo LI(DT);
    VGPUResumeCount P;
    if (!P.computeCounts(*MF, DT, LI))
      return "no resume count for " + F.getName().str();
    uint32_t C = Mod.TM->getFunctionAttr(&F, 2);
    if (C > 64)
      return "resume count " + std::to_string(C) + " of " + F.getName().str();
    Max = std::max(Max, C);
    ++Counted;
  }
  if (!Counted)
    return "no allocated function";
  if (Mod.TM->getModuleResumeCount() != Max)
    return "module resume count " + std::to_string(Mod.TM->getModuleResumeCount()) +
           ", the functions' maximum " + std::to_string(Max);
  return "";
}

// Every three.js stage to the global allocator, once as the pipeline
// chooses (the local allocator first) and once through the global
// allocator alone: verified, checked, within budget, no virtual register,
// resume counts within 64.
TEST(BackendCorpus, ThreeStagesThroughTheGlobalAllocator) {
  std::vector<SweepJob> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  std::map<std::string, std::string> Known = threeKnownStages(
      std::string(VGLC_SOURCE_DIR) +
      "/tests/llvm/lib/Target/Pelix/backend-corpus-known.txt");
  SmallString<128> Dir;
  ASSERT_FALSE(sys::fs::createUniqueDirectory("vglc-gra", Dir));
  llvm::initializeVGPUTarget();
  std::atomic<unsigned> Done{0};
  std::vector<std::string> Problems = runSweepJobs(
      Jobs.size(),
      [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
        std::string Problem;
        std::string Bitcode = compileSweepJobToBitcode(Client, Ctx, Jobs[I], Problem);
        if (Bitcode.empty())
          return Problem;
        for (bool LocalFirst : {true, false}) {
          std::string P = allocateStage(Jobs[I].Id, Bitcode, Dir.str().str(),
                                        LocalFirst, Known);
          if (!P.empty())
            return (LocalFirst ? "pipeline's choice: " : "global alone: ") + P;
        }
        std::string R = checkResumeCounts(
            Dir.str().str() + "/" + sys::path::filename(Jobs[I].Id).str() + ".gra.mir");
        if (!R.empty())
          return "global alone: " + R;
        ++Done;
        return "";
      },
      4);
  std::string Failures = sweepFailures(Jobs, Problems);
  sys::fs::remove_directories(Dir);
  std::printf("%u of %zu three.js stages allocated both ways\n", Done.load(),
              Jobs.size());
  EXPECT_TRUE(Failures.empty()) << Failures;
  EXPECT_GE(Done.load(), 280u);
}

// Eviction and spilling on every three.js stage through the global
// allocator alone: under gra-stress-test each allocates; at a limit of 8
// registers each allocates or ends out of registers, and many spill.
TEST(BackendCorpus, ThreeStagesEvictAndSpill) {
  std::vector<SweepJob> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  SmallString<128> Dir;
  ASSERT_FALSE(sys::fs::createUniqueDirectory("vglc-evict", Dir));
  std::map<std::string, std::string> Known;
  std::atomic<unsigned> Out{0}, Spilled{0}, StressSpilled{0};
  std::vector<std::string> Problems = runSweepJobs(
      Jobs.size(),
      [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
        std::string Problem;
        std::string Bitcode = compileSweepJobToBitcode(Client, Ctx, Jobs[I], Problem);
        if (Bitcode.empty())
          return Problem;
        std::string P = allocateStage(Jobs[I].Id, Bitcode, Dir.str().str(), false,
                                      Known, "-gra-stress-test", nullptr,
                                      &StressSpilled);
        if (!P.empty())
          return "under gra-stress-test: " + P;
        P = allocateStage(Jobs[I].Id, Bitcode, Dir.str().str(), false, Known,
                          "--reg-limit=8", &Out, &Spilled);
        return P.empty() ? "" : "at 8 registers: " + P;
      },
      4);
  std::string Failures = sweepFailures(Jobs, Problems);
  sys::fs::remove_directories(Dir);
  std::printf("at 8 registers %u stages spill, %u are out of registers; %u spill "
              "under gra-stress-test\n",
              Spilled.load(), Out.load(), StressSpilled.load());
  EXPECT_TRUE(Failures.empty()) << Failures;
  // 28 stages need more than 8 registers since stage variables stay out
  // of memory (85 before, through loads and stores of the variables).
  EXPECT_GE(Spilled.load(), 25u);
}

// The largest three.js stage under gra-stress-test through the whole
// pipeline to its object: the forced budget stays within the file, so the
// encoder's register limit holds (4 x 45 full + 2 x 6 half here).
TEST(BackendCorpus, StressTestRunsToTheObject) {
  std::vector<SweepJob> Jobs = threeStageJobs();
  auto It = std::find_if(Jobs.begin(), Jobs.end(), [](const SweepJob &J) {
    return StringRef(J.Id).ends_with("phys_all.frag");
  });
  if (It == Jobs.end())
    GTEST_SKIP() << "no application shaders beside the repository";
  SmallString<128> Dir;
  ASSERT_FALSE(sys::fs::createUniqueDirectory("vglc-stress", Dir));
  std::vector<std::string> Problems = runSweepJobs(
      1,
      [&](TestClient &Client, void *Ctx, size_t) -> std::string {
        std::string Problem;
        std::string Bitcode = compileSweepJobToBitcode(Client, Ctx, *It, Problem);
        if (Bitcode.empty())
          return Problem;
        std::string In = (Dir + "/s.bc").str(), Obj = (Dir + "/s.o").str(),
                    Err = (Dir + "/s.err").str();
        if (!writeAll(In, Bitcode))
          return "cannot write " + In;
        std::vector<StringRef> Args = {VGPU_LLC_PATH, "--pipeline=full",
                                       "-enable-vgpu-gra", "-gra-stress-test",
                                       "-vgpu-isel-keep-going", "--filetype=obj",
                                       In, "-o", Obj};
        std::optional<StringRef> Redirects[] = {std::nullopt, std::nullopt,
                                                StringRef(Err)};
        int RC = sys::ExecuteAndWait(VGPU_LLC_PATH, Args, std::nullopt, Redirects);
        if (RC != 0)
          return "vgpu-llc exit " + std::to_string(RC) + ": " +
                 readAll(Err).substr(0, 300);
        return readAll(Obj).empty() ? "no object" : "";
      },
      1);
  sys::fs::remove_directories(Dir);
  EXPECT_EQ(Problems.size(), 1u);
  for (const std::string &P : Problems)
    EXPECT_EQ(P, "");
}

} // namespace
