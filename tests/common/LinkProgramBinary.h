//===- LinkProgramBinary.h - Compile two stages and link a binary -*- C++ -*-===//
//
// Compiles a vertex and a fragment shader through the interface and links
// them into a program binary, freeing every result as it goes.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_LINKPROGRAMBINARY_H
#define VGLC_TESTS_LINKPROGRAMBINARY_H

#include "ReleaseCompileResult.h"
#include "TestClient.h"

#include "vglc/vglc.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vglc_test {

// Option word 0's switch that turns implicit conversions off, as ES needs.
constexpr uint32_t DisableImplicitConversions = 1u << 13;

// Vert and Frag compiled on Ctx (option word 0: implicit conversions off,
// with Option0) and linked: the binary of a link with code 0, else empty
// and Stop says why. OnLinked sees that link's result before it is freed.
inline std::string
linkProgramBinary(TestClient &Client, void *Ctx, const std::string &Vert,
                  const std::string &Frag, std::string &Stop,
                  uint32_t Option0 = 0,
                  const std::function<void(const VGLC_LINKPROGRAM_RESULT &)>
                      &OnLinked = {}) {
  std::vector<VGLC_SRCSHADER_IRSHADER> Shaders;
  std::vector<VGLC_COMPILETOIR_RESULT> Results;
  bool Compiled = true;
  for (auto [Stage, Text] :
       {std::pair{uint32_t(VGLC_STAGE_VERTEX), &Vert},
        std::pair{uint32_t(VGLC_STAGE_FRAGMENT), &Frag}}) {
    VGLC_SRCSHADER Request{};
    Request.stage = Stage;
    Request.options.allVGLCOptions[0] = DisableImplicitConversions | Option0;
    Request.source = Text->c_str();
    Request.sourceSize = uint32_t(Text->size() + 1);
    VGLC_COMPILETOIR_RESULT R{};
    if (VGLCCompileToIRShader(Ctx, &Request, &R) != 0 || !R.irShader) {
      Compiled = false;
      Stop = "does not compile";
    }
    VGLC_SRCSHADER_IRSHADER S{};
    S.options = Request.options;
    S.irShader = R.irShader;
    Shaders.push_back(S);
    Results.push_back(R);
  }
  std::string Binary;
  if (Compiled) {
    VGLC_SRCSHADER_IRSHADER *List[2] = {&Shaders[0], &Shaders[1]};
    VGLC_LINKPROGRAM_DATA Data{};
    Data.flags |= VGLC_LINK_PROGRAM_BINARY;
    VGLC_LINKPROGRAM_RESULT R{};
    unsigned Code = VGLCLinkProgram(Ctx, 2, List, &Data, &R);
    if (Code == 0 && R.programBinary) {
      Binary.assign(static_cast<const char *>(R.programBinary),
                    R.programBinarySize);
      if (OnLinked)
        OnLinked(R);
    } else {
      std::string Log = R.infoLog ? VGLCInfoLogText(R.infoLog) : "";
      Stop = "link code " + std::to_string(Code) +
             (R.programBinary ? "" : ", no binary") + ": " +
             Log.substr(0, Log.find('\n'));
    }
    VGLC_METADATA_FREE Release = Client.releaseRecord(VGLC_FREE_ALL);
    freeVGLCLinkResult(&Release, R);
  }
  for (const VGLC_COMPILETOIR_RESULT &R : Results)
    releaseCompileResult(Client, R);
  return Binary;
}

} // namespace vglc_test

#endif // VGLC_TESTS_LINKPROGRAMBINARY_H
