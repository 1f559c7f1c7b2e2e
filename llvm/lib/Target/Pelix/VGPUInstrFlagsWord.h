//===- VGPUInstrFlagsWord.h - The instruction-flags word -----*- C++ -*-===//
//
// The 64-bit immediate that ends every ALU, move and conversion instruction,
// one row per field: name, first bit, width, and the text the instruction
// printer shows for it ("" where it shows none). Bits not listed pass
// through the selectors unchanged.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_INSTRFLAGSWORD_H
#define VGPU_INSTRFLAGSWORD_H

#include <cstdint>

#define VGPU_FLAGS_WORD_FIELDS(X)                                              \
  X(WriteMask, 0, 4, "")                                                       \
  X(Src1Modifier, 4, 2, "")                                                    \
  X(Src2Modifier, 6, 2, "")                                                    \
  X(Src3Modifier, 8, 2, "")                                                    \
  X(ShiftRight, 10, 1, "(shr)")                                                \
  X(Saturate, 11, 1, "(sat)")                                                  \
  X(Sync, 12, 1, "(sy)")                                                       \
  X(SyncSource, 13, 1, "(ss)")                                                 \
  X(Repeat, 14, 3, "(rpt")                                                     \
  X(NopCount, 17, 2, "(nop")                                                   \
  X(Ul, 20, 1, "(ul)")                                                         \
  X(Jp, 21, 1, "(jp)")                                                         \
  X(DestConvert, 23, 1, "")                                                    \
  X(PredicateResult, 24, 1, "")                                                \
  X(Rounding, 25, 2, "(even)")                                                 \
  X(ShiftIndex, 29, 1, "")                                                     \
  X(Src1Last, 38, 1, "(last)")                                                 \
  X(Src2Last, 39, 1, "(last)")                                                 \
  X(Src3Last, 40, 1, "(last)")                                                 \
  X(Uniformity, 60, 2, "")

namespace llvm {
namespace VGPUFlagsWord {

// Source modifiers: 1 negate, 2 absolute value, 3 both.
enum Modifier : unsigned { NoModifier = 0, Negate = 1, Absolute = 2 };

struct Field {
  unsigned Shift, Width;
  constexpr uint64_t mask() const {
    return ((uint64_t(1) << Width) - 1) << Shift;
  }
  // The field holding V.
  constexpr uint64_t operator()(uint64_t V) const {
    return (V << Shift) & mask();
  }
  constexpr unsigned get(uint64_t Word) const {
    return unsigned((Word & mask()) >> Shift);
  }
  constexpr uint64_t set(uint64_t Word, uint64_t V) const {
    return (Word & ~mask()) | (*this)(V);
  }
};

#define VGPU_FLAGS_WORD_FIELD(Name, Shift, Width, Printed)                     \
  constexpr Field Name{Shift, Width};
VGPU_FLAGS_WORD_FIELDS(VGPU_FLAGS_WORD_FIELD)
#undef VGPU_FLAGS_WORD_FIELD

// The source-modifier field of source K (0 to 2).
constexpr Field srcModifier(unsigned K) { return Field{4 + 2 * K, 2}; }

struct FieldRow {
  const char *Name;
  Field F;
  const char *Printed;
};

#define VGPU_FLAGS_WORD_ROW(Name, Shift, Width, Printed)                       \
  {#Name, Field{Shift, Width}, Printed},
inline constexpr FieldRow Fields[] = {
    VGPU_FLAGS_WORD_FIELDS(VGPU_FLAGS_WORD_ROW)};
#undef VGPU_FLAGS_WORD_ROW

} // namespace VGPUFlagsWord
} // namespace llvm

#endif // VGPU_INSTRFLAGSWORD_H
