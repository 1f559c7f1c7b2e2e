// The transform-feedback copies of the position and the point size, and the
// position record a vertex stage gets, in process.
#include "InProcessLink.h"
#include "StageModuleFixture.h"

#include "gl_core/Utils.h"
#include "gl_core/link/LinkUtils.h"

#include <cstring>

using namespace vglc_test;

namespace {

// A vertex stage whose module writes both copies and one varying, with its
// output records.
const char *const CopiesModule =
    "@\"gl_Position$TF\" = global <4 x float> zeroinitializer\n"
    "@\"gl_PointSize$TF\" = global float 0.0\n"
    "@v = global <4 x float> zeroinitializer\n"
    "declare void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr, <4 x float>, i32, "
    "i32)\n"
    "declare void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr, float, i32, "
    "i32)\n"
    "define void @main() {\n"
    "  call void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr @\"gl_Position$TF\", "
    "<4 x float> zeroinitializer, i32 0, i32 4)\n"
    "  call void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr "
    "@\"gl_PointSize$TF\", float 1.0, i32 0, i32 1)\n"
    "  call void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr @v, <4 x float> "
    "zeroinitializer, i32 0, i32 4)\n"
    "  ret void\n}\n";

// Each row gives the captured names, whether the stage feeds transform feedback, and which copies
// must survive. A copy stays when its built-in is captured and the stage feeds; the last row
// captures both but does not feed, so both go.
TEST(PositionCopies, RemovedUnlessCaptured) {
  struct Case {
    const char *Name;
    std::vector<const char *> Captured;
    bool Feeds;
    bool KeepsPosition, KeepsPointSize;
  };
  const Case Cases[] = {
      {"no transform feedback", {}, true, false, false},
      {"gl_Position captured", {"gl_Position"}, true, true, false},
      {"both captured", {"gl_Position", "gl_PointSize"}, true, true, true},
      {"both captured, feeding neither", {"gl_Position", "gl_PointSize"}, false,
       false, false},
  };
  // The removal edits the module, the records and the linker's flags, so each case builds all of
  // them afresh.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    StageModule S;
    TInfoSink Sink{TInfoSink::KeepText};
    vglc::FixtureLinker L(S.Ctx, &Sink);
    // The stage code has to be set before setModule, which reads it to initialise the updater for
    // this position.
    vglc::LinkerTestAccess::setStages(L, {VGLC_STAGE_VERTEX});
    S.parse(CopiesModule, VGLC_STAGE_VERTEX);
    vglc::LinkerTestAccess::setModule(L, 0, S.M.get());
    const uint32_t Active = vglc::QualActiveBit | vglc::QualGlobalBit;
    // The varying stands between the two copies so that removing the first shifts it and removing
    // the last does not, which tests the order of the survivors. The linker holds a plain pointer
    // to this array. FixtureLinker's destructor clears that pointer without reading the records,
    // which are gone by then.
    std::vector<VGLC_GLSL_SYMBOL> Outs = {makeRecord("gl_Position$TF", 11, Active),
                                          makeRecord("v", 11, Active),
                                          makeRecord("gl_PointSize$TF", 0, Active)};
    // The link bits tell the routine which records are copies; "v" has neither bit and has to
    // survive every case.
    Outs[0].linkWord = vglc::LinkPositionCopyBit;
    Outs[2].linkWord = vglc::LinkPointSizeCopyBit;
    vglc::LinkerTestAccess::setRecords(L, 0, vglc::KindOutput, Outs);
    VGLC_LINKPROGRAM_DATA Data =
        captureRequest(C.Captured.data(), uint32_t(C.Captured.size()));
    // The linker stores the address of Data, not a copy, so Data must stay alive until the removal
    // has run.
    vglc::LinkerTestAccess::setRequest(L, &Data);
    L.removeUnusedPositionCopies(0, C.Feeds,
                                 vglc::LinkerTestAccess::updater(L, 0));
    EXPECT_EQ(bool(S.global("gl_Position$TF")), C.KeepsPosition);
    EXPECT_EQ(bool(S.global("gl_PointSize$TF")), C.KeepsPointSize);
    EXPECT_TRUE(S.global("v"));
    // The linker also remembers what it removed, so these flags must be the exact opposite of the
    // globals that are left.
    EXPECT_EQ(L.wasPositionCopyRemoved(), !C.KeepsPosition);
    EXPECT_EQ(L.wasPointSizeCopyRemoved(), !C.KeepsPointSize);
    // The removed copies leave the active records; the rest keep their
    // order.
    std::vector<std::string> Names;
    // The list is read up to the active count, as entries beyond it may still hold stale records
    // after the removal.
    VGLC_GLSL_SYMBOLDATA &D = L.getSymbolData(0);
    for (uint32_t I = 0; I < D.active[vglc::KindOutput]; ++I)
      Names.push_back(D.symbols[vglc::KindOutput][I].name);
    std::vector<std::string> Expected;
    if (C.KeepsPosition)
      Expected.push_back("gl_Position$TF");
    Expected.push_back("v");
    if (C.KeepsPointSize)
      Expected.push_back("gl_PointSize$TF");
    EXPECT_EQ(Names, Expected);
    // The module writes each output once, so the writes left must equal the outputs left: three
    // when both copies are captured, one when neither is. A removed copy whose store remained
    // would show up here.
    EXPECT_EQ(S.calls("llvm.vgpu.global").size(), Expected.size());
    EXPECT_EQ(S.verify(), "");
  }
}

// BuiltIns is the number of position records expected after the calls, and Copies the number of
// "gl_Position$TF" records they add. Families 0 and 1 get a copy, family 3 does not, and a shader
// that writes the position itself gains nothing.
TEST(PositionCopies, PositionRecordByFamily) {
  struct Case {
    const char *Name;
    int32_t Family;
    bool WritesPosition;
    uint32_t BuiltIns, Copies;
  };
  const Case Cases[] = {
      {"family 0 without a position", 0, false, 1, 1},
      {"family 1 without a position", 1, false, 1, 1},
      {"family 3 without a position", 3, false, 1, 0},
      {"a position record already there", 3, true, 1, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    InProcessLink S(0x05050100, C.Family);
    ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX,
                      C.WritesPosition
                          ? "#version 300 es\nin vec4 p;\nvoid main(){gl_Position=p;}\n"
                          : "#version 300 es\nvoid main(){}\n"));
    ASSERT_TRUE(S.prepare());
    VGLC_GLSL_SYMBOLDATA &D = S.symbols(0);
    // D is a reference, so later counts see the records added in between. The pointer is tested
    // first because a kind without records may have no list at all, and the predicate's bool adds
    // 0 or 1.
    auto CountWhere = [&](uint32_t Kind, auto Pred) {
      uint32_t N = 0;
      for (uint32_t I = 0; D.symbols[Kind] && I < D.active[Kind]; ++I)
        N += Pred(D.symbols[Kind][I]);
      return N;
    };
    auto IsPosition = [](const VGLC_GLSL_SYMBOL &R) {
      return vglc::getBuiltInId(R) == 9;
    };
    // A copy needs both the link bit and the name. The null test comes before strcmp, which must
    // not be given a null pointer.
    auto IsCopy = [](const VGLC_GLSL_SYMBOL &R) {
      return (R.linkWord & vglc::LinkPositionCopyBit) && R.name &&
             std::strcmp(R.name, "gl_Position$TF") == 0;
    };
    // Copies are counted before the calls and compared as a difference, so any that the compile
    // itself produced do not disturb the result.
    uint32_t CopiesBefore = CountWhere(vglc::KindOutput, IsCopy);
    EXPECT_EQ(CountWhere(vglc::KindBuiltInOutput, IsPosition), C.WritesPosition ? 1u : 0u);
    S.linker().addPositionRecord(D, false, false);
    // The second call must find the record of the first and add nothing, which is why the table
    // expects 1 and not 2.
    S.linker().addPositionRecord(D, false, false);
    EXPECT_EQ(CountWhere(vglc::KindBuiltInOutput, IsPosition), C.BuiltIns);
    EXPECT_EQ(CountWhere(vglc::KindOutput, IsCopy) - CopiesBefore,
              C.WritesPosition ? 0u : C.Copies);
    VGLC_GLSL_SYMBOL *R = S.record(0, vglc::KindBuiltInOutput, "gl_Position");
    ASSERT_TRUE(R);
    // The remaining checks describe a record that addPositionRecord made. One that came from the
    // shader keeps the fields the compile gave it.
    if (C.WritesPosition)
      continue;
    EXPECT_STREQ(R->ioBlockName, "gl_PerVertex.gl_Position");
    EXPECT_EQ(vglc::getBasicTypeCode(*R), 11u);
    EXPECT_TRUE(R->flags & vglc::QualBlockMemberBit);
    // The families that get the copy receive an inactive position record without link bit 13; for
    // family 3 the record is active and has the bit set.
    bool Early = C.Family < 2;
    EXPECT_EQ(bool(R->flags & vglc::QualActiveBit), !Early);
    EXPECT_EQ(bool(R->linkWord & (1u << 13)), !Early);
  }
}

} // namespace

namespace {

// The last stage of a SPIR-V program keeps only what transform feedback
// captures.
TEST(PositionCopies, UncapturedOutputsOfALastStage) {
  // No link request is set here: what counts as captured comes from the records' captured bit,
  // unlike in RemovedUnlessCaptured, where the names of the request decide.
  StageModule S;
  TInfoSink Sink{TInfoSink::KeepText};
  vglc::FixtureLinker L(S.Ctx, &Sink);
  vglc::LinkerTestAccess::setStages(L, {VGLC_STAGE_VERTEX});
  vglc::LinkerTestAccess::setSpirv(L, true);
  S.parse(CopiesModule, VGLC_STAGE_VERTEX);
  vglc::LinkerTestAccess::setModule(L, 0, S.M.get());
  const uint32_t Active = vglc::QualActiveBit | vglc::QualGlobalBit;
  // The three records cover the three outcomes: active and not captured is removed, active and
  // captured stays, and the last lacks the active bit and is passed over.
  std::vector<VGLC_GLSL_SYMBOL> Outs = {
      makeRecord("gl_Position$TF", 11, Active), makeRecord("v", 11, Active),
      makeRecord("gl_PointSize$TF", 0, vglc::QualGlobalBit)};
  Outs[1].flags |= vglc::QualCapturedBit;
  vglc::LinkerTestAccess::setRecords(L, 0, vglc::KindOutput, Outs);
  // Remaining starts false, so the true expected below has to be written by the call, on account
  // of "v".
  bool Remaining = false;
  L.removeUncapturedOutputs(0, vglc::LinkerTestAccess::updater(L, 0), Remaining);
  EXPECT_TRUE(Remaining);
  EXPECT_FALSE(S.global("gl_Position$TF"));
  EXPECT_TRUE(S.global("v"));
  // An inactive output is left as it is.
  EXPECT_TRUE(S.global("gl_PointSize$TF"));
  // The records keep their places and just lose the active bit, so Outs[0] and Outs[1] can still
  // be checked by their original index.
  EXPECT_FALSE(Outs[0].flags & vglc::QualActiveBit);
  EXPECT_TRUE(Outs[1].flags & vglc::QualActiveBit);
  EXPECT_EQ(S.verify(), "");

  // The global "v" is still in the module, but its record is now inactive. Remaining must go from
  // true back to false, so the answer rests on active records and the call resets the flag itself.
  std::vector<VGLC_GLSL_SYMBOL> None = {makeRecord("v", 11, vglc::QualGlobalBit)};
  vglc::LinkerTestAccess::setRecords(L, 0, vglc::KindOutput, None);
  L.removeUncapturedOutputs(0, vglc::LinkerTestAccess::updater(L, 0), Remaining);
  EXPECT_FALSE(Remaining);
}

} // namespace
