//===- CompileBench.cpp - Compile time of the GLSL front end by phase -----===//
//
// vglc-bench [benchmark options] [--write-corpus DIR]
//
// Times every shader of each corpus through the front end's phases: the
// preprocessor alone, preprocessor and grammar (a syntax-only parse), and
// the later phases as they become available. A corpus is one benchmark per
// phase; one iteration runs all its shaders. The counters give the time per
// shader, the bytes per second, the largest pool any one shader needed and
// the process's peak resident size.
//
// Corpora: the application shaders under ../shared/bench (every .vert,
// .frag, .comp, .geom, .tesc and .tese file) and the distinct shader texts
// of the conformance cases (gles2, gles3). An absent corpus is left out
// with a note. --write-corpus writes the conformance texts as files with
// their stage's extension, for timing another front end on them.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "ConformanceCases.h"
#include "SourceParse.h"

#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Shader {
  std::string Name;
  std::string Text;
  int Stage; // parse-context numbering
  int Version;
};

struct Corpus {
  std::string Name;
  std::vector<Shader> Shaders;
  size_t Bytes = 0;
};

int stageOfExtension(const std::string &Ext) {
  static const std::map<std::string, int> Stages = {
      {"vert", 0}, {"frag", 1}, {"geom", 2},
      {"tesc", 3}, {"tese", 4}, {"comp", 5}};
  auto It = Stages.find(Ext);
  return It == Stages.end() ? -1 : It->second;
}

const char *extensionOfStage(int Stage) {
  static const char *Names[] = {"vert", "frag", "geom", "tesc", "tese", "comp"};
  return Names[Stage];
}

void addShader(Corpus &C, std::string Name, std::string Text, int Stage) {
  int Version = vglc_test::findShaderVersion(Text);
  C.Bytes += Text.size();
  C.Shaders.push_back({std::move(Name), std::move(Text), Stage, Version});
}

Corpus applicationCorpus() {
  Corpus C{"bench", {}, 0};
  std::filesystem::path Dir = std::filesystem::path(VGLC_SHARED_DIR) / "bench";
  std::error_code EC;
  std::vector<std::filesystem::path> Files;
  for (const auto &E : std::filesystem::recursive_directory_iterator(Dir, EC))
    if (E.is_regular_file() &&
        stageOfExtension(E.path().extension().string().substr(
            E.path().extension().empty() ? 0 : 1)) >= 0)
      Files.push_back(E.path());
  std::sort(Files.begin(), Files.end());
  for (const std::filesystem::path &F : Files) {
    std::ifstream In(F, std::ios::binary);
    std::string Text((std::istreambuf_iterator<char>(In)),
                     std::istreambuf_iterator<char>());
    addShader(C, std::filesystem::relative(F, Dir, EC).string(),
              std::move(Text),
              stageOfExtension(F.extension().string().substr(1)));
  }
  return C;
}

Corpus conformanceCorpus(const char *Name) {
  Corpus C{Name, {}, 0};
  std::string Dir = vglc_test::conformanceDir();
  if (Dir.empty())
    return C;
  std::set<std::string> Seen;
  for (const vglc_test::ConformanceCase &Case : vglc_test::loadConformanceCases(
           Dir + "/" + std::string(Name) + ".jsonl"))
    for (const vglc_test::ConformanceProgram &P : Case.programs)
      for (const auto &[StageName, Texts] : P.stages)
        for (const std::string &Text : Texts)
          if (Seen.insert(Text).second)
            addShader(C, Case.id + "." + StageName, Text,
                      stageOfExtension(StageName));
  return C;
}

vglc_test::SourceUnit unitOf(const Shader &S) {
  vglc_test::SourceUnit U;
  U.Strings = {S.Text.c_str()};
  U.Version = S.Version;
  U.Stage = S.Stage;
  U.Preamble = true; // the device's extension macros, as the driver adds
  return U;
}

double peakResidentMiB() {
  struct rusage R;
  getrusage(RUSAGE_SELF, &R);
  return double(R.ru_maxrss) / 1024.0;
}

// Runs one shader; true when the phase accepted it.
using Phase = std::function<bool(const vglc_test::SourceUnit &)>;

// One iteration runs every shader of the corpus in a pool mark of its own,
// as a compile does.
void runPhase(benchmark::State &State, const Corpus &C, const Phase &Run) {
  createThreadPool();
  TPoolAllocator &Pool = GetGlobalPoolAllocator();
  size_t PeakPages = 0, Accepted = 0;
  for (auto _ : State) {
    Accepted = 0;
    for (const Shader &S : C.Shaders) {
      Pool.push();
      Accepted += Run(unitOf(S));
      PeakPages = std::max(PeakPages, Pool.getInUseBlockCount());
      Pool.pop();
    }
  }
  destroyThreadPool();
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(C.Bytes));
  State.counters["shaders"] = double(C.Shaders.size());
  State.counters["accepted"] = double(Accepted);
  State.counters["per_shader"] =
      benchmark::Counter(double(C.Shaders.size()),
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
  State.counters["pool_peak_KiB"] =
      double(PeakPages) * TPoolAllocator::DefaultPageSize / 1024.0;
  State.counters["maxrss_MiB"] = peakResidentMiB();
}

// The phases, each running the front end up to its end.
const std::vector<std::pair<const char *, Phase>> &phases() {
  static const std::vector<std::pair<const char *, Phase>> P = {
      {"preprocess",
       [](const vglc_test::SourceUnit &U) {
         size_t Tokens = vglc_test::preprocessUnit(U);
         benchmark::DoNotOptimize(Tokens);
         return Tokens > 0;
       }},
      // Syntax only: without the grammar actions no structure name is
      // declared, so a shader that uses one ends at a syntax error there.
      {"parse",
       [](const vglc_test::SourceUnit &U) {
         return vglc_test::parseUnitSyntax(U);
       }},
  };
  return P;
}

int writeCorpus(const std::vector<Corpus> &Corpora, const std::string &Out) {
  for (const Corpus &C : Corpora) {
    if (C.Name == "bench")
      continue; // already files
    std::filesystem::create_directories(Out + "/" + C.Name);
    size_t N = 0;
    for (const Shader &S : C.Shaders) {
      char Name[32];
      std::snprintf(Name, sizeof(Name), "/%06zu.", N++);
      std::ofstream F(Out + "/" + C.Name + Name + extensionOfStage(S.Stage),
                      std::ios::binary);
      F << S.Text;
    }
  }
  return 0;
}

} // namespace

int main(int Argc, char **Argv) {
  std::string WriteTo;
  std::vector<char *> Args;
  for (int I = 0; I < Argc; ++I) {
    if (std::strcmp(Argv[I], "--write-corpus") == 0 && I + 1 < Argc)
      WriteTo = Argv[++I];
    else
      Args.push_back(Argv[I]);
  }
  static std::vector<Corpus> Corpora = {applicationCorpus(),
                                        conformanceCorpus("gles2"),
                                        conformanceCorpus("gles3")};
  if (!WriteTo.empty())
    return writeCorpus(Corpora, WriteTo);

  for (const Corpus &C : Corpora) {
    if (C.Shaders.empty()) {
      std::fprintf(stderr, "vglc-bench: corpus %s is absent; skipped\n",
                   C.Name.c_str());
      continue;
    }
    for (const auto &[PhaseName, Run] : phases()) {
      const Corpus *CP = &C;
      const Phase *RunP = &Run;
      benchmark::RegisterBenchmark(
          (std::string(PhaseName) + "/" + C.Name).c_str(),
          [CP, RunP](benchmark::State &S) { runPhase(S, *CP, *RunP); })
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
    }
  }
  int N = int(Args.size());
  benchmark::Initialize(&N, Args.data());
  if (benchmark::ReportUnrecognizedArguments(N, Args.data()))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
