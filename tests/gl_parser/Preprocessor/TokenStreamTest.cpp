//===- TokenStreamTest.cpp - Recording and replaying token streams --------===//
#include "PreprocessorHarness.h"

#include <gtest/gtest.h>

using namespace pptest;

namespace {
// Records tokens into a TCppTokenStream and checks what comes back when it is replayed. The token
// helper builds the input, with empty text for punctuation, and readAll rewinds a stream and
// drains it into plain records. Later tests cover recording after a rewind, the limit on readers
// pushed onto a TCppContext, and the conversion of integer text that gives replayed constants
// their values.
TCppToken token(const std::string &Text, int32_t IntValue = 0) {
  TCppToken T;
  T.text = Text;
  T.intValue = IntValue;
  return T;
}

// Holds its own copy of the text, because readAll reuses one TCppToken for all reads.
struct Read {
  int code;
  std::string text;
  int32_t intValue;
  float floatValue;
};

std::vector<Read> readAll(TCppTokenStream &S) {
  S.rewind();
  std::vector<Read> Out;
  TCppToken T;
  // The code -1 marks the end of the stream.
  for (int Code = S.readToken(T); Code != -1; Code = S.readToken(T))
    Out.push_back({Code, T.text.str().str(), T.intValue, T.floatValue});
  return Out;
}

TEST(TokenStream, RoundTripsEveryKindOfToken) {
  TCppTokenStream S;
  std::string Long(100, 'q'); // spans several 32-byte blocks
  ASSERT_TRUE(S.recordToken(CPP_IDENTIFIER, token("abc"), 0));
  ASSERT_TRUE(S.recordToken(CPP_TYPE_IDENTIFIER, token("T"), 0));
  ASSERT_TRUE(S.recordToken(CPP_IDENTIFIER, token(Long), 0));
  // The token helper leaves intValue at 0, so the 8 read back must come from the text "010". "009"
  // is no valid octal number and reads as decimal 9.
  ASSERT_TRUE(S.recordToken(CPP_INT_CONST, token("010"), 0));
  ASSERT_TRUE(S.recordToken(CPP_INT_CONST, token("0x10u"), 0));
  ASSERT_TRUE(S.recordToken(CPP_INT_CONST, token("009"), 0));
  ASSERT_TRUE(S.recordToken(CPP_FLOAT_CONST, token("1.5e2"), 0));
  ASSERT_TRUE(S.recordToken(CPP_STRING_CONST, token("s t"), 0));
  // Here the value has no text to come from, so intValue itself must survive, both as 1 and as 0.
  ASSERT_TRUE(S.recordToken('(', token("", 1), 0));
  ASSERT_TRUE(S.recordToken('(', token("", 0), 0));
  ASSERT_TRUE(S.recordToken(CPP_LEFT_BRACE, token(""), 0));
  ASSERT_TRUE(S.recordToken(CPP_AND_OP, token(""), 0));
  ASSERT_TRUE(S.recordToken(' ', token(""), 0));
  // Codes from 0x80 up must come back as positive numbers, not as sign-extended characters.
  ASSERT_TRUE(S.recordToken(200, token(""), 0));
  ASSERT_TRUE(S.recordToken(0x80, token(""), 0));
  ASSERT_TRUE(S.recordToken(CPP_ATOM_error, token(""), 0));
  ASSERT_TRUE(S.recordToken(';', token(""), 0));
  // A refused token leaves nothing in the stream, so 17 tokens are read back from 18 calls.
  EXPECT_FALSE(S.recordToken(CPP_ATOM_define, token(""), 0));

  std::vector<Read> R = readAll(S);
  ASSERT_EQ(R.size(), 17u);
  EXPECT_EQ(R[0].code, CPP_IDENTIFIER);
  EXPECT_EQ(R[0].text, "abc");
  EXPECT_EQ(R[1].code, CPP_IDENTIFIER); // type identifiers read back plain
  EXPECT_EQ(R[2].text, Long);
  EXPECT_EQ(R[3].intValue, 8);
  EXPECT_EQ(R[4].intValue, 16);
  EXPECT_EQ(R[5].intValue, 9);
  EXPECT_EQ(R[6].code, CPP_FLOAT_CONST);
  EXPECT_EQ(R[6].floatValue, 150.0f);
  EXPECT_EQ(R[7].text, "s t");
  EXPECT_EQ(R[8].intValue, 1);
  EXPECT_EQ(R[9].intValue, 0);
  std::vector<int> Codes;
  for (size_t I = 10; I < R.size(); ++I)
    Codes.push_back(R[I].code);
  EXPECT_EQ(Codes, (std::vector<int>{CPP_LEFT_BRACE, CPP_AND_OP, ' ', 200, 0x80,
                                     CPP_ATOM_error, ';'}));
}

TEST(TokenStream, LineInAnArgumentIsRecordedAsItsNumber) {
  TCppTokenStream S;
  // Only the line, 70007, is recorded, not the string number 2. With location 0, as in the next
  // call, the name stays an identifier.
  S.recordToken(CPP_IDENTIFIER, token("__LINE__"), makeSourceLoc(2, 70007));
  S.recordToken(CPP_IDENTIFIER, token("__LINE__"), 0);
  std::vector<Read> R = readAll(S);
  ASSERT_EQ(R.size(), 2u);
  EXPECT_EQ(R[0].code, CPP_INT_CONST);
  EXPECT_EQ(R[0].text, "70007");
  EXPECT_EQ(R[0].intValue, 70007);
  EXPECT_EQ(R[1].code, CPP_IDENTIFIER);
  EXPECT_EQ(R[1].text, "__LINE__");
}

TEST(TokenStream, RewoundStreamDoesNotGrowInTheMiddle) {
  TCppTokenStream S;
  // Twenty four-letter names take at least 80 bytes, so the stream spans several 32-byte blocks.
  for (int I = 0; I < 20; ++I)
    ASSERT_TRUE(S.recordToken(CPP_IDENTIFIER, token("name"), 0));
  S.rewind();
  EXPECT_FALSE(S.recordToken(';', token(""), 0));
  // This stream fits in one block, so it still accepts a token after the rewind and appends it.
  TCppTokenStream Short;
  Short.recordToken(';', token(""), 0);
  Short.rewind();
  EXPECT_TRUE(Short.recordToken(',', token(""), 0));
  EXPECT_EQ(readAll(Short).size(), 2u);
}

TEST(TokenStream, SixtyFourReaders) {
  TestParseContext PC(300, Fragment);
  TCppContext Ctx(&PC);
  TCppTokenStream S;
  S.recordToken(';', token(""), 0);
  for (unsigned I = 0; I < TCppTokenStream::kMaxReaders; ++I)
    ASSERT_EQ(Ctx.pushTokenStreamInput(&S), 1);
  EXPECT_EQ(Ctx.pushTokenStreamInput(&S), 0);
  TCppToken T;
  // The last reader replays the stream, then hands on the one below.
  EXPECT_EQ(Ctx.scanToken(T), ';');
  EXPECT_EQ(Ctx.scanToken(T), -1);
  // S is declared after Ctx and destroyed before it, so the context must not keep readers of S.
  Ctx.currentInput = nullptr;
}

TEST(TokenStream, IntegerTextValues) {
  struct Case {
    const char *text;
    int32_t value;
  } Cases[] = {
      {"0", 0},
      {"010", 8},
      {"0x10", 16},
      {"0X1f", 31},
      {"10", 10},
      {"009", 9},
      {"4294967295u", -1},
      {"0xFFFFFFFF", -1},
      {"2147483648", INT32_MIN},
  };
  // Values wrap to 32 signed bits: 4294967295 becomes -1, and 2147483648, which is 2^31, becomes
  // INT32_MIN.
  for (const Case &C : Cases)
    EXPECT_EQ(cppIntValueOfText(C.text), C.value) << C.text;
}
} // namespace
