//===- VGPUFoldGPUInteger.cpp - GPU integer intrinsics on constants -------===//
//
// The values the GPU's integer instructions produce: widths, extensions and
// saturation as the hardware applies them. Saturating and halving forms
// compute in a wider intermediate, so 64-bit operands are exact too.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "VGPUFoldCases.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/LLVMContext.h"

using namespace llvm;

namespace VI = vgpu::Intrinsic;

namespace vgpu {
namespace fold {

namespace {

Constant *intOf(Type *Ty, const APInt &V) {
  auto *IT = dyn_cast<IntegerType>(Ty);
  if (!IT)
    return nullptr;
  return ConstantInt::get(IT, V.zextOrTrunc(IT->getBitWidth()));
}

// Cases that compute a 32-bit value fold only at that width.
Constant *int32Of(Type *Ty, uint32_t V) {
  if (!Ty->isIntegerTy(32))
    return nullptr;
  return ConstantInt::get(Ty, V);
}

uint32_t low16(const APInt &X) { return X.getLoBits(16).getZExtValue(); }
uint32_t sext16(const APInt &X) {
  return static_cast<uint32_t>(int32_t(int16_t(low16(X))));
}
uint32_t low32(const APInt &X) {
  return static_cast<uint32_t>(X.zextOrTrunc(64).getLoBits(32).getZExtValue());
}

Constant *saturating(unsigned ID, Type *Ty, const APInt &A, const APInt &B) {
  unsigned W = A.getBitWidth();
  if (B.getBitWidth() != W)
    return nullptr;
  bool Signed = ID == VI::vgpu_iadd_sat || ID == VI::vgpu_isub_sat ||
                ID == VI::vgpu_iadd_shr || ID == VI::vgpu_isub_shr;
  bool Sub = ID == VI::vgpu_isub_sat || ID == VI::vgpu_usub_sat ||
             ID == VI::vgpu_isub_shr || ID == VI::vgpu_usub_shr;
  bool Halving = ID == VI::vgpu_iadd_shr || ID == VI::vgpu_isub_shr ||
                 ID == VI::vgpu_uadd_shr || ID == VI::vgpu_usub_shr;
  unsigned Wide = W + 2;
  APInt X = Signed ? A.sext(Wide) : A.zext(Wide);
  APInt Y = Signed ? B.sext(Wide) : B.zext(Wide);
  APInt R = Sub ? X - Y : X + Y;
  if (Halving) {
    // Bits W..1 of the exact difference or sum; an unsigned difference below
    // zero keeps its borrow in the top bit, as a wrapping 64-bit one would.
    R = Signed ? R.ashr(1) : R.lshr(1);
    return intOf(Ty, R.trunc(W));
  }
  if (ID == VI::vgpu_usub_sat)
    return intOf(Ty, A.uge(B) ? A - B : APInt::getZero(W));
  APInt Max = Signed ? APInt::getSignedMaxValue(W).sext(Wide)
                     : APInt::getMaxValue(W).zext(Wide);
  APInt Min =
      Signed ? APInt::getSignedMinValue(W).sext(Wide) : APInt::getZero(Wide);
  if (!R.slt(Max))
    R = Max;
  if (R.slt(Min))
    R = Min;
  return intOf(Ty, R.trunc(W));
}

} // namespace

Constant *foldGPUIntegerUnary(unsigned ID, Type *Ty, const APInt &A) {
  switch (ID) {
  case VI::vgpu_bfrev:
    return intOf(Ty, A.reverseBits());
  case VI::vgpu_clzs:
    return intOf(Ty, APInt(A.getBitWidth(),
                           A.isNegative() ? A.countl_one() : A.countl_zero()));
  case VI::vgpu_extract_hi:
    return int32Of(
        Ty, static_cast<uint32_t>(A.zextOrTrunc(64).lshr(32).getZExtValue()));
  case VI::vgpu_extract_lo:
    return int32Of(Ty, low32(A));
  default:
    return nullptr;
  }
}

Constant *foldGPUIntegerBinary(unsigned ID, Type *Ty, const APInt &A,
                               const APInt &B) {
  switch (ID) {
  case VI::vgpu_imax:
    return intOf(Ty, A.slt(B) ? B : A);
  case VI::vgpu_imin:
    return intOf(Ty, A.slt(B) ? A : B);
  case VI::vgpu_umax:
    return intOf(Ty, A.ult(B) ? B : A);
  case VI::vgpu_umin:
    return intOf(Ty, A.ult(B) ? A : B);
  case VI::vgpu_iadd_sat:
  case VI::vgpu_isub_sat:
  case VI::vgpu_uadd_sat:
  case VI::vgpu_usub_sat:
  case VI::vgpu_iadd_shr:
  case VI::vgpu_isub_shr:
  case VI::vgpu_uadd_shr:
  case VI::vgpu_usub_shr:
    return saturating(ID, Ty, A, B);
  case VI::vgpu_mul16:
    return int32Of(Ty, sext16(A) * sext16(B));
  case VI::vgpu_umul16:
  case VI::vgpu_umull16:
    return int32Of(Ty, low16(A) * low16(B));
  case VI::vgpu_smul24: {
    auto S24 = [](const APInt &X) {
      uint32_t L = low32(X) & 0xFFFFFF;
      return (L & 0x800000) ? L | 0xFF000000u : L;
    };
    return int32Of(Ty, S24(A) * S24(B));
  }
  case VI::vgpu_umul24:
    return int32Of(Ty, (low32(A) & 0xFFFFFF) * (low32(B) & 0xFFFFFF));
  case VI::vgpu_mulhi:
    return int32Of(Ty, static_cast<uint32_t>(
                           (uint64_t(low32(A)) * uint64_t(low32(B))) >> 32));
  case VI::vgpu_mulshi: {
    int64_t P = int64_t(int32_t(low32(A))) * int64_t(int32_t(low32(B)));
    return int32Of(Ty, static_cast<uint32_t>(static_cast<uint64_t>(P >> 32)));
  }
  case VI::vgpu_compose_i64:
    if (!Ty->isIntegerTy(64))
      return nullptr;
    return ConstantInt::get(Ty, uint64_t(low32(A)) | uint64_t(low32(B)) << 32);
  case VI::vgpu_getbit: {
    if (!Ty->isIntegerTy(1))
      return nullptr;
    unsigned W = A.getBitWidth();
    unsigned N = low32(B) & (W == 16 ? 15 : 31);
    return ConstantInt::get(Ty, N < W ? A[N] : 0);
  }
  case VI::vgpu_iabsneg: {
    if (B.getActiveBits() > 2)
      return nullptr;
    APInt Abs = A.isNegative() ? -A : A;
    switch (B.getZExtValue()) {
    case 0:
      return intOf(Ty, Abs);
    case 1:
      return intOf(Ty, -A);
    case 2:
      return intOf(Ty, -Abs);
    default:
      return nullptr;
    }
  }
  default:
    return nullptr;
  }
}

Constant *foldGPUIntegerTernary(unsigned ID, Type *Ty, const APInt &A,
                                const APInt &B, const APInt &C) {
  uint32_t Z = low16(A);
  uint32_t Add = low32(C);
  switch (ID) {
  case VI::vgpu_imad:
    return int32Of(Ty, Z * sext16(B) + Add);
  case VI::vgpu_umad:
    return int32Of(Ty, Z * low16(B) + Add);
  case VI::vgpu_mmadsh:
    return int32Of(
        Ty, Z * static_cast<uint32_t>(int32_t(int16_t(low32(B) >> 16))) + Add);
  case VI::vgpu_umadsh:
    return int32Of(Ty, Z * (low32(B) >> 16) + Add);
  case VI::vgpu_msad: {
    uint32_t Sum = Add;
    uint32_t X = low32(A), Y = low32(B);
    for (unsigned K = 0; K != 4; ++K) {
      int8_t D = int8_t(uint8_t((X >> (8 * K)) - (Y >> (8 * K))));
      Sum += D < 0 ? uint32_t(-int32_t(D)) : uint32_t(D);
    }
    return int32Of(Ty, Sum);
  }
  default:
    return nullptr;
  }
}

} // namespace fold
} // namespace vgpu
