//===- ShaderObjectBuilder.cpp - GPU objects laid out for tests -----------===//
#include "ShaderObjectBuilder.h"

#include <cstring>

using namespace vcc;

namespace vglc_test {

// Type indexes Sections directly and must be below NumShaderSections. A second call for the same
// type replaces the first, and Count and ElementSize are not checked against Bytes.
ShaderObjectBuilder &ShaderObjectBuilder::section(uint32_t Type,
                                                  std::vector<uint8_t> Bytes,
                                                  uint32_t Count,
                                                  uint32_t ElementSize) {
  Sections[Type] = {std::move(Bytes), Count, ElementSize};
  return *this;
}

// Three words, for example, become one element of 12 bytes.
ShaderObjectBuilder &ShaderObjectBuilder::words(uint32_t Type,
                                                const std::vector<uint32_t> &W) {
  std::vector<uint8_t> B(W.size() * 4);
  for (size_t I = 0; I != W.size(); ++I)
    writeObjectWord(B.data() + 4 * I, W[I]);
  return section(Type, std::move(B), 1, uint32_t(W.size() * 4));
}

std::vector<uint8_t> ShaderObjectBuilder::build() const {
  ShaderObjectSectionEntry Table[NumShaderSections];
  for (uint32_t T = 0; T != NumShaderSections; ++T) {
    Table[T].type = T;
    // The size comes from the bytes held, while count and element size are copied as given, so a
    // test can make them disagree.
    Table[T].size = uint32_t(Sections[T].Bytes.size());
    Table[T].count = Sections[T].Count;
    Table[T].elementSize = Sections[T].ElementSize;
  }
  uint32_t Total = layoutShaderSections(Table);
  // Zero-filled, so any gap the layout leaves between sections reads as 0.
  std::vector<uint8_t> Out(Total);
  writeShaderObjectHeader(Header, Out.data());
  for (uint32_t T = 0; T != NumShaderSections; ++T) {
    writeShaderSectionEntry(Table[T], Out.data() + Header.sectionTableOffset +
                                          T * ShaderSectionEntrySize);
    // An empty section has nothing to copy, and its data() may be null, which memcpy must not be
    // given.
    if (!Sections[T].Bytes.empty())
      std::memcpy(Out.data() + Table[T].offset, Sections[T].Bytes.data(),
                  Sections[T].Bytes.size());
  }
  return Out;
}

} // namespace vglc_test
