//===- BenchClient.h - A client of the interface for the benchmarks -*- C++ -*-===//
//
// A client on the heap, answering as the typical device, with one context
// for every request as a driver keeps it.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_BENCH_BENCHCLIENT_H
#define VGLC_BENCH_BENCHCLIENT_H

#include "DeviceProfile.h"
#include "vglc/vglc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace vglc_bench {

class BenchClient {
public:
  BenchClient() {
    Interface.family = 2;
    Interface.chipId = 0x05050100;
    Interface.allocKind = [](void *, uint32_t, uint32_t Size, uint32_t *) {
      return std::malloc(Size ? Size : 1);
    };
    Interface.alloc = [](void *, uint32_t Size) {
      return std::malloc(Size ? Size : 1);
    };
    Interface.callback7 = Interface.callback8 = Interface.callback9 =
        Interface.callback11 = Interface.callback12 = [] {};
    Interface.free = [](void *, void *P) { std::free(P); };
    Interface.print = [](void *, const char *) {};
    Interface.query = [](void *, uint32_t Id, VGLC_QUERY_RECORD *R) {
      return vglc_tools::answerTypicalDeviceQuery(Id, R);
    };
    Context = VGLCCreateContext(&Interface);
  }
  ~BenchClient() { VGLCDestroyContext(Context); }
  BenchClient(const BenchClient &) = delete;
  BenchClient &operator=(const BenchClient &) = delete;

  bool live() const { return Context != nullptr; }
  void *context() const { return Context; }

  // One compile request with DebugControl's stops; Inspect sees the result
  // before its records are released. The request's result code.
  unsigned compile(VGLC_SRCSHADER &Request, uint32_t DebugControl,
                   const std::function<void(const VGLC_COMPILETOIR_RESULT &)>
                       &Inspect = {}) {
    VGLC_COMPILE_CONTROL Control{};
    Control.debugControl = DebugControl;
    Request.options.control = &Control;
    VGLC_COMPILETOIR_RESULT Result{};
    unsigned Code = VGLCCompileToIRShader(Context, &Request, &Result);
    Request.options.control = nullptr;
    if (Inspect)
      Inspect(Result);
    VGLC_METADATA_FREE Release{
        VGLC_FREE_ALL, [](void *, uint32_t, void *P) { std::free(P); },
        nullptr};
    if (Result.irShader)
      freeVGLCMetaDataIRShader(&Release, Result.irShader);
    if (Result.infoLog)
      freeVGLCMetaDataInfoLog(&Release, Result.infoLog);
    return Code;
  }

private:
  VGLC_CLIENT_INTERFACE Interface{};
  void *Context = nullptr;
};

// A compile that fails prints its info log on standard output: points
// standard output at /dev/null and answers a descriptor of the original
// one, for the report (-1 when that fails).
inline int silenceStandardOutput() {
  std::fflush(stdout);
  int Report = dup(STDOUT_FILENO);
  int Null = open("/dev/null", O_WRONLY);
  if (Report < 0 || Null < 0 || dup2(Null, STDOUT_FILENO) < 0) {
    if (Report >= 0)
      close(Report);
    Report = -1;
  }
  if (Null >= 0)
    close(Null);
  return Report;
}

} // namespace vglc_bench

#endif // VGLC_BENCH_BENCHCLIENT_H
