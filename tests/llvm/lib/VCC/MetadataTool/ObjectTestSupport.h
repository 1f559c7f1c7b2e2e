//===- ObjectTestSupport.h - GPU objects built by the tool tests -*- C++ -*-===//
#ifndef VGLC_TESTS_TOOLS_METADATA_OBJECTTESTSUPPORT_H
#define VGLC_TESTS_TOOLS_METADATA_OBJECTTESTSUPPORT_H

#include "llvm/lib/VCC/Object/ShaderObject.h"
#include "llvm/lib/VCC/MetadataTool/ObjectLoaders.h"

#include <utility>
#include <vector>

namespace vglc_test {

using namespace vcc;

// An object of the writer's layout with Size bytes in each listed section.
struct TestObject {
  // The finished object image. Table is the editable copy of its section table, and changes there
  // reach these bytes only through writeTable().
  std::vector<uint8_t> Bytes;
  ShaderObjectSectionEntry Table[NumShaderSections];

  // Unlisted sections keep their own type number in the table. If a type is listed twice, the
  // later size replaces the earlier.
  TestObject(uint32_t ShaderType, uint32_t ApplicationType,
             std::vector<std::pair<uint32_t, uint32_t>> Sections,
             uint32_t Generation = 0) {
    for (uint32_t T = 0; T != NumShaderSections; ++T)
      Table[T].type = T;
    for (auto [Type, Size] : Sections) {
      // Fixed-size types hold whole elements; the others are one blob.
      uint32_t Element = getSectionElementSize(Type);
      Table[Type].size = Size;
      Table[Type].elementSize = Element ? Element : Size;
      // With 8-byte elements, a Size of 16 gives count 2; for a type without a fixed element size
      // it gives one element of 16 bytes.
      Table[Type].count = Element ? Size / Element : 1;
    }
    // Needs the sizes set above, and has to run before the table is written, as at() and setWord()
    // rely on the resulting offsets.
    uint32_t Total = layoutShaderSections(Table);
    Bytes.assign(Total, 0);
    ShaderObjectHeader H;
    H.shaderType = ShaderType;
    H.applicationType = ApplicationType;
    H.generationCode = Generation;
    writeShaderObjectHeader(H, Bytes.data());
    writeTable();
  }
  // Rewrites the entries in place without a new layout, so a test can store sizes or offsets that
  // do not match the bytes.
  void writeTable() {
    for (uint32_t T = 0; T != NumShaderSections; ++T)
      writeShaderSectionEntry(Table[T],
                              Bytes.data() + ShaderObjectHeaderSize +
                                  T * ShaderSectionEntrySize);
  }
  // Word counts 32-bit words from the section's start: word 3 lies 12 bytes in.
  void setWord(uint32_t Type, uint32_t Word, uint32_t Value) {
    writeObjectWord(Bytes.data() + Table[Type].offset + 4 * Word, Value);
  }
  // Points into Bytes, so this object must outlive the returned source.
  ObjectSource source() const { return {Bytes.data(), uint32_t(Bytes.size())}; }
  const uint8_t *at(uint32_t Type) const { return Bytes.data() + Table[Type].offset; }
};

} // namespace vglc_test

#endif // VGLC_TESTS_TOOLS_METADATA_OBJECTTESTSUPPORT_H
