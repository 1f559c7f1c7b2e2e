//===- MetadataObjectFillers.h - Record fillers that read the object -----===//
#ifndef VGLC_VCC_METADATA_METADATAOBJECTFILLERS_H
#define VGLC_VCC_METADATA_METADATAOBJECTFILLERS_H

#include "llvm/lib/VCC/Metadata/MetadataContext.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/SmallVector.h"

namespace vcc {

// The single element of section Type into Data; an element shorter than
// MinBytes is inconsistent (129).
uint32_t readSingleElement(MetadataContext &Ctx, uint32_t Type,
                           uint32_t MinBytes, const uint8_t *&Data);

// The declared size of element record Id among the members that follow
// Entry (a STRUCT entry): 0 after reporting that there is none.
uint32_t findElementRecordSize(MetadataContext &Ctx,
                               const MetadataDescriptor &Entry, uint32_t Id);

// Writes Count elements of OwnSize bytes from Elements as an array of
// DeclaredSize-byte elements behind the pointer at Field.
uint32_t writeElementArray(MetadataContext &Ctx, const uint8_t *Elements,
                           uint32_t OwnSize, uint32_t Count,
                           uint32_t DeclaredSize, uint8_t *Field,
                           MetadataFixupList &Local);

uint32_t fillShaderBinary(MetadataContext &Ctx, const MetadataDescriptor &Entry,
                          uint8_t *Record, uint32_t Group,
                          MetadataFixupList &Local);
uint32_t fillShaderDeviceAllocations(MetadataContext &Ctx,
                                     const MetadataDescriptor &Entry,
                                     uint8_t *Record, uint32_t Group,
                                     MetadataFixupList &Local);
uint32_t fillShaderDeviceTypedAllocations(MetadataContext &Ctx,
                                          const MetadataDescriptor &Entry,
                                          uint8_t *Record, uint32_t Group,
                                          MetadataFixupList &Local);
uint32_t fillNamedShaderHandles(MetadataContext &Ctx,
                                const MetadataDescriptor &Entry,
                                uint8_t *Record, uint32_t Group,
                                MetadataFixupList &Local);

// The element record Id among the members that follow Entry (its STRUCT
// entry, then its members): null after reporting that there is none.
const MetadataDescriptor *findElementRecord(MetadataContext &Ctx,
                                            const MetadataDescriptor &Entry,
                                            uint32_t Id);
// Builds one element of an array that owns arrays of its own: Build fills
// a scratch element of the builder's own layout (OwnSize bytes); Declared
// bytes of it go to Element, zero-extended, with the fix-ups of the fields
// they hold.
uint32_t buildNestedElement(
    MetadataContext &Ctx, uint32_t OwnSize, uint32_t Declared,
    uint8_t *Element,
    llvm::function_ref<uint32_t(uint8_t *, MetadataFixupList &)> Build);
// The same with the record filler of Child and its group word.
uint32_t fillNestedElement(MetadataContext &Ctx, MetadataRecordFiller Filler,
                           const MetadataDescriptor &Child, uint32_t OwnSize,
                           uint8_t *Element, uint32_t Group);

// Words of a 168-byte symbol entry and what the fillers derive from them.
uint32_t symbolWord(const uint8_t *Entry, unsigned Word);
// The precision rule: under strict validation a symbol must be half (or
// full) precision: 0, or 5 after the message.
uint32_t requirePrecision(MetadataContext &Ctx, const uint8_t *Entry,
                          bool Half);
uint32_t entryRegisterId(const uint8_t *Entry, bool Adjust);
// Virtual register x 4 + component.
uint32_t entryVirtualRegAndComp(const uint8_t *Entry);
uint32_t entryVpcIndex(MetadataContext &Ctx, const uint8_t *Entry);
// The lowest component of the mask, 0xFFFFFFFF for none.
uint32_t lowestComponent(const uint8_t *Entry);

// Resource usage and behaviour.
#define VGLC_OBJECT_FILLER(Name)                                              \
  uint32_t Name(MetadataContext &Ctx, const MetadataDescriptor &Entry,         \
                uint8_t *Record, uint32_t Group, MetadataFixupList &Local);
VGLC_OBJECT_FILLER(fillRegisterUsagePerFiber)
VGLC_OBJECT_FILLER(fillTextureUsage)
VGLC_OBJECT_FILLER(fillUavUsage)
VGLC_OBJECT_FILLER(fillShaderBehavior)
VGLC_OBJECT_FILLER(fillCBCache)
VGLC_OBJECT_FILLER(fillConstantLayoutDesc)
VGLC_OBJECT_FILLER(fillShaderType)
VGLC_OBJECT_FILLER(fillHwSpecific)
VGLC_OBJECT_FILLER(fillBindlessUsageInfo)
VGLC_OBJECT_FILLER(fillInputSymbols)
VGLC_OBJECT_FILLER(fillOutputSymbols)
VGLC_OBJECT_FILLER(fillVSDSGSOutputs)
VGLC_OBJECT_FILLER(fillVSInputs)
VGLC_OBJECT_FILLER(fillMergedShaderInputs)
VGLC_OBJECT_FILLER(fillClipCullInfo)
VGLC_OBJECT_FILLER(fillGSMergedShaderDesc)
VGLC_OBJECT_FILLER(fillHSMergedShaderDesc)
VGLC_OBJECT_FILLER(fillHSPSOMergedShaderDesc)
VGLC_OBJECT_FILLER(fillClipPlanes)
VGLC_OBJECT_FILLER(fillCSInputs)
VGLC_OBJECT_FILLER(fillCSDesc)
VGLC_OBJECT_FILLER(fillCSInputsV2)
VGLC_OBJECT_FILLER(fillCommonInputs)
VGLC_OBJECT_FILLER(fillBooleanCFMaskInfo)
VGLC_OBJECT_FILLER(fillBindlessData)
// Geometry and tessellation stages.
VGLC_OBJECT_FILLER(fillGSDesc)
VGLC_OBJECT_FILLER(fillGSOutputs)
VGLC_OBJECT_FILLER(fillVSDSOutputs)
VGLC_OBJECT_FILLER(fillDSDesc)
VGLC_OBJECT_FILLER(fillHSDesc)
VGLC_OBJECT_FILLER(fillDSInputs)
VGLC_OBJECT_FILLER(fillHSInputs)
VGLC_OBJECT_FILLER(fillGSPerStreamOutputs)
// Fragment shaders.
VGLC_OBJECT_FILLER(fillPSGeneratedInputs)
VGLC_OBJECT_FILLER(fillPSBaryInputs)
VGLC_OBJECT_FILLER(fillPSOutputs)
VGLC_OBJECT_FILLER(fillPSDesc)
VGLC_OBJECT_FILLER(fillMK2PSInputs)
VGLC_OBJECT_FILLER(fillMK4PSInputs)
VGLC_OBJECT_FILLER(fillRTDesc)
VGLC_OBJECT_FILLER(fillInputTargetInfo)
VGLC_OBJECT_FILLER(fillStereoRenderingInfo)
VGLC_OBJECT_FILLER(fillColorSpaceConversionInfo)
// Initial textures, patch points and the patched shader.
VGLC_OBJECT_FILLER(fillInitialTextureData)
VGLC_OBJECT_FILLER(fillASTCPatchingInfo)
VGLC_OBJECT_FILLER(fillGatherSwizzlePatchingInfo)
VGLC_OBJECT_FILLER(fillR24UnormPatchingInfo)
VGLC_OBJECT_FILLER(fillPatchedShaderHandles)
VGLC_OBJECT_FILLER(fillPatchedASTCTextures)
VGLC_OBJECT_FILLER(fillPatchedR24UnormTextures)
VGLC_OBJECT_FILLER(fillPatchedGatherTextures)
// The one-word records, by the entry's structure id.
VGLC_OBJECT_FILLER(fillSingleWord)
// SHADER_STATS: the statistics of the object or of the patched code as CSV.
VGLC_OBJECT_FILLER(fillShaderStats)
// ORVANE_SO_DATA: stream-output elements and buffers.
VGLC_OBJECT_FILLER(fillSOData)
#undef VGLC_OBJECT_FILLER

// The single symbol of Code in symbol section Type (of *Stream when given)
// into Found, null when there is none; more than one fails under strict
// validation.
uint32_t findSingleSymbol(MetadataContext &Ctx, uint32_t Type, uint32_t Code,
                          const uint8_t *&Found, const uint32_t *Stream);
// The VPC index of symbol entry W (host words).
uint32_t symbolVpcIndex(MetadataContext &Ctx, const uint32_t *W);

// An ORVANE_GENERIC_SYMBOL as the symbol fillers build it.
struct MetadataSymbol {
  uint32_t numRegs = 0;
  uint32_t numUsedRegs = 0;
  uint32_t compMask = 0;
  uint32_t physicalRegisterIndex = 0;
  uint32_t physicalRegisterPrecision = 0;
  uint32_t interplMode = 0;
  uint32_t virtualRegisterIndex = 0;
  uint32_t streamIndex = 0;
  uint32_t vpcIndex = 0;
};

// Converts symbol entry Entry (168 bytes of the object) and appends it with
// its vec4 pieces: 1, or 0 when the entry is not listed.
uint32_t convertSymbol(MetadataContext &Ctx, const uint8_t *Entry,
                       bool IsInput, const uint32_t *Stream,
                       llvm::SmallVectorImpl<MetadataSymbol> &List);
// Appends S and the further vec4 pieces of the entry W (host words).
void appendSymbolPieces(const uint32_t *W, MetadataSymbol S,
                        llvm::SmallVectorImpl<MetadataSymbol> &List);
// Merges, orders and checks List in place: 0 or 5.
uint32_t normalizeSymbols(MetadataContext &Ctx,
                          llvm::SmallVectorImpl<MetadataSymbol> &List,
                          bool IsOutput);

} // namespace vcc

#endif // VGLC_VCC_METADATA_METADATAOBJECTFILLERS_H
