//===- WholeRoadBench.cpp - three.js programs, every road in one process --===//
//
// The whole road of every three.js program in one process: the library
// through its exported interface (two compile requests and a link request
// to GPU objects) beside glslang's own libraries doing what
// glslangValidator -G does (both stages parsed, linked, locations and
// bindings mapped, SPIR-V generated), and that followed by SPIRV-Tools'
// optimiser with spirv-opt -O's passes on each stage's module.
//
// Each road runs over all programs --repeat times; the median process CPU
// time of a pass is printed, with the set-up (context creation, glslang's
// process initialisation) apart. A reference road that refuses a program
// stops the run with exit code 1: its time would not be the time of the
// work compared.
//
// Usage: vglc-road-bench [--repeat N]
//
//===----------------------------------------------------------------------===//
#include "BenchLink.h"
#include "ConformanceCases.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv-tools/optimizer.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Program {
  std::string Name, Vert, Frag;
};

double cpuSeconds() {
  timespec T{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
  return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

// Three's average() clashes with a built-in of an extension in glslang;
// its copy is renamed, as the scaling sweep's -Daverage=average_ does.
constexpr const char *Preamble = "#define average average_\n";

// glslangValidator -G --auto-map-locations --auto-map-bindings
// --glsl-version 310es on the program's two stages; the modules in Out.
// An empty string on success, else the first failing step's log.
std::string glslangRoad(const Program &P, std::vector<unsigned> Out[2]) {
  const EShMessages Messages = EShMessages(EShMsgDefault | EShMsgSpvRules);
  const EShLanguage Stages[2] = {EShLangVertex, EShLangFragment};
  const std::string *Texts[2] = {&P.Vert, &P.Frag};
  std::unique_ptr<glslang::TShader> Shaders[2];
  glslang::TProgram Linked;
  for (int I = 0; I != 2; ++I) {
    Shaders[I] = std::make_unique<glslang::TShader>(Stages[I]);
    glslang::TShader &S = *Shaders[I];
    const char *Text = Texts[I]->c_str();
    S.setStrings(&Text, 1);
    S.setPreamble(Preamble);
    S.setEnvInput(glslang::EShSourceGlsl, Stages[I], glslang::EShClientOpenGL, 100);
    S.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    S.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    S.setAutoMapLocations(true);
    S.setAutoMapBindings(true);
    S.setOverrideVersion(310);
    if (!S.parse(GetDefaultResources(), 100, false, Messages))
      return std::string("parse: ") + S.getInfoLog();
    Linked.addShader(&S);
  }
  if (!Linked.link(Messages))
    return std::string("link: ") + Linked.getInfoLog();
  if (!Linked.mapIO())
    return std::string("mapIO: ") + Linked.getInfoLog();
  for (int I = 0; I != 2; ++I) {
    glslang::SpvOptions Options;
    spv::SpvBuildLogger Logger;
    Out[I].clear();
    glslang::GlslangToSpv(*Linked.getIntermediate(Stages[I]), Out[I], &Logger,
                          &Options);
    if (Out[I].empty())
      return "no SPIR-V: " + Logger.getAllMessages();
  }
  return "";
}

// spirv-opt --skip-validation -O on one module (its validator refuses the
// bool uniforms of -G's OpenGL modules; the optimiser takes them).
std::string optimise(const std::vector<unsigned> &In) {
  spvtools::Optimizer Opt(SPV_ENV_UNIVERSAL_1_6);
  std::string Log;
  Opt.SetMessageConsumer([&](spv_message_level_t Level, const char *,
                             const spv_position_t &, const char *Message) {
    if (Level <= SPV_MSG_ERROR)
      Log += Message, Log += '\n';
  });
  Opt.RegisterPerformancePasses();
  spvtools::OptimizerOptions Options;
  Options.set_run_validator(false);
  std::vector<uint32_t> Out;
  if (!Opt.Run(In.data(), In.size(), &Out, Options) || Out.empty())
    return "spirv-opt -O: " + (Log.empty() ? std::string("failed") : Log);
  return "";
}

// The median CPU seconds of Repeat passes of Step over every program; the
// first refusal's program and message in Refusal.
double timeRoad(const std::vector<Program> &Programs, unsigned Repeat,
                const std::function<std::string(const Program &)> &Step,
                unsigned &Refused, std::string &Refusal) {
  std::vector<double> Passes;
  for (unsigned R = 0; R != Repeat; ++R) {
    Refused = 0;
    double T0 = cpuSeconds();
    for (const Program &P : Programs) {
      std::string Why = Step(P);
      if (Why.empty())
        continue;
      if (!Refused++)
        Refusal = P.Name + ": " + Why.substr(0, Why.find('\n'));
    }
    Passes.push_back(cpuSeconds() - T0);
  }
  std::sort(Passes.begin(), Passes.end());
  return Passes[Passes.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  unsigned Repeat = 3;
  for (int I = 1; I < argc; ++I) {
    if (!std::strcmp(argv[I], "--repeat") && I + 1 < argc) {
      Repeat = unsigned(std::max(1, std::atoi(argv[++I])));
      continue;
    }
    std::fprintf(stderr, "usage: %s [--repeat N]\n", argv[0]);
    return 2;
  }
  std::vector<Program> Programs;
  std::vector<vglc_test::ApplicationShader> All = vglc_test::threeShaders();
  for (size_t I = 0; I + 1 < All.size(); I += 2)
    if (All[I].stage == 0 && All[I + 1].stage == 4)
      Programs.push_back({All[I].name.substr(0, All[I].name.rfind('.')),
                          vglc_test::readTextFile(All[I].path),
                          vglc_test::readTextFile(All[I + 1].path)});
  if (Programs.empty()) {
    std::printf("three.js: no programs beside the repository\n");
    return 0;
  }

  double T0 = cpuSeconds();
  vglc_bench::BenchClient Client;
  glslang::InitializeProcess();
  double SetUp = cpuSeconds() - T0;
  if (!Client.live()) {
    std::fprintf(stderr, "road: no library context\n");
    return 1;
  }

  unsigned Refused = 0;
  std::string Refusal;
  double Ours = timeRoad(Programs, Repeat, [&](const Program &P) {
    vglc_bench::Measured M = vglc_bench::linkOnce(Client, P.Vert, P.Frag);
    return M.Code == 0 ? std::string() : "link stops: " + M.Stop;
  }, Refused, Refusal);
  unsigned OursRefused = Refused;
  std::string OursRefusal = Refusal;

  std::vector<unsigned> Modules[2];
  double Ref = timeRoad(Programs, Repeat, [&](const Program &P) {
    return glslangRoad(P, Modules);
  }, Refused, Refusal);
  if (Refused) {
    std::fprintf(stderr, "road: the reference failed, stopping: glslang -G %s\n",
                 Refusal.c_str());
    return 1;
  }
  double RefOpt = timeRoad(Programs, Repeat, [&](const Program &P) {
    std::string Why = glslangRoad(P, Modules);
    for (int I = 0; I != 2 && Why.empty(); ++I)
      Why = optimise(Modules[I]);
    return Why;
  }, Refused, Refusal);
  if (Refused) {
    std::fprintf(stderr, "road: the reference failed, stopping: %s\n",
                 Refusal.c_str());
    return 1;
  }
  glslang::FinalizeProcess();

  std::printf("three.js whole road, %zu programs, all in one process (median CPU time "
              "of %u passes; set-up %.1f ms apart):\n",
              Programs.size(), Repeat, SetUp * 1e3);
  std::printf("  the library, compile and link requests to GPU objects: %.1f ms", Ours * 1e3);
  if (OursRefused)
    std::printf(" (%u refused, first %s)", OursRefused, OursRefusal.c_str());
  std::printf("\n  glslang -G: %.1f ms; ratio %.2f\n", Ref * 1e3, Ref > 0 ? Ours / Ref : 0.0);
  std::printf("  glslang -G + spirv-opt -O: %.1f ms; ratio %.2f\n", RefOpt * 1e3,
              RefOpt > 0 ? Ours / RefOpt : 0.0);
  return 0;
}
