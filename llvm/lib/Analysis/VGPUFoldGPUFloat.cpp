//===- VGPUFoldGPUFloat.cpp - GPU floating-point intrinsics on constants --===//
//
// Unary math folds through the GPU's single and half routines (2^x through
// the special-function unit model from Mk3 on), the modifier and min/max
// intrinsics, and mad with two roundings in the context's rounding mode.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "VGPUFoldCases.h"
#include "intrinsics/GPUHalf.h"
#include "intrinsics/GPUMathEmulator.h"
#include "intrinsics/GPUNumberFormats.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/VGPU/GpuFloat.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <cmath>

using namespace llvm;

namespace LI = llvm::Intrinsic;
namespace VI = vgpu::Intrinsic;

namespace vgpu {
namespace fold {

namespace {

using FloatRoutine = uint32_t (*)(uint32_t, uint32_t);
using HalfRoutine = void (*)(GPUHalf &, const GPUHalf &, uint32_t);

void halfSignRoutine(GPUHalf &Dst, const GPUHalf &Src, uint32_t) {
  halfSign(Dst, Src);
}
uint32_t floatSignRoutine(uint32_t X, uint32_t) { return floatSign(X); }
uint32_t floatAbsRoutine(uint32_t X, uint32_t) { return floatAbs(X); }

struct UnaryRoutines {
  FloatRoutine Float;
  HalfRoutine Half; // null: the routine works on the widened bits directly
};

bool getUnaryRoutines(unsigned ID, UnaryRoutines &R) {
  switch (ID) {
  case VI::vgpu_rcp:
    R = {floatRcp, halfRcp};
    return true;
  case VI::vgpu_rsq:
    R = {floatRsq, halfRsq};
    return true;
  case VI::vgpu_floor:
    R = {floatFloor, halfFloor};
    return true;
  case VI::vgpu_fceil:
    R = {floatCeil, halfCeil};
    return true;
  case VI::vgpu_trunc:
    R = {floatTrunc, halfTrunc};
    return true;
  case VI::vgpu_roundaz:
    R = {floatRoundAZ, halfRoundAZ};
    return true;
  case VI::vgpu_roundne:
    R = {floatRoundNE, halfRoundNE};
    return true;
  case VI::vgpu_sign:
    R = {floatSignRoutine, halfSignRoutine};
    return true;
  case LI::sqrt:
    R = {floatSqrt, halfSqrt};
    return true;
  case LI::sin:
    R = {floatSin, halfSin};
    return true;
  case LI::cos:
    R = {floatCos, halfCos};
    return true;
  case LI::log2:
    R = {floatLog2, halfLog2};
    return true;
  case LI::exp2:
    R = {nullptr, halfExp2}; // the float routine depends on the chip
    return true;
  case LI::fabs:
    R = {floatAbsRoutine, nullptr};
    return true;
  default:
    return false;
  }
}

} // namespace

Constant *foldGPUFloatUnary(unsigned ID, Type *Ty, const APFloat &A,
                            bool &Handled) {
  Handled = false;
  LLVMContext &Ctx = Ty->getContext();
  UnaryRoutines R;
  if (!isGPUTarget(Ctx) || !getUnaryRoutines(ID, R))
    return nullptr;
  if (Ty->isFloatTy()) {
    Handled = true;
    uint32_t X = static_cast<uint32_t>(A.bitcastToAPInt().getZExtValue());
    uint32_t Bits;
    if (ID == LI::exp2)
      Bits = isMk3OrLater(getTargetTriple(Ctx).getChipID())
                 ? emulateExp2(X)
                 : exp2Fallback(X, 0);
    else
      Bits = R.Float(X, 0);
    return floatOrHalfFromFloatBits(Ty, Bits);
  }
  if (!Ty->isHalfTy())
    return nullptr;
  Handled = true;
  uint32_t Widened = GpuFloat(A, &Ctx).toFloatBits();
  if (!R.Half)
    return halfFromFloatBits(Ctx, R.Float(Widened, 0));
  // The GPU reads a half operand toward zero with denormals flushed.
  GPUHalf Src(Widened, RoundTowardZero, /*KeepDenormals=*/false);
  GPUHalf Dst;
  R.Half(Dst, Src, 0);
  return halfFromFloatBits(Ctx, Dst.toFloatBits());
}

Constant *foldGPUMinMax(unsigned ID, Constant *A, Constant *B) {
  auto *FA = cast<ConstantFP>(A);
  auto *FB = cast<ConstantFP>(B);
  LLVMContext &Ctx = A->getContext();
  if (!isGPUTarget(Ctx))
    return nullptr;
  if (FA->isNaN())
    return B;
  if (FB->isNaN())
    return A;
  APFloat::cmpResult C =
      GpuFloat(FA->getValueAPF(), &Ctx).compare(FB->getValueAPF());
  if (ID == VI::vgpu_min)
    return C == APFloat::cmpGreaterThan ? B : A;
  return C == APFloat::cmpLessThan ? B : A;
}

Constant *foldAbsNeg(Type *Ty, const APFloat &A, const APInt &Selector) {
  if (!Ty->isFloatTy() && !Ty->isDoubleTy())
    return nullptr;
  double V = toHostDouble(A);
  switch (Selector.getLoBits(32).getZExtValue()) {
  case 0:
    V = std::copysign(V, 1.0);
    break;
  case 1:
    V = -V;
    break;
  case 2:
    V = std::copysign(V, -1.0);
    break;
  default:
    return nullptr;
  }
  return ConstantFP::get(Ty, V);
}

Constant *foldMad(Type *Ty, Constant *A, Constant *B, Constant *C) {
  auto *FA = dyn_cast<ConstantFP>(A);
  auto *FB = dyn_cast<ConstantFP>(B);
  auto *FC = dyn_cast<ConstantFP>(C);
  LLVMContext &Ctx = Ty->getContext();
  if (!FA || !FB || !FC || !isGPUTarget(Ctx))
    return nullptr;
  if (FA->getType() != Ty || FB->getType() != Ty || FC->getType() != Ty)
    return nullptr;
  // Two roundings: the product is rounded before the sum, as the GPU does.
  RoundingMode RM = getTargetRoundingMode(Ctx);
  GpuFloat V(FA->getValueAPF(), &Ctx);
  V.multiply(FB->getValueAPF(), RM);
  V.add(FC->getValueAPF(), RM);
  return ConstantFP::get(Ctx, V.value());
}

} // namespace fold
} // namespace vgpu
