//===- MetadataVertexFillers.cpp - Vertex-pipeline and merged-stage records ===//
//
// Position and point size, the vertex shader's system values, the merged
// shader inputs, clip and cull distances, the merged geometry and hull
// layouts and the clip planes of the oldest generation.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"

#include "llvm/lib/VCC/Metadata/MetadataSchema.h"

#include <cstring>

namespace vcc {

namespace {

void putWord(uint8_t *At, uint32_t V) { std::memcpy(At, &V, 4); }
uint32_t bit(uint32_t W, unsigned B) { return (W >> B) & 1; }

constexpr uint32_t StageInfoBytes = 42 * 4;

// A symbol entry in host words.
struct Symbol {
  uint32_t W[42];
  explicit Symbol(const uint8_t *Entry) {
    for (unsigned I = 0; I != 42; ++I)
      W[I] = readObjectWord(Entry + 4 * I);
  }
  uint32_t virtualLocation() const {
    return ((W[20] * 4) & 0x3FFFFC) + ((W[21] >> 26) & 3);
  }
};

uint32_t fullPrecision(MetadataContext &Ctx, const Symbol &S) {
  if (Ctx.strictValidation && S.W[22] == 1) {
    Ctx.report("Expected full precision type for symbol, error in "
               "compiler-generated metadata.\n");
    return MetadataInvalidInput;
  }
  return 0;
}

uint32_t wordOf(const uint8_t *Element, unsigned I) {
  return readObjectWord(Element + 4 * I);
}

} // namespace

uint32_t findSingleSymbol(MetadataContext &Ctx, uint32_t Type, uint32_t Code,
                          const uint8_t *&Found, const uint32_t *Stream) {
  Found = nullptr;
  llvm::SmallVector<const uint8_t *, 2> List;
  uint32_t Status = Ctx.findSymbols(Type, &Code, 1, List, Stream);
  if (Status & 1)
    return Status;
  if (List.size() > 1 && Ctx.strictValidation) {
    Ctx.report("Too many symbols found in table, expected a single symbol "
               "entry.\n");
    return Status | MetadataInvalidInput;
  }
  if (!List.empty())
    Found = List.front();
  return Status;
}

uint32_t symbolVpcIndex(MetadataContext &Ctx, const uint32_t *W) {
  const ShaderObjectHeader *H = Ctx.getObjectHeader();
  uint32_t Base = !H || H->generationCode < 2 ? 8 : 0;
  uint32_t Location = (W[21] >> 28) & 1
                          ? (W[21] >> 12) & 0xFF
                          : ((W[20] * 4) & 0x3FFFFC) + ((W[21] >> 26) & 3);
  return Base + Location;
}

uint32_t fillVSDSGSOutputs(MetadataContext &Ctx, const MetadataDescriptor &,
                           uint8_t *Record, uint32_t Group,
                           MetadataFixupList &) {
  uint32_t StreamValue = Group & 3;
  const uint32_t *Stream = (Group & 0x8000000) ? &StreamValue : nullptr;
  const uint8_t *Position, *PointSize;
  uint32_t Status =
      findSingleSymbol(Ctx, SECT_OUTPUT_SYM_TAB, 152, Position, Stream);
  if (Status & 1)
    return Status;
  Status |= findSingleSymbol(Ctx, SECT_OUTPUT_SYM_TAB, 130, PointSize, Stream);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 28);
  uint32_t Flags = 0;
  const struct {
    const uint8_t *Entry;
    uint32_t Bit, Reg, Location, Vpc;
  } Outputs[] = {{Position, 0, 4, 12, 20}, {PointSize, 1, 8, 16, 24}};
  for (const auto &O : Outputs) {
    if (!O.Entry) {
      const ShaderObjectHeader *H = Ctx.getObjectHeader();
      if (O.Bit == 0 && H && H->generationCode == 1)
        Flags |= 1;
      continue;
    }
    Symbol S(O.Entry);
    Flags |= 1u << O.Bit;
    Status |= fullPrecision(Ctx, S);
    if (Status & 1)
      return Status;
    putWord(Record + O.Reg, symbolRegisterId(S.W, true));
    putWord(Record + O.Location, S.virtualLocation());
    putWord(Record + O.Vpc, symbolVpcIndex(Ctx, S.W));
  }
  putWord(Record, Flags);
  return Status;
}

uint32_t fillVSInputs(MetadataContext &Ctx, const MetadataDescriptor &,
                      uint8_t *Record, uint32_t, MetadataFixupList &) {
  const uint32_t Codes[3] = {141, 139, 177};
  const uint8_t *Found[3], *Draw;
  uint32_t Status = 0;
  for (unsigned I = 0; I != 3; ++I) {
    Status |= findSingleSymbol(Ctx, SECT_INPUT_SYM_TAB, Codes[I], Found[I],
                               nullptr);
    if (Status & 1)
      return Status;
  }
  Status |= findSingleSymbol(Ctx, SECT_RESOURCE_SYM_TAB, 212, Draw, nullptr);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 20);
  uint32_t Flags = 0;
  for (unsigned I = 0; I != 3; ++I) {
    if (!Found[I])
      continue;
    Symbol S(Found[I]);
    Flags |= 1u << I;
    Status |= fullPrecision(Ctx, S);
    if (Status & 1)
      return Status;
    putWord(Record + 4 + 4 * I, symbolRegisterId(S.W, true));
  }
  if (!Draw) {
    putWord(Record + 16, 0xFFFFFFFFu);
  } else {
    Symbol S(Draw);
    Status |= fullPrecision(Ctx, S);
    if (Status & 1)
      return Status;
    putWord(Record + 16, symbolRegisterId(S.W, true) / 4);
    const uint8_t *Stage;
    Status |= readSingleElement(Ctx, SECT_STAGE_INFO, StageInfoBytes, Stage);
    if (Status & 1)
      return Status;
    uint32_t F = wordOf(Stage, 25);
    Flags |= bit(F, 19) << 3 | bit(F, 20) << 4 | bit(F, 21) << 5;
  }
  putWord(Record, Flags);
  return Status;
}

uint32_t fillMergedShaderInputs(MetadataContext &Ctx,
                                const MetadataDescriptor &, uint8_t *Record,
                                uint32_t, MetadataFixupList &) {
  const uint8_t *Info, *Primitive;
  uint32_t Status = findSingleSymbol(Ctx, SECT_INPUT_SYM_TAB, 166, Info, nullptr);
  if (Status & 1)
    return Status;
  Status |= findSingleSymbol(Ctx, SECT_INPUT_SYM_TAB, 140, Primitive, nullptr);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 12);
  uint32_t Flags = 0;
  if (Info) {
    Symbol S(Info);
    Flags |= 1;
    Status |= fullPrecision(Ctx, S);
    if (Status & 1)
      return Status;
    putWord(Record + 4, symbolRegisterId(S.W, true));
  }
  if (Primitive) {
    const uint8_t *Stage;
    Status |= readSingleElement(Ctx, SECT_STAGE_INFO, StageInfoBytes, Stage);
    if (Status & 1)
      return Status;
    Flags |= bit(wordOf(Stage, 25), 3) << 1;
    Symbol S(Primitive);
    Status |= fullPrecision(Ctx, S);
    if (Status & 1)
      return Status;
    putWord(Record + 8, symbolRegisterId(S.W, true));
  }
  putWord(Record, Flags);
  return Status;
}

uint32_t fillClipCullInfo(MetadataContext &Ctx, const MetadataDescriptor &,
                          uint8_t *Record, uint32_t, MetadataFixupList &Local) {
  std::memset(Record, 0, 28);
  struct Reg {
    uint32_t Id = 0, Virtual = 0, Mask = 0, Vpc = 0;
  } Regs[2];
  uint32_t NumRegs = 0, Clip = 0, Cull = 0, Status = 0;
  const ShaderObjectHeader *H = Ctx.getObjectHeader();
  if (H && H->applicationType == 6) {
    const uint8_t *Stage;
    Status |= readSingleElement(Ctx, SECT_STAGE_INFO, StageInfoBytes, Stage);
    if (Status & 1)
      return Status;
    Clip = wordOf(Stage, 32);
    Cull = wordOf(Stage, 33);
    const uint8_t *Found[2];
    for (unsigned K = 0; K != 2; ++K) {
      Status |= findSingleSymbol(Ctx, SECT_OUTPUT_SYM_TAB, 208 + K, Found[K],
                                 nullptr);
      if (Status & 1)
        return Status;
    }
    NumRegs = Found[0] ? (Found[1] ? 2 : 1) : 0;
    for (unsigned K = 0; K != NumRegs; ++K) {
      Symbol S(Found[K]);
      Regs[K] = {symbolRegisterId(S.W, true), S.W[20], S.W[34],
                 symbolVpcIndex(Ctx, S.W)};
    }
  } else {
    const uint32_t Codes[2] = {150, 151};
    llvm::SmallVector<const uint8_t *, 8> Found;
    Status |= Ctx.findSymbols(SECT_OUTPUT_SYM_TAB, Codes, 2, Found);
    if (Status & 1)
      return Status;
    for (const uint8_t *Entry : Found) {
      Symbol S(Entry);
      uint32_t V = S.W[20] & 0xFFFFF;
      uint32_t Id = symbolRegisterId(S.W, true);
      unsigned K = 0;
      while (K != NumRegs && Regs[K].Virtual != V)
        ++K;
      if (K == NumRegs) {
        if (NumRegs == 2) {
          if (Ctx.strictValidation) {
            Ctx.report("Too many virtual registers with clip/cull "
                       "distances.\n");
            return Status | 1;
          }
          continue;
        }
        Status |= fullPrecision(Ctx, S);
        if (Status & 1)
          return Status;
        Regs[K].Virtual = V;
        Regs[K].Id = Id;
        ++NumRegs;
      } else if (Regs[K].Id != Id) {
        if (Ctx.strictValidation) {
          Ctx.report("Physical register mismatch for clip/cull distances with "
                     "same virtual register id.\n");
          return Status | 1;
        }
        continue;
      }
      uint32_t M = S.W[34] & 0xF;
      if (S.W[33] == 150)
        Clip |= M << (4 * K);
      else
        Cull |= M << (4 * K);
      Regs[K].Mask |= M;
    }
  }
  putWord(Record + 0, Clip);
  putWord(Record + 4, Cull);
  putWord(Record + 8, NumRegs);
  void *Arrays[4] = {};
  for (unsigned A = 0; A != 4; ++A) {
    Status |= Ctx.allocateDynamicArray(4, NumRegs, Record + 12 + 4 * A,
                                       &Arrays[A], Local);
    if (Status & 1)
      return Status;
  }
  if (!NumRegs)
    return Status;
  for (void *A : Arrays)
    if (!A)
      return Status | MetadataNoMemory;
  for (unsigned K = 0; K != NumRegs; ++K) {
    const uint32_t Values[4] = {Regs[K].Id, Regs[K].Virtual * 4, Regs[K].Mask,
                                Regs[K].Vpc};
    for (unsigned A = 0; A != 4; ++A)
      putWord(static_cast<uint8_t *>(Arrays[A]) + 4 * K, Values[A]);
  }
  return Status;
}

uint32_t fillGSMergedShaderDesc(MetadataContext &Ctx,
                                const MetadataDescriptor &, uint8_t *Record,
                                uint32_t, MetadataFixupList &) {
  std::memset(Record, 0, 12);
  const uint8_t *Gs;
  uint32_t Status = readSingleElement(Ctx, SECT_GS_INFO, 6 * 4, Gs);
  if (Status & 1)
    return Status;
  putWord(Record + 0, wordOf(Gs, 1));
  putWord(Record + 4, wordOf(Gs, 5));
  putWord(Record + 8, wordOf(Gs, 4));
  return Status;
}

uint32_t fillHSMergedShaderDesc(MetadataContext &Ctx,
                                const MetadataDescriptor &, uint8_t *Record,
                                uint32_t, MetadataFixupList &) {
  std::memset(Record, 0, 28);
  const uint8_t *Hs, *Stage;
  uint32_t Status = readSingleElement(Ctx, SECT_HS_INFO, 11 * 4, Hs);
  if (Status & 1)
    return Status;
  Status |= readSingleElement(Ctx, SECT_STAGE_INFO, StageInfoBytes, Stage);
  if (Status & 1)
    return Status;
  putWord(Record + 0, wordOf(Hs, 9) != 0);
  putWord(Record + 4, wordOf(Hs, 1));
  putWord(Record + 8, wordOf(Hs, 2));
  putWord(Record + 12, wordOf(Hs, 4));
  putWord(Record + 16, wordOf(Hs, 5));
  putWord(Record + 20, wordOf(Hs, 10));
  putWord(Record + 24, wordOf(Stage, 1));
  return Status;
}

uint32_t fillHSPSOMergedShaderDesc(MetadataContext &Ctx,
                                   const MetadataDescriptor &, uint8_t *Record,
                                   uint32_t, MetadataFixupList &) {
  std::memset(Record, 0, 16);
  const uint8_t *Hs, *Stage;
  uint32_t Status = readSingleElement(Ctx, SECT_HS_INFO, 11 * 4, Hs);
  if (Status & 1)
    return Status;
  Status |= readSingleElement(Ctx, SECT_STAGE_INFO, StageInfoBytes, Stage);
  if (Status & 1)
    return Status;
  putWord(Record + 0, wordOf(Hs, 1));
  putWord(Record + 4, wordOf(Hs, 2));
  putWord(Record + 8, wordOf(Hs, 5));
  putWord(Record + 12, wordOf(Stage, 36));
  return Status;
}

uint32_t fillClipPlanes(MetadataContext &Ctx, const MetadataDescriptor &Entry,
                        uint8_t *Record, uint32_t, MetadataFixupList &Local) {
  std::memset(Record, 0, 8);
  const uint8_t *Data;
  ShaderObjectSectionEntry Table;
  if (Ctx.findSection(SECT_CLIP_PLANES, &Data, &Table) & 1)
    return 0;
  llvm::SmallVector<uint8_t, 64> Planes;
  for (uint32_t I = 0; I != Table.count; ++I) {
    const uint8_t *E = MetadataContext::getSectionElement(Data, Table, I);
    if (!E || Table.elementSize < 8) {
      Ctx.report("Inconsistent object data found.\n");
      return MetadataMajorMismatch;
    }
    Planes.append(E, E + 8);
  }
  uint32_t Declared = findElementRecordSize(
      Ctx, Entry, uint32_t(MetadataRecordId::MK1_CLIPPLANE_INFO));
  if (!Declared)
    return MetadataInvalidInput;
  uint32_t Count = Table.count;
  putWord(Record, Count);
  return writeElementArray(Ctx, Planes.data(), 8, Count, Declared, Record + 4,
                           Local);
}

} // namespace vcc
