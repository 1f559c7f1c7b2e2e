//===- LinkResultRecordsTest.cpp - Records of a real link result ----------===//
//
// Programs linked through VGLCLinkProgram down to GPU objects: the program
// metadata with the elements of the program's stages, the same program
// metadata from the loaded program binary, and the transform-feedback
// entries of a vertex shader that feeds transform feedback. The sessions'
// clients check that the release gives every block back.
//
//===----------------------------------------------------------------------===//
#include "LinkFixture.h"

#include "llvm/VGPU/ClientHandles.h"
#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace vglc_test;

namespace {

const char *const Vertex =
    "#version 300 es\n"
    "in vec4 p;\nin vec2 t;\n"
    "out vec4 a[3];\nout vec2 b;\n"
    "void main(){ a[0]=p; a[1]=p*2.0; a[2]=p+1.0; b=t; gl_Position=p; }\n";
const char *const Fragment =
    "#version 300 es\nprecision mediump float;\n"
    "in vec4 a[3];\nin vec2 b;\nout vec4 c;\n"
    "void main(){ c=a[0]+a[1]+a[2]+vec4(b,0.0,1.0); }\n";

uint32_t word(const void *Block, uint32_t Offset) {
  uint32_t W;
  std::memcpy(&W, static_cast<const uint8_t *>(Block) + Offset, 4);
  return W;
}

uint32_t blockSize(const void *Block) { return word(Block, 4); }

// The stage pointers of a program layout block, fs first (offsets 28-68).
std::vector<bool> stageElements(const void *Block) {
  std::vector<bool> Present;
  for (uint32_t At = 28; At <= 68; At += 4)
    Present.push_back(word(Block, At) != 0);
  return Present;
}

// The hardware shader of stage type Type (0 VS, 4 FS) in Result.
const VGLC_METADATA_HWSHADER *shaderOf(const VGLC_LINKPROGRAM_RESULT &Result,
                                       uint32_t Type) {
  for (uint32_t I = 0; I < Result.word0; ++I)
    if (Result.hwShaders[I] && Result.hwShaders[I]->metadata &&
        word(Result.hwShaders[I]->metadata, VGLC_HWROOT_LAYOUT_SELECTOR) == Type)
      return Result.hwShaders[I];
  return nullptr;
}

TEST(LinkResultRecords, ProgramMetadataHoldsTheLinkedStages) {
  LinkSession S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, Vertex));
  ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT, Fragment));
  std::vector<uint8_t> Binary;
  std::vector<bool> Linked;
  S.Inspect = [&](const VGLC_LINKPROGRAM_RESULT &R) {
    ASSERT_NE(R.programMetadata, nullptr);
    std::string Message;
    EXPECT_EQ(vcc::validateMetadataBlock(
                  vcc::MetadataBlockView(R.programMetadata,
                                         blockSize(R.programMetadata)),
                  vcc::VCC_METADATA_DESCRIPTOR_ORVANE_PROGRAM, &Message),
              0u)
        << Message;
    Linked = stageElements(R.programMetadata);
    // The device memory of both stages is listed.
    EXPECT_EQ(word(R.programMetadata, 20), R.word0);
    if (R.programBinary)
      Binary.assign(static_cast<const uint8_t *>(R.programBinary),
                    static_cast<const uint8_t *>(R.programBinary) +
                        R.programBinarySize);
  };
  VGLC_LINKPROGRAM_DATA Data{};
  Data.flags = VGLC_LINK_PROGRAM_BINARY;
  LinkOutcome L = S.link(Data);
  ASSERT_EQ(L.Code, 0u) << L.Log;
  ASSERT_EQ(L.ShaderCount, 2u);
  // fs and vs; no geometry, tessellation, stream output or binning.
  std::vector<bool> Want = {true,  false, false, false, false, true,
                            false, false, false, false, false};
  EXPECT_EQ(Linked, Want);

  // The loaded binary gives the same stages again.
  ASSERT_FALSE(Binary.empty());
  VGLC_LINKPROGRAM_RESULT Loaded{};
  ASSERT_EQ(VGLCLoadProgramBinary(S.Ctx, Binary.data(), uint32_t(Binary.size()),
                                  &Loaded),
            0u);
  ASSERT_NE(Loaded.programMetadata, nullptr);
  EXPECT_EQ(stageElements(Loaded.programMetadata), Want);
  VGLC_METADATA_FREE All = S.Client.releaseRecord(VGLC_FREE_ALL);
  freeVGLCLinkResult(&All, Loaded);
}

TEST(LinkResultRecords, TransformFeedbackEntriesOfTheVertexShader) {
  // "a" (three vec4) fills buffer 0; "b" starts buffer 1.
  const char *Names[] = {"a", "gl_NextBuffer", "b"};
  VGLC_LINKPROGRAM_DATA Data{};
  Data.isInterleaved = 1;
  Data.count = 3;
  Data.varyingsPtr = Names;
  LinkSession S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, Vertex));
  ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT, Fragment));
  std::vector<uint32_t> Head, Outputs, Buffers;
  S.Inspect = [&](const VGLC_LINKPROGRAM_RESULT &R) {
    const VGLC_METADATA_HWSHADER *V = shaderOf(R, 0);
    ASSERT_NE(V, nullptr);
    // The block of a vertex shader's tree sits at byte 416.
    for (uint32_t I = 0; I < 5; ++I)
      Head.push_back(word(V->metadata, 416 + 4 * I));
    auto *O = static_cast<const uint32_t *>(vgpu::resolveClientBlock(Head[3]));
    auto *B = static_cast<const uint32_t *>(vgpu::resolveClientBlock(Head[4]));
    ASSERT_TRUE(O && B);
    Outputs.assign(O, O + 6 * Head[1]);
    Buffers.assign(B, B + 2 * Head[2]);
  };
  LinkOutcome L = S.link(Data);
  ASSERT_EQ(L.Code, 0u) << L.Log;
  ASSERT_EQ(Head.size(), 5u);
  ASSERT_EQ(Head[1], 4u); // three elements of a, one of b
  ASSERT_EQ(Head[2], 2u);
  // Sorted by location, then start component.
  for (uint32_t K = 1; K < 4; ++K)
    EXPECT_LE(Outputs[6 * (K - 1) + 1], Outputs[6 * K + 1]);
  // The array's consecutive slots, each a whole vec4 16 bytes after the one
  // before, in buffer 0; b at the start of buffer 1.
  std::vector<const uint32_t *> InA, InB;
  for (uint32_t K = 0; K < 4; ++K)
    (Outputs[6 * K + 5] == 0 ? InA : InB).push_back(&Outputs[6 * K]);
  ASSERT_EQ(InA.size(), 3u);
  ASSERT_EQ(InB.size(), 1u);
  for (uint32_t K = 0; K < 3; ++K) {
    SCOPED_TRACE(K);
    EXPECT_EQ(InA[K][1], InA[0][1] + K);
    EXPECT_EQ(InA[K][3], 4u);
    EXPECT_EQ(InA[K][4], 16 * K);
  }
  EXPECT_NE(InB[0][1], InA[0][1]);
  EXPECT_EQ(InB[0][3], 2u);
  EXPECT_EQ(InB[0][4], 0u);
  // Buffer entries: stride and index.
  EXPECT_EQ(Buffers, (std::vector<uint32_t>{48, 0, 8, 1}));
}

TEST(LinkResultRecords, NoFeedbackEntriesWithoutCapturedVaryings) {
  LinkSession S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, Vertex));
  ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT, Fragment));
  uint32_t Handles[2] = {~0u, ~0u};
  S.Inspect = [&](const VGLC_LINKPROGRAM_RESULT &R) {
    const VGLC_METADATA_HWSHADER *V = shaderOf(R, 0);
    ASSERT_NE(V, nullptr);
    Handles[0] = word(V->metadata, 428);
    Handles[1] = word(V->metadata, 432);
  };
  LinkOutcome L = S.link();
  ASSERT_EQ(L.Code, 0u) << L.Log;
  // The filled stream-output record keeps its own (empty) arrays.
  EXPECT_EQ(Handles[0], 0u);
  EXPECT_EQ(Handles[1], 0u);
}

} // namespace
