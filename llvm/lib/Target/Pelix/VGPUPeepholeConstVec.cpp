//===- VGPUPeepholeConstVec.cpp - Constant vectors, copies of immediates --===//
//
// Runs of two or three immediate moves that fill one register run are
// grouped into a VECTORi for a second block-local CSE walk and expanded
// again afterwards; copies of an immediate move become the move itself.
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

// Lets equal groups of constants be merged as one unit instead of move by move. In each block the
// moves are first grouped, then the instructions are numbered, then runLocalCSE hands every
// VECTORi to mergeConstVector, and the vectors that survive become single moves again. That order
// matters, because distances come from InstrIndex, which has to count the vectors already.
// Erasures and register replacements are queued in pending lists, so that the block walks keep
// valid iterators. rematerializeImmediateMove stands apart from this and edits the code at once.
constexpr unsigned NoUse = 2147483647u;

bool isRunKind(unsigned K) { return K == 1 || K == 3 || K == 4 || K == 5; }

// Members before and after R in its register run; none when R is in no run.
bool runOf(const VGPUTargetMachine &TM, const MachineFunction &MF, Register R,
           unsigned &Before, unsigned &Len) {
  if (!R.isVirtual())
    return false;
  VGPURegHint H = TM.getRegHint(MF, R);
  if (!isRunKind(H.Kind))
    return false;
  // The hint word keeps the number of members before R in bits 8 to 15 and the number after it in
  // the low byte. Word 0x0102 gives Before 1 and Len 1 + 2 + 1 = 4.
  Before = H.Word >> 8 & 0xff;
  Len = Before + (H.Word & 0xff) + 1;
  return true;
}

} // namespace

void VGPUPeepholeOptimizer::runConstVectorCSE(MachineFunction &Fn) {
  PendingErase.clear();
  PendingRegReplace.clear();
  for (MachineBasicBlock &B : Fn) {
    // Keys and value numbers refer to instructions of one block, so nothing may carry over into
    // the next. Setting the counts to 0 likewise empties the tables that encodeKeyOperand fills.
    resetBlockTable(CSEKeys);
    resetBlockTable(ValueNumber);
    CSEImmTable.Count = 0;
    CSEFloatTable.Count = 0;
    runBlockConstVectorCSE(B);
  }
}

void VGPUPeepholeOptimizer::runBlockConstVectorCSE(MachineBasicBlock &B) {
  resetBlockTable(DefInstr);
  resetBlockTable(FirstUseDistance);
  unsigned Total = 0;
  for (auto It = B.instr_begin(); It != B.instr_end(); ++It)
    ++Total;
  if (Total > 9999)
    return;
  // Clears just the bits set for an earlier block, which ConstVectorSet lists, rather than the
  // whole bit vector.
  for (unsigned R : ConstVectorSet)
    ConstVectorRegs.reset(R);
  ConstVectorSet.clear();
  if (ConstVectorRegs.size() < MRI->getNumVirtRegs())
    ConstVectorRegs.resize(MRI->getNumVirtRegs());
  for (Pos It = B.begin(); It != B.end(); ++It)
    groupImmediateMoves(It);
  // Until the queued moves are gone, each grouped register is written both by its move and by its
  // VECTORi, so this comes before the numbering and the CSE.
  applyPendingChanges(false);
  resetBlockTable(InstrIndex);
  reserveBlockCSETables(Total);
  unsigned N = 0;
  for (MachineInstr &MI : B)
    InstrIndex[&MI] = ++N;
  // Without this, the first IMOVA1i of the block would be compared with the last one of the block
  // walked before.
  LastA1Imm = 65536;
  for (Pos It = B.begin(); It != B.end();) {
    // Taken before the call, because applying the changes can erase the instruction at It.
    Pos Next = std::next(It);
    runLocalCSE(It, Next, true);
    applyPendingChanges(false);
    It = Next;
  }
  for (Pos It = B.begin(); It != B.end(); ++It)
    ungroupImmediateMoves(It);
  applyPendingChanges(false);
}

void VGPUPeepholeOptimizer::groupImmediateMoves(Pos P) {
  MachineInstr &I = *P;
  if (I.getOpcode() != VGPU::IMOVri || !I.getOperand(0).isReg() ||
      !I.getOperand(1).isImm())
    return;
  Register D = I.getOperand(0).getReg();
  // Moves that were grouped stay in the block until the queue is applied, so the walk still meets
  // them. The bit keeps it from building a second vector for the same run.
  if (!D.isVirtual() || ConstVectorRegs.test(D.virtRegIndex()))
    return;
  if (VGPUInstrInfo::hasInstrFlagsOperand(I) &&
      (VGPUInstrInfo::getInstrFlagsImm(I) >> 27 & 1))
    return;
  unsigned Before, Len;
  if (!runOf(*TM, *MF, D, Before, Len) || Len < 2 || Len > 3)
    return;
  unsigned First = D.virtRegIndex() - Before;
  if (First + Len > MRI->getNumVirtRegs())
    return;
  MachineBasicBlock &B = *I.getParent();
  SmallVector<MachineInstr *, 3> Moves;
  int64_t Imm[4] = {0, 0, 0, 0};
  for (unsigned K = 0; K < Len; ++K) {
    MachineInstr *M = MRI->getVRegDef(Register::index2VirtReg(First + K));
    if (!M || M->getOpcode() != VGPU::IMOVri || !M->getOperand(1).isImm())
      return;
    // The vector takes the place of I: every member's move must be in this
    // block, not before I.
    if (M->getParent() != &B)
      return;
    // Only the low 32 bits count, sign-extended: 0xFFFFFFFF and -1 both become -1 and so give
    // equal keys later.
    Imm[K] = int64_t(int32_t(uint32_t(M->getOperand(1).getImm())));
    Moves.push_back(M);
  }
  for (auto It = B.begin(); It != P; ++It)
    if (is_contained(Moves, &*It))
      return;
  // Operands 0 to 3 are the definitions, 4 to 7 the immediates, 8 the run length and 9 the move
  // opcode. mergeConstVector and ungroupImmediateMoves read them by position, so all three must
  // change together. A run of two fills slots 2 and 3 with dead HW_NULL0 writes and zero
  // immediates.
  MachineInstrBuilder V = BuildMI(B, P, I.getDebugLoc(), TII->get(VGPU::VECTORi));
  for (unsigned K = 0; K < 4; ++K) {
    if (K < Len)
      V.addDef(Register::index2VirtReg(First + K));
    else
      V.addDef(VGPU::HW_NULL0, RegState::Dead);
  }
  for (unsigned K = 0; K < 4; ++K)
    V.addImm(Imm[K]);
  // The run length, the replaced moves' opcode and two zeroes.
  V.addImm(Len).addImm(VGPU::IMOVri).addImm(0).addImm(0);
  for (unsigned K = 0; K < Len; ++K) {
    ConstVectorRegs.set(First + K);
    ConstVectorSet.push_back(First + K);
  }
  for (MachineInstr *M : Moves)
    PendingErase.push_back(M);
  ++getPeepholeCounts().ConstVectors;
}

void VGPUPeepholeOptimizer::ungroupImmediateMoves(Pos P) {
  MachineInstr &I = *P;
  if (I.getOpcode() != VGPU::VECTORi)
    return;
  unsigned Before, Len;
  VGPU_ASSERT(runOf(*TM, *MF, I.getOperand(0).getReg(), Before, Len) && Len <= 4,
              "a constant vector without a register run");
  unsigned MoveOpc = unsigned(I.getOperand(9).getImm());
  VGPU_ASSERT(MoveOpc == VGPU::IMOVri, "a constant vector of another move");
  // Stops at Len, so the HW_NULL0 slots produce no move.
  for (unsigned K = 0; K < Len; ++K)
    BuildMI(*I.getParent(), P, I.getDebugLoc(), TII->get(MoveOpc),
            I.getOperand(K).getReg())
        .addImm(I.getOperand(4 + K).getImm())
        .addImm(0);
  PendingErase.push_back(&I);
}

// The CSE of a constant vector: its key is its run length and immediates; a
// merge replaces the whole run.
bool VGPUPeepholeOptimizer::mergeConstVector(MachineInstr &I,
                                             bool CheckDistance) {
  unsigned &Count = TM->getCountCSE();
  Register D = I.getOperand(0).getReg();
  unsigned Before, Len;
  if (!runOf(*TM, *MF, D, Before, Len) || Len > 4)
    return false;
  CSEKey Key = {I.getOpcode(), Len};
  for (unsigned K = 0; K < Len; ++K)
    if (!encodeKeyOperand(I.getOperand(4 + K), Key))
      return false;
  // A new key gets its entry now: every path that finds none records I in
  // it, and none inserts in between.
  auto [It, New] = CSEKeys.try_emplace(std::move(Key));
  MachineInstr *P = New ? nullptr : It->second.Instr;
  bool Allowed = true;
  if (CheckDistance) {
    Allowed = false;
    if (P && Count <= MaxCSE && P->getParent() == I.getParent()) {
      unsigned Dd = getInstrDistance(P, &I);
      unsigned U = FirstUseDistance.lookup(P);
      Allowed = U != NoUse &&
                (U >= Dd || (getFirstUseDistance(&I) == 1 && U + 1 == Dd));
    }
  }
  for (MachineInstr &U : MRI->use_nodbg_instructions(D))
    if (U.getOpcode() == VGPU::READ_REG || U.getOpcode() == VGPU::WRITE_REG)
      Allowed = false;
  if (P && Allowed) {
    Register R = It->second.Reg;
    MachineInstr *Q = MRI->getVRegDef(R);
    unsigned QBefore, QLen;
    if (!Q)
      return false;
    VGPU_ASSERT(Q->getOpcode() == I.getOpcode(),
                "a constant vector merged with another opcode");
    // Registers are replaced pairwise by position, so both runs need the same length and each pair
    // the same class. On a mismatch the earlier vector keeps its table entry.
    bool Same = runOf(*TM, *MF, R, QBefore, QLen) && QLen == Len;
    for (unsigned K = 0; Same && K < Len; ++K)
      Same = MRI->getRegClass(I.getOperand(K).getReg()) ==
             MRI->getRegClass(Q->getOperand(K).getReg());
    if (!Same)
      return false;
    for (unsigned K = 0; K < Len; ++K)
      PendingRegReplace.push_back(
          {I.getOperand(K).getReg(), Q->getOperand(K).getReg()});
    ValueNumber[D] = R;
    DefInstr[D] = P;
    updateFirstUseDistance(P, &I);
    ++Count;
    ++getPeepholeCounts().CSEMerges;
    PendingErase.push_back(&I);
    return true;
  }
  recordCSEKey(It, D, I);
  return false;
}

// Repeats the immediate move at each plain copy of its result, in whatever block the copy sits; an
// immediate has no source register that would have to be live there. The original move stays, even
// when no use of D is left.
void VGPUPeepholeOptimizer::rematerializeImmediateMove(Pos P) {
  MachineInstr &I = *P;
  unsigned Twin;
  switch (I.getOpcode()) {
  case VGPU::FMOVri:
    Twin = VGPU::FMOVrr;
    break;
  case VGPU::HFMOVri:
    Twin = VGPU::HFMOVrr;
    break;
  case VGPU::HIMOVri:
    Twin = VGPU::HIMOVrr;
    break;
  case VGPU::IMOVri:
    Twin = VGPU::IMOVrr;
    break;
  default:
    return;
  }
  if (!I.getOperand(0).isReg() ||
      !(I.getOperand(1).isImm() || I.getOperand(1).isFPImm()))
    return;
  Register D = I.getOperand(0).getReg();
  if (!D.isVirtual())
    return;
  const TargetRegisterClass *RC = MRI->getRegClass(D);
restart:
  for (auto UI = MRI->use_nodbg_begin(D), UE = MRI->use_nodbg_end(); UI != UE;) {
    MachineInstr *U = UI->getParent();
    // Advanced first, because U may be erased below.
    ++UI;
    if (!U->getParent())
      continue;
    if (VGPUInstrInfo::isMultiCopy(*U)) {
      unsigned N = VGPUInstrInfo::getNumDstMachineOperands(*U);
      for (unsigned K = 0; K < N; ++K)
        BuildMI(*U->getParent(), U, U->getDebugLoc(),
                TII->get(TargetOpcode::COPY), U->getOperand(K).getReg())
            .add(U->getOperand(N + K));
      U->eraseFromParent();
      // UI may point at another operand of the instruction just erased, so the walk starts over
      // and finds the new COPYs. This ends, since each restart removes one multi-copy and adds
      // only plain copies.
      goto restart;
    }
    if (U->getOpcode() != TargetOpcode::COPY && U->getOpcode() != Twin)
      continue;
    // The move must be able to write the copy's destination.
    Register Dst = U->getOperand(0).getReg();
    if (!Dst.isVirtual() || !MRI->constrainRegClass(Dst, RC))
      continue;
    MachineInstrBuilder M =
        BuildMI(*U->getParent(), U, U->getDebugLoc(), TII->get(I.getOpcode()), Dst);
    // Starting at 1 carries over the immediate and the operands after it, while Dst takes the
    // place of D.
    for (unsigned K = 1; K < I.getNumOperands(); ++K)
      M.add(I.getOperand(K));
    U->eraseFromParent();
    ++getPeepholeCounts().RematerializedMoves;
  }
}
