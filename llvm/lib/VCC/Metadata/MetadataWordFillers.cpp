//===- MetadataWordFillers.cpp - Records of one word ----------------------===//
//
// Usage masks, sizes and flags of one word each, by structure id, from a
// word of a single-element section or of the header.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"

#include "llvm/lib/VCC/Metadata/MetadataSchema.h"

#include <cstring>

namespace vcc {

uint32_t fillSingleWord(MetadataContext &Ctx, const MetadataDescriptor &Entry,
                        uint8_t *Record, uint32_t, MetadataFixupList &) {
  using R = MetadataRecordId;
  std::memset(Record, 0, 4);
  uint32_t Section, Word;
  switch (R(Entry.structureId())) {
  case R::ORVANE_SHADER_CBUFFER_USAGE: Section = SECT_STAGE_INFO, Word = 7; break;
  case R::ORVANE_SHADER_SAMPLER_USAGE: Section = SECT_STAGE_INFO, Word = 8; break;
  case R::MK2_VSDS_MERGED_SHADER_DESC: Section = SECT_STAGE_INFO, Word = 1; break;
  case R::MK2_GLUECODE_DESC: Section = SECT_STAGE_INFO, Word = 2; break;
  case R::ORVANE_VSDS_PSO_PRIMITIVE_SIZE: Section = SECT_STAGE_INFO, Word = 36; break;
  case R::ORVANE_SHADER_CREGISTER_USAGE: Section = SECT_SHADER_INFO, Word = 6; break;
  case R::ORVANE_UAV_DESCRIPTOR_FORMAT: {
    const ShaderObjectHeader *H = Ctx.getObjectHeader();
    if (!H) {
      Ctx.report("Unable to read object header, compilation failed?\n");
      return MetadataInvalidInput;
    }
    uint32_t V = (H->objectFlags >> 1) & 1;
    std::memcpy(Record, &V, 4);
    return 0;
  }
  case R::ORVANE_RESUMECOUNTER_INFO: {
    // 64 levels unless the object says otherwise; no section is no limit.
    uint32_t V = 64;
    const uint8_t *Data;
    ShaderObjectSectionEntry E;
    if (Ctx.getObjectHeader()) {
      ShaderObjectReader Reader(Ctx.objectData(), Ctx.objectSize());
      if (Reader.hasSectionEntry(SECT_RESUME_COUNT)) {
        uint32_t Status = Ctx.findSection(SECT_RESUME_COUNT, &Data, &E);
        if (Status & 1)
          return Status;
        if (E.count && E.size >= 8 && E.elementSize >= 8)
          V = readObjectWord(Data + 4);
      }
    }
    std::memcpy(Record, &V, 4);
    return 0;
  }
  default:
    return 0;
  }
  const uint8_t *Data;
  uint32_t Status = readSingleElement(Ctx, Section, 4 * (Word + 1), Data);
  if (Status & 1)
    return Status;
  uint32_t V = readObjectWord(Data + 4 * Word);
  std::memcpy(Record, &V, 4);
  return Status;
}

} // namespace vcc
