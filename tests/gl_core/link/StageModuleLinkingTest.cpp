// The small steps of the stage-module link on modules built here: the loop
// test of "main", the sample-index input of a fragment stage, and the
// primitive-identifier reservation kept and dropped by stage pair.
#include "LinkFixture.h"
#include "LinkerAccess.h"
#include "StageModuleFixture.h"

#include "llvm/VGPU/VGPUAssert.h"

using namespace vglc_test;
using namespace llvm;

namespace {

TEST(StageModuleLinking, MainHasCycleNeedsThreeBlocks) {
  struct Case {
    const char *Name;
    const char *Body;
    bool Cycle;
  };
  const Case Cases[] = {
      {"two blocks with a back edge",
       "entry:\n  br label %l\nl:\n  br i1 %c, label %l, label %l\n", false},
      {"three-block loop",
       "entry:\n  br label %h\nh:\n  br label %b\nb:\n  br i1 %c, label %h, "
       "label %x\nx:\n  ret void\n",
       true},
      {"three blocks without a loop",
       "entry:\n  br i1 %c, label %a, label %b\na:\n  br label %b\nb:\n  ret "
       "void\n",
       false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    StageModule S;
    LLVMModuleUpdater &U = S.parse(
        std::string("define void @main(i1 %c) {\n") + C.Body + "}\n",
        VGLC_STAGE_FRAGMENT);
    EXPECT_EQ(U.mainHasCycle(), C.Cycle);
  }
  StageModule S;
  LLVMModuleUpdater &U = S.parse("", VGLC_STAGE_FRAGMENT);
  EXPECT_THROW(U.mainHasCycle(), vgpu::FatalError);
}

TEST(StageModuleLinking, SampleIndexInputRules) {
  struct Case {
    const char *Name;
    uint32_t Kind, High, Format;
    bool ReadsPosition;
    bool Added;
  };
  const Case Cases[] = {
      {"flat inputs only", 9, 1u << 21, 0x40004, false, true},
      {"sample index read", 4, 0, 0x49004, false, false},
      {"interpolated per mode 2", 9, 2u << 21, 0x40004, false, false},
      {"position read", 9, 1u << 21, 0x40004, true, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    StageModule S;
    std::string Text =
        "@v = global float 0.0\n"
        "declare float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr, i32, i32)\n"
        "declare <4 x float> @llvm.vgpu.rgetpos()\n"
        "define void @main() {\n  %s = alloca float\n"
        "  %r = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @v, i32 0, "
        "i32 1)\n" +
        std::string(C.ReadsPosition ? "  %p = call <4 x float> @llvm.vgpu.rgetpos()\n"
                                    : "") +
        "  store float %r, ptr %s\n  ret void\n}\n"
        "!vgpu.symbols.input = !{!0}\n"
        "!0 = !{ptr @v, i32 " + std::to_string(C.Kind) + ", i32 1, i64 " +
        std::to_string(uint64_t(C.High) << 32) + ", i32 " +
        std::to_string(C.Format) + ", i32 0, i32 undef, i32 0, i32 0, i32 0}\n";
    LLVMModuleUpdater &U = S.parse(Text, VGLC_STAGE_FRAGMENT);
    EXPECT_EQ(U.addSampleIDInput(), C.Added);
    EXPECT_EQ(S.verify(), "");
    GlobalVariable *G = S.global(vgpu::contract::SampleID);
    EXPECT_EQ(G != nullptr, C.Added);
    if (!C.Added)
      continue;
    std::vector<vgpu::VGPUSymbolInfo> Inputs = S.symbols(vgpu::contract::SymbolsInput);
    ASSERT_EQ(Inputs.size(), 2u);
    EXPECT_EQ(Inputs[1].value, G);
    EXPECT_EQ(Inputs[1].kind, 4u);
    EXPECT_EQ(Inputs[1].field4, 0x49004u);
    ASSERT_EQ(Inputs[1].fieldList.size(), 1u);
    EXPECT_EQ(Inputs[1].fieldList[0], 144u);
    // The read goes after the alloca and the register reads of the entry.
    std::vector<CallInst *> Reads = S.calls("llvm.vgpu.global.iget.reg.i16");
    ASSERT_EQ(Reads.size(), 1u);
    EXPECT_TRUE(isa<StoreInst>(Reads[0]->getNextNode()));
  }
}

// Stage modules with or without the reservation marker and the
// primitive-identifier bit.
struct Stages {
  StageModule Modules[3];
  std::unique_ptr<vglc::FixtureLinker> L;
  Stages(std::initializer_list<uint32_t> Codes, std::initializer_list<bool> Marker,
         std::initializer_list<bool> Uses) {
    L = std::make_unique<vglc::FixtureLinker>(Modules[0].Ctx, &Modules[0].Sink);
    vglc::LinkerTestAccess::setStages(*L, Codes);
    uint32_t I = 0;
    auto M = Marker.begin();
    auto U = Uses.begin();
    for (uint32_t Code : Codes) {
      std::string Text = "@__vorx_DXMetaInfo = constant <42 x i32> <";
      for (unsigned W = 0; W < 42; ++W)
        Text += std::string(W ? ", " : "") + "i32 " + (W == 25 && *U ? "8" : "0");
      Text += ">\n";
      if (*M)
        Text += "!vgpu.need.reserve.primitiveID = !{}\n";
      Modules[I].parse(Text, int32_t(Code));
      vglc::LinkerTestAccess::setModule(*L, I, Modules[I].M.get());
      ++I, ++M, ++U;
    }
  }
  bool kept(uint32_t I) {
    L->dropUnneededPrimitiveIdReservation(I);
    return Modules[I].M->getNamedMetadata(
               vgpu::contract::NeedReservePrimitiveID) != nullptr;
  }
};

TEST(StageModuleLinking, PrimitiveIdReservationKeptAndDropped) {
  constexpr uint32_t V = VGLC_STAGE_VERTEX, F = VGLC_STAGE_FRAGMENT,
                     G = VGLC_STAGE_GEOMETRY, C = VGLC_STAGE_TESS_CONTROL,
                     E = VGLC_STAGE_TESS_EVAL;
  {
    Stages S({V, F}, {true, false}, {false, false});
    EXPECT_FALSE(S.kept(0)) << "vertex feeding the fragment stage";
  }
  {
    Stages S({V, F}, {true, false}, {true, false});
    EXPECT_TRUE(S.kept(0)) << "vertex reading it itself";
  }
  {
    Stages S({V, G, F}, {true, true, false}, {false, false, false});
    EXPECT_TRUE(S.kept(0)) << "geometry stage still reserving it";
  }
  {
    Stages S({C, E, G}, {true, false, false}, {false, false, true});
    EXPECT_TRUE(S.kept(0)) << "the stage after the next reads it";
  }
  {
    Stages S({E, F}, {true, false}, {false, true});
    EXPECT_FALSE(S.kept(0)) << "evaluation feeding a fragment stage";
  }
  {
    Stages S({V}, {true}, {false});
    EXPECT_TRUE(S.kept(0)) << "the last stage";
  }
}

} // namespace
