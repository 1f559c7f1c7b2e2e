//===- BenchLink.h - One program's compile and link requests ----*- C++ -*-===//
//
// Compiles a vertex and a fragment stage and links them into a program
// binary through the library's exported interface, as a driver does, and
// gives the wall time of each step, the link's result code, its first
// message line when it stops and the binary.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_BENCH_BENCHLINK_H
#define VGLC_BENCH_BENCHLINK_H

#include "BenchClient.h"
#include "vglc/vglc.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace vglc_bench {

constexpr uint32_t DisableImplicitConv = 1u << 13;

inline VGLC_METADATA_FREE release() {
  return {VGLC_FREE_ALL, [](void *, uint32_t, void *P) { std::free(P); },
          nullptr};
}

struct Measured {
  double CompileMs = 0, LinkMs = 0;
  unsigned Code = 1;
  std::string Stop;
  std::string Binary;
};

inline Measured linkOnce(BenchClient &C, const std::string &Vert,
                         const std::string &Frag) {
  using Clock = std::chrono::steady_clock;
  Measured M;
  VGLC_METADATA_FREE Release = release();
  std::vector<VGLC_SRCSHADER_IRSHADER> Shaders(2);
  const std::string *Texts[2] = {&Vert, &Frag};
  auto T0 = Clock::now();
  bool Ok = true;
  for (int I = 0; I != 2; ++I) {
    VGLC_SRCSHADER R{};
    R.stage = I == 0 ? VGLC_STAGE_VERTEX : VGLC_STAGE_FRAGMENT;
    R.options.allVGLCOptions[0] |= DisableImplicitConv;
    R.source = Texts[I]->c_str();
    R.sourceSize = uint32_t(Texts[I]->size() + 1);
    VGLC_COMPILETOIR_RESULT Out{};
    Ok &= VGLCCompileToIRShader(C.context(), &R, &Out) == 0 && Out.irShader;
    if (Out.infoLog)
      freeVGLCMetaDataInfoLog(&Release, Out.infoLog);
    Shaders[I].options = R.options;
    Shaders[I].irShader = Out.irShader;
  }
  auto T1 = Clock::now();
  if (Ok) {
    VGLC_SRCSHADER_IRSHADER *List[2] = {&Shaders[0], &Shaders[1]};
    VGLC_LINKPROGRAM_DATA Data{};
    Data.flags |= VGLC_LINK_PROGRAM_BINARY;
    VGLC_LINKPROGRAM_RESULT R{};
    M.Code = VGLCLinkProgram(C.context(), 2, List, &Data, &R);
    if (M.Code != 0 && R.infoLog) {
      std::string Log = VGLCInfoLogText(R.infoLog);
      M.Stop = Log.substr(0, Log.find('\n'));
    }
    if (R.programBinary)
      M.Binary.assign(static_cast<const char *>(R.programBinary),
                      R.programBinarySize);
    freeVGLCLinkResult(&Release, R);
  } else {
    M.Stop = "a stage does not compile";
  }
  auto T2 = Clock::now();
  for (VGLC_SRCSHADER_IRSHADER &S : Shaders)
    if (S.irShader)
      freeVGLCMetaDataIRShader(&Release, S.irShader);
  M.CompileMs = std::chrono::duration<double, std::milli>(T1 - T0).count();
  M.LinkMs = std::chrono::duration<double, std::milli>(T2 - T1).count();
  return M;
}

} // namespace vglc_bench

#endif
