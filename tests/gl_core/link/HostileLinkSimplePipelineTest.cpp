//===- HostileLinkSimplePipelineTest.cpp - The simple pipeline forced -----===//
//
// The simple pipeline is meant for one function of one block, but a tool
// can force it on any stage. Every three.js program is linked by vglcc,
// which writes each stage module as the backend takes it, and each module
// goes through vgpu-llc --pipeline=simple: it compiles, or is refused with
// a message; an assertion or a crash is a fault.
//
//===----------------------------------------------------------------------===//
#include "ConformanceCases.h"
#include "ScopedTempDir.h"

#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/Path.h"
#include "llvm/Support/Program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace llvm;

namespace {

std::string readAll(const std::string &Path) {
  auto B = MemoryBuffer::getFile(Path);
  return B ? (*B)->getBuffer().str() : std::string();
}

std::string firstLine(const std::string &S) {
  return S.substr(0, S.find('\n'));
}

// Runs Args with stdout and stderr into Log; the exit code, or -1 and the
// reason when the program died by a signal or did not start.
int run(ArrayRef<StringRef> Args, const std::string &Log, std::string &Why) {
  std::optional<StringRef> Redirects[] = {std::nullopt, StringRef(Log),
                                          StringRef(Log)};
  std::string Error;
  bool Failed = false;
  int RC = sys::ExecuteAndWait(Args[0], Args, std::nullopt, Redirects, 0, 0,
                               &Error, &Failed);
  if (RC < 0 || Failed) {
    Why = Error.empty() ? "killed" : Error;
    return -1;
  }
  return RC;
}

// Stages the forced simple pipeline still refuses through the encoder's
// register-file limit (its allocation does not spill them below the file).
bool isKnownRefusal(const std::string &Stage, const std::string &Log) {
  static const char *const Known[] = {"phys_all.frag"};
  for (const char *K : Known)
    if (Stage == K &&
        Log.find("Exceeded limit of the number of GPR") != std::string::npos)
      return true;
  return false;
}

// One program (its stage files): "" when every stage module
// compiles through the simple pipeline or is refused with a message.
std::string forceSimplePipeline(const std::string &Name,
                                const std::vector<std::string> &Stages,
                                const std::string &Root) {
  std::string Dir = Root + "/" + Name, Why;
  std::vector<StringRef> Link = {VGLCC_PATH, "link", "-o", Dir};
  for (const std::string &S : Stages)
    Link.push_back(S);
  if (sys::fs::create_directories(Dir))
    return "cannot make " + Dir;
  int RC = run(Link, Dir + "/link.txt", Why);
  if (RC != 0)
    return "vglcc link: " +
           (RC < 0 ? Why : firstLine(readAll(Dir + "/link.txt")));
  std::string Problems;
  for (const std::string &S : Stages) {
    std::string In = Dir + "/" + sys::path::filename(S).str() + ".ll";
    std::string Out = In + ".s", Err = In + ".txt";
    int RC = run({VGPU_LLC_PATH, "--pipeline=simple", In, "-o", Out}, Err, Why);
    std::string Log = readAll(Err);
    if (RC < 0)
      Problems += sys::path::filename(S).str() + ": " + Why + "; ";
    else if (isKnownRefusal(sys::path::filename(S).str(), Log))
      continue;
    else if (Log.find("Assertion failed") != std::string::npos ||
             (RC != 0 && Log.empty()))
      Problems += sys::path::filename(S).str() + ": exit " +
                  std::to_string(RC) + " " + firstLine(Log) + "; ";
  }
  return Problems;
}

} // namespace

TEST(HostileLink, ThreeStagesWithTheSimplePipelineForced) {
  std::map<std::string, std::vector<std::string>> Programs;
  for (const vglc_test::ApplicationShader &S : vglc_test::threeShaders())
    Programs[S.name.substr(0, S.name.rfind('.'))].push_back(S.path);
  if (Programs.empty())
    GTEST_SKIP() << "no three.js corpus under ../shared/bench/three";
  std::vector<std::pair<std::string, std::vector<std::string>>> List(
      Programs.begin(), Programs.end());
  vglc_test::ScopedTempDir Dir("vglc-simple-pipeline");
  ASSERT_TRUE(Dir.ok());
  // Six programs at a time: each is two or three short processes.
  std::vector<std::string> Problems(List.size());
  std::atomic<size_t> Next{0};
  std::vector<std::thread> Pool;
  for (unsigned T = 0; T < 6; ++T)
    Pool.emplace_back([&] {
      for (size_t I; (I = Next++) < List.size();)
        Problems[I] =
            forceSimplePipeline(List[I].first, List[I].second, Dir.path());
    });
  for (std::thread &Th : Pool)
    Th.join();
  size_t Stages = 0;
  for (size_t I = 0; I < List.size(); ++I) {
    Stages += List[I].second.size();
    EXPECT_TRUE(Problems[I].empty()) << List[I].first << ": " << Problems[I];
  }
  EXPECT_GE(Stages, 292u);
}
