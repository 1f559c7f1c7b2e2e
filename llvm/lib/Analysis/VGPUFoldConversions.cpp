//===- VGPUFoldConversions.cpp - Vendor conversions on constants ----------===//
//
// llvm.vorx.<src>2<dst>(value, saturate, mode) folded to what the GPU's
// conversion instruction produces. Float sources convert by the routine of
// the destination's signedness and width; integer-to-integer conversions from
// 32-bit sources are left to the backend.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "VGPUFoldCases.h"
#include "intrinsics/GPUHalf.h"
#include "intrinsics/GPUNumberFormats.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/ADT/APSInt.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/VGPU/GpuFloat.h"

#include <algorithm>

using namespace llvm;

namespace VI = vgpu::Intrinsic;

namespace vgpu {
namespace fold {

namespace {

// Modes the GPU does not define convert toward zero.
uint32_t gpuMode(const APInt &Mode) {
  uint64_t M = Mode.getLoBits(8).getZExtValue();
  return M <= 3 ? uint32_t(M) : RoundTowardZero;
}

Constant *fromHalf(Type *Ty, const GPUHalf &H) {
  // A half-typed call gets the half constant; a float-typed one the widened
  // value.
  return floatOrHalfFromFloatBits(Ty, H.toFloatBits());
}

Constant *intFrom(Type *Ty, int64_t V) {
  if (!Ty->isIntegerTy())
    return nullptr;
  return ConstantInt::get(Ty, static_cast<uint64_t>(V), /*IsSigned=*/true);
}

uint32_t signedToFloat(int32_t V, uint32_t Mode) {
  if (V >= 0)
    return uint32ToFloatRounded(uint32_t(V), Mode);
  // Round the magnitude, with the directed modes turned for the sign.
  uint32_t M = 0u - uint32_t(V);
  if (Mode == RoundTowardPositive)
    Mode = RoundTowardNegative;
  else if (Mode == RoundTowardNegative)
    Mode = RoundTowardPositive;
  return uint32ToFloatRounded(M, Mode) | 0x80000000u;
}

Constant *fromInteger16(unsigned ID, Type *Ty, const APInt &Value, bool Sat,
                        uint32_t Mode) {
  uint32_t Low = Value.getLoBits(16).getZExtValue();
  int32_t S = int16_t(Low);
  switch (ID) {
  case VI::vorx_s162f16: {
    GPUHalf H;
    int32ToHalf(H, S, Mode);
    return fromHalf(Ty, H);
  }
  case VI::vorx_s162f32:
    return floatOrHalfFromFloatBits(Ty, int32ToFloat(S));
  case VI::vorx_s162s16:
  case VI::vorx_s162s32:
    return intFrom(Ty, S);
  case VI::vorx_s162u16:
  case VI::vorx_s162u32: {
    uint32_t R =
        ID == VI::vorx_s162u16 ? int16ToUInt16(S, Sat) : int16ToUInt32(S, Sat);
    return intFrom(Ty, int64_t(uint64_t(R)));
  }
  case VI::vorx_u162f16: {
    GPUHalf H;
    uint32ToHalf(H, Low, Mode);
    return fromHalf(Ty, H);
  }
  case VI::vorx_u162f32:
    return floatOrHalfFromFloatBits(Ty, uint32ToFloat(Low));
  case VI::vorx_u162s16:
    return intFrom(Ty, uint16ToInt16(Low, Sat));
  case VI::vorx_u162s32:
  case VI::vorx_u162u16:
  case VI::vorx_u162u32:
    return intFrom(Ty, Low);
  default:
    return nullptr;
  }
}

Constant *fromInteger32(unsigned ID, Type *Ty, const APInt &Value,
                        uint32_t Mode) {
  uint32_t X = static_cast<uint32_t>(Value.getLoBits(32).getZExtValue());
  switch (ID) {
  case VI::vorx_s322f16: {
    GPUHalf H;
    int32ToHalf(H, int32_t(X), Mode);
    return fromHalf(Ty, H);
  }
  case VI::vorx_u322f16: {
    GPUHalf H;
    uint32ToHalf(H, X, Mode);
    return fromHalf(Ty, H);
  }
  case VI::vorx_s322f32:
    return floatOrHalfFromFloatBits(Ty, signedToFloat(int32_t(X), Mode));
  case VI::vorx_u322f32:
    return floatOrHalfFromFloatBits(Ty, uint32ToFloatRounded(X, Mode));
  default:
    return nullptr;
  }
}

Constant *fromFloat(unsigned ID, Type *Ty, const APFloat &V,
                    const APInt &Mode) {
  switch (ID) {
  case VI::vorx_f162s16:
  case VI::vorx_f162s32:
  case VI::vorx_f162u16:
  case VI::vorx_f162u32:
  case VI::vorx_f322s16:
  case VI::vorx_f322s32:
  case VI::vorx_f322u16:
  case VI::vorx_f322u32:
    break;
  default:
    return nullptr; // float-to-float conversions stay
  }
  bool FromHalf = ID == VI::vorx_f162s16 || ID == VI::vorx_f162s32 ||
                  ID == VI::vorx_f162u16 || ID == VI::vorx_f162u32;
  bool Unsigned = ID == VI::vorx_f162u16 || ID == VI::vorx_f162u32 ||
                  ID == VI::vorx_f322u16 || ID == VI::vorx_f322u32;
  bool To16 = ID == VI::vorx_f322s16 || ID == VI::vorx_f322u16 ||
              ID == VI::vorx_f162s16 || ID == VI::vorx_f162u16;
  auto *IT = dyn_cast<IntegerType>(Ty);
  if (!IT)
    return nullptr;
  const fltSemantics &Src = V.getSemantics();
  if (FromHalf ? &Src != &APFloat::IEEEhalf() : &Src != &APFloat::IEEEsingle())
    return nullptr;
  RoundingMode RM;
  switch (Mode.getLoBits(8).getZExtValue()) {
  case 1:
    RM = RoundingMode::NearestTiesToEven;
    break;
  case 2:
    RM = RoundingMode::TowardPositive;
    break;
  case 3:
    RM = RoundingMode::TowardNegative;
    break;
  default:
    RM = RoundingMode::TowardZero;
    break;
  }
  LLVMContext &Ctx = Ty->getContext();
  GpuFloat G(V, &Ctx);
  // The conversion happens at the GPU's width for the destination (16 or 32
  // bits, by its signedness) and the result then fits the call's type.
  unsigned Width = To16 ? 16 : 32;
  APSInt R(32, Unsigned);
  bool Exact = false;
  APFloat::opStatus S = G.convertToInteger(R, RM, &Exact);
  if (G.rulesInForce()) {
    if (S != APFloat::opOK)
      return nullptr;
    if (To16 && !FromHalf) {
      int64_t Lo = Unsigned ? 0 : -32768;
      int64_t Hi = Unsigned ? 65535 : 32767;
      int64_t X = Unsigned ? int64_t(R.getZExtValue()) : R.getSExtValue();
      return intFrom(Ty, std::clamp(X, Lo, Hi));
    }
  } else {
    // IEEE: only an exact integer that the destination holds folds.
    APSInt Exactly(Width, Unsigned);
    if (V.convertToInteger(Exactly, RM, &Exact) != APFloat::opOK)
      return nullptr;
    R = Exactly.extend(32);
  }
  return intFrom(Ty, Unsigned ? int64_t(R.getZExtValue()) : R.getSExtValue());
}

} // namespace

Constant *foldVendorConversion(unsigned ID, Type *Ty,
                               ArrayRef<Constant *> Ops) {
  if (Ops.size() != 3 || !VI::isVGPUIntrinsic(ID) ||
      VI::getFamily(ID) != VI::Family::Vorx)
    return nullptr;
  auto *Sat = dyn_cast<ConstantInt>(Ops[1]);
  auto *Mode = dyn_cast<ConstantInt>(Ops[2]);
  if (!Sat || !Mode)
    return nullptr;
  if (auto *I = dyn_cast<ConstantInt>(Ops[0])) {
    uint32_t M = gpuMode(Mode->getValue());
    if (Constant *C = fromInteger16(ID, Ty, I->getValue(), !Sat->isZero(), M))
      return C;
    return fromInteger32(ID, Ty, I->getValue(), M);
  }
  auto *F = dyn_cast<ConstantFP>(Ops[0]);
  if (!F || !Sat->isZero())
    return nullptr;
  return fromFloat(ID, Ty, F->getValueAPF(), Mode->getValue());
}

} // namespace fold
} // namespace vgpu
