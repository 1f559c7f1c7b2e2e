//===- ScannerTest.cpp - Character reading and the preprocessor scanner ---===//
#include "PreprocessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pptest;

namespace {
// Line of the first token with this text, or -1 when there is none, which matches no expected
// line.
int lineOf(const Result &R, const std::string &Text) {
  for (const FedToken &T : R.tokens)
    if (T.text == Text)
      return T.line();
  return -1;
}

TEST(Scanner, LineEndingsCountOneLineEach) {
  struct Case {
    const char *source;
    int lineOfB;
  } Cases[] = {
      {"a\nb", 2},       {"a\r\nb", 2},       {"a\rb", 2},
      {"a\r\r\r\nb", 2}, {"a\n\nb", 3},       {"a\n\r\nb", 3},
      {"a\r\n\r\nb", 3}, {"a /*\n\n*/ b", 3}, {"a // x\r\nb", 2},
  };
  for (const Case &C : Cases) {
    Result R = preprocess(C.source);
    EXPECT_EQ(lineOf(R, "a"), 1) << C.source;
    EXPECT_EQ(lineOf(R, "b"), C.lineOfB) << C.source;
    EXPECT_FALSE(R.hasError()) << C.source;
  }
}

TEST(Scanner, LongCarriageReturnRunEndsTheInput) {
  std::string Source = "a" + std::string(1024, '\r') + "b";
  Result R = preprocess(Source);
  EXPECT_EQ(R.text(), "a");
  EXPECT_TRUE(R.logContains("Token is too long"));
  Result Shorter = preprocess("a" + std::string(1023, '\r') + "b");
  EXPECT_EQ(Shorter.text(), "a b");
  EXPECT_EQ(lineOf(Shorter, "b"), 2);
}

TEST(Scanner, Comments) {
  struct Case {
    const char *source;
    bool essl3;
    const char *text;
    const char *message; // null: no error
  } Cases[] = {
      {"a /* x */ b", true, "a b", nullptr},
      {"a /* x ** / */ b", true, "a b", nullptr},
      {"a /***/ b", true, "a b", nullptr},
      {"a // c\nb", true, "a b", nullptr},
      {"a //", true, "a", nullptr},
      {"a /* open", true, "a", "EOF found inside comment"},
      {"a /* open *", true, "a", "EOF found inside comment"},
      // A line comment ending in a backslash and blanks goes on in ESSL 3.x.
      {"// c \\  \nb\nc", true, "c", nullptr},
      {"// c \\  \nb\nc", false, "b c", nullptr},
      {"a/**/b", true, "a b", nullptr},
  };
  for (const Case &C : Cases) {
    Options O = C.essl3 ? essl3() : essl100();
    Result R = preprocess(C.source, O);
    EXPECT_EQ(R.text(), C.text) << C.source;
    if (C.message)
      EXPECT_TRUE(R.logContains(C.message)) << C.source;
    else
      EXPECT_FALSE(R.hasError()) << C.source << "\n" << R.context.infoLog();
  }
}

TEST(Scanner, CommentWithTooManyStarsEnds) {
  std::string Body;
  for (int I = 0; I < 1024; ++I)
    Body += "*x";
  Result R = preprocess("a /*" + Body + " b */");
  EXPECT_TRUE(R.logContains("Comment is too long"));
  // Scanning goes on right after the 1024th star and its character.
  EXPECT_EQ(R.text(), "a b * /");
  Result Fewer = preprocess("a /*" + Body.substr(2) + " b */ c");
  EXPECT_FALSE(Fewer.hasError());
  EXPECT_EQ(Fewer.text(), "a c");
}

// Checks code, text, value and message of single constants. The text need not equal the source:
// "0x0" becomes "0", "00" becomes "0", "09" becomes "009", and an f suffix is dropped.
TEST(Scanner, Numbers) {
  struct Case {
    const char *source;
    int code;
    const char *text;
    // Compared as 32 bits, so 0xFFFFFFFF and 4294967295u are expected as -1. On overflow the
    // expected value is what the scanner leaves: 0x100000000 keeps its first eight digits,
    // 0x10000000, while 4294967296u wraps to 0. Ten octal sevens fill 30 bits, 0x3FFFFFFF, and an
    // eleventh is reported without changing that value.
    int64_t intValue;
    double floatValue;
    const char *message;
  } Cases[] = {
      {"0x", CPP_INT_CONST, "0x", 0, 0, "Invalid hexadecimal constant"},
      {"0xFFFFFFFF", CPP_INT_CONST, "0xFFFFFFFF", -1, 0, nullptr},
      {"0x100000000", CPP_INT_CONST, "0x100000000", 0x10000000, 0,
       "Hexadecimal constant overflow"},
      {"0x0", CPP_INT_CONST, "0", 0, 0, nullptr},
      {"0x0u", CPP_INT_CONST, "0u", 0, 0, nullptr},
      {"0x1Fu", CPP_INT_CONST, "0x1Fu", 31, 0, nullptr},
      {"2147483647", CPP_INT_CONST, "2147483647", 2147483647, 0, nullptr},
      {"2147483648", CPP_INT_CONST, "2147483648", INT32_MIN, 0,
       "Decimal constant overflow"},
      {"4294967295u", CPP_INT_CONST, "4294967295u", -1, 0, nullptr},
      {"4294967296u", CPP_INT_CONST, "4294967296u", 0, 0,
       "Decimal constant overflow"},
      {"09", CPP_INT_CONST, "009", 9, 0, nullptr},
      {"0", CPP_INT_CONST, "0", 0, 0, nullptr},
      {"00", CPP_INT_CONST, "0", 0, 0, nullptr},
      {"0u", CPP_INT_CONST, "0u", 0, 0, nullptr},
      {"010", CPP_INT_CONST, "010", 8, 0, nullptr},
      {"017u", CPP_INT_CONST, "017u", 15, 0, nullptr},
      {"07777777777", CPP_INT_CONST, "07777777777", 0x3FFFFFFF, 0, nullptr},
      {"077777777777", CPP_INT_CONST, "077777777777", 0x3FFFFFFF, 0,
       "Octal constant overflow"},
      {"1f", CPP_FLOAT_CONST, "1", 0, 1.0, nullptr},
      {"1e5", CPP_FLOAT_CONST, "1e5", 0, 1e5, nullptr},
      {"1e5f", CPP_FLOAT_CONST, "1e5", 0, 1e5, nullptr},
      {"1e+", CPP_FLOAT_CONST, "1e+", 0, 1.0,
       "Invalid Floating point exponent"},
      {"2.5e-1", CPP_FLOAT_CONST, "2.5e-1", 0, 0.25, nullptr},
      {".5", CPP_FLOAT_CONST, ".5", 0, 0.5, nullptr},
      {"0.5", CPP_FLOAT_CONST, "00.5", 0, 0.5, nullptr},
      {"07.5", CPP_FLOAT_CONST, "07.5", 0, 7.5, nullptr},
      // Exact short decimals and texts past them (more than 19 digits, an
      // exponent beyond 22) read alike.
      {"1.5e22", CPP_FLOAT_CONST, "1.5e22", 0, 1.5e22, nullptr},
      {"3.4028235e-15", CPP_FLOAT_CONST, "3.4028235e-15", 0, 3.4028235e-15,
       nullptr},
      {"3.14159265358979323846", CPP_FLOAT_CONST, "3.14159265358979323846", 0,
       3.14159265358979323846, nullptr},
      {"1e-30", CPP_FLOAT_CONST, "1e-30", 0, 1e-30, nullptr},
      {"3.4028235e38", CPP_FLOAT_CONST, "3.4028235e38", 0, 3.4028235e38,
       nullptr},
      {"1e39", CPP_FLOAT_CONST, "1e39", 0, INFINITY,
       "Floating point constant overflow"},
  };
  for (const Case &C : Cases) {
    ScanResult R = scanText(C.source);
    // Fatal, because the first token is used below. It also proves that the constant was not
    // split.
    ASSERT_EQ(R.tokens.size(), 1u) << C.source;
    const ScannedToken &T = R.tokens[0];
    EXPECT_EQ(T.code, C.code) << C.source;
    EXPECT_EQ(T.text, C.text) << C.source;
    if (C.code == CPP_INT_CONST)
      EXPECT_EQ(T.intValue, int32_t(C.intValue)) << C.source;
    else
      EXPECT_EQ(T.floatValue, float(C.floatValue)) << C.source;
    if (C.message) {
      // Exactly one report is expected; a constant that raised a second message would fail here.
      ASSERT_EQ(R.log.size(), 1u) << C.source;
      EXPECT_EQ(R.log[0], compileError("0:1", C.message)) << C.source;
    } else {
      // The streamed part is evaluated only when the expectation fails, and then the log has a
      // first entry.
      EXPECT_TRUE(R.log.empty()) << C.source << ": " << R.log[0];
    }
  }
}

// A number stops without an error at the first character that cannot continue it, and scanning
// resumes there: 8 is no octal digit after "01", g is no hexadecimal digit, and nothing may follow
// the u suffix.
TEST(Scanner, NumberEndsAtTheFirstOtherCharacter) {
  ScanResult R = scanText("018 0x1g 12u3");
  std::vector<std::string> Texts;
  // A token without text is represented by its code as a character.
  for (const ScannedToken &T : R.tokens)
    Texts.push_back(T.text.empty() ? std::string(1, char(T.code)) : T.text);
  EXPECT_EQ(Texts,
            (std::vector<std::string>{"01", "8", "0x1", "g", "12u", "3"}));
}

// The longest operator wins, so "<<=" is not split into "<<" and "=". The alternative spellings
// such as "<:" and "%>" keep their own text and are not turned into brackets or braces.
TEST(Scanner, OperatorsAndPunctuation) {
  Result R = preprocess("a<<=b>>=c<<d>>e<:f:>g<%h%>i^^j||k|=l&&m&=n!=o==p"
                        "<=q>=r++s--t+=u-=v*=w/=x%=y^=z $ ? @ ` ~");
  EXPECT_EQ(R.text(), "a <<= b >>= c << d >> e <: f :> g <% h %> i ^^ j || k "
                      "|= l && m &= n != o == p <= q >= r ++ s -- t += u -= "
                      "v *= w /= x %= y ^= z $ ? @ ` ~");
}

// An operator's second character is read through a line continuation and
// into the next string; a newline or the end of the input ends it.
TEST(Scanner, OperatorsAcrossLinesAndStrings) {
  struct Case {
    std::vector<const char *> strings;
    const char *text;
    int lineOfB;
  } Cases[] = {
      {{"a+\\\n=b"}, "a += b", 2},  {{"a<", "<=b"}, "a <<= b", 1},
      {{"a<<", "=b"}, "a <<= b", 1},  {{"a-", "b"}, "a - b", 1},
      {{"a=\nb"}, "a = b", 2},       {{"a&\r\n&b"}, "a & & b", 2},
      {{"a|", "", "|b"}, "a || b", 1}, {{"a b!"}, "a b !", 1},
  };
  for (const Case &C : Cases) {
    Result R = preprocessStrings(C.strings);
    EXPECT_EQ(R.text(), C.text) << C.strings[0];
    EXPECT_EQ(lineOf(R, "b"), C.lineOfB) << C.strings[0];
    EXPECT_FALSE(R.hasError()) << C.strings[0];
  }
}

TEST(Scanner, Identifiers) {
  struct Case {
    const char *source;
    const char *text;
  } Cases[] = {
      {"ab\\\ncd", "abcd"}, {"ab\\ junk\ncd", "abcd"}, {"ab\\\n+", "ab +"},
      {"ab\\", "ab"},       {"ab\\ tail", "ab"},       {"_x9 Y_", "_x9 Y_"},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(preprocess(C.source).text(), C.text) << C.source;
}

TEST(Scanner, QuotedStrings) {
  // The escaped quote does not close the string; the token text holds it without the backslash and
  // without the outer quotes.
  ScanResult Closed = scanText("\"a\\\"b\" x");
  ASSERT_EQ(Closed.tokens.size(), 2u);
  EXPECT_EQ(Closed.tokens[0].code, CPP_STRING_CONST);
  EXPECT_EQ(Closed.tokens[0].text, "a\"b");

  // A newline before the closing quote gives an error token in place of a string constant, and
  // scanning goes on with x.
  ScanResult Open = scanText("\"abc\nx");
  ASSERT_EQ(Open.tokens.size(), 2u);
  EXPECT_EQ(Open.tokens[0].code, CPP_ATOM_error);
  EXPECT_EQ(Open.tokens[1].line, 2); // the newline was consumed
  ASSERT_EQ(Open.log.size(), 1u);
  EXPECT_EQ(Open.log[0], compileError("0:2", "Premature end of line"));

  // The grammar has no strings: the feed reports and drops them.
  Result Fed = preprocess("a \"s\" b");
  EXPECT_EQ(Fed.text(), "a b");
  EXPECT_TRUE(Fed.logContains("string literals are not supported"));
}

// A lone dot is an ordinary token. Two in a row are an error that ends the input, so c and d never
// arrive, and there is exactly one message.
TEST(Scanner, TwoDotsEndTheInputWithAnError) {
  Result R = preprocess("a . b..c d");
  EXPECT_EQ(R.text(), "a . b");
  EXPECT_TRUE(R.hasError());
  EXPECT_EQ(R.log, std::vector<std::string>{
                       compileError("0:1", "Invalid token \"..\"")});
}

TEST(Scanner, BlankBeforeFlag) {
  struct Case {
    const char *source;
    int32_t flag;
  } Cases[] = {
      {"(", 0},     {" (", 1},     {"\t(", 1},
      {"/**/(", 0}, {" /**/(", 0}, {"/**/ (", 1},
  };
  for (const Case &C : Cases) {
    ScanResult R = scanText(C.source);
    ASSERT_EQ(R.tokens.size(), 1u) << C.source;
    EXPECT_EQ(R.tokens[0].intValue, C.flag) << C.source;
  }
}

// With reportBlanks set each blank is a token and a tab is reported as ' '. The three blanks
// between a and b are the two before the comment and the one after it; the comment itself adds
// none.
TEST(Scanner, ReportedBlanks) {
  ScanResult R = scanText("a  /* c */ b\tc", true, /*ReportBlanks=*/true);
  std::vector<int> Codes;
  for (const ScannedToken &T : R.tokens)
    Codes.push_back(T.code);
  EXPECT_EQ(Codes, (std::vector<int>{CPP_IDENTIFIER, ' ', ' ', ' ',
                                     CPP_IDENTIFIER, ' ', CPP_IDENTIFIER}));
}

// Bytes above 0x7F become one token each, without decoding, so a two-byte UTF-8 character arrives
// as two tokens and raises no error in the scanner.
TEST(Scanner, HighBytesAndControlCharactersPassThrough) {
  Result R = preprocess("a \xC3\xA9 } ~");
  EXPECT_EQ(R.text(), "a \xC3 \xA9 } ~");
}
} // namespace
