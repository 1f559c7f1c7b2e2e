//===- GLSLLinkerTest.cpp - Program checks and uniform linking ------------===//
#include "LinkFixture.h"
#include "LinkerAccess.h"

#include "gl_core/Context.h"
#include "gl_core/LLVMModuleUpdater.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace vglc_test;
using vglc::LinkerTestAccess;

namespace {

// Tests the linker at two levels. ProgramChecks and the overlapping-location test compile and link
// whole shaders and compare the complete log, while the other tests give the linker hand-made
// records or metadata and call a single step. The fixture holds one context, one sink and one
// linker for a vertex and a fragment stage; its request data and output records live in members
// because the linker refers to them between calls. Most steps return 0, or 4 with the reason in
// the sink, and write locations, bindings or slots back into the records.
std::string vs(const std::string &Body) {
  return "#version 300 es\nin vec4 p;\n" + Body;
}
// The default float precision is mediump, which is why an unqualified fragment input appears as
// Medium in the expected logs while the vertex side appears as High.
std::string fs(const std::string &Body) {
  return "#version 300 es\nprecision mediump float;\nout vec4 c;\n" + Body;
}

struct ProgramCase {
  const char *Name;
  std::string Vertex;
  std::string Fragment;
  uint32_t Flags;
  std::string Log; // empty: the program passes the checks
};

TEST(GLSLLinker, ProgramChecks) {
  // Logs are compared in full, so the closing line also shows which check stopped the program. The
  // vec2 and vec3 varying ends in "Input Output Mismatch." in a normal link; with the separable
  // flag the interface check is skipped, and the later join reports the same conflict with
  // "Linking failed." and no line break.
  const ProgramCase Cases[] = {
      {"uniform type conflict",
       "#version 300 es\nuniform highp vec4 u;\nin vec4 p;\n"
       "void main(){gl_Position=p+u;}\n",
       "#version 300 es\nprecision mediump float;\nuniform highp ivec4 u;\n"
       "out vec4 c;\nvoid main(){c=vec4(u);}\n",
       0,
       "Error: Uniform u type mismatch with other stage. (Vertex shader: "
       "GL_FLOAT_VEC4 High, Fragment shader: GL_INT_VEC4 High)\n"
       "Error: Linking failed.\n"},
      {"uniform precision conflict",
       vs("uniform highp float u;\nvoid main(){gl_Position=p*u;}\n"),
       fs("uniform mediump float u;\nvoid main(){c=vec4(u);}\n"), 0,
       "Error: Uniform u precision mismatch with other stage. (Vertex shader: "
       "GL_FLOAT High, Fragment shader: GL_FLOAT Medium)\n"
       "Error: Linking failed.\n"},
      {"block member count",
       vs("uniform B{highp vec4 a;};\nvoid main(){gl_Position=p+a;}\n"),
       fs("uniform B{highp vec4 a;highp vec4 b;};\nvoid main(){c=a+b;}\n"), 0,
       "Error: UniformBlock B type mismatch with other stage.\n"
       "Error: Linking failed.\n"},
      {"varying type", vs("out vec2 v;\nvoid main(){v=p.xy;gl_Position=p;}\n"),
       fs("in vec3 v;\nvoid main(){c=vec4(v,1.0);}\n"), 0,
       "Error: output v type mismatch with other stage. (Vertex output: "
       "GL_FLOAT_VEC2 High, Fragment input: GL_FLOAT_VEC3 Medium)\n"
       "Error: Input Output Mismatch.\n"},
      {"varying interpolation",
       vs("flat out vec4 v;\nvoid main(){v=p;gl_Position=p;}\n"),
       fs("smooth in vec4 v;\nvoid main(){c=v;}\n"), 0,
       "Error: output v interpolation mismatch with other stage. (Vertex "
       "output: GL_FLOAT_VEC4 High, Fragment input: GL_FLOAT_VEC4 Medium)\n"
       "Error: Input Output Mismatch.\n"},
      {"separable skips the interface names; the varying join compares",
       vs("out vec2 v;\nvoid main(){v=p.xy;gl_Position=p;}\n"),
       fs("in vec3 v;\nvoid main(){c=vec4(v,1.0);}\n"), VGLC_LINK_SSO,
       "Error: output v type mismatch with other stage. (Vertex output: "
       "GL_FLOAT_VEC2 High, Fragment input: GL_FLOAT_VEC3 Medium)\n"
       "Error: Linking failed."},
      {"matching program",
       vs("uniform highp vec4 u;\nout vec4 v;\nvoid "
          "main(){v=u;gl_Position=p;}\n"),
       fs("uniform highp vec4 u;\nin vec4 v;\nvoid main(){c=v+u;}\n"), 0, ""},
  };
  for (const ProgramCase &C : Cases) {
    LinkOutcome L = linkPair(C.Vertex, C.Fragment, C.Flags);
    if (C.Log.empty()) {
      // A matching program only has to get past the checks to the backend; its final code is not
      // looked at here.
      EXPECT_TRUE(reachesBackend(L)) << C.Name << ": " << L.Log;
    } else {
      EXPECT_EQ(L.Code, 4u) << C.Name;
      EXPECT_EQ(L.Log, C.Log) << C.Name;
    }
  }
}

// Link errors the front end recorded: each code gives its line, in order.
TEST(GLSLLinker, RecordedLinkErrors) {
  // Present tells whether the module gets the metadata at all, and it is also the expected return
  // value.
  struct Case {
    std::vector<int64_t> Codes;
    bool Present;
    std::string Lines;
  };
  // Lines follow the order of the recorded codes, not their value. Codes without a text, here 12
  // and -1, still produce a line each and still count as errors.
  const Case Cases[] = {
      {{}, false, ""},
      {{4, 9}, true,
       "Error: Compute shader didn't specify fixed local group size\n"
       "Error: Tessellation control shader specify invalid out vertices "
       "number\n"},
      {{12, -1}, true, "Unknown Description\nUnknown Description\n"},
      {{3}, true, "Error: Compute shader is linked with other shader(s)\n"},
  };
  // Declared outside the loop so that it outlives every module built in it.
  llvm::LLVMContext C;
  for (const Case &K : Cases) {
    llvm::Module M("m", C);
    if (K.Present) {
      std::vector<llvm::Metadata *> Ops;
      // The last argument marks the value as signed, so that -1 can be held in 32 bits.
      for (int64_t Code : K.Codes)
        Ops.push_back(llvm::ConstantAsMetadata::get(
            llvm::ConstantInt::get(llvm::Type::getInt32Ty(C), Code, true)));
      // All codes of a case are operands of a single node, not one node each.
      M.getOrInsertNamedMetadata("vgpu.glsl.link.error")
          ->addOperand(llvm::MDNode::get(C, Ops));
    }
    // A new sink for each case, so the comparison sees only that case's lines.
    TInfoSink Sink;
    EXPECT_EQ(LLVMModuleUpdater::reportLinkErrors(M, &Sink), K.Present);
    EXPECT_EQ(Sink.getText(), K.Lines);
  }
}

class GLSLLinkerTransformFeedback : public ::testing::Test {
protected:
  void SetUp() override {
    // Set up before the context is created, because the context is built on this client's
    // interface.
    Client.answerAsTypicalDevice();
    Ctx = static_cast<vglc::Context *>(VGLCCreateContext(&Client.interface()));
    ASSERT_NE(Ctx, nullptr);
    L = std::make_unique<vglc::FixtureLinker>(Ctx, &Sink);
    LinkerTestAccess::setStages(*L, {VGLC_STAGE_VERTEX, VGLC_STAGE_FRAGMENT});
    // The types matter for the offsets checked later: type 11 takes 16 bytes and type 10 takes 12.
    Outputs = {makeRecord("a", 11), makeRecord("b", 10), makeRecord("c", 0)};
    LinkerTestAccess::setRecords(*L, 0, vglc::KindOutput, Outputs);
  }
  void TearDown() override {
    // The linker holds the context pointer, so it goes first. The test for null is needed because
    // TearDown also runs after SetUp stopped at its assertion.
    L.reset();
    if (Ctx)
      VGLCDestroyContext(Ctx);
  }
  // Can be called repeatedly in one test; each call starts from cleared request data and a newly
  // created map.
  unsigned collect(std::vector<const char *> Names, bool Interleaved) {
    Data = VGLC_LINKPROGRAM_DATA{};
    Data.isInterleaved = Interleaved;
    // The names move into the member before their address is taken, because the request keeps a
    // bare pointer to the array.
    this->Names = std::move(Names);
    Data.count = uint32_t(this->Names.size());
    Data.varyingsPtr = this->Names.data();
    LinkerTestAccess::setRequest(*L, &Data);
    // Comes before the collection, which enters the captured varyings in this map.
    L->createTransformFeedbackMap();
    return L->collectTransformFeedbackVaryings(0);
  }
  // Returns null for a name that was not captured, so a test can check for absence as well.
  const vglc::TransformFeedbackEntry *entry(const char *Name) {
    auto It = L->getTransformFeedbackMap()->find(Name);
    return It == L->getTransformFeedbackMap()->end() ? nullptr : It->second;
  }

  TestClient Client;
  vglc::Context *Ctx = nullptr;
  TInfoSink Sink;
  std::unique_ptr<vglc::FixtureLinker> L;
  std::vector<VGLC_GLSL_SYMBOL> Outputs;
  std::vector<const char *> Names;
  VGLC_LINKPROGRAM_DATA Data{};
};

TEST_F(GLSLLinkerTransformFeedback, NextBufferStartsAtOffsetZero) {
  ASSERT_EQ(collect({"a", "gl_NextBuffer", "b"}, true), 0u);
  // Output a fills buffer 0 with 16 bytes; the marker then opens buffer 1, where b starts again at
  // offset 0 with its 12 bytes.
  EXPECT_EQ(L->getTransformFeedbackBufferCount(), 2u);
  // Only real outputs count as elements; the marker does not.
  EXPECT_EQ(L->getTransformFeedbackElementCount(), 2u);
  ASSERT_NE(entry("b"), nullptr);
  EXPECT_EQ(entry("b")->Buffer, 1u);
  EXPECT_EQ(entry("b")->Offset, 0u);
  EXPECT_EQ(LinkerTestAccess::stride(*L, 0), 16u);
  EXPECT_EQ(LinkerTestAccess::stride(*L, 1), 12u);
  // Collecting also marks the output's own record as captured.
  EXPECT_TRUE(Outputs[0].flags & vglc::QualCapturedBit);
}

TEST_F(GLSLLinkerTransformFeedback, InterleavedOffsetsAndSkips) {
  ASSERT_EQ(collect({"a", "gl_SkipComponents2", "c", "gl_NextBuffer"}, true),
            0u);
  EXPECT_EQ(L->getTransformFeedbackBufferCount(), 1u); // last NextBuffer
  // 16 bytes for a plus two skipped components of 4 bytes each give 24.
  EXPECT_EQ(entry("c")->Offset, 24u);
  EXPECT_EQ(LinkerTestAccess::stride(*L, 0), 0u); // NextBuffer reset it
}

TEST_F(GLSLLinkerTransformFeedback, Failures) {
  EXPECT_EQ(collect({"a", "gl_NextBuffer", "b", "gl_NextBuffer", "c",
                     "gl_NextBuffer", "a", "gl_NextBuffer", "b"},
                    true),
            4u); // a fifth buffer
  // No output record has this name.
  EXPECT_EQ(collect({"nothing"}, true), 4u);
  // The same output may not be captured twice.
  EXPECT_EQ(collect({"a", "a"}, true), 4u);
}

// Without interleaving the third name goes to buffer 2, and each buffer begins at offset 0.
TEST_F(GLSLLinkerTransformFeedback, SeparateModeGivesEachNameABuffer) {
  ASSERT_EQ(collect({"a", "b", "c"}, false), 0u);
  EXPECT_EQ(L->getTransformFeedbackBufferCount(), 3u);
  EXPECT_EQ(entry("c")->Buffer, 2u);
  EXPECT_EQ(entry("c")->Offset, 0u);
}

// Without position output slots the copy is captured, else the built-in.
TEST_F(GLSLLinkerTransformFeedback, PositionCapturesItsCopy) {
  // Growing the vector may move its records, so the list has to be handed to the linker again.
  Outputs.push_back(makeRecord("gl_Position$TF", 11));
  LinkerTestAccess::setRecords(*L, 0, vglc::KindOutput, Outputs);
  std::vector<VGLC_GLSL_SYMBOL> BuiltIns = {makeRecord("gl_Position", 11)};
  LinkerTestAccess::setRecords(*L, 0, vglc::KindBuiltInOutput, BuiltIns);
  auto &Features = Ctx->getTargetFeatures();
  // The expected entry depends on what the device reports, so the test asks the same feature table
  // instead of fixing one answer.
  bool Slots = Features.hasTable() && Features.hasFlag0(20);
  ASSERT_EQ(collect({"gl_Position"}, true), 0u);
  EXPECT_NE(entry(Slots ? "gl_Position" : "gl_Position$TF"), nullptr);
  EXPECT_TRUE(LinkerTestAccess::positionFlags(*L)[2]);
  // The built-in list now lacks gl_Position. With position slots the capture has nothing to find
  // and fails; without them the copy among the user outputs is still there.
  LinkerTestAccess::setRecords(*L, 0, vglc::KindBuiltInOutput, Outputs);
  EXPECT_EQ(collect({"gl_Position"}, true), Slots ? 4u : 0u);
}

TEST_F(GLSLLinkerTransformFeedback, NoNamesGiveOneBuffer) {
  // An empty list is valid: one buffer is reported although nothing is captured into it.
  ASSERT_EQ(collect({}, true), 0u);
  EXPECT_EQ(L->getTransformFeedbackBufferCount(), 1u);
  EXPECT_EQ(L->getTransformFeedbackElementCount(), 0u);
}

//===----------------------------------------------------------------------===//
// Uniform linking
//===----------------------------------------------------------------------===//

class UniformLinking : public GLSLLinkerTransformFeedback {};

// The array a[2] at location 2 covers 2 and 3, so b at 3 collides with its second element although
// the two are in different stages.
TEST_F(UniformLinking, OverlappingExplicitLocationsConflict) {
  LinkSession S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX,
                    "#version 310 es\nlayout(location=2) uniform highp vec4 "
                    "a[2];\nin vec4 p;\nvoid main(){gl_Position=p+a[1];}\n"));
  ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT,
                    "#version 310 es\nprecision mediump float;\n"
                    "layout(location=3) uniform highp vec4 b;\nout vec4 c;\n"
                    "void main(){c=b;}\n"));
  LinkOutcome Out = S.link();
  EXPECT_EQ(Out.Code, 4u);
  EXPECT_EQ(Out.Log, "Error: uniform b location or component conflict with "
                     "others.\nError: Linking failed.\n");
}

// Only the fragment record of u has a location. Linking must copy 5 to the vertex record, while w,
// which has none in any stage, is placed at 0.
TEST_F(UniformLinking, LocationOfOneStageReachesTheOther) {
  std::vector<VGLC_GLSL_SYMBOL> V = {makeRecord("u", 11), makeRecord("w", 11)};
  std::vector<VGLC_GLSL_SYMBOL> F = {makeRecord("u", 11)};
  for (auto *List : {&V, &F})
    for (VGLC_GLSL_SYMBOL &R : *List) {
      // Both fields are set by hand because these records do not come from the front end.
      R.linkWord = vglc::LinkUniformBit;
      R.location = 0xFFFF000Fu; // default uniform block
    }
  setRecordLocation(F[0], 5);
  LinkerTestAccess::setRecords(*L, 0, vglc::KindUniform, V);
  LinkerTestAccess::setRecords(*L, 1, vglc::KindUniform, F);
  ASSERT_EQ(L->linkDefaultUniforms(), 0u) << Sink.getText();
  // The location is kept in the upper 16 bits; the lower half holds the block index.
  EXPECT_EQ(V[0].location >> 16, 5u);
  EXPECT_EQ(F[0].location >> 16, 5u);
  EXPECT_EQ(V[1].location >> 16, 0u); // first free location
}

TEST_F(UniformLinking, ImageCountsAgainstStageAndCombinedLimits) {
  uint32_t Limit = uint32_t(Ctx->getMaxFragmentImageUniforms());
  std::vector<VGLC_GLSL_SYMBOL> F = {makeRecord("img", 76)};
  // A single image array, one element longer than the fragment stage allows, so the error names
  // the image itself.
  F[0].declaredLength = Limit + 1;
  LinkerTestAccess::setRecords(*L, 1, vglc::KindImage, F);
  EXPECT_EQ(L->linkDefaultUniforms(), 4u);
  EXPECT_EQ(Sink.getText(), "Error: uniform img location or component exceeds "
                            "max allowed.\nError: Linking failed.\n");
}

// Each image fits its stage's limit; together they pass the combined one.
TEST_F(UniformLinking, ImagesThatFitEachStageButNotTogether) {
  uint32_t Limit = uint32_t(Ctx->getMaxFragmentImageUniforms());
  uint32_t Combined = uint32_t(Ctx->getMaxCombinedImageUniforms());
  // Guards the division below.
  ASSERT_GT(Limit, 0u);
  static const char *const Names[] = {"i0", "i1", "i2", "i3", "i4", "i5",
                                      "i6", "i7", "i8"};
  // Rounds down and adds one, so that the total just passes the combined limit: with limits of 8
  // and 32 this gives 5 records of 8 images, 40 in all.
  uint32_t Count = Combined / Limit + 1;
  // The name table has nine entries.
  ASSERT_LE(Count, 9u);
  std::vector<VGLC_GLSL_SYMBOL> F;
  for (uint32_t I = 0; I < Count; ++I) {
    F.push_back(makeRecord(Names[I], 76));
    F.back().declaredLength = Limit;
  }
  LinkerTestAccess::setRecords(*L, 1, vglc::KindImage, F);
  EXPECT_EQ(L->linkDefaultUniforms(), 4u);
  EXPECT_EQ(Sink.getText(), "Error: uniform combined images location or "
                            "component exceeds max allowed.\n"
                            "Error: Linking failed.\n");
}

// The lists a stage's hardware shader keeps: a vertex shader drops its
// outputs, a fragment shader its inputs.
TEST_F(UniformLinking, FinishedShadersDropTheirUnreadLists) {
  TestClient &C = Client;
  VGLC_METADATA_HWSHADER Records[2] = {};
  uint32_t Roots[2][9] = {};
  // Word 7 of the metadata carries the stage. The fragment shader stands first here, the reverse
  // of the linker's stage order, so the step must go by this word and not by the position in the
  // list.
  Roots[0][7] = VGLC_STAGE_FRAGMENT;
  Roots[1][7] = VGLC_STAGE_VERTEX;
  for (unsigned I = 0; I < 2; ++I) {
    Records[I].metadata = Roots[I];
    for (uint32_t Kind : {vglc::KindInput, vglc::KindOutput}) {
      // Allocated through the client, because dropped and remaining lists are both released
      // through it.
      Records[I].symbols.symbols[Kind] = static_cast<VGLC_GLSL_SYMBOL *>(
          C.allocate(VGLC_MEM_SYMBOLS, sizeof(VGLC_GLSL_SYMBOL)));
      *Records[I].symbols.symbols[Kind] = VGLC_GLSL_SYMBOL{};
      Records[I].symbols.allocated[Kind] = Records[I].symbols.active[Kind] = 1;
    }
  }
  VGLC_METADATA_HWSHADER *List[2] = {&Records[0], &Records[1]};
  // Each shader loses exactly one of its two lists, and the pointer of the dropped one becomes
  // null.
  L->finishShaders(List, 2);
  EXPECT_EQ(Records[0].symbols.symbols[vglc::KindInput], nullptr);
  EXPECT_NE(Records[0].symbols.symbols[vglc::KindOutput], nullptr);
  EXPECT_NE(Records[1].symbols.symbols[vglc::KindInput], nullptr);
  EXPECT_EQ(Records[1].symbols.symbols[vglc::KindOutput], nullptr);
  // Frees what is left in both records once the checks are done.
  VGLC_METADATA_FREE All = C.releaseRecord(VGLC_FREE_ALL);
  freeVGLCGLSLSymbolData(&All, Records[0].symbols);
  freeVGLCGLSLSymbolData(&All, Records[1].symbols);
}

TEST_F(UniformLinking, BlockBindingFromOneStage) {
  std::vector<VGLC_GLSL_SYMBOL> V = {makeRecord("B", 74), makeRecord("N", 74)};
  std::vector<VGLC_GLSL_SYMBOL> F = {makeRecord("B", 74), makeRecord("N", 74)};
  // Only the vertex stage states a binding for B; N has none in either stage.
  V[0].binding = 3;
  F[0].flags |= vglc::QualArrayBit;
  LinkerTestAccess::setRecords(*L, 0, vglc::KindUniformBlock, V);
  LinkerTestAccess::setRecords(*L, 1, vglc::KindUniformBlock, F);
  ASSERT_EQ(L->linkResourceBindings(vglc::KindUniformBlock), 0u)
      << Sink.getText();
  EXPECT_EQ(V[0].binding, 3);
  // The fragment record takes over the binding found in the vertex stage.
  EXPECT_EQ(F[0].binding, 3);
  EXPECT_EQ(F[0].bindingStride & 0xFFFF, 1u); // explicit binding of an array
  // N ends at binding 0 in both stages, which B at 3 leaves free.
  EXPECT_EQ(V[1].binding, 0);
  EXPECT_EQ(F[1].binding, 0);
}

// Two explicit bindings for one sampler, 1 and 2, cannot be reconciled, so unlike a binding given
// by one stage alone this stops the link.
TEST_F(UniformLinking, BindingsThatDifferFail) {
  std::vector<VGLC_GLSL_SYMBOL> V = {makeRecord("s", 31)};
  std::vector<VGLC_GLSL_SYMBOL> F = {makeRecord("s", 31)};
  V[0].binding = 1;
  F[0].binding = 2;
  LinkerTestAccess::setRecords(*L, 0, vglc::KindSampler, V);
  LinkerTestAccess::setRecords(*L, 1, vglc::KindSampler, F);
  EXPECT_EQ(L->linkResourceBindings(vglc::KindSampler), 4u);
  EXPECT_EQ(Sink.getText(), "Error: Sampler s binding mismatch with other "
                            "stage.\nError: Linking failed.\n");
}

// The upper byte of slots holds the read-write slot. A normal program counts from 0, while a
// separable one starts at a base that depends on its stage: 32 for fragment and 16 for
// tessellation evaluation.
TEST_F(UniformLinking, ReadWriteUnits) {
  struct Case {
    bool Separable;
    uint32_t FirstStage;
    uint32_t Slot;
  };
  for (Case C : {Case{false, VGLC_STAGE_FRAGMENT, 0},
                 Case{true, VGLC_STAGE_FRAGMENT, 32},
                 Case{true, VGLC_STAGE_TESS_EVAL, 16}}) {
    // A linker of its own for each case, since the stage list and the separable setting differ.
    vglc::FixtureLinker Own(Ctx, &Sink);
    LinkerTestAccess::setStages(Own, {C.FirstStage}, C.Separable);
    std::vector<VGLC_GLSL_SYMBOL> Images = {
        makeRecord("plain", 76), makeRecord("rw", 76, (1u << 14) | (1u << 19))};
    LinkerTestAccess::setRecords(Own, 0, vglc::KindImage, Images);
    ASSERT_EQ(Own.linkResourceUnits(), 0u);
    EXPECT_EQ(Images[1].slots >> 24, C.Slot);
    EXPECT_EQ(Images[0].slots >> 24, 0u); // not flagged: no read-write slot
  }
  // A storage block of two stages takes one slot in both.
  std::vector<VGLC_GLSL_SYMBOL> V = {makeRecord("only", 94), makeRecord("sb", 94)};
  std::vector<VGLC_GLSL_SYMBOL> F = {makeRecord("sb", 94)};
  LinkerTestAccess::setRecords(*L, 0, vglc::KindBufferBlock, V);
  LinkerTestAccess::setRecords(*L, 1, vglc::KindBufferBlock, F);
  ASSERT_EQ(L->linkResourceUnits(), 0u);
  // Blocks are matched by name: sb stands second in one stage and first in the other, yet both
  // records must show the same slot.
  EXPECT_EQ(V[1].slots >> 24, F[0].slots >> 24);
  // The block used by the vertex stage alone must not share that slot.
  EXPECT_NE(V[0].slots >> 24, V[1].slots >> 24);
}

} // namespace
