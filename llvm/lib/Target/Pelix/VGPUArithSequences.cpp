//===- VGPUArithSequences.cpp - Fixed multiply, divide and convert lists --===//
//
// The lists, step by step in emission order. Flags: "m" is the result
// type's write mask, "s" the saturate bit, "u" the uniformity code; bits 4-5,
// 6-7 and 8-9 negate (1) or take the absolute value (2) of sources 1 to 3,
// bit 11 saturates.
//
//===----------------------------------------------------------------------===//
#include "VGPUArithSequences.h"

#include "VGPUTargetDesc.h"

using namespace llvm;
using namespace llvm::VGPUSeq;

const uint16_t VGPUSeq::FPToIntCodes[2][4] = {
    {cvtCode(CvtF32, CvtU16), cvtCode(CvtF32, CvtU32), cvtCode(CvtF32, CvtS16),
     cvtCode(CvtF32, CvtS32)},
    {cvtCode(CvtF16, CvtU16), cvtCode(CvtF16, CvtU32), cvtCode(CvtF16, CvtS16),
     cvtCode(CvtF16, CvtS32)},
};

const uint16_t VGPUSeq::IntToFPCodes[2][4] = {
    {cvtCode(CvtU16, CvtF32), cvtCode(CvtU16, CvtF16), cvtCode(CvtS16, CvtF32),
     cvtCode(CvtS16, CvtF16)},
    {cvtCode(CvtU32, CvtF32), cvtCode(CvtU32, CvtF16), cvtCode(CvtS32, CvtF32),
     cvtCode(CvtS32, CvtF16)},
};

namespace {

constexpr uint8_t M = AddMask, MS = AddMask | AddSat, U = AddUniform;

constexpr Step copyOut(Slot S, uint8_t W = Always) {
  return {OpCopyToGPR, S, 0, {}, 0, 0, W};
}
constexpr Step constOut(Slot S) {
  return {OpConstToGPR, S, 0, {}, 0, 0, Always};
}
constexpr Step op1(unsigned Opc, Slot D, Operand A, uint64_t F, uint8_t Md = 0,
                   uint8_t W = Always) {
  return {Opc, D, 1, {A, {}, {}, {}}, F, Md, W};
}
constexpr Step op2(unsigned Opc, Slot D, Operand A, Operand B, uint64_t F,
                   uint8_t Md = 0, uint8_t W = Always) {
  return {Opc, D, 2, {A, B, {}, {}}, F, Md, W};
}
constexpr Step op3(unsigned Opc, Slot D, Operand A, Operand B, Operand C,
                   uint64_t F, uint8_t Md = 0, uint8_t W = Always) {
  return {Opc, D, 3, {A, B, C, {}}, F, Md, W};
}
constexpr Step cvt(Slot D, Slot S, CvtType From, CvtType To, uint64_t F,
                   uint8_t Md = 0, uint8_t W = Always) {
  return op2(VGPU::CVTr, D, reg(S), imm(int32_t(cvtCode(From, To))), F, Md, W);
}
// A compare: destination, two sources, the condition.
constexpr Step cmp(unsigned Opc, Slot D, Operand A, Operand B, CmpCond C,
                   uint64_t F, uint8_t Md = 0, uint8_t W = Always) {
  return {Opc, D, 3, {A, B, imm(C), {}}, F, Md, W};
}

// The 32-bit quotient. Flags 0 unless said.
constexpr Step Div32[] = {
    // Signed: the magnitudes and the sign of the quotient.
    copyOut(SA0, Signed),
    cmp(VGPU::ICMP32ri, SSignA, reg(SA0), imm(0), CmpLT, 0, 0, Signed),
    op1(VGPU::IABSNEGr, SNegA, reg(SA0), 0x11, 0, Signed),
    copyOut(SB0, Signed),
    cmp(VGPU::ICMP32ri, SSignB, reg(SB0), imm(0), CmpLT, 0, 0, Signed),
    op1(VGPU::IABSNEGr, SNegB, reg(SB0), 0x11, 0, Signed),
    op3(VGPU::BSELECTrrr, SA, reg(SNegA), reg(SSignA), reg(SA0), 0, 0, Signed),
    op3(VGPU::BSELECTrrr, SB, reg(SNegB), reg(SSignB), reg(SB0), 0, 0, Signed),
    op2(VGPU::XORrr, SSign, reg(SSignA), reg(SSignB), 0, 0, Signed),
    // All ones for a zero divisor.
    op1(VGPU::IMOVri, SK, imm(-1), 0, 0, ZeroDiv),
    copyOut(SB, Unsigned),
    // Estimate.
    cvt(SFA, SA, CvtU32, CvtF32, 0),
    cvt(SFB, SB, CvtU32, CvtF32, 0),
    op1(VGPU::FRCPr, SRC, reg(SFB), 0),
    op2(VGPU::FMULrr, SF, reg(SFA), reg(SRC), 0),
    cvt(SQ, SF, CvtF32, CvtU32, 0),
    // The low word of q * b, and the remainder.
    op2(VGPU::UMULLrr, ST1, reg(SQ), reg(SB), 0),
    op3(VGPU::UMADSH16rrr, ST2, reg(SQ), reg(SB), reg(ST1), 0),
    op3(VGPU::UMADSH16rrr, SP, reg(SB), reg(SQ), reg(ST2), 0),
    op2(VGPU::ISUBrr, SE, reg(SA), reg(SP), 0),
    // The remainder as a float: signed when it wrapped. The signed quotient
    // needs it too: a magnitude of 2^31 leaves an unsigned remainder above
    // the signed range.
    cmp(VGPU::UCMP32rr, SW, reg(SA), reg(SE), CmpGT, 0),
    cvt(SES, SE, CvtS32, CvtF32, 0),
    cvt(SEU, SE, CvtU32, CvtF32, 0),
    op3(VGPU::BSELECTrrr, SFE, reg(SEU), reg(SW), reg(SES), 0),
    // Refinement.
    op2(VGPU::FMULrr, SG, reg(SFE), reg(SRC), 0),
    cvt(SD, SG, CvtF32, CvtS32, 0),
    op2(VGPU::IADDrr, SQ2, reg(SQ), reg(SD), 0),
    // Final correction.
    op2(VGPU::UMULLrr, ST3, reg(SQ2), reg(SB), 0),
    op3(VGPU::UMADSH16rrr, ST4, reg(SQ2), reg(SB), reg(ST3), 0),
    op3(VGPU::UMADSH16rrr, SP2, reg(SB), reg(SQ2), reg(ST4), 0),
    cmp(VGPU::UCMP32rr, SO, reg(SP2), reg(SA), CmpGT, 0),
    op2(VGPU::ISUBrr, SQ3, reg(SQ2), reg(SO), 0),
    op2(VGPU::ISUBrr, SE2, reg(SA), reg(SP2), 0),
    cmp(VGPU::UCMP32rr, SU, reg(SE2), reg(SB), CmpGE, 0),
    op2(VGPU::ISHRrr, SV, reg(SU), reg(SO), 0),
    op2(VGPU::IADDrr, SSum, reg(SQ3), reg(SV), 0, MS),
    // A zero divisor gives all ones; the sign of a signed quotient.
    op3(VGPU::BSELECTrrr, SR, reg(SSum), reg(SB), reg(SK), 0, 0,
        ZeroDiv | Unsigned | ToResult),
    op3(VGPU::BSELECTrrr, SSumZ, reg(SSum), reg(SB), reg(SK), 0, 0,
        ZeroDiv | Signed | ToResult),
    op1(VGPU::IABSNEGr, SNeg, reg(SSumZ), 0x11, 0, Signed | ToResult),
    op3(VGPU::BSELECTrrr, SR, reg(SNeg), reg(SSign), reg(SSumZ), 0, 0,
        Signed | ToResult),
};

// The 32-bit remainder after the quotient SSum of Div32 (run with ForRem):
// a - q * b, on the magnitudes for a signed remainder, whose sign is the
// dividend's.
constexpr Step Rem32[] = {
    op2(VGPU::UMULLrr, SRemT1, reg(SSum), reg(SB), 0),
    op3(VGPU::UMADSH16rrr, SRemT2, reg(SSum), reg(SB), reg(SRemT1), 0),
    op3(VGPU::UMADSH16rrr, SRemP, reg(SB), reg(SSum), reg(SRemT2), 0),
    op2(VGPU::ISUBrr, SRem, reg(SA), reg(SRemP), 0, M),
    op3(VGPU::BSELECTrrr, SR, reg(SRem), reg(SB), reg(SK), 0, 0,
        ZeroDiv | Unsigned),
    op3(VGPU::BSELECTrrr, SRemZ, reg(SRem), reg(SB), reg(SK), 0, 0,
        ZeroDiv | Signed),
    op1(VGPU::IABSNEGr, SRemNeg, reg(SRemZ), 0x11, 0, Signed),
    op3(VGPU::BSELECTrrr, SR, reg(SRemNeg), reg(SSignA), reg(SRemZ), 0, 0,
        Signed),
};

// 16-bit quotients with 16-bit division support. Flags 0 unless said.
constexpr Step UDiv16[] = {
    cvt(SFA, SA, CvtU16, CvtF32, 0),
    cvt(SFB, SB, CvtU16, CvtF32, 0),
    op1(VGPU::FRCPr, SRC, reg(SFB), 0),
    op2(VGPU::FMULrr, SQ0, reg(SRC), reg(SFA), 0),
    op1(VGPU::FRNDAZr, SQ, reg(SQ0), 0),
    // c = saturate(fb * q - fa): 1 exactly when q is one too large.
    op3(VGPU::FMAD32rrr, SC, reg(SFB), reg(SQ), reg(SFA), 0x900, M),
    op2(VGPU::FADDrr, SQ1, reg(SQ), reg(SC), 0x40, M),
    cvt(SOut, SQ1, CvtF32, CvtU16, 0),
    cmp(VGPU::ICMPv16ri, SZ, reg(SFB), imm(0), CmpEQ, 0, 0, ZeroDiv),
    op2(VGPU::HORrr, SR, reg(SOut), reg(SZ), 0, 0, ZeroDiv),
};

constexpr Step SDiv16[] = {
    cvt(SFA, SA, CvtS16, CvtF32, 0),
    cvt(SFB, SB, CvtS16, CvtF32, 0),
    op1(VGPU::FRCPr, SRC, reg(SFB), 0),
    op2(VGPU::FMULrr, SQ0, reg(SRC), reg(SFA), 0),
    op1(VGPU::FRNDAZr, SQ, reg(SQ0), 0),
    op2(VGPU::FMULrr, SP, reg(SFB), reg(SQ), 0),
    op1(VGPU::FSGNr, SS, reg(SQ), 0),
    // c = saturate(|p| - |fa|): 1 exactly when |q| is one too large.
    op2(VGPU::FADDrr, SC, reg(SP), reg(SFA), 0x8E0, M),
    op3(VGPU::FMAD32rrr, SQ1, reg(SC), reg(SS), reg(SQ), 0x10, M),
    cvt(SOut, SQ1, CvtF32, CvtS16, 0),
    cmp(VGPU::ICMPv16ri, SZ, reg(SFB), imm(0), CmpEQ, 0, 0, ZeroDiv),
    op2(VGPU::HORrr, SR, reg(SOut), reg(SZ), 0, 0, ZeroDiv),
};

// The general integer quotient: the operands as floats, the reciprocal,
// one Newton step (c = e * q0 - q0, q = q0 - c) and the conversion back.
// Every step but the multiply-add and the add carries m|s; all carry u.
#define GENERAL_DIV(RCP, MUL, MAD, ADD, FROM)                                  \
  cvt(SFB, SB, FROM, FloatT, 0, MS | U),                                       \
      cvt(SFA, SA, FROM, FloatT, 0, MS | U),                                   \
      op1(VGPU::RCP, SRC, reg(SFB), 0, MS | U),                                \
      op2(VGPU::MUL, SQ0, reg(SRC), reg(SFA), 0, MS | U),                      \
      op2(VGPU::MUL, SE, reg(SRC), reg(SFB), 0, MS | U),                       \
      op3(VGPU::MAD, SC, reg(SE), reg(SQ0), reg(SQ0), 0x101, U),               \
      op2(VGPU::ADD, SQ, reg(SQ0), reg(SC), 0x41, U)
#define GENERAL_DIV_ZERO                                                       \
  cmp(VGPU::ICMPv16ri, SZ, reg(SFB), imm(0), CmpEQ, 0, MS | U, ZeroDiv),       \
      op2(VGPU::HORrr, SR, reg(SZ), reg(SOut), 0, MS | U, ZeroDiv)

constexpr CvtType FloatT32 = CvtF32, FloatT16 = CvtF16;

#define FloatT FloatT32
constexpr Step DivGeneralU16[] = {
    GENERAL_DIV(FRCPr, FMULrr, FMAD32rrr, FADDrr, CvtU16),
    cvt(SOut, SQ, CvtF32, CvtU16, 0, MS | U),
    GENERAL_DIV_ZERO,
};
constexpr Step DivGeneralS16[] = {
    GENERAL_DIV(FRCPr, FMULrr, FMAD32rrr, FADDrr, CvtS16),
    cvt(SQ32, SQ, CvtF32, CvtS32, 0, MS | U),
    cvt(SOut, SQ32, CvtS32, CvtS16, 0, MS | U),
    GENERAL_DIV_ZERO,
};
#undef FloatT
#define FloatT FloatT16
// Bytes are widened first: masked when unsigned, sign-extended otherwise.
constexpr Step DivGeneralU8[] = {
    op2(VGPU::HANDri, SA, reg(SA0), imm(255), 0, MS),
    op2(VGPU::HANDri, SB, reg(SB0), imm(255), 0, MS),
    GENERAL_DIV(HRCPr, HFMULrr, FMAD16rrr, HFADDrr, CvtU16),
    cvt(SOut, SQ, CvtF16, CvtU16, 0, MS | U),
    GENERAL_DIV_ZERO,
};
constexpr Step DivGeneralS8[] = {
    cvt(SA, SA0, CvtS8In16, CvtS16, 0, MS),
    cvt(SB, SB0, CvtS8In16, CvtS16, 0, MS),
    GENERAL_DIV(HRCPr, HFMULrr, FMAD16rrr, HFADDrr, CvtS16),
    cvt(SOut, SQ, CvtF16, CvtS16, 0, MS | U),
    GENERAL_DIV_ZERO,
};
#undef FloatT
#undef GENERAL_DIV
#undef GENERAL_DIV_ZERO

constexpr Step FDiv32[] = {
    constOut(SB),
    op1(VGPU::FRCPr, SRC, reg(SB), 0),
    op2(VGPU::FMULrr, SR, reg(SA), reg(SRC), 0, MS | U),
};
constexpr Step FDiv16[] = {
    constOut(SB),
    op1(VGPU::HRCPr, SRC, reg(SB), 0),
    op2(VGPU::HFMULrr, SR, reg(SA), reg(SRC), 0, MS | U),
};

// R = a - trunc(a / b) * b.
constexpr Step FRem32[] = {
    op1(VGPU::FRCPr, SRC, reg(SB), 0),
    op2(VGPU::FMULrr, SQ, reg(SRC), reg(SA), 0),
    op1(VGPU::FTRUNCr, ST1, reg(SQ), 0),
    op3(VGPU::FMAD32rrr, SR, reg(ST1), reg(SB), reg(SA), 0x11, U),
};
constexpr Step FRem16[] = {
    op1(VGPU::HRCPr, SRC, reg(SB), 0),
    op2(VGPU::HFMULrr, SQ, reg(SRC), reg(SA), 0),
    op1(VGPU::HFTRUNCr, ST1, reg(SQ), 0),
    op3(VGPU::FMAD16rrr, SR, reg(ST1), reg(SB), reg(SA), 0x11, U),
};

// The 8- and 16-bit remainder: the quotient through f32, a 16-bit product,
// one correction by b, and a - p. SA and SB are the (widened) operands.
#define REM16_HEAD(FROM, TO)                                                   \
  cvt(SFB, SB, FROM, CvtF32, 0, M | U), cvt(SFA, SA, FROM, CvtF32, 0, M | U),  \
      constOut(SB), op1(VGPU::FRCPr, SRC, reg(SFB), 0, M | U),                 \
      op2(VGPU::FMULrr, SQ0, reg(SRC), reg(SFA), 0, M | U),                    \
      cvt(SQ, SQ0, CvtF32, TO, 0, M | U),                                      \
      op2(VGPU::IMUL16rr, SP, reg(SQ), reg(SB), 0, M | U),                     \
      op2(VGPU::HISUBrr, SE, reg(SA), reg(SP), 0)
#define REM16_TAIL                                                             \
  op2(VGPU::HISUBrr, SRem, reg(SA), reg(SPF), 0, M | U),                       \
      op1(VGPU::HIMOVri, SK, imm(-1), 0, M | U, ZeroDiv),                      \
      op3(VGPU::HBSELECTrrr, SR, reg(SRem), reg(SB), reg(SK), 0, M | U,        \
          ZeroDiv)

constexpr Step Rem16U[] = {
    REM16_HEAD(CvtU16, CvtU16),
    cmp(VGPU::UCMP16rr, SW, reg(SE), reg(SB), CmpGE, 0),
    op2(VGPU::HIADDrr, SP1, reg(SP), reg(SB), 0),
    op3(VGPU::HBSELECTrrr, SPF, reg(SP1), reg(SW), reg(SP), 0),
    REM16_TAIL,
};
// The correction moves the product away from zero in the quotient's
// direction.
#define REM16_SIGNED                                                           \
  copyOut(SA), cmp(VGPU::ICMP16ri, SSignA, reg(SA), imm(0), CmpLT, 0),         \
      copyOut(SB), cmp(VGPU::ICMP16ri, SSignB, reg(SB), imm(0), CmpLT, 0),     \
      op2(VGPU::XORrr, SSign, reg(SSignA), reg(SSignB), 0),                    \
      REM16_HEAD(CvtS16, CvtS16), op1(VGPU::HIABSNEGr, SAE, reg(SE), 0x21),    \
      op1(VGPU::HIABSNEGr, SAB, reg(SB), 0x21),                                \
      cmp(VGPU::UCMP16rr, SW, reg(SAE), reg(SAB), CmpGE, 0),                   \
      op2(VGPU::HIADDrr, SP1, reg(SP), reg(SB), 0),                            \
      op2(VGPU::HISUBrr, SP2, reg(SP), reg(SB), 0),                            \
      op3(VGPU::HBSELECTrrr, SPC, reg(SP2), reg(SSign), reg(SP1), 0),          \
      op3(VGPU::HBSELECTrrr, SPF, reg(SPC), reg(SW), reg(SP), 0), REM16_TAIL
constexpr Step Rem16S[] = {REM16_SIGNED};
// Bytes are widened first (flags m): the divisor is masked before the
// dividend; signed bytes are sign-extended.
constexpr Step Rem8U[] = {
    copyOut(SB0),
    op2(VGPU::HANDri, SB, reg(SB0), imm(255), 0, M),
    copyOut(SA0),
    op2(VGPU::HANDri, SA, reg(SA0), imm(255), 0, M),
    REM16_HEAD(CvtU16, CvtU16),
    cmp(VGPU::UCMP16rr, SW, reg(SE), reg(SB), CmpGE, 0),
    op2(VGPU::HIADDrr, SP1, reg(SP), reg(SB), 0),
    op3(VGPU::HBSELECTrrr, SPF, reg(SP1), reg(SW), reg(SP), 0),
    REM16_TAIL,
};
constexpr Step Rem8S[] = {
    cvt(SA, SA0, CvtS8In16, CvtS16, 0, M),
    cvt(SB, SB0, CvtS8In16, CvtS16, 0, M),
    REM16_SIGNED,
};
#undef REM16_HEAD
#undef REM16_TAIL
#undef REM16_SIGNED

// a * b modulo 2^32 from 16-bit halves: lo*lo, then the two cross products
// shifted into the high half. Flags 1.
constexpr Step Mul32U[] = {
    op2(VGPU::UMULLrr, ST1, reg(SA), reg(SB), 1),
    op3(VGPU::IMADSH16rrr, ST2, reg(SA), reg(SB), reg(ST1), 1),
    op3(VGPU::UMADSH16rrr, SR, reg(SB), reg(SA), reg(ST2), 1),
};
constexpr Step Mul32S[] = {
    op2(VGPU::UMULLrr, ST1, reg(SA), reg(SB), 1),
    op3(VGPU::IMADSH16rrr, ST2, reg(SA), reg(SB), reg(ST1), 1),
    op3(VGPU::IMADSH16rrr, SR, reg(SB), reg(SA), reg(ST2), 1),
};

} // namespace

ArrayRef<Step> VGPUSeq::div32Steps() { return Div32; }
ArrayRef<Step> VGPUSeq::rem32Steps() { return Rem32; }
ArrayRef<Step> VGPUSeq::udiv16Steps() { return UDiv16; }
ArrayRef<Step> VGPUSeq::sdiv16Steps() { return SDiv16; }
ArrayRef<Step> VGPUSeq::divGeneralSteps(bool Byte, bool IsSigned) {
  if (Byte)
    return IsSigned ? ArrayRef<Step>(DivGeneralS8)
                    : ArrayRef<Step>(DivGeneralU8);
  return IsSigned ? ArrayRef<Step>(DivGeneralS16)
                  : ArrayRef<Step>(DivGeneralU16);
}
ArrayRef<Step> VGPUSeq::fdivSteps(bool Half) {
  return Half ? ArrayRef<Step>(FDiv16) : ArrayRef<Step>(FDiv32);
}
ArrayRef<Step> VGPUSeq::fremSteps(bool Half) {
  return Half ? ArrayRef<Step>(FRem16) : ArrayRef<Step>(FRem32);
}
ArrayRef<Step> VGPUSeq::rem16Steps(bool Byte, bool IsSigned) {
  if (Byte)
    return IsSigned ? ArrayRef<Step>(Rem8S) : ArrayRef<Step>(Rem8U);
  return IsSigned ? ArrayRef<Step>(Rem16S) : ArrayRef<Step>(Rem16U);
}
ArrayRef<Step> VGPUSeq::mul32Steps(bool UnsignedHigh) {
  return UnsignedHigh ? ArrayRef<Step>(Mul32U) : ArrayRef<Step>(Mul32S);
}
