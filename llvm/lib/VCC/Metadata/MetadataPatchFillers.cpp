//===- MetadataPatchFillers.cpp - Initial textures and patch points -------===//
//
// The texture loads the hardware performs before a fragment shader starts,
// the places in the code the shader patcher may rewrite, and, after
// patching, the texture slots the patched code reads instead.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"

#include "llvm/lib/VCC/Metadata/MetadataSchema.h"

#include <cstring>
#include <string>

namespace vcc {

namespace {

constexpr uint32_t None = 0xFFFFFFFFu;
constexpr uint32_t MaxPatchTextures = 128;
constexpr uint32_t MaxPatchSamplers = 32;
constexpr const char *Inconsistent = "Inconsistent object data found.\n";

void putWord(uint8_t *At, uint32_t V) { writeObjectWord(At, V); }

uint32_t wordOf(const uint8_t *Element, unsigned I) {
  return readObjectWord(Element + 4 * I);
}

uint32_t metadataError(MetadataContext &Ctx, const char *What) {
  Ctx.report((std::string(What) + ", error in compiler-generated metadata.\n")
                 .c_str());
  return MetadataInvalidInput;
}

using R = MetadataRecordId;

// Elements collected for one array member.
struct ElementList {
  llvm::SmallVector<uint8_t, 64> Bytes;
  uint32_t Count = 0;
  void add(std::initializer_list<uint32_t> Words) {
    for (uint32_t W : Words) {
      uint8_t B[4];
      putWord(B, W);
      Bytes.append(B, B + 4);
    }
    ++Count;
  }
};

// Writes List as the array of element record Id behind Field.
uint32_t writeList(MetadataContext &Ctx, const MetadataDescriptor &Entry, R Id,
                   const ElementList &List, uint32_t OwnSize, uint8_t *Field,
                   MetadataFixupList &Local) {
  uint32_t Declared = findElementRecordSize(Ctx, Entry, uint32_t(Id));
  if (!Declared)
    return MetadataInvalidInput;
  return writeElementArray(Ctx, List.Bytes.data(), OwnSize, List.Count,
                           Declared, Field, Local);
}

// A 128-bit texture mask and its BITMASK array {numWords, words}.
struct TextureMask {
  uint32_t Words[4] = {};
  bool setRange(MetadataContext &Ctx, uint32_t Base, uint32_t Count) {
    uint64_t End = uint64_t(Base) + Count;
    // A range may end at the last slot.
    if (End > MaxPatchTextures) {
      Ctx.report("Unexpectedly high texture index in patching metadata.\n");
      return false;
    }
    for (uint64_t I = Base; I != End; ++I)
      Words[I / 32] |= 1u << (I % 32);
    return true;
  }
  uint32_t write(MetadataContext &Ctx, uint8_t *Field,
                 MetadataFixupList &Local) const {
    uint32_t NumWords = 0;
    for (uint32_t I = 0; I != 4; ++I)
      if (Words[I])
        NumWords = I + 1;
    putWord(Field, NumWords);
    void *Block = nullptr;
    uint32_t Status =
        Ctx.allocateDynamicArray(4, NumWords, Field + 4, &Block, Local);
    if (Status & 1)
      return Status;
    if (NumWords && !Block)
      return Status | MetadataNoMemory;
    for (uint32_t I = 0; I != NumWords; ++I)
      putWord(static_cast<uint8_t *>(Block) + 4 * I, Words[I]);
    return Status;
  }
};

// Calls Add(words) for each element of patch-point section Type (Words
// words each, at most 5): 0, 5 or 129.
template <typename F>
uint32_t readPatchSection(MetadataContext &Ctx, uint32_t Type, unsigned Words,
                          F Add) {
  const uint8_t *Data;
  ShaderObjectSectionEntry Table;
  uint32_t Status = Ctx.findSection(Type, &Data, &Table);
  if (Status & 1)
    return Status;
  for (uint32_t I = 0; I != Table.count; ++I) {
    const uint8_t *E = MetadataContext::getSectionElement(Data, Table, I);
    if (!E || Table.elementSize < 4 * Words) {
      Ctx.report(Inconsistent);
      return Status | MetadataMajorMismatch;
    }
    uint32_t W[5] = {};
    for (unsigned K = 0; K != Words; ++K)
      W[K] = wordOf(E, K);
    if (!Add(W))
      return Status | MetadataInvalidInput;
  }
  return Status;
}

uint32_t swizzle(uint32_t Code) { return Code == 6 ? 7 : Code; }

// One initial-texture load element converted and checked: 0 or 5.
uint32_t convertLoad(MetadataContext &Ctx, const uint8_t *E, uint32_t Out[9]) {
  uint32_t W[12];
  for (unsigned K = 0; K != 12; ++K)
    W[K] = wordOf(E, K);
  uint32_t Opcode = W[6] < 7 ? W[6] : None;
  bool ConstMul = W[7] & 1;
  uint32_t Flags = (W[5] < 7 && W[5] % 2 == 0) ? 1 : 0;
  if (ConstMul) {
    Flags |= 2;
    for (unsigned K = 0; K != 8; ++K)
      Flags |= swizzle((W[8] >> (3 * K)) & 7) << (2 + 3 * K);
  }
  bool Bindless = W[9] & 1;
  if (Bindless)
    Flags |= 1u << 26;
  if (ConstMul && Opcode != 1)
    return metadataError(Ctx, "Invalid Texture * Const is limited to sam "
                              "opcode only.");
  if (ConstMul && W[5] != 0)
    return metadataError(Ctx, "Invalid Texture * Const is only enable when "
                              "fp16 is the return GPR format.");
  if (W[4] >= 16)
    return metadataError(Ctx, "Invalid initial texture destination mask");
  if (W[3] >= 64)
    return metadataError(Ctx, "Invalid initial texture destination register");
  if (Opcode == None)
    return metadataError(Ctx, "Invalid initial texture opcode");
  if (W[1] >= 16)
    return metadataError(Ctx, "Invalid initial texture sampler ID");
  if (W[2] >= 32)
    return metadataError(Ctx, "Invalid initial texture texture ID");
  if (W[0] >= 127)
    return metadataError(Ctx, "Invalid initial texture texture UV location");
  if (Opcode == 6 && W[4] != 3 && W[4] != 12)
    return metadataError(Ctx, "Invalid Fast color bypass: writeMask for "
                              "InitialBary is not 0x3 or 0xc");
  const uint32_t V[9] = {W[0], W[1],   W[2],  W[3],
                         W[4], Opcode, Flags, Bindless ? W[10] : 0,
                         Bindless ? W[11] : 0};
  std::memcpy(Out, V, sizeof(V));
  return 0;
}

} // namespace

uint32_t fillInitialTextureData(MetadataContext &Ctx,
                                const MetadataDescriptor &Entry,
                                uint8_t *Record, uint32_t,
                                MetadataFixupList &Local) {
  std::memset(Record, 0, 20);
  putWord(Record + 4, None);
  putWord(Record + 16, None);
  const uint8_t *Loads, *Info;
  ShaderObjectSectionEntry LoadTable, InfoTable;
  if ((Ctx.findSection(SECT_INIT_TEX_LOAD_TAB, &Loads, &LoadTable) & 1) ||
      (Ctx.findSection(SECT_INIT_TEX_INFO, &Info, &InfoTable) & 1) ||
      InfoTable.count == 0)
    return 0;
  const uint8_t *InfoElement =
      MetadataContext::getSectionElement(Info, InfoTable, 0);
  if (!InfoElement || InfoTable.elementSize < 8) {
    Ctx.report(Inconsistent);
    return MetadataMajorMismatch;
  }
  ElementList List;
  llvm::SmallVector<uint32_t, 4> Opcodes;
  bool ConstMul = false;
  for (uint32_t I = 0; I != LoadTable.count; ++I) {
    const uint8_t *E = MetadataContext::getSectionElement(Loads, LoadTable, I);
    if (!E || LoadTable.elementSize < 48) {
      Ctx.report(Inconsistent);
      return MetadataMajorMismatch;
    }
    uint32_t V[9] = {};
    if (uint32_t Status = convertLoad(Ctx, E, V))
      return Status;
    List.add({V[0], V[1], V[2], V[3], V[4], V[5], V[6], V[7], V[8]});
    Opcodes.push_back(V[5]);
    ConstMul |= (V[6] >> 1) & 1;
  }
  uint32_t NumLoads = List.Count;
  uint32_t InfoFlags = wordOf(InfoElement, 0) & 7;
  bool ConstColor = InfoFlags & 4;
  putWord(Record + 8, NumLoads);
  if (ConstColor || ConstMul)
    putWord(Record + 16, wordOf(InfoElement, 1));

  const uint8_t *Code;
  ShaderObjectSectionEntry CodeTable;
  uint32_t Status = Ctx.findSection(SECT_SHADER_CODE, &Code, &CodeTable);
  if (Status & 1)
    return Status;
  uint32_t Flags = InfoFlags;
  if (CodeTable.size == 8) {
    if (NumLoads == 2 && Opcodes[0] == 6 && Opcodes[1] == 6)
      Flags |= 1u << 3;
    else if (NumLoads == 1 && Opcodes[0] >= 1 && Opcodes[0] <= 5)
      Flags |= 1u << 4;
  }
  putWord(Record, Flags);
  if (ConstColor && NumLoads)
    return metadataError(Ctx, "Invalid Const color bypass enable but num of "
                              "initialTexture is non-zero!");
  if (NumLoads && !ConstColor) {
    uint32_t IJ = None;
    for (uint32_t I = 0; I != 6; ++I) {
      const uint8_t *S;
      Status |= findSingleSymbol(Ctx, SECT_EXTRA_SYM_TAB,
                                 baryIndexToSemantic(I), S, nullptr);
      if (Status & 1)
        return Status;
      if (!S)
        continue;
      Status |= requirePrecision(Ctx, S, false);
      if (Status & 1)
        return Status;
      if (entryRegisterId(S, true) != 0)
        continue;
      if (IJ != None)
        return Status | metadataError(Ctx, "Invalid bary coordinate "
                                           "locations, multiple found with "
                                           "the same register location");
      IJ = I;
    }
    if (IJ == None)
      return Status |
             metadataError(Ctx, "Invalid initial texture bary coordinate");
    putWord(Record + 4, IJ);
  }
  return Status | writeList(Ctx, Entry, R::ORVANE_INITIAL_TEXTURE_LOAD, List,
                            36, Record + 12, Local);
}

uint32_t fillASTCPatchingInfo(MetadataContext &Ctx,
                              const MetadataDescriptor &Entry, uint8_t *Record,
                              uint32_t, MetadataFixupList &Local) {
  std::memset(Record, 0, 24);
  TextureMask Mask;
  ElementList Static, Dynamic;
  uint32_t Status =
      readPatchSection(Ctx, SECT_ASTC_STATIC_READS, 2, [&](const uint32_t *W) {
        Static.add({W[0], W[1]});
        return Mask.setRange(Ctx, W[1], 1);
      });
  if (Status & 1)
    return Status;
  Status |=
      readPatchSection(Ctx, SECT_ASTC_DYNAMIC_READS, 3, [&](const uint32_t *W) {
        Dynamic.add({W[0], W[1], W[2]});
        return Mask.setRange(Ctx, W[1], W[2]);
      });
  if (Status & 1)
    return Status;
  putWord(Record, Static.Count);
  putWord(Record + 4, Dynamic.Count);
  Status |= writeList(Ctx, Entry, R::ORVANE_ASTC_PATCHING_STATIC_READ, Static,
                      8, Record + 16, Local);
  if (Status & 1)
    return Status;
  Status |= writeList(Ctx, Entry, R::ORVANE_ASTC_PATCHING_DYNAMIC_READ,
                      Dynamic, 12, Record + 20, Local);
  if (Status & 1)
    return Status;
  return Status | Mask.write(Ctx, Record + 8, Local);
}

uint32_t fillGatherSwizzlePatchingInfo(MetadataContext &Ctx,
                                       const MetadataDescriptor &Entry,
                                       uint8_t *Record, uint32_t,
                                       MetadataFixupList &Local) {
  std::memset(Record, 0, 24);
  TextureMask Mask;
  ElementList Gathers, Extracts;
  uint32_t Status =
      readPatchSection(Ctx, SECT_GATHER_READS, 4, [&](const uint32_t *W) {
        Gathers.add({W[0], W[1], W[2], W[3] & 1});
        return Mask.setRange(Ctx, W[1], W[2]);
      });
  if (Status & 1)
    return Status;
  Status |=
      readPatchSection(Ctx, SECT_GATHER_EXTRACTS, 5, [&](const uint32_t *W) {
        Extracts.add({W[0], W[1], W[2], W[3], W[4] & 7});
        return Mask.setRange(Ctx, W[2], W[3]);
      });
  if (Status & 1)
    return Status;
  putWord(Record, Gathers.Count);
  putWord(Record + 4, Extracts.Count);
  Status |= writeList(Ctx, Entry, R::ORVANE_GATHER_SWIZZLE_PATCHING_READ,
                      Gathers, 16, Record + 16, Local);
  if (Status & 1)
    return Status;
  Status |= writeList(Ctx, Entry,
                      R::ORVANE_GATHER_SWIZZLE_PATCHING_READRGB10A2_EXTRACT,
                      Extracts, 20, Record + 20, Local);
  if (Status & 1)
    return Status;
  return Status | Mask.write(Ctx, Record + 8, Local);
}

uint32_t fillR24UnormPatchingInfo(MetadataContext &Ctx,
                                  const MetadataDescriptor &Entry,
                                  uint8_t *Record, uint32_t,
                                  MetadataFixupList &Local) {
  std::memset(Record, 0, 20);
  TextureMask Mask;
  uint32_t Samplers = 0;
  ElementList Reads;
  uint32_t Status =
      readPatchSection(Ctx, SECT_R24_READS, 3, [&](const uint32_t *W) {
        Reads.add({W[0], W[1], W[2]});
        if (!Mask.setRange(Ctx, W[1], 1))
          return false;
        if (W[2] >= MaxPatchSamplers) {
          Ctx.report("Unexpectedly high sampler index in patching metadata.\n");
          return false;
        }
        Samplers |= 1u << W[2];
        return true;
      });
  if (Status & 1)
    return Status;
  putWord(Record, Reads.Count);
  putWord(Record + 12, Samplers);
  Status |= writeList(Ctx, Entry, R::ORVANE_R24_UNORM_PATCHING_READ, Reads, 12,
                      Record + 16, Local);
  if (Status & 1)
    return Status;
  return Status | Mask.write(Ctx, Record + 4, Local);
}

uint32_t fillPatchedShaderHandles(MetadataContext &Ctx,
                                  const MetadataDescriptor &, uint8_t *Record,
                                  uint32_t, MetadataFixupList &) {
  std::memset(Record, 0, 8);
  uint32_t Status = Ctx.ensureShaderCodeAllocation();
  if (Status & 1)
    return Status;
  putWord(Record, Ctx.codeAllocation().Size);
  putWord(Record + 4, Ctx.codeAllocation().Handle);
  return Status;
}

uint32_t fillPatchedASTCTextures(MetadataContext &Ctx,
                                 const MetadataDescriptor &Entry,
                                 uint8_t *Record, uint32_t,
                                 MetadataFixupList &Local) {
  std::memset(Record, 0, 16);
  const MetadataPatchResults *P = Ctx.patchResults();
  if (!P)
    return 0;
  ElementList Static, Dynamic;
  for (uint32_t I = 0; I != P->NumStaticAstc; ++I)
    Static.add({P->StaticAstc[I].Source, P->StaticAstc[I].Patched});
  for (uint32_t I = 0; I != P->NumDynamicAstc; ++I)
    Dynamic.add({P->DynamicAstc[I].SourceBase, P->DynamicAstc[I].PatchedBase,
                 P->DynamicAstc[I].NumTextures});
  putWord(Record, Static.Count);
  putWord(Record + 4, Dynamic.Count);
  uint32_t Status = writeList(Ctx, Entry, R::ORVANE_PATCHED_STATIC_ASTC_TEXTURE,
                              Static, 8, Record + 8, Local);
  if (Status & 1)
    return Status;
  return Status | writeList(Ctx, Entry, R::ORVANE_PATCHED_DYNAMIC_ASTC_TEXTURE,
                            Dynamic, 12, Record + 12, Local);
}

uint32_t fillPatchedR24UnormTextures(MetadataContext &Ctx,
                                     const MetadataDescriptor &Entry,
                                     uint8_t *Record, uint32_t,
                                     MetadataFixupList &Local) {
  std::memset(Record, 0, 8);
  const MetadataPatchResults *P = Ctx.patchResults();
  if (!P)
    return 0;
  ElementList List;
  for (uint32_t I = 0; I != P->NumR24Unorm; ++I)
    List.add({P->R24Unorm[I].Source, P->R24Unorm[I].Patched});
  putWord(Record, List.Count);
  return writeList(Ctx, Entry, R::ORVANE_PATCHED_R24_UNORM_TEXTURE, List, 8,
                   Record + 4, Local);
}

uint32_t fillPatchedGatherTextures(MetadataContext &Ctx,
                                   const MetadataDescriptor &Entry,
                                   uint8_t *Record, uint32_t,
                                   MetadataFixupList &Local) {
  std::memset(Record, 0, 8);
  const MetadataPatchResults *P = Ctx.patchResults();
  if (!P)
    return 0;
  ElementList List;
  for (uint32_t I = 0; I != P->NumGathers; ++I)
    List.add({P->Gathers[I].Source, P->Gathers[I].Patched,
              P->Gathers[I].IsLinearSRGBA & 1});
  putWord(Record, List.Count);
  return writeList(Ctx, Entry, R::ORVANE_PATCHED_STATIC_GATHER_TEXTURE, List,
                   12, Record + 4, Local);
}

} // namespace vcc
