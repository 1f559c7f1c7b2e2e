//===- ProgramObjects.cpp - The GPU objects of a program binary -----------===//
#include "ProgramObjects.h"

namespace vglc_tools {

namespace {
uint32_t readWord(const uint8_t *P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 |
         uint32_t(P[3]) << 24;
}

constexpr uint32_t ProgramMagic = 0xB10BCACEu;
constexpr uint32_t ProgramVersion = 11;
constexpr uint32_t ObjectSection = 2;
// The GPU object: shader type in header word 2 of a 48-byte header.
constexpr uint32_t ObjectHeaderSize = 48;
} // namespace

const char *shaderTypeName(uint32_t ShaderType) {
  static const char *const Names[] = {"VS", "PS", "CS", "GS", "HS", "DS"};
  return ShaderType < 6 ? Names[ShaderType] : nullptr;
}

bool listProgramObjects(const void *Binary, uint32_t Size,
                        std::vector<ProgramObject> &Out, std::string &Error) {
  Out.clear();
  const auto *P = static_cast<const uint8_t *>(Binary);
  if (!P || Size < 80 || readWord(P) != ProgramMagic ||
      readWord(P + 4) != ProgramVersion) {
    Error = "not a program binary";
    return false;
  }
  uint64_t Count = readWord(P + 8), Table = readWord(P + 12);
  if (Table > Size || Count > (Size - Table) / 32) {
    Error = "section table outside the binary";
    return false;
  }
  bool SawVertex = false;
  for (uint64_t I = 0; I < Count; ++I) {
    const uint8_t *E = P + Table + 32 * I;
    if (readWord(E) != ObjectSection)
      continue;
    uint64_t Offset = readWord(E + 4), Length = readWord(E + 8);
    if (Offset > Size || Length > Size - Offset) {
      Error = "object " + std::to_string(Out.size()) + " outside the binary";
      return false;
    }
    if (Length < ObjectHeaderSize) {
      Error = "object " + std::to_string(Out.size()) + " has no header";
      return false;
    }
    uint32_t Type = readWord(P + Offset + 8);
    const char *Stage = shaderTypeName(Type);
    std::string Name = std::to_string(Out.size()) + "-" +
                       (Stage ? Stage : "type" + std::to_string(Type));
    // The second vertex shader of a program is its binning variant.
    if (Type == 0 && SawVertex)
      Name += "-binning";
    SawVertex |= Type == 0;
    Out.push_back({Name + ".o", std::string(reinterpret_cast<const char *>(
                                                P + Offset),
                                            size_t(Length))});
  }
  return true;
}

} // namespace vglc_tools
