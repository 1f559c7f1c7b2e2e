//===- VGPUFoldLibrary.cpp - Library functions and generic intrinsics -----===//
//
// Math library calls fold with the host's double-precision library and round
// to the call's type; the generic bit, half-conversion and overflow
// intrinsics fold exactly, half conversions under the context's number
// rules.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "VGPUFoldCases.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/VGPU/GpuFloat.h"
#include "llvm/VGPU/VGPUConstantFolding.h"

#include <cerrno>
#include <cmath>

using namespace llvm;

namespace LI = llvm::Intrinsic;
namespace VI = vgpu::Intrinsic;

namespace vgpu {
namespace fold {

namespace {

bool available(const TargetLibraryInfo *TLI, StringRef Name) {
  LibFunc F;
  return TLI && TLI->getLibFunc(Name, F) && TLI->has(F);
}

// The host library with its error indicator cleared; the indicator is not
// read afterwards, the host's value stands.
Constant *hostCall(double (*Fn)(double), double V, Type *Ty) {
  errno = 0;
  return GetConstantFoldFPValue(Fn(V), Ty);
}
Constant *hostCall(double (*Fn)(double, double), double A, double B, Type *Ty) {
  errno = 0;
  return GetConstantFoldFPValue(Fn(A, B), Ty);
}

double hostAcos(double V) { return std::acos(V); }
double hostAsin(double V) { return std::asin(V); }
double hostAtan(double V) { return std::atan(V); }
double hostCeil(double V) { return std::ceil(V); }
double hostCos(double V) { return std::cos(V); }
double hostCosh(double V) { return std::cosh(V); }
double hostExp(double V) { return std::exp(V); }
double hostExp2(double V) { return std::exp2(V); }
double hostFabs(double V) { return std::fabs(V); }
double hostFloor(double V) { return std::floor(V); }
double hostLog(double V) { return std::log(V); }
double hostLog10(double V) { return std::log10(V); }
double hostSin(double V) { return std::sin(V); }
double hostSinh(double V) { return std::sinh(V); }
double hostSqrt(double V) { return std::sqrt(V); }
double hostTan(double V) { return std::tan(V); }
double hostTanh(double V) { return std::tanh(V); }
double hostPow(double A, double B) { return std::pow(A, B); }
double hostFmod(double A, double B) { return std::fmod(A, B); }
double hostAtan2(double A, double B) { return std::atan2(A, B); }

struct UnaryRow {
  const char *Name;
  double (*Fn)(double);
  bool NeedsPositive;    // log, log10
  bool NeedsNonNegative; // sqrt
};

// Tried in this order within a first letter.
const UnaryRow UnaryRows[] = {
    {"acos", hostAcos, false, false},   {"asin", hostAsin, false, false},
    {"atan", hostAtan, false, false},   {"ceil", hostCeil, false, false},
    {"cos", hostCos, false, false},     {"cosh", hostCosh, false, false},
    {"cosf", hostCos, false, false},    {"exp", hostExp, false, false},
    {"exp2", hostExp2, false, false},   {"fabs", hostFabs, false, false},
    {"floor", hostFloor, false, false}, {"log", hostLog, true, false},
    {"log10", hostLog10, true, false},  {"sin", hostSin, false, false},
    {"sinh", hostSinh, false, false},   {"sqrt", hostSqrt, false, true},
    {"sqrtf", hostSqrt, false, true},   {"sinf", hostSin, false, false},
    {"tan", hostTan, false, false},     {"tanh", hostTanh, false, false},
};

} // namespace

Constant *foldIntegerUnary(unsigned ID, Type *Ty, const APInt &X) {
  unsigned W = X.getBitWidth();
  if (ID != LI::convert_from_fp16 && !Ty->isIntegerTy())
    return nullptr;
  switch (ID) {
  case LI::bswap:
    if (W % 16 != 0 || !Ty->isIntegerTy(W))
      return nullptr;
    return ConstantInt::get(Ty->getContext(), X.byteSwap());
  case VI::clz:
    return ConstantInt::get(Ty, X.countl_zero());
  case VI::ctz:
    return ConstantInt::get(Ty, X.countr_zero());
  case LI::ctpop:
    return ConstantInt::get(Ty, X.popcount());
  case VI::iabs:
    return ConstantInt::get(Ty, X.isNegative() ? -X : X);
  case LI::convert_from_fp16: {
    if (!Ty->isFloatingPointTy())
      return nullptr;
    LLVMContext &Ctx = Ty->getContext();
    APFloat H(APFloat::IEEEhalf(), X.zextOrTrunc(16));
    GpuFloat V(H, &Ctx);
    bool Loses = false;
    V.convert(Ty->getFltSemantics(), getTargetRoundingMode(Ctx), &Loses);
    return ConstantFP::get(Ctx, V.value());
  }
  default:
    return nullptr;
  }
}

Constant *foldConvertToFP16(Type *Ty, const APFloat &V) {
  if (!Ty->isIntegerTy())
    return nullptr;
  LLVMContext &Ctx = Ty->getContext();
  GpuFloat H(V, &Ctx);
  bool Loses = false;
  if (H.convert(APFloat::IEEEhalf(), getTargetRoundingMode(Ctx), &Loses) ==
      APFloat::opInvalidOp)
    return nullptr;
  return ConstantInt::get(Ty, H.value().bitcastToAPInt().getZExtValue());
}

Constant *foldLibraryUnary(StringRef Name, unsigned ID, Type *Ty,
                           const APFloat &V, const TargetLibraryInfo *TLI) {
  if (!TLI || !(Ty->isHalfTy() || Ty->isFloatTy() || Ty->isDoubleTy()))
    return nullptr;
  if (!V.isFinite())
    return nullptr;
  double D = toHostDouble(V);
  if (!Name.empty()) {
    for (const UnaryRow &Row : UnaryRows) {
      if (Name != Row.Name || !available(TLI, Row.Name))
        continue;
      if (Row.NeedsPositive && !(D > 0))
        continue;
      if (Row.NeedsNonNegative && !(D >= 0))
        continue;
      return hostCall(Row.Fn, D, Ty);
    }
  }
  // The generic square root where the GPU routines do not take it. A
  // negative operand has no real root: the call stays (the fold must not
  // invent a value the hardware would not give).
  if (ID == LI::sqrt && D >= -0.0) {
    if (D == 0 && std::signbit(D))
      return GetConstantFoldFPValue(-0.0, Ty);
    return hostCall(hostSqrt, D, Ty);
  }
  return nullptr;
}

Constant *foldLibraryBinary(StringRef Name, unsigned ID, Type *Ty,
                            const APFloat &A, const APFloat &B,
                            const TargetLibraryInfo *TLI) {
  double V0 = toHostDouble(A), V1 = toHostDouble(B);
  if (ID == LI::pow)
    return hostCall(hostPow, V0, V1, Ty);
  if (Name == "pow" && available(TLI, "pow"))
    return hostCall(hostPow, V0, V1, Ty);
  if (Name == "fmod" && available(TLI, "fmod"))
    return hostCall(hostFmod, V0, V1, Ty);
  if (Name == "atan2" && available(TLI, "atan2"))
    return hostCall(hostAtan2, V0, V1, Ty);
  return nullptr;
}

Constant *foldPowi(Type *Ty, const APFloat &A, const APInt &N) {
  double V0 = toHostDouble(A);
  int32_t E = static_cast<int32_t>(N.getLoBits(32).getZExtValue());
  errno = 0;
  double R = std::pow(V0, static_cast<double>(E));
  if (Ty->isFloatTy())
    return ConstantFP::get(Ty->getContext(), APFloat(static_cast<float>(R)));
  if (Ty->isDoubleTy())
    return ConstantFP::get(Ty->getContext(), APFloat(R));
  return nullptr;
}

Constant *foldIntegerBinary(unsigned ID, Type *Ty, const APInt &A,
                            const APInt &B) {
  switch (ID) {
  case LI::ctlz:
    if (!Ty->isIntegerTy())
      return nullptr;
    return ConstantInt::get(Ty, A.countl_zero());
  case LI::cttz:
    if (!Ty->isIntegerTy())
      return nullptr;
    return ConstantInt::get(Ty, A.countr_zero());
  default:
    break;
  }
  if (A.getBitWidth() != B.getBitWidth())
    return nullptr;
  APInt R;
  bool Overflow = false;
  switch (ID) {
  case LI::sadd_with_overflow:
    R = A.sadd_ov(B, Overflow);
    break;
  case LI::uadd_with_overflow:
    R = A.uadd_ov(B, Overflow);
    break;
  case LI::ssub_with_overflow:
    R = A.ssub_ov(B, Overflow);
    break;
  case LI::usub_with_overflow:
    R = A.usub_ov(B, Overflow);
    break;
  case LI::smul_with_overflow:
    R = A.smul_ov(B, Overflow);
    break;
  case LI::umul_with_overflow:
    R = A.umul_ov(B, Overflow);
    break;
  default:
    return nullptr;
  }
  auto *ST = dyn_cast<StructType>(Ty);
  LLVMContext &Ctx = Ty->getContext();
  if (!ST || ST->getNumElements() != 2 ||
      !ST->getElementType(0)->isIntegerTy(R.getBitWidth()) ||
      !ST->getElementType(1)->isIntegerTy(1))
    return nullptr;
  Constant *Fields[] = {ConstantInt::get(Ctx, R),
                        ConstantInt::get(Type::getInt1Ty(Ctx), Overflow)};
  return ConstantStruct::get(ST, Fields);
}

} // namespace fold
} // namespace vgpu
