//===- VGPUTargetFeaturesTest.cpp - Per-chip feature tables --------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/ClientMessages.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

using namespace vgpu;

namespace {

// Checks the holder that gives a chip its feature table: two flag words and a vector of values,
// kept beside the chip's identifier and capability bits. initForChip fills the holder once, either
// from the chip's own entry on top of its generation's default or, with a warning, from the
// default alone. The warning goes to the thread's client channel, which initCapturing redirects
// into a string. Expected tables come from numbers written out here and from a second expansion of
// the chip model list. The remaining tests cover reset, copying, the subgroup setter and the
// reading of single flags.
uint32_t id(ChipModel M, unsigned Rev = 0) { return makeChipID(M, Rev); }

// Channel callback: Out has to be the std::string given to the ClientChannelScope.
void appendText(void *Out, const char *Text) {
  static_cast<std::string *>(Out)->append(Text);
}

// initForChip on a fresh holder; returns what it printed through the
// thread's client channel. Nothing may reach standard output.
std::string initCapturing(VGPUTargetFeatures &F, uint64_t ChipID) {
  // Declared outside the block below, because the channel keeps a pointer to it and has to end
  // first.
  std::string Printed;
  testing::internal::CaptureStdout();
  {
    ClientChannelScope Channel({appendText, &Printed});
    F.initForChip(ChipID);
  }
  // Also ends the capture begun above. GoogleTest allows one capture of standard output at a time,
  // so the two calls must stay paired.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  return Printed;
}

// Needs a holder that has its table, since the pointer is dereferenced unchecked. The result is a
// copy and stays valid after the holder is gone.
std::vector<int32_t> valuesOf(const VGPUTargetFeatures &F) {
  return F.getTable()->values;
}

TEST(VGPUTargetFeatures, ConstructorDefaults) {
  VGPUFeatureTable T;
  EXPECT_EQ(T.flags0, 0u);
  EXPECT_EQ(T.flags1, 0u);
  // The vector has 24 entries, and comparing whole vectors checks their number and order along
  // with the values.
  std::vector<int32_t> Expected = {-1, -1,   6,     -1, -1,  -1,   -1, -1,
                                   -1, 0,    0,     0,  0,   4096, -1, 1,
                                   64, 4096, 36864, -1, 256, -1,   48, 1};
  EXPECT_EQ(T.values, Expected);

  VGPUTargetFeatures F;
  EXPECT_EQ(F.getChipID(), InvalidChipID);
  EXPECT_FALSE(F.hasTable());
  EXPECT_EQ(F.getCapabilityBits(), 0u);
  // Packing must work without a table too, and then gives 0.
  EXPECT_EQ(F.packFeatureBits(), 0u);
}

// Whole tables written out, so that the generation defaults are checked
// against numbers of their own rather than against the code's table.
TEST(VGPUTargetFeatures, FullTablesOfSelectedChips) {
  // The values are complete vectors, not differences from a default, so a wrong default shows up
  // here even if the code and its table agree with each other.
  struct Case {
    uint32_t ID;
    uint32_t Flags0, Flags1;
    std::vector<int32_t> Values;
  } Cases[] = {
      {id(ChipModel::Mk1b, 2),
       0x02000400,
       0x00004000,
       {-1, 48,   6,  32, 5,  32,   5,     8192, 300, 0,    0,  0,
        0,  4096, -1, 1,  64, 4096, 36864, 16,   256, 2048, 48, 1}},
      {id(ChipModel::Mk2c, 1),
       0x00000404,
       0x00004000,
       {-1, 48,   6,  32, 5,  32,   5,     32768, 320, 0,    0,  0,
        0,  4096, -1, 1,  64, 4096, 36864, 16,    256, 4096, 48, 1}},
      {id(ChipModel::Mk3e),
       0xF810852E,
       0x00314000,
       {-1, 64,   6,  32, 5,  32,   5,    12288, 320, 0,    0,  0,
        0,  4096, -1, 1,  64, 4096, 8192, 16,    256, 2048, 64, 1}},
      {id(ChipModel::Mk3l),
       0xF810842C,
       0x00094000,
       {-1, 72,   6,  32, 5,  32,   5,     32768, 320, 0,    0,  0,
        0,  4096, -1, 1,  64, 4096, 36864, 16,    256, 4096, 64, 2}},
      {id(ChipModel::Mk4a),
       0xFC187A1C,
       0x0651A010,
       {-1,  64,   6,     32, 5,  64,   6,     16384, 320, 16,   10, 32,
        128, 4096, 14336, 1,  64, 4096, 18432, 16,    256, 3072, 96, 1}},
      {id(ChipModel::Mk4l, 1),
       0xFC1EFA5E,
       0x0653A010,
       {-1,  64,   6,     64, 6,  64,   6,     32768, 320, 16,    10, 32,
        128, 4096, 24576, 2,  64, 4096, 36864, 30,    256, 18432, 96, 3}},
      {id(ChipModel::Mk5a),
       0xFC187A1C,
       0x06512400,
       {-1,  64,   3,     64, 6,  64,   6,     24576, 310, 16,   10, 32,
        128, 2048, 14336, 1,  64, 4096, 18432, 16,    128, 1024, 64, 1}},
      {id(ChipModel::Mk5b),
       0xFC1AFA5E,
       0x16512C00,
       {-1,  64,   6,     64, 6,  64,   6,     32768, 320, 16,   10, 32,
        128, 4096, 24576, 2,  64, 4096, 36864, 16,    256, 8192, 64, 2}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(getChipName(C.ID, false));
    VGPUTargetFeatures F;
    // An empty text means that the chip's own entry was found; the fallback would have printed a
    // warning.
    EXPECT_EQ(initCapturing(F, C.ID), "");
    ASSERT_TRUE(F.hasTable());
    EXPECT_EQ(F.getChipID(), C.ID);
    EXPECT_EQ(F.getTable()->flags0, C.Flags0);
    EXPECT_EQ(F.getTable()->flags1, C.Flags1);
    EXPECT_EQ(valuesOf(F), C.Values);
  }
  // This chip's entry changes none of the values, so its vector equals the default of generation
  // 7.
  VGPUTargetFeatures Mk5b;
  Mk5b.initForChip(id(ChipModel::Mk5b));
  EXPECT_EQ(valuesOf(Mk5b), getGenerationDefaultTable(7).values);
}

// Every listed (model, revision) has an entry: no warning, and the entry's
// flag words and overrides on top of the generation default.
TEST(VGPUTargetFeatures, EveryListedRevisionHasItsEntry) {
  struct Row {
    uint32_t Flags0, Flags1;
    std::map<unsigned, int32_t> Values;
  };
  // Keyed by model and revision. Revision -1 marks a row that serves the model's revisions without
  // a row of their own.
  std::map<std::pair<ChipModel, int>, Row> Rows;
  struct Override {
    unsigned Index;
    int32_t Value;
  };
// Turns an entry of the list into a block that stores one Row, so the include below must stay
// inside this function, where Rows and Override are visible. The trailing arguments are {index,
// value} pairs; with none, the list is empty and the row keeps the generation's values. If an
// index appears twice, the last value wins.
#define VGPU_CHIP_FEATURES(Enum, Revision, Flags0, Flags1, ...)                \
  {                                                                            \
    Row R{Flags0, Flags1, {}};                                                 \
    for (Override O : std::initializer_list<Override>{__VA_ARGS__})            \
      R.Values[O.Index] = O.Value;                                             \
    Rows[{ChipModel::Enum, Revision}] = R;                                     \
  }
#include "llvm/VGPU/VGPUChipModels.def"

  unsigned Count = 0, Checked = 0;
  const ChipModelInfo *Models = getChipModels(Count);
  for (unsigned I = 0; I != Count; ++I) {
    for (unsigned J = 0; J != Models[I].NumRevisions; ++J) {
      unsigned Rev = Models[I].Revisions[J];
      uint32_t ID = Models[I].BaseID | Rev;
      SCOPED_TRACE(getChipName(ID, false));
      auto It = Rows.find({Models[I].Model, int(Rev)});
      // The exact revision is tried first. Starting with -1 would hide a row written for one
      // particular revision.
      if (It == Rows.end())
        It = Rows.find({Models[I].Model, -1});
      // Has to be fatal: the iterator is dereferenced further down.
      ASSERT_NE(It, Rows.end());
      VGPUTargetFeatures F;
      EXPECT_EQ(initCapturing(F, ID), "");
      EXPECT_EQ(F.getTable()->flags0, It->second.Flags0);
      EXPECT_EQ(F.getTable()->flags1, It->second.Flags1);
      // The top three bits of the second flag word stay clear in these tables.
      EXPECT_EQ(F.getTable()->flags1 >> 29, 0u);
      // Builds the expectation in the order the entry is defined: a copy of the generation's
      // default first, then the overrides. An override's index must lie inside the vector, as
      // operator[] does not check it.
      std::vector<int32_t> Expected =
          getGenerationDefaultTable(Models[I].Generation).values;
      for (auto [Index, Value] : It->second.Values)
        Expected[Index] = Value;
      EXPECT_EQ(valuesOf(F), Expected);
      // Capability bits do not come from the row; the holder must agree with addChipCapabilityBits
      // applied to an empty word.
      uint64_t Caps = 0;
      addChipCapabilityBits(&Caps, ID);
      EXPECT_EQ(F.getCapabilityBits(), Caps);
      ++Checked;
    }
  }
  // Keeps the loops from passing without checking anything. The number has to change when a listed
  // revision is added or removed.
  EXPECT_EQ(Checked, 89u);
}

// The fallback goes by generation, not by the closest revision: mk4a at revision 3 gets the
// generation 6 default. Identifiers whose generation has no default, such as 0x08030100, end up
// with that of generation 3.
TEST(VGPUTargetFeatures, ChipsWithoutEntryWarnAndUseTheirGenerationDefault) {
  struct Case {
    uint64_t ID;
    unsigned DefaultGeneration;
    const char *Warning;
    uint64_t Caps;
  } Cases[] = {
      {id(ChipModel::Mk4a, 3), 6,
       "Warning: Unsupported ChipID value for VGPU features (0x6060103), "
       "using mk4 as default.\n",
       0x11B3000000},
      {id(ChipModel::Mk5b, 1), 7,
       "Warning: Unsupported ChipID value for VGPU features (0x7070201), "
       "using mk5 as default.\n",
       0},
      {0x0505FF00, 5,
       "Warning: Unsupported ChipID value for VGPU features (0x505ff00), "
       "using mk3 as default.\n",
       0xEC000},
      // A non-zero upper word never matches, but the low word's capability
      // bits and generation still apply.
      {0x100000000ULL | id(ChipModel::Mk3l), 5,
       "Warning: Unsupported ChipID value for VGPU features (0x105050c00), "
       "using mk3 as default.\n",
       0xEFC00},
      {0x00000100, 3,
       "Warning: Unsupported ChipID value for VGPU features (0x100), using "
       "mk1 as default.\n",
       0},
      {0x01000000, 3,
       "Warning: Unsupported ChipID value for VGPU features (0x1000000), "
       "using mk1 as default.\n",
       0},
      {0x02000000, 3,
       "Warning: Unsupported ChipID value for VGPU features (0x2000000), "
       "using mk1 as default.\n",
       0},
      {0x08030100, 3,
       "Warning: Unsupported ChipID value for VGPU features (0x8030100), "
       "using mk1 as default.\n",
       0},
  };
  for (const Case &C : Cases) {
    VGPUTargetFeatures F;
    // Equality also shows that the warning is printed once and that nothing else is.
    EXPECT_EQ(initCapturing(F, C.ID), C.Warning);
    // The holder keeps the identifier it was asked for, although the table belongs to a default.
    EXPECT_EQ(F.getChipID(), C.ID);
    VGPUFeatureTable Default = getGenerationDefaultTable(C.DefaultGeneration);
    EXPECT_EQ(F.getTable()->flags0, Default.flags0);
    EXPECT_EQ(F.getTable()->flags1, Default.flags1);
    EXPECT_EQ(valuesOf(F), Default.values);
    EXPECT_EQ(F.getCapabilityBits(), C.Caps);
  }
  // An unknown generation number is answered with the table of generation 3.
  EXPECT_EQ(getGenerationDefaultTable(9).values,
            getGenerationDefaultTable(3).values);
}

TEST(VGPUTargetFeatures, InitIsOneShotAndResetKeepsCapabilities) {
  VGPUTargetFeatures F;
  F.initForChip(id(ChipModel::Mk1a));
  // Kept to show that the second call leaves the very same table in place instead of building
  // another.
  const VGPUFeatureTable *Table = F.getTable();
  // The holder is already initialised, so this identifier is ignored: no warning, and no change to
  // identifier, table or bits.
  EXPECT_EQ(initCapturing(F, 0x08000000), "");
  EXPECT_EQ(F.getChipID(), id(ChipModel::Mk1a));
  EXPECT_EQ(F.getTable(), Table);
  EXPECT_EQ(F.getCapabilityBits(), 0x3Bu);

  // Drops the identifier and the table, which makes initForChip work again, but leaves the
  // capability bits.
  F.reset();
  EXPECT_EQ(F.getChipID(), InvalidChipID);
  EXPECT_FALSE(F.hasTable());
  EXPECT_EQ(F.getCapabilityBits(), 0x3Bu);
  F.initForChip(id(ChipModel::Mk2a));
  EXPECT_EQ(F.getChipID(), id(ChipModel::Mk2a));
  // The new chip's bits are added to those left from the first: 0x3B | 0x3C0 = 0x3FB.
  EXPECT_EQ(F.getCapabilityBits(), 0x3FBu);
}

TEST(VGPUTargetFeatures, SubgroupSize) {
  VGPUTargetFeatures F;
  F.initForChip(id(ChipModel::Mk3a)); // subgroup 32, log2 5
  // The order of the cases matters, because they share one holder. A size that is not handled
  // keeps the logarithm set before it: 48 still shows the 7 of 128, and 0 still shows the 4 of 16.
  struct Case {
    uint32_t Size;
    int32_t Log2;
  } Cases[] = {{128, 7}, {48, 7}, {16, 4}, {0, 4}, {64, 6}, {32, 5}};
  for (const Case &C : Cases) {
    F.setSubgroupSize(C.Size);
    EXPECT_EQ(F.getValue(subgroupSize), int32_t(C.Size));
    EXPECT_EQ(F.getValue(subgroupSizeLog2), C.Log2) << C.Size;
  }
  // Changing the subgroup size must leave the wave size as it was.
  EXPECT_EQ(F.getValue(waveSize), 32);

  VGPUTargetFeatures Empty;
  // Without a table there is nothing to change, and the setter raises an error; so does reading a
  // value at the index NumFeatureValues.
  EXPECT_THROW(Empty.setSubgroupSize(64), FatalError);
  EXPECT_THROW(F.getValue(NumFeatureValues), FatalError);
}

TEST(VGPUTargetFeatures, PackFeatureBits) {
  struct Case {
    uint32_t ID;
    // Not a plain copy of a flag word: mk3e has flags0 0xF810852E and packs to 0x0008428F.
    uint32_t Packed;
  } Cases[] = {
      {id(ChipModel::Mk1g), 0x02000200}, {id(ChipModel::Mk3e), 0x0008428F},
      {id(ChipModel::Mk4a), 0x000C3D46}, {id(ChipModel::Mk4n), 0x00FFFD57},
      {id(ChipModel::Mk5b), 0x040D7D57},
  };
  for (const Case &C : Cases) {
    VGPUTargetFeatures F;
    F.initForChip(C.ID);
    EXPECT_EQ(F.packFeatureBits(), C.Packed) << getChipName(C.ID, false);
  }
}

TEST(VGPUTargetFeatures, NamedFlags) {
  VGPUTargetFeatures F;
  // Both flag words are asked for a set and a clear flag, so a reader stuck on one answer fails.
  F.initForChip(id(ChipModel::Mk4n)); // flags0 0xFDFFFA5E
  EXPECT_TRUE(F.hasFlag0(SupportInitialBary));
  EXPECT_TRUE(F.hasFlag0(supportSingleRegisterPool));
  EXPECT_FALSE(F.hasFlag0(needForceMSAAWA));
  EXPECT_TRUE(F.hasFlag0(SupportVRS));
  EXPECT_FALSE(F.hasFlag0(needSharedVarToGMEMWA));
  EXPECT_TRUE(F.hasFlag1(6));
  EXPECT_FALSE(F.hasFlag1(5));
}

TEST(VGPUTargetFeatures, CopiesOwnTheirTable) {
  // Held by pointer so that the source can be destroyed before its copies are examined.
  auto Source = std::make_unique<VGPUTargetFeatures>();
  Source->initForChip(id(ChipModel::Mk4k, 1));
  VGPUTargetFeatures Copy(*Source);
  VGPUTargetFeatures Assigned;
  Assigned = *Source;
  EXPECT_NE(Copy.getTable(), Source->getTable());
  // Values and bits are saved now, as the source no longer exists when they are compared.
  std::vector<int32_t> Values = valuesOf(*Source);
  uint64_t Caps = Source->getCapabilityBits();
  // Destroys the source; this is the pointer's reset, not the holder's. A copy that shared its
  // table would be left pointing at freed memory.
  Source.reset();
  for (const VGPUTargetFeatures *F : {&Copy, &Assigned}) {
    EXPECT_EQ(F->getChipID(), id(ChipModel::Mk4k, 1));
    EXPECT_EQ(F->getCapabilityBits(), Caps);
    EXPECT_EQ(valuesOf(*F), Values);
  }
}

} // namespace
