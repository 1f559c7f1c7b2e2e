//===- VGPUMIInterpreterTest.cpp - Selected arithmetic on host values -----===//
//
// One IR instruction selected alone, its machine code run by the host model
// of VGPUMIInterpreter.h and compared with C++: the division and remainder
// sequences (8 and 16 bits exhaustively over each operand, 32 bits sampled,
// the zero divisor of the mid-set shader kinds), the 32-bit product, the
// integer extensions and truncations and the float/integer conversions at
// their boundaries.
//
//===----------------------------------------------------------------------===//
#include "VGPUMIInterpreter.h"
#include "VGPUSelectorTestSupport.h"

#include "VGPUTargetMachine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace llvm;
using namespace vglc_test;

namespace {

const char *const Mk4 = "mk4kv1-unknown-unknown"; // 16-bit division
const char *const Mk1 = "mk1av1-unknown-unknown"; // without it

// The IR is one function of two parameters of type Ty, and the operands keep their argument order:
// for udiv and i16 the body is "%r = udiv i16 %a, %b", so the first value passed to run is the
// dividend.
std::string binary(const char *Op, const char *Ty) {
  return std::string("define ") + Ty + " @main(" + Ty + " %a, " + Ty +
         " %b) {\n  %r = " + Op + " " + Ty + " %a, %b\n  ret " + Ty +
         " %r\n}\n";
}

std::string cast(const char *Op, const char *From, const char *To) {
  return std::string("define ") + To + " @main(" + From +
         " %a) {\n  %r = " + Op + " " + From + " %a to " + To + "\n  ret " +
         To + " %r\n}\n";
}

// The enumerator order is also the order of the name table in opName, so the two must change
// together. The value seeds the random samples of the 32-bit test as well.
enum class DivOp { UDiv, SDiv, URem, SRem };
const char *opName(DivOp O) {
  static const char *const N[] = {"udiv", "sdiv", "urem", "srem"};
  return N[int(O)];
}
bool isSigned(DivOp O) { return O == DivOp::SDiv || O == DivOp::SRem; }

// C++'s answer at Bits bits; false where C++ has none (a zero divisor, the
// signed overflow).
bool hostDivide(DivOp O, unsigned Bits, uint32_t A, uint32_t B, uint32_t &Out) {
  // Shifting a 32-bit one by 32 is undefined in C++, so the full width gets its mask separately.
  // At 8 bits the shift gives 0xff. The same form of mask recurs in the tests below.
  uint32_t Mask = Bits == 32 ? ~0u : (1u << Bits) - 1;
  A &= Mask;
  B &= Mask;
  if (B == 0)
    return false;
  // Moves the value's sign bit up to bit 31 and shifts it back arithmetically: at 8 bits 0x80
  // becomes 0x80000000 and then -128. The result is 64 bits wide, so even the 32-bit minimum
  // divided by -1 could be computed without overflow.
  auto Sext = [&](uint32_t V) {
    return Bits == 32 ? int64_t(int32_t(V))
                      : int64_t(int32_t(V << (32 - Bits)) >> (32 - Bits));
  };
  if (isSigned(O)) {
    int64_t SA = Sext(A), SB = Sext(B);
    // At 8 bits this is -128 by -1, whose quotient 128 does not fit. The remainder is left out
    // too, since LLVM leaves both sdiv and srem undefined for this pair.
    if (SB == -1 && SA == -(int64_t(1) << (Bits - 1)))
      return false;
    // C++ truncates toward zero and gives the remainder the dividend's sign, as sdiv and srem do:
    // -7 by 2 is -3 and -1, which the mask turns into 0xfd and 0xff at 8 bits.
    Out = uint32_t(O == DivOp::SDiv ? SA / SB : SA % SB) & Mask;
  } else {
    Out = (O == DivOp::UDiv ? A / B : A % B) & Mask;
  }
  return true;
}

// Runs Op at Bits bits on each pair and counts the mismatches, showing the
// first few.
struct Mismatches {
  unsigned Count = 0;
  std::string First;
  void add(const std::string &What) {
    // The count goes on past five while the text stops growing, so a broken sequence reports its
    // full number of mismatches without a message of thousands of lines.
    if (Count++ < 5)
      First += What + "\n";
  }
};

void checkPair(SelectedInstruction &S, DivOp O, unsigned Bits, uint32_t A,
               uint32_t B, Mismatches &M) {
  uint32_t Want;
  // A pair without a host answer is passed over silently, so callers can sweep whole ranges, zero
  // included, without filtering. The zero divisor gets its own test below.
  if (!hostDivide(O, Bits, A, B, Want))
    return;
  uint32_t Mask = Bits == 32 ? ~0u : (1u << Bits) - 1;
  // Operands are cut to the width before the run and the result after it, so bits above the value
  // in the result register are not compared.
  uint32_t Got = S.run(A & Mask, B & Mask) & Mask;
  if (Got != Want)
    M.add(std::string(opName(O)) + " " + std::to_string(A & Mask) + ", " +
          std::to_string(B & Mask) + ": " + std::to_string(Got) + " for " +
          std::to_string(Want));
}

std::vector<uint32_t> boundaries32() {
  std::vector<uint32_t> V = {
      0,          1,          2,          3,          5,          7,
      10,         255,        256,        65535,      65536,      65537,
      0x7ffffffe, 0x7fffffff, 0x80000000, 0x80000001, 0xfffffffe, 0xffffffff,
      0xfffffff9, 16777215,   16777216,   16777217,   0x55555555, 0xaaaaaaab};
  // K runs 4, 7, up to 31, which adds ten powers of two with their neighbours. With the 24 values
  // above that makes 54, or 2916 ordered pairs. A few values, such as 65536, occur twice, which
  // costs only time.
  for (unsigned K = 4; K < 32; K += 3) {
    V.push_back(1u << K);
    V.push_back((1u << K) - 1);
    V.push_back((1u << K) + 1);
  }
  return V;
}

TEST(MIInterpreter, Division32AgainstHostSampled) {
  std::vector<uint32_t> Edge = boundaries32();
  for (DivOp O : {DivOp::UDiv, DivOp::SDiv, DivOp::URem, DivOp::SRem}) {
    SelectedInstruction S(Mk4, 1, binary(opName(O), "i32"));
    ASSERT_TRUE(S.ok());
    Mismatches M;
    for (uint32_t A : Edge)
      for (uint32_t B : Edge)
        checkPair(S, O, 32, A, B, M);
    // A fixed seed per operation, 7 to 10, makes a failing pair come back on the next run.
    std::mt19937 Rng(7 + int(O));
    for (unsigned K = 0; K != 20000; ++K) {
      uint32_t A = Rng(), B = Rng();
      // Small divisors as often as large ones.
      if (K & 1)
        B >>= Rng() % 32;
      // A shifted divisor can reach 0; checkPair then skips the pair, so slightly fewer than 20000
      // samples may be compared.
      checkPair(S, O, 32, A, B, M);
    }
    EXPECT_EQ(M.Count, 0u) << M.First;
  }
}

// Every value of one operand against a set of the other, both ways round.
void sweep16(SelectedInstruction &S, DivOp O, unsigned Bits, Mismatches &M) {
  std::vector<uint32_t> Set = {1,      2,      3,      5,   7,      10,
                               127,    128,    255,    256, 0x7fff, 0x8000,
                               0x8001, 0xfffe, 0xffff, 1000};
  std::mt19937 Rng(11);
  for (unsigned K = 0; K != 8; ++K)
    Set.push_back(Rng() & 0xffff);
  // Bits must stay below 32 here, or the bound's shift is undefined. At 16 bits this is 65536
  // values against 24, in both orders, about 3.1 million pairs per operation.
  for (uint32_t V = 0; V != (1u << Bits); ++V)
    for (uint32_t W : Set) {
      // V is the dividend in the first call and the divisor in the second. Set values wider than
      // Bits would be cut by checkPair's mask.
      checkPair(S, O, Bits, V, W, M);
      checkPair(S, O, Bits, W, V, M);
    }
}

// The 16-bit quotients with 16-bit division (Mk4) and through the general
// path (Mk1), the remainder on both chips; one test each.
struct Division16Case {
  const char *Triple;
  DivOp Op;
};
// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it the case would show as raw bytes. It must stay in the namespace of Division16Case for that.
void PrintTo(const Division16Case &C, std::ostream *OS) {
  *OS << C.Triple << " " << opName(C.Op);
}
class MIInterpreterDivision16
    : public ::testing::TestWithParam<Division16Case> {};

TEST_P(MIInterpreterDivision16, EachOperandExhaustive) {
  // The instruction is selected once per case and the same machine code is then run for the whole
  // sweep.
  SelectedInstruction S(GetParam().Triple, 1,
                        binary(opName(GetParam().Op), "i16"));
  ASSERT_TRUE(S.ok());
  Mismatches M;
  sweep16(S, GetParam().Op, 16, M);
  EXPECT_EQ(M.Count, 0u) << GetParam().Triple << "\n" << M.First;
}

INSTANTIATE_TEST_SUITE_P(MIInterpreter, MIInterpreterDivision16,
                         ::testing::Values(Division16Case{Mk4, DivOp::UDiv},
                                           Division16Case{Mk4, DivOp::SDiv},
                                           Division16Case{Mk4, DivOp::URem},
                                           Division16Case{Mk4, DivOp::SRem},
                                           Division16Case{Mk1, DivOp::UDiv},
                                           Division16Case{Mk1, DivOp::SDiv},
                                           Division16Case{Mk1, DivOp::URem},
                                           Division16Case{Mk1, DivOp::SRem}),
                         [](const ::testing::TestParamInfo<Division16Case> &I) {
                           // Compares pointers, not text, which works because the cases above
                           // store Mk4 or Mk1 itself. The triple cannot serve as the name, since
                           // its hyphens are not allowed in a test name; the result is for example
                           // Mk4udiv, and names must be unique within the suite.
                           return std::string(I.param.Triple == Mk4 ? "Mk4"
                                                                    : "Mk1") +
                                  opName(I.param.Op);
                         });

TEST(MIInterpreter, Division8Exhaustive) {
  for (DivOp O : {DivOp::UDiv, DivOp::SDiv, DivOp::URem, DivOp::SRem}) {
    SelectedInstruction S(Mk4, 1, binary(opName(O), "i8"));
    ASSERT_TRUE(S.ok());
    Mismatches M;
    // All 65536 pairs are visited. The 256 with a zero divisor are skipped, and for the signed
    // operations -128 by -1 as well.
    for (uint32_t A = 0; A != 256; ++A)
      for (uint32_t B = 0; B != 256; ++B)
        checkPair(S, O, 8, A, B, M);
    EXPECT_EQ(M.Count, 0u) << M.First;
  }
}

// In a mid-set shader kind a zero divisor gives an all-ones quotient and
// remainder; the 32-bit signed forms then take the dividend's sign (1 for
// a negative dividend). Other divisors still divide.
TEST(MIInterpreter, ZeroDivisorOfTheMidSetKinds) {
  struct Case {
    const char *Triple;
    const char *Ty;
    unsigned Bits;
  };
  for (Case C : {Case{Mk4, "i32", 32}, Case{Mk4, "i16", 16},
                 Case{Mk1, "i16", 16}, Case{Mk4, "i8", 8}})
    for (DivOp O : {DivOp::UDiv, DivOp::SDiv, DivOp::URem, DivOp::SRem}) {
      SelectedInstruction S(C.Triple, 4, binary(opName(O), C.Ty));
      ASSERT_TRUE(S.ok());
      uint32_t Mask = C.Bits == 32 ? ~0u : (1u << C.Bits) - 1;
      for (uint32_t A : {0u, 1u, 7u, 100u, 0x7fu, 0x80u, 0x7fffu, 0x8000u,
                         0xffffu, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
        // Narrow types cut the list down, so some dividends repeat: at 8 bits both 0x7fff and
        // 0xffff become 0xff.
        A &= Mask;
        uint32_t Want = Mask;
        bool Negative = (A >> (C.Bits - 1)) & 1;
        // All ones reads as -1, and a negative dividend turns it into 1. So sdiv of 0x80000000 by
        // 0 expects 1, udiv of the same bits expects 0xffffffff, and the 8- and 16-bit forms stay
        // at all ones whatever the sign.
        if (C.Bits == 32 && isSigned(O) && Negative)
          Want = 1;
        // Run directly, because hostDivide has no answer for a zero divisor and checkPair would
        // skip it.
        EXPECT_EQ(S.run(A, 0) & Mask, Want)
            << opName(O) << " " << C.Ty << " " << A << " by 0 on " << C.Triple;
        // The same selected code must also get ordinary divisors right. Mask is the largest
        // unsigned divisor and -1 for the signed operations, where the minimum dividend is skipped
        // as an overflow.
        Mismatches M;
        checkPair(S, O, C.Bits, A, 3, M);
        checkPair(S, O, C.Bits, A, Mask, M);
        EXPECT_EQ(M.Count, 0u) << M.First;
      }
    }
}

TEST(MIInterpreter, Multiply32) {
  std::vector<uint32_t> Edge = boundaries32();
  // Both values of the constructor's last argument must give the same products.
  for (bool Pseudo : {false, true}) {
    SelectedInstruction S(Mk4, 1, binary("mul", "i32"), Pseudo);
    ASSERT_TRUE(S.ok());
    std::mt19937 Rng(3);
    unsigned Bad = 0;
    // The expected product wraps modulo 2^32, so 65536 * 65536 is 0 and 0xffffffff squared is 1.
    // The counter moves only on a mismatch, which limits the report to five failures.
    auto Check = [&](uint32_t A, uint32_t B) {
      if (S.run(A, B) != A * B && Bad++ < 5)
        ADD_FAILURE() << A << " * " << B << " = " << S.run(A, B);
    };
    for (uint32_t A : Edge)
      for (uint32_t B : Edge)
        Check(A, B);
    for (unsigned K = 0; K != 20000; ++K)
      Check(Rng(), Rng());
  }
  // By the constant 1: the expansion, which still multiplies.
  SelectedInstruction One(Mk4, 1,
                          "define i32 @main(i32 %a) {\n  %r = mul i32 %a, 1\n"
                          "  ret i32 %r\n}\n");
  ASSERT_TRUE(One.ok());
  for (uint32_t A : Edge)
    EXPECT_EQ(One.run(A), A);
}

// A half-register factor is sign-extended before the product.
TEST(MIInterpreter, Multiply32OfAHalfFactor) {
  // Calls emitMul32 directly instead of selecting IR; the empty function just supplies a block and
  // a register table to build in.
  SelectorFixture F(Mk4);
  ASSERT_TRUE(F.parse("define void @main() {\n  ret void\n}\n", 1));
  VGPUFastISel &S = F.selector("main");
  MachineRegisterInfo &MRI = F.MF->getRegInfo();
  Register A = MRI.createVirtualRegister(&VGPU::HalfRCRegClass);
  Register B = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  Register D = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  MachineBasicBlock &Entry = F.MF->front();
  // The two factors need a definition before their use for the machine verifier to accept the
  // block. Their real values are set from the host before each run.
  for (Register R : {A, B})
    BuildMI(Entry, Entry.end(), DebugLoc(),
            F.TM->getInstrInfo()->get(TargetOpcode::IMPLICIT_DEF), R);
  S.emitMul32(D, A, B, true);
  // Leaving out the IMPLICIT_DEFs placed above, the list holds what the multiplication emitted.
  // The comparison fixes both opcodes and order, with the conversion of the half factor ahead of
  // the product.
  std::vector<unsigned> Ops;
  for (const MachineInstr &MI : Entry)
    if (!MI.isImplicitDef())
      Ops.push_back(MI.getOpcode());
  EXPECT_EQ(Ops, (std::vector<unsigned>{VGPU::CVTr, VGPU::UMULLrr,
                                        VGPU::IMADSH16rrr, VGPU::UMADSH16rrr}));
  EXPECT_TRUE(F.machineVerified()) << F.mir();
  MIInterpreter X(F.Ctx, MRI);
  for (int32_t VA : {-5, 7, -32768, 32767, 0})
    for (int32_t VB : {7, -3, 65536, 0x7fffffff}) {
      // The half register gets only the low 16 bits, so -5 goes in as 0xfffb. Times 7 the result
      // must be 0xffffffdd (-35); a zero extension would give 65531 * 7 = 458717.
      X.set(A, uint32_t(VA) & 0xffff);
      X.set(B, uint32_t(VB));
      ASSERT_TRUE(X.run(F.MF->front())) << X.error();
      EXPECT_EQ(X.get(D), uint32_t(VA) * uint32_t(VB)) << VA << " * " << VB;
    }
}

// Extensions and truncations: the low bits, zero- or sign-extended.
TEST(MIInterpreter, ExtensionsAndTruncationsAtTheirBoundaries) {
  struct Case {
    const char *Op, *From, *To;
    unsigned FromBits, ToBits;
  };
  const Case Cases[] = {
      {"zext", "i1", "i16", 1, 16},    {"zext", "i1", "i32", 1, 32},
      {"zext", "i8", "i16", 8, 16},    {"zext", "i8", "i32", 8, 32},
      {"zext", "i16", "i32", 16, 32},  {"sext", "i1", "i16", 1, 16},
      {"sext", "i1", "i32", 1, 32},    {"sext", "i8", "i16", 8, 16},
      {"sext", "i8", "i32", 8, 32},    {"sext", "i16", "i32", 16, 32},
      {"trunc", "i32", "i16", 32, 16}, {"trunc", "i32", "i8", 32, 8},
      {"trunc", "i32", "i1", 32, 1},   {"trunc", "i16", "i8", 16, 8},
      {"trunc", "i16", "i1", 16, 1},   {"trunc", "i8", "i1", 8, 1},
  };
  const uint32_t Values[] = {0,          1,          2,          0x7f,
                             0x80,       0xff,       0x100,      0x7fff,
                             0x8000,     0xffff,     0x10000,    0x12345678,
                             0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff};
  for (const Case &C : Cases) {
    SelectedInstruction S(Mk4, 1, cast(C.Op, C.From, C.To));
    ASSERT_TRUE(S.ok()) << C.Op << " " << C.From;
    uint32_t InMask = C.FromBits == 32 ? ~0u : (1u << C.FromBits) - 1;
    uint32_t OutMask = C.ToBits == 32 ? ~0u : (1u << C.ToBits) - 1;
    for (uint32_t V : Values) {
      uint32_t In = V & InMask;
      uint32_t Want = In;
      // Sets the bits above the source width when its sign bit is set: i8 0x80 becomes 0xffffff80,
      // which the output mask cuts to 0xff80 for i16. An i1 of 1 becomes all ones.
      if (!std::strcmp(C.Op, "sext") && ((In >> (C.FromBits - 1)) & 1))
        Want = In | ~InMask;
      Want &= OutMask;
      // A boolean or byte register may hold more than its value's bits.
      uint32_t Held = C.FromBits < 16 ? (V & 0xffff) : In;
      // Sign extension is tested with clean source bits only. For zext and trunc the extra bits
      // stay: i8 with V = 0x100 is held as 0x100 while 0 is expected, so passing the register
      // through unchanged would fail.
      if (!std::strcmp(C.Op, "sext"))
        Held = In;
      EXPECT_EQ(S.run(Held) & OutMask, Want)
          << C.Op << " " << C.From << " " << V << " to " << C.To;
    }
  }
}

// The high word of a sign-extended i32 is all ones exactly when bit 31 is
// set; a zero-extended one (64-bit builds only) is 0.
TEST(MIInterpreter, ExtensionsToSixtyFourBits) {
  SelectedInstruction S("mk4kv1_64-unknown-unknown", 1,
                        cast("sext", "i32", "i64"));
  SelectedInstruction Z("mk4kv1_64-unknown-unknown", 1,
                        cast("zext", "i32", "i64"));
  ASSERT_TRUE(S.ok() && Z.ok());
  for (uint32_t V : {0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
    EXPECT_EQ(S.run(V), V);
    // The high word is read from the register whose id follows the result's, so the two halves
    // must have consecutive ids. The run above has to come first, as it fills the registers read
    // here.
    EXPECT_EQ(S.X->get(Register(S.Result.id() + 1)),
              (V >> 31) ? 0xffffffffu : 0u)
        << V;
    EXPECT_EQ(Z.run(V), V);
    EXPECT_EQ(Z.X->get(Register(Z.Result.id() + 1)), 0u) << V;
  }
}

// Conversion results are compared as bit patterns, which tells -0.0 from 0.0. Copying the bytes
// avoids the undefined behaviour of reading a float through an integer pointer.
uint32_t bitsOf(float F) {
  uint32_t B;
  std::memcpy(&B, &F, 4);
  return B;
}

// Float to integer truncates and saturates (NaN gives 0); integer to float
// rounds to nearest even on a chip with the round-to-even mode.
TEST(MIInterpreter, ConversionsAtTheirBoundaries) {
  // The values straddle the limits of the targets: 2147483520 and 4294967040 are the largest
  // floats below 2^31 and 2^32, and 2.9999998 shows rounding up where truncation is due.
  const float Floats[] = {0.0f,
                          -0.0f,
                          0.5f,
                          -0.5f,
                          1.5f,
                          -1.5f,
                          2.9999998f,
                          -2.9999998f,
                          32767.5f,
                          32768.0f,
                          -32768.5f,
                          65535.9f,
                          65536.0f,
                          2147483520.0f,
                          2147483648.0f,
                          -2147483648.0f,
                          4294967040.0f,
                          4294967296.0f,
                          1e30f,
                          -1e30f,
                          INFINITY,
                          -INFINITY,
                          NAN};
  struct F2I {
    const char *Op, *To;
    bool Signed;
    int64_t Lo, Hi;
  };
  for (F2I C : {F2I{"fptosi", "i32", true, INT32_MIN, INT32_MAX},
                F2I{"fptoui", "i32", false, 0, UINT32_MAX},
                F2I{"fptosi", "i16", true, INT16_MIN, INT16_MAX},
                F2I{"fptoui", "i16", false, 0, UINT16_MAX}}) {
    SelectedInstruction S(Mk4, 1, cast(C.Op, "float", C.To));
    ASSERT_TRUE(S.ok());
    uint32_t Mask = !std::strcmp(C.To, "i32") ? ~0u : 0xffffu;
    for (float V : Floats) {
      // Clamping is done in double, which holds the 32-bit limits exactly where float would round
      // them up. So 32768.0 to i16 expects 32767 and -1.5 to an unsigned type expects 0. NaN is
      // handled first, because it has no defined conversion to an integer.
      int64_t Want = std::isnan(V)
                         ? 0
                         : int64_t(std::max<double>(
                               double(C.Lo),
                               std::min<double>(double(C.Hi), std::trunc(V))));
      EXPECT_EQ(S.run(bitsOf(V)) & Mask, uint32_t(Want) & Mask)
          << C.Op << " " << V << " to " << C.To;
    }
  }

  // Above 2^24 a float cannot hold every integer, so ties appear: 16777217 goes down to 16777216
  // and 16777219 up to 16777220, the even neighbour in both cases.
  const int64_t Ints[] = {0,         1,          -1,         16777216,
                          16777217,  16777219,   -16777219,  0x7fffffff,
                          INT32_MIN, 0x7fffff80, 0xffffffff, 0x80000001,
                          32767,     -32768,     65535};
  for (const char *Op : {"sitofp", "uitofp"}) {
    bool Signed = Op[0] == 's';
    SelectedInstruction S(Mk4, 1, cast(Op, "i32", "float"));
    ASSERT_TRUE(S.ok());
    for (int64_t V : Ints) {
      // Only the low 32 bits reach the code, and the operation decides how they are read:
      // 0xffffffff is -1 for sitofp, while for uitofp it is 4294967295, which rounds to
      // 4294967296.0.
      uint32_t Bits = uint32_t(V);
      float Want = Signed ? float(int32_t(Bits)) : float(Bits);
      EXPECT_EQ(S.run(Bits), bitsOf(Want)) << Op << " " << V;
    }
  }
  // Bytes are widened first: masked for uitofp, sign-extended for sitofp.
  SelectedInstruction U8(Mk4, 1, cast("uitofp", "i8", "float"));
  SelectedInstruction S8(Mk4, 1, cast("sitofp", "i8", "float"));
  SelectedInstruction U16(Mk4, 1, cast("uitofp", "i16", "float"));
  ASSERT_TRUE(U8.ok() && S8.ok() && U16.ok());
  // 0x80 separates the two forms, 128 against -128. 0x1ff carries a bit above the byte that must
  // be ignored, giving 255 unsigned and -1 signed.
  for (uint32_t V : {0u, 1u, 0x7fu, 0x80u, 0xffu, 0x1ffu}) {
    EXPECT_EQ(U8.run(V), bitsOf(float(V & 0xff))) << V;
    EXPECT_EQ(S8.run(V), bitsOf(float(int8_t(V)))) << V;
  }
  // The upper half of the range must stay positive: 0x8000 gives 32768.0, not -32768.0.
  for (uint32_t V : {0u, 0x7fffu, 0x8000u, 0xffffu})
    EXPECT_EQ(U16.run(V), bitsOf(float(V))) << V;
}

} // namespace
