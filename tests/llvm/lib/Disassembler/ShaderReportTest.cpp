//===- ShaderReportTest.cpp - Report and listing statistics of objects ----===//

#include "llvm/lib/Disassembler/ShaderReport.h"

#include "llvm/lib/Disassembler/ShaderListing.h"

#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"

#include "ShaderObjectBuilder.h"

#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vcc;
using vglc_test::ShaderObjectBuilder;

namespace {

// An "end" word and an ALU2 "add.f" (the listing test's pair).
const uint32_t EndWord[2] = {1, 0x03000000};
const uint32_t AddWord[2] = {0x10140009, 0x40100004};

ShaderObjectBuilder objectWith(uint32_t ShaderType, uint32_t InfoFlags,
                               uint32_t Instructions) {
  ShaderObjectBuilder B;
  B.Header.shaderType = ShaderType;
  B.Header.generationCode = 1;
  std::vector<uint32_t> Info(20, 0);
  Info[8] = InfoFlags;
  Info[3] = 2;
  B.words(SECT_SHADER_INFO, Info);
  B.elements(SECT_SHADER_CODE, Instructions, 8, [&](uint32_t I, uint8_t *E) {
    const uint32_t *W = I + 1 == Instructions ? EndWord : AddWord;
    ShaderObjectBuilder::put(E, 0, W[0]);
    ShaderObjectBuilder::put(E, 1, W[1]);
  });
  B.words(SECT_STAGE_INFO, std::vector<uint32_t>(42, 0));
  if (ShaderType == 1)
    B.elements(SECT_INIT_TEX_LOAD_TAB, 0, 48, [](uint32_t, uint8_t *) {});
  return B;
}

std::string reportOf(const std::vector<uint8_t> &Object) {
  MetadataObjectRecord R{Object.data(), uint32_t(Object.size())};
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  writeShaderReport(OS, &R);
  return OS.str();
}

TEST(ShaderReport, ResultNamesAndElements) {
  const struct {
    uint32_t Type, Flags;
    const char *Name;
  } Cases[] = {{1, 0x40, "BINNINGFS"},
               {1, 0, "FS"},
               {0, 0x40, "BINNINGVS"},
               {5, 0, "TES"},
               {9, 0, "Unknown shader type"},
               {9, 0x40, "BINNINGUnknown shader type"}};
  for (const auto &C : Cases) {
    std::string T = reportOf(objectWith(C.Type, C.Flags, 3).build());
    std::string Name = C.Name;
    // No DCB table: the report begins with the listing.
    ASSERT_EQ(T.rfind("\n<asm result=\"" + Name + "\">\n", 0), 0u) << T;
    EXPECT_NE(T.find("  2[03000000_00000001] end ;\n</asm>\n"
                     "\n<asmstats result=\"" + Name + "\">\n- Instruction stats\n"),
              std::string::npos);
    EXPECT_NE(T.find("    - All Instructions:        3,"), std::string::npos);
    EXPECT_EQ(T.substr(T.size() - 12), "</asmstats>\n");
  }

  // The DCB element, in lower-case hexadecimal without leading zeros.
  ShaderObjectBuilder B = objectWith(2, 0, 1);
  B.elements(SECT_DEF_CONST_BUF_TAB, 2, 16, [](uint32_t I, uint8_t *E) {
    for (uint32_t W = 0; W != 4; ++W)
      ShaderObjectBuilder::put(E, W, I ? 0xABCD0000u + W : W);
  });
  std::string T = reportOf(B.build());
  EXPECT_EQ(T.rfind("\n<dcb result=\"CS\">\n0x0 0x1 0x2 0x3\n"
                    "0xabcd0000 0xabcd0001 0xabcd0002 0xabcd0003\n</dcb>\n"
                    "\n<asm result=\"CS\">\n",
                    0),
            0u)
      << T;
}

TEST(ShaderReport, EmptyAndFailingReports) {
  EXPECT_EQ(reportOf({}), "");
  std::string Null;
  llvm::raw_string_ostream OS(Null);
  writeShaderReport(OS, nullptr);
  EXPECT_EQ(OS.str(), "");
  // Two shader-information elements: nothing at all.
  ShaderObjectBuilder Two = objectWith(0, 0, 2);
  Two.section(SECT_SHADER_INFO, std::vector<uint8_t>(160, 0), 2, 80);
  EXPECT_EQ(reportOf(Two.build()), "");
  // No code: no listing and no statistics.
  ShaderObjectBuilder NoCode = objectWith(0, 0, 0);
  EXPECT_EQ(reportOf(NoCode.build()), "");
  // A failing computeShaderStats (a table without section 46) prints an
  // empty record.
  ShaderObjectBuilder Short = objectWith(1, 0, 2);
  Short.Header.sectionCount = 34;
  std::string T = reportOf(Short.build());
  EXPECT_NE(T.find("\">\n- Instruction stats\n    - None\n</asmstats>\n"),
            std::string::npos)
      << T;
}

TEST(ShaderListing, StatisticsArgument) {
  // A loop {0, 2} whose compare sets the count 4: the listing's record
  // carries the weights, and its lines are those without a record.
  const uint32_t Words[6] = {0x20040000, 0x42a00000, AddWord[0], AddWord[1],
                             0xFFFFFFFE, 0x00800000};
  std::string With, Without;
  llvm::raw_string_ostream A(With), B(Without);
  StaticOBJStats S;
  S.set(stats::FieldGeneration, 3);
  EXPECT_EQ(printShaderListingToStream(A, Words, 24, &S, 3), 0u);
  EXPECT_EQ(printShaderListingToStream(B, Words, 24, nullptr, 3), 0u);
  EXPECT_EQ(A.str(), B.str());
  EXPECT_EQ(S.get(stats::KindInstMain), 3u);
  EXPECT_EQ(S.get(stats::KindInstWeighted), 12u);
}

TEST(DisassemblerKnownQuirks, StatisticsClassification) {
  auto count = [](uint32_t Lo, uint32_t Hi, uint32_t Gen) {
    StaticOBJStats S;
    S.set(stats::FieldGeneration, Gen);
    uint32_t W[2] = {Lo, Hi};
    accumulateInstructionStats(10, W, S, nullptr, -1);
    return S;
  };
  using namespace stats;
  // Load/store op 6 is always ldib/ldiba: shfl, shflsame and sti get none.
  uint32_t Op6 = 6u << 29 | 6u << 22;
  for (uint32_t Gen : {1u, 3u}) {
    StaticOBJStats S = count(0, Op6, Gen);
    EXPECT_EQ(S.get(memOpInstField(MLdib)), 1u);
    EXPECT_EQ(S.get(memOpInstField(MShfl)), 0u);
    EXPECT_EQ(S.get(memOpInstField(MShflsame)), 0u);
    EXPECT_EQ(S.get(memOpInstField(MSti)), 0u);
  }
  // Op 30 is ldc only with low bit 0 before the new encoding; ldca else.
  uint32_t Op30 = 6u << 29 | 30u << 22;
  EXPECT_EQ(count(1, Op30, 1).get(memOpInstField(MLdc)), 1u);
  EXPECT_EQ(count(1, Op30, 3).get(memOpInstField(MLdca)), 1u);
  EXPECT_EQ(count(0, Op30, 1).get(memOpInstField(MLdca)), 1u);
  // rck never counts.
  for (uint32_t Op = 0; Op != 32; ++Op)
    EXPECT_EQ(count(0, 5u << 29 | Op << 22, 3).get(texDetailField(TRck)), 0u);
  // Mk1 flow offsets have 16 bits: no loop is found.
  const uint32_t Mk1[4] = {AddWord[0], AddWord[1], 0x0000FFFF, 0x00800000};
  StatsLoopState L;
  detectShaderLoops(L, Mk1, 2);
  EXPECT_TRUE(L.loops.empty());
}

} // namespace
