// The GLSL symbol data of an export: record counts and room per kind, the
// skip rules, the words of a record, block-member and description records,
// the data-type codes, the deep copy with its re-based links, and the
// module-form export read back through the binary loader, and the
// storage-image records of a compiled GLSL program.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_core/IRShaderBinary.h"
#include "gl_core/MetaDataExportGL.h"
#include "gl_core/MetaDataFree.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "TestClient.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

using namespace vglc;
using vglc_test::TestClient;

namespace {

// Bits of the flags word. Tests look for QualArray in the records, and set QualUsed and QualKept
// on symbols before build(): the first marks an input as in use, the second keeps a block that
// would otherwise be skipped.
constexpr uint32_t QualArray = 1u << 13;
constexpr uint32_t QualUsed = 1u << 14;
constexpr uint32_t QualKept = 1u << 24;

TArraySizes *dims(std::initializer_list<uint32_t> L) {
  // No dimensions give a null pointer, which typeOf() takes as "not an array". Other lists are
  // copied into a pool object, so a pool must be set up first; the fixture's constructor sees to
  // that.
  if (L.size() == 0)
    return nullptr;
  TArraySizes *D = newPoolObject<TArraySizes>();
  D->assign(L.begin(), L.end());
  return D;
}

// A type of Code with basic type Basic, high precision, optionally an array.
SymbolType typeOf(uint16_t Code, uint32_t Basic = 1,
                  std::initializer_list<uint32_t> Dims = {},
                  uint32_t Layout = LayoutStd140,
                  uint32_t Majorness = MatrixColumnMajor) {
  // With Dims {8} the array flag is true and the length is 8, the first dimension; without Dims
  // the flag is false and the length is 1.
  TArraySizes *D = dims(Dims);
  return SymbolType(Code, 3, D != nullptr, 0, D ? (*D)[0] : 1, 0, 0, nullptr, D,
                    Basic, 0, 0, Layout, Majorness, 4, 0, 2);
}

// Tests put symbols into the lists of Symbols with add(), adjust them through the returned pointer
// and turn them into records with build(). Adjustments must come before build(), which reads the
// lists as they stand. The records stay in Built until the destructor releases them.
class GLSLSymbolExportTest : public ::testing::Test {
protected:
  // Members are initialised in the order of their declaration. The context takes the client's
  // interface and the exporter takes the context, so Client, Ctx and Exporter have to stay in that
  // order.
  explicit GLSLSymbolExportTest(int32_t Family = 2)
      : Client(0x05050100, Family),
        Ctx(static_cast<Context *>(VGLCCreateContext(&Client.interface()))),
        Exporter(Ctx) {
    // References into Built stay valid while tests add to it.
    Built.reserve(8);
    // The thread may have a pool already. OwnPool notes whether this fixture made one, so that the
    // destructor leaves a pool it did not create alone.
    if (!getCurrentPoolAllocatorIfSet()) {
      createThreadPool();
      OwnPool = true;
    }
  }
  ~GLSLSymbolExportTest() override {
    // Releasing needs the context, so it comes before VGLCDestroyContext. Client is a member and
    // outlives this body, so its interface is still there for both.
    for (VGLC_GLSL_SYMBOLDATA &D : Built)
      releaseGLSLSymbolData(*Ctx, D);
    if (OwnPool)
      destroyThreadPool();
    VGLCDestroyContext(Ctx);
  }

  Symbol *add(uint32_t Kind, const char *Name, const SymbolType &T,
              int32_t Location = 0) {
    Symbol *S = Symbols.createSymbol(T, 7);
    S->name = Name;
    S->setLocation(Location, -1);
    Symbols.getSymbolList(Kind).push_back(S);
    return S;
  }

  VGLC_GLSL_SYMBOLDATA &build(uint8_t Filter = 0) {
    // The entry is in Built before it is filled, so the destructor releases it even when a check
    // fails. Filter 0 sets no restriction, 1 builds the interface kinds.
    Built.emplace_back();
    GLSLSymbolLists Lists = getSymbolLists(&Symbols);
    EXPECT_TRUE(buildGLSLSymbolData(Exporter, &Built.back(), &Lists, Filter));
    return Built.back();
  }

  TestClient Client;
  Context *Ctx;
  MetaDataExportGL Exporter;
  SymbolManager Symbols;
  std::vector<VGLC_GLSL_SYMBOLDATA> Built;
  bool OwnPool = false;
};

class GLSLSymbolExportMk1Test : public GLSLSymbolExportTest {
protected:
  GLSLSymbolExportMk1Test() : GLSLSymbolExportTest(1) {}
};

TEST_F(GLSLSymbolExportTest, EmptyShaderGetsTheFixedRoom) {
  VGLC_GLSL_SYMBOLDATA &D = build();
  // allocated is the room of an array and active the number of records in use. Without a symbol
  // three kinds still get room, and the array pointer is null exactly where the room is 0.
  for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    EXPECT_EQ(D.active[K], 0u) << K;
    uint32_t Room = K == CategoryNamedConstant    ? 67u
                    : K == CategoryUniformBlock   ? 1u
                    : K == CategoryBuiltInOutput  ? 1u
                                                  : 0u;
    EXPECT_EQ(D.allocated[K], Room) << K;
    EXPECT_EQ(D.symbols[K] != nullptr, Room != 0) << K;
  }
  // The 67 NamedConstant records are all zero (inactive).
  for (uint32_t I = 0; I < 67; ++I)
    EXPECT_EQ(D.symbols[CategoryNamedConstant][I].name, nullptr);
}

TEST_F(GLSLSymbolExportMk1Test, OldFamiliesGetASpareOutput) {
  add(CategoryOutput, "o", typeOf(3));
  VGLC_GLSL_SYMBOLDATA &D = build();
  // One output gets room for two records on family 1, but the spare one is not counted as active.
  EXPECT_EQ(D.allocated[CategoryOutput], 2u);
  EXPECT_EQ(D.active[CategoryOutput], 1u);
}

TEST_F(GLSLSymbolExportTest, SpareUniformBlockOnlyWithoutNamedConstants) {
  add(CategoryUniformBlock, "B", typeOf(StcUniformBlock))->explicitBinding = 0;
  add(CategoryNamedConstant, "c", typeOf(0));
  VGLC_GLSL_SYMBOLDATA &D = build();
  // An empty shader gets room for one uniform block without having one. With a named constant in
  // the lists this spare falls away, and the one block gets exactly one record.
  EXPECT_EQ(D.allocated[CategoryUniformBlock], 1u);
  EXPECT_EQ(D.active[CategoryUniformBlock], 1u);
  EXPECT_EQ(D.allocated[CategoryNamedConstant], 67u);
}

// More named constants than the fixed room: the array grows to the list.
TEST_F(GLSLSymbolExportTest, MoreThan67NamedConstantsFit) {
  // The strings are all made before the first add(), so the growing vector cannot move one whose
  // c_str() has been handed out.
  std::vector<std::string> Names;
  for (int I = 0; I < 70; ++I)
    Names.push_back("nc" + std::to_string(I));
  for (const std::string &N : Names)
    add(CategoryNamedConstant, N.c_str(), typeOf(0));
  VGLC_GLSL_SYMBOLDATA &D = build();
  // The room is the larger of 67 and the length of the list: 70 here, but 67 for the single
  // constant in the test above.
  EXPECT_EQ(D.allocated[CategoryNamedConstant], 70u);
  ASSERT_EQ(D.active[CategoryNamedConstant], 70u);
  EXPECT_STREQ(D.symbols[CategoryNamedConstant][69].name, "nc69");
}

TEST_F(GLSLSymbolExportTest, KindFilterBuildsOnlyTheInterface) {
  add(CategoryInput, "i", typeOf(3));
  add(CategoryOutput, "o", typeOf(3));
  add(CategoryBuiltInInput, "gl_FragCoord", typeOf(3));
  add(CategoryBuiltInOutput, "gl_Position", typeOf(3));
  add(CategoryUniform, "u", typeOf(3));
  // Filter 1 leaves out the uniform u and the fixed rooms as well: named constants get 0 instead
  // of 67, and uniform blocks 0 instead of 1.
  VGLC_GLSL_SYMBOLDATA &D = build(1);
  for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    bool Interface = K == CategoryInput || K == CategoryOutput ||
                     K == CategoryBuiltInInput || K == CategoryBuiltInOutput;
    EXPECT_EQ(D.active[K], Interface ? 1u : 0u) << K;
    if (!Interface) {
      EXPECT_EQ(D.allocated[K], 0u) << K;
    }
  }
}

TEST_F(GLSLSymbolExportTest, SkipRules) {
  // Blocks of a packed layout: std140-like ones carry bit 24 from their type.
  SymbolType Packed = typeOf(StcUniformBlock, 124, {}, LayoutPacked);
  // A packed block with binding -1 is skipped. The three blocks after it are kept, each for a
  // reason of its own: bit 24 set by hand, a binding of -2, which does not count as unbound, and
  // the std140 layout.
  add(CategoryUniformBlock, "unbound", Packed)->explicitBinding = -1;
  Symbol *Kept = add(CategoryUniformBlock, "kept", Packed);
  Kept->explicitBinding = -1;
  Kept->flags |= QualKept;
  add(CategoryUniformBlock, "minus2", Packed)->explicitBinding = -2;
  add(CategoryUniformBlock, "std140", typeOf(StcUniformBlock))
      ->explicitBinding = -1;
  // Without a layout a uniform needs a location to be exported: -1 drops it, while 4 keeps the
  // next one.
  add(CategoryUniform, "nowhere", typeOf(3, 1, {}, LayoutNone), -1);
  add(CategoryUniform, "placed", typeOf(3, 1, {}, LayoutNone), 4);
  VGLC_GLSL_SYMBOLDATA &D = build();
  // A skipped symbol leaves no gap. The kept ones move up in list order, so "kept" has record 0
  // although it is second in its list.
  ASSERT_EQ(D.active[CategoryUniformBlock], 3u);
  EXPECT_STREQ(D.symbols[CategoryUniformBlock][0].name, "kept");
  EXPECT_STREQ(D.symbols[CategoryUniformBlock][1].name, "minus2");
  EXPECT_EQ(D.symbols[CategoryUniformBlock][1].binding, -2);
  EXPECT_STREQ(D.symbols[CategoryUniformBlock][2].name, "std140");
  ASSERT_EQ(D.active[CategoryUniform], 1u);
  EXPECT_STREQ(D.symbols[CategoryUniform][0].name, "placed");
  EXPECT_EQ(D.symbols[CategoryUniform][0].location >> 16, 4u);
  // Every kept symbol knows its record index.
  EXPECT_EQ(Kept->exportInfo.recordIndex, 0);
}

TEST_F(GLSLSymbolExportTest, ArrayLengthFromTheUsedElements) {
  Symbol *U = add(CategoryUniform, "arr", typeOf(3, 1, {8}));
  // This bit and the marks on elements 0 and 2 shorten the array to the highest used index plus
  // one, 2 + 1 = 3; the unused element 1 still counts. The declared 8 stays in declaredLength.
  // "plain" has neither the bit nor marks and keeps its 8.
  U->word1 |= 1u << 6;
  U->markElementUsed(0);
  U->markElementUsed(2);
  Symbol *Plain = add(CategoryUniform, "plain", typeOf(3, 1, {8}), 1);
  VGLC_GLSL_SYMBOLDATA &D = build();
  const VGLC_GLSL_SYMBOL &R = D.symbols[CategoryUniform][0];
  EXPECT_NE(R.flags & QualArray, 0u);
  EXPECT_EQ(R.arraySize, 3u);
  EXPECT_EQ(R.declaredLength, 8u);
  // The low byte of typeWord is the number of dimensions, which is also the number of entries in
  // arraySizes.
  ASSERT_EQ(R.typeWord & 0xFF, 1u);
  ASSERT_NE(R.arraySizes, nullptr);
  EXPECT_EQ(R.arraySizes[0], 3u);
  const VGLC_GLSL_SYMBOL &P = D.symbols[CategoryUniform][1];
  EXPECT_EQ(P.arraySize, 8u);
  EXPECT_EQ(P.arraySizes[0], 8u);
  (void)Plain;
}

TEST_F(GLSLSymbolExportTest, InactiveInputLosesItsComponent) {
  // "idle" and "live" differ in QualUsed alone: both ask for location 1, component 2. The low four
  // bits of layoutWord hold the component, which becomes 0 for "idle".
  Symbol *Idle = add(CategoryInput, "idle", typeOf(0));
  Idle->setLocation(1, 2);
  Symbol *Live = add(CategoryInput, "live", typeOf(0));
  Live->setLocation(1, 2);
  Live->flags |= QualUsed;
  Symbol *Out = add(CategoryOutput, "out", typeOf(0));
  Out->setLocation(1, 2);
  VGLC_GLSL_SYMBOLDATA &D = build();
  EXPECT_EQ(D.symbols[CategoryInput][0].layoutWord & 0xF, 0u);
  EXPECT_EQ(D.symbols[CategoryInput][1].layoutWord & 0xF, 2u);
  // Only inputs: an output keeps its component whatever its use.
  EXPECT_EQ(D.symbols[CategoryOutput][0].layoutWord & 0xF, 2u);
  // Interface kinds carry 0xFFFF in the low half of word 23.
  EXPECT_EQ(D.symbols[CategoryInput][0].kindWord2, 0xFFFFu);
}

TEST_F(GLSLSymbolExportTest, RecordWords) {
  Symbol *S = add(CategorySampler, "tex", typeOf(65, 13));
  S->explicitBinding = 3;
  S->word4 = 9;
  // Each slot takes one byte of the slots word, lowest first: sampler 1, texture 2, gather 3 and
  // UAV 4 read together as 0x04030201.
  S->exportInfo.samplerSlot = 1;
  S->exportInfo.textureSlot = 2;
  S->exportInfo.gatherTextureSlot = 3;
  S->exportInfo.uavSlot = 4;
  S->exportInfo.layoutCode = 9; // out of range: stored as 7
  S->exportInfo.yuvMatrixIndex = 5;
  S->exportInfo.bindingSet = 2;
  Symbol *M = add(CategoryUniform, "m", typeOf(40, 1, {}, LayoutStd140,
                                               MatrixRowMajor), 2);
  // 0xF does not reach the record: the field reads 0 for this uniform, while the sampler's set 2
  // is stored as 2.
  M->exportInfo.bindingSet = 0xF;
  Symbol *Img = add(CategoryImage, "img", typeOf(163, 98));
  Img->exportInfo.imageFormat = 20;
  Symbol *Ac = add(CategoryAtomicCounter, "ac", typeOf(0, 122));
  Ac->exportInfo.atomicOffset = -4;
  VGLC_GLSL_SYMBOLDATA &D = build();

  const VGLC_GLSL_SYMBOL &T = D.symbols[CategorySampler][0];
  EXPECT_EQ(T.binding, 3);
  EXPECT_EQ(T.auxiliary, 9u);
  EXPECT_EQ(T.slots, 0x04030201u);
  EXPECT_EQ((T.typeWord >> 8) & 0xFF, 31u); // GL_SAMPLER_2D
  EXPECT_EQ((T.typeWord >> 16) & 0xFF, 7u);
  // The meaning of kindWord depends on the kind of symbol. Here it is the YUV matrix index 5; for
  // the image it is 14, a code derived from format 20, and for the atomic counter it is the
  // offset, -4 as an unsigned word. Uniform blocks keep their UBO slot in it.
  EXPECT_EQ(T.kindWord, 5u);
  EXPECT_EQ((T.layoutWord >> 16) & 0xF, 2u);
  EXPECT_EQ((T.layoutWord >> 8) & 0xF, 2u);  // high
  EXPECT_EQ((T.layoutWord >> 12) & 0xF, 1u); // default precision medium
  EXPECT_EQ(T.arraySize, 0u);
  EXPECT_EQ(T.arraySizes, nullptr);

  const VGLC_GLSL_SYMBOL &Mat = D.symbols[CategoryUniform][0];
  EXPECT_EQ((Mat.typeWord >> 8) & 0xFF, 26u); // GL_FLOAT_MAT3x4
  EXPECT_EQ((Mat.layoutWord >> 4) & 0xF, 2u); // row-major
  EXPECT_EQ((Mat.layoutWord >> 16) & 0xF, 0u);
  // Only sampler and texture types carry the gather slot.
  EXPECT_EQ(Mat.slots, 0u);

  EXPECT_EQ(D.symbols[CategoryImage][0].kindWord, 14u);
  EXPECT_EQ((D.symbols[CategoryImage][0].typeWord >> 8) & 0xFF, 76u);
  EXPECT_EQ(D.symbols[CategoryAtomicCounter][0].kindWord, 0xFFFFFFFCu);
  EXPECT_EQ((D.symbols[CategoryAtomicCounter][0].typeWord >> 8) & 0xFF, 93u);
}

TEST_F(GLSLSymbolExportTest, BlockMemberAndDescriptionRecords) {
  Symbol *Block = add(CategoryUniformBlock, "B", typeOf(StcUniformBlock, 124));
  Block->explicitBinding = 1;
  Block->word1 |= Symbol::Word1BindingHolder;
  Block->exportInfo.uboSlot = 0xFFFE; // sign-extended from 16 bits
  Symbol *Second = add(CategoryUniform, "second", typeOf(3), 3);
  Symbol *Member = add(CategoryUniformSubElement, "B.m",
                       typeOf(39, 1, {}, LayoutStd140));
  Member->parentBlock = Block;
  Member->blockOffset = 48;
  Member->exportInfo.second = Second;
  Member->exportInfo.secondValue = 7;
  Symbol *Constant = add(CategoryNamedConstant, "nc", typeOf(0));
  Constant->constantIndex = 12;
  VGLC_GLSL_SYMBOLDATA &D = build();

  // 0xFFFE read as a signed 16-bit number is -2, which in 32 bits is 0xFFFFFFFE.
  EXPECT_EQ(D.symbols[CategoryUniformBlock][0].kindWord, 0xFFFFFFFEu);
  ASSERT_EQ(D.active[CategoryUniformSubElement], 1u);
  const VGLC_GLSL_SYMBOL &R = D.symbols[CategoryUniformSubElement][0];
  ASSERT_NE(R.blockMember, nullptr);
  const auto &BM = *static_cast<const VGLC_GLSL_BLOCK_MEMBER *>(R.blockMember);
  // The symbol links parentBlock and second have become pointers to records in D's own arrays, so
  // they are good only as long as D is.
  EXPECT_EQ(BM.parent, &D.symbols[CategoryUniformBlock][0]);
  EXPECT_EQ(BM.second, &D.symbols[CategoryUniform][0]);
  EXPECT_EQ(BM.secondValue, 7);
  EXPECT_EQ(BM.offset, 48u);
  // Three columns, each padded to 16 bytes: 3 * 16 = 48.
  EXPECT_EQ(BM.size, 48u); // mat3 under std140
  EXPECT_EQ(BM.stride[0], 16u);
  EXPECT_EQ(BM.stride[1], 16u);
  EXPECT_EQ(BM.layoutKind, uint32_t(LayoutStd140));

  const VGLC_GLSL_SYMBOL &C = D.symbols[CategoryNamedConstant][0];
  ASSERT_NE(C.description, nullptr);
  EXPECT_EQ(static_cast<const VGLC_GLSL_SYMBOL_DESCRIPTION *>(C.description)
                ->code,
            12u);
  EXPECT_EQ(D.symbols[CategoryUniform][0].description, nullptr);
}

TEST_F(GLSLSymbolExportTest, DataTypeMaps) {
  // A row gives kind, type code, basic type and the expected data type. For uniforms of code 0 the
  // basic type decides: 1, 2, 3, 4 and 128 give 0, 1, 2, 7 and 96. The kind matters as well: code
  // 58 gives 142 as a uniform but 30 as a sampler, and a uniform block gives 74 with code 159, as
  // its array kind does with code 0.
  struct Case {
    uint32_t Kind;
    uint16_t Code;
    uint32_t Basic;
    uint32_t Expected;
  };
  const Case Cases[] = {
      {CategoryUniform, 0, 1, 0},         {CategoryUniform, 0, 2, 1},
      {CategoryUniform, 0, 3, 2},         {CategoryUniform, 0, 4, 7},
      {CategoryUniform, 0, 128, 96},      {CategoryInput, 1, 1, 9},
      {CategoryInput, 7, 2, 15},          {CategoryInput, 11, 4, 19},
      {CategoryOutput, 3, 3, 14},         {CategoryUniform, 35, 1, 21},
      {CategoryUniform, 43, 1, 29},       {CategoryUniform, StcStruct, 123, 95},
      {CategoryUniform, 58, 13, 142},     {CategoryUniformBlock, 159, 124, 74},
      {CategoryUniformBlockArray, 0, 0, 74}, {CategoryAtomicCounter, 0, 122, 93},
      {CategoryBufferBlock, 224, 125, 94},   {CategoryBufferBlockArray, 0, 0, 94},
      {CategorySampler, 58, 0, 30},       {CategorySampler, 74, 0, 40},
      {CategorySampler, 75, 0, 45},       {CategorySampler, 94, 0, 51},
      {CategorySampler, 99, 0, 64},       {CategorySampler, 103, 0, 73},
      {CategorySampler, 105, 0, 141},     {CategorySampler, 106, 0, 97},
      {CategorySampler, 112, 0, 102},     {CategorySampler, 118, 0, 112},
      {CategorySampler, 137, 0, 118},     {CategorySampler, 140, 0, 119},
      {CategorySampler, 146, 0, 140},     {CategorySampler, 59, 0, 93},
      {CategorySampler, 163, 0, 76},      {CategoryImage, 162, 0, 75},
      {CategoryImage, 165, 0, 93},        {CategoryImage, 192, 0, 92},
      {CategoryImage, 160, 0, 93},        {19, 0, 1, 142},
  };
  for (const Case &C : Cases) {
    // getGLDataType takes just a kind and a symbol, so a symbol on the stack will do, and neither
    // lists nor records are built.
    Symbol S(typeOf(C.Code, C.Basic), 0);
    EXPECT_EQ(getGLDataType(C.Kind, &S), C.Expected)
        << "kind " << C.Kind << " code " << C.Code;
  }
}

// A sampler-typed symbol listed as a Uniform takes its sampler data type.
TEST_F(GLSLSymbolExportTest, OpaqueTypesUseTheSamplerMapInAnyKind) {
  add(CategoryUniform, "s", typeOf(65, 13), 0)->exportInfo.gatherTextureSlot =
      6;
  VGLC_GLSL_SYMBOLDATA &D = build();
  const VGLC_GLSL_SYMBOL &R = D.symbols[CategoryUniform][0];
  // The same 31 that type code 65 gets as a CategorySampler symbol in RecordWords.
  EXPECT_EQ((R.typeWord >> 8) & 0xFF, 31u);
  EXPECT_EQ((R.slots >> 16) & 0xFF, 6u);
}

// Builds a block with a member and interface symbols for the copies.
class GLSLSymbolCopyTest : public GLSLSymbolExportTest {
protected:
  VGLC_GLSL_SYMBOLDATA &source() {
    add(CategoryInput, "in0", typeOf(3));
    add(CategoryOutput, "out0", typeOf(3));
    add(CategoryBuiltInInput, "gl_FragCoord", typeOf(3));
    Symbol *Block = add(CategoryUniformBlock, "B", typeOf(StcUniformBlock));
    Block->explicitBinding = 0;
    Block->word1 |= Symbol::Word1BindingHolder;
    // An array with a structure name and a block link makes the copy duplicate what a record
    // points to: its sizes, its strings and its block-member record.
    Symbol *M = add(CategoryUniformSubElement, "B.x", typeOf(3, 1, {4}));
    M->parentBlock = Block;
    M->name3 = "S";
    return build();
  }
};

TEST_F(GLSLSymbolCopyTest, FullCopyIsDeepAndRebased) {
  VGLC_GLSL_SYMBOLDATA &From = source();
  // The copy is in Built too, so the destructor releases both sides. Memory shared between them
  // would be released twice, which is why the pointers below must differ.
  Built.emplace_back();
  VGLC_GLSL_SYMBOLDATA &To = Built.back();
  ASSERT_TRUE(copyGLSLSymbolData(*Ctx, &To, &From, ~0u));
  for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    EXPECT_EQ(To.allocated[K], From.allocated[K]);
    EXPECT_EQ(To.active[K], From.active[K]);
  }
  const VGLC_GLSL_SYMBOL &A = From.symbols[CategoryUniformSubElement][0];
  const VGLC_GLSL_SYMBOL &B = To.symbols[CategoryUniformSubElement][0];
  EXPECT_STREQ(B.name, "B.x");
  EXPECT_NE(B.name, A.name);
  EXPECT_STREQ(B.structName, "S");
  ASSERT_NE(B.arraySizes, nullptr);
  EXPECT_NE(B.arraySizes, A.arraySizes);
  EXPECT_EQ(B.arraySizes[0], 4u);
  ASSERT_NE(B.blockMember, A.blockMember);
  // The link must lead into To's own array. Copied as it is, the pointer would lead into From and
  // dangle once From is released.
  EXPECT_EQ(static_cast<VGLC_GLSL_BLOCK_MEMBER *>(B.blockMember)->parent,
            &To.symbols[CategoryUniformBlock][0]);
}

TEST_F(GLSLSymbolCopyTest, InterfaceMaskCopiesOnlyItsKinds) {
  VGLC_GLSL_SYMBOLDATA &From = source();
  Built.emplace_back();
  VGLC_GLSL_SYMBOLDATA &To = Built.back();
  // 0x18003 has bits 0, 1, 15 and 16 set. Bit K stands for kind K, as the loop below reads it.
  ASSERT_TRUE(copyGLSLSymbolData(*Ctx, &To, &From, 0x18003));
  for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    bool Copied = (0x18003u >> K) & 1;
    EXPECT_EQ(To.active[K], Copied ? From.active[K] : 0u) << K;
    if (!Copied) {
      EXPECT_EQ(To.symbols[K], nullptr) << K;
    }
  }
  EXPECT_STREQ(To.symbols[CategoryBuiltInInput][0].name, "gl_FragCoord");
  // A member copied without its block's kind links to nothing rather than
  // into the source.
  Built.emplace_back();
  VGLC_GLSL_SYMBOLDATA &Members = Built.back();
  ASSERT_TRUE(copyGLSLSymbolData(*Ctx, &Members, &From,
                                 1u << CategoryUniformSubElement));
  EXPECT_EQ(static_cast<VGLC_GLSL_BLOCK_MEMBER *>(
                Members.symbols[CategoryUniformSubElement][0].blockMember)
                ->parent,
            nullptr);
}

TEST_F(GLSLSymbolExportTest, ExportedRecordsEqualTheLoadedOnes) {
  Symbol *Block = add(CategoryUniformBlock, "Blk", typeOf(StcUniformBlock));
  Block->explicitBinding = 2;
  Block->word1 |= Symbol::Word1BindingHolder;
  Symbol *Member = add(CategoryUniformSubElement, "Blk.v", typeOf(3, 1, {2}));
  Member->parentBlock = Block;
  Member->blockOffset = 16;
  Member->flags |= 1u << 22;
  Member->name2 = "Blk.v";
  Symbol *In = add(CategoryInput, "seven77", typeOf(2));
  In->flags |= QualUsed;
  add(CategoryNamedConstant, "nc", typeOf(0))->constantIndex = 3;

  auto *M = new llvm::Module("shader", *Ctx->getLLVMContext());
  llvm::Function::Create(
      llvm::FunctionType::get(llvm::Type::getVoidTy(M->getContext()), false),
      llvm::Function::ExternalLinkage, "main", M);
  GLSLSymbolLists Lists = getSymbolLists(&Symbols);
  // Takes the address of the module pointer, because a successful export takes over the module and
  // clears the pointer, as the check on M shows.
  VGLC_METADATA_IRSHADER *Exported =
      Exporter.exportIRShader(VGLC_STAGE_FRAGMENT, 1, &M, &Lists);
  ASSERT_NE(Exported, nullptr);
  EXPECT_EQ(M, nullptr);
  VGLC_COMPILETOIR_RESULT Loaded{};
  ASSERT_EQ(loadIRShaderBinary(Ctx, Exported->binary, Exported->binarySize,
                               nullptr, 0, &Loaded),
            0u);
  const VGLC_GLSL_SYMBOLDATA &A = Exported->symbols;
  const VGLC_GLSL_SYMBOLDATA &B = Loaded.irShader->symbols;
  // Gives a null name a visible text, so that null on one side and an empty string on the other do
  // not compare equal.
  auto Str = [](const char *S) { return std::string(S ? S : "<null>"); };
  for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    ASSERT_EQ(A.active[K], B.active[K]) << K;
    EXPECT_EQ(A.allocated[K], B.allocated[K]) << K;
    for (uint32_t I = 0; I < A.active[K]; ++I) {
      const VGLC_GLSL_SYMBOL &X = A.symbols[K][I], &Y = B.symbols[K][I];
      EXPECT_EQ(Str(X.name), Str(Y.name));
      EXPECT_EQ(Str(X.ioBlockName), Str(Y.ioBlockName));
      EXPECT_EQ(Str(X.structName), Str(Y.structName));
      // Pointer fields differ between the two sides, so they cannot be part of a byte comparison.
      // It starts at flags, and what the pointers lead to is compared separately around it.
      EXPECT_EQ(0, std::memcmp(&X.flags, &Y.flags,
                               sizeof(X) - offsetof(VGLC_GLSL_SYMBOL, flags)));
      ASSERT_EQ(X.arraySizes == nullptr, Y.arraySizes == nullptr);
      for (uint32_t J = 0; X.arraySizes && J < (X.typeWord & 0xFF); ++J)
        EXPECT_EQ(X.arraySizes[J], Y.arraySizes[J]);
      ASSERT_EQ(X.description == nullptr, Y.description == nullptr);
      if (X.description) {
        EXPECT_EQ(0, std::memcmp(X.description, Y.description,
                                 sizeof(VGLC_GLSL_SYMBOL_DESCRIPTION)));
      }
      ASSERT_EQ(X.blockMember == nullptr, Y.blockMember == nullptr);
      if (!X.blockMember)
        continue;
      const auto &MX = *static_cast<VGLC_GLSL_BLOCK_MEMBER *>(X.blockMember);
      const auto &MY = *static_cast<VGLC_GLSL_BLOCK_MEMBER *>(Y.blockMember);
      // The links point at the same record of each side's own arrays.
      EXPECT_EQ(MX.parent - A.symbols[CategoryUniformBlock],
                MY.parent - B.symbols[CategoryUniformBlock]);
      EXPECT_EQ(MY.second, nullptr);
      EXPECT_EQ(MX.offset, MY.offset);
      EXPECT_EQ(MX.size, MY.size);
    }
  }
  // Neither shader is in Built, so the destructor would not release them and the test has to.
  VGLC_METADATA_FREE Release = Client.releaseRecord(VGLC_FREE_ALL);
  freeVGLCMetaDataIRShader(&Release, Exported);
  freeVGLCMetaDataIRShader(&Release, Loaded.irShader);
}

// Every block of a failed build or export goes back to the client.
TEST_F(GLSLSymbolExportTest, OutOfMemoryLeavesNothingBehind) {
  add(CategoryUniform, "u", typeOf(3), 0);
  // Counted before the export, so that a block which the failed export takes and keeps shows up as
  // a difference afterwards.
  size_t Before = Client.liveBlocks();
  auto *M = new llvm::Module("shader", *Ctx->getLLVMContext());
  GLSLSymbolLists Lists = getSymbolLists(&Symbols);
  Client.setFailingKind(VGLC_MEM_IR_BINARY);
  EXPECT_EQ(Exporter.exportIRShader(VGLC_STAGE_VERTEX, 0, &M, &Lists), nullptr);
  Client.clearFailingKind();
  EXPECT_EQ(Client.liveBlocks(), Before);
  // A failed export leaves the module with the caller, unlike the successful one above, so the
  // test deletes it.
  delete M;
}

// The Image records of a compiled compute shader: an array of three r32f
// images and a plain r32ui one, each with its layout format in word 22 (3
// R32F, 13 R32UI), the array with its dimension, length, binding stride
// and the array and UAV-slot qualifier bits.
TEST(GLSLSymbolCompileTest, StorageImageRecords) {
  TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  // imgs takes the bindings 0 to 2 for its three elements, so counts follows at 3. main uses the
  // elements 0, 1 and 2, so an array length taken from the used elements is 3, the same as the
  // declared one.
  std::string Source =
      "#version 310 es\nlayout(local_size_x = 1) in;\n"
      "layout(binding=0, r32f) uniform highp image2D imgs[3];\n"
      "layout(binding=3, r32ui) uniform highp writeonly uimage2D counts;\n"
      "void main() {\n  ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
      "  vec4 v = imageLoad(imgs[0], p) + imageLoad(imgs[1], p);\n"
      "  imageStore(imgs[2], p, v);\n"
      "  imageStore(counts, p, uvec4(1u));\n}\n";
  VGLC_SRCSHADER Request{};
  Request.stage = VGLC_STAGE_COMPUTE;
  Request.source = Source.c_str();
  // One more than the length of the text, to take in the terminating zero.
  Request.sourceSize = uint32_t(Source.size() + 1);
  VGLC_COMPILETOIR_RESULT Result{};
  EXPECT_EQ(VGLCCompileToIRShader(Ctx, &Request, &Result), 0u);
  ASSERT_NE(Result.irShader, nullptr);
  const VGLC_GLSL_SYMBOLDATA &D = Result.irShader->symbols;
  ASSERT_EQ(D.active[CategoryImage], 2u);
  // Looking records up by name keeps the test independent of their order. The map points into D,
  // so it must not be used once the shader is freed.
  std::map<std::string, const VGLC_GLSL_SYMBOL *> ByName;
  for (uint32_t I = 0; I < D.active[CategoryImage]; ++I)
    ByName[D.symbols[CategoryImage][I].name] = &D.symbols[CategoryImage][I];
  ASSERT_EQ(ByName.size(), 2u);

  const VGLC_GLSL_SYMBOL &A = *ByName.at("imgs");
  EXPECT_EQ(A.kindWord, 3u);
  // Comparing with the whole mask requires both bit 13 and bit 19; a check for non-zero would pass
  // with one of them.
  EXPECT_EQ(A.flags & (QualArray | (1u << 19)), QualArray | (1u << 19));
  EXPECT_EQ(A.arraySize, 3u);
  EXPECT_EQ(A.declaredLength, 3u);
  ASSERT_NE(A.arraySizes, nullptr);
  EXPECT_EQ(A.typeWord & 0xFF, 1u);
  EXPECT_EQ(A.arraySizes[0], 3u);
  EXPECT_EQ(A.binding, 0);
  // With stride 1 element k sits at binding 0 + k, up to 2 for imgs[2]. The single image counts
  // has stride 0.
  EXPECT_EQ(A.bindingStride & 0xFFFF, 1u);
  EXPECT_EQ((A.typeWord >> 8) & 0xFF, 76u); // GL_IMAGE_2D

  const VGLC_GLSL_SYMBOL &C = *ByName.at("counts");
  EXPECT_EQ(C.kindWord, 13u);
  EXPECT_EQ(C.flags & QualArray, 0u);
  EXPECT_EQ(C.arraySize, 0u);
  EXPECT_EQ(C.binding, 3);
  EXPECT_EQ(C.bindingStride & 0xFFFF, 0u);
  EXPECT_EQ((C.typeWord >> 8) & 0xFF, 88u); // GL_UINT_IMAGE_2D

  // The shader and its log hold the client's memory, so they are released while client and context
  // still exist. The log may be null; the shader was checked above.
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  freeVGLCMetaDataIRShader(&All, Result.irShader);
  if (Result.infoLog)
    freeVGLCMetaDataInfoLog(&All, Result.infoLog);
  VGLCDestroyContext(Ctx);
}

} // namespace
