// The named constants a stage gets at link time and the constant-register
// limit of a program, on stage modules built here and on compiled stages.
#include "FileCheckText.h"
#include "InProcessLink.h"
#include "StageModuleFixture.h"

#include "gl_core/link/StageNamedConstants.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/Support/raw_ostream.h"

#include <cstring>

using namespace vglc_test;
using namespace llvm;

namespace {

// The reference is to the table the context itself reads, so changes must be made before the
// linker call that depends on them. The tests below write a flag bit in both directions, so no
// case relies on the value the chip came with.
vgpu::VGPUFeatureTable &features(vglc::Context &Ctx) {
  // The chip's table, changed for the case under test.
  return *const_cast<vgpu::VGPUFeatureTable *>(Ctx.getTargetFeatures().getTable());
}

// Yields 0 when the list is absent or does not hold exactly one node. No case expects 0, so a
// stage without a limit fails the comparison instead of passing unnoticed.
uint32_t limitOf(const Module &M) {
  NamedMDNode *N = M.getNamedMetadata("vgpu.constant_store.reg.index.limits");
  if (!N || N->getNumOperands() != 1)
    return 0;
  // extract casts without testing, so the first operand of the node has to be an integer constant.
  return uint32_t(
      mdconst::extract<ConstantInt>(N->getOperand(0)->getOperand(0))->getZExtValue());
}

// Calls setConstantStoreLimits directly on nearly empty modules, so the result depends on the
// feature table, the options and one block record, not on compiled shader code.
TEST(StageNamedConstants, ConstantStoreLimits) {
  constexpr uint32_t Enable = 1u << 20, Reserve = 1u << 27, NotForCompute = 1u << 31;
  struct Case {
    const char *Name;
    bool Supported;
    int32_t Family;
    uint32_t Options;
    uint32_t BlockSize; // 0: no deciding block
    bool Compute;
    uint32_t Limit;
    bool Shared;
  };
  // Limit and Shared are separate results. Rows without a reduction expect 448 for families 1 and
  // 2 and 512 for family 3. The reserved row expects 496 without the shared mark, while both rows
  // that expect the mark also expect 496.
  const Case Cases[] = {
      {"no support, family 2", false, 2, Enable | Reserve, 64, false, 448, false},
      {"no support, family 3", false, 3, Enable | Reserve, 64, false, 512, false},
      {"enabled, block fits", true, 3, Enable, 64, false, 496, true},
      {"enabled, block too large", true, 3, Enable, 4096, false, 512, false},
      {"reserved without a deciding block", true, 3, Reserve, 0, false, 496, false},
      {"plain, family 1", true, 1, 0, 64, false, 448, false},
      {"compute alone, not for compute", true, 3, Enable | NotForCompute, 64, true,
       512, false},
      {"compute alone, enabled", true, 3, Enable, 64, true, 496, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    StageModule S(0x05050100, C.Family);
    vgpu::VGPUFeatureTable &F = features(*S.Ctx);
    // The bit is set or cleared explicitly, since a row with Supported false must hold even if the
    // chip's table has the bit on.
    F.flags0 = C.Supported ? F.flags0 | 1u << 12 : F.flags0 & ~(1u << 12);
    // The two nonzero block sizes in the table, 64 and 4096, lie on either side of this value.
    F.values[12] = 1024;
    TInfoSink Sink{TInfoSink::KeepText};
    vglc::FixtureLinker L(S.Ctx, &Sink);
    // Both lists are named because an initializer_list does not own its elements: the copy chosen
    // below refers to arrays that live until the end of this iteration.
    std::initializer_list<uint32_t> Graphics = {VGLC_STAGE_VERTEX,
                                                VGLC_STAGE_FRAGMENT};
    std::initializer_list<uint32_t> Compute = {VGLC_STAGE_COMPUTE};
    vglc::LinkerTestAccess::setStages(L, C.Compute ? Compute : Graphics);
    VGLC_SRCSHADER_IRSHADER Shader{};
    Shader.options.allVGLCOptions[1] = C.Options;
    vglc::LinkerTestAccess::setShader(L, 0, &Shader);
    VGLC_GLSL_BLOCK_MEMBER Info{};
    Info.size = C.BlockSize;
    std::vector<VGLC_GLSL_SYMBOL> Blocks = {makeRecord("b", 0)};
    // With a block size of 0 the stage still has a record, but one of another kind, so the row
    // tests a block that does not decide rather than an empty record list.
    Blocks[0].kindWord = C.BlockSize ? 19 : 2;
    // The record holds only the address, so Info has to outlive the call that computes the limits.
    Blocks[0].blockMember = &Info;
    // The block belongs to the last stage: index 1, the fragment stage, in the graphics pair and
    // index 0 in the compute program.
    vglc::LinkerTestAccess::setRecords(L, C.Compute ? 0 : 1, vglc::KindUniformBlock,
                                       Blocks);
    std::vector<std::unique_ptr<Module>> Mods;
    Module *Stages[2] = {};
    // Mods owns the modules and Stages only borrows them. A compute program fills one entry and
    // leaves the second null.
    for (uint32_t I = 0; I < L.getShaderCount(); ++I) {
      SMDiagnostic Error;
      Mods.push_back(parseAssemblyString(dxMetaInfo(), Error, *S.Ctx->getLLVMContext()));
      Stages[I] = Mods.back().get();
    }
    uint32_t Limit = 0;
    L.setConstantStoreLimits(Stages, Limit);
    EXPECT_EQ(Limit, C.Limit);
    // The limit belongs to the program, so both graphics stages must carry the same value and mark
    // although only the fragment stage has the block.
    for (uint32_t I = 0; I < L.getShaderCount(); ++I) {
      EXPECT_EQ(limitOf(*Stages[I]), C.Limit);
      EXPECT_EQ(bool(Stages[I]->getNamedMetadata("vgpu.enable.shared.constant")),
                C.Shared);
      // Word 25 is the last one tested, hence 26 words. Its bit must agree with the named metadata
      // checked above.
      uint32_t Words[26] = {};
      LLVMModuleUpdater::readMetaInfoWords(*Stages[I], vgpu::contract::DXMetaInfo,
                                           Words);
      EXPECT_EQ(bool(Words[25] & 0x4000u), C.Shared);
    }
  }
}

// The named-constant records of a stage: name, index, block offset; the
// block "$NamedConstantUBO" appears with the first one and grows.
std::vector<const VGLC_GLSL_SYMBOL *> namedConstants(InProcessLink &S,
                                                     uint32_t Code) {
  // The pointers lead into the linker's own records, so the tests query again after constants are
  // created instead of keeping an earlier result.
  std::vector<const VGLC_GLSL_SYMBOL *> Out;
  VGLC_GLSL_SYMBOLDATA &D = S.symbols(0);
  for (uint32_t I = 0; I < vglc::activeRecordCount(D, vglc::KindNamedConstant); ++I) {
    const VGLC_GLSL_SYMBOL &R = D.symbols[vglc::KindNamedConstant][I];
    auto *Desc = static_cast<const VGLC_GLSL_SYMBOL_DESCRIPTION *>(R.description);
    // Records without a description are passed over, as they have no code to compare.
    if (Desc && Desc->code == Code)
      Out.push_back(&R);
  }
  return Out;
}

// Creation must follow from either the feature bit or shared data larger than local memory: 16384
// bytes fit in 32768 but not in 8192.
TEST(StageNamedConstants, ComputeSharedMemoryInGlobalMemory) {
  struct Case {
    const char *Name;
    bool GlobalBit;
    int32_t LocalBytes;
    const char *Shader;
    uint32_t SharedBytes; // listed in "vgpu.symbols.shared"
    bool Created;
  };
  const char *Small = "#version 310 es\nlayout(local_size_x=1) in;\nshared float s[4];\n"
                      "void main(){s[0]=1.0;}\n";
  const char *Counts = "#version 310 es\nlayout(local_size_x=1) in;\nshared float s[4];\n"
                       "layout(std430, binding=0) buffer B { uvec3 n; };\n"
                       "void main(){s[0]=1.0;n=gl_NumWorkGroups;}\n";
  const Case Cases[] = {
      {"global-memory bit", true, 32768, Small, 0, true},
      {"16 KiB in 32 KiB of local memory", false, 32768, Small, 16384, false},
      {"16 KiB in 8 KiB of local memory", false, 8192, Small, 16384, true},
      {"work-group count already read", true, 32768, Counts, 0, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    InProcessLink S;
    ASSERT_TRUE(S.add(VGLC_STAGE_COMPUTE, C.Shader));
    auto *Ctx = static_cast<vglc::Context *>(S.Ctx);
    vgpu::VGPUFeatureTable &F = features(*Ctx);
    F.flags0 = C.GlobalBit ? F.flags0 | 1u << 8 : F.flags0 & ~(1u << 8);
    F.values[7] = C.LocalBytes;
    ASSERT_TRUE(S.prepare()) << S.log();
    if (C.SharedBytes) {
      Module &M = S.module(0);
      // 16384 bytes become an array of 4096 floats. The undef initializer makes the global a
      // definition, which internal linkage requires, and the last argument places it in address
      // space 3.
      Type *T = ArrayType::get(Type::getFloatTy(M.getContext()), C.SharedBytes / 4);
      auto *G = new GlobalVariable(M, T, false, GlobalValue::InternalLinkage,
                                   UndefValue::get(T), "big", nullptr,
                                   GlobalValue::NotThreadLocal, 3);
      M.getOrInsertNamedMetadata(vgpu::contract::SymbolsShared)
          ->addOperand(MDNode::get(M.getContext(), ValueAsMetadata::get(G)));
    }
    // Counted before the call because the shader that reads gl_NumWorkGroups already has this
    // record after prepare(), and the call must not add a second.
    size_t Before = namedConstants(S, 38).size();
    // Comparing pointers is enough here, since the table stores the very pointers declared above.
    EXPECT_EQ(Before, C.Shader == Counts ? 1u : 0u);
    S.linker().createStageNamedConstants(0, vglc::LinkerTestAccess::updater(S.linker(), 0));
    EXPECT_EQ(S.hasGlobal(0, "$SharedMemGlobalBasePtr32"), C.Created);
    EXPECT_EQ(namedConstants(S, 35).size(), C.Created ? 1u : 0u);
    // One work-group count record at most.
    EXPECT_EQ(namedConstants(S, 38).size(), C.Created ? 1u : Before);
    if (!C.Created)
      continue;
    const VGLC_GLSL_SYMBOL *Base = namedConstants(S, 35)[0];
    EXPECT_STREQ(Base->name, "$SharedMemGlobalBasePtr32");
    // The path runs from the constant's record to its member, from there to the parent block's
    // record, and then to that block's own size.
    auto *Member = static_cast<const VGLC_GLSL_BLOCK_MEMBER *>(Base->blockMember);
    ASSERT_TRUE(Member && Member->parent);
    EXPECT_STREQ(Member->parent->name, "$NamedConstantUBO");
    auto *Block = static_cast<const VGLC_GLSL_BLOCK_MEMBER *>(Member->parent->blockMember);
    ASSERT_TRUE(Block);
    // The block must have grown to cover the four bytes of the new member; at offset 8, for
    // example, it needs a size of at least 12.
    EXPECT_GE(Block->size, Member->offset + 4);
    EXPECT_EQ(Member->offset % 4, 0u);
    EXPECT_EQ(verifyModuleText(S.module(0)), "");
  }
}

TEST(StageNamedConstants, ViewIndexAndGraphicsStages) {
  InProcessLink S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX,
                    "#version 300 es\n#extension GL_OVR_multiview : require\n"
                    "layout(num_views=2) in;\nin vec4 p;\n"
                    "void main(){gl_Position=p*float(gl_ViewID_OVR);}\n"));
  ASSERT_TRUE(S.prepare()) << S.log();
  // The test checks the increase rather than a fixed total, so it does not depend on what
  // prepare() has already recorded.
  size_t Before = namedConstants(S, 42).size();
  S.linker().createStageNamedConstants(0, vglc::LinkerTestAccess::updater(S.linker(), 0));
  EXPECT_EQ(namedConstants(S, 42).size(), Before + 1);
  EXPECT_TRUE(S.hasGlobal(0, "$GLViewIDUint32"));
  // Nothing else for a vertex stage.
  EXPECT_FALSE(S.hasGlobal(0, "$PatchGlobalBasePtr32"));
  EXPECT_FALSE(S.hasGlobal(0, "$LWMPrimSizeUint32"));
  EXPECT_EQ(verifyModuleText(S.module(0)), "");
}

// A tessellation evaluation stage that reads gl_PatchVerticesIn: alone in a
// separable program it gets the patch base, the three control-point
// constants and the patch-vertex count, each with its named-constant record
// for the lowering; in a whole program only the patch base.
TEST(StageNamedConstants, TessellationEvaluationBySeparableMode) {
  const char *Shader = "#version 320 es\nlayout(triangles) in;\n"
                       "void main(){gl_Position=vec4(float(gl_PatchVerticesIn));}\n";
  for (bool Separable : {true, false}) {
    SCOPED_TRACE(Separable ? "separable" : "whole program");
    InProcessLink S;
    ASSERT_TRUE(S.add(VGLC_STAGE_TESS_EVAL, Shader));
    ASSERT_TRUE(S.prepare()) << S.log();
    // The stage list is replaced after prepare(), so both passes start from the same compiled
    // module and differ only in the separable flag.
    vglc::LinkerTestAccess::setStages(S.linker(), {VGLC_STAGE_TESS_EVAL}, Separable);
    S.linker().createStageNamedConstants(0, vglc::LinkerTestAccess::updater(S.linker(), 0));
    // This record is expected in both modes, whereas the four codes below must follow the flag.
    EXPECT_EQ(namedConstants(S, 6).size(), 1u);
    for (uint32_t Code : {22u, 23u, 24u, 40u})
      EXPECT_EQ(namedConstants(S, Code).size(), Separable ? 1u : 0u) << Code;
    EXPECT_EQ(S.hasGlobal(0, "$GLPatchVerticesInUint32"), Separable);
    EXPECT_EQ(verifyModuleText(S.module(0)), "");
    // The whole-program pass ends here because the global matched below exists only in the
    // separable one.
    if (!Separable)
      continue;
    std::string Text;
    raw_string_ostream OS(Text);
    S.module(0).print(OS, nullptr);
    // Every named constant is read through a record of kind 14 placed in
    // the named-constant block.
    EXPECT_TRUE(fileCheck(Text, R"(
CHECK: @"$GLPatchVerticesInUint32" = addrspace([[AS:[0-9]+]]) global i32
CHECK: !vtarn_cb_locations = !{
CHECK-DAG: !{ptr addrspace([[AS]]) @"$GLPatchVerticesInUint32", <7 x i32> <i32 14, i32 -1, i32 {{[0-9]+}}, i32 0, i32 {{[1-9][0-9]*}}, i32 0, i32 0>}
)"));
  }
}

} // namespace
