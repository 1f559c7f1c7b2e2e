//===- FuzzSupport.cpp - What the fuzz targets share ---------------------===//
#include "FuzzTargets.h"
#include "SmallStackThread.h"
#include "gl_core/IRShaderBinary.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace vglc_fuzz {

std::string makeTextInput(uint8_t Selector, const std::string &Text) {
  return std::string(1, char(Selector)) + Text;
}

namespace {

// One worker thread with a driver worker's stack runs the inputs one after
// another, as a driver's compile thread takes request after request: a new
// thread for every input cost a tenth of an execution under ASan. The
// worker is never ended (nor its state destroyed), so that the process's
// exit does not race it.
class DriverStackWorker {
public:
  // The worker, made at the first call; null when no thread could be made.
  static DriverStackWorker *get() {
    static DriverStackWorker *W = [] {
      auto *New = new DriverStackWorker;
      if (New->start())
        return New;
      delete New;
      return static_cast<DriverStackWorker *>(nullptr);
    }();
    return W;
  }

  // Runs Work on the worker and waits for it; an exception Work throws is
  // thrown again here.
  void run(const std::function<void()> &Work) {
    std::lock_guard<std::mutex> OneAtATime(Serial);
    std::unique_lock<std::mutex> G(Lock);
    Job = &Work;
    Error = nullptr;
    Wake.notify_all();
    Wake.wait(G, [&] { return Job == nullptr; });
    if (Error)
      std::rethrow_exception(std::exchange(Error, nullptr));
  }

private:
  bool start() {
    pthread_attr_t Attr;
    if (pthread_attr_init(&Attr) != 0)
      return false;
    pthread_attr_setstacksize(&Attr, vglc_test::DriverThreadStack);
    pthread_t Thread;
    int RC = pthread_create(
        &Thread, &Attr,
        [](void *P) -> void * {
          static_cast<DriverStackWorker *>(P)->loop();
          return nullptr;
        },
        this);
    pthread_attr_destroy(&Attr);
    if (RC != 0)
      return false;
    pthread_detach(Thread);
    return true;
  }

  [[noreturn]] void loop() {
    std::unique_lock<std::mutex> G(Lock);
    for (;;) {
      Wake.wait(G, [&] { return Job != nullptr; });
      const std::function<void()> *Work = Job;
      G.unlock();
      std::exception_ptr Thrown;
      try {
        (*Work)();
      } catch (...) {
        Thrown = std::current_exception();
      }
      G.lock();
      Error = Thrown;
      Job = nullptr;
      Wake.notify_all();
    }
  }

  std::mutex Serial;
  std::mutex Lock;
  std::condition_variable Wake;
  const std::function<void()> *Job = nullptr;
  std::exception_ptr Error;
};

} // namespace

void runOnDriverStack(const char *Target, const std::function<void()> &Work) {
  DriverStackWorker *W = DriverStackWorker::get();
  if (!W)
    fail(Target, "no thread for the input");
  W->run(Work);
}

void fail(const char *Target, const std::string &What) {
  std::fprintf(stderr, "vglc fuzz target %s: %s\n", Target, What.c_str());
  std::fflush(stderr);
  std::abort();
}

} // namespace vglc_fuzz

void vglc_fuzz::loadAsGivenAndResealed(const uint8_t *Data, size_t Size,
                                       void (*Load)(const uint8_t *,
                                                    uint32_t)) {
  if (Size > UINT32_MAX)
    return;
  // A block of exactly Size bytes, so that a read past it is reported.
  std::unique_ptr<uint8_t[]> Bytes(new uint8_t[Size ? Size : 1]);
  if (Size)
    std::memcpy(Bytes.get(), Data, Size);
  Load(Bytes.get(), uint32_t(Size));
  if (Size < vglc::BinaryHeaderSize)
    return;
  auto SetWord = [&](uint32_t At, uint32_t V) {
    std::memcpy(Bytes.get() + At, &V, 4);
  };
  SetWord(vglc::BhCheckedSize, uint32_t(Size));
  SetWord(vglc::BhVersionHash, vglc::getBinaryVersionHash());
  SetWord(vglc::BhChecksum, 0);
  SetWord(vglc::BhChecksum,
          vglc::computeBinaryChecksum(Bytes.get(), uint32_t(Size)));
  if (std::memcmp(Bytes.get(), Data, Size) != 0)
    Load(Bytes.get(), uint32_t(Size));
}
