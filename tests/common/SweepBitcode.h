//===- SweepBitcode.h - The exported module of a sweep job ------*- C++ -*-===//
//
// Compiles a sweep job through the interface and takes the module out of
// its IR shader, for the backend's corpus tests.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_SWEEPBITCODE_H
#define VGLC_TESTS_SWEEPBITCODE_H

#include "IRShaderBitcode.h"
#include "InterfaceSweep.h"
#include "ReleaseCompileResult.h"
#include "TestClient.h"

#include <string>

namespace vglc_test {

// The bitcode of J's exported module, or "" with Problem set.
inline std::string compileSweepJobToBitcode(TestClient &Client, void *Ctx,
                                            const SweepJob &J,
                                            std::string &Problem) {
  VGLC_COMPILETOIR_RESULT Result{};
  unsigned Code = compileSweepJob(Ctx, J, Result);
  std::string Bitcode;
  if (Code != 0 || !Result.irShader) {
    const char *Log = VGLCInfoLogText(Result.infoLog);
    std::string Text = Log ? Log : "";
    Problem = "no module (code " + std::to_string(Code) + "): " +
              Text.substr(0, Text.find('\n'));
  } else if (!vglc_tools::findBitcodeSection(Result.irShader->binary,
                                             Result.irShader->binarySize,
                                             Bitcode)) {
    Problem = "the IR shader holds no module";
  }
  releaseCompileResult(Client, Result);
  return Bitcode;
}

} // namespace vglc_test

#endif // VGLC_TESTS_SWEEPBITCODE_H
