//===- ShaderObjectBuilder.h - GPU objects laid out for tests ---*- C++ -*-===//
//
// Builds an object the way the object writer lays it out: the 48-byte
// header, the 56 table entries, then the sections in type order. Sections
// not set are empty. Tests of the object readers and the metadata fillers
// build their objects with it, and may break the table afterwards.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_COMMON_SHADEROBJECTBUILDER_H
#define VGLC_TESTS_COMMON_SHADEROBJECTBUILDER_H

#include "llvm/lib/VCC/Object/ShaderObject.h"

#include <cstdint>
#include <vector>

namespace vglc_test {

class ShaderObjectBuilder {
public:
  vcc::ShaderObjectHeader Header;

  ShaderObjectBuilder() { Header.shaderType = 0; }

  // Section Type of Count elements of ElementSize bytes (Bytes.size() in all).
  ShaderObjectBuilder &section(uint32_t Type, std::vector<uint8_t> Bytes,
                               uint32_t Count, uint32_t ElementSize);
  // One element of little-endian words.
  ShaderObjectBuilder &words(uint32_t Type, const std::vector<uint32_t> &W);
  // Count elements of ElementSize bytes, element I from Fill(I, element).
  template <typename F>
  ShaderObjectBuilder &elements(uint32_t Type, uint32_t Count,
                                uint32_t ElementSize, F Fill) {
    std::vector<uint8_t> B(size_t(Count) * ElementSize);
    for (uint32_t I = 0; I != Count; ++I)
      Fill(I, B.data() + size_t(I) * ElementSize);
    return section(Type, std::move(B), Count, ElementSize);
  }

  std::vector<uint8_t> build() const;

  // Writes a word of a 168-byte symbol entry (or any element).
  static void put(uint8_t *Element, uint32_t Word, uint32_t Value) {
    vcc::writeObjectWord(Element + 4 * Word, Value);
  }

private:
  struct Section {
    std::vector<uint8_t> Bytes;
    uint32_t Count = 0;
    uint32_t ElementSize = 0;
  };
  Section Sections[vcc::NumShaderSections];
};

} // namespace vglc_test

#endif // VGLC_TESTS_COMMON_SHADEROBJECTBUILDER_H
