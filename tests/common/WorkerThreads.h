//===- WorkerThreads.h - Corpus items spread over threads -------*- C++ -*-===//
//
// A corpus test that runs as one CTest test spreads its items over worker
// threads in the process. A program built with VGLC_TEST_PROCESSORS
// (vglc_add_test's PROCESSORS, which its CTest tests reserve, so that
// ctest -j counts them) takes that many; VGLC_TEST_THREADS=n in the
// environment overrides it. Callers keep results by item index, so their
// output stays in a fixed order.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_WORKERTHREADS_H
#define VGLC_TESTS_WORKERTHREADS_H

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sched.h>

namespace vglc_test {

// The cores this process may run on (taskset narrows them).
inline unsigned usableCores() {
  cpu_set_t Set;
  CPU_ZERO(&Set);
  if (sched_getaffinity(0, sizeof(Set), &Set) == 0 && CPU_COUNT(&Set) > 0)
    return unsigned(CPU_COUNT(&Set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The worker threads of a corpus test: VGLC_TEST_THREADS, else the
// program's VGLC_TEST_PROCESSORS, else MaxThreads; at most the usable
// cores, at least one. Static: a library of the tests built without the
// macro keeps a copy of its own.
static inline unsigned workerThreads(unsigned MaxThreads = 8) {
#ifdef VGLC_TEST_PROCESSORS
  MaxThreads = VGLC_TEST_PROCESSORS;
#endif
  if (const char *Env = std::getenv("VGLC_TEST_THREADS")) {
    char *End = nullptr;
    unsigned long N = std::strtoul(Env, &End, 10);
    if (End != Env && *End == 0 && N > 0 && N <= 1024)
      MaxThreads = unsigned(N);
  }
  return std::max(1u, std::min(MaxThreads, usableCores()));
}

// Starts workerThreads(MaxThreads) threads, each calling Worker(Next),
// where Next() gives the next item below Count (or Count when none is
// left), and waits for them.
template <typename Fn>
void runWorkers(size_t Count, Fn Worker, unsigned MaxThreads = 8) {
  std::atomic<size_t> Next{0};
  auto Take = [&] { return std::min(Count, size_t(Next++)); };
  unsigned Threads = unsigned(
      std::min<size_t>(workerThreads(MaxThreads), std::max<size_t>(Count, 1)));
  std::vector<std::thread> Pool;
  for (unsigned T = 0; T < Threads; ++T)
    Pool.emplace_back([&] { Worker(Take); });
  for (std::thread &T : Pool)
    T.join();
}

// Calls Work(I) once for every I below Count, on up to MaxThreads threads.
template <typename Fn>
void runInParallel(size_t Count, Fn Work, unsigned MaxThreads = 8) {
  runWorkers(
      Count,
      [&](auto &Next) {
        for (size_t I; (I = Next()) < Count;)
          Work(I);
      },
      MaxThreads);
}

} // namespace vglc_test

#endif // VGLC_TESTS_WORKERTHREADS_H
