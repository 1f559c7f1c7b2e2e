//===- ShHandleTest.cpp - Traverser base tests ----------------------------===//
#include "gl_parser/Include/ShHandle.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include <gtest/gtest.h>

namespace {

// A walker that overrides only its main entry, as the patcher does.
class Walker : public TShHandle {
public:
  // Kinds and stages are both plain integers with different numberings. The wrapper types FromKind
  // and FromStage choose the constructor, so a number cannot be taken for the wrong one.
  Walker(TInfoSink *Sink, uint32_t Kind) : TShHandle(Sink, FromKind{Kind}) {}
  Walker(TInfoSink *Sink, FromStage S) : TShHandle(Sink, S) {}
  bool run(TAstNode *) override { return true; }
};

TEST(ShHandleTest, ConstructionDefaults) {
  TInfoSink Sink;
  Walker W(&Sink, EskFragment);
  // The handle acts as its own compiler handle, so this is the same address and no second object.
  EXPECT_EQ(W.getCompilerHandle(), &W);
  EXPECT_EQ(W.getInfoSink(), &Sink);
  EXPECT_EQ(W.getHandleFlag(), 0);
  EXPECT_EQ(W.getSymbolTable(), nullptr);
  const TShCompileOptions &O = W.getOptions();
  for (int I = 0; I < 18; ++I)
    EXPECT_EQ(O.words[I], (I >= 10 && I <= 14) ? 3u : 0u) << I;
  for (int I : {0, 2})
    EXPECT_EQ(O.flags[I], 1) << I;
  for (int I : {1, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16})
    EXPECT_EQ(O.flags[I], 0) << I;
  for (uint32_t Word : W.getHighPrecisionSwitches().words)
    EXPECT_EQ(Word, 0u);
  EXPECT_TRUE(W.getLinkErrors().empty());

  TShCompileOptions New;
  New.words[4] = 77;
  New.flags[3] = 1;
  W.setOptions(New);
  EXPECT_EQ(W.getOptions().words[4], 77u);
  EXPECT_EQ(W.getOptions().flags[3], 1);
}

TEST(ShHandleTest, KindAndStageNumberings) {
  // Indexed by kind, giving the stage: kind 1 is stage 4 and kind 3 is stage 1. No stage appears
  // twice, so the mapping can be reversed, and the loop checks both directions.
  const uint32_t KindToStage[6] = {0, 4, 3, 1, 2, 5};
  TInfoSink Sink;
  for (uint32_t Kind = 0; Kind < 6; ++Kind) {
    EXPECT_EQ(shaderKindToStage(Kind), KindToStage[Kind]);
    EXPECT_EQ(stageToShaderKind(KindToStage[Kind]), Kind);
    Walker ByKind(&Sink, Kind);
    EXPECT_EQ(ByKind.getStage(), KindToStage[Kind]);
    Walker ByStage(&Sink, TShHandle::FromStage{KindToStage[Kind]});
    EXPECT_EQ(ByStage.getShaderKind(), Kind);
  }
}

TEST(ShHandleTest, GeneratorOnlyOperationsTrap) {
  TInfoSink Sink;
  Walker W(&Sink, EskVertex);
  uint8_t Block[44] = {};
  // Walker overrides only run, so these calls reach the base class, whose versions throw instead
  // of silently ignoring the request. A derived class that needs one has to override it.
  EXPECT_THROW(W.setDeferFragCoord(true), vgpu::FatalError);
  EXPECT_THROW(W.setStageSettings(Block), vgpu::FatalError);
  EXPECT_THROW(W.setGeometryLayout(Block), vgpu::FatalError);
  EXPECT_THROW(W.setFragmentLayout(1, 2, 3), vgpu::FatalError);
  EXPECT_THROW(W.getFragmentOptionBlock(), vgpu::FatalError);
  EXPECT_THROW(W.setArrayElementRemap("a", 1, 1, 1), vgpu::FatalError);
  try {
    W.prepareDiscardVariable(true);
    // Reached only if nothing was thrown. FAIL returns from the test, so the handler below does
    // not run for it.
    FAIL();
  } catch (const vgpu::FatalError &E) {
    // The message must name both the source path and the method, which tells the reader which
    // override is absent.
    EXPECT_NE(std::string(E.what()).find("gl_parser/Include/ShHandle"),
              std::string::npos);
    EXPECT_NE(std::string(E.what()).find("prepareDiscardVariable"), std::string::npos);
  }
}

} // namespace
