//===- LanguageFeatureTest.cpp - ESSL 3.x features against the language --===//
//
// A table of small shaders written from the GLSL ES 3.00, 3.10 and 3.20
// language specifications, one group per feature: arrays of arrays, the
// members of IO blocks without instance name, the implicit-conversions
// extension, __VERSION__ and line continuation, length() in constant
// expressions, forms the language refuses, and the strict int-to-uint rule.
// Each case records the verdict the compiler must give (compiled through the
// exported interface as a strict driver does) and glslangValidator's; where
// the two differ the case says why.
//
//===----------------------------------------------------------------------===//
#include "ConformanceCases.h"
#include "ReleaseCompileResult.h"
#include "ScopedTempDir.h"
#include "TestClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace vglc_test;

namespace {

enum Verdict : bool { Reject = false, Accept = true };

struct FeatureCase {
  const char *Feature;
  const char *Name;
  const char *Stage; // file extension: vert, tesc, tese, geom, frag, comp
  const char *Source;
  Verdict Expected;
  Verdict Glslang;
  // Why the two verdicts differ; empty when they agree.
  const char *Difference;
};

const FeatureCase Cases[] = {
#include "LanguageFeatures/Cases.inc"
};

// Option word 0, bit 13: no implicit int-to-uint conversion, as a strict
// GLSL ES driver asks.
constexpr uint32_t DisableImplicitConv = 1u << 13;

std::string caseName(const FeatureCase &C) {
  return std::string(C.Feature) + ": " + C.Name + "." + C.Stage;
}

class LanguageFeatureTest : public ::testing::Test {
protected:
  void SetUp() override {
    Client.answerAsTypicalDevice();
    Ctx = VGLCCreateContext(&Client.interface());
    ASSERT_NE(Ctx, nullptr);
  }
  void TearDown() override {
    if (Ctx)
      VGLCDestroyContext(Ctx);
  }

  // The verdict and the info log of one compile.
  bool compile(const FeatureCase &C, std::string &Log) {
    VGLC_SRCSHADER Request{};
    Request.stage = interfaceStage(C.Stage);
    Request.options.allVGLCOptions[0] |= DisableImplicitConv;
    Request.source = C.Source;
    Request.sourceSize = static_cast<uint32_t>(std::strlen(C.Source) + 1);
    VGLC_COMPILETOIR_RESULT Result{};
    unsigned Code = VGLCCompileToIRShader(Ctx, &Request, &Result);
    const char *Text = VGLCInfoLogText(Result.infoLog);
    Log = Text ? Text : "";
    releaseCompileResult(Client, Result);
    return Code == 0;
  }

  TestClient Client;
  void *Ctx = nullptr;
};

TEST_F(LanguageFeatureTest, VerdictsFollowTheLanguage) {
  for (const FeatureCase &C : Cases) {
    std::string Log;
    bool Accepted = compile(C, Log);
    EXPECT_EQ(Accepted, C.Expected == Accept) << caseName(C) << "\n" << Log;
    // A rejection names its reason; an acceptance reports no error.
    if (Accepted)
      EXPECT_EQ(Log.find("ERROR"), std::string::npos) << caseName(C) << Log;
    else
      EXPECT_NE(Log.find("ERROR: "), std::string::npos) << caseName(C);
  }
}

TEST_F(LanguageFeatureTest, EveryDifferenceFromTheReferenceHasItsReason) {
  for (const FeatureCase &C : Cases)
    EXPECT_EQ(C.Expected != C.Glslang, *C.Difference != '\0') << caseName(C);
}

// The recorded glslangValidator verdicts are its real ones.
TEST_F(LanguageFeatureTest, ReferenceVerdictsAreGlslangValidators) {
  if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "glslangValidator is not installed";
  ScopedTempDir Dir("vglc-language");
  constexpr size_t N = sizeof(Cases) / sizeof(Cases[0]);
  std::vector<char> Accepted(N);
  std::atomic<size_t> Next{0};
  std::vector<std::thread> Pool;
  for (unsigned T = 0; T < 8; ++T)
    Pool.emplace_back([&] {
      for (size_t I; (I = Next++) < N;) {
        std::string File =
            "case" + std::to_string(I) + "." + std::string(Cases[I].Stage);
        std::ofstream(File, std::ios::binary) << Cases[I].Source;
        std::string Command = "glslangValidator " + File + " >/dev/null 2>&1";
        Accepted[I] = std::system(Command.c_str()) == 0;
      }
    });
  for (std::thread &T : Pool)
    T.join();
  for (size_t I = 0; I < N; ++I)
    EXPECT_EQ(Accepted[I] != 0, Cases[I].Glslang == Accept)
        << caseName(Cases[I]);
}

} // namespace
