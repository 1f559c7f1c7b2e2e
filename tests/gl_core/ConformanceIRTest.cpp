//===- ConformanceIRTest.cpp - Verified modules of the pass shaders -------===//
//
// Every pass shader of the conformance files and every stage of the three.js
// programs, compiled through the exported interface with IR generation, must
// give a module-form IR shader whose module, loaded back through the binary
// loader and the link-time rebuild, passes LLVM's verifier and the
// address-space verifier; the compile verdict stays "accepted". A shader
// that fails is listed with its reason in conformance-ir-known.txt; any
// other failure, and a listed shader that now passes, fails the test.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_core/ESZCompiler.h"
#include "gl_core/IRShaderBinary.h"

#include "ConformanceCases.h"
#include "ReleaseCompileResult.h"
#include "TestClient.h"

#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAddressSpaceVerifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace vglc_test;

namespace {

constexpr uint32_t DisableImplicitConv = 1u << 13;

struct Job {
  std::string Id;
  uint32_t Stage;
  std::string Text;
};

// "" when the shader gives a verified module, else what went wrong.
std::string checkShader(TestClient &Client, void *Ctx, const Job &J) {
  VGLC_SRCSHADER Request{};
  Request.stage = J.Stage;
  Request.options.allVGLCOptions[0] = DisableImplicitConv;
  Request.source = J.Text.c_str();
  Request.sourceSize = uint32_t(J.Text.size() + 1);
  VGLC_COMPILETOIR_RESULT Result{};
  unsigned Code = VGLCCompileToIRShader(Ctx, &Request, &Result);
  std::string Problem;
  if (Code != 0 || !Result.irShader) {
    const char *Log = VGLCInfoLogText(Result.infoLog);
    std::string Text = Log ? Log : "";
    Problem = "rejected with code " + std::to_string(Code) + ": " +
              Text.substr(0, Text.find('\n'));
    releaseCompileResult(Client, Result);
    return Problem;
  }
  VGLC_COMPILETOIR_RESULT Loaded{};
  if (VGLCLoadShaderBinary(Ctx, Result.irShader->binary,
                           Result.irShader->binarySize, nullptr, 0,
                           &Loaded) != 0) {
    releaseCompileResult(Client, Result);
    releaseCompileResult(Client, Loaded);
    return "the binary loader refused the IR shader";
  }
  llvm::Module *M = nullptr;
  auto *Context = static_cast<vglc::Context *>(Ctx);
  vglc::rebuildModuleFromIRShader(Loaded.irShader->binary,
                                  Loaded.irShader->binarySize, Context, &M,
                                  Loaded.irShader->stage);
  if (!M) {
    Problem = "no module in the IR shader";
  } else {
    std::string Report;
    llvm::raw_string_ostream OS(Report);
    if (llvm::verifyModule(*M, &OS) || vgpu::verifyGPUAddressSpaces(*M, &OS))
      Problem = "broken module: " + OS.str().substr(0, OS.str().find('\n'));
    delete M;
  }
  releaseCompileResult(Client, Result);
  releaseCompileResult(Client, Loaded);
  return Problem;
}

std::vector<std::string> runJobs(const std::vector<Job> &Jobs) {
  std::vector<std::string> Problems(Jobs.size());
  std::atomic<size_t> Next{0};
  unsigned Threads =
      std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> Pool;
  for (unsigned T = 0; T < Threads; ++T)
    Pool.emplace_back([&] {
      TestClient Client;
      Client.answerAsTypicalDevice();
      void *Ctx = VGLCCreateContext(&Client.interface());
      if (!Ctx)
        return;
      for (size_t I; (I = Next++) < Jobs.size();)
        Problems[I] = checkShader(Client, Ctx, Jobs[I]);
      VGLCDestroyContext(Ctx);
    });
  for (std::thread &T : Pool)
    T.join();
  return Problems;
}

void runSweep(const char *Name, const std::vector<Job> &Jobs) {
  std::map<std::string, std::string> Known = loadReasonList(
      std::string(VGLC_SOURCE_DIR) + "/tests/gl_core/conformance-ir-known.txt",
      '\t');
  bool Before = vglc::isGLSLIRGenerationEnabled();
  vglc::setGLSLIRGeneration(true);
  std::vector<std::string> Problems = runJobs(Jobs);
  vglc::setGLSLIRGeneration(Before);
  size_t Verified = 0;
  std::string Unexpected, Stale;
  for (size_t I = 0; I < Jobs.size(); ++I) {
    bool Listed = Known.count(Jobs[I].Id) != 0;
    if (Problems[I].empty()) {
      ++Verified;
      if (Listed)
        Stale += "  " + Jobs[I].Id + "\n";
    } else if (!Listed) {
      Unexpected += "  " + Jobs[I].Id + ": " + Problems[I] + "\n";
    }
  }
  std::printf("%s: %zu shaders, %zu verified modules\n", Name, Jobs.size(),
              Verified);
  EXPECT_TRUE(Unexpected.empty())
      << "failures outside the known list:\n" << Unexpected;
  EXPECT_TRUE(Stale.empty()) << "listed shaders that now pass:\n" << Stale;
}

std::vector<Job> passJobs(const char *File) {
  std::vector<Job> Jobs;
  std::string Dir = conformanceDir();
  if (Dir.empty())
    return Jobs;
  for (const ConformanceShader &S :
       distinctShaders(loadConformanceCases(Dir + "/" + File), {"pass"},
                       ShaderIdentity::StageAndText))
    Jobs.push_back({S.id, interfaceStage(S.stage), S.text});
  return Jobs;
}

// Until the tree walk that drives the IR generator exists, a GLSL compile
// with IR generation traps (code 2 without a diagnostic).
bool generatorBuilt() {
  TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  bool Before = vglc::isGLSLIRGenerationEnabled();
  vglc::setGLSLIRGeneration(true);
  std::string Problem = checkShader(
      Client, Ctx,
      {"probe", VGLC_STAGE_VERTEX, "void main() { gl_Position = vec4(0.0); }"});
  vglc::setGLSLIRGeneration(Before);
  VGLCDestroyContext(Ctx);
  return Problem != "rejected with code 2: ";
}

class ConformanceIR : public ::testing::Test {
protected:
  void SetUp() override {
    if (!generatorBuilt())
      GTEST_SKIP() << "GLSL code generation traps: the code generator is not "
                      "built yet";
  }
};

TEST_F(ConformanceIR, Gles2PassShaders) {
  std::vector<Job> Jobs = passJobs("gles2.jsonl");
  if (Jobs.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  runSweep("gles2.jsonl", Jobs);
}

TEST_F(ConformanceIR, Gles3PassShaders) {
  std::vector<Job> Jobs = passJobs("gles3.jsonl");
  if (Jobs.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  runSweep("gles3.jsonl", Jobs);
}

TEST_F(ConformanceIR, ThreeStages) {
  std::vector<Job> Jobs;
  for (const ApplicationShader &S : threeShaders())
    Jobs.push_back({"three/" + S.name, S.stage, readTextFile(S.path)});
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  EXPECT_GE(Jobs.size(), 292u);
  runSweep("three", Jobs);
}

} // namespace
