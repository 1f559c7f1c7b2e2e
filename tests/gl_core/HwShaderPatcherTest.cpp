// The hardware-shader patcher word by word: gather swizzles, the RGB10A2
// extraction, static and dynamic ASTC reads, R24Unorm reads and the extra
// texture slots each hands out, on metadata trees laid out by
// MetadataBlockBuilder.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_core/HwShaderPatcher.h"

#include "MetadataBlockBuilder.h"
#include "TestClient.h"

#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vglc;
using vglc_test::MetadataBlockBuilder;
using vglc_test::TestClient;

namespace {

// Checks the 64-bit instruction words and slot mappings that patching leaves, against words
// assembled by hand. A test fills a Points with flat lists of patch points, buildTree lays them
// out as a metadata tree, and run hands tree, code and swizzle masks to applyPatches; the
// patcher's getters then show the patched code and the extra slots. Two tests also call
// HwShaderPatcher::patch, for the printed line and for the record of the patched shader. The
// fixture owns the buffers its Input points to. Swizzle masks pile up across runs, so a test that
// loops over swizzles clears them before each case.
uint64_t W(uint32_t Lo, uint32_t Hi) { return uint64_t(Hi) << 32 | Lo; }
// The no-operation the dynamic ASTC patch writes, and the empty word the
// compiler reserves behind gathers and R24Unorm reads.
const uint64_t Nop = W(0, 0x500);
const uint64_t Pad = 0;

// A texture instruction: opcode, destination, write mask, result type and
// static slot; Extra goes into the high half as it is.
uint64_t tex(uint32_t Op, uint32_t Dest, uint32_t Mask, uint32_t Type,
             uint32_t Slot, uint32_t Extra = 0) {
  // The slot fills bits 25-31 of the low word, so it must stay below 128. For tex(17, 4, 0xF, 1,
  // 32) the low word is 32 << 25 = 0x40000000 and the high word is 0xA4401F04: opcode 17 from bit
  // 22, type 1 from bit 12, mask F from bit 8 and register 4 at the bottom.
  return W(Slot << 25, 0xA0000000u | Op << 22 | Type << 12 | Mask << 8 | Dest |
                           Extra);
}

// Patch points of a fragment shader's tree.
struct Points {
  // Bit 31 is the highest used slot here, so the first extra slot is 32 in the tests that keep
  // this default; their expected 32 and up rest on it.
  std::vector<uint32_t> UsageWords = {0x80000001u};
  uint32_t Registers[4] = {8, 0, 0, 0};
  // Flat lists, several words to an entry, each entry starting with the index of the instruction
  // word to patch. A static read goes on with its texture, a dynamic one with the first texture
  // and the count, an R24 read with texture and sampler.
  std::vector<uint32_t> StaticReads, DynamicReads, Gathers, Extracts, R24;
};

std::vector<uint8_t> buildTree(const Points &P) {
  MetadataBlockBuilder B(vcc::hwShaderStageLayout(VGLC_STAGE_FRAGMENT));
  B.writeWord(28, VGLC_STAGE_FRAGMENT);
  for (unsigned I = 0; I < 4; ++I)
    B.writeWord(HwRootRegisterUsage + 4 * I, P.Registers[I]);
  // Words is the entry size in 32-bit words, so the count written is of entries: eight words of
  // StaticReads give 4. A list whose length is no multiple of Words loses its tail from that
  // count. An empty list gets a count of zero and its array word is not written.
  auto List = [&](uint32_t CountAt, uint32_t ArrayAt, uint32_t Words,
                  const std::vector<uint32_t> &V) {
    B.writeWord(CountAt, uint32_t(V.size() / Words));
    if (!V.empty())
      B.writeWord(ArrayAt, B.append(V.data(), V.size() * 4));
  };
  List(HwRootTextureUsage, HwRootTextureUsage + 4, 1, P.UsageWords);
  List(HwRootAstcPatching, HwRootAstcPatching + 16, 2, P.StaticReads);
  List(HwRootAstcPatching + 4, HwRootAstcPatching + 20, 3, P.DynamicReads);
  List(HwRootGatherPatching, HwRootGatherPatching + 16, 4, P.Gathers);
  List(HwRootGatherPatching + 4, HwRootGatherPatching + 20, 5, P.Extracts);
  List(HwRootR24Patching, HwRootR24Patching + 16, 3, P.R24);
  return B.finish();
}

class HwShaderPatcherTest : public ::testing::Test {
protected:
  // Members are initialised in the order they are declared, so Client must stay declared before
  // Ctx, and Ctx before Patcher: each one is built from the one before it.
  HwShaderPatcherTest()
      : Ctx(static_cast<Context *>(VGLCCreateContext(&Client.interface()))),
        Patcher(Ctx) {}
  // The destructor body runs before the members are destroyed, so the client interface still
  // exists while the context is taken down.
  ~HwShaderPatcherTest() override { VGLCDestroyContext(Ctx); }

  // Tree and Code are kept as members because Input holds raw pointers into them; that lets a test
  // use Input again after the call. The parameter Code hides the member, hence this->. The size
  // passed on is in bytes, 8 for each word.
  uint32_t run(const Points &P, std::vector<uint64_t> Code,
               VGLC_PATCHSHADER_INPUT In = {}) {
    Tree = buildTree(P);
    Input = In;
    this->Code = std::move(Code);
    Input.hwShaderMetadata = reinterpret_cast<const uint32_t *>(Tree.data());
    Input.hwShaderCode = this->Code.data();
    Input.hwShaderCodeSize = uint32_t(this->Code.size() * 8);
    // Masks added through swizzle replace whatever In holds; with none added, In's own mask fields
    // stand. Call swizzle before run, since a later push_back may move the array that Input points
    // to.
    if (!Masks.empty()) {
      Input.textureInfoMasks = Masks.data();
      Input.numTextureInfoMasks = uint32_t(Masks.size());
    }
    return Patcher.applyPatches(Input);
  }
  // S holds four 4-bit codes, x in the lowest: 0 to 3 pick red to alpha, 4 is constant zero and 5
  // constant one, so 0x3210 is the identity. Textures is a bit set: 2 means texture 1 and 6 means
  // textures 1 and 2.
  void swizzle(uint16_t S, uint64_t Textures) {
    VGLC_TEXTURE_INFO_MASK M{};
    M.swizzle = S;
    M.textureIndices = Textures;
    Masks.push_back(M);
  }

  TestClient Client;
  Context *Ctx;
  HwShaderPatcher Patcher;
  std::vector<uint8_t> Tree;
  std::vector<uint64_t> Code;
  std::vector<VGLC_TEXTURE_INFO_MASK> Masks;
  VGLC_PATCHSHADER_INPUT Input{};
};

TEST_F(HwShaderPatcherTest, WithoutTextureUsageWordsEveryRequestFails) {
  Points P;
  P.UsageWords.clear();
  VGLC_PATCHSHADER_INPUT In{};
  // All patches are switched off, so the missing usage words are what makes the request fail.
  In.flags = 0xF;
  EXPECT_EQ(run(P, {Nop}, In), PatchFailed);
}

// Each failure of the request prints one line that names what failed, so
// that a driver tells a shader the patch does not fit from a bad request.
TEST_F(HwShaderPatcherTest, EveryFailureSaysWhyInOneLine) {
  struct Case {
    const char *Says;
    Points P;
    std::vector<uint64_t> Code;
    VGLC_PATCHSHADER_INPUT In;
  };
  Points NoUsage, Gather, Astc, R24;
  NoUsage.UsageWords.clear();
  Gather.Gathers = {0, 1, 1, 0};
  Astc.StaticReads = {0, 1};
  R24.R24 = {0, 1, 0};
  VGLC_PATCHSHADER_INPUT AllOff{}, AstcIn{}, R24In{};
  AllOff.flags = 0xF;
  AstcIn.astcTextureIndices = 2;
  R24In.r24UnormTextureIndices = 2;
  R24In.r24UnormSamplerIndices = 1;
  // The gather point names an opcode 3 read, which is no gather. The static ASTC read is the last
  // word, with no room behind it for the alpha read. The R24Unorm read has one word behind it
  // where nine are needed.
  const Case Cases[] = {
      {"texture-usage words", NoUsage, {Nop}, AllOff},
      {"a gather patch point", Gather, {tex(3, 0, 1, 1, 1), Pad}, {}},
      {"a static ASTC patch point", Astc, {tex(3, 0, 1, 1, 1)}, AstcIn},
      {"an R24Unorm patch point", R24, {tex(3, 0, 1, 1, 1), Pad}, R24In},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Says);
    EXPECT_EQ(run(C.P, C.Code, C.In), PatchFailed);
    // The run above has already gone through the same failure, so its records are dropped first;
    // the count of one line below then covers the patch call alone.
    Client.clearRecords();
    VGLC_PATCHSHADER_RESULT R{};
    EXPECT_EQ(HwShaderPatcher::patch(Patcher, &Input, &R), PatchFailed);
    EXPECT_EQ(R.patchedShader, nullptr);
    std::vector<std::string> Lines = Client.printCalls();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].rfind("VGLCPatchShader: ", 0), 0u) << Lines[0];
    EXPECT_NE(Lines[0].find(C.Says), std::string::npos) << Lines[0];
    // The first line break must be the last character: the text ends its line and holds no second
    // one.
    EXPECT_EQ(Lines[0].find('\n'), Lines[0].size() - 1) << Lines[0];
  }
}

TEST_F(HwShaderPatcherTest, EveryPatchDisabledLeavesTheCode) {
  Points P;
  P.Gathers = {0, 1, 1, 0};
  P.StaticReads = {2, 1};
  P.R24 = {4, 1, 0};
  std::vector<uint64_t> Code = {tex(17, 4, 0xF, 1, 1), Nop,
                                tex(3, 0, 0xF, 1, 1), Nop};
  Code.resize(16, Nop);
  swizzle(0x3205, 2);
  VGLC_PATCHSHADER_INPUT In{};
  // Each patch point above names texture 1, which the swizzle and the texture masks select too, so
  // only these flags keep the patches from being tried.
  In.flags = 0xF;
  In.astcTextureIndices = 2;
  In.r24UnormTextureIndices = 2;
  In.r24UnormSamplerIndices = 1;
  ASSERT_EQ(run(P, Code, In), 0u);
  EXPECT_EQ(Patcher.getCode(), Code);
  EXPECT_TRUE(Patcher.getGathers().empty());
  EXPECT_TRUE(Patcher.getStaticAstc().empty());
  EXPECT_TRUE(Patcher.getR24Unorm().empty());
}

TEST_F(HwShaderPatcherTest, FirstExtraSlotFollowsTheUsedTextures) {
  const uint32_t L = uint32_t(Ctx->getLimitWord75());
  const uint32_t M = L % 32;
  // Were L 40, M would be 8. The second row's last word has only bit 0 set, below the scan's end
  // at bit 8, so it counts as unused and the result is 32 + 8 = 40; the empty word gives 8. Only
  // with M = 0 is bit 0 reached, giving 33.
  struct Case {
    std::vector<uint32_t> Words;
    uint32_t Mode;
    uint32_t Expected;
  } Cases[] = {
      // The highest used slot of the last word, from bit 31 down to L mod 32.
      {{0x80000000u}, 0, 32},
      {{0xFFFFFFFFu, 0x00000001u}, 0, M == 0 ? 33 : 32 + M},
      {{0x00000000u}, 0, M},
      // Mode 1 takes L when it lies past every mask word.
      {{0x80000000u}, 1, L >= 32 ? L : 32},
  };
  for (const Case &C : Cases) {
    Points P;
    P.UsageWords = C.Words;
    VGLC_PATCHSHADER_INPUT In{};
    In.patchSlotMode = C.Mode;
    ASSERT_EQ(run(P, {Nop}, In), 0u);
    EXPECT_EQ(Patcher.getFirstExtraSlot(), C.Expected);
  }
}

// The opcode is 16 plus the gathered component, so green (17) under 0x3200 becomes 16. A constant
// needs no texture and turns into moves, one for each run of neighbouring components, with the run
// length less one from bit 8: xyz gives 0x200. Mask 0x9 has a gap, so x goes to register 4 and w
// to register 7 in two moves, and only the first keeps the Extra bit. Constants and the workaround
// hand out no slot.
TEST_F(HwShaderPatcherTest, GatherSwizzleWords) {
  // Texture 1 with the swizzle of each case; first extra slot 32.
  struct Case {
    const char *Name;
    uint16_t Swizzle;
    uint64_t Gather;
    uint32_t WA;
    std::vector<uint64_t> Expected;
    uint32_t Slots;
  } Cases[] = {
      {"identity still moves to an extra slot", 0x3210,
       tex(17, 4, 0xF, 1, 1), 0, {tex(17, 4, 0xF, 1, 32), Pad}, 1},
      {"green gather reads red", 0x3200, tex(17, 4, 0xF, 1, 1), 0,
       {tex(16, 4, 0xF, 1, 32), Pad}, 1},
      {"8-bit workaround keeps the slot", 0x3012, tex(16, 4, 0xF, 1, 1), 1,
       {tex(18, 4, 0xF, 1, 1), Pad}, 0},
      {"constant one xw becomes two moves", 0x3250, tex(17, 4, 0x9, 1, 1, 0x08000000),
       0,
       {W(0x3F800000, 0x20400000 + 0x44000 + 4 + 0x08000000),
        W(0x3F800000, 0x20400000 + 0x44000 + 7)},
       0},
      {"constant zero xyz in half floats", 0x3240, tex(17, 9, 0x7, 0, 1), 0,
       {W(0, 0x20400000 + 0x200 + 9), Pad}, 0},
      {"constant one with the workaround", 0x5210, tex(19, 2, 0x1, 1, 1), 1,
       {W(0x3B808081, 0x20400000 + 0x44000 + 2), Pad}, 0},
      {"half-float one with the workaround", 0x5210, tex(19, 2, 0x1, 0, 1), 1,
       {W(0x1C04, 0x20400000 + 2), Pad}, 0},
      {"integer one", 0x5210, tex(19, 2, 0x3, 2, 1), 0,
       {W(1, 0x20400000 + 2 * 0x44000 + 0x100 + 2), Pad}, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Masks.clear();
    swizzle(C.Swizzle, 2);
    Points P;
    P.Gathers = {0, 1, 1, C.WA};
    ASSERT_EQ(run(P, {C.Gather, Pad}), 0u);
    EXPECT_EQ(Patcher.getCode(), C.Expected);
    ASSERT_EQ(Patcher.getGathers().size(), C.Slots);
    if (C.Slots) {
      EXPECT_EQ(Patcher.getGathers()[0].SourceSlot, 1u);
      EXPECT_EQ(Patcher.getGathers()[0].PatchedSlot, 32u);
      EXPECT_FALSE(Patcher.getGathers()[0].IsLinearSRGBA);
    }
  }
}

TEST_F(HwShaderPatcherTest, GatherSlotsPerTextureAndAstcAlpha) {
  Points P;
  // Four gathers share three slots. Red and green of texture 1 both use 32; alpha of the same
  // texture, which is ASTC, needs a mapping of its own at 33; texture 2 gets 34. No swizzle is
  // set, so the identity applies and the opcodes stay.
  P.Gathers = {0, 1, 1, 0, 2, 1, 1, 0, 4, 1, 1, 0, 6, 2, 1, 0};
  std::vector<uint64_t> Code = {tex(16, 0, 0xF, 1, 1), Pad,
                                tex(17, 0, 0xF, 1, 1), Pad,
                                tex(19, 0, 0xF, 1, 1), Pad,
                                tex(16, 0, 0xF, 1, 2), Pad};
  VGLC_PATCHSHADER_INPUT In{};
  In.astcTextureIndices = 2;
  ASSERT_EQ(run(P, Code, In), 0u);
  const auto &G = Patcher.getGathers();
  ASSERT_EQ(G.size(), 3u);
  EXPECT_EQ(G[0].PatchedSlot, 32u);
  EXPECT_FALSE(G[0].IsLinearSRGBA);
  EXPECT_EQ(G[1].SourceSlot, 1u);
  EXPECT_EQ(G[1].PatchedSlot, 33u);
  EXPECT_TRUE(G[1].IsLinearSRGBA);
  EXPECT_EQ(G[2].SourceSlot, 2u);
  EXPECT_EQ(G[2].PatchedSlot, 34u);
  EXPECT_EQ(Patcher.getCode()[2], tex(17, 0, 0xF, 1, 32));
  EXPECT_EQ(Patcher.getCode()[4], tex(19, 0, 0xF, 1, 33));
}

// A gather needs a word behind it even when the swizzle is the identity. A constant needs at least
// one written component, and an empty word behind it even if a single move would do, as with mask
// 1 here.
TEST_F(HwShaderPatcherTest, RefusedGathers) {
  struct Case {
    const char *Name;
    std::vector<uint64_t> Code;
    uint16_t Swizzle;
    uint32_t Offset;
  } Cases[] = {
      {"last instruction", {tex(16, 0, 1, 1, 1)}, 0x3210, 0},
      {"not a gather", {tex(3, 0, 1, 1, 1), Pad}, 0x3210, 0},
      {"swizzle code above 5", {tex(16, 0, 1, 1, 1), Pad}, 0x3216, 0},
      {"no write mask", {tex(16, 0, 0, 1, 1), Pad}, 0x3214, 0},
      {"move over a busy word", {tex(16, 0, 1, 1, 1), tex(3, 0, 1, 1, 1)},
       0x3214, 0},
      {"offset outside the code", {Pad, Pad}, 0x3210, 7},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Masks.clear();
    swizzle(C.Swizzle, 2);
    Points P;
    P.Gathers = {C.Offset, 1, 1, 0};
    EXPECT_EQ(run(P, C.Code), PatchFailed);
  }
  // Two swizzles for one texture set.
  Masks.clear();
  // Texture 1 is in both sets with different swizzles, so the gather has no single answer.
  swizzle(0x3210, 2);
  swizzle(0x3201, 6);
  Points P;
  P.Gathers = {0, 1, 1, 0};
  EXPECT_EQ(run(P, {tex(16, 0, 1, 1, 1), Pad}), PatchFailed);
}

TEST_F(HwShaderPatcherTest, RGB10A2ExtractionWords) {
  // shl/shr with an immediate operand: low bits 28-29 = 10, high bit 20.
  auto Shift = [](uint32_t Op, uint32_t Amount) {
    return W(0x20000000u | Amount << 16 | 3, 0x40000000u | Op << 21 | 0x00100000u | 5);
  };
  // Left shifts of 22, 12 and 2 bring red, green and blue to the top; a right shift of 22 keeps
  // ten bits and one of 30 keeps two. Flag 1 marks a left shift, 2 a right shift and 4 the
  // reversed order, in which red is the two-bit field: its 30 becomes 22 once it reads alpha. For
  // a constant, the right shift's move supplies the value and the left shift drops out.
  struct Case {
    const char *Name;
    uint16_t Swizzle;
    uint32_t Component, Flags;
    uint64_t Before, After;
  } Cases[] = {
      {"left shift of green reads blue", 0x3220, 1, 1, Shift(54, 12),
       Shift(54, 2)},
      {"reversed right shift of red reads alpha", 0x3213, 0, 6, Shift(55, 30),
       Shift(55, 22)},
      {"left shift of a constant becomes a no-op", 0x3214, 0, 1, Shift(54, 22),
       W(0, (0x40000000u | 54u << 21 | 0x00100000u | 5) & 0x18001300u)},
      {"right shift of constant one becomes a move", 0x3215, 0, 2,
       Shift(55, 22),
       W(1, ((0x40000000u | 55u << 21 | 0x00100000u | 5) & 0x180033FFu) |
                0x204CC000u)},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Masks.clear();
    swizzle(C.Swizzle, 2);
    Points P;
    P.Extracts = {0, C.Component, 1, 1, C.Flags};
    ASSERT_EQ(run(P, {C.Before}), 0u);
    EXPECT_EQ(Patcher.getCode()[0], C.After);
  }
  // An immediate that does not match the component's shift fails.
  Masks.clear();
  Points P;
  // The swizzle is the identity, so the amount would not change, yet green's left shift has to be
  // 12 and 13 is still refused.
  P.Extracts = {0, 1, 1, 1, 1};
  EXPECT_EQ(run(P, {Shift(54, 13)}), PatchFailed);
}

TEST_F(HwShaderPatcherTest, StaticAstcSlotsAreBasePlusSource) {
  // Reads of textures 3, 3 and 5 (ASTC) and 4 (not); then an R24Unorm read
  // takes the slot after the ASTC ones.
  Points P;
  P.StaticReads = {0, 3, 2, 3, 4, 5, 6, 4};
  P.R24 = {8, 6, 0};
  P.Registers[0] = 5;
  std::vector<uint64_t> Code = {tex(3, 1, 0xF, 1, 3), Nop,
                                tex(3, 2, 0x7, 1, 3), Nop,
                                tex(3, 3, 0xF, 1, 5), Nop,
                                tex(3, 4, 0xF, 1, 4), Nop,
                                tex(3, 6, 0x1, 1, 6)};
  // The R24Unorm read is word 8 and needs nine words behind it, which makes 18.
  Code.resize(18, Pad);
  swizzle(0x1230, uint64_t(1) << 5);
  VGLC_PATCHSHADER_INPUT In{};
  In.astcTextureIndices = (1u << 3) | (1u << 5);
  In.r24UnormTextureIndices = 1u << 6;
  In.r24UnormSamplerIndices = 1;
  ASSERT_EQ(run(P, Code, In), 0u);
  const auto &S = Patcher.getStaticAstc();
  ASSERT_EQ(S.size(), 2u);
  EXPECT_EQ(S[0].SourceSlot, 3u);
  EXPECT_EQ(S[0].PatchedSlot, 35u);
  EXPECT_EQ(S[1].SourceSlot, 5u);
  EXPECT_EQ(S[1].PatchedSlot, 37u);
  // Identity swizzle: alpha lands in w; the second read had no w.
  EXPECT_EQ(Patcher.getCode()[1], tex(3, 1, 0x8, 1, 35));
  // The first read's mask 0x7 lacks w, so nothing is left to write; the second read is put in all
  // the same, with an empty mask.
  EXPECT_EQ(Patcher.getCode()[3], tex(3, 2, 0x0, 1, 35));
  // Texture 5 swizzles alpha into green.
  EXPECT_EQ(Patcher.getCode()[5], tex(3, 3, 0x2, 1, 37));
  EXPECT_EQ(Patcher.getCode()[7], Nop);
  ASSERT_EQ(Patcher.getR24Unorm().size(), 1u);
  EXPECT_EQ(Patcher.getR24Unorm()[0].PatchedSlot, 34u);
}

TEST_F(HwShaderPatcherTest, PatchedShaderRecordListsTheSlots) {
  // The reads of the test above, through the whole request: the record of
  // the patched shader holds the patched code's memory, its registers and
  // the slots the driver must fill.
  Points P;
  P.StaticReads = {0, 3, 2, 3, 4, 5, 6, 4};
  P.R24 = {8, 6, 0};
  P.Registers[0] = 5;
  std::vector<uint64_t> Code = {tex(3, 1, 0xF, 1, 3), Nop,
                                tex(3, 2, 0x7, 1, 3), Nop,
                                tex(3, 3, 0xF, 1, 5), Nop,
                                tex(3, 4, 0xF, 1, 4), Nop,
                                tex(3, 6, 0x1, 1, 6)};
  Code.resize(18, Pad);
  Tree = buildTree(P);
  VGLC_PATCHSHADER_INPUT In{};
  In.astcTextureIndices = (1u << 3) | (1u << 5);
  In.r24UnormTextureIndices = 1u << 6;
  In.r24UnormSamplerIndices = 1;
  In.hwShaderMetadata = reinterpret_cast<const uint32_t *>(Tree.data());
  In.hwShaderCode = Code.data();
  In.hwShaderCodeSize = uint32_t(Code.size() * 8);
  VGLC_PATCHSHADER_RESULT R{};
  ASSERT_EQ(HwShaderPatcher::patch(Patcher, &In, &R), 0u) << Client.printed();
  ASSERT_NE(R.patchedShader, nullptr);
  const auto *B = reinterpret_cast<const uint8_t *>(R.patchedShader);
  // Offsets count bytes from the start of the record, and the words at 44 and 64 are themselves
  // such offsets, hence the nested calls. A mapping is two words, source slot and then patched
  // slot, so 12 bytes in lies the patched slot of the second one.
  auto At = [&](uint32_t Offset) {
    uint32_t V;
    std::memcpy(&V, B + Offset, 4);
    return V;
  };
  // The patched code's device memory, in 128-byte units.
  EXPECT_EQ(At(28), 256u);
  EXPECT_NE(At(32), 0u);
  ASSERT_EQ(At(36), 2u);      // static ASTC mappings
  EXPECT_EQ(At(40), 0u);
  EXPECT_EQ(At(At(44)), 3u);
  EXPECT_EQ(At(At(44) + 4), 35u);
  EXPECT_EQ(At(At(44) + 12), 37u);
  EXPECT_EQ(At(52), 0u);      // gathers
  ASSERT_EQ(At(60), 1u);      // R24Unorm
  EXPECT_EQ(At(At(64) + 4), 34u);
  // R24Unorm patching raised the full registers above the tree's 5.
  EXPECT_GT(At(76), 5u);
  // The record belongs to the caller once patch succeeds and is given back through the free
  // callbacks taken from the client.
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  freeVGLCMetaDataPatchedHwShader(&All, R.patchedShader);
}

TEST_F(HwShaderPatcherTest, DynamicAstcWords) {
  Points P;
  P.DynamicReads = {0, 2, 3, 6, 7, 0};
  // A dynamically indexed read with its index in register 9.
  uint64_t Read = W(9u << 21, 0xA0000000u | 3u << 22 | 1u << 19 | 1u << 12 |
                                  0xFu << 8 | 4);
  std::vector<uint64_t> Code(7, Nop);
  Code[0] = Read;
  VGLC_PATCHSHADER_INPUT In{};
  // Only texture 2 is ASTC, but the index may reach textures 2 to 4, so the read is patched for
  // the whole range. The second patch point has a count of 0 and its word stays as it was.
  In.astcTextureIndices = 1u << 2;
  ASSERT_EQ(run(P, Code, In), 0u);
  // Word 1 adds 32 to the index register, so the copy of the read in word 3 reaches the slot 32
  // above each texture; clearing 0x700 leaves only w of its mask. Word 4 takes the 32 off again
  // for later users of register 9, as -32 modulo 1024 = 992.
  const std::vector<uint64_t> Expected = {
      Read,
      W(0x20000000u + 32 * 0x10000u + 9, 0x42201000u + 9),
      Nop,
      W(uint32_t(Read), uint32_t(Read >> 32) & ~0x700u),
      W(0x20000000u + ((0u - 32) % 1024) * 0x10000u + 9, 0x42201000u + 9),
      Nop,
      Nop};
  EXPECT_EQ(Patcher.getCode(), Expected);
  ASSERT_EQ(Patcher.getDynamicAstc().size(), 1u);
  EXPECT_EQ(Patcher.getDynamicAstc()[0].SourceSlotBase, 2u);
  EXPECT_EQ(Patcher.getDynamicAstc()[0].PatchedSlotBase, 34u);
  EXPECT_EQ(Patcher.getDynamicAstc()[0].NumTextures, 3u);
  // Without the dynamic-index bit the read is refused.
  Code[0] = Read & ~(uint64_t(1) << 51);
  EXPECT_EQ(run(P, Code, In), PatchFailed);
}

TEST_F(HwShaderPatcherTest, R24UnormForms) {
  // "sam" of texture 1, sampler 0, into r6.x.
  const uint64_t Read = W(1u << 25 | 0x1234, 0xA0C01100u | 6);
  std::vector<uint64_t> Code(10, Pad);
  Code[0] = Read;
  Points P;
  P.R24 = {0, 1, 0};
  VGLC_PATCHSHADER_INPUT In{};
  In.r24UnormTextureIndices = 2;
  In.r24UnormSamplerIndices = 1;
  // The low bits of the read carry over; only the slot changes, from 1 to the first extra slot 32.
  const uint32_t NewLow = 0x1234 | 32u << 25;

  // F = 7: one free register; D+1 is saved in F meanwhile.
  P.Registers[0] = 7;
  ASSERT_EQ(run(P, Code, In), 0u);
  const uint32_t D = 6, E = 7, F = 7;
  const std::vector<uint64_t> SaveRestore = {
      W(0, 0x500),
      W(E, 0x300CD000u + F),
      W(NewLow, 0xA0C03300u | 6),
      W(0x20100000u + E, 0x56D80800u + E),
      W(D + E * 0x10000u, 0x42180800u + D),
      W(F, 0x200CC000u + E),
      W(0x33800001u, 0x20444000u + F),
      W(D, 0x208C4000u + D),
      W(0, 0x100),
      W(D + F * 0x10000u, 0x40780C00u + D)};
  EXPECT_EQ(Patcher.getCode(), SaveRestore);
  EXPECT_EQ(Patcher.getRegisterUsage()[0], 8u);

  // F = 5: the temporaries F and F+1.
  P.Registers[0] = 5;
  ASSERT_EQ(run(P, Code, In), 0u);
  const uint32_t G = 5, T = 6;
  const std::vector<uint64_t> Temporaries = {
      W(NewLow, 0xA0C03300u | G),
      W(0x20100000u + T, 0x56D80800u + T),
      W(G + T * 0x10000u, 0x42180800u + G),
      W(0x33800001u, 0x20444000u + T),
      W(G, 0x208C4000u + D),
      W(0, 0x100),
      W(D + T * 0x10000u, 0x40780C00u + D),
      Pad, Pad, Pad};
  EXPECT_EQ(Patcher.getCode(), Temporaries);

  // F = 8 may not grow: nothing is patched.
  P.Registers[0] = 8;
  In.allowedRegisterFootprint = 1;
  // Success, not PatchFailed: a read that would need more registers than allowed is left alone and
  // gets no slot. The empty list also shows that a run drops the mappings of the runs before it.
  ASSERT_EQ(run(P, Code, In), 0u);
  EXPECT_EQ(Patcher.getCode(), Code);
  EXPECT_TRUE(Patcher.getR24Unorm().empty());

  // Nine words must follow the read.
  In.allowedRegisterFootprint = 0;
  // The read and eight words, one fewer than the patch needs.
  Code.resize(9);
  EXPECT_EQ(run(P, Code, In), PatchFailed);
}

TEST_F(HwShaderPatcherTest, PatchPointsOutsideTheTreeFail) {
  Points P;
  P.Gathers = {0, 1, 1, 0};
  Tree = buildTree(P);
  // The gather list's offset now leads past the tree.
  uint32_t Size = 0;
  std::memcpy(&Size, Tree.data() + 4, 4);
  // The list now starts on the tree's last word. A gather point takes 16 bytes, so 12 of them
  // would lie beyond the end. The code is a valid gather with its empty word, which leaves the
  // bounds as the reason to fail. Input is filled by hand because run would build the tree anew.
  vglc_test::setBlockWord(Tree, HwRootGatherPatching + 16, Size - 4);
  Code = {tex(16, 0, 1, 1, 1), Pad};
  Input = {};
  Input.hwShaderMetadata = reinterpret_cast<const uint32_t *>(Tree.data());
  Input.hwShaderCode = Code.data();
  Input.hwShaderCodeSize = 16;
  EXPECT_EQ(Patcher.applyPatches(Input), PatchFailed);
}

} // namespace
