//===- VGPUChipIDUtils.h - GPU chip identity and target features -*- C++
//-*-===//
//
// A chip identifier is a 32-bit word: generation in bits 31-24 (3 is Mk1, 7
// is Mk5), model code in bits 23-8 and revision in bits 7-0. It is carried as
// a 64-bit value whose upper word is zero for every known chip; all ones means
// no chip. Everything chip-specific derives from it: the chip name and target
// triple text, the per-chip feature table and the capability word the GPU
// subtarget tests.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUCHIPIDUTILS_H
#define LLVM_VGPU_VGPUCHIPIDUTILS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vgpu {

constexpr uint64_t InvalidChipID = ~uint64_t(0);

enum class ChipModel : uint8_t {
#define VGPU_CHIP_MODEL(Enum, Name, Generation, ...) Enum,
#include "llvm/VGPU/VGPUChipModels.def"
};

struct ChipModelInfo {
  ChipModel Model;
  const char *Name; // four characters, lower case
  unsigned Generation;
  uint32_t BaseID;          // identifier of revision 0
  const uint8_t *Revisions; // revisions with a feature entry
  unsigned NumRevisions;
};

// Every known model, in table order.
const ChipModelInfo *getChipModels(unsigned &Count);
const ChipModelInfo &getChipModelInfo(ChipModel M);
// The model whose generation and model code the identifier carries, or null.
const ChipModelInfo *findChipModel(uint32_t ChipID);

inline uint32_t makeChipID(ChipModel M, unsigned Revision) {
  return getChipModelInfo(M).BaseID | (Revision & 0xFF);
}
inline unsigned getChipGeneration(uint64_t ChipID) {
  return (uint32_t(ChipID) >> 24) & 0xFF;
}
inline unsigned getChipRevision(uint64_t ChipID) { return ChipID & 0xFF; }

// Generation tests used throughout the compiler.
inline bool isMk2OrLater(uint64_t ChipID) { return ChipID >= 0x04000000; }
inline bool isMk3OrLater(uint64_t ChipID) { return ChipID >= 0x05000000; }

// "mk4kv2" for Mk4k revision 1; "_64" appended when Is64.
std::string getChipName(uint32_t ChipID, bool Is64);
// getChipName followed by "-mobile-win32".
std::string getChipTargetTriple(uint32_t ChipID, bool Is64);
// Parses a chip name ("mk3lv2", "mk3lv2_64", "mk3l.") or family name ("mk4",
// "pelix"); all ones when it is neither. Names containing "vgpu", generation-7
// family names and revisions of 256 or more are fatal assertions.
uint64_t getChipIDFromName(const char *Name, bool *Is64 = nullptr);
// Family name of a chip or family name, with "_64" for a 64-bit name.
void getChipFamilyName(std::string &Result, const char *Name);
// ORs the capability bits of the chip into Word.
void addChipCapabilityBits(uint64_t *Word, uint32_t ChipID);
// Family-2 chips (identifier: bits 8-39 of the chip value) whose 16-bit
// normalize of a vec3 takes the exponent pre-scaling instead of the scale
// instruction. The list is not known yet and is empty.
bool usesExponentPrescaleForVec3(uint32_t ChipIdentifier);

// Named bits of VGPUFeatureTable::flags0.
enum FeatureFlag0 : unsigned {
  SupportInitialBary = 1,
  noEI = 2,
  supportSingleRegisterPool = 3,
  needForceMSAAWA = 5,
  needSharedVarToGMEMWA = 8,
  SupportPredication = 9,
  needRelativeFragcoordForFBFetch = 10,
  SupportRotationModeInTP = 11,
  SupportOffsetVertexIDInVFD = 13,
  SupportOffsetInstanceIDInVFD = 14,
  SupportInitialTexture = 15,
  SupportFastColorBypass = 17,
  SupportVRS = 23,
};

// Named indices of VGPUFeatureTable::values.
enum FeatureValue : unsigned {
  waveSize = 3,
  waveSizeLog2 = 4,
  subgroupSize = 5,
  subgroupSizeLog2 = 6,
  localMemorySize = 7,
};
constexpr unsigned NumFeatureValues = 24;

struct VGPUFeatureTable {
  uint32_t flags0 = 0;
  uint32_t flags1 = 0; // bits 29-31 reserved
  std::vector<int32_t> values;

  // Every value -1, then the base defaults; both flag words zero.
  VGPUFeatureTable();

  bool hasFlag0(unsigned Bit) const { return (flags0 >> Bit) & 1; }
  bool hasFlag1(unsigned Bit) const { return (flags1 >> Bit) & 1; }
};

// The feature table of a generation (3 for one outside 3 to 7).
VGPUFeatureTable getGenerationDefaultTable(unsigned Generation);

// A chip's feature table and capability word, built once for one identifier.
class VGPUTargetFeatures {
public:
  VGPUTargetFeatures() = default;
  // A copy owns its own table with the same contents.
  VGPUTargetFeatures(const VGPUTargetFeatures &Other);
  VGPUTargetFeatures &operator=(const VGPUTargetFeatures &Other);
  ~VGPUTargetFeatures();

  // Builds the table and capability word; later calls change nothing. An
  // identifier without its own entry gets its generation default and a
  // warning on standard output.
  void initForChip(uint64_t ChipID);
  // Back to no chip and no table; the capability word is kept.
  void reset();
  // Sets subgroupSize, and subgroupSizeLog2 for 16, 32, 64 and 128.
  void setSubgroupSize(uint32_t Size);
  // The "ASIC Chip Features" word of the options dump.
  uint32_t packFeatureBits() const;

  uint64_t getChipID() const { return ChipID; }
  uint64_t getCapabilityBits() const { return CapabilityBits; }
  bool hasTable() const { return Table != nullptr; }
  const VGPUFeatureTable *getTable() const { return Table.get(); }
  // Table accessors; the table must exist.
  int32_t getValue(unsigned Index) const;
  bool hasFlag0(unsigned Bit) const;
  bool hasFlag1(unsigned Bit) const;

private:
  uint64_t ChipID = InvalidChipID;
  std::unique_ptr<VGPUFeatureTable> Table;
  uint64_t CapabilityBits = 0;
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUCHIPIDUTILS_H
