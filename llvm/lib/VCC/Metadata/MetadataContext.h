//===- MetadataContext.h - The metadata builder -----------------*- C++ -*-===//
//
// One MetadataContext per fill request. fill() walks a caller's descriptor
// tree once, builds every record in a scratch image (each in a local record
// template, copied in the size the caller declares), collects the arrays and
// texts as dynamic chunks, takes the output memory in one piece, applies the
// fix-ups (block offsets, sizes, the allocation handle) and copies image and
// chunks into it. verifyMetadata() compares a caller's tree with the version
// table before it is used.
//
// Offsets in the output are byte offsets from the block start (0 = none),
// never addresses: a block can be moved, copied and checked on its own.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_METADATA_METADATACONTEXT_H
#define VGLC_VCC_METADATA_METADATACONTEXT_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Support/Allocator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vcc {

class MetadataContext;

// Device memory of a stage slot: size in bytes (0 = none), handle, type.
struct MetadataAllocationSlot {
  uint32_t Size = 0;
  uint32_t Handle = 0;
  uint32_t Type = 0;
};

// One object of a program's object table (Size 0 = no object).
struct MetadataObjectRecord {
  const uint8_t *Data = nullptr;
  uint32_t Size = 0;
};

constexpr uint32_t NumMetadataStageSlots = 12;

// What a fix-up writes at its location once the output is placed.
enum class MetadataFixupType : uint32_t {
  DynamicPointer = 0,   // static size + value (offset of a dynamic chunk)
  StaticPointer = 1,    // value (an offset inside the block)
  AllocationHandle = 2, // the output's 32-bit handle
  TotalSize = 3,        // static size + dynamic size
  StaticSize = 4,
  DynamicSize = 5,
  PaddingSize = 6,
};

struct MetadataFixup {
  void *Location; // a 32-bit field of the scratch image, a chunk or a record
  MetadataFixupType Type;
  uint32_t Value;
};

// A piece of the dynamic area, in pool memory.
struct MetadataChunk {
  uint8_t *Data;
  uint32_t Size;
};

using MetadataFixupList = llvm::SmallVectorImpl<MetadataFixup>;

// A record filler: builds structure id's record in Record (64 zeroed bytes,
// the record's compiled layout), adds fix-ups for its own fields to Local
// and those of fields inside dynamic chunks to the context's list, and
// returns a status word.
using MetadataRecordFiller = uint32_t (*)(MetadataContext &Ctx,
                                          const MetadataDescriptor &Entry,
                                          uint8_t *Record, uint32_t Group,
                                          MetadataFixupList &Local);

// The pipeline interface of the second compiler interface, as far as the
// builder reads it.
struct MetadataPipelineInterface {
  uint32_t Handle;
  void (*Message)(uint32_t Handle, const char *Text);
  // (handle, total size, 2, 0, where the allocation's handle goes) -> memory
  void *(*Allocate)(uint32_t Handle, uint32_t Size, uint32_t Kind,
                    uint32_t Hint, uint32_t *AllocationHandle);
  const uint32_t *PipelineDescription; // word 6 == 1: no info log
};

// The compiler context's allocator: zero-filled client memory of Size bytes.
struct MetadataClientAllocator {
  void *Handle;
  void *(*Allocate)(void *Handle, uint32_t Size);
  // Device memory of a memory kind (1 code, 2 immediate and 3 default
  // constants), when the client tells the kinds apart.
  void *(*AllocateKind)(void *Handle, uint32_t Size, uint32_t Kind) = nullptr;
};

// Status words of the builder (combined by OR).
enum : uint32_t {
  MetadataDynamicSizeMismatch = 1,
  MetadataInvalidInput = 5,
  MetadataNoMemory = 17,
  MetadataMinorMismatch = 128,
  MetadataMajorMismatch = 129,
  MetadataUnknownRecord = 133,
};

// The patched code of a shader without an object: its compiler context's
// family code and the 64-bit instruction words in order.
struct MetadataPatchedSlot {
  uint32_t Source, Patched;
};
struct MetadataPatchedSlotRange {
  uint32_t SourceBase, PatchedBase, NumTextures;
};
struct MetadataPatchedGatherSlot {
  uint32_t Source, Patched, IsLinearSRGBA;
};
struct MetadataPatchResults {
  uint32_t FamilyCode = 0;
  const uint64_t *Words = nullptr;
  uint32_t NumWords = 0;
  // ORVANE_REGISTER_USAGE_PER_FIBER of the patched code.
  uint32_t RegisterUsage[4] = {};
  // The texture slots the patched code reads in place of the original ones.
  const MetadataPatchedSlot *StaticAstc = nullptr;
  uint32_t NumStaticAstc = 0;
  const MetadataPatchedSlotRange *DynamicAstc = nullptr;
  uint32_t NumDynamicAstc = 0;
  const MetadataPatchedGatherSlot *Gathers = nullptr;
  uint32_t NumGathers = 0;
  const MetadataPatchedSlot *R24Unorm = nullptr;
  uint32_t NumR24Unorm = 0;
};

// The SHADER_STATS texts of objects filled before, found by the objects'
// bytes: a program's metadata repeats the record of each stage's metadata.
// Keeps the last few objects of a program, until the program's own fill.
class ShaderStatsMemo {
public:
  // The text kept for an object of exactly these bytes, or null.
  const std::string *find(const uint8_t *Data, uint32_t Size) const;
  void keep(const uint8_t *Data, uint32_t Size, std::string Text);
  void clear() { Entries = {}; }
  size_t size() const { return Entries.size(); }

  static constexpr size_t Capacity = 8;

private:
  struct Entry {
    std::vector<uint8_t> Object;
    std::string Text;
  };
  std::vector<Entry> Entries; // oldest first
};

class MetadataContext {
public:
  MetadataContext();
  ~MetadataContext();
  MetadataContext(const MetadataContext &) = delete;
  MetadataContext &operator=(const MetadataContext &) = delete;

  // Fills the tree that Root describes. *Result (when given) receives the
  // output's address, or null when no output could be had.
  uint32_t fill(const MetadataDescriptor *Root, void **Result);

  // One entry of a walk at Dest (scratch image or a dynamic chunk).
  uint32_t fillEntry(uint8_t *Dest, const MetadataDescriptor &Entry,
                     uint32_t Group);

  // Appends Count elements of ElementSize zeroed bytes to the dynamic area at
  // an 8-aligned dynamic offset, returns them in *Block and adds a
  // DynamicPointer fix-up for Location to List. Nothing for a size of 0.
  uint32_t allocateDynamicArray(uint32_t ElementSize, uint32_t Count,
                                void *Location, void **Block,
                                MetadataFixupList &List);

  // Whether output OutputId exists; makes its object current. Id 0 is the
  // compiled object itself.
  uint32_t selectStage(uint32_t OutputId);

  // Makes stage slot Slot (0 to 11) current: its object, an emptied section
  // cache and its device memory. Slots 8 and 9 read every section but the
  // code from the dummy-geometry object last seen in an even (odd) slot.
  void switchToStageSlot(uint32_t Slot);
  uint32_t currentStageSlot() const { return CurrentSlot; }

  // Device memory of Type (0 code, 1 immediate and 3 default constants)
  // holding Size bytes of Source, into R: 0, 5 or 17.
  uint32_t allocateShaderMemory(const uint8_t *Source, uint32_t Size,
                                uint32_t Type, MetadataAllocationSlot &R);
  // Allocates the current object's code once per slot.
  uint32_t ensureShaderCodeAllocation();
  MetadataAllocationSlot &codeAllocation() { return Slots[0]; }
  MetadataAllocationSlot &immediateCBAllocation() { return Slots[1]; }
  MetadataAllocationSlot &defaultCBAllocation() { return Slots[2]; }

  // Appends to Found, in section order, the 168-byte entries of symbol
  // section Type whose semantic is one of Codes (and whose stream is
  // *Stream when given): 0, 5 or 33.
  uint32_t findSymbols(uint32_t Type, const uint32_t *Codes, uint32_t NumCodes,
                       llvm::SmallVectorImpl<const uint8_t *> &Found,
                       const uint32_t *Stream = nullptr);

  // Sends Text to the reporter, when there is one.
  void report(const char *Text) const;

  void addFixup(MetadataFixup F) { Fixups.push_back(F); }

  // The current object's header, or null without an object (or with one
  // too short to hold its header and table).
  const ShaderObjectHeader *getObjectHeader();
  // Section Type of the current object: 0, or 5 after a report. With Entry
  // any element count is accepted; without it the section must hold exactly
  // one element. A section outside the object, or whose size is not count x
  // element size, is missing. Look-ups are cached until the object changes.
  uint32_t findSection(uint32_t Type, const uint8_t **Data,
                       ShaderObjectSectionEntry *Entry = nullptr);
  // Element Index of a found section, or null past its count.
  static const uint8_t *getSectionElement(const uint8_t *Data,
                                          const ShaderObjectSectionEntry &Entry,
                                          uint32_t Index);

  // Settings, made by the caller before fill().
  void setReporter(uint32_t Handle, void (*Callback)(uint32_t, const char *)) {
    ReporterHandle = Handle;
    Reporter = Callback;
  }
  void setPipelineInterface(const MetadataPipelineInterface *P) {
    Pipeline = P;
  }
  void setClientAllocator(const MetadataClientAllocator *A) { Client = A; }
  void setProgramData(const void *P) { ProgramData = P; }
  void setCallerBuffer(void *Data, uint32_t Capacity) {
    HasCallerBuffer = true;
    CallerData = Data;
    CallerCapacity = Capacity;
  }
  void setObject(const uint8_t *Data, uint32_t Size) {
    ObjectData = Data;
    ObjectSize = Size;
    BaseObject = {Data, Size};
    invalidateSectionCache();
  }
  // The twelve objects of a program, by stage slot (may be null).
  void setProgramObjects(const MetadataObjectRecord *Table) {
    ProgramObjects = Table;
  }
  // The memory of a device-memory interface (the pipeline interface) or of
  // the client allocator, when either is set; else dummy handles.
  bool hasDeviceMemory() const { return Pipeline || Client; }
  // The text of the request's info log (ORVANE_INFO_LOG).
  void setInfoLog(llvm::StringRef Text) { InfoLog = Text; }
  // The fillers by structure id; null entries take the built-in table's.
  void setFillers(const MetadataRecordFiller *Table) { Fillers = Table; }
  // The shader patcher's result while a patched shader is filled (null
  // otherwise).
  void setPatchResults(const MetadataPatchResults *P) { PatchResults = P; }
  const MetadataPatchResults *patchResults() const { return PatchResults; }
  // The statistics flag of the compiler context the request belongs to;
  // without a compiler context statistics are always written.
  void setCompilerStatisticsFlag(uint8_t Flag) {
    HasCompilerContext = true;
    CompilerStatisticsFlag = Flag;
  }
  bool statisticsWanted() const {
    return !HasCompilerContext || CompilerStatisticsFlag != 0;
  }
  // Where the statistics texts of earlier fills are kept (may be null).
  void setStatsMemo(ShaderStatsMemo *M) { StatsMemo = M; }
  ShaderStatsMemo *statsMemo() const { return StatsMemo; }

  bool strictValidation = true;
  bool multiVariantAllocations = false;

  // After a fill: the sizes of the tree it wrote.
  uint32_t staticSize() const { return StaticSize; }
  uint32_t dynamicSize() const { return DynamicSize; }
  uint32_t paddingSize() const { return PaddingSize; }
  uint32_t totalSize() const { return StaticSize + DynamicSize; }
  uint32_t allocationHandle() const { return AllocationHandle; }

  const uint8_t *objectData() const { return ObjectData; }
  uint32_t objectSize() const { return ObjectSize; }
  llvm::StringRef infoLog() const { return InfoLog; }
  const MetadataPipelineInterface *pipelineInterface() const {
    return Pipeline;
  }
  bool hasClientOrProgram() const { return Client || ProgramData; }

  // The built-in filler of structure id (null for none).
  static MetadataRecordFiller builtinFiller(uint32_t Id);

private:
  uint32_t recordTemplate(uint8_t *Dest, const MetadataDescriptor &Entry,
                          uint32_t Group);
  uint32_t walkChildren(uint8_t *Dest, const MetadataDescriptor *List,
                        uint32_t Group);
  void *takeOutput(uint32_t Total, uint32_t &Status);
  uint32_t applyFixups(uint8_t *Output);
  void invalidateSectionCache();

  struct SectionCacheEntry {
    uint8_t NeedsLookup = 1;
    ShaderObjectSectionEntry Entry;
    const uint8_t *Data = nullptr;
  };
  SectionCacheEntry SectionCache[NumShaderSections];
  ShaderObjectHeader ObjectHeader;

  // Reporter.
  uint32_t ReporterHandle = 0;
  void (*Reporter)(uint32_t, const char *) = nullptr;
  // Sources and output memory.
  const MetadataPipelineInterface *Pipeline = nullptr;
  const MetadataClientAllocator *Client = nullptr;
  const void *ProgramData = nullptr;
  const uint8_t *ObjectData = nullptr;
  uint32_t ObjectSize = 0;
  // Stage slots: the compiled object (slot 0 without a table), the table,
  // the remembered binning-pair objects, the current slot's allocations
  // (code, immediate, default constants) and the save area.
  MetadataObjectRecord BaseObject;
  const MetadataObjectRecord *ProgramObjects = nullptr;
  MetadataObjectRecord BinningObjects[2];
  uint32_t CurrentSlot = 0;
  MetadataAllocationSlot Slots[3];
  MetadataAllocationSlot SavedSlots[NumMetadataStageSlots][3];
  llvm::StringRef InfoLog;
  bool HasCallerBuffer = false;
  void *CallerData = nullptr;
  uint32_t CallerCapacity = 0;
  const MetadataRecordFiller *Fillers = nullptr;
  const MetadataPatchResults *PatchResults = nullptr;
  bool HasCompilerContext = false;
  uint8_t CompilerStatisticsFlag = 0;
  ShaderStatsMemo *StatsMemo = nullptr;
  // The fill in progress.
  llvm::BumpPtrAllocatorImpl<llvm::MallocAllocator, 4096, 4096> Pool;
  const MetadataDescriptor *RootList = nullptr;
  uint32_t StaticSize = 0;
  uint32_t DynamicSize = 0;
  uint32_t PaddingSize = 0;
  uint32_t AllocationHandle = 0;
  bool HandleIssued = false;
  void *Output = nullptr;
  llvm::SmallVector<MetadataFixup, 16> Fixups;
  llvm::SmallVector<MetadataChunk, 128> Chunks;
  // Handles issued for outputs in the pool, taken back with the pool.
  llvm::SmallVector<uint32_t, 2> PoolHandles;
};

// The allocation record's filler: zeroes it and asks for the handle and the
// four sizes.
uint32_t fillAllocation(MetadataContext &Ctx, const MetadataDescriptor &Entry,
                        uint8_t *Record, uint32_t Group,
                        MetadataFixupList &Local);

// Compares every record entry of a tree with the version table: 0, or 128
// for a minor difference (reported, the walk goes on), 129 for a major one,
// 133 for an unknown structure id, 5 for a tree nested deeper than 32.
// Messages go to Reporter's reporter when it is given.
uint32_t verifyMetadata(const MetadataContext *Reporter,
                        const MetadataDescriptor *List);

// Queries over the 168-byte entries of an object's symbol tables (42 words).
// 1 when the entry is left out of the generic symbol lists.
uint32_t isSymbolSkipped(const uint32_t *Entry, bool IsInput,
                         bool Generation0);
// Registers the symbol spans, from its first used component.
uint32_t symbolRegisterCount(const uint32_t *Entry);
// Scalar register of the first component, 0xFFFFFFFF without a register.
uint32_t symbolRegisterId(const uint32_t *Entry, bool Adjust);
// The semantic code of barycentric index Index (9 to 14), 0 above 5.
uint32_t baryIndexToSemantic(uint32_t Index);

} // namespace vcc

#endif // VGLC_VCC_METADATA_METADATACONTEXT_H
