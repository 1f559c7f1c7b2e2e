//===- VGPUFastISelDivRem.cpp - Multiply, division and remainder ----------===//
//
// The GPU has no divide instruction: quotients and remainders are the fixed
// lists of VGPUArithSequences, chosen by value type and by 16-bit division
// support; a 32-bit product without the 24-bit form is three 16-bit
// multiply-adds. In a mid-set shader kind a zero divisor gives all ones.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"

#include "VGPUArithSequences.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/Analysis/SimplifyQuery.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;
using namespace llvm::VGPUSeq;

namespace {

// Modifier bits of the flags operand. emitSteps adds the saturate bit only to steps that ask for
// it; selectMul puts either bit straight into the flags of a single multiply.
constexpr uint64_t FlagSaturate = uint64_t(1) << 11;
constexpr uint64_t FlagDestConvert = uint64_t(1) << 23;

// The condition bits of a run.
unsigned conditions(bool ZeroDivMode, bool IsSigned, bool ToRes) {
  return (ZeroDivMode ? ZeroDiv : NoZeroDiv) | (IsSigned ? Signed : Unsigned) |
         (ToRes ? VGPUSeq::ToResult : ForRem);
}

// One class for every slot, with exceptions.
struct SlotClasses {
  const TargetRegisterClass *RC[NumSlots];
  explicit SlotClasses(const TargetRegisterClass *Default) {
    std::fill(std::begin(RC), std::end(RC), Default);
  }
  SlotClasses &set(std::initializer_list<Slot> Slots,
                   const TargetRegisterClass *C) {
    for (Slot S : Slots)
      RC[S] = C;
    return *this;
  }
};

const TargetRegisterClass *const FullRC = &VGPU::FullRCRegClass;
const TargetRegisterClass *const HalfRC = &VGPU::HalfRCRegClass;

// The registers of I's operands (as SA0/SA and SB0/SB) and, with Result,
// of I itself; false when one is missing.
bool bindOperands(VGPUFastISel &S, const Instruction *I, Register *Slots,
                  bool Result) {
  Register A = S.getRegForValue(I->getOperand(0));
  Register B = S.getRegForValue(I->getOperand(1));
  Register R = Result ? S.getRegForValue(I) : Register();
  if (!A || !B || (Result && !R))
    return false;
  Slots[SA0] = Slots[SA] = A;
  Slots[SB0] = Slots[SB] = B;
  Slots[SR] = R;
  return true;
}

// A 16-bit quotient with 16-bit division support.
bool emitDiv16(VGPUFastISel &S, const Instruction *I, bool Saturate,
               bool IsSigned, bool ZeroDivMode) {
  Register Slots[NumSlots] = {};
  if (!bindOperands(S, I, Slots, true))
    return false;
  // With no zero-divisor handling the quotient goes straight into the result register. Otherwise
  // SOut stays empty and gets a register of its own, which leaves SR to the steps of that mode.
  if (!ZeroDivMode)
    Slots[SOut] = Slots[SR];
  SlotClasses C(FullRC);
  C.set({SOut, SZ}, HalfRC);
  S.emitSteps(IsSigned ? sdiv16Steps() : udiv16Steps(),
              conditions(ZeroDivMode, IsSigned, true), Slots, C.RC, I, MVT::i16,
              Saturate);
  return true;
}

// A float remainder, f32 or f16.
bool emitFRem(VGPUFastISel &S, const Instruction *I, bool Half) {
  Register Slots[NumSlots] = {};
  if (!bindOperands(S, I, Slots, true))
    return false;
  S.emitSteps(fremSteps(Half), Always, Slots,
              SlotClasses(Half ? HalfRC : FullRC).RC, I,
              Half ? MVT::f16 : MVT::f32, false);
  return true;
}

} // namespace

void VGPUFastISel::emitSteps(ArrayRef<Step> Steps, unsigned Have,
                             Register *Slots,
                             const TargetRegisterClass *const *Classes,
                             const Instruction *I, MVT VT, bool Saturate) {
  uint64_t Mask = VGPU::getComponentMaskForVT(VT);
  // The uniformity value is moved to bit 60 once and added only to steps with AddUniform.
  uint64_t Uniform = I ? uint64_t(getUniformityFlag(I)) << 60 : 0;
  for (const Step &S : Steps) {
    if (!runs(S, Have))
      continue;
    // The two copy codes are not machine opcodes: they apply a helper to the slot in place and
    // must be caught before the operand loop and emitInst.
    if (S.Opcode == OpCopyToGPR) {
      copyToGPR(Slots[S.Dst], VT);
      continue;
    }
    if (S.Opcode == OpConstToGPR) {
      copyConstRegToGPR(Slots[S.Dst]);
      continue;
    }
    SmallVector<std::pair<int64_t, bool>, 4> Ops;
    for (unsigned K = 0; K != S.NumOps; ++K) {
      const Operand &O = S.Ops[K];
      // An immediate goes through as its value; otherwise the value is a slot number and the pair
      // holds the register's id, with true marking it as a register.
      if (O.IsImm) {
        Ops.push_back({O.Value, false});
        continue;
      }
      Register R = Slots[O.Value];
      VGPU_ASSERT(R, "a fixed sequence reads a slot without a register");
      Ops.push_back({int64_t(R.id()), true});
    }
    uint64_t Flags = S.Flags;
    if (S.Mode & AddMask)
      Flags |= Mask;
    if ((S.Mode & AddSat) && Saturate)
      Flags |= FlagSaturate;
    if (S.Mode & AddUniform)
      Flags |= Uniform;
    // A reference, so that a register created below is remembered in the array. A bound slot is
    // written as it is, which is how callers steer a result into a chosen register and let two
    // slots share one.
    Register &D = Slots[S.Dst];
    // With no class table, or no entry for the slot, the new register is full.
    if (!D)
      D = createResultReg(Classes && Classes[S.Dst] ? Classes[S.Dst] : FullRC);
    emitInst(S.Opcode, D, Ops, Flags);
  }
}

// Every type except i32 needs a single instruction from one of the opcode families. For i32 the
// choice is between the 24-bit multiply and the expansion in emitMul32.
bool VGPUFastISel::selectMul(const Instruction *I, unsigned Saturate,
                             bool DestConv) {
  MVT VT;
  if (!getLegalValueType(I->getType(), VT))
    VGPU_UNREACHABLE("a multiply of an illegal type");
  if (VT == MVT::i64)
    return refuseOperandType(I, VT);
  if (VT == MVT::i1)
    VT = MVT::i8;
  uint64_t Flags =
      1 | (Saturate ? FlagSaturate : 0) | (DestConv ? FlagDestConvert : 0);
  Register R = getRegForOperand(I);
  if (!R)
    return false;

  // The opcode tables of this method list the operand forms in one order (aa, ai, ar, ra, ri, ir,
  // rr), and emitBinaryOp takes any of them as its family. A new table must keep that order.
  static const unsigned FMul[] = {VGPU::FMULaa, VGPU::FMULai, VGPU::FMULar,
                                  VGPU::FMULra, VGPU::FMULri, VGPU::FMULir,
                                  VGPU::FMULrr};
  static const unsigned HFMul[] = {VGPU::HFMULaa, VGPU::HFMULai, VGPU::HFMULar,
                                   VGPU::HFMULra, VGPU::HFMULri, VGPU::HFMULir,
                                   VGPU::HFMULrr};
  // Bytes and halves live in half registers: the 16-bit multiply.
  static const unsigned IMul16[] = {
      VGPU::IMUL16aa, VGPU::IMUL16ai, VGPU::IMUL16ar, VGPU::IMUL16ra,
      VGPU::IMUL16ri, VGPU::IMUL16ir, VGPU::IMUL16rr};
  static const unsigned UMul24[] = {
      VGPU::UMUL24aa, VGPU::UMUL24ai, VGPU::UMUL24ar, VGPU::UMUL24ra,
      VGPU::UMUL24ri, VGPU::UMUL24ir, VGPU::UMUL24rr};
  if (VT != MVT::i32) {
    ArrayRef<unsigned> Family = IMul16;
    if (VT.isFloatingPoint())
      Family = VT == MVT::f32 ? ArrayRef<unsigned>(FMul) : HFMul;
    emitBinaryOp(I, Family, R, Flags);
    return true;
  }

  // By 0 or 1 always the expansion; a product whose top byte is known zero
  // takes the 24-bit multiply.
  auto *C = dyn_cast<ConstantInt>(I->getOperand(1));
  // Tested first, so the known-bits query is skipped for these two constants. Only the second
  // operand is looked at.
  bool Expand = C && (C->isZero() || C->isOne());
  if (!Expand &&
      MaskedValueIsZero(I, APInt::getHighBitsSet(32, 8), SimplifyQuery(DL))) {
    emitBinaryOp(I, UMul24, R, Flags);
    return true;
  }
  Register A = getRegForValue(I->getOperand(0));
  Register B = getRegForValue(I->getOperand(1));
  if (!A || !B)
    return false;
  emitMul32(R, A, B, false);
  return true;
}

// A and B are local copies, so widening them does not affect the caller's registers. The
// pseudo-instruction path returns before the widening and receives the operands as they came.
void VGPUFastISel::emitMul32(Register Dst, Register A, Register B,
                             bool UnsignedHigh) {
  if (VTM.usesPseudoI32Mul()) {
    // The pseudo-instruction has no flags operand.
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::PSEUDOI32MUL),
            Dst)
        .addReg(A)
        .addReg(B);
    return;
  }
  // Half sources are sign-extended, constant registers copied out.
  auto Widen = [&](Register &R) {
    // The list needs both factors in full registers. A half holding 0xffff becomes 0xffffffff, so
    // it multiplies as -1.
    const TargetRegisterClass *RC = getRegClassOf(R);
    if (RC == HalfRC)
      R = fastEmitInst2(VGPU::CVTr, FullRC, R, cvtCode(CvtS16, CvtS32), 1, true,
                        false);
    else if (VGPURegisterInfo::isConstRegClass(RC))
      R = fastEmitInst1(VGPU::IMOVrr, FullRC, R, 1);
  };
  Widen(A);
  Widen(B);
  Register Slots[NumSlots] = {};
  Slots[SA] = A;
  Slots[SB] = B;
  Slots[SR] = Dst;
  // Three partial products are enough for the low 32 bits, because the product of the two upper
  // halves is a multiple of 2^32 and drops out. For 0x10002 * 3 the parts are 2 * 3 = 6 and (1 *
  // 3) << 16, together 0x30006. No instruction is passed, so the steps carry no uniformity flag.
  emitSteps(mul32Steps(UnsignedHigh), Always, Slots, nullptr, nullptr, MVT::i32,
            false);
}

// With ToRes the quotient ends in I's own register; without it the quotient is only a step towards
// a remainder and is returned in SSum. A caller that passes Slots gets the whole array back for a
// following list. An invalid register means an operand or the result had none.
Register VGPUFastISel::emitUDiv32(const Instruction *I, bool ToRes,
                                  bool Saturate, Register *Slots) {
  Register Local[NumSlots] = {};
  Register *S = Slots ? Slots : Local;
  if (!bindOperands(*this, I, S, ToRes))
    return Register();
  bool ZD = ShaderFlags & FlagMidSet;
  // The sum can be the result register only when it is the final answer. For a remainder, I's
  // register must stay free, and in the zero-divisor mode more steps follow the sum.
  S[SSum] = ToRes && !ZD ? S[SR] : createResultReg(FullRC);
  emitSteps(div32Steps(), conditions(ZD, false, ToRes), S, nullptr, I, MVT::i32,
            Saturate);
  return ToRes ? S[SR] : S[SSum];
}

// Same contract as emitUDiv32, but the division runs on magnitudes and the sign is put back
// afterwards: -7 / 2 divides 7 by 2 and turns 3 into -3.
Register VGPUFastISel::emitSDiv32(const Instruction *I, bool ToRes,
                                  bool Saturate, Register *Slots) {
  Register Local[NumSlots] = {};
  Register *S = Slots ? Slots : Local;
  if (!bindOperands(*this, I, S, ToRes))
    return Register();
  // The core works on the magnitudes, which the list makes.
  S[SA] = S[SB] = Register();
  bool ZD = ShaderFlags & FlagMidSet;
  // Never the result register, unlike the unsigned case, since the sum is still unsigned here.
  // Without the zero-divisor mode SSumZ shares its register, so steps that read SSumZ see the sum
  // directly.
  S[SSum] = createResultReg(FullRC);
  if (!ZD)
    S[SSumZ] = S[SSum];
  emitSteps(div32Steps(), conditions(ZD, true, ToRes), S, nullptr, I, MVT::i32,
            Saturate);
  return ToRes ? S[SR] : S[SSum];
}

bool VGPUFastISel::emitUDiv16(const Instruction *I, bool Saturate) {
  return emitDiv16(*this, I, Saturate, false, ShaderFlags & FlagMidSet);
}

bool VGPUFastISel::emitSDiv16(const Instruction *I, bool Saturate) {
  return emitDiv16(*this, I, Saturate, true, ShaderFlags & FlagMidSet);
}

// Sends i32 to the 32-bit list and i16 to the short list when the subtarget can divide 16-bit
// values. Floats, bytes and the remaining i16 divisions take the general path below.
bool VGPUFastISel::selectDiv(const Instruction *I, unsigned Saturate) {
  MVT VT;
  if (!getLegalValueType(I->getOperand(1)->getType(), VT))
    VGPU_UNREACHABLE("a division of an illegal type");
  if (VT == MVT::i64)
    return refuseOperandType(I, VT);
  bool IsSigned = I->getOpcode() == Instruction::SDiv;
  bool IsFloat = I->getOpcode() == Instruction::FDiv;
  if (VT == MVT::i32)
    return (IsSigned ? emitSDiv32(I, true, Saturate)
                     : emitUDiv32(I, true, Saturate))
        .isValid();
  if (VT == MVT::i16 && !IsFloat && ST.hasInt16Div())
    return IsSigned ? emitSDiv16(I, Saturate) : emitUDiv16(I, Saturate);

  // The general path.
  MVT RVT;
  if (!getLegalValueType(I->getType(), RVT))
    VGPU_UNREACHABLE("a division of an illegal type");
  VGPU_ASSERT(!RVT.isVector(), "a vector division at selection");
  if (RVT == MVT::i1)
    RVT = MVT::i8;
  bool Byte = RVT == MVT::i8;
  const TargetRegisterClass *ResRC = getRegClassForVT(RVT);
  uint64_t MS =
      VGPU::getComponentMaskForVT(RVT) | (Saturate ? FlagSaturate : 0);
  uint64_t Uniform = uint64_t(getUniformityFlag(I)) << 60;
  Register R = getRegForValue(I);

  // A constant divisor is moved into a register of the result's class.
  const Value *BV = I->getOperand(1);
  Register B;
  // The move follows the result type, so the constant lands in a register of the class that the
  // general lists expect. An integer divisor is passed sign-extended: an i8 of 0xff is moved as
  // -1.
  unsigned MovImm = VII.getMoveOpcode(RVT.SimpleTy, true, false, false);
  if (auto *CI = dyn_cast<ConstantInt>(BV)) {
    B = createResultReg(ResRC);
    emitInst1(MovImm, B, CI->getSExtValue(), MS | Uniform, false);
  } else if (auto *CF = dyn_cast<ConstantFP>(BV)) {
    B = createResultReg(ResRC);
    // Built by hand because emitInst1 takes an integer immediate, while this operand is a
    // floating-point constant.
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(MovImm), B)
        .addFPImm(CF)
        .addImm(int64_t(MS | Uniform));
  } else {
    B = getRegForValue(BV);
  }
  Register A = getRegForValue(I->getOperand(0));
  if (!A || !B || !R)
    return false;

  // Bound by hand and not through bindOperands, which would ask for the divisor's own register and
  // miss the constant moved above.
  Register S[NumSlots] = {};
  S[SA0] = A;
  S[SB0] = B;
  S[SR] = R;
  // A float division uses the operands unchanged and has no zero-divisor variant, so its list runs
  // with Always.
  if (RVT.isFloatingPoint()) {
    S[SA] = A;
    S[SB] = B;
    emitSteps(fdivSteps(RVT != MVT::f32), Always, S, SlotClasses(ResRC).RC, I,
              RVT, Saturate);
    return true;
  }
  bool ZD = ShaderFlags & FlagMidSet;
  // For bytes SA and SB stay empty and the list creates widened copies; other widths are used as
  // they are.
  if (!Byte) {
    S[SA] = A;
    S[SB] = B;
  }
  // As in emitDiv16, the quotient is steered into the result register unless the zero-divisor
  // steps still have to write it.
  if (!ZD)
    S[SOut] = R;
  SlotClasses C(Byte ? HalfRC : FullRC);
  // The exceptions come after the default, so SQ32 is full even for bytes, where the default is
  // half, and SA, SB and SZ are half even when the default is full.
  C.set({SA, SB, SZ}, HalfRC).set({SOut}, ResRC).set({SQ32}, FullRC);
  emitSteps(divGeneralSteps(Byte, IsSigned), conditions(ZD, IsSigned, true), S,
            C.RC, I, RVT, Saturate);
  return true;
}

bool VGPUFastISel::emitFRem32(const Instruction *I) {
  return emitFRem(*this, I, false);
}

bool VGPUFastISel::emitFRem16(const Instruction *I) {
  return emitFRem(*this, I, true);
}

// Float remainders have lists of their own. An i32 remainder runs the division first and then
// continues on the same slots; i8 and i16 use one combined list.
bool VGPUFastISel::selectRem(const Instruction *I) {
  MVT VT;
  if (!getLegalValueType(I->getOperand(1)->getType(), VT))
    VGPU_UNREACHABLE("a remainder of an illegal type");
  if (VT == MVT::i64)
    return refuseOperandType(I, VT);
  if (VT == MVT::f32)
    return emitFRem32(I);
  if (VT.isFloatingPoint()) {
    VGPU_ASSERT(VT == MVT::f16, "a floating remainder other than f32 or f16");
    return emitFRem16(I);
  }
  bool IsSigned = I->getOpcode() == Instruction::SRem;
  bool ZD = ShaderFlags & FlagMidSet;
  Register S[NumSlots] = {};

  if (VT == MVT::i32) {
    // Called with ToRes false, so the quotient stays in SSum and S comes back holding the operands
    // that rem32Steps goes on with. The conditions for the second list must use the same mode and
    // signedness.
    Register Q = IsSigned ? emitSDiv32(I, false, false, S)
                          : emitUDiv32(I, false, false, S);
    Register R = getRegForValue(I);
    if (!Q || !R)
      return false;
    // Bound only now, because the division's bindOperands cleared SR.
    S[SR] = R;
    // Only an unsigned remainder without the zero-divisor mode is final as computed. A signed one
    // still needs the dividend's sign: -7 % 2 gives 7 - 3 * 2 = 1 on magnitudes and then -1.
    S[SRem] = !IsSigned && !ZD ? R : createResultReg(FullRC);
    // Without the zero-divisor mode no step comes between the two slots, so they share one
    // register.
    if (!ZD)
      S[SRemZ] = S[SRem];
    emitSteps(rem32Steps(), conditions(ZD, IsSigned, false), S, nullptr, I,
              MVT::i32, false);
    return true;
  }

  // i8 and i16, with or without 16-bit division support.
  MVT RVT;
  if (!getLegalValueType(I->getType(), RVT))
    VGPU_UNREACHABLE("a remainder of an illegal type");
  if (RVT == MVT::i1)
    RVT = MVT::i8;
  VGPU_ASSERT(RVT == MVT::i8 || RVT == MVT::i16 || RVT == MVT::i32,
              "a narrow remainder whose result is not i8, i16 or i32");
  // Taken from the operand type, while RVT below sets the class of the result slots.
  bool Byte = VT == MVT::i8 || VT == MVT::i1;
  if (!bindOperands(*this, I, S, true))
    return false;
  // Bytes are widened into new registers first.
  if (Byte)
    S[SA] = S[SB] = Register();
  // Signed and unsigned alike write the remainder straight into the result register here; only the
  // zero-divisor mode needs it kept apart.
  if (!ZD)
    S[SRem] = S[SR];
  const TargetRegisterClass *ResRC = getRegClassForVT(RVT);
  SlotClasses C(FullRC);
  // The 16-bit working values are half, the slots close to the result follow its class, and the
  // rest stay full.
  C.set({SA, SB, SQ, SP, SE}, HalfRC)
      .set({SW, SP1, SPF, SAE, SAB, SP2, SPC, SRem, SK}, ResRC);
  // The component mask follows the operand width, i8 or i16, and the steps are chosen with
  // ToResult, not with ForRem as for i32.
  emitSteps(rem16Steps(Byte, IsSigned), conditions(ZD, IsSigned, true), S, C.RC,
            I, Byte ? MVT::i8 : MVT::i16, false);
  return true;
}
