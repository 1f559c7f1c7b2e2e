//===- VGPUScheduler.h - Pre-allocation list scheduler ----------*- C++ -*-===//
//
// The list scheduler that reorders each region of a block while registers
// are virtual: its graph (VGPUScheduleDAG), its ready queue (VGPUSchedQueue)
// and the pass (VGPUScheduler).
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_SCHEDULER_H
#define VGPU_SCHEDULER_H

#include "VGPUPassConfig.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/CodeGen/ScheduleDAG.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace llvm {

class MachineBasicBlock;
class MachineInstr;
class MachineRegisterInfo;
class VGPUTargetMachine;
class VGPUSubtarget;

namespace vgpusched {

enum Scenario : unsigned {
  Default = 0,
  MinNops,
  MinRegs,
  Balanced,
  LimitRegs,
  VsFs,
  PreserveMinRegs,
  WindowMinRegs,
  ForceGroup
};

enum Direction : unsigned { DirDefault = 0, Fwd = 1, Bwd = 2 };

// Unit properties.
enum : uint32_t {
  Scheduled = 1u << 0,
  Queued = 1u << 1,
  FeedsKill = 1u << 2,
  WaitsLL = 1u << 3,
  LongLat = 1u << 4,
  Texture = 1u << 5,
  Memory = 1u << 6,
  SFU = 1u << 7,
  Move = 1u << 8,
  Kill = 1u << 9,
  Interp = 1u << 10,
  ReadsReg = 1u << 11,
  UsesTexRes = 1u << 12,
  UsesLLRes = 1u << 13,
  Store = 1u << 14,
  LLLoad = 1u << 15,
  ARMove = 1u << 16,
  ARUser = 1u << 17,
  LastUse = 1u << 18,
  Combine = 1u << 19,
};

// Results of a comparison.
enum Verdict { Keep, Take, Undecided };

} // namespace vgpusched

// The fields a scheduling unit has beyond LLVM's SUnit, by node number.
struct VGPUUnitInfo {
  unsigned RegDefs = 0;
  uint16_t Weight = 1;
  uint16_t DefCount = 0;
  uint16_t Resource = 0xFFFF;
  uint32_t Props = 0;
  unsigned EarliestReader = 0;
  int PressureAfter = -1;
  unsigned Freed = 0;
  unsigned Label = 0;
  // The register cost, computed in the pop numbered CostPop.
  int Cost = 0;
  unsigned CostPop = 0;
  // The definitions the register cost counts, under DefsScenario + 1.
  unsigned Defs = 0, DefsScenario = 0;
  // isConstantRegisterCopy(U, false) for the pop numbered CopyPop.
  unsigned CopyPop = 0;
  bool ConstCopy = false;
  // Top-down under the fewest-nops scenario, taken when the unit is
  // queued: no kill, kill feeder or texture (Plain), and the terms that
  // hold while it waits: constant copy, lone definition, ready cycle,
  // height, successors left and position.
  bool Plain = false, PlainCopy = false, PlainLonely = false;
  unsigned PlainReady = 0, PlainKey = 0, PlainSuccs = 0, PlainPos = 0;
  // The last four in two words, each greater first: not lonely and the
  // height, then the successors left and the position.
  uint64_t PlainRank[2] = {0, 0};
  // A combine unit: its source definitions, then EXTENDREGUSE pseudos.
  std::vector<MachineInstr *> Members;
  bool has(uint32_t P) const { return (Props & P) != 0; }
};

// The mode flags of a function and of its current region.
struct VGPUSchedModes {
  unsigned Scenario = vgpusched::Default;
  // Per function.
  bool Unified = false, CrossBlock = false, FunctionBudgetKnown = false;
  bool FootprintLimited = false, FirstRegion = true;
  bool ForceGrouping = false; // per-function copy of "force-grouping"
  unsigned GroupSizeOption = 4; // per-function copy of "group-size"
  unsigned GroupRestart = 4;
  // Per region.
  bool Lang7Kind7Or14 = false, TextureGrouping = false, HasLongLatency = false;
  bool MidsetLanguage = false, BottomUp = false, CountLoadsAsTextures = false;
  bool ScenarioBased = false, HalfPacking = false, LongLatencyGrouping = false;
  bool TopDownGen6 = false, ManyUnits = false;
  bool ForceGroupShape = false, ShapeRatio = false, ShapeExact = false;
  bool ManyStores = false, HasSuccessors = false, SameResourceGrouping = false;
  bool StrictFreedOrder = false, HoistInterpolation = false;
  bool HoistInterpolationStrict = false, CrossBlockLiveness = false;
  bool MarkedBlock = false;
  unsigned GroupSize = 0, RegLimit = 0;
};

// Counts taken while the graph is built.
struct VGPURegionCounts {
  unsigned Units = 0, Textures = 0, TextureWeight = 0;
  unsigned KillTextures = 0, KillTextureWeight = 0;
  unsigned LongLatency = 0, Memory = 0, SFU = 0, Stores = 0;
  unsigned CombinedLoads = 0, RegDefs = 0, TotalLatency = 0;
  bool SawIMGhof = false, SawInlineAsm = false;
  unsigned Peak = 0, TextureChains = 0;
  std::vector<SUnit *> Kills;
};

class VGPUScheduleDAG;
struct VGPUSchedRegTables;

class VGPUSchedQueue : public SchedulingPriorityQueue {
public:
  explicit VGPUSchedQueue(VGPUScheduleDAG &G) : DAG(G) {}

  bool isBottomUp() const override { return false; }
  void initNodes(std::vector<SUnit> &SU) override;
  void addNode(const SUnit *) override {}
  void updateNode(const SUnit *) override {}
  void releaseState() override;
  bool empty() const override { return Queue.empty(); }
  void push(SUnit *U) override;
  SUnit *pop() override;
  void remove(SUnit *U) override;
  void dump(ScheduleDAG *) const override;
  void scheduledNode(SUnit *) override {}
  void unscheduledNode(SUnit *) override {}

  void scheduled(SUnit *P);
  void resetCounters();

  // Register bookkeeping.
  int getRegisterDelta(const MachineInstr &MI, bool Commit, bool InGroup,
                       std::set<unsigned> *StartedFull = nullptr,
                       std::set<unsigned> *StartedHalf = nullptr,
                       std::set<unsigned> *EndedFull = nullptr,
                       std::set<unsigned> *EndedHalf = nullptr);
  int getUnitDelta(const SUnit *U);
  void commitUnit(const SUnit *U);
  void recount();
  int getRegisterCost(SUnit *U);
  void topDownScheduled(const SUnit *U);

  // Comparisons.
  vgpusched::Verdict compareLatency(SUnit *B, SUnit *X, int RB, int RX,
                                    unsigned L, bool WithPressure);
  vgpusched::Verdict compareTextureGroup(SUnit *B, SUnit *X, int RB, int RX);
  bool isConstantRegisterCopy(const SUnit *U, bool Strict) const;
  bool isRegisterCritical(int D) const;
  unsigned countFreedDefs(const SUnit *U, bool Restricted, unsigned Depth) const;
  int getLiveRangeBalance(const SUnit *U);
  int getTextureGroupCost(const SUnit *U, int D);
  bool compareTopDown(SUnit *B, SUnit *X);
  bool compareBottomUp(SUnit *B, SUnit *X);

  // Terms.
  bool countsAsTexture(const SUnit *U) const;
  unsigned key(const SUnit *U) const;
  unsigned slack(const SUnit *U) const;
  unsigned position(const SUnit *U) const;
  bool comesFirst(const SUnit *A, const SUnit *B) const;
  bool groupOpen() const { return Counter != 0 && Counter != groupSize(); }
  unsigned groupSize() const;
  bool isHinted(unsigned Reg) const;

  // State the list loops and the tests read and write.
  std::vector<SUnit *> Queue, LongLatencyList;
  // The queued units that are not plain.
  unsigned NotPlain = 0;
  unsigned Counter = 0, StoreRun = 0, ReadyTexWeight = 0, TexturesPicked = 0;
  unsigned RemainingTexWeight = 0, ChainShare = 0, SFULeft = 0;
  uint16_t CurResource = 0xFFFF;
  SUnit *LastPicked = nullptr, *Critical = nullptr;
  unsigned ReadyLatency = 0, RemainingLatency = 0;
  bool Waiting = false, KillFlag = false, InterpBonusOff = false;
  unsigned RegDefsLeft = 0;
  unsigned Packed = 0, Current = 0, Peak = 0, LongLived = 0, BlockCount = 1;
  unsigned TDLive = 0, TDHinted = 0, TDPeak = 0;
  std::vector<unsigned> RemainingUses;
  // The entries of RemainingUses made nonzero since it was last emptied.
  std::vector<unsigned> RemainingTouched;
  BitVector ScratchFull, ScratchHalf, Started;
  BitVector *LiveFull = nullptr, *LiveHalf = nullptr;
  unsigned CurCycle = 0;
  // Numbers the pops; a unit's ready-time answers hold within one.
  unsigned PopNumber = 1;
  unsigned WaveMode = 0, MaxWaves = 0;

private:
  // The top-down tournament's course at the last pop: after the units at
  // 0..K, the best so far (TraceBest[K]) and KillFlag (TraceKill[K]). The
  // first TraceLen entries hold for the queue as it stands; the inputs the
  // comparisons read beyond the units' own are kept beside them.
  struct TraceInputs {
    unsigned Counter = 0, ReadyTexWeight = 0, RemainingTexWeight = 0;
    unsigned LongLatency = 0, Live = 0, Scenario = 0, GroupSize = 0;
    unsigned RegLimit = 0;
    uint16_t CurResource = 0xFFFF;
    bool AboveLimit = false, AboveThreshold = false, OverLimit = false;
    bool TextureGrouping = false, SameResourceGrouping = false;
    bool ForceGroupShape = false, TopDownGen6 = false;
    bool operator==(const TraceInputs &O) const;
  };
  TraceInputs traceInputs() const;
  // The pick when every queued unit is plain (above); false otherwise.
  bool pickPlain(unsigned &Best);
  bool lonely(const SUnit *U) const;
  // Drops the entries whose comparisons may now answer otherwise.
  void refreshTrace();
  std::vector<unsigned> TraceBest;
  std::vector<bool> TraceKill;
  unsigned TraceLen = 0, TraceCycle = 0;
  TraceInputs TraceIn;

  VGPUScheduleDAG &DAG;
  std::vector<SUnit> *Units = nullptr;
};

class VGPUScheduleDAG : public ScheduleDAG {
public:
  VGPUScheduleDAG(MachineFunction &MF);
  ~VGPUScheduleDAG() override;

  void dumpNode(const SUnit &SU) const override;
  void dump() const override;
  std::string getGraphNodeLabel(const SUnit *SU) const override;
  std::string getDAGName() const override;
  std::string getNodeAttributes(const SUnit *SU) const;
  std::string getEdgeAttributes(const SUnit *SU, unsigned K) const;

  unsigned computeLatency(SUnit *U);
  void computeOperandLatency(SUnit *D, SUnit *U, SDep &E);
  bool forceUnitLatencies() const { return false; }
  void emitSchedule();

  // Prepares one region and schedules it.
  void run(MachineBasicBlock *B, MachineBasicBlock::iterator Begin,
           MachineBasicBlock::iterator End, unsigned Count);
  void schedule();
  void buildSchedGraph();
  void initUnit(SUnit *U, MachineInstr *MI);
  void labelPart(SUnit *Root, unsigned Label);
  void labelParts();
  void chooseScenario();
  void setRegionModes();
  void listScheduleBottomUp();
  void listScheduleTopDown();
  void updateLongLived();
  void scheduleFunction();
  // The per-function state, without scheduling.
  void initFunction();
  void scheduleBlock(MachineBasicBlock &MBB, bool AllBlocks);

  VGPUUnitInfo &info(const SUnit *U) {
    return U == &EntrySU || U == &ExitSU ? EdgeInfo : Info[U->NodeNum];
  }
  const VGPUUnitInfo &info(const SUnit *U) const {
    return U == &EntrySU || U == &ExitSU ? EdgeInfo : Info[U->NodeNum];
  }
  bool isBoundary(const MachineInstr &MI, unsigned BlockSize,
                  unsigned RegionSize) const;
  bool isConstVReg(unsigned Reg) const;
  bool countsAsTextureUnit(const VGPUUnitInfo &I) const;
  // Two units (Earlier above Later) whose memory accesses may conflict.
  bool mustKeepOrder(const SUnit &Earlier, const SUnit &Later) const;
  bool isFullVReg(unsigned Reg) const;

  // Function state.
  VGPUTargetMachine &TM;
  const VGPUSubtarget &ST;
  const Module &Mod;
  bool IsGen3 = false, GenAbove2 = false, GenAbove4 = false, Gen6 = false;
  unsigned ShaderKind = 0, Language = 0;
  unsigned BlockCount = 0;
  bool MultiBlock = false, HasBackEdge = false;
  std::vector<std::pair<BitVector, BitVector>> LiveIns;
  DenseMap<unsigned, unsigned> LongLivedFull, LongLivedHalf;
  VGPUSchedModes Modes;
  VGPURegionCounts Counts;
  VGPUSchedQueue Q;
  unsigned PrevRegLimit = 0, PrevGroupSize = 0;
  bool PrevHadLongLatency = false;

  // Region.
  MachineBasicBlock *BB = nullptr;
  MachineBasicBlock::iterator RegionBegin, RegionEnd;
  unsigned RegionCount = 0;
  std::vector<MachineInstr *> KeptPrefix, KeptTail;
  std::vector<SUnit *> Sequence;
  std::vector<std::pair<unsigned, MachineInstr *>> RegionInstrs, FreeDebug;
  std::vector<MachineInstr *> TiedDebug;
  bool RegionHasDebug = false;
  bool KillScheduled = false;
  std::vector<VGPUUnitInfo> Info;
  VGPUUnitInfo EdgeInfo;
  DenseMap<const MachineInstr *, SUnit *> UnitOf;
  std::vector<SUnit *> ExitUsers; // units with a data edge to the exit
  // The graph builder's register tables, kept from region to region.
  std::unique_ptr<VGPUSchedRegTables> RegTables;
  // The graph builder's list of the region's instructions, kept for its room.
  std::vector<MachineInstr *> GraphInstrs;
};

class VGPUScheduler : public VGPUMachineFunctionPass {
public:
  static char ID;
  VGPUScheduler() : VGPUMachineFunctionPass(ID) {}
  StringRef getPassName() const override { return "VGPU List Scheduler"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnMachineFunction(MachineFunction &MF) override;
  bool doInitialization(Module &M) override;
  void doDirectInitialization(Module &M) override { doInitialization(M); }

private:
  // The module whose compile set the comparison counter up.
  const Module *CountedModule = nullptr;
};

FunctionPass *createVGPUSchedulerPass();
void registerVGPUScheduler();

// The value of "max-move" (-1: no limit).
int getVGPUSchedMaxMove();

// Two instructions of a block, A before B, whose order the schedule keeps
// for memory's sake: conflicting accesses, and barriers, fences, inline
// assembly and kills against every access.
bool vgpuSchedMemoryOrdered(const MachineInstr &A, const MachineInstr &B);

// Schedule check: the instructions of each region before scheduling
// (recorded when "vgpu-sched-check" is on) against the block afterwards.
// An empty result means the order keeps every dependence.
std::string checkScheduledRegion(const std::vector<MachineInstr *> &Before,
                                 const std::vector<MachineInstr *> &After);
// The failures the check found in this process, cleared on read.
std::string takeVGPUSchedCheckFailure();

} // namespace llvm

#endif // VGPU_SCHEDULER_H
