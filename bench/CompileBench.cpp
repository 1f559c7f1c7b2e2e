//===- CompileBench.cpp - Compile time of the GLSL front end by phase -----===//
//
// vglc-bench [benchmark options] [--write-corpus DIR] [--program-times FILE]
//
// Times every shader of each corpus through the front end's phases, each
// phase running the compile from its start to its own end: the preprocessor
// alone, preprocessor and grammar (a syntax-only parse), the semantic checks
// (a compile request through the interface stopped after the parse) and the
// export (the whole request, which hands back the IR shader). A corpus is
// one benchmark per phase; one iteration runs all its shaders. The counters
// give the time per shader, the bytes per second, the shaders the phase
// accepted, the largest pool a shader needed (harness phases) and the
// process's peak resident size.
//
// Corpora: the application shaders under ../shared/bench (every .vert,
// .frag, .comp, .geom, .tesc and .tese file) and the distinct shader texts
// of the conformance cases (gles2, gles3). An absent corpus is left out
// with a note. --write-corpus writes the conformance texts as files with
// their stage's extension, for timing another front end on them.
// --program-times times the semantic phase of each application program
// alone, for the growth of the time with the program's size; --shader-times
// times each application shader's semantic phase and its whole request with
// IR generation, for the IR generation and optimisation of that shader.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "ConformanceCases.h"
#include "SourceParse.h"

#include "gl_core/ESZCompiler.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "BenchClient.h"
#include "BenchReport.h"
#include "vglc/vglc.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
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
  // Views into the cases, which live until the loop ends.
  std::set<std::string_view> Seen;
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
using Phase =
    std::function<bool(const vglc_test::SourceUnit &, const Shader &)>;

struct PhaseInfo {
  const char *Name;
  // The harness phases run in a pool of the benchmark's; the interface
  // phases in the context's own.
  bool OwnPool;
  Phase Run;
};

// One iteration runs every shader of the corpus, each in a pool mark of its
// own as a compile does.
void runPhase(benchmark::State &State, const Corpus &C, const PhaseInfo &P) {
  TPoolAllocator *Pool = nullptr;
  if (P.OwnPool) {
    createThreadPool();
    Pool = &GetGlobalPoolAllocator();
  }
  size_t PeakPages = 0, Accepted = 0;
  for (auto _ : State) {
    Accepted = 0;
    for (const Shader &S : C.Shaders) {
      if (Pool)
        Pool->push();
      Accepted += P.Run(unitOf(S), S);
      if (Pool) {
        PeakPages = std::max(PeakPages, Pool->getInUseBlockCount());
        Pool->pop();
      }
    }
  }
  if (Pool)
    destroyThreadPool();
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(C.Bytes));
  State.counters["shaders"] = double(C.Shaders.size());
  State.counters["accepted"] = double(Accepted);
  State.counters["per_shader"] =
      benchmark::Counter(double(C.Shaders.size()),
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
  if (Pool)
    State.counters["pool_peak_KiB"] =
        double(PeakPages) * TPoolAllocator::DefaultPageSize / 1024.0;
  State.counters["maxrss_MiB"] = peakResidentMiB();
}

// One compile request of a GLSL shader; StopAfterParse ends it once the
// front end has parsed and checked the shader. True when the request
// succeeded.
class GLSLBenchClient {
public:
  bool compile(const Shader &S, bool StopAfterParse) {
    static const uint32_t ToInterface[6] = {
        VGLC_STAGE_VERTEX,       VGLC_STAGE_FRAGMENT,  VGLC_STAGE_GEOMETRY,
        VGLC_STAGE_TESS_CONTROL, VGLC_STAGE_TESS_EVAL, VGLC_STAGE_COMPUTE};
    VGLC_SRCSHADER Request{};
    Request.stage = ToInterface[S.Stage];
    Request.source = S.Text.c_str();
    Request.sourceSize = uint32_t(S.Text.size());
    unsigned Code = Client.compile(
        Request, StopAfterParse ? uint32_t(VGLC_DEBUG_STOP_AFTER_PARSE) : 0u);
    // A request stopped after the parse answers 16 when the parse was good.
    return StopAfterParse ? Code == 16 : Code == 0;
  }

private:
  vglc_bench::BenchClient Client;
};

GLSLBenchClient &client() {
  static GLSLBenchClient C;
  return C;
}


// The phases, each running the front end up to its end.
const std::vector<PhaseInfo> &phases() {
  static const std::vector<PhaseInfo> P = {
      {"preprocess", true,
       [](const vglc_test::SourceUnit &U, const Shader &) {
         size_t Tokens = vglc_test::preprocessUnit(U);
         benchmark::DoNotOptimize(Tokens);
         return Tokens > 0;
       }},
      // Syntax only: without the grammar actions no structure name is
      // declared, so a shader that uses one ends at a syntax error there.
      {"parse", true,
       [](const vglc_test::SourceUnit &U, const Shader &) {
         return vglc_test::parseUnitSyntax(U);
       }},
      // Through the interface: the whole front end with its semantic
      // checks, stopped after the parse; then the whole request with the
      // IR shader's export.
      {"semantic", false,
       [](const vglc_test::SourceUnit &, const Shader &S) {
         return client().compile(S, true);
       }},
      {"export", false,
       [](const vglc_test::SourceUnit &, const Shader &S) {
         return client().compile(S, false);
       }},
      // The whole request generating IR, optimising it and exporting the
      // module.
      {"ir", false,
       [](const vglc_test::SourceUnit &, const Shader &S) {
         vglc::GLSLIRGenerationScope On;
         return client().compile(S, false);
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

// Times the semantic phase of each program of the application corpus (the
// stages that share a name), the fastest of Repeats runs, and writes one line
// a program: its name, its bytes, its time in microseconds and the tokens
// its preprocessed stages hand to the grammar (what is left of the text once
// the #if groups it does not take are dropped).
int writeProgramTimes(const Corpus &C, const std::string &Out, int Repeats) {
  std::map<std::string, std::vector<const Shader *>> Programs;
  for (const Shader &S : C.Shaders)
    Programs[std::filesystem::path(S.Name).replace_extension().string()]
        .push_back(&S);
  std::ofstream F(Out);
  if (!F)
    return 1;
  std::map<std::string, size_t> Tokens;
  createThreadPool();
  for (const auto &[Name, Stages] : Programs)
    for (const Shader *S : Stages) {
      GetGlobalPoolAllocator().push();
      Tokens[Name] += vglc_test::preprocessUnit(unitOf(*S));
      GetGlobalPoolAllocator().pop();
    }
  destroyThreadPool();
  for (const auto &[Name, StagesOfProgram] : Programs) {
    const auto &Stages = StagesOfProgram;
    size_t Bytes = 0;
    for (const Shader *S : Stages)
      Bytes += S->Text.size();
    double Best = vglc_bench::fastestMicros(Repeats, [&] {
      for (const Shader *S : Stages)
        client().compile(*S, true);
    });
    F << Name << ' ' << Bytes << ' ' << Best << ' ' << Tokens[Name] << '\n';
  }
  return F ? 0 : 1;
}

// For each shader of the corpus, the fastest of Repeats runs of its semantic
// phase and of its whole request with IR generation: one line a shader with
// its name, version, bytes, both times in microseconds and whether the
// request succeeded.
int writeShaderTimes(const Corpus &C, const std::string &Out, int Repeats) {
  std::ofstream F(Out);
  if (!F)
    return 1;
  auto Time = [&](const Shader &S, bool StopAfterParse, bool &Ok) {
    return vglc_bench::fastestMicros(
        Repeats, [&] { Ok = client().compile(S, StopAfterParse); });
  };
  for (const Shader &S : C.Shaders) {
    bool Parsed = false, Generated = false;
    double Semantic = Time(S, true, Parsed);
    double Whole;
    {
      vglc::GLSLIRGenerationScope On;
      Whole = Time(S, false, Generated);
    }
    F << S.Name << ' ' << S.Version << ' ' << S.Text.size() << ' ' << Semantic
      << ' ' << Whole << ' ' << (Generated ? 1 : 0) << '\n';
  }
  return F ? 0 : 1;
}

} // namespace

int main(int Argc, char **Argv) {
  std::string WriteTo, ProgramTimes, ShaderTimes;
  std::vector<char *> Args;
  for (int I = 0; I < Argc; ++I) {
    if (std::strcmp(Argv[I], "--write-corpus") == 0 && I + 1 < Argc)
      WriteTo = Argv[++I];
    else if (std::strcmp(Argv[I], "--program-times") == 0 && I + 1 < Argc)
      ProgramTimes = Argv[++I];
    else if (std::strcmp(Argv[I], "--shader-times") == 0 && I + 1 < Argc)
      ShaderTimes = Argv[++I];
    else
      Args.push_back(Argv[I]);
  }
  // The front-end phases end with the syntax tree, as a front end alone
  // does; the ir phase and --shader-times turn IR generation on.
  vglc::setGLSLIRGeneration(false);
  // Moved in: an initializer list would hold every text twice at once, the
  // largest share of the process's peak resident size.
  static std::vector<Corpus> Corpora;
  Corpora.push_back(applicationCorpus());
  Corpora.push_back(conformanceCorpus("gles2"));
  Corpora.push_back(conformanceCorpus("gles3"));
  if (!WriteTo.empty())
    return writeCorpus(Corpora, WriteTo);
  // The per-program and per-shader times of the application corpus.
  auto Times = [&](const std::string &Out, const char *What,
                   int (*Write)(const Corpus &, const std::string &, int),
                   int Repeats) {
    if (Corpora[0].Shaders.empty()) {
      std::fprintf(stderr, "vglc-bench: corpus bench is absent; no %s times\n",
                   What);
      return 0;
    }
    int Report = vglc_bench::silenceStandardOutput();
    if (Report < 0)
      return 1;
    close(Report);
    return Write(Corpora[0], Out, Repeats);
  };
  if (!ShaderTimes.empty())
    return Times(ShaderTimes, "shader", writeShaderTimes, 3);
  if (!ProgramTimes.empty())
    return Times(ProgramTimes, "program", writeProgramTimes, 5);

  for (const Corpus &C : Corpora)
    if (C.Shaders.empty())
      std::fprintf(stderr, "vglc-bench: corpus %s is absent; skipped\n",
                   C.Name.c_str());
  // Every corpus's front-end phases first, then the IR phases: the peak
  // resident size of the former is then the front end's own.
  for (bool IR : {false, true})
    for (const Corpus &C : Corpora) {
      if (C.Shaders.empty())
        continue;
      for (const PhaseInfo &P : phases()) {
        if ((std::strcmp(P.Name, "ir") == 0) != IR)
          continue;
        const Corpus *CP = &C;
        const PhaseInfo *PP = &P;
        benchmark::RegisterBenchmark(
            (std::string(P.Name) + "/" + C.Name).c_str(),
            [CP, PP](benchmark::State &S) { runPhase(S, *CP, *PP); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
      }
    }
  int N = int(Args.size());
  benchmark::Initialize(&N, Args.data());
  if (benchmark::ReportUnrecognizedArguments(N, Args.data()))
    return 1;
  // A compile that fails prints its info log on standard output: the
  // report goes to the original output, the library's to /dev/null.
  int Report = vglc_bench::silenceStandardOutput();
  if (Report < 0)
    return 1;
  vglc_bench::runBenchmarksReportingTo(Report);
  return 0;
}
