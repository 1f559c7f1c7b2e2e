//===- VGPUMadIntrinsicsTest.cpp - Wide multiplies and dp4acc on the host -===//
//
// The selected sequences of mulhi, mulshi, sad and dp4acc run by the host
// model of VGPUMIInterpreter.h against C++: boundary values (each carry of
// the 64-bit product taken and not) and random inputs; dp4acc on chips
// with feature bit 11, bit 10 only and neither, in both modes.
//
//===----------------------------------------------------------------------===//
#include "VGPUMIInterpreter.h"
#include "VGPUSelectorTestSupport.h"

#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace llvm;
using namespace vglc_test;

namespace {

// Builds a small IR function around one intrinsic call, selects it through SelectedInstruction,
// then runs the result on many inputs and compares it with plain C++ arithmetic. The operation
// mode is a constant in the IR text, so a different mode needs a new selection, while different
// inputs reuse one. Mismatches gather in a Failures object that is checked once after the loops.
// The random generators have fixed seeds, so a failing input comes up again on the next run. The
// dp4acc test also counts the selected instructions, which catches a correct result reached
// through the wrong form.
const char *const Mk4 = "mk4kv1-unknown-unknown";

// Tail is pasted behind the last argument and must be one i32 operand with its leading comma. With
// 3 arguments and ", i32 1" the callee is declared with four i32 parameters, while main takes
// three and passes the 1 as a constant.
std::string intrinsicCall(const char *Name, unsigned Args,
                          const std::string &Tail = "") {
  std::string Params, Uses;
  for (unsigned K = 0; K != Args; ++K) {
    Params += std::string(K ? ", " : "") + "i32 %a" + std::to_string(K);
    Uses += std::string(K ? ", " : "") + "i32 %a" + std::to_string(K);
  }
  std::string Types;
  for (unsigned K = 0; K != Args + (Tail.empty() ? 0 : 1); ++K)
    Types += std::string(K ? ", " : "") + "i32";
  return std::string("declare i32 @") + Name + "(" + Types +
         ")\ndefine i32 @main(" + Params + ") {\n  %r = call i32 @" + Name +
         "(" + Uses + Tail + ")\n  ret i32 %r\n}\n";
}

struct Failures {
  unsigned Count = 0;
  std::string First;
  void check(uint32_t Got, uint32_t Want, const std::string &What) {
    // Count rises on mismatches alone, because the comparison comes first. It keeps counting past
    // five, but the text stops there, so a broken sequence does not flood the log.
    if (Got != Want && Count++ < 5)
      First += What + ": got " + std::to_string(Got) + ", want " +
               std::to_string(Want) + "\n";
  }
};

uint32_t hostMulHi(uint32_t A, uint32_t B) {
  return uint32_t((uint64_t(A) * B) >> 32);
}
// Both factors are sign-extended before the multiply, and their product always fits 64 bits. For
// -1 times 1 the product is all ones, so the high word is 0xffffffff, where hostMulHi gives 0 for
// the same bits.
uint32_t hostMulSHi(uint32_t A, uint32_t B) {
  return uint32_t(uint64_t(int64_t(int32_t(A)) * int32_t(B)) >> 32);
}

TEST(MIInterpreterWideMultiply, HighWordsAgainstHost) {
  struct Form {
    const char *Name;
    uint32_t (*Host)(uint32_t, uint32_t);
  } Forms[] = {{"llvm.vgpu.mulhi", hostMulHi},
               {"llvm.vgpu.mulshi", hostMulSHi}};
  // The listed boundaries: both carries, neither, only the low word's;
  // a negative product with a zero low word.
  const std::pair<uint32_t, uint32_t> Edges[] = {
      {0xffffffffu, 0xffffffffu}, {65536, 65536},   {65535, 131071},
      {0xffffffffu, 1},           {0xffff0000u, 65536}, {0xfffffffeu, 0xfffffffdu},
      {0, 0xffffffffu},           {0x80000000u, 0x80000000u},
      {0x7fffffffu, 0x80000000u}, {0x8000ffffu, 0xffff8001u}};
  for (const Form &F : Forms) {
    SelectedInstruction S(Mk4, 1, intrinsicCall(F.Name, 2));
    ASSERT_TRUE(S.ok()) << F.Name;
    Failures M;
    for (auto [A, B] : Edges) {
      M.check(S.run(A, B), F.Host(A, B),
              std::string(F.Name) + "(" + std::to_string(A) + ", " +
                  std::to_string(B) + ")");
      // The reversed order matters because a sequence may treat its two sources differently and be
      // wrong in one order only.
      M.check(S.run(B, A), F.Host(B, A), std::string(F.Name) + " swapped");
    }
    std::mt19937 Rng(5);
    for (unsigned K = 0; K != 5000; ++K) {
      uint32_t A = Rng(), B = Rng();
      M.check(S.run(A, B), F.Host(A, B),
              std::string(F.Name) + "(" + std::to_string(A) + ", " +
                  std::to_string(B) + ")");
    }
    EXPECT_EQ(M.Count, 0u) << M.First;
  }
  // The listed values themselves.
  SelectedInstruction Hi(Mk4, 1, intrinsicCall("llvm.vgpu.mulhi", 2));
  SelectedInstruction SHi(Mk4, 1, intrinsicCall("llvm.vgpu.mulshi", 2));
  ASSERT_TRUE(Hi.ok() && SHi.ok());
  // These expected values are literals, so they also hold the selected code to account where a
  // host function itself might be mistaken. 65535 * 131071 is 0x1fffd0001, hence 1.
  EXPECT_EQ(Hi.run(0xffffffffu, 0xffffffffu), 0xfffffffeu);
  EXPECT_EQ(Hi.run(65536, 65536), 1u);
  EXPECT_EQ(Hi.run(65535, 131071), 1u);
  EXPECT_EQ(SHi.run(uint32_t(-1), 1), uint32_t(-1));
  EXPECT_EQ(SHi.run(uint32_t(-65536), 65536), uint32_t(-1));
  EXPECT_EQ(SHi.run(uint32_t(-2), uint32_t(-3)), 0u);
}

// SignedX affects the bytes of X alone; those of Y are unsigned in both modes. The sum wraps
// modulo 2^32: X = 0xff, Y = 2, Z = 1 gives 511 unsigned, but 1 - 2 = 0xffffffff signed.
uint32_t hostDp4Acc(uint32_t X, uint32_t Y, uint32_t Z, bool SignedX) {
  for (unsigned I = 0; I != 4; ++I) {
    uint32_t XB = (X >> (8 * I)) & 0xff, YB = (Y >> (8 * I)) & 0xff;
    int32_t XV = SignedX ? int32_t(int8_t(XB)) : int32_t(XB);
    Z += uint32_t(XV * int32_t(YB));
  }
  return Z;
}

// Each chip's form in each mode against the byte sums: one DP4ACC with
// feature bit 11, two DP2ACC with bit 10 only, else the expansion of 12
// (mode 0) or 16 (mode 1) instructions. The chips below cover all three.
TEST(MIInterpreterWideMultiply, Dp4AccOnEachChipForm) {
  std::set<unsigned> Forms;
  for (const char *Triple :
       {"mk5bv1-unknown-unknown", "mk5av1-unknown-unknown", Mk4})
    for (unsigned Mode : {0u, 1u}) {
      SelectedInstruction S(Triple, 1,
                            intrinsicCall("llvm.vgpu.dp4acc", 3,
                                          ", i32 " + std::to_string(Mode)));
      ASSERT_TRUE(S.ok()) << Triple;
      const vgpu::VGPUTargetFeatures &Chip =
          S.F.TM->getSubtargetImpl()->getVGPUTriple().getGPUFeatures();
      // Bit 11 is tested first, so a chip with both bits is expected to use the single
      // instruction.
      unsigned Want = Chip.hasTable() && Chip.hasFlag1(11)   ? 1
                      : Chip.hasTable() && Chip.hasFlag1(10) ? 2
                      : Mode                                 ? 16
                                                             : 12;
      // Both expansion lengths count as one form, so the final comparison with {1, 2, 12} fails if
      // the triples stop covering one of the three.
      Forms.insert(Want == 16 ? 12 : Want);
      unsigned N = 0;
      // Counts the first block alone, without undefined-value markers, copies and terminators,
      // which are not part of the arithmetic.
      for (const MachineInstr &MI : S.F.MF->front())
        N += MI.getOpcode() != TargetOpcode::IMPLICIT_DEF &&
             !MI.isTerminator() && !MI.isCopy();
      EXPECT_EQ(N, Want) << Triple << " mode " << Mode;
      Failures M;
      const uint32_t Edge[] = {0,          0xffffffffu, 0x80808080u,
                               0x7f7f7f7fu, 0x01ff80ffu, 0xff000001u};
      // The bytes 0x80 and 0x7f are the signed extremes. Z = 0xfffffff0 makes positive sums carry
      // out of 32 bits, and Z = 0 lets negative ones wrap below zero.
      for (uint32_t X : Edge)
        for (uint32_t Y : Edge)
          for (uint32_t Z : {0u, 1u, 0x7fffffffu, 0xfffffff0u})
            M.check(S.run(X, Y, Z), hostDp4Acc(X, Y, Z, Mode),
                    std::string(Triple) + " mode " + std::to_string(Mode));
      std::mt19937 Rng(9);
      for (unsigned K = 0; K != 2000; ++K) {
        uint32_t X = Rng(), Y = Rng(), Z = Rng();
        M.check(S.run(X, Y, Z), hostDp4Acc(X, Y, Z, Mode),
                std::string(Triple) + " mode " + std::to_string(Mode));
      }
      EXPECT_EQ(M.Count, 0u) << M.First;
    }
  EXPECT_EQ(Forms, (std::set<unsigned>{1, 2, 12}));
}

// sad: |a - b| + c on the sources its mode negates (bit 0 the first, bit 2
// the third).
TEST(MIInterpreterWideMultiply, SadModes) {
  for (unsigned Mode : {0u, 1u, 4u, 5u}) {
    SelectedInstruction S(Mk4, 1,
                          intrinsicCall("llvm.vgpu.sad.i32", 3,
                                        ", i32 " + std::to_string(Mode)));
    ASSERT_TRUE(S.ok());
    Failures M;
    std::mt19937 Rng(13);
    for (unsigned K = 0; K != 1000; ++K) {
      // The shifts bound the inputs: A and B lie in [-2^29, 2^29) and C in [0, 2^28). The
      // difference is then at most 2^30 in size and the result stays within a signed 32-bit word.
      int32_t A = int32_t(Rng() >> 2) - (1 << 29), B = int32_t(Rng() >> 2) - (1 << 29),
              C = int32_t(Rng() >> 4);
      // Negation happens before the difference is taken. In mode 5 with A = 3, B = 2, C = 10 the
      // result is |-3 - 2| - 10 = -5, compared as 0xfffffffb.
      int64_t SA = (Mode & 1) ? -int64_t(A) : A;
      int64_t SC = (Mode & 4) ? -int64_t(C) : C;
      int64_t D = SA - B;
      uint32_t Want = uint32_t(D < 0 ? -D : D) + uint32_t(SC);
      M.check(S.run(uint32_t(A), uint32_t(B), uint32_t(C)), Want,
              "sad mode " + std::to_string(Mode));
    }
    EXPECT_EQ(M.Count, 0u) << M.First;
  }
}

} // namespace
