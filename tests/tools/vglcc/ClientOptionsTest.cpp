//===- ClientOptionsTest.cpp - Options a driver sets, by name -------------===//
#include "ClientOptions.h"

#include "vglc/vglc.h"

#include <gtest/gtest.h>

using namespace vglc_tools;

namespace {

// Each row applies its specs in order over words that start all ones in
// their lower half, and gives the words and debug bits that come out.
TEST(ClientOptions, NamesReachTheirBitsAndFields) {
  const struct {
    // Order matters within a row: a later spec overrides an earlier one on the same option, so
    // skipCodeGen followed by skipCodeGen=0 leaves only VGLC_DEBUG_VALIDATE.
    std::vector<const char *> Specs;
    // A field's value can be read off the changed bits: constantRAMMode=5 gives 5 << 22 =
    // 0x01400000 in word 1, and textureFormatForSSBO=2 turns bits 7 to 9 of word 2 into 010, so
    // 0xFFFF becomes 0xFD7F.
    uint32_t Words[3];
    uint32_t Debug;
  } Cases[] = {
      {{"enablePreamble"}, {0xFFFF, 0xFFFF, 0xFFFF}, 0},
      {{"enableASTCPatching", "enablePredication"},
       {0xFFFF, 0x1FFFF, 0xFFFF},
       0},
      {{"enableBindlessTexture=1", "disableLLVMOpt=false"},
       {0x8000FFEF, 0xFFFF, 0xFFFF},
       0},
      // A field takes its value, clearing the bits it does not set.
      {{"constantRAMMode=5"}, {0xFFFF, 0x0140FFFF, 0xFFFF}, 0},
      {{"textureFormatForSSBO=2"}, {0xFFFF, 0xFFFF, 0xFD7F}, 0},
      {{"validateObject", "skipCodeGen", "skipCodeGen=0"},
       {0xFFFF, 0xFFFF, 0xFFFF},
       VGLC_DEBUG_VALIDATE},
  };
  for (const auto &C : Cases) {
    ClientSettings S;
    std::string Error;
    for (const char *Spec : C.Specs)
      ASSERT_TRUE(applyClientOption(Spec, S, Error)) << Spec << ": " << Error;
    // Ones below and zeros above let one starting value show both directions: in word 0, bit 31
    // appears when set and bit 4 disappears when cleared, giving 0x8000FFEF.
    uint32_t Words[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    S.apply(Words);
    for (int W = 0; W < 3; ++W)
      EXPECT_EQ(Words[W], C.Words[W]) << C.Specs.front() << " word " << W;
    EXPECT_EQ(S.DebugControl, C.Debug) << C.Specs.front();
  }
  // The option 1 bit 6 of the preamble.
  ClientSettings S;
  std::string Error;
  ASSERT_TRUE(applyClientOption("enablePreamble", S, Error));
  // The word comparison above cannot show this bit, because bit 6 is already one in 0xFFFF; the
  // recorded set mask is read directly instead.
  EXPECT_EQ(S.SetBits[1], 1u << 6);
}

TEST(ClientOptions, BadNamesAndValuesAreRefused) {
  const struct {
    const char *Spec, *Message;
  } Cases[] = {
      {"enablePreambel", "unknown option name 'enablePreambel'"},
      {"", "--option needs a name"},
      {"=1", "--option needs a name"},
      {"enablePreamble=2", "option 'enablePreamble' takes 0 or 1, not '2'"},
      {"validateObject=yes", "option 'validateObject' takes 0 or 1, not 'yes'"},
      {"constantRAMMode", "option 'constantRAMMode' needs a value from 0 to 7"},
      {"constantRAMMode=8",
       "option 'constantRAMMode' needs a value from 0 to 7, not '8'"},
      {"constantRAMMode=-1",
       "option 'constantRAMMode' needs a value from 0 to 7, not '-1'"},
  };
  for (const auto &C : Cases) {
    ClientSettings S;
    std::string Error;
    EXPECT_FALSE(applyClientOption(C.Spec, S, Error)) << C.Spec;
    EXPECT_EQ(Error, C.Message);
    // OR-ing the masks checks in one step that a refused spec has recorded no set bit and no debug
    // bit.
    EXPECT_EQ(S.SetBits[0] | S.SetBits[1] | S.SetBits[2] | S.DebugControl, 0u);
  }
}

TEST(ClientOptions, ChipsTakeTheirGenerationsFamily) {
  const struct {
    // The top byte less 3 is the family, so 0x05050100 gives 2, and bytes outside 3 to 7 are
    // refused. Decimal is read too: 100991232 is 0x06050100. The value 0x1005050100 needs more
    // than 32 bits; cut to its low half it would pass as the valid 0x05050100.
    const char *Text;
    bool Ok;
    uint32_t Chip;
    int32_t Family;
  } Cases[] = {
      {"0x05050100", true, 0x05050100u, 2},
      {"0x03010000", true, 0x03010000u, 0},
      {"0x07070200", true, 0x07070200u, 4},
      {"100991232", true, 0x06050100u, 3},
      {"0x02000000", false, 0, 0},
      {"0x08000000", false, 0, 0},
      {"0x1005050100", false, 0, 0},
      {"mk3", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto &C : Cases) {
    DeviceChip Chip;
    std::string Error;
    EXPECT_EQ(parseDeviceChip(C.Text, Chip, Error), C.Ok) << C.Text;
    if (C.Ok) {
      EXPECT_EQ(Chip.ChipId, C.Chip) << C.Text;
      EXPECT_EQ(Chip.Family, C.Family) << C.Text;
    } else {
      // Only the common start of the message is checked, so its wording after the quoted chip may
      // vary.
      EXPECT_NE(Error.find("chip '"), std::string::npos) << Error;
    }
  }
}

} // namespace
