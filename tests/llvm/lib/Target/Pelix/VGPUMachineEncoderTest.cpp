//===- VGPUMachineEncoderTest.cpp - Functions through the encoder ---------===//
//
// Whole machine functions from .mir fixtures: label layout across functions,
// branch and call targets, the synchronisation rule of start blocks, the
// usage figures, the stack-pointer component, and the refusals that stop a
// request (a call without a label, inline assembly).
//
//===----------------------------------------------------------------------===//

#include "VGPUEncoderTestSupport.h"

using namespace vgpu_test;

namespace {

const char *const Mk2 = "mk2av1-unknown-unknown";
const char *const Mk3 = "mk3av1-unknown-unknown";
const char *const Mk4 = "mk4kv1-unknown-unknown";

uint32_t hiOf(uint64_t W) { return uint32_t(W >> 32); }
bool sy(uint64_t W) { return (hiOf(W) >> 28) & 1; }

TEST(VGPUMachineEncoder, LabelsAndTargetsAcrossFunctions) {
  MirModule M;
  ASSERT_TRUE(M.load(readEncoderFixture("two-functions.mir"), Mk4)) << M.Error;
  ASSERT_TRUE(M.encode()) << M.Fatal << M.Sink;
  std::vector<uint64_t> W = M.words();
  // main: 0-1 (bb.0), 2-3 (bb.1), 4-5 (bb.2); helper: 6-7, 8.
  ASSERT_EQ(W.size(), 9u);
  EXPECT_EQ(int32_t(W[1]), 3);               // BRANCH to main_BB2
  EXPECT_EQ((hiOf(W[1]) >> 21) & 3, 1u);     // predicate component y
  EXPECT_EQ((hiOf(W[1]) >> 23) & 15, 1u);
  EXPECT_EQ(int32_t(W[2]), 4);               // CALL helper
  EXPECT_EQ((hiOf(W[2]) >> 23) & 15, 3u);
  EXPECT_EQ(int32_t(W[3]), -3);              // JUMP to main's start block
  EXPECT_EQ(int32_t(W[7]), -1);              // helper's own start block
  EXPECT_EQ((hiOf(W[8]) >> 23) & 15, 4u);    // RETn
  // Usage: R5.z written, HR2.y read.
  EXPECT_EQ(M.MaxFullReg, 5);
  EXPECT_EQ(M.MaxHalfReg, 2);
}

TEST(VGPUMachineEncoder, StartBlocksSynchronise) {
  struct Case {
    const char *Triple;
    bool MainSync;
  } Cases[] = {{Mk2, true}, {Mk3, false}, {Mk4, false}};
  for (const Case &C : Cases) {
    MirModule M;
    ASSERT_TRUE(M.load(readEncoderFixture("two-functions.mir"), C.Triple)) << M.Error;
    ASSERT_TRUE(M.encode()) << M.Fatal << M.Sink;
    std::vector<uint64_t> W = M.words();
    ASSERT_EQ(W.size(), 9u);
    EXPECT_EQ(sy(W[0]), C.MainSync) << C.Triple;
    EXPECT_TRUE(sy(W[6])) << C.Triple; // helper, not "main"
    for (unsigned I : {1u, 2u, 3u, 4u, 5u, 7u, 8u})
      EXPECT_FALSE(sy(W[I])) << C.Triple << " word " << I;
  }
  // A kernel named "main" keeps its (sy) on Mk3.
  std::string Text = readEncoderFixture("two-functions.mir");
  Text.replace(Text.find("define void @main()"), 19, "define void @main() #0");
  Text.replace(Text.find("...\n"), 4, "  attributes #0 = { \"kernel\" }\n...\n");
  MirModule K;
  ASSERT_TRUE(K.load(Text, Mk3)) << K.Error;
  ASSERT_TRUE(K.encode());
  EXPECT_TRUE(sy(K.words()[0]));
}

TEST(VGPUMachineEncoder, CallWithoutLabelStops) {
  // Encoded as offset 0 the call would call itself.
  std::string Text = readEncoderFixture("two-functions.mir");
  Text.replace(Text.find("CALL @helper"), 12, "CALL @nolabel");
  MirModule M;
  ASSERT_TRUE(M.load(Text, Mk4)) << M.Error;
  EXPECT_FALSE(M.encode());
  EXPECT_EQ(M.Sink,
            "ENCODE FATAL ERROR (VGPUMachineEncoder.cpp:1937: CALL target has no label: nolabel\n");
}

TEST(VGPUMachineEncoder, UnplacedGlobalAddressStops) {
  // Nothing gave @g a local-memory offset: its address used to be written
  // as -1, so every such access shared one address. This @g is only
  // declared: nothing in the module places it.
  std::string Text = mirWithBody("$r0_a = IMOVri @g, 1", 0, 15);
  Text.replace(Text.find("@g = global i32 0"), 17, "@g = external global <4 x float>");
  MirModule M;
  ASSERT_TRUE(M.load(Text, Mk4)) << M.Error;
  EXPECT_FALSE(M.encode());
  EXPECT_EQ(M.Sink, "ENCODE FATAL ERROR (VGPUMachineEncoder.cpp:277: address "
                    "of an unplaced global\n");
}

TEST(VGPUMachineEncoder, StackPointerBecomesAComponent) {
  MirModule M;
  ASSERT_TRUE(M.load(mirWithBody("$r0_a = FADDrr $hw_sp, $r1_a, 0"), Mk4)) << M.Error;
  M.TM->updateMaxRegUsed(llvm::VGPU::R4_c);
  ASSERT_TRUE(M.encode()) << M.Fatal;
  std::vector<uint64_t> W = M.words();
  ASSERT_FALSE(W.empty());
  EXPECT_EQ(uint32_t(W[0]) & 0xFFF, 18u); // R4.z is component 18
  EXPECT_EQ(M.TM->getObjGenState().HighestRegWord, uint32_t(llvm::VGPU::R4_c));
  EXPECT_EQ(M.MaxFullReg, 4);
}

TEST(VGPUMachineEncoder, InlineAssemblyStops) {
  struct Case {
    const char *Text;
    const char *Sink;
  } Cases[] = {
      {"add $x", "Bad $ operand number in inline asm string: 'add $x'\n"},
      {"add ${99999999999}", "Bad $ operand number in inline asm string: 'add ${99999999999}'\n"},
      {"add $0, $$1", ""},
  };
  for (const Case &C : Cases) {
    MirModule M;
    std::string Body = std::string("INLINEASM &\"") + C.Text + "\", 1";
    ASSERT_TRUE(M.load(mirWithBody(Body), Mk4)) << M.Error;
    EXPECT_FALSE(M.encode()) << C.Text;
    EXPECT_EQ(M.Sink, C.Sink) << C.Text;
  }
}

TEST(VGPUMachineEncoder, PatchableTextureReadsGetNops) {
  // With texture patch A an immediate texture gets one NOP behind it, a
  // texture from a register five; a read that writes no w is not patched.
  const std::string Body =
      "$r2_a, $r2_b, $r2_c, $r2_d = FSAMi $r0_a, $r0_b, $r0_c, $r0_d, $r1_a, "
      "$r1_b, $r1_c, $r1_d, $r1_d, 2, 5, 0, 0, 0, 0, 15\n"
      "$r3_a, $r3_b, $r3_c, $r3_d = FSAMr $r0_a, $r0_b, $r0_c, $r0_d, $r1_a, "
      "$r1_b, $r1_c, $r1_d, $r1_d, $r4_a, $r4_b, 0, 0, 0, 0, 15\n"
      "$r5_a, $r5_b, $r5_c, $r5_d = FSAMi $r0_a, $r0_b, $r0_c, $r0_d, $r1_a, "
      "$r1_b, $r1_c, $r1_d, $r1_d, 2, 5, 0, 0, 0, 0, 7";
  for (bool Patch : {false, true}) {
    MirModule M;
    ASSERT_TRUE(M.load(mirWithBody(Body, 1, 15), Mk4)) << M.Error;
    M.TM->getObjGenState().TexturePatchA = Patch;
    ASSERT_TRUE(M.encode()) << M.Fatal << M.Sink;
    std::vector<uint64_t> W = M.words();
    auto isNop = [](uint64_t X) { return (X >> 61) == 0 && ((X >> 55) & 15) == 0; };
    if (!Patch) {
      EXPECT_EQ(W.size(), 4u);
      continue;
    }
    ASSERT_EQ(W.size(), 10u);
    EXPECT_FALSE(isNop(W[0]));
    EXPECT_TRUE(isNop(W[1]));
    EXPECT_FALSE(isNop(W[2]));
    for (unsigned I = 3; I != 8; ++I)
      EXPECT_TRUE(isNop(W[I])) << I;
    EXPECT_FALSE(isNop(W[8]));
  }
}

TEST(VGPUMachineEncoder, DebugOptionsAlignTheEnd) {
  // Bit 3: NOPs before an END at an index with bit 1 set until it is clear;
  // bit 16 (hull shaders): one NOP before an END at 4k + 2.
  struct Case {
    uint64_t Options;
    int Lang, Kind;
    size_t Words;
  } Cases[] = {{0, 0, 15, 3}, {8, 0, 15, 5}, {1u << 16, 8, 15, 4}, {1u << 16, 0, 15, 3}};
  for (const Case &C : Cases) {
    MirModule M;
    ASSERT_TRUE(M.load(mirWithBody("NOP 0, 0\nNOP 0, 0", C.Lang, C.Kind), Mk4)) << M.Error;
    ASSERT_TRUE(M.encode(true, [&](llvm::VGPUEncoderBase &E) { E.DebugOptions = C.Options; }))
        << M.Fatal;
    std::vector<uint64_t> W = M.words();
    ASSERT_EQ(W.size(), C.Words) << C.Options;
    EXPECT_EQ((hiOf(W.back()) >> 23) & 15, 6u);
  }
}

TEST(VGPUMachineEncoder, FunctionFormEncodesOneFunction) {
  MirModule M;
  ASSERT_TRUE(M.load(mirWithBody("$r0_a = FADDrr $r1_a, $r1_b, 0\nNOP 1, 0"), Mk4));
  ASSERT_TRUE(M.encode(false)) << M.Fatal;
  EXPECT_EQ(M.words().size(), 3u);
  // The function form lays out one function: a call out of it has no label.
  MirModule Call;
  ASSERT_TRUE(Call.load(readEncoderFixture("two-functions.mir"), Mk4));
  EXPECT_FALSE(Call.encode(false));
  EXPECT_EQ(Call.Sink,
            "ENCODE FATAL ERROR (VGPUMachineEncoder.cpp:1937: CALL target has no label: helper\n");
}

TEST(VGPUMachineEncoder, ConstantAndBufferOperandFields) {
  // A float constant converted to half is read as the full constant it is:
  // half constants lie two to a full register, so reading c8.x's number as
  // half would read the low half of c4.x. The source type (hi 18-20) stays
  // f32 (1), the destination type (hi 14-16) f16 (0).
  {
    MirModule M;
    ASSERT_TRUE(M.load(mirWithBody("$hr0_b = CVTr $cs32, 256, 1"), Mk3)) << M.Error;
    ASSERT_TRUE(M.encode()) << M.Fatal;
    std::vector<uint64_t> W = M.words();
    ASSERT_FALSE(W.empty());
    EXPECT_EQ((hiOf(W[0]) >> 18) & 7, 1u);
    EXPECT_EQ((hiOf(W[0]) >> 14) & 7, 0u);
    EXPECT_EQ(uint32_t(W[0]) & 0xFFF, 32u);
  }
  // A buffer store names its buffer (the offset operand) in hi 9-16, an
  // immediate one with hi 21 set; before, the field stayed 0 and the store
  // went to the buffer whose number r0.x held. The value register r8.y
  // (field 33) sets low bit 6, which is no mode on this chip.
  struct Case {
    const char *Opcode, *Offset;
    uint32_t Field, Imm;
  } Cases[] = {{"STGBAi", "1", 1, 1}, {"STGBAr", "$r2_c", 10, 0}};
  for (const Case &C : Cases) {
    MirModule M;
    std::string Body = std::string(C.Opcode) +
                       " $r0_a, $r0_a, 0, $r8_b, $r8_c, $r8_d, $r9_a, $r0_b, "
                       "$hw_null0, $hw_null0, " +
                       C.Offset + ", 1, 4, 0, 0, 0";
    ASSERT_TRUE(M.load(mirWithBody(Body), Mk3)) << M.Error;
    ASSERT_TRUE(M.encode()) << M.Fatal;
    std::vector<uint64_t> W = M.words();
    ASSERT_FALSE(W.empty());
    EXPECT_EQ((hiOf(W[0]) >> 9) & 0xFF, C.Field) << C.Offset;
    EXPECT_EQ((hiOf(W[0]) >> 21) & 1, C.Imm) << C.Offset;
    EXPECT_EQ((uint32_t(W[0]) >> 1) & 0xFF, 33u) << C.Offset;
  }
}

} // namespace
