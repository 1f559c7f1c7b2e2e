//===- ProgramObjects.cpp - The GPU objects of a program binary -----------===//
#include "ProgramObjects.h"

namespace vglc_tools {

namespace {
// Builds the word byte by byte, so P needs no alignment and the host's byte order doesn't matter:
// CE CA 0B B1 reads as 0xB10BCACE. It checks no bounds; the caller must have shown that four bytes
// are there.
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
  // Out starts empty, but a failure further down leaves the objects listed before it in Out.
  Out.clear();
  const auto *P = static_cast<const uint8_t *>(Binary);
  if (!P || Size < 80 || readWord(P) != ProgramMagic ||
      readWord(P + 4) != ProgramVersion) {
    Error = "not a program binary";
    return false;
  }
  uint64_t Count = readWord(P + 8), Table = readWord(P + 12);
  // Table is compared first so that Size - Table cannot wrap. With Size 200 and Table 80, 120
  // bytes remain, so at most 3 entries pass.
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
    // The length check above makes byte 8 of the object readable.
    uint32_t Type = readWord(P + Offset + 8);
    const char *Stage = shaderTypeName(Type);
    // The number is the count of objects so far, not the section index, so skipped sections leave
    // no gaps: VS, VS, PS become 0-VS.o, 1-VS-binning.o and 2-PS.o.
    std::string Name = std::to_string(Out.size()) + "-" +
                       (Stage ? Stage : "type" + std::to_string(Type));
    // The second vertex shader of a program is its binning variant.
    if (Type == 0 && SawVertex)
      Name += "-binning";
    // Set only after the name is built, or the first vertex shader would be marked as binning too.
    SawVertex |= Type == 0;
    Out.push_back({Name + ".o", std::string(reinterpret_cast<const char *>(
                                                P + Offset),
                                            size_t(Length))});
  }
  return true;
}

namespace {
constexpr uint32_t CodeSection = 10;
constexpr uint32_t SectionEntrySize = 20;
// Offsets in a hardware shader's metadata block.
constexpr uint32_t MetadataSizeOffset = 4;
constexpr uint32_t ShaderTypeOffset = 28;
constexpr uint32_t ShaderStatsOffset = 268;

// Reads word 1 before any size is known, so Block must have at least 8 readable bytes.
uint32_t blockSize(const uint8_t *Block) {
  uint32_t Size = readWord(Block + MetadataSizeOffset);
  return Size < 8 ? 8 : Size;
}
} // namespace

bool objectCode(const std::string &Object, std::string &Code,
                uint32_t &GenerationCode, std::string &Error) {
  const auto *P = reinterpret_cast<const uint8_t *>(Object.data());
  uint64_t Size = Object.size();
  if (Size < ObjectHeaderSize) {
    Error = "the object has no header";
    return false;
  }
  // Stored before the table is checked, so the caller's value changes even when a later check
  // fails.
  GenerationCode = readWord(P + 16);
  uint64_t Table = readWord(P + 20), Count = readWord(P + 24);
  if (Table > Size || Count > (Size - Table) / SectionEntrySize) {
    Error = "the object's section table lies outside it";
    return false;
  }
  for (uint64_t I = 0; I < Count; ++I) {
    const uint8_t *E = P + Table + SectionEntrySize * I;
    if (readWord(E) != CodeSection)
      continue;
    uint64_t Offset = readWord(E + 4), Length = readWord(E + 8);
    if (Offset > Size || Length > Size - Offset) {
      Error = "the object's code lies outside it";
      return false;
    }
    // The first code section wins, and an empty one still succeeds. Code is untouched on failure.
    Code.assign(Object, size_t(Offset), size_t(Length));
    return true;
  }
  Error = "the object has no code section";
  return false;
}

uint32_t hwShaderType(const void *Metadata) {
  const auto *B = static_cast<const uint8_t *>(Metadata);
  // The type word ends at byte 32, so a shorter block yields all ones.
  if (!B || blockSize(B) < ShaderTypeOffset + 4)
    return 0xFFFFFFFFu;
  return readWord(B + ShaderTypeOffset);
}

std::string hwShaderStatsText(const void *Metadata) {
  const auto *B = static_cast<const uint8_t *>(Metadata);
  if (!B)
    return "";
  uint64_t Size = blockSize(B);
  // The record is two words, length at 268 and text offset at 272, so the block must reach byte
  // 276.
  if (Size < ShaderStatsOffset + 8)
    return "";
  uint64_t Length = readWord(B + ShaderStatsOffset);
  uint64_t At = readWord(B + ShaderStatsOffset + 4);
  // At counts from the start of the block, and 0 means no text. In a block of 400 bytes, text at
  // 300 may be up to 100 long.
  if (At == 0 || At > Size || Length > Size - At)
    return "";
  return std::string(reinterpret_cast<const char *>(B + At), size_t(Length));
}

} // namespace vglc_tools
