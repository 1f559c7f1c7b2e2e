// Operands and value descriptions: default swizzles, component counts,
// flag words from the creators, copies and the checked component slots.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/IROperand.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <gtest/gtest.h>

#include <memory>

using namespace llvm;

namespace vglc_test {

// This fixture has the same name as the class it tests and hides it inside the tests, so they
// write ::IROperand for the real one. It holds a context, a module and a description store, and
// its helpers make descriptions either with real storage behind them or with nothing but a count.
// Their owning pointers give descriptions back to the store, so the store must outlive them.
class IROperand : public ::testing::Test {
protected:
  IROperand() : M("m", Ctx) {}
  // A description of storage holding Ty.
  IRValueInfoPtr storage(Type *Ty) {
    auto *G = new GlobalVariable(M, Ty, false, GlobalValue::ExternalLinkage,
                                 nullptr, "g");
    auto Info = Store.make();
    Info->value = G;
    // The global's pointer type does not tell what it points to, so the stored type is recorded
    // beside it.
    Info->storageType = Ty;
    return Info;
  }
  IRValueInfoPtr counted(int32_t Count) {
    auto Info = Store.make();
    Info->componentCount = Count;
    return Info;
  }
  static std::vector<uint32_t> lanes(const ::IROperand &Op) {
    // The two pointers select the vector's range constructor, which copies the four lanes.
    return {Op.swizzle, Op.swizzle + 4};
  }

  // The order matters: members are destroyed in reverse, so the module goes before the context it
  // lives in.
  LLVMContext Ctx;
  Module M;
  IRValueInfoStore Store;
};

TEST_F(IROperand, DefaultSwizzlesAndCounts) {
  Type *F = Type::getFloatTy(Ctx);
  struct Case {
    Type *Storage;
    // The value 4 marks an empty lane. Two floats give {0, 1, 4, 4}; an array is counted by its
    // element, and a vector of eight is cut to the four lanes there are.
    std::vector<uint32_t> Lanes;
    unsigned Count;
  } Cases[] = {
      {F, {0, 4, 4, 4}, 1},
      {FixedVectorType::get(F, 2), {0, 1, 4, 4}, 2},
      {FixedVectorType::get(F, 3), {0, 1, 2, 4}, 3},
      {ArrayType::get(FixedVectorType::get(F, 4), 3), {0, 1, 2, 3}, 4},
      {FixedVectorType::get(F, 8), {0, 1, 2, 3}, 4},
  };
  for (const Case &C : Cases) {
    ::IROperand Op(storage(C.Storage), 0u);
    EXPECT_EQ(lanes(Op), C.Lanes);
    EXPECT_EQ(Op.getComponentCount(), C.Count);
    EXPECT_TRUE(Op.isDefaultSwizzle());
    EXPECT_TRUE(Op.hasNoEmptyLane());
  }
  // No value and count 0: the lanes stay 0, 1, 2, 3.
  ::IROperand Empty(counted(0), 0u);
  EXPECT_EQ(lanes(Empty), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(Empty.hasNoEmptyLane());
  EXPECT_EQ(Empty.getComponentCount(), 0u);
  // A description's own count of two or more is the count.
  ::IROperand Wide(counted(9), 0u);
  EXPECT_EQ(Wide.getComponentCount(), 9u);
  EXPECT_EQ(lanes(Wide), (std::vector<uint32_t>{0, 1, 2, 3}));
  // Held by value, the count comes from the description alone.
  ::IROperand ByValue(storage(FixedVectorType::get(F, 3)), 0u);
  ByValue.info->componentCount = 1;
  ByValue.flags |= OperandHeldByValue;
  // The storage type says three components, but with the held-by-value flag the count set on the
  // description wins.
  EXPECT_EQ(ByValue.getComponentCount(), 1u);
  ByValue.swizzle[1] = EmptyLane;
  // Lanes past the component count are ignored. With a count of 1 the empty lane 1 does not
  // matter; once the flag is cleared the count is 3 again and the same lane counts.
  EXPECT_TRUE(ByValue.hasNoEmptyLane());
  ByValue.flags &= ~OperandHeldByValue;
  EXPECT_FALSE(ByValue.hasNoEmptyLane());
  EXPECT_FALSE(ByValue.isDefaultSwizzle());
  ::IROperand Default;
  EXPECT_EQ(lanes(Default), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(Default.flags, 0u);
}

// In the accepted rows each lane names its own position or is empty; exchanged, skipped or
// repeated lanes are refused.
TEST_F(IROperand, IdentitySwizzles) {
  struct Case {
    uint32_t Lanes[4];
    bool Identity;
  } Cases[] = {
      {{4, 4, 4, 4}, true},  {{0, 4, 4, 4}, true},  {{0, 1, 4, 4}, true},
      {{0, 1, 2, 3}, true},  {{1, 0, 4, 4}, false}, {{0, 2, 4, 4}, false},
      {{0, 1, 2, 2}, false}, {{1, 4, 4, 4}, false},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(isIdentitySwizzle(C.Lanes), C.Identity)
        << C.Lanes[0] << C.Lanes[1] << C.Lanes[2] << C.Lanes[3];
}

TEST_F(IROperand, FlagWords) {
  struct Case {
    uint32_t Creator, Flags;
  } Cases[] = {
      {0, 0},
      {CreatorSixteenBit, 3},
      {CreatorEightBit | CreatorSixteenBit | CreatorSigned,
       2 | OperandSigned},
      {CreatorUnsigned | CreatorBoolean, OperandUnsigned | OperandBoolean},
      {0xFFFFFFFFu & ~CreatorEightBit,
       3 | OperandSigned | OperandUnsigned | OperandBoolean},
  };
  // The eight-bit request wins over the sixteen-bit one and gives 2 in the low bits, where
  // sixteen-bit alone gives 3. Creator bits without a counterpart in the operand's flags are
  // dropped, as the last row shows.
  for (const Case &C : Cases)
    EXPECT_EQ(::IROperand(counted(1), C.Creator).flags, C.Flags) << C.Creator;

  EXPECT_EQ(::IROperand(counted(1), PrecisionMode::EightBit, true, false).flags,
            2u | OperandSigned);
  EXPECT_EQ(::IROperand(counted(1), true, false, true).flags,
            3u | OperandUnsigned);
  EXPECT_EQ(::IROperand(counted(1), false, false, false).flags, 0u);

  // False clears a bit that was already set rather than leaving it alone. In the next check true
  // sets bits, and the sixteen-bit request stays beside the eight-bit one.
  EXPECT_EQ(makeOperandFlags(0xFFFFFFFFu, false, false, false),
            0xFFFFFFFFu & ~(CreatorEightBit | CreatorSigned | CreatorUnsigned));
  EXPECT_EQ(makeOperandFlags(CreatorSixteenBit, true, true, false),
            CreatorSixteenBit | CreatorEightBit | CreatorSigned);
}

// A copy gets its own descriptions from the same store, while the IR values they point to are
// shared.
TEST_F(IROperand, CopiesOwnTheirDescriptions) {
  auto Op = std::make_unique<::IROperand>(
      storage(FixedVectorType::get(Type::getFloatTy(Ctx), 2)),
      CreatorSigned | CreatorSixteenBit);
  Op->extraInfo = counted(3);
  Op->flags |= OperandBypassRecords | OperandOwnerBit;
  Op->swizzle[0] = 1;
  Op->swizzle[1] = 0;
  Op->info->setComponent(1, ConstantInt::get(Type::getInt32Ty(Ctx), 7));
  ::IROperand Copy(*Op);
  EXPECT_NE(Copy.info.get(), Op->info.get());
  EXPECT_NE(Copy.extraInfo.get(), Op->extraInfo.get());
  EXPECT_EQ(Copy.extraInfo->componentCount, 3);
  EXPECT_EQ(Copy.info->getComponent(1), Op->info->getComponent(1));
  EXPECT_EQ(lanes(Copy), (std::vector<uint32_t>{1, 0, 4, 4}));
  EXPECT_EQ(Copy.flags, 3u | OperandSigned); // bits 0-8 only
  EXPECT_EQ(Copy.info.getStore(), &Store);
  EXPECT_EQ(Copy.extraInfo.getStore(), &Store);
  // Destroying the original before the last check shows that the copy does not lean on its
  // descriptions.
  Op.reset();
  EXPECT_EQ(Copy.info->getComponentCount(), 2u);
}

// The store hands out dropped descriptions again, so addresses are compared to follow one object
// from owner to owner. Every field must be reset on the way, or state from an earlier variable
// would leak into a new one.
TEST_F(IROperand, StoreReusesHandedBackDescriptionsAsNew) {
  Value *V = ConstantInt::get(Type::getInt32Ty(Ctx), 1);
  IRValueInfoPtr A = storage(Type::getFloatTy(Ctx));
  A->componentCount = 3;
  A->location = 7;
  A->setComponent(15, V);
  IRValueInfoPtr B = Store.make(*A);
  EXPECT_NE(B.get(), A.get());
  EXPECT_EQ(B->location, 7);
  EXPECT_EQ(B->getComponent(15), V);

  // A dropped description comes back from the next make, reset.
  IRValueInfo *Dropped = A.get();
  // Assigning null gives the description back. The raw pointer is kept for comparing addresses.
  A = nullptr;
  EXPECT_FALSE(A);
  IRValueInfoPtr C = Store.make();
  EXPECT_EQ(C.get(), Dropped);
  EXPECT_EQ(C->value, nullptr);
  EXPECT_EQ(C->storageType, nullptr);
  EXPECT_EQ(C->componentCount, 0);
  EXPECT_EQ(C->location, -1);
  EXPECT_EQ(C->getComponent(15), nullptr);
  EXPECT_EQ(B->getComponent(15), V);

  // A move hands ownership over once; assigning over an owner drops what
  // it held.
  IRValueInfo *Held = B.get();
  IRValueInfoPtr D = std::move(B);
  EXPECT_FALSE(B);
  EXPECT_EQ(D.get(), Held);
  EXPECT_EQ(D.getStore(), &Store);
  // D gives up Held and takes over Dropped, so Held is the one description free for the next make.
  D = std::move(C);
  EXPECT_EQ(D.get(), Dropped);
  // The declarators run from left to right: E receives Held, and F needs a description that is
  // neither of the two in use.
  IRValueInfoPtr E = Store.make(), F = Store.make();
  EXPECT_EQ(E.get(), Held);
  EXPECT_NE(F.get(), Held);
  EXPECT_NE(F.get(), Dropped);

  // Once retired, nothing dropped is handed out again.
  Store.retire();
  IRValueInfo *Last = F.get();
  F.reset();
  IRValueInfoPtr G = Store.make();
  EXPECT_NE(G.get(), Last);
  EXPECT_EQ(G->location, -1);
}

// Slots run from 0 to 15. An unset slot reads as null, while index 16 is fatal for reading and
// writing alike.
TEST_F(IROperand, ComponentSlotsAreChecked) {
  IRValueInfo Info;
  EXPECT_EQ(Info.location, -1);
  Value *V = ConstantInt::get(Type::getInt32Ty(Ctx), 1);
  Info.setComponent(15, V);
  EXPECT_EQ(Info.getComponent(15), V);
  EXPECT_EQ(Info.getComponent(0), nullptr);
  EXPECT_THROW(Info.setComponent(16, V), vgpu::FatalError);
  EXPECT_THROW(Info.getComponent(16), vgpu::FatalError);
  // A pointer without its storage type counts one component.
  Info.value = ConstantPointerNull::get(PointerType::get(Ctx, 0));
  EXPECT_EQ(Info.getComponentCount(), 1u);
}

} // namespace vglc_test
