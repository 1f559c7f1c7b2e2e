//===- ReleaseCompileResult.h - Free what a compile handed back -*- C++ -*-===//
//
// Tests that compile many shaders through one client free each result as
// they go, so that the client's blocks do not pile up.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_RELEASECOMPILERESULT_H
#define VGLC_TESTS_RELEASECOMPILERESULT_H

#include "TestClient.h"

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

} // namespace vglc_test

#endif // VGLC_TESTS_RELEASECOMPILERESULT_H
