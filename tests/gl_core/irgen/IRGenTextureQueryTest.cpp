// Size, level-of-detail and information queries of sampled resources:
// textureSize of arrays (the layer count from component 3, plus one on
// family 0), cubes and buffers, the level operand, 16-bit results, the LOD
// query's fixed-point scale, clamp's saturate form and the image
// information element.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenTextureTestSupport.h"

#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/TextureTables.h"

#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace vglc::texture;

namespace vglc_test {
namespace {

class IRGenTextureQuery : public IRGenTextureFixture {};

TEST_F(IRGenTextureQuery, TextureSizeOfArraysCubesAndBuffers) {
  struct Case {
    const char *Name;
    int32_t Family;
    uint16_t TypeCode;
    uint32_t Flags;
    // When set, level 2 is passed as a 16-bit operand and must appear as i32 2 in the call.
    // Otherwise a null operand is passed, and the size query shows i32 undef in its place.
    bool Level;
    unsigned Components;
    // FileCheck patterns are matched in order. The bracketed names tie an extract to its query and
    // an extension to its extract, so a right instruction on a wrong value does not match.
    const char *Checks;
  } Cases[] = {
      {"2darray-family0", 0, 79, 0, true, 3,
       "CHECK: [[R:%.*]] = call <4 x i16> @llvm.vgpu.getsize.i16(i32 2, i16 "
       "{{.*}}, <4 x i32> <i32 136, i32 0, i32 0, i32 0>)\n"
       "CHECK: extractelement <4 x i16> [[R]], i32 0\n"
       "CHECK: extractelement <4 x i16> [[R]], i32 1\n"
       "CHECK: [[L:%.*]] = extractelement <4 x i16> [[R]], i32 3\n"
       "CHECK: [[P:%.*]] = add i16 [[L]], 1\n"
       "CHECK: zext i16 [[P]] to i32\n"},
      {"2darray-family1", 1, 79, 0, true, 3,
       "CHECK: [[R:%.*]] = call <4 x i16> @llvm.vgpu.getsize.i16(\n"
       "CHECK: [[L:%.*]] = extractelement <4 x i16> [[R]], i32 3\n"
       "CHECK-NOT: add\n"
       "CHECK: zext i16 [[L]] to i32\n"},
      {"cube", 1, 67, 0, false, 2,
       "CHECK: call <4 x i16> @llvm.vgpu.getsize.i16(i32 undef, i16 {{.*}}, "
       "<4 x i32> <i32 32, i32 0, i32 0, i32 0>)\n"},
      {"cube-16bit", 1, 67, FlagResult16, false, 2,
       "CHECK: call <4 x i16> @llvm.vgpu.getsize.i16(\n"
       "CHECK-NOT: zext\n"},
      {"buffer", 1, 91, FlagBufferQuery, false, 1,
       "CHECK: call i32 @llvm.vgpu.getbuf.i16(i16 {{.*}}, <4 x i32> "
       "zeroinitializer)\n"
       "CHECK: declare i32 @llvm.vgpu.getbuf.i16(i16, <4 x i32>)\n"},
      {"buffer-16bit", 1, 91, FlagBufferQuery | FlagResult16, false, 1,
       "CHECK: [[B:%.*]] = call i32 @llvm.vgpu.getbuf.i16(\n"
       "CHECK: trunc i32 [[B]] to i16\n"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    LLVMIRGen &G = familyGenerator(C.Family);
    IROperand *R = G.emitTextureSizeQuery(
        resource(G, C.TypeCode), C.Level ? ints(G, {2}, true) : nullptr,
        C.Flags);
    EXPECT_EQ(R->getComponentCount(), C.Components);
    // Mode 3 marks a 16-bit result and mode 0 a 32-bit one.
    EXPECT_EQ(R->getPrecisionMode(), (C.Flags & FlagResult16) ? 3u : 0u);
    // The result counts as signed although the 16-bit sizes are zero-extended, because textureSize
    // returns int.
    EXPECT_TRUE(R->isSigned());
    EXPECT_TRUE(G.shaderFlags & ShaderFlagImageInfo);
    // A 16-bit texture size keeps the query's own vector beside the
    // components; a 32-bit one and a buffer size do not.
    auto *Raw = dyn_cast_or_null<CallInst>(R->info->auxValue);
    // A buffer query answers with one i32 that is truncated for a 16-bit result, so there is no
    // vector to keep.
    bool Keeps = (C.Flags & FlagResult16) && !(C.Flags & FlagBufferQuery);
    EXPECT_EQ(Raw != nullptr, Keeps);
    // A failed EXPECT does not end the test, so the pointer is tested again before use.
    if (Raw) {
      EXPECT_EQ(Raw->getType(), FixedVectorType::get(G.i16Ty, 4));
    }
    checkModule(*G.module, "IRGenTextureQuery", C.Name, C.Checks);
  }
}

// Bindless handles are i32 and take the i32 query functions.
TEST_F(IRGenTextureQuery, BindlessHandleType) {
  VGLC_SHADER_OPTIONS O = bindlessOptions();
  LLVMIRGen &G = familyGenerator(1, 4, &O);
  // The intrinsic names checked below follow from this type, so the test stops here if the options
  // did not select 32-bit handles.
  ASSERT_EQ(G.samplerHandleType, G.i32Ty);
  G.emitTextureSizeQuery(resource(G, 91), nullptr, FlagBufferQuery);
  // The second resource has its own name because both symbols live in one module.
  G.emitTextureSizeQuery(resource(G, 65, "t2"), nullptr, 0);
  checkModule(*G.module, "IRGenTextureQuery", "bindless",
              "CHECK: call i32 @llvm.vgpu.get.sym.loc.by.enum.i32.p0i32.i32(\n"
              "CHECK: call i32 @llvm.vgpu.getbuf.i32(i32\n"
              "CHECK: call <4 x i16> @llvm.vgpu.getsize.i32(i32 undef, i32\n");
}

// The LOD query answers in 8.8 fixed point: both elements times 1/256.
TEST_F(IRGenTextureQuery, QueryLodScalesByOneOver256) {
  LLVMIRGen &G = familyGenerator(1);
  // Dividing by 256 gives the level: a raw 384 is 1.5. The conversion is signed, so a raw -128
  // becomes -0.5 and not a huge level.
  IROperand *R = G.emitTextureQueryLod(resource(G, 65), floats(G, {0.5, 0.5}), 0);
  ASSERT_EQ(R->getComponentCount(), 2u);
  checkModule(*G.module, "IRGenTextureQuery", "query-lod",
              "CHECK: [[Q:%.*]] = call <4 x i32> "
              "@llvm.vgpu.getlod.v2i16.v2f32(<2 x i16> {{.*}}, <2 x float> "
              "{{.*}}, <4 x i32> <i32 128, i32 0, i32 0, i32 0>)\n"
              "CHECK: [[E0:%.*]] = extractelement <4 x i32> [[Q]], i32 0\n"
              "CHECK: [[F0:%.*]] = sitofp i32 [[E0]] to float\n"
              "CHECK: fmul float [[F0]], 3.906250e-03\n"
              "CHECK: [[E1:%.*]] = extractelement <4 x i32> [[Q]], i32 1\n"
              "CHECK: [[F1:%.*]] = sitofp i32 [[E1]] to float\n"
              "CHECK: fmul float [[F1]], 3.906250e-03\n");
  LLVMIRGen &H = familyGenerator(1);
  IROperand *R16 =
      H.emitTextureQueryLod(resource(H, 65), floats(H, {0.5, 0.5}), FlagResult16);
  EXPECT_EQ(R16->getPrecisionMode(), 3u);
  // The last component is examined because the narrowing has to reach both elements, not just the
  // first.
  EXPECT_TRUE(R16->info->getComponent(1)->getType()->isHalfTy());
}

// clamp with constant bounds 0 and 1 is one saturate; other bounds are max
// then min.
TEST_F(IRGenTextureQuery, ClampSaturateForm) {
  LLVMIRGen &G = familyGenerator(1);
  Function *F = openFunction(G, "c", {G.floatTy});
  // Both bounds are constants here, which is what lets the generator choose the one-argument
  // saturate call.
  G.emitClamp(arguments(G, F, 0, 1), floats(G, {0}), floats(G, {1}), false);
  EXPECT_EQ(callsTo(G, "llvm.vgpu.clamp").size(), 1u);
  EXPECT_TRUE(callsTo(G, "llvm.vgpu.max").empty());
  checkModule(*G.module, "IRGenTextureQuery", "clamp-saturate",
              "CHECK: call float @llvm.vgpu.clamp.f32(float %0)\n");
  // Each pair breaks one condition of the short form: the upper bound is 2, the lower bound is -1,
  // or the upper bound is merely close to one. The last pair shows that the bound is compared
  // exactly and without tolerance.
  for (auto [Low, High] : {std::pair{0.0, 2.0}, std::pair{-1.0, 1.0},
                           std::pair{0.0, 0.999}}) {
    LLVMIRGen &H = familyGenerator(1);
    Function *HF = openFunction(H, "c", {H.floatTy});
    H.emitClamp(arguments(H, HF, 0, 1), floats(H, {Low}), floats(H, {High}),
                false);
    EXPECT_TRUE(callsTo(H, "llvm.vgpu.clamp").empty()) << Low << " " << High;
    // The result of max must feed min. With bounds 0 and 2 an input of 3 stays 3 after max and
    // becomes 2 after min.
    checkModule(*H.module, "IRGenTextureQuery", "clamp-minmax",
                "CHECK: [[M:%.*]] = call float @llvm.vgpu.max.f32(float %0,\n"
                "CHECK: call float @llvm.vgpu.min.f32(float [[M]],\n");
  }
  // A half 1.0 is exactly one as well.
  LLVMIRGen &S = familyGenerator(1);
  // One has different bits in the two formats, 0x3C00 as half and 0x3F800000 as float, so the test
  // for it has to go by value.
  Function *SF = openFunction(S, "c", {S.halfTy});
  S.emitClamp(arguments(S, SF, 0, 1), floats(S, {0}, true), floats(S, {1}, true),
              false);
  EXPECT_EQ(callsTo(S, "llvm.vgpu.clamp").size(), 1u);
}

// The information query reads element 2 or 3 of the resource information,
// zero-extended unless the result is 16-bit.
TEST_F(IRGenTextureQuery, ImageInfoElement) {
  // The explicit uint32_t gives the three pairs one type, which the braced list needs for its
  // element type to be deduced.
  for (auto [Element3, Flags] : {std::pair{false, 0u}, std::pair{true, 0u},
                                 std::pair{false, uint32_t(FlagResult16)}}) {
    LLVMIRGen &G = familyGenerator(1);
    IROperand *R = G.emitImageInfoQuery(resource(G, 65), Flags, Element3);
    EXPECT_EQ(R->getComponentCount(), 1u);
    // The information query must mark the shader in the same way as the size query does.
    EXPECT_TRUE(G.shaderFlags & ShaderFlagImageInfo);
    // Binding the query's result to a name makes sure that the element is taken from this call.
    std::string Checks =
        "CHECK: [[I:%.*]] = call <4 x i16> @llvm.vgpu.getinfo.i16(i16 {{.*}}, "
        "<4 x i32> zeroinitializer)\n"
        "CHECK: [[E:%.*]] = extractelement <4 x i16> [[I]], i32 " +
        std::string(Element3 ? "3" : "2") + "\n";
    // The one non-zero flag used here is FlagResult16, so testing Flags for non-zero is enough to
    // tell the 16-bit case.
    Checks += Flags ? "CHECK-NOT: zext\n" : "CHECK: zext i16 [[E]] to i32\n";
    checkModule(*G.module, "IRGenTextureQuery", "image-info", Checks);
  }
}

} // namespace
} // namespace vglc_test
