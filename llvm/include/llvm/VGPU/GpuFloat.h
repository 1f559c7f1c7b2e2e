//===- GpuFloat.h - Floating-point constants under the GPU's rules -*- C++ -*-//
//
// LLVM's APFloat computes by IEEE-754 rules. A GpuFloat is an APFloat together
// with the LLVMContext of the computation; its operations follow the GPU's
// number rules when they are in force for that context (a flush-denormals
// context, the option "use-target-independent-math" off, a half or single
// value): denormal operands and exact denormal results flush to signed
// zeros, conversions between single and half and between floats and integers
// go through the GPU's routines, comparisons are the GPU's. Without a context,
// or with the rules off, every operation is LLVM's own.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_GPUFLOAT_H
#define LLVM_VGPU_GPUFLOAT_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/ADT/APSInt.h"
#include "llvm/ADT/FloatingPointMode.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>

namespace llvm {
class LLVMContext;
} // namespace llvm

namespace vgpu {

// True while "use-target-independent-math" is set.
bool useTargetIndependentMath();

// The context's default rounding mode as an LLVM rounding mode: toward zero
// on a Mk1 GPU, to nearest with ties to even otherwise.
llvm::RoundingMode getTargetRoundingMode(llvm::LLVMContext &Ctx);

// The GPU rounding code of an LLVM rounding mode; false for the modes the
// GPU does not have (ties away, dynamic).
bool getGPURoundingCode(llvm::RoundingMode RM, uint32_t &Code);

class GpuFloat {
public:
  using opStatus = llvm::APFloat::opStatus;
  using cmpResult = llvm::APFloat::cmpResult;

  GpuFloat(const llvm::APFloat &Value, llvm::LLVMContext *Ctx)
      : Value(Value), Ctx(Ctx) {}

  const llvm::APFloat &value() const { return Value; }
  llvm::LLVMContext *context() const { return Ctx; }

  // Whether the GPU rules apply to operations on this value.
  bool rulesInForce() const;
  // A normal-category value below the format's smallest normal.
  static bool isDenormal(const llvm::APFloat &V);

  opStatus add(const llvm::APFloat &RHS, llvm::RoundingMode RM);
  opStatus subtract(const llvm::APFloat &RHS, llvm::RoundingMode RM);
  opStatus multiply(const llvm::APFloat &RHS, llvm::RoundingMode RM);
  opStatus divide(const llvm::APFloat &RHS, llvm::RoundingMode RM);
  // Remainder by divide, truncate, multiply and subtract, each step in the
  // context's rules; LLVM's exact remainder without them.
  opStatus mod(const llvm::APFloat &RHS, llvm::RoundingMode RM);

  // Bypass forces LLVM's conversion; Flush chooses whether half denormal
  // results of a single-to-half conversion become zeros.
  opStatus convert(const llvm::fltSemantics &To, llvm::RoundingMode RM,
                   bool *LosesInfo, bool Bypass = false, bool Flush = true);
  // Result keeps its width and signedness. Under the rules the conversion
  // saturates (NaN gives 0), never reports an error and clears IsExact; a
  // rounding mode the GPU lacks gives opInvalidOp and a zero Result.
  opStatus convertToInteger(llvm::APSInt &Result, llvm::RoundingMode RM,
                            bool *IsExact) const;
  // Converts an integer into this value's format.
  opStatus convertFromAPInt(const llvm::APInt &Input, bool IsSigned,
                            llvm::RoundingMode RM);
  cmpResult compare(const llvm::APFloat &RHS) const;

  // 1 / value when that is exact and normal (powers of two only).
  bool getExactInverse(llvm::APFloat *Inverse) const;
  // 1 / value in the context's rounding, whatever its status; false only for
  // formats other than half, single, double and quad.
  bool getInverse(llvm::APFloat *Inverse) const;

  // Values built in the context's rounding mode.
  static llvm::APFloat fromInteger(const llvm::fltSemantics &Sem,
                                   uint64_t Value, llvm::LLVMContext *Ctx);
  static llvm::APFloat fromString(const llvm::fltSemantics &Sem,
                                  llvm::StringRef Text, llvm::LLVMContext *Ctx);
  // The single value of FloatBits, or with AsHalf the half value it narrows
  // to; a float that half cannot hold exactly traps.
  static llvm::APFloat fromFloatBits(uint32_t FloatBits, llvm::LLVMContext &Ctx,
                                     bool AsHalf);
  // The single-precision bits of the value converted by IEEE rules in the
  // context's rounding mode (exact for every half value).
  uint32_t toFloatBits() const;

private:
  bool rulesInForceFor(const llvm::APFloat &V) const;
  void flushIfDenormal(llvm::APFloat &V) const;
  template <typename Op>
  opStatus arithmetic(const llvm::APFloat &RHS, llvm::RoundingMode RM, Op Fn);

  llvm::APFloat Value;
  llvm::LLVMContext *Ctx;
};

} // namespace vgpu

#endif // LLVM_VGPU_GPUFLOAT_H
