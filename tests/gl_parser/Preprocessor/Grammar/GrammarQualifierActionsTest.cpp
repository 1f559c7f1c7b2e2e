//===- GrammarQualifierActionsTest.cpp - Qualifier and block rule actions -===//
//
// Whole sources through both grammars over a real parse context for the
// messages of blocks, precision statements, qualifier-only declarations,
// qualifiers and layouts; the layout identifiers without value as a table;
// the qualifier merge and the qualified declaration types on the actions.
//
//===----------------------------------------------------------------------===//
#include "../../MachineIndependent/SemanticFixture.h"

#include "gl_parser/Preprocessor/Grammar/GrammarActions.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl100.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl3.h"

#include "WholeSourceParse.h"

namespace {

// The tests work at two depths on the same parse context P. parse() and parseAs() send a whole
// source through a grammar, while actions() lets a test call single rule actions with values it
// builds itself. Either way messages collect in the fixture's log, and takeLog() hands them over
// and empties it, so each expectation sees only what was reported since the last call.
class QualifierActionsTest : public SemanticTest {
protected:
  // The returned object is bound to the current *P. A test that calls make() again has to ask for
  // new actions before it goes on, as the tests below do.
  TGrammarActions actions(bool Essl100 = false) {
    return TGrammarActions(*P, Essl100);
  }
  // For tests that name their grammar in the code. P is kept between calls, so a second source
  // sees the names, defaults and layouts the first one left behind; call fresh() or make() where
  // that is not wanted.
  template <class Driver> std::string parse(const char *Source) {
    parseWholeSource<Driver>(*P, Source);
    return takeLog();
  }
  // The run-time twin of parse(), for tables where each row chooses its grammar by a flag.
  std::string parseAs(bool Essl3, const char *Source) {
    parseWholeSource(Essl3, *P, Source);
    return takeLog();
  }
  // A parse context over a new symbol table, so each source declares its
  // names afresh.
  void fresh(uint32_t Stage, uint32_t Version, bool Vulkan = false) {
    // The context goes first, so none is left over a table that has already been destroyed.
    P.reset();
    Table = std::make_unique<TSlSymbolTable>();
    // Two levels make the current scope the global one. One more push is enough to draw "only
    // allowed at global scope", which later tests use on purpose.
    Table->push();
    Table->push();
    make(Stage, Version, Vulkan);
  }
  // The fixture's context supports no extension; the tests that need one
  // enable its row directly.
  void enable(unsigned Row) {
    // The shifted one must be 64 bits wide, since row 35 would not fit in a 32-bit mask. The or
    // keeps rows that are already on. Callers run initExtensionBehavior() first and enable rows
    // after it.
    P->setEnabledExtensions(P->getEnabledExtensions() | uint64_t(1) << Row);
  }
  // These are bit positions in the enabled-extension mask, not masks: row 4 is the bit with value
  // 16.
  static constexpr unsigned RowYuvTarget = 4;
  static constexpr unsigned RowBlendFuncExtended = 35;
};

// Each case: the lines the log must hold (every "|"-separated piece once at
// least, in order) or, for "", a clean parse.
struct SourceCase {
  // Chooses the driver: true runs the ESSL 3 grammar, false the ESSL 1.00 one.
  bool Essl3;
  // 0 is vertex, 1 fragment, 2 geometry, 4 tessellation evaluation and 5 compute.
  uint32_t Stage;
  // This sets up the context and is separate from the #version line inside the source. Keep the
  // two equal in a new row; ESSL 1.00 rows carry no #version line and use 100.
  uint32_t Version;
  const char *Source;
  const char *Expected;
};

// Only "" is a strict check, as it wants an empty log. Any other expectation is a search for
// pieces, so further messages before, between or after them do not fail the row.
void expectLog(const std::string &Log, const SourceCase &C) {
  if (!*C.Expected) {
    EXPECT_EQ(Log, "") << C.Source;
    return;
  }
  llvm::StringRef Rest(C.Expected);
  // The search position moves past each piece found, which is what enforces the order. For
  // "requires extension X|ERROR: 0:2: Y" the second piece is looked for only behind the end of the
  // first, so the same two messages the other way round would fail.
  size_t From = 0;
  while (!Rest.empty()) {
    // Since '|' separates pieces, an expected message cannot contain that character itself.
    // Without one, the whole string is a single piece and its messages must be adjacent in the
    // log.
    auto [Piece, Tail] = Rest.split('|');
    size_t At = Log.find(Piece.str(), From);
    // A non-fatal check, so one run lists each missing piece of a row, with the log and the source
    // that produced it.
    EXPECT_NE(At, std::string::npos) << "missing '" << Piece.str() << "' in\n"
                                     << Log << "for\n"
                                     << C.Source;
    // A missing piece leaves the position where it was, so the pieces after it are still judged on
    // their own.
    if (At != std::string::npos)
      From = At + Piece.size();
    Rest = Tail;
  }
}

// Rows with "" matter as much as the messages: they show that a form refused in one version is
// accepted in another. The block "in IOB" needs an extension at 3.10 and parses cleanly at 3.20,
// and "precise out" behaves the same way.
TEST_F(QualifierActionsTest, BlockPrecisionAndQualifierOnlyMessages) {
  const SourceCase Cases[] = {
      // A second block of the same name finds it as a type name.
      {true, 1, 300,
       "#version 300 es\nuniform Blk { float f; } b;\n"
       "uniform Blk { float g; } c;\n",
       "ERROR: 0:3: '' :  Interface block redefinition.\n"},
      {true, 1, 300,
       "#version 300 es\nstruct Blk { float f; };\nuniform Blk { float g; };\n",
       "ERROR: 0:3: '' :  Interface block redefinition.\n"},
      {true, 1, 300,
       "#version 300 es\nuniform U { struct S { float x; } s; };\n",
       "ERROR: 0:2: 'S' : nested structure definition not allowed \n"},
      {true, 1, 310, "#version 310 es\nin IOB { float f; } b;\n",
       "requires extension GL_EXT_shader_io_blocks"},
      {true, 1, 320,
       "#version 320 es\nprecision highp float;\nin IOB { float f; } b;\n", ""},
      // Both the header and the block service require the extension.
      {true, 0, 310,
       "#version 310 es\nout gl_PerVertex { vec4 gl_Position; };\n",
       "ERROR: 0:2: 'gl_PerVertex' : requires extension "
       "GL_EXT_shader_io_blocks "
       "to be enabled \n|GL_EXT_shader_io_blocks"},
      {true, 0, 300, "#version 300 es\nuniform gl_B { vec4 p; };\n",
       "reserved built-in name"},
      {true, 0, 300, "#version 300 es\ninvariant undeclared;\n",
       "Invalid declaration, undefined variable name"},
      {true, 0, 300,
       "#version 300 es\nuniform U2 { float f; } u[2];\n"
       "uniform V { float g; } v[];\n",
       "ERROR: 0:3: '' : IO Block wrong declaration \n"},
      {true, 1, 300,
       "#version 300 es\nprecision lowp mat4;\nprecision highp vec2;\n",
       "ERROR: 0:2: 'Default Precision Qualifier' :  invalid type Type for "
       "default precision qualifier can only be float, int, image, atomic "
       "counter, or a sampler\n"
       "ERROR: 0:3: 'Default Precision Qualifier' :  invalid type Type for "
       "default precision qualifier can only be float, int, image, atomic "
       "counter, or a sampler\n"},
      {false, 1, 100, "precision lowp vec4;\n",
       "ERROR: 0:1: 'Default Precision Qualifier' :  invalid type Type for "
       "default precision qualifier can only be float, int, or a sampler\n"},
      {true, 1, 300, "#version 300 es\nlayout(std430) uniform;\n",
       "ERROR: 0:2: '' :  UBO block layout can not be std430\n"},
      {true, 1, 300, "#version 300 es\nlayout(binding = 2) uniform;\n",
       "ERROR: 0:2: '' : can not specify binding id for a UBO without struct "
       "body \n"},
      {true, 1, 310, "#version 310 es\nlayout(binding = 2) buffer;\n",
       "can not specify binding id for a SSBO without struct body"},
      {true, 1, 300, "#version 300 es\nlayout(std140, row_major) uniform;\n",
       ""},
      // Qualifier keywords and their merge.
      {true, 0, 300, "#version 300 es\ninout vec4 v;\n",
       "ERROR: 0:2: 'global inout' :  supported in fragment shaders only  \n"
       "|requires extension GL_EXT_shader_framebuffer_fetch"},
      {true, 1, 310, "#version 310 es\nprecise out vec4 p;\n",
       "requires extension GL_EXT_gpu_shader5"},
      {true, 1, 320,
       "#version 320 es\nprecision mediump float;\nprecise out vec4 p;\n", ""},
      {true, 1, 300, "#version 300 es\nin flat vec4 v;\n",
       "ERROR: 0:2: '' : Invalid qualifier order \n"
       "ERROR: 0:2: '' : smooth/flat should only preceed in/centroid in/out "
       "centroid out \n"},
      {true, 1, 300, "#version 300 es\nin int i;\n",
       "ERROR: 0:2: 'Int type Varying input' : must be declared flat \n"},
      {true, 1, 300, "#version 300 es\nlayout(binding = 1) uniform float f;\n",
       "Binding is only allow for sampler/image/atomic and interface block"},
      {true, 1, 300, "#version 300 es\nlayout(index = 1) out vec4 c;\n",
       "ERROR: 0:2: '' : layout qualifier 'index' can not be specified without "
       "the 'location' qualifier. \n"},
      // ESSL 1.00 qualifier forms.
      {false, 1, 100, "attribute vec4 a;\n",
       "ERROR: 0:1: 'attribute' :  supported in vertex shaders only  \n"},
      {false, 0, 100, "attribute int a;\n",
       "ERROR: 0:1: 'attribute' : cannot be bool or int \n"},
      {false, 0, 100, "invariant invariant varying vec4 v;\n",
       "ERROR: 0:1: 'varying' :  multiple same type qualifiers not allowed\n"},
      {false, 0, 100, "flat invariant varying vec4 v;\n",
       "ERROR: 0:1: '' : parse error (GL_AMD_flat_varying not enabled) \n"},
      {false, 0, 100, "invariant flat varying vec4 v;\nvarying vec4 w;\n",
       "ERROR: 0:1: '' : parse error (GL_AMD_flat_varying not enabled) \n"},
  };
  for (const SourceCase &C : Cases) {
    // Several rows declare the same names, such as Blk, IOB or v. With a shared table the second
    // of them would be reported as a redefinition and hide the message under test.
    fresh(C.Stage, C.Version);
    P->initExtensionBehavior();
    // Needed by the row with layout(index = 1): with the extension on, what remains to be reported
    // is the missing location. The other rows do not depend on it.
    enable(RowBlendFuncExtended);
    expectLog(parseAs(C.Essl3, C.Source), C);
    // A block that is reported must still be left properly. If insideBlock stayed above zero, the
    // declarations after the faulty block would be taken as being inside it.
    EXPECT_EQ(P->insideBlock, 0u) << C.Source;
  }
}

// Covers layouts as the grammar assembles them, where ids meet each other within one list and
// across declarations. LayoutIdDecisionList below covers the same ids one at a time.
TEST_F(QualifierActionsTest, LayoutMessagesOfWholeSources) {
  const SourceCase Cases[] = {
      {true, 0, 300, "#version 300 es\nlayout(yuv) out;\n",
       "ERROR: 0:2: 'yuv' :  supported in fragment shaders only  \n"},
      {true, 1, 300,
       "#version 300 es\n"
       "layout(yuv, location = 0) out;\nlayout(location = 0, yuv) out;\n",
       "ERROR: 0:2: '' : layout 'yuv' can not be combined with other layout "
       "qualifiers. \n"
       "ERROR: 0:3: '' : layout 'yuv' can not be combined with other layout "
       "qualifiers. \n"},
      {true, 1, 300, "#version 300 es\nlayout(STD140) uniform;\n",
       "ERROR: 0:2: 'STD140' : not a legal layout qualifier id \n"},
      {true, 0, 300, "#version 300 es\nlayout(triangles) in;\n",
       "ERROR: 0:2: 'triangles' : not a legal layout qualifier id \n"},
      {true, 4, 310,
       "#version 310 es\nlayout(triangles, triangles) in;\n"
       "layout(quads) in;\n",
       "ERROR: 0:3: '' : primitive mode already specified and it is not quads "
       "\nERROR: 0:3: 'quads' : not a legal layout qualifier id \n"},
      {true, 2, 310, "#version 310 es\nlayout(points, triangles) in;\n",
       "ERROR: 0:2: '' : layout qualifier does not match existing one \n"},
      {true, 2, 310,
       "#version 310 es\nlayout(points) in;\n"
       "layout(triangle_strip) out;\n",
       ""},
      {true, 1, 300, "#version 300 es\nlayout(early_fragment_tests) in;\n",
       "ERROR: 0:2: 'early_fragment_tests' : not a legal layout qualifier id "
       "\n"},
      {true, 1, 310, "#version 310 es\nlayout(blend_support_foo) out;\n",
       "requires extension GL_KHR_blend_equation_advanced"
       "|ERROR: 0:2: 'blend_support_foo' : not a legal layout qualifier id \n"},
      {true, 1, 300,
       "#version 300 es\nlayout(push_constant) uniform;\n"
       "layout(push_constant) uniform;\n",
       "ERROR: 0:3: '' : Only one push_constant block is allowed per stage. "
       "\n"},
      {true, 5, 300, "#version 300 es\nlayout(std140) uniform;\n",
       "ERROR: 0:2: 'std140' : compute shader is only supported in GLES 3.1 "
       "or above \n"},
      {true, 5, 310, "#version 310 es\nlayout(local_size_x = 0) in;\n",
       "ERROR: 0:2: '' : invalid local_size_x of 0 \n"},
      {true, 5, 310,
       "#version 310 es\nlayout(local_size_x = 8) in;\n"
       "layout(local_size_x = 4) in;\n",
       "ERROR: 0:3: 'local_size_x' : local group size value should be same if "
       "declared more than once \n"},
      {true, 1, 300, "#version 300 es\nlayout(rgba8) uniform;\n", ""},
      // ESSL 1.00 accepts any id without a value.
      {false, 0, 100, "layout(anything) uniform vec4 u;\n", ""},
      {false, 0, 100, "layout(location = 3) attribute vec4 a;\n", ""},
  };
  for (const SourceCase &C : Cases) {
    fresh(C.Stage, C.Version);
    P->initExtensionBehavior();
    if (llvm::StringRef(C.Source).contains("yuv,"))
      enable(RowYuvTarget);
    expectLog(parseAs(C.Essl3, C.Source), C);
  }
}

// A qualifier-only declaration such as "layout(packed) uniform;" declares no name. Its effect is
// on the context, so the fields of P are checked after the parse.
TEST_F(QualifierActionsTest, QualifierOnlyDeclarationsSetTheDefaults) {
  make(1, 300);
  P->initExtensionBehavior();
  // The log is dropped here because the std430 message is already checked in the first table; this
  // part is about the state left after it.
  parse<TGrammarDriverEssl3>("#version 300 es\nlayout(std430) uniform;\n");
  // Reported, and still the default.
  EXPECT_EQ(P->defaultBlockPacking, uint32_t(EbpStd430));
  make(1, 300);
  P->initExtensionBehavior();
  EXPECT_EQ(parse<TGrammarDriverEssl3>(
                "#version 300 es\nlayout(packed, row_major) uniform;\n"
                "layout(shared) uniform;\n"),
            "");
  // The second statement replaces packed by shared. It names no matrix layout, so row_major from
  // the first statement has to survive it.
  EXPECT_EQ(P->defaultBlockPacking, uint32_t(EbpShared));
  EXPECT_EQ(P->defaultMatrixLayout, uint32_t(EmlRowMajor));

  // A layout declaration of a geometry shader sizes the earlier inputs.
  make(2, 310);
  P->initExtensionBehavior();
  // The input is queued by hand in place of a parsed declaration, which tests the resizing step
  // alone. The same case as a whole source stands at the end of the file's declaration tests.
  auto *Sized = new TSlVariable("v", TSlType(EbtFloat, EvqInput, 4));
  // Size 3 is wrong on purpose: a lines input has two vertices per primitive, so the layout must
  // report the mismatch.
  Sized->getType().setArray(true, 3);
  P->pendingSizedIOArrays.push_back(Sized);
  EXPECT_EQ(parse<TGrammarDriverEssl3>("#version 310 es\nlayout(lines) in;\n"),
            "ERROR: 0:? : '' : Input/Output ArraySize dosn't match with "
            "layout declaration \n");
  // The layout itself is accepted although an earlier array does not fit it. 2 is lines, between
  // points with 1 and lines_adjacency with 3.
  EXPECT_EQ(P->geometryLayout.inputPrimitive, 2u);
  // The queue is emptied even after a mismatch, so a later layout declaration does not check and
  // report the same array again.
  EXPECT_TRUE(P->pendingSizedIOArrays.empty());
}

// Default precisions are kept as one stack per type with an entry for each open scope, and back()
// is the innermost. A statement writes that entry, and leaving the scope drops it.
TEST_F(QualifierActionsTest, PrecisionStatementsFollowTheScopes) {
  make(1, 300);
  P->initExtensionBehavior();
  // Starts from a value other than the lowp in the source, so a statement that leaked out of the
  // body would show.
  P->defaultFloatPrecision.back() = EbpHigh;
  EXPECT_EQ(parse<TGrammarDriverEssl3>(
                "#version 300 es\nvoid f() {\n  precision lowp float;\n}\n"),
            "");
  // The statement held until the end of the body.
  EXPECT_EQ(P->defaultFloatPrecision.size(), 1u);
  EXPECT_EQ(P->defaultFloatPrecision.back(), uint32_t(EbpHigh));
  EXPECT_EQ(
      parse<TGrammarDriverEssl3>("#version 300 es\nprecision lowp int;\n"), "");
  // At global scope there is no extra entry, so the statement changes the bottom one and stays in
  // force.
  EXPECT_EQ(P->defaultIntPrecision.back(), uint32_t(EbpLow));

  // Opaque defaults follow the statements from 3.10 only.
  for (uint32_t Version : {300u, 310u}) {
    fresh(1, Version);
    // The defaults are read before the parse, because the test is about whether they change and
    // not about which value they start with.
    uint32_t Before3D = P->defaultOpaquePrecision[EbtSampler3D].back();
    uint32_t Before2D = P->defaultOpaquePrecision[EbtSampler2D].back();
    std::string Source = "#version " + std::to_string(Version) +
                         " es\nprecision lowp sampler3D;\n";
    EXPECT_EQ(parse<TGrammarDriverEssl3>(Source.c_str()), "");
    // At 300 the statement is accepted without a message and yet changes nothing, so the old value
    // is expected. At 310 the same text stores lowp.
    EXPECT_EQ(P->defaultOpaquePrecision[EbtSampler3D].back(),
              Version >= 310 ? uint32_t(EbpLow) : Before3D);
    // Each opaque type has its own stack; a statement for sampler3D must not reach sampler2D.
    EXPECT_EQ(P->defaultOpaquePrecision[EbtSampler2D].back(), Before2D);
  }

  // ESSL 1.00: an int default below highp is the configured precision.
  make(1, 100);
  P->initExtensionBehavior();
  parse<TGrammarDriverEssl100>("precision lowp int;\n");
  // The lowp of the source is not stored as written. The expected value comes from the same lookup
  // with highp as its input, so the test holds for whatever precision the context is configured to
  // give.
  EXPECT_EQ(P->defaultIntPrecision.back(),
            P->getPrecisionForQualifier(EvqTemporary, EbpHigh));
  // The exception is for int below highp only: highp int and lowp float are both stored as
  // written.
  parse<TGrammarDriverEssl100>("precision highp int;\nprecision lowp float;\n");
  EXPECT_EQ(P->defaultIntPrecision.back(), uint32_t(EbpHigh));
  EXPECT_EQ(P->defaultFloatPrecision.back(), uint32_t(EbpLow));
}

// Calls the action directly with a type value, so types can be tried without a source that names
// them.
TEST_F(QualifierActionsTest, PrecisionStatementsOfOpaqueTypes) {
  struct Case {
    uint32_t Version;
    uint32_t Basic;
    // Accepted means that nothing at all was logged.
    bool Accepted;
    // Separate from Accepted because a statement can pass silently without being stored: sampler3D
    // at 300 is accepted and keeps its old default, while at 310 it is stored. imageBuffer is
    // stored at both versions.
    bool Recorded; // in the type's own default
  } const Cases[] = {
      {300, EbtSamplerBuffer, true, true}, {300, EbtImageBuffer, true, true},
      {300, EbtSampler3D, true, false},    {300, EbtAtomicUint, true, false},
      {300, EbtStruct, false, false},      {310, EbtSampler3D, true, true},
      {310, EbtImageBuffer, true, true},   {310, EbtAtomicUint, true, true},
      {310, EbtBool, false, false},
  };
  for (const Case &C : Cases) {
    make(1, C.Version);
    TGrammarActions A = actions();
    TPublicType T;
    // The type carries highp while the statement below says mediump. Finding mediump afterwards
    // proves that the stored value came from the statement and not from the type.
    T.initFresh(C.Basic, makeSourcePos(1, 1), true, EbpHigh);
    uint32_t Before2D = P->defaultOpaquePrecision[EbtSampler2D].back();
    // A type may have no default of its own, so count() is asked before back() is read. 99 marks
    // that case and turns off the comparison with the old value further down.
    uint32_t Before = P->defaultOpaquePrecision.count(C.Basic)
                          ? P->defaultOpaquePrecision[C.Basic].back()
                          : 99;
    A.precisionStatement(EbpMedium, T);
    EXPECT_EQ(takeLog().empty(), C.Accepted) << C.Version << " " << C.Basic;
    if (C.Recorded) {
      EXPECT_EQ(P->defaultOpaquePrecision[C.Basic].back(), uint32_t(EbpMedium))
          << C.Basic;
    } else if (Before != 99) {
      // Reached by types that have a default but must keep it, whether the statement was refused
      // or silently passed over.
      EXPECT_EQ(P->defaultOpaquePrecision[C.Basic].back(), Before) << C.Basic;
    }
    if (C.Basic != EbtSampler2D) {
      EXPECT_EQ(P->defaultOpaquePrecision[EbtSampler2D].back(), Before2D);
    }
  }
  // Arrays are refused whatever the type.
  make(1, 300);
  TGrammarActions A = actions();
  TPublicType F;
  F.initFresh(EbtFloat, loc(), true, EbpHigh);
  // Float alone would be a legal type here, so the refusal can only come from the array mark.
  F.array = 1;
  A.precisionStatement(EbpHigh, F);
  EXPECT_NE(takeLog().find(" invalid type"), std::string::npos);
}

// The ids without value: what each sets in the value, in the parse context
// and what it reports, by stage and version.
TEST_F(QualifierActionsTest, LayoutIdDecisionList) {
  // Names the one field an id is allowed to change. The checks below compare every listed field in
  // each row, and those not named must hold their unset value, so an id that also touches
  // something else fails.
  enum Effect {
    None,
    Packing,
    Matrix,
    Format,
    Kind,
    PushConstant,
    Subsampled,
    Primitive,
    TessMode,
    TessSpacing,
    TessOrder,
    PointMode,
    EarlyTests,
    PostDepth,
    Blend,
  };
  // The same id appears in several rows where stage or version changes its fate: quads is legal in
  // stage 4 and unknown in stage 2, and row_major in compute is reported at 300 but not at 310.
  struct Case {
    uint32_t Stage;
    uint32_t Version;
    const char *Id;
    Effect What;
    // Written into the field chosen by What. For Blend it is a mask: blend_support_screen sets bit
    // 1, so 2 is expected, while the all_equations id gives 0xFFFF.
    uint32_t Value;
    // Ids that write the tessellation or fragment layout of the context leave EvqLayoutQualifierIn
    // in the value. The others, including the geometry primitives, leave EvqConst.
    uint32_t Storage;   // of the value
    // A report does not mean that the id had no effect. line_strip at 300 asks for an extension
    // and still records 6, and early_fragment_tests at 300 is called illegal and still sets its
    // flag.
    const char *Report; // substring, or "" for none
  } const Cases[] = {
      {1, 300, "yuv", Kind, ElsYuv, EvqConst, "requires extension"},
      {0, 300, "yuv", Kind, ElsYuv, EvqConst,
       " supported in fragment shaders only "},
      {1, 300, "std140", Packing, EbpStd140, EvqConst, ""},
      {1, 300, "std430", Packing, EbpStd430, EvqConst, ""},
      {1, 300, "packed", Packing, EbpPacked, EvqConst, ""},
      {1, 300, "row_major", Matrix, EmlRowMajor, EvqConst, ""},
      {1, 300, "column_major", Matrix, EmlColumnMajor, EvqConst, ""},
      {1, 300, "push_constant", PushConstant, 1, EvqConst, ""},
      {1, 300, "subsampled", Subsampled, 1, EvqConst,
       "requires extension GL_VORX_texture_foveated_subsampled_layout"},
      {5, 300, "row_major", Matrix, EmlRowMajor, EvqConst,
       "compute shader is only supported in GLES 3.1 or above"},
      {5, 310, "row_major", Matrix, EmlRowMajor, EvqConst, ""},
      {2, 310, "points", Primitive, 1, EvqConst, ""},
      {2, 310, "lines_adjacency", Primitive, 3, EvqConst, ""},
      {2, 310, "triangle_strip", Primitive, 7, EvqConst, ""},
      {2, 300, "line_strip", Primitive, 6, EvqConst,
       "requires extension GL_EXT_geometry_shader"},
      {2, 310, "quads", None, 0, EvqConst, "not a legal layout qualifier id"},
      {4, 310, "quads", TessMode, 1, EvqLayoutQualifierIn, ""},
      {4, 310, "isolines", TessMode, 2, EvqLayoutQualifierIn, ""},
      {4, 310, "fractional_odd_spacing", TessSpacing, 2, EvqLayoutQualifierIn,
       ""},
      {4, 310, "ccw", TessOrder, 1, EvqLayoutQualifierIn, ""},
      {4, 310, "point_mode", PointMode, 1, EvqLayoutQualifierIn, ""},
      {4, 300, "cw", TessOrder, 0, EvqLayoutQualifierIn,
       "requires extension GL_EXT_tessellation_shader"},
      {4, 310, "points", None, 0, EvqConst, "not a legal layout qualifier id"},
      {3, 310, "triangles", None, 0, EvqConst,
       "not a legal layout qualifier id"},
      {0, 300, "r32f", Format, 3, EvqConst, ""},
      {5, 300, "rgba8", Format, 4, EvqConst, ""},
      {4, 310, "r32ui", Format, 13, EvqConst, ""},
      {1, 310, "early_fragment_tests", EarlyTests, 1, EvqLayoutQualifierIn, ""},
      {1, 300, "early_fragment_tests", EarlyTests, 1, EvqLayoutQualifierIn,
       "not a legal layout qualifier id"},
      {1, 310, "post_depth_coverage", PostDepth, 1, EvqLayoutQualifierIn,
       "requires extension GL_EXT_post_depth_coverage"},
      {0, 310, "early_fragment_tests", None, 0, EvqConst,
       "not a legal layout qualifier id"},
      {1, 310, "blend_support_screen", Blend, 1u << 1, EvqConst,
       "requires extension GL_KHR_blend_equation_advanced"},
      {1, 310, "blend_support_all_equations", Blend, 0xFFFF, EvqConst,
       "requires extension GL_KHR_blend_equation_advanced"},
      {1, 310, "blend_", None, 0, EvqConst, "not a legal layout qualifier id"},
      {1, 300, "Std140", None, 0, EvqConst, "not a legal layout qualifier id"},
      {1, 300, "std14", None, 0, EvqConst, "not a legal layout qualifier id"},
      {1, 300, "stream", None, 0, EvqConst, "not a legal layout qualifier id"},
  };
  for (const Case &C : Cases) {
    // Ids write into the context as well as into the value, so each row needs a new context or the
    // fields set by the row before would still be there. No names are declared, so the symbol
    // table can stay.
    make(C.Stage, C.Version);
    P->initExtensionBehavior();
    TGrammarActions A = actions();
    TPublicType T;
    A.layoutId(T, makeSourcePos(3, 7), C.Id);
    std::string Log = takeLog();
    // Adds id, stage and version to each failure that follows, since the checks themselves do not
    // say which row they belong to.
    SCOPED_TRACE(std::string(C.Id) + " stage " + std::to_string(C.Stage) +
                 " version " + std::to_string(C.Version));
    if (*C.Report)
      EXPECT_NE(Log.find(C.Report), std::string::npos) << Log;
    else
      EXPECT_EQ(Log, "");
    EXPECT_EQ(T.storage, C.Storage);
    // The position is recorded for illegal ids too, so later messages about the value can still
    // name a line.
    EXPECT_EQ(T.typeLine, makeSourcePos(3, 7));
    EXPECT_EQ(T.blockPacking, C.What == Packing ? C.Value : 0u);
    EXPECT_EQ(T.matrixLayout, C.What == Matrix ? C.Value : 0u);
    EXPECT_EQ(T.imageFormat, C.What == Format ? C.Value : 0u);
    EXPECT_EQ(T.layoutKind, C.What == Kind ? C.Value : 0u);
    EXPECT_EQ(T.layoutPushConstant, C.What == PushConstant);
    // The context remembers the use as soon as the id is read, which is how a second push_constant
    // in the same stage can be reported.
    EXPECT_EQ(P->pushConstantBlockDeclared, C.What == PushConstant);
    EXPECT_EQ(T.layoutSubsampled, C.What == Subsampled);
    // The primitive is only pending at this point: whether it describes the input or the output is
    // known when in or out follows the list. After "layout(lines) in;" it is found in
    // inputPrimitive.
    EXPECT_EQ(P->geometryLayout.pendingPrimitive,
              C.What == Primitive ? C.Value : 0u);
    // Unset is 3 here and for the spacing, and 2 for the ordering, because zero is a real value:
    // cw records 0. Comparing with zero would mistake a missing ordering for cw.
    EXPECT_EQ(P->tessLayout.primitiveMode, C.What == TessMode ? C.Value : 3u);
    EXPECT_EQ(P->tessLayout.spacing, C.What == TessSpacing ? C.Value : 3u);
    EXPECT_EQ(P->tessLayout.ordering, C.What == TessOrder ? C.Value : 2u);
    EXPECT_EQ(P->tessLayout.pointMode, C.What == PointMode ? 1u : 0u);
    EXPECT_EQ(P->fragmentLayout.earlyFragmentTests, C.What == EarlyTests);
    EXPECT_EQ(P->fragmentLayout.postDepthCoverage, C.What == PostDepth);
    EXPECT_EQ(P->blendSupportMask, C.What == Blend ? C.Value : 0u);
  }
}

// Plays the part of the grammar by hand: the first id becomes the list, and each further id is
// read into Id and merged at its comma.
TEST_F(QualifierActionsTest, LayoutIdsOfOneList) {
  make(1, 300);
  TGrammarActions A = actions();
  TPublicType List, Id;
  // The list keeps the storage of its first id; set fields are merged.
  A.layoutIdValue(List, makeSourcePos(2, 8), "location", 2);
  A.layoutId(Id, makeSourcePos(2, 20), "std140");
  A.mergeLayoutId(List, Id);
  A.layoutIdValue(Id, makeSourcePos(2, 28), "binding", 5);
  A.mergeLayoutId(List, Id);
  // location came with the first id, std140 with the second and binding with the third. A merge
  // that copied unset fields as well would have wiped out the earlier ones.
  EXPECT_EQ(List.layoutLocation, 2);
  EXPECT_EQ(List.layoutBinding, 5);
  EXPECT_EQ(List.blockPacking, uint32_t(EbpStd140));
  EXPECT_EQ(List.storage, uint32_t(EvqConst));
  // The list is reported where it begins, at column 8, even though later ids stood at columns 20
  // and 28.
  EXPECT_EQ(List.typeLine, makeSourcePos(2, 8));
  EXPECT_EQ(takeLog(), "");

  // yuv is checked at every comma.
  P->initExtensionBehavior();
  A.layoutId(List, loc(), "yuv");
  // Drops the message about the missing yuv extension, so the count below concerns the merges
  // only.
  takeLog();
  A.layoutIdValue(Id, loc(), "location", 0);
  A.mergeLayoutId(List, Id);
  A.layoutIdValue(Id, loc(), "binding", 1);
  A.mergeLayoutId(List, Id);
  // Two merges give two reports: the check looks at the list after each comma and does not stop
  // after the first complaint.
  EXPECT_EQ(count(takeLog(), "layout 'yuv' can not be combined"), 2u);
  // set does not count.
  make(1, 300, true);
  TGrammarActions V = actions();
  V.layoutId(List, loc(), "yuv");
  takeLog();
  V.layoutIdValue(Id, loc(), "set", 1);
  V.mergeLayoutId(List, Id);
  EXPECT_EQ(takeLog(), "");
  EXPECT_EQ(List.layoutSet, 1);

  // ESSL 1.00 merges the placement values only.
  make(0, 100);
  TGrammarActions E = actions(true);
  E.layoutIdValue(List, loc(), "location", 1);
  E.layoutId(Id, loc(), "std140");
  E.mergeEssl100LayoutId(List, Id);
  E.layoutIdValue(Id, loc(), "location", 4);
  E.mergeEssl100LayoutId(List, Id);
  // The later location replaces the earlier one, 4 over 1, without a message, while std140 is
  // dropped just as silently.
  EXPECT_EQ(List.layoutLocation, 4);
  EXPECT_EQ(List.blockPacking, 0u);
  EXPECT_EQ(takeLog(), "");

  // A layout outside global scope.
  make(1, 300);
  TGrammarActions G = actions();
  // One level above the global one is enough to put the layout inside a nested scope. It is popped
  // before the log is checked so the table is balanced again.
  Table->push();
  TPublicType Out;
  G.layoutQualifier(Out, makeSourcePos(4, 1), List);
  Table->pop();
  EXPECT_EQ(takeLog(),
            "ERROR: 4:1: 'layout' : only allowed at global scope \n");
}

// Shows the path from single keywords to one qualifier: each rule fills its own value,
// qualifierItem() tags it with its kind, the items are strung into a list in source order, and
// typeQualifier() folds the list into Q.
TEST_F(QualifierActionsTest, QualifierListsMergeIntoOneValue) {
  make(1, 310);
  TGrammarActions A = actions();
  // Runs a rule that selects its keyword by number and wraps the outcome as an item. The rule is
  // passed as a member pointer, so any action with this signature can be used.
  auto Item =
      [&](void (TGrammarActions::*Rule)(TPublicType &, TSourceLoc, unsigned),
          unsigned Which, uint32_t Kind) {
        TPublicType V;
        (A.*Rule)(V, makeSourcePos(2, 1), Which);
        return A.qualifierItem(V, Kind);
      };
  TPublicType Ro, Wo;
  A.memoryQualifier(Ro, makeSourcePos(2, 1), 8);
  A.memoryQualifier(Wo, makeSourcePos(2, 10), 16);
  TQualifierList *L =
      A.newQualifierList(A.qualifierItem(Ro, EqiMemory), Ro.typeLine);
  A.appendQualifier(L, A.qualifierItem(Wo, EqiMemory), Wo.typeLine);
  TPublicType Q;
  A.typeQualifier(Q, L);
  // Memory qualifiers add up as bits: 8 and 16 in two separate items give 24, where a merge that
  // kept only the last one would give 16.
  EXPECT_EQ(Q.memoryQualifiers, 24u);
  // The merged value takes the position of the first item, at column 1, not that of the second at
  // column 10.
  EXPECT_EQ(Q.typeLine, makeSourcePos(2, 1));
  EXPECT_EQ(Q.precision, EbpUndefined);

  // centroid, flat, in and a precision keyword in one list.
  TPublicType In;
  A.storageQualifier(In, makeSourcePos(2, 5), EvqInput);
  L = A.newQualifierList(
      Item(&TGrammarActions::auxiliaryQualifier, 0, EqiAuxiliary),
      makeSourcePos(2, 1));
  A.appendQualifier(L, A.qualifierItem(In, EqiStorage), In.typeLine);
  A.appendQualifier(L, A.precisionItem(EbpMedium), makeSourcePos(2, 9));
  A.typeQualifier(Q, L);
  EXPECT_EQ(takeLog(), "");
  // The storage rule was given plain EvqInput. In a fragment shader the merged qualifier has to
  // come out as EvqVaryingIn.
  EXPECT_EQ(Q.storage, uint32_t(EvqVaryingIn));
  EXPECT_TRUE(Q.centroid);
  EXPECT_TRUE(Q.smooth);
  EXPECT_EQ(Q.precision, EbpMedium);
  // A precision keyword fills both fields. They are kept apart because the effective precision can
  // be changed later while the declared one stays, as the shared variable test below shows.
  EXPECT_EQ(Q.declaredPrecision, EbpMedium);

  // push_constant reaches the merge as a layout selector and comes back.
  P->initExtensionBehavior();
  TPublicType Push, Uniform;
  A.layoutId(Push, makeSourcePos(3, 8), "push_constant");
  A.storageQualifier(Uniform, makeSourcePos(3, 23), EvqUniform);
  L = A.newQualifierList(A.qualifierItem(Push, EqiLayout), Push.typeLine);
  A.appendQualifier(L, A.qualifierItem(Uniform, EqiStorage), Uniform.typeLine);
  A.typeQualifier(Q, L);
  EXPECT_TRUE(Q.layoutPushConstant);
  // The same fact has two forms: a flag in the public type and a selector in the type
  // specification made from it. Both are checked because the flag has to survive the trip through
  // the merge.
  EXPECT_EQ(makeTypeSpec(Q).layoutSelector, uint32_t(ElsPushConstant));
}

// The same keyword means a parameter direction inside a function and shader input or output
// outside, so the action has to look at the scope before it chooses a code.
TEST_F(QualifierActionsTest, StorageKeywordsInAndOutsideFunctions) {
  make(0, 300);
  TGrammarActions A = actions();
  TPublicType T;
  // Inside a function the parameter codes come without any check.
  P->atGlobalScope = 0;
  Table->push();
  A.storageQualifier(T, loc(), EvqInput);
  EXPECT_EQ(T.storage, uint32_t(EvqIn));
  A.storageQualifier(T, loc(), EvqFragInOut);
  EXPECT_EQ(T.storage, uint32_t(EvqInOut));
  EXPECT_EQ(takeLog(), "");
  A.storageQualifier(T, loc(), EvqUniform);
  // The storage is set although uniform was just reported, so parsing can go on with a complete
  // type.
  EXPECT_EQ(T.storage, uint32_t(EvqUniform));
  EXPECT_EQ(takeLog(), line("uniform", "only allowed at global scope"));
  Table->pop();
  P->atGlobalScope = 1;

  // The sample keyword with the fetch-rate extension on.
  make(1, 320);
  TGrammarActions F = actions();
  P->fragmentLayout.fetchRateEnabled = 1;
  // Selector 1 is sample; the list test above uses 0 for centroid.
  F.auxiliaryQualifier(T, loc(), 1);
  EXPECT_TRUE(T.sample);
  EXPECT_EQ(takeLog(), line("sample", "sample qualifier is not allowed with "
                                      "GL_VORX_shader_framebuffer_fetch_rate "
                                      "extension"));
}

// qualifiedType() joins a merged qualifier with a type keyword into the type that declarators use.
// Each part builds the two inputs by hand and looks at what the join changes.
TEST_F(QualifierActionsTest, QualifiedTypesOfDeclarations) {
  make(5, 310);
  TGrammarActions A = actions();
  TPublicType Float, Int, Q, Out;
  A.typeKeyword(Float, loc(), EbtFloat, 1, 1, false);
  A.typeKeyword(Int, loc(), EbtInt, 1, 1, false);

  // A shared variable is highp whatever the default.
  P->defaultFloatPrecision.back() = EbpLow;
  A.storageQualifier(Q, loc(), EvqShared);
  Q.precision = EbpLow;
  Q.declaredPrecision = EbpLow;
  A.qualifiedType(Out, Q, Float);
  EXPECT_EQ(Out.storage, uint32_t(EvqShared));
  EXPECT_EQ(Out.precision, EbpHigh);
  EXPECT_EQ(Out.declaredPrecision, EbpLow);
  // Clears the log so that the parts below start with an empty one; the messages of this step are
  // not what is tested.
  takeLog();
  // Unless medium precision is forced; the declared precision stays.
  P->mediumpForced = 1;
  A.qualifiedType(Out, Q, Float);
  EXPECT_EQ(Out.precision, EbpMedium);
  EXPECT_EQ(Out.declaredPrecision, EbpLow);
  P->mediumpForced = 0;

  // A specialization constant is a global.
  make(1, 310, true);
  TGrammarActions V = actions();
  TPublicType Const, Id;
  V.storageQualifier(Const, loc(), EvqConst);
  V.layoutIdValue(Id, loc(), "constant_id", 3);
  // Only the constant id is carried over, which is what the merge of "layout(constant_id = 3)
  // const" would add to the qualifier. Together with const it makes the result a global.
  Const.layoutConstantId = Id.layoutConstantId;
  V.qualifiedType(Out, Const, Int);
  EXPECT_EQ(Out.storage, uint32_t(EvqGlobal));
  EXPECT_EQ(Out.layoutConstantId, 3);

  // A vertex output of int becomes flat; offset needs an atomic counter.
  make(0, 300);
  TGrammarActions W = actions();
  TPublicType VaryingOut = {};
  // The base type is void because this value stands for a qualifier alone; the real type arrives
  // as the other argument.
  VaryingOut.initFresh(EbtVoid, loc(), true, EbpUndefined);
  VaryingOut.storage = EvqVaryingOut;
  W.qualifiedType(Out, VaryingOut, Int);
  // The qualifier did not ask for flat, it is added without a message. An int input of a fragment
  // shader is treated differently and is reported as missing flat, as the first table shows.
  EXPECT_TRUE(Out.flat);
  EXPECT_EQ(takeLog(), "");
  VaryingOut.layoutOffset = 4;
  W.qualifiedType(Out, VaryingOut, Int);
  EXPECT_EQ(takeLog(), line("", "BindingOffset is only allow for atomic"));
  // -1 means no offset was given. Without this reset the bool case below would also draw the
  // offset message.
  VaryingOut.layoutOffset = -1;
  TPublicType Bool;
  W.typeKeyword(Bool, loc(), EbtBool, 1, 1, false);
  W.qualifiedType(Out, VaryingOut, Bool);
  EXPECT_EQ(takeLog(), line("varying", "cannot be bool"));

  // ESSL 1.00: the qualifier's storage, invariant and location only.
  make(0, 100);
  P->fragDataSizingPending = 0;
  P->secondaryFragDataSizingPending = 0;
  TGrammarActions E = actions(true);
  TPublicType Varying, Vec;
  P->invariantAllPragma = 1;
  // The null pointers are the optional parts that come before varying. The last one is the layout,
  // which the call further down supplies.
  E.varyingQualifier(Varying, makeSourcePos(2, 1), nullptr, nullptr, nullptr);
  E.typeKeyword(Vec, makeSourcePos(2, 9), EbtFloat, 4, 1, false);
  E.qualifiedType(Out, Varying, Vec);
  EXPECT_EQ(Out.storage, uint32_t(EvqVaryingOut));
  EXPECT_TRUE(Out.invariant);
  // The result takes the position of the type keyword at column 9, not that of the qualifier at
  // column 1.
  EXPECT_EQ(Out.typeLine, makeSourcePos(2, 9));
  // The layout form does not take the pragma's invariant.
  TPublicType Layout;
  E.layoutIdValue(Layout, loc(), "location", 3);
  E.varyingQualifier(Varying, loc(), nullptr, nullptr, &Layout);
  EXPECT_FALSE(Varying.invariant);
  EXPECT_EQ(Varying.layoutLocation, 3);
  EXPECT_EQ(takeLog(), "");
}

// The placement and storage checks of qualified declaration types.
TEST_F(QualifierActionsTest, QualifiedTypeMessagesOfWholeSources) {
  // Each check looks at the pairing of layout, storage and type. On an atomic counter binding is
  // accepted and location is not, and a buffer variable outside a block draws two reports in a
  // fixed order. In a vertex shader a bool input is reported as attribute and a bool output as
  // varying.
  const SourceCase Cases[] = {
      {true, 0, 310,
       "#version 310 es\nlayout(location = 0, binding = 0) uniform "
       "atomic_uint c;\n",
       "ERROR: 0:2: '' : Location is only allow for in/out/uniform \n"},
      {true, 0, 310,
       "#version 310 es\nprecision mediump float;\n"
       "layout(binding = 0) buffer float b;\n",
       "ERROR: 0:3: '' : Binding is only allow for sampler/image/atomic and "
       "interface block \n"
       "ERROR: 0:3: '' : can not delare SSBO without struct body \n"},
      {true, 0, 300, "#version 300 es\nlayout(row_major) uniform mat4 m;\n",
       "ERROR: 0:2: 'uniform' : Layout qualifier cannot be used with  \n"},
      {true, 0, 300,
       "#version 300 es\nlayout(offset = 4) uniform sampler2D s;\n",
       "ERROR: 0:2: '' : BindingOffset is only allow for atomic \n"},
      {true, 0, 300, "#version 300 es\nin bool b;\n",
       "ERROR: 0:2: 'attribute' : cannot be bool \n"},
      {true, 0, 300, "#version 300 es\nout bool b;\n",
       "ERROR: 0:2: 'varying' : cannot be bool \n"},
  };
  for (const SourceCase &C : Cases) {
    fresh(C.Stage, C.Version);
    P->initExtensionBehavior();
    expectLog(parseAs(C.Essl3, C.Source), C);
  }
}

// Covers statements that only name an existing variable, such as "invariant o;". The variables are
// put into the table beforehand so the sources hold nothing but the redeclarations.
TEST_F(QualifierActionsTest, RedeclarationsOfWholeSources) {
  // Built-ins go into their own table level, because a redeclaration looks them up and replaces
  // them there.
  auto Declare = [&](const char *Name, uint32_t Q, bool BuiltIn) {
    auto *V = new TSlVariable(Name, TSlType(EbtFloat, Q, 4));
    if (BuiltIn)
      Table->getBuiltInLevel()->insert(V);
    else
      Table->insert(V);
    return V;
  };
  fresh(0, 320);
  TSlVariable *Out = Declare("o", EvqVaryingOut, false);
  TSlVariable *Uniform = Declare("u", EvqUniform, false);
  // The three statements take three paths: invariant on an output is accepted, precise on a
  // uniform is refused because it cannot be written, and flat is refused whatever the variable is.
  EXPECT_EQ(parse<TGrammarDriverEssl3>(
                "#version 320 es\ninvariant o;\nprecise u;\nflat o;\n"),
            "ERROR: 0:3: 'Error' : Invalid precise/invariant declaration on "
            "non-writeable var \n"
            "ERROR: 0:4: 'Error' : Invalid declaration, only invariant/precise "
            "allowed \n");
  EXPECT_TRUE(Out->getType().getFlagByte0());
  // A refused redeclaration must leave the type as it was, so the flag of u stays clear.
  EXPECT_FALSE(Uniform->getType().getFlagByte1());
  // The reports name the line where the qualifiers begin.
  EXPECT_EQ(parse<TGrammarDriverEssl3>(
                "#version 320 es\ninvariant\n\n  missing;\nprecise\n u;\n"),
            "ERROR: 0:2: 'Error' : Invalid declaration, undefined variable "
            "name \n"
            "ERROR: 0:5: 'Error' : Invalid precise/invariant declaration on "
            "non-writeable var \n");

  // ESSL 1.00: the built-in is replaced by a flagged copy.
  fresh(1, 100);
  TSlVariable *FrontFacing = Declare("gl_FrontFacing", 38, true);
  EXPECT_EQ(parse<TGrammarDriverEssl100>("invariant gl_FrontFacing;\n"),
            "ERROR: 0:1: 'Error' : 'gl_FrontFacing' cannot be invariant \n");
  auto *Copy = static_cast<TSlVariable *>(
      Table->getBuiltInLevel()->find("gl_FrontFacing"));
  // The entry in the table has to be a different object from the one inserted. Code that keeps a
  // pointer to the old symbol does not see the change.
  ASSERT_NE(Copy, FrontFacing);
  // The copy is flagged even though the statement was reported as an error.
  EXPECT_TRUE(Copy->getType().getFlagByte0());
  EXPECT_EQ(parse<TGrammarDriverEssl100>("invariant missing;\n"),
            "ERROR: 0:1: 'missing' : undeclared identifier \n");
}

// Declarations whose qualified types the declarators then declare.
TEST_F(QualifierActionsTest, QualifiedDeclarationsOfWholeSources) {
  // Gives null for a name the source did not declare. The callers assert on it before they read
  // the type, so a failed declaration ends the test and does not crash it.
  auto TypeOf = [&](const char *Name) -> const TSlType * {
    TSlVariable *V = variable(Name);
    return V ? &V->getType() : nullptr;
  };
  fresh(1, 310, true);
  EXPECT_EQ(parse<TGrammarDriverEssl3>(
                "#version 310 es\nlayout(constant_id = 3) const int k = 1;\n"),
            "");
  ASSERT_TRUE(TypeOf("k"));
  EXPECT_EQ(TypeOf("k")->getQualifier(), uint32_t(EvqGlobal));
  // The constant id of the layout ends up in this word of the type.
  EXPECT_EQ(TypeOf("k")->getAuxWord13(), 3);

  // A push-constant block; Vulkan uniform blocks stay std140 whatever the
  // default packing says.
  EXPECT_EQ(parse<TGrammarDriverEssl3>(
                "#version 310 es\nlayout(push_constant) uniform PC { int a; } "
                "pc;\nlayout(packed) uniform;\nuniform D { int b; } d;\n"),
            "");
  ASSERT_TRUE(TypeOf("pc") && TypeOf("d"));
  EXPECT_TRUE(TypeOf("pc")->getByte14());
  EXPECT_EQ(TypeOf("d")->getBlockPacking(), uint32_t(EbpStd140));

  // A new table and a compute stage, since shared variables belong to compute shaders.
  fresh(5, 310);
  EXPECT_EQ(parse<TGrammarDriverEssl3>("#version 310 es\n"
                                       "precision lowp float;\n"
                                       "shared float s;\nfloat t;\n"),
            "");
  ASSERT_TRUE(TypeOf("s") && TypeOf("t"));
  // s and t are declared under the same lowp default. Only the shared one is raised to highp; t
  // shows that the default was in force.
  EXPECT_EQ(TypeOf("s")->getPrecision(), uint32_t(EbpHigh));
  EXPECT_EQ(TypeOf("t")->getDeclaredPrecision(), uint32_t(EbpLow));

  fresh(0, 300);
  EXPECT_EQ(parse<TGrammarDriverEssl3>("#version 300 es\nout int o;\n"), "");
  ASSERT_TRUE(TypeOf("o"));
  // This byte is the flat flag: the vertex output of int gets it without the keyword, here through
  // the grammar and above through the action.
  EXPECT_TRUE(TypeOf("o")->getFlagByte2());

  // A precision statement in a body ends with it.
  fresh(1, 300);
  EXPECT_EQ(parse<TGrammarDriverEssl3>(
                "#version 300 es\nprecision highp float;\n"
                "void f() {\n  precision lowp float;\n  float x = 1.0;\n}\n"
                "float y;\n"),
            "");
  ASSERT_TRUE(TypeOf("y"));
  // y is declared after the body has closed. If the lowp of f() had stayed in force, it would be
  // lowp here.
  EXPECT_EQ(TypeOf("y")->getDeclaredPrecision(), uint32_t(EbpHigh));

  // A layout of a geometry shader checks the arrays declared before it.
  fresh(2, 310);
  // Here the declaration of v itself queues the array, which
  // QualifierOnlyDeclarationsSetTheDefaults does by hand. The declared size 3 does not agree with
  // the two vertices of lines.
  EXPECT_EQ(parse<TGrammarDriverEssl3>(
                "#version 310 es\nin vec4 v[3];\nlayout(lines) in;\n"),
            "ERROR: 0:? : '' : Input/Output ArraySize dosn't match with "
            "layout declaration \n");

  // ESSL 1.00 keeps the qualifier's storage and location.
  fresh(0, 100);
  P->fragDataSizingPending = 0;
  EXPECT_EQ(parse<TGrammarDriverEssl100>(
                "layout(location = 3) attribute vec4 a;\nvarying vec2 w;\n"),
            "");
  ASSERT_TRUE(TypeOf("a") && TypeOf("w"));
  EXPECT_EQ(TypeOf("a")->getQualifier(), uint32_t(EvqAttribute));
  // The location of the layout is kept in this word.
  EXPECT_EQ(TypeOf("a")->getAuxWord4(), 3);
  EXPECT_EQ(TypeOf("w")->getQualifier(), uint32_t(EvqVaryingOut));
}

// Calls the redeclaration action directly, where the symbol and the name are separate arguments.
// This reaches a missing symbol and a nested scope without writing sources for them.
TEST_F(QualifierActionsTest, Essl100InvariantRedeclarations) {
  make(1, 100);
  auto *FrontFacing =
      new TSlVariable("gl_FrontFacing", TSlType(EbtBool, 38, 1));
  Table->getBuiltInLevel()->insert(FrontFacing);
  auto *Plain = new TSlVariable("notVar", TSlType(EbtFloat));
  Table->insert(Plain);
  TGrammarActions A = actions(true);
  A.invariantRedeclaration(loc(), FrontFacing, "gl_FrontFacing");
  EXPECT_EQ(takeLog(), line("Error", "'gl_FrontFacing' cannot be invariant"));
  // A copy took the built-in's place and carries the flag.
  TSlSymbol *Now = Table->getBuiltInLevel()->find("gl_FrontFacing");
  ASSERT_NE(Now, nullptr);
  EXPECT_NE(Now, FrontFacing);
  EXPECT_TRUE(static_cast<TSlVariable *>(Now)->getType().getFlagByte0());
  // The flag belongs to the copy only; the symbol first inserted stays as it was.
  EXPECT_FALSE(FrontFacing->getType().getFlagByte0());

  // Null stands for a name that was not found. The name is passed as well because there is no
  // symbol to take it from for the message.
  A.invariantRedeclaration(loc(), nullptr, "nothing");
  EXPECT_EQ(takeLog(), line("nothing", "undeclared identifier"));
  Table->push();
  A.invariantRedeclaration(loc(), Plain, "notVar");
  // The whole log is compared, so the scope message must be the only one.
  EXPECT_EQ(takeLog(),
            line("invariant declaration", "only allowed at global scope"));
  Table->pop();
  // The refused statement left no invariant flag on the variable.
  EXPECT_FALSE(Plain->getType().getFlagByte0());
}

} // namespace
