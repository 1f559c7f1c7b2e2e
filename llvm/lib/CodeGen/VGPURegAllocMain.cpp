//===- VGPURegAllocMain.cpp - The allocation run and group placement ------===//

#include "VGPURegAlloc.h"
#include "VGPURegAllocInternal.h"

#include "VGPUInstrInfo.h"
#include "VGPUPassConfig.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/LiveIntervals.h"
#include "llvm/CodeGen/LiveRegMatrix.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/VirtRegMap.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/Support/ErrorHandling.h"

using namespace llvm;

// Runs the allocation from start to end and places vector groups. allocatePhysRegs has prePass
// reserve fixed registers and pair partners, then reserveTop set registers aside at the top of the
// files, and only then queues the ranges, because placement relies on Reserved being complete. Its
// loop sends each range to a fixed register, its leader's register, placeGroup or selectOrSplit,
// and ranges that are evicted or split off return to the queue until it is empty. Small predicates
// classify instructions and register classes for these steps.
MachineInstr *llvm::firstDef(const MachineRegisterInfo &MRI, Register R) {
  auto It = MRI.def_instr_begin(R);
  return It == MRI.def_instr_end() ? nullptr : &*It;
}

bool VGPU::isTexConstOrBaryOpcode(unsigned Opc) {
  return Opc == VGPU::ITEX || Opc == VGPU::ITEXMUL || Opc == VGPU::ICONST ||
         Opc == VGPU::IBARY;
}

bool VGPU::isLongLatency(const MachineInstr &MI) {
  return VGPUInstrInfo::isEfuTextureOrMemInstr(MI);
}

bool VGPU::isBarrierOrFence(const MachineInstr &MI) {
  return VGPUInstrInfo::isBarrierInstr(MI);
}

static bool hasValueType(const TargetRegisterInfo *TRI,
                         const TargetRegisterClass *RC, MVT VT) {
  return TRI->isTypeLegalForClass(*RC, VT);
}

bool VGPURegAlloc::isFullClass(const TargetRegisterClass *RC) const {
  return hasValueType(TRI, RC, MVT::i32);
}

// Full takes precedence when a class can hold both widths, so no class counts in both files.
bool VGPURegAlloc::isHalfClass(const TargetRegisterClass *RC) const {
  return !isFullClass(RC) &&
         (hasValueType(TRI, RC, MVT::i16) || hasValueType(TRI, RC, MVT::i8));
}

bool VGPURegAlloc::isGeneralClass(const TargetRegisterClass *RC) const {
  return VGPUTargetMachine::isGPROrByteClass(RC);
}

// One reserved register among those sharing P's storage rules P out. Numbers beyond the size of
// Reserved, which is emptied after a run, count as not reserved.
bool VGPURegAlloc::isSharingReserved(unsigned P) const {
  SmallVector<uint16_t, 8> S;
  VGPU::getStorageSharingRegs(*TM, P, MergedRegFile, S);
  for (uint16_t R : S)
    if (R < Reserved.size() && Reserved.test(R))
      return true;
  return false;
}

void VGPURegAlloc::prePass(unsigned &FullCount, unsigned &HalfCount) {
  FullCount = HalfCount = 0;
  // By register number, so that the order does not depend on the map.
  for (unsigned I = 0, E = MRI->getNumVirtRegs(); I != E; ++I) {
    Register R = Register::index2VirtReg(I);
    if (!LIS->hasInterval(R))
      continue;
    LiveInterval &LI = LIS->getInterval(R);
    const TargetRegisterClass *RC = MRI->getRegClass(R);
    if (isFullClass(RC))
      ++FullCount;
    else if (isHalfClass(RC))
      ++HalfCount;
    if (MachineInstr *Def = firstDef(*MRI, R))
      if (VGPU::isTexConstOrBaryOpcode(Def->getOpcode()))
        LI.markNotSpillable();
    VGPURegHint H = VGPUInstrInfo::getRegHint(*MF, R);
    // The leader's hint kind has to be 4, while a partner's becomes 10, and R may not lead anyone
    // itself. Together these tests keep partnerships one level deep, as assignPartner and
    // checkPhysRegInterference require.
    if (H.Kind == 12 && Register(H.Word).isVirtual() &&
        getHintKind(H.Word) == 4 && LIS->hasInterval(H.Word) && !LI.empty()) {
      LiveInterval &HI = LIS->getInterval(H.Word);
      if (HI.empty() || HI.beginIndex() < LI.beginIndex()) {
        VGPUInstrInfo::setRegHint(*MF, R, {});
      } else if (!SameRegPartners.count(R.id())) {
        // R becomes a partner of H. H's interval is not stretched over R's
        // (a segment before H's definition would carry a value defined after
        // it): H's placement tests R's range and assigns R with it, and the
        // partner list keeps other ranges off the register for R's range.
        SameRegPartners[H.Word].insert(&LI);
        VGPUInstrInfo::setRegHint(*MF, R, {10, H.Word});
      }
    }
    if (H.Kind == 2) {
      // A fixed register's hint names it by its architectural number (a
      // constant slot above the register file).
      MCRegister P = VGPURegisterInfo::fromArchReg(H.Word);
      RA_CHECK(Register(P).isPhysical() && P.id() < Reserved.size(), 1562);
      Reserved.set(P.id());
    }
  }
}

// Sets aside Nf full and Nh half registers from the top of the budget. prePass has to run first so
// that fixed registers are skipped. The counts go into the extra components that exceedsBudget
// adds to the footprint.
void VGPURegAlloc::reserveTop() {
  Reserved |= MRI->getReservedRegs();
  unsigned Nf = 0, Nh = 0;
  if (IsKind1Or15 || IsKind0Or2Or3 || IsMidSetKind) {
    Nf = 2;
  } else if (IsLang7Kind7 || IsLang7Kind14) {
    Nf = CallGraphReg ? 1 : 2;
    Nh = 2;
  }
  ExtraFullComponents = Nf;
  ExtraHalfComponents = Nh;
  auto Take = [&](unsigned Top, unsigned Bottom) {
    // Searches downwards for a register with no reserved storage and reserves everything that
    // shares it. The test P + 1 > Bottom also ends the loop when Bottom is 0 and P wraps around,
    // which P >= Bottom would not.
    for (unsigned P = Top; P + 1 > Bottom; --P) {
      if (Reserved.test(P) || isSharingReserved(P))
        continue;
      SmallVector<uint16_t, 8> S;
      VGPU::getStorageSharingRegs(*TM, P, MergedRegFile, S);
      for (uint16_t R : S)
        Reserved.set(R);
      return;
    }
    RA_CHECK(false, 1516);
  };
  for (unsigned I = 0; I < Nf; ++I)
    Take(FullRegBase + RegBudget - 1, FullRegBase);
  // Counts two half registers for each full one, up to 192: a budget of 40 starts the search at
  // index 79, a budget of 120 at index 191.
  for (unsigned I = 0; I < Nh; ++I)
    Take(HalfRegBase + std::min(2 * RegBudget, 192u) - 1, HalfRegBase);
  // The half count is raised first, from the full count before its own increment: Nf = 2 and Nh =
  // 0 end as 4 half and 3 full components.
  if (MergedRegFile && RegBudget < 97) {
    ExtraHalfComponents += 2 * ExtraFullComponents;
    ExtraFullComponents += 1;
  }
  ClassOrders.clear();
}

// Within a block, collects long-latency instructions into a run until a barrier, or an instruction
// that touches a result of the run, closes it. The closing instruction is the end point for
// recordHazardSegments and opens the next run if it is long-latency itself.
void VGPURegAlloc::recordHazardRuns() {
  for (MachineBasicBlock &MBB : *MF) {
    SmallVector<MachineInstr *, 4> Run;
    for (MachineInstr &I : MBB) {
      if (I.isBundledWithPred())
        continue;
      if (Run.empty()) {
        if (VGPU::isLongLatency(I))
          Run.push_back(&I);
        continue;
      }
      bool Closes = VGPU::isBarrierOrFence(I);
      for (const MachineOperand &MO : I.operands()) {
        if (Closes)
          break;
        if (!MO.isReg() || !MO.getReg().isVirtual())
          continue;
        MachineInstr *Def = firstDef(*MRI, MO.getReg());
        RA_CHECK(Def, 1393);
        if (VGPU::isLongLatency(*Def) &&
            std::find(Run.begin(), Run.end(), Def) != Run.end())
          Closes = true;
      }
      if (!Closes) {
        if (VGPU::isLongLatency(I))
          Run.push_back(&I);
        continue;
      }
      Run.push_back(&I);
      recordHazardSegments(Run);
      Run.clear();
      if (VGPU::isLongLatency(I))
        Run.push_back(&I);
    }
    // A run still open at the end of the block uses its last member as the end point; with fewer
    // than two members nothing is recorded.
    recordHazardSegments(Run);
  }
}

// For a register used in inline assembly, reports the error there and lets allocation go on with
// the first register of the class, entered in the VirtRegMap but not in the matrix. In other cases
// it ends in a fatal error.
void VGPURegAlloc::reportOutOfRegisters(LiveInterval &LI) {
  static const char *Text = "ran out of registers during register allocation";
  for (MachineInstr &MI : MRI->reg_instructions(LI.reg()))
    if (MI.isInlineAsm()) {
      MI.emitError(Text);
      ArrayRef<MCPhysReg> O = getClassOrder(MRI->getRegClass(LI.reg()));
      if (!O.empty())
        VRM->assignVirt2Phys(LI.reg(), O.front());
      return;
    }
  // The status word says how the allocation ended before the request stops.
  MF->getInfo<VGPUMachineFunctionInfo>()->RegAllocState = 1;
  vgpu::raiseFatalError(Text);
}

void VGPURegAlloc::allocatePhysRegs() {
  Reserved.clear();
  Reserved.resize(TRI->getNumRegs());
  unsigned FullCount, HalfCount;
  prePass(FullCount, HalfCount);
  reserveTop();
  // These minimums are the floor exceedsBudget applies to the file it is not extending, so even an
  // untouched file takes its share of the budget.
  if (!IsKind1Or15 && !IsKind0Or2Or3 && !IsMidSetKind) {
    MinFullComponents = 8;
    MinHalfComponents = RegBudget > 31 ? 12 : 8;
  } else {
    if (FullCount)
      MinFullComponents = 8;
    if (HalfCount)
      MinHalfComponents = 4;
  }
  if (IsMidSetKind && VGPUAvoidShortSyncs)
    recordHazardRuns();

  for (unsigned I = 0, E = MRI->getNumVirtRegs(); I != E; ++I) {
    Register R = Register::index2VirtReg(I);
    if (MRI->reg_nodbg_empty(R) || !LIS->hasInterval(R))
      continue;
    enqueue(&LIS->getInterval(R));
  }

  while (LiveInterval *LI = dequeue()) {
    Register R = LI->reg();
    // Members placed along with their group are still in the queue and come up here with a
    // register already.
    if (VRM->hasPhys(R))
      continue;
    if (MRI->reg_nodbg_empty(R)) {
      LIS->removeInterval(R);
      continue;
    }
    VGPURegHint H = VGPUInstrInfo::getRegHint(*MF, R);
    if (H.Kind == 2) {
      RA_CHECK(H.Word != 0, 1640);
      assign(*LI, VGPURegisterInfo::fromArchReg(H.Word));
      continue;
    }
    if (H.Kind == 10) {
      Register Root = H.Word;
      // Follows hints of kind 10 up to the leader; the step limit ends the walk if they form a
      // loop.
      for (unsigned Steps = 0; Root.isVirtual() && getHintKind(Root) == 10 &&
                               Steps <= MRI->getNumVirtRegs();
           ++Steps)
        Root = getHintWord(Root);
      RA_CHECK(Root.isVirtual(), 3250);
      if (VRM->hasPhys(Root)) {
        assignPartner(VRM->getPhys(Root), *LI);
        continue;
      }
      // The leader lost its register for good (it was spilled): the partner
      // becomes an ordinary range.
      auto It = SameRegPartners.find(Root.id());
      if (It != SameRegPartners.end())
        It->second.erase(LI);
      VGPUInstrInfo::setRegHint(*MF, R, {});
    }
    // Live ranges may have changed since the last query, so cached interference results have to
    // go.
    Matrix->invalidateVirtRegs();
    VRegAllocInfo *Info =
        R.virtRegIndex() < VRegInfos.size() ? VRegInfos[R.virtRegIndex()] : nullptr;
    if (Info && Info->Group && Info->Group->Mode != 3) {
      placeGroup(*LI, *Info->Group);
      continue;
    }
    SmallVector<Register, 4> NewVRegs;
    // The answer is a register, ~0u for failure, or 0 when R gets no register in this round.
    // NewVRegs can be filled even when a register is returned, because eviction puts its victims
    // there.
    MCRegister P = selectOrSplit(*LI, NewVRegs);
    if (P == ~0u) {
      reportOutOfRegisters(*LI);
      continue;
    }
    if (P)
      assign(*LI, P);
    for (Register N : NewVRegs) {
      RA_CHECK(!VRM->hasPhys(N), 1703);
      if (MRI->reg_nodbg_empty(N)) {
        LIS->removeInterval(N);
        continue;
      }
      RA_CHECK(N.isVirtual(), 1711);
      enqueue(&LIS->getInterval(N));
    }
  }
  for (VectorGroup *G : Groups)
    delete G;
  Groups.clear();
  Reserved.clear();
}

// Assigns all members together to the first block where member U fits on base + U, and otherwise
// falls back by G.Mode. LI has to be a member. A member without a range leaves a gap that is
// neither tested nor taken.
void VGPURegAlloc::placeGroup(LiveInterval &LI, VectorGroup &G) {
  unsigned N = G.Members.size();
  int At = -1;
  for (unsigned U = 0; U < N; ++U) {
    RA_CHECK(G.Members[U], 3895);
    if (G.Members[U]->LI && G.Members[U]->LI->reg() == LI.reg())
      At = U;
  }
  RA_CHECK(At >= 0, 3905);
  const TargetRegisterClass *RC = nullptr;
  for (VRegAllocInfo *M : G.Members)
    if (M->LI) {
      RA_CHECK(M->LI->reg().isVirtual(), 3989);
      if (!RC)
        RC = MRI->getRegClass(M->LI->reg());
    }
  // A kind-1 group lives to the end of the function: its members are
  // extended first, so that the block test sees the whole range.
  if (G.Kind == 1) {
    SlotIndex Last = LIS->getSlotIndexes()->getLastIndex();
    for (VRegAllocInfo *M : G.Members)
      if (LiveInterval *L = M->LI)
        if (!L->empty() && L->endIndex() < Last) {
          const VNInfo *VNI = L->getVNInfoBefore(L->endIndex());
          if (!VNI)
            VNI = std::prev(L->end())->valno;
          // Starting one slot before the old end makes the new segment overlap the last one with
          // the same value, so the two merge.
          L->addSegment(LiveRange::Segment(L->endIndex().getPrevSlot(), Last,
                                           const_cast<VNInfo *>(VNI)));
        }
  }
  ArrayRef<MCPhysReg> Order = getClassOrder(RC);
  unsigned Found = 0;
  for (unsigned I = G.SubKind; I < Order.size() && !Found; ++I) {
    unsigned B = Order[I];
    bool Free = true;
    for (unsigned U = 0; U < N && Free; ++U) {
      LiveInterval *L = G.Members[U]->LI;
      if (!L)
        continue;
      unsigned P = B + U;
      if (P >= TRI->getNumRegs() || !RC->contains(P) ||
          checkPhysRegInterference(*L, P) || exceedsBudget(RC, P) ||
          Reserved.test(P) || isSharingReserved(P))
        Free = false;
    }
    if (Free)
      Found = B;
  }
  if (Found) {
    for (unsigned U = 0; U < N; ++U) {
      LiveInterval *L = G.Members[U]->LI;
      if (!L)
        continue;
      assign(*L, Found + U);
      // Results of copies from a member are hinted to the member's register, which lets tryAssign
      // return it at once if it is free. Hints of other kinds stay, since they carry ties such as
      // partnerships and fixed registers.
      for (MachineOperand &MO : MRI->use_nodbg_operands(L->reg())) {
        if (MO.isUndef())
          continue;
        MachineInstr *MI = MO.getParent();
        if (MI->isCopy() && MI->getOperand(0).getReg().isVirtual() &&
            getHintKind(MI->getOperand(0).getReg()) == 0)
          VGPUInstrInfo::setRegHint(*MF, MI->getOperand(0).getReg(),
                                    {0, Found + U});
      }
    }
    return;
  }
  // No free block: a joinable group is cut at its uses, a fixed one evicts,
  // one from a vector combine is dissolved and its members placed alone.
  if (G.Mode == 2) {
    splitGroup(LI, G);
    return;
  }
  if (G.Mode == 0) {
    evictGroup(LI, G);
    return;
  }
  // Mode 3 marks the group as dissolved: allocatePhysRegs now sends each member through
  // selectOrSplit, and unassign takes it off alone.
  G.Mode = 3;
  for (VRegAllocInfo *M : G.Members)
    if (M->LI)
      enqueue(M->LI);
}
