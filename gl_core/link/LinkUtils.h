//===- LinkUtils.h - Symbol-record routines of the program linker -*- C++ -*-===//
//
// What the program linker and the separable-program validator share over
// the GLSL symbol records of the stages: field access, counterpart look-ups,
// record comparisons that answer with an interface error code, whole-list
// name checks and the "Error: " reporter; the location and component
// bookkeeping of varyings and uniforms with the built-in slot placement; and
// the small routines that keep a stage's symbol lists in step with its
// module.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_LINK_LINKUTILS_H
#define GL_CORE_LINK_LINKUTILS_H

#include "llvm/VGPU/VGPUCommon.h"

#include "vglc/vglc.h"

#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <string>
#include <vector>

namespace llvm {
class CallInst;
class GlobalVariable;
class Module;
class NamedMDNode;
class Type;
} // namespace llvm

class LLVMModuleUpdater;

class TInfoSink;

namespace vglc {

// Symbol kinds: the index into the symbol data and into symbolTypeStr.
enum SymbolKind : uint32_t {
  KindInput = 0,
  KindOutput = 1,
  KindUniformBlock = 2,
  KindUniform = 3,
  KindSampler = 4,
  KindNamedConstant = 5,
  KindImage = 6,
  KindAtomicCounter = 7,
  KindBufferBlock = 8,
  KindUniformSubElement = 9,
  KindBufferSubElement = 10,
  KindUniformBlockArray = 11,
  KindBufferBlockArray = 12,
  KindPatchInput = 13,
  KindPatchOutput = 14,
  KindBuiltInInput = 15,
  KindBuiltInOutput = 16,
  KindSubElementInput = 17,
  KindSubElementOutput = 18,
};

// The entry of symbolTypeStr for kinds 0-18, "Unknown" otherwise.
const char *getSymbolTypeName(uint32_t Kind);

// Interface error codes (messages in reportInterfaceError).
enum LinkErrorCode : unsigned {
  LinkSuccess = 0,
  LinkOutOfRange = 1,
  LinkConflict = 2,
  LinkNoPlace = 3,
  LinkNotInNextStage = 4,
  LinkNotInPreviousStage = 5,
  LinkNameMismatch = 6,
  LinkLocationMismatch = 7,
  LinkPrecisionMismatch = 8,
  LinkInterpolationMismatch = 9,
  LinkTypeMismatch = 10,
  LinkMatrixLayoutMismatch = 11,
  LinkBlockLayoutMismatch = 12,
  LinkImageLayoutMismatch = 13,
  LinkBindingMismatch = 14,
  LinkOffsetMismatch = 15,
  LinkInvarianceMismatch = 16,
  LinkBuiltInInvarianceMismatch = 17,
  LinkVIDMaskMismatch = 18,
};

//===----------------------------------------------------------------------===//
// Record fields
//===----------------------------------------------------------------------===//

// Qualifier word bits.
enum : uint32_t {
  QualInvariantBit = 1u << 6,
  QualReadOnlyBit = 1u << 8,
  QualWriteOnlyBit = 1u << 9,
  QualArrayBit = 1u << 13,
  QualActiveBit = 1u << 14,
  QualCapturedBit = 1u << 15,
  QualReadWriteSlotBit = 1u << 19,
  QualBlockMemberBit = 1u << 22,
  QualGlobalBit = 1u << 24,
  QualBlockArrayMemberBit = 1u << 26,
  QualInstanceBlockBit = 1u << 28,
};

// Link word bits.
enum : uint32_t {
  LinkPositionCopyBit = 1u << 3,
  LinkPointSizeCopyBit = 1u << 4,
  LinkKeepBit = 1u << 5,
  LinkUniformBit = 1u << 6,
  LinkMarkedBit = 1u << 8,
  LinkUnscopedBit = 1u << 10,
  LinkLinkedBit = 1u << 12,
  LinkPinnedBit = 1u << 16,
};

// The number of records of Kind that take part in linking.
inline uint32_t activeRecordCount(const VGLC_GLSL_SYMBOLDATA &D, uint32_t Kind) {
  return D.symbols[Kind] ? D.active[Kind] : 0;
}

constexpr uint32_t NoLocation = 0xFFFF;
constexpr uint32_t NoComponent = 0xF;
// Resource words of blocks that take no part in the UBO count.
constexpr uint32_t DefaultBlockSlot = 15;

inline uint32_t getStartComponent(const VGLC_GLSL_SYMBOL &R) {
  return R.layoutWord & 0xF;
}
inline uint32_t getMatrixLayoutBits(const VGLC_GLSL_SYMBOL &R) {
  return (R.layoutWord >> 4) & 0xF;
}
// The declared precision (bits 12-15 of the layout word) that the stages
// must agree on.
inline uint32_t getPrecisionBits(const VGLC_GLSL_SYMBOL &R) {
  return (R.layoutWord >> 12) & 0xF;
}
// The descriptor-set nibble (bits 16-19 of the layout word).
inline uint32_t getDescriptorSetBits(const VGLC_GLSL_SYMBOL &R) {
  return (R.layoutWord >> 16) & 0xF;
}
inline uint32_t getFurtherTypeBits(const VGLC_GLSL_SYMBOL &R) {
  return (R.typeWord >> 16) & 0xFF;
}
inline uint32_t getElementCountLow(const VGLC_GLSL_SYMBOL &R) {
  return R.elementCount & 0xFFFF;
}
inline int32_t getBlockIndex(const VGLC_GLSL_SYMBOL &R) {
  return int16_t(R.bindingStride >> 16);
}
inline int32_t getBlockArrayIndex(const VGLC_GLSL_SYMBOL &R) {
  return int16_t(R.structIndex & 0xFFFF);
}
inline void setLocationHalf(VGLC_GLSL_SYMBOL &R, uint32_t Location) {
  R.location = (R.location & 0xFFFF) | (Location & 0xFFFF) << 16;
}
inline const VGLC_GLSL_BLOCK_MEMBER *getTypeDescriptor(const VGLC_GLSL_SYMBOL &R) {
  return static_cast<const VGLC_GLSL_BLOCK_MEMBER *>(R.blockMember);
}
inline uint32_t getReadWriteSlot(const VGLC_GLSL_SYMBOL &R) {
  return R.slots >> 24;
}
inline void setReadWriteSlot(VGLC_GLSL_SYMBOL &R, uint32_t Slot) {
  R.slots = (R.slots & 0x00FFFFFFu) | (Slot & 0xFF) << 24;
}

//===----------------------------------------------------------------------===//
// Interface comparison and link errors
//===----------------------------------------------------------------------===//

// "Error: " + direction + " " + name + the code's message + "\n", appended
// to Sink and handed to Print (when there is one).
void reportInterfaceError(TInfoSink *Sink, unsigned Code,
                          llvm::StringRef Direction, llvm::StringRef Name,
                          llvm::function_ref<void(const char *)> Print);
// The message of Code (" SUCCESS." ...); empty above 18.
const char *getInterfaceErrorMessage(unsigned Code);

const VGLC_GLSL_SYMBOL *findSymbolByName(llvm::StringRef Name,
                                         const VGLC_GLSL_SYMBOL *Records,
                                         uint32_t Count, int32_t *Index,
                                         bool ByQualifiedName);
const VGLC_GLSL_SYMBOL *
findCounterpart(const VGLC_GLSL_SYMBOL &X, uint32_t Kind,
                const VGLC_GLSL_SYMBOL *Candidates, uint32_t Count,
                bool ByBinding, int32_t *Index, bool ByLocation,
                bool IgnoreBlocks);
unsigned compareUniformRecords(const VGLC_GLSL_SYMBOL &A,
                               const VGLC_GLSL_SYMBOL &B, uint32_t Version,
                               bool Precision, bool CompareBlockLayout,
                               bool CompareNames);
unsigned compareBlockMembers(const VGLC_GLSL_SYMBOL &BlockA,
                             const VGLC_GLSL_SYMBOL &BlockB, uint32_t Kind,
                             uint32_t CountA, const VGLC_GLSL_SYMBOL *MembersA,
                             uint32_t CountB, const VGLC_GLSL_SYMBOL *MembersB,
                             uint32_t Version, bool Precision);
unsigned compareInterfaceRecords(const VGLC_GLSL_SYMBOL &Producer,
                                 const VGLC_GLSL_SYMBOL &Consumer,
                                 uint32_t Kind, uint32_t ProducerStage,
                                 uint32_t ConsumerStage, uint32_t Version,
                                 bool VersionIs2, bool Interpolation,
                                 bool Strict);
unsigned compareResourceRecords(const VGLC_GLSL_SYMBOL &A,
                                const VGLC_GLSL_SYMBOL &B, uint32_t Kind,
                                uint32_t Version, bool Precision);
unsigned compareBuiltInBlocks(const VGLC_GLSL_SYMBOL *Outputs,
                              uint32_t OutputCount,
                              const VGLC_GLSL_SYMBOL *Inputs,
                              uint32_t InputCount, uint32_t ProducerStage,
                              uint32_t ConsumerStage, uint32_t Version,
                              bool VersionIs2, bool MultiProgram);
unsigned checkBuiltInInvariance(const llvm::Module &Producer,
                                const llvm::Module &Consumer);
bool checkCrossKindNames(const VGLC_GLSL_SYMBOLDATA &A,
                         const VGLC_GLSL_SYMBOLDATA &B);
bool checkUnscopedNames(const VGLC_GLSL_SYMBOLDATA &A,
                        const VGLC_GLSL_SYMBOLDATA &B);
bool findRecordsByIndexedName(llvm::StringRef Name,
                              const VGLC_GLSL_SYMBOL *Records, uint32_t Count,
                              std::vector<const VGLC_GLSL_SYMBOL *> &Out,
                              int32_t &Index, bool ByNameOnly);
bool isPrecisionCheckedType(const VGLC_GLSL_SYMBOL &R);
inline bool isSkippedBlockSlot(uint32_t ResourceWord) {
  return ResourceWord == 14 || ResourceWord == 15 || ResourceWord == 19;
}
bool hasBlockSlot15(const VGLC_GLSL_SYMBOL &R);
inline bool lacksQualifierBit19(const VGLC_GLSL_SYMBOL &R) {
  return !(R.flags & QualReadWriteSlotBit);
}
bool isValidStagePair(uint32_t Producer, uint32_t Consumer);
inline bool areVersionsCompatible(uint32_t A, uint32_t B) {
  return A == B || ((A == 1 || A == 2) && (B == 1 || B == 2));
}
inline bool isVersionCode2(uint32_t Version) { return Version == 2; }

// Whether Member belongs to Block: its type descriptor names the block (word
// 0 for block kinds, word 1 for a uniform of a structure type), or, for a
// member exported without that link, its name continues the block's name.
bool memberBelongsTo(const VGLC_GLSL_SYMBOL &Member,
                     const VGLC_GLSL_SYMBOL &Block, uint32_t Kind);

//===----------------------------------------------------------------------===//
// Location and built-in slot allocation
//===----------------------------------------------------------------------===//

constexpr uint32_t VaryingLocationLimit = 32;

// The location maps of one stage join.
struct VaryingLocationMaps {
  uint32_t Occupancy[4] = {}; // bit 4*l + c
  uint32_t Interpolation[VaryingLocationLimit] = {};
  uint32_t Class[VaryingLocationLimit] = {};
  uint32_t Limit = VaryingLocationLimit;
};

void setBitRange(uint32_t *Bits, uint32_t First, uint32_t Count);
bool tryPlaceVarying(VaryingLocationMaps &Maps, uint32_t Interpolation,
                     uint32_t Class, uint32_t Location, uint32_t Count,
                     int32_t StartComponent, uint32_t Components,
                     uint32_t ComponentOffset, bool Commit);
unsigned reserveVaryingLocation(VaryingLocationMaps &Maps,
                                uint32_t Interpolation, uint32_t Class,
                                uint32_t Limit, uint32_t Location,
                                uint32_t Count, int32_t StartComponent,
                                uint32_t Components, bool RangeCheckOnly);
unsigned findVaryingLocation(VaryingLocationMaps &Maps, uint32_t Interpolation,
                             uint32_t Class, uint32_t Limit, int32_t &Location,
                             uint32_t Count, int32_t &StartComponent,
                             uint32_t Components, bool SearchComponents);

// A bit set over uniform locations with its limit.
struct UniformLocationSet {
  std::vector<uint32_t> Bits;
  uint32_t Limit = 0;
  explicit UniformLocationSet(uint32_t Limit)
      : Bits((Limit + 31) / 32), Limit(Limit) {}
  bool test(uint32_t Bit) const { return Bits[Bit / 32] >> (Bit % 32) & 1; }
};
unsigned reserveUniformLocations(UniformLocationSet &Set, uint32_t First,
                                 uint32_t Count);
unsigned findUniformLocations(UniformLocationSet &Set, int32_t &First,
                              uint32_t Count);

class BuiltInSlotAllocator {
public:
  BuiltInSlotAllocator(bool ContinueAfterFirstRule, uint32_t Base,
                       uint32_t Limit, bool Separable);
  bool placeRuleA(VGLC_GLSL_SYMBOL &X, uint32_t &Slot, uint32_t &Start);
  bool placeRuleB(VGLC_GLSL_SYMBOL &X, uint32_t &Slot, uint32_t &Start);
  bool placeRuleC(VGLC_GLSL_SYMBOL &X, uint32_t &Slot, uint32_t &Start);
  void setPackComponents(bool On) { PackComponents = On; }

private:
  enum Rule { RuleA, RuleB, RuleC };
  bool place(Rule R, VGLC_GLSL_SYMBOL &X, uint32_t &Slot, uint32_t &Start);

  bool Separable;
  bool ContinueAfterFirstRule;
  bool PackComponents = false;
  uint32_t Limit;
  uint32_t Base;
  const VGLC_GLSL_SYMBOL *LastPlaced = nullptr;
  const VGLC_GLSL_SYMBOL *LastRule[3] = {};
  bool FirstRuleBDone = false;
};

// Built-in placement order; records with link-word bit 12 first.
bool compareByLinkClass(const VGLC_GLSL_SYMBOL *A, const VGLC_GLSL_SYMBOL *B);
bool compareLinkedFirst(const VGLC_GLSL_SYMBOL *A, const VGLC_GLSL_SYMBOL *B);

//===----------------------------------------------------------------------===//
// Symbol-list maintenance
//===----------------------------------------------------------------------===//

// A captured varying: the value the linker keeps under its name.
struct TransformFeedbackEntry {
  VGLC_GLSL_SYMBOL *Record = nullptr;
  uint32_t Buffer = 0;
  uint32_t Offset = 0;
  int32_t Element = -1;
  uint32_t Extra = 0;
};
using CaptureMap = llvm::StringMap<TransformFeedbackEntry *>;

void compactSymbolList(const llvm::Module &M, VGLC_GLSL_SYMBOLDATA &Data,
                       uint32_t Kind, bool CopiesOnly, CaptureMap *Captures);
void deactivateUnusedRecords(const llvm::Module &M,
                             VGLC_GLSL_SYMBOLDATA &Data, uint32_t Kind);
// Removes the records with link-word bit 8; returns the removed names
// (sorted) for the caller to delete from the module.
std::vector<std::string> removeMarkedRecords(VGLC_GLSL_SYMBOLDATA &Data,
                                             uint32_t Kind);
bool isInputGlobalUnused(llvm::Module &M, const char *Name,
                         uint32_t ConsumerStage);
bool isSimpleInputReadChain(const llvm::CallInst *Read,
                            bool StopAfterInterpolation);
bool isCapturedByTransformFeedback(llvm::StringRef Name,
                                   const CaptureMap &Captures);

struct CaptureSlot {
  const char *Name;
  uint32_t Slot;
  uint32_t Component;
};
using StageCaptureLists = std::vector<std::vector<CaptureSlot>>;
bool findInCaptureMap(llvm::StringRef Name, uint32_t Stage,
                      const StageCaptureLists &Map, uint32_t &Slot,
                      uint32_t &Component);

void takeOverSymbolData(VGLC_GLSL_SYMBOLDATA &Source,
                        VGLC_GLSL_SYMBOLDATA &Destination);
void initPositionRecord(VGLC_GLSL_SYMBOL &R, bool TransformFeedbackCopy);
void readGlobalIntArray(const llvm::GlobalVariable *G,
                        std::vector<uint32_t> &Words);
void writeGlobalIntArray(llvm::GlobalVariable *G,
                         const std::vector<uint32_t> &Words);
void writeDXMetaInfoResources(llvm::Module &M,
                              const VGLC_GLSL_SYMBOLDATA &Data);
// The storage-buffer half of the above, over Count buffer-block records.
void writeBufferBlockMetaInfo(llvm::Module &M, uint32_t Count,
                              const VGLC_GLSL_SYMBOL *Records);
uint32_t getBufferTextureType(const llvm::Type *T);


//===----------------------------------------------------------------------===//
// Interface packing and symbol-information writers
//===----------------------------------------------------------------------===//

// "<Name>[<Index>]", the name of an element global.
void buildElementName(std::string &Out, llvm::StringRef Name, uint32_t Index);
// Count receives the record's element count; true when the elements are
// placed one by one (element globals).
bool getSeparateElementCount(const VGLC_GLSL_SYMBOL &R, uint32_t Stage,
                             uint32_t Kind, const llvm::Module &M,
                             uint32_t &Count);
// Writes the slot (4 * slot + component for the interface kinds, the slot
// itself otherwise; -1 none) into the 20-bit slot field of Name's nodes in
// List.
void setSymbolInfoSlot(llvm::Module &M, uint32_t Kind, llvm::NamedMDNode *List,
                       llvm::StringRef Name, int32_t Slot, uint32_t Component,
                       bool UpdateLocationCalls = false);
// The varying location of an interpolation or flat-load call.
void updateLocationCall(llvm::CallInst &Call, uint32_t Location);
// The slots of image (6), atomic-counter (7) or buffer-block (8) records into
// their nodes of "vgpu.symbols.const" or "vgpu.symbols.buffer".
void writeResourceSymbolSlots(llvm::Module &M, uint32_t Kind, uint32_t Stage,
                              uint32_t Count, const VGLC_GLSL_SYMBOL *Records,
                              bool ReadOnlyAsTextures);
// The location and component of a placed record into its nodes of List,
// element by element, and its used-location mask (word 22).
void writeBuiltInSymbolSlots(VGLC_GLSL_SYMBOL &R, llvm::Module &M,
                             uint32_t Kind, uint32_t Stage,
                             llvm::NamedMDNode *List);
// Slot types: 0 texture, 1 sampler, 2 constant buffer, 3 read-write.
void setRecordSlot(VGLC_GLSL_SYMBOL &R, uint32_t SlotType, int32_t Slot);
uint32_t isBindlessSlotType(uint32_t SlotType, uint32_t BindlessFlags);
// Marks the locations unassigned (0xFFFF) except explicit ones.
void resetInterfaceLocations(uint32_t Count, VGLC_GLSL_SYMBOL *Records);

// The packer's state that its caller owns: the packed slot of each location
// (or location pair under dual-source blending), -1 none, and the free slots.
struct InterfaceSlotMap {
  std::vector<int32_t> Slots;
  std::vector<bool> Free;
  explicit InterfaceSlotMap(uint32_t Size) : Slots(Size, -1), Free(Size, true) {}
};

// Gives the records of direction Kind (0, 1, 13, 14) their packed slots and
// writes them into the direction's symbol list; shared slots become "$gv"
// globals when Updater is given and packing applies. Returns the highest
// slot + 1.
uint32_t packInterfaceSymbols(llvm::Module &M, uint32_t Kind, uint32_t Stage,
                              InterfaceSlotMap &Map,
                              VGLC_GLSL_SYMBOL *const *Records, uint32_t Count,
                              const std::vector<bool> *Skip,
                              LLVMModuleUpdater *Updater, bool ComponentPacking,
                              bool UseSlotMap, bool PackAllStages);

} // namespace vglc

#endif // GL_CORE_LINK_LINKUTILS_H
