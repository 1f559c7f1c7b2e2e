//===- ConditionalTest.cpp - Conditional directives and #if expressions ---===//
#include "PreprocessorHarness.h"

#include <gtest/gtest.h>

using namespace pptest;

namespace {
// U is no macro, X and Y are.
std::string ifChain(const std::string &Expression) {
  return "#define X 1\n#define Y 2\n#if " + Expression +
         "\nyes\n#else\nno\n#endif\n";
}

TEST(Conditional, ExpressionTruthTable) {
  struct Case {
    const char *expression;
    const char *taken; // "yes" or "no"
    const char *message;
    const char *where = "0:3"; // reports made after the newline name line 4
  } Cases[] = {
      {"1 || U", "yes", nullptr},
      {"0 || U", "yes", "unresolved identifier"},
      {"0 && U", "no", nullptr},
      {"1 && (U", "yes", "unresolved identifier"},
      {"0 && (1 / U)", "no", nullptr},
      {"(2 || 0) == 1", "yes", nullptr},
      {"(3 && 4) == 1", "yes", nullptr},
      {"!5 == 0", "yes", nullptr},
      {"7 / 0 == 0", "yes", nullptr},
      {"7 % 0 == 7", "yes", nullptr},
      {"7 % -1 == 0", "yes", nullptr},
      {"-7 % 2 == -1", "yes", nullptr},
      {"-7 / 2 == -3", "yes", nullptr},
      {"(-2147483647 - 1) / -1 == (-2147483647 - 1)", "yes", nullptr},
      {"2147483647 + 1 == -2147483647 - 1", "yes", nullptr},
      {"65536 * 65536 == 0", "yes", nullptr},
      {"1 << 32 == 0", "yes", nullptr},
      {"1 << 256 == 1", "yes", nullptr},
      {"1 << 31 < 0", "yes", nullptr},
      {"-8 >> 40 == -1", "yes", nullptr},
      {"8 >> 40 == 0", "yes", nullptr},
      {"-8 >> 1 == -4", "yes", nullptr},
      {"1 - 2 - 3 == -4", "yes", nullptr},
      {"1 - 2 - 3 == 0", "no", nullptr},
      {"1 + 2 * 3 == 7", "yes", nullptr},
      {"(1 | 2 ^ 3 & 4) == 3", "yes", nullptr},
      {"~0 == -1 && -~0 == 1 && +3 == 3", "yes", nullptr},
      {"3 > 2 && 2 >= 2 && 1 < 2 && 2 <= 2 && 1 != 2", "yes", nullptr},
      {"X + Y == 3", "yes", nullptr},
      {"defined X", "yes", nullptr},
      {"defined(X)", "yes", nullptr},
      {"!defined(X)", "no", nullptr},
      {"defined U", "no", nullptr},
      {"defined(__LINE__) == 0 && defined GL_ES", "yes", nullptr},
      {"defined 1", "yes", "#if requires a target identifier."},
      {"defined(X", "yes", "unbalanced parenthesis", "0:4"},
      {"(1", "yes", "unbalanced parenthesis", "0:4"},
      {"1.0", "yes", "malformed preprocessor directive"},
      {"", "yes", "malformed preprocessor directive", "0:4"},
      {"1 ^^ 0", "yes", "unexpected tokens following an #if or #elif."},
      {"1 ? 0 : 0", "yes", "unexpected tokens following an #if or #elif."},
      {"__LINE__ == 3", "yes", nullptr},
      {"__VERSION__ == 300", "yes", nullptr},
  };
  for (const Case &C : Cases) {
    Result R = preprocess(ifChain(C.expression));
    EXPECT_EQ(R.text(), C.taken) << C.expression;
    if (C.message) {
      ASSERT_GE(R.log.size(), 1u) << C.expression;
      EXPECT_EQ(R.log[0], compileError(C.where, C.message)) << C.expression;
      // A primary that stops early leaves tokens behind on the line.
      for (size_t I = 1; I < R.log.size(); ++I)
        EXPECT_EQ(
            R.log[I],
            compileError("0:3", "unexpected tokens following an #if or #elif."))
            << C.expression;
    } else {
      EXPECT_FALSE(R.hasError()) << C.expression << "\n" << R.context.infoLog();
    }
  }
}

TEST(Conditional, MacroProducingDefined) {
  const char *Def = "#define T defined(Y)\n";
  EXPECT_EQ(
      preprocess(std::string(Def) + "#define Y\n#if T\nyes\n#endif").text(),
      "yes");
  EXPECT_EQ(preprocess(std::string(Def) + "#if T\nyes\n#endif").text(), "");
}

TEST(Conditional, Chains) {
  struct Case {
    const char *source;
    const char *text;
    std::vector<std::string> log;
  } Cases[] = {
      {"#if 0\na\n#elif 1\nb\n#else\nc\n#endif\nd", "b d", {}},
      {"#if 0\na\n#elif 0\nb\n#elif 2\nc\n#else\nd\n#endif", "c", {}},
      {"#if 1\na\n#elif (\nb\n#endif", "a", {}},
      // The #elif is then in taken text: its line is dropped.
      {"#if 0\na\n#else\nb\n#elif 1\nc\n#endif",
       "b c",
       {compileError("0:5", "#elif after an #else")}},
      {"#if 1\na\n#else\nb\n#else\nc\n#endif",
       "a",
       {compileError("0:5", "#else after an #else")}},
      {"#ifdef X\na\n#else\nb\n#endif", "b", {}},
      {"#define X\n#ifdef X\na\n#else\nb\n#endif", "a", {}},
      {"#ifndef X\na\n#endif", "a", {}},
      {"#ifdef X Y\na\n#endif\nb",
       "b",
       {compileError("0:1", "unexpected tokens following #ifdef.")}},
      {"#ifdef 5\na\n#endif",
       "a",
       {compileError("0:1", "ifdef needs an identifier")}},
      {"#ifndef\na\n#endif",
       "a",
       {compileError("0:2", "ifndef needs an identifier")}},
      // Skipped text holds anything; nested groups keep their #endif.
      {"#if 0\n#foo\n#if U +\n#elif (\n#endif\n#else\n1.0 ^^\n#endif\nz",
       "1.0 ^^ z",
       {}},
      {"#if 0\n#if 1\n#else\n#endif\na\n#endif\nb", "b", {}},
      {"#if 1\na\n#endif x\nb",
       "a b",
       {compileError("0:3", "unexpected tokens following #endif.", "x"),
        compileError("0:4", "#endif missing.")}},
      {"#else\na", "a", {compileError("0:1", "#else after an #else")}},
      {"#if 1\n#endif\n#else\na\n#endif\nb",
       "b",
       {compileError("0:3", "#else mismatch")}},
      {"#if 1\n#endif\n#elif 1\na",
       "a",
       {compileError("0:3", "#elif mismatch")}},
      {"#endif\na", "a", {compileError("0:2", "#endif mismatch")}},
      {"#if 1\na", "a", {compileError("0:2", "#endif missing.")}},
      {"#if 0\na", "", {compileError("0:2", "#endif missing.")}},
      // The last line may end without a newline.
      {"#if 0\na\n#endif", "", {}},
      {"#if 1\na\n#endif", "a", {}},
      {"#if 0\na\n#else", "", {compileError("0:3", "#endif missing.")}},
      {"#if 1",
       "",
       {compileError("0:1", "unexpected tokens following an #if or #elif."),
        compileError("0:1", "#endif missing.")}},
  };
  for (const Case &C : Cases) {
    Result R = preprocess(C.source);
    EXPECT_EQ(R.text(), C.text) << C.source;
    EXPECT_EQ(R.log, C.log) << C.source;
  }
}

TEST(Conditional, SkippedElseBookkeeping) {
  // #else while skipping after a taken group, then a second one.
  Result R = preprocess("#if 1\na\n#elif 1\nb\n#else\nc\n#else\nd\n#endif\ne");
  EXPECT_EQ(R.text(), "a e");
  EXPECT_EQ(R.log, std::vector<std::string>{
                       compileError("0:7", "#else after an #else")});
  Result Nested = preprocess("#if 0\n#if 1\n#else\n#elif 1\n#endif\n#endif\nz");
  EXPECT_EQ(Nested.text(), "z");
  EXPECT_EQ(Nested.log, std::vector<std::string>{
                            compileError("0:4", "#elif after an #else")});
}

TEST(Conditional, NestingLimit) {
  std::string Open, Close;
  for (int I = 0; I < 64; ++I) {
    Open += "#if 1\n";
    Close += "#endif\n";
  }
  Result Ok = preprocess(Open + "a\n" + Close + "b");
  EXPECT_EQ(Ok.text(), "a b");
  EXPECT_FALSE(Ok.hasError());

  // The 65th level is counted (its #endif balances) and its line goes on as
  // text after the token the directive read.
  Result Deep = preprocess(Open + "#if 1 z\na\n#endif\n" + Close + "b");
  EXPECT_EQ(Deep.text(), "z a b");
  EXPECT_EQ(Deep.log, std::vector<std::string>{compileError(
                          "0:65", "max #if nesting depth exceeded")});
}

TEST(Conditional, DeepNestingInsideSkippedTextStaysBounded) {
  std::string Open, Close;
  for (int I = 0; I < 80; ++I) {
    Open += "#ifdef U\n";
    Close += "#endif\n";
  }
  Result R =
      preprocess("#if 0\n" + Open + "#else\n#else\n" + Close + "#endif\nz");
  EXPECT_EQ(R.text(), "z");
  EXPECT_TRUE(R.logContains("max #if nesting depth exceeded"));
  // 17 levels past the limit, and the second #else of the innermost level.
  EXPECT_EQ(R.log.size(), 17u + 1u) << R.context.infoLog();
}

TEST(Conditional, UnbalancedCountersStayBounded) {
  // Mismatched #endif lines, then #else resets the depth while the slot
  // index keeps its value; nothing indexes past the slots.
  std::string Source;
  for (int I = 0; I < 5; ++I)
    Source += "#endif\n";
  Source += "#if 1\n#else\n#else\n";
  for (int I = 0; I < 70; ++I)
    Source += "#if 1\n";
  for (int I = 0; I < 75; ++I)
    Source += "#endif\n";
  Source += "z\n";
  Result R = preprocess(Source);
  EXPECT_EQ(R.text(), "z");
  EXPECT_TRUE(R.logContains("#endif mismatch"));
  EXPECT_TRUE(R.logContains("max #if nesting depth exceeded"));
}
} // namespace

// Skipped lines are still read token by token as far as reports and the
// line count go, whatever ends a run of plain tokens: an operator or an
// identifier at the end of a line, carriage returns, a line continuation,
// numbers, strings, comments, tabs and trailing blanks, a string boundary.
TEST(Conditional, SkippedLinesKeepTheirReportsAndLineCount) {
  struct Case {
    std::vector<const char *> strings;
    const char *text;
    std::vector<std::string> log;
  } Cases[] = {
      {{"#if 0\na+\nb <<=c;\n#endif\n__LINE__"}, "5", {}},
      {{"#if 0\r\na<<=b;\r\nc\r\r\n d|\r#endif\r\n__LINE__"}, "6", {}},
      {{"#if 0\nident\\\nnext more\n#endif\n__LINE__"}, "5", {}},
      {{"#if 0\nx = y\\\n+1;\n#endif\n__LINE__"}, "5", {}},
      {{"#if 0\nx = 99999999999999999999;\n#endif\n__LINE__"},
       "4",
       {compileError("0:2", "Decimal constant overflow")}},
      {{"#if 0\nf = a*1e99999;\n#endif\n__LINE__"},
       "4",
       {compileError("0:2", "Floating point constant overflow")}},
      // The newline ends the string and the next line is read as the rest
      // of this one: its #endif is lost.
      {{"#if 0\ns = \"open;\n#endif\n__LINE__"},
       "",
       {compileError("0:3", "Premature end of line"),
        compileError("0:4", "#endif missing.")}},
      {{"#if 0\n\tfoo(bar, baz[2]) ? ~q : r;  \t\n#endif\n__LINE__"}, "4", {}},
      {{"#if 0\na /* c\n d */ b; // e\n#endif\n__LINE__"}, "5", {}},
      {{"#if 0\n#ifdef A\nx+y-\n#else\n  z\t=w\n#endif\n#endif\n__LINE__"},
       "8",
       {}},
      {{"#if 0\nabc", "def+\n#endif\n__LINE__"}, "3", {}},
      // Lines led by an identifier: a '#' later in the line starts no
      // directive, and what follows the identifier keeps its reports.
      {{"#if 0\n  foo # endif\n#endif\n__LINE__"}, "4", {}},
      {{"#if 0\nfoo\n  #endif\nbar"}, "bar", {}},
      {{"#if 0\n\tabc \"open;\n#endif\n__LINE__"},
       "",
       {compileError("0:3", "Premature end of line"),
        compileError("0:4", "#endif missing.")}},
      {{"#if 0\nab 0x;\n#endif\n__LINE__"},
       "4",
       {compileError("0:2", "Invalid hexadecimal constant")}},
      {{"#if 0\nabc"}, "", {compileError("0:2", "#endif missing.")}},
      {{"#if 0\nab", "c # endif\n#endif\n__LINE__"}, "3", {}},
      {{"#if 0\n_x\\\n#endif\n#endif\n__LINE__"}, "5", {}},
      // Blanks before the newline, a carriage return, a line continuation
      // at the end and a last line of a string without a newline.
      {{"#if 0\nfoo  \t\n+ \t\n#foo x \n#endif \n__LINE__"}, "6", {}},
      {{"#if 0\nfoo \r\nbar\t\r#endif\n__LINE__"}, "5", {}},
      {{"#if 0\nfoo \\\n#endif\n#endif\n__LINE__"}, "5", {}},
      {{"#if 0\nfoo ", "\n#endif\n__LINE__"}, "3", {}},
      // Numbers: the quiet ones in every form, those that scan reports on,
      // and numbers cut by a line continuation, a newline or a string
      // boundary.
      {{"#if 0\nv=1.0f+2u*0x1Fu-07.5/.5f%0777u+123456789+ .x;0xFFFFFFFF\n"
        "#endif\n__LINE__"},
       "4",
       {}},
      {{"#if 0\nx = 0x123456789;\n#endif\n__LINE__"},
       "4",
       {compileError("0:2", "Hexadecimal constant overflow")}},
      {{"#if 0\nx = 07777777777777;\n#endif\n__LINE__"},
       "4",
       {compileError("0:2", "Octal constant overflow")}},
      {{"#if 0\nx = 4294967296u;\n#endif\n__LINE__"},
       "4",
       {compileError("0:2", "Decimal constant overflow")}},
      {{"#if 0\nx = 1.5e+;\n#endif\n__LINE__"},
       "4",
       {compileError("0:2", "Invalid Floating point exponent")}},
      {{"#if 0\nx = a.1e40;\n#endif\n__LINE__"},
       "4",
       {compileError("0:2", "Floating point constant overflow")}},
      // Digits in names, and a number that starts where another ends.
      {{"#if 0\nv2=a1b2+3e99999;\n#endif\n__LINE__"},
       "4",
       {compileError("0:2", "Floating point constant overflow")}},
      {{"#if 0\nab12cd 0189999999999;\n#endif\n__LINE__"},
       "4",
       {compileError("0:2", "Decimal constant overflow")}},
      {{"#if 0\nx = 12\\\n34;\n#endif\n__LINE__"}, "5", {}},
      {{"#if 0\nx = 9999999\\\n99999;\n#endif\n__LINE__"},
       "5",
       {compileError("0:3", "Decimal constant overflow")}},
      {{"#if 0\r\nv = .5\r\nw = 1.\r#endif\r\n__LINE__"}, "5", {}},
      {{"#if 0\nx = 1.5", "\n#endif\n__LINE__"}, "3", {}},
      // The constant goes on in the next string.
      {{"#if 0\nx = 0x", "1;\n#endif\n__LINE__"}, "3", {}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.strings[0]);
    Result R = preprocessStrings(C.strings);
    EXPECT_EQ(R.text(), C.text);
    EXPECT_EQ(R.log, C.log);
  }
}
