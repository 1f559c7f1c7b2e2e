//===- VGPUSchedQueue.cpp - The list scheduler's ready queue --------------===//
//
// The ready units, the texture-group state, the live-register counts and
// the comparison of a candidate with the best unit so far.
//
//===----------------------------------------------------------------------===//

#include "VGPUScheduler.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>

using namespace llvm;
using namespace llvm::vgpusched;

using II = VGPUInstrInfo;

// Holds the units that are ready to schedule and picks the next one by a tournament: pop walks the
// queue and matches the best unit so far against each later one, top-down or bottom-up as the
// modes say. Two register models feed the comparisons. Bottom-up rules read the live bit sets,
// which commitUnit changes and recount turns into Current, Packed and Peak; top-down rules read
// TDLive and RemainingUses, kept by topDownScheduled. A top-down pop also records its course so
// that the next one can resume part-way, so code that reorders the queue or changes a freed count
// must cut TraceLen.
void VGPUSchedQueue::initNodes(std::vector<SUnit> &SU) {
  Units = &SU;
  ReadyLatency = 0;
  RemainingLatency = DAG.Counts.TotalLatency;
  Critical = nullptr;
  Waiting = false;
}

void VGPUSchedQueue::releaseState() {
  TDLive = 0;
  Units = nullptr;
  TraceLen = 0;
}

// CurResource 0xFFFF means that no resource is being grouped, and Counter starts from GroupRestart
// rather than from zero. PopNumber is left running, so a cost or copy answer stamped before the
// reset cannot match a later pop.
void VGPUSchedQueue::resetCounters() {
  Queue.clear();
  NotPlain = 0;
  LongLatencyList.clear();
  Counter = DAG.Modes.GroupRestart;
  StoreRun = ReadyTexWeight = TexturesPicked = 0;
  RemainingTexWeight = ChainShare = 0;
  CurResource = 0xFFFF;
  LastPicked = Critical = nullptr;
  KillFlag = false;
  RegDefsLeft = DAG.Counts.RegDefs;
  TDLive = TDHinted = TDPeak = 0;
  CurCycle = 0;
  TraceLen = 0;
}

unsigned VGPUSchedQueue::groupSize() const { return DAG.Modes.GroupSize; }

bool VGPUSchedQueue::countsAsTexture(const SUnit *U) const {
  return DAG.countsAsTextureUnit(DAG.info(U));
}

// Length of the dependence path on the far side of the unit, seen from where scheduling starts:
// depth when going bottom-up, height when going top-down. A greater key means more latency still
// hangs on this unit.
unsigned VGPUSchedQueue::key(const SUnit *U) const {
  return DAG.Modes.BottomUp ? const_cast<SUnit *>(U)->getDepth()
                            : const_cast<SUnit *>(U)->getHeight();
}

// Cycles until the unit's operands or users are ready. With a ready cycle of 12 and CurCycle 9 the
// slack is 3; at CurCycle 15 it is 0, because the test keeps the unsigned difference from
// wrapping.
unsigned VGPUSchedQueue::slack(const SUnit *U) const {
  unsigned Ready = DAG.Modes.BottomUp ? const_cast<SUnit *>(U)->getHeight()
                                      : const_cast<SUnit *>(U)->getDepth();
  return Ready > CurCycle ? Ready - CurCycle : 0;
}

// A unit without ReadsReg is placed where its earliest reader stands instead of at its own number,
// so position order follows the place where its value is wanted.
unsigned VGPUSchedQueue::position(const SUnit *U) const {
  const VGPUUnitInfo &I = DAG.info(U);
  return I.has(ReadsReg) ? U->NodeNum : I.EarliestReader;
}

// Node numbers break equal positions, so two different units never tie and the final rule of each
// comparison can always decide.
bool VGPUSchedQueue::comesFirst(const SUnit *A, const SUnit *B) const {
  unsigned PA = position(A), PB = position(B);
  return PA < PB || (PA == PB && A->NodeNum < B->NodeNum);
}

bool VGPUSchedQueue::isHinted(unsigned Reg) const {
  auto H = DAG.MRI.getRegAllocationHint(Reg);
  unsigned T = H.first;
  return (T == 1 || T == 3 || T == 4 || T == 5) && !(H.second.id() & 0xFF00);
}

// ---------------------------------------------------------------------------
// Register footprint.

int VGPUSchedQueue::getRegisterDelta(const MachineInstr &MI, bool Commit,
                                     bool InGroup,
                                     std::set<unsigned> *StartedFull,
                                     std::set<unsigned> *StartedHalf,
                                     std::set<unsigned> *EndedFull,
                                     std::set<unsigned> *EndedHalf) {
  // The count runs as seen from below: a definition of a live value ends its range and adds 1, a
  // read of a value not yet live starts one and subtracts 1. A negative result therefore means
  // that more registers are needed above the instruction. A definition that nothing below reads
  // counts as nothing.
  int Full = 0, Half = 0;
  bool HP = DAG.Modes.HalfPacking;
  // Without commit, a read of a value this instruction defines starts its
  // range again, as the committed effect would.
  SmallVector<unsigned, 4> EndedHere, StartedHere;
  // The sets are indexed by virtual register number and may be shorter than the current register
  // count, so they grow before the first test. LiveFull and LiveHalf must already point at sets,
  // since they are dereferenced here.
  unsigned N = DAG.MRI.getNumVirtRegs();
  if (ScratchFull.size() < N)
    ScratchFull.resize(N), ScratchHalf.resize(N);
  if (LiveFull->size() < N)
    LiveFull->resize(N), LiveHalf->resize(N);
  for (unsigned K = 0; K != MI.getNumOperands(); ++K) {
    const MachineOperand &MO = MI.getOperand(K);
    if (!MO.isReg() || !MO.getReg().isVirtual() || DAG.isConstVReg(MO.getReg()))
      continue;
    unsigned Idx = MO.getReg().virtRegIndex();
    bool IsFull = DAG.isFullVReg(MO.getReg());
    BitVector &Live = IsFull ? *LiveFull : *LiveHalf;
    int &D = IsFull ? Full : Half;
    if (MO.isDef()) {
      if (Live.test(Idx)) {
        ++D;
        if (std::set<unsigned> *E = IsFull ? EndedFull : EndedHalf)
          E->insert(MO.getReg());
        if (Commit)
          Live.reset(Idx);
        else
          EndedHere.push_back(MO.getReg());
      }
      continue;
    }
    if (!MO.readsReg())
      continue;
    // With half packing, the scratch sets make a trial count each read register once. They outlive
    // this call when InGroup is set, which lets the members of one group share the reads.
    if (HP && !Commit) {
      BitVector &S = IsFull ? ScratchFull : ScratchHalf;
      if (S.test(Idx))
        continue;
      S.set(Idx);
    }
    Register Reg = MO.getReg();
    if (!Commit && is_contained(StartedHere, Reg))
      continue;
    // Take v1 = add v1, v2 with v1 live below and v2 not. The definition gives +1; the read of v1
    // is counted although its Live bit is still set, because EndedHere lists it, and v2 gives
    // another -1. The trial total is -1, as a commit would find.
    if (Live.test(Idx) && !(!Commit && is_contained(EndedHere, Reg)))
      continue;
    if (!Commit)
      StartedHere.push_back(Reg);
    --D;
    if (std::set<unsigned> *S = IsFull ? StartedFull : StartedHalf)
      S->insert(MO.getReg());
    if (Commit) {
      if (MI.isPHI() && DAG.Modes.CrossBlockLiveness &&
          K + 1 < MI.getNumOperands() && MI.getOperand(K + 1).isMBB()) {
        // A PHI reads its operand on the edge from the incoming block, so the register is recorded
        // in that block's set and not in Live. The increment below takes back the decrement above,
        // leaving the committed delta unchanged.
        auto &In = DAG.LiveIns[MI.getOperand(K + 1).getMBB()->getNumber()];
        BitVector &Seed = IsFull ? In.first : In.second;
        if (Seed.size() < N)
          Seed.resize(N);
        Seed.set(Idx);
        ++D; // live below the incoming block, not here
      } else {
        Live.set(Idx);
      }
    }
  }
  // A caller that passes InGroup must clear both scratch sets itself after its last call;
  // otherwise the next trial would skip registers left over from this one.
  if (!InGroup && !Commit) {
    ScratchFull.reset();
    ScratchHalf.reset();
  }
  // Two halves share one full register, rounded upwards: 3 becomes 2, -3 becomes -1, and -1
  // becomes 0, so one newly started half costs nothing.
  if (HP)
    Half = (Half + 1) >> 1;
  return Full + Half;
}

// Trial delta of a whole unit, without changing the live sets. Every member of a combine is
// measured against the same live sets, and only the scratch sets carry over from one to the next.
// A unit with no instruction gives 0.
int VGPUSchedQueue::getUnitDelta(const SUnit *U) {
  const VGPUUnitInfo &I = DAG.info(U);
  if (!U->getInstr())
    return 0;
  if (!I.has(Combine))
    return getRegisterDelta(*U->getInstr(), false, false);
  int D = getRegisterDelta(*U->getInstr(), false, true);
  for (auto It = I.Members.rbegin(); It != I.Members.rend(); ++It)
    D += getRegisterDelta(**It, false, true);
  ScratchFull.reset();
  ScratchHalf.reset();
  return D;
}

// Makes the unit's effect on the live sets permanent, its own instruction first and then the
// members from last to first, so each sees the ranges started by those below it. The counts in
// Current, Packed and Peak do not follow until recount runs.
void VGPUSchedQueue::commitUnit(const SUnit *U) {
  const VGPUUnitInfo &I = DAG.info(U);
  if (U->getInstr())
    getRegisterDelta(*U->getInstr(), true, false);
  for (auto It = I.Members.rbegin(); It != I.Members.rend(); ++It)
    getRegisterDelta(**It, true, false);
}

// With 10 full and 3 half registers live, Packed is 12; Current is 12 under half packing and 13
// without it. Peak only rises here. Null live sets count as empty.
void VGPUSchedQueue::recount() {
  unsigned F = LiveFull ? LiveFull->count() : 0;
  unsigned H = LiveHalf ? LiveHalf->count() : 0;
  Packed = F + (H + 1) / 2;
  Current = DAG.Modes.HalfPacking ? Packed : F + H;
  Peak = std::max(Peak, Current);
}

// Registers live after a top-down pick of U: those live now, less the ones whose last use is here,
// plus the ones it defines. With TDLive 20, 2 freed and 4 defined the cost is 22. The stamp
// CostPop makes repeated comparisons within one pop reuse the answer.
int VGPUSchedQueue::getRegisterCost(SUnit *U) {
  VGPUUnitInfo &I = DAG.info(U);
  if (I.CostPop == PopNumber)
    return I.Cost;
  unsigned Freed = 0;
  for (const SDep &P : U->Preds) {
    if (P.getKind() != SDep::Data || !P.getReg() ||
        !Register(P.getReg()).isVirtual() || DAG.isConstVReg(P.getReg()))
      continue;
    unsigned Idx = Register(P.getReg()).virtRegIndex();
    if (Idx < RemainingUses.size() && RemainingUses[Idx] == 1)
      ++Freed;
  }
  I.Freed = Freed;
  unsigned S = DAG.Modes.Scenario;
  // The definition count depends on the scenario but not on the pop, so it is kept across pops.
  // Storing the scenario plus one keeps scenario 0 apart from a field that is still zero.
  if (I.DefsScenario == S + 1) {
    I.Cost = int(TDLive) - int(Freed) + int(I.Defs);
    I.CostPop = PopNumber;
    return I.Cost;
  }
  unsigned Defs = 0;
  const MachineInstr *MI = U->getInstr();
  if (I.has(Combine)) {
    Defs = II::getCombineVecWidth(*MI);
  } else if (MI && I.has(Texture)) {
    VGPUOperandDesc D;
    II::getDstOperandInfo(D, *MI, 0);
    Defs = D.Count;
  } else if (MI) {
    bool ConstDef = false;
    for (const MachineOperand &MO : MI->defs()) {
      ++Defs;
      ConstDef |= MO.isReg() && MO.getReg().isVirtual() &&
                  DAG.isConstVReg(MO.getReg());
    }
    // One constant register among the definitions makes the whole instruction count as defining
    // nothing.
    if (ConstDef)
      Defs = 0;
    // Under these two scenarios, several definitions whose first register has hint type 3 or 6 are
    // charged as a single register.
    if ((S == MinRegs || S == Balanced) && Defs >= 2 &&
        MI->getOperand(0).isReg() && MI->getOperand(0).getReg().isVirtual() &&
        !DAG.isConstVReg(MI->getOperand(0).getReg())) {
      unsigned T = DAG.MRI.getRegAllocationHint(MI->getOperand(0).getReg()).first;
      if (T == 3 || T == 6)
        Defs = 1;
    }
  }
  I.Defs = Defs;
  I.DefsScenario = S + 1;
  I.Cost = int(TDLive) - int(Freed) + int(Defs);
  I.CostPop = PopNumber;
  return I.Cost;
}

// Moves the top-down live count past U. RemainingUses holds, for each register, the data edges to
// readers not yet scheduled: an edge into U takes one away, an edge out of U adds one. Under
// MinNops the count is kept only when the group shape is forced together with texture grouping.
void VGPUSchedQueue::topDownScheduled(const SUnit *U) {
  if (DAG.Modes.Scenario == MinNops &&
      !(DAG.Modes.ForceGroupShape && DAG.Modes.TextureGrouping))
    return;
  unsigned N = DAG.MRI.getNumVirtRegs();
  if (RemainingUses.size() < N)
    RemainingUses.resize(N);
  for (const SDep &P : U->Preds) {
    if (P.getKind() != SDep::Data || !Register(P.getReg()).isVirtual())
      continue;
    unsigned Idx = Register(P.getReg()).virtRegIndex();
    if (!RemainingUses[Idx])
      continue;
    // A freed count may change: the tournament starts again.
    TraceLen = 0;
    if (--RemainingUses[Idx] == 0) {
      TDLive -= TDLive ? 1 : 0;
      if (isHinted(P.getReg()) && TDHinted)
        --TDHinted;
    }
  }
  bool Became = false;
  for (const SDep &S : U->Succs) {
    if (S.getKind() != SDep::Data || !Register(S.getReg()).isVirtual())
      continue;
    unsigned Idx = Register(S.getReg()).virtRegIndex();
    // Only the first edge makes the register live. A value with three reading edges raises TDLive
    // by 1 and leaves RemainingUses at 3, so the third reader is the one that frees it.
    if (RemainingUses[Idx]++ == 0) {
      RemainingTouched.push_back(Idx);
      ++TDLive;
      Became = true;
      if (isHinted(S.getReg()))
        ++TDHinted;
    }
  }
  // No successor edge made a register live, so the definitions are added to TDLive directly. No
  // RemainingUses entry stands behind them, and the loop over predecessors will not release them.
  if (!Became) {
    const VGPUUnitInfo &I = DAG.info(U);
    if (I.has(Combine))
      TDLive += II::getCombineVecWidth(*U->getInstr());
    else if (U->getInstr())
      TDLive += U->getInstr()->getDesc().getNumDefs();
  }
  TDPeak = std::max(TDPeak, TDLive);
}

// ---------------------------------------------------------------------------
// Queue operations.

void VGPUSchedQueue::push(SUnit *U) {
  Queue.push_back(U);
  const VGPUSchedModes &M = DAG.Modes;
  if ((M.LongLatencyGrouping || M.ForceGroupShape) && countsAsTexture(U)) {
    int D = getUnitDelta(U);
    // Textures are inserted by falling register delta, a newcomer going before those with an equal
    // one. The deltas are measured at this moment; later commits and the swap in pop can disturb
    // the order, so readers may not rely on it being sorted.
    auto It = LongLatencyList.begin();
    while (It != LongLatencyList.end() && getUnitDelta(*It) > D)
      ++It;
    LongLatencyList.insert(It, U);
  }
  VGPUUnitInfo &I = DAG.info(U);
  I.Props |= Queued;
  // A queued unit's successors wait for it: these terms hold until it is
  // picked.
  I.Plain = !M.BottomUp && M.Scenario == MinNops &&
            !I.has(Kill | FeedsKill | Texture) && !countsAsTexture(U);
  if (I.Plain) {
    I.PlainCopy = isConstantRegisterCopy(U, false);
    I.PlainLonely = lonely(U);
    I.PlainReady = U->getDepth();
    I.PlainKey = key(U);
    I.PlainSuccs = U->NumSuccsLeft;
    I.PlainPos = position(U);
    // Each word packs two terms so that one integer comparison settles both, the upper term first.
    // A unit that is not lonely with key 7 gives 0x100000007 and beats a lonely one with key 100,
    // which gives 0x64.
    I.PlainRank[0] = uint64_t(!I.PlainLonely) << 32 | I.PlainKey;
    I.PlainRank[1] = uint64_t(I.PlainSuccs) << 32 | I.PlainPos;
  } else {
    ++NotPlain;
  }
  if (M.ScenarioBased) {
    // Critical is the queued unit with the greatest key, and the earlier one stays on a tie. The
    // latency is added on either path, as ReadyLatency covers all queued units.
    if (Critical && key(U) <= key(Critical)) {
      ReadyLatency += U->Latency;
    } else {
      Critical = U;
      ReadyLatency += U->Latency;
    }
    if (I.has(WaitsLL))
      Waiting = true;
  }
}

void VGPUSchedQueue::remove(SUnit *U) {
  auto It = std::find(Queue.begin(), Queue.end(), U);
  if (It == Queue.end())
    return;
  // The last unit is about to take this place, so recorded winners are good only for the entries
  // before it.
  TraceLen = std::min(TraceLen, unsigned(It - Queue.begin()));
  if (!DAG.info(U).Plain)
    --NotPlain;
  std::swap(*It, Queue.back());
  Queue.pop_back();
}

void VGPUSchedQueue::dump(ScheduleDAG *) const {
  for (const SUnit *U : Queue)
    dbgs() << "SU(" << U->NodeNum << ") ";
  dbgs() << "\n";
}

bool VGPUSchedQueue::TraceInputs::operator==(const TraceInputs &O) const {
  return Counter == O.Counter && ReadyTexWeight == O.ReadyTexWeight &&
         RemainingTexWeight == O.RemainingTexWeight &&
         LongLatency == O.LongLatency && Live == O.Live &&
         Scenario == O.Scenario && GroupSize == O.GroupSize &&
         RegLimit == O.RegLimit && CurResource == O.CurResource &&
         AboveLimit == O.AboveLimit && AboveThreshold == O.AboveThreshold &&
         OverLimit == O.OverLimit && TextureGrouping == O.TextureGrouping &&
         SameResourceGrouping == O.SameResourceGrouping &&
         ForceGroupShape == O.ForceGroupShape && TopDownGen6 == O.TopDownGen6;
}

// Gathers the shared values that a top-down comparison reads besides the two units. When a
// comparison starts to read another such value, it must be added here and to operator==, or pop
// would resume from a course that no longer holds.
VGPUSchedQueue::TraceInputs VGPUSchedQueue::traceInputs() const {
  const VGPUSchedModes &M = DAG.Modes;
  TraceInputs T;
  T.Counter = Counter;
  T.ReadyTexWeight = ReadyTexWeight;
  T.RemainingTexWeight = RemainingTexWeight;
  T.LongLatency = LongLatencyList.size();
  T.Scenario = M.Scenario;
  T.GroupSize = groupSize();
  T.RegLimit = M.RegLimit;
  T.CurResource = CurResource;
  // TDLive moves every register cost alike; the comparisons read it alone
  // only against these bounds, but for the costs against the register
  // limit under LimitRegs.
  unsigned L = TDLive;
  T.Live = M.Scenario == LimitRegs ? L : 0;
  // A RegLimit of 0 yields a ratio of 0, so neither bound below counts as exceeded. The second
  // bound is 0.8 with no hinted register live and 0.7 with one or more, since the reduction is
  // capped at 0.1.
  double R = M.RegLimit ? double(L) / M.RegLimit : 0.0;
  T.AboveLimit = R > 0.8;
  T.AboveThreshold = R > 0.8 - std::min(0.1 * TDHinted, 0.1);
  T.OverLimit = L > M.RegLimit;
  T.TextureGrouping = M.TextureGrouping;
  T.SameResourceGrouping = M.SameResourceGrouping;
  T.ForceGroupShape = M.ForceGroupShape;
  T.TopDownGen6 = M.TopDownGen6;
  return T;
}

void VGPUSchedQueue::refreshTrace() {
  TraceInputs In = traceInputs();
  if (!(In == TraceIn))
    TraceLen = 0;
  TraceIn = In;
  TraceLen = std::min(TraceLen, unsigned(Queue.size()));
  if (CurCycle != TraceCycle) {
    // Two slacks compare otherwise after the cycle moved only where a
    // unit's ready cycle lies between the two cycles.
    unsigned Lo = std::min(CurCycle, TraceCycle);
    unsigned Hi = std::max(CurCycle, TraceCycle);
    // For a move from cycle 10 to 14, a unit ready at 9 has slack 0 both times, and units ready
    // after 14 all lose 4, so their order holds. One ready at 12 goes from 2 to 0 and may now
    // compare differently, so the course ends at its index.
    for (unsigned K = 0; K < TraceLen; ++K) {
      unsigned Ready = Queue[K]->getDepth();
      if (Ready > Lo && Ready <= Hi) {
        TraceLen = K;
        break;
      }
    }
    TraceCycle = CurCycle;
  }
}

// With no kill, kill feeder or texture queued, the fewest-nops comparison
// decides by terms of each unit alone, in a fixed order, ending at the
// position order: a strict order, so the tournament takes its greatest
// unit whatever the order of the queue.
bool VGPUSchedQueue::pickPlain(unsigned &Best) {
  const VGPUSchedModes &M = DAG.Modes;
  if (M.BottomUp || M.Scenario != MinNops)
    return false;
  if (NotPlain)
    return false;
  bool TG = M.TextureGrouping;
  // Above 80% of the register limit the cost and the position decide.
  bool CostOnly = TG && M.RegLimit && double(TDLive) / M.RegLimit > 0.8;
  bool ByCost = TG && (CostOnly || M.ForceGroupShape);
  if (!ByCost) {
    // The terms of the comparison below but the cost, in words compared
    // greater first: not a constant copy and the complement of the later
    // of the ready and current cycles (the least slack), the two queued
    // words, the node number.
    auto first = [Cycle = CurCycle](const VGPUUnitInfo &I) {
      // A smaller ready cycle gives a greater complement. At cycle 10, units ready at 8 and at 10
      // both use 10 and tie at zero slack, while one ready at 13 falls behind them.
      return uint64_t(!I.PlainCopy) << 32 | ~std::max(I.PlainReady, Cycle);
    };
    Best = 0;
    const SUnit *BU = Queue[0];
    const VGPUUnitInfo *BI = &DAG.info(BU);
    uint64_t BF = first(*BI);
    for (unsigned K = 1; K < Queue.size(); ++K) {
      const SUnit *U = Queue[K];
      const VGPUUnitInfo &I = DAG.info(U);
      uint64_t F = first(I);
      bool Over;
      if (F != BF)
        Over = F > BF;
      else if (I.PlainRank[0] != BI->PlainRank[0])
        Over = I.PlainRank[0] > BI->PlainRank[0];
      else if (I.PlainRank[1] != BI->PlainRank[1])
        Over = I.PlainRank[1] > BI->PlainRank[1];
      else
        Over = U->NodeNum > BU->NodeNum;
      if (Over) {
        Best = K;
        BU = U;
        BI = &I;
        BF = F;
      }
    }
    return true;
  }
  // The remaining cases need register costs, which change from pop to pop and cannot be packed at
  // push time. The terms still follow the order of compareLatency, so a change there must be made
  // here as well.
  struct Terms {
    SUnit *U;
    const VGPUUnitInfo *I;
    unsigned Slack;
  };
  unsigned Cycle = CurCycle;
  auto terms = [&](SUnit *U) {
    const VGPUUnitInfo *I = &DAG.info(U);
    return Terms{U, I, I->PlainReady > Cycle ? I->PlainReady - Cycle : 0};
  };
  // X over B.
  auto over = [&](const Terms &X, const Terms &B) {
    const VGPUUnitInfo &IX = *X.I, &IB = *B.I;
    if (!CostOnly) {
      if (IX.PlainCopy != IB.PlainCopy)
        return IB.PlainCopy;
      if (X.Slack != B.Slack)
        return X.Slack < B.Slack;
      if (IX.PlainLonely != IB.PlainLonely)
        return IB.PlainLonely;
      if (IX.PlainKey != IB.PlainKey)
        return IX.PlainKey > IB.PlainKey;
      if (IX.PlainSuccs != IB.PlainSuccs)
        return IX.PlainSuccs > IB.PlainSuccs;
    }
    int CX = getRegisterCost(X.U), CB = getRegisterCost(B.U);
    if (CX != CB)
      return CX < CB;
    return IB.PlainPos < IX.PlainPos ||
           (IB.PlainPos == IX.PlainPos && B.U->NodeNum < X.U->NodeNum);
  };
  Best = 0;
  Terms BT = terms(Queue[0]);
  for (unsigned K = 1; K < Queue.size(); ++K) {
    Terms XT = terms(Queue[K]);
    if (over(XT, BT)) {
      Best = K;
      BT = XT;
    }
  }
  return true;
}

// Returns null on an empty queue. Otherwise it finds the winner, takes it out by swapping in the
// last entry, and then updates the group counter, resource and store run that the next pop's
// comparisons read.
SUnit *VGPUSchedQueue::pop() {
  if (Queue.empty())
    return nullptr;
  const VGPUSchedModes &M = DAG.Modes;
  KillFlag = false;
  ++PopNumber;
  unsigned Best = 0, From = 1, N = Queue.size();
  int64_t &Count = DAG.TM.getSchedState().CountMove;
  // If the setting is negative, the two casts turn it into a very large unsigned number, so the
  // count does not reach it.
  uint64_t Limit = uint64_t(int64_t(getVGPUSchedMaxMove()));
  // Top-down, a queue of plain units gives its greatest. Otherwise: a
  // comparison reads nothing of a unit that changes while it waits in the
  // queue but its slack and freed count, so the course of the last pop
  // holds up to the first unit where these or the shared inputs may answer
  // otherwise, and the comparisons resume there. Neither near the
  // comparison limit, where the course changes mid-way.
  bool Trace =
      !M.BottomUp && uint64_t(Count) < Limit && Limit - uint64_t(Count) >= N;
  bool Plain = Trace && pickPlain(Best);
  if (Plain) {
    // The comparisons that were not run are still counted, so the limit is reached at the same
    // point as if the whole tournament had been played.
    Count += N - 1;
    From = N;
    Trace = false;
  } else if (Trace) {
    refreshTrace();
    // TraceBest[K] is the winner among entries 0 to K, and TraceKill[K] is KillFlag as it stood
    // then. With five entries still good, the walk resumes at index 5 with TraceBest[4] and adds
    // the four comparisons it skips.
    if (TraceLen > 1) {
      From = TraceLen;
      Best = TraceBest[From - 1];
      KillFlag = TraceKill[From - 1];
      Count += From - 1;
    }
    TraceBest.resize(N);
    TraceKill.resize(N);
    TraceBest[0] = 0;
    TraceKill[0] = false;
  }
  for (unsigned K = From; K < N; ++K) {
    SUnit *B = Queue[Best], *X = Queue[K];
    bool TakeX;
    // Past the limit the comparisons are dropped and node numbers alone decide: the lowest wins
    // bottom-up, the highest top-down.
    if (uint64_t(Count) >= Limit) {
      TakeX = M.BottomUp ? X->NodeNum < B->NodeNum : X->NodeNum > B->NodeNum;
    } else {
      ++Count;
      TakeX = M.BottomUp ? compareBottomUp(B, X) : compareTopDown(B, X);
    }
    if (TakeX)
      Best = K;
    if (Trace) {
      TraceBest[K] = Best;
      TraceKill[K] = KillFlag;
    }
  }
  // The entries below the winner's place stay; its place takes the last.
  TraceLen = Trace ? Best : 0;
  SUnit *P = Queue[Best];
  std::swap(Queue[Best], Queue.back());
  Queue.pop_back();
  VGPUUnitInfo &I = DAG.info(P);
  if (!I.Plain)
    --NotPlain;
  if ((M.LongLatencyGrouping || M.ForceGroupShape) && countsAsTexture(P)) {
    auto It = std::find(LongLatencyList.begin(), LongLatencyList.end(), P);
    if (It != LongLatencyList.end()) {
      std::swap(*It, LongLatencyList.back());
      LongLatencyList.pop_back();
    }
  }
  const MachineInstr *LLInstr = P->getInstr();
  // A combine is judged by its first member, because that member is the instruction whose memory
  // access matters for the group.
  if (I.has(Combine) && M.LongLatencyGrouping && !I.Members.empty())
    LLInstr = I.Members.front();
  bool LL = LLInstr && II::isNonLocalMemAccess(LLInstr);
  if (LL && !(M.Unified && I.has(Store))) {
    if (M.LongLatencyGrouping) {
      if (I.has(Texture) || I.has(LLLoad))
        ReadyTexWeight -= std::min(ReadyTexWeight, unsigned(I.Weight));
    } else if (ReadyTexWeight) {
      --ReadyTexWeight;
    }
    if (I.has(Texture))
      ++TexturesPicked;
    unsigned G = groupSize();
    if (G) {
      // Counter is the room left in the current group, and zero means that the next long-latency
      // pick opens a new one. With a group size of 8, a first pick of weight 4 sets it to 8 and
      // then leaves 4.
      if (Counter == 0)
        Counter = G;
      int D = M.BottomUp ? getUnitDelta(P) : 0;
      // Under Unified, a pick that needs no more registers joins a group already begun without
      // using up room. At Counter == G nothing has been charged yet, so that case goes on to the
      // tests below.
      if (M.Unified && D >= 0 && Counter != G) {
        if (M.SameResourceGrouping && I.has(Texture))
          CurResource = I.Resource;
      } else if (M.SameResourceGrouping && I.has(Texture) &&
                 I.Resource == CurResource &&
                 (!M.Unified || I.Resource != 0xFFFF)) {
        // Same resource: the group goes on.
      } else {
        unsigned Dec = M.LongLatencyGrouping ? I.Weight : 1;
        Counter -= std::min(Counter, Dec);
        if (M.SameResourceGrouping && I.has(Texture))
          CurResource = I.Resource;
      }
    }
  }
  LastPicked = P;
  if (I.Label < Started.size())
    Started.set(I.Label);
  // Using a long-latency result ends the group, as does the fifteenth texture since the last such
  // end. The next long-latency pick then starts with a full Counter and no current resource.
  if ((M.LongLatencyGrouping || M.TopDownGen6) &&
      (I.has(UsesLLRes) || TexturesPicked >= 15)) {
    Counter = 0;
    TexturesPicked = 0;
    CurResource = 0xFFFF;
  }
  if (I.has(WaitsLL) || (M.LongLatencyGrouping && Counter == 0))
    CurResource = 0xFFFF;
  // Counts stores picked in a row. A store to address space 5, like any other kind of unit, sets
  // the run back to 0; compareBottomUp looks for more than 3.
  if (I.has(Store) && P->getInstr())
    StoreRun = II::getMemAddrSpace(*P->getInstr()) == 5 ? 0 : StoreRun + 1;
  else
    StoreRun = 0;
  return P;
}

void VGPUSchedQueue::scheduled(SUnit *P) {
  if (!P)
    VGPU_UNREACHABLE("the ready queue was told of no scheduled unit");
  if (!DAG.Modes.ScenarioBased)
    return;
  const VGPUUnitInfo &I = DAG.info(P);
  if (I.has(Interp))
    InterpBonusOff = true;
  // The totals are unsigned and are lowered only while they exceed the amount, so they cannot wrap
  // below zero.
  if (RemainingLatency > P->Latency)
    RemainingLatency -= P->Latency;
  if (ReadyLatency > P->Latency)
    ReadyLatency -= P->Latency;
  // P had the greatest key, so the search for a successor can stop at the first unit that equals
  // it; nothing in the queue can rank higher.
  if (Critical == P) {
    unsigned Max = 0;
    unsigned PK = key(P);
    for (SUnit *U : Queue) {
      if (U == P)
        continue;
      if (key(U) > Max) {
        Critical = U;
        Max = key(U);
        if (Max >= PK)
          break;
      }
    }
  }
  if (Waiting && I.has(WaitsLL)) {
    Waiting = false;
    for (SUnit *U : Queue)
      if (U != P && DAG.info(U).has(WaitsLL))
        Waiting = true;
  }
  if (RegDefsLeft > I.RegDefs)
    RegDefsLeft -= I.RegDefs;
}

// ---------------------------------------------------------------------------
// Comparison helpers.

bool VGPUSchedQueue::isConstantRegisterCopy(const SUnit *U, bool Strict) const {
  // Both forms demand a unit with no predecessor but the entry and at most one unscheduled
  // successor. Strict then asks whether a register copy can wait; the other form asks only what
  // kind of instructions the successors are.
  unsigned Unsched = 0;
  for (const SDep &S : U->Succs)
    Unsched += !S.getSUnit()->isScheduled;
  bool HasPred = false;
  for (const SDep &P : U->Preds)
    HasPred |= P.getSUnit() != &DAG.EntrySU;
  if (HasPred || Unsched > 1)
    return false;
  const MachineInstr *MI = U->getInstr();
  if (Strict) {
    if (!MI || !MI->isCopy() || !MI->getOperand(1).isReg() ||
        (MI->getOperand(1).getReg().id() >> 29) != 1 || U->Succs.empty())
      return false;
    unsigned Min = ~0u;
    // The earliest cycle at which a successor needs the copy must lie more than 9 cycles ahead. At
    // CurCycle 5, a successor of depth 20 over an edge of latency 1 gives 19, which is above 14,
    // so the copy can wait.
    for (const SDep &S : U->Succs) {
      if (!S.getSUnit()->getInstr())
        return false;
      unsigned D = S.getSUnit()->getDepth();
      Min = std::min(Min, D > S.getLatency() ? D - S.getLatency() : 0);
    }
    return Min > CurCycle + 9;
  }
  for (const SDep &S : U->Succs) {
    const MachineInstr *SI = S.getSUnit()->getInstr();
    unsigned C = SI ? II::getInstrCategory(*SI) : 0;
    if (C != 2 && C != 3)
      return false;
  }
  return true;
}

// Tells whether register pressure should outrank latency in the bottom-up rules. D is the smaller
// delta of the two units, that is, the one that needs more registers.
bool VGPUSchedQueue::isRegisterCritical(int D) const {
  const VGPUSchedModes &M = DAG.Modes;
  if (!M.ScenarioBased)
    return false;
  if (M.MidsetLanguage && RegDefsLeft >= 33 && !M.HasLongLatency && Critical) {
    unsigned KZ = key(Critical);
    if (ReadyLatency > KZ || RemainingLatency >= 2 * KZ ||
        (RemainingLatency >= KZ && M.ManyUnits)) {
      if (M.CrossBlockLiveness && LongLived > Peak / 8)
        return false;
      return Current + 16 >= Peak;
    }
  }
  // A margin of 16 registers is built in. With RegLimit 64 and HasSuccessors set, T becomes 32, so
  // pressure is critical from Current 16 on. A D of -4 lowers T further to 12, and then any
  // Current is critical.
  int T = int(M.RegLimit);
  if (M.HasSuccessors && T < 65)
    T /= 2;
  if (D <= -3 && T <= 64)
    T = std::max(T / 2 + D, 0);
  if (M.MidsetLanguage && M.CrossBlockLiveness && int(LongLived) > T / 8)
    return false;
  return int(Current) + 16 >= T;
}

unsigned VGPUSchedQueue::countFreedDefs(const SUnit *U, bool Restricted,
                                        unsigned Depth) const {
  auto unschedSuccs = [](const SUnit *S) {
    unsigned N = 0;
    for (const SDep &E : S->Succs)
      N += !E.getSUnit()->isScheduled;
    return N;
  };
  // The unrestricted form just counts predecessors with fewer than two of their own predecessors
  // left. The restricted one asks which values would be freed above U, and Depth bounds its single
  // step of recursion.
  if (!Restricted) {
    unsigned N = 0;
    for (const SDep &P : U->Preds)
      N += P.getSUnit()->NumPredsLeft < 2;
    return N;
  }
  if (Depth > 1)
    return 0;
  unsigned N = 0;
  for (const SDep &P : U->Preds) {
    const SUnit *Q = P.getSUnit();
    if (P.getKind() != SDep::Data || !P.getReg() || Q == &DAG.EntrySU ||
        Q == &DAG.ExitSU)
      continue;
    // U itself is still unscheduled and is counted here, so fewer than two means that U is the
    // last reader and the value's definition is released with it.
    unsigned Left = unschedSuccs(Q);
    if (Left < 2) {
      ++N;
      continue;
    }
    if (Depth != 0)
      continue;
    bool AnyScheduled = false;
    for (const SDep &E : Q->Succs)
      AnyScheduled |= E.getSUnit()->isScheduled;
    if (AnyScheduled)
      continue;
    // No reader of this value is scheduled yet. Queued siblings that read it are credited when
    // their predecessor count is RegDefs plus one, each with 1 plus what it would release itself.
    // The call at depth 1 does not look at siblings again.
    for (const SDep &E : Q->Succs) {
      const SUnit *S = E.getSUnit();
      if (S == U || S == &DAG.ExitSU || E.getKind() != SDep::Data ||
          !E.getReg() || !DAG.info(S).has(Queued))
        continue;
      if (S->Preds.size() == DAG.info(S).RegDefs + 1)
        N += 1 + countFreedDefs(S, true, 1);
    }
  }
  return N;
}

// Ranges that end less ranges that start, over U, its members and its direct predecessors taken
// together. The sets count a register once even if several of these instructions touch it. The
// calls pass InGroup, hence the explicit reset of the scratch sets afterwards.
int VGPUSchedQueue::getLiveRangeBalance(const SUnit *U) {
  std::set<unsigned> SF, SH, EF, EH;
  auto collect = [&](const SUnit *S) {
    const VGPUUnitInfo &I = DAG.info(S);
    if (S->getInstr())
      getRegisterDelta(*S->getInstr(), false, true, &SF, &SH, &EF, &EH);
    for (MachineInstr *M : I.Members)
      getRegisterDelta(*M, false, true, &SF, &SH, &EF, &EH);
  };
  collect(U);
  for (const SDep &P : U->Preds)
    if (P.getSUnit() != &DAG.EntrySU && P.getSUnit() != &DAG.ExitSU)
      collect(P.getSUnit());
  ScratchFull.reset();
  ScratchHalf.reset();
  int EHc = int(EH.size()), SHc = int(SH.size());
  if (DAG.Modes.HalfPacking)
    EHc = (EHc + 1) / 2, SHc = (SHc + 1) / 2;
  return int(EF.size()) + EHc - int(SF.size()) - SHc;
}

// Judges a texture by the queued textures of the same resource that would follow it: the sum of
// their deltas replaces D. At most 15 of them are looked at, 1 for a group size of one, and none
// without grouping.
int VGPUSchedQueue::getTextureGroupCost(const SUnit *U, int D) {
  const VGPUUnitInfo &I = DAG.info(U);
  if (I.Resource == 0xFFFF || !DAG.Modes.SameResourceGrouping)
    return D;
  unsigned Max = groupSize() == 0 ? 0 : groupSize() == 1 ? 1 : 15;
  int Sum = 0;
  unsigned N = 0;
  for (SUnit *O : LongLatencyList) {
    if (N >= Max)
      break;
    if (O == U || !DAG.info(O).has(Texture) || DAG.info(O).Resource != I.Resource)
      continue;
    Sum += getUnitDelta(O);
    ++N;
  }
  return Sum;
}

// ---------------------------------------------------------------------------
// Top-down comparison: true takes X.

bool VGPUSchedQueue::lonely(const SUnit *U) const {
  // Walks the edges once and gives the same answer as isConstantRegisterCopy with Strict off: no
  // real predecessor, at most one unscheduled successor, and only successors of category 2 or 3.
  bool HasPred = false;
  for (const SDep &P : U->Preds)
    HasPred |= P.getSUnit() != &DAG.EntrySU;
  if (HasPred)
    return false;
  unsigned Left = 0;
  for (const SDep &S : U->Succs) {
    Left += !S.getSUnit()->isScheduled;
    const MachineInstr *SI = S.getSUnit()->getInstr();
    unsigned C = SI ? II::getInstrCategory(*SI) : 0;
    if (C != 2 && C != 3)
      return false;
  }
  return Left <= 1;
}

Verdict VGPUSchedQueue::compareTextureGroup(SUnit *B, SUnit *X, int RB,
                                            int RX) {
  const VGPUSchedModes &M = DAG.Modes;
  if (!groupSize() || !M.TextureGrouping)
    return Undecided;
  const VGPUUnitInfo &IB = DAG.info(B), &IX = DAG.info(X);
  bool TB = IB.has(Texture), TX = IX.has(Texture);
  // While a resource is being grouped, a texture of that resource beats a texture of another one,
  // and it also beats a unit that would consume texture results and so break up the group.
  if (M.SameResourceGrouping && !(M.ForceGroupShape && CurResource == 0xFFFF)) {
    if (TB && TX) {
      bool CB = IB.Resource == CurResource, CX = IX.Resource == CurResource;
      if (CB != CX)
        return CB ? Keep : Take;
    } else if (TB != TX && (!M.ForceGroupShape || Counter)) {
      if (IX.has(UsesTexRes) && TB && IB.Resource == CurResource)
        return Keep;
      if (IB.has(UsesTexRes) && TX && IX.Resource == CurResource)
        return Take;
    }
  }
  unsigned L = TDLive;
  bool XGrows = TX && !TB && RX >= int(L);
  bool BGrows = TB && !TX && RB >= int(L);
  // A group is in progress. Only the forced shape has an opinion here: a texture goes before a
  // unit that uses long-latency results, and of two textures the cheaper goes first.
  if (Counter && (!M.ForceGroupShape || Counter != groupSize())) {
    if (!M.ForceGroupShape)
      return Undecided;
    if (IB.has(UsesLLRes) && TX)
      return Take;
    if (!TB)
      return Undecided;
    if (IX.has(UsesLLRes))
      return Keep;
    if (!TX)
      return Undecided;
    if (RB != RX)
      return RX < RB ? Take : Keep;
    return Undecided;
  }
  // No group is in progress, and the rule below would hold textures back. It is left out once all
  // the remaining texture weight is ready, since there is nothing more to wait for, or once enough
  // is ready to fill a group.
  if (M.TopDownGen6) {
    unsigned R = ReadyTexWeight, Rem = RemainingTexWeight;
    if (R < Rem && M.SameResourceGrouping && !M.ForceGroupShape &&
        R >= groupSize() && LongLatencyList.size() >= 15)
      return Undecided;
    if (R >= Rem || (!M.SameResourceGrouping && R >= groupSize()) ||
        (M.SameResourceGrouping && M.ForceGroupShape && R >= groupSize() &&
         !(XGrows || BGrows) && R < 15))
      return Undecided;
  }
  // Between groups, a texture waits for a cheaper unit that is not one. If B is a texture of cost
  // 30 and X is plain at 28, X is taken.
  if (RB > RX && TB && !TX && (!M.ForceGroupShape || !IX.has(UsesLLRes)))
    return Take;
  if (RX > RB && TX) {
    if (!M.ForceGroupShape)
      return Keep;
    if (!IB.has(UsesLLRes) && !TB)
      return Keep;
  }
  return Undecided;
}

Verdict VGPUSchedQueue::compareLatency(SUnit *B, SUnit *X, int RB, int RX,
                                       unsigned L, bool WithPressure) {
  const VGPUSchedModes &M = DAG.Modes;
  const VGPUUnitInfo &IB = DAG.info(B), &IX = DAG.info(X);
  // The lower cost wins, and on equal costs X wins when B has the earlier position.
  auto costRule = [&]() -> Verdict {
    if (RB != RX)
      return RX < RB ? Take : Keep;
    return comesFirst(B, X) ? Take : Keep;
  };
  // The rules run from the strongest to the weakest, and each passes on only what it leaves tied.
  // Moving one changes schedules everywhere below it, and pickPlain would have to follow.
  if (IB.has(Kill) != IX.has(Kill))
    return IB.has(Kill) ? Keep : Take;
  if (M.ForceGroupShape && IB.has(FeedsKill) != IX.has(FeedsKill))
    return IB.has(FeedsKill) ? Keep : Take;
  if (WithPressure) {
    Verdict V = compareTextureGroup(B, X, RB, RX);
    if (V != Undecided)
      return V;
    if (M.RegLimit && double(L) / M.RegLimit > 0.8)
      return costRule();
  }
  // The flag stays set for the rest of this pop, so later comparisons between two other units also
  // depend on having met a kill feeder. That is why pop saves it along with each recorded winner.
  if (IB.has(FeedsKill) || IX.has(FeedsKill))
    KillFlag = true;
  bool TB = IB.has(Texture), TX = IX.has(Texture);
  // A unit that feeds a kill wins when it has no slack left or when its rival is a texture;
  // otherwise the later rules decide. Once such a unit has been seen, textures also lose to plain
  // units.
  if (IB.has(FeedsKill) && !IX.has(FeedsKill)) {
    if (slack(B) == 0 || TX)
      return Keep;
  } else if (!IB.has(FeedsKill) && !IX.has(FeedsKill) && KillFlag) {
    if (TB != TX)
      return TB ? Take : Keep;
  } else if (IX.has(FeedsKill) && !IB.has(FeedsKill)) {
    if (slack(X) == 0 || TB)
      return Take;
  }
  // Nothing a comparison reads of the graph changes within a pop.
  auto constCopy = [&](const SUnit *U) {
    VGPUUnitInfo &I = DAG.info(U);
    if (I.CopyPop != PopNumber) {
      I.ConstCopy = isConstantRegisterCopy(U, false);
      I.CopyPop = PopNumber;
    }
    return I.ConstCopy;
  };
  bool CB = constCopy(B), CX = constCopy(X);
  if (CB != CX)
    return CB ? Take : Keep;
  // Under the forced group shape a texture does not win on latency against
  // a cheaper non-texture while no group is in progress.
  bool Exception = false;
  if (M.ForceGroupShape && M.TextureGrouping &&
      (Counter == 0 || Counter == groupSize())) {
    bool XB = countsAsTexture(B), XX = countsAsTexture(X);
    if (XB != XX && ((XB && RB > RX) || (XX && RX > RB)))
      Exception = true;
  }
  if (!Exception) {
    // Less slack wins, then a unit that is not lonely, the longer remaining path, and the one with
    // more successors waiting.
    unsigned SB = slack(B), SX = slack(X);
    if (SB != SX)
      return SX < SB ? Take : Keep;
  }
  if (WithPressure) {
    bool LB = lonely(B), LX = lonely(X);
    if (LB != LX)
      return LB ? Take : Keep;
  }
  if (!Exception) {
    if (key(B) != key(X))
      return key(X) > key(B) ? Take : Keep;
    if (B->NumSuccsLeft != X->NumSuccsLeft)
      return X->NumSuccsLeft > B->NumSuccsLeft ? Take : Keep;
  }
  if (M.ForceGroupShape && RB != RX)
    return RX < RB ? Take : Keep;
  return comesFirst(B, X) ? Take : Keep;
}

bool VGPUSchedQueue::compareTopDown(SUnit *B, SUnit *X) {
  const VGPUSchedModes &M = DAG.Modes;
  auto decide = [&](Verdict V) {
    if (V == Undecided)
      VGPU_UNREACHABLE("an undecided top-down comparison");
    return V == Take;
  };
  // Without texture grouping this scenario reads no register cost, so zeros are passed. With L at
  // 0 the pressure test inside cannot fire either.
  if (M.Scenario == MinNops && !M.TextureGrouping)
    return decide(compareLatency(B, X, 0, 0, 0, true));
  int RB = getRegisterCost(B), RX = getRegisterCost(X);
  unsigned L = TDLive;
  double R = M.RegLimit ? double(L) / M.RegLimit : 0.0;
  auto costRule = [&]() {
    if (RB != RX)
      return RX < RB;
    return comesFirst(B, X);
  };
  const VGPUUnitInfo &IB = DAG.info(B), &IX = DAG.info(X);
  switch (M.Scenario) {
  case MinNops:
    return decide(compareLatency(B, X, RB, RX, L, true));
  case MinRegs: {
    double Threshold = 0.8 - std::min(0.1 * TDHinted, 0.1);
    if (R > Threshold)
      return costRule();
    // While a group is in progress, a unit that reads texture results is put off in favour of one
    // that does not. If both read them, the cheaper one wins, and then position decides.
    if (groupSize() && M.TextureGrouping && Counter) {
      bool UB = IB.has(UsesTexRes), UX = IX.has(UsesTexRes);
      if (UB || UX) {
        if (!UX)
          return true;
        if (UB && RB > RX)
          return true;
        if (UB && RB == RX)
          return comesFirst(B, X);
        return false;
      }
    }
    return costRule();
  }
  case Balanced: {
    Verdict V = compareTextureGroup(B, X, RB, RX);
    if (V != Undecided)
      return V == Take;
    if (R > 0.8)
      return costRule();
    // Any nonzero limit that is exceeded has already been caught by the 80% test, so this applies
    // when RegLimit is 0 and the ratio reads as 0.
    if (L > M.RegLimit && RB != RX)
      return RX < RB;
    if (!IB.has(LongLat) && !IB.has(WaitsLL) && !IX.has(WaitsLL) &&
        !IX.has(LongLat) && (RB > int(L) || RX > int(L)) && RB != RX)
      return RX < RB;
    return decide(compareLatency(B, X, RB, RX, L, false));
  }
  case LimitRegs: {
    Verdict V = compareTextureGroup(B, X, RB, RX);
    if (V != Undecided)
      return V == Take;
    if (R > 0.8)
      return costRule();
    // As soon as one of the two would reach the register limit, the cheaper one is taken before
    // latency is considered.
    if (!(RB < int(M.RegLimit) && RX < int(M.RegLimit)) && RB != RX)
      return RX < RB;
    return decide(compareLatency(B, X, RB, RX, L, false));
  }
  case PreserveMinRegs:
  case WindowMinRegs: {
    Verdict V = compareTextureGroup(B, X, RB, RX);
    if (V != Undecided)
      return V == Take;
    if (R > 0.8)
      return costRule();
    // Both units would raise the live count. If their positions are 11 or more apart, position
    // decides, which keeps the schedule from drifting far from that order; closer ones are
    // compared by latency.
    if (M.Scenario == WindowMinRegs && RB > int(L) && RX > int(L)) {
      unsigned PB = position(B), PX = position(X);
      if ((PB > PX ? PB - PX : PX - PB) >= 11)
        return comesFirst(B, X);
      return decide(compareLatency(B, X, RB, RX, L, false));
    }
    // A unit that keeps the live count from rising wins. With L at 20, a B of cost 22 loses to an
    // X of cost 20; if both rise, position decides.
    if (RB > int(L) || RX > int(L)) {
      if (RB <= int(L))
        return false;
      if (RX <= int(L))
        return true;
      return comesFirst(B, X);
    }
    return decide(compareLatency(B, X, RB, RX, L, false));
  }
  default:
    return decide(compareLatency(B, X, RB, RX, L, false));
  }
}

// ---------------------------------------------------------------------------
// Bottom-up comparison: true takes X.

bool VGPUSchedQueue::compareBottomUp(SUnit *B, SUnit *X) {
  const VGPUSchedModes &M = DAG.Modes;
  const VGPUUnitInfo &IB = DAG.info(B), &IX = DAG.info(X);
  auto isLL = [&](const SUnit *U) {
    return M.ScenarioBased && !DAG.info(U).has(Store) && U->getInstr() &&
           II::isNonLocalMemAccess(U->getInstr());
  };
  bool LLB = isLL(B), LLX = isLL(X);
  // Extra slack makes a unit look less urgent: 47 for a long-latency access while a queued unit
  // waits on one, 47 for an interpolation before the first has been scheduled, and 7 for a Unified
  // float compare with no successors.
  auto adjSlack = [&](const SUnit *U, bool OtherLL) {
    unsigned S = slack(U);
    if (!M.ScenarioBased)
      return S;
    const VGPUUnitInfo &I = DAG.info(U);
    if (isLL(U) && Waiting)
      S += 47;
    if (I.has(Interp) && (OtherLL || RemainingTexWeight) && !InterpBonusOff)
      S += 47;
    if (M.Unified && U->Succs.empty() && U->getInstr() &&
        II::isFloatCompare(*U->getInstr()))
      S += 7;
    return S;
  };
  unsigned SB = adjSlack(B, LLX), SX = adjSlack(X, LLB);
  // Each key is lengthened by the slack and latency of the other unit, not its own. Rule 12
  // compares these sums.
  unsigned PX = M.ScenarioBased ? key(X) + SB + B->Latency : key(X);
  unsigned PB = M.ScenarioBased ? key(B) + SX + X->Latency : key(B);
  int DB = getUnitDelta(B), DX = getUnitDelta(X);
  int DBa = DB, DXa = DX;
  if (M.LongLatencyGrouping) {
    if (IB.has(Texture))
      DBa = getTextureGroupCost(B, DB);
    if (IX.has(Texture))
      DXa = getTextureGroupCost(X, DX);
  }
  int V = int(Packed);
  unsigned PeakV4 = (Peak + 3) / 4;
  // Register use after the pick, in blocks of four rounded up. With Packed 30 and a delta of -3
  // this is (33 + 3) / 4 = 9, one block above the 8 of a Peak of 32.
  auto after = [&](int Da) { return unsigned(std::max(V - Da + 3, 0)) / 4; };
  unsigned H = 0;
  // Headroom is asked for only while Peak is small in itself and against the limit; otherwise it
  // stays 0. When the wave mode is not known, the smaller answer of the two modes is used.
  if (Peak < 81 && int(Peak) < int(M.RegLimit) / 2 - 4) {
    unsigned F = std::min(PeakV4, 48u);
    if (!M.Unified)
      H = DAG.TM.getRegisterHeadroom(F, 0);
    else if (WaveMode)
      H = DAG.TM.getRegisterHeadroom(F, WaveMode);
    else
      H = std::min(DAG.TM.getRegisterHeadroom(F, 1),
                   DAG.TM.getRegisterHeadroom(F, 2));
  }
  unsigned Wp = 0;
  if (M.Unified)
    Wp = WaveMode ? DAG.ST.getMaxWavesForRegs(PeakV4, WaveMode)
                  : std::min(DAG.ST.getMaxWavesForRegs(PeakV4, 1),
                             DAG.ST.getMaxWavesForRegs(PeakV4, 2));
  auto grows = [&](int D, int Da) {
    unsigned A = after(Da);
    if (M.Unified)
      return A > PeakV4 && D < 0;
    // The first test must come first: the subtraction is unsigned and would wrap if the new use
    // were below the peak.
    return A >= PeakV4 && A - PeakV4 >= H && A > PeakV4;
  };
  bool GB = grows(DB, DBa), GX = grows(DX, DXa);
  bool Open = groupOpen();
  bool HighOcc = M.Unified && M.ShapeRatio && MaxWaves &&
                 double(Wp) / MaxWaves >= 0.5;
  bool Bonus = M.ScenarioBased && !InterpBonusOff &&
               (IB.has(Interp) || IX.has(Interp));
  // The smaller delta, the greater need for registers, decides for both units. Critical pressure
  // switches the interpolation bonus off and skips the kill and grouping rules.
  bool Crit = isRegisterCritical(std::min(DB, DX));
  if (Crit)
    Bonus = false;
  bool Busy = M.ManyStores || StoreRun > 3;
  unsigned N = LongLatencyList.size();
  unsigned G0 = M.GroupSizeOption;
  bool CTB = countsAsTexture(B), CTX = countsAsTexture(X);
  bool FirstB = comesFirst(B, X);

  // 1. Kills.
  if (!Crit) {
    // Picks fill the block from the bottom, so a unit that loses ends up higher. A kill loses here
    // to reach an early place.
    if (IB.has(Kill) != IX.has(Kill))
      return IB.has(Kill);
    if (IB.has(Kill) && !M.Unified)
      return true;
  }
  // 2-3. Texture grouping.
  bool Rule3 = false;
  if (!Crit && groupSize() && M.TextureGrouping &&
      !(M.Unified && M.MarkedBlock && V >= int(Peak) - 4)) {
    if (!M.LongLatencyGrouping) {
      if (CTB != CTX) {
        // With a group size of 8, ready weight 3 and remaining weight 10, textures are held back
        // until more are ready. When the group is open, full or complete, the texture wins
        // instead.
        bool Hold = ReadyTexWeight < groupSize() &&
                    ReadyTexWeight < RemainingTexWeight && !Open;
        return Hold ? CTB : CTX;
      }
    } else {
      unsigned S = ChainShare, R = ReadyTexWeight;
      int Step = 4;
      // Too little texture weight is ready and no group is open. Step 3 and the branch beside it
      // hold textures back; Step 4, used otherwise, favours the current resource. All of them end
      // in Step 5 unless they return.
      if (!(R >= S || N > 14 || Open || (Bonus && M.HoistInterpolationStrict))) {
        if ((R < groupSize() && N >= G0 && !HighOcc) ||
            (R >= groupSize() && !HighOcc)) {
          Step = 3;
        } else {
          Step = 5;
          if (!CTX && CTB) {
            bool Except =
                (IX.has(Interp) && M.Unified && !InterpBonusOff) ||
                (IX.has(Interp) && M.HoistInterpolation && N > G0) ||
                (M.Unified && DB >= 1 && V >= 86 && DX <= 0 && !HighOcc);
            if (!Except)
              return true;
          } else if (!CTB && CTX) {
            bool Except =
                (IB.has(Interp) && M.Unified && !InterpBonusOff) ||
                (IB.has(Interp) && M.HoistInterpolation && N > G0) ||
                (M.Unified && DX >= 1 && V >= 86 && DB <= 0 && !HighOcc);
            if (!Except)
              return false;
          }
        }
      }
      bool TexB = IB.has(Texture), TexX = IX.has(Texture);
      if (Step == 3) {
        Step = 5;
        if (M.SameResourceGrouping) {
          bool Skip = false;
          // When the peak would grow, holding the texture back is skipped if its delta is better
          // than its rival's and not zero.
          if ((GB || GX) && TexB != TexX && !M.Unified) {
            int DT = TexB ? DB : DX, DO = TexB ? DX : DB;
            Skip = DT > DO && DT != 0;
          }
          if (!Skip && TexB != TexX) {
            const VGPUUnitInfo &Other = TexB ? IX : IB;
            bool Except = Other.has(Interp) &&
                          ((M.Unified && !InterpBonusOff) ||
                           (N > G0 && M.HoistInterpolation));
            if (!Except)
              return TexB; // the other one wins
          }
        }
      } else if (Step == 4) {
        Step = 5;
        if (M.SameResourceGrouping && CurResource != 0xFFFF) {
          bool CB = TexB && IB.Resource == CurResource;
          bool CX = TexX && IX.Resource == CurResource;
          if (TexB && TexX && CB != CX)
            return CX;
          // Inside an open group a texture of the current resource wins, unless taking it alone
          // would push register use to about 96 or more.
          if (TexB != TexX && Open) {
            bool Cur = TexB ? CB : CX;
            bool G = TexB ? GB : GX;
            int Da = TexB ? DBa : DXa, D = TexB ? DB : DX;
            bool OtherGrows = TexB ? GX : GB;
            if (Cur && !(G && V - Da + 3 >= 96 && D < 0 && !OtherGrows))
              return TexX;
          }
        }
      }
      if (Step == 5) {
        // With no group open, a texture starts one if its delta is the better or more than 14 are
        // queued. In an open group, the unit that uses long-latency results loses, as picking it
        // would end the group.
        if (!Open) {
          if (M.Unified) {
            if (CTB && DXa >= 0 && IX.has(UsesLLRes))
              return true;
            if (CTX && DBa >= 0 && IB.has(UsesLLRes))
              return false;
          }
          if (CTB && !CTX && (DBa > DXa || N > 14))
            return false;
          if (CTX && !CTB && (DXa > DBa || N > 14))
            return true;
        } else if (N && IB.has(UsesLLRes) != IX.has(UsesLLRes)) {
          return IB.has(UsesLLRes);
        }
        Rule3 = true;
      }
    }
  }
  if (Rule3 && CTB && CTX && DBa != DXa)
    return DXa > DBa;
  // 4. Interpolation hoisting.
  if (M.HoistInterpolation && IB.has(Interp) != IX.has(Interp) && V < 85) {
    // The unit that is not an interpolation wins, which leaves the interpolation for a place
    // higher up. The exception is when that rival would raise the peak and the interpolation has
    // the better delta, unless hoisting is strict.
    bool InterpX = IX.has(Interp);
    int DI = InterpX ? DX : DB, DO = InterpX ? DB : DX;
    bool OtherGrows = InterpX ? GB : GX;
    if (!(DI > DO && !M.HoistInterpolationStrict) || !OtherGrows)
      return InterpX ? false : true;
  }
  // 5. Unified.
  if (M.Unified) {
    if (M.MarkedBlock && V >= int(Peak) - 4 && DB != DX)
      return DX > DB;
    if (LastPicked) {
      const VGPUUnitInfo &LP = DAG.info(LastPicked);
      bool AB = IB.has(ARUser), AX = IX.has(ARUser);
      // Keeps units marked ARUser next to each other: after one of them another wins, and after a
      // different unit a lone one loses unless it carries LastUse or faces a texture.
      if (LP.has(ARUser)) {
        if (AB != AX)
          return AX;
      } else {
        bool LoseB = AB && !IB.has(LastUse) && !CTX && !AX;
        bool LoseX = AX && !IX.has(LastUse) && !CTB && !AB;
        if (LoseB != LoseX)
          return LoseB;
      }
      if ((LP.has(SFU) || SFULeft == 1) && IB.has(SFU) != IX.has(SFU))
        return IX.has(SFU);
    }
    bool MB = IB.has(ARMove), MX = IX.has(ARMove);
    if (MB && !MX && SB <= SX)
      return false;
    if (MX && !MB && SX <= SB)
      return true;
  }
  // 6-8.
  bool ToRule9 = Bonus;
  if (!ToRule9 && !Crit && SB != SX) {
    bool UisB = SB < SX;
    const SUnit *U = UisB ? B : X;
    int DU = UisB ? DB : DX, DY = UisB ? DX : DB;
    bool GU = UisB ? GB : GX, GY = UisB ? GX : GB;
    bool CTY = UisB ? CTX : CTB;
    const VGPUUnitInfo &IY = UisB ? IX : IB;
    unsigned SU = UisB ? SB : SX;
    // The unit with less slack normally wins. It does not when it costs registers although it has
    // no latency and is already ready, since picking it now gains no time; the pressure rules then
    // decide.
    if (!isLL(U) && DU < 0 && SU == 0 && U->Latency == 0) {
      ToRule9 = true;
    } else if (!M.LongLatencyGrouping) {
      return !UisB;
    } else if ((!GU || GY) && !(DU <= DY && CTY && IY.Weight == 4)) {
      return !UisB;
    } else {
      ToRule9 = true;
    }
  }
  if (!ToRule9) {
    if (Crit && DB < 0 && DX < 0 &&
        (!M.ScenarioBased || RegDefsLeft + Current > Peak)) {
      unsigned CB = countFreedDefs(B, true, 0), CX = countFreedDefs(X, true, 0);
      if (CB != CX) {
        if (M.StrictFreedOrder)
          return CX > CB;
        // Without StrictFreedOrder the count of freed definitions decides only when it agrees with
        // position order; otherwise the later rules get their turn.
        if ((CX > CB) == !FirstB)
          return CX > CB;
      }
    }
    if ((DB < 0) != (DX < 0))
      return DX > DB;
  }
  // 9.
  if (M.Unified) {
    // A unit whose label has already had a pick goes on before one whose label has not, so work
    // under one label stays together. Labels outside the set count as not started.
    bool StB = IB.Label < Started.size() && Started.test(IB.Label);
    bool StX = IX.Label < Started.size() && Started.test(IX.Label);
    if (StB != StX)
      return StX;
    if (DBa != DXa) {
      bool WX = DXa > DBa;
      const VGPUUnitInfo &W = WX ? IX : IB;
      int DW = WX ? DX : DB;
      bool Except = W.has(Interp) && !InterpBonusOff &&
                    ((DW == 0 && H >= 2) || (MaxWaves && Wp == MaxWaves));
      if (!Except)
        return WX;
    }
  }
  // 10-12.
  bool To12 = false;
  if ((DB >= 0 && DX >= 0 && Busy) || !M.ScenarioBased) {
    To12 = true;
  } else {
    unsigned KZ = Critical ? key(Critical) : 0;
    // With a critical key of 30, this holds while ReadyLatency is below 30 and RemainingLatency
    // below 20, that is, when what is left is short against the longest path.
    bool CriticalPath = Critical && ReadyLatency < KZ &&
                        3 * RemainingLatency < 2 * KZ;
    if (CriticalPath || (!InterpBonusOff && (IB.has(Interp) || IX.has(Interp)))) {
      if (Critical) {
        if (X->Latency &&
            ((KZ - PB > ReadyLatency && RemainingLatency >= KZ) ||
             (KZ != PB && RemainingLatency < KZ)))
          To12 = true;
        if (!To12 && B->Latency &&
            ((KZ - PX > ReadyLatency && RemainingLatency >= KZ) ||
             (KZ != PX && RemainingLatency < KZ)))
          To12 = true;
      }
    }
  }
  if (!To12) {
    // 11. Window.
    unsigned PosB = position(B), PosX = position(X);
    // Units 250 or more positions apart are settled by position alone, which bounds how far the
    // other rules can move code. A store among many stores is exempt.
    if (PosB >= PosX + 250 && !(IX.has(Store) && Busy))
      return true;
    if (PosX >= PosB + 250 && !(IB.has(Store) && Busy))
      return false;
  } else if (PB != PX) {
    return PX > PB;
  }
  // 13.
  if (!(M.ScenarioBased && RegDefsLeft + Current <= Peak)) {
    if (DB < 0 && DX < 0) {
      unsigned CB = countFreedDefs(B, Busy, 0), CX = countFreedDefs(X, Busy, 0);
      if (CB != CX) {
        unsigned Greater = std::max(CB, CX);
        bool WX = CX > CB;
        if (Busy ? 2 * Greater > Queue.size() : WX == !FirstB)
          return WX;
      }
    }
    if (M.ScenarioBased && M.LongLatencyGrouping) {
      auto texNeg = [&](bool CT, int Da) {
        return CT && Da < 0 && Open && N > G0;
      };
      if (DB < 0 && DX < 0 && M.HoistInterpolation) {
        if (IB.has(Interp) && !IX.has(Interp) && texNeg(CTX, DXa))
          return true;
        if (IX.has(Interp) && !IB.has(Interp) && texNeg(CTB, DBa))
          return false;
      }
      if (DB != DX) {
        bool WX = DX > DB;
        const VGPUUnitInfo &W = WX ? IX : IB;
        bool OtherGrows = WX ? GB : GX;
        bool OtherTex = WX ? texNeg(CTB, DBa) : texNeg(CTX, DXa);
        if (!(M.HoistInterpolation && W.has(Interp) && (!OtherGrows || OtherTex)))
          return WX;
      }
    } else if (M.ScenarioBased && DB != DX) {
      return DX > DB;
    }
  }
  // 14.
  auto balanceRule = [&](bool &Decided) {
    // The return value means something only when Decided comes back true; equal balances and the
    // spared interpolation case leave it false for the caller to go on.
    int BB = getLiveRangeBalance(B), BX = getLiveRangeBalance(X);
    Decided = false;
    if (BB == BX)
      return false;
    bool WX = BX > BB;
    const VGPUUnitInfo &W = WX ? IX : IB;
    bool OtherGrows = WX ? GB : GX;
    if (M.HalfPacking && M.HoistInterpolation && W.has(Interp) && !OtherGrows)
      return false;
    Decided = true;
    return WX;
  };
  bool Rule14 = DB < 0 && DX < 0 && Crit;
  if (Rule14) {
    bool Decided;
    bool R = balanceRule(Decided);
    if (Decided)
      return R;
  }
  // 15.
  if (SB != SX) {
    // Slack is asked again without the grouping exceptions, for pairs that rules 6 to 8 passed
    // over because of critical pressure, the bonus or a register cost.
    bool UisB = SB < SX;
    const SUnit *U = UisB ? B : X;
    int DU = UisB ? DB : DX;
    unsigned SU = UisB ? SB : SX;
    if (!(SU == 0 && DU < 0 && U->Latency == 0))
      return !UisB;
  }
  // 16.
  if (DB != DX && !Rule14) {
    bool Decided;
    bool R = balanceRule(Decided);
    if (Decided)
      return R;
  }
  // 17.
  if (!M.ScenarioBased && B->NumPredsLeft != X->NumPredsLeft)
    return X->NumPredsLeft > B->NumPredsLeft;
  // 18.
  if (M.HalfPacking) {
    if (M.Unified && DB != DX)
      return DX > DB;
    // Under half packing, a texture with several results beats a unit with exactly one.
    bool MB = CTB && IB.DefCount > 1, MX = CTX && IX.DefCount > 1;
    if (MB && IX.DefCount == 1 && !MX)
      return false;
    if (MX && IB.DefCount == 1 && !MB)
      return true;
  }
  // 19. Exact shape: moves by their operands.
  if (M.ShapeExact && IB.has(Move) && IX.has(Move) && B->getInstr() &&
      X->getInstr()) {
    const MachineInstr &BI = *B->getInstr(), &XI = *X->getInstr();
    auto reg = [](const MachineInstr &MI, unsigned K) -> Register {
      if (K >= MI.getNumOperands() || !MI.getOperand(K).isReg())
        return Register();
      return MI.getOperand(K).getReg();
    };
    Register B0 = reg(BI, 0), B1 = reg(BI, 1), X0 = reg(XI, 0), X1 = reg(XI, 1);
    if (B0.isVirtual() && X0.isVirtual()) {
      if (B1.isVirtual() != X1.isVirtual())
        return X1.isVirtual();
      if (!II::usesAddressRegister(BI) && !II::usesAddressRegister(XI) &&
          (B1.isVirtual() || X1.isVirtual())) {
        auto fam = [&](Register R) {
          if (!R.isVirtual())
            return false;
          unsigned T = DAG.MRI.getRegAllocationHint(R).first;
          return T == 1 || T == 3 || T == 4 || T == 5;
        };
        // The letter is the unit, the digit the operand: 0 the destination, 1 the source. With
        // only B's destination in the hinted family, B stays unless its source is in the family
        // too and X's is not; the next test mirrors this for X.
        bool b0 = fam(B0), b1 = fam(B1), x0 = fam(X0), x1 = fam(X1);
        if (b0 && !x0 && (x1 || !b1))
          return false;
        if (x0 && !b0 && (b1 || !x1))
          return true;
        // With both destinations in the family, a shared source leaves it to the higher
        // destination number; otherwise the move whose source is outside the family wins.
        if (b0 && x0) {
          if (B1 == X1 && B0 != X0)
            return X0.id() > B0.id();
          if (B1 != X1 && b1 != x1)
            return !x1;
        } else if (!b0 && !x0) {
          if (b1 && x1 && B1 != X1)
            return X1.id() > B1.id();
          if (b1 != x1)
            return !x1;
        }
      }
    }
  }
  // 20. Position order.
  return !FirstB;
}
