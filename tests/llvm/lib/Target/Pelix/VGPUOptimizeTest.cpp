//===- VGPUOptimizeTest.cpp - Floating rewrites and address-offset folding ===//
#include "VGPUIRPassTestSupport.h"

#include "VGPUOptimize.h"

#include "llvm/IR/Instructions.h"
#include "llvm/PassRegistry.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

using Case = IRPassCase;

// Runs the pass on each case's IR and compares the result with text fragments; a fragment starting
// with NOT: must be absent. Kind and Lang go to the parser and apply to the whole list, so cases
// needing other values go in a separate call. The function has to return void because ASSERT_TRUE
// returns from it, which also skips the cases that follow a parse failure.
void runCases(const std::vector<Case> &Cases, unsigned Kind = 15,
              unsigned Lang = 1, const char *Layout = nullptr) {
  for (const Case &C : Cases) {
    // A fresh module per case keeps declarations and unnamed value numbers from leaking between
    // cases; the expected %1, %2 and so on depend on that.
    IRPassFixture F;
    ASSERT_TRUE(F.parse(C.IR, Kind, Lang)) << C.Name;
    // The layout has to be replaced before the pass runs, because pointer width decides the
    // integer type of the byte offsets.
    if (Layout)
      F.M->setDataLayout(Layout);
    OptimizeVGPU P;
    // The return value is checked against the expected change, since a pass that rewrites IR but
    // reports no change leaves stale analyses in use.
    EXPECT_EQ(P.runOnModule(*F.M), C.Changes) << C.Name;
    // The module is verified before its text is compared, so malformed IR is reported even when
    // the expected fragments are present.
    EXPECT_TRUE(F.verified()) << C.Name;
    expectChecks(F.text(), C.Checks, C.Name);
  }
}

// A product feeding an addition or subtraction becomes one mad. Subtraction is expressed by
// negating an input: z - x * y becomes mad(-x, y, z), and x * y - z becomes mad(x, y, -z). The
// absneg mode 1 negates and mode 2 gives the negated absolute value, so -0.0 - fabs(x) collapses
// into one call. 0.0 - x has to stay a subtraction: for x = +0.0 it yields +0.0, while a negation
// would yield -0.0.
TEST(OptimizeVGPUFloat, Rewrites) {
  // A product with another user is kept for that user, and the mad is still formed beside it.
  // Multiplying by 1.0 is dropped if the operand is itself an arithmetic result, as %u is, or if
  // the product feeds arithmetic, as %w does; a loaded value that goes straight to a store keeps
  // it. Division becomes multiplication by a reciprocal, and -1.0 / x becomes rcp(-x). Doubles
  // take part in the division rewrite alone, so the last case expects no change.
  runCases({
      {"fadd of a product",
       "define float @main(float %x, float %y, float %z) {\n"
       "  %m = fmul float %x, %y\n  %a = fadd float %m, %z\n  ret float %a\n}\n",
       {"%1 = call float @llvm.vgpu.mad.f32(float %x, float %y, float %z)",
        "ret float %1", "NOT:fmul", "NOT:fadd"},
       true},
      {"the product keeps its other user",
       "define float @main(float %x, float %y, float %z, ptr %p) {\n"
       "  %m = fmul float %x, %y\n  store float %m, ptr %p\n"
       "  %a = fadd float %z, %m\n  ret float %a\n}\n",
       {"%m = fmul float %x, %y", "call float @llvm.vgpu.mad.f32(float %x, float "
                                  "%y, float %z)"},
       true},
      {"fsub of a product from z and of z from a product",
       "define float @main(half %x, half %y, half %z, ptr %p) {\n"
       "  %m = fmul half %x, %y\n  %s = fsub half %z, %m\n"
       "  store half %s, ptr %p\n"
       "  %n = fmul half %x, %y\n  %t = fsub half %n, %z\n"
       "  store half %t, ptr %p\n  ret float 0.0\n}\n",
       {"%1 = call half @llvm.vgpu.absneg.f16(half %x, i32 1)",
        "%2 = call half @llvm.vgpu.mad.f16(half %1, half %y, half %z)",
        "%3 = call half @llvm.vgpu.absneg.f16(half %z, i32 1)",
        "%4 = call half @llvm.vgpu.mad.f16(half %x, half %y, half %3)"},
       true},
      {"negations",
       "declare float @llvm.fabs.f32(float)\n"
       "define void @main(float %x, ptr %p) {\n"
       "  %f = call float @llvm.fabs.f32(float %x)\n"
       "  %a = fsub float -0.0, %f\n  store float %a, ptr %p\n"
       "  %b = fsub float -0.0, %x\n  store float %b, ptr %p\n"
       "  %c = fsub float 0.0, %x\n  store float %c, ptr %p\n"
       "  %d = fmul float %x, -1.0\n  store float %d, ptr %p\n"
       "  %e = fmul float %x, 3.0\n  store float %e, ptr %p\n"
       "  %g = fmul float %x, %x\n  store float %g, ptr %p\n  ret void\n}\n",
       {"call float @llvm.vgpu.absneg.f32(float %x, i32 2)",
        "call float @llvm.vgpu.absneg.f32(float %x, i32 1)",
        "%c = fsub float 0.000000e+00, %x",
        "call float @llvm.vgpu.absneg.f32(float %x, i32 1)",
        "%e = fmul float %x, 3.000000e+00", "%g = fmul float %x, %x"},
       true},
      {"multiplications by one",
       "define void @main(float %x, float %y, ptr %p) {\n"
       "  %d = fdiv float %x, %y\n  %u = fmul float %d, 1.0\n"
       "  store float %u, ptr %p\n"
       "  %l = load float, ptr %p\n  %v = fmul float %l, 1.0\n"
       "  store float %v, ptr %p\n"
       "  %w = fmul float %l, 1.0\n  %s = fadd float %w, %y\n"
       "  store float %s, ptr %p\n  ret void\n}\n",
       {"NOT:%u = fmul", "%v = fmul float %l, 1.000000e+00",
        "NOT:%w = fmul", "fadd float %l, %y"},
       true},
      {"divisions",
       "define void @main(float %x, float %y, double %a, double %b, ptr %p) {\n"
       "  %r = fdiv float 1.0, %x\n  store float %r, ptr %p\n"
       "  %n = fdiv float -1.0, %x\n  store float %n, ptr %p\n"
       "  %q = fdiv float %y, %x\n  store float %q, ptr %p\n"
       "  %d = fdiv double %a, %b\n  store double %d, ptr %p\n  ret void\n}\n",
       {"%1 = call float @llvm.vgpu.rcp.f32(float %x)", "store float %1, ptr %p",
        "%2 = call float @llvm.vgpu.absneg.f32(float %x, i32 1)",
        "%3 = call float @llvm.vgpu.rcp.f32(float %2)",
        "%4 = call float @llvm.vgpu.rcp.f32(float %x)", "%5 = fmul float %y, %4",
        "%6 = call double @llvm.vgpu.rcp.f64(double %b)",
        "%7 = fmul double %a, %6", "NOT:fdiv"},
       true},
      {"double arithmetic stays",
       "define double @main(double %x, double %y) {\n"
       "  %m = fmul double %x, %y\n  %a = fadd double %m, %y\n"
       "  %s = fsub double -0.0, %a\n  %u = fmul double %s, 1.0\n"
       "  ret double %u\n}\n",
       {"fmul double %x, %y", "fadd double %m, %y", "fsub double -0.000000e+00",
        "fmul double %s, 1.000000e+00"},
       false},
  });
}

// Global pointers, address space 1, are 64 bits wide here, while local ones in address space 3
// stay at 32. With this layout an index of -3 over 4-byte floats has to appear as the i64 value
// -12.
const char *const Layout64 = "e-p:64:64-p1:64:64-p3:32:32-i64:64";

// The pass splits an index into scale * x + offset, multiplies both by the element size, and adds
// the byte amounts to a simpler address through a calc intrinsic, which takes them as pointers
// made by inttoptr. In the first case the elements are 16 bytes, so i + 3 leaves index i and a
// constant of 3 * 16 = 48. An unscaled variable stays in the getelementptr; a scaled one is pulled
// out and the index becomes 0.
TEST(OptimizeVGPUAddress, Offsets) {
  // Local addresses use a 24-bit multiply and their own calc intrinsic: i * 4 over 4-byte floats
  // becomes umul24(i, 16). A purely constant negative index is folded, -2 * 4 = -8, but a negative
  // constant added to a variable isn't, so i + -1 keeps its getelementptr. The left-alone case
  // puts every refused form in one function, so a single wrong fold there shows up as a reported
  // change or as a calc call.
  runCases({
      {"a constant part of 48 bytes",
       "define ptr addrspace(1) @main(ptr addrspace(1) %p, i32 %i) {\n"
       "  %j = add i32 %i, 3\n"
       "  %g = getelementptr [8 x <4 x float>], ptr addrspace(1) %p, i32 0, i32 %j\n"
       "  ret ptr addrspace(1) %g\n}\n",
       {"%1 = getelementptr [8 x <4 x float>], ptr addrspace(1) %p, i32 0, i32 %i",
        "call ptr addrspace(1) @llvm.vgpu.calc.addr.",
        "(ptr addrspace(1) %1, ptr addrspace(1) inttoptr (i32 48 to ptr addrspace(1)))",
        "NOT:%j ="},
       true},
      {"a scaled local index",
       "define ptr addrspace(3) @main(ptr addrspace(3) %p, i32 %i) {\n"
       "  %j = mul i32 %i, 4\n"
       "  %g = getelementptr float, ptr addrspace(3) %p, i32 %j\n"
       "  ret ptr addrspace(3) %g\n}\n",
       {"%1 = call i32 @llvm.vgpu.umul24.i32(i32 %i, i32 16)",
        "%2 = getelementptr float, ptr addrspace(3) %p, i32 0",
        "%3 = inttoptr i32 %1 to ptr addrspace(3)",
        "call ptr addrspace(3) @llvm.vgpu.local.addr.calc.p3.p3.p3(ptr "
        "addrspace(3) %2, ptr addrspace(3) %3)"},
       true},
      {"umad and or: i * 2 + 1 over 8-byte elements, then | 4",
       "declare i32 @llvm.vgpu.umad.i32(i32, i32, i32)\n"
       "define ptr addrspace(1) @main(ptr addrspace(1) %p, i32 %i) {\n"
       "  %s = shl i32 %i, 3\n"
       "  %o = or disjoint i32 %s, 4\n"
       "  %m = call i32 @llvm.vgpu.umad.i32(i32 %o, i32 2, i32 1)\n"
       "  %g = getelementptr double, ptr addrspace(1) %p, i32 %m\n"
       "  ret ptr addrspace(1) %g\n}\n",
       // m = (i * 8 + 4) * 2 + 1 = 16 i + 9: scale 16 * 8, offset 9 * 8.
       {"%1 = mul i32 %i, 128",
        "%2 = getelementptr double, ptr addrspace(1) %p, i32 0",
        "inttoptr i32 %1 to ptr addrspace(1)",
        "inttoptr (i32 72 to ptr addrspace(1))"},
       true},
      {"a negative constant index steps back",
       "define ptr addrspace(1) @main(ptr addrspace(1) %p) {\n"
       "  %g = getelementptr float, ptr addrspace(1) %p, i32 -2\n"
       "  ret ptr addrspace(1) %g\n}\n",
       {"inttoptr (i32 -8 to ptr addrspace(1))"},
       true},
      {"left alone: zero and plain indices, structures, private memory, "
       "negative offsets",
       "define void @main(ptr addrspace(1) %p, ptr %q, i32 %i, ptr %o) {\n"
       "  %a = getelementptr [4 x float], ptr addrspace(1) %p, i32 0, i32 %i\n"
       "  store ptr addrspace(1) %a, ptr %o\n"
       "  %b = getelementptr {i32, [4 x float]}, ptr addrspace(1) %p, i32 1, "
       "i32 1, i32 %i\n"
       "  store ptr addrspace(1) %b, ptr %o\n"
       "  %c = getelementptr float, ptr %q, i32 4\n  store ptr %c, ptr %o\n"
       "  %n = add i32 %i, -1\n"
       "  %d = getelementptr float, ptr addrspace(1) %p, i32 %n\n"
       "  store ptr addrspace(1) %d, ptr %o\n  ret void\n}\n",
       {"%a = getelementptr [4 x float], ptr addrspace(1) %p, i32 0, i32 %i",
        "%b = getelementptr { i32, [4 x float] }", "%c = getelementptr float, ptr "
                                                     "%q, i32 4",
        "%d = getelementptr float, ptr addrspace(1) %p, i32 %n", "NOT:calc"},
       false},
  });
  // Under 64-bit global pointers the byte offset is a 64-bit integer.
  runCases({{"a 64-bit offset",
             "define ptr addrspace(1) @main(ptr addrspace(1) %p) {\n"
             "  %g = getelementptr float, ptr addrspace(1) %p, i64 -3\n"
             "  ret ptr addrspace(1) %g\n}\n",
             {"inttoptr (i64 -12 to ptr addrspace(1))"},
             true}},
           15, 1, Layout64);
}

TEST(OptimizeVGPUAddress, EqualScaledTermsShareOneMultiply) {
  IRPassFixture F;
  // The two addresses have different bases, so the getelementptrs themselves can't be merged. What
  // they share is the byte term: i * 3 elements of 4 bytes is i * 12 for both.
  ASSERT_TRUE(F.parse(
      "define void @main(ptr addrspace(1) %p, ptr addrspace(1) %q, i32 %i, ptr %o) {\n"
      "  %j = mul i32 %i, 3\n"
      "  %a = getelementptr i32, ptr addrspace(1) %p, i32 %j\n"
      "  store ptr addrspace(1) %a, ptr %o\n"
      "  %b = getelementptr i32, ptr addrspace(1) %q, i32 %j\n"
      "  store ptr addrspace(1) %b, ptr %o\n  ret void\n}\n"));
  OptimizeVGPU P;
  EXPECT_TRUE(P.runOnModule(*F.M));
  std::string T = F.text();
  // The source multiplies by 3, so a match for 12 can come only from the pass.
  size_t First = T.find("mul i32 %i, 12");
  // This has to stop the test on failure: npos + 1 wraps to 0, and the search below would then
  // find nothing again and pass without proving anything.
  ASSERT_NE(First, std::string::npos) << T;
  // Searching from one character past the first match finds a second multiply if one was emitted.
  EXPECT_EQ(T.find("mul i32 %i, 12", First + 1), std::string::npos) << T;
  // Both addresses add the shared term.
  EXPECT_NE(T.find("getelementptr i32, ptr addrspace(1) %q, i32 0"),
            std::string::npos)
      << T;
}

// The floating rewrites still apply to a kernel while its address arithmetic stays as written.
// That is why the case expects a change: the division by %y becomes a reciprocal, yet %g keeps its
// constant index 4, which would otherwise be folded into a 16-byte offset.
TEST(OptimizeVGPUAddress, KernelsKeepTheirAddresses) {
  runCases({{"OpenCL kernel",
             "define float @main(ptr addrspace(1) %p, float %x, float %y) {\n"
             "  %g = getelementptr float, ptr addrspace(1) %p, i32 4\n"
             "  %l = load float, ptr addrspace(1) %g\n"
             "  %d = fdiv float %l, %y\n  ret float %d\n}\n",
             {"%g = getelementptr float, ptr addrspace(1) %p, i32 4",
              "call float @llvm.vgpu.rcp.f32(float %y)"},
             true}},
           7, 7);
}

TEST(OptimizeVGPUAddress, PassObject) {
  // Target initialization comes before the registry lookup further down, which can find a pass
  // only once it has been registered.
  initializeVGPUTarget();
  OptimizeVGPU P;
  // The pass object's name and the registry's description are two separate strings, and the
  // trailing space belongs to the first. The comparison is exact, so trimming it breaks the test.
  EXPECT_EQ(P.getPassName(), "Optimize VGPU ");
  const PassInfo *PI = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VGPUOptimize"));
  // An unknown pass argument gives a null PassInfo, so the test has to end here before
  // dereferencing it.
  ASSERT_TRUE(PI);
  EXPECT_EQ(PI->getPassName(), StringRef("Optimize Pelix BC instructions"));
}

// Checks the decomposition directly, without running the pass: a value is described as Scale * X +
// Offset. Each IR value is stored at the end, which gives it a user.
TEST(OptimizeVGPUAddress, LinearDecomposition) {
  IRPassFixture F;
  ASSERT_TRUE(F.parse(
      "declare i32 @llvm.vgpu.umul24.i32(i32, i32)\n"
      "define void @main(i32 %i, i16 %h, ptr %o) {\n"
      "  %a = shl nsw i32 %i, 2\n  %b = add nsw i32 %a, 12\n"
      "  %c = call i32 @llvm.vgpu.umul24.i32(i32 5, i32 %b)\n"
      "  %d = add i32 %i, -4\n  %e = zext i16 %h to i32\n"
      "  %f = add i32 %a, 1\n"
      "  store i32 %c, ptr %o\n  store i32 %d, ptr %o\n  store i32 %e, ptr %o\n"
      "  store i32 %f, ptr %o\n  ret void\n}\n"));
  Function &Fn = *F.M->getFunction("main");
  // Finds an instruction by its IR name in the entry block, or gives null. Arguments aren't
  // instructions, so %i is fetched with getArg instead. The casts give both returns the same type,
  // which the lambda's deduced return type requires.
  auto Val = [&](const char *N) {
    for (Instruction &I : Fn.getEntryBlock())
      if (I.getName() == N)
        return static_cast<Value *>(&I);
    return static_cast<Value *>(nullptr);
  };
  const DataLayout &DL = F.M->getDataLayout();
  // Steps are followed through several operations: %a is 4 * i, %b is 4 * i + 12, and %c
  // multiplies by 5, giving 20 * i + 60. The constant is the first operand of umul24 here, so
  // either operand order has to be recognized.
  VGPU::LinearExpression C = VGPU::decomposeLinearExpression(Val("c"), DL);
  EXPECT_EQ(C.X, Fn.getArg(0));
  EXPECT_EQ(C.Scale, 20);
  EXPECT_EQ(C.Offset, 60);
  // A negative offset and an extension count as none.
  for (const char *N : {"d", "e"}) {
    // A value that can't be split is returned as itself with scale 1 and offset 0, so a caller can
    // use the result without a separate failure check.
    VGPU::LinearExpression L = VGPU::decomposeLinearExpression(Val(N), DL);
    EXPECT_EQ(L.X, Val(N)) << N;
    EXPECT_EQ(L.Scale, 1) << N;
    EXPECT_EQ(L.Offset, 0) << N;
  }
  // Where a wrap would show, every step must be nsw.
  EXPECT_EQ(VGPU::decomposeLinearExpression(Val("f"), DL, true).X, Val("f"));
  // The add in %f lacks nsw. With the strict flag the whole value is therefore left undivided,
  // even though the shift below it has nsw; without the flag the split reaches i with scale 4. In
  // %b both steps are nsw, so the strict form still finds the offset 12.
  EXPECT_EQ(VGPU::decomposeLinearExpression(Val("f"), DL, false).Scale, 4);
  EXPECT_EQ(VGPU::decomposeLinearExpression(Val("b"), DL, true).Offset, 12);
}

} // namespace
