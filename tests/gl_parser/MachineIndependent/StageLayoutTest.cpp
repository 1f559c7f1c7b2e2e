//===- StageLayoutTest.cpp - Stage layout completion and limits -----------===//
#include "SemanticFixture.h"

namespace {

// Sets up one stage at a time and checks how its layout declarations are merged, completed with
// defaults and measured against limits. A test calls make with a stage and a version, which starts
// again with an empty list of deferred codes, then writes layout fields directly and calls the
// finishing or checking method. Results are read back from the same fields, from
// deferredLayoutCodes or from the log. Context limits are written before make in the tests that
// need them.
enum : uint32_t { Vs = 0, Fs = 1, Gs = 2, Tcs = 3, Tes = 4, Cs = 5 };

using StageLayoutTest = SemanticTest;

TEST_F(StageLayoutTest, MergedPrimitiveAndBlendSupport) {
  make(Gs, 320);
  // 0 counts as not declared yet, so the first merge of 1 is silent and so is the repeat. Merging
  // 4 logs the mismatch but still overwrites the slot, so the last value wins.
  uint32_t Slot = 0;
  P->mergeLayoutValue(Slot, 1, loc());
  P->mergeLayoutValue(Slot, 1, loc());
  EXPECT_EQ(takeLog(), "");
  P->mergeLayoutValue(Slot, 4, loc());
  EXPECT_EQ(takeLog(),
            line("", "layout qualifier does not match existing one"));
  EXPECT_EQ(Slot, 4u);

  make(Fs, 320);
  // Values 0 to 14 act as bit numbers: 0 and 3 give 1 + 8 = 0x9. Value 15 fills all sixteen bits
  // instead of adding bit 15 alone, which would give 0x8009. 16 is out of range and leaves the
  // mask as it was.
  P->setBlendSupport(0, loc());
  P->setBlendSupport(3, loc());
  EXPECT_EQ(P->blendSupportMask, 0x9u);
  P->setBlendSupport(15, loc());
  EXPECT_EQ(P->blendSupportMask, 0xFFFFu);
  P->setBlendSupport(1, loc());
  EXPECT_EQ(P->blendSupportMask, 0xFFFFu);
  EXPECT_EQ(takeLog(), "");
  P->setBlendSupport(16, loc());
  EXPECT_EQ(takeLog(), line("", "blending layout qualifier is not supported"));
  EXPECT_EQ(P->blendSupportMask, 0xFFFFu);
}

TEST_F(StageLayoutTest, GeometryDefaults) {
  make(Gs, 320);
  // With the input primitive declared, code 0 is not deferred. The output primitive and vertex
  // count still fall back to 7 and 3. Invocations become 1 without a code of their own.
  P->geometryLayout.inputPrimitive = 4;
  P->finishGeometryLayout();
  EXPECT_EQ(P->deferredLayoutCodes, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(P->geometryLayout.outputPrimitive, 7u);
  EXPECT_EQ(P->geometryLayout.maxVertices, 3);
  EXPECT_EQ(P->geometryLayout.invocations, 1);
  EXPECT_EQ(P->geometryLayout.lastWord, 0);
  EXPECT_EQ(P->geometryLayout.inputPrimitive, 4u);

  make(Gs, 320);
  P->finishGeometryLayout();
  EXPECT_EQ(P->deferredLayoutCodes, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(P->geometryLayout.inputPrimitive, 5u);

  make(Gs, 320);
  // A layout with every needed value present defers nothing, and the declared 4 invocations and 16
  // vertices survive instead of the defaults 1 and 3.
  P->geometryLayout = TGeometryLayout{0, -1, -1, -1, 1, 6, 4, 16, -1};
  P->finishGeometryLayout();
  EXPECT_TRUE(P->deferredLayoutCodes.empty());
  EXPECT_EQ(P->geometryLayout.invocations, 4);
  EXPECT_EQ(P->geometryLayout.maxVertices, 16);
  EXPECT_EQ(takeLog(), "");
}

TEST_F(StageLayoutTest, ComputeLimits) {
  Ctx->getLimits()[vglc::LimitMaxComputeWorkGroupInvocations] = 1024;
  Ctx->getLimits()[vglc::LimitMaxComputeSharedMemorySize] = 16384;
  make(Cs, 310);
  // No local size has been declared, which defers code 4 alone.
  P->checkComputeLimits();
  EXPECT_EQ(P->deferredLayoutCodes, std::vector<uint32_t>{4});

  make(Cs, 310);
  // Both limits are inclusive: 32 * 32 * 1 is exactly 1024 and the shared memory is exactly 16384.
  // Doubling the depth gives 2048, and 16388 bytes is over too, so the second check defers 5 for
  // the size and 6 for the memory.
  P->computeLayout.fixedLocalSizeDeclared = 1;
  P->computeLayout.localSize[0] = 32;
  P->computeLayout.localSize[1] = 32;
  P->computeLayout.localSize[2] = 1;
  P->computeLayout.sharedMemorySize = 16384;
  P->checkComputeLimits();
  EXPECT_TRUE(P->deferredLayoutCodes.empty());
  P->computeLayout.localSize[2] = 2;
  P->computeLayout.sharedMemorySize = 16388;
  P->checkComputeLimits();
  EXPECT_EQ(P->deferredLayoutCodes, (std::vector<uint32_t>{5, 6}));
  // A product that wraps 32 bits is still too large.
  make(Cs, 310);
  // 65536 * 65536 is 2 to the power 32, which is 0 in 32 bits and would pass the limit of 1024.
  P->computeLayout.fixedLocalSizeDeclared = 1;
  P->computeLayout.localSize[0] = 65536;
  P->computeLayout.localSize[1] = 65536;
  P->computeLayout.localSize[2] = 1;
  P->checkComputeLimits();
  EXPECT_EQ(P->deferredLayoutCodes, std::vector<uint32_t>{5});
}

TEST_F(StageLayoutTest, ClipAndCullCounts) {
  Ctx->getLimits()[vglc::LimitMaxClipDistances] = 8;
  Ctx->getLimits()[vglc::LimitMaxCullDistances] = 4;
  Ctx->getLimits()[vglc::LimitMaxCombinedClipAndCullDistances] = 8;
  // A highest index of -1 means no element was referenced. The count is the declared size when
  // that is not 0, otherwise the highest index plus one, so index 9 with size 6 counts as 6 and
  // fits.
  struct Case {
    bool ClipUsed;
    int32_t ClipHighest;
    uint32_t ClipSize;
    bool CullUsed;
    int32_t CullHighest;
    uint32_t CullSize;
    bool Fits;
  } Cases[] = {
      {false, -1, 0, false, -1, 0, true},
      {true, 3, 0, false, -1, 0, true},  // 4 clip distances
      {true, 7, 0, false, -1, 0, true},  // 8
      {true, 8, 0, false, -1, 0, false}, // 9
      {true, 1, 9, false, -1, 0, false}, // the declared size counts
      {true, 9, 6, false, -1, 0, true},  // over the highest index
      {false, 20, 0, true, 3, 0, true},  // unused clip counts nothing
      {false, -1, 0, true, 4, 0, false}, // 5 cull distances
      {true, 4, 0, true, 3, 0, false},   // 5 + 4 above the combined limit
      {true, 3, 0, true, 3, 0, true},    // 4 + 4
  };
  for (const Case &C : Cases) {
    make(Vs, 320);
    P->clipCull.clipUsed = C.ClipUsed;
    P->clipCull.clipHighestIndex = C.ClipHighest;
    P->clipCull.clipSize = C.ClipSize;
    P->clipCull.cullUsed = C.CullUsed;
    P->clipCull.cullHighestIndex = C.CullHighest;
    P->clipCull.cullSize = C.CullSize;
    EXPECT_EQ(P->checkClipCullLimits(), C.Fits)
        << C.ClipHighest << " " << C.ClipSize << " " << C.CullHighest;
  }
}

TEST_F(StageLayoutTest, FragmentFlags) {
  make(Fs, 310);
  // Dynamic indexing without any use of index 0 sets the dynamic-only flag, and one output
  // reference is not yet multiple. The second half flips both results.
  P->fragDataIndexedDynamically = 1;
  P->fragmentOutputRefs = 1;
  P->finishFragmentLayout();
  EXPECT_EQ(P->fragmentLayout.fragDataOnlyDynamic, 1);
  EXPECT_EQ(P->fragmentLayout.multipleOutputRefs, 0);

  make(Fs, 310);
  P->fragDataIndexedDynamically = 1;
  P->fragDataIndexedWithZero = 1;
  P->fragmentOutputRefs = 2;
  P->finishFragmentLayout();
  EXPECT_EQ(P->fragmentLayout.fragDataOnlyDynamic, 0);
  EXPECT_EQ(P->fragmentLayout.multipleOutputRefs, 1);
}

TEST_F(StageLayoutTest, ImplicitIOArraySizes) {
  Ctx->getLimits()[vglc::LimitMaxPatchVertices] = 32;
  make(Tcs, 320);
  // Inputs take the patch vertex limit at once, while outputs stay 0, meaning not known, until the
  // output vertex count is declared.
  EXPECT_EQ(P->getImplicitIOArraySize(EvqInput), 32u);
  EXPECT_EQ(P->getImplicitIOArraySize(EvqOutput), 0u);
  P->tessLayout.outputPatchVertices = 4;
  EXPECT_EQ(P->getImplicitIOArraySize(EvqOutput), 4u);
  make(Tes, 320);
  EXPECT_EQ(P->getImplicitIOArraySize(EvqInput), 32u);
  EXPECT_EQ(P->getImplicitIOArraySize(EvqOutput), 0u);
  make(Gs, 320);
  EXPECT_EQ(P->getImplicitIOArraySize(EvqInput), 0u);
  // Each pair is a primitive code and its vertices per primitive. The counts do not follow the
  // codes: 3 needs four vertices and 4 needs three. Code 6 is no valid input and gives 0.
  const std::pair<uint32_t, uint32_t> Primitives[] = {{1, 1}, {2, 2}, {3, 4},
                                                      {4, 3}, {5, 6}, {6, 0}};
  for (auto [Primitive, Count] : Primitives) {
    P->geometryLayout.inputPrimitive = Primitive;
    EXPECT_EQ(P->getImplicitIOArraySize(EvqInput), Count) << Primitive;
  }
  make(Vs, 320);
  EXPECT_EQ(P->getImplicitIOArraySize(EvqInput), 0u);
}

} // namespace
