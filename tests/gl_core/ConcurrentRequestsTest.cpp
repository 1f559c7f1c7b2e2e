//===- ConcurrentRequestsTest.cpp - Many contexts on many threads at once -===//
//
// A driver compiles on worker threads, each with its own context, and may
// parse LLVM options from any of them. Sixteen threads parse options and
// compile at the same time; every compile must give what it gives on a
// quiet thread (code, info log and IR-shader bytes), and under TSan the run
// must leave no report. The client's query callback, which a compile calls,
// reads an option that the other threads' parsing writes: a request that
// reads options while another thread parses them.
//
//===----------------------------------------------------------------------===//
#include "ConformanceCases.h"
#include "ReleaseCompileResult.h"
#include "TestClient.h"

#include "llvm/Support/CommandLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using vglc_test::TestClient;

namespace {

// A kind that LLVM's library does not instantiate, so that its stores are
// made by code the sanitizer sees.
llvm::cl::opt<long> SharedTuning("vglc-concurrency-test-tuning",
                                 llvm::cl::Hidden, llvm::cl::init(0));
std::atomic<long> TuningSeen{0};

struct Shader {
  uint32_t Stage;
  const char *Text;
};

const Shader Shaders[] = {
    {0, "#version 300 es\n"
        "in vec4 p;\n"
        "uniform mat4 m;\n"
        "out vec2 uv;\n"
        "void main() { uv = p.xy * 0.5 + 0.5; gl_Position = m * p; }\n"},
    {4, "#version 300 es\n"
        "precision mediump float;\n"
        "in vec2 uv;\n"
        "uniform sampler2D t;\n"
        "uniform float k[4];\n"
        "out vec4 o;\n"
        "float f(float x) { return x * k[1] + k[2]; }\n"
        "void main() {\n"
        "  vec4 c = texture(t, uv);\n"
        "  for (int i = 0; i < 4; ++i) c.x += f(float(i));\n"
        "  o = c;\n"
        "}\n"},
    {4, "#version 300 es\n"
        "precision mediump float;\n"
        "out vec4 o;\n"
        "void main() { o = vec4(undeclared); }\n"},
    {0, "attribute vec4 a;\n"
        "varying vec4 v;\n"
        "void main() { v = a; gl_Position = a; }\n"},
    {4, "#version 300 es\n"
        "precision highp float;\n"
        "out vec4 o;\n"
        "void main() { o = vec4(1.0) + ; }\n"},
};
constexpr size_t NumShaders = sizeof(Shaders) / sizeof(Shaders[0]);

using Outcome = vglc_test::RequestOutcome;

Outcome compile(TestClient &Client, void *Ctx, const Shader &S) {
  return vglc_test::compileOnContext(Client, Ctx, S.Stage, S.Text);
}

unsigned parse(void *Ctx, std::vector<std::string> Args) {
  std::vector<char *> Argv;
  for (std::string &A : Args)
    Argv.push_back(A.data());
  return VGLCParseLLVMCompileOption(Ctx, static_cast<int>(Argv.size()),
                                    Argv.data());
}

} // namespace

TEST(ConcurrentRequests, SixteenThreadsParseAndCompileAtOnce) {
  std::vector<Outcome> Expected(NumShaders);
  {
    TestClient Client;
    Client.answerAsTypicalDevice();
    void *Ctx = VGLCCreateContext(&Client.interface());
    ASSERT_NE(Ctx, nullptr);
    for (size_t I = 0; I < NumShaders; ++I)
      Expected[I] = compile(Client, Ctx, Shaders[I]);
    VGLCDestroyContext(Ctx);
  }
  ASSERT_EQ(Expected[0].Code, 0u);
  ASSERT_EQ(Expected[2].Code, 2u);

  constexpr unsigned Threads = 16, Rounds = 12;
  std::atomic<unsigned> Mismatches{0}, BadParses{0}, NoContext{0};
  std::atomic<unsigned> Ready{0};
  std::vector<std::thread> Pool;
  for (unsigned T = 0; T < Threads; ++T)
    Pool.emplace_back([&, T] {
      TestClient Client;
      Client.answerAsTypicalDevice();
      // A compile asks the client for its draw-buffer limits; the answer
      // reads an option that other threads are parsing.
      Client.setQueryHook([](uint32_t) { TuningSeen += SharedTuning; });
      // Contexts are made while other threads already parse and compile.
      ++Ready;
      while (Ready < Threads / 2)
        std::this_thread::yield();
      void *Ctx = VGLCCreateContext(&Client.interface());
      if (!Ctx) {
        ++NoContext;
        return;
      }
      for (unsigned R = 0; R < Rounds; ++R) {
        std::string Tuning =
            "-vglc-concurrency-test-tuning=" + std::to_string(T * 100 + R);
        // One good option set, and one that holds a value LLVM would end
        // with a fatal error (refused, result 1).
        if (parse(Ctx, {Tuning, "-pass-remarks=inline.*",
                        "-inline-threshold=225"}) != 0 ||
            parse(Ctx, {"-pass-remarks-missed=(", Tuning}) != 1)
          ++BadParses;
        for (size_t I = 0; I < NumShaders; ++I) {
          size_t K = (I + T) % NumShaders;
          if (!(compile(Client, Ctx, Shaders[K]) == Expected[K]))
            ++Mismatches;
        }
      }
      parse(Ctx, {"-pass-remarks="});
      VGLCDestroyContext(Ctx);
    });
  for (std::thread &Th : Pool)
    Th.join();
  EXPECT_EQ(NoContext, 0u);
  EXPECT_EQ(BadParses, 0u);
  EXPECT_EQ(Mismatches, 0u);
}

// The three.js stages, sixteen threads at once, each with its own context
// and its share of the stages: every stage compiles as it does alone (under
// TSan, with no report).
TEST(ConcurrentRequests, SixteenThreadsCompileTheThreeStages) {
  std::vector<vglc_test::ApplicationShader> Stages = vglc_test::threeShaders();
  if (Stages.empty())
    GTEST_SKIP() << "no three.js corpus under ../shared/bench/three";
  constexpr unsigned Threads = 16;
  std::vector<std::string> Failures(Stages.size());
  std::atomic<unsigned> NoContext{0};
  std::vector<std::thread> Pool;
  for (unsigned T = 0; T < Threads; ++T)
    Pool.emplace_back([&, T] {
      TestClient Client;
      Client.answerAsTypicalDevice();
      void *Ctx = VGLCCreateContext(&Client.interface());
      if (!Ctx) {
        ++NoContext;
        return;
      }
      for (size_t I = T; I < Stages.size(); I += Threads) {
        std::string Text = vglc_test::readTextFile(Stages[I].path);
        Outcome O = compile(Client, Ctx, Shader{Stages[I].stage, Text.c_str()});
        if (O.Code != 0 || O.Binary.empty())
          Failures[I] = Stages[I].name + ": code " + std::to_string(O.Code) +
                        "\n" + O.Log.substr(0, 300);
      }
      VGLCDestroyContext(Ctx);
    });
  for (std::thread &Th : Pool)
    Th.join();
  EXPECT_EQ(NoContext, 0u);
  for (const std::string &F : Failures)
    EXPECT_TRUE(F.empty()) << F;
}

// A context serves one thread and then another: here it compiles on one
// thread, and a second destroys it while the first compiles on a context
// of its own. Whatever the first thread kept of the finished request must
// not be touched by the second (under TSan, no report), and the compiles
// keep their results.
TEST(ConcurrentRequests, ContextDestroyedOnAnotherThreadWhileTheFirstCompiles) {
  TestClient ClientX, ClientY;
  ClientX.answerAsTypicalDevice();
  ClientY.answerAsTypicalDevice();
  void *Y = VGLCCreateContext(&ClientY.interface());
  ASSERT_NE(Y, nullptr);
  Outcome Expected = compile(ClientY, Y, Shaders[1]);
  ASSERT_EQ(Expected.Code, 0u);
  for (unsigned Round = 0; Round < 4; ++Round) {
    void *X = VGLCCreateContext(&ClientX.interface());
    ASSERT_NE(X, nullptr);
    // The first thread's request on X, finished before the hand-over.
    EXPECT_EQ(compile(ClientX, X, Shaders[1]), Expected);
    std::atomic<bool> Compiling{false}, Destroyed{false};
    unsigned Mismatches = 0;
    std::thread Other([&] {
      while (!Compiling)
        std::this_thread::yield();
      VGLCDestroyContext(X);
      Destroyed = true;
    });
    Compiling = true;
    do {
      if (!(compile(ClientY, Y, Shaders[1]) == Expected))
        ++Mismatches;
    } while (!Destroyed);
    Other.join();
    EXPECT_EQ(Mismatches, 0u);
  }
  VGLCDestroyContext(Y);
}
