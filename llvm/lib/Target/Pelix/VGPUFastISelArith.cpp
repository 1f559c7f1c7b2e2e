//===- VGPUFastISelArith.cpp - Two-source ALU, logic, shifts, extensions -===//
//
// emitBinaryOp turns one two-operand operation into one two-source ALU
// instruction: it picks the operand form (rr, ri or ir), folds constants
// into immediates where the encoding and the chip allow, and source
// modifier calls into the flags word. The add, subtract, logic and shift
// selectors and the float extension (with its destination-conversion fold)
// sit on top of it.
//
// 64-bit integers are emulated and vectors scalarised before selection; an
// integer vector or a 64-bit operation that reaches these selectors is
// refused with its type, never selected with half opcodes. A float vector
// add or subtract is selected lane by lane at its element's precision.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"

#include "VGPUInstrFlagsWord.h"
#include "VGPUInstructionValidator.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetLowering.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/Support/CommandLine.h"

using namespace llvm;

extern cl::opt<bool> NoDCVTFolding;

namespace {

namespace FW = VGPUFlagsWord;
constexpr uint64_t FlagSrc2Negate = FW::Src2Modifier(FW::Negate);
constexpr uint64_t FlagSaturate = FW::Saturate(1);
constexpr uint64_t FlagDestConvert = FW::DestConvert(1);
constexpr uint64_t FlagPredicateResult = FW::PredicateResult(1);
constexpr uint64_t FlagShiftIndex = FW::ShiftIndex(1);

enum FamilyIndex { FormRI = 4, FormIR = 5, FormRR = 6 };

bool isNonCommutative(unsigned RR) {
  return RR == VGPU::ISUBrr || RR == VGPU::USUBrr || RR == VGPU::HISUBrr ||
         RR == VGPU::HUSUBrr;
}

bool isConstClass(const TargetRegisterClass *RC) {
  return RC == &VGPU::FullCCRegClass || RC == &VGPU::HalfCCRegClass;
}

// A modifier field combined with a folded modifier: a lone negate is kept
// only when the fold brings no negation of its own.
unsigned combineModifier(unsigned Field, unsigned Folded) {
  if (Field == 1)
    return ((Folded & 1) ? 0 : 1) | (Folded & 2);
  return Field | Folded;
}

bool isFloatVT(MVT VT) {
  return VT.isFloatingPoint() ||
         (VT.isVector() && VT.getVectorElementType().isFloatingPoint());
}

} // namespace

// The value type an arithmetic selector works in: i1 is selected as i8.
static MVT arithVT(MVT VT) { return VT == MVT::i1 ? MVT::i8 : VT; }

bool VGPUFastISel::emitBinaryOp(const Instruction *I,
                                ArrayRef<unsigned> Opcodes, Register Result,
                                uint64_t &Flags) {
  VGPU_ASSERT(Opcodes.size() == 7, "an ALU family that is not seven opcodes");
  MVT VT;
  if (!getLegalValueType(I->getOperand(0)->getType(), VT))
    VGPU_UNREACHABLE("an ALU operand of an illegal type");
  VT = arithVT(VT);

  // Operand positions: a constant first operand goes second when the
  // operation commutes, and the modifier fields swap with it.
  unsigned Pos[2] = {0, 1};
  const Value *A = I->getOperand(0), *B = I->getOperand(1);
  auto IsConst = [](const Value *V) {
    return isa<ConstantInt>(V) || isa<ConstantFP>(V);
  };
  if (IsConst(A) && !IsConst(B) && !isNonCommutative(Opcodes[FormRR])) {
    std::swap(A, B);
    std::swap(Pos[0], Pos[1]);
    unsigned M1 = FW::Src1Modifier.get(Flags), M2 = FW::Src2Modifier.get(Flags);
    Flags = FW::Src2Modifier.set(FW::Src1Modifier.set(Flags, M2), M1);
  }

  // Source modifiers the operation allows, from the validator's rules.
  unsigned Sub = VII.getHwSubOpcodeOf(Opcodes[FormRR]);
  bool Folded[2] = {false, false};
  for (unsigned K = 0; K != 2; ++K) {
    unsigned Allowed =
        VGPUInstructionValidator::getALU2OperandRule(VTM, Sub, K, false);
    unsigned M = foldSourceModifier(I, Pos[K], Allowed, false, Folded[K]);
    FW::Field Mod = FW::srcModifier(K);
    Flags = Mod.set(Flags, combineModifier(Mod.get(Flags), M));
  }

  // A negative float immediate is its magnitude with the negate toggled.
  if (auto *CF = dyn_cast<ConstantFP>(B); CF && CF->isNegative()) {
    Flags ^= FlagSrc2Negate;
    B = ConstantFP::get(CF->getContext(), abs(CF->getValueAPF()));
  }

  auto RegOf = [&](const Value *V, unsigned K) {
    return getRegForValue(V, nullptr, Register(), false, Folded[K]);
  };
  // Without the chip's flag for constant and uniform ALU sources, the
  // register operand of an immediate form is copied to a general register.
  const vgpu::VGPUTargetFeatures &Features =
      ST.getVGPUTriple().getGPUFeatures();
  bool ConstSourcesAllowed = Features.hasTable() && Features.hasFlag1(5);
  // The constant as an immediate operand, or a register holding it.
  auto Encode = [&](const Value *C, MachineOperand &Out) {
    if (auto *CI = dyn_cast<ConstantInt>(C)) {
      if (fitsImmediate(CI, 10, hasSignedImmediate(I))) {
        Out = MachineOperand::CreateImm(CI->getSExtValue());
        return true;
      }
      Out = MachineOperand::CreateReg(
          materializeIntConstant(VT, uint64_t(CI->getSExtValue())), false);
      return false;
    }
    auto *CF = cast<ConstantFP>(C);
    if (TLI.isFPImmLegal(CF->getValueAPF(), VT, false)) {
      Out = MachineOperand::CreateFPImm(CF);
      return true;
    }
    Register R = materializeFPConstant(VT, CF);
    VGPU_ASSERT(R, "a float constant that cannot be materialised");
    Out = MachineOperand::CreateReg(R, false);
    return false;
  };
  auto Emit = [&](unsigned Opc, const MachineOperand &S0,
                  const MachineOperand &S1, uint64_t F) {
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), Result)
        .add(S0)
        .add(S1)
        .addImm(int64_t(F));
  };
  auto RegOp = [](Register R) { return MachineOperand::CreateReg(R, false); };

  bool ConstA = IsConst(A), ConstB = IsConst(B);
  if (ConstB) {
    // ri; a constant first operand is then a register too.
    Register RA = RegOf(A, 0);
    if (!ConstSourcesAllowed)
      copyToGPR(RA, VT);
    MachineOperand Imm = MachineOperand::CreateImm(0);
    if (Encode(B, Imm)) {
      Emit(Opcodes[FormRI], RegOp(RA), Imm, Flags);
      return true;
    }
    Emit(Opcodes[FormRR], RegOp(RA), Imm, setUniformityFlag(I, Flags));
    return true;
  }
  if (ConstA) {
    // ir: only the subtractions keep a constant first.
    Register RB = RegOf(B, 1);
    if (!ConstSourcesAllowed)
      copyToGPR(RB, VT);
    MachineOperand Imm = MachineOperand::CreateImm(0);
    if (Encode(A, Imm)) {
      Emit(Opcodes[FormIR], Imm, RegOp(RB), Flags);
      return true;
    }
    Emit(Opcodes[FormRR], Imm, RegOp(RB), setUniformityFlag(I, Flags));
    return true;
  }

  Register RA = RegOf(A, 0), RB = RegOf(B, 1);
  if (isConstClass(getRegClassOf(RA)) && isConstClass(getRegClassOf(RB))) {
    // An instruction reads at most one constant register.
    VGPU_ASSERT(!VT.isVector(), "a vector operand in two constant registers");
    Register N = MRI.createVirtualRegister(getRegClassForVT(VT));
    emitInst1(VII.getMoveOpcode(VT.SimpleTy, false, false, false), N, RB, 1);
    RB = N;
  }
  Emit(Opcodes[FormRR], RegOp(RA), RegOp(RB), setUniformityFlag(I, Flags));
  return true;
}

bool VGPUFastISel::refuseOperandType(const Instruction *I, MVT VT) {
  return refuse(I,
                std::string(I->getOpcodeName()) + " " + EVT(VT).getEVTString());
}

// A float vector add or subtract (Flags carries the negate of the second
// source for a subtraction): one add a lane, FADD on f32 lanes and HFADD on
// f16 lanes, each writing its own component register from the same lanes
// of the operands. A lane whose two sources are both constant registers
// reads the second from a copy.
bool VGPUFastISel::selectFloatVectorBinary(const Instruction *I, MVT VT,
                                           uint64_t Flags) {
  MVT E = VT.getVectorElementType();
  VGPU_ASSERT(E == MVT::f32 || E == MVT::f16, "a float vector of another type");
  Register A = getRegForValue(I->getOperand(0));
  Register B = getRegForValue(I->getOperand(1));
  Register R = getRegForValue(I);
  if (!A || !B || !R)
    return false;
  unsigned Opc = E == MVT::f32 ? VGPU::FADDrr : VGPU::HFADDrr;
  unsigned N = VT.getVectorNumElements();
  setUniformityFlag(I, Flags);
  for (unsigned K = 0; K != N; ++K) {
    Register LA(A.id() + K), LB(B.id() + K), LR(R.id() + K);
    if (isConstClass(getRegClassOf(LA)) && isConstClass(getRegClassOf(LB))) {
      Register C = MRI.createVirtualRegister(getRegClassForVT(E));
      emitInst1(VII.getMoveOpcode(E.SimpleTy, false, false, false), C, LB, 1);
      LB = C;
    }
    emitInst2(Opc, LR, LA, LB, Flags);
  }
  return true;
}

bool VGPUFastISel::selectSub(const Instruction *I, unsigned Saturate) {
  MVT VT;
  if (!getLegalValueType(I->getType(), VT))
    VGPU_UNREACHABLE("a subtraction of an illegal type");
  uint64_t Flags = 1 | (Saturate ? FlagSaturate : 0);
  if (VT.isVector() && isFloatVT(VT))
    return selectFloatVectorBinary(I, VT, Flags | FlagSrc2Negate);
  if (VT == MVT::i64 || VT.isVector())
    return refuseOperandType(I, VT);
  VT = arithVT(VT);
  Register R = getRegForValue(I);
  if (isFloatVT(VT)) {
    static const unsigned F32[] = VGPU_ALU2_FAMILY(FADD);
    static const unsigned F16[] = VGPU_ALU2_FAMILY(HFADD);
    Flags |= FlagSrc2Negate;
    emitBinaryOp(I, VT == MVT::f32 ? ArrayRef<unsigned>(F32) : F16, R, Flags);
  } else {
    static const unsigned I32[] = VGPU_ALU2_FAMILY(ISUB);
    static const unsigned I16[] = VGPU_ALU2_FAMILY(HISUB);
    emitBinaryOp(
        I, VT == MVT::i16 || VT == MVT::i8 ? ArrayRef<unsigned>(I16) : I32, R,
        Flags);
  }
  return R.isValid();
}

bool VGPUFastISel::selectAdd(const Instruction *I, unsigned Saturate,
                             bool DestConv) {
  MVT VT;
  if (!getLegalValueType(I->getType(), VT))
    VGPU_UNREACHABLE("an addition of an illegal type");
  uint64_t Flags = 1 | (Saturate ? FlagSaturate : 0) |
                   (DestConv ? FlagDestConvert : 0) |
                   FW::Uniformity(getUniformityFlag(I));
  if (VT.isVector() && isFloatVT(VT))
    return selectFloatVectorBinary(I, VT, Flags);
  if (VT == MVT::i64 || VT.isVector())
    return refuseOperandType(I, VT);
  VT = arithVT(VT);
  Register R = getRegForValue(I);
  static const unsigned F32[] = VGPU_ALU2_FAMILY(FADD);
  static const unsigned F16[] = VGPU_ALU2_FAMILY(HFADD);
  static const unsigned I32[] = VGPU_ALU2_FAMILY(IADD);
  static const unsigned I16[] = VGPU_ALU2_FAMILY(HIADD);
  ArrayRef<unsigned> Family = isFloatVT(VT)    ? (VT == MVT::f32 ? F32 : F16)
                              : VT == MVT::i32 ? ArrayRef<unsigned>(I32)
                                               : I16;
  emitBinaryOp(I, Family, R, Flags);
  return R.isValid();
}

bool VGPUFastISel::selectLogicOp(const Instruction *I, unsigned Opcode) {
  MVT VT;
  if (!getLegalValueType(I->getType(), VT))
    VGPU_UNREACHABLE("a logic operation of an illegal type");
  VGPU_ASSERT(!VT.isVector(), "a vector logic operation");
  if (VT == MVT::i64)
    return refuseOperandType(I, VT);
  VT = arithVT(VT);

  Register R = getRegForValue(I);
  uint64_t Flags = VGPU::getComponentMaskForVT(VT);
  if (getRegClassOf(R) == &VGPU::PredRCRegClass)
    Flags |= FlagPredicateResult;

  static const unsigned Table[3][4] = {
      {VGPU::ANDri, VGPU::ANDrr, VGPU::HANDri, VGPU::HANDrr},
      {VGPU::ORri, VGPU::ORrr, VGPU::HORri, VGPU::HORrr},
      {VGPU::XORri, VGPU::XORrr, VGPU::HXORri, VGPU::HXORrr}};
  unsigned Row;
  switch (Opcode) {
  case Instruction::And:
    Row = 0;
    break;
  case Instruction::Or:
    Row = 1;
    break;
  case Instruction::Xor:
    Row = 2;
    break;
  default:
    VGPU_UNREACHABLE("not a logic operation");
  }
  unsigned Col = VT == MVT::i32 ? 0 : 2;
  unsigned RI = Table[Row][Col], RR = Table[Row][Col + 1];

  enum { NotForm, RIForm, RRForm } Form = RRForm;
  const Value *B = I->getOperand(1);
  Register RB;
  int64_t Imm = 0;
  if (auto *C = dyn_cast<ConstantInt>(B)) {
    const APInt &V = C->getValue();
    if (Opcode == Instruction::Xor && V.getBitWidth() == 32 && V.isAllOnes()) {
      Form = NotForm;
    } else if (V.getActiveBits() <= 10) {
      Form = RIForm;
      Imm = int64_t(V.getZExtValue());
    } else if ((~V).getActiveBits() <= 10) {
      // The negate modifier inverts the immediate of a logic operation.
      Form = RIForm;
      Imm = int64_t((~V).getZExtValue());
      Flags |= FlagSrc2Negate;
    } else {
      RB = materializeIntConstant(VT, uint64_t(C->getSExtValue()));
    }
  } else {
    RB = getRegForValue(B);
  }

  Register RA = getRegForValue(I->getOperand(0));
  coerceRegToVT(VT, RA, VT);
  switch (Form) {
  case NotForm:
    copyToGPR(RA, VT);
    emitInst1(VGPU::NOTr, R, RA, Flags);
    break;
  case RIForm:
    copyToGPR(RA, VT);
    emitInst2(RI, R, RA, Imm, Flags, true, false);
    break;
  case RRForm:
    coerceRegToVT(VT, RB, VT);
    if (isConstClass(getRegClassOf(RA)) && isConstClass(getRegClassOf(RB))) {
      Register N = MRI.createVirtualRegister(getRegClassForVT(VT));
      emitInst1(VII.getMoveOpcode(VT.SimpleTy, false, false, false), N, RB,
                Flags);
      RB = N;
    }
    emitInst2(RR, R, RA, RB, Flags);
    break;
  }
  return R.isValid();
}

bool VGPUFastISel::selectShift(const Instruction *I, unsigned Opcode) {
  MVT VT;
  if (!getLegalValueType(I->getType(), VT))
    VGPU_UNREACHABLE("a shift of an illegal type");
  if (VT == MVT::i64 || VT.isVector())
    return refuseOperandType(I, VT);
  VT = arithVT(VT);
  Register R = getRegForValue(I);
  unsigned U = getUniformityFlag(I);

  // ir, ri, rr for i32 and for the half types.
  static const unsigned Table[3][6] = {
      {VGPU::ISHLir, VGPU::ISHLri, VGPU::ISHLrr, VGPU::HISHLir, VGPU::HISHLri,
       VGPU::HISHLrr},
      {VGPU::ISHRir, VGPU::ISHRri, VGPU::ISHRrr, VGPU::HISHRir, VGPU::HISHRri,
       VGPU::HISHRrr},
      {VGPU::ASHRir, VGPU::ASHRri, VGPU::ASHRrr, VGPU::HASHRir, VGPU::HASHRri,
       VGPU::HASHRrr}};
  unsigned Row;
  switch (Opcode) {
  case Instruction::Shl:
    Row = 0;
    break;
  case Instruction::LShr:
    Row = 1;
    break;
  case Instruction::AShr:
    Row = 2;
    break;
  default:
    VGPU_UNREACHABLE("not a shift");
  }
  const unsigned *Opc = &Table[Row][VT == MVT::i32 ? 0 : 3];
  enum { IR = 0, RI = 1, RR = 2 } Form = RR;

  const Value *A = I->getOperand(0), *B = I->getOperand(1);
  auto *CA = dyn_cast<ConstantInt>(A);
  auto *CB = dyn_cast<ConstantInt>(B);
  Register RA, RB;
  int64_t Imm = 0;
  if (CA) {
    RB = getRegForValue(B);
    if (CA->getValue().getActiveBits() <= 10) {
      Form = IR;
      Imm = int64_t(CA->getZExtValue());
    } else {
      RA = fastMaterializeConstant(CA);
    }
  } else if (CB) {
    RA = getRegForValue(A);
    if (CB->getValue().getActiveBits() <= 10) {
      Form = RI;
      Imm = int64_t(CB->getZExtValue());
    } else {
      RB = fastMaterializeConstant(CB);
    }
  } else {
    RA = getRegForValue(A);
    RB = getRegForValue(B);
  }

  uint64_t Flags = VGPU::getComponentMaskForVT(VT) | FW::Uniformity(U);
  auto ConstReg = [&](Register X) {
    return X && isConstClass(getRegClassOf(X));
  };
  if (Form == RI || ConstReg(RB))
    copyToGPR(RA, VT);
  else if (Form == IR || ConstReg(RA))
    copyToGPR(RB, VT);

  // A byte shifted right is first widened inside its half register.
  unsigned RROpc = Opc[RR];
  if (RA && VT == MVT::i8 &&
      (RROpc == VGPU::HASHRrr || RROpc == VGPU::HISHRrr)) {
    copyToGPR(RA, VT);
    if (RROpc == VGPU::HASHRrr) {
      Register T1 = fastEmitInst2(VGPU::HISHLri, &VGPU::HalfRCRegClass, RA, 8,
                                  Flags, true, false);
      RA = fastEmitInst2(VGPU::HASHRri, &VGPU::HalfRCRegClass, T1, 8, Flags,
                         true, false);
    } else {
      RA = fastEmitInst2(VGPU::HANDri, &VGPU::HalfRCRegClass, RA, 255, Flags,
                         true, false);
    }
  }

  // Bit 29: the register operand is also an address index.
  auto IsGEPIndex = [](const Value *V) {
    for (const User *U : V->users())
      if (auto *GEP = dyn_cast<GetElementPtrInst>(U))
        if ((GEP->getNumOperands() > 1 && GEP->getOperand(1) == V) ||
            (GEP->getNumOperands() > 2 && GEP->getOperand(2) == V))
          return true;
    return false;
  };
  switch (Form) {
  case RR:
    emitInst2(Opc[RR], R, RA, RB, Flags);
    break;
  case IR:
    emitInst2(Opc[IR], R, Imm, RB, Flags | (IsGEPIndex(B) ? FlagShiftIndex : 0),
              false, true);
    break;
  case RI:
    emitInst2(Opc[RI], R, RA, Imm, Flags | (IsGEPIndex(A) ? FlagShiftIndex : 0),
              true, false);
    break;
  }
  return R.isValid();
}

bool VGPUFastISel::supportsDestinationConversion(const Instruction *P) const {
  if (P->getOpcode() == Instruction::FAdd ||
      P->getOpcode() == Instruction::FMul)
    return true;
  for (const char *Name : {"llvm.vgpu.imad", "llvm.vgpu.mad", "llvm.vgpu.umad"})
    if (isCallTo(P, Name))
      return true;
  if (isCallTo(P, "llvm.vgpu.interpolate")) {
    auto *C = dyn_cast<ConstantInt>(cast<CallBase>(P)->getArgOperand(0));
    VGPU_ASSERT(C, "an interpolation whose mode is not a constant");
    if (!C->isZero())
      return true;
    unsigned Gen = ST.getTripleGeneration();
    return (ShaderFlags & FlagKind15) && Gen < 6 && Gen >= 4;
  }
  return false;
}

bool VGPUFastISel::foldDestinationConversion(const Instruction *X) {
  if (NoDCVTFolding)
    return false;
  if (X->getOpcode() != Instruction::FPExt &&
      X->getOpcode() != Instruction::FPTrunc)
    return false;
  auto *P = dyn_cast<Instruction>(X->getOperand(0));
  if (!P || countNonCombineUses(P) != 1)
    return false;

  // A clamp in between becomes the producer's saturation.
  const Instruction *Q = P;
  if (isCallTo(P, "llvm.vgpu.clamp"))
    if (auto *Arg = dyn_cast<Instruction>(cast<CallBase>(P)->getArgOperand(0)))
      if (Arg->hasOneUse() && supportsSaturation(Arg))
        Q = Arg;
  if (getRecord(Q)->getConvert())
    return true;
  if (!supportsDestinationConversion(Q))
    return false;
  unsigned ResBits = X->getType()->getScalarSizeInBits();
  unsigned QBits = Q->getType()->getScalarSizeInBits();
  if (!((ResBits == 32 && QBits == 16) || (ResBits == 16 && QBits == 32)))
    return false;

  Register R = getRegForValue(X);
  if (!R)
    return false;
  updateValueMap(P, R);
  getRecord(Q)->Word0 |= 1u << 18;
  return true;
}

bool VGPUFastISel::selectFPExt(const Instruction *I) {
  if (foldDestinationConversion(I))
    return true;
  Type *From = I->getOperand(0)->getType()->getScalarType();
  Type *To = I->getType()->getScalarType();
  // The result is a scalar: write mask 1. A double is held in one
  // single-precision register.
  if (I->getType()->isVectorTy())
    return false;
  Register R;
  if (To->isDoubleTy()) {
    R = lookupValueReg(I);
    if (!R) {
      R = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      updateValueMap(I, R);
    }
  } else {
    R = getRegForValue(I);
  }
  uint64_t Flags = 1 | FW::Uniformity(getUniformityFlag(I));
  Register S = getRegForValue(I->getOperand(0));
  if (!S)
    return false;
  if (From->isHalfTy() && To->isFloatTy()) {
    // Conversion code: source type f16 in the high byte, f32 in the low.
    emitInst2(VGPU::CVTr, R, S, 0x001, Flags, true, false);
  } else if (From->isFloatTy() && To->isDoubleTy()) {
    emitInst1(VGPU::FMOVrr, R, S, Flags);
  } else {
    return false;
  }
  return R.isValid();
}
