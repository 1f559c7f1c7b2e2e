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

std::string Messages;
void collect(uint32_t, const char *Text) { Messages += Text; }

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
  std::vector<std::string> V;
  std::string Line = Text.substr(header().size());
  size_t Start = 0;
  for (size_t I = 0; I <= Line.size(); ++I)
    if (I == Line.size() || Line[I] == ',' || Line[I] == '\n') {
      if (I != Line.size())
        V.push_back(Line.substr(Start, I - Start));
      Start = I + 1;
    }
  return V;
}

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
  uint32_t length() const { return word(Out, 0); }
  std::string text() const {
    const char *T = static_cast<const char *>(Out) + word(Out, 4);
    return std::string(T, length());
  }
  char after() const {
    return static_cast<const char *>(Out)[word(Out, 4) + length()];
  }
};

TEST(MetadataFillers, ShaderStatsWithoutSource) {
  StatsFill F;
  F.run();
  ASSERT_EQ(F.Status, 0u);
  std::string T = F.text();
  EXPECT_GT(T.size(), 3280u);
  EXPECT_EQ(F.after(), '\0');
  EXPECT_EQ(T.substr(0, 3280), header());
  std::vector<std::string> V = values(T);
  ASSERT_EQ(V.size(), 274u);
  EXPECT_EQ(V[0], "N/A");
  for (unsigned C = 1; C != 274; ++C)
    EXPECT_EQ(V[C], C == 214 ? "4294967295" : "0") << C + 1;
  EXPECT_EQ(T.back(), '\n');
}

TEST(MetadataFillers, ShaderStatsOfPatchedCode) {
  // A full ALU word and a texture sample writing xy.
  const uint64_t Words[2] = {uint64_t(0x40100000) << 32,
                             uint64_t(0xA0C00300) << 32};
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
  Off.Ctx.setCompilerStatisticsFlag(0);
  Off.run();
  EXPECT_EQ(Off.Status, 0u);
  EXPECT_EQ(Off.length(), 0u);
  EXPECT_EQ(word(Off.Out, 4), 0u);

  // An object: its statistics.
  ShaderObjectBuilder B;
  B.Header.generationCode = 2;
  std::vector<uint32_t> Info(20, 0);
  Info[3] = 5;
  B.words(SECT_SHADER_INFO, Info);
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
  EXPECT_EQ(G.Status & 1, 1u);
  EXPECT_NE(Messages.find("Expected a section count of one in object "
                          "binary.\n"),
            std::string::npos);
}

} // namespace
