//===- StaticOBJStats.h - Static statistics of a hardware shader -*- C++ -*-===//
//
// The statistics record of one compiled shader: 727 little-endian 32-bit
// fields and two bytes, 2910 bytes without a pointer, copied as a whole.
// accumulateInstructionStats adds one element of an object to it, the
// object statistics fill it from a GPU object, printShaderStats writes the
// report. Field indices are in StaticOBJStatsFields.h.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_STATISTICS_STATICOBJSTATS_H
#define VGLC_VCC_STATISTICS_STATICOBJSTATS_H

#include "llvm/lib/VCC/Statistics/StaticOBJStatsFields.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace llvm {
class raw_ostream;
}

namespace vcc {

class MetadataContext;

constexpr size_t StaticOBJStatsSize = 4 * stats::NumStatsFields + 2;

struct StaticOBJStats {
  uint8_t Bytes[StaticOBJStatsSize];

  // Field 0 = 500, EI Position all ones, everything else zero.
  StaticOBJStats() { init(); }
  void init();

  uint32_t get(uint32_t Field) const {
    const uint8_t *P = Bytes + 4 * Field;
    return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 |
           uint32_t(P[3]) << 24;
  }
  void set(uint32_t Field, uint32_t V) {
    uint8_t *P = Bytes + 4 * Field;
    P[0] = uint8_t(V);
    P[1] = uint8_t(V >> 8);
    P[2] = uint8_t(V >> 16);
    P[3] = uint8_t(V >> 24);
  }
  void add(uint32_t Field, uint32_t V) { set(Field, get(Field) + V); }

  // Byte 1: zero in this system; byte 2: the maximal-waves line.
  uint8_t flagByte() const { return Bytes[4 * stats::NumStatsFields]; }
  void setFlagByte(uint8_t V) { Bytes[4 * stats::NumStatsFields] = V; }
  bool showMaximalWaves() const {
    return Bytes[4 * stats::NumStatsFields + 1] != 0;
  }
  void setShowMaximalWaves(bool V) {
    Bytes[4 * stats::NumStatsFields + 1] = V ? 1 : 0;
  }
};
static_assert(sizeof(StaticOBJStats) == 2910, "the record is 2910 bytes");
static_assert(stats::NumStatsFields == 727, "727 fields");

struct LoopRange {
  int32_t start = 0;
  int32_t end = 0;
  int32_t count = 1;
};

// What a walk over the shader code keeps; reset by detectShaderLoops.
struct StatsLoopState {
  uint32_t inPreamble = 0;
  uint32_t nextLoop = 0;
  uint32_t weight = 1;
  uint32_t lockStart = 0;
  uint32_t lockStartRepeats = 0;
  std::vector<LoopRange> loops;
  std::vector<const LoopRange *> activeLoops;
};

// Adds one element of section SectionType to Stats. Section 10 takes the
// instruction's two words (low first, any alignment); Loop may be null
// (then Index is -1). Types 1, 13, 20, 34 and 46 add their element as the
// object statistics do; every other type does nothing.
void accumulateInstructionStats(int32_t SectionType, const void *Element,
                                StaticOBJStats &Stats, StatsLoopState *Loop,
                                int32_t Index);

// The category steps of accumulateInstructionStats.
void closeLockRegion(const uint32_t Words[2], StaticOBJStats &Stats,
                     StatsLoopState *Loop);
uint32_t accumulateTextureStats(const uint32_t Words[2],
                                StaticOBJStats &Stats, StatsLoopState *Loop);
uint32_t accumulateLoadStoreStats(const uint32_t Words[2],
                                  StaticOBJStats &Stats, StatsLoopState *Loop,
                                  bool RepeatSide, bool NewEncoding);
uint32_t accumulateBarrierStats(const uint32_t Words[2],
                                StaticOBJStats &Stats, StatsLoopState *Loop);

// Finds the loops of Count instructions (two words each, low first) from
// their backward branches and their trip counts from integer compares with
// an immediate; resets the walk fields of State.
void detectShaderLoops(StatsLoopState &State, const uint32_t *Words,
                       uint32_t Count);

// Fills Stats from the context's object: 0, or a result with bit 0 set
// (Stats untouched) when the object or a required section cannot be read.
uint32_t computeShaderStats(MetadataContext &Context, StaticOBJStats &Stats);

// The report text; nothing with a null stream.
void printShaderStats(const StaticOBJStats &Stats, llvm::raw_ostream *OS);

} // namespace vcc

#endif // VGLC_VCC_STATISTICS_STATICOBJSTATS_H
