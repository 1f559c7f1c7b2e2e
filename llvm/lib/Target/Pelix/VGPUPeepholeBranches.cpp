//===- VGPUPeepholeBranches.cpp - Branch forms and sampler copies ---------===//
//
// A BRANCH on a compare of a constant-buffer value (or a bit of one) becomes
// BRAC; a BRANCH on the AND or OR of two predicates becomes BRAA or BRAO.
// The single copies of a sample's results become vector copies right after
// the sample.
//
//===----------------------------------------------------------------------===//

#include "VGPUPeepholeOptimizer.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/APSInt.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"

using namespace llvm;

namespace {

using TII = VGPUInstrInfo;

uint64_t flagsOf(const MachineInstr &MI) {
  return TII::hasInstrFlagsOperand(MI) ? TII::getInstrFlagsImm(MI) : 0;
}

bool bit11(const MachineInstr &MI) { return flagsOf(MI) >> 11 & 1; }

bool isOpc(const MachineInstr &MI, std::initializer_list<unsigned> L) {
  for (unsigned O : L)
    if (MI.getOpcode() == O)
      return true;
  return false;
}

// The 32-bit elements of a constant vector initializer (floats truncated
// toward zero as unsigned integers, other elements 0).
bool vectorElements(const GlobalVariable *G, SmallVectorImpl<uint32_t> &Out) {
  if (!G || !G->isConstant() || !G->hasInitializer())
    return false;
  const Constant *C = G->getInitializer();
  auto *VT = dyn_cast<FixedVectorType>(C->getType());
  if (!VT)
    return false;
  Type *E = VT->getElementType();
  if (!E->isIntegerTy() && !E->isFloatingPointTy())
    return false;
  for (unsigned I = 0; I != VT->getNumElements(); ++I) {
    const Constant *X = C->getAggregateElement(I);
    uint32_t V = 0;
    if (auto *CI = dyn_cast_or_null<ConstantInt>(X)) {
      V = uint32_t(CI->getValue().getLoBits(32).getZExtValue());
    } else if (auto *CF = dyn_cast_or_null<ConstantFP>(X)) {
      APSInt Int(32, true);
      bool Exact;
      CF->getValueAPF().convertToInteger(Int, APFloat::rmTowardZero, &Exact);
      V = uint32_t(Int.getZExtValue());
    }
    Out.push_back(V);
  }
  return true;
}

// Whether the result of Opc may be a predicate register: the compares, and
// the half forms (whose half-register results take predicates too).
bool canDefinePredicate(unsigned Opc) {
  if (StringRef(TII::getFamilyName(Opc)) == "CMP")
    return true;
  const MCInstrDesc &D = TII::getOpcodeDesc(Opc);
  if (!D.getNumDefs())
    return false;
  int RC = D.operands()[0].RegClass;
  return RC < 0 || RC == VGPU::HalfRCRegClassID || RC == VGPU::ByteRCRegClassID ||
         RC == VGPU::PredRCRegClassID;
}

} // namespace

// ---------------------------------------------------------------------------
// BRAC.

bool VGPUPeepholeOptimizer::formConstCondBranch(Pos P) {
  MachineInstr &I = *P;
  // 1.
  if (BracIndex > 31 || I.getOpcode() != VGPU::BRANCH || !I.getOperand(0).isReg())
    return false;
  Register Pred = I.getOperand(0).getReg();
  MachineInstr *D = Pred.isVirtual() ? MRI->getVRegDef(Pred) : nullptr;
  if (!D)
    return false;
  const VGPUCompileFlags &CF = TM->getCompileFlags();
  unsigned Mod = TII::getSrcModifier(I, 0);
  bool BitTest = false;
  uint32_t K = 0, CC = 0;
  Register V;
  const GlobalVariable *G = nullptr;
  int64_t Buffer = -1, Offset = 0;
  if (isOpc(*D, {VGPU::GETBITri, VGPU::GETBITrr}) && CF.BracBitTest) {
    // 2. A negated bit test has no condition code of its own: it stays.
    if (Mod != 0)
      return false;
    const MachineOperand &B = D->getOperand(2);
    if (B.isImm()) {
      K = uint32_t(B.getImm());
    } else {
      MachineInstr *BD = B.isReg() && B.getReg().isVirtual() ? MRI->getVRegDef(B.getReg())
                                                            : nullptr;
      if (!BD || !TII::isTargetOpcode(BD->getOpcode()) ||
          TII::getInstrCategory(*BD) != 1 || !BD->getOperand(1).isImm())
        return false;
      K = uint32_t(BD->getOperand(1).getImm());
    }
    V = D->getOperand(1).getReg();
    MachineInstr *VD = V.isVirtual() ? MRI->getVRegDef(V) : nullptr;
    if (!VD || VD->getOpcode() != VGPU::IFAKEMOV4ri || !VD->getOperand(5).isGlobal())
      return false;
    G = dyn_cast<GlobalVariable>(VD->getOperand(5).getGlobal());
    BitTest = true;
  } else {
    // 3.
    if (!CF.BracBuffers0To13 && !CF.BracBuffer15)
      return false;
    if (!isOpc(*D, {VGPU::ICMP32ri, VGPU::ICMP32rr, VGPU::FCMP32ri, VGPU::FCMP32rr}) ||
        (flagsOf(*D) & 0x8F0))
      return false;
    bool Float = isOpc(*D, {VGPU::FCMP32ri, VGPU::FCMP32rr});
    const MachineOperand &C = D->getOperand(2);
    if (C.isReg()) {
      if (!getIntConstOfReg(C.getReg(), K) && !getFloatConstOfReg(C.getReg(), K))
        return false;
    } else if (C.isFPImm()) {
      K = uint32_t(C.getFPImm()->getValueAPF().bitcastToAPInt().getZExtValue());
    } else if (C.isImm()) {
      K = uint32_t(C.getImm());
    } else {
      return false;
    }
    unsigned Cond = unsigned(D->getOperand(3).getImm());
    static const unsigned Negated[] = {3, 2, 1, 0, 5, 4};
    VGPU_ASSERT(Cond <= 5, "a compare condition above 5 under a branch");
    if (Mod == 1)
      Cond = Negated[Cond];
    else if (Mod >= 2)
      return false;
    static const unsigned FCodes[] = {22, 25, 28, 31, 17, 19};
    static const unsigned ICodes[] = {21, 24, 27, 30, 16, 18};
    CC = Float ? FCodes[Cond] : ICodes[Cond];
    V = D->getOperand(1).getReg();
    while (true) {
      MachineInstr *VD = V.isVirtual() ? MRI->getVRegDef(V) : nullptr;
      if (!VD)
        return false;
      unsigned Opc = VD->getOpcode();
      if (Opc == VGPU::LDCii) {
        int N = -1;
        for (unsigned R = 0; R != 4; ++R)
          if (VD->getOperand(R).isReg() && VD->getOperand(R).getReg() == V)
            N = int(R);
        VGPU_ASSERT(N >= 0, "a constant load that does not define the value");
        Buffer = VD->getOperand(7).getImm();
        Offset = 16 * VD->getOperand(6).getImm() + 4 * N;
        break;
      }
      if (Opc == VGPU::IFAKEMOV4ri) {
        if (!VD->getOperand(5).isGlobal())
          return false;
        G = dyn_cast<GlobalVariable>(VD->getOperand(5).getGlobal());
        break;
      }
      if (Opc == TargetOpcode::COPY) {
        V = VD->getOperand(1).getReg();
        continue;
      }
      if (!isOpc(*VD, {VGPU::CVTr, VGPU::FMOVrr, VGPU::IMOVrr}))
        return false;
      unsigned TD = TII::getALU1Type(*VD), TS = TII::getMovTypeHigh(*VD);
      auto narrow = [](unsigned T) { return T == 0 || T == 2 || T == 4; };
      if (narrow(TD) || narrow(TS) || ((TD == 1) != (TS == 1)))
        return false;
      if (!VD->getOperand(1).isReg() || !VD->getOperand(1).getReg().isVirtual())
        return false;
      V = VD->getOperand(1).getReg();
    }
  }
  // 4.
  if (Buffer < 0) {
    SmallVector<uint32_t, 8> E;
    if (!G || G->isDeclaration() || !vectorElements(G, E) || E.size() < 5)
      return false;
    VGPUValueRecord Rec;
    if (!TM->lookupGlobalRecord(G, Rec))
      return false;
    Buffer = E[3];
    Offset = int64_t(E[4]) + 4 * (int64_t(V.id()) - int64_t(Rec.FirstReg));
  }
  // 5.
  if (Buffer > 15)
    return false;
  if (BitTest ? Buffer != 14
              : (Buffer == 14 || (Buffer == 15 && !CF.BracBuffer15) ||
                 (Buffer < 14 && !CF.BracBuffers0To13)))
    return false;
  // 6.
  MachineBasicBlock &B = *I.getParent();
  MachineBasicBlock::iterator Last = B.getLastNonDebugInstr();
  MachineBasicBlock::iterator At = B.end();
  if (Last != MachineBasicBlock::iterator(I)) {
    At = std::next(MachineBasicBlock::iterator(I));
    while (At != B.end() && (TII::isMemLoad(*At) || TII::isCombineVec(*At))) {
      if (At == Last) {
        At = B.end();
        break;
      }
      ++At;
    }
  }
  // 7.
  BuildMI(B, At, I.getDebugLoc(), TII->get(VGPU::BRAC))
      .addImm(BracIndex)
      .addImm(Buffer)
      .addImm(Offset)
      .addImm(K)
      .addImm(BitTest ? 0 : CC)
      .addReg(V)
      .addMBB(I.getOperand(1).getMBB())
      .addImm(1);
  ++BracIndex;
  ++getPeepholeCounts().ConstCondBranches;
  PendingErase.push_back(&I);
  TM->BracCount = BracIndex;
  return true;
}

// ---------------------------------------------------------------------------
// BRAA and BRAO.

bool VGPUPeepholeOptimizer::emitPredicateDef(MachineInstr &L, Register P) {
  MachineBasicBlock &B = *L.getParent();
  // A copy whose destination cannot be a predicate is not made.
  auto predicateDest = [&](unsigned Opc) { return canDefinePredicate(Opc); };
  if (!predicateDest(L.getOpcode()) &&
      !isOpc(L, {VGPU::BSELECTrrr, VGPU::HBSELECTrrr}))
    return false;
  if (isOpc(L, {VGPU::ICMP16ri, VGPU::ICMP16rr, VGPU::ICMP32ri, VGPU::ICMP32rr,
                VGPU::UCMP16ri, VGPU::UCMP16rr, VGPU::UCMP32ri, VGPU::UCMP32rr,
                VGPU::FCMP16ri, VGPU::FCMP16rr, VGPU::FCMP32ri, VGPU::FCMP32rr,
                VGPU::ANDri, VGPU::ANDrr, VGPU::HANDri, VGPU::HANDrr, VGPU::ORri,
                VGPU::ORrr, VGPU::HORri, VGPU::HORrr, VGPU::XORri, VGPU::XORrr,
                VGPU::HXORri, VGPU::HXORrr, VGPU::NOTr, VGPU::HNOTr})) {
    MachineInstrBuilder C = BuildMI(B, L, L.getDebugLoc(), TII->get(L.getOpcode()), P);
    unsigned N = L.getNumExplicitOperands();
    for (unsigned K = 1; K + 1 < N; ++K)
      C.add(L.getOperand(K));
    C.addImm(int64_t(flagsOf(L) | 1u << 24));
    return true;
  }
  if (isOpc(L, {VGPU::BSELECTrrr, VGPU::HBSELECTrrr}) && flagsOf(L) == 1) {
    const MachineOperand &S0 = L.getOperand(1), &S1 = L.getOperand(2),
                         &S2 = L.getOperand(3);
    if (!S0.isReg() || !S1.isReg() || !S2.isReg())
      return false;
    bool Half = L.getOpcode() == VGPU::HBSELECTrrr;
    unsigned Opc;
    if (S0.getReg() == S1.getReg())
      Opc = Half ? VGPU::HORrr : VGPU::ORrr;
    else if (S1.getReg() == S2.getReg())
      Opc = Half ? VGPU::HANDrr : VGPU::ANDrr;
    else
      return false;
    if (!predicateDest(Opc))
      return false;
    BuildMI(B, L, L.getDebugLoc(), TII->get(Opc), P)
        .addReg(S0.getReg())
        .addReg(S2.getReg())
        .addImm(1);
    return true;
  }
  return false;
}

bool VGPUPeepholeOptimizer::formAndOrBranch(Pos P) {
  MachineInstr &I = *P;
  // 1.
  if (I.getOpcode() != VGPU::BRANCH || bit11(I) || !I.getOperand(0).isReg() ||
      !I.getOperand(0).getReg().isVirtual())
    return false;
  MachineInstr *D = MRI->getVRegDef(I.getOperand(0).getReg());
  VGPU_ASSERT(D, "a branch predicate without a definition");
  bool IsAnd = isOpc(*D, {VGPU::ANDrr, VGPU::HANDrr});
  if (!IsAnd && !isOpc(*D, {VGPU::ORrr, VGPU::HORrr}))
    return false;
  // 3. The leaf walks.
  bool Neg[2];
  MachineInstr *Leaf[2];
  bool Walked = true;
  for (unsigned S = 0; S != 2; ++S) {
    const MachineOperand &MO = D->getOperand(S + 1);
    MachineInstr *C = MO.isReg() && MO.getReg().isVirtual() ? MRI->getVRegDef(MO.getReg())
                                                           : nullptr;
    VGPU_ASSERT(C, "a source of a branch condition without a definition");
    Neg[S] = TII::getSrcModifier(*D, S) & 1;
    Leaf[S] = nullptr;
    while (C) {
      if (bit11(*C)) {
        Walked = false;
        break;
      }
      bool Not = isOpc(*C, {VGPU::NOTr, VGPU::HNOTr});
      bool Ext = TII::isTargetOpcode(C->getOpcode()) &&
                 TII::getInstrCategory(*C) == 1 && TII::isIntToIntConvert(*C);
      if (!Not && !Ext && !TII::isAndFF(*C)) {
        Leaf[S] = C;
        break;
      }
      if (Not)
        Neg[S] = !Neg[S];
      unsigned M = TII::hasInstrFlagsOperand(*C) ? TII::getSrcModifier(*C, 0) : 0;
      if (M == 1)
        Neg[S] = !Neg[S];
      else if (M >= 2) {
        Walked = false;
        break;
      }
      const MachineOperand &In = C->getOperand(1);
      MachineInstr *N = In.isReg() && In.getReg().isVirtual() ? MRI->getVRegDef(In.getReg())
                                                             : nullptr;
      if (!N) {
        Leaf[S] = C;
        break;
      }
      C = N;
    }
    if (!Leaf[S])
      Walked = false;
  }
  // 4. A walk that stopped falls back on the direct sources, with the AND/OR's
  // own negations.
  if (!Walked || bit11(*D))
    for (unsigned S = 0; S != 2; ++S) {
      Leaf[S] = MRI->getVRegDef(D->getOperand(S + 1).getReg());
      Neg[S] = TII::getSrcModifier(*D, S) & 1;
    }
  bool Emit = Walked && !bit11(*D);
  auto predicateDest = [&](unsigned Opc) { return canDefinePredicate(Opc); };
  auto emittable = [&](const MachineInstr &L) {
    if (isOpc(L, {VGPU::BSELECTrrr, VGPU::HBSELECTrrr})) {
      if (flagsOf(L) != 1 || !L.getOperand(2).isReg())
        return false;
      bool Half = L.getOpcode() == VGPU::HBSELECTrrr;
      if (L.getOperand(1).isReg() && L.getOperand(1).getReg() == L.getOperand(2).getReg())
        return predicateDest(Half ? VGPU::HORrr : VGPU::ORrr);
      return L.getOperand(3).isReg() &&
             L.getOperand(2).getReg() == L.getOperand(3).getReg() &&
             predicateDest(Half ? VGPU::HANDrr : VGPU::ANDrr);
    }
    if (!predicateDest(L.getOpcode()))
      return false;
    return isOpc(L, {VGPU::ICMP16ri, VGPU::ICMP16rr, VGPU::ICMP32ri, VGPU::ICMP32rr,
                     VGPU::UCMP16ri, VGPU::UCMP16rr, VGPU::UCMP32ri, VGPU::UCMP32rr,
                     VGPU::FCMP16ri, VGPU::FCMP16rr, VGPU::FCMP32ri, VGPU::FCMP32rr,
                     VGPU::ANDri, VGPU::ANDrr, VGPU::HANDri, VGPU::HANDrr, VGPU::ORri,
                     VGPU::ORrr, VGPU::HORri, VGPU::HORrr, VGPU::XORri, VGPU::XORrr,
                     VGPU::HXORri, VGPU::HXORrr, VGPU::NOTr, VGPU::HNOTr});
  };
  // A leaf that gets no predicate of its own is read as a general register
  // of either width; any other leaf leaves the branch as it is.
  for (unsigned S = 0; S != 2; ++S) {
    if (Emit && emittable(*Leaf[S]))
      continue;
    Register R = Leaf[S]->getOperand(0).isReg() ? Leaf[S]->getOperand(0).getReg()
                                                : Register();
    if (!R.isVirtual())
      return false;
    const TargetRegisterClass *RC = MRI->getRegClass(R);
    if (RC != &VGPU::FullRCRegClass && RC != &VGPU::HalfRCRegClass &&
        RC != &VGPU::ByteRCRegClass)
      return false;
  }
  // 2.
  Register P0 = MRI->createVirtualRegister(&VGPU::PredRCRegClass);
  Register P1 = MRI->createVirtualRegister(&VGPU::PredRCRegClass);
  Register Ps[2] = {P0, P1};
  bool BNeg = TII::getSrcModifier(I, 0) == 1;
  bool And = IsAnd != BNeg;
  bool Done[2] = {false, false};
  if (Emit)
    for (unsigned S = 0; S != 2; ++S)
      Done[S] = emitPredicateDef(*Leaf[S], Ps[S]);
  // 5.
  for (unsigned S = 0; S != 2; ++S) {
    if (Done[S])
      continue;
    Register R = Leaf[S]->getOperand(0).getReg();
    const TargetRegisterClass *RC = MRI->getRegClass(R);
    Register RH = R;
    if (RC == &VGPU::FullRCRegClass) {
      RH = MRI->createVirtualRegister(&VGPU::HalfRCRegClass);
      BuildMI(*I.getParent(), I, I.getDebugLoc(), TII->get(VGPU::CVTr), RH)
          .addReg(R)
          .addImm(0x504)
          .addImm(0);
    } else {
      VGPU_ASSERT(RC == &VGPU::HalfRCRegClass || RC == &VGPU::ByteRCRegClass,
                  "a branch condition leaf of an unexpected class");
    }
    BuildMI(*I.getParent(), I, I.getDebugLoc(), TII->get(VGPU::HANDrr), Ps[S])
        .addReg(RH)
        .addReg(RH)
        .addImm(0);
  }
  // 6.
  bool N0 = Neg[0] != BNeg, N1 = Neg[1] != BNeg;
  MachineBasicBlock *Target = I.getOperand(1).getMBB();
  // 7.
  MachineBasicBlock &B = *I.getParent();
  MachineInstr &LastMI = B.back();
  if (&LastMI != &I && LastMI.getOpcode() == VGPU::JUMP &&
      B.isLayoutSuccessor(Target)) {
    PendingErase.push_back(&LastMI);
    Target = LastMI.getOperand(0).getMBB();
    And = !And;
    N0 = !N0;
    N1 = !N1;
  }
  uint64_t F = (flagsOf(I) & ~uint64_t(0xF0)) | uint64_t(N0) << 4 | uint64_t(N1) << 6;
  // 8.
  BuildMI(B, I, I.getDebugLoc(), TII->get(And ? VGPU::BRAA : VGPU::BRAO))
      .addReg(P0)
      .addReg(P1)
      .addMBB(Target)
      .addImm(int64_t(F));
  PendingErase.push_back(&I);
  ++getPeepholeCounts().AndOrBranches;
  return true;
}

// ---------------------------------------------------------------------------
// Copies after texture samples.

MachineBasicBlock::reverse_iterator
VGPUPeepholeOptimizer::vectorizeSamplerCopies(MachineBasicBlock::reverse_iterator P) {
  MachineInstr &S = *P;
  // 1.
  unsigned M;
  switch (TII::getTexResultType(S)) {
  case 0: M = VGPU::HFMOVrr; break;
  case 1: M = VGPU::FMOVrr; break;
  case 2: case 4: M = VGPU::HIMOVrr; break;
  case 3: case 5: M = VGPU::IMOVrr; break;
  default:
    VGPU_UNREACHABLE("a sample result type without a component move");
  }
  auto base = [&](Register R) -> unsigned {
    VGPURegHint H = TM->getRegHint(*MF, R);
    if (H.Kind == 1 || H.Kind == 3 || H.Kind == 4 || H.Kind == 5)
      return R.id() - ((H.Word >> 8) & 0xFF);
    return 0;
  };
  // 2.
  SmallVector<SamplerCopy, 16> Entries;
  SmallVector<MachineInstr *, 16> Gathered;
  for (const MachineOperand &Def : S.defs()) {
    if (!Def.isReg() || !Def.getReg().isVirtual())
      continue;
    for (MachineOperand &U : MRI->use_nodbg_operands(Def.getReg())) {
      MachineInstr &C = *U.getParent();
      unsigned Opc = C.getOpcode();
      if (Opc != TargetOpcode::COPY && !(Opc == M && isOpc(C, {VGPU::FMOVrr, VGPU::HFMOVrr,
                                                             VGPU::HIMOVrr, VGPU::IMOVrr})))
        continue;
      // Copies into or out of fixed registers stay where they are.
      if (!C.getOperand(0).isReg() || !C.getOperand(1).isReg() ||
          !C.getOperand(0).getReg().isVirtual() || !C.getOperand(1).getReg().isVirtual() ||
          C.getOperand(1).getSubReg() || is_contained(Gathered, &C))
        continue;
      SamplerCopy E;
      E.Dst = C.getOperand(0).getReg().id();
      E.Src = C.getOperand(1).getReg().id();
      E.DstBase = base(C.getOperand(0).getReg());
      E.SrcBase = base(C.getOperand(1).getReg());
      E.MoveOpc = uint16_t(M);
      Entries.push_back(E);
      Gathered.push_back(&C);
    }
  }
  // 3.
  MachineBasicBlock::iterator After = std::next(MachineBasicBlock::iterator(S));
  if (!Entries.empty() && emitVectorCopy(After, Entries))
    for (MachineInstr *C : Gathered)
      C->eraseFromParent();
  // 4.
  return MachineBasicBlock::reverse_iterator(S);
}

bool VGPUPeepholeOptimizer::emitVectorCopy(MachineBasicBlock::iterator At,
                                           SmallVectorImpl<SamplerCopy> &Entries) {
  // j continues i.
  auto continues = [](const SamplerCopy &I, const SamplerCopy &J, bool &Cons) {
    if (J.Dst != I.Dst + I.Count || J.DstBase != I.DstBase || J.SrcBase != I.SrcBase)
      return false;
    bool ISingle = I.Count == 1, JSingle = J.Count == 1;
    if (J.Src == I.Src && (ISingle || !I.Consecutive) && (JSingle || !J.Consecutive)) {
      Cons = false;
      return true;
    }
    if (J.Src == I.Src + I.Count && (ISingle || I.Consecutive) &&
        (JSingle || J.Consecutive)) {
      Cons = true;
      return true;
    }
    return false;
  };
  // 1.
  bool Merged = false;
  for (unsigned I = 0; I != Entries.size(); ++I) {
    for (unsigned J = 0; J != Entries.size() && Entries[I].Valid; ++J) {
      if (J == I || !Entries[J].Valid)
        continue;
      bool Cons;
      SamplerCopy &A = Entries[I], &B = Entries[J];
      if (continues(A, B, Cons)) {
        A.Count += B.Count;
        A.Consecutive = Cons;
        B.Valid = 0;
        Merged = true;
      } else if (continues(B, A, Cons)) {
        B.Count += A.Count;
        B.Consecutive = Cons;
        A.Valid = 0;
        Merged = true;
      }
    }
  }
  // 2.
  if (!Merged)
    return false;
  ++getPeepholeCounts().SamplerCopyGroups;
  // 3.
  MachineBasicBlock &MBB = *At->getParent();
  DebugLoc DL = At != MBB.end() ? At->getDebugLoc() : DebugLoc();
  for (const SamplerCopy &E : Entries) {
    if (!E.Valid)
      continue;
    static const unsigned Opc[] = {0, TargetOpcode::COPY, VGPU::MULTICOPY2rr,
                                   VGPU::MULTICOPY3rr, VGPU::MULTICOPY4rr};
    VGPU_ASSERT(E.Count >= 1 && E.Count <= 4, "a vector copy of more than four");
    MachineInstrBuilder B = BuildMI(MBB, At, DL, TII->get(Opc[E.Count]));
    for (unsigned K = 0; K != E.Count; ++K)
      B.addReg(Register(E.Dst + K), RegState::Define);
    for (unsigned K = 0; K != E.Count; ++K)
      B.addReg(Register(E.Src + (E.Consecutive ? K : 0)));
    if (E.Count >= 2) {
      B.addImm(int64_t(int16_t(E.MoveOpc))).addImm(1);
      if (E.DstBase == 0)
        for (unsigned K = 0; K != E.Count; ++K)
          TM->setRegHint(*MF, Register(E.Dst + K), {3, K * 256 + (E.Count - 1 - K)});
    }
  }
  return true;
}
