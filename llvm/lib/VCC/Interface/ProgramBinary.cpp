//===- ProgramBinary.cpp - The program-binary container -------------------===//
//
// The reader trusts none of the container's offsets: every field is read
// through a view that checks its end against the container's size.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "ProgramBinary.h"

#include "VCCContext.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace vcc {

namespace {

constexpr uint32_t Malformed = 4097;
constexpr uint32_t AnyStage = 0xFFFFFFFFu;

const char *const SlotNames[ObjectSlotCount] = {
    "DefaultShader",       "BinningShader",
    "VertexShader",        "BinningVertexShader",
    "TessControlShader",   "BinningTessControlShader",
    "TessEvalShader",      "BinningTessEvalShader",
    "GeometryShader",      "BinningGeometryShader",
    "FragmentShader",      "BinningFragmentShader"};

// Little-endian fields of a block of Size bytes.
class View {
public:
  View(const uint8_t *Data, uint64_t Size) : Data(Data), Size(Size) {}
  // Whether Width bytes at Offset lie inside the block.
  bool has(uint64_t Offset, uint64_t Width) const {
    return Offset <= Size && Width <= Size - Offset;
  }
  template <typename T> bool read(uint64_t Offset, T &Out) const {
    if (!has(Offset, sizeof(T)))
      return false;
    T V = 0;
    for (unsigned I = 0; I < sizeof(T); ++I)
      V |= T(Data[Offset + I]) << (8 * I);
    Out = V;
    return true;
  }
  uint64_t size() const { return Size; }

private:
  const uint8_t *Data;
  uint64_t Size;
};

template <typename T> void put(std::vector<uint8_t> &Out, uint64_t Offset, T V) {
  for (unsigned I = 0; I < sizeof(T); ++I)
    Out[Offset + I] = uint8_t(uint64_t(V) >> (8 * I));
}

// Offset Base + Index * Step of a Width-byte record inside V, or false.
bool recordAt(const View &V, uint64_t Base, uint64_t Index, uint64_t Step,
              uint64_t Width, uint64_t &Offset) {
  if (Step && Index > std::numeric_limits<uint64_t>::max() / Step)
    return false;
  uint64_t Delta = Index * Step;
  if (Base > std::numeric_limits<uint64_t>::max() - Delta)
    return false;
  Offset = Base + Delta;
  return Offset < V.size() && V.has(Offset, Width);
}

// A piece (offset, size) with size not 0 that lies inside V.
bool pieceInside(const View &V, uint64_t Offset, uint64_t Size) {
  return Size != 0 && Offset < V.size() && V.has(Offset, Size);
}

void *allocate(VCCContext *Ctx, uint32_t Size, uint32_t Kind, uintptr_t Hint,
               VCCOutputRecord *Record) {
  if (!Ctx || !Ctx->AllocateShaderMemoryCallback)
    return nullptr;
  return Ctx->AllocateShaderMemoryCallback(Ctx->CallbackHandle, Size, Kind,
                                           Hint, Record->descriptor);
}

void writeDebugObject(const CompileRequest &R, unsigned Slot,
                      const uint8_t *Bytes, uint32_t Size) {
  std::string Name = debugObjectFileName(R.ShaderName[0] ? R.ShaderName[0] : "", Slot);
  if (Name.empty())
    return;
  if (std::FILE *F = std::fopen(Name.c_str(), "wb")) {
    std::fwrite(Bytes, 1, Size, F);
    std::fclose(F);
  }
}

// Reads the shader group at table offset Table; false when malformed.
bool readShaderGroup(CompileRequest &R, const View &V, const uint8_t *D,
                     uint64_t Table, uint64_t RecordSize, uint64_t Count,
                     uint32_t &Status) {
  for (uint64_t J = 0; J < Count; ++J) {
    uint64_t At;
    if (RecordSize < ShaderRecordSize ||
        !recordAt(V, Table, J, RecordSize, ShaderRecordSize, At))
      return false;
    uint32_t Slot = 0, Stage = 0;
    uint64_t Offset = 0, Size = 0;
    V.read(At, Slot);
    V.read(At + 4, Stage);
    V.read(At + 8, Offset);
    V.read(At + 16, Size);
    // The writer marks the default and binning slots of a pipeline with
    // stage 0xFFFFFFFF.
    if (Slot >= ObjectSlotCount || (Stage > 4 && Stage != AnyStage) ||
        Size > std::numeric_limits<uint32_t>::max() ||
        !pieceInside(V, Offset, Size))
      return false;
    ObjectSlot &S = R.Slots[Slot];
    S.Object = D + Offset;
    S.Size = uint32_t(Size);
    if (R.DumpObjFile)
      writeDebugObject(R, Slot, S.Object, S.Size);
    if (!S.Output)
      continue;
    void *Copy = allocate(R.Context, S.Size, VCC_MEMORY_OBJECT,
                          reinterpret_cast<uintptr_t>(S.Object), S.Output);
    if (!Copy) {
      forwardDebugString(R.Context,
                         "Unable to allocate object pointer via callback.\n");
      Status |= 17;
      continue;
    }
    std::memcpy(Copy, S.Object, S.Size);
    S.Output->data = Copy;
    S.Output->size = S.Size;
  }
  return true;
}

} // namespace

const char *getSlotName(unsigned Slot) {
  return Slot < ObjectSlotCount ? SlotNames[Slot] : "";
}

std::string debugObjectFileName(const std::string &ShaderName, unsigned Slot) {
  std::string Base = ShaderName.empty() ? "programbinary" : ShaderName;
  if (Base.find('/') != std::string::npos || Base.find("..") != std::string::npos)
    return "";
  return Base + "-" + getSlotName(Slot) + ".o";
}

uint32_t loadProgramBinary(CompileRequest *R) {
  const VCCSizedBuffer *Input = R ? R->programBinary() : nullptr;
  if (!Input)
    return Malformed;
  const auto *D = static_cast<const uint8_t *>(Input->data);
  View V(D, D ? Input->size : 0);
  uint32_t Magic = 0;
  uint16_t Format1 = 0, Flags = 0, Format2 = 0, Version = 0, Format3 = 0,
           Parts = 0;
  uint64_t Count = 0, EntrySize = 0, EntryTable = 0;
  if (!D || V.size() < ProgramHeaderSize)
    return Malformed;
  V.read(0, Magic);
  V.read(4, Format1);
  V.read(6, Flags);
  V.read(8, Format2);
  V.read(10, Version);
  V.read(12, Format3);
  V.read(14, Parts);
  V.read(16, Count);
  V.read(24, EntrySize);
  V.read(32, EntryTable);
  if (Magic != ProgramBinaryMagic || Format1 != 1 || Format2 != 1 ||
      Format3 != 31 || Version < ProgramBinaryVersion || Parts == 0)
    return Malformed;
  uint32_t Warning = 0;
  if (Version > ProgramBinaryVersion || Parts != 1 || Flags != 0)
    Warning = 128;
  uint32_t Status = Warning;
  for (uint64_t I = 0; I < Count; ++I) {
    uint64_t At;
    if (EntrySize < ProgramEntrySize ||
        !recordAt(V, EntryTable, I, EntrySize, ProgramEntrySize, At))
      return Status | Malformed;
    uint32_t Kind = 0;
    uint64_t Offset = 0, Size = 0, Number = 0;
    V.read(At, Kind);
    V.read(At + 8, Offset);
    V.read(At + 16, Size);
    V.read(At + 24, Number);
    if (Kind == EntryKindShaders) {
      if (!readShaderGroup(*R, V, D, Offset, Size, Number, Status))
        return Status | Malformed;
      continue;
    }
    if (Kind != EntryKindDriverData)
      return Status | Malformed;
    if (!R->driverDataResult())
      continue;
    if (Size > std::numeric_limits<uint32_t>::max() ||
        !pieceInside(V, Offset, Size))
      return Status | Malformed;
    VCCOutputRecord *Out = R->driverDataResult();
    void *Copy = allocate(R->Context, uint32_t(Size), VCC_MEMORY_DRIVER_DATA, 0,
                          Out);
    Out->data = Copy;
    Out->size = Copy ? uint32_t(Size) : 0;
    if (Out->size < Size)
      return Status | 17;
    std::memcpy(Copy, D + Offset, Size);
  }
  R->ProgramLoaded = true;
  return Status;
}

std::vector<uint8_t> buildProgramBinary(
    const std::vector<std::pair<unsigned, std::vector<uint8_t>>> &Objects,
    const std::vector<uint8_t> *DriverData, bool CompilePipeline) {
  uint64_t Offset = ProgramHeaderSize;
  struct Placed {
    unsigned Slot;
    const std::vector<uint8_t> *Bytes;
    uint64_t Offset;
  };
  std::vector<Placed> Pieces;
  for (const auto &[Slot, Bytes] : Objects) {
    if (Bytes.empty())
      continue;
    Pieces.push_back({Slot, &Bytes, Offset});
    Offset += Bytes.size();
  }
  uint64_t DriverOffset = Offset;
  if (DriverData)
    Offset += DriverData->size();
  uint64_t Table = Offset;
  if (!Pieces.empty())
    Offset += Pieces.size() * ShaderRecordSize;
  uint64_t Entries = Offset;
  uint64_t EntryCount = (DriverData ? 1 : 0) + (Pieces.empty() ? 0 : 1);
  Offset += EntryCount * ProgramEntrySize;

  std::vector<uint8_t> Out(Offset, 0);
  put<uint32_t>(Out, 0, ProgramBinaryMagic);
  put<uint16_t>(Out, 4, 1);
  put<uint16_t>(Out, 8, 1);
  put<uint16_t>(Out, 10, ProgramBinaryVersion);
  put<uint16_t>(Out, 12, 31);
  put<uint16_t>(Out, 14, 1);
  put<uint64_t>(Out, 16, EntryCount);
  put<uint64_t>(Out, 24, ProgramEntrySize);
  put<uint64_t>(Out, 32, Entries);
  for (size_t I = 0; I < Pieces.size(); ++I) {
    const Placed &P = Pieces[I];
    std::memcpy(Out.data() + P.Offset, P.Bytes->data(), P.Bytes->size());
    uint64_t At = Table + I * ShaderRecordSize;
    put<uint32_t>(Out, At, P.Slot);
    put<uint32_t>(Out, At + 4,
                  CompilePipeline ? uint32_t(P.Slot / 2) - 1 : 0);
    put<uint64_t>(Out, At + 8, P.Offset);
    put<uint64_t>(Out, At + 16, P.Bytes->size());
  }
  uint64_t At = Entries;
  if (DriverData) {
    if (!DriverData->empty())
      std::memcpy(Out.data() + DriverOffset, DriverData->data(),
                  DriverData->size());
    put<uint32_t>(Out, At, EntryKindDriverData);
    put<uint64_t>(Out, At + 8, DriverOffset);
    put<uint64_t>(Out, At + 16, DriverData->size());
    put<uint64_t>(Out, At + 24, 1);
    At += ProgramEntrySize;
  }
  if (!Pieces.empty()) {
    put<uint32_t>(Out, At, EntryKindShaders);
    put<uint64_t>(Out, At + 8, Table);
    put<uint64_t>(Out, At + 16, ShaderRecordSize);
    put<uint64_t>(Out, At + 24, Pieces.size());
  }
  return Out;
}

uint32_t writeProgramBinary(CompileRequest *R) {
  if (!R || !R->Context || !R->programBinaryResult() ||
      !R->Context->AllocateShaderMemoryCallback)
    return 33;
  std::vector<std::pair<unsigned, std::vector<uint8_t>>> Objects;
  for (unsigned Slot = 0; Slot < ObjectSlotCount; ++Slot) {
    const ObjectSlot &S = R->Slots[Slot];
    if (S.Size && S.Object)
      Objects.push_back({Slot, std::vector<uint8_t>(S.Object, S.Object + S.Size)});
  }
  std::vector<uint8_t> Driver;
  const VCCSizedBuffer *DriverData = R->driverData();
  bool HasDriverData = DriverData && DriverData->data;
  if (HasDriverData) {
    const auto *B = static_cast<const uint8_t *>(DriverData->data);
    Driver.assign(B, B + DriverData->size);
  }
  std::vector<uint8_t> Bytes = buildProgramBinary(
      Objects, HasDriverData ? &Driver : nullptr, R->CompilePipeline);
  if (Bytes.size() > std::numeric_limits<uint32_t>::max())
    return 17;
  uint32_t Total = uint32_t(Bytes.size());
  VCCOutputRecord *Out = R->programBinaryResult();
  void *Memory = allocate(R->Context, Total, VCC_MEMORY_PROGRAM_BINARY, 0, Out);
  Out->data = Memory;
  Out->size = Memory ? Total : 0;
  if (Out->size < Total)
    return Malformed;
  std::memcpy(Memory, Bytes.data(), Total);
  return 0;
}

} // namespace vcc
