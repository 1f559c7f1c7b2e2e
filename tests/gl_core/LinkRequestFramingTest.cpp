// The framing of the program-binary load, validate and patch requests at the
// interface: what a refused load leaves in its result, a validation ended by
// a fatal error, and the patching options printed before the patch runs.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/HwShaderPatcher.h"

#include "MetadataBlockBuilder.h"
#include "SampleLinkResults.h"
#include "TestClient.h"

#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using vglc_test::TestClient;

namespace {

// Drives the load, validate and patch entry points on a context made fresh for each test, and
// checks return codes, result fields and the text handed to the client. The client supplies the
// callbacks the context is created with, records print calls and counts live blocks. Inputs are
// metadata trees built in memory, which the request structs only point into, so the buffers have
// to outlive the calls. What a call hands out is freed with a release record taken from the same
// client.
class LinkRequestFraming : public ::testing::Test {
protected:
  LinkRequestFraming() : Ctx(VGLCCreateContext(&Client.interface())) {}
  ~LinkRequestFraming() override { VGLCDestroyContext(Ctx); }
  // Frees what the link result points to; the struct itself stays with the caller, usually on its
  // stack.
  void release(VGLC_LINKPROGRAM_RESULT &R) {
    VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
    freeVGLCLinkResult(&All, R);
  }

  // Has to stay declared before Ctx: members are initialised in declaration order, and Ctx's
  // initialiser already uses Client. It also outlives the context, which the destructor body
  // destroys before any member goes.
  TestClient Client;
  void *Ctx;
};

TEST_F(LinkRequestFraming, RefusedLoadLeavesOnlyItsLog) {
  std::vector<uint8_t> Sample;
  {
    vglc_test::SampleProgramShape Shape;
    Shape.Shaders = {{VGLC_STAGE_VERTEX}, {VGLC_STAGE_FRAGMENT}};
    auto S = vglc_test::buildSampleLinkResult(Shape);
    Sample = vglc_test::writeSampleProgramBinary(Ctx, *S);
  }
  ASSERT_FALSE(Sample.empty());
  // These three are copies, so the bit flipped below does not reach them: a block of zeros, the
  // first half of a good binary, and its first 79 bytes.
  std::vector<std::vector<uint8_t>> Inputs = {
      std::vector<uint8_t>(100, 0),
      std::vector<uint8_t>(Sample.begin(), Sample.begin() + Sample.size() / 2),
      std::vector<uint8_t>(Sample.begin(), Sample.begin() + 79)};
  // Flips one bit near the end and keeps the size, so this input differs from a good binary in
  // content alone.
  Sample[Sample.size() - 3] ^= 1;
  Inputs.push_back(Sample);
  for (std::vector<uint8_t> &In : Inputs) {
    VGLC_LINKPROGRAM_RESULT R;
    // A non-zero fill: the comparison with zero below can then only succeed if the call itself
    // cleared the other fields.
    std::memset(&R, 0xA5, sizeof(R));
    EXPECT_EQ(VGLCLoadProgramBinary(Ctx, In.data(), unsigned(In.size()), &R),
              1u);
    ASSERT_NE(R.infoLog, nullptr);
    EXPECT_STREQ(VGLCInfoLogText(R.infoLog), "Load program binary failed\n");
    // The log pointer is nulled in a copy, since R still needs it for the release.
    VGLC_LINKPROGRAM_RESULT Rest = R;
    Rest.infoLog = nullptr;
    static const VGLC_LINKPROGRAM_RESULT Zero{};
    EXPECT_EQ(std::memcmp(&Rest, &Zero, sizeof(Rest)), 0);
    release(R);
  }
}

TEST_F(LinkRequestFraming, TrappedValidationReturnsItsCodeAndLog) {
  // Two link results with a vertex stage each.
  std::vector<uint8_t> Trees[2];
  // Results point to Records, and Records into Trees; all three live until the test ends, past
  // both validate calls.
  VGLC_METADATA_HWSHADER Records[2] = {};
  VGLC_LINKPROGRAM_RESULT Results[2] = {};
  const VGLC_LINKPROGRAM_RESULT *List[2] = {&Results[0], &Results[1]};
  for (int I = 0; I < 2; ++I) {
    vglc_test::MetadataBlockBuilder B(
        vcc::hwShaderStageLayout(VGLC_STAGE_VERTEX));
    Trees[I] = B.finish();
    Records[I].metadata = reinterpret_cast<uint32_t *>(Trees[I].data());
    Records[I].shaderVersion = 1;
    Results[I].word0 = 1;
    Results[I].hwShaders[0] = &Records[I];
  }
  VGLC_VALIDATEPROGRAM_RESULT R{};
  // Both results bring a vertex stage, so the pair is refused with 8 and the log names the clash.
  EXPECT_EQ(VGLCValidateProgram(Ctx, 2, List, &R), 8u);
  ASSERT_NE(R.infoLog, nullptr);
  std::string Log = VGLCInfoLogText(R.infoLog);
  // Searching backwards from position 0 can only match at the start, so this is a prefix check.
  EXPECT_EQ(Log.rfind("ERROR: internal compiler error: ", 0), 0u) << Log;
  EXPECT_NE(Log.find("two stages of one shader type"), std::string::npos);
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  freeVGLCMetaDataInfoLog(&All, R.infoLog);

  // One of them validates, without a log.
  VGLC_VALIDATEPROGRAM_RESULT Ok{};
  // A count of 1 hides the second result, and the clash with it. The call also shows that the
  // context still works after the fatal error.
  EXPECT_EQ(VGLCValidateProgram(Ctx, 1, List, &Ok), 0u);
  EXPECT_EQ(Ok.infoLog, nullptr);
}

TEST_F(LinkRequestFraming, PatchingOptionsArePrintedBeforePatching) {
  // A tree without texture-usage words: the patch itself fails, and says
  // so after the dump.
  const char *const NoUsageWords =
      "VGLCPatchShader: the shader's metadata has no texture-usage words\n";
  vglc_test::MetadataBlockBuilder B(
      vcc::hwShaderStageLayout(VGLC_STAGE_FRAGMENT));
  std::vector<uint8_t> Tree = B.finish();
  uint64_t Code = 0;
  VGLC_TEXTURE_INFO_MASK Masks[2] = {};
  // Each hex digit is one channel, lowest digit first: 0x5432 prints R = 2, G = 3, B = 4, A = 5,
  // and 0x3210 below gives 0, 1, 2, 3.
  Masks[0].swizzle = 0x5432;
  // This is 3 * 2^32 = 12884901888, so a print cut to 32 bits would show 0.
  Masks[0].textureIndices = 0x300000000ull;
  Masks[1].swizzle = 0x3210;
  Masks[1].textureIndices = 1;
  VGLC_PATCHSHADER_INPUT In{};
  In.flags = VGLC_PATCH_DISABLE_DYNAMIC_ASTC;
  In.astcTextureIndices = 5;
  In.textureInfoMasks = Masks;
  In.numTextureInfoMasks = 2;
  In.r24UnormTextureIndices = 6;
  In.r24UnormSamplerIndices = 1;
  In.allowedRegisterFootprint = 1;
  In.hwShaderMetadata = reinterpret_cast<const uint32_t *>(Tree.data());
  In.hwShaderCode = &Code;
  In.hwShaderCodeSize = 8;
  In.dumpShaderOptions = 1;
  VGLC_PATCHSHADER_RESULT R{};
  Client.clearRecords();
  EXPECT_EQ(VGLCPatchShader(Ctx, &In, &R), vglc::PatchFailed);
  EXPECT_EQ(R.patchedShader, nullptr);
  // One element per print callback call, so the comparison fixes the order, the split into calls
  // and which lines end in a newline. The failure line comes last, which shows the dump ran before
  // the patch.
  const std::vector<std::string> Expected = {
      "",
      "============ Enabled Shader Patching Options ============\n",
      "    disableDynamicASTCPatching = True",
      "============ ASTC Patching Options ============\n",
      "    ASTC patching indices = 5",
      "============ Swizzle Patching Options ============\n",
      "    numTextureInfoMasks = 2",
      "  Swizzle Mapping: 012345->RGBA01",
      "    textureIndices = 12884901888",
      "    SwizzleR = 2",
      "    SwizzleG = 3",
      "    SwizzleB = 4",
      "    SwizzleA = 5",
      "    textureIndices = 1",
      "    SwizzleR = 0",
      "    SwizzleG = 1",
      "    SwizzleB = 2",
      "    SwizzleA = 3",
      "============ R24Unorm Patching Options ============\n",
      "    texture indices low 32bits = 6",
      "    sampler indices low 32bits = 1",
      "    allowedRegisterFootprint = 1",
      "    dumpShaderOptions = 1",
      "",
      NoUsageWords,
  };
  EXPECT_EQ(Client.printCalls(), Expected);

  // With R24Unorm disabled and no masks only the flags and the word remain.
  VGLC_PATCHSHADER_INPUT Bare{};
  // The ASTC, swizzle and R24 sections and the zero register footprint must all drop out of the
  // dump.
  Bare.flags = VGLC_PATCH_DISABLE_R24_UNORM;
  Bare.hwShaderMetadata = In.hwShaderMetadata;
  Bare.dumpShaderOptions = 2;
  Client.clearRecords();
  EXPECT_EQ(VGLCPatchShader(Ctx, &Bare, &R), vglc::PatchFailed);
  EXPECT_EQ(Client.printCalls(),
            (std::vector<std::string>{
                "",
                "============ Enabled Shader Patching Options ============\n",
                "    disableR24UnormPatching = True",
                "    dumpShaderOptions = 2", "", NoUsageWords}));
}

TEST_F(LinkRequestFraming, PatchedShaderRecordIsHandedOutOrReleased) {
  // A tree with texture-usage words: the patches run and the result record
  // is built; whatever the builder answers, no client block is left over.
  vglc_test::MetadataBlockBuilder B(
      vcc::hwShaderStageLayout(VGLC_STAGE_FRAGMENT));
  const uint32_t Usage = 1;
  B.writeWord(vglc::HwRootTextureUsage, 1);
  // The argument is evaluated first: append adds the usage word to the block, and its result is
  // then stored in the root.
  B.writeWord(vglc::HwRootTextureUsage + 4, B.append(&Usage, 4));
  std::vector<uint8_t> Tree = B.finish();
  uint64_t Code[2] = {};
  VGLC_PATCHSHADER_INPUT In{};
  In.flags = 0xF;
  In.hwShaderMetadata = reinterpret_cast<const uint32_t *>(Tree.data());
  In.hwShaderCode = Code;
  In.hwShaderCodeSize = sizeof(Code);
  // Counted once the context exists, so blocks the context already holds are in both counts and
  // cancel out.
  size_t Before = Client.liveBlocks();
  Client.clearRecords();
  VGLC_PATCHSHADER_RESULT R{};
  unsigned RC = VGLCPatchShader(Ctx, &In, &R);
  if (RC == 0) {
    ASSERT_NE(R.patchedShader, nullptr);
  } else {
    // The builder says why through the print callback.
    EXPECT_EQ(RC, vglc::PatchFailed);
    EXPECT_FALSE(Client.printCalls().empty());
  }
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  // Runs on both outcomes, so the block count below is checked for a refused patch as well.
  freeVGLCMetaDataPatchedHwShader(&All, R.patchedShader);
  EXPECT_EQ(Client.liveBlocks(), Before);
}

} // namespace
