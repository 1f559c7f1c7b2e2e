//===- VGPUFoldGPUTest.cpp - GPU integer and floating-point intrinsics ----===//
#include "llvm/VGPU/VGPUCommon.h"

#include "FoldTestSupport.h"
#include "intrinsics/GPUHalf.h"
#include "intrinsics/GPUMathEmulator.h"
#include "intrinsics/GPUNumberFormats.h"
#include "llvm/VGPU/GpuFloat.h"

using namespace llvm;
using namespace vgpu::test;
namespace VI = vgpu::Intrinsic;

namespace {

// The half pattern of a float that half holds exactly.
uint64_t halfBits(uint32_t FloatBits) {
  // Works on raw bit patterns from end to end, so signed zeros and NaN payloads are not passed
  // through host floating point. 1.0f, 0x3F800000, comes back as 0x3C00.
  APFloat F(APFloat::IEEEsingle(), APInt(32, FloatBits));
  bool Loses = false;
  // The rounding direction has no effect while the input fits half exactly, which is the caller's
  // duty; Loses is therefore not looked at.
  F.convert(APFloat::IEEEhalf(), RoundingMode::TowardZero, &Loses);
  return F.bitcastToAPInt().getZExtValue();
}

class GPUIntegerFold : public FoldTest {
protected:
  // Declares the intrinsic and folds it over integer constants. Ty is the overload type and is
  // ignored for an intrinsic that is not overloaded, so such callers may pass null. A null result
  // means that the fold declined.
  Constant *call(unsigned ID, Type *Ty, ArrayRef<uint64_t> Values,
                 Type *Result = nullptr) {
    Function *F = VI::isOverloaded(ID) ? ours(ID, {Ty}) : ours(ID);
    SmallVector<Constant *, 3> Ops;
    // Operand types come from the declared signature, so a row can list plain integers even where
    // a selector or shift differs in type from T0. A row must not hold more operands than the
    // intrinsic has parameters.
    for (unsigned I = 0; I != Values.size(); ++I)
      Ops.push_back(ci(F->getFunctionType()->getParamType(I), Values[I]));
    return fold(F, Ops);
  }
};

TEST_F(GPUIntegerFold, Cases) {
  // Some rows traced: clzs counts leading bits equal to the sign bit, so 0x80000000 gives 1 and
  // all ones give 32. usub_shr of 1 and 2 halves -1 to -1, keeping the borrow. smul24 reads
  // 0xFFFFFF as -1, times 3 is -3. imad gives -1 * 65535 = 0xFFFF0001, one factor being
  // sign-extended from 16 bits. mmadsh takes the high half of its second operand as -1: 2 * -1 + 5
  // = 3. msad reads byte 200 as -56, and |-56 - 10| = 66.
  struct Case {
    unsigned ID;
    unsigned Width; // of T0
    std::vector<uint64_t> Ops;
    uint64_t Out;
  } Cases[] = {
      {VI::vgpu_bfrev, 32, {1}, 0x80000000},
      {VI::vgpu_bfrev, 16, {1}, 0x8000},
      {VI::vgpu_bfrev, 32, {0}, 0},
      {VI::vgpu_clzs, 32, {0}, 32},
      {VI::vgpu_clzs, 32, {1}, 31},
      {VI::vgpu_clzs, 32, {0x40000000}, 1},
      {VI::vgpu_clzs, 32, {0x80000000}, 1},
      {VI::vgpu_clzs, 32, {0xFFFFFFFF}, 32},
      {VI::vgpu_extract_hi, 0, {0x1122334455667788}, 0x11223344},
      {VI::vgpu_extract_lo, 0, {0x1122334455667788}, 0x55667788},
      {VI::vgpu_imax, 32, {0xFFFFFFFF, 1}, 1},
      {VI::vgpu_umax, 32, {0xFFFFFFFF, 1}, 0xFFFFFFFF},
      {VI::vgpu_imin, 32, {0xFFFFFFFF, 1}, 0xFFFFFFFF},
      {VI::vgpu_umin, 32, {0xFFFFFFFF, 1}, 1},
      {VI::vgpu_iadd_sat, 32, {0x7FFFFFFF, 1}, 0x7FFFFFFF},
      {VI::vgpu_iadd_sat, 32, {0x80000000, 0xFFFFFFFF}, 0x80000000},
      {VI::vgpu_isub_sat, 32, {0x80000000, 1}, 0x80000000},
      {VI::vgpu_uadd_sat, 32, {0xFFFFFFFF, 1}, 0xFFFFFFFF},
      {VI::vgpu_usub_sat, 32, {1, 2}, 0},
      {VI::vgpu_usub_sat, 32, {5, 3}, 2},
      {VI::vgpu_iadd_shr, 32, {0x7FFFFFFF, 1}, 0x40000000},
      {VI::vgpu_iadd_shr, 32, {0xFFFFFFFF, 0xFFFFFFFE}, 0xFFFFFFFE},
      {VI::vgpu_uadd_shr, 32, {0xFFFFFFFF, 1}, 0x80000000},
      {VI::vgpu_usub_shr, 32, {1, 2}, 0xFFFFFFFF},
      {VI::vgpu_isub_shr, 32, {0x80000000, 1}, 0xBFFFFFFF},
      // 64-bit forms are exact.
      {VI::vgpu_uadd_sat, 64, {~0ull, 1}, ~0ull},
      {VI::vgpu_uadd_shr, 64, {~0ull, 1}, 0x8000000000000000},
      {VI::vgpu_mulhi, 0, {0xFFFFFFFF, 0xFFFFFFFF}, 0xFFFFFFFE},
      {VI::vgpu_mulshi, 0, {0xFFFFFFFF, 0xFFFFFFFF}, 0},
      {VI::vgpu_mul16, 0, {0xFFFF, 2}, 0xFFFFFFFE},
      {VI::vgpu_umul16, 0, {0xFFFF, 2}, 0x1FFFE},
      {VI::vgpu_umull16, 32, {0x1FFFF, 2}, 0x1FFFE},
      {VI::vgpu_smul24, 32, {0xFFFFFF, 3}, 0xFFFFFFFD},
      {VI::vgpu_umul24, 32, {0x1FFFFFF, 2}, 0x1FFFFFE},
      {VI::vgpu_compose_i64, 0, {0x55667788, 0x11223344}, 0x1122334455667788},
      {VI::vgpu_iabsneg, 32, {0x80000000, 0}, 0x80000000},
      {VI::vgpu_iabsneg, 32, {uint32_t(-7), 0}, 7},
      {VI::vgpu_iabsneg, 32, {7, 1}, uint32_t(-7)},
      {VI::vgpu_iabsneg, 32, {7, 2}, uint32_t(-7)},
      {VI::vgpu_imad, 32, {0xFFFF, 0xFFFF, 0}, 0xFFFF0001},
      {VI::vgpu_umad, 32, {0xFFFF, 0xFFFF, 1}, 0xFFFE0002},
      {VI::vgpu_mmadsh, 32, {2, 0xFFFF0000, 5}, 3},
      {VI::vgpu_umadsh, 32, {2, 0xFFFF0000, 5}, 0x20003},
      {VI::vgpu_msad, 0, {200, 10, 0}, 66},
      {VI::vgpu_msad, 0, {0x80, 0, 1}, 129},
  };
  for (const Case &C : Cases) {
    // Width 0 marks an intrinsic without an overload type.
    Type *Ty = C.Width ? Type::getIntNTy(*Ctx, C.Width) : nullptr;
    Constant *R = call(C.ID, Ty, C.Ops);
    // Stops at a declined fold, since bits() needs a constant to read.
    ASSERT_NE(R, nullptr) << VI::getBaseName(C.ID).str();
    EXPECT_EQ(bits(R), C.Out) << VI::getBaseName(C.ID).str() << " " << C.Ops[0];
  }
}

// The bit number wraps instead of running off the value: 32 selects bit 0 of a 32-bit operand, and
// 17 selects bit 1 of a 16-bit one. For the 64-bit row the result is 0 although bit 40 is set,
// which matches 40 wrapping to 8.
TEST_F(GPUIntegerFold, GetBit) {
  struct Case {
    unsigned Width;
    uint64_t A, N, Out;
  } Cases[] = {{32, 0x80000000, 31, 1},
               {32, 1, 32, 1},
               {16, 2, 17, 1},
               {16, 2, 16, 0},
               {64, 1ull << 40, 40, 0}};
  for (const Case &C : Cases) {
    Constant *R =
        call(VI::vgpu_getbit, Type::getIntNTy(*Ctx, C.Width), {C.A, C.N});
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(bits(R), C.Out) << C.Width << " " << C.N;
  }
}

TEST_F(GPUIntegerFold, Declines) {
  // Selectors 0 to 2 have a meaning, as the table above shows; 3 has none and is not folded.
  EXPECT_EQ(call(VI::vgpu_iabsneg, i32(), {5, 3}), nullptr);
  // A 32-bit computation at another width is left alone.
  EXPECT_EQ(call(VI::vgpu_umul24, i16(), {3, 3}), nullptr);
  EXPECT_EQ(call(VI::vgpu_imad, i64(), {3, 3, 3}), nullptr);
  Function *Imax = ours(VI::vgpu_imax, {i32()});
  EXPECT_EQ(fold(Imax, {ci(i32(), 1), UndefValue::get(i32())}), nullptr);

  useTriple(X86);
  // canConstantFoldCallTo receives nothing but the function, so the declaration is made anew under
  // the triple being tested.
  Imax = ours(VI::vgpu_imax, {i32()});
  EXPECT_FALSE(vgpu::canConstantFoldCallTo(Imax));
  // Both operands are defined here, unlike the undef case above, so the triple alone accounts for
  // the null.
  EXPECT_EQ(fold(Imax, {ci(i32(), 1), ci(i32(), 2)}), nullptr);
  EXPECT_EQ(call(VI::vgpu_imad, i32(), {3, 3, 3}), nullptr);
}

class GPUFloatFold : public FoldTest {
protected:
  // Takes the overload type from the operand: cf selects the float form, ch the half form and cd
  // the double form.
  Constant *unary(unsigned ID, Constant *A) {
    // LLVM's own intrinsics and the VGPU ones share one number space, with the VGPU numbers
    // starting no lower than num_intrinsics. The comparison decides which of the two declares the
    // function.
    Function *F = ID < Intrinsic::num_intrinsics
                      ? llvmIntrinsic(Intrinsic::ID(ID), {A->getType()})
                      : ours(ID, {A->getType()});
    return fold(F, {A});
  }
};

TEST_F(GPUFloatFold, Exp2ThroughTheUnitModelFromMk3) {
  // An operand on which the unit model and the host exponential differ.
  uint32_t X = 0;
  // Walks 4096 neighbouring bit patterns upward from 0.1f and stops at the first disagreement.
  // Without such an operand the Mk2 and Mk3 checks below would pass even if the fold picked the
  // wrong routine.
  for (uint32_t B = bitsOf(0.1f); B != bitsOf(0.1f) + 4096; ++B)
    if (vgpu::emulateExp2(B) != vgpu::exp2Fallback(B, 0)) {
      X = B;
      break;
    }
  // Zero can stand for "not found" because the scan starts at the pattern of 0.1f, far above zero.
  ASSERT_NE(X, 0u) << "no operand tells the two exponentials apart";
  useTriple(Mk3);
  EXPECT_EQ(bits(unary(Intrinsic::exp2, cfBits(X))), vgpu::emulateExp2(X));
  useTriple(Mk2);
  EXPECT_EQ(bits(unary(Intrinsic::exp2, cfBits(X))), vgpu::floatExp2(X, 0));
  // Halves use the half routine on every chip.
  for (const char *Triple : {Mk2, Mk3}) {
    useTriple(Triple);
    // The same 0.5 is given to the routine as a float pattern and to the fold as the half pattern
    // 0x3800; the routine's result is narrowed again for the comparison.
    vgpu::GPUHalf Src(bitsOf(0.5f), vgpu::RoundTowardZero, false), Dst;
    vgpu::halfExp2(Dst, Src, 0);
    EXPECT_EQ(bits(unary(Intrinsic::exp2, ch(0x3800))),
              halfBits(Dst.toFloatBits()));
  }
  useTriple(X86);
  EXPECT_EQ(unary(Intrinsic::exp2, cfBits(X)), nullptr);
}

// Expected values come from the runtime routines themselves, so the fold must agree with them bit
// for bit. The inputs separate similar routines: -1.5 has floor -2 but ceiling -1, and 2.5 is a
// tie between 2 and 3.
TEST_F(GPUFloatFold, UnaryRoutines) {
  struct Case {
    unsigned ID;
    uint32_t (*Routine)(uint32_t, uint32_t);
    float In;
  } Cases[] = {
      {VI::vgpu_rcp, vgpu::floatRcp, 3.0f},
      {VI::vgpu_rsq, vgpu::floatRsq, 2.0f},
      {VI::vgpu_floor, vgpu::floatFloor, -1.5f},
      {VI::vgpu_fceil, vgpu::floatCeil, -1.5f},
      {VI::vgpu_trunc, vgpu::floatTrunc, -1.5f},
      {VI::vgpu_roundaz, vgpu::floatRoundAZ, 2.5f},
      {VI::vgpu_roundne, vgpu::floatRoundNE, 2.5f},
      {Intrinsic::sqrt, vgpu::floatSqrt, 2.0f},
      {Intrinsic::sin, vgpu::floatSin, 1.0f},
      {Intrinsic::cos, vgpu::floatCos, 1.0f},
      {Intrinsic::log2, vgpu::floatLog2, 3.0f},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(bits(unary(C.ID, cf(C.In))), C.Routine(bitsOf(C.In), 0)) << C.In;
  EXPECT_EQ(bits(unary(VI::vgpu_sign, cf(-3.0f))), bitsOf(-1.0f));
  // The GPU's square root of a negative is its own value, not a zero.
  EXPECT_EQ(bits(unary(Intrinsic::sqrt, cf(-1.0f))),
            vgpu::floatSqrt(bitsOf(-1.0f), 0));
  // Doubles are not GPU formats and the name folder does not know these.
  EXPECT_EQ(unary(VI::vgpu_rcp, cd(2.0)), nullptr);
  EXPECT_EQ(unary(VI::vgpu_tan, cf(1.0f)), nullptr);
}

// The negative denormal shows that flushing comes before the operation: the floor of an unflushed
// 0x8001 would be -1, 0xBC00, not negative zero.
TEST_F(GPUFloatFold, HalfOperands) {
  // A denormal operand enters as a zero of its sign; fabs keeps it.
  EXPECT_EQ(bits(unary(VI::vgpu_floor, ch(0x8001))), 0x8000u);
  EXPECT_EQ(bits(unary(VI::vgpu_floor, ch(0x0001))), 0x0000u);
  EXPECT_EQ(bits(unary(Intrinsic::fabs, ch(0x8001))), 0x0001u);
  // Every NaN enters as the positive quiet NaN.
  vgpu::GPUHalf NaN(0x7FC00000, vgpu::RoundTowardZero, false), Dst;
  vgpu::halfRcp(Dst, NaN, 0);
  uint64_t Expected = halfBits(Dst.toFloatBits());
  // 0xFE01 has its sign bit and a payload bit set, yet must give the same result as the plain
  // 0x7E00 below.
  EXPECT_EQ(bits(unary(VI::vgpu_rcp, ch(0xFE01))), Expected);
  EXPECT_EQ(bits(unary(VI::vgpu_rcp, ch(0x7E00))), Expected);
  // 0x4000 is 2.0 in half, and its reciprocal 0.5 is 0x3800. The type is checked too, since the
  // routines work through float patterns.
  Constant *R = unary(VI::vgpu_rcp, ch(0x4000));
  EXPECT_TRUE(R->getType()->isHalfTy());
  EXPECT_EQ(bits(R), 0x3800u);
  EXPECT_EQ(unary(VI::vgpu_rcp, UndefValue::get(f16())), nullptr);
}

TEST_F(GPUFloatFold, MinMax) {
  Function *Min = ours(VI::vgpu_min, {f32()});
  Function *Max = ours(VI::vgpu_max, {f32()});
  Constant *NaN = cfBits(0x7FC00000), *NaN2 = cfBits(0x7FC00001);
  Constant *One = cf(1.0f), *Pz = cf(0.0f), *Nz = cf(-0.0f);
  // When the operands compare equal the first is returned, so the order of the two zeros decides
  // the sign. One NaN yields the other operand; two NaNs yield the second.
  struct Case {
    Function *F;
    Constant *A, *B, *Out;
  } Cases[] = {
      {Min, NaN, One, One},
      {Min, One, NaN, One},
      {Min, NaN, NaN2, NaN2},
      {Min, Pz, Nz, Pz},
      {Min, Nz, Pz, Nz},
      {Max, Pz, Nz, Pz},
      {Max, Nz, Pz, Nz},
      {Min, cf(2.0f), One, One},
      {Max, One, cf(2.0f), cf(2.0f)},
  };
  // Compares addresses. Constants are uniqued within a context, so this tells apart zeros of
  // different sign and NaNs of different payload.
  for (const Case &C : Cases)
    EXPECT_EQ(fold(C.F, {C.A, C.B}), C.Out);
  // Denormals compare as zeros from Mk2 on: the first operand stays.
  Constant *Tiny = cfBits(1);
  EXPECT_EQ(fold(Min, {Tiny, Pz}), Tiny);
  useTriple(Mk1);
  Min = ours(VI::vgpu_min, {f32()});
  // The expected result is matched by address, so the constants are made again together with the
  // function after the triple changes. On Mk1 the smallest denormal counts as greater than zero,
  // and the minimum is Pz.
  Tiny = cfBits(1);
  Pz = cf(0.0f);
  EXPECT_EQ(fold(Min, {Tiny, Pz}), Pz);
  EXPECT_EQ(fold(ours(VI::vgpu_min, {f16()}), {ch(0x3C00), ch(0x4000)}),
            nullptr);
}

TEST_F(GPUFloatFold, AbsNeg) {
  Function *F = ours(VI::vgpu_absneg, {f32()});
  // Selector 0 gives the absolute value, 1 the negation and 2 the negated absolute value. For -2.5
  // the first two agree; the double case below, 2.0 to -2.0, tells them apart.
  struct Case {
    unsigned Selector;
    float Out;
  } Cases[] = {{0, 2.5f}, {1, 2.5f}, {2, -2.5f}};
  for (const Case &C : Cases)
    EXPECT_EQ(bits(fold(F, {cf(-2.5f), ci(i32(), C.Selector)})), bitsOf(C.Out));
  EXPECT_EQ(fold(F, {cf(-2.5f), ci(i32(), 3)}), nullptr);
  Function *D = ours(VI::vgpu_absneg, {f64()});
  EXPECT_TRUE(
      cast<ConstantFP>(fold(D, {cd(2.0), ci(i32(), 1)}))->isExactlyValue(-2.0));
  EXPECT_EQ(fold(ours(VI::vgpu_absneg, {f16()}), {ch(0x3C00), ci(i32(), 1)}),
            nullptr);
}

TEST_F(GPUFloatFold, MadRoundsTwiceInTheContextMode) {
  // (1 + 2^-23) * (2 - 2^-22) = 2 - 2^-45: 2.0 to nearest, just below toward
  // zero.
  Constant *A = cfBits(0x3F800001), *B = cfBits(0x3FFFFFFE), *Z = cf(0.0f);
  Function *Mad = ours(VI::vgpu_mad, {f32()});
  EXPECT_EQ(bits(fold(Mad, {A, B, Z})), 0x40000000u);
  // The product rounds before the sum: a fused result would be 2^-24.
  Constant *S = cfBits(0x3F800800), *C = cf(-(1.0f + 1.0f / 2048));
  EXPECT_EQ(bits(fold(Mad, {S, S, C})), 0u);
  // Mk1 rounds toward zero, so the same product stops one step below 2.0, at 0x3FFFFFFF.
  useTriple(Mk1);
  Mad = ours(VI::vgpu_mad, {f32()});
  A = cfBits(0x3F800001);
  B = cfBits(0x3FFFFFFE);
  Z = cf(0.0f);
  EXPECT_EQ(bits(fold(Mad, {A, B, Z})), 0x3FFFFFFFu);
  EXPECT_EQ(fold(Mad, {A, B, UndefValue::get(f32())}), nullptr);
}

} // namespace
