//===- ConformanceIRTest.cpp - Verified modules of the pass shaders -------===//
//
// Every pass shader of the conformance files and every stage of the three.js
// programs, compiled through the exported interface with IR generation, must
// give a module-form IR shader whose module, loaded back through the binary
// loader and the link-time rebuild, passes LLVM's verifier and the
// address-space verifier; the compile verdict stays "accepted". A shader
// that fails is listed with its reason in conformance-ir-known.txt; any
// other failure fails the test, and a listed shader that now passes is
// named so that the list can be trimmed.
// VGLC_UPDATE_KNOWN=1 rewrites the list from the failures of the run.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_core/ESZCompiler.h"
#include "gl_core/IRShaderBinary.h"

#include "ConformanceCases.h"
#include "InterfaceSweep.h"
#include "ReleaseCompileResult.h"
#include "TestClient.h"

#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAddressSpaceVerifier.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vglc_test;

namespace {

using Job = SweepJob;

// The assertion text of a fatal error inside the request on this thread.
thread_local std::string LastAssertion;
void recordAssertion(void *, const char *Text) {
  LastAssertion = Text ? Text : "";
}

std::string firstLine(const std::string &Text) {
  return Text.substr(0, Text.find('\n'));
}

// "" when the shader gives a verified module, else what went wrong.
std::string checkShader(TestClient &Client, void *Ctx, const Job &J) {
  // The request's LLVM context shows a fatal error to this callback; the
  // context is replaced after a trapped request, so it is set every time.
  static thread_local vgpu::AssertionCallback Callback{nullptr,
                                                       recordAssertion};
  vgpu::setSlotPtr(*static_cast<vglc::Context *>(Ctx)->getLLVMContext(),
                   vgpu::SlotAssertionCallback, &Callback);
  LastAssertion.clear();
  VGLC_COMPILETOIR_RESULT Result{};
  unsigned Code = compileSweepJob(Ctx, J, Result);
  std::string Problem;
  if (Code != 0 || !Result.irShader) {
    const char *Log = VGLCInfoLogText(Result.infoLog);
    std::string Text = Log ? Log : "";
    Problem = "rejected with code " + std::to_string(Code) + ": " +
              (Text.empty() && !LastAssertion.empty()
                   ? "trapped: " + firstLine(LastAssertion)
                   : firstLine(Text));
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
      Problem = "broken module: " + firstLine(OS.str());
    delete M;
  }
  releaseCompileResult(Client, Result);
  releaseCompileResult(Client, Loaded);
  return Problem;
}

std::vector<std::string> runJobs(const std::vector<Job> &Jobs) {
  return runSweepJobs(Jobs.size(), [&](TestClient &Client, void *Ctx, size_t I) {
    return checkShader(Client, Ctx, Jobs[I]);
  });
}

const std::string KnownListPath =
    std::string(VGLC_SOURCE_DIR) + "/tests/gl_core/conformance-ir-known.txt";

// Rewrites the entries of the sweep Name (ids with its prefix) from
// Failures, keeping the other sweeps' entries.
void updateKnownList(const std::string &Prefix,
                     const std::map<std::string, std::string> &Failures) {
  static std::mutex Lock;
  std::lock_guard<std::mutex> G(Lock);
  std::map<std::string, std::string> All = loadReasonList(KnownListPath, '\t');
  for (auto It = All.begin(); It != All.end();)
    It = It->first.rfind(Prefix, 0) == 0 ? All.erase(It) : std::next(It);
  All.insert(Failures.begin(), Failures.end());
  std::ofstream Out(KnownListPath);
  Out << "# Shaders whose module-form IR shader is known not to verify, one a "
         "line:\n# the shader id (case id and stage name, or three/<file>), a "
         "tab, the reason.\n";
  for (const auto &[Id, Reason] : All)
    Out << Id << '\t' << Reason << '\n';
}

void runSweep(const char *Name, const std::string &Prefix,
              const std::vector<Job> &Jobs) {
  std::map<std::string, std::string> Known =
      loadReasonList(KnownListPath, '\t');
  std::vector<std::string> Problems;
  {
    vglc::GLSLIRGenerationScope On;
    Problems = runJobs(Jobs);
  }
  size_t Verified = 0;
  std::string Unexpected, Stale;
  std::map<std::string, std::string> Failures;
  for (size_t I = 0; I < Jobs.size(); ++I) {
    bool Listed = Known.count(Jobs[I].Id) != 0;
    if (!Problems[I].empty())
      Failures[Jobs[I].Id] = Problems[I];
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
  if (const char *U = std::getenv("VGLC_UPDATE_KNOWN"); U && *U == '1') {
    updateKnownList(Prefix, Failures);
    return;
  }
  EXPECT_TRUE(Unexpected.empty())
      << "failures outside the known list:\n" << Unexpected;
  if (!Stale.empty())
    std::printf("listed shaders that now pass (VGLC_UPDATE_KNOWN=1 trims the "
                "list):\n%s",
                Stale.c_str());
}

std::vector<Job> passJobs(const char *File, const std::string &Prefix) {
  return conformancePassJobs(File, Prefix);
}

// Until the tree walk that drives the IR generator exists, a GLSL compile
// with IR generation traps on it.
bool generatorBuilt() {
  TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  std::string Problem;
  {
    vglc::GLSLIRGenerationScope On;
    Problem = checkShader(Client, Ctx,
                          {"probe", VGLC_STAGE_VERTEX,
                           "void main() { gl_Position = vec4(0.0); }"});
  }
  VGLCDestroyContext(Ctx);
  return Problem.find("code generation through an IR generator is not "
                      "available") == std::string::npos;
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
  std::vector<Job> Jobs = passJobs("gles2.jsonl", "gles2/");
  if (Jobs.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  runSweep("gles2.jsonl", "gles2/", Jobs);
}

TEST_F(ConformanceIR, Gles3PassShaders) {
  std::vector<Job> Jobs = passJobs("gles3.jsonl", "gles3/");
  if (Jobs.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  runSweep("gles3.jsonl", "gles3/", Jobs);
}

TEST_F(ConformanceIR, ThreeStages) {
  std::vector<Job> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  EXPECT_GE(Jobs.size(), 292u);
  runSweep("three", "three/", Jobs);
}

} // namespace
