//===- ContextDumps.cpp - Debug dumps of a compile request ---------------===//
//
// With dumpShaderOptions set, the context prints what a driver developer
// needs to reproduce a compile: the chip, the resource limits, every option
// and the source. Each print is one piece of text; a piece ends in a newline
// only where the layout wants a blank line after it.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"

#include "gl_core/ShaderOptions.h"
#include "gl_core/Utils.h"

#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"

#include <iterator>
#include <string>

using namespace vglc;

namespace {

// Turns the chip identity, the limits and the option records of a request into readable text, sent
// piece by piece through the client's print callback. The compile, link and patching dumps are the
// top-level reports, and the SPIR-V dump prints a module's bytes by itself. The compile and link
// reports both include the resource limits, and the link report goes on to transform feedback,
// specialization and bind groups. Most lines pass through dumpValue or dumpFlag, which share one
// indented layout. Constant tables fix the order and spelling of limits, chip features and
// options. The dumps are const and read the context as it stands at the call.
struct LimitLine {
  const char *Name;
  // Index into the context's Limits array, not a byte offset. A limit with three axes takes three
  // consecutive words, so its Y and Z lines name the first word plus 1 and plus 2.
  unsigned Word;
};

// The limit dump, in its order; MaxTextureImageUnits repeats word 5.
const LimitLine LimitLines[] = {
    {"MaxVertexAttribs", LimitMaxVertexAttribs},
    {"MaxVertexUniformVectors", LimitMaxVertexUniformVectors},
    {"MaxVaryingVectors", LimitMaxVaryingVectors},
    {"MaxVertexTextureImageUnits", LimitMaxVertexTextureImageUnits},
    {"MaxCombinedTextureImageUnits", LimitMaxCombinedTextureImageUnits},
    {"MaxFragmentTextureImageUnits", LimitMaxFragmentTextureImageUnits},
    {"MaxFragmentUniformVectors", LimitMaxFragmentUniformVectors},
    {"MaxDrawBuffers", LimitMaxDrawBuffers},
    {"MaxDualSourceDrawBuffersEXT", LimitMaxDualSourceDrawBuffersEXT},
    {"MaxUniformBuffers", LimitMaxUniformBuffers},
    {"MaxAtomicCounterBuffers", LimitMaxAtomicCounterBuffers},
    {"MaxBufferBlocks", LimitMaxBufferBlocks},
    {"MaxInputBlocks", LimitMaxInputBlocks},
    {"MaxOutputBlocks", LimitMaxOutputBlocks},
    {"MaxVertexOutputVectors", LimitMaxVertexOutputVectors},
    {"MaxFragmentInputVectors", LimitMaxFragmentInputVectors},
    {"MinProgramTexelOffset", LimitMinProgramTexelOffset},
    {"MaxProgramTexelOffset", LimitMaxProgramTexelOffset},
    {"MaxImageUnits", LimitMaxImageUnits},
    {"MaxTextureImageUnits", LimitMaxFragmentTextureImageUnits},
    {"MaxTessControlTextureImageUnits", LimitMaxTessControlTextureImageUnits},
    {"MaxTessEvaluationTextureImageUnits",
     LimitMaxTessEvaluationTextureImageUnits},
    {"MaxGeometryTextureImageUnits", LimitMaxGeometryTextureImageUnits},
    {"MaxComputeTextureImageUnits", LimitMaxComputeTextureImageUnits},
    {"MaxVertexImageUniforms", LimitMaxVertexImageUniforms},
    {"MaxTessControlImageUniforms", LimitMaxTessControlImageUniforms},
    {"MaxTessEvaluationImageUniforms", LimitMaxTessEvaluationImageUniforms},
    {"MaxGeometryImageUniforms", LimitMaxGeometryImageUniforms},
    {"MaxFragmentImageUniforms", LimitMaxFragmentImageUniforms},
    {"MaxComputeImageUniforms", LimitMaxComputeImageUniforms},
    {"MaxCombinedImageUniforms", LimitMaxCombinedImageUniforms},
    {"MaxGeometryInputComponents", LimitMaxGeometryInputComponents},
    {"MaxGeometryOutputComponents", LimitMaxGeometryOutputComponents},
    {"MaxGeometryUniformComponents", LimitMaxGeometryUniformComponents},
    {"MaxGeometryTotalOutputComponents", LimitMaxGeometryTotalOutputComponents},
    {"MaxGeometryOutputVertices", LimitMaxGeometryOutputVertices},
    {"MaxTessControlInputComponents", LimitMaxTessControlInputComponents},
    {"MaxTessControlOutputComponents", LimitMaxTessControlOutputComponents},
    {"MaxTessControlUniformComponents", LimitMaxTessControlUniformComponents},
    {"MaxTessControlTotalOutputComponents",
     LimitMaxTessControlTotalOutputComponents},
    {"MaxTessEvaluationInputComponents", LimitMaxTessEvaluationInputComponents},
    {"MaxTessEvaluationOutputComponents",
     LimitMaxTessEvaluationOutputComponents},
    {"MaxTessEvaluationUniformComponents",
     LimitMaxTessEvaluationUniformComponents},
    {"MaxTessPatchComponents", LimitMaxTessPatchComponents},
    {"MaxPatchVertices", LimitMaxPatchVertices},
    {"MaxTessGenLevel", LimitMaxTessGenLevel},
    {"MaxCombinedShaderOutputResources", LimitMaxCombinedShaderOutputResources},
    {"MaxViewports", LimitMaxViewports},
    {"MaxClipDistances", LimitMaxClipDistances},
    {"MaxComputeUniformComponents", LimitMaxComputeUniformComponents},
    {"MaxVertexAtomicCounters", LimitMaxVertexAtomicCounters},
    {"MaxTessControlAtomicCounters", LimitMaxTessControlAtomicCounters},
    {"MaxTessEvaluationAtomicCounters", LimitMaxTessEvaluationAtomicCounters},
    {"MaxGeometryAtomicCounters", LimitMaxGeometryAtomicCounters},
    {"MaxFragmentAtomicCounters", LimitMaxFragmentAtomicCounters},
    {"MaxComputeAtomicCounters", LimitMaxComputeAtomicCounters},
    {"MaxCombinedAtomicCounters", LimitMaxCombinedAtomicCounters},
    {"MaxVertexAtomicCounterBuffers", LimitMaxVertexAtomicCounterBuffers},
    {"MaxTessControlAtomicCounterBuffers",
     LimitMaxTessControlAtomicCounterBuffers},
    {"MaxTessEvaluationAtomicCounterBuffers",
     LimitMaxTessEvaluationAtomicCounterBuffers},
    {"MaxGeometryAtomicCounterBuffers", LimitMaxGeometryAtomicCounterBuffers},
    {"MaxFragmentAtomicCounterBuffers", LimitMaxFragmentAtomicCounterBuffers},
    {"MaxComputeAtomicCounterBuffers", LimitMaxComputeAtomicCounterBuffers},
    {"MaxCombinedAtomicCounterBuffers", LimitMaxCombinedAtomicCounterBuffers},
    {"MaxAtomicCounterBindings", LimitMaxAtomicCounterBindings},
    {"MaxAtomicCounterBufferSize", LimitMaxAtomicCounterBufferSize},
    {"MaxTransformFeedbackBuffers", LimitMaxTransformFeedbackBuffers},
    {"MaxTransformFeedbackInterleavedComponents",
     LimitMaxTransformFeedbackInterleavedComponents},
    {"MaxUniformLocations", LimitMaxUniformLocations},
    {"MaxComputeBufferBlocks", LimitMaxComputeBufferBlocks},
    {"MaxUniformBlockSize", LimitMaxUniformBlockSize},
    {"MaxBufferBlockSize", LimitMaxBufferBlockSize},
    {"MaxSamples", LimitMaxSamples},
    {"MaxComputeSharedMemorySize", LimitMaxComputeSharedMemorySize},
    {"MaxComputeWorkGroupInvocations", LimitMaxComputeWorkGroupInvocations},
    {"MaxComputeWorkGroupCount_X", LimitMaxComputeWorkGroupCount},
    {"MaxComputeWorkGroupCount_Y", LimitMaxComputeWorkGroupCount + 1},
    {"MaxComputeWorkGroupCount_Z", LimitMaxComputeWorkGroupCount + 2},
    {"MaxComputeWorkGroupSize_X", LimitMaxComputeWorkGroupSize},
    {"MaxComputeWorkGroupSize_Y", LimitMaxComputeWorkGroupSize + 1},
    {"MaxComputeWorkGroupSize_Z", LimitMaxComputeWorkGroupSize + 2},
};

// Pairs a bit number, as hasFlag0 takes it, with the text printed when that bit is set. Bit is a
// position and not a mask: 5 means the sixth bit.
struct FeatureFlagLine {
  unsigned Bit;
  const char *Name;
};

// The lines print in table order, which is not fully ascending: bit 15 comes right after bit 1.
// Bits without a row here, such as 4, 6 and 7, leave no trace in the dump.
const FeatureFlagLine FeatureFlagLines[] = {
    {1, "SupportInitialBary"},
    {15, "SupportInitialTexture"},
    {2, "noEI"},
    {3, "supportSingleRegisterPool"},
    {5, "needForceMSAAWA"},
    {8, "needSharedVarToGMEMWA"},
    {9, "SupportPredication"},
    {10, "needRelativeFragcoordForFBFetch"},
    {11, "SupportRotationModeInTP"},
    {13, "SupportOffsetVertexIDInVFD"},
    {14, "SupportOffsetInstanceIDInVFD"},
    {17, "SupportFastColorBypass"},
    {23, "SupportVRS"},
};

// Indexed by the number handed to forceHighPrecision(), so the position of a name is its meaning.
// The loop in dumpCompileOptions runs to a literal 6 and has to change together with this array.
const char *const ForceHighPrecisionNames[6] = {
    "trig_function",       "exp_functions",    "common_functions",
    "geometric_functions", "matrix_functions", "common_functions2"};
const char *const ForceFlagNames[6] = {"forceVariables", "forceBuiltins",
                                       "forceInput",     "forceOutput",
                                       "forceUniform",   "forceTexCoord"};

// The option lines of the options dump: word, bit. A few bits are listed out
// of their word's order (enableSafeNormalize before the BRAC bits, the early
// preamble beside the other preamble option).
struct OptionLine {
  // Index of the option word, 0 to 2 in the list built below.
  unsigned Word;
  // The bit at which the option starts in its word. An option wider than one bit has a single
  // line, found by this starting bit.
  unsigned Bit;
};

// Appends one line for each bit from First to Last, both ends included: 0 to 23 adds 24 lines.
// Each bit added this way must be the start of an option in the option table, because
// dumpCompileOptions asserts that the lookup succeeds.
void addRange(std::vector<OptionLine> &Out, unsigned Word, unsigned First,
              unsigned Last) {
  for (unsigned B = First; B <= Last; ++B)
    Out.push_back({Word, B});
}

// Builds the print order of the option lines; the values are read later, by the caller. Positions
// left out, such as word 0 bit 28 or word 1 bits 23 and 24, get no line of their own, though the
// raw words printed before the options still show them. A new option appears by name only once its
// word and starting bit are added here.
std::vector<OptionLine> getOptionLineOrder() {
  std::vector<OptionLine> L;
  addRange(L, 0, 0, 23);
  // Bit 27 goes ahead of bits 24 to 26, which is why word 0 is not one plain range.
  L.push_back({0, 27});
  for (unsigned B : {24u, 25u, 26u, 29u, 30u, 31u})
    L.push_back({0, B});
  addRange(L, 1, 0, 6);
  // An option of word 2 placed among those of word 1. The later list for word 2 skips bit 2, so it
  // is not printed twice.
  L.push_back({2, 2});
  addRange(L, 1, 7, 21);
  L.push_back({1, 22}); // constantRAMMode
  addRange(L, 1, 25, 31);
  for (unsigned B : {0u, 1u, 3u, 4u, 5u, 6u})
    L.push_back({2, B});
  L.push_back({2, 7}); // textureFormatForSSBO
  addRange(L, 2, 10, 13);
  L.push_back({2, 14}); // subgroupSizeMode
  addRange(L, 2, 17, 19);
  return L;
}

// Linear search for the table entry that starts exactly at Word and Bit. A bit inside a wider
// option does not match and yields null, as does a position with no entry. The result points into
// the shared option table, so the caller must not free it.
const ShaderOptionInfo *findOptionAt(unsigned Word, unsigned Bit) {
  unsigned Count = 0;
  const ShaderOptionInfo *Table = getShaderOptionTable(Count);
  for (unsigned I = 0; I < Count; ++I)
    if (Table[I].Word == Word && Table[I].Bit == Bit)
      return &Table[I];
  return nullptr;
}

} // namespace

// Prints one indented "name = value" line in signed decimal. The parameter is 64 bits wide so that
// a caller can widen a 32-bit unsigned value first and keep it positive; passing it through
// int32_t would print large values as negative.
void Context::dumpValue(const char *Name, int64_t Value) const {
  std::string Line;
  llvm::raw_string_ostream OS(Line);
  OS << "    " << Name << " = " << Value;
  print(OS.str().c_str());
}

// Prints a line only when Flag is set. A missing name in the dump therefore means false, and there
// is no "= False" line to search for.
void Context::dumpFlag(bool Flag, const char *Name) const {
  if (Flag)
    print((std::string("    ") + Name + " = True").c_str());
}

// Prints the words of Limits as they are now, not as the client first reported them. A draw-buffer
// limit that the front end has lowered to 1 shows as 1 until it is refreshed.
void Context::dumpResourceLimits() const {
  print("============ Constants ============\n");
  for (const LimitLine &L : LimitLines) {
    // The texel offsets are the limits that can be negative, so they keep their sign: -8 prints as
    // -8. The others go through uint32_t first, so a word holding -1 prints as 4294967295.
    bool Signed = L.Word == LimitMinProgramTexelOffset ||
                  L.Word == LimitMaxProgramTexelOffset;
    int64_t V =
        Signed ? int64_t(Limits[L.Word]) : int64_t(uint32_t(Limits[L.Word]));
    dumpValue(L.Name, V);
  }
  print("");
}

// Writes the full report of a compile: chip, limits, raw option words, named options, precision
// overrides, input data and performance settings. Option fields are read through the ShaderOptions
// wrapper, while chip and limits come from the context itself.
void Context::dumpCompileOptions(const VGLC_SHADER_OPTIONS *Options) const {
  ShaderOptions O(Options);
  print("");
  print("============ ASIC Info ============\n");
  dumpValue("ASIC Family", int64_t(uint32_t(Family)));
  // Joins revision and chip id into one number, with the revision in the upper 32 bits. The
  // revision is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // Revision 2 with id 16 prints 2 * 4294967296 + 16 = 8589934608.
  dumpValue("ASIC Chip ID",
            int64_t(uint64_t(ChipRevision) << 32 | uint64_t(ChipId)));
  dumpValue("ASIC Chip Features", int64_t(TargetFeatures.packFeatureBits()));
  // The feature table can be null. The feature names and the local memory size are then left out,
  // and the packed feature bits above remain the only feature information.
  if (const vgpu::VGPUFeatureTable *T = TargetFeatures.getTable()) {
    for (const FeatureFlagLine &F : FeatureFlagLines)
      dumpFlag(T->hasFlag0(F.Bit), F.Name);
    dumpValue("LM size", int64_t(T->values[vgpu::localMemorySize]));
  }
  print("");

  dumpResourceLimits();

  print("============ Enabled Compiler Options ============\n");
  print("VGLC Options:");
  // The raw words come before the decoded options, so bits without a named line can still be read
  // from the dump.
  for (unsigned W = 0; W < 3; ++W) {
    std::string Name = "allVGLCOptions[" + std::to_string(W) + "]";
    dumpValue(Name.c_str(), int64_t(O.word(W)));
  }
  for (const OptionLine &L : getOptionLineOrder()) {
    const ShaderOptionInfo *Info = findOptionAt(L.Word, L.Bit);
    // Info is dereferenced right after this, so each pair from getOptionLineOrder must exist in
    // the option table. Moving an option to another bit means changing both places.
    VGPU_ASSERT(Info, "option dump line without a named option");
    // One-bit options print only when set, while wider ones print their number even when it is 0.
    // A missing wide option is thus never a sign that its value was zero.
    if (Info->Width == 1)
      dumpFlag(O.value(*Info) != 0, Info->Name);
    else
      dumpValue(Info->Name, int64_t(O.value(*Info)));
  }

  print("");
  print("Force High Precision:");
  for (unsigned I = 0; I < 6; ++I)
    dumpFlag(O.forceHighPrecision(I) != 0, ForceHighPrecisionNames[I]);
  for (unsigned I = 0; I < 6; ++I)
    dumpFlag((O.forceFlags() >> I) & 1, ForceFlagNames[I]);
  print("");

  print("============ Compilation Input Data ============\n");
  dumpValue("llvmOptLevel", O.llvmOptLevel());
  dumpValue("apiType", O.apiType());
  // The conversion to uint32_t keeps a limit word with its top bit set from printing as a negative
  // number.
  dumpValue("availableConstLimits", uint32_t(O.availableConstLimits()));
  dumpValue("availableConstLimitsBinning",
            uint32_t(O.availableConstLimitsBinning()));
  dumpValue("availableGprLimits", O.availableGprLimits());
  dumpValue("dumpShaderOptions", O.dumpShaderOptions());
  dumpValue("numViews", O.numViews());
  dumpValue("viewMask", O.viewMask());
  dumpValue("initialTextureThreshold", O.initialTextureThreshold());
  dumpValue("sizeOfFoveatedBinData", O.sizeOfFoveatedBinData());
  dumpValue("shaderCRC", O.shaderCRC());

  print("============ Compiler Perf Options ============");
  print("");
  dumpValue("loopUnrollFactor", O.loopUnrollFactor());
  dumpValue("loopUnrollThreshold", O.loopUnrollThreshold());
  dumpValue("sampleGroupSize", O.sampleGroupSize());
  dumpFlag(O.enableFastMath(), "enableFastMath");
  dumpFlag(O.removeEdgeCaseCheck(), "removeEdgeCaseCheck");
  dumpFlag(O.noDefaultFragmentHighp(), "noDefaultFragmentHighp");
  dumpFlag(O.forceMediumpPrecision(), "forceMediumpPrecision");

  // The free text may be null; an empty line is printed in its place.
  print(O.freeText() ? O.freeText() : "");
  print("");
}

// Prints the module as a hex dump, 16 bytes a line, each line led by its offset. Size counts
// bytes, not words. Bytes appear in memory order, so the SPIR-V magic number 0x07230203 stored
// little-endian reads "0302 2307". With Size 0 only the count and the end marker are printed, and
// Words is not read.
void Context::dumpSpirvWords(uint32_t Size, const void *Words) const {
  const auto *Bytes = static_cast<const uint8_t *>(Words);
  print(("numBytes: " + std::to_string(Size)).c_str());
  auto Line = [&](uint32_t Offset, uint32_t Count) {
    std::string Text;
    llvm::raw_string_ostream OS(Text);
    OS << llvm::format("%08x: ", Offset);
    for (uint32_t I = 0; I < Count; ++I) {
      OS << llvm::format("%02x", Bytes[Offset + I]);
      // A space follows each pair of bytes, and also the last byte when the count is odd: three
      // bytes print as "aabb cc ".
      if (I % 2 == 1 || I + 1 == Count)
        OS << ' ';
    }
    print(OS.str().c_str());
  };
  // Rounds down to whole lines. Size 20 gives Full = 16: one line at offset 0 and then a last line
  // at 00000010 with the remaining 4 bytes, so nothing past Size is read.
  uint32_t Full = Size / 16 * 16;
  for (uint32_t Offset = 0; Offset < Full; Offset += 16)
    Line(Offset, 16);
  if (Size % 16)
    Line(Full, Size % 16);
  print("End of Spirv");
}

//===----------------------------------------------------------------------===//
// Link options
//===----------------------------------------------------------------------===//

namespace {

// Gives a pointer as a number for dumpValue, so addresses appear in signed decimal. The dumps use
// it mainly to show whether an optional record was supplied.
int64_t pointerValue(const void *P) {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(P));
}

// Formats one 32-bit value. Format must hold exactly one conversion for an unsigned int, such as
// "%x" or "0x%08x", because the value is its only argument.
std::string hexText(const char *Format, uint32_t Value) {
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  OS << llvm::format(Format, Value);
  return OS.str();
}

// Names of bind-group codes; other codes print in decimal.
std::string bindGroupCodeName(const char *Label) {
  std::string Name = Label;
  if (!Name.empty() && Name.back() == ':')
    Name.pop_back();
  return Name;
}

} // namespace

// Prints the pointer and the count before testing them, so a count without an array is visible in
// the dump. A null name inside the array still prints an empty line, which keeps the position of
// the names after it.
void Context::dumpTransformFeedback(const VGLC_LINKPROGRAM_DATA *Data) const {
  print("============ TF Data ============\n");
  dumpFlag(Data->isInterleaved != 0, "isInterleaved");
  dumpValue("varyingsPtr", pointerValue(Data->varyingsPtr));
  dumpValue("count", Data->count);
  if (Data->count != 0 && Data->varyingsPtr) {
    print("TF Varyings:");
    for (uint32_t I = 0; I < Data->count; ++I)
      print(Data->varyingsPtr[I] ? Data->varyingsPtr[I] : "");
  }
  print("");
}

// Prints each specialization entry by id or by name, followed by its stage mask, size and value. A
// null record or a zero count ends the dump early, without the closing blank line. If the entries
// pointer is null, the count and heading are printed but no entry is.
void Context::dumpSpecialization(const VGLC_SPECIALIZATION_INFO *Info) const {
  print("============ Specialization Info ============\n");
  dumpValue("specializationInfoPtr", pointerValue(Info));
  if (!Info || Info->specializationCount == 0)
    return;
  dumpValue("specializationCount", Info->specializationCount);
  print("Specialization Values:");
  for (uint32_t I = 0; Info->entries && I < Info->specializationCount; ++I) {
    const VGLC_SPECIALIZATION_ENTRY &E = Info->entries[I];
    if (E.isIdentifier)
      print(("\nID : " + std::to_string(E.id)).c_str());
    else
      print((std::string("\nName : ") + (E.name ? E.name : "")).c_str());
    print(("    ShaderStageMask   : 0x" + hexText("%x", E.shaderStageMask))
              .c_str());
    print(("    ResourceValueSize : 0x" + hexText("%x", E.valueSize)).c_str());
    print("    Value : ");
    const auto *Bytes = static_cast<const uint8_t *>(E.value);
    // Without value bytes the entry ends at its "Value :" heading, and the loop goes on to the
    // next one.
    if (!Bytes)
      continue;
    std::string Line(12, ' ');
    // Sizes 1 and 2 are printed at their own width, two or four hex digits. Any other size is
    // printed as 32-bit words.
    if (E.valueSize == 1) {
      Line += hexText("0x%02x", Bytes[0]) + " ";
    } else if (E.valueSize == 2) {
      // The first byte is the low one: bytes 34 12 print as 0x1234.
      Line += hexText("0x%04x", uint32_t(Bytes[0] | Bytes[1] << 8)) + " ";
    } else {
      for (uint32_t W = 0; W * 4 < E.valueSize; ++W) {
        uint32_t Word = 0;
        // Builds the word byte by byte, lowest first, which needs no alignment and stops at
        // valueSize. Six bytes 01 to 06 print as 0x04030201 0x00000605, the missing upper bytes
        // being zero.
        for (uint32_t B = 0; B < 4 && W * 4 + B < E.valueSize; ++B)
          Word |= uint32_t(Bytes[W * 4 + B]) << (8 * B);
        // Starts a new line after each four words. A 20-byte value fills one line with words 0 to
        // 3 and puts word 4 on the next; testing before the append avoids an empty line after
        // exactly 16 bytes.
        if (W != 0 && W % 4 == 0) {
          print(Line.c_str());
          Line.assign(12, ' ');
        }
        Line += hexText("0x%08x", Word) + " ";
      }
    }
    print(Line.c_str());
  }
  print("");
}

// Prints the flags twice, first as plain flag lines and then as attributes of an XML-like element
// that holds one child for each bind group. With a null record the flags count as 0, and the
// element is still opened and closed, but empty.
void Context::dumpBindGroups(const VGLC_BIND_GROUP_INFO *Info) const {
  print("============ Bind Group Info ============\n");
  dumpValue("bindGroupInfoPtr", pointerValue(Info));
  uint32_t Flags = Info ? Info->flags : 0;
  dumpFlag(Flags & VGLC_BINDLESS_CBUFFER, "isBindlessCBuffer");
  dumpFlag(Flags & VGLC_BINDLESS_IMAGE, "isBindlessImage");
  dumpFlag(Flags & VGLC_BINDLESS_RWBUFFER, "isBindlessRWBuffer");
  dumpFlag(Flags & VGLC_BINDLESS_SAMPLER, "isBindlessSampler");
  dumpFlag(Flags & VGLC_BINDLESS_TEXTURE, "isBindlessTexture");
  dumpFlag(Flags & VGLC_BINDLESS_VERTEX, "isBindlessVertex");
  dumpFlag(Flags & VGLC_EMULATED_RO_IMAGE, "isEmulatedROImage");
  dumpFlag(Flags & VGLC_SINGLE_BINDLESS_BASE, "isSingleBindlessBase");
  print("<bindgroups");
  // Bindless vertex and single bindless base have no attribute here; they show only in the flag
  // lines above.
  const std::pair<uint32_t, const char *> Enables[] = {
      {VGLC_BINDLESS_CBUFFER, "enableBindlessCBuffer"},
      {VGLC_BINDLESS_IMAGE, "enableBindlessImage"},
      {VGLC_BINDLESS_RWBUFFER, "enableBindlessRWBuffer"},
      {VGLC_BINDLESS_TEXTURE, "enableBindlessTexture"},
      {VGLC_BINDLESS_SAMPLER, "enableBindlessSampler"},
      {VGLC_EMULATED_RO_IMAGE, "enableEmulatedROImage"}};
  for (const auto &[Bit, Name] : Enables)
    if (Flags & Bit)
      print((std::string(" ") + Name + "=\"true\"").c_str());
  print(">");
  // Slot types that the enabled bindless kinds make bindless.
  auto Bindless = [&](uint32_t SlotType) {
    switch (SlotType) {
    case 0:
      return (Flags & VGLC_BINDLESS_TEXTURE) != 0;
    case 1:
      return (Flags & VGLC_BINDLESS_SAMPLER) != 0;
    case 2:
      return (Flags & VGLC_BINDLESS_CBUFFER) != 0;
    case 3:
      return (Flags & VGLC_BINDLESS_RWBUFFER) != 0;
    default:
      return false;
    }
  };
  for (uint32_t I = 0; Info && Info->bindGroups && I < Info->bindGroupCount;
       ++I) {
    const VGLC_BIND_GROUP &G = Info->bindGroups[I];
    auto Attr = [](const char *Name, const std::string &Value) {
      return std::string(" ") + Name + "=\"" + Value + "\"";
    };
    // The two codes use separate label functions, because an element type and a slot type are
    // numbered independently of each other in this dump. Either one falls back to its decimal code
    // when its label is empty.
    std::string ElementName = bindGroupCodeName(getSlotTypeLabel(G.elementType));
    std::string SlotName =
        bindGroupCodeName(getBindGroupSlotTypeLabel(G.slotType));
    std::string Text = "  <bindgroup";
    Text += Attr("shaderStageMask", hexText("0x%x", G.shaderStageMask));
    Text += Attr("bindlessIndex", std::to_string(G.bindlessIndex));
    Text += Attr("elementType", ElementName.empty()
                                    ? std::to_string(G.elementType)
                                    : ElementName);
    Text += Attr("elementCount", std::to_string(G.elementCount));
    Text += Attr("elementOffset", std::to_string(G.elementOffset));
    Text += Attr("slotType",
                 SlotName.empty() ? std::to_string(G.slotType) : SlotName);
    Text += Attr("unsizedArrayIndex", std::to_string(G.unsizedArrayIndex));
    // The same field is printed under one of two names. With slot type 2 and the bindless
    // constant-buffer flag set, hwSlot 5 prints as descriptorSetOffset="5"; without the flag it
    // prints as hwSlot="5". Slot types above 3 keep the name hwSlot.
    Text += Attr(Bindless(G.slotType) ? "descriptorSetOffset" : "hwSlot",
                 std::to_string(G.hwSlot));
    Text += "/>";
    print(Text.c_str());
  }
  print("</bindgroups>\n");
}

// Writes the full report of a link. Data is read without a null test and must be valid, whereas
// the lists and records it points to are optional: each one is tested here or in its own dump, and
// its heading is printed either way.
void Context::dumpLinkOptions(const VGLC_LINKPROGRAM_DATA *Data) const {
  print("============ Enabled Link Options ============\n");
  dumpFlag(Data->flags & VGLC_LINK_SSO, "isSSO");
  dumpFlag(Data->flags & VGLC_LINK_DYNAMIC_CONST_RANGE, "isDynamicConstRange");
  dumpFlag(Data->flags & VGLC_LINK_PROGRAM_BINARY, "doProgramBinary");
  dumpFlag(Data->flags & VGLC_LINK_DISABLE_VERSION_CHECK, "disableVersionCheck");
  dumpValue("patchControlPoints", Data->patchControlPoints);
  dumpValue("perInstanceAttributesMask", Data->perInstanceAttributesMask);
  print("");
  dumpResourceLimits();
  dumpTransformFeedback(Data);
  print("============ Reserved Location Infomation ============\n");
  for (uint32_t L = 0;
       Data->reservedLocationLists && L < Data->reservedLocationListCount; ++L) {
    const VGLC_LINK_RESERVED_LOCATION_LIST &List = Data->reservedLocationLists[L];
    for (uint32_t E = 0; List.entries && E < List.count; ++E) {
      const VGLC_LINK_RESERVED_LOCATION &R = List.entries[E];
      print(R.name ? R.name : "");
      dumpValue("location", R.location);
      dumpValue("component", R.component);
      print("");
    }
  }
  dumpSpecialization(Data->specializationInfoPtr);
  dumpBindGroups(Data->bindGroupInfoPtr);
  print("============ fragData Binding Info ============\n");
  for (uint32_t I = 0;
       Data->fragDataBindings && I < Data->fragDataBindingCount; ++I) {
    const VGLC_FRAGDATA_BINDING &B = Data->fragDataBindings[I];
    print(B.name ? B.name : "");
    dumpValue("location", B.location);
    dumpValue("index", B.index);
    print("");
  }
  print("============ Input Attachment Info ============\n");
  const VGLC_INPUT_ATTACHMENT_INFO *IA = Data->InputAttachmentInfoPtr;
  dumpValue("InputAttachmentInfoPtr", pointerValue(IA));
  // The element count is printed only when there are elements to list. A record with a zero count
  // or a null array leaves just its pointer line.
  if (IA && IA->numAttachmentElements != 0 && IA->elements) {
    dumpValue("numAttachmentElements", IA->numAttachmentElements);
    static const char *const Options[] = {"CompilerChoice", "DriverForcedSP",
                                          "DriverForcedTP"};
    for (uint32_t I = 0; I < IA->numAttachmentElements; ++I) {
      const VGLC_INPUT_ATTACHMENT_ELEMENT &E = IA->elements[I];
      // The option is used as an index into the three names, so it has to be 0, 1 or 2; a new
      // option code needs a name in the array and a larger bound here.
      VGPU_ASSERT(E.option < 3, "input-attachment option out of range");
      print(("Index " + std::to_string(E.index) + " : Option : " +
             Options[E.option])
                .c_str());
    }
  }
  print("");
}

// Writes the report of a patch request. The disable flags are printed first, and the ASTC and
// swizzle sections follow only when their mask or count is not zero.
void Context::dumpPatchingOptions(const VGLC_PATCHSHADER_INPUT *Input) const {
  print("");
  print("============ Enabled Shader Patching Options ============\n");
  const uint32_t Flags = Input->flags;
  dumpFlag(Flags & VGLC_PATCH_DISABLE_STATIC_ASTC, "disableStaticASTCPatching");
  dumpFlag(Flags & VGLC_PATCH_DISABLE_DYNAMIC_ASTC,
           "disableDynamicASTCPatching");
  dumpFlag(Flags & VGLC_PATCH_DISABLE_GATHER_SWIZZLE,
           "disableGatherSwizzlePatching");
  dumpFlag(Flags & VGLC_PATCH_DISABLE_R24_UNORM, "disableR24UnormPatching");
  if (Input->astcTextureIndices != 0) {
    print("============ ASTC Patching Options ============\n");
    dumpValue("ASTC patching indices", int64_t(Input->astcTextureIndices));
  }
  if (Input->numTextureInfoMasks != 0) {
    print("============ Swizzle Patching Options ============\n");
    dumpValue("numTextureInfoMasks", Input->numTextureInfoMasks);
    print("  Swizzle Mapping: 012345->RGBA01");
    for (uint32_t I = 0; Input->textureInfoMasks && I < Input->numTextureInfoMasks;
         ++I) {
      const VGLC_TEXTURE_INFO_MASK &M = Input->textureInfoMasks[I];
      dumpValue("textureIndices", int64_t(M.textureIndices));
      // Each channel takes four bits, red lowest, and its value is read through the mapping line
      // above. A swizzle of 0x5012 gives R = 2, G = 1, B = 0 and A = 5: red and blue are exchanged
      // and alpha is the constant 1.
      dumpValue("SwizzleR", M.swizzle & 0xF);
      dumpValue("SwizzleG", (M.swizzle >> 4) & 0xF);
      dumpValue("SwizzleB", (M.swizzle >> 8) & 0xF);
      dumpValue("SwizzleA", (M.swizzle >> 12) & 0xF);
    }
  }
  // This section depends on the disable flag being clear, not on the masks, so it appears even
  // when both index masks are zero.
  if (!(Flags & VGLC_PATCH_DISABLE_R24_UNORM)) {
    print("============ R24Unorm Patching Options ============\n");
    dumpValue("texture indices low 32bits",
              int64_t(Input->r24UnormTextureIndices));
    dumpValue("sampler indices low 32bits",
              int64_t(Input->r24UnormSamplerIndices));
    dumpValue("allowedRegisterFootprint", Input->allowedRegisterFootprint);
  }
  dumpValue("dumpShaderOptions", Input->dumpShaderOptions);
  print("");
}
