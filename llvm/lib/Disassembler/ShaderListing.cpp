//===- ShaderListing.cpp - One text line per instruction ------------------===//

#include "llvm/lib/Disassembler/ShaderListing.h"

#include "llvm/lib/Disassembler/Disassembler.h"
#include "llvm/lib/VCC/MetadataTool/MetadataTool.h"

#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"

#include "llvm/Support/raw_ostream.h"

using namespace vcc;

// Turns a buffer of two-word instructions into text, either for a client's print callback or for a
// stream. Both routes share one template loop that builds a line, hands it to the caller's sink
// and then, when statistics are wanted, adds the instruction to them. Loop detection covers the
// whole buffer before the first line is made, because the statistics take its result with each
// instruction. The overloads without a statistics argument pass on a null pointer.
std::string vcc::formatListingPrefix(uint32_t Index, uint32_t Hi,
                                     uint32_t Lo) {
  // Index 7 with high word 0x12 and low word 0xab gives "  7[00000012_000000ab] "; an index of
  // 1000 or more widens the column and is not cut.
  return formatText("%3d[%08x_%08x] ", int(Index), Hi, Lo);
}

template <typename Sink>
static void listInstructions(const uint32_t *Words, uint32_t SizeInBytes,
                             StaticOBJStats *Stats, uint32_t Gen,
                             Sink &&Emit) {
  // A 20-byte buffer gives 2 instructions.
  uint32_t Count = SizeInBytes / 8;
  StatsLoopState Loops;
  detectShaderLoops(Loops, Words, Count);
  std::string Line;
  for (uint32_t I = 0; I != Count; ++I) {
    uint32_t Lo = Words[2 * I], Hi = Words[2 * I + 1];
    Line = formatListingPrefix(I, Hi, Lo);
    Line += disassembleInstruction(Lo, Hi, Gen);
    // The same string is refilled for the next instruction, so a sink must use or copy the text
    // before it returns.
    Emit(Line);
    if (Stats)
      accumulateInstructionStats(10, &Words[2 * I], *Stats, &Loops,
                                 int32_t(I));
  }
}

uint32_t vcc::printShaderListing(const MetadataToolContext *Context,
                                 const uint32_t *Words, uint32_t SizeInBytes,
                                 uint32_t GenerationCode) {
  return printShaderListing(Context, Words, SizeInBytes, nullptr,
                            GenerationCode);
}

uint32_t vcc::printShaderListing(const MetadataToolContext *Context,
                                 const uint32_t *Words, uint32_t SizeInBytes,
                                 StaticOBJStats *Stats,
                                 uint32_t GenerationCode) {
  // Tested before the loop, so a call that returns 5 leaves Stats untouched too.
  if (!Context || !Context->DebugStringCallback)
    return 5;
  listInstructions(Words, SizeInBytes, Stats, GenerationCode,
                   [&](const std::string &Line) {
                     Context->DebugStringCallback(Context->CallbackHandle,
                                                  Line.c_str());
                   });
  return 0;
}

uint32_t vcc::printShaderListingToStream(llvm::raw_ostream &OS,
                                         const uint32_t *Words,
                                         uint32_t SizeInBytes,
                                         uint32_t GenerationCode) {
  return printShaderListingToStream(OS, Words, SizeInBytes, nullptr,
                                    GenerationCode);
}

uint32_t vcc::printShaderListingToStream(llvm::raw_ostream &OS,
                                         const uint32_t *Words,
                                         uint32_t SizeInBytes,
                                         StaticOBJStats *Stats,
                                         uint32_t GenerationCode) {
  listInstructions(Words, SizeInBytes, Stats, GenerationCode,
                   [&](const std::string &Line) { OS << Line << "\n"; });
  return 0;
}
