// Location queries answered at link time, on sampler, buffer and patch
// records of a module built here: the answer table with its default words
// and the chip's scaling, descriptor patches, the slot allocation of query 4
// and of the resource mask, the integer-sampler words, and bindless
// storage-image arrays split by element.
#include "LinkFixture.h"
#include "StageModuleFixture.h"

#include "gl_core/link/LinkUtils.h"

#include "llvm/VGPU/VGPUAssert.h"

#include <tuple>

using namespace vglc_test;
using namespace llvm;

namespace {

// One sampler global @tex read through a texture query (1) and a sampler
// query (2) that a map2 combines for the sampling call Sampling.
std::string samplerModule(const char *Sampling = "llvm.vgpu.fsampler") {
  std::string Ret = std::string(Sampling) == "llvm.vgpu.isampler" ? "<4 x i32>"
                                                                  : "<4 x float>";
  return dxMetaInfo() + "@tex = external global i16, align 4\n"
         "declare i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr, i16, i32)\n"
         "declare <2 x i16> @llvm.vgpu.icreate.map2.v2i16.i16(i16, i16)\n"
         "declare " + Ret + " @" + Sampling +
         ".v4f32.v2i16.v2f32.i32(i32, <2 x i16>, <2 x float>, i32, <4 x i32>, "
         "i16, i16)\n"
         "define void @main() {\n"
         "  %t = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr @tex, "
         "i16 ptrtoint (ptr @tex to i16), i32 1)\n"
         "  %s = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr @tex, "
         "i16 ptrtoint (ptr @tex to i16), i32 2)\n"
         "  %m = call <2 x i16> @llvm.vgpu.icreate.map2.v2i16.i16(i16 %s, i16 %t)\n"
         "  %r = call " + Ret + " @" + Sampling +
         ".v4f32.v2i16.v2f32.i32(i32 0, <2 x i16> %m, <2 x float> "
         "zeroinitializer, i32 undef, <4 x i32> <i32 128, i32 0, i32 0, i32 0>, "
         "i16 0, i16 0)\n"
         "  ret void\n}\n";
}

// A sampler record: texture slot, sampler slot, resource slot (0xFF
// unassigned); the texture and sampler default words; descriptor set 3.
VGLC_GLSL_SYMBOL samplerRecord(uint32_t Texture, uint32_t Sampler,
                               uint32_t Resource = 0xFF) {
  VGLC_GLSL_SYMBOL R = makeRecord("tex", 35);
  R.slots = 0xFF000000u | Resource << 16 | Texture << 8 | Sampler;
  R.descriptorOffset[0] = 2;
  R.descriptorOffset[1] = 7;
  R.auxiliary = 0xFFFFFFFFu;
  R.layoutWord |= 3u << 16;
  return R;
}

struct SamplerCase {
  const char *Name;
  uint32_t Chip;
  uint32_t Texture, Sampler;
  // Answers of query 1 and 2, and the descriptor after the sampling call.
  int64_t TextureAnswer, SamplerAnswer;
  uint32_t Descriptor[4];
};

TEST(SymbolLocationQueries, SamplerAnswersByChipAndAssignment) {
  const SamplerCase Cases[] = {
      {"assigned", 0x05050100, 5, 3, 5, 3, {128, 0, 0, 0}},
      {"assigned, new chip", 0x06060B01, 5, 3, 5, 3, {128, 0, 0, 0}},
      // Defaults are scaled (16 for the texture, 64 for the sampler) below
      // 0x06000000; the descriptor takes the set and the mode 2.
      {"unassigned", 0x05050100, 0xFF, 0xFF, 2 * 16, 7 * 64, {128, 2, 3, 3}},
      {"unassigned, new chip", 0x06060B01, 0xFF, 0xFF, 2, 7, {128, 2, 3, 3}},
      {"texture unassigned", 0x05050100, 0xFF, 3, 32, 3, {128, 2, 0, 3}},
  };
  for (const SamplerCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    StageModule S(C.Chip);
    LLVMModuleUpdater &U = S.parse(samplerModule(), VGLC_STAGE_FRAGMENT);
    VGLC_GLSL_SYMBOL R = samplerRecord(C.Texture, C.Sampler);
    U.resolveInterfaceSymbols(1, &R, vglc::KindSampler);
    EXPECT_EQ(S.verify(), "");
    EXPECT_TRUE(S.calls("llvm.vgpu.get.sym.loc").empty());
    // The map2 of two constant answers is folded into the sampling call.
    EXPECT_TRUE(S.calls("llvm.vgpu.icreate.map2").empty());
    CallInst *Sampling = S.calls("llvm.vgpu.fsampler").at(0);
    auto *Handle = dyn_cast<ConstantVector>(Sampling->getArgOperand(1));
    auto *HandleData = dyn_cast<ConstantDataVector>(Sampling->getArgOperand(1));
    ASSERT_TRUE(Handle || HandleData);
    Constant *H = Handle ? static_cast<Constant *>(Handle) : HandleData;
    EXPECT_EQ(cast<ConstantInt>(H->getAggregateElement(0u))->getSExtValue(),
              int16_t(C.SamplerAnswer));
    EXPECT_EQ(cast<ConstantInt>(H->getAggregateElement(1u))->getSExtValue(),
              int16_t(C.TextureAnswer));
    auto *D = cast<ConstantDataVector>(Sampling->getArgOperand(4));
    for (unsigned I = 0; I < 4; ++I)
      EXPECT_EQ(D->getElementAsInteger(I), C.Descriptor[I]) << I;
  }
}

TEST(SymbolLocationQueries, IntegerSamplerSlotsReachTheMetaInformation) {
  for (const char *Sampling : {"llvm.vgpu.isampler", "llvm.vgpu.fsampler"}) {
    SCOPED_TRACE(Sampling);
    StageModule S;
    LLVMModuleUpdater &U = S.parse(samplerModule(Sampling), VGLC_STAGE_FRAGMENT);
    VGLC_GLSL_SYMBOL R = samplerRecord(5, 33);
    U.resolveInterfaceSymbols(1, &R, vglc::KindSampler);
    std::vector<uint32_t> W = S.words(vgpu::contract::DXMetaInfo, 42);
    bool Integer = std::string(Sampling) == "llvm.vgpu.isampler";
    EXPECT_EQ(W[13], 0u);
    EXPECT_EQ(W[14], Integer ? 2u : 0u);
    EXPECT_EQ(W[15] | W[16], 0u);
  }
}

TEST(SymbolLocationQueries, PatchOffsetsResourceRunsAndUnusedRecords) {
  StageModule S;
  LLVMModuleUpdater &U = S.parse(
      dxMetaInfo() +
          "@patch = external global [4 x float]\n@tex = external global i16\n"
          "@unused = external global i16\n"
          "declare i32 @llvm.vgpu.get.sym.loc.by.enum.i32.p0i32.i32(ptr, i32, i32)\n"
          "define i32 @main() {\n"
          "  %p = call i32 @llvm.vgpu.get.sym.loc.by.enum.i32.p0i32.i32(ptr "
          "@patch, i32 ptrtoint (ptr getelementptr ([4 x float], ptr @patch, "
          "i32 0, i32 1) to i32), i32 0)\n"
          "  %a = call i32 @llvm.vgpu.get.sym.loc.by.enum.i32.p0i32.i32(ptr "
          "@tex, i32 ptrtoint (ptr @tex to i32), i32 4)\n"
          "  %b = call i32 @llvm.vgpu.get.sym.loc.by.enum.i32.p0i32.i32(ptr "
          "@tex, i32 ptrtoint (ptr @tex to i32), i32 4)\n"
          "  %s1 = add i32 %p, %a\n  %s2 = add i32 %s1, %b\n  ret i32 %s2\n}\n",
      VGLC_STAGE_TESS_CONTROL);
  // Patch output at location 3: 16 bytes a location, plus the element's
  // byte offset.
  VGLC_GLSL_SYMBOL Patch = makeRecord("patch", 0);
  setRecordLocation(Patch, 3);
  U.resolveInterfaceSymbols(1, &Patch, vglc::KindPatchOutput);
  // Two queries of an unassigned resource slot allocate one run of two
  // slots, above the slots already taken.
  VGLC_GLSL_SYMBOL Tex = samplerRecord(1, 1);
  Tex.elementCount = 2;
  VGLC_GLSL_SYMBOL Unused = samplerRecord(0xFF, 0xFF);
  Unused.name = const_cast<char *>("unused");
  VGLC_GLSL_SYMBOL Samplers[] = {Unused, Tex};
  U.resolveInterfaceSymbols(2, Samplers, vglc::KindSampler);
  EXPECT_EQ(S.verify(), "");
  EXPECT_TRUE(S.calls("llvm.vgpu.get.sym.loc").empty());
  EXPECT_EQ((Samplers[1].slots >> 16) & 0xFF, 0u);
  EXPECT_EQ(S.words(vgpu::contract::DXMetaInfo, 42)[9], 0x3u);
  // %p = 48 + 4, %a = %b = 0.
  EXPECT_NE(S.text().find("add i32 52, 0"), std::string::npos) << S.text();
}

TEST(SymbolLocationQueries, ResourceSlotRuns) {
  struct Case {
    uint32_t Taken; // bits of slots 0-31 already taken
    uint32_t Run;
    int64_t First; // -1: fatal
  };
  const Case Cases[] = {{0x4F, 2, 4}, {0x4F, 3, 7}, {0x4F, 0, 0}, {0, 1, 0}};
  for (const Case &C : Cases) {
    StageModule S;
    std::string Meta = "@__vorx_DXMetaInfo = constant <42 x i32> <" ;
    for (unsigned I = 0; I < 42; ++I)
      Meta += std::string(I ? ", " : "") + "i32 " +
              std::to_string(I == 9 ? C.Taken : 0);
    LLVMModuleUpdater &U = S.parse(Meta + ">\n", VGLC_STAGE_FRAGMENT);
    EXPECT_EQ(U.allocateResourceSlots(C.Run), uint32_t(C.First)) << C.Run;
    uint32_t Run = C.Run ? ((1u << C.Run) - 1) << C.First : 0;
    EXPECT_EQ(S.words(vgpu::contract::DXMetaInfo, 42)[9], C.Taken | Run);
  }
  // 126 slots taken from 0: a run of three does not fit.
  StageModule S;
  std::string Meta = "@__vorx_DXMetaInfo = constant <42 x i32> <";
  for (unsigned I = 0; I < 42; ++I)
    Meta += std::string(I ? ", " : "") + "i32 " +
            (I >= 9 && I <= 11 ? "-1" : I == 12 ? "1073741823" : "0");
  LLVMModuleUpdater &U = S.parse(Meta + ">\n", VGLC_STAGE_FRAGMENT);
  EXPECT_THROW(U.allocateResourceSlots(3), vgpu::FatalError);
}

TEST(SymbolLocationQueries, ImageIndicesTakeTheUnitOnlyOnSpirvStages) {
  // The image load takes its unit in operand 4; the record's descriptor set
  // (bits 16-19 of the component word, signed) is that unit.
  const char *Text =
      "@img = external global i32\n"
      "declare <4 x float> @llvm.vgpu.image.load(ptr, i32, i32, i32, i32, i32)\n"
      "define void @main() {\n"
      "  %v = call <4 x float> @llvm.vgpu.image.load(ptr @img, i32 0, i32 0, "
      "i32 0, i32 9, i32 0)\n"
      "  ret void\n}\n";
  for (auto [Spirv, Set, Unit] : {std::tuple<bool, uint32_t, int64_t>{true, 3, 3},
                                  {true, 0xF, -1},
                                  {false, 3, 9}}) {
    SCOPED_TRACE(Spirv ? "SPIR-V stage" : "GLSL stage");
    StageModule S;
    LLVMModuleUpdater &U = S.parse(Text, VGLC_STAGE_FRAGMENT, Spirv);
    VGLC_GLSL_SYMBOL R = makeRecord("img", 50);
    R.layoutWord = (R.layoutWord & ~0xF0000u) | Set << 16;
    U.lowerBindlessImageIndices(1, &R);
    std::vector<CallInst *> Loads = S.calls("llvm.vgpu.image.load");
    ASSERT_EQ(Loads.size(), 1u);
    EXPECT_EQ(cast<ConstantInt>(Loads[0]->getArgOperand(4))->getSExtValue(), Unit);
  }
}

TEST(SymbolLocationQueries, BindlessImageArrayIsSplitByUsedElement) {
  StageModule S;
  LLVMModuleUpdater &U = S.parse(
      "@img = external global [4 x i32]\n"
      "declare void @use(ptr)\n"
      "define void @main() {\n"
      "  call void @use(ptr @img)\n"
      "  call void @use(ptr getelementptr ([4 x i32], ptr @img, i32 0, i32 2))\n"
      "  ret void\n}\n",
      VGLC_STAGE_FRAGMENT);
  VGLC_GLSL_SYMBOL R = makeRecord("img", 50);
  R.slots = 6u << 24;
  U.splitBindlessImageArrays(1, &R);
  // The direct use is element 0 (the opaque-pointer form of index 0).
  EXPECT_EQ(S.verify(), "");
  GlobalVariable *E0 = S.global("img[0]"), *E2 = S.global("img[2]");
  ASSERT_TRUE(E0 && E2);
  EXPECT_EQ(S.global("img[1]"), nullptr);
  std::vector<vgpu::VGPUSymbolInfo> Nodes = S.symbols(vgpu::contract::SymbolsConst);
  ASSERT_EQ(Nodes.size(), 2u);
  for (const vgpu::VGPUSymbolInfo &N : Nodes) {
    ASSERT_TRUE(N.value == E0 || N.value == E2);
    // Base slot 6 (the buffer binding byte) plus the element.
    EXPECT_EQ(uint32_t(N.layout), N.value == E0 ? 0x60000006u : 0x60000008u);
    EXPECT_EQ(N.layout >> 32, 0x100000u);
    EXPECT_EQ(N.kind, 15u);
    EXPECT_EQ(N.field4, 0x40004u);
  }
}

} // namespace

namespace {

TEST(SymbolLocationQueries, YCbCrSamplersTakeTheirConversion) {
  struct Case {
    const char *Name;
    uint32_t Triple[3];
    bool Stored;
    int MadCalls; // -1: internal error
  };
  const Case Cases[] = {
      {"BT.709 narrow 8-bit", {2, 2, 0}, true, 9},
      {"no conversion", {5, 2, 0}, true, 0},
      {"model without a matrix", {6, 0, 0}, true, -1},
      {"depth class 2", {1, 0, 2}, true, -1},
      {"no triples stored", {2, 2, 0}, false, -1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    StageModule S;
    LLVMModuleUpdater &U = S.parse(samplerModule(), VGLC_STAGE_FRAGMENT);
    VGLC_GLSL_SYMBOL R = samplerRecord(5, 3);
    R.linkWord |= 1u << 17;
    if (C.Stored) {
      uint32_t Ignored[3] = {1, 0, 0};
      U.addSymbolTriples(&R, C.Triple, 1);
      // A second list under the same key is ignored.
      U.addSymbolTriples(&R, Ignored, 1);
    }
    if (C.MadCalls < 0) {
      EXPECT_THROW(U.resolveInterfaceSymbols(1, &R, vglc::KindSampler),
                   vgpu::FatalError);
      continue;
    }
    U.resolveInterfaceSymbols(1, &R, vglc::KindSampler);
    EXPECT_EQ(S.verify(), "");
    std::vector<CallInst *> Mads = S.calls("llvm.vgpu.mad");
    ASSERT_EQ(int(Mads.size()), C.MadCalls);
    if (Mads.empty())
      continue;
    // The c2 terms of the three rows come first; row 0 of BT.709 takes
    // 1.5748 * 1.13839 of Cr, its c0 term 1.16438.
    auto Coefficient = [](CallInst *Mad) {
      return cast<ConstantFP>(Mad->getArgOperand(0))->getValueAPF().convertToFloat();
    };
    EXPECT_NEAR(Coefficient(Mads[0]), 1.5748f * 1.13839f, 1e-4);
    EXPECT_NEAR(Coefficient(Mads[6]), 1.16438f, 1e-4);
  }
}

TEST(SymbolLocationQueries, BufferBlockMetaInfoMarksTheBuffersSlots) {
  // Read-write slot 3; an array of two from slot 31 (words 17 and 18); a
  // buffer read as a texture at texture slot 5 (word 9); one without a
  // slot. Bits already set stay.
  StageModule S;
  S.parse("@__vorx_DXMetaInfo = constant <42 x i32> <" +
              [] {
                std::string W;
                for (unsigned I = 0; I < 42; ++I)
                  W += std::string(I ? ", " : "") + "i32 " +
                       (I == 17 ? "64" : "0");
                return W;
              }() +
              ">\n",
          VGLC_STAGE_FRAGMENT);
  VGLC_GLSL_SYMBOL R[4] = {makeRecord("a", 0), makeRecord("b", 0),
                           makeRecord("c", 0), makeRecord("d", 0)};
  R[0].slots = 3u << 24 | 0xFFFFu;
  R[1].slots = 31u << 24 | 0xFFFFu;
  R[1].flags |= vglc::QualArrayBit;
  R[1].arraySize = 2;
  R[2].slots = 7u << 24 | 5u << 8 | 0xFFu;
  R[2].flags |= 1u << 20;
  R[3].slots = 0xFFFFFFFFu;
  LLVMModuleUpdater::updateBufferBlockMetaInfo(*S.M, 4, R,
                                               vglc::KindBufferBlock);
  std::vector<uint32_t> W = S.words(vgpu::contract::DXMetaInfo, 42);
  EXPECT_EQ(W[17], 64u | 1u << 3 | 1u << 31);
  EXPECT_EQ(W[18], 1u);
  EXPECT_EQ(W[9], 1u << 5);
  for (unsigned I : {8u, 10u, 19u, 20u, 21u, 22u})
    EXPECT_EQ(W[I], 0u) << "word " << I;
}

} // namespace
