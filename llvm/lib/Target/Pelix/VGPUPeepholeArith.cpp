//===- VGPUPeepholeArith.cpp - Multiplies and subgroup arithmetic ---------===//
//
// The rewrites that later stages need: 32-bit multiplies (the hardware has
// none) and subgroup reductions and scans as loops over the active fibers.
//
//===----------------------------------------------------------------------===//

#include "VGPUPeepholeOptimizer.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

#include "llvm/ADT/bit.h"

using namespace llvm;

VGPUMulShape VGPUMulShape::of(int32_t V) {
  VGPUMulShape S;
  if (V == 0) {
    S.K = Zero;
    return S;
  }
  uint32_t M = V > 0 ? uint32_t(V) : 0u - uint32_t(V);
  S.Lo = llvm::countr_zero(M);
  S.Hi = 31 - llvm::countl_zero(M);
  S.Negated = V < 0;
  unsigned P = llvm::popcount(M);
  uint32_t Run = M >> S.Lo;
  if (P == 1) {
    S.K = Power;
  } else if (P == 2 && (V > 0 || S.Lo == 0)) {
    S.K = TwoTerm;
  } else if (P >= 3 && (Run & (Run + 1)) == 0) {
    S.K = RunDiff;
    S.Hi += 1;
  } else {
    S = VGPUMulShape();
    if (V > 0 && V < 65536)
      S.K = Small;
  }
  return S;
}

MachineInstr *VGPUPeepholeOptimizer::buildBefore(MachineInstr &Before,
                                                 unsigned Opc, Register Def) {
  return BuildMI(*Before.getParent(), Before.getIterator(),
                 Before.getDebugLoc(), TII->get(Opc), Def);
}

static bool isHalfClass(const TargetRegisterClass *RC) {
  return RC == &VGPU::HalfRCRegClass || RC == &VGPU::HalfCCRegClass;
}

// ---------------------------------------------------------------------------
// 32-bit multiplies.

bool VGPUPeepholeOptimizer::expandI32Mul(Pos P) {
  MachineInstr &Mul = *P;
  if (Mul.getOpcode() != VGPU::PSEUDOI32MUL)
    return false;
  Register A = Mul.getOperand(1).getReg(), B = Mul.getOperand(2).getReg();
  PeepholeCounts &C = getPeepholeCounts();
  auto Emit = [&](const VGPUMulShape &S, Register X, unsigned ConstIdx) {
    if (S.K == VGPUMulShape::Small) {
      emitMulBy16BitConst(Mul, ConstIdx);
      ++C.Shapes[4];
    } else {
      emitMulByShiftAdd(Mul, X, S);
      ++C.Shapes[S.K];
    }
    Mul.eraseFromParent();
  };
  uint32_t V;
  if (!isPeepholeRequiredOnly()) {
    if (getIntConstOfReg(A, V)) {
      VGPUMulShape S = VGPUMulShape::of(int32_t(V));
      if (S.K != VGPUMulShape::None) {
        Emit(S, B, 1);
        return true;
      }
    }
    if (getIntConstOfReg(B, V)) {
      VGPUMulShape S = VGPUMulShape::of(int32_t(V));
      if (S.K != VGPUMulShape::None) {
        Emit(S, A, 2);
        return true;
      }
    }
  }
  expandI32MulGeneral(Mul);
  return true;
}

void VGPUPeepholeOptimizer::emitMulByShiftAdd(MachineInstr &Mul, Register X,
                                              const VGPUMulShape &S) {
  Register D = Mul.getOperand(0).getReg();
  const TargetRegisterClass *XC = classOf(X);
  Register XP = X;
  if (isHalfClass(XC)) {
    XP = newFull();
    BuildMI(*Mul.getParent(), Mul, Mul.getDebugLoc(), TII->get(VGPU::CVTr), XP)
        .addReg(X)
        .addImm(1029)
        .addImm(1);
  } else if (XC == &VGPU::FullCCRegClass) {
    XP = newFull();
    BuildMI(*Mul.getParent(), Mul, Mul.getDebugLoc(), TII->get(VGPU::IMOVrr), XP)
        .addReg(X)
        .addImm(1);
  }
  MachineBasicBlock &MBB = *Mul.getParent();
  const DebugLoc &DL = Mul.getDebugLoc();
  auto Shl = [&](Register Dst, unsigned K) {
    BuildMI(MBB, Mul, DL, TII->get(VGPU::ISHLri), Dst)
        .addReg(XP)
        .addImm(K)
        .addImm(1);
  };
  auto Op = [&](unsigned Opc, Register Dst, Register L, Register R) {
    BuildMI(MBB, Mul, DL, TII->get(Opc), Dst).addReg(L).addReg(R).addImm(1);
  };
  auto Neg = [&](Register Dst, Register Src) {
    BuildMI(MBB, Mul, DL, TII->get(VGPU::IABSNEGr), Dst).addReg(Src).addImm(17);
  };
  switch (S.K) {
  case VGPUMulShape::Zero:
    BuildMI(MBB, Mul, DL, TII->get(VGPU::IMOVri), D).addImm(0).addImm(1);
    return;
  case VGPUMulShape::Power: {
    if (S.Lo >= 1) {
      if (!S.Negated) {
        Shl(D, S.Lo);
      } else {
        Register T = newFull();
        Shl(T, S.Lo);
        Neg(D, T);
      }
      return;
    }
    if (S.Negated) {
      Neg(D, XP);
      return;
    }
    unsigned Kind = TM->getRegHint(*MF, D).Kind;
    bool Kinded = Kind == 1 || Kind == 3 || Kind == 4 || Kind == 5;
    // The surviving register must fit every use of D.
    if (Kinded || !XP.isVirtual() ||
        !MRI->constrainRegClass(XP, MRI->getRegClass(D))) {
      BuildMI(MBB, Mul, DL, TII->get(VGPU::IMOVrr), D).addReg(XP).addImm(1);
      return;
    }
    MRI->replaceRegWith(D, XP);
    return;
  }
  case VGPUMulShape::TwoTerm: {
    VGPU_ASSERT(!(S.Negated && S.Lo >= 1),
                "a negated two-term multiplier with a shifted low bit");
    if (S.Lo >= 1) {
      Register T1 = newFull(), T2 = newFull();
      Shl(T1, S.Lo);
      Shl(T2, S.Hi);
      Op(VGPU::IADDrr, D, T1, T2);
      return;
    }
    Register T = newFull();
    Shl(T, S.Hi);
    if (!S.Negated) {
      Op(VGPU::IADDrr, D, T, XP);
      return;
    }
    Register U = newFull();
    Op(VGPU::IADDrr, U, T, XP);
    Neg(D, U);
    return;
  }
  case VGPUMulShape::RunDiff: {
    if (S.Lo >= 1) {
      Register T1 = newFull(), T2 = newFull();
      Shl(T1, S.Lo);
      Shl(T2, S.Hi);
      if (S.Negated)
        Op(VGPU::ISUBrr, D, T1, T2);
      else
        Op(VGPU::ISUBrr, D, T2, T1);
      return;
    }
    Register T = newFull();
    Shl(T, S.Hi);
    if (S.Negated)
      Op(VGPU::ISUBrr, D, XP, T);
    else
      Op(VGPU::ISUBrr, D, T, XP);
    return;
  }
  default:
    VGPU_UNREACHABLE("a multiplier shape without a shift-add sequence");
  }
}

void VGPUPeepholeOptimizer::emitMulBy16BitConst(MachineInstr &Mul,
                                                unsigned ConstIdx) {
  VGPU_ASSERT(Mul.getOpcode() == VGPU::PSEUDOI32MUL,
              "a 16-bit constant multiply of another instruction");
  Register D = Mul.getOperand(0).getReg();
  Register C = Mul.getOperand(ConstIdx).getReg();
  Register X = Mul.getOperand(ConstIdx == 1 ? 2 : 1).getReg();
  const TargetRegisterClass *XC = classOf(X), *CC = classOf(C);
  MachineBasicBlock &MBB = *Mul.getParent();
  const DebugLoc &DL = Mul.getDebugLoc();
  if (isHalfClass(XC)) {
    Register XF = newFull();
    BuildMI(MBB, Mul, DL, TII->get(VGPU::CVTr), XF)
        .addReg(X)
        .addImm(1029)
        .addImm(1);
    X = XF;
  }
  if (isHalfClass(CC)) {
    Register CF = newFull();
    BuildMI(MBB, Mul, DL, TII->get(VGPU::CVTr), CF)
        .addReg(C)
        .addImm(1029)
        .addImm(1);
    C = CF;
  }
  Register X1 = X;
  if (XC == &VGPU::FullCCRegClass || XC == &VGPU::HalfCCRegClass) {
    X1 = newFull();
    BuildMI(MBB, Mul, DL, TII->get(VGPU::IMOVrr), X1).addReg(X).addImm(1);
  }
  Register T = newFull();
  BuildMI(MBB, Mul, DL, TII->get(VGPU::UMULLrr), T)
      .addReg(C)
      .addReg(X1)
      .addImm(1);
  Register X2 = X1;
  if (XC == &VGPU::FullCCRegClass) {
    X2 = newFull();
    BuildMI(MBB, Mul, DL, TII->get(VGPU::IMOVrr), X2).addReg(X1).addImm(1);
  }
  BuildMI(MBB, Mul, DL, TII->get(VGPU::IMADSH16rrr), D)
      .addReg(C)
      .addReg(X2)
      .addReg(T)
      .addImm(1);
}

void VGPUPeepholeOptimizer::expandI32MulGeneral(MachineInstr &M) {
  VGPU_ASSERT(M.getOpcode() == VGPU::PSEUDOI32MUL,
              "a general 32-bit multiply of another instruction");
  MachineBasicBlock &MBB = *M.getParent();
  const DebugLoc &DL = M.getDebugLoc();
  Register D = M.getOperand(0).getReg();
  Register A = M.getOperand(1).getReg(), B = M.getOperand(2).getReg();
  const TargetRegisterClass *CA = classOf(A), *CB = classOf(B);
  Register B1 = B, A1 = A;
  if (isHalfClass(CB)) {
    B1 = newFull();
    BuildMI(MBB, M, DL, TII->get(VGPU::CVTr), B1).addReg(B).addImm(1029).addImm(1);
  }
  if (isHalfClass(CA)) {
    A1 = newFull();
    BuildMI(MBB, M, DL, TII->get(VGPU::CVTr), A1).addReg(A).addImm(1029).addImm(1);
  }
  Register M1 = B1;
  if (VGPURegisterInfo::isConstRegClass(CA) &&
      VGPURegisterInfo::isConstRegClass(CB)) {
    M1 = newFull();
    BuildMI(MBB, M, DL, TII->get(VGPU::IMOVrr), M1).addReg(B1).addImm(1);
  }
  Register T0 = newFull();
  BuildMI(MBB, M, DL, TII->get(VGPU::UMULLrr), T0)
      .addReg(A1)
      .addReg(M1)
      .addImm(1);
  Register M2 = M1;
  if (CB == &VGPU::FullCCRegClass) {
    M2 = newFull();
    BuildMI(MBB, M, DL, TII->get(VGPU::IMOVrr), M2).addReg(M1).addImm(1);
  }
  Register T1 = newFull();
  BuildMI(MBB, M, DL, TII->get(VGPU::IMADSH16rrr), T1)
      .addReg(A1)
      .addReg(M2)
      .addReg(T0)
      .addImm(1);
  Register A2 = A1;
  if (VGPURegisterInfo::isConstRegClass(CA)) {
    A2 = newFull();
    BuildMI(MBB, M, DL, TII->get(VGPU::IMOVrr), A2).addReg(A1).addImm(1);
  }
  BuildMI(MBB, M, DL, TII->get(VGPU::IMADSH16rrr), D)
      .addReg(M1)
      .addReg(A2)
      .addReg(T1)
      .addImm(1);
  M.eraseFromParent();
  ++getPeepholeCounts().GeneralMultiplies;
}
