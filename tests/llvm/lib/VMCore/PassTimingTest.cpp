//===- PassTimingTest.cpp - Per-context pass timers by name ---------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/PassTiming.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManagers.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PassInstrumentation.h"
#include "llvm/Pass.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <thread>

using namespace llvm;
using namespace vgpu;

namespace {

// Checks pass timers that are kept per context and looked up by name, and the text report made
// from them. A lookup yields a timer only while the context's switch or the global
// TimePassesIsEnabled is on, and the first such lookup creates the timer table in an owned slot of
// the context. Legacy passes, new pass manager callbacks and direct callers share that table; the
// report reads it, optionally less an earlier snapshot. The timers go away with the context, which
// this owner destroys at scope end.
struct ContextOwner {
  LLVMContext *Ctx = createContext();
  ~ContextOwner() { destroyContext(Ctx); }
};

// The pass-timing switch of a request: plain slot 4 points at its first byte.
struct TimingSwitch {
  // The slot holds this byte's address, so the switch must stay where it was built. Tests may
  // change the byte while the scope is active.
  unsigned char On = 1;
  SlotScope Scope;
  explicit TimingSwitch(LLVMContext &Ctx)
      : Scope(Ctx, SlotPassTiming, reinterpret_cast<uintptr_t>(&On)) {}
};

// Parses a report into name -> wall time, checking the record format.
std::map<std::string, double> parseReport(const SmallVectorImpl<char> &Out) {
  std::string Text(Out.begin(), Out.end());
  EXPECT_EQ(Text.find('\n'), std::string::npos);
  std::map<std::string, double> Times;
  // A name may hold neither comma nor exclamation mark, the separators of a record, and a time has
  // exactly four decimals.
  std::regex Record(R"(,timer!wall_time!([^,!]*),([0-9]+\.[0-9]{4}))");
  std::string Rest = Text;
  std::smatch Match;
  // Each match must start where the last one ended, so stray text between records stops the loop
  // and is left in Rest for the check below.
  while (std::regex_search(Rest, Match, Record,
                           std::regex_constants::match_continuous)) {
    // Match points into Rest, so name and time are copied out before Rest is overwritten.
    Times[Match[1]] = std::stod(Match[2]);
    Rest = Match.suffix();
  }
  EXPECT_EQ(Rest, "") << "unparsed report text in: " << Text;
  return Times;
}

void sleepMs(unsigned Ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

TEST(PassTiming, OffCreatesNothing) {
  ContextOwner Owner;
  // The global flag alone would turn timers on and void the checks below.
  ASSERT_FALSE(TimePassesIsEnabled);
  EXPECT_EQ(getPassTimerByName(*Owner.Ctx, "VGLC optimize setup"), nullptr);
  // A lookup while off must not even create the table.
  EXPECT_EQ(getOwnedSlot(*Owner.Ctx, OwnedPassTimers), nullptr);

  // A switch record whose first byte is 0 is off too.
  TimingSwitch Switch(*Owner.Ctx);
  Switch.On = 0;
  EXPECT_EQ(getPassTimerByName(*Owner.Ctx, "x"), nullptr);
  EXPECT_EQ(getOwnedSlot(*Owner.Ctx, OwnedPassTimers), nullptr);
  SmallString<32> Out;
  writePassTimingReport(*Owner.Ctx, Out);
  EXPECT_TRUE(Out.empty());
}

TEST(PassTiming, SwitchOrTimePassesTurnsItOn) {
  ContextOwner Owner;
  {
    TimingSwitch Switch(*Owner.Ctx);
    Timer *T = getPassTimerByName(*Owner.Ctx, "VGLC optimize setup");
    ASSERT_TRUE(T);
    EXPECT_EQ(getPassTimerByName(*Owner.Ctx, "VGLC optimize setup"), T);
    EXPECT_NE(getPassTimerByName(*Owner.Ctx, "other"), T);
  }
  // The table and its timer exist by now, yet with the switch gone the lookup returns null again.
  EXPECT_EQ(getPassTimerByName(*Owner.Ctx, "VGLC optimize setup"), nullptr);
  TimePassesIsEnabled = true;
  EXPECT_NE(getPassTimerByName(*Owner.Ctx, "VGLC optimize setup"), nullptr);
  // The flag is global to the process, so it is put back for the tests that expect timers to be
  // off.
  TimePassesIsEnabled = false;

  // Through the thread's current context.
  setGlobalContext(Owner.Ctx);
  EXPECT_EQ(getPassTimerByName("VGLC optimize setup"), nullptr);
  TimingSwitch Switch(*Owner.Ctx);
  EXPECT_NE(getPassTimerByName("VGLC optimize setup"), nullptr);
  // With no current context the lookup gives null although the switch is still on. This also keeps
  // the thread from pointing at a destroyed context.
  setGlobalContext(nullptr);
  EXPECT_EQ(getPassTimerByName("VGLC optimize setup"), nullptr);
}

TEST(PassTiming, ReportFormat) {
  ContextOwner Owner;
  TimingSwitch Switch(*Owner.Ctx);
  Timer *Setup = getPassTimerByName(*Owner.Ctx, "VGLC optimize setup");
  // Newline, comma, tab and space each turn into an underscore in the report, giving "_a_b_c_".
  Timer *Odd = getPassTimerByName(*Owner.Ctx, "\na,b\tc ");
  Timer *Running = getPassTimerByName(*Owner.Ctx, "running");
  Setup->startTimer();
  sleepMs(2);
  Setup->stopTimer();
  Odd->startTimer();
  Odd->stopTimer();
  Running->startTimer();
  sleepMs(2);

  // The report is appended: the six characters already present must survive, and are dropped again
  // before parsing.
  SmallString<256> Out("prefix");
  writePassTimingReport(*Owner.Ctx, Out);
  ASSERT_TRUE(StringRef(Out).starts_with("prefix,timer!"));
  SmallString<256> Records(StringRef(Out).drop_front(6));
  std::map<std::string, double> Times = parseReport(Records);
  ASSERT_EQ(Times.size(), 3u);
  EXPECT_GE(Times["VGLC_optimize_setup"], 2.0);
  EXPECT_TRUE(Times.count("_a_b_c_"));
  // A running timer reports its time so far and keeps running.
  EXPECT_GE(Times["running"], 2.0);
  EXPECT_TRUE(Running->isRunning());
  Running->stopTimer();

  // Four decimals, in milliseconds.
  std::string Text(Records.begin(), Records.end());
  // Nothing happens between this timer's start and stop, so its time is expected below 0.1 ms.
  EXPECT_NE(Text.find(",timer!wall_time!_a_b_c_,0.0"), std::string::npos);
}

// A report taken since a snapshot holds what ran after it: a timer that ran
// only before is left out, one that ran on reports its gain, a new one whole.
TEST(PassTiming, ReportSinceSnapshot) {
  ContextOwner Owner;
  TimingSwitch Switch(*Owner.Ctx);
  Timer *Earlier = getPassTimerByName(*Owner.Ctx, "earlier");
  Timer *Both = getPassTimerByName(*Owner.Ctx, "both");
  Earlier->startTimer();
  Both->startTimer();
  // The long sleep before the snapshot and the short one after it tell a gain of about 2 ms from a
  // total of about 32 ms.
  sleepMs(30);
  Earlier->stopTimer();
  Both->stopTimer();
  PassTimeSnapshot Before = snapshotPassTimes(*Owner.Ctx);
  Both->startTimer();
  sleepMs(2);
  Both->stopTimer();
  Timer *Later = getPassTimerByName(*Owner.Ctx, "later");
  Later->startTimer();
  sleepMs(2);
  Later->stopTimer();

  SmallString<256> Out;
  writePassTimingReport(*Owner.Ctx, Out, &Before);
  std::map<std::string, double> Times = parseReport(Out);
  EXPECT_EQ(Times.count("earlier"), 0u);
  ASSERT_EQ(Times.count("both"), 1u);
  // Timer values are in seconds and the report is in milliseconds. The tolerance of 0.001 covers
  // rounding to four decimals.
  double Gain = (Both->getTotalTime().getWallTime() -
                 Before["both"].getWallTime()) * 1000.0;
  EXPECT_NEAR(Times["both"], Gain, 0.001);
  EXPECT_GE(Times["both"], 2.0);
  EXPECT_GE(Before["both"].getWallTime() * 1000.0, 30.0);
  EXPECT_GE(Times["later"], 2.0);

  // Without the snapshot, the context's totals.
  SmallString<256> All;
  writePassTimingReport(*Owner.Ctx, All);
  EXPECT_GE(parseReport(All)["earlier"], 30.0);
}

// Legacy passes with a fixed name; two different classes share it.
struct NamedPassA : FunctionPass {
  static char ID;
  NamedPassA() : FunctionPass(ID) {}
  StringRef getPassName() const override { return "Shared name"; }
  bool runOnFunction(Function &) override { return false; }
};
char NamedPassA::ID = 0;
struct NamedPassB : FunctionPass {
  static char ID;
  NamedPassB() : FunctionPass(ID) {}
  StringRef getPassName() const override { return "Shared name"; }
  bool runOnFunction(Function &) override { return false; }
};
char NamedPassB::ID = 0;

TEST(PassTiming, LegacyPassTimers) {
  ContextOwner Owner;
  NamedPassA A;
  NamedPassB B;
  EXPECT_EQ(getPassTimer(*Owner.Ctx, &A), nullptr);
  EXPECT_EQ(getOwnedSlot(*Owner.Ctx, OwnedPassTimers), nullptr);

  TimingSwitch Switch(*Owner.Ctx);
  Timer *T = getPassTimer(*Owner.Ctx, &A);
  ASSERT_TRUE(T);
  // The table is keyed by pass name, so two classes with one name share a timer.
  EXPECT_EQ(getPassTimer(*Owner.Ctx, &B), T);
  // The timer keeps the space; only the report replaces it.
  EXPECT_EQ(T->getName(), "Shared name");

  // A pass manager has no timer, but the table exists afterwards.
  ContextOwner Fresh;
  TimingSwitch FreshSwitch(*Fresh.Ctx);
  FPPassManager Manager;
  EXPECT_EQ(getPassTimer(*Fresh.Ctx, &Manager), nullptr);
  EXPECT_NE(getOwnedSlot(*Fresh.Ctx, OwnedPassTimers), nullptr);
}

TEST(PassTiming, NewPassManagerRuns) {
  ContextOwner Owner;
  TimingSwitch Switch(*Owner.Ctx);
  SMDiagnostic Err;
  std::unique_ptr<Module> M = parseAssemblyString(
      "define i32 @f(i32 %x) {\n  %a = add i32 %x, 0\n  ret i32 %a\n}\n", Err,
      *Owner.Ctx);
  ASSERT_TRUE(M);

  PassInstrumentationCallbacks PIC;
  PassBuilder PB(nullptr, PipelineTuningOptions(), std::nullopt, &PIC);
  registerPassTiming(PIC);
  // Inner managers are declared first and so outlive the outer ones that refer to them.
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
  // The loop adaptor runs LoopSimplify and LCSSA ahead of licm, which is why both are expected
  // below. Function f has no loop, so licm itself never runs and gets no timer.
  ASSERT_FALSE(bool(PB.parsePassPipeline(
      MPM, "function(instcombine,loop-mssa(licm)),globaldce")));
  MPM.run(*M, MAM);

  SmallString<256> Out;
  writePassTimingReport(*Owner.Ctx, Out);
  std::map<std::string, double> Times = parseReport(Out);
  std::vector<std::string> Names;
  // The map iterates in sorted order, so the expected names are alphabetical, not in run order.
  for (auto &Entry : Times)
    Names.push_back(Entry.first);
  // Passes by class name; managers and adaptors are not timed.
  EXPECT_EQ(Names, (std::vector<std::string>{"GlobalDCEPass", "InstCombinePass",
                                             "LCSSAPass", "LoopSimplifyPass"}));
}

TEST(PassTiming, DestroyingTimersPrintsNothing) {
  // LLVM timer groups normally print timers that have run once they are destroyed. The inner scope
  // destroys the context before the captured text is read.
  testing::internal::CaptureStderr();
  {
    ContextOwner Owner;
    TimingSwitch Switch(*Owner.Ctx);
    Timer *T = getPassTimerByName(*Owner.Ctx, "started");
    T->startTimer();
    T->stopTimer();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
