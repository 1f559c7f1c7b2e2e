//===- AstRoundTripTest.cpp - Conformance trees through the blob ----------===//
//
// Every shader of a conformance case that must compile is parsed stage by
// stage with a full parse context (the eager built-ins, the lazy built-in
// functions, the version preamble), and its tree goes through the blob:
// write, read, and the tree dump of the rebuilt tree must equal the dump of
// the parsed one. Shaders that do not parse yet are listed with their reason
// in AstRoundTripKnown.txt; a listed shader that now parses fails the test
// until it is taken off the list.
//
//===----------------------------------------------------------------------===//
#include "../MachineIndependent/SemanticFixture.h"

#include "ConformanceCases.h"
#include "GoldenFile.h"

#include "gl_parser/CodeGen/AST_Printer.h"
#include "gl_parser/Include/ExtensionTable.h"
#include "gl_parser/MachineIndependent/BuiltInDeclarers.h"
#include "gl_parser/MachineIndependent/BuiltInVariables.h"
#include "gl_parser/MachineIndependent/Initialize.h"
#include "gl_parser/MachineIndependent/TreeDump.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl100.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl3.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace {

// Turns shader sources into syntax trees and compares two text dumps of each, one taken before and
// one after serialisation. The sweeps load units from a case file and the hand-written test builds
// its own, but both go through parse(), which returns an empty string when it has filled both
// dumps and a problem text otherwise. Callers push the global pool before parse() and pop it
// afterwards, so only the std::string results are used past that point. The built-in variable
// tables are the fixture's shared state: every parse() of a test picks its set from them.
struct ShaderUnit {
  std::string id;
  std::string text;
  uint32_t version;
  uint32_t stage;
};

// Compute is the fallback, so an unknown or misspelt stage name is also treated as compute.
uint32_t stageCode(const std::string &Name) {
  return Name == "vert"   ? EskVertex
         : Name == "frag" ? EskFragment
         : Name == "geom" ? EskGeometry
         : Name == "tesc" ? EskTessControl
         : Name == "tese" ? EskTessEvaluation
                          : EskCompute;
}

std::vector<ShaderUnit> loadPassingUnits(const std::string &Path) {
  std::vector<ShaderUnit> Units;
  // The braces fill ShaderUnit by position. Version and stage are both uint32_t, so swapping those
  // two fields would still compile.
  for (const vglc_test::ConformanceShader &S : vglc_test::distinctShaders(
           vglc_test::loadConformanceCases(Path), {"pass"},
           vglc_test::ShaderIdentity::StageAndText))
    Units.push_back({S.id, S.text, uint32_t(S.version), stageCode(S.stage)});
  return Units;
}

// The keys are shader ids, which sweep() looks up; the reasons serve the reader of the list and
// are not checked here.
std::map<std::string, std::string> loadKnown() {
  return vglc_test::loadReasonList(
      std::string(VGLC_SOURCE_DIR) +
      "/tests/gl_parser/CodeGen/AstRoundTripKnown.txt");
}

std::string dump(TAstNode *Root) {
  TInfoSinkPair Sinks;
  dumpTree(Sinks, Root);
  return Sinks.debug.getText();
}

class AstRoundTrip : public SemanticTest {
protected:
  void SetUp() override {
    // The answers must be in place before the base SetUp, so that anything it asks of the client
    // already has one.
    Client.answerAsTypicalDevice();
    SemanticTest::SetUp();
    // The key table declares the built-in functions.
    setBuiltInFunctionDeclarer(nullptr);
    // The context's limits; the device supports every extension.
    std::vector<uint32_t> Support(NumExtensionSupportWords, 1);
    setBuiltInResources(Ctx->getLimits(), Support.data());
    BuiltIns = std::make_unique<TBuiltInVariableTables>();
  }
  // Reverse order of SetUp: the tables go while what the base class set up still exists.
  void TearDown() override {
    BuiltIns.reset();
    SemanticTest::TearDown();
  }

  // The first error line, or "" when the shader parsed.
  std::string parse(const ShaderUnit &U, std::string &Original,
                    std::string &Rebuilt) {
    // The options of a request without force bits: highp before the
    // rasteriser, mediump after it and in compute shaders.
    TCompileOptions O;
    O.version = U.version;
    // The threshold of 300 is tested again for the symbol table, the built-ins and the grammar
    // driver, and all must agree: 100 takes the ESSL 1.00 path, 310 the ESSL 3 path.
    O.isEssl3 = U.version >= 300;
    uint32_t High = U.stage != EskFragment && U.stage != EskCompute;
    O.highpVariables = O.highpUniforms = O.highpStage = O.highpInputs =
        O.highpOutputs = O.highpBuiltIns = O.highpTexCoords = High;
    O.variablePrecision = O.inputPrecision = O.outputPrecision =
        O.uniformPrecision = O.builtInPrecision = High ? EbpHigh : EbpMedium;
    TSlSymbolTable Table;
    Table.setVersion(U.version);
    Table.setEssl3(U.version >= 300);
    Table.setLanguage(U.stage);
    // This level takes the built-ins inserted below; Run pushes another on top before the shader's
    // own text is parsed.
    Table.push();
    TBuiltInVariableSet &Set =
        BuiltIns->selectSet(U.version, O.builtInPrecision);
    if (U.version < 300) {
      if (U.stage == EskVertex) {
        InitializeTexture100Vertex(Table);
        InitializeBuiltInConstants(Table, O.uniformPrecision);
      } else if (U.stage == EskFragment) {
        InitializeTexture100Fragment(Table, false);
        InitializePointCoord(Table, O.inputPrecision);
        InitializeBuiltInConstants(Table, O.uniformPrecision);
      }
      // Runs for every stage below version 300, including those that matched neither branch above.
      insertBuiltInVariablesESSL1(U.stage, Table, O.builtInPrecision, Set);
    } else {
      // Compute and tessellation evaluation match no branch and get only the common calls that
      // follow.
      if (U.stage == EskVertex) {
        InitializeBuiltInConstants(Table, O.uniformPrecision);
      } else if (U.stage == EskFragment) {
        InitializeDerivatives(Table);
        InitializePointCoord(Table, O.inputPrecision);
        InitializeBuiltInConstants(Table, O.uniformPrecision);
      } else if (U.stage == EskGeometry) {
        InitializeGeometryBuiltIns(Table);
      } else if (U.stage == EskTessControl) {
        InitializeBarrier(Table);
      }
      InitializeVendorBuiltIns(U.stage, Table, Set, O.builtInPrecision);
      InitializeAtomicCounters(Table);
      InitializeMemoryBarriers(Table, U.stage);
      InitializeBlockMatch(Table);
    }
    TInfoSink Log(TInfoSink::KeepText);
    TAstBuilder Builder(Log, true);
    // Context is given the address of this local, so it must be declared first in order to outlive
    // it.
    vglc::DeviceInfo Device = Ctx->getDeviceInfo();
    TParseContext Context(Table, &Builder, U.stage, Log, O, &Device);
    Context.initExtensionBehavior();

    std::string Preamble = getVersionPreamble(false, U.version);
    auto Run = [&](TGrammarDriver &D) {
      D.initPreprocessor(Context, true);
      D.startPreprocessing();
      Table.push();
      InitializeDepthRange(Table, Context);
      const char *Pre[] = {Preamble.c_str()};
      const char *Strings[] = {U.text.c_str()};
      // The shader text is parsed only if the preamble returned 0. The result of the second call
      // is dropped because the checks on Context below detect failure, and the two clean-up calls
      // run either way.
      if (D.parseStrings(Pre, 1, &Context, 0) == 0)
        D.parseStrings(Strings, 1, &Context, 1);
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
    std::string Text = Log.getText();
    // An error flag, an error count or a missing tree is each enough to count as a failure.
    if (Context.getErrorFlag() || Context.getErrorCount() > 0 ||
        !Context.treeRoot) {
      // For the log "WARNING: a\nERROR: b\n", At is 11 and the newline is at 19, so 8 characters,
      // "ERROR: b", are taken. Without a closing newline substr stops at the end of the text.
      size_t At = Text.find("ERROR: ");
      std::string First = At == std::string::npos
                              ? "no tree"
                              : Text.substr(At, Text.find('\n', At) - At);
      return First.empty() ? "no tree" : First;
    }

    TAstBlobParseInfo Info;
    Info.ShaderKind = U.stage;
    Info.Version = U.version;
    Info.SymbolTable = &Table;
    AST_Printer Writer(nullptr, "roundtrip", &Info);
    // write() is not told the buffer's size, so the blob must be sized by computeSize() for the
    // same root.
    uint32_t Size = Writer.computeSize(Context.treeRoot);
    std::vector<uint8_t> Blob(Size);
    Writer.write(Context.treeRoot, Blob.data());
    // Unlike the writer, the reader gets no parse info, so it is not handed the symbol table of
    // the original parse.
    AST_Printer Reader(nullptr, "roundtrip", nullptr);
    std::unique_ptr<TAstBlobShader> Shader =
        Reader.readShader(Blob.data(), Size);
    // Both dumps are made here because the caller pops the pool as soon as parse() returns.
    Original = dump(Context.treeRoot);
    // A blob that cannot be read still returns "", but the placeholder differs from a real dump,
    // so the caller's comparison fails.
    Rebuilt = Shader ? dump(Shader->Root) : "<not read>";
    return "";
  }

  void sweep(const char *File) {
    std::string Path = std::string(VGLC_SHARED_DIR) + "/conformance/" + File;
    if (!std::ifstream(Path))
      GTEST_SKIP() << Path << " is absent";
    std::vector<ShaderUnit> Units = loadPassingUnits(Path);
    // An absent file skips the test, but a present file that yields no units fails it, so an empty
    // sweep cannot pass.
    ASSERT_FALSE(Units.empty());
    std::map<std::string, std::string> Known = loadKnown();
    size_t Same = 0, Failed = 0;
    std::string Report;
    for (const ShaderUnit &U : Units) {
      std::string Original, Rebuilt, Problem;
      GetGlobalPoolAllocator().push();
      try {
        Problem = parse(U, Original, Rebuilt);
      } catch (const vgpu::FatalError &E) {
        Problem = std::string("fatal: ") + E.what();
      }
      // Placed after the catch so that the pool is popped after a fatal error too, keeping push
      // and pop paired for the next shader.
      GetGlobalPoolAllocator().pop();
      // Two dumps without content would compare equal, so a main must appear first. Each check
      // runs only while Problem is empty, which keeps the earliest cause.
      if (Problem.empty() && Original.find(" main") == std::string::npos)
        Problem = "no main in the dump";
      if (Problem.empty() && Original != Rebuilt)
        Problem = "dumps differ";
      Same += Problem.empty();
      bool Listed = Known.count(U.id) != 0;
      // A listed shader that still fails adds to neither counter: with 100 units, 4 of them listed
      // and failing, the line printed below says 96 of 100 and the test passes.
      if (Listed && Problem.empty()) {
        ++Failed;
        // Stale entries are all reported, yet they use up the limit below: after 3 of them, only
        // 17 unlisted failures are still printed, though all are counted.
        Report += U.id + " round-trips now; remove it from the list\n";
      } else if (!Listed && !Problem.empty() && ++Failed <= 20) {
        Report += U.id + " " + Problem + "\n";
      }
    }
    std::printf("%s: %zu of %zu passing shaders round-trip\n", File, Same,
                Units.size());
    EXPECT_EQ(Failed, 0u) << Failed << " of " << Units.size() << ":\n"
                          << Report;
  }

  // Made once the pool exists.
  std::unique_ptr<TBuiltInVariableTables> BuiltIns;
};

// Arrays of arrays keep every dimension in the dump and through the blob:
// declarations, constructors with implicit sizes, indexing of each level,
// length() of each level, parameters, returns and struct members.
TEST_F(AstRoundTrip, ArraysOfArraysKeepEveryDimension) {
  // The raw string starts directly with #version, since ESSL 3 wants it on the first line. Version
  // 310 is the first ESSL with arrays of arrays.
  ShaderUnit U{"arrays-of-arrays", R"glsl(#version 310 es
precision mediump float;
struct S { float m[2][3]; };
uniform vec4 u[2][2];
out vec4 o;
float[2][3] make(float a) {
  return float[][](float[](a, 2.0, 3.0), float[](4.0, 5.0, a));
}
float pick(float x[2][3], int i) { return x[i][2]; }
void main() {
  float x[2][3] = make(1.0);
  S s = S(x);
  float y[][3] = float[][3](float[3](1.0, 2.0, 3.0), float[3](4.0, 5.0, 6.0));
  bool same = x == y;
  o = vec4(pick(s.m, 1), float(x[0].length()), same ? 1.0 : 0.0, 1.0) +
      u[1][0];
}
)glsl",
               310, EskFragment};
  std::string Original, Rebuilt;
  GetGlobalPoolAllocator().push();
  std::string Problem = parse(U, Original, Rebuilt);
  GetGlobalPoolAllocator().pop();
  // Stops here on a problem, because the dumps may be unfilled and comparing them would say
  // nothing.
  ASSERT_EQ(Problem, "");
  EXPECT_EQ(Original, Rebuilt);

  // A dimension lost in parsing would be missing from both dumps and leave them equal; the golden
  // text catches that case.
  vglc_test::expectGoldenText(std::string(VGLC_SOURCE_DIR) +
                                  "/tests/gl_parser/CodeGen/ArraysOfArrays.ast",
                              Original);
}

// One test per case file, so an absent file skips only its own sweep.
TEST_F(AstRoundTrip, Gles2PassingShaders) { sweep("gles2.jsonl"); }
TEST_F(AstRoundTrip, Gles3PassingShaders) { sweep("gles3.jsonl"); }

} // namespace
