//===- MetadataStatsFiller.cpp - The SHADER_STATS record ------------------===//
//
// The statistics of one hardware shader as a CSV text of a header line and
// a value line: from the compiled object when there is one, else from the
// patched instruction words without loop state.
//
//===----------------------------------------------------------------------===//

#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"
#include "llvm/lib/VCC/Metadata/ShaderStatsCSV.h"
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"

#include "llvm/Support/raw_ostream.h"

#include <cstring>
#include <string>

using namespace vcc;

static void putWord(uint8_t *At, uint32_t V) { std::memcpy(At, &V, 4); }

uint32_t vcc::fillShaderStats(MetadataContext &Ctx, const MetadataDescriptor &,
                              uint8_t *Record, uint32_t,
                              MetadataFixupList &Local) {
  std::memset(Record, 0, sizeof(SHADER_STATS));
  if (!Ctx.statisticsWanted())
    return 0;
  StaticOBJStats Stats;
  uint32_t Status = 0;
  if (Ctx.objectData() && Ctx.getObjectHeader()) {
    Status = computeShaderStats(Ctx, Stats);
    if (Status & 1)
      return Status;
  } else if (const MetadataPatchResults *P = Ctx.patchResults()) {
    Stats.set(stats::FieldObjectCount, 1);
    Stats.set(stats::FieldGeneration, P->FamilyCode < 3 ? P->FamilyCode : 1);
    for (uint32_t I = 0; P->Words && I != P->NumWords; ++I) {
      uint8_t Element[8];
      uint64_t W = P->Words[I];
      for (unsigned B = 0; B != 8; ++B)
        Element[B] = uint8_t(W >> (8 * B));
      accumulateInstructionStats(10, Element, Stats, nullptr, -1);
    }
  }

  std::string Text;
  llvm::raw_string_ostream OS(Text);
  writeShaderStatsCSVHeader(OS, true);
  writeShaderStatsCSVRow(Stats, OS, "N/A", 3, true);
  OS.flush();
  if (Text.size() >= UINT32_MAX)
    return Status | MetadataNoMemory;
  uint32_t Length = Text.empty() ? 0 : uint32_t(Text.size() + 1);
  putWord(Record + offsetof(STRING, length), Length);
  void *Block = nullptr;
  Status |= Ctx.allocateDynamicArray(1, Length, Record + offsetof(STRING, string),
                                     &Block, Local);
  if (Status & 1)
    return Status;
  if (Block && Length) {
    std::memcpy(Block, Text.data(), Text.size());
    static_cast<char *>(Block)[Text.size()] = 0;
    putWord(Record + offsetof(STRING, length), Length - 1);
  }
  return Status;
}
