// Hostile shader text through the exported interface, on a thread with a
// driver worker's 512 KB stack: deep expression trees, deep statement
// nesting, macro bombs and arrays larger than the device can hold. Each
// request answers with a result code and a clear line in the info log, and
// none takes the process down; inputs just inside the limits still compile.
#include "CompileOnce.h"
#include "HostileShapes.h"
#include "SmallStackThread.h"
#include "TestClient.h"

#include "vglc/vglc.h"

#include <gtest/gtest.h>

#include <cctype>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using vglc_test::TestClient;

namespace {

const char *const FragmentHead = "#version 300 es\n"
                                 "precision mediump float;\n"
                                 "uniform float u;\n"
                                 "out vec4 o;\n";

std::string repeat(const std::string &S, size_t N) {
  std::string R;
  R.reserve(S.size() * N);
  for (size_t I = 0; I < N; ++I)
    R += S;
  return R;
}

// u + u + ... + u, a left-leaning tree as deep as the number of terms.
std::string sumOf(const char *Term, size_t N) {
  std::string R = Term;
  for (size_t I = 1; I < N; ++I)
    (R += '+') += Term;
  return R;
}

std::string fragmentMain(const std::string &Body) {
  return std::string(FragmentHead) + "void main() { " + Body + " }\n";
}

// A fragment head and structures S0 to S(N-1), each S(I) holding one S(I-1):
// S(I) nests I + 1 structures.
std::string nestedStructures(int N) {
  std::string S = std::string(FragmentHead) + "struct S0 { float f; };\n";
  for (int I = 1; I < N; ++I)
    S += "struct S" + std::to_string(I) + " { S" + std::to_string(I - 1) +
         " m; };\n";
  return S;
}

std::string macroBomb() {
  std::string S = "#version 300 es\n#define A0 +1.0\n";
  for (int I = 1; I <= 24; ++I)
    S += "#define A" + std::to_string(I) + " A" + std::to_string(I - 1) +
         " A" + std::to_string(I - 1) + "\n";
  return S + "void main() { float x = 0.0 A24; gl_Position = vec4(x); }\n";
}

using Outcome = vglc_test::CompileOutcome;

// One compile on a fresh context of a typical device, on a small stack.
Outcome compileOnSmallStack(const std::string &Source, uint32_t Stage) {
  Outcome Out;
  bool Ran = vglc_test::runOnStack(vglc_test::DriverThreadStack, [&] {
    Out = vglc_test::compileOnce(Source, Stage);
  });
  EXPECT_TRUE(Ran) << "no thread with a small stack";
  return Out;
}

struct HostileCase {
  const char *Name;
  uint32_t Stage;
  std::function<std::string()> Source;
  // Code 0: the shader compiles; otherwise the code and a line of the log.
  unsigned Code;
  const char *Message;
};

// A fragment shader whose error stands on line Line.
std::string errorOnLine(int Line) {
  return std::string(FragmentHead) + repeat("\n", Line - 5) +
         "void main() { o = vec4(undeclared); }\n";
}

const char *const TooDeep = "expression nesting too deep";

const std::vector<HostileCase> &hostileCases() {
  static const std::vector<HostileCase> Cases = {
      {"sum of 20000 terms", VGLC_STAGE_FRAGMENT,
       [] { return fragmentMain("o = vec4(" + sumOf("u", 20000) + ");"); }, 2,
       TooDeep},
      {"sum of 20000 terms, ESSL 1.00", VGLC_STAGE_FRAGMENT,
       [] {
         return "precision mediump float;\nuniform float u;\n"
                "void main() { gl_FragColor = vec4(" +
                sumOf("u", 20000) + "); }\n";
       },
       2, TooDeep},
      // Folded as it is read: no deep tree is left.
      {"sum of 20000 constants", VGLC_STAGE_FRAGMENT,
       [] { return fragmentMain("o = vec4(" + sumOf("1.0", 20000) + ");"); },
       0, nullptr},
      {"swizzle chain", VGLC_STAGE_FRAGMENT,
       [] {
         return fragmentMain("vec4 v = vec4(u); o = v" +
                             repeat(".wzyx", 20000) + ";");
       },
       2, TooDeep},
      {"comma chain", VGLC_STAGE_FRAGMENT,
       [] {
         return fragmentMain("float a; o = vec4((" + repeat("a,", 20000) +
                             "a));");
       },
       2, TooDeep},
      {"assignment chain", VGLC_STAGE_FRAGMENT,
       [] { return fragmentMain("float a; o = vec4(" + repeat("a=", 4000) +
                                "u);"); },
       2, TooDeep},
      {"nested calls", VGLC_STAGE_FRAGMENT,
       [] {
         return fragmentMain("o = vec4(" + repeat("abs(", 3000) + "u" +
                             repeat(")", 3000) + ");");
       },
       2, TooDeep},
      {"conditional chain", VGLC_STAGE_FRAGMENT,
       [] { return fragmentMain("o = vec4(" + repeat("u>0.0?u:", 3000) +
                                "u);"); },
       2, TooDeep},
      // The argument is copied element by element while the call is parsed.
      {"deep index of an opaque structure argument", VGLC_STAGE_FRAGMENT,
       [] {
         return "precision mediump float;\n"
                "struct S { sampler2D t; float f; };\nuniform S s[2];\n"
                "uniform float u;\n"
                "vec4 g(S x) { return texture2D(x.t, vec2(x.f)); }\n"
                "void main() { gl_FragColor = g(s[int(" +
                sumOf("u", 20000) + ")]); }\n";
       },
       2, TooDeep},
      {"nested parentheses beyond the grammar's stack", VGLC_STAGE_FRAGMENT,
       [] {
         return fragmentMain("o = vec4(" + repeat("(", 10000) + "u" +
                             repeat(")", 10000) + ");");
       },
       2, TooDeep},
      {"if chain", VGLC_STAGE_FRAGMENT,
       [] { return fragmentMain(repeat("if (u > 0.0) ", 3000) +
                                "o = vec4(u);"); },
       2, TooDeep},
      {"nested blocks", VGLC_STAGE_FRAGMENT,
       [] {
         return fragmentMain(repeat("{ o = vec4(u); ", 2500) +
                             repeat("}", 2500));
       },
       2, TooDeep},
      {"nested loops", VGLC_STAGE_FRAGMENT,
       [] {
         return fragmentMain(repeat("for (int i = 0; i < 2; i++) {", 1500) +
                             "o = vec4(u);" + repeat("}", 1500));
       },
       2, TooDeep},
      {"nested macro arguments", VGLC_STAGE_FRAGMENT,
       [] {
         return "#version 300 es\n#define F(x) x\n" +
                fragmentMain("o = vec4(" + repeat("F(", 5000) + "u" +
                             repeat(")", 5000) + ");")
                    .substr(16);
       },
       2, "Macro expansion too large"},
      {"nested #if parentheses", VGLC_STAGE_FRAGMENT,
       [] {
         return "#version 300 es\n#if " + repeat("(", 20000) + "1" +
                repeat(")", 20000) + "\n#endif\nvoid main() {}\n";
       },
       2, "expression nested too deeply"},
      {"exponential macros", VGLC_STAGE_VERTEX, macroBomb, 2,
       "Macro expansion too large"},
      {"uniform array beyond the uniform vectors", VGLC_STAGE_VERTEX,
       [] {
         return "#version 300 es\nuniform float a[268435456];\n"
                "void main() { gl_Position = vec4(a[0]); }\n";
       },
       2, "ERROR: 0:2: 'a' : array too large for the device's resource limits"},
      {"uniform array of 2^31-1", VGLC_STAGE_VERTEX,
       [] {
         return "#version 300 es\nuniform vec4 a[2147483647];\n"
                "void main() { gl_Position = a[7]; }\n";
       },
       2, "ERROR: 0:2: 'a' : array too large"},
      {"shared array beyond the shared memory", VGLC_STAGE_COMPUTE,
       [] {
         return "#version 310 es\nlayout(local_size_x = 1) in;\n"
                "shared float s[1073741824];\nvoid main() { s[0] = 1.0; }\n";
       },
       2, "ERROR: 0:3: 's' : array too large"},
      {"output array beyond the interface", VGLC_STAGE_VERTEX,
       [] {
         return "#version 300 es\nout float v[1000000];\n"
                "void main() { v[0] = 1.0; gl_Position = vec4(0.0); }\n";
       },
       2, "ERROR: 0:2: 'v' : array too large"},
      // Line numbers keep all their bits and never carry into the string
      // number; past the last line a position holds they stay there.
      {"error on line 65535", VGLC_STAGE_FRAGMENT,
       [] { return errorOnLine(65535); }, 2, "ERROR: 0:65535: 'undeclared'"},
      {"error on line 65536", VGLC_STAGE_FRAGMENT,
       [] { return errorOnLine(65536); }, 2, "ERROR: 0:65536: 'undeclared'"},
      {"error on line 70000", VGLC_STAGE_FRAGMENT,
       [] { return errorOnLine(70000); }, 2, "ERROR: 0:70000: 'undeclared'"},
      {"__LINE__ on line 70000", VGLC_STAGE_FRAGMENT,
       [] {
         return std::string(FragmentHead) + repeat("\n", 69995) +
                "#if __LINE__ == 70000\n"
                "void main() { o = vec4(undeclared); }\n#endif\n";
       },
       2, "ERROR: 0:70001: 'undeclared'"},
      {"#line 2147483645", VGLC_STAGE_FRAGMENT,
       [] {
         return std::string(FragmentHead) + "#line 2147483645\n" +
                "void main() { o = vec4(undeclared); }\n";
       },
       2, "ERROR: 0:2147483646: 'undeclared'"},
      {"#line 2147483646 and more lines", VGLC_STAGE_FRAGMENT,
       [] {
         return std::string(FragmentHead) + "#line 2147483646\n\n\n" +
                "void main() { o = vec4(undeclared); }\n";
       },
       2, "ERROR: 0:2147483647: 'undeclared'"},
      {"#line with a string number past 16 bits", VGLC_STAGE_FRAGMENT,
       [] {
         return std::string(FragmentHead) + "#line 69999 70001\n" +
                "void main() { o = vec4(undeclared); }\n";
       },
       2, "ERROR: 70001:69999: 'undeclared'"},
      // Just inside the limits: every walk of the tree runs at full depth.
      {"sum of 990 terms", VGLC_STAGE_FRAGMENT,
       [] { return fragmentMain("o = vec4(" + sumOf("u", 990) + ");"); }, 0,
       nullptr},
      {"swizzle chain of 490", VGLC_STAGE_FRAGMENT,
       [] {
         return fragmentMain("vec4 v = vec4(u); o = v" + repeat(".wzyx", 490) +
                             ";");
       },
       0, nullptr},
      {"330 nested loops", VGLC_STAGE_FRAGMENT,
       [] {
         return fragmentMain(repeat("for (int i = 0; i < 2; i++) {", 330) +
                             "o = vec4(u);" + repeat("}", 330));
       },
       0, nullptr},
      // Refused at the first structure too deep; the rest is cut there.
      {"5000 structures nested in each other", VGLC_STAGE_FRAGMENT,
       [] {
         return nestedStructures(5000) +
                "uniform S4999 m;\nvoid main() { S4999 l = m; o = vec4(u); }\n";
       },
       2, "structure nesting too deep"},
      {"256 structures nested in each other", VGLC_STAGE_FRAGMENT,
       [] {
         return nestedStructures(256) +
                "uniform S255 m;\nvoid main() { o = vec4(u); }\n";
       },
       2, "structure nesting too deep"},
      {"255 structures nested in a uniform, a copied local and a block",
       VGLC_STAGE_FRAGMENT,
       [] {
         return nestedStructures(255) +
                "uniform S254 m;\nuniform B { S254 m; float f; } b;\n"
                "void main() { S254 l = m; S254 z; z = l;\n"
                "  o = vec4(z == l ? b.f : u); }\n";
       },
       0, nullptr},
      {"large array that fits", VGLC_STAGE_VERTEX,
       [] {
         return "#version 300 es\nuniform vec4 a[200];\n"
                "void main() { gl_Position = a[3]; }\n";
       },
       0, nullptr},
  };
  return Cases;
}

TEST(HostileInput, AnswersWithACodeAndAMessageOnASmallStack) {
  for (const HostileCase &C : hostileCases()) {
    SCOPED_TRACE(C.Name);
    Outcome Out = compileOnSmallStack(C.Source(), C.Stage);
    EXPECT_EQ(Out.Code, C.Code) << Out.Log.substr(0, 400);
    if (C.Message) {
      EXPECT_NE(Out.Log.find(C.Message), std::string::npos)
          << Out.Log.substr(0, 400);
    }
  }
}

TEST(HostileInput, DeepTreeErrorNamesItsLine) {
  std::string Source = std::string(FragmentHead) + "void main() {\n" +
                       "  o = vec4(" + sumOf("u", 5000) + ");\n}\n";
  Outcome Out = compileOnSmallStack(Source, VGLC_STAGE_FRAGMENT);
  EXPECT_EQ(Out.Code, 2u);
  EXPECT_NE(Out.Log.find("ERROR: 0:6: '' : expression nesting too deep"),
            std::string::npos)
      << Out.Log;
}

TEST(HostileInput, RefusedBlobAllocationSaysOutOfMemory) {
  TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  std::string Source = fragmentMain("o = vec4(u);");
  VGLC_SRCSHADER Request{};
  Request.stage = VGLC_STAGE_FRAGMENT;
  Request.options.allVGLCOptions[0] = 1u << 17; // keep the syntax tree
  Request.source = Source.c_str();
  Request.sourceSize = uint32_t(Source.size());
  VGLC_COMPILETOIR_RESULT Result{};
  // The blob goes to a plain client block; the info log is a record.
  Client.setFailingKind(TestClient::PlainKind);
  unsigned Code = VGLCCompileToIRShader(Ctx, &Request, &Result);
  Client.clearFailingKind();
  EXPECT_NE(Code, 0u);
  EXPECT_EQ(Result.irShader, nullptr);
  ASSERT_NE(Result.infoLog, nullptr);
  std::string Log(VGLCInfoLogText(Result.infoLog), Result.infoLog->length);
  EXPECT_NE(Log.find("out of memory"), std::string::npos) << Log;
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  if (Result.irShader)
    freeVGLCMetaDataIRShader(&All, Result.irShader);
  freeVGLCMetaDataInfoLog(&All, Result.infoLog);
  VGLCDestroyContext(Ctx);
}

// Each construct nested as deep as the front end accepts (found on the main
// thread's large stack) compiles on a driver worker's stack, and one level
// more is refused there with a message: every walk of the code generator
// and the IR generator fits the tree's depth limit. One test a construct,
// so that they run side by side.
class HostileInputDeepest : public testing::TestWithParam<const char *> {};

TEST_P(HostileInputDeepest, AcceptedShapeOnASmallStack) {
  auto TooDeepAt = [](const char *Name, size_t N) {
    vglc_test::CompileOutcome Out =
        vglc_test::compileOnce(vglc_test::deepShape(Name, N).Text,
                               VGLC_STAGE_FRAGMENT);
    return Out.Log.find(TooDeep) != std::string::npos;
  };
  const char *Name = GetParam();
  size_t Accepted = 1, Refused = 4096;
  ASSERT_FALSE(TooDeepAt(Name, Accepted));
  ASSERT_TRUE(TooDeepAt(Name, Refused));
  while (Refused - Accepted > 1) {
    size_t Mid = (Accepted + Refused) / 2;
    (TooDeepAt(Name, Mid) ? Refused : Accepted) = Mid;
  }
  Outcome Deepest = compileOnSmallStack(
      vglc_test::deepShape(Name, Accepted).Text, VGLC_STAGE_FRAGMENT);
  EXPECT_EQ(Deepest.Code, 0u) << Accepted << " deep\n"
                              << Deepest.Log.substr(0, 400);
  Outcome Beyond = compileOnSmallStack(
      vglc_test::deepShape(Name, Refused).Text, VGLC_STAGE_FRAGMENT);
  EXPECT_EQ(Beyond.Code, 2u);
  EXPECT_NE(Beyond.Log.find(TooDeep), std::string::npos)
      << Beyond.Log.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(
    Constructs, HostileInputDeepest,
    testing::ValuesIn(vglc_test::deepShapeNames()),
    [](const testing::TestParamInfo<const char *> &I) {
      std::string Id;
      for (const char *C = I.param; *C; ++C)
        Id += std::isalnum(static_cast<unsigned char>(*C)) ? *C : '_';
      return Id;
    });

} // namespace
