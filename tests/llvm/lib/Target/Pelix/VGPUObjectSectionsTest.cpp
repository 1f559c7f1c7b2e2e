//===- VGPUObjectSectionsTest.cpp - Section families of the GPU object ----===//
//
// Objects from .mir fixtures: the stage records read from the module's
// globals and named metadata, the shader information record, and the
// encoder-fed sections with their bounds.
//
//===----------------------------------------------------------------------===//

#include "VGPUEncoderTestSupport.h"

#include <string>
#include <vector>

using namespace vgpu_test;
using namespace vcc;

namespace {

const char *const Mk3 = "mk3av1-unknown-unknown";
const char *const Mk4 = "mk4kv1-unknown-unknown";

// One element's words of section Type (empty when the section is).
std::vector<uint32_t> sectionWords(const std::vector<uint8_t> &Obj,
                                   uint32_t Type, uint32_t *Count = nullptr) {
  ShaderObjectReader R(Obj.data(), Obj.size());
  ShaderObjectSectionEntry E;
  std::vector<uint32_t> W;
  if (!R.findSection(Type, E))
    return W;
  if (Count)
    *Count = E.count;
  for (uint32_t I = 0; 4 * I + 4 <= E.size; ++I)
    W.push_back(readObjectWord(Obj.data() + E.offset + 4 * I));
  return W;
}

// A vertex shader of kind 15 (stage records) whose main holds Body; Extra
// is IR placed before main.
std::string stageModule(const std::string &Body, const std::string &Extra = "",
                        int Language = 0) {
  std::string IR = "--- |\n  @__vorx_gShaderLang = constant <2 x i32> <i32 " +
                   std::to_string(Language) + ", i32 15>\n" + Extra +
                   "  define void @main() { ret void }\n...\n---\n"
                   "name: main\nfailedISel: true\nbody: |\n  bb.0:\n";
  std::istringstream In(Body);
  std::string Line;
  while (std::getline(In, Line))
    if (!Line.empty())
      IR += "    " + Line + "\n";
  return IR + "    END 0\n...\n";
}

TEST(VGPUShaderInfo, RegisterCountsAndTheLimit) {
  const struct {
    const char *Body;
    uint32_t Full, Half;
    bool Fatal;
  } Cases[] = {
      {"$r5_c = FADDrr $r1_a, $hr2_b, 0", 6, 3, false},
      // 4 x 48 + 2 x 0 = 192 fits, 4 x 48 + 2 x 1 = 194 does not.
      {"$r47_a = FADDrr $r1_a, $r1_b, 0", 48, 0, false},
      {"$r47_a = FADDrr $r1_a, $hr0_b, 0", 48, 1, true},
  };
  for (const auto &C : Cases) {
    MirModule M;
    ASSERT_TRUE(M.load(stageModule(C.Body), Mk4)) << M.Error;
    bool Done = M.encode();
    if (C.Fatal) {
      EXPECT_FALSE(Done);
      EXPECT_NE(M.Sink.find("ENCODE FATAL ERROR"), std::string::npos) << M.Sink;
      EXPECT_NE(M.Sink.find("Exceeded limit of the number of GPR"),
                std::string::npos);
      continue;
    }
    ASSERT_TRUE(Done) << M.Fatal;
    std::vector<uint32_t> W = sectionWords(M.Obj.Bytes, SECT_SHADER_INFO);
    ASSERT_EQ(W.size(), 20u);
    EXPECT_EQ(W[3], C.Full) << C.Body;
    EXPECT_EQ(W[4], C.Half) << C.Body;
    EXPECT_EQ(W[6], 0u); // no constants
    // Per-fiber memory for a stage shader with a "main".
    EXPECT_EQ(W[8] & (1u << 11), 1u << 11);
    EXPECT_EQ(W[16] >> 16, M.TM->getPreallocRegisterFuncState());
  }
}

TEST(VGPUShaderInfo, FlagsFromNamedMetadata) {
  MirModule M;
  ASSERT_TRUE(M.load(stageModule("$r0_a = FADDrr $r1_a, $r1_b, 0",
                                 "  !vgpu_binning = !{}\n"
                                 "  !vgpu.use.instance.based.perwave.uniform = "
                                 "!{}\n"),
                     Mk4))
      << M.Error;
  ASSERT_TRUE(M.encode()) << M.Fatal;
  std::vector<uint32_t> W = sectionWords(M.Obj.Bytes, SECT_SHADER_INFO);
  ASSERT_EQ(W.size(), 20u);
  EXPECT_EQ(W[8] & (1u << 6), 1u << 6);
  EXPECT_EQ(W[8] & (1u << 12), 1u << 12);
  // The function form writes the record too.
  MirModule F;
  ASSERT_TRUE(F.load(stageModule("$r3_a = FADDrr $r1_a, $r1_b, 0"), Mk4));
  ASSERT_TRUE(F.encode(false)) << F.Fatal;
  EXPECT_EQ(sectionWords(F.Obj.Bytes, SECT_SHADER_INFO)[3], 4u);
}

TEST(VGPUObjectSections, StageRecordsFromGlobals) {
  // The stage record's words as the global holds them; word 2 is the code
  // size up to the first END.
  std::string Elements = "i32 7, i32 8, i32 9, i32 10";
  for (int I = 4; I != 40; ++I)
    Elements += ", i32 " + std::to_string(100 + I);
  MirModule S;
  ASSERT_TRUE(S.load(stageModule("$r0_a = FADDrr $r1_a, $r1_b, 0\n"
                                 "$r0_b = FADDrr $r1_a, $r1_b, 0",
                                 "  @__vorx_DXMetaInfo = constant [40 x i32] [" +
                                     Elements + "]\n"),
                     Mk4))
      << S.Error;
  ASSERT_TRUE(S.encode()) << S.Fatal;
  uint32_t Count = 0;
  std::vector<uint32_t> W = sectionWords(S.Obj.Bytes, SECT_STAGE_INFO, &Count);
  ASSERT_EQ(W.size(), 42u);
  EXPECT_EQ(Count, 1u);
  EXPECT_EQ(W[0], 7u);
  EXPECT_EQ(W[1], 8u);
  EXPECT_EQ(W[2], 8u * 3); // END at index 2
  EXPECT_EQ(W[39], 139u);
  EXPECT_EQ(W[40], 0u); // beyond the initializer
  EXPECT_EQ(sectionWords(S.Obj.Bytes, SECT_PREALLOC_CODE).size(), 42u);
  EXPECT_EQ(objectTableProblem(S.Obj.Bytes), "");

  // Without the global the record is there and zero.
  MirModule Z;
  ASSERT_TRUE(Z.load(stageModule("$r0_a = FADDrr $r1_a, $r1_b, 0"), Mk4));
  ASSERT_TRUE(Z.encode()) << Z.Fatal;
  W = sectionWords(Z.Obj.Bytes, SECT_STAGE_INFO);
  ASSERT_EQ(W.size(), 42u);
  EXPECT_EQ(W[0], 0u);
  EXPECT_EQ(W[2], 16u);
}

TEST(VGPUObjectSections, ImmediateConstantsUsageAndCounts) {
  // Ten integers: three elements, the last two constants zero-filled after
  // them.
  std::string Ten = "i32 1";
  for (int I = 2; I <= 10; ++I)
    Ten += ", i32 " + std::to_string(I);
  const struct {
    std::string Extra;
    std::vector<uint32_t> CBUsage; // empty: no section 46
  } Usage[] = {
      {"  @__vorx_DX11ICBInfo = constant [10 x i32] [" + Ten + "]\n", {}},
      // The data-array form and the constant-array form both count.
      {"  @d = constant [2 x i32] [i32 3, i32 5]\n"
       "  !vgpu_cbusagedata = !{!0}\n  !0 = !{[2 x i32] [i32 3, i32 5]}\n",
       {3, 5}},
      {"  !vgpu_cbusagedata = !{!0}\n  !0 = !{{ i32, i32 } { i32 6, i32 7 }}\n",
       {6, 7}},
      // vgpu.cb.scs without vgpu_binning falls back to vgpu_cbusagedata.
      {"  !vgpu.cb.scs = !{!1}\n  !1 = !{i32 9, i32 9}\n"
       "  !vgpu_cbusagedata = !{!0}\n  !0 = !{[2 x i32] [i32 1, i32 2]}\n",
       {1, 2}},
      {"  !vgpu_binning = !{}\n  !vgpu.cb.scs = !{!1}\n  !1 = !{i32 9, i32 4}\n",
       {9, 4}},
  };
  for (const auto &U : Usage) {
    MirModule M;
    ASSERT_TRUE(M.load(stageModule("$r0_a = FADDrr $r1_a, $r1_b, 0", U.Extra),
                       Mk4))
        << M.Error << "\n" << U.Extra;
    ASSERT_TRUE(M.encode()) << M.Fatal;
    EXPECT_EQ(sectionWords(M.Obj.Bytes, SECT_CB_USAGE), U.CBUsage) << U.Extra;
    if (U.Extra.find("ICBInfo") != std::string::npos) {
      uint32_t Count = 0;
      std::vector<uint32_t> W =
          sectionWords(M.Obj.Bytes, SECT_IMM_CONST_BUF_TAB, &Count);
      EXPECT_EQ(Count, 3u);
      EXPECT_EQ(W, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}));
    }
  }

  // Texture samples in loops from the named metadata; the resume level 3
  // gives 4.
  MirModule S;
  ASSERT_TRUE(S.load(stageModule("$r0_a = FADDrr $r1_a, $r1_b, 0",
                                 "  !vgpu.tex.sam.in.loop = !{!2, !3}\n"
                                 "  !2 = !{i32 2}\n  !3 = !{i32 3}\n"
                                 "  !vgpu.tex.sam.in.loop.if.not.unroll = !{!4}\n"
                                 "  !4 = !{i32 1}\n"),
                     Mk4));
  ASSERT_TRUE(S.encode(true, [](llvm::VGPUEncoderBase &E) {
    E.TM.raiseModuleResumeCount(3);
  })) << S.Fatal;
  std::vector<uint32_t> I = sectionWords(S.Obj.Bytes, SECT_INSTR_STATS);
  ASSERT_EQ(I.size(), 10u);
  EXPECT_EQ(I[5], 0u - 1 + 5);
  EXPECT_EQ(I[6], 5u);
  EXPECT_EQ(sectionWords(S.Obj.Bytes, SECT_RESUME_COUNT),
            (std::vector<uint32_t>{0, 4}));
}

TEST(VGPUEncoderFedSections, PathsAndBounds) {
  EXPECT_EQ(llvm::lineTablePath("/src", "/abs/a.frag"), "/abs/a.frag");
  EXPECT_EQ(llvm::lineTablePath("/src", "k.bc"), "/src/k.cl");
  EXPECT_EQ(llvm::lineTablePath("/src", "dir/a.frag"), "/src/dir/a.frag");

  // Without the line-table switch the section is empty; without patching
  // flags no patch section exists, and an append to one is an internal
  // error, not a write past its buffer.
  MirModule M;
  ASSERT_TRUE(M.load(stageModule("$r0_a = FADDrr $r1_a, $r1_b, 0"), Mk3));
  ASSERT_TRUE(M.encode()) << M.Fatal;
  for (uint32_t T : {SECT_LINE_TAB, SECT_ASTC_STATIC_READS, SECT_GATHER_READS,
                     SECT_R24_READS, SECT_BOOL_CF_MASKS, SECT_INIT_TEX_LOAD_TAB,
                     SECT_INIT_TEX_INFO})
    EXPECT_TRUE(sectionWords(M.Obj.Bytes, T).empty()) << T;
  MirModule Past;
  ASSERT_TRUE(Past.load(stageModule("$r0_a = FADDrr $r1_a, $r1_b, 0"), Mk3));
  EXPECT_FALSE(Past.encode(true, [](llvm::VGPUEncoderBase &E) {
    E.recordR24Read(0, 1, 2);
  }));
  EXPECT_FALSE(Past.Fatal.empty());
}

} // namespace
