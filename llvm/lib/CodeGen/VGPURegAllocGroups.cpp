//===- VGPURegAllocGroups.cpp - Vector groups without a free block --------===//
//
// A joinable group is cut at its uses: only the pieces at instructions that
// read several members must sit in consecutive registers. A fixed group
// clears the block whose occupants are cheapest to evict.
//
//===----------------------------------------------------------------------===//

#include "VGPURegAlloc.h"
#include "VGPURegAllocInternal.h"

#include "VGPUInstrInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/LiveDebugVariables.h"
#include "llvm/CodeGen/LiveIntervals.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/VirtRegMap.h"
#include "llvm/Support/Timer.h"

#include <cmath>

using namespace llvm;

// Handles vector groups for which placeGroup found no free block. splitGroup cuts the members
// around the instructions that touch several of them, with JointUses recording which operand
// belongs to which member, and ties the pieces at one instruction into a new group of mode 0
// before queueing them. evictGroup serves groups of mode 0: it prices each block with
// canEvictInterference, clears the cheapest and calls placeGroup again before the victims return
// to the queue. A group made by a split can therefore end in evictGroup, but is not split again.
static constexpr unsigned NoOperand = 32;

void VGPURegAlloc::splitGroup(LiveInterval &LI, VectorGroup &G) {
  unsigned N = G.Members.size();
  SmallVector<Register, 8> MemberRegs(N);
  for (unsigned U = 0; U < N; ++U) {
    LiveInterval *L = G.Members[U]->LI;
    if (!L)
      continue;
    MachineInstr *Def = firstDef(*MRI, L->reg());
    RA_CHECK(Def, 3934);
    RA_CHECK(VGPUInstrInfo::isGroupableVReg(L->reg(), *Def), 3937);
    MemberRegs[U] = L->reg();
  }
  RA_CHECK(LI.reg().virtRegIndex() < VRegInfos.size() &&
               VRegInfos[LI.reg().virtRegIndex()],
           3364);
  for (Register R : MemberRegs)
    RA_CHECK(!R || !VRM->hasPhys(R), 3381);

  JointUses.clear();
  SmallVector<Register, 8> NewRegs;
  for (unsigned U = 0; U < N; ++U) {
    VRegAllocInfo *M = G.Members[U];
    if (!M->LI)
      continue;
    LiveInterval &L = *M->LI;
    RA_CHECK(VRegInfos[L.reg().virtRegIndex()], 3413);
    LiveRangeEdit LRE(&L, NewRegs, *MF, *LIS, VRM, this);
    SE->reset(LRE, SM_Default);
    SA->analyze(&L);
    ArrayRef<SlotIndex> S = SA->getUseSlots();

    unsigned Joins = 0;
    for (unsigned K = 0; K < S.size(); ++K) {
      MachineInstr *I = LIS->getInstructionFromIndex(S[K]);
      RA_CHECK(I, 3438);
      if (VGPUInstrInfo::isCombineVec(*I))
        continue;
      // The entry is filled when the first member that touches the instruction gets here. No cut
      // has renamed a register in it by then, so MemberRegs still matches the operands of all
      // members.
      auto [It, Inserted] = JointUses.try_emplace(I);
      JointUse &J = It->second;
      if (Inserted) {
        // NoOperand marks a member the instruction does not touch. Positions are stored instead of
        // registers because the split replaces the registers but leaves the positions alone.
        J.OperandOf.assign(N, NoOperand);
        for (unsigned Op = 0, E = I->getNumOperands(); Op < E && J.MemberCount < N;
             ++Op) {
          const MachineOperand &MO = I->getOperand(Op);
          if (!MO.isReg() || !MO.getReg().isVirtual())
            continue;
          for (unsigned V = 0; V < N; ++V)
            if (MemberRegs[V] == MO.getReg()) {
              if (J.OperandOf[V] == NoOperand) {
                J.OperandOf[V] = Op;
                ++J.MemberCount;
              }
              break;
            }
        }
      }
      if (K == 0)
        J.FirstUseGroup = &G;
      if (J.MemberCount != 1)
        ++Joins;
    }
    auto E0 = S.empty() ? JointUses.end()
                        : JointUses.find(LIS->getInstructionFromIndex(S[0]));
    RA_CHECK(E0 != JointUses.end(), 3498);

    // A range of a single slot cannot be cut: it leaves the group.
    if (L.getSize() < 2) {
      VGPUInstrInfo::setRegHint(*MF, L.reg(), {});
      M->Group = nullptr;
      NewRegs.push_back(L.reg());
      continue;
    }
    unsigned Isolated = 0;
    auto Isolate = [&](SlotIndex Slot) {
      SE->isolateInstr(SE->openIntv(), Slot);
      ++Isolated;
    };
    // If some instruction touches several members, only such slots get an interval of their own
    // and the rest of the range stays together: with member counts of 1, 2 and 1, just the middle
    // slot is isolated. If there is no such instruction, each slot is isolated, apart from later
    // vector combines.
    if (Joins == 0 || E0->second.MemberCount > 1)
      Isolate(S[0]);
    for (unsigned K = 1; K < S.size(); ++K) {
      MachineInstr *I = LIS->getInstructionFromIndex(S[K]);
      RA_CHECK(I, 3539);
      if (VGPUInstrInfo::isCombineVec(*I))
        continue;
      auto It = JointUses.find(I);
      RA_CHECK(It != JointUses.end(), 3552);
      if (Joins == 0 || It->second.MemberCount != 1)
        Isolate(S[K]);
    }
    RA_CHECK(Joins + Isolated != 0, 3570);
    if (Isolated)
      finishSplit(LRE, nullptr, NewRegs);
  }

  // The pieces at one instruction become a group of their own.
  for (auto &[I, J] : JointUses) {
    // An instruction with a single member gets a group only when the old group's SubKind is
    // nonzero, so that the piece still begins its search at that index of the register order.
    if (J.MemberCount < 2 && !(J.FirstUseGroup && J.FirstUseGroup->SubKind))
      continue;
    // Groups owns the new object, and allocatePhysRegs deletes it when the run ends.
    VectorGroup *NG = new VectorGroup();
    NG->Kind = 3;
    NG->Mode = 0;
    NG->SubKind = J.FirstUseGroup ? J.FirstUseGroup->SubKind : 0;
    Groups.push_back(NG);
    SplitGroupRecord &Log = SplitGroupLog.emplace_back();
    Log.SubKind = NG->SubKind;
    for (unsigned U = 0; U < N; ++U) {
      // The empty record keeps the position, so that member U still lands on the block's base plus
      // U.
      if (J.OperandOf[U] == NoOperand) {
        NG->Members.push_back(&EmptyRecord);
        Log.Members.push_back(0);
        continue;
      }
      Register V = I->getOperand(J.OperandOf[U]).getReg();
      Log.Members.push_back(V);
      VRM->setIsSplitFromReg(V, Register());
      VRegAllocInfo *Info = getVRegAllocInfo(V);
      Info->LI = &LIS->getInterval(V);
      Info->Group = NG;
      Info->LI->markNotSpillable();
      NG->Members.push_back(Info);
      setStage(V, RS_Split2);
    }
  }
  VRM->grow();

  for (Register R : NewRegs) {
    if (MRI->reg_nodbg_empty(R))
      continue;
    LiveInterval &NL = LIS->getInterval(R);
    // A piece without segments would not hold its register against anyone. It gets one segment,
    // from its definition to the next index.
    if (NL.empty()) {
      MachineInstr *Def = firstDef(*MRI, R);
      RA_CHECK(Def, 3617);
      SlotIndex Idx = LIS->getInstructionIndex(*Def);
      VNInfo *VNI = NL.getNextValue(Idx, LIS->getVNInfoAllocator());
      NL.addSegment(LiveRange::Segment(Idx, Idx.getNextIndex(), VNI));
    }
    enqueue(&NL);
  }
}

void VGPURegAlloc::evictGroup(LiveInterval &LI, VectorGroup &G) {
  NamedRegionTimer T("evict", "Evict", "regalloc", "Register Allocation",
                     TimePassesIsEnabled);
  const TargetRegisterClass *RC = MRI->getRegClass(LI.reg());
  ArrayRef<MCPhysReg> Order = getClassOrder(RC);
  unsigned N = G.Members.size();
  std::pair<unsigned, float> BestCost(~0u, huge_valf);
  unsigned BestB = 0;

  // The registers each member may take past the register masks it crosses.
  SmallVector<BitVector, 4> Usable(N);
  SmallVector<bool, 4> Masked(N, false);
  // canEvictInterference does not look at register masks, and no eviction can remove one, so the
  // result is kept for each member and tested block by block.
  for (unsigned U = 0; U < N; ++U)
    if (LiveInterval *L = G.Members[U]->LI)
      Masked[U] = LIS->checkRegMaskInterference(*L, Usable[U]);

  for (unsigned I = G.SubKind; I < Order.size(); ++I) {
    // Stops when fewer than N entries remain: with 10 entries and 4 members, index 6 is the last
    // one tried, since only 2 entries follow index 7.
    if (Order.size() - I - 1 < N - 1)
      break;
    unsigned B = Order[I];
    std::pair<unsigned, float> Sum(0, 0);
    bool Ok = true;
    for (unsigned U = 0; U < N && Ok; ++U) {
      LiveInterval *L = G.Members[U]->LI;
      if (!L)
        continue;
      unsigned P = B + U;
      if (P >= TRI->getNumRegs() || !RC->contains(P) ||
          (Masked[U] && !Usable[U].test(P)) || Reserved.test(P) ||
          exceedsBudget(RC, P)) {
        Ok = false;
        break;
      }
      // The limit starts wide open, so only the eviction rules can refuse. A weight of huge_valf
      // means an unspillable range would have to leave.
      std::pair<unsigned, float> Cost(~0u, 0);
      if (!canEvictInterference(*L, P, false, Cost) || Cost.second == huge_valf) {
        Ok = false;
        break;
      }
      Sum.first += Cost.first;
      Sum.second += Cost.second;
    }
    // Penalties count before weights: members costing (1, 2.0) and (0, 3.0) add up to (1, 5.0),
    // which still beats a block at (2, 0.5). On a tie the earlier block stays.
    if (Ok && Sum < BestCost) {
      BestCost = Sum;
      BestB = B;
    }
  }
  RA_CHECK(BestB != 0, 1659);
  SmallVector<Register, 8> Evicted;
  for (unsigned U = 0; U < N; ++U) {
    LiveInterval *L = G.Members[U]->LI;
    if (!L)
      continue;
    // Asked again because clearing the registers of earlier members may have changed what is left
    // on this one.
    std::pair<unsigned, float> Cost(~0u, 0);
    RA_CHECK(canEvictInterference(*L, BestB + U, false, Cost), 3838);
    evictInterference(*L, BestB + U, Evicted);
  }
  // The cleared block is taken at once: queued again, the group would come
  // out after the ranges it evicted whenever they rank higher, find them
  // back in its block and, by their cascade, be unable to evict again.
  placeGroup(LI, G);
  for (Register R : Evicted)
    enqueue(&LIS->getInterval(R));
}
