//===- MetadataStageFillersTest.cpp - Stage, fragment, patch and bindless -===//
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"

#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"
#include "llvm/lib/VCC/Metadata/MetadataSchema.h"

#include "ShaderObjectBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vcc;
using vglc_test::ShaderObjectBuilder;

namespace {

using D = MetadataDescriptor;
// Builds small shader object binaries in memory, has a MetadataContext fill one record layout from
// them, and reads the resulting block back word by word. A test starts from object(), overwrites
// the sections it cares about, and hands the builder to Fill, whose constructor does the whole
// run. Array fields in a block hold byte offsets from its start, which the tests follow by hand.
// Reported text gathers in one global string that each Fill clears, so messages must be checked
// before the next Fill is made. The patched-shader test feeds patch results to the context instead
// of an object.
constexpr uint32_t None = 0xFFFFFFFFu;

std::string Messages;
// Text is appended, so a comparison with one message also fails if a second one was reported.
void collect(uint32_t, const char *Text) { Messages += Text; }

// A symbol entry: register Reg, semantic Code, component mask Mask.
struct Sym {
  // Tests initialise this by position, so the member order matters: {143, 3, 0x1, 0, 0, 1} sets
  // Kind to 1, which is half precision.
  uint32_t Code = 0, Reg = 0, Mask = 0x1, VReg = 0, Loc = 0, Kind = 0,
           Stream = 0, Interp = 2, DataType = 0;
};

void putSymbols(ShaderObjectBuilder &B, uint32_t Section,
                const std::vector<Sym> &Syms) {
  // An entry is 168 bytes, or 42 words, and put() takes a word index, not a byte offset.
  B.elements(Section, uint32_t(Syms.size()), 168,
             [&](uint32_t I, uint8_t *E) {
               const Sym &S = Syms[I];
               ShaderObjectBuilder::put(E, 20, S.VReg);
               ShaderObjectBuilder::put(E, 21, S.Loc);
               ShaderObjectBuilder::put(E, 22, S.Kind);
               ShaderObjectBuilder::put(E, 24, S.DataType);
               ShaderObjectBuilder::put(E, 25, S.Stream);
               // Register R is component R % 4 of vec4 R / 4.
               ShaderObjectBuilder::put(E, 23, S.Reg / 4);
               // Lists the components the symbol occupies from its first one on, with 4 for places
               // past the end of the vec4. Register 10 is component 2 of vec4 2 and gives 2, 3, 4,
               // 4.
               for (unsigned C = 0; C != 4; ++C)
                 ShaderObjectBuilder::put(
                     E, 26 + C, S.Reg % 4 + C < 4 ? S.Reg % 4 + C : 4);
               ShaderObjectBuilder::put(E, 30, S.Interp);
               ShaderObjectBuilder::put(E, 32, 4);
               ShaderObjectBuilder::put(E, 33, S.Code);
               ShaderObjectBuilder::put(E, 34, S.Mask);
             });
}

// Makes N zero words and sets the given index and value pairs. Indices are not checked and must be
// below N.
std::vector<uint32_t> words(std::initializer_list<std::pair<unsigned, uint32_t>> Set,
                            unsigned N) {
  std::vector<uint32_t> W(N, 0);
  for (const auto &P : Set)
    W[P.first] = P.second;
  return W;
}

// An object of stage Stage (object numbering) with empty symbol tables and
// one-instruction code.
ShaderObjectBuilder object(uint32_t Stage, uint32_t Application = 6,
                           uint32_t CodeBytes = 16) {
  ShaderObjectBuilder B;
  // The numbers used in these tests are 1 for fragment, 3 for geometry, 4 for hull and 5 for
  // domain shaders.
  B.Header.shaderType = Stage;
  B.Header.applicationType = Application;
  B.Header.generationCode = 2;
  // The section count is in units of 8 bytes, so the default 16 bytes count as two. The
  // initial-texture cases depend on this length.
  B.section(SECT_SHADER_CODE, std::vector<uint8_t>(CodeBytes, 0),
            CodeBytes / 8, 8);
  // These zeroed sections are defaults. Tests write the same section again with their own values,
  // which relies on the later write replacing the earlier one.
  B.words(SECT_STAGE_INFO, std::vector<uint32_t>(42, 0));
  B.words(SECT_SHADER_INFO, std::vector<uint32_t>(20, 0));
  B.words(SECT_PS_INFO, std::vector<uint32_t>(11, 0));
  return B;
}

struct Fill {
  MetadataContext Ctx;
  // Kept as a member so that the bytes handed to setObject by pointer stay in place as long as the
  // context does.
  std::vector<uint8_t> Object;
  void *Out = nullptr;
  uint32_t Status = 0;
  Fill(const ShaderObjectBuilder &B, const D *Layout, bool Strict = true) {
    // Clearing comes before anything can report, so afterwards Messages holds the text of this run
    // alone.
    Messages.clear();
    Ctx.setReporter(1, collect);
    // Must be set before fill(), which is where the checks run.
    Ctx.strictValidation = Strict;
    Object = B.build();
    Ctx.setObject(Object.data(), uint32_t(Object.size()));
    Status = Ctx.fill(Layout, &Out);
  }
  uint32_t at(uint32_t Offset) const {
    uint32_t W;
    // Copying the bytes avoids alignment and aliasing trouble. The offset is in bytes and
    // unchecked, and a successful fill is needed first, since Out starts as null.
    std::memcpy(&W, static_cast<const uint8_t *>(Out) + Offset, 4);
    return W;
  }
  // Count words of the array whose offset is at Field.
  std::vector<uint32_t> array(uint32_t Field, uint32_t Count) const {
    // Takes two steps: the word at Field gives the array's offset in the block, and the elements
    // are read from there. Structured elements come out flattened into words.
    std::vector<uint32_t> W;
    for (uint32_t I = 0; I != Count; ++I)
      W.push_back(at(at(Field) + 4 * I));
    return W;
  }
  // Reads from the start of the block, so it suits records whose fields are plain words.
  std::vector<uint32_t> record(uint32_t Words) const {
    std::vector<uint32_t> W;
    for (uint32_t I = 0; I != Words; ++I)
      W.push_back(at(4 * I));
    return W;
  }
};

// Pastes the name onto the descriptor prefix, so the argument must be the bare record name, such
// as ORVANE_DS_DESC.
#define RECORD(Name) VCC_METADATA_DESCRIPTOR_##Name

TEST(MetadataFillers, TessellationAndGeometryDescriptions) {
  // Domain shader of type 6: 3 - d1, then d2 - 1, d3 - 1, 1 - d4.
  ShaderObjectBuilder Ds = object(5);
  Ds.words(SECT_DS_INFO, {3, 2, 3, 1, 2});
  Fill F(Ds, RECORD(ORVANE_DS_DESC));
  ASSERT_EQ(F.Status, 0u) << Messages;
  // With section words 3, 2, 3, 1, 2 the values are 3 - 2 = 1, 3 - 1 = 2, 1 - 1 = 0 and 1 - 2,
  // which wraps to the same bits as None. The None in the second word is a field left unset for
  // this application type.
  EXPECT_EQ(F.record(5), (std::vector<uint32_t>{1, None, 2, 0, None}));
  ShaderObjectBuilder DsOther = object(5, 4);
  DsOther.words(SECT_DS_INFO, {3, 0, 3, 1, 2});
  Fill G(DsOther, RECORD(ORVANE_DS_DESC));
  // Application type 4 fills the second word and leaves the last three at None, although the
  // section still ends in 3, 1, 2.
  EXPECT_EQ(G.record(5), (std::vector<uint32_t>{3, 3, None, None, None}));

  // A GL hull shader reads none of its words.
  ShaderObjectBuilder Hs = object(4);
  // Filling the section with 9 makes a stray read visible, because no expected word could come
  // from a 9.
  Hs.words(SECT_HS_INFO, std::vector<uint32_t>(12, 9));
  Fill H(Hs, RECORD(ORVANE_HS_DESC));
  EXPECT_EQ(H.record(4), (std::vector<uint32_t>{3, None, None, None}));
  ShaderObjectBuilder HsOther = object(4, 4);
  HsOther.words(SECT_HS_INFO, words({{6, 3}, {7, 2}, {8, 1}, {11, 0}}, 12));
  Fill H2(HsOther, RECORD(ORVANE_HS_DESC));
  // The results match the arithmetic of the domain shader: 3 - 2, 3 - 1, 1 - 1 and 1 - 0.
  EXPECT_EQ(H2.record(4), (std::vector<uint32_t>{1, 2, 0, 1}));

  ShaderObjectBuilder Gs = object(3);
  Gs.words(SECT_GS_INFO, words({{0, 2}, {2, 3}, {3, 3}, {6, 1}}, 8));
  Fill GD(Gs, RECORD(ORVANE_GS_DESC));
  EXPECT_EQ(GD.record(3), (std::vector<uint32_t>{2, 2, 2}));

  // Two elements where one is expected.
  ShaderObjectBuilder Two = object(5);
  // The 40 bytes are declared as two elements of 20, and the count alone is enough to fail the
  // fill.
  Two.section(SECT_DS_INFO, std::vector<uint8_t>(40, 0), 2, 20);
  Fill T(Two, RECORD(ORVANE_DS_DESC));
  EXPECT_EQ(T.Status, MetadataInvalidInput);
  EXPECT_EQ(Messages, "Expected a section count of one in object binary.\n");
}

TEST(MetadataFillers, TessellationAndGeometrySystemValues) {
  ShaderObjectBuilder Ds = object(5);
  Sym Domain{145, 8, 0x3}, Patch{162, 12, 0x1};
  putSymbols(Ds, SECT_INPUT_SYM_TAB, {Domain, Patch});
  Fill F(Ds, RECORD(ORVANE_DS_INPUTS));
  ASSERT_EQ(F.Status, 0u) << Messages;
  // Mask 0x3 at register 8 gives two consecutive registers, 8 and 9. The patch symbol adds 12, and
  // the first word has one bit for each of the three values.
  EXPECT_EQ(F.record(4), (std::vector<uint32_t>{0x7, 8, 9, 12}));

  // Half precision where full is required fails only under strict rules.
  Patch.Kind = 1;
  ShaderObjectBuilder Hs = object(4);
  putSymbols(Hs, SECT_INPUT_SYM_TAB, {Patch});
  Fill H(Hs, RECORD(ORVANE_HS_INPUTS));
  EXPECT_EQ(H.Status, MetadataInvalidInput);
  EXPECT_EQ(Messages, "Expected full precision type for symbol, error in "
                      "compiler-generated metadata.\n");
  // Same object with strict validation off: the half-precision symbol is accepted and its register
  // 12 stored. The message check above has to come first, because this constructor clears the
  // text.
  Fill L(Hs, RECORD(ORVANE_HS_INPUTS), false);
  EXPECT_EQ(L.record(2), (std::vector<uint32_t>{1, 12}));

  // GS outputs: the section words set bits 1 and 2, the symbols their
  // locations; the misc flags its register.
  ShaderObjectBuilder Gs = object(3);
  Gs.words(SECT_GS_INFO, words({{7, 1}}, 8));
  // Layer carries virtual register 3 and component 2 in the upper bits of its location word, which
  // gives output location 3 * 4 + 2 = 14. Viewport has register 5 and component 0, so 20.
  Sym Misc{167, 20, 0x1}, Layer{153, 0, 0x1, 3, 2u << 26},
      Viewport{154, 0, 0x1, 5};
  putSymbols(Gs, SECT_OUTPUT_SYM_TAB, {Misc, Layer, Viewport});
  Fill G(Gs, RECORD(ORVANE_GS_OUTPUTS));
  ASSERT_EQ(G.Status, 0u) << Messages;
  // The 20 here is the register of the misc flags, not the viewport location of the same value.
  // Bit 2 is clear, so the viewport word stays 0 even though the symbol exists.
  EXPECT_EQ(G.record(4), (std::vector<uint32_t>{0x3, 20, 14, 0}));
  Fill V(Gs, RECORD(ORVANE_VSDS_OUTPUTS));
  // The vertex and domain record reads the same symbols without the geometry section, so here the
  // viewport is present with location 20.
  EXPECT_EQ(V.record(3), (std::vector<uint32_t>{0x3, 14, 20}));
}

TEST(MetadataFillers, GeometryOutputsPerStream) {
  ShaderObjectBuilder Gs = object(3);
  Gs.words(SECT_GS_INFO, words({{6, 1}}, 8));
  // Eight vec4 registers of each precision.
  Gs.words(SECT_SHADER_INFO, words({{3, 8}, {4, 8}}, 20));
  Sym A{0, 4, 0xF, 1}, B{0, 8, 0xF, 2}, Pos{152, 12, 0xF, 3};
  A.Stream = 0;
  B.Stream = 2;
  Pos.Stream = 2;
  putSymbols(Gs, SECT_OUTPUT_SYM_TAB, {A, B, Pos});
  Fill F(Gs, RECORD(ORVANE_GS_PER_STREAM_OUTPUTS));
  ASSERT_EQ(F.Status, 0u) << Messages;
  // The highest stream in use is 2, so there are three entries, and the unused stream 1 keeps its
  // place.
  ASSERT_EQ(F.at(0), 3u);
  std::string Error;
  // Checks the structure of the whole block against the descriptors before offsets are followed by
  // hand.
  EXPECT_EQ(validateMetadataBlock(
                MetadataBlockView(static_cast<const uint8_t *>(F.Out),
                                  F.Ctx.totalSize()),
                RECORD(ORVANE_GS_PER_STREAM_OUTPUTS), &Error),
            0u)
      << Error;
  // Every stream has the whole shader's GS outputs; the symbols and the
  // position are the stream's own.
  for (uint32_t S = 0; S != 3; ++S) {
    // Three parallel arrays are indexed by stream, with elements of 16, 28 and 8 bytes. For stream
    // 2 the steps are 32, 56 and 16.
    uint32_t Gso = F.at(4) + 16 * S, Vso = F.at(8) + 28 * S,
             Syms = F.at(12) + 8 * S;
    EXPECT_EQ(F.at(Gso), 0x4u) << S;
    // Bit 0 reports a position output, and the only position symbol was put on stream 2.
    EXPECT_EQ(F.at(Vso) & 1, S == 2 ? 1u : 0u) << S;
    if (S == 1) {
      EXPECT_EQ(F.at(Syms), 0u);
    } else {
      EXPECT_GE(F.at(Syms), 1u) << S;
    }
    if (S == 2) {
      // The symbol entry is a count followed by an offset, so this follows the offset and reads
      // byte 24 of the first symbol.
      EXPECT_EQ(F.at(F.at(Syms + 4) + 24), 2u); // virtual register of B
    }
  }
}

TEST(MetadataFillers, FragmentGeneratedInputs) {
  // Position with z and w only: no frag coord, zrhW at its register + 2.
  ShaderObjectBuilder B = object(1);
  putSymbols(B, SECT_INPUT_SYM_TAB, {{152, 16, 0xC}, {143, 3, 0x1, 0, 0, 1}});
  Fill F(B, RECORD(ORVANE_PS_GENERATED_INPUTS));
  ASSERT_EQ(F.Status, 0u) << Messages;
  // The expected word is 0xC6: one bit for each of the two inputs, and bits 6 and 7 for the z and
  // w components.
  EXPECT_EQ(F.at(0), 0x2u | 0x4 | 3u << 6);
  // The z component is first in the mask: the adjusted id counts from x.
  EXPECT_EQ(F.at(12), 16u - 2 + 2);
  EXPECT_EQ(F.at(16), 3u);
  // The default interpolation code 2 maps to sample position type 0. The unknown code 8 below
  // leaves None here when validation is relaxed.
  EXPECT_EQ(F.at(8), 0u);

  // An unknown interpolation code: status 1 under strict validation.
  Sym Pos{152, 16, 0x3};
  Pos.Interp = 8;
  ShaderObjectBuilder U = object(1);
  putSymbols(U, SECT_INPUT_SYM_TAB, {Pos});
  Fill S(U, RECORD(ORVANE_PS_GENERATED_INPUTS));
  EXPECT_EQ(S.Status, 1u);
  EXPECT_EQ(Messages, "Unknown PS Sample position type!\n");
  Fill L(U, RECORD(ORVANE_PS_GENERATED_INPUTS), false);
  EXPECT_EQ(L.Status, 0u);
  EXPECT_EQ(L.at(8), None);
  // The rest of the record is still filled after the unknown code. The mask starts at x, so the
  // register needs no adjustment.
  EXPECT_EQ(L.at(4), 16u);

  // A view id in the constants only.
  ShaderObjectBuilder V = object(1);
  putSymbols(V, SECT_RESOURCE_SYM_TAB, {{206, 40, 0x1}});
  Fill C(V, RECORD(ORVANE_PS_GENERATED_INPUTS));
  EXPECT_EQ(C.at(0), 1u << 11);
  // No input register exists for the view id, so that field is None while the constant location is
  // set.
  EXPECT_EQ(C.at(44), None);
  // Constants are counted in vec4 units, so register 40 becomes 40 / 4 = 10.
  EXPECT_EQ(C.at(56), 10u);
}

TEST(MetadataFillers, FragmentBarycentricsOutputsAndTargets) {
  ShaderObjectBuilder B = object(1);
  putSymbols(B, SECT_EXTRA_SYM_TAB, {{9, 0, 0x3}, {13, 6, 0x3}});
  Sym Red{0, 4, 0xF, 0}, Blue{0, 8, 0xF, 2}, Depth{155, 12, 0x1};
  Red.DataType = 0;
  Blue.DataType = 6;
  putSymbols(B, SECT_OUTPUT_SYM_TAB, {Red, Blue, Depth});
  Fill F(B, RECORD(ORVANE_PS_BARY_INPUTS));
  ASSERT_EQ(F.Status, 0u) << Messages;
  EXPECT_EQ(F.at(0), 0x11u);
  // The array is indexed by symbol code minus 9: code 9 fills entry 0 and code 13 entry 4. Entries
  // 1 to 3 are filler zeros, and only the mask 0x11 tells them from the real register 0 in entry
  // 0.
  EXPECT_EQ(F.array(8, F.at(4)), (std::vector<uint32_t>{0, 0, 0, 0, 6}));
  Fill T(B, RECORD(ORVANE_RT_DESC));
  // Targets are indexed by virtual register. Register 1 has no output and gives None, while data
  // types 0 and 6 become 1 and 3.
  EXPECT_EQ(T.array(4, T.at(0)), (std::vector<uint32_t>{1, None, 3}));
  Fill O(B, RECORD(ORVANE_PS_OUTPUTS));
  EXPECT_EQ(O.record(5), (std::vector<uint32_t>{1, 12, 0, 1, 0}));
  // The sample barycentric makes the shader run per sample.
  Fill P(B, RECORD(ORVANE_PS_DESC));
  EXPECT_EQ(P.at(0) & 1, 1u);

  ShaderObjectBuilder Two = object(1);
  putSymbols(Two, SECT_OUTPUT_SYM_TAB, {{132, 4}, {156, 8}});
  // Codes 132 and 156 both count as depth outputs, and the clash fails even with strict validation
  // off. This variable also hides the alias D for the rest of the test.
  Fill D(Two, RECORD(ORVANE_PS_OUTPUTS), false);
  EXPECT_EQ(D.Status, MetadataInvalidInput);
  EXPECT_EQ(Messages, "Too many PS depth outputs found, expected just one.\n");
}

TEST(MetadataFillers, FragmentStereoColourAndInputTargets) {
  ShaderObjectBuilder B = object(1);
  B.words(SECT_STAGE_INFO,
          words({{25, 1u << 9 | 1u << 11}, {30, 2}, {34, 3}, {35, 9}}, 42));
  putSymbols(B, SECT_OUTPUT_SYM_TAB, {{207, 4, 0xF}});
  Fill S(B, RECORD(ORVANE_STEREO_RENDERING_INFO));
  ASSERT_EQ(S.Status, 0u) << Messages;
  // The output symbol 207 is in the table, yet the view output count stays 0 with these stage
  // flags.
  EXPECT_EQ(S.record(4), (std::vector<uint32_t>{1, 2, 0, 0}));
  Fill C(B, RECORD(ORVANE_COLOR_SPACE_CONVERSION_INFO));
  // Word 35 holds 9, but the last field stays None here. The second object, with other flags in
  // word 25, does report the 9.
  EXPECT_EQ(C.record(3), (std::vector<uint32_t>{1, 3, None}));

  ShaderObjectBuilder M = object(1);
  M.words(SECT_STAGE_INFO, words({{25, 1u << 10 | 1u << 13}, {35, 9}}, 42));
  // The symbols are put in the table in the wrong order on purpose, so that sorting has something
  // to do.
  Sym Second{207, 8, 0x6, 7}, First{207, 4, 0xF, 2};
  putSymbols(M, SECT_OUTPUT_SYM_TAB, {Second, First});
  M.elements(SECT_RESERVED_51, 1, 16, [](uint32_t, uint8_t *E) {
    for (unsigned W = 0; W != 4; ++W)
      ShaderObjectBuilder::put(E, W, 10 + W);
  });
  Fill P(M, RECORD(ORVANE_STEREO_RENDERING_INFO));
  ASSERT_EQ(P.Status, 0u) << Messages;
  ASSERT_EQ(P.at(12), 2u);
  // Sorted by virtual register; the second starts at component y.
  EXPECT_EQ(P.array(8, 9),
            (std::vector<uint32_t>{4, 4, 0xF, 4, 0, 0, 2, 0, 8}));
  // An element is nine words, or 36 bytes, so this is the second one. Its mask 0x6 starts at y,
  // which moves both register and location back by one: 8 - 1 = 7 and 7 * 4 - 1 = 27.
  uint32_t Two = P.at(8) + 36;
  EXPECT_EQ(P.at(Two + 4 * 1), 2u);         // numUsedRegs
  EXPECT_EQ(P.at(Two + 4 * 3), 7u);         // register 8 counted from x
  EXPECT_EQ(P.at(Two + 4 * 8), 28u - 1); // VPC from x
  Fill CS(M, RECORD(ORVANE_COLOR_SPACE_CONVERSION_INFO));
  EXPECT_EQ(CS.at(8), 9u);
  Fill I(M, RECORD(ORVANE_INPUT_TARGET_INFO));
  EXPECT_EQ(I.array(4, 4 * I.at(0)),
            (std::vector<uint32_t>{10, 11, 12, 13}));
  // Present but empty, as the object writer leaves it.
  ShaderObjectBuilder E = object(1);
  E.section(SECT_RESERVED_51, {}, 0, 16);
  Fill Z(E, RECORD(ORVANE_INPUT_TARGET_INFO));
  EXPECT_EQ(Z.Status, 0u);
  // An empty section is treated as no input targets, with both count and offset 0.
  EXPECT_EQ(Z.record(2), (std::vector<uint32_t>{0, 0}));
}

// Initial-texture loads {uv, sampler, texture, dest, mask, format, opcode,
// const-mul, swizzles}.
ShaderObjectBuilder initialTextures(std::vector<std::vector<uint32_t>> Loads,
                                    uint32_t InfoFlags, uint32_t CodeBytes) {
  ShaderObjectBuilder B = object(1, 6, CodeBytes);
  // An element has room for 12 words. Rows give only the leading ones and must not be longer than
  // that.
  B.elements(SECT_INIT_TEX_LOAD_TAB, uint32_t(Loads.size()), 48,
             [&](uint32_t I, uint8_t *E) {
               for (unsigned W = 0; W != Loads[I].size(); ++W)
                 ShaderObjectBuilder::put(E, W, Loads[I][W]);
             });
  // Word 1 is the constant slot. The cases see this 5 only when flag 4 or the constant multiply is
  // in use.
  B.words(SECT_INIT_TEX_INFO, words({{0, InfoFlags}, {1, 5}}, 12));
  // The barycentric at register 0 has code 10, one past the first code 9, which fits the IJ value
  // 1 the cases expect.
  putSymbols(B, SECT_EXTRA_SYM_TAB, {{10, 0, 0x3}, {11, 4, 0x3}});
  return B;
}

TEST(MetadataFillers, InitialTextureBypassesAndChecks) {
  // Cases 1 and 3 have the same two loads with masks 3 and 12, and only the code length differs: 8
  // bytes set flag 0x8, 16 bytes do not. Case 2 reaches flag 0x10 with a single full mask. Cases 4
  // and 5 use the constant slot, and the last four each break one rule.
  const struct {
    std::vector<std::vector<uint32_t>> Loads;
    uint32_t InfoFlags, CodeBytes, Status, Flags, IJ, ConstSlot;
    const char *Message;
  } Cases[] = {
      {{{2, 0, 0, 0, 3, 0, 6}, {2, 0, 0, 1, 12, 0, 6}}, 0, 8, 0, 0x8, 1, None,
       ""},
      {{{2, 0, 0, 0, 15, 1, 1}}, 0, 8, 0, 0x10, 1, None, ""},
      {{{2, 0, 0, 0, 3, 0, 6}, {2, 0, 0, 1, 12, 0, 6}}, 0, 16, 0, 0, 1, None,
       ""},
      {{}, 4, 16, 0, 4, None, 5, ""},
      {{{2, 0, 0, 0, 3, 0, 1, 1, 6}}, 0, 16, 0, 0, 1, 5, ""},
      {{{2, 0, 0, 0, 3, 0, 6}}, 4, 16, 5, 4, None, 5,
       "Invalid Const color bypass enable but num of initialTexture is "
       "non-zero!, error in compiler-generated metadata.\n"},
      {{{2, 0, 0, 0, 5, 0, 6}}, 0, 16, 5, 0, None, None,
       "Invalid Fast color bypass: writeMask for InitialBary is not 0x3 or "
       "0xc, error in compiler-generated metadata.\n"},
      {{{2, 0, 0, 0, 3, 0, 2, 1}}, 0, 16, 5, 0, None, None,
       "Invalid Texture * Const is limited to sam opcode only., error in "
       "compiler-generated metadata.\n"},
      {{{127, 0, 0, 0, 3, 0, 1}}, 0, 16, 5, 0, None, None,
       "Invalid initial texture texture UV location, error in "
       "compiler-generated metadata.\n"},
  };
  for (const auto &C : Cases) {
    Fill F(initialTextures(C.Loads, C.InfoFlags, C.CodeBytes),
           RECORD(ORVANE_INITIAL_TEXTURE_DATA));
    SCOPED_TRACE(C.Loads.size());
    EXPECT_EQ(F.Status, C.Status);
    EXPECT_EQ(Messages, C.Message);
    // A failed fill has no record to read, so the flags, IJ and slot in the failing rows are
    // placeholders.
    if (F.Status)
      continue;
    EXPECT_EQ(F.at(0), C.Flags);
    EXPECT_EQ(F.at(4), C.IJ);
    EXPECT_EQ(F.at(8), uint32_t(C.Loads.size()));
    EXPECT_EQ(F.at(16), C.ConstSlot);
  }
  // The converted load: swizzle code 6 becomes 7.
  Fill F(initialTextures({{2, 3, 4, 5, 3, 0, 1, 1, 6 | 2u << 12}}, 0, 16),
         RECORD(ORVANE_INITIAL_TEXTURE_DATA));
  ASSERT_EQ(F.Status, 0u) << Messages;
  // The first five words pass through unchanged. In the last word both swizzle values move up two
  // bits: the 6 at bit 0 arrives as 7 at bit 2, and the 2 at bit 12 arrives at bit 14.
  EXPECT_EQ(F.array(12, 7),
            (std::vector<uint32_t>{2, 3, 4, 5, 3, 1, 1 | 2 | 7u << 2 | 2u << 14}));
  // Two barycentrics at register 0.
  ShaderObjectBuilder B = initialTextures({{2, 0, 0, 0, 3, 0, 1}}, 0, 16);
  // Replaces the table written by initialTextures, so that two barycentrics compete for register
  // 0.
  putSymbols(B, SECT_EXTRA_SYM_TAB, {{9, 0, 0x3}, {12, 0, 0x3}});
  Fill M(B, RECORD(ORVANE_INITIAL_TEXTURE_DATA));
  EXPECT_EQ(M.Status, MetadataInvalidInput);
  EXPECT_EQ(Messages, "Invalid bary coordinate locations, multiple found with "
                      "the same register location, error in "
                      "compiler-generated metadata.\n");
}

TEST(MetadataFillers, PatchPointMasks) {
  // Masks cover texture indices 0 to 127 in four words. Indices 119 to 126 are bits 23 to 30 of
  // the last word, 120 to 127 its top byte, and 121 with 8 entries reaches 128 and fails. In the
  // last row base plus count wraps round to 1, so a plain check of the sum would let it through.
  const struct {
    uint32_t Base, Count, Status;
    std::vector<uint32_t> Mask;
  } Ranges[] = {{119, 8, 0, {0, 0, 0, 0x7F800000u}},
                {120, 8, 0, {0, 0, 0, 0xFF000000u}},
                {121, 8, 5, {}},
                {0xFFFFFFFFu, 2, 5, {}}};
  for (const auto &C : Ranges) {
    ShaderObjectBuilder B = object(1);
    B.words(SECT_ASTC_DYNAMIC_READS, {40, C.Base, C.Count});
    Fill F(B, RECORD(ORVANE_ASTC_PATCHING_INFO));
    EXPECT_EQ(F.Status, C.Status) << C.Base;
    if (F.Status) {
      EXPECT_EQ(Messages,
                "Unexpectedly high texture index in patching metadata.\n");
      continue;
    }
    // One dynamic range and no static patch points.
    EXPECT_EQ(F.record(2), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(F.array(12, F.at(8)), C.Mask);
    // The range is stored as given; only the mask expands it into single indices.
    EXPECT_EQ(F.array(20, 3), (std::vector<uint32_t>{40, C.Base, C.Count}));
  }
  // No patch points: counts, words and pointers all 0.
  Fill E(object(1), RECORD(ORVANE_GATHER_SWIZZLE_PATCHING_INFO));
  EXPECT_EQ(E.Status, 0u);
  EXPECT_EQ(E.record(6), std::vector<uint32_t>(6, 0));

  ShaderObjectBuilder R = object(1);
  // Both ends of the ranges are used: texture 127 is bit 31 of the fourth mask word, and sampler
  // 31 is the top bit of the single sampler word. Textures 3 and samplers 0 give the low bits.
  R.elements(SECT_R24_READS, 2, 12, [](uint32_t I, uint8_t *El) {
    ShaderObjectBuilder::put(El, 0, 8 * I);
    ShaderObjectBuilder::put(El, 1, I ? 127 : 3);
    ShaderObjectBuilder::put(El, 2, I ? 31 : 0);
  });
  Fill F(R, RECORD(ORVANE_R24_UNORM_PATCHING_INFO));
  ASSERT_EQ(F.Status, 0u) << Messages;
  EXPECT_EQ(F.at(0), 2u);
  EXPECT_EQ(F.array(8, F.at(4)),
            (std::vector<uint32_t>{0x8, 0, 0, 0x80000000u}));
  EXPECT_EQ(F.at(12), 0x80000001u);
  ShaderObjectBuilder RS = object(1);
  // Sampler 32 is one past what the 32-bit sampler mask can hold.
  RS.words(SECT_R24_READS, {0, 1, 32});
  Fill S(RS, RECORD(ORVANE_R24_UNORM_PATCHING_INFO));
  EXPECT_EQ(S.Status, MetadataInvalidInput);
  EXPECT_EQ(Messages, "Unexpectedly high sampler index in patching metadata.\n");
}

TEST(MetadataFillers, PatchedShaderRecords) {
  const uint64_t Code[3] = {1, 2, 3};
  const MetadataPatchedSlot Astc[1] = {{4, 40}};
  const MetadataPatchedSlotRange Range[1] = {{8, 50, 3}};
  const MetadataPatchedGatherSlot Gathers[2] = {{1, 41, 0}, {1, 42, 1}};
  // The results hold plain pointers to the local arrays above, which therefore have to outlive the
  // fill. Lists left unset here come out as 0 at 60 and 64.
  MetadataPatchResults P;
  P.Words = Code;
  P.NumWords = 3;
  P.StaticAstc = Astc;
  P.NumStaticAstc = 1;
  P.DynamicAstc = Range;
  P.NumDynamicAstc = 1;
  P.Gathers = Gathers;
  P.NumGathers = 2;
  MetadataContext Ctx;
  Messages.clear();
  Ctx.setReporter(1, collect);
  Ctx.setPatchResults(&P);
  void *Out = nullptr;
  uint32_t Status = Ctx.fill(VCC_METADATA_DESCRIPTOR_PATCHEDHWSHADER, &Out);
  ASSERT_EQ(Status, 0u) << Messages;
  // Does the same as Fill::at, which is not usable here because Fill needs an object.
  auto At = [&](uint32_t Offset) {
    uint32_t W;
    std::memcpy(&W, static_cast<const uint8_t *>(Out) + Offset, 4);
    return W;
  };
  std::string Error;
  EXPECT_EQ(validateMetadataBlock(
                MetadataBlockView(static_cast<const uint8_t *>(Out),
                                  Ctx.totalSize()),
                VCC_METADATA_DESCRIPTOR_PATCHEDHWSHADER, &Error),
            0u)
      << Error;
  // The code's device memory: 24 bytes in a 128-byte block.
  EXPECT_EQ(At(28), 24u);
  // The value differs from run to run, so the test can only ask for something other than 0.
  EXPECT_NE(At(32), 0u);
  EXPECT_EQ(At(36), 1u);
  EXPECT_EQ(At(40), 1u);
  EXPECT_EQ(At(At(44)), 4u);
  EXPECT_EQ(At(At(44) + 4), 40u);
  EXPECT_EQ(At(At(48) + 8), 3u);
  EXPECT_EQ(At(52), 2u);
  // A gather element is 12 bytes, so this is the third word of the second one.
  EXPECT_EQ(At(At(56) + 12 + 8), 1u);
  EXPECT_EQ(At(60), 0u);
  EXPECT_EQ(At(64), 0u);
}

// Group mappings {stages, group, resource, entries, offset, slot type,
// hardware slot}.
ShaderObjectBuilder bindless(std::vector<std::vector<uint32_t>> Groups,
                             uint32_t Support) {
  ShaderObjectBuilder B = object(1);
  // The rows supply seven of the eight words in an element, so each needs at least seven values.
  B.elements(SECT_RESERVED_48, uint32_t(Groups.size()), 32,
             [&](uint32_t I, uint8_t *E) {
               for (unsigned W = 0; W != 7; ++W)
                 ShaderObjectBuilder::put(E, W, Groups[I][W]);
             });
  B.words(SECT_RESERVED_49, {Support});
  return B;
}

TEST(MetadataFillers, BindlessMerge) {
  const struct {
    // Groups are split so that each stage mask has one fixed set of groups. Masks 0x3 and 0x1
    // overlap in stage bit 0: the first mapping keeps the remainder 0x2 and the shared 0x1 becomes
    // a second type. Equal masks merge into one type, and disjoint ones stay apart.
    uint32_t First, Second;
    std::vector<uint32_t> Masks;
  } Merges[] = {{0x3, 0x1, {0x2, 0x1}}, {0x1, 0x3, {0x1, 0x2}},
                {0x3, 0x3, {0x3}}, {0x1, 0x2, {0x1, 0x2}}};
  for (const auto &C : Merges) {
    Fill F(bindless({{C.First, 0, 0, 4, 0, 0, 3}, {C.Second, 1, 0, 2, 4, 0, 7}},
                    0x18),
           VCC_METADATA_DESCRIPTOR_ORVANE_BINDLESS_METADATA);
    ASSERT_EQ(F.Status, 0u) << Messages;
    // The bindless data sits at byte 28 of the metadata record and starts with the type count, the
    // offset of the types and the support word.
    uint32_t Data = 28;
    ASSERT_EQ(F.at(Data), uint32_t(C.Masks.size()));
    EXPECT_EQ(F.at(Data + 8), 0x18u);
    for (uint32_t I = 0; I != C.Masks.size(); ++I)
      EXPECT_EQ(F.at(F.at(Data + 4) + 28 * I + 4), C.Masks[I]) << C.First;
  }
  // One type over hardware slots 3 and 7: eight slots, two groups with one
  // range each.
  Fill F(bindless({{0x3, 0, 0, 4, 0, 0, 3}, {0x3, 1, 0, 2, 4, 0, 7}}, 0x8),
         VCC_METADATA_DESCRIPTOR_ORVANE_BINDLESS_METADATA);
  ASSERT_EQ(F.Status, 0u) << Messages;
  uint32_t Type = F.at(32);
  // Support 0x8 comes out as 0x10, while 0x18 above kept its value, so the word is translated and
  // not copied.
  EXPECT_EQ(F.at(36), 0x10u);
  // The slot count is the highest hardware slot plus one, 7 + 1, and includes the unused slots
  // between.
  EXPECT_EQ(F.at(Type + 8), 8u);
  EXPECT_EQ(F.at(Type + 12), 2u);
  // Group entries are 16 bytes, so this picks the second group.
  uint32_t Group = F.at(Type + 20) + 16;
  EXPECT_EQ(F.at(Group + 4), 1u);
  EXPECT_EQ(F.at(Group + 8), 1u);
  // The range is offset 4, hardware slot 7 and 2 entries, taken from the second mapping.
  EXPECT_EQ(F.array(Group + 12, 3), (std::vector<uint32_t>{4, 7, 2}));
  std::string Error;
  EXPECT_EQ(validateMetadataBlock(
                MetadataBlockView(static_cast<const uint8_t *>(F.Out),
                                  F.Ctx.totalSize()),
                VCC_METADATA_DESCRIPTOR_ORVANE_BINDLESS_METADATA, &Error),
            0u)
      << Error;

  // Both sections empty, as the object writer leaves them: an empty record.
  ShaderObjectBuilder E = object(1);
  E.section(SECT_RESERVED_48, {}, 0, 32);
  E.section(SECT_RESERVED_49, {}, 0, 4);
  Fill Z(E, RECORD(ORVANE_BINDLESS_DATA));
  EXPECT_EQ(Z.Status, 0u) << Messages;
  EXPECT_EQ(Z.record(3), (std::vector<uint32_t>{0, 0, 0}));
  // Mappings without the support word still fail.
  ShaderObjectBuilder H = bindless({{1, 0, 0, 1, 0, 0, 0}}, 0);
  // Overwrites the support word with an empty section. The mapping above it is what makes the
  // count of zero an error here, unlike in the previous case.
  H.section(SECT_RESERVED_49, {}, 0, 4);
  Fill M(H, RECORD(ORVANE_BINDLESS_DATA));
  EXPECT_EQ(M.Status, MetadataInvalidInput);
  EXPECT_EQ(Messages, "Expected a section count of one in object binary.\n");
}

} // namespace
