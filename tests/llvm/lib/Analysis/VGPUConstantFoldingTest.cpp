//===- VGPUConstantFoldingTest.cpp - Call-fold dispatch, conversions, libm ===//
#include "llvm/VGPU/VGPUCommon.h"

#include "FoldTestSupport.h"

#include <cmath>

using namespace llvm;
using namespace vgpu::test;
namespace VI = vgpu::Intrinsic;
using vgpu::canConstantFoldCallTo;

namespace {

class CallFoldDispatch : public FoldTest {};

TEST_F(CallFoldDispatch, Eligibility) {
  Function *SqrtD = llvmIntrinsic(Intrinsic::sqrt, {f64()});
  Function *SqrtV = llvmIntrinsic(Intrinsic::sqrt, {vec(f64(), 2)});
  Function *Clz = ours(VI::clz, {i32()});
  Function *Rcp = ours(VI::vgpu_rcp, {f32()});
  Function *Cos = library("cos", f64(), {f64()});
  Function *Cosl = library("cosl", f64(), {f64()});
  Function *CosF32 = llvmIntrinsic(Intrinsic::cos, {f32()});
  Function *Tan = ours(VI::vgpu_tan, {f32()});
  // On the GPU the scalar double square root is not eligible while the vector form is; the x86
  // half of the test finds the scalar eligible.
  EXPECT_FALSE(canConstantFoldCallTo(SqrtD));
  EXPECT_TRUE(canConstantFoldCallTo(SqrtV));
  EXPECT_TRUE(canConstantFoldCallTo(Clz));
  EXPECT_TRUE(canConstantFoldCallTo(Rcp));
  EXPECT_TRUE(canConstantFoldCallTo(Cos));
  EXPECT_FALSE(canConstantFoldCallTo(Cosl));
  EXPECT_TRUE(canConstantFoldCallTo(CosF32));
  EXPECT_FALSE(canConstantFoldCallTo(Tan));

  useTriple(X86);
  // The earlier declarations died with their context, so they are fetched again before use.
  SqrtD = llvmIntrinsic(Intrinsic::sqrt, {f64()});
  Clz = ours(VI::clz, {i32()});
  CosF32 = llvmIntrinsic(Intrinsic::cos, {f32()});
  EXPECT_TRUE(canConstantFoldCallTo(SqrtD));
  EXPECT_FALSE(canConstantFoldCallTo(Clz));
  EXPECT_FALSE(canConstantFoldCallTo(ours(VI::vgpu_rcp, {f32()})));
  // The cos intrinsic on f32 is a candidate only under the GPU triple, unlike sqrt on f64, which
  // goes the other way.
  EXPECT_FALSE(canConstantFoldCallTo(CosF32));
  // A name alone does not make an intrinsic foldable.
  EXPECT_FALSE(canConstantFoldCallTo(library("llvm.cos.f32", f32(), {f32()})));
  // Not eligible here, yet a direct fold works on any target.
  EXPECT_EQ(bits(fold(Clz, {ci(i32(), 1)})), 31u);
  EXPECT_EQ(bits(fold(ours(VI::ctz, {i32()}), {ci(i32(), 8)})), 3u);
  // Eligibility and folding are separate questions: canConstantFoldCallTo is a filter, and fold
  // does not repeat its answer for these intrinsics.
  EXPECT_EQ(bits(fold(ours(VI::iabs, {i32()}), {ci(i32(), uint64_t(-5))})), 5u);
}

TEST_F(CallFoldDispatch, OperandCountsKindsAndTargets) {
  Function *Sad = ours(VI::vgpu_sad, {i32()});
  EXPECT_TRUE(canConstantFoldCallTo(Sad));
  Constant *I = ci(i32(), 1);
  // An unexpected number of operands gives null; the surplus operand is not ignored. The same
  // holds for exp without an argument.
  EXPECT_EQ(fold(Sad, {I, I, I, I}), nullptr);
  EXPECT_EQ(fold(library("exp", f64(), {}), {}), nullptr);

  Function *Conv = ours(VI::vorx_s162s32, {i32(), i16()});
  // The operands are the source, the saturation flag and the rounding mode, in the order that
  // VendorConversionFold uses later.
  Constant *Ops[] = {ci(i16(), 0x8000), ConstantInt::getFalse(*Ctx),
                     ci(i8(), 0)};
  // 0x8000 read as signed is -32768, or 0xFFFF8000 in i32. bits() zero-extends, so the expected
  // value passes through uint32_t to avoid a sign-extended 64-bit number.
  EXPECT_EQ(bits(fold(Conv, Ops)), uint64_t(uint32_t(-32768)));
  useTriple(X86);
  Conv = ours(VI::vorx_s162s32, {i32(), i16()});
  Constant *HostOps[] = {ci(i16(), 0x8000), ConstantInt::getFalse(*Ctx),
                         ci(i8(), 0)};
  // The vendor conversion folds only with the GPU triple; on x86 the call stays.
  EXPECT_EQ(fold(Conv, HostOps), nullptr);

  // Two floating-point operands with a half result never fold.
  Function *PowH = llvmIntrinsic(Intrinsic::pow, {f16()});
  // Both operands are 2.0, so the result 4.0 would fit a half; it is the type that stops the fold.
  EXPECT_EQ(fold(PowH, {ch(0x4000), ch(0x4000)}), nullptr);
  // Mixed operand types do not fold.
  Function *Pow = llvmIntrinsic(Intrinsic::pow, {f32()});
  EXPECT_EQ(fold(Pow, {cf(2.0f), cd(2.0)}), nullptr);
}

TEST_F(CallFoldDispatch, UndefAndVectors) {
  Function *Bswap = llvmIntrinsic(Intrinsic::bswap, {i32()});
  Constant *U = UndefValue::get(i32());
  // Undef constants are unique per type and context, so comparing pointers is enough. bswap passes
  // undef through, whereas clz declines it.
  EXPECT_EQ(fold(Bswap, {U}), U);
  EXPECT_EQ(fold(ours(VI::clz, {i32()}), {U}), nullptr);
  EXPECT_EQ(bits(fold(Bswap, {ci(i32(), 0x12345678)})), 0x78563412u);

  Function *Umax = ours(VI::vgpu_umax, {vec(i32(), 2)});
  Constant *A = ConstantVector::get({ci(i32(), 1), ci(i32(), 9)});
  Constant *B = ConstantVector::get({ci(i32(), 5), ci(i32(), 2)});
  // Each lane folds on its own: max(1, 5) = 5 and max(9, 2) = 9. The i32 results come back as a
  // packed data vector.
  auto *R = dyn_cast_or_null<ConstantDataVector>(fold(Umax, {A, B}));
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->getElementAsInteger(0), 5u);
  EXPECT_EQ(R->getElementAsInteger(1), 9u);
  // A lane without an element constant stops the whole fold.
  auto *G = new GlobalVariable(*M, i32(), true, GlobalValue::ExternalLinkage,
                               nullptr, "g");
  // An address has no known integer value while compiling, so this lane is an expression and not a
  // ConstantInt. Lane 0 could fold, but no partial vector is returned.
  Constant *Expr = ConstantExpr::getPtrToInt(G, i32());
  Constant *Mixed = ConstantVector::get({ci(i32(), 1), Expr});
  EXPECT_EQ(fold(Umax, {Mixed, B}), nullptr);
}

TEST_F(CallFoldDispatch, LibraryFunctionsNeedLibraryInfo) {
  Function *Exp = library("exp", f64(), {f64()});
  // A plain function named exp is trusted to be the C function only when library info confirms it.
  EXPECT_EQ(fold(Exp, {cd(0.0)}, /*WithTLI=*/false), nullptr);
  auto *E = dyn_cast_or_null<ConstantFP>(fold(Exp, {cd(0.0)}));
  ASSERT_NE(E, nullptr);
  EXPECT_TRUE(E->isExactlyValue(1.0));
  Function *Pow = llvmIntrinsic(Intrinsic::pow, {f64()});
  // The pow intrinsic has a defined meaning and folds without library info, giving 2^10 = 1024.
  auto *P = cast<ConstantFP>(fold(Pow, {cd(2.0), cd(10.0)}, false));
  EXPECT_EQ(P->getValueAPF().convertToDouble(), 1024.0);
  useTriple(X86);
  Function *Sqrt = llvmIntrinsic(Intrinsic::sqrt, {f64()});
  // Being an intrinsic is not enough for sqrt, which still needs library info, here even for an
  // exact root.
  EXPECT_EQ(fold(Sqrt, {cd(4.0)}, false), nullptr);
}

class VendorConversionFold : public FoldTest {
protected:
  // Folds llvm.vorx.<ID> with result type Dst and source constant Src.
  Constant *convert(unsigned ID, Type *Dst, Constant *Src, bool Sat,
                    unsigned Mode) {
    // The declaration is overloaded on the result type first and the source type second; swapping
    // them would name another conversion.
    Function *F = ours(ID, {Dst, Src->getType()});
    Constant *Ops[] = {Src, ConstantInt::get(i1(), Sat), ci(i8(), Mode)};
    return fold(F, Ops);
  }
};

TEST_F(VendorConversionFold, IntegerSources) {
  // Mode 0 rounds toward zero, 1 to nearest even, 2 up and 3 down. 65535 lies between the largest
  // half, 65504, and the overflow range, so modes 0 and 3 give 65504 and modes 1 and 2 infinity.
  // With integer results, 0xFFFF as signed is -1: saturating to unsigned gives 0, otherwise the
  // bits stay 0xFFFF.
  struct Case {
    unsigned ID;
    uint64_t In;
    bool Sat;
    unsigned Mode;
    uint64_t Out; // integer result (i32) or float bits
  } Cases[] = {
      {VI::vorx_s162s32, 0x8000, false, 0, uint32_t(-32768)},
      {VI::vorx_u162s32, 0x8000, false, 0, 32768},
      {VI::vorx_s162u16, 0xFFFF, true, 0, 0},
      {VI::vorx_s162u16, 0xFFFF, false, 0, 0xFFFF},
      {VI::vorx_s162u32, 0xFFFF, false, 0, 0xFFFFFFFF},
      {VI::vorx_u162s16, 0x8000, true, 0, 32767},
      {VI::vorx_u162s16, 0x8000, false, 0, uint32_t(-32768)},
      {VI::vorx_u162f16, 65535, false, 0, bitsOf(65504.0f)},
      {VI::vorx_u162f16, 65535, false, 3, bitsOf(65504.0f)},
      {VI::vorx_u162f16, 65535, false, 1, 0x7F800000},
      {VI::vorx_u162f16, 65535, false, 2, 0x7F800000},
      {VI::vorx_u162f16, 65519, false, 1, bitsOf(65504.0f)},
      {VI::vorx_u162f16, 65535, false, 9,
       bitsOf(65504.0f)}, // mode > 3: toward 0
      {VI::vorx_s162f16, 2049, false, 1, bitsOf(2048.0f)},
      {VI::vorx_s162f16, 2049, false, 2, bitsOf(2050.0f)},
      {VI::vorx_s162f32, 0xFFFF, false, 0, bitsOf(-1.0f)},
      {VI::vorx_u322f32, 16777217, false, 0, bitsOf(16777216.0f)},
      {VI::vorx_u322f32, 16777217, false, 2, bitsOf(16777218.0f)},
      {VI::vorx_s322f32, uint32_t(-16777217), false, 0, bitsOf(-16777216.0f)},
      {VI::vorx_s322f16, 65520, false, 0, bitsOf(65504.0f)},
  };
  for (const Case &C : Cases) {
    // ToFloat and Wide set the result and source types. A row with a new conversion has to be
    // added to these lists if it yields a float or reads i32.
    bool ToFloat = C.ID == VI::vorx_u162f16 || C.ID == VI::vorx_s162f16 ||
                   C.ID == VI::vorx_s162f32 || C.ID == VI::vorx_u322f32 ||
                   C.ID == VI::vorx_s322f32 || C.ID == VI::vorx_s322f16;
    bool Wide = C.ID == VI::vorx_u322f32 || C.ID == VI::vorx_s322f32 ||
                C.ID == VI::vorx_s322f16;
    // Conversions to half are asked for as f32 here: the value is rounded to half precision but
    // stored as a single, so 2049 rounded up reads as 2050.0f.
    Constant *R = convert(C.ID, ToFloat ? f32() : i32(),
                          ci(Wide ? i32() : i16(), C.In), C.Sat, C.Mode);
    ASSERT_NE(R, nullptr) << VI::getBaseName(C.ID).str() << " " << C.In;
    EXPECT_EQ(bits(R), C.Out)
        << VI::getBaseName(C.ID).str() << " " << C.In << " mode " << C.Mode;
  }
  // 32-bit integer-to-integer conversions are left to the backend.
  EXPECT_EQ(convert(VI::vorx_s322s16, i32(), ci(i32(), 5), false, 0), nullptr);
}

TEST_F(VendorConversionFold, HalfResultTypesGetHalfConstants) {
  // With an f16 result type the same conversions return half patterns: infinity is 0x7C00, and
  // 2049 rounded up is 2050, or 0x6801.
  Constant *R = convert(VI::vorx_u162f16, f16(), ci(i16(), 65535), false, 1);
  ASSERT_NE(R, nullptr);
  EXPECT_TRUE(R->getType()->isHalfTy());
  EXPECT_EQ(bits(R), 0x7C00u);
  R = convert(VI::vorx_s162f16, f16(), ci(i16(), 2049), false, 2);
  EXPECT_EQ(bits(R), 0x6801u);
}

TEST_F(VendorConversionFold, FloatSources) {
  // The modes match the integer table, and a mode above 3 again cuts: 2.5 with mode 7 gives 2.
  // Half sources saturate at 16 bits even for a 32-bit result, so 40000 becomes 32767 for s32 but
  // stays 40000 for u16.
  struct Case {
    unsigned ID;
    Constant *In;
    unsigned Mode;
    int64_t Out;
  } Cases[] = {
      {VI::vorx_f322s32, cf(2.5f), 0, 2},
      {VI::vorx_f322s32, cf(2.5f), 1, 2},
      {VI::vorx_f322s32, cf(2.5f), 2, 3},
      {VI::vorx_f322s32, cf(2.5f), 3, 2},
      {VI::vorx_f322s32, cf(-2.5f), 3, -3},
      {VI::vorx_f322s32, cf(2.5f), 7, 2},
      {VI::vorx_f322s32, cfBits(0x7FC00000), 0, 0},
      {VI::vorx_f322s32, cf(3e9f), 0, 0x7FFFFFFF},
      // The unsigned and 16-bit destinations convert at their own range.
      {VI::vorx_f322u32, cf(3e9f), 0, 3000000000},
      {VI::vorx_f322u32, cf(-1.0f), 0, 0},
      {VI::vorx_f322s16, cf(70000.0f), 0, 32767},
      {VI::vorx_f322s16, cf(-70000.0f), 0, -32768},
      {VI::vorx_f322u16, cf(70000.0f), 0, 65535},
      {VI::vorx_f322u16, cf(40000.0f), 0, 40000},
      {VI::vorx_f162s32, ch(0x78E2), 0, 32767}, // 40000.0
      {VI::vorx_f162u16, ch(0x78E2), 0, 40000},
      {VI::vorx_f162u32, ch(0xBC00), 0, 0}, // -1.0
      {VI::vorx_f162s16, ch(0xBC00), 0, -1},
  };
  for (const Case &C : Cases) {
    Constant *R = convert(C.ID, i32(), C.In, false, C.Mode);
    ASSERT_NE(R, nullptr) << VI::getBaseName(C.ID).str();
    // The result is an i32 read as signed, so an expected value above 0x7FFFFFFF is reread the
    // same way: 3000000000 becomes -1294967296.
    EXPECT_EQ(cast<ConstantInt>(R)->getSExtValue(),
              C.Out > 0x7FFFFFFF ? int64_t(int32_t(uint32_t(C.Out))) : C.Out)
        << VI::getBaseName(C.ID).str() << " mode " << C.Mode;
  }
  // A float source with the saturation flag set is not folded, nor are conversions from one float
  // format to another.
  EXPECT_EQ(convert(VI::vorx_f322s32, i32(), cf(2.5f), true, 0), nullptr);
  EXPECT_EQ(convert(VI::vorx_f322f16, i32(), cf(2.5f), false, 0), nullptr);
  EXPECT_EQ(convert(VI::vorx_f162f32, i32(), ch(0x3C00), false, 0), nullptr);
}

TEST_F(VendorConversionFold, FloatSourcesWithoutTheGPURules) {
  // A GPU triple on a context whose flush flag stays clear: IEEE
  // conversions, exact integers only.
  useTriple(Mk2, /*KeepFlushClear=*/true);
  // Confirms the setup first; with the flag on, the conversions below would round and saturate
  // instead of declining.
  EXPECT_FALSE(vgpu::getFlushDenormals(*Ctx));
  EXPECT_EQ(convert(VI::vorx_f322s32, i32(), cf(2.5f), false, 0), nullptr);
  Constant *R = convert(VI::vorx_f322s32, i32(), cf(-3.0f), false, 0);
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(cast<ConstantInt>(R)->getSExtValue(), -3);
  // 40000 is a whole number but outside the signed 16-bit range, and -1 is outside the unsigned
  // one. Without the GPU's rules neither is clamped.
  EXPECT_EQ(convert(VI::vorx_f322s16, i32(), cf(40000.0f), false, 0), nullptr);
  EXPECT_EQ(convert(VI::vorx_f322u32, i32(), cf(-1.0f), false, 0), nullptr);
}

class LibraryFold : public FoldTest {
protected:
  // Replaces the base's SetUp, so these tests start from host behaviour; those that need the GPU
  // switch triples themselves.
  void SetUp() override { useTriple(X86); }
  // For folds expected to yield a double. A null or integer constant fails in the cast, so cases
  // that should decline compare the fold with nullptr.
  double value(Constant *C) {
    return cast<ConstantFP>(C)->getValueAPF().convertToDouble();
  }
};

TEST_F(LibraryFold, GenericIntegerIntrinsics) {
  // Zero has no set bit; both counts answer with the full width, 32.
  EXPECT_EQ(bits(fold(ours(VI::clz, {i32()}), {ci(i32(), 0)})), 32u);
  EXPECT_EQ(bits(fold(ours(VI::ctz, {i32()}), {ci(i32(), 0)})), 32u);
  // The true flag lets LLVM treat a zero input as poison, yet the fold still answers 32.
  EXPECT_EQ(bits(fold(llvmIntrinsic(Intrinsic::ctlz, {i32()}),
                      {ci(i32(), 0), ConstantInt::getTrue(*Ctx)})),
            32u);
  EXPECT_EQ(
      bits(fold(llvmIntrinsic(Intrinsic::ctpop, {i32()}), {ci(i32(), 0xF0F)})),
      8u);
  // The magnitude of the smallest i32 does not fit, so the value wraps back to itself.
  EXPECT_EQ(bits(fold(ours(VI::iabs, {i32()}), {ci(i32(), 0x80000000)})),
            0x80000000u);

  // R is the wrapped low 32 bits: 65536 * 65536 = 2^32 leaves 0, and 1 - 2 leaves 0xFFFFFFFF.
  struct Ov {
    Intrinsic::ID ID;
    uint32_t A, B, R;
    bool Overflow;
  } Cases[] = {
      {Intrinsic::uadd_with_overflow, 0xFFFFFFFF, 1, 0, true},
      {Intrinsic::smul_with_overflow, 65536, 65536, 0, true},
      {Intrinsic::usub_with_overflow, 1, 2, 0xFFFFFFFF, true},
      {Intrinsic::sadd_with_overflow, 1, 2, 3, false},
  };
  for (const Ov &C : Cases) {
    Constant *R =
        fold(llvmIntrinsic(C.ID, {i32()}), {ci(i32(), C.A), ci(i32(), C.B)});
    ASSERT_NE(R, nullptr);
    // The fold returns a pair: element 0 is the wrapped result, element 1 the overflow bit.
    EXPECT_EQ(bits(R->getAggregateElement(0u)), C.R);
    EXPECT_EQ(bits(R->getAggregateElement(1u)), uint64_t(C.Overflow));
  }
}

TEST_F(LibraryFold, HalfConversions) {
  Function *To = llvmIntrinsic(Intrinsic::convert_to_fp16, {f32()});
  Function *From = llvmIntrinsic(Intrinsic::convert_from_fp16, {f32()});
  // These intrinsics carry a half as an i16 bit pattern, so the checks read integers: 1.0 is
  // 0x3C00.
  EXPECT_EQ(bits(fold(To, {cf(1.0f)})), 0x3C00u);
  EXPECT_EQ(bits(fold(From, {ci(i16(), 0x3C00)})), bitsOf(1.0f));
  // The host rounds to nearest, so 70000 overflows to infinity; the Mk2 check below stops at
  // 65504, or 0x7BFF.
  EXPECT_EQ(bits(fold(To, {cf(70000.0f)})), 0x7C00u);
  // The GPU narrows toward zero and reads denormal halves as zero on Mk1.
  useTriple(Mk2);
  To = llvmIntrinsic(Intrinsic::convert_to_fp16, {f32()});
  EXPECT_EQ(bits(fold(To, {cf(70000.0f)})), 0x7BFFu);
  useTriple(Mk1);
  From = llvmIntrinsic(Intrinsic::convert_from_fp16, {f32()});
  EXPECT_EQ(bits(fold(From, {ci(i16(), 0x0001)})), 0u);
}

TEST_F(LibraryFold, ByName) {
  Type *D = f64();
  // Inputs outside the function's domain keep the call: zero and negatives for log, negatives for
  // sqrt, infinity for cos.
  EXPECT_EQ(fold(library("log", D, {D}), {cd(0.0)}), nullptr);
  EXPECT_EQ(fold(library("log", D, {D}), {cd(-1.0)}), nullptr);
  EXPECT_EQ(value(fold(library("log", D, {D}), {cd(1.0)})), 0.0);
  // The tolerance is about two units in the last place of 3.0, leaving room for differences
  // between math libraries.
  EXPECT_NEAR(value(fold(library("log10", D, {D}), {cd(1000.0)})), 3.0, 1e-15);
  EXPECT_EQ(fold(library("sqrt", D, {D}), {cd(-1.0)}), nullptr);
  EXPECT_EQ(fold(library("cos", D, {D}), {cd(INFINITY)}), nullptr);
  EXPECT_EQ(fold(library("cos", D, {D}), {cd(NAN)}), nullptr);
  // A NaN operand stops cos but not pow, which folds to NaN.
  EXPECT_TRUE(
      cast<ConstantFP>(fold(library("pow", D, {D, D}), {cd(NAN), cd(2.0)}))
          ->isNaN());
  EXPECT_EQ(value(fold(library("fmod", D, {D, D}), {cd(7.0), cd(2.5)})), 2.0);
  EXPECT_EQ(value(fold(library("floor", D, {D}), {cd(-1.5)})), -2.0);
  EXPECT_EQ(fold(library("cosl", D, {D}), {cd(0.0)}), nullptr);

  Function *Powi = llvmIntrinsic(Intrinsic::powi, {f32(), i32()});
  // The exponent is cut to i32 and read as signed, so this is 2^-1 = 0.5. An exponent of 0 gives
  // 1.
  EXPECT_EQ(bits(fold(Powi, {cf(2.0f), ci(i32(), uint64_t(-1))})),
            bitsOf(0.5f));
  EXPECT_EQ(bits(fold(Powi, {cf(3.0f), ci(i32(), 0)})), bitsOf(1.0f));
}

TEST_F(LibraryFold, HalfResultsRoundOnceInTheContextMode) {
  // cos(1) = 0.5403023...: 1106.54 half ulps, 0x3853 to nearest, 0x3852
  // toward zero.
  Function *Cos = library("cos", f16(), {f16()});
  // 0x3C00 is 1.0. The x86 context rounds to nearest and goes up to 1107 half ulps; Mk1 below cuts
  // to 1106.
  EXPECT_EQ(bits(fold(Cos, {ch(0x3C00)})), 0x3853u);
  useTriple(Mk1);
  Cos = library("cos", f16(), {f16()});
  EXPECT_EQ(bits(fold(Cos, {ch(0x3C00)})), 0x3852u);
}

TEST_F(LibraryFold, SquareRootOfNegativesStays) {
  for (const char *Triple : {X86, Arm, Mk2}) {
    useTriple(Triple);
    Function *Sqrt = llvmIntrinsic(Intrinsic::sqrt, {f64()});
    EXPECT_EQ(fold(Sqrt, {cd(-1.0)}), nullptr) << Triple;
    // -0.0 does not count as negative for the check above: IEEE defines its square root as -0, and
    // the sign must survive the fold.
    auto *Z = cast<ConstantFP>(fold(Sqrt, {cd(-0.0)}));
    EXPECT_TRUE(Z->isNegative() && Z->isZero()) << Triple;
    // Folds on Mk2 as well, although canConstantFoldCallTo turns the scalar double form down
    // there.
    EXPECT_EQ(value(fold(Sqrt, {cd(2.25)})), 1.5) << Triple;
    EXPECT_EQ(fold(Sqrt, {cd(4.0)}, /*WithTLI=*/false), nullptr) << Triple;
  }
}

} // namespace
