//===- VGPURegAllocSplit.cpp - Live-range splitting -----------------------===//
//
// A range that neither fits nor evicts is split before it is spilled: around
// its best run of uses when it lives in one block, else around a region of
// the control-flow graph where one register is worth keeping, else block by
// block.
//
//===----------------------------------------------------------------------===//

#include "VGPURegAlloc.h"
#include "VGPURegAllocInternal.h"

#include "VGPUTargetMachine.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/Statistic.h"
#include "llvm/CodeGen/EdgeBundles.h"
#include "llvm/CodeGen/LiveDebugVariables.h"
#include "llvm/CodeGen/LiveIntervals.h"
#include "llvm/CodeGen/LiveRegMatrix.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/VirtRegMap.h"
#include "llvm/Support/Timer.h"

#include <cmath>

using namespace llvm;

// Splits a live range that found no register into smaller ones that may find one. trySplit runs
// the split analysis SA on the range and then picks a strategy; the strategies choose where to
// cut, open intervals in the split editor SE and leave the rewrite to finishSplit, which adds the
// new registers to NewVRegs. Interval 0 is what remains outside the opened ones. The stage set on
// the pieces afterwards limits what may be tried on them next, which keeps splitting from going
// round in circles. The region code shares SplitConstraints, GlobalCand and BundleCand, so its
// steps must run in order for one candidate at a time.
#define DEBUG_TYPE "regalloc"

STATISTIC(NumLocalSplits, "Number of split local live ranges");
STATISTIC(NumGlobalSplits, "Number of split global live ranges");

static const char TimerGroupName[] = "regalloc";
static const char TimerGroupDescription[] = "Register Allocation";

static void verifyAfter(MachineFunction &MF, bool On, const char *Banner) {
  if (On)
    MF.verify(nullptr, Banner, /*AbortOnError=*/true);
}

// Bundles already owned are left alone, so the first candidate to call wins a contested one. With
// live bundles 2 and 5, and 2 taken, only 5 is claimed and the result is 1. A result of 0 tells
// the caller to open no interval for this candidate.
unsigned VGPURegAlloc::GlobalSplitCandidate::getBundles(
    SmallVectorImpl<unsigned> &B, unsigned C) const {
  unsigned Count = 0;
  for (unsigned I : LiveBundles.set_bits())
    if (B[I] == NoCand) {
      B[I] = C;
      ++Count;
    }
  return Count;
}

void VGPURegAlloc::finishSplit(LiveRangeEdit &LREdit,
                               SmallVectorImpl<unsigned> *IntvMap,
                               SmallVectorImpl<Register> &NewVRegs) {
  Register Orig = LREdit.getReg();
  // Read before the rewrite, while the interval is still that of the whole range.
  bool Spillable = LIS->getInterval(Orig).isSpillable();
  SE->finish(IntvMap);
  // A piece whose values no longer meet is several live ranges: the parts
  // join the edit's list (NewVRegs) with their piece's interval.
  for (unsigned I = 0, E = LREdit.size(); I != E; ++I) {
    Register R = LREdit.get(I);
    if (!LIS->hasInterval(R))
      continue;
    SmallVector<LiveInterval *, 4> Parts;
    LIS->splitSeparateComponents(LIS->getInterval(R), Parts);
    for (LiveInterval *Part : Parts) {
      NewVRegs.push_back(Part->reg());
      if (IntvMap)
        IntvMap->push_back((*IntvMap)[I]);
    }
  }
  // The new registers have indexes past the old tables, so both must grow before the loop below
  // writes to them.
  VRM->grow();
  if (ExtraRegInfo.size() < MRI->getNumVirtRegs())
    ExtraRegInfo.resize(MRI->getNumVirtRegs());
  for (Register R : LREdit.regs()) {
    ExtraRegInfo[R.virtRegIndex()] = ExtraInfo();
    if (!LIS->hasInterval(R))
      continue;
    LiveInterval &LI = LIS->getInterval(R);
    if (!Flags->NoSpillWeights)
      VRAI->calculateSpillWeightAndHint(LI);
    // This has to follow the weight calculation, which would overwrite the mark. A piece of an
    // unspillable range stays unspillable.
    if (!Spillable)
      LI.markNotSpillable();
  }
  getAnalysis<LiveDebugVariables>().splitRegister(Orig, LREdit.regs(), *LIS);
  ++NumSplitRanges;
}

// A register is returned only when the analysis repaired the range and it could then be assigned
// whole. Otherwise the result is 0 and success shows as new entries in NewVRegs. Ranges at
// RS_Spill or later are refused.
MCRegister VGPURegAlloc::trySplit(LiveInterval &V, Order &O,
                                  SmallVectorImpl<Register> &NewVRegs) {
  if (getStage(V.reg()) >= RS_Spill)
    return 0;
  if (LIS->intervalIsInOneMBB(V)) {
    NamedRegionTimer T("local_split", "Local Splitting", TimerGroupName,
                       TimerGroupDescription, TimePassesIsEnabled);
    SA->analyze(&V);
    return tryLocalSplit(V, O, NewVRegs);
  }
  NamedRegionTimer T("global_split", "Global Splitting", TimerGroupName,
                     TimerGroupDescription, TimePassesIsEnabled);
  SA->analyze(&V);
  IntfCache.invalidate();
  // A repair changes the live range, so interference computed for its old shape is stale. It is
  // dropped before assignment is tried again.
  if (SA->didRepairRange()) {
    Matrix->invalidateVirtRegs();
    IntfCache.invalidate();
    if (MCRegister P = tryAssign(V, O, NewVRegs))
      return P;
  }
  // A range marked RS_Split2 goes straight to block splitting, because another region split might
  // hand back a piece just as large.
  if (getStage(V.reg()) < RS_Split2) {
    // tryRegionSplit returns 0 either way, so growth of NewVRegs is the sign that it split
    // something.
    unsigned Before = NewVRegs.size();
    tryRegionSplit(V, O, NewVRegs);
    if (NewVRegs.size() > Before)
      return 0;
  }
  tryBlockSplit(V, O, NewVRegs);
  return 0;
}

void VGPURegAlloc::calcGapWeights(MCRegister P, SmallVectorImpl<float> &GapWeight) {
  const VGPUSplitAnalysis::BlockInfo &BI = SA->getUseBlocks().front();
  ArrayRef<SlotIndex> Uses = SA->getUseSlots();
  unsigned NumGaps = Uses.size() - 1;
  SlotIndex StartIdx = BI.LiveIn ? BI.FirstInstr.getBaseIndex() : BI.FirstInstr;
  SlotIndex StopIdx = BI.LiveOut ? BI.LastInstr.getBoundaryIndex() : BI.LastInstr;
  GapWeight.assign(NumGaps, 0.0f);
  const LiveInterval &V = *SA->getParent();
  // Skips the gaps that end before the segment starts, then raises each one up to the gap whose
  // closing use is not before SegEnd. With uses at instructions 0, 10, 20 and 30, a segment from
  // 12 to 25 raises gaps 1 and 2, and one from 12 to 18 raises gap 1 only.
  auto Raise = [&](SlotIndex SegStart, SlotIndex SegEnd, float W) {
    unsigned Gap = 0;
    while (Gap < NumGaps && Uses[Gap + 1].getBoundaryIndex() < SegStart)
      ++Gap;
    for (; Gap < NumGaps; ++Gap) {
      GapWeight[Gap] = std::max(GapWeight[Gap], W);
      if (!(Uses[Gap + 1].getBaseIndex() < SegEnd))
        break;
    }
  };
  SmallVector<uint16_t, 8> S;
  VGPU::getStorageSharingRegs(*TM, P, MergedRegFile, S);
  for (uint16_t R : S)
    for (MCRegUnit U : TRI->regunits(R)) {
      if (!Matrix->query(V, U).checkInterference())
        continue;
      LiveIntervalUnion &Union = Matrix->getLiveUnions()[U];
      for (LiveIntervalUnion::SegmentIter Seg = Union.find(StartIdx);
           Seg.valid() && Seg.start() < StopIdx; ++Seg)
        Raise(Seg.start(), Seg.stop(), Seg.value()->weight());
      if (const LiveRange *Fixed = LIS->getCachedRegUnit(U))
        for (LiveRange::const_iterator Seg = Fixed->find(StartIdx);
             Seg != Fixed->end() && Seg->start < StopIdx; ++Seg)
          Raise(Seg->start, Seg->end, huge_valf);
    }
}

// Slides a window of consecutive uses over the block for each candidate register and keeps the
// window whose estimated weight beats its interference by the widest margin. With fewer than three
// uses there is no smaller run worth cutting out.
MCRegister VGPURegAlloc::tryLocalSplit(LiveInterval &V, Order &O,
                                       SmallVectorImpl<Register> &NewVRegs) {
  if (SA->getUseBlocks().size() != 1)
    vgpu::raiseFatalError("a local range with uses in several blocks");
  const VGPUSplitAnalysis::BlockInfo &BI = SA->getUseBlocks().front();
  SmallVector<SlotIndex, 8> Uses(SA->getUseSlots());
  if (Uses.size() < 3)
    return 0;
  unsigned NumGaps = Uses.size() - 1;

  // Gaps that a register mask crosses.
  SmallVector<unsigned, 8> RegMaskGaps;
  if (!UsableRegs.empty()) {
    ArrayRef<SlotIndex> RMS = LIS->getRegMaskSlotsInBlock(BI.MBB->getNumber());
    // The first mask at or after the first use; earlier ones cannot cross a gap.
    unsigned RI = std::lower_bound(RMS.begin(), RMS.end(), Uses.front().getRegSlot()) -
                  RMS.begin();
    for (unsigned I = 0; I != NumGaps && RI != RMS.size(); ++I) {
      if (Uses[I + 1].getBaseIndex() < RMS[RI].getBaseIndex() ||
          (!SlotIndex::isSameInstr(Uses[I + 1], RMS[RI]) &&
           Uses[I + 1] < RMS[RI]))
        continue;
      // A mask on the last use's own instruction lies at the end of the last gap and does not
      // count as crossing it.
      if (SlotIndex::isSameInstr(Uses[I + 1], RMS[RI]) && I + 1 == NumGaps)
        break;
      RegMaskGaps.push_back(I);
      // A mask on the instruction of Uses[I + 1] is not skipped, so it also marks the next gap.
      // With uses at 0, 10 and 20, a mask at 10 marks gaps 0 and 1.
      while (RI != RMS.size() && SlotIndex::isEarlierInstr(RMS[RI], Uses[I + 1]))
        ++RI;
    }
  }

  bool ProgressRequired = getStage(V.reg()) >= RS_Split2;
  // BestBefore equal to NumGaps means that no window has been found, since a real window starts at
  // a lower index.
  unsigned BestBefore = NumGaps, BestAfter = 0;
  float BestDiff = 0;
  float BlockFreq = SpillPlacer.getBlockFrequency(BI.MBB->getNumber());
  const TargetRegisterClass *RC = MRI->getRegClass(V.reg());
  SmallVector<float, 8> GapWeight;

  O.rewind();
  while (unsigned P = O.next()) {
    if (exceedsBudget(RC, P))
      continue;
    calcGapWeights(P, GapWeight);
    // For a register outside UsableRegs, the gaps crossed by a mask get infinite weight, so no
    // window containing one is accepted.
    if (!UsableRegs.empty() &&
        std::find(UsableRegs.begin(), UsableRegs.end(), P) == UsableRegs.end())
      for (unsigned G : RegMaskGaps)
        GapWeight[G] = huge_valf;
    // The window covers gaps SplitBefore to SplitAfter - 1, and MaxGap is the largest weight among
    // them.
    unsigned SplitBefore = 0, SplitAfter = 1;
    float MaxGap = GapWeight[0];
    for (;;) {
      bool LiveBefore = SplitBefore != 0 || BI.LiveIn;
      bool LiveAfter = SplitAfter != NumGaps || BI.LiveOut;
      // With nothing live on either side, the window is the whole range, and cutting there would
      // change nothing.
      if (!LiveBefore && !LiveAfter)
        break;
      bool Shrink = true;
      // The gaps inside the window plus one for each side that needs a copy. Of 5 gaps, a window
      // from use 1 to use 3 gives 1 + 3 - 1 + 1 = 4, which still counts as progress.
      unsigned NewGaps = LiveBefore + SplitAfter - SplitBefore + LiveAfter;
      bool Legal = !ProgressRequired || NewGaps < NumGaps;
      if (Legal && MaxGap < huge_valf) {
        unsigned Dist = Uses[SplitBefore].distance(Uses[SplitAfter]) +
                        (LiveBefore + LiveAfter) * SlotIndex::InstrDist + 400;
        float EstWeight = BlockFreq * float(NewGaps + 1) / float(Dist);
        // The new piece must be heavy enough to displace the worst interference in its window. A
        // wider window is tried only after one passes or shrinks to nothing.
        if (EstWeight * Hysteresis >= MaxGap) {
          Shrink = false;
          float Diff = EstWeight - MaxGap;
          if (Diff > BestDiff) {
            // The margin is stored scaled by Hysteresis, and a later window is compared with that
            // scaled value.
            BestDiff = Hysteresis * Diff;
            BestBefore = SplitBefore;
            BestAfter = SplitAfter;
          }
        }
      }
      if (Shrink) {
        if (++SplitBefore < SplitAfter) {
          // The maximum needs a rescan only when the gap just dropped held it.
          if (GapWeight[SplitBefore - 1] >= MaxGap) {
            MaxGap = GapWeight[SplitBefore];
            for (unsigned I = SplitBefore + 1; I != SplitAfter; ++I)
              MaxGap = std::max(MaxGap, GapWeight[I]);
          }
          continue;
        }
        // The window has become empty, so the next gap added below starts a new one with its own
        // weight.
        MaxGap = 0;
      }
      if (SplitAfter >= NumGaps)
        break;
      MaxGap = std::max(MaxGap, GapWeight[SplitAfter++]);
    }
  }
  if (BestBefore == NumGaps)
    return 0;

  LiveRangeEdit LREdit(&V, NewVRegs, *MF, *LIS, VRM, this);
  SE->reset(LREdit);
  unsigned Intv = SE->openIntv();
  SE->usePiece(Intv, Uses[BestBefore], Uses[BestAfter]);
  SmallVector<unsigned, 8> IntvMap;
  finishSplit(LREdit, &IntvMap, NewVRegs);

  bool LiveBefore = BestBefore != 0 || BI.LiveIn;
  bool LiveAfter = BestAfter != NumGaps || BI.LiveOut;
  unsigned NewGaps = LiveBefore + BestAfter - BestBefore + LiveAfter;
  // A piece with as many gaps as the original could be split the same way again. RS_Split2 makes
  // the next attempt demand fewer: with 3 gaps, a window from use 0 to use 2 of a live-in range
  // gives 1 + 2 + 1 = 4, so the piece is marked.
  if (NewGaps >= NumGaps) {
    RA_CHECK(!ProgressRequired, 2640);
    // Interval 1 is the one opened above; the pieces left in interval 0 keep their stage.
    for (unsigned I = 0, E = IntvMap.size(); I != E; ++I)
      if (IntvMap[I] == 1)
        setStage(LREdit.get(I), RS_Split2);
  }
  ++NumLocalSplits;
  return 0;
}

// Estimates spilling around the uses: one access per use block, and a second where the value
// enters, is redefined and leaves, which takes both a reload and a store. Two blocks of frequency
// 1 and 8, the second of that sort, cost 1 + 16 = 17.
float VGPURegAlloc::calcSpillCost() {
  float Cost = 0;
  for (const VGPUSplitAnalysis::BlockInfo &BI : SA->getUseBlocks()) {
    float F = SpillPlacer.getBlockFrequency(BI.MBB->getNumber());
    Cost += F;
    if (BI.LiveIn && BI.LiveOut && BI.FirstDef.isValid())
      Cost += F;
  }
  return Cost;
}

// Turns interference in each use block into wishes for its entry and exit, and adds up the copies
// that interference forces whatever region is chosen. Cost is set even when the result is false.
// The wishes stay in SplitConstraints for calcGlobalSplitCost.
bool VGPURegAlloc::addSplitConstraints(VGPUInterferenceCache::Cursor Intf,
                                       float &Cost) {
  ArrayRef<VGPUSplitAnalysis::BlockInfo> UseBlocks = SA->getUseBlocks();
  SplitConstraints.resize(UseBlocks.size());
  float StaticCost = 0;
  for (unsigned I = 0; I != UseBlocks.size(); ++I) {
    const VGPUSplitAnalysis::BlockInfo &BI = UseBlocks[I];
    VGPUSpillPlacement::BlockConstraint &BC = SplitConstraints[I];
    BC.Number = BI.MBB->getNumber();
    Intf.moveToBlock(BC.Number);
    BC.Entry = BI.LiveIn ? VGPUSpillPlacement::PrefReg : VGPUSpillPlacement::DontCare;
    BC.Exit = BI.LiveOut ? VGPUSpillPlacement::PrefReg : VGPUSpillPlacement::DontCare;
    BC.ChangesValue = BI.FirstDef.isValid();
    if (!Intf.hasInterference())
      continue;
    unsigned Ins = 0;
    if (BI.LiveIn) {
      // Interference that is there from the block's start leaves no room for a copy at entry, so
      // the value must arrive spilled. If it begins before the first use, spilling is merely
      // preferred; if it begins between the uses, the register is still wanted but one copy is
      // charged.
      if (!(LIS->getMBBStartIdx(BI.MBB) < Intf.first())) {
        BC.Entry = VGPUSpillPlacement::MustSpill;
        ++Ins;
      } else if (Intf.first() < BI.FirstInstr) {
        BC.Entry = VGPUSpillPlacement::PrefSpill;
        ++Ins;
      } else if (Intf.first() < BI.LastInstr) {
        ++Ins;
      }
    }
    if (BI.LiveOut) {
      // The mirror case: no copy can be placed after the last split point, so interference
      // reaching it forces a spill at exit. A block of frequency 4, live in and out, with
      // interference only between its uses is charged 2 * 4 = 8.
      if (!(Intf.last() < SA->getLastSplitPoint(BC.Number))) {
        BC.Exit = VGPUSpillPlacement::MustSpill;
        ++Ins;
      } else if (BI.LastInstr < Intf.last()) {
        BC.Exit = VGPUSpillPlacement::PrefSpill;
        ++Ins;
      } else if (BI.FirstInstr < Intf.last()) {
        ++Ins;
      }
    }
    if (Ins)
      StaticCost += Ins * SpillPlacer.getBlockFrequency(BC.Number);
  }
  Cost = StaticCost;
  SpillPlacer.addConstraints(SplitConstraints);
  return SpillPlacer.scanActiveBundles();
}

// Handles blocks the value crosses without a use. Blocks free of interference link their entry and
// exit, and the others ask for a spill at both borders. Both kinds are passed on in batches of
// eight: ten free blocks make one call with 8 and a last one with 2.
void VGPURegAlloc::addThroughConstraints(VGPUInterferenceCache::Cursor Intf,
                                         ArrayRef<unsigned> Blocks) {
  const unsigned GroupSize = 8;
  VGPUSpillPlacement::BlockConstraint BCS[GroupSize];
  unsigned TBS[GroupSize];
  unsigned B = 0, T = 0;
  for (unsigned Number : Blocks) {
    Intf.moveToBlock(Number);
    if (!Intf.hasInterference()) {
      TBS[T] = Number;
      if (++T == GroupSize) {
        SpillPlacer.addLinks(ArrayRef(TBS, T));
        T = 0;
      }
      continue;
    }
    MachineBasicBlock *MBB = MF->getBlockNumbered(Number);
    VGPUSpillPlacement::BlockConstraint &BC = BCS[B];
    BC.Number = Number;
    BC.ChangesValue = false;
    BC.Entry = !(LIS->getMBBStartIdx(MBB) < Intf.first())
                   ? VGPUSpillPlacement::MustSpill
                   : VGPUSpillPlacement::PrefSpill;
    BC.Exit = !(Intf.last() < SA->getLastSplitPoint(Number))
                  ? VGPUSpillPlacement::MustSpill
                  : VGPUSpillPlacement::PrefSpill;
    if (++B == GroupSize) {
      SpillPlacer.addConstraints(ArrayRef(BCS, B));
      B = 0;
    }
  }
  SpillPlacer.addConstraints(ArrayRef(BCS, B));
  SpillPlacer.addLinks(ArrayRef(TBS, T));
}

// Alternates between collecting through blocks next to bundles that just turned positive and
// letting the placer settle again. Pending gives up each block once, so the loop ends when a round
// finds no new one. The use-block constraints must already be in the placer.
void VGPURegAlloc::growRegion(GlobalSplitCandidate &Cand) {
  BitVector Pending = SA->getThroughBlocks();
  SmallVectorImpl<unsigned> &ActiveBlocks = Cand.ActiveBlocks;
  unsigned AddedTo = 0;
  for (;;) {
    for (unsigned Bundle : SpillPlacer.getRecentPositive())
      for (unsigned Block : Bundles->getBlocks(Bundle)) {
        if (Block >= Pending.size() || !Pending.test(Block))
          continue;
        Pending.reset(Block);
        ActiveBlocks.push_back(Block);
      }
    if (ActiveBlocks.size() == AddedTo)
      break;
    ArrayRef<unsigned> NewBlocks = ArrayRef(ActiveBlocks).slice(AddedTo);
    // Without a physical register there is no interference to hold the region back, so a strong
    // spill preference on through blocks does it instead.
    if (Cand.PhysReg)
      addThroughConstraints(Cand.Intf, NewBlocks);
    else
      SpillPlacer.addPrefSpill(NewBlocks, /*Strong=*/true);
    AddedTo = ActiveBlocks.size();
    SpillPlacer.iterate();
  }
}

// Looks for a region that suits the range's own uses whatever register it gets, hence the register
// number 0. Without through blocks there is nothing to leave out, so the answer is false.
bool VGPURegAlloc::calcCompactRegion(GlobalSplitCandidate &Cand) {
  if (!SA->getNumThroughBlocks())
    return false;
  Cand.reset(IntfCache, 0, Bundles->getNumBundles());
  SpillPlacer.prepare(Cand.LiveBundles);
  float Cost;
  if (!addSplitConstraints(Cand.Intf, Cost))
    return false;
  growRegion(Cand);
  SpillPlacer.finish();
  return Cand.LiveBundles.any();
}

// Counts the copies at borders where the placement differs from the wish, weighted by block
// frequency. It reads SplitConstraints, so it must run before addSplitConstraints is called for
// another register.
float VGPURegAlloc::calcGlobalSplitCost(GlobalSplitCandidate &Cand) {
  float Cost = 0;
  const BitVector &Live = Cand.LiveBundles;
  ArrayRef<VGPUSplitAnalysis::BlockInfo> UseBlocks = SA->getUseBlocks();
  for (unsigned I = 0; I != UseBlocks.size(); ++I) {
    const VGPUSplitAnalysis::BlockInfo &BI = UseBlocks[I];
    const VGPUSpillPlacement::BlockConstraint &BC = SplitConstraints[I];
    unsigned Num = BC.Number;
    bool RegIn = Live[Bundles->getBundle(Num, false)];
    bool RegOut = Live[Bundles->getBundle(Num, true)];
    unsigned Ins = 0;
    if (BI.LiveIn)
      Ins += RegIn != (BC.Entry == VGPUSpillPlacement::PrefReg);
    if (BI.LiveOut)
      Ins += RegOut != (BC.Exit == VGPUSpillPlacement::PrefReg);
    Cost += Ins * SpillPlacer.getBlockFrequency(Num);
  }
  for (unsigned Num : Cand.ActiveBlocks) {
    bool RegIn = Live[Bundles->getBundle(Num, false)];
    bool RegOut = Live[Bundles->getBundle(Num, true)];
    if (!RegIn && !RegOut)
      continue;
    // Live in a register on both sides: free unless interference in the middle forces one copy out
    // and one back. A block with a register on just one side pays for one copy.
    if (RegIn && RegOut) {
      Cand.Intf.moveToBlock(Num);
      if (Cand.Intf.hasInterference())
        Cost += 2 * SpillPlacer.getBlockFrequency(Num);
      continue;
    }
    Cost += SpillPlacer.getBlockFrequency(Num);
  }
  return Cost;
}

// Returns 0 whether or not it splits; trySplit looks at NewVRegs instead. A compact region, if
// found, takes slot 0 of GlobalCand, and candidates with a physical register follow it.
unsigned VGPURegAlloc::tryRegionSplit(LiveInterval &V, Order &O,
                                      SmallVectorImpl<Register> &NewVRegs) {
  unsigned NumBundles = Bundles->getNumBundles();
  if (GlobalCand.empty())
    GlobalCand.resize(1);
  bool HasCompact = calcCompactRegion(GlobalCand.front());
  unsigned NumCands = HasCompact ? 1 : 0;
  // A compact region is split off in any case, so the first register region of finite cost is
  // accepted. Without one, a region has to beat the scaled cost of spilling.
  float BestCost = HasCompact ? huge_valf : Hysteresis * calcSpillCost();
  unsigned BestCand = NoCand;
  const TargetRegisterClass *RC = MRI->getRegClass(V.reg());

  O.rewind();
  while (unsigned P = O.next()) {
    if (exceedsBudget(RC, P))
      continue;
    // The cache has a cursor per candidate: drop the candidate with the
    // fewest live bundles, never the best one.
    if (NumCands == VGPUInterferenceCache::NumCursors) {
      unsigned Worst = NoCand, WorstCount = ~0u;
      for (unsigned I = 0; I != NumCands; ++I) {
        if (I == BestCand || !GlobalCand[I].PhysReg)
          continue;
        unsigned Count = GlobalCand[I].LiveBundles.count();
        if (Count < WorstCount)
          Worst = I, WorstCount = Count;
      }
      RA_CHECK(Worst != NoCand, 2737);
      --NumCands;
      // The last candidate moves into the freed slot, so BestCand must follow if it pointed there.
      // The compact region, which has no register, is passed over in the search above.
      GlobalCand[Worst] = GlobalCand[NumCands];
      if (BestCand == NumCands)
        BestCand = Worst;
    }
    if (GlobalCand.size() <= NumCands)
      GlobalCand.resize(NumCands + 1);
    GlobalSplitCandidate &Cand = GlobalCand[NumCands];
    Cand.reset(IntfCache, P, NumBundles);
    SpillPlacer.prepare(Cand.LiveBundles);
    float Cost;
    // Cost holds only the unavoidable copies so far. If these already reach the best total,
    // growing the region is wasted work.
    if (!addSplitConstraints(Cand.Intf, Cost) || !(Cost < BestCost))
      continue;
    growRegion(Cand);
    if (!SpillPlacer.finish())
      continue;
    Cost += calcGlobalSplitCost(Cand);
    if (Cost < BestCost) {
      BestCand = NumCands;
      BestCost = Hysteresis * Cost;
    }
    // Candidates abandoned above do not get here, so the next register reuses their slot.
    ++NumCands;
  }
  LastRegionCandidates = NumCands;
  if (!HasCompact && BestCand == NoCand)
    return 0;

  LiveRangeEdit LREdit(&V, NewVRegs, *MF, *LIS, VRM, this);
  SE->reset(LREdit, VGPUSplitSpillMode);
  BundleCand.assign(NumBundles, NoCand);
  SmallVector<unsigned, 3> UsedCands;
  // The best register region claims its bundles first, and the compact region then gets what is
  // left.
  if (BestCand != NoCand) {
    GlobalSplitCandidate &Cand = GlobalCand[BestCand];
    if (Cand.getBundles(BundleCand, BestCand)) {
      UsedCands.push_back(BestCand);
      Cand.IntvIdx = SE->openIntv();
    }
  }
  if (HasCompact) {
    GlobalSplitCandidate &Cand = GlobalCand.front();
    RA_CHECK(!Cand.PhysReg, 2790);
    if (Cand.getBundles(BundleCand, 0)) {
      UsedCands.push_back(0);
      Cand.IntvIdx = SE->openIntv();
    }
  }
  splitAroundRegion(LREdit, UsedCands, NewVRegs);
  return 0;
}

// Assigns the borders of each block to region intervals, or to interval 0 where no chosen region
// owns the bundle. It then sets stages that keep the pieces from being split the same way again.
void VGPURegAlloc::splitAroundRegion(LiveRangeEdit &LREdit,
                                     ArrayRef<unsigned> UsedCands,
                                     SmallVectorImpl<Register> &NewVRegs) {
  // Taken before the loop below opens intervals for single blocks. With two regions open there are
  // three intervals counting number 0, so 1 and 2 are regional and any higher number belongs to
  // one block.
  unsigned NumGlobalIntvs = SE->numIntvs() - 1;
  RA_CHECK(NumGlobalIntvs, 2812);
  Register Reg = LREdit.getReg();
  bool SingleInstrs = RegClassInfo.isProperSubClass(MRI->getRegClass(Reg));
  unsigned OrigBlocks = SA->getNumLiveBlocks();

  // The interval and interference a block's border belongs to.
  auto Border = [&](unsigned Num, bool Out, unsigned &Intv, SlotIndex &At) {
    Intv = 0;
    unsigned C = BundleCand[Bundles->getBundle(Num, Out)];
    if (C == NoCand)
      return;
    GlobalSplitCandidate &Cand = GlobalCand[C];
    Intv = Cand.IntvIdx;
    Cand.Intf.moveToBlock(Num);
    // At stays invalid when the block has no interference, and Plan takes that as freedom to use
    // the whole block.
    if (Cand.Intf.hasInterference())
      At = Out ? Cand.Intf.last() : Cand.Intf.first();
  };
  auto Plan = [&](unsigned Num, unsigned IntvIn, SlotIndex IntfIn,
                  unsigned IntvOut, SlotIndex IntfOut) {
    MachineBasicBlock *MBB = MF->getBlockNumbered(Num);
    SlotIndex Start = LIS->getMBBStartIdx(MBB), End = LIS->getMBBEndIdx(MBB);
    // The incoming interval is held until interference begins, and the outgoing one is entered
    // where it ends. In a block from 80 to 200 with interference from 96 to 144, the cuts are 96
    // and 144; without interference they are 200 and 80, so both intervals may span the block.
    SlotIndex LeaveIn = !IntvIn ? Start : IntfIn.isValid() ? IntfIn.getBaseIndex() : End;
    SlotIndex EnterOut = !IntvOut ? End : IntfOut.isValid() ? IntfOut : Start;
    SE->splitBlockOwners(*MBB, IntvIn, LeaveIn, IntvOut, EnterOut);
  };

  BitVector Done(MF->getNumBlockIDs());
  for (const VGPUSplitAnalysis::BlockInfo &BI : SA->getUseBlocks()) {
    unsigned Num = BI.MBB->getNumber();
    Done.set(Num);
    unsigned IntvIn = 0, IntvOut = 0;
    SlotIndex IntfIn, IntfOut;
    if (BI.LiveIn)
      Border(Num, false, IntvIn, IntfIn);
    if (BI.LiveOut)
      Border(Num, true, IntvOut, IntfOut);
    // Neither border is in a region, so the uses in this block get an interval of their own where
    // that pays.
    if (!IntvIn && !IntvOut) {
      if (SA->shouldSplitSingleBlock(BI, SingleInstrs))
        SE->splitSingleBlock(SE->openIntv(), BI, *SA);
      continue;
    }
    Plan(Num, IntvIn, IntfIn, IntvOut, IntfOut);
  }
  for (unsigned C : UsedCands)
    for (unsigned Num : GlobalCand[C].ActiveBlocks) {
      // Two regions can list the same through block, and use blocks were planned above; a second
      // plan would cut a block twice.
      if (Done.test(Num))
        continue;
      Done.set(Num);
      unsigned IntvIn = 0, IntvOut = 0;
      SlotIndex IntfIn, IntfOut;
      Border(Num, false, IntvIn, IntfIn);
      Border(Num, true, IntvOut, IntfOut);
      if (IntvIn || IntvOut)
        Plan(Num, IntvIn, IntfIn, IntvOut, IntfOut);
    }
  ++NumGlobalSplits;
  SmallVector<unsigned, 8> IntvMap;
  finishSplit(LREdit, &IntvMap, NewVRegs);
  for (unsigned I = 0, E = IntvMap.size(); I != E; ++I) {
    Register R = LREdit.get(I);
    if (getStage(R) != RS_New || !LIS->hasInterval(R))
      continue;
    // The remainder outside all intervals goes on to spilling, as trySplit refuses this stage.
    if (IntvMap[I] == 0) {
      setStage(R, RS_Spill);
      continue;
    }
    // A regional piece that covers no fewer blocks than the original made no progress, so its next
    // split has to be by block.
    if (IntvMap[I] <= NumGlobalIntvs &&
        SA->countLiveBlocks(&LIS->getInterval(R)) >= OrigBlocks)
      setStage(R, RS_Split2);
  }
  verifyAfter(*MF, verifyRegAlloc(), "After splitting live range around region");
}

unsigned VGPURegAlloc::tryBlockSplit(LiveInterval &V, Order &,
                                     SmallVectorImpl<Register> &NewVRegs) {
  RA_CHECK(SA->getParent() == &V, 2880);
  Register Reg = V.reg();
  // When a larger register class exists, even a lone instruction may be worth isolating, since the
  // rest can then use the larger class.
  bool SingleInstrs = RegClassInfo.isProperSubClass(MRI->getRegClass(Reg));
  LiveRangeEdit LREdit(&V, NewVRegs, *MF, *LIS, VRM, this);
  SE->reset(LREdit, VGPUSplitSpillMode);
  bool Any = false;
  for (const VGPUSplitAnalysis::BlockInfo &BI : SA->getUseBlocks())
    if (SA->shouldSplitSingleBlock(BI, SingleInstrs))
      Any |= SE->splitSingleBlock(SE->openIntv(), BI, *SA);
  // No block was worth isolating, so V stays as it was and no edit is finished.
  if (!Any)
    return 0;
  SmallVector<unsigned, 8> IntvMap;
  finishSplit(LREdit, &IntvMap, NewVRegs);
  // What remains between the isolated blocks is marked for spilling, while the per-block pieces
  // keep their fresh stage and can be queued for assignment.
  for (unsigned I = 0, E = IntvMap.size(); I != E; ++I)
    if (IntvMap[I] == 0 && getStage(LREdit.get(I)) == RS_New)
      setStage(LREdit.get(I), RS_Spill);
  verifyAfter(*MF, verifyRegAlloc(),
              "After splitting live range around basic blocks");
  return 0;
}
