//===- VGPUScalarizationOracleTest.cpp - Scalarized code computes the same -===//
//
// Vector programs run on the host before and after scalarization, with the
// combine markers, create.map and the component loads bound to host
// functions; the results agree bit for bit on boundary and random inputs.
//
//===----------------------------------------------------------------------===//
#include "VGPUIRPassTestSupport.h"

#include "JitHarness.h"
#include "VGPUScalarization.h"

#include "llvm/IR/Instructions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace llvm;
using namespace vglc_test;

namespace {

// The component load: element C of the vector at the address.
bool loadComponent(JitHostCall &C) {
  // Operand 0 is the address and operand 1 the element index, scaled by the 4-byte element size:
  // index 3 reads bytes 12 to 15. Later operands are not looked at.
  uint64_t Addr = C.u(0) + C.u(1) * 4;
  uint32_t Bits;
  // The bits are copied and returned raw, so one function serves both the float and the integer
  // load without a conversion that could alter them.
  std::memcpy(&Bits, reinterpret_cast<const void *>(Addr), 4);
  C.setRaw(Bits);
  return true;
}

// The dot product as the scalar code computes it: a multiply and mads.
bool dot3(JitHostCall &C) {
  // Volatile makes each product and sum a stored float, which keeps the host compiler from fusing
  // them into one operation with a single rounding. Lane 3 of the operands takes no part.
  volatile float Acc = float(C.f(0, 0)) * float(C.f(1, 0));
  for (unsigned L = 1; L < 3; ++L) {
    volatile float P = float(C.f(0, L)) * float(C.f(1, L));
    Acc = P + Acc;
  }
  C.setF(Acc);
  return true;
}

// The loop tests %done at its bottom, so the body runs at least once. The mask <3, 5, 0, 6> picks
// lanes 3 and 0 of %acc and lanes 1 and 2 of %a. %c is computed in one block and used in the next,
// and %next feeds the PHI back.
const char *const Program =
    "declare float @llvm.vgpu.dp3(<4 x float>, <4 x float>)\n"
    "define <4 x float> @main(<4 x float> %a, <4 x float> %b, i32 %n, ptr %p) {\n"
    "entry:\n  %l = load <4 x float>, ptr %p, align 16\n  br label %loop\n"
    "loop:\n"
    "  %acc = phi <4 x float> [ %l, %entry ], [ %next, %latch ]\n"
    "  %i = phi i32 [ 0, %entry ], [ %i1, %latch ]\n"
    "  %s = shufflevector <4 x float> %acc, <4 x float> %a, "
    "<4 x i32> <i32 3, i32 5, i32 0, i32 6>\n"
    "  %m = fmul <4 x float> %s, %b\n"
    "  %c = fcmp olt <4 x float> %m, %a\n"
    "  br label %latch\n"
    "latch:\n"
    "  %sel = select <4 x i1> %c, <4 x float> %m, <4 x float> %a\n"
    "  %e = extractelement <4 x float> %sel, i32 2\n"
    "  %h = fadd <4 x float> %sel, <float 0.5, float 0.0, float -1.0, float 2.0>\n"
    "  %next = insertelement <4 x float> %h, float %e, i32 0\n"
    "  %i1 = add i32 %i, 1\n"
    "  %done = icmp sge i32 %i1, %n\n"
    "  br i1 %done, label %exit, label %loop\n"
    "exit:\n"
    "  %d = call float @llvm.vgpu.dp3(<4 x float> %next, <4 x float> %b)\n"
    "  %r = insertelement <4 x float> %next, float %d, i32 3\n"
    "  ret <4 x float> %r\n}\n";

// Takes the first block in layout order that ends in a return; a function with no return gives
// null.
const Value *returned(const Function &F) {
  for (const BasicBlock &BB : F)
    if (auto *R = dyn_cast<ReturnInst>(BB.getTerminator()))
      return R->getReturnValue();
  return nullptr;
}

TEST(ScalarizationOracle, VectorProgramAgreesAfterScalarization) {
  IRPassFixture F;
  ASSERT_TRUE(F.parse(Program, 7, 7));
  JitHarness Jit;
  Jit.bind("llvm.vgpu.fload.component", loadComponent);
  Jit.bind("llvm.vgpu.iload.component", loadComponent);
  Jit.bind("llvm.vgpu.dp3", dot3);
  Function &Main = *F.M->getFunction("main");
  // Compiled ahead of the pass, which rewrites this same module; afterwards there would be no
  // vector code left to compare with.
  JitKernel Before = Jit.compile(Main, {returned(Main)});
  VGPUScalarizationPass P;
  ASSERT_TRUE(P.runOnModule(*F.M));
  ASSERT_TRUE(F.verified());
  std::string Text = F.text();
  for (const char *Left : {"undef", "poison", "shufflevector", "phi <", "load <"})
    EXPECT_EQ(Text.find(Left), std::string::npos) << Left << " in\n" << Text;
  JitKernel After = Jit.compile(*F.M->getFunction("main"), {returned(Main)});
  ASSERT_TRUE(Before.valid() && After.valid());

  std::mt19937 Rng(7);
  std::uniform_real_distribution<float> Dist(-8.0f, 8.0f);
  // 0.0 and -0.0 are equal as floats but differ in their bits, so a lost sign shows up when the
  // result words are compared below.
  const float Edges[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, -3e38f, 65504.0f, 0.5f};
  unsigned Runs = 0;
  for (unsigned Trial = 0; Trial != 64; ++Trial) {
    alignas(16) float Mem[4];
    std::vector<uint64_t> In;
    for (unsigned L = 0; L != 8; ++L) {
      // The first eight trials rotate the edge list across the lanes: in trial 3, lane 6 gets
      // Edges[9 % 8], which is -0.0. Lanes 0 to 3 become %a and lanes 4 to 7 become %b.
      float V = Trial < 8 ? Edges[(Trial + L) % 8] : Dist(Rng);
      In.push_back(floatBits(V));
    }
    In.push_back(1 + Trial % 5);
    for (float &M : Mem)
      M = Trial < 8 ? Edges[Trial] : Dist(Rng);
    // The pushes follow main's parameter order: %a, %b, %n, %p. Mem is aligned to 16 bytes because
    // the program's load promises that alignment.
    In.push_back(reinterpret_cast<uintptr_t>(Mem));
    std::vector<uint64_t> X = Before.run(In), Y = After.run(In);
    ASSERT_EQ(X.size(), 4u);
    EXPECT_EQ(X, Y) << "trial " << Trial;
    ++Runs;
  }
  EXPECT_EQ(Runs, 64u);
  // The scalar code called the component loads and the mads.
  std::vector<std::string> Called = Jit.calledHostFunctions();
  auto Has = [&](const char *Name) {
    return std::any_of(Called.begin(), Called.end(), [&](const std::string &S) {
      return S.find(Name) != std::string::npos;
    });
  };
  EXPECT_TRUE(Has("llvm.vgpu.fload.component"));
  EXPECT_TRUE(Has("llvm.vgpu.mad.f32"));
  EXPECT_TRUE(Has("llvm.vgpu.fcreate.map4"));
}

} // namespace
