// Texture lookups: one table of lookups over intrinsic, sample mode,
// parameter vector and mode word, then the parameter layouts that the table
// cannot show (projective division, reference before layer, the cube-array
// reference, packed gradients, integer offsets and the level shift), the
// resource handles, the sampler shapes and the fatal preconditions.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenTextureTestSupport.h"
#include "JitHarness.h"

#include "gl_core/irgen/TextureTables.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Verifier.h"

#include <algorithm>
#include <cmath>

using namespace llvm;
using namespace vglc::texture;

namespace vglc_test {
namespace {

// The stage matters for the expected call: a 2D lookup with gradients uses samplergp at stage 0
// and mk2samplergq at stage 4.
constexpr unsigned VS = 0, FS = 4;

// One row drives one lookup. The fields up to Word2 are the inputs that run() turns into operands
// and options; the rest is what the emitted call must show. Rows are initialised by position, so a
// new field has to be added to the rows at the same place.
struct LookupCase {
  const char *Name;
  int32_t Family;
  unsigned Stage;
  uint16_t TypeCode;
  // Says how many values are taken from the front of a fixed list in run(), which holds four.
  unsigned CoordCount;
  bool IntCoords;
  uint32_t Flags;
  bool LevelOrBias;
  unsigned OffsetCount;
  unsigned GradientCount;
  // Tells the generator that the level operand carries the depth reference of a cube array.
  bool CubeArrayShadow;
  uint32_t GenerationFlags;
  uint32_t Word2;
  // Expected.
  const char *Intrinsic;
  // The call's first argument. The rows use 0 for an implicit level, 1 for a bias, 2 for a given
  // level, 5 for a sample fetch and 6 for gradients.
  uint32_t Mode;
  // The first element of the call's mode vector. One bit gives the shape (256 for 1D, 128 for 2D,
  // 64 for 3D, 32 for cube) and others are added to it: 8 for an array, 4 for a separate offset, 2
  // for division by the hardware, 0x800 for a depth comparison.
  uint32_t ModeWord;
  const char *Parameters;
  const char *Level;
};

// Several rows come in pairs that differ in one input, the family or the stage, so a failure in
// one of them points at that choice. The row vs-without-level passes no level and still expects
// mode 2, since a vertex shader has no implicit derivatives to choose a level from. The row
// int-coords-offset-family0 expects no offset bit, because the offset is added to the integer
// coordinates.
const LookupCase Lookups[] = {
    {"proj-family0", 0, FS, 65, 4, false, FlagProjective, false, 0, 0, false, 0,
     0, "llvm.vgpu.fsampler.v4f32.v2i16.v3f32.i32", 0, 128 | 2, "<3 x float>",
     "i32"},
    {"proj-family1", 1, FS, 65, 4, false, FlagProjective, false, 0, 0, false, 0,
     0, "llvm.vgpu.fsampler.v4f32.v2i16.v2f32.i32", 0, 128, "<2 x float>",
     "i32"},
    {"proj-shadow-family0", 0, FS, 77, 4, false, FlagProjective | FlagDepthCompare,
     false, 0, 0, false, 0, 0, "llvm.vgpu.fsampler.v4f32.v2i16.v3f32.i32", 0,
     128 | 0x800, "<3 x float>", "i32"},
    {"2darray-shadow", 1, FS, 80, 4, false, FlagDepthCompare, false, 0, 0, false,
     0, 0, "llvm.vgpu.fsampler.v4f32.v2i16.v4f32.i32", 0, 128 | 8 | 0x800,
     "<4 x float>", "i32"},
    {"cube-array-shadow-family1", 1, FS, 103, 4, false, FlagDepthCompare, true,
     0, 0, true, 0, 0, "llvm.vgpu.fsampler.v4f32.v2i16.v5f32.i32", 0,
     32 | 8 | 0x800, "<5 x float>", "i32"},
    {"cube-array-shadow-family0", 0, FS, 103, 4, false, FlagDepthCompare, true,
     0, 0, true, 0, 0, "llvm.vgpu.fsampler.v4f32.v2i16.v5f32.i32", 0,
     32 | 8 | 0x800, "<5 x float>", "i32"},
    {"grad-2d-vs", 1, VS, 65, 2, false, FlagGradients, false, 0, 2, false, 0, 0,
     "llvm.vgpu.samplergp.v4f32.v2i16.v8f32.i32", 6, 128, "<8 x float>", "i32"},
    {"grad-2d-fs", 1, FS, 65, 2, false, FlagGradients, false, 0, 2, false, 0, 0,
     "llvm.vgpu.mk2samplergq.v4f32.v2i16.v8f32.i32", 6, 128, "<8 x float>",
     "i32"},
    {"grad-3d", 1, FS, 66, 3, false, FlagGradients, false, 0, 3, false, 0, 0,
     "llvm.vgpu.mk2samplergq.v4f32.v2i16.v10f32.i32", 6, 64, "<10 x float>",
     "i32"},
    {"offset-bias", 1, FS, 65, 2, false, 0, true, 2, 0, false, 0, 0,
     "llvm.vgpu.fsampler.v4f32.v2i16.v2f32.v4i32", 1, 128 | 4, "<2 x float>",
     "<4 x i32>"},
    {"vs-without-level", 1, VS, 65, 2, false, 0, false, 0, 0, false, 0, 0,
     "llvm.vgpu.fsampler.v4f32.v2i16.v2f32.i32", 2, 128, "<2 x float>", "i32"},
    {"explicit-lod", 1, FS, 65, 2, false, FlagExplicitLod, true, 0, 0, false, 0,
     0, "llvm.vgpu.fsampler.v4f32.v2i16.v2f32.i32", 2, 128, "<2 x float>",
     "i32"},
    {"1d", 1, FS, 58, 1, false, 0, false, 0, 0, false, 0, 0,
     "llvm.vgpu.fsampler.v4f32.v2i16.v2f32.i32", 0, 256, "<2 x float>", "i32"},
    {"int-coords-offset-family0", 0, FS, 65, 2, true, FlagExplicitLod, true, 2,
     0, false, 0, 0, "llvm.vgpu.isampler.v4f32.v2i16.v2i32.i32", 2, 128,
     "<2 x i32>", "i32"},
    {"isampler-signed", 1, FS, 81, 2, false, FlagResultInteger, false, 0, 0,
     false, 0, 0, "llvm.vgpu.fsampler.v4i32.v2i16.v2f32.i32", 0, 128 | 0x400,
     "<2 x float>", "i32"},
    {"cube-grad-vs-gen16", 1, VS, 67, 3, false, FlagGradients, false, 0, 3,
     false, GenCubeGradientLevel, 0,
     "llvm.vgpu.fsampler.v4f32.v2i16.v3f32.i32", 2, 32, "<3 x float>", "i32"},
    {"cube-grad-fs-gen16", 1, FS, 67, 3, false, FlagGradients, false, 0, 3,
     false, GenCubeGradientLevel, 0,
     "llvm.vgpu.mk2samplergq.v4f32.v2i16.v10f32.i32", 6, 32, "<10 x float>",
     "i32"},
    {"mode-word-flag", 1, FS, 65, 2, false, FlagModeWord40000, false, 0, 0,
     false, 0, 0, "llvm.vgpu.fsampler.v4f32.v2i16.v2f32.i32", 0,
     128 | 0x40000, "<2 x float>", "i32"},
    {"sample-fetch", 1, FS, 94, 2, true, FlagSampleFetch, true, 0, 0, false, 0,
     0, "llvm.vgpu.isampler.v4f32.v2i16.v3i32.i32", 5, 128, "<3 x i32>", "i32"},
};

class IRGenTextureSample : public IRGenTextureFixture {
protected:
  // Builds the lookup of one row in a new function and returns the expected call, or null if it is
  // not there. The result operand goes out through ResultOut when the caller asks for it.
  CallInst *run(const LookupCase &C, IROperand **ResultOut = nullptr) {
    VGLC_SHADER_OPTIONS O = optionsWith(0, 0);
    // The option word is written before the options are handed over by address, so the generator
    // is created with it in place.
    O.allVGLCOptions[2] = C.Word2;
    LLVMIRGen &G = familyGenerator(C.Family, C.Stage, &O);
    // The generation flags are set on the generator itself and must be in place before the lookup
    // is emitted.
    G.generationFlags = C.GenerationFlags;
    IROperand *S = resource(G, C.TypeCode);
    std::vector<double> Xs = {0.25, 0.5, 0.75, 2.0};
    // Resizing cuts the list: a count of 2 keeps 0.25 and 0.5.
    Xs.resize(C.CoordCount);
    std::vector<int64_t> Ns = {3, 4, 5, 6};
    Ns.resize(C.CoordCount);
    IROperand *Coords = C.IntCoords ? ints(G, Ns) : floats(G, Xs);
    IROperand *Level = nullptr;
    // The operand follows the coordinate type: an integer level for fetches, a float level or bias
    // otherwise. Whether 1.5 means level or bias is decided by the row's flags.
    if (C.LevelOrBias)
      Level = C.IntCoords ? ints(G, {1}) : floats(G, {1.5});
    // The count acts as a switch here: a non-zero value gives the two-component offset (-1, 2).
    IROperand *Offset = C.OffsetCount ? ints(G, {-1, 2}) : nullptr;
    std::vector<double> Gs = {0.125, 0.0625, 0.03125};
    Gs.resize(C.GradientCount);
    // Both directions get equal values in separate operands. That is enough for the types in the
    // table; their order in the packed vector is tested in PackedGradientsAndSecondCoordinate.
    IROperand *GX = C.GradientCount ? floats(G, Gs) : nullptr;
    IROperand *GY = C.GradientCount ? floats(G, Gs) : nullptr;
    IROperand *R = G.emitTextureSample(S, Coords, Level, Offset, GX, GY,
                                       C.CubeArrayShadow, C.Flags, false,
                                       nullptr);
    if (ResultOut)
      *ResultOut = R;
    // The checks here are EXPECT and not ASSERT because an ASSERT returns without a value, which a
    // function with a result cannot do.
    EXPECT_FALSE(verifyModule(*G.module, &errs())) << C.Name;
    std::vector<CallInst *> Calls = callsTo(G, C.Intrinsic);
    // Exactly one call may carry the expected name. The module text is printed on a mismatch,
    // since the name that was emitted instead is the useful hint.
    EXPECT_EQ(Calls.size(), 1u) << C.Name << "\n" << printModule(*G.module);
    writeModule(*G.module, "IRGenTextureSample", C.Name);
    return Calls.empty() ? nullptr : Calls[0];
  }
};

TEST_F(IRGenTextureSample, LookupTable) {
  for (const LookupCase &C : Lookups) {
    SCOPED_TRACE(C.Name);
    IROperand *R = nullptr;
    CallInst *Call = run(C, &R);
    // run() returns null for a missing call, so this has to come before the arguments are read.
    ASSERT_NE(Call, nullptr);
    // The seven arguments are the mode, the handle pair, the parameters, the level, the mode
    // vector and two descriptors. The count is asserted because the lines below index into them.
    ASSERT_EQ(Call->arg_size(), 7u);
    EXPECT_EQ(constant(Call->getArgOperand(0)), C.Mode);
    EXPECT_EQ(typeText(Call->getArgOperand(2)->getType()), C.Parameters);
    EXPECT_EQ(typeText(Call->getArgOperand(3)->getType()), C.Level);
    EXPECT_EQ(firstWord(Call->getArgOperand(4)), C.ModeWord);
    // Patched descriptors only on chips that ask for them.
    EXPECT_TRUE(isa<ConstantInt>(Call->getArgOperand(5)));
    // The intrinsic returns four elements even for a comparison, but the operand handed back then
    // has one component.
    EXPECT_EQ(R->getComponentCount(), (C.Flags & FlagDepthCompare) ? 1u : 4u);
    EXPECT_EQ(R->isSigned(), bool(C.Flags & FlagResultInteger));
  }
}

// textureProj on sampler2D: x and y times 1/w on family 1; the hardware
// division on family 0 keeps (x, y, w).
TEST_F(IRGenTextureSample, ProjectiveDivision) {
  LLVMIRGen &G1 = familyGenerator(1);
  IROperand *S = resource(G1, 65);
  Function *F = G1.currentFunction;
  (void)F;
  // With w = 4 the reciprocal is 0.25, so the lookup is made at (0.25, 0.5). The third coordinate,
  // 3, is not used by a 2D lookup.
  G1.emitTextureSample(S, floats(G1, {1, 2, 3, 4}), nullptr, nullptr, nullptr,
                       nullptr, false, FlagProjective, false, nullptr);
  checkModule(*G1.module, "IRGenTextureSample", "projective-family1",
              "CHECK: [[R:%.*]] = call float @llvm.vgpu.rcp.f32(float "
              "4.000000e+00)\n"
              "CHECK: [[X:%.*]] = fmul float 1.000000e+00, [[R]]\n"
              "CHECK: [[Y:%.*]] = fmul float 2.000000e+00, [[R]]\n"
              "CHECK: insertelement <2 x float> undef, float [[X]], i32 0\n"
              "CHECK: call <4 x float> @llvm.vgpu.fsampler\n");
  LLVMIRGen &G0 = familyGenerator(0);
  G0.emitTextureSample(resource(G0, 65), floats(G0, {1, 2, 3, 4}), nullptr,
                       nullptr, nullptr, nullptr, false, FlagProjective, false,
                       nullptr);
  // Finding no reciprocal shows that the division was left to the hardware. The mode word 130 is
  // the 2D bit 128 plus the projective bit 2, and w itself fills the third parameter.
  EXPECT_TRUE(callsTo(G0, "llvm.vgpu.rcp").empty());
  checkModule(*G0.module, "IRGenTextureSample", "projective-family0",
              "CHECK: insertelement <3 x float> {{.*}}, float 4.000000e+00, "
              "i32 2\n"
              "CHECK: call <4 x float> @llvm.vgpu.fsampler{{.*}}<4 x i32> <i32 "
              "130, i32 0, i32 0, i32 0>\n");
  // On sampler2DShadow with a reference on family 1, x, y and the reference
  // are divided.
  LLVMIRGen &G2 = familyGenerator(1);
  // The reference is the third coordinate, here 3, and has to be scaled with x and y: depth is
  // compared after the projection.
  G2.emitTextureSample(resource(G2, 77), floats(G2, {1, 2, 3, 4}), nullptr,
                       nullptr, nullptr, nullptr, false,
                       FlagProjective | FlagDepthCompare, false, nullptr);
  // Three multiplications must come before the sample call: one for x, one for y and one for the
  // reference.
  checkModule(*G2.module, "IRGenTextureSample", "projective-shadow",
              "CHECK-COUNT-3: fmul float\n"
              "CHECK: call <4 x float> @llvm.vgpu.fsampler.v4f32.v2i16.v3f32\n");
}

// sampler2DArrayShadow: (x, y, layer + 0.5, ref) becomes (x, y, ref, layer).
// samplerCubeArrayShadow: (x, y, z, ref, layer) through fcreate.map5, the
// same call on families 0 and 1.
TEST_F(IRGenTextureSample, ReferenceBeforeLayer) {
  LLVMIRGen &G = familyGenerator(1);
  // Function arguments are used instead of constants so that each value can be followed by its
  // number into its slot.
  Function *F = openFunction(G, "array", {G.floatTy, G.floatTy, G.floatTy,
                                          G.floatTy});
  G.emitTextureSample(resource(G, 80), arguments(G, F, 0, 4), nullptr, nullptr,
                      nullptr, nullptr, false, FlagDepthCompare, false, nullptr);
  // The arguments are x, y, layer and reference. The reference %3 must go into slot 2 and the
  // rounded layer, made from %2, into slot 3; leaving them in source order would compare against
  // the layer.
  checkModule(*G.module, "IRGenTextureSample", "2darray-shadow",
              "CHECK: [[L:%.*]] = fadd float %2, 5.000000e-01\n"
              "CHECK: [[A:%.*]] = insertelement <4 x float> undef, float %0, "
              "i32 0\n"
              "CHECK: [[B:%.*]] = insertelement <4 x float> [[A]], float %1, "
              "i32 1\n"
              "CHECK: [[C:%.*]] = insertelement <4 x float> [[B]], float %3, "
              "i32 2\n"
              "CHECK: insertelement <4 x float> [[C]], float [[L]], i32 3\n");

  // The same call on family 0, without the layer rounding.
  for (int32_t Family : {1, 0}) {
    LLVMIRGen &C = familyGenerator(Family);
    Function *CF = openFunction(C, "cube", {C.floatTy, C.floatTy, C.floatTy,
                                            C.floatTy, C.floatTy});
    // A cube array uses up the four coordinate components (x, y, z, layer), so the reference %4
    // travels in the operand that otherwise holds a level or bias. The flag CubeArrayShadow tells
    // the generator to read it that way.
    IROperand *R = C.emitTextureSample(
        resource(C, 103), arguments(C, CF, 0, 4), arguments(C, CF, 4, 1),
        nullptr, nullptr, nullptr, true, FlagDepthCompare, false, nullptr);
    ASSERT_EQ(R->getComponentCount(), 1u);
    // The last vector element is either the sum bound to L or, on family 0, the untouched argument
    // %3.
    std::string Layer = Family ? "[[L]]" : "%3";
    // The mode word 2088 is 2048 for the comparison plus 32 for the cube plus 8 for the array. The
    // level stays undef even though the level operand was given, because that operand was used up
    // as the reference.
    checkModule(*C.module, "IRGenTextureSample",
                Family ? "cube-array-shadow-family1" : "cube-array-shadow-family0",
                std::string(Family ? "CHECK: [[L:%.*]] = fadd float %3, "
                                     "5.000000e-01\n"
                                   : "CHECK-NOT: fadd\n") +
                    "CHECK: [[P:%.*]] = call <5 x float> "
                    "@llvm.vgpu.fcreate.map5.v5f32.f32(float %0, float %1, "
                    "float %2, float %4, float " +
                    Layer +
                    ")\n"
                    "CHECK: call <4 x float> @llvm.vgpu.fsampler.v4f32.v2i16."
                    "v5f32.i32(i32 0, <2 x i16> {{.*}}, <5 x float> [[P]], i32 "
                    "undef, <4 x i32> <i32 2088, i32 0, i32 0, i32 0>\n");
  }
  // Without a reference operand the lookup cannot be built.
  LLVMIRGen &E = familyGenerator(1);
  // The four components are x, y, z and layer, so a null level operand here means that no
  // reference exists, and the generator throws.
  EXPECT_THROW(E.emitTextureSample(resource(E, 103), floats(E, {1, 2, 3, 4}),
                                   nullptr, nullptr, nullptr, nullptr, true,
                                   FlagDepthCompare, false, nullptr),
               vgpu::FatalError);
}

// Layer rounding: family 0 never, family 1 always, family 2 unless the
// caller disables it.
TEST_F(IRGenTextureSample, LayerRounding) {
  // The tuples hold the family, the caller's disable request and whether an addition is expected.
  // Family 1 is run with the request set to show that it is ignored there.
  for (auto [Family, Disable, Rounded] :
       {std::tuple{0, false, false}, std::tuple{1, true, true},
        std::tuple{2, false, true}, std::tuple{2, true, false}}) {
    LLVMIRGen &G = familyGenerator(Family);
    // The layer is the constant 3, and the addition is still expected as an instruction, so this
    // test relies on a builder that does not fold constants.
    G.emitTextureSample(resource(G, 79), floats(G, {1, 2, 3}), nullptr,
                        nullptr, nullptr, nullptr, false, 0, Disable, nullptr);
    bool Found = false;
    // This lookup has no offset and no gradients, so a floating-point addition in the entry block
    // can be taken for the layer rounding.
    for (Instruction &I : G.currentFunction->getEntryBlock())
      Found |= I.getOpcode() == Instruction::FAdd;
    EXPECT_EQ(Found, Rounded) << Family << " " << Disable;
  }
}

// textureGrad on sampler2D packs (x, y, undef, undef, dx.x, dx.y, dy.x,
// dy.y); a 1D lookup gets a second coordinate (undef with gradients, 0 or
// 0.5 without).
TEST_F(IRGenTextureSample, PackedGradientsAndSecondCoordinate) {
  LLVMIRGen &G = familyGenerator(1);
  Function *F = openFunction(G, "grad", std::vector<Type *>(6, G.floatTy));
  // The arguments are numbered in packing order: %0 and %1 are the coordinates, %2 and %3 the x
  // gradient, %4 and %5 the y gradient. The gradients start at slot 4 whatever the coordinate
  // count, which gives 4 + 2 + 2 = 8 elements here and 4 + 3 + 3 = 10 for a 3D lookup.
  G.emitTextureSample(resource(G, 65), arguments(G, F, 0, 2), nullptr, nullptr,
                      arguments(G, F, 2, 2), arguments(G, F, 4, 2), false,
                      FlagGradients, false, nullptr);
  checkModule(*G.module, "IRGenTextureSample", "gradients",
              "CHECK: [[P:%.*]] = call <8 x float> "
              "@llvm.vgpu.fcreate.map8.v8f32.f32(float %0, float %1, float "
              "undef, float undef, float %2, float %3, float %4, float %5)\n"
              "CHECK: call <4 x float> @llvm.vgpu.mk2samplergq.v4f32.v2i16."
              "v8f32.i32(i32 6, <2 x i16> {{.*}}, <8 x float> [[P]], i32 "
              "undef\n");
  // A single-component gradient is padded to two.
  LLVMIRGen &D = familyGenerator(1);
  // Without the padding a 1D lookup would pack to 4 + 1 + 1 = 6 elements. The added halves of the
  // gradients are undef, like the second coordinate.
  D.emitTextureSample(resource(D, 58), floats(D, {0.5}), nullptr, nullptr,
                      floats(D, {1}), floats(D, {2}), false, FlagGradients,
                      false, nullptr);
  checkModule(*D.module, "IRGenTextureSample", "gradients-1d",
              "CHECK: call <8 x float> @llvm.vgpu.fcreate.map8.v8f32.f32(float "
              "5.000000e-01, float undef, float undef, float undef, float "
              "1.000000e+00, float undef, float 2.000000e+00, float undef)\n");
  // Bit 13 of option word 2 moves the second coordinate of a plain 1D lookup from 0 to 0.5. The
  // value is visible to the hardware because a 1D texture is looked up with two coordinates.
  for (auto [Word2, Second] :
       {std::pair{0u, "float 0.000000e+00"}, std::pair{1u << 13, "float 5.000000e-01"}}) {
    VGLC_SHADER_OPTIONS O = optionsWith(0);
    O.allVGLCOptions[2] = Word2;
    LLVMIRGen &L = familyGenerator(1, FS, &O);
    L.emitTextureSample(resource(L, 58), floats(L, {0.25}), nullptr, nullptr,
                        nullptr, nullptr, false, 0, false, nullptr);
    checkModule(*L.module, "IRGenTextureSample",
                Word2 ? "1d-cubic" : "1d",
                std::string("CHECK: insertelement <2 x float> {{.*}}, ") +
                    Second + ", i32 1\n");
  }
}

// Offsets: float coordinates carry (offset.x, offset.y, bias bits, undef)
// as the level; integer coordinates add the offset, and on family 0 a
// fetch at a level shifts the coordinates left by it.
TEST_F(IRGenTextureSample, Offsets) {
  LLVMIRGen &G = familyGenerator(1);
  // The level operand is a bias here, since no explicit-level flag is given; the mode is therefore
  // 1.
  G.emitTextureSample(resource(G, 65), floats(G, {1, 2}), floats(G, {1.5}),
                      ints(G, {-1, 2}), nullptr, nullptr, false, 0, false,
                      nullptr);
  // The level vector holds integers, so the bias is carried as raw bits: 1.5 must arrive as
  // 0x3fc00000, and a numeric conversion would turn it into 1. The mode word 132 is the 2D bit 128
  // plus the offset bit 4.
  checkModule(*G.module, "IRGenTextureSample", "offset-bias",
              "CHECK: [[B:%.*]] = bitcast float 1.500000e+00 to i32\n"
              "CHECK: [[V0:%.*]] = insertelement <4 x i32> undef, i32 -1, i32 0\n"
              "CHECK: [[V1:%.*]] = insertelement <4 x i32> [[V0]], i32 2, i32 1\n"
              "CHECK: [[V2:%.*]] = insertelement <4 x i32> [[V1]], i32 [[B]], "
              "i32 2\n"
              "CHECK: [[V3:%.*]] = insertelement <4 x i32> [[V2]], i32 undef, "
              "i32 3\n"
              "CHECK: call <4 x float> @llvm.vgpu.fsampler.v4f32.v2i16.v2f32."
              "v4i32(i32 1, {{.*}}, <4 x i32> [[V3]], <4 x i32> <i32 132,\n");
  for (int32_t Family : {0, 1}) {
    LLVMIRGen &I = familyGenerator(Family);
    // The arguments %0 and %1 are the coordinates and %2 is the level.
    Function *F = openFunction(I, "fetch", {I.i32Ty, I.i32Ty, I.i32Ty});
    I.emitTextureSample(resource(I, 65), arguments(I, F, 0, 2),
                        arguments(I, F, 2, 1), ints(I, {1, -1}), nullptr,
                        nullptr, false, FlagExplicitLod, false, nullptr);
    std::string Checks = "CHECK: [[X:%.*]] = add i32 %0, 1\n"
                         "CHECK: [[Y:%.*]] = add i32 %1, -1\n";
    // The shift must take the sum and not the bare coordinate. With x = 5, offset 1 and level 2
    // the result is (5 + 1) << 2 = 24; shifting first would give 21.
    if (Family == 0)
      Checks += "CHECK: shl i32 [[X]], %2\n"
                "CHECK: shl i32 [[Y]], %2\n";
    else
      Checks += "CHECK-NOT: shl\n";
    // FileCheck applies a CHECK-NOT up to the next match, so this final line also closes the
    // region in which no shift may occur on family 1.
    Checks += "CHECK: call <4 x float> @llvm.vgpu.isampler.v4f32.v2i16.v2i32."
              "i32(i32 2\n";
    checkModule(*I.module, "IRGenTextureSample",
                Family ? "fetch-offset-family1" : "fetch-offset-family0",
                Checks);
  }
}

// A cube textureGrad in a vertex shader on a chip with generation flag 16
// samples the level computed from the gradients and the face width.
TEST_F(IRGenTextureSample, CubeGradientsBecomeALevel) {
  LLVMIRGen &G = familyGenerator(1, VS);
  // The flag alone is not enough: the table row cube-grad-fs-gen16 has it set at the fragment
  // stage and still expects the gradient call.
  G.generationFlags = GenCubeGradientLevel;
  // The largest coordinate is y = -1, so the lookup falls on the -Y face.
  G.emitTextureSample(resource(G, 67), floats(G, {0.5, -1, 0.25}), nullptr,
                      nullptr, floats(G, {0.01, 0, 0}), floats(G, {0, 0.01, 0}),
                      false, FlagGradients, false, nullptr);
  // The logarithm is taken of a squared length, so halving it gives the level, as in
  // cubeLodReference. The width comes from a size query of the same cube, and the level is handed
  // over as the bits of a float with mode 2.
  checkModule(*G.module, "IRGenTextureSample", "cube-gradient-level",
              "CHECK: [[S:%.*]] = call <4 x i16> @llvm.vgpu.getsize.i16(i32 "
              "undef, i16 {{.*}}, <4 x i32> <i32 32, i32 0, i32 0, i32 0>)\n"
              "CHECK: [[W:%.*]] = extractelement <4 x i16> [[S]], i32 0\n"
              "CHECK: [[L:%.*]] = call float @llvm.log2.f32(\n"
              "CHECK: [[H:%.*]] = fmul float 5.000000e-01, [[L]]\n"
              "CHECK: [[I:%.*]] = bitcast float [[H]] to i32\n"
              "CHECK: call <4 x float> @llvm.vgpu.fsampler.v4f32.v2i16.v3f32."
              "i32(i32 2, {{.*}}, i32 [[I]],\n");
}

// The resource becomes location queries of slots 1 (sampler) and 2
// (texture) paired by icreate.map2; chips that patch formats take slots 5
// and 6 as the two descriptors.
TEST_F(IRGenTextureSample, HandlesAndDescriptors) {
  // The two option bits work in opposite directions. Chips with GenGatherDescriptors use patched
  // descriptors until bit 18 of word 0 turns them off; chips with GenAstcDescriptors use them once
  // bit 14 turns them on.
  struct Case {
    uint32_t Generation;
    uint32_t Word0;
    bool Patched;
  } Cases[] = {{0, 0, false},
               {GenGatherDescriptors, 0, true},
               {GenGatherDescriptors, 1u << 18, false},
               {GenAstcDescriptors, 0, false},
               {GenAstcDescriptors, 1u << 14, true}};
  for (const Case &C : Cases) {
    VGLC_SHADER_OPTIONS O = optionsWith(C.Word0);
    LLVMIRGen &G = familyGenerator(1, FS, &O);
    G.generationFlags = C.Generation;
    G.emitTextureSample(resource(G, 65), floats(G, {1, 2}), nullptr, nullptr,
                        nullptr, nullptr, false, 0, false, nullptr);
    std::vector<CallInst *> Queries = callsTo(G, "llvm.vgpu.get.sym.loc.by.enum");
    // The count is asserted before the slots are compared: two queries for the handle pair, and
    // two more when descriptors are patched.
    ASSERT_EQ(Queries.size(), C.Patched ? 4u : 2u);
    std::vector<uint64_t> Slots;
    for (CallInst *Q : Queries)
      Slots.push_back(constant(Q->getArgOperand(2)));
    // The order is part of the check: the sampler and the texture are queried before the two
    // descriptors.
    std::vector<uint64_t> Want = {1, 2};
    if (C.Patched)
      Want = {1, 2, 5, 6};
    EXPECT_EQ(Slots, Want) << C.Generation << " " << C.Word0;
    CallInst *Sample = callsTo(G, "llvm.vgpu.fsampler")[0];
    // A patched descriptor comes from a query and is therefore an instruction; otherwise a
    // constant zero stands in the argument.
    EXPECT_EQ(isa<Instruction>(Sample->getArgOperand(5)), C.Patched);
    if (C.Patched)
      continue;
    // The sampler is queried first, but the pair is built with the texture handle first. Swapping
    // the two operands of icreate.map2 would still give valid IR of the same type, so only this
    // text catches it.
    checkModule(*G.module, "IRGenTextureSample", "handles",
                "CHECK: [[A:%.*]] = ptrtoint ptr @tex to i32\n"
                "CHECK: [[AI:%.*]] = trunc i32 [[A]] to i16\n"
                "CHECK: [[SH:%.*]] = call i16 "
                "@llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr @tex, i16 "
                "[[AI]], i32 1)\n"
                "CHECK: [[TH:%.*]] = call i16 "
                "@llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr @tex, i16 "
                "{{.*}}, i32 2)\n"
                "CHECK: [[P:%.*]] = call <2 x i16> "
                "@llvm.vgpu.icreate.map2.v2i16.i16(i16 [[TH]], i16 [[SH]])\n"
                "CHECK: call <4 x float> @llvm.vgpu.fsampler{{.*}}(i32 0, <2 x "
                "i16> [[P]], {{.*}}, i16 0, i16 0)\n");
  }
}

TEST_F(IRGenTextureSample, SamplerShapes) {
  for (const SamplerShapeRow &Row : SamplerShapes)
    for (unsigned I = 0; I < Row.codeCount; ++I) {
      // The outputs start with the opposite of the expected flags and with 99 for the counts, so
      // an output that getSamplerShape fails to write shows up as a mismatch.
      bool IsArray = !Row.array, Signed = !Row.signedInteger;
      uint32_t Coords = 99, Size = 99;
      EXPECT_EQ(LLVMIRGen::getSamplerShape(Row.codes[I], IsArray, Coords,
                                           Signed, Size),
                Row.kind);
      EXPECT_EQ(IsArray, Row.array);
      EXPECT_EQ(Signed, Row.signedInteger);
      EXPECT_EQ(Coords, Row.coordinates);
      EXPECT_EQ(Size, Row.sizeComponents);
    }
  // Spot checks of the table itself.
  bool A = false, S = false;
  uint32_t C = 0, N = 0;
  // The loop above takes its expectations from the table, so a wrong table row would agree with
  // itself. These codes are written out with their expected values: 103 is a cube array, 144 a
  // signed integer cube and 91 a buffer with one size component.
  EXPECT_EQ(LLVMIRGen::getSamplerShape(103, A, C, S, N), 32u);
  EXPECT_TRUE(A);
  EXPECT_EQ(LLVMIRGen::getSamplerShape(144, A, C, S, N), 32u);
  EXPECT_TRUE(S);
  EXPECT_EQ(LLVMIRGen::getSamplerShape(91, A, C, S, N), 256u);
  EXPECT_EQ(N, 1u);
  // YUV external and rectangle samplers have no shape: outputs untouched.
  for (uint32_t Code : {69u, 74u, 89u, 90u, 0u}) {
    bool IsArray = true, Signed = true;
    uint32_t Coords = 7, Size = 7;
    // A return of 0 means that the outputs were not written, so a caller has to test it before
    // using them. The presets, true and 7, must survive the call.
    EXPECT_EQ(LLVMIRGen::getSamplerShape(Code, IsArray, Coords, Signed, Size),
              0u);
    EXPECT_TRUE(IsArray && Signed);
    EXPECT_EQ(Coords, 7u);
    EXPECT_EQ(Size, 7u);
  }
}

// The cube-face level of detail, from the face table: (s, t, m) of the
// major axis (ties to z, then y) and their derivatives along a gradient.
double cubeLodReference(const double C[3], const double GX[3],
                        const double GY[3], int Width) {
  double AX = std::fabs(C[0]), AY = std::fabs(C[1]), AZ = std::fabs(C[2]);
  // The comparisons are strict, which settles ties: z wins unless x or y is really larger, and y
  // wins over an equal x. For example (0.5, 0.5, 0.5) picks z and (0.5, 0.5, 0.2) picks y.
  int Axis = !(AX > AZ) && !(AY > AZ) ? 2 : (!(AX > AY) && AY > AZ ? 1 : 0);
  auto Face = [&](const double V[3], double Out[3]) {
    // The sign is taken from the coordinate C and not from V, because the gradients have to be
    // turned onto the same face as the coordinate. Going by a gradient's own sign would mirror it.
    bool Neg = C[Axis] < 0;
    switch (Axis) {
    case 0: // +X (-z, -y, x), -X (z, -y, -x)
      Out[0] = Neg ? V[2] : -V[2];
      Out[1] = -V[1];
      Out[2] = Neg ? -V[0] : V[0];
      break;
    case 1: // +Y (x, z, y), -Y (x, -z, -y)
      Out[0] = V[0];
      Out[1] = Neg ? -V[2] : V[2];
      Out[2] = Neg ? -V[1] : V[1];
      break;
    default: // +Z (x, -y, z), -Z (-x, -y, -z)
      Out[0] = Neg ? -V[0] : V[0];
      Out[1] = -V[1];
      Out[2] = Neg ? -V[2] : V[2];
    }
  };
  double F[3], DX[3], DY[3];
  Face(C, F);
  Face(GX, DX);
  Face(GY, DY);
  // After the face mapping F[2] is the absolute value of the major coordinate, so it is positive
  // for any direction other than the zero vector, which callers must not pass. Coordinates run
  // from -1 to 1 across a face, so a step of 1 covers half the width in texels.
  double R = 1 / F[2], S = F[0] * R, T = F[1] * R, K = Width / 2.0 * R;
  auto Length = [&](const double D[3]) {
    // This is the quotient rule: the derivative of s/m is (ds - (s/m) * dm) / m, and the factor K
    // holds both the division by m and the scale to texels.
    double DS = (D[0] - S * D[2]) * K, DT = (D[1] - T * D[2]) * K;
    return DS * DS + DT * DT;
  };
  // Length returns a square, and halving the logarithm makes up for the root. At (0, 0, 1) with
  // width 256, a gradient of (0.01, 0, 0) moves 0.01 * 128 = 1.28 texels, so the level is
  // log2(1.28), about 0.356. The direction with the larger footprint decides.
  return 0.5 * std::log2(std::max(Length(DX), Length(DY)));
}

TEST_F(IRGenTextureSample, CubeGradientLodMatchesTheFaceTable) {
  LLVMIRGen &G = familyGenerator(1, VS);
  // Nine floats carry the coordinate and the two gradients, and a final i32 carries the face
  // width.
  std::vector<Type *> Params(9, G.floatTy);
  Params.push_back(G.i32Ty);
  Function *F = openFunction(G, "cubelod", Params);
  std::vector<Value *> A;
  for (Argument &Arg : F->args())
    A.push_back(&Arg);
  Value *Lod = G.emitCubeGradientLod({A[0], A[1], A[2]}, {A[3], A[4], A[5]},
                                     {A[6], A[7], A[8]}, A[9]);
  ASSERT_FALSE(verifyModule(*G.module, &errs()));
  JitHarness Jit;
  JitKernel K = Jit.compile(*F, {Lod});
  ASSERT_TRUE(K.valid());
  // The first six directions pick +X, -X, +Y, -Y, +Z and -Z in this order. The last four are ties:
  // two with three equal magnitudes go to z and two with x equal to y go to y.
  const double Coords[][3] = {
      {1, 0.2, -0.3},  {-1, 0.5, 0.25}, {0.1, 0.9, -0.2}, {0.3, -0.8, 0.1},
      {0.2, 0.1, 0.7}, {-0.4, 0.3, -0.9}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.2},
      {-0.6, 0.6, 0.1}, {0.3, -0.3, -0.3}};
  // The first pair lies along single axes; the others mix the components, so that the change of
  // the major coordinate also enters the result.
  const double Grads[][2][3] = {
      {{0.01, 0, 0}, {0, 0.01, 0}},
      {{0.002, -0.003, 0.004}, {-0.001, 0.005, 0.002}},
      {{0.05, 0.02, -0.01}, {0.0, 0.03, 0.04}}};
  // Ten directions, three gradient pairs and three widths make 90 comparisons. Doubling the width
  // should raise the level by one, which the widths test through the integer parameter.
  for (const auto &C : Coords)
    for (const auto &Gr : Grads)
      for (int Width : {16, 256, 1024}) {
        double Want = cubeLodReference(C, Gr[0], Gr[1], Width);
        std::vector<double> Got =
            K.call({C[0], C[1], C[2], Gr[0][0], Gr[0][1], Gr[0][2], Gr[1][0],
                    Gr[1][1], Gr[1][2], double(Width)});
        // The kernel works in float and the reference in double, so they cannot agree exactly. The
        // tolerance is relative for levels above one in magnitude and a fixed 1e-4 below that,
        // where a relative one would shrink to nothing near level 0.
        EXPECT_NEAR(Got[0], Want, 1e-4 * std::max(1.0, std::fabs(Want)))
            << C[0] << " " << C[1] << " " << C[2] << " width " << Width;
      }
}

TEST_F(IRGenTextureSample, MissingOperandsAreFatal) {
  LLVMIRGen &G = familyGenerator(1);
  // Gradients come in pairs, so giving the x direction alone is refused.
  EXPECT_THROW(G.emitTextureSample(resource(G, 65), floats(G, {1, 2}), nullptr,
                                   nullptr, floats(G, {1, 2}), nullptr, false,
                                   FlagGradients, false, nullptr),
               vgpu::FatalError);
  // Three-component gradients of a 2D lookup pack to 9: no such vector.
  EXPECT_THROW(G.emitTextureSample(resource(G, 65), floats(G, {1, 2}), nullptr,
                                   nullptr, floats(G, {1, 2, 3}),
                                   floats(G, {1, 2}), false, FlagGradients,
                                   false, nullptr),
               vgpu::FatalError);
  // The descriptor helper is called directly with a null resource, and it must throw rather than
  // append to the argument list.
  SmallVector<Value *, 2> Args;
  EXPECT_THROW(G.appendSubsampledDescriptors(nullptr, Args, nullptr),
               vgpu::FatalError);
}

} // namespace
} // namespace vglc_test
