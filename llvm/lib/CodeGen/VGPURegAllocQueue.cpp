//===- VGPURegAllocQueue.cpp - The allocation queue and vector groups -----===//

#include "VGPURegAlloc.h"
#include "VGPURegAllocInternal.h"

#include "VGPUInstrInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/LiveIntervals.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/VirtRegMap.h"

#include <algorithm>

using namespace llvm;

// Orders virtual registers for allocation: enqueue ranks a live range, or the vector group it
// belongs to, as one 32-bit number, and dequeue takes the top entry off Queue. Groups are built on
// the way in, from register hints or from the vector combines that read a register, and makeGroup
// links them to their members' records. One member stands in the queue for its group, and Queued
// holds the others back until dequeue clears it; in a group of mode 3 each member queues by
// itself. In the number, high bits choose a tier, and size or start orders the entries inside it.
uint32_t VGPURegAlloc::computePriority(const QueuePriorityInput &In) {
  if (In.RelAddr)
    return 0xFFFFFFFFu;
  if (In.Kind == 10)
    return 0;
  // A split product gets its bare size, without the top bit that the ranks below set, so it sorts
  // under them as long as sizes stay below 0x80000000.
  if (In.Stage == RS_Split)
    return In.Size;
  unsigned S = std::min(In.Members, 16u);
  uint32_t Base = In.Size ^ 0x80000000u;
  // Each further member doubles the block, up to 16 members: 2 give 0x1000 and 16 give 0x4000000,
  // which is still less than the tier constants added to it.
  uint32_t Block = 1u << (S + 10);
  if (In.Special || In.Kind == 1 || In.Kind == 5)
    return (Block + 0x40000000u) | Base;
  if (In.Kind == 3 && In.Mode != 1)
    return (Block + 0x08000000u) | Base;
  // Only mode 1 is left here. The earliest group start ranks highest, and the clamp to 0xFFFFF
  // keeps the difference at 1 or more.
  if (In.Kind == 3)
    return (0x100000u - std::min(In.GroupStart, 0xFFFFFu)) | 0x88000000u;
  if (In.Kind == 4)
    return (Block + 0x10000000u) | Base;
  if (In.HasPhysPref)
    return Base | 0x02000000u;
  // An earlier start ranks higher: start 0 gives 0x81000000 and start 0x1000000 gives 0x80000000.
  // enqueue clamps Start to that limit, since a larger one would wrap the subtraction.
  return (0x1000000u - In.Start) | 0x80000000u;
}

static uint32_t slotNumber(const LiveIntervals &LIS, SlotIndex S) {
  return LIS.getSlotIndexes()->getZeroIndex().distance(S);
}

// A member's index equals its position in Regs, so a register without a live interval is not
// dropped but replaced by the shared EmptyRecord. Weights are multiplied by the full count,
// placeholders included: weight 2 in a group of 4 becomes 8.
void VGPURegAlloc::makeGroup(ArrayRef<Register> Regs, unsigned Kind,
                             unsigned SubKind, unsigned Mode, VectorGroup *&G) {
  G = new VectorGroup();
  G->Kind = Kind;
  G->SubKind = SubKind;
  G->Mode = Mode;
  Groups.push_back(G);
  unsigned N = Regs.size();
  for (Register R : Regs) {
    if (!R.isVirtual() || !LIS->hasInterval(R)) {
      G->Members.push_back(&EmptyRecord);
      continue;
    }
    VRegAllocInfo *Info = getVRegAllocInfo(R);
    // A register joins one group at most. A repeat in Regs would trip this too, because its first
    // pass has already set Group.
    RA_CHECK(!Info->Group, 1148);
    LiveInterval &LI = LIS->getInterval(R);
    LI.setWeight(LI.weight() * N);
    Info->LI = &LI;
    Info->Group = G;
    G->Members.push_back(Info);
  }
}

// Bits 8 to 15 of the hint word count the members before R, and bits 0 to 7 those after it. Word
// 0x0102 on virtual register 7 gives N = 1 + 2 + 1 = 4, registers 6 to 9. G is left untouched when
// no group forms.
void VGPURegAlloc::formHintGroup(Register R, unsigned K, VectorGroup *&G) {
  uint32_t W = getHintWord(R);
  unsigned Pos = (W >> 8) & 0xFF, After = W & 0xFF;
  unsigned N = Pos + After + 1;
  if (N == 1 || Pos > R.virtRegIndex()) {
    // A group of one is no group: an ordinary register.
    bool Keep = K == 5 && (Flags->InitialTexture || !IsKind1Or15);
    if (!Keep)
      VGPUInstrInfo::setRegHint(*MF, R, {});
    return;
  }
  SmallVector<Register, 8> Regs;
  for (unsigned I = R.virtRegIndex() - Pos, E = R.virtRegIndex() + After; I <= E;
       ++I)
    Regs.push_back(Register::index2VirtReg(I));
  // The coalescer moves a hint to the register it keeps, so that a group's
  // numbers may no longer line up: every live member must name its own
  // position, kind and class, and belong to no other group.
  for (unsigned P = 0; P < N; ++P) {
    Register M = Regs[P];
    // A member without a live interval or a non-debug operand is excused from the check but keeps
    // its place in Regs, so the positions of the others still hold.
    if (M.virtRegIndex() >= MRI->getNumVirtRegs() || !LIS->hasInterval(M) ||
        MRI->reg_nodbg_empty(M))
      continue;
    VGPURegHint MH = VGPUInstrInfo::getRegHint(*MF, M);
    VRegAllocInfo *Info =
        M.virtRegIndex() < VRegInfos.size() ? VRegInfos[M.virtRegIndex()] : nullptr;
    if (MH.Kind != K || ((MH.Word >> 8) & 0xFF) != P ||
        (MH.Word & 0xFF) != N - 1 - P ||
        MRI->getRegClass(M) != MRI->getRegClass(R) || (Info && Info->Group)) {
      // Only R loses its hint here. enqueue then reads its kind back as 0 and ranks it as an
      // ordinary register.
      VGPUInstrInfo::setRegHint(*MF, R, {});
      return;
    }
  }
  // One member whose first definition cannot be grouped turns the whole group to mode 0, which for
  // kind 3 makes enqueue set Special.
  unsigned Mode = 0;
  if (K == 1 || K == 3) {
    Mode = 2;
    for (Register M : Regs)
      if (M.virtRegIndex() < MRI->getNumVirtRegs())
        if (MachineInstr *Def = firstDef(*MRI, M))
          if (!VGPUInstrInfo::isGroupableVReg(M, *Def))
            Mode = 0;
  }
  makeGroup(Regs, K, K == 1 ? 0 : W >> 16, Mode, G);
}

// A group of the registers that vector combines read together with R.
bool VGPURegAlloc::formCombineGroup(Register R, VectorGroup *&G) {
  // The candidates of every combine that reads R, in one list; the last
  // combine examined decides.
  SmallVector<Register, 8> Cands;
  bool Accepted = false;
  for (MachineOperand &MO : MRI->use_nodbg_operands(R)) {
    if (MO.isUndef())
      continue;
    MachineInstr &MI = *getBundleStart(MO.getParent()->getIterator());
    if (!VGPUInstrInfo::isCombineVec(MI))
      continue;
    Accepted = true;
    for (unsigned I = 0, E = MI.getNumExplicitOperands(); I + 1 < E; ++I) {
      const MachineOperand &Op = MI.getOperand(I);
      if (!Op.isReg())
        continue;
      Register Reg = Op.getReg();
      // Cands spans the combines, so a register seen in an earlier one ends this walk without
      // rejecting the combine.
      if (!Reg.isVirtual() || is_contained(Cands, Reg))
        break;
      if (VRM->hasPhys(Reg)) {
        Accepted = false;
        break;
      }
      Cands.push_back(Reg);
      unsigned HK = getHintKind(Reg);
      if (HK != 0 && HK != 6) {
        Accepted = false;
        break;
      }
    }
  }
  if (!Accepted || Cands.size() < 2)
    return false;
  for (Register C : Cands) {
    VRegAllocInfo *Info =
        C.virtRegIndex() < VRegInfos.size() ? VRegInfos[C.virtRegIndex()] : nullptr;
    MachineInstr *Def = firstDef(*MRI, C);
    // Requiring a definition here is what lets the opcode comparison below dereference firstDef
    // without a test.
    if ((Info && Info->Group) || !Def ||
        !(VGPUInstrInfo::isMoveInstr(*Def) ||
          VGPUInstrInfo::isALU2OrVectorALU2(*Def) ||
          VGPUInstrInfo::isALU3OrVectorALU3(*Def)))
      return false;
  }
  // Definitions of different opcodes stay together only for a vector
  // instruction that reads R and defines none of them.
  unsigned Opc = firstDef(*MRI, Cands.front())->getOpcode();
  bool SameOpcode = all_of(Cands, [&](Register C) {
    return firstDef(*MRI, C)->getOpcode() == Opc;
  });
  if (!SameOpcode) {
    bool Vector = any_of(MRI->use_nodbg_instructions(R), [&](MachineInstr &U) {
      return VGPUInstrInfo::isVectorR(U) && !VGPUInstrInfo::isCombineVec(U) &&
             U.readsRegister(R, TRI) && none_of(Cands, [&](Register C) {
               return U.definesRegister(C, TRI);
             });
    });
    // Cutting the list to one register refuses the group further down; if R is the one left, its
    // hint is cleared as well.
    if (!Vector)
      Cands.resize(1);
  }
  if (!is_contained(Cands, R))
    return false;
  if (Cands.size() == 1) {
    VGPUInstrInfo::setRegHint(*MF, R, {});
    return false;
  }
  makeGroup(Cands, 3, 0, 1, G);
  return true;
}

void VGPURegAlloc::enqueue(LiveInterval *LI) {
  Register R = LI->reg();
  RA_CHECK(R.isVirtual(), 1028);
  if (VRM->hasPhys(R))
    return;
  QueuePriorityInput In;
  In.Size = LI->getSize();
  In.Kind = getHintKind(R);
  VectorGroup *G = nullptr;
  VRegAllocInfo *Info =
      R.virtRegIndex() < VRegInfos.size() ? VRegInfos[R.virtRegIndex()] : nullptr;
  if (Info && Info->Group) {
    G = Info->Group;
    if (G->Mode != 3) {
      if (G->Queued)
        return;
      In.Kind = G->Kind;
      In.Members = G->Members.size();
    }
  } else if (In.Kind == 1 || In.Kind == 3 || In.Kind == 4 || In.Kind == 5) {
    formHintGroup(R, In.Kind, G);
    if (!G && getHintKind(R) == 0)
      In.Kind = 0;
    if (G)
      In.Members = G->Members.size();
  } else if ((In.Kind == 0 || In.Kind == 6) && IsLang7Kind7 &&
             VGPUVectorizeMayVec && TM->getMayVecFlag()) {
    if (formCombineGroup(R, G))
      In.Members = G->Members.size();
    else if (getHintKind(R) == 0)
      In.Kind = 0;
  }
  // The group ranks by its largest member and its earliest start, whichever member was queued
  // first.
  if (G && G->Mode != 3)
    for (VRegAllocInfo *M : G->Members)
      if (M->LI) {
        In.Size = std::max<uint32_t>(In.Size, M->LI->getSize());
        if (!M->LI->empty())
          In.GroupStart = std::min(In.GroupStart,
                                   slotNumber(*LIS, M->LI->beginIndex()));
      }
  if (getStage(R) == RS_New)
    setStage(R, RS_Assign);
  if (G) {
    In.Special = G->Kind == 3 && G->Mode == 0;
    In.Mode = G->Mode;
    if (G->Mode != 3)
      G->Queued = true;
    if (G->Mode == 3) {
      In.Special = false;
      In.Members = 0;
    }
  }
  In.RelAddr = RelAddrRegs.count(R);
  In.Stage = getStage(R);
  In.HasPhysPref = getRegAllocPref(R) != 0;
  In.Start = LI->empty() ? 0 : std::min<uint32_t>(slotNumber(*LIS, LI->beginIndex()),
                                                  0x1000000u);
  Queue.push({computePriority(In), R.id()});
}

LiveInterval *VGPURegAlloc::dequeue() {
  if (Queue.empty())
    return nullptr;
  Register R = Queue.top().second;
  Queue.pop();
  RA_CHECK(LIS->hasInterval(R), 1190);
  if (R.virtRegIndex() < VRegInfos.size())
    if (VRegAllocInfo *Info = VRegInfos[R.virtRegIndex()])
      if (Info->Group)
        Info->Group->Queued = false;
  return &LIS->getInterval(R);
}
