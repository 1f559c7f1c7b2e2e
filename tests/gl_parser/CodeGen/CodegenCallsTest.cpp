//===- CodegenCallsTest.cpp - Constructors, built-in calls, fetches ------===//
//
// Parts of the generator that need no IR: the folding of constant
// constructor arguments and the element remap of inout output arrays.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "../MachineIndependent/FrontEndContextFixture.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/CodeGen/Codegen.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class CodegenCallsNoIR : public FrontEndContextTest {
protected:
  void SetUp() override {
    FrontEndContextTest::SetUp();
    vgpu::setSlotPtr(*Ctx, vgpu::SlotInfoSink, &Sinks);
    G.reset(createStageCodegen(EssFragment, 300));
  }
  void TearDown() override {
    G.reset();
    vgpu::setSlotPtr<TInfoSinkPair>(*Ctx, vgpu::SlotInfoSink, nullptr);
    FrontEndContextTest::TearDown();
  }

  // A float constant of Values.size() components, at Precision.
  TAstConstantNode *constant(std::vector<float> Values,
                             uint32_t Precision = 3) {
    auto *U = static_cast<ConstantUnion *>(GetGlobalPoolAllocator().allocate(
        sizeof(ConstantUnion) * Values.size()));
    for (size_t I = 0; I < Values.size(); ++I)
      new (&U[I]) ConstantUnion(ConstantUnion::fromFloat(Values[I]));
    TSlType T(EbtFloat, EvqConst);
    T.setSize(int(Values.size()));
    T.setPrecision(Precision);
    return new TAstConstantNode(U, T);
  }
  TAstSymbolNode *variable() {
    TSlType T(EbtFloat, EvqTemporary);
    T.setPrecision(3);
    return new TAstSymbolNode(7, "v", T);
  }
  // Component counts of the list, 0 for a node that is no constant.
  static std::vector<int> shape(const TAstAggregateNode::TNodeList &L) {
    std::vector<int> S;
    for (TAstNode *N : L)
      S.push_back(N->getAsConstant() ? N->getAsConstant()->getComponentCount()
                                     : 0);
    return S;
  }

  TInfoSinkPair Sinks;
  std::unique_ptr<Codegen> G;
};

TEST_F(CodegenCallsNoIR, AdjacentConstantsMergeUpToFourComponents) {
  struct Case {
    const char *Name;
    std::vector<std::vector<float>> Args; // {} is a variable
    std::vector<int> Folded;
  };
  const Case Cases[] = {
      {"c c v c", {{1}, {2}, {}, {3}}, {2, 0, 1}},
      {"four scalars", {{1}, {2}, {3}, {4}}, {4}},
      {"vec4 then scalar", {{1, 2, 3, 4}, {5}}, {4, 1}},
      {"vec3 then scalar", {{1, 2, 3}, {4}}, {4}},
      {"vec3 then vec2", {{1, 2, 3}, {4, 5}}, {3, 2}},
      {"five scalars", {{1}, {2}, {3}, {4}, {5}}, {4, 1}},
      {"lone constant last", {{}, {1}}, {0, 1}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    TAstAggregateNode::TNodeList L;
    for (const auto &A : C.Args)
      L.push_back(A.empty() ? static_cast<TAstNode *>(variable())
                            : constant(A));
    G->foldConstantArguments(L);
    EXPECT_EQ(shape(L), C.Folded);
  }
}

TEST_F(CodegenCallsNoIR, MergedConstantKeepsValuesAndHighestPrecision) {
  TAstAggregateNode::TNodeList L{constant({1.5f}, 2), constant({-2.0f, 3.0f}, 3),
                       variable()};
  G->foldConstantArguments(L);
  ASSERT_EQ(L.size(), 2u);
  TAstConstantNode *M = L[0]->getAsConstant();
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->getComponentCount(), 3);
  EXPECT_EQ(M->getPrecision(), 3u);
  EXPECT_EQ(M->getQualifier(), uint32_t(EvqConst));
  const ConstantUnion *V = M->getUnionArrayPointer();
  EXPECT_EQ(V[0].getFConst(), 1.5f);
  EXPECT_EQ(V[1].getFConst(), -2.0f);
  EXPECT_EQ(V[2].getFConst(), 3.0f);
  EXPECT_NE(L[1]->getAsSymbol(), nullptr);
}

TEST_F(CodegenCallsNoIR, ArrayElementRemapCompactsTheUsedElements) {
  struct Case {
    uint32_t Mask, Count;
    std::vector<int32_t> Remap;
  };
  const Case Cases[] = {
      {0b1010, 4, {-1, 0, -1, 1}},
      {0, 3, {-1, -1, -1}},
      {0b1111, 4, {0, 1, 2, 3}},
      {0b1000, 4, {-1, -1, -1, 0}},
  };
  for (const Case &C : Cases) {
    G->setArrayElementRemap("color", 5, C.Mask, C.Count);
    const std::vector<int32_t> *R = G->getArrayElementRemap("color");
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(*R, C.Remap) << "mask " << C.Mask;
  }
  // Only the named length of the text is the key; other names have none.
  G->setArrayElementRemap("colorXYZ", 5, 1, 2);
  EXPECT_EQ(*G->getArrayElementRemap("color"), (std::vector<int32_t>{0, -1}));
  EXPECT_EQ(G->getArrayElementRemap("other"), nullptr);
  // Elements past bit 31 can never be marked used.
  G->setArrayElementRemap("big", 3, 0xffffffffu, 34);
  const std::vector<int32_t> *Big = G->getArrayElementRemap("big");
  ASSERT_EQ(Big->size(), 34u);
  EXPECT_EQ((*Big)[31], 31);
  EXPECT_EQ((*Big)[32], -1);
  EXPECT_EQ((*Big)[33], -1);
}

} // namespace
