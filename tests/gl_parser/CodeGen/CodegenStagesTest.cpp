//===- CodegenStagesTest.cpp - Stage generators and the end of main -------===//
//
// The stage factory and the stage hooks (layout records handed to the IR
// generator, meta-information and stage metadata), and what the end of
// main prepares: the "$formal" globals at the start of main, the reserved
// blend sampler, the position pre-rotation and the atomic-counter limit.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "CodegenTestSupport.h"

#include "gl_core/irgen/SymbolManager.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace vglc_test;

namespace {

// Tests the stage generators from two sides. Some tests make a generator directly, hand it a raw
// layout record through the setter of its stage, and then call run(nullptr) without any shader;
// the results are read afterwards from the module, the IR generator and the compiled flag. The
// others compile GLSL source, in places with options edited by a callback, and inspect the
// module's text, metadata or globals, or the generator's symbol tables. In the direct tests the
// layout has to be set before run, whose output is what the expectations look at.
class CodegenStagesTest : public CodegenFixture {};

// Word I of a meta-information global.
uint32_t metaWord(const llvm::Module &M, const char *Name, unsigned I) {
  // The true argument lets the lookup also find globals with local linkage, which it would
  // otherwise pass over.
  const llvm::GlobalVariable *G = M.getGlobalVariable(Name, true);
  if (!G || !G->hasInitializer())
    return ~0u;
  // getAggregateElement gives null for an index past the end, hence the cast that accepts null.
  // Every failure ends in ~0u, so a word that really holds 0xFFFFFFFF looks the same as a missing
  // one.
  auto *C = llvm::dyn_cast_or_null<llvm::ConstantInt>(
      G->getInitializer()->getAggregateElement(I));
  return C ? uint32_t(C->getZExtValue()) : ~0u;
}

TEST_F(CodegenStagesTest, FactoryPicksTheStageClassByStageAndVersion) {
  // An unsupported stage number gives null, not a fallback generator, so callers have to test the
  // result.
  EXPECT_EQ(createStageCodegen(6, 310), nullptr);
  struct Case {
    uint32_t Stage, Version;
    bool Essl100;
    const char *Kind;
  } Cases[] = {
      {Vertex, 100, true, "base"},          {Vertex, 300, false, "base"},
      {Fragment, 100, true, "fragment"},    {Fragment, 310, false, "fragment"},
      {Geometry, 320, false, "geometry"},   {TessControl, 320, false, "tess"},
      {TessEvaluation, 320, false, "tess"}, {Compute, 310, false, "compute"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::to_string(C.Stage) + "/" + std::to_string(C.Version));
    // The factory returns a plain pointer; the unique_ptr takes ownership and frees the generator
    // after each case.
    std::unique_ptr<Codegen> G(createStageCodegen(C.Stage, C.Version));
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->isEssl100Variant(), C.Essl100);
    EXPECT_EQ(G->getLanguageVersion(), C.Version);
    // "base" means that none of the four casts succeeded. Both tessellation stages share one class
    // and so both read "tess", and the vertex stage has no class of its own among these.
    std::string Kind = dynamic_cast<CodegenFragment *>(G.get())   ? "fragment"
                       : dynamic_cast<CodegenGeometry *>(G.get()) ? "geometry"
                       : dynamic_cast<CodegenTess *>(G.get())     ? "tess"
                       : dynamic_cast<CodegenCompute *>(G.get())  ? "compute"
                                                                  : "base";
    EXPECT_EQ(Kind, C.Kind);
  }
}

TEST_F(CodegenStagesTest, GeometryLayoutReachesTheMetaInformation) {
  Codegen &G = generator(Geometry, 320);
  // Words: front end, invocations and max_vertices as declared, front
  // end, input and output primitive, the resolved counts, front end.
  int32_t Words[9] = {0, 2, 12, -1, 4, 7, 2, 12, -1};
  // The record goes in as raw bytes without a length, so the number and order of the words are the
  // whole contract.
  G.setGeometryLayout(reinterpret_cast<const uint8_t *>(Words));
  EXPECT_TRUE(G.run(nullptr));
  llvm::Module &M = *G.IRGenerator->module;
  ASSERT_NE(M.getGlobalVariable("__vorx_GSMetaInfo", true), nullptr);
  EXPECT_EQ(metaWord(M, "__vorx_GSMetaInfo", 0), 2u);  // invocations
  EXPECT_EQ(metaWord(M, "__vorx_GSMetaInfo", 1), 3u);  // vertices per input
  // The output primitive is translated, 7 in the record becoming 3 here, while the counts 2 and 12
  // arrive unchanged.
  EXPECT_EQ(metaWord(M, "__vorx_GSMetaInfo", 3), 3u);  // triangle strip
  EXPECT_EQ(metaWord(M, "__vorx_GSMetaInfo", 5), 12u); // max vertices
  EXPECT_TRUE(G.isCompiled());

  // Without qualifiers both primitives stay 0.
  Codegen &Bare = generator(Geometry, 320);
  // Here -1 fills the words of counts that were not declared, and 0 the two primitive words.
  int32_t Defaults[9] = {0, -1, -1, -1, 0, 0, -1, -1, -1};
  Bare.setGeometryLayout(reinterpret_cast<const uint8_t *>(Defaults));
  EXPECT_TRUE(Bare.run(nullptr));
  EXPECT_EQ(metaWord(*Bare.IRGenerator->module, "__vorx_GSMetaInfo", 2), 0u);
  EXPECT_EQ(metaWord(*Bare.IRGenerator->module, "__vorx_GSMetaInfo", 3), 0u);
}

// A size given by a specialization constant id: the id in word 8, the
// size word left at its default of 1.
TEST_F(CodegenStagesTest, ComputeLayoutWithLocalSizeIds) {
  Codegen &G = generator(Compute, 310);
  // Words 8 to 10 hold one id per axis, with ~0u for an axis that has none: x has id 3, y and z
  // have no id.
  uint32_t Words[11] = {1, 4, 1, ~0u, 4, ~0u, 0x0100, 0, 3, ~0u, ~0u};
  G.setComputeLayout(reinterpret_cast<const uint8_t *>(Words));
  // Setting the layout does not mark the generator as compiled; that happens in the run.
  EXPECT_FALSE(G.isCompiled());
  EXPECT_TRUE(G.run(nullptr));
  const LLVMIRGen &IR = *G.IRGenerator;
  // Checked with an ASSERT because the lines below dereference it.
  ASSERT_TRUE(IR.computeLayoutInfo);
  EXPECT_EQ(IR.computeLayoutInfo->localSize[0], 1u);
  EXPECT_EQ(IR.computeLayoutInfo->localSize[1], 4u);
  EXPECT_EQ(IR.computeLayoutInfo->localSizeSpecIds[0], 3u);
  EXPECT_EQ(IR.computeLayoutInfo->localSizeSpecIds[1], ~0u);
  EXPECT_TRUE(G.isCompiled());

  // After a reported error the compiled flag follows the success flag.
  Codegen &Bad = generator(Compute, 310);
  Bad.setComputeLayout(reinterpret_cast<const uint8_t *>(Words));
  // The layout is the same as above, so the error reported before the run is the only difference
  // and must account for both false results.
  Bad.reportInternalError("a test");
  EXPECT_FALSE(Bad.run(nullptr));
  EXPECT_FALSE(Bad.isCompiled());
}

TEST_F(CodegenStagesTest, OneVertexOutputPatch) {
  for (unsigned Vertices : {1u, 3u}) {
    SCOPED_TRACE(Vertices);
    CodegenRun R = compileOk(
        TessControl,
        "#version 320 es\nlayout(vertices = " + std::to_string(Vertices) +
            ") out;\nvoid main() { gl_TessLevelOuter[0] = 1.0; }\n");
    ASSERT_TRUE(R.Gen);
    // Compiling with 1 and with 3 vertices shows that the flag follows the declared count, while
    // the meta-information global is present in both cases.
    EXPECT_EQ(R.Gen->isOneVertexOutputPatch(), Vertices == 1);
    EXPECT_NE(R.Module->getGlobalVariable("__vorx_HSMetaInfo", true), nullptr);
  }
}

TEST_F(CodegenStagesTest, FragmentLayoutFlagsAndStageMetadata) {
  struct Case {
    uint32_t Version;
    // Passed on in three parts: bytes 0 to 3 as one word, bytes 4 and 5 as a half word, byte 6
    // alone. Going by the rows, byte 0 asks for early tests, byte 4 for dual-source blending and
    // byte 6 for the forced frequency.
    uint8_t Bytes[7];
    bool Early, DualSource, ForcedFrequency;
  } Cases[] = {
      // ESSL 1.00 has no begin hook: early tests are not reported.
      {100, {1, 0, 0, 0, 0, 0, 0}, false, false, false},
      {310, {1, 0, 0, 0, 0, 0, 0}, true, false, false},
      {310, {0, 0, 0, 0, 1, 0, 0}, false, true, false},
      {100, {0, 0, 0, 0, 1, 0, 1}, false, true, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Version);
    Codegen &G = generator(Fragment, C.Version);
    uint32_t Word;
    uint16_t Half;
    // Copying keeps the bytes in memory order and avoids reading a byte array through a wider,
    // possibly misaligned pointer.
    std::memcpy(&Word, C.Bytes, 4);
    std::memcpy(&Half, C.Bytes + 4, 2);
    G.setFragmentLayout(Word, Half, C.Bytes[6]);
    EXPECT_TRUE(G.run(nullptr));
    llvm::Module &M = *G.IRGenerator->module;
    uint32_t Flags = metaWord(M, "__vorx_PSMetaInfo", 0);
    // In ~0u every flag bit is set, so without this check a missing global would satisfy each test
    // that expects a set bit.
    ASSERT_NE(Flags, ~0u);
    EXPECT_EQ(bool(Flags & 2), C.Early);
    EXPECT_EQ(M.getNamedMetadata("vtarn_has_dual_src_blending") != nullptr,
              C.DualSource);
    // Dual-source blending is recorded twice, as named metadata and as bit 16 of the flags, and
    // the two must agree; the same holds for the forced frequency and bit 32. The last row expects
    // both bits set and bit 2 clear.
    EXPECT_EQ(bool(Flags & 16), C.DualSource);
    EXPECT_EQ(M.getNamedMetadata("vtarn_force_fragment_frequency") != nullptr,
              C.ForcedFrequency);
    EXPECT_EQ(bool(Flags & 32), C.ForcedFrequency);
    // The vertex and fragment generators leave the compiled flag alone.
    EXPECT_FALSE(G.isCompiled());
  }
}

TEST_F(CodegenStagesTest, VertexOptionsTurnOnTheGeneratorFlags) {
  const std::string Src = "#version 310 es\nvoid main() { gl_PointSize = 2.0; "
                          "gl_Position = vec4(0.0); }\n";
  CodegenRun Plain = compileOk(Vertex, Src);
  ASSERT_TRUE(Plain.Compiler);
  EXPECT_FALSE(Plain.Compiler->generator().pointSizeScale);
  // The callback changes the options for this compile only. The OR adds a single bit and leaves
  // the other defaults in place, so the flag can be traced to that bit.
  CodegenRun Scaled = compile(Vertex, Src, [](VGLC_SHADER_OPTIONS &O) {
    O.allVGLCOptions[1] |= 1u << 28;
  });
  ASSERT_TRUE(Scaled.Ok) << Scaled.Log;
  EXPECT_TRUE(Scaled.Compiler->generator().pointSizeScale);
}

// The "$formal" global of a row-major matrix holds the matrix as main
// starts, even when main writes it before the call; one global serves
// every call.
TEST_F(CodegenStagesTest, FormalGlobalsAreFilledAtTheStartOfMain) {
  CodegenRun R = compileOk(Fragment, R"(#version 310 es
precision highp float;
layout(std140) uniform B { layout(row_major) mat2 m; };
out vec4 color;
float trace(mat2 x) { return x[0][0] + x[1][1]; }
void main() { color = vec4(trace(m) + trace(m)); }
)");
  ASSERT_TRUE(R.Module);
  // The CHECK-NOT keeps calls out of the stretch between the start of main and the first write to
  // the global, so the matrix is copied before trace can read it. Each column is built by two
  // inserts and one store, and both calls receive the same pointer.
  checkModule(*R.Module, "CodegenStagesTest", "FormalGlobals", R"(
CHECK: @"m$formal" = {{.*}}global [2 x <2 x float>] zeroinitializer, align 16
CHECK: define void @main()
CHECK-NOT: call
CHECK: getelementptr [2 x <2 x float>], ptr @"m$formal", i32 0, i32 0
CHECK-NEXT: insertelement
CHECK-NEXT: insertelement
CHECK-NEXT: store <2 x float>
CHECK: call float @trace.{{.*}}(ptr @"m$formal")
CHECK: call float @trace.{{.*}}(ptr @"m$formal")
)");
  unsigned Formals = 0;
  for (const llvm::GlobalVariable &G : R.Module->globals())
    Formals += G.getName().ends_with("$formal");
  // Though trace is called twice with m, one filled global is enough.
  EXPECT_EQ(Formals, 1u);
}

// With advanced blending the reserved sampler takes the next slot after
// every sampler of the shader; without it no sampler is made.
TEST_F(CodegenStagesTest, ReservedBlendSamplerFollowsEverySampler) {
  const std::string Src = R"(#version 320 es
precision highp float;
uniform sampler2D a;
uniform sampler2D b[2];
layout(blend_support_multiply) out;
layout(location = 0) out vec4 color;
void main() { color = texture(a, vec2(0.0)) + texture(b[1], vec2(0.0)); }
)";
  CodegenRun R = compileOk(Fragment, Src);
  ASSERT_TRUE(R.Gen);
  const std::vector<Symbol *> &Samplers =
      R.Gen->getSymbolManager().getSymbolList(CategorySampler);
  ASSERT_FALSE(Samplers.empty());
  const Symbol *Reserved = Samplers.back();
  EXPECT_EQ(Reserved->name, "$reservedSampler4AdvancedBlending");
  // The low 20 bits hold the slot. Sampler a takes slot 0 and b[2] takes slots 1 and 2, although
  // only b[1] is read, so the reserved sampler lands in 3 and the counter moves on to 4.
  EXPECT_EQ(Reserved->locationWord & 0xfffffu, 3u);
  EXPECT_EQ(Reserved->locationWord >> 20, 0x600u);
  EXPECT_EQ(R.Gen->getSymbolManager().slotCounters[0], 4u);

  const std::string NoBlend = R"(#version 320 es
precision highp float;
uniform sampler2D a;
out vec4 color;
void main() { color = texture(a, vec2(0.0)); }
)";
  CodegenRun P = compileOk(Fragment, NoBlend);
  ASSERT_TRUE(P.Gen);
  for (const Symbol *S :
       P.Gen->getSymbolManager().getSymbolList(CategorySampler))
    EXPECT_NE(S->name, "$reservedSampler4AdvancedBlending");
  // Sampler a alone uses slot 0; a reserved sampler would have pushed the counter to 2.
  EXPECT_EQ(P.Gen->getSymbolManager().slotCounters[0], 1u);
}

TEST_F(CodegenStagesTest, AtomicCounterLimitIsALinkError) {
  // Taken from the context, so the test follows whatever the device allows instead of a fixed
  // number.
  int32_t Limit = ctx()->getMaxComputeAtomicCounters();
  ASSERT_GE(Limit, 0);
  auto Source = [](int32_t N) {
    return "#version 310 es\nlayout(local_size_x = 1) in;\n"
           "layout(binding = 0) uniform atomic_uint c[" +
           std::to_string(N) +
           "];\nvoid main() { atomicCounterIncrement(c[0]); }\n";
  };
  // The error is carried as named metadata, so its operands are printed and searched for the code
  // as an i32 constant. A module without the node has no link error.
  auto HasCode8 = [](const llvm::Module &M) {
    const llvm::NamedMDNode *N = M.getNamedMetadata("vgpu.glsl.link.error");
    if (!N)
      return false;
    std::string Text;
    llvm::raw_string_ostream OS(Text);
    for (const llvm::MDNode *Op : N->operands())
      Op->print(OS);
    return Text.find("i32 8") != std::string::npos;
  };
  // With a limit of 0 there is no array size left to test, since GLSL does not allow an array of
  // zero elements.
  if (Limit > 0) {
    CodegenRun Within = compileOk(Compute, Source(Limit));
    ASSERT_TRUE(Within.Module);
    EXPECT_FALSE(HasCode8(*Within.Module));
  }
  CodegenRun Over = compile(Compute, Source(Limit + 1));
  // A front end that counts the atomics itself stops the source before the generator's own check,
  // so the test is skipped. A failure for any other reason falls through to the ASSERT below.
  if (!Over.Ok && Over.Log.find("atomic") != std::string::npos)
    GTEST_SKIP() << "the front end refuses the declaration: " << Over.Log;
  // One counter too many still compiles: the excess is left in the module for the link step.
  ASSERT_TRUE(Over.Ok) << Over.Log;
  ASSERT_TRUE(Over.Module);
  EXPECT_TRUE(HasCode8(*Over.Module)) << Over.text();
}

TEST_F(CodegenStagesTest, PositionPreRotationOnFamilyZeroOrByOverride) {
  const std::string Src =
      "#version 310 es\nvoid main() { gl_Position = vec4(1.0); }\n";
  uint32_t Family = uint32_t(ctx()->getFamily());
  // Bit 1 alone asks for the rotation but takes effect only on family 0; together with bit 2, as
  // in 3, it applies on every family. The middle row therefore changes its expectation with the
  // device the test runs on.
  struct Case {
    uint32_t Bits;
    bool Rotated;
  } Cases[] = {
      {0, false},
      {1, Family == 0},
      {3, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Bits);
    CodegenRun R = compile(Vertex, Src, [&](VGLC_SHADER_OPTIONS &O) {
      O.allVGLCOptions[0] |= C.Bits;
    });
    ASSERT_TRUE(R.Ok) << R.Log;
    // The name turns up in the printed module only when the rotation was generated, so a text
    // search is enough.
    EXPECT_EQ(R.text().find("PositionRotationMat2") != std::string::npos,
              C.Rotated);
  }
}

} // namespace
