//===- PackCommand.cpp - vglc-meta pack: a program-binary container ------===//
//
//   vglc-meta pack OUT SLOT=FILE.o...
//
// Writes the GPU objects, each into its named slot (VertexShader,
// FragmentShader, BinningVertexShader, ...), as one program-binary container
// with the library's writer.
//
//===----------------------------------------------------------------------===//
#include "PackCommand.h"

#include "../ReadWholeFile.h"
#include "llvm/lib/VCC/Interface/ProgramBinary.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// Code 2 for a usage error, 1 for an input that cannot be used.
int packError(const std::string &Message, int Code = 2) {
  std::fprintf(stderr, "vglc-meta: pack: %s\n", Message.c_str());
  return Code;
}

// The slot called Name, or ObjectSlotCount.
unsigned slotNamed(const std::string &Name) {
  for (unsigned I = 0; I < vcc::ObjectSlotCount; ++I)
    if (Name == vcc::getSlotName(I))
      return I;
  return vcc::ObjectSlotCount;
}

} // namespace

int runPack(const std::vector<std::string> &Args) {
  if (Args.size() < 2)
    return packError("usage: vglc-meta pack OUT SLOT=FILE.o...");
  std::vector<std::pair<unsigned, std::vector<uint8_t>>> Objects;
  bool Used[vcc::ObjectSlotCount] = {};
  for (size_t I = 1; I < Args.size(); ++I) {
    const std::string &A = Args[I];
    size_t Eq = A.find('=');
    unsigned Slot =
        Eq == std::string::npos ? vcc::ObjectSlotCount : slotNamed(A.substr(0, Eq));
    if (Slot == vcc::ObjectSlotCount)
      return packError("'" + A + "' does not name a slot (SLOT=FILE)");
    if (Used[Slot])
      return packError("slot " + A.substr(0, Eq) + " given twice");
    Used[Slot] = true;
    std::string Bytes, Error;
    std::string Path = A.substr(Eq + 1);
    if (!vglc_tools::readWholeFile(Path, Bytes, Error))
      return packError(Path + ": " + Error, 1);
    if (Bytes.empty())
      return packError(Path + ": empty object", 1);
    Objects.push_back({Slot, std::vector<uint8_t>(Bytes.begin(), Bytes.end())});
  }
  std::sort(Objects.begin(), Objects.end(),
            [](const auto &L, const auto &R) { return L.first < R.first; });
  std::vector<uint8_t> Container = vcc::buildProgramBinary(Objects);
  std::FILE *F = std::fopen(Args[0].c_str(), "wb");
  if (!F)
    return packError(Args[0] + ": cannot be written");
  bool Ok = std::fwrite(Container.data(), 1, Container.size(), F) ==
            Container.size();
  Ok &= std::fclose(F) == 0;
  return Ok ? 0 : packError(Args[0] + ": cannot be written");
}
