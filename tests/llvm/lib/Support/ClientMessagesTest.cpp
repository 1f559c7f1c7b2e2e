//===- ClientMessagesTest.cpp - The thread's client channel and escaping --===//
#include "llvm/VGPU/ClientMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace vgpu;

namespace {

void appendText(void *Out, const char *Text) {
  static_cast<std::string *>(Out)->append(Text).append("|");
}

TEST(ClientMessages, ChannelIsPerThreadAndScoped) {
  std::string Outer, Inner, Other;
  EXPECT_FALSE(printToClient("dropped"));
  {
    ClientChannelScope A({appendText, &Outer});
    EXPECT_TRUE(printToClient("one"));
    {
      ClientChannelScope B({appendText, &Inner});
      printToClient("two");
      std::thread([&] {
        // A new thread starts without a channel.
        EXPECT_FALSE(printToClient("lost"));
        ClientChannelScope C({appendText, &Other});
        printToClient("three");
      }).join();
    }
    printToClient(nullptr);
  }
  EXPECT_FALSE(printToClient("dropped again"));
  EXPECT_EQ(Outer, "one||");
  EXPECT_EQ(Inner, "two|");
  EXPECT_EQ(Other, "three|");
}

TEST(ClientMessages, EscapesControlAndMalformedBytes) {
  struct Case {
    std::string In, Out;
  } Cases[] = {
      {"plain text ~!", "plain text ~!"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x01\x07\t\n\r\x1f\x7f", "\\x01\\x07\\x09\\x0a\\x0d\\x1f\\x7f"},
      // Well-formed UTF-8 of two, three and four bytes stays as it is.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      // Lone continuation, truncated sequences, overlong forms, surrogates,
      // bytes that never start a sequence.
      {"\x80", "\\x80"},
      {"x\xc3", "x\\xc3"},
      {"\xc3\x28", "\\xc3("},
      {"\xe2\x82", "\\xe2\\x82"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"\xf5\xff\xfe", "\\xf5\\xff\\xfe"},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(escapeMessageBytes(C.In), C.Out) << C.Out;
  std::string Out = "'";
  appendEscapedMessageBytes(Out, "\x02");
  EXPECT_EQ(Out, "'\\x02");
}

} // namespace
