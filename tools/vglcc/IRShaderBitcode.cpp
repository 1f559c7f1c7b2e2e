//===- IRShaderBitcode.cpp - The module inside an IR-shader binary --------===//
#include "IRShaderBitcode.h"

namespace vglc_tools {

namespace {
uint32_t readWord(const uint8_t *P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 |
         uint32_t(P[3]) << 24;
}
} // namespace

bool findBitcodeSection(const void *Binary, uint32_t Size, std::string &Out) {
  // The module magic at 0, the section count at 8 and the table offset at
  // 12; entries of 32 bytes: type (0 bitcode), offset, size.
  constexpr uint32_t ModuleMagic = 0xBCBCBCBCu;
  const auto *P = static_cast<const uint8_t *>(Binary);
  if (!P || Size < 80 || readWord(P) != ModuleMagic)
    return false;
  uint64_t Count = readWord(P + 8), Table = readWord(P + 12);
  if (Table > Size || Count > (Size - Table) / 32)
    return false;
  for (uint64_t I = 0; I < Count; ++I) {
    const uint8_t *E = P + Table + 32 * I;
    if (readWord(E) != 0)
      continue;
    uint64_t Offset = readWord(E + 4), Length = readWord(E + 8);
    if (Offset > Size || Length > Size - Offset || Length == 0)
      return false;
    Out.assign(reinterpret_cast<const char *>(P + Offset), size_t(Length));
    return true;
  }
  return false;
}

} // namespace vglc_tools
