//===- MetadataUsageFillers.cpp - Resource usage and behaviour records ----===//
//
// Register footprint, texture and UAV masks, feature bits and instruction
// counts, the constant-buffer cache, the constant layout, the shader type
// and the hardware switches, packed from single-element object sections.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"

#include "llvm/lib/VCC/Metadata/MetadataSchema.h"

#include "llvm/ADT/BitVector.h"

#include <cstring>

namespace vcc {

namespace {

constexpr uint32_t StageInfoBytes = 42 * 4;
constexpr uint32_t ShaderInfoBytes = 11 * 4;
constexpr uint32_t InstrStatsBytes = 10 * 4;

void putWord(uint8_t *At, uint32_t V) { std::memcpy(At, &V, 4); }
uint32_t word(const uint8_t *Element, unsigned I) {
  return readObjectWord(Element + 4 * I);
}
uint32_t bit(uint32_t W, unsigned B) { return (W >> B) & 1; }

// A BITMASK record at Field from Count words, cut after the highest
// non-zero word.
uint32_t writeMask(MetadataContext &Ctx, uint8_t *Field, const uint8_t *Words,
                   unsigned Count, MetadataFixupList &Local) {
  uint32_t Used = 0;
  for (unsigned I = 0; I != Count; ++I)
    if (word(Words, I))
      Used = I + 1;
  putWord(Field, Used);
  void *Block = nullptr;
  uint32_t Status = Ctx.allocateDynamicArray(4, Used, Field + 4, &Block, Local);
  if (Status & 1)
    return Status;
  if (Used && !Block)
    return Status | MetadataNoMemory;
  if (Used)
    std::memcpy(Block, Words, 4 * Used);
  return Status;
}

uint32_t readStageAndShaderInfo(MetadataContext &Ctx, const uint8_t *&Stage,
                                const uint8_t *&Info) {
  uint32_t Status =
      readSingleElement(Ctx, SECT_STAGE_INFO, StageInfoBytes, Stage);
  if (Status & 1)
    return Status;
  return Status |
         readSingleElement(Ctx, SECT_SHADER_INFO, ShaderInfoBytes, Info);
}

} // namespace

uint32_t fillRegisterUsagePerFiber(MetadataContext &Ctx,
                                   const MetadataDescriptor &, uint8_t *Record,
                                   uint32_t, MetadataFixupList &) {
  std::memset(Record, 0, 16);
  if (const MetadataPatchResults *P = Ctx.patchResults()) {
    for (unsigned I = 0; I != 4; ++I)
      putWord(Record + 4 * I, P->RegisterUsage[I]);
    return 0;
  }
  const uint8_t *Info;
  uint32_t Status =
      readSingleElement(Ctx, SECT_SHADER_INFO, ShaderInfoBytes, Info);
  if (Status & 1)
    return Status;
  uint32_t Flags = word(Info, 8);
  bool Exact = bit(Flags, 9);
  putWord(Record + 0, Exact ? word(Info, 9) : word(Info, 3) * 4);
  putWord(Record + 4, Exact ? word(Info, 10) : word(Info, 4) * 4);
  putWord(Record + 8, word(Info, 2) / 4);
  putWord(Record + 12, bit(Flags, 8) | bit(Flags, 11) << 1);
  return Status;
}

uint32_t fillTextureUsage(MetadataContext &Ctx, const MetadataDescriptor &,
                          uint8_t *Record, uint32_t, MetadataFixupList &Local) {
  std::memset(Record, 0, 16);
  const uint8_t *Stage;
  uint32_t Status =
      readSingleElement(Ctx, SECT_STAGE_INFO, StageInfoBytes, Stage);
  if (Status & 1)
    return Status;
  for (unsigned M = 0; M != 2 && !(Status & 1); ++M)
    Status |= writeMask(Ctx, Record + 8 * M, Stage + 4 * (9 + 4 * M), 4, Local);
  return Status;
}

uint32_t fillUavUsage(MetadataContext &Ctx, const MetadataDescriptor &,
                      uint8_t *Record, uint32_t, MetadataFixupList &Local) {
  std::memset(Record, 0, 32);
  const uint8_t *Stage;
  uint32_t Status =
      readSingleElement(Ctx, SECT_STAGE_INFO, StageInfoBytes, Stage);
  if (Status & 1)
    return Status;
  for (unsigned M = 0; M != 4 && !(Status & 1); ++M)
    Status |= writeMask(Ctx, Record + 8 * M, Stage + 4 * (17 + 2 * M), 2, Local);
  return Status;
}

uint32_t fillShaderBehavior(MetadataContext &Ctx, const MetadataDescriptor &,
                            uint8_t *Record, uint32_t, MetadataFixupList &) {
  std::memset(Record, 0, 44);
  const uint8_t *Stage, *Info, *Data;
  ShaderObjectSectionEntry Entry;
  uint32_t Status = readStageAndShaderInfo(Ctx, Stage, Info);
  if (Status & 1)
    return Status;
  Status |= Ctx.findSection(SECT_RESUME_COUNT, &Data, &Entry);
  if (Status & 1)
    return Status;
  uint32_t S = word(Stage, 25), F = word(Info, 8);
  uint32_t Bits = (word(Info, 7) != 0) | bit(S, 0) << 1 | bit(S, 2) << 2 |
                  bit(S, 1) << 3 | bit(S, 6) << 4 | bit(S, 8) << 5 |
                  bit(S, 22) << 6 | bit(S, 23) << 7 | (bit(F, 3) ^ 1) << 8 |
                  bit(F, 13) << 9 | bit(F, 14) << 10 | bit(S, 27) << 11 |
                  bit(S, 28) << 12;
  putWord(Record + 4, Bits);

  Status |= Ctx.findSection(SECT_INSTR_STATS, &Data, &Entry);
  if (Status & 1)
    return Status;
  const ShaderObjectHeader *H = Ctx.getObjectHeader();
  if (Entry.count == 1) {
    if (Entry.size < InstrStatsBytes) {
      Ctx.report("Inconsistent object data found.\n");
      return Status | MetadataMajorMismatch;
    }
    const struct {
      unsigned Field, Word;
    } Counts[] = {{8, 5}, {12, 6}, {16, 0}, {20, 1},
                  {24, 3}, {28, 7}, {32, 4}};
    for (const auto &C : Counts)
      putWord(Record + C.Field, word(Data, C.Word));
    bool Vector = H->formatTag >= 31 ||
                  (H->formatTag == 30 && H->headerOne >= 7);
    bool Scalar = H->formatTag >= 31 ||
                  (H->formatTag == 30 && H->headerOne >= 9);
    if (Vector)
      putWord(Record + 36, word(Data, 8));
    if (Scalar)
      putWord(Record + 40, word(Data, 9));
  }
  putWord(Record, H->applicationType == 4 && bit(F, 2));
  return Status;
}

uint32_t fillCBCache(MetadataContext &Ctx, const MetadataDescriptor &Entry,
                     uint8_t *Record, uint32_t, MetadataFixupList &Local) {
  const uint8_t *Table, *Usage;
  ShaderObjectSectionEntry TableEntry, UsageEntry;
  uint32_t Status = Ctx.findSection(SECT_CONST_BUF_TAB, &Table, &TableEntry);
  if (Status & 1)
    return Status;
  Status |= Ctx.findSection(SECT_CB_USAGE, &Usage, &UsageEntry);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 16);
  if (UsageEntry.count == 1 && UsageEntry.size >= 8) {
    putWord(Record + 8, word(Usage, 0));
    putWord(Record + 12, word(Usage, 1));
  }
  llvm::SmallVector<uint8_t, 256> Entries;
  llvm::BitVector Marked;
  for (uint32_t I = 0; I != TableEntry.count; ++I) {
    const uint8_t *E =
        MetadataContext::getSectionElement(Table, TableEntry, I);
    if (!E || TableEntry.elementSize < 7 * 4) {
      Ctx.report("Inconsistent object data found.\n");
      return Status | MetadataMajorMismatch;
    }
    uint32_t Slot = word(E, 3), Count = word(E, 6) / 4;
    uint32_t Target, Offset;
    if (Slot == 19 && (word(E, 0) & ~31u) == 2016) {
      Target = 504;
      Offset = 0;
    } else {
      Target = word(E, 0) / 4;
      Offset = word(E, 4) / 16;
    }
    uint8_t Out[16];
    putWord(Out + 0, Count);
    putWord(Out + 4, Target);
    putWord(Out + 8, Slot);
    putWord(Out + 12, Offset);
    Entries.append(Out, Out + 16);
    // Scalar registers are 32-bit words, so a mapping ends below 2^30.
    uint64_t End = uint64_t(Target) + Count;
    if (End > (1u << 30)) {
      Ctx.report("Inconsistent object data found.\n");
      return Status | MetadataMajorMismatch;
    }
    if (Marked.size() < End)
      Marked.resize(End);
    for (uint32_t R = Target; R != End; ++R) {
      if (Marked[R]) {
        Ctx.report("Collision found in constant buffer mapping data, error in "
                   "compiler-generated metadata.\n");
        return Status | MetadataInvalidInput;
      }
      Marked.set(R);
    }
  }
  uint32_t Declared = findElementRecordSize(
      Ctx, Entry, uint32_t(MetadataRecordId::ORVANE_CBCACHE_ENTRY));
  if (!Declared)
    return Status | MetadataInvalidInput;
  putWord(Record, uint32_t(Entries.size() / 16));
  return Status | writeElementArray(Ctx, Entries.data(), 16,
                                    uint32_t(Entries.size() / 16), Declared,
                                    Record + 4, Local);
}

uint32_t fillConstantLayoutDesc(MetadataContext &Ctx,
                                const MetadataDescriptor &, uint8_t *Record,
                                uint32_t, MetadataFixupList &) {
  std::memset(Record, 0, 4);
  const ShaderObjectHeader *H = Ctx.getObjectHeader();
  if (!H)
    return MetadataInvalidInput;
  const uint8_t *Stage;
  uint32_t Status =
      readSingleElement(Ctx, SECT_STAGE_INFO, StageInfoBytes, Stage);
  if (Status & 1)
    return Status;
  if (bit(word(Stage, 25), 5)) {
    putWord(Record, word(Stage, 29) * 4);
    return Status;
  }
  static const uint32_t Generation2[] = {1, 0, 1, 1, 3, 2};
  static const uint32_t Other[] = {2, 5, 6, 3, 7, 3};
  if (H->shaderType > 5) {
    Ctx.report("Unrecognized shader type.\n");
    return Status | MetadataInvalidInput;
  }
  putWord(Record, H->generationCode == 2 ? Generation2[H->shaderType]
                                         : Other[H->shaderType]);
  return Status;
}

uint32_t fillShaderType(MetadataContext &Ctx, const MetadataDescriptor &,
                        uint8_t *Record, uint32_t, MetadataFixupList &) {
  std::memset(Record, 0, 8);
  const uint8_t *Info;
  uint32_t Status =
      readSingleElement(Ctx, SECT_SHADER_INFO, ShaderInfoBytes, Info);
  if (Status & 1)
    return Status;
  uint32_t Type = shaderTypeOfObjectStage(Ctx.getObjectHeader()->shaderType);
  if (Type == 0xFFFFFFFFu)
    return Status | MetadataInvalidInput;
  putWord(Record, Type);
  putWord(Record + 4, bit(word(Info, 8), 6));
  return Status;
}

uint32_t fillHwSpecific(MetadataContext &Ctx, const MetadataDescriptor &,
                        uint8_t *Record, uint32_t, MetadataFixupList &) {
  std::memset(Record, 0, 4);
  const uint8_t *Stage, *Info;
  uint32_t Status = readStageAndShaderInfo(Ctx, Stage, Info);
  if (Status & 1)
    return Status;
  uint32_t F = word(Info, 8);
  putWord(Record, bit(F, 12) | bit(word(Stage, 25), 14) << 1 | 2u << 2 |
                      bit(F, 15) << 5);
  return Status;
}

uint32_t fillBindlessUsageInfo(MetadataContext &Ctx, const MetadataDescriptor &,
                               uint8_t *Record, uint32_t,
                               MetadataFixupList &) {
  std::memset(Record, 0, 4);
  const uint8_t *Stage;
  uint32_t Status =
      readSingleElement(Ctx, SECT_STAGE_INFO, StageInfoBytes, Stage);
  if (Status & 1)
    return Status;
  uint32_t S = word(Stage, 25);
  putWord(Record, ((S >> 15) & 0xF) | bit(S, 24) << 4 | bit(S, 25) << 5 |
                      (word(Stage, 38) & 0xFFFF) << 6);
  return Status;
}

} // namespace vcc
