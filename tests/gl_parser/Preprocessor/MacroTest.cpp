//===- MacroTest.cpp - #define, #undef and macro expansion ----------------===//
#include "PreprocessorHarness.h"

#include <gtest/gtest.h>

using namespace pptest;

namespace {
// `text` is the expected output with its tokens separated by single blanks, so "(x)" in a source
// reads "( x )" here.
struct Case {
  const char *source;
  const char *text;
  // The one error line expected; null for none.
  const char *error;
};

// With an expected error the whole log must be that one line, so a second report fails the row.
// Rows without one check just that no error was raised.
void runCases(const Case *Cases, size_t N, const Options &O = Options()) {
  for (size_t I = 0; I < N; ++I) {
    const Case &C = Cases[I];
    Result R = preprocess(C.source, O);
    EXPECT_EQ(R.text(), C.text) << C.source;
    if (C.error) {
      EXPECT_EQ(R.log, std::vector<std::string>{C.error}) << C.source;
    } else {
      EXPECT_FALSE(R.hasError()) << C.source << "\n" << R.context.infoLog();
    }
  }
}

TEST(MacroDefinition, Definitions) {
  // The rows keep c_str() pointers into these strings, so the strings must live at least until
  // runCases returns.
  static const std::string Err[] = {
      compileError("0:1", "argument must be an identifier.", "F"),
      compileError("0:1", "duplicate macro arguments", "x"),
      compileError("0:1", "malformed argument list", "#define"),
      compileError("0:1", "can only define identifiers.", "5"),
  };
  // The refused rows also fix how much of the line is lost. A repeated parameter drops the whole
  // line, leaving "z". A bad parameter list stops at the offending token and the rest of the line
  // passes as text: "F(x y) x" leaves ") x".
  const Case Cases[] = {
      {"#define F(x) x\nF(1)", "1", nullptr},
      // A blank before the parenthesis makes an object-like macro.
      {"#define F (x) x\nF", "( x ) x", nullptr},
      {"#define F/**/(x) x\nF(2)", "2", nullptr},
      {"#define F() 7\nF()", "7", nullptr},
      {"#define E\na E b", "a b", nullptr},
      {"#define C 1 /* c */ + \\\n 2\nC", "1 + 2", nullptr},
      {"#define F(x,) x\nz", "x z", Err[0].c_str()},
      {"#define F(x,x) x\nz", "z", Err[1].c_str()},
      {"#define F(x y) x\nz", ") x z", Err[2].c_str()},
      {"#define 5 x\nz", "x z", Err[3].c_str()},
  };
  runCases(Cases, std::size(Cases));
}

TEST(MacroDefinition, Redefinitions) {
  static const std::string Body =
      compileError("0:2", "new macro body must match the old macro body", "A");
  static const std::string Count = compileError(
      "0:2", "must not redefine a macro with different number of arguments",
      "F");
  static const std::string Names = compileError(
      "0:2", "must not redefine a macro with different arguments", "F");
  // Blanks count when bodies are compared: "1+2" differs from "1 + 2", and a single trailing blank
  // is enough for a mismatch. After a refused change in the number of parameters the first
  // definition still applies, since F(1) gives 1 where the two-parameter one would lack an
  // argument.
  const Case Cases[] = {
      {"#define A 1 + 2\n#define A 1 + 2\nA", "1 + 2", nullptr},
      {"#define A 1+2\n#define A 1 + 2\nA", "1 + 2", Body.c_str()},
      {"#define A 1 \n#define A 1\nA", "1", Body.c_str()},
      {"#define F(x) x\n#define F(x,y) x\nF(1)", "1", Count.c_str()},
      {"#define F(x) x\n#define F(y) y\nF(1)", "1", Names.c_str()},
      {"#define F(x) x\n#define F x\nF(1)", "1", Count.c_str()},
      {"#define F(x) x\n#undef F\n#define F(a,b) b a\nF(1,2)", "2 1", nullptr},
  };
  runCases(Cases, std::size(Cases));
}

// The refused names include plain words such as `version` and `es`, not only the ones that expand.
// GL_ES gets the builtin message and not the GL_ prefix one, so the builtin check wins.
TEST(MacroDefinition, BuiltinNamesAreRefused) {
  for (const char *Name :
       {"__LINE__", "__FILE__", "__VERSION__", "GL_ES",
        "GL_FRAGMENT_PRECISION_HIGH", "version", "extension", "es", "plus"}) {
    Result R = preprocess(std::string("#define ") + Name + " 1\n");
    EXPECT_EQ(R.log, std::vector<std::string>{compileError(
                         "0:1", "must not redefine builtins", Name)})
        << Name;
  }
  // GL_LOWEST_BUILTIN is not built in: the preamble may define it.
  Options O;
  O.preamble = "#define GL_LOWEST_BUILTIN 4\n";
  Result R = preprocess("GL_LOWEST_BUILTIN", O);
  EXPECT_EQ(R.text(), "4");
  EXPECT_FALSE(R.hasError());
  // In user text the same name falls under the prefix rule, so the message differs from the
  // builtin one above.
  Result User = preprocess("#define GL_LOWEST_BUILTIN 4\n");
  EXPECT_EQ(User.log,
            std::vector<std::string>{compileError(
                "0:1", ": name must not start with GL_", "GL_LOWEST_BUILTIN")});
}

TEST(MacroDefinition, GlPrefixIsRefusedOnlyInUserStrings) {
  Result User =
      preprocess("#define GL_FOO 1\n#ifdef GL_FOO\nyes\n#endif\nGL_FOO\n");
  EXPECT_EQ(User.log, std::vector<std::string>{compileError(
                          "0:1", ": name must not start with GL_", "GL_FOO")});
  // The refused name is known to #ifdef but never expands.
  EXPECT_EQ(User.text(), "yes GL_FOO");

  Options O;
  O.preamble = "#define GL_FOO 2\n";
  Result Preamble = preprocess("GL_FOO", O);
  EXPECT_EQ(Preamble.preambleResult, 0);
  EXPECT_EQ(Preamble.text(), "2");
  EXPECT_FALSE(Preamble.hasError());
}

// Undefining an unknown name is silent, and a directive that ends with the input instead of a
// newline works too. A missing name is reported at 0:2, the line after the directive, while the
// other errors are reported at 0:1.
TEST(MacroDefinition, Undef) {
  static const std::string Spurious =
      compileError("0:1", "spurious tokens trailing an #undef");
  static const std::string Builtin =
      compileError("0:1", "cannot #undef a builtin");
  static const std::string NoName =
      compileError("0:2", "#undef must have a symbol");
  static const std::string NotName =
      compileError("0:1", "can only undef an identifier");
  const Case Cases[] = {
      {"#undef NOPE\nz", "z", nullptr},
      {"#define A 1\n#undef A\nA", "A", nullptr},
      {"#define A 1\n#undef A", "", nullptr},
      {"#undef A B\nz", "z", Spurious.c_str()},
      {"#undef __FILE__\nz", "z", Builtin.c_str()},
      {"#undef\nz", "z", NoName.c_str()},
      {"#undef 1\nz", "z", NotName.c_str()},
  };
  runCases(Cases, std::size(Cases));
}

// Names alike in their first byte and length, and long names that differ
// only past the 63rd byte, are told apart in expansion and in #ifdef.
TEST(MacroDefinition, NamesOfTheSameShape) {
  // Long has 70 characters, Longer 71 and Short 64, all starting with the same 64 bytes. Only Long
  // is defined, so a comparison that stopped early would expand the other two as well.
  const std::string Long(70, 'L'), Longer = Long + "x", Short(64, 'L');
  const std::string Defines = "#define ab 1\n#define " + Long + " 2\n";
  const struct {
    std::string Source, Text;
  } Cases[] = {
      {Defines + "ab ac ba a abc", "1 ac ba a abc"},
      {Defines + Long + " " + Longer + " " + Short, "2 " + Longer + " " + Short},
      {Defines + "#ifdef ac\nX\n#endif\n#ifdef ab\nY\n#endif", "Y"},
      {Defines + "#ifndef " + Short + "\nZ\n#endif", "Z"},
      {Defines + "#undef ab\nab\n#define ab 3\nab ac", "ab 3 ac"},
      {"#define _x 4\n_x _y x_", "4 _y x_"},
  };
  for (const auto &C : Cases) {
    Result R = preprocess(C.Source.c_str());
    EXPECT_EQ(R.text(), C.Text) << C.Source;
    EXPECT_FALSE(R.hasError()) << C.Source << "\n" << R.context.infoLog();
  }
}

TEST(MacroDefinition, PredefinedMacros) {
  EXPECT_EQ(preprocess("GL_ES").text(), "1");
  EXPECT_EQ(preprocess("GL_ES", essl100()).text(), "1");
  // The probe prints "yes" only if the macro is defined; with default options it must be absent,
  // not defined as 0.
  const char *Probe = "#ifdef GL_FRAGMENT_PRECISION_HIGH\nyes\n#endif\n";
  Options With;
  With.fragmentPrecisionHigh = true;
  EXPECT_EQ(preprocess(Probe, With).text(), "yes");
  EXPECT_EQ(preprocess("GL_FRAGMENT_PRECISION_HIGH", With).text(), "1");
  EXPECT_EQ(preprocess(Probe).text(), "");
}

TEST(MacroExpansion, Invocations) {
  static const std::string TooFew =
      compileError("0:2", " Too few args in Macro  F");
  static const std::string TooMany =
      shError("0:2", " Too many args in Macro  F");
  static const std::string Eof = compileError("0:2", " EOF in Macro  F");
  static const std::string NotFirst = compileError(
      "0:2",
      "preprocessor command must not be preceded by any other statement in "
      "that line");
  static const std::string NoneTooMany =
      shError("0:2", " Too many args in Macro  N");
  // Arguments are expanded before they are put into the body: in F(G(2)), G(2) becomes 2 + 1 and
  // the body G(y) then adds another + 1. An empty argument is fine beside a comma, but F() counts
  // as none for a one-parameter macro. After a wrong count the name stays as text and its
  // arguments are dropped, giving "F z".
  const Case Cases[] = {
      // Not followed by '(': the name goes on, the next token follows.
      {"#define F(x) x\nF ; F(2)", "F ; 2", nullptr},
      {"#define A A + 1\nA", "A + 1", nullptr},
      {"#define A B\n#define B A\nA B", "A B", nullptr},
      {"#define G(x) x+1\n#define F(y) G(y)\nF(G(2))", "2 + 1 + 1", nullptr},
      {"#define F(x) <x>\nF((a,b))", "< ( a , b ) >", nullptr},
      {"#define F(x,y) [x|y]\nF(a,)", "[ a | ]", nullptr},
      {"#define F(x,y) [x|y]\nF( , b)", "[ | b ]", nullptr},
      {"#define F(x) x x\nF(F(1))", "1 1 1 1", nullptr},
      {"#define F(x) [x]\nF()", "F", TooFew.c_str()},
      {"#define F(x,y) x\nF(1) z", "F z", TooFew.c_str()},
      {"#define F(x) x\nF(1,(2,3)) z", "F z", TooMany.c_str()},
      {"#define N() n\nN(1) z", "N z", NoneTooMany.c_str()},
      {"#define F(x) x\nF(1", "F", Eof.c_str()},
      {"#define F(x) x\nF(1,2", "F", Eof.c_str()},
      {"#define F(a,b) b a\n#define X 1\nF(X, X+1)", "1 + 1 1", nullptr},
      // A '#' from an expansion follows other tokens of its line.
      {"#define F(x) #x\nF(1)", "", NotFirst.c_str()},
  };
  runCases(Cases, std::size(Cases));
}

TEST(MacroExpansion, LineFileAndVersion) {
  EXPECT_EQ(preprocess("\n\n\n\n\n\n__LINE__").text(), "7");
  // In an argument: the line where the argument was read.
  Result Arg = preprocess("#define F(x) x\n\n\n\n\n\nF(__LINE__\n)");
  EXPECT_EQ(Arg.text(), "7");
  // In a body: the line of the replay.
  EXPECT_EQ(preprocess("#define L __LINE__\n\nL").text(), "3");
  // __FILE__ gives the index of the source string, counted from 0.
  EXPECT_EQ(preprocessStrings({"a\n", "__FILE__"}).text(), "a 1");
  EXPECT_EQ(preprocess("__FILE__").text(), "0");
  // The shader's own version, as #version (or the compile) gives it.
  EXPECT_EQ(preprocess("__VERSION__", essl3(310)).text(), "310");
  for (int V : {300, 310, 320})
    EXPECT_EQ(preprocess("#version " + std::to_string(V) + " es\n__VERSION__",
                         essl3(V))
                  .text(),
              std::to_string(V));
  EXPECT_EQ(preprocess("__VERSION__", essl100()).text(), "100");
  // A recorded __LINE__ stays a number for #if.
  Result If = preprocess("#define F(x) x\n#if F(__LINE__) == 2\nyes\n#endif");
  EXPECT_EQ(If.text(), "yes");
  EXPECT_FALSE(If.hasError()) << If.context.infoLog();
}

// A constant stored in a macro body or an argument must keep its base: 010 is 8 and 0x10 is 16, so
// their sum is 24. 09, with a digit octal doesn't have, counts as 9 here.
TEST(MacroExpansion, RecordedConstantsKeepTheirValues) {
  const char *Sources[] = {
      "#define V 010\n#if V == 8\nyes\n#endif",
      "#define V 0x10\n#if V == 16\nyes\n#endif",
      "#define V 10\n#if V == 10\nyes\n#endif",
      "#define V 09\n#if V == 9\nyes\n#endif",
      "#define F(x) x\n#if F(010) + F(0x10) == 24\nyes\n#endif",
  };
  for (const char *S : Sources) {
    Result R = preprocess(S);
    EXPECT_EQ(R.text(), "yes") << S;
    EXPECT_FALSE(R.hasError()) << S;
  }
  // The replayed text of a float constant comes without its suffix.
  EXPECT_EQ(preprocess("#define V 1.5e2f\nV").text(), "1.5e2");
}

// Each such byte is a token of its own, which is why the blanks appear between them. 0xFF is the
// delicate one: as a signed char it is -1, the usual end-of-input value, and it must still come
// through as a byte.
TEST(MacroExpansion, BytesAboveSevenBitsReplayUnchanged) {
  Result R = preprocess("#define H \xC3\xA9 \x80\nH");
  EXPECT_EQ(R.text(), "\xC3 \xA9 \x80");
  Result Arg = preprocess("#define F(x) x\nF(\xFF)");
  EXPECT_EQ(Arg.text(), "\xFF");
}

TEST(MacroExpansion, UnclosedStringInABodyReplaysAsItScans) {
  Result Direct = preprocess("\"abc\nz");
  // The unclosed string takes its newline: the body ends a line later.
  Result Body = preprocess("#define S \"abc\n\nS z");
  EXPECT_EQ(Direct.text(), "error z");
  EXPECT_EQ(Body.text(), "error z");
  EXPECT_TRUE(Body.logContains("Premature end of line"));
}

// The body uses x 65 times but the output holds 64 copies; the text after the call still follows.
TEST(MacroExpansion, ParameterUsedMoreThanSixtyFourTimes) {
  std::string Body;
  for (int I = 0; I < 65; ++I)
    Body += " x";
  Result R = preprocess("#define F(x)" + Body + "\nF(a) end");
  std::string Expected;
  for (int I = 0; I < 64; ++I)
    Expected += "a ";
  EXPECT_EQ(R.text(), Expected + "end");
}

TEST(MacroExpansion, MacroInAnArgumentOfItself) {
  // Arguments are expanded before the macro is busy.
  EXPECT_EQ(preprocess("#define F(x) (x)\nF(F(F(1)))").text(), "( ( ( 1 ) ) )");
}
} // namespace

namespace {
// Shader text cannot make the preprocessor recurse without bound.
TEST(MacroExpansion, NestingIsBounded) {
  // The nesting here is in the arguments: 300 calls of F, each inside the argument of the one
  // before.
  std::string Args = "#define F(x) x\n";
  for (int I = 0; I < 300; ++I)
    Args += "F(";
  Args += "1" + std::string(300, ')');
  Result Nested = preprocess(Args);
  EXPECT_TRUE(Nested.logContains(" Macro nested too deeply F"));

  std::string Chain;
  for (int I = 0; I < 300; ++I)
    Chain +=
        "#define M" + std::to_string(I) + " M" + std::to_string(I + 1) + "\n";
  Result Long = preprocess(Chain + "M0");
  EXPECT_EQ(Long.text(), "M256");
  EXPECT_EQ(Long.log, std::vector<std::string>{compileError(
                          "0:301", " Macro nested too deeply M256")});
  // Below the bound nothing is reported.
  EXPECT_FALSE(preprocess(Chain + "M100").hasError());

  // #if expressions have a bound of their own: 300 parentheses are reported and 200 are not. The
  // group is still kept after the report, so "yes" appears in the output.
  std::string Parens = "#if " + std::string(300, '(') + "1" +
                       std::string(300, ')') + "\nyes\n#endif\n";
  Result Deep = preprocess(Parens);
  EXPECT_TRUE(Deep.logContains("expression nested too deeply"));
  EXPECT_EQ(Deep.text(), "yes");
  EXPECT_FALSE(preprocess("#if " + std::string(200, '(') + "1" +
                          std::string(200, ')') + "\nyes\n#endif\n")
                   .hasError());
}
} // namespace
