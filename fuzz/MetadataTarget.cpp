//===- MetadataTarget.cpp - Fuzz target: checked metadata block reads ----===//
//
// The first byte picks one of the descriptor lists, the rest is a metadata
// block. The block is checked against the list, then every record, array
// element and text the list leads to is read through the typed reads. No
// read may leave the block (the sanitizers see to that), and a block the
// check accepted must read whole: a typed read that fails there is a
// finding. The metadata tool then prints the block and compares it with
// itself: neither may read outside it, the dump's status is 0 or 5, and a
// block never differs from itself.
//
//===----------------------------------------------------------------------===//
#include "FuzzTargets.h"

#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"
#include "llvm/lib/VCC/MetadataTool/MetadataTool.h"

#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

using namespace vcc;
using namespace vglc_fuzz;

namespace {

// Large enough for the largest record.
struct RawRecord {
  uint8_t Bytes[64];
  uint32_t word(uint32_t Offset) const {
    uint32_t W = 0;
    if (Offset + 4 <= sizeof(Bytes))
      std::memcpy(&W, Bytes + Offset, 4);
    return W;
  }
};

class BlockReader {
public:
  BlockReader(MetadataBlockView View, bool Valid)
      : View(View), Valid(Valid), Budget(4 * View.size + 64) {}

  void list(const MetadataDescriptor *List, uint64_t Base, unsigned Depth) {
    if (Depth > 32)
      return;
    for (; List->kind != MetadataDescriptorKind::End; ++List) {
      switch (List->kind) {
      case MetadataDescriptorKind::Embed:
        list(List->child, Base + List->offset, Depth + 1);
        break;
      case MetadataDescriptorKind::Struct:
        record(List->structureId(), List->size, Base, Depth);
        return;
      case MetadataDescriptorKind::Array: {
        uint32_t Element = 0;
        if (!readMetadataWord(View, Base + List->offset, Element))
          expectInvalid("an element pointer outside the block");
        else if (Element && View.contains(Element, List->size))
          list(List->child, Element, Depth + 1);
        else if (Element)
          expectInvalid("an element outside the block");
        break;
      }
      default:
        return;
      }
    }
  }

private:
  void expectInvalid(const char *What) {
    if (Valid)
      fail("metadata", std::string("an accepted block has ") + What);
  }

  bool spend() { return Budget-- > 0; }

  void record(uint32_t Id, uint32_t Declared, uint64_t At, unsigned Depth) {
    const MetadataRecordInfo *Info = metadataRecord(Id);
    if (!Info || Depth > 32 || !spend())
      return;
    RawRecord Raw;
    uint32_t Known = std::min(Declared, Info->Size);
    if (!readMetadataRecord(View, At, Known, Raw)) {
      expectInvalid("a record outside the block");
      return;
    }
    if (Declared > Known && !View.contains(At, Declared))
      expectInvalid("a record cut by the end of the block");
    const MetadataMember *Members = metadataMembers() + Info->FirstMember;
    for (unsigned I = 0; I != Info->NumMembers; ++I) {
      const MetadataMember &M = Members[I];
      if (M.Kind == MetadataMemberKind::Embed) {
        if (M.Offset < Known)
          record(uint32_t(M.Child),
                 std::min(Known - M.Offset, metadataRecord(M.Child)->Size),
                 At + M.Offset, Depth + 1);
        continue;
      }
      if (!M.isOffset() || M.Offset + 4 > Known)
        continue;
      uint32_t Target = Raw.word(M.Offset);
      if (M.Kind == MetadataMemberKind::Text) {
        if (Target && !metadataText(View, Target))
          expectInvalid("a text without its NUL");
        continue;
      }
      uint32_t Count =
          M.CountOffset + 4 <= Known ? Raw.word(M.CountOffset) : 0;
      if (!Count)
        continue;
      if (M.Kind != MetadataMemberKind::Records) {
        if (!metadataBytes(View, Target,
                           uint64_t(Count) * M.elementSize()))
          expectInvalid("an array outside the block");
        continue;
      }
      for (uint32_t K = 0; K != Count; ++K) {
        RawRecord Element;
        if (!spend())
          return;
        if (!readMetadataElement(View, Target, Count, K, M.elementSize(),
                                 Element)) {
          expectInvalid("an array element outside the block");
          break;
        }
        record(uint32_t(M.Child), M.elementSize(),
               uint64_t(Target) + uint64_t(K) * M.elementSize(), Depth + 1);
      }
    }
  }

  MetadataBlockView View;
  bool Valid;
  int64_t Budget; // bounds the reads of blocks the check refused
};

} // namespace

int vglc_fuzz::runMetadataBlockReader(const uint8_t *Data, size_t Size) {
  if (Size == 0 || Size > UINT32_MAX)
    return 0;
  const NamedMetadataDescriptor &Layout =
      metadataDescriptorLists()[Data[0] % numMetadataDescriptorLists()];
  size_t BlockSize = Size - 1;
  // An exact copy, so that a read past the end is a sanitizer report.
  std::unique_ptr<uint8_t[]> Block(new uint8_t[BlockSize ? BlockSize : 1]);
  if (BlockSize)
    std::memcpy(Block.get(), Data + 1, BlockSize);
  MetadataBlockView View(Block.get(), BlockSize);
  std::string Message;
  uint32_t Status = validateMetadataBlock(View, Layout.List, &Message);
  if (Status != MetadataOk && Status != MetadataFailure)
    fail("metadata", "status " + std::to_string(Status));
  if ((Status == MetadataOk) != Message.empty())
    fail("metadata", "status and message disagree: " + Message);
  BlockReader(View, Status == MetadataOk).list(Layout.List, 0, 0);

  llvm::raw_null_ostream Null;
  uint32_t Dump = dumpMetadata(Null, nullptr, Layout.List, View);
  if (Dump != MetadataOk && Dump != MetadataFailure)
    fail("metadata", "dump status " + std::to_string(Dump));
  uint32_t Compare = compareMetadata(Null, nullptr, View, View, Layout.List);
  if (Compare & MetadataDifference)
    fail("metadata", "a block differs from itself");
  return 0;
}
