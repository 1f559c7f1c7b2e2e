//===- ParseContextTest.cpp - Parse context record and diagnostics --------===//
#include "FrontEndContextFixture.h"

#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/Initialize.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include <memory>
#include <string>

namespace {

// Exercises the parse context alone, with null in place of a builder and a compiler context, by
// reading back the log text and the context's public record. Each test gets its contexts from
// make, and they share the fixture's symbol table and info sink, so several contexts alive in one
// test write to the same log. takeLog returns that text and empties the sink, so an exact
// comparison sees just what was written since the last take. Error counts and flags belong to the
// context instead and start at zero with a new one.
TSourceLoc loc(int String, unsigned Line) { return makeSourcePos(String, Line); }

class ParseContextTest : public FrontEndContextTest {
protected:
  // The extension reset runs before the context is handed out, so a test starts with all rows
  // disabled, or with the default set when DefaultExtensions is true. The version reaches the
  // context through the options only; the table is not told.
  std::unique_ptr<TParseContext> make(uint32_t Stage, uint32_t Version,
                                      uint32_t VariablePrecision = 2,
                                      bool DefaultExtensions = false) {
    TCompileOptions O;
    O.version = Version;
    O.variablePrecision = VariablePrecision;
    O.defaultExtensionsOption = DefaultExtensions;
    auto P = std::make_unique<TParseContext>(Table, nullptr, Stage, Sink, O,
                                             nullptr);
    P->initExtensionBehavior();
    return P;
  }
  std::string takeLog() {
    std::string S = Sink.getText();
    // Assigning a fresh sink over the old one keeps its address, which live contexts still refer
    // to.
    Sink = TInfoSink();
    return S;
  }

  // Contexts refer to both members but are locals of the test bodies, so they are gone before the
  // table and the sink are destroyed.
  TSlSymbolTable Table;
  TInfoSink Sink;
};

TEST_F(ParseContextTest, ErrorLineFormats) {
  auto P = make(1, 300);
  // A line is built from severity, string number, line, quoted token, reason, one blank and the
  // extra text. The extra text is empty here, which is why the expected lines end in a blank
  // before the newline.
  struct {
    TSourceLoc Location;
    const char *Reason;
    const char *Token;
    const char *Expected;
  } const Cases[] = {
      {loc(12, 5), "bad thing", "x", "ERROR: 12:5: 'x' : bad thing \n"},
      // No column: the line alone, then a blank before the colon.
      {loc(7, 0), "r", "tok", "ERROR: 7:? : 'tok' : r \n"},
      {loc(3, 2), "r", "", "ERROR: 3:2: '' : r \n"},
      // A reason that begins with a blank gives two blanks.
      {loc(1, 1), " l-value required", "=",
       "ERROR: 1:1: '=' :  l-value required \n"},
      // The string number is signed.
      {loc(-1, 4), "r", "t", "ERROR: -1:4: 't' : r \n"},
      // Lines and string numbers keep all their bits.
      {loc(0, 65535), "r", "t", "ERROR: 0:65535: 't' : r \n"},
      {loc(0, 65536), "r", "t", "ERROR: 0:65536: 't' : r \n"},
      {loc(2, 70000), "r", "t", "ERROR: 2:70000: 't' : r \n"},
      {loc(70000, 9), "r", "t", "ERROR: 70000:9: 't' : r \n"},
      {loc(0, 2147483647), "r", "t", "ERROR: 0:2147483647: 't' : r \n"},
  };
  // One context serves all cases, so numErrors climbs by one per case while errorFlag stays at 1.
  uint32_t Count = 0;
  for (const auto &C : Cases) {
    P->error(C.Location, C.Reason, C.Token, "%s", "");
    EXPECT_EQ(takeLog(), C.Expected);
    EXPECT_EQ(P->numErrors, ++Count);
    EXPECT_EQ(P->errorFlag, 1);
  }
}

TEST_F(ParseContextTest, ErrorTokenIsCountedAndExtraTextIsFormatted) {
  auto P = make(0, 300);
  const char Buffer[] = "identifier_and_more";
  // The reference covers just the first 10 characters and has no terminator after them, so code
  // that printed up to a terminator would show "identifier_and_more".
  P->error(loc(2, 9), "reason", llvm::StringRef(Buffer, 10), "%d-%s", 42, "x");
  EXPECT_EQ(takeLog(), "ERROR: 2:9: 'identifier' : reason 42-x\n");

  // User text handed as an argument stays literal.
  P->error(loc(2, 9), "reason", "t", "%s", "%n%s%d");
  EXPECT_EQ(takeLog(), "ERROR: 2:9: 't' : reason %n%s%d\n");
}

TEST_F(ParseContextTest, ExtraTextIsCutAt399Characters) {
  auto P = make(0, 300);
  std::string Long(500, 'a');
  // The limit holds for the formatted extra text alone: of 500 characters 399 remain, while the
  // prefix, token, reason and final newline are still written in full.
  P->error(loc(1, 1), "r", "t", "%s", Long.c_str());
  EXPECT_EQ(takeLog(), "ERROR: 1:1: 't' : r " + std::string(399, 'a') + "\n");
}

TEST_F(ParseContextTest, MarkErrorAndOtherLines) {
  auto P = make(0, 300);
  // markError records failure silently: the flag is raised, but nothing is counted or logged.
  P->markError();
  EXPECT_EQ(P->errorFlag, 1);
  EXPECT_EQ(P->numErrors, 0u);
  EXPECT_EQ(takeLog(), "");

  auto Q = make(0, 300);
  // Neither call takes a token, and neither touches numErrors or errorFlag, so an internal error
  // by itself does not mark the parse as failed.
  Q->warning(loc(4, 0), "careful");
  Q->internalError(loc(4, 2), "broken");
  EXPECT_EQ(takeLog(), "WARNING: 4:? : careful\nINTERNAL ERROR: 4:2: broken\n");
  EXPECT_EQ(Q->numErrors, 0u);
  EXPECT_EQ(Q->errorFlag, 0);
}

TEST_F(ParseContextTest, RequireExtensionBehaviours) {
  // Bit N of the first word stands for row N of the behavior table, so 1u << 26 pairs with
  // setExtensionBehavior(26).
  constexpr uint32_t Multiview = 1u << 26, Multiview2 = 1u << 27;
  const std::string Refusal =
      "ERROR: 3:1: 'num_views' : requires extension GL_OVR_multiview or "
      "GL_OVR_multiview2 to be enabled \n";

  auto P = make(0, 300);
  // Two empty masks require nothing, so the call passes without any extension enabled; 1 means
  // refused.
  EXPECT_EQ(P->requireExtension(loc(3, 1), 0, 0, "x"), 0);
  EXPECT_EQ(
      P->requireExtension(loc(3, 1), Multiview | Multiview2, 0, "num_views"),
      1);
  EXPECT_EQ(takeLog(), Refusal);
  EXPECT_EQ(P->numErrors, 1u);

  // Either extension passes.
  for (uint32_t Enabled : {Multiview, Multiview2}) {
    auto Q = make(0, 300);
    // The enabled mask decides whether the call passes. In the second round only bit 27 is set,
    // yet row 26 is the one marked as enabled, and the requirement is still met.
    Q->enabledExtensions[0] = Enabled;
    Q->setExtensionBehavior(26, EBhEnable);
    EXPECT_EQ(
        Q->requireExtension(loc(3, 1), Multiview | Multiview2, 0, "num_views"),
        0);
    EXPECT_EQ(takeLog(), "");
  }

  // Warn on the lowest required extension warns, and counts nothing.
  auto W = make(0, 300);
  W->enabledExtensions[0] = Multiview;
  W->setExtensionBehavior(26, EBhWarn);
  EXPECT_EQ(W->requireExtension(loc(5, 2), Multiview | Multiview2, 0, "tok"),
            0);
  EXPECT_EQ(takeLog(),
            "WARNING: 5:2: tok used from extension GL_OVR_multiview\n");
  EXPECT_EQ(W->numErrors, 0u);
  EXPECT_EQ(W->errorFlag, 0);

  // Warn on the enabled one that is not the lowest: no warning.
  auto V = make(0, 300);
  V->enabledExtensions[0] = Multiview2;
  V->setExtensionBehavior(27, EBhWarn);
  EXPECT_EQ(V->requireExtension(loc(5, 2), Multiview | Multiview2, 0, "tok"),
            0);
  EXPECT_EQ(takeLog(), "");

  // A requirement in the second word names row 32 and up; a bit beyond the
  // table is refused as unknown.
  auto S = make(1, 300);
  EXPECT_EQ(S->requireExtension(loc(1, 1), 0, 1, "f"), 1);
  EXPECT_EQ(takeLog(), "ERROR: 1:1: 'f' : requires extension "
                       "GL_EXT_framebuffer_foveated to be enabled \n");
  // Bit 0 of the second word is row 32 + 0. Bit 9 below would be row 41, one past the last row,
  // 40.
  S->enabledExtensions[1] = 1;
  EXPECT_EQ(S->requireExtension(loc(1, 1), 0, 1, "f"), 0);
  EXPECT_EQ(S->requireExtension(loc(1, 1), 0, 1u << 9, "f"), 1);
  EXPECT_EQ(takeLog(),
            "ERROR: 1:1: 'f' : internal error; unknown extension \n");
}

TEST_F(ParseContextTest, ExtensionResetAndDefaultExtensions) {
  auto P = make(1, 300);
  for (uint32_t B : P->extensionBehavior)
    EXPECT_EQ(B, uint32_t(EBhDisable));
  EXPECT_EQ(P->getEnabledExtensions(), 0u);
  EXPECT_NE(findBuiltInResources(), nullptr); // created by the reset
  EXPECT_EQ(P->requireExtension(loc(1, 1), 1, 0, "dFdx"), 1);
  // Drops the refusal just logged, since D writes to the same sink and is expected to leave it
  // empty.
  takeLog();

  auto D = make(1, 300, 2, /*DefaultExtensions=*/true);
  // 0x801 has bits 0 and 11 set, and bit 0 of the second word is row 32, which gives the three
  // rows checked next.
  EXPECT_EQ(D->enabledExtensions[0], 0x801u);
  EXPECT_EQ(D->enabledExtensions[1], 1u);
  for (unsigned Row : {0u, 11u, 32u})
    EXPECT_EQ(D->extensionBehavior[Row], uint32_t(EBhEnable)) << Row;
  EXPECT_EQ(D->extensionBehavior[1], uint32_t(EBhDisable));
  EXPECT_EQ(D->requireExtension(loc(1, 1), 1, 0, "dFdx"), 0);
  EXPECT_EQ(takeLog(), "");
}

TEST_F(ParseContextTest, FlatVaryingNeedsItsPragma) {
  auto P = make(1, 300);
  // This name passes without any switch, so the refusal that follows is particular to the flat
  // varying extension.
  EXPECT_EQ(P->checkNamedExtension(loc(2, 3), "GL_KRB_array_objects"), 0);
  EXPECT_EQ(P->checkNamedExtension(loc(2, 3), "GL_AMD_flat_varying"), 1);
  EXPECT_EQ(takeLog(), "ERROR: 2:3: '' : parse error (GL_AMD_flat_varying "
                       "not enabled) \n");
  P->setFlatVaryingAllowed(true);
  EXPECT_EQ(P->checkNamedExtension(loc(2, 3), "GL_AMD_flat_varying"), 0);
}

TEST_F(ParseContextTest, DefaultPrecisionsByStageAndVersion) {
  // The rows show when Variable counts: stage 1 at 300 with Variable 3 gives 3 and 3, but at 310
  // the same Variable gives 2 and 0. Stages 0 and 5 give 3 and 3 although Variable is 2.
  struct {
    uint32_t Stage, Version, Variable, Int, Float;
  } const Cases[] = {
      {1, 310, 3, 2, 0}, {1, 320, 2, 2, 0}, {0, 310, 2, 3, 3},
      {5, 310, 2, 3, 3}, {3, 310, 2, 3, 3}, {0, 100, 2, 3, 3},
      {5, 300, 2, 3, 3}, {1, 100, 2, 2, 2}, {1, 300, 3, 3, 3},
      {2, 300, 2, 2, 2}, {4, 100, 1, 1, 1},
  };
  for (const auto &C : Cases) {
    auto P = make(C.Stage, C.Version, C.Variable);
    ASSERT_EQ(P->defaultIntPrecision.size(), 1u);
    ASSERT_EQ(P->defaultFloatPrecision.size(), 1u);
    EXPECT_EQ(P->defaultIntPrecision[0], C.Int) << C.Stage << " " << C.Version;
    EXPECT_EQ(P->defaultFloatPrecision[0], C.Float)
        << C.Stage << " " << C.Version;
    // make never sets the table's language itself, so this proves that setting up a context
    // records its stage there.
    EXPECT_EQ(Table.getLanguage(), C.Stage);
  }
}

TEST_F(ParseContextTest, OpaqueDefaultPrecisions) {
  for (uint32_t Version : {100u, 300u, 310u}) {
    auto P = make(1, Version);
    const auto &Map = P->defaultOpaquePrecision;
    // at throws for a missing key, so the checks below look at count before they call Stack.
    auto Stack = [&](uint32_t B) {
      return std::vector<uint32_t>(Map.at(B).begin(), Map.at(B).end());
    };
    for (uint32_t B = 5; B <= 48; ++B) {
      ASSERT_EQ(Map.count(B), 1u) << B;
      // Four types start at 1 and the rest of this range at 0, in each of the three versions.
      bool Low = B == 13 || B == 15 || B == 41 || B == 42;
      EXPECT_EQ(Stack(B), std::vector<uint32_t>{Low ? 1u : 0u}) << B;
    }
    for (uint32_t B = 89; B <= 121; ++B) {
      EXPECT_EQ(Map.count(B), Version >= 300 ? 1u : 0u) << B;
      if (Map.count(B)) {
        EXPECT_EQ(Stack(B), std::vector<uint32_t>{0});
      }
    }
    EXPECT_EQ(Map.count(122), Version >= 310 ? 1u : 0u);
    if (Map.count(122)) {
      EXPECT_EQ(Stack(122), std::vector<uint32_t>{3});
    }
    // Textures and separate samplers get no stack.
    EXPECT_EQ(Map.count(49), 0u);
    EXPECT_EQ(Map.count(60), 0u);
    // 5 to 48 makes 44 entries, 89 to 121 adds 33 and 122 adds one, so version 310 has 78. The
    // total also catches entries outside the ranges checked above.
    EXPECT_EQ(Map.size(),
              44u + (Version >= 300 ? 33u : 0u) + (Version >= 310 ? 1u : 0u));
  }
}

TEST_F(ParseContextTest, NewRecordHasNoLayouts) {
  auto P = make(2, 310);
  EXPECT_EQ(P->geometryLayout.inputPrimitive, 0u);
  EXPECT_EQ(P->geometryLayout.outputPrimitive, 0u);
  EXPECT_EQ(P->geometryLayout.invocations, -1);
  EXPECT_EQ(P->geometryLayout.maxVertices, -1);
  EXPECT_EQ(P->geometryLayout.pendingInvocations, -1);
  for (unsigned I = 0; I < 3; ++I) {
    // The size reads 1 while its declared entry reads -1, so a default can be told from a size of
    // 1 that was declared.
    EXPECT_EQ(P->computeLayout.localSize[I], 1u);
    EXPECT_EQ(P->computeLayout.localSizeDeclared[I], -1);
    EXPECT_EQ(P->computeLayout.localSizeIds[I], -1);
  }
  EXPECT_EQ(P->tessLayout.primitiveMode, 3u);
  EXPECT_EQ(P->tessLayout.spacing, 3u);
  EXPECT_EQ(P->tessLayout.ordering, 2u);
  EXPECT_EQ(P->atomicCounterBindings[31].nextOffset, -1);
  EXPECT_EQ(P->pragmaOptimize, 1);
  EXPECT_EQ(P->atGlobalScope, 1);
  EXPECT_TRUE(P->isFragDataSizingPending());
  EXPECT_TRUE(P->isSecondaryFragDataSizingPending());
  EXPECT_EQ(P->defaultBlockPacking, 1u);
  EXPECT_EQ(P->defaultMatrixLayout, 1u);
}

TEST_F(ParseContextTest, PreprocessorState) {
  auto P = make(1, 310);
  // The calls go through the base class, to show that its interface reaches the record kept in the
  // derived context.
  TParseContextBase &Base = *P;
  EXPECT_EQ(Base.getShaderVersion(), 310);
  EXPECT_EQ(P->version, 310u); // the options read under their own names
  EXPECT_EQ(P->getOptions().variablePrecision, 2u);
  EXPECT_EQ(Base.getShaderStage(), 1);
  EXPECT_EQ(&Base.getInfoSink(), &Sink);
  // The 64-bit mask is split over two words: bit 0 gives 1 in the first, and bit 35 is bit 3 of
  // the second, which gives 8.
  Base.setEnabledExtensions(uint64_t(1) << 35 | 1);
  EXPECT_EQ(P->enabledExtensions[0], 1u);
  EXPECT_EQ(P->enabledExtensions[1], 8u);
  Base.setExtensionBehavior(40, EBhRequire);
  Base.setExtensionBehavior(41, EBhRequire); // beyond the table: ignored
  EXPECT_EQ(P->extensionBehavior[40], uint32_t(EBhRequire));
  // A second entry under the same key replaces the first, so one entry remains, with the value
  // "on".
  Base.setPragmaTableEntry("optimize", "off");
  Base.setPragmaTableEntry("optimize", "on");
  ASSERT_EQ(P->pragmaTable.size(), 1u);
  EXPECT_EQ(P->pragmaTable.begin()->second, "on");
  EXPECT_EQ(Base.getExtensionAvailability(), getBuiltInResources().supported);
}

TEST_F(ParseContextTest, ScannerQueriesFollowTheRecord) {
  auto P = make(4, 300);
  TParseContextBase &Base = *P;
  EXPECT_FALSE(Base.getReachedEndOfInput());
  Base.setReachedEndOfInput(true);
  EXPECT_TRUE(Base.getReachedEndOfInput());
  EXPECT_FALSE(Base.getErrorFlag());
  EXPECT_EQ(Base.getErrorCount(), 0);
  // A plain integer serves as the location here; only the count matters, and the text is dropped
  // at the end.
  P->error(1, "bad", "x", "%s", "");
  EXPECT_EQ(Base.getErrorCount(), 1);
  Base.markError();
  EXPECT_TRUE(Base.getErrorFlag());
  EXPECT_FALSE(Base.isVulkanApi());
  EXPECT_EQ(&Base.getSymbolTable(), &Table);
  takeLog();
}

} // namespace
