//===- MetadataBindlessFiller.cpp - The bindless mapping record -----------===//
//
// For each hardware slot type and set of stages, the API bindless groups
// that ordinary hardware slots emulate, and which slots each range of a
// group lands in.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"

#include "llvm/lib/VCC/Metadata/MetadataSchema.h"

#include <algorithm>
#include <cstring>

namespace vcc {

namespace {

void putWord(uint8_t *At, uint32_t V) { writeObjectWord(At, V); }

constexpr const char *NoEntry = "Unable to get bindless group mapping entry.\n";

// One element of the group-mapping section.
struct GroupMapping {
  uint32_t Mask, Group, Resource, NumEntries, Offset, SlotType, HwSlot;
};

using R = MetadataRecordId;

// One ORVANE_BINDLESS_GROUP_EMULATION_DATA for G: the ranges of every
// element equal to it in stages, group, resource and slot type.
uint32_t buildGroupEmulation(MetadataContext &Ctx,
                             const MetadataDescriptor &Record,
                             llvm::ArrayRef<GroupMapping> All,
                             const GroupMapping &G, uint8_t *Element,
                             MetadataFixupList &Local) {
  uint32_t Declared = findElementRecordSize(
      Ctx, Record, uint32_t(R::ORVANE_BINDLESS_EMULATION_MAPPING_RANGE));
  if (!Declared)
    return MetadataInvalidInput;
  llvm::SmallVector<uint8_t, 48> Own;
  uint32_t Count = 0;
  for (const GroupMapping &S : All) {
    if (S.Mask != G.Mask || S.Group != G.Group || S.Resource != G.Resource ||
        S.SlotType != G.SlotType)
      continue;
    uint8_t B[12];
    putWord(B, S.Offset);
    putWord(B + 4, S.HwSlot);
    putWord(B + 8, S.NumEntries);
    Own.append(B, B + 12);
    ++Count;
  }
  putWord(Element, G.Resource);
  putWord(Element + 4, G.Group);
  putWord(Element + 8, Count);
  return writeElementArray(Ctx, Own.data(), 12, Count, Declared, Element + 12,
                           Local);
}

// One ORVANE_BINDLESS_MAPPING_DATA for merged entry T.
uint32_t buildMappingData(MetadataContext &Ctx,
                          const MetadataDescriptor &Record,
                          llvm::ArrayRef<GroupMapping> All,
                          const GroupMapping &T, uint8_t *Element,
                          MetadataFixupList &Local) {
  uint32_t HwSlots = 0;
  llvm::SmallVector<GroupMapping, 8> Groups;
  for (const GroupMapping &S : All) {
    if (S.SlotType != T.SlotType || !(S.Mask & T.Mask))
      continue;
    HwSlots = std::max(HwSlots, S.HwSlot + 1);
    if (std::none_of(Groups.begin(), Groups.end(), [&](const GroupMapping &C) {
          return C.Group == S.Group && C.Resource == S.Resource;
        }))
      Groups.push_back(S);
  }
  putWord(Element, T.SlotType);
  putWord(Element + 4, T.Mask);
  putWord(Element + 8, HwSlots);
  putWord(Element + 12, uint32_t(Groups.size()));
  const MetadataDescriptor *Child = findElementRecord(
      Ctx, Record, uint32_t(R::ORVANE_BINDLESS_GROUP_EMULATION_DATA));
  if (!Child)
    return MetadataInvalidInput;
  void *Block = nullptr;
  uint32_t Count = uint32_t(Groups.size());
  uint32_t Status = Ctx.allocateDynamicArray(Child->size, Count, Element + 20,
                                             &Block, Local);
  if (Status & 1)
    return Status;
  if (Count && !Block)
    return Status | MetadataNoMemory;
  for (uint32_t I = 0; I != Count; ++I) {
    uint8_t *E = static_cast<uint8_t *>(Block) + size_t(I) * Child->size;
    Status |= buildNestedElement(
        Ctx, 16, Child->size, E, [&](uint8_t *Scratch, MetadataFixupList &L) {
          return buildGroupEmulation(Ctx, *Child, All, Groups[I], Scratch, L);
        });
    if (Status & 1)
      return Status;
  }
  return Status;
}

} // namespace

uint32_t fillBindlessData(MetadataContext &Ctx, const MetadataDescriptor &Entry,
                          uint8_t *Record, uint32_t, MetadataFixupList &Local) {
  std::memset(Record, 0, 12);
  const uint8_t *Groups, *Support;
  ShaderObjectSectionEntry GroupTable, SupportTable;
  uint32_t Status = Ctx.findSection(SECT_RESERVED_48, &Groups, &GroupTable);
  if (Status & 1)
    return Status;
  Status |= Ctx.findSection(SECT_RESERVED_49, &Support, &SupportTable);
  if (Status & 1)
    return Status;
  // An object without bindless resources has both sections empty.
  if (GroupTable.count == 0 && SupportTable.count == 0)
    return Status;
  Status |= Ctx.findSection(SECT_RESERVED_49, &Support);
  if (Status & 1)
    return Status;
  const uint8_t *SupportElement =
      MetadataContext::getSectionElement(Support, SupportTable, 0);
  if (!SupportElement || SupportTable.elementSize < 4) {
    Ctx.report("Inconsistent object data found.\n");
    return Status | MetadataMajorMismatch;
  }

  llvm::SmallVector<GroupMapping, 8> All;
  for (uint32_t I = 0; I != GroupTable.count; ++I) {
    const uint8_t *E = MetadataContext::getSectionElement(Groups, GroupTable, I);
    if (!E || GroupTable.elementSize < 7 * 4) {
      Ctx.report(NoEntry);
      return Status | MetadataInvalidInput;
    }
    GroupMapping G;
    uint32_t *W[7] = {&G.Mask,   &G.Group,    &G.Resource, &G.NumEntries,
                      &G.Offset, &G.SlotType, &G.HwSlot};
    for (unsigned K = 0; K != 7; ++K)
      *W[K] = readObjectWord(E + 4 * K);
    All.push_back(G);
  }

  llvm::SmallVector<GroupMapping, 8> Merged;
  for (const GroupMapping &E : All) {
    GroupMapping Cur = E;
    bool Dropped = false;
    for (GroupMapping &M : Merged) {
      if (M.SlotType != Cur.SlotType)
        continue;
      if (M.Mask == Cur.Mask) {
        Dropped = true;
        break;
      }
      if (!(M.Mask & Cur.Mask))
        continue;
      if ((M.Mask & Cur.Mask) == M.Mask)
        Cur.Mask ^= M.Mask;
      else
        M.Mask ^= Cur.Mask;
    }
    if (!Dropped)
      Merged.push_back(Cur);
  }

  uint32_t S = readObjectWord(SupportElement);
  uint32_t Flags = (S & 7) | ((S >> 4) & 1) << 3 | ((S >> 3) & 1) << 4 |
                   ((S >> 5) & 1) << 5;
  putWord(Record + 8, Flags);
  uint32_t Count = uint32_t(Merged.size());
  putWord(Record, Count);
  const MetadataDescriptor *Child =
      findElementRecord(Ctx, Entry, uint32_t(R::ORVANE_BINDLESS_MAPPING_DATA));
  if (!Child)
    return Status | MetadataInvalidInput;
  void *Block = nullptr;
  Status |=
      Ctx.allocateDynamicArray(Child->size, Count, Record + 4, &Block, Local);
  if (Status & 1)
    return Status;
  if (Count && !Block)
    return Status | MetadataNoMemory;
  for (uint32_t I = 0; I != Count; ++I) {
    uint8_t *E = static_cast<uint8_t *>(Block) + size_t(I) * Child->size;
    Status |= buildNestedElement(
        Ctx, 28, Child->size, E, [&](uint8_t *Scratch, MetadataFixupList &L) {
          return buildMappingData(Ctx, *Child, All, Merged[I], Scratch, L);
        });
    if (Status & 1)
      return Status;
  }
  return Status;
}

} // namespace vcc
