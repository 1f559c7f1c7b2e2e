//===- ShaderText.h - The shader text of a fuzz input -----------*- C++ -*-===//
//
// A text input is a selector byte and the shader text. The text is cut into
// NUL-terminated strings (at its NUL bytes when the selector asks for
// several strings, else at the first one), and its version is that of its
// first #version line, as the compile driver reads it.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_FUZZ_SHADERTEXT_H
#define VGLC_FUZZ_SHADERTEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vglc_fuzz {

struct ShaderText {
  uint8_t selector = 0;
  // The strings, each ending in its NUL inside storage.
  std::string storage;
  std::vector<const char *> strings;
  int version = 100;

  ShaderText(const uint8_t *Data, size_t Size);
  // The interface stage code (0 to 5).
  uint32_t interfaceStage() const { return (selector & 0x07) % 6; }
  // The same stage in the parse context's numbering.
  int parseStage() const;
};

} // namespace vglc_fuzz

#endif // VGLC_FUZZ_SHADERTEXT_H
