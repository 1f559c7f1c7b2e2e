// What LLVM prints under an option the driver passes through the option
// string reaches the print callback of the request's context; nothing
// reaches the host's standard error stream.
#include "CorpusObjects.h"
#include "ReleaseCompileResult.h"
#include "TestClient.h"

#include "vglc/vglc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace vglc_test;

namespace {

unsigned parseOptions(void *Ctx, std::vector<std::string> Args) {
  std::vector<char *> Argv;
  for (std::string &S : Args)
    Argv.push_back(S.data());
  return VGLCParseLLVMCompileOption(Ctx, int(Argv.size()), Argv.data());
}

// Runs Fn with file descriptor 2 sent to a file; returns what was written
// there.
template <typename F> std::string captureFd2(F Fn) {
  char Path[] = "/tmp/vglc-fd2-XXXXXX";
  int Fd = mkstemp(Path);
  EXPECT_GE(Fd, 0);
  std::fflush(stderr);
  int Saved = dup(2);
  dup2(Fd, 2);
  Fn();
  std::fflush(stderr);
  dup2(Saved, 2);
  close(Saved);
  std::string Text;
  lseek(Fd, 0, SEEK_SET);
  char Buf[4096];
  for (ssize_t N; (N = read(Fd, Buf, sizeof Buf)) > 0;)
    Text.append(Buf, size_t(N));
  close(Fd);
  unlink(Path);
  return Text;
}

const char *VertexText = R"(#version 300 es
in vec4 aPosition;
uniform mat4 uMvp;
out vec4 vColor;
vec4 twice(vec4 v) { return v + v; }
void main() {
  vColor = twice(aPosition);
  gl_Position = uMvp * aPosition;
}
)";
const char *FragmentText = R"(#version 300 es
precision mediump float;
in vec4 vColor;
uniform int n;
out vec4 fragColor;
void main() {
  vec4 c = vColor;
  for (int i = 0; i < n; ++i) c += vec4(float(i));
  fragColor = c;
}
)";

// Each option on a context of its own, a vertex and a fragment stage
// compiled and linked: the front end's new pass manager and the backend's
// legacy ones print. Printed holds a piece of what the option prints,
// Absent one it must not print.
TEST(LLVMOutputRoute, OptionOutputOfALinkReachesThePrintCallback) {
  struct Case {
    const char *Set, *Reset;
    const char *Printed;
    const char *Absent;
    const char *AlsoPrinted = nullptr;
  } Cases[] = {
      {"-time-passes", "-time-passes=false", "Pass execution timing report",
       nullptr},
      {"-debug-pass=Structure", "-debug-pass=Disabled",
       "Pass Arguments:  -UniformityAnalysis\n  ModulePass Manager\n"
       "    Uniformity analysis\n",
       nullptr},
      {"-debug-pass=Arguments", "-debug-pass=Disabled",
       "Pass Arguments:  -UniformityAnalysis\n", "ModulePass Manager"},
      {"-print-after=instcombine", "-print-after=",
       "; *** IR Dump After vgpu::VGPUInstCombinePass on main ***\n",
       "IR Dump Before", "define void @main()"},
      {"-print-after=UniformityAnalysis", "-print-after=",
       "*** IR Dump After Uniformity analysis (UniformityAnalysis) ***",
       "IR Dump After vgpu::"},
      {"-print-before-all", "-print-before-all=false",
       "*** IR Dump Before Uniformity analysis (UniformityAnalysis) ***",
       "IR Dump After"},
      {"-print-after-all", "-print-after-all=0",
       "; *** IR Dump After vgpu::VGPUNumberCanonicalizerPass on main ***\n",
       "IR Dump Before", "define void @main()"},
      // The looping fragment stage takes the full backend pipeline.
      {"-print-lsr-output", "-print-lsr-output=false",
       "\n\n*** Code after LSR ***\n", nullptr},
      {"-print-isel-input", "-print-isel-input=false",
       "\n\n*** Final LLVM Code input to ISel ***\n", nullptr},
      // Last: an empty pattern leaves LLVM's remark filter as it was.
      {"-pass-remarks=inline", "-pass-remarks=", "inlined into", nullptr},
  };
  CorpusProgram P;
  P.Id = "route";
  P.Shaders = {{VGLC_STAGE_VERTEX, VertexText},
               {VGLC_STAGE_FRAGMENT, FragmentText}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Set);
    TestClient Client;
    Client.answerAsTypicalDevice();
    void *Ctx = VGLCCreateContext(&Client.interface());
    ASSERT_NE(Ctx, nullptr);
    ASSERT_EQ(parseOptions(Ctx, {C.Set}), 0u);
    LinkedProgram L;
    std::string Fd2 =
        captureFd2([&] { L = linkCorpusProgram(Client, Ctx, P); });
    EXPECT_EQ(parseOptions(Ctx, {C.Reset}), 0u);
    VGLCDestroyContext(Ctx);
    EXPECT_EQ(L.Code, 0u) << L.Log;
    EXPECT_EQ(Fd2.substr(0, 400), "") << Fd2.size() << " bytes on fd 2";
    const std::string &Out = Client.printed();
    EXPECT_NE(Out.find(C.Printed), std::string::npos) << Out.substr(0, 600);
    if (C.Absent) {
      EXPECT_EQ(Out.find(C.Absent), std::string::npos) << Out.substr(0, 600);
    }
    if (C.AlsoPrinted) {
      EXPECT_NE(Out.find(C.AlsoPrinted), std::string::npos) << Out.substr(0, 600);
    }
  }
}

// A print option parsed between two compile requests on one LLVM context
// (whose GL pipelines and analysis managers stay from the first) prints in
// the second, and a reset stops it.
TEST(LLVMOutputRoute, PrintOptionBetweenCompilesPrintsInTheNext) {
  const std::string Dump =
      "; *** IR Dump After vgpu::VGPUInstCombinePass on main ***\n";
  TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  auto compilePrints = [&] {
    size_t Before = Client.printed().size();
    RequestOutcome R =
        compileOnContext(Client, Ctx, VGLC_STAGE_FRAGMENT, FragmentText);
    EXPECT_EQ(R.Code, 0u) << R.Log;
    return Client.printed().find(Dump, Before) != std::string::npos;
  };
  EXPECT_FALSE(compilePrints());
  ASSERT_EQ(parseOptions(Ctx, {"-print-after=instcombine"}), 0u);
  EXPECT_TRUE(compilePrints());
  EXPECT_TRUE(compilePrints());
  ASSERT_EQ(parseOptions(Ctx, {"-print-after="}), 0u);
  EXPECT_FALSE(compilePrints());
  VGLCDestroyContext(Ctx);
}

} // namespace
