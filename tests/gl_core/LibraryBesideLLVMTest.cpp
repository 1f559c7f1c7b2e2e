// A host that uses libLLVM-19.so itself loads libvglc.so: both work, and a
// library that carries its own LLVM shares none of its registries with the
// host's (options, targets).
#include "vglc/vglc.h"

#include "TestClient.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/SourceMgr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using vglc_test::TestClient;

namespace {

llvm::cl::opt<int> HostProbe("vglc-host-probe", llvm::cl::init(0));

// The host's own LLVM: a module parsed and verified.
void expectHostLLVMWorks() {
  llvm::LLVMContext C;
  llvm::SMDiagnostic Err;
  auto M = llvm::parseAssemblyString(
      "define i32 @f(i32 %x) {\n  %y = add i32 %x, 1\n  ret i32 %y\n}\n", Err, C);
  ASSERT_TRUE(M) << Err.getMessage().str();
  EXPECT_FALSE(llvm::verifyModule(*M, &llvm::errs()));
}

struct Compiled {
  unsigned Vertex = 1, Fragment = 1;
};

Compiled compileBothStages(void *Ctx, TestClient &Client) {
  const char *Texts[2] = {
      "#version 300 es\nin vec4 p;\nvoid main() { gl_Position = p * 2.0; }\n",
      "#version 300 es\nprecision mediump float;\nout vec4 o;\nuniform vec4 u;\n"
      "void main() { o = u * u; }\n"};
  unsigned Codes[2];
  for (int I = 0; I != 2; ++I) {
    VGLC_SRCSHADER Request{};
    Request.stage = I == 0 ? VGLC_STAGE_VERTEX : VGLC_STAGE_FRAGMENT;
    Request.source = Texts[I];
    Request.sourceSize = uint32_t(std::strlen(Texts[I]));
    VGLC_COMPILETOIR_RESULT Out{};
    Codes[I] = VGLCCompileToIRShader(Ctx, &Request, &Out);
    VGLC_METADATA_FREE R = Client.releaseRecord(VGLC_FREE_ALL);
    if (Out.irShader)
      freeVGLCMetaDataIRShader(&R, Out.irShader);
    if (Out.infoLog)
      freeVGLCMetaDataInfoLog(&R, Out.infoLog);
  }
  return {Codes[0], Codes[1]};
}

} // namespace

TEST(LibraryBesideLLVM, BothWorkInOneProcess) {
  expectHostLLVMWorks();
  TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  Compiled C = compileBothStages(Ctx, Client);
  EXPECT_EQ(C.Vertex, 0u);
  EXPECT_EQ(C.Fragment, 0u);
  expectHostLLVMWorks();
  // A second round after the host's LLVM ran again.
  C = compileBothStages(Ctx, Client);
  EXPECT_EQ(C.Vertex, 0u);
  EXPECT_EQ(C.Fragment, 0u);
  VGLCDestroyContext(Ctx);
  EXPECT_EQ(Client.liveBlocks(), 0u);
}

TEST(LibraryBesideLLVM, NoRegistryShared) {
  if (!VGLC_LIBRARY_STATIC_LLVM)
    GTEST_SKIP() << "libvglc.so links libLLVM-19.so in this tree";
  TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  ASSERT_EQ(compileBothStages(Ctx, Client).Vertex, 0u);
  // The host's option is not one of the library's, and the library's
  // options and target are not the host's.
  char Arg[] = "-vglc-host-probe=7";
  char *Argv[] = {Arg};
  EXPECT_NE(VGLCParseLLVMCompileOption(Ctx, 1, Argv), 0u);
  EXPECT_NE(Client.printed().find("vglc-host-probe"), std::string::npos)
      << Client.printed();
  EXPECT_EQ(HostProbe, 0);
  VGLCDestroyContext(Ctx);

  auto &Host = llvm::cl::getRegisteredOptions();
  EXPECT_TRUE(Host.count("vglc-host-probe"));
  for (const auto &Entry : Host)
    EXPECT_NE(Entry.getKey().substr(0, 5), "vgpu-") << Entry.getKey().str();
  std::string Error;
  EXPECT_EQ(llvm::TargetRegistry::lookupTarget("vgpu", Error), nullptr);
}

// The library names no shared LLVM among the objects it needs.
TEST(LibraryBesideLLVM, NeedsNoSharedLLVM) {
  if (!VGLC_LIBRARY_STATIC_LLVM)
    GTEST_SKIP() << "libvglc.so links libLLVM-19.so in this tree";
  std::string Cmd = std::string("readelf -d '") + VGLC_LIBRARY_PATH + "'";
  FILE *P = popen(Cmd.c_str(), "r");
  ASSERT_NE(P, nullptr);
  std::string Needed;
  char Line[4096];
  while (fgets(Line, sizeof(Line), P))
    if (std::strstr(Line, "(NEEDED)"))
      Needed += Line;
  ASSERT_EQ(pclose(P), 0);
  EXPECT_NE(Needed.find("libstdc++"), std::string::npos) << Needed;
  EXPECT_EQ(Needed.find("libLLVM"), std::string::npos) << Needed;
}
