//===- VGPUObjectWriterTest.cpp - The GPU object around the code ----------===//
//
// Objects from .mir fixtures: the header, the 56-entry table and its layout,
// the debug blob, the module's kernel order, the yield layout and its symbol
// fix-ups, placeholder-only code, the section look-up of the metadata
// context on the result, and vgpu-llc's object output.
//
//===----------------------------------------------------------------------===//

#include "VGPUEncoderTestSupport.h"

#include "llvm/lib/VCC/Metadata/MetadataContext.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/IR/Metadata.h"
#include "llvm/Support/SourceMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

using namespace vgpu_test;
using namespace vcc;

namespace {

const char *const Mk2 = "mk2av1-unknown-unknown";
const char *const Mk3 = "mk3av1-unknown-unknown";
const char *const Mk4 = "mk4kv1-unknown-unknown";

uint32_t word(const std::vector<uint8_t> &B, size_t Offset) {
  return readObjectWord(B.data() + Offset);
}

// A module of declarations only: nothing to encode, every section empty.
std::string emptyModule(const std::string &Extra = "") {
  return "--- |\n  declare void @main()\n" + Extra + "...\n";
}

void expectConsistentTable(const std::vector<uint8_t> &Obj) {
  EXPECT_EQ(objectTableProblem(Obj), "");
}

TEST(VGPUObjectWriter, EmptyObjectHasEveryType) {
  MirModule M;
  ASSERT_TRUE(M.load(emptyModule(), Mk4)) << M.Error;
  ASSERT_TRUE(M.encode()) << M.Fatal;
  const std::vector<uint8_t> &Obj = M.Obj.Bytes;
  expectConsistentTable(Obj);
  ShaderObjectSectionEntry Entry = readShaderSectionEntry(Obj.data() + 48);
  EXPECT_EQ(Entry.offset, 1168u);
  EXPECT_EQ(Entry.size, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Obj.data() + 1168)), "main");
  ShaderObjectSectionEntry Info = readShaderSectionEntry(Obj.data() + 48 + 20);
  EXPECT_EQ(Info.offset, 1176u);
  EXPECT_EQ(Info.size, 80u);
  EXPECT_EQ(Info.count, 1u);
  // Empty sections share the offset of the next one.
  ShaderObjectSectionEntry S2 = readShaderSectionEntry(Obj.data() + 48 + 40);
  EXPECT_EQ(S2.offset, 1256u);
  EXPECT_EQ(S2.size, 0u);
  EXPECT_EQ(S2.elementSize, 168u);
  // The instruction statistics (40) and, on Mk3 and later, the resume
  // counter (8) are always present.
  EXPECT_EQ(Obj.size(), 1256u + 40 + 8);
  ShaderObjectSectionEntry Lines = readShaderSectionEntry(Obj.data() + 48 + 20 * 38);
  EXPECT_EQ(Lines.count, 1u);
  EXPECT_EQ(Lines.size, 0u);
}

TEST(VGPUObjectWriter, SectionElementSizes) {
  const uint32_t Sizes[NumShaderSections] = {
      0, 80, 168, 168, 168, 40, 40, 40, 168, 200, 8, 0, 16, 48, 48, 48, 48, 24, 24,
      8, 168, 44, 12, 56, 28, 48, 68, 168, 0, 0, 0, 0, 16, 16, 48, 48, 8, 16, 0, 100,
      12, 12, 16, 20, 12, 20, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (uint32_t T = 0; T != NumShaderSections; ++T)
    EXPECT_EQ(getSectionElementSize(T), Sizes[T]) << T;
  EXPECT_STREQ(getSectionTypeName(10), "SECT_SHADER_CODE");
  EXPECT_STREQ(getSectionTypeName(55), "SECT_RESERVED_55");
  EXPECT_EQ(getSectionTypeName(56), nullptr);
}

TEST(VGPUObjectWriter, DebugBlobShiftsLaterSections) {
  MirModule M;
  ASSERT_TRUE(M.load(emptyModule(), Mk3));
  ASSERT_TRUE(M.encode(true, [](llvm::VGPUEncoderBase &E) { E.DebugInfoText = "abcde"; }));
  const std::vector<uint8_t> &Obj = M.Obj.Bytes;
  expectConsistentTable(Obj);
  ShaderObjectSectionEntry Debug = readShaderSectionEntry(Obj.data() + 48 + 20 * 31);
  ShaderObjectSectionEntry Clip = readShaderSectionEntry(Obj.data() + 48 + 20 * 32);
  EXPECT_EQ(Debug.size, 5u);
  EXPECT_EQ(Debug.count, 1u);
  EXPECT_EQ(Debug.elementSize, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Obj.data() + Debug.offset), 5), "abcde");
  EXPECT_NE(Clip.offset % 4, 0u);

  // Before Mk3 the blob comes from the module; a non-string operand gives
  // one element of size 0, and Mk3 ignores the metadata.
  struct Case {
    const char *Triple;
    const char *Metadata;
    uint32_t Count, Size;
  } Cases[] = {
      {Mk2, "", 0, 0},
      {Mk2, "  !vdebugger.moduledebuginfo = !{!0}\n  !0 = !{!\"xyz\"}\n", 1, 3},
      {Mk2, "  !vdebugger.moduledebuginfo = !{!0}\n  !0 = !{i32 7}\n", 1, 0},
      {Mk3, "  !vdebugger.moduledebuginfo = !{!0}\n  !0 = !{!\"xyz\"}\n", 0, 0},
  };
  for (const Case &C : Cases) {
    MirModule N;
    ASSERT_TRUE(N.load(emptyModule(C.Metadata), C.Triple)) << N.Error;
    ASSERT_TRUE(N.encode());
    ShaderObjectSectionEntry E = readShaderSectionEntry(N.Obj.Bytes.data() + 48 + 20 * 31);
    EXPECT_EQ(E.count, C.Count) << C.Metadata;
    EXPECT_EQ(E.size, C.Size) << C.Metadata;
  }
}

TEST(VGPUObjectWriter, HeaderWordsAndFlags) {
  struct Case {
    const char *Triple;
    const char *Extra;
    uint32_t Type, App, Gen, Flags;
  } Cases[] = {
      {"mk1av1-unknown-unknown", "", 100, 0, 0, 0x8},
      {Mk2, "", 100, 0, 1, 0x8},
      {Mk3, "", 100, 0, 2, 0x8},
      {Mk4, "", 100, 0, 3, 0x8},
      {"mk5av1-unknown-unknown", "", 100, 0, 4, 0x8},
      {"mk4kv1_64-unknown-unknown", "", 100, 0, 3, 0x11},
      {Mk4, "  !vgpu_uav_sizes_in_elements = !{}\n", 100, 0, 3, 0xA},
      {Mk4, "  !vgpu.dummy.gs = !{}\n", 100, 0, 3, 0xC},
      // OpenCL: bit 1 without the metadata except on Mk3.
      {Mk4, "  @__vorx_gShaderLang = constant <2 x i32> <i32 7, i32 7>\n", 2, 2, 3, 0xA},
      {Mk3, "  @__vorx_gShaderLang = constant <2 x i32> <i32 7, i32 7>\n", 2, 2, 2, 0x8},
      // A RenderScript kernel.
      {Mk4, "  @__vorx_gShaderLang = constant <2 x i32> <i32 7, i32 14>\n", 7, 5, 3, 0xA},
      {Mk4, "  @__vorx_gShaderLang = constant <2 x i32> <i32 1, i32 1>\n", 1, 1, 3, 0x8},
      {Mk4, "  @__vorx_gShaderLang = constant <2 x i32> <i32 0, i32 4>\n", 0, 4, 3, 0x8},
  };
  for (const Case &C : Cases) {
    MirModule M;
    ASSERT_TRUE(M.load(emptyModule(C.Extra), C.Triple)) << M.Error;
    ASSERT_TRUE(M.encode()) << M.Fatal;
    const std::vector<uint8_t> &O = M.Obj.Bytes;
    EXPECT_EQ(word(O, 0), 31u);
    EXPECT_EQ(word(O, 4), 10u);
    EXPECT_EQ(word(O, 8), C.Type) << C.Extra;
    EXPECT_EQ(word(O, 12), C.App) << C.Extra;
    EXPECT_EQ(word(O, 16), C.Gen) << C.Triple;
    EXPECT_EQ(word(O, 28), C.Flags) << C.Triple << " " << C.Extra;
    EXPECT_EQ(word(O, 32), 1u);
    EXPECT_EQ(word(O, 36), M.TM->getSubtargetImpl()->getVGPUTriple().getChipID());
    EXPECT_EQ(word(O, 40), 0u);
    EXPECT_EQ(word(O, 44), 0u);
  }
}

// The object shader type and application type of every language and kind
// code, from the two first-match tables: {language (-1 any), kinds, code}.
struct TypeRow {
  int Language;
  std::vector<unsigned> Kinds; // empty: any kind
  unsigned Code;
};
unsigned firstMatch(const std::vector<TypeRow> &Rows, unsigned Lang,
                    unsigned Kind, unsigned Otherwise) {
  for (const TypeRow &R : Rows)
    if ((R.Language < 0 || unsigned(R.Language) == Lang) &&
        (R.Kinds.empty() ||
         std::find(R.Kinds.begin(), R.Kinds.end(), Kind) != R.Kinds.end()))
      return R.Code;
  return Otherwise;
}

TEST(VGPUObjectWriter, ShaderAndApplicationTypeTables) {
  const std::vector<TypeRow> ShaderTypes = {
      {7, {7}, 2}, {0, {}, 0},       {1, {}, 1},      {2, {}, 3},
      {8, {}, 4},  {4, {12}, 4},     {9, {}, 5},      {4, {13}, 5},
      {7, {11, 15}, 2}, {7, {14}, 7}};
  const std::vector<TypeRow> AppTypes = {
      {7, {7}, 2},
      {-1, {15}, 6},
      {-1, {1}, 1},
      {-1, {0, 2, 3}, 3},
      {-1, {4, 5, 6, 8, 9, 10, 11, 12, 13}, 4},
      {7, {14}, 2}};
  MirModule Host;
  ASSERT_TRUE(Host.load(emptyModule(), Mk4)) << Host.Error;
  llvm::VGPUModuleEncoderPass P(*Host.TM, "", &Host.Obj, 0, 0, false);
  for (unsigned Lang : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u})
    for (unsigned Kind = 0; Kind != 17; ++Kind) {
      llvm::LLVMContext Ctx;
      llvm::SMDiagnostic Diag;
      // Four words as the front ends write them; the third keeps the
      // vector from being all zero.
      std::string IR = "@__vorx_gShaderLang = constant <4 x i32> <i32 " +
                       std::to_string(Lang) + ", i32 " + std::to_string(Kind) +
                       ", i32 1, i32 0>";
      std::unique_ptr<llvm::Module> M = llvm::parseAssemblyString(IR, Diag, Ctx);
      ASSERT_TRUE(M) << Diag.getMessage().str();
      P.setShaderTypeCodes(*M);
      std::string Where = "language " + std::to_string(Lang) + " kind " + std::to_string(Kind);
      unsigned App = firstMatch(AppTypes, Lang, Kind, 0);
      EXPECT_EQ(P.getShaderType(), firstMatch(ShaderTypes, Lang, Kind, 100)) << Where;
      EXPECT_EQ(P.getApplicationType(), App) << Where;
      EXPECT_EQ(P.ConstLimitFlag, App == 6 || App == 4) << Where;
      EXPECT_EQ(P.ExtraConstFlag, App == 4) << Where;
    }
}

TEST(VGPUObjectWriter, KernelsSortBehindOtherFunctions) {
  llvm::LLVMContext Ctx;
  llvm::SMDiagnostic Diag;
  std::unique_ptr<llvm::Module> M = llvm::parseAssemblyString(R"(
    define void @k2() { ret void }
    define void @plain() { ret void }
    define void @k0() { ret void }
    define void @k1() { ret void }
    define void @k0b() { ret void }
    !opencl.kernels = !{!0, !1, !2, !3}
    !0 = !{ptr @k2, !4, !{!"kernel_index", i32 2}}
    !1 = !{ptr @k0, !{!"kernel_index", i32 0}}
    !2 = !{ptr @k1, !{!"kernel_index", i32 1}}
    !3 = !{ptr @k0b, !{!"kernel_index", i32 0}}
    !4 = !{!"other", i32 9}
  )",
                                                               Diag, Ctx);
  ASSERT_TRUE(M) << Diag.getMessage().str();
  llvm::sortKernelsByIndex(*M);
  std::vector<std::string> Order;
  for (llvm::Function &F : *M)
    Order.push_back(F.getName().str());
  EXPECT_EQ(Order, (std::vector<std::string>{"plain", "k0", "k0b", "k1", "k2"}));
}

// The module's stack size is the deepest frame chain a call from outside
// reaches, and each function's size its frame plus its callees' deepest:
// one callable function alone (with and without a declared callee), a
// function that calls an internal helper, and an internal function that
// nothing outside the module calls.
TEST(VGPUObjectWriter, StackSizesFollowTheCallsFromOutside) {
  struct Case {
    const char *Functions;
    bool Helper;
    int64_t Module;
    std::map<std::string, int64_t, std::less<>> Sizes;
  };
  const Case Cases[] = {
      {"define void @main() { ret void }\n", false, 48, {{"main", 48}}},
      {"declare void @ext()\n"
       "define void @main() { call void @ext() ret void }\n",
       false, 48, {{"main", 48}}},
      {"define void @main() { call void @helper() ret void }\n"
       "define internal void @helper() { ret void }\n",
       true, 48 + 32, {{"helper", 32}, {"main", 48 + 32}}},
      {"define internal void @main() { ret void }\n", false, 0, {}},
  };
  for (const Case &C : Cases) {
    std::string Text =
        "--- |\n  target triple = \"mk4kv1-unknown-unknown\"\n"
        "  @__vorx_gShaderLang = constant <4 x i32> <i32 0, i32 1, i32 0, i32 0>\n";
    for (llvm::StringRef Rest = C.Functions; !Rest.empty();) {
      auto [Line, Next] = Rest.split('\n');
      Text += "  " + Line.str() + "\n";
      Rest = Next;
    }
    Text += "...\n---\nname: main\nfailedISel: true\nbody: |\n  bb.0:\n"
            "    END 0\n...\n";
    if (C.Helper)
      Text += "---\nname: helper\nfailedISel: true\nbody: |\n  bb.0:\n"
              "    RETn 0\n...\n";
    MirModule M;
    ASSERT_TRUE(M.load(Text, Mk4)) << M.Error << "\n" << Text;
    M.function("main")->getFrameInfo().setStackSize(48);
    if (C.Helper)
      M.function("helper")->getFrameInfo().setStackSize(32);
    ASSERT_TRUE(M.encode()) << M.Fatal << M.Sink;
    const llvm::VGPUObjGenState &S = M.TM->getObjGenState();
    EXPECT_EQ(S.ModuleStackSize, C.Module) << C.Functions;
    EXPECT_EQ(S.CallStackSizes, C.Sizes) << C.Functions;
  }
}

TEST(VGPUObjectWriter, CallSupportQuery) {
  struct Case {
    const char *IR;
    bool Needs;
  } Cases[] = {
      {"define void @main() { ret void }", false},
      // Calls to declarations and ordinary intrinsics need nothing.
      {"declare void @ext()\n"
       "define void @main() { call void @ext() ret void }",
       false},
      {"declare float @llvm.fabs.f32(float)\n"
       "define void @main() { %a = call float @llvm.fabs.f32(float 1.0) ret void }",
       false},
      {"define void @h() { ret void }\n"
       "define void @main() { call void @h() ret void }",
       true},
      {"declare i32 @llvm.vgpu.get.kek.work.group.size()\n"
       "define void @main() { %a = call i32 @llvm.vgpu.get.kek.work.group.size() ret void }",
       true},
      {"declare void @llvm.vgpu.calculateprtuavoffset()\n"
       "define void @main() { call void @llvm.vgpu.calculateprtuavoffset() ret void }",
       true},
      {"define void @main() #0 { ret void }\n"
       "attributes #0 = { \"_enqueued_block_invoker_\" }",
       true},
      // Only defined functions count.
      {"declare void @inv() #0\n"
       "define void @main() { ret void }\n"
       "attributes #0 = { \"_enqueued_block_invoker_\" }",
       false},
  };
  for (const Case &C : Cases) {
    llvm::LLVMContext Ctx;
    llvm::SMDiagnostic Diag;
    std::unique_ptr<llvm::Module> M = llvm::parseAssemblyString(C.IR, Diag, Ctx);
    ASSERT_TRUE(M) << Diag.getMessage().str() << "\n" << C.IR;
    EXPECT_EQ(llvm::VGPU::moduleNeedsCallSupport(*M), C.Needs) << C.IR;
  }
}

// Encodes a text of the yield layout on Mk3 with yields supported and main
// recorded as its own function.
void encodeYieldLayout(MirModule &M, const std::string &Text) {
  ASSERT_TRUE(M.load(Text, Mk3)) << M.Error;
  M.TM->getObjGenState().YieldSupport = true;
  llvm::Function *Main = M.M->getFunction("main");
  M.TM->addFunctionRecord(*Main, Main);
  M.TM->setFunctionAttr(Main, 6, 1);
  ASSERT_TRUE(M.encode()) << M.Fatal << M.Sink;
}

TEST(VGPUObjectWriter, YieldFunctionsComeFirst) {
  MirModule M;
  ASSERT_NO_FATAL_FAILURE(
      encodeYieldLayout(M, readEncoderFixture("yield-layout.mir")));
  std::vector<uint64_t> W = M.words();
  // save: 0-1, restore: 2-4, main: 5-8 (bb.0), 9-10 (bb.1), 11-12 (bb.2).
  ASSERT_EQ(W.size(), 13u);
  EXPECT_EQ(uint32_t(W[0] >> 32) >> 29, 0u); // NOP
  EXPECT_EQ(((W[1] >> 32) >> 23) & 15, 6u); // END of the save function
  EXPECT_EQ(((W[4] >> 32) >> 23) & 15, 6u); // END of the restore function
  // Yield_3 sits at 9: YieldRetAddrArray + 3 becomes 10.
  EXPECT_EQ(uint32_t(W[5]), 10u);
  // The END at 12 gives YieldKernelEndAddr 12 - 1.
  EXPECT_EQ(uint32_t(W[6]), 11u);
  // No stack in the restore function.
  EXPECT_EQ(uint32_t(W[7]), 0u);
  // main_BB1 is at 9: the jump at 8 goes one ahead, the one at 10 back to
  // main (its start block, at 5).
  EXPECT_EQ(int32_t(W[8]), 1);
  EXPECT_EQ(int32_t(W[10]), -5);
  // The start blocks' first words carry (sy) except main's on Mk3.
  EXPECT_EQ((W[0] >> 60) & 1, 1u);
  EXPECT_EQ((W[2] >> 60) & 1, 1u);
  EXPECT_EQ((W[5] >> 60) & 1, 0u);
}

TEST(VGPUObjectWriter, YieldLabelLateInItsBlock) {
  // Three NOPs before the first yield: it sits in the back half of its
  // block, and its label at 9 + 3.
  std::string Text = readEncoderFixture("yield-layout.mir");
  size_t At = Text.find("  bb.1:\n");
  ASSERT_NE(At, std::string::npos);
  Text.insert(At + 8, "    NOP 0, 0\n    NOP 0, 0\n    NOP 0, 0\n");
  MirModule M;
  ASSERT_NO_FATAL_FAILURE(encodeYieldLayout(M, Text));
  std::vector<uint64_t> W = M.words();
  ASSERT_EQ(W.size(), 16u);
  EXPECT_EQ(uint32_t(W[5]), 13u); // YieldRetAddrArray + 3
  EXPECT_EQ(uint32_t(W[6]), 14u); // YieldKernelEndAddr: the END at 15, less one
  EXPECT_EQ(int32_t(W[13]), -8);  // bb.1's jump back to main at 5
}

TEST(VGPUObjectWriter, YieldHackReplacesYields) {
  auto countYields = [](llvm::MachineFunction &MF) {
    unsigned N = 0;
    for (auto &MBB : MF)
      for (auto &MI : MBB)
        N += MI.getOpcode() == llvm::VGPU::YIELD;
    return N;
  };
  auto &Opts = llvm::cl::getRegisteredOptions();
  ASSERT_TRUE(Opts.count("enable-mk3-yield-hlm-hack"));
  auto *Hack = static_cast<llvm::cl::opt<bool> *>(Opts["enable-mk3-yield-hlm-hack"]);
  for (bool On : {false, true}) {
    MirModule M;
    ASSERT_TRUE(M.load(readEncoderFixture("yield-layout.mir"), Mk3)) << M.Error;
    M.TM->getObjGenState().YieldSupport = true;
    llvm::Function *Main = M.M->getFunction("main");
    M.TM->addFunctionRecord(*Main, Main);
    M.TM->setFunctionAttr(Main, 6, 1);
    Hack->setValue(On);
    bool Ok = M.encode();
    Hack->setValue(false);
    ASSERT_TRUE(Ok) << M.Fatal;
    EXPECT_EQ(countYields(*M.function("main")), On ? 0u : 2u);
    std::vector<uint64_t> W = M.words();
    ASSERT_EQ(W.size(), 13u);
    if (On) {
      // The yield at 9 jumps to the save function at 0; the save
      // function's END became a NOP.
      EXPECT_EQ(((W[9] >> 32) >> 23) & 15, 2u);
      EXPECT_EQ(int32_t(W[9]), -9);
      EXPECT_EQ((W[1] >> 61), 0u);
      EXPECT_EQ(((W[1] >> 32) >> 23) & 15, 0u);
    } else {
      EXPECT_EQ(((W[9] >> 32) >> 23) & 15, 7u); // YIELD, sub-operation 23
    }
  }
}

TEST(VGPUObjectWriter, PlaceholderOnlyCodeIsOneWord) {
  MirModule M;
  ASSERT_TRUE(M.load(readEncoderFixture("placeholders.mir"), Mk3)) << M.Error;
  M.TM->getObjGenState().OnlyPlaceholderCode = true;
  ASSERT_TRUE(M.encode()) << M.Fatal;
  std::vector<uint64_t> W = M.words();
  ASSERT_EQ(W.size(), 1u);
  EXPECT_EQ(((W[0] >> 32) >> 23) & 15, 6u);
  expectConsistentTable(M.Obj.Bytes);

  // On Mk2 the placeholders keep their words.
  MirModule Old;
  ASSERT_TRUE(Old.load(readEncoderFixture("placeholders.mir"), Mk2));
  Old.TM->getObjGenState().OnlyPlaceholderCode = true;
  ASSERT_TRUE(Old.encode());
  EXPECT_EQ(Old.words().size(), 3u);
}

// The metadata context's look-ups on objects, also corrupt ones.
struct Reports {
  std::string Text;
  static Reports &get() {
    static Reports R;
    return R;
  }
  static void add(uint32_t, const char *T) { get().Text += T; }
};

TEST(VGPUObjectWriter, MetadataContextFindsSections) {
  MirModule M;
  ASSERT_TRUE(M.load(readEncoderFixture("two-functions.mir"), Mk4)) << M.Error;
  ASSERT_TRUE(M.encode()) << M.Fatal << M.Sink;
  std::vector<uint8_t> Obj = M.Obj.Bytes;
  Reports &R = Reports::get();
  auto context = [&](MetadataContext &C, const std::vector<uint8_t> &Bytes) {
    R.Text.clear();
    C.setReporter(1, Reports::add);
    C.setObject(Bytes.data(), uint32_t(Bytes.size()));
  };
  MetadataContext C;
  context(C, Obj);
  ASSERT_NE(C.getObjectHeader(), nullptr);
  EXPECT_EQ(C.getObjectHeader()->sectionCount, 56u);
  for (uint32_t T : {0u, 27u, 55u}) {
    const uint8_t *Data = nullptr;
    ShaderObjectSectionEntry E;
    EXPECT_EQ(C.findSection(T, &Data, &E), 0u) << T;
    EXPECT_EQ(E.type, T);
    EXPECT_EQ(Data, Obj.data() + E.offset);
  }
  const uint8_t *Code = nullptr;
  ShaderObjectSectionEntry CodeEntry;
  ASSERT_EQ(C.findSection(SECT_SHADER_CODE, &Code, &CodeEntry), 0u);
  EXPECT_EQ(CodeEntry.count, 9u);
  EXPECT_EQ(MetadataContext::getSectionElement(Code, CodeEntry, 9), nullptr);
  EXPECT_EQ(MetadataContext::getSectionElement(Code, CodeEntry, 8), Code + 64);
  // A single-element look-up of the 9-word code section, also from the cache.
  EXPECT_EQ(C.findSection(SECT_SHADER_CODE, &Code), 5u);
  EXPECT_EQ(R.Text, "Expected a section count of one in object binary.\n");
  EXPECT_EQ(C.findSection(SECT_SHADER_INFO, &Code), 0u);
  EXPECT_EQ(C.findSection(56, &Code), 5u);

  struct Corrupt {
    size_t At;
    uint32_t Value;
    uint32_t Type;
    const char *Message;
  } Cases[] = {
      {24, 0, 10, "Unable to read object header, compilation failed?\n"},
      {48 + 20 * 10 + 4, 0x7FFFFFF0, 10, "Could not find necessary section in object binary.\n"},
      {48 + 20 * 10 + 8, 20, 10, "Could not find necessary section in object binary.\n"},
      {48 + 20 * 10, 11, 10, "Could not find necessary section in object binary.\n"},
      {24, 1000, 1, "Unable to read object header, compilation failed?\n"},
  };
  for (const Corrupt &K : Cases) {
    std::vector<uint8_t> Bad = Obj;
    writeObjectWord(Bad.data() + K.At, K.Value);
    MetadataContext D;
    context(D, Bad);
    const uint8_t *Data = nullptr;
    ShaderObjectSectionEntry E;
    EXPECT_EQ(D.findSection(K.Type, &Data, &E), 5u) << K.At;
    EXPECT_EQ(R.Text, K.Message) << K.At;
  }
  std::vector<uint8_t> Short(Obj.begin(), Obj.begin() + 40);
  MetadataContext S;
  context(S, Short);
  EXPECT_EQ(S.getObjectHeader(), nullptr);
}

TEST(VGPUObjectWriter, ToolWritesTheSameObject) {
  std::string Tool = std::string(VGLC_BINARY_DIR) + "/tools/vgpu-llc/vgpu-llc";
  std::string Fixture =
      std::string(VGLC_SOURCE_DIR) + "/tests/llvm/lib/Target/Pelix/encoder/two-functions.mir";
  std::string Out = std::string(VGLC_BINARY_DIR) + "/tests/llvm/lib/Target/Pelix/two-functions.o";
  std::remove(Out.c_str());
  std::string Cmd = Tool + " -filetype=obj -o " + Out + " " + Fixture;
  ASSERT_EQ(std::system(Cmd.c_str()), 0) << Cmd;
  std::ifstream In(Out, std::ios::binary);
  std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  // The tool's fixture triple is the module's own.
  MirModule M;
  ASSERT_TRUE(M.load(readEncoderFixture("two-functions.mir"), Mk4));
  ASSERT_TRUE(M.encode());
  EXPECT_EQ(Bytes, M.Obj.Bytes);
  std::remove(Out.c_str());
}

} // namespace
