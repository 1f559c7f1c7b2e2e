//===- ShaderText.cpp - The shader text of a fuzz input ------------------===//
#include "ShaderText.h"

#include "SourceParse.h"

#include <cstring>

namespace vglc_fuzz {

ShaderText::ShaderText(const uint8_t *Data, size_t Size) {
  if (Size == 0)
    return;
  selector = Data[0];
  storage.assign(reinterpret_cast<const char *>(Data + 1), Size - 1);
  storage.push_back('\0');
  if (selector & 0x08) {
    for (size_t At = 0; At < storage.size(); At += std::strlen(&storage[At]) + 1)
      strings.push_back(&storage[At]);
  } else {
    strings.push_back(storage.c_str());
  }
  // The driver reads the version from the text it was given.
  version = vglc_test::findShaderVersion(std::string(strings[0]));
}

int ShaderText::parseStage() const {
  // Interface: vertex, tess. control, tess. evaluation, geometry, fragment,
  // compute. Parse context: vertex, fragment, geometry, tess. control,
  // tess. evaluation, compute.
  static const int ToParse[6] = {0, 3, 4, 2, 1, 5};
  return ToParse[interfaceStage()];
}

} // namespace vglc_fuzz
