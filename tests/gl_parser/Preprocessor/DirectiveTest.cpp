//===- DirectiveTest.cpp - #line, #error, #pragma, #version, #extension ---===//
#include "PreprocessorHarness.h"

#include <gtest/gtest.h>

using namespace pptest;

namespace {
// Runs short shader sources through the preprocessor and checks what the directives leave behind:
// the remaining text, token positions, the recorded version, settings in the context and the exact
// log. preprocess takes one source and preprocessStrings several, with options that choose version
// and stage. compileError and shError build the two forms of log entry. The lookup here returns
// the first token with a given text, or null, and points into the Result, which must outlive it.
const FedToken *find(const Result &R, const std::string &Text) {
  for (const FedToken &T : R.tokens)
    if (T.text == Text)
      return &T;
  return nullptr;
}

TEST(Directive, NullAndUnknownDirectives) {
  // A lone # and one followed by numbers are dropped without a report; the unknown name on the
  // third line is reported, and the rest of its line does not reach the text.
  Result R = preprocess("#\n# 5 6\n#foo bar\nz");
  EXPECT_EQ(R.text(), "z");
  EXPECT_EQ(R.log,
            std::vector<std::string>{shError("0:3", " Invalid Directive foo")});
  // Atoms that name no directive are unknown directives too.
  Result Atom = preprocess("#defined X\n#GL_ES\n");
  EXPECT_EQ(Atom.log, (std::vector<std::string>{
                          shError("0:1", " Invalid Directive defined"),
                          shError("0:2", " Invalid Directive GL_ES")}));
}

TEST(Directive, LineEffects) {
  struct Case {
    const char *source;
    int string;
    int line; // of the token x
    std::vector<std::string> log;
  } Cases[] = {
      {"#line 10\nx", 0, 11, {}},
      {"#line 10 3\nx", 3, 10, {}},
      {"#line 0\nx", 0, 2, {}},
      {"#line 5+5\nx", 0, 11, {}},
      {"#define N 10\n#line N\nx", 0, 11, {}},
      {"#define N 10\n#define S 2\n#line N S\nx", 2, 10, {}},
      {"\n#line -1\nx",
       0,
       3,
       {compileError("0:2", "#line needs a valid line number")}},
      {"#line 10 3 4\nx",
       3,
       11,
       {compileError("3:10", "#line directive has too many tokens.")}},
      {"#line\nx", 0, 2, {compileError("0:1", "#line needs a line number")}},
      {"#line U\nx", 0, 2, {compileError("0:1", "unresolved identifier")}},
  };
  for (const Case &C : Cases) {
    Result R = preprocess(C.source);
    const FedToken *X = find(R, "x");
    // Has to stop the test, since X is dereferenced next.
    ASSERT_NE(X, nullptr) << C.source;
    EXPECT_EQ(X->string(), C.string) << C.source;
    EXPECT_EQ(X->line(), C.line) << C.source;
    EXPECT_EQ(R.log, C.log) << C.source;
  }
}

TEST(Directive, Error) {
  // Each token of the message is written with a space before it, which is why the expected text
  // starts with one.
  Result R = preprocess("a\n\n#error stop here\nb");
  EXPECT_EQ(R.log, std::vector<std::string>{shError("0:3", " stop here")});
  EXPECT_EQ(R.text(), "a b");
  EXPECT_TRUE(R.hasError());
  // Macros are not expanded in the message; operators keep their text.
  Result Ops = preprocess("#define M 1\n#error M >>= 2.5 ( ;\n");
  EXPECT_EQ(Ops.log,
            std::vector<std::string>{shError("0:2", " M >>= 2.5 ( ;")});
  // An #error on a last line without a newline is still reported, with its whole message.
  Result Last = preprocess("a\n#error last");
  EXPECT_EQ(Last.log, std::vector<std::string>{shError("0:2", " last")});
  EXPECT_EQ(Last.text(), "a");
}

TEST(Directive, Pragmas) {
  Result Off = preprocess("#pragma optimize(off)\n");
  EXPECT_FALSE(Off.context.pragmaOptimize);
  EXPECT_FALSE(Off.hasError());
  // After debug a wrong closing bracket or an unknown word is not reported, while the optimize
  // rows below do report them. The unknown word leaves the setting from the first line in place.
  Result Debug = preprocess("#pragma debug(on]\n#pragma debug(maybe)\n");
  EXPECT_TRUE(Debug.context.pragmaDebug);
  EXPECT_FALSE(Debug.hasError());

  // Each source breaks one spot of the syntax, from the first token after the name to the closing
  // bracket, and must give that one message and no follow-up errors.
  struct Case {
    const char *source;
    const char *message; // null: no error
  } Cases[] = {
      {"#pragma optimize(maybe)\n",
       "\"on\" or \"off\" expected after '(' for 'optimize' pragma"},
      {"#pragma optimize on\n", "optimize pragma syntax is incorrect"},
      {"#pragma optimize[on)\n", "\"(\" expected after 'optimize' keyword"},
      {"#pragma optimize(on]\n", "\")\" expected to end 'optimize' pragma"},
      {"#pragma debug on\n", "debug pragma syntax is incorrect"},
      {"#pragma debug[on)\n", "\"(\" expected after 'debug' keyword"},
      {"#pragma STDGL invariant all\n", "STDGL pragma syntax is incorrect"},
      {"#pragma STDGL variant(all)\n",
       "\"invariant\" expected after 'STDGL' keyword"},
      {"#pragma STDGL invariant[all)\n",
       "\"(\" expected after 'invariant' keyword"},
      {"#pragma STDGL invariant(some)\n",
       "\"all\" expected after '(' for 'STDGL' pragma"},
      {"#pragma STDGL invariant(all]\n",
       "\")\" expected to end 'STDGL' pragma"},
      {"#pragma GL_AMD_flat_varying on\n",
       "GL_AMD_flat_varying pragma syntax is incorrect"},
  };
  for (const Case &C : Cases) {
    Result R = preprocess(C.source, essl3(300, Vertex));
    EXPECT_EQ(R.log, std::vector<std::string>{shError("0:1", C.message)})
        << C.source;
  }
  // The setting made before a wrong last token stays.
  EXPECT_TRUE(preprocess("#pragma STDGL invariant(all]\n", essl3(300, Vertex))
                  .context.invariantAll);

  EXPECT_TRUE(preprocess("#pragma STDGL invariant(all)\n", essl3(300, Vertex))
                  .context.invariantAll);
  EXPECT_FALSE(
      preprocess("#pragma STDGL invariant(all)\n", essl3(300, Fragment))
          .context.invariantAll);
  EXPECT_TRUE(preprocess("#pragma GL_AMD_flat_varying\n").context.flatVarying);

  Result Table = preprocess("#pragma foo(bar)\n#pragma x 5\n#pragma a b c\n"
                            "#pragma lone\n#pragma foo(qux)\n");
  EXPECT_EQ(Table.context.pragmaTable,
            (std::map<std::string, std::string>{
                {"foo", "qux"}, {"x", "5"}, {"a", "b"}}));
  EXPECT_FALSE(Table.hasError());
}

TEST(Directive, PragmaErrors) {
  Result Int = preprocess("a\n#pragma 5\nb");
  EXPECT_EQ(Int.log, std::vector<std::string>{
                         compileError("0:1", "Bad pragma: integer")});
  EXPECT_EQ(Int.text(), "a b");
  Result Float = preprocess("\n#pragma 1.5 x\n");
  EXPECT_EQ(Float.log,
            std::vector<std::string>{compileError("0:1", "Bad pragma: float")});
  Result Open = preprocess("#pragma optimize(");
  EXPECT_EQ(Open.log, std::vector<std::string>{shError(
                          "0:1", "#pragma directive must end with a newline")});
  // The pragma's own errors name its line, and the lines after it count on.
  Result Line = preprocess("\n#pragma optimize on\nx");
  EXPECT_EQ(Line.log, std::vector<std::string>{shError(
                          "0:2", "optimize pragma syntax is incorrect")});
  EXPECT_EQ(find(Line, "x")->line(), 3);
}

TEST(Directive, Version) {
  struct Case {
    std::vector<const char *> strings;
    int version; // what the preprocessor recorded
    const char *text;
    std::vector<std::string> log;
  } Cases[] = {
      {{"#version 300 es\nx"}, 300, "x", {}},
      {{"#version 310 es\nx"}, 310, "x", {}},
      {{"#version 320 plus\nx"}, 320, "x", {}},
      {{"// c\n\n/* c */ #version 300 es\nx"}, 300, "x", {}},
      {{"#version 100\nx"}, 100, "x", {}},
      {{"#version 300\nint x;\ny"},
       300,
       "y",
       {compileError("0:2", "#version 300 must be followed by es identifier"),
        compileError("0:2", "#version is followed by spurious tokens")}},
      {{"#version 100 es\nx"},
       100,
       "x",
       {compileError("0:1", "#version is followed by spurious tokens")}},
      {{"#define A 1\n#version 300 es\nx"},
       300,
       "x",
       {shError("0:2", "#version must occur before any other statement in the "
                       "program")}},
      {{"x\n", "#version 300 es\ny"},
       300,
       "x y",
       {shError("1:1", "#version must occur before any other statement in the "
                       "program")}},
      {{"#version\nx"},
       300,
       "x",
       {compileError("0:1", "#version needs a version number")}},
      {{"#version abc\nx"},
       0,
       "x",
       {compileError("0:1", "#version must be followed by a number")}},
      {{"#version 0x12c\nx"}, 0, "x", {}},
  };
  for (const Case &C : Cases) {
    Result R = preprocessStrings(C.strings);
    EXPECT_EQ(R.cppVersion, C.version) << C.strings[0];
    EXPECT_EQ(R.text(), C.text) << C.strings[0];
    EXPECT_EQ(R.log, C.log) << C.strings[0];
  }
}

TEST(Directive, Version320MakesItsExtensionsCore) {
  // The extension set is a bit mask in which bit N belongs to row N of extensionTable, and enabled
  // must equal the whole core mask.
  Result R = preprocess("#version 320 es\n", essl3(320, Compute));
  EXPECT_EQ(R.context.enabled, kEssl320CoreExtensions);
  for (unsigned Row = 0; Row < kExtensionCount; ++Row) {
    bool Core = (kEssl320CoreExtensions >> Row) & 1;
    // In a compute shader rows 6 and 8 keep the behavior disable whatever their core bit says, so
    // the behavior table can differ from the enabled mask for them.
    bool Enable = Core && Row != 6 && Row != 8; // not in compute
    EXPECT_EQ(R.context.behavior[Row], Enable ? EBhEnable : EBhDisable)
        << extensionTable[Row].name;
  }
  // The same stage one version lower enables nothing, so the extensions above came from version
  // 320.
  Result Lower = preprocess("#version 310 es\n", essl3(310, Compute));
  EXPECT_EQ(Lower.context.enabled, 0u);
}

TEST(Directive, ExtensionSyntax) {
  // The two sides of the length limit: 79 characters are kept whole and reach the lookup, which
  // warns that the name is unsupported, while 80 are reported as truncated.
  std::string Long79(79, 'E'), Long80(80, 'E');
  struct Case {
    std::string source;
    std::vector<std::string> log;
  } Cases[] = {
      {"#extension GL_EXT_frag_depth enable\n",
       {shError("0:1", "':' missing after extension name")}},
      {"#extension GL_EXT_frag_depth :\n",
       {shError("0:2", "behavior for extension not specified")}},
      {"#extension\n", {shError("0:1", "extension name not specified")}},
      {"#extension " + Long80 + " : enable\n",
       {compileError("0:1", "extension name is truncated")}},
      {"#extension " + Long79 + " : enable\n",
       {"WARNING: 0:1: extension '" + Long79 + "' is not supported"}},
      {"#extension 5 : enable\n",
       {compileError("0:1",
                     "#extension must be followed by an extension identifier"),
        "WARNING: 0:1: extension '5' is not supported"}},
      {"#extension GL_EXT_frag_depth : enable x\n",
       {compileError("0:1", "#extension is followed by spurious tokens.")}},
  };
  for (const Case &C : Cases) {
    Result R = preprocess(C.source, essl100());
    EXPECT_EQ(R.log, C.log) << C.source;
  }
}

TEST(Directive, ExtensionPosition) {
  const std::string Late = compileError(
      "0:2",
      "Extension directives must occur before any non-preprocessor tokens.");
  const char *Directive = "#extension GL_EXT_frag_depth : enable\n";
  // Tokens earlier in the same string make the directive late, also from inside an #if group. The
  // last three rows are not late: the tokens sit in a group closed by #endif, there is only a
  // #define before it, or they belong to an earlier string.
  struct Case {
    std::vector<std::string> strings;
    bool late;
  } Cases[] = {
      {{std::string("int x;\n") + Directive}, true},
      {{std::string("int x;\n#if 1\n") + Directive + "#endif\n"}, true},
      {{std::string("#if 1\nint x;\n#endif\n") + Directive}, false},
      {{std::string("#define A 1\n") + Directive}, false},
      {{"int x;\n", std::string("\n") + Directive}, false},
  };
  for (const Case &C : Cases) {
    // These pointers borrow the buffers of C.strings, which live in Cases and so outlast the call.
    std::vector<const char *> Strings;
    for (const std::string &S : C.strings)
      Strings.push_back(S.c_str());
    Result R = preprocessStrings(Strings, essl100());
    EXPECT_EQ(R.logContains("Extension directives must occur"), C.late)
        << C.strings[0];
    if (C.late && C.strings.size() == 1 &&
        C.strings[0].find("#if") == std::string::npos) {
      EXPECT_EQ(R.log, std::vector<std::string>{Late});
    }
  }
  Options Relaxed = essl100();
  Relaxed.allowLateExtension = true;
  Result R = preprocess(std::string("int x;\n") + Directive, Relaxed);
  EXPECT_FALSE(R.hasError());
  // Bit 3 is the table row of GL_EXT_frag_depth. With late directives allowed, the extension is
  // really enabled and not merely left unreported.
  EXPECT_EQ(R.context.enabled, uint64_t(1) << 3);
}
} // namespace
