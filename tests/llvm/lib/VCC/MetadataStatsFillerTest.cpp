//===- MetadataStatsFillerTest.cpp - The SHADER_STATS record --------------===//
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"
#include "llvm/lib/VCC/Metadata/MetadataSchema.h"
#include "llvm/lib/VCC/Metadata/ShaderStatsCSV.h"
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"

#include "ShaderObjectBuilder.h"

#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vcc;
using vglc_test::ShaderObjectBuilder;

namespace {

// Every context in this file reports into this one string. The StatsFill constructor empties it,
// so a search in it sees only what was reported since the latest fixture was built; check it
// before constructing another one.
std::string Messages;
void collect(uint32_t, const char *Text) { Messages += Text; }

// Offset is in bytes from the start of the block. Copying the four bytes out asks no alignment of
// Block + Offset.
uint32_t word(const void *Block, uint32_t Offset) {
  uint32_t W;
  std::memcpy(&W, static_cast<const uint8_t *>(Block) + Offset, 4);
  return W;
}

std::string header() {
  std::string H;
  llvm::raw_string_ostream OS(H);
  writeShaderStatsCSVHeader(OS, true);
  return OS.str();
}

// The value line after "N/A".
std::vector<std::string> values(const std::string &Text) {
  // Cuts off the header and splits the rest. Text must be at least as long as the header, since
  // substr throws when its start lies past the end, so an empty record can't be passed here.
  std::vector<std::string> V;
  std::string Line = Text.substr(header().size());
  size_t Start = 0;
  // A field is stored when its terminator is reached. "N/A,2\n" gives "N/A" at the comma and "2"
  // at the newline; the extra step at I == 6 stores nothing, so the final newline adds no empty
  // field.
  for (size_t I = 0; I <= Line.size(); ++I)
    if (I == Line.size() || Line[I] == ',' || Line[I] == '\n') {
      if (I != Line.size())
        V.push_back(Line.substr(Start, I - Start));
      Start = I + 1;
    }
  return V;
}

// One fill of the statistics record. Sources and flags go into Ctx first, then run() fills, and
// only then may the accessors be used, because they read through Out. Object holds the bytes
// handed to Ctx by pointer, so they live as long as the fixture.
struct StatsFill {
  MetadataContext Ctx;
  std::vector<uint8_t> Object;
  void *Out = nullptr;
  uint32_t Status = 0;
  StatsFill() {
    Messages.clear();
    Ctx.setReporter(1, collect);
  }
  void run() { Status = Ctx.fill(VCC_METADATA_DESCRIPTOR_SHADER_STATS, &Out); }
  // The record starts with two words: the text's length at 0 and the text's offset from the start
  // of the block at 4.
  uint32_t length() const { return word(Out, 0); }
  std::string text() const {
    const char *T = static_cast<const char *>(Out) + word(Out, 4);
    return std::string(T, length());
  }
  // The byte just past the text, which length() doesn't count; it shows whether the text is also
  // terminated.
  char after() const {
    return static_cast<const char *>(Out)[word(Out, 4) + length()];
  }
};

// With neither an object nor patch results set, the fill still succeeds and writes a complete row
// of defaults.
TEST(MetadataFillers, ShaderStatsWithoutSource) {
  StatsFill F;
  F.run();
  ASSERT_EQ(F.Status, 0u);
  std::string T = F.text();
  EXPECT_GT(T.size(), 3280u);
  EXPECT_EQ(F.after(), '\0');
  // As the text is longer than 3280 bytes, this equality also pins the header's length to exactly
  // 3280.
  EXPECT_EQ(T.substr(0, 3280), header());
  std::vector<std::string> V = values(T);
  ASSERT_EQ(V.size(), 274u);
  EXPECT_EQ(V[0], "N/A");
  // C counts from 0, while the failure message prints the column counted from 1. Index 214 is the
  // one counter whose default is the all-ones word.
  for (unsigned C = 1; C != 274; ++C)
    EXPECT_EQ(V[C], C == 214 ? "4294967295" : "0") << C + 1;
  EXPECT_EQ(T.back(), '\n');
}

TEST(MetadataFillers, ShaderStatsOfPatchedCode) {
  // A full ALU word and a texture sample writing xy.
  const uint64_t Words[2] = {uint64_t(0x40100000) << 32,
                             uint64_t(0xA0C00300) << 32};
  // Families 0 and 2 come out as themselves in the arch column, while 3 and 7 both come out as 1.
  // The counters have to be the same for each family.
  for (uint32_t Family : {0u, 2u, 3u, 7u}) {
    StatsFill F;
    MetadataPatchResults P{Family, Words, 2};
    F.Ctx.setPatchResults(&P);
    F.run();
    ASSERT_EQ(F.Status, 0u);
    std::vector<std::string> V = values(F.text());
    ASSERT_EQ(V.size(), 274u);
    EXPECT_EQ(V[1], "2");  // all
    EXPECT_EQ(V[3], "1");  // alu
    EXPECT_EQ(V[47], "1"); // texld
    EXPECT_EQ(V[48], "2"); // texld_rpt
    EXPECT_EQ(V[271], "1"); // num_runs
    EXPECT_EQ(V[272], std::to_string(Family < 3 ? Family : 1)); // arch
  }
  // No words: counters 0, num_runs 1.
  StatsFill E;
  // Patch results without words still count as a source: num_runs is 1 here, but 0 in the row
  // filled without any source. Family 4 again gives arch 1.
  MetadataPatchResults None{4, nullptr, 0};
  E.Ctx.setPatchResults(&None);
  E.run();
  std::vector<std::string> V = values(E.text());
  EXPECT_EQ(V[1], "0");
  EXPECT_EQ(V[271], "1");
  EXPECT_EQ(V[272], "1");
}

TEST(MetadataFillers, ShaderStatsOfObjectsAndTheFlag) {
  // A compiler context that wants no statistics: the record stays empty.
  StatsFill Off;
  // Turning statistics off isn't an error. Status stays 0, and both the length and the text offset
  // are 0, so values() has no row to split.
  Off.Ctx.setCompilerStatisticsFlag(0);
  Off.run();
  EXPECT_EQ(Off.Status, 0u);
  EXPECT_EQ(Off.length(), 0u);
  EXPECT_EQ(word(Off.Out, 4), 0u);

  // An object: its statistics.
  ShaderObjectBuilder B;
  // The generation code set here is what the arch column shows below.
  B.Header.generationCode = 2;
  std::vector<uint32_t> Info(20, 0);
  // Word 3 of the shader information comes back as reg_footprint.
  Info[3] = 5;
  B.words(SECT_SHADER_INFO, Info);
  // Three 8-byte instructions, each with the ALU pattern in its second word, which makes the total
  // in column 1 equal 3.
  B.elements(SECT_SHADER_CODE, 3, 8, [](uint32_t, uint8_t *E) {
    ShaderObjectBuilder::put(E, 1, 0x40100000);
  });
  B.words(SECT_STAGE_INFO, std::vector<uint32_t>(42, 0));
  StatsFill F;
  F.Ctx.setCompilerStatisticsFlag(1);
  F.Object = B.build();
  F.Ctx.setObject(F.Object.data(), uint32_t(F.Object.size()));
  F.run();
  ASSERT_EQ(F.Status, 0u);
  std::vector<std::string> V = values(F.text());
  EXPECT_EQ(V[1], "3");
  EXPECT_EQ(V[247], "5");  // reg_footprint
  EXPECT_EQ(V[262], "1");  // paq
  EXPECT_EQ(V[272], "2");  // arch

  // An object without its shader information fails the fill.
  ShaderObjectBuilder Bad;
  StatsFill G;
  G.Object = Bad.build();
  G.Ctx.setObject(G.Object.data(), uint32_t(G.Object.size()));
  G.run();
  // Bit 0 of the status marks failure. The failing codes in the stream-output test, 257 and
  // 0x20000005, have it set too.
  EXPECT_EQ(G.Status & 1, 1u);
  EXPECT_NE(Messages.find("Expected a section count of one in object "
                          "binary.\n"),
            std::string::npos);
}

// An object of ALUs full ALU words.
std::vector<uint8_t> aluObject(uint32_t ALUs) {
  // The number of ALU words is the only thing that varies, so each count gives different bytes and
  // a row that can be recognised by its column 1.
  ShaderObjectBuilder B;
  B.Header.generationCode = 2;
  std::vector<uint32_t> Info(20, 0);
  Info[3] = 5;
  B.words(SECT_SHADER_INFO, Info);
  B.elements(SECT_SHADER_CODE, ALUs, 8, [](uint32_t, uint8_t *E) {
    ShaderObjectBuilder::put(E, 1, 0x40100000);
  });
  B.words(SECT_STAGE_INFO, std::vector<uint32_t>(42, 0));
  return B.build();
}

// The record's text for Object filled through Memo (may be null).
std::string statsText(const std::vector<uint8_t> &Object,
                      ShaderStatsMemo *Memo, uint32_t *Status = nullptr) {
  StatsFill F;
  F.Ctx.setStatsMemo(Memo);
  // The fixture takes its own copy, so the context sees the bytes at a new address on each call. A
  // memo hit therefore can't come from comparing pointers.
  F.Object = Object;
  F.Ctx.setObject(F.Object.data(), uint32_t(F.Object.size()));
  F.run();
  if (Status)
    *Status = F.Status;
  // A failed fill yields an empty string, and text() is called only when bit 0 of the status is
  // clear.
  return (F.Status & 1) ? std::string() : F.text();
}

TEST(MetadataFillers, ShaderStatsKeptByTheObjectsBytes) {
  std::vector<uint8_t> Three = aluObject(3), Four = aluObject(4);
  // Rows filled without a memo are the reference that the memoised rows must equal.
  std::string Plain3 = statsText(Three, nullptr);
  std::string Plain4 = statsText(Four, nullptr);
  ASSERT_EQ(values(Plain3)[1], "3");
  ASSERT_EQ(values(Plain4)[1], "4");

  // One memo is shared by all the calls below, each of which builds a new context, so its size
  // tells whether a call added an entry.
  ShaderStatsMemo Memo;
  EXPECT_EQ(statsText(Three, &Memo), Plain3);
  EXPECT_EQ(Memo.size(), 1u);
  // The same bytes elsewhere are the same object; other bytes another one.
  std::vector<uint8_t> Copy = Three;
  EXPECT_EQ(statsText(Copy, &Memo), Plain3);
  EXPECT_EQ(Memo.size(), 1u);
  EXPECT_EQ(statsText(Four, &Memo), Plain4);
  EXPECT_EQ(Memo.size(), 2u);
  ASSERT_NE(Memo.find(Four.data(), uint32_t(Four.size())), nullptr);
  EXPECT_EQ(*Memo.find(Four.data(), uint32_t(Four.size())), Plain4);
  // One flipped bit at unchanged size must miss, and so must the same bytes cut short by 4:
  // content and length both belong to the key.
  Copy.back() ^= 1;
  EXPECT_EQ(Memo.find(Copy.data(), uint32_t(Copy.size())), nullptr);
  EXPECT_EQ(Memo.find(Three.data(), uint32_t(Three.size()) - 4), nullptr);

  // A failing object is not kept: each fill fails and says why.
  std::vector<uint8_t> Bad = ShaderObjectBuilder().build();
  // The second pass would succeed or stay silent if the first failure had been stored. Each call
  // clears Messages, so the text found belongs to its own pass.
  for (int Pass = 0; Pass != 2; ++Pass) {
    uint32_t Status = 0;
    statsText(Bad, &Memo, &Status);
    EXPECT_EQ(Status & 1, 1u);
    EXPECT_NE(Messages.find("Expected a section count of one in object "
                            "binary.\n"),
              std::string::npos);
  }
  EXPECT_EQ(Memo.size(), 2u);

  // The oldest objects go first.
  for (uint32_t ALUs = 5; ALUs != 5 + ShaderStatsMemo::Capacity; ++ALUs)
    EXPECT_EQ(values(statsText(aluObject(ALUs), &Memo))[1],
              std::to_string(ALUs));
  EXPECT_EQ(Memo.size(), ShaderStatsMemo::Capacity);
  EXPECT_EQ(Memo.find(Three.data(), uint32_t(Three.size())), nullptr);
  EXPECT_EQ(Memo.find(Four.data(), uint32_t(Four.size())), nullptr);
  // The loop's final object has 4 + Capacity ALU words. It is built afresh here and found by its
  // bytes. The loop added Capacity objects, just enough to push out both Three and Four.
  std::vector<uint8_t> Last = aluObject(4 + ShaderStatsMemo::Capacity);
  EXPECT_NE(Memo.find(Last.data(), uint32_t(Last.size())), nullptr);
}

// Stream-output entries {stream, register, component, count, offset,
// buffer} and buffers {stride, index}.
struct SOFill : StatsFill {
  // Builds the object and fills at once, so context settings must be made before this call. A
  // negative Raster leaves out the section for the rasterized stream.
  void build(uint32_t Generation,
             const std::vector<std::vector<uint32_t>> &Outputs,
             const std::vector<std::pair<uint32_t, uint32_t>> &Buffers,
             int Raster = -1) {
    ShaderObjectBuilder B;
    B.Header.generationCode = Generation;
    B.elements(SECT_RESERVED_53, uint32_t(Outputs.size()), 24,
               [&](uint32_t I, uint8_t *E) {
                 for (unsigned W = 0; W != 6; ++W)
                   ShaderObjectBuilder::put(E, W, Outputs[I][W]);
               });
    B.elements(SECT_RESERVED_54, uint32_t(Buffers.size()), 8,
               [&](uint32_t I, uint8_t *E) {
                 ShaderObjectBuilder::put(E, 0, Buffers[I].first);
                 ShaderObjectBuilder::put(E, 1, Buffers[I].second);
               });
    if (Raster >= 0)
      B.words(SECT_RESERVED_55, {uint32_t(Raster)});
    Object = B.build();
    Ctx.setObject(Object.data(), uint32_t(Object.size()));
    Status = Ctx.fill(VCC_METADATA_DESCRIPTOR_ORVANE_SO_DATA, &Out);
  }
  uint32_t at(uint32_t Offset) const { return word(Out, Offset); }
  // Word W of element I of the array at Field.
  uint32_t element(uint32_t Field, uint32_t Size, uint32_t I, uint32_t W) const {
    // The word at Field is the array's offset from the start of the block. element(16, 8, 1, 0)
    // reads the word 8 bytes into the array that the word at 16 points to.
    return word(Out, at(Field) + Size * I + 4 * W);
  }
};

TEST(MetadataFillers, StreamOutData) {
  // 4.x and 4.z of stream 0, buffer 1, continuing each other: one element.
  SOFill F;
  // Two 4-byte components from offset 0 end at 8, and components 0 and 1 are followed by 2, so the
  // second entry extends the first to a count of 4. The two buffers with index 0 become one,
  // leaving two.
  F.build(3, {{0, 4, 0, 2, 0, 1}, {0, 4, 2, 2, 8, 1}},
          {{16, 0}, {16, 0}, {32, 1}}, 1);
  ASSERT_EQ(F.Status, 0u) << Messages;
  EXPECT_EQ(F.at(0), 1u);
  EXPECT_EQ(F.at(4), 1u);
  EXPECT_EQ(F.element(12, 24, 0, 1), 4u);
  EXPECT_EQ(F.element(12, 24, 0, 2), 0u);
  EXPECT_EQ(F.element(12, 24, 0, 3), 4u);
  EXPECT_EQ(F.at(8), 2u);
  EXPECT_EQ(F.element(16, 8, 1, 0), 32u);
  // With a gap in the offsets: two elements; below generation 2 the VPC
  // moves by 8 (two registers).
  SOFill G;
  // The first entry ends at offset 8 but the second starts at 12, so they can't be joined.
  G.build(1, {{0, 4, 0, 2, 0, 1}, {0, 4, 2, 2, 12, 1}}, {});
  ASSERT_EQ(G.Status, 0u) << Messages;
  EXPECT_EQ(G.at(4), 2u);
  EXPECT_EQ(G.element(12, 24, 0, 1), 6u);
  // The writer's empty sections: all counts 0.
  SOFill E;
  E.build(3, {}, {});
  ASSERT_EQ(E.Status, 0u);
  EXPECT_EQ(E.at(0) | E.at(4) | E.at(8), 0u);

  // The first case writes component 1 of register 4 twice, to different buffers. The second uses
  // stream 4. In the third, 31 * 4 + 3 is 127, so the second component falls on 128.
  const struct {
    std::vector<std::vector<uint32_t>> Outputs;
    uint32_t Status;
    const char *Text;
  } Bad[] = {
      {{{0, 4, 0, 2, 0, 1}, {0, 4, 1, 2, 8, 0}},
       0x20000005u,
       "VPC index used in multiple stream out entries.\n"},
      {{{4, 0, 0, 1, 0, 0}}, 257,
       "Invalid stream index found in stream out metadata.\n"},
      {{{0, 31, 3, 2, 0, 0}}, 257,
       "Invalid VPC index found in stream out metadata.\n"},
  };
  for (const auto &K : Bad) {
    SOFill B;
    B.build(3, K.Outputs, {});
    EXPECT_EQ(B.Status, K.Status) << K.Text;
    EXPECT_NE(Messages.find(K.Text), std::string::npos) << Messages;
  }
  // Lax validation lets the overlap through.
  SOFill Lax;
  // Must be set before build(), which runs the fill. The two entries aren't consecutive, so they
  // stay separate.
  Lax.Ctx.strictValidation = false;
  Lax.build(3, {{0, 4, 0, 2, 0, 1}, {0, 4, 1, 2, 8, 0}}, {});
  EXPECT_EQ(Lax.Status, 0u);
  EXPECT_EQ(Lax.at(4), 2u);
}

} // namespace
