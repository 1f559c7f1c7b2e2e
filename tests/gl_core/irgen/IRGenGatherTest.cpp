// Texture gathers: the shape word, component and offset operands, four
// gathers for textureGatherOffsets, the reference's place in shadow
// gathers (before the layer; cube arrays packed to five components on every
// family), and the integer-gather corrections by the texture's
// format information.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenTextureTestSupport.h"

#include "gl_core/irgen/TextureTables.h"

#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace vglc::texture;

namespace vglc_test {
namespace {

// The gather tests build a generator for one hardware family, make operands with the inherited
// helpers and call emitTextureGather. Results are checked in two ways: by patterns over the
// printed module, and by argument position in the gather call, where 0 is the component, 1 the
// handle, 2 the coordinates, 3 the offset and 4 the shape word, followed by two i16 values.
class IRGenGather : public IRGenTextureFixture {
protected:
  // An operand of the global array [4 x <2 x i32>] of four offsets.
  IROperand *offsetArray(LLVMIRGen &G) {
    auto *Ty = ArrayType::get(FixedVectorType::get(G.i32Ty, 2), 4);
    // The module owns the global. Its initialiser is all zeros, so the tests can check which
    // element is loaded but not tell the offsets apart by value.
    auto *GV = new GlobalVariable(*G.module, Ty, true,
                                  GlobalValue::InternalLinkage,
                                  Constant::getNullValue(Ty), "offsets");
    auto Info = G.makeInfo();
    Info->value = GV;
    // The value is an opaque pointer, so the array type has to be given separately; the element
    // addresses are computed from it.
    Info->storageType = Ty;
    Info->arraySize = 4;
    Info->componentCount = 1;
    return G.createOperandWithFlags(std::move(Info), false, true, false);
  }
};

// Checks a gather with a component and an offset, then one without either, with half coordinates
// kept or widened.
TEST_F(IRGenGather, ShapeWordComponentAndOffset) {
  LLVMIRGen &G = familyGenerator(1);
  IROperand *R = G.emitTextureGather(resource(G, 65), floats(G, {0.5, 0.5}),
                                     ints(G, {2}, true), ints(G, {1, -1}),
                                     FlagGather, false);
  EXPECT_EQ(R->getComponentCount(), 4u);
  EXPECT_TRUE(G.shaderFlags & ShaderFlagImageInfo);
  // The shape word 132 is 128, the word of a plain gather, plus 4 for the offset. The constant
  // component 2 becomes the first argument.
  checkModule(*G.module, "IRGenGather", "offset",
              "CHECK: [[O0:%.*]] = insertelement <2 x i32> undef, i32 1, i32 0\n"
              "CHECK: [[O:%.*]] = insertelement <2 x i32> [[O0]], i32 -1, i32 1\n"
              "CHECK: [[G:%.*]] = call <4 x float> "
              "@llvm.vgpu.gather4.v4f32.v2i16.v2f32.v2i32(i32 2, <2 x i16> "
              "{{.*}}, <2 x float> {{.*}}, <2 x i32> [[O]], <4 x i32> <i32 132, "
              "i32 0, i32 0, i32 0>, i16 0, i16 0)\n"
              "CHECK-COUNT-4: extractelement <4 x float> [[G]]\n");
  // Without offset and component: undef of the coordinates' integer width
  // and component 0; a 16-bit coordinate keeps i16 unless widened.
  for (bool Widen : {false, true}) {
    LLVMIRGen &H = familyGenerator(1);
    // The extra true makes the coordinates halves. The flag alone decides whether they stay so.
    H.emitTextureGather(resource(H, 65), floats(H, {0.5, 0.5}, true), nullptr,
                        nullptr, FlagGather | (Widen ? uint32_t(FlagWidenCoordinates) : 0u),
                        false);
    CallInst *Call = callsTo(H, "llvm.vgpu.gather4")[0];
    EXPECT_EQ(constant(Call->getArgOperand(0)), 0u);
    // A missing offset still takes up its argument, as an undef whose width follows the
    // coordinates: i16 beside halves, i32 once they are widened to floats.
    EXPECT_TRUE(isa<UndefValue>(Call->getArgOperand(3)));
    EXPECT_EQ(typeText(Call->getArgOperand(3)->getType()), Widen ? "i32" : "i16");
    EXPECT_EQ(typeText(Call->getArgOperand(2)->getType()),
              Widen ? "<2 x float>" : "<2 x half>");
  }
}

// textureGatherOffsets: four gathers, component 3 of the i-th is result i.
TEST_F(IRGenGather, FourOffsetsMakeFourGathers) {
  LLVMIRGen &G = familyGenerator(1);
  // The component operand is null, and the offsets come as one operand that covers the whole
  // array.
  IROperand *R = G.emitTextureGather(resource(G, 65), floats(G, {0.5, 0.5}),
                                     nullptr, offsetArray(G),
                                     FlagGather | FlagGatherOffsets, false);
  std::vector<CallInst *> Gathers = callsTo(G, "llvm.vgpu.gather4");
  ASSERT_EQ(Gathers.size(), 4u);
  for (unsigned I = 0; I < 4; ++I) {
    auto *E = dyn_cast<ExtractElementInst>(R->info->getComponent(I));
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->getVectorOperand(), Gathers[I]);
    EXPECT_EQ(constant(E->getIndexOperand()), 3u);
    EXPECT_EQ(firstWord(Gathers[I]->getArgOperand(4)), 128u | ShapeOffset);
  }
  // The pattern follows the second offset from its address through the load into the call.
  checkModule(*G.module, "IRGenGather", "offsets",
              "CHECK: [[P1:%.*]] = getelementptr [4 x <2 x i32>], ptr "
              "@offsets, i32 0, i32 1\n"
              "CHECK: [[O1:%.*]] = load <2 x i32>, ptr [[P1]]\n"
              "CHECK: call <4 x float> @llvm.vgpu.gather4{{.*}}<2 x i32> [[O1]],\n");
  // A single operand with the four-offset flag is not an array of vectors.
  LLVMIRGen &E = familyGenerator(1);
  // The flag promises an array of offset vectors, so a lone vector of two integers must be fatal.
  EXPECT_THROW(E.emitTextureGather(resource(E, 65), floats(E, {0.5, 0.5}),
                                   nullptr, ints(E, {1, 1}),
                                   FlagGather | FlagGatherOffsets, false),
               vgpu::FatalError);
}

// The reference has no argument of its own in the gather call; it is packed into the coordinate
// vector, and these cases fix its position there.
TEST_F(IRGenGather, ShadowGathersPlaceTheReference) {
  LLVMIRGen &G = familyGenerator(1);
  // Function parameters show up as %0 to %3 in the printed module, so the pattern can tell which
  // value lands in which lane.
  Function *F = openFunction(G, "s", std::vector<Type *>(4, G.floatTy));
  // The helper takes a first index and a count: %0 to %2 are x, y and the layer, and %3 is the
  // reference.
  G.emitTextureGather(resource(G, 80), arguments(G, F, 0, 3),
                      arguments(G, F, 3, 1), nullptr,
                      FlagGather | FlagDepthCompare, false);
  // The vector is x, y, reference, layer. The layer gets 0.5 added first, so layer 2 is passed as
  // 2.5.
  checkModule(*G.module, "IRGenGather", "2darray-shadow",
              "CHECK: [[L:%.*]] = fadd float %2, 5.000000e-01\n"
              "CHECK: [[A:%.*]] = insertelement <4 x float> undef, float %0, i32 0\n"
              "CHECK: [[B:%.*]] = insertelement <4 x float> [[A]], float %1, i32 1\n"
              "CHECK: [[C:%.*]] = insertelement <4 x float> [[B]], float %3, i32 2\n"
              "CHECK: [[D:%.*]] = insertelement <4 x float> [[C]], float [[L]], i32 3\n"
              "CHECK: call <4 x float> @llvm.vgpu.gather4{{.*}}(i32 0, {{.*}}, <4 "
              "x float> [[D]], i32 undef, <4 x i32> <i32 3208, i32 0, i32 0, "
              "i32 0>\n");
  // A cube-array shadow gather: the four coordinates and the reference.
  LLVMIRGen &C = familyGenerator(1);
  // Three direction components, the layer and the reference make five values, which no longer fit
  // a vector of four and go through the five-component packing call.
  C.emitTextureGather(resource(C, 103), floats(C, {1, 2, 3, 4}),
                      floats(C, {0.5}), nullptr, FlagGather | FlagDepthCompare,
                      false);
  checkModule(*C.module, "IRGenGather", "cube-array-shadow",
              "CHECK: [[P:%.*]] = call <5 x float> "
              "@llvm.vgpu.fcreate.map5.v5f32.f32(float 1.000000e+00, float "
              "2.000000e+00, float 3.000000e+00, float {{.*}}, float "
              "5.000000e-01)\n"
              "CHECK: call <4 x float> @llvm.vgpu.gather4.v4f32.v2i16.v5f32.i32("
              "i32 0, <2 x i16> {{.*}}, <5 x float> [[P]]\n");
  // Family 0 gathers the same five components.
  LLVMIRGen &Z = familyGenerator(0);
  // The same input on family 0 must still give one gather with five coordinates rather than a
  // split form.
  Z.emitTextureGather(resource(Z, 103), floats(Z, {1, 2, 3, 4}),
                      floats(Z, {0.5}), nullptr, FlagGather | FlagDepthCompare,
                      false);
  std::vector<CallInst *> Gathers = callsTo(Z, "llvm.vgpu.gather4");
  ASSERT_EQ(Gathers.size(), 1u);
  EXPECT_EQ(typeText(Gathers[0]->getArgOperand(2)->getType()), "<5 x float>");
}

// Integer gathers with the correction: the format information (info0,
// info1) picks the normalised companion (10 unsigned, 7 signed), the
// rgb10a2 reads (16, by info1 = 8), the 16-bit truncation (8 signed) or
// the plain gather. Unsigned gathers have flag 0x80 without 0x40.
TEST_F(IRGenGather, IntegerCorrections) {
  // The generation flag is set before the gather, here and in the cases below, so the correction
  // depends on the remaining settings.
  LLVMIRGen &U = familyGenerator(1);
  U.generationFlags = GenGatherDescriptors;
  U.emitTextureGather(resource(U, 85), floats(U, {0.5, 0.5}), ints(U, {1}),
                      nullptr, FlagGather | FlagResultUnsigned, false);
  // The three gathers are the half companion and the integer gathers of components 1 and 0. The
  // eight rgb10a2 reads are four texels times two variants, with the i1 argument false and true.
  EXPECT_EQ(callsTo(U, "llvm.vgpu.gather4").size(), 3u);
  EXPECT_EQ(callsTo(U, "llvm.vgpu.read.rgb10a2.comp").size(), 8u);
  // 0xH5BF8 is 255 and 0xH3800 is 0.5 in half precision, so the companion result is scaled to a
  // byte and rounded: 1.0 gives 255.5 and then 255. The comparisons on the format information
  // follow the gathers, because all candidates are computed first and then selected. Shape word
  // 49280 is 16512 plus 32768.
  checkModule(*U.module, "IRGenGather", "correction-unsigned",
              "CHECK: call i16 @llvm.vgpu.get.sym.loc.by.enum{{.*}}, i32 4)\n"
              "CHECK: [[I:%.*]] = call <4 x i16> @llvm.vgpu.getinfo.i16(i16 "
              "{{.*}}, <4 x i32> <i32 16512, i32 0, i32 0, i32 0>)\n"
              "CHECK: [[I0:%.*]] = extractelement <4 x i16> [[I]], i32 0\n"
              "CHECK: [[I1:%.*]] = extractelement <4 x i16> [[I]], i32 1\n"
              "CHECK: call <4 x half> @llvm.vgpu.gather4.v4f16{{.*}}(i32 1, "
              "{{.*}}<4 x i32> <i32 49280, i32 0, i32 0, i32 0>, i16 {{.*}}, "
              "i16 {{.*}})\n"
              "CHECK: fmul half {{.*}}, 0xH5BF8\n"
              "CHECK: fadd half {{.*}}, 0xH3800\n"
              "CHECK: [[B:%.*]] = fptoui half {{.*}} to i8\n"
              "CHECK: zext i8 [[B]] to i32\n"
              "CHECK: call <4 x i32> @llvm.vgpu.gather4.v4i32{{.*}}(i32 1, "
              "{{.*}}<4 x i32> <i32 16512,\n"
              "CHECK: call <4 x i32> @llvm.vgpu.gather4.v4i32{{.*}}(i32 0, "
              "{{.*}}<4 x i32> <i32 128,\n"
              "CHECK: icmp eq i16 [[I0]], 10\n"
              "CHECK: icmp eq i16 [[I0]], 16\n"
              "CHECK: icmp eq i16 [[I1]], 8\n"
              "CHECK: call i32 @llvm.vgpu.read.rgb10a2.comp.i32(i32 {{.*}}, i32 "
              "1, i1 false,\n"
              "CHECK: call i32 @llvm.vgpu.read.rgb10a2.comp.i32(i32 {{.*}}, i32 "
              "1, i1 true,\n");
  // The signed correction is checked for 32-bit and 16-bit results.
  for (bool Short : {false, true}) {
    LLVMIRGen &S = familyGenerator(1);
    S.generationFlags = GenGatherDescriptors;
    S.emitTextureGather(resource(S, 81), floats(S, {0.5, 0.5}), nullptr,
                        nullptr,
                        FlagGather | FlagResultInteger | (Short ? uint32_t(FlagResult16) : 0u),
                        false);
    // Signed gathers have no rgb10a2 case, so the extra gather of component 0 drops out and two
    // remain: the companion and the plain one.
    EXPECT_EQ(callsTo(S, "llvm.vgpu.gather4").size(), 2u);
    std::string Checks = "CHECK: sext i8 {{.*}} to i{{16|32}}\n"
                         "CHECK: icmp eq i16 [[I0:%.*]], 7\n";
    // The case for format value 8 cuts a 32-bit result to 16 bits and sign-extends it, so
    // 0x0000FFFF becomes -1. A result that is already 16 bits wide has nothing to cut, and the
    // comparison must be missing.
    if (Short)
      Checks += "CHECK-NOT: icmp eq i16 {{.*}}, 8\n";
    else
      Checks += "CHECK: icmp eq i16 [[I0]], 8\n"
                "CHECK: [[T:%.*]] = trunc i32 {{.*}} to i16\n"
                "CHECK: sext i16 [[T]] to i32\n";
    checkModule(*S.module, "IRGenGather",
                Short ? "correction-signed16" : "correction-signed", Checks);
  }
  // Without the correction (disabled by the option) an integer gather is
  // one plain gather.
  VGLC_SHADER_OPTIONS O = optionsWith(1u << 18);
  LLVMIRGen &P = familyGenerator(1, 4, &O);
  P.generationFlags = GenGatherDescriptors;
  P.emitTextureGather(resource(P, 85), floats(P, {0.5, 0.5}), nullptr, nullptr,
                      FlagGather | FlagResultInteger | FlagResultUnsigned, false);
  EXPECT_EQ(callsTo(P, "llvm.vgpu.gather4").size(), 1u);
  EXPECT_TRUE(callsTo(P, "llvm.vgpu.getinfo").empty());
}

// Calls emitGather4 directly. Undef values are enough for the handle and the coordinates, because
// the argument counts are rejected.
TEST_F(IRGenGather, Gather4Preconditions) {
  LLVMIRGen &G = familyGenerator(1);
  IRValueInfo Out;
  Type *V4 = FixedVectorType::get(G.floatTy, 4);
  Value *H = UndefValue::get(G.v2i16Ty);
  Value *C = UndefValue::get(FixedVectorType::get(G.floatTy, 2));
  Value *Shape = Constant::getNullValue(G.v4i32Ty);
  // Each call breaks one rule and keeps the other: the first passes no offset with two i16 values,
  // the second one offset with a single i16 value. Breaking both at once would not show which
  // check fired.
  EXPECT_THROW(G.emitGather4(V4, G.zeroI32, H, C, {}, Shape,
                             {G.zeroI16, G.zeroI16}, Out),
               vgpu::FatalError);
  EXPECT_THROW(G.emitGather4(V4, G.zeroI32, H, C, {G.zeroI32}, Shape,
                             {G.zeroI16}, Out),
               vgpu::FatalError);
}

} // namespace
} // namespace vglc_test
