//===- MachineInterpTest.cpp - One-instruction programs on the interpreter ===//
//
// Words come from the assembler's listing route (or from linked objects'
// listings where the assembly syntax cannot express the form); each case
// checks that the word lists as its text, so a wrong word cannot pass
// silently. Results are worked out by hand from the instruction set.
//
//===----------------------------------------------------------------------===//
#include "MachineInterp.h"
#include "ExecConventions.h"
#include "ShaderObjectBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace vglc_exec;

namespace {

constexpr uint32_t Gen = 2; // the Mk3 forms the corpus is linked for

uint32_t fb(float F) {
  uint32_t B;
  std::memcpy(&B, &F, 4);
  return B;
}
constexpr uint32_t R(uint32_t N, uint32_t C) { return 4 * N + C; }

// "hi_lo" as the assembler's encode route writes it.
void word(std::vector<uint32_t> &W, const char *HiLo) {
  uint32_t Hi = uint32_t(std::stoul(std::string(HiLo, 8), nullptr, 16));
  uint32_t Lo = uint32_t(std::stoul(std::string(HiLo + 9, 8), nullptr, 16));
  W.push_back(Lo);
  W.push_back(Hi);
}
const char *const End = "03000000_00000000";

// A program of the given words and a final "end".
void load(MachineInterp &M, std::vector<const char *> Words,
          uint32_t Generation = Gen) {
  std::vector<uint32_t> W;
  for (const char *S : Words)
    word(W, S);
  word(W, End);
  M.loadCode(std::move(W), Generation);
}

struct RegValue {
  uint32_t Comp;
  uint32_t Bits;
  bool Half = false;
};

struct OneCase {
  const char *Word;
  const char *Text; // listing without the final ";"
  std::vector<RegValue> In;
  RegValue Out;
  std::vector<RegValue> Consts = {};
};

void runCase(const OneCase &C) {
  SCOPED_TRACE(C.Text);
  MachineInterp M;
  load(M, {C.Word});
  ASSERT_EQ(M.listing(0), std::string(C.Text) + ";");
  M.setStage(MachineStage::Other, 1);
  for (const RegValue &V : C.In) {
    if (V.Half)
      M.setHalf(0, V.Comp, uint16_t(V.Bits));
    else
      M.setFull(0, V.Comp, V.Bits);
  }
  for (const RegValue &V : C.Consts)
    M.setConstant(V.Comp, V.Bits);
  MachineError E;
  ASSERT_TRUE(M.run(E)) << E.text();
  uint32_t Got = C.Out.Half ? M.half(0, C.Out.Comp) : M.full(0, C.Out.Comp);
  EXPECT_EQ(Got, C.Out.Bits)
      << std::hex << "got 0x" << Got << " want 0x" << C.Out.Bits;
}

} // namespace

TEST(MachineInterp, FloatAlu) {
  const uint32_t A = fb(1.5f), B = fb(-4.0f);
  const OneCase Cases[] = {
      {"40100004_10140009",
       "add.f r1.x, r2.y, c5.x",
       {{R(2, 1), A}},
       {R(1, 0), fb(3.75f)},
       {{R(5, 0), fb(2.25f)}}},
      {"40100004_800a4009",
       "add.f r1.x, (neg)r2.y, (abs)r2.z",
       {{R(2, 1), A}, {R(2, 2), B}},
       {R(1, 0), fb(2.5f)}},
      {"40700004_28010009",
       "mul.f r1.x, r2.y, (0.5)",
       {{R(2, 1), fb(3.0f)}},
       {R(1, 0), fb(1.5f)}},
      {"40100004_28020009",
       "add.f r1.x, r2.y, (1.0)",
       {{R(2, 1), A}},
       {R(1, 0), fb(2.5f)}},
      {"40500004_000a0009",
       "max.f r1.x, r2.y, r2.z",
       {{R(2, 1), A}, {R(2, 2), B}},
       {R(1, 0), A}},
      {"40300004_000a0009",
       "min.f r1.x, r2.y, r2.z",
       {{R(2, 1), A}, {R(2, 2), B}},
       {R(1, 0), B}},
      {"40100404_000a0009",
       "add.f (sat)r1.x, r2.y, r2.z",
       {{R(2, 1), fb(0.75f)}, {R(2, 2), fb(0.5f)}},
       {R(1, 0), fb(1.0f)}},
      {"41300004_00000009",
       "floor.f r1.x, r2.y",
       {{R(2, 1), fb(-1.5f)}},
       {R(1, 0), fb(-2.0f)}},
      {"41500004_00000009",
       "ceil.f r1.x, r2.y",
       {{R(2, 1), fb(-1.5f)}},
       {R(1, 0), fb(-1.0f)}},
      {"41b00004_00000009",
       "trunc.f r1.x, r2.y",
       {{R(2, 1), fb(-1.5f)}},
       {R(1, 0), fb(-1.0f)}},
      {"40900004_00000009",
       "sign.f r1.x, r2.y",
       {{R(2, 1), fb(-1.5f)}},
       {R(1, 0), fb(-1.0f)}},
      {"40d00004_00004009",
       "absneg.f r1.x, (neg)r2.y",
       {{R(2, 1), A}},
       {R(1, 0), fb(-1.5f)}},
      // Half sources and destination: 1.5 + 0.25, 3 * 0.5.
      {"40000004_000a0009",
       "add.f hr1.x, hr2.y, hr2.z",
       {{R(2, 1), 0x3E00, true}, {R(2, 2), 0x3400, true}},
       {R(1, 0), 0x3F00, true}},
      {"40600004_2c010009",
       "mul.f hr1.x, hr2.y, h(0.5)",
       {{R(2, 1), 0x4200, true}},
       {R(1, 0), 0x3E00, true}},
  };
  for (const OneCase &C : Cases)
    runCase(C);
}

TEST(MachineInterp, Mk1RoundsTowardZero) {
  // 1 + 1.5 ulp is a tie between 1 + 1 ulp and 1 + 2 ulp: nearest even
  // gives 2 ulp, toward zero keeps 1 ulp. add.f r1.x, r2.y, r2.z and the sum
  // of mad.f32 r1.x, r2.y, r2.z, r2.w with r2.z = 1.
  const float Ulp15 = 0x1.8p-23f;
  const struct {
    const char *Word;
    float Y, Z, W;
  } Programs[] = {{"40100004_000a0009", 1.0f, Ulp15, 0},
                  {"63850004_000b0009", 1.0f, 1.0f, Ulp15}};
  const struct {
    uint32_t Generation, Want;
  } Codes[] = {{0, 0x3F800001}, {2, 0x3F800002}};
  for (const auto &P : Programs)
    for (const auto &C : Codes) {
      MachineInterp M;
      std::vector<uint32_t> Words;
      word(Words, P.Word);
      word(Words, End);
      M.loadCode(Words, C.Generation);
      SCOPED_TRACE(M.listing(0));
      M.setStage(MachineStage::Other, 1);
      M.setFull(0, R(2, 1), fb(P.Y));
      M.setFull(0, R(2, 2), fb(P.Z));
      M.setFull(0, R(2, 3), fb(P.W));
      MachineError E;
      ASSERT_TRUE(M.run(E)) << E.text();
      EXPECT_EQ(M.full(0, R(1, 0)), C.Want) << "code " << C.Generation;
    }
}

TEST(MachineInterp, IntegerAlu) {
  const OneCase Cases[] = {
      {"42300004_27fd0009",
       "add.s r1.x, r2.y, -3",
       {{R(2, 1), 5}},
       {R(1, 0), 2}},
      {"42700004_000a0009",
       "sub.s r1.x, r2.y, r2.z",
       {{R(2, 1), 5}, {R(2, 2), 7}},
       {R(1, 0), 0xFFFFFFFE}},
      {"42100004_000a0009",
       "add.u r1.x, r2.y, r2.z",
       {{R(2, 1), 0xFFFFFFFF}, {R(2, 2), 2}},
       {R(1, 0), 1}},
      {"43500004_00004009",
       "absneg.s r1.x, (neg)r2.y",
       {{R(2, 1), 5}},
       {R(1, 0), uint32_t(-5)}},
      // Two's complement: the most negative value negates to itself.
      {"43500004_00004009",
       "absneg.s r1.x, (neg)r2.y",
       {{R(2, 1), 0x80000000}},
       {R(1, 0), 0x80000000}},
      {"42f00004_000a0009",
       "min.s r1.x, r2.y, r2.z",
       {{R(2, 1), 0xFFFFFFFF}, {R(2, 2), 3}},
       {R(1, 0), 0xFFFFFFFF}},
      {"43100004_000a0009",
       "max.u r1.x, r2.y, r2.z",
       {{R(2, 1), 0xFFFFFFFF}, {R(2, 2), 3}},
       {R(1, 0), 0xFFFFFFFF}},
      {"43900004_000a0009",
       "and.b r1.x, r2.y, r2.z",
       {{R(2, 1), 0xF0F0}, {R(2, 2), 0xFF00}},
       {R(1, 0), 0xF000}},
      {"43b00004_000a0009",
       "or.b r1.x, r2.y, r2.z",
       {{R(2, 1), 0xF0F0}, {R(2, 2), 0xFF00}},
       {R(1, 0), 0xFFF0}},
      {"43f00004_000a0009",
       "xor.b r1.x, r2.y, r2.z",
       {{R(2, 1), 0xF0F0}, {R(2, 2), 0xFF00}},
       {R(1, 0), 0x0FF0}},
      {"43d00004_00000009",
       "not.b r1.x, r2.y",
       {{R(2, 1), 0xF0F0F0F0}},
       {R(1, 0), 0x0F0F0F0F}},
      {"46d00004_20040009",
       "shl.b r1.x, r2.y, 4",
       {{R(2, 1), 0x80000001}},
       {R(1, 0), 0x10}},
      {"46f00004_20040009",
       "shr.b r1.x, r2.y, 4",
       {{R(2, 1), 0x80000001}},
       {R(1, 0), 0x08000000}},
      {"47100004_20040009",
       "ashr.b r1.x, r2.y, 4",
       {{R(2, 1), 0x80000001}},
       {R(1, 0), 0xF8000000}},
      {"47700004_000a0009",
       "getbit.b r1.x, r2.y, r2.z",
       {{R(2, 1), 4}, {R(2, 2), 2}},
       {R(1, 0), 1}},
      {"46700004_00000009",
       "bfrev.b r1.x, r2.y",
       {{R(2, 1), 1}},
       {R(1, 0), 0x80000000}},
      {"43800004_20010009",
       "and.b hr1.x, hr2.y, h(1)",
       {{R(2, 1), 3, true}},
       {R(1, 0), 1, true}},
  };
  for (const OneCase &C : Cases)
    runCase(C);
}

TEST(MachineInterp, CompareAndSelect) {
  const uint32_t A = fb(1.5f), B = fb(-4.0f);
  const OneCase Cases[] = {
      {"40b00004_000a0009",
       "cmps.f.lt r1.x, r2.y, r2.z",
       {{R(2, 1), A}, {R(2, 2), B}, {R(1, 0), 7}},
       {R(1, 0), 0}},
      {"42b20004_20000009",
       "cmps.s.gt r1.x, r2.y, 0",
       {{R(2, 1), 5}},
       {R(1, 0), CompareTrue}},
      {"42b20004_20000009",
       "cmps.s.gt r1.x, r2.y, 0",
       {{R(2, 1), 0xFFFFFFFF}, {R(1, 0), 7}},
       {R(1, 0), 0}},
      {"42900004_000a0009",
       "cmps.u.lt r1.x, r2.y, r2.z",
       {{R(2, 1), 0xFFFFFFFF}, {R(2, 2), 3}, {R(1, 0), 7}},
       {R(1, 0), 0}},
      {"40f40004_000a0009",
       "cmpv.f.eq r1.x, r2.y, r2.z",
       {{R(2, 1), A}, {R(2, 2), A}},
       {R(1, 0), 0xFFFFFFFF}},
      {"64850004_000b0009",
       "sel.b32 r1.x, r2.y, r2.z, r2.w",
       {{R(2, 1), 11}, {R(2, 2), 0}, {R(2, 3), 22}},
       {R(1, 0), 22}},
      {"64850004_000b0009",
       "sel.b32 r1.x, r2.y, r2.z, r2.w",
       {{R(2, 1), 11}, {R(2, 2), 0x100}, {R(2, 3), 22}},
       {R(1, 0), 11}},
      {"65850004_000b0009",
       "sel.s32 r1.x, r2.y, r2.z, r2.w",
       {{R(2, 1), 11}, {R(2, 2), 0xFFFFFFFF}, {R(2, 3), 22}},
       {R(1, 0), 22}},
      // The corpus's absolute value: x where the condition is >= 0, else -x.
      {"66850004_80090009",
       "sel.f32 r1.x, r2.y, r2.z, (neg)r2.y",
       {{R(2, 1), A}, {R(2, 2), fb(-1.0f)}},
       {R(1, 0), fb(-1.5f)}},
      {"66850004_80090009",
       "sel.f32 r1.x, r2.y, r2.z, (neg)r2.y",
       {{R(2, 1), A}, {R(2, 2), fb(0.0f)}},
       {R(1, 0), A}},
  };
  for (const OneCase &C : Cases)
    runCase(C);

  // A compare into p0 sets the predicate.
  MachineInterp M;
  load(M, {"40b300f8_000a0009"});
  EXPECT_EQ(M.listing(0), "cmps.f.ge p0.x, r2.y, r2.z;");
  M.setStage(MachineStage::Other, 1);
  M.setFull(0, R(2, 1), A);
  M.setFull(0, R(2, 2), B);
  MachineError E;
  ASSERT_TRUE(M.run(E)) << E.text();
  EXPECT_TRUE(M.predicate(0, 0));

  // (sat) on a float compare into p0: the predicate is the complement of
  // the compare, so NaN operands set it (the unordered relation).
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float X, Y;
    bool P;
  } Inverted[] = {
      {1.5f, 2.5f, false}, {2.5f, 1.5f, true}, {1.5f, 1.5f, false},
      {NaN, 1.5f, true},   {1.5f, NaN, true},  {-0.0f, 0.0f, false},
  };
  for (const auto &C : Inverted) {
    MachineInterp S;
    load(S, {"40b104f8_000a0009"});
    ASSERT_EQ(S.listing(0), "cmps.f.le (sat)p0.x, r2.y, r2.z;");
    S.setStage(MachineStage::Other, 1);
    S.setPredicate(0, 0, !C.P);
    S.setFull(0, R(2, 1), fb(C.X));
    S.setFull(0, R(2, 2), fb(C.Y));
    ASSERT_TRUE(S.run(E)) << E.text();
    EXPECT_EQ(S.predicate(0, 0), C.P) << C.X << " le " << C.Y;
    std::string Why;
    EXPECT_TRUE(S.hasSemantics(0, Why)) << Why;
  }

  // Any other (sat) compare has no meaning: refused by name, never run as
  // the plain compare.
  const std::pair<const char *, const char *> Saturated[] = {
      {"40f40404_000a0009", "cmpv.f.eq (sat)r1.x, r2.y, r2.z;"},
      {"40b10404_000a0009", "cmps.f.le (sat)r1.x, r2.y, r2.z;"},
      {"42b104f8_000a0009", "cmps.s.le (sat)p0.x, r2.y, r2.z;"},
  };
  for (const auto &[Word, Text] : Saturated) {
    MachineInterp S;
    load(S, {Word});
    ASSERT_EQ(S.listing(0), Text);
    S.setStage(MachineStage::Other, 1);
    S.setFull(0, R(2, 1), A);
    S.setFull(0, R(2, 2), B);
    ASSERT_FALSE(S.run(E)) << Text;
    EXPECT_EQ(E.Index, 0);
    EXPECT_NE(E.Message.find("no semantics: (sat) on a"), std::string::npos)
        << E.Message;
    std::string Why;
    EXPECT_FALSE(S.hasSemantics(0, Why));
  }
}

TEST(MachineInterp, MultiplyAddAndPieces) {
  // 1 + 2^-12 squared is 1 + 2^-11 + 2^-24: the rounded product is
  // 1 + 2^-11, so an unfused mad of -(a b) - (-(1 + 2^-11)) is 0 where a
  // fused one would give -2^-24.
  const uint32_t Sq = fb(1.0f + 0x1p-12f), Rounded = fb(1.0f + 0x1p-11f);
  const OneCase Cases[] = {
      {"63850004_000b0009",
       "mad.f32 r1.x, r2.y, r2.z, r2.w",
       {{R(2, 1), fb(1.5f)}, {R(2, 2), fb(2.0f)}, {R(2, 3), fb(0.25f)}},
       {R(1, 0), fb(3.25f)}},
      {"63850004_800b4009",
       "mad.f32 r1.x, (neg)r2.y, r2.z, (neg)r2.w",
       {{R(2, 1), Sq}, {R(2, 2), Sq}, {R(2, 3), Rounded ^ 0x80000000u}},
       {R(1, 0), 0}},
      {"60850004_000b0009",
       "madsh.u16 r1.x, r2.y, r2.z, r2.w",
       {{R(2, 1), 0x00030000}, {R(2, 2), 0xAAAA0005}, {R(2, 3), 7}},
       {R(1, 0), 0x000F0007}},
      {"61850004_000b0009",
       "madsh.m16 r1.x, r2.y, r2.z, r2.w",
       {{R(2, 1), 0xFFFF0000}, {R(2, 2), 2}, {R(2, 3), 0}},
       {R(1, 0), 0xFFFE0000}},
      {"46500004_000a0009",
       "mull.u r1.x, r2.y, r2.z",
       {{R(2, 1), 0x00030002}, {R(2, 2), 0x00050007}},
       {R(1, 0), 14}},
      {"46100004_000a0009",
       "mul.u r1.x, r2.y, r2.z",
       {{R(2, 1), 0x01000003}, {R(2, 2), 5}},
       {R(1, 0), 15}},
      {"62050004_000b0009",
       "mad.u24 r1.x, r2.y, r2.z, r2.w",
       {{R(2, 1), 0x01000002}, {R(2, 2), 3}, {R(2, 3), 1}},
       {R(1, 0), 7}},
  };
  for (const OneCase &C : Cases)
    runCase(C);

  // The three pieces of a 32-bit multiply sum to the product's low word.
  const uint32_t Pairs[][2] = {{0x12345678, 0x9ABCDEF1},
                               {0xFFFFFFFF, 0xFFFFFFFF},
                               {0x00010000, 0x00010000},
                               {7, 0x80000001}};
  for (const auto &P : Pairs) {
    MachineInterp M;
    load(M, {"46500004_000a0009", "60850005_00040009", "60848006_0005000a"});
    EXPECT_EQ(M.listing(1), "madsh.u16 r1.y, r2.y, r2.z, r1.x;");
    EXPECT_EQ(M.listing(2), "madsh.u16 r1.z, r2.z, r2.y, r1.y;");
    M.setStage(MachineStage::Other, 1);
    M.setFull(0, R(2, 1), P[0]);
    M.setFull(0, R(2, 2), P[1]);
    MachineError E;
    ASSERT_TRUE(M.run(E)) << E.text();
    EXPECT_EQ(M.full(0, R(1, 2)), P[0] * P[1])
        << std::hex << P[0] << " " << P[1];
  }
}

TEST(MachineInterp, TranscendentalUnit) {
  const OneCase Cases[] = {
      {"80100004_00000009",
       "rcp r1.x, r2.y",
       {{R(2, 1), fb(4.0f)}},
       {R(1, 0), fb(0.25f)}},
      {"80300004_00000009",
       "rsq r1.x, r2.y",
       {{R(2, 1), fb(4.0f)}},
       {R(1, 0), fb(0.5f)}},
      {"80d00004_00000009",
       "sqrt r1.x, r2.y",
       {{R(2, 1), fb(16.0f)}},
       {R(1, 0), fb(4.0f)}},
      {"80700004_00000009",
       "exp2 r1.x, r2.y",
       {{R(2, 1), fb(3.0f)}},
       {R(1, 0), fb(8.0f)}},
      {"80500004_00000009",
       "log2 r1.x, r2.y",
       {{R(2, 1), fb(8.0f)}},
       {R(1, 0), fb(3.0f)}},
      {"80900004_00000009", "sin r1.x, r2.y", {{R(2, 1), 0}}, {R(1, 0), 0}},
      {"80b00004_00004009",
       "cos r1.x, (neg)r2.y",
       {{R(2, 1), 0}},
       {R(1, 0), fb(1.0f)}},
  };
  for (const OneCase &C : Cases)
    runCase(C);
}

TEST(MachineInterp, MovesAndConversions) {
  const OneCase Cases[] = {
      {"20044004_00000009",
       "mov.f32f32 r1.x, r2.y",
       {{R(2, 1), 0xDEADBEEF}},
       {R(1, 0), 0xDEADBEEF}},
      {"20554004_ffffffff", "mov.s32s32 r1.x, -1", {}, {R(1, 0), 0xFFFFFFFF}},
      {"20444000_40000000",
       "mov.f32f32 r0.x, (2.000000)",
       {},
       {R(0, 0), fb(2.0f)}},
      {"20244004_00000026",
       "mov.f32f32 r1.x, c9.z",
       {},
       {R(1, 0), 1234},
       {{R(9, 2), 1234}}},
      // Float to integer: toward zero without a flag, nearest even with it.
      {"20054004_00000009",
       "cov.f32s32 r1.x, r2.y",
       {{R(2, 1), fb(-2.5f)}},
       {R(1, 0), uint32_t(-2)}},
      {"20854004_00000009",
       "cov.f32s32 (even)r1.x, r2.y",
       {{R(2, 1), fb(2.5f)}},
       {R(1, 0), 2}},
      {"20854004_00000009",
       "cov.f32s32 (even)r1.x, r2.y",
       {{R(2, 1), fb(3.5f)}},
       {R(1, 0), 4}},
      {"2004c004_00000009",
       "cov.f32u32 r1.x, r2.y",
       {{R(2, 1), fb(-1.0f)}},
       {R(1, 0), 0}},
      {"20144004_00000009",
       "cov.s32f32 r1.x, r2.y",
       {{R(2, 1), uint32_t(-7)}},
       {R(1, 0), fb(-7.0f)}},
      {"208c4004_00000009",
       "cov.u32f32 (even)r1.x, r2.y",
       {{R(2, 1), 0xFFFFFFFF}},
       {R(1, 0), 0x4F800000}},
      {"20040004_00000009",
       "cov.f32f16 hr1.x, r2.y",
       {{R(2, 1), fb(0.1f)}},
       {R(1, 0), 0x2E66, true}},
      {"20004004_00000009",
       "cov.f16f32 r1.x, hr2.y",
       {{R(2, 1), 0xBC00, true}},
       {R(1, 0), fb(-1.0f)}},
      {"20150004_00000009",
       "cov.s32s16 hr1.x, r2.y",
       {{R(2, 1), 0x12345678}},
       {R(1, 0), 0x5678, true}},
      {"20114004_00000009",
       "cov.s16s32 r1.x, hr2.y",
       {{R(2, 1), 0x8000, true}},
       {R(1, 0), 0xFFFF8000}},
      {"2008c004_00000009",
       "cov.u16u32 r1.x, hr2.y",
       {{R(2, 1), 0x8000, true}},
       {R(1, 0), 0x8000}},
      // Scalar registers are full components 0-31 under another name.
      {"201540c5_00000009",
       "movs.s32s32 sr49.y, r2.y",
       {{R(2, 1), 0xCAFE0001}},
       {R(1, 1), 0xCAFE0001}},
      {"20154004_000000c5",
       "movs.s32s32 r1.x, sr49.y",
       {{R(1, 1), 0x00C0FFEE}},
       {R(1, 0), 0x00C0FFEE}},
  };
  for (const OneCase &C : Cases)
    runCase(C);

  // mova then a read relative to a0.x: r<a0.x + 5> with a0.x = 3 is r2.x.
  MachineInterp M;
  load(M, {"201100f4_00000009", "20044004_00000805"});
  EXPECT_EQ(M.listing(0), "mova a0.x, hr2.y;");
  EXPECT_EQ(M.listing(1), "mov.f32f32 r1.x, r<a0.x + 5>;");
  M.setStage(MachineStage::Other, 1);
  M.setHalf(0, R(2, 1), 3);
  M.setFull(0, R(2, 0), 0x600DF00D);
  MachineError E;
  ASSERT_TRUE(M.run(E)) << E.text();
  EXPECT_EQ(M.address(0, 0), 3);
  EXPECT_EQ(M.full(0, R(1, 0)), 0x600DF00Du);
}

TEST(MachineInterp, RepeatAndSourceAdvance) {
  struct Case {
    const char *Word, *Text;
    // r1.x.. after the run, from r2.x = 1, r2.y = 2, r2.z = 3, r3.x = 10,
    // r3.y = 20 and r1 all 99.
    float Want[4];
  } Cases[] = {
      {"20044a04_00000008", "(rpt2)mov.f32f32 r1.x, (r)r2.x", {1, 2, 3, 99}},
      {"40700904_000c0008",
       "(rpt1)mul.f r1.x, (r)r2.x, r3.x",
       {10, 20, 99, 99}},
      {"40180904_000c0008",
       "(rpt1)add.f r1.x, (r)r2.x, (r)r3.x",
       {11, 22, 99, 99}},
      // An immediate does not advance; the destination does.
      {"20445205_00000000",
       "(ss)(rpt2)mov.f32f32 r1.y, (0.000000)",
       {99, 0, 0, 0}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Text);
    MachineInterp M;
    load(M, {C.Word});
    ASSERT_EQ(M.listing(0), std::string(C.Text) + ";");
    M.setStage(MachineStage::Other, 1);
    const float In[][2] = {
        {R(2, 0), 1}, {R(2, 1), 2}, {R(2, 2), 3}, {R(3, 0), 10}, {R(3, 1), 20}};
    for (const auto &P : In)
      M.setFull(0, uint32_t(P[0]), fb(P[1]));
    for (uint32_t K = 0; K != 4; ++K)
      M.setFull(0, R(1, K), fb(99));
    MachineError E;
    ASSERT_TRUE(M.run(E)) << E.text();
    for (uint32_t K = 0; K != 4; ++K)
      EXPECT_EQ(M.full(0, R(1, K)), fb(C.Want[K])) << "component " << K;
  }
}

TEST(MachineInterp, HalfFullOverlap) {
  // hr2.y is the low half of r1.y on code 2 and the high half of r1.x from
  // code 3 on; a half write keeps the other half of its full register.
  struct Case {
    uint32_t Generation, FullComp, Bits;
  } Reads[] = {{2, R(1, 1), 0x40003C00}, {3, R(1, 0), 0x3C004000}};
  for (const Case &C : Reads) {
    MachineInterp M;
    std::vector<uint32_t> W;
    word(W, "20004004_00000009"); // cov.f16f32 r1.x, hr2.y
    word(W, End);
    M.loadCode(W, C.Generation);
    M.setStage(MachineStage::Other, 1);
    M.setSinglePool(true);
    M.setFull(0, C.FullComp, C.Bits);
    MachineError E;
    ASSERT_TRUE(M.run(E)) << E.text();
    EXPECT_EQ(M.full(0, R(1, 0)), fb(1.0f)) << "code " << C.Generation;
  }
  MachineInterp M;
  load(M, {"20040004_00000009"}); // cov.f32f16 hr1.x, r2.y
  M.setStage(MachineStage::Other, 1);
  M.setSinglePool(true);
  M.setFull(0, R(0, 0), 0x0000ABCD);
  M.setFull(0, R(2, 1), fb(1.0f));
  MachineError E;
  ASSERT_TRUE(M.run(E)) << E.text();
  EXPECT_EQ(M.full(0, R(0, 0)), 0x3C00ABCDu);
  EXPECT_EQ(M.half(0, R(1, 0)), 0x3C00u);
  // Without the pool the files are apart.
  MachineInterp N;
  load(N, {"20040004_00000009"});
  N.setStage(MachineStage::Other, 1);
  N.setFull(0, R(0, 0), 0x0000ABCD);
  N.setFull(0, R(2, 1), fb(1.0f));
  ASSERT_TRUE(N.run(E)) << E.text();
  EXPECT_EQ(N.full(0, R(0, 0)), 0x0000ABCDu);
}

TEST(MachineInterp, Interpolation) {
  // bary.f r1.x, 3, r0.x: c0 + c1 i + c2 j of slot 3 with (i, j) in r0.x,
  // r0.y.
  MachineInterp M;
  load(M, {"47300004_00002003"});
  ASSERT_EQ(M.listing(0), "bary.f r1.x, 3, r0.x;");
  M.setStage(MachineStage::Fragment, QuadLanes);
  M.setPlane(3, fb(1.0f), fb(2.0f), fb(4.0f));
  for (uint32_t L = 0; L != QuadLanes; ++L)
    M.setBarycentric(L, fb(0.5f * L), fb(0.25f));
  MachineError E;
  ASSERT_TRUE(M.run(E)) << E.text();
  for (uint32_t L = 0; L != QuadLanes; ++L)
    EXPECT_EQ(M.full(L, R(1, 0)), fb(1.0f + 2.0f * 0.5f * L + 1.0f));

  // (rpt3) with (r) on the slot: r1.x..r1.w interpolate slots 0..3.
  MachineInterp P;
  load(P, {"47300b04_00002000"});
  ASSERT_EQ(P.listing(0), "(rpt3)bary.f r1.x, (r)0, r0.x;");
  P.setStage(MachineStage::Fragment, 1);
  for (uint32_t S = 0; S != 4; ++S)
    P.setPlane(S, fb(float(S + 1)), fb(0.0f), fb(0.0f));
  P.setBarycentric(0, fb(0.5f), fb(0.25f));
  ASSERT_TRUE(P.run(E)) << E.text();
  for (uint32_t S = 0; S != 4; ++S)
    EXPECT_EQ(P.full(0, R(1, S)), fb(float(S + 1))) << "slot " << S;

  // (i, j) in the pairs the records name: bary.f through r0.z reads them.
  MachineInterp Q;
  load(Q, {"47308004_00022003"});
  ASSERT_EQ(Q.listing(0), "bary.f (ei)r1.x, 3, r0.z;");
  Q.setStage(MachineStage::Fragment, 1);
  Q.setPlane(3, fb(1.0f), fb(2.0f), fb(4.0f));
  Q.setBarycentric(0, fb(0.5f), fb(0.25f));
  Q.setBarycentricRegisters({R(0, 2)});
  ASSERT_TRUE(Q.run(E)) << E.text();
  EXPECT_EQ(Q.full(0, R(1, 0)), fb(3.0f));

  // A slot without a plane is refused with the instruction.
  MachineInterp N;
  load(N, {"47300004_00002003"});
  N.setStage(MachineStage::Fragment, QuadLanes);
  ASSERT_FALSE(N.run(E));
  EXPECT_EQ(E.Index, 0);
  EXPECT_NE(E.text().find("bary.f r1.x, 3, r0.x;"), std::string::npos);
}

TEST(MachineInterp, TextureAndDerivatives) {
  // sam (f32)(xyzw)r0.x, r0.z, s#0, t#0: coordinates r0.z, r0.w, result
  // r0.x..r0.w from the reader.
  MachineInterp M;
  load(M, {"a0c01f00_00000005"});
  ASSERT_EQ(M.listing(0), "sam (f32)(xyzw)r0.x, r0.z, s#0, t#0;");
  M.setStage(MachineStage::Fragment, QuadLanes);
  for (uint32_t L = 0; L != QuadLanes; ++L) {
    M.setFull(L, R(0, 2), fb(0.25f * L));
    M.setFull(L, R(0, 3), fb(0.75f));
  }
  std::vector<TextureRequest> Seen;
  M.setTextureReader([&](const TextureRequest &Q, uint32_t T[4]) {
    Seen.push_back(Q);
    for (uint32_t K = 0; K != 4; ++K)
      T[K] = Q.Coords[0] + K;
    return true;
  });
  MachineError E;
  ASSERT_TRUE(M.run(E)) << E.text();
  ASSERT_EQ(Seen.size(), QuadLanes);
  EXPECT_EQ(Seen[1].NumCoords, 2u);
  EXPECT_EQ(Seen[1].Coords[1], fb(0.75f));
  EXPECT_EQ(Seen[1].Format, 1u);
  for (uint32_t K = 0; K != 4; ++K)
    EXPECT_EQ(M.full(2, R(0, K)), fb(0.5f) + K);

  // saml.3d: three coordinates and the level from r3.x.
  MachineInterp S;
  load(S, {"a1411700_00001801"});
  ASSERT_EQ(S.listing(0), "saml.3d (f32)(xyzO)r0.x, r0.x, r3.x, s#0, t#0;");
  S.setStage(MachineStage::Other, 1);
  S.setFull(0, R(3, 0), fb(2.0f));
  TextureRequest Got;
  S.setTextureReader([&](const TextureRequest &Q, uint32_t T[4]) {
    Got = Q;
    T[0] = T[1] = T[2] = T[3] = 5;
    return true;
  });
  S.setFull(0, R(0, 3), 77);
  ASSERT_TRUE(S.run(E)) << E.text();
  EXPECT_EQ(Got.NumCoords, 3u);
  EXPECT_TRUE(Got.Is3D);
  EXPECT_EQ(Got.Level, 2u);
  EXPECT_EQ(S.full(0, R(0, 2)), 5u);
  EXPECT_EQ(S.full(0, R(0, 3)), 77u) << "w is not in the write mask";

  // The size queries hand the reader their opcode and operands: getsize
  // its level from the source, getbuf no coordinate.
  const struct {
    const char *Word, *Text;
    uint32_t Opcode, NumCoords, Level;
  } Queries[] = {
      {"a280210b_0e60002b", "getsize (u16)(xOOO)hr2.w, r5.y, t#7", 10, 1, 3},
      {"a2c0310b_0e60002b", "getbuf (u32)(xOOO)r2.w, t#7", 11, 0, 0},
  };
  for (const auto &Qy : Queries) {
    SCOPED_TRACE(Qy.Text);
    MachineInterp Q;
    load(Q, {Qy.Word});
    ASSERT_EQ(Q.listing(0), std::string(Qy.Text) + ";");
    Q.setStage(MachineStage::Other, 1);
    Q.setFull(0, R(5, 1), 3);
    TextureRequest Asked;
    Q.setTextureReader([&](const TextureRequest &T, uint32_t Out[4]) {
      Asked = T;
      Out[0] = 0x10009;
      Out[1] = Out[2] = Out[3] = 0;
      return true;
    });
    ASSERT_TRUE(Q.run(E)) << E.text();
    EXPECT_EQ(Asked.Opcode, Qy.Opcode);
    EXPECT_EQ(Asked.NumCoords, Qy.NumCoords);
    EXPECT_EQ(Asked.Level, Qy.Level);
    EXPECT_EQ(Asked.Texture, 7u);
    if (Qy.Opcode == 10)
      EXPECT_EQ(Q.half(0, R(2, 3)), 9u) << "a u16 result keeps its low half";
    else
      EXPECT_EQ(Q.full(0, R(2, 3)), 0x10009u);
  }

  // dsx and dsy of r0.w over the quad (lane = 2y + x).
  const float V[4] = {1, 3, 10, 20};
  const struct {
    const char *Word, *Text;
    float Want[4];
  } Ds[] = {{"a3801103_00000007", "dsx (f32)(xOOO)r0.w, r0.w", {2, 2, 10, 10}},
            {"a3c0130f_00000003", "dsy (f32)(xyOO)r3.w, r0.y", {9, 17, 9, 17}}};
  for (const auto &D : Ds) {
    SCOPED_TRACE(D.Text);
    MachineInterp Q;
    load(Q, {D.Word});
    ASSERT_EQ(Q.listing(0), std::string(D.Text) + ";");
    Q.setStage(MachineStage::Fragment, QuadLanes);
    for (uint32_t L = 0; L != QuadLanes; ++L) {
      Q.setFull(L, R(0, 3), fb(V[L]));
      Q.setFull(L, R(0, 1), fb(V[L]));
      Q.setFull(L, R(0, 2), fb(2 * V[L]));
    }
    ASSERT_TRUE(Q.run(E)) << E.text();
    uint32_t Dst = std::string(D.Text).find("r3.w") != std::string::npos
                       ? R(3, 3)
                       : R(0, 3);
    for (uint32_t L = 0; L != QuadLanes; ++L)
      EXPECT_EQ(Q.full(L, Dst), fb(D.Want[L])) << "lane " << L;
    if (Dst == R(3, 3)) { // the y of the mask: dsy of r0.z
      EXPECT_EQ(Q.full(0, R(4, 0)), fb(18.0f));
    }
  }
}

// Texture slots from a register pair (.s2en, mode 0): the named half
// register holds the sampler, the next half component the texture; each
// lane reads its own. Words from a linked fragment stage's listing.
TEST(MachineInterp, RegisterSuppliedSamplerAndTexture) {
  MachineInterp M;
  load(M, {"a0481c03_00200401"});
  ASSERT_EQ(M.listing(0),
            "isaml.s2en.mode0 (f32)(OOzw)r0.w, r0.x, r0.z, hr0.y;");
  M.setStage(MachineStage::Fragment, QuadLanes);
  for (uint32_t L = 0; L != QuadLanes; ++L) {
    M.setFull(L, R(0, 0), 1);
    M.setFull(L, R(0, 1), 2);
    M.setFull(L, R(0, 2), 0);
    M.setHalf(L, R(0, 1), uint16_t(L));     // hr0.y: the sampler
    M.setHalf(L, R(0, 2), uint16_t(7 - L)); // hr0.z: the texture
  }
  std::vector<TextureRequest> Seen(QuadLanes);
  M.setTextureReader([&](const TextureRequest &Q, uint32_t T[4]) {
    Seen[Q.Lane] = Q;
    for (uint32_t K = 0; K != 4; ++K)
      T[K] = 100 * Q.Texture + K;
    return true;
  });
  MachineError E;
  ASSERT_TRUE(M.run(E)) << E.text();
  for (uint32_t L = 0; L != QuadLanes; ++L) {
    EXPECT_EQ(Seen[L].Sampler, L) << "lane " << L;
    EXPECT_EQ(Seen[L].Texture, 7 - L) << "lane " << L;
    EXPECT_EQ(Seen[L].Level, 0u);
    // (OOzw) from r0.w on: r1.y and r1.z take texel z and w.
    EXPECT_EQ(M.full(L, R(1, 1)), 100 * (7 - L) + 2) << "lane " << L;
    EXPECT_EQ(M.full(L, R(1, 2)), 100 * (7 - L) + 3) << "lane " << L;
  }

  // A descriptor mode (1, a full register and a base) is refused by name.
  MachineInterp D;
  load(D, {"a0c8900b_2e70002b"});
  ASSERT_EQ(D.listing(0), "sam.s2en.mode1.base5 (f32)r2.w, r5.y, r28.w;");
  D.setStage(MachineStage::Other, 1);
  D.setTextureReader([](const TextureRequest &, uint32_t *) { return true; });
  ASSERT_FALSE(D.run(E));
  EXPECT_NE(E.Message.find(".s2en) of mode 1"), std::string::npos) << E.text();
}

// movmsk (Mk4): the mask of the lanes that run it, one bit a lane, into
// as many components as its width has words. Program: cmps.u.lt p0.x,
// r0.x, 5; br !p0.x, #2; movmsk sr49.x (the words of a ballot kernel's
// listing), lane n holding n in r0.x, so lanes 0-4 take the mask.
TEST(MachineInterp, MoveMaskOfTheRunningLanes) {
  const struct {
    const char *Word, *Text;
    uint32_t Lanes;
    std::vector<uint32_t> Want; // r1.x.. of a lane below 5
    const char *Error;          // or the refusal
  } Cases[] = {
      {"260cc3c4_00000000", "movmsk.w128 sr49.x;", 64, {0x1F, 0, 0, 0}, ""},
      {"260cc3c4_00000000", "movmsk.w128 sr49.x;", 128, {0x1F, 0, 0, 0}, ""},
      // w32 writes one word and leaves r1.y alone.
      {"260cc0c4_00000000", "movmsk.w32 sr49.x;", 32, {0x1F, 0xAAAA}, ""},
      {"260cc0c4_00000000", "movmsk.w32 sr49.x;", 40, {},
       "movmsk of 32 bits over 40 lanes"},
      {"260cc3c4_00000000", "movmsk.w128 sr49.x;", 129, {},
       "movmsk of 128 bits over 129 lanes"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(std::string(C.Text) + " over " + std::to_string(C.Lanes));
    MachineInterp M;
    load(M, {"429000f8_20050000", "00900000_00000002", C.Word}, 3);
    ASSERT_EQ(M.listing(0), "cmps.u.lt p0.x, r0.x, 5;");
    ASSERT_EQ(M.listing(2), C.Text);
    M.setStage(MachineStage::Compute, C.Lanes);
    for (uint32_t L = 0; L != C.Lanes; ++L) {
      M.setFull(L, R(0, 0), L);
      for (uint32_t K = 0; K != 4; ++K)
        M.setFull(L, R(1, K), 0xAAAA);
    }
    MachineError E;
    bool Ran = M.run(E);
    if (*C.Error) {
      ASSERT_FALSE(Ran);
      EXPECT_NE(E.Message.find(C.Error), std::string::npos) << E.text();
      continue;
    }
    ASSERT_TRUE(Ran) << E.text();
    for (uint32_t L : {0u, 4u, 5u, C.Lanes - 1})
      for (uint32_t K = 0; K != C.Want.size(); ++K)
        EXPECT_EQ(M.full(L, R(1, K)), L < 5 ? C.Want[K] : 0xAAAAu)
            << "lane " << L << " word " << K;
  }
  // The Mk3 forms carry a source, whose meaning is not given.
  MachineInterp S;
  load(S, {"2604430d_0000001e"});
  ASSERT_EQ(S.listing(0), "movmsk.w128 r3.y, r7.z;");
  S.setStage(MachineStage::Other, 1);
  MachineError E;
  ASSERT_FALSE(S.run(E));
  EXPECT_NE(E.Message.find("movmsk with a source"), std::string::npos);
}

TEST(MachineInterp, PrivateMemory) {
  // stp.f32 p[r0.x], r1.x, 4 then ldp.f32 r0.x, p[r2.x], 3.
  MachineInterp M;
  load(M, {"c1420000_04800008", "c0820000_03800010"});
  ASSERT_EQ(M.listing(0), "stp.f32 p[r0.x], r1.x, 4;");
  ASSERT_EQ(M.listing(1), "ldp.f32 r0.x, p[r2.x], 3;");
  M.setStage(MachineStage::Other, 1);
  M.setPrivateWords(8);
  M.setFull(0, R(0, 0), 8);
  M.setFull(0, R(2, 0), 12);
  for (uint32_t K = 0; K != 4; ++K)
    M.setFull(0, R(1, K), 100 + K);
  MachineError E;
  ASSERT_TRUE(M.run(E)) << E.text();
  uint32_t W = 0;
  ASSERT_TRUE(M.privateWord(0, 2, W));
  EXPECT_EQ(W, 100u);
  EXPECT_FALSE(M.privateWord(0, 1, W)) << "word 1 was never written";
  for (uint32_t K = 0; K != 3; ++K)
    EXPECT_EQ(M.full(0, R(0, K)), 101 + K);

  // A 16-bit store and load: stp.u16 p[hr5.y], hr0.y, 1; ldp.u16 hr0.x,
  // p[r8.y], 1.
  MachineInterp H;
  load(H, {"c1440015_01800002", "c0840000_01800042"});
  ASSERT_EQ(H.listing(0), "stp.u16 p[hr5.y], hr0.y, 1;");
  ASSERT_EQ(H.listing(1), "ldp.u16 hr0.x, p[r8.y], 1;");
  H.setStage(MachineStage::Other, 1);
  H.setPrivateWords(2);
  H.setHalf(0, R(5, 1), 6);
  H.setHalf(0, R(0, 1), 0xBEEF);
  H.setFull(0, R(8, 1), 6);
  ASSERT_TRUE(H.run(E)) << E.text();
  EXPECT_EQ(H.half(0, R(0, 0)), 0xBEEF);

  // Refusals name the instruction: past the scratch, below it, and a read
  // of a word never written.
  struct Bad {
    std::vector<const char *> Words;
    uint32_t Addr;
    int32_t Index;
    const char *Message;
  } Bads[] = {
      {{"c1420000_04800008"}, 24, 0, "outside the scratch of 8 words"},
      {{"c1420000_04800008"}, 0xFFFFFFFF, 0, "private store at byte -1"},
      {{"c0820000_03800010"}, 0, 0, "never written"},
  };
  for (const Bad &B : Bads) {
    MachineInterp X;
    load(X, B.Words);
    X.setStage(MachineStage::Other, 1);
    X.setPrivateWords(8);
    X.setFull(0, R(0, 0), B.Addr);
    X.setFull(0, R(2, 0), B.Addr);
    ASSERT_FALSE(X.run(E));
    EXPECT_EQ(E.Index, B.Index);
    EXPECT_EQ(E.Listing, X.listing(0));
    EXPECT_NE(E.Message.find(B.Message), std::string::npos) << E.text();
  }
}

TEST(MachineInterp, LocalAndGlobalMemory) {
  // (sy)stlw.f32 l[r2.w], r0.y, 4 then ldlw.u32 r0.y, l[r1.x], 4: local
  // memory is shared by the lanes, so lane 1 reads what lane 0 stored.
  MachineInterp M;
  load(M, {"d2c2000b_04800002", "c2860001_04800008"});
  ASSERT_EQ(M.listing(0), "(sy)stlw.f32 l[r2.w], r0.y, 4;");
  ASSERT_EQ(M.listing(1), "ldlw.u32 r0.y, l[r1.x], 4;");
  // Each has a meaning alone, as the coverage query runs it on a scratch
  // machine of its own.
  std::string Why;
  EXPECT_TRUE(M.hasSemantics(0, Why)) << Why;
  EXPECT_TRUE(M.hasSemantics(1, Why)) << Why;
  M.setStage(MachineStage::Compute, 2);
  M.setLocalBytes(64);
  for (uint32_t K = 0; K != 4; ++K)
    M.setFull(0, R(0, 1) + K, 10 + K);
  M.setFull(0, R(2, 3), 16);
  M.setFull(1, R(2, 3), 52); // lane 1 stores past the end
  for (uint32_t K = 0; K != 4; ++K)
    M.setFull(1, R(0, 1) + K, 0);
  MachineError E;
  ASSERT_FALSE(M.run(E)) << "lane 1 stores bytes 52 to 67";
  EXPECT_EQ(E.Index, 0);
  EXPECT_NE(E.Message.find("outside 64 bytes"), std::string::npos) << E.text();

  M.setLocalBytes(64); // clears what the refused run stored
  M.setFull(1, R(2, 3), 32);
  M.setFull(0, R(1, 0), 32);
  M.setFull(1, R(1, 0), 16);
  ASSERT_TRUE(M.run(E)) << E.text();
  // The four components are r0.y..r1.x, so r1.x (the load address) is
  // stored as the fourth word.
  for (uint32_t K = 0; K != 3; ++K) {
    EXPECT_EQ(M.full(1, R(0, 1) + K), 10 + K);
    EXPECT_EQ(M.full(0, R(0, 1) + K), 0u);
  }
  EXPECT_EQ(M.full(1, R(1, 0)), 32u);
  EXPECT_EQ(M.full(0, R(1, 0)), 16u);
  // Words 4-7 (lane 0) and 8-11 (lane 1) were stored whole.
  const std::vector<uint32_t> Written = {4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(M.writtenLocalWords(), Written);

  // ldg.f32 r1.y, g[r1.x], 4 and stg.f32 g[r0.w], r1.x, 1 go to the buffer
  // callback with their byte address.
  MachineInterp G;
  load(G, {"c0020005_04800008", "c0c20003_01800008"});
  ASSERT_EQ(G.listing(0), "ldg.f32 r1.y, g[r1.x], 4;");
  ASSERT_EQ(G.listing(1), "stg.f32 g[r0.w], r1.x, 1;");
  G.setStage(MachineStage::Compute, 1);
  G.setFull(0, R(1, 0), 0x100);
  G.setFull(0, R(0, 3), 0x200);
  std::vector<BufferRequest> Seen;
  uint32_t Stored = 0;
  G.setBufferAccess([&](BufferRequest &Q) {
    Seen.push_back(Q);
    for (uint32_t K = 0; K != Q.Count; ++K) {
      if (Q.Store)
        Stored = Q.Words[K];
      else
        Q.Words[K] = Q.ByteOffset + K;
    }
    return true;
  });
  ASSERT_TRUE(G.run(E)) << E.text();
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_EQ(Seen[0].Binding, GlobalBinding);
  EXPECT_EQ(Seen[0].Count, 4u);
  EXPECT_FALSE(Seen[0].Store);
  EXPECT_EQ(G.full(0, R(1, 1)), 0x100u);
  EXPECT_EQ(G.full(0, R(2, 0)), 0x103u);
  EXPECT_TRUE(Seen[1].Store);
  EXPECT_EQ(Seen[1].ByteOffset, 0x200u);
  EXPECT_EQ(Stored, 0x100u) << "r1.x after the load";
}

TEST(MachineInterp, BufferAndConstantForms) {
  // 0 stgb: r0.x..r0.w to elements r1.y.. of buffer 2; 1 ldgb: elements
  // r1.y.. of buffer 2 into r2.x..r2.w; 2 ldgb of element 7 (an immediate
  // third operand); 3 ldc: two words of slot 3 at vec4 r4.x, component 2.
  MachineInterp M;
  load(M, {"c7260404_05003000", "c6e20408_05003001", "c6e20408_07803001",
           "c7a00605_10001005"});
  ASSERT_EQ(M.listing(0), "stgb.untyped.1d.4 g[r1.x], r0.x, r1.y, 2;");
  ASSERT_EQ(M.listing(1), "ldgb.untyped.1d.f32.4 r2.x, g[r0.x], r1.y, 2;");
  ASSERT_EQ(M.listing(2), "ldgb.untyped.1d.f32.4 r2.x, g[r0.x], 7, 2;");
  ASSERT_EQ(M.listing(3), "ldc.2 r1.y, g[r0.x+2], r4.x, 3;");
  M.setStage(MachineStage::Compute, 2);
  for (uint32_t L = 0; L != 2; ++L) {
    for (uint32_t K = 0; K != 4; ++K)
      M.setFull(L, R(0, 0) + K, 100 * (L + 1) + K);
    M.setFull(L, R(1, 1), 10 * L); // lane 0 elements 0-3, lane 1 10-13
    M.setFull(L, R(4, 0), 5 + L);
  }
  std::vector<BufferRequest> Seen;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> Mem;
  M.setBufferAccess([&](BufferRequest &Q) {
    Seen.push_back(Q);
    for (uint32_t K = 0; K != Q.Count; ++K) {
      auto Key = std::make_pair(Q.Binding + (Q.Constant ? 100 : 0),
                                Q.ByteOffset + 4 * K);
      if (Q.Store)
        Mem[Key] = Q.Words[K];
      else
        Q.Words[K] = Mem.count(Key) ? Mem[Key] : 0xC0000000u | Key.second;
    }
    return true;
  });
  MachineError E;
  ASSERT_TRUE(M.run(E)) << E.text();
  ASSERT_EQ(Seen.size(), 8u);
  EXPECT_TRUE(Seen[0].Store);
  EXPECT_EQ(Seen[0].Binding, 2u);
  EXPECT_EQ(Seen[1].ByteOffset, 40u) << "lane 1, element 10";
  EXPECT_EQ(Seen[1].Count, 4u);
  // The first load reads back what each lane stored; the second reads
  // elements 7-10 of the same buffer.
  EXPECT_EQ(Mem[std::make_pair(2u, 12u)], 103u);
  EXPECT_EQ(Mem[std::make_pair(2u, 52u)], 203u);
  EXPECT_EQ(Seen[5].ByteOffset, 28u);
  EXPECT_EQ(M.full(0, R(2, 0)), 0xC000001Cu);
  EXPECT_EQ(M.full(1, R(2, 3)), 200u) << "element 10, stored by lane 1";
  // ldc: byte 16 * 5 + 4 * 2 of slot 3 for lane 0, 16 * 6 + 8 for lane 1.
  EXPECT_TRUE(Seen[6].Constant);
  EXPECT_EQ(Seen[6].Binding, 3u);
  EXPECT_EQ(M.full(0, R(1, 1)), 0xC0000058u);
  EXPECT_EQ(M.full(0, R(1, 2)), 0xC000005Cu);
  EXPECT_EQ(M.full(1, R(1, 1)), 0xC0000068u);

  // A refused access names the instruction; the buffer named by a register
  // fourth operand is that register's value.
  MachineInterp N;
  load(N, {"c7060004_05003000"});
  ASSERT_EQ(N.listing(0), "stgb.untyped.1d.4 g[r1.x], r0.x, r1.y, r0.x;");
  N.setStage(MachineStage::Compute, 1);
  N.setFull(0, R(0, 0), 9);
  uint32_t Binding = 0;
  N.setBufferAccess([&](BufferRequest &Q) {
    Binding = Q.Binding;
    return false;
  });
  ASSERT_FALSE(N.run(E));
  EXPECT_EQ(Binding, 9u);
  EXPECT_EQ(E.Index, 0);
  EXPECT_NE(E.Message.find("buffer store of element 0 of buffer 9 refused"),
            std::string::npos)
      << E.text();
}

// lo 9-10 of the code-2 buffer forms hold the buffer element code: 3 for
// an untyped access (a resource of nonzero kind) with a register element,
// 0 with an immediate one. Either reads and writes the element the third
// operand names; the coordinate counts 2 and 3 are the typed forms', and
// an untyped access that claims them is refused.
TEST(MachineInterp, BufferElementCodeInTheDimensionField) {
  struct Case {
    const char *Word, *Text;
    bool Runs;
  };
  const Case Cases[] = {
      {"c7260404_05003000", "stgb.untyped.1d.4 g[r1.x], r0.x, r1.y, 2", true},
      {"c7260404_05003600", "stgb.untyped.1dtype.4 g[r1.x], r0.x, r1.y, 2",
       true},
      {"c6e20408_05003601", "ldgb.untyped.1dtype.f32.4 r2.x, g[r0.x], r1.y, 2",
       true},
      {"c6e20408_05003201", "ldgb.untyped.2d.f32.4 r2.x, g[r0.x], r1.y, 2",
       false},
      {"c7260404_05003400", "stgb.untyped.3d.4 g[r1.x], r0.x, r1.y, 2", false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Text);
    MachineInterp M;
    load(M, {C.Word});
    ASSERT_EQ(M.listing(0), std::string(C.Text) + ";");
    M.setStage(MachineStage::Compute, 1);
    M.setFull(0, R(1, 1), 5);
    for (uint32_t K = 0; K != 4; ++K)
      M.setFull(0, R(0, 0) + K, 70 + K);
    std::vector<BufferRequest> Seen;
    M.setBufferAccess([&](BufferRequest &Q) {
      Seen.push_back(Q);
      for (uint32_t K = 0; K != Q.Count; ++K)
        if (!Q.Store)
          Q.Words[K] = 90 + K;
      return true;
    });
    MachineError E;
    std::string Why;
    EXPECT_EQ(M.hasSemantics(0, Why), C.Runs) << Why;
    if (!C.Runs) {
      EXPECT_NE(Why.find("dimension"), std::string::npos) << Why;
      continue;
    }
    ASSERT_TRUE(M.run(E)) << E.text();
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Binding, 2u);
    EXPECT_EQ(Seen[0].ByteOffset, 20u) << "element 5";
    EXPECT_EQ(Seen[0].Count, 4u);
    if (!Seen[0].Store) {
      EXPECT_EQ(M.full(0, R(2, 0)), 90u);
      EXPECT_EQ(M.full(0, R(2, 3)), 93u);
    }
  }
}

// The global atomics of the ordinary form: the destination register brings
// the value (a compare-exchange's compare in the next component) and takes
// the word before the operation; the buffer is the one whose part of
// global memory holds the address, the word its element (the third
// operand).
TEST(MachineInterp, GlobalAtomics) {
  struct Case {
    uint32_t Op, Type;
    const char *Text;
    uint32_t Old, Value, Compare;
    bool Stores;
    uint32_t New;
  };
  const Case Cases[] = {
      {16, 5, "atomic.add.g.s32", 0xFFFFFFFEu, 5, 0, true, 3},
      {17, 5, "atomic.sub.g.s32", 3, 5, 0, true, 0xFFFFFFFEu},
      {18, 5, "atomic.xchg.g.s32", 3, 9, 0, true, 9},
      {21, 5, "atomic.cmpxchg.g.s32", 3, 9, 3, true, 9},
      {21, 5, "atomic.cmpxchg.g.s32", 3, 9, 4, false, 3},
      {22, 5, "atomic.min.g.s32", 2, 0xFFFFFFFFu, 0, true, 0xFFFFFFFFu},
      {22, 3, "atomic.min.g.u32", 2, 0xFFFFFFFFu, 0, true, 2},
      {23, 5, "atomic.max.g.s32", 2, 0xFFFFFFFFu, 0, true, 2},
      {23, 3, "atomic.max.g.u32", 2, 0xFFFFFFFFu, 0, true, 0xFFFFFFFFu},
      {24, 5, "atomic.and.g.s32", 0xF0F0u, 0x0FF0u, 0, true, 0x00F0u},
      {25, 5, "atomic.or.g.s32", 0xF0F0u, 0x0FF0u, 0, true, 0xFFF0u},
      {26, 5, "atomic.xor.g.s32", 0xF0F0u, 0x0FF0u, 0, true, 0xFF00u},
  };
  auto atomicWord = [](uint32_t Op, uint32_t Type, bool Global) {
    // r2.x the value, g[r1.x] the address, r0.z the element.
    return std::vector<uint32_t>{0x02000008u,
                                 0xC0000000u | Op << 22 |
                                     uint32_t(Global) << 20 | Type << 17 |
                                     R(0, 2) << 9 | R(2, 0),
                                 0, 0x03000000u};
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Text);
    MachineInterp M;
    M.loadCode(atomicWord(C.Op, C.Type, true), Gen);
    ASSERT_EQ(M.listing(0), std::string(C.Text) + " r2.x, g[r1.x], r0.z;");
    M.setStage(MachineStage::Compute, 1);
    M.setFull(0, R(2, 0), C.Value);
    M.setFull(0, R(2, 1), C.Compare);
    M.setFull(0, R(1, 0), 0x5000);
    M.setFull(0, R(0, 2), 6);
    std::vector<BufferRequest> Seen;
    uint32_t Stored = 0xDEADBEEFu;
    M.setBufferAccess([&](BufferRequest &Q) {
      Seen.push_back(Q);
      if (Q.Store)
        Stored = Q.Words[0];
      else
        Q.Words[0] = C.Old;
      return true;
    });
    MachineError E;
    ASSERT_TRUE(M.run(E)) << E.text();
    ASSERT_EQ(Seen.size(), C.Stores ? 2u : 1u);
    EXPECT_TRUE(Seen[0].ByElement);
    EXPECT_EQ(Seen[0].Binding, GlobalBinding);
    EXPECT_EQ(Seen[0].ByteOffset, 0x5000u) << "the address";
    EXPECT_EQ(Seen[0].Element, 6u);
    EXPECT_EQ(M.full(0, R(2, 0)), C.Old) << "the word before the operation";
    if (C.Stores) {
      EXPECT_EQ(Stored, C.New);
    }
  }

  // Lanes take their turns in lane order: lane 1 sees lane 0's sum. A
  // local atomic changes a word of local memory at its byte address.
  for (bool Global : {true, false}) {
    SCOPED_TRACE(Global ? "global" : "local");
    MachineInterp M;
    M.loadCode(atomicWord(16, 3, Global), Gen);
    M.setStage(MachineStage::Compute, 2);
    M.setLocalBytes(64);
    uint32_t Word = 100;
    std::memcpy(&M.local()[8], &Word, 4);
    for (uint32_t L = 0; L != 2; ++L) {
      M.setFull(L, R(2, 0), 3 + 2 * L);
      M.setFull(L, R(1, 0), Global ? 0x5000 : 8);
      M.setFull(L, R(0, 2), 2);
    }
    M.setBufferAccess([&](BufferRequest &Q) {
      if (Q.Store)
        Word = Q.Words[0];
      else
        Q.Words[0] = Word;
      return true;
    });
    MachineError E;
    ASSERT_TRUE(M.run(E)) << E.text();
    if (!Global)
      std::memcpy(&Word, &M.local()[8], 4);
    EXPECT_EQ(M.full(0, R(2, 0)), 100u);
    EXPECT_EQ(M.full(1, R(2, 0)), 103u);
    EXPECT_EQ(Word, 108u);
  }

  // inc and dec name a range the text does not explain: refused by name.
  MachineInterp Inc;
  Inc.loadCode(atomicWord(19, 3, true), Gen);
  std::string Why;
  EXPECT_FALSE(Inc.hasSemantics(0, Why));
  EXPECT_NE(Why.find("atomic.inc"), std::string::npos) << Why;

  // An ALU source constant is the whole 12-bit field: c448.x, where the
  // descriptor bases of the storage buffers begin.
  runCase({"42300804_00041700",
           "(nop1) add.s r1.x, c448.x, r1.x",
           {{R(1, 0), 8}},
           {R(1, 0), 0x10000008u},
           {{R(448, 0), 0x10000000u}}});
}

TEST(MachineInterp, SwizzleGatherScatter) {
  // The copies of one instruction read every source before they write:
  // swz r1.x, r1.y, r1.y, r1.x swaps the two; gat r2.z, .. reads r2.w
  // before it writes it.
  struct Case {
    const char *Word, *Text;
    std::vector<std::pair<uint32_t, uint32_t>> Want; // component, value
  };
  const Case Cases[] = {
      {"24044004_00050405",
       "swz.f32f32 r1.x, r1.y, r1.y, r1.x",
       {{R(1, 0), R(1, 1)}, {R(1, 1), R(1, 0)}}},
      {"24044006_0045241e",
       "swz.f32f32 r1.z, r17.y, r7.z, r9.x",
       {{R(1, 2), R(7, 2)}, {R(17, 1), R(9, 0)}}},
      {"2404410a_000b0104",
       "gat.f32f32 r2.z, r1.x, r0.y, r2.w, r0.x",
       {{R(2, 2), R(1, 0)},
        {R(2, 3), R(0, 1)},
        {R(3, 0), R(2, 3)},
        {R(3, 1), R(0, 0)}}},
      {"24044214_231e1904",
       "sct.f32f32 r5.x, r6.y, r7.z, r8.w, r1.x",
       {{R(5, 0), R(1, 0)},
        {R(6, 1), R(1, 1)},
        {R(7, 2), R(1, 2)},
        {R(8, 3), R(1, 3)}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Text);
    MachineInterp M;
    load(M, {C.Word});
    ASSERT_EQ(M.listing(0), std::string(C.Text) + ";");
    M.setStage(MachineStage::Other, 1);
    // Every component holds its own index.
    for (uint32_t K = 0; K != FullComponents; ++K)
      M.setFull(0, K, K);
    MachineError E;
    ASSERT_TRUE(M.run(E)) << E.text();
    for (auto [Comp, From] : C.Want)
      EXPECT_EQ(M.full(0, Comp), From) << "component " << Comp;
  }
}

TEST(MachineInterp, EmitCutAndStageHandOver) {
  // emit, cut (flow), the load/store form of emit, chmask and chsh: the
  // sink sees each lane's registers as they stand at the instruction.
  MachineInterp M;
  load(M, {"03800000_00000000", "20044004_00000009", "c0200000_00488000",
           "04000000_00000000", "04800000_00000000", "05000000_00000000"});
  ASSERT_EQ(M.listing(0), "emit ;");
  ASSERT_EQ(M.listing(2), "emit;");
  ASSERT_EQ(M.listing(3), "cut ;");
  ASSERT_EQ(M.listing(4), "chmask ;");
  ASSERT_EQ(M.listing(5), "chsh ;");
  M.setStage(MachineStage::Other, 2);
  for (uint32_t L = 0; L != 2; ++L)
    M.setFull(L, R(2, 1), 7 + L);
  MachineError E;
  ASSERT_FALSE(M.run(E)) << "emit without a sink";
  EXPECT_EQ(E.Index, 0);
  std::vector<std::string> Events;
  M.setEmitSink([&](uint32_t Lane, bool Cut) {
    Events.push_back(std::to_string(Lane) + (Cut ? " cut" : " emit ") +
                     (Cut ? "" : std::to_string(M.full(Lane, R(1, 0)))));
  });
  ASSERT_TRUE(M.run(E)) << E.text();
  const std::vector<std::string> Want = {"0 emit 0", "1 emit 0", "0 emit 7",
                                         "1 emit 8", "0 cut",    "1 cut"};
  EXPECT_EQ(Events, Want);

  // A merged vertex stage: the vertex part's end goes on to the hand-over
  // part (stlw, chmask, chsh) and its final end; a vertex stage without a
  // chsh after its end, and any other stage, stop at the first end.
  const std::vector<const char *> Merged = {
      "20554013_00000008", "03000000_00000000", "c2c20013_04800006",
      "04800000_00000000", "05000000_00000000"};
  struct {
    MachineStage St;
    size_t Words;
    bool HandsOver;
  } Stops[] = {{MachineStage::Vertex, 5, true},
               {MachineStage::Vertex, 3, false},
               {MachineStage::Other, 5, false}};
  for (const auto &C : Stops) {
    MachineInterp V;
    load(V, std::vector<const char *>(Merged.begin(),
                                      Merged.begin() + C.Words));
    ASSERT_EQ(V.listing(2), "stlw.f32 l[r4.w], r0.w, 4;");
    V.setStage(C.St, 1);
    V.setLocalBytes(64);
    for (uint32_t K = 0; K != 4; ++K)
      V.setFull(0, R(0, 3) + K, 100 + K);
    ASSERT_TRUE(V.run(E)) << E.text();
    EXPECT_EQ(V.writtenLocalWords().size(), C.HandsOver ? 4u : 0u)
        << C.Words;
    if (C.HandsOver)
      for (uint32_t K = 0; K != 4; ++K) {
        uint32_t W;
        std::memcpy(&W, V.local().data() + 8 + 4 * K, 4);
        EXPECT_EQ(W, 100 + K) << K;
      }
  }

  // brac names an index whose meaning is not given: refused by name.
  MachineInterp B;
  load(B, {"00800062_00000003"});
  ASSERT_EQ(B.listing(0), "brac.2 #3;");
  B.setStage(MachineStage::Other, 1);
  ASSERT_FALSE(B.run(E));
  EXPECT_NE(E.Message.find("no semantics: brac"), std::string::npos)
      << E.text();
}

TEST(MachineInterp, FlowOverLanes) {
  // 0 br p0.x, #2; 1 mov.f32f32 r1.x, r2.y; 2 end. Lanes whose p0.x is set
  // skip the move.
  MachineInterp M;
  load(M, {"00800000_00000002", "20044004_00000009"});
  ASSERT_EQ(M.listing(0), "br p0.x, #2;");
  M.setStage(MachineStage::Fragment, QuadLanes);
  for (uint32_t L = 0; L != QuadLanes; ++L) {
    M.setPredicate(L, 0, L & 1);
    M.setFull(L, R(2, 1), 50 + L);
  }
  MachineError E;
  ASSERT_TRUE(M.run(E)) << E.text();
  for (uint32_t L = 0; L != QuadLanes; ++L)
    EXPECT_EQ(M.full(L, R(1, 0)), (L & 1) ? 0u : 50 + L) << "lane " << L;

  // braa takes the branch only where both predicates hold; jump always.
  MachineInterp A;
  load(A, {"00804040_00000002", "20044004_00000009"});
  ASSERT_EQ(A.listing(0), "braa p0.x, p0.y, #2;");
  A.setStage(MachineStage::Fragment, QuadLanes);
  for (uint32_t L = 0; L != QuadLanes; ++L) {
    A.setPredicate(L, 0, L & 1);
    A.setPredicate(L, 1, L & 2);
    A.setFull(L, R(2, 1), 1);
  }
  ASSERT_TRUE(A.run(E)) << E.text();
  for (uint32_t L = 0; L != QuadLanes; ++L)
    EXPECT_EQ(A.full(L, R(1, 0)), L == 3 ? 0u : 1u) << "lane " << L;

  MachineInterp J;
  load(J, {"01000000_00000002", "20044004_00000009"});
  J.setStage(MachineStage::Other, 1);
  J.setFull(0, R(2, 1), 1);
  ASSERT_TRUE(J.run(E)) << E.text();
  EXPECT_EQ(J.full(0, R(1, 0)), 0u);

  // 0 call #3; 1 mov.f32f32 r1.x, r2.y; 2 end; 3 ret: the call returns to
  // the move; a "ret" without a call is refused.
  MachineInterp C;
  load(C, {"01800000_00000003", "20044004_00000009", End, "02000000_00000000"});
  ASSERT_EQ(C.listing(0), "call #3;");
  ASSERT_EQ(C.listing(3), "ret ;");
  C.setStage(MachineStage::Other, 1);
  C.setFull(0, R(2, 1), 5);
  ASSERT_TRUE(C.run(E)) << E.text();
  EXPECT_EQ(C.full(0, R(1, 0)), 5u);
  MachineInterp Ret;
  load(Ret, {"02000000_00000000"});
  Ret.setStage(MachineStage::Other, 1);
  ASSERT_FALSE(Ret.run(E));
  EXPECT_NE(E.Message.find("ret without a call"), std::string::npos);

  // "jump #0" never ends: the issue limit stops it at that instruction.
  MachineInterp H;
  load(H, {"01000000_00000000"});
  H.setStage(MachineStage::Other, 1);
  ASSERT_FALSE(H.run(E, 1000));
  EXPECT_EQ(E.Index, 0);
  EXPECT_NE(E.Message.find("more than 1000"), std::string::npos);
}

// getone: the lowest active lane goes on, the others branch. In the loop
// the pre-emit pass builds (getone to a wait block that jumps back) every
// lane passes the body once, one at a time. shps (yield in code 2) and
// shpe go on: the preamble runs in the draw's only wave.
TEST(MachineInterp, GetoneAndThePreamble) {
  MachineError E;
  // 0 getone #2; 1 mov.f32f32 r1.x, r2.y; 2 end.
  MachineInterp One;
  load(One, {"02820000_00000002", "20044004_00000009"});
  ASSERT_EQ(One.listing(0), "getone #2;");
  One.setStage(MachineStage::Fragment, QuadLanes);
  for (uint32_t L = 0; L != QuadLanes; ++L)
    One.setFull(L, R(2, 1), 10 + L);
  ASSERT_TRUE(One.run(E)) << E.text();
  for (uint32_t L = 0; L != QuadLanes; ++L)
    EXPECT_EQ(One.full(L, R(1, 0)), L == 0 ? 10u : 0u) << "lane " << L;

  // 0 getone #3; 1 mov; 2 jump #2; 3 jump #-3; 4 end.
  MachineInterp Loop;
  load(Loop, {"02820000_00000003", "20044004_00000009", "01000000_00000002",
              "01000000_fffffffd"});
  ASSERT_EQ(Loop.listing(3), "jump #-3;");
  Loop.setStage(MachineStage::Fragment, QuadLanes);
  for (uint32_t L = 0; L != QuadLanes; ++L)
    Loop.setFull(L, R(2, 1), 10 + L);
  ASSERT_TRUE(Loop.run(E, 64)) << E.text();
  for (uint32_t L = 0; L != QuadLanes; ++L)
    EXPECT_EQ(Loop.full(L, R(1, 0)), 10 + L) << "lane " << L;

  // The Mk3 preamble frame: 0 yield #0; 1 getone #3; 2 mov r1.x, r2.y;
  // 3 shpe; 4 mov.f32f32 r1.y, r1.x (every lane); 5 end.
  struct Frame {
    uint32_t Gen;
    const char *Start, *StartText;
  } Frames[] = {{2, "03820000_00000000", "yield #0;"},
                {3, "03820000_00000004", "shps #4;"}};
  for (const Frame &F : Frames) {
    SCOPED_TRACE(F.StartText);
    std::vector<uint32_t> W;
    for (const char *S : {F.Start, "02820000_00000003", "20044004_00000009",
                          "04020000_00000000", "20044005_00000004", End})
      word(W, S);
    MachineInterp P;
    P.loadCode(std::move(W), F.Gen);
    ASSERT_EQ(P.listing(0), F.StartText);
    ASSERT_EQ(P.listing(3), "shpe ;");
    P.setStage(MachineStage::Fragment, QuadLanes);
    for (uint32_t L = 0; L != QuadLanes; ++L)
      P.setFull(L, R(2, 1), 10 + L);
    ASSERT_TRUE(P.run(E)) << E.text();
    for (uint32_t L = 0; L != QuadLanes; ++L)
      EXPECT_EQ(P.full(L, R(1, 1)), L == 0 ? 10u : 0u) << "lane " << L;
  }

  // Other extended flow opcodes stay refused by name.
  MachineInterp Dbg;
  load(Dbg, {"03020000_00000000"});
  ASSERT_EQ(Dbg.listing(0), "dbg ;");
  Dbg.setStage(MachineStage::Other, 1);
  ASSERT_FALSE(Dbg.run(E));
  EXPECT_NE(E.Message.find("extended flow opcode 6 (dbg)"), std::string::npos)
      << E.Message;
}

// stc (code 3): the count of components from the three-bit immediate; the
// forms whose address or count the text does not fix are refused.
TEST(MachineInterp, ConstantStore) {
  MachineError E;
  std::vector<uint32_t> W;
  word(W, "c7020020_04800000");
  word(W, End);
  MachineInterp M;
  M.loadCode(std::move(W), 3);
  ASSERT_EQ(M.listing(0), "stc c[32], r0.x, 4;");
  M.setStage(MachineStage::Other, 1);
  for (uint32_t C = 0; C != 5; ++C)
    M.setFull(0, R(0, 0) + C, 100 + C);
  M.setConstant(36, 7);
  ASSERT_TRUE(M.run(E)) << E.text();
  for (uint32_t C = 0; C != 4; ++C)
    EXPECT_EQ(M.constant(32 + C), 100 + C) << C;
  EXPECT_EQ(M.constant(36), 7u) << "only four components";

  // The same word is an stgb in code 2; a register count is refused.
  MachineInterp Mk3;
  load(Mk3, {"c7020020_04800000"});
  EXPECT_EQ(Mk3.listing(0), "stgb.untyped.1d.1 g[r8.x], r0.x, 4, r0.x;");
  std::vector<uint32_t> R4;
  word(R4, "c7020020_04000000");
  word(R4, End);
  MachineInterp Reg;
  Reg.loadCode(std::move(R4), 3);
  ASSERT_EQ(Reg.listing(0), "stc c[32], r0.x, r1.x;");
  std::string Why;
  EXPECT_FALSE(Reg.hasSemantics(0, Why));
  EXPECT_NE(Why.find("stc with a register count"), std::string::npos) << Why;
}

TEST(MachineInterp, KillOneLaneOfAQuad) {
  // 0 kill p0.x; 1 mov.f32f32 r1.x, r2.y; 2 end: only lane 2 is killed.
  MachineInterp M;
  load(M, {"02800000_00000000", "20044004_00000009"});
  ASSERT_EQ(M.listing(0), "kill p0.x;");
  M.setStage(MachineStage::Fragment, QuadLanes);
  for (uint32_t L = 0; L != QuadLanes; ++L) {
    M.setPredicate(L, 0, L == 2);
    M.setFull(L, R(2, 1), 7);
  }
  MachineError E;
  ASSERT_TRUE(M.run(E)) << E.text();
  EXPECT_EQ(M.killMask(), 1u << 2);
  for (uint32_t L = 0; L != QuadLanes; ++L)
    EXPECT_EQ(M.full(L, R(1, 0)), L == 2 ? 0u : 7u) << "lane " << L;
}

TEST(MachineInterp, UnknownFormsAndObjects) {
  // An ALU2 opcode without a meaning is refused with its index and text.
  MachineInterp M;
  load(M, {"20044004_00000009", "41000004_000a0009"});
  M.setStage(MachineStage::Other, 1);
  MachineError E;
  ASSERT_FALSE(M.run(E));
  EXPECT_EQ(E.Index, 1);
  EXPECT_EQ(E.Listing, M.listing(1));
  EXPECT_NE(E.Message.find("no semantics"), std::string::npos);
  std::string Why;
  EXPECT_TRUE(M.hasSemantics(0, Why));
  EXPECT_FALSE(M.hasSemantics(1, Why));

  // The typed (image) buffer forms are refused by name; their untyped
  // twins run.
  MachineInterp Img;
  load(Img, {"c6e20005_0200080b", "c7260004_0000380a", "c6e20005_0200000b"});
  Img.setStage(MachineStage::Other, 1);
  EXPECT_EQ(Img.listing(0), "ldgb.typed.1d.f32.1 r1.y, g[r0.x+5], r0.z, 0;");
  EXPECT_EQ(Img.listing(1), "stgb.typed.1d.4 g[r1.x], r1.y, r0.x, 0;");
  for (uint32_t I : {0u, 1u}) {
    EXPECT_FALSE(Img.hasSemantics(I, Why)) << I;
    EXPECT_NE(Why.find(I ? "typed stgb" : "typed ldgb"), std::string::npos)
        << Why;
  }
  EXPECT_TRUE(Img.hasSemantics(2, Why)) << Img.listing(2) << ": " << Why;

  // Code without "end" runs off its end.
  MachineInterp N;
  N.loadCode({0x00000009, 0x20044004}, Gen);
  N.setStage(MachineStage::Other, 1);
  ASSERT_FALSE(N.run(E));
  EXPECT_NE(E.Message.find("without \"end\""), std::string::npos);

  // An object: the code section and the generation code of its header; a
  // truncated code section and a non-object are refused.
  vglc_test::ShaderObjectBuilder B;
  B.Header.generationCode = 3;
  B.words(vcc::SECT_SHADER_CODE, {0x00000009, 0x20044004, 0, 0x03000000});
  std::vector<uint8_t> Obj = B.build();
  MachineInterp O;
  std::string Err;
  ASSERT_TRUE(O.loadObject(Obj.data(), Obj.size(), Err)) << Err;
  EXPECT_EQ(O.generation(), 3u);
  EXPECT_EQ(O.instructionCount(), 2u);
  EXPECT_EQ(O.listing(1), "end ;");
  // The shader record sizes the scratch (bytes, word 2) and turns on the
  // single pool (flags word 8, bit 8).
  vglc_test::ShaderObjectBuilder Rec;
  Rec.Header.generationCode = Gen;
  Rec.words(vcc::SECT_SHADER_CODE, {0, 0x03000000});
  Rec.elements(vcc::SECT_SHADER_INFO, 1, 80, [](uint32_t, uint8_t *E) {
    vglc_test::ShaderObjectBuilder::put(E, 2, 40);
    vglc_test::ShaderObjectBuilder::put(E, 8, 1u << 8);
  });
  std::vector<uint8_t> RecObj = Rec.build();
  ASSERT_TRUE(O.loadObject(RecObj.data(), RecObj.size(), Err)) << Err;
  EXPECT_EQ(O.privateWords(), 10u);
  EXPECT_TRUE(O.singlePool());

  vglc_test::ShaderObjectBuilder Odd;
  Odd.words(vcc::SECT_SHADER_CODE, {0x00000009, 0x20044004, 0});
  std::vector<uint8_t> OddObj = Odd.build();
  EXPECT_FALSE(O.loadObject(OddObj.data(), OddObj.size(), Err));
  EXPECT_NE(Err.find("not whole instructions"), std::string::npos);
  const uint8_t Junk[16] = {1, 2, 3};
  EXPECT_FALSE(O.loadObject(Junk, sizeof(Junk), Err));
}

TEST(MachineInterp, ComputeIdsFromTheRecord) {
  // Work group 4 x 2 x 1; local id in r1.x..z, group id in r2.x..z.
  vglc_test::ShaderObjectBuilder B;
  B.Header.generationCode = Gen;
  B.words(vcc::SECT_SHADER_CODE, {0, 0x03000000});
  B.elements(vcc::SECT_CS_INFO, 1, 68, [](uint32_t, uint8_t *E) {
    const uint32_t W[] = {4, 2, 1, 0, R(2, 0), R(1, 0)};
    for (uint32_t K = 0; K != 6; ++K)
      vglc_test::ShaderObjectBuilder::put(E, K, W[K]);
  });
  std::vector<uint8_t> Obj = B.build();
  MachineInterp M;
  std::string Err;
  ASSERT_TRUE(M.loadObject(Obj.data(), Obj.size(), Err)) << Err;
  M.setStage(MachineStage::Compute, 2);
  const uint32_t G0[3] = {5, 3, 0}, L0[3] = {1, 1, 0};
  const uint32_t G1[3] = {2, 0, 0}, L1[3] = {2, 0, 0};
  M.setInvocationId(0, G0, L0);
  M.setInvocationId(1, G1, L1);
  MachineError E;
  ASSERT_TRUE(M.run(E)) << E.text();
  EXPECT_EQ(M.full(0, R(1, 0)), 1u);
  EXPECT_EQ(M.full(0, R(1, 1)), 1u);
  EXPECT_EQ(M.full(0, R(2, 0)), 1u); // (5 - 1) / 4
  EXPECT_EQ(M.full(0, R(2, 1)), 1u); // (3 - 1) / 2
  EXPECT_EQ(M.full(1, R(1, 0)), 2u);
  EXPECT_EQ(M.full(1, R(2, 0)), 0u);
}

TEST(ExecConventions, EveryRowHasAReason) {
  for (const Convention &C : conventions()) {
    EXPECT_NE(std::string(C.Name), "");
    EXPECT_GT(std::string(C.Reason).size(), 20u) << C.Name;
  }
  // The single-pool places the interpreter and the IR side share.
  EXPECT_EQ(halfPlace(R(3, 1), 2).FullComp, R(1, 1));
  EXPECT_TRUE(halfPlace(R(3, 1), 2).High);
  EXPECT_EQ(halfPlace(9, 3).FullComp, 4u);
  EXPECT_TRUE(halfPlace(9, 3).High);
}
