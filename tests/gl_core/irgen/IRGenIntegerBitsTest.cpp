// Integer bit built-ins: findLSB/findMSB on edge values and sweeps (run on
// the host), the carries, borrows and wide products in their out-operand
// and structure forms, the complement, and the structure results.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"
#include "JitHarness.h"

#include "gl_core/irgen/TypeManager.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

#include <random>

using namespace llvm;

namespace vglc_test {

namespace {
// __builtin_ctz is undefined for 0, so zero is tested first and gives -1, the answer for a word
// with no set bit. An input of 8 gives 3.
int32_t findLSB(uint32_t X) { return X ? __builtin_ctz(X) : -1; }
// __builtin_clz counts from the top, so 31 minus it is the bit's index from the bottom: 0x00F0 has
// 24 leading zeros and gives 7. Zero is kept away from the built-in, which is undefined there.
int32_t findMSBu(uint32_t X) { return X ? 31 - __builtin_clz(X) : -1; }
// The signed form looks for the highest bit that differs from the sign bit, so a negative value is
// complemented first. Both 0 and -1 then leave no set bit and give -1, while -2 becomes 1 and
// gives 0.
int32_t findMSBs(int32_t X) {
  uint32_t U = X < 0 ? ~uint32_t(X) : uint32_t(X);
  return U ? 31 - __builtin_clz(U) : -1;
}
} // namespace

// Jit compiles a finished function and runs it on the host. Types is attached to a generator in
// the structure test alone, where results are built from type ids.
class IRGenIntegerBits : public IRGenFixture {
protected:
  JitHarness Jit;
  TypeManager Types;
};

// One function returns six results and is compiled once, then run for each value. Judged by the
// host functions they are compared with, code 113 is findLSB, 114 the unsigned findMSB and 115 the
// signed one.
TEST_F(IRGenIntegerBits, FindBitOnEdgeValuesAndSweeps) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "find", {G.i32Ty, G.i16Ty});
  IROperand *X = valuesOperand(G, {F->getArg(0)}, S);
  IROperand *H = valuesOperand(G, {F->getArg(1)}, S | Half);
  std::vector<const Value *> Results;
  // The push order fixes the indexes used in Check: 0 to 2 are the 32-bit results, 3 to 5 the
  // 16-bit ones, each group in code order.
  for (unsigned Code : {113u, 114u, 115u})
    Results.push_back(G.emitFindBit(X, Code)->info->getComponent(0));
  for (unsigned Code : {113u, 114u, 115u}) {
    IROperand *R = G.emitFindBit(H, Code);
    EXPECT_EQ(R->getPrecisionMode(), Half);
    EXPECT_TRUE(R->flags & S);
    Results.push_back(R->info->getComponent(0));
  }
  // 116 is an add-with-carry code, as the carry test below uses it, and emitFindBit must refuse
  // it.
  EXPECT_THROW(G.emitFindBit(X, 116), vgpu::FatalError);
  JitKernel K = Jit.compile(*F, Results);
  ASSERT_TRUE(K.valid());
  auto Check = [&](uint32_t V) {
    SCOPED_TRACE(V);
    // Both parameters come from the same V, the second cut to its low half. For 0x10000 the 32-bit
    // findLSB gives 16 while the 16-bit one sees zero and gives -1.
    std::vector<uint64_t> Out = K.run({V, V & 0xFFFF});
    EXPECT_EQ(int32_t(Out[0]), findLSB(V));
    EXPECT_EQ(int32_t(Out[1]), findMSBu(V));
    EXPECT_EQ(int32_t(Out[2]), findMSBs(int32_t(V)));
    uint16_t L = uint16_t(V);
    // The 16-bit results are narrowed before the comparison, so 0xFFFF reads as -1 whatever the
    // upper bits of the 64-bit slot hold.
    EXPECT_EQ(int16_t(Out[3]), L ? __builtin_ctz(L) : -1);
    // L is promoted to 32 bits for __builtin_clz, which adds 16 leading zeros; they are taken off
    // again. For 0x00F0 that is 15 - (24 - 16) = 7.
    EXPECT_EQ(int16_t(Out[4]), L ? 15 - (__builtin_clz(L) - 16) : -1);
    EXPECT_EQ(int16_t(Out[5]), findMSBs(int16_t(L)));
  };
  // 0x8000 tells the widths apart in the signed search: as a positive 32-bit value it gives 15, as
  // the 16-bit -32768 its complement 0x7FFF gives 14.
  for (uint32_t V : {0u, 1u, 2u, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu,
                     0x7FFFFFFFu, 0x00F0u, 0x8000u, 0xFFFFu, 0x10000u})
    Check(V);
  // The fixed seed repeats the same values on every run, so a failure can be reproduced.
  std::mt19937 Rng(27);
  // The random shift of 0 to 31 spreads the highest set bit over the word; unshifted values would
  // have it at bit 31 about half the time.
  for (int I = 0; I < 2000; ++I)
    Check(uint32_t(Rng()) >> (Rng() % 32));
  writeModule(*G.module, "IRGenIntegerBits", "find-bit");
}

TEST_F(IRGenIntegerBits, FindLsbKeepsItsZeroTestOnEveryFamily) {
  // The interface is a copy, so changing its family leaves the fixture's own client as it was.
  VGLC_CLIENT_INTERFACE I = Client.interface();
  I.family = 2;
  auto *C = static_cast<vglc::Context *>(VGLCCreateContext(&I));
  ASSERT_TRUE(C);
  {
    LLVMIRGen &G = generator(4);
    G.context = C;
    Function *F = openFunction(G, "lsb", {G.i32Ty});
    IROperand *R = G.emitFindBit(valuesOperand(G, {F->getArg(0)}, U), 113);
    JitKernel K = Jit.compile(*F, {R->info->getComponent(0)});
    // llvm.ctz has no -1 of its own: for zero it yields the bit width or poison, depending on its
    // flag. The -1 therefore has to come from the select.
    EXPECT_EQ(int32_t(K.run({0})[0]), -1);
    EXPECT_EQ(K.run({8})[0], 3u);
    checkModule(*G.module, "IRGenIntegerBits", "find-lsb-family2",
                "CHECK: [[C:%.*]] = call i32 @llvm.ctz.i32(i32 %0)\n"
                "CHECK-NEXT: [[Z:%.*]] = icmp eq i32 %0, 0\n"
                "CHECK-NEXT: select i1 [[Z]], i32 -1, i32 [[C]]\n");
  }
  // The generator holds a pointer to C through G.context, so the generators are dropped before the
  // context is destroyed.
  Generators.clear();
  VGLCDestroyContext(C);
}

TEST_F(IRGenIntegerBits, CarriesBorrowsAndWideProducts) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "carries", {G.i32Ty, G.i32Ty, G.i16Ty, G.i16Ty});
  IROperand *A = valuesOperand(G, {F->getArg(0)}, U);
  IROperand *B = valuesOperand(G, {F->getArg(1)}, U);
  IROperand *A16 = valuesOperand(G, {F->getArg(2)}, U | Half);
  IROperand *B16 = valuesOperand(G, {F->getArg(3)}, U | Half);
  // Each result gets a global of its own, so a later built-in cannot overwrite an earlier one
  // before the loads at the end.
  IROperand *Carry = globalOperand(G, G.i32Ty, "carry", U);
  IROperand *Borrow = globalOperand(G, G.i32Ty, "borrow", U);
  IROperand *Carry16 = globalOperand(G, G.i16Ty, "carry16", U | Half);
  IROperand *Hi = globalOperand(G, G.i32Ty, "hi", S);
  IROperand *Lo = globalOperand(G, G.i32Ty, "lo", S);
  IROperand *UHi = globalOperand(G, G.i32Ty, "uhi", U);
  IROperand *ULo = globalOperand(G, G.i32Ty, "ulo", U);
  // 116 adds with a carry and 117 subtracts with a borrow. The out operand receives the extra bit,
  // and the type id -1 means no result structure.
  IROperand *Sum = G.emitAddCarrySubBorrow(A, B, Carry, 116, -1, true);
  IROperand *Diff = G.emitAddCarrySubBorrow(A, B, Borrow, 117, -1, true);
  // 16-bit operands add at 32 bits; the carry lands in a 16-bit variable.
  IROperand *Sum16 = G.emitAddCarrySubBorrow(A16, B16, Carry16, 116, -1, true);
  EXPECT_EQ(Sum16->getPrecisionMode(), 0u);
  // With out operands both words go to Hi and Lo, so there is no result operand. 119 multiplies
  // signed and 118 unsigned, although A and B are flagged U both times.
  EXPECT_EQ(G.emitMulExtended(A, B, Hi, Lo, 119, -1), nullptr);
  EXPECT_EQ(G.emitMulExtended(A, B, UHi, ULo, 118, -1), nullptr);
  // The loads must be emitted after the built-ins, or they would read the globals before the
  // stores.
  auto Load = [&](const char *Name, Type *Ty) {
    return G.createLoad(Ty, G.module->getNamedGlobal(Name));
  };
  std::vector<const Value *> R = {
      Sum->info->getComponent(0),  Load("carry", G.i32Ty),
      Diff->info->getComponent(0), Load("borrow", G.i32Ty),
      Sum16->info->getComponent(0), Load("carry16", G.i16Ty),
      Load("hi", G.i32Ty),         Load("lo", G.i32Ty),
      Load("uhi", G.i32Ty),        Load("ulo", G.i32Ty)};
  JitKernel K = Jit.compile(*F, R);
  ASSERT_TRUE(K.valid());
  // The first row wraps to 0 with carry 1, and its signed high word is 0xFFFFFFFF against 0
  // unsigned. In the second, 5 - 7 borrows, and 0x8000 + 0x8000 = 0x10000 shows that the 16-bit
  // sum keeps its seventeenth bit.
  struct Case {
    uint32_t A, B;
    uint16_t A16, B16;
  } Cases[] = {{0xFFFFFFFF, 1, 0xFFFF, 1},
               {5, 7, 0x8000, 0x8000},
               {0x80000000, 0x80000000, 3, 4},
               {0, 0xFFFFFFFF, 0, 0}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.A);
    std::vector<uint64_t> O = K.run({C.A, C.B, C.A16, C.B16});
    uint64_t S64 = uint64_t(C.A) + C.B;
    EXPECT_EQ(O[0], uint32_t(S64));
    EXPECT_EQ(O[1], S64 >> 32);
    EXPECT_EQ(O[2], uint32_t(C.A - C.B));
    EXPECT_EQ(O[3], C.A < C.B ? 1u : 0u);
    EXPECT_EQ(O[4], uint32_t(C.A16) + C.B16);
    EXPECT_EQ(O[5], 0u); // a 32-bit sum of two 16-bit values never carries
    // Each factor is made signed at 32 bits before the product widens to 64, so 0xFFFFFFFF enters
    // as -1. Without the inner casts this would be the unsigned product.
    int64_t P = int64_t(int32_t(C.A)) * int32_t(C.B);
    EXPECT_EQ(O[6], uint32_t(uint64_t(P) >> 32));
    EXPECT_EQ(O[7], uint32_t(P));
    uint64_t UP = uint64_t(C.A) * C.B;
    EXPECT_EQ(O[8], uint32_t(UP >> 32));
    EXPECT_EQ(O[9], uint32_t(UP));
  }
  writeModule(*G.module, "IRGenIntegerBits", "carries");
}

TEST_F(IRGenIntegerBits, ExtendedProductsOfSixteenBitFactors) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "mul16", {G.i16Ty, G.i16Ty});
  IROperand *A = valuesOperand(G, {F->getArg(0)}, S | Half);
  IROperand *B = valuesOperand(G, {F->getArg(1)}, S | Half);
  IROperand *Hi = globalOperand(G, G.i32Ty, "hi", S);
  IROperand *Lo = globalOperand(G, G.i32Ty, "lo", S);
  IROperand *UHi = globalOperand(G, G.i32Ty, "uhi", U);
  IROperand *ULo = globalOperand(G, G.i32Ty, "ulo", U);
  // The operands are flagged S for both calls, so the code alone decides how the factors widen:
  // 119 sign-extends 0xFFFF to -1, 118 zero-extends it to 65535.
  G.emitMulExtended(A, B, Hi, Lo, 119, -1);
  G.emitMulExtended(A, B, UHi, ULo, 118, -1);
  std::vector<const Value *> R;
  for (const char *N : {"hi", "lo", "uhi", "ulo"})
    R.push_back(G.createLoad(G.i32Ty, G.module->getNamedGlobal(N)));
  JitKernel K = Jit.compile(*F, R);
  std::vector<uint64_t> O = K.run({0xFFFF, 0x0002}); // -1 * 2, 65535 * 2
  EXPECT_EQ(O[0], 0xFFFFFFFFu);
  EXPECT_EQ(O[1], 0xFFFFFFFEu);
  EXPECT_EQ(O[2], 0u);
  EXPECT_EQ(O[3], 0x1FFFEu);
}

TEST_F(IRGenIntegerBits, StructureFormsComplementAndErrors) {
  LLVMIRGen &G = generator(4, nullptr, true);
  G.typeManager = &Types;
  // Type 1 is a 32-bit integer, 2 a vector of two of them, 3 a structure of two such vectors, and
  // 4 a structure with a single member, kept for the mismatch at the end.
  Types.addInteger(1, 0, 32, false);
  Types.addVector(2, 1, 2);
  Types.addStruct(3, {{2}, {2}}, 0);
  Types.addStruct(4, {{1}}, 0);
  Function *F = openFunction(G, "spv", {G.i32Ty, G.i32Ty});
  IROperand *A = valuesOperand(G, {F->getArg(0), F->getArg(1)}, U);
  // B holds A's lanes swapped, so each lane combines the same two numbers and sum and product are
  // equal in both lanes.
  IROperand *B = valuesOperand(G, {F->getArg(1), F->getArg(0)}, U);
  IROperand *Sum = G.emitAddCarrySubBorrow(A, B, nullptr, 116, 3, false);
  Value *SV = Sum->info->getComponent(0);
  EXPECT_EQ(SV->getType(), StructType::get(FixedVectorType::get(G.i32Ty, 2),
                                           FixedVectorType::get(G.i32Ty, 2)));
  EXPECT_TRUE(Sum->flags & U);
  IROperand *Prod = G.emitMulExtended(A, B, nullptr, nullptr, 118, 3);
  Value *PV = Prod->info->getComponent(0);
  IROperand *Not = G.emitBitwiseNot(A);
  EXPECT_TRUE(Not->flags & U);
  std::vector<const Value *> R;
  // Members are the outer loop, so the results run sum, low word, carry, high word. Member 0 of
  // the product is the low word, unlike the out-operand form, which takes Hi first.
  for (unsigned M = 0; M < 2; ++M)
    for (Value *S : {SV, PV})
      R.push_back(G.createExtractElement(G.createExtractValue(S, {M}), 1, 0));
  R.push_back(Not->info->getComponent(0));
  JitKernel K = Jit.compile(*F, R);
  std::vector<uint64_t> O = K.run({0xFFFFFFFF, 3}); // lane 1: 3 + 0xFFFFFFFF
  EXPECT_EQ(O[0], 2u);          // sum
  EXPECT_EQ(O[1], 0xFFFFFFFDu); // low word of 3 * 0xFFFFFFFF
  EXPECT_EQ(O[2], 1u);          // carry
  EXPECT_EQ(O[3], 2u);          // high word
  EXPECT_EQ(O[4], 0u);          // ~0xFFFFFFFF

  EXPECT_THROW(G.emitBitwiseNot(valuesOperand(G, {G.oneF32})), vgpu::FatalError);
  // With neither an out operand nor a structure type the carry has nowhere to go, which is fatal;
  // the same holds for the product below.
  EXPECT_THROW(G.emitAddCarrySubBorrow(A, B, nullptr, 116, -1, false),
               vgpu::FatalError);
  EXPECT_THROW(G.emitMulExtended(A, B, nullptr, nullptr, 119, -1),
               vgpu::FatalError);
  IRValueInfo One;
  One.setComponent(0, G.oneI32);
  One.componentCount = 1;
  const IRValueInfo *Two[] = {&One, &One};
  // Two values are offered for structure 4, which has one member.
  EXPECT_THROW(G.buildStructResult(4, Two, 0), vgpu::FatalError);
  // The directives match in emission order. The sum's insertvalue comes before the mulhi call, so
  // the one matched here belongs to the product.
  checkModule(*G.module, "IRGenIntegerBits", "structures",
              "CHECK: call { i32, i1 } @llvm.uadd.with.overflow.i32(\n"
              "CHECK: call i32 @llvm.vgpu.mulhi(\n"
              "CHECK: insertvalue { <2 x i32>, <2 x i32> } undef, <2 x i32> "
              "{{.*}}, 0\n"
              "CHECK: xor i32 -1, %0\n");
}

} // namespace vglc_test
