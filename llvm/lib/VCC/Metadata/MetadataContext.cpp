//===- MetadataContext.cpp - The metadata fill and its record template ---===//
//
// fill() checks the caller's tree before it writes anything (parts at least
// as large as what their lists write, sizes that fit 32 bits, no nesting
// deeper than 32), sizes the static image, walks the entries, takes the
// output memory, applies the fix-ups and copies image and chunks. Every
// record goes through one template: a zeroed 64-byte buffer, the record's
// filler, the fix-ups that lie inside the declared size carried over, and
// min(declared, compiled) bytes copied with the rest zeroed.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"

#include "llvm/VGPU/ClientHandles.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vcc {
namespace {

constexpr unsigned MaxTreeDepth = 32;
// Entries a walk of one caller tree may visit (ours visit a few hundred).
constexpr unsigned MaxTreeEntries = 1u << 16;
// The dynamic area of one fill stays well inside 32-bit offsets.
constexpr uint64_t MaxDynamicBytes = 256u << 20;
constexpr unsigned RecordBufferSize = 64;

const char MsgUnexpectedDescriptor[] =
    "Unexpected descriptor type, unable to fill out metadata.\n";

void writeWord(void *At, uint32_t Value) { std::memcpy(At, &Value, 4); }

// The bytes a walk of List writes from its start, 64-bit; false for a tree
// that would write outside the room its parents give it.
class TreeCheck {
public:
  bool extent(const MetadataDescriptor *List, unsigned Depth,
              uint64_t &Extent) {
    Extent = 0;
    if (!List)
      return true;
    if (Depth > MaxTreeDepth)
      return false;
    for (; List->kind != MetadataDescriptorKind::End; ++List) {
      if (++Visited > MaxTreeEntries)
        return false;
      uint64_t End = 0;
      switch (List->kind) {
      case MetadataDescriptorKind::Embed: {
        uint64_t Child;
        if (!extent(List->child, Depth + 1, Child) || Child > List->size)
          return false;
        End = uint64_t(List->offset) + List->size;
        break;
      }
      case MetadataDescriptorKind::Struct:
        Extent = std::max<uint64_t>(Extent, List->size);
        return Extent <= UINT32_MAX;
      case MetadataDescriptorKind::Array:
        if (List->countWidth == 0 && List->size) {
          uint64_t Child;
          if (!extent(List->child, Depth + 1, Child) || Child > List->size)
            return false;
        }
        End = uint64_t(List->offset) + 4;
        break;
      default:
        End = List->size;
        break;
      }
      Extent = std::max(Extent, End);
    }
    return Extent <= UINT32_MAX;
  }

private:
  unsigned Visited = 0;
};

// Fillers built into the walk: the records that need no object section.

uint32_t fillVersionedStructureInfo(MetadataContext &Ctx,
                                    const MetadataDescriptor &Entry,
                                    uint8_t *Record, uint32_t Group,
                                    MetadataFixupList &Local) {
  if (Group >= NumMetadataRecords)
    return 0;
  const MetadataVersionEntry &Row = metadataVersionTable()[Group];
  writeWord(Record + 0, Row.id);
  writeWord(Record + 4, Row.majorVer);
  writeWord(Record + 8, Row.minorVer);
  uint32_t Status = 0;
  // A text is copied into the block only when the declared record holds the
  // field that leads to it.
  const struct {
    uint32_t Offset;
    const char *Text;
  } Texts[] = {{offsetof(VERSIONED_STRUCTURE_INFO, metadataName),
                Row.metadataName},
               {offsetof(VERSIONED_STRUCTURE_INFO, metadataDesc),
                Row.metadataDesc}};
  for (const auto &T : Texts) {
    if (T.Offset + 4 > Entry.size)
      continue;
    size_t Length = std::strlen(T.Text) + 1;
    void *Block = nullptr;
    Status |= Ctx.allocateDynamicArray(1, uint32_t(Length), Record + T.Offset,
                                       &Block, Local);
    if (Block)
      std::memcpy(Block, T.Text, Length);
  }
  return Status;
}

uint32_t fillInfoLog(MetadataContext &Ctx, const MetadataDescriptor &,
                     uint8_t *Record, uint32_t, MetadataFixupList &Local) {
  const MetadataPipelineInterface *P = Ctx.pipelineInterface();
  if (P && P->PipelineDescription && P->PipelineDescription[6] == 1)
    return 0;
  if (!Ctx.hasClientOrProgram())
    return 0;
  llvm::StringRef Text = Ctx.infoLog();
  if (Text.empty())
    return 0;
  if (Text.size() >= UINT32_MAX)
    return MetadataNoMemory;
  writeWord(Record, uint32_t(Text.size()));
  // The text keeps a NUL behind it, outside its length, for the readers
  // that take it as a C string.
  void *Block = nullptr;
  uint32_t Status = Ctx.allocateDynamicArray(
      1, uint32_t(Text.size() + 1), Record + offsetof(STRING, string), &Block,
      Local);
  if (Block)
    std::memcpy(Block, Text.data(), Text.size());
  return Status;
}

uint32_t fillObjData(MetadataContext &Ctx, const MetadataDescriptor &,
                     uint8_t *Record, uint32_t, MetadataFixupList &Local) {
  if (!Ctx.objectData()) {
    Ctx.report("Unable to read object file, compilation failed?\n");
    return MetadataInvalidInput;
  }
  if (Ctx.objectSize() % 4) {
    Ctx.report("Object file has illegal size, expected 4-byte aligned\n");
    return MetadataInvalidInput;
  }
  uint32_t Words = Ctx.objectSize() / 4;
  writeWord(Record, Words);
  void *Block = nullptr;
  uint32_t Status = Ctx.allocateDynamicArray(
      4, Words, Record + offsetof(ORVANE_OBJ_DATA, objData), &Block, Local);
  if (Status & 1)
    return Status;
  if (Words && !Block)
    return Status | MetadataNoMemory;
  if (Block)
    std::memcpy(Block, Ctx.objectData(), size_t(Words) * 4);
  return Status;
}

uint32_t fillZero(MetadataContext &, const MetadataDescriptor &, uint8_t *,
                  uint32_t, MetadataFixupList &) {
  return 0;
}

uint32_t fillWithoutGroup(MetadataContext &Ctx, const MetadataDescriptor &,
                          uint8_t *, uint32_t, MetadataFixupList &) {
  Ctx.report("No group example passed in, wrong function called?\n");
  return MetadataInvalidInput;
}

using R = MetadataRecordId;

constexpr R ZeroedRecords[] = {
    R::BITMASK,
    R::SMALL_BITMASK,
    R::ORVANE_DEVICE_ALLOCATION,
    R::ORVANE_CBCACHE_ENTRY,
    R::ORVANE_GENERIC_SYMBOL,
    R::MK1_CLIPPLANE_INFO,
    R::STRING,
    R::ORVANE_SO_ELEMENT,
    R::ORVANE_SO_BUFFER,
    R::ORVANE_INITIAL_TEXTURE_LOAD,
    R::ORVANE_PATCHED_STATIC_ASTC_TEXTURE,
    R::ORVANE_PATCHED_DYNAMIC_ASTC_TEXTURE,
    R::ORVANE_ASTC_PATCHING_STATIC_READ,
    R::ORVANE_ASTC_PATCHING_DYNAMIC_READ,
    R::ORVANE_GATHER_SWIZZLE_PATCHING_READ,
    R::ORVANE_GATHER_SWIZZLE_PATCHING_READRGB10A2_EXTRACT,
    R::ORVANE_R24_UNORM_PATCHING_READ,
    R::ORVANE_PATCHED_R24_UNORM_TEXTURE,
    R::ORVANE_BOOLEAN_CONSTANT_EXPRESSION,
    R::ORVANE_BINDLESS_GROUP_MAPPING_RANGE,
    R::ORVANE_BINDLESS_EMULATION_MAPPING_RANGE,
    R::ORVANE_INPUT_TARGET_DATA,
    R::ORVANE_DEVICE_TYPED_ALLOCATION,
    R::ORVANE_PATCHED_STATIC_GATHER_TEXTURE,
    R::ORVANE_BINNING_INFO,
};

struct BuiltinTable {
  MetadataRecordFiller Fillers[NumMetadataRecords] = {};
  constexpr BuiltinTable() {
    Fillers[uint32_t(R::VERSIONED_STRUCTURE_INFO)] = fillVersionedStructureInfo;
    Fillers[uint32_t(R::ALLOCATION)] = fillAllocation;
    Fillers[uint32_t(R::ORVANE_INFO_LOG)] = fillInfoLog;
    Fillers[uint32_t(R::ORVANE_OBJ_DATA)] = fillObjData;
    Fillers[uint32_t(R::ORVANE_SHADER_BINARY)] = fillShaderBinary;
    Fillers[uint32_t(R::ORVANE_SHADER_DEVICE_ALLOCATIONS)] =
        fillShaderDeviceAllocations;
    Fillers[uint32_t(R::ORVANE_SHADER_DEVICE_TYPED_ALLOCATIONS)] =
        fillShaderDeviceTypedAllocations;
    Fillers[uint32_t(R::ORVANE_NAMED_SHADER_HANDLES)] = fillNamedShaderHandles;
    Fillers[uint32_t(R::ORVANE_REGISTER_USAGE_PER_FIBER)] =
        fillRegisterUsagePerFiber;
    Fillers[uint32_t(R::ORVANE_SHADER_TEXTURE_USAGE)] = fillTextureUsage;
    Fillers[uint32_t(R::ORVANE_SHADER_UAV_USAGE)] = fillUavUsage;
    Fillers[uint32_t(R::ORVANE_SHADER_BEHAVIOR)] = fillShaderBehavior;
    Fillers[uint32_t(R::ORVANE_CBCACHE)] = fillCBCache;
    Fillers[uint32_t(R::MK2_CONSTANTLAYOUT_DESC)] = fillConstantLayoutDesc;
    Fillers[uint32_t(R::SHADER_TYPE)] = fillShaderType;
    Fillers[uint32_t(R::ORVANE_HW_SPECIFIC)] = fillHwSpecific;
    Fillers[uint32_t(R::ORVANE_BINDLESS_USAGE_INFO)] = fillBindlessUsageInfo;
    Fillers[uint32_t(R::ORVANE_INPUT_SYMBOLS)] = fillInputSymbols;
    Fillers[uint32_t(R::ORVANE_OUTPUT_SYMBOLS)] = fillOutputSymbols;
    Fillers[uint32_t(R::ORVANE_VSDSGS_OUTPUTS)] = fillVSDSGSOutputs;
    Fillers[uint32_t(R::ORVANE_VS_INPUTS)] = fillVSInputs;
    Fillers[uint32_t(R::MK2_MERGED_SHADER_INPUTS)] = fillMergedShaderInputs;
    Fillers[uint32_t(R::MK2_CLIPCULL_INFO)] = fillClipCullInfo;
    Fillers[uint32_t(R::MK2_GS_MERGED_SHADER_DESC)] = fillGSMergedShaderDesc;
    Fillers[uint32_t(R::MK2_HS_MERGED_SHADER_DESC)] = fillHSMergedShaderDesc;
    Fillers[uint32_t(R::ORVANE_HS_PSO_MERGED_SHADER_DESC)] =
        fillHSPSOMergedShaderDesc;
    Fillers[uint32_t(R::MK1_CLIPPLANES)] = fillClipPlanes;
    Fillers[uint32_t(R::ORVANE_CS_INPUTS)] = fillCSInputs;
    Fillers[uint32_t(R::ORVANE_CS_DESC)] = fillCSDesc;
    Fillers[uint32_t(R::ORVANE_CS_INPUTS_V2)] = fillCSInputsV2;
    Fillers[uint32_t(R::ORVANE_INPUTS)] = fillCommonInputs;
    Fillers[uint32_t(R::ORVANE_BOOLEAN_CF_MASK_INFO)] = fillBooleanCFMaskInfo;
    Fillers[uint32_t(R::SHADER_STATS)] = fillShaderStats;
    Fillers[uint32_t(R::ORVANE_BINDLESS_DATA)] = fillBindlessData;
    Fillers[uint32_t(R::ORVANE_GS_DESC)] = fillGSDesc;
    Fillers[uint32_t(R::ORVANE_GS_OUTPUTS)] = fillGSOutputs;
    Fillers[uint32_t(R::ORVANE_VSDS_OUTPUTS)] = fillVSDSOutputs;
    Fillers[uint32_t(R::ORVANE_DS_DESC)] = fillDSDesc;
    Fillers[uint32_t(R::ORVANE_HS_DESC)] = fillHSDesc;
    Fillers[uint32_t(R::ORVANE_DS_INPUTS)] = fillDSInputs;
    Fillers[uint32_t(R::ORVANE_HS_INPUTS)] = fillHSInputs;
    Fillers[uint32_t(R::ORVANE_GS_PER_STREAM_OUTPUTS)] =
        fillGSPerStreamOutputs;
    Fillers[uint32_t(R::ORVANE_PS_GENERATED_INPUTS)] = fillPSGeneratedInputs;
    Fillers[uint32_t(R::ORVANE_PS_BARY_INPUTS)] = fillPSBaryInputs;
    Fillers[uint32_t(R::ORVANE_PS_OUTPUTS)] = fillPSOutputs;
    Fillers[uint32_t(R::ORVANE_PS_DESC)] = fillPSDesc;
    Fillers[uint32_t(R::MK2_PS_INPUTS)] = fillMK2PSInputs;
    Fillers[uint32_t(R::MK4_PS_INPUTS)] = fillMK4PSInputs;
    Fillers[uint32_t(R::ORVANE_RT_DESC)] = fillRTDesc;
    Fillers[uint32_t(R::ORVANE_INPUT_TARGET_INFO)] = fillInputTargetInfo;
    Fillers[uint32_t(R::ORVANE_STEREO_RENDERING_INFO)] =
        fillStereoRenderingInfo;
    Fillers[uint32_t(R::ORVANE_COLOR_SPACE_CONVERSION_INFO)] =
        fillColorSpaceConversionInfo;
    Fillers[uint32_t(R::ORVANE_INITIAL_TEXTURE_DATA)] = fillInitialTextureData;
    Fillers[uint32_t(R::ORVANE_ASTC_PATCHING_INFO)] = fillASTCPatchingInfo;
    Fillers[uint32_t(R::ORVANE_GATHER_SWIZZLE_PATCHING_INFO)] =
        fillGatherSwizzlePatchingInfo;
    Fillers[uint32_t(R::ORVANE_R24_UNORM_PATCHING_INFO)] =
        fillR24UnormPatchingInfo;
    Fillers[uint32_t(R::ORVANE_PATCHED_SHADER_HANDLES)] =
        fillPatchedShaderHandles;
    Fillers[uint32_t(R::ORVANE_PATCHED_ASTC_TEXTURES)] =
        fillPatchedASTCTextures;
    Fillers[uint32_t(R::ORVANE_PATCHED_R24_UNORM_TEXTURES)] =
        fillPatchedR24UnormTextures;
    Fillers[uint32_t(R::ORVANE_PATCHED_GATHER_TEXTURES)] =
        fillPatchedGatherTextures;
    Fillers[uint32_t(R::ORVANE_SO_DATA)] = fillSOData;
    for (R Id : {R::ORVANE_SHADER_CBUFFER_USAGE, R::ORVANE_SHADER_SAMPLER_USAGE,
                 R::MK2_VSDS_MERGED_SHADER_DESC, R::MK2_GLUECODE_DESC,
                 R::ORVANE_RESUMECOUNTER_INFO, R::ORVANE_UAV_DESCRIPTOR_FORMAT,
                 R::ORVANE_SHADER_CREGISTER_USAGE,
                 R::ORVANE_VSDS_PSO_PRIMITIVE_SIZE})
      Fillers[uint32_t(Id)] = fillSingleWord;
    Fillers[uint32_t(R::ORVANE_BINDLESS_GROUP_EMULATION_DATA)] =
        fillWithoutGroup;
    Fillers[uint32_t(R::ORVANE_BINDLESS_MAPPING_DATA)] = fillWithoutGroup;
    for (R Id : ZeroedRecords)
      Fillers[uint32_t(Id)] = fillZero;
  }
};

constexpr BuiltinTable Builtins;

} // namespace

uint32_t fillAllocation(MetadataContext &, const MetadataDescriptor &,
                        uint8_t *Record, uint32_t, MetadataFixupList &Local) {
  std::memset(Record, 0, sizeof(ALLOCATION));
  const MetadataFixupType Types[] = {
      MetadataFixupType::AllocationHandle, MetadataFixupType::TotalSize,
      MetadataFixupType::StaticSize, MetadataFixupType::DynamicSize,
      MetadataFixupType::PaddingSize};
  for (unsigned I = 0; I != 5; ++I)
    Local.push_back({Record + 4 * I, Types[I], 0});
  return 0;
}

MetadataRecordFiller MetadataContext::builtinFiller(uint32_t Id) {
  return Id < NumMetadataRecords ? Builtins.Fillers[Id] : nullptr;
}

MetadataContext::MetadataContext() = default;

MetadataContext::~MetadataContext() {
  for (uint32_t Handle : PoolHandles)
    vgpu::releaseClientBlock(Handle);
}

void MetadataContext::report(const char *Text) const {
  if (Reporter)
    Reporter(ReporterHandle, Text);
}

uint32_t MetadataContext::fill(const MetadataDescriptor *Root, void **Result) {
  if (Result)
    *Result = nullptr;
  if (!Root)
    return 0;
  RootList = Root;
  StaticSize = DynamicSize = PaddingSize = 0;
  AllocationHandle = 0;
  HandleIssued = false;
  Output = nullptr;
  Fixups.clear();
  Chunks.clear();

  // A caller's tree must not make the walk write outside its image.
  uint64_t Static = 0;
  {
    TreeCheck Check;
    uint64_t Extent;
    if (!Check.extent(Root, 0, Extent)) {
      report(MsgUnexpectedDescriptor);
      return MetadataInvalidInput;
    }
    for (const MetadataDescriptor *E = Root;
         E->kind != MetadataDescriptorKind::End; ++E) {
      uint64_t End = E->kind == MetadataDescriptorKind::Embed
                         ? uint64_t(E->offset) + E->size
                     : E->kind == MetadataDescriptorKind::Array
                         ? uint64_t(E->offset) + 4
                         : uint64_t(E->size);
      Static = std::max(Static, End);
      if (E->kind == MetadataDescriptorKind::Struct)
        break;
    }
    if (Static > MaxDynamicBytes) {
      report(MsgUnexpectedDescriptor);
      return MetadataInvalidInput;
    }
  }
  StaticSize = uint32_t(Static);
  auto *Scratch = static_cast<uint8_t *>(
      Pool.Allocate(std::max<size_t>(StaticSize, 1), llvm::Align(8)));
  std::memset(Scratch, 0, std::max<size_t>(StaticSize, 1));
  PaddingSize += (8 - StaticSize % 8) % 8;

  uint32_t Status = 0;
  for (const MetadataDescriptor *E = Root;
       E->kind != MetadataDescriptorKind::End; ++E) {
    Status |= fillEntry(Scratch, *E, 0);
    if (E->kind == MetadataDescriptorKind::Struct)
      break;
  }

  uint32_t Total = StaticSize + DynamicSize;
  uint8_t *Out = static_cast<uint8_t *>(takeOutput(Total, Status));
  if (!Out)
    return Status;
  Output = Out;
  uint32_t FixupStatus = applyFixups(Out);
  if (StaticSize)
    std::memcpy(Out, Scratch, StaticSize);
  uint32_t Running = 0;
  for (const MetadataChunk &C : Chunks) {
    uint32_t Left = Running < DynamicSize ? DynamicSize - Running : 0;
    uint32_t N = std::min(C.Size, Left);
    if (N)
      std::memcpy(Out + StaticSize + Running, C.Data, N);
    Running += C.Size;
  }
  Status |= FixupStatus;
  if (Running != DynamicSize) {
    report("Dynamic size mismatch, unable to fill out metadata.\n");
    Status |= MetadataDynamicSizeMismatch;
  }
  if (Result)
    *Result = Out;
  return Status;
}

void *MetadataContext::takeOutput(uint32_t Total, uint32_t &Status) {
  if (HasCallerBuffer) {
    if (CallerCapacity < Total) {
      report("Provided metadata buffer was too small, unable to write "
             "metadata.\n");
      Status |= MetadataNoMemory;
      return nullptr;
    }
    if (!CallerData)
      Status |= MetadataNoMemory;
    HandleIssued = true; // a caller buffer has handle 0
    return CallerData;
  }
  if (Pipeline) {
    if (!Pipeline->Allocate) {
      report("Unable to allocate metadata, no callback available.\n");
      Status |= MetadataNoMemory;
      return nullptr;
    }
    void *Out = Pipeline->Allocate(Pipeline->Handle, Total, 2, 0,
                                   &AllocationHandle);
    if (!Out)
      Status |= MetadataNoMemory;
    HandleIssued = true;
    return Out;
  }
  if (Client) {
    void *Out = Client->Allocate ? Client->Allocate(Client->Handle, Total)
                                 : nullptr;
    if (!Out)
      Status |= MetadataNoMemory;
    return Out;
  }
  void *Out = Pool.Allocate(std::max<size_t>(Total, 1), llvm::Align(8));
  std::memset(Out, 0, std::max<size_t>(Total, 1));
  return Out;
}

uint32_t MetadataContext::applyFixups(uint8_t *Out) {
  uint32_t Status = 0;
  for (const MetadataFixup &F : Fixups) {
    uint32_t Value;
    switch (F.Type) {
    case MetadataFixupType::DynamicPointer:
      Value = StaticSize + F.Value;
      break;
    case MetadataFixupType::StaticPointer:
      Value = F.Value;
      break;
    case MetadataFixupType::AllocationHandle:
      // Client and pool output get a handle of the client-handle table the
      // first time a record asks for one; the context takes back those of
      // its own pool.
      if (!HandleIssued) {
        AllocationHandle = vgpu::registerClientBlock(Out);
        HandleIssued = true;
        if (!Client)
          PoolHandles.push_back(AllocationHandle);
      }
      Value = AllocationHandle;
      break;
    case MetadataFixupType::TotalSize:
      Value = StaticSize + DynamicSize;
      break;
    case MetadataFixupType::StaticSize:
      Value = StaticSize;
      break;
    case MetadataFixupType::DynamicSize:
      Value = DynamicSize;
      break;
    case MetadataFixupType::PaddingSize:
      Value = PaddingSize;
      break;
    default:
      report("Unexpected Fixup type, unable to fill out metadata.\n");
      Status |= MetadataInvalidInput;
      continue;
    }
    writeWord(F.Location, Value);
  }
  return Status;
}

uint32_t MetadataContext::walkChildren(uint8_t *Dest,
                                       const MetadataDescriptor *List,
                                       uint32_t Group) {
  uint32_t Status = 0;
  if (!List)
    return 0;
  for (; List->kind != MetadataDescriptorKind::End; ++List) {
    Status |= fillEntry(Dest, *List, Group);
    if (List->kind == MetadataDescriptorKind::Struct)
      break;
  }
  return Status;
}

uint32_t MetadataContext::fillEntry(uint8_t *Dest,
                                    const MetadataDescriptor &Entry,
                                    uint32_t Group) {
  VGPU_ASSERT(Dest, "metadata entry filled at a null destination");
  switch (Entry.kind) {
  case MetadataDescriptorKind::Embed:
    return walkChildren(Dest + Entry.offset, Entry.child, Entry.id);
  case MetadataDescriptorKind::Struct:
    if (Entry.structureId() >= NumMetadataRecords) {
      report("Unrecognized structure ID, unable to fill out metadata.\n");
      return MetadataInvalidInput;
    }
    return recordTemplate(Dest, Entry, Group);
  case MetadataDescriptorKind::Array: {
    if (Entry.countWidth != 0) {
      report(MsgUnexpectedDescriptor);
      return MetadataInvalidInput;
    }
    uint8_t *Field = Dest + Entry.offset;
    if (!selectStage(Entry.id) || Entry.size == 0) {
      writeWord(Field, 0);
      return 0;
    }
    void *Block = nullptr;
    uint32_t Status =
        allocateDynamicArray(Entry.size, 1, Field, &Block, Fixups);
    if ((Status & 1) || !Block)
      return Status;
    return Status |
           walkChildren(static_cast<uint8_t *>(Block), Entry.child, 0);
  }
  default:
    report(MsgUnexpectedDescriptor);
    return MetadataInvalidInput;
  }
}

uint32_t MetadataContext::recordTemplate(uint8_t *Dest,
                                         const MetadataDescriptor &Entry,
                                         uint32_t Group) {
  uint32_t Id = Entry.structureId();
  if (Entry.majorVersion != metadataVersionTable()[Id].majorVer) {
    report("Major version mismatch, unable to fill out metadata.\n");
    return MetadataInvalidInput;
  }
  alignas(8) uint8_t Record[RecordBufferSize] = {};
  llvm::SmallVector<MetadataFixup, 4> Local;
  MetadataRecordFiller Filler = Fillers && Fillers[Id] ? Fillers[Id]
                                                       : builtinFiller(Id);
  uint32_t Status;
  if (Filler) {
    Status = Filler(*this, Entry, Record, Group, Local);
  } else {
    report((std::string("Internal error: no filler for structure ") +
            MetadataRecordNames[Id] + " in this build, unable to fill out "
                                      "metadata.\n")
               .c_str());
    Status = MetadataInvalidInput;
  }
  // Fix-ups of fields the declared record holds go with it; the others are
  // dropped with the bytes they would have patched.
  for (const MetadataFixup &F : Local) {
    uintptr_t R = uintptr_t(F.Location) - uintptr_t(Record);
    if (R < Entry.size && R + 4 <= Entry.size && R + 4 <= RecordBufferSize)
      Fixups.push_back({Dest + R, F.Type, F.Value});
  }
  uint32_t Compiled = metadataRecord(Id)->Size;
  uint32_t N = std::min(Entry.size, Compiled);
  std::memcpy(Dest, Record, N);
  if (Entry.size > N)
    std::memset(Dest + N, 0, Entry.size - N);
  return Status;
}

uint32_t MetadataContext::allocateDynamicArray(uint32_t ElementSize,
                                               uint32_t Count, void *Location,
                                               void **Block,
                                               MetadataFixupList &List) {
  if (Block)
    *Block = nullptr;
  if (ElementSize == 0 || Count == 0)
    return 0;
  uint64_t Bytes = uint64_t(ElementSize) * Count;
  uint32_t Gap = (8 - DynamicSize % 8) % 8;
  if (uint64_t(StaticSize) + DynamicSize + Gap + Bytes > MaxDynamicBytes)
    return MetadataNoMemory;
  if (Gap) {
    auto *Pad = static_cast<uint8_t *>(Pool.Allocate(Gap, llvm::Align(1)));
    std::memset(Pad, 0, Gap);
    Chunks.push_back({Pad, Gap});
    DynamicSize += Gap;
    PaddingSize += Gap;
  }
  auto *Data = static_cast<uint8_t *>(Pool.Allocate(Bytes, llvm::Align(8)));
  std::memset(Data, 0, Bytes);
  Chunks.push_back({Data, uint32_t(Bytes)});
  List.push_back({Location, MetadataFixupType::DynamicPointer, DynamicSize});
  DynamicSize += uint32_t(Bytes);
  if (Block)
    *Block = Data;
  return 0;
}

void MetadataContext::invalidateSectionCache() {
  for (SectionCacheEntry &C : SectionCache)
    C = SectionCacheEntry();
}

const ShaderObjectHeader *MetadataContext::getObjectHeader() {
  if (!ObjectData)
    return nullptr;
  ShaderObjectReader Reader(ObjectData, ObjectSize);
  if (!Reader.hasHeader())
    return nullptr;
  ObjectHeader = Reader.header();
  return &ObjectHeader;
}

uint32_t MetadataContext::findSection(uint32_t Type, const uint8_t **Data,
                                      ShaderObjectSectionEntry *Entry) {
  if (Type >= NumShaderSections) {
    report("Could not find necessary section in object binary.\n");
    return MetadataInvalidInput;
  }
  SectionCacheEntry &C = SectionCache[Type];
  if (C.NeedsLookup) {
    const ShaderObjectHeader *H = getObjectHeader();
    if (!H || H->sectionCount == 0) {
      report("Unable to read object header, compilation failed?\n");
      return MetadataInvalidInput;
    }
    ShaderObjectReader Reader(ObjectData, ObjectSize);
    ShaderObjectSectionEntry Found;
    if (!Reader.findSection(Type, Found)) {
      report("Could not find necessary section in object binary.\n");
      return MetadataInvalidInput;
    }
    C.NeedsLookup = 0;
    C.Entry = Found;
    C.Data = Reader.sectionData(Found);
  }
  if (Entry) {
    *Entry = C.Entry;
    if (Data)
      *Data = C.Data;
    return 0;
  }
  if (C.Entry.count != 1) {
    report("Expected a section count of one in object binary.\n");
    return MetadataInvalidInput;
  }
  if (Data)
    *Data = C.Data;
  return 0;
}

const uint8_t *
MetadataContext::getSectionElement(const uint8_t *Data,
                                   const ShaderObjectSectionEntry &Entry,
                                   uint32_t Index) {
  if (!Data || Index >= Entry.count)
    return nullptr;
  int64_t Start = int64_t(Index) * Entry.elementSize;
  if (Start > INT32_MAX || uint64_t(Start) + Entry.elementSize > Entry.size)
    return nullptr;
  return Data + Start;
}

uint32_t verifyMetadata(const MetadataContext *Reporter,
                        const MetadataDescriptor *List) {
  struct Walk {
    const MetadataContext *Reporter;
    unsigned Visited = 0;
    void say(const std::string &Text) const {
      if (Reporter)
        Reporter->report(Text.c_str());
    }
    uint32_t list(const MetadataDescriptor *E, unsigned Depth) {
      uint32_t Status = 0;
      if (!E)
        return 0;
      if (Depth > MaxTreeDepth) {
        say("Descriptor tree nested too deeply, structure verification "
            "failed.\n");
        return MetadataInvalidInput;
      }
      for (; E->kind != MetadataDescriptorKind::End; ++E) {
        if (++Visited > MaxTreeEntries) {
          say("Descriptor tree too large, structure verification failed.\n");
          return Status | MetadataInvalidInput;
        }
        switch (E->kind) {
        case MetadataDescriptorKind::Embed:
        case MetadataDescriptorKind::Array:
          Status |= list(E->child, Depth + 1);
          if (Status & 1)
            return Status;
          break;
        case MetadataDescriptorKind::Struct: {
          uint32_t Id = E->structureId();
          if (Id >= NumMetadataRecords) {
            say("Unrecognized structure id " + std::to_string(Id) +
                ", structure verification failed.\n");
            return Status | MetadataUnknownRecord;
          }
          const MetadataVersionEntry &Row = metadataVersionTable()[Id];
          if (E->majorVersion != Row.majorVer) {
            say(std::string("Major version mismatch for structure ") +
                Row.metadataName + ", " + std::to_string(E->majorVersion) +
                " != " + std::to_string(Row.majorVer) +
                ", structure verification failed.\n");
            return Status | MetadataMajorMismatch;
          }
          if (E->minorVersion != Row.minorVer) {
            say(std::string("Minor version mismatch for structure ") +
                Row.metadataName + ", " + std::to_string(E->minorVersion) +
                " != " + std::to_string(Row.minorVer) + ".\n");
            Status |= MetadataMinorMismatch;
          }
          break;
        }
        default:
          break; // other kinds are skipped
        }
      }
      return Status;
    }
  } W{Reporter};
  return W.list(List, 0);
}

uint32_t isSymbolSkipped(const uint32_t *Entry, bool IsInput,
                         bool Generation0) {
  uint32_t RegisterType = Entry[22];
  if (RegisterType != 0 && RegisterType != 1 && RegisterType != 7)
    return 1;
  uint32_t Code = Entry[33];
  switch (Code) {
  case 9: case 10: case 11: case 12: case 13: case 14:
  case 132: case 133: case 139:
  case 141: case 142: case 143: case 144: case 145:
  case 155: case 156: case 162: case 166: case 167: case 181:
  case 204: case 205: case 206:
    return 1;
  case 140: // primitive identifier
    return RegisterType != 7 && IsInput ? 1 : 0;
  case 152: // position
    return IsInput || Generation0 ? 1 : 0;
  default:
    return 0;
  }
}

uint32_t symbolRegisterCount(const uint32_t *Entry) {
  int First = -1, Last = -1;
  for (int C = 0; C != 4; ++C)
    if (Entry[26 + C] != 4) {
      if (First < 0)
        First = C;
      Last = C;
    }
  uint32_t Mask = Entry[34];
  uint32_t Count = First < 0 ? 1 : uint32_t(Last - First + 1);
  if (Mask)
    Count += uint32_t(__builtin_ctz(Mask));
  return Count;
}

uint32_t symbolRegisterId(const uint32_t *Entry, bool Adjust) {
  if (Entry[22] == 7)
    return 0xFFFFFFFFu;
  uint32_t Id = Entry[26] + 4 * Entry[23];
  uint32_t Mask = Entry[34];
  if (Adjust && Mask && !(Mask & 1))
    Id -= uint32_t(__builtin_ctz(Mask));
  return Id;
}

uint32_t baryIndexToSemantic(uint32_t Index) {
  return Index < 6 ? 9 + Index : 0;
}

} // namespace vcc
