//===- ConformanceLinkTest.cpp - Link verdicts of the conformance cases ---===//
//
// Compiles every stage of every conformance case through the exported
// interface and links each program whose stages all compiled. A link_fail
// case must fail with code 4 and an "Error: " line; a pass or
// build_successful case must link, or end with code 4 at a link step that
// is not built yet (no "Error: " line); a compile_or_link_fail case may fail
// either way. A disagreement fails the test unless the committed list names
// it with its reason, and a listed case that agrees fails it too.
//
//===----------------------------------------------------------------------===//
#include "ConformanceCases.h"
#include "ParallelContexts.h"
#include "ReleaseCompileResult.h"
#include "TestClient.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>

using namespace vglc_test;

namespace {

// Scores the linker against the expected verdicts of the conformance corpus. runFile loads the
// cases, drops those that concern only compiling, and hands the rest to several contexts;
// scoreCase links each program of a case through linkProgram and folds the verdicts into one
// result. The counting and the comparison with the known list happen afterwards on one thread, so
// the workers share nothing but a results vector in which each owns one element. Every compile
// result has to outlive the link that uses its shader, and is released after it.
constexpr uint32_t DisableImplicitConv = 1u << 13;

// The file has an identifier and a reason on each line, split by a tab; callers here look only at
// whether an identifier is present.
std::map<std::string, std::string> loadList(const char *Name) {
  return loadReasonList(std::string(VGLC_SOURCE_DIR) + "/tests/gl_core/" + Name,
                        '\t');
}

// Failed needs code 4 and an error line, AbsentStep code 4 with the missing-backend text and no
// error line. Other takes the remaining nonzero outcomes, and NotCompiled means that a stage
// failed to compile or that there was none.
enum class LinkVerdict { Linked, Failed, AbsentStep, Other, NotCompiled };

struct CaseResult {
  // Stays false when a stage did not compile in a case that is about linking; such a case enters
  // neither the agreement counts nor the two failure lists.
  bool Judged = false;
  bool Agrees = false;
  bool AtAbsentStep = false;
  // First line of the first failing program's log, used only in the report.
  std::string Detail;
};

bool hasErrorLine(const std::string &Log) {
  // The prefix counts only at the start of a line: "note\nError: x" matches, "an Error: x" does
  // not.
  return Log.rfind("Error: ", 0) == 0 || Log.find("\nError: ") != std::string::npos;
}

// Compiles and links one program; Log gets the link's info log.
LinkVerdict linkProgram(TestClient &Client, void *Ctx,
                        const ConformanceProgram &P, bool Separable,
                        std::string &Log) {
  std::vector<VGLC_SRCSHADER_IRSHADER> Shaders;
  std::vector<VGLC_COMPILETOIR_RESULT> Results;
  bool Compiled = true;
  // One stage may have several source texts, and each becomes a shader of its own in the link.
  for (const auto &[Name, Texts] : P.stages)
    for (const std::string &Text : Texts) {
      VGLC_SRCSHADER Request{};
      Request.stage = interfaceStage(Name);
      Request.options.allVGLCOptions[0] |= DisableImplicitConv;
      Request.source = Text.c_str();
      // The size includes the terminating zero: a text of 10 characters is passed as 11.
      Request.sourceSize = static_cast<uint32_t>(Text.size() + 1);
      VGLC_COMPILETOIR_RESULT Result{};
      unsigned Code = VGLCCompileToIRShader(Ctx, &Request, &Result);
      // The loop goes on after a failure, so that every result is recorded and released at the
      // end.
      if (Code != 0 || !Result.irShader)
        Compiled = false;
      VGLC_SRCSHADER_IRSHADER S{};
      // The link sees the same options the stage was compiled with.
      S.options = Request.options;
      S.irShader = Result.irShader;
      Shaders.push_back(S);
      Results.push_back(Result);
    }
  LinkVerdict V = LinkVerdict::NotCompiled;
  if (Compiled && !Shaders.empty()) {
    // Pointers are taken only now that Shaders is complete; a later push_back could move the
    // elements and leave them dangling.
    std::vector<VGLC_SRCSHADER_IRSHADER *> List;
    for (VGLC_SRCSHADER_IRSHADER &S : Shaders)
      List.push_back(&S);
    VGLC_LINKPROGRAM_DATA Data{};
    if (Separable)
      Data.flags |= VGLC_LINK_SSO;
    VGLC_LINKPROGRAM_RESULT Result{};
    unsigned Code = VGLCLinkProgram(Ctx, unsigned(List.size()), List.data(),
                                    &Data, &Result);
    // Copied into the caller's string before the result that owns the text is freed.
    Log = Result.infoLog ? VGLCInfoLogText(Result.infoLog) : "";
    VGLC_METADATA_FREE Release = Client.releaseRecord(VGLC_FREE_ALL);
    freeVGLCLinkResult(&Release, Result);
    // A backend pass this build lacks.
    bool Absent = Log.find("backend passes not available") != std::string::npos;
    // The order matters: a log with both an error line and the missing-backend text is a real link
    // failure, so that test comes before the absent step.
    if (Code == 0)
      V = LinkVerdict::Linked;
    else if (Code == 4 && hasErrorLine(Log))
      V = LinkVerdict::Failed;
    else if (Code == 4 && Absent)
      V = LinkVerdict::AbsentStep;
    else
      V = LinkVerdict::Other;
  }
  // Runs for programs that never reached the link too, and only after it, because the shader
  // records point into these results.
  for (const VGLC_COMPILETOIR_RESULT &R : Results)
    releaseCompileResult(Client, R);
  return V;
}

CaseResult scoreCase(TestClient &Client, void *Ctx, const ConformanceCase &C) {
  CaseResult R;
  bool AnyNotCompiled = false, AnyFailed = false, AllLinkedOrAbsent = true;
  bool AnyAbsent = false, AnyOther = false;
  for (const ConformanceProgram &P : C.programs) {
    std::string Log;
    LinkVerdict V = linkProgram(Client, Ctx, P, C.separable, Log);
    AnyNotCompiled |= V == LinkVerdict::NotCompiled;
    AnyFailed |= V == LinkVerdict::Failed;
    AnyAbsent |= V == LinkVerdict::AbsentStep;
    AnyOther |= V == LinkVerdict::Other;
    if (V != LinkVerdict::Linked && V != LinkVerdict::AbsentStep)
      AllLinkedOrAbsent = false;
    if ((V == LinkVerdict::Failed || V == LinkVerdict::Other) &&
        R.Detail.empty()) {
      size_t End = Log.find('\n');
      R.Detail = Log.substr(0, End);
    }
  }
  // Decided before the early return below, since a failed compile is a valid answer for this kind
  // of case.
  if (C.expect == "compile_or_link_fail") {
    R.Judged = true;
    R.Agrees = AnyNotCompiled || AnyFailed;
    return R;
  }
  if (AnyNotCompiled)
    return R;
  R.Judged = true;
  if (C.expect == "link_fail") {
    // One program that fails properly is enough; an outcome of Other does not satisfy a link_fail
    // case.
    R.Agrees = AnyFailed;
  } else {
    R.Agrees = AllLinkedOrAbsent && !AnyOther;
    R.AtAbsentStep = R.Agrees && AnyAbsent;
  }
  return R;
}

void runFile(const char *File) {
  std::string Dir = conformanceDir();
  if (Dir.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  std::vector<ConformanceCase> All = loadConformanceCases(Dir + "/" + File);
  ASSERT_FALSE(All.empty());
  std::map<std::string, std::string> CompileList =
      loadList("conformance-known-disagreements.txt");
  std::map<std::string, std::string> Known = loadList("conformance-link-known.txt");
  std::vector<ConformanceCase> Cases;
  // Cases that expect a compile failure, or whose compile verdict is already listed as differing,
  // cannot say anything about linking.
  for (ConformanceCase &C : All)
    if (C.expect != "compile_fail" && !CompileList.count(C.id))
      Cases.push_back(std::move(C));

  // Full size from the start, so workers write separate elements without a lock.
  std::vector<CaseResult> Results(Cases.size());
  runOnContexts(Cases.size(), [&](TestClient &Client, void *Ctx, size_t I) {
    Results[I] = scoreCase(Client, Ctx, Cases[I]);
  });

  unsigned FailAgree = 0, FailJudged = 0, PassAgree = 0, PassJudged = 0,
           Absent = 0, Listed = 0;
  std::vector<std::string> Unexpected, Stale;
  for (size_t I = 0; I < Cases.size(); ++I) {
    const ConformanceCase &C = Cases[I];
    const CaseResult &R = Results[I];
    bool IsListed = Known.count(C.id) != 0;
    // Counts every listed case of this file, including those that are not judged.
    Listed += IsListed;
    if (!R.Judged)
      continue;
    // A compile_or_link_fail case falls in neither count but is still held against the known list
    // below.
    if (C.expect == "link_fail") {
      ++FailJudged;
      FailAgree += R.Agrees;
    } else if (C.expect == "pass" || C.expect == "build_successful") {
      ++PassJudged;
      PassAgree += R.Agrees;
      Absent += R.AtAbsentStep;
    }
    // An empty detail means that no program ended in Failed or Other, which the message reports as
    // "linked".
    if (!R.Agrees && !IsListed)
      Unexpected.push_back(C.id + "  (expected " + C.expect + "; " +
                           (R.Detail.empty() ? "linked" : R.Detail) + ")");
    // Keeps the list from outliving its reasons: once a case agrees, its entry has to go.
    if (R.Agrees && IsListed)
      Stale.push_back(C.id);
  }
  std::printf("%s: link_fail %u/%u, pass %u/%u (%u at an absent step), %u "
              "known\n",
              File, FailAgree, FailJudged, PassAgree, PassJudged, Absent,
              Listed);
  // Pushes the summary out of the buffer before the expectations report.
  std::fflush(stdout);
  EXPECT_TRUE(Unexpected.empty())
      << Unexpected.size() << " disagreements not in the known list:\n"
      << idLines(Unexpected);
  EXPECT_TRUE(Stale.empty()) << Stale.size()
                             << " listed cases now agree; remove them:\n"
                             << idLines(Stale);
}

} // namespace

TEST(ConformanceLink, Gles2) { runFile("gles2.jsonl"); }
TEST(ConformanceLink, Gles3) { runFile("gles3.jsonl"); }
