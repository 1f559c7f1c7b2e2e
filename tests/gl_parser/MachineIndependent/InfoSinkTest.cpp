//===- InfoSinkTest.cpp - Info sink tests ---------------------------------===//
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/VGPU/ClientMessages.h"

#include <gtest/gtest.h>

namespace {

// Tests TInfoSink, which keeps text, echoes it to a client channel, does both or does neither,
// depending on its flags. This callback is the channel's receiving end: its context pointer is a
// std::string that gathers the echoed pieces.
void appendText(void *Out, const char *Text) {
  static_cast<std::string *>(Out)->append(Text);
}

TEST(InfoSinkTest, KeepJoinsPiecesWithoutEcho) {
  TInfoSink Sink(TInfoSink::KeepText);
  testing::internal::CaptureStdout();
  Sink.append("ERROR: ");
  Sink.append("x");
  Sink.append("\n");
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Sink.getText(), "ERROR: x\n");
}

TEST(InfoSinkTest, EchoOnlyPrintsAndKeepsNothing) {
  TInfoSink Sink(TInfoSink::EchoClient);
  std::string Printed;
  testing::internal::CaptureStdout();
  {
    // The channel is installed until the inner block closes; Printed is declared outside so that
    // it outlives it.
    vgpu::ClientChannelScope Channel({appendText, &Printed});
    Sink.append("one ");
    // The count cuts the text to "two", which is why "three" is missing from the expected output.
    Sink.appendCounted("two three", 3);
    Sink.appendString(std::string(" four"));
  }
  // Without a channel the echo is dropped; nothing reaches stdout.
  Sink.append(" lost");
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Printed, "one two four");
  EXPECT_EQ(Sink.getText(), "");
}

TEST(InfoSinkTest, BothFlagsAndIgnoredBits) {
  TInfoSink Sink(TInfoSink::KeepText | TInfoSink::EchoClient | 1 | 8);
  std::string Printed;
  vgpu::ClientChannelScope Channel({appendText, &Printed});
  Sink.append("both");
  EXPECT_EQ(Printed, "both");
  EXPECT_EQ(Sink.getText(), "both");

  // None of these bits selects keeping or echoing, so the text goes nowhere.
  TInfoSink Mute(1 | 8 | 16);
  Mute.append("nothing");
  EXPECT_EQ(Mute.getText(), "");
}

TEST(InfoSinkTest, CountedStrings) {
  TInfoSink Sink;
  const char *Text = "abcdefgh";
  Sink.appendCounted(Text + 2, 3);
  EXPECT_EQ(Sink.getText(), "cde");
  // A null pointer adds nothing even with a non-zero count.
  Sink.appendCounted(nullptr, 12);
  EXPECT_EQ(Sink.getText(), "cde");
  // A counted string may hold a NUL; it is kept as given.
  Sink.appendCounted("a\0b", 3);
  // The explicit length 6 is needed, as a plain literal would end at the NUL.
  EXPECT_EQ(Sink.getText(), std::string("cdea\0b", 6));
}

TEST(InfoSinkTest, ManySmallPiecesGrowGeometrically) {
  TInfoSink Sink;
  std::string Want;
  size_t Growths = 0, LastCap = Sink.getText().capacity();
  for (int I = 0; I < 5000; ++I) {
    Sink.append("ab");
    Want += "ab";
    if (Sink.getText().capacity() != LastCap) {
      ++Growths;
      LastCap = Sink.getText().capacity();
    }
  }
  EXPECT_EQ(Sink.getText(), Want);
  // The text reaches 10,000 characters; geometric growth needs far fewer than 40 reallocations,
  // while growth by small fixed steps would exceed the bound.
  EXPECT_LT(Growths, 40u);
}

TEST(InfoSinkTest, PairDefaultsKeepText) {
  TInfoSinkPair Pair;
  EXPECT_EQ(Pair.info.getFlags(), uint32_t(TInfoSink::KeepText));
  EXPECT_EQ(Pair.debug.getFlags(), uint32_t(TInfoSink::KeepText));
  // The record's first member is the info sink: slot 7 holds the record.
  EXPECT_EQ(static_cast<void *>(&Pair), static_cast<void *>(&Pair.info));
}

} // namespace
