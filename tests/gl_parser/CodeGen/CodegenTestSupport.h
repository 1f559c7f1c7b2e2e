//===- CodegenTestSupport.h - GLSL source through the code generator -*- C++
//-*-===//
//
// Compiles GLSL source through the front-end compile driver with an IR
// generator attached to the compiler, the way a compile request will, and
// hands back the module, the info log and the code generator (kept alive
// for inspection until the fixture ends). Every module is verified; the
// FileCheck and module-file helpers are those of the generator tests.
//
//   CodegenRun R = compile(Fragment, "#version 310 es\n...");
//   ASSERT_TRUE(R.Ok) << R.Log;
//   checkModule(*R.Module, "CodegenSymbolTest", "ThreeReferences", R"(
//     CHECK: @x = ...
//   )");
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_GL_PARSER_CODEGEN_CODEGENTESTSUPPORT_H
#define VGLC_TESTS_GL_PARSER_CODEGEN_CODEGENTESTSUPPORT_H

#include "llvm/VGPU/VGPUCommon.h"

#include "../../gl_core/irgen/IRGenTestSupport.h"

#include "TestClient.h"

#include "gl_core/Compiler.h"
#include "gl_core/Context.h"
#include "gl_core/ESZCompiler.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_parser/CodeGen/Codegen.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/Module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vglc_test {

// Request stages.
constexpr uint32_t Vertex = 0, TessControl = 1, TessEvaluation = 2,
                   Geometry = 3, Fragment = 4, Compute = 5;

// A compiler whose IR generator is made with it, as the compile request
// will make it; the generator's module is taken by the run.
class CodegenCompiler : public vglc::Compiler {
public:
  CodegenCompiler(uint32_t RequestStage, const VGLC_SHADER_OPTIONS *Options,
                  vglc::Context *Ctx, TInfoSink *Sink);
  ~CodegenCompiler() override;
  unsigned parse(VGLC_SRCSHADER *, bool) override { return 0; }
  void getSymbolCounts(uint32_t Counts[VGLC_NUM_SYMBOL_KINDS]) override;
  LLVMIRGen &generator() { return *Generator; }

private:
  std::unique_ptr<LLVMIRGen> Generator;
};

struct CodegenRun {
  // What the compile driver returned (false after any error).
  bool Ok = false;
  // A fatal internal error ended the compile (its text in Log).
  bool Fatal = false;
  std::string Log;
  // The generator's module (owned by it, alive until the fixture ends).
  llvm::Module *Module = nullptr;
  // What verifyModule said of the module (empty when it passed).
  std::string VerifyErrors;
  // The generator and the compiler of the run, alive until the fixture
  // ends.
  Codegen *Gen = nullptr;
  CodegenCompiler *Compiler = nullptr;
  // Text of the module (empty without one).
  std::string text() const;
  // The count of lines of the module text that contain Needle.
  unsigned count(const std::string &Needle) const;
};

class CodegenFixture : public ::testing::Test {
protected:
  // The client's chip family (the test client's default part unless a
  // suite asks for another).
  explicit CodegenFixture(int32_t Family = 2);
  ~CodegenFixture() override;
  void SetUp() override;
  void TearDown() override;

  // Compiles Source (its #version line gives the language version) for a
  // request stage. Options may adjust the request's options record; Setup
  // runs on the handle before the compile. The module, when one was made,
  // has passed verifyModule.
  CodegenRun
  compile(uint32_t Stage, const std::string &Source,
          const std::function<void(VGLC_SHADER_OPTIONS &)> &Options = {});
  // As compile, and expects success with a verified module.
  CodegenRun compileOk(uint32_t Stage, const std::string &Source);
  // A generator of a request stage bound to a fresh IR generator, for
  // tests that build their tree by hand; alive until the fixture ends.
  Codegen &generator(uint32_t Stage, uint32_t Version = 310);

  // Lets go of the runs kept so far (their Gen and Compiler pointers die).
  void releaseRuns();
  // Whether compile expects every module to pass verifyModule (a sweep
  // records the verifier's text instead).
  bool ExpectVerifiedModules = true;
  // Whether compile sets the front end's default-extensions option (the
  // driver's foveation and simulated shading-rate support).
  bool DefaultExtensions = false;
  vglc::Context *ctx() { return Ctx; }
  TestClient Client;

private:
  struct Kept;
  vglc::Context *Ctx = nullptr;
  TInfoSinkPair Sinks;
  std::vector<std::unique_ptr<Kept>> Runs;
};

// The language version of a "#version N es" first line (100 without one).
uint32_t sourceVersion(const std::string &Source);

// The request maker the blob reader takes: a GLSL compiler on Ctx, as the
// IR-shader loader makes one.
inline auto blobRequestMaker(vglc::Context *Ctx) {
  return [Ctx](unsigned Stage, TInfoSink *Log)
             -> std::unique_ptr<vglc::ShaderRequest> {
    return std::make_unique<vglc::ESZCompiler>(Stage, nullptr, Ctx,
                                               Ctx->getLLVMContext(), Log);
  };
}

} // namespace vglc_test

#endif // VGLC_TESTS_GL_PARSER_CODEGEN_CODEGENTESTSUPPORT_H
