//===- MetadataBlockBuilder.h - Metadata blocks laid out for tests -*- C++ -*-===//
//
// Lays out a metadata block from record values the way the fill does: the
// static image of a layout first, then the dynamic area right behind it, each
// array, text and optional element at a dynamic offset that is a multiple of
// 8, with the ALLOCATION record of the block (when the layout has one)
// telling the sizes. The metadata tests, the fill's
// tests and the metadata fuzz seeds build their blocks with it.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_COMMON_METADATABLOCKBUILDER_H
#define VGLC_TESTS_COMMON_METADATABLOCKBUILDER_H

#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vglc_test {

class MetadataBlockBuilder {
public:
  static constexpr uint32_t NoRecord = ~0u;

  explicit MetadataBlockBuilder(const vcc::MetadataDescriptor *Layout);

  // Byte offset of the record at a member path ("vs.vsInputs",
  // "fs.shaderBehavior"; the empty path for a record list), or NoRecord. An
  // optional element on the path is placed when the path first names it.
  uint32_t recordOffset(const std::string &Path);
  // The record entry found at the last recordOffset() call.
  const vcc::MetadataDescriptor *recordEntry() const { return LastRecord; }

  template <typename Record>
  void set(const std::string &Path, const Record &Value) {
    write(recordOffset(Path), &Value, sizeof(Record));
  }

  // Appends Bytes to the dynamic area, 8-aligned in it; returns the offset.
  uint32_t append(const void *Data, size_t Bytes);
  template <typename Record>
  uint32_t appendRecords(const std::vector<Record> &Records) {
    return append(Records.data(), Records.size() * sizeof(Record));
  }
  // Appends Text and its NUL.
  uint32_t appendText(const std::string &Text);

  void write(uint32_t Offset, const void *Data, size_t Bytes);
  void writeWord(uint32_t Offset, uint32_t Value);
  uint32_t word(uint32_t Offset) const;

  uint32_t staticSize() const { return StaticSize; }
  // The block, with its ALLOCATION record filled in.
  std::vector<uint8_t> finish();

private:
  const vcc::MetadataDescriptor *Layout;
  const vcc::MetadataDescriptor *LastRecord = nullptr;
  std::vector<uint8_t> Bytes;
  uint32_t StaticSize;
  uint32_t Padding = 0;
};

// A block of Layout in which every record holds sample values, every array
// of records, words or bytes holds Elements elements (their own arrays too),
// every optional element is present and every version header holds its row
// of the version table with copies of its texts.
std::vector<uint8_t> buildSampleMetadataBlock(const vcc::MetadataDescriptor *Layout,
                                              unsigned Elements = 2);

// One offset member of a block: where its field and count lie, and what it
// leads to.
struct MetadataBlockArray {
  enum KindType { Counted, Element, Text } Kind;
  std::string Path;     // member path, as the block check names it
  uint32_t Field;       // byte offset of the offset field
  uint32_t CountField;  // Counted: byte offset of the count
  uint32_t ElementSize; // Counted, Element: bytes per element
};

// Every offset member of a valid block whose target is present, found by
// walking the block by its layout and the member table.
std::vector<MetadataBlockArray>
listMetadataBlockArrays(const std::vector<uint8_t> &Block,
                        const vcc::MetadataDescriptor *Layout);

// The word at At of a block's bytes; outside them, 0 and no write.
uint32_t blockWord(const std::vector<uint8_t> &Block, uint32_t At);
void setBlockWord(std::vector<uint8_t> &Block, uint32_t At, uint32_t Value);

// The ways a block's offset member can be corrupted: each applies to one
// member of listMetadataBlockArrays() and returns false where it does not
// apply. Every corruption makes the block invalid.
struct MetadataBlockCorruption {
  const char *Name;
  // Returns false when the case does not apply to the array.
  bool (*Apply)(std::vector<uint8_t> &Block, const MetadataBlockArray &A);
};

const std::vector<MetadataBlockCorruption> &metadataBlockCorruptions();

} // namespace vglc_test

#endif // VGLC_TESTS_COMMON_METADATABLOCKBUILDER_H
