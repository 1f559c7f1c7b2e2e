//===- SpirvConformanceModules.cpp - glslang modules of the cases --------===//
#include "SpirvConformanceModules.h"

#include "ConformanceCases.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace vglc_test;

bool vglc_test::haveGlslang() {
  return std::system("glslangValidator --version >/dev/null 2>&1") == 0;
}

namespace {

std::vector<uint32_t> readWords(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::string Bytes((std::istreambuf_iterator<char>(In)),
                    std::istreambuf_iterator<char>());
  std::vector<uint32_t> W(Bytes.size() / 4);
  if (Bytes.size() % 4 == 0 && !W.empty())
    std::memcpy(W.data(), Bytes.data(), Bytes.size());
  else
    W.clear();
  return W;
}

// Runs Command (its paths are ours: no client text reaches the shell).
bool run(const std::string &Command) {
  return std::system((Command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

std::vector<SpirvConformanceModule>
vglc_test::spirvConformanceModules(const std::string &WorkDir,
                                   unsigned CaseStep, unsigned VariantStep) {
  std::vector<SpirvConformanceModule> Modules;
  std::string Dir = conformanceDir();
  if (Dir.empty() || !haveGlslang())
    return Modules;
  std::filesystem::remove_all(WorkDir);
  std::filesystem::create_directories(WorkDir);
  std::vector<ConformanceCase> Cases =
      loadConformanceCases(Dir + "/gles3.jsonl");
  bool Opt = VariantStep && run("spirv-opt --version");
  unsigned Index = 0, Stages = 0;
  for (const ConformanceCase &C : Cases) {
    unsigned Line = Index++;
    if (CaseStep > 1 && Line % CaseStep != 0)
      continue;
    if (C.expect != "pass" && C.expect != "build_successful")
      continue;
    for (size_t P = 0; P < C.programs.size(); ++P)
      for (const auto &[Stage, Texts] : C.programs[P].stages) {
        if (Stage != "vert" && Stage != "frag")
          continue;
        for (size_t I = 0; I < Texts.size(); ++I) {
          SpirvConformanceModule M;
          M.caseId = C.id;
          M.stage = Stage;
          M.interfaceStage = interfaceStage(Stage);
          M.name = C.id + "." + std::to_string(P) + "_" + std::to_string(I) +
                   "." + Stage;
          // File names are ours; the case id only names the module.
          std::string Base = WorkDir + "/m" + std::to_string(Modules.size()) +
                             "." + Stage;
          std::ofstream(Base, std::ios::binary) << Texts[I];
          if (!run("glslangValidator -G --aml --amb --glsl-version 310es -o '" +
                   Base + ".spv' '" + Base + "'"))
            continue;
          M.words = readWords(Base + ".spv");
          if (M.words.empty())
            continue;
          bool Variants = Opt && Stages++ % VariantStep == 0;
          Modules.push_back(M);
          if (!Variants)
            continue;
          for (const char *V : {"opt", "strip"}) {
            std::string Out = Base + "." + V + ".spv";
            std::string Flag = std::strcmp(V, "opt") == 0 ? "-O" : "--strip-debug";
            if (!run("spirv-opt " + Flag + " '" + Base + ".spv' -o '" + Out +
                     "'"))
              continue;
            SpirvConformanceModule Variant = M;
            Variant.variant = V;
            Variant.name = M.name + "." + V;
            Variant.words = readWords(Out);
            if (!Variant.words.empty())
              Modules.push_back(std::move(Variant));
          }
        }
      }
  }
  return Modules;
}
