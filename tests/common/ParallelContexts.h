//===- ParallelContexts.h - Work spread over contexts on threads -*- C++ -*-===//
//
// Corpus tests run their items on up to eight threads, one context of the
// typical device per thread, as a driver would use them (the thread count
// is that of WorkerThreads.h). Results go by item index, so output keeps
// its order.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_PARALLELCONTEXTS_H
#define VGLC_TESTS_PARALLELCONTEXTS_H

#include "TestClient.h"
#include "WorkerThreads.h"
#include "vglc/vglc.h"

#include <sstream>
#include <string>
#include <vector>

namespace vglc_test {

// Calls Work(Client, Context, I) once for every I below Count, on up to
// MaxThreads threads; the clients name chip ChipId of family code Family.
template <typename Fn>
void runOnContexts(size_t Count, Fn Work, unsigned MaxThreads = 8,
                   uint32_t ChipId = 0x05050100, int32_t Family = 2) {
  runWorkers(
      Count,
      [&](auto &Next) {
        TestClient Client(ChipId, Family);
        Client.answerAsTypicalDevice();
        void *Ctx = VGLCCreateContext(&Client.interface());
        if (!Ctx)
          return;
        for (size_t I; (I = Next()) < Count;)
          Work(Client, Ctx, I);
        VGLCDestroyContext(Ctx);
      },
      MaxThreads);
}

// The ids of a failure message, one indented line each.
inline std::string idLines(const std::vector<std::string> &Ids) {
  std::ostringstream OS;
  for (const std::string &Id : Ids)
    OS << "  " << Id << "\n";
  return OS.str();
}

} // namespace vglc_test

#endif // VGLC_TESTS_PARALLELCONTEXTS_H
