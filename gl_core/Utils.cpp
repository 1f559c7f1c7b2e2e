//===- Utils.cpp - Type tables, record predicates and small helpers ------===//
//
// The tables cover the basic type codes 0-29 (scalars, vectors, float
// matrices) and treat the codes above as opaque. Records are read through
// their documented words only.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Utils.h"

#include "gl_parser/MachineIndependent/VersionDirective.h"
#include "llvm/ADT/bit.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/time.h>

namespace vglc {

namespace {

constexpr uint32_t bit(unsigned N) { return 1u << N; }

// These nine codes form three groups of three: the group gives the column count and the place
// within it the components of one column.
bool isMatrixCode(uint32_t Code) { return Code >= 21 && Code <= 29; }

// Sampler, texture and the plain sampler type: the opaque member types.
bool isOpaqueMemberCode(uint32_t Code) {
  // Codes 74 to 96 lie between the two ranges and are not opaque here, so assignMemberLocations
  // treats them like plain data.
  return (Code >= 30 && Code <= 73) || (Code >= 97 && Code <= 140) ||
         Code == 141;
}

} // namespace

//===----------------------------------------------------------------------===//
// Type tables
//===----------------------------------------------------------------------===//

uint32_t getComponentCount(uint32_t TypeCode) {
  // From code 9 on, sizes 2, 3 and 4 repeat: code 13 gives 2 + 4 % 3 = 3. For a matrix this counts
  // one column, not the whole: code 22 also gives 3, though it has two columns. Codes above 29
  // count as 4.
  if (TypeCode <= 8)
    return 1;
  if (TypeCode <= 29)
    return 2 + (TypeCode - 9) % 3;
  return 4;
}

// Class 2 holds code 0, codes 9 to 11 and the matrices. Everything else, opaque codes included,
// falls into class 1 without an error.
uint32_t getTypeClass(uint32_t TypeCode) {
  if (TypeCode == 0 || (TypeCode >= 9 && TypeCode <= 11) ||
      isMatrixCode(TypeCode))
    return 2;
  return 1;
}

uint32_t getMatrixColumnCount(uint32_t TypeCode) {
  if (!isMatrixCode(TypeCode))
    return 0;
  // Integer division gives each group of three one count: code 25 yields 2 + 4 / 3 = 3 columns.
  return 2 + (TypeCode - 21) / 3;
}

TypeSizeAndAlignment getTypeSizeAndAlignment(uint32_t TypeCode) {
  // Sizes are in bytes and not rounded up to the alignment, so a caller that lays out consecutive
  // values must pad them itself. A matrix is columns times components times 4, aligned like one
  // column: code 25 is 3 * 3 * 4 = 36 bytes at alignment 16.
  switch (TypeCode) {
  case 0:
  case 1:
  case 2:
  case 7:
    return {4, 4};
  case 9:
  case 12:
  case 15:
  case 18:
  case 96:
    return {8, 8};
  case 10:
  case 13:
  case 16:
  case 19:
    return {12, 16};
  case 11:
  case 14:
  case 17:
  case 20:
    return {16, 16};
  case 21:
    return {16, 8};
  case 22:
    return {24, 16};
  case 23:
    return {32, 16};
  case 24:
    return {24, 8};
  case 25:
    return {36, 16};
  case 26:
  case 28:
    return {48, 16};
  case 27:
    return {32, 8};
  case 29:
    return {64, 16};
  // Codes 3 to 6 and 8 end here too, although getComponentCount accepts them as single components.
  // Callers must rule them out first.
  default:
    VGPU_UNREACHABLE("type code without size and alignment");
  }
}

// The order of the tests sets the priority when several bits are present: bit 0, then 5, 3 and 4.
// Bit 2 only picks the variant within the last three results, so bits 2 and 3 give 5, while bits 0
// and 2 still give 1. No bits at all give 2.
uint32_t getInterpolationCode(const VGLC_GLSL_SYMBOL &R) {
  uint32_t Q = R.flags;
  bool NoPerspective = Q & bit(2);
  if (Q & bit(0))
    return 1;
  if (Q & bit(5))
    return 0;
  if (Q & bit(3))
    return NoPerspective ? 5 : 3;
  if (Q & bit(4))
    return NoPerspective ? 7 : 6;
  return NoPerspective ? 4 : 2;
}

const char *getStageName(uint32_t Stage) {
  static const char *const Names[] = {"Vertex",
                                      "Tessellation Control",
                                      "Tessellation Eval",
                                      "Geometry",
                                      "Fragment",
                                      "Compute"};
  return Stage < 6 ? Names[Stage] : "";
}

//===----------------------------------------------------------------------===//
// Record and kind predicates
//===----------------------------------------------------------------------===//

bool isTransformFeedbackCopy(const VGLC_GLSL_SYMBOL &R) {
  return (R.linkWord & (bit(3) | bit(4))) != 0;
}

// Kinds 4 and 6 also satisfy isResourceKind, so the two predicates do not split the kinds into
// separate sets.
bool isInterfaceOrUniformKind(uint32_t Kind) {
  switch (Kind) {
  case 0:
  case 1:
  case 3:
  case 4:
  case 6:
  case 9:
  case 13:
  case 14:
  case 17:
  case 18:
    return true;
  default:
    return false;
  }
}

bool isResourceKind(uint32_t Kind) {
  return Kind == 2 || Kind == 4 || Kind == 6 || Kind == 7 || Kind == 8;
}

bool hasOpaqueTypeCode34To40(const VGLC_GLSL_SYMBOL &R) {
  uint32_t Code = getBasicTypeCode(R);
  return Code >= 34 && Code <= 40;
}

// The high half of structIndex must be nonzero first. A record without a location (0xFFFF) can
// then pass only through bit 16.
bool testBlockWordAndLocation(const VGLC_GLSL_SYMBOL &R) {
  if ((R.structIndex >> 16) == 0)
    return false;
  return getLocation(R) == 0 || (R.flags & bit(16));
}

// Code 141 lies outside the range as well, so it answers true along with codes 30 to 73.
bool isSamplerOutsideRange(uint32_t Kind, const VGLC_GLSL_SYMBOL &R) {
  uint32_t Code = getBasicTypeCode(R);
  return Kind == 4 && (Code < 97 || Code > 140);
}

// Each kind has its own test. The result is never true together with isBufferReadAsTexture: for
// kind 6 the two are exact opposites, and for kind 8 they need opposite states of bit 20. A kind 8
// record with neither bit 19 nor bit 20 fails both.
bool checkResourceQualifierBits(uint32_t Kind, const VGLC_GLSL_SYMBOL &R) {
  switch (Kind) {
  case 8:
    return (R.flags & bit(20)) != 0;
  case 6:
    return (R.flags & bit(19)) == 0;
  case 4:
    return getBasicTypeCode(R) != 141;
  default:
    return false;
  }
}

bool hasSlotWordByte2(uint32_t Kind, const VGLC_GLSL_SYMBOL &R) {
  // Only 0xFF means no value; a zero byte counts as present.
  return Kind == 4 && ((R.slots >> 16) & 0xFF) != 0xFF;
}

bool isBufferReadAsTexture(uint32_t Kind, const VGLC_GLSL_SYMBOL &R) {
  if (Kind == 6)
    return (R.flags & bit(19)) != 0;
  if (Kind == 8)
    return (R.flags & bit(19)) && !(R.flags & bit(20));
  return false;
}

// The low half of the location word is a built-in id only for built-ins, so the caller must
// already know that R is one.
bool isClipOrCullDistance(const VGLC_GLSL_SYMBOL &R) {
  uint32_t Id = getBuiltInId(R);
  return Id == 1 || Id == 2;
}

//===----------------------------------------------------------------------===//
// Source detection
//===----------------------------------------------------------------------===//

uint32_t getGLSLVersionDirective(const char *Source) {
  return scanVersionDirective(Source).version;
}

// No length is passed: a non-null Source must have at least four readable bytes.
bool isSpirvModule(const void *Source) {
  constexpr uint32_t SpirvMagic = 0x07230203;
  if (!Source)
    return false;
  // Client words need not be aligned; a byte-swapped magic is a SPIR-V
  // module too (which the front end then refuses by its header).
  uint32_t Word;
  std::memcpy(&Word, Source, sizeof(Word));
  return Word == SpirvMagic || Word == __builtin_bswap32(SpirvMagic);
}

//===----------------------------------------------------------------------===//
// Microsecond stopwatch
//===----------------------------------------------------------------------===//

namespace {
uint64_t nowMicroseconds() {
  timeval TV;
  gettimeofday(&TV, nullptr);
  // Widening before the multiplication keeps the product in 64 bits whatever the width of tv_sec.
  return uint64_t(TV.tv_sec) * 1000000u + uint64_t(TV.tv_usec);
}
} // namespace

void startStopwatch(uint64_t *Start) { *Start = nowMicroseconds(); }

void addStopwatchTime(uint64_t Start, void *StatsRecord) {
  if (!StatsRecord)
    return;
  uint64_t Now = nowMicroseconds();
  // The wall clock may step back; such a phase counts as no time.
  uint64_t Elapsed = Now > Start ? Now - Start : 0;
  // The record is untyped, so the field is reached by byte offset and copied with memcpy, which
  // needs no alignment. The record must span at least 48 bytes, and its total must be initialised
  // before the first call because it is added to, not replaced.
  auto *Field = static_cast<unsigned char *>(StatsRecord) + StatsElapsedOffset;
  uint64_t Total;
  std::memcpy(&Total, Field, sizeof(Total));
  Total += Elapsed;
  std::memcpy(Field, &Total, sizeof(Total));
}

//===----------------------------------------------------------------------===//
// Dump labels, constants, component codes
//===----------------------------------------------------------------------===//

const char *getSlotTypeLabel(uint32_t SlotType) {
  static const char *const Labels[] = {
      "Texture:", "Sampler:", "CBuffer:",        "Vertex:",     "RWBuffer:",
      "Image:",   "ROImage:", "SamplerTexture:", "InputTarget:"};
  return SlotType < 9 ? Labels[SlotType] : "";
}

// The numbering differs from getSlotTypeLabel: code 3 is "RWBuffer:" here but "Vertex:" there, so
// the codes cannot be exchanged.
const char *getBindGroupSlotTypeLabel(uint32_t SlotType) {
  static const char *const Labels[] = {
      "Texture:", "Sampler:", "CBuffer:", "RWBuffer:", "Vertex:"};
  return SlotType < 5 ? Labels[SlotType] : "";
}


int32_t constUnionElementToInt(uint32_t Kind, uint32_t Element) {
  switch (Kind) {
  case ConstFloat: {
    // Truncates toward zero; out-of-range values saturate and NaN gives 0
    // rather than an undefined conversion.
    float F = llvm::bit_cast<float>(Element);
    if (std::isnan(F))
      return 0;
    // INT32_MAX has no exact float form, so the bound is 2^31 itself, the first value that no
    // longer fits. NaN had to be handled earlier because it fails both comparisons and would reach
    // the cast.
    if (F >= 2147483648.0f)
      return INT32_MAX;
    if (F <= -2147483648.0f)
      return INT32_MIN;
    return static_cast<int32_t>(F);
  }
  case ConstInt:
  case ConstUint:
    // Unsigned values keep their bits rather than saturate: 0xFFFFFFFF becomes -1.
    return static_cast<int32_t>(Element);
  case ConstBool:
    return Element != 0;
  default:
    VGPU_UNREACHABLE("constant element of an unknown basic kind");
  }
}

uint32_t constUnionElementToFloatBits(uint32_t Kind, uint32_t Element) {
  switch (Kind) {
  case ConstFloat:
    return Element;
  case ConstInt:
    // The signed cast must come before the float conversion: 0xFFFFFFFF gives -1.0f here, but
    // 4294967296.0f as ConstUint.
    return llvm::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(Element)));
  case ConstUint:
    return llvm::bit_cast<uint32_t>(static_cast<float>(Element));
  case ConstBool:
    return llvm::bit_cast<uint32_t>(Element != 0 ? 1.0f : 0.0f);
  default:
    VGPU_UNREACHABLE("constant element of an unknown basic kind");
  }
}

// Infinities become plus or minus 65504, the largest finite half value. NaN fails both comparisons
// and is returned unchanged.
float clampToHalfRange(float Value) {
  constexpr float HalfMax = 65504.0f;
  if (Value > HalfMax)
    return HalfMax;
  if (Value < -HalfMax)
    return -HalfMax;
  return Value;
}

// The mapping is not monotonic: 3 gives 3 but 4 gives 2. Zero and values above 7 share code 1 with
// the input 2.
uint32_t getVectorComponentCode(uint32_t Value) {
  static const uint32_t Codes[] = {0, 1, 3, 2, 4, 6, 7};
  return Value >= 1 && Value <= 7 ? Codes[Value - 1] : 1;
}

void assignMemberLocations(VGLC_GLSL_SYMBOL *Records, uint32_t Count) {
  constexpr uint32_t MemberLocationBlockSlot = 15;
  for (uint32_t I = 0; I < Count; ++I) {
    VGLC_GLSL_SYMBOL &R = Records[I];
    auto *Member = static_cast<const VGLC_GLSL_BLOCK_MEMBER *>(R.blockMember);
    if (!Member || !Member->parent ||
        Member->parent->kindWord != MemberLocationBlockSlot)
      continue;
    VGPU_ASSERT(Member->second, "block member without its second record");
    // The mask keeps the sum within 16 bits, so it fits either half of the location word.
    uint32_t Loc =
        (getLocation(*Member->second) + uint32_t(Member->secondValue)) & 0xFFFF;
    // An opaque member has its binding reset and its low half cleared. With a second record at
    // location 3 and a secondValue of 2, it gets 0x00050000, and any other member 0x00050005.
    // Either way the low half no longer holds the id that getBuiltInId would read.
    if (isOpaqueMemberCode(getBasicTypeCode(R))) {
      R.binding = 0;
      R.location = Loc << 16;
    } else {
      R.location = Loc << 16 | Loc;
    }
  }
}

//===----------------------------------------------------------------------===//
// Sort orders
//===----------------------------------------------------------------------===//

bool compareByLocation(const VGLC_GLSL_SYMBOL *A, const VGLC_GLSL_SYMBOL *B) {
  // Records without a location hold 0xFFFF and therefore sort last.
  return getLocation(*A) < getLocation(*B);
}

// Larger element counts come first, then more components, then names in ascending order. A matrix
// ranks by one column, so code 21 counts as 2 and follows code 11 at equal element counts. A null
// name compares as an empty one.
bool compareByCountComponentsName(const VGLC_GLSL_SYMBOL *A,
                                  const VGLC_GLSL_SYMBOL *B) {
  uint32_t CountA = A->elementCount & 0xFFFF, CountB = B->elementCount & 0xFFFF;
  if (CountA != CountB)
    return CountA > CountB;
  uint32_t CompA = getComponentCount(getBasicTypeCode(*A));
  uint32_t CompB = getComponentCount(getBasicTypeCode(*B));
  if (CompA != CompB)
    return CompA > CompB;
  return std::strcmp(A->name ? A->name : "", B->name ? B->name : "") < 0;
}

bool compareByBlockIndex(const VGLC_GLSL_SYMBOL *A, const VGLC_GLSL_SYMBOL *B) {
  auto IsMember = [](const VGLC_GLSL_SYMBOL *R) {
    return (R->flags & bit(22)) != 0;
  };
  // Both indices are read as signed, so 0xFFFF is -1 and sorts before 0, unlike in
  // compareByLocation.
  auto BlockIndex = [](const VGLC_GLSL_SYMBOL *R) {
    return int16_t(R->bindingStride >> 16);
  };
  auto BlockArrayIndex = [](const VGLC_GLSL_SYMBOL *R) {
    return int16_t(R->structIndex & 0xFFFF);
  };
  bool MemberA = IsMember(A), MemberB = IsMember(B);
  // In a mixed list the non-members come first, which keeps the order strict.
  if (MemberA != MemberB)
    return MemberB;
  if (MemberA && BlockIndex(A) != BlockIndex(B))
    return BlockIndex(A) < BlockIndex(B);
  // Reached by two non-members, whose block index is ignored, or by two members of the same block.
  return BlockArrayIndex(A) < BlockArrayIndex(B);
}

// Word 0 takes no part, so entries that differ only there compare equal.
bool compareEntryKeys(const uint32_t *A, const uint32_t *B) {
  if (A[1] != B[1])
    return A[1] < B[1];
  return A[2] < B[2];
}

void sortRecordPointers(VGLC_GLSL_SYMBOL **First, VGLC_GLSL_SYMBOL **Last,
                        RecordOrder Order) {
  // Only the pointers move; the records stay in place. Last is one past the end, and Order must
  // return false for equal records, as the comparisons above do.
  std::stable_sort(First, Last, Order);
}

} // namespace vglc
