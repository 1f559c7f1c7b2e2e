//===- VGPUArithSequences.h - Fixed arithmetic lists ---------*- C++ -*-===//
//
// The GPU has no divide instruction: division and remainder are fixed lists
// of machine instructions built on the reciprocal, float multiplies,
// conversions and integer corrections, and a 32-bit product is three 16-bit
// multiply-adds. The lists live here as data: the fast selector emits them
// step by step and the tests read the same lists.
//
// A step names its destination and its sources by slot; the selector maps
// slots to registers (the operands, the result, new temporaries). A step runs
// only when every condition bit in its When mask holds. Its flags word is the
// fixed bits, plus the write mask, the saturate bit and the uniformity code
// when its Mode asks for them.
//
// Also here: the number-type codes of the conversion instruction CVTr and the
// conversion tables of the float/integer conversions.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_ARITHSEQUENCES_H
#define VGPU_ARITHSEQUENCES_H

#include "llvm/ADT/ArrayRef.h"

#include <cstdint>

namespace llvm {
namespace VGPUSeq {

//===-- Conversion codes --------------------------------------------------===//

// Number types of CVTr; its code is source * 256 + destination.
enum CvtType : uint8_t {
  CvtF16 = 0,
  CvtF32 = 1,
  CvtU16 = 2,
  CvtU32 = 3,
  CvtS16 = 4,
  CvtS32 = 5,
  CvtS8In16 = 6,
  CvtS8In32 = 7,
};
constexpr uint32_t cvtCode(CvtType Src, CvtType Dst) {
  return uint32_t(Src) << 8 | uint32_t(Dst);
}

// Float to integer: [source f32, f16][FPToUI i16, i32, FPToSI i16, i32].
extern const uint16_t FPToIntCodes[2][4];
// Integer to float: [source i16, i32][UIToFP f32, f16, SIToFP f32, f16].
extern const uint16_t IntToFPCodes[2][4];

//===-- Compare conditions of the sequences -------------------------------===//
enum CmpCond : uint8_t {
  CmpLT = 0,
  CmpLE = 1,
  CmpGT = 2,
  CmpGE = 3,
  CmpEQ = 4,
  CmpNE = 5
};

//===-- Steps -------------------------------------------------------------===//

// Slots. The first ones are given by the selector; the others are new
// temporaries unless the selector binds them.
enum Slot : uint8_t {
  SA0, // the dividend (or first factor) as selected
  SB0, // the divisor (or second factor) as selected
  SA,  // the dividend the core works on (|a| for signed division)
  SB,  // the divisor the core works on
  SR,  // the result register
  SK,  // all ones, for a zero divisor
  // Temporaries.
  SFA,
  SFB,
  SRC,
  SF,
  SQ,
  ST1,
  ST2,
  SP,
  SE,
  SW,
  SES,
  SEU,
  SFE,
  SG,
  SD,
  SQ2,
  ST3,
  ST4,
  SP2,
  SO,
  SQ3,
  SE2,
  SU,
  SV,
  SSum,
  SSumZ,
  SSignA,
  SNegA,
  SSignB,
  SNegB,
  SSign,
  SNeg,
  SQ0,
  SQ1,
  SC,
  SS,
  SOut,
  SZ,
  SQ32,
  SAE,
  SAB,
  SP1,
  SPC,
  SPF,
  SRem,
  SRemZ,
  SRemT1,
  SRemT2,
  SRemP,
  SRemNeg,
  NumSlots
};

// Conditions of a step.
enum When : uint8_t {
  Always = 0,
  ZeroDiv = 1,   // zero-divisor mode
  NoZeroDiv = 2, // not in zero-divisor mode
  Unsigned = 4,  // UDiv, URem
  Signed = 8,    // SDiv, SRem
  ToResult = 16, // the quotient goes to the result
  ForRem = 32,   // the quotient is for a remainder
};

// Flag parts a step adds to its fixed bits.
enum Mode : uint8_t {
  FixedOnly = 0,
  AddMask = 1,    // m: the write mask of the result type
  AddSat = 2,     // s: bit 11 when the instruction saturates
  AddUniform = 4, // the uniformity code in bits 60-61
};

// One source operand: a slot or an immediate.
struct Operand {
  int32_t Value;
  bool IsImm;
};
constexpr Operand reg(Slot S) { return {int32_t(S), false}; }
constexpr Operand imm(int32_t V) { return {V, true}; }

// Steps that emit a copy, or nothing, instead of one instruction: the slot's
// register is moved out of the constant and uniform classes (copyToGPR with
// the operand's type), or out of the constant classes only
// (copyConstRegToGPR), and the slot names the copy.
constexpr unsigned OpCopyToGPR = 0x7ffffff0;
constexpr unsigned OpConstToGPR = 0x7ffffff1;

struct Step {
  unsigned Opcode;
  Slot Dst;
  uint8_t NumOps;
  Operand Ops[4];
  uint64_t Flags;
  uint8_t Mode;
  uint8_t When;
};

// The 32-bit quotient (udiv and sdiv; the remainder selector runs it with
// ForRem) and the 32-bit remainder that follows it.
ArrayRef<Step> div32Steps();
ArrayRef<Step> rem32Steps();
// 16-bit quotients on chips with 16-bit integer division.
ArrayRef<Step> udiv16Steps();
ArrayRef<Step> sdiv16Steps();
// The general integer quotient: i16 through f32 and i8 through f16, unsigned
// or signed.
ArrayRef<Step> divGeneralSteps(bool Byte, bool IsSigned);
// Float quotient and remainder, f32 or f16.
ArrayRef<Step> fdivSteps(bool Half);
ArrayRef<Step> fremSteps(bool Half);
// The 8- and 16-bit remainder.
ArrayRef<Step> rem16Steps(bool Byte, bool IsSigned);
// The 32-bit product of two full registers; the last step's opcode is
// UMADSH16rrr when the high factor is unsigned, else IMADSH16rrr.
ArrayRef<Step> mul32Steps(bool UnsignedHigh);

// Whether a step runs under the conditions Have (a mask of When bits).
inline bool runs(const Step &S, unsigned Have) {
  return (S.When & Have) == S.When;
}

} // namespace VGPUSeq
} // namespace llvm

#endif // VGPU_ARITHSEQUENCES_H
