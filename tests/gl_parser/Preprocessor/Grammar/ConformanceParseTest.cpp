//===- ConformanceParseTest.cpp - Conformance shaders through the parsers ===//
//
// Every shader text of a conformance case that must compile goes through the
// preprocessor, its grammar's scanner and parser. The grammar actions do not
// run yet, so structure names are entered into the symbol table beforehand
// (from the preprocessed text), as the structure rules will do. No shader may
// end in a syntax error or a scanner error, except the ones listed with
// their reasons in ConformanceParseDifferences.txt, which must still fail.
//
//===----------------------------------------------------------------------===//
#include "ScanHarness.h"

#include "gl_parser/Include/ExtensionTable.h"
#include "ConformanceCases.h"

#include <fstream>
#include <map>

using namespace scantest;

namespace {

struct ShaderUnit {
  std::string id;
  std::string text;
  int version;
  int stage;
};

int stageCode(const std::string &Name) {
  return Name == "vert"   ? pptest::Vertex
         : Name == "frag" ? pptest::Fragment
         : Name == "geom" ? pptest::Geometry
         : Name == "tesc" ? pptest::TessControl
         : Name == "tese" ? pptest::TessEval
                          : pptest::Compute;
}

std::vector<ShaderUnit> loadPassingUnits(const std::string &Path) {
  std::vector<ShaderUnit> Units;
  for (const vglc_test::ConformanceShader &S : vglc_test::distinctShaders(
           vglc_test::loadConformanceCases(Path), {"pass", "build_successful"},
           vglc_test::ShaderIdentity::Text))
    Units.push_back({S.id, S.text, S.version, stageCode(S.stage)});
  return Units;
}

// The device offers every extension; the version preamble announces them.
std::string preambleFor(int Version) {
  unsigned Bit = Version >= 300 ? 2 : 1;
  std::string Preamble;
  for (const TExtensionInfo &E : extensionTable)
    if (E.versionBits & Bit)
      Preamble += std::string("#define ") + E.name + " 1\n";
  return Preamble + "\n";
}

// The names that follow the word struct in the preprocessed text.
std::vector<std::string> structureNames(const ShaderUnit &U) {
  pptest::Options O = U.version >= 300 ? pptest::essl3(U.version, U.stage)
                                       : pptest::essl100(U.stage);
  O.preamble = preambleFor(U.version);
  pptest::Result R = pptest::preprocess(U.text, O);
  std::vector<std::string> Names;
  for (size_t I = 0; I + 1 < R.tokens.size(); ++I)
    if (R.tokens[I].text == "struct" && R.tokens[I + 1].text != "{")
      Names.push_back(R.tokens[I + 1].text);
  return Names;
}

bool isGrammarError(const std::string &Line) {
  for (const char *Reason : {"Syntax error: ", "Reserved word.", "Unknown char",
                             "Invalid Octal number.", "Integer overflow",
                             "Identifiers can't", "Fatal scanner error"})
    if (Line.find(Reason) != std::string::npos)
      return true;
  return false;
}

std::map<std::string, std::string> loadDifferences() {
  return vglc_test::loadReasonList(std::string(VGLC_SOURCE_DIR) +
                                   "/tests/gl_parser/Preprocessor/Grammar/"
                                   "ConformanceParseDifferences.txt");
}

class ConformanceParse : public PoolTest {};

void sweep(const char *File) {
  std::string Path = std::string(VGLC_SHARED_DIR) + "/conformance/" + File;
  if (!std::ifstream(Path))
    GTEST_SKIP() << Path << " is absent";
  std::vector<ShaderUnit> Units = loadPassingUnits(Path);
  ASSERT_FALSE(Units.empty());
  std::map<std::string, std::string> Differences = loadDifferences();
  ASSERT_FALSE(Differences.empty());
  size_t Checked = 0, Failed = 0, Listed = 0;
  std::string Report;
  for (const ShaderUnit &U : Units) {
    Context C(U.version);
    C.parse.stage = U.stage;
    for (const std::string &Name : structureNames(U))
      C.declareStruct(Name);
    std::string Preamble = preambleFor(U.version);
    ScanRun R;
    auto Run = [&](TGrammarDriver &D) {
      D.initPreprocessor(C.parse, false);
      D.startPreprocessing();
      const char *Pre[] = {Preamble.c_str()};
      const char *Strings[] = {U.text.c_str()};
      if (D.parseStrings(Pre, 1, &C.parse, 0) == 0)
        R.result = D.parseStrings(Strings, 1, &C.parse, 1);
      D.finishPreprocessor();
      D.cleanupScanner();
    };
    if (U.version >= 300) {
      TGrammarDriverEssl3 D;
      Run(D);
    } else {
      TGrammarDriverEssl100 D;
      Run(D);
    }
    ++Checked;
    std::string Errors;
    for (const std::string &L : C.parse.logLines())
      if (isGrammarError(L))
        Errors += "    " + L + "\n";
    bool Expected = Differences.count(U.id) != 0;
    Listed += Expected;
    if (Expected && Errors.empty()) {
      ++Failed;
      Report += U.id + " parses now; remove it from the list\n";
    } else if (!Expected && !Errors.empty() && ++Failed <= 20) {
      Report += U.id + "\n" + Errors;
    }
  }
  EXPECT_EQ(Failed, 0u) << Failed << " of " << Checked << " shaders:\n"
                        << Report;
  EXPECT_GT(Checked, 1000u);
  EXPECT_GT(Listed, 0u);
}

TEST_F(ConformanceParse, Gles2PassingShadersParse) { sweep("gles2.jsonl"); }
TEST_F(ConformanceParse, Gles3PassingShadersParse) { sweep("gles3.jsonl"); }

} // namespace
