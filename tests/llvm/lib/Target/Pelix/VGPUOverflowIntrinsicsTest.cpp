//===- VGPUOverflowIntrinsicsTest.cpp - Overflow, add64, msad, pireduce ---===//
//
// The selected sequences run by the host model of VGPUMIInterpreter.h: the
// overflow pairs and the 64-bit address addition against C++ at their
// carries and on random inputs; the byte-wise msad emulation against a host
// msad; pireduce against the GPU float rules (in [-pi, pi], the same angle).
//
//===----------------------------------------------------------------------===//
#include "VGPUMIInterpreter.h"
#include "VGPUSelectorTestSupport.h"

#include "VGPUTargetMachine.h"

#include "llvm/ADT/bit.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace llvm;
using namespace vglc_test;

namespace {

const char *const Mk4 = "mk4kv1-unknown-unknown";

// Values around the 16-bit, signed and unsigned limits. Crossing the list with itself gives 81
// pairs, including both 0xffffffff + 1, which carries, and 0 - 1, which borrows.
const uint32_t Edges[] = {0,          1,          2,          0x7fffffffu,
                          0x80000000u, 0xfffffffeu, 0xffffffffu, 0x10000u,
                          0xffffu};

TEST(MIInterpreterOverflow, PairsAgainstHost) {
  struct Form {
    const char *Name;
    bool Add;
  } Forms[] = {{"llvm.uadd.with.overflow.i32", true},
               {"llvm.usub.with.overflow.i32", false}};
  // A fixed seed makes a failure repeatable. The generator isn't reset between the two forms, so
  // they see different random inputs.
  std::mt19937 Rng(11);
  for (const Form &F : Forms) {
    std::string Body = std::string("declare { i32, i1 } @") + F.Name +
                       "(i32, i32)\ndefine i32 @main(i32 %a, i32 %b) {\n"
                       "  %r = call { i32, i1 } @" +
                       F.Name +
                       "(i32 %a, i32 %b)\n"
                       "  %v = extractvalue { i32, i1 } %r, 0\n"
                       "  ret i32 %v\n}\n";
    // The body is selected once per form, and the resulting code is then run for all inputs.
    SelectedInstruction S(Mk4, 1, Body);
    ASSERT_TRUE(S.ok()) << F.Name;
    unsigned Bad = 0;
    auto Check = [&](uint32_t A, uint32_t B) {
      uint32_t V = S.run(A, B);
      // The overflow bit lives in the virtual register right after the result's, so it can be read
      // even though the IR extracts just the value. It has to be read after run(), which computes
      // it.
      uint32_t O = S.X->get(Register(S.Result.id() + 1));
      uint32_t WantV = F.Add ? A + B : A - B;
      // An unsigned sum overflowed exactly when it is smaller than an operand: 0xffffffff + 1
      // gives 0, which is below 0xffffffff. A difference borrows exactly when A < B.
      uint32_t WantO = F.Add ? uint32_t(WantV < A) : uint32_t(A < B);
      // Bad is incremented on a mismatch alone, so at most five failures per form are printed.
      if ((V != WantV || O != WantO) && Bad++ < 5)
        ADD_FAILURE() << F.Name << "(" << A << ", " << B << ") = " << V
                      << ", " << O;
    };
    for (uint32_t A : Edges)
      for (uint32_t B : Edges)
        Check(A, B);
    for (unsigned K = 0; K != 2000; ++K)
      Check(Rng(), Rng());
  }
}

// add64 on register pairs: the arguments get pairs of their own.
TEST(MIInterpreterOverflow, Add64Carries) {
  SelectorFixture F(Mk4);
  ASSERT_TRUE(F.parse("declare i64 @llvm.vgpu.add64(i64, i64)\n"
                      "define i64 @main(i64 %a, i64 %b) {\n"
                      "  %r = call i64 @llvm.vgpu.add64(i64 %a, i64 %b)\n"
                      "  ret i64 %r\n}\n",
                      1));
  VGPUFastISel &S = F.selector("main");
  Register Pairs[2];
  unsigned K = 0;
  for (Argument &A : F.M->getFunction("main")->args()) {
    // Each 64-bit argument gets two consecutive registers, the low word first. The IMPLICIT_DEFs
    // give them definitions, which the machine verifier needs; the actual values are set in the
    // interpreter before each run.
    Pairs[K] = S.createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
    for (unsigned J = 0; J != 2; ++J)
      BuildMI(F.MF->front(), F.MF->front().end(), DebugLoc(),
              F.TM->getInstrInfo()->get(TargetOpcode::IMPLICIT_DEF),
              Register(Pairs[K].id() + J));
    // The mapping has to exist before the call is selected, because selection looks up the
    // registers of its arguments there.
    S.updateValueMap(&A, Pairs[K++], 2);
  }
  Instruction *I = F.inst("r");
  ASSERT_TRUE(S.selectInstruction(I));
  Register R = S.lookupValueReg(I);
  ASSERT_TRUE(R);
  EXPECT_TRUE(F.machineVerified()) << F.mir();
  MIInterpreter X(F.Ctx, F.MF->getRegInfo());
  std::mt19937_64 Rng(5);
  const uint64_t Bases[] = {0, 0xffffffffull, 0x1ffffffffull,
                            0xfffffffffffffff0ull, 0x123456789abcdefull};
  const uint32_t Offsets[] = {0, 1, 0x10, 0x7fffffffu, 0xffffffffu};
  unsigned Bad = 0;
  auto Check = [&](uint64_t A, uint32_t B) {
    X.set(Pairs[0], uint32_t(A));
    X.set(Register(Pairs[0].id() + 1), uint32_t(A >> 32));
    X.set(Pairs[1], B);
    // The second operand's high word is 0, so the inputs cover a 64-bit base plus a zero-extended
    // 32-bit offset.
    X.set(Register(Pairs[1].id() + 1), 0);
    ASSERT_TRUE(X.run(F.MF->front())) << X.error();
    // The cast to 64 bits comes before the shift, since shifting a 32-bit value by 32 is
    // undefined. For 0xffffffff + 1 the low word is 0 and the carry makes the high word 1.
    uint64_t Got = X.get(R) | uint64_t(X.get(Register(R.id() + 1))) << 32;
    if (Got != A + B && Bad++ < 5)
      ADD_FAILURE() << A << " + " << B << " = " << Got;
  };
  for (uint64_t A : Bases)
    for (uint32_t B : Offsets)
      Check(A, B);
  for (unsigned N = 0; N != 2000; ++N)
    Check(Rng(), uint32_t(Rng()));
}

// Adds the absolute differences of the four byte pairs to C, skipping pairs whose A byte is zero,
// so swapping A and B can change the result. For 0x01020304 and 0x04030201 the sum is 3 + 1 + 1 +
// 3 = 8.
uint32_t hostMsad(uint32_t A, uint32_t B, uint32_t C) {
  for (unsigned I = 0; I != 4; ++I) {
    int32_t X = (A >> (8 * I)) & 255, Y = (B >> (8 * I)) & 255;
    if (X)
      C += uint32_t(X > Y ? X - Y : Y - X);
  }
  return C;
}

// Mk4k has the emulation flag: the byte-wise sequence.
TEST(MIInterpreterMsad, EmulationAgainstHost) {
  SelectedInstruction S(Mk4, 1,
                        "declare i32 @llvm.vgpu.msad(i32, i32, i32)\n"
                        "define i32 @main(i32 %a, i32 %b, i32 %c) {\n"
                        "  %r = call i32 @llvm.vgpu.msad(i32 %a, i32 %b, i32 "
                        "%c)\n  ret i32 %r\n}\n");
  ASSERT_TRUE(S.ok());
  // Without this check a native msad could be selected and the test would pass without running the
  // emulation.
  for (const MachineInstr &MI : S.F.MF->front())
    ASSERT_NE(MI.getOpcode(), unsigned(VGPU::MSADrr));
  struct Case {
    uint32_t A, B, C;
  } Cases[] = {
      {0x00000000u, 0xffffffffu, 7},  // every byte of a zero: nothing added
      {0xff00ff00u, 0x00ff00ffu, 0},  // zero bytes of a skip their b bytes
      {0x01020304u, 0x04030201u, 0},  // |d| both ways
      {0xffffffffu, 0x00000000u, 10}, // the largest sum
      {0x80808080u, 0x80808080u, 3},  // equal bytes
  };
  for (const Case &K : Cases)
    EXPECT_EQ(S.run(K.A, K.B, K.C), hostMsad(K.A, K.B, K.C))
        << K.A << " " << K.B << " " << K.C;
  std::mt19937 Rng(3);
  unsigned Bad = 0;
  for (unsigned N = 0; N != 2000; ++N) {
    // Limiting C to 24 bits leaves room for the largest sum, 4 * 255 = 1020, so the accumulator
    // doesn't wrap.
    uint32_t A = Rng(), B = Rng(), C = Rng() & 0xffffff;
    // A random byte is zero just once in 256, so every fourth input clears two bytes of A to
    // exercise the skip rule often.
    if (N % 4 == 0)
      A &= 0xff00ff00u;
    if (S.run(A, B, C) != hostMsad(A, B, C) && Bad++ < 5)
      ADD_FAILURE() << A << " " << B << " " << C;
  }
}

// The reduced angle lies in [-pi, pi] (rounding may reach pi itself) and
// names the same angle as x, within the sequence's rounding.
TEST(MIInterpreterPiReduce, SameAngleInRange) {
  SelectedInstruction S(Mk4, 1,
                        "declare float @llvm.vgpu.pireduce.f32(float)\n"
                        "define float @main(float %x) {\n"
                        "  %r = call float @llvm.vgpu.pireduce.f32(float %x)\n"
                        "  ret float %r\n}\n");
  ASSERT_TRUE(S.ok());
  const float Pi = 3.14159265f;
  EXPECT_EQ(bit_cast<float>(S.run(bit_cast<uint32_t>(0.0f))), 0.0f);
  // The float nearest pi is slightly above it, so the reduction takes off a full turn and lands at
  // the lower end of the range.
  EXPECT_NEAR(bit_cast<float>(S.run(bit_cast<uint32_t>(Pi))), -Pi, 1e-6);
  std::mt19937 Rng(9);
  std::uniform_real_distribution<float> D(-1000.0f, 1000.0f);
  std::vector<float> Xs = {1.0f, -1.0f, 2 * Pi, -2 * Pi, 100.0f, -0.5f};
  for (unsigned N = 0; N != 2000; ++N)
    Xs.push_back(D(Rng));
  unsigned Bad = 0;
  for (float X : Xs) {
    float R = bit_cast<float>(S.run(bit_cast<uint32_t>(X)));
    // The error of x / (2 pi) grows with |x|.
    double Tol = 1e-5 + std::fabs(X) * 4e-7;
    bool InRange = R >= -Pi - 1e-5 && R <= Pi + 1e-5;
    // Comparing sine and cosine avoids a special case where -pi and pi name the same angle. Both
    // are needed, because sine alone can't tell x from pi - x.
    bool Same = std::fabs(std::sin(R) - std::sin(X)) <= Tol &&
                std::fabs(std::cos(R) - std::cos(X)) <= Tol;
    if ((!InRange || !Same) && Bad++ < 5)
      ADD_FAILURE() << "pireduce(" << X << ") = " << R;
  }
}

} // namespace
