//===- GPUMathEmulator.h - Model of the GPU's special-function unit -*- C++ -*-//
//
// Reproduces the GPU's special-function results bit for bit in integer
// arithmetic: special values first, then a table segment picked by the
// significand, a fixed-point quadratic (or a linear interpolation for the
// half-precision operations) and the unit's rounding. An emulator owns copies
// of its coefficient tables; it is built and released within one fold and
// never shared between threads.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_INTRINSICS_GPUMATHEMULATOR_H
#define VGLC_INTRINSICS_GPUMATHEMULATOR_H

#include "intrinsics/GPUMathEmulatorTables.h"
#include "intrinsics/GPURcpUnit.h"

#include <cstdint>
#include <memory>

namespace vgpu {

// Operation slots of GPUMathEmulator::run. Slot 8 holds no operation.
enum GPUMathOp : uint32_t {
  OpRcp = 0,
  OpRsq = 1,
  OpLog2 = 2,
  OpExp2 = 3,
  OpSin = 4,
  OpCos = 5,
  OpSqrt = 6,
  OpSinHalfPi = 7,
  OpHalfRsq = 9,
  OpHalfLog2 = 10,
  OpHalfExp2 = 11,
};

class GPUMathEmulator {
public:
  static constexpr unsigned NumSlots = 12;

  GPUMathEmulator();
  ~GPUMathEmulator();
  GPUMathEmulator(const GPUMathEmulator &) = delete;
  GPUMathEmulator &operator=(const GPUMathEmulator &) = delete;

  // Runs the operation of Slot on Operand and stores its result through Out.
  // The half-precision slots see only the low 16 bits of Operand. A slot
  // without an operation is a fatal error.
  void run(uint32_t Operand, uint32_t Slot, uint32_t *Out);

  // Single precision, on float bit patterns.
  uint32_t rcp(uint32_t X);
  uint32_t rsq(uint32_t X);
  uint32_t sqrt(uint32_t X);
  uint32_t exp2(uint32_t X);
  uint32_t log2(uint32_t X);
  uint32_t sin(uint32_t X);
  uint32_t cos(uint32_t X);
  // sin(pi * x / 2) for |x| <= 1; NaN outside.
  uint32_t sinHalfPi(uint32_t X);
  // sin(pi * r / 2) for a position r in quarter turns.
  uint32_t sinKernel(uint32_t R, bool RangeCheck);

  // Half precision: a word of two halves in, a word of two results out.
  uint32_t halfRsq2(uint32_t Pair);
  uint32_t halfLog2x2(uint32_t Pair);
  uint32_t halfExp2x2(uint32_t Pair);
  // One half in, one half out.
  uint32_t halfLog2(uint32_t H);

private:
  using Operation = uint32_t (GPUMathEmulator::*)(uint32_t);

  void buildTables();
  uint16_t halfRsq(uint32_t H) const;
  uint16_t halfExp2(uint32_t H) const;

  GPURcpUnit RcpUnit;
  Operation Slots[NumSlots];
  std::unique_ptr<GPUCoefficients[]> SinTable;
  std::unique_ptr<GPUCoefficients[]> LogTable;
  std::unique_ptr<GPUCoefficients[]> SqrtTable;
  std::unique_ptr<GPUCoefficients[]> RsqTable;
  std::unique_ptr<GPUCoefficients[]> ExpTable;
  std::unique_ptr<uint32_t[]> HalfRsqTable;
  std::unique_ptr<uint32_t[]> HalfLogTable;
  std::unique_ptr<uint32_t[]> HalfExpTable;
};

// 2^x through a freshly built emulator (slot 3).
uint32_t emulateExp2(uint32_t FloatBits);
// The host-library exponential used before the emulated one existed.
uint32_t exp2Fallback(uint32_t FloatBits, uint32_t Saturate);

} // namespace vgpu

#endif // VGLC_INTRINSICS_GPUMATHEMULATOR_H
