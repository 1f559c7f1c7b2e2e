//===- BackendCorpusInitialTest.cpp - Linked stages with initial forms ----===//
//
// Every three.js program is linked by a vglcc process; each stage module it
// writes is selected by vgpu-llc and run through both peephole modes with
// the initial-texture and initial-interpolation flags on, and on to the
// final form, with the machine verifier and the final check, on the
// stages' own chip (Mk3) and on Mk4. The linked fragment stages read their
// varyings through BARYi, so some stages form ITEX, ITEXMUL or IBARY; no
// stage forms more initial instructions than "itex-count" (4) allows. A
// stage may fail only when backend-corpus-known.txt names it
// ("<program>/<file>.ll").
//
//===----------------------------------------------------------------------===//
#include "VGPUCorpusTool.h"

#include "ConformanceCases.h"
#include "InterfaceSweep.h"
#include "ScopedTempDir.h"

#include "llvm/Support/FileSystem.h"
#include "llvm/Support/Path.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

using namespace llvm;
using namespace vglc_test;

namespace {

struct Program {
  std::string Name;
  std::vector<std::string> Sources;
};

std::vector<Program> threePrograms() {
  std::map<std::string, Program> ByName;
  for (const ApplicationShader &S : threeShaders()) {
    std::string Base = S.name.substr(0, S.name.rfind('.'));
    ByName[Base].Name = Base;
    ByName[Base].Sources.push_back(S.path);
  }
  std::vector<Program> Out;
  for (auto &[Name, P] : ByName)
    Out.push_back(std::move(P));
  return Out;
}

struct Chip {
  const char *Name;
  const char *Triple; // null: the module's own
};

struct Tally {
  std::mutex Lock;
  unsigned Stages[2] = {}, Formed[2] = {};
  std::string Failures;
};

unsigned countInitial(const std::string &MIR) {
  static const std::regex Form("= (ITEX|ITEXMUL|IBARY) ");
  return unsigned(std::distance(
      std::sregex_iterator(MIR.begin(), MIR.end(), Form), std::sregex_iterator()));
}

// One stage module on both chips; the problem of each, "" when it passed.
void runStage(const std::string &Key, const std::string &Module,
              const std::string &Base, const Chip (&Chips)[2], Tally &T,
              const std::map<std::string, std::string> &Known) {
  std::string Sel = Base + ".sel.mir", Err = Base + ".err";
  std::string Problem;
  if (runLLC({VGPU_LLC_PATH, "--pipeline=simple",
              "-stop-after=VGPUInstructionSelector", "-vgpu-isel-keep-going",
              "-o", Sel, Module},
             Err)) {
    std::lock_guard<std::mutex> G(T.Lock);
    T.Failures += "  " + Key + ": no MIR: " + readAll(Err).substr(0, 300) + "\n";
    return;
  }
  std::string Selected = readAll(Sel);
  for (unsigned C = 0; C != 2; ++C) {
    std::string In = Base + "." + std::to_string(C) + ".mir",
                Out = Base + "." + std::to_string(C) + ".out.mir";
    std::string Text = Selected;
    if (Chips[C].Triple)
      Text = std::regex_replace(
          Text, std::regex("target triple = \"[^\"]*\""),
          std::string("target triple = \"") + Chips[C].Triple + "\"");
    writeAll(In, Text);
    int RC = runLLC({VGPU_LLC_PATH, PeepholeVectorRoute, "--compile-flag=InitialTexture=1",
                     "--compile-flag=InitialBary=1", "-verify-machineinstrs",
                     "--check=final", "-o", Out, In},
                    Err);
    std::string Final = readAll(Out);
    std::lock_guard<std::mutex> G(T.Lock);
    if (RC) {
      if (!Known.count(Key))
        T.Failures += "  " + Key + " (" + Chips[C].Name +
                      "): " + readAll(Err).substr(0, 300) + "\n";
      continue;
    }
    ++T.Stages[C];
    unsigned N = countInitial(Final);
    T.Formed[C] += N != 0;
    if (N > 4)
      T.Failures += "  " + Key + " (" + Chips[C].Name + "): " +
                    std::to_string(N) + " initial instructions\n";
  }
}

TEST(BackendCorpus, LinkedStagesFormInitialInstructions) {
  std::vector<Program> Programs = threePrograms();
  if (Programs.empty())
    GTEST_SKIP() << "no three.js corpus beside the repository";
  std::map<std::string, std::string> Known;
  for (const auto &[Key, Reason] :
       loadReasonList(std::string(VGLC_SOURCE_DIR) +
                          "/tests/llvm/lib/Target/Pelix/backend-corpus-known.txt",
                      '\t'))
    Known[Key] = Reason;
  const Chip Chips[2] = {{"Mk3", nullptr}, {"Mk4", "mk4kv1-unknown-unknown"}};
  ScopedTempDir Dir("vgpu-backend-initial");
  Tally T;
  std::atomic<size_t> Next{0};
  std::vector<std::thread> Pool;
  for (unsigned W = 0; W != 4; ++W)
    Pool.emplace_back([&] {
      for (size_t I; (I = Next++) < Programs.size();) {
        const Program &P = Programs[I];
        std::string Out = Dir.path() + "/" + P.Name;
        std::string Cmd = std::string(VGLCC_PATH) + " link -o '" + Out + "'";
        for (const std::string &S : P.Sources)
          Cmd += " '" + S + "'";
        Cmd += " >/dev/null 2>&1";
        if (std::system(Cmd.c_str()) != 0) {
          std::lock_guard<std::mutex> G(T.Lock);
          T.Failures += "  " + P.Name + ": the program does not link\n";
          continue;
        }
        std::error_code EC;
        for (sys::fs::directory_iterator It(Out, EC), End; It != End && !EC;
             It.increment(EC)) {
          StringRef Path = It->path();
          if (!Path.ends_with(".ll"))
            continue;
          std::string File = sys::path::filename(Path).str();
          runStage(P.Name + "/" + File, Path.str(), Out + "/" + File, Chips, T,
                   Known);
        }
      }
    });
  for (std::thread &W : Pool)
    W.join();
  for (unsigned C = 0; C != 2; ++C)
    std::printf("%s: %u linked three.js stage modules verified with initial "
                "instructions on; %u hold ITEX, ITEXMUL or IBARY\n",
                Chips[C].Name, T.Stages[C], T.Formed[C]);
  EXPECT_TRUE(T.Failures.empty()) << T.Failures;
  for (unsigned C = 0; C != 2; ++C) {
    EXPECT_GE(T.Stages[C], 290u) << Chips[C].Name;
    EXPECT_GT(T.Formed[C], 0u) << Chips[C].Name;
  }
}

} // namespace
