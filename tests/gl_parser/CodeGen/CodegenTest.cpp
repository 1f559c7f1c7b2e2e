//===- CodegenTest.cpp - Stage code generators as compile handles ---------===//
//
// The stage factory, what the hand-over operations keep, the layout setters
// of the stage subclasses, and the node-removal walk of the compile driver.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "../MachineIndependent/FrontEndContextFixture.h"

#include "gl_parser/CodeGen/Codegen.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "gl_parser/MachineIndependent/CompileDriver.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Checks code generators obtained from the stage factory, and the removal of node trees, without
// compiling a whole shader. The fixture publishes its sink pair in the context's info-sink slot
// before each test, and generators made by the factory report that same sink. Tests hand layouts
// and settings over as raw bytes and read them back through the getters. A refused operation shows
// up as a vgpu::FatalError.
class CodegenTest : public FrontEndContextTest {
protected:
  void SetUp() override {
    FrontEndContextTest::SetUp();
    // Ctx comes from the base set-up, so this must follow it and precede the first
    // createStageCodegen.
    vgpu::setSlotPtr(*Ctx, vgpu::SlotInfoSink, &Sinks);
  }
  void TearDown() override {
    // The slot is emptied while the context still exists, so it does not keep a pointer to Sinks.
    // The template argument is spelled out because nullptr gives no type to deduce.
    vgpu::setSlotPtr<TInfoSinkPair>(*Ctx, vgpu::SlotInfoSink, nullptr);
    FrontEndContextTest::TearDown();
  }
  TInfoSinkPair Sinks;
};

TEST_F(CodegenTest, FactoryMapsRequestStagesToLanguages) {
  // Indexed by request stage, so stage 4 must give EskFragment.
  const uint32_t Language[6] = {EskVertex,   EskTessControl, EskTessEvaluation,
                                EskGeometry, EskFragment,    EskCompute};
  for (uint32_t Stage = 0; Stage < 6; ++Stage) {
    std::unique_ptr<Codegen> G(createStageCodegen(Stage, 310));
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->getShaderKind(), Language[Stage]);
    EXPECT_EQ(G->getStage(), Stage);
    EXPECT_EQ(G->getLanguageVersion(), 310u);
    EXPECT_EQ(G->getInfoSink(), &Sinks.info);
    EXPECT_EQ(G->getCompilerHandle(), G.get());
    EXPECT_FALSE(G->isEssl100Variant());
  }
  // Stages run from 0 to 5; the first number past them gives null instead of throwing.
  EXPECT_EQ(createStageCodegen(6, 300), nullptr);
  std::unique_ptr<Codegen> V(createStageCodegen(0, 100));
  std::unique_ptr<Codegen> F(createStageCodegen(4, 100));
  EXPECT_TRUE(V->isEssl100Variant());
  EXPECT_TRUE(F->isEssl100Variant());
}

TEST_F(CodegenTest, OnlyTheStageOwnLayoutIsAccepted) {
  std::unique_ptr<Codegen> Vertex(createStageCodegen(0, 310));
  uint8_t Block[64] = {};
  EXPECT_THROW(Vertex->setGeometryLayout(Block), vgpu::FatalError);
  EXPECT_THROW(Vertex->setTessLayout(Block), vgpu::FatalError);
  EXPECT_THROW(Vertex->setComputeLayout(Block), vgpu::FatalError);
  EXPECT_THROW(Vertex->setFragmentLayout(0, 0, 0), vgpu::FatalError);
  EXPECT_THROW(Vertex->getFragmentOptionBlock(), vgpu::FatalError);

  TGeometryLayout G;
  G.maxVertices = 3;
  // The cast holds because stage 3 makes the geometry subclass, whose getter is needed below. The
  // pointer is owned here and deleted by hand.
  auto *Geometry = static_cast<CodegenGeometry *>(createStageCodegen(3, 320));
  Geometry->setGeometryLayout(reinterpret_cast<const uint8_t *>(&G));
  EXPECT_EQ(std::memcmp(Geometry->getGeometryLayout().data(), &G, 36), 0);
  delete Geometry;

  TFragmentLayout L;
  L.earlyFragmentTests = 1;
  L.fetchRateEnabled = 1;
  L.last = 9;
  std::unique_ptr<Codegen> Fragment(createStageCodegen(4, 310));
  // The fragment setter takes the record in pieces: bytes 0 to 3 as a word, 4 and 5 as a half
  // word, 6 as a byte. Copying with memcpy avoids alignment and aliasing trouble.
  uint8_t Bytes[7];
  std::memcpy(Bytes, &L, 7);
  uint32_t Word;
  uint16_t Half;
  std::memcpy(&Word, Bytes, 4);
  std::memcpy(&Half, Bytes + 4, 2);
  Fragment->setFragmentLayout(Word, Half, Bytes[6]);
  EXPECT_EQ(std::memcmp(Fragment->getFragmentOptionBlock(), &L, 7), 0);
}

TEST_F(CodegenTest, HandOverIsKeptAndCompilingNeedsAnIRGenerator) {
  std::unique_ptr<Codegen> G(createStageCodegen(4, 300));
  // Highest clip and cull indices are -1 until the record arrives.
  int32_t W[8];
  std::memcpy(W, G->getStageSettings().data(), 32);
  EXPECT_EQ(W[2], -1);
  EXPECT_EQ(W[3], -1);
  TClipCullInfo Info;
  Info.clipSize = 4;
  uint8_t Block[32] = {};
  std::memcpy(Block, &Info, sizeof(Info));
  G->setStageSettings(Block);
  std::memcpy(W, G->getStageSettings().data(), 32);
  EXPECT_EQ(W[4], 4);

  // Mask 0x5 has bits 0 and 2 set; it and the count 3 must come back under the array's name.
  G->setArrayElementRemap("colors", 6, 0x5, 3);
  EXPECT_EQ(G->getInoutArrays().at("colors").readMask, 0x5u);
  EXPECT_EQ(G->getInoutArrays().at("colors").declaredSize, 3u);
  G->setReadOnlyImageUnitStart(7);
  EXPECT_EQ(G->getSamplerSlotCount(), 7u);

  TCompileOptions O;
  O.version = 300;
  O.enableASTBlobCaching = 1;
  O.defaultExtensionsOption = 1;
  G->setCompileOptions(O);
  EXPECT_EQ(G->getOptions().words[16], 300u);
  EXPECT_EQ(G->getOptions().flags[7], 1);
  EXPECT_EQ(G->getOptions().flags[17], 1);

  // No IR generator is attached, so compile throws, yet the call has already been counted by then.
  EXPECT_THROW(G->compile(nullptr), vgpu::FatalError);
  EXPECT_EQ(G->getCompileCalls(), 1u);
}

TEST_F(CodegenTest, RemoveTreeDestroysSharedNodesOnce) {
  TSlType F(EbtFloat, EvqTemporary, 1);
  // This one node is reachable three times, twice through Inner and once directly from Root.
  TAstSymbolNode *Shared = TAstSymbolNode::create(1, "x", F, 0, 0, 0);
  auto *Inner = new TAstAggregateNode();
  Inner->getSequence().push_back(Shared);
  Inner->getSequence().push_back(Shared);
  auto *Root = new TAstAggregateNode();
  Root->getSequence().push_back(Inner);
  Root->getSequence().push_back(Shared);
  // The branch has no expression, so the walk also meets a null child.
  Root->getSequence().push_back(new TAstBranchNode(EOpKill, nullptr));
  // A walk that reached a destroyed node would call through a dead vtable.
  removeTree(Root);
  removeTree(nullptr);
  // There is nothing to compare; the test passes by getting here.
  SUCCEED();
}

} // namespace
