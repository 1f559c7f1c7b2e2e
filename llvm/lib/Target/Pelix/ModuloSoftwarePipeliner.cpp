//===- ModuloSoftwarePipeliner.cpp - Loop selection of the pipeliner ------===//
//
// Picks the innermost single-block loop of each loop nest (along the first
// sub-loops), asks the branch analysis and the target's loop analysis, and
// counts the loops it would attempt. This target's loop analysis refuses
// every loop and it supplies no packetizer, so no loop is changed.
//
// Also the options of the selection-DAG scheduler's heuristic choice, which
// LLVM 19 keeps inside its own list scheduler: accepted, without effect.
//
//===----------------------------------------------------------------------===//

#include "ModuloSoftwarePipeliner.h"

#include "VGPUPassConfig.h"

#include "llvm/ADT/Statistic.h"
#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/CodeGen/DFAPacketizer.h"
#include "llvm/CodeGen/LiveIntervals.h"
#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/CodeGen/MachineLoopInfo.h"
#include "llvm/CodeGen/TargetInstrInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"

#include <mutex>

using namespace llvm;

// Narrows a function's loops to those that could be software pipelined and counts them.
// runOnMachineFunction fetches the loop info and hands over to runOnLoops, which can also be
// called directly; that resets the count, takes one loop per nest from selectLoops and passes each
// to tryLoop. The branch analysis results are members that tryLoop clears for each loop, so
// nothing carries over from one to the next.
#define DEBUG_TYPE "modulo-sched"

// Adds up over all functions, unlike the member Attempted, which starts again at zero with each
// runOnLoops call.
STATISTIC(NumTried, "Number of loops that we attempt to pipeline");
STATISTIC(NumPipelined, "Number of loops software pipelined");

// This limit and the stage limit are read through the getters below; the loop checks here do not
// consult them.
static cl::opt<int> SwpMaxMii("swp-max-mii",
                              cl::desc("Size limit for the the MII."),
                              cl::Hidden, cl::init(10));
static cl::opt<int>
    SwpMaxStages("swp-max-stages",
                 cl::desc("Maximum stages allowed in the generated scheduled."),
                 cl::Hidden, cl::init(1));

// The heuristic choice of LLVM's pre-allocation selection-DAG scheduler.
static cl::opt<bool> DisableSchedHeur(
    "disable-choose-between-burr-and-hybrid-sched-heur", cl::Hidden,
    cl::init(false));
static cl::opt<unsigned> SchedHeurIntRatio("sched-heur-min-int-insts-ratio",
                                           cl::Hidden, cl::init(20));
static cl::opt<unsigned> SchedHeurMinLoads("sched-heur-min-num-loads",
                                           cl::Hidden, cl::init(5));
static cl::opt<unsigned> SchedHeurLoadsRatio("sched-heur-loads-ratio",
                                             cl::Hidden, cl::init(5));
static cl::opt<unsigned>
    SchedHeurLongLatRatio("sched-heur-long-latency-insts-ratio", cl::Hidden,
                          cl::init(4));
static cl::opt<unsigned> SchedHeurLoadsStores("sched-heur-loads-stores-ratio",
                                              cl::Hidden, cl::init(3));
static cl::opt<unsigned> SchedHeurMinHeight("sched-heur-min-height",
                                            cl::Hidden, cl::init(20));
static cl::opt<unsigned>
    SchedHeurHeightRatio("sched-heur-load-height-insts-ratio", cl::Hidden,
                         cl::init(25));

int llvm::getSwpMaxMii() { return SwpMaxMii; }
int llvm::getSwpMaxStages() { return SwpMaxStages; }

char ModuloSoftwarePipeliner::ID = 0;

ModuloSoftwarePipeliner::ModuloSoftwarePipeliner() : MachineFunctionPass(ID) {
  initializeModuloSoftwarePipelinerPass(*PassRegistry::getPassRegistry());
}

void ModuloSoftwarePipeliner::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.addRequired<AAResultsWrapperPass>();
  AU.addPreserved<AAResultsWrapperPass>();
  // runOnMachineFunction fetches this result, and getAnalysis works only for an analysis declared
  // as required here.
  AU.addRequired<MachineLoopInfoWrapperPass>();
  AU.addRequired<MachineDominatorTreeWrapperPass>();
  AU.addRequired<LiveIntervalsWrapperPass>();
  MachineFunctionPass::getAnalysisUsage(AU);
}

// Returns one loop per top-level loop, in MLI's order. If an outer loop has children A and B, and
// A contains C, the result is C; B is not considered. A loop without children stands for itself.
std::vector<MachineLoop *>
ModuloSoftwarePipeliner::selectLoops(const MachineLoopInfo &MLI) {
  std::vector<MachineLoop *> Out;
  for (MachineLoop *L : MLI) {
    while (!L->getSubLoops().empty())
      L = L->getSubLoops().front();
    Out.push_back(L);
  }
  return Out;
}

bool ModuloSoftwarePipeliner::tryLoop(MachineLoop &L) {
  // With a single block the header is the whole body, so the branch and loop analyses below need
  // only that block.
  if (L.getNumBlocks() != 1)
    return false;
  MachineBasicBlock *B = L.getHeader();
  // Clears the previous loop's answer, since analyzeBranch adds to Cond and may leave the targets
  // unset.
  TBB = FBB = nullptr;
  Cond.clear();
  // A true result means the branch could not be understood. AllowModify stays false so that the
  // block is untouched when the pass reports no change.
  if (TII->analyzeBranch(*B, TBB, FBB, Cond, /*AllowModify=*/false))
    return false;
  std::unique_ptr<TargetInstrInfo::PipelinerLoopInfo> Info =
      TII->analyzeLoopForPipelining(B);
  // Null is the target's refusal, and such a loop is not counted.
  if (!Info)
    return false;
  // Counted before the packetizer is requested, so a loop can count as attempted and still be left
  // as it was.
  ++NumTried;
  ++Attempted;
  // A target that answers would be scheduled here; it needs a packetizer.
  std::unique_ptr<DFAPacketizer> P(
      TII->CreateTargetScheduleState(B->getParent()->getSubtarget()));
  if (!P)
    return false;
  (void)NumPipelined;
  return false;
}

bool ModuloSoftwarePipeliner::runOnMachineFunction(MachineFunction &MF) {
  TII = MF.getSubtarget().getInstrInfo();
  MachineLoopInfo &MLI = getAnalysis<MachineLoopInfoWrapperPass>().getLI();
  return runOnLoops(MF, MLI);
}

bool ModuloSoftwarePipeliner::runOnLoops(MachineFunction &MF,
                                         const MachineLoopInfo &MLI) {
  // Set here as well because callers may enter without runOnMachineFunction.
  TII = MF.getSubtarget().getInstrInfo();
  Attempted = 0;
  bool Changed = false;
  // The compound assignment does not short-circuit, so every selected loop is tried whatever the
  // earlier ones returned.
  for (MachineLoop *L : selectLoops(MLI))
    Changed |= tryLoop(*L);
  return Changed;
}

void llvm::initializeModuloSoftwarePipelinerPass(PassRegistry &R) {
  static std::once_flag Once;
  std::call_once(Once, [&R] {
    // The analyses that getAnalysisUsage requires are registered before the pass that names them.
    initializeAAResultsWrapperPassPass(R);
    initializeMachineLoopInfoWrapperPassPass(R);
    initializeMachineDominatorTreeWrapperPassPass(R);
    initializeLiveIntervalsWrapperPassPass(R);
    R.registerPass(*new PassInfo(
        "Modulo Software Pipelining", "softwarepipe",
        &ModuloSoftwarePipeliner::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<ModuloSoftwarePipeliner>), false,
        false));
    // Also makes the pass available by name to the pass configuration. The factory ignores its
    // arguments and returns a new pass for the caller to own.
    registerVGPUPassFactory("ModuloSoftwarePipeliner", [](const VGPUPassArgs &) {
      return static_cast<Pass *>(new ModuloSoftwarePipeliner());
    });
  });
}
