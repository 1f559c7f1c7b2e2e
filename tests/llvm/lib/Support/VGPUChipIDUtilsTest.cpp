//===- VGPUChipIDUtilsTest.cpp - Chip names, identifiers, capabilities ---===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUChipIDUtils.h"

#include <gtest/gtest.h>

#include <set>

using namespace vgpu;

namespace {

// Checks the mapping between chip names, chip identifiers and what is derived from them:
// generation, revision, family name, target triple and capability bits. An identifier carries the
// revision in its low byte and the model code in the two bytes above, and the tests build theirs
// with makeChipID or by OR-ing a revision into a model's BaseID. The model table is checked for
// consistency first, and the round trip then walks that same table. Bad names fall into two
// groups, those answered with InvalidChipID and those that raise a FatalError, whose text
// fatalMessage returns.
uint32_t id(ChipModel M, unsigned Rev = 0) { return makeChipID(M, Rev); }

// The message of the fatal error F raises, or "" when it returns.
template <typename Fn> std::string fatalMessage(Fn F) {
  try {
    F();
  } catch (const FatalError &E) {
    return std::string(E.what());
  }
  // An empty string means that nothing was thrown. Exceptions of other types are not caught here
  // and fail the calling test.
  return "";
}

TEST(VGPUChipIDUtils, ModelTableIsConsistent) {
  unsigned Count = 0;
  const ChipModelInfo *Models = getChipModels(Count);
  ASSERT_EQ(Count, 47u);
  std::set<uint32_t> Codes;
  std::set<std::string> Names;
  for (unsigned I = 0; I != Count; ++I) {
    const ChipModelInfo &M = Models[I];
    SCOPED_TRACE(M.Name);
    // Compares addresses: the lookup has to return the table's own entry, not an equal copy.
    EXPECT_EQ(&getChipModelInfo(M.Model), &M);
    EXPECT_EQ(getChipGeneration(M.BaseID), M.Generation);
    // The low byte must be clear, because a revision is OR-ed into it to form a full identifier.
    EXPECT_EQ(M.BaseID & 0xFF, 0u);
    // insert().second is false for a value already in the set, so two models sharing a code are
    // caught here.
    EXPECT_TRUE(Codes.insert((M.BaseID >> 8) & 0xFFFF).second)
        << "model code reused";
    EXPECT_TRUE(Names.insert(M.Name).second);
    EXPECT_EQ(std::string(M.Name).size(), 4u);
    EXPECT_GT(M.NumRevisions, 0u);
  }
  // The revision plays no part in finding the model: 200 still leads to the mk3l entry.
  EXPECT_EQ(findChipModel(id(ChipModel::Mk3l, 200)),
            &getChipModelInfo(ChipModel::Mk3l));
  EXPECT_EQ(findChipModel(0x05FFFF00), nullptr);
}

// Every model and every revision, both address widths.
TEST(VGPUChipIDUtils, EveryNameRoundTrips) {
  unsigned Count = 0;
  const ChipModelInfo *Models = getChipModels(Count);
  for (unsigned I = 0; I != Count; ++I) {
    // Runs over all values of the low byte, not just the revisions a model lists, since naming and
    // parsing do not depend on that list.
    for (unsigned Rev = 0; Rev != 256; ++Rev) {
      uint32_t ID = Models[I].BaseID | Rev;
      for (bool Is64 : {false, true}) {
        std::string Name = getChipName(ID, Is64);
        // Names count revisions from 1 and identifiers from 0: revision 0 is written "v1" and 255
        // is written "v256".
        std::string Expected = std::string(Models[I].Name) + "v" +
                               std::to_string(Rev + 1) + (Is64 ? "_64" : "");
        ASSERT_EQ(Name, Expected);
        // Starts as the opposite of the expected value, so the check fails if the parser leaves
        // the flag unwritten.
        bool Parsed64 = !Is64;
        ASSERT_EQ(getChipIDFromName(Name.c_str(), &Parsed64), ID) << Name;
        ASSERT_EQ(Parsed64, Is64) << Name;
        ASSERT_EQ(getChipTargetTriple(ID, Is64), Name + "-mobile-win32");
      }
    }
  }
}

TEST(VGPUChipIDUtils, ParsesNames) {
  // After a four-character model name one more character is consumed and the digits behind it are
  // read. With "v" the number is reduced by one, so "mk3lv2" is revision 1; with another character
  // it is taken as it stands, so "mk3lr5" is revision 5 and "mk3l_64" is revision 64 without the
  // 64-bit flag. Missing digits give revision 0, but "v0" and a bare "mk3l" give InvalidChipID.
  struct Case {
    const char *Name;
    uint64_t ID;
    bool Is64;
  } Cases[] = {
      {"pelix", id(ChipModel::Mk1g), false},
      {"mk1", id(ChipModel::Mk1b, 16), false},
      {"mk2", id(ChipModel::Mk2e, 2), false},
      {"mk3", id(ChipModel::Mk3l, 1), false},
      {"mk4", id(ChipModel::Mk4k, 1), false},
      {"mk4_64", id(ChipModel::Mk4k, 1), true},
      {"mk4_64-anything", id(ChipModel::Mk4k, 1), true},
      {"mk4x", id(ChipModel::Mk4k, 1), false}, // no such model: family name
      {"mk2_6", id(ChipModel::Mk2e, 2), false},
      {"mk3lv2", id(ChipModel::Mk3l, 1), false},
      {"mk3lv2_64", id(ChipModel::Mk3l, 1), true},
      {"mk3lv2_6", id(ChipModel::Mk3l, 1), false},
      {"mk3lv256", id(ChipModel::Mk3l, 255), false},
      {"mk3lv2x_64", id(ChipModel::Mk3l, 1), false},
      {"mk3la", id(ChipModel::Mk3l), false},
      {"mk3l.", id(ChipModel::Mk3l), false},
      {"mk3l.7_64", id(ChipModel::Mk3l), false},
      {"mk3lr5", id(ChipModel::Mk3l, 5), false}, // not "v": the number itself
      {"mk3lr", id(ChipModel::Mk3l), false},
      {"mk3l_64", id(ChipModel::Mk3l, 64), false}, // "_64" read as digits
      {"mk5av1", id(ChipModel::Mk5a), false},
      {"mk3l", InvalidChipID, false},
      {"mk3lv", id(ChipModel::Mk3l), false},
      {"mk3lv0", InvalidChipID, false},
      {"mk", InvalidChipID, false},
      {"", InvalidChipID, false},
      {"x86_64", InvalidChipID, false},
      {"pelix_64", InvalidChipID, false},
      {"MK4", InvalidChipID, false},
  };
  for (const Case &C : Cases) {
    // The flag has to be written for refused names too: "x86_64" starts with true here and must
    // end with false.
    bool Is64 = !C.Is64;
    EXPECT_EQ(getChipIDFromName(C.Name, &Is64), C.ID) << C.Name;
    EXPECT_EQ(Is64, C.Is64) << C.Name;
    // The flag pointer may be left out, and the identifier must not change because of it.
    EXPECT_EQ(getChipIDFromName(C.Name), C.ID) << C.Name;
  }
  EXPECT_EQ(getChipIDFromName(nullptr), InvalidChipID);
}

TEST(VGPUChipIDUtils, BadNamesAreFatal) {
  // Three kinds of name raise an error instead of returning InvalidChipID: those containing
  // "vgpu", family or model names from mk5 on that name no known model, and revisions that do not
  // fit the low byte. The limit is "v256" but "r255", as "r" subtracts nothing; the twenty-digit
  // number shows that a huge revision does not wrap into range.
  struct Case {
    const char *Name;
    const char *Message;
  } Cases[] = {
      {"vgpu", "file llvm/include/llvm/VGPU/VGPUChipIDUtils, line 247"},
      {"xvgpu_64", "file llvm/include/llvm/VGPU/VGPUChipIDUtils, line 247"},
      {"mk5", "file llvm/include/llvm/VGPU/VGPUChipIDUtils, line 287"},
      {"mk6_64", "file llvm/include/llvm/VGPU/VGPUChipIDUtils, line 287"},
      {"mk7", "file llvm/include/llvm/VGPU/VGPUChipIDUtils, line 287"},
      {"mk5c", "file llvm/include/llvm/VGPU/VGPUChipIDUtils, line 287"},
      {"mk1av257", "file llvm/include/llvm/VGPU/VGPUChipIDUtils, line 340"},
      {"mk1ar256", "file llvm/include/llvm/VGPU/VGPUChipIDUtils, line 340"},
      {"mk1av99999999999999999999",
       "file llvm/include/llvm/VGPU/VGPUChipIDUtils, line 340"},
  };
  for (const Case &C : Cases) {
    std::string Msg = fatalMessage([&] { getChipIDFromName(C.Name); });
    // rfind with position 0 tests for a prefix. A name that raised nothing yields an empty message
    // and fails here as well.
    EXPECT_EQ(Msg.rfind("Assertion failed: ", 0), 0u) << C.Name << ": " << Msg;
    EXPECT_NE(Msg.find(C.Message), std::string::npos) << C.Name << ": " << Msg;
  }
}

TEST(VGPUChipIDUtils, FamilyNames) {
  // The "_64" suffix is carried over even when no family is found, so "mk5av2_64" gives just
  // "_64". The two mk5 models have a family for "v1" but none for "v2".
  struct Case {
    const char *Name;
    const char *Family;
  } Cases[] = {
      {"mk1av1", "pelix"},  {"pelix", "pelix"},   {"mk1", "pelix"},
      {"mk2bv255", "mk2"},  {"mk3", "mk3"},       {"mk4kv2_64", "mk4_64"},
      {"mk4_64", "mk4_64"}, {"mk5bv1", "mk6"},    {"mk5av1_64", "mk7_64"},
      {"mk5bv2", ""},       {"mk5av2_64", "_64"}, {"x86", ""},
  };
  for (const Case &C : Cases) {
    // The old content must be replaced, also when the answer is empty.
    std::string Result = "stale";
    getChipFamilyName(Result, C.Name);
    EXPECT_EQ(Result, C.Family) << C.Name;
  }
}

TEST(VGPUChipIDUtils, GenerationTests) {
  // The highest revision, 255, must not carry into the generation and change the answer.
  EXPECT_FALSE(isMk2OrLater(id(ChipModel::Mk1h, 255)));
  EXPECT_TRUE(isMk2OrLater(id(ChipModel::Mk2a)));
  EXPECT_FALSE(isMk3OrLater(id(ChipModel::Mk2g, 255)));
  EXPECT_TRUE(isMk3OrLater(id(ChipModel::Mk3a)));
  EXPECT_TRUE(isMk3OrLater(id(ChipModel::Mk5b)));
  EXPECT_EQ(getChipGeneration(id(ChipModel::Mk4p, 7)), 6u);
  EXPECT_EQ(getChipRevision(id(ChipModel::Mk4p, 7)), 7u);
  // InvalidChipID has no generation of its own; callers get 0xFF for it.
  EXPECT_EQ(getChipGeneration(InvalidChipID), 0xFFu);
}

TEST(VGPUChipIDUtils, CapabilityBitsPerChip) {
  using CM = ChipModel;
  // The bits can depend on the revision as well as the model: mk3l has 0xEFC00 at revision 0 but
  // 0xEC000 at revision 1, which lacks the bits 0x3C00.
  struct Case {
    uint32_t ID;
    uint64_t Bits;
  } Cases[] = {
      {id(CM::Mk1a), 0x3B},
      {id(CM::Mk1g, 3), 0x3B},
      {id(CM::Mk1b, 16), 0x1B},
      {id(CM::Mk1c), 0x11},
      {id(CM::Mk1h), 0x11},
      {id(CM::Mk2a), 0x3C0},
      {id(CM::Mk2b, 254), 0x3C0},
      {id(CM::Mk2g), 0x3C0},
      {id(CM::Mk2e), 0x380},
      {id(CM::Mk3f), 0xFC000},
      {id(CM::Mk3n), 0xFC000},
      {id(CM::Mk3l), 0xEFC00},
      {id(CM::Mk3l, 1), 0xEC000},
      {id(CM::Mk3a), 0xEC000},
      {id(CM::Mk3o), 0xEC000},
      {id(CM::Mk4a), 0x11B3000000},
      {id(CM::Mk4c), 0x11B3000000},
      {id(CM::Mk4b), 0x01B3000000},
      {id(CM::Mk4d), 0x01B3000000},
      {id(CM::Mk4e, 0), 0x01BB800000},
      {id(CM::Mk4e, 1), 0x01B7800000},
      {id(CM::Mk4e, 2), 0x01B3000000},
      {id(CM::Mk4f), 0x01B7800000},
      {id(CM::Mk4i), 0x01B7800000},
      {id(CM::Mk4j), 0x0833000000},
      {id(CM::Mk4k, 0), 0x11FFF00000},
      {id(CM::Mk4k, 1), 0x11FF800000},
      {id(CM::Mk4k, 2), 0x11F7000000},
      {id(CM::Mk4l, 0), 0x11FF000000},
      {id(CM::Mk4l, 1), 0x01B3000000},
      {id(CM::Mk4o, 0), 0x11FF000000},
      {id(CM::Mk4m, 0), 0x2E33000000},
      {id(CM::Mk4m, 1), 0x0C33000000},
      {id(CM::Mk4m, 2), 0x0033000000},
      {id(CM::Mk4n), 0x33000000},
      {id(CM::Mk4p), 0x33000000},
      {0x06FFFF00, 0x33000000}, // unknown generation-6 model
      {id(CM::Mk5a), 0x02000000},
      {id(CM::Mk5a, 9), 0x02000000},
      {id(CM::Mk5b), 0},
      {0x02000100, 0},
      {0x08030100, 0},
  };
  for (const Case &C : Cases) {
    // Must start at zero, as the call adds to whatever the word already holds.
    uint64_t Word = 0;
    addChipCapabilityBits(&Word, C.ID);
    EXPECT_EQ(Word, C.Bits) << std::hex << "chip 0x" << C.ID;
  }
  // Bits are only ever added.
  uint64_t Word = 0x100000000000ULL;
  addChipCapabilityBits(&Word, id(ChipModel::Mk1b));
  EXPECT_EQ(Word, 0x10000000001BULL);
  // A null word is accepted; the check is that the call returns.
  addChipCapabilityBits(nullptr, id(ChipModel::Mk1b));
}

} // namespace
