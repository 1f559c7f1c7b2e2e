//===- GPUMathEmulatorBits.h - Bit helpers of the math emulator -*- C++ -*-===//
//
// Field access and assembly of single-precision patterns as the GPU's
// special-function unit does them, and its rounding of fixed-point results.
// All arithmetic is unsigned 32-bit and wraps.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_INTRINSICS_GPUMATHEMULATORBITS_H
#define VGLC_INTRINSICS_GPUMATHEMULATORBITS_H

#include <cstdint>

namespace vgpu {
namespace emu {

constexpr uint32_t CanonicalNaN = 0x7FC00000;
constexpr uint32_t PosInf = 0x7F800000;
constexpr uint32_t NegInf = 0xFF800000;
constexpr uint32_t NegZero = 0x80000000;
constexpr uint32_t One = 0x3F800000;

inline uint32_t floatMantissa24(uint32_t X) { return (X & 0x7FFFFF) | 0x800000; }
inline int32_t floatExponent(uint32_t X) {
  return static_cast<int32_t>((X >> 23) & 255) - 127;
}
inline uint32_t floatSignBit(uint32_t X) { return X >> 31; }
inline uint32_t setFloatSign(uint32_t X, uint32_t Sign) {
  return (X & 0x7FFFFFFF) | Sign << 31;
}
// The exponent field is (E + 127) mod 256; only the low 23 bits of M enter.
inline uint32_t makeFloat(uint32_t Sign, int32_t E, uint32_t M) {
  return (Sign << 31 | (M & 0x7FFFFF)) +
         ((0x3F800000u + (static_cast<uint32_t>(E) << 23)) & 0x7F800000u);
}
inline uint32_t makeFloatBiased(uint32_t Sign, uint32_t E, uint32_t M) {
  return (Sign << 31 | (E & 255) << 23) + (M & 0x7FFFFF);
}

inline bool isNaN(uint32_t X) { return (X & 0x7FFFFFFF) > 0x7F800000; }
// Denormal operands count as zero of their sign.
inline uint32_t flushed(uint32_t X) {
  return (X & 0x7F800000) ? X : (X & 0x80000000);
}

inline uint32_t rnd(uint32_t V) { return (V >> 8) + ((V & 0xFF) > 128); }
inline uint32_t rndsat(uint32_t V) {
  return (V >> 8) + ((V >> 8) < 0xFFFFFF && (V & 0xFF) > 128);
}

inline uint64_t mul64(uint32_t A, uint32_t B) {
  return static_cast<uint64_t>(A) * B;
}

} // namespace emu
} // namespace vgpu

#endif // VGLC_INTRINSICS_GPUMATHEMULATORBITS_H
