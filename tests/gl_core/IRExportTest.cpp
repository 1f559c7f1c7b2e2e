//===- IRExportTest.cpp - GLSL to module-form IR shaders and back ---------===//
//
// The module form of GLSL compiles end to end: the blob path rebuilds the
// module the direct path makes (fragment hand-overs included, recomputed by
// the blob reader), two contexts give the same bitcode, and the exported
// symbol records survive the binary loader.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Compiler.h"
#include "gl_core/Context.h"
#include "gl_core/ESZCompiler.h"
#include "gl_core/ErrorRecoveryGuard.h"
#include "gl_core/IRShaderBinary.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/CodeGen/AST_Printer.h"
#include "gl_parser/CodeGen/Codegen.h"
#include "gl_parser/Include/GLSLFrontEnd.h"
#include "gl_parser/MachineIndependent/CompileDriver.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include "ConformanceCases.h"
#include "FrontEndDriverFixture.h"
#include "ReleaseCompileResult.h"
#include "TestClient.h"

#include "intrinsics/GPUMathEmulator.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAddressSpaceNames.h"
#include "llvm/VGPU/VGPUAddressSpaceVerifier.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <cctype>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace vglc_test;

namespace {

constexpr uint32_t BlobCaching = 1u << 17;

// What a generator was handed for a fragment shader.
struct HandOver {
  bool FragCoordReused = false, Discard = false, RT0Test = false;
  std::map<std::string, std::string> Samplers; // inout name to sampler
  std::map<std::string, std::pair<uint32_t, uint32_t>> Arrays;
  std::string Stencil, Depth;
  std::vector<uint8_t> Layout;
  uint32_t SamplerSlots = 0;

  static std::string nameOf(const TSlVariable *V) {
    if (!V)
      return "";
    return V->getPlainName().str() + ":" +
           std::to_string(V->getType().getBasicType()) + ":" +
           std::to_string(V->getType().isArray() ? V->getType().getArraySize()
                                                 : -1);
  }
  static HandOver of(Codegen &Gen) {
    HandOver H;
    H.FragCoordReused = Gen.isFragCoordReused();
    H.Discard = Gen.isDiscardUsed();
    H.RT0Test = Gen.isRT0WriteTest();
    for (const auto &[N, V] : Gen.getInoutSamplers())
      H.Samplers[N] = nameOf(V);
    for (const auto &[N, A] : Gen.getInoutArrays())
      H.Arrays[N] = {A.readMask, A.declaredSize};
    H.Stencil = nameOf(Gen.getLastFragStencilSampler());
    H.Depth = nameOf(Gen.getLastFragDepthSampler());
    const uint8_t *B = Gen.getFragmentOptionBlock();
    H.Layout.assign(B, B + 7);
    H.SamplerSlots = Gen.getSamplerSlotCount();
    return H;
  }
  // What the fragment hand-over gives (the discard, slot and write-test
  // settings come with the code generation itself).
  bool operator==(const HandOver &O) const {
    return FragCoordReused == O.FragCoordReused && Samplers == O.Samplers &&
           Arrays == O.Arrays && Stencil == O.Stencil && Depth == O.Depth &&
           Layout == O.Layout;
  }
};

std::ostream &operator<<(std::ostream &OS, const HandOver &H) {
  OS << "fragcoord " << H.FragCoordReused << " discard " << H.Discard
     << " rt0 " << H.RT0Test << " slots " << H.SamplerSlots << " samplers";
  for (const auto &[N, S] : H.Samplers)
    OS << " " << N << "=" << S;
  for (const auto &[N, A] : H.Arrays)
    OS << " array " << N << " mask " << A.first << " size " << A.second;
  OS << " stencil " << H.Stencil << " depth " << H.Depth << " layout";
  for (uint8_t B : H.Layout)
    OS << " " << unsigned(B);
  return OS;
}

class IRExportHandOverTest : public FrontEndDriverFixture {
protected:
  // Compiles a fragment shader through the driver's blob path; the driver's
  // hand-over and the one the blob reader recomputes.
  // The reader's generator, for checks of its own.
  struct Rebuilt {
    bool Discard = false, RT0Test = false;
    uint32_t SamplerSlots = 0;
  };
  Rebuilt compare(const std::string &Source, uint32_t Version) {
    VGLC_SRCSHADER R{};
    R.stage = VGLC_STAGE_FRAGMENT;
    R.options.allVGLCOptions[0] = BlobCaching;
    Sinks.info = TInfoSink(TInfoSink::KeepText);
    DriverStandInCompiler Compiler(R.stage, &R.options, Ctx,
                                   Ctx->getLLVMContext(), &Sinks.info);
    TShHandle *H = createCompileHandle(&R, Version, &Compiler, false);
    Rebuilt Out;
    EXPECT_NE(H, nullptr);
    if (!H)
      return Out;
    TPoolAllocator &Pool = GetGlobalPoolAllocator();
    Pool.push();
    const char *Strings[] = {Source.c_str()};
    bool Ok = compileShader(H, Strings, Compiler.getDevice(), 1, &Compiler);
    EXPECT_TRUE(Ok) << Sinks.info.getText();
    HandOver Driver = HandOver::of(*static_cast<Codegen *>(H));

    AST_Printer Reader(nullptr, "", nullptr);
    std::unique_ptr<TAstBlobShader> Shader =
        Ok ? Reader.readShader(Compiler.getClientBuffer(),
                               Compiler.getClientBufferSize())
           : nullptr;
    EXPECT_NE(Shader, nullptr);
    if (Shader) {
      std::unique_ptr<Codegen> Gen(
          createStageCodegen(Shader->Stage, Shader->Version));
      AST_Printer::prepareCodegen(*Shader, *Gen);
      HandOver Blob = HandOver::of(*Gen);
      EXPECT_EQ(Blob, Driver) << Source;
      // The rebuilt generator also has the header's settings.
      EXPECT_EQ(Gen->getCompileOptions().version, Version);
      Out = {Blob.Discard, Blob.RT0Test, Blob.SamplerSlots};
    }
    Shader.reset();
    Pool.pop();
    destroyCompileHandle(H);
    releaseFreePoolPages();
    return Out;
  }
};

TEST_F(IRExportHandOverTest, RecomputedAsTheDriverGaveThem) {
  const std::string Fetch =
      "#version 310 es\n"
      "#extension GL_EXT_shader_framebuffer_fetch : require\n"
      "#extension GL_VORX_shader_framebuffer_fetch_rate : enable\n"
      "precision mediump float;\n";
  const std::string DepthStencil =
      "#version 310 es\n"
      "#extension GL_ARM_shader_framebuffer_fetch_depth_stencil : enable\n"
      "#extension GL_VORX_shader_framebuffer_fetch_rate : enable\n"
      "precision mediump float;\n"
      "out vec4 o;\n";
  struct Case {
    std::string Source;
    uint32_t Version;
  };
  const Case Cases[] = {
      // Inout scalar and array: samplers, the array's read mask from its
      // constant reads; two gl_FragCoord reads defer it.
      {Fetch + "inout vec4 c;\ninout vec4 arr[3];\n"
               "void main() { c = arr[2] + arr[0] + gl_FragCoord + "
               "gl_FragCoord; arr[1] = c; }\n",
       310},
      // A read at a run-time index takes the whole array.
      {Fetch + "inout highp ivec4 a[2];\nuniform int k;\n"
               "void main() { a[0] = a[k]; }\n",
       310},
      // Nothing handed over: the fetch-rate byte is cleared; one
      // gl_FragCoord read, a discard.
      {Fetch + "out vec4 o;\n"
               "void main() { if (gl_FragCoord.x > 1.0) discard; "
               "o = vec4(1.0); }\n",
       310},
      {DepthStencil + "void main() { o = vec4(gl_LastFragDepthARM); }\n", 310},
      {DepthStencil + "void main() { o = vec4(float(gl_LastFragStencilARM) + "
                      "gl_LastFragDepthARM); }\n",
       310},
      // ESSL 1.00's last fragment data.
      {"#extension GL_EXT_shader_framebuffer_fetch : require\n"
       "precision mediump float;\n"
       "void main() { gl_FragColor = gl_LastFragData[0] * 0.5; }\n",
       100},
      // gl_FragData written only at a run-time index.
      {"precision mediump float;\nuniform int k;\n"
       "void main() { gl_FragData[k] = vec4(1.0); }\n",
       100},
  };
  for (const Case &C : Cases)
    compare(C.Source, C.Version);
}

TEST_F(IRExportHandOverTest, GeneratorSettingsFromTheBlob) {
  const std::string Fetch =
      "#version 310 es\n"
      "#extension GL_EXT_shader_framebuffer_fetch : require\n"
      "precision mediump float;\n";
  // The inout array's sampler slots count what is read (two elements) and
  // the scalar one slot.
  Rebuilt R = compare(Fetch + "inout vec4 c;\ninout vec4 arr[3];\n"
                              "void main() { c = arr[2] + arr[0]; }\n",
                      310);
  EXPECT_EQ(R.SamplerSlots, 3u);
  EXPECT_FALSE(R.Discard);
  Rebuilt D = compare("precision mediump float;\nuniform int k;\n"
                      "void main() { if (k > 1) discard; "
                      "gl_FragData[k] = vec4(1.0); }\n",
                      100);
  EXPECT_TRUE(D.Discard);
  EXPECT_TRUE(D.RT0Test);
}

//===----------------------------------------------------------------------===//
// Through the interface, with IR generation on
//===----------------------------------------------------------------------===//

// The module text without its name lines.
std::string withoutModuleName(const std::string &Text) {
  std::string Out;
  size_t At = 0;
  while (At < Text.size()) {
    size_t End = Text.find('\n', At);
    if (End == std::string::npos)
      End = Text.size();
    std::string Line = Text.substr(At, End - At);
    if (Line.rfind("; ModuleID", 0) != 0 && Line.rfind("source_filename", 0) != 0)
      Out += Line + "\n";
    At = End + 1;
  }
  return Out;
}

struct Compiled {
  unsigned Code = 1;
  std::string Log;
  std::vector<uint8_t> Binary;
  std::string PreOptimization;
};

// The assertion text of a fatal error inside a request on this thread.
thread_local std::string LastAssertion;
void recordAssertion(void *, const char *Text) {
  LastAssertion = Text ? Text : "";
}

// A request's log, or the assertion that trapped it.
std::string logOf(const VGLC_COMPILETOIR_RESULT &Result) {
  const char *Log = VGLCInfoLogText(Result.infoLog);
  if (Log && *Log)
    return Log;
  return LastAssertion.empty() ? "" : "trapped: " + LastAssertion;
}

// Shows the request's fatal errors to recordAssertion (the LLVM context is
// replaced after a trapped request, so this comes before every request).
void watchAssertions(void *Ctx) {
  static thread_local vgpu::AssertionCallback Callback{nullptr,
                                                       recordAssertion};
  vgpu::setSlotPtr(*static_cast<vglc::Context *>(Ctx)->getLLVMContext(),
                   vgpu::SlotAssertionCallback, &Callback);
  LastAssertion.clear();
}

Compiled compileThrough(TestClient &Client, void *Ctx, uint32_t Stage,
                        const std::string &Text, uint32_t Word0,
                        uint32_t Dumps = 0) {
  watchAssertions(Ctx);
  VGLC_SRCSHADER Request{};
  Request.stage = Stage;
  Request.options.allVGLCOptions[0] = Word0;
  Request.options.dumpShaderOptions = Dumps;
  Request.source = Text.c_str();
  Request.sourceSize = uint32_t(Text.size() + 1);
  VGLC_COMPILETOIR_RESULT Result{};
  Client.clearRecords();
  Compiled C;
  C.Code = VGLCCompileToIRShader(Ctx, &Request, &Result);
  C.Log = logOf(Result);
  if (Result.irShader) {
    const auto *B = static_cast<const uint8_t *>(Result.irShader->binary);
    C.Binary.assign(B, B + Result.irShader->binarySize);
  }
  std::vector<std::string> Prints = Client.printCalls();
  for (size_t I = 0; I + 1 < Prints.size(); ++I)
    if (Prints[I].rfind("============ PRE BC ============", 0) == 0)
      C.PreOptimization = Prints[I + 1];
  releaseCompileResult(Client, Result);
  return C;
}

// "" when the compile's IR shader holds a module that passes both
// verifiers, else what is wrong.
std::string moduleProblem(const Compiled &R, void *Ctx, uint32_t Stage) {
  llvm::Module *M = nullptr;
  vglc::rebuildModuleFromIRShader(R.Binary.data(), uint32_t(R.Binary.size()),
                                  static_cast<vglc::Context *>(Ctx), &M, Stage);
  if (!M)
    return "no module in the IR shader";
  std::string Report;
  llvm::raw_string_ostream OS(Report);
  bool Broken =
      llvm::verifyModule(*M, &OS) || vgpu::verifyGPUAddressSpaces(*M, &OS);
  delete M;
  return Broken ? "broken module: " + OS.str() : "";
}

// The pass shaders of the conformance files, each text once.
std::vector<ConformanceShader> passShaders() {
  std::string Dir = conformanceDir();
  std::vector<ConformanceShader> All;
  if (Dir.empty())
    return All;
  for (const char *File : {"gles2.jsonl", "gles3.jsonl"}) {
    std::vector<ConformanceShader> S = distinctShaders(
        loadConformanceCases(Dir + "/" + File), {"pass"}, ShaderIdentity::Text);
    All.insert(All.end(), S.begin(), S.end());
  }
  return All;
}

const std::string KnownBlobPath =
    std::string(VGLC_SOURCE_DIR) + "/tests/gl_core/irexport-known-failures.txt";

bool updatingKnownLists() {
  const char *U = std::getenv("VGLC_UPDATE_KNOWN");
  return U && *U == '1';
}

// The three.js stages the conformance sweep lists as not verifying yet.
std::map<std::string, std::string> knownThreeFailures() {
  return loadReasonList(std::string(VGLC_SOURCE_DIR) +
                            "/tests/gl_core/conformance-ir-known.txt",
                        '\t');
}

class IRExportTest : public ::testing::Test {
protected:
  IRExportTest() {
    Client.answerAsTypicalDevice();
    Ctx = VGLCCreateContext(&Client.interface());
  }
  ~IRExportTest() override { VGLCDestroyContext(Ctx); }
  // Compiles Text through the public entry point; Exported holds the shader.
  void compileToIR(uint32_t Stage, const std::string &Text,
                   VGLC_COMPILETOIR_RESULT &Exported) {
    VGLC_SRCSHADER Request{};
    Request.stage = Stage;
    Request.source = Text.c_str();
    Request.sourceSize = uint32_t(Text.size() + 1);
    watchAssertions(Ctx);
    ASSERT_EQ(VGLCCompileToIRShader(Ctx, &Request, &Exported), 0u)
        << logOf(Exported);
    ASSERT_NE(Exported.irShader, nullptr);
  }
  vglc::GLSLIRGenerationScope On;
  TestClient Client;
  void *Ctx = nullptr;
};

// "" when the blob path rebuilds the module the direct path makes before
// either is optimised (module name aside), else what differs.
std::string blobPathProblem(TestClient &Client, void *Ctx, uint32_t Stage,
                            const std::string &Text) {
  Compiled Direct = compileThrough(Client, Ctx, Stage, Text, 0, VGLC_DUMP_IR);
  Compiled Blob = compileThrough(Client, Ctx, Stage, Text, BlobCaching);
  if (Direct.Code != 0 || Direct.PreOptimization.empty())
    return "direct path: code " + std::to_string(Direct.Code) + " " +
           Direct.Log.substr(0, 200);
  if (Blob.Code != 0 || Blob.Binary.empty())
    return "blob path: code " + std::to_string(Blob.Code);
  // The dump names the GPU address spaces.
  for (size_t At = Direct.PreOptimization.find("addrspace(");
       At != std::string::npos;
       At = Direct.PreOptimization.find("addrspace(", At + 1))
    if (std::isdigit(static_cast<unsigned char>(
            Direct.PreOptimization[At + 10])))
      return "the dump prints " + Direct.PreOptimization.substr(At, 16);
  // The rebuild runs in a pool of its own, as the link request's, with the
  // request's info sinks on the context.
  std::string Problem;
  llvm::Module *M = nullptr;
  TInfoSinkPair Sinks;
  auto *Context = static_cast<vglc::Context *>(Ctx);
  llvm::LLVMContext &LC = *Context->getLLVMContext();
  vgpu::setGlobalContext(&LC);
  vgpu::setSlotPtr(LC, vgpu::SlotInfoSink, &Sinks);
  createThreadPool();
  try {
    vglc::ErrorRecoveryGuard Guard;
    vglc::rebuildModuleFromIRShader(Blob.Binary.data(),
                                    uint32_t(Blob.Binary.size()), Context, &M,
                                    Stage);
  } catch (const vgpu::FatalError &E) {
    Problem = std::string("the rebuild trapped: ") + E.what();
  }
  destroyThreadPool();
  vgpu::setSlotPtr<TInfoSinkPair>(LC, vgpu::SlotInfoSink, nullptr);
  vgpu::setGlobalContext(nullptr);
  if (!M)
    return Problem.empty() ? "no module from the blob" : Problem;
  std::string Rebuilt;
  llvm::raw_string_ostream OS(Rebuilt);
  vgpu::printModuleWithSpaceNames(*M, OS);
  delete M;
  if (withoutModuleName(OS.str()) == withoutModuleName(Direct.PreOptimization))
    return "";
  if (const char *Dir = std::getenv("VGLC_IREXPORT_DIFF_DIR")) {
    // Both texts, for a look at what differs.
    static std::atomic<unsigned> N{0};
    std::string Base = std::string(Dir) + "/" + std::to_string(N++);
    std::ofstream(Base + ".direct.ll") << Direct.PreOptimization;
    std::ofstream(Base + ".blob.ll") << OS.str();
  }
  return "the modules differ";
}

// What the generator is handed before its walk, through both paths: the
// declared variables the tree never names (gl_DepthRange, the flattened
// members of a varying struct), the discard flag and the write test of a
// dynamically indexed gl_FragData.
TEST_F(IRExportTest, BlobPathSetsTheGeneratorUpAsTheDriver) {
  struct Case {
    const char *What;
    uint32_t Stage;
    const char *Text;
  } Cases[] = {
      {"unused built-in uniform", VGLC_STAGE_VERTEX,
       "attribute vec4 p;\nvoid main() { gl_Position = p; }\n"},
      {"varying struct (vertex)", VGLC_STAGE_VERTEX,
       "#version 300 es\nstruct S { float a; vec3 b; };\nin vec4 p;\n"
       "out S s;\nvoid main() { s.a = p.x; s.b = p.yzw; gl_Position = p; }\n"},
      {"varying struct (fragment)", VGLC_STAGE_FRAGMENT,
       "#version 300 es\nprecision mediump float;\n"
       "struct S { float a; vec3 b; };\nin S s;\nout vec4 o;\n"
       "void main() { o = vec4(s.b, s.a); }\n"},
      {"discard", VGLC_STAGE_FRAGMENT,
       "precision mediump float;\nvarying vec4 c;\n"
       "void main() { if (c.x > 0.5) discard; gl_FragColor = c; }\n"},
      {"dynamic gl_FragData", VGLC_STAGE_FRAGMENT,
       "precision mediump float;\nuniform int k;\n"
       "void main() { gl_FragData[k] = vec4(1.0); }\n"},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(blobPathProblem(Client, Ctx, C.Stage, C.Text), "") << C.What;
}

// The same over the pass shaders of the conformance files.
TEST_F(IRExportTest, BlobPathRebuildsTheDirectModule) {
  std::vector<ConformanceShader> Shaders = passShaders();
  if (Shaders.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  std::map<std::string, std::string> Known =
      loadReasonList(KnownBlobPath, '\t');
  std::map<std::string, std::string> Failures;
  // Every shader with VGLC_LONG_FULL=1 (and when the list is rewritten),
  // else every sixth.
  const char *Full = std::getenv("VGLC_LONG_FULL");
  size_t Stride = (Full && *Full == '1') || updatingKnownLists() ? 1 : 6;
  size_t Index = 0;
  std::vector<std::string> Unexpected;
  size_t Same = 0;
  for (const ConformanceShader &S : Shaders) {
    if (Index++ % Stride)
      continue;
    std::string Problem =
        blobPathProblem(Client, Ctx, interfaceStage(S.stage), S.text);
    if (Problem.empty())
      ++Same;
    else
      Failures[S.id] = Problem.substr(0, Problem.find('\n'));
    if (!Problem.empty() && !Known.count(S.id))
      Unexpected.push_back(S.id + ": " + Problem);
    if (Problem.empty() && Known.count(S.id))
      std::printf("listed, but now rebuilds the module: %s\n", S.id.c_str());
  }
  std::printf("blob path: %zu of %zu pass shaders rebuild the direct module\n",
              Same, (Shaders.size() + Stride - 1) / Stride);
  if (updatingKnownLists()) {
    std::ofstream Out(KnownBlobPath);
    Out << "# Pass shaders whose blob-path module is known to differ from the "
           "direct path's,\n# one a line: the shader id, a tab, the reason.\n";
    for (const auto &[Id, Reason] : Failures)
      Out << Id << '\t' << Reason << '\n';
    return;
  }
  std::string List;
  for (const std::string &U : Unexpected)
    List += "  " + U + "\n";
  EXPECT_TRUE(Unexpected.empty())
      << Unexpected.size() << " shaders outside the known list:\n"
      << List;
}

// Main's entry block is built before main is defined: a helper above main
// that interpolates sets its barycentrics up there, and the foveation
// support text (which the tree holds before main) is called from main's
// prologue and epilogue by its GLSL names.
TEST_F(IRExportTest, CodeForMainBeforeMainIsDefined) {
  const char *const Foveated =
      "#extension GL_EXT_framebuffer_foveated : enable\n";
  struct Case {
    const char *What;
    uint32_t Stage;
    std::string Text;
    const char *Call; // in the module before optimisation
  } Cases[] = {
      {"interpolateAtOffset in a helper", VGLC_STAGE_FRAGMENT,
       "#version 320 es\nprecision highp float;\nin vec4 v;\nout vec4 o;\n"
       "vec4 f() { return interpolateAtOffset(v, vec2(0.1)); }\n"
       "void main() { o = f(); }\n",
       "@llvm.vgpu.setup.bary.derivatives"},
      {"interpolateAtSample and Centroid in helpers", VGLC_STAGE_FRAGMENT,
       "#version 320 es\nprecision highp float;\nin vec4 v;\nout vec4 o;\n"
       "vec4 s(int k) { return interpolateAtSample(v, k); }\n"
       "vec4 c() { return interpolateAtCentroid(v); }\n"
       "void main() { o = s(1) + c() + interpolateAtOffset(v, vec2(0.2)); }\n",
       "@llvm.vgpu.setup.bary.derivatives"},
      {"foveated fragment", VGLC_STAGE_FRAGMENT,
       std::string("#version 310 es\n") + Foveated +
           "precision mediump float;\nout vec4 o;\n"
           "void main() { o = vec4(1.0); }\n",
       "@reorder_output_mediump_v4"},
      {"foveated vertex", VGLC_STAGE_VERTEX,
       std::string("#version 300 es\n") + Foveated +
           "in vec4 p;\nvoid main() { gl_Position = p; }\n",
       "call void @setupVRSPosition"},
  };
  for (const Case &C : Cases) {
    Compiled R =
        compileThrough(Client, Ctx, C.Stage, C.Text, 0, VGLC_DUMP_IR);
    ASSERT_EQ(R.Code, 0u) << C.What << "\n" << R.Log << LastAssertion;
    EXPECT_NE(R.PreOptimization.find(C.Call), std::string::npos) << C.What;
    EXPECT_EQ(moduleProblem(R, Ctx, C.Stage), "") << C.What;
  }
}

// Block members, interface-block structs and array copies the language
// allows; each compiles to a module that verifies.
TEST_F(IRExportTest, BlockMembersAndArrayCopiesGiveVerifiedModules) {
  struct Case {
    const char *What;
    uint32_t Stage;
    const char *Text;
  } Cases[] = {
      {"unsized array of an unnamed buffer block", VGLC_STAGE_COMPUTE,
       "#version 310 es\nlayout(local_size_x = 64) in;\n"
       "layout(std430, binding = 0) buffer Data { float values[]; };\n"
       "void main() { uint i = gl_GlobalInvocationID.x;\n"
       "  values[i] = values[i] * 0.5; }\n"},
      {"array of arrays in an unnamed buffer block", VGLC_STAGE_COMPUTE,
       "#version 310 es\nlayout(local_size_x = 1) in;\n"
       "layout(std430, binding = 0) buffer B { int r[2][3]; };\n"
       "void main() { int x[2][3] = int[][](int[](1, 2, 3), int[](4, 5, 6));\n"
       "  r[1] = x[0]; r[0][x[1].length() - 1] = x.length(); }\n"},
      {"array member of an unnamed uniform block", VGLC_STAGE_FRAGMENT,
       "#version 300 es\nprecision mediump float;\n"
       "uniform U { vec4 k[3]; };\nuniform int n;\nout vec4 o;\n"
       "void main() { o = k[1] + k[n]; }\n"},
      {"array constructor of one array", VGLC_STAGE_FRAGMENT,
       "#version 310 es\nprecision mediump float;\nuniform float a[2];\n"
       "out vec4 o;\nvoid main() { float x[2] = float[2](a); x[0] += 1.0;\n"
       "  o = vec4(x[0], x[1], a[0], 1.0); }\n"},
      {"struct member of an arrayed input block", VGLC_STAGE_GEOMETRY,
       "#version 320 es\nlayout(triangles) in;\n"
       "layout(triangle_strip, max_vertices = 3) out;\n"
       "struct S { float v; };\nin Blk { S s; vec4 c; } ib[];\n"
       "out vec4 c2;\n"
       "void main() { c2 = ib[0].c + vec4(ib[1].s.v); EmitVertex(); }\n"},
  };
  for (const Case &C : Cases) {
    Compiled R = compileThrough(Client, Ctx, C.Stage, C.Text, 0);
    ASSERT_EQ(R.Code, 0u) << C.What << "\n" << R.Log << LastAssertion;
    EXPECT_EQ(moduleProblem(R, Ctx, C.Stage), "") << C.What;
  }
}

// The loads of the optimised module from the address space of global
// Global, in order: "<type>@<byte offset>", "@*" for a run-time address.
std::string loadsFrom(const Compiled &R, void *Ctx, uint32_t Stage,
                      const char *Global) {
  llvm::Module *M = nullptr;
  vglc::rebuildModuleFromIRShader(R.Binary.data(), uint32_t(R.Binary.size()),
                                  static_cast<vglc::Context *>(Ctx), &M, Stage);
  if (!M)
    return "no module";
  std::unique_ptr<llvm::Module> Owned(M);
  llvm::GlobalVariable *G = M->getNamedGlobal(Global);
  if (!G)
    return std::string("no global ") + Global;
  unsigned AS = G->getAddressSpace();
  std::string Out;
  for (llvm::Function &F : *M)
    for (llvm::BasicBlock &B : F)
      for (llvm::Instruction &I : B) {
        auto *L = llvm::dyn_cast<llvm::LoadInst>(&I);
        if (!L || L->getPointerAddressSpace() != AS)
          continue;
        std::string Type;
        llvm::raw_string_ostream OS(Type);
        L->getType()->print(OS);
        const llvm::Value *P = L->getPointerOperand();
        std::string At = "*";
        if (llvm::isa<llvm::ConstantPointerNull>(P))
          At = "0";
        else if (auto *CE = llvm::dyn_cast<llvm::ConstantExpr>(P))
          if (CE->getOpcode() == llvm::Instruction::IntToPtr)
            if (auto *C = llvm::dyn_cast<llvm::ConstantInt>(CE->getOperand(0)))
              At = std::to_string(C->getZExtValue());
        Out += (Out.empty() ? "" : " ") + OS.str() + "@" + At;
      }
  return Out;
}

// Columns and components of matrices in uniform blocks, with and without
// instance name (the unnamed block's members take the block's packing and
// matrix layout), with constant and run-time indices: each module verifies
// and reads what the block with an instance name reads; with constant
// indices, at the offsets of the std140 layout.
TEST_F(IRExportTest, MatrixIndicesInBlocksReadTheirLayoutOffsets) {
  // val at 0, w (mat2x3) at 48, arr at 80 (column-major) or 96 (row-major).
  const char *const Members =
      "{ highp mat3 val; highp mat2x3 w; highp mat3 arr[2]; }";
  struct Case {
    const char *Layout;
    const char *Expression; // @ stands for the instance prefix
    const char *Loads;      // "" where an index is a run-time value
  } Cases[] = {
      {"std140, row_major", "vec3(@val[0][1])", "float@16"},
      {"std140, row_major", "@val[1]", "float@4 float@20 float@36"},
      {"std140, row_major", "vec3(@w[1][2], @arr[1][2][0], 0.0)",
       "float@84 float@152"},
      {"std140, column_major", "vec3(@val[0][1])", "<3 x float>@0"},
      {"std140, column_major", "@w[1] + @arr[1][2]",
       "<3 x float>@64 <3 x float>@160"},
      {"std140, row_major", "vec3(@val[n][1], @val[1][n], @arr[n][1][2])", ""},
      {"std140, column_major", "vec3(@val[n][1], @val[1][n], @arr[n][1][2])",
       ""},
      {"row_major", "@val[n] + @arr[1][n]", ""},
  };
  auto Shader = [&](const Case &C, bool Named) {
    std::string Expression;
    for (const char *P = C.Expression; *P; ++P)
      Expression += *P == '@' ? std::string(Named ? "b." : "") : std::string(1, *P);
    return std::string("#version 300 es\nlayout(") + C.Layout +
           ") uniform Block " + Members + (Named ? " b" : "") +
           ";\nuniform int n;\nin highp vec4 p;\nout mediump vec3 res;\n"
           "void main() { res = " + Expression + "; gl_Position = p; }\n";
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.Layout) + ": " + C.Expression);
    std::string Loads[2];
    for (bool Named : {false, true}) {
      Compiled R =
          compileThrough(Client, Ctx, VGLC_STAGE_VERTEX, Shader(C, Named), 0);
      ASSERT_EQ(R.Code, 0u) << R.Log;
      EXPECT_EQ(moduleProblem(R, Ctx, VGLC_STAGE_VERTEX), "");
      Loads[Named] = loadsFrom(R, Ctx, VGLC_STAGE_VERTEX, "Block");
    }
    EXPECT_EQ(Loads[0], Loads[1]);
    if (*C.Loads)
      EXPECT_EQ(Loads[0], C.Loads);
    else
      EXPECT_NE(Loads[0].find("@*"), std::string::npos) << Loads[0];
  }
}

// A mediump uniform is held in 32 bits whatever its precision: a copy of a
// uniform array or structure (an initialiser, an assignment, an argument)
// reads each element where an access of that element reads it, as 32-bit
// values narrowed after the load. An array argument is the callee's storage.
TEST_F(IRExportTest, CopiesOfMediumpUniformsReadTheir32BitLayout) {
  struct Case {
    const char *Declarations; // of the uniform u
    const char *Copy;         // sets o from a copy of u
    const char *Direct;       // sets o from u's elements
  } Cases[] = {
      {"uniform float u[2];", "float x[2] = u; o = vec4(x[0], x[1], 0.0, 1.0);",
       "o = vec4(u[0], u[1], 0.0, 1.0);"},
      {"uniform vec2 u[3];",
       "vec2 x[3]; x = u; o = vec4(x[0] + x[2], x[1]);",
       "o = vec4(u[0] + u[2], u[1]);"},
      {"struct S { float f; vec2 v; int i; };\nuniform S u;",
       "S x = u; o = vec4(x.v, x.f, float(x.i));",
       "o = vec4(u.v, u.f, float(u.i));"},
      {"uniform float u[2];\n"
       "vec4 f(float x[2]) { return vec4(x[1], x[0], 0.0, 1.0); }",
       "o = f(u);", "o = vec4(u[1], u[0], 0.0, 1.0);"},
  };
  auto Shader = [](const Case &C, const char *Body) {
    return std::string("#version 300 es\nprecision mediump float;\n"
                       "precision mediump int;\n") +
           C.Declarations + "\nout vec4 o;\nvoid main() { " + Body + " }\n";
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Copy);
    std::string Loads[2];
    for (int Direct : {0, 1}) {
      Compiled R = compileThrough(Client, Ctx, VGLC_STAGE_FRAGMENT,
                                  Shader(C, Direct ? C.Direct : C.Copy), 0);
      ASSERT_EQ(R.Code, 0u) << R.Log;
      EXPECT_EQ(moduleProblem(R, Ctx, VGLC_STAGE_FRAGMENT), "");
      // The order of the loads is the optimiser's.
      std::vector<std::string> Each;
      std::istringstream In(loadsFrom(R, Ctx, VGLC_STAGE_FRAGMENT, "u"));
      for (std::string L; In >> L;)
        Each.push_back(L);
      std::sort(Each.begin(), Each.end());
      for (const std::string &L : Each)
        Loads[Direct] += L + " ";
    }
    EXPECT_FALSE(Loads[0].empty());
    EXPECT_EQ(Loads[0], Loads[1]);
    EXPECT_EQ(Loads[0].find("half"), std::string::npos) << Loads[0];
  }
}

// A context keeps what earlier compiles registered in it; a module's bytes
// must not depend on that. The vertex shader compiled after a fragment
// shader (whose mediump arithmetic marks truncations) gives the bytes it
// gives in a fresh context.
TEST_F(IRExportTest, BitcodeDoesNotDependOnEarlierCompiles) {
  const std::string Vertex =
      "#version 300 es\nin vec4 p;\nuniform mat4 m;\nout vec2 uv;\n"
      "void main() { uv = p.xy * 0.5 + 0.5; gl_Position = m * p; }\n";
  const std::string Fragment =
      "#version 300 es\nprecision mediump float;\nin vec2 uv;\n"
      "uniform sampler2D t;\nuniform float k[4];\nout vec4 o;\n"
      "void main() { vec4 c = texture(t, uv); c.x += uv.x * k[1] + k[2];\n"
      "  o = c; }\n";
  Compiled Fresh = compileThrough(Client, Ctx, VGLC_STAGE_VERTEX, Vertex, 0);
  TestClient Other;
  Other.answerAsTypicalDevice();
  std::unique_ptr<void, void (*)(void *)> Second(
      VGLCCreateContext(&Other.interface()), VGLCDestroyContext);
  Compiled Before =
      compileThrough(Other, Second.get(), VGLC_STAGE_FRAGMENT, Fragment, 0);
  Compiled After =
      compileThrough(Other, Second.get(), VGLC_STAGE_VERTEX, Vertex, 0);
  ASSERT_EQ(Fresh.Code, 0u) << Fresh.Log;
  ASSERT_EQ(Before.Code, 0u) << Before.Log;
  ASSERT_EQ(After.Code, 0u) << After.Log;
  EXPECT_TRUE(Fresh.Binary == After.Binary);
}

TEST_F(IRExportTest, TwoContextsGiveTheSameBitcode) {
  std::vector<ApplicationShader> Three = threeShaders();
  if (Three.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  std::map<std::string, std::string> Known = knownThreeFailures();
  TestClient Other;
  Other.answerAsTypicalDevice();
  std::unique_ptr<void, void (*)(void *)> Second(
      VGLCCreateContext(&Other.interface()), VGLCDestroyContext);
  size_t Checked = 0;
  for (size_t I = 0; I < Three.size(); ++I) {
    if (Known.count("three/" + Three[I].name))
      continue;
    std::string Text = readTextFile(Three[I].path);
    Compiled A = compileThrough(Client, Ctx, Three[I].stage, Text, 0);
    Compiled B = compileThrough(Other, Second.get(), Three[I].stage, Text, 0);
    ASSERT_EQ(A.Code, 0u) << Three[I].name << "\n" << A.Log;
    ASSERT_EQ(B.Code, 0u) << Three[I].name;
    EXPECT_TRUE(A.Binary == B.Binary)
        << "bitcode differs: three/" << Three[I].name;
    ++Checked;
  }
  std::printf("%zu three.js stages give the same bitcode in two contexts\n",
              Checked);
  EXPECT_GT(Checked, 0u);
}

TEST_F(IRExportTest, SymbolRecordsSurviveTheLoader) {
  const std::string Text =
      "#version 300 es\n"
      "precision highp float;\n"
      "uniform vec4 u;\n"
      "uniform mat4 m;\n"
      "in vec4 pos;\n"
      "out vec2 uv;\n"
      "void main() { gl_Position = m * pos + u; "
      "uv = pos.xy; }\n";
  VGLC_COMPILETOIR_RESULT Exported{};
  ASSERT_NO_FATAL_FAILURE(compileToIR(VGLC_STAGE_VERTEX, Text, Exported));
  VGLC_COMPILETOIR_RESULT Loaded{};
  ASSERT_EQ(VGLCLoadShaderBinary(Ctx, Exported.irShader->binary,
                                 Exported.irShader->binarySize, nullptr, 0,
                                 &Loaded),
            0u);
  const VGLC_GLSL_SYMBOLDATA &A = Exported.irShader->symbols;
  const VGLC_GLSL_SYMBOLDATA &B = Loaded.irShader->symbols;
  size_t Records = 0;
  for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    ASSERT_EQ(A.active[K], B.active[K]) << K;
    for (uint32_t I = 0; I < A.active[K]; ++I, ++Records) {
      const VGLC_GLSL_SYMBOL &X = A.symbols[K][I], &Y = B.symbols[K][I];
      EXPECT_STREQ(X.name, Y.name);
      EXPECT_EQ(X.typeWord, Y.typeWord);
      EXPECT_EQ(X.location, Y.location);
      for (uint32_t J = 0; X.arraySizes && J < (X.typeWord & 0xFF); ++J)
        EXPECT_EQ(X.arraySizes[J], Y.arraySizes[J]);
      if (X.blockMember) {
        auto *MX = static_cast<VGLC_GLSL_BLOCK_MEMBER *>(X.blockMember);
        auto *MY = static_cast<VGLC_GLSL_BLOCK_MEMBER *>(Y.blockMember);
        ASSERT_NE(MY, nullptr);
        EXPECT_EQ(MX->offset, MY->offset);
        EXPECT_EQ(MX->parent ? MX->parent - A.symbols[CategoryUniformBlock]
                             : -1,
                  MY->parent ? MY->parent - B.symbols[CategoryUniformBlock]
                             : -1);
      }
    }
  }
  EXPECT_GT(Records, 0u);
  releaseCompileResult(Client, Exported);
  releaseCompileResult(Client, Loaded);
}

// The syntax tree is released before the optimiser runs, so the dimension
// lists the symbol records are exported from must no longer live in it: a
// long body makes the optimiser reuse the released memory before the export.
TEST_F(IRExportTest, DimensionListsOutliveTheSyntaxTree) {
  std::string Text = "#version 310 es\n"
                     "precision highp float;\n"
                     "uniform vec4 grid[3][5];\n"
                     "uniform float w[7];\n"
                     "uniform highp sampler2D maps[4];\n"
                     "in vec2 uv;\n"
                     "out vec4 o;\n"
                     "void main() {\n"
                     "  vec4 a = texture(maps[1], uv) + texture(maps[3], uv);\n";
  for (int I = 0; I < 300; ++I)
    Text += "  a = a * grid[" + std::to_string(I % 3) + "][" +
            std::to_string(I % 5) + "] + vec4(w[" + std::to_string(I % 7) +
            "]);\n";
  Text += "  o = a;\n}\n";
  VGLC_COMPILETOIR_RESULT Exported{};
  ASSERT_NO_FATAL_FAILURE(compileToIR(VGLC_STAGE_FRAGMENT, Text, Exported));
  const VGLC_GLSL_SYMBOLDATA &D = Exported.irShader->symbols;
  auto Find = [&](uint32_t Kind, const char *Name) -> const VGLC_GLSL_SYMBOL * {
    for (uint32_t I = 0; I < D.active[Kind]; ++I)
      if (D.symbols[Kind][I].name &&
          std::strcmp(D.symbols[Kind][I].name, Name) == 0)
        return &D.symbols[Kind][I];
    return nullptr;
  };
  struct Want {
    uint32_t Kind;
    const char *Name;
    std::vector<uint32_t> Dims;
  } Cases[] = {{CategoryUniform, "grid", {3, 5}},
               {CategoryUniform, "w", {7}},
               {CategorySampler, "maps", {4}}};
  for (const Want &C : Cases) {
    const VGLC_GLSL_SYMBOL *R = Find(C.Kind, C.Name);
    ASSERT_NE(R, nullptr) << C.Name;
    ASSERT_NE(R->arraySizes, nullptr) << C.Name;
    ASSERT_EQ(R->typeWord & 0xFF, C.Dims.size()) << C.Name;
    for (size_t J = 0; J < C.Dims.size(); ++J)
      EXPECT_EQ(R->arraySizes[J], C.Dims[J]) << C.Name << " dimension " << J;
  }
  releaseCompileResult(Client, Exported);
}

} // namespace

namespace {

// The bits of the first lane of each constant float stored by main of the
// IR shader's module, in order.
std::vector<uint32_t> storedConstantBits(const Compiled &R, void *Ctx,
                                         uint32_t Stage) {
  std::vector<uint32_t> Bits;
  llvm::Module *M = nullptr;
  vglc::rebuildModuleFromIRShader(R.Binary.data(), uint32_t(R.Binary.size()),
                                  static_cast<vglc::Context *>(Ctx), &M, Stage);
  if (!M)
    return Bits;
  if (llvm::Function *Main = M->getFunction("main"))
    for (llvm::BasicBlock &BB : *Main)
      for (llvm::Instruction &I : BB)
        if (auto *S = llvm::dyn_cast<llvm::StoreInst>(&I)) {
          auto *C = llvm::dyn_cast<llvm::Constant>(S->getValueOperand());
          llvm::Constant *Lane = C && C->getType()->isVectorTy()
                                     ? C->getAggregateElement(0u)
                                     : C;
          if (auto *F = llvm::dyn_cast_or_null<llvm::ConstantFP>(Lane))
            if (F->getType()->isFloatTy())
              Bits.push_back(uint32_t(
                  F->getValueAPF().bitcastToAPInt().getZExtValue()));
        }
  delete M;
  return Bits;
}

float floatOfBits(uint32_t B) {
  float F;
  std::memcpy(&F, &B, 4);
  return F;
}

// Single-precision arithmetic in one rounding mode, as bits.
uint32_t rounded(uint32_t A, char Op, uint32_t B, llvm::RoundingMode RM) {
  llvm::APFloat X(floatOfBits(A)), Y(floatOfBits(B));
  switch (Op) {
  case '+':
    X.add(Y, RM);
    break;
  case '-':
    X.subtract(Y, RM);
    break;
  case '*':
    X.multiply(Y, RM);
    break;
  default:
    X.divide(Y, RM);
    break;
  }
  return uint32_t(X.bitcastToAPInt().getZExtValue());
}

uint32_t bitsOfFloat(float F) {
  uint32_t B;
  std::memcpy(&B, &F, 4);
  return B;
}

} // namespace

// Constant arithmetic whose round-to-nearest and round-toward-zero results
// differ, compiled through the whole request: every folder on the way
// (the optimiser's combining, value numbering, unrolling, inlining) gives a
// Mk1 part the bits its arithmetic rounds toward zero, a later part the
// nearest ones. The operands reach the arithmetic only after promotion to
// registers, unrolling or inlining; exp2 is folded by the math emulator.
TEST(IRExportRounding, ConstantArithmeticFoldsToTheChipsRounding) {
  using llvm::RoundingMode;
  const uint32_t One = bitsOfFloat(1.0f), Three = bitsOfFloat(3.0f),
                 Tenth = bitsOfFloat(0.1f), Eleven = bitsOfFloat(1.1f),
                 Seven = bitsOfFloat(7.0f), Two = bitsOfFloat(2.0f);
  const uint32_t Exp = vgpu::emulateExp2(bitsOfFloat(0.3f));
  struct Case {
    const char *What;
    std::string Body;
    // The result in a rounding mode.
    std::function<uint32_t(RoundingMode)> Expected;
  };
  const std::string Locals =
      "float a = 1.0; float b = 3.0; float t = 0.1; float e = 1.1; ";
  std::vector<Case> Cases = {
      {"division", Locals + "o = vec4(a / b);",
       [&](RoundingMode RM) { return rounded(One, '/', Three, RM); }},
      {"addition", Locals + "o = vec4(e + t);",
       [&](RoundingMode RM) { return rounded(Eleven, '+', Tenth, RM); }},
      {"subtraction", Locals + "o = vec4(b - t);",
       [&](RoundingMode RM) { return rounded(Three, '-', Tenth, RM); }},
      {"product of a chain", Locals + "o = vec4(e * e * e);",
       [&](RoundingMode RM) {
         return rounded(rounded(Eleven, '*', Eleven, RM), '*', Eleven, RM);
       }},
      {"unrolled loop",
       "float x = 1.0; for (int i = 0; i < 3; ++i) x = x * 1.1; o = vec4(x);",
       [&](RoundingMode RM) {
         uint32_t X = One;
         for (int I = 0; I < 3; ++I)
           X = rounded(X, '*', Eleven, RM);
         return X;
       }},
      {"inlined call", "o = vec4(quotient(2.0, 7.0));",
       [&](RoundingMode RM) { return rounded(Two, '/', Seven, RM); }},
      {"emulated exp2", "float y = 0.3; o = vec4(exp2(y) * 7.0);",
       [&](RoundingMode RM) { return rounded(Exp, '*', Seven, RM); }},
  };
  const std::string Head =
      "#version 310 es\nprecision highp float;\n"
      "layout(location = 0) out vec4 o;\n"
      "float quotient(float p, float q) { return p / q; }\n"
      "void main() { ";
  struct Chip {
    const char *Name;
    uint32_t Id;
    RoundingMode RM;
  } Chips[] = {{"Mk1", 0x03030200, RoundingMode::TowardZero},
               {"Mk3", 0x05050100, RoundingMode::NearestTiesToEven}};
  vglc::GLSLIRGenerationScope On;
  for (const Chip &K : Chips) {
    TestClient Client(K.Id, 3);
    Client.answerAsTypicalDevice();
    void *Ctx = VGLCCreateContext(&Client.interface());
    ASSERT_NE(Ctx, nullptr) << K.Name;
    for (const Case &C : Cases) {
      SCOPED_TRACE(std::string(K.Name) + ": " + C.What);
      // The table holds only cases where the two roundings differ.
      EXPECT_NE(C.Expected(RoundingMode::TowardZero),
                C.Expected(RoundingMode::NearestTiesToEven));
      Compiled R = compileThrough(Client, Ctx, VGLC_STAGE_FRAGMENT,
                                  Head + C.Body + " }\n", 0);
      ASSERT_EQ(R.Code, 0u) << R.Log;
      // Each lane of the output is stored.
      std::vector<uint32_t> Stored =
          storedConstantBits(R, Ctx, VGLC_STAGE_FRAGMENT);
      EXPECT_FALSE(Stored.empty());
      EXPECT_EQ(Stored, std::vector<uint32_t>(Stored.size(), C.Expected(K.RM)));
    }
    VGLCDestroyContext(Ctx);
  }
}
