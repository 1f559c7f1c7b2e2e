//===- CompileTarget.cpp - Fuzz target: a compile request ----------------===//
//
// One whole compile request as a driver makes it: a context on the
// checking client, the request for the selector's stage with the shader
// text, the release of the IR shader and info log it returned, and the
// context's end. Whatever the text, the request answers with a result code,
// every block it handed out comes back once, with its kind, and none is
// left when the context goes. The request runs on a thread with a driver
// worker's stack.
//
//===----------------------------------------------------------------------===//
#include "FuzzClient.h"
#include "FuzzTargets.h"
#include "ShaderText.h"

#include "vglc/vglc.h"

#include <cstring>
#include <string>

using namespace vglc_fuzz;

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
  runOnDriverStack("compile", [&] { compileOnce(Data, Size); });
  return 0;
}
