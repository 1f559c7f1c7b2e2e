// LLVM types for type ids: each kind, the relaxed and flagged forms cached
// apart, pointers as `ptr` with their pointee kept, buffer and workgroup
// pointer queries.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"
#include "IRGenTestSupport.h"

#include "gl_core/irgen/TypeManager.h"

#include "llvm/IR/DerivedTypes.h"

using namespace llvm;

namespace vglc_test {

// Fills a table of type records by id and checks the LLVM type a generator gives for an id.
// Records refer to one another by id, so a vector, struct or pointer is resolved through the ids
// it holds. The table is lent to the generators through typeManager; one is in SPIR-V mode and one
// is not, and they can answer differently for the same record.
class IRGenTypeForId : public IRGenFixture {
protected:
  TypeManager Types;
};

TEST_F(IRGenTypeForId, KindsPrecisionsAndPointers) {
  LLVMIRGen &G = generator(4, nullptr, true);
  G.typeManager = &Types;
  Types.addBool(1);
  Types.addInteger(2, 0, 32, true);
  Types.addFloat(3, 0);
  Types.addFloat(4, 1); // relaxed precision
  Types.addVector(5, 3, 4);
  Types.addMatrix(6, 5, 3);
  Types.addArray(7, 2, 5);
  Types.addStruct(8, {{5}, {2}, {7}}, 0);
  Types.addPointer(9, 8, 12);
  Types.addPointer(10, 2, 4);
  Types.addInteger(11, 0, 16, false);
  ImageDescription Storage;
  Storage.sampled = 2;
  Storage.dim = Dim2D;
  Types.addImage(12, Storage);
  // A copy, so the two images differ in sampled alone: 2 gives i32, 1 gives the sampler handle
  // type.
  ImageDescription Sampled = Storage;
  Sampled.sampled = 1;
  Types.addImage(13, Sampled);
  Types.addSampledImage(14, 13);

  EXPECT_EQ(G.getOrCreateTypeForId(1, false), G.i32Ty);
  EXPECT_EQ(G.getOrCreateTypeForId(2, false), G.i32Ty);
  EXPECT_EQ(G.getOrCreateTypeForId(2, true), G.i16Ty); // cached apart
  // Asked again after the 16-bit form: a cache keyed by id alone would return i16 here.
  EXPECT_EQ(G.getOrCreateTypeForId(2, false), G.i32Ty);
  EXPECT_EQ(G.getOrCreateTypeForId(11, false), G.i16Ty);
  EXPECT_EQ(G.getOrCreateTypeForId(4, false), G.halfTy);
  EXPECT_EQ(G.getOrCreateTypeForId(5, false),
            FixedVectorType::get(G.floatTy, 4));
  // The flag reaches the element type through ids 6, 5 and 3: id 3 is a plain float, yet the
  // columns hold halves.
  EXPECT_EQ(G.getOrCreateTypeForId(6, true),
            ArrayType::get(FixedVectorType::get(G.halfTy, 4), 3));
  Type *S = G.getOrCreateTypeForId(8, false);
  EXPECT_EQ(S, StructType::get(FixedVectorType::get(G.floatTy, 4), G.i32Ty,
                               ArrayType::get(G.i32Ty, 5)));
  EXPECT_FALSE(cast<StructType>(S)->isPacked());
  Type *P = G.getOrCreateTypeForId(9, false);
  EXPECT_TRUE(P->isPointerTy());
  EXPECT_EQ(G.getOrCreateTypeForId(9, false), P);
  // An LLVM `ptr` does not carry its pointee, so the struct has to come from the record.
  EXPECT_EQ(G.getPointeeTypeForId(9, false), S);
  EXPECT_EQ(G.getPointeeTypeForId(8, false), nullptr);
  EXPECT_EQ(G.getOrCreateTypeForId(12, false), G.i32Ty);
  EXPECT_EQ(G.getOrCreateTypeForId(13, false), G.samplerHandleType);
  EXPECT_EQ(G.getOrCreateTypeForId(14, false), G.samplerHandleType);
  EXPECT_EQ(G.getOrCreateTypeForId(99, false), nullptr);

  EXPECT_TRUE(G.isBufferPointerId(9));
  EXPECT_FALSE(G.isBufferPointerId(10));
  EXPECT_FALSE(G.isBufferPointerId(8));
  EXPECT_TRUE(G.isWorkgroupPointerRecord(*Types.getRecord(10)));
  // Same record, but a generator outside SPIR-V mode answers no.
  LLVMIRGen &Glsl = generator(4);
  Glsl.typeManager = &Types;
  EXPECT_FALSE(Glsl.isWorkgroupPointerRecord(*Types.getRecord(10)));

  Types.addPhysicalPointer(15, 3, {});
  EXPECT_EQ(G.getOrCreateTypeForId(15, false), G.getVkPointerType());
}

} // namespace vglc_test
