// The small steps of the stage-module link on modules built here: the loop
// test of "main", the sample-index input of a fragment stage, and the
// primitive-identifier reservation kept and dropped by stage pair, and the
// global-value mapping of a compiled stage's registers.
#include "LinkFixture.h"
#include "LinkerAccess.h"
#include "StageModuleFixture.h"

#include "llvm/VGPU/VGPUAssert.h"

using namespace vglc_test;
using namespace llvm;

namespace {

// Each body is wrapped into a "main" taking the condition %c. A block that branches to itself in a
// two-block function counts as no cycle, although control can return to it, so callers may not
// read false as proof of a loop-free function. From three blocks on, the answer depends on a real
// back edge.
TEST(StageModuleLinking, MainHasCycleNeedsThreeBlocks) {
  struct Case {
    const char *Name;
    const char *Body;
    bool Cycle;
  };
  // The first body has the blocks entry and l, with l its own successor, and gives false. The
  // second runs entry, h, b and back to h, and gives true. The third has three blocks as well but
  // only forward branches, which shows that the block count alone does not give true.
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
  // Empty text parses into a valid module that has no functions. Without a "main" the query ends
  // in a fatal error instead of answering false.
  StageModule S;
  LLVMModuleUpdater &U = S.parse("", VGLC_STAGE_FRAGMENT);
  EXPECT_THROW(U.mainHasCycle(), vgpu::FatalError);
}

// A sample-index input is added only when the one register input of "main" allows it and nothing
// in the function already rules it out. The return value, the new global and the new node of the
// input list must agree: all present or all absent.
TEST(StageModuleLinking, SampleIndexInputRules) {
  struct Case {
    const char *Name;
    uint32_t Kind, High, Format;
    bool ReadsPosition;
    bool Added;
  };
  // Rows two to four each hold one reason to refuse. In the format word, bits 8-15 are the type
  // code: 0x49004 gives 0x90, which is 144, while 0x40004 gives 0. High is the upper half of the
  // 64-bit layout operand, so 1u << 21 ends up as bit 53 and 2u << 21 as bit 54.
  const Case Cases[] = {
      {"flat inputs only", 9, 1u << 21, 0x40004, false, true},
      {"sample index read", 4, 0, 0x49004, false, false},
      {"interpolated per mode 2", 9, 2u << 21, 0x40004, false, false},
      {"position read", 9, 1u << 21, 0x40004, true, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    StageModule S;
    // The order inside "main" matters to the last check: alloca, register read, optional position
    // read, then the store. The store is the first instruction that an added read may stand in
    // front of.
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
    // The module is verified after the call in the refused cases too, so a refusal may not leave a
    // half-built declaration or node behind.
    EXPECT_EQ(U.addSampleIDInput(), C.Added);
    EXPECT_EQ(S.verify(), "");
    GlobalVariable *G = S.global(vgpu::contract::SampleID);
    EXPECT_EQ(G != nullptr, C.Added);
    if (!C.Added)
      continue;
    std::vector<vgpu::VGPUSymbolInfo> Inputs = S.symbols(vgpu::contract::SymbolsInput);
    // The new node is appended behind the existing one, so index 0 is still @v and index 1 is the
    // sample index.
    ASSERT_EQ(Inputs.size(), 2u);
    EXPECT_EQ(Inputs[1].value, G);
    EXPECT_EQ(Inputs[1].kind, 4u);
    EXPECT_EQ(Inputs[1].field4, 0x49004u);
    ASSERT_EQ(Inputs[1].fieldList.size(), 1u);
    // 144 is the same code that 0x49004 carries in bits 8-15, so the field list and the format
    // word of the new node have to match.
    EXPECT_EQ(Inputs[1].fieldList[0], 144u);
    // The read goes after the alloca and the register reads of the entry.
    std::vector<CallInst *> Reads = S.calls("llvm.vgpu.global.iget.reg.i16");
    ASSERT_EQ(Reads.size(), 1u);
    EXPECT_TRUE(isa<StoreInst>(Reads[0]->getNextNode()));
  }
}

TEST(StageModuleLinking, GlobalValueMappingFollowsTheRegisterMap) {
  // Symbol nodes: kind, operand 3 (location << 2 in the low word, the
  // system-value flag in the high one) and the format word (type code in
  // bits 8-15).
  auto Node = [](const char *G, unsigned N, uint32_t Kind, uint64_t Layout,
                 uint32_t Type) {
    // The shift binds tighter than the or, so type 139 becomes 139 * 256 + 4 = 35588. The low bits
    // hold a constant 4 in each node.
    return "!" + std::to_string(N) + " = !{ptr @" + G + ", i32 " +
           std::to_string(Kind) + ", i32 1, i64 " + std::to_string(Layout) +
           ", i32 " + std::to_string(Type << 8 | 4) +
           ", i32 0, i32 undef, i32 0, i32 0, i32 0}\n";
  };
  std::string Globals;
  for (const char *G : {"in0", "sv", "none", "other", "flagged", "pos", "o1",
                        "o130", "o3"})
    Globals += std::string("@") + G + " = global float 0.0\n";
  std::string Body = "define void @main() {\n  ret void\n}\n";
  // Node 8 is defined in both variants, but only WithO3 puts it in the output list. An unlisted
  // node is legal IR and stays out of the mapping, so both variants share one text.
  auto Module = [&](bool WithO3) {
    return Globals + Body +
           "!vgpu.symbols.input = !{!0, !1, !2, !3, !4}\n" +
           Node("in0", 0, 2, 1 << 2, 0) + Node("sv", 1, 4, 0, 139) +
           Node("none", 2, 4, 0, 177) + Node("other", 3, 2, 0, 5) +
           Node("flagged", 4, 2, uint64_t(1) << 52, 0) +
           (WithO3 ? "!vgpu.symbols.output = !{!5, !6, !7, !8}\n"
                   : "!vgpu.symbols.output = !{!5, !6, !7}\n") +
           Node("pos", 5, 5, 0, 152) + Node("o1", 6, 3, 2 << 2, 0) +
           Node("o130", 7, 3, 0, 130) + Node("o3", 8, 3, 3 << 2, 0);
  };
  // The values are all different, so each number in the expected rows can be traced to one entry.
  // The input entry pairs register 12 with location 1, the output entry register 20 with location
  // 2. No entry covers output location 3, which the last block relies on.
  StageRegisterMap Map;
  Map.Inputs.push_back({0, 0, 0, 12, 0, 0, 1, 0, 0});
  Map.Outputs.push_back({0, 0, 0, 20, 0, 0, 2, 0, 0});
  Map.SystemInputs[0] = 40;
  Map.PositionOutput = 8;
  Map.Output130 = 9;
  Map.ConstantScalars.push_back({5, 6, 7, 8});
  Map.ConstantTrailing[0] = 3;
  Map.ConstantTrailing[1] = 4;

  // Flattens one metadata node to text: a global becomes its name, an integer its signed value.
  // The cast to int32_t is what turns the zero-extended 4294967295 back into -1 for an input
  // without a register.
  auto Ints = [](const MDNode *N) {
    std::string T;
    for (const MDOperand &Op : N->operands()) {
      if (auto *V = dyn_cast<ValueAsMetadata>(Op.get());
          V && isa<GlobalVariable>(V->getValue()))
        T += V->getValue()->getName().str() + " ";
      else
        T += std::to_string(
                 int32_t(mdconst::extract<ConstantInt>(Op)->getZExtValue())) +
             " ";
    }
    return T;
  };
  {
    StageModule S;
    LLVMModuleUpdater &U = S.parse(Module(false), VGLC_STAGE_VERTEX);
    U.writeGVMapping(0, Map);
    std::vector<std::string> Got;
    for (const MDNode *N :
         S.M->getNamedMetadata(vgpu::contract::GvMapping)->operands())
      Got.push_back(Ints(N));
    // Rows follow the symbol lists, inputs before outputs. in0 has layout 1 << 2, hence location 1
    // and register 12; o1 has 2 << 2, hence location 2 and register 20. sv, pos and o130 are found
    // by type code instead. "none" and "flagged" get no row at all, whereas "other" gets one with
    // -1.
    EXPECT_EQ(Got, (std::vector<std::string>{"in0 12 ", "sv 40 ", "other -1 ",
                                             "pos 8 ", "o1 20 ", "o130 9 "}));
    Got.clear();
    for (const MDNode *N :
         S.M->getNamedMetadata(vgpu::contract::CbScs)->operands())
      Got.push_back(Ints(N));
    // The scalar entry {5, 6, 7, 8} comes out reordered: the second field times four (24), then 7
    // and 8, and the first field last. The trailing pair forms a row of its own behind it.
    EXPECT_EQ(Got, (std::vector<std::string>{"24 7 8 5 ", "3 4 "}));
  }
  {
    // Skipped: nothing is written.
    StageModule S;
    LLVMModuleUpdater &U = S.parse(Module(false), VGLC_STAGE_VERTEX);
    // The first argument is the skip switch: with 1 the same module and map that filled the lists
    // above leave even the named metadata uncreated.
    U.writeGVMapping(1, Map);
    EXPECT_EQ(S.M->getNamedMetadata(vgpu::contract::GvMapping), nullptr);
  }
  {
    // An output whose location has no register entry.
    StageModule S;
    LLVMModuleUpdater &U = S.parse(Module(true), VGLC_STAGE_VERTEX);
    // o3 has layout 3 << 2, so location 3, and the map holds an output entry for location 2 only.
    // A missing output is fatal, unlike the input "other", which is written as -1.
    EXPECT_THROW(U.writeGVMapping(0, Map), vgpu::FatalError);
  }
}

// Stage modules with or without the reservation marker and the
// primitive-identifier bit.
struct Stages {
  // Room for three stages, each module in a context of its own. The linker is declared after the
  // modules and so is destroyed before them; it is given raw pointers to them and to the context
  // of the first, so this order must stay.
  StageModule Modules[3];
  std::unique_ptr<vglc::FixtureLinker> L;
  // The three lists run in parallel, one element per stage in pipeline order. The loop is bounded
  // by Codes alone, so Marker and Uses need at least as many elements and Codes at most three.
  Stages(std::initializer_list<uint32_t> Codes, std::initializer_list<bool> Marker,
         std::initializer_list<bool> Uses) {
    L = std::make_unique<vglc::FixtureLinker>(Modules[0].Ctx, &Modules[0].Sink);
    vglc::LinkerTestAccess::setStages(*L, Codes);
    uint32_t I = 0;
    auto M = Marker.begin();
    auto U = Uses.begin();
    for (uint32_t Code : Codes) {
      std::string Text = "@__vorx_DXMetaInfo = constant <42 x i32> <";
      // Word 25 with the value 8, which is bit 3, tells the linker that this stage uses the
      // primitive identifier. The other 41 words stay zero.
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

// The marker of stage 0 goes only when no reason to keep it is found: its own use bit, a marker on
// the next stage, a use bit further down, or having no next stage.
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
    // The use bit sits two stages on, in the geometry stage, and the evaluation stage between them
    // has neither bit nor marker. Looking at the direct neighbour alone would drop the marker
    // wrongly.
    Stages S({C, E, G}, {true, false, false}, {false, false, true});
    EXPECT_TRUE(S.kept(0)) << "the stage after the next reads it";
  }
  {
    // The fragment stage has its use bit set here, yet the marker goes. A reader that is a
    // fragment stage does not count as a reason, in contrast to the geometry reader above.
    Stages S({E, F}, {true, false}, {false, true});
    EXPECT_FALSE(S.kept(0)) << "evaluation feeding a fragment stage";
  }
  {
    Stages S({V}, {true}, {false});
    EXPECT_TRUE(S.kept(0)) << "the last stage";
  }
}

} // namespace

#include "InProcessLink.h"

#include "llvm/VGPU/PassTiming.h"
#include "llvm/VGPU/VGPUADCE.h"

#include <set>

namespace {

// A texture read of a subsampled texture: seven arguments, descriptor
// element 0 with bit 18.
std::string subsampledRead(const char *Coord, const char *CoordType,
                           uint32_t Descriptor) {
  // Coordinate and descriptor are written as constants, so the test can recognise the original
  // values among the operands of the rewritten code.
  return std::string("declare <4 x float> @llvm.vgpu.sampler.v4f32(") +
         CoordType + ", i32, i32, i32, <4 x i32>, i32, i32)\n" +
         "define void @main() {\n  %t = call <4 x float> @llvm.vgpu.sampler.v4f32(" +
         CoordType + " " + Coord + ", i32 0, i32 0, i32 0, <4 x i32> <i32 " +
         std::to_string(Descriptor) +
         ", i32 0, i32 0, i32 0>, i32 0, i32 0)\n  ret void\n}\n";
}

// Takes the place of the linker for named constants: it lays each one out with its own Size and
// counts the requests, so a test can tell that a refused rewrite asked for nothing.
class CountingPlacer : public NamedConstantLinker {
public:
  // Stage and name are ignored; the placement depends on the running Size, the type code and the
  // dimensions.
  NamedConstantPlacement placeNamedConstant(uint32_t, const char *,
                                            uint32_t TypeCode,
                                            ArrayRef<uint32_t> Dims) override {
    ++Placed;
    return layoutNamedConstant(Size, TypeCode, Dims);
  }
  uint32_t Size = 0, Placed = 0;
};

// Checks the rewritten coordinate by walking back from the texture read: the read takes the
// rebuilt vector, its first component is a sum, and the sum's left operand is computed from the
// original coordinate.
TEST(StageModuleLinking, SubsampledTextureCoordinates) {
  struct Case {
    const char *Name;
    const char *Coord, *Type;
    uint32_t Descriptor;
    bool Rewritten;
    const char *Create;
  };
  // Only bit 18 of descriptor element 0 asks for the rewrite. The last row sets its neighbour, bit
  // 17, to catch a mask that is too wide or shifted by one.
  const Case Cases[] = {
      {"two components", "<float 1.5, float -0.25>", "<2 x float>", 1u << 18, true,
       "llvm.vgpu.fcreate.map2.v2f32.f32"},
      {"three components keep the third", "<float 1.5, float -0.25, float 7.0>",
       "<3 x float>", 1u << 18, true, "llvm.vgpu.fcreate.map3.v3f32.f32"},
      {"bit 18 absent", "<float 1.5, float -0.25>", "<2 x float>", 1u << 17, false,
       nullptr},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    StageModule S;
    LLVMModuleUpdater &U = S.parse(subsampledRead(C.Coord, C.Type, C.Descriptor),
                                   VGLC_STAGE_FRAGMENT);
    CountingPlacer Link;
    ASSERT_EQ(U.lowerSubsampledTextureScale(24, Link), C.Rewritten);
    EXPECT_EQ(S.verify(), "");
    if (!C.Rewritten) {
      // Nothing loaded, no named constant made.
      EXPECT_EQ(Link.Placed, 0u);
      EXPECT_FALSE(S.global("$TextureFovSubsampledConstants"));
      continue;
    }
    GlobalVariable *Scale = S.global("$TextureFovSubsampledScaleFactor");
    ASSERT_TRUE(Scale);
    // The length of the scale array is the 24 passed to the lowering call above, so the two
    // numbers have to change together.
    EXPECT_EQ(cast<ArrayType>(Scale->getValueType())->getNumElements(), 24u);
    std::vector<CallInst *> Creates = S.calls(C.Create);
    ASSERT_EQ(Creates.size(), 1u);
    CallInst *Read = S.calls("llvm.vgpu.sampler").front();
    EXPECT_EQ(Read->getArgOperand(0), Creates[0]);
    EXPECT_TRUE(Creates[0]->doesNotThrow());
    // The clamp works on the coordinate; the scaling on the unclamped one.
    std::vector<CallInst *> Max = S.calls("llvm.vgpu.max.f32");
    std::vector<CallInst *> Min = S.calls("llvm.vgpu.min.f32");
    // Two of each also for three components, since only the first two are clamped.
    ASSERT_EQ(Max.size(), 2u);
    ASSERT_EQ(Min.size(), 2u);
    auto *Low = dyn_cast<ConstantFP>(Max[0]->getArgOperand(1));
    auto *High = dyn_cast<ConstantFP>(Min[0]->getArgOperand(1));
    ASSERT_TRUE(Low && High);
    EXPECT_TRUE(Low->isZero());
    EXPECT_EQ(High->getValueAPF().convertToFloat(), 0.9999f);
    std::set<float> Clamped;
    // Each max must take a coordinate constant directly, so the lower bound is applied to the raw
    // value: 1.5 and -0.25 are both found here. A set is used because the order of the two calls
    // does not matter.
    for (CallInst *M : Max)
      if (auto *V = dyn_cast<ConstantFP>(M->getArgOperand(0)))
        Clamped.insert(V->getValueAPF().convertToFloat());
    EXPECT_EQ(Clamped, (std::set<float>{-0.25f, 1.5f}));
    // For x the expected shape is a sum whose left operand starts from 1.5. Had the clamped value
    // been used for the scaling, a call would stand there instead of the constant and the cast
    // would give null.
    auto *X = dyn_cast<Instruction>(Creates[0]->getArgOperand(0));
    ASSERT_TRUE(X);
    EXPECT_EQ(X->getOpcode(), Instruction::FAdd);
    auto *Scaled = dyn_cast<Instruction>(X->getOperand(0));
    ASSERT_TRUE(Scaled);
    auto *Unclamped = dyn_cast<ConstantFP>(Scaled->getOperand(0));
    ASSERT_TRUE(Unclamped);
    EXPECT_FLOAT_EQ(Unclamped->getValueAPF().convertToFloat(), 1.5f);
    // The third component has to reach the new vector as the same constant, 7.0, without clamp or
    // scaling.
    if (std::string(C.Create).find("map3") != std::string::npos) {
      auto *Third = dyn_cast<ConstantFP>(Creates[0]->getArgOperand(2));
      ASSERT_TRUE(Third);
      EXPECT_FLOAT_EQ(Third->getValueAPF().convertToFloat(), 7.0f);
    }
  }
}

// Two vec4 outputs, both read by the fragment shader below under the same names. They fill two
// slots, which the size check in the next test counts on.
const char *const PassVertex = "#version 300 es\nin vec4 p;\nout vec4 a;\nout vec4 b;\n"
                               "void main(){a=p;b=p*2.0;gl_Position=p;}\n";
const char *const PassFragment =
    "#version 300 es\nprecision mediump float;\nin vec4 a;\nin vec4 b;\n"
    "out vec4 c;\nvoid main(){c=a+b;}\n";

TEST(StageModuleLinking, VertexIntoFragment) {
  InProcessLink S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, PassVertex));
  ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT, PassFragment));
  ASSERT_EQ(S.run(), 0u) << S.log();
  EXPECT_TRUE(S.endsAtLowering()) << S.log();
  EXPECT_EQ(S.Out[0], &S.module(0));
  EXPECT_EQ(S.Out[1], &S.module(1));
  // Output vertex bytes of the vertex stage: its per-vertex block and 16
  // per packed slot; nothing recorded for the fragment stage.
  uint32_t PerVertex = 0;
  StructType *Ty = nullptr;
  // The per-vertex part is asked from the stage's own updater instead of being written as a
  // number, so the check below holds whatever that block's size is.
  vglc::LinkerTestAccess::updater(S.linker(), 0).getPerVertexOutputSize(
      S.symbols(0), PerVertex, Ty);
  uint32_t Words[2] = {};
  LLVMModuleUpdater::readMetaInfoWords(S.module(0), vgpu::contract::DXMetaInfo,
                                       Words);
  // Outputs a and b take one slot each, so the second word is the per-vertex size plus 32.
  EXPECT_EQ(Words[1], PerVertex + 2 * 16);
  EXPECT_FALSE(S.module(1).getNamedMetadata("vgpu.previous.vertex.size"));
  // The vertex stage always has a reason for its clean-up; the fragment
  // stage, unchanged, none.
  std::vector<std::string> Vertex = S.linker().getCleanupChain(0);
  // The length is checked first because the next line indexes size() - 2, which would wrap around
  // on a shorter chain.
  ASSERT_GE(Vertex.size(), 2u);
  EXPECT_EQ(Vertex[Vertex.size() - 2], "adce");
  EXPECT_EQ(Vertex.back(), "simplifycfg");
  EXPECT_TRUE(S.linker().getCleanupChain(1).empty());
}

// The link's pass runs share the analysis managers of the context's
// compiles: stages compiled untimed and linked with the context's timing
// switch set have the link's passes timed; cleared again, a later run times
// nothing more.
TEST(StageModuleLinking, TimingSwitchReachesKeptManagers) {
  InProcessLink S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, PassVertex));
  ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT, PassFragment));
  LLVMContext &C = *static_cast<vglc::Context *>(S.Ctx)->getLLVMContext();
  // The compiles ran without the switch, so no timers may exist yet. Otherwise a timer found later
  // would not prove that the link started the timing.
  EXPECT_EQ(vgpu::getOwnedSlot(C, vgpu::OwnedPassTimers), nullptr);

  unsigned char On = 1;
  // The slot receives the address of a local, so On has to stay alive for as long as passes may
  // read the switch.
  vgpu::setSlotPtr(C, vgpu::SlotPassTiming, &On);
  ASSERT_EQ(S.run(), 0u) << S.log();
  StringRef Adce = vgpu::VGPUADCEPass::name();
  Timer *T = vgpu::getPassTimerByName(C, Adce);
  ASSERT_NE(T, nullptr);
  EXPECT_TRUE(T->hasTriggered()) << Adce.str();
  vgpu::PassTimeSnapshot Timed = vgpu::snapshotPassTimes(C);
  auto It = Timed.find(Adce);
  ASSERT_NE(It, Timed.end());

  // The type argument is spelled out because it cannot be deduced from nullptr.
  vgpu::setSlotPtr<unsigned char>(C, vgpu::SlotPassTiming, nullptr);
  // Runs the clean-up of the pair again on the modules already linked, now with the switch
  // cleared.
  vglc::LinkerTestAccess::runPairCleanup(S.linker(), 0);
  vgpu::PassTimeSnapshot After = vgpu::snapshotPassTimes(C);
  // Exact equality is intended: an untimed run adds nothing to the stored time, so the two
  // readings are the same number and need no tolerance.
  EXPECT_EQ(After.find(Adce)->second.getWallTime(), It->second.getWallTime());
}

TEST(StageModuleLinking, LoneStages) {
  struct Case {
    const char *Name;
    uint32_t Stage;
    const char *Text;
    bool Separable;
  };
  const Case Cases[] = {
      {"fragment alone", VGLC_STAGE_FRAGMENT,
       "#version 300 es\nprecision mediump float;\nin vec4 a;\nout vec4 c;\n"
       "void main(){c=a*gl_FragCoord;}\n",
       false},
      {"compute alone", VGLC_STAGE_COMPUTE,
       "#version 310 es\nlayout(local_size_x=1) in;\nvoid main(){}\n", false},
      {"separable vertex alone", VGLC_STAGE_VERTEX, PassVertex, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    InProcessLink S;
    ASSERT_TRUE(S.add(C.Stage, C.Text));
    VGLC_LINKPROGRAM_DATA Data{};
    if (C.Separable)
      Data.flags = VGLC_LINK_SSO;
    ASSERT_TRUE(S.prepare(Data)) << S.log();
    // Taken before the link. With no consumer in the program, a separable vertex stage must keep
    // its outputs, as a later partner may read them, so the count is compared again afterwards.
    uint32_t Outputs = S.symbols(0).active[vglc::KindOutput];
    // Lone stages run through the lowering.
    ASSERT_EQ(S.linker().linkModules(S.Out, nullptr), 0u);
    EXPECT_EQ(S.log(), "");
    EXPECT_TRUE(S.linker().getCleanupChain(0).empty());
    if (C.Stage == VGLC_STAGE_FRAGMENT) {
      // Its input placed in the module.
      bool Placed = false;
      // Looks for the input named a in the symbol list. The low 20 bits of its layout all set mean
      // unplaced, so any other value there shows that the lone fragment stage got its location.
      if (NamedMDNode *N = S.module(0).getNamedMetadata(vgpu::contract::SymbolsInput))
        for (MDNode *Node : N->operands()) {
          vgpu::VGPUSymbolInfo Info;
          vgpu::decodeSymbolInfo(Node, Info);
          if (Info.value && Info.value->getName() == "a")
            Placed = (Info.layout & 0xFFFFF) != 0xFFFFF;
        }
      EXPECT_TRUE(Placed);
    }
    if (C.Separable) {
      EXPECT_EQ(S.symbols(0).active[vglc::KindOutput], Outputs);
    }
    EXPECT_EQ(verifyModuleText(S.module(0)), "");
  }
}

// The capture map names the varying on both families, but the counter global vCnt appears in the
// vertex module only on family 0. On family 3 the link still succeeds, just without the writes in
// the shader.
TEST(StageModuleLinking, TransformFeedbackWritesOnFamilyZeroOnly) {
  for (int32_t Family : {0, 3}) {
    SCOPED_TRACE(Family);
    InProcessLink S(0x05050100, Family);
    ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, PassVertex));
    ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT, PassFragment));
    const char *Names[] = {"a"};
    ASSERT_EQ(S.run(captureRequest(Names, 1)), 0u) << S.log();
    EXPECT_TRUE(S.endsAtLowering()) << S.log();
    vglc::CaptureMap *Map = S.linker().getTransformFeedbackMap();
    ASSERT_TRUE(Map);
    EXPECT_EQ(Map->count("a"), 1u);
    EXPECT_EQ(S.hasGlobal(0, "vCnt"), Family == 0);
    EXPECT_EQ(verifyModuleText(S.module(0)), "");
  }
  // A name the feeding stage does not output fails the link with a line.
  InProcessLink S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, PassVertex));
  ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT, PassFragment));
  const char *Names[] = {"nope"};
  // The link gives the error code 4 and exactly one log line. Both come from the unknown name, as
  // the same two shaders link when a is captured.
  EXPECT_EQ(S.run(captureRequest(Names, 1)), 4u);
  EXPECT_EQ(S.log(), "Error: Linking failed.");
}

} // namespace

namespace {

TEST(StageModuleLinking, FragmentInputPackingConditions) {
  struct Case {
    const char *Name;
    bool Option, Separable, Feedback, ReadsFragCoord;
    int32_t Position;
    bool Allowed;
  };
  // The first row meets all conditions and each further row changes exactly one of them, so a
  // failing row points to the condition that broke. Position is the stage index asked about: 1 is
  // the fragment stage, 0 the vertex stage, -1 none.
  const Case Cases[] = {
      {"plain program with the option", true, false, false, false, 1, true},
      {"without the option", false, false, false, false, 1, false},
      {"separable", true, true, false, false, 1, false},
      {"transform feedback", true, false, true, false, 1, false},
      {"a built-in input placed by the fragment stage", true, false, false, true,
       1, false},
      {"the vertex stage", true, false, false, false, 0, false},
      {"no stage", true, false, false, false, -1, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    InProcessLink S;
    ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, PassVertex));
    ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT,
                      C.ReadsFragCoord
                          ? "#version 300 es\nprecision mediump float;\nin vec4 a;\n"
                            "in vec4 b;\nout vec4 c;\nvoid main(){c=a+b+gl_FragCoord;}\n"
                          : PassFragment));
    // The switch is bit 12 of the third option word and is set on the fragment shader, before
    // prepare.
    if (C.Option)
      S.shaders()[1].options.allVGLCOptions[2] |= 1u << 12;
    const char *Names[] = {"a"};
    VGLC_LINKPROGRAM_DATA Data{};
    if (C.Separable)
      Data.flags = VGLC_LINK_SSO;
    if (C.Feedback) {
      Data.count = 1;
      Data.varyingsPtr = const_cast<char **>(Names);
    }
    ASSERT_TRUE(S.prepare(Data)) << S.log();
    if (C.ReadsFragCoord) {
      VGLC_GLSL_SYMBOLDATA &D = S.symbols(1);
      // The record must exist before its first element is changed; the shader variant reading
      // gl_FragCoord is what provides it.
      ASSERT_GE(vglc::activeRecordCount(D, vglc::KindBuiltInInput), 1u);
      // Bit 14 of the link word marks the built-in as placed by the fragment stage. It is set
      // after prepare, on the symbol data the query then reads, and it alone turns the answer to
      // false.
      D.symbols[vglc::KindBuiltInInput][0].linkWord |= 1u << 14;
    }
    EXPECT_EQ(S.linker().canUseMultiplePosition(C.Position), C.Allowed);
  }
}

} // namespace
