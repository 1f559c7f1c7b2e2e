//===- SmallStackThread.h - Runs work on a thread with a small stack -*- C++ -*-===//
//
// A driver compiles on worker threads whose stacks are far smaller than a
// main thread's 8 MB. Tests and fuzz targets run their requests through this
// helper so that a walk that recurses once per input level overflows here
// as it would in the driver.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_SMALLSTACKTHREAD_H
#define VGLC_TESTS_SMALLSTACKTHREAD_H

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>

namespace vglc_test {

// The stack of a driver's worker thread, in every tree: the deepest walks
// are built to fit it under AddressSanitizer's red zones too.
constexpr size_t DriverThreadStack = 512 * 1024;

// Runs Work on a new thread with StackBytes of stack and waits for it; an
// exception Work throws is thrown again here. False when no thread could be
// made (Work has not run).
inline bool runOnStack(size_t StackBytes, const std::function<void()> &Work) {
  struct Job {
    const std::function<void()> *Work;
    std::exception_ptr Error;
  } J{&Work, nullptr};
  pthread_attr_t Attr;
  if (pthread_attr_init(&Attr) != 0)
    return false;
  pthread_attr_setstacksize(&Attr, StackBytes);
  pthread_t Thread;
  int RC = pthread_create(
      &Thread, &Attr,
      [](void *P) -> void * {
        auto *J = static_cast<Job *>(P);
        try {
          (*J->Work)();
        } catch (...) {
          J->Error = std::current_exception();
        }
        return nullptr;
      },
      &J);
  pthread_attr_destroy(&Attr);
  if (RC != 0)
    return false;
  pthread_join(Thread, nullptr);
  if (J.Error)
    std::rethrow_exception(J.Error);
  return true;
}

} // namespace vglc_test

#endif // VGLC_TESTS_SMALLSTACKTHREAD_H
