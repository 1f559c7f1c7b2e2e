//===- MetadataObjectFillers.cpp - Binary and allocation records ----------===//
//
// The records that tell the driver where the shader code is and which
// device memory the request produced. The memory of a stage slot is taken
// once: whichever record is filled first allocates, the others reuse the
// context's allocation slots.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"

#include "llvm/lib/VCC/Metadata/MetadataSchema.h"

#include <algorithm>
#include <cstring>

namespace vcc {

namespace {

void putWord(uint8_t *At, uint32_t V) { std::memcpy(At, &V, 4); }

// Member entries looked at after a STRUCT entry before giving up.
constexpr unsigned MaxMembers = 256;

uint32_t allocateFromSection(MetadataContext &Ctx, uint32_t Section,
                             uint32_t Type, MetadataAllocationSlot &Slot) {
  if (Slot.Size)
    return 0;
  const uint8_t *Data;
  ShaderObjectSectionEntry Entry;
  uint32_t Status = Ctx.findSection(Section, &Data, &Entry);
  if (Status & 1)
    return Status;
  return Ctx.allocateShaderMemory(Data, Entry.size, Type, Slot);
}

// Device memory of the current slot made and appended to List (code,
// default constants, immediate constants), each when not empty.
uint32_t listSlot(MetadataContext &Ctx,
                  llvm::SmallVectorImpl<MetadataAllocationSlot> &List) {
  uint32_t Status = Ctx.ensureShaderCodeAllocation();
  if (Status & 1)
    return Status;
  Status |= allocateFromSection(Ctx, SECT_DEF_CONST_BUF_TAB, 3,
                                Ctx.defaultCBAllocation());
  if (Status & 1)
    return Status;
  Status |= allocateFromSection(Ctx, SECT_IMM_CONST_BUF_TAB, 1,
                                Ctx.immediateCBAllocation());
  if (Status & 1)
    return Status;
  for (const MetadataAllocationSlot *S :
       {&Ctx.codeAllocation(), &Ctx.defaultCBAllocation(),
        &Ctx.immediateCBAllocation()})
    if (S->Size)
      List.push_back(*S);
  return Status;
}

// Every slot with an object, then back to the slot current before.
uint32_t listAllSlots(MetadataContext &Ctx,
                      llvm::SmallVectorImpl<MetadataAllocationSlot> &List) {
  uint32_t Saved = Ctx.currentStageSlot();
  uint32_t Status = 0;
  for (uint32_t Slot = 0; Slot != NumMetadataStageSlots; ++Slot) {
    Ctx.switchToStageSlot(Slot);
    if (!Ctx.objectData() || Ctx.objectSize() == 0)
      continue;
    Status |= listSlot(Ctx, List);
    if (Status & 1)
      break;
  }
  Ctx.switchToStageSlot(Saved);
  return Status;
}

// The array record {count, pointer} of elements Id from List, each element
// the first Words words of a slot.
uint32_t writeAllocationList(MetadataContext &Ctx,
                             const MetadataDescriptor &Entry, uint8_t *Record,
                             uint32_t Id, unsigned Words,
                             llvm::ArrayRef<MetadataAllocationSlot> List,
                             MetadataFixupList &Local) {
  uint32_t Declared = findElementRecordSize(Ctx, Entry, Id);
  if (!Declared)
    return MetadataInvalidInput;
  llvm::SmallVector<uint8_t, 64> Own;
  for (const MetadataAllocationSlot &S : List) {
    const uint32_t W[3] = {S.Size, S.Handle, S.Type};
    for (unsigned I = 0; I != Words; ++I) {
      uint8_t B[4];
      putWord(B, W[I]);
      Own.append(B, B + 4);
    }
  }
  putWord(Record, uint32_t(List.size()));
  return writeElementArray(Ctx, Own.data(), 4 * Words, uint32_t(List.size()),
                           Declared, Record + 4, Local);
}

} // namespace

uint32_t readSingleElement(MetadataContext &Ctx, uint32_t Type,
                           uint32_t MinBytes, const uint8_t *&Data) {
  uint32_t Status = Ctx.findSection(Type, &Data);
  if (Status & 1)
    return Status;
  ShaderObjectSectionEntry Entry;
  Ctx.findSection(Type, &Data, &Entry);
  if (Entry.size < MinBytes || Entry.elementSize < MinBytes) {
    Ctx.report("Inconsistent object data found.\n");
    return MetadataMajorMismatch;
  }
  return 0;
}

uint32_t findElementRecordSize(MetadataContext &Ctx,
                               const MetadataDescriptor &Entry, uint32_t Id) {
  const MetadataDescriptor *M = &Entry + 1;
  for (unsigned I = 0; I != MaxMembers && M->kind != MetadataDescriptorKind::End;
       ++I, ++M) {
    if (M->kind != MetadataDescriptorKind::Embed &&
        M->kind != MetadataDescriptorKind::Array)
      continue;
    const MetadataDescriptor *C = M->child;
    if (C && C->kind == MetadataDescriptorKind::Struct &&
        C->structureId() == Id && C->size)
      return C->size;
  }
  Ctx.report("Versioned child not found inside of descriptor.\n");
  return 0;
}

uint32_t writeElementArray(MetadataContext &Ctx, const uint8_t *Elements,
                           uint32_t OwnSize, uint32_t Count,
                           uint32_t DeclaredSize, uint8_t *Field,
                           MetadataFixupList &Local) {
  void *Block = nullptr;
  uint32_t Status =
      Ctx.allocateDynamicArray(DeclaredSize, Count, Field, &Block, Local);
  if (Status & 1)
    return Status;
  if (Count && !Block)
    return Status | MetadataNoMemory;
  uint32_t N = std::min(OwnSize, DeclaredSize);
  for (uint32_t I = 0; I != Count; ++I) {
    uint8_t *To = static_cast<uint8_t *>(Block) + size_t(I) * DeclaredSize;
    std::memcpy(To, Elements + size_t(I) * OwnSize, N);
    std::memset(To + N, 0, DeclaredSize - N);
  }
  return Status;
}

uint32_t fillShaderBinary(MetadataContext &Ctx, const MetadataDescriptor &,
                          uint8_t *Record, uint32_t, MetadataFixupList &Local) {
  std::memset(Record, 0, 8);
  const uint8_t *Code;
  ShaderObjectSectionEntry Entry;
  uint32_t Status = Ctx.findSection(SECT_SHADER_CODE, &Code, &Entry);
  if (Status & 1)
    return Status;
  putWord(Record, Entry.size);
  if (Entry.elementSize != 8) {
    Ctx.report("Invalid instruction size, error in compiler-generated "
               "metadata.\n");
    return MetadataInvalidInput;
  }
  void *Block = nullptr;
  Status |= Ctx.allocateDynamicArray(8, Entry.count, Record + 4, &Block, Local);
  if (Status & 1)
    return Status;
  if (Entry.count && !Block)
    return Status | MetadataNoMemory;
  // The look-up keeps the section's bytes inside the object.
  uint64_t Bytes = std::min<uint64_t>(uint64_t(Entry.count) * 8, Entry.size);
  if (Bytes)
    std::memcpy(Block, Code, Bytes);
  return Status;
}

uint32_t fillShaderDeviceAllocations(MetadataContext &Ctx,
                                     const MetadataDescriptor &Entry,
                                     uint8_t *Record, uint32_t,
                                     MetadataFixupList &Local) {
  std::memset(Record, 0, 8);
  llvm::SmallVector<MetadataAllocationSlot, 8> List;
  uint32_t Status = 0;
  if (Ctx.multiVariantAllocations) {
    Status = listAllSlots(Ctx, List);
  } else if (!Ctx.getObjectHeader()) {
    Status = Ctx.ensureShaderCodeAllocation();
    if (!(Status & 1) && Ctx.codeAllocation().Size)
      List.push_back(Ctx.codeAllocation());
  } else {
    const uint8_t *Stage, *Prealloc;
    Status = readSingleElement(Ctx, SECT_STAGE_INFO, 29 * 4, Stage);
    if (!(Status & 1))
      Status |= readSingleElement(Ctx, SECT_PREALLOC_CODE, 3 * 4, Prealloc);
    if (Status & 1)
      return Status;
    auto W = [](const uint8_t *At, unsigned I) {
      return readObjectWord(At + 4 * I);
    };
    if (W(Prealloc, 2)) {
      List.push_back({W(Prealloc, 2), W(Prealloc, 0), 0});
    } else {
      Status |= Ctx.ensureShaderCodeAllocation();
      if (Status & 1)
        return Status;
      if (Ctx.codeAllocation().Size)
        List.push_back(Ctx.codeAllocation());
    }
    const struct {
      unsigned SizeWord, HandleWord;
      uint32_t Section, Type;
      MetadataAllocationSlot &Slot;
    } Buffers[] = {{28, 26, SECT_DEF_CONST_BUF_TAB, 3, Ctx.defaultCBAllocation()},
                   {6, 4, SECT_IMM_CONST_BUF_TAB, 1,
                    Ctx.immediateCBAllocation()}};
    for (const auto &B : Buffers) {
      if (W(Stage, B.SizeWord)) {
        List.push_back({W(Stage, B.SizeWord), W(Stage, B.HandleWord), 0});
        continue;
      }
      Status |= allocateFromSection(Ctx, B.Section, B.Type, B.Slot);
      if (Status & 1)
        return Status;
      if (B.Slot.Size)
        List.push_back(B.Slot);
    }
  }
  if (Status & 1)
    return Status;
  return Status | writeAllocationList(Ctx, Entry, Record,
                                      uint32_t(MetadataRecordId::
                                                   ORVANE_DEVICE_ALLOCATION),
                                      2, List, Local);
}

uint32_t fillShaderDeviceTypedAllocations(MetadataContext &Ctx,
                                          const MetadataDescriptor &Entry,
                                          uint8_t *Record, uint32_t,
                                          MetadataFixupList &Local) {
  std::memset(Record, 0, 8);
  llvm::SmallVector<MetadataAllocationSlot, 8> List;
  uint32_t Status = 0;
  if (Ctx.multiVariantAllocations) {
    Status = listAllSlots(Ctx, List);
  } else {
    Status = Ctx.ensureShaderCodeAllocation();
    if (Status & 1)
      return Status;
    if (!Ctx.getObjectHeader()) {
      if (Ctx.codeAllocation().Size)
        List.push_back(Ctx.codeAllocation());
    } else {
      Status |= listSlot(Ctx, List);
    }
  }
  if (Status & 1)
    return Status;
  return Status |
         writeAllocationList(
             Ctx, Entry, Record,
             uint32_t(MetadataRecordId::ORVANE_DEVICE_TYPED_ALLOCATION), 3,
             List, Local);
}

uint32_t fillNamedShaderHandles(MetadataContext &Ctx, const MetadataDescriptor &,
                                uint8_t *Record, uint32_t,
                                MetadataFixupList &) {
  const uint8_t *Stage, *Prealloc;
  uint32_t Status = readSingleElement(Ctx, SECT_STAGE_INFO, 29 * 4, Stage);
  if (Status & 1)
    return Status;
  Status |= readSingleElement(Ctx, SECT_PREALLOC_CODE, 3 * 4, Prealloc);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 24);
  uint32_t Words[6] = {
      readObjectWord(Prealloc + 8),  readObjectWord(Prealloc + 0),
      readObjectWord(Stage + 4 * 6), readObjectWord(Stage + 4 * 4),
      readObjectWord(Stage + 4 * 28), readObjectWord(Stage + 4 * 26)};
  if (!Words[4]) {
    Status |= allocateFromSection(Ctx, SECT_DEF_CONST_BUF_TAB, 3,
                                  Ctx.defaultCBAllocation());
    if (Status & 1)
      return Status;
    Words[4] = Ctx.defaultCBAllocation().Size;
    Words[5] = Ctx.defaultCBAllocation().Handle;
  }
  if (!Words[2]) {
    Status |= allocateFromSection(Ctx, SECT_IMM_CONST_BUF_TAB, 1,
                                  Ctx.immediateCBAllocation());
    if (Status & 1)
      return Status;
    Words[2] = Ctx.immediateCBAllocation().Size;
    Words[3] = Ctx.immediateCBAllocation().Handle;
  }
  if (!Words[0]) {
    Status |= Ctx.ensureShaderCodeAllocation();
    if (Status & 1)
      return Status;
    Words[0] = Ctx.codeAllocation().Size;
    Words[1] = Ctx.codeAllocation().Handle;
  }
  for (unsigned I = 0; I != 6; ++I)
    putWord(Record + 4 * I, Words[I]);
  return Status;
}

} // namespace vcc
