//===- VGPUPeepholeConstForward.cpp - Constant registers into their uses --===//
//
// A move of a constant register (directly or through a chain of full-width
// moves) hands the constant register to the uses of its result that can
// encode one in that source position; the move is left for dead-code
// removal.
//
//===----------------------------------------------------------------------===//

#include "VGPUPeepholeOptimizer.h"

#include "VGPUInstrInfo.h"
#include "VGPUInstructionValidator.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

using namespace llvm;

namespace {

bool isCvtF32ToF16(const MachineInstr &MI) {
  return MI.getOpcode() == VGPU::CVTr && VGPUInstrInfo::getALU1Type(MI) == 0 &&
         VGPUInstrInfo::getMovTypeHigh(MI) == 1;
}

bool isShiftMergeALU3(const MachineInstr &MI) {
  StringRef N = VGPUInstrInfo::getOpcodeName(MI.getOpcode());
  return N.starts_with("SHRM") || N.starts_with("SHLM") ||
         N.starts_with("SHRG") || N.starts_with("SHLG");
}

bool isCommutableMAD(const MachineInstr &MI) {
  if (VGPUInstrInfo::getInstrCategory(MI) != 3)
    return false;
  unsigned Sub = VGPUInstrInfo::getHwSubOpcode(MI);
  return (VGPUInstrInfo::getTSFlags(MI.getOpcode()) >> 19 & 1) && Sub != 1 &&
         Sub != 3;
}

int srcStart(unsigned Opc, unsigned Src) {
  VGPUOperandRange R;
  VGPUInstrInfo::getSrcOperandRange(R, Opc, Src);
  return R.First;
}

} // namespace

bool VGPUPeepholeOptimizer::isConstReg(Register R) const {
  if (R.isPhysical())
    return VGPURegisterInfo::isConstRegClass(TRI->getMinimalPhysRegClass(R));
  return R.isVirtual() && TM->getRegHint(*MF, R).Kind == 2;
}

Register VGPUPeepholeOptimizer::findConstRegSource(const MachineOperand &Op) const {
  const MachineOperand *O = &Op;
  for (unsigned Guard = 0; Guard < 1024; ++Guard) {
    if (!O->isReg() || !O->getReg().isVirtual() ||
        MRI->getRegClass(O->getReg()) != &VGPU::FullRCRegClass)
      return Register();
    MachineInstr *Def = MRI->getVRegDef(O->getReg());
    if (!Def || !(Def->getOpcode() == TargetOpcode::COPY ||
                  Def->getOpcode() == VGPU::FMOVrr || isCvtF32ToF16(*Def)))
      return Register();
    const MachineOperand &S = Def->getOperand(1);
    if (!S.isReg())
      return Register();
    VGPU_ASSERT(S.getReg().id() != 0, "register number 0 as a move source");
    if (isConstReg(S.getReg()))
      return S.getReg();
    O = &S;
  }
  return Register();
}

bool VGPUPeepholeOptimizer::preferOtherConstOperand(const MachineInstr &I,
                                                    unsigned A,
                                                    unsigned B) const {
  if (!findConstRegSource(I.getOperand(B)))
    return false;
  auto Uses = [&](const MachineOperand &MO) {
    unsigned N = 0;
    if (MO.isReg() && MO.getReg().isVirtual())
      for (const MachineOperand &U : MRI->use_nodbg_operands(MO.getReg()))
        N += !U.isDef();
    return N;
  };
  return Uses(I.getOperand(A)) > Uses(I.getOperand(B));
}

int VGPUPeepholeOptimizer::getConstOperandSlot(const MachineInstr &I, unsigned K,
                                               bool ConstSource,
                                               bool SingleConstSource,
                                               int &SwapWith) const {
  SwapWith = -1;
  unsigned Opc = I.getOpcode();
  auto HoldsConst = [&](int Idx) {
    if (Idx < 0 || unsigned(Idx) >= I.getNumOperands())
      return false;
    const MachineOperand &MO = I.getOperand(Idx);
    return MO.isReg() && MO.getReg() && isConstReg(MO.getReg());
  };
  switch (VGPUInstrInfo::getInstrCategory(I)) {
  case 1:
    return I.getNumOperands() < 5 ? 0 : -1;
  case 2: {
    if (VGPUInstrInfo::isUnaryALU2(I))
      return 0;
    int S0 = srcStart(Opc, 0), S1 = srcStart(Opc, 1);
    if (S0 < 0 || S1 < 0)
      return -1;
    int Pos = int(K) == S0 ? 0 : 1;
    int O = int(K) == S0 ? S1 : S0;
    if (unsigned(O) >= I.getNumOperands())
      return -1;
    const MachineOperand &OM = I.getOperand(O);
    bool ImmBlocks = !ST->getVGPUTriple().getGPUFeatures().hasTable() ||
                     !ST->getVGPUTriple().getGPUFeatures().hasFlag1(5);
    bool OConst = ((OM.isImm() || OM.isFPImm()) && ImmBlocks) || HoldsConst(O);
    if (OConst && ConstSource)
      return -1;
    if (preferOtherConstOperand(I, K, O))
      return -1;
    return Pos;
  }
  case 3: {
    if (isShiftMergeALU3(I))
      return -1;
    int S0 = srcStart(Opc, 0), S1 = srcStart(Opc, 1), S2 = srcStart(Opc, 2);
    if (S0 < 0 || S1 < 0 || S2 < 0)
      return -1;
    int Pos = int(K) == S0 ? 0 : int(K) == S2 ? 2 : 1;
    bool C0 = HoldsConst(S0), C2 = HoldsConst(S2);
    const TargetRegisterClass *Cls0 = nullptr;
    for (int S : {S0, S1}) {
      const MachineOperand &MO = I.getOperand(S);
      if (MO.isReg() && MO.getReg().isVirtual())
        VGPU_ASSERT(MRI->getRegClass(MO.getReg()),
                    "a three-source operand without a register class");
    }
    if (I.getOperand(S0).isReg()) {
      Register R0 = I.getOperand(S0).getReg();
      Cls0 = R0.isVirtual() ? MRI->getRegClass(R0)
                            : TRI->getMinimalPhysRegClass(R0);
    }
    if (Pos != 1)
      return (C0 || C2) && ConstSource && SingleConstSource ? -1 : Pos;
    if (!isCommutableMAD(I))
      return -1;
    if (SingleConstSource && C0 && C2)
      return -1;
    if (!ConstSource)
      return 1;
    if (!C0 && !(C2 && SingleConstSource) && Cls0 != &VGPU::SGPRCRegClass &&
        Cls0 != &VGPU::UGPRCRegClass && !preferOtherConstOperand(I, K, S0)) {
      SwapWith = S0;
      return 0;
    }
    return -1;
  }
  default:
    return -1;
  }
}

bool VGPUPeepholeOptimizer::forwardConstRegMove(Pos P) {
  MachineInstr &I = *P;
  unsigned Opc = I.getOpcode();
  if (!(Opc == TargetOpcode::COPY || Opc == VGPU::FMOVrr ||
        (!IsLang7Kernel && isCvtF32ToF16(I))))
    return false;
  if (!I.getOperand(0).isReg() || !I.getOperand(1).isReg())
    return false;
  Register K = I.getOperand(1).getReg();
  if (!isConstReg(K))
    K = findConstRegSource(I.getOperand(1));
  if (!K)
    return false;
  Register D = I.getOperand(0).getReg();
  if (D.isPhysical()) {
    if (!VGPURegisterInfo::isUniformGPRClass(TRI->getMinimalPhysRegClass(D)))
      return false;
    // Uses of a physical destination are not followed.
    return true;
  }
  bool Half = TRI->getRegSizeInBits(*MRI->getRegClass(D)) <= 16;
  // A constant of another width would change what the readers compute: a
  // full constant in place of a half copy makes the encoder write a
  // full-width instruction around the other, half, sources.
  const TargetRegisterClass *KC = K.isVirtual()
                                      ? MRI->getRegClass(K)
                                      : TRI->getMinimalPhysRegClass(K);
  if (TRI->getRegSizeInBits(*KC) != TRI->getRegSizeInBits(*MRI->getRegClass(D)))
    return true;
  for (auto UI = MRI->use_nodbg_begin(D), UE = MRI->use_nodbg_end(); UI != UE;) {
    MachineOperand &U = *UI;
    ++UI;
    if (U.isDef())
      continue;
    MachineInstr &User = *U.getParent();
    if (Half && !VGPUInstrInfo::isHalfFloatOp(User))
      continue;
    int SwapWith;
    unsigned Idx = User.getOperandNo(&U);
    if (getConstOperandSlot(User, Idx, true, false, SwapWith) < 0)
      continue;
    if (SwapWith >= 0) {
      MachineOperand &Other = User.getOperand(SwapWith);
      if (!Other.isReg() || Other.getReg() == D)
        continue;
      Register O = Other.getReg();
      Other.setReg(K);
      U.setReg(O);
    } else {
      U.setReg(K);
    }
    ++getPeepholeCounts().ConstRegForwards;
  }
  return true;
}

// ---------------------------------------------------------------------------
// FABSNEG into the source modifiers of its uses.

namespace {

unsigned precisionField(unsigned Opc) {
  return VGPUInstrInfo::getTSFlags(Opc) >> 14 & 7;
}

// The modifier a use gets when it reads through a FABSNEG with M; -1 when
// the pair has none.
int combineModifiers(unsigned M, unsigned U) {
  if (U == 0)
    return M;
  if (M == 0)
    return U;
  if (M == 1 && U == 1)
    return 0;
  if (M == 2 && U == 2)
    return 2;
  if (M == 2 && U == 1)
    return 3;
  if (M == 1 && U == 2)
    return 2;
  if (M == 1 && U == 3)
    return 3;
  return -1;
}

} // namespace

void VGPUPeepholeOptimizer::foldAbsNegIntoUses(Pos P) {
  MachineInstr &I = *P;
  if (I.getOpcode() != VGPU::FABSNEGr && I.getOpcode() != VGPU::HFABSNEGr)
    return;
  if (VGPUInstrInfo::hasInstrFlagsOperand(I) &&
      (VGPUInstrInfo::getInstrFlagsImm(I) >> 11 & 1))
    return;
  if (!I.getOperand(0).isReg() || !I.getOperand(1).isReg())
    return;
  Register D = I.getOperand(0).getReg(), S = I.getOperand(1).getReg();
  VGPU_ASSERT(D.id() != 0 && S.id() != 0, "register number 0 in a FABSNEG");
  if (!D.isVirtual() || !S.isVirtual())
    return;
  const TargetRegisterClass *DC = MRI->getRegClass(D), *SC = MRI->getRegClass(S);
  bool SConst = VGPURegisterInfo::isConstRegClass(SC);
  if (!VGPURegisterInfo::isGPRClass(DC) ||
      !(VGPURegisterInfo::isGPRClass(SC) || SConst) ||
      !VGPURegisterInfo::isSamePrecisionClass(DC, SC))
    return;
  unsigned M = VGPUInstrInfo::getSrcModifier(I, 0);
  unsigned Prec = precisionField(I.getOpcode());
  unsigned NumUses = 0;
  for (const MachineOperand &U : MRI->use_nodbg_operands(D))
    NumUses += !U.isDef();
  if (!NumUses || (!SConst && NumUses != 1))
    return;
  for (auto UI = MRI->use_nodbg_begin(D), UE = MRI->use_nodbg_end(); UI != UE;) {
    MachineOperand &U = *UI;
    ++UI;
    if (U.isDef())
      continue;
    MachineInstr &User = *U.getParent();
    unsigned Opc = User.getOpcode();
    if (!VGPUInstrInfo::isTargetOpcode(Opc))
      continue;
    unsigned Cat = VGPUInstrInfo::getInstrCategory(User);
    if (Cat < 2 || Cat > 4 || (Cat != 4 && precisionField(Opc) != Prec))
      continue;
    unsigned K = User.getOperandNo(&U);
    if (SConst) {
      int SwapWith;
      if (getConstOperandSlot(User, K, true, false, SwapWith) < 0 ||
          SwapWith >= 0)
        continue;
    }
    unsigned Logical = VGPUInstrInfo::getLogicalOperandIndex(Opc, K);
    unsigned NumDst = VGPUInstrInfo::getNumDstOperands(Opc);
    if (Logical < NumDst)
      continue;
    unsigned N = Logical - NumDst;
    VGPUOperandRange R;
    VGPUInstrInfo::getSrcOperandRange(R, Opc, N);
    if (R.First < 0 || R.End - R.First != 1)
      continue;
    unsigned Rule = VGPUInstructionValidator::getSrcOperandRule(User, N);
    if (Rule > 3)
      continue;
    int V = combineModifiers(M, VGPUInstrInfo::getSrcModifier(User, N));
    if (V < 0 || (unsigned(V) & Rule) != unsigned(V))
      continue;
    U.setReg(S);
    VGPUInstrInfo::setSrcModifier(User, N, V);
    ++getPeepholeCounts().AbsNegFolds;
  }
}

// ---------------------------------------------------------------------------
// Copies of constant registers into the readers (mid-set kinds).

void VGPUPeepholeOptimizer::propagateConstRegCopies() {
  auto IsConstClassReg = [&](Register R) {
    if (R.isVirtual())
      return VGPURegisterInfo::isConstRegClass(MRI->getRegClass(R));
    return R.isPhysical() &&
           VGPURegisterInfo::isConstRegClass(TRI->getMinimalPhysRegClass(R));
  };
  for (auto BI = MF->rbegin(); BI != MF->rend(); ++BI) {
    MachineBasicBlock &B = *BI;
    MachineInstr *MI = B.empty() ? nullptr : &B.instr_back();
    while (MI) {
      MachineInstr *Prev = MI == &B.instr_front() ? nullptr : MI->getPrevNode();
      MachineInstr &C = *MI;
      MI = Prev;
      if (C.getOpcode() != TargetOpcode::COPY || !C.getOperand(1).isReg() ||
          !C.getOperand(0).isReg())
        continue;
      Register Src = C.getOperand(1).getReg(), D = C.getOperand(0).getReg();
      if (!D.isVirtual() || !IsConstClassReg(Src))
        continue;
      bool All = true;
      SmallVector<MachineInstr *, 4> Exchange;
      for (MachineOperand &U : MRI->use_nodbg_operands(D)) {
        if (U.isDef())
          continue;
        MachineInstr &UI = *U.getParent();
        unsigned Idx = UI.getOperandNo(&U);
        if (isConstRegOperandAllowed(UI, Idx))
          continue;
        int S0 = srcStart(UI.getOpcode(), 0), S1 = srcStart(UI.getOpcode(), 1);
        // The rebuilt form takes operands 0, the two factors, 3 and 4.
        bool Swap = isCommutableMAD(UI) && UI.getNumOperands() == 5 &&
                    S0 == 1 && S1 == 2 && int(Idx) == S1 &&
                    UI.getOperand(1).isReg() &&
                    isConstRegOperandAllowed(UI, 1) &&
                    VGPUInstrInfo::getSrcModifier(UI, 0) ==
                        VGPUInstrInfo::getSrcModifier(UI, 1) &&
                    UI.getOperand(1).getReg() != D &&
                    !IsConstClassReg(UI.getOperand(1).getReg());
        if (!Swap) {
          All = false;
          break;
        }
        if (!is_contained(Exchange, &UI))
          Exchange.push_back(&UI);
      }
      if (!All)
        continue;
      for (MachineInstr *U : Exchange) {
        BuildMI(*U->getParent(), U, U->getDebugLoc(), U->getDesc())
            .add(U->getOperand(0))
            .addReg(D)
            .addReg(U->getOperand(1).getReg())
            .add(U->getOperand(3))
            .add(U->getOperand(4));
        U->eraseFromParent();
      }
      MRI->replaceRegWith(D, Src);
      C.eraseFromParent();
      ++getPeepholeCounts().ConstRegCopies;
    }
  }
}
