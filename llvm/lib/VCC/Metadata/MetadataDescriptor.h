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

#include "llvm/lib/VCC/Metadata/MetadataSchema.h"

#include <cstddef>
#include <cstdint>

namespace vcc {

enum class MetadataDescriptorKind : uint32_t {
  End = 0,
  Embed = 1,
  Struct = 2,
  Array = 3,
};

// One entry, its fields in the documented order.
struct MetadataDescriptor {
  MetadataDescriptorKind kind;
  uint32_t size; // Embed: part size; Struct: record size; Array: element size
  union {
    const MetadataDescriptor *child; // Embed, Array
    uint32_t majorVersion;           // Struct
  };
  union {
    const char *name;      // Embed, Array ("" for a base part)
    uint32_t minorVersion; // Struct
  };
  uint32_t offset;      // Embed, Array: byte offset; Struct: structure id
  uint32_t id;          // Embed: id handed to VERSIONED_STRUCTURE_INFO;
                        // Array: output id (0 = the compiled object)
  uint32_t reserved[3];
  uint32_t countOffset; // Array: byte offset of the count (counted arrays)
  uint8_t countWidth;   // Array: 32 counted, 0 one optional element
  uint8_t reserved2[7];

  constexpr uint32_t structureId() const { return offset; }

  static constexpr MetadataDescriptor end() {
    return MetadataDescriptor(MetadataDescriptorKind::End, 0, nullptr, nullptr,
                              0, 0, 0, 0);
  }
  static constexpr MetadataDescriptor record(uint32_t Size, uint32_t Minor,
                                             uint32_t Id) {
    return MetadataDescriptor(Size, MetadataMajorVersion, Minor, Id);
  }
  static constexpr MetadataDescriptor
  embed(uint32_t Size, const MetadataDescriptor *Child, const char *Name,
        uint32_t Offset, uint32_t HandedId = 0) {
    return MetadataDescriptor(MetadataDescriptorKind::Embed, Size, Child, Name,
                              Offset, HandedId, 0, 0);
  }
  static constexpr MetadataDescriptor
  array(uint32_t ElementSize, const MetadataDescriptor *Element,
        const char *Name, uint32_t Offset, uint32_t OutputId,
        uint32_t CountOffset, uint8_t CountWidth) {
    return MetadataDescriptor(MetadataDescriptorKind::Array, ElementSize,
                              Element, Name, Offset, OutputId, CountOffset,
                              CountWidth);
  }

  // A descriptor of another kind (a fault the walkers must survive).
  constexpr MetadataDescriptor(uint32_t RawKind, uint32_t Size)
      : kind(static_cast<MetadataDescriptorKind>(RawKind)), size(Size),
        child(nullptr), name(nullptr), offset(0), id(0), reserved{},
        countOffset(0), countWidth(0), reserved2{} {}

private:
  constexpr MetadataDescriptor(MetadataDescriptorKind Kind, uint32_t Size,
                               const MetadataDescriptor *Child,
                               const char *Name, uint32_t Offset, uint32_t Id,
                               uint32_t CountOffset, uint8_t CountWidth)
      : kind(Kind), size(Size), child(Child), name(Name), offset(Offset),
        id(Id), reserved{}, countOffset(CountOffset), countWidth(CountWidth),
        reserved2{} {}
  constexpr MetadataDescriptor(uint32_t Size, uint32_t Major, uint32_t Minor,
                               uint32_t Id)
      : kind(MetadataDescriptorKind::Struct), size(Size), majorVersion(Major),
        minorVersion(Minor), offset(Id), id(0), reserved{}, countOffset(0),
        countWidth(0), reserved2{} {}
};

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
#include "llvm/lib/VCC/Metadata/MetadataRecords.def"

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
