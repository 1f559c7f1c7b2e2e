//===- BackendCorpusUGPR.h - Corpus stages through uniform registers -*- C++ -*-===//
//
// One corpus stage, selected by vgpu-llc, then run through the early
// preamble (its flag set), the uniform-register promotion and the
// allocation to the final form (the pre-allocation combiner included),
// with the machine verifier and the final check; and the figures of a
// configuration over a corpus: stages through, stages with uniform
// registers, the promotion's own counts ("vgpu-uniform-counts") and the
// highest general register of each stage.
// VGPU_LLC_PATH is the tool the including test is built against.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_PELIX_BACKENDCORPUSUGPR_H
#define VGLC_TESTS_PELIX_BACKENDCORPUSUGPR_H

#include "VGPUCorpusTool.h"

#include "llvm/IR/Module.h"

#include "InterfaceSweep.h"
#include "SweepBitcode.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/Path.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace vglc_test {

constexpr const char *UniformRoute =
    "-run-pass=finalize-isel,VGPUPeepholeOptimizer:0,VGPUPeepholeOptimizer:1,"
    "VGPUEarlyPreamble,VGPUUGPRPromote,VGPUConstRegAlloc,VGPUMayVecConversion,"
    "VGPUFastLiveVariables,VGPUCombiner:1,livevars,phi-node-elimination,"
    "twoaddressinstruction,register-coalescer,machine-scheduler,vgpu-regalloc,"
    "virtregrewriter,VGPURegRewriter,VGPUPostRAVectorize";

struct UniformConfig {
  const char *Name;
  const char *Triple; // null: the stage's own
  std::vector<const char *> Options;
  const char *Route = UniformRoute;
};

struct UniformFigures {
  std::atomic<unsigned> Done{0}, Uniform{0}, Registers{0};
  std::atomic<unsigned> Candidates{0}, Promoted{0}, CastsIn{0}, CastsOut{0};
  std::atomic<unsigned> Qualified{0}, Splits{0};
  // Sum over the stages of the highest general register number (+1).
  std::atomic<unsigned> HighestGPR{0};
};

inline unsigned countMatches(const std::string &Text, const std::regex &R) {
  return std::distance(std::sregex_iterator(Text.begin(), Text.end(), R),
                       std::sregex_iterator());
}

// The promotion's and the early preamble's lines of one run.
inline void addFigureLines(const std::string &Err, UniformFigures &N) {
  static const std::regex Line(
      "uGPR promotion: [^:]*: candidates ([0-9]+), promoted ([0-9]+), "
      "casts in ([0-9]+), casts out ([0-9]+)");
  static const std::regex Pre(
      "early preamble: [^:]*: (qualified|not qualified), split multiply-adds ([0-9]+)");
  for (auto It = std::sregex_iterator(Err.begin(), Err.end(), Line);
       It != std::sregex_iterator(); ++It) {
    N.Candidates += std::stoul((*It)[1]);
    N.Promoted += std::stoul((*It)[2]);
    N.CastsIn += std::stoul((*It)[3]);
    N.CastsOut += std::stoul((*It)[4]);
  }
  for (auto It = std::sregex_iterator(Err.begin(), Err.end(), Pre);
       It != std::sregex_iterator(); ++It) {
    N.Qualified += (*It)[1] == "qualified";
    N.Splits += std::stoul((*It)[2]);
  }
}

// "" when the stage went through; else the problem.
inline std::string runUniformStage(const std::string &Id, const std::string &Bitcode,
                                   const std::string &Dir, const UniformConfig &C,
                                   UniformFigures &N) {
  std::string Base = Dir + "/" + std::regex_replace(Id, std::regex("[/ ]"), "_");
  std::string In = Base + ".bc", Sel = Base + ".sel.mir", Out = Base + ".out.mir",
              Err = Base + ".err";
  if (!writeAll(In, Bitcode))
    return "cannot write " + In;
  if (runLLC({VGPU_LLC_PATH, "--pipeline=simple", "-stop-after=VGPUInstructionSelector",
              "-vgpu-isel-keep-going", "-o", Sel, In},
             Err))
    return "no MIR: " + readAll(Err).substr(0, 300);
  if (C.Triple) {
    std::string Text =
        std::regex_replace(readAll(Sel), std::regex("target triple = \"[^\"]*\""),
                           std::string("target triple = \"") + C.Triple + "\"");
    std::error_code EC;
    llvm::raw_fd_ostream OS(Sel, EC, llvm::sys::fs::OF_None);
    OS << Text;
  }
  std::vector<llvm::StringRef> Args = {VGPU_LLC_PATH, C.Route};
  for (const char *O : C.Options)
    Args.push_back(O);
  for (llvm::StringRef A : {"-vgpu-uniform-counts", "-verify-machineinstrs"})
    Args.push_back(A);
  Args.insert(Args.end(), {"--check=final", "-o", Out, Sel});
  int RC = runLLC(Args, Err);
  std::string Errors = readAll(Err);
  llvm::sys::fs::remove(In);
  llvm::sys::fs::remove(Sel);
  llvm::sys::fs::remove(Err);
  if (RC) {
    llvm::sys::fs::remove(Out);
    return "failed: " + std::regex_replace(Errors, std::regex("(uGPR promotion|early "
                                                               "preamble): [^\n]*\n"),
                                           "")
                            .substr(0, 300);
  }
  std::string Final = readAll(Out);
  llvm::sys::fs::remove(Out);
  static const std::regex UniformReg("[$]h?ur[0-9]+_[a-d]");
  if (std::regex_search(Final, UniformReg))
    ++N.Uniform;
  N.Registers += countMatches(Final, UniformReg);
  unsigned Highest = 0;
  static const std::regex GPR("[$]h?r([0-9]+)_[a-d]");
  for (auto It = std::sregex_iterator(Final.begin(), Final.end(), GPR);
       It != std::sregex_iterator(); ++It)
    Highest = std::max<unsigned>(Highest, std::stoul((*It)[1]) + 1);
  N.HighestGPR += Highest;
  addFigureLines(Errors, N);
  ++N.Done;
  return "";
}

// Every job through C; the failures of jobs not on Known, and the figures.
inline std::string sweepUniformStages(const std::vector<SweepJob> &Jobs,
                                      const std::map<std::string, std::string> &Known,
                                      const UniformConfig &C, UniformFigures &N) {
  llvm::SmallString<128> Dir;
  if (llvm::sys::fs::createUniqueDirectory("vglc-uppf", Dir))
    return "no temporary directory";
  std::vector<std::string> Problems = runSweepJobs(
      Jobs.size(),
      [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
        std::string Problem;
        std::string Bitcode = compileSweepJobToBitcode(Client, Ctx, Jobs[I], Problem);
        if (Bitcode.empty())
          return Problem;
        Problem = runUniformStage(Jobs[I].Id, Bitcode, Dir.str().str(), C, N);
        if (!Problem.empty() && Known.count(Jobs[I].Id))
          return "";
        return Problem;
      },
      4);
  llvm::sys::fs::remove_directories(Dir);
  return sweepFailures(Jobs, Problems);
}

inline void printUniformFigures(const char *Corpus, const UniformConfig &C,
                                size_t Stages, const UniformFigures &N) {
  std::printf("%s, %s: %u of %zu stages allocated, %u with uniform registers (%u "
              "uniform operands); %u candidates, %u promoted, %u casts in, %u casts "
              "out; early preamble %u qualified, %u split multiply-adds; highest "
              "general registers %u\n",
              Corpus, C.Name, N.Done.load(), Stages, N.Uniform.load(),
              N.Registers.load(), N.Candidates.load(), N.Promoted.load(),
              N.CastsIn.load(), N.CastsOut.load(), N.Qualified.load(), N.Splits.load(),
              N.HighestGPR.load());
}

} // namespace vglc_test

#endif
