//===- ShaderListingTest.cpp - Listing lines of an instruction buffer -----===//

#include "llvm/lib/Disassembler/ShaderListing.h"

#include "llvm/lib/VCC/MetadataTool/MetadataTool.h"
#include "llvm/lib/Disassembler/Disassembler.h"

#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vcc;

namespace {

// Checks the text that the listing printers make from a buffer of 32-bit words, once through a
// callback and once through a stream. The callback's handle points at a Lines object that collects
// the text, so a context from contextFor must not outlive the object it was made for. The tests
// compare the returned code together with the collected lines.
struct Lines {
  std::vector<std::string> Text;
  static void print(void *Handle, const char *Line) {
    static_cast<Lines *>(Handle)->Text.push_back(Line);
  }
};

MetadataToolContext contextFor(Lines &L) {
  MetadataToolContext C;
  C.CallbackHandle = &L;
  C.DebugStringCallback = &Lines::print;
  return C;
}

TEST(ShaderListing, LinesAndPrefix) {
  // An "end" flow word and an ALU2 "add.f"; 4 stray bytes at the end.
  const uint32_t Words[5] = {1, 0x03000000, 0x10140009, 0x40100004, 0xFFFF};
  Lines L;
  MetadataToolContext C = contextFor(L);
  // The size counts bytes and an instruction takes 8, so 12 bytes give 12 / 8 = 1 line and the odd
  // 4 are ignored. The brackets show the second word of the pair first.
  EXPECT_EQ(printShaderListing(&C, Words, 12, 0), 0u);
  ASSERT_EQ(L.Text.size(), 1u);
  EXPECT_EQ(L.Text[0], "  0[03000000_00000001] end ;");

  L.Text.clear();
  EXPECT_EQ(printShaderListing(&C, Words, 20, 0), 0u);
  ASSERT_EQ(L.Text.size(), 2u);
  EXPECT_EQ(L.Text[1], "  1[40100004_10140009] add.f r1.x, r2.y, c5.x;");

  std::string S;
  llvm::raw_string_ostream OS(S);
  EXPECT_EQ(printShaderListingToStream(OS, Words, 23, 0), 0u);
  EXPECT_EQ(OS.str(), "  0[03000000_00000001] end ;\n"
                      "  1[40100004_10140009] add.f r1.x, r2.y, c5.x;\n");

  L.Text.clear();
  // Less than one instruction is no error: 7 / 8 = 0 lines, and the result is still 0.
  EXPECT_EQ(printShaderListing(&C, Words, 7, 0), 0u);
  EXPECT_TRUE(L.Text.empty());
}

TEST(ShaderListing, WideIndicesKeepAllDigits) {
  std::vector<uint32_t> Words(2 * 1001, 0);
  Words[2 * 1000] = 0xABCDEF01;
  Words[2 * 1000 + 1] = 0x03000000;
  Lines L;
  MetadataToolContext C = contextFor(L);
  EXPECT_EQ(printShaderListing(&C, Words.data(), 8 * 1001, 2), 0u);
  ASSERT_EQ(L.Text.size(), 1001u);
  EXPECT_EQ(L.Text[7], "  7[00000000_00000000] nop ;");
  // The index is padded to three columns, which 999 fills exactly; 1000 widens the line instead of
  // losing a digit.
  EXPECT_EQ(L.Text[999].substr(0, 4), "999[");
  EXPECT_EQ(L.Text[1000], "1000[03000000_abcdef01] end ;");
  EXPECT_EQ(formatListingPrefix(123456, 1, 2), "123456[00000001_00000002] ");
}

TEST(ShaderListing, NoCallbackIsRefused) {
  const uint32_t Words[2] = {1, 0x03000000};
  Lines L;
  MetadataToolContext C = contextFor(L);
  C.DebugStringCallback = nullptr;
  // A context without a callback and a null context give the same code, 5.
  EXPECT_EQ(printShaderListing(&C, Words, 8, 0), 5u);
  EXPECT_EQ(printShaderListing(nullptr, Words, 8, 0), 5u);
  EXPECT_TRUE(L.Text.empty());
}

} // namespace
