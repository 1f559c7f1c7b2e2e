// Type tables, record predicates, the version directive and SPIR-V
// detection, the stopwatch, constant conversions and the record orders.
#include "gl_core/Utils.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace vglc;

namespace {

// The zero fill leaves every word and pointer of the record zero, so a test sets just the words
// its function reads. The type code sits from bit 8 of typeWord upwards: record(11) gives 0x0B00
// there.
VGLC_GLSL_SYMBOL record(uint32_t TypeCode = 0) {
  VGLC_GLSL_SYMBOL R;
  std::memset(&R, 0, sizeof(R));
  R.typeWord = TypeCode << 8;
  return R;
}

// Copies the bytes because a pointer cast would break the aliasing rules. Constant elements are
// passed as raw 32-bit words, so float inputs and results are handled as bits.
uint32_t floatBits(float F) {
  uint32_t B;
  std::memcpy(&B, &F, sizeof(B));
  return B;
}

// For matrix codes the component count is that of one column, not of the whole matrix: code 24
// gives 2 components and 3 columns. Codes that are no matrix give 0 columns.
TEST(TypeTables, ComponentsClassesAndColumns) {
  struct Row {
    uint32_t Code, Components, Class, Columns;
  } Rows[] = {
      {0, 1, 2, 0},  {1, 1, 1, 0},  {8, 1, 1, 0},   {9, 2, 2, 0},
      {10, 3, 2, 0}, {11, 4, 2, 0}, {12, 2, 1, 0},  {17, 4, 1, 0},
      {20, 4, 1, 0}, {21, 2, 2, 2}, {22, 3, 2, 2},  {23, 4, 2, 2},
      {24, 2, 2, 3}, {26, 4, 2, 3}, {27, 2, 2, 4},  {29, 4, 2, 4},
      {30, 4, 1, 0}, {96, 4, 1, 0}, {141, 4, 1, 0},
  };
  for (const Row &R : Rows) {
    EXPECT_EQ(getComponentCount(R.Code), R.Components) << R.Code;
    EXPECT_EQ(getTypeClass(R.Code), R.Class) << R.Code;
    EXPECT_EQ(getMatrixColumnCount(R.Code), R.Columns) << R.Code;
  }
}

// Matrix sizes hold no padding between columns, even where the alignment is larger than a column:
// code 25 has three columns of 12 bytes and gives 36, with alignment 16.
TEST(TypeTables, SizeAndAlignment) {
  struct Row {
    uint32_t Code, Size, Align;
  } Rows[] = {{0, 4, 4},    {7, 4, 4},    {9, 8, 8},    {96, 8, 8},
              {10, 12, 16}, {19, 12, 16}, {11, 16, 16}, {20, 16, 16},
              {21, 16, 8},  {22, 24, 16}, {23, 32, 16}, {24, 24, 8},
              {25, 36, 16}, {26, 48, 16}, {27, 32, 8},  {28, 48, 16},
              {29, 64, 16}};
  for (const Row &R : Rows) {
    TypeSizeAndAlignment S = getTypeSizeAndAlignment(R.Code);
    EXPECT_EQ(S.Size, R.Size) << R.Code;
    EXPECT_EQ(S.Alignment, R.Align) << R.Code;
  }
  // Codes the table has no size for are internal errors.
  for (uint32_t Code : {3u, 8u, 30u, 95u, 141u})
    EXPECT_THROW(getTypeSizeAndAlignment(Code), vgpu::FatalError) << Code;
}

// The flag bits have a precedence. Bit 3 wins over bit 4, since both together give 3 just as bit 3
// alone does, and bit 5 turns that 3 into 0. Bit 2 moves the code on: 2 becomes 4, 3 becomes 5 and
// 6 becomes 7.
TEST(TypeTables, InterpolationCodesAndStageNames) {
  struct Row {
    uint32_t Flags, Code;
  } Rows[] = {
      {0, 2},
      {1u << 2, 4},
      {1u << 0 | 1u << 5, 1},
      {1u << 5 | 1u << 3, 0},
      {1u << 3, 3},
      {1u << 3 | 1u << 2, 5},
      {1u << 4, 6},
      {1u << 4 | 1u << 2, 7},
      {1u << 3 | 1u << 4, 3},
      {1u << 6, 2}, // bits above 5 do not take part
  };
  for (const Row &R : Rows) {
    VGLC_GLSL_SYMBOL S = record();
    S.flags = R.Flags;
    EXPECT_EQ(getInterpolationCode(S), R.Code) << std::hex << R.Flags;
  }
  EXPECT_STREQ(getStageName(0), "Vertex");
  EXPECT_STREQ(getStageName(2), "Tessellation Eval");
  EXPECT_STREQ(getStageName(5), "Compute");
  // A number past the last stage gives an empty string and not a null pointer, which EXPECT_STREQ
  // would tell apart.
  EXPECT_STREQ(getStageName(6), "");
}

TEST(Predicates, Kinds) {
  // Kinds 4 and 6 are in both lists, so the two predicates do not exclude each other.
  const std::vector<uint32_t> Interface = {0, 1, 3, 4, 6, 9, 13, 14, 17, 18};
  const std::vector<uint32_t> Resource = {2, 4, 6, 7, 8};
  // The loop runs on to 19 and 20, past the highest listed kind, so that a range check reaching
  // too far fails.
  for (uint32_t K = 0; K < 21; ++K) {
    bool InInterface =
        std::find(Interface.begin(), Interface.end(), K) != Interface.end();
    bool InResource =
        std::find(Resource.begin(), Resource.end(), K) != Resource.end();
    EXPECT_EQ(isInterfaceOrUniformKind(K), InInterface) << K;
    EXPECT_EQ(isResourceKind(K), InResource) << K;
    EXPECT_EQ(isSamplerKind(K), K == 4) << K;
    EXPECT_EQ(isImageKind(K), K == 6) << K;
    EXPECT_EQ(isAtomicCounterKind(K), K == 7) << K;
  }
  EXPECT_EQ(negateFlag(0), 1u);
  // Only bit 0 is flipped: 7 becomes 6, where a logical not would give 0.
  EXPECT_EQ(negateFlag(7), 6u);
  EXPECT_TRUE(isVersionCode1(1));
  EXPECT_FALSE(isVersionCode1(2));
  EXPECT_TRUE(isBelow2(1));
  EXPECT_FALSE(isBelow2(2));
}

TEST(Predicates, RecordWords) {
  VGLC_GLSL_SYMBOL R = record();
  R.linkWord = 1u << 4;
  EXPECT_TRUE(isTransformFeedbackCopy(R));
  // Bit 4 is clear now while bits 2 and 5 are set, which shows that these two do not make a record
  // a copy.
  R.linkWord = 1u << 5 | 1u << 2;
  EXPECT_FALSE(isTransformFeedbackCopy(R));

  for (uint32_t Code = 0; Code < 160; ++Code) {
    VGLC_GLSL_SYMBOL S = record(Code);
    S.typeWord |= 0xFF0000FFu; // neighbouring bytes do not take part
    EXPECT_EQ(hasOpaqueTypeCode34To40(S), Code >= 34 && Code <= 40) << Code;
    // Both ends belong to the range, so codes 97 and 140 give false for kind 4. The next check
    // passes kind 6 with the same codes and expects false throughout, since the kind is tested as
    // well.
    EXPECT_EQ(isSamplerOutsideRange(4, S), Code < 97 || Code > 140) << Code;
    EXPECT_FALSE(isSamplerOutsideRange(6, S));
  }

  // Blending mask in the high half of word 18; location in word 15's high half.
  VGLC_GLSL_SYMBOL B = record();
  // The changes to B build on each other, so their order matters. The result needs a nonzero mask
  // together with either location 0 or bit 16 of flags: location 3 fails until that bit is set.
  B.location = 0x0000'0009; // location 0, built-in id 9
  EXPECT_FALSE(testBlockWordAndLocation(B));
  B.structIndex = 0x0001'0000;
  EXPECT_TRUE(testBlockWordAndLocation(B));
  B.location = 0x0003'0000;
  EXPECT_FALSE(testBlockWordAndLocation(B));
  B.flags = 1u << 16;
  EXPECT_TRUE(testBlockWordAndLocation(B));
  // Fills the low half alone, which leaves the mask zero. Bit 16 of flags is still set from the
  // step before, so this shows that the bit cannot stand in for the mask.
  B.structIndex = 0x0000'FFFF;
  EXPECT_FALSE(testBlockWordAndLocation(B));

  VGLC_GLSL_SYMBOL Id = record();
  for (uint32_t BuiltIn : {0u, 1u, 2u, 3u}) {
    // The location half is 1 in each round, so comparing the whole word, 0x00010001 for id 1,
    // would fail here.
    Id.location = 0x0001'0000 | BuiltIn;
    EXPECT_EQ(isClipOrCullDistance(Id), BuiltIn == 1 || BuiltIn == 2);
  }
  Id.location = 0x0001'0000;
  EXPECT_FALSE(isClipOrCullDistance(Id)) << "the location half is not an id";
}

// What the bits mean depends on the kind. Kind 8 qualifies through bit 20 and reads as a texture
// when bit 19 is set and bit 20 clear. Kind 6 qualifies while bit 19 is clear. Kind 4 goes by the
// type code, 31 but not 141. Kinds 2 and 7 give false even with bit 20 set.
TEST(Predicates, ResourceBits) {
  const uint32_t B19 = 1u << 19, B20 = 1u << 20;
  struct Row {
    uint32_t Kind, Flags, Code;
    bool Qualifier, ReadAsTexture;
  } Rows[] = {
      {8, B20, 0, true, false},        {8, 0, 0, false, false},
      {8, B19, 0, false, true},        {8, B19 | B20, 0, true, false},
      {6, 0, 0, true, false},          {6, B19, 0, false, true},
      {4, 0, 31, true, false},         {4, 0, 141, false, false},
      {2, B19 | B20, 0, false, false}, {7, B20, 0, false, false},
  };
  for (const Row &R : Rows) {
    VGLC_GLSL_SYMBOL S = record(R.Code);
    S.flags = R.Flags;
    EXPECT_EQ(checkResourceQualifierBits(R.Kind, S), R.Qualifier)
        << R.Kind << " " << std::hex << R.Flags;
    EXPECT_EQ(isBufferReadAsTexture(R.Kind, S), R.ReadAsTexture)
        << R.Kind << " " << std::hex << R.Flags;
  }

  VGLC_GLSL_SYMBOL S = record();
  // Byte 2, counted from the low end, is 0xFF, which counts as no slot. The other bytes differ
  // from it, and the second value reverses the pattern, so reading a wrong byte fails one of the
  // two checks.
  S.slots = 0xAAFF'BBCC;
  EXPECT_FALSE(hasSlotWordByte2(4, S));
  S.slots = 0xFF00'FFFF;
  EXPECT_TRUE(hasSlotWordByte2(4, S));
  EXPECT_FALSE(hasSlotWordByte2(6, S));
}

// Two results must be kept apart: 100 is the default when no directive comes before other source
// text, while 0 means that a directive was found and refused. So "#version 330" gives 0 but
// "#versions 300 es" gives 100, being a different word. A bare "#version" without a number also
// gives 100. Version 310 needs the es suffix, 100 must not have it, and 400 passes without it.
TEST(VersionDirective, Cases) {
  struct Row {
    const char *Source;
    uint32_t Version;
  } Rows[] = {
      {"/* header */\n// more\n#version 310 es\nvoid main(){}", 310},
      {"#version 310\nvoid main(){}", 0},
      {"#version 100\n", 100},
      {"void main(){}", 100},
      {"", 100},
      {"#version 310 es", 0}, // no line break after the directive
      {"#version 300 es\r\n", 300},
      {"  \t# version\t320\t es \t\n", 320},
      {"#version 400\n", 400},
      {"#version 330\n", 0},
      {"#version 0\n", 0},
      {"#version 99999999999310 es\n", 0},
      {"#version 300es\n", 0},
      {"#version 300 es core\n", 0},
      {"#version 100 es\n", 0},
      {"#version x\n", 0},
      {"#version\n", 100},
      {"#versions 300 es\n", 100},
      {"#extension GL_foo : enable\n", 100},
      {"precision mediump float;\n#version 300 es\n", 100},
      {"/* unterminated #version 300 es\n", 100},
      {"/ #version 300 es\n", 100},
  };
  // The row with the very long number expects 0, so a value too large for 32 bits is refused and
  // neither wraps nor shrinks to its last digits, 310.
  for (const Row &R : Rows)
    EXPECT_EQ(getGLSLVersionDirective(R.Source), R.Version) << R.Source;
}

TEST(SpirvDetection, MagicAndAlignment) {
  // The alignment of the array makes Buf + 5 certain to be misaligned. The three words take bytes
  // 0 to 3, 5 to 8 and 12 to 15, so no copy overwrites another.
  alignas(4) unsigned char Buf[16] = {};
  const uint32_t Magic = 0x07230203, Swapped = 0x03022307;
  std::memcpy(Buf, &Magic, 4);
  std::memcpy(Buf + 5, &Magic, 4);
  std::memcpy(Buf + 12, &Swapped, 4);
  EXPECT_TRUE(isSpirvModule(Buf));
  // Client words need not be aligned; a byte-swapped magic is routed too.
  EXPECT_TRUE(isSpirvModule(Buf + 5)) << "misaligned pointer";
  EXPECT_TRUE(isSpirvModule(Buf + 12)) << "byte-swapped magic";
  // Bytes 1 to 4 are the last three bytes of the magic and a zero, which match it in neither byte
  // order.
  EXPECT_FALSE(isSpirvModule(Buf + 1));
  EXPECT_FALSE(isSpirvModule("#version 310 es\n"));
  // Null must be answered with false before a byte is read.
  EXPECT_FALSE(isSpirvModule(nullptr));
}

TEST(Stopwatch, AddsToTheStatisticsField) {
  unsigned char Stats[64];
  // The fill pattern lets the loop further down notice a write outside the eight-byte field at
  // offset 40.
  std::memset(Stats, 0xA5, sizeof(Stats));
  const uint64_t Before = 1000;
  std::memcpy(Stats + 40, &Before, 8);

  uint64_t Start = 0;
  startStopwatch(&Start);
  EXPECT_GT(Start, 0u);
  addStopwatchTime(Start, Stats);
  // There is nothing to compare for a null statistics pointer; the call passes by returning.
  addStopwatchTime(Start, nullptr);

  uint64_t After;
  std::memcpy(&After, Stats + 40, 8);
  EXPECT_GE(After, Before);
  // The field counts microseconds, so the limit stands for ten seconds. A long stop between the
  // two calls, in a debugger for instance, would exceed it.
  EXPECT_LT(After - Before, 10'000'000u) << "more than ten seconds elapsed";
  for (unsigned I = 0; I < sizeof(Stats); ++I) {
    if (I < 40 || I >= 48) {
      EXPECT_EQ(Stats[I], 0xA5) << "byte " << I << " changed";
    }
  }

  // A start time after now (the clock stepped back) adds nothing.
  addStopwatchTime(Start + 3'600'000'000ull, Stats);
  uint64_t Again;
  std::memcpy(&Again, Stats + 40, 8);
  // The start time was moved 3'600'000'000 microseconds, one hour, ahead. A plain unsigned
  // subtraction would wrap to a huge number and change the sum, so equality shows that this case
  // is caught.
  EXPECT_EQ(Again, After);
}

// The two functions number their labels differently: index 3 is "Vertex:" in the first and
// "RWBuffer:" in the second, so an index meant for one must not be passed to the other.
TEST(Labels, SlotTypes) {
  const char *Slots[] = {
      "Texture:", "Sampler:", "CBuffer:",        "Vertex:",     "RWBuffer:",
      "Image:",   "ROImage:", "SamplerTexture:", "InputTarget:"};
  for (uint32_t I = 0; I < 9; ++I)
    EXPECT_STREQ(getSlotTypeLabel(I), Slots[I]);
  EXPECT_STREQ(getSlotTypeLabel(9), "");
  const char *Groups[] = {
      "Texture:", "Sampler:", "CBuffer:", "RWBuffer:", "Vertex:"};
  for (uint32_t I = 0; I < 5; ++I)
    EXPECT_STREQ(getBindGroupSlotTypeLabel(I), Groups[I]);
  EXPECT_STREQ(getBindGroupSlotTypeLabel(5), "");
}

TEST(Constants, ElementConversions) {
  // Floats are cut toward zero, so -2.9 gives -2. Values out of range clamp and NaN gives 0,
  // because the plain C++ cast is undefined for both. A bool element counts as 1 when it is
  // nonzero, so 5 gives 1.
  struct IntRow {
    uint32_t Kind, Element;
    int32_t Value;
  } IntRows[] = {
      {ConstFloat, floatBits(2.9f), 2},
      {ConstFloat, floatBits(-2.9f), -2},
      {ConstFloat, floatBits(3e9f), INT32_MAX},
      {ConstFloat, floatBits(-3e9f), INT32_MIN},
      {ConstFloat, floatBits(std::numeric_limits<float>::quiet_NaN()), 0},
      {ConstInt, uint32_t(-7), -7},
      {ConstUint, 42, 42},
      {ConstBool, 0, 0},
      {ConstBool, 5, 1},
  };
  for (const IntRow &R : IntRows)
    EXPECT_EQ(constUnionElementToInt(R.Kind, R.Element), R.Value)
        << R.Kind << " " << std::hex << R.Element;

  // The unsigned row has the top bit set: 0x80000000 must give 2147483648.0, whereas reading it as
  // signed would give the negative value.
  struct FloatRow {
    uint32_t Kind, Element;
    float Value;
  } FloatRows[] = {
      {ConstFloat, floatBits(1.5f), 1.5f},
      {ConstInt, uint32_t(-3), -3.0f},
      {ConstUint, 0x8000'0000u, 2147483648.0f},
      {ConstBool, 1, 1.0f},
      {ConstBool, 0, 0.0f},
  };
  for (const FloatRow &R : FloatRows)
    EXPECT_EQ(constUnionElementToFloatBits(R.Kind, R.Element),
              floatBits(R.Value))
        << R.Kind;

  // Both conversions must refuse an unknown kind, 0 included, instead of returning a default that
  // would pass for a constant.
  for (uint32_t Kind : {0u, 5u, 16u}) {
    EXPECT_THROW(constUnionElementToInt(Kind, 1), vgpu::FatalError);
    EXPECT_THROW(constUnionElementToFloatBits(Kind, 1), vgpu::FatalError);
  }
}

TEST(Constants, HalfRangeAndComponentCodes) {
  // 65504 is the largest finite half value, so clamping to it keeps a later narrowing from giving
  // infinity.
  EXPECT_EQ(clampToHalfRange(70000.0f), 65504.0f);
  EXPECT_EQ(clampToHalfRange(-1e30f), -65504.0f);
  EXPECT_EQ(clampToHalfRange(-65504.0f), -65504.0f);
  EXPECT_EQ(clampToHalfRange(1.25f), 1.25f);
  // NaN passes through unclamped. It is unequal to itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(std::isnan(clampToHalfRange(NAN)));

  // The position is the argument and the entry its code. The mapping is not in order, as 4 gives 2
  // and 5 gives 4. Arguments past the table, up to 0xFFFFFFFF, fall back to 1.
  const uint32_t Codes[] = {1, 0, 1, 3, 2, 4, 6, 7, 1, 1};
  for (uint32_t V = 0; V < 10; ++V)
    EXPECT_EQ(getVectorComponentCode(V), Codes[V]) << V;
  EXPECT_EQ(getVectorComponentCode(0xFFFFFFFFu), 1u);
}

// Two members of a block with resource word 15 and one of an ordinary block;
// the members' second record (in the Uniform list) has location 5.
TEST(MemberLocations, OnlyMembersOfSlot15Blocks) {
  VGLC_GLSL_SYMBOL Special = record(), Plain = record(), Second = record();
  Special.kindWord = 15;
  Plain.kindWord = 3;
  // The 77 in the low half must not show up in a result, since only the 5 above it is the base
  // location.
  Second.location = 5u << 16 | 77;

  VGLC_GLSL_BLOCK_MEMBER MVec{}, MSampler{}, MPlain{};
  // The third value is the member's offset from the base location: 5 + 2 gives 7 for MVec, and 5 +
  // 3 gives 8 for MSampler.
  MVec = {&Special, &Second, 2, 0, 0, {0, 0}, 0};
  MSampler = {&Special, &Second, 3, 0, 0, {0, 0}, 0};
  MPlain = {&Plain, &Second, 1, 0, 0, {0, 0}, 0};

  VGLC_GLSL_SYMBOL Records[4] = {record(11), record(98), record(11),
                                 record(11)};
  Records[0].blockMember = &MVec;
  Records[1].blockMember = &MSampler;
  Records[2].blockMember = &MPlain;
  // Start values that the function would not write here tell an untouched field from one that was
  // set to 0.
  for (VGLC_GLSL_SYMBOL &R : Records) {
    R.location = 0xFFFF'FFFFu;
    R.binding = -1;
  }
  assignMemberLocations(Records, 4);

  // An ordinary member gets its location in both halves and keeps its binding, unlike the opaque
  // one below.
  EXPECT_EQ(Records[0].location, 7u << 16 | 7u);
  EXPECT_EQ(Records[0].binding, -1);
  EXPECT_EQ(Records[1].location, 8u << 16) << "opaque member: low half cleared";
  EXPECT_EQ(Records[1].binding, 0);
  EXPECT_EQ(Records[2].location, 0xFFFF'FFFFu) << "ordinary block untouched";
  EXPECT_EQ(Records[3].location, 0xFFFF'FFFFu) << "no block member record";

  // Without a second record there is no base location to add to, which is fatal. The count of 1
  // limits the call to Records[0], the one that uses MVec.
  MVec.second = nullptr;
  EXPECT_THROW(assignMemberLocations(Records, 1), vgpu::FatalError);
}

// Turns an order of pointers into names that a failed check can print. Each record needs its name
// set first, as a std::string cannot be built from null.
std::vector<std::string> names(const std::vector<VGLC_GLSL_SYMBOL *> &Ptrs) {
  std::vector<std::string> Out;
  for (const VGLC_GLSL_SYMBOL *P : Ptrs)
    Out.push_back(P->name);
  return Out;
}

TEST(RecordOrders, SortRecordPointers) {
  char NameA[] = "a", NameB[] = "b", NameC[] = "c", NameD[] = "d";
  VGLC_GLSL_SYMBOL R[4] = {record(), record(), record(), record()};
  char *Names[] = {NameA, NameB, NameC, NameD};
  for (int I = 0; I < 4; ++I)
    R[I].name = Names[I];
  // Each sort starts from the order the one before it left. Only the pointers move, so R[0]
  // remains "a" throughout.
  std::vector<VGLC_GLSL_SYMBOL *> Ptrs = {&R[0], &R[1], &R[2], &R[3]};

  // Location ascending, unsigned: 0xFFFF (none) last; equal keys stay stable.
  R[0].location = 0xFFFF'0000u;
  // Records b and d share location 3. The low half of b is larger, so comparing whole words would
  // put d first; as it is ignored, the two tie and b stays ahead.
  R[1].location = 3u << 16 | 0xFFFF;
  R[2].location = 1u << 16;
  R[3].location = 3u << 16;
  sortRecordPointers(Ptrs.data(), Ptrs.data() + Ptrs.size(), compareByLocation);
  EXPECT_EQ(names(Ptrs), (std::vector<std::string>{"c", "b", "d", "a"}));

  // Element count descending (low half), components descending, then name.
  R[0].elementCount = 2;
  R[0].typeWord = 9u << 8;         // vec2
  // The count is 1, so b ties with c on count and on components, and the name decides. The list
  // enters this sort with c ahead of b, so stability alone would give the wrong order.
  R[1].elementCount = 0x0005'0001; // high half does not count
  R[1].typeWord = 11u << 8;        // vec4
  R[2].elementCount = 1;
  R[2].typeWord = 11u << 8;
  R[3].elementCount = 1;
  R[3].typeWord = 0; // float
  sortRecordPointers(Ptrs.data(), Ptrs.data() + Ptrs.size(),
                     compareByCountComponentsName);
  EXPECT_EQ(names(Ptrs), (std::vector<std::string>{"a", "b", "c", "d"}));

  // Block-array index (signed) for non-members; members by block index first.
  const uint32_t Member = 1u << 22;
  R[0].flags = Member;
  // The block index is the upper half: 1 for a and 0 for b. So b goes before a, although its
  // structIndex of 4 is larger than the 0 of a.
  R[0].bindingStride = 1u << 16;
  R[0].structIndex = 0;
  R[1].flags = Member;
  R[1].bindingStride = 0;
  R[1].structIndex = 4;
  R[2].flags = 0;
  R[2].bindingStride = 9u << 16; // ignored for a non-member
  // Read as signed, c comes before d with its 2; read as unsigned, 65535 would put it after.
  R[2].structIndex = 0xFFFF;     // -1
  R[3].flags = 0;
  R[3].structIndex = 2;
  sortRecordPointers(Ptrs.data(), Ptrs.data() + Ptrs.size(),
                     compareByBlockIndex);
  EXPECT_EQ(names(Ptrs), (std::vector<std::string>{"c", "d", "b", "a"}));

  R[0].bindingStride = 0xFFFF'0000u; // block index -1 comes first
  std::vector<VGLC_GLSL_SYMBOL *> Members = {&R[1], &R[0]};
  sortRecordPointers(Members.data(), Members.data() + 2, compareByBlockIndex);
  EXPECT_EQ(names(Members), (std::vector<std::string>{"a", "b"}));
}

TEST(RecordOrders, EntryKeys) {
  // Element 0 takes no part, as A sorts before B in spite of its 9. Element 1 is compared first
  // and element 2 breaks the tie, here 5 against 6.
  const uint32_t A[3] = {9, 1, 5}, B[3] = {0, 1, 6}, C[3] = {0, 2, 0};
  EXPECT_TRUE(compareEntryKeys(A, B));
  EXPECT_FALSE(compareEntryKeys(B, A));
  EXPECT_TRUE(compareEntryKeys(B, C));
  // An entry is not before itself, which the standard sort functions demand of a comparison.
  EXPECT_FALSE(compareEntryKeys(A, A));
  const uint32_t D[3] = {0, 0xFFFF'FFFFu, 0};
  EXPECT_TRUE(compareEntryKeys(C, D)) << "keys compare unsigned";
}

} // namespace
