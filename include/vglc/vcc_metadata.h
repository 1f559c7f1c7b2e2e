/*===- vcc_metadata.h - Metadata layouts of a LoadVCC client ----*- C++ -*-===*\
|*                                                                            *|
|* A metadata request (VCCMetadataRequest::layout) names a layout: an array   *|
|* of descriptor entries, in the client's memory, ending with an End entry.   *|
|* A record list is one Struct entry (a record's size, major version, minor   *|
|* version and structure id) and End; a composite layout holds Embed entries  *|
|* (a child list placed at an offset of the block) and Array entries (a       *|
|* pointer member at an offset whose element is laid out by the child list:   *|
|* count width 0 for one optional element, present by the output id). The    *|
|* records, their structure ids and their members (byte offsets of 32-bit     *|
|* little-endian words) are the table vcc_metadata_records.def.               *|
|*                                                                            *|
\*===----------------------------------------------------------------------===*/
#ifndef VGLC_VCC_METADATA_H
#define VGLC_VCC_METADATA_H

#include <cstdint>

// The major version of every metadata record.
constexpr uint32_t VCC_METADATA_MAJOR_VERSION = 1;

// Structure ids of the metadata records: VCC_STRUCTURE_<record name>.
enum : uint32_t {
#define METADATA_RECORD(Id, Name, Minor, Size, Purpose)                        \
  VCC_STRUCTURE_##Name = Id,
#include "vcc_metadata_records.def"
};

// The kinds of descriptor entries.
enum class VCCMetadataDescriptorKind : uint32_t {
  End = 0,
  Embed = 1,
  Struct = 2,
  Array = 3,
};

// One entry, its fields in the documented order.
struct VCCMetadataDescriptor {
  VCCMetadataDescriptorKind kind;
  uint32_t size; // Embed: part size; Struct: record size; Array: element size
  union {
    const VCCMetadataDescriptor *child; // Embed, Array
    uint32_t majorVersion;              // Struct
  };
  union {
    const char *name;      // Embed, Array ("" for a base part)
    uint32_t minorVersion; // Struct
  };
  uint32_t offset; // Embed, Array: byte offset; Struct: structure id
  uint32_t id;     // Embed: id handed to VERSIONED_STRUCTURE_INFO;
                   // Array: output id (0 = the compiled object)
  uint32_t reserved[3];
  uint32_t countOffset; // Array: byte offset of the count (counted arrays)
  uint8_t countWidth;   // Array: 32 counted, 0 one optional element
  uint8_t reserved2[7];

  constexpr uint32_t structureId() const { return offset; }

  static constexpr VCCMetadataDescriptor end() {
    return VCCMetadataDescriptor(VCCMetadataDescriptorKind::End, 0, nullptr,
                                 nullptr, 0, 0, 0, 0);
  }
  static constexpr VCCMetadataDescriptor record(uint32_t Size, uint32_t Minor,
                                                uint32_t Id) {
    return VCCMetadataDescriptor(Size, VCC_METADATA_MAJOR_VERSION, Minor, Id);
  }
  static constexpr VCCMetadataDescriptor
  embed(uint32_t Size, const VCCMetadataDescriptor *Child, const char *Name,
        uint32_t Offset, uint32_t HandedId = 0) {
    return VCCMetadataDescriptor(VCCMetadataDescriptorKind::Embed, Size, Child,
                                 Name, Offset, HandedId, 0, 0);
  }
  static constexpr VCCMetadataDescriptor
  array(uint32_t ElementSize, const VCCMetadataDescriptor *Element,
        const char *Name, uint32_t Offset, uint32_t OutputId,
        uint32_t CountOffset, uint8_t CountWidth) {
    return VCCMetadataDescriptor(VCCMetadataDescriptorKind::Array, ElementSize,
                                 Element, Name, Offset, OutputId, CountOffset,
                                 CountWidth);
  }

  // A descriptor of another kind (a fault the walkers must survive).
  constexpr VCCMetadataDescriptor(uint32_t RawKind, uint32_t Size)
      : kind(static_cast<VCCMetadataDescriptorKind>(RawKind)), size(Size),
        child(nullptr), name(nullptr), offset(0), id(0), reserved{},
        countOffset(0), countWidth(0), reserved2{} {}

private:
  constexpr VCCMetadataDescriptor(VCCMetadataDescriptorKind Kind, uint32_t Size,
                                  const VCCMetadataDescriptor *Child,
                                  const char *Name, uint32_t Offset,
                                  uint32_t Id, uint32_t CountOffset,
                                  uint8_t CountWidth)
      : kind(Kind), size(Size), child(Child), name(Name), offset(Offset),
        id(Id), reserved{}, countOffset(CountOffset),
        countWidth(CountWidth), reserved2{} {}
  constexpr VCCMetadataDescriptor(uint32_t Size, uint32_t Major, uint32_t Minor,
                                  uint32_t Id)
      : kind(VCCMetadataDescriptorKind::Struct), size(Size),
        majorVersion(Major), minorVersion(Minor), offset(Id), id(0), reserved{},
        countOffset(0), countWidth(0), reserved2{} {}
};

#endif // VGLC_VCC_METADATA_H
