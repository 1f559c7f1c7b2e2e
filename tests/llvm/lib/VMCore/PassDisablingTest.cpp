//===- PassDisablingTest.cpp - Turning passes off by name -----------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/PassDisabling.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUPassManager.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PassInstrumentation.h"
#include "llvm/IR/PassManager.h"
#include "llvm/Pass.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/SourceMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;
using namespace vgpu;

namespace {

// Checks how passes are turned off by name, from parsing the entries to both pass managers.
// Entries become a map of records held per context; each query for a recorded pass argument raises
// that record's count and compares the old count with the listed occurrences. The legacy manager
// asks when a pass is added, the new one through instrumentation callbacks while a pipeline runs.
// Counts belong to the context and run on across its managers, so the tests create a context
// through this owner, which destroys it at scope end.
struct ContextOwner {
  LLVMContext *Ctx = createContext();
  ~ContextOwner() { destroyContext(Ctx); }
};

TEST(PassDisabling, BuildMap) {
  // A bare name turns off every occurrence and wins over numbered entries in either order. An
  // empty number ends the whole parse: after "licm:3", "gvn:" the later "licm" is ignored and only
  // occurrence 3 stays. Otherwise leading digits count, so "12abc" gives 12 and "x" gives 0, while
  // -1 and 99999999999 both end up as 4294967295.
  struct Case {
    std::vector<std::string> Entries;
    // Expected records: argument, all, occurrences.
    std::vector<std::tuple<std::string, bool, std::set<uint32_t>>> Records;
  } Cases[] = {
      {{"licm"}, {{"licm", true, {}}}},
      {{"licm:1"}, {{"licm", false, {1}}}},
      {{"licm:0", "licm:2", "licm:2"}, {{"licm", false, {0, 2}}}},
      {{"licm:1", "licm"}, {{"licm", true, {}}}},
      {{"licm", "licm:1"}, {{"licm", true, {}}}},
      {{"gvn:", "licm"}, {}},
      {{"licm:3", "gvn:", "licm"}, {{"licm", false, {3}}}},
      {{"licm:x"}, {{"licm", false, {0}}}},
      {{"licm:12abc"}, {{"licm", false, {12}}}},
      {{"licm:-1"}, {{"licm", false, {4294967295u}}}},
      {{"licm:99999999999"}, {{"licm", false, {4294967295u}}}},
      {{"a:b:c", "gvn"}, {{"a", false, {0}}, {"gvn", true, {}}}},
      {{}, {}},
  };
  for (const Case &C : Cases) {
    TurnOffMap Map = buildTurnOffMap(C.Entries);
    std::string Trace;
    for (const std::string &E : C.Entries)
      Trace += E + " ";
    SCOPED_TRACE(Trace);
    ASSERT_EQ(Map.size(), C.Records.size());
    for (const auto &[Arg, All, Occurrences] : C.Records) {
      // Presence is checked first because operator[] would insert an empty record for a missing
      // name.
      ASSERT_TRUE(Map.count(Arg)) << Arg;
      EXPECT_EQ(Map[Arg].All, All);
      EXPECT_EQ(Map[Arg].Occurrences, Occurrences);
      EXPECT_EQ(Map[Arg].Count, 0u);
    }
  }
}

TEST(PassDisabling, OptionValuesAndFirstQuery) {
  cl::Option *Opt = cl::getRegisteredOptions().lookup("turn-off");
  ASSERT_TRUE(Opt);
  EXPECT_EQ(Opt->HelpStr, "A list of OPTs to be disabled");
  EXPECT_EQ(Opt->ValueStr, "list");

  // Commas and repeated options both add to one list, giving three entries.
  const char *Argv[] = {"test", "-turn-off=gvn,licm:1", "-turn-off=sroa:2"};
  ASSERT_TRUE(cl::ParseCommandLineOptions(3, Argv, "", &nulls()));
  ContextOwner Owner;
  TurnOffMap &Map = getTurnOffMap(*Owner.Ctx);
  // Clearing the option only after the first query shows that the map no longer depends on it. It
  // also leaves an empty list for the fresh context below and for later tests.
  cl::ResetAllOptionOccurrences();
  ASSERT_EQ(Map.size(), 3u);
  EXPECT_TRUE(Map["gvn"].All);
  EXPECT_EQ(Map["licm"].Occurrences, std::set<uint32_t>{1});
  EXPECT_EQ(Map["sroa"].Occurrences, std::set<uint32_t>{2});

  // The map stays what the first query built; a new context sees the
  // option's values as they are now.
  EXPECT_EQ(&getTurnOffMap(*Owner.Ctx), &Map);
  EXPECT_EQ(getTurnOffMap(*Owner.Ctx).size(), 3u);
  ContextOwner Fresh;
  EXPECT_TRUE(getTurnOffMap(*Fresh.Ctx).empty());
}

TEST(PassDisabling, CountsByArgument) {
  ContextOwner Owner;
  setTurnOffMap(*Owner.Ctx, buildTurnOffMap({"licm:0", "licm:2", "gvn"}));
  std::string Pattern;
  // Queries 0 to 3 meet the set {0, 2}, which gives S, R, S, R. A query answered with false still
  // counts, hence the 4 below.
  for (int I = 0; I != 4; ++I)
    Pattern += isPassTurnedOff(*Owner.Ctx, "licm") ? 'S' : 'R';
  EXPECT_EQ(Pattern, "SRSR");
  EXPECT_TRUE(isPassTurnedOff(*Owner.Ctx, "gvn"));
  EXPECT_FALSE(isPassTurnedOff(*Owner.Ctx, "sroa"));
  EXPECT_FALSE(isPassTurnedOff(*Owner.Ctx, ""));
  TurnOffMap &Map = getTurnOffMap(*Owner.Ctx);
  EXPECT_EQ(Map["licm"].Count, 4u);
  EXPECT_EQ(Map["gvn"].Count, 1u);
  // Asking about a name without a record must not create one.
  EXPECT_FALSE(Map.count("sroa"));
}

// A legacy module pass that records which instance ran.
struct RecordingPass : ModulePass {
  static char ID;
  // Static because the manager owns the passes and deletes them with itself, while the test reads
  // the list afterwards. Tests clear it before each use.
  static std::vector<int> Ran;
  int Instance;
  // RegisterPass needs a constructor that can be called without arguments.
  explicit RecordingPass(int Instance = -1)
      : ModulePass(ID), Instance(Instance) {}
  bool runOnModule(Module &) override {
    Ran.push_back(Instance);
    return false;
  }
};
// LLVM identifies a pass by the address of ID; the value is irrelevant.
char RecordingPass::ID = 0;
std::vector<int> RecordingPass::Ran;
// Registration gives the pass the argument that turn-off entries are matched against.
RegisterPass<RecordingPass> RegisterRecording("vgpu-test-recording",
                                              "Recording pass for tests");

// The same without registered information.
struct UnregisteredPass : ModulePass {
  static char ID;
  static int Runs;
  UnregisteredPass() : ModulePass(ID) {}
  bool runOnModule(Module &) override {
    ++Runs;
    return false;
  }
};
// No RegisterPass follows, so this pass has no argument an entry could name and is expected to
// run.
char UnregisteredPass::ID = 0;
int UnregisteredPass::Runs = 0;

TEST(PassDisabling, LegacyManagerDropsAtAdd) {
  ContextOwner Owner;
  Module M("m", *Owner.Ctx);
  setTurnOffMap(*Owner.Ctx, buildTurnOffMap({"vgpu-test-recording:1",
                                             "vgpu-test-recording:3"}));
  RecordingPass::Ran.clear();
  UnregisteredPass::Runs = 0;
  {
    VGPUPassManager PM(*Owner.Ctx);
    // These adds are occurrences 0, 1 and 2. Entry 1 drops the second pass, and entry 3 is not
    // reached until the next manager.
    for (int I = 0; I != 3; ++I)
      PM.add(new RecordingPass(I));
    PM.add(new UnregisteredPass());
    PM.run(M);
  }
  EXPECT_EQ(RecordingPass::Ran, (std::vector<int>{0, 2}));
  EXPECT_EQ(UnregisteredPass::Runs, 1);

  // Counts run on across managers of the context: the next manager's first
  // pass is occurrence 3.
  RecordingPass::Ran.clear();
  {
    VGPUPassManager PM(*Owner.Ctx);
    PM.add(new RecordingPass(3));
    PM.add(new RecordingPass(4));
    PM.run(M);
  }
  EXPECT_EQ(RecordingPass::Ran, (std::vector<int>{4}));
  // Three adds in the first manager and two in the second; dropped and kept passes count alike.
  EXPECT_EQ(getTurnOffMap(*Owner.Ctx)["vgpu-test-recording"].Count, 5u);
}

// A new-PM pass PassBuilder does not know, so it has no argument.
struct UnnamedPass : PassInfoMixin<UnnamedPass> {
  PreservedAnalyses run(Function &, FunctionAnalysisManager &) {
    return PreservedAnalyses::all();
  }
};

// Runs Pipeline on a two-function module of Ctx and returns, per function,
// one letter per optional pass offered: R ran, S skipped.
std::string runPipeline(LLVMContext &Ctx, StringRef Pipeline,
                        bool AddUnnamed = false) {
  SMDiagnostic Err;
  std::unique_ptr<Module> M = parseAssemblyString(R"(
    define i32 @f(i32 %x) {
      %a = add i32 %x, 0
      ret i32 %a
    }
    define i32 @g(i32 %x) {
      ret i32 %x
    }
  )",
                                                  Err, Ctx);
  EXPECT_TRUE(M);
  if (!M)
    return "";

  PassInstrumentationCallbacks PIC;
  std::string Trace;
  PIC.registerBeforeNonSkippedPassCallback([&](StringRef ID, Any IR) {
    // Managers and adaptors come through the same callback as the passes they hold and would
    // clutter the trace.
    if (ID.contains("PassManager") || ID.contains("Adaptor"))
      return;
    if (const auto *F = any_cast<const Function *>(&IR))
      Trace += (*F)->getName().str() + ":R ";
  });
  PIC.registerBeforeSkippedPassCallback([&](StringRef, Any IR) {
    if (const auto *F = any_cast<const Function *>(&IR))
      Trace += (*F)->getName().str() + ":S ";
  });
  // Handing PIC to the builder supplies the link from class names to pipeline names, such as
  // InstCombinePass to instcombine.
  PassBuilder PB(nullptr, PipelineTuningOptions(), std::nullopt, &PIC);
  registerPassDisabling(PIC);
  // Declared from inner to outer so that destruction runs the other way; the proxies registered
  // below make the managers refer to each other.
  LoopAnalysisManager LAM;
  FunctionAnalysisManager FAM;
  CGSCCAnalysisManager CGAM;
  ModuleAnalysisManager MAM;
  PB.registerModuleAnalyses(MAM);
  PB.registerCGSCCAnalyses(CGAM);
  PB.registerFunctionAnalyses(FAM);
  PB.registerLoopAnalyses(LAM);
  PB.crossRegisterProxies(LAM, FAM, CGAM, MAM);
  ModulePassManager MPM;
  if (Error E = PB.parsePassPipeline(MPM, Pipeline)) {
    ADD_FAILURE() << toString(std::move(E));
    return "";
  }
  if (AddUnnamed)
    MPM.addPass(createModuleToFunctionPassAdaptor(UnnamedPass()));
  MPM.run(*M, MAM);
  return Trace;
}

// An occurrence is a pass's place in the pipeline, not a single run, so f and g show the same
// pattern. The pipeline makes six runs, yet "instcombine:5" skips nothing, because only
// occurrences 0 to 2 exist.
TEST(PassDisabling, NewPassManagerOccurrences) {
  const char *Three = "function(instcombine,instcombine,instcombine)";
  struct Case {
    std::vector<std::string> Entries;
    const char *Trace;
  } Cases[] = {
      {{"instcombine"}, "f:S f:S f:S g:S g:S g:S "},
      {{"instcombine:1"}, "f:R f:S f:R g:R g:S g:R "},
      {{"instcombine:0", "instcombine:2"}, "f:S f:R f:S g:S g:R g:S "},
      {{"instcombine:1", "instcombine"}, "f:S f:S f:S g:S g:S g:S "},
      {{"gvn:", "instcombine"}, "f:R f:R f:R g:R g:R g:R "},
      {{"instcombine:5"}, "f:R f:R f:R g:R g:R g:R "},
      {{"gvn"}, "f:R f:R f:R g:R g:R g:R "},
  };
  for (const Case &C : Cases) {
    // A new context per case makes the counts start from 0 again.
    ContextOwner Owner;
    setTurnOffMap(*Owner.Ctx, buildTurnOffMap(C.Entries));
    EXPECT_EQ(runPipeline(*Owner.Ctx, Three), C.Trace)
        << (C.Entries.empty() ? "" : C.Entries[0]);
  }
}

TEST(PassDisabling, NewPassManagerCountsAcrossPipelines) {
  ContextOwner Owner;
  setTurnOffMap(*Owner.Ctx, buildTurnOffMap({"instcombine:3"}));
  const char *Two = "function(instcombine,instcombine)";
  EXPECT_EQ(runPipeline(*Owner.Ctx, Two), "f:R f:R g:R g:R ");
  // Four runs, but two passes: the second function does not raise the count.
  EXPECT_EQ(getTurnOffMap(*Owner.Ctx)["instcombine"].Count, 2u);
  // The next pipeline of the context holds occurrences 2 and 3.
  EXPECT_EQ(runPipeline(*Owner.Ctx, Two), "f:R f:S g:R g:S ");
  EXPECT_EQ(getTurnOffMap(*Owner.Ctx)["instcombine"].Count, 4u);

  // Another context counts from 0.
  ContextOwner Other;
  setTurnOffMap(*Other.Ctx, buildTurnOffMap({"instcombine:1"}));
  EXPECT_EQ(runPipeline(*Other.Ctx, Two), "f:R f:S g:R g:S ");
}

TEST(PassDisabling, PassesThatCannotBeTurnedOff) {
  ContextOwner Owner;
  // The verifier is a required pass; the unnamed pass has no argument (its
  // class name does not count as one).
  setTurnOffMap(*Owner.Ctx, buildTurnOffMap({"verify", "UnnamedPass"}));
  // Each pass sits in its own adaptor, so verify visits f and g before the unnamed pass does.
  EXPECT_EQ(runPipeline(*Owner.Ctx, "function(verify)", /*AddUnnamed=*/true),
            "f:R g:R f:R g:R ");
  // Both records exist but stay at 0, so these passes never reached the counting step.
  EXPECT_EQ(getTurnOffMap(*Owner.Ctx)["verify"].Count, 0u);
  EXPECT_EQ(getTurnOffMap(*Owner.Ctx)["UnnamedPass"].Count, 0u);
}

} // namespace
