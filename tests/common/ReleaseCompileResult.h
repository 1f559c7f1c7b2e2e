//===- ReleaseCompileResult.h - Free what a compile handed back -*- C++ -*-===//
//
// Tests that compile many shaders through one client free each result as
// they go, so that the client's blocks do not pile up.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_RELEASECOMPILERESULT_H
#define VGLC_TESTS_RELEASECOMPILERESULT_H

#include "TestClient.h"

#include <cstdint>
#include <string>

namespace vglc_test {

// Frees the IR shader and the info log of Result (either may be null)
// through Client's release record of every kind.
inline void releaseCompileResult(TestClient &Client,
                                 const VGLC_COMPILETOIR_RESULT &Result) {
  VGLC_METADATA_FREE Release = Client.releaseRecord(0xFFFFFFFFu);
  if (Result.irShader)
    freeVGLCMetaDataIRShader(&Release, Result.irShader);
  if (Result.infoLog)
    freeVGLCMetaDataInfoLog(&Release, Result.infoLog);
}

// What a compile request hands back, copied out of the result.
struct RequestOutcome {
  unsigned Code = 0;
  std::string Log;
  std::string Binary;
  bool operator==(const RequestOutcome &O) const {
    return Code == O.Code && Log == O.Log && Binary == O.Binary;
  }
};

// Compiles Text as a Stage shader on Ctx with the default options and
// frees the result through Client.
inline RequestOutcome compileOnContext(TestClient &Client, void *Ctx, uint32_t Stage,
                                       const std::string &Text) {
  VGLC_SRCSHADER Request{};
  Request.stage = Stage;
  Request.source = Text.c_str();
  Request.sourceSize = static_cast<uint32_t>(Text.size() + 1);
  VGLC_COMPILETOIR_RESULT Result{};
  RequestOutcome O;
  O.Code = VGLCCompileToIRShader(Ctx, &Request, &Result);
  if (const char *Log = VGLCInfoLogText(Result.infoLog))
    O.Log = Log;
  if (Result.irShader)
    O.Binary.assign(static_cast<const char *>(Result.irShader->binary),
                    Result.irShader->binarySize);
  releaseCompileResult(Client, Result);
  return O;
}

} // namespace vglc_test

#endif // VGLC_TESTS_RELEASECOMPILERESULT_H
