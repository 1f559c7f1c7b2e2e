//===- VGPURegAllocAssign.cpp - Assignment, footprint, interference -------===//

#include "VGPURegAlloc.h"
#include "VGPURegAllocInternal.h"

#include "VGPUInstrInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/ADT/Statistic.h"
#include "llvm/CodeGen/LiveIntervals.h"
#include "llvm/CodeGen/LiveRegMatrix.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/VirtRegMap.h"

#include <algorithm>

using namespace llvm;

// Decides which physical register a live range may take and keeps the records that follow from
// that choice. tryAssign walks the candidate order, filters it through exceedsBudget and
// checkPhysRegInterference, and may evict other ranges for a better register. It only returns its
// choice; assign commits it to the matrix, the peak register of each general file, the hazard
// lists and the partner sets. unassign undoes a placement, after which releaseFootprint can lower
// the peak. canEvictInterference has to agree before evictInterference is called for the same
// register.
#define DEBUG_TYPE "regalloc"
STATISTIC(NumEvicted, "Number of interferences evicted");
STATISTIC(NumUnassigned, "Number of registers unassigned");

// Tells whether taking P would push the footprint past RegBudget. A register at or below its
// file's peak adds nothing and passes at once; the other file counts with its present use or its
// minimum, whichever is larger.
bool VGPURegAlloc::exceedsBudget(const TargetRegisterClass *RC,
                                 unsigned P) const {
  if (!isGeneralClass(RC))
    return false;
  uint32_t Half, Full;
  bool HalfRC = TRI->isTypeLegalForClass(*RC, MVT::i16) ||
                TRI->isTypeLegalForClass(*RC, MVT::i8);
  if (HalfRC) {
    if (P <= MaxHalfReg)
      return false;
    Half = P - HalfRegBase + 4;
    Full = MaxFullReg > FullRegBase
               ? std::max(MaxFullReg - FullRegBase + 1 + ExtraFullComponents,
                          MinFullComponents) + 3
               : MinFullComponents + 3;
  } else if (TRI->isTypeLegalForClass(*RC, MVT::i32)) {
    if (P <= MaxFullReg)
      return false;
    Full = P - FullRegBase + 4 + ExtraFullComponents;
    Half = MaxHalfReg > HalfRegBase
               ? std::max(MaxHalfReg - HalfRegBase + 1 + ExtraHalfComponents,
                          MinHalfComponents) + 3
               : MinHalfComponents + 3;
  } else {
    return false;
  }
  // Totals are in units of four full registers, and two half registers fill one full. For P nine
  // above FullRegBase with no extras, Full = 13 gives F = 3; Half = 7 gives H = 2. The total is 3
  // merged and 4 separate, so a RegBudget of 15 (15 / 4 = 3) admits only the merged case.
  uint32_t H = 1 + Half / 4, F = Full / 4;
  uint32_t Total = MergedRegFile ? std::max(F, H / 2) : H / 2 + F;
  return Total > RegBudget / 4;
}

void VGPURegAlloc::assign(LiveInterval &V, MCRegister P) {
  Matrix->assign(V, P);
  const TargetRegisterClass *RC = MRI->getRegClass(V.reg());
  if (isGeneralClass(RC)) {
    if (isFullClass(RC))
      MaxFullReg = std::max<uint32_t>(MaxFullReg, P);
    else if (isHalfClass(RC))
      MaxHalfReg = std::max<uint32_t>(MaxHalfReg, P);
    if (VGPUAvoidShortSyncs) {
      auto It = HazardSegments.find(V.reg().id());
      if (It != HazardSegments.end()) {
        // HazardSegments is keyed by virtual and physical numbers alike; V's segments join P's
        // list, where tryAssign looks. The copy stays valid even if inserting P moves the map's
        // storage.
        HazardList Copy = It->second;
        HazardList &Dst = HazardSegments[P];
        Dst.append(Copy.begin(), Copy.end());
      }
    }
  }
  auto It = SameRegPartners.find(V.reg().id());
  if (It != SameRegPartners.end())
    for (LiveInterval *L : It->second)
      assignPartner(P, *L);
}

// Places a partner through the VirtRegMap alone, so the matrix never learns of it. PhysRegPartners
// is what keeps other ranges off P while L is live. A partner may not lead partners of its own.
void VGPURegAlloc::assignPartner(MCRegister P, LiveInterval &L) {
  if (VRM->hasPhys(L.reg())) {
    RA_CHECK(VRM->getPhys(L.reg()) == P, 1282);
    return;
  }
  VRM->assignVirt2Phys(L.reg(), P);
  RA_CHECK(!SameRegPartners.count(L.reg().id()), 1287);
  PhysRegPartners[P].insert(&L);
}

// A leader that loses its register takes its partners with it; they are
// queued again and follow the leader's next register.
void VGPURegAlloc::releasePartners(Register Leader, MCRegister P) {
  auto It = SameRegPartners.find(Leader.id());
  if (It == SameRegPartners.end())
    return;
  for (LiveInterval *L : It->second)
    if (VRM->hasPhys(L->reg()) && VRM->getPhys(L->reg()) == P) {
      VRM->clearVirt(L->reg());
      auto PIt = PhysRegPartners.find(P);
      if (PIt != PhysRegPartners.end())
        PIt->second.erase(L);
      enqueue(L);
    }
}

// Takes V off H together with its partners. Unless the group's mode is 3, all members with a range
// lose their registers too, because placeGroup places them again as one block.
void VGPURegAlloc::unassign(LiveInterval &V, MCRegister H) {
  VRegAllocInfo *Info =
      V.reg().virtRegIndex() < VRegInfos.size() ? VRegInfos[V.reg().virtRegIndex()]
                                                : nullptr;
  VectorGroup *G = Info ? Info->Group : nullptr;
  if (VGPUAvoidShortSyncs) {
    SmallVector<uint16_t, 8> S;
    VGPU::getStorageSharingRegs(*TM, H, MergedRegFile, S);
    for (uint16_t R : S) {
      auto It = HazardSegments.find(R);
      if (It != HazardSegments.end())
        It->second.clear();
    }
  }
  if (G) {
    RA_CHECK(G->Mode != 0, 1315);
    if (G->Mode != 3) {
      for (VRegAllocInfo *M : G->Members)
        if (M->LI) {
          RA_CHECK(VRM->hasPhys(M->LI->reg()), 1322);
          MCRegister MP = VRM->getPhys(M->LI->reg());
          Matrix->unassign(*M->LI);
          releasePartners(M->LI->reg(), MP);
          ++NumUnassigned;
        }
      return;
    }
  }
  Matrix->unassign(V);
  releasePartners(V.reg(), H);
  ++NumUnassigned;
}

// Lowers the peak of P's file once V has left it. unassign has to come first: the scan counts
// registers that are still mapped, so V would otherwise hold the peak up itself.
void VGPURegAlloc::releaseFootprint(Register V, MCRegister P) {
  if (!P)
    return;
  const TargetRegisterClass *RC = MRI->getRegClass(V);
  // Only the general files count in the footprint.
  if (!isGeneralClass(RC))
    return;
  bool Full = isFullClass(RC);
  if (!Full && !isHalfClass(RC))
    return;
  uint32_t &Max = Full ? MaxFullReg : MaxHalfReg;
  if (Max > P || Max == 0)
    return;
  // P is not below the peak here. The scan starts one lower and climbs back to P if another range
  // of the same width still holds it; one call lowers the peak by at most one.
  Max -= 1;
  for (unsigned I = 0, E = MRI->getNumVirtRegs(); I != E; ++I) {
    Register R = Register::index2VirtReg(I);
    if (!VRM->hasPhys(R))
      continue;
    const TargetRegisterClass *QC = MRI->getRegClass(R);
    if (!isGeneralClass(QC) || (Full ? !isFullClass(QC) : !isHalfClass(QC)))
      continue;
    Max = std::max<uint32_t>(Max, VRM->getPhys(R));
  }
}

// Reports whether V or one of its partners would clash on P. The matrix knows ordinary
// assignments, PhysRegPartners those made by assignPartner, so both are asked.
bool VGPURegAlloc::checkPhysRegInterference(LiveInterval &V, MCRegister P) {
  SmallVector<uint16_t, 8> S;
  VGPU::getStorageSharingRegs(*TM, P, MergedRegFile, S);
  for (uint16_t R : S) {
    if (Matrix->checkInterference(V, R) != LiveRegMatrix::IK_Free)
      return true;
    auto It = PhysRegPartners.find(R);
    if (It == PhysRegPartners.end())
      continue;
    for (LiveInterval *L : It->second) {
      RA_CHECK(!SameRegPartners.count(L->reg().id()), 4199);
      if (!V.empty() && L->overlaps(V))
        return true;
    }
  }
  // V's partners will land on P with it, so they have to fit as well. The check that a partner
  // leads nobody keeps this recursion one level deep.
  auto It = SameRegPartners.find(V.reg().id());
  if (It != SameRegPartners.end())
    for (LiveInterval *L : It->second) {
      RA_CHECK(!SameRegPartners.count(L->reg().id()), 4212);
      if (checkPhysRegInterference(*L, P))
        return true;
    }
  return false;
}

// For each virtual register that an earlier instruction of the run touches and that is dead at the
// last one, records the stretch between the two. tryAssign counts a hazard when a new range begins
// inside such a stretch on that register.
void VGPURegAlloc::recordHazardSegments(ArrayRef<MachineInstr *> Run) {
  if (Run.size() < 2)
    return;
  MachineInstr *Last = Run.back();
  if (Last->isBundledWithPred())
    Last = &*getBundleStart(Last->getIterator());
  SlotIndex T = LIS->getInstructionIndex(*Last);
  for (MachineInstr *I : Run.drop_back()) {
    MachineInstr *Head = I->isBundledWithPred() ? &*getBundleStart(I->getIterator()) : I;
    SlotIndex S = LIS->getInstructionIndex(*Head);
    for (const MachineOperand &MO : I->operands()) {
      if (!MO.isReg() || !MO.getReg().isVirtual())
        continue;
      Register R = MO.getReg();
      RA_CHECK(LIS->hasInterval(R), 1360);
      LiveInterval &LI = LIS->getInterval(R);
      if (LI.liveAt(T))
        continue;
      // LLVM normally numbers instructions 16 apart, so this drops direct neighbours. Their
      // stretch would be empty: Start would equal T and fail the check below.
      if (S.distance(T) < 17)
        continue;
      VRegAllocInfo *Info = getVRegAllocInfo(R);
      Info->LI = &LI;
      if (!Info->Hazards)
        Info->Hazards = &HazardSegments[R.id()];
      SlotIndex Start = S.getNextIndex();
      RA_CHECK(Start < T, 1375);
      Info->Hazards->push_back({Start, T, LI.empty() ? nullptr : LI.begin()->valno});
    }
  }
}

// Picks a register for V without assigning it, or returns 0 if it finds none. Ranges evicted on
// the way are added to NewVRegs, and the caller has to queue them.
MCRegister VGPURegAlloc::tryAssign(LiveInterval &V, Order &O,
                                   SmallVectorImpl<Register> &NewVRegs) {
  O.rewind();
  const TargetRegisterClass *RC = MRI->getRegClass(V.reg());
  unsigned Best = 0, BestCount = ~0u, P = 0;
  bool Found = false;
  SlotIndex B = V.empty() ? SlotIndex() : V.beginIndex();
  auto usable = [&](unsigned R) {
    return UsableRegs.empty() ||
           std::find(UsableRegs.begin(), UsableRegs.end(), R) != UsableRegs.end();
  };
  while ((P = O.next())) {
    // The first register over budget ends the search, even when Best already holds a candidate.
    if (exceedsBudget(RC, P))
      return 0;
    if (!usable(P) || checkPhysRegInterference(V, P) || isSharingReserved(P))
      continue;
    if (!VGPUAvoidShortSyncs) {
      Found = true;
      break;
    }
    RA_CHECK(!V.empty(), 4105);
    SmallVector<uint16_t, 8> S;
    VGPU::getStorageSharingRegs(*TM, P, MergedRegFile, S);
    unsigned Count = 0;
    for (uint16_t R : S) {
      auto It = HazardSegments.find(R);
      if (It == HazardSegments.end())
        continue;
      // End is exclusive. A register with no segment over V's start wins at once; otherwise Best
      // keeps the lowest count, and the earlier register on a tie.
      for (const HazardSegment &G : It->second)
        if (G.Start <= B && B < G.End)
          ++Count;
    }
    if (Count == 0) {
      Found = true;
      break;
    }
    if (Count < BestCount)
      Best = P, BestCount = Count;
  }
  bool Fallback = !Found;
  if (!Found && !Best)
    return 0;
  if (Found && Best) {
    // A hazard-free register behind registers with hazards stays only
    // within the registers already in use.
    bool Keep = true;
    // The registers in use are rounded up to blocks of four full or eight half ones. With the full
    // peak at index 5, (5 + 4) & ~3 = 8 keeps indexes 0 to 7; with the half peak at index 8, (8 +
    // 8) & ~7 = 16 keeps 0 to 15.
    if (isGeneralClass(RC)) {
      if (isFullClass(RC))
        Keep = MaxFullReg != 0 &&
               P - FullRegBase < ((MaxFullReg - FullRegBase + 4) & ~3u);
      else if (isHalfClass(RC))
        Keep = MaxHalfReg != 0 &&
               P - HalfRegBase < ((MaxHalfReg - HalfRegBase + 8) & ~7u);
    }
    Fallback = !Keep;
  }
  if (Fallback) {
    // Falling back to Best accepts the hazards at V's start, so segments covering that point leave
    // every list and no longer count against ranges placed later.
    for (auto &E : HazardSegments)
      E.second.erase(std::remove_if(E.second.begin(), E.second.end(),
                                    [&](const HazardSegment &G) {
                                      return G.Start <= B && B < G.End;
                                    }),
                     E.second.end());
    P = Best;
  }
  if (P == O.Hint)
    return P;
  VGPURegHint H = VGPUInstrInfo::getRegHint(*MF, V.reg());
  unsigned Simple = H.Kind == 0 ? H.Word : 0;
  if (Simple && Simple == O.Hint && usable(Simple)) {
    // The count is compared before the weight. A ceiling of (1, 0) admits (0, 5.0) but not (1,
    // 0.5), so a range on its own preferred register is not moved for V's hint.
    std::pair<unsigned, float> MaxCost(1, 0);
    if (canEvictInterference(V, Simple, true, MaxCost)) {
      evictInterference(V, Simple, NewVRegs);
      return Simple;
    }
  }
  unsigned Cost = TRI->getRegisterCosts(*MF)[P];
  if (Cost == 0)
    return P;
  if (MCRegister Cheap = tryEvict(V, O, NewVRegs, Cost))
    return Cheap;
  return P;
}

// Tells whether everything V meets on P may be evicted for less than MaxCost, without moving
// anything. The cost pairs a sum of penalties with the heaviest victim's weight. On success
// MaxCost becomes that cost, which tightens the limit of a caller that loops; on failure it stays
// as it was.
bool VGPURegAlloc::canEvictInterference(LiveInterval &V, MCRegister P,
                                        bool IsHint,
                                        std::pair<unsigned, float> &MaxCost) {
  unsigned Cascade = getCascade(V.reg());
  if (!Cascade)
    Cascade = NextCascade;
  std::pair<unsigned, float> Cost(0, 0);
  SmallVector<uint16_t, 8> S;
  VGPU::getStorageSharingRegs(*TM, P, MergedRegFile, S);
  // A physical register's own live range never leaves it: the union below
  // holds virtual registers only.
  for (uint16_t R : S)
    if (Matrix->checkRegUnitInterference(V, R))
      return false;
  for (uint16_t R : S) {
    for (MCRegUnit U : TRI->regunits(R)) {
      LiveIntervalUnion::Query &Q = Matrix->query(V, U);
      const auto &Found = Q.interferingVRegs(10);
      if (Found.size() >= 10)
        return false;
      for (auto It = Found.rbegin(); It != Found.rend(); ++It) {
        const LiveInterval *I = *It;
        if (I->reg().isPhysical())
          return false;
        MachineInstr *D = firstDef(*MRI, I->reg());
        RA_CHECK(D, 1952);
        if (VGPU::isTexConstOrBaryOpcode(D->getOpcode()))
          return false;
        VRegAllocInfo *Info = I->reg().virtRegIndex() < VRegInfos.size()
                                  ? VRegInfos[I->reg().virtRegIndex()]
                                  : nullptr;
        VectorGroup *G = Info ? Info->Group : nullptr;
        if (G && G->Mode == 0)
          return false;
        if (getStage(I->reg()) == RS_Done)
          return false;
        bool Urgent = !V.isSpillable() && I->isSpillable();
        // V may evict only ranges of a lower cascade, and victims inherit V's number. If V has 7,
        // its victim gets 7 and cannot evict V back, since 7 <= 7. An unspillable V may override
        // this against a spillable range, for a penalty of 10.
        if (Cascade <= getCascade(I->reg())) {
          if (!Urgent)
            return false;
          Cost.first += 10;
        }
        bool BreaksHint;
        if (G) {
          BreaksHint = true;
          Cost.first += 2;
          Urgent = true;
        } else {
          unsigned Pref = getRegAllocPref(I->reg());
          BreaksHint = Pref && VRM->hasPhys(I->reg()) &&
                       VRM->getPhys(I->reg()) == Pref;
          if (BreaksHint)
            Cost.first += 1;
        }
        Cost.second = std::max(Cost.second, I->weight());
        if (!(Cost < MaxCost))
          return false;
        if (!Urgent) {
          // For a hint, even a lighter V may displace a range that has not reached RS_Spill and is
          // not on its own preferred register. Otherwise V has to be strictly heavier.
          bool Allowed = getStage(I->reg()) < RS_Spill && IsHint && !BreaksHint;
          if (!Allowed && !(V.weight() > I->weight()))
            return false;
        }
      }
    }
  }
  MaxCost = Cost;
  return true;
}

void VGPURegAlloc::evictInterference(LiveInterval &V, MCRegister P,
                                     SmallVectorImpl<Register> &NewVRegs) {
  unsigned Cascade = getCascade(V.reg());
  if (!Cascade) {
    Cascade = NextCascade++;
    ExtraRegInfo[V.reg().virtRegIndex()].Cascade = Cascade;
  }
  // Victims are gathered before the first is removed, because unassign changes the unions these
  // queries walk. A range met through several units is listed once.
  SmallVector<const LiveInterval *, 8> Victims;
  SmallVector<uint16_t, 8> S;
  VGPU::getStorageSharingRegs(*TM, P, MergedRegFile, S);
  for (uint16_t R : S)
    for (MCRegUnit U : TRI->regunits(R)) {
      LiveIntervalUnion::Query &Q = Matrix->query(V, U);
      for (const LiveInterval *I : Q.interferingVRegs())
        if (std::find(Victims.begin(), Victims.end(), I) == Victims.end())
          Victims.push_back(I);
    }
  for (const LiveInterval *CI : Victims) {
    LiveInterval &I = const_cast<LiveInterval &>(*CI);
    if (!VRM->hasPhys(I.reg()))
      continue; // a member already taken off with its group
    MCRegister H = VRM->getPhys(I.reg());
    unassign(I, H);
    releaseFootprint(I.reg(), H);
    RA_CHECK(getCascade(I.reg()) < Cascade || (!V.isSpillable() && I.isSpillable()),
             2211);
    if (I.reg().virtRegIndex() >= ExtraRegInfo.size())
      ExtraRegInfo.resize(MRI->getNumVirtRegs());
    ExtraRegInfo[I.reg().virtRegIndex()].Cascade = Cascade;
    ++NumEvicted;
    ++NumEvictedRanges;
    // One listed member is enough to bring back a whole group, since placeGroup assigns all
    // members when one is dequeued.
    NewVRegs.push_back(I.reg());
  }
}

// Clears and returns the register whose occupants are cheapest to evict, or returns 0 with nothing
// changed. Each success lowers BestCost, so a later register has to be strictly cheaper.
MCRegister VGPURegAlloc::tryEvict(LiveInterval &V, Order &O,
                                  SmallVectorImpl<Register> &NewVRegs,
                                  unsigned CostPerUseLimit) {
  std::pair<unsigned, float> BestCost(~0u, 0);
  unsigned BestPhys = 0;
  // With a limit given, victims must be lighter than V and carry no penalty: for a V of weight 5,
  // a cost of (0, 3) passes and (1, 3) fails.
  if (CostPerUseLimit != ~0u)
    BestCost = {0, V.weight()};
  O.rewind();
  const TargetRegisterClass *RC = MRI->getRegClass(V.reg());
  while (unsigned P = O.next()) {
    if (!UsableRegs.empty() &&
        std::find(UsableRegs.begin(), UsableRegs.end(), P) == UsableRegs.end())
      continue;
    if (TRI->getRegisterCosts(*MF)[P] >= CostPerUseLimit)
      continue;
    // At this limit a callee-saved register not yet used in the function is passed over, as its
    // first use would bring a save and a restore.
    if (CostPerUseLimit == 1)
      if (MCRegister CSR = RegClassInfo.getLastCalleeSavedAlias(P))
        if (!MRI->isPhysRegUsed(CSR))
          continue;
    if (exceedsBudget(RC, P))
      continue;
    if (!canEvictInterference(V, P, false, BestCost))
      continue;
    BestPhys = P;
    if (P == O.Hint)
      break;
  }
  if (BestPhys)
    evictInterference(V, BestPhys, NewVRegs);
  return BestPhys;
}
