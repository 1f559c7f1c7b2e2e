//===- SlTypeTest.cpp - GLSL type class tests -----------------------------===//
#include "PoolFixture.h"
#include "gl_core/Include/es_sl_Types.h"

#include <set>
#include <string>

namespace {

using TypeTest = PoolTest;

// TString uses the pool allocator, which makes it a different type from std::string. Copying by
// data and size allows plain comparisons with literals.
std::string str(const TString &S) { return std::string(S.data(), S.size()); }

// The text runs from the outside in: qualifier, array, shape, basic type. Temporary and global
// qualifiers are left out, and a type without a name prints as "unknown type".
TEST_F(TypeTest, ToStringTexts) {
  struct Case {
    TSlType Type;
    const char *Want;
  };
  // The last two constructor flags are matrix and array. The array size 4 does not appear in the
  // expected text, which reads just like that of an unsized array.
  TSlType UniformArray(EbtFloat, EvqUniform, 3, false, true);
  UniformArray.setArraySize(4);
  TSlType ArrayOfArrays(EbtInt, EvqTemporary, 1, false, true);
  // For matrices the size comes first and the row count second, so size 2 with 3 rows prints
  // "2X3".
  Case Cases[] = {
      {UniformArray, "uniform array of 3-component vector of float"},
      {TSlType(EbtFloat, EvqTemporary, 2, true, false, 3),
       "2X3 matrix of float"},
      {TSlType(EbtFloat, EvqTemporary, 4, true, false, 2),
       "4X2 matrix of float"},
      {TSlType(EbtFloat, EvqTemporary), "float"},
      {TSlType(EbtFloat, EvqGlobal), "float"},
      {TSlType(EbtInt, EvqConst), "const int"},
      {TSlType(EbtBool, EvqIn, 4), "in 4-component vector of bool"},
      {ArrayOfArrays, "array of int"},
      {TSlType(EbtSampler2D, EvqUniform), "uniform sampler2D"},
      {TSlType(EbtFloat, EvqPosition, 4),
       "Position 4-component vector of float"},
      {TSlType(EbtSampler1D, EvqUniform), "uniform unknown type"},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(str(C.Type.toString()), C.Want);
}

TEST_F(TypeTest, NameTables) {
  int NamedTypes = 0, NamedQualifiers = 0;
  // The loops count the codes that have a name: 14 type codes and 37 qualifier codes fall back to
  // the unknown text. Naming another code or extending a table means changing these totals.
  for (uint32_t C = 0; C < 126; ++C)
    NamedTypes += std::string(getBasicTypeName(C)) != "unknown type";
  for (uint32_t C = 0; C < 164; ++C)
    NamedQualifiers += std::string(getQualifierName(C)) != "unknown qualifier";
  EXPECT_EQ(NamedTypes, 126 - 14);
  EXPECT_EQ(NamedQualifiers, 164 - 37);

  // Spot checks that names sit at the right codes, which the totals above cannot show. Codes from
  // 126 for types and 164 for qualifiers lie past the tables and must still give the fallback
  // text.
  struct {
    uint32_t Code;
    const char *Want;
  } Types[] = {{0, "void"},
               {4, "uint"},
               {5, "unknown type"},
               {22, "unknown type"},
               {41, "__samplerExternal2DY2YEXT"},
               {43, "YUYV samplerExternalOES"},
               {50, "samplerShadowVGL"},
               {63, "unknown type"},
               {88, "NV12 textureExternalOES"},
               {106, "iimage2DMSArray"},
               {110, "uimage2DMS"},
               {111, "uimage2DMSArray"},
               {122, "atomicUint"},
               {124, "uniform buffer"},
               {125, "buffer"},
               {126, "unknown type"},
               {yuvCscStandardEXT, "unknown type"},
               {511, "unknown type"}},
    Qualifiers[] = {{0, "Temporary"},
                    {4, "varying"},
                    {5, "varying"},
                    {7, "unknown qualifier"},
                    {8, "fragout"},
                    {11, "Centroid in"},
                    {14, "ShaderStorageObject"},
                    {22, "fragInout"},
                    {28, "const"},
                    {38, "Face"},
                    {50, "unknown qualifier"},
                    {58, "unknown qualifier"},
                    {75, "gl_FramebufferClockVORX"},
                    {97, "unknown qualifier"},
                    {103, "gl_WorkGroupSize"},
                    {104, "gl_MaxSamples"},
                    {138, "gl_MaxTessControlCounterBuffers"},
                    {163, "gl_MaxTessGenLevel"},
                    {164, "unknown qualifier"}};
  for (auto &T : Types)
    EXPECT_STREQ(getBasicTypeName(T.Code), T.Want) << T.Code;
  for (auto &Q : Qualifiers)
    EXPECT_STREQ(getQualifierName(Q.Code), Q.Want) << Q.Code;
}

TEST_F(TypeTest, ShapeQueries) {
  // Size 3 with 2 rows makes 3 * 2 = 6 components. A matrix counts as neither vector nor scalar,
  // even though its size is above 1.
  TSlType M(EbtFloat, EvqTemporary, 3, true, false, 2);
  EXPECT_EQ(M.getSize(), 3);
  EXPECT_EQ(M.getMatrixRows(), 2);
  EXPECT_EQ(M.getComponentCount(), 6);
  EXPECT_FALSE(M.isVector());
  EXPECT_FALSE(M.isScalar());
  EXPECT_TRUE(M.isNumeric());

  TSlType V(EbtFloat, EvqTemporary, 3);
  EXPECT_EQ(V.getComponentCount(), 3);
  EXPECT_TRUE(V.isVector());

  TSlType S(EbtInt);
  EXPECT_TRUE(S.isScalar());
  EXPECT_FALSE(S.isVector());
  EXPECT_FALSE(S.isMatrix());
  EXPECT_FALSE(S.isArray());

  // The size field is signed.
  TSlType Neg(EbtInt, EvqTemporary, -2);
  EXPECT_EQ(Neg.getSize(), -2);

  // The array flag alone makes an array. It counts as unsized until setArraySize gives it a
  // length.
  TSlType U(EbtFloat, EvqTemporary, 1, false, true);
  EXPECT_TRUE(U.isArray());
  EXPECT_TRUE(U.isUnsizedArray());
  U.setArraySize(2);
  EXPECT_FALSE(U.isUnsizedArray());
}

TEST_F(TypeTest, BasicTypeClassification) {
  struct {
    uint32_t Basic;
    // SamplerLike covers samplers, textures and the vendor sampler, but not images. The vendor
    // sampler is no plain sampler, so code that tests only isSampler passes it by. SInt and UInt
    // apply to images alone.
    bool Sampler, Texture, Image, SamplerLike, Vendor, SInt, UInt;
  } Cases[] = {
      {EbtFloat, 0, 0, 0, 0, 0, 0, 0},
      {EbtSampler1D, 1, 0, 0, 1, 0, 0, 0},
      {EbtSamplerExternalOESNV12, 1, 0, 0, 1, 0, 0, 0},
      {EbtSamplerVGL, 0, 0, 0, 1, 1, 0, 0},
      {EbtTexture2D, 0, 1, 0, 1, 0, 0, 0},
      {88, 0, 1, 0, 1, 0, 0, 0},
      {EbtImage1D, 0, 0, 1, 0, 0, 0, 0},
      {EbtIImage2DMSArray, 0, 0, 1, 0, 0, 1, 0},
      {EbtIImageCubeArray, 0, 0, 1, 0, 0, 1, 0},
      {EbtUImage2DMS, 0, 0, 1, 0, 0, 0, 1},
      {EbtUImageCubeArray, 0, 0, 1, 0, 0, 0, 1},
      {EbtImageCube, 0, 0, 1, 0, 0, 0, 0},
      {EbtAtomicUint, 0, 0, 0, 0, 0, 0, 0},
  };
  for (auto &C : Cases) {
    // The type is built from the basic type alone, so these answers depend on no other field.
    TSlType T(C.Basic);
    EXPECT_EQ(T.isSampler(), C.Sampler) << C.Basic;
    EXPECT_EQ(T.isTexture(), C.Texture) << C.Basic;
    EXPECT_EQ(T.isImage(), C.Image) << C.Basic;
    EXPECT_EQ(T.isSamplerLike(), C.SamplerLike) << C.Basic;
    EXPECT_EQ(T.isVendorSampler(), C.Vendor) << C.Basic;
    EXPECT_EQ(T.isSignedIntegerImage(), C.SInt) << C.Basic;
    EXPECT_EQ(T.isUnsignedIntegerImage(), C.UInt) << C.Basic;
  }
  EXPECT_TRUE(TSlType(EbtAtomicUint).isAtomicCounter());

  TSlType Subpass(EbtSampler2D);
  EXPECT_FALSE(Subpass.hasSamplerAuxWord11());
  // The word starts at -1, so 0 already counts as set. The query also needs a sampler type, which
  // is why the texture below still answers false.
  Subpass.setAuxWord11(0);
  EXPECT_TRUE(Subpass.hasSamplerAuxWord11());
  TSlType Tex(EbtTexture2D);
  Tex.setAuxWord11(0);
  EXPECT_FALSE(Tex.hasSamplerAuxWord11());
}

TEST_F(TypeTest, DefaultsAndSetters) {
  TSlType T(EbtFloat, EvqUniform, 4);
  // In all these words -1 means not set, which leaves 0 free as a real value.
  for (int32_t V :
       {T.getAuxWord4(), T.getAuxWord5(), T.getAuxWord6(), T.getAuxWord7(),
        T.getAuxWord8(), T.getAuxWord9(), T.getAuxWord11(), T.getAuxWord13(),
        T.getLayoutValue(), T.getViewCount(), T.getMemberIndex()})
    EXPECT_EQ(V, -1);
  EXPECT_EQ(T.getStructAlignment(), 4u);
  EXPECT_EQ(T.getMatrixRows(), 1);
  EXPECT_EQ(T.getPrecision(), 0u);
  EXPECT_EQ(T.getNameAPtr(), nullptr);

  // Memory bits beyond 31 are ignored.
  T.setQualifierFlag(40);
  EXPECT_EQ(T.getMemoryBits(), 0u);
  EXPECT_FALSE(T.testQualifierFlag(40));
  T.setQualifierFlag(EmqReadOnly);
  T.setQualifierFlag(EmqWriteOnly);
  EXPECT_TRUE(T.isReadOnly());
  EXPECT_TRUE(T.hasQualifierFlag4());
  EXPECT_FALSE(T.hasQualifierFlag0());

  // Packed fields do not bleed into each other.
  T.setQualifier(0x3ff); // only 9 bits are kept
  EXPECT_EQ(T.getQualifier(), 0x1ffu);
  T.setAuxBits(EqiMemory);
  EXPECT_EQ(T.getBasicType(), uint32_t(EbtFloat));
  EXPECT_EQ(T.getSize(), 4);
  EXPECT_EQ(T.getAuxBits(), uint32_t(EqiMemory));
  EXPECT_FALSE(T.isMatrix());
}

// setShape replaces what describes the shape and keeps what describes the declaration. Qualifier,
// auxiliary bits and flag byte 3 survive, while flag bytes 1, 5 and 11 are cleared.
TEST_F(TypeTest, SetShapeKeepsQualifierKindAndInterpolation) {
  TSlType T(EbtInt, EvqVaryingOut, 2);
  T.setAuxBits(EqiStorage);
  T.setFlagByte1(true);
  T.setFlagByte3(true); // smooth
  T.setFlagByte5(true);
  T.setFlagByte(11, 1);
  T.setShape(EbtFloat, 3, true, true, 5, true, EbpMedium, 4);
  EXPECT_EQ(T.getQualifier(), uint32_t(EvqVaryingOut));
  EXPECT_EQ(T.getAuxBits(), uint32_t(EqiStorage));
  EXPECT_TRUE(T.getFlagByte3());
  EXPECT_FALSE(T.getFlagByte1());
  EXPECT_FALSE(T.getFlagByte5());
  EXPECT_EQ(T.getFlagByte(11), 0);
  EXPECT_TRUE(T.getFlagByte0());
  EXPECT_EQ(T.getPrecision(), uint32_t(EbpMedium));
  // The single precision argument fills both precision fields.
  EXPECT_EQ(T.getSecondPrecision(), uint32_t(EbpMedium));
  EXPECT_EQ(T.getArraySize(), 5);
  // Size 3 times 4 rows gives 12. The array length 5 is not part of this count.
  EXPECT_EQ(T.getComponentCount(), 12);

  TTypeList *Fields = newPoolObject<TTypeList>();
  TSlType Src(EbtStruct);
  Src.setStruct(Fields);
  T.setStructShape(EbtStruct, 1, false, &Src, 1);
  // The field list is taken over by pointer, so both types share it and a change to the list shows
  // in both.
  EXPECT_EQ(T.getStruct(), Fields);
  EXPECT_TRUE(T.isArray());
  EXPECT_EQ(T.getQualifier(), uint32_t(EvqVaryingOut));
}

TEST_F(TypeTest, AssignmentSharesListsAndKeepsArrayWordBits) {
  TSlType Src(EbtFloat, EvqUniform, 2, false, true);
  // Of the source's set bits only the lowest reaches the target, and the target's upper bits stay:
  // 0xAAAA0000 becomes 0xAAAA0001. An assignment that copied the whole word would lose them.
  Src.setArrayWord(0xF0F0F0F1);
  Src.setArraySize(7);
  ASSERT_EQ(Src.setNameA("S", 1), 0);
  Src.setAuxWord4(3);
  Src.setByte15(9);
  TSlType Dst(EbtInt);
  Dst.setArrayWord(0xAAAA0000);
  Dst = Src;
  EXPECT_EQ(Dst.getArrayWord(), 0xAAAA0001u);
  // Assignment copies the name pointer, not the text, so both types refer to one string.
  EXPECT_EQ(Dst.getNameAPtr(), Src.getNameAPtr());
  EXPECT_EQ(Dst.getAuxWord4(), 3);
  EXPECT_EQ(Dst.getByte15(), 9);
  EXPECT_EQ(Dst.getArraySize(), 7);
  TSlType &Self = Dst;
  // Self-assignment must leave the array word as it was.
  Dst = Self;
  EXPECT_EQ(Dst.getArrayWord(), 0xAAAA0001u);
  // Copy construction starts from a clear array word.
  TSlType Copy(Src);
  EXPECT_EQ(Copy.getArrayWord(), 1u);
}

TEST_F(TypeTest, NamesAreCountedPoolStrings) {
  TSlType T;
  const char *Text = "blockName_and_more";
  // The setter returns 0 on success and reads only the given number of characters, so the text
  // needs no terminator after "block".
  EXPECT_EQ(T.setNameA(Text, 5), 0);
  EXPECT_EQ(T.getNameA(), "block");
  EXPECT_EQ(T.setNameB("field", 5), 0);
  EXPECT_EQ(T.getNameB(), "field");
  // The string is allocated from the current global pool, so it lives as long as that pool and not
  // as long as the type.
  EXPECT_EQ(&T.getNameBPtr()->get_allocator().getPool(),
            &GetGlobalPoolAllocator());
  // Reading a name that was never set throws. Callers that are unsure can test the pointer getter
  // first, which gives null for an unset name.
  EXPECT_THROW(T.getNameC(), vgpu::FatalError);
  try {
    T.getNameC();
  } catch (const vgpu::FatalError &E) {
    EXPECT_NE(std::string(E.what()).find("gl_core/Include/es_sl_Types"),
              std::string::npos);
  }
}

TEST_F(TypeTest, ElementTypesOfArrays) {
  // float[2][3]
  TSlType A(EbtFloat, EvqTemporary, 1, false, true);
  // The outer dimension is kept both as the array size and as the first entry of the list, and the
  // two have to agree.
  A.setArraySize(2);
  TArraySizes *Dims = newPoolObject<TArraySizes>();
  Dims->push_back(2);
  Dims->push_back(3);
  A.setArraySizes(Dims);
  EXPECT_EQ(str(A.getMangledName()), "f1[2][3]");
  // 2 * 3 elements of one component each. The total covers every dimension, unlike
  // getComponentCount.
  EXPECT_EQ(A.getTotalComponentCount(), 6u);

  TSlType E;
  // Drops the outermost dimension, turning float[2][3] into float[3]. The result gets a new list
  // {3}, because shortening the shared one would change A too.
  TSlType::copyElementType(E, A);
  EXPECT_TRUE(E.isArray());
  EXPECT_EQ(E.getArraySize(), 3);
  ASSERT_NE(E.getArraySizes(), nullptr);
  EXPECT_NE(E.getArraySizes(), Dims);
  EXPECT_EQ(std::vector<uint32_t>(E.getArraySizes()->begin(),
                                  E.getArraySizes()->end()),
            std::vector<uint32_t>{3});
  EXPECT_EQ(Dims->size(), 2u);
  EXPECT_EQ(str(E.getMangledName()), "f1[3]");

  TSlType Scalar;
  // Removing the last dimension clears the array flag, the size and the list together, so the
  // result prints and mangles as a plain float.
  TSlType::copyElementType(Scalar, E);
  EXPECT_FALSE(Scalar.isArray());
  EXPECT_EQ(Scalar.getArraySize(), 0);
  EXPECT_EQ(Scalar.getArraySizes(), nullptr);
  EXPECT_EQ(str(Scalar.toString()), "float");
  EXPECT_EQ(str(Scalar.getMangledName()), "f1");

  // A type that is not an array has no element type, so the call throws. Callers must check
  // isArray first.
  EXPECT_THROW(TSlType::copyElementType(E, Scalar), vgpu::FatalError);
}

TEST_F(TypeTest, NewTypesComeFromTheCurrentPool) {
  TPoolAllocator &Pool = GetGlobalPoolAllocator();
  size_t Before = Pool.getInUseBlockCount();
  // Enough objects to need at least one more pool block, which shows that operator new draws on
  // the pool. They are never deleted one by one and go with the pool.
  for (int I = 0; I < 400; ++I)
    new TSlType(EbtFloat);
  EXPECT_GT(Pool.getInUseBlockCount(), Before);
}

TEST_F(TypeTest, DeepCopyOwnsItsDimensionList) {
  TSlType A(EbtInt, EvqTemporary, 1, false, true);
  A.setArraySize(2);
  A.setArraySizes(newPoolObject<TArraySizes>(
      std::initializer_list<uint32_t>{2, 5}, TPoolAdaptor<uint32_t>()));
  TSlType *Copy = TSlType::copyTypeDeep(A);
  ASSERT_NE(Copy->getArraySizes(), A.getArraySizes());
  (*Copy->getArraySizes())[1] = 9;
  // The copy's second dimension was just set to 9. The source still reads 5, so the lists are
  // separate.
  EXPECT_EQ((*A.getArraySizes())[1], 5u);
  EXPECT_EQ(Copy->getArraySize(), 2);
}

TEST_F(TypeTest, ImplicitArraySizes) {
  TSlType U(EbtFloat, EvqTemporary, 2, false, true);
  TSlType Shared(U);
  // The link lets a type pass its implicit size on to another one: raising U to 5 also raises
  // Shared to 5.
  U.setImplicitSizeLink(&Shared);
  U.raiseImplicitArraySize(5);
  // While the array is unsized, the implicit size stands in for the length: 2 components * 5 = 10.
  EXPECT_EQ(U.getTotalComponentCount(), 10u);
  EXPECT_EQ(Shared.getImplicitArraySize(), 5u);
  U.raiseImplicitArraySize(3); // never lowers
  EXPECT_EQ(U.getImplicitArraySize(), 5u);
  U.setArraySize(8);
  // An explicit size wins over the implicit 5: 2 * 8 = 16.
  EXPECT_EQ(U.getTotalComponentCount(), 16u);
}

// The code is an optional v or m for the shape, the basic type's code and the size, with array
// lengths in brackets. Equal codes mean types that cannot be told apart by mangled name, as with
// sampler2D and the two external samplers, all "s21".
TEST_F(TypeTest, MangledNames) {
  TSlType Arr(EbtFloat, EvqTemporary, 1, false, true);
  Arr.setArraySize(4);
  struct {
    TSlType Type;
    const char *Want;
  } Cases[] = {
      {TSlType(EbtFloat), "f1"},
      {TSlType(EbtFloat, EvqTemporary, 3), "vf3"},
      {TSlType(EbtFloat, EvqTemporary, 4, true, false, 3), "mf4x3"},
      {TSlType(EbtBool, EvqTemporary, 2), "vb2"},
      {TSlType(EbtUint), "u1"},
      {TSlType(EbtSampler2D), "s21"},
      {TSlType(EbtSamplerExternalOES), "s21"},
      {TSlType(EbtSamplerExternalOESNV12), "s21"},
      {TSlType(EbtSamplerExternal2DY2YEXT), "s2y1"},
      {TSlType(EbtISampler2DMSArray), "isM2A1"},
      {TSlType(EbtSamplerCubeArrayShadow), "sSCA1"},
      {TSlType(EbtImage2DMS), "img2dms1"},
      {TSlType(EbtIImage2DMS), "iimg2dms1"},
      {TSlType(EbtUImage2DMSArray), "uimg2dmsa1"},
      {TSlType(EbtUImageCubeArray), "uimgca1"},
      {TSlType(EbtSampler1D), "1"},
      {TSlType(EbtVoid), "1"},
      {Arr, "f1[4]"},
  };
  for (auto &C : Cases)
    EXPECT_EQ(str(C.Type.getMangledName()), C.Want) << C.Want;

  // Every image type has a code of its own.
  std::set<std::string> Codes;
  // The loop relies on the image types having consecutive values. The set merges duplicates, so
  // two types sharing a code would make it smaller than the range.
  for (uint32_t B = EbtImage1D; B <= EbtUImageCubeArray; ++B)
    Codes.insert(str(TSlType(B).getMangledName()));
  EXPECT_EQ(Codes.size(), size_t(EbtUImageCubeArray - EbtImage1D + 1));
}

TEST_F(TypeTest, StructMangledNameAndCache) {
  TTypeList *Fields = newPoolObject<TTypeList>();
  Fields->push_back({newPoolObject<TSlType>(EbtFloat), 1});
  Fields->push_back({newPoolObject<TSlType>(EbtFloat, EvqTemporary, 2), 2});
  TSlType S(EbtStruct);
  S.setStruct(Fields);
  ASSERT_EQ(S.setNameA("S", 1), 0);
  // The members' codes are joined by dashes, and the structure's own size follows the last one:
  // "vf21" is "vf2" for the vec2 and then "1".
  EXPECT_EQ(str(S.getMangledName()), "struct-S-f1-vf21");
  // The same address on both calls shows that the name is built once and kept, so later changes to
  // the members would not appear in it.
  const TString *First = &S.getMangledName();
  EXPECT_EQ(&S.getMangledName(), First);

  TSlType Block(EbtUniformBlock);
  Block.setStruct(Fields);
  ASSERT_EQ(Block.setNameA("UB", 2), 0);
  // A block with the same members gets another prefix, so its code differs from the structure's.
  EXPECT_EQ(str(Block.getMangledName()), "ubo-UB-f1-vf21");

  // An array that stops being one forgets its code.
  TSlType A(EbtInt, EvqTemporary, 1, false, true);
  A.setArraySize(2);
  EXPECT_EQ(str(A.getMangledName()), "i1[2]");
  // Clearing the array flag must also discard the stored name, or the next call would still return
  // "i1[2]".
  A.setArray(false);
  EXPECT_EQ(str(A.getMangledName()), "i1");
}

TEST_F(TypeTest, StructSizes) {
  // The line stores a pointer, so the type is first copied into the pool, where it outlives the
  // lambda's argument.
  auto Field = [](TSlType T) {
    return TTypeLine{newPoolObject<TSlType>(T), 0};
  };
  TSlType FloatArray3(EbtFloat, EvqTemporary, 1, false, true);
  FloatArray3.setArraySize(3);

  TTypeList *Fields = newPoolObject<TTypeList>();
  Fields->push_back(Field(TSlType(EbtFloat)));
  Fields->push_back(Field(FloatArray3));
  TSlType S(EbtStruct);
  S.setStruct(Fields);
  // Sizes count components, not bytes: 1 for the float and 3 for the array make 4.
  EXPECT_EQ(S.getStructSize(), 4u);
  EXPECT_EQ(S.getCachedStructSize(), 4u);
  // Cached: a later change of the members is not seen.
  Fields->push_back(Field(TSlType(EbtFloat, EvqTemporary, 4)));
  EXPECT_EQ(S.getStructSize(), 4u);

  TSlType Unsized(EbtFloat, EvqTemporary, 1, false, true);
  // With no explicit size, the implicit one is used, so this member counts 5.
  Unsized.setImplicitArraySize(5);
  TSlType Nested(EbtFloat, EvqTemporary, 1, false, true);
  Nested.setArraySize(2);
  Nested.setArraySizes(newPoolObject<TArraySizes>(
      std::initializer_list<uint32_t>{2, 3}, TPoolAdaptor<uint32_t>()));
  // The dimensions give 2 * 3 = 6. The implicit 4 is there to show that it is ignored once the
  // array has a size.
  Nested.setImplicitArraySize(4);
  TSlType Mat(EbtFloat, EvqTemporary, 3, true, false, 2);

  TTypeList *Inner = newPoolObject<TTypeList>();
  Inner->push_back(Field(Mat));
  TSlType InnerStruct(EbtStruct);
  InnerStruct.setStruct(Inner);
  // The copy shares the member list and then becomes an array of two, so it counts 2 * 6 = 12
  // components through the nested structure.
  TSlType InnerArray(InnerStruct);
  InnerArray.setArray(true, 2);

  struct {
    TSlType Member;
    uint32_t Want;
  } Cases[] = {{Unsized, 5}, {Nested, 6}, {Mat, 6}, {InnerArray, 12}};
  // Each member is wrapped in a new structure, because a size computed earlier would be returned
  // from the cache.
  for (auto &C : Cases) {
    TTypeList *L = newPoolObject<TTypeList>();
    L->push_back(Field(C.Member));
    TSlType T(EbtStruct);
    T.setStruct(L);
    EXPECT_EQ(T.getStructSize(), C.Want) << str(C.Member.toString());
  }

  TSlType Empty(EbtStruct);
  Empty.setStruct(newPoolObject<TTypeList>());
  // No members is a valid case with size 0, while the type below, which is no structure at all,
  // throws.
  EXPECT_EQ(Empty.getStructSize(), 0u);
  EXPECT_EQ(Empty.getCachedStructSize(), 0u);
  EXPECT_THROW(TSlType(EbtFloat).getStructSize(), vgpu::FatalError);
}

} // namespace
