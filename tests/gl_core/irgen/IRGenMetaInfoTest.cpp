// Stage meta-information: the layout setters' word tables, the emitted
// globals and metadata per stage kind, the unit masks at their edges, the
// link-error and address-space nodes.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"
#include "IRGenTestSupport.h"

#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "llvm/IRMeta/VGPUIRContract.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;

namespace vglc_test {

// The tests look at stage meta-information in two places: the word arrays kept on the generator,
// which the layout setters fill, and the globals and named metadata that the emit calls write into
// the module. The helpers below read the second kind back. Stage numbers follow the check labels:
// 0 vertex, 1 tessellation control, 2 tessellation evaluation, 3 geometry, 4 fragment; 5 is
// compute.
class IRGenMetaInfo : public IRGenFixture {
protected:
  // Reads an emitted block back as plain words and checks on the way that the global is constant
  // and 16-byte aligned. A missing global is recorded as a failure and gives an empty vector, so
  // the helper itself never dereferences null.
  static std::vector<uint32_t> words(const Module &M, StringRef Name) {
    const GlobalVariable *G = M.getGlobalVariable(Name);
    EXPECT_TRUE(G) << Name.str();
    std::vector<uint32_t> W;
    if (!G)
      return W;
    // LLVM stores an all-zero vector as ConstantAggregateZero, which this cast rejects, so a block
    // read through here must have at least one nonzero word.
    auto *C = cast<ConstantDataVector>(G->getInitializer());
    for (unsigned I = 0; I != C->getNumElements(); ++I)
      W.push_back(uint32_t(C->getElementAsInteger(I)));
    EXPECT_TRUE(G->isConstant());
    EXPECT_EQ(G->getAlign()->value(), 16u);
    return W;
  }
  // Returns one operand of the node's first tuple, sign-extended. A node that is absent and a node
  // without tuples both give -1, which the tests below use to mean "not emitted".
  static int64_t firstInt(const Module &M, StringRef Name, unsigned Op = 0) {
    const NamedMDNode *N = M.getNamedMetadata(Name);
    if (!N || N->getNumOperands() == 0)
      return -1;
    return mdconst::extract<ConstantInt>(N->getOperand(0)->getOperand(Op))
        ->getSExtValue();
  }
};

TEST_F(IRGenMetaInfo, GeometryLayoutWords) {
  // Words 1 and 2 are looked up from the input primitive and word 3 from the output primitive.
  // Words 1 and 2 agree except for input 5, which gives 6 and 5. Codes outside the tables, such as
  // input 9 or output 8, give 0.
  struct Case {
    uint32_t In, Out;
    uint32_t W1, W2, W3;
  } Cases[] = {
      {1, 1, 1, 1, 1}, {2, 6, 2, 2, 2}, {3, 7, 4, 4, 3}, // lines_adjacency
      {4, 2, 3, 3, 0}, {5, 5, 6, 5, 0},                  // triangles_adjacency
      {0, 0, 0, 0, 0}, {9, 8, 0, 0, 0},
  };
  for (const Case &C : Cases) {
    LLVMIRGen &G = generator(3);
    TGeometryLayout L;
    L.inputPrimitive = C.In;
    L.outputPrimitive = C.Out;
    L.invocations = 4;
    L.maxVertices = 12;
    // Dirty values go in first, so the zero checks on words 4 and 6 show that the setter writes
    // them and does not merely leave them alone.
    G.gsMetaInfo[4] = G.gsMetaInfo[6] = 7;
    G.setGeometryLayout(L);
    EXPECT_EQ(G.gsMetaInfo[0], 4u);
    EXPECT_EQ(G.gsMetaInfo[1], C.W1) << C.In;
    EXPECT_EQ(G.gsMetaInfo[2], C.W2) << C.In;
    EXPECT_EQ(G.gsMetaInfo[3], C.W3) << C.Out;
    EXPECT_EQ(G.gsMetaInfo[4], 0u);
    EXPECT_EQ(G.gsMetaInfo[5], 12u);
    EXPECT_EQ(G.gsMetaInfo[6], 0u);
  }
  LLVMIRGen &G = generator(3);
  TGeometryLayout L;
  L.inputPrimitive = 5;
  L.outputPrimitive = 7;
  L.invocations = 2;
  L.maxVertices = 6;
  // Input 5 gives 6 and 5, output 7 gives 3, so with 2 invocations and 6 vertices the first seven
  // words are 2, 6, 5, 3, 0, 6, 0. The emitted block is 11 words long and the rest stay zero.
  G.setGeometryLayout(L);
  G.emitDXMetaInfo(0x1234, 5, 1);
  G.emitGSMetaInfo();
  EXPECT_EQ(words(*G.module, contract::GSMetaInfo),
            (std::vector<uint32_t>{2, 6, 5, 3, 0, 6, 0, 0, 0, 0, 0}));
  std::vector<uint32_t> DX = words(*G.module, contract::DXMetaInfo);
  ASSERT_EQ(DX.size(), 42u);
  // The second argument of emitDXMetaInfo is stored shifted left by four: 5 becomes 80, the number
  // in the check text below. The first argument goes to word 37 unchanged.
  EXPECT_EQ(DX[1], 5u << 4);
  EXPECT_EQ(DX[37], 0x1234u);
  EXPECT_EQ(firstInt(*G.module, contract::InputPerVertexSize), 64);
  EXPECT_EQ(firstInt(*G.module, contract::OutputPerVertexSize), -1);
  checkModule(*G.module, "IRGenMetaInfo", "geometry",
              "CHECK: @__vorx_DXMetaInfo = constant <42 x i32> <i32 0, i32 80,"
              "\nCHECK: @__vorx_GSMetaInfo = constant <11 x i32> <i32 2, i32 6,"
              " i32 5, i32 3, i32 0, i32 6,\n"
              "CHECK: !vgpu.input.gl.pervertex.size = !{[[N:![0-9]+]]}\n"
              "CHECK: [[N]] = !{i32 64}\n");
}

TEST_F(IRGenMetaInfo, TessellationLayoutWords) {
  using TL = LLVMIRGen::TessellationLayout;
  // Domain depends on the mode alone: 2 gives 1, 0 gives 2, 1 gives 3. Primitive is 1 in point
  // mode, 2 for isolines, otherwise 3 for clockwise and 4 for counter-clockwise. Spacing 0, 1, 2
  // maps to partitioning 1, 4, 3, and an unknown mode or spacing gives 0.
  struct Case {
    TL L;
    uint32_t Domain, Primitive, Partitioning;
  } Cases[] = {
      {{2, 0, 0, 0, 4}, 1, 2, 1},  // isolines, cw
      {{2, 0, 1, 0, 4}, 1, 2, 1},  // isolines, ccw: order does not matter
      {{2, 1, 0, 1, 4}, 1, 1, 4},  // isolines, point mode, fractional even
      {{0, 2, 1, 0, 3}, 2, 4, 3},  // triangles ccw, fractional odd
      {{0, 0, 0, 0, 3}, 2, 3, 1},  // triangles cw
      {{1, 3, 0, 0, 4}, 3, 3, 0},  // quads, spacing out of the table
      {{5, 0, 0, 0, 4}, 0, 0, 1},  // unknown mode
  };
  for (const Case &C : Cases) {
    LLVMIRGen &DS = generator(2);
    DS.setTessellationLayout(C.L);
    // This block holds domain before primitive, while the control stage's block below holds
    // primitive before domain. Swapping them would go unnoticed in rows where both are equal, such
    // as the quads row.
    EXPECT_EQ(std::vector<uint32_t>(DS.dsMetaInfo, DS.dsMetaInfo + 5),
              (std::vector<uint32_t>{0, C.Domain, C.Primitive, C.Partitioning,
                                     C.L.vertexOrder ? 1u : 0u}));
    LLVMIRGen &HS = generator(1);
    HS.setTessellationLayout(C.L);
    EXPECT_EQ(std::vector<uint32_t>(HS.hsMetaInfo, HS.hsMetaInfo + 12),
              (std::vector<uint32_t>{64, 0, C.L.outputVertices, 0, 0, 24,
                                     C.Primitive, C.Domain, C.Partitioning, 0,
                                     0, C.L.vertexOrder ? 1u : 0u}));
    LLVMIRGen &VS = generator(0);
    VS.setTessellationLayout(C.L);
    // The setter leaves a stage without tessellation untouched. The OR is zero only if both words
    // are zero; in a tessellation stage the known modes would make the first nonzero, and the
    // control stage sets the second to 64.
    EXPECT_EQ(VS.dsMetaInfo[1] | VS.hsMetaInfo[0], 0u);
  }
  // The emitted HS block has words 3 and 4 at -1 whatever the layout said.
  LLVMIRGen &HS = generator(1);
  HS.setTessellationLayout({2, 0, 0, 1, 4});
  HS.emitDXMetaInfo(0, 3, 1);
  HS.emitHSMetaInfo();
  std::vector<uint32_t> W = words(*HS.module, contract::HSMetaInfo);
  // The emitted block is 14 words long, two more than the 12 that were compared on the generator
  // above.
  ASSERT_EQ(W.size(), 14u);
  EXPECT_EQ(W[3], ~0u);
  EXPECT_EQ(W[4], ~0u);
  EXPECT_EQ(W[6], 1u);
  // The 3 passed as second argument does not show up here, because a tessellation stage gets all
  // ones in word 1.
  EXPECT_EQ(words(*HS.module, contract::DXMetaInfo)[1], ~0u);
  checkModule(*HS.module, "IRGenMetaInfo", "tess-control",
              "CHECK: @__vorx_HSMetaInfo = constant <14 x i32> <i32 64, i32 0,"
              " i32 4, i32 -1, i32 -1, i32 24, i32 1, i32 1, i32 1,\n");

  LLVMIRGen &DS = generator(2);
  DS.setTessellationLayout({1, 1, 1, 0, 4});
  // The size has to be set before emission; it ends up in a metadata node of its own and not in
  // the block's words.
  DS.tessFactorReadSize = 24;
  DS.emitDXMetaInfo(0, 3, 1);
  DS.emitDSMetaInfo();
  EXPECT_EQ(words(*DS.module, contract::DSMetaInfo),
            (std::vector<uint32_t>{0, 3, 4, 4, 1, 0, 0}));
  EXPECT_EQ(firstInt(*DS.module, contract::TesReadTessFactorSize), 24);
  checkModule(*DS.module, "IRGenMetaInfo", "tess-eval", "");
}

TEST_F(IRGenMetaInfo, DXWordsPerStageKind) {
  for (unsigned Stage = 0; Stage <= 5; ++Stage) {
    SCOPED_TRACE(Stage);
    LLVMIRGen &G = generator(Stage);
    G.emitDXMetaInfo(0xCAFEF00D, 6, 2);
    std::vector<uint32_t> W = words(*G.module, contract::DXMetaInfo);
    ASSERT_EQ(W.size(), 42u);
    // Stages 0 to 2 ignore the second argument and store all ones. Stages 3 to 5 store it shifted,
    // here 6 << 4 = 96.
    EXPECT_EQ(W[1], Stage < 3 ? ~0u : 6u << 4);
    EXPECT_EQ(W[30], 2u);
    EXPECT_EQ(W[37], 0xCAFEF00Du);
    // The output per-vertex size is written for stages 0 to 2 and the input size for stages 1 to
    // 3. Stages 1 and 2 therefore have both, and stages 4 and 5 neither.
    EXPECT_EQ(firstInt(*G.module, contract::OutputPerVertexSize),
              Stage < 3 ? 64 : -1);
    EXPECT_EQ(firstInt(*G.module, contract::InputPerVertexSize),
              Stage >= 1 && Stage <= 3 ? 64 : -1);
    EXPECT_FALSE(G.module->getNamedMetadata(contract::SimulateVrs));
  }
  LLVMIRGen &V = generator(0);
  V.emitDXMetaInfo(1, 0, 1);
  checkModule(*V.module, "IRGenMetaInfo", "vertex",
              "CHECK: @__vorx_DXMetaInfo = constant <42 x i32> <i32 0, i32 -1,"
              "\nCHECK: !vgpu.output.gl.pervertex.size = !{[[N:![0-9]+]]}\n"
              "CHECK: [[N]] = !{i32 64}\n");
}

TEST_F(IRGenMetaInfo, FragmentFlagsAndSimulatedVrs) {
  LLVMIRGen &G = generator(4);
  // Each call passes one flag and leaves the other 0, so the word checked below shows what the two
  // calls leave together. 2 | 8 | 16 is the 26 in the check text.
  G.setFragmentLayout({1, 0});
  G.setFragmentLayout({0, 1});
  contract::setMarker(*G.module, contract::HasDualSrcBlending);
  G.simulateVRS = true;
  G.emitDXMetaInfo(0, 4, 1);
  G.emitPSMetaInfo();
  std::vector<uint32_t> PS = words(*G.module, contract::PSMetaInfo);
  ASSERT_EQ(PS.size(), 12u);
  EXPECT_EQ(PS[0], 2u | 8u | 16u);
  EXPECT_EQ(words(*G.module, contract::DXMetaInfo)[1], 64u);
  // The node appears here with simulateVRS set; the stage loop in the test above expects it to be
  // absent by default.
  EXPECT_TRUE(G.module->getNamedMetadata(contract::SimulateVrs));
  checkModule(*G.module, "IRGenMetaInfo", "fragment",
              "CHECK: @__vorx_DXMetaInfo = constant <42 x i32>\n"
              "CHECK: @__vorx_PSMetaInfo = constant <12 x i32> <i32 26,\n");

  // The marker alone is enough for a nonzero flag word: no fragment layout is set and
  // emitDXMetaInfo is not called first.
  LLVMIRGen &F = generator(4);
  contract::setMarker(*F.module, contract::ForceFragmentFrequency);
  F.emitPSMetaInfo();
  EXPECT_EQ(words(*F.module, contract::PSMetaInfo)[0], 32u);
}

// Texture units 0..127 land in words 9 to 12; 128 and above are not ours to
// record (the words after belong to the linker).
TEST_F(IRGenMetaInfo, MaskUnitsStopAtTheirWidth) {
  // A unit goes to word 9 + unit / 32, bit unit % 32. Unit 33 is bit 1 of word 10, giving 2, and
  // unit 127 is bit 31 of word 12. Without the limit, 128 would spill into word 13 and 255 into
  // word 16.
  LLVMIRGen &G = generator(4);
  for (uint32_t Unit : {0u, 33u, 127u, 128u, 255u})
    G.markImageUnitUsed(Unit);
  EXPECT_EQ(G.dxMetaInfo[9], 1u);
  EXPECT_EQ(G.dxMetaInfo[10], 2u);
  EXPECT_EQ(G.dxMetaInfo[11], 0u);
  EXPECT_EQ(G.dxMetaInfo[12], 1u << 31);
  for (unsigned W = 13; W <= 24; ++W)
    EXPECT_EQ(G.dxMetaInfo[W], 0u) << W;
  // Masks are ORed into word 8, so the second call must keep bit 5 from the first.
  G.addUsedSlotMask(1u << 5);
  G.addUsedSlotMask(1u << 31);
  EXPECT_EQ(G.dxMetaInfo[8], (1u << 5) | (1u << 31));
}

TEST_F(IRGenMetaInfo, LinkErrorsAndAddressSpaceSets) {
  LLVMIRGen &G = generator(4);
  G.emitLinkErrors({});
  // An alias set with a single member yields no node, just like an empty one. The later call with
  // two members does yield one.
  G.emitAddrSpaceSets({7}, {});
  EXPECT_FALSE(G.module->getNamedMetadata(contract::LinkError));
  EXPECT_FALSE(G.module->getNamedMetadata(contract::AddrSpaceAliasSet));
  EXPECT_FALSE(
      G.module->getNamedMetadata(contract::AddrSpaceCoherentVolatileSet));
  G.emitLinkErrors({3, 9});
  G.emitAddrSpaceSets({7, 8}, {10, 11, 12});
  // The nodes may be printed in any order, so the checks use the DAG form and tie each name to its
  // tuple through the captured number.
  checkModule(*G.module, "IRGenMetaInfo", "link-errors",
              "CHECK-DAG: !vgpu.glsl.link.error = !{[[E:![0-9]+]]}\n"
              "CHECK-DAG: !vgpu.glsl.addrspace.alias.set = !{[[A:![0-9]+]]}\n"
              "CHECK-DAG: !vgpu.glsl.addrspace.coherent.volatile.set = "
              "!{[[C:![0-9]+]]}\n"
              "CHECK-DAG: [[E]] = !{i32 3, i32 9}\n"
              "CHECK-DAG: [[A]] = !{i32 7, i32 8}\n"
              "CHECK-DAG: [[C]] = !{i32 10, i32 11, i32 12}\n");
}

TEST_F(IRGenMetaInfo, ComputeLayoutKeepsSpecialisationIds) {
  LLVMIRGen &G = generator(5);
  ASSERT_TRUE(G.computeLayoutInfo);
  LLVMIRGen::ComputeLayout L;
  // Words 0 to 2 are the local size and words 8 to 10 the specialisation ids of the three
  // dimensions, with all ones meaning no id. Here the first dimension has id 3, the second none
  // and the third id 5.
  uint32_t Words[11] = {8, 4, 2, ~0u, ~0u, ~0u, 0, 0, 3, ~0u, 5};
  std::copy(std::begin(Words), std::end(Words), L.words);
  llvm::Value *Made =
      llvm::ConstantInt::get(llvm::Type::getInt32Ty(*G.llvmContext), 42);
  // A value left over from an earlier layout. setStageLayout has to clear it, or later code could
  // pick up a value that no longer matches the new sizes.
  G.computeLayoutInfo->values[0] = Made;
  G.setStageLayout(L);
  const LLVMIRGen::ComputeLayoutInfo &I = *G.computeLayoutInfo;
  EXPECT_EQ(I.localSize[0], 8u);
  EXPECT_EQ(I.localSize[2], 2u);
  EXPECT_EQ(I.localSizeSpecIds[0], 3u);
  EXPECT_EQ(I.localSizeSpecIds[1], ~0u);
  EXPECT_EQ(I.localSizeSpecIds[2], 5u);
  EXPECT_EQ(I.values[0], nullptr);
  // Only the compute generator is expected to carry this record; for the fragment stage the
  // pointer is null.
  EXPECT_FALSE(generator(4).computeLayoutInfo);
}

} // namespace vglc_test
