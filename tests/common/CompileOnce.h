//===- CompileOnce.h - One compile request on a fresh context ---*- C++ -*-===//
//
// Compiles one text (or one request) through the exported interface on a new
// context of the typical device and hands back the result code and the info
// log, releasing everything the request returned.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_COMPILEONCE_H
#define VGLC_TESTS_COMPILEONCE_H

#include "TestClient.h"

#include "vglc/vglc.h"

#include <gtest/gtest.h>

#include <string>

namespace vglc_test {

struct CompileOutcome {
  unsigned Code = ~0u;
  std::string Log;
};

// Compiles Request (its stage, source and options as set) on a new context
// of the typical device.
inline CompileOutcome compileRequestOnce(const VGLC_SRCSHADER &Request) {
  CompileOutcome Out;
  TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  EXPECT_NE(Ctx, nullptr);
  if (!Ctx)
    return Out;
  VGLC_SRCSHADER Copy = Request;
  VGLC_COMPILETOIR_RESULT Result{};
  Out.Code = VGLCCompileToIRShader(Ctx, &Copy, &Result);
  if (Result.infoLog)
    Out.Log.assign(VGLCInfoLogText(Result.infoLog), Result.infoLog->length);
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  if (Result.irShader)
    freeVGLCMetaDataIRShader(&All, Result.irShader);
  if (Result.infoLog)
    freeVGLCMetaDataInfoLog(&All, Result.infoLog);
  VGLCDestroyContext(Ctx);
  return Out;
}

inline CompileOutcome compileOnce(const std::string &Source, uint32_t Stage) {
  VGLC_SRCSHADER Request{};
  Request.stage = Stage;
  Request.source = Source.c_str();
  Request.sourceSize = uint32_t(Source.size());
  return compileRequestOnce(Request);
}

} // namespace vglc_test

#endif // VGLC_TESTS_COMPILEONCE_H
