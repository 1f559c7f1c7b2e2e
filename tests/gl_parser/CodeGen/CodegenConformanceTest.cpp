//===- CodegenConformanceTest.cpp - Conformance shaders through the IR ----===//
//
// Every shader of a conformance case that must compile, and every stage of
// the three.js corpus, goes through the compile driver with an IR
// generator attached: the compile must succeed with a module that passes
// verifyModule and without an internal or fatal error. The shaders that do
// not yet are listed with their reason (the first error the run reports)
// in CodegenConformanceKnown.txt; a listed shader that now passes fails the
// test until it is taken off the list. VGLC_UPDATE_KNOWN=1 rewrites the
// list from the run.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "CodegenTestSupport.h"
#include "ConformanceCases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace vglc_test;

namespace {

const char *const KnownFile = "CodegenConformanceKnown.txt";

std::string knownPath() {
  return std::string(VGLC_SOURCE_DIR) + "/tests/gl_parser/CodeGen/" +
         KnownFile;
}

// The reason a run failed, in one line; empty when it passed.
std::string failureReason(const CodegenRun &R) {
  auto FirstLine = [](const std::string &Text, size_t At) {
    size_t End = Text.find('\n', At);
    std::string Line = Text.substr(At, End == std::string::npos
                                           ? std::string::npos
                                           : End - At);
    for (char &C : Line)
      if (C == '\t' || C == '\r')
        C = ' ';
    return Line;
  };
  size_t Internal = R.Log.find("Internal compiler error: ");
  if (R.Fatal)
    return "fatal: " + FirstLine(R.Log, 0);
  if (Internal != std::string::npos)
    return FirstLine(R.Log, Internal);
  if (!R.Ok)
    return "compile failed: " + FirstLine(R.Log, 0);
  if (!R.Module)
    return "no module";
  return "";
}

struct Unit {
  std::string id;
  std::string text;
  uint32_t stage;
};

class CodegenConformance : public CodegenFixture {
protected:
  // Runs Units and compares the failures with the list (entries with
  // Prefix belong to this run).
  void sweep(const std::vector<Unit> &Units, const std::string &Prefix) {
    std::map<std::string, std::string> Known = loadReasonList(knownPath(), '\t');
    std::map<std::string, std::string> Failed;
    for (const Unit &U : Units) {
      CodegenRun R = compile(U.stage, U.text);
      std::string Reason = failureReason(R);
      releaseRuns();
      if (!Reason.empty())
        Failed[U.id] = Reason;
    }
    if (std::getenv("VGLC_UPDATE_KNOWN")) {
      rewriteList(Known, Failed, Prefix);
      return;
    }
    std::ostringstream New, Fixed;
    unsigned NewCount = 0, FixedCount = 0;
    for (const auto &[Id, Reason] : Failed)
      if (!Known.count(Id)) {
        ++NewCount;
        New << "  " << Id << "\t" << Reason << "\n";
      }
    for (const Unit &U : Units)
      if (Known.count(U.id) && !Failed.count(U.id)) {
        ++FixedCount;
        Fixed << "  " << U.id << "\n";
      }
    EXPECT_EQ(NewCount, 0u) << NewCount << " of " << Units.size()
                            << " shaders fail and are not listed in "
                            << KnownFile << ":\n"
                            << New.str();
    EXPECT_EQ(FixedCount, 0u) << FixedCount << " listed shaders now pass; "
                              << "take them off " << KnownFile << ":\n"
                              << Fixed.str();
  }

  void rewriteList(const std::map<std::string, std::string> &Known,
                   const std::map<std::string, std::string> &Failed,
                   const std::string &Prefix) {
    std::map<std::string, std::string> Out;
    for (const auto &[Id, Reason] : Known)
      if (Id.compare(0, Prefix.size(), Prefix) != 0)
        Out[Id] = Reason;
    for (const auto &[Id, Reason] : Failed)
      Out[Id] = Reason;
    std::ofstream F(knownPath());
    F << "# Conformance shaders that do not yet reach a verified module "
         "through the\n# code generator: <shader id><TAB><reason>.\n";
    for (const auto &[Id, Reason] : Out)
      F << Id << "\t" << Reason << "\n";
  }

  std::vector<Unit> passingShaders(const std::string &File) {
    std::vector<Unit> Units;
    std::string Dir = conformanceDir();
    if (Dir.empty())
      return Units;
    for (const ConformanceShader &S :
         distinctShaders(loadConformanceCases(Dir + "/" + File), {"pass"},
                         ShaderIdentity::StageAndText))
      Units.push_back({S.id, S.text, interfaceStage(S.stage)});
    return Units;
  }
};

TEST_F(CodegenConformance, Gles2PassShaders) {
  std::vector<Unit> Units = passingShaders("gles2.jsonl");
  if (Units.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  sweep(Units, "gles2.");
}

TEST_F(CodegenConformance, Gles3PassShaders) {
  std::vector<Unit> Units = passingShaders("gles3.jsonl");
  if (Units.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  sweep(Units, "gles3.");
}

TEST_F(CodegenConformance, ThreeStages) {
  std::vector<Unit> Units;
  for (const ApplicationShader &S : threeShaders())
    Units.push_back({"three." + S.name, readTextFile(S.path), S.stage});
  if (Units.empty())
    GTEST_SKIP() << "no application shader corpus beside the repository";
  sweep(Units, "three.");
}

} // namespace
