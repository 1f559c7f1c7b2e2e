//===- OptionsTarget.cpp - Fuzz target: LLVM option strings --------------===//
//
// The driver tunes the compiler with LLVM option strings. The input is a
// list of them (NUL bytes or line ends separate the strings); they go
// through VGLCParseLLVMCompileOption on a context as one call, and a small
// compile follows so that the options set are read. Whatever the strings,
// the call answers 0 or 1, the compile answers with a code, and every block
// comes back.
//
// Options are process-wide, so what one input sets holds for the later ones,
// as it would in a driver. Names that would make LLVM write files or start
// programs (output files, graph viewers) are left out: a fuzzer must not
// write wherever its input says.
//
//===----------------------------------------------------------------------===//
#include "FuzzClient.h"
#include "FuzzTargets.h"

#include "vglc/vglc.h"

#include "llvm/ADT/StringRef.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vglc_fuzz;

namespace {

constexpr size_t MaxStrings = 64;

bool safeToSet(llvm::StringRef Option) {
  std::string Lower = Option.ltrim('-').split('=').first.lower();
  for (const char *Word : {"file", "output", "view", "dot", "dir", "path"})
    if (llvm::StringRef(Lower).contains(Word))
      return false;
  return true;
}

std::vector<std::string> splitStrings(const uint8_t *Data, size_t Size) {
  std::vector<std::string> Out;
  std::string Cur;
  for (size_t I = 0; I <= Size; ++I) {
    if (I == Size || Data[I] == 0 || Data[I] == '\n') {
      if (!Cur.empty() && Out.size() < MaxStrings && safeToSet(Cur))
        Out.push_back(Cur);
      Cur.clear();
      continue;
    }
    Cur += char(Data[I]);
  }
  return Out;
}

const char *const Shader = "#version 300 es\n"
                           "in vec4 p;\n"
                           "void main() { gl_Position = p * 2.0; }\n";

void parseAndCompile(const uint8_t *Data, size_t Size) {
  std::vector<std::string> Strings = splitStrings(Data, Size);
  std::vector<char *> Argv;
  for (std::string &S : Strings)
    Argv.push_back(S.data());
  Argv.push_back(nullptr);

  FuzzClient Client;
  void *Ctx = VGLCCreateContext(&Client.interface());
  if (!Ctx)
    fail("options", "no context");
  size_t Before = Client.liveBlocks();
  unsigned RC = VGLCParseLLVMCompileOption(Ctx, int(Strings.size()),
                                           Argv.data());
  if (RC > 1)
    fail("options", "option parsing answered " + std::to_string(RC));

  VGLC_SRCSHADER Request;
  std::memset(&Request, 0, sizeof(Request));
  Request.stage = VGLC_STAGE_VERTEX;
  Request.source = Shader;
  Request.sourceSize = uint32_t(std::strlen(Shader));
  VGLC_COMPILETOIR_RESULT Result{};
  RC = VGLCCompileToIRShader(Ctx, &Request, &Result);
  if (RC == 0 && !Result.irShader)
    fail("options", "a compile that succeeded without an IR shader");
  VGLC_METADATA_FREE Release = Client.releaseRecord();
  if (Result.irShader)
    freeVGLCMetaDataIRShader(&Release, Result.irShader);
  if (Result.infoLog)
    freeVGLCMetaDataInfoLog(&Release, Result.infoLog);
  Client.expectLiveBlocks("options", Before);
  VGLCDestroyContext(Ctx);
  Client.expectLiveBlocks("options", 0);
}

} // namespace

int vglc_fuzz::runLLVMOptionStrings(const uint8_t *Data, size_t Size) {
  runOnDriverStack("options", [&] { parseAndCompile(Data, Size); });
  return 0;
}
