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

const std::string *vcc::ShaderStatsMemo::find(const uint8_t *Data,
                                         uint32_t Size) const {
  for (const Entry &E : Entries)
    if (E.Object.size() == Size &&
        (Size == 0 || std::memcmp(E.Object.data(), Data, Size) == 0))
      return &E.Text;
  return nullptr;
}

void vcc::ShaderStatsMemo::keep(const uint8_t *Data, uint32_t Size,
                           std::string Text) {
  if (Entries.size() == Capacity)
    Entries.erase(Entries.begin());
  Entries.push_back({std::vector<uint8_t>(Data, Data + Size), std::move(Text)});
}

namespace {

std::string statsText(const StaticOBJStats &Stats) {
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  writeShaderStatsCSVHeader(OS, true);
  writeShaderStatsCSVRow(Stats, OS, "N/A", 3, true);
  OS.flush();
  return Text;
}

} // namespace

uint32_t vcc::fillShaderStats(MetadataContext &Ctx, const MetadataDescriptor &,
                              uint8_t *Record, uint32_t,
                              MetadataFixupList &Local) {
  std::memset(Record, 0, sizeof(SHADER_STATS));
  if (!Ctx.statisticsWanted())
    return 0;
  StaticOBJStats Stats;
  uint32_t Status = 0;
  std::string Text;
  if (Ctx.objectData() && Ctx.getObjectHeader()) {
    // The statistics are the object's alone: an object met before (with
    // nothing reported) gives the text it gave then.
    ShaderStatsMemo *Memo = Ctx.statsMemo();
    if (const std::string *Kept =
            Memo ? Memo->find(Ctx.objectData(), Ctx.objectSize()) : nullptr) {
      Text = *Kept;
    } else {
      Status = computeShaderStats(Ctx, Stats);
      if (Status & 1)
        return Status;
      Text = statsText(Stats);
      if (Memo && Status == 0)
        Memo->keep(Ctx.objectData(), Ctx.objectSize(), Text);
    }
  } else {
    if (const MetadataPatchResults *P = Ctx.patchResults()) {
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
    Text = statsText(Stats);
  }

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
