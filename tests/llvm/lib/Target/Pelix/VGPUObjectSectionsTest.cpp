//===- VGPUObjectSectionsTest.cpp - Section families of the GPU object ----===//
//
// Objects from .mir fixtures: the stage records read from the module's
// globals and named metadata, the shader information record, and the
// encoder-fed sections with their bounds.
//
//===----------------------------------------------------------------------===//

#include "VGPUEncoderTestSupport.h"

#include "VGPURegisterInfo.h"

#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"

#include <utility>
#include <string>
#include <vector>

using namespace vgpu_test;
using namespace vcc;
using namespace vcc::stats;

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


// A global record of the target machine for global Name of the module.
struct RecordSpec {
  const char *Global;
  uint32_t Kind;
  int64_t Reg; // architectural register; -1 none, 0 left to allocation
  uint32_t Scalars;
  uint32_t Type = 0; // type descriptor
  uint32_t Loc = 0, Loc2 = 0;
  uint32_t Flags = 0;
  uint32_t Mark = 0;
};

void addRecords(llvm::VGPUEncoderBase &E, const std::vector<RecordSpec> &Specs) {
  llvm::Module &M = *E.ObjModule;
  unsigned Key = 0;
  for (const RecordSpec &S : Specs) {
    llvm::VGPUValueRecord R;
    R.V = M.getNamedValue(S.Global);
    ASSERT_TRUE(R.V) << S.Global;
    R.Kind = S.Kind;
    R.HWReg = S.Reg;
    R.ComponentCount = S.Scalars;
    R.SymbolWord = S.Type;
    R.LocIndex = S.Loc;
    R.LocFlags = S.Loc2;
    R.Flags = S.Flags;
    R.FirstMark = S.Mark;
    E.TM.addRegRecord(llvm::Register::index2VirtReg(Key++).id(), R);
  }
}

// Encodes a stage module of Language with Extra IR and the records.
bool encodeWithRecords(MirModule &M, const std::string &Extra,
                       const std::vector<RecordSpec> &Specs, int Language = 0,
                       const char *Triple = Mk4, int Kind = 15) {
  std::string Text = stageModule("$r0_a = FADDrr $r1_a, $r1_b, 0", Extra, Language);
  if (Kind != 15)
    Text.replace(Text.find("i32 15>"), 7, "i32 " + std::to_string(Kind) + ">");
  if (!M.load(Text, Triple)) {
    ADD_FAILURE() << M.Error;
    return false;
  }
  llvm::Module *Mod = M.M.get();
  return M.encode(true, [&](llvm::VGPUEncoderBase &E) {
    E.ObjModule = Mod;
    addRecords(E, Specs);
  });
}

// Element I of a table section of ElementWords words.
std::vector<uint32_t> element(const std::vector<uint32_t> &Words, unsigned I,
                              unsigned ElementWords) {
  if ((I + 1) * ElementWords > Words.size())
    return {};
  return std::vector<uint32_t>(Words.begin() + I * ElementWords,
                               Words.begin() + (I + 1) * ElementWords);
}

std::string symbolName(const std::vector<uint32_t> &Entry) {
  std::string S;
  for (unsigned I = 0; I != 20 && I < Entry.size(); ++I)
    for (unsigned B = 0; B != 4; ++B)
      if (char C = char(Entry[I] >> (8 * B)))
        S += C;
  return S;
}

constexpr uint32_t FullSlot = llvm::VGPURegisterInfo::FullSlotBase;
constexpr uint32_t HalfSlot = llvm::VGPURegisterInfo::HalfSlotBase;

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

// The statistics of an encoded object take the wave count from word 15 and
// the register-file mode and wave granule from word 16, so a Mk3 or Mk4
// object gets cycle estimates and a finite device throughput. The mode is
// the one the register allocator leaves at the target machine.
TEST(VGPUShaderInfo, StatisticsReadTheWaveWords) {
  for (auto [Triple, Mode] : {std::pair{Mk3, 1u}, std::pair{Mk4, 2u}}) {
    MirModule M;
    ASSERT_TRUE(M.load(stageModule("$r5_c = FADDrr $r1_a, $r1_b, 0\n"
                                   "$r6_a = FMULrr $r5_c, $r1_b, 0"),
                       Triple))
        << M.Error;
    M.TM->setPreallocRegisterFuncState(Mode);
    ASSERT_TRUE(M.encode()) << M.Fatal;
    std::vector<uint32_t> W = sectionWords(M.Obj.Bytes, SECT_SHADER_INFO);
    ASSERT_EQ(W.size(), 20u);
    ASSERT_EQ(W[16] >> 16, Mode) << Triple;
    ASSERT_NE(W[15], 0u) << Triple;
    ASSERT_NE(W[15], W[14]) << Triple; // the chip limit is not the wave count

    MetadataContext Ctx;
    Ctx.setReporter(0, nullptr);
    Ctx.setObject(M.Obj.Bytes.data(), uint32_t(M.Obj.Bytes.size()));
    StaticOBJStats S;
    ASSERT_EQ(computeShaderStats(Ctx, S), 0u) << Triple;
    uint32_t Granule = W[16] & 0xFFFF;
    EXPECT_NE(Granule, 0u);
    EXPECT_EQ(S.get(resourceField(RMaxWaves)), W[15]) << Triple;
    EXPECT_EQ(S.get(resourceField(RWaveSizes)), Granule) << Triple;
    EXPECT_EQ(S.get(resourceField(RWaveSizeMode)), Mode) << Triple;
    EXPECT_EQ(S.get(resourceField(RFiberCount)), Granule * Mode * W[15]);
    EXPECT_NE(S.get(estimateField(EALUCycles)), 0u) << Triple;
    EXPECT_NE(S.get(estimateField(ECyclesPerWave)), 0u) << Triple;
    EXPECT_NE(S.get(estimateField(EFiberThroughput)), 0u) << Triple;
    EXPECT_NE(S.get(estimateField(EGPUThroughput)), 0xFFFFFFFFu) << Triple;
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

  // The samples the code holds add to word 5.
  MirModule T;
  ASSERT_TRUE(T.load(stageModule(
                         "$r2_a, $r2_b, $r2_c, $r2_d = FSAMi $r0_a, $r0_b, "
                         "$r0_c, $r0_d, $r1_a, $r1_b, $r1_c, $r1_d, $r1_d, 2, "
                         "5, 0, 0, 0, 0, 15\n"
                         "$r3_a, $r3_b, $r3_c, $r3_d = FSAMr $r0_a, $r0_b, "
                         "$r0_c, $r0_d, $r1_a, $r1_b, $r1_c, $r1_d, $r1_d, "
                         "$r4_a, $r4_b, 0, 0, 0, 0, 15",
                         "  !vgpu.tex.sam.in.loop = !{!2}\n  !2 = !{i32 2}\n"),
                     Mk4))
      << T.Error;
  ASSERT_TRUE(T.encode()) << T.Fatal;
  I = sectionWords(T.Obj.Bytes, SECT_INSTR_STATS);
  ASSERT_EQ(I.size(), 10u);
  EXPECT_EQ(I[5], 2u + 2);
  EXPECT_EQ(I[6], 2u);
}

// Section 35: a constant-multiplied load names the constant slot in word
// 1 (a constant swizzle below 4 needs one); a derivative clears the
// end-of-quad bit (1) that the initial-bary option sets.
TEST(VGPUEncoderFedSections, InitialTextureInfo) {
  const std::string Load =
      "$r0_a, $r0_b, $r0_c, $r0_d = ITEXMUL $r1_a, $r1_b, 0, 0, 0, 1, 0, 0, "
      "0, 1, 0, 1, 2, 3, ";
  const struct {
    const char *Body;
    uint32_t Slot; // ~0u: none recorded
    bool Bary, Fatal;
    uint32_t Word0, Word1;
  } Cases[] = {
      // Word 0 bit 0: the full-precision load writes R0.x and R0.y.
      {"0, 1, 2, 3, 15", 20, false, false, 1, 5},
      {"4, 4, 5, 7, 15", ~0u, false, false, 1, 0},
      {"4, 0, 4, 4, 15", ~0u, false, true, 0, 0},
      {"4, 4, 4, 4, 15", ~0u, true, false, 3, 0},
      {"4, 4, 4, 4, 15\n$r2_a = FDSX1D $r1_a, $r1_b, 128, 1", ~0u, true, false,
       1, 0},
  };
  for (const auto &C : Cases) {
    MirModule M;
    ASSERT_TRUE(M.load(stageModule(Load + C.Body, "", 1), Mk4)) << M.Error;
    bool Done = M.encode(true, [&](llvm::VGPUEncoderBase &E) {
      E.TM.InitialTextureCount = 1;
      E.TM.InitialInputOffset = C.Slot;
      E.TM.getObjGenState().InitialBary = C.Bary;
    });
    EXPECT_EQ(Done, !C.Fatal) << C.Body << M.Fatal;
    if (!Done)
      continue;
    std::vector<uint32_t> Info = sectionWords(M.Obj.Bytes, SECT_INIT_TEX_INFO);
    ASSERT_EQ(Info.size(), 12u) << C.Body;
    EXPECT_EQ(Info[0], C.Word0) << C.Body;
    EXPECT_EQ(Info[1], C.Word1) << C.Body;
  }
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

namespace {

TEST(VGPUObjectSections, SymbolTablesFromGlobalRecords) {
  const std::string N100(100, 'a'), N77(77, 'b'), N78(78, 'c');
  std::string IR = "  @pos = global <4 x float> zeroinitializer\n"
                   "  @o12 = global <4 x float> zeroinitializer\n"
                   "  @" + N100 + " = global float 0.0\n"
                   "  @" + N77 + " = global float 0.0\n"
                   "  @" + N78 + " = global float 0.0\n"
                   "  @in0 = global <2 x i32> zeroinitializer\n"
                   "  @arr = global [12 x float] zeroinitializer\n"
                   "  !vgpu.symbols.unsigned = !{!0}\n  !0 = !{ptr @in0}\n";
  uint32_t Position = 152u << 8 | 0xFu << 18;
  std::vector<RecordSpec> Specs = {
      {"pos", 5, llvm::VGPU::R2_a, 4, Position, 5, 0x40},
      {N100.c_str(), 5, llvm::VGPU::R3_b, 1},
      {N77.c_str(), 5, llvm::VGPU::R3_c, 1},
      {N78.c_str(), 5, llvm::VGPU::R3_d, 1},
      {"in0", 2, llvm::VGPU::R4_c, 2},
      {"o12", 5, llvm::VGPU::R5_a, 12, 2u << 16},
  };
  MirModule VS;
  ASSERT_TRUE(encodeWithRecords(VS, IR, Specs)) << VS.Fatal;
  uint32_t Count = 0;
  std::vector<uint32_t> Out = sectionWords(VS.Obj.Bytes, SECT_OUTPUT_SYM_TAB, &Count);
  ASSERT_EQ(Count, 5u);
  std::vector<uint32_t> P = element(Out, 0, 42);
  EXPECT_EQ(symbolName(P), "pos");
  EXPECT_EQ(P[20], 1u);               // location 5 re-encoded: vec4 index 1
  EXPECT_EQ(P[21], 0x40u | 1u << 26); // and its component in bits 26-27
  EXPECT_EQ(P[22], 0u);               // full general register
  EXPECT_EQ(P[23], 2u);
  EXPECT_EQ(P[24], 1u); // 32-bit float
  EXPECT_EQ(std::vector<uint32_t>(P.begin() + 26, P.begin() + 30),
            (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(P[32], 4u);
  EXPECT_EQ(P[33], 152u);
  EXPECT_EQ(P[34], 0xFu);
  EXPECT_EQ(P[35], 1u);
  // Names: 100 characters keep 76, 77 stay whole, 78 keep 76.
  EXPECT_EQ(symbolName(element(Out, 1, 42)), N100.substr(0, 76));
  EXPECT_EQ(symbolName(element(Out, 2, 42)), N77);
  EXPECT_EQ(symbolName(element(Out, 3, 42)), N78.substr(0, 76));
  // R3.y: one channel at 1, the rest unused.
  std::vector<uint32_t> Y = element(Out, 1, 42);
  EXPECT_EQ(std::vector<uint32_t>(Y.begin() + 26, Y.begin() + 30),
            (std::vector<uint32_t>{1, 4, 4, 4}));
  // A vertex output array gets its element count, not the stream.
  EXPECT_EQ(element(Out, 4, 42)[25], 3u);

  std::vector<uint32_t> In = sectionWords(VS.Obj.Bytes, SECT_INPUT_SYM_TAB, &Count);
  ASSERT_EQ(Count, 1u);
  EXPECT_EQ(In[24], 3u); // listed unsigned: 32-bit unsigned
  EXPECT_EQ(std::vector<uint32_t>(In.begin() + 26, In.begin() + 30),
            (std::vector<uint32_t>{2, 3, 4, 4}));
  EXPECT_EQ(In[35], 0u);
  EXPECT_EQ(objectTableProblem(VS.Obj.Bytes), "");
  // Without constants: no default constant buffer and no descriptor.
  EXPECT_TRUE(sectionWords(VS.Obj.Bytes, SECT_DEF_CONST_BUF_TAB).empty());
  EXPECT_TRUE(sectionWords(VS.Obj.Bytes, SECT_CONST_BUF_TAB).empty());

  // The same output in a geometry shader carries its stream; a geometry
  // output that is an array is an internal error.
  MirModule GS;
  ASSERT_TRUE(encodeWithRecords(GS, IR, {Specs.back()}, 2)) << GS.Fatal;
  EXPECT_EQ(sectionWords(GS.Obj.Bytes, SECT_OUTPUT_SYM_TAB)[25], 2u);
  MirModule GSArray;
  EXPECT_FALSE(encodeWithRecords(GSArray, IR, {{"arr", 5, llvm::VGPU::R5_a, 12, 2u << 16}}, 2));
}

TEST(VGPUObjectSections, PixelInputs) {
  std::string IR = "  @bi = global i32 0\n  @v = global <4 x float> zeroinitializer\n"
                   "  @w = global <4 x float> zeroinitializer\n";
  MirModule PS;
  ASSERT_TRUE(encodeWithRecords(PS, IR,
                                {{"bi", 9, -1, 1, 140u << 8},
                                 {"v", 3, llvm::VGPU::R1_a, 4, 0, 48, 2u << 21},
                                 {"w", 3, llvm::VGPU::R2_a, 4, 0, 52,
                                  1u << 28 | 5u << 12}},
                                1))
      << PS.Fatal;
  uint32_t Count = 0;
  std::vector<uint32_t> In = sectionWords(PS.Obj.Bytes, SECT_INPUT_SYM_TAB, &Count);
  ASSERT_EQ(Count, 3u);
  EXPECT_EQ(element(In, 0, 42)[22], 7u); // produced by the hardware
  std::vector<uint32_t> V = element(In, 1, 42);
  EXPECT_EQ(V[22], 0u);
  EXPECT_EQ(V[23], 48u); // the varying location
  EXPECT_EQ(V[30], 2u);  // interpolation
  EXPECT_EQ(element(In, 2, 42)[23], 5u); // the explicit varying index
}

// Registers the allocation handed back as marks (HWReg 0): an output
// marked at the store that ends the shader, an input at its entry
// definition. A record with neither is left out, unless its entry needs
// no register (a pixel stage's kind-9 input); a pixel stage's kind-3 mark
// stays its varying location.
TEST(VGPUObjectSections, RegistersHandedBackByTheAllocation) {
  std::string IR = "  @o = global <4 x float> zeroinitializer\n"
                   "  @h = global half 0.0\n  @unread = global float 0.0\n"
                   "  @bi = global i32 0\n  @sid = global i16 0\n"
                   "  @v = global <4 x float> zeroinitializer\n";
  MirModule VS;
  ASSERT_TRUE(encodeWithRecords(VS, IR,
                                {{"o", 3, 0, 4, 0, 0, 0, 0, llvm::VGPU::R1_d},
                                 {"h", 5, 0, 1, 0, 0, 0, 0, llvm::VGPU::HR2_b},
                                 {"unread", 2, 0, 1}}))
      << VS.Fatal;
  uint32_t Count = 0;
  std::vector<uint32_t> Out = sectionWords(VS.Obj.Bytes, SECT_OUTPUT_SYM_TAB, &Count);
  ASSERT_EQ(Count, 2u);
  std::vector<uint32_t> O = element(Out, 0, 42);
  EXPECT_EQ(symbolName(O), "o");
  EXPECT_EQ(O[22], 0u); // full general register R1.w
  EXPECT_EQ(O[23], 1u);
  EXPECT_EQ(std::vector<uint32_t>(O.begin() + 26, O.begin() + 30),
            (std::vector<uint32_t>{3, 0, 1, 2}));
  std::vector<uint32_t> H = element(Out, 1, 42);
  EXPECT_EQ(H[22], 1u); // half general register HR2.y
  EXPECT_EQ(H[23], 2u);
  EXPECT_EQ(H[26], 1u);
  sectionWords(VS.Obj.Bytes, SECT_INPUT_SYM_TAB, &Count);
  EXPECT_EQ(Count, 0u); // the unread input

  MirModule PS;
  ASSERT_TRUE(encodeWithRecords(PS, IR,
                                {{"bi", 9, 0, 1, 140u << 8},
                                 {"sid", 4, 0, 1, 0, 0, 0, 0, llvm::VGPU::HR0_a},
                                 {"unread", 4, 0, 1},
                                 {"v", 3, llvm::VGPU::R3_a, 4, 0, 0, 0, 0, 9}},
                                1))
      << PS.Fatal;
  std::vector<uint32_t> In = sectionWords(PS.Obj.Bytes, SECT_INPUT_SYM_TAB, &Count);
  ASSERT_EQ(Count, 3u);
  EXPECT_EQ(symbolName(element(In, 0, 42)), "bi");
  EXPECT_EQ(element(In, 0, 42)[22], 7u);
  std::vector<uint32_t> Sid = element(In, 1, 42);
  EXPECT_EQ(symbolName(Sid), "sid");
  EXPECT_EQ(Sid[22], 1u);
  EXPECT_EQ(Sid[35], 1u);
  std::vector<uint32_t> V = element(In, 2, 42);
  EXPECT_EQ(V[22], 0u);
  EXPECT_EQ(V[26], 0u); // R3.x, not the mark
}

TEST(VGPUObjectSections, ConstantsSortedAndBounded) {
  std::string IR = "  @c8 = constant i32 7\n  @c4 = constant i32 9\n"
                   "  @h = constant half 1.0\n"
                   "  @v4 = constant <4 x float> <float 1.0, float 2.0, float 3.0, float 4.0>\n"
                   "  @k18 = constant i32 5\n";
  MirModule M;
  ASSERT_TRUE(encodeWithRecords(M, IR,
                                {{"c8", 0, FullSlot + 8, 1},
                                 {"c4", 0, FullSlot + 4, 1},
                                 {"h", 0, HalfSlot + 2, 1},
                                 {"v4", 0, FullSlot + 16, 4},
                                 {"k18", 18, FullSlot + 0, 1}}))
      << M.Fatal;
  uint32_t Count = 0;
  std::vector<uint32_t> C = sectionWords(M.Obj.Bytes, SECT_CONST_TAB, &Count);
  ASSERT_EQ(Count, 8u);
  // {Value[0], RegIdx, DataFormatType, RegPrecision, ConstFlags} by RegIdx.
  const std::vector<std::vector<uint32_t>> Expected = {
      {5, 0, 5, 1, 3},          {0x3C00, 2, 1, 0, 0},    {9, 4, 5, 1, 0},
      {7, 8, 5, 1, 0},          {0x3F800000, 16, 1, 1, 0}, {0x40000000, 17, 1, 1, 0},
      {0x40400000, 18, 1, 1, 0}, {0x40800000, 19, 1, 1, 0}};
  for (unsigned I = 0; I != Expected.size(); ++I) {
    std::vector<uint32_t> E = element(C, I, 10);
    EXPECT_EQ((std::vector<uint32_t>{E[0], E[4], E[5], E[6], E[7]}), Expected[I]) << I;
  }
  // The constant components used reach the shader information record.
  EXPECT_EQ(sectionWords(M.Obj.Bytes, SECT_SHADER_INFO)[11], 20u);

  // The default constant buffer spans the constants in blocks of 16: 20
  // and 37 give base 16 and 32 scalars, with a descriptor of that range.
  MirModule D;
  ASSERT_TRUE(encodeWithRecords(D, "  @a = constant i32 7\n  @b = constant i32 9\n",
                                {{"a", 0, FullSlot + 20, 1}, {"b", 0, FullSlot + 37, 1}}))
      << D.Fatal;
  std::vector<uint32_t> B = sectionWords(D.Obj.Bytes, SECT_DEF_CONST_BUF_TAB, &Count);
  EXPECT_EQ(Count, 8u);
  ASSERT_EQ(B.size(), 32u);
  EXPECT_EQ(B[4], 7u);
  EXPECT_EQ(B[21], 9u);
  std::vector<uint32_t> Desc = sectionWords(D.Obj.Bytes, SECT_CONST_BUF_TAB, &Count);
  EXPECT_EQ(Count, 1u);
  EXPECT_EQ(Desc, (std::vector<uint32_t>{16, 0, 0, 16, 0, 0, 32, 0, 0, 0, 0, 0}));

  // A kind-18 constant of two scalars counts once in the capacity.
  MirModule Over;
  EXPECT_FALSE(encodeWithRecords(Over, "  @k = constant <2 x i32> <i32 1, i32 2>\n",
                                 {{"k", 18, FullSlot, 2}}));
  EXPECT_NE(Over.Sink.find("Too many const registers\n"), std::string::npos) << Over.Sink;
}

TEST(VGPUObjectSections, ConstantBufferDescriptors) {
  // A middle-set stage: a slot-15 descriptor goes to the cache record and
  // leaves a zero entry at its index.
  std::string IR = "  @cb15 = constant [2 x i32] [i32 3, i32 4]\n"
                   "  @cb2 = constant [6 x i32] zeroinitializer\n"
                   "  !vgpu_binning = !{}\n"
                   "  !vgpu.cb.scs = !{!1, !2}\n  !1 = !{i32 40, i32 3, i32 2, i32 5}\n"
                   "  !2 = !{i32 9, i32 4}\n";
  MirModule M;
  ASSERT_TRUE(encodeWithRecords(M, IR,
                                {{"cb15", 17, FullSlot + 8, 1, 0, 15},
                                 {"cb2", 17, FullSlot + 12, 1, 0, 2}},
                                0, Mk4, 4))
      << M.Fatal;
  uint32_t Count = 0;
  std::vector<uint32_t> D = sectionWords(M.Obj.Bytes, SECT_CONST_BUF_TAB, &Count);
  ASSERT_EQ(Count, 3u);
  EXPECT_EQ(element(D, 0, 12), std::vector<uint32_t>(12, 0));
  EXPECT_EQ(element(D, 1, 12),
            (std::vector<uint32_t>{12, 1, 2, 0, 0, 1, 6, 0, 0, 0, 0, 0}));
  // The shared-constant descriptor of the first operand; the last is none.
  EXPECT_EQ(element(D, 2, 12),
            (std::vector<uint32_t>{40, 1, 2, 3, 32, 1, 20, 0, 0, 0, 0, 0}));
  std::vector<uint32_t> Cache = sectionWords(M.Obj.Bytes, SECT_CB_CACHE, &Count);
  EXPECT_EQ(Count, 1u);
  EXPECT_EQ(Cache, (std::vector<uint32_t>{8, 1, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(objectTableProblem(M.Obj.Bytes), "");

  // Outside the middle set slot 15 is an ordinary descriptor.
  MirModule V;
  ASSERT_TRUE(encodeWithRecords(V, IR, {{"cb15", 17, FullSlot + 8, 1, 0, 15}}))
      << V.Fatal;
  EXPECT_TRUE(sectionWords(V.Obj.Bytes, SECT_CB_CACHE).empty());
  EXPECT_EQ(element(sectionWords(V.Obj.Bytes, SECT_CONST_BUF_TAB), 0, 12)[0], 8u);
}

} // namespace

namespace {

TEST(VGPUComputeSections, ComputeRecordAndInputRegisters) {
  std::string IR;
  for (const char *G : {"_CL_group_offset", "_CL_group_id", "_CL_local_id",
                        "_CL_local_size", "$DX_empty_vec4", "_CL_num_groups"})
    IR += std::string("  @\"") + G + "\" = global <4 x i32> zeroinitializer\n";
  // The group offset sits at component 0: the spare vec4 takes its word.
  std::vector<RecordSpec> Specs = {{"_CL_group_offset", 8, llvm::VGPU::R0_a, 4},
                                   {"_CL_group_id", 8, llvm::VGPU::UR1_a, 4},
                                   {"_CL_local_id", 8, llvm::VGPU::R1_a, 4},
                                   {"_CL_local_size", 8, llvm::VGPU::UR2_a, 4},
                                   {"$DX_empty_vec4", 8, FullSlot + 8, 4}};
  MirModule M;
  std::string Text = stageModule("$r0_a = FADDrr $r1_a, $r1_b, 0", IR, 7);
  ASSERT_TRUE(M.load(Text, Mk4)) << M.Error;
  llvm::Module *Mod = M.M.get();
  llvm::MachineFunction *MF = M.function("main");
  ASSERT_TRUE(MF);
  ASSERT_TRUE(M.encode(true, [&](llvm::VGPUEncoderBase &E) {
    E.ObjModule = Mod;
    addRecords(E, Specs);
    E.TM.setRequiredWorkGroupSize(*MF, 8, 4, 2);
    E.TM.addNamedValue("main", 1024);
    E.TM.addFunctionRecord(MF->getFunction(), &MF->getFunction());
    E.TM.setFunctionAttr(&MF->getFunction(), 8, 3);
  })) << M.Fatal;
  uint32_t Count = 0;
  std::vector<uint32_t> CS = sectionWords(M.Obj.Bytes, SECT_CS_INFO, &Count);
  EXPECT_EQ(Count, 1u);
  EXPECT_EQ(CS, (std::vector<uint32_t>{8, 4, 2, 8, 196, 4, 200, 1024, 0, 8,
                                       ~0u, 0, 0, 1, 252, 0, 0}));
  std::vector<uint32_t> In = sectionWords(M.Obj.Bytes, SECT_CS_INPUT_REGS);
  ASSERT_EQ(In.size(), 4u);
  EXPECT_EQ(In[0], 7u);
  EXPECT_EQ(In[1], 4u); // uniform register index of the group id
  EXPECT_EQ(In[2], 8u);
  EXPECT_EQ(objectTableProblem(M.Obj.Bytes), "");

  // A vertex stage has neither record.
  MirModule V;
  ASSERT_TRUE(encodeWithRecords(V, IR, Specs)) << V.Fatal;
  EXPECT_TRUE(sectionWords(V.Obj.Bytes, SECT_CS_INFO).empty());
  EXPECT_TRUE(sectionWords(V.Obj.Bytes, SECT_CS_INPUT_REGS).empty());
}

TEST(VGPUShaderInfo, PerFiberMemoryAndFunctionAttribute18) {
  // Kind 15: "main" with attribute 18 has no per-fiber memory on Mk4.
  for (bool Attr : {false, true}) {
    MirModule M;
    ASSERT_TRUE(M.load(stageModule("$r0_a = FADDrr $r1_a, $r1_b, 0"), Mk4));
    llvm::MachineFunction *MF = M.function("main");
    ASSERT_TRUE(M.encode(true, [&](llvm::VGPUEncoderBase &E) {
      E.TM.addFunctionRecord(MF->getFunction(), &MF->getFunction());
      if (Attr)
        E.TM.setFunctionAttr(&MF->getFunction(), 18, 1);
    })) << M.Fatal;
    EXPECT_EQ((sectionWords(M.Obj.Bytes, SECT_SHADER_INFO)[8] >> 11) & 1,
              Attr ? 0u : 1u);
  }
  // A middle-set stage (kind 4) always has per-fiber memory: a "main" that
  // keeps attribute 18 there is an internal error. It keeps it only as the
  // module's one kernel; otherwise the encoder resets the attribute of
  // every function first. (A record with "main" as its own entry counts as
  // a function with recorded callees and resets it too.)
  const struct {
    bool Kernel, Attr, Fatal;
  } Rows[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const auto &R : Rows) {
    std::string Text = stageModule(
        "$r0_a = FADDrr $r1_a, $r1_b, 0",
        R.Kernel ? "  !opencl.kernels = !{!0}\n  !0 = !{ptr @main}\n" : "");
    Text.replace(Text.find("i32 15>"), 7, "i32 4>");
    MirModule M;
    ASSERT_TRUE(M.load(Text, Mk4)) << M.Error;
    llvm::MachineFunction *MF = M.function("main");
    bool Done = M.encode(true, [&](llvm::VGPUEncoderBase &E) {
      E.TM.addFunctionRecord(MF->getFunction(), nullptr);
      if (R.Attr)
        E.TM.setFunctionAttr(&MF->getFunction(), 18, 1);
    });
    EXPECT_EQ(Done, !R.Fatal) << R.Kernel << R.Attr << M.Fatal;
    if (Done) {
      EXPECT_EQ((sectionWords(M.Obj.Bytes, SECT_SHADER_INFO)[8] >> 11) & 1, 1u);
    }
  }
}

} // namespace

namespace {

// A script module (language 7, kind 14) with the kernels Kernels (names)
// each with Params, the globals Extra, and one machine function per kernel.
std::string scriptModule(const std::vector<std::string> &Kernels,
                         const std::string &Params, const std::string &Extra,
                         const std::string &Body = "ret void") {
  std::string IR = "--- |\n  @__vorx_gShaderLang = constant <2 x i32> <i32 7, i32 14>\n" + Extra;
  std::string List;
  for (size_t I = 0; I != Kernels.size(); ++I) {
    IR += "  define void @\"" + Kernels[I] + "\"(" + Params + ") { " + Body + " }\n";
    List += (I ? ", !" : "!") + std::to_string(100 + I);
  }
  IR += "  !opencl.kernels = !{" + List + "}\n";
  for (size_t I = 0; I != Kernels.size(); ++I)
    IR += "  !" + std::to_string(100 + I) + " = !{ptr @\"" + Kernels[I] + "\"}\n";
  IR += "...\n";
  for (const std::string &K : Kernels)
    IR += "---\nname: '" + K + "'\nfailedISel: true\nbody: |\n  bb.0:\n    END 0\n...\n";
  return IR;
}

TEST(VGPURenderScriptSections, KernelTable) {
  const struct {
    const char *Name;
    uint32_t Expansion;
  } Names[] = {{"root.expand4", 4}, {"k.forceexpand2", 2}, {"plain", 1},
               {"k.expand", 1}, {"k.expandx", 1}};
  std::vector<std::string> Kernels;
  for (const auto &N : Names)
    Kernels.push_back(N.Name);
  // in-group (0-2), a remaining argument (3), out-group (4-6), user data
  // (7), two more remaining (8, 9).
  std::string Params = "ptr \"rs_input\" %a, i32 %b, i32 %c, i32 %d, "
                       "ptr \"rs_output\" %e, i32 %f, i32 %g, "
                       "ptr \"rs_user\" %h, i32 %i, i32 %j";
  MirModule M;
  ASSERT_TRUE(M.load(scriptModule(Kernels, Params, ""), Mk4)) << M.Error;
  ASSERT_TRUE(M.encode()) << M.Fatal;
  std::vector<uint32_t> W = sectionWords(M.Obj.Bytes, SECT_RS_KERNEL_TAB);
  ASSERT_EQ(W.size(), 1 + 17 * Kernels.size());
  EXPECT_EQ(W[0], Kernels.size());
  for (size_t K = 0; K != Kernels.size(); ++K) {
    std::vector<uint32_t> E(W.begin() + 1 + 17 * K, W.begin() + 18 + 17 * K);
    EXPECT_EQ(E, (std::vector<uint32_t>{68, 1, 0, 1, 2, 4, 5, 6, 7, 9, 3, 0,
                                        ~0u, Names[K].Expansion, 0, 0, 0}))
        << Names[K].Name;
  }
  // Without "renderscript.global2invokable" there is no name section.
  EXPECT_TRUE(sectionWords(M.Obj.Bytes, SECT_RS_GLOBAL_NAMES).empty());
  EXPECT_EQ(objectTableProblem(M.Obj.Bytes), "");
}

TEST(VGPURenderScriptSections, GlobalTable) {
  std::string Extra =
      "  %struct.rs_allocation.vorx = type { ptr }\n"
      "  @\"img.tex_id\" = global i32 0\n"
      "  @alloc = global %struct.rs_allocation.vorx zeroinitializer\n"
      "  @\"buf.malloc_ptr\" = global ptr null #0\n"
      "  attributes #0 = { \"vgpu.rs.nousage\" }\n"
      "  !renderscript.globals = !{!1}\n  !1 = !{!\"img.tex_id\", i32 1}\n"
      "  !renderscript.global2invokable = !{!2, !3}\n"
      "  !2 = !{!\"buf\", !{!\"setup\", !\"run\"}}\n"
      "  !3 = !{!\"alloc\", !{!\"run\"}}\n";
  MirModule M;
  ASSERT_TRUE(M.load(scriptModule({"k0", "k1"}, "",
                                  Extra, "%v = load ptr, ptr @alloc ret void"),
                     Mk4))
      << M.Error;
  llvm::Module *Mod = M.M.get();
  ASSERT_TRUE(M.encode(true, [&](llvm::VGPUEncoderBase &E) {
    E.ObjModule = Mod;
    for (const char *G : {"img.tex_id", "alloc", "buf.malloc_ptr"})
      E.TM.insertPromotedValue(Mod->getNamedValue(G), 0);
    addRecords(E, {{"img.tex_id", 21, FullSlot + 8, 1},
                   {"alloc", 21, 0, 1, 0, 0, 0, /*in memory*/ 1},
                   {"buf.malloc_ptr", 21, 0, 1, 0, 0, 0, 1}});
  })) << M.Fatal;

  // Names: "setup" and "run", each once.
  std::vector<uint32_t> N = sectionWords(M.Obj.Bytes, SECT_RS_GLOBAL_NAMES);
  ASSERT_GE(N.size(), 2u);
  EXPECT_EQ(N[1], 2u);
  EXPECT_EQ(N[2], (5u + 15) & ~3u);
  EXPECT_EQ(N[3], 5u);

  std::vector<uint32_t> G = sectionWords(M.Obj.Bytes, SECT_RS_GLOBAL_TAB);
  ASSERT_GE(G.size(), 2u);
  EXPECT_EQ(G[0], 4 * G.size());
  EXPECT_EQ(G[1], 3u);
  // The records one after another.
  std::vector<std::vector<uint32_t>> R;
  for (size_t At = 2; At < G.size() && G[At];) {
    R.emplace_back(G.begin() + At, G.begin() + At + G[At] / 4);
    At += G[At] / 4;
  }
  ASSERT_EQ(R.size(), 3u);
  // A register-held global listed with kind 1: stored under its stem.
  EXPECT_EQ(R[0][1], 8u);
  EXPECT_EQ(R[0][5], 3u); // "img"
  EXPECT_EQ(R[0][6], 1u);
  EXPECT_EQ(R[0][7], 0u);
  EXPECT_EQ(R[0][11] & 0xFFFFFF, uint32_t('i' | 'm' << 8 | 'g' << 16));
  // A memory-held allocation: role 26, one element of a pointer's size,
  // the usage word 2, used by both kernels, which it marks.
  EXPECT_EQ(R[1][6], 26u);
  EXPECT_EQ(R[1][2], 1u);
  uint32_t PointerBytes = Mod->getDataLayout().getPointerSize(1);
  EXPECT_EQ(R[1][3], PointerBytes);
  EXPECT_EQ(R[1][4], PointerBytes);
  EXPECT_EQ(R[1][7], 2u);
  EXPECT_EQ(R[1][R[1][9] / 4], 3u);     // kernel mask: k0 and k1
  EXPECT_EQ(R[1][R[1][10] / 4], 1u << 1); // bound to "run"
  std::vector<uint32_t> K = sectionWords(M.Obj.Bytes, SECT_RS_KERNEL_TAB);
  EXPECT_EQ(K[1 + 11] & 2, 2u);
  EXPECT_EQ(K[1 + 17 + 11] & 2, 2u);
  // ".malloc_ptr" takes the bindings of its stem: "setup" and "run".
  EXPECT_EQ(R[2][R[2][10] / 4], 3u);
  EXPECT_EQ(R[2][5], uint32_t(std::strlen("buf.malloc_ptr")) + 1);
  EXPECT_EQ(R[2][7], 0u); // marked as taking no usage word
}

} // namespace

namespace {

// An OpenCL module (language 7, kind 7): main plus the kernels, each with
// Params, one machine function each.
std::string clModule(const std::vector<std::string> &Kernels,
                     const std::string &Params, const std::string &Extra) {
  std::string IR = "--- |\n  @__vorx_gShaderLang = constant <2 x i32> <i32 7, i32 7>\n" +
                   Extra + "  define void @main() { ret void }\n";
  std::string List;
  for (size_t I = 0; I != Kernels.size(); ++I) {
    IR += "  define void @" + Kernels[I] + "(" + Params + ") { ret void }\n";
    List += std::string(I ? ", " : "") + "!" + std::to_string(100 + I);
  }
  if (!Kernels.empty()) {
    IR += "  !opencl.kernels = !{" + List + "}\n";
    for (size_t I = 0; I != Kernels.size(); ++I)
      IR += "  !" + std::to_string(100 + I) + " = !{ptr @" + Kernels[I] +
            ", !200}\n";
    IR += "  !200 = !{!\"arg_name_type\", !\"int*\", !\"float\"}\n";
  }
  IR += "...\n---\nname: main\nfailedISel: true\nbody: |\n  bb.0:\n    END 0\n...\n";
  for (const std::string &K : Kernels)
    IR += "---\nname: " + K + "\nfailedISel: true\nbody: |\n  bb.0:\n"
          "    $r2_a = FADDrr $r1_a, $r1_b, 0\n    END 0\n...\n";
  return IR;
}

TEST(VGPUComputeSections, OpenCLKernelTable) {
  // Without kernels the table is 348 bytes with a count of 0; on Mk2 the
  // work-dimension word is the local-size register + 3.
  std::string Globals = "  @_CL_local_size = global <4 x i32> zeroinitializer\n";
  for (const char *Triple : {Mk4, "mk2av1-unknown-unknown"}) {
    MirModule M;
    ASSERT_TRUE(M.load(clModule({}, "", Globals), Triple)) << M.Error;
    llvm::Module *Mod = M.M.get();
    ASSERT_TRUE(M.encode(true, [&](llvm::VGPUEncoderBase &E) {
      E.ObjModule = Mod;
      addRecords(E, {{"_CL_local_size", 8, llvm::VGPU::R3_a, 4}});
    })) << M.Fatal;
    uint32_t Count = 0;
    std::vector<uint32_t> W = sectionWords(M.Obj.Bytes, SECT_CL_KERNEL_TAB, &Count);
    EXPECT_EQ(Count, 1u);
    ASSERT_EQ(W.size(), 348u / 4);
    EXPECT_EQ(W[0], 0u);
    EXPECT_EQ(W[6], 12u);
    EXPECT_EQ(W[7], Triple == Mk4 ? ~0u : 15u) << Triple;
    EXPECT_EQ(W[14], 16u);
    EXPECT_EQ(W[8], ~0u); // no local id
  }

  // A kernel whose first argument is the debugger's: its type name is the
  // debugger record's, the others are looked up one index lower.
  MirModule K;
  ASSERT_TRUE(K.load(clModule({"k"}, "ptr %__cl_debugger_self, ptr %p, float %f", ""),
                     Mk4))
      << K.Error;
  ASSERT_TRUE(K.encode()) << K.Fatal;
  uint32_t Count = 0;
  std::vector<uint32_t> W = sectionWords(K.Obj.Bytes, SECT_CL_KERNEL_TAB, &Count);
  ASSERT_GT(W.size(), 43u + 3);
  EXPECT_EQ(W[0], 1u);
  std::vector<uint32_t> R(W.begin() + 43, W.end());
  EXPECT_EQ(R[1], 3u);       // arguments
  EXPECT_EQ(R[14], 1u);      // name length
  EXPECT_EQ(R[43] & 0xFF, uint32_t('k'));
  auto text = [&](size_t Byte, size_t Length) {
    std::string S;
    for (size_t I = 0; I != Length; ++I)
      S += char(R[(Byte + I) / 4] >> (8 * ((Byte + I) % 4)));
    return S;
  };
  std::vector<std::string> Types;
  std::vector<uint32_t> Kinds;
  for (size_t At = R[2]; Types.size() != 3 && At / 4 < R.size();) {
    uint32_t Name = R[At / 4 + 8], Type = R[At / 4 + 18];
    Types.push_back(text(At + 144 + Name, Type));
    Kinds.push_back(R[At / 4 + 5]);
    At += R[At / 4];
  }
  EXPECT_EQ(Types, (std::vector<std::string>{"struct.__cl_debugger_params*",
                                             "int*", "float"}));
  EXPECT_EQ(Kinds, (std::vector<uint32_t>{10, 10, 1}));
  EXPECT_EQ(R[0] % 4, 0u);
  // After encoding: the kernel's register count and wave size.
  EXPECT_EQ(R[8], 3u);
  EXPECT_TRUE(R[19] == 8 || R[19] == 16) << R[19];
  EXPECT_EQ(W[14], R[19]);
  EXPECT_EQ(objectTableProblem(K.Obj.Bytes), "");
}

} // namespace
