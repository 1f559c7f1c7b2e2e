// Integer pixel coordinates of a fragment position (fixed point in the
// bits of a float, truncated toward zero, a sign-extended 16-bit offset
// added; run on the host), the bin-relative form of the chips that need it,
// the "combine" grouping, and the fetch flags of framebuffer fetch.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTextureTestSupport.h"
#include "JitHarness.h"

#include "gl_core/irgen/TextureTables.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;
namespace contract = vgpu::contract;

namespace vglc_test {

// Emits the conversion from a fragment position to integer pixel coordinates and checks it in two
// ways: by compiling the function on the host and comparing numbers, and by inspecting the calls
// and metadata in the module. The generator is built for a chip family, and the bin-relative form
// additionally depends on a bit in that context's feature table, which binGenerator sets before
// any code is emitted. The last test follows the same coordinates into a framebuffer fetch and
// looks at the type of the texel.
class IRGenPixelCoordinates : public IRGenTextureFixture {
protected:
  // A fragment generator on a context of Family whose chip has (or lacks)
  // the bin-relative feature.
  LLVMIRGen &binGenerator(int32_t Family, bool Feature) {
    LLVMIRGen &G = familyGenerator(Family);
    auto *T = const_cast<vgpu::VGPUFeatureTable *>(
        G.context->getTargetFeatures().getTable());
    // The enumerator is a bit position in flags0, not a mask, so it has to be shifted first.
    uint32_t Bit = 1u << vgpu::needRelativeFragcoordForFBFetch;
    // The bit is written in both directions, so the outcome does not depend on the chip's own
    // default; the other feature bits keep their values.
    T->flags0 = Feature ? T->flags0 | Bit : T->flags0 & ~Bit;
    return G;
  }
  JitHarness Jit;
};

TEST_F(IRGenPixelCoordinates, FixedPointTruncatesAndAddsTheOffset) {
  LLVMIRGen &G = familyGenerator(1);
  Function *F = openFunction(G, "pixel",
                             {G.floatTy, G.floatTy, G.i16Ty, G.i16Ty,
                              G.floatTy, G.floatTy});
  IROperand *Fixed = arguments(G, F, 0, 2);
  IROperand *Offset = arguments(G, F, 2, 2);
  IROperand *Plain = arguments(G, F, 4, 2);
  // The final argument tells how to read the floats: true takes their bits as an integer count of
  // sixteenths, false takes them as ordinary pixel values.
  IROperand *A = G.emitPixelCoordinates(Fixed, nullptr, nullptr, Offset, true);
  IROperand *B = G.emitPixelCoordinates(Plain, nullptr, nullptr, nullptr, false);
  // Coordinates come out as signed full-precision integers whatever the input form, because
  // positions and offsets may be negative.
  EXPECT_TRUE(A->isSigned());
  EXPECT_EQ(A->getPrecisionMode(), 0u);
  JitKernel K = Jit.compile(*F, {A->info->getComponent(0), A->info->getComponent(1),
                                 B->info->getComponent(0), B->info->getComponent(1)});
  ASSERT_TRUE(K.valid());
  // The count becomes the raw bits of a float argument, not its numeric value. Going through
  // uint32_t keeps a negative count from spreading its sign into the upper half of the 64-bit
  // slot.
  auto Bits = [](int32_t Sixteenths) { return uint64_t(uint32_t(Sixteenths)); };
  // 312 sixteenths are 19.5 pixels and give 19, while -312 gives -19 and not the floor of -20. The
  // offset comes after truncation: -17 / 16 is -1.06, truncated to -1, and the offset of -1 makes
  // it -2.
  struct Case {
    int32_t X, Y;       // sixteenths of a pixel
    int16_t OX, OY;     // offset
    float PX, PY;       // plain coordinates
    int32_t WantX, WantY, WantPX, WantPY;
  } Cases[] = {
      {312, 16, 0, 0, 3.7f, -3.7f, 19, 1, 3, -3},
      {-312, -8, 0, 0, 0.5f, -0.5f, -19, 0, 0, 0},
      {312, 40, -1, 2, 1.0f, 2.0f, 18, 4, 1, 2},
      {-17, 0, -1, -1, 7.999f, 0.0f, -2, -1, 7, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.X);
    // An offset of -1 is passed as 0xFFFF, so the emitted code must sign-extend it; read as 65535
    // it would turn 19 into 65554 instead of 18.
    std::vector<uint64_t> Out =
        K.run({Bits(C.X), Bits(C.Y), uint64_t(uint16_t(C.OX)),
               uint64_t(uint16_t(C.OY)), floatBits(C.PX), floatBits(C.PY)});
    // Each slot is 64 bits wide and the result is an i32, so the cast keeps the low half and
    // restores the sign.
    EXPECT_EQ(int32_t(Out[0]), C.WantX);
    EXPECT_EQ(int32_t(Out[1]), C.WantY);
    EXPECT_EQ(int32_t(Out[2]), C.WantPX);
    EXPECT_EQ(int32_t(Out[3]), C.WantPY);
  }
}

// The bin-relative form needs both the chip family and the feature bit: family 2 without the bit
// and family 1 with it emit the plain form, even though helper and scale operands are supplied
// each time.
TEST_F(IRGenPixelCoordinates, BinRelativeOnlyWithTheFeature) {
  struct Case {
    int32_t Family;
    bool Feature, BinRelative;
  } Cases[] = {{2, true, true}, {2, false, false}, {1, true, false}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Family * 10 + C.Feature);
    LLVMIRGen &G = binGenerator(C.Family, C.Feature);
    Function *F = openFunction(G, "bin", {G.floatTy, G.floatTy, G.v4i32Ty,
                                          G.v2i32Ty});
    IROperand *Coord = arguments(G, F, 0, 2);
    // The helper vector is handed over as four scalar components and the scale as two, since
    // operands here are lists of components and not vectors.
    IROperand *Helper = values(G, {G.createExtractElement(F->getArg(2), 0, 0),
                                   G.createExtractElement(F->getArg(2), 1, 0),
                                   G.createExtractElement(F->getArg(2), 2, 0),
                                   G.createExtractElement(F->getArg(2), 3, 0)});
    IROperand *Scale = values(G, {G.createExtractElement(F->getArg(3), 0, 0),
                                  G.createExtractElement(F->getArg(3), 1, 0)});
    IROperand *R = G.emitPixelCoordinates(Coord, Helper, Scale, nullptr, true);
    // One multiplication and one multiply-add are needed per axis, hence two of each for x and y,
    // and none at all in the plain form.
    EXPECT_EQ(callsTo(G, "llvm.vgpu.umul24.i32").size(), C.BinRelative ? 2u : 0u);
    EXPECT_EQ(callsTo(G, "llvm.vgpu.imad").size(), C.BinRelative ? 2u : 0u);
    // Both components are grouped.
    contract::CombineMember M0, M1;
    // The grouping is expected in the plain form too, so these checks stand outside the
    // bin-relative branch.
    ASSERT_TRUE(contract::getCombineGroup(
        *cast<Instruction>(R->info->getComponent(0)), M0));
    ASSERT_TRUE(contract::getCombineGroup(
        *cast<Instruction>(R->info->getComponent(1)), M1));
    EXPECT_EQ(M0.Group, M1.Group);
    EXPECT_EQ(M1.Component, 1u);
    if (C.BinRelative) {
      keepValues(G, components(R), "bin");
      // The pattern follows x: its truncated value is multiplied by helper element 2, the product
      // is shifted right, and the multiply-add takes the shifted product first and the same x
      // last. CHECK-NEXT keeps the three steps adjacent, and the final line wants the combine tag
      // on the multiply-add.
      checkModule(*G.module, "IRGenPixelCoordinates", "bin-relative",
                  "CHECK: [[H:%.*]] = extractelement <4 x i32> %2, i32 2\n"
                  "CHECK: [[X:%.*]] = fptosi float {{%.*}} to i32\n"
                  "CHECK: [[M:%.*]] = call i32 @llvm.vgpu.umul24.i32(i32 [[X]], "
                  "i32 [[H]])\n"
                  "CHECK-NEXT: [[S:%.*]] = lshr i32 [[M]], {{%.*}}\n"
                  "CHECK-NEXT: call i32 @llvm.vgpu.imad.i32(i32 [[S]], i32 "
                  "{{%.*}}, i32 [[X]]){{.*}}!combine\n");
    }
  }
}

// A group describes how several components belong together, so a lone component must stay without
// the metadata.
TEST_F(IRGenPixelCoordinates, OneComponentIsNotGrouped) {
  LLVMIRGen &G = familyGenerator(1);
  Function *F = openFunction(G, "one", {G.floatTy});
  IROperand *R = G.emitPixelCoordinates(arguments(G, F, 0, 1), nullptr, nullptr,
                                        nullptr, true);
  ASSERT_EQ(R->info->getComponentCount(), 1u);
  EXPECT_FALSE(cast<Instruction>(R->info->getComponent(0))
                   ->getMetadata(contract::Combine));
}

TEST_F(IRGenPixelCoordinates, FramebufferFetchFlagsFollowTheType) {
  using namespace vglc::texture;
  // The flags follow basic type and precision. They are observed through the element type of the
  // texel, where the 16-bit flag shows as width and the integer flag as type class.
  struct Case {
    uint32_t Basic, Precision;
    uint32_t Flags;
  } Cases[] = {
      {EbtFloat, EbpHigh, FlagSampleFetch},
      {EbtFloat, EbpMedium, FlagSampleFetch | FlagResult16},
      {EbtInt, EbpHigh, FlagSampleFetch | FlagResultInteger},
      {EbtUint, EbpHigh, FlagSampleFetch | FlagResultInteger | FlagResultUnsigned},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Flags);
    LLVMIRGen &G = familyGenerator(1);
    G.nativeIntegers = true; // integers carried as integers
    TSlType T(C.Basic, EvqTemporary, 4);
    T.setPrecision(C.Precision);
    IROperand *Tex = resource(G, 65);
    // x and y are fixed-point bits as in a real fragment position: 312 stands for pixel 19.5 and
    // 160 for pixel 10. The two null arguments in the fetch below leave out helper and scale.
    IROperand *Coord = floats(G, {bitsFloat(312), bitsFloat(160), 0.0, 1.0});
    IROperand *Sample = ints(G, {0}, true);
    IROperand *Texel = G.emitFramebufferFetch(Tex, Coord, nullptr, nullptr,
                                              Sample, T);
    ASSERT_TRUE(Texel);
    // The fetch takes the truncated pixel position.
    EXPECT_EQ(countOpcode(G.currentFunction->getEntryBlock(),
                          Instruction::FPToSI),
              2u);
    bool Sixteen = C.Flags & FlagResult16;
    Type *Elem = Texel->info->getComponent(0)->getType();
    // Medium precision yields 16-bit elements, high precision 32-bit ones, and this holds for
    // float and integer texels alike in the cases listed.
    EXPECT_EQ(Elem->getScalarSizeInBits(), Sixteen ? 16u : 32u);
    EXPECT_EQ(Elem->isIntegerTy(), bool(C.Flags & FlagResultInteger));
  }
}

} // namespace vglc_test
