//===- VGPUEvictor.h - Eviction, spilling, shrinking ------------*- C++ -*-===//
//
// The global allocator's last resorts for an interval that finds no free
// run: eviction of the cheapest run (the victims split and kept in a spill
// slot up to their next use), the spill of a PHI head, and the shrinking of
// the other register file that shares the budget. The evictor works on the
// allocator's own state (intervals, unions, marks, queue); it keeps only
// what eviction adds: the slot rematerialization records, the pushed-out
// set, the history of those sets and the counts.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_EVICTOR_H
#define VGPU_EVICTOR_H

#include "VGPUGlobalRegAlloc.h"

#include "llvm/ADT/DenseSet.h"

#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace llvm {

class LMSpillRecord;

class GRAEvictor {
public:
  explicit GRAEvictor(VGPUGlobalRegAlloc &RA) : RA(RA) {}

  GRAEvictionResult assignWithEviction(GRAVectorGroup &G, GRAInterval &I);
  // First register of the cheapest run (0 none); Victims gets, per member,
  // the register to clear or 0 when the member's register is free.
  unsigned findCheapestRun(SmallVectorImpl<unsigned> &Victims,
                           GRAVectorGroup &G, GRAInterval &I);
  // All bits set: the victim cannot be evicted. MemberSplit, when given,
  // keeps getSplitIndexBefore(Member.start()) once found (~0u not yet).
  uint32_t priceVictim(GRAInterval &Victim, GRAInterval &Member,
                       GRAInterval &I, unsigned NStart, unsigned MStart,
                       unsigned *MemberSplit = nullptr);
  uint32_t getEvictionCost(GRAInterval &Victim, GRAInterval &Member,
                           unsigned X);
  // The class of a member and whether it lies in the six files.
  struct MemberClass {
    const TargetRegisterClass *RC;
    bool InFiles;
  };
  MemberClass classOfMember(const GRAInterval &M) const {
    const TargetRegisterClass *RC = classOf(M);
    return {RC, GRARegState::getFile(RC) >= 0};
  }
  // priceVictim and getEvictionCost with the member's class worked out and
  // Victim's first use at or after X given.
  LLVM_ATTRIBUTE_ALWAYS_INLINE uint32_t
  priceVictim(GRAInterval &Victim, GRAInterval &Member, MemberClass MC,
              GRAInterval &I, unsigned NStart, unsigned MStart,
              unsigned *MemberSplit);
  LLVM_ATTRIBUTE_ALWAYS_INLINE uint32_t getEvictionCost(GRAInterval &Victim,
                                                        MemberClass MC,
                                                        unsigned X,
                                                        const GRAUse *FirstFromX);
  // An odd index before X where moves can go between two instructions of
  // one block; 0 when there is none.
  // The numbering stays as it is while a function is assigned: an answer
  // found once holds until the block list is made again.
  unsigned getSplitIndexBefore(unsigned X) const {
    if (X < SplitBefore.size() && SplitBefore[X] != ~0u &&
        BlockStarts.size() == RA.Order.size())
      return SplitBefore[X];
    return answerSplitIndexBefore(X);
  }
  unsigned answerSplitIndexBefore(unsigned X) const;
  unsigned findSplitIndexBefore(unsigned X) const;
  void evictConflicts(ArrayRef<unsigned> Victims,
                      ArrayRef<GRAInterval *> Members);
  void evictInterval(GRARegUnion &U, GRAInterval &V, GRAInterval &N);
  // Whether evictInterval evicts V for N: V meets N.
  static bool isEvicted(const GRAInterval &V, const GRAInterval &N) {
    return N.hasSegments() && V.overlaps(N);
  }
  // evictInterval of V once U no longer holds it.
  void evictRemoved(GRARegUnion &U, GRAInterval &V, GRAInterval &N);
  // The unions' floor source while the assignment runs: I's first use
  // index from From on, NoFloorUse when there is none below the index
  // count or I is recomputable (its eviction costs 1).
  static uint32_t floorUse(void *Evictor, const GRAInterval &I, unsigned From);
  // A new function: the unions keep no floors until the search has priced
  // several victims a run over a window of runs (their upkeep at every
  // placement costs more than they save otherwise). Floors are lower
  // bounds whenever they are made, so when they start changes no answer.
  void startFloorCounts() {
    RunsPriced = VictimsPriced = 0;
    AcrossBounds.clear();
  }
  void recordSlotRemat(int Slot, const GRARematInfo &R);
  bool spillPHIHead(GRAInterval &I, unsigned S);
  void dumpSpillWeights(const TargetRegisterClass *RC) const;

  GRAEvictionResult shrinkOtherFile(GRAInterval &I, GRAVectorGroup &G,
                                    unsigned N);
  // (top register released, registers released).
  std::pair<unsigned, unsigned> shrinkFile(const TargetRegisterClass *RC);
  // (register, registers still to release below it).
  std::pair<unsigned, unsigned>
  releaseTopRegister(const TargetRegisterClass *RC);
  void takeRegisterIntervals(unsigned Reg, std::set<GRAInterval *> &Out);

  // A new spill slot of the class: a local-memory slot when the function
  // spills there, else a spill stack object.
  int createSlot(const TargetRegisterClass *RC);
  const GRARematInfo *findSlotRemat(int Slot) const;
  void reset();

  std::map<int, GRARematInfo> SlotRemat;
  std::set<GRAInterval *> PushedOut;
  std::set<std::vector<GRAInterval *>> EvictionHistory;
  // For the statistics.
  unsigned NumEvicted = 0, NumSpillSlots = 0, NumShrinkSteps = 0,
           NumPHIHeads = 0, NumRemats = 0;

private:
  VGPUGlobalRegAlloc &RA;
  DenseSet<unsigned> AliasTargets;
  bool HaveAliasTargets = false;
  bool isAliasTarget(Register R) {
    if (HaveAliasTargets && AliasTargets.empty())
      return false;
    return findAliasTarget(R);
  }
  bool findAliasTarget(Register R);
  const TargetRegisterClass *classOf(const GRAInterval &I) const;
  bool isRecomputable(Register R) const {
    if (!RA.RematEnabled || !R.isVirtual())
      return false;
    unsigned K = R.virtRegIndex();
    if (K < Recomputable.size() && Recomputable[K] >= 0)
      return Recomputable[K];
    return answerRecomputable(R);
  }
  bool answerRecomputable(Register R) const;
  bool computeRecomputable(Register R) const;
  // computeRecomputable of a register of the class with the record Info.
  bool recomputableFrom(const GRARematInfo &Info) const;

public:
  // isRecomputable of every virtual register so far, worked out in one
  // walk of the records (most of them are asked once the floors start).
  void answerAllRecomputable() const;

private:
  // RA.getHint(R).Kind, read from the allocator's table when it is current.
  LLVM_ATTRIBUTE_ALWAYS_INLINE unsigned hintKind(Register R) const;
  // Per virtual register index: -1 not asked yet, else the answer.
  mutable std::vector<int8_t> Recomputable;
  // The order positions of the runs findCheapestRun chose last, the latest
  // first (~0u none).
  unsigned RecentRuns[4] = {~0u, ~0u, ~0u, ~0u};
  uint64_t RunsPriced = 0, VictimsPriced = 0;
  // The end of the positions the last search under a register limit took,
  // and what it was worked out from (order, first position, members,
  // limit).
  struct SearchEnd {
    const MCPhysReg *Order = nullptr;
    unsigned Size = 0, Start = 0, Count = 0, Limit = 0, End = 0;
  } LastEnd;
  unsigned searchEnd(ArrayRef<MCPhysReg> Order, unsigned Start,
                     unsigned Count, unsigned Limit);
  std::vector<SmallVector<unsigned, 4>> Sharers[2];
  std::vector<uint8_t> SharersKnown[2];

public:
  // The registers of Reg's overlap list in the present pool mode other
  // than Reg, each once, in the list's order (the unions a run's price adds
  // to its own).
  ArrayRef<unsigned> sharers(unsigned Reg) {
    bool Single = RA.RegState->getSinglePoolMode();
    if (Reg < SharersKnown[Single].size() && SharersKnown[Single][Reg])
      return Sharers[Single][Reg];
    return answerSharers(Reg);
  }
  ArrayRef<unsigned> answerSharers(unsigned Reg);

private:
  // By position of an order, in the present pool mode: the position's
  // register then its sharers, each with its union (null outside the
  // files), the registers whose bounds and floors a lone member's run
  // sums. Made at the first search of an order.
  struct BoundReg {
    unsigned Reg;
    const GRARegUnion *U;
  };
  struct BoundTable {
    const MCPhysReg *Order = nullptr;
    size_t Size = 0;
    bool Single = false;
    const GRARegState *State = nullptr;
    // Position K's registers are Regs[Offsets[K]] to Regs[Offsets[K + 1]].
    std::vector<unsigned> Offsets;
    std::vector<BoundReg> Regs;
  };
  SmallVector<BoundTable, 4> BoundTables;
  const BoundTable &boundTable(ArrayRef<MCPhysReg> Order);
  // For a lone member of one segment starting at X, [Lo, Hi) its range
  // from X on: the first position in [Pos, Stop) whose run is not left at
  // the bounds under Limit (the bounds of the victims live across X, then
  // with the floors when Floors is set), else Stop. Reached is set when a
  // run is left.
  unsigned skipBoundedRuns(const BoundTable &T, unsigned Pos, unsigned Stop,
                           uint64_t Limit, unsigned X, unsigned Lo,
                           unsigned Hi, bool Floors, bool &Reached);

  // By register, what the last searches learnt of its union's intervals
  // live across the new interval's start: such an interval, stored over
  // [Lo, Stop) and priced Cost (0 none), costs at least Cost for a lone new
  // interval starting in (Lo, Hi) until the union loses a range meeting
  // [Lo, Stop) after At (its next use from any such start comes no later).
  // Searches go back and forth between starts far apart: a register keeps
  // the bounds of several of its intervals.
  struct AcrossBound {
    uint64_t At = 0;
    unsigned Lo = 0, Hi = 0, Stop = 0;
    uint32_t Cost = 0;
  };
  static constexpr unsigned AcrossKept = 2;
  using AcrossSlots = std::array<AcrossBound, AcrossKept>;
  std::vector<AcrossSlots> AcrossBounds;
  // The bound above of the union of Reg at X, 0 when none holds (the
  // ranges a union stores are disjoint: one bound at most holds at X).
  uint32_t acrossBound(unsigned Reg, unsigned X) const {
    if (Reg >= AcrossBounds.size())
      return 0;
    for (const AcrossBound &B : AcrossBounds[Reg])
      if (B.Lo < X && X < B.Hi && B.Cost &&
          !RA.RegState->lostSince(Reg, B.At, B.Lo, B.Stop))
        return B.Cost;
    return 0;
  }
  // Keeps B for Reg in place of a bound of a range meeting B's, else of
  // the oldest one.
  void keepAcrossBound(unsigned Reg, const AcrossBound &B);
  // The start index of each block of the linear order.
  mutable std::vector<unsigned> BlockStarts, BlockEnds;
  // getSplitIndexBefore's answers per index (~0u not asked yet), kept with
  // the block list above.
  mutable std::vector<unsigned> SplitBefore;
  bool fitsMarks(const unsigned *Marks, unsigned File) const;
};

} // namespace llvm

#endif // VGPU_EVICTOR_H
