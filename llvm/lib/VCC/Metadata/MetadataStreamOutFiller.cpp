//===- MetadataStreamOutFiller.cpp - The ORVANE_SO_DATA record ------------===//
//
// The stream output of the last geometry-processing stage: the outputs
// written to buffers (merged where they continue each other), the buffers,
// and the stream sent to the rasterizer. Under strict validation every VPC
// slot of a stream is taken once at most.
//
//===----------------------------------------------------------------------===//

#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"
#include "llvm/lib/VCC/Metadata/MetadataSchema.h"

#include "llvm/ADT/BitVector.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vcc {

namespace {

void putWord(uint8_t *At, uint32_t V) { std::memcpy(At, &V, 4); }
uint32_t word(const uint8_t *Element, unsigned I) {
  return readObjectWord(Element + 4 * I);
}

struct StreamOutElement {
  uint32_t Stream, Vpc, Count, Offset, Buffer;
};

} // namespace

uint32_t fillSOData(MetadataContext &Ctx, const MetadataDescriptor &Entry,
                    uint8_t *Record, uint32_t, MetadataFixupList &Local) {
  const uint8_t *Outs, *Buffers, *Raster;
  ShaderObjectSectionEntry OutsE, BuffersE, RasterE;
  uint32_t Status = Ctx.findSection(SECT_RESERVED_53, &Outs, &OutsE);
  if (Status & 1)
    return Status;
  Status |= Ctx.findSection(SECT_RESERVED_54, &Buffers, &BuffersE);
  if (Status & 1)
    return Status;
  Status |= Ctx.findSection(SECT_RESERVED_55, &Raster, &RasterE);
  if (Status & 1)
    return Status;
  uint32_t ElementSize = findElementRecordSize(
      Ctx, Entry, uint32_t(MetadataRecordId::ORVANE_SO_ELEMENT));
  uint32_t BufferSize = findElementRecordSize(
      Ctx, Entry, uint32_t(MetadataRecordId::ORVANE_SO_BUFFER));
  if (!ElementSize || !BufferSize)
    return Status | MetadataInvalidInput;
  std::memset(Record, 0, 20);
  if (RasterE.count) {
    const uint8_t *E = MetadataContext::getSectionElement(Raster, RasterE, 0);
    if (!E || RasterE.elementSize < 4) {
      Ctx.report("Inconsistent object data found.\n");
      return Status | MetadataMajorMismatch;
    }
    putWord(Record, word(E, 0));
  }

  const ShaderObjectHeader *H = Ctx.getObjectHeader();
  uint32_t Base = H && H->generationCode < 2 ? 8 : 0;
  llvm::BitVector Taken[4];
  for (llvm::BitVector &T : Taken)
    T.resize(128);
  std::vector<StreamOutElement> Elements;
  for (uint32_t I = 0; I != OutsE.count; ++I) {
    const uint8_t *E = MetadataContext::getSectionElement(Outs, OutsE, I);
    if (!E || OutsE.elementSize < 24) {
      Ctx.report("Unable to get Stream out entry.\n");
      return Status | MetadataInvalidInput;
    }
    uint32_t Stream = word(E, 0);
    if (Stream >= 4) {
      Ctx.report("Invalid stream index found in stream out metadata.\n");
      return Status | 257;
    }
    uint32_t Vpc = Base + ((word(E, 1) & 0xFFFFF) * 4 | (word(E, 2) & 3));
    uint32_t Count = word(E, 3), Offset = word(E, 4), Buffer = word(E, 5);
    if (Ctx.strictValidation) {
      if (Count > 128 || Vpc >= 128 || Vpc + Count > 128) {
        Ctx.report("Invalid VPC index found in stream out metadata.\n");
        return Status | 257;
      }
      for (uint32_t S = Vpc; S != Vpc + Count; ++S)
        if (Taken[Stream][S]) {
          Ctx.report("VPC index used in multiple stream out entries.\n");
          return Status | 0x20000005u;
        }
      Taken[Stream].set(Vpc, Vpc + Count);
    }
    bool Merged = false;
    for (StreamOutElement &P : Elements)
      if (P.Stream == Stream && P.Buffer == Buffer &&
          P.Vpc + P.Count == Vpc && P.Offset + 4 * P.Count == Offset) {
        P.Count += Count;
        Merged = true;
        break;
      }
    if (!Merged)
      Elements.push_back({Stream, Vpc, Count, Offset, Buffer});
  }

  std::vector<uint8_t> Own;
  for (const StreamOutElement &P : Elements) {
    uint8_t Out[24];
    putWord(Out + 0, P.Stream);
    putWord(Out + 4, P.Vpc >> 2);
    putWord(Out + 8, P.Vpc & 3);
    putWord(Out + 12, P.Count);
    putWord(Out + 16, P.Offset);
    putWord(Out + 20, P.Buffer);
    Own.insert(Own.end(), Out, Out + 24);
  }
  putWord(Record + 4, uint32_t(Elements.size()));
  Status |= writeElementArray(Ctx, Own.data(), 24, uint32_t(Elements.size()),
                              ElementSize, Record + 12, Local);
  if (Status & 1)
    return Status;

  std::vector<std::pair<uint32_t, uint32_t>> Pairs;
  for (uint32_t I = 0; I != BuffersE.count; ++I) {
    const uint8_t *E = MetadataContext::getSectionElement(Buffers, BuffersE, I);
    if (!E || BuffersE.elementSize < 8) {
      Ctx.report("Unable to get Stream out Buffer entry.\n");
      return Status | MetadataInvalidInput;
    }
    std::pair<uint32_t, uint32_t> P{word(E, 0), word(E, 1)};
    if (std::find(Pairs.begin(), Pairs.end(), P) == Pairs.end())
      Pairs.push_back(P);
  }
  std::vector<uint8_t> OwnBuffers;
  for (const auto &P : Pairs) {
    uint8_t Out[8];
    putWord(Out, P.first);
    putWord(Out + 4, P.second);
    OwnBuffers.insert(OwnBuffers.end(), Out, Out + 8);
  }
  putWord(Record + 8, uint32_t(Pairs.size()));
  return Status | writeElementArray(Ctx, OwnBuffers.data(), 8,
                                    uint32_t(Pairs.size()), BufferSize,
                                    Record + 16, Local);
}

} // namespace vcc
