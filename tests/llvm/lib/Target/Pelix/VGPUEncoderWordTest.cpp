//===- VGPUEncoderWordTest.cpp - One instruction, one word ----------------===//
//
// Single instructions from .mir text through the encoder, per generation:
// the fields of the words and the checks that refuse an instruction.
//
//===----------------------------------------------------------------------===//

#include "VGPUEncoderTestSupport.h"

using namespace vgpu_test;

namespace {

const char *const Mk1 = "mk1av1-unknown-unknown";
const char *const Mk2 = "mk2av1-unknown-unknown";
const char *const Mk3 = "mk3av1-unknown-unknown";
const char *const Mk4 = "mk4kv1-unknown-unknown";
const char *const Mk5 = "mk5av1-unknown-unknown";

uint32_t lo(uint64_t W) { return uint32_t(W); }
uint32_t hi(uint64_t W) { return uint32_t(W >> 32); }
uint32_t field(uint32_t Half, unsigned Lo, unsigned N) {
  return (Half >> Lo) & ((1u << N) - 1);
}

// The first word of Body in "main" (language/kind as given).
struct Encoded {
  bool Ok = false;
  uint64_t Word = 0;
  std::string Sink, Fatal;
  std::unique_ptr<MirModule> Module;
};
Encoded encodeBody(const std::string &Body, const char *Triple, int Lang = -1,
                   int Kind = -1) {
  Encoded E;
  E.Module = std::make_unique<MirModule>();
  EXPECT_TRUE(E.Module->load(mirWithBody(Body, Lang, Kind), Triple)) << E.Module->Error;
  E.Ok = E.Module->encode(false);
  E.Sink = E.Module->Sink;
  E.Fatal = E.Module->Fatal;
  if (E.Ok) {
    std::vector<uint64_t> W = E.Module->words();
    EXPECT_FALSE(W.empty());
    if (!W.empty())
      E.Word = W[0];
  }
  return E;
}

std::string checkLine(int Number, const std::string &Message) {
  return "ENCODE FATAL ERROR (VGPUMachineEncoder.cpp:" + std::to_string(Number) +
         ": " + Message + "\n";
}

TEST(VGPUEncoderWord, IntegerImmediatesTakeElevenBits) {
  Encoded E = encodeBody("$r0_a = FADDri $r1_b, -1024, 0", Mk4);
  ASSERT_TRUE(E.Ok);
  EXPECT_EQ(field(lo(E.Word), 16, 12), 0x400u);
  EXPECT_EQ(field(lo(E.Word), 28, 2), 2u); // immediate
  EXPECT_EQ(field(lo(E.Word), 0, 12), 5u); // R1.y
  EXPECT_EQ(field(hi(E.Word), 29, 3), 2u);
  EXPECT_EQ(field(hi(E.Word), 20, 1), 1u); // full precision

  Encoded Max = encodeBody("$r0_a = FADDri $r1_b, 1023, 0", Mk4);
  ASSERT_TRUE(Max.Ok);
  EXPECT_EQ(field(lo(Max.Word), 16, 12), 1023u);
  Encoded Over = encodeBody("$r0_a = FADDri $r1_b, 1024, 0", Mk4);
  EXPECT_FALSE(Over.Ok);
  EXPECT_EQ(Over.Sink,
            checkLine(884, " Integer immediate operand is out of range of (-1024, 1023)"));
}

// Every compare keeps its condition in high bits 16-18: the integer and
// unsigned compares as well as the float ones (an integer "le" once ran as
// "lt").
TEST(VGPUEncoderWord, CompareConditionOfEveryCompare) {
  for (const char *Opc : {"FCMP32prr", "ICMP32prr", "UCMP32prr", "ICMP16prr"})
    for (unsigned Cond : {1u, 4u, 5u}) {
      Encoded E = encodeBody(std::string("$p0_a = ") + Opc +
                                 " $r1_a, $r1_b, " + std::to_string(Cond) +
                                 ", 0",
                             Mk4);
      ASSERT_TRUE(E.Ok) << Opc << ": " << E.Fatal;
      EXPECT_EQ((E.Word >> 48) & 7, Cond) << Opc;
    }
}

TEST(VGPUEncoderWord, FloatConstantsUseTheBuiltInTable) {
  struct Case {
    const char *Text;
    uint32_t Field;
    uint32_t Modifier;
  } Cases[] = {
      {"float -2.0", 0x803, 1}, {"float 2.0", 0x803, 0}, {"float 0.5", 0x801, 0},
      {"float 0.0", 0x800, 0},  {"float 4.0", 0x80B, 0}, {"half 0xHC000", 0xC03, 1},
      {"half 0xH3C00", 0xC02, 0},
  };
  for (const Case &C : Cases) {
    bool Half = std::string(C.Text).rfind("half", 0) == 0;
    std::string Body = Half ? std::string("$hr0_a = HFADDri $hr1_b, ") + C.Text + ", 0"
                            : std::string("$r0_a = FADDri $r1_b, ") + C.Text + ", 0";
    Encoded E = encodeBody(Body, Mk4);
    ASSERT_TRUE(E.Ok) << C.Text << E.Sink;
    EXPECT_EQ(field(lo(E.Word), 16, 12), C.Field) << C.Text;
    EXPECT_EQ(field(lo(E.Word), 30, 2), C.Modifier) << C.Text;
  }
  // 3.0 is not in the table: it would run as 0.0.
  Encoded Three = encodeBody("$r0_a = FADDri $r1_b, float 3.0, 0", Mk4);
  EXPECT_FALSE(Three.Ok);
  EXPECT_EQ(Three.Sink, checkLine(888, "Float immediate operand is not a built-in constant"));
}

TEST(VGPUEncoderWord, TextureDestinationStartsAtTheMaskBase) {
  // R2.z written through mask z, w: the field names R2.x. Sampler and
  // texture are the operands three and four before the descriptor kind.
  Encoded E = encodeBody(
      "$r2_c, $r2_d, $r3_a, $r3_b = FSAMi $r0_a, $r0_b, $r0_c, $r0_d, $r1_a, "
      "$r1_b, $r1_c, $r1_d, $r1_d, 2, 5, 0, 0, 0, 0, 12",
      Mk4);
  ASSERT_TRUE(E.Ok) << E.Sink;
  EXPECT_EQ(field(hi(E.Word), 0, 8), 8u);
  EXPECT_EQ(field(hi(E.Word), 8, 4), 12u);
  EXPECT_EQ(field(lo(E.Word), 21, 4), 2u); // sampler
  EXPECT_EQ(field(lo(E.Word), 25, 7), 5u); // texture
  EXPECT_EQ(field(hi(E.Word), 19, 1), 0u);
  EXPECT_EQ(field(hi(E.Word), 22, 5), 3u);
  EXPECT_EQ(field(hi(E.Word), 29, 3), 5u);
  // A texture from a register: .s2en and the register's field split over
  // lo 21-24 and lo 25-28.
  Encoded Reg = encodeBody(
      "$r3_a, $r3_b, $r3_c, $r3_d = FSAMr $r0_a, $r0_b, $r0_c, $r0_d, $r1_a, "
      "$r1_b, $r1_c, $r1_d, $r1_d, $r4_a, $r4_b, 0, 0, 0, 0, 15",
      Mk4);
  ASSERT_TRUE(Reg.Ok) << Reg.Sink << Reg.Fatal;
  EXPECT_EQ(field(hi(Reg.Word), 19, 1), 1u);
  EXPECT_EQ(field(lo(Reg.Word), 21, 8), 0x10u); // R4.x, the pair's first
  // Descriptor kind 7 on Mk4: the sampler's 8-bit value in lo 21-28, the
  // kind in lo 29-31, its bits 1-2 in lo 19-20 and bit 0 in hi 15.
  Encoded Desc = encodeBody(
      "$r2_c, $r2_d, $r3_a, $r3_b = FSAMi $r0_a, $r0_b, $r0_c, $r0_d, $r1_a, "
      "$r1_b, $r1_c, $r1_d, $r1_d, 200, 5, 0, 0, 0, 7, 12",
      Mk4);
  ASSERT_TRUE(Desc.Ok) << Desc.Sink << Desc.Fatal;
  EXPECT_EQ(field(hi(Desc.Word), 19, 1), 1u);
  EXPECT_EQ(field(lo(Desc.Word), 21, 8), 200u);
  EXPECT_EQ(field(lo(Desc.Word), 29, 3), 7u);
  EXPECT_EQ(field(lo(Desc.Word), 19, 2), 3u);
  EXPECT_EQ(field(hi(Desc.Word), 15, 1), 1u);
  Encoded Imm = encodeBody(
      "$r2_c, $r2_d, $r3_a, $r3_b = FSAMi $cs0, $cs1, $cs2, $cs3, $r1_a, "
      "$r1_b, $r1_c, $r1_d, $r1_d, 2, 5, 0, 0, 0, 0, 12",
      Mk4);
  EXPECT_FALSE(Imm.Ok);
  EXPECT_EQ(Imm.Sink, checkLine(2131, "source0 operand of TEX can only be GPR"));
}

TEST(VGPUEncoderWord, ConversionModeFromMk3) {
  // Mode 2 in the operand three before the end; attributes .3d (bit 5) and
  // .a (bit 3) one before the flags.
  const char *Body = "$r0_a, $r0_b, $r0_c, $r0_d = CONVi $r1_a, $r1_b, $r1_c, $r1_d, $r2_a, 0, 0, 2, 40, 1";
  Encoded New = encodeBody(Body, Mk3);
  ASSERT_TRUE(New.Ok) << New.Sink << New.Fatal;
  EXPECT_EQ(field(hi(New.Word), 16, 2), 2u);
  EXPECT_EQ(field(hi(New.Word), 21, 1), 1u);
  EXPECT_EQ(field(hi(New.Word), 22, 5), 8u);
  Encoded Old = encodeBody(Body, Mk2);
  ASSERT_TRUE(Old.Ok) << Old.Sink << Old.Fatal;
  EXPECT_EQ(field(hi(Old.Word), 16, 2), 3u);
  EXPECT_EQ(field(hi(Old.Word), 21, 1), 0u);
}

TEST(VGPUEncoderWord, BranchRangesByGeneration) {
  struct Case {
    const char *Triple;
    int64_t Target;
    int Check; // 0: accepted
    uint32_t Low;
  } Cases[] = {
      {Mk1, 32767, 0, 32767},     {Mk1, 32768, 1934, 0},
      {Mk1, -32768, 0, 0x8000},   {Mk1, -32769, 1934, 0},
      {Mk2, 32768, 0, 32768},     {Mk2, 524287, 0, 524287},
      {Mk2, 524288, 1942, 0},     {Mk2, -524288, 0, uint32_t(-524288)},
      {Mk3, 600000, 0, 600000},   {Mk5, -600000, 0, uint32_t(-600000)},
  };
  for (const Case &C : Cases) {
    Encoded E = encodeBody("JUMP_IMM " + std::to_string(C.Target) + ", 0", C.Triple);
    if (C.Check) {
      EXPECT_FALSE(E.Ok) << C.Triple << " " << C.Target;
      EXPECT_EQ(E.Sink, checkLine(C.Check, "Flow instruction target offset exceed the limit\n"));
      continue;
    }
    ASSERT_TRUE(E.Ok) << C.Triple << " " << C.Target << E.Sink;
    EXPECT_EQ(lo(E.Word), C.Low) << C.Triple << " " << C.Target;
    EXPECT_EQ(field(hi(E.Word), 23, 4), 2u);
  }
}

TEST(VGPUEncoderWord, NopCountsUpToSix) {
  Encoded E = encodeBody("NOP 6, 268435456", Mk4);
  ASSERT_TRUE(E.Ok);
  EXPECT_EQ(field(hi(E.Word), 8, 3), 6u);
  EXPECT_EQ(field(hi(E.Word), 16, 1), 1u); // (eq) from flags bit 28
  EXPECT_EQ(field(hi(E.Word), 29, 3), 0u);
  Encoded Seven = encodeBody("NOP 7, 0", Mk4);
  EXPECT_FALSE(Seven.Ok);
  EXPECT_EQ(Seven.Sink, checkLine(1915, "number of nops exceed max of 6!"));
}

TEST(VGPUEncoderWord, ResourceStoresAndLoadsMoveTheirSubOperation) {
  const char *Stgb =
      "STGBi $r0_a, 0, $r1_a, $r1_b, $r1_c, $r1_d, $r2_b, $hw_null0, $hw_null0, 0, 0, 0, 0, 0, 0";
  Encoded OnMk3 = encodeBody(Stgb, Mk3);
  ASSERT_TRUE(OnMk3.Ok) << OnMk3.Sink << OnMk3.Fatal;
  EXPECT_EQ(field(hi(OnMk3.Word), 22, 5), 28u);
  EXPECT_EQ(field(hi(OnMk3.Word), 29, 3), 6u);
  Encoded OnMk4 = encodeBody(Stgb, Mk4);
  ASSERT_TRUE(OnMk4.Ok) << OnMk4.Sink << OnMk4.Fatal;
  EXPECT_EQ(field(hi(OnMk4.Word), 22, 5), 0u);
  EXPECT_EQ(field(lo(OnMk4.Word), 14, 8), 157u);
  EXPECT_EQ(field(lo(OnMk4.Word), 22, 1), 1u);
  EXPECT_EQ(field(hi(OnMk4.Word), 21, 1), 1u);

  Encoded Ldgb = encodeBody(
      "$r4_a, $r4_b, $r4_c, $r4_d = FLDGBAi $r0_a, $r0_b, 0, $r1_a, $r1_b, "
      "$r1_c, 0, 0, 0, $r2_a, 0, 0",
      Mk4);
  ASSERT_TRUE(Ldgb.Ok) << Ldgb.Sink << Ldgb.Fatal;
  EXPECT_EQ(field(lo(Ldgb.Word), 14, 8), 134u);
  EXPECT_EQ(field(hi(Ldgb.Word), 22, 5), 0u);
}

// The dimension field (lo 9-10) of the Mk4 image accesses: the coordinate
// count less one, where a store's y and z (source 2) count as well; a
// resource kind other than 0 gives 1 for kind 2, else 0.
TEST(VGPUEncoderWord, ImageAccessesEncodeTheirDimension) {
  struct Case {
    const char *Triple, *Opcode, *Y, *Z;
    int Kind;
    uint32_t Dim;
  } Cases[] = {
      {Mk4, "FSTIBAi", "$hw_null0", "$hw_null0", 0, 0},
      {Mk4, "FSTIBAi", "$r2_b", "$hw_null0", 0, 1},
      {Mk4, "FSTIBAi", "$r2_b", "$r3_c", 0, 2},
      {Mk4, "USTIBAi", "$r2_b", "$hw_null0", 0, 1},
      {Mk4, "FSTIBAi", "$r2_b", "$hw_null0", 2, 1},
      {Mk4, "FSTIBAi", "$r2_b", "$r3_c", 1, 0},
  };
  for (const Case &C : Cases) {
    std::string Body = std::string(C.Opcode) +
                       " $hw_null0, $hw_null0, 0, $r1_a, $r1_b, $r1_c, $r1_d, $r2_a, " +
                       C.Y + ", " + C.Z + ", 0, " + std::to_string(C.Kind) +
                       ", 4, 0, 0, 15";
    SCOPED_TRACE(std::string(C.Triple) + ": " + Body);
    Encoded E = encodeBody(Body, C.Triple);
    ASSERT_TRUE(E.Ok) << E.Sink << E.Fatal;
    EXPECT_EQ(field(lo(E.Word), 9, 2), C.Dim);
    EXPECT_EQ(field(lo(E.Word), 12, 2), 3u);
  }
  // A load's coordinates are one run: x and y give a 2D access.
  Encoded Ld = encodeBody("$r4_a, $r4_b, $r4_c, $r4_d = FLDIBAi $hw_null0, $hw_null0, 0, "
                          "$r1_a, $r1_b, $hw_null0, 0, 0, 4, 0, 0, 15",
                          Mk4);
  ASSERT_TRUE(Ld.Ok) << Ld.Sink << Ld.Fatal;
  EXPECT_EQ(field(lo(Ld.Word), 9, 2), 1u);
}

TEST(VGPUEncoderWord, ConstantLoadOffsetsStopAt255) {
  Encoded E = encodeBody("LDCKii 0, 255, 1, 0", Mk4);
  ASSERT_TRUE(E.Ok) << E.Sink;
  EXPECT_EQ(field(lo(E.Word), 24, 8), 255u);
  Encoded Over = encodeBody("LDCKii 0, 256, 1, 0", Mk4);
  EXPECT_FALSE(Over.Ok);
  EXPECT_TRUE(Over.Sink.empty()); // an internal check: no numbered message
}

TEST(VGPUEncoderWord, ExtendedAndThreadStoresMarkTheOffsetByte) {
  const char *X = "FSTOREXg 0, $r0_a, 0, $r1_a, $r1_b, $r1_c, $r1_d, 0, 0";
  const char *Thr = "FSTORETHRg $r0_a, 0, $r1_a, $r1_b, $r1_c, $r1_d, 0, 0";
  Encoded XMk3 = encodeBody(X, Mk3), ThrMk3 = encodeBody(Thr, Mk3);
  ASSERT_TRUE(XMk3.Ok && ThrMk3.Ok) << XMk3.Sink << ThrMk3.Sink;
  EXPECT_EQ(field(lo(XMk3.Word), 31, 1), 1u);
  EXPECT_EQ(field(lo(XMk3.Word), 30, 1), 0u);
  EXPECT_EQ(field(lo(ThrMk3.Word), 30, 1), 1u);
  EXPECT_EQ(field(lo(ThrMk3.Word), 31, 1), 0u);
  Encoded XMk2 = encodeBody(X, Mk2), ThrMk2 = encodeBody(Thr, Mk2);
  ASSERT_TRUE(XMk2.Ok && ThrMk2.Ok);
  EXPECT_EQ(field(lo(XMk2.Word), 30, 2), 0u);
  EXPECT_EQ(field(lo(ThrMk2.Word), 30, 2), 0u);
}

TEST(VGPUEncoderWord, BarriersAndFences) {
  struct Case {
    const char *Body;
    const char *Triple;
    uint32_t Space, Gpu, Mode, SubOp;
  } Cases[] = {
      {"BARl 0", Mk3, 1, 0, 0, 0},      {"FENCEgsoc 0", Mk3, 2, 0, 3, 1},
      {"FENCEggpu 0", Mk3, 2, 1, 3, 1}, {"FENCEg 0", Mk4, 3, 1, 3, 1},
      {"FENCEl 0", Mk4, 0, 1, 3, 1},    {"FENCElgpu 0", Mk4, 0, 1, 3, 1},
  };
  for (const Case &C : Cases) {
    Encoded E = encodeBody(C.Body, C.Triple);
    ASSERT_TRUE(E.Ok) << C.Body << E.Sink;
    EXPECT_EQ(lo(E.Word), 0u) << C.Body;
    EXPECT_EQ(field(hi(E.Word), 21, 2), C.Space) << C.Body << " " << C.Triple;
    EXPECT_EQ(field(hi(E.Word), 17, 1), C.Gpu) << C.Body;
    EXPECT_EQ(field(hi(E.Word), 19, 2), C.Mode) << C.Body;
    EXPECT_EQ(field(hi(E.Word), 23, 4), C.SubOp) << C.Body;
    EXPECT_EQ(field(hi(E.Word), 12, 1), 0u) << C.Body; // no (ss)
    EXPECT_EQ(field(hi(E.Word), 29, 3), 7u);
  }
}

TEST(VGPUEncoderWord, MissingOperandsAreAnInternalError) {
  for (const char *Body : {"$r0_a = FADDrr $r1_a", "NOP", "BRAC 0, 0"}) {
    Encoded E = encodeBody(Body, Mk4);
    EXPECT_FALSE(E.Ok) << Body;
    EXPECT_TRUE(E.Sink.empty()) << Body;
  }
}

TEST(VGPUEncoderWord, PseudoWithoutFlagsIsTheZeroWord) {
  Encoded E = encodeBody("$r0_a = IMPLICIT_DEF", Mk4);
  ASSERT_TRUE(E.Ok) << E.Sink;
  EXPECT_EQ(E.Word, 0u);
}

TEST(VGPUEncoderWord, AtomicsUpdateTheResourceMasksByGeneration) {
  // Application type 4 (a vertex shader of the middle kinds); the resource
  // slot is the operand two before the descriptor kind.
  auto run = [](const char *Triple, const char *Resource) {
    std::string Body =
        std::string("$r5_a = AADDBs32i $r0_a, 0, $r1_a, $r1_b, $r1_c, 0, $r2_a, 0, ") +
        Resource + ", 0, 0, 0";
    return encodeBody(Body, Triple, 0, 4);
  };
  Encoded M3 = run(Mk3, "3");
  ASSERT_TRUE(M3.Ok) << M3.Sink;
  EXPECT_EQ(M3.Module->ResourceReadMask, 8u);
  EXPECT_EQ(M3.Module->ResourceWriteMask, 8u);
  Encoded M4 = run(Mk4, "3");
  ASSERT_TRUE(M4.Ok);
  EXPECT_EQ(M4.Module->ResourceReadMask, 0u);
  EXPECT_TRUE(M4.Module->ResourceRead && M4.Module->ResourceWrite);
  Encoded M5 = run(Mk5, "3");
  ASSERT_TRUE(M5.Ok);
  EXPECT_EQ(M5.Module->ResourceReadMask, 0u);
  EXPECT_FALSE(M5.Module->ResourceRead || M5.Module->ResourceWrite);
  Encoded Reg = run(Mk3, "$r3_a");
  ASSERT_TRUE(Reg.Ok);
  EXPECT_EQ(Reg.Module->ResourceReadMask, ~uint64_t(0));
}

// High bit 20 of an atomic is its global space: "atomic.add.g" must not
// run on local memory (the bit was once inverted).
TEST(VGPUEncoderWord, AtomicSpaceBit) {
  for (const char *Triple : {Mk1, Mk3, Mk4})
    for (bool Global : {true, false}) {
      std::string Opc = Global ? "AADDgs32" : "AADDls32";
      Encoded E =
          encodeBody("$r5_a = " + Opc + " $r0_a, $hw_null0, 0, $r1_a, 1, 1",
                     Triple);
      ASSERT_TRUE(E.Ok) << Opc << ": " << E.Fatal;
      EXPECT_EQ(field(hi(E.Word), 20, 1), Global ? 1u : 0u)
          << Opc << " " << Triple;
      EXPECT_EQ(field(hi(E.Word), 22, 5), 16u);
    }
}

// Unrepeated, the (r) bits of the first two sources are the extra NOP
// cycles the flags ask for (flags bits 17-18); repeated, they are (r).
TEST(VGPUEncoderWord, NopCyclesOfUnrepeatedAluInstructions) {
  struct Case {
    const char *Body;
    unsigned Hi11, Hi19, Lo15;
  } Cases[] = {
      // ALU2: hi 11 and hi 19.
      {"$r0_a = IADDrr $r1_a, $r2_a, 131072", 1, 0, 0},
      {"$r0_a = IADDrr $r1_a, $r2_a, 262144", 0, 1, 0},
      {"$r0_a = IADDrr $r1_a, $r2_a, 393216", 1, 1, 0},
      {"$r0_a = IADDrr $r1_a, $r2_a, 16384", 0, 0, 0}, // repeat 1, no (r)
      // ALU3: hi 11 and lo 15.
      {"$r0_a = FMAD32rrr $r1_a, $r2_a, $r3_a, 393216", 1, 0, 1},
      {"$r0_a = FMAD32rrr $r1_a, $r2_a, $r3_a, 131072", 1, 0, 0},
  };
  for (const Case &C : Cases) {
    Encoded E = encodeBody(C.Body, Mk1);
    ASSERT_TRUE(E.Ok) << C.Body << ": " << E.Fatal;
    EXPECT_EQ(field(hi(E.Word), 11, 1), C.Hi11) << C.Body;
    if (std::string(C.Body).find("FMAD") == std::string::npos)
      EXPECT_EQ(field(hi(E.Word), 19, 1), C.Hi19) << C.Body;
    else
      EXPECT_EQ(field(lo(E.Word), 15, 1), C.Lo15) << C.Body;
  }
  // An immediate source may carry the nop bits on Mk1; only a repeated one
  // is refused.
  EXPECT_TRUE(encodeBody("$r0_a = IADDri $r1_a, 3, 262144", Mk1).Ok);
  Encoded Rpt = encodeBody("$r0_a = IADDri $r1_a, 3, 278528", Mk1);
  EXPECT_FALSE(Rpt.Ok);
  EXPECT_EQ(Rpt.Sink,
            checkLine(1241, "The rpt of imm src1 operand of ALU2 must be 0"));
}

// A lane shuffle is memory sub-operation 27 (it was once encoded as the
// extended opcodes 34 and 35, which the disassembler reads as emit/endls).
TEST(VGPUEncoderWord, ShufflesAreSubOperation27) {
  for (const char *Triple : {Mk1, Mk2, Mk3}) {
    Encoded E = encodeBody("$hr0_a = USHFL16ii $hr1_a, 2, 3, 4, 0", Triple);
    ASSERT_TRUE(E.Ok) << Triple << ": " << E.Fatal;
    EXPECT_EQ(field(hi(E.Word), 22, 5), 27u) << Triple;
  }
}

// Every numbered check of the encoder at its number.
TEST(VGPUEncoderWord, AddressRegisterLoadIsASignedHalfMove) {
  // The selector's a0 load: a 16-bit index moved with source and
  // destination type s16 (4), as the MOVA form requires.
  for (const char *Triple : {Mk1, Mk4, Mk5}) {
    Encoded E = encodeBody("$hw_a0 = IMOVAr $hr0_a", Triple);
    ASSERT_TRUE(E.Ok) << Triple << ": " << E.Sink << E.Fatal;
    EXPECT_EQ(field(hi(E.Word), 0, 8), 244u) << Triple;
    EXPECT_EQ(field(hi(E.Word), 14, 3), 4u) << Triple;
    EXPECT_EQ(field(hi(E.Word), 18, 3), 4u) << Triple;
  }
}

TEST(VGPUEncoderWord, NumberedChecks) {
  struct Case {
    const char *Body;
    const char *Triple;
    int Number;
    const char *Message;
  } Cases[] = {
      {"$r0_a = FADDrr $r1_a, $r1_b, 65536", Mk4, 436, "Instruction repeat excess 3"},
      {"BRANCH $r0_a, %bb.0, 0", Mk4, 758, "BRANCH src0 has to be predicate register "},
      {"$r0_a = FADDra $r1_a, $cs2048, $hw_a0, 0, 0", Mk4, 841,
       "relative address offset overflow"},
      {"$r0_a = FADDrr $p0_a, $r1_b, 0", Mk4, 860,
       "Src operand can't be predicate register except BRANCH instruction "},
      {"$r0_a = FADDrr $hw_a0, $r1_b, 0", Mk4, 867,
       "address register can't be src operand in direct addressing"},
      {"$r0_a = FADDrr $cs4, $cs8, 0", Mk4, 1176,
       "Only one source operand of ALU2 can be located in constant memory"},
      {"$r0_a = FADDir 1, $cs4, 0", Mk1, 1180,
       "Only one source operand of ALU2 can be in constant memory or immediate value"},
      {"$r0_a = FADDri $cs4, 1, 0", Mk1, 1183,
       "Only one source operand of ALU2 can be in constant memory or immediate value"},
      {"$r0_a = FADDir 1, $r1_a, 147456", Mk1, 1239,
       "The rpt of imm src0 operand of ALU2 must be 0"},
      {"$r0_a = FADDri $r1_a, 1, 278528", Mk1, 1241,
       "The rpt of imm src1 operand of ALU2 must be 0"},
      {"$r0_a = FMAD32rrr $r1_a, $cs4, $r1_b, 0", Mk4, 1379,
       "source1 operand of ALU3 can not be located in constant memory"},
      {"$r0_a = FMAD32ara $cs4, $hw_a0, 1, $r1_a, $cs8, $hw_a0, 2, 0", Mk4, 1384,
       "ALU3 with 2 const operands can not be relative addressing"},
      {"$hw_a0 = FMOVrr $r1_a, 0", Mk4, 1502,
       "The data type of src0 must be signed half integer s16 for MOVA"},
      {"$r0_a = FRCPr $cs4, 0", Mk4, 1677, "The source0 operand of EFU can not be const"},
      {"$r0_a = FRCPr $r1_a, 2048", Mk4, 1694, "The dst modifier is NOT allowed in EFU"},
      {"NOP 7, 0", Mk4, 1915, "number of nops exceed max of 6!"},
      {"JUMP_IMM 40000, 0", Mk1, 1934, "Flow instruction target offset exceed the limit\n"},
      {"JUMP_IMM 600000, 0", Mk2, 1942, "Flow instruction target offset exceed the limit\n"},
      {"$r0_a, $r0_b, $r0_c, $r0_d = GETSIZEi $r1_a, $r1_a, 0, 0, 0, 0, 0, 1073741839", Mk4, 2180,
       "The returned data type has to be 16-bit unsigned integer for GETSIZE and GETINFO"},
      {"$r0_a = FDSX1D $r1_a, $r1_b, 128, 1073741825", Mk4, 2185,
       "The dst data type has to be 32-bit float for DSX and DSY"},
  };
  for (const Case &C : Cases) {
    Encoded E = encodeBody(C.Body, C.Triple);
    EXPECT_FALSE(E.Ok) << C.Number;
    EXPECT_EQ(E.Sink, checkLine(C.Number, C.Message)) << C.Body;
  }
}

} // namespace
