//===- LinkDumps.cpp - Text dumps of symbol data and link results ---------===//
#include "gl_core/link/LinkDumps.h"

#include "gl_core/irgen/NamedConstants.h"
#include "gl_core/Utils.h"
#include "gl_core/link/LinkUtils.h"

#include "llvm/IR/Module.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

using namespace vglc;

namespace {

// The layout, matrix-layout and image-format tables each end in UNKNOWN, the entry that dumpRecord
// clamps larger codes to (7, 3 and 14). A name added before it moves that index, so the clamp in
// dumpRecord has to change with the table.
const char *const LayoutNames[] = {"NOLAYOUT",   "LOCATION_IN", "LOCATION_OUT",
                                   "RGB2YUV601", "RGB2YUV709",  "YUV2YUV",
                                   "YUV",        "UNKNOWN"};
const char *const MatrixLayoutNames[] = {"NOLAYOUT", "COLUMN_MAJOR",
                                         "ROW_MAJOR", "UNKNOWN"};
const char *const ImageFormatNames[] = {
    "NOLAYOUT", "RGBA32F", "RGBA16F",  "R32F",     "RGBA8",
    "RGBA8_SNORM", "RGBA32I", "RGBA16I", "RGBA8I", "R32I",
    "RGBA32UI", "RGBA16UI", "RGBA8UI", "R32UI",    "UNKNOWN"};
// Unlike the tables above, this one has no UNKNOWN entry; getShaderVersionName checks the range
// itself.
const char *const VersionNames[] = {"GLES2.0", "GLES3.0", "GLES3.1", "GLES3.2",
                                    "GLES4.0"};

// Data types 0-96; 97-140 are the texture counterparts of 30-73.
const char *const DataTypeNames[] = {
    "GL_FLOAT", "GL_INT", "GL_BOOL", "GL_BYTE", "GL_UNSIGNED_BYTE", "GL_SHORT",
    "GL_UNSIGNED_SHORT", "GL_UNSIGNED_INT", "GL_FIXED", "GL_FLOAT_VEC2",
    "GL_FLOAT_VEC3", "GL_FLOAT_VEC4", "GL_BOOL_VEC2", "GL_BOOL_VEC3",
    "GL_BOOL_VEC4", "GL_INT_VEC2", "GL_INT_VEC3", "GL_INT_VEC4",
    "GL_UNSIGNED_INT_VEC2", "GL_UNSIGNED_INT_VEC3", "GL_UNSIGNED_INT_VEC4",
    "GL_FLOAT_MAT2", "GL_FLOAT_MAT2x3", "GL_FLOAT_MAT2x4", "GL_FLOAT_MAT3x2",
    "GL_FLOAT_MAT3", "GL_FLOAT_MAT3x4", "GL_FLOAT_MAT4x2", "GL_FLOAT_MAT4x3",
    "GL_FLOAT_MAT4", "GL_SAMPLER_1D", "GL_SAMPLER_2D", "GL_SAMPLER_3D_OES",
    "GL_SAMPLER_CUBE", "GL_SAMPLER_EXTERNAL_OES",
    "GL_SAMPLER_EXTERNAL_YUYV_AMD", "GL_SAMPLER_EXTERNAL_UYVY_AMD",
    "GL_SAMPLER_EXTERNAL_NV21_AMD", "GL_SAMPLER_EXTERNAL_NV12_TILED_AMD",
    "GL_SAMPLER_EXTERNAL_YV12_AMD", "GL_SAMPLER_EXTERNAL_NV12_VORX",
    "GL_SAMPLER_601Y2R_VORX", "GL_SAMPLER_709Y2R_VORX",
    "GL_SAMPLER_601R2Y_VORX", "GL_SAMPLER_709R2Y_VORX", "GL_SAMPLER_Y2Y_VORX",
    "GL_SAMPLER_1D_SHADOW", "GL_SAMPLER_2D_SHADOW", "GL_SAMPLER_CUBE_SHADOW",
    "GL_SAMPLER_2D_ARRAY", "GL_SAMPLER_2D_ARRAY_SHADOW", "GL_SAMPLER_2D_MS",
    "GL_SAMPLER_2D_MS_ARRAY", "GL_INT_SAMPLER_2D", "GL_INT_SAMPLER_3D",
    "GL_INT_SAMPLER_CUBE", "GL_INT_SAMPLER_2D_ARRAY", "GL_INT_SAMPLER_2D_MS",
    "GL_INT_SAMPLER_2D_MS_ARRAY", "GL_UNSIGNED_INT_SAMPLER_2D",
    "GL_UNSIGNED_INT_SAMPLER_3D", "GL_UNSIGNED_INT_SAMPLER_CUBE",
    "GL_UNSIGNED_INT_SAMPLER_2D_ARRAY", "GL_UNSIGNED_INT_SAMPLER_2D_MS",
    "GL_UNSIGNED_INT_SAMPLER_2D_MS_ARRAY", "GL_SAMPLER_2D_RECT",
    "GL_SAMPLER_2D_RECT_SHADOW", "GL_SAMPLER_BUFFER", "GL_INT_SAMPLER_BUFFER",
    "GL_UNSIGNED_INT_SAMPLER_BUFFER", "GL_SAMPLER_CUBE_ARRAY",
    "GL_INT_SAMPLER_CUBE_ARRAY", "GL_UNSIGNED_INT_SAMPLER_CUBE_ARRAY",
    "GL_SAMPLER_CUBE_ARRAY_SHADOW", "GL_UNIFORM_BUFFER", "GL_IMAGE_BUFFER",
    "GL_IMAGE_2D", "GL_IMAGE_3D", "GL_IMAGE_CUBE", "GL_IMAGE_2D_ARRAY",
    "GL_IMAGE_CUBE_ARRAY", "GL_INT_IMAGE_BUFFER", "GL_INT_IMAGE_2D",
    "GL_INT_IMAGE_3D", "GL_INT_IMAGE_CUBE", "GL_INT_IMAGE_2D_ARRAY",
    "GL_INT_IMAGE_CUBE_ARRAY", "GL_UINT_IMAGE_BUFFER", "GL_UINT_IMAGE_2D",
    "GL_UINT_IMAGE_3D", "GL_UINT_IMAGE_CUBE", "GL_UINT_IMAGE_2D_ARRAY",
    "GL_UINT_IMAGE_CUBE_ARRAY", "GL_ATOMIC_COUNTER", "GL_BUFFER_BLOCK",
    "GL_STRUCT", "GL_UNSIGNED_INT64"};
// Adjacent string literals merge when a comma is missing, which shortens the table by one, so this
// check catches a lost comma as well as a lost name. It cannot notice two names in the wrong
// order.
static_assert(std::size(DataTypeNames) == 97, "data types 0-96");

const std::vector<std::string> &textureTypeNames() {
  static const std::vector<std::string> Names = [] {
    std::vector<std::string> N;
    for (unsigned I = 30; I <= 73; ++I) {
      std::string S = DataTypeNames[I];
      // Each name from 30 to 73 contains SAMPLER, which the replace relies on: a failed find would
      // give npos and make replace throw.
      size_t At = S.find("SAMPLER");
      S.replace(At, 7, "TEXTURE");
      N.push_back("V" + S);
    }
    return N;
  }();
  return Names;
}

const char *precisionName(uint32_t Code) {
  return symbolPrecisonStr[Code < 3 ? Code : 3];
}

// Reads the low four bits as a two's complement number: 0xF gives -1, 0x8 gives -8 and 0x7 gives
// 7. Higher bits do not affect the result, so callers pass a shifted word without masking it.
int32_t signedNibble(uint32_t V) { return (V & 8) ? int32_t(V | ~0xFu) : int32_t(V & 0xF); }

struct FlagName {
  unsigned Bit;
  const char *Text;
};
// The order here is the order of printing, not of the bits. Each text brings its own leading space
// and, except for the last, its comma. Bits 14, 22, 26 and 27 are left out because dumpRecord
// tests them itself.
const FlagName FlagNames[] = {
    {0, " flat,"},          {3, " centroid,"},       {1, " smooth,"},
    {2, " noperspective,"}, {6, " invariant,"},      {7, " precise,"},
    {8, " readonly,"},      {9, " writeonly,"},      {10, " coherent,"},
    {11, " volatile,"},     {12, " restrict,"},      {13, " array,"},
    {25, " IOBlockArray,"}, {28, " InstanceIOBlock,"},
    {29, " sampler4BlockMatch,"}, {15, " $TF,"},     {16, " sampler4Belending,"},
    {17, " sampler4Gather,"}, {18, " hasLocationQual,"}, {19, " useUAVSlot,"},
    {21, " unsized,"},      {5, " perPatch,"},       {20, " useTextureSlot"}};

bool hasBit(uint32_t W, unsigned B) { return (W >> B) & 1; }

// Prints one record, with Kind deciding which fields are shown and how they are read. The same
// kindWord prints as a uniform block's slot, an input's VIDMask, an atomic counter's offset or an
// image's format, so a new line that reads it needs its own test of the kind.
void dumpRecord(DumpPrinter &P, uint32_t Kind, uint32_t Index,
                const VGLC_GLSL_SYMBOL &R) {
  uint32_t Q = R.flags;
  uint32_t DataType = getBasicTypeCode(R);
  P.line("  %sSymbol%u -", getSymbolTypeName(Kind), Index);
  // The location word holds two signed 16-bit halves, the symbol ID below and the location above.
  // The int16_t cast makes 0xFFFF print as -1 rather than 65535.
  P.line("    symbolID               = %d", int(int16_t(R.location & 0xFFFF)));
  std::string Flags = "    flags                  =";
  Flags += hasBit(Q, 14) ? " used," : " notUsed,";
  for (const FlagName &F : FlagNames)
    if (hasBit(Q, F.Bit))
      Flags += F.Text;
  P.line("%s", Flags.c_str());
  // Four slot numbers are packed one to a byte: 0x04FF0201 means sampler slot 1, texture slot 2,
  // no gather slot (0xFF) and UAV slot 4.
  uint32_t Sampler = R.slots & 0xFF, Texture = (R.slots >> 8) & 0xFF,
           Gather = (R.slots >> 16) & 0xFF, Uav = R.slots >> 24;
  // A record of kind KindSampler may be a texture alone (97-140), which has no sampler slot, or a
  // sampler alone (141), which has no texture slot. Its other data types print both.
  if (Kind == KindSampler && !(DataType >= 97 && DataType <= 140))
    P.line("    samplerSlot            = %u", Sampler);
  if ((Kind == KindSampler && DataType != 141) ||
      (Kind == KindImage && !hasBit(Q, 19)) ||
      (Kind == KindBufferBlock && hasBit(Q, 20))) {
    P.line("    textureSlot            = %u", Texture);
    if (Kind == KindBufferBlock)
      P.line("    textureFormat            = %s",
             R.textureFormat == 10 ? "RGBA32" : "R32");
  }
  if (Kind == KindSampler && Gather != 0xFF)
    P.line("    textureSlotIntGather   = %u", Gather);
  // An image prints either its texture slot or its UAV slot, depending on bit 19. For a buffer
  // block bit 20 wins: with both bits set only the texture slot appears, and with neither set no
  // slot does.
  if ((Kind == KindImage && hasBit(Q, 19)) ||
      (Kind == KindBufferBlock && hasBit(Q, 19) && !hasBit(Q, 20)))
    P.line("    uavSlot                = %u", Uav);
  if (Kind == KindUniformBlock)
    P.line("    uboSlot                = %d", int(R.kindWord));
  P.line("    dataType               = %s", getGLDataTypeName(DataType));
  P.line("    precision              = %s",
         precisionName((R.layoutWord >> 8) & 0xF));
  P.line("    defPrecision           = %s",
         precisionName((R.layoutWord >> 12) & 0xF));
  // With a size list, the low byte of typeWord is the number of dimensions, so sizes 3 and 2 print
  // as [3][2]. Without one, the single arraySize is printed.
  if (R.arraySizes) {
    std::string Dims = "    arraySize              = ";
    for (uint32_t D = 0; D < (R.typeWord & 0xFF); ++D) {
      char Piece[40];
      std::snprintf(Piece, sizeof Piece, "[%u]", R.arraySizes[D]);
      Dims += Piece;
    }
    P.line("%s", Dims.c_str());
  } else {
    P.line("    arraySize              = %u", R.arraySize);
  }
  // Passing null to %s is undefined, so names that may be null are replaced by an empty string
  // here and below.
  P.line("    name                   = %s", R.name ? R.name : "");
  if (hasBit(Q, 22)) {
    P.line("    IOBlock name           = %s", R.ioBlockName ? R.ioBlockName : "");
    P.line("    IOBlock Idx            = %d", int(getBlockIndex(R)));
  }
  if (hasBit(Q, 26)) {
    P.line("    Struct name            = %s", R.structName ? R.structName : "");
    P.line("    Struct Idx             = %d", int(getBlockArrayIndex(R)));
  }
  const auto *Member = static_cast<const VGLC_GLSL_BLOCK_MEMBER *>(R.blockMember);
  bool LocationKind = Kind == KindInput || Kind == KindOutput ||
                      Kind == KindSampler || Kind == KindImage ||
                      Kind == KindUniformSubElement || Kind == KindPatchInput ||
                      Kind == KindPatchOutput || Kind == KindSubElementInput ||
                      Kind == KindSubElementOutput;
  // A uniform shows a location only when the parent of its block member has kindWord 15. Both
  // pointers can be null, so they are tested before the parent is read.
  if (Kind == KindUniform)
    LocationKind = Member && Member->parent && Member->parent->kindWord == 15;
  if (LocationKind)
    P.line("    location               = %d", int(int16_t(R.location >> 16)));
  if (Kind == KindOutput)
    P.line("    index                  = %d", signedNibble(R.layoutWord >> 20));
  if (Kind == KindInput || Kind == KindOutput || hasBit(R.linkWord, 12)) {
    // layoutWord is packed in nibbles: component in bits 0-3, precision in 8-11, default precision
    // in 12-15, binding set in 16-19 and output index in 20-23. Component, set and index are
    // signed, so 0xF shows as -1.
    P.line("    component              = %d", signedNibble(R.layoutWord));
    P.line("    VIDMask                = 0x%x", R.kindWord);
  }
  if (Kind == KindUniformBlock || Kind == KindSampler || Kind == KindImage ||
      Kind == KindAtomicCounter || Kind == KindBufferBlock) {
    P.line("    binding                = %d", int(R.binding));
    P.line("    bindingStride          = %u", R.bindingStride & 0xFFFF);
    P.line("    bindingSet             = %d", signedNibble(R.layoutWord >> 16));
  }
  if (Kind == KindAtomicCounter)
    P.line("    offset                 = %d", int(R.kindWord));
  // Bits 16-23 of typeWord select the layout: 0x00020001 gives 2, LOCATION_OUT, for a record with
  // one array dimension.
  uint32_t Layout = (R.typeWord >> 16) & 0xFF;
  P.line("    Layout                 = %s", LayoutNames[Layout < 7 ? Layout : 7]);
  uint32_t Matrix = getMatrixLayoutBits(R);
  P.line("    MatrixLayout           = %s",
         MatrixLayoutNames[Matrix < 3 ? Matrix : 3]);
  if (Kind == KindSampler && DataType >= 34 && DataType <= 40)
    P.line("    YUVMatrixArrayIndex  = %d", int(R.kindWord));
  // The mask is the upper half of structIndex. It is shown for location 0 and for odd locations,
  // which include -1 (0xFFFF); a record at location 2 prints none.
  uint32_t Blend = R.structIndex >> 16;
  if (Blend != 0 && ((R.location >> 16) == 0 || hasBit(R.location, 16)))
    P.line("    blendingMask         = 0x%x", Blend);
  if (hasBit(Q, 27))
    P.line("    FB Fetch Mask          = 0x%x", R.kindWord2);
  if (Kind == KindImage)
    P.line("    format               = %s",
           ImageFormatNames[R.kindWord < 14 ? R.kindWord : 14]);
  if (const auto *D =
          static_cast<const VGLC_GLSL_SYMBOL_DESCRIPTION *>(R.description)) {
    P.line("    description            = %s",
           getNamedConstantDescription(D->code));
    P.line("      flags                = %d", int(D->flags));
    P.line("      fixedTargetRegister  = %d", int(D->fixedRegister));
    P.line("      numScalarRegisters   = %d", int(D->scalarRegisters));
    if ((R.location & 0xFFFF) == 35)
      P.line("      GlobalScratchSize   = %d", int(R.kindWord));
  }
  if (Member) {
    if (Kind == KindBufferBlock && hasBit(Q, 21)) {
      P.line("    unsizedArrayIndex      = %d", int(int8_t(R.typeWord >> 24)));
      P.line("    unsizedArrayOffset     = %d", int(R.kindWord));
      P.line("    unsizedArrayStride     = %d", int(R.kindWord2));
    }
    // Tells a member without a parent (N/A) from one whose parent has no name ([unnamed]).
    const char *Parent = !Member->parent          ? "N/A"
                         : Member->parent->name ? Member->parent->name
                                                : "[unnamed]";
    if (Kind == KindBufferBlock || Kind == KindBufferSubElement)
      P.line("    parentSSBO             = %s", Parent);
    else
      P.line("    parentUBO              = %s", Parent);
    P.line("      offsetInBytes        = %d", int(Member->offset));
    P.line("      sizeInBytes          = %d", int(Member->size));
    // Records with the array bit print stride[0] even when it is zero; the others print stride[1],
    // and only when it is set.
    if (hasBit(Q, 13))
      P.line("      strideInBytes        = %d", int(Member->stride[0]));
    else if (Member->stride[1] != 0)
      P.line("      strideInBytes        = %d", int(Member->stride[1]));
  }
}

} // namespace

// Formats into a fixed buffer, so text beyond 255 characters is cut. Lines assembled beforehand
// are passed as an argument to "%s", which keeps a percent sign in them from being read as a
// format. The callback gets a pointer to this local buffer and must copy what it wants to keep.
void DumpPrinter::line(const char *Format, ...) {
  char Buffer[256];
  va_list Args;
  va_start(Args, Format);
  std::vsnprintf(Buffer, sizeof Buffer, Format, Args);
  va_end(Args);
  Fn(Handle, Buffer);
}

// The returned strings have static storage, so the caller neither frees nor copies them. Codes
// above 141 give GL_UNEXPECTED_TYPE.
const char *vglc::getGLDataTypeName(uint32_t Code) {
  if (Code < std::size(DataTypeNames))
    return DataTypeNames[Code];
  if (Code >= 97 && Code <= 140)
    return textureTypeNames()[Code - 97].c_str();
  if (Code == 141)
    return "VGL_SAMPLER";
  return "GL_UNEXPECTED_TYPE";
}

const char *vglc::getShaderVersionName(uint32_t Version) {
  return Version < std::size(VersionNames) ? VersionNames[Version] : "unknown";
}

void vglc::dumpGLSLSymbols(const VGLC_GLSL_SYMBOLDATA *Data, void *Handle,
                           DumpLineFn Line) {
  DumpPrinter P(Handle, Line);
  P.line("glslSymbols:");
  // Null Data prints just the heading and the closing blank lines. A kind without a record array
  // is skipped whatever its active count says.
  for (uint32_t K = 0; Data && K < VGLC_NUM_SYMBOL_KINDS; ++K)
    for (uint32_t I = 0; Data->symbols[K] && I < Data->active[K]; ++I)
      dumpRecord(P, K, I, Data->symbols[K][I]);
  P.raw("\n\n");
}

void vglc::dumpGLSLShaderData(DumpPrinter &P, const GLSLShaderData *Data) {
  P.line("glslShaderData:");
  P.line("  shaderVersion       = %s", getShaderVersionName(Data->ShaderVersion));
  P.line("  castUniformsToFloat = %s", (Data->Flags & 1) ? "true" : "false");
  P.line("  isAdvancedBlendEnabled = %s", (Data->Flags & 2) ? "true" : "false");
  if (Data->NumViews != 0)
    P.line("  numViews            = %d", int(Data->NumViews));
}

void vglc::dumpHexBytes(DumpPrinter &P, uint32_t Indent, const uint8_t *Data,
                        uint32_t Size) {
  // Each row holds up to 32 bytes: 40 bytes give a row at 00000000 and one at 00000020 with the
  // remaining 8. Size 0 prints nothing.
  for (uint32_t Offset = 0; Offset < Size; Offset += 32) {
    std::string Text(Indent, ' ');
    char Piece[16];
    std::snprintf(Piece, sizeof Piece, "%08x: ", Offset);
    Text += Piece;
    for (uint32_t I = Offset; I < Size && I < Offset + 32; ++I) {
      std::snprintf(Piece, sizeof Piece, "%02x ", Data[I]);
      Text += Piece;
    }
    P.line("%s", Text.c_str());
  }
}

void vglc::dumpLinkResult(DumpPrinter &P, const VGLC_LINKPROGRAM_RESULT *R,
                          uint32_t Full) {
  P.line("linkResult:");
  // An empty buffer prints no title either. Without Full, a buffer of 100 bytes shows its first 32
  // and the note, while one of exactly 32 is shown whole without it.
  auto Buffer = [&](const char *Title, const void *Data, uint32_t Size) {
    if (Size == 0)
      return;
    P.line("%s", Title);
    uint32_t Shown = Full || Size <= 32 ? Size : 32;
    dumpHexBytes(P, 4, static_cast<const uint8_t *>(Data), Shown);
    if (Shown < Size)
      P.line("    ... (enable VGLC_DUMP_PROGRAMBINARY for complete printout)");
  };
  Buffer("  driverBinaryData = ", R->driverData, R->driverDataSize);
  Buffer("  pOutProgramBinary = ", R->programBinary, R->programBinarySize);
  if (R->word0 != 0)
    P.line("  outShaderCnt = %u", R->word0);
  if (R->infoLog) {
    P.line("  programInfoLog = ");
    const char *Text = VGLCInfoLogText(R->infoLog);
    P.raw(Text ? Text : "");
  }
}

// Collects the whole module in one string and hands it over in a single callback call, so line's
// 255-character limit does not apply.
void vglc::printModuleText(const llvm::Module &M, void *Handle,
                           DumpLineFn Line) {
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  // Buffered, so that the printer's column-tracking stream scans and appends
  // whole buffers rather than every token on its own.
  OS.SetBuffered();
  M.print(OS, nullptr);
  // The stream is buffered, so Text is complete only after this flush.
  OS.flush();
  Line(Handle, Text.c_str());
}
