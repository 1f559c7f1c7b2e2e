//===- StatsInternal.h - Shared steps of the statistics ---------*- C++ -*-===//
//
// The section steps of the object statistics, also taken by
// accumulateInstructionStats for single elements of those sections.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_STATISTICS_STATSINTERNAL_H
#define VGLC_VCC_STATISTICS_STATSINTERNAL_H

#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"

namespace vcc {
namespace statsdetail {

// Shader information (section 1): assigned, or added for the register,
// scratch, footprint, single-pool and wave-count figures when Add is set.
void addShaderInfo(StaticOBJStats &S, const uint8_t *E, bool Add);
// Constant ranges (13), constant buffers (46), stage information (20),
// initial fetches (34).
void addConstantRange(StaticOBJStats &S, const uint8_t *E);
void addConstantBuffer(StaticOBJStats &S, const uint8_t *E);
void addStageInfo(StaticOBJStats &S, const uint8_t *E);
void addInitialFetch(StaticOBJStats &S, const uint8_t *E);

inline uint32_t word(const uint8_t *E, uint32_t N) {
  const uint8_t *P = E + 4 * N;
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 |
         uint32_t(P[3]) << 24;
}

} // namespace statsdetail
} // namespace vcc

#endif // VGLC_VCC_STATISTICS_STATSINTERNAL_H
