//===- VGPUTargetFeatures.cpp - Per-chip feature table -------------------===//
//
// The feature table of a chip: its generation's defaults with the flag words
// and values of the chip's own entry in VGPUChipModels.def. Chips without an
// entry fall back to their generation's defaults with a warning.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/ClientMessages.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include <cinttypes>
#include <cstdio>

namespace vgpu {
namespace {

// Builds the table from which a target answers feature queries: two flag words and a list of
// signed values. Initialisation records the chip, adds its capability bits and copies its
// generation's defaults, which the chip's own entry then overrides. A chip without an entry keeps
// the defaults and causes a warning to the client. The existence of a table marks the object as
// initialised: further initialisation is ignored until a reset, and the value and flag queries
// assert that it is there.
struct GenerationDefaults {
  uint32_t Flags0;
  uint32_t Flags1;
  int32_t Values[NumFeatureValues];
};

// Generations 3 to 7.
const GenerationDefaults Generations[] = {
    {0x00000400, 0x00004000, {-1,  48,   6,     32, 5,   32,   5,  8192,
                              300, 0,    0,     0,  0,   4096, -1, 1,
                              64,  4096, 36864, 16, 256, 1024, 48, 1}},
    {0x00000404, 0x00004000, {-1,  48,   6,     32, 5,   32,   5,  32768,
                              320, 0,    0,     0,  0,   4096, -1, 1,
                              64,  4096, 36864, 16, 256, 4096, 48, 1}},
    {0xF810842C, 0x00314000, {-1,  64,   6,     32, 5,   32,   5,  32768,
                              320, 0,    0,     0,  0,   4096, -1, 1,
                              64,  4096, 36864, 16, 256, 4096, 64, 1}},
    {0xFC1AFA5E, 0x0651A000, {-1,  64,   6,     64, 6,   64,   6,     32768,
                              320, 16,   10,    32, 128, 4096, 24576, 2,
                              64,  4096, 36864, 16, 256, 4096, 64,    1}},
    {0xFC1AFA5E, 0x16512C00, {-1,  64,   6,     64, 6,   64,   6,     32768,
                              320, 16,   10,    32, 128, 4096, 24576, 2,
                              64,  4096, 36864, 16, 256, 8192, 64,    2}},
};

// Indexed by generationIndex like Generations, so the two arrays must keep the same order and
// length.
const char *const WarningFamilies[] = {"mk1", "mk2", "mk3", "mk4", "mk5"};

// Generation 3 gives 0 and generation 7 gives 4. Anything else gives 0, which keeps both array
// lookups in range.
unsigned generationIndex(unsigned Generation) {
  return Generation >= 3 && Generation <= 7 ? Generation - 3 : 0;
}

// Unused override slots keep the out-of-range index and are skipped.
struct ValueOverride {
  unsigned Index = NumFeatureValues;
  int32_t Value = 0;
};
// An entry with more overrides than this does not compile.
constexpr unsigned MaxOverrides = 12;

struct FeatureEntry {
  ChipModel Model;
  int Revision; // -1: every revision listed for the model
  uint32_t Flags0;
  uint32_t Flags1;
  ValueOverride Values[MaxOverrides];
};

const FeatureEntry Entries[] = {
#define VGPU_CHIP_FEATURES(Enum, Revision, Flags0, Flags1, ...)                \
  {ChipModel::Enum, Revision, Flags0, Flags1, {__VA_ARGS__}},
#include "llvm/VGPU/VGPUChipModels.def"
};

bool isListedRevision(const ChipModelInfo &M, unsigned Revision) {
  for (unsigned I = 0; I != M.NumRevisions; ++I)
    if (M.Revisions[I] == Revision)
      return true;
  return false;
}

// The first fitting entry wins, so an entry for a single revision must stand before a -1 entry of
// the same model. A -1 entry does not reach revisions missing from the model's own list.
const FeatureEntry *findEntry(uint64_t ChipID) {
  // Must precede the cast to 32 bits, which would drop the upper half and could turn an invalid
  // identifier into a real chip's.
  if (ChipID >> 32)
    return nullptr;
  const ChipModelInfo *M = findChipModel(uint32_t(ChipID));
  unsigned Revision = getChipRevision(ChipID);
  if (!M || !isListedRevision(*M, Revision))
    return nullptr;
  for (const FeatureEntry &E : Entries)
    if (E.Model == M->Model &&
        (E.Revision < 0 || unsigned(E.Revision) == Revision))
      return &E;
  return nullptr;
}

} // namespace

// Values not set here stay at -1. getGenerationDefaultTable replaces the whole list, so these
// defaults show only in a table that is constructed directly.
VGPUFeatureTable::VGPUFeatureTable() : values(NumFeatureValues, -1) {
  values[2] = 6;
  for (unsigned I = 9; I <= 12; ++I)
    values[I] = 0;
  values[13] = 4096;
  values[15] = 1;
  values[16] = 64;
  values[17] = 4096;
  values[18] = 36864;
  values[20] = 256;
  values[22] = 48;
  values[23] = 1;
}

VGPUFeatureTable getGenerationDefaultTable(unsigned Generation) {
  const GenerationDefaults &G = Generations[generationIndex(Generation)];
  VGPUFeatureTable T;
  T.flags0 = G.Flags0;
  T.flags1 = G.Flags1;
  T.values.assign(G.Values, G.Values + NumFeatureValues);
  return T;
}

// The copy gets a table of its own, so changing the subgroup size of one object does not affect
// the other.
VGPUTargetFeatures::VGPUTargetFeatures(const VGPUTargetFeatures &Other)
    : ChipID(Other.ChipID), CapabilityBits(Other.CapabilityBits) {
  if (Other.Table)
    Table = std::make_unique<VGPUFeatureTable>(*Other.Table);
}

VGPUTargetFeatures &
VGPUTargetFeatures::operator=(const VGPUTargetFeatures &Other) {
  if (this == &Other)
    return *this;
  ChipID = Other.ChipID;
  CapabilityBits = Other.CapabilityBits;
  // Copying from an object without a table drops this one's, after which initForChip works on it
  // again.
  Table =
      Other.Table ? std::make_unique<VGPUFeatureTable>(*Other.Table) : nullptr;
  return *this;
}

VGPUTargetFeatures::~VGPUTargetFeatures() = default;

void VGPUTargetFeatures::initForChip(uint64_t NewChipID) {
  if (Table)
    return;
  ChipID = NewChipID;
  addChipCapabilityBits(&CapabilityBits, uint32_t(NewChipID));
  unsigned Generation = getChipGeneration(NewChipID);
  auto T =
      std::make_unique<VGPUFeatureTable>(getGenerationDefaultTable(Generation));
  if (const FeatureEntry *E = findEntry(NewChipID)) {
    // The entry's flag words replace the defaults and are not merged with them, so an entry must
    // spell out every flag its chip has. Values, in contrast, are overridden one by one.
    T->flags0 = E->Flags0;
    T->flags1 = E->Flags1;
    for (const ValueOverride &V : E->Values)
      if (V.Index < NumFeatureValues)
        T->values[V.Index] = V.Value;
  } else {
    char Warning[160];
    // Names the family whose defaults were just copied; a generation outside 3 to 7 is reported as
    // mk1.
    std::snprintf(Warning, sizeof(Warning),
                  "Warning: Unsupported ChipID value for VGPU features (0x%" PRIx64
                  "), using %s as default.\n",
                  NewChipID, WarningFamilies[generationIndex(Generation)]);
    // Without a print callback on this thread the warning is lost, and initialisation goes on.
    printToClient(Warning);
  }
  // Stored last, so if printing raises a FatalError the object still counts as uninitialised.
  Table = std::move(T);
}

void VGPUTargetFeatures::reset() {
  ChipID = InvalidChipID;
  Table.reset();
}

void VGPUTargetFeatures::setSubgroupSize(uint32_t Size) {
  VGPU_ASSERT(Table, "target features used before initForChip");
  Table->values[subgroupSize] = int32_t(Size);
  // Keeps the stored logarithm in step with the size: 64 stores 6.
  switch (Size) {
  case 16:
    Table->values[subgroupSizeLog2] = 4;
    break;
  case 32:
    Table->values[subgroupSizeLog2] = 5;
    break;
  case 64:
    Table->values[subgroupSizeLog2] = 6;
    break;
  case 128:
    Table->values[subgroupSizeLog2] = 7;
    break;
  default:
    break;
  }
}

// Bits 0 to 23 come from bits 1 to 24 of the first flag word, in order except that source bit 4
// lands at 6, behind 5 to 7. Bit 24 stays 0, bit 25 keeps its place and bit 26 is bit 28 of the
// second word. Generation 4's default 0x404 packs to 0x202.
uint32_t VGPUTargetFeatures::packFeatureBits() const {
  if (!Table)
    return 0;
  uint32_t F0 = Table->flags0, F1 = Table->flags1;
  auto Bit = [](uint32_t W, unsigned B) { return (W >> B) & 1u; };
  uint32_t R = (F0 >> 1) & 0x7;
  R |= Bit(F0, 5) << 3;
  R |= Bit(F0, 6) << 4;
  R |= Bit(F0, 7) << 5;
  R |= Bit(F0, 4) << 6;
  // The mask keeps 17 bits, source bits 8 to 24, which land at 7 to 23.
  R |= ((F0 >> 8) & 0x1FFFF) << 7;
  R |= Bit(F0, 25) << 25;
  R |= Bit(F1, 28) << 26;
  return R;
}

int32_t VGPUTargetFeatures::getValue(unsigned Index) const {
  VGPU_ASSERT(Table, "target features used before initForChip");
  VGPU_ASSERT(Index < NumFeatureValues, "feature value index out of range");
  return Table->values[Index];
}

bool VGPUTargetFeatures::hasFlag0(unsigned Bit) const {
  VGPU_ASSERT(Table, "target features used before initForChip");
  // A bit number of 32 or more answers false and never reaches the table's own test.
  return Bit < 32 && Table->hasFlag0(Bit);
}

bool VGPUTargetFeatures::hasFlag1(unsigned Bit) const {
  VGPU_ASSERT(Table, "target features used before initForChip");
  return Bit < 32 && Table->hasFlag1(Bit);
}

} // namespace vgpu
