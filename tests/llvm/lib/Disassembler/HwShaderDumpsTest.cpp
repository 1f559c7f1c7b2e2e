//===- HwShaderDumpsTest.cpp - Disassembly and dumps of hardware shaders --===//
//
// The disassembly entry through the exported interface and the test client
// (misuse messages, one instruction, the family to generation code map,
// words that are not code), and the two dumps with the callback sequence a
// client receives: metadata, constant table, banner, listing, statistics.
//
//===----------------------------------------------------------------------===//
#include "MetadataBlockBuilder.h"
#include "ShaderObjectBuilder.h"
#include "TestClient.h"

#include "llvm/lib/Disassembler/Disassembler.h"
#include "llvm/lib/Disassembler/HwShaderDumps.h"
#include "llvm/lib/Disassembler/ShaderListing.h"

#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace vglc_test;

namespace {

// As the instruction index, all ones asks for the whole program instead of one instruction, so it
// is exempt from the bounds check: size 0 with this index succeeds and prints nothing, while size
// 0 with index 0 is out of bound.
constexpr uint32_t All = 0xFFFFFFFFu;

// An ALU2 word, a flow word and a load/store word (low word first).
const std::vector<uint32_t> Code = {0x00000001, 0x40100002, 0x00000004,
                                    0x00000000, 0x00010203, 0xC0200405};

// Client must be declared before Ctx: members are initialised in declaration order and the context
// is created from the client's interface. The destructor body runs before members are destroyed,
// so the context is also gone before the client it was given.
struct Session {
  TestClient Client;
  void *Ctx = VGLCCreateContext(&Client.interface());
  ~Session() { VGLCDestroyContext(Ctx); }
  // Clearing the records first means printCalls() afterwards holds the output of this call alone,
  // so one session can serve many cases. Size is in bytes, eight per instruction, while Index
  // counts instructions.
  unsigned run(int32_t Family, const void *Words, uint32_t Size,
               uint32_t Index) {
    Client.clearRecords();
    return VGLCDisassembleHwShader(Ctx, Family, const_cast<void *>(Words),
                                   Size, Index, Client.interface().print);
  }
};

// Builds the expected text from the same two functions the listing is made of, so these tests
// check index, word order and generation code, not the wording of an instruction. The prefix takes
// the high word first, the disassembler the low word first.
std::string line(uint32_t Index, uint32_t Lo, uint32_t Hi, uint32_t Gen) {
  return vcc::formatListingPrefix(Index, Hi, Lo) +
         vcc::disassembleInstruction(Lo, Hi, Gen);
}

TEST(DisassembleHwShader, MisuseIsReportedWithoutANewline) {
  Session S;
  ASSERT_NE(S.Ctx, nullptr);
  const char *Size = "HW shader size not multiple of ISA instructions";
  const char *Bound = "Instruction to be disassembled is out of bound";
  struct Case {
    uint32_t Size, Index;
    unsigned Result;
    std::vector<std::string> Prints;
  } Cases[] = {
      {12, All, 1, {Size}}, {12, 0, 1, {Size}},  {16, 2, 1, {Bound}},
      {0, 0, 1, {Bound}},   {0, All, 0, {}},     {24, 3, 1, {Bound}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE("size " + std::to_string(C.Size) + " index " +
                 std::to_string(C.Index));
    EXPECT_EQ(S.run(3, Code.data(), C.Size, C.Index), C.Result);
    EXPECT_EQ(S.Client.printCalls(), C.Prints);
  }
}

TEST(DisassembleHwShader, OneInstructionListsAtIndexZero) {
  Session S;
  // Index 1 selects the second pair of words, Code[2] and Code[3], yet the printed index starts
  // again at 0.
  EXPECT_EQ(S.run(2, Code.data(), 16, 1), 0u);
  ASSERT_EQ(S.Client.printCalls().size(), 1u);
  std::string L = S.Client.printCalls()[0];
  // rfind with position 0 can only match at the start, so this is a prefix test. The literal pins
  // the format independently of line(): high word, underscore, low word.
  EXPECT_EQ(L.rfind("  0[00000000_00000004] ", 0), 0u) << L;
  EXPECT_EQ(L, line(0, Code[2], Code[3], 2));

  EXPECT_EQ(S.run(2, Code.data(), 24, All), 0u);
  std::vector<std::string> Lines = S.Client.printCalls();
  ASSERT_EQ(Lines.size(), 3u);
  for (uint32_t I = 0; I != 3; ++I) {
    EXPECT_EQ(Lines[I], line(I, Code[2 * I], Code[2 * I + 1], 2));
    EXPECT_EQ(Lines[I].back(), ';') << "no newline at the end of a line";
  }
}

// Families 1 to 3 are generation codes; every other value lists as code 0.
TEST(DisassembleHwShader, FamilyPicksTheGenerationCode) {
  Session S;
  uint32_t Lo = Code[4], Hi = Code[5];
  // The load/store word prints a skeleton at code 4: families 4 and up must
  // not reach it.
  ASSERT_NE(vcc::disassembleInstruction(Lo, Hi, 0),
            vcc::disassembleInstruction(Lo, Hi, 4));
  struct Case {
    int32_t Family;
    uint32_t Gen;
  } Cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {5, 0}, {-1, 0},
               {0x7FFFFFFF, 0}};
  for (const Case &C : Cases) {
    SCOPED_TRACE("family " + std::to_string(C.Family));
    EXPECT_EQ(S.run(C.Family, &Code[4], 8, All), 0u);
    EXPECT_EQ(S.Client.printCalls(),
              std::vector<std::string>{line(0, Lo, Hi, C.Gen)});
  }
}

// Words that are no code at all: every word is listed, nothing else.
TEST(DisassembleHwShader, CorruptCodeListsEveryWord) {
  Session S;
  // The fixed seed gives the same junk on each run, so a failure can be repeated. 8192 words make
  // 4096 instructions, or 32768 bytes.
  std::mt19937 Rng(98);
  std::vector<uint32_t> Junk(2 * 4096);
  for (uint32_t &W : Junk)
    W = Rng();
  for (int32_t Family : {0, 1, 2, 3, 9}) {
    EXPECT_EQ(S.run(Family, Junk.data(), uint32_t(4 * Junk.size()), All), 0u);
    std::vector<std::string> Lines = S.Client.printCalls();
    ASSERT_EQ(Lines.size(), Junk.size() / 2);
    for (const std::string &L : Lines)
      ASSERT_EQ(L.back(), ';') << L;
  }
  // A size one byte short of the last word is refused before any read.
  EXPECT_EQ(S.run(3, Junk.data(), uint32_t(4 * Junk.size() - 1), All), 1u);
  EXPECT_EQ(S.Client.printCalls().size(), 1u);
}

//===----------------------------------------------------------------------===//
// Dumps
//===----------------------------------------------------------------------===//

struct Recorder {
  std::vector<std::string> Calls;
  // Static so that it can be passed as a plain callback; the recorder comes back through the
  // handle given to the dump. The text is copied into a string, so it need not outlive the call.
  static void print(void *H, const char *Text) {
    static_cast<Recorder *>(H)->Calls.push_back(Text);
  }
};

// The layout is that of stage 4 whatever ShaderType says, so passing 7 gives a well-formed block
// with a stage the dump does not know.
std::vector<uint8_t> hwMetadata(uint32_t ShaderType) {
  MetadataBlockBuilder B(vcc::hwShaderStageLayout(4));
  B.writeWord(28, ShaderType);
  return B.finish();
}

// The header's generation code 2 is what the link dump lists with. Its shader type does not choose
// the banner: that follows the metadata, which is why type 4 there prints FS although the header
// says 1.
std::vector<uint8_t> objectWith(bool WithDCB) {
  ShaderObjectBuilder O;
  O.Header.shaderType = 1;
  O.Header.generationCode = 2;
  if (WithDCB)
    O.elements(vcc::SECT_DEF_CONST_BUF_TAB, 2, 16, [](uint32_t I, uint8_t *E) {
      // Two elements of four words. The values show that the dump prints hexadecimal without
      // padding: 2748 becomes 0xabc and 0 becomes 0x0.
      const uint32_t W[2][4] = {{16, 0, 2748, 1}, {0xFFFFFFFF, 2, 3, 4}};
      for (uint32_t K = 0; K != 4; ++K)
        ShaderObjectBuilder::put(E, K, W[I][K]);
    });
  O.section(vcc::SECT_SHADER_CODE,
            std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(Code.data()),
                                 reinterpret_cast<const uint8_t *>(Code.data()) +
                                     4 * Code.size()),
            3, 8);
  return O.build();
}

TEST(HwShaderDumps, LinkDumpCallbackSequence) {
  std::vector<uint8_t> Meta = hwMetadata(4);
  std::vector<uint8_t> Obj = objectWith(true);
  vcc::MetadataContext Ctx;
  Ctx.setObject(Obj.data(), uint32_t(Obj.size()));
  for (uint32_t WithStats : {1u, 0u}) {
    SCOPED_TRACE("withStats " + std::to_string(WithStats));
    Recorder R;
    vcc::dumpHWShaderProgram(Meta.data(), &Ctx, Code.data(), 3, &R,
                             Recorder::print, WithStats);
    // Metadata, constant table, banner and three instructions make six calls; statistics add a
    // heading and a body, otherwise one empty block follows. The assertion must stop the test on a
    // wrong count, since the lines below index into Calls.
    ASSERT_EQ(R.Calls.size(), WithStats ? 8u : 7u);
    EXPECT_NE(R.Calls[0].find("shaderType"), std::string::npos) << R.Calls[0];
    EXPECT_EQ(R.Calls[1], "============ DCB ============\n"
                          "0x10 0x0 0xabc 0x1\n"
                          "0xffffffff 0x2 0x3 0x4\n");
    EXPECT_EQ(R.Calls[2], "============ HW FS ============\n");
    for (uint32_t I = 0; I != 3; ++I)
      EXPECT_EQ(R.Calls[3 + I], line(I, Code[2 * I], Code[2 * I + 1], 2));
    if (WithStats) {
      EXPECT_EQ(R.Calls[6], "============ ShaderStats ============\n");
      // The object has no shader information: the record stays empty.
      EXPECT_EQ(R.Calls[7], "\n- Instruction stats\n    - None\n");
    } else {
      EXPECT_EQ(R.Calls[6], "") << "the last block is emitted empty";
    }
  }
}

TEST(HwShaderDumps, UnknownStageAndMissingPieces) {
  std::vector<uint8_t> Meta = hwMetadata(7);
  std::vector<uint8_t> Obj = objectWith(false);
  vcc::MetadataContext Ctx;
  Ctx.setObject(Obj.data(), uint32_t(Obj.size()));
  Recorder R;
  vcc::dumpHWShaderProgram(Meta.data(), &Ctx, nullptr, 0, &R, Recorder::print,
                           0);
  // With no code and no constant table, only the banner carries text, but an empty first and last
  // block are still delivered.
  EXPECT_EQ(R.Calls, (std::vector<std::string>{
                         "", "============ HW Unknown shader type ============\n",
                         ""}));
  // Without a header the listing is at code 1.
  vcc::MetadataContext Empty;
  R.Calls.clear();
  vcc::dumpHWShaderProgram(Meta.data(), &Empty, &Code[4], 1, &R,
                           Recorder::print, 0);
  // The first block, the banner, one instruction and the empty last block, which puts the listing
  // at position 2.
  ASSERT_EQ(R.Calls.size(), 4u);
  EXPECT_EQ(R.Calls[2], line(0, Code[4], Code[5], 1));

  R.Calls.clear();
  vcc::dumpHWShaderProgram(nullptr, &Ctx, Code.data(), 3, &R, Recorder::print,
                           1);
  // A null callback or a null metadata block makes the dump return without output. The record is
  // checked once after all four calls, so output from any of them fails the test.
  vcc::dumpHWShaderProgram(Meta.data(), &Ctx, Code.data(), 3, &R, nullptr, 1);
  vcc::dumpPatchedHWShader(Meta.data(), nullptr, 2, Code.data(), 3, &R,
                           Recorder::print);
  vcc::dumpPatchedHWShader(nullptr, Meta.data(), 2, Code.data(), 3, &R,
                           Recorder::print);
  EXPECT_TRUE(R.Calls.empty());
}

// Reads the number after the first colon that follows the label. A missing label gives all ones,
// so the comparison fails with a readable value instead of an exception.
uint32_t statLine(const std::string &Text, const std::string &Label) {
  size_t At = Text.find("- " + Label);
  if (At == std::string::npos)
    return ~0u;
  At = Text.find(':', At);
  return uint32_t(std::stoul(Text.substr(At + 1)));
}

TEST(HwShaderDumps, PatchedDumpRegistersAndConstants) {
  // Two blocks feed this dump: the patched one supplies the register counts, the shader one the
  // stage and the constant entries.
  MetadataBlockBuilder P(vcc::VCC_METADATA_DESCRIPTOR_PATCHEDHWSHADER);
  P.writeWord(76, 9); // full scalar registers
  P.writeWord(80, 4); // half scalar registers
  std::vector<uint8_t> Patched = P.finish();

  MetadataBlockBuilder S(vcc::hwShaderStageLayout(5));
  S.writeWord(28, 5);
  // Slot 17 counts as a constant buffer, 18 and above as compiler defined.
  std::vector<uint32_t> Entries = {2, 0, 17, 0, 5, 4, 18, 0, 1, 8, 0, 0};
  // append returns where the entries were placed, and the block refers to them by that value at
  // 184, next to their number at 180.
  uint32_t At = S.append(Entries.data(), 4 * Entries.size());
  S.writeWord(180, 3);
  S.writeWord(184, At);
  std::vector<uint8_t> Shader = S.finish();

  Recorder R;
  vcc::dumpPatchedHWShader(Patched.data(), Shader.data(), 2, Code.data(), 3,
                           &R, Recorder::print);
  ASSERT_EQ(R.Calls.size(), 7u);
  EXPECT_NE(R.Calls[0].find("numFullScalarRegsUsed"), std::string::npos);
  EXPECT_EQ(R.Calls[1], "============ Patched HW CS ============\n");
  for (uint32_t I = 0; I != 3; ++I)
    EXPECT_EQ(R.Calls[2 + I], line(I, Code[2 * I], Code[2 * I + 1], 2));
  EXPECT_EQ(R.Calls[5], "============ ShaderStats ============\n");
  const std::string &Stats = R.Calls[6];
  // Scalar registers are reported in groups of four, rounded up: 9 become 3 and 4 become 1.
  EXPECT_EQ(statLine(Stats, "Full Registers"), 3u) << Stats;
  EXPECT_EQ(statLine(Stats, "Half Registers"), 1u);
  EXPECT_EQ(statLine(Stats, "Const Buffers"), 3u);
  EXPECT_EQ(statLine(Stats, "Compiler Defs"), 5u);
  EXPECT_EQ(statLine(Stats, "All Instructions"), 3u);

  // Entries that run past the block are not read.
  std::vector<uint8_t> Cut = Shader;
  // At 16 bytes an entry, this count comes to 2^32 bytes, which wraps to 0 in 32 bits, so a bounds
  // check done in that width would let it through. The entries that do lie in the block are still
  // counted, hence the same 3.
  vglc_test::setBlockWord(Cut, 180, 0x10000000);
  R.Calls.clear();
  vcc::dumpPatchedHWShader(Patched.data(), Cut.data(), 2, Code.data(), 3, &R,
                           Recorder::print);
  ASSERT_EQ(R.Calls.size(), 7u);
  EXPECT_EQ(statLine(R.Calls[6], "Const Buffers"), 3u);
}

} // namespace
