//===- BackendCorpusRewriterTest.cpp - The corpus through the rewriter ----===//
//
// Every three.js stage is selected by vgpu-llc, then allocated on the
// greedy route and rewritten, with the machine verifier and the rewrite
// check: no virtual register, copy, multi-copy or expanded pseudo left. A
// stage may fail only when backend-corpus-known.txt names it
// ("three/<file>" and its reason). The rewrite runs twice, in two
// processes, and gives the same MIR.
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

// The whole list is one argument, and the order is the pipeline: it starts from selected MIR,
// leaves SSA through PHI elimination and the two-address pass, allocates, then rewrites. It ends
// at VGPURegRewriter, so its output is held to the rewrite check, not the final one.
constexpr const char *GreedyRoute =
    "-run-pass=finalize-isel,livevars,phi-node-elimination,"
    "twoaddressinstruction,register-coalescer,machine-scheduler,vgpu-regalloc,"
    "virtregrewriter,VGPURegRewriter";

// GreedyRoute with the vectorizer appended. rewriteStage picks it when a caller asks for the
// repeat count without naming a route.
constexpr const char *VectorRoute =
    "-run-pass=finalize-isel,livevars,phi-node-elimination,"
    "twoaddressinstruction,register-coalescer,machine-scheduler,vgpu-regalloc,"
    "virtregrewriter,VGPURegRewriter,VGPUPostRAVectorize";

// The vector road: the pre-allocation combiner in front, the
// post-allocation vectorizer or (with "enable-new-vectorize" off) the
// post-allocation combiner behind.
constexpr const char *CombinerRoute =
    "-run-pass=finalize-isel,VGPUConstRegAlloc,VGPUMayVecConversion,"
    "VGPUFastLiveVariables,VGPUCombiner:1,livevars,phi-node-elimination,"
    "twoaddressinstruction,register-coalescer,machine-scheduler,vgpu-regalloc,"
    "virtregrewriter,VGPURegRewriter,VGPUPostRAVectorize";
// Differs from CombinerRoute in its last pass alone. The combiner is named twice, with 1 before
// allocation and 0 after the rewrite, and the number selects the role.
constexpr const char *OldCombinerRoute =
    "-run-pass=finalize-isel,VGPUConstRegAlloc,VGPUMayVecConversion,"
    "VGPUFastLiveVariables,VGPUCombiner:1,livevars,phi-node-elimination,"
    "twoaddressinstruction,register-coalescer,machine-scheduler,vgpu-regalloc,"
    "virtregrewriter,VGPURegRewriter,VGPUCombiner:0";

// Instructions whose flags word (the last explicit operand) repeats.
unsigned countRepeated(const std::string &Body) {
  unsigned N = 0;
  // Matches an instruction line whose last operand before any implicit ones is a plain number. The
  // closing newline is looked at but not consumed, since the next match has to begin with it;
  // otherwise the second of two adjacent instructions would be skipped.
  std::regex Line("\\n    [^\\n]*?, ([0-9]+)(, implicit[^\\n]*)?(?=\\n)");
  // Tests bits 14 to 16 of the word and counts the instruction when one of them is set. 16384
  // shifts down to 1 and counts, 16383 shifts to 0 and does not, and 131072 shifts to 8, which the
  // mask clears, so it does not count either.
  for (auto It = std::sregex_iterator(Body.begin(), Body.end(), Line);
       It != std::sregex_iterator(); ++It)
    N += (std::stoull((*It)[1]) >> 14) & 7 ? 1 : 0;
  return N;
}

// Selection keeps the 32-bit multiplies for the peephole when the route
// holds it; Triple retargets both runs; Multiplies tells whether selection
// left PSEUDOI32MUL.
std::string rewriteStage(const std::string &Id, const std::string &Bitcode,
                         const std::string &Dir, bool &Rewritten,
                         unsigned *Repeated = nullptr,
                         const char *Route = nullptr,
                         const char *Triple = nullptr,
                         bool *Multiplies = nullptr) {
  // This compares addresses, not text: a caller has to pass PeepholeVectorRoute itself, as a
  // string with the same characters elsewhere in memory would not be recognised. A null Route
  // compares false.
  bool Peephole = Route == PeepholeVectorRoute;
  std::string Base = Dir + "/" + sys::path::filename(Id).str();
  std::string In = Base + ".bc", Sel = Base + ".sel.mir", Out1 = Base + ".1.mir",
              Out2 = Base + ".2.mir", Err = Base + ".err";
  if (!writeAll(In, Bitcode))
    return "cannot write " + In;
  // Kept in a named string because the argument vectors of the selection run and of both route
  // runs store references into it.
  std::string TripleArg = Triple ? std::string("-mtriple=") + Triple : "";
  std::vector<StringRef> SelArgs = {VGPU_LLC_PATH, "--pipeline=simple"};
  // The run below stops after the selector, so the option acts here through what selection leaves
  // in the MIR: with the peephole skipped, no later pass is expected to expand the 32-bit
  // multiplies.
  if (!Peephole)
    SelArgs.push_back("--skip-pass=VGPUPeepholeOptimizer");
  if (Triple)
    SelArgs.push_back(TripleArg);
  // The output option ends this list, so the path of the selected MIR has to be the very next
  // argument, followed by the input.
  for (StringRef A : {"-stop-after=VGPUInstructionSelector",
                      "-vgpu-isel-keep-going", "-o"})
    SelArgs.push_back(A);
  SelArgs.push_back(Sel);
  SelArgs.push_back(In);
  if (runLLC(SelArgs, Err))
    return "no MIR: " + readAll(Err).substr(0, 300);
  // Read from the selected MIR, before the route can remove the pseudo, so the answer is set even
  // for a stage that fails later.
  if (Multiplies)
    *Multiplies = readAll(Sel).find("PSEUDOI32MUL") != std::string::npos;
  // Both rounds read the same selected MIR and differ in the output name alone, so a difference
  // between the results comes from the route itself, for example from an order that depends on
  // pointer values.
  for (const std::string &Out : {Out1, Out2}) {
    // An explicit Route wins; without one, a non-null Repeated selects VectorRoute and a null one
    // GreedyRoute. Repeated also decides the strength of the check, so a caller that passes a
    // vector route must pass Repeated as well to get the final check.
    std::vector<StringRef> Args = {
        VGPU_LLC_PATH, Route ? Route : Repeated ? VectorRoute : GreedyRoute,
        "-verify-machineinstrs", Repeated ? "--check=final" : "--check=rewrite"};
    if (Triple)
      Args.push_back(TripleArg);
    for (StringRef A : {StringRef("-o"), StringRef(Out), StringRef(Sel)})
      Args.push_back(A);
    if (runLLC(Args, Err)) {
      std::string E = readAll(Err);
      return "rewrite failed: " + E.substr(0, 300);
    }
  }
  std::string A = readAll(Out1), B = readAll(Out2);
  if (A != B)
    return "two processes gave different MIR";
  size_t Body = A.find("\nbody:");
  std::string Text = Body == std::string::npos ? "" : A.substr(Body);
  // The spaces around COPY keep longer opcode names that merely contain the word from matching;
  // MULTICOPY is therefore listed separately and matches anywhere.
  if (std::regex_search(Text, std::regex("%[0-9]+| COPY |MULTICOPY")))
    return "not rewritten";
  // These pseudos are checked on the vector routes alone, since GreedyRoute ends before the passes
  // that run behind the rewriter. The count is stored after the checks, so a failed stage leaves
  // the caller's initial value in place.
  if (Repeated) {
    if (std::regex_search(Text, std::regex("COMBINEVEC|VECTOR[ri] ")))
      return "vector pseudo left";
    if (Text.find("PSEUDOI32MUL") != std::string::npos)
      return "a 32-bit multiply left";
    *Repeated = countRepeated(Text);
  }
  // Reached when every check has passed. Callers count this flag rather than an empty message,
  // because a known stage has its message cleared.
  Rewritten = true;
  return "";
}

TEST(BackendCorpus, ThreeStagesThroughTheRewriter) {
  std::vector<SweepJob> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  std::map<std::string, std::string> Known = threeKnownStages(
      std::string(VGLC_SOURCE_DIR) +
      "/tests/llvm/lib/Target/Pelix/backend-corpus-known.txt");
  SmallString<128> Dir;
  ASSERT_FALSE(sys::fs::createUniqueDirectory("vglc-rewrite", Dir));
  std::atomic<unsigned> Done{0};
  std::vector<std::string> Problems = runSweepJobs(
      Jobs.size(),
      [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
        std::string Problem;
        std::string Bitcode =
            compileSweepJobToBitcode(Client, Ctx, Jobs[I], Problem);
        if (Bitcode.empty())
          return Problem;
        bool Rewritten = false;
        Problem = rewriteStage(Jobs[I].Id, Bitcode, Dir.str().str(), Rewritten);
        Done += Rewritten;
        // The known list silences the message but does not add to Done, so an excused stage still
        // counts against the floor at the end.
        if (!Problem.empty() && Known.count(Jobs[I].Id))
          return "";
        return Problem;
      },
      4);
  std::string Failures = sweepFailures(Jobs, Problems);
  sys::fs::remove_directories(Dir);
  std::printf("%u of %zu three.js stages allocated and rewritten\n",
              Done.load(), Jobs.size());
  EXPECT_TRUE(Failures.empty()) << Failures;
  EXPECT_GE(Done.load(), 290u);
}

// The same stages on through the post-allocation vectorizer: the final
// form, and repeated instructions in about half of them.
TEST(BackendCorpus, ThreeStagesThroughThePostRAVectorizer) {
  std::vector<SweepJob> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  SmallString<128> Dir;
  ASSERT_FALSE(sys::fs::createUniqueDirectory("vglc-vectorize", Dir));
  std::atomic<unsigned> Done{0}, WithRepeats{0};
  std::vector<std::string> Problems = runSweepJobs(
      Jobs.size(),
      [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
        std::string Problem;
        std::string Bitcode =
            compileSweepJobToBitcode(Client, Ctx, Jobs[I], Problem);
        if (Bitcode.empty())
          return Problem;
        bool Rewritten = false;
        unsigned Repeated = 0;
        // Passing the address of Repeated is what moves the stage from the greedy route to the
        // vector route and its final check. The known list is not consulted in this test, so any
        // problem is a failure.
        Problem = rewriteStage(Jobs[I].Id, Bitcode, Dir.str().str(), Rewritten,
                               &Repeated);
        Done += Rewritten;
        WithRepeats += Repeated != 0;
        return Problem;
      },
      4);
  std::string Failures = sweepFailures(Jobs, Problems);
  sys::fs::remove_directories(Dir);
  std::printf("%u of %zu three.js stages vectorized, %u with repeated "
              "instructions\n",
              Done.load(), Jobs.size(), WithRepeats.load());
  EXPECT_TRUE(Failures.empty()) << Failures;
  EXPECT_GE(Done.load(), 290u);
  // A vectorizer that did nothing could still give a valid final form on every stage; this floor
  // is what shows that it repeats instructions.
  EXPECT_GE(WithRepeats.load(), 120u);
}

// The same stages through the combiner before allocation and each
// post-allocation role: the final form on every stage.
TEST(BackendCorpus, ThreeStagesThroughTheCombiner) {
  std::vector<SweepJob> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  SmallString<128> Dir;
  ASSERT_FALSE(sys::fs::createUniqueDirectory("vglc-combiner", Dir));
  // The counters live inside the loop, so each route has to reach the floors by itself. The
  // directory is shared: the second sweep starts after the first has returned and writes over its
  // files.
  for (const char *Route : {CombinerRoute, OldCombinerRoute}) {
    std::atomic<unsigned> Done{0}, WithRepeats{0};
    std::vector<std::string> Problems = runSweepJobs(
        Jobs.size(),
        [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
          std::string Problem;
          std::string Bitcode =
              compileSweepJobToBitcode(Client, Ctx, Jobs[I], Problem);
          if (Bitcode.empty())
            return Problem;
          bool Rewritten = false;
          unsigned Repeated = 0;
          Problem = rewriteStage(Jobs[I].Id, Bitcode, Dir.str().str(),
                                 Rewritten, &Repeated, Route);
          Done += Rewritten;
          WithRepeats += Repeated != 0;
          return Problem;
        },
        4);
    std::string Failures = sweepFailures(Jobs, Problems);
    std::printf("%u of %zu three.js stages through %s, %u with repeated "
                "instructions\n",
                Done.load(), Jobs.size(),
                Route == CombinerRoute ? "the vectorizer" : "the old combiner",
                WithRepeats.load());
    EXPECT_TRUE(Failures.empty()) << Failures;
    EXPECT_GE(Done.load(), 290u);
    EXPECT_GE(WithRepeats.load(), 120u);
  }
  sys::fs::remove_directories(Dir);
}

// Both peephole modes in front of the vector road, on the triple of each
// stage and once more on an Mk4 chip: the final form on every stage; the
// stages that multiply 32-bit integers carry PSEUDOI32MUL out of selection
// and none after the peephole.
TEST(BackendCorpus, ThreeStagesThroughBothPeepholeModes) {
  std::vector<SweepJob> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  SmallString<128> Dir;
  ASSERT_FALSE(sys::fs::createUniqueDirectory("vglc-peephole", Dir));
  // The cast gives both list elements the type const char *; a bare nullptr beside a string
  // literal would leave the list without a common element type. Null keeps the triple of each
  // stage.
  for (const char *Triple : {(const char *)nullptr, "mk4kv1-unknown-unknown"}) {
    std::atomic<unsigned> Done{0}, Multiplying{0};
    std::vector<std::string> Problems = runSweepJobs(
        Jobs.size(),
        [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
          std::string Problem;
          std::string Bitcode =
              compileSweepJobToBitcode(Client, Ctx, Jobs[I], Problem);
          if (Bitcode.empty())
            return Problem;
          bool Rewritten = false, Multiplies = false;
          unsigned Repeated = 0;
          Problem = rewriteStage(Jobs[I].Id, Bitcode, Dir.str().str(),
                                 Rewritten, &Repeated, PeepholeVectorRoute, Triple,
                                 &Multiplies);
          Done += Rewritten;
          // Counts what selection produced, whether or not the stage then passes.
          Multiplying += Multiplies;
          return Problem;
        },
        4);
    std::string Failures = sweepFailures(Jobs, Problems);
    std::printf("%u of %zu three.js stages through both peephole modes%s, %u "
                "multiplying 32-bit integers\n",
                Done.load(), Jobs.size(), Triple ? " on Mk4" : "",
                Multiplying.load());
    EXPECT_TRUE(Failures.empty()) << Failures;
    EXPECT_GE(Done.load(), 290u);
    // Without stages that carry the pseudo out of selection, the check that none is left would
    // hold trivially and prove nothing about the peephole.
    EXPECT_GE(Multiplying.load(), 10u);
  }
  sys::fs::remove_directories(Dir);
}

// The full pipeline's own route to the greedy allocator (no global
// allocator): after the local allocator, PHI elimination, two-address, the
// greedy allocator and LLVM's rewrite of its register map, at -O 0 and -O 2,
// on to the nop inserter with the machine verifier and no virtual register
// left.
TEST(BackendCorpus, ThreeStagesThroughTheGreedyRouteOfTheFullPipeline) {
  std::vector<SweepJob> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  std::map<std::string, std::string> Known = threeKnownStages(
      std::string(VGLC_SOURCE_DIR) +
      "/tests/llvm/lib/Target/Pelix/backend-corpus-known.txt");
  SmallString<128> Dir;
  ASSERT_FALSE(sys::fs::createUniqueDirectory("vglc-greedy", Dir));
  std::atomic<unsigned> Done{0};
  std::vector<std::string> Problems = runSweepJobs(
      Jobs.size(),
      [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
        std::string Problem;
        std::string Bitcode =
            compileSweepJobToBitcode(Client, Ctx, Jobs[I], Problem);
        if (Bitcode.empty())
          return Problem;
        std::string Base = Dir.str().str() + "/" +
                           sys::path::filename(Jobs[I].Id).str();
        std::string In = Base + ".bc", Out = Base + ".mir", Err = Base + ".err";
        if (!writeAll(In, Bitcode))
          return "cannot write " + In;
        // Both levels write the same output file, so each result is read and checked before the
        // next run replaces it. A stage is counted once, after both levels have passed.
        for (const char *Level : {"0", "2"}) {
          if (runLLC({VGPU_LLC_PATH, "--pipeline=full", "-O", Level,
                      "-vgpu-isel-keep-going", "-verify-machineinstrs",
                      "--check=alloc", "-stop-after=VGPUNopInserter", "-o", Out,
                      In},
                     Err)) {
            // The list excuses a run that fails and ends the stage there, uncounted: a known stage
            // failing at level 0 is not tried at level 2. A leftover virtual register is reported
            // even for a known stage.
            if (Known.count(Jobs[I].Id))
              return "";
            return std::string("-O ") + Level + ": " + readAll(Err).substr(0, 300);
          }
          std::string Text = readAll(Out);
          size_t B = Text.find("\nbody:");
          if (std::regex_search(B == std::string::npos ? "" : Text.substr(B),
                                std::regex("%[0-9]+")))
            return std::string("-O ") + Level + ": a virtual register left";
        }
        ++Done;
        return "";
      },
      4);
  std::string Failures = sweepFailures(Jobs, Problems);
  // Removed after the sweep has returned; the messages already hold copies of the error text, so
  // the report below doesn't need the files.
  sys::fs::remove_directories(Dir);
  std::printf("%u of %zu three.js stages through the greedy route\n",
              Done.load(), Jobs.size());
  EXPECT_TRUE(Failures.empty()) << Failures;
  EXPECT_GE(Done.load(), 280u);
}

} // namespace
