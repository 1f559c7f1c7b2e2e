//===- MetadataDescriptor.h - Layout descriptors of metadata blocks -*- C++ -*-===//
//
// A descriptor list is an array of entries ending with an End entry that
// tells where the records of a metadata block lie: a record list (one Struct
// entry, an Array entry per counted array of records, End) or a composite
// layout (Embed and Array entries, End). The lists are process-wide
// constants: the metadata fill, the block checks, the version check and the
// metadata tool walk them. Child lists and member names are native pointers;
// the lists never leave the process.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_METADATA_METADATADESCRIPTOR_H
#define VGLC_VCC_METADATA_METADATADESCRIPTOR_H

#include "vglc/vcc_metadata.h"
#include "llvm/lib/VCC/Metadata/MetadataSchema.h"

#include <cstddef>
#include <cstdint>

namespace vcc {

// The entry format is public: clients lay out their requests with it.
using MetadataDescriptorKind = ::VCCMetadataDescriptorKind;
using MetadataDescriptor = ::VCCMetadataDescriptor;

// The static size of a list: the largest end of its entries (offset + size
// for Embed, offset + 4 for Array, size for Struct).
constexpr uint32_t metadataStaticSize(const MetadataDescriptor *List) {
  uint32_t Size = 0;
  for (; List->kind != MetadataDescriptorKind::End; ++List) {
    uint32_t End = 0;
    switch (List->kind) {
    case MetadataDescriptorKind::Embed:
      End = List->offset + List->size;
      break;
    case MetadataDescriptorKind::Array:
      End = List->offset + 4;
      break;
    case MetadataDescriptorKind::Struct:
      End = List->size;
      break;
    default:
      break;
    }
    if (End > Size)
      Size = End;
  }
  return Size;
}

// The extent of a list: its static size, 1 for a list that holds only End.
constexpr uint32_t metadataExtent(const MetadataDescriptor *List) {
  return List->kind == MetadataDescriptorKind::End ? 1
                                                   : metadataStaticSize(List);
}

// Record lists, one per structure id.
#define METADATA_RECORD(Id, Name, Minor, Size, Purpose)                       \
  extern const MetadataDescriptor VCC_METADATA_DESCRIPTOR_##Name[];
#include "vglc/vcc_metadata_records.def"

// Composite layouts.
#define METADATA_LAYOUT(Name)                                                 \
  extern const MetadataDescriptor VCC_METADATA_DESCRIPTOR_##Name[];
#include "llvm/lib/VCC/Metadata/MetadataLayouts.def"

// The record list of a structure id, or null above 95.
const MetadataDescriptor *metadataRecordDescriptor(uint32_t Id);

// Every list of the tables, record lists first, with its name.
struct NamedMetadataDescriptor {
  const char *Name;
  const MetadataDescriptor *List;
};
const NamedMetadataDescriptor *metadataDescriptorLists();
unsigned numMetadataDescriptorLists();

// Stage codes of the SHADER_TYPE record: 0 VS, 1 TCS, 2 TES, 3 GS, 4 FS, 5 CS.
// The stand-alone hardware-shader layout of a stage, or null above 5.
const MetadataDescriptor *hwShaderStageLayout(uint32_t Stage);
// The SHADER_TYPE stage code of an object header's shader type, 0xFFFFFFFF
// above 5.
uint32_t shaderTypeOfObjectStage(uint32_t ObjectStage);
// The hardware-shader layout of the stage an object's header names, or null
// without a readable header or for an unknown stage.
const MetadataDescriptor *objectStageLayout(const uint8_t *Object,
                                            size_t Size);

// The per-generation layout of a compiled object by its shader type (0
// vertex, 1 pixel, 2 compute, 3 geometry, 4 hull, 5 domain) and generation
// code (0 Mk1 to 3 Mk4), or null where the generation has none.
const MetadataDescriptor *shaderLayoutFor(uint32_t ShaderType,
                                          uint32_t Generation);

} // namespace vcc

#endif // VGLC_VCC_METADATA_METADATADESCRIPTOR_H
