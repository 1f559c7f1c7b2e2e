//===- VGPUScheduler.cpp - Pre-allocation list scheduler ------------------===//
//
// Cuts each block into regions at scheduling boundaries, from the bottom of
// the block up, chooses a scenario per region and list-schedules it
// bottom-up or top-down; the chosen order is written back into the block.
//
//===----------------------------------------------------------------------===//

#include "VGPUScheduler.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineLoopInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"

#include <mutex>

using namespace llvm;
using namespace llvm::vgpusched;

using II = VGPUInstrInfo;

// ---------------------------------------------------------------------------
// Options.

static cl::opt<Scenario> SchedRule(
    "vorx-sched-rule", cl::desc("Choose scheduling heuristic rule"),
    cl::init(Default), cl::Hidden,
    cl::values(
        clEnumValN(Default, "Default", "MinNops for GL/GX, Balanced for OpenCL"),
        clEnumValN(MinNops, "MinNops", "minimize nops"),
        clEnumValN(MinRegs, "MinRegs", "minimize reg footprint"),
        clEnumValN(Balanced, "Balanced",
                   "balance between reg footprint and latency hiding"),
        clEnumValN(LimitRegs, "LimitRegs",
                   "limited by the regfootprint or regfootprint-hint option"),
        clEnumValN(VsFs, "VsFs", "VS=MinRegs, FS=Balanced, Others=Default"),
        clEnumValN(PreserveMinRegs, "PreserveMinRegs",
                   "minimize reg footprint while preserving instruction order"),
        clEnumValN(WindowMinRegs, "WindowMinRegs",
                   "minimize reg footprint with a window for reordering"),
        clEnumValN(ForceGroup, "ForceGroup",
                   "Strategy to force grouping by 6 for 6 sams")));

static cl::opt<Direction> DirSched(
    "dir-sched", cl::desc("Choose scheduling direction"), cl::init(DirDefault),
    cl::Hidden,
    cl::values(clEnumValN(DirDefault, "DirDefault",
                          "Backward for ESZ and forward for others"),
               clEnumValN(Fwd, "Fwd", "Forward DAG schedule"),
               clEnumValN(Bwd, "Bwd", "Backward DAG schedule")));

static cl::opt<bool>
    ScenarioBasedScheduling("vgpu-sched-scenario",
                            cl::desc("Enable scenario based scheduling"),
                            cl::init(false), cl::Hidden);
static cl::opt<bool> DisableUnified("disable-unified",
                                    cl::desc("disable unified scheduler"),
                                    cl::init(false), cl::Hidden);
static cl::opt<bool> EnableGroup("enable-group",
                                 cl::desc("to enable tex grouping"),
                                 cl::init(false), cl::Hidden);
static cl::opt<bool>
    ForceGrouping("force-grouping",
                  cl::desc("Force to enable grouping as long as we have 4 texs"),
                  cl::init(false), cl::Hidden);
static cl::opt<unsigned> GroupSize("group-size",
                                   cl::desc("grouping size for tex grouping"),
                                   cl::init(4), cl::Hidden);
static cl::opt<bool> DumpDot("dot-sched",
                             cl::desc("dump dot file for sched DAG"),
                             cl::init(false), cl::Hidden);
// Plain storage behind the max-move option, so that code elsewhere can read the limit through
// getVGPUSchedMaxMove without access to the cl::opt itself.
static int MaxMove = -1;
static cl::opt<int, true>
    MaxMoveOpt("max-move", cl::desc("Only schedule up to <N> instructions"),
               cl::location(MaxMove), cl::init(-1), cl::Hidden);

// When set, schedule() records the region's instructions before and after and hands both lists to
// checkScheduledRegion. A failure does not stop the compile; it is kept as text until
// takeVGPUSchedCheckFailure collects it.
static cl::opt<bool> SchedCheck(
    "vgpu-sched-check",
    cl::desc("Check each scheduled region against its order before"),
    cl::init(false), cl::Hidden);

int llvm::getVGPUSchedMaxMove() { return MaxMove; }

// ---------------------------------------------------------------------------
// Target-machine queries of the scheduler.

uint32_t VGPUTargetMachine::getRegisterHeadroom(unsigned Footprint,
                                                unsigned Mode) const {
  // Counts how many registers can be added to Footprint before getMaxWavesForRegs gives a
  // different result, never going past 48 in total. At 48 or more there is no room left, so the
  // answer is 0.
  if (Footprint >= 48)
    return 0;
  const VGPUSubtarget &S = *getSubtargetImpl();
  // Mode 0 asks for the stored wave mode; if that is 0 as well, 1 is used.
  if (!Mode)
    Mode = WaveMode ? WaveMode : 1;
  unsigned W = S.getMaxWavesForRegs(std::max(Footprint, 1u), Mode);
  unsigned A = 0;
  // If the wave count is the same for 10, 11 and 12 registers and differs at 13, a footprint of 10
  // gives A = 2. A footprint of 0 takes its reference count from 1 register, so the first step
  // succeeds and the result is at least 1.
  while (Footprint + A + 1 <= 48 &&
         S.getMaxWavesForRegs(Footprint + A + 1, Mode) == W)
    ++A;
  return A;
}

uint32_t
VGPUTargetMachine::computeFunctionRegisterBudget(const MachineFunction &MF) const {
  // The record is filled as a by-product and dropped; the returned estimate is what matters. The
  // scheduler compares it with zero to decide whether the function has a register budget.
  VGPUFootprintRecord Rec;
  return estimateRegisterFootprint(MF, Rec);
}

// ---------------------------------------------------------------------------
// The schedule check.

namespace {
// Guards CheckFailure, which is shared by the whole process. Both the writer, noteCheckFailure,
// and the reader, takeVGPUSchedCheckFailure, hold it while they touch the string.
std::mutex CheckMutex;
std::string CheckFailure;

// Null registers carry no value from one instruction to another, so the check ignores operands
// that name them.
bool isNullReg(Register R) {
  return R == VGPU::HW_NULL0 || R == VGPU::HW_NULL1 || R == VGPU::HW_NULL2 ||
         R == VGPU::HW_NULL3;
}

// Address spaces that may overlap; generic (4) overlaps all.
bool spacesOverlap(const MachineInstr &A, const MachineInstr &B) {
  // Without an address space on both sides nothing can be ruled out, so the answer is the cautious
  // one: they may overlap.
  if (!II::isMemInstr(A) || !II::isMemInstr(B))
    return true;
  unsigned SA = II::getMemAddrSpace(A), SB = II::getMemAddrSpace(B);
  return SA == SB || SA == 4 || SB == 4;
}

// An order point keeps its place relative to memory accesses and other order points, even if it
// touches no memory itself. Plain arithmetic may still move across it as far as memory order goes.
bool isOrderPoint(const MachineInstr &MI) {
  return MI.isInlineAsm() || MI.getOpcode() == VGPU::KILLFIBER ||
         II::getInstrCategory(MI) == 7 || MI.hasUnmodeledSideEffects();
}

bool isMemAccess(const MachineInstr &MI) {
  return MI.mayLoadOrStore() || II::isMemInstr(MI);
}
} // namespace

// Decides whether memory order forbids swapping two instructions. Order points are tested first
// and need no store; two ordinary accesses are tied if at least one stores and neither the address
// spaces nor the access relation separates them. mustKeepOrder and checkScheduledRegion both rely
// on this answer, so a change here moves both.
bool llvm::vgpuSchedMemoryOrdered(const MachineInstr &A, const MachineInstr &B) {
  bool PA = isOrderPoint(A), PB = isOrderPoint(B);
  bool MA = isMemAccess(A), MB = isMemAccess(B);
  if ((PA && (MB || PB)) || (PB && MA))
    return true;
  if (!MA || !MB)
    return false;
  bool StA = A.mayStore() || (II::isMemInstr(A) && II::isMemStore(A));
  bool StB = B.mayStore() || (II::isMemInstr(B) && II::isMemStore(B));
  // Two loads may pass each other freely, whatever their addresses.
  if (!StA && !StB)
    return false;
  if (!spacesOverlap(A, B))
    return false;
  // The relation is asked for when both are target memory instructions, and 0 releases the pair.
  // For other accesses, or another relation, the order is kept.
  if (II::isMemInstr(A) && II::isMemInstr(B) &&
      II::getMemAccessRelation(A, B) == 0)
    return false;
  return true;
}

// Returns an empty string if After is a legal reordering of Before, otherwise a description of the
// first problem found. It first proves that both lists hold the same instructions, then looks at
// pairs whose order was reversed. The pair loop grows with the square of the region size.
std::string llvm::checkScheduledRegion(const std::vector<MachineInstr *> &Before,
                                       const std::vector<MachineInstr *> &After) {
  if (Before.size() != After.size())
    return "the region has " + std::to_string(After.size()) +
           " instructions, not " + std::to_string(Before.size());
  DenseMap<const MachineInstr *, unsigned> NewPos;
  for (unsigned K = 0; K != After.size(); ++K)
    NewPos[After[K]] = K;
  // A repeated instruction overwrites its own map entry, which leaves the map smaller than the
  // list. Together with the equal sizes and the membership test below, this rules out both losses
  // and additions.
  if (NewPos.size() != After.size())
    return "an instruction appears twice";
  for (MachineInstr *MI : Before)
    if (!NewPos.count(MI))
      return "an instruction left the region";
  // An empty region has no instruction to reach the register info through. The null pointer is not
  // used then, because the pair loops have nothing to visit.
  const TargetRegisterInfo *TRI =
      Before.empty() ? nullptr
                     : Before[0]->getMF()->getSubtarget().getRegisterInfo();
  auto regsConflict = [&](const MachineInstr &A, const MachineInstr &B) {
    for (const MachineOperand &OA : A.operands()) {
      if (!OA.isReg() || !OA.getReg() || isNullReg(OA.getReg()))
        continue;
      for (const MachineOperand &OB : B.operands()) {
        // Two reads of the same register do not conflict; at least one side must define it.
        if (!OB.isReg() || !OB.getReg() || (!OA.isDef() && !OB.isDef()))
          continue;
        Register RA = OA.getReg(), RB = OB.getReg();
        // Virtual registers match by identity, without looking at sub-register indices, so writes
        // to different parts of one register count as a conflict. Physical registers also match
        // when they merely overlap.
        bool Same = RA == RB || (RA.isPhysical() && RB.isPhysical() &&
                                 TRI->regsOverlap(RA, RB));
        if (!Same)
          continue;
        if (OA.isDef() && OB.isDef())
          return true;
        // readsReg is false for an undef use, so such a use may cross a definition of the
        // register.
        if ((OA.isDef() && OB.readsReg()) || (OB.isDef() && OA.readsReg()))
          return true;
      }
    }
    return false;
  };
  for (unsigned I = 0; I != Before.size(); ++I) {
    const MachineInstr &A = *Before[I];
    if (A.isDebugInstr())
      continue;
    // J runs over instructions that stood after A. With A, B, C reordered to B, A, C, the pair A
    // and B is examined for conflicts, while A and C and B and C are skipped because their order
    // still holds.
    for (unsigned J = I + 1; J != Before.size(); ++J) {
      const MachineInstr &B = *Before[J];
      if (B.isDebugInstr() || NewPos[&A] < NewPos[&B])
        continue;
      // The first matching reason is reported. The last case covers four interpolation opcodes,
      // which must stay above a KILLFIBER they stood above, even without a register or memory
      // dependence between them.
      std::string What;
      if (regsConflict(A, B))
        What = "a register dependence";
      else if (vgpuSchedMemoryOrdered(A, B))
        What = "a memory order";
      else if (B.getOpcode() == VGPU::KILLFIBER &&
               (A.getOpcode() == VGPU::BARYi || A.getOpcode() == VGPU::FLATi ||
                A.getOpcode() == VGPU::LDLVi || A.getOpcode() == VGPU::LDLVm))
        What = "an interpolation before a kill";
      // Printing an instruction ends with a newline, so the message spans two lines and trim takes
      // off the final break.
      if (!What.empty()) {
        std::string S;
        raw_string_ostream OS(S);
        OS << What << " was reversed: " << A << "  now after  " << B;
        return StringRef(OS.str()).trim().str();
      }
    }
  }
  return "";
}

std::string llvm::takeVGPUSchedCheckFailure() {
  std::lock_guard<std::mutex> L(CheckMutex);
  std::string S = std::move(CheckFailure);
  // A moved-from string has an unspecified value, so it is cleared explicitly; otherwise
  // noteCheckFailure might find it non-empty and drop the next failure.
  CheckFailure.clear();
  return S;
}

static void noteCheckFailure(const MachineBasicBlock &MBB, const std::string &W) {
  std::lock_guard<std::mutex> L(CheckMutex);
  // The first failure is kept until it is taken; later ones are dropped, since this slot holds a
  // single message.
  if (CheckFailure.empty())
    CheckFailure = MBB.getParent()->getName().str() + ": block " +
                   std::to_string(MBB.getNumber()) + ": " + W;
}

// Lifts the memory order test from instructions to units. A combined unit stands for its own
// instruction and its Members, and one ordered pair among them ties the two units as a whole. Both
// units need an instruction, so EntrySU and ExitSU must not be passed.
bool VGPUScheduleDAG::mustKeepOrder(const SUnit &Earlier,
                                    const SUnit &Later) const {
  auto instrs = [&](const SUnit &U, SmallVectorImpl<const MachineInstr *> &V) {
    V.push_back(U.getInstr());
    for (const MachineInstr *M : info(&U).Members)
      V.push_back(M);
  };
  SmallVector<const MachineInstr *, 8> As, Bs;
  instrs(Earlier, As);
  instrs(Later, Bs);
  for (const MachineInstr *A : As)
    for (const MachineInstr *B : Bs)
      if (vgpuSchedMemoryOrdered(*A, *B))
        return true;
  return false;
}

// ---------------------------------------------------------------------------
// Modes of a region.

void VGPUScheduleDAG::setRegionModes() {
  // Sets the modes that follow from the module, the target and the options. run() calls this
  // before the graph is built, so nothing here may read Counts; chooseScenario() refines the modes
  // once the counts exist.
  VGPUSchedModes &M = Modes;
  M.Lang7Kind7Or14 = VGPU::isLang7Kind7(Mod) || VGPU::isLang7Kind14(Mod);
  bool Mid = VGPU::isShaderKindInMidSet(Mod);
  M.TextureGrouping = (Mid && GenAbove2) || (VGPU::isKind1Or15(Mod) && !IsGen3);
  // Taken from the region scheduled just before this one, which within a block is the region
  // below, as blocks are cut from the bottom up.
  M.HasLongLatency = PrevHadLongLatency;
  M.MidsetLanguage = Mid && (VGPU::isShaderLanguage1(Mod) ||
                             VGPU::isShaderLanguage7(Mod));
  // The automatic direction applies only while dir-sched is absent from the command line. Once the
  // option is given, Bwd selects bottom-up and the other values select top-down.
  M.BottomUp = DirSched == Bwd ||
               (!DirSched.getNumOccurrences() && (Mid || M.Unified));
  M.CountLoadsAsTextures = M.BottomUp;
  // Bottom-up regions are scenario based unless the option is given explicitly; top-down regions
  // follow the option's value, which is off by default.
  M.ScenarioBased = M.BottomUp && !ScenarioBasedScheduling.getNumOccurrences()
                        ? true
                        : bool(ScenarioBasedScheduling);
  M.HalfPacking = M.LongLatencyGrouping =
      !M.Lang7Kind7Or14 && Gen6 && M.BottomUp;
  M.TopDownGen6 = Gen6 && !M.BottomUp;
  M.MarkedBlock = TM.getSchedState().MinRegsBlock == BB;
}

void VGPUScheduleDAG::chooseScenario() {
  // Turns the counts from buildSchedGraph into the region's scenario, register limit and grouping.
  // Modes persists from region to region within a function, so a field not assigned on some path
  // keeps the value an earlier region gave it.
  VGPUSchedModes &M = Modes;
  VGPUSchedTargetState &S = TM.getSchedState();
  const MachineFunction &Fn = *BB->getParent();
  // The blocks counted up to 24, as far as the shapes below ask (size()
  // walks the whole list, once per region).
  unsigned Blocks = 0;
  // Stopping at 24 rather than 23 matters: the test for 23 blocks below would otherwise match
  // every larger function too.
  for (auto It = Fn.begin(); It != Fn.end() && Blocks != 24; ++It)
    ++Blocks;
  bool OneBlock = Blocks == 1;
  bool FirstBlock = BB == &Fn.front();
  // Exact shapes.
  M.ForceGroupShape = M.TopDownGen6 && OneBlock && Counts.LongLatency == 72 &&
                      Counts.Textures == 72 && Counts.Memory == 0 &&
                      Counts.Units >= 2001 && Counts.SFU == 1;
  // The range test on Memory comes before the division, so LongLatency is at least 7 there. The
  // quotient is truncated: with 7 long-latency units, 118 units give 16 and pass, 119 give 17 and
  // fail.
  M.ShapeRatio = M.Unified && (OneBlock || FirstBlock) &&
                 Counts.LongLatency == Counts.Memory && Counts.Memory >= 7 &&
                 Counts.Memory <= 13 && Counts.Units >= 111 &&
                 Counts.Units <= 159 && Counts.SFU >= 1 && Counts.SFU <= 2 &&
                 Counts.Units / Counts.LongLatency < 17;
  M.ShapeExact = M.Unified && Blocks == 23 && FirstBlock &&
                 Counts.LongLatency == 0 && Counts.Memory == 0 &&
                 Counts.SFU == 0 && Counts.Units == 129;

  // Keeps the grouping decision setRegionModes made from the shader kind, before the count-based
  // rules below change it.
  bool FirstValue = M.TextureGrouping;
  M.SameResourceGrouping = false;
  M.HoistInterpolation = M.HoistInterpolationStrict = false;
  if (M.MarkedBlock || Counts.SawInlineAsm) {
    // Minimum registers; the previous region's limit and group size.
    M.Scenario = MinRegs;
    // This branch reads the remembered limit and group size but does not update them, so the next
    // ordinary region is unaffected by the detour.
    M.RegLimit = PrevRegLimit;
    M.GroupSize = PrevGroupSize;
    M.TextureGrouping = FirstValue;
  } else {
    unsigned Threshold = VGPU::isLang7Kind7(Mod)    ? 12
                         : VGPU::isLang7Kind14(Mod) ? 11
                                                    : 0;
    // Setting ForceGrouping here lasts beyond this region: Modes is rebuilt in initFunction, so
    // later regions of the function take the threshold of 4 as well.
    if (SchedRule == ForceGroup || S.Scenario == "ForceGroup") {
      M.ForceGrouping = true;
      Threshold = 4;
    } else if (M.ForceGrouping || Counts.SawIMGhof) {
      Threshold = 4;
    }
    M.ManyStores = Counts.Stores > 32;
    M.HasSuccessors = !FirstBlock && !BB->succ_empty();
    // Register limit in components.
    if (M.FirstRegion && M.Lang7Kind7Or14) {
      S.RegFootprint = 0;
      M.RegLimit = S.FootprintHint ? S.FootprintHint * 4 : 192;
    } else if (S.RegFootprint) {
      // Footprints count registers of four components, while RegLimit counts components. A
      // footprint of 10 gives 40, and one of 60 is capped at 48 and gives 192, the same value used
      // when there is neither a footprint nor a hint.
      M.RegLimit = std::min(S.RegFootprint, 48u) * 4;
    } else {
      M.RegLimit = S.FootprintHint ? S.FootprintHint * 4 : 192;
    }
    if (!FirstValue) {
      M.TextureGrouping = false;
      // With a threshold of 12, 13 textures are needed. SawIMGhof lowers the threshold to 4 and
      // also accepts equality, so 4 textures are enough. Either way the peak must lie in 7 to 49
      // or be at least 129.
      if (M.Lang7Kind7Or14)
        M.TextureGrouping =
            (Counts.Textures > Threshold ||
             (Counts.Textures == Threshold && Counts.SawIMGhof)) &&
            ((Counts.Peak >= 7 && Counts.Peak <= 49) || Counts.Peak >= 129);
    }
    // In unified bottom-up mode this replaces all earlier answers: two textures are enough to
    // group, one is not.
    if (M.BottomUp && M.Unified)
      M.TextureGrouping = Counts.Textures > 1;
    bool Big15 = false;
    if (ShaderKind == 15) {
      if (Language == 4 || Language == 8)
        Big15 = Counts.Units >= 236 && Counts.Memory >= 16;
      else if (Language == 7)
        Big15 = Counts.Units > 256 && Counts.Memory >= 16;
    }
    M.SameResourceGrouping =
        (VGPU::isKind1Or15(Mod) || M.LongLatencyGrouping || M.Unified) &&
        Counts.Textures >= 5 && GenAbove4;
    // Decided in the first region and reused afterwards, because FirstRegion is cleared at the end
    // of this method.
    if (M.FirstRegion)
      M.FootprintLimited =
          M.FunctionBudgetKnown ||
          (M.CrossBlock && S.RegFootprint &&
           TM.computeFunctionRegisterBudget(Fn) != 0);
    if (M.FootprintLimited) {
      M.StrictFreedOrder = S.StrictFreedOrder;
      if (M.Lang7Kind7Or14) {
        if (S.RegFootprint < 17)
          M.TextureGrouping = false;
        M.RegLimit = (S.RegFootprint * 3) >> 2;
      }
    }
    // The scenario.
    bool ChooseGroup = true;
    // A scenario name in the target state wins over the command-line rule, which wins over the
    // choice by shader kind. A name that matches no entry leaves M.Scenario as it was.
    if (!S.Scenario.empty()) {
      static const std::pair<const char *, Scenario> Names[] = {
          {"Default", Default},
          {"MinNops", MinNops},
          {"PreserveMinRegs", PreserveMinRegs},
          {"WindowMinRegs", WindowMinRegs},
          {"MinRegs", MinRegs},
          {"Balanced", Balanced},
          {"LimitRegs", LimitRegs},
          {"ForceGroup", ForceGroup}};
      for (const auto &[Name, V] : Names)
        if (S.Scenario == Name)
          M.Scenario = V;
      if (S.Scenario == "VsFs")
        M.Scenario = Language == 0 ? MinRegs : Language == 1 ? Balanced : Default;
      // A scenario fixed by name or by option skips the group setup below, which leaves GroupSize
      // at 0.
      ChooseGroup = false;
    } else if (SchedRule != Default && SchedRule != ForceGroup) {
      M.Scenario = SchedRule;
      ChooseGroup = false;
    } else if (VGPU::isShaderKindInMidSet(Mod)) {
      M.Scenario = GenAbove2 ? MinNops : PreserveMinRegs;
    } else if (ShaderKind <= 3 || ShaderKind == 15) {
      if (S.ImageOpCount >= 31)
        M.Scenario = Balanced;
      else if (ShaderKind == 15 && Counts.Units > 2000)
        M.Scenario = WindowMinRegs;
      else
        M.Scenario = Big15 ? MinRegs : MinNops;
    } else if (M.Lang7Kind7Or14) {
      // The tests run from the strongest register concern to the weakest: many stores, then a
      // known footprint or hint, then the texture count. A later test applies only when the
      // earlier ones fail, so their order is part of the rule.
      unsigned T = Counts.Textures, U = Counts.Units;
      if (M.ManyStores)
        M.Scenario = MinRegs;
      else if (M.FootprintLimited || S.FootprintHint)
        M.Scenario = LimitRegs;
      else if (T >= 12)
        M.Scenario = MinRegs;
      else if (!M.ScenarioBased &&
               (T == 11 || (U >= 33 && (Counts.CombinedLoads + T > U / 16 ||
                                        (T >= 4 && U >= 257 &&
                                         Counts.Stores >= 4)))))
        M.Scenario = MinRegs;
      else {
        // Compares the texture, memory and SFU units with one thirty-second of the region. A sum
        // of 6 in 200 units gives 200 / 32 = 6 and selects Balanced; in 224 units the quotient is
        // 7 and MinNops is chosen.
        unsigned Sum = T + Counts.Memory + Counts.SFU;
        M.Scenario = Sum == 0 || Sum < U / 32 ? MinNops : Balanced;
      }
    } else {
      VGPU_UNREACHABLE("the scheduler found no scenario for the shader kind");
    }
    if (ChooseGroup) {
      if (EnableGroup.getNumOccurrences())
        M.TextureGrouping = EnableGroup;
      if (S.GroupSize)
        M.GroupSizeOption = S.GroupSize;
      M.GroupSize = M.GroupSizeOption;
      M.GroupRestart = M.GroupSize;
      if (M.LongLatencyGrouping) {
        // Long-latency grouping works with sizes four times as large, so the default option of 4
        // becomes 16. GroupSize and GroupRestart must be scaled together, as the counter starts
        // from one and is compared with the other.
        M.GroupSize *= 4;
        M.GroupRestart *= 4;
      }
      M.HoistInterpolation = Gen6;
      M.HoistInterpolationStrict = Gen6 && S.Gen6SingleBlock;
    } else {
      M.GroupSize = 0;
    }
    PrevRegLimit = M.RegLimit;
    PrevGroupSize = M.GroupSize;
  }
  // The counter for this region's first group. schedule() carries it across its reset of the
  // queue's counters.
  Q.Counter = M.GroupRestart;
  M.CrossBlockLiveness = M.BottomUp && M.CrossBlock;
  M.FirstRegion = false;
}

// ---------------------------------------------------------------------------
// One region.

bool VGPUScheduleDAG::isBoundary(const MachineInstr &MI, unsigned BlockSize,
                                 unsigned RegionSize) const {
  // Boundary instructions stay where they are and no region contains them. KILLFIBER is a
  // terminator that may still be scheduled inside a region, except on the target where IsGen3 is
  // set.
  if (MI.isTerminator() && (IsGen3 || MI.getOpcode() != VGPU::KILLFIBER))
    return true;
  if (MI.isLabel() || MI.isCall())
    return true;
  unsigned O = MI.getOpcode();
  if (O == VGPU::ADJCALLSTACKDOWN || O == VGPU::ADJCALLSTACKUP)
    return true;
  if (II::getInstrCategory(MI) == 7)
    return true;
  // Blocks of more than 6000 instructions are also cut when the region below has reached 1000,
  // which bounds the size of a single graph. The instruction at the cut becomes a fixed boundary
  // itself.
  return BlockSize > 6000 && !IsGen3 && RegionSize >= 1000;
}

void VGPUScheduleDAG::run(MachineBasicBlock *B,
                          MachineBasicBlock::iterator Begin,
                          MachineBasicBlock::iterator End, unsigned Count) {
  BB = B;
  // The live sets belong to the block, not to the region, so liveness left by a lower region is
  // the starting point of the one above. The queue holds raw pointers into LiveIns, so that table
  // must not be resized while a block is being scheduled.
  auto &Pair = LiveIns[B->getNumber()];
  Q.LiveFull = &Pair.first;
  Q.LiveHalf = &Pair.second;
  RegionBegin = Begin;
  RegionEnd = End;
  RegionCount = Count;
  SUnits.clear();
  Info.clear();
  ExitUsers.clear();
  EntrySU = SUnit();
  ExitSU = SUnit();
  EdgeInfo = VGPUUnitInfo();
  setRegionModes();
  // Debug values leave the block while it is scheduled.
  RegionInstrs.clear();
  FreeDebug.clear();
  TiedDebug.clear();
  RegionHasDebug = false;
  // Index counts debug values too, so positions of debug values and instructions can be compared
  // when emitSchedule puts the former back.
  unsigned Index = 0;
  std::vector<MachineInstr *> Debug;
  for (auto I = RegionBegin; I != RegionEnd; ++I, ++Index) {
    MachineInstr &MI = *I;
    if (MI.isDebugValue()) {
      RegionHasDebug = true;
      const MachineOperand &Op = MI.getOperand(0);
      // A debug value of a virtual register with a known definition is tied to that definition;
      // the others are remembered by position.
      if (Op.isReg() && Op.getReg().isVirtual() && MRI.getVRegDef(Op.getReg()))
        TiedDebug.push_back(&MI);
      else
        FreeDebug.push_back({Index, &MI});
      Debug.push_back(&MI);
      continue;
    }
    RegionInstrs.push_back({Index, &MI});
  }
  // Returns before anything is unlinked, so a region made of debug values alone stays as it is.
  if (RegionInstrs.empty())
    return;
  for (MachineInstr *D : Debug)
    D->removeFromParent();
  // The old first position may have been a debug value that has just left the block, so the
  // iterator is taken anew from the first real instruction.
  RegionBegin = RegionInstrs.front().second->getIterator();
  schedule();
}

// Schedules one region. The steps depend on each other: the graph fills Counts, chooseScenario
// reads them and sets the modes, and the list scheduler obeys those modes and fills Sequence,
// which emitSchedule writes back to the block and then clears.
void VGPUScheduleDAG::schedule() {
  std::vector<MachineInstr *> Before;
  if (SchedCheck)
    for (auto &[Idx, MI] : RegionInstrs)
      Before.push_back(MI);
  buildSchedGraph();
  chooseScenario();
  labelParts();
  if (DumpDot) {
    SUnits.push_back(ExitSU);
    viewGraph(getDAGName(), "Scheduling-Units Graph for " + getDAGName());
    SUnits.pop_back();
  }
  Sequence.clear();
  KillScheduled = false;
  // One unit has only one possible order. In unified mode the scheduler runs all the same, because
  // its bottom-up pass also updates the live sets and pressure figures that other regions and
  // blocks build on.
  if (SUnits.size() == 1 && !Modes.Unified) {
    Sequence.push_back(&SUnits[0]);
  } else if (!SUnits.empty()) {
    // chooseScenario has already set the counter for this region, so it is saved around the reset.
    unsigned Cnt = Q.Counter;
    Q.resetCounters();
    Q.Counter = Cnt;
    Q.Started.clear();
    Q.Started.resize(SUnits.size() + 3);
    Q.initNodes(SUnits);
    Q.SFULeft = Counts.SFU;
    if (Modes.BottomUp)
      listScheduleBottomUp();
    else
      listScheduleTopDown();
    Q.releaseState();
  }
  PrevHadLongLatency = Counts.LongLatency != 0;
  emitSchedule();
  if (SchedCheck) {
    std::vector<MachineInstr *> After;
    for (auto I = RegionBegin; I != RegionEnd; ++I)
      if (!I->isDebugValue())
        After.push_back(&*I);
    std::string W = checkScheduledRegion(Before, After);
    if (!W.empty())
      noteCheckFailure(*BB, W);
  }
}

// Starts from what is live below the region and repeatedly takes a ready unit from the queue,
// where ready means that all its successors are placed. Sequence therefore holds the last
// instruction first, and emitSchedule reverses it.
void VGPUScheduleDAG::listScheduleBottomUp() {
  VGPUSchedModes &M = Modes;
  if (!M.Unified)
    Q.Peak = 0;
  Q.ScratchFull.reset();
  Q.ScratchHalf.reset();
  unsigned N = MRI.getNumVirtRegs();
  Q.LiveFull->resize(std::max<unsigned>(Q.LiveFull->size(), N));
  Q.LiveHalf->resize(std::max<unsigned>(Q.LiveHalf->size(), N));
  if (VGPU::isShaderKindInMidSet(Mod) || M.Unified) {
    if (M.CrossBlock) {
      M.CrossBlockLiveness = true;
      // What is live out of the block is the union of what its successors need on entry.
      for (MachineBasicBlock *S : BB->successors()) {
        auto &In = LiveIns[S->getNumber()];
        In.first.resize(std::max<unsigned>(In.first.size(), N));
        In.second.resize(std::max<unsigned>(In.second.size(), N));
        *Q.LiveFull |= In.first;
        *Q.LiveHalf |= In.second;
      }
    } else {
      Q.LiveFull->reset();
      if (M.HalfPacking)
        Q.LiveHalf->reset();
    }
    // Registers that ExitSU reads through data edges are needed below the region and start out
    // live, apart from constant registers. In cross-block mode without unified scheduling the
    // successors' sets are used alone.
    if (!(M.CrossBlock && !M.Unified))
      for (const SDep &P : ExitSU.Preds)
        if (P.getKind() == SDep::Data && Register(P.getReg()).isVirtual() &&
            !isConstVReg(P.getReg())) {
          unsigned Idx = Register(P.getReg()).virtRegIndex();
          (isFullVReg(P.getReg()) ? *Q.LiveFull : *Q.LiveHalf).set(Idx);
        }
  }
  Q.recount();
  // The kept tail lies below every unit, so its effect on liveness has to be applied before the
  // first unit is chosen.
  for (MachineInstr *MI : KeptTail)
    Q.getRegisterDelta(*MI, true, false);
  Q.recount();

  auto releasePreds = [&](SUnit *U) {
    U->isScheduled = true;
    for (SDep &P : U->Preds) {
      SUnit *Pr = P.getSUnit();
      --Pr->NumSuccsLeft;
      --U->NumPredsLeft;
      Pr->setHeightToAtLeast(U->getHeight() + P.getLatency());
      if (Pr == &EntrySU || Pr->NumSuccsLeft != 0)
        continue;
      VGPUUnitInfo &PI = info(Pr);
      // An address-register user gets LastUse if each other such user of the same definition has
      // already been released. One of them with successors left to schedule is enough to withhold
      // the mark.
      if (PI.has(ARUser) && !PI.has(LastUse)) {
        bool All = true;
        for (const SDep &A : Pr->Preds) {
          const MachineInstr *AI = A.getSUnit()->getInstr();
          if (!AI || !II::isIMOVAr(*AI))
            continue;
          for (const SDep &B : A.getSUnit()->Succs)
            if (B.getSUnit() != Pr && B.getSUnit() != &ExitSU &&
                info(B.getSUnit()).has(ARUser) &&
                B.getSUnit()->NumSuccsLeft != 0)
              All = false;
        }
        if (All)
          PI.Props |= LastUse;
      }
      Q.push(Pr);
      if (M.LongLatencyGrouping
              ? (PI.has(Texture) || PI.has(LLLoad))
              : (Pr->getInstr() && II::isNonLocalMemAccess(Pr->getInstr())))
        Q.ReadyTexWeight += PI.Weight;
    }
  };
  // ExitSU does not go through the queue, so its edges are released by hand. Ready units are not
  // pushed here; the loop over SUnits below does that once for each unit, which avoids queueing
  // one twice.
  for (SDep &P : ExitSU.Preds) {
    SUnit *Pr = P.getSUnit();
    --Pr->NumSuccsLeft;
    Pr->setHeightToAtLeast(P.getLatency());
  }
  ExitSU.isScheduled = true;
  for (SUnit &S : SUnits)
    if (S.NumSuccsLeft == 0) {
      Q.push(&S);
      VGPUUnitInfo &I = info(&S);
      if (M.LongLatencyGrouping && countsAsTextureUnit(I))
        Q.ReadyTexWeight += I.Weight;
    }
  unsigned Cycle = 0;
  unsigned TexWeight = Counts.TextureWeight;
  unsigned KillTexWeight = Counts.KillTextureWeight;
  while (!Q.empty()) {
    Q.CurCycle = Cycle;
    if (!M.Unified) {
      Q.RemainingTexWeight = Q.ChainShare = TexWeight;
    } else {
      // Going upwards, texture weight that does not feed a kill is spent before the kill is
      // placed, and the rest after it. With a total of 20 of which 8 feed the kill, W is 12 at
      // first and 8 once the kill is scheduled.
      unsigned W = KillScheduled ? KillTexWeight
                                 : TexWeight - std::min(TexWeight, KillTexWeight);
      Q.RemainingTexWeight = Q.ChainShare = W;
      // Spreads the weight over the texture chains, rounding up, but not below a full group: a
      // weight of 12 over 3 chains gives 4, which a group size of 16 raises to 16.
      if (Counts.TextureChains >= 2)
        Q.ChainShare = std::max(unsigned(divideCeil(W, Counts.TextureChains)),
                                M.GroupSize);
    }
    SUnit *U = Q.pop();
    if (U->getHeight() > Cycle)
      Cycle = U->getHeight();
    Sequence.push_back(U);
    // The height is raised to the actual cycle before the predecessors are released, so that they
    // inherit any delay the unit suffered.
    U->setHeightToAtLeast(Cycle);
    releasePreds(U);
    Q.scheduled(U);
    VGPUUnitInfo &I = info(U);
    if (I.has(Kill))
      KillScheduled = true;
    Q.commitUnit(U);
    // The pressure stored for the unit is read from Q.Current, so the unit must be committed and
    // the sets recounted first.
    Q.recount();
    I.PressureAfter = int(Q.Current);
    if (I.has(SFU) && Q.SFULeft)
      --Q.SFULeft;
    if (M.GroupSize && Q.Counter + 1 == M.GroupSize &&
        (I.has(Texture) || I.has(LLLoad) || (!M.Unified && I.has(Memory))))
      Q.Counter = M.GroupRestart ? M.GroupRestart - 1 : 0;
    if (countsAsTextureUnit(I)) {
      TexWeight -= std::min(TexWeight, unsigned(I.Weight));
      Q.RemainingTexWeight -= std::min(Q.RemainingTexWeight, unsigned(I.Weight));
      if (I.has(FeedsKill))
        KillTexWeight -= std::min(KillTexWeight, unsigned(I.Weight));
      if (!TexWeight) {
        Q.Counter = 0;
      } else {
        unsigned Rem = M.Unified ? Q.RemainingTexWeight : TexWeight;
        // Avoids a short last group by merging it into the current one. With a group size of 16
        // and 30 left, the counter becomes 30 instead of splitting into 16 and 14; with 31 left,
        // the group stays at 16.
        if (Q.Counter && Q.Counter == M.GroupSize && Rem < 2 * Q.Counter - 1)
          Q.Counter = Rem;
      }
    }
    if (M.HoistInterpolation && I.has(Interp))
      M.HoistInterpolation = false;
    Cycle += U->Latency;
  }
  if (M.CrossBlock) {
    // The kept prefix lies above every unit. Applying it last makes the block's sets describe the
    // top of the region, which is what the region above or a predecessor block reads.
    for (MachineInstr *MI : KeptPrefix)
      if (!II::isCombineVec(*MI))
        Q.getRegisterDelta(*MI, true, false);
    updateLongLived();
  }
}

// Tracks for how many region updates in a row a register has stayed live; leaving the live set
// erases its count. LongLived is the number of registers above a quarter of the block count: with
// 20 blocks the bound is 5, so a register qualifies at its sixth update. With half packing, two
// half registers count as one.
void VGPUScheduleDAG::updateLongLived() {
  auto update = [&](DenseMap<unsigned, unsigned> &T, const BitVector &Live) {
    SmallVector<unsigned, 16> Gone;
    for (auto &E : T)
      if (E.first >= Live.size() || !Live.test(E.first))
        Gone.push_back(E.first);
    for (unsigned K : Gone)
      T.erase(K);
    for (unsigned Idx : Live.set_bits())
      ++T[Idx];
  };
  update(LongLivedFull, *Q.LiveFull);
  update(LongLivedHalf, *Q.LiveHalf);
  unsigned Bound = BlockCount / 4, F = 0, H = 0;
  for (auto &E : LongLivedFull)
    F += E.second > Bound;
  for (auto &E : LongLivedHalf)
    H += E.second > Bound;
  Q.LongLived = F + (Modes.HalfPacking ? H >> 1 : H);
}

// The mirror image of the bottom-up pass: it starts at EntrySU, releases successors and uses
// depths instead of heights, so Sequence is already in program order. It keeps no live sets and
// works with remaining use counts instead.
void VGPUScheduleDAG::listScheduleTopDown() {
  VGPUSchedModes &M = Modes;
  // Emptied where the last region counted, not over every register.
  for (unsigned Idx : Q.RemainingTouched)
    if (Idx < Q.RemainingUses.size())
      Q.RemainingUses[Idx] = 0;
  Q.RemainingTouched.clear();
  Q.RemainingUses.resize(MRI.getNumVirtRegs(), 0);
  auto releaseSuccs = [&](SUnit *U) {
    U->isScheduled = true;
    bool LL = info(U).has(LongLat);
    for (SDep &S : U->Succs) {
      SUnit *Su = S.getSUnit();
      --Su->NumPredsLeft;
      --U->NumSuccsLeft;
      Su->setDepthToAtLeast(U->getDepth() + S.getLatency());
      if (Su == &ExitSU)
        continue;
      // Marks units that consume the result of a long-latency unit; pure ordering edges do not
      // count as waiting.
      if (LL && S.getKind() == SDep::Data && S.getReg())
        info(Su).Props |= WaitsLL;
      if (Su->NumPredsLeft == 0) {
        Q.push(Su);
        if (Su->getInstr() && II::isNonLocalMemAccess(Su->getInstr()))
          Q.ReadyTexWeight += info(Su).Weight;
      }
    }
  };
  releaseSuccs(&EntrySU);
  Q.topDownScheduled(&EntrySU);
  // Releasing EntrySU may already have queued some units, so the Queued test keeps them from being
  // pushed a second time.
  for (SUnit &S : SUnits)
    if (S.NumPredsLeft == 0 && !info(&S).has(Queued)) {
      Q.push(&S);
      VGPUUnitInfo &I = info(&S);
      if (M.TopDownGen6 && countsAsTextureUnit(I))
        Q.ReadyTexWeight += I.Weight;
    }
  unsigned TexWeight = Counts.TextureWeight;
  Q.RemainingTexWeight = TexWeight;
  bool Forced = M.ForceGrouping || M.ForceGroupShape;
  // The same rule against short last groups as in the bottom-up pass: with a group size of 4 and a
  // weight of 6, one group of 6 is formed, while a weight of 7 starts with a group of 4.
  if (Forced && M.GroupSize)
    Q.Counter = TexWeight < 2 * M.GroupSize - 1 ? TexWeight : M.GroupSize;
  unsigned Cycle = 0;
  while (!Q.empty()) {
    Q.CurCycle = Cycle;
    SUnit *U = Q.pop();
    if (U->getDepth() > Cycle)
      Cycle = U->getDepth();
    Sequence.push_back(U);
    U->setDepthToAtLeast(Cycle);
    releaseSuccs(U);
    Q.scheduled(U);
    Q.topDownScheduled(U);
    Cycle += U->Latency;
    VGPUUnitInfo &I = info(U);
    if (M.GroupSize && (I.has(Texture) || I.has(Memory)) &&
        Q.Counter + 1 == M.GroupSize)
      Q.Counter = M.GroupRestart ? M.GroupRestart - 1 : 0;
    if (Forced && I.has(Texture)) {
      TexWeight -= std::min(TexWeight, unsigned(I.Weight));
      Q.RemainingTexWeight -= std::min(Q.RemainingTexWeight, unsigned(I.Weight));
      if (!TexWeight)
        Q.Counter = 0;
      else if (Q.Counter && Q.Counter == M.GroupSize &&
               Q.RemainingTexWeight < 2 * Q.Counter - 1)
        Q.Counter = Q.RemainingTexWeight;
    }
  }
}

// Tells the pseudos that belong after a combine from the source definitions that belong before it.
static bool isExtendRegUseOpc(unsigned O) {
  return O == VGPU::EXTENDREGUSE || O == VGPU::EXTENDREGUSE2 ||
         O == VGPU::EXTENDREGUSE3 || O == VGPU::EXTENDREGUSE4;
}

// Builds the complete order first, then unlinks the instructions and inserts them before
// RegionEnd, and finally puts the debug values back. RegionEnd is not part of the order, so it
// remains a valid insertion point throughout.
void VGPUScheduleDAG::emitSchedule() {
  MachineBasicBlock &MBB = *BB;
  std::vector<MachineInstr *> Order;
  Order.reserve(GraphInstrs.size());
  SmallPtrSet<MachineInstr *, 32> Placed;
  // Ignores null and anything already placed, so an instruction reachable both as a unit and as a
  // member or kept instruction is inserted once, at its first position.
  auto add = [&](MachineInstr *MI) {
    if (MI && Placed.insert(MI).second)
      Order.push_back(MI);
  };
  for (MachineInstr *MI : KeptPrefix)
    add(MI);
  auto addUnit = [&](SUnit *U) {
    VGPUUnitInfo &I = info(U);
    if (!I.has(Combine)) {
      add(U->getInstr());
      return;
    }
    // Source definitions, the combine, then its pseudos from the last.
    std::vector<MachineInstr *> Srcs, Rest;
    for (MachineInstr *Mem : I.Members)
      (isExtendRegUseOpc(Mem->getOpcode()) ? Rest : Srcs).push_back(Mem);
    for (MachineInstr *Mem : Srcs)
      add(Mem);
    add(U->getInstr());
    for (auto It = Rest.rbegin(); It != Rest.rend(); ++It)
      add(*It);
  };
  if (Modes.BottomUp)
    for (auto It = Sequence.rbegin(); It != Sequence.rend(); ++It)
      addUnit(*It);
  else
    for (SUnit *U : Sequence)
      addUnit(U);
  for (MachineInstr *MI : KeptTail)
    add(MI);
  // Checked before the first instruction is unlinked, so a unit or kept instruction lost on the
  // way stops the compile here instead of ending up in the wrong place.
  for (auto &[Idx, MI] : RegionInstrs)
    if (!Placed.count(MI))
      VGPU_UNREACHABLE("a region instruction has no place in the schedule");
  for (MachineInstr *MI : Order)
    MI->removeFromParent();
  for (MachineInstr *MI : Order)
    MBB.insert(RegionEnd, MI);
  RegionBegin = Order.front()->getIterator();

  if (RegionHasDebug) {
    for (MachineInstr *D : TiedDebug) {
      MachineInstr *Def = MRI.getVRegDef(D->getOperand(0).getReg());
      MachineBasicBlock::iterator At;
      // If the definition lies outside this region's order, the debug value goes after the
      // region's first instruction instead.
      if (Def && Def->getParent() == &MBB && Placed.count(Def))
        At = std::next(Def->getIterator());
      else
        At = std::next(RegionBegin);
      // PHIs must stay together at the top of a block, so no debug value may land among them.
      // Passing existing debug values keeps several that share a definition in their former order.
      while (At != MBB.end() && (At->isPHI() || At->isDebugValue()))
        ++At;
      if (At == MBB.end())
        At = MBB.getFirstTerminator();
      MBB.insert(At, D);
    }
    // Free debug values follow the instruction that followed them.
    for (auto &[Idx, D] : FreeDebug) {
      // RegionInstrs is in ascending original position, so the first entry beyond Idx is the
      // nearest following instruction.
      MachineInstr *Next = nullptr;
      for (auto &[J, MI] : RegionInstrs)
        if (J > Idx) {
          Next = MI;
          break;
        }
      // A debug value that stood above the whole region goes to the region's new top, below any
      // PHIs, whichever instruction now comes first there.
      if (Next == RegionInstrs.front().second) {
        auto At = RegionBegin;
        while (At != RegionEnd && At->isPHI())
          ++At;
        MBB.insert(At, D);
      } else if (Next) {
        MBB.insertAfter(Next->getIterator(), D);
      } else {
        MBB.insert(MBB.getFirstTerminator(), D);
      }
    }
  }
  RegionInstrs.clear();
  FreeDebug.clear();
  TiedDebug.clear();
  KeptPrefix.clear();
  KeptTail.clear();
  Sequence.clear();
}

// ---------------------------------------------------------------------------
// Blocks and the function.

void VGPUScheduleDAG::scheduleBlock(MachineBasicBlock &MBB, bool AllBlocks) {
  unsigned Size = 0;
  for (const MachineInstr &MI : MBB)
    (void)MI, ++Size;
  BB = &MBB;
  // Blocks of fewer than two instructions have nothing to reorder. In cross-block mode AllBlocks
  // is set and they are still visited, because their live-in sets feed their predecessors.
  if (!AllBlocks && Size < 2)
    return;
  if (MBB.empty()) {
    // Its live-in sets are its successors' (cross-block mode).
    if (Modes.CrossBlock) {
      auto &Own = LiveIns[MBB.getNumber()];
      for (MachineBasicBlock *S : MBB.successors()) {
        Own.first |= LiveIns[S->getNumber()].first;
        Own.second |= LiveIns[S->getNumber()].second;
      }
    }
    return;
  }
  MachineBasicBlock::iterator End = MBB.end();
  unsigned Count = Size, InRegion = 0;
  MachineBasicBlock::iterator I = MBB.end();
  while (I != MBB.begin()) {
    MachineBasicBlock::iterator Prev = std::prev(I);
    MachineInstr &MI = *Prev;
    if (isBoundary(MI, Size, InRegion)) {
      // The region lies strictly between Prev and End. run() moves instructions only inside that
      // range, so Prev stays valid and the walk can go on from it.
      if (InRegion) {
        MachineBasicBlock::iterator Begin = std::next(Prev);
        run(&MBB, Begin, End, Count);
      }
      End = Prev;
      Count -= InRegion + 1;
      InRegion = 0;
      I = Prev;
      continue;
    }
    if (!MI.isDebugValue())
      ++InRegion;
    I = Prev;
  }
  if (InRegion)
    run(&MBB, MBB.begin(), End, Count);
}

void VGPUScheduleDAG::initFunction() {
  unsigned Gen = ST.getTripleGeneration();
  IsGen3 = ST.isMk1();
  GenAbove2 = Gen > 2;
  GenAbove4 = Gen > 4;
  Gen6 = Gen >= 6;
  ShaderKind = VGPU::getShaderKind(Mod);
  Language = VGPU::getShaderLanguage(Mod);
  VGPUSchedTargetState &S = TM.getSchedState();
  Modes = VGPUSchedModes();
  // Copies of the options: a compile does not change the next one's.
  Modes.ForceGrouping = ForceGrouping;
  Modes.GroupSizeOption = GroupSize;
  Modes.GroupRestart = GroupSize;
  BlockCount = MF.size();
  MultiBlock = BlockCount > 1;
  if (Gen6 && (S.Gen6SingleBlock || VGPU::isShaderKindInMidSet(Mod)))
    MultiBlock = false;
  SmallPtrSet<const MachineBasicBlock *, 16> Seen;
  HasBackEdge = false;
  for (const MachineBasicBlock &B : MF) {
    // The block is inserted before its successors are tested, so a block that branches to itself
    // counts as a back edge. Otherwise the test follows layout order, not dominance.
    Seen.insert(&B);
    for (const MachineBasicBlock *Su : B.successors())
      HasBackEdge |= Seen.count(Su) != 0;
    if (HasBackEdge)
      break;
  }
  unsigned N = MRI.getNumVirtRegs();
  // Sized as a block is scheduled (run) or read across blocks: every reader
  // grows a set to the registers first or takes any size.
  LiveIns.assign(MF.getNumBlockIDs(), {BitVector(), BitVector()});
  Q.ScratchFull.resize(N);
  Q.ScratchHalf.resize(N);
  Q.BlockCount = BlockCount;
  Q.InterpBonusOff = MultiBlock;
  Q.Peak = 0;
  Q.LongLived = 0;
  bool L7 = VGPU::isLang7Kind7(Mod) || VGPU::isLang7Kind14(Mod);
  // A request from the target state turns unified mode on regardless of the generation, the shader
  // kind and the disable-unified option, which affect just the automatic choice. CrossBlock is
  // derived from the result and has to follow it.
  Modes.Unified = S.UnifiedRequest ||
                  (Gen6 && !L7 && !VGPU::isShaderKindInMidSet(Mod) &&
                   !DisableUnified);
  Modes.CrossBlock = Modes.Unified || (VGPU::isShaderKindInMidSet(Mod) && Gen6);
  Q.MaxWaves = ST.getMaxWavesForRegs(0, 1);
}

void VGPUScheduleDAG::scheduleFunction() {
  initFunction();
  VGPUSchedTargetState &S = TM.getSchedState();
  if (Modes.CrossBlock) {
    // Evaluated before any region runs, because chooseScenario can set RegFootprint to zero.
    Modes.FunctionBudgetKnown =
        S.RegFootprint && TM.computeFunctionRegisterBudget(MF) != 0;
    // Post-order reaches a block after its successors except along back edges, so their live-in
    // sets are filled when the block reads them. Across a back edge it sees just what has been
    // recorded so far. Blocks unreachable from the entry are not visited.
    for (MachineBasicBlock *B : post_order(&MF.front()))
      scheduleBlock(*B, true);
  } else {
    // Without cross-block liveness a block's sets serve its own regions
    // only: they are given back once the block is done.
    for (MachineBasicBlock &B : MF) {
      scheduleBlock(B, false);
      LiveIns[B.getNumber()] = {BitVector(), BitVector()};
    }
  }
}

// ---------------------------------------------------------------------------
// The pass.

char VGPUScheduler::ID = 0;

void VGPUScheduler::getAnalysisUsage(AnalysisUsage &AU) const {
  // Instructions move within their block and no branch or edge is changed, so the control flow
  // graph survives.
  AU.setPreservesCFG();
  AU.addRequired<MachineDominatorTreeWrapperPass>();
  AU.addRequired<MachineLoopInfoWrapperPass>();
  MachineFunctionPass::getAnalysisUsage(AU);
}

bool VGPUScheduler::doInitialization(Module &) {
  // Forgets the last module, since a new one may be allocated at the same address and would then
  // keep the old move count.
  CountedModule = nullptr;
  return false;
}

bool VGPUScheduler::runOnMachineFunction(MachineFunction &MF) {
  if (MF.getName() == "__vorx_preallocRegisterFunc")
    return false;
  // The scheduler writes to the target machine's scheduling state and stored wave mode, while the
  // function offers it as const.
  auto &TM = const_cast<VGPUTargetMachine &>(
      static_cast<const VGPUTargetMachine &>(MF.getTarget()));
  const Module &M = *MF.getFunction().getParent();
  // "max-move" counts per compilation.
  if (CountedModule != &M) {
    CountedModule = &M;
    TM.getSchedState().CountMove = 0;
  }
  // Scheduling may change the stored wave mode, so it is put back at the end and one function does
  // not influence the next. The two language 7 kinds use the stored value directly instead of
  // computing one.
  uint32_t Saved = TM.getStoredWaveMode();
  VGPUScheduleDAG DAG(MF);
  if (!VGPU::isLang7Kind7(M) && !VGPU::isLang7Kind14(M))
    DAG.Q.WaveMode = TM.getWaveMode(0, M);
  else
    DAG.Q.WaveMode = Saved;
  DAG.scheduleFunction();
  TM.setStoredWaveMode(Saved);
  return true;
}

FunctionPass *llvm::createVGPUSchedulerPass() { return new VGPUScheduler(); }

// May be called repeatedly; call_once makes the registration happen a single time even with
// several threads. The analyses are initialized first because the pass requires them, and the
// PassInfo is left allocated because the registry keeps referring to it.
void llvm::registerVGPUScheduler() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry &R = *PassRegistry::getPassRegistry();
    initializeMachineDominatorTreeWrapperPassPass(R);
    initializeMachineLoopInfoWrapperPassPass(R);
    R.registerPass(*new PassInfo("VGPU List Scheduler", "VGPUScheduler",
                                 &VGPUScheduler::ID,
                                 PassInfo::NormalCtor_t(
                                     callDefaultCtor<VGPUScheduler>),
                                 false, false));
    registerVGPUPassFactory("VGPUScheduler", [](const VGPUPassArgs &) {
      return createVGPUSchedulerPass();
    });
  });
}
