//===- MetadataBlockReader.h - Checked reads of metadata blocks -*- C++ -*-===//
//
// Metadata blocks come from client memory, files and fuzzers, so nothing in
// one is trusted. validateMetadataBlock walks a block by its layout and the
// member table and refuses it (status 5, with a message naming the member
// path) when any offset, count, text or record does not fit inside it; the
// typed reads below never touch a byte outside the view, whatever the block
// holds.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_METADATA_METADATABLOCKREADER_H
#define VGLC_VCC_METADATA_METADATABLOCKREADER_H

#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace vcc {

// Records are copied as they lie: their words are little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "metadata records are read on a little-endian host");

// Status words of the metadata library: 0 success, 5 failure.
enum : uint32_t {
  MetadataOk = 0,
  MetadataFailure = 5,
};

// The bytes of one metadata block.
struct MetadataBlockView {
  const uint8_t *bytes = nullptr;
  size_t size = 0;

  MetadataBlockView() = default;
  MetadataBlockView(const void *Bytes, size_t Size)
      : bytes(static_cast<const uint8_t *>(Bytes)), size(Bytes ? Size : 0) {}

  // Whether [Offset, Offset + Length) lies inside the block.
  bool contains(uint64_t Offset, uint64_t Length) const {
    return Offset <= size && Length <= size - Offset;
  }
};

// Checks every record that Layout places in the block, and every array and
// text those records lead to, against the block's bounds. Returns 0, or 5
// with a message ("metadata block: <path>: <fault>") in *Message.
uint32_t validateMetadataBlock(MetadataBlockView View,
                               const MetadataDescriptor *Layout,
                               std::string *Message = nullptr);

// The little-endian word at Offset, or false (and 0) outside the block.
bool readMetadataWord(MetadataBlockView View, uint64_t Offset, uint32_t &Word);

// Reads a record of DeclaredSize bytes at Offset into Out: the first
// min(DeclaredSize, sizeof(Record)) bytes are copied, the rest of Out is
// zero. Returns false, with Out all zero, when those bytes are not all inside
// the block.
template <typename Record>
bool readMetadataRecord(MetadataBlockView View, uint64_t Offset,
                        uint32_t DeclaredSize, Record &Out) {
  std::memset(static_cast<void *>(&Out), 0, sizeof(Record));
  uint64_t Length = DeclaredSize < sizeof(Record) ? DeclaredSize
                                                  : sizeof(Record);
  if (!View.contains(Offset, Length))
    return false;
  if (Length)
    std::memcpy(static_cast<void *>(&Out), View.bytes + Offset, Length);
  return true;
}

template <typename Record>
bool readMetadataRecord(MetadataBlockView View, uint64_t Offset, Record &Out) {
  return readMetadataRecord(View, Offset, sizeof(Record), Out);
}

// Element Index of Count elements of ElementSize bytes at Offset (an array
// member's target), read as above; false when the index is not below Count or
// the element lies outside the block.
template <typename Record>
bool readMetadataElement(MetadataBlockView View, uint32_t Offset,
                         uint32_t Count, uint32_t Index, uint32_t ElementSize,
                         Record &Out) {
  if (Index >= Count || Offset == 0) {
    std::memset(static_cast<void *>(&Out), 0, sizeof(Record));
    return false;
  }
  return readMetadataRecord(View, uint64_t(Offset) + uint64_t(Index) * ElementSize,
                            ElementSize, Out);
}

// The Count bytes at Offset, or null when they are not all inside the block
// (or Offset is 0).
const uint8_t *metadataBytes(MetadataBlockView View, uint32_t Offset,
                             uint64_t Count);

// The NUL-terminated text at Offset, or null when Offset is 0 or the text
// has no NUL inside the block.
const char *metadataText(MetadataBlockView View, uint32_t Offset);

} // namespace vcc

#endif // VGLC_VCC_METADATA_METADATABLOCKREADER_H
