//===- TextureTables.h - Sampler shapes and lookup encodings ----*- C++ -*-===//
//
// The encodings that texture lookups, gathers, size queries and image
// accesses carry to the backend: the sampler shape of each sampler type
// code, the texture flag word of the callers, the sample modes, the mode
// word and gather shape word bits, and the image dimension classes. The
// generator and its tests read these tables; nothing else spells them.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_IRGEN_TEXTURETABLES_H
#define GL_CORE_IRGEN_TEXTURETABLES_H

#include <cstdint>

namespace vglc {
namespace texture {

// Sampler kinds (also the low bits of the mode and shape words).
enum SamplerKind : uint32_t {
  Kind1D = 256, // one-dimensional and buffer
  Kind2D = 128,
  Kind3D = 64,
  KindCube = 32,
};

struct SamplerShapeRow {
  uint32_t kind;
  uint32_t coordinates;
  uint32_t sizeComponents;
  bool array;
  bool signedInteger;
  const uint16_t *codes;
  unsigned codeCount;
};

namespace detail {
constexpr uint16_t S1D[] = {58, 63, 76, 91, 93, 106, 119, 134, 136, 150};
constexpr uint16_t S1DArray[] = {59, 60, 64, 147, 151, 152};
constexpr uint16_t S1DInt[] = {61, 92, 135, 148};
constexpr uint16_t S1DArrayInt[] = {62, 149};
constexpr uint16_t S2D[] = {65, 68, 75, 77, 85, 94, 96,
                            107, 110, 118, 120, 128, 137, 139};
constexpr uint16_t S2DInt[] = {81, 95, 124, 138};
constexpr uint16_t S2DArray[] = {79, 80, 88, 97, 99, 122, 123, 131, 140, 142};
constexpr uint16_t S2DArrayInt[] = {84, 98, 127, 141};
constexpr uint16_t S3D[] = {66, 86, 108, 129};
constexpr uint16_t S3DInt[] = {82, 125};
constexpr uint16_t SCube[] = {67, 78, 87, 109, 121, 130};
constexpr uint16_t SCubeInt[] = {83, 126};
constexpr uint16_t SCubeArray[] = {100, 102, 103, 143, 145, 146};
constexpr uint16_t SCubeArrayInt[] = {101, 144};
} // namespace detail

#define VGLC_ROW(K, C, S, A, I, L)                                             \
  {K, C, S, A, I, detail::L, sizeof(detail::L) / sizeof(uint16_t)}
constexpr SamplerShapeRow SamplerShapes[] = {
    VGLC_ROW(Kind1D, 1, 1, false, false, S1D),
    VGLC_ROW(Kind1D, 1, 2, true, false, S1DArray),
    VGLC_ROW(Kind1D, 1, 1, false, true, S1DInt),
    VGLC_ROW(Kind1D, 1, 2, true, true, S1DArrayInt),
    VGLC_ROW(Kind2D, 2, 2, false, false, S2D),
    VGLC_ROW(Kind2D, 2, 2, false, true, S2DInt),
    VGLC_ROW(Kind2D, 2, 3, true, false, S2DArray),
    VGLC_ROW(Kind2D, 2, 3, true, true, S2DArrayInt),
    VGLC_ROW(Kind3D, 3, 3, false, false, S3D),
    VGLC_ROW(Kind3D, 3, 3, false, true, S3DInt),
    VGLC_ROW(KindCube, 3, 2, false, false, SCube),
    VGLC_ROW(KindCube, 3, 2, false, true, SCubeInt),
    VGLC_ROW(KindCube, 3, 3, true, false, SCubeArray),
    VGLC_ROW(KindCube, 3, 3, true, true, SCubeArrayInt),
};
#undef VGLC_ROW

// Depth-comparison sampler type codes (gathers mark them in the shape).
constexpr uint16_t ShadowSamplerCodes[] = {60, 76, 77, 78, 80, 90, 103};
inline bool isShadowSamplerCode(uint32_t Code) {
  for (uint16_t C : ShadowSamplerCodes)
    if (C == Code)
      return true;
  return false;
}

// Sampler type codes named by the lookups.
enum SamplerCode : uint32_t {
  CodeSampler2D = 65,
  CodeISampler2D = 81,
  CodeUSampler2D = 85,
  CodeSamplerCubeArrayShadow = 103,
};

// The texture flag word of the callers.
enum TextureFlag : uint32_t {
  FlagExplicitLod = 0x1,
  FlagGradients = 0x4,
  FlagDepthCompare = 0x8,
  FlagProjective = 0x10,
  FlagResult16 = 0x20,
  FlagResultInteger = 0x40,
  FlagResultUnsigned = 0x80,
  FlagSizeQuery = 0x100,
  FlagGather = 0x200,
  FlagWidenCoordinates = 0x400,
  FlagSampleFetch = 0x800,
  FlagBufferQuery = 0x1000,
  FlagGatherOffsets = 0x2000,
  FlagModeWord40000 = 0x20000,
};

// First intrinsic argument of a lookup.
enum SampleMode : uint32_t {
  ModeImplicitLod = 0,
  ModeBias = 1,
  ModeExplicitLod = 2,
  ModeSampleFetch = 5,
  ModeGradients = 6,
};

// Mode word bits beside the kind.
enum ModeWordBit : uint32_t {
  ModeWordProjective = 0x2,
  ModeWordOffsets = 0x4,
  ModeWordArray = 0x8,
  ModeWordSignedSampler = 0x400,
  ModeWordDepthCompare = 0x800,
  ModeWordFlag20000 = 0x40000,
};

// Gather shape word bits beside the kind.
enum GatherShapeBit : uint32_t {
  ShapeOffset = 0x4,
  ShapeArray = 0x8,
  ShapeShadowSampler = 0x400,
  ShapeShadowGather = 0x800,
  ShapeCorrection = 0x4000,
  ShapeCompanion = 0x8000,
};

// Generation flag bits the lookups read.
enum GenerationFlagBit : uint32_t {
  GenCubeGradientLevel = 16,
  GenAstcDescriptors = 0x100,
  GenGatherDescriptors = 0x200,
  GenRotationBit25 = 1u << 25,
};

// Image dimension classes and their size-query component counts.
struct ImageDimensionRow {
  uint32_t dimension;
  uint32_t sizeComponents;
  uint16_t codes[7];
};
constexpr ImageDimensionRow ImageDimensions[] = {
    {1, 1, {58, 61, 63, 160, 171, 182}},
    {2, 2, {59, 62, 64, 161, 172, 183}},
    {3, 1, {91, 92, 93, 162, 173, 184}},
    {6, 2, {65, 68, 81, 85, 163, 174, 185}},
    {7, 3, {79, 84, 88, 164, 175, 186}},
    {8, 2, {94, 95, 96, 165, 176, 187}},
    {9, 3, {97, 98, 99, 166, 177, 188}},
    {10, 2, {89, 167, 178, 189}},
    {11, 3, {66, 82, 86, 168, 179, 190}},
    {13, 2, {67, 83, 87, 169, 180, 191}},
    {14, 3, {100, 101, 102, 170, 181, 192}},
};

// Dimension code of the load (498-508) and store (509-519) operators, in
// the image order 1D .. cube array; 0 for others. Codes 502/513 and
// 507/518 give 7 instead of 11 when the unit is bound by bit 8 alone.
inline uint32_t getImageOperatorDimension(unsigned OperatorCode,
                                          bool BoundByBit8) {
  static constexpr uint32_t Dims[] = {1, 2, 3, 6, 11, 8, 9, 10, 11, 11, 14};
  unsigned I;
  if (OperatorCode >= 498 && OperatorCode <= 508)
    I = OperatorCode - 498;
  else if (OperatorCode >= 509 && OperatorCode <= 519)
    I = OperatorCode - 509;
  else
    return 0;
  if ((I == 4 || I == 9) && BoundByBit8)
    return 7;
  return Dims[I];
}

// Image layout format codes of the front end.
enum ImageFormat : uint32_t {
  FormatRGBA32F = 1,
  FormatRGBA16F = 2,
  FormatR32F = 3,
  FormatRGBA8 = 4,
  FormatRGBA8Snorm = 5,
  FormatRGBA32I = 6,
  FormatRGBA16I = 7,
  FormatRGBA8I = 8,
  FormatR32I = 9,
  FormatRGBA32UI = 10,
  FormatRGBA16UI = 11,
  FormatRGBA8UI = 12,
  FormatR32UI = 13,
};

// Access flags of the image intrinsics.
enum ImageAccessBit : uint32_t {
  AccessFloat = 1,
  AccessSigned = 2,
  AccessUnsigned = 4,
  AccessBit8Binding = 0x40,
  AccessBit9Binding = 0x80,
  AccessSingleChannel32 = 0x100,
  AccessConverted16x4 = 0x1000,
  AccessConverted32x4 = 0x2000,
};

} // namespace texture
} // namespace vglc

#endif // GL_CORE_IRGEN_TEXTURETABLES_H
