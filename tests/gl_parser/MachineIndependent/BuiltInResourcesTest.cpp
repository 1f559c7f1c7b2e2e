//===- BuiltInResourcesTest.cpp - Resource record, preambles, limits ------===//
//
// The record is filled from a real compiler context whose device answers
// come from the test client's query table.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_parser/MachineIndependent/Initialize.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include "TestClient.h"

#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

using vglc::Context;
using vglc_test::TestClient;

namespace {

// A compiler context whose LLVM context is the thread's for the test.
class DeviceContext {
public:
  // The context is created on the client's interface, so each test declares its TestClient before
  // the DeviceContext. Destruction runs in reverse order, and the client therefore outlives the
  // context.
  explicit DeviceContext(TestClient &Client)
      : Ctx(static_cast<Context *>(VGLCCreateContext(&Client.interface()))) {
    EXPECT_NE(Ctx, nullptr);
    vgpu::setGlobalContext(Ctx->getLLVMContext());
  }
  ~DeviceContext() {
    // The thread's pointer is cleared before the context goes, so it never refers to a destroyed
    // LLVM context.
    vgpu::setGlobalContext(nullptr);
    VGLCDestroyContext(Ctx);
  }
  // Filling is separate from construction, so a test can look at the state before a fill or pass
  // its own arrays to setBuiltInResources.
  void fill() { setBuiltInResources(Ctx->getLimits(), Ctx->getSettings()); }
  Context *Ctx;
};

// Query ids of the extension-support words used here.
constexpr uint32_t QueryFragDepth = 516;        // word 2
// The distance from word to query id is not constant: it is 514 for words 2 and 3, but 517 for
// words 5 and 14 (5 + 517 = 522, 14 + 517 = 531).
constexpr uint32_t QueryEGLImageExternal = 517; // word 3
constexpr uint32_t QueryGeometryShader = 522;   // word 5
constexpr uint32_t QueryGpuShader5 = 531;       // word 14

// The rows every context offers (support words 31, 32 and 34).
const char AlwaysOn100[] =
    "#define GL_VORX_framebuffer_clock 1\n"
    "#define GL_VORX_texture_foveated_subsampled_layout 1\n";
// Same rows as above plus the noperspective one, which is expected from 3.10 on but not in the
// 1.00 and 3.00 preambles. The lines stand in row order, so the middle one cannot be moved.
const char AlwaysOn310[] =
    "#define GL_VORX_framebuffer_clock 1\n"
    "#define GL_NV_shader_noperspective_interpolation 1\n"
    "#define GL_VORX_texture_foveated_subsampled_layout 1\n";

TEST(BuiltInResourcesTest, NoSupportWordsGiveEmptyPreambles) {
  TestClient Client;
  DeviceContext D(Client);
  setBuiltInResources(nullptr, nullptr);
  // A version with a preamble ends it with a newline even when no extension is announced. Version
  // 200 has no preamble at all, so it gives an empty string, and asking for Vulkan adds nothing to
  // it.
  for (uint32_t V : {100u, 300u, 310u, 320u})
    EXPECT_STREQ(getVersionPreamble(false, V), "\n") << V;
  EXPECT_STREQ(getVersionPreamble(false, 200), "");
  EXPECT_STREQ(getVersionPreamble(true, 200), "");
  // Without a limit block every limit is its minimum.
  const TBuiltInResources &R = getBuiltInResources();
  for (unsigned I = 0; I < NumBuiltInLimits; ++I)
    EXPECT_EQ(R.limits[I], BuiltInLimits[I].minimum) << BuiltInLimits[I].name;
}

// Each case lists the queries answered with 1 and the full text expected for four versions.
// Comparing whole strings also catches a wrong order, an extra row or a row announced in the wrong
// version; frag_depth, for example, may appear in 1.00 only.
TEST(BuiltInResourcesTest, PreamblesPerDeviceAnswerSet) {
  struct {
    const char *Label;
    std::vector<uint32_t> Supported;
    std::string P100, P300, P310, P320;
  } const Cases[] = {
      {"none",
       {},
       std::string(AlwaysOn100) + "\n",
       std::string(AlwaysOn100) + "\n",
       std::string(AlwaysOn310) + "\n",
       std::string(AlwaysOn310) + "\n"},
      {"gpu_shader5",
       {QueryGpuShader5},
       std::string(AlwaysOn100) + "\n",
       std::string(AlwaysOn100) + "\n",
       "#define GL_EXT_gpu_shader5 1\n" + std::string(AlwaysOn310) + "\n",
       "#define GL_EXT_gpu_shader5 1\n" + std::string(AlwaysOn310) + "\n"},
      // Word 5 marks both geometry rows; only the EXT one stays in 3.20.
      {"geometry",
       {QueryGeometryShader},
       std::string(AlwaysOn100) + "\n",
       std::string(AlwaysOn100) + "\n",
       "#define GL_ARB_geometry_shader4 1\n#define GL_EXT_geometry_shader 1\n" +
           std::string(AlwaysOn310) + "\n",
       "#define GL_EXT_geometry_shader 1\n" + std::string(AlwaysOn310) + "\n"},
      // Word 2 is frag_depth (row 3), word 3 the external image (row 2):
      // they are announced in row order.
      {"swapped words",
       {QueryFragDepth, QueryEGLImageExternal},
       "#define GL_OES_EGL_image_external 1\n#define GL_EXT_frag_depth 1\n" +
           std::string(AlwaysOn100) + "\n",
       std::string(AlwaysOn100) + "\n",
       std::string(AlwaysOn310) + "\n",
       std::string(AlwaysOn310) + "\n"},
  };
  for (const auto &C : Cases) {
    // A new client and context per case keep answers and the filled record of one case out of the
    // next.
    TestClient Client;
    for (uint32_t Id : C.Supported)
      Client.setQueryAnswer(Id, 1);
    DeviceContext D(Client);
    D.fill();
    EXPECT_EQ(getVersionPreamble(false, 100), C.P100) << C.Label;
    EXPECT_EQ(getVersionPreamble(false, 300), C.P300) << C.Label;
    EXPECT_EQ(getVersionPreamble(false, 310), C.P310) << C.Label;
    EXPECT_EQ(getVersionPreamble(false, 320), C.P320) << C.Label;
  }
}

TEST(BuiltInResourcesTest, SupportedFlagsFollowTheWordMapping) {
  TestClient Client;
  Client.setQueryAnswer(QueryGeometryShader, 1);
  Client.setQueryAnswer(QueryFragDepth, 1);
  Client.setQueryAnswer(541, 1); // word 24: row 27 (words 22-25: rows 25-28)
  Client.setQueryAnswer(545, 1); // word 28: row 30 (words 27-38: rows 29-40)
  DeviceContext D(Client);
  D.fill();
  const TBuiltInResources &R = getBuiltInResources();
  for (unsigned Row = 0; Row < kExtensionCount; ++Row) {
    // Row 3 comes from word 2, rows 5 and 6 both from word 5, row 27 from word 24 (+3) and row 30
    // from word 28 (+2). Rows 33, 34 and 36 are words 31, 32 and 34 (+2), which are on without any
    // answer from the client.
    bool Expected = Row == 3 || Row == 5 || Row == 6 || Row == 27 ||
                    Row == 30 || Row == 33 || Row == 34 || Row == 36;
    EXPECT_EQ(R.supported[Row] != 0, Expected) << extensionTable[Row].name;
  }
}

TEST(BuiltInResourcesTest, VulkanPreambleLineAppearsOnce) {
  TestClient Client;
  Client.setQueryAnswer(QueryGpuShader5, 1);
  DeviceContext D(Client);
  D.fill();
  // The text is copied into a string, so the later comparisons do not depend on storage that the
  // Vulkan request or the next fill may change.
  std::string Plain = getVersionPreamble(false, 300);
  std::string Vulkan = Plain + "#define VULKAN 100\n";
  EXPECT_EQ(getVersionPreamble(true, 300), Vulkan);
  // Asking again in the same compile does not append the line again.
  EXPECT_EQ(getVersionPreamble(true, 300), Vulkan);
  // The plain form must stay free of the Vulkan line after the Vulkan form has been built from the
  // same version.
  EXPECT_EQ(getVersionPreamble(false, 300), Plain);
  // A new fill starts over.
  D.fill();
  EXPECT_EQ(getVersionPreamble(true, 300), Vulkan);
}

// Repeated fills keep the preambles while the support rows stay; other
// rows, also back to earlier ones, rebuild them and their Vulkan forms.
// Limits follow every fill.
TEST(BuiltInResourcesTest, RefillsFollowChangedSupportWords) {
  TestClient Client;
  DeviceContext D(Client);
  // These texts lack the always-on rows because the words are passed in directly and words 31, 32
  // and 34 stay zero.
  const std::string Shader5 = "#define GL_EXT_gpu_shader5 1\n\n";
  const std::string Geometry = "#define GL_ARB_geometry_shader4 1\n"
                               "#define GL_EXT_geometry_shader 1\n\n";
  int32_t Limits[vglc::NumLimitWords] = {};
  uint32_t Words[vglc::NumSettingWords] = {};
  // Steps 2 and 4 change only the limit, step 3 changes the support word, and step 5 returns to
  // the word of step 1. Preambles left over from an earlier set would show up at step 3 or 5.
  struct {
    unsigned Word;
    int32_t Attribs;
    const std::string &Preamble;
  } const Steps[] = {{14, 16, Shader5}, {14, 24, Shader5}, {5, 24, Geometry},
                     {5, 12, Geometry}, {14, 16, Shader5}};
  for (const auto &S : Steps) {
    // Without clearing, word 14 would still be set when word 5 is tested, and both extensions
    // would be announced. The arrays are reused, so a change shows in their contents and not in
    // their addresses.
    std::fill(std::begin(Words), std::end(Words), 0);
    Words[S.Word] = 1;
    Limits[vglc::LimitMaxVertexAttribs] = S.Attribs;
    setBuiltInResources(Limits, Words);
    EXPECT_EQ(getVersionPreamble(false, 310), S.Preamble) << S.Word;
    EXPECT_EQ(getVersionPreamble(true, 310), S.Preamble + "#define VULKAN 100\n")
        << S.Word;
    EXPECT_EQ(getBuiltInResources().limits[EblMaxVertexAttribs], S.Attribs);
  }
  // Without words every row is off again.
  setBuiltInResources(Limits, nullptr);
  EXPECT_STREQ(getVersionPreamble(false, 310), "\n");
}

// The expected value is the larger of the answer and the limit's minimum: for vertex attributes 16
// stays 16, while 4 becomes 8. An answer of 0 is kept for vertex texture units but raised to 1 for
// draw buffers.
TEST(BuiltInResourcesTest, LimitsAreRaisedToTheirMinimums) {
  struct {
    uint32_t Query;
    uint32_t Answer;
    TBuiltInLimit Limit;
    int32_t Expected;
  } const Cases[] = {
      {256, 16, EblMaxVertexAttribs, 16},
      {256, 4, EblMaxVertexAttribs, 8},
      {257, 64, EblMaxVertexUniformVectors, 128},
      {257, 256, EblMaxVertexUniformVectors, 256},
      {258, 15, EblMaxVaryingVectors, 15},
      {259, 0, EblMaxVertexTextureImageUnits, 0},
      {259, 16, EblMaxVertexTextureImageUnits, 16},
      {260, 2, EblMaxCombinedTextureImageUnits, 8},
      {280, 32, EblMaxTextureImageUnits, 32},
      {262, 224, EblMaxFragmentUniformVectors, 224},
      {262, 8, EblMaxFragmentUniformVectors, 16},
      {263, 8, EblMaxDrawBuffers, 8},
      {263, 0, EblMaxDrawBuffers, 1},
      {377, 0, EblMaxDualSourceDrawBuffersEXT, 1},
  };
  for (const auto &C : Cases) {
    TestClient Client;
    Client.setQueryAnswer(C.Query, C.Answer);
    // The fragment texture unit limit is not the one the constant takes.
    if (C.Limit == EblMaxTextureImageUnits)
      Client.setQueryAnswer(261, 12);
    // Answers are set before the context is created, so they are in place whenever it reads them.
    // For the texture unit case query 280 says 32 and query 261 says 12; a result of 12 would mean
    // the wrong limit was used.
    DeviceContext D(Client);
    D.fill();
    EXPECT_EQ(getBuiltInResources().limits[C.Limit], C.Expected)
        << BuiltInLimits[C.Limit].name << " " << C.Answer;
  }
}

TEST(BuiltInResourcesTest, RecordLivesInTheOwnedSlot) {
  TestClient Client;
  DeviceContext D(Client);
  // This must come before the first getBuiltInResources call, which creates the record;
  // findBuiltInResources only looks it up.
  EXPECT_EQ(findBuiltInResources(), nullptr);
  TBuiltInResources &R = getBuiltInResources();
  EXPECT_EQ(&R, findBuiltInResources());
  EXPECT_EQ(
      vgpu::getOwnedSlot(*D.Ctx->getLLVMContext(), vgpu::OwnedBuiltInCache),
      &R);
  // A record created on demand, with no fill yet, has every extension off, including the always-on
  // rows.
  for (uint8_t F : R.supported)
    EXPECT_EQ(F, 0);
  EXPECT_EQ(&getBuiltInResources(), &R);
  // With no context on the thread there is nowhere to keep a record: the lookup gives null and the
  // creating call throws.
  vgpu::setGlobalContext(nullptr);
  EXPECT_EQ(findBuiltInResources(), nullptr);
  EXPECT_THROW(getBuiltInResources(), vgpu::FatalError);
  vgpu::setGlobalContext(D.Ctx->getLLVMContext());
}

// Each thread's record hangs off its own LLVM context.
TEST(BuiltInResourcesTest, ThreadsKeepTheirOwnRecords) {
  // The lambda runs a whole compile's worth of state on its own thread and hands results back
  // through references. Checks are made by the main thread after the joins.
  auto Fill = [](uint32_t SupportedWord, std::string &Preamble,
                 int32_t &Attribs, int32_t Limit) {
    llvm::LLVMContext *Ctx = vgpu::createContext();
    vgpu::setGlobalContext(Ctx);
    int32_t Limits[vglc::NumLimitWords] = {};
    Limits[vglc::LimitMaxVertexAttribs] = Limit;
    uint32_t Words[vglc::NumSettingWords] = {};
    Words[SupportedWord] = 1;
    // Repeating the fill gives the two threads time to overlap, so state shared between them would
    // be likely to mix their values.
    for (int I = 0; I < 200; ++I)
      setBuiltInResources(Limits, Words);
    // Both results are copied out while the context is alive, since the record belongs to it and
    // is gone after destroyContext.
    Preamble = getVersionPreamble(false, 310);
    Attribs = getBuiltInResources().limits[EblMaxVertexAttribs];
    vgpu::destroyContext(Ctx);
    vgpu::setGlobalContext(nullptr);
  };
  std::string A, B;
  int32_t AttribsA = 0, AttribsB = 0;
  // std::thread copies its arguments, so std::ref is needed for the results to reach the locals
  // here. The threads differ in both word and limit, which lets each value be traced to its
  // thread.
  std::thread TA(Fill, 14, std::ref(A), std::ref(AttribsA), 16);
  std::thread TB(Fill, 5, std::ref(B), std::ref(AttribsB), 32);
  TA.join();
  TB.join();
  EXPECT_EQ(A, "#define GL_EXT_gpu_shader5 1\n\n");
  EXPECT_EQ(B, "#define GL_ARB_geometry_shader4 1\n"
               "#define GL_EXT_geometry_shader 1\n\n");
  EXPECT_EQ(AttribsA, 16);
  EXPECT_EQ(AttribsB, 32);
}

} // namespace
