// The type manager: type codes of front-end types, slot counts, scalar
// kinds, images, the LLVM type caches, and the filling of a SymbolType.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/TypeManager.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Type.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <gtest/gtest.h>

namespace vglc_test {

// Ids of the scalar and vector types the cases build on.
enum : uint32_t {
  // The numbers are arbitrary ids under which the fixture registers its types; the tests use other
  // ids for the types they add themselves.
  Bool = 1,
  Float = 2,
  Int = 3,
  UInt = 4,
  Half = 5,
  Vec2 = 10,
  Vec3 = 11,
  Vec4 = 12,
  BVec3 = 13,
  IVec4 = 14,
  UVec3 = 15,
  Mat3x2 = 20, // three columns of vec2
  Mat2 = 21,
  Mat4x3 = 22,
  ArrMat2 = 23,
  ArrArrMat2 = 24, // 4 arrays of 2 mat2 each
  Empty = 30,
  Struct = 31,
  Sampler = 40,
};

// Inside this namespace it hides the class under test, which is therefore written ::TypeManager.
class TypeManager : public ::testing::Test {
protected:
  TypeManager() {
    // As the thread may already have a pool, one is created only when missing, and OwnPool records
    // that the destructor has to remove it.
    if (!getCurrentPoolAllocatorIfSet()) {
      createThreadPool();
      OwnPool = true;
    }
    T.addBool(Bool);
    T.addFloat(Float, 0);
    T.addFloat(Half, 1);
    T.addInteger(Int, 0, 32, true);
    T.addInteger(UInt, 0, 32, false);
    T.addVector(Vec2, Float, 2);
    T.addVector(Vec3, Float, 3);
    T.addVector(Vec4, Float, 4);
    T.addVector(BVec3, Bool, 3);
    T.addVector(IVec4, Int, 4);
    T.addVector(UVec3, UInt, 3);
    T.addMatrix(Mat3x2, Vec2, 3);
    T.addMatrix(Mat2, Vec2, 2);
    T.addMatrix(Mat4x3, Vec3, 4);
    T.addArray(ArrMat2, Mat2, 2);
    T.addArray(ArrArrMat2, ArrMat2, 4);
    T.addStruct(Empty, {}, 0);
    T.addStruct(Struct, {{Vec4, {}}, {Mat3x2, {}}, {ArrMat2, {}}}, 80);
    T.addSampler(Sampler);
  }
  ~TypeManager() override {
    if (OwnPool)
      destroyThreadPool();
  }
  // Registers an image under Id and returns that id. The parameters are not in the order of the
  // description's fields, so each one is assigned by name. Registering the same id again replaces
  // the image.
  uint32_t image(uint32_t Id, uint32_t Sampled, uint32_t Dim, uint32_t Arrayed,
                 uint32_t MS = 0, uint32_t Depth = 0, uint32_t Element = Float) {
    ImageDescription D;
    D.sampledTypeId = Element;
    D.dim = Dim;
    D.arrayed = Arrayed;
    D.multisampled = MS;
    D.depth = Depth;
    D.sampled = Sampled;
    T.addImage(Id, D);
    return Id;
  }

  ::TypeManager T;
  bool OwnPool = false;
};

TEST_F(TypeManager, TypeCodes) {
  // Bool types share the codes of float types, so BVec3 has the code 2 of a vec3, while int and
  // uint vectors have codes of their own. An array takes the code of its innermost element, here
  // Mat2's 35. An unknown id gives 0, the same as a float, and does not throw.
  struct Case {
    uint32_t Id, Code;
  } Cases[] = {
      {Float, 0},   {Bool, 0},    {Vec2, 1},     {Vec4, 3},
      {BVec3, 2},   {IVec4, 9},   {UVec3, 11},   {Mat3x2, 38},
      {Mat2, 35},   {Mat4x3, 42}, {ArrArrMat2, 35}, {Struct, 158},
      {Sampler, 105}, {999, 0},   {0xFFFFFFFFu, 0},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(T.getSymbolTypeCode(C.Id), C.Code) << C.Id;
}

TEST_F(TypeManager, ImageTypeCodes) {
  struct Case {
    uint32_t Sampled, Dim, Arrayed, MS, Depth, Element, Code;
  } Cases[] = {
      {2, Dim2D, 1, 0, 0, UInt, 186},  {1, Dim3D, 0, 0, 0, UInt, 86},
      {1, Dim1D, 0, 0, 1, Float, 76},  {1, Dim1D, 1, 0, 1, Float, 60},
      {1, Dim2D, 1, 1, 0, Int, 98},    {1, Dim2D, 1, 0, 1, Float, 80},
      {1, DimCube, 1, 0, 1, Float, 103}, {1, DimBuffer, 0, 0, 0, UInt, 93},
      {1, DimRect, 0, 0, 1, Float, 90}, {2, DimCube, 1, 0, 0, Int, 181},
      {0, DimBuffer, 0, 0, 0, Float, 162}, {2, DimRect, 0, 0, 0, UInt, 189},
      {2, DimSubpassData, 0, 0, 0, Float, 79},
      {2, DimSubpassData, 0, 1, 0, UInt, 99},
  };
  uint32_t Id = 100;
  for (const Case &C : Cases) {
    image(Id, C.Sampled, C.Dim, C.Arrayed, C.MS, C.Depth, C.Element);
    EXPECT_EQ(T.getSymbolTypeCode(Id), C.Code) << "case " << Id - 100;
    // A sampled image must give the same code as the image it wraps. The offset of 1000 keeps the
    // wrapper's id clear of the image ids.
    T.addSampledImage(Id + 1000, Id);
    EXPECT_EQ(T.getSymbolTypeCode(Id + 1000), C.Code);
    ++Id;
  }
  // A subpass input is a sampled-mode-2 colour image; a sampled image
  // needs an image.
  image(300, 1, DimSubpassData, 0);
  // The record is accepted when added; the error comes only when its code is asked for.
  EXPECT_THROW(T.getSymbolTypeCode(300), vgpu::FatalError);
  image(301, 2, DimSubpassData, 0, 0, 1);
  EXPECT_THROW(T.getSymbolTypeCode(301), vgpu::FatalError);
  T.addSampledImage(302, Float);
  EXPECT_THROW(T.getSymbolTypeCode(302), vgpu::FatalError);
}

TEST_F(TypeManager, SlotsScalarKindsAndImages) {
  // A matrix takes one slot per column, so Mat3x2 needs 3, but it is a single flat element. For
  // ArrArrMat2 the flat count is 4 * 2 = 8 matrices, and the two columns of each make 16 slots.
  EXPECT_EQ(T.getSlotCount(Mat3x2), 3u);
  EXPECT_EQ(T.getFlatElementCount(Mat3x2), 1u);
  EXPECT_EQ(T.getSlotCount(ArrArrMat2), 16u);
  EXPECT_EQ(T.getFlatElementCount(ArrArrMat2), 8u);
  EXPECT_EQ(T.getSlotCount(Empty), 0u);
  // The members add up: one for the vec4, three for the mat3x2 and 2 * 2 for the array of mat2.
  EXPECT_EQ(T.getSlotCount(Struct), 1u + 3u + 4u);
  EXPECT_EQ(T.getSlotCount(Vec4), 1u);

  // The flags are passed in and updated. A bool vector adds its bits to what is there, so 1
  // becomes 11; a half turns 6 into 1, so it also clears bits; a sampler leaves 7 as it was.
  struct Case {
    uint32_t Id, Start, Flags;
  } Cases[] = {
      {Bool, 0, 10}, {BVec3, 1, 11}, {Int, 0, 2}, {UVec3, 0, 4},
      {Half, 6, 1},  {Mat4x3, 0, 0}, {Sampler, 7, 7},
  };
  for (const Case &C : Cases) {
    uint32_t Flags = C.Start;
    T.getScalarKindFlags(C.Id, Flags);
    EXPECT_EQ(Flags, C.Flags) << C.Id;
  }
  uint32_t Flags = 0;
  // An unknown id is fatal here, although getSymbolTypeCode answers 0 for it.
  EXPECT_THROW(T.getScalarKindFlags(999, Flags), vgpu::FatalError);

  image(50, 2, Dim2D, 1, 1);
  T.addArray(51, 50, 3);
  ImageDescription D;
  // The record is an array of images, and the lookup goes through it to the image's own
  // description.
  T.getImageInfo(*T.getRecord(51), D);
  EXPECT_EQ(D.dim, uint32_t(Dim2D));
  EXPECT_EQ(D.arrayed, 1u);
  EXPECT_EQ(D.multisampled, 1u);
  EXPECT_EQ(D.sampled, 2u);
  EXPECT_THROW(T.getImageInfo(*T.getRecord(Vec2), D), vgpu::FatalError);
  // A plain image counts as sampled with mode 1 but not with mode 2. A sampled image counts
  // whatever its image's mode is, as id 53 shows by wrapping this same image.
  EXPECT_FALSE(T.isSampledType(*T.getRecord(50)));
  image(52, 1, Dim2D, 0);
  EXPECT_TRUE(T.isSampledType(*T.getRecord(52)));
  EXPECT_TRUE(T.isSampledType(*T.getRecord(Sampler)));
  T.addSampledImage(53, 50);
  EXPECT_TRUE(T.isSampledType(*T.getRecord(53)));
}

TEST_F(TypeManager, EveryIdIsStorable) {
  // LLVM's DenseMap reserves the two highest unsigned values as its empty and tombstone keys, so a
  // map keyed directly by id could not hold them. Id 0 must not be taken for "no type" either.
  for (uint32_t Id : {0u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    T.addVector(Id, UInt, 2);
    EXPECT_EQ(T.getSymbolTypeCode(Id), 10u) << Id;
  }
  llvm::LLVMContext Ctx;
  llvm::Type *F = llvm::Type::getFloatTy(Ctx), *H = llvm::Type::getHalfTy(Ctx);
  // The flag selects one of two caches, so the same id can hold a different LLVM type in each
  // without one overwriting the other.
  T.cacheLLVMType(0xFFFFFFFFu, F, false);
  T.cacheLLVMType(0xFFFFFFFFu, H, true);
  EXPECT_EQ(T.lookupLLVMType(0xFFFFFFFFu, false), F);
  EXPECT_EQ(T.lookupLLVMType(0xFFFFFFFFu, true), H);
  // This id has a type record but no cached LLVM type, and the lookup reports that as null.
  EXPECT_EQ(T.lookupLLVMType(0xFFFFFFFEu, false), nullptr);
  T.setMemberName(0xFFFFFFFEu, 2, "colour");
  EXPECT_STREQ(T.findMemberName(0xFFFFFFFEu, 2), "colour");
  // Names are kept per type id and member index, so another member of a known type gives null, as
  // does an unknown type.
  EXPECT_EQ(T.findMemberName(0xFFFFFFFEu, 1), nullptr);
  EXPECT_EQ(T.findMemberName(7, 0), nullptr);
}

TEST_F(TypeManager, FillSymbolType) {
  SymbolType S;
  T.fillSymbolType(S, Vec3, 20, 3, 0, nullptr);
  EXPECT_EQ(S.typeCode, 2u);
  EXPECT_EQ(S.qualifier, 20u);
  EXPECT_EQ(S.getBasicType(), 1u);
  EXPECT_EQ(S.getPrecision(), 3u);
  // A second precision of 0 was passed, and the first one is used in its place. The cases below
  // pass 1, which is kept.
  EXPECT_EQ(S.getSecondPrecision(), 3u);
  EXPECT_EQ(S.arraySize, 1u);
  EXPECT_EQ(S.reserved, -1);
  EXPECT_EQ(S.alignment, 4u);
  EXPECT_EQ(S.arraySizes, nullptr);

  // Storage 10 and 14 outrank the type: the same Vec4 gets code 159 or 224 there and a class of
  // its own. Bool has a float's code 0, so only its class 3 tells the two apart.
  struct Case {
    uint32_t Id, Storage, Code, Class;
  } Cases[] = {
      {Bool, 0, 0, 3},      {IVec4, 0, 9, 2},      {UVec3, 0, 11, 4},
      {Mat4x3, 0, 42, 1},   {Vec4, 10, 159, 124},  {Vec4, 14, 224, 125},
      {Sampler, 0, 105, 1},
  };
  for (const Case &C : Cases) {
    // S is filled again and again without a reset, so a field left over from the case before would
    // show up here.
    T.fillSymbolType(S, C.Id, C.Storage, 2, 1, nullptr);
    EXPECT_EQ(S.typeCode, C.Code) << C.Id;
    EXPECT_EQ(S.getBasicType(), C.Class) << C.Id;
    EXPECT_EQ(S.getSecondPrecision(), 1u);
  }
  // Class depends on the dimension, the array flag and depth: a 2D array is 19, and 20 when it is
  // a depth image.
  struct ImageCase {
    uint32_t Dim, Arrayed, Depth, Class;
  } Images[] = {{Dim2D, 0, 0, 13}, {Dim3D, 0, 0, 14}, {Dim2D, 1, 0, 19},
                {Dim2D, 1, 1, 20}, {DimCube, 0, 0, 1}};
  for (const ImageCase &C : Images) {
    image(60, 1, C.Dim, C.Arrayed, 0, C.Depth);
    T.fillSymbolType(S, 60, 0, 3, 0, nullptr);
    EXPECT_EQ(S.getBasicType(), C.Class) << S.typeCode;
  }

  // Array records add their lengths after the given dimensions.
  TArraySizes Outer(1, 5u);
  T.fillSymbolType(S, ArrArrMat2, 0, 3, 0, &Outer);
  ASSERT_NE(S.arraySizes, nullptr);
  // The caller's 5 comes first, then the records from the outside in, 4 and 2, and arraySize is
  // the outermost length.
  EXPECT_EQ(*S.arraySizes, TArraySizes({5, 4, 2}));
  EXPECT_EQ(S.arraySize, 5u);
  EXPECT_EQ(S.typeCode, 35u);
  // Arrays of opaque types collapse to one dimension.
  image(61, 1, Dim2D, 0);
  T.addArray(62, 61, 3);
  T.addArray(63, 62, 2);
  T.fillSymbolType(S, 63, 0, 3, 0, nullptr);
  // Two arrays of three images become a single dimension of 2 * 3 = 6.
  EXPECT_EQ(*S.arraySizes, TArraySizes({6}));

  T.fillSymbolType(S, Struct, 0, 0, 0, nullptr); // a struct needs no precision
  EXPECT_EQ(S.typeCode, 158u);
  EXPECT_EQ(S.getBasicType(), 123u);
  EXPECT_EQ(S.structTypeId, uint32_t(Struct));
  EXPECT_EQ(S.structMemberCount, 3u);
  // For any type but a struct the first precision must be set, and an unknown type id is fatal as
  // well.
  EXPECT_THROW(T.fillSymbolType(S, Vec2, 0, 0, 0, nullptr), vgpu::FatalError);
  EXPECT_THROW(T.fillSymbolType(S, 999, 0, 3, 0, nullptr), vgpu::FatalError);
}

TEST_F(TypeManager, CyclicRecordsAreFatal) {
  // Record 70 names id 71 before that exists, which is accepted because element ids are looked up
  // only when a query needs them. The second record closes the circle, and both queries must end
  // in an error instead of recursing without end.
  T.addArray(70, 71, 2);
  T.addArray(71, 70, 2);
  EXPECT_THROW(T.getSymbolTypeCode(70), vgpu::FatalError);
  EXPECT_THROW(T.getSlotCount(70), vgpu::FatalError);
}

} // namespace vglc_test
