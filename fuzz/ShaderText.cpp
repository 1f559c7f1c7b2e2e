//===- ShaderText.cpp - The shader text of a fuzz input ------------------===//
#include "ShaderText.h"

#include "gl_parser/Include/ExtensionTable.h"

#include <cctype>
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
  version = findShaderVersion(std::string(strings[0]));
}

int ShaderText::parseStage() const {
  // Interface: vertex, tess. control, tess. evaluation, geometry, fragment,
  // compute. Parse context: vertex, fragment, geometry, tess. control,
  // tess. evaluation, compute.
  static const int ToParse[6] = {0, 3, 4, 2, 1, 5};
  return ToParse[interfaceStage()];
}

int findShaderVersion(const std::string &Text) {
  size_t At = 0;
  while ((At = Text.find('#', At)) != std::string::npos) {
    size_t P = At + 1;
    while (P < Text.size() && (Text[P] == ' ' || Text[P] == '\t'))
      ++P;
    if (Text.compare(P, 7, "version") == 0) {
      P += 7;
      while (P < Text.size() && (Text[P] == ' ' || Text[P] == '\t'))
        ++P;
      int V = 0;
      size_t Digits = 0;
      while (P < Text.size() && std::isdigit(uint8_t(Text[P])) && Digits < 6) {
        V = V * 10 + (Text[P++] - '0');
        ++Digits;
      }
      return Digits ? V : 100;
    }
    At = P;
  }
  return 100;
}

std::string extensionPreamble(int Version) {
  unsigned Bit = Version >= 320   ? EXT_V320
                 : Version >= 310 ? EXT_V310
                 : Version >= 300 ? EXT_V300
                                  : EXT_V100;
  std::string Preamble;
  for (const TExtensionInfo &E : extensionTable)
    if (E.versionBits & Bit)
      Preamble += std::string("#define ") + E.name + " 1\n";
  return Preamble + "\n";
}

} // namespace vglc_fuzz
