//===- MetadataStageFillers.cpp - Geometry and tessellation records -------===//
//
// How the geometry, hull and domain stages run, the system values they read
// and write, and the geometry shader's outputs per stream.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"

#include "llvm/lib/VCC/Metadata/MetadataSchema.h"

#include <algorithm>
#include <cstring>

namespace vcc {

namespace {

// Written where a field has no value. It is also what a stored 0 turns into when 1 is subtracted
// from it in unsigned arithmetic.
constexpr uint32_t None = 0xFFFFFFFFu;
// Combined with a stream index in the group argument of nested fillers; see
// fillGSPerStreamOutputs.
constexpr uint32_t StreamSelector = 0x8000000u;
// Streams a geometry shader can write.
constexpr uint32_t MaxStreams = 4;

void putWord(uint8_t *At, uint32_t V) { writeObjectWord(At, V); }

uint32_t wordOf(const uint8_t *Element, unsigned I) {
  return readObjectWord(Element + 4 * I);
}

// Without an object header the answer is false, so callers then take their general path.
bool isApplicationType6(MetadataContext &Ctx) {
  const ShaderObjectHeader *H = Ctx.getObjectHeader();
  return H && H->applicationType == 6;
}

// A stage-information section's single element of at least Words words.
uint32_t stageSection(MetadataContext &Ctx, uint32_t Type, unsigned Words,
                      const uint8_t *&Data) {
  // Words is the highest word index the caller reads plus one; it is turned into bytes here.
  // Callers may use Data only when bit 0 of the returned status is clear.
  return readSingleElement(Ctx, Type, Words * 4, Data);
}

} // namespace

uint32_t symbolWord(const uint8_t *Entry, unsigned Word) {
  return readObjectWord(Entry + 4 * Word);
}

// Word 22 equal to 1 marks a half precision symbol, and any other value counts as full. The check,
// and with it the message, happens only under strict validation; otherwise a mismatch passes with
// status 0.
uint32_t requirePrecision(MetadataContext &Ctx, const uint8_t *Entry,
                          bool Half) {
  if (!Ctx.strictValidation)
    return 0;
  bool IsHalf = symbolWord(Entry, 22) == 1;
  if (Half == IsHalf)
    return 0;
  Ctx.report(Half ? "Expected half precision type for symbol, error in "
                    "compiler-generated metadata.\n"
                  : "Expected full precision type for symbol, error in "
                    "compiler-generated metadata.\n");
  return MetadataInvalidInput;
}

// Copies 42 words, so the entry must be at least 168 bytes long. Copying through symbolWord also
// avoids handing an unaligned byte pointer on as words.
uint32_t entryRegisterId(const uint8_t *Entry, bool Adjust) {
  uint32_t W[42];
  for (unsigned I = 0; I != 42; ++I)
    W[I] = symbolWord(Entry, I);
  return symbolRegisterId(W, Adjust);
}

// Packs the register from word 20 into bits 2 to 21 and the component from bits 26 and 27 of word
// 21 into bits 0 and 1. Register 5 with component 2 gives 5 * 4 + 2 = 22.
uint32_t entryVirtualRegAndComp(const uint8_t *Entry) {
  return ((symbolWord(Entry, 20) * 4) & 0x3FFFFC) +
         ((symbolWord(Entry, 21) >> 26) & 3);
}

uint32_t entryVpcIndex(MetadataContext &Ctx, const uint8_t *Entry) {
  uint32_t W[42];
  for (unsigned I = 0; I != 42; ++I)
    W[I] = symbolWord(Entry, I);
  return symbolVpcIndex(Ctx, W);
}

// Word 34 is a component mask: 0b1100 gives 2. Zero is handled apart because __builtin_ctz is
// undefined for it.
uint32_t lowestComponent(const uint8_t *Entry) {
  uint32_t Mask = symbolWord(Entry, 34);
  return Mask ? uint32_t(__builtin_ctz(Mask)) : None;
}

// Returns the layout of a record nested in Entry, embedded or as an array element, or null when
// the described version does not have it.
const MetadataDescriptor *findElementRecord(MetadataContext &Ctx,
                                            const MetadataDescriptor &Entry,
                                            uint32_t Id) {
  if (!findElementRecordSize(Ctx, Entry, Id))
    return nullptr;
  // Descriptors lie back to back after Entry up to an End marker, so the walk needs that
  // terminator. Children of size 0 are passed over.
  for (const MetadataDescriptor *M = &Entry + 1;
       M->kind != MetadataDescriptorKind::End; ++M) {
    const MetadataDescriptor *C = M->child;
    if ((M->kind == MetadataDescriptorKind::Embed ||
         M->kind == MetadataDescriptorKind::Array) &&
        C && C->kind == MetadataDescriptorKind::Struct &&
        C->structureId() == Id && C->size)
      return C;
  }
  return nullptr;
}

// Bridges two sizes: OwnSize is what the builder writes, Declared is what the caller's layout
// reserves. Building in scratch keeps a builder from writing past a shorter declared element.
uint32_t buildNestedElement(
    MetadataContext &Ctx, uint32_t OwnSize, uint32_t Declared,
    uint8_t *Element,
    llvm::function_ref<uint32_t(uint8_t *, MetadataFixupList &)> Build) {
  alignas(8) uint8_t Scratch[64] = {};
  llvm::SmallVector<MetadataFixup, 4> Local;
  uint32_t Status = Build(Scratch, Local);
  // With OwnSize 16, a declared size of 24 copies 16 bytes and zeroes 8, while a declared size of
  // 12 copies 12 and drops the rest.
  uint32_t N = std::min<uint32_t>({OwnSize, Declared, sizeof(Scratch)});
  std::memcpy(Element, Scratch, N);
  std::memset(Element + N, 0, Declared - N);
  // Fix-ups of fields the declared element holds move with them.
  for (const MetadataFixup &F : Local) {
    // Locations recorded by the builder point into Scratch, which dies on return, so they are
    // rebased onto Element. A fix-up at offset 8 is kept for a declared size of 12 but dropped for
    // 8, where its four bytes would not fit.
    uintptr_t R = uintptr_t(F.Location) - uintptr_t(Scratch);
    if (R + 4 <= Declared && R + 4 <= sizeof(Scratch))
      Ctx.addFixup({Element + R, F.Type, F.Value});
  }
  return Status;
}

// Adapts an ordinary record filler to buildNestedElement; the filler receives the local fix-up
// list, not the context's.
uint32_t fillNestedElement(MetadataContext &Ctx, MetadataRecordFiller Filler,
                           const MetadataDescriptor &Child, uint32_t OwnSize,
                           uint8_t *Element, uint32_t Group) {
  return buildNestedElement(
      Ctx, OwnSize, Child.size, Element,
      [&](uint8_t *Scratch, MetadataFixupList &Local) {
        return Filler(Ctx, Child, Scratch, Group, Local);
      });
}

uint32_t fillGSDesc(MetadataContext &Ctx, const MetadataDescriptor &,
                    uint8_t *Record, uint32_t, MetadataFixupList &) {
  std::memset(Record, 0, 12);
  const uint8_t *Gs;
  uint32_t Status = stageSection(Ctx, SECT_GS_INFO, 4, Gs);
  if (Status & 1)
    return Status;
  putWord(Record + 0, wordOf(Gs, 0));
  // The section holds this value one higher than the record does: 1 becomes 0, and 0 wraps to
  // 0xFFFFFFFF.
  putWord(Record + 4, wordOf(Gs, 2) - 1);
  putWord(Record + 8, wordOf(Gs, 3) - 1);
  return Status;
}

// Ignores the group argument, so it produces the same record for each stream when called from
// fillGSPerStreamOutputs.
uint32_t fillGSOutputs(MetadataContext &Ctx, const MetadataDescriptor &,
                       uint8_t *Record, uint32_t, MetadataFixupList &) {
  const uint8_t *Gs;
  uint32_t Status = stageSection(Ctx, SECT_GS_INFO, 8, Gs);
  if (Status & 1)
    return Status;
  const uint8_t *Misc, *RTIndex, *Viewport;
  Status |= findSingleSymbol(Ctx, SECT_OUTPUT_SYM_TAB, 167, Misc, nullptr);
  if (Status & 1)
    return Status;
  Status |= findSingleSymbol(Ctx, SECT_OUTPUT_SYM_TAB, 153, RTIndex, nullptr);
  if (Status & 1)
    return Status;
  Status |= findSingleSymbol(Ctx, SECT_OUTPUT_SYM_TAB, 154, Viewport, nullptr);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 16);
  // Bits 1 and 2 come from the stage section, not from the symbols. Bit 0 is added below only when
  // the first symbol exists.
  uint32_t Flags = (wordOf(Gs, 7) ? 2u : 0u) | (wordOf(Gs, 6) ? 4u : 0u);
  if (Misc) {
    Status |= requirePrecision(Ctx, Misc, false);
    if (Status & 1)
      return Status;
    putWord(Record + 4, entryRegisterId(Misc, true));
    Flags |= 1;
  }
  // Needs both the symbol and its flag. With the flag set but no symbol, the register field keeps
  // the 0 from the memset.
  if (RTIndex && (Flags & 2))
    putWord(Record + 8, entryVirtualRegAndComp(RTIndex));
  if (Viewport && (Flags & 4))
    putWord(Record + 12, entryVirtualRegAndComp(Viewport));
  putWord(Record, Flags);
  return Status;
}

// Unlike fillGSOutputs, the flags here follow from the presence of the symbols alone, and no stage
// section is read.
uint32_t fillVSDSOutputs(MetadataContext &Ctx, const MetadataDescriptor &,
                         uint8_t *Record, uint32_t, MetadataFixupList &) {
  const uint8_t *RTIndex, *Viewport;
  uint32_t Status =
      findSingleSymbol(Ctx, SECT_OUTPUT_SYM_TAB, 153, RTIndex, nullptr);
  if (Status & 1)
    return Status;
  Status |= findSingleSymbol(Ctx, SECT_OUTPUT_SYM_TAB, 154, Viewport, nullptr);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 12);
  uint32_t Flags = 0;
  if (RTIndex) {
    Flags |= 1;
    putWord(Record + 4, entryVirtualRegAndComp(RTIndex));
  }
  if (Viewport) {
    Flags |= 2;
    putWord(Record + 8, entryVirtualRegAndComp(Viewport));
  }
  putWord(Record, Flags);
  return Status;
}

uint32_t fillDSDesc(MetadataContext &Ctx, const MetadataDescriptor &,
                    uint8_t *Record, uint32_t, MetadataFixupList &) {
  std::memset(Record, 0, 20);
  const uint8_t *Ds;
  uint32_t Status = stageSection(Ctx, SECT_DS_INFO, 5, Ds);
  if (Status & 1)
    return Status;
  // Reverses the numbering: a stored 1 becomes 2 and a stored 3 becomes 0.
  putWord(Record + 0, 3 - wordOf(Ds, 1));
  // The two branches fill complementary fields: application type 6 uses the last three and leaves
  // the second at None, and other types do the opposite.
  if (isApplicationType6(Ctx)) {
    putWord(Record + 4, None);
    putWord(Record + 8, wordOf(Ds, 2) - 1);
    putWord(Record + 12, wordOf(Ds, 3) - 1);
    putWord(Record + 16, 1 - wordOf(Ds, 4));
  } else {
    putWord(Record + 4, wordOf(Ds, 0));
    for (unsigned Off : {8u, 12u, 16u})
      putWord(Record + Off, None);
  }
  return Status;
}

uint32_t fillHSDesc(MetadataContext &Ctx, const MetadataDescriptor &,
                    uint8_t *Record, uint32_t, MetadataFixupList &) {
  std::memset(Record, 0, 16);
  bool GL = isApplicationType6(Ctx);
  const uint8_t *Hs;
  // Application type 6 only needs the section to be found, as its contents are not read; the other
  // types need twelve words because word 11 is used below.
  uint32_t Status = GL ? Ctx.findSection(SECT_HS_INFO, &Hs)
                       : stageSection(Ctx, SECT_HS_INFO, 12, Hs);
  if (Status & 1)
    return Status;
  if (GL) {
    putWord(Record + 0, 3);
    for (unsigned Off : {4u, 8u, 12u})
      putWord(Record + Off, None);
    return Status;
  }
  putWord(Record + 0, 3 - wordOf(Hs, 7));
  putWord(Record + 4, wordOf(Hs, 6) - 1);
  putWord(Record + 8, wordOf(Hs, 8) - 1);
  putWord(Record + 12, 1 - wordOf(Hs, 11));
  return Status;
}

uint32_t fillDSInputs(MetadataContext &Ctx, const MetadataDescriptor &,
                      uint8_t *Record, uint32_t, MetadataFixupList &) {
  const uint8_t *Domain, *Patch;
  uint32_t Status =
      findSingleSymbol(Ctx, SECT_INPUT_SYM_TAB, 145, Domain, nullptr);
  if (Status & 1)
    return Status;
  Status |= findSingleSymbol(Ctx, SECT_INPUT_SYM_TAB, 162, Patch, nullptr);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 16);
  uint32_t Flags = 0;
  if (Domain) {
    // The low two bits of the component mask become flag bits 0 and 1, so a symbol using only its
    // first component gives 1 and one using both gives 3.
    Flags |= symbolWord(Domain, 34) & 3;
    Status |= requirePrecision(Ctx, Domain, false);
    if (Status & 1)
      return Status;
    uint32_t Id = entryRegisterId(Domain, true);
    putWord(Record + 4, Id);
    // The second component is taken to sit in the register id right after the first, and is
    // written whatever the mask says.
    putWord(Record + 8, Id + 1);
  }
  if (Patch) {
    Flags |= 4;
    Status |= requirePrecision(Ctx, Patch, false);
    if (Status & 1)
      return Status;
    putWord(Record + 12, entryRegisterId(Patch, true));
  }
  putWord(Record, Flags);
  return Status;
}

uint32_t fillHSInputs(MetadataContext &Ctx, const MetadataDescriptor &,
                      uint8_t *Record, uint32_t, MetadataFixupList &) {
  const uint8_t *Patch;
  uint32_t Status =
      findSingleSymbol(Ctx, SECT_INPUT_SYM_TAB, 162, Patch, nullptr);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 8);
  if (Patch) {
    Status |= requirePrecision(Ctx, Patch, false);
    if (Status & 1)
      return Status;
    putWord(Record, 1);
    putWord(Record + 4, entryRegisterId(Patch, true));
  }
  return Status;
}

// Works in three stages: count the streams from the output symbols, allocate three parallel arrays
// of that length, then fill one element per stream in each.
uint32_t fillGSPerStreamOutputs(MetadataContext &Ctx,
                                const MetadataDescriptor &Entry,
                                uint8_t *Record, uint32_t,
                                MetadataFixupList &Local) {
  const uint8_t *Data;
  ShaderObjectSectionEntry Table;
  uint32_t Status = Ctx.findSection(SECT_OUTPUT_SYM_TAB, &Data, &Table);
  if (Status & 1)
    return Status;
  using R = MetadataRecordId;
  const MetadataDescriptor *Gs =
      findElementRecord(Ctx, Entry, uint32_t(R::ORVANE_GS_OUTPUTS));
  const MetadataDescriptor *Vsdsgs =
      Gs ? findElementRecord(Ctx, Entry, uint32_t(R::ORVANE_VSDSGS_OUTPUTS))
         : nullptr;
  const MetadataDescriptor *Symbols =
      Vsdsgs ? findElementRecord(Ctx, Entry, uint32_t(R::ORVANE_OUTPUT_SYMBOLS))
             : nullptr;
  // The lookups above are chained, so a null Symbols means that at least one of the three nested
  // layouts is absent.
  if (!Symbols)
    return Status | MetadataInvalidInput;
  std::memset(Record, 0, 16);
  uint32_t NumStreams = 0;
  for (uint32_t I = 0; I != Table.count; ++I) {
    const uint8_t *E = MetadataContext::getSectionElement(Data, Table, I);
    // 168 bytes are the 42 words the entry helpers copy. The test is inside the loop, so an empty
    // table passes and yields zero streams.
    if (!E || Table.elementSize < 168)
      return Status | 33;
    // Four streams exist: a larger index is a symbol of none of them.
    uint32_t Stream = symbolWord(E, 25);
    // Takes the highest index plus one, not the number of distinct streams: symbols on streams 0
    // and 2 give 3, and stream 1 still gets its elements.
    if (Stream < MaxStreams)
      NumStreams = std::max(NumStreams, Stream + 1);
  }
  putWord(Record, NumStreams);
  void *Arrays[3] = {};
  const MetadataDescriptor *Children[3] = {Vsdsgs, Gs, Symbols};
  // Children, Fields, Arrays, Fillers and OwnSizes share one index and must be reordered together.
  // Fields holds byte offsets in the record, which are not in array order.
  const uint32_t Fields[3] = {8, 4, 12};
  for (unsigned A = 0; A != 3; ++A) {
    Status |= Ctx.allocateDynamicArray(Children[A]->size, NumStreams,
                                       Record + Fields[A], &Arrays[A], Local);
    if (Status & 1)
      return Status;
    // A null array is an allocation failure only when there are streams; with none, the fill loops
    // below do not run.
    if (NumStreams && !Arrays[A])
      return Status | MetadataNoMemory;
  }
  const MetadataRecordFiller Fillers[3] = {fillVSDSGSOutputs, fillGSOutputs,
                                           fillOutputSymbols};
  // Bytes each filler writes, which may differ from the declared child size. Keep them in step
  // with the fillers: 16 is what fillGSOutputs clears. None may exceed the 64-byte scratch buffer.
  const uint32_t OwnSizes[3] = {28, 16, 8};
  for (unsigned A = 0; A != 3; ++A)
    for (uint32_t S = 0; S != NumStreams; ++S) {
      uint8_t *Element =
          static_cast<uint8_t *>(Arrays[A]) + size_t(S) * Children[A]->size;
      // The middle array gets the bare stream index; the other two get the selector bit as well,
      // so stream 2 is passed as 0x8000002.
      uint32_t Group = A == 1 ? S : S | StreamSelector;
      Status |= fillNestedElement(Ctx, Fillers[A], *Children[A], OwnSizes[A],
                                  Element, Group);
      if (Status & 1)
        return Status;
    }
  return Status;
}

} // namespace vcc
