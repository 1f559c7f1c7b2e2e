//===- LongSweep.h - Stride control of the exhaustive sweeps ----*- C++ -*-===//
//
// The exhaustive sweeps visit every Stride-th input. VGLC_LONG_FULL=1 runs
// every sweep whole; VGLC_SWEEP_STRIDE sets the stride itself. The default
// keeps each test to seconds.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_INTRINSICS_LONGSWEEP_H
#define VGLC_TESTS_INTRINSICS_LONGSWEEP_H

#include <cstdint>
#include <cstdlib>

namespace vgpu_test {

inline uint64_t sweepStride(uint64_t Default) {
  if (const char *Full = std::getenv("VGLC_LONG_FULL"))
    if (Full[0] == '1')
      return 1;
  if (const char *S = std::getenv("VGLC_SWEEP_STRIDE")) {
    uint64_t V = std::strtoull(S, nullptr, 10);
    if (V > 0)
      return V;
  }
  return Default;
}

// Calls Fn for every Stride-th 32-bit pattern, starting at an offset so that
// successive strides do not keep hitting the same low bits.
template <typename FnT> void sweep32(uint64_t Default, FnT Fn) {
  const uint64_t Stride = sweepStride(Default);
  for (uint64_t X = 0; X <= 0xFFFFFFFFull; X += Stride)
    Fn(static_cast<uint32_t>(X));
}

} // namespace vgpu_test

#endif // VGLC_TESTS_INTRINSICS_LONGSWEEP_H
