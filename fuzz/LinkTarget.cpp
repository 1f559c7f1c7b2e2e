//===- LinkTarget.cpp - Fuzz target: a program compiled and linked --------===//
//
// Two stage texts, a vertex and a fragment stage, split at the first NUL
// byte (an empty part leaves its stage out), each compiled as a driver
// compiles it and then linked as one program on the checking client; a
// stage that does not compile ends the input there. The
// link answers with a result code whatever the texts; every block the
// compiles and the link handed out comes back once the results are
// released (a failed link's symbol data through the plain free callback);
// a request that ends through the fatal-error trap is a finding.
// The requests run on a thread with a driver worker's stack. Inputs longer
// than MaxLinkInputSize are passed over, so that each execution stays cheap.
//
//===----------------------------------------------------------------------===//
#include "FuzzClient.h"
#include "FuzzTargets.h"

#include "gl_core/ESZCompiler.h"
#include "vglc/vglc.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vglc_fuzz;

namespace {

void expectNoTrap(const std::string &Log) {
  if (Log.find("Assertion failed") != std::string::npos)
    fail("link", "a request ended through the fatal-error trap: " + Log);
}

void linkOnce(const uint8_t *Data, size_t Size) {
  std::string Input(reinterpret_cast<const char *>(Data), Size);
  size_t Split = Input.find('\0');
  std::string Texts[2] = {Input.substr(0, Split),
                          Split == std::string::npos ? std::string()
                                                     : Input.substr(Split + 1)};
  const uint32_t Stages[2] = {VGLC_STAGE_VERTEX, VGLC_STAGE_FRAGMENT};

  FuzzClient Client;
  // A failed link hands the stages' symbol data back through the plain free
  // callback, whatever kind each block was allocated with.
  Client.setPlainFreeTakesAnyKind(true);
  void *Ctx = VGLCCreateContext(&Client.interface());
  if (!Ctx)
    fail("link", "no context");
  size_t Before = Client.liveBlocks();
  VGLC_METADATA_FREE Release = Client.releaseRecord();

  std::vector<VGLC_SRCSHADER_IRSHADER> Shaders;
  bool Compiled = true;
  for (int I = 0; I < 2; ++I) {
    if (Texts[I].empty())
      continue;
    VGLC_SRCSHADER Request;
    std::memset(&Request, 0, sizeof(Request));
    Request.stage = Stages[I];
    Request.source = Texts[I].c_str();
    Request.sourceSize = uint32_t(Texts[I].size());
    VGLC_COMPILETOIR_RESULT Result{};
    unsigned RC = VGLCCompileToIRShader(Ctx, &Request, &Result);
    std::string Log = Result.infoLog ? VGLCInfoLogText(Result.infoLog) : "";
    expectNoTrap(Log);
    if (Result.infoLog)
      freeVGLCMetaDataInfoLog(&Release, Result.infoLog);
    if (RC == 0 && !Result.irShader)
      fail("link", "a compile that succeeded without an IR shader");
    if (RC != 0 || !Result.irShader) {
      // No link follows: the other stage's compile is the compile target's.
      Compiled = false;
      if (Result.irShader)
        freeVGLCMetaDataIRShader(&Release, Result.irShader);
      break;
    }
    VGLC_SRCSHADER_IRSHADER S{};
    S.options = Request.options;
    S.irShader = Result.irShader;
    Shaders.push_back(S);
  }

  if (Compiled && !Shaders.empty()) {
    std::vector<VGLC_SRCSHADER_IRSHADER *> List;
    for (VGLC_SRCSHADER_IRSHADER &S : Shaders)
      List.push_back(&S);
    VGLC_LINKPROGRAM_DATA Data{};
    VGLC_LINKPROGRAM_RESULT Result{};
    unsigned RC =
        VGLCLinkProgram(Ctx, unsigned(List.size()), List.data(), &Data, &Result);
    std::string Log = Result.infoLog ? VGLCInfoLogText(Result.infoLog) : "";
    expectNoTrap(Log);
    if (RC != 0 && RC != 4)
      fail("link", "a link answered " + std::to_string(RC));
    freeVGLCLinkResult(&Release, Result);
  }
  for (VGLC_SRCSHADER_IRSHADER &S : Shaders)
    freeVGLCMetaDataIRShader(&Release, S.irShader);
  Client.expectLiveBlocks("link", Before);
  VGLCDestroyContext(Ctx);
  Client.expectLiveBlocks("link", 0);
}

} // namespace

int vglc_fuzz::runProgramLink(const uint8_t *Data, size_t Size) {
  if (Size == 0 || Size > MaxLinkInputSize)
    return 0;
  vglc::setGLSLIRGeneration(true);
  runOnDriverStack("link", [&] { linkOnce(Data, Size); });
  return 0;
}
