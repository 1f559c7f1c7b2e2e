//===- VGPUPeepholeSubgroup.cpp - Subgroup arithmetic as fiber loops ------===//

#include "VGPUPeepholeOptimizer.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

using namespace llvm;

namespace {

// Operation by kind (rows) and type index (columns).
const unsigned SubgroupOps[12][4] = {
    {VGPU::IADDrr, VGPU::FADDrr, VGPU::HIADDrr, VGPU::HFADDrr},
    {VGPU::PSEUDOI32MUL, VGPU::FMULrr, VGPU::IMUL16rr, VGPU::HFMULrr},
    {VGPU::IMINrr, VGPU::FMINrr, VGPU::HIMINrr, VGPU::HFMINrr},
    {VGPU::UMINrr, VGPU::FMINrr, VGPU::HUMINrr, VGPU::HUMINrr},
    {VGPU::IMAXrr, VGPU::FMAXrr, VGPU::HIMAXrr, VGPU::HFMAXrr},
    {VGPU::UMAXrr, VGPU::FMAXrr, VGPU::HUMAXrr, VGPU::HFMAXrr},
    {VGPU::ANDrr, VGPU::ANDrr, VGPU::HANDrr, VGPU::HANDrr},
    {VGPU::ORrr, VGPU::ORrr, VGPU::HORrr, VGPU::HORrr},
    {VGPU::XORrr, VGPU::XORrr, VGPU::HXORrr, VGPU::HXORrr},
    {VGPU::ANDrr, VGPU::ANDrr, VGPU::HANDrr, VGPU::HANDrr},
    {VGPU::ORrr, VGPU::ORrr, VGPU::HORrr, VGPU::HORrr},
    {VGPU::XORrr, VGPU::XORrr, VGPU::HXORrr, VGPU::HXORrr},
};
const unsigned SubgroupMoves[4] = {VGPU::IMOVrr, VGPU::FMOVrr, VGPU::HIMOVrr,
                                   VGPU::HFMOVrr};

// The unsigned pseudo takes the integer column.
int subgroupType(unsigned Opc) {
  switch (Opc) {
  case VGPU::IPSEUDO_SUBG_ARITH:
  case VGPU::UPSEUDO_SUBG_ARITH:
    return 0;
  case VGPU::FPSEUDO_SUBG_ARITH:
    return 1;
  case VGPU::HIPSEUDO_SUBG_ARITH:
    return 2;
  case VGPU::HFPSEUDO_SUBG_ARITH:
    return 3;
  default:
    return -1;
  }
}

// A pseudo with its destination, seed, value, mode and operation kind.
bool isSubgroupPseudo(const MachineInstr &MI) {
  // The expansions read operands 0 to 4 without checking them again, so a pseudo of another shape
  // is not collected and stays as it is.
  return subgroupType(MI.getOpcode()) >= 0 && MI.getNumOperands() >= 5 &&
         MI.getOperand(1).isReg() && MI.getOperand(2).isReg() &&
         MI.getOperand(3).isImm() && MI.getOperand(4).isImm();
}

// Splits at an iterator that may be the block's end.
MachineBasicBlock *splitAt(VGPUPeepholeOptimizer &P, MachineFunction &MF,
                           MachineBasicBlock &MBB,
                           MachineBasicBlock::iterator At) {
  // A pseudo at the end of its block has no next instruction to split before, so an empty block is
  // added. The successors move over before New is linked; in the other order New would become its
  // own successor.
  if (At != MBB.end())
    return P.splitBlockBefore(*At, MBB);
  MachineBasicBlock *New = MF.CreateMachineBasicBlock(MBB.getBasicBlock());
  MF.insert(std::next(MBB.getIterator()), New);
  New->transferSuccessorsAndUpdatePHIs(&MBB);
  MBB.addSuccessor(New);
  return New;
}

} // namespace

std::optional<unsigned>
VGPUPeepholeOptimizer::subgroupOp(const MachineInstr &P) const {
  int64_t K = P.getOperand(4).getImm();
  VGPU_ASSERT(K >= 0 && K < 12, "a subgroup operation kind out of range");
  int T = subgroupType(P.getOpcode());
  VGPU_ASSERT(T >= 0, "a subgroup operation of no subgroup pseudo");
  return SubgroupOps[K][T];
}

unsigned VGPUPeepholeOptimizer::subgroupMove(const MachineInstr &P) const {
  int T = subgroupType(P.getOpcode());
  VGPU_ASSERT(T >= 0, "a subgroup move of no subgroup pseudo");
  return SubgroupMoves[T];
}

// The 32-bit integer multiply pseudo is expanded at once. In that case Flags is not used and the
// result is null, so a caller that wants the instruction must allow for null.
MachineInstr *VGPUPeepholeOptimizer::buildOp(MachineBasicBlock &MBB,
                                             MachineBasicBlock::iterator At,
                                             unsigned Opc, Register Def,
                                             Register A, Register B,
                                             int64_t Flags, const DebugLoc &DL) {
  MachineInstrBuilder MIB =
      BuildMI(MBB, At, DL, TII->get(Opc), Def).addReg(A).addReg(B);
  if (Opc == VGPU::PSEUDOI32MUL) {
    expandI32MulGeneral(*MIB);
    return nullptr;
  }
  MIB.addImm(Flags);
  return MIB;
}

// Moves MI and all that follows it into a new block placed right behind MBB, which then falls
// through into it. MI must be in MBB. PHIs in the old successors are updated to name the new
// block.
MachineBasicBlock *VGPUPeepholeOptimizer::splitBlockBefore(MachineInstr &MI,
                                                           MachineBasicBlock &MBB) {
  MachineBasicBlock *New = MF->CreateMachineBasicBlock(MBB.getBasicBlock());
  MF->insert(std::next(MBB.getIterator()), New);
  New->splice(New->end(), &MBB, MI.getIterator(), MBB.end());
  New->transferSuccessorsAndUpdatePHIs(&MBB);
  MBB.addSuccessor(New);
  return New;
}

// Appends one step to the end of MBB: X is broadcast within clusters of Size, and the result is
// combined with X. The first register returned is that combination. The second is the running
// value for mode 2; in other modes it is empty and must not be read.
std::pair<Register, Register>
VGPUPeepholeOptimizer::emitClusterStep(MachineBasicBlock &MBB, Register S,
                                       Register X, Register Y, unsigned Opc,
                                       unsigned Size, unsigned Mode) {
  DebugLoc DL;
  // The broadcast's descriptor takes the cluster size in a register.
  Register SizeReg = newFull();
  BuildMI(MBB, MBB.end(), DL, TII->get(VGPU::IMOVri), SizeReg)
      .addImm(Size)
      .addImm(1);
  Register T1 = newFull(), T2 = newFull(), T3;
  BuildMI(MBB, MBB.end(), DL, TII->get(VGPU::PSEUDO_BRCSTACTIVE32), T1)
      .addReg(X)
      .addReg(S)
      .addReg(SizeReg)
      .addImm(1);
  buildOp(MBB, MBB.end(), Opc, T2, T1, X, 0, DL);
  // In the size 2 step Y is the seed, so the broadcast value is taken as it is. Larger sizes
  // combine it with Y, the second result of the step before.
  if (Mode == 2 && Size != 2) {
    T3 = newFull();
    buildOp(MBB, MBB.end(), Opc, T3, T1, Y, 0, DL);
  } else if (Mode == 2) {
    T3 = T1;
  }
  return {T2, T3};
}

// The layout becomes B, M, N, X, Tail. From M, GETONE leads either into N or to X. N folds one
// value into U and leaves for Tail, while X goes back to M for another round. For an add with seed
// 0 and values 3 and 5 folded in that order, the first pass through N reads 0 and writes 3, and
// the second reads 3 and writes 8.
bool VGPUPeepholeOptimizer::expandSubgroupArithSerial(MachineInstr &P) {
  MachineBasicBlock *B = P.getParent();
  DebugLoc DL = P.getDebugLoc();
  unsigned Op = *subgroupOp(P), Mov = subgroupMove(P);
  Register Dst = P.getOperand(0).getReg(), S = P.getOperand(1).getReg(),
           V = P.getOperand(2).getReg();
  unsigned Mode = P.getOperand(3).getImm();
  // The first split cuts off what follows the pseudo. The next two both cut right before it, which
  // leaves M empty and the pseudo alone in N.
  MachineBasicBlock *Tail = splitAt(*this, *MF, *B, std::next(P.getIterator()));
  MachineBasicBlock *M = splitBlockBefore(P, *B);
  MachineBasicBlock *N = splitBlockBefore(P, *M);
  MachineBasicBlock *X = MF->CreateMachineBasicBlock(B->getBasicBlock());
  MF->insert(Tail->getIterator(), X);
  M->addSuccessor(X);
  X->addSuccessor(M);
  Register U = MRI->createVirtualRegister(&VGPU::UGPRCRegClass);
  // The move's row takes no uniform destination: the seed is a COPY.
  BuildMI(*B, B->end(), DL, TII->get(TargetOpcode::COPY), U).addReg(S);
  BuildMI(*M, M->end(), DL, TII->get(VGPU::GETONE)).addMBB(X).addImm(1);
  Register T0 = newFull(), T1 = newFull();
  BuildMI(*N, N->end(), DL, TII->get(VGPU::READ_REG), T0)
      .addReg(U)
      .addImm(Mov)
      .addImm(1);
  buildOp(*N, N->end(), Op, T1, T0, V, 1, DL);
  // WRITE_REG names U as a plain use, so the COPY in B remains the one definition of U although
  // the loop changes its content.
  BuildMI(*N, N->end(), DL, TII->get(VGPU::WRITE_REG))
      .addReg(U)
      .addReg(T1)
      .addImm(Mov)
      .addImm(1);
  BuildMI(*N, N->end(), DL, TII->get(VGPU::JUMP)).addMBB(Tail).addImm(1);
  BuildMI(*X, X->begin(), DL, TII->get(VGPU::JUMP)).addMBB(M).addImm(1);
  auto TailAt = Tail->getFirstNonPHI();
  // Mode 1 takes T1, which includes the fiber's own value (3 and 8 in the example). Mode 2 takes
  // T0, the value before it (0 and 3). Other modes read U in Tail.
  if (Mode == 1)
    BuildMI(*Tail, TailAt, DL, TII->get(Mov), Dst).addReg(T1).addImm(1);
  else if (Mode == 2)
    BuildMI(*Tail, TailAt, DL, TII->get(Mov), Dst).addReg(T0).addImm(1);
  else
    BuildMI(*Tail, TailAt, DL, TII->get(VGPU::READ_REG), Dst)
        .addReg(U)
        .addImm(Mov)
        .addImm(1);
  P.eraseFromParent();
  // M reaches N by falling through, so N has to follow it directly in the layout.
  if (!M->isLayoutSuccessor(N))
    M->moveBefore(N);
  SmallVector<MachineBasicBlock *, 4> Preds(M->predecessors());
  // analyzeBranch returns true for a block end it cannot read, and such a block keeps its
  // branches. In the others, updateTerminator brings the branches in line with the layout.
  for (MachineBasicBlock *Pr : Preds) {
    MachineBasicBlock *TBB = nullptr, *FBB = nullptr;
    SmallVector<MachineOperand, 4> Cond;
    if (TII->analyzeBranch(*Pr, TBB, FBB, Cond))
      continue;
    auto Next = std::next(Pr->getIterator());
    Pr->updateTerminator(Next == MF->end() ? nullptr : &*Next);
  }
  return true;
}

// Combines values within clusters of 2, 4 and 8 first, so that the loop adds whole cluster
// results. L1 reads U and computes the new total, and L2 writes it back and may return to L1. The
// loop is left from L1 straight to Tail, or from L2 through the empty L3.
bool VGPUPeepholeOptimizer::expandSubgroupArithClustered(MachineInstr &P) {
  MachineBasicBlock *B = P.getParent();
  DebugLoc DL = P.getDebugLoc();
  unsigned Op = *subgroupOp(P), Mov = subgroupMove(P);
  Register Dst = P.getOperand(0).getReg(), S = P.getOperand(1).getReg(),
           V = P.getOperand(2).getReg();
  VGPU_ASSERT(MRI->getVRegDef(S), "a subgroup scan seed without definition");
  unsigned Mode = P.getOperand(3).getImm();
  MachineBasicBlock *Tail = splitAt(*this, *MF, *B, std::next(P.getIterator()));
  // splitAt linked B to Tail. Left in place, that edge would let control appear to skip the loop
  // that defines the result.
  B->removeSuccessor(Tail);
  MachineBasicBlock *L1 = MF->CreateMachineBasicBlock(B->getBasicBlock());
  MachineBasicBlock *L2 = MF->CreateMachineBasicBlock(B->getBasicBlock());
  MachineBasicBlock *L3 = MF->CreateMachineBasicBlock(B->getBasicBlock());
  MF->insert(Tail->getIterator(), L1);
  MF->insert(Tail->getIterator(), L2);
  MF->insert(Tail->getIterator(), L3);
  B->addSuccessor(L1);
  L1->addSuccessor(Tail);
  L1->addSuccessor(L2);
  L2->addSuccessor(L1);
  L2->addSuccessor(L3);
  L3->addSuccessor(Tail);
  // The steps go before the pseudo, which is erased below.
  auto [A1, E1] = emitClusterStep(*B, S, V, S, Op, 2, Mode);
  // Each step takes the pair made by the one before, so the order 2, 4, 8 must hold. Outside mode
  // 2, E1 to E3 are empty registers that are passed on but not read.
  auto [A2, E2] = emitClusterStep(*B, S, A1, E1, Op, 4, Mode);
  auto [A3, E3] = emitClusterStep(*B, S, A2, E2, Op, 8, Mode);
  Register U = MRI->createVirtualRegister(&VGPU::UGPRCRegClass);
  // The move's row takes no uniform destination: the seed is a COPY.
  BuildMI(*B, B->end(), DL, TII->get(TargetOpcode::COPY), U).addReg(S);
  Register T0 = newFull(), R = newFull(), R2;
  BuildMI(*L1, L1->end(), DL, TII->get(VGPU::READ_REG), T0)
      .addReg(U)
      .addImm(Mov)
      .addImm(1);
  buildOp(*L1, L1->end(), Op, R, T0, A3, 1, DL);
  // R2 is set in mode 2 only, yet the last branch below reads it for every mode except 0 and 1.
  // Mode must therefore be 0, 1 or 2 here.
  if (Mode == 2) {
    R2 = newFull();
    buildOp(*L1, L1->end(), Op, R2, T0, E3, 1, DL);
  }
  // The descriptor gives GETLAST a result and no block operand.
  BuildMI(*L1, L1->end(), DL, TII->get(VGPU::GETLAST), newFull()).addImm(1);
  BuildMI(*L2, L2->end(), DL, TII->get(VGPU::WRITE_REG))
      .addReg(U)
      .addReg(R)
      .addImm(Mov)
      .addImm(1);
  BuildMI(*L2, L2->end(), DL, TII->get(VGPU::GETONE)).addMBB(L1).addImm(1);
  auto TailAt = Tail->getFirstNonPHI();
  if (Mode == 1)
    BuildMI(*Tail, TailAt, DL, TII->get(Mov), Dst).addReg(R).addImm(1);
  else if (Mode == 0)
    BuildMI(*Tail, TailAt, DL, TII->get(VGPU::READ_REG), Dst)
        .addReg(U)
        .addImm(Mov)
        .addImm(1);
  else
    BuildMI(*Tail, TailAt, DL, TII->get(Mov), Dst).addReg(R2).addImm(1);
  P.eraseFromParent();
  return true;
}

void VGPUPeepholeOptimizer::expandSubgroupArithmetic() {
  if (!isMk3OrLater())
    return;
  SubgroupArithList.clear();
  MachineBasicBlock *Entry = VGPUTargetMachine::findSHPESuccessor(*MF);
  if (!Entry)
    return;
  // The pseudos are collected before any is expanded, because an expansion splits blocks and adds
  // new ones, which would disturb this walk. Blocks laid out ahead of Entry are not searched.
  for (auto It = Entry->getIterator(); It != MF->end(); ++It)
    for (MachineInstr &MI : *It)
      if (isSubgroupPseudo(MI))
        SubgroupArithList.push_back(&MI);
  const auto &F = ST->getVGPUTriple().getGPUFeatures();
  bool Clustered = F.hasTable() && F.hasFlag1(23);
  // Two pseudos may share a block. Expanding the first moves the second into its Tail by splicing,
  // which keeps the pointer valid, and each expansion asks for the parent block anew.
  for (MachineInstr *P : SubgroupArithList) {
    if (Clustered)
      expandSubgroupArithClustered(*P);
    else
      expandSubgroupArithSerial(*P);
    ++getPeepholeCounts().SubgroupExpansions;
  }
  // Blocks were inserted in the middle of the function, so their numbers no longer follow the
  // layout.
  if (!SubgroupArithList.empty())
    MF->RenumberBlocks();
  // The list now points at erased instructions and must not outlive this call.
  SubgroupArithList.clear();
}
