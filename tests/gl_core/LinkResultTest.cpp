//===- LinkResultTest.cpp - Checks of a finished link result --------------===//
//
// validateLinkResult and alignBinningVertexInputs on metadata trees built
// here: the root words they read, and symbol lists in the dynamic part.
//
//===----------------------------------------------------------------------===//
#include "gl_core/LinkResultChecks.h"
#include "gl_core/link/LinkUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace vglc;

namespace {

// A hardware shader's tree: the static part, then one symbol list.
struct Tree {
  std::vector<uint32_t> W = std::vector<uint32_t>(160, 0);
  Tree(uint32_t Type, uint32_t Flags = 0, uint32_t CBuffers = 0) {
    W[1] = uint32_t(W.size() * 4);
    W[HWRootShaderType / 4] = Type;
    W[HWRootShaderFlags / 4] = Flags;
    W[HWRootCBufferUsage / 4] = CBuffers;
  }
  // The list of symbols at Offset, one per slot, each 36 bytes.
  void symbols(uint32_t Offset, const std::vector<uint32_t> &Slots) {
    uint32_t Array = uint32_t(W.size() * 4);
    for (uint32_t S : Slots) {
      uint32_t E[9] = {1, 1, 1, 0, 0, 0, S, 0, 0};
      W.insert(W.end(), E, E + 9);
    }
    W[Offset / 4] = uint32_t(Slots.size());
    W[Offset / 4 + 1] = Array;
    W[1] = uint32_t(W.size() * 4);
  }
  uint32_t slotAt(uint32_t I) const {
    return W[W[HWVertexInputSymbols / 4 + 1] / 4 + I * 9 + 6];
  }
};

// Symbol data with records of one kind whose word 22 holds the masks.
struct Symbols {
  std::vector<VGLC_GLSL_SYMBOL> Records[VGLC_NUM_SYMBOL_KINDS];
  void add(uint32_t Kind, uint32_t Word22) {
    VGLC_GLSL_SYMBOL R{};
    R.kindWord = Word22;
    Records[Kind].push_back(R);
  }
  void fill(VGLC_GLSL_SYMBOLDATA &D) {
    for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
      D.allocated[K] = D.active[K] = uint32_t(Records[K].size());
      D.symbols[K] = Records[K].empty() ? nullptr : Records[K].data();
    }
  }
};

uint32_t check(Tree &T, Symbols &S) {
  VGLC_METADATA_HWSHADER R{};
  S.fill(R.symbols);
  R.metadata = T.W.data();
  VGLC_LINKPROGRAM_RESULT Result{};
  Result.word0 = 1;
  Result.hwShaders[0] = &R;
  return validateLinkResult(&Result);
}

TEST(LinkResult, ValidationAgainstTheMetadata) {
  struct Case {
    const char *Name;
    uint32_t Type, Flags, CBuffers;
    std::vector<uint32_t> Slots; // of the stage's symbol list
    std::vector<std::pair<uint32_t, uint32_t>> Records; // kind, word 22
    uint32_t Code;
  } Cases[] = {
      {"fragment output outside the masks", 4, 0, 0, {1}, {{KindOutput, 0x1}}, 4},
      {"fragment output in the masks", 4, 0, 0, {0, 1}, {{KindOutput, 0x1}, {KindOutput, 0x2}}, 0},
      {"built-in outputs stand in", 4, 0, 0, {2}, {{KindBuiltInOutput, 0x4}}, 0},
      {"no output records", 4, 0, 0, {0}, {}, 4},
      {"nothing on either side", 4, 0, 0, {}, {}, 0},
      {"vertex inputs covered", 0, 0, 0, {0, 2}, {{KindInput, 0x5}}, 0},
      {"vertex input uncovered", 0, 0, 0, {0, 2}, {{KindInput, 0x1}}, 4},
      {"binning variant skipped", 0, 1, 0x8, {0, 2}, {}, 0},
      {"constant buffer of a block", 5, 0, 0x8, {}, {{KindUniformBlock, 3}}, 0},
      {"constant buffer of no block", 5, 0, 0x8, {}, {{KindUniformBlock, 2}}, 4},
  };
  for (const Case &C : Cases) {
    Tree T(C.Type, C.Flags, C.CBuffers);
    if (C.Type == 4)
      T.symbols(HWFragmentOutputSymbols, C.Slots);
    else if (C.Type == 0)
      T.symbols(HWVertexInputSymbols, C.Slots);
    Symbols S;
    for (auto [Kind, Mask] : C.Records)
      S.add(Kind, Mask);
    EXPECT_EQ(check(T, S), C.Code) << C.Name;
  }
}

TEST(LinkResult, UnreadableTreesFail) {
  Symbols S;
  S.add(KindInput, 0x1);
  // A symbol array that points past the tree.
  Tree Past(0);
  Past.symbols(HWVertexInputSymbols, {0});
  Past.W[HWVertexInputSymbols / 4 + 1] = 0x7FFFFFF0u;
  EXPECT_EQ(check(Past, S), 4u);
  // A count larger than the array.
  Tree Long(0);
  Long.symbols(HWVertexInputSymbols, {0});
  Long.W[HWVertexInputSymbols / 4] = 1000;
  EXPECT_EQ(check(Long, S), 4u);
  // A size word below the static part.
  Tree Small(0);
  Small.W[1] = 16;
  EXPECT_EQ(check(Small, S), 4u);
  // A record without a tree, and a count above nine.
  VGLC_METADATA_HWSHADER R{};
  VGLC_LINKPROGRAM_RESULT Result{};
  Result.word0 = 1;
  Result.hwShaders[0] = &R;
  EXPECT_EQ(validateLinkResult(&Result), 4u);
  Result.word0 = 10;
  EXPECT_EQ(validateLinkResult(&Result), 4u);
  Result.word0 = 0;
  EXPECT_EQ(validateLinkResult(&Result), 0u);
}

TEST(LinkResult, BinningInputsComeFirst) {
  Tree Vertex(0), Binning(0, 1);
  Vertex.symbols(HWVertexInputSymbols, {0, 3, 1, 5});
  Binning.symbols(HWVertexInputSymbols, {3, 5});
  alignBinningVertexInputs(Vertex.W.data(), Binning.W.data());
  EXPECT_EQ(Vertex.W[HWVertexInputSymbols / 4], 2u);
  std::vector<uint32_t> First = {Vertex.slotAt(0), Vertex.slotAt(1)};
  std::sort(First.begin(), First.end());
  EXPECT_EQ(First, (std::vector<uint32_t>{3, 5}));
  // The other entries are still there behind them.
  std::vector<uint32_t> Rest = {Vertex.slotAt(2), Vertex.slotAt(3)};
  std::sort(Rest.begin(), Rest.end());
  EXPECT_EQ(Rest, (std::vector<uint32_t>{0, 1}));

  // The same number: only the count is written.
  Tree Same(0), Other(0, 1);
  Same.symbols(HWVertexInputSymbols, {4, 2});
  Other.symbols(HWVertexInputSymbols, {2, 7});
  alignBinningVertexInputs(Same.W.data(), Other.W.data());
  EXPECT_EQ(Same.W[HWVertexInputSymbols / 4], 2u);
  EXPECT_EQ(Same.slotAt(0), 4u);
}

} // namespace
