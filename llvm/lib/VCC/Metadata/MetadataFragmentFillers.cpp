//===- MetadataFragmentFillers.cpp - Fragment-shader records --------------===//
//
// The generated inputs a fragment shader reads and where the hardware puts
// them, its special outputs, how it runs, its render-target formats, its
// input targets, multiview and colour-space conversion.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"

#include "llvm/lib/VCC/Metadata/MetadataSchema.h"

#include <algorithm>
#include <cstring>

namespace vcc {

namespace {

// All ones marks a value that does not apply or has no mapping; zero cannot do that, because zero
// is a legitimate register id, index and format here.
constexpr uint32_t None = 0xFFFFFFFFu;
// 42 words, or 168 bytes. The highest stage word read below is 35, so every wordOf call on that
// element stays inside this size.
constexpr uint32_t StageInfoBytes = 42 * 4;

void putWord(uint8_t *At, uint32_t V) { writeObjectWord(At, V); }
uint32_t bit(uint32_t W, unsigned B) { return (W >> B) & 1; }

uint32_t wordOf(const uint8_t *Element, unsigned I) {
  return readObjectWord(Element + 4 * I);
}

// Without an object header the answer is false, so fillPSDesc and fillMK2PSInputs then take the
// path that does not read the stage section.
bool isApplicationType6(MetadataContext &Ctx) {
  const ShaderObjectHeader *H = Ctx.getObjectHeader();
  return H && H->applicationType == 6;
}

// Values 2 to 7 index the table after subtracting 2, so 5 reads Map[3] and gives 1. Anything else
// gives None, which fillPSGeneratedInputs rejects under strict validation.
uint32_t samplePosition(uint32_t Interpolation) {
  static const uint32_t Map[] = {0, 1, 0, 1, 3, 3};
  return Interpolation >= 2 && Interpolation <= 7 ? Map[Interpolation - 2]
                                                  : None;
}

// The mapping is not one to one: types 4 and 6 both give 3, and types 5 and 7 both give 2. Types
// from 8 up give None instead of reading past the table.
uint32_t renderTargetFormat(uint32_t DataType) {
  static const uint32_t Map[] = {1, 0, 5, 4, 3, 2, 3, 2};
  return DataType < 8 ? Map[DataType] : None;
}

// A single symbol of Code in First, else (when Second is given) in Second.
uint32_t findWithFallback(MetadataContext &Ctx, uint32_t Code, uint32_t First,
                          int Second, const uint8_t *&Found) {
  // Bit 0 of a status means failure; the other bits are carried along. The second section is
  // searched only when the first search succeeded without finding a symbol.
  uint32_t Status = findSingleSymbol(Ctx, First, Code, Found, nullptr);
  if ((Status & 1) || Found || Second < 0)
    return Status;
  // The statuses are combined so that non-failure bits from the first search still reach the
  // caller.
  return Status | findSingleSymbol(Ctx, uint32_t(Second), Code, Found, nullptr);
}

} // namespace

// All table look-ups run before the record is touched, so a failure among them leaves it as it
// was. After that, Flags gathers one presence bit per input and is stored last; a later failure
// therefore leaves word 0 at zero even if other words are already written.
uint32_t fillPSGeneratedInputs(MetadataContext &Ctx, const MetadataDescriptor &,
                               uint8_t *Record, uint32_t,
                               MetadataFixupList &) {
  // The position in this list matters: the retry loop picks entries 0 and 4 by index, and the
  // named pointers below are taken by index too. Adding or moving an entry means changing both
  // places.
  struct Lookup {
    uint32_t Code, Section;
    const uint8_t *Found = nullptr;
  } L[] = {{143, SECT_INPUT_SYM_TAB}, {152, SECT_INPUT_SYM_TAB},
           {140, SECT_INPUT_SYM_TAB}, {131, SECT_INPUT_SYM_TAB},
           {206, SECT_INPUT_SYM_TAB}, {214, SECT_INPUT_SYM_TAB},
           {210, SECT_EXTRA_SYM_TAB}, {211, SECT_EXTRA_SYM_TAB}};
  uint32_t Status = 0;
  for (Lookup &K : L) {
    Status |= findSingleSymbol(Ctx, K.Section, K.Code, K.Found, nullptr);
    if (Status & 1)
      return Status;
  }
  // Codes 143 and 206 may also sit in the extra symbol table, which is tried only when the input
  // table had no match.
  for (unsigned I : {0u, 4u})
    if (!L[I].Found) {
      Status |= findSingleSymbol(Ctx, SECT_EXTRA_SYM_TAB, L[I].Code,
                                 L[I].Found, nullptr);
      if (Status & 1)
        return Status;
    }
  const uint8_t *Face = L[0].Found, *Pos = L[1].Found, *Prim = L[2].Found,
                *Point = L[3].Found, *View = L[4].Found, *Fov = L[5].Found,
                *XY = L[6].Found, *ZW = L[7].Found;
  // Zero is the default for whatever is absent below, so a reader has to consult the flag bits to
  // tell an absent input from register 0.
  std::memset(Record, 0, 64);
  uint32_t Flags = 0;
  if (Face) {
    Flags |= 1u << 2;
    Status |= requirePrecision(Ctx, Face, true);
    if (Status & 1)
      return Status;
    putWord(Record + 16, entryRegisterId(Face, true));
  }
  // Bits 0 and 1 of this mask decide who supplies the first coordinate pair, bits 2 and 3 who
  // supplies the second. Each pair is chosen on its own, so one may come from Pos and the other
  // from a separate symbol.
  uint32_t PosMask = Pos ? symbolWord(Pos, 34) : 0;
  uint32_t Sample = 0;
  const uint8_t *Coord = nullptr;
  // Passed on to entryRegisterId: true when the pair comes from Pos, false when it comes from XY.
  bool Adjust = true;
  // Pos wins over XY, but only if it uses at least one of its first two components.
  if (Pos && (PosMask & 3))
    Coord = Pos;
  else if (XY)
    Coord = XY, Adjust = false;
  if (Coord) {
    Sample = samplePosition(symbolWord(Coord, 30));
    Status |= requirePrecision(Ctx, Coord, false);
    if (Status & 1)
      return Status;
    putWord(Record + 4, entryRegisterId(Coord, Adjust));
    // Bit 0 says the pair is present and bits 4 and 5 hold its component mask. With both
    // components used, 1 | 3 << 4 gives 0x31.
    Flags |= 1 | (symbolWord(Coord, 34) & 3) << 4;
  } else if (ZW) {
    // With no first pair, the sample position is taken from ZW. If Pos has only its upper
    // components and ZW is absent too, Sample keeps its initial 0.
    Sample = samplePosition(symbolWord(ZW, 30));
  }
  putWord(Record + 8, Sample);
  // None has already been stored at this point. Without strict validation it stays in the record
  // and the fill goes on; with it the whole record fails.
  if (Sample == None && Ctx.strictValidation) {
    Ctx.report("Unknown PS Sample position type!\n");
    return Status | 1;
  }
  // ZW is consulted only if Pos is missing or uses neither of its upper two components.
  if (!Pos || !(PosMask & 0xC)) {
    if (ZW) {
      Status |= requirePrecision(Ctx, ZW, false);
      if (Status & 1)
        return Status;
      putWord(Record + 12, entryRegisterId(ZW, false));
      Flags |= 2 | (symbolWord(ZW, 34) & 3) << 6;
    }
  } else {
    Status |= requirePrecision(Ctx, Pos, false);
    if (Status & 1)
      return Status;
    // The second pair starts two components after the first, hence the offset of 2 on the id.
    putWord(Record + 12, entryRegisterId(Pos, true) + 2);
    // Mask bits 2 and 3 move to flag bits 6 and 7, next to presence bit 1. A full mask of 0xF
    // gives 2 | 3 << 6, which is 0xC2.
    Flags |= 2 | ((PosMask >> 2) & 3) << 6;
  }
  if (Prim) {
    Flags |= 1u << 3;
    putWord(Record + 24, lowestComponent(Prim));
    // Only the low 20 bits of word 20 are the index; the upper 12 are cut off.
    putWord(Record + 20, symbolWord(Prim, 20) & 0xFFFFF);
    putWord(Record + 36, entryVpcIndex(Ctx, Prim));
  }
  if (Point) {
    // The shifts bind before the ORs: bit 8 is presence and bits 9 and 10 are the component mask,
    // so a mask of 3 gives 0x700.
    Flags |= 1u << 8 | (symbolWord(Point, 34) & 3) << 9;
    putWord(Record + 28, symbolWord(Point, 20) & 0xFFFFF);
    putWord(Record + 32, (symbolWord(Point, 21) >> 26) & 3);
    putWord(Record + 40, entryVpcIndex(Ctx, Point));
  }
  // The value comes either from a symbol, described by the words at 44, 48 and 52, or from a
  // constant, described by the word at 56. The unused side is set to None. If neither exists, bit
  // 11 stays clear and all four words stay zero.
  if (View) {
    Flags |= 1u << 11;
    putWord(Record + 48, lowestComponent(View));
    putWord(Record + 44, symbolWord(View, 20) & 0xFFFFF);
    putWord(Record + 52, entryVpcIndex(Ctx, View));
    putWord(Record + 56, None);
  } else {
    const uint8_t *Constant;
    Status |= findSingleSymbol(Ctx, SECT_RESOURCE_SYM_TAB, 206, Constant,
                               nullptr);
    if (Status & 1)
      return Status;
    if (Constant) {
      Flags |= 1u << 11;
      Status |= requirePrecision(Ctx, Constant, false);
      if (Status & 1)
        return Status;
      // Ids count components, four to a register, so the division leaves the register number: id
      // 14 gives 3.
      putWord(Record + 56, entryRegisterId(Constant, true) / 4);
      for (unsigned Off : {44u, 48u, 52u})
        putWord(Record + Off, None);
    }
  }
  if (Fov) {
    Flags |= 1u << 12;
    Status |= requirePrecision(Ctx, Fov, false);
    if (Status & 1)
      return Status;
    putWord(Record + 60, entryRegisterId(Fov, true));
  }
  // Stored only now that every step which can fail has passed.
  putWord(Record, Flags);
  return Status;
}

uint32_t fillPSBaryInputs(MetadataContext &Ctx, const MetadataDescriptor &,
                          uint8_t *Record, uint32_t, MetadataFixupList &Local) {
  uint32_t Registers[6] = {}, Mask = 0, Count = 0, Status = 0;
  for (uint32_t I = 0; I != 6; ++I) {
    // The pointer has no initial value; the test below relies on the search setting it to null
    // when nothing matches.
    const uint8_t *S;
    Status |= findSingleSymbol(Ctx, SECT_EXTRA_SYM_TAB, baryIndexToSemantic(I),
                               S, nullptr);
    if (Status & 1)
      return Status;
    if (!S)
      continue;
    Status |= requirePrecision(Ctx, S, false);
    if (Status & 1)
      return Status;
    Registers[I] = entryRegisterId(S, true);
    Mask |= 1u << I;
    // This is the highest index found plus one, not the number of symbols. If only indices 0 and 3
    // exist, Mask is 9, Count is 4, and entries 1 and 2 of the array hold 0; the mask tells them
    // from real registers.
    Count = I + 1;
  }
  std::memset(Record, 0, 12);
  putWord(Record, Mask);
  putWord(Record + 4, Count);
  void *Block = nullptr;
  Status |= Ctx.allocateDynamicArray(4, Count, Record + 8, &Block, Local);
  if (Status & 1)
    return Status;
  // A null block is normal for an empty array, so it counts as a memory failure only when there is
  // something to store.
  if (Count && !Block)
    return Status | MetadataNoMemory;
  for (uint32_t I = 0; I != Count; ++I)
    putWord(static_cast<uint8_t *>(Block) + 4 * I, Registers[I]);
  return Status;
}

// The three depth codes are alternatives for one output, so they are collected in a single search
// and counted here, while coverage and stencil each go through the single-symbol search.
uint32_t fillPSOutputs(MetadataContext &Ctx, const MetadataDescriptor &,
                       uint8_t *Record, uint32_t, MetadataFixupList &) {
  const uint32_t DepthCodes[3] = {132, 155, 156};
  llvm::SmallVector<const uint8_t *, 2> Depth;
  uint32_t Status = Ctx.findSymbols(SECT_OUTPUT_SYM_TAB, DepthCodes, 3, Depth);
  if (Status & 1)
    return Status;
  const uint8_t *Coverage, *Stencil;
  Status |= findSingleSymbol(Ctx, SECT_OUTPUT_SYM_TAB, 133, Coverage, nullptr);
  if (Status & 1)
    return Status;
  Status |= findSingleSymbol(Ctx, SECT_OUTPUT_SYM_TAB, 205, Stencil, nullptr);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 20);
  // The limit holds across all three codes: one symbol of code 132 plus one of code 155 is refused
  // just like two of the same code.
  if (Depth.size() > 1) {
    Ctx.report("Too many PS depth outputs found, expected just one.\n");
    return Status | MetadataInvalidInput;
  }
  uint32_t Flags = 0;
  if (!Depth.empty()) {
    const uint8_t *Z = Depth.front();
    Flags |= 1;
    Status |= requirePrecision(Ctx, Z, false);
    if (Status & 1)
      return Status;
    putWord(Record + 4, entryRegisterId(Z, true));
    uint32_t Code = symbolWord(Z, 33);
    // Records which depth variant was found: 132 gives 0, 155 gives 1 and 156 gives 2.
    putWord(Record + 12, Code == 156 ? 2 : Code == 155 ? 1 : 0);
  }
  if (Coverage) {
    Flags |= 2;
    Status |= requirePrecision(Ctx, Coverage, false);
    if (Status & 1)
      return Status;
    putWord(Record + 8, entryRegisterId(Coverage, true));
  }
  if (Stencil) {
    Flags |= 4;
    Status |= requirePrecision(Ctx, Stencil, false);
    if (Status & 1)
      return Status;
    putWord(Record + 16, entryRegisterId(Stencil, true));
  }
  putWord(Record, Flags);
  return Status;
}

// Packs bits from the stage, fragment and shader info sections into a single flag word. Nothing is
// written until every section has been read.
uint32_t fillPSDesc(MetadataContext &Ctx, const MetadataDescriptor &,
                    uint8_t *Record, uint32_t, MetadataFixupList &) {
  uint32_t Status = 0;
  bool GL = isApplicationType6(Ctx);
  bool PerSample = false;
  if (GL) {
    const uint8_t *Stage;
    Status |= readSingleElement(Ctx, SECT_STAGE_INFO, StageInfoBytes, Stage);
    if (Status & 1)
      return Status;
    // For application type 6, per-sample execution is decided by this stage bit; for other types
    // the mere presence of symbol 144 decides it.
    PerSample = bit(wordOf(Stage, 25), 7);
  }
  const uint8_t *SampleId;
  // This search also runs for application type 6, where its result is not used for the flag, yet a
  // failure in it still fails the record.
  Status |= findWithFallback(Ctx, 144, SECT_INPUT_SYM_TAB, SECT_EXTRA_SYM_TAB,
                             SampleId);
  if (Status & 1)
    return Status;
  const uint32_t SampleBary[2] = {14, 13};
  llvm::SmallVector<const uint8_t *, 2> Bary;
  Status |= Ctx.findSymbols(SECT_EXTRA_SYM_TAB, SampleBary, 2, Bary);
  if (Status & 1)
    return Status;
  const uint8_t *Ps, *Info;
  Status |= readSingleElement(Ctx, SECT_PS_INFO, 4, Ps);
  if (Status & 1)
    return Status;
  Status |= readSingleElement(Ctx, SECT_SHADER_INFO, 9 * 4, Info);
  if (Status & 1)
    return Status;
  // Word 8 is the last of the nine words requested from the shader info element.
  uint32_t P = wordOf(Ps, 0), S = wordOf(Info, 8);
  // Fragment info bits 1 and 2 keep their places, shader info bits 0 and 10 go to 3 and 4, and
  // fragment info bits 3 to 5 go to 5 to 7. A P of 0x0A with S of 0 gives 0x22.
  uint32_t Flags = bit(P, 1) << 1 | bit(P, 2) << 2 | bit(S, 0) << 3 |
                   bit(S, 10) << 4 | bit(P, 3) << 5 | bit(P, 4) << 6 |
                   bit(P, 5) << 7;
  // Either of the two barycentric symbols forces bit 0, whatever the application type and the
  // other test say.
  if (!Bary.empty() || (GL ? PerSample : SampleId != nullptr))
    Flags |= 1;
  std::memset(Record, 0, 4);
  putWord(Record, Flags);
  return Status;
}

uint32_t fillMK2PSInputs(MetadataContext &Ctx, const MetadataDescriptor &,
                         uint8_t *Record, uint32_t, MetadataFixupList &) {
  uint32_t Status = 0;
  bool GL = isApplicationType6(Ctx);
  uint32_t StageFlags = 0;
  if (GL) {
    const uint8_t *Stage;
    Status |= readSingleElement(Ctx, SECT_STAGE_INFO, StageInfoBytes, Stage);
    if (Status & 1)
      return Status;
    StageFlags = wordOf(Stage, 25);
  }
  const uint8_t *SampleId, *CenterW, *Coverage;
  const uint32_t Codes[3] = {144, 181, 142};
  // Pointers to the three result variables, in the order of Codes, let one loop fill them all; the
  // two arrays must stay in step.
  const uint8_t **Found[3] = {&SampleId, &CenterW, &Coverage};
  for (unsigned I = 0; I != 3; ++I) {
    Status |= findWithFallback(Ctx, Codes[I], SECT_INPUT_SYM_TAB,
                               SECT_EXTRA_SYM_TAB, *Found[I]);
    if (Status & 1)
      return Status;
  }
  std::memset(Record, 0, 16);
  uint32_t Flags = 0;
  if (SampleId) {
    // For application type 6, bit 2 follows the stage bit rather than the symbol, so it can be
    // clear while the register word at 12 is still filled in.
    Flags |= (GL ? bit(StageFlags, 7) : 1u) << 2;
    Status |= requirePrecision(Ctx, SampleId, true);
    if (Status & 1)
      return Status;
    putWord(Record + 12, entryRegisterId(SampleId, true));
  }
  if (CenterW) {
    Flags |= 1;
    Status |= requirePrecision(Ctx, CenterW, false);
    if (Status & 1)
      return Status;
    putWord(Record + 4, entryRegisterId(CenterW, true));
  }
  if (Coverage) {
    Flags |= 2;
    Status |= requirePrecision(Ctx, Coverage, false);
    if (Status & 1)
      return Status;
    putWord(Record + 8, entryRegisterId(Coverage, true));
  }
  putWord(Record, Flags);
  return Status;
}

// Word 0 serves as the presence flag for the register in word 1; without symbol 204 both are zero.
uint32_t fillMK4PSInputs(MetadataContext &Ctx, const MetadataDescriptor &,
                         uint8_t *Record, uint32_t, MetadataFixupList &) {
  const uint8_t *Inner;
  uint32_t Status =
      findSingleSymbol(Ctx, SECT_INPUT_SYM_TAB, 204, Inner, nullptr);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 8);
  if (Inner) {
    Status |= requirePrecision(Ctx, Inner, false);
    if (Status & 1)
      return Status;
    putWord(Record, 1);
    putWord(Record + 4, entryRegisterId(Inner, true));
  }
  return Status;
}

// Builds an array indexed by render target, not by symbol order. The formats are collected in a
// local list first because the array size is known only after the whole section has been read.
uint32_t fillRTDesc(MetadataContext &Ctx, const MetadataDescriptor &,
                    uint8_t *Record, uint32_t, MetadataFixupList &Local) {
  std::memset(Record, 0, 8);
  const uint8_t *Data;
  ShaderObjectSectionEntry Table;
  uint32_t Status = Ctx.findSection(SECT_OUTPUT_SYM_TAB, &Data, &Table);
  if (Status & 1)
    return Status;
  llvm::SmallVector<uint32_t, 8> Formats;
  for (uint32_t I = 0; I != Table.count; ++I) {
    const uint8_t *E = MetadataContext::getSectionElement(Data, Table, I);
    // An entry must hold all 42 words, 168 bytes, before its words are read. The returned 33 has
    // bit 0 set, so callers see a failure.
    if (!E || Table.elementSize < 168)
      return Status | 33;
    // Word 33 is the semantic code; outputs such as depth or coverage carry other codes and are
    // skipped.
    if (symbolWord(E, 33) != 0)
      continue;
    uint32_t Index = symbolWord(E, 20) & 0xFFFFF;
    // Targets with no symbol stay None. A shader that writes only target 2 gets a count of 3 and
    // the entries None, None and its format.
    if (Formats.size() <= Index)
      Formats.resize(Index + 1, None);
    // If two symbols name the same target, the later one in the section wins.
    Formats[Index] = renderTargetFormat(symbolWord(E, 24));
  }
  uint32_t Count = uint32_t(Formats.size());
  putWord(Record, Count);
  void *Block = nullptr;
  Status |= Ctx.allocateDynamicArray(4, Count, Record + 4, &Block, Local);
  if (Status & 1)
    return Status;
  if (Count && !Block)
    return Status | MetadataNoMemory;
  for (uint32_t I = 0; I != Count; ++I)
    putWord(static_cast<uint8_t *>(Block) + 4 * I, Formats[I]);
  return Status;
}

uint32_t fillInputTargetInfo(MetadataContext &Ctx,
                             const MetadataDescriptor &Entry, uint8_t *Record,
                             uint32_t, MetadataFixupList &Local) {
  std::memset(Record, 0, 8);
  const uint8_t *Data;
  ShaderObjectSectionEntry Table;
  uint32_t Status = Ctx.findSection(SECT_RESERVED_51, &Data, &Table);
  if (Status & 1)
    return Status;
  llvm::SmallVector<uint8_t, 64> Own;
  for (uint32_t I = 0; I != Table.count; ++I) {
    const uint8_t *E = MetadataContext::getSectionElement(Data, Table, I);
    if (!E || Table.elementSize < 16) {
      Ctx.report("Inconsistent object data found.\n");
      return Status | MetadataMajorMismatch;
    }
    // Only the first 16 bytes of each element are kept, packed without gaps, so a larger element
    // size in the object does not affect the array.
    Own.append(E, E + 16);
  }
  // The descriptor supplies the element size the output uses, which is passed on beside the 16
  // bytes held here. Zero means there is no usable size, and the fill stops.
  uint32_t Declared = findElementRecordSize(
      Ctx, Entry, uint32_t(MetadataRecordId::ORVANE_INPUT_TARGET_DATA));
  if (!Declared)
    return Status | MetadataInvalidInput;
  putWord(Record, Table.count);
  return Status | writeElementArray(Ctx, Own.data(), 16, Table.count, Declared,
                                    Record + 4, Local);
}

uint32_t fillStereoRenderingInfo(MetadataContext &Ctx,
                                 const MetadataDescriptor &Entry,
                                 uint8_t *Record, uint32_t,
                                 MetadataFixupList &Local) {
  const uint8_t *Stage;
  uint32_t Status =
      readSingleElement(Ctx, SECT_STAGE_INFO, StageInfoBytes, Stage);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 24);
  uint32_t F = wordOf(Stage, 25);
  // Stage bits 9 and 10 become flag bits 0 and 1. Bit 1 also decides below whether the symbol
  // array is produced.
  uint32_t Flags = bit(F, 9) | bit(F, 10) << 1;
  putWord(Record + 4, wordOf(Stage, 30));
  const uint8_t *View;
  Status |= findWithFallback(Ctx, 206, SECT_INPUT_SYM_TAB, SECT_EXTRA_SYM_TAB,
                             View);
  if (Status & 1)
    return Status;
  // As in fillPSGeneratedInputs, a symbol is preferred over a constant. Flag bit 2 is set for
  // both, and the side holding None shows which of the words at 16 and 20 is not in use.
  if (View) {
    Flags |= 4;
    Status |= requirePrecision(Ctx, View, false);
    if (Status & 1)
      return Status;
    putWord(Record + 16, entryRegisterId(View, true));
    putWord(Record + 20, None);
  } else {
    Status |= findSingleSymbol(Ctx, SECT_RESOURCE_SYM_TAB, 206, View, nullptr);
    if (Status & 1)
      return Status;
    if (View) {
      Flags |= 4;
      Status |= requirePrecision(Ctx, View, false);
      if (Status & 1)
        return Status;
      putWord(Record + 20, entryRegisterId(View, true) / 4);
      putWord(Record + 16, None);
    }
  }
  putWord(Record, Flags);
  // The flags are already stored, and the array reference and count at 8 and 12 keep the zeros
  // from the memset.
  if (!(Flags & 2))
    return Status;

  const uint32_t Code = 207;
  llvm::SmallVector<const uint8_t *, 4> Found;
  Status |= Ctx.findSymbols(SECT_OUTPUT_SYM_TAB, &Code, 1, Found);
  if (Status & 1)
    return Status;
  llvm::SmallVector<MetadataSymbol, 4> List;
  for (const uint8_t *E : Found) {
    MetadataSymbol S;
    uint32_t W[42];
    // The symbol helpers below take an array of words, so the entry is unpacked first. findSymbols
    // returns only entries of at least 168 bytes, so all 42 reads stay inside.
    for (unsigned I = 0; I != 42; ++I)
      W[I] = symbolWord(E, I);
    uint32_t Mask = W[34];
    S.numRegs = symbolRegisterCount(W);
    S.numUsedRegs = uint32_t(__builtin_popcount(Mask));
    S.compMask = Mask;
    S.physicalRegisterIndex = symbolRegisterId(W, true);
    S.physicalRegisterPrecision = W[22] == 1;
    // Modes 2 to 7, the same range samplePosition accepts, give 0; all others give 1.
    S.interplMode = W[30] >= 2 && W[30] <= 7 ? 0 : 1;
    S.virtualRegisterIndex = W[20] & 0xFFFFF;
    S.streamIndex = W[25];
    // Steps back from the first used component to component 0: with a mask of 0xC and an index of
    // 10 the result is 8. The test for a zero mask is needed because __builtin_ctz is undefined
    // for 0.
    S.vpcIndex = symbolVpcIndex(Ctx, W) -
                 (Mask ? uint32_t(__builtin_ctz(Mask)) : 0u);
    List.push_back(S);
  }
  // A stable sort keeps symbols with equal indices in section order, so the output does not vary
  // between runs.
  std::stable_sort(List.begin(), List.end(),
                   [](const MetadataSymbol &A, const MetadataSymbol &B) {
                     return A.virtualRegisterIndex < B.virtualRegisterIndex;
                   });
  uint32_t Declared = findElementRecordSize(
      Ctx, Entry, uint32_t(MetadataRecordId::ORVANE_GENERIC_SYMBOL));
  if (!Declared)
    return Status | MetadataInvalidInput;
  llvm::SmallVector<uint8_t, 144> Own;
  for (const MetadataSymbol &S : List) {
    // The order of this list is the layout of the 36-byte element. Writing word by word keeps it
    // independent of how MetadataSymbol is laid out in memory.
    const uint32_t V[9] = {S.numRegs,
                           S.numUsedRegs,
                           S.compMask,
                           S.physicalRegisterIndex,
                           S.physicalRegisterPrecision,
                           S.interplMode,
                           S.virtualRegisterIndex,
                           S.streamIndex,
                           S.vpcIndex};
    uint8_t B[36];
    for (unsigned I = 0; I != 9; ++I)
      putWord(B + 4 * I, V[I]);
    Own.append(B, B + 36);
  }
  uint32_t Count = uint32_t(List.size());
  // The count goes to offset 12, after the array reference at 8, the reverse of the order in
  // fillRTDesc.
  putWord(Record + 12, Count);
  return Status | writeElementArray(Ctx, Own.data(), 36, Count, Declared,
                                    Record + 8, Local);
}

uint32_t fillColorSpaceConversionInfo(MetadataContext &Ctx,
                                      const MetadataDescriptor &,
                                      uint8_t *Record, uint32_t,
                                      MetadataFixupList &) {
  std::memset(Record, 0, 12);
  const uint8_t *Stage;
  uint32_t Status =
      readSingleElement(Ctx, SECT_STAGE_INFO, StageInfoBytes, Stage);
  if (Status & 1)
    return Status;
  uint32_t F = wordOf(Stage, 25);
  // A three-bit value from bits 11 to 13: an F of 0x2800 gives 5.
  putWord(Record, (F >> 11) & 7);
  putWord(Record + 4, wordOf(Stage, 34));
  // Bit 13 is the top bit of that value, so word 35 is passed on for values 4 to 7 and None is
  // stored for 0 to 3.
  putWord(Record + 8, bit(F, 13) ? wordOf(Stage, 35) : None);
  return Status;
}

} // namespace vcc
