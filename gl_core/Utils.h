//===- Utils.h - Type tables, record predicates and small helpers -*- C++
//-*-===//
//
// Shared by the metadata export, the linker and the validator: tables over
// the basic type codes of GLSL symbol records (byte 1 of the type word),
// predicates on records and symbol kinds, the sort orders of record lists,
// the version-directive and SPIR-V detection, a microsecond stopwatch, slot
// labels for dumps and constant-element conversions.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_UTILS_H
#define GL_CORE_UTILS_H

#include "vglc/vglc.h"

#include <cstdint>

namespace vglc {

//===----------------------------------------------------------------------===//
// Record fields
//===----------------------------------------------------------------------===//

// Basic type code: bits 8-15 of the type word.
inline uint32_t getBasicTypeCode(const VGLC_GLSL_SYMBOL &R) {
  return (R.typeWord >> 8) & 0xFF;
}
// Location: high half of the location word (0xFFFF none).
inline uint32_t getLocation(const VGLC_GLSL_SYMBOL &R) {
  return R.location >> 16;
}
// Symbol id, for built-ins the built-in id: low half of the location word.
inline uint32_t getBuiltInId(const VGLC_GLSL_SYMBOL &R) {
  return R.location & 0xFFFF;
}

//===----------------------------------------------------------------------===//
// Type tables
//===----------------------------------------------------------------------===//

uint32_t getComponentCount(uint32_t TypeCode);
uint32_t getTypeClass(uint32_t TypeCode);
uint32_t getMatrixColumnCount(uint32_t TypeCode);

struct TypeSizeAndAlignment {
  uint32_t Size;
  uint32_t Alignment;
};
// A code without a size in the table is a fatal internal error.
TypeSizeAndAlignment getTypeSizeAndAlignment(uint32_t TypeCode);

// Interpolation code from qualifier bits 0-5.
uint32_t getInterpolationCode(const VGLC_GLSL_SYMBOL &R);

// "Vertex" ... "Compute" for stage codes 0-5; empty for any other code.
const char *getStageName(uint32_t Stage);

//===----------------------------------------------------------------------===//
// Record and kind predicates
//===----------------------------------------------------------------------===//

inline uint32_t negateFlag(uint32_t Value) { return Value ^ 1u; }
bool isTransformFeedbackCopy(const VGLC_GLSL_SYMBOL &R);
bool isInterfaceOrUniformKind(uint32_t Kind);
inline bool isVersionCode1(uint32_t Value) { return Value == 1; }
inline bool isBelow2(uint32_t Value) { return Value < 2; }
bool isResourceKind(uint32_t Kind);
inline bool isSamplerKind(uint32_t Kind) { return Kind == 4; }
inline bool isImageKind(uint32_t Kind) { return Kind == 6; }
inline bool isAtomicCounterKind(uint32_t Kind) { return Kind == 7; }
bool hasOpaqueTypeCode34To40(const VGLC_GLSL_SYMBOL &R);
bool testBlockWordAndLocation(const VGLC_GLSL_SYMBOL &R);
bool isSamplerOutsideRange(uint32_t Kind, const VGLC_GLSL_SYMBOL &R);
bool checkResourceQualifierBits(uint32_t Kind, const VGLC_GLSL_SYMBOL &R);
bool hasSlotWordByte2(uint32_t Kind, const VGLC_GLSL_SYMBOL &R);
bool isBufferReadAsTexture(uint32_t Kind, const VGLC_GLSL_SYMBOL &R);
bool isClipOrCullDistance(const VGLC_GLSL_SYMBOL &R);

//===----------------------------------------------------------------------===//
// Source detection
//===----------------------------------------------------------------------===//

// The number of the "#version" directive that opens Source: 100 when there is
// none, 0 when it is not a valid directive.
uint32_t getGLSLVersionDirective(const char *Source);
// True when the first word, read unaligned, is the SPIR-V magic or its
// byte-swapped form.
bool isSpirvModule(const void *Source);

//===----------------------------------------------------------------------===//
// Microsecond stopwatch
//===----------------------------------------------------------------------===//

void startStopwatch(uint64_t *Start);
// Adds the microseconds since Start to the 64-bit accumulator at byte 40 of
// the compile-statistics record, when one is given.
void addStopwatchTime(uint64_t Start, void *StatsRecord);
constexpr unsigned StatsElapsedOffset = 40;

//===----------------------------------------------------------------------===//
// Dump labels, constants, component codes
//===----------------------------------------------------------------------===//

const char *getSlotTypeLabel(uint32_t SlotType);
const char *getBindGroupSlotTypeLabel(uint32_t SlotType);

// Basic kinds of a constant element.
enum ConstBasicKind : uint32_t {
  ConstFloat = 1,
  ConstInt = 2,
  ConstBool = 3,
  ConstUint = 4,
};
// Element is the element's 32 bits; any other kind is fatal.
int32_t constUnionElementToInt(uint32_t Kind, uint32_t Element);
uint32_t constUnionElementToFloatBits(uint32_t Kind, uint32_t Element);

float clampToHalfRange(float Value);
uint32_t getVectorComponentCode(uint32_t Value);

// Locations of the members of blocks with resource word 15.
void assignMemberLocations(VGLC_GLSL_SYMBOL *Records, uint32_t Count);

//===----------------------------------------------------------------------===//
// Sort orders of record lists
//===----------------------------------------------------------------------===//

using RecordOrder = bool (*)(const VGLC_GLSL_SYMBOL *,
                             const VGLC_GLSL_SYMBOL *);

bool compareByLocation(const VGLC_GLSL_SYMBOL *A, const VGLC_GLSL_SYMBOL *B);
bool compareByCountComponentsName(const VGLC_GLSL_SYMBOL *A,
                                  const VGLC_GLSL_SYMBOL *B);
bool compareByBlockIndex(const VGLC_GLSL_SYMBOL *A, const VGLC_GLSL_SYMBOL *B);
// 12-byte entries (three words), ordered by their second, then third word.
bool compareEntryKeys(const uint32_t *A, const uint32_t *B);

// Stable: records with equal keys keep their order.
void sortRecordPointers(VGLC_GLSL_SYMBOL **First, VGLC_GLSL_SYMBOL **Last,
                        RecordOrder Order);

} // namespace vglc

#endif // GL_CORE_UTILS_H
