//===- MetadataUtility.h - The metadata tool on objects ---------*- C++ -*-===//
//
// The fourth entry of the second interface's function table: one argument
// list of tag/value pairs becomes a tool request, whose actions run in a
// fixed order (verify, blob dump, object dump and diff, pipeline dump and
// diff, fill). Every text goes to the request's DebugStringCallback; the
// result is one status word.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_METADATATOOL_METADATAUTILITY_H
#define VGLC_VCC_METADATATOOL_METADATAUTILITY_H

#include "llvm/lib/VCC/MetadataTool/MetadataTool.h"

#include "llvm/lib/VCC/Metadata/MetadataContext.h"

#include "vglc/vcc.h"

#include "llvm/ADT/Twine.h"

#include <cstdint>

namespace llvm {
class raw_ostream;
}

namespace vcc {

// 137: a fatal error was trapped in a dump or the pipeline diff.
constexpr uint32_t MetadataToolTrapped = 137;

struct MetadataToolRequest {
  uintptr_t CallbackHandle = 0;
  VCCDebugStringCallback DebugStringCallback = nullptr;
  const VCCObjectRecord *InputObject = nullptr;
  const VCCObjectRecord *DiffObject = nullptr;
  const VCCObjectPipeline *ObjectPipeline = nullptr;
  const VCCObjectPipeline *DiffObjectPipeline = nullptr;
  const VCCMetadataBlobRecord *MetadataBlob = nullptr;
  const MetadataDescriptor *MetadataDescriptorList = nullptr;
  uint8_t VerifyFlag = 0;
  uint8_t DumpFlag = 0;
  uint8_t ListingFlag = 0;
  uint8_t ApplicationType6 = 0;
  uint8_t ApplicationType4 = 0;
  // 0 Mk1 to 4 Mk5 of the objects in hand; 0xFFFFFFFF for mixed pipelines.
  uint32_t GenerationCode = 0;
  void *StatisticsOutput = nullptr;
  VCCCodeRecord *CodeOutput = nullptr;
  const VCCMetadataFillRequest *FillRequest = nullptr;

  // Hands Text to the callback, when there is one.
  void deliver(const char *Text) const;
  // The request as the printers and logToolMessage see it.
  const MetadataToolContext *toolContext();

private:
  MetadataToolContext Tool;
};

uint32_t metadataUtility(const TagValueList *Arguments);
// 0, or 2 when at least one tag was unknown.
uint32_t parseToolArguments(MetadataToolRequest *Request,
                            const TagValueList *Arguments);

uint32_t dumpObject(MetadataToolRequest *Request);
uint32_t dumpPipeline(MetadataToolRequest *Request);
uint32_t diffObject(MetadataToolRequest *Request);
uint32_t diffPipeline(MetadataToolRequest *Request);

// The section comparison of two objects of one stage; lines go to OS under
// Prefix. 0, the difference flag, and 5 when a section cannot be found.
uint32_t compareObjects(MetadataToolRequest *Request, llvm::raw_ostream &OS,
                        const VCCObjectRecord *Input,
                        const VCCObjectRecord *Diff, llvm::Twine Prefix);

// The record fillers of the tool's metadata contexts (null entries and a
// null table: the builder's own). Lets a test stand in for fillers.
void setMetadataToolFillers(const MetadataRecordFiller *Table);

// The stage layout of a shader type and generation, or null.
const MetadataDescriptor *getStageLayout(uint32_t ShaderType,
                                         uint32_t GenerationCode);
// "DefaultShader" ... "BinningFragmentShader", "CompilerResultUnknown".
const char *getPipelineSlotName(uint32_t Slot);

} // namespace vcc

#endif // VGLC_VCC_METADATATOOL_METADATAUTILITY_H
