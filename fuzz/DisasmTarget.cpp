//===- DisasmTarget.cpp - Fuzz target: the instruction-word disassembler --===//
//
// The first byte picks the generation code (0 to 5), the rest is a buffer of
// instruction words, two 32-bit little-endian words each (a remainder is
// ignored). Every word prints one non-empty text that ends in ";", the
// string and the address forms agree, and the listing has one line per
// word whose prefix holds that word.
//
//===----------------------------------------------------------------------===//
#include "FuzzTargets.h"

#include "llvm/lib/Disassembler/Disassembler.h"
#include "llvm/lib/Disassembler/ShaderListing.h"

#include "llvm/Support/raw_ostream.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vglc_fuzz;

int vglc_fuzz::runInstructionDisassembler(const uint8_t *Data, size_t Size) {
  if (Size < 1)
    return 0;
  uint32_t Gen = Data[0] % 6;
  size_t Count = (Size - 1) / 8;
  std::vector<uint32_t> Words(2 * Count);
  if (Count)
    std::memcpy(Words.data(), Data + 1, 8 * Count);
  std::string Out;
  for (size_t I = 0; I != Count; ++I) {
    std::string Text =
        vcc::disassembleInstruction(Words[2 * I], Words[2 * I + 1], Gen);
    if (Text.empty() || Text.back() != ';')
      fail("disasm", "text without its ';': '" + Text + "'");
    vcc::disassembleInstruction(Out, &Words[2 * I], Gen);
    if (Out != Text)
      fail("disasm", "the two forms differ: '" + Text + "' and '" + Out + "'");
  }
  std::string Listing;
  llvm::raw_string_ostream OS(Listing);
  vcc::printShaderListingToStream(OS, Words.data(), uint32_t(8 * Count), Gen);
  OS.flush();
  size_t Lines = 0, Start = 0;
  for (size_t End; (End = Listing.find('\n', Start)) != std::string::npos;
       Start = End + 1, ++Lines) {
    std::string Want = vcc::formatListingPrefix(
        uint32_t(Lines), Words[2 * Lines + 1], Words[2 * Lines]);
    if (Listing.compare(Start, Want.size(), Want) != 0)
      fail("disasm", "line " + std::to_string(Lines) + " lacks its prefix");
  }
  if (Lines != Count)
    fail("disasm", "listing of " + std::to_string(Count) + " words has " +
                       std::to_string(Lines) + " lines");
  return 0;
}
