//===- HostileLinkTest.cpp - Deep and large programs through the link -----===//
//
// Programs that stress the link and the backend rather than the front end:
// loops nested as deep as the front end accepts, linked on a driver
// worker's 512 KB stack from GLSL and from SPIR-V; thousands of loop nests
// in sequence, which the register allocators spill or refuse with a
// message; a patch request on a linked vertex shader, which says why it
// fails; and option text full of blank escapes, parsed in linear time.
//
//===----------------------------------------------------------------------===//
#include "CompileOnce.h"
#include "LinkFixture.h"
#include "ScopedTempDir.h"
#include "SmallStackThread.h"
#include "SpirvConformanceModules.h"

#include "gl_core/HwShaderPatcher.h"
#include "llvm/lib/VCC/Interface/VCCContext.h"
#include "llvm/lib/VCC/OptionProcessor/OptionProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

using vglc_test::LinkOutcome;
using vglc_test::LinkSession;

namespace {

const char *const TooDeep = "expression nesting too deep";

std::string repeat(const std::string &S, size_t N) {
  std::string R;
  R.reserve(S.size() * N);
  for (size_t I = 0; I < N; ++I)
    R += S;
  return R;
}

// N while loops nested in one another, all counting one variable against a
// bound of their own: scalar evolution follows the counter through every
// level. Version 310 for the SPIR-V route.
std::string nestedWhileLoops(size_t N, bool Spirv = false) {
  std::string S = Spirv ? "#version 310 es\nprecision highp float;\n"
                          "layout(location = 0) out vec4 o;\n"
                          "layout(binding = 0) uniform B { int k; };\n"
                        : "#version 300 es\nprecision highp float;\n"
                          "out vec4 o;\nuniform int k;\n";
  S += "void main() { float y = 0.0; int j = 0;\n";
  for (size_t I = 0; I < N; ++I)
    S += "while (j < k + " + std::to_string(I) + ") { j++;\n";
  return S + "y += 1.0;\n" + repeat("}", N) + "\no = vec4(y); }\n";
}

std::string vertexShader(bool Spirv = false) {
  return Spirv ? "#version 310 es\nlayout(location = 0) in vec4 p;\n"
                 "void main() { gl_Position = p; }\n"
               : "#version 300 es\nin vec4 p;\nvoid main() { gl_Position = p; "
                 "}\n";
}

// N loop nests in sequence, each a loop in a loop accumulating into one
// vector: every nest keeps the vector and its own counters live.
std::string sequentialLoopNests(size_t N) {
  std::string S =
      "#version 300 es\nprecision highp float;\nout vec4 o;\n"
      "uniform vec4 u;\nuniform int k;\nvoid main() { vec4 a = u;\n";
  for (size_t I = 0; I < N; ++I)
    S += "for (int i = 0; i < k; ++i) { for (int j = 0; j < k; ++j) { "
         "a = a * u + vec4(float(i * j + " +
         std::to_string(I) + ")); } }\n";
  return S + "o = a; }\n";
}

// The deepest nest of while loops the front end accepts (on the main
// thread's large stack).
size_t deepestAcceptedWhileNest() {
  auto Refused = [](size_t N) {
    return vglc_test::compileOnce(nestedWhileLoops(N), VGLC_STAGE_FRAGMENT)
               .Log.find(TooDeep) != std::string::npos;
  };
  size_t Good = 1, Bad = 4096;
  EXPECT_FALSE(Refused(Good));
  EXPECT_TRUE(Refused(Bad));
  while (Bad - Good > 1) {
    size_t Mid = (Good + Bad) / 2;
    (Refused(Mid) ? Bad : Good) = Mid;
  }
  return Good;
}

// An outcome that is a link, or a refusal with a line of its own, never an
// assertion of the compiler.
::testing::AssertionResult linksOrRefuses(const LinkOutcome &L) {
  if (L.Log.find("Assertion failed") != std::string::npos ||
      L.Log.find("internal compiler error") != std::string::npos)
    return ::testing::AssertionFailure() << L.Log.substr(0, 400);
  if (L.Code == 0)
    return ::testing::AssertionSuccess();
  if (L.Code == 4 && !L.Log.empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "code " << L.Code << " with log: " << L.Log.substr(0, 400);
}

} // namespace

// The deepest nest of while loops links on a driver worker's stack, from
// GLSL and from SPIR-V: no analysis of the link recurses once per level on
// that stack.
TEST(HostileLink, DeepestNestedWhileLoopsLinkOnADriverStack) {
  const size_t Deepest = deepestAcceptedWhileNest();
  EXPECT_GT(Deepest, 150u);
  SCOPED_TRACE(std::to_string(Deepest) + " nested loops");

  LinkOutcome Glsl;
  ASSERT_TRUE(vglc_test::runOnStack(vglc_test::DriverThreadStack, [&] {
    Glsl = vglc_test::linkPair(vertexShader(), nestedWhileLoops(Deepest));
  }));
  EXPECT_EQ(Glsl.Code, 0u) << Glsl.Log.substr(0, 400);

  if (!vglc_test::haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  vglc_test::ScopedTempDir Dir("vglc-hostile-link");
  ASSERT_TRUE(Dir.ok());
  std::ofstream(Dir.path() + "/deep.vert") << vertexShader(true);
  std::ofstream(Dir.path() + "/deep.frag") << nestedWhileLoops(Deepest, true);
  std::vector<std::string> Refused;
  std::vector<vglc_test::SpirvConformanceModule> Modules =
      vglc_test::glslangStageModules(Dir.path(), Dir.path() + "/spv",
                                     "-G --aml --amb", &Refused, 2);
  ASSERT_EQ(Modules.size(), 2u)
      << "glslang refuses " << (Refused.empty() ? "" : Refused.front());
  LinkOutcome Spirv;
  ASSERT_TRUE(vglc_test::runOnStack(vglc_test::DriverThreadStack, [&] {
    LinkSession S;
    // Name order: the fragment module comes first.
    if (S.addSpirv(VGLC_STAGE_VERTEX, Modules[1].words) &&
        S.addSpirv(VGLC_STAGE_FRAGMENT, Modules[0].words))
      Spirv = S.link();
  }));
  EXPECT_EQ(Spirv.Code, 0u) << Spirv.Log.substr(0, 400);
}

// Loop nests in sequence: each keeps the accumulated vector and its
// counters live, so the allocators meet more values than the register file
// holds. Each program links (spilling) or is refused with a line that
// names the limit; none ends in an assertion. One CTest test per size.
class HostileLinkLoopNests : public testing::TestWithParam<size_t> {};

TEST_P(HostileLinkLoopNests, SequentialLoopNestsSpillOrAreRefused) {
  size_t N = GetParam();
  SCOPED_TRACE(std::to_string(N) + " loop nests");
  LinkOutcome L = vglc_test::linkPair(vertexShader(), sequentialLoopNests(N));
  EXPECT_TRUE(linksOrRefuses(L));
}

INSTANTIATE_TEST_SUITE_P(HostileLink, HostileLinkLoopNests,
                         testing::Values(size_t(768), size_t(2000)));

// The patch request on a linked vertex shader, whose metadata has no
// texture-usage words: 32 and one line that says so through the print
// callback, as a driver needs to tell it from a corrupt request.
TEST(HostileLink, PatchRequestOnAVertexShaderSaysWhy) {
  LinkSession S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, vertexShader()));
  ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT,
                    "#version 300 es\nprecision mediump float;\nout vec4 o;\n"
                    "void main() { o = vec4(1.0); }\n"));
  std::vector<std::string> Lines;
  unsigned Code = ~0u;
  S.Inspect = [&](const VGLC_LINKPROGRAM_RESULT &R) {
    ASSERT_NE(R.hwShaders[0], nullptr);
    VGLC_PATCHSHADER_INPUT In{};
    In.hwShaderMetadata = R.hwShaders[0]->metadata;
    VGLC_PATCHSHADER_RESULT Out{};
    S.Client.clearRecords();
    Code = VGLCPatchShader(S.Ctx, &In, &Out);
    EXPECT_EQ(Out.patchedShader, nullptr);
    Lines = S.Client.printCalls();
  };
  ASSERT_EQ(S.link().Code, 0u);
  EXPECT_EQ(Code, vglc::PatchFailed);
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0],
            "VGLCPatchShader: the shader's metadata has no texture-usage "
            "words\n");
}

// A text option of 400,000 blank escapes (2.8 MB of option text) is read in
// one pass: each escape is a blank, the text around them stays.
TEST(HostileLink, OptionTextEscapesParseInLinearTime) {
  VCCContext Ctx;
  auto Request = std::make_unique<CompileRequest>();
  Request->Context = &Ctx;
  const size_t N = 400000;
  std::string Text = "ShaderName=a" + repeat("{space}", N) + "b{spac}e";
  auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(vcc::parseOptionText(Request.get(), Text.data(), Text.size()), 0u);
  double Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start)
          .count();
  EXPECT_LT(Seconds, 1.0);
  ASSERT_NE(Request->ShaderName[0], nullptr);
  EXPECT_EQ(std::string(Request->ShaderName[0]),
            "a" + std::string(N, ' ') + "b{spac}e");
}
