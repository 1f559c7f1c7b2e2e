//===- CompileDriverTest.cpp - One compile through the front-end driver ---===//
//
// The driver on a real compiler context and compiler object: its version
// checks, the whole-shader checks and summary lines, the serialising path,
// the source dump, the named timers and the state a compile leaves behind.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Compiler.h"
#include "gl_core/Context.h"
#include "gl_parser/CodeGen/AST_Printer.h"
#include "gl_parser/CodeGen/Codegen.h"
#include "gl_parser/Include/GLSLFrontEnd.h"
#include "gl_parser/MachineIndependent/BuiltInVariables.h"
#include "gl_parser/MachineIndependent/CompileDriver.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include "FrontEndDriverFixture.h"
#include "ScopedTempDir.h"
#include "TestClient.h"

#include "llvm/Support/Timer.h"
#include "llvm/VGPU/PassTiming.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using vglc_test::DriverStandInCompiler;

// Runs whole shaders through compileShader and checks the result, the exact log text, the stored
// tree and the state left for the next compile. The fixture's compile() builds a compiler object
// and a handle for one request, compiles inside a pushed pool level, copies what the tests need
// into a CompileRun and then destroys the handle, so the record stays readable afterwards. Some
// tests call the parts directly instead: the option builder, the handle factory, the stage layout
// encoder and the dump name helper. Request stages are numbered 0 vertex, 1 tessellation control,
// 2 tessellation evaluation, 3 geometry, 4 fragment and 5 compute, which is not the numbering of
// the built-in variable tables.
struct CompileRun {
  bool Result = false;
  std::string Log;
  unsigned CodegenCalls = 0;
  uint32_t BlobSize = 0;
  uint32_t NumViews = 0;
  // Read back from the blob: the deferred layout codes.
  std::vector<uint32_t> LayoutCodes;
  // What the fragment hand-over gave the code generator.
  std::vector<std::string> InoutSamplers;
  std::vector<std::string> InoutArrays;
  bool FragCoordReused = false;
  bool LastFragDepthSampler = false;
  // Stays -1 for a stage other than fragment, so 0 and 1 are real values of the generator's option
  // block.
  int FetchRateByte = -1;
  bool ClipCullHanded = false;
};

class CompileDriverTest : public vglc_test::FrontEndDriverFixture {
protected:
  VGLC_SRCSHADER request(uint32_t Stage) {
    // Value initialisation zeroes the options, so a test sets just the bits it is about.
    VGLC_SRCSHADER R{};
    R.stage = Stage;
    return R;
  }

  // One compile of Strings as the parse step runs it.
  CompileRun compile(VGLC_SRCSHADER R, uint32_t Version,
                     std::vector<const char *> Strings) {
    // A fresh sink that keeps its text: the log read back below then holds this run's lines and
    // none from an earlier compile in the same test.
    Sinks.info = TInfoSink(TInfoSink::KeepText);
    // The compiler is given the address of R.options. R is this function's own copy, so the
    // options outlive the compiler object.
    DriverStandInCompiler Compiler(R.stage, &R.options, Ctx,
                                   Ctx->getLLVMContext(), &Sinks.info);
    TShHandle *H = createCompileHandle(&R, Version, &Compiler, false);
    EXPECT_NE(H, nullptr);
    CompileRun Run;
    // Without a handle the default record is returned, whose Result is false, and the failed
    // expectation above marks the test.
    if (!H)
      return Run;
    TPoolAllocator &Pool = GetGlobalPoolAllocator();
    // The compile's pool memory goes into a level of its own, which is popped on the normal path
    // and on the exception path alike. A missed pop would leave the level open for the next
    // compile.
    Pool.push();
    try {
      Run.Result =
          compileShader(H, Strings.data(), Compiler.getDevice(),
                        int(Strings.size()), &Compiler);
      // The blob is decoded after a successful compile alone. A test that expects failure sees
      // empty LayoutCodes, which says nothing about the tree; it has to look at BlobSize.
      if (Run.Result && Compiler.getClientBuffer()) {
        AST_Printer Reader(nullptr, "", nullptr);
        std::unique_ptr<TAstBlobShader> Shader = Reader.readShader(
            Compiler.getClientBuffer(), Compiler.getClientBufferSize());
        if (Shader)
          Run.LayoutCodes = Shader->LinkErrors;
      }
    } catch (...) {
      // Same clean-up as below before the exception goes on, so a test can expect a FatalError and
      // then compile again with the same context.
      Pool.pop();
      destroyCompileHandle(H);
      throw;
    }
    Pool.pop();
    Run.Log = Sinks.info.getText();
    auto *Gen = static_cast<Codegen *>(H);
    // The generator's results are read after the pool level is gone and before the handle is
    // destroyed. They must not rest on memory from that level, and they are copied because they go
    // away with the handle.
    Run.CodegenCalls = Gen->getCompileCalls();
    for (auto &Entry : Gen->getInoutSamplers())
      Run.InoutSamplers.push_back(Entry.first);
    for (auto &Entry : Gen->getInoutArrays())
      Run.InoutArrays.push_back(Entry.first);
    Run.FragCoordReused = Gen->isFragCoordReused();
    Run.LastFragDepthSampler = Gen->getLastFragDepthSampler() != nullptr;
    // The option block is asked for in fragment shaders only; other stages leave the -1.
    if (Gen->getShaderKind() == EskFragment)
      Run.FetchRateByte = Gen->getFragmentOptionBlock()[5];
    Run.ClipCullHanded = Gen->hasStageSettings();
    Run.BlobSize = Compiler.getClientBufferSize();
    Run.NumViews = Compiler.getShaderData().NumViews;
    destroyCompileHandle(H);
    // Comes last, once the pool level is popped and the handle destroyed, so that the pages they
    // used can be given back.
    releaseFreePoolPages();
    return Run;
  }
  // The version is passed beside the source, as compile() does not work it out from the text; the
  // two have to agree for an ordinary run.
  CompileRun compile(uint32_t Stage, const char *Source) {
    return compile(request(Stage), versionOf(Source), {Source});
  }
  // Recognises a directive at the very start of the text and returns 100 for anything else,
  // including a source without a directive. A test with leading text before #version has to pass
  // the version itself.
  static uint32_t versionOf(const char *Source) {
    std::string S = Source;
    if (S.rfind("#version 310 es", 0) == 0)
      return 310;
    if (S.rfind("#version 320 es", 0) == 0)
      return 320;
    if (S.rfind("#version 300 es", 0) == 0)
      return 300;
    return 100;
  }
};

// Request stages.
constexpr uint32_t Vertex = 0, Geometry = 3, Fragment = 4;

// An empty request counts as success: no log line, not even a summary, and the code generator is
// not called.
TEST_F(CompileDriverTest, ZeroStringsSucceedWithoutALine) {
  CompileRun R = compile(request(Fragment), 300, {});
  EXPECT_TRUE(R.Result);
  EXPECT_EQ(R.Log, "");
  EXPECT_EQ(R.CodegenCalls, 0u);
  // No handle: nothing to compile on.
  const char *S[] = {"void main() {}"};
  vglc::DeviceInfo Device = Ctx->getDeviceInfo();
  EXPECT_FALSE(compileShader(nullptr, S, &Device, 1, nullptr));
  // Destroying a null handle is allowed and does nothing that the test could notice.
  destroyCompileHandle(nullptr);
  EXPECT_EQ(releaseFreePoolPages(), 1);
}

TEST_F(CompileDriverTest, VersionChecksWriteOneLineEach) {
  const char *Body = "void main() {}\n";
  struct Case {
    uint32_t Stage;
    uint32_t Version;
    const char *Log;
  } const Cases[] = {
      {Fragment, 0, "ERROR: Invalid #version\n"},
      {Geometry, 300, "ERROR: Invalid Shader Type for ES3.0\n"},
      {5, 300, "ERROR: Invalid Shader Type for ES3.0\n"},
      {Fragment, 400,
       "ERROR: The GPU does not support this version of OpenGL ES, try an "
       "older version\n"},
      // The checks run in order: the first that fails is the only line.
      {Geometry, 0, "ERROR: Invalid #version\n"},
      {5, 100, "ERROR: Invalid Shader Type for ES3.0\n"},
      {Geometry, 400,
       "ERROR: The GPU does not support this version of OpenGL ES, try an "
       "older version\n"},
  };
  // A version of 0 is refused before the stage is looked at, which is why geometry with version 0
  // gives the version line. The stage check covers versions below 310: compute at 100 gets the
  // ES3.0 wording too, while geometry at 400 passes on to the GPU check.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Version);
    CompileRun R = compile(request(C.Stage), C.Version, {Body});
    EXPECT_FALSE(R.Result);
    EXPECT_EQ(R.Log, C.Log);
  }
  // The text's own invalid directive gives its line and the reason.
  CompileRun Bad =
      compile(request(Fragment), 0, {"\n#version 299 es\nvoid main() {}\n"});
  EXPECT_FALSE(Bad.Result);
  EXPECT_EQ(Bad.Log, "ERROR: 0:2: '#version' : Invalid #version: '299' is not "
                     "a GLSL ES version (100, 300 es, 310 es or 320 es)\n");
}

TEST_F(CompileDriverTest, OptionsFollowTheRequest) {
  VGLC_SRCSHADER R = request(Fragment);
  R.options.forceFlags = 0x5; // variables and inputs
  // Bits 13, 17 and 5 of the first word are disableImplicitConv, enableASTBlobCaching and
  // disableYUV; bit 19 of the second word is allowUniformInGlobalInit.
  R.options.allVGLCOptions[0] = (1u << 13) | (1u << 17) | (1u << 5);
  R.options.allVGLCOptions[1] = 1u << 19;
  R.options.apiType = 1;
  // Six different values, so that a switch landing in the wrong word shows up below.
  R.options.forceHighPrecision[0] = 11; // trigonometry
  R.options.forceHighPrecision[1] = 12; // exponential
  R.options.forceHighPrecision[2] = 13; // common
  R.options.forceHighPrecision[3] = 14; // geometric
  R.options.forceHighPrecision[4] = 15; // matrix
  R.options.forceHighPrecision[5] = 16; // second common
  DriverStandInCompiler Compiler(R.stage, &R.options, Ctx,
                                 Ctx->getLLVMContext(), &Sinks.info);
  TShHandle *H = createCompileHandle(&R, 310, &Compiler, true);
  ASSERT_NE(H, nullptr);
  auto *Gen = static_cast<Codegen *>(H);
  const TCompileOptions &O = Gen->getCompileOptions();
  EXPECT_EQ(O.highpVariables, 1u);
  EXPECT_EQ(O.highpInputs, 1u);
  EXPECT_EQ(O.highpOutputs, 0u);
  EXPECT_EQ(O.highpStage, 0u);
  // Precision 3 is high and 2 is medium: the two forced groups are raised and the others stay at
  // the fragment default.
  EXPECT_EQ(O.variablePrecision, 3u);
  EXPECT_EQ(O.inputPrecision, 3u);
  EXPECT_EQ(O.outputPrecision, 2u);
  EXPECT_EQ(O.builtInPrecision, 2u);
  EXPECT_EQ(O.isEssl3, 1u);
  EXPECT_EQ(O.version, 310u);
  EXPECT_EQ(O.disableYUV, 1u);
  EXPECT_EQ(O.disableImplicitConv, 1);
  EXPECT_EQ(O.enableASTBlobCaching, 1);
  EXPECT_EQ(O.allowUniformInGlobalInit, 1);
  EXPECT_EQ(O.vulkan, 1);
  EXPECT_EQ(O.defaultExtensionsOption, 1);
  EXPECT_EQ(O.gpuFamily, uint32_t(Ctx->getFamily()));
  // The switches are not stored in request order. The request lists trigonometry, exponential,
  // common, geometric, matrix and second common as 11 to 16; the words hold trigonometry 11,
  // common 13, second common 16, geometric 14, exponential 12 and matrix 15, and the seventh word
  // stays 0.
  const uint32_t Expected[7] = {11, 13, 16, 14, 12, 15, 0};
  for (unsigned I = 0; I < 7; ++I)
    EXPECT_EQ(Gen->getHighPrecisionSwitches().words[I], Expected[I]) << I;
  EXPECT_EQ(Gen->getName(), "temp");
  EXPECT_EQ(Gen->getShaderKind(), uint32_t(EskFragment));
  // The compiler is given the version index and not the number: 310 becomes 2, as getVersionIndex
  // returns it.
  EXPECT_EQ(Compiler.getShaderData().Version, 2u);
  EXPECT_EQ(Compiler.getShaderData().CastUniformsToFloat, 0);
  destroyCompileHandle(H);

  // Vertex and geometry stages force high precision throughout; a fragment
  // shader with forceMediumpPrecision forces medium.
  VGLC_SRCSHADER V = request(Vertex);
  TCompileOptions VO = buildCompileOptions(V, 100, 0, false);
  EXPECT_EQ(VO.highpStage, 1u);
  EXPECT_EQ(VO.builtInPrecision, 3u);
  EXPECT_EQ(VO.isEssl3, 0u);
  VGLC_SRCSHADER M = request(Fragment);
  M.options.perfFlags = 1u << 3;
  // Sets all six force flags together with the medium precision switch to show which one wins: the
  // flags are ignored, highpVariables stays 0 and uniforms remain at 2.
  M.options.forceFlags = 0x3f;
  TCompileOptions MO = buildCompileOptions(M, 300, 0, false);
  EXPECT_EQ(MO.mediumpForced, 1u);
  EXPECT_EQ(MO.highpVariables, 0u);
  EXPECT_EQ(MO.uniformPrecision, 2u);

  // No handle for a stage above 5.
  VGLC_SRCSHADER Bad = request(6);
  // Null is the answer to a bad stage, so a caller has to check the handle before using it.
  EXPECT_EQ(createCompileHandle(&Bad, 300, &Compiler, false), nullptr);
}

// Each option bit of the request lands in its own byte and nowhere else.
TEST_F(CompileDriverTest, EveryOptionBitHasItsField) {
  struct Case {
    unsigned Word, Bit;
    // A member pointer lets one loop read and clear whichever byte the row names.
    uint8_t TCompileOptions::*Field;
  } const Cases[] = {
      {0, 0, &TCompileOptions::rotationShaderPatching},
      {0, 1, &TCompileOptions::forceRotationAll},
      {0, 6, &TCompileOptions::doBinningVS},
      {0, 9, &TCompileOptions::enableTextureHighpWA},
      {0, 12, &TCompileOptions::relaxExtensionPPCheck},
      {0, 13, &TCompileOptions::disableImplicitConv},
      {0, 14, &TCompileOptions::enableASTCPatching},
      {0, 17, &TCompileOptions::enableASTBlobCaching},
      {0, 19, &TCompileOptions::disableArrayRounding},
      {1, 10, &TCompileOptions::enableHWStereoRendering},
      {1, 11, &TCompileOptions::enableMultiPositionOutput},
      {1, 7, &TCompileOptions::enableConstColorBypass},
      {1, 18, &TCompileOptions::enableColorSpaceConversion},
      {0, 10, &TCompileOptions::enableInitialTexture},
      {1, 19, &TCompileOptions::allowUniformInGlobalInit},
      {1, 28, &TCompileOptions::enableScalePointSize},
  };
  // The reference for the comparison: the same stage and version with no option bit set.
  const TCompileOptions None = buildCompileOptions(request(Fragment), 300, 0,
                                                   false);
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << "word " << C.Word << " bit " << C.Bit);
    VGLC_SRCSHADER R = request(Fragment);
    R.options.allVGLCOptions[C.Word] = 1u << C.Bit;
    TCompileOptions O = buildCompileOptions(R, 300, 0, false);
    EXPECT_EQ(O.*C.Field, 1);
    // Clearing the one expected byte should give back the reference exactly. If the bit had also
    // reached another field, the memory comparison would find it; a new option placed after
    // defaultExtensionsOption would fall outside the compared range.
    O.*C.Field = 0;
    // Every field, without the tail padding.
    EXPECT_EQ(std::memcmp(&O, &None,
                          offsetof(TCompileOptions, defaultExtensionsOption) +
                              1),
              0);
  }
  VGLC_SRCSHADER Y = request(Fragment);
  Y.options.allVGLCOptions[0] = 1u << 5;
  EXPECT_EQ(buildCompileOptions(Y, 300, 0, false).disableYUV, 1u);

  // forceMediumpPrecision is a fragment option: compute follows its force
  // flags.
  VGLC_SRCSHADER C = request(5);
  C.options.perfFlags = 1u << 3;
  C.options.forceFlags = 1u << 1; // built-ins
  TCompileOptions CO = buildCompileOptions(C, 310, 0, false);
  // mediumpForced stays 0 for compute although its bit is set, so the built-ins flag still takes
  // effect and raises just the built-ins to 3, with uniforms at 2.
  EXPECT_EQ(CO.mediumpForced, 0u);
  EXPECT_EQ(CO.highpBuiltIns, 1u);
  EXPECT_EQ(CO.builtInPrecision, 3u);
  EXPECT_EQ(CO.uniformPrecision, 2u);
  EXPECT_EQ(CO.highpStage, 0u);
}

TEST_F(CompileDriverTest, VersionIndexAndSafeDumpNames) {
  const uint32_t Versions[] = {0, 100, 300, 310, 320, 400, 330};
  // Unknown versions share index 0 with 100, as 330 shows, so the index alone does not tell
  // whether a version is supported.
  const uint32_t Index[] = {0, 0, 1, 2, 3, 4, 0};
  for (unsigned I = 0; I < 7; ++I)
    EXPECT_EQ(getVersionIndex(Versions[I]), Index[I]);
  EXPECT_EQ(shaderSourceDumpPath("shader"), "shader.glsl");
  // The dump name is built from the last path component, with other characters turned into
  // underscores: "/tmp/x y;rm" is cut to "x y;rm" and becomes x_y_rm.glsl. When nothing usable is
  // left, as with "..", an empty name or null, the name is temp.
  EXPECT_EQ(shaderSourceDumpPath("../../etc/passwd"), "passwd.glsl");
  EXPECT_EQ(shaderSourceDumpPath("/tmp/x y;rm"), "x_y_rm.glsl");
  EXPECT_EQ(shaderSourceDumpPath(".."), "temp.glsl");
  EXPECT_EQ(shaderSourceDumpPath(""), "temp.glsl");
  EXPECT_EQ(shaderSourceDumpPath(nullptr), "temp.glsl");
}

// The stage layout blocks of the blob: each field at its offset, and the
// padding of the compute record zero whatever the record's memory held.
TEST(StageLayoutBlocks, WrittenFieldByField) {
  alignas(TComputeLayout) uint8_t Memory[sizeof(TComputeLayout)];
  // Fills the memory with a visible pattern before the object is built in it. Construction does
  // not have to write padding bytes, so a plain copy of the record could carry 0xAA into the blob.
  std::memset(Memory, 0xAA, sizeof(Memory));
  auto *Compute = new (Memory) TComputeLayout;
  Compute->localSize[0] = 8;
  Compute->localSize[1] = 4;
  Compute->fixedLocalSizeDeclared = 1;
  Compute->sharedMemorySize = 0x01020304;
  std::vector<uint8_t> B = encodeStageLayout(*Compute);
  ASSERT_EQ(B.size(), 44u);
  // Reads a little-endian word out of B. B is captured by reference, so the same helper reads the
  // geometry and tessellation blocks assigned to it later.
  auto Word = [&](size_t At) {
    return uint32_t(B[At]) | uint32_t(B[At + 1]) << 8 |
           uint32_t(B[At + 2]) << 16 | uint32_t(B[At + 3]) << 24;
  };
  EXPECT_EQ(Word(0), 8u);
  EXPECT_EQ(Word(4), 4u);
  EXPECT_EQ(Word(8), 1u);
  EXPECT_EQ(Word(12), 0xFFFFFFFFu);
  // Offset 25 holds the flag set above. Offsets 26 and 27 are the padding in front of the word at
  // 28 and must be 0, not 0xAA.
  EXPECT_EQ(B[24], 0);
  EXPECT_EQ(B[25], 1);
  EXPECT_EQ(B[26], 0);
  EXPECT_EQ(B[27], 0);
  // Four different bytes in the value make a wrong byte order visible.
  EXPECT_EQ(Word(28), 0x01020304u);
  EXPECT_EQ(Word(40), 0xFFFFFFFFu);

  TGeometryLayout Geometry;
  Geometry.inputPrimitive = 4;
  Geometry.maxVertices = 3;
  B = encodeStageLayout(Geometry);
  ASSERT_EQ(B.size(), 36u);
  EXPECT_EQ(Word(16), 4u);
  EXPECT_EQ(Word(28), 3u);
  EXPECT_EQ(Word(32), 0xFFFFFFFFu);

  TTessLayout Tess;
  Tess.outputPatchVertices = 3;
  B = encodeStageLayout(Tess);
  ASSERT_EQ(B.size(), 20u);
  EXPECT_EQ(Word(0), 3u);
  EXPECT_EQ(Word(16), 3u);

  TFragmentLayout Fragment;
  Fragment.postDepthCoverage = 1;
  Fragment.last = 7;
  // The fragment block is seven single bytes: postDepthCoverage is the second and last is at
  // offset 6, so no padding arises.
  EXPECT_EQ(encodeStageLayout(Fragment),
            (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 7}));
}

// Dump files go to the current directory: run those tests in a fresh one.
class CompileDriverDumpTest : public CompileDriverTest {
protected:
  void SetUp() override {
    CompileDriverTest::SetUp();
    // Created after the base set-up and released before its teardown. The tests then open their
    // dump files by bare name.
    Temp = std::make_unique<vglc_test::ScopedTempDir>("vglc-driver");
    ASSERT_TRUE(Temp->ok());
  }
  void TearDown() override {
    Temp.reset();
    CompileDriverTest::TearDown();
  }
  // A file that does not exist reads as an empty string, so an empty result stands for no dump.
  static std::string read(const std::string &Path) {
    std::ifstream In(Path);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
  }
  std::unique_ptr<vglc_test::ScopedTempDir> Temp;
};

TEST_F(CompileDriverDumpTest, SourceDumpOfTwoStrings) {
  VGLC_COMPILE_CONTROL Control{};
  // The file name keeps the last path component without its extensions and with the space
  // replaced: "dumped shader.spv.x" becomes dumped_shader. The request stores a pointer to
  // Control, which therefore has to live until the last compile of the test.
  Control.name = "../escape/dumped shader.spv.x";
  VGLC_SRCSHADER R = request(Fragment);
  R.options.control = &Control;
  R.options.dumpShaderOptions = 1;
  // A version 0 compile fails before anything is built and dumps nothing.
  compile(R, 0, {"a", "b"});
  EXPECT_EQ(read("dumped_shader.glsl"), "");

  const char *Rule = "#####################################################"
                     "#############################\n";
  // The dump is checked in three pieces: this fixed head, the fixed tail with the two numbered
  // source strings, and the log text between them, which must equal the log of the run.
  std::string Expected = std::string("\n\n") + Rule +
                         "# Fragment Shader Compilation\n"
                         "# Strings = 2\n"
                         "# Success = false\n" +
                         Rule + "# InfoLog:\n#    ";
  // The second string has a syntax error, so the head says false and there is a log to find in the
  // dump.
  CompileRun Run = compile(R, 300, {"#version 300 es\n", "float f = ;\n"});
  EXPECT_FALSE(Run.Result);
  std::string Text = read("dumped_shader.glsl");
  ASSERT_EQ(Text.compare(0, Expected.size(), Expected), 0) << Text;
  std::string Tail = "\n" + std::string(Rule) +
                     "####################\nGLSL Source String 1\n"
                     "####################\n#version 300 es\n\n"
                     "####################\nGLSL Source String 2\n"
                     "####################\nfloat f = ;\n\n";
  // The length is asserted first because the unsigned subtraction in the next step would wrap
  // around for a shorter text.
  ASSERT_GE(Text.size(), Tail.size());
  EXPECT_EQ(Text.substr(Text.size() - Tail.size()), Tail);
  // The info log between them is the sink's whole text.
  EXPECT_EQ(
      Text.substr(Expected.size(), Text.size() - Expected.size() - Tail.size()),
      Run.Log);
  EXPECT_NE(Run.Log.find("compilation errors"), std::string::npos);

  // The tree dump of a good compile goes beside it, under the same name.
  R.options.dumpShaderOptions = 3;
  CompileRun Good = compile(R, 300,
                            {"#version 300 es\nprecision mediump float;\n"
                             "out vec4 o;\nvoid main() { o = vec4(1.0); }\n"});
  EXPECT_TRUE(Good.Result) << Good.Log;
  EXPECT_NE(read("dumped_shader.ast"), "");
  EXPECT_NE(read("dumped_shader.glsl").find("# Success = true\n"),
            std::string::npos);
}

//===----------------------------------------------------------------------===//
// Whole shaders
//===----------------------------------------------------------------------===//

TEST_F(CompileDriverTest, TwoErrorsWithoutMain) {
  // Drops what earlier steps printed, so that the call count below belongs to this compile.
  Client.clearRecords();
  // Captures standard output to show that the driver writes nothing there itself and leaves the
  // printing to the client.
  testing::internal::CaptureStdout();
  CompileRun R = compile(Fragment, "#version 300 es\n"
                                   "precision mediump float;\n"
                                   "float a = true;\n"
                                   "bool c = 2.0;\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The whole log goes to the client in one print.
  ASSERT_EQ(Client.printCalls().size(), 1u);
  std::string Out = Client.printCalls()[0];
  EXPECT_FALSE(R.Result);
  std::vector<std::string> Lines;
  std::stringstream S(R.Log);
  for (std::string L; std::getline(S, L);)
    Lines.push_back(L);
  // The log ends in two newlines, so splitting it yields four messages and one empty line.
  ASSERT_EQ(Lines.size(), 5u) << R.Log;
  EXPECT_EQ(Lines[0],
            "ERROR: 0:3: '=' :  cannot convert from 'const bool' to 'float'");
  EXPECT_EQ(Lines[1],
            "ERROR: 0:4: '=' :  cannot convert from 'const float' to 'bool'");
  EXPECT_EQ(Lines[2], "INTERNAL ERROR: no main() function!");
  // The count covers the two errors of the parse. The missing main is an internal error: it makes
  // the compile fail but is not added to the number.
  EXPECT_EQ(Lines[3], "ERROR: 2 compilation errors.  No code generated.");
  EXPECT_EQ(Lines[4], "");
  EXPECT_EQ(R.Log.substr(R.Log.size() - 2), "\n\n");
  EXPECT_EQ(Out, R.Log);
}

TEST_F(CompileDriverTest, CallGraphChecks) {
  struct Case {
    const char *Source;
    const char *Line;
    const char *Absent;
  } const Cases[] = {
      {"#version 300 es\nprecision mediump float;\nout vec4 o;\n"
       "float f(float x);\n"
       "float g(float x) { return f(x); }\n"
       "float f(float x) { return g(x); }\n"
       "float h(float x);\n"
       "void main() { o = vec4(f(1.0) + h(1.0)); }\n",
       "INTERNAL ERROR: Has recursive call chain!\n",
       "Call to undefined function!"},
      {"#version 300 es\nprecision mediump float;\nout vec4 o;\n"
       "float h(float x);\n"
       "void main() { o = vec4(h(1.0)); }\n",
       "INTERNAL ERROR: Call to undefined function!\n", "recursive"},
  };
  // The first source has both faults, the cycle f, g, f and an undefined h, and still gets the
  // recursion line alone. The second has just the undefined function, which shows that this check
  // works when there is no recursion.
  for (const Case &C : Cases) {
    CompileRun R = compile(Fragment, C.Source);
    EXPECT_FALSE(R.Result);
    EXPECT_NE(R.Log.find(C.Line), std::string::npos) << R.Log;
    EXPECT_EQ(R.Log.find(C.Absent), std::string::npos) << R.Log;
    // Both findings are internal errors, so the summary says 0 although the compile fails. The
    // result flag is what a caller has to look at, not the count.
    EXPECT_NE(R.Log.find("ERROR: 0 compilation errors.  No code generated."),
              std::string::npos)
        << R.Log;
  }
}

// The depth fetch is refused only in combination with the early test layout. The first source has
// both and fails; the second keeps the fetch, drops the layout and passes.
TEST_F(CompileDriverTest, LastFragDepthWithEarlyFragmentTests) {
  const char *Body = "#extension GL_ARM_shader_framebuffer_fetch_depth_stencil"
                     " : enable\n"
                     "precision mediump float;\n"
                     "layout(early_fragment_tests) in;\n"
                     "out vec4 o;\n"
                     "void main() { o = vec4(gl_LastFragDepthARM); }\n";
  std::string S310 = std::string("#version 310 es\n") + Body;
  CompileRun R = compile(Fragment, S310.c_str());
  EXPECT_FALSE(R.Result);
  EXPECT_NE(R.Log.find("INTERNAL ERROR: gl_LastFragDepthARM not accessible "
                       "when early_fragment_tests specified\n"),
            std::string::npos)
      << R.Log;
  // Version 300 has no early_fragment_tests layout; without it the depth
  // fetch passes.
  std::string Plain = "#version 300 es\n"
                      "#extension GL_ARM_shader_framebuffer_fetch_depth_stencil"
                      " : enable\n"
                      "precision mediump float;\n"
                      "out vec4 o;\n"
                      "void main() { o = vec4(gl_LastFragDepthARM); }\n";
  CompileRun P = compile(Fragment, Plain.c_str());
  EXPECT_EQ(P.Log.find("gl_LastFragDepthARM not accessible"), std::string::npos)
      << P.Log;
  EXPECT_TRUE(P.Result) << P.Log;
}

TEST_F(CompileDriverTest, LastFragStencilWithEarlyFragmentTests) {
  const char *Source =
      "#version 310 es\n"
      "#extension GL_ARM_shader_framebuffer_fetch_depth_stencil : enable\n"
      "precision mediump float;\n"
      "layout(early_fragment_tests) in;\n"
      "out vec4 o;\n"
      "void main() { o = vec4(float(gl_LastFragStencilARM)); }\n";
  CompileRun R = compile(Fragment, Source);
  EXPECT_FALSE(R.Result);
  EXPECT_NE(R.Log.find("INTERNAL ERROR: gl_LastFragStencilARM not accessible "
                       "when early_fragment_tests specified\n"),
            std::string::npos)
      << R.Log;
  // Depth and stencil are reported separately: a shader that reads just the stencil value must not
  // get the depth line.
  EXPECT_EQ(R.Log.find("gl_LastFragDepthARM"), std::string::npos) << R.Log;
}

// Framebuffer-fetch variables of a type no sampler reads: the compile fails
// with the declaration's errors, never with an internal one.
TEST_F(CompileDriverTest, FetchVariablesOfTypesNoSamplerReads) {
  const char *Declarations[] = {
      "uniform bool gl_LastFragDepthARM;\n",
      "bool gl_LastFragStencilARM;\n",
      "inout bvec4 x;\n",
  };
  for (const char *Declaration : Declarations) {
    std::string Source =
        std::string("#version 300 es\n"
                    "#extension GL_ARM_shader_framebuffer_fetch_depth_stencil"
                    " : enable\n"
                    "#extension GL_EXT_shader_framebuffer_fetch : enable\n"
                    "precision highp float;\n") +
        Declaration + "out vec4 o;\nvoid main() { o = vec4(1.0); }\n";
    CompileRun R = compile(Fragment, Source.c_str());
    EXPECT_FALSE(R.Result) << Declaration;
    // The unsuitable type has turned into void by the time it is reported, so this ordinary error
    // is the one to expect for each declaration.
    EXPECT_NE(R.Log.find("illegal use of type 'void'"), std::string::npos)
        << R.Log;
    EXPECT_EQ(R.Log.find("internal compiler error"), std::string::npos)
        << R.Log;
    EXPECT_EQ(R.Log.find("Assertion failed"), std::string::npos) << R.Log;
  }
}

// Compiles the same body three times: at 310 without the extension, at 310 with it, and at 320,
// where geometry shaders are part of the language. Just the first may give the message.
TEST_F(CompileDriverTest, GeometryNeedsItsExtensionAt310) {
  const char *Body = "layout(points) in;\n"
                     "layout(points, max_vertices = 1) out;\n"
                     "void main() { gl_Position = vec4(0.0); EmitVertex(); }\n";
  std::string Without = std::string("#version 310 es\n") + Body;
  CompileRun R = compile(Geometry, Without.c_str());
  EXPECT_FALSE(R.Result);
  EXPECT_NE(R.Log.find("INTERNAL ERROR: Geometry is only available in ES3.2 "
                       "or ES3.1 with extension\n"),
            std::string::npos)
      << R.Log;

  std::string With = std::string("#version 310 es\n"
                                 "#extension GL_EXT_geometry_shader : "
                                 "require\n") +
                     Body;
  CompileRun W = compile(Geometry, With.c_str());
  EXPECT_EQ(W.Log.find("Geometry is only available"), std::string::npos)
      << W.Log;
  EXPECT_TRUE(W.Result) << W.Log;

  std::string V320 = std::string("#version 320 es\n") + Body;
  CompileRun C = compile(Geometry, V320.c_str());
  EXPECT_TRUE(C.Result) << C.Log;
}

TEST_F(CompileDriverTest, StageChecksOfTessellationComputeAndViews) {
  struct Case {
    uint32_t Stage;
    const char *Source;
    const char *Line; // null: the compile passes
  } const Cases[] = {
      {1, "#version 310 es\nlayout(vertices = 3) out;\nvoid main() {}\n",
       "INTERNAL ERROR: Tessellation is only available in ES3.2 or ES3.1 "
       "with extension\n"},
      {1,
       "#version 310 es\n#extension GL_EXT_tessellation_shader : require\n"
       "layout(vertices = 3) out;\nvoid main() {}\n",
       nullptr},
      {2, "#version 320 es\nlayout(triangles) in;\nvoid main() {}\n", nullptr},
      {5, "#version 310 es\nlayout(local_size_x = 4) in;\nvoid main() {}\n",
       nullptr},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Source);
    CompileRun R = compile(C.Stage, C.Source);
    // A row without a message stands for a shader that has to pass, so the failure checks below
    // are skipped for it.
    if (!C.Line) {
      EXPECT_TRUE(R.Result) << R.Log;
      continue;
    }
    EXPECT_FALSE(R.Result);
    EXPECT_NE(R.Log.find(C.Line), std::string::npos) << R.Log;
  }

  // The view count of a multiview vertex shader reaches the compiler.
  CompileRun V = compile(Vertex, "#version 300 es\n"
                                 "#extension GL_OVR_multiview : require\n"
                                 "layout(num_views = 2) in;\n"
                                 "void main() { gl_Position = vec4(1.0); }\n");
  EXPECT_TRUE(V.Result) << V.Log;
  // The count comes from layout(num_views = 2). Enabling the extension without that layout leaves
  // it at 1, as the next compile shows.
  EXPECT_EQ(V.NumViews, 2u);
  CompileRun One =
      compile(Vertex, "#version 300 es\n"
                      "#extension GL_OVR_multiview : require\n"
                      "void main() { gl_Position = vec4(1.0); }\n");
  EXPECT_EQ(One.NumViews, 1u);
}

// The eager built-ins follow the stage and the version.
TEST_F(CompileDriverTest, EagerBuiltInsOfTheStage) {
  // The rows come in pairs: a built-in is used first in a stage that has it and then in one that
  // does not. texture2DLod passes in an ESSL 1.00 vertex shader and fails in a fragment shader,
  // and dFdx does the reverse at 300.
  struct Case {
    uint32_t Stage;
    const char *Source;
    bool Passes;
  } const Cases[] = {
      {Vertex,
       "attribute vec2 a;\nuniform sampler2D s;\n"
       "void main() { gl_Position = texture2DLod(s, a, 0.0); }\n",
       true},
      {Fragment,
       "precision mediump float;\nuniform sampler2D s;\n"
       "void main() { gl_FragColor = texture2DLod(s, vec2(0.0), 0.0); }\n",
       false},
      {Fragment,
       "precision mediump float;\n"
       "void main() { gl_FragColor = vec4(gl_PointCoord, 0.0, 1.0); }\n",
       true},
      {Vertex, "void main() { gl_Position = vec4(gl_PointCoord, 0.0, 1.0); }\n",
       false},
      {Fragment,
       "#version 300 es\nprecision mediump float;\nout vec4 o;\n"
       "void main() { o = vec4(dFdx(1.0)); }\n",
       true},
      {Vertex,
       "#version 300 es\nvoid main() { gl_Position = vec4(dFdx(1.0)); }\n",
       false},
      {5,
       "#version 310 es\nlayout(local_size_x = 1) in;\n"
       "void main() { memoryBarrierShared(); }\n",
       true},
      {Fragment, "#version 310 es\nvoid main() { memoryBarrierShared(); }\n",
       false},
      {Geometry,
       "#version 320 es\nlayout(points) in;\n"
       "layout(points, max_vertices = 1) out;\nvoid main() { EmitVertex(); }\n",
       true},
      {Vertex, "#version 320 es\nvoid main() { EmitVertex(); }\n", false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Source);
    CompileRun R = compile(C.Stage, C.Source);
    EXPECT_EQ(R.Result, C.Passes) << R.Log;
  }
}

TEST_F(CompileDriverTest, NoDefaultFragmentHighpBelow310Only) {
  // Turns the macro into a visible result: when it is defined, #error stops the compile and puts
  // the word high into the log. A failing compile therefore means defined, which is why the result
  // is compared with !Defined.
  const char *Body = "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
                     "#error high\n"
                     "#endif\n"
                     "precision mediump float;\n"
                     "void main() {}\n";
  struct Case {
    const char *Version;
    uint32_t PerfFlags;
    bool Defined;
  } const Cases[] = {
      {"", 0, true},
      {"", 1u << 2, false},
      {"#version 300 es\n", 1u << 2, false},
      {"#version 300 es\n", 1u << 3, true},
      {"#version 310 es\n", 1u << 2, true},
  };
  // Bit 2 of the flags removes the macro at 100 and 300 but has no effect at 310. Bit 3, which
  // forces medium precision, leaves the macro defined.
  for (const Case &C : Cases) {
    std::string Source = std::string(C.Version) + Body;
    SCOPED_TRACE(Source);
    VGLC_SRCSHADER R = request(Fragment);
    R.options.perfFlags = C.PerfFlags;
    // The version is taken from the joined text: the rows with an empty directive start with
    // #ifdef and so compile as 100.
    CompileRun Run = compile(R, versionOf(Source.c_str()), {Source.c_str()});
    EXPECT_EQ(Run.Result, !C.Defined) << Run.Log;
    EXPECT_EQ(Run.Log.find("high") != std::string::npos, C.Defined) << Run.Log;
  }
}

TEST_F(CompileDriverTest, ClipCullRecordReachesTheGeneratorOfAGoodShader) {
  const char *Source = "#version 300 es\n"
                       "#extension GL_EXT_clip_cull_distance : enable\n"
                       "void main() { gl_Position = vec4(1.0);\n"
                       "  gl_ClipDistance[1] = 0.0; }\n";
  CompileRun R = compile(Vertex, Source);
  EXPECT_TRUE(R.Result) << R.Log;
  // Writing gl_ClipDistance is enough for the generator to receive the record; a shader that does
  // not use it, as in the next compile, hands over nothing.
  EXPECT_TRUE(R.ClipCullHanded);
  CompileRun Plain =
      compile(Vertex, "#version 300 es\n"
                      "void main() { gl_Position = vec4(1.0); }\n");
  EXPECT_TRUE(Plain.Result) << Plain.Log;
  EXPECT_FALSE(Plain.ClipCullHanded);
  // Too many clip distances: the internal error and no record.
  CompileRun Over =
      compile(Vertex, "#version 300 es\n"
                      "#extension GL_EXT_clip_cull_distance : enable\n"
                      "void main() { gl_Position = vec4(1.0);\n"
                      "  gl_ClipDistance[200] = 0.0; }\n");
  EXPECT_FALSE(Over.Result);
  EXPECT_FALSE(Over.ClipCullHanded);
  // Compares the whole log: the limit is an internal error, so it is followed by a summary with a
  // count of 0.
  EXPECT_EQ(Over.Log, "INTERNAL ERROR: clip cull planes exceed limit!\n"
                      "ERROR: 0 compilation errors.  No code generated.\n\n");
}

TEST_F(CompileDriverTest, StageLayoutCodesTravelWithTheTree) {
  struct Case {
    uint32_t Stage;
    const char *Source;
    std::vector<uint32_t> Codes;
  } const Cases[] = {
      // Tessellation evaluation without a primitive mode: 7.
      {2, "#version 320 es\nvoid main() {}\n", {7}},
      {2, "#version 320 es\nlayout(triangles) in;\nvoid main() {}\n", {}},
      // Tessellation control without an output vertex count: 9.
      {1, "#version 320 es\nvoid main() {}\n", {9}},
      {1, "#version 320 es\nlayout(vertices = 3) out;\nvoid main() {}\n", {}},
      // Compute without a local size (the limit check runs): 4.
      {5, "#version 310 es\nvoid main() {}\n", {4}},
      // Geometry with only an input primitive (the layout is finished).
      {Geometry, "#version 320 es\nlayout(points) in;\nvoid main() {}\n",
       {1, 2}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Source);
    CompileRun R = compile(C.Stage, C.Source);
    // An incomplete layout does not fail the compile. Its codes are stored in the blob and leave
    // the result true, which is also what lets compile() read them back.
    EXPECT_TRUE(R.Result) << R.Log;
    EXPECT_EQ(R.LayoutCodes, C.Codes);
  }
}

// ESSL lets a tessellation control shader write a per-vertex output only at gl_InvocationID, so
// the constant index in c[0] is an error.
TEST_F(CompileDriverTest, InvalidTessControlOutputIndexStillStoresTheTree) {
  CompileRun R = compile(1, "#version 320 es\n"
                            "layout(vertices = 3) out;\n"
                            "out vec4 c[];\n"
                            "void main() { c[0] = vec4(1.0); }\n");
  EXPECT_FALSE(R.Result);
  // A patcher finding, after the summary would have been written: no
  // summary line.
  EXPECT_EQ(R.Log, "INTERNAL ERROR: Invalid Index on TCS Per-Vertex Output\n");
  // Unlike an error from the parse, this one is found when the tree is already being stored, so a
  // blob exists although the result is false.
  EXPECT_GE(R.BlobSize, 352u);
}

TEST_F(CompileDriverTest, FragmentHandOver) {
  const char *Fetch = "#version 310 es\n"
                      "#extension GL_EXT_shader_framebuffer_fetch : require\n"
                      "#extension GL_VORX_shader_framebuffer_fetch_rate : "
                      "enable\n"
                      "precision mediump float;\n";
  // Inout variables: each gets its sampler, arrays also their read info;
  // the fetch-rate byte stays.
  std::string Inout = std::string(Fetch) +
                      "inout vec4 c;\n"
                      "inout vec4 arr[2];\n"
                      "void main() { c = arr[1] + gl_FragCoord + "
                      "gl_FragCoord; arr[0] = c; }\n";
  CompileRun R = compile(Fragment, Inout.c_str());
  EXPECT_TRUE(R.Result) << R.Log;
  // The samplers come out as arr, c although c is declared first, so the expected order is not
  // that of the declarations.
  EXPECT_EQ(R.InoutSamplers, (std::vector<std::string>{"arr", "c"}));
  EXPECT_EQ(R.InoutArrays, (std::vector<std::string>{"arr"}));
  // Two reads of gl_FragCoord in one expression count as reuse; the next shader reads it once and
  // leaves the flag false.
  EXPECT_TRUE(R.FragCoordReused);
  EXPECT_EQ(R.FetchRateByte, 1);

  // Nothing handed over: the fetch-rate byte is cleared; one read of
  // gl_FragCoord is no reuse.
  std::string None = std::string(Fetch) + "out vec4 o;\n"
                                          "void main() { o = gl_FragCoord; }\n";
  CompileRun N = compile(Fragment, None.c_str());
  EXPECT_TRUE(N.Result) << N.Log;
  EXPECT_TRUE(N.InoutSamplers.empty());
  EXPECT_FALSE(N.FragCoordReused);
  // The extension is enabled here as well, but the shader has no framebuffer fetch variable, and
  // so the byte goes back to 0.
  EXPECT_EQ(N.FetchRateByte, 0);

  // The depth fetch alone counts as a hand-over.
  std::string Depth =
      "#version 310 es\n"
      "#extension GL_ARM_shader_framebuffer_fetch_depth_stencil : enable\n"
      "#extension GL_VORX_shader_framebuffer_fetch_rate : enable\n"
      "precision mediump float;\n"
      "out vec4 o;\n"
      "void main() { o = vec4(gl_LastFragDepthARM); }\n";
  CompileRun D = compile(Fragment, Depth.c_str());
  EXPECT_TRUE(D.Result) << D.Log;
  EXPECT_TRUE(D.LastFragDepthSampler);
  // There is no inout variable in this source: the sampler made for gl_LastFragDepthARM is enough
  // to keep the byte at 1.
  EXPECT_EQ(D.FetchRateByte, 1);
}

// A shader known to compile, shared by the tests below. They compare logs and blob sizes between
// runs, so changes to it should keep it free of messages.
const char *const GoodFragment = "#version 300 es\n"
                                 "precision mediump float;\n"
                                 "uniform sampler2D s;\n"
                                 "in vec2 v;\n"
                                 "out vec4 o;\n"
                                 "void main() { o = texture(s, v); }\n";

TEST_F(CompileDriverTest, BlobPathNeverRunsTheCodeGenerator) {
  VGLC_SRCSHADER R = request(Fragment);
  // Bit 17 is enableASTBlobCaching: the compile ends with the stored tree.
  R.options.allVGLCOptions[0] = 1u << 17;
  CompileRun Run = compile(R, 300, {GoodFragment});
  EXPECT_TRUE(Run.Result) << Run.Log;
  EXPECT_EQ(Run.Log, "");
  EXPECT_EQ(Run.CodegenCalls, 0u);
  EXPECT_GE(Run.BlobSize, 352u);
}

TEST_F(CompileDriverTest, TwoCompilesInARowShareNothing) {
  CompileRun First = compile(Fragment, GoodFragment);
  EXPECT_TRUE(First.Result) << First.Log;
  // A failing compile between two good ones.
  CompileRun Bad = compile(Fragment, "#version 300 es\nvoid main() { x; }\n");
  EXPECT_FALSE(Bad.Result);
  // A failed compile must also clear the current parse context; otherwise the next one would start
  // with a pointer to an object that is gone.
  EXPECT_EQ(getCurrentParseContext(), nullptr);
  CompileRun Second = compile(Fragment, GoodFragment);
  EXPECT_TRUE(Second.Result) << Second.Log;
  EXPECT_EQ(Second.Log, First.Log);
  // Equal blob sizes show that neither the first compile nor the failed one added anything to the
  // stored tree of the second.
  EXPECT_EQ(Second.BlobSize, First.BlobSize);

  // The same comparison for a vertex shader in ESSL 1.00, which takes its built-ins from another
  // set.
  CompileRun V1 = compile(Vertex, "void main() { gl_Position = vec4(1.0); }\n");
  CompileRun V2 = compile(Vertex, "void main() { gl_Position = vec4(1.0); }\n");
  EXPECT_TRUE(V1.Result) << V1.Log;
  EXPECT_EQ(V1.Log, V2.Log);
  EXPECT_EQ(V1.BlobSize, V2.BlobSize);
}

TEST_F(CompileDriverTest, BuiltInLevelIsResetForTheNextCompile) {
  // The shared symbols a compile inserts into its built-in level.
  vglc::DeviceInfo Device = Ctx->getDeviceInfo();
  TBuiltInVariableTables &Tables = getContextBuiltInTables(&Device);
  // The set that the compile below uses: version 300 and the medium precision of a fragment
  // request without force flags. Another set would stay untouched and the checks would fail.
  TBuiltInVariableSet &Set = Tables.selectSet(300, 2);
  ASSERT_FALSE(Set.fragment.empty());
  TSlVariable *Shared = Set.fragment.front();
  // Marks the shared record as if an earlier compile had left a slot in it; the compile has to
  // bring it back to 0.
  Shared->setCodegenSlot(7);
  TSlVariable *Unsized = nullptr;
  for (TSlVariable *V : Set.fragment)
    if (V->getType().isUnsizedArray())
      Unsized = V;
  // An unsized array takes its implicit size from its use in a shader, so a size left in the
  // shared record would carry over. The step is skipped when the set has no such array.
  if (Unsized)
    Unsized->getType().setImplicitArraySize(5);
  // Even a compile that fails in the parse resets them.
  CompileRun R = compile(Fragment, "#version 300 es\nvoid main() { x; }\n");
  EXPECT_FALSE(R.Result);
  EXPECT_EQ(Shared->getCodegenSlot(), 0u) << Shared->getPlainName().str();
  if (Unsized) {
    EXPECT_EQ(Unsized->getType().getImplicitArraySize(), 0u);
  }
}

TEST_F(CompileDriverTest, FatalErrorLeavesNothingForTheNextCompile) {
  vglc::DeviceInfo Device = Ctx->getDeviceInfo();
  TBuiltInVariableSet &Set =
      getContextBuiltInTables(&Device).selectSet(300, 2);
  TSlVariable *Shared = Set.fragment.front();
  // The slot has to be cleared although the compile is left by an exception, not by a normal
  // return.
  Shared->setCodegenSlot(3);
  // A lazy built-in declaration that fails as an impossible state would.
  setBuiltInFunctionDeclarer(
      [](TSlSymbolTable &, llvm::StringRef, bool) -> bool {
        throw vgpu::FatalError("declarer failed");
      });
  // The undeclared name unknown sends the lookup to the declarer, whose exception passes through
  // compileShader and through the clean-up in compile().
  EXPECT_THROW(compile(Fragment, "#version 300 es\n"
                                 "precision mediump float;\n"
                                 "out vec4 o;\n"
                                 "void main() { o = vec4(unknown(1.0)); }\n"),
               vgpu::FatalError);
  // The declarer is set for the whole process, so it is removed before the good compile, which
  // could otherwise reach the throwing one.
  setBuiltInFunctionDeclarer(nullptr);
  EXPECT_EQ(getCurrentParseContext(), nullptr);
  EXPECT_EQ(Shared->getCodegenSlot(), 0u);
  CompileRun R = compile(Fragment, GoodFragment);
  EXPECT_TRUE(R.Result) << R.Log;
}

TEST_F(CompileDriverTest, TimersAccumulateByName) {
  // Pass timing off: no timer table.
  compile(Fragment, GoodFragment);
  // Taken before the switch is set: with pass timing off, a compile must not create the timer
  // table.
  EXPECT_EQ(vgpu::getOwnedSlot(*Ctx->getLLVMContext(), vgpu::OwnedPassTimers),
            nullptr);

  unsigned char On = 1;
  // The context keeps the address of this local variable, so the slot has to be emptied again
  // before the function ends.
  vgpu::setSlotPtr(*Ctx->getLLVMContext(), vgpu::SlotPassTiming, &On);
  compile(Fragment, GoodFragment);
  const char *Names[] = {"VGLC parser initialization",
                         "VGLC parser state initialization", "VGLC parse",
                         "VGLC parser patching"};
  std::vector<double> After1;
  for (const char *N : Names) {
    llvm::Timer *T = vgpu::getPassTimerByName(N);
    ASSERT_NE(T, nullptr) << N;
    // A timer still running after the compile would mean that a start has no matching stop.
    EXPECT_FALSE(T->isRunning()) << N;
    EXPECT_TRUE(T->hasTriggered()) << N;
    // Remembers the time after one compile. The second compile has to find the same timers by name
    // and add to them, so each total must grow.
    After1.push_back(T->getTotalTime().getWallTime());
  }
  compile(Fragment, GoodFragment);
  for (unsigned I = 0; I < 4; ++I)
    EXPECT_GT(vgpu::getPassTimerByName(Names[I])->getTotalTime().getWallTime(),
              After1[I])
        << Names[I];
  vgpu::setSlotPtr<unsigned char>(*Ctx->getLLVMContext(), vgpu::SlotPassTiming,
                                  nullptr);
}

} // namespace

// From ESSL 3.10 a declaration without the precision it needs is reported
// once: the grammar's check of the qualified type and the declaration's own
// check do not both speak, nor do the declarators of one declaration.
TEST_F(CompileDriverTest, MissingPrecisionIsReportedOncePerDeclaration) {
  CompileRun R = compile(Fragment, "#version 310 es\n"
                                   "in vec2 uv;\n"
                                   "vec2 a, b;\n"
                                   "out mediump vec4 c;\n"
                                   "void main() { c = vec4(1.0); }\n");
  EXPECT_FALSE(R.Result);
  const std::string Message = ": 'declaration' : either a default precision "
                              "should be defined or a precision qualifier "
                              "should be used";
  for (const char *Line : {"0:2", "0:3"}) {
    std::string Needle = std::string("ERROR: ") + Line + Message;
    size_t First = R.Log.find(Needle);
    ASSERT_NE(First, std::string::npos) << Line << "\n" << R.Log;
    // Searches again from just behind the first match, so a second copy of the same message for
    // that line would be found.
    EXPECT_EQ(R.Log.find(Needle, First + 1), std::string::npos)
        << Line << " reported twice\n"
        << R.Log;
  }
  EXPECT_EQ(R.Log.find("0:4" + Message), std::string::npos) << R.Log;
}

// ESSL 1.00's texture lookups in an ESSL 3.x shader: one line names the
// removed function and its successor, and nothing follows from it; the
// keyword texture2D as a type keeps its own report.
TEST_F(CompileDriverTest, RemovedTextureLookupsAreOneLine) {
  struct Case {
    const char *Body;
    const char *Log;
  } Cases[] = {
      {"void main() { c = texture2D(s, uv); }",
       "ERROR: 0:6: 'texture2D' : no such function in this version (ESSL "
       "1.00 only; use texture) \n"},
      {"void main() { vec4 a = textureCube(s, vec3(uv, 1.0)); c = a; }",
       "ERROR: 0:6: 'textureCube' : no such function in this version (ESSL "
       "1.00 only; use texture) \n"},
      {"void main() { c = texture2DProj(s, vec3(uv, 1.0)); }",
       "ERROR: 0:6: 'texture2DProj' : no such function in this version (ESSL "
       "1.00 only; use textureProj) \n"},
      {"uniform texture2D t;\nvoid main() { c = vec4(0.0); }",
       "ERROR: 0:6: 'texture2D' :   type is for Vulkan api only \n"},
  };
  for (const Case &C : Cases) {
    std::string Source = std::string("#version 300 es\n"
                                     "precision mediump float;\n"
                                     "uniform sampler2D s;\n"
                                     "in vec2 uv;\n"
                                     "out vec4 c;\n") +
                         C.Body + "\n";
    CompileRun R = compile(Fragment, Source.c_str());
    EXPECT_FALSE(R.Result) << C.Body;
    // Compares the log up to the summary. Because the search text includes the count 1, a
    // follow-up error would change the summary, the cut would not happen and the comparison would
    // fail.
    EXPECT_EQ(R.Log.substr(0, R.Log.find("ERROR: 1 compilation errors")), C.Log)
        << C.Body;
  }
}
