// The thread guard and the fatal-error trap. A request runs test code
// through a test-only LLVM option whose handler calls a hook: option parsing
// is a real request (guard, recovery point, LLVM's own parser frames) that
// needs no other subsystem, and the hook stands where a client callback or a
// failing pass would.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_core/ErrorRecoveryGuard.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "TestClient.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using vglc::Context;
using vglc_test::TestClient;

namespace {

std::function<void()> &requestHook() {
  static std::function<void()> Hook;
  return Hook;
}

llvm::cl::opt<bool> RunHook("vglc-test-run-hook", llvm::cl::Hidden,
                            llvm::cl::desc("Runs the test's request hook"),
                            llvm::cl::callback([](const bool &) {
                              if (requestHook())
                                requestHook()();
                            }));
llvm::cl::opt<int> TestInt("vglc-test-int", llvm::cl::Hidden,
                           llvm::cl::init(0));

// Runs Body inside an option-parsing request on Ctx; returns its code.
unsigned runInRequest(void *Ctx, std::function<void()> Body,
                      std::vector<std::string> Before = {}) {
  requestHook() = std::move(Body);
  Before.push_back("-vglc-test-run-hook");
  std::vector<char *> Argv;
  for (std::string &S : Before)
    Argv.push_back(S.data());
  unsigned Code = VGLCParseLLVMCompileOption(Ctx, static_cast<int>(Argv.size()),
                                             Argv.data());
  requestHook() = nullptr;
  return Code;
}

class Latch {
public:
  explicit Latch(unsigned Count) : Count(Count) {}
  void arrive() {
    std::lock_guard<std::mutex> G(M);
    if (Count && --Count == 0)
      CV.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> G(M);
    CV.wait(G, [&] { return Count == 0; });
  }
  void arriveAndWait() {
    arrive();
    wait();
  }

private:
  std::mutex M;
  std::condition_variable CV;
  unsigned Count;
};

struct ContextHandle {
  explicit ContextHandle(TestClient &Client)
      : Handle(VGLCCreateContext(&Client.interface())) {}
  ~ContextHandle() { VGLCDestroyContext(Handle); }
  Context *operator->() const { return static_cast<Context *>(Handle); }
  void *Handle;
};

const std::string Reentering =
    "Thread re-entering the compiler without exiting it.\n";
const std::string MultipleEntering =
    "Multiple threads entering the same context simultaneously.\n";

int DeletedMarkers = 0;
void deleteMarker(void *P) {
  ++DeletedMarkers;
  delete static_cast<int *>(P);
}

} // namespace

TEST(ThreadGuard, ReentryFromInsideARequestIsRefused) {
  TestClient Client, OtherClient;
  ContextHandle Ctx(Client), Other(OtherClient);
  ASSERT_NE(Ctx.Handle, nullptr);
  ASSERT_NE(Other.Handle, nullptr);

  VGLC_COMPILETOIR_RESULT Result;
  Result.irShader = reinterpret_cast<VGLC_METADATA_IRSHADER *>(0x1234);
  Result.infoLog = nullptr;
  unsigned SameContext = 99, OtherContext = 99, Nested = 99;
  Context *CurrentAfter = nullptr;
  bool BusyAfter = false;
  unsigned Code = runInRequest(Ctx.Handle, [&] {
    SameContext = VGLCCompileToIRShader(Ctx.Handle, nullptr, &Result);
    OtherContext = VGLCLinkProgram(Other.Handle, 0, nullptr, nullptr, nullptr);
    Nested = VGLCParseLLVMCompileOption(Ctx.Handle, 0, nullptr);
    CurrentAfter = vglc::getCurrentContext();
    BusyAfter = Ctx->isBusy();
  });
  EXPECT_EQ(Code, 0u);
  EXPECT_EQ(SameContext, 1u);
  EXPECT_EQ(OtherContext, 1u);
  EXPECT_EQ(Nested, 1u);
  // Each refusal is printed through the refusing context's client.
  EXPECT_EQ(Client.printed(), Reentering + Reentering);
  EXPECT_EQ(OtherClient.printed(), Reentering);
  // The running request's state is untouched, and so is the result record.
  EXPECT_EQ(CurrentAfter, Ctx.Handle);
  EXPECT_TRUE(BusyAfter);
  EXPECT_EQ(Result.irShader,
            reinterpret_cast<VGLC_METADATA_IRSHADER *>(0x1234));
  EXPECT_EQ(Result.infoLog, nullptr);
  EXPECT_FALSE(Other->isBusy());

  // After the request both contexts serve again.
  EXPECT_FALSE(Ctx->isBusy());
  EXPECT_EQ(vglc::getCurrentContext(), nullptr);
  Client.clearRecords();
  OtherClient.clearRecords();
  EXPECT_EQ(runInRequest(Ctx.Handle, [] {}), 0u);
  EXPECT_EQ(runInRequest(Other.Handle, [] {}), 0u);
  EXPECT_EQ(Client.printed(), "");
  EXPECT_EQ(OtherClient.printed(), "");
}

TEST(ThreadGuard, ReentryFromAClientCallbackIsRefused) {
  TestClient Client;
  ContextHandle Ctx(Client);
  ASSERT_NE(Ctx.Handle, nullptr);
  Client.setQueryAnswer(263, 8);
  vglc::ContextGuard Guard;
  ASSERT_EQ(Ctx->enter(Guard), 0u);
  std::vector<unsigned> Codes;
  Client.setQueryHook([&](uint32_t) {
    Codes.push_back(VGLCCompileToIRShader(Ctx.Handle, nullptr, nullptr));
    Codes.push_back(VGLCParseLLVMCompileOption(Ctx.Handle, 0, nullptr));
  });
  // The running request asks the client for a limit; the client calls back.
  Ctx->clearMaxDrawBuffers();
  Ctx->refreshMaxDrawBuffers();
  Client.setQueryHook(nullptr);
  EXPECT_EQ(Codes, (std::vector<unsigned>{1, 1}));
  EXPECT_EQ(Client.printed(), Reentering + Reentering);
  // The request goes on with its state intact.
  EXPECT_EQ(Ctx->getMaxDrawBuffers(), 8);
  EXPECT_EQ(vglc::getCurrentContext(), Ctx.Handle);
  EXPECT_TRUE(Ctx->isBusy());
  Context::leave(Guard, false);
  EXPECT_FALSE(Ctx->isBusy());
  EXPECT_EQ(vglc::getCurrentContext(), nullptr);
}

TEST(ThreadGuard, TwoThreadsOnOneContext) {
  TestClient Client;
  ContextHandle Ctx(Client);
  ASSERT_NE(Ctx.Handle, nullptr);

  Latch Entered(1), Release(1);
  unsigned FirstCode = 99;
  std::thread First([&] {
    FirstCode = runInRequest(Ctx.Handle, [&] {
      Entered.arrive();
      Release.wait();
    });
  });
  Entered.wait();
  EXPECT_EQ(VGLCParseLLVMCompileOption(Ctx.Handle, 0, nullptr), 1u);
  EXPECT_EQ(VGLCCompileToIRShader(Ctx.Handle, nullptr, nullptr), 1u);
  EXPECT_EQ(Client.printed(), MultipleEntering + MultipleEntering);
  Release.arrive();
  First.join();
  EXPECT_EQ(FirstCode, 0u);

  // Either thread can use the context afterwards.
  Client.clearRecords();
  EXPECT_EQ(VGLCParseLLVMCompileOption(Ctx.Handle, 0, nullptr), 0u);
  unsigned Later = 99;
  std::thread Second(
      [&] { Later = VGLCParseLLVMCompileOption(Ctx.Handle, 0, nullptr); });
  Second.join();
  EXPECT_EQ(Later, 0u);
  EXPECT_EQ(Client.printed(), "");
}

TEST(ThreadGuard, ATrappedRequestFailsAndTheContextServesTheNext) {
  TestClient Client;
  ContextHandle Ctx(Client);
  ASSERT_NE(Ctx.Handle, nullptr);

  struct Case {
    const char *Name;
    std::function<void()> Fail;
  } Cases[] = {
      {"assertion", [] { VGPU_ASSERT(false, "checked in a test"); }},
      {"compile error", [] { vglc::raiseCompileError("no good"); }},
      {"backend error", [] { vglc::reportFatalCompileError(nullptr); }},
      // LLVM's own reports, unwinding through LLVM's frames. LLVM copies the
      // reason into a string in a frame without unwinding cleanups; a reason
      // short enough for the string's inline buffer leaves nothing behind
      // (a longer one leaks its copy, as the non-local jump did).
      {"LLVM fatal error", [] { llvm::report_fatal_error("inside LLVM"); }},
      {"LLVM out of memory",
       [] { llvm::report_bad_alloc_error("allocation failed"); }},
  };
  for (const Case &C : Cases) {
    llvm::LLVMContext *Before = Ctx->getLLVMContext();
    ASSERT_NE(Before, nullptr);
    vgpu::setOwnedSlot(*Before, vgpu::OwnedBuiltInCache, new int(7),
                       deleteMarker);
    DeletedMarkers = 0;
    TestInt = 0;
    unsigned Code = runInRequest(Ctx.Handle, C.Fail, {"-vglc-test-int=41"});
    EXPECT_EQ(Code, 1u) << C.Name;
    // Options parsed before the failing one keep their values.
    EXPECT_EQ(TestInt, 41) << C.Name;
    // The LLVM context was replaced by a fresh one.
    EXPECT_EQ(DeletedMarkers, 1) << C.Name;
    ASSERT_NE(Ctx->getLLVMContext(), nullptr);
    EXPECT_EQ(
        vgpu::getOwnedSlot(*Ctx->getLLVMContext(), vgpu::OwnedBuiltInCache),
        nullptr)
        << C.Name;
    EXPECT_FALSE(Ctx->isBusy()) << C.Name;
    EXPECT_EQ(vglc::getCurrentContext(), nullptr) << C.Name;
    EXPECT_EQ(vglc::getRecoveryMessage(), nullptr) << C.Name;

    bool Ran = false;
    EXPECT_EQ(runInRequest(Ctx.Handle, [&] { Ran = true; }), 0u) << C.Name;
    EXPECT_TRUE(Ran) << C.Name;
  }
  // The trap reports nothing to the client.
  EXPECT_EQ(Client.printed(), "");
}

TEST(ThreadGuard, RequestMethodsReturnTheirTrapCode) {
  TestClient Client;
  ContextHandle Ctx(Client);
  ASSERT_NE(Ctx.Handle, nullptr);
  vglc::ContextGuard Guard;
  ASSERT_EQ(Ctx->enter(Guard), 0u);
  for (unsigned TrapCode : {2u, 4u, 8u, 16u}) {
    EXPECT_EQ(Ctx->runRequest(TrapCode,
                              [] {
                                VGPU_ASSERT(false, "");
                                return 0u;
                              }),
              TrapCode);
    // Without a fatal error the work's own code comes back.
    for (unsigned Own : {0u, 1u, 32u})
      EXPECT_EQ(Ctx->runRequest(TrapCode, [&] { return Own; }), Own);
  }
  Context::leave(Guard, false);
}

// A fatal error writes one line with its text into the request's log: the
// driver and vglcc install no assertion callback, and one that is
// installed still sees the assertion's text.
TEST(ThreadGuard, FatalErrorLeavesItsLineInTheLog) {
  TestClient Client;
  ContextHandle Ctx(Client);
  ASSERT_NE(Ctx.Handle, nullptr);
  vglc::ContextGuard Guard;
  ASSERT_EQ(Ctx->enter(Guard), 0u);
  const std::string Prefix = "ERROR: internal compiler error: ";
  struct Case {
    const char *Name;
    std::function<void()> Fail;
    std::string Text;
  } Cases[] = {
      {"assertion", [] { ::LLVMAssert("a check", "Checked.cpp", 7); },
       "Assertion failed: a check, file Checked.cpp, line 7"},
      {"compile error", [] { vglc::raiseCompileError("no good"); },
       "no good"},
      {"LLVM fatal error", [] { llvm::report_fatal_error("inside LLVM"); },
       "inside LLVM"},
  };
  std::string Seen;
  vgpu::AssertionCallback Callback{
      &Seen, [](void *Out, const char *Text) {
        *static_cast<std::string *>(Out) = Text;
      }};
  for (bool WithCallback : {false, true})
    for (const Case &C : Cases) {
      SCOPED_TRACE(std::string(C.Name) +
                   (WithCallback ? " with a callback" : ""));
      llvm::LLVMContext *LLVM = Ctx->getLLVMContext();
      vgpu::setGlobalContext(LLVM);
      vgpu::setSlotPtr(*LLVM, vgpu::SlotAssertionCallback,
                       WithCallback ? &Callback : nullptr);
      Seen.clear();
      TInfoSink Log;
      Log.append("ERROR: 0:1: an earlier line\n");
      EXPECT_EQ(Ctx->runRequest(2,
                                [&] {
                                  C.Fail();
                                  return 0u;
                                },
                                &Log),
                2u);
      EXPECT_EQ(Log.getText(),
                "ERROR: 0:1: an earlier line\n" + Prefix + C.Text + "\n");
      bool Assertion = std::string(C.Name) == "assertion";
      EXPECT_EQ(Seen, WithCallback && Assertion ? C.Text : "");
      vgpu::setGlobalContext(nullptr);
      // The trapped request's LLVM context goes when the guard leaves.
      Context::leave(Guard, false);
      ASSERT_EQ(Ctx->enter(Guard), 0u);
    }
  // A request that ends well leaves the log alone.
  TInfoSink Log;
  EXPECT_EQ(Ctx->runRequest(2, [] { return 0u; }, &Log), 0u);
  EXPECT_EQ(Log.getText(), "");
  Context::leave(Guard, false);
}

TEST(ThreadGuard, NestedRecoveryPoints) {
  TestClient Client;
  ContextHandle Ctx(Client);
  ASSERT_NE(Ctx.Handle, nullptr);
  {
    vglc::ErrorRecoveryGuard Outer;
    ASSERT_TRUE(Outer.isArmed());
    EXPECT_EQ(vglc::getRecoveryTarget(), &Outer);
    {
      vglc::ErrorRecoveryGuard Inner;
      EXPECT_TRUE(Inner.isArmed());
      EXPECT_EQ(vglc::getRecoveryTarget(), &Inner);
      Inner.release();
      Inner.release(); // idempotent
      EXPECT_EQ(vglc::getRecoveryTarget(), &Outer);
    }
    EXPECT_EQ(vglc::getRecoveryTarget(), &Outer);
  }
  EXPECT_EQ(vglc::getRecoveryTarget(), nullptr);
  EXPECT_EQ(vglc::getRecoveryMessage(), nullptr);

  // A link that compiles a shader again: the inner point ends the inner
  // work, and a later fatal error still ends the outer request with its code.
  unsigned InnerCode = 99;
  unsigned OuterCode = Ctx->runRequest(4, [&] {
    InnerCode = Ctx->runRequest(2, [] {
      vglc::raiseCompileError("inner");
      return 0u;
    });
    vglc::raiseCompileError("outer");
    return 0u;
  });
  EXPECT_EQ(InnerCode, 2u);
  EXPECT_EQ(OuterCode, 4u);
  EXPECT_EQ(vglc::getRecoveryTarget(), nullptr);
}

TEST(ThreadGuard, RecoverySlotKeepsTheMessage) {
  std::string Long(300, 'm');
  Long.replace(0, 5, "first");
  struct Case {
    const char *Raised;
    std::string Kept;
  } Cases[] = {
      {Long.c_str(), Long.substr(0, 256)},
      {nullptr, "Unknown error"},
      {"", ""},
      {"short", "short"},
  };
  for (const Case &C : Cases) {
    vglc::ErrorRecoveryGuard Guard;
    ASSERT_TRUE(Guard.isArmed());
    try {
      vglc::raiseCompileError(C.Raised);
      ADD_FAILURE() << "raiseCompileError returned";
    } catch (const vgpu::FatalError &E) {
      ASSERT_NE(vglc::getRecoveryMessage(), nullptr);
      EXPECT_EQ(std::string(vglc::getRecoveryMessage()), C.Kept);
      EXPECT_EQ(std::string(E.what()), C.Raised ? C.Raised : "Unknown error");
    }
  }
}

TEST(ThreadGuard, AssertionCallbackSeesTheAssertion) {
  TestClient Client;
  ContextHandle Ctx(Client);
  ASSERT_NE(Ctx.Handle, nullptr);
  std::vector<std::string> Seen;
  vgpu::AssertionCallback Record{
      &Seen, [](void *UserData, const char *Text) {
        static_cast<std::vector<std::string> *>(UserData)->push_back(Text);
      }};
  auto Install = [&] {
    vgpu::setGlobalContext(Ctx->getLLVMContext());
    vgpu::setSlotPtr(*Ctx->getLLVMContext(), vgpu::SlotAssertionCallback,
                     &Record);
  };

  unsigned Line = 0;
  EXPECT_EQ(runInRequest(Ctx.Handle,
                         [&] {
                           Install();
                           Line = __LINE__ + 1;
                           VGPU_ASSERT(1 + 1 == 3, "arithmetic");
                         }),
            1u);
  ASSERT_EQ(Seen.size(), 1u);
  // The file is named without the directories of the build.
  EXPECT_EQ(Seen[0], "Assertion failed: arithmetic, file ThreadGuardTest.cpp, "
                     "line " + std::to_string(Line));
  // The thread's LLVM context was the one replaced: it is not left dangling.
  EXPECT_EQ(vgpu::getGlobalContextIfSet(), nullptr);

  // Compile errors are not assertions: the callback is not called.
  Seen.clear();
  EXPECT_EQ(runInRequest(Ctx.Handle,
                         [&] {
                           Install();
                           vglc::raiseCompileError("not an assertion");
                         }),
            1u);
  EXPECT_TRUE(Seen.empty());
  EXPECT_EQ(vgpu::getGlobalContextIfSet(), nullptr);
}

TEST(ThreadGuard, AssertionSlotKeepsTheBareMessage) {
  // The slot keeps the message itself; the exception and the callback carry
  // the built text, which leaves out the file part when there is no file.
  struct Case {
    const char *Msg;
    const char *File;
    int Line;
    const char *Kept;
    const char *Text;
  } Cases[] = {
      {"", "gl_core/OsUtils", 43, "", "Assertion failed: , file gl_core/OsUtils, line 43"},
      {nullptr, "a.cpp", 7, "LLVMAssert fired", "Assertion failed: , file a.cpp, line 7"},
      {"x", "/w/build/../llvm/lib/Target/Pelix/VGPUFastISel.cpp", 180, "x",
       "Assertion failed: x, file VGPUFastISel.cpp, line 180"},
      {"x", "C:\\src\\gl_core\\Utils.cpp", 9, "x",
       "Assertion failed: x, file Utils.cpp, line 9"},
      {"bad", nullptr, -3, "bad", "Assertion failed: bad, line -3"},
      {"bad", "", 0, "bad", "Assertion failed: bad, file , line 0"},
  };
  vglc::installFatalErrorHandlers();
  for (const Case &C : Cases) {
    vglc::ErrorRecoveryGuard Guard;
    ASSERT_TRUE(Guard.isArmed());
    try {
      LLVMAssert(C.Msg, C.File, C.Line);
    } catch (const vgpu::FatalError &E) {
      ASSERT_NE(vglc::getRecoveryMessage(), nullptr);
      EXPECT_EQ(std::string(vglc::getRecoveryMessage()), C.Kept);
      EXPECT_EQ(E.message(), C.Kept);
      EXPECT_EQ(std::string(E.what()), C.Text);
    }
  }
}

TEST(ThreadGuard, MoreThreadsThanRecoverySlots) {
  constexpr unsigned NumThreads = vglc::NumRecoverySlots + 4;
  std::vector<std::unique_ptr<TestClient>> Clients;
  std::vector<std::unique_ptr<ContextHandle>> Contexts;
  for (unsigned I = 0; I < NumThreads; ++I) {
    Clients.push_back(std::make_unique<TestClient>());
    Contexts.push_back(std::make_unique<ContextHandle>(*Clients.back()));
    ASSERT_NE(Contexts.back()->Handle, nullptr);
  }
  Latch AllInside(NumThreads);
  std::atomic<unsigned> Armed{0};
  std::vector<unsigned> Codes(NumThreads, 99);
  std::vector<std::thread> Threads;
  for (unsigned I = 0; I < NumThreads; ++I)
    Threads.emplace_back([&, I] {
      Context *Ctx = static_cast<Context *>(Contexts[I]->Handle);
      vglc::ContextGuard Guard;
      if (Ctx->enter(Guard) != 0)
        return;
      Codes[I] = Ctx->runRequest(8, [&] {
        if (vglc::getRecoveryMessage())
          ++Armed;
        AllInside.arriveAndWait();
        vglc::raiseCompileError("every thread fails");
        return 0u;
      });
      Context::leave(Guard, false);
    });
  for (std::thread &T : Threads)
    T.join();
  // Sixteen threads held a slot; the others still ended with the trap code.
  EXPECT_EQ(Armed.load(), vglc::NumRecoverySlots);
  for (unsigned I = 0; I < NumThreads; ++I)
    EXPECT_EQ(Codes[I], 8u) << "thread " << I;
  // Every slot is free again.
  vglc::ErrorRecoveryGuard Guard;
  EXPECT_TRUE(Guard.isArmed());
}

TEST(ThreadGuard, ThousandTrappedRequests) {
  TestClient Client;
  ContextHandle Ctx(Client);
  ASSERT_NE(Ctx.Handle, nullptr);
  for (int I = 0; I < 1000; ++I) {
    unsigned Code = runInRequest(Ctx.Handle, [] {
      std::string Owned(200, 'x'); // destroyed by the unwinding
      VGPU_ASSERT(Owned.empty(), "trap");
    });
    ASSERT_EQ(Code, 1u) << "request " << I;
  }
  EXPECT_EQ(runInRequest(Ctx.Handle, [] {}), 0u);
  // Only the context itself is allocated from the client.
  EXPECT_EQ(Client.liveBlocks(), 1u);
}

TEST(ThreadGuard, ManyThreadsWithTheirOwnContexts) {
  constexpr unsigned NumThreads = 8, Rounds = 25;
  std::atomic<unsigned> Failures{0};
  std::vector<std::thread> Threads;
  for (unsigned T = 0; T < NumThreads; ++T)
    Threads.emplace_back([&] {
      for (unsigned R = 0; R < Rounds; ++R) {
        TestClient Client;
        void *Handle = VGLCCreateContext(&Client.interface());
        if (!Handle) {
          ++Failures;
          continue;
        }
        auto *Ctx = static_cast<Context *>(Handle);
        if (VGLCCompileToIRShader(Handle, nullptr, nullptr) != 1)
          ++Failures;
        vglc::ContextGuard Guard;
        if (Ctx->enter(Guard) != 0) {
          ++Failures;
        } else {
          if (Ctx->runRequest(2, [] {
                vglc::raiseCompileError("stress");
                return 0u;
              }) != 2)
            ++Failures;
          Context::leave(Guard, R % 2 == 0);
        }
        if (VGLCLinkProgram(Handle, 0, nullptr, nullptr, nullptr) != 1)
          ++Failures;
        // Only the refusals of the null records are printed.
        if (Ctx->isBusy() || !Ctx->getLLVMContext() ||
            Client.printed() !=
                "VGLCCompileToIRShader: refused: null request record\n"
                "VGLCLinkProgram: refused: null request record\n")
          ++Failures;
        VGLCDestroyContext(Handle);
      }
    });
  for (std::thread &T : Threads)
    T.join();
  EXPECT_EQ(Failures.load(), 0u);
}
