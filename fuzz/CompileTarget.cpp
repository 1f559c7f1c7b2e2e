//===- CompileTarget.cpp - Fuzz target: a compile request ----------------===//
//
// One whole compile request as a driver makes it: a context on the
// checking client, the request for the selector's stage with the shader
// text, the release of the IR shader and info log it returned, and the
// context's end. Whatever the text, the request answers with a result code,
// every block it handed out comes back once, with its kind, and none is
// left when the context goes. A module-form IR shader's module must load and
// pass LLVM's verifier and the address-space verifier. The request runs on a
// thread with a driver worker's stack.
//
//===----------------------------------------------------------------------===//
#include "FuzzClient.h"
#include "FuzzTargets.h"
#include "IRShaderBitcode.h"
#include "ShaderText.h"

#include "gl_core/ESZCompiler.h"
#include "vglc/vglc.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAddressSpaceVerifier.h"

#include <cstring>
#include <string>

using namespace vglc_fuzz;

void vglc_fuzz::verifyExportedModule(const char *Target,
                                     const VGLC_METADATA_IRSHADER &Shader) {
  std::string Bitcode;
  if (!vglc_tools::findBitcodeSection(Shader.binary, Shader.binarySize,
                                      Bitcode))
    return; // the syntax-tree and source forms carry no module
  llvm::LLVMContext Context;
  llvm::MemoryBufferRef Buffer(Bitcode, "IRShader");
  llvm::Expected<std::unique_ptr<llvm::Module>> M =
      llvm::parseBitcodeFile(Buffer, Context);
  if (!M) {
    std::string Reason = llvm::toString(M.takeError());
    fail(Target, "an exported module that does not load: " + Reason);
  }
  std::string Report;
  llvm::raw_string_ostream OS(Report);
  if (llvm::verifyModule(**M, &OS) || vgpu::verifyGPUAddressSpaces(**M, &OS))
    fail(Target, "an exported module fails verification: " + OS.str());
}

namespace {

void compileOnce(const uint8_t *Data, size_t Size) {
  ShaderText Text(Data, Size);
  FuzzClient Client;
  void *Ctx = VGLCCreateContext(&Client.interface());
  if (!Ctx)
    fail("compile", "no context");
  size_t Before = Client.liveBlocks();

  VGLC_COMPILETOIR_RESULT Result{};
  unsigned RC;
  // The request hands the library one text: the strings joined.
  std::string Source;
  for (const char *S : Text.strings)
    Source += S;
  VGLC_SRCSHADER Request;
  std::memset(&Request, 0, sizeof(Request));
  Request.stage = Text.interfaceStage();
  Request.source = Source.c_str();
  Request.sourceSize = uint32_t(Source.size());
  RC = VGLCCompileToIRShader(Ctx, &Request, &Result);
  if (RC == 0 && !Result.irShader)
    fail("compile", "a compile that succeeded without an IR shader");
  if (RC == 0)
    verifyExportedModule("compile", *Result.irShader);

  VGLC_METADATA_FREE Release = Client.releaseRecord();
  if (Result.irShader)
    freeVGLCMetaDataIRShader(&Release, Result.irShader);
  if (Result.infoLog)
    freeVGLCMetaDataInfoLog(&Release, Result.infoLog);
  Client.expectLiveBlocks("compile", Before);
  VGLCDestroyContext(Ctx);
  Client.expectLiveBlocks("compile", 0);
}

} // namespace

int vglc_fuzz::runCompileRequest(const uint8_t *Data, size_t Size) {
  if (Size == 0)
    return 0;
  // The target reaches IR generation and the pipeline.
  vglc::setGLSLIRGeneration(true);
  runOnDriverStack("compile", [&] { compileOnce(Data, Size); });
  return 0;
}
