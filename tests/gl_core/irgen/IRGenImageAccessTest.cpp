// Storage images: intrinsic names from element and coordinate types, the
// converted path (r32ui word plus pack or unpack on family 1 and API code
// 1, rgba8_snorm on family 2), access flags and dimension codes, the units
// marked in the meta-information, size queries (cube arrays by six),
// atomics, block matching and the fatal cases.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenTextureTestSupport.h"

#include "gl_core/irgen/TextureTables.h"

#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace vglc::texture;

namespace vglc_test {
namespace {

// The image tests describe an image by patching a symbol, pick family and API code through the
// options, and check the emitted call. Dimension code and access flags travel together in one <2 x
// i32> argument, which accessFlags and dimension take apart.
class IRGenImageAccess : public IRGenTextureFixture {
protected:
  // An image of type code TypeCode with a format, a binding and the two
  // binding bits.
  IROperand *image(LLVMIRGen &G, uint16_t TypeCode, uint32_t Format,
                   int32_t Binding = 3, bool Bit8 = false, bool Bit9 = false,
                   const char *Name = "img") {
    // The operand and its symbol are linked, so changes to the symbol below are seen by the
    // emitting call. The format is or-ed in at bit 16, which relies on those bits being clear. A
    // second image in the same module gets another name.
    IROperand *Op = resource(G, TypeCode, Name, 15);
    Symbol *S = Op->symbol;
    S->type.basicWord |= Format << 16;
    if (Bit8)
      S->type.layoutWord |= 1u << 8;
    if (Bit9)
      S->type.layoutWord |= 1u << 9;
    S->explicitBinding = Binding;
    return Op;
  }
  // The generator receives a pointer to the options, so they must stay where they are. push_back
  // on a deque leaves existing elements in place; a vector could move them when a test makes a
  // second generator.
  LLVMIRGen &apiGenerator(int32_t Family, uint32_t Api) {
    Options.push_back(optionsWith(0, 0, 0, 0, Api));
    return familyGenerator(Family, 4, &Options.back());
  }
  // The flags are element 1 of the pair and the dimension is element 0. The pair is argument 3 of
  // a load and argument 4 of a store, since a store has its data in front.
  static uint32_t accessFlags(CallInst *C, unsigned PairOperand) {
    auto *P = cast<Constant>(C->getArgOperand(PairOperand));
    return uint32_t(cast<ConstantInt>(P->getAggregateElement(1u))->getZExtValue());
  }
  static uint32_t dimension(CallInst *C, unsigned PairOperand) {
    return firstWord(C->getArgOperand(PairOperand));
  }
  std::deque<VGLC_SHADER_OPTIONS> Options;
};

// Goes from a direct load to the converted forms, where the access uses another format than the
// image and the shader packs or unpacks the value.
TEST_F(IRGenImageAccess, LoadNamesAndConvertedPath) {
  // A highp 2D float image with 32-bit coordinates.
  LLVMIRGen &G = apiGenerator(1, 0);
  IROperand *T = G.emitImageLoadStore(501, image(G, 163, FormatRGBA32F),
                                      ints(G, {1, 2}), nullptr, true, nullptr);
  EXPECT_EQ(T->getComponentCount(), 4u);
  checkModule(*G.module, "IRGenImageAccess", "load-2d",
              "CHECK: [[L:%.*]] = call <4 x float> "
              "@llvm.vgpu.image.load.v4f32.p0i32.v2i32(ptr @img, <2 x i32> "
              "{{.*}}, i32 undef, <2 x i32> <i32 6, i32 1>, i32 0, i32 0)\n"
              "CHECK-COUNT-4: extractelement <4 x float> [[L]]\n"
              "CHECK: declare <4 x float> "
              "@llvm.vgpu.image.load.v4f32.p0i32.v2i32(ptr nocapture, <2 x i32>, i32, <2 "
              "x i32>, i32, i32)\n");

  // rgba8 with API code 1: family 1 reads one r32ui word and unpacks it,
  // family 2 reads the texel directly.
  LLVMIRGen &F1 = apiGenerator(1, 1);
  IROperand *U = F1.emitImageLoadStore(501, image(F1, 163, FormatRGBA8),
                                       ints(F1, {1, 2}), nullptr, true, nullptr);
  EXPECT_EQ(U->getComponentCount(), 4u);
  // The unpacked components are floats again although the intrinsic returned integers; the
  // conversion must not show in the result type.
  EXPECT_TRUE(U->info->getComponent(0)->getType()->isFloatTy());
  CallInst *Word = callsTo(F1, "llvm.vgpu.image.load")[0];
  EXPECT_EQ(Word->getCalledFunction()->getName(),
            "llvm.vgpu.image.load.v4i32.p0i32.v2i32");
  // The flags describe the r32ui word that is really read, not the rgba8 format of the image.
  EXPECT_EQ(accessFlags(Word, 3), AccessUnsigned | AccessSingleChannel32);
  checkModule(*F1.module, "IRGenImageAccess", "rgba8-family1",
              "CHECK: [[L:%.*]] = call <4 x i32> "
              "@llvm.vgpu.image.load.v4i32.p0i32.v2i32(\n"
              "CHECK: extractelement <4 x i32> [[L]], i32 0\n"
              "CHECK: uitofp\n");
  LLVMIRGen &F2 = apiGenerator(2, 1);
  F2.emitImageLoadStore(501, image(F2, 163, FormatRGBA8), ints(F2, {1, 2}),
                        nullptr, true, nullptr);
  EXPECT_EQ(callsTo(F2, "llvm.vgpu.image.load")[0]->getCalledFunction()->getName(),
            "llvm.vgpu.image.load.v4f32.p0i32.v2i32");

  // rgba8_snorm store on family 2: packSnorm4x8, one word stored as r32ui.
  LLVMIRGen &S = apiGenerator(2, 1);
  // packSnorm4x8 scales each component by 127 and puts the first in the low byte, so the last two
  // inputs, 1 and -1, become 0x7F and 0x81 in the upper half of the word.
  S.emitImageLoadStore(512, image(S, 163, FormatRGBA8Snorm), ints(S, {1, 2}),
                       floats(S, {0.5, -0.5, 1, -1}), false, nullptr);
  CallInst *Store = callsTo(S, "llvm.vgpu.image.store")[0];
  EXPECT_EQ(Store->getCalledFunction()->getName(),
            "llvm.vgpu.image.store.p0i32.v2i32.v4i32");
  // These two flags together are the 260 in the pattern below.
  EXPECT_EQ(accessFlags(Store, 4), AccessUnsigned | AccessSingleChannel32);
  checkModule(*S.module, "IRGenImageAccess", "rgba8snorm-store",
              "CHECK: fmul float {{.*}}, 1.270000e+02\n"
              "CHECK: [[V:%.*]] = insertelement <4 x i32> {{.*}}, i32 {{.*}}, "
              "i32 0\n"
              "CHECK: call void @llvm.vgpu.image.store.p0i32.v2i32.v4i32(ptr "
              "@img, <2 x i32> {{.*}}, i32 undef, <4 x i32> {{.*}}, <2 x i32> "
              "<i32 6, i32 260>, i32 0, i32 0)\n");

  // 16-bit four-channel formats are read as two words and unpacked; they
  // cannot be stored through the conversion.
  LLVMIRGen &H = apiGenerator(1, 1);
  IROperand *Half = H.emitImageLoadStore(501, image(H, 185, FormatRGBA16UI),
                                         ints(H, {1, 2}), nullptr, true, nullptr);
  EXPECT_EQ(Half->getComponentCount(), 4u);
  EXPECT_EQ(accessFlags(callsTo(H, "llvm.vgpu.image.load")[0], 3),
            AccessUnsigned | AccessConverted16x4);
  // The same format that was just loaded is fatal as a store.
  EXPECT_THROW(H.emitImageLoadStore(512, image(H, 185, FormatRGBA16UI, 1,
                                               false, false, "img3"),
                                    ints(H, {1, 2}), ints(H, {1, 2, 3, 4}),
                                    false, nullptr),
               vgpu::FatalError);
}

// A row gives the image and the expected pair. Bit 8 turns a 2D array from dimension 11 into 7,
// and a cube also becomes 7. With API code 1 a store has the bit 9 flag although the image does
// not set it, and bit 8 has no effect.
TEST_F(IRGenImageAccess, AccessFlagsAndDimensions) {
  struct Case {
    const char *Name;
    int32_t Family;
    uint32_t Api;
    unsigned Code;
    uint16_t TypeCode;
    uint32_t Format;
    bool Bit8, Bit9;
    uint32_t Dimension;
    uint32_t Access;
  } Cases[] = {
      {"r32f-load", 1, 0, 501, 163, FormatR32F, false, false, 6,
       AccessFloat | AccessSingleChannel32},
      {"r32i-bit8", 1, 0, 501, 174, FormatR32I, true, false, 6,
       AccessSigned | AccessBit8Binding},
      {"r32ui-bit9", 1, 0, 501, 185, FormatR32UI, false, true, 6,
       AccessUnsigned | AccessBit9Binding},
      {"2darray-bit8", 1, 0, 502, 164, FormatRGBA32F, true, false, 7,
       AccessFloat | AccessBit8Binding},
      {"2darray", 1, 0, 502, 164, FormatRGBA32F, false, false, 11, AccessFloat},
      {"cube-bit8", 1, 0, 507, 169, FormatRGBA32F, true, false, 7,
       AccessFloat | AccessBit8Binding},
      {"cubearray", 1, 0, 508, 170, FormatRGBA32F, false, false, 14,
       AccessFloat},
      {"buffer", 1, 0, 500, 162, FormatRGBA32F, false, false, 3, AccessFloat},
      {"api1-rgba32f-store", 1, 1, 512, 163, FormatRGBA32F, false, false, 6,
       AccessFloat | AccessBit9Binding | AccessConverted32x4},
      {"api1-bit8-ignored", 2, 1, 512, 163, FormatRGBA32F, true, false, 6,
       AccessFloat | AccessBit9Binding},
      {"r32f-store-family3", 3, 0, 512, 163, FormatR32F, false, false, 6,
       AccessFloat},
      {"other-code", 1, 0, 600, 163, FormatRGBA32F, false, false, 0,
       AccessFloat},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    LLVMIRGen &G = apiGenerator(C.Family, C.Api);
    // Codes up to 508 are loads here, and the unlisted code 600 is run as a load too; it ends up
    // with dimension 0.
    bool Load = C.Code <= 508 || C.Code == 600;
    // One coordinate is passed for all image types, which is enough because the checks concern the
    // pair and the widening.
    G.emitImageLoadStore(C.Code, image(G, C.TypeCode, C.Format, 1, C.Bit8, C.Bit9),
                         ints(G, {1}), Load ? nullptr : floats(G, {1, 2, 3, 4}),
                         Load, nullptr);
    CallInst *Call = callsTo(G, Load ? "llvm.vgpu.image.load"
                                     : "llvm.vgpu.image.store")[0];
    unsigned Pair = Load ? 3 : 4;
    EXPECT_EQ(dimension(Call, Pair), C.Dimension);
    EXPECT_EQ(accessFlags(Call, Pair), C.Access);
    // A one-component coordinate is widened to two.
    EXPECT_EQ(typeText(Call->getArgOperand(1)->getType()), "<2 x i32>");
  }
}

// Units bound by bit 8 alone outside API code 1 go to words 9 to 12, all
// others to words 17 and 18.
TEST_F(IRGenImageAccess, UnitMaskWords) {
  LLVMIRGen &G = apiGenerator(1, 0);
  // Unit 5 has bit 8 alone, so it sets bit 5 of word 9. Unit 40 has neither bit and goes to the
  // second general word: 40 - 32 = 8, bit 8 of word 18.
  G.emitImageLoadStore(501, image(G, 163, FormatRGBA32F, 5, true, false),
                       ints(G, {1, 2}), nullptr, true, nullptr);
  G.emitImageLoadStore(501, image(G, 163, FormatRGBA32F, 40, false, false, "b"),
                       ints(G, {1, 2}), nullptr, true, nullptr);
  G.emitImageLoadStore(501, image(G, 163, FormatRGBA32F, 70, true, true, "c"),
                       ints(G, {1, 2}), nullptr, true, nullptr);
  EXPECT_EQ(G.dxMetaInfo[9], 1u << 5);
  EXPECT_EQ(G.dxMetaInfo[17], 0u);
  EXPECT_EQ(G.dxMetaInfo[18], 1u << 8);
  // Unit 70 is beyond the 64 storage units: no word changes.
  EXPECT_EQ(G.dxMetaInfo[19], 0u);
  // Under API code 1 the same image as the first one above counts as a general unit and moves from
  // word 9 to word 17.
  LLVMIRGen &A = apiGenerator(1, 1);
  A.emitImageLoadStore(501, image(A, 163, FormatRGBA32F, 5, true, false),
                       ints(A, {1, 2}), nullptr, true, nullptr);
  EXPECT_EQ(A.dxMetaInfo[9], 0u);
  EXPECT_EQ(A.dxMetaInfo[17], 1u << 5);
  // imageSize marks only units bound by bit 8 alone.
  LLVMIRGen &Q = apiGenerator(1, 0);
  // Unit 4 has no bit 8, so its size query leaves the words untouched, where a load would have
  // marked word 17.
  Q.emitImageSizeQuery(image(Q, 163, FormatRGBA32F, 2, true, false));
  Q.emitImageSizeQuery(image(Q, 163, FormatRGBA32F, 4, false, false, "d"));
  EXPECT_EQ(Q.dxMetaInfo[9], 1u << 2);
  EXPECT_EQ(Q.dxMetaInfo[17], 0u);
}

TEST_F(IRGenImageAccess, SizeQueries) {
  LLVMIRGen &G = apiGenerator(1, 0);
  // The query counts the faces of all layers, so the third component is divided by six: 24 faces
  // give 4 layers. The division is done in 16 bits and its result is sign-extended again.
  IROperand *R = G.emitImageSizeQuery(image(G, 170, FormatRGBA32F));
  EXPECT_EQ(R->getComponentCount(), 3u);
  checkModule(*G.module, "IRGenImageAccess", "size-cube-array",
              "CHECK: [[Q:%.*]] = call <3 x i32> "
              "@llvm.vgpu.image.query.v3i32.p0i16(ptr @img, <2 x i32> <i32 14, "
              "i32 0>, i32 4, i32 0, i32 0)\n"
              "CHECK: [[F:%.*]] = extractelement <3 x i32> [[Q]], i32 2\n"
              "CHECK: [[T:%.*]] = trunc i32 [[F]] to i16\n"
              "CHECK: [[L:%.*]] = sdiv i16 [[T]], 6\n"
              "CHECK: sext i16 [[L]] to i32\n");
  LLVMIRGen &B = apiGenerator(1, 0);
  // A buffer has a single size, so the query returns a scalar instead of a vector.
  IROperand *Buf = B.emitImageSizeQuery(image(B, 162, FormatRGBA32F, 1, true, false));
  EXPECT_EQ(Buf->getComponentCount(), 1u);
  checkModule(*B.module, "IRGenImageAccess", "size-buffer",
              "CHECK: call i32 @llvm.vgpu.image.query.i32.p0i16(ptr @img, <2 x "
              "i32> <i32 3, i32 64>, i32 8,\n");
  // getImageDimension also accepts type 65, which gives dimension 6 with two coordinates, the same
  // code as the 2D images above. Type 158 has no entry and is fatal.
  uint32_t Dim = 0, Count = 0;
  IROperand *Bad = image(B, 65, 0, 0, false, false, "s");
  B.getImageDimension(Bad, Dim, Count);
  EXPECT_EQ(Dim, 6u);
  EXPECT_EQ(Count, 2u);
  EXPECT_THROW(B.getImageDimension(image(B, 158, 0, 0, false, false, "x"), Dim,
                                   Count),
               vgpu::FatalError);
}

TEST_F(IRGenImageAccess, Atomics) {
  LLVMIRGen &G = apiGenerator(1, 0);
  LLVMIRGen::ImageAccess A;
  A.image = image(G, 174, FormatR32I);
  // This puts 0xE at bit 16. Read as a signed four-bit number it is 14 - 16 = -2, the i32 -2 in
  // the pattern.
  A.image->symbol->componentWord |= 0xE0000; // descriptor set -2
  A.coordinates = ints(G, {1, 2}, true);
  // The two data operands keep their order in the call, 5 and then 7.
  IROperand *R = G.emitImageAtomic(528, A, ints(G, {5}), ints(G, {7}));
  EXPECT_TRUE(R->isSigned());
  checkModule(*G.module, "IRGenImageAccess", "atomic",
              "CHECK: call i32 @llvm.vgpu.image.atomics.i32.i32(ptr @img, <2 x "
              "i32> {{.*}}, i32 5, i32 7, <2 x i32> <i32 6, i32 2>, i32 "
              "8, i32 -2, i32 0)\n");
  // Float data: the i32 answer is bit-cast back.
  LLVMIRGen &F = apiGenerator(1, 0);
  LLVMIRGen::ImageAccess B;
  B.image = image(F, 163, FormatR32F);
  B.coordinates = ints(F, {1, 2});
  IROperand *X = F.emitImageAtomic(527, B, floats(F, {1.5}), nullptr);
  EXPECT_TRUE(X->info->getComponent(0)->getType()->isFloatTy());
  // The name shows both types: an i32 result with float data. The bit-cast afterwards is what
  // makes the component a float.
  EXPECT_EQ(callsTo(F, "llvm.vgpu.image.atomics")[0]->getCalledFunction()->getName(),
            "llvm.vgpu.image.atomics.i32.f32");
  // An atomic without its data operand is fatal.
  EXPECT_THROW(F.emitImageAtomic(529, B, nullptr, nullptr), vgpu::FatalError);
}

TEST_F(IRGenImageAccess, NamesAreNeverCut) {
  LLVMIRGen &G = apiGenerator(1, 0);
  std::string Long(300, 'x');
  std::string Name = G.formatName("llvm.vgpu.image.load.%s.v%d", Long.c_str(), 4);
  // The fixed text counts 24 characters: 21 up to the last dot before the long part, and 3 for
  // ".v4". The full length and the intact ending together show that nothing was cut.
  EXPECT_EQ(Name.size(), 300u + 24u);
  EXPECT_EQ(Name.substr(Name.size() - 3), ".v4");
}

TEST_F(IRGenImageAccess, FatalCases) {
  LLVMIRGen &G = apiGenerator(1, 0);
  // A store needs data, and a null data operand is fatal.
  EXPECT_THROW(G.emitImageLoadStore(512, image(G, 163, FormatRGBA32F),
                                    ints(G, {1, 2}), nullptr, false, nullptr),
               vgpu::FatalError);
  // An operand made from plain constants has no symbol, so there is no image to describe.
  IROperand *NoSymbol = floats(G, {1});
  EXPECT_THROW(G.emitImageLoadStore(501, NoSymbol, ints(G, {1, 2}), nullptr,
                                    true, nullptr),
               vgpu::FatalError);
}

// Block matching: the target's two handle forms and the reference's, the
// packed (x | y << 16, each at most 16383) reference coordinates and block
// size, the kind 2 or 3 and bit 27 of word 25.
TEST_F(IRGenImageAccess, BlockMatch) {
  LLVMIRGen &G = apiGenerator(1, 0);
  // Parameters %0 and %1 are the reference coordinates, %2 and %3 the block size; as parameters
  // they stay recognisable in the pattern.
  Function *F = openFunction(G, "m", std::vector<Type *>(4, G.i32Ty));
  IROperand *T = image(G, 65, 0, 0, false, false, "target");
  IROperand *R = image(G, 65, 0, 0, false, false, "reference");
  IROperand *Out = G.emitGfxImageAccess(T, ints(G, {3, 4}), R,
                                        arguments(G, F, 0, 2),
                                        arguments(G, F, 2, 2), 541, false);
  EXPECT_EQ(Out->getComponentCount(), 4u);
  // Both images are marked, not just the target.
  EXPECT_TRUE(T->symbol->flags & (1u << 29));
  EXPECT_TRUE(R->symbol->flags & (1u << 29));
  EXPECT_TRUE(G.dxMetaInfo[25] & (1u << 27));
  // Each half is limited to 16383 before packing, so x cannot run into the bits of y: x = 20000
  // and y = 3 give 16383 + 3 * 65536 = 212991. The last argument, 3, is the kind chosen by code
  // 541.
  checkModule(*G.module, "IRGenImageAccess", "block-match",
              "CHECK: [[X:%.*]] = call i32 @llvm.vgpu.umin.i32(i32 %0, i32 16383)\n"
              "CHECK: [[Y:%.*]] = call i32 @llvm.vgpu.umin.i32(i32 %1, i32 16383)\n"
              "CHECK: [[S:%.*]] = shl i32 [[Y]], 16\n"
              "CHECK: [[W:%.*]] = add i32 [[X]], [[S]]\n"
              "CHECK: insertelement <2 x i32> undef, i32 [[W]], i32 0\n"
              "CHECK: call <4 x float> @llvm.vgpu.gfx.img.v4f32.i16.v2i32.i16."
              "i16.v2i32(i16 {{.*}}, <2 x i32> {{.*}}, i16 {{.*}}, <2 x "
              "i32> <i32 6, i32 1>, i16 {{.*}}, <2 x i32> {{.*}}, i32 3)\n");
  // Code 542 without reference coordinates and block size must be fatal.
  EXPECT_THROW(G.emitGfxImageAccess(T, ints(G, {3, 4}), R, nullptr, nullptr,
                                    542, false),
               vgpu::FatalError);
  // One intrinsic call supplies both components of the block information.
  IROperand *Info = G.emitCalcBlockInfo(ints(G, {1, 2}), ints(G, {40000, 3}));
  EXPECT_EQ(Info->getComponentCount(), 2u);
  EXPECT_EQ(callsTo(G, "llvm.vgpu.calculateBlockInfo").size(), 1u);
}

} // namespace
} // namespace vglc_test
