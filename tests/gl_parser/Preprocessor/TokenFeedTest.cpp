//===- TokenFeedTest.cpp - Shader strings, the token feed, the driver -----===//
#include "PreprocessorHarness.h"

#include <gtest/gtest.h>

#include <thread>

using namespace pptest;

namespace {
// Runs shader text through the preprocessor and checks the tokens, their string and line
// positions, the log and the parse result. Most tests get all of these in one Result from
// preprocess or preprocessStrings. Tests that need macros or leftover state to meet a second parse
// drive a RecordingGrammarDriver themselves: initPreprocessor, startPreprocessing, parseStrings
// for each source, then finishPreprocessor. One test calls TCppContext directly.
TEST(TokenFeed, ShaderStringArrays) {
  // An empty first string parses nothing, whatever follows.
  Result Empty = preprocessStrings({"", "int x;"});
  EXPECT_EQ(Empty.parseResult, 0);
  EXPECT_TRUE(Empty.tokens.empty());

  // No strings at all, or a null in first place, fails with result 1 but logs nothing; only a
  // later null gets a message.
  Result None = preprocessStrings({});
  EXPECT_EQ(None.parseResult, 1);
  EXPECT_TRUE(None.log.empty());
  Result NullFirst = preprocessStrings({nullptr, "x"});
  EXPECT_EQ(NullFirst.parseResult, 1);
  EXPECT_TRUE(NullFirst.log.empty());

  Result NullLater = preprocessStrings({"a", "b", nullptr});
  EXPECT_EQ(NullLater.parseResult, 1);
  EXPECT_EQ(NullLater.log, std::vector<std::string>{
                               "ERROR: 0:? : '' : Null shader source string "});
  // One null rejects the whole array: the good strings before it yield no tokens either.
  EXPECT_TRUE(NullLater.tokens.empty());
}

TEST(TokenFeed, StringsAreOneCharacterStream) {
  // The end of a string does not end a token, so "flo" and "at" join. An empty string in the
  // middle is skipped, unlike an empty first one.
  Result R = preprocessStrings({"flo", "at x;\ny", "", "z"});
  ASSERT_EQ(R.text(), "float x ; yz");
  // Strings count from 0 and lines from 1. A token takes the position where it ends, so "float"
  // belongs to string 1 though it starts in string 0.
  EXPECT_EQ(R.tokens[0].string(), 1);
  EXPECT_EQ(R.tokens[0].line(), 1);
  EXPECT_EQ(R.tokens[2].line(), 1);
  EXPECT_EQ(R.tokens[3].string(), 3); // "yz" ends in the fourth string
  EXPECT_EQ(R.tokens[3].line(), 1);
  EXPECT_FALSE(R.hasError());
  // A macro's arguments may run on into the next string; the text after
  // them follows the expansion.
  Result Args = preprocessStrings({"#define F(x,y) [x y]\nF(a", ",b) c", " d"});
  EXPECT_EQ(Args.text(), "[ a b ] c d");
}

TEST(TokenFeed, LinesPastSixteenBitsKeepTheirStrings) {
  // Each string counts its own lines in full: no line carries into the
  // string number, and __LINE__ and __FILE__ give the whole numbers.
  std::string First = std::string(70000, '\n') + "a\n";
  std::string Second = "b\n" + std::string(65535, '\n') + "c __LINE__ __FILE__";
  Result R = preprocessStrings({First.c_str(), Second.c_str()});
  // Stops the test on a mismatch, since the loop below indexes five tokens.
  ASSERT_EQ(R.text(), "a b c 65537 1");
  const std::pair<int, int> Expected[] = {
      {0, 70001}, {1, 1}, {1, 65537}, {1, 65537}, {1, 65537}};
  for (size_t I = 0; I < std::size(Expected); ++I) {
    EXPECT_EQ(R.tokens[I].string(), Expected[I].first) << I;
    EXPECT_EQ(R.tokens[I].line(), Expected[I].second) << I;
  }
  EXPECT_FALSE(R.hasError());
}

TEST(TokenFeed, DirectivePosition) {
  Result Late = preprocess("int x; #define A 1\nint y;");
  // The error also ends the token stream: "int y ;" on the next line is not delivered.
  EXPECT_EQ(Late.text(), "int x ;");
  EXPECT_EQ(Late.log,
            std::vector<std::string>{compileError(
                "0:1", "preprocessor command must not be preceded by any "
                       "other statement in that line")});
  // The first directive has no newline before it, so the start of input must count as the start of
  // a line.
  Result Start = preprocess("#define A 1\n#define B A\nB");
  EXPECT_EQ(Start.text(), "1");
  EXPECT_FALSE(Start.hasError());
  Result Blanks = preprocess("  /* c */  #define A 2\nA");
  EXPECT_EQ(Blanks.text(), "2");
}

TEST(TokenFeed, OneTokenPerCall) {
  Result R = preprocess("a     b\n\n\t c");
  ASSERT_EQ(R.tokens.size(), 3u);
  EXPECT_EQ(R.tokens[0].text, "a");
  EXPECT_EQ(R.tokens[1].text, "b");
  EXPECT_EQ(R.tokens[2].text, "c");
  EXPECT_EQ(R.tokens[2].line(), 3);
}

TEST(TokenFeed, OpenGroupFailsTheParse) {
  Result R = preprocess("#if 1\nint x;\n");
  EXPECT_EQ(R.parseResult, 1);
  EXPECT_EQ(R.log,
            std::vector<std::string>{compileError("0:3", "#endif missing.")});
}

TEST(TokenFeed, EndOfInputCheck) {
  TestParseContext PC(300, Fragment);
  TCppContext Ctx(&PC);
  // Stands for one open #if. Only the end code -1 may report it; a newline or a zero returns false
  // and logs nothing.
  Ctx.ifDepth = 1;
  EXPECT_FALSE(Ctx.checkEndOfInput('\n'));
  EXPECT_FALSE(Ctx.checkEndOfInput(0));
  EXPECT_TRUE(PC.logLines().empty());
  EXPECT_TRUE(Ctx.checkEndOfInput(-1));
  EXPECT_EQ(PC.logLines().size(), 1u);
}

TEST(TokenFeed, TokenLongerThanTheScannerBufferFailsTheCompile) {
  Options O;
  // A token of n characters needs room for n + 1: sixteen fail here and fit below with 17. After
  // the failure, "after" is not delivered.
  O.room = 16;
  Result R = preprocess("short " + std::string(16, 'x') + " after", O);
  EXPECT_EQ(R.text(), "short");
  EXPECT_TRUE(R.hasError());
  EXPECT_EQ(R.log,
            std::vector<std::string>{compileError("0:1", "Token is too long")});
  O.room = 17;
  EXPECT_EQ(preprocess(std::string(16, 'x'), O).text(), std::string(16, 'x'));
}

TEST(TokenFeed, PreambleAndShaderShareOneCompile) {
  RecordingGrammarDriver Driver(true);
  TestParseContext PC(300, Fragment);
  // Success is 1 here, while the other driver calls return 0.
  ASSERT_EQ(Driver.initPreprocessor(PC, false), 1);
  EXPECT_EQ(PC.preprocessor, Driver.cppContext);
  EXPECT_EQ(PC.grammarDriver, &Driver);
  EXPECT_EQ(Driver.startPreprocessing(), 0);
  const char *Preamble[] = {"#define GL_EXT_X 1\n#define P 7\n"};
  EXPECT_EQ(Driver.parseStrings(Preamble, 1, &PC, 0), 0);
  EXPECT_EQ(Driver.restarts, 1);
  const char *Shader[] = {"\n#define Q P\nGL_EXT_X Q"};
  // Stale values, as an earlier parse could leave them. The second parse must still read its
  // tokens and count lines from 1.
  PC.reachedEndOfInput = true;
  Driver.location = 99;
  EXPECT_EQ(Driver.parseStrings(Shader, 1, &PC, 1), 0);
  EXPECT_EQ(Driver.restarts, 2);
  // The preamble holds only directives, so both tokens come from the shader. Q expands to P and
  // then to 7, which shows that the preamble's macros outlive their parse.
  ASSERT_EQ(Driver.tokens.size(), 2u);
  EXPECT_EQ(Driver.tokens[1].text, "7");
  EXPECT_EQ(Driver.tokens[1].location, 3u); // line 3 of string 0
  EXPECT_EQ(Driver.finishPreprocessor(), 0);
  EXPECT_EQ(Driver.cppContext, nullptr);
  EXPECT_FALSE(PC.errorFlag);
}

TEST(TokenFeed, ParseThatStopsInsideAnExpansionReleasesItsSources) {
  // The "parse" takes two tokens and stops with a macro body and an argument
  // still on the input stack.
  Options O;
  // After a and b, the rest of the argument (c), two more x of F's body and G's "end" are still
  // unread.
  O.maxTokens = 2;
  Result R = preprocess("#define F(x) x x x\n#define G F(a b c) end\nG", O);
  EXPECT_EQ(R.text(), "a b");
  // And a following parse of the same compile starts clean.
  RecordingGrammarDriver Driver(true, 8192, 1);
  TestParseContext PC(300, Fragment);
  Driver.initPreprocessor(PC, false);
  Driver.startPreprocessing();
  // The driver stops after the first token, A, while B is unread and the expansion of A is still
  // open.
  const char *First[] = {"#define A A B\nA"};
  Driver.parseStrings(First, 1, &PC, 1);
  Driver.maxTokens = 10;
  Driver.tokens.clear();
  // A must expand afresh to "A B". A leftover B would add a token, and an A still held as being
  // expanded would come back alone.
  const char *Second[] = {"A"};
  Driver.parseStrings(Second, 1, &PC, 1);
  Driver.finishPreprocessor();
  ASSERT_EQ(Driver.tokens.size(), 2u);
  EXPECT_EQ(Driver.tokens[0].text, "A");
  EXPECT_EQ(Driver.tokens[1].text, "B");
}

TEST(TokenFeed, CompilesOnThreadsShareNoState) {
  std::vector<std::string> Results(8);
  std::vector<std::thread> Threads;
  for (int I = 0; I < 8; ++I)
    Threads.emplace_back([I, &Results] {
      // V makes each result distinct: for I = 3 the first token is "odd", and the last macro call,
      // M199(199), gives 199+3, so the last token is "3".
      std::string Source = "#define V " + std::to_string(I) +
                           "\n#if V % 2\nodd\n#else\neven\n#endif\n";
      for (int Round = 0; Round < 200; ++Round)
        Source += "#define M" + std::to_string(Round) + "(x) x+V\nM" +
                  std::to_string(Round) + "(" + std::to_string(Round) + ")\n";
      Result R = preprocess(Source);
      Results[I] =
          R.tokens.empty() ? "" : R.tokens[0].text + " " + R.tokens.back().text;
    });
  // The results may be read only after every thread has been joined.
  for (std::thread &T : Threads)
    T.join();
  for (int I = 0; I < 8; ++I)
    EXPECT_EQ(Results[I],
              std::string(I % 2 ? "odd " : "even ") + std::to_string(I));
}
} // namespace

namespace {
// Reading pushes characters back and moves between strings; the client's
// strings are only ever read.
TEST(TokenFeed, ClientStringsAreNeverWritten) {
  // The cuts fall inside a float's exponent and inside a comment. The carriage return after 0x1F
  // keeps the u of the next string a separate token.
  std::vector<std::string> Texts = {"#define F(x) x\nfloat a = F(1.5e",
                                    "+2); // c\r\n#pragma optimize(off)\n/* c",
                                    " */ int b = 0x1F\r", "u; #if 1\n"};
  std::vector<std::string> Copies = Texts;
  std::vector<const char *> Strings;
  // The pointers refer to the buffers in Texts, which must not change or move until the parse is
  // done.
  for (const std::string &T : Texts)
    Strings.push_back(T.c_str());
  Result R = preprocessStrings(Strings);
  EXPECT_EQ(R.text(), "float a = 1.5e+2 ; int b = 0x1F u ;");
  EXPECT_EQ(Texts, Copies);
  // The same from read-only storage.
  Result ReadOnly = preprocessStrings({"#define F(x) x\nfloat a = F(1.5e",
                                       "+2); // c\r\n#pragma optimize(off)\n"
                                       "/* c",
                                       " */ int b = 0x1F\r", "u; #if 1\n"});
  EXPECT_EQ(ReadOnly.text(), R.text());
  EXPECT_EQ(ReadOnly.log, R.log);
}
} // namespace
