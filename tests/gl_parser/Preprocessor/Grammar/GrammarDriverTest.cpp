//===- GrammarDriverTest.cpp - Whole parses through the grammar drivers ---===//
//
// Preprocessor, scanner and parser together: results and error lines of a
// parse, scanner errors ending a parse, fatal scanner errors, the scanner
// state across compiles, and parses on several threads at once.
//
//===----------------------------------------------------------------------===//
#include "ScanHarness.h"

#include <atomic>
#include <thread>

using namespace scantest;

namespace {

class GrammarDriver : public PoolTest {};

TEST_F(GrammarDriver, WholeShadersParse) {
  Context C3(300);
  ScanRun R3 = parse3(C3, {"#version 300 es\nprecision mediump float;\n"
                           "out vec4 color;\n"
                           "void main() { if (true) color = vec4(1.0); }\n"});
  EXPECT_EQ(R3.result, 0);
  EXPECT_TRUE(R3.log.empty()) << ::testing::PrintToString(R3.log);

  Context C1(100);
  ScanRun R1 =
      parse100(C1, {"precision mediump float;\n"
                    "varying vec2 uv;\n"
                    "void main() { gl_FragColor = vec4(uv, 0.0, 1.0); }"});
  EXPECT_EQ(R1.result, 0);
  EXPECT_TRUE(R1.log.empty());

  // A shader that delivers no token to the grammar ends quietly; for
  // ESSL 1.00 it is even a valid unit.
  Context Empty3(300);
  ScanRun Quiet = parse3(Empty3, {"// nothing here\n"});
  EXPECT_EQ(Quiet.result, 0);
  EXPECT_TRUE(Quiet.log.empty());
  Context Empty1(100);
  EXPECT_EQ(parse100(Empty1, {"\n\n"}).result, 0);
}

TEST_F(GrammarDriver, SyntaxErrorLines) {
  struct Case {
    const char *source;
    std::vector<std::string> log;
  } Cases[] = {
      // bison's verbose form: the token met, and what was expected when
      // few tokens would do.
      {"void main() {",
       {"ERROR: 0:1: 'premature EOF' : Syntax error:  syntax error, "
        "unexpected end of file"}},
      {"void main() {\n\n",
       {"ERROR: 0:3: 'premature EOF' : Syntax error:  syntax error, "
        "unexpected end of file"}},
      {"float a;\nfloat b = ;\n",
       {"ERROR: 0:2: ';' : Syntax error:  syntax error, unexpected "
        "SEMICOLON"}},
      {"float a = 1.0\nfloat b;\n",
       {"ERROR: 0:2: 'float' : Syntax error:  syntax error, unexpected "
        "FLOAT, expecting COMMA or SEMICOLON"}},
      {"attribute vec4 a;",
       {"ERROR: 0:1: 'attribute' : Syntax error:  syntax error, unexpected "
        "ATTRIBUTE"}},
      {"varying vec4 a;",
       {"ERROR: 0:1: 'varying' : Syntax error:  syntax error, unexpected "
        "VARYING"}},
      // After a complete declaration the grammar may end: only the
      // scanner's line.
      {"float a;\nclass", {"ERROR: 0:2: 'class' : Reserved word. "}},
      // Inside a declaration the end is a syntax error naming the text.
      {"float class;",
       {"ERROR: 0:1: 'class' : Reserved word. ",
        "ERROR: 0:1: 'class' : Syntax error:  syntax error, unexpected end of "
        "file, expecting COMMA or SEMICOLON"}},
  };
  for (const Case &T : Cases) {
    SCOPED_TRACE(T.source);
    Context C(300);
    ScanRun R = parse3(C, {T.source});
    EXPECT_EQ(R.result, 1);
    EXPECT_EQ(R.log, T.log);
  }
}

TEST_F(GrammarDriver, DeepNestingExhaustsTheStack) {
  Context C(300);
  std::string Source = "float x = " + std::string(10000, '(') + "1.0" +
                       std::string(10000, ')') + ";";
  ScanRun R = parse3(C, {Source.c_str()});
  EXPECT_EQ(R.result, 1);
  ASSERT_EQ(R.log.size(), 1u);
  EXPECT_EQ(R.log[0], "ERROR: 0:1: '(' : expression nesting too deep ");
}

TEST_F(GrammarDriver, FatalScannerErrorIsLogged) {
  // A token longer than the scanner's refill limit.
  std::string Long(9000, 'x');
  std::string Source = "float a;\nfloat " + Long + ";\nfloat b;";
  for (bool Essl3 : {true, false}) {
    SCOPED_TRACE(Essl3 ? "ESSL 3.x" : "ESSL 1.00");
    Context C(Essl3 ? 300 : 100);
    ScanRun R =
        Essl3 ? parse3(C, {Source.c_str()}) : parse100(C, {Source.c_str()});
    EXPECT_EQ(R.result, 1);
    EXPECT_TRUE(R.errorFlag);
    // The parse ends at once: no syntax error follows the report.
    ASSERT_EQ(R.preprocessorLog.size(), 1u);
    EXPECT_NE(R.preprocessorLog[0].find("Token is too long"),
              std::string::npos);
    EXPECT_TRUE(R.log.empty()) << ::testing::PrintToString(R.log);
  }
}

TEST_F(GrammarDriver, PreambleThenShader) {
  Context C(300);
  TGrammarDriverEssl3 D;
  D.initPreprocessor(C.parse, false);
  D.startPreprocessing();
  const char *Preamble[] = {"#define HALF 0.5\n"};
  EXPECT_EQ(D.parseStrings(Preamble, 1, &C.parse, 0), 0);
  const char *Shader[] = {"float f = HALF;"};
  EXPECT_EQ(D.parseStrings(Shader, 1, &C.parse, 1), 0);
  D.finishPreprocessor();
  EXPECT_EQ(D.cleanupScanner(), 0);
  EXPECT_TRUE(C.parse.logLines().empty());
}

TEST_F(GrammarDriver, CleanupStartsTheNextCompileFresh) {
  TGrammarDriverEssl3 D;
  // The first compile ends right after a dot, in the field state.
  Context First(300);
  ScanRun R1 = compile(D, First, {"float f = v."});
  EXPECT_EQ(R1.result, 1);
  EXPECT_EQ(D.getScannerState().scanner, nullptr);
  // The same driver set up again scans from the initial state.
  Context Second(300);
  ScanRun R2 = compile(D, Second, {"void main() {}"});
  EXPECT_EQ(R2.result, 0);
  EXPECT_TRUE(R2.log.empty()) << ::testing::PrintToString(R2.log);
}

struct ThreadCase {
  bool essl3;
  const char *source;
};
const ThreadCase ThreadCases[] = {
    {true, "void main() { float x = ; }"},
    {true,
     "void main() { for (int i = 0; i < 4; ++i) { if (i == 2) break; } }"},
    {true, "struct S { float a; }; void main() {\n S s; s.a = 1.0; }"},
    {false, "void main() { switch }"},
    {false, "uniform vec4 c; void main() { gl_FragColor = c; }"},
    {false, "void f(inout float x) { x = x.y; } void main() { f(1.0; }"},
};

ScanRun compileCase(const ThreadCase &T) {
  Context C(T.essl3 ? 300 : 100);
  return T.essl3 ? parse3(C, {T.source}) : parse100(C, {T.source});
}

TEST_F(GrammarDriver, ParsesOnThreadsShareNothing) {
  // Each thread compiles shaders of both grammars, some with errors; every
  // result must be the one a lone compile gives.
  std::vector<ScanRun> Expected;
  for (const ThreadCase &T : ThreadCases)
    Expected.push_back(compileCase(T));
  EXPECT_EQ(Expected[0].result, 1);
  EXPECT_EQ(Expected[1].result, 0);
  EXPECT_EQ(Expected[4].result, 0);
  std::atomic<int> Failures{0};
  auto Work = [&](int Seed) {
    createThreadPool();
    for (int I = 0; I < 60; ++I) {
      size_t K = size_t(I + Seed) % std::size(ThreadCases);
      ScanRun R = compileCase(ThreadCases[K]);
      if (R.result != Expected[K].result || R.log != Expected[K].log)
        ++Failures;
    }
    destroyThreadPool();
  };
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back(Work, T);
  for (std::thread &T : Threads)
    T.join();
  EXPECT_EQ(Failures.load(), 0);
  // The exported scanner objects are never written by a parse.
  EXPECT_EQ(yy3text, nullptr);
  EXPECT_EQ(yy2text, nullptr);
  EXPECT_EQ(yy3leng, 0);
  EXPECT_EQ(yy3in, nullptr);
  EXPECT_EQ(yy2out, nullptr);
}

} // namespace
