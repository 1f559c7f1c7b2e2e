// frexp, ldexp and modf run on the host: special values exactly, sweeps of
// floats against <cmath>, every half (the exhaustive sweep of the long
// suite), the edge-case selects that removeEdgeCaseCheck drops, and the
// structure forms.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"
#include "JitHarness.h"

#include "gl_core/irgen/TypeManager.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace llvm;

namespace vglc_test {

// Builds kernels that apply frexp, ldexp and modf to one scalar, runs them on the host and
// compares the five results with tables or the C library. Two further tests look at the emitted
// instructions: one counts the selects and canonicalize calls with and without edge-case checks,
// the other covers results returned as structures instead of through globals. A kernel's results
// keep one order throughout: significand, exponent, scaled value, fraction, whole part. The
// operations must be emitted before the globals are loaded, since frexp and modf write their
// second results there.
class IRGenFloatDecomposition : public IRGenFixture {
protected:
  // frexp, ldexp (by the second argument) and modf of one float or half.
  JitKernel kernels(LLVMIRGen &G, bool Sixteen, const std::string &Name,
                    bool FlushDenormals = false) {
    Type *F = Sixteen ? G.halfTy : G.floatTy;
    Type *I = Sixteen ? static_cast<Type *>(G.i16Ty) : G.i32Ty;
    uint32_t Mode = Sixteen ? Half : 0;
    Function *Fn = openFunction(G, Name, {F, I});
    // The attribute is set before any operation is emitted into the function; it makes denormal
    // inputs and outputs count as zeros of the same sign.
    if (FlushDenormals)
      Fn->addFnAttr("denormal-fp-math", "preserve-sign,preserve-sign");
    IROperand *X = valuesOperand(G, {Fn->getArg(0)}, Mode);
    IROperand *E = valuesOperand(G, {Fn->getArg(1)}, S | Mode);
    // Both globals carry the kernel's name as a prefix, and the loads below look them up by that
    // same string, so the two spellings must stay in step.
    IROperand *Exp = globalOperand(G, I, Name + ".exp", S | Mode);
    IROperand *Whole = globalOperand(G, F, Name + ".whole", Mode);
    Value *Sig = G.emitFrexp(X, Exp, -1)->info->getComponent(0);
    Value *Scaled = G.emitLdexp(X, E)->info->getComponent(0);
    Value *Frac = G.emitModf(X, Whole, -1)->info->getComponent(0);
    // These loads go in after the emit calls, so they read what frexp and modf stored and not the
    // initial contents of the globals.
    Value *ExpV = G.createLoad(I, G.module->getNamedGlobal(Name + ".exp"));
    Value *WholeV = G.createLoad(F, G.module->getNamedGlobal(Name + ".whole"));
    return Jit.compile(*Fn, {Sig, ExpV, Scaled, Frac, WholeV});
  }
  JitHarness Jit;
  TypeManager Types;
};

namespace {
// Kernel results arrive in 64-bit slots; a float occupies the low 32 bits, and the cast drops the
// rest.
float f(uint64_t Bits) { return bitsFloat(uint32_t(Bits)); }
uint32_t bitsOf(float V) { return floatBits(V); }
} // namespace

TEST_F(IRGenFloatDecomposition, FloatSpecialValues) {
  LLVMIRGen &G = generator(4);
  JitKernel K = kernels(G, false, "f32");
  ASSERT_TRUE(K.valid());
  const float Inf = std::numeric_limits<float>::infinity();
  const float Denorm = std::numeric_limits<float>::denorm_min();
  // Sig and Exp belong to frexp, Ldexp is X scaled by 2^E, and Frac and Whole belong to modf. The
  // first row reads 8 = 0.5 * 2^4, 8 * 2^3 = 64, and 8 = 0 + 8. The smallest denormal is 2^-149,
  // which is 0.5 * 2^-148, hence the exponent -148.
  struct Case {
    float X;
    int32_t E;
    float Sig;
    int32_t Exp;
    float Ldexp, Frac, Whole;
  } Cases[] = {
      {8.0f, 3, 0.5f, 4, 64.0f, 0.0f, 8.0f},
      {-0.75f, 1, -0.75f, 0, -1.5f, -0.75f, -0.0f},
      {0.0f, 5, 0.0f, 0, 0.0f, 0.0f, 0.0f},
      {Denorm, 0, 0.5f, -148, Denorm, Denorm, 0.0f},
      {1.0f, 200, 0.5f, 1, Inf, 0.0f, 1.0f},
      {-1.0f, 200, -0.5f, 1, -Inf, -0.0f, -1.0f},
      {Inf, -3, Inf, 0, Inf, 0.0f, Inf},
      {-2.5f, -1, -0.625f, 2, -1.25f, -0.5f, -2.0f},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.X);
    std::vector<uint64_t> O = K.run({bitsOf(C.X), uint32_t(C.E)});
    EXPECT_EQ(f(O[0]), C.Sig);
    EXPECT_EQ(int32_t(O[1]), C.Exp);
    EXPECT_EQ(f(O[2]), C.Ldexp);
    // For an infinite input the fraction and whole part are not compared, so those two columns of
    // the Inf row have no effect.
    if (std::isfinite(C.X)) {
      EXPECT_EQ(f(O[3]), C.Frac);
      EXPECT_EQ(f(O[4]), C.Whole);
    }
  }
  // -0.0 keeps its sign through the select; NaN stays NaN.
  std::vector<uint64_t> O = K.run({0x80000000u, 0});
  // Compared as bits because 0.0f == -0.0f holds, so a float comparison would miss a lost sign.
  EXPECT_EQ(uint32_t(O[0]), 0x80000000u);
  EXPECT_EQ(int32_t(O[1]), 0);
  O = K.run({0x7FC00000u, 0});
  EXPECT_TRUE(std::isnan(f(O[0])));
  EXPECT_EQ(int32_t(O[1]), 0);
  // Below the normal range the biased exponent clamps to 0 and the
  // mantissa bits stay.
  O = K.run({bitsOf(1.5f), uint32_t(-200)});
  // 1.5f is 0x3FC00000: biased exponent 127, mantissa bits 0x400000. Adding -200 gives -73, which
  // clamps to 0 and leaves the mantissa alone. A correctly rounded ldexp would give zero here.
  EXPECT_EQ(uint32_t(O[2]), 0x00400000u);
  writeModule(*G.module, "IRGenFloatDecomposition", "float");

  // Under a flushing denormal mode the canonicalized input of ldexp is a
  // zero, so a denormal scales to zero.
  JitKernel KF = kernels(generator(4), false, "flush", true);
  EXPECT_EQ(uint32_t(KF.run({0x00000010u, 5})[2]), 0u);
  // A normal input is unaffected by the flushing mode: 3 * 2^2 = 12.
  EXPECT_EQ(f(KF.run({bitsOf(3.0f), 2})[2]), 12.0f);
}

TEST_F(IRGenFloatDecomposition, FloatSweepsAgainstTheLibrary) {
  LLVMIRGen &G = generator(4);
  JitKernel K = kernels(G, false, "sweep");
  // The fixed seed repeats the same bit patterns on each run, so a failure can be reproduced from
  // the traced value.
  std::mt19937 Rng(2027);
  for (int N = 0; N < 4000; ++N) {
    uint32_t Bits = uint32_t(Rng());
    float X = bitsFloat(Bits);
    // Infinities and NaNs are left to the special-value test, as the library's frexp exponent is
    // unspecified for them.
    if (!std::isfinite(X))
      continue;
    // The remainder 0 to 63 is shifted to the range -32 to 31, enough to push large inputs past
    // the float maximum and small ones below the normal range.
    int32_t E = int32_t(Rng() % 64) - 32;
    SCOPED_TRACE(Bits);
    std::vector<uint64_t> O = K.run({Bits, uint32_t(E)});
    int WantExp;
    float WantSig = std::frexp(X, &WantExp);
    EXPECT_EQ(bitsOf(f(O[0])), bitsOf(WantSig));
    EXPECT_EQ(int32_t(O[1]), WantExp);
    float L = std::ldexp(X, E);
    // The scaled value keeps the mantissa bits, so denormal inputs and
    // results in the denormal range are not rounded; compare normal ones.
    if (std::isnormal(X) && std::fabs(L) >= std::numeric_limits<float>::min()) {
      // A result that overflows still passes the condition above, so infinities are compared here
      // as well.
      EXPECT_EQ(bitsOf(f(O[2])), bitsOf(L));
    }
    float Whole;
    float Frac = std::modf(X, &Whole);
    EXPECT_EQ(f(O[4]), Whole);
    // For a finite X the subtraction is exact and equals the library's fraction in value; the sign
    // of a zero fraction is not checked, since == ignores it.
    EXPECT_EQ(f(O[3]), X - Whole);
    (void)Frac;
  }
}

TEST_F(IRGenFloatDecomposition, HalfSpecialValues) {
  LLVMIRGen &G = generator(4);
  JitKernel K = kernels(G, true, "f16");
  ASSERT_TRUE(K.valid());
  // The same split as in the float table: 8 = 0.5 * 2^4, and 8 * 2^3 = 64.
  std::vector<uint64_t> O = K.run({halfBits(8.0), 3});
  EXPECT_EQ(halfValue(uint16_t(O[0])), 0.5);
  EXPECT_EQ(int16_t(O[1]), 4);
  EXPECT_EQ(halfValue(uint16_t(O[2])), 64.0);
  O = K.run({0x8000, 0}); // -0.0
  EXPECT_EQ(O[0], 0x8000u);
  EXPECT_EQ(int16_t(O[1]), 0);
  O = K.run({0x0001, 0}); // smallest half denormal: 2^-24
  EXPECT_EQ(halfValue(uint16_t(O[0])), 0.5);
  // 2^-24 is 0.5 * 2^-23, so a denormal half is normalized before its exponent is read.
  EXPECT_EQ(int16_t(O[1]), -23);
  O = K.run({halfBits(-2.5), 0});
  EXPECT_EQ(halfValue(uint16_t(O[3])), -0.5);
  EXPECT_EQ(halfValue(uint16_t(O[4])), -2.0);
  O = K.run({halfBits(1.0), 40}); // beyond half range
  // 2^40 exceeds the largest finite half, 65504, and 0x7C00 is the half infinity.
  EXPECT_EQ(O[2], 0x7C00u);
}

TEST_F(IRGenFloatDecomposition, EdgeSelectsGoWithRemoveEdgeCaseCheck) {
  // Bit 1 of perfFlags is the switch under test; the assertion on removeEdgeCaseCheck confirms
  // that the generator picked it up.
  VGLC_SHADER_OPTIONS Remove = optionsWith(0, 0, 1u << 1);
  for (bool Drop : {false, true}) {
    SCOPED_TRACE(Drop);
    LLVMIRGen &G = generator(4, Drop ? &Remove : nullptr);
    ASSERT_EQ(G.removeEdgeCaseCheck, Drop);
    Function *F = openFunction(G, "edge", {G.floatTy, G.i32Ty});
    IROperand *X = valuesOperand(G, {F->getArg(0)}, 0);
    IROperand *E = valuesOperand(G, {F->getArg(1)}, S);
    IROperand *Exp = globalOperand(G, G.i32Ty, "exp", S);
    G.emitFrexp(X, Exp, -1);
    G.emitLdexp(X, E);
    unsigned Selects = 0, Canon = 0;
    for (Instruction &I : F->getEntryBlock()) {
      Selects += isa<SelectInst>(I);
      if (auto *C = dyn_cast<CallInst>(&I))
        Canon += C->getCalledFunction()->getName() == "llvm.canonicalize.f32";
    }
    // The counts cover frexp and ldexp together, since both are emitted into this one block.
    // Dropping the checks removes all four selects and one of the two canonicalize calls.
    EXPECT_EQ(Selects, Drop ? 0u : 4u);
    EXPECT_EQ(Canon, Drop ? 1u : 2u);
    // The same patterns serve both settings: the saturating add and the minimum that clamp the
    // ldexp exponent have to stay even when the selects go.
    checkModule(*G.module, "IRGenFloatDecomposition",
                Drop ? "no-edge-checks" : "edge-checks",
                "CHECK: call float @llvm.canonicalize.f32(float %0)\n"
                "CHECK: call i32 @llvm.vgpu.iadd.sat.i32(\n"
                "CHECK: call i32 @llvm.vgpu.imin.i32(\n");
  }
}

TEST_F(IRGenFloatDecomposition, StructureFormsAndCombineGroups) {
  LLVMIRGen &G = generator(4, nullptr, true);
  G.typeManager = &Types;
  // The first argument is the type id that later declarations refer to: vector 3 is three of float
  // 1, vector 4 three of integer 2, and structures 5 and 6 combine those vectors.
  Types.addFloat(1, 0);
  Types.addInteger(2, 0, 32, true);
  Types.addVector(3, 1, 3);
  Types.addVector(4, 2, 3);
  Types.addStruct(5, {{3}, {4}}, 0); // {significand, exponent}
  Types.addStruct(6, {{3}, {3}}, 0); // {fraction, whole}
  Function *F = openFunction(G, "spv", {G.floatTy, G.floatTy, G.floatTy});
  IROperand *X =
      valuesOperand(G, {F->getArg(0), F->getArg(1), F->getArg(2)}, 0);
  // With no destination operand, the last argument names the structure type to return; the scalar
  // kernels pass a destination and -1 instead.
  IROperand *Fr = G.emitFrexp(X, nullptr, 5);
  IROperand *Mo = G.emitModf(X, nullptr, 6);
  Value *FS = Fr->info->getComponent(0), *MS = Mo->info->getComponent(0);
  EXPECT_TRUE(FS->getType()->isStructTy());
  // The three fractions of a vec3 share one combine group.
  Instruction *Sub = nullptr;
  for (Instruction &I : F->getEntryBlock())
    if (I.getOpcode() == Instruction::FSub && I.getMetadata("combine"))
      Sub = &I;
  ASSERT_TRUE(Sub);
  // Lane 2 of each member is read, so just the third argument matters: -2.5 = -0.625 * 2^2, and it
  // splits into -0.5 and -2.
  std::vector<const Value *> R = {
      G.createExtractElement(G.createExtractValue(FS, {0}), 2, 0),
      G.createExtractElement(G.createExtractValue(FS, {1}), 2, 0),
      G.createExtractElement(G.createExtractValue(MS, {0}), 2, 0),
      G.createExtractElement(G.createExtractValue(MS, {1}), 2, 0)};
  JitKernel K = Jit.compile(*F, R);
  std::vector<uint64_t> O = K.run({0, 0, bitsOf(-2.5f)});
  EXPECT_EQ(f(O[0]), -0.625f);
  EXPECT_EQ(int32_t(O[1]), 2);
  EXPECT_EQ(f(O[2]), -0.5f);
  EXPECT_EQ(f(O[3]), -2.0f);

  // Rejected in turn: an integer input to frexp, an integer value to scale, a floating-point
  // exponent, and a modf with neither a destination nor a structure type.
  EXPECT_THROW(G.emitFrexp(valuesOperand(G, {G.oneI32}, S), nullptr, 5),
               vgpu::FatalError);
  EXPECT_THROW(G.emitLdexp(valuesOperand(G, {G.oneI32}, S), X),
               vgpu::FatalError);
  EXPECT_THROW(G.emitLdexp(X, X), vgpu::FatalError);
  EXPECT_THROW(G.emitModf(X, nullptr, -1), vgpu::FatalError);
  checkModule(*G.module, "IRGenFloatDecomposition", "structures",
              "CHECK: insertvalue { <3 x float>, <3 x i32> }\n"
              "CHECK: fsub float %0, %{{.*}}, !combine ![[A:[0-9]+]]\n"
              "CHECK: fsub float %2, %{{.*}}, !combine\n"
              "CHECK: ![[A]] = !{![[G:[0-9]+]], i32 0}\n"
              "CHECK: ![[G]] = distinct !{i32 3}\n");
}

} // namespace vglc_test
