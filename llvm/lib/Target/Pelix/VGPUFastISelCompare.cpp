//===- VGPUFastISelCompare.cpp - Compares and selects ---------------------===//
//
// A compare writes a general register or a predicate under one of six
// condition codes; signedness is the opcode family's. Predicates without a
// code of their own are built from several instructions: ordered and
// unordered tests as self-compares, unordered relations as the inverse
// compare followed by NOT. Selects read the condition as a bit or, for the
// floating select opcodes, as a sign.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"

#include "VGPUCompareCodes.h"

#include "VGPUInstrFlagsWord.h"
#include "VGPUInstructionValidator.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUTargetMachineTables.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "llvm/Analysis/SimplifyQuery.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetLowering.h"
#include "llvm/CodeGen/TargetOpcodes.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace {

namespace FW = VGPUFlagsWord;
constexpr uint64_t FlagSrc2Negate = FW::Src2Modifier(FW::Negate);
// The single compare of an inverted predicate into a predicate register.
constexpr uint64_t FlagInverseIntoPredicate = FW::Saturate(1);
constexpr uint64_t FlagPredicateResult = FW::PredicateResult(1);

using namespace VGPUCompare;

// Looks the predicate up in the shared table and hands back a reference to the row. Callers
// dereference it without a test of their own, so a predicate with no row has to stop at the
// assertion here.
const PredicateRow &rowOf(CmpInst::Predicate P) {
  const PredicateRow *R = findPredicate(P);
  VGPU_ASSERT(R, "not a compare predicate");
  return *R;
}

// Compare opcodes: [kind][immediate][scalar][32-bit].
enum CompareKind { FloatKind = 0, SignedKind = 1, UnsignedKind = 2 };
// The first index is the CompareKind value, so enumerators and rows must keep the same order. An
// i32 compared unsigned with an immediate in scalar form reads [2][1][1][1], UCMP32ri; for an i16
// the last index is 0 and gives UCMP16ri.
const unsigned CompareOpcodes[3][2][2][2] = {
    {{{VGPU::FCMPv16rr, VGPU::FCMPv32rr}, {VGPU::FCMP16rr, VGPU::FCMP32rr}},
     {{VGPU::FCMPv16ri, VGPU::FCMPv32ri}, {VGPU::FCMP16ri, VGPU::FCMP32ri}}},
    {{{VGPU::ICMPv16rr, VGPU::ICMPv32rr}, {VGPU::ICMP16rr, VGPU::ICMP32rr}},
     {{VGPU::ICMPv16ri, VGPU::ICMPv32ri}, {VGPU::ICMP16ri, VGPU::ICMP32ri}}},
    {{{VGPU::UCMPv16rr, VGPU::UCMPv32rr}, {VGPU::UCMP16rr, VGPU::UCMP32rr}},
     {{VGPU::UCMPv16ri, VGPU::UCMPv32ri}, {VGPU::UCMP16ri, VGPU::UCMP32ri}}}};
// The hardware operations whose modifier rules apply: [kind][scalar].
const unsigned CompareSubOpcodes[3][2] = {{7, 5}, {34, 21}, {33, 20}};

// Constant registers, full or half. emitCompare uses this to move a value out before it is
// compared with itself, and to keep two constant registers from meeting in one compare.
bool isConstClass(const TargetRegisterClass *RC) {
  return RC == &VGPU::FullCCRegClass || RC == &VGPU::HalfCCRegClass;
}

bool isFullClass(const TargetRegisterClass *RC) {
  return RC == &VGPU::FullRCRegClass || RC == &VGPU::FullCCRegClass ||
         RC == &VGPU::FullFRCRegClass;
}

// True for +0.0 and for -0.0, since isZero ignores the sign. A value that is not a ConstantFP
// gives false.
bool isFloatZero(const Value *V) {
  auto *C = dyn_cast<ConstantFP>(V);
  return C && C->isZero();
}

} // namespace

// The second operand decides the path, tried in this order: an integer or null that fits an
// immediate, a floating constant, then a register. On the last two the row's group picks a direct
// compare, a compare joined with NaN self-tests, or the inverse compare complemented. Every exit
// returns true, so emitCompareInto can ignore the result. A general Dst must already be of a class
// the compare can write; emitCompareInto arranges that.
bool VGPUFastISel::emitCompare(const Instruction *I, CmpInst::Predicate P,
                               Register Dst, const Value *LHS, const Value *RHS,
                               MVT VT, bool ScalarForm) {
  VGPU_ASSERT(isSelectorScalarVT(VT), "a compare of an unsupported type");
  const PredicateRow &Row = rowOf(P);
  // selectCmp refuses fcmp false and fcmp true before it gets here; another caller has to filter
  // them as well.
  VGPU_ASSERT(Row.G != NoCodeGroup, "a constant compare reached selection");
  int Code = Row.C;
  // Read on the inverse-group paths alone. The inverse of an unordered less-than is ordered
  // greater-or-equal, so its code is the one of greater-or-equal.
  int InvCode = rowOf(CmpInst::getInversePredicate(P)).C;
  const TargetRegisterClass *ScratchRC = getRegClassForVT(VT);
  bool Wide = VT.getSizeInBits() >= 32;
  bool Scalar = ScalarForm;
  // Equality has no signedness of its own and is put with the signed family. hasSignedImmediate
  // makes the same choice, and the two must agree: one picks the opcode, the other the range its
  // immediate is checked against.
  CompareKind Kind = CmpInst::isFPPredicate(P) ? FloatKind
                     : isSignedOrEquality(P)   ? SignedKind
                                               : UnsignedKind;
  unsigned RegOpc = CompareOpcodes[Kind][0][Scalar][Wide];
  unsigned ImmOpc = CompareOpcodes[Kind][1][Scalar][Wide];
  bool ToPredicate = getRegClassOf(Dst) == &VGPU::PredRCRegClass;
  unsigned U = getUniformityFlag(I);
  uint64_t UBits = FW::Uniformity(U);
  // The register of a global whose register record has symbol kind 0.
  auto isSymbolKind0Reg = [&](Register X) {
    // A physical register, a register without a record and a record whose value is not a global
    // all answer no. The answer spares the register its NaN self-test further down.
    VGPUValueRecord Q;
    return X.isVirtual() && VTM.lookupRegRecord(X.id(), Q) && Q.Kind == 0 &&
           Q.V && isa<GlobalValue>(Q.V);
  };

  // Source modifiers of the compare's operands.
  unsigned Sub = CompareSubOpcodes[Kind][Scalar];
  bool Folded[2] = {false, false};
  unsigned Mod[2];
  // Folding runs before the registers are fetched, because getRegForValue is told through
  // Folded[K] whether the operand's modifier has moved into the flags.
  for (unsigned K = 0; K != 2; ++K)
    Mod[K] = foldSourceModifier(
        I, K, VGPUInstructionValidator::getALU2OperandRule(VTM, Sub, K, false),
        false, Folded[K]);
  Register L = getRegForValue(LHS, nullptr, Register(), false, Folded[0]);
  // Asked before the coercion, which may replace L by a new virtual register. The lookup goes by
  // register id and needs the one the value was given.
  bool LKind0 = isSymbolKind0Reg(L);
  coerceRegToVT(VT, L, VT);

  // The base word for the compares that read both real operands. Self-tests and combines use 1 |
  // UBits instead, without the source modifiers.
  uint64_t Flags = VGPU::getComponentMaskForVT(VT) | FW::Src1Modifier(Mod[0]) |
                   FW::Src2Modifier(Mod[1]) | UBits;

  // Equality and signed compares of bytes read them sign-extended.
  auto SignExtendByte = [&](Register &R) {
    Register N = MRI.createVirtualRegister(getRegClassForVT(MVT::i8));
    emitInst2(VGPU::CVTr, N, R, 0x604, Flags, true, false);
    R = N;
  };
  // coerceRegToVT masks a half register with 255, so an i8 of -1 arrives as 0x00FF and a 16-bit
  // signed compare would take it for 255. The extension makes it 0xFFFF. Unsigned byte compares
  // want the masked value and skip this.
  bool ExtendBytes = Kind == SignedKind && VT == MVT::i8;
  if (ExtendBytes)
    SignExtendByte(L);

  bool NullRHS = false;
  unsigned NullAS = 0;
  // A null pointer is turned into an integer zero of its address space's width, so that it can
  // take the immediate path below. NullRHS and NullAS remember where it came from, since null is
  // not zero in every address space.
  if (auto *CPN = dyn_cast<ConstantPointerNull>(RHS)) {
    NullRHS = true;
    NullAS = CPN->getType()->getAddressSpace();
    RHS = ConstantInt::get(
        IntegerType::get(RHS->getContext(), DL.getPointerSizeInBits(NullAS)),
        0);
  }

  // Operand order is destination, first source, second source, condition code, flags. B is a whole
  // MachineOperand, so one helper serves registers, integer immediates and floating immediates.
  auto Cmp = [&](unsigned Opc, Register D, Register A, const MachineOperand &B,
                 int C, uint64_t F) {
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), D)
        .addReg(A)
        .add(B)
        .addImm(C)
        .addImm(int64_t(F));
  };
  auto RegOp = [](Register R) { return MachineOperand::CreateReg(R, false); };
  // NOT and AND 1 in the width of the register that receives them.
  auto NotAnd = [&](Register T) {
    // A scalar-form result is 0 or 1, and NOT alone would leave 0xFFFFFFFE or 0xFFFFFFFF, both
    // non-zero. The AND brings these back to 0 and 1. Outside the scalar form the complement
    // itself is the result.
    const TargetRegisterClass *DRC = getRegClassOf(Dst);
    bool Full = isFullClass(DRC);
    if (!ScalarForm) {
      emitInst1(Full ? VGPU::NOTr : VGPU::HNOTr, Dst, T, 0);
      return;
    }
    Register T2 = MRI.createVirtualRegister(DRC);
    emitInst1(Full ? VGPU::NOTr : VGPU::HNOTr, T2, T, 0);
    emitInst2(Full ? VGPU::ANDri : VGPU::HANDri, Dst, T2, 1, 0, true, false);
  };
  // An ordered predicate needs the relation and the NaN tests to hold together, hence AND. An
  // unordered one holds as soon as either does, hence OR. The width follows the operand type, as
  // does the scratch class.
  unsigned CombineOpc = Row.G == OrderedPairGroup
                            ? (Wide ? VGPU::ANDrr : VGPU::HANDrr)
                            : (Wide ? VGPU::ORrr : VGPU::HORrr);

  // Ten bits hold -512 to 511 for a signed immediate and 0 to 1023 for an unsigned one. A signed
  // compare with 512 therefore goes on to the register path, while an unsigned compare with 1023
  // stays here.
  if (auto *CI = dyn_cast<ConstantInt>(RHS);
      CI && fitsImmediate(CI, 10, hasSignedImmediate(I))) {
    copyToGPR(L, VT);
    if (ToPredicate)
      Flags |= FlagPredicateResult;
    // A true boolean is 1 in its register, so it compares as 1.
    int64_t Imm = Kind == SignedKind && CI->getBitWidth() > 1
                      ? CI->getSExtValue()
                      : int64_t(CI->getZExtValue());
    // The null pointer of private and local memory is all ones in kernels
    // with generic addressing.
    if (NullRHS && (ShaderFlags & (FlagLang7Kind7 | FlagLang7Kind14)) &&
        ST.hasFeature(VGPU::FeatureGenericAS) && (NullAS == 0 || NullAS == 3))
      Imm = -1;
    // The row's group is not consulted here: an integer predicate needs no NaN handling, so one
    // compare with its own code is enough.
    Cmp(ImmOpc, Dst, L, MachineOperand::CreateImm(Imm), Code, Flags);
    return true;
  }

  if (auto *CF = dyn_cast<ConstantFP>(RHS)) {
    if (P == CmpInst::FCMP_ORD || P == CmpInst::FCMP_UNO) {
      // The constant is not read: the same register twice.
      copyToGPR(L, VT);
      // Both sources are now the same register and must carry the same modifiers. With a negation
      // on the first alone, x = 1.0 would be compared as -1.0 against 1.0 and fail the self-test
      // without being a NaN.
      Flags = FW::Src2Modifier.set(Flags, Mod[0]);
      if (ToPredicate)
        Flags |= FlagPredicateResult;
      // A value equals itself unless it is a NaN, so EQ answers "ordered" and NE answers
      // "unordered".
      Cmp(RegOpc, Dst, L, RegOp(L), P == CmpInst::FCMP_ORD ? EQ : NE, Flags);
      return true;
    }
    // A constant the target cannot encode drops out of this block and is loaded into a register
    // further down.
    if (TLI.isFPImmLegal(CF->getValueAPF(), VT, false)) {
      // The immediate is stored as a magnitude and its sign moves to the source modifier: x < -2.0
      // becomes a compare with 2.0 under negation. The XOR toggles the bit, so a negation that was
      // already there cancels out. -0.0 counts as negative and becomes 0.0 with the modifier.
      if (CF->isNegative()) {
        CF = ConstantFP::get(CF->getContext(), abs(CF->getValueAPF()));
        Flags ^= FlagSrc2Negate;
      }
      // Clears the high word except for the uniformity field. The predicate flag has to be added
      // after this line, where the mask can no longer remove it.
      Flags &= 0xffffffffu | FW::Uniformity.mask();
      copyToGPR(L, VT);
      if (ToPredicate)
        Flags |= FlagPredicateResult;
      MachineOperand C = MachineOperand::CreateFPImm(CF);
      switch (Row.G) {
      case DirectGroup:
        Cmp(ImmOpc, Dst, L, C, Code, Flags);
        break;
      case OrderedPairGroup:
      case UnorderedPairGroup: {
        Register S1 = MRI.createVirtualRegister(ScratchRC);
        Register S2 = MRI.createVirtualRegister(ScratchRC);
        // The self-test leaves out the source modifiers: a sign change or an absolute value never
        // turns a number into a NaN or a NaN into a number.
        Cmp(RegOpc, S1, L, RegOp(L), Row.G == OrderedPairGroup ? EQ : NE,
            1 | UBits);
        Cmp(ImmOpc, S2, L, C, Code, Flags);
        emitInst2(CombineOpc, Dst, S2, S1, 1 | UBits);
        break;
      }
      case InverseGroup:
        // The complement is done by the compare itself through its flag, so a predicate needs no
        // NOT. A general register needs a temporary and NotAnd.
        if (ToPredicate) {
          Cmp(ImmOpc, Dst, L, C, InvCode, Flags | FlagInverseIntoPredicate);
        } else {
          Register T = MRI.createVirtualRegister(getRegClassOf(Dst));
          // For an unordered less-than with x a NaN, the inverse greater-or-equal is false and
          // writes 0; NotAnd turns that into 1, the answer an unordered predicate must give.
          Cmp(ImmOpc, T, L, C, InvCode, Flags);
          NotAnd(T);
        }
        break;
      case NoCodeGroup:
        break;
      }
      return true;
    }
  }

  // Register second operand.
  Register R;
  if (NullRHS)
    R = materializeIntConstant(
        MVT::getIntegerVT(DL.getPointerSizeInBits(NullAS)), 0);
  else
    R = getRegForValue(RHS, nullptr, Register(), false, Folded[1]);
  bool RKind0 = !NullRHS && isSymbolKind0Reg(R);
  coerceRegToVT(VT, R, VT);
  if (ExtendBytes)
    SignExtendByte(R);

  if (Row.G == OrderedPairGroup || Row.G == UnorderedPairGroup) {
    unsigned SelfCode = Row.G == OrderedPairGroup ? EQ : NE;
    // Without T the answer goes to a scratch register for a later combine. With T it is the final
    // result, and only then does it need the predicate flag. X is a copy of the caller's register,
    // so moving it out of a constant register leaves L and R as they were for the main compare.
    auto SelfTest = [&](Register X, Register T = Register()) {
      if (isConstClass(getRegClassOf(X)))
        copyToGPR(X, VT);
      uint64_t F = 1 | UBits;
      if (!T)
        T = MRI.createVirtualRegister(ScratchRC);
      else if (ToPredicate)
        F |= FlagPredicateResult;
      Cmp(RegOpc, T, X, RegOp(X), SelfCode, F);
      return T;
    };
    bool Tests = P == CmpInst::FCMP_ORD || P == CmpInst::FCMP_UNO;
    // A register of a kind-0 global is not tested. A test alone needs one
    // operand tested: then it is the left one.
    bool TestL = !LKind0 || (Tests && RKind0), TestR = !RKind0;
    // For a pure ordered or unordered test, one kind-0 operand leaves one self-test, which can
    // write Dst directly. If both are kind-0 the left one is still tested, because something has
    // to define Dst. Past this point a pure test has both TL and TR.
    if (Tests && TestL != TestR) {
      SelfTest(TestL ? L : R, Dst);
      return true;
    }
    Register TL = TestL ? SelfTest(L) : Register();
    Register TR = TestR ? SelfTest(R) : Register();
    Register Test = TL ? TL : TR;
    if (Tests) {
      emitInst2(CombineOpc, Dst, TL, TR, 1 | UBits);
      return true;
    }
    // Neither operand needs a test, so the relation's own code settles the result in one compare.
    if (!Test) {
      Cmp(RegOpc, Dst, L, RegOp(R), Code, Flags);
      return true;
    }
    // Two tests are joined first, so the last combine takes a single test register. Apart from
    // copies this makes five instructions: two self-tests, their combine, the main compare and the
    // final combine. One tested operand makes three.
    if (TL && TR) {
      Test = MRI.createVirtualRegister(ScratchRC);
      emitInst2(CombineOpc, Test, TL, TR, 1 | UBits);
    }
    Register Main = MRI.createVirtualRegister(ScratchRC);
    Cmp(RegOpc, Main, L, RegOp(R), Code, Flags);
    emitInst2(CombineOpc, Dst, Main, Test, 1 | UBits);
    return true;
  }

  // At most one source stays in a constant register; the second operand is the one moved out. R is
  // replaced here, so the compares below must read it after this step.
  if (isConstClass(getRegClassOf(L)) && isConstClass(getRegClassOf(R))) {
    bool Full = VT == MVT::i32 || VT == MVT::f32;
    Register N = MRI.createVirtualRegister(Full ? &VGPU::FullRCRegClass
                                                : &VGPU::HalfRCRegClass);
    emitInst1(VII.getMoveOpcode(VT.SimpleTy, false, false, false), N, R, 1);
    R = N;
  }
  if (Row.G == DirectGroup) {
    Cmp(RegOpc, Dst, L, RegOp(R), Code,
        Flags | (ToPredicate ? FlagPredicateResult : 0));
  } else if (ToPredicate) {
    // Two flags are needed: one says that the result is a predicate, the other that the inverse
    // code's answer is to be complemented.
    Cmp(RegOpc, Dst, L, RegOp(R), InvCode,
        Flags | FlagInverseIntoPredicate | FlagPredicateResult);
  } else {
    Register T = MRI.createVirtualRegister(getRegClassOf(Dst));
    Cmp(RegOpc, T, L, RegOp(R), InvCode, Flags);
    NotAnd(T);
  }
  return true;
}

// Refuses what emitCompare cannot take, settles the type to compare in and asks for the result
// register. selectSelect raises the fold count when it reads a compare's operand directly; once
// the count covers all uses, nothing is emitted here.
bool VGPUFastISel::selectCmp(const Instruction *I) {
  auto *CI = cast<CmpInst>(I);
  // Every user read the compare's operands itself.
  if (countNonCombineUses(I) == getRecord(I)->getFoldCount())
    return true;
  CmpInst::Predicate P = CI->getPredicate();
  if (P == CmpInst::FCMP_FALSE || P == CmpInst::FCMP_TRUE)
    return refuse(I, P == CmpInst::FCMP_FALSE ? "fcmp false" : "fcmp true");

  MVT VT;
  Type *OpT = I->getOperand(0)->getType();
  if (!getLegalValueType(OpT, VT))
    return false;
  if (VT.isVector())
    return refuse(I, std::string(I->getOpcodeName()) + " " +
                         EVT(VT).getEVTString());
  // Pointers are compared as integers of their own address space's width, so pointers from two
  // address spaces can end up under different opcodes.
  if (OpT->isPointerTy())
    VT = MVT::getIntegerVT(
        DL.getPointerSizeInBits(OpT->getPointerAddressSpace()));
  Register R = getRegForValue(I, nullptr, Register(), true);
  if (!R)
    return false;
  return emitCompareInto(I, P, R, I->getOperand(0), I->getOperand(1), VT);
}

// The compare writes a register of its operand type's class K, which need not be the class the
// result was given. In that case it goes to a temporary and is converted. Predicates, matching
// classes and a byte compare into a half register are written directly.
bool VGPUFastISel::emitCompareInto(const Instruction *I, CmpInst::Predicate P,
                                   Register R, const Value *LHS,
                                   const Value *RHS, MVT VT) {
  const TargetRegisterClass *K = getRegClassForVT(VT);
  const TargetRegisterClass *RC = getRegClassOf(R);
  Register Target = R;
  if (RC != K && RC != &VGPU::PredRCRegClass &&
      !(K == &VGPU::ByteRCRegClass && RC == &VGPU::HalfRCRegClass))
    Target = MRI.createVirtualRegister(K);
  emitCompare(I, P, Target, LHS, RHS, VT, true);
  if (Target != R) {
    unsigned Code;
    // The same codes as in coerceRegToVT: 0x504 leaves a full register, 0x405 enters one. An f32
    // compare with its result in a half register takes the first, an i16 compare with its result
    // in a full register the second.
    if (K == &VGPU::FullRCRegClass)
      Code = 0x504;
    else if (K == &VGPU::HalfRCRegClass || K == &VGPU::ByteRCRegClass)
      Code = 0x405;
    else
      return false;
    emitInst2(VGPU::CVTr, R, Target, Code, FW::Uniformity(getUniformityFlag(I)),
              true, false);
  }
  return true;
}

bool VGPUFastISel::selectSelect(const Instruction *I) {
  auto *SI = cast<SelectInst>(I);
  MVT VT;
  if (!getLegalValueType(I->getType(), VT))
    return false;
  VGPU_ASSERT(!VT.isVector(), "a vector select");
  // The opcode switch below starts at 16 bits, so booleans and bytes are selected as i16.
  if (VT == MVT::i1 || VT == MVT::i8)
    VT = MVT::i16;
  bool FloatResult = VT.isFloatingPoint();

  // Modifiers: true value bits 4-5, condition 6-7, false value 8-9.
  unsigned Allowed = VGPUInstructionValidator::getALU3OperandRule(
      VTM, FloatResult ? 13 : 9, 1, false);
  bool Folded[3];
  unsigned Mod[3];
  for (unsigned K = 0; K != 3; ++K)
    Mod[K] = foldSourceModifier(I, K, Allowed, false, Folded[K]);
  // Mod follows the IR operand order of condition, true value, false value. The instruction reads
  // true value, condition, false value, so the first two change places.
  uint64_t Flags = 1 | FW::Src1Modifier(Mod[1]) | FW::Src2Modifier(Mod[0]) |
                   FW::Src3Modifier(Mod[2]);
  bool AnyMod = Mod[0] || Mod[1] || Mod[2];

  Register R = getRegForValue(I, nullptr, Register(), true);
  if (!R)
    return false;
  Register Dst = R;
  if (getRegClassOf(R) == &VGPU::PredRCRegClass)
    Dst = MRI.createVirtualRegister(&VGPU::HalfRCRegClass);

  const Value *TV = SI->getTrueValue(), *FV = SI->getFalseValue();
  if (!Mod[1] && !Mod[2] && TV == FV) {
    Register T = getRegForValue(TV);
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(TargetOpcode::COPY),
            Dst)
        .addReg(T);
    return true;
  }
  Register RT = getRegForValue(TV, nullptr, Register(), false, Folded[1]);
  Register RF = getRegForValue(FV, nullptr, Register(), false, Folded[2]);

  // The sign fold: x >= 0.0 selects on the sign of x itself. A NaN x is
  // neither ordered-greater-or-equal nor negative, so the fold holds only
  // when the compare cannot see a NaN.
  const Value *Cond = SI->getCondition();
  // Limited to results that can use FSELECT or HFSELECT, the opcodes that read a sign. With x =
  // 3.0 the sign is clear and the true value is taken, without a compare.
  bool SignFold = false;
  if (auto *FC = dyn_cast<FCmpInst>(Cond);
      FC && isFloatZero(FC->getOperand(1)) &&
      (FC->getPredicate() == CmpInst::FCMP_OGE ||
       FC->getPredicate() == CmpInst::FCMP_UGE) &&
      (FloatResult || VT.getSizeInBits() == 32)) {
    bool NoNaNs = FC->hasNoNaNs() ||
                  isKnownNeverNaN(FC->getOperand(0), 0, SimplifyQuery(DL, FC));
    if (NoNaNs) {
      SignFold = true;
      // The select reads x itself, so this use of the compare is recorded as folded. If its other
      // uses are folded too, selectCmp emits nothing for it.
      addFoldCount(FC, 1);
      Cond = FC->getOperand(0);
    }
  }

  const TargetRegisterClass *RC = getRegClassForVT(VT);
  bool CondIsCompare = isa<CmpInst>(Cond);
  bool WantClass = false;
  // A compare used once can be written straight into the select's class, which saves a conversion.
  // A getbit may have several users, so its class is fixed only if all of them are selects that
  // already have a register of that class.
  if (CondIsCompare && Cond->hasOneUse()) {
    WantClass = true;
  } else if (isCallTo(Cond, "llvm.vgpu.getbit")) {
    WantClass = all_of(Cond->users(), [&](const User *U) {
      auto *S = dyn_cast<SelectInst>(U);
      if (!S)
        return false;
      Register SR = lookupValueReg(S);
      return SR && getRegClassOf(SR) == RC;
    });
  }
  Register C = getRegForValue(Cond, WantClass ? RC : nullptr, Register(), false,
                              Folded[0]);
  VGPU_ASSERT(getRegClassOf(C) != &VGPU::PredRCRegClass,
              "a select condition in a predicate register");
  coerceRegToVT(VT, RT, VT);
  // BSELECT takes its condition as one 32-bit integer, also for f32 and for both halves of an i64.
  // With a modifier or the sign fold the condition is treated as a value of the result type
  // instead.
  bool CondAsI32 = !AnyMod && !SignFold &&
                   (VT == MVT::i32 || VT == MVT::f32 || VT == MVT::i64);
  coerceRegToVT(CondAsI32 ? MVT::i32 : VT, C, MVT::i32);
  copyToGPR(C, CondAsI32 ? MVT::i32 : VT);

  unsigned Opc;
  switch (VT.SimpleTy) {
  case MVT::i16:
    Opc = VGPU::HBSELECTrrr;
    break;
  case MVT::i32:
  case MVT::i64:
    Opc = SignFold ? VGPU::FSELECTrrr : VGPU::BSELECTrrr;
    break;
  // An f32 with nothing to modify is moved as plain bits. FSELECT is kept for modifiers and for a
  // condition that is itself a float.
  case MVT::f32:
    Opc = !AnyMod && !SignFold ? VGPU::BSELECTrrr : VGPU::FSELECTrrr;
    break;
  case MVT::f16:
    Opc = VGPU::HFSELECTrrr;
    break;
  default:
    VGPU_UNREACHABLE("a select of a type without a select opcode");
  }

  // The floating selects read the condition's sign: 0 for true, negative
  // for false.
  if ((Opc == VGPU::FSELECTrrr || Opc == VGPU::HFSELECTrrr) && !SignFold) {
    bool Half = Opc == VGPU::HFSELECTrrr;
    const TargetRegisterClass *CRC =
        Half ? &VGPU::HalfRCRegClass : &VGPU::FullRCRegClass;
    // A compare is already 0 or 1. Other conditions may have any non-zero value for true, -1 for
    // example, and the absolute value brings that to at least 1.
    if (!CondIsCompare)
      C = fastEmitInst1(Half ? VGPU::HIABSNEGr : VGPU::IABSNEGr, CRC, C,
                        1 | FW::Src1Modifier(FW::Absolute));
    // Adding -1 turns 1 into 0, which selects the true value, and 0 into -1, whose sign selects
    // the false value.
    C = fastEmitInst2(Half ? VGPU::HIADDri : VGPU::IADDri, CRC, C, -1, 1, true,
                      false);
  }

  emitInst3(Opc, Dst, RT, C, RF, Flags);
  bool OneRegister =
      I->getType()->isPointerTy() && promotedToBuffer(I);
  // A two-register value is selected half by half under the same condition, which relies on both
  // halves having consecutive register ids. A pointer promoted to a buffer has one register, so
  // there is no second half to write.
  if (VTM.getTypeComponentCount(VT) >= 2 && !OneRegister)
    emitInst3(Opc, Register(Dst.id() + 1), Register(RT.id() + 1), C,
              Register(RF.id() + 1), Flags);

  // The select's value (0 or 1) is in a half register; the predicate takes
  // it as the register copy does (bit 0 compared with 1). A complement
  // would hand the predicate 0xFFFE or 0xFFFF, never the value itself.
  if (Dst != R)
    VII.copyPhysReg(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD.getDL(), R, Dst,
                    false);
  return true;
}
