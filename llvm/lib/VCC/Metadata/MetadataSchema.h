//===- MetadataSchema.h - The metadata records and their members -*- C++ -*-===//
//
// The 96 versioned metadata records as the member table
// vglc/vcc_metadata_records.def gives them: one struct of 32-bit words per
// record (flag words keep their bit fields behind accessors), the member
// table that the block checks, the printers and the comparers walk, and the
// version table with the records' description texts.
//
// A record holds no pointer: a member that leads to an array or a text holds
// the byte offset of its target from the start of the metadata block (0 for
// none), and a member that names a client block holds a client handle.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_METADATA_METADATASCHEMA_H
#define VGLC_VCC_METADATA_METADATASCHEMA_H

#include "vglc/vcc_metadata.h"

#include <cstddef>
#include <cstdint>

namespace vcc {

// Structure ids, 0 to 95.
enum class MetadataRecordId : uint32_t {
#define METADATA_RECORD(Id, Name, Minor, Size, Purpose) Name = Id,
#include "vglc/vcc_metadata_records.def"
};

constexpr unsigned NumMetadataRecords = 96;
constexpr uint32_t MetadataMajorVersion = VCC_METADATA_MAJOR_VERSION;

// The record structs.
#define METADATA_RECORD(Id, Name, Minor, Size, Purpose) struct Name {
#define METADATA_WORD(Record, Member, Offset, Minor, Meaning) uint32_t Member;
#define METADATA_HANDLE(Record, Member, Offset, Minor, Meaning) uint32_t Member;
#define METADATA_FLAGS(Record, Offset) uint32_t flags;
#define METADATA_BITS(Record, Member, Offset, Bit, Width, Minor, Meaning)     \
  uint32_t Member() const { return (flags >> Bit) & ((1u << Width) - 1); }    \
  void Member(uint32_t V) {                                                   \
    flags = (flags & ~(((1u << Width) - 1) << Bit)) |                         \
            ((V & ((1u << Width) - 1)) << Bit);                               \
  }
#define METADATA_EMBED(Record, Member, Offset, Child, Minor, Meaning)         \
  Child Member;
#define METADATA_RECORDS(Record, Member, Offset, Child, CountOffset, Minor,   \
                         Meaning)                                             \
  uint32_t Member;
#define METADATA_WORDS(Record, Member, Offset, CountOffset, Minor, Meaning)   \
  uint32_t Member;
#define METADATA_BYTES(Record, Member, Offset, CountOffset, Minor, Meaning)   \
  uint32_t Member;
#define METADATA_TEXT(Record, Member, Offset, Minor, Meaning) uint32_t Member;
#define METADATA_END(Record)                                                  \
  }                                                                           \
  ;
#include "vglc/vcc_metadata_records.def"

// What a member is.
enum class MetadataMemberKind : uint8_t {
  Word,    // a plain 32-bit value
  Handle,  // a client handle
  Flags,   // the word that holds the record's bit fields
  Bits,    // a bit field of the flag word
  Embed,   // a record embedded in place (Child)
  Records, // offset of CountOffset's count Child records
  Words,   // offset of CountOffset's count 32-bit words
  Bytes,   // offset of CountOffset's count bytes
  Text,    // offset of a NUL-terminated text
};

struct MetadataMember {
  MetadataRecordId Record;
  MetadataMemberKind Kind;
  const char *Name;
  uint32_t Offset;      // byte offset in the record (of the flag word for Bits)
  uint8_t Bit;          // Bits: first bit and width
  uint8_t Width;
  uint8_t MinorAdded;   // the record version that added the member
  MetadataRecordId Child;
  uint32_t CountOffset; // Records, Words, Bytes: byte offset of the count
  const char *Meaning;

  // Whether the member leads to data elsewhere in the block.
  constexpr bool isOffset() const {
    return Kind == MetadataMemberKind::Records ||
           Kind == MetadataMemberKind::Words ||
           Kind == MetadataMemberKind::Bytes ||
           Kind == MetadataMemberKind::Text;
  }
  // Size of one element an offset member leads to (0 for a text).
  uint32_t elementSize() const;
};

struct MetadataNote {
  MetadataRecordId Record;
  uint8_t Minor;
  const char *Text;
};

struct MetadataRecordInfo {
  MetadataRecordId Id;
  const char *Name;
  uint32_t MinorVersion;
  uint32_t Size;
  const char *Purpose;
  unsigned FirstMember; // index into metadataMembers()
  unsigned NumMembers;
  bool HasOffsets;      // the record or a record embedded in it leads elsewhere
};

// A row of the version table: the in-process form of a
// VERSIONED_STRUCTURE_INFO record, with the texts as pointers.
struct MetadataVersionEntry {
  uint32_t id;
  uint32_t majorVer;
  uint32_t minorVer;
  const char *metadataName;
  const char *metadataDesc;
};

// The record names in id order; the version table and the version-info
// layout point to these texts. They are inline variables, not literals, so
// that every translation unit sees them at one address.
namespace record_names {
#define METADATA_RECORD(Id, Name, Minor, Size, Purpose)                       \
  inline constexpr char Name[] = #Name;
#include "vglc/vcc_metadata_records.def"
} // namespace record_names

inline constexpr const char *MetadataRecordNames[NumMetadataRecords] = {
#define METADATA_RECORD(Id, Name, Minor, Size, Purpose) record_names::Name,
#include "vglc/vcc_metadata_records.def"
};

// The member table, the records' members back to back in id order.
const MetadataMember *metadataMembers();
unsigned numMetadataMembers();
const MetadataNote *metadataNotes();
unsigned numMetadataNotes();

// The record of a structure id, or null above 95.
const MetadataRecordInfo *metadataRecord(uint32_t Id);
inline const MetadataRecordInfo *metadataRecord(MetadataRecordId Id) {
  return metadataRecord(static_cast<uint32_t>(Id));
}

// The version table, 96 rows in id order.
const MetadataVersionEntry *metadataVersionTable();

} // namespace vcc

#endif // VGLC_VCC_METADATA_METADATASCHEMA_H
