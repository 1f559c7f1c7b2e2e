//===- ConformanceRunnerTest.cpp - Compile verdicts of the conformance cases -===//
//
// Compiles every stage of every conformance case through the exported
// interface, as a driver would, and scores the case's compile verdict: a
// compile_fail case must have a stage that is rejected, every other case
// (pass, build_successful, link_fail) must have all its stages accepted;
// compile_or_link_fail cases are not judged until the linker exists. A
// disagreement fails the test unless the committed list names it with its
// reason; a listed case that now agrees fails it too, so the list stays true.
//
//===----------------------------------------------------------------------===//
#include "ConformanceCases.h"
#include "ParallelContexts.h"
#include "ReleaseCompileResult.h"
#include "TestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using namespace vglc_test;

namespace {

// Case id to the reason it is known to disagree.
std::map<std::string, std::string> loadKnownDisagreements() {
  return loadReasonList(
      std::string(VGLC_SOURCE_DIR) +
          "/tests/gl_core/conformance-known-disagreements.txt",
      '\t');
}

// Option word 0, bit 13: no implicit int-to-uint conversion. A driver
// running strict GLSL ES sets it; without it the compiler accepts
// "uint u = 7;" as its own relaxation.
constexpr uint32_t DisableImplicitConv = 1u << 13;

// The code compileStage gives a rejection without a diagnostic.
constexpr unsigned TrappedCode = 0x100;

// One compile through the interface; the records are released again.
unsigned compileStage(TestClient &Client, void *Ctx, uint32_t Stage,
                      const std::string &Text, bool Strict = true) {
  VGLC_SRCSHADER Request{};
  Request.stage = Stage;
  if (Strict)
    Request.options.allVGLCOptions[0] |= DisableImplicitConv;
  Request.source = Text.c_str();
  Request.sourceSize = static_cast<uint32_t>(Text.size() + 1);
  VGLC_COMPILETOIR_RESULT Result{};
  unsigned Code = VGLCCompileToIRShader(Ctx, &Request, &Result);
  // A rejection names its error in the log; code 2 without one is a fatal
  // error trapped inside the compiler, whatever the case expects.
  const char *Log = VGLCInfoLogText(Result.infoLog);
  if (Code == 2 && (!Log || !std::strstr(Log, "ERROR")))
    Code = TrappedCode;
  releaseCompileResult(Client, Result);
  return Code;
}

enum Verdict { Agree, FalseReject, FalseAccept, NotJudged, Trapped };

struct CaseResult {
  Verdict V = NotJudged;
  std::string FirstRejected; // stage name of the first rejected stage
};

CaseResult scoreCase(TestClient &Client, void *Ctx, const ConformanceCase &C) {
  CaseResult R;
  bool AllCompiled = true, AnyTrapped = false;
  for (const ConformanceProgram &P : C.programs)
    for (const auto &[Name, Texts] : P.stages)
      for (const std::string &Text : Texts) {
        unsigned Code = compileStage(Client, Ctx, interfaceStage(Name), Text);
        AnyTrapped |= Code == TrappedCode;
        if (Code != 0) {
          if (AllCompiled)
            R.FirstRejected = Name;
          AllCompiled = false;
        }
      }
  if (AnyTrapped)
    R.V = Trapped;
  else if (C.expect == "compile_or_link_fail")
    R.V = NotJudged;
  else if (C.expect == "compile_fail")
    R.V = AllCompiled ? FalseAccept : Agree;
  else
    R.V = AllCompiled ? Agree : FalseReject;
  return R;
}

void runFile(const char *File) {
  std::string Dir = conformanceDir();
  if (Dir.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  std::vector<ConformanceCase> Cases =
      loadConformanceCases(Dir + "/" + File);
  ASSERT_FALSE(Cases.empty());
  std::map<std::string, std::string> Known = loadKnownDisagreements();

  // One context per thread, as a driver would use them.
  std::vector<CaseResult> Results(Cases.size());
  runOnContexts(Cases.size(), [&](TestClient &Client, void *Ctx, size_t I) {
    Results[I] = scoreCase(Client, Ctx, Cases[I]);
  });

  unsigned Counts[5] = {};
  std::vector<std::string> Unexpected, Stale, Trap;
  for (size_t I = 0; I < Cases.size(); ++I) {
    const CaseResult &R = Results[I];
    ++Counts[R.V];
    if (R.V == Trapped)
      Trap.push_back(Cases[I].id);
    bool Listed = Known.count(Cases[I].id) != 0;
    if ((R.V == FalseReject || R.V == FalseAccept) && !Listed)
      Unexpected.push_back(Cases[I].id + (R.V == FalseReject
                                              ? "  (rejected, expected " +
                                                    Cases[I].expect + "; " +
                                                    R.FirstRejected + ")"
                                              : "  (accepted, expected "
                                                "compile_fail)"));
    if ((R.V == Agree || R.V == NotJudged) && Listed)
      Stale.push_back(Cases[I].id);
  }
  std::printf("%s: %zu cases, %u agree, %u rejected wrongly, %u accepted "
              "wrongly, %u not judged, %u trapped; %zu listed as known\n",
              File, Cases.size(), Counts[Agree], Counts[FalseReject],
              Counts[FalseAccept], Counts[NotJudged], Counts[Trapped],
              static_cast<size_t>(std::count_if(
                  Cases.begin(), Cases.end(),
                  [&](const ConformanceCase &C) { return Known.count(C.id); })));
  EXPECT_TRUE(Unexpected.empty())
      << Unexpected.size() << " disagreements not in the known list:\n"
      << idLines(Unexpected);
  EXPECT_TRUE(Trap.empty()) << Trap.size()
                            << " cases hit a fatal error in the compiler:\n"
                            << idLines(Trap);
  EXPECT_TRUE(Stale.empty()) << Stale.size()
                             << " listed cases now agree; remove them:\n"
                             << idLines(Stale);
}

} // namespace

TEST(ConformanceRunner, Gles2) { runFile("gles2.jsonl"); }
TEST(ConformanceRunner, Gles3) { runFile("gles3.jsonl"); }

// Every stage of the three.js corpus compiles as given (it defines its own
// average(), which ESSL 3.00 allows: it has no such built-in).
TEST(ApplicationShaders, ThreeCompilesAsGiven) {
  std::vector<ApplicationShader> Files = threeShaders();
  if (Files.empty())
    GTEST_SKIP() << "no application shader corpus beside the repository";

  TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  std::vector<std::string> Rejected;
  for (const ApplicationShader &File : Files) {
    std::string Source = readTextFile(File.path);
    ASSERT_FALSE(Source.empty()) << File.path;
    if (compileStage(Client, Ctx, File.stage, Source, /*Strict=*/false) != 0)
      Rejected.push_back(File.name);
  }
  VGLCDestroyContext(Ctx);
  std::ostringstream Msg;
  for (const std::string &R : Rejected)
    Msg << "  " << R << "\n";
  EXPECT_TRUE(Rejected.empty()) << Rejected.size() << " of " << Files.size()
                                << " stages rejected:\n"
                                << Msg.str();
}
