//===- ExtensionBehaviorTest.cpp - What #extension does per stage, version ===//
#include "PreprocessorHarness.h"

#include <gtest/gtest.h>

using namespace pptest;

namespace {
// Feeds #extension directives through the preprocessor and compares the resulting parse context
// with expected row sets, behavior codes and log lines. A row number is both an index into
// extensionTable and a bit position in the 64-bit enabled mask, so rows({6, 10}) is 0x440. Most
// tests go through a helper that picks the options from version and stage; one drives the grammar
// driver by hand because it must change the context before parsing starts. The expectations lean
// on the table's order, so moving a row shifts masks and behavior indexes together.
uint64_t rows(std::initializer_list<unsigned> Rows) {
  uint64_t Set = 0;
  for (unsigned R : Rows)
    Set |= uint64_t(1) << R;
  return Set;
}

// Below 300 the version only selects the ESSL 1.00 options and is not passed on; from 300 up it
// goes to essl3 together with the stage.
Result extension(const std::string &Directives, int Version, int Stage) {
  Options O = Version >= 300 ? essl3(Version, Stage) : essl100(Stage);
  return preprocess(Directives, O);
}

TEST(ExtensionBehavior, EnableSetsPerStageAndVersion) {
  struct Case {
    const char *directive;
    int version;
    int stage;
    uint64_t enabled;
    int behavior; // of every enabled row
  } Cases[] = {
      {"GL_EXT_geometry_shader : enable", 310, Geometry, rows({6, 10}), 2},
      {"GL_EXT_geometry_shader : enable", 310, Compute, 0, 0},
      // Row 5 acts only through rows 6 and 10.
      {"GL_ARB_geometry_shader4 : require", 310, Fragment, rows({6, 10}), 1},
      {"GL_ARB_tessellation_shader : warn", 310, TessEval, rows({8, 10}), 3},
      {"GL_EXT_framebuffer_foveated : enable", 100, Fragment, rows({0, 11, 32}),
       2},
      {"GL_EXT_framebuffer_foveated : enable", 310, Fragment, rows({0, 11, 32}),
       2},
      {"GL_EXT_framebuffer_foveated : enable", 310, Compute, 0, 0},
      {"GL_OES_standard_derivatives : enable", 300, Fragment, 0, 0},
      {"GL_OES_standard_derivatives : enable", 100, Fragment, rows({0}), 2},
      {"GL_OVR_multiview2 : enable", 300, Vertex, rows({26, 27}), 2},
      {"GL_EXT_shader_io_blocks : enable", 300, Vertex, 0, 0},
      {"GL_ANDROID_extension_pack_es31a : enable", 310, Fragment,
       kEssl320CoreExtensions, 2},
      // The pack's rows as each stage allows them.
      {"GL_ANDROID_extension_pack_es31a : enable", 310, Compute,
       kEssl320CoreExtensions & ~rows({6, 8}), 2},
  };
  // A stage or version that does not allow the extension is silent: geometry_shader in Compute
  // leaves the mask at 0 with neither an error nor a log line.
  for (const Case &C : Cases) {
    Result R = extension(std::string("#extension ") + C.directive + "\n",
                         C.version, C.stage);
    EXPECT_FALSE(R.hasError()) << C.directive;
    EXPECT_TRUE(R.log.empty()) << C.directive;
    EXPECT_EQ(R.context.enabled, C.enabled)
        << C.directive << " " << C.version << " stage " << C.stage;
    // Checking all rows, not just the named one, catches side effects. For GL_ARB_geometry_shader4
    // the mask is 0x440, so rows 6 and 10 must hold 1 (require) while row 5, the one written in
    // the directive, must still read EBhDisable.
    for (unsigned Row = 0; Row < kExtensionCount; ++Row)
      EXPECT_EQ(R.context.behavior[Row],
                (C.enabled >> Row) & 1 ? C.behavior : EBhDisable)
          << C.directive << " row " << Row;
  }
}

TEST(ExtensionBehavior, Disable) {
  Result Arb = extension("#extension GL_ARB_geometry_shader4 : require\n"
                         "#extension GL_ARB_geometry_shader4 : disable\n",
                         310, Fragment);
  // Row 5 enables {6, 10} but disables only {6}, so 0x440 loses 0x40 and row 10 keeps the require
  // behavior it got from the first directive.
  EXPECT_EQ(Arb.context.enabled, rows({10}));
  EXPECT_EQ(Arb.context.behavior[6], EBhDisable);
  EXPECT_EQ(Arb.context.behavior[10], EBhRequire);

  Result Pack =
      extension("#extension GL_ANDROID_extension_pack_es31a : enable\n"
                "#extension GL_ANDROID_extension_pack_es31a : disable\n",
                310, Fragment);
  // The pack's enable and disable sets are equal, so disabling it takes back everything that
  // enabling it added.
  EXPECT_EQ(Pack.context.enabled, 0u);

  // Under ESSL 3.20 the pack's rows are core: #extension leaves them alone.
  Result Core = extension("#version 320 es\n"
                          "#extension GL_EXT_gpu_shader5 : disable\n",
                          320, Fragment);
  EXPECT_EQ(Core.context.enabled, kEssl320CoreExtensions);
  EXPECT_EQ(Core.context.behavior[16], EBhEnable);
}

TEST(ExtensionBehavior, UnknownOrUnavailableExtensions) {
  // These three behaviors give the same warning for a name that is not in the table, and the token
  // after the directive still comes through. Only require turns the same text into an error.
  for (const char *Behavior : {"warn", "enable", "disable"}) {
    Result R = extension(std::string("#extension GL_FOO_unknown : ") +
                             Behavior + "\nx",
                         100, Fragment);
    EXPECT_EQ(R.log,
              std::vector<std::string>{
                  "WARNING: 0:1: extension 'GL_FOO_unknown' is not "
                  "supported"})
        << Behavior;
    EXPECT_FALSE(R.hasError()) << Behavior;
    EXPECT_EQ(R.text(), "x");
  }
  Result Require =
      extension("#extension GL_FOO_unknown : require\n", 100, Fragment);
  EXPECT_EQ(Require.log,
            std::vector<std::string>{
                shError("0:1", "extension 'GL_FOO_unknown' is not supported")});

  // A row the device does not offer is unknown, and so is every row when
  // the built-in resources are missing; names compare exactly.
  Options O = essl100();
  Result Lower = preprocess("#extension gl_ext_frag_depth : enable\n", O);
  EXPECT_TRUE(Lower.logContains("extension 'gl_ext_frag_depth' is not"));
  for (bool Missing : {false, true}) {
    // The availability fields have to be changed between building the context and handing it to
    // initPreprocessor, so this case cannot use the extension helper. Index 3 is the row of
    // GL_EXT_frag_depth.
    RecordingGrammarDriver Driver(false);
    TestParseContext PC(100, Fragment);
    if (Missing)
      PC.hasAvailability = false;
    else
      PC.available[3] = 0;
    Driver.initPreprocessor(PC, false);
    Driver.startPreprocessing();
    const char *S[] = {"#extension GL_EXT_frag_depth : require\n"};
    Driver.parseStrings(S, 1, &PC, 1);
    Driver.finishPreprocessor();
    EXPECT_EQ(PC.logLines(),
              std::vector<std::string>{shError(
                  "0:1", "extension 'GL_EXT_frag_depth' is not supported")});
    EXPECT_EQ(PC.enabled, 0u);
  }
}

TEST(ExtensionBehavior, All) {
  const std::string Warning =
      "WARNING: 0:1: extension 'all' can not be activated for current shader "
      "type";
  // Compute allows every row but 5, 6, 7, 8, 27 and 32.
  Result Off = extension("#extension all : disable\n", 310, Compute);
  // One identical line is logged for each row the stage does not allow, hence six copies; the rows
  // themselves are not named in the text.
  EXPECT_EQ(Off.log, std::vector<std::string>(6, Warning));
  EXPECT_EQ(Off.context.enabled, 0u);
  for (int B : Off.context.behavior)
    EXPECT_EQ(B, EBhDisable);
  EXPECT_FALSE(Off.hasError());

  Result Core =
      extension("#version 320 es\n#extension all : disable\n", 320, Compute);
  // Of the six rows compute refuses, 6 and 8 belong to the 3.20 core set and are skipped, which
  // leaves 5, 7, 27 and 32. The position is 0:2 because the version line comes first.
  std::vector<std::string> Four(
      4, "WARNING: 0:2: extension 'all' can not be activated for current "
         "shader type");
  EXPECT_EQ(Core.log, Four);
  EXPECT_EQ(Core.context.enabled, kEssl320CoreExtensions);

  Result Warn = extension("#extension GL_EXT_frag_depth : enable\n"
                          "#extension GL_EXT_framebuffer_foveated : enable\n"
                          "#extension all : warn\n",
                          100, Geometry);
  // Foveated is not allowed in geometry shaders: it did nothing, and "all"
  // warns for it and for the other rows geometry does not allow.
  EXPECT_EQ(Warn.context.enabled, rows({3}));
  // "all : warn" sets the behavior of the allowed rows but adds no bits to the enabled mask, so
  // only row 3, enabled earlier, is in the mask while many rows read EBhWarn.
  for (unsigned Row = 0; Row < kExtensionCount; ++Row) {
    bool Allowed = (extensionTable[Row].stageMask >> Geometry) & 1;
    EXPECT_EQ(Warn.context.behavior[Row], Allowed ? EBhWarn : EBhDisable)
        << Row;
  }
  EXPECT_EQ(Warn.log.size(), 3u); // rows 7, 8 and 32

  Result Enable = extension("#extension all : enable\n", 100, Fragment);
  EXPECT_EQ(Enable.log, std::vector<std::string>{shError(
                            "0:1", "extension 'all' cannot have 'require' or "
                                   "'enable' behavior")});
  EXPECT_EQ(Enable.context.enabled, 0u);
}

TEST(ExtensionBehavior, FlagsOfTwoExtensions) {
  Result On = extension("#extension GL_EXT_shader_implicit_conversions : "
                        "enable\n",
                        310, Vertex);
  EXPECT_TRUE(On.context.implicitConversions);
  Result Off =
      extension("#extension GL_EXT_shader_implicit_conversions : enable\n"
                "#extension GL_EXT_shader_implicit_conversions : disable\n",
                310, Vertex);
  EXPECT_FALSE(Off.context.implicitConversions);

  Result Rate =
      extension("#extension GL_VORX_shader_framebuffer_fetch_rate : enable\n"
                "#extension GL_VORX_shader_framebuffer_fetch_rate : disable\n",
                310, Fragment);
  // Unlike implicitConversions, which follows the later disable, this flag stays set once enabled,
  // even though the row's bit is gone from the mask.
  EXPECT_TRUE(Rate.context.framebufferFetchRate);
  EXPECT_EQ(Rate.context.enabled, 0u);
}

TEST(ExtensionBehavior, UnknownBehaviourWordDisables) {
  Result R = extension("#extension GL_EXT_frag_depth : enable\n"
                       "#extension GL_EXT_frag_depth : maybe\n",
                       100, Fragment);
  EXPECT_EQ(R.log, std::vector<std::string>{
                       shError("0:2", "behavior 'maybe' is not supported")});
  EXPECT_EQ(R.context.enabled, 0u);
  EXPECT_EQ(R.context.behavior[3], EBhDisable);
}

TEST(ExtensionTable, RowsAgreeWithTheirSets) {
  for (unsigned Row = 0; Row < kExtensionCount; ++Row) {
    const TExtensionInfo &E = extensionTable[Row];
    // Masks and table indexes are used interchangeably, which holds only while each row's bit is 1
    // shifted by its index.
    EXPECT_EQ(E.bit, uint64_t(1) << Row);
    // Six stage bits are in use, and a row with none of them set could not be enabled in any
    // stage.
    EXPECT_NE(E.stageMask & 0x3F, 0u) << E.name;
    EXPECT_NE(E.versionBits, 0u) << E.name;
  }
  EXPECT_STREQ(extensionTable[0].name, "GL_OES_standard_derivatives");
  EXPECT_STREQ(extensionTable[40].name, "GL_VORX_YUV_texture_gather");
  EXPECT_EQ(extensionTable[5].enableSet, rows({6, 10}));
  EXPECT_EQ(extensionTable[5].disableSet, rows({6}));
  EXPECT_EQ(extensionTable[23].enableSet, extensionTable[23].disableSet);
  EXPECT_EQ(extensionTable[23].enableSet,
            rows({6, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 22, 23}));
  // Five of the six stage bits are set; row 27 is among the rows that compute refuses.
  EXPECT_EQ(extensionTable[27].stageMask, 0x1Fu);
  EXPECT_EQ(extensionTable[32].enableSet, rows({0, 11, 32}));
}
} // namespace
