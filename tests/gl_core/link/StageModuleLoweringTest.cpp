// What follows the lowering chain of a stage module: buffer accesses of
// run-time descriptor sets split per set, the uniforms and the default block
// placed from the constant-buffer records, and the output slots of a
// producer whose fragment inputs are packed.
#include "FileCheckText.h"
#include "LinkerAccess.h"
#include "StageModuleFixture.h"

#include "llvm/VGPU/PassDisabling.h"

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace vglc_test;
using namespace llvm;

namespace {

std::string readFixture(const char *Name) {
  std::ifstream In(std::string(VGLC_SOURCE_DIR) + "/tests/gl_core/link/" + Name);
  return std::string(std::istreambuf_iterator<char>(In),
                     std::istreambuf_iterator<char>());
}

TEST(VariableDescriptorSets, SelectAndSwitch) {
  StageModule S;
  std::string Fixture = readFixture("variable-descriptor-sets.ll");
  ASSERT_FALSE(Fixture.empty());
  LLVMModuleUpdater &U = S.parse(Fixture, VGLC_STAGE_FRAGMENT);
  TInfoSink Sink{TInfoSink::KeepText};
  EXPECT_TRUE(U.splitVariableDescriptorSets(&Sink));
  EXPECT_EQ(S.verify(), "");
  EXPECT_TRUE(fileCheck(S.text(), Fixture)) << S.text();
  EXPECT_EQ(Sink.getText(), std::string(LLVMModuleUpdater::getVariableSetsWarning()) + "\n");
  // The insertion block is the block behind the last split.
  ASSERT_NE(U.insertBlock, nullptr);
  EXPECT_EQ(U.insertBlock->front().getName(), "w");

  // Nothing left to split: no change and no warning.
  TInfoSink Again{TInfoSink::KeepText};
  std::string Before = S.text();
  EXPECT_FALSE(U.splitVariableDescriptorSets(&Again));
  EXPECT_EQ(S.text(), Before);
  EXPECT_EQ(Again.getText(), "");
}

// Uniform, member and block records whose descriptors the test owns.
struct UniformRecords {
  VGLC_GLSL_BLOCK_MEMBER BlockPlace[3] = {};
  VGLC_GLSL_SYMBOL Blocks[3] = {};
  VGLC_GLSL_BLOCK_MEMBER UniformPlace[2] = {};
  VGLC_GLSL_SYMBOL Uniforms[2] = {};
  VGLC_GLSL_BLOCK_MEMBER MemberPlace[2] = {};
  VGLC_GLSL_SYMBOL Members[2] = {};
  VGLC_GLSL_SYMBOLDATA Data = {};

  UniformRecords() {
    // Block 0 an ordinary block at 16, block 1 the default block, block 2
    // unplaced.
    BlockPlace[0].offset = 16;
    BlockPlace[2].offset = 0xFFFFFFFFu;
    Blocks[1].kindWord = 15;
    for (int I = 0; I < 3; ++I)
      Blocks[I].blockMember = &BlockPlace[I];
    Uniforms[0].location = 2u << 16 | 7;
    Uniforms[1].location = 0xFFFEu << 16; // location -2
    UniformPlace[0].offset = UniformPlace[1].offset = 0x55;
    MemberPlace[0] = {&Blocks[0], nullptr, 0, 4, 4, {0, 0}, 0};
    MemberPlace[1] = {&Blocks[2], nullptr, 0, 8, 4, {0, 0}, 0};
    for (int I = 0; I < 2; ++I) {
      Uniforms[I].blockMember = &UniformPlace[I];
      Members[I].blockMember = &MemberPlace[I];
    }
    Data.symbols[2] = Blocks;
    Data.active[2] = Data.allocated[2] = 3;
    Data.symbols[3] = Uniforms;
    Data.active[3] = Data.allocated[3] = 2;
    Data.symbols[9] = Members;
    Data.active[9] = Data.allocated[9] = 2;
  }
};

TEST(StageModuleLowering, UniformPlacesAndDefaultBlockSize) {
  StageModule S;
  LLVMModuleUpdater &U = S.parse(R"(
@u = addrspace(8388609) global <4 x float> zeroinitializer
@v = addrspace(8388610) global <4 x float> zeroinitializer
!vtarn_cb_locations = !{!0, !1, !2}
!vtarn_default_ubo_size = !{!3, !4}
!0 = !{ptr addrspace(8388609) @u, <7 x i32> <i32 3, i32 2, i32 48, i32 0, i32 16, i32 0, i32 0>}
!1 = !{ptr addrspace(8388610) @v, <7 x i32> <i32 3, i32 -2, i32 64, i32 0, i32 16, i32 0, i32 0>}
!2 = !{i32 5}
!3 = !{i32 96}
!4 = !{i32 12}
)",
                                 VGLC_STAGE_VERTEX);
  UniformRecords R;
  U.computeDefaultUboSize(R.Data);
  // Each uniform by its (signed) location; the record that is no
  // named pointer is passed over.
  EXPECT_EQ(R.UniformPlace[0].offset, 48u);
  EXPECT_EQ(R.UniformPlace[1].offset, 64u);
  // Members behind their block's offset; an unplaced block keeps them
  // unplaced.
  EXPECT_EQ(R.MemberPlace[0].offset, 20u);
  EXPECT_EQ(R.MemberPlace[1].offset, 0xFFFFFFFFu);
  // The first size node sizes the default block only.
  EXPECT_EQ(R.BlockPlace[1].size, 96u);
  EXPECT_EQ(R.BlockPlace[0].size, 0u);
  EXPECT_EQ(R.BlockPlace[2].size, 0u);
}

TEST(StageModuleLowering, ScratchNamedConstant) {
  StageModule S;
  VGLC_GLSL_SYMBOL Constants[3] = {};
  Constants[0].location = 34;
  Constants[1].location = 5u << 16 | 36;
  Constants[2].location = 35;
  VGLC_GLSL_SYMBOLDATA D = {};
  D.symbols[5] = Constants;
  D.active[5] = D.allocated[5] = 3;
  LLVMModuleUpdater &U = S.parse("!vgpu.global.scratch.mem.used = !{!0}\n"
                                 "!0 = !{i32 4096}\n",
                                 VGLC_STAGE_COMPUTE);
  U.recordScratchSize(D);
  EXPECT_EQ(Constants[0].kindWord, 0u);
  EXPECT_EQ(Constants[1].kindWord, 4096u);
  EXPECT_EQ(Constants[2].kindWord, 0u);

  // No size recorded: the record stays.
  Constants[1].kindWord = 0;
  LLVMModuleUpdater &V = S.parse("", VGLC_STAGE_COMPUTE);
  V.recordScratchSize(D);
  EXPECT_EQ(Constants[1].kindWord, 0u);
}

// A symbol node of the output or input list: global, kind, layout, code.
std::string symbolNode(const char *Global, uint32_t Kind, uint64_t Layout,
                       uint32_t Code) {
  return std::string("!{ptr @") + Global + ", i32 " + std::to_string(Kind) +
         ", i32 0, i64 " + std::to_string(Layout) + ", i32 " +
         std::to_string(Code << 8) +
         ", i32 0, i32 undef, i32 0, i32 0, i32 0}";
}

uint64_t placed(uint32_t Location, uint32_t Slot) {
  return uint64_t(Location) | uint64_t(Slot) << 44 | uint64_t(1) << 60;
}

TEST(StageModuleLowering, PositionSlots) {
  struct Case {
    const char *Name;
    bool Expanded;
    uint32_t Views;
    // Slots of: the varying at 8, the first position (130), a further
    // position (152), another of the family (207), 208, 209.
    uint32_t Slots[6];
  };
  // The varying takes the fragment input's slot 12; the base is 12 plus
  // the varying's operand 4 (0 here). The further positions count up from
  // the base by 4; the first position sits 4 (or 4 per view) above it.
  const Case Cases[] = {
      {"one view", false, 0, {12, 16, 12, 16, 17, 21}},
      {"expanded to three views", true, 3, {12, 24, 12, 16, 25, 29}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    StageModule S;
    std::string Producer =
        "@var = global <4 x float> zeroinitializer\n"
        "@pos = global <4 x float> zeroinitializer\n"
        "@pos1 = global <4 x float> zeroinitializer\n"
        "@p207 = global <4 x float> zeroinitializer\n"
        "@p208 = global <4 x float> zeroinitializer\n"
        "@p209 = global <4 x float> zeroinitializer\n"
        "@__vorx_DXMetaInfo = constant [42 x i32] [i32 0" +
        [&] {
          std::string W;
          for (int I = 1; I < 42; ++I)
            W += I == 30 ? ", i32 " + std::to_string(C.Views) : ", i32 0";
          return W;
        }() +
        "]\n!vgpu.symbols.output = !{!0, !1, !2, !3, !4, !5}\n"
        "!0 = " + symbolNode("p209", 9, 24, 209) + "\n" +
        "!1 = " + symbolNode("pos", 9, 0, 130) + "\n" +
        "!2 = " + symbolNode("var", 9, 8, 0) + "\n" +
        "!3 = " + symbolNode("pos1", 9, 4, 152) + "\n" +
        "!4 = " + symbolNode("p208", 9, 20, 208) + "\n" +
        "!5 = " + symbolNode("p207", 9, 16, 207) + "\n";
    std::string Fragment =
        "@in = global <4 x float> zeroinitializer\n"
        "@unplaced = global <4 x float> zeroinitializer\n"
        "!vgpu.symbols.input = !{!0, !1}\n"
        "!0 = " + symbolNode("in", 9, placed(8, 12), 0) + "\n" +
        "!1 = " + symbolNode("unplaced", 9, 4, 0) + "\n";
    S.parse(Producer, VGLC_STAGE_VERTEX);
    std::unique_ptr<Module> P = std::move(S.M);
    S.parse(Fragment, VGLC_STAGE_FRAGMENT);
    TInfoSink Sink{TInfoSink::KeepText};
    vglc::FixtureLinker L(S.Ctx, &Sink);
    vglc::LinkerTestAccess::positionFlags(L)[5] = C.Expanded;
    L.assignPositionSlots(*P, *S.M);

    std::map<std::string, uint64_t> Layouts;
    NamedMDNode *Out = P->getNamedMetadata("vgpu.symbols.output");
    for (MDNode *N : Out->operands()) {
      vgpu::VGPUSymbolInfo Info;
      vgpu::decodeSymbolInfo(N, Info);
      Layouts[Info.value->getName().str()] = Info.layout;
    }
    const char *Names[6] = {"var", "pos", "pos1", "p207", "p208", "p209"};
    const uint32_t Locations[6] = {8, 0, 4, 16, 20, 24};
    for (int I = 0; I < 6; ++I)
      EXPECT_EQ(Layouts[Names[I]], placed(Locations[I], C.Slots[I])) << Names[I];
  }
}

// Dead-store elimination in the lowering chain: a dead store is removed; a
// module that writes only through the GPU's own intrinsics skips the pass
// unless its run is watched (here: counted for turning passes off) or an
// intrinsic touches its pointer arguments alone, a location the pass can name.
TEST(StageModuleLowering, DeadStoresOnlyWhereThereCanBeAny) {
  struct Case {
    const char *Name;
    const char *Body;
    bool Watched;
    bool Runs;
  };
  const char *const DeadStore = "  %a = alloca i32\n  store i32 1, ptr %a\n";
  const char *const ArgWrite =
      "  call void @llvm.vgpu.global.fset.reg.p0f32.f32(ptr @o, float 1.0, "
      "i32 0, i32 1) memory(argmem: write)\n";
  const char *const Register =
      "  call void @llvm.vgpu.global.fset.reg.p0f32.f32(ptr @o, float 1.0, "
      "i32 0, i32 1)\n";
  const Case Cases[] = {
      {"dead store", DeadStore, false, true},
      {"register write only", Register, false, false},
      {"register write, pass counted", Register, true, true},
      {"argument-only write", ArgWrite, false, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    StageModule S;
    S.parse(std::string("@o = global float 0.0\n"
                        "declare void @llvm.vgpu.global.fset.reg.p0f32.f32("
                        "ptr, float, i32, i32)\n"
                        "define void @main() {\n") +
                C.Body + "  ret void\n}\n",
            VGLC_STAGE_FRAGMENT);
    LLVMContext &Ctx = S.M->getContext();
    vgpu::setTurnOffMap(Ctx, vgpu::buildTurnOffMap(
                                 C.Watched ? std::vector<std::string>{"dse:9"}
                                           : std::vector<std::string>{}));
    TInfoSink Sink{TInfoSink::KeepText};
    vglc::FixtureLinker L(S.Ctx, &Sink);
    VGLC_SRCSHADER_IRSHADER Shader{};
    vglc::LinkerTestAccess::setStages(L, {VGLC_STAGE_FRAGMENT});
    vglc::LinkerTestAccess::setShader(L, 0, &Shader);
    vglc::LinkerTestAccess::setModule(L, 0, S.M.get());
    ASSERT_EQ(L.runLoweringChain(0, nullptr), 0u);
    const std::vector<std::string> &Chain = L.getLoweringChain(0);
    EXPECT_EQ(std::count(Chain.begin(), Chain.end(), "dse"), C.Runs ? 1 : 0);
    EXPECT_EQ(S.text().find("store"), std::string::npos) << S.text();
    EXPECT_EQ(S.text().find("call void @llvm.vgpu") != std::string::npos,
              C.Body != DeadStore);
  }
}

} // namespace
