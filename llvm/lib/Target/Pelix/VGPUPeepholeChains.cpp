//===- VGPUPeepholeChains.cpp - Wide booleans and conversion chains -------===//
//
// A 16-bit AND or OR of two 32-bit booleans is done in 32 bits; a chain of
// integer conversions and byte masks through single-use registers shrinks
// to at most one mask and one conversion, one copy, or a register
// replacement. Both queue their edits for applyPendingChanges.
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

using TII = VGPUInstrInfo;

bool isTarget(const MachineInstr &MI) {
  return TII::isTargetOpcode(MI.getOpcode());
}

bool hasFlagsBit11(const MachineInstr &MI) {
  return TII::hasInstrFlagsOperand(MI) && (TII::getInstrFlagsImm(MI) >> 11 & 1);
}

bool isIntToIntConversion(const MachineInstr &MI) {
  return isTarget(MI) && TII::getInstrCategory(MI) == 1 && TII::isIntToIntConvert(MI);
}

bool isAndWith255(const MachineInstr &MI) { return isTarget(MI) && TII::isAndFF(MI); }

bool isAnyCompare(const MachineInstr &MI) {
  if (!isTarget(MI))
    return false;
  StringRef N = TII::getOpcodeName(MI.getOpcode());
  return N.starts_with("FCMP") || N.starts_with("ICMP") || N.starts_with("UCMP");
}

// A compare of full precision: target-flags bit 14, which the table also
// gives the 16-bit compare rows; their stems name the width.
bool isFullPrecisionOp(const MachineInstr &MI) {
  return (TII::getTSFlags(MI.getOpcode()) >> 14 & 1) &&
         !StringRef(TII::getStemName(MI.getOpcode())).ends_with("16");
}

// The width in bits of a chain link and its signedness flag, read from its
// source type (a move's one type).
unsigned getChainLinkWidth(const MachineInstr &MI) {
  if (isAndWith255(MI))
    return 8;
  unsigned S = TII::getMovTypeHigh(MI), D = TII::getALU1Type(MI);
  if (!TII::isConvert(MI))
    D = S;
  if (S == 6 || S == 7)
    return 8;
  if (S == 2 || S == 4 || D == 2 || D == 4)
    return 16;
  return 32;
}

unsigned getChainLinkFlag(const MachineInstr &MI) {
  if (isAndWith255(MI))
    return 0;
  unsigned S = TII::getMovTypeHigh(MI);
  return S == 4 || S == 6 || S == 7 ? 1 : 0;
}

unsigned classBits(const TargetRegisterClass *RC) {
  if (RC == &VGPU::ByteRCRegClass)
    return 16;
  return VGPURegisterInfo::isHalfPrecisionRC(RC) ? 16 : 32;
}

// The operands that modifiers of a user's sources would change: bits 4-5
// apply to operand 1, bits 6-7 to operand 2.
bool hasRegisterModifier(const MachineInstr &U) {
  if (!isTarget(U) || !TII::hasInstrFlagsOperand(U))
    return false;
  uint64_t F = TII::getInstrFlagsImm(U);
  auto notImm = [&](unsigned I) {
    return I < U.getNumExplicitOperands() && !U.getOperand(I).isImm() &&
           !U.getOperand(I).isFPImm();
  };
  return ((F >> 4 & 3) && notImm(1)) || ((F >> 6 & 3) && notImm(2));
}

// The one instruction other than COMBINEVECs that reads R, or null.
MachineInstr *singleUser(const MachineRegisterInfo &MRI, Register R) {
  MachineInstr *One = nullptr;
  for (MachineInstr &U : MRI.use_nodbg_instructions(R)) {
    if (TII::isCombineVec(U))
      continue;
    if (One && One != &U)
      return nullptr;
    One = &U;
  }
  return One;
}

bool isRunKind(unsigned K) { return K == 1 || K == 3 || K == 4 || K == 5; }

} // namespace

// ---------------------------------------------------------------------------
// Booleans.

Register VGPUPeepholeOptimizer::stripIntExtensions(Register R) const {
  if (!R.isVirtual())
    return Register();
  MachineInstr *D = MRI->getVRegDef(R);
  if (!D)
    return Register();
  while ((isIntToIntConversion(*D) && !hasFlagsBit11(*D)) || isAndWith255(*D)) {
    const MachineOperand &O0 = D->getOperand(0), &O1 = D->getOperand(1);
    if (!O0.isReg() || !O0.getReg().isVirtual() || !O1.isReg() ||
        !O1.getReg().isVirtual())
      break;
    MachineInstr *N = MRI->getVRegDef(O1.getReg());
    if (!N)
      return Register();
    if (N->isPHI())
      break;
    D = N;
  }
  Register Out = D->getOperand(0).isReg() ? D->getOperand(0).getReg() : Register();
  return Out.isVirtual() ? Out : Register();
}

bool VGPUPeepholeOptimizer::isWideBoolean(Register R) {
  Register S = stripIntExtensions(R);
  if (!S)
    return false;
  MachineInstr *D = MRI->getVRegDef(S);
  if (!D)
    return false;
  auto known = [&](Register X) {
    if (X.virtRegIndex() < WideBooleanRegs.size() && WideBooleanRegs.test(X.virtRegIndex()))
      return true;
    MachineInstr *XD = MRI->getVRegDef(X);
    return XD && isAnyCompare(*XD) && isFullPrecisionOp(*XD);
  };
  if (known(S))
    return true;
  unsigned Opc = D->getOpcode();
  if (Opc != VGPU::HANDrr && Opc != VGPU::HORrr)
    return false;
  for (unsigned K : {1u, 2u}) {
    if (!D->getOperand(K).isReg())
      return false;
    Register X = stripIntExtensions(D->getOperand(K).getReg());
    if (!X || !known(X))
      return false;
  }
  if (S.virtRegIndex() >= WideBooleanRegs.size())
    WideBooleanRegs.resize(S.virtRegIndex() + 1);
  WideBooleanRegs.set(S.virtRegIndex());
  return true;
}

void VGPUPeepholeOptimizer::widenBooleanLogic() {
  // 1.
  WideningCandidates.clear();
  WideBooleanRegs.clear();
  WideBooleanRegs.resize(MRI->getNumVirtRegs());
  // 2.
  for (MachineBasicBlock &MBB : *MF)
    for (MachineInstr &MI : MBB) {
      unsigned Opc = MI.getOpcode();
      // A full AND or OR cannot write a predicate: those stay in 16 bits.
      if ((Opc == VGPU::HANDrr || Opc == VGPU::HORrr) && MI.getOperand(1).isReg() &&
          MI.getOperand(2).isReg() && MI.getOperand(0).getReg().isVirtual() &&
          MRI->getRegClass(MI.getOperand(0).getReg()) != &VGPU::PredRCRegClass &&
          isWideBoolean(MI.getOperand(1).getReg()) &&
          isWideBoolean(MI.getOperand(2).getReg()))
        WideningCandidates.push_back(&MI);
    }
  // 3.
  WideBooleanRegs.resize(3 * WideningCandidates.size() + MRI->getNumVirtRegs());
  // 4.
  for (MachineInstr *H : WideningCandidates) {
    MachineBasicBlock &B = *H->getParent();
    const DebugLoc &DL = H->getDebugLoc();
    Register D = H->getOperand(0).getReg();
    int64_t F = H->getOperand(3).isImm() ? H->getOperand(3).getImm() : 0;
    bool IsAnd = H->getOpcode() == VGPU::HANDrr;
    Register X32 = newFull(), Y32 = newFull();
    BuildMI(B, *H, DL, TII->get(VGPU::CVTr), X32)
        .add(H->getOperand(1))
        .addImm(515)
        .addImm(0);
    BuildMI(B, *H, DL, TII->get(VGPU::CVTr), Y32)
        .add(H->getOperand(2))
        .addImm(515)
        .addImm(0);
    auto After = std::next(MachineBasicBlock::iterator(H));
    unsigned Opc = IsAnd ? VGPU::ANDrr : VGPU::ORrr;
    Register T = newFull();
    BuildMI(B, After, DL, TII->get(Opc), T).addReg(X32).addReg(Y32).addImm(F);
    BuildMI(B, After, DL, TII->get(VGPU::CVTr), D).addReg(T).addImm(770).addImm(0);
    if (T.virtRegIndex() >= WideBooleanRegs.size())
      WideBooleanRegs.resize(T.virtRegIndex() + 1);
    WideBooleanRegs.set(T.virtRegIndex());
    H->eraseFromParent();
    ++getPeepholeCounts().BooleansWidened;
  }
}

// ---------------------------------------------------------------------------
// Conversion chains.

Register VGPUPeepholeOptimizer::isChainLink(MachineInstr &I, bool IgnoreVisited) {
  if (!((isIntToIntConversion(I) && !hasFlagsBit11(I)) || isAndWith255(I)))
    return Register();
  const MachineOperand &O0 = I.getOperand(0), &O1 = I.getOperand(1);
  if (!O0.isReg() || !O1.isReg() || !O0.getReg().isVirtual() ||
      !O1.getReg().isVirtual())
    return Register();
  MachineInstr *D = MRI->getVRegDef(O1.getReg());
  if (!D || D->isPHI())
    return Register();
  Register R = O0.getReg();
  unsigned Idx = R.virtRegIndex();
  if (Idx >= VRegBits.size())
    VRegBits.resize(MRI->getNumVirtRegs());
  if (!IgnoreVisited && VRegBits.test(Idx))
    return Register();
  VRegBits.set(Idx);
  return R;
}

Register VGPUPeepholeOptimizer::isHalfToFloatLink(MachineInstr &I) {
  if (!isTarget(I) || !TII::isConvert(I) || hasFlagsBit11(I) ||
      TII::getMovTypeHigh(I) != 4 || TII::getALU1Type(I) != 1)
    return Register();
  const MachineOperand &O0 = I.getOperand(0), &O1 = I.getOperand(1);
  if (!O0.isReg() || !O1.isReg() || !O0.getReg().isVirtual() ||
      !O1.getReg().isVirtual() ||
      MRI->getRegClass(O0.getReg()) != &VGPU::FullRCRegClass ||
      MRI->getRegClass(O1.getReg()) != &VGPU::HalfRCRegClass)
    return Register();
  unsigned Idx = O0.getReg().virtRegIndex();
  if (Idx >= VRegBits.size())
    VRegBits.resize(MRI->getNumVirtRegs());
  if (VRegBits.test(Idx))
    return Register();
  VRegBits.set(Idx);
  return O0.getReg();
}

unsigned VGPUPeepholeOptimizer::updateChainState(MachineInstr &L, bool First) {
  // 1.
  if (First) {
    Register S = L.getOperand(1).getReg();
    MachineInstr *D = MRI->getVRegDef(S);
    ChainSrcFlag = 0;
    if (!D) {
      ChainSrcWidth = 32;
    } else if (isTarget(*D) && TII::isMemLoad(*D) &&
               (TII::getMemDataType(*D) == 6 || TII::getMemDataType(*D) == 7)) {
      ChainSrcWidth = 8;
      ChainSrcFlag = TII::isZeroExtByteLoad(*D) ? 0 : 1;
    } else if (isAnyCompare(*D) ||
               (S.virtRegIndex() < WideBooleanRegs.size() &&
                WideBooleanRegs.test(S.virtRegIndex()))) {
      ChainSrcWidth = 1;
    } else {
      ChainSrcWidth = classBits(MRI->getRegClass(S));
    }
    ChainCurWidth = ChainSrcWidth;
    ChainCurFlag = ChainSrcFlag;
  }
  // 2.
  unsigned OldW = ChainCurWidth, OldF = ChainCurFlag;
  unsigned W = getChainLinkWidth(L), F = getChainLinkFlag(L);
  if (ChainCurWidth >= W) {
    ChainCurWidth = W;
    ChainCurFlag = F;
  }
  Register R = L.getOperand(0).getReg();
  if (ChainCurWidth == 1) {
    if (R.virtRegIndex() >= WideBooleanRegs.size())
      WideBooleanRegs.resize(MRI->getNumVirtRegs());
    WideBooleanRegs.set(R.virtRegIndex());
  }
  // 3.
  if (ChainCurWidth != OldW || ChainCurFlag != OldF)
    return 0;
  Register S = L.getOperand(1).getReg();
  if (MRI->getRegClass(R) != MRI->getRegClass(S))
    return 0;
  PendingRegReplace.push_back({R, S});
  PendingErase.push_back(&L);
  return 1;
}

// The groups that read a link's result go with it: the last link's result
// is replaced, so only a conversion's groups go there.
void VGPUPeepholeOptimizer::queueChainErase() {
  ++getPeepholeCounts().ChainsFolded;
  for (MachineInstr *L : ChainList) {
    PendingErase.push_back(L);
    bool Last = L == ChainList.back();
    if ((TII::isConvert(*L) || !Last) && L->getOperand(0).isReg() &&
        L->getOperand(0).getReg().isVirtual())
      for (MachineInstr &U : MRI->use_nodbg_instructions(L->getOperand(0).getReg()))
        if (TII::isCombineVec(U))
          PendingErase.push_back(&U);
  }
}

bool VGPUPeepholeOptimizer::isLowByteUse(const MachineOperand &Use) const {
  const MachineOperand *U = &Use;
  for (unsigned Guard = 0; Guard != 64; ++Guard) {
    const MachineInstr &I = *U->getParent();
    // 1, 2.
    if (isTarget(I) && TII::isMemByteStore(I) && U->getOperandNo() != 4)
      return true;
    if (isTarget(I) && TII::isCombineVec(I))
      return true;
    // 3.
    if (!I.getNumOperands() || !I.getOperand(0).isReg() ||
        !I.getOperand(0).getReg().isVirtual())
      return false;
    Register X = I.getOperand(0).getReg();
    MachineInstr *J = singleUser(*MRI, X);
    // 4.
    if (!isTarget(I) || I.getOpcode() == VGPU::ISUBra ||
        TII::isNotLogicOrUnshiftedAddSub(I))
      return false;
    // 5.
    if (I.getNumOperands() > 2 && I.getOperand(2).isImm() &&
        I.getOperand(2).getImm() == 255)
      return true;
    if (!J)
      return false;
    // 6.
    const MachineOperand *Next = nullptr;
    for (const MachineOperand &MO : MRI->use_nodbg_operands(X))
      if (MO.getParent() == J) {
        Next = &MO;
        break;
      }
    if (!Next)
      return false;
    U = Next;
  }
  return false;
}

bool VGPUPeepholeOptimizer::usesOnlyLowByte(Register R) const {
  if (MRI->use_nodbg_empty(R))
    return true;
  MachineInstr *One = singleUser(*MRI, R);
  for (const MachineOperand &MO : MRI->use_nodbg_operands(R)) {
    if (!isLowByteUse(MO))
      return false;
    if (!TII::isCombineVec(*MO.getParent()) && One == MO.getParent())
      return true;
  }
  return true;
}

// A class change that every reader and writer of R can take.
static bool canTakeClass(MachineRegisterInfo &MRI, const TargetInstrInfo &TII,
                         const TargetRegisterInfo &TRI, Register R,
                         const TargetRegisterClass *RC) {
  for (MachineOperand &MO : MRI.reg_nodbg_operands(R)) {
    const TargetRegisterClass *D =
        MO.getParent()->getRegClassConstraint(MO.getOperandNo(), &TII, &TRI);
    if (D && !TRI.getCommonSubClass(D, RC))
      return false;
  }
  return true;
}

bool VGPUPeepholeOptimizer::zeroExtendChainLoad(MachineInstr &H) {
  // 1.
  Register S = H.getOperand(1).getReg();
  MachineInstr *D = S.isVirtual() ? MRI->getVRegDef(S) : nullptr;
  if (!D || !isTarget(*D) || !TII::getZeroExtByteLoadOpcode(D->getOpcode()) ||
      !singleUser(*MRI, S))
    return false;
  // 2.
  D->setDesc(TII->get(TII::getZeroExtByteLoadOpcode(D->getOpcode())));
  // 3.
  VGPURegHint Hint = TM->getRegHint(*MF, S);
  if (Hint.Kind == 1 || isRunKind(Hint.Kind) || Hint.Kind == 6) {
    unsigned Pos = (Hint.Word >> 8) & 0xFF, After = Hint.Word & 0xFF;
    for (unsigned K = 0; K != Pos + After + 1; ++K) {
      Register M(S.id() - Pos + K);
      if (M == S)
        continue;
      MachineInstr *MD = MRI->getVRegDef(M);
      if (!MD)
        return false;
      if (isTarget(*MD) && TII::getZeroExtByteLoadOpcode(MD->getOpcode()) &&
          MRI->hasOneNonDBGUse(M) &&
          TII::isCombineVec(*MRI->use_instr_nodbg_begin(M)))
        MD->setDesc(TII->get(TII::getZeroExtByteLoadOpcode(MD->getOpcode())));
    }
  }
  return true;
}

bool VGPUPeepholeOptimizer::retypeChainEnd(MachineInstr &H, MachineInstr &L) {
  Register S = H.getOperand(1).getReg();
  MachineInstr *D = S.isVirtual() ? MRI->getVRegDef(S) : nullptr;
  if (!D)
    return false;
  Register R = L.getOperand(0).getReg();
  auto setType = [&](MachineInstr &C, unsigned Dst, unsigned Src) {
    C.getOperand(2).setImm(int64_t(Dst | Src << 8));
  };
  auto isHalfOrByte = [&](Register X) {
    const TargetRegisterClass *RC = MRI->getRegClass(X);
    return RC == &VGPU::ByteRCRegClass || RC == &VGPU::HalfRCRegClass;
  };
  // 1.
  if (R.isVirtual())
    if (MachineInstr *U = singleUser(*MRI, R))
      if (isTarget(*U) && TII::isConvert(*U)) {
        unsigned US = TII::getMovTypeHigh(*U), UD = TII::getALU1Type(*U);
        if ((US == 2 || US == 4) && MRI->getRegClass(S) == &VGPU::FullRCRegClass &&
            canTakeClass(*MRI, *TII, *TRI, R, &VGPU::FullRCRegClass)) {
          MRI->setRegClass(R, &VGPU::FullRCRegClass);
          setType(*U, UD, US == 2 ? 3 : 5);
          return true;
        }
        if ((US == 3 || US == 5) && isHalfOrByte(S) &&
            canTakeClass(*MRI, *TII, *TRI, R, &VGPU::HalfRCRegClass)) {
          MRI->setRegClass(R, &VGPU::HalfRCRegClass);
          setType(*U, UD, US == 3 ? 2 : 4);
          return true;
        }
      }
  // 2.
  if (isTarget(*D) && TII::isConvert(*D) && S.isVirtual() && singleUser(*MRI, S)) {
    unsigned DD = TII::getALU1Type(*D), DS = TII::getMovTypeHigh(*D);
    if ((DD == 2 || DD == 4) && MRI->getRegClass(R) == &VGPU::FullRCRegClass &&
        canTakeClass(*MRI, *TII, *TRI, S, &VGPU::FullRCRegClass)) {
      MRI->setRegClass(S, &VGPU::FullRCRegClass);
      setType(*D, DD == 2 ? 3 : 5, DS);
      return true;
    }
    if ((DD == 3 || DD == 5) && isHalfOrByte(R) &&
        canTakeClass(*MRI, *TII, *TRI, S, &VGPU::HalfRCRegClass)) {
      MRI->setRegClass(S, &VGPU::HalfRCRegClass);
      setType(*D, DD == 3 ? 2 : 4, DS);
      return true;
    }
  }
  return false;
}

void VGPUPeepholeOptimizer::rewriteChainEnd(MachineInstr &H, MachineInstr &L,
                                            unsigned N) {
  Register S = H.getOperand(1).getReg(), R = L.getOperand(0).getReg();
  unsigned SW = classBits(MRI->getRegClass(S)), RW = classBits(MRI->getRegClass(R));
  bool RRun = isRunKind(TM->getRegHint(*MF, R).Kind);
  // A replacement is queued only where the classes meet.
  auto canReplace = [&](Register Old, Register New) {
    return TRI->getCommonSubClass(MRI->getRegClass(Old), MRI->getRegClass(New)) !=
           nullptr;
  };
  // 1.
  if (MRI->use_nodbg_empty(R) && !RRun) {
    queueChainErase();
    return;
  }
  // 2.
  bool Low = usesOnlyLowByte(R);
  if (N == 0)
    return;
  bool OnlyShortcut = N == 1 && SW != RW;
  if (OnlyShortcut && ChainCurWidth != 1)
    return;
  // 3.
  MachineBasicBlock &B = *H.getParent();
  MachineBasicBlock::iterator P;
  auto lastReal = [&]() { return B.getLastNonDebugInstr(); };
  if (lastReal() == MachineBasicBlock::iterator(H)) {
    P = B.end();
  } else {
    P = std::next(MachineBasicBlock::iterator(H));
    if (&H != &L)
      while (P != B.end() && (TII::isMemLoad(*P) || TII::isCombineVec(*P))) {
        if (P == lastReal()) {
          P = B.end();
          break;
        }
        ++P;
      }
  }
  // 4.
  if (singleUser(*MRI, R) && ChainCurWidth == 1) {
    Register Bo = stripIntExtensions(R);
    if (Bo == R) {
      MachineInstr *RD = MRI->getVRegDef(R);
      Bo = RD && RD->getOperand(1).isReg() ? stripIntExtensions(RD->getOperand(1).getReg())
                                           : Register();
      VGPU_ASSERT(Bo != R, "a boolean chain that strips to itself");
    }
    if (Bo && MRI->getRegClass(Bo) == MRI->getRegClass(R)) {
      PendingRegReplace.push_back({R, Bo});
      queueChainErase();
      return;
    }
  }
  if (OnlyShortcut)
    return;
  const DebugLoc &DL = L.getDebugLoc();
  // 5.
  if (Low || (ChainCurWidth == ChainSrcWidth && ChainCurFlag == ChainSrcFlag)) {
    if (SW != RW) {
      Register T = MRI->createVirtualRegister(MRI->getRegClass(R));
      BuildMI(B, P, DL, TII->get(VGPU::CVTr), T)
          .addReg(S)
          .addImm(int64_t(TII::getIntMemDataType(RW, ChainCurFlag) |
                          TII::getIntMemDataType(SW, ChainSrcFlag) << 8))
          .addImm(0);
      queueChainErase();
      PendingRegReplace.push_back({R, T});
    } else if (RRun) {
      BuildMI(*L.getParent(), L, DL, TII->get(TargetOpcode::COPY), R).addReg(S);
      queueChainErase();
    } else if (canReplace(R, S)) {
      queueChainErase();
      PendingRegReplace.push_back({R, S});
    }
    return;
  }
  // 6.
  if (ChainCurWidth > 8 || ChainCurFlag != 0)
    return;
  bool NeedMask = ChainSrcWidth > 8 ? true : ChainSrcFlag != 0;
  bool Zext = zeroExtendChainLoad(H);
  if (Zext)
    NeedMask = false;
  bool Retyped = retypeChainEnd(H, L);
  if (Retyped) {
    SW = classBits(MRI->getRegClass(S));
    RW = classBits(MRI->getRegClass(R));
  }
  MachineInstr *SD = MRI->getVRegDef(S);
  unsigned Cost;
  if (SD && isTarget(*SD) && TII::isShiftMaskSmallImmOrUldga8(*SD)) {
    NeedMask = false;
    Cost = SW != RW ? 1 : 0;
  } else {
    Cost = (NeedMask ? 1 : 0) + (SW != RW ? 1 : 0);
  }
  if (!Zext && !Retyped && Cost >= N)
    return;
  Register V = S;
  if (NeedMask) {
    Register M = MRI->createVirtualRegister(MRI->getRegClass(S));
    BuildMI(B, P, DL, TII->get(SW == 16 ? VGPU::HANDri : VGPU::ANDri), M)
        .addReg(S)
        .addImm(255)
        .addImm(0);
    V = M;
    if (P != B.end() && P != lastReal())
      ++P;
    else
      P = B.end();
  }
  if (SW != RW) {
    Register T = MRI->createVirtualRegister(MRI->getRegClass(R));
    BuildMI(B, P, DL, TII->get(VGPU::CVTr), T)
        .addReg(V)
        .addImm(int64_t(TII::getIntMemDataType(RW, false) |
                        TII::getIntMemDataType(SW, false) << 8))
        .addImm(0);
    queueChainErase();
    PendingRegReplace.push_back({R, T});
  } else if (RRun) {
    BuildMI(*L.getParent(), L, DL, TII->get(TargetOpcode::COPY), R).addReg(V);
    queueChainErase();
  } else if (canReplace(R, V)) {
    queueChainErase();
    PendingRegReplace.push_back({R, V});
  }
}

void VGPUPeepholeOptimizer::foldConversionChain(MachineInstr &I) {
  ChainList.clear();
  unsigned Count = 0, Removed = 0;
  MachineInstr *Last = nullptr;
  auto rewrite = [&]() {
    if (Last)
      rewriteChainEnd(I, *Last, Count - Removed);
  };
  MachineInstr *Cur = &I;
  while (true) {
    // 1.
    Register R = isChainLink(*Cur, false);
    if (!R) {
      if (Cur != &I && getChainLinkFlag(I) == 0 && ChainSrcWidth == 1)
        R = isHalfToFloatLink(*Cur);
      if (!R) {
        rewrite();
        return;
      }
    }
    // 2.
    if (Cur == &I)
      for (MachineInstr &U : MRI->use_nodbg_instructions(R))
        if (hasRegisterModifier(U))
          return;
    // 3.
    ChainList.push_back(Cur);
    Removed += updateChainState(*Cur, Cur == &I);
    ++Count;
    Last = Cur;
    if (MRI->use_nodbg_empty(R)) {
      rewrite();
      return;
    }
    MachineInstr *U = singleUser(*MRI, R);
    if (!U) {
      rewrite();
      return;
    }
    if (hasRegisterModifier(*U))
      return;
    Cur = U;
  }
}
