//===- VGPUPeepholeGroups.cpp - Register-group patterns -------------------===//
//
// Groups of consecutive registers tied by hint records and COMBINEVEC
// pseudos: a local load that only feeds a group goes, pair moves that the
// hints made redundant go, dead leading and trailing channels of grouped
// global reads go, and grouped global reads get consecutive registers.
//
//===----------------------------------------------------------------------===//

#include "VGPUPeepholeOptimizer.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

using namespace llvm;

namespace {

// Trims and ties groups of consecutive virtual registers while keeping reads, COMBINEVEC pseudos
// and hint records in step. For the groups handled here, a hint's Word holds the number of members
// before a register in bits 8 to 15 and the number after it in the low byte.
// fixGlobalLoadCombineRegs writes hints of kind 6, which eliminateDeadChannels accepts along with
// kind 3. The rewriting routines finish their checks before the first change, so false means that
// nothing was touched. Those that take Walk by reference leave it at an instruction, or the
// block's end, from which the caller can go on.
Register plus(Register R, unsigned K) {
  return Register::index2VirtReg(R.virtRegIndex() + K);
}

// Meant for 2, 3 or 4 registers; any other count also yields COMBINEVEC4.
unsigned combineOpcode(unsigned N) {
  return N == 2 ? VGPU::COMBINEVEC2 : N == 3 ? VGPU::COMBINEVEC3 : VGPU::COMBINEVEC4;
}

} // namespace

bool VGPUPeepholeOptimizer::isGlobalMemRead(const MachineInstr &MI) {
  if (!VGPUInstrInfo::isTargetOpcode(MI.getOpcode()) ||
      VGPUInstrInfo::getInstrCategory(MI) != 6)
    return false;
  uint64_t F = VGPUInstrInfo::getTSFlags(MI.getOpcode());
  if (!(F >> 14 & 1))
    return false;
  return (F >> 19 & 1) || (!(F >> 18 & 1) && (F >> 29 & 1));
}

bool VGPUPeepholeOptimizer::dropLocalLoadFromCombineVec(Pos P) {
  MachineInstr &L = *P;
  if (!VGPUInstrInfo::isLocalWordLoad(L) || !L.getOperand(0).isReg())
    return false;
  Register R = L.getOperand(0).getReg();
  if (!R.isVirtual() || !MRI->hasOneNonDBGUse(R))
    return false;
  MachineInstr &Q = *MRI->use_instr_nodbg_begin(R);
  if (!VGPUInstrInfo::isCombineVec(Q))
    return false;
  unsigned N = Q.getNumExplicitOperands() - 1;
  // Only the last member can go, since the others then remain a gapless run starting at First.
  // COMBINEVEC3 of a, b and c, with c loaded here, becomes COMBINEVEC2 of a and b.
  if (N < 2 || !Q.getOperand(N - 1).isReg() || Q.getOperand(N - 1).getReg() != R)
    return false;
  Register First = Q.getOperand(0).getReg();
  if (N >= 3) {
    MachineInstrBuilder B =
        BuildMI(*Q.getParent(), Q, Q.getDebugLoc(), TII->get(combineOpcode(N - 1)));
    for (unsigned K = 0; K + 1 < N; ++K)
      B.addReg(Q.getOperand(K).getReg());
    // The operand after the registers is carried over unchanged.
    B.add(Q.getOperand(N));
  }
  if (First.isVirtual() && First.virtRegIndex() + N <= MRI->getNumVirtRegs()) {
    // The old hints still count the dropped member, so the whole run is cleared before the shorter
    // one is assigned. With N = 2 a single register remains, which needs neither a hint nor a
    // pseudo.
    TM->clearVRegRun(*MF, First, N);
    if (N >= 3)
      TM->assignVRegRun(*MF, First, 3, N - 1, 0);
  }
  Q.eraseFromParent();
  L.eraseFromParent();
  ++getPeepholeCounts().GroupLoadsDropped;
  return true;
}

bool VGPUPeepholeOptimizer::removeRedundantPairMoves(Pos &Walk) {
  MachineInstr &I = *Walk;
  if (I.getOpcode() != VGPU::IMOVrr && I.getOpcode() != VGPU::FMOVrr)
    return false;
  Register D = I.getOperand(0).getReg();
  VGPU_ASSERT(D.id() != 0, "register number 0 as a pair destination");
  if (!D.isVirtual() || D.virtRegIndex() + 2 > MRI->getNumVirtRegs())
    return false;
  VGPURegHint H = TM->getRegHint(*MF, D);
  // Word 1 means none before and one after, so D is the first register of a pair.
  if (H.Kind != 3 || H.Word != 1)
    return false;
  MachineInstr *M[2];
  Register S[2];
  VGPURegHint SH[2];
  for (unsigned K = 0; K < 2; ++K) {
    Register DK = plus(D, K);
    M[K] = MRI->getVRegDef(DK);
    if (!M[K] || (M[K]->getOpcode() != VGPU::IMOVrr && M[K]->getOpcode() != VGPU::FMOVrr) ||
        !M[K]->getOperand(1).isReg())
      return false;
    S[K] = M[K]->getOperand(1).getReg();
    VGPU_ASSERT(S[K].id() != 0, "register number 0 as a pair source");
    if (!S[K].isVirtual() || MRI->getRegClass(S[K]) != MRI->getRegClass(D))
      return false;
    MachineInstr *SD = MRI->getVRegDef(S[K]);
    if (!SD || SD->getParent() != I.getParent() || M[K]->getParent() != I.getParent())
      return false;
    for (MachineInstr &U : MRI->use_nodbg_instructions(DK))
      if (VGPUInstrInfo::isTargetOpcode(U.getOpcode()) &&
          VGPUInstrInfo::getInstrCategory(U) == 6)
        return false;
    SH[K] = TM->getRegHint(*MF, S[K]);
  }
  // A source hint of kind 12 holds the id of the register it is meant to end up in. Both must name
  // the matching half of the pair; swapped halves are refused.
  if (SH[0].Kind != SH[1].Kind || (!SH[0].Kind && !SH[1].Kind) || SH[0].Kind != 12 ||
      SH[0].Word != D.id() || SH[1].Word != plus(D, 1).id())
    return false;
  for (unsigned K = 0; K < 2; ++K) {
    // Taken out of the block first, so that the renaming does not leave the pair register with two
    // definitions. What used to define the source now writes the pair register directly.
    M[K]->removeFromParent();
    MRI->replaceRegWith(S[K], plus(D, K));
    MF->deleteMachineInstr(M[K]);
  }
  MachineInstr *ND = MRI->getVRegDef(D);
  VGPU_ASSERT(ND, "a pair without its new definition");
  // The move under Walk was deleted, so the walk resumes at the new definition of D, which lies
  // earlier in the same block.
  Walk = ND->getIterator();
  ++getPeepholeCounts().PairMovesRemoved;
  return true;
}

bool VGPUPeepholeOptimizer::eliminateDeadChannels(Pos &Walk) {
  MachineInstr &I = *Walk;
  MachineBasicBlock &B = *I.getParent();
  MachineInstr *F = nullptr, *Q = nullptr;
  unsigned N = 0;
  bool FormA = VGPUInstrInfo::isCombineVec(I);
  if (FormA) {
    N = I.getNumExplicitOperands() - 1;
    if (N < 2 || N > 4)
      return false;
    Pos It = Walk;
    // Goes backwards from the pseudo: the instruction just before it must define the last member,
    // the one before that the member to its left, and so on.
    for (unsigned K = 0; K < N; ++K) {
      if (It == B.begin())
        return false;
      --It;
      const MachineOperand &Op = I.getOperand(N - 1 - K);
      if (!Op.isReg() || !It->getNumOperands() || !It->getOperand(0).isReg() ||
          !It->getOperand(0).isDef() || It->getOperand(0).getReg() != Op.getReg())
        return false;
    }
    VGPU_ASSERT(I.getOperand(0).isReg() && MRI->getVRegDef(I.getOperand(0).getReg()),
                "a grouped register without definition");
    F = MRI->getVRegDef(I.getOperand(0).getReg());
    if (!isGlobalMemRead(*F))
      return false;
    Q = &I;
  } else {
    if (!isGlobalMemRead(I))
      return false;
    F = &I;
  }
  if (VGPUInstrInfo::getNumDefs(*F) != 1 || !F->getOperand(0).isReg() ||
      !F->getOperand(0).getReg().isVirtual())
    return false;
  Register S = F->getOperand(0).getReg();
  VGPURegHint H = TM->getRegHint(*MF, S);
  bool Untied = FormA && H.Kind == 0;
  if (!Untied) {
    // S has to be the first member of its run, so nothing may come before it.
    if ((H.Kind != 3 && H.Kind != 6) || (H.Word >> 8 & 0xFF) != 0)
      return false;
    N = (H.Word & 0xFF) + 1;
  }
  if (N < 2 || S.virtRegIndex() + N > MRI->getNumVirtRegs())
    return false;
  SmallVector<bool, 4> Used(N, false);
  SmallVector<MachineInstr *, 4> Defs(N, nullptr);
  Pos Y = F->getIterator();
  for (unsigned K = 0; K < N; ++K, ++Y) {
    if (Y == B.end())
      return false;
    Register X = plus(S, K);
    if (VGPURegisterInfo::isUniformGPRClass(MRI->getRegClass(X)))
      return false;
    MachineInstr *XD = MRI->getVRegDef(X);
    // Without a pseudo as starting point, the reads must also stand directly one after the other
    // in register order.
    if (!XD || XD->getOpcode() != F->getOpcode() || (!FormA && XD != &*Y))
      return false;
    Defs[K] = XD;
    unsigned Uses = 0;
    MachineInstr *Only = nullptr;
    for (MachineOperand &U : MRI->use_nodbg_operands(X)) {
      ++Uses;
      Only = U.getParent();
    }
    // A single use by a COMBINEVEC is only the grouping itself and does not make a channel live. A
    // second use, or one by another instruction, does.
    if (Uses >= 2 || (Uses == 1 && !VGPUInstrInfo::isCombineVec(*Only))) {
      Used[K] = true;
    } else if (Uses == 1) {
      if (!Q)
        Q = Only;
      else if (Only != Q)
        return false;
    }
  }
  bool Any = false, All = true;
  for (bool U : Used) {
    Any |= U;
    All &= U;
  }
  // Dead channels between two live ones are kept, because the remaining registers have to stay
  // consecutive.
  if (All || (Used.front() && Used.back()))
    return false;
  if (Q && (std::next(Defs[N - 1]->getIterator()) == B.end() ||
            &*std::next(Defs[N - 1]->getIterator()) != Q))
    return false;
  unsigned Lead = 0, Trail = 0;
  // With no live channel the whole group goes. The loops in the other branch need a live channel
  // to stop at.
  if (!Any) {
    Lead = N;
  } else {
    while (!Used[Lead])
      ++Lead;
    while (!Used[N - 1 - Trail])
      ++Trail;
  }
  VGPU_ASSERT(Lead + Trail <= N, "more channels stripped than the group holds");
  // The walk goes on after the group.
  Pos After = Q ? std::next(Q->getIterator()) : std::next(Defs[N - 1]->getIterator());
  if (!Untied)
    TM->clearVRegRun(*MF, S, N);
  unsigned M = N - Lead - Trail;
  if (Lead < N) {
    // With four channels of which only the middle two are live, Lead and Trail are 1 and M is 2;
    // the two survivors get the words 1 and 256. A single survivor gets no new hint.
    if (!Untied && M >= 2)
      for (unsigned P = 0; P < M; ++P)
        TM->setRegHint(*MF, plus(S, Lead + P), {H.Kind, P * 256 + (M - 1 - P)});
    if (Q && M >= 2) {
      // At least one of at most four channels was stripped, so no more than three remain.
      VGPU_ASSERT(M == 2 || M == 3, "a rebuilt group of other than 2 or 3 registers");
      MachineInstrBuilder NB =
          BuildMI(B, Q, Q->getDebugLoc(), TII->get(combineOpcode(M)));
      for (unsigned P = 0; P < M; ++P)
        NB.addReg(plus(S, Lead + P));
      NB.add(Q->getOperand(Q->getNumExplicitOperands() - 1));
    }
  }
  for (unsigned K = 0; K < N; ++K)
    if (K < Lead || K >= N - Trail)
      Defs[K]->eraseFromParent();
  if (Q)
    Q->eraseFromParent();
  Walk = After == B.end() ? B.end() : After;
  ++getPeepholeCounts().DeadChannels;
  return true;
}

bool VGPUPeepholeOptimizer::fixGlobalLoadCombineRegs(MachineInstr &Q) {
  if (!VGPUInstrInfo::isCombineVec(Q))
    return false;
  unsigned N = Q.getNumExplicitOperands() - 1;
  if (N < 2)
    return false;
  SmallVector<Register, 4> Regs;
  for (unsigned K = 0; K < N; ++K) {
    const MachineOperand &MO = Q.getOperand(K);
    if (!MO.isReg() || !MO.getReg().isVirtual() || TM->getRegHint(*MF, MO.getReg()).Kind != 0)
      return false;
    Regs.push_back(MO.getReg());
  }
  MachineInstr *D0 = MRI->getVRegDef(Regs[0]);
  VGPU_ASSERT(D0, "a grouped register without definition");
  if (!isGlobalMemRead(*D0))
    return false;
  for (Register R : Regs) {
    MachineInstr *D = MRI->getVRegDef(R);
    // All members must come from the same kind of read, or the group is left alone.
    if (!D || D->getOpcode() != D0->getOpcode())
      return false;
  }
  bool Consecutive = true;
  for (unsigned K = 1; K < N; ++K)
    Consecutive &= Regs[K].virtRegIndex() == Regs[K - 1].virtRegIndex() + 1;
  // New registers are created one right after the other and so have consecutive indices. All
  // members are renamed, even if only one was out of place, and replaceRegWith updates their
  // definitions and other users too.
  if (!Consecutive)
    for (Register &R : Regs) {
      Register New = MRI->createVirtualRegister(MRI->getRegClass(R));
      MRI->replaceRegWith(R, New);
      R = New;
    }
  unsigned First = Regs.front().virtRegIndex(), Last = Regs.back().virtRegIndex();
  for (Register R : Regs) {
    unsigned I = R.virtRegIndex();
    // Members after in the low byte, members before in the next: a group of three gets the words
    // 2, 257 and 512.
    TM->setRegHint(*MF, R, {6, ((Last - I) & 255) + ((I - First) & 255) * 256});
  }
  ++getPeepholeCounts().GlobalLoadGroups;
  return true;
}
