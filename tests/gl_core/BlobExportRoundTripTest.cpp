//===- BlobExportRoundTripTest.cpp - Conformance shaders through the export -===//
//
// Every stage of every passing conformance case is compiled through the
// exported interface with the tree dump on; the syntax tree that the IR
// shader carries in its blob form is read back and must give the same dump
// as the one the compile wrote of its patched tree.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_core/IRShaderBinary.h"
#include "gl_parser/CodeGen/AST_Printer.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "gl_parser/MachineIndependent/TreeDump.h"

#include "ConformanceCases.h"
#include "ReleaseCompileResult.h"
#include "ScopedTempDir.h"
#include "TestClient.h"

#include "llvm/VGPU/VGPUAssert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace vglc_test;

namespace {

// "" when the shader's tree reads back to the same dump, else the problem.
std::string roundTrip(TestClient &Client, void *Ctx, uint32_t Stage,
                      const std::string &Text) {
  VGLC_SRCSHADER Request{};
  Request.stage = Stage;
  // The syntax tree is kept (1 << 17) instead of generating the module.
  Request.options.allVGLCOptions[0] |= (1u << 13) | (1u << 17);
  Request.options.dumpShaderOptions = 2;
  // The tree dump is written under the request's name.
  VGLC_COMPILE_CONTROL Control{};
  Control.name = "tree";
  Request.options.control = &Control;
  Request.source = Text.c_str();
  Request.sourceSize = static_cast<uint32_t>(Text.size() + 1);
  std::remove("tree.ast");
  VGLC_COMPILETOIR_RESULT Result{};
  unsigned Code = VGLCCompileToIRShader(Ctx, &Request, &Result);
  std::string Problem;
  if (Code != 0 || !Result.irShader) {
    Problem = "not compiled";
  } else {
    std::stringstream Original;
    Original << std::ifstream("tree.ast").rdbuf();
    const auto *Binary = static_cast<const uint8_t *>(Result.irShader->binary);
    uint32_t At, Size;
    std::memcpy(&At, Binary + 20, 4);
    std::memcpy(&Size, Binary + 24, 4);
    bool OwnPool = !getCurrentPoolAllocatorIfSet();
    createThreadPool();
    GetGlobalPoolAllocator().push();
    try {
      AST_Printer Reader(nullptr, nullptr, nullptr);
      std::unique_ptr<TAstBlobShader> Shader =
          Reader.readShader(Binary + At, Size);
      TInfoSinkPair Sinks;
      if (Shader)
        dumpTree(Sinks, Shader->Root);
      if (!Shader)
        Problem = "not read";
      else if (Sinks.debug.getText() != Original.str())
        Problem = "dumps differ";
    } catch (const vgpu::FatalError &E) {
      Problem = std::string("fatal: ") + E.what();
    }
    GetGlobalPoolAllocator().pop();
    if (OwnPool)
      destroyThreadPool();
  }
  releaseCompileResult(Client, Result);
  return Problem;
}

void sweep(const char *File) {
  std::string Dir = conformanceDir();
  if (Dir.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  std::vector<ConformanceCase> Cases = loadConformanceCases(Dir + "/" + File);
  ASSERT_FALSE(Cases.empty());
  ScopedTempDir Temp("vglc-blob");
  ASSERT_TRUE(Temp.ok());

  TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  size_t Compiled = 0, Failed = 0;
  std::string Report;
  for (const ConformanceShader &S :
       distinctShaders(Cases, {"pass"}, ShaderIdentity::StageAndText)) {
    std::string Problem =
        roundTrip(Client, Ctx, interfaceStage(S.stage), S.text);
    if (Problem == "not compiled")
      continue;
    ++Compiled;
    if (!Problem.empty() && ++Failed <= 20)
      Report += S.id + " " + Problem + "\n";
  }
  VGLCDestroyContext(Ctx);
  std::printf("%s: %zu of %zu compiled shaders read back the same\n", File,
              Compiled - Failed, Compiled);
  EXPECT_EQ(Failed, 0u) << Report;
}

TEST(BlobExportRoundTrip, Gles2PassingShaders) { sweep("gles2.jsonl"); }
TEST(BlobExportRoundTrip, Gles3PassingShaders) { sweep("gles3.jsonl"); }

} // namespace
