//===- VGPUFastISelConversions.cpp - Integer casts and conversions --------===//
//
// Truncations, zero and sign extensions, and the conversions between floats
// and integers. Almost every conversion is one CVTr whose code names the
// source and destination number types (VGPUArithSequences.h); narrow
// integers are masked or sign-extended inside their half registers first.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"

#include "VGPUArithSequences.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;
using namespace llvm::VGPUSeq;

namespace {

// The two main register classes are compared by pointer, here and below, so a register of any
// other class (a byte or a constant register) counts as neither full nor half.
const TargetRegisterClass *const FullRC = &VGPU::FullRCRegClass;
const TargetRegisterClass *const HalfRC = &VGPU::HalfRCRegClass;

// Added to the CVTr flags of an integer-to-float conversion, and only when the subtarget reports
// the round-to-even mode.
constexpr uint64_t FlagRoundEven = uint64_t(1) << 25;

// Node codes of the integer casts.
enum : unsigned {
  // selectIntCast switches on these values, so its callers must pass one of the four; any other
  // code is fatal there. An any-extension takes the zero-extension path, which is one valid choice
  // for its undefined high bits.
  NodeSignExtend = 108,
  NodeZeroExtend = 109,
  NodeAnyExtend = 110,
  NodeTruncate = 111,
};

// Byte registers count as half here, so emitZeroExtend can use a plain COPY for either class when
// the result is an i16.
bool isHalfClass(const TargetRegisterClass *RC) {
  return RC == HalfRC || RC == &VGPU::ByteRCRegClass;
}

} // namespace

// SrcBits is the width of the IR type, while SrcVT is the legal type that holds it; the mask must
// come from SrcBits, because the legal type can be wider than the value. Dst is written in each
// accepted case. For an i64 result the register numbered one above Dst is written too.
void VGPUFastISel::emitZeroExtend(const Instruction *I, MVT DstVT, MVT SrcVT,
                                  Register Dst,
                                  const TargetRegisterClass *SrcRC,
                                  Register Src, unsigned SrcBits) {
  // A byte (or a boolean in a byte register) is masked to its width first;
  // a boolean that a compare wrote into a full register with the full and.
  if (SrcVT == MVT::i8 || SrcVT == MVT::i1) {
    MVT OpVT;
    if (!getLegalValueType(I->getOperand(0)->getType(), OpVT))
      VGPU_UNREACHABLE("an extension of an illegal type");
    // The class is read after the copy, so that the and below fits the register it really works on
    // and not the one the caller described.
    copyToGPR(Src, OpVT);
    SrcRC = getRegClassOf(Src);
    // A boolean gives 1 and a byte gives 0xff. Widths from 16 up are capped at 0xffff, which also
    // keeps the shift count far below 64.
    uint64_t Mask = SrcBits >= 16 ? 0xffff : (uint64_t(1) << SrcBits) - 1;
    Src = fastEmitInst2(SrcRC == FullRC ? VGPU::ANDri : VGPU::HANDri, SrcRC,
                        Src, int64_t(Mask), 1, true, false);
  }
  bool Accepted;
  // Sources of 32 bits are accepted only on a 64-bit subtarget; the narrower ones pass on any
  // subtarget.
  switch (SrcVT.SimpleTy) {
  case MVT::i1:
  case MVT::i8:
  case MVT::i16:
  case MVT::f16:
  case MVT::v2i8:
    Accepted = true;
    break;
  case MVT::i32:
  case MVT::f32:
  case MVT::v2i16:
  case MVT::v4i8:
    Accepted = ST.is64Bit();
    break;
  default:
    Accepted = false;
    break;
  }
  if (!Accepted)
    VGPU_UNREACHABLE("a zero extension from an unsupported type");

  switch (DstVT.SimpleTy) {
  case MVT::i8:
    emitInst1(VGPU::HIMOVrr, Dst, Src, 1);
    return;
  case MVT::i16:
    // A source still in a full register, such as a compare's boolean masked above, cannot be
    // copied across classes and goes through a narrowing conversion instead.
    if (isHalfClass(SrcRC))
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(TargetOpcode::COPY), Dst)
          .addReg(Src);
    else
      emitInst2(VGPU::CVTr, Dst, Src, cvtCode(CvtS32, CvtS16), 1, true, false);
    return;
  case MVT::i32:
    // The unsigned conversion clears the upper 16 bits, and a byte source has already lost its
    // bits above bit 7 to the mask. A value already in a full register only needs a move.
    if (SrcRC != FullRC)
      emitInst2(VGPU::CVTr, Dst, Src, cvtCode(CvtU16, CvtU32), 1, true, false);
    else
      emitInst1(VGPU::IMOVrr, Dst, Src, 1);
    return;
  // A 64-bit value is two registers with consecutive ids, low word first, so the high word is
  // zeroed by id. The pair must have been allocated together for Dst.id() + 1 to belong to it.
  case MVT::i64:
    emitInst1(VGPU::IMOVrr, Dst, Src, 1);
    emitInst1(VGPU::IMOVri, Register(Dst.id() + 1), 0, 1, false);
    return;
  default:
    VGPU_UNREACHABLE("a zero extension to an unsupported type");
  }
}

// Handles i1 to i8, i16 or i32, i8 to i16 or i32, i16 to i16 or i32, and i32 to i64. Each break in
// the switch means a pair outside that list and ends in the unreachable at the bottom, so a new
// pair needs its own return.
void VGPUFastISel::emitSignExtend(const Instruction *I, MVT DstVT, MVT SrcVT,
                                  Register Dst,
                                  const TargetRegisterClass *SrcRC,
                                  Register Src) {
  // 0 or all ones by a boolean, in 16 bits.
  auto Bool16 = [&](Register To) {
    Register Zero = fastEmitInst1(VGPU::HIMOVri, HalfRC, 0, 1, false);
    Register Ones = fastEmitInst1(VGPU::HIMOVri, HalfRC, 0xffff, 1, false);
    emitInst3(VGPU::HBSELECTrrr, To, Ones, Src, Zero, 1);
  };
  // The first code reads the low byte of a half register as signed, so 0x80 becomes 0xff80; the
  // second carries that on to 0xffffff80. Two steps are used for i8 to i32 because the value sits
  // in a half register.
  auto S8To16 = cvtCode(CvtS8In16, CvtS16), S16To32 = cvtCode(CvtS16, CvtS32);
  switch (SrcVT.SimpleTy) {
  case MVT::i1:
    // One pattern serves both widths: the low eight bits of 0xffff are all ones too, so true reads
    // as -1 as an i8 or as an i16.
    if (DstVT == MVT::i8 || DstVT == MVT::i16) {
      Bool16(Dst);
      return;
    }
    if (DstVT == MVT::i32) {
      // The width of the select has to match the register that holds the condition. A boolean in a
      // full register picks between 32-bit constants directly; any other is first made 0 or 0xffff
      // in a half register and then sign-extended to 0 or 0xffffffff.
      if (SrcRC == FullRC) {
        Register Zero = fastEmitInst1(VGPU::IMOVri, FullRC, 0, 1, false);
        Register Ones = fastEmitInst1(VGPU::IMOVri, FullRC, -1, 1, false);
        emitInst3(VGPU::BSELECTrrr, Dst, Ones, Src, Zero, 1);
        return;
      }
      Register T = createResultReg(HalfRC);
      Bool16(T);
      emitInst2(VGPU::CVTr, Dst, T, S16To32, 1, true, false);
      return;
    }
    break;
  case MVT::i8:
    if (DstVT == MVT::i16) {
      emitInst2(VGPU::CVTr, Dst, Src, S8To16, 1, true, false);
      return;
    }
    if (DstVT == MVT::i32) {
      Register T =
          fastEmitInst2(VGPU::CVTr, HalfRC, Src, S8To16, 1, true, false);
      emitInst2(VGPU::CVTr, Dst, T, S16To32, 1, true, false);
      return;
    }
    break;
  case MVT::i16:
    // selectIntCast copies equal types before it gets here, so this case serves only a direct call
    // with an i16 on both sides.
    if (DstVT == MVT::i16) {
      emitInst1(VGPU::HIMOVrr, Dst, Src, 1);
      return;
    }
    if (DstVT == MVT::i32) {
      emitInst2(VGPU::CVTr, Dst, Src, S16To32, 1, true, false);
      return;
    }
    break;
  case MVT::i32:
    if (DstVT == MVT::i64) {
      // The high word is all ones exactly when bit 31 is set.
      emitInst1(VGPU::IMOVrr, Dst, Src, 1);
      // The mask is built as 1 << 31 = 0x80000000 and anded with the source; the select takes any
      // nonzero value as true. For 0x80000001 the and gives 0x80000000 and the high word is all
      // ones; for 5 it gives 0 and the high word is 0.
      Register One = fastEmitInst1(VGPU::IMOVri, FullRC, 1, 1, false);
      Register Bit =
          fastEmitInst2(VGPU::ISHLri, FullRC, One, 31, 1, true, false);
      Register Sign = fastEmitInst2(VGPU::ANDrr, FullRC, Src, Bit, 1);
      Register Ones = fastEmitInst1(VGPU::IMOVri, FullRC, -1, 1, false);
      Register Zero = fastEmitInst1(VGPU::IMOVri, FullRC, 0, 1, false);
      emitInst3(VGPU::BSELECTrrr, Register(Dst.id() + 1), Ones, Sign, Zero, 1);
      return;
    }
    break;
  default:
    break;
  }
  VGPU_UNREACHABLE("a sign extension between unsupported types");
}

bool VGPUFastISel::emitTrunc(const Instruction *I, MVT DstVT, MVT SrcVT,
                             const TargetRegisterClass *DstRC, Register Dst,
                             Register Src, unsigned DstBits) {
  if (!Src)
    return true;
  uint64_t F = getScalarFlags(I);
  // One bit gives mask 1 and eight bits give 0xff; 16 bits or more keep the whole half register.
  uint64_t Mask = DstBits >= 16 ? 0xffff : (uint64_t(1) << DstBits) - 1;
  bool ToBits = DstVT == MVT::i1 || DstVT == MVT::i8;
  switch (SrcVT.SimpleTy) {
  case MVT::i8:
  case MVT::i16:
    // The value already sits in a register narrow enough for the result, so clearing the bits
    // above DstBits is the whole truncation.
    if (DstVT == MVT::i1 || (SrcVT == MVT::i16 && DstVT == MVT::i8)) {
      copyToGPR(Src, SrcVT);
      emitInst2(VGPU::HANDri, Dst, Src, int64_t(Mask), F, true, false);
      return true;
    }
    break;
  case MVT::i32:
    if (ToBits) {
      // The conversion drops the upper 16 bits and the mask the rest: 0x12345678 to i8 goes
      // through 0x5678 to 0x78.
      Register T = fastEmitInst2(VGPU::CVTr, DstRC, Src,
                                 cvtCode(CvtS32, CvtS16), 1, true, false);
      emitInst2(VGPU::HANDri, Dst, T, int64_t(Mask), F, true, false);
      return true;
    }
    if (DstVT == MVT::i16) {
      emitInst2(VGPU::CVTr, Dst, Src, cvtCode(CvtS32, CvtS16), F, true, false);
      return true;
    }
    break;
  case MVT::i64:
    // Src names the low register of the pair, so reading it as a 32-bit register already discards
    // the high word. The same fact lets the recursive call below pass Src unchanged as an i32; it
    // cannot recurse again, since the i32 case never does.
    if (DstVT == MVT::i32) {
      // The low word of the pair.
      emitInst1(VGPU::IMOVrr, Dst, Src, F);
      return true;
    }
    // Narrower results take the low word as an i32 would (i48 to i16).
    if (ToBits || DstVT == MVT::i16)
      return emitTrunc(I, DstVT, MVT::i32, DstRC, Dst, Src, DstBits);
    break;
  default:
    break;
  }
  VGPU_UNREACHABLE("a truncation between unsupported types");
}

// Entry point of all integer casts; NodeCode picks the emitter. The marker and fold checks must
// stay ahead of the register requests, as in both cases the cast needs no conversion of its own.
bool VGPUFastISel::selectIntCast(const Instruction *I, unsigned NodeCode) {
  // The widened read of a flat varying names it for the load; the varying
  // has no register to convert.
  if (isLdlvMarker(I))
    return true;
  if (foldDestinationConversion(I))
    return true;
  MVT SrcVT, DstVT;
  if (!getLegalValueType(I->getOperand(0)->getType(), SrcVT) ||
      !getLegalValueType(I->getType(), DstVT))
    VGPU_UNREACHABLE("an integer cast of an illegal type");
  Register R = getRegForValue(I);
  if (!R)
    return false;
  Register S = getRegForValue(I->getOperand(0));
  VGPU_ASSERT(!DstVT.isVector(), "a vector integer cast at selection");
  const TargetRegisterClass *DstRC = getRegClassForVT(DstVT);
  // Different IR widths can share one legal type, and then the cast is only a register copy,
  // whatever the node code.
  if (SrcVT == DstVT) {
    emitCopy(R, S, true, true, 0);
    return true;
  }
  // Each emitter gets the narrower IR width where it needs one for a mask: the operand's for a
  // zero extension, the result's for a truncation. Sign extension works from the legal types
  // alone.
  switch (NodeCode) {
  case NodeZeroExtend:
  case NodeAnyExtend:
    emitZeroExtend(I, DstVT, SrcVT, R, getRegClassOf(S), S,
                   I->getOperand(0)->getType()->getScalarSizeInBits());
    return true;
  case NodeSignExtend:
    emitSignExtend(I, DstVT, SrcVT, R, getRegClassOf(S), S);
    return true;
  case NodeTruncate:
    return emitTrunc(I, DstVT, SrcVT, DstRC, R, S,
                     I->getType()->getScalarSizeInBits());
  default:
    VGPU_UNREACHABLE("an integer cast of an unknown node code");
  }
}

// Converts f32 or f16 to integers of up to 32 bits. Returning false leaves the instruction
// unselected; an i64 result goes to refuseOperandType instead.
bool VGPUFastISel::selectFPToInt(const Instruction *I) {
  MVT DstVT, SrcVT;
  if (!getLegalValueType(I->getType(), DstVT) ||
      !getLegalValueType(I->getOperand(0)->getType(), SrcVT))
    return false;
  if (DstVT == MVT::i64)
    return refuseOperandType(I, DstVT);
  // The type is kept before widening: i1 and i8 results are converted as i16, but the flags at the
  // end still take the component mask of the narrow result.
  MVT ResVT = DstVT;
  if (DstVT == MVT::i1 || DstVT == MVT::i8)
    DstVT = MVT::i16;
  if ((SrcVT != MVT::f32 && SrcVT != MVT::f16) ||
      (DstVT != MVT::i16 && DstVT != MVT::i32))
    return false;
  bool IsSigned = I->getOpcode() == Instruction::FPToSI;
  // The row is picked by an f16 source, the column by signedness times two plus a 32-bit result.
  // FPToSI from f32 to i32 reads [0][3]; FPToUI from f16 to i8 reads [1][0].
  uint16_t Code =
      FPToIntCodes[SrcVT == MVT::f16][IsSigned * 2 + (DstVT == MVT::i32)];
  Register R = getRegForValue(I);
  if (!R)
    return false;
  Register S = getRegForValue(I->getOperand(0));
  if (!S)
    return false;
  uint64_t F = VGPU::getComponentMaskForVT(ResVT == MVT::i1 ? MVT::i8 : ResVT);
  emitInst2(VGPU::CVTr, R, S, Code, setUniformityFlag(I, F), true, false);
  return true;
}

// The source type is settled in three steps: the IR type, then for a boolean the compare behind
// it, and last the class of the register actually obtained. The conversion code depends on the
// final answer, so those steps must keep their order.
bool VGPUFastISel::selectIntToFP(const Instruction *I) {
  uint64_t F = 1 | (ST.hasRNDRTEMode() ? FlagRoundEven : 0);
  setUniformityFlag(I, F);
  const Value *Op = I->getOperand(0);
  MVT SrcVT, DstVT;
  if (!getLegalValueType(I->getType(), DstVT) ||
      !getLegalValueType(Op->getType(), SrcVT))
    return false;
  VGPU_ASSERT(!SrcVT.isVector(), "a vector integer-to-float conversion");
  if (SrcVT == MVT::i64)
    return refuseOperandType(I, SrcVT);
  // A boolean converts in the width of the compare that made it.
  if (SrcVT == MVT::i1) {
    // The default when the operand is not a compare, or compares a type not listed below, such as
    // f16.
    SrcVT = MVT::i16;
    if (auto *C = dyn_cast<CmpInst>(Op)) {
      MVT CmpVT;
      if (getLegalValueType(C->getOperand(0)->getType(), CmpVT)) {
        if (CmpVT == MVT::i8 || CmpVT == MVT::i16)
          SrcVT = CmpVT;
        else if (CmpVT == MVT::i32 || CmpVT == MVT::f32)
          SrcVT = MVT::i32;
      }
    }
  }
  Register R = getRegForValue(I);
  Register S = getRegForValue(Op, getRegClassForVT(SrcVT));
  if (!R || !S)
    return false;
  // The register has the last word, because the value may live in another class than the one asked
  // for. The byte step below therefore runs only for an i8 whose register is neither full nor
  // half.
  const TargetRegisterClass *SrcRC = getRegClassOf(S);
  if (SrcRC == FullRC)
    SrcVT = MVT::i32;
  else if (SrcRC == HalfRC)
    SrcVT = MVT::i16;
  if (DstVT != MVT::f32 && DstVT != MVT::f16)
    return false;
  bool IsSigned = I->getOpcode() == Instruction::SIToFP;
  // The upper half of the register must be settled before a 16-bit conversion reads it. The byte
  // 0xf0 becomes 0xfff0 and converts to -16.0 when signed; unsigned, it is masked to 0x00f0 and
  // converts to 240.0.
  if (SrcVT == MVT::i8) {
    if (IsSigned) {
      S = fastEmitInst2(VGPU::CVTr, SrcRC, S, cvtCode(CvtS8In16, CvtS16), F,
                        true, false);
    } else {
      copyToGPR(S, MVT::i8);
      S = fastEmitInst2(VGPU::HANDri, getRegClassOf(S), S, 0xff, F, true,
                        false);
    }
    SrcVT = MVT::i16;
  }
  if (SrcVT != MVT::i16 && SrcVT != MVT::i32)
    return false;
  // Here the row stands for a 32-bit source and the low column bit for an f16 result, unlike
  // FPToIntCodes. SIToFP from i16 to f32 reads [0][2]; UIToFP from i32 to f16 reads [1][1].
  uint16_t Code =
      IntToFPCodes[SrcVT == MVT::i32][IsSigned * 2 + (DstVT == MVT::f16)];
  emitInst2(VGPU::CVTr, R, S, Code, F, true, false);
  return true;
}

// Only f32 to f16 is handled. A fold into the instruction that makes the operand is tried first,
// before any register is requested.
bool VGPUFastISel::selectFPTrunc(const Instruction *I) {
  if (foldDestinationConversion(I))
    return true;
  MVT DstVT, SrcVT;
  if (!getLegalValueType(I->getType(), DstVT) ||
      !getLegalValueType(I->getOperand(0)->getType(), SrcVT))
    return false;
  if (DstVT != MVT::f16 || SrcVT != MVT::f32)
    return false;
  Register R = getRegForValue(I);
  if (!R)
    return false;
  // An absolute value or negation of a constant register fuses into one
  // half-precision modifier move.
  const Value *Op = I->getOperand(0);
  // The call's own result register is not requested on this path; the move reads the call's
  // argument directly. An argument outside the constant classes falls through to the ordinary
  // conversion of the call's result.
  if (isCallTo(Op, "llvm.vgpu.absneg")) {
    auto *Call = cast<CallBase>(Op);
    Register C = getRegForValue(Call->getArgOperand(0));
    if (C && VGPURegisterInfo::isConstRegClass(getRegClassOf(C))) {
      auto *Mode = dyn_cast<ConstantInt>(Call->getArgOperand(1));
      // Indexed by the call's mode and placed from bit 4 up: modes 0, 1 and 2 give flags 0x21,
      // 0x11 and 0x31, each with the plain flag 1 in the low bit. A mode that is not a
      // compile-time constant is fatal, since the modifier is part of the instruction.
      static const uint64_t Modifiers[3] = {2, 1, 3};
      if (!Mode || Mode->getZExtValue() > 2)
        VGPU_UNREACHABLE("an absolute/negate mode other than 0, 1 or 2");
      uint64_t F = 1 | Modifiers[Mode->getZExtValue()] << 4;
      emitInst1(VGPU::HFABSNEGr, R, C, setUniformityFlag(I, F));
      return true;
    }
  }
  Register S = getRegForValue(Op);
  if (!S)
    return false;
  uint64_t F = VGPU::getComponentMaskForVT(DstVT);
  emitInst2(VGPU::CVTr, R, S, cvtCode(CvtF32, CvtF16), setUniformityFlag(I, F),
            true, false);
  return true;
}
