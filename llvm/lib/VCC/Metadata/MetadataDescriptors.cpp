//===- MetadataDescriptors.cpp - The descriptor tables of metadata -------===//
//
// The descriptor lists as constant data: one record list per structure id
// (from the member table), then the composite layouts, parts before the
// layouts that embed them, the version-info layout, the stage table and the
// choice of a per-generation layout. Nothing here runs at load time.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"

#include "vglc/vglc.h"

namespace vcc {
namespace {

// The header has already declared these lists extern, which is what gives the constexpr
// definitions below external linkage. A constexpr array without such a prior declaration would be
// private to this translation unit.
#define D(Name) VCC_METADATA_DESCRIPTOR_##Name

// A shared terminator value, copied into the last slot of each list. The walkers stop on the kind
// of the entry rather than on a length, so a list without it would be read past its end.
constexpr MetadataDescriptor End = MetadataDescriptor::end();

// A member that is one record, at Offset.
constexpr MetadataDescriptor rec(const MetadataDescriptor *Record,
                                 const char *Name, uint32_t Offset) {
  // The size comes from the Struct entry that opens a record list, so it can't drift from the
  // member table. That works for record lists alone: the first entry of a composite such as
  // MK1_VS_SHADER gives 204, the size of its first part, not the 261 of the whole. The read
  // happens at compile time, so the record's list must be defined above its use; the extern
  // declaration isn't enough.
  return MetadataDescriptor::embed(Record[0].size, Record, Name, Offset);
}

// A member that is a part of Size bytes; the empty name makes it the base.
constexpr MetadataDescriptor part(const MetadataDescriptor *Part,
                                  uint32_t Size, const char *Name,
                                  uint32_t Offset) {
  // Size is written by hand because a composite has no entry that states its total. The embedsFit
  // assertions near the end of the file compare it with the child's extent, so a part that grows
  // breaks the build until the sizes that embed it are updated. Offsets of the members behind it
  // have to be moved by hand as well.
  return MetadataDescriptor::embed(Size, Part, Name, Offset);
}

// An optional element behind the pointer at Offset, present when the
// compiled result holds output OutputId.
constexpr MetadataDescriptor stage(const MetadataDescriptor *Element,
                                   uint32_t Size, const char *Name,
                                   uint32_t Offset, uint32_t OutputId) {
  // An Array entry counts for 4 bytes in the static size, whatever the element's Size. This one
  // carries an output id and a count offset of 0, while the arrays inside records do the reverse.
  // embedsFit looks at Embed entries alone, so Size here has to be kept equal to the element's
  // extent by hand.
  return MetadataDescriptor::array(Size, Element, Name, Offset, OutputId, 0, 0);
}

} // namespace

// Record lists: the record entry, an entry per counted array of records.
#define METADATA_RECORD(Id, Name, Minor, Size, Purpose)                       \
  constexpr MetadataDescriptor D(Name)[] = {                                  \
      MetadataDescriptor::record(Size, Minor, Id),
// The child's size is read from its own first entry in a constant expression, so a child record
// has to come before its users in the member table. The output id is 0 because presence is
// governed by the count found at CountOffset.
#define METADATA_RECORDS(Record, Member, Offset, Child, CountOffset, Minor,   \
                         Meaning)                                             \
  MetadataDescriptor::array(D(Child)[0].size, D(Child), #Member, Offset, 0,   \
                            CountOffset, 32),
// Closes the brace that METADATA_RECORD opened, so one record of the member table expands to one
// complete array definition, terminator included.
#define METADATA_END(Record)                                                  \
  End                                                                         \
  }                                                                           \
  ;
#include "vglc/vcc_metadata_records.def"

// Empty layouts.
constexpr MetadataDescriptor D(ORVANE_VSDSGS_SPECIFIC)[] = {
    End,
};

// A list with nothing but End has extent 1, like an empty C++ class. Parts therefore embed it with
// size 1 at offset 0, and the first real member may share that offset.
constexpr MetadataDescriptor D(ORVANE_VSDS_SPECIFIC)[] = {
    End,
};

// The Mk1 to Mk4 binning parts add nothing to this list, so they too have extent 1. That is the
// single byte that ends the binning layouts with a "vsdsgs" member.
constexpr MetadataDescriptor D(ORVANE_BINNING_VSDSGS_SPECIFIC)[] = {
    End,
};

// Generation-independent parts.
constexpr MetadataDescriptor D(ORVANE_SHADER_COMMON)[] = {
    rec(D(ALLOCATION), "metadataAllocation", 0),
    rec(D(ORVANE_SHADER_DEVICE_ALLOCATIONS), "shaderAllocations", 20),
    rec(D(ORVANE_NAMED_SHADER_HANDLES), "shaderHandles", 28),
    rec(D(ORVANE_REGISTER_USAGE_PER_FIBER), "shaderRegisterUsagePerFiber", 52),
    rec(D(ORVANE_SHADER_CBUFFER_USAGE), "cbufferUsage", 68),
    rec(D(ORVANE_SHADER_SAMPLER_USAGE), "samplerUsage", 72),
    rec(D(ORVANE_SHADER_TEXTURE_USAGE), "textureUsage", 76),
    rec(D(ORVANE_SHADER_UAV_USAGE), "uavUsage", 92),
    rec(D(ORVANE_INPUT_SYMBOLS), "inputSymbols", 124),
    rec(D(ORVANE_OUTPUT_SYMBOLS), "outputSymbols", 132),
    rec(D(ORVANE_SHADER_BEHAVIOR), "shaderBehavior", 140),
    rec(D(ORVANE_CBCACHE), "constantBufferCache", 184),
    rec(D(ORVANE_SHADER_CREGISTER_USAGE), "constRegUsage", 200),
    End,
};

// Lacks the cbuffer, sampler, texture and UAV usage records, which take bytes 68 to 124 in
// ORVANE_SHADER_COMMON. Each member after them lies 56 bytes lower, as with inputSymbols at 68
// instead of 124, and the extent is 204 - 56 = 148.
constexpr MetadataDescriptor D(ORVANE_BINNING_SHADER_COMMON)[] = {
    rec(D(ALLOCATION), "metadataAllocation", 0),
    rec(D(ORVANE_SHADER_DEVICE_ALLOCATIONS), "shaderAllocations", 20),
    rec(D(ORVANE_NAMED_SHADER_HANDLES), "shaderHandles", 28),
    rec(D(ORVANE_REGISTER_USAGE_PER_FIBER), "shaderRegisterUsagePerFiber", 52),
    rec(D(ORVANE_INPUT_SYMBOLS), "inputSymbols", 68),
    rec(D(ORVANE_OUTPUT_SYMBOLS), "outputSymbols", 76),
    rec(D(ORVANE_SHADER_BEHAVIOR), "shaderBehavior", 84),
    rec(D(ORVANE_CBCACHE), "constantBufferCache", 128),
    rec(D(ORVANE_SHADER_CREGISTER_USAGE), "constRegUsage", 144),
    End,
};

// The extent is 20 + 28 = 48, the size the VS parts pass when they embed it and the offset at
// which their own members start.
constexpr MetadataDescriptor D(ORVANE_VS_COMMON)[] = {
    rec(D(ORVANE_VS_INPUTS), "vsInputs", 0),
    rec(D(ORVANE_VSDSGS_OUTPUTS), "vsdsgsOutputs", 20),
    End,
};

// Holds the same entries as ORVANE_VS_COMMON under a separate name, so the binning parts don't
// depend on the other list. A change to one isn't carried over to the other.
constexpr MetadataDescriptor D(ORVANE_BINNING_VS_COMMON)[] = {
    rec(D(ORVANE_VS_INPUTS), "vsInputs", 0),
    rec(D(ORVANE_VSDSGS_OUTPUTS), "vsdsgsOutputs", 20),
    End,
};

// 12 bytes of description and 16 of stream outputs give the extent 28.
constexpr MetadataDescriptor D(ORVANE_GS_COMMON)[] = {
    rec(D(ORVANE_GS_DESC), "desc", 0),
    rec(D(ORVANE_GS_PER_STREAM_OUTPUTS), "perStreamOutputs", 12),
    End,
};

// Without the 12-byte description the stream outputs move to offset 0 and the extent falls to 16.
constexpr MetadataDescriptor D(ORVANE_BINNING_GS_COMMON)[] = {
    rec(D(ORVANE_GS_PER_STREAM_OUTPUTS), "perStreamOutputs", 0),
    End,
};

// 20 + 16 + 28 gives the extent 64.
constexpr MetadataDescriptor D(ORVANE_DS_COMMON)[] = {
    rec(D(ORVANE_DS_DESC), "desc", 0),
    rec(D(ORVANE_DS_INPUTS), "inputs", 20),
    rec(D(ORVANE_VSDSGS_OUTPUTS), "vsdsgsOutputs", 36),
    End,
};

// Drops the 20-byte description, so both remaining members move down by 20 and the extent is 44.
constexpr MetadataDescriptor D(ORVANE_BINNING_DS_COMMON)[] = {
    rec(D(ORVANE_DS_INPUTS), "inputs", 0),
    rec(D(ORVANE_VSDSGS_OUTPUTS), "vsdsgsOutputs", 16),
    End,
};

// 16 bytes of description and 8 of inputs give the extent 24.
constexpr MetadataDescriptor D(ORVANE_HS_COMMON)[] = {
    rec(D(ORVANE_HS_DESC), "desc", 0),
    rec(D(ORVANE_HS_INPUTS), "inputs", 16),
    End,
};

// Only the 8 bytes of inputs remain, so this is the smallest of the non-empty binning parts.
constexpr MetadataDescriptor D(ORVANE_BINNING_HS_COMMON)[] = {
    rec(D(ORVANE_HS_INPUTS), "inputs", 0),
    End,
};

// The generated inputs fill bytes 4 to 68 and the outputs 80 to 100, so the generation parts
// continue at offset 100.
constexpr MetadataDescriptor D(ORVANE_PS_COMMON)[] = {
    rec(D(ORVANE_PS_DESC), "desc", 0),
    rec(D(ORVANE_PS_GENERATED_INPUTS), "generatedInputs", 4),
    rec(D(ORVANE_PS_BARY_INPUTS), "baryInputs", 68),
    rec(D(ORVANE_PS_OUTPUTS), "outputs", 80),
    End,
};

// The extent is 24 + 24 = 48. Mk2 and the hardware-shader CS layout use this form of the inputs.
constexpr MetadataDescriptor D(ORVANE_CS_COMMON)[] = {
    rec(D(ORVANE_CS_DESC), "desc", 0),
    rec(D(ORVANE_CS_INPUTS), "inputs", 24),
    End,
};

// The V2 inputs record is 20 bytes instead of 24, which makes the extent 44. Mk3 and Mk4 embed
// this list, so passing 48 there would fail the size check.
constexpr MetadataDescriptor D(ORVANE_CS_COMMON_V2)[] = {
    rec(D(ORVANE_CS_DESC), "desc", 0),
    rec(D(ORVANE_CS_INPUTS_V2), "inputs", 24),
    End,
};

// Generation parts.
constexpr MetadataDescriptor D(MK1_SHADER_COMMON)[] = {
    part(D(ORVANE_SHADER_COMMON), 204, "", 0),
    End,
};

// The constant layout adds 4 bytes behind the base, so the stage part of a Mk2 shader starts at
// 208.
constexpr MetadataDescriptor D(MK2_SHADER_COMMON)[] = {
    part(D(ORVANE_SHADER_COMMON), 204, "", 0),
    rec(D(MK2_CONSTANTLAYOUT_DESC), "constantLayout", 204),
    End,
};

// Four records of 4, 4, 4 and 8 bytes follow the base: 204 + 20 = 224, where the stage parts of
// Mk3 shaders start.
constexpr MetadataDescriptor D(MK3_SHADER_COMMON)[] = {
    part(D(ORVANE_SHADER_COMMON), 204, "", 0),
    rec(D(MK2_CONSTANTLAYOUT_DESC), "constantLayout", 204),
    rec(D(ORVANE_RESUMECOUNTER_INFO), "rcInfo", 208),
    rec(D(ORVANE_UAV_DESCRIPTOR_FORMAT), "uavDescFormat", 212),
    rec(D(ORVANE_BOOLEAN_CF_MASK_INFO), "booleanCFMaskInfo", 216),
    End,
};

// The entries equal those of Mk3, and so does the extent of 224. The lists are separate, so a
// member added to one generation has to be added to the other on purpose.
constexpr MetadataDescriptor D(MK4_SHADER_COMMON)[] = {
    part(D(ORVANE_SHADER_COMMON), 204, "", 0),
    rec(D(MK2_CONSTANTLAYOUT_DESC), "constantLayout", 204),
    rec(D(ORVANE_RESUMECOUNTER_INFO), "rcInfo", 208),
    rec(D(ORVANE_UAV_DESCRIPTOR_FORMAT), "uavDescFormat", 212),
    rec(D(ORVANE_BOOLEAN_CF_MASK_INFO), "booleanCFMaskInfo", 216),
    End,
};

// Adds nothing to the base, so the extent stays 148.
constexpr MetadataDescriptor D(MK1_BINNING_SHADER_COMMON)[] = {
    part(D(ORVANE_BINNING_SHADER_COMMON), 148, "", 0),
    End,
};

// Unlike MK2_SHADER_COMMON, this has no constantLayout member, so Mk2 binning shaders share the
// offsets of Mk1.
constexpr MetadataDescriptor D(MK2_BINNING_SHADER_COMMON)[] = {
    part(D(ORVANE_BINNING_SHADER_COMMON), 148, "", 0),
    End,
};

// No constantLayout here either: the three records take 16 bytes, not the 20 of MK3_SHADER_COMMON,
// and end at 148 + 16 = 164.
constexpr MetadataDescriptor D(MK3_BINNING_SHADER_COMMON)[] = {
    part(D(ORVANE_BINNING_SHADER_COMMON), 148, "", 0),
    rec(D(ORVANE_RESUMECOUNTER_INFO), "rcInfo", 148),
    rec(D(ORVANE_UAV_DESCRIPTOR_FORMAT), "uavDescFormat", 152),
    rec(D(ORVANE_BOOLEAN_CF_MASK_INFO), "booleanCFMaskInfo", 156),
    End,
};

// Same entries and the same extent of 164 as the Mk3 list.
constexpr MetadataDescriptor D(MK4_BINNING_SHADER_COMMON)[] = {
    part(D(ORVANE_BINNING_SHADER_COMMON), 148, "", 0),
    rec(D(ORVANE_RESUMECOUNTER_INFO), "rcInfo", 148),
    rec(D(ORVANE_UAV_DESCRIPTOR_FORMAT), "uavDescFormat", 152),
    rec(D(ORVANE_BOOLEAN_CF_MASK_INFO), "booleanCFMaskInfo", 156),
    End,
};

// The empty base is its one entry, so the extent is again 1.
constexpr MetadataDescriptor D(MK1_VSDSGS_SPECIFIC)[] = {
    part(D(ORVANE_VSDSGS_SPECIFIC), 1, "", 0),
    End,
};

// Both entries start at 0: the empty base ends at 1 and the 28-byte record at 28. The static size
// takes the larger end, so the extent is 28 and not 29.
constexpr MetadataDescriptor D(MK2_VSDSGS_SPECIFIC)[] = {
    part(D(ORVANE_VSDSGS_SPECIFIC), 1, "", 0),
    rec(D(MK2_CLIPCULL_INFO), "clipCullInfo_Mk2", 0),
    End,
};

// Same record as in Mk2, but the member name ends in MK2 rather than Mk2. Names are compared
// character by character, so a path spelled for one generation doesn't resolve in the other.
constexpr MetadataDescriptor D(MK3_VSDSGS_SPECIFIC)[] = {
    part(D(ORVANE_VSDSGS_SPECIFIC), 1, "", 0),
    rec(D(MK2_CLIPCULL_INFO), "clipCullInfo_MK2", 0),
    End,
};

// The record is still the Mk2 one; the member name alone carries the generation.
constexpr MetadataDescriptor D(MK4_VSDSGS_SPECIFIC)[] = {
    part(D(ORVANE_VSDSGS_SPECIFIC), 1, "", 0),
    rec(D(MK2_CLIPCULL_INFO), "clipCullInfo_MK4", 0),
    End,
};

// This and the next three lists differ in name only. They keep a "vsdsgs" member present in the
// binning layouts of VS, GS and DS for all the generations that have them.
constexpr MetadataDescriptor D(MK1_BINNING_VSDSGS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_VSDSGS_SPECIFIC), 1, "", 0),
    End,
};

constexpr MetadataDescriptor D(MK2_BINNING_VSDSGS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_VSDSGS_SPECIFIC), 1, "", 0),
    End,
};

constexpr MetadataDescriptor D(MK3_BINNING_VSDSGS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_VSDSGS_SPECIFIC), 1, "", 0),
    End,
};

constexpr MetadataDescriptor D(MK4_BINNING_VSDSGS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_VSDSGS_SPECIFIC), 1, "", 0),
    End,
};

// The empty base shares offset 0 with the 12-byte record, so the extent is 12. The Mk4 VS and DS
// layouts have this part and the Mk4 GS layout doesn't.
constexpr MetadataDescriptor D(MK4_VSDS_SPECIFIC)[] = {
    part(D(ORVANE_VSDS_SPECIFIC), 1, "", 0),
    rec(D(ORVANE_VSDS_OUTPUTS), "vsdsOutputs", 0),
    End,
};

// The clip planes belong to the VS part here, whereas later generations keep clip and cull data in
// their "vsdsgs" part. 48 + 8 gives the extent 56.
constexpr MetadataDescriptor D(MK1_VS_SPECIFIC)[] = {
    part(D(ORVANE_VS_COMMON), 48, "", 0),
    rec(D(MK1_CLIPPLANES), "clipCullInfo_Mk1", 48),
    End,
};

// After the base come 12 bytes of merged inputs, 4 of merged description and 4 of glue code: 48 +
// 20 = 68.
constexpr MetadataDescriptor D(MK2_VS_SPECIFIC)[] = {
    part(D(ORVANE_VS_COMMON), 48, "", 0),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs_Mk2", 48),
    rec(D(MK2_VSDS_MERGED_SHADER_DESC), "mergedShaderDesc_Mk2", 60),
    rec(D(MK2_GLUECODE_DESC), "glueCodeDesc_Mk2", 64),
    End,
};

// Same records and offsets as Mk2; the suffix of the member names differs, and a dotted path has
// to use the right one.
constexpr MetadataDescriptor D(MK3_VS_SPECIFIC)[] = {
    part(D(ORVANE_VS_COMMON), 48, "", 0),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs_MK3", 48),
    rec(D(MK2_VSDS_MERGED_SHADER_DESC), "mergedShaderDesc_MK3", 60),
    rec(D(MK2_GLUECODE_DESC), "glueCodeDesc_MK3", 64),
    End,
};

constexpr MetadataDescriptor D(MK4_VS_SPECIFIC)[] = {
    part(D(ORVANE_VS_COMMON), 48, "", 0),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs_MK4", 48),
    rec(D(MK2_VSDS_MERGED_SHADER_DESC), "mergedShaderDesc_MK4", 60),
    rec(D(MK2_GLUECODE_DESC), "glueCodeDesc_MK4", 64),
    End,
};

// 28 + 12 + 12 gives the extent 52. The GS description of the merge is 12 bytes, against 4 for VS
// and DS, and there is no glue code.
constexpr MetadataDescriptor D(MK2_GS_SPECIFIC)[] = {
    part(D(ORVANE_GS_COMMON), 28, "", 0),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs_Mk2", 28),
    rec(D(MK2_GS_MERGED_SHADER_DESC), "mergedShaderDesc_Mk2", 40),
    End,
};

constexpr MetadataDescriptor D(MK3_GS_SPECIFIC)[] = {
    part(D(ORVANE_GS_COMMON), 28, "", 0),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs_MK3", 28),
    rec(D(MK2_GS_MERGED_SHADER_DESC), "mergedShaderDesc_MK3", 40),
    End,
};

constexpr MetadataDescriptor D(MK4_GS_SPECIFIC)[] = {
    part(D(ORVANE_GS_COMMON), 28, "", 0),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs_MK4", 28),
    rec(D(MK2_GS_MERGED_SHADER_DESC), "mergedShaderDesc_MK4", 40),
    End,
};

// The three members appended to the VS base are appended here to the 64-byte DS base, so the
// extent is 64 + 20 = 84.
constexpr MetadataDescriptor D(MK2_DS_SPECIFIC)[] = {
    part(D(ORVANE_DS_COMMON), 64, "", 0),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs_Mk2", 64),
    rec(D(MK2_VSDS_MERGED_SHADER_DESC), "mergedShaderDesc_Mk2", 76),
    rec(D(MK2_GLUECODE_DESC), "glueCodeDesc_Mk2", 80),
    End,
};

constexpr MetadataDescriptor D(MK3_DS_SPECIFIC)[] = {
    part(D(ORVANE_DS_COMMON), 64, "", 0),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs_MK3", 64),
    rec(D(MK2_VSDS_MERGED_SHADER_DESC), "mergedShaderDesc_MK3", 76),
    rec(D(MK2_GLUECODE_DESC), "glueCodeDesc_MK3", 80),
    End,
};

constexpr MetadataDescriptor D(MK4_DS_SPECIFIC)[] = {
    part(D(ORVANE_DS_COMMON), 64, "", 0),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs_MK4", 64),
    rec(D(MK2_VSDS_MERGED_SHADER_DESC), "mergedShaderDesc_MK4", 76),
    rec(D(MK2_GLUECODE_DESC), "glueCodeDesc_MK4", 80),
    End,
};

// The HS description of the merge takes 28 bytes, so the extent is 24 + 12 + 28 = 64.
constexpr MetadataDescriptor D(MK2_HS_SPECIFIC)[] = {
    part(D(ORVANE_HS_COMMON), 24, "", 0),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs_Mk2", 24),
    rec(D(MK2_HS_MERGED_SHADER_DESC), "mergedShaderDesc_Mk2", 36),
    End,
};

constexpr MetadataDescriptor D(MK3_HS_SPECIFIC)[] = {
    part(D(ORVANE_HS_COMMON), 24, "", 0),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs_MK3", 24),
    rec(D(MK2_HS_MERGED_SHADER_DESC), "mergedShaderDesc_MK3", 36),
    End,
};

constexpr MetadataDescriptor D(MK4_HS_SPECIFIC)[] = {
    part(D(ORVANE_HS_COMMON), 24, "", 0),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs_MK4", 24),
    rec(D(MK2_HS_MERGED_SHADER_DESC), "mergedShaderDesc_MK4", 36),
    End,
};

// Just the base, which ends at 100.
constexpr MetadataDescriptor D(MK1_PS_SPECIFIC)[] = {
    part(D(ORVANE_PS_COMMON), 100, "", 0),
    End,
};

// The 16 bytes of Mk2 inputs move the end to 116.
constexpr MetadataDescriptor D(MK2_PS_SPECIFIC)[] = {
    part(D(ORVANE_PS_COMMON), 100, "", 0),
    rec(D(MK2_PS_INPUTS), "inputs_Mk2", 100),
    End,
};

// The 20-byte initial texture record goes behind the inputs: 116 + 20 = 136.
constexpr MetadataDescriptor D(MK3_PS_SPECIFIC)[] = {
    part(D(ORVANE_PS_COMMON), 100, "", 0),
    rec(D(MK2_PS_INPUTS), "inputs_MK3", 100),
    rec(D(ORVANE_INITIAL_TEXTURE_DATA), "initialTexture", 116),
    End,
};

// The 8 bytes of Mk4 inputs come before the initial texture, which therefore lies at 124 and not
// at 116 as in Mk3. Code that reads it has to use the list of the right generation. The extent is
// 144.
constexpr MetadataDescriptor D(MK4_PS_SPECIFIC)[] = {
    part(D(ORVANE_PS_COMMON), 100, "", 0),
    rec(D(MK2_PS_INPUTS), "inputs_MK2", 100),
    rec(D(MK4_PS_INPUTS), "inputs_MK4", 116),
    rec(D(ORVANE_INITIAL_TEXTURE_DATA), "initialTexture", 124),
    End,
};

// Built on the first form of the CS part, hence 48 bytes.
constexpr MetadataDescriptor D(MK2_CS_SPECIFIC)[] = {
    part(D(ORVANE_CS_COMMON), 48, "", 0),
    End,
};

// From this generation on the V2 form is the base, hence 44 bytes, 4 fewer than Mk2.
constexpr MetadataDescriptor D(MK3_CS_SPECIFIC)[] = {
    part(D(ORVANE_CS_COMMON_V2), 44, "", 0),
    End,
};

constexpr MetadataDescriptor D(MK4_CS_SPECIFIC)[] = {
    part(D(ORVANE_CS_COMMON_V2), 44, "", 0),
    End,
};

// The binning stage parts from here on wrap their common part without adding members. The extra
// level keeps the structure of the binning layouts parallel to the full ones, with a generation
// part between the shader and the common part.
constexpr MetadataDescriptor D(MK1_BINNING_VS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_VS_COMMON), 48, "", 0),
    End,
};

constexpr MetadataDescriptor D(MK2_BINNING_VS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_VS_COMMON), 48, "", 0),
    End,
};

constexpr MetadataDescriptor D(MK3_BINNING_VS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_VS_COMMON), 48, "", 0),
    End,
};

constexpr MetadataDescriptor D(MK4_BINNING_VS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_VS_COMMON), 48, "", 0),
    End,
};

// Starts with Mk2: there are no Mk1 binning layouts for GS, DS or HS, just as Mk1 has no full
// ones.
constexpr MetadataDescriptor D(MK2_BINNING_GS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_GS_COMMON), 16, "", 0),
    End,
};

constexpr MetadataDescriptor D(MK3_BINNING_GS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_GS_COMMON), 16, "", 0),
    End,
};

constexpr MetadataDescriptor D(MK4_BINNING_GS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_GS_COMMON), 16, "", 0),
    End,
};

constexpr MetadataDescriptor D(MK2_BINNING_DS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_DS_COMMON), 44, "", 0),
    End,
};

constexpr MetadataDescriptor D(MK3_BINNING_DS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_DS_COMMON), 44, "", 0),
    End,
};

constexpr MetadataDescriptor D(MK4_BINNING_DS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_DS_COMMON), 44, "", 0),
    End,
};

constexpr MetadataDescriptor D(MK2_BINNING_HS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_HS_COMMON), 8, "", 0),
    End,
};

constexpr MetadataDescriptor D(MK3_BINNING_HS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_HS_COMMON), 8, "", 0),
    End,
};

constexpr MetadataDescriptor D(MK4_BINNING_HS_SPECIFIC)[] = {
    part(D(ORVANE_BINNING_HS_COMMON), 8, "", 0),
    End,
};

// Shader layouts.
constexpr MetadataDescriptor D(MK1_VS_SHADER)[] = {
    part(D(MK1_SHADER_COMMON), 204, "", 0),
    part(D(MK1_VS_SPECIFIC), 56, "vs", 204),
    part(D(MK1_VSDSGS_SPECIFIC), 1, "vsdsgs", 260),
    End,
};

// No "vsdsgs" part follows in pixel shaders, so the layout ends at 204 + 100 = 304.
constexpr MetadataDescriptor D(MK1_PS_SHADER)[] = {
    part(D(MK1_SHADER_COMMON), 204, "", 0),
    part(D(MK1_PS_SPECIFIC), 100, "ps", 204),
    End,
};

// Offsets are running sums of the part sizes: 208 for the common part, 208 + 68 = 276 for
// "vsdsgs", and 304 for the end. A part that changes size moves all the parts behind it.
constexpr MetadataDescriptor D(MK2_VS_SHADER)[] = {
    part(D(MK2_SHADER_COMMON), 208, "", 0),
    part(D(MK2_VS_SPECIFIC), 68, "vs", 208),
    part(D(MK2_VSDSGS_SPECIFIC), 28, "vsdsgs", 276),
    End,
};

// The GS part is 52 bytes, so "vsdsgs" starts at 260 here against 276 in the VS layout. The offset
// of a member found in one stage can't be used for another.
constexpr MetadataDescriptor D(MK2_GS_SHADER)[] = {
    part(D(MK2_SHADER_COMMON), 208, "", 0),
    part(D(MK2_GS_SPECIFIC), 52, "gs", 208),
    part(D(MK2_VSDSGS_SPECIFIC), 28, "vsdsgs", 260),
    End,
};

constexpr MetadataDescriptor D(MK2_DS_SHADER)[] = {
    part(D(MK2_SHADER_COMMON), 208, "", 0),
    part(D(MK2_DS_SPECIFIC), 84, "ds", 208),
    part(D(MK2_VSDSGS_SPECIFIC), 28, "vsdsgs", 292),
    End,
};

// HS has no "vsdsgs" part; the layout ends with the stage part at 208 + 64 = 272.
constexpr MetadataDescriptor D(MK2_HS_SHADER)[] = {
    part(D(MK2_SHADER_COMMON), 208, "", 0),
    part(D(MK2_HS_SPECIFIC), 64, "hs", 208),
    End,
};

constexpr MetadataDescriptor D(MK2_PS_SHADER)[] = {
    part(D(MK2_SHADER_COMMON), 208, "", 0),
    part(D(MK2_PS_SPECIFIC), 116, "ps", 208),
    End,
};

constexpr MetadataDescriptor D(MK2_CS_SHADER)[] = {
    part(D(MK2_SHADER_COMMON), 208, "", 0),
    part(D(MK2_CS_SPECIFIC), 48, "cs", 208),
    End,
};

// The Mk3 common part is 16 bytes larger than that of Mk2, so both the stage part and "vsdsgs"
// move up by 16.
constexpr MetadataDescriptor D(MK3_VS_SHADER)[] = {
    part(D(MK3_SHADER_COMMON), 224, "", 0),
    part(D(MK3_VS_SPECIFIC), 68, "vs", 224),
    part(D(MK3_VSDSGS_SPECIFIC), 28, "vsdsgs", 292),
    End,
};

constexpr MetadataDescriptor D(MK3_GS_SHADER)[] = {
    part(D(MK3_SHADER_COMMON), 224, "", 0),
    part(D(MK3_GS_SPECIFIC), 52, "gs", 224),
    part(D(MK3_VSDSGS_SPECIFIC), 28, "vsdsgs", 276),
    End,
};

constexpr MetadataDescriptor D(MK3_DS_SHADER)[] = {
    part(D(MK3_SHADER_COMMON), 224, "", 0),
    part(D(MK3_DS_SPECIFIC), 84, "ds", 224),
    part(D(MK3_VSDSGS_SPECIFIC), 28, "vsdsgs", 308),
    End,
};

constexpr MetadataDescriptor D(MK3_HS_SHADER)[] = {
    part(D(MK3_SHADER_COMMON), 224, "", 0),
    part(D(MK3_HS_SPECIFIC), 64, "hs", 224),
    End,
};

constexpr MetadataDescriptor D(MK3_PS_SHADER)[] = {
    part(D(MK3_SHADER_COMMON), 224, "", 0),
    part(D(MK3_PS_SPECIFIC), 136, "ps", 224),
    End,
};

// The stage part starts 16 bytes higher than in Mk2 but is 4 bytes shorter, so the layout ends at
// 268 against 256.
constexpr MetadataDescriptor D(MK3_CS_SHADER)[] = {
    part(D(MK3_SHADER_COMMON), 224, "", 0),
    part(D(MK3_CS_SPECIFIC), 44, "cs", 224),
    End,
};

// The 12-byte "vsds" part goes between the stage part and "vsdsgs", which moves from 292 in Mk3 to
// 304. The layout ends at 332.
constexpr MetadataDescriptor D(MK4_VS_SHADER)[] = {
    part(D(MK4_SHADER_COMMON), 224, "", 0),
    part(D(MK4_VS_SPECIFIC), 68, "vs", 224),
    part(D(MK4_VSDS_SPECIFIC), 12, "vsds", 292),
    part(D(MK4_VSDSGS_SPECIFIC), 28, "vsdsgs", 304),
    End,
};

// There is no "vsds" part for GS, so the offsets are those of the Mk3 layout.
constexpr MetadataDescriptor D(MK4_GS_SHADER)[] = {
    part(D(MK4_SHADER_COMMON), 224, "", 0),
    part(D(MK4_GS_SPECIFIC), 52, "gs", 224),
    part(D(MK4_VSDSGS_SPECIFIC), 28, "vsdsgs", 276),
    End,
};

// The largest of the VS, GS and DS layouts: 224 + 84 + 12 + 28 = 348, a sum that is asserted
// below.
constexpr MetadataDescriptor D(MK4_DS_SHADER)[] = {
    part(D(MK4_SHADER_COMMON), 224, "", 0),
    part(D(MK4_DS_SPECIFIC), 84, "ds", 224),
    part(D(MK4_VSDS_SPECIFIC), 12, "vsds", 308),
    part(D(MK4_VSDSGS_SPECIFIC), 28, "vsdsgs", 320),
    End,
};

constexpr MetadataDescriptor D(MK4_HS_SHADER)[] = {
    part(D(MK4_SHADER_COMMON), 224, "", 0),
    part(D(MK4_HS_SPECIFIC), 64, "hs", 224),
    End,
};

constexpr MetadataDescriptor D(MK4_PS_SHADER)[] = {
    part(D(MK4_SHADER_COMMON), 224, "", 0),
    part(D(MK4_PS_SPECIFIC), 144, "ps", 224),
    End,
};

constexpr MetadataDescriptor D(MK4_CS_SHADER)[] = {
    part(D(MK4_SHADER_COMMON), 224, "", 0),
    part(D(MK4_CS_SPECIFIC), 44, "cs", 224),
    End,
};

// Binning layouts.
constexpr MetadataDescriptor D(MK1_BINNING_VS_SHADER)[] = {
    part(D(MK1_BINNING_SHADER_COMMON), 148, "", 0),
    part(D(MK1_BINNING_VS_SPECIFIC), 48, "vs", 148),
    part(D(MK1_BINNING_VSDSGS_SPECIFIC), 1, "vsdsgs", 196),
    End,
};

// The trailing part is the empty one, so the static size is 196 + 1 = 197. Sizes aren't rounded up
// to a multiple of 4, and a consumer that needs alignment has to apply it.
constexpr MetadataDescriptor D(MK2_BINNING_VS_SHADER)[] = {
    part(D(MK2_BINNING_SHADER_COMMON), 148, "", 0),
    part(D(MK2_BINNING_VS_SPECIFIC), 48, "vs", 148),
    part(D(MK2_BINNING_VSDSGS_SPECIFIC), 1, "vsdsgs", 196),
    End,
};

constexpr MetadataDescriptor D(MK2_BINNING_GS_SHADER)[] = {
    part(D(MK2_BINNING_SHADER_COMMON), 148, "", 0),
    part(D(MK2_BINNING_GS_SPECIFIC), 16, "gs", 148),
    part(D(MK2_BINNING_VSDSGS_SPECIFIC), 1, "vsdsgs", 164),
    End,
};

constexpr MetadataDescriptor D(MK2_BINNING_DS_SHADER)[] = {
    part(D(MK2_BINNING_SHADER_COMMON), 148, "", 0),
    part(D(MK2_BINNING_DS_SPECIFIC), 44, "ds", 148),
    part(D(MK2_BINNING_VSDSGS_SPECIFIC), 1, "vsdsgs", 192),
    End,
};

constexpr MetadataDescriptor D(MK2_BINNING_HS_SHADER)[] = {
    part(D(MK2_BINNING_SHADER_COMMON), 148, "", 0),
    part(D(MK2_BINNING_HS_SPECIFIC), 8, "hs", 148),
    End,
};

// The common part is 164 bytes from Mk3 on, so each later part lies 16 bytes above its place in
// the Mk2 binning layout.
constexpr MetadataDescriptor D(MK3_BINNING_VS_SHADER)[] = {
    part(D(MK3_BINNING_SHADER_COMMON), 164, "", 0),
    part(D(MK3_BINNING_VS_SPECIFIC), 48, "vs", 164),
    part(D(MK3_BINNING_VSDSGS_SPECIFIC), 1, "vsdsgs", 212),
    End,
};

constexpr MetadataDescriptor D(MK3_BINNING_GS_SHADER)[] = {
    part(D(MK3_BINNING_SHADER_COMMON), 164, "", 0),
    part(D(MK3_BINNING_GS_SPECIFIC), 16, "gs", 164),
    part(D(MK3_BINNING_VSDSGS_SPECIFIC), 1, "vsdsgs", 180),
    End,
};

constexpr MetadataDescriptor D(MK3_BINNING_DS_SHADER)[] = {
    part(D(MK3_BINNING_SHADER_COMMON), 164, "", 0),
    part(D(MK3_BINNING_DS_SPECIFIC), 44, "ds", 164),
    part(D(MK3_BINNING_VSDSGS_SPECIFIC), 1, "vsdsgs", 208),
    End,
};

constexpr MetadataDescriptor D(MK3_BINNING_HS_SHADER)[] = {
    part(D(MK3_BINNING_SHADER_COMMON), 164, "", 0),
    part(D(MK3_BINNING_HS_SPECIFIC), 8, "hs", 164),
    End,
};

constexpr MetadataDescriptor D(MK4_BINNING_VS_SHADER)[] = {
    part(D(MK4_BINNING_SHADER_COMMON), 164, "", 0),
    part(D(MK4_BINNING_VS_SPECIFIC), 48, "vs", 164),
    part(D(MK4_BINNING_VSDSGS_SPECIFIC), 1, "vsdsgs", 212),
    End,
};

constexpr MetadataDescriptor D(MK4_BINNING_GS_SHADER)[] = {
    part(D(MK4_BINNING_SHADER_COMMON), 164, "", 0),
    part(D(MK4_BINNING_GS_SPECIFIC), 16, "gs", 164),
    part(D(MK4_BINNING_VSDSGS_SPECIFIC), 1, "vsdsgs", 180),
    End,
};

constexpr MetadataDescriptor D(MK4_BINNING_DS_SHADER)[] = {
    part(D(MK4_BINNING_SHADER_COMMON), 164, "", 0),
    part(D(MK4_BINNING_DS_SPECIFIC), 44, "ds", 164),
    part(D(MK4_BINNING_VSDSGS_SPECIFIC), 1, "vsdsgs", 208),
    End,
};

constexpr MetadataDescriptor D(MK4_BINNING_HS_SHADER)[] = {
    part(D(MK4_BINNING_SHADER_COMMON), 164, "", 0),
    part(D(MK4_BINNING_HS_SPECIFIC), 8, "hs", 164),
    End,
};

// Program and hardware-shader layouts.
constexpr MetadataDescriptor D(ORVANE_METADATA_ALLOCATIONS)[] = {
    rec(D(ALLOCATION), "metadataAllocation", 0),
    rec(D(ORVANE_SHADER_DEVICE_ALLOCATIONS), "shaderAllocations", 20),
    End,
};

// Has the shape of ORVANE_METADATA_ALLOCATIONS with the typed record in the second place. Both end
// at 28, so what follows either of them starts at the same offset.
constexpr MetadataDescriptor D(ORVANE_METADATA_TYPED_ALLOCATIONS)[] = {
    rec(D(ALLOCATION), "metadataAllocation", 0),
    rec(D(ORVANE_SHADER_DEVICE_TYPED_ALLOCATIONS), "shaderAllocations", 20),
    End,
};

// The base of all six hardware-shader layouts, embedded at 0. That keeps shaderType at 28 and
// shaderHandles at 36 whatever the stage, so a reader can find the stage before it knows which
// layout applies. A change in the extent of 304 moves the members of each stage.
constexpr MetadataDescriptor D(ORVANE_HWSHADER_COMMON)[] = {
    part(D(ORVANE_METADATA_ALLOCATIONS), 28, "", 0),
    rec(D(SHADER_TYPE), "shaderType", 28),
    rec(D(ORVANE_NAMED_SHADER_HANDLES), "shaderHandles", 36),
    rec(D(ORVANE_REGISTER_USAGE_PER_FIBER), "shaderRegisterUsagePerFiber", 60),
    rec(D(ORVANE_SHADER_CBUFFER_USAGE), "cbufferUsage", 76),
    rec(D(ORVANE_SHADER_CREGISTER_USAGE), "constRegUsage", 80),
    rec(D(ORVANE_SHADER_SAMPLER_USAGE), "samplerUsage", 84),
    rec(D(ORVANE_SHADER_TEXTURE_USAGE), "textureUsage", 88),
    rec(D(ORVANE_SHADER_UAV_USAGE), "uavUsage", 104),
    rec(D(ORVANE_SHADER_BEHAVIOR), "shaderBehavior", 136),
    rec(D(ORVANE_CBCACHE), "constantBufferCache", 180),
    rec(D(ORVANE_RESUMECOUNTER_INFO), "rcInfo", 196),
    rec(D(ORVANE_ASTC_PATCHING_INFO), "astcPatching", 200),
    rec(D(ORVANE_GATHER_SWIZZLE_PATCHING_INFO), "gatherPatching", 224),
    rec(D(ORVANE_R24_UNORM_PATCHING_INFO), "r24UnormPatching", 248),
    rec(D(SHADER_STATS), "profilerStats", 268),
    rec(D(ORVANE_UAV_DESCRIPTOR_FORMAT), "uavDescFormat", 276),
    rec(D(ORVANE_BOOLEAN_CF_MASK_INFO), "booleanCFMaskInfo", 280),
    rec(D(ORVANE_HW_SPECIFIC), "hwInfo", 288),
    rec(D(ORVANE_BINDLESS_USAGE_INFO), "bindlessUsageInfo", 292),
    rec(D(ORVANE_INPUTS), "allStageInputs", 296),
    End,
};

// A program keeps its allocations in its root, so this part has none and starts with shaderType at
// 0. It also lacks the three patching records and allStageInputs. Members up to rcInfo lie 28
// bytes below their place in ORVANE_HWSHADER_COMMON; from profilerStats on the distance is 28 + 68
// = 96, as in 268 against 172.
constexpr MetadataDescriptor D(ORVANE_PROGRAM_SHADER_COMMON)[] = {
    rec(D(SHADER_TYPE), "shaderType", 0),
    rec(D(ORVANE_NAMED_SHADER_HANDLES), "shaderHandles", 8),
    rec(D(ORVANE_REGISTER_USAGE_PER_FIBER), "shaderRegisterUsagePerFiber", 32),
    rec(D(ORVANE_SHADER_CBUFFER_USAGE), "cbufferUsage", 48),
    rec(D(ORVANE_SHADER_CREGISTER_USAGE), "constRegUsage", 52),
    rec(D(ORVANE_SHADER_SAMPLER_USAGE), "samplerUsage", 56),
    rec(D(ORVANE_SHADER_TEXTURE_USAGE), "textureUsage", 60),
    rec(D(ORVANE_SHADER_UAV_USAGE), "uavUsage", 76),
    rec(D(ORVANE_SHADER_BEHAVIOR), "shaderBehavior", 108),
    rec(D(ORVANE_CBCACHE), "constantBufferCache", 152),
    rec(D(ORVANE_RESUMECOUNTER_INFO), "rcInfo", 168),
    rec(D(SHADER_STATS), "profilerStats", 172),
    rec(D(ORVANE_UAV_DESCRIPTOR_FORMAT), "uavDescFormat", 180),
    rec(D(ORVANE_BOOLEAN_CF_MASK_INFO), "booleanCFMaskInfo", 184),
    rec(D(ORVANE_HW_SPECIFIC), "hwInfo", 192),
    rec(D(ORVANE_BINDLESS_USAGE_INFO), "bindlessUsageInfo", 196),
    End,
};

constexpr MetadataDescriptor D(ORVANE_HWSHADER_VS)[] = {
    part(D(ORVANE_HWSHADER_COMMON), 304, "", 0),
    rec(D(MK2_CLIPCULL_INFO), "clipCullInfo", 304),
    rec(D(MK2_GLUECODE_DESC), "glueCodeDesc", 332),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs", 336),
    rec(D(ORVANE_INPUT_SYMBOLS), "shaderInputs", 348),
    rec(D(ORVANE_OUTPUT_SYMBOLS), "shaderOutputs", 356),
    rec(D(ORVANE_VSDSGS_OUTPUTS), "vstesgsOutputs", 364),
    rec(D(ORVANE_VS_INPUTS), "vsInputs", 392),
    rec(D(MK2_VSDS_MERGED_SHADER_DESC), "vsMergedShaderDesc", 412),
    rec(D(ORVANE_SO_DATA), "tfData", 416),
    rec(D(ORVANE_STEREO_RENDERING_INFO), "stereoRenderingInfo", 436),
    rec(D(ORVANE_BINNING_INFO), "binningInfo", 460),
    End,
};

// Stage members start at 304, right behind the common part. The last record is 28 bytes, so the
// layout ends at 376.
constexpr MetadataDescriptor D(ORVANE_HWSHADER_TCS)[] = {
    part(D(ORVANE_HWSHADER_COMMON), 304, "", 0),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs", 304),
    rec(D(ORVANE_INPUT_SYMBOLS), "shaderInputs", 316),
    rec(D(ORVANE_HS_DESC), "tcsDesc", 324),
    rec(D(ORVANE_HS_INPUTS), "tcsInputs", 340),
    rec(D(MK2_HS_MERGED_SHADER_DESC), "tcsMergedShaderDesc", 348),
    End,
};

// Has output symbols but no input symbols, so vstesgsOutputs lies at 356, 8 bytes lower than in
// the VS layout, although the three members before shaderOutputs have equal offsets in both.
constexpr MetadataDescriptor D(ORVANE_HWSHADER_TES)[] = {
    part(D(ORVANE_HWSHADER_COMMON), 304, "", 0),
    rec(D(MK2_CLIPCULL_INFO), "clipCullInfo", 304),
    rec(D(MK2_GLUECODE_DESC), "glueCodeDesc", 332),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs", 336),
    rec(D(ORVANE_OUTPUT_SYMBOLS), "shaderOutputs", 348),
    rec(D(ORVANE_VSDSGS_OUTPUTS), "vstesgsOutputs", 356),
    rec(D(ORVANE_DS_DESC), "tesDesc", 384),
    rec(D(ORVANE_DS_INPUTS), "tesInputs", 404),
    rec(D(MK2_VSDS_MERGED_SHADER_DESC), "tesMergedShaderDesc", 420),
    rec(D(ORVANE_SO_DATA), "tfData", 424),
    rec(D(ORVANE_STEREO_RENDERING_INFO), "stereoRenderingInfo", 444),
    End,
};

// Has neither glue code nor symbol records, so mergedShaderInputs follows the clip data directly
// at 332.
constexpr MetadataDescriptor D(ORVANE_HWSHADER_GS)[] = {
    part(D(ORVANE_HWSHADER_COMMON), 304, "", 0),
    rec(D(MK2_CLIPCULL_INFO), "clipCullInfo", 304),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs", 332),
    rec(D(ORVANE_VSDSGS_OUTPUTS), "vstesgsOutputs", 344),
    rec(D(ORVANE_GS_DESC), "gsDesc", 372),
    rec(D(MK2_GS_MERGED_SHADER_DESC), "gsMergedShaderDesc", 384),
    rec(D(ORVANE_GS_PER_STREAM_OUTPUTS), "gsPerStreamOutputs", 396),
    rec(D(ORVANE_SO_DATA), "tfData", 412),
    rec(D(ORVANE_STEREO_RENDERING_INFO), "stereoRenderingInfo", 432),
    End,
};

// The output symbols appear under the name fsRenderTargetOutputs. A lookup by the name
// shaderOutputs, which works for VS and TES, finds nothing here.
constexpr MetadataDescriptor D(ORVANE_HWSHADER_FS)[] = {
    part(D(ORVANE_HWSHADER_COMMON), 304, "", 0),
    rec(D(ORVANE_INPUT_SYMBOLS), "shaderInputs", 304),
    rec(D(ORVANE_PS_DESC), "fsDesc", 312),
    rec(D(ORVANE_PS_BARY_INPUTS), "fsBaryInputs", 316),
    rec(D(ORVANE_PS_GENERATED_INPUTS), "fsGeneratedInputs", 328),
    rec(D(MK2_PS_INPUTS), "fsInputs", 392),
    rec(D(ORVANE_PS_OUTPUTS), "fsOutputs", 408),
    rec(D(ORVANE_OUTPUT_SYMBOLS), "fsRenderTargetOutputs", 428),
    rec(D(ORVANE_RT_DESC), "fsRenderTargetFormats", 436),
    rec(D(ORVANE_INITIAL_TEXTURE_DATA), "initialTexture", 444),
    rec(D(ORVANE_COLOR_SPACE_CONVERSION_INFO), "colorSpaceConversion", 464),
    End,
};

// 304 + 24 + 24 = 352, the size and the log offset that ORVANE_HWSHADER_CS_PROGRAM relies on.
constexpr MetadataDescriptor D(ORVANE_HWSHADER_CS)[] = {
    part(D(ORVANE_HWSHADER_COMMON), 304, "", 0),
    rec(D(ORVANE_CS_DESC), "csDesc", 304),
    rec(D(ORVANE_CS_INPUTS), "csInputs", 328),
    End,
};

// tfData is absent, as the program root holds it behind its own "tf" pointer, and vsPrimSize
// stands where a merged description might be expected. The extent of 348 is repeated in the two VS
// entries of ORVANE_PROGRAM.
constexpr MetadataDescriptor D(ORVANE_PROGRAM_VS)[] = {
    part(D(ORVANE_PROGRAM_SHADER_COMMON), 200, "", 0),
    rec(D(MK2_CLIPCULL_INFO), "clipCullInfo", 200),
    rec(D(MK2_GLUECODE_DESC), "glueCodeDesc", 228),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs", 232),
    rec(D(ORVANE_INPUT_SYMBOLS), "shaderInputs", 244),
    rec(D(ORVANE_OUTPUT_SYMBOLS), "shaderOutputs", 252),
    rec(D(ORVANE_VSDSGS_OUTPUTS), "vstesgsOutputs", 260),
    rec(D(ORVANE_VS_INPUTS), "vsInputs", 288),
    rec(D(ORVANE_VSDS_PSO_PRIMITIVE_SIZE), "vsPrimSize", 308),
    rec(D(ORVANE_STEREO_RENDERING_INFO), "stereoRenderingInfo", 312),
    rec(D(ORVANE_VSDS_OUTPUTS), "vsdsOutputs", 336),
    End,
};

// The extent of 260 is repeated in the "tcs" and "tcsBinning" entries of ORVANE_PROGRAM.
constexpr MetadataDescriptor D(ORVANE_PROGRAM_TCS)[] = {
    part(D(ORVANE_PROGRAM_SHADER_COMMON), 200, "", 0),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs", 200),
    rec(D(ORVANE_INPUT_SYMBOLS), "shaderInputs", 212),
    rec(D(ORVANE_HS_DESC), "tcsDesc", 220),
    rec(D(ORVANE_HS_INPUTS), "tcsInputs", 236),
    rec(D(ORVANE_HS_PSO_MERGED_SHADER_DESC), "tcsPrimSize", 244),
    End,
};

constexpr MetadataDescriptor D(ORVANE_PROGRAM_TES)[] = {
    part(D(ORVANE_PROGRAM_SHADER_COMMON), 200, "", 0),
    rec(D(MK2_CLIPCULL_INFO), "clipCullInfo", 200),
    rec(D(MK2_GLUECODE_DESC), "glueCodeDesc", 228),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs", 232),
    rec(D(ORVANE_OUTPUT_SYMBOLS), "shaderOutputs", 244),
    rec(D(ORVANE_VSDSGS_OUTPUTS), "vstesgsOutputs", 252),
    rec(D(ORVANE_DS_DESC), "tesDesc", 280),
    rec(D(ORVANE_DS_INPUTS), "tesInputs", 300),
    rec(D(ORVANE_VSDS_PSO_PRIMITIVE_SIZE), "tesPrimSize", 316),
    rec(D(ORVANE_STEREO_RENDERING_INFO), "stereoRenderingInfo", 320),
    rec(D(ORVANE_VSDS_OUTPUTS), "vsdsOutputs", 344),
    End,
};

// Keeps the full merged description, unlike the VS and TES program layouts, which have a primitive
// size record. The extent is 308 + 24 = 332.
constexpr MetadataDescriptor D(ORVANE_PROGRAM_GS)[] = {
    part(D(ORVANE_PROGRAM_SHADER_COMMON), 200, "", 0),
    rec(D(MK2_CLIPCULL_INFO), "clipCullInfo", 200),
    rec(D(MK2_MERGED_SHADER_INPUTS), "mergedShaderInputs", 228),
    rec(D(ORVANE_VSDSGS_OUTPUTS), "vstesgsOutputs", 240),
    rec(D(ORVANE_GS_DESC), "gsDesc", 268),
    rec(D(MK2_GS_MERGED_SHADER_DESC), "gsMergedShaderDesc", 280),
    rec(D(ORVANE_GS_PER_STREAM_OUTPUTS), "gsPerStreamOutputs", 292),
    rec(D(ORVANE_STEREO_RENDERING_INFO), "stereoRenderingInfo", 308),
    End,
};

// Has the stage members of ORVANE_HWSHADER_FS in the same order, each 104 bytes lower because the
// base is 200 bytes and not 304. It ends at 476 - 104 = 372.
constexpr MetadataDescriptor D(ORVANE_PROGRAM_FS)[] = {
    part(D(ORVANE_PROGRAM_SHADER_COMMON), 200, "", 0),
    rec(D(ORVANE_INPUT_SYMBOLS), "shaderInputs", 200),
    rec(D(ORVANE_PS_DESC), "fsDesc", 208),
    rec(D(ORVANE_PS_BARY_INPUTS), "fsBaryInputs", 212),
    rec(D(ORVANE_PS_GENERATED_INPUTS), "fsGeneratedInputs", 224),
    rec(D(MK2_PS_INPUTS), "fsInputs", 288),
    rec(D(ORVANE_PS_OUTPUTS), "fsOutputs", 304),
    rec(D(ORVANE_OUTPUT_SYMBOLS), "fsRenderTargetOutputs", 324),
    rec(D(ORVANE_RT_DESC), "fsRenderTargetFormats", 332),
    rec(D(ORVANE_INITIAL_TEXTURE_DATA), "initialTexture", 340),
    rec(D(ORVANE_COLOR_SPACE_CONVERSION_INFO), "colorSpaceConversion", 360),
    End,
};

// The hardware-shader CS layout is embedded as an unnamed base at 0, so its member paths and
// offsets hold here unchanged and the log is simply added at 352.
constexpr MetadataDescriptor D(ORVANE_HWSHADER_CS_PROGRAM)[] = {
    part(D(ORVANE_HWSHADER_CS), 352, "", 0),
    rec(D(ORVANE_INFO_LOG), "programInfoLog", 352),
    End,
};

// Eleven 4-byte pointers fill bytes 28 to 72, and the log closes the root at 80. The stage
// contents lie behind the pointers and don't count in that size. A binning entry has the output id
// of its plain twin plus 16, such as 17 and 33 for the VS; "fs" has no twin.
constexpr MetadataDescriptor D(ORVANE_PROGRAM)[] = {
    part(D(ORVANE_METADATA_TYPED_ALLOCATIONS), 28, "", 0),
    stage(D(ORVANE_PROGRAM_FS), 372, "fs", 28, 22),
    stage(D(ORVANE_SO_DATA), 20, "tf", 32, 21),
    stage(D(ORVANE_PROGRAM_GS), 332, "gs", 36, 20),
    stage(D(ORVANE_PROGRAM_TES), 356, "tes", 40, 19),
    stage(D(ORVANE_PROGRAM_TCS), 260, "tcs", 44, 18),
    stage(D(ORVANE_PROGRAM_VS), 348, "vs", 48, 17),
    stage(D(ORVANE_SO_DATA), 20, "tfBinning", 52, 37),
    stage(D(ORVANE_PROGRAM_GS), 332, "gsBinning", 56, 36),
    stage(D(ORVANE_PROGRAM_TES), 356, "tesBinning", 60, 35),
    stage(D(ORVANE_PROGRAM_TCS), 260, "tcsBinning", 64, 34),
    stage(D(ORVANE_PROGRAM_VS), 348, "vsBinning", 68, 33),
    rec(D(ORVANE_INFO_LOG), "programInfoLog", 72),
    End,
};

// Starts with the same two allocation records as the compiled layouts, so shaderHandles is at 28.
// The interface header has a view of this layout, and assertions below tie the two together.
constexpr MetadataDescriptor D(PATCHEDHWSHADER)[] = {
    rec(D(ALLOCATION), "metadataAllocation", 0),
    rec(D(ORVANE_SHADER_DEVICE_ALLOCATIONS), "shaderAllocations", 20),
    rec(D(ORVANE_PATCHED_SHADER_HANDLES), "shaderHandles", 28),
    rec(D(ORVANE_PATCHED_ASTC_TEXTURES), "astcTextures", 36),
    rec(D(ORVANE_PATCHED_GATHER_TEXTURES), "gatherTextures", 52),
    rec(D(ORVANE_PATCHED_R24_UNORM_TEXTURES), "r24UnormTextures", 60),
    rec(D(SHADER_STATS), "profilerStats", 68),
    rec(D(ORVANE_REGISTER_USAGE_PER_FIBER), "shaderRegisterUsagePerFiber", 76),
    End,
};

// The object data follows the allocation record at 20, as in the input-target layout, and the
// payload starts at 28 in both.
constexpr MetadataDescriptor D(ORVANE_BINDLESS_METADATA)[] = {
    rec(D(ALLOCATION), "metadataAllocation", 0),
    rec(D(ORVANE_OBJ_DATA), "bindlessObject", 20),
    rec(D(ORVANE_BINDLESS_DATA), "bindlessData", 28),
    End,
};

constexpr MetadataDescriptor D(ORVANE_INPUT_TARGET_METADATA)[] = {
    rec(D(ALLOCATION), "metadataAllocation", 0),
    rec(D(ORVANE_OBJ_DATA), "inputTargetObject", 20),
    rec(D(ORVANE_INPUT_TARGET_INFO), "inputTargetInfo", 28),
    End,
};
// The version-info layout: one header per structure id, in id order.
constexpr MetadataDescriptor D(VERSIONED_STRUCTURE_INFO_TABLE)[] = {
#define METADATA_RECORD(Id, Name, Minor, Size, Purpose)                       \
  MetadataDescriptor::embed(20, D(VERSIONED_STRUCTURE_INFO),                  \
                            MetadataRecordNames[Id], 20 * Id, Id),
#include "vglc/vcc_metadata_records.def"
    End,
};

namespace {

// Every embedded part has the extent of its child list.
constexpr bool embedsFit(const MetadataDescriptor *List) {
  // Just the direct children are compared; a nested layout is checked when its own name comes up
  // in the layout table. Records are checked too: in a record of 8 bytes, an array member at
  // offset 8 would raise the extent to 12 and fail. Offsets aren't compared, which leaves room for
  // empty parts that share offset 0 with a record.
  for (; List->kind != MetadataDescriptorKind::End; ++List)
    if (List->kind == MetadataDescriptorKind::Embed &&
        List->size != metadataExtent(List->child))
      return false;
  // Also the result for a list with only End, which has nothing to compare.
  return true;
}

// Expands to one assertion per layout, so a size that doesn't match stops the build with the name
// of the list that embeds the part.
#define METADATA_LAYOUT(Name)                                                 \
  static_assert(embedsFit(D(Name)), #Name " embeds parts at their extent");
#include "llvm/lib/VCC/Metadata/MetadataLayouts.def"

// 204 + 56 = 260, plus 1 for the empty "vsdsgs" part. This pins the rule that an empty part still
// takes a byte and that no padding follows it.
static_assert(metadataStaticSize(D(MK1_VS_SHADER)) == 261, "Mk1 VS");
// The deepest case of four parts in a row: "vsdsgs" at 320 plus 28.
static_assert(metadataStaticSize(D(MK4_DS_SHADER)) == 348, "Mk4 DS");
// The last record starts at 464 and is 12 bytes long.
static_assert(metadataStaticSize(D(ORVANE_HWSHADER_FS)) == 476, "HW FS");
// The log at 72 plus 8. The pointers count 4 bytes each, so the stage sizes such as 372 leave this
// number alone.
static_assert(metadataStaticSize(D(ORVANE_PROGRAM)) == 80, "program");
// The register usage record at 76 plus 16.
static_assert(metadataStaticSize(D(PATCHEDHWSHADER)) == 92, "patched");
// 96 headers of 20 bytes. The last one, id 95, starts at 1900 and ends at 1920, so a new structure
// id changes this number.
static_assert(metadataStaticSize(D(VERSIONED_STRUCTURE_INFO_TABLE)) == 1920,
              "version info");


// Byte offset of the record at a dotted member path, or ~0u.
constexpr uint32_t pathOffset(const MetadataDescriptor *List, const char *Path,
                              uint32_t Base = 0) {
  // The search ends at the first entry that isn't an Embed. A record list opens with a Struct
  // entry, so a path can name a record but not a field in it; that is why the assertions below add
  // offsetof for the fields.
  for (; List->kind == MetadataDescriptorKind::Embed; ++List) {
    // An unnamed part is a base: its members are reached without a path component of their own, so
    // the same Path is tried in the child with the base's offset added.
    if (!*List->name) {
      uint32_t Found = pathOffset(List->child, Path, Base + List->offset);
      // A miss in the base isn't final, as the member may be one of the entries that follow it.
      if (Found != ~0u)
        return Found;
      // An empty name would match any path as a prefix, so this entry must not reach the
      // comparison below.
      continue;
    }
    // P restarts at the beginning of Path for each entry, as a failed comparison may have consumed
    // part of it.
    const char *P = Path;
    const char *N = List->name;
    // The terminating zero of Path differs from any remaining character of the name, so the loop
    // also stops when the path is shorter.
    while (*N && *N == *P)
      ++N, ++P;
    // Characters of the name are left over, so this isn't the member.
    if (*N)
      continue;
    // Path and name ended together, so this entry is the target.
    if (!*P)
      return Base + List->offset;
    // The dot shows that a whole component matched. Without it the name is a mere prefix: looking
    // for "vsdsgs.clipCullInfo_Mk2", the member "vs" matches two characters, 'd' follows, and the
    // loop goes on to "vsdsgs". Once a component has matched, the child's result is returned even
    // if it is a miss.
    if (*P == '.')
      return pathOffset(List->child, P + 1, Base + List->offset);
  }
  // The sentinel can't be confused with an offset in these layouts, and in an assertion it makes a
  // misspelled path fail instead of passing as 0.
  return ~0u;
}

// The interface header's views of metadata records and layouts.
static_assert(sizeof(VCC_METADATA_ORVANE_DEVICE_ALLOCATION) ==
                      sizeof(ORVANE_DEVICE_ALLOCATION) &&
                  offsetof(VCC_METADATA_ORVANE_DEVICE_ALLOCATION,
                           allocationSize) ==
                      offsetof(ORVANE_DEVICE_ALLOCATION, allocationSize) &&
                  offsetof(VCC_METADATA_ORVANE_DEVICE_ALLOCATION,
                           allocationHandle) ==
                      offsetof(ORVANE_DEVICE_ALLOCATION, allocationHandle),
              "device allocation");
// Size and two members are compared, so client code that reads through the public view gets the
// same words as the code that uses the schema structure.
static_assert(sizeof(VCC_METADATA_ORVANE_NAMED_SHADER_HANDLES) ==
                      sizeof(ORVANE_NAMED_SHADER_HANDLES) &&
                  offsetof(VCC_METADATA_ORVANE_NAMED_SHADER_HANDLES, icb) ==
                      offsetof(ORVANE_NAMED_SHADER_HANDLES, icb) &&
                  offsetof(VCC_METADATA_ORVANE_NAMED_SHADER_HANDLES, dcb) ==
                      offsetof(ORVANE_NAMED_SHADER_HANDLES, dcb),
              "named shader handles");
// The view flattens the nested STRING, so its two fields are compared with the sum of the outer
// and the inner offset.
static_assert(sizeof(VCC_METADATA_ORVANE_INFO_LOG) == sizeof(ORVANE_INFO_LOG) &&
                  offsetof(VCC_METADATA_ORVANE_INFO_LOG, length) ==
                      offsetof(ORVANE_INFO_LOG, logString) +
                          offsetof(STRING, length) &&
                  offsetof(VCC_METADATA_ORVANE_INFO_LOG, textOffset) ==
                      offsetof(ORVANE_INFO_LOG, logString) +
                          offsetof(STRING, string),
              "the info log is ORVANE_INFO_LOG's STRING");
// pathOffset leads to the start of the record, 28, and offsetof continues inside it. Word 7 is
// byte 28, so the assertion also fails if a member is put before shaderHandles.
static_assert(offsetof(VCC_METADATA_PATCHEDHWSHADER, patchedCodeSize) ==
                      pathOffset(D(PATCHEDHWSHADER), "shaderHandles") +
                          offsetof(ORVANE_PATCHED_SHADER_HANDLES, hwShader) +
                          offsetof(ORVANE_DEVICE_ALLOCATION, allocationSize) &&
                  offsetof(VCC_METADATA_PATCHEDHWSHADER, patchedCodeHandle) ==
                      pathOffset(D(PATCHEDHWSHADER), "shaderHandles") +
                          offsetof(ORVANE_PATCHED_SHADER_HANDLES, hwShader) +
                          offsetof(ORVANE_DEVICE_ALLOCATION, allocationHandle),
              "words 7 and 8 of the patched shader");
// The view may cover just the front of the layout, hence <= and not ==. A block of the full static
// size is then large enough to be read through the view.
static_assert(sizeof(VCC_METADATA_PATCHEDHWSHADER) <=
                  metadataStaticSize(D(PATCHEDHWSHADER)),
              "the patched shader's view lies inside its layout");
// Testing the VS layout covers the other stages too, because both members come from the common
// part that all six embed at offset 0.
static_assert(VGLC_HWROOT_LAYOUT_SELECTOR ==
                      pathOffset(D(ORVANE_HWSHADER_VS), "shaderType") &&
                  VGLC_HWROOT_SHADER_HANDLES ==
                      pathOffset(D(ORVANE_HWSHADER_VS), "shaderHandles"),
              "root record of a hardware shader's tree");
// The first path gives 208 + 64 = 272. The second passes over "vs", then the empty base inside
// "vsdsgs", and ends at 276 + 0.
static_assert(pathOffset(D(MK2_VS_SHADER), "vs.glueCodeDesc_Mk2") == 272 &&
                  pathOffset(D(MK2_VS_SHADER), "vsdsgs.clipCullInfo_Mk2") ==
                      276,
              "offsets compose down the parts");

// Record lists must come first and in id order without gaps, because metadataRecordDescriptor uses
// the id as an index into this array. The layouts follow in the order of their own table.
constexpr NamedMetadataDescriptor Lists[] = {
#define METADATA_RECORD(Id, Name, Minor, Size, Purpose) {#Name, D(Name)},
#include "vglc/vcc_metadata_records.def"
#define METADATA_LAYOUT(Name) {#Name, D(Name)},
#include "llvm/lib/VCC/Metadata/MetadataLayouts.def"
};
// Derived from the array, so a new record or layout is counted without an edit here.
constexpr unsigned NumLists = sizeof(Lists) / sizeof(Lists[0]);

// Indexed by the SHADER_TYPE stage code, so the order of the elements is part of the format. It
// isn't the order of the ShaderLayouts rows: code 1 is TCS here and pixel there.
constexpr const MetadataDescriptor *HwShaderStages[] = {
    D(ORVANE_HWSHADER_VS), D(ORVANE_HWSHADER_TCS), D(ORVANE_HWSHADER_TES),
    D(ORVANE_HWSHADER_GS), D(ORVANE_HWSHADER_FS),  D(ORVANE_HWSHADER_CS),
};

// Rows by shader type (vertex, pixel, compute, geometry, hull, domain),
// columns by generation (Mk1 to Mk4).
constexpr const MetadataDescriptor *ShaderLayouts[6][4] = {
    {D(MK1_VS_SHADER), D(MK2_VS_SHADER), D(MK3_VS_SHADER), D(MK4_VS_SHADER)},
    {D(MK1_PS_SHADER), D(MK2_PS_SHADER), D(MK3_PS_SHADER), D(MK4_PS_SHADER)},
    {nullptr, D(MK2_CS_SHADER), D(MK3_CS_SHADER), D(MK4_CS_SHADER)},
    {nullptr, D(MK2_GS_SHADER), D(MK3_GS_SHADER), D(MK4_GS_SHADER)},
    {nullptr, D(MK2_HS_SHADER), D(MK3_HS_SHADER), D(MK4_HS_SHADER)},
    {nullptr, D(MK2_DS_SHADER), D(MK3_DS_SHADER), D(MK4_DS_SHADER)},
};

} // namespace

// The returned list is static data that the caller must not free.
const MetadataDescriptor *metadataRecordDescriptor(uint32_t Id) {
  // The bound is the number of records and not NumLists: larger indices are valid in the array but
  // lead to composite layouts, which have no structure id.
  return Id < NumMetadataRecords ? Lists[Id].List : nullptr;
}

// The array has no terminating element, so a caller pairs it with numMetadataDescriptorLists to
// know where to stop.
const NamedMetadataDescriptor *metadataDescriptorLists() { return Lists; }
unsigned numMetadataDescriptorLists() { return NumLists; }

// Accepts any value, so the 0xFFFFFFFF that stands for an unknown object stage can be passed on
// directly and gives null.
const MetadataDescriptor *hwShaderStageLayout(uint32_t Stage) {
  // Stage is unsigned, so the single comparison bounds the index on both sides. The 6 has to
  // follow the number of elements in HwShaderStages.
  return Stage < 6 ? HwShaderStages[Stage] : nullptr;
}

// Takes the object's own numbering of shader types, not the SHADER_TYPE stage code. For example
// (5, 3) gives MK4_DS_SHADER. The binning layouts can't be reached this way.
const MetadataDescriptor *shaderLayoutFor(uint32_t ShaderType,
                                          uint32_t Generation) {
  // Both indices are checked before the table is touched, since a generation of 4 would otherwise
  // land in the next row.
  if (ShaderType >= 6 || Generation >= 4)
    return nullptr;
  // Can still be null for valid arguments: Mk1 has vertex and pixel layouts alone, so (2, 0) gives
  // null and callers have to test the result.
  return ShaderLayouts[ShaderType][Generation];
}

} // namespace vcc
