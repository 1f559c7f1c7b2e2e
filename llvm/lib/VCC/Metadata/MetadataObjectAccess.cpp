//===- MetadataObjectAccess.cpp - Stage slots, device memory, symbols -----===//
//
// The object services of the metadata builder: the stage slots of a
// program with their device memory, the memory for shader code and the two
// constant images, the symbol search and the choice of a program stage.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Metadata/MetadataContext.h"

#include "llvm/VGPU/ClientHandles.h"

#include <algorithm>
#include <cstring>

namespace vcc {

namespace {

// Memory kinds of the client allocator by allocation type 1 to 5.
uint32_t memoryKind(uint32_t Type) {
  static const uint32_t Kinds[] = {2, 0, 3, 4, 5};
  return Type >= 1 && Type <= 5 ? Kinds[Type - 1] : 1;
}

constexpr uint32_t SymbolEntrySize = 168;

} // namespace

void MetadataContext::switchToStageSlot(uint32_t Slot) {
  if (Slot >= NumMetadataStageSlots || CurrentSlot >= NumMetadataStageSlots)
    return;
  MetadataObjectRecord Record;
  if (ProgramObjects)
    Record = ProgramObjects[Slot];
  else if (Slot == 0)
    Record = BaseObject;
  ObjectData = Record.Data;
  ObjectSize = Record.Data ? Record.Size : 0;
  invalidateSectionCache();

  if (ObjectData && ObjectSize >= ShaderObjectHeaderSize) {
    const ShaderObjectHeader *H = getObjectHeader();
    if (H && (H->objectFlags & 0x4))
      BinningObjects[Slot & 1] = {ObjectData, ObjectSize};
    const MetadataObjectRecord &Pair = BinningObjects[Slot & 1];
    if ((Slot == 8 || Slot == 9) && Pair.Data) {
      // The code stays the slot's own; the rest comes from the pair.
      const uint8_t *Code;
      ShaderObjectSectionEntry Entry;
      (void)findSection(SECT_SHADER_CODE, &Code, &Entry);
      ObjectData = Pair.Data;
      ObjectSize = Pair.Size;
    }
  }

  for (unsigned I = 0; I != 3; ++I)
    if (Slots[I].Size)
      SavedSlots[CurrentSlot][I] = Slots[I];
  for (unsigned I = 0; I != 3; ++I)
    Slots[I] = SavedSlots[Slot][I];
  CurrentSlot = Slot;
}

uint32_t MetadataContext::allocateShaderMemory(const uint8_t *Source,
                                               uint32_t Size, uint32_t Type,
                                               MetadataAllocationSlot &R) {
  R.Type = Type;
  if (!Pipeline && !Client) {
    // No device memory: a handle to four bytes of the context, nothing
    // copied.
    void *Dummy = Pool.Allocate(4, llvm::Align(4));
    std::memset(Dummy, 0, 4);
    R.Handle = vgpu::registerClientBlock(Dummy);
    PoolHandles.push_back(R.Handle);
    R.Size = Size;
    return 0;
  }
  uint32_t SourceSize = Size;
  if (Type == 0) {
    uint32_t Align = 128;
    if (const ShaderObjectHeader *H = getObjectHeader())
      Align = H->generationCode == 0 ? 32 : 128;
    else if (PatchResults && PatchResults->FamilyCode == 0)
      Align = 32;
    if (Align + Size - 1 <= Size) {
      report(
          "Unable to allocate shader code, overflow in calculating shader size.\n");
      return MetadataInvalidInput;
    }
    Size = (Size + Align - 1) / Align * Align;
  }
  // Nothing to hold: no block that nobody would release.
  if (Size == 0)
    return 0;

  uint8_t *Dest;
  if (Pipeline) {
    if (!Pipeline->Allocate) {
      report("Unable to allocate shader device memory, no callback "
             "available.\n");
      return 0;
    }
    // The hint word cannot carry the source's address on a 64-bit host.
    uint32_t Handle = R.Handle;
    Dest = static_cast<uint8_t *>(
        Pipeline->Allocate(Pipeline->Handle, Size, Type, 0, &Handle));
    if (!Dest) {
      report("Unable to allocate shader device memory via callback.\n");
      return MetadataNoMemory;
    }
    R.Handle = Handle;
  } else {
    R.Type = memoryKind(Type);
    Dest = Client->AllocateKind
               ? static_cast<uint8_t *>(
                     Client->AllocateKind(Client->Handle, Size, R.Type))
           : Client->Allocate
               ? static_cast<uint8_t *>(Client->Allocate(Client->Handle, Size))
               : nullptr;
    if (!Dest) {
      report("Unable to allocate shader device memory via callback.\n");
      return MetadataNoMemory;
    }
    R.Handle = vgpu::registerClientBlock(Dest);
  }
  uint32_t Copied = std::min(Size, SourceSize);
  if (Copied && Source)
    std::memcpy(Dest, Source, Copied);
  else
    Copied = 0;
  if (Size > Copied)
    std::memset(Dest + Copied, 0, Size - Copied);
  R.Size = Size;
  return 0;
}

uint32_t MetadataContext::ensureShaderCodeAllocation() {
  if (codeAllocation().Size)
    return 0;
  const uint8_t *Code = nullptr;
  uint32_t Size = 0;
  if (ObjectData) {
    ShaderObjectSectionEntry Entry;
    uint32_t Status = findSection(SECT_SHADER_CODE, &Code, &Entry);
    if (Status & 1)
      return Status;
    Size = Entry.size;
  } else if (PatchResults && PatchResults->Words) {
    // A patched shader runs its patched code.
    Code = reinterpret_cast<const uint8_t *>(PatchResults->Words);
    Size = PatchResults->NumWords * 8;
  }
  return allocateShaderMemory(Code, Size, 0, codeAllocation());
}

uint32_t MetadataContext::findSymbols(
    uint32_t Type, const uint32_t *Codes, uint32_t NumCodes,
    llvm::SmallVectorImpl<const uint8_t *> &Found, const uint32_t *Stream) {
  const uint8_t *Data;
  ShaderObjectSectionEntry Entry;
  uint32_t Status = findSection(Type, &Data, &Entry);
  if (Status & 1)
    return Status;
  for (uint32_t I = 0; I != Entry.count; ++I) {
    // The checked look-up keeps the section inside the object; an element
    // that does not hold a whole entry has no address.
    const uint8_t *Symbol = getSectionElement(Data, Entry, I);
    if (!Symbol || Entry.elementSize < SymbolEntrySize)
      return Status | 33;
    uint32_t Semantic = readObjectWord(Symbol + 4 * 33);
    for (uint32_t K = 0; K != NumCodes; ++K)
      if (Semantic == Codes[K] &&
          (!Stream || readObjectWord(Symbol + 4 * 25) == *Stream))
        Found.push_back(Symbol);
  }
  return Status;
}

uint32_t MetadataContext::selectStage(uint32_t OutputId) {
  if (OutputId == 0)
    return 1;
  invalidateSectionCache();
  if (OutputId > 38)
    return 0;
  if (!multiVariantAllocations)
    return 0;
  auto Present = [&](uint32_t Slot) {
    return ProgramObjects && ProgramObjects[Slot].Data &&
           ProgramObjects[Slot].Size != 0;
  };
  if (OutputId == 21 || OutputId == 37) {
    static const uint32_t Plain[] = {8, 6, 2}, Binning[] = {9, 7, 3};
    const uint32_t *Order = OutputId == 21 ? Plain : Binning;
    for (unsigned I = 0; I != 3; ++I) {
      if (!Present(Order[I]))
        continue;
      switchToStageSlot(Order[I]);
      const uint8_t *Data;
      ShaderObjectSectionEntry Entry;
      if (findSection(SECT_RESERVED_53, &Data, &Entry) & 1)
        return 0;
      return Entry.count != 0;
    }
    return 0;
  }
  uint32_t Slot;
  switch (OutputId) {
  case 17: Slot = 2; break;
  case 33: Slot = 3; break;
  case 18: Slot = 4; break;
  case 34: Slot = 5; break;
  case 19: Slot = 6; break;
  case 35: Slot = 7; break;
  case 20: Slot = 8; break;
  case 36: Slot = 9; break;
  case 22: Slot = 10; break;
  case 38: Slot = 11; break;
  default: return 0;
  }
  if (!Present(Slot))
    return 0;
  switchToStageSlot(Slot);
  return 1;
}

} // namespace vcc
