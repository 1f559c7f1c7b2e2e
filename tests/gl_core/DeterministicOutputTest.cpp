//===- DeterministicOutputTest.cpp - Same input, same IR-shader bytes -----===//
//
// A driver caches IR shaders by their bytes: every stage of the three.js
// programs must give the same IR-shader binary on a second compile in the
// same context, in another context and in another process (which compiles
// in another order, on a heap laid out differently).
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "ConformanceCases.h"
#include "ReleaseCompileResult.h"
#include "SelfInChild.h"
#include "TestClient.h"


#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace vglc_test;

namespace {

// The size and an FNV-1a hash of one IR-shader binary; "" when the stage did
// not compile.
std::string digest(const void *Data, uint32_t Size) {
  uint64_t H = 0xcbf29ce484222325ull;
  for (uint32_t I = 0; I < Size; ++I)
    H = (H ^ static_cast<const uint8_t *>(Data)[I]) * 0x100000001b3ull;
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%u:%016llx", Size,
                static_cast<unsigned long long>(H));
  return Text;
}

class Compiles {
public:
  Compiles() {
    Client.answerAsTypicalDevice();
    Ctx = VGLCCreateContext(&Client.interface());
  }
  ~Compiles() { VGLCDestroyContext(Ctx); }
  bool ok() const { return Ctx != nullptr; }

  std::string compile(const ApplicationShader &S) {
    std::string Text = readTextFile(S.path);
    VGLC_SRCSHADER Request{};
    Request.stage = S.stage;
    Request.source = Text.c_str();
    Request.sourceSize = static_cast<uint32_t>(Text.size() + 1);
    VGLC_COMPILETOIR_RESULT Result{};
    std::string D;
    if (VGLCCompileToIRShader(Ctx, &Request, &Result) == 0 && Result.irShader)
      D = digest(Result.irShader->binary, Result.irShader->binarySize);
    releaseCompileResult(Client, Result);
    return D;
  }

private:
  TestClient Client;
  void *Ctx = nullptr;
};

// Digests of every stage, in corpus order whatever order they were made in.
std::vector<std::string> digests(const std::vector<ApplicationShader> &Files,
                                 Compiles &C, bool Reversed) {
  std::vector<std::string> Out(Files.size());
  for (size_t K = 0; K < Files.size(); ++K) {
    size_t I = Reversed ? Files.size() - 1 - K : K;
    Out[I] = C.compile(Files[I]);
  }
  return Out;
}

std::string differences(const std::vector<ApplicationShader> &Files,
                        const std::vector<std::string> &A,
                        const std::vector<std::string> &B) {
  std::ostringstream Msg;
  size_t Count = 0;
  for (size_t I = 0; I < Files.size(); ++I)
    if (A[I] != B[I] && ++Count <= 20)
      Msg << "  " << Files[I].name << " " << A[I] << " / " << B[I] << "\n";
  if (Count)
    Msg << Count << " of " << Files.size() << " stages differ\n";
  return Msg.str();
}

const char *const DigestFileVariable = "VGLC_TEST_DIGESTS_TO";

} // namespace

TEST(DeterministicOutput, SameBytesInOneContextAndInTwo) {
  std::vector<ApplicationShader> Files = threeShaders();
  if (Files.empty())
    GTEST_SKIP() << "no application shader corpus beside the repository";
  Compiles First, Second;
  ASSERT_TRUE(First.ok() && Second.ok());
  std::vector<std::string> Once = digests(Files, First, false);
  std::vector<std::string> Again = digests(Files, First, false);
  std::vector<std::string> Elsewhere = digests(Files, Second, true);
  for (size_t I = 0; I < Files.size(); ++I)
    EXPECT_FALSE(Once[I].empty()) << Files[I].name << " did not compile";
  EXPECT_EQ(differences(Files, Once, Again), "") << "second compile in one context";
  EXPECT_EQ(differences(Files, Once, Elsewhere), "") << "compile in another context";
}

TEST(DeterministicOutput, SameBytesInAnotherProcess) {
  std::vector<ApplicationShader> Files = threeShaders();
  if (const char *Out = std::getenv(DigestFileVariable)) {
    // The other process: a heap that holds other blocks, the reverse order.
    std::vector<std::unique_ptr<char[]>> Ballast;
    for (size_t Size = 24; Size < 200000; Size = Size * 3 + 40)
      Ballast.emplace_back(new char[Size]);
    Compiles C;
    ASSERT_TRUE(C.ok());
    std::ofstream File(Out);
    for (const std::string &D : digests(Files, C, true))
      File << D << "\n";
    return;
  }
  if (Files.empty())
    GTEST_SKIP() << "no application shader corpus beside the repository";
  Compiles C;
  ASSERT_TRUE(C.ok());
  std::vector<std::string> Here = digests(Files, C, false);

  std::vector<std::string> There;
  ASSERT_TRUE(runSelfForLines("DeterministicOutput.SameBytesInAnotherProcess",
                              DigestFileVariable, There));
  ASSERT_EQ(There.size(), Files.size());
  EXPECT_EQ(differences(Files, Here, There), "");
}
