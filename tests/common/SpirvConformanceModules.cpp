//===- SpirvConformanceModules.cpp - glslang modules of the cases --------===//
#include "SpirvConformanceModules.h"

#include "ConformanceCases.h"
#include "WorkerThreads.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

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

// Make(I) for each I below N, Jobs at a time, the results in order.
template <typename MakeFn>
std::vector<SpirvConformanceModule> inBatches(size_t N, unsigned Jobs,
                                              MakeFn Make) {
  std::vector<SpirvConformanceModule> All(N);
  const size_t Step = std::max(1u, Jobs);
  for (size_t First = 0; First < N; First += Step) {
    std::vector<std::future<SpirvConformanceModule>> Batch;
    for (size_t I = First; I < N && I < First + Step; ++I)
      Batch.push_back(std::async(std::launch::async, Make, I));
    for (size_t K = 0; K < Batch.size(); ++K)
      All[First + K] = Batch[K].get();
  }
  return All;
}

} // namespace

std::vector<SpirvConformanceModule>
vglc_test::spirvConformanceModules(const std::string &WorkDir,
                                   unsigned CaseStep, unsigned VariantStep,
                                   unsigned Slice, unsigned Slices,
                                   bool OptimiseAll, unsigned Jobs) {
  std::vector<SpirvConformanceModule> Modules;
  std::string Dir = conformanceDir();
  if (Dir.empty() || !haveGlslang())
    return Modules;
  std::filesystem::remove_all(WorkDir);
  std::filesystem::create_directories(WorkDir);
  std::vector<ConformanceCase> Cases =
      loadConformanceCases(Dir + "/gles3.jsonl");
  bool Opt = (VariantStep || OptimiseAll) && run("spirv-opt --version");
  // The stages to translate, in the order of the result; the processes run
  // side by side below.
  struct Stage {
    SpirvConformanceModule M;
    bool Variants = false;
    // glslang's words, then those of "-O" and "--strip-debug".
    std::vector<uint32_t> Words[3];
  };
  std::vector<Stage> Work;
  unsigned Index = 0, Stages = 0;
  for (const ConformanceCase &C : Cases) {
    unsigned Line = Index++;
    if (CaseStep > 1 && Line % CaseStep != 0)
      continue;
    if (C.expect != "pass" && C.expect != "build_successful")
      continue;
    if (Slices > 1 && (Line / std::max(CaseStep, 1u)) % Slices != Slice) {
      // Another slice's stages still count for the variant step.
      for (const auto &Program : C.programs)
        for (const auto &[Stage, Texts] : Program.stages)
          if (Stage == "vert" || Stage == "frag")
            Stages += unsigned(Texts.size());
      continue;
    }
    for (size_t P = 0; P < C.programs.size(); ++P)
      for (const auto &[Name, Texts] : C.programs[P].stages) {
        if (Name != "vert" && Name != "frag")
          continue;
        for (size_t I = 0; I < Texts.size(); ++I) {
          Stage S;
          S.Variants = Opt && VariantStep && Stages++ % VariantStep == 0;
          SpirvConformanceModule &M = S.M;
          M.caseId = C.id;
          M.stage = Name;
          M.interfaceStage = interfaceStage(Name);
          M.name = C.id + "." + std::to_string(P) + "_" + std::to_string(I) +
                   "." + Name;
          // File names are ours; the case id only names the module.
          std::ofstream(WorkDir + "/m" + std::to_string(Work.size()) + "." +
                            Name,
                        std::ios::binary)
              << Texts[I];
          Work.push_back(std::move(S));
        }
      }
  }

  const char *const Variants[2] = {"opt", "strip"};
  auto translate = [&](size_t K) {
    Stage &S = Work[K];
    std::string Base = WorkDir + "/m" + std::to_string(K) + "." + S.M.stage;
    if (!run("glslangValidator -G --aml --amb --glsl-version 310es -o '" +
             Base + ".spv' '" + Base + "'"))
      return;
    S.Words[0] = readWords(Base + ".spv");
    if (S.Words[0].empty())
      return;
    for (unsigned V = 0; V != 2; ++V) {
      bool Optimise = V == 0;
      if (!S.Variants && !(Optimise && OptimiseAll))
        continue;
      std::string Out = Base + "." + Variants[V] + ".spv";
      std::string Flag = Optimise ? "-O" : "--strip-debug";
      if (run("spirv-opt " + Flag + " '" + Base + ".spv' -o '" + Out + "'"))
        S.Words[1 + V] = readWords(Out);
    }
  };
  runInParallel(Work.size(), translate, Jobs);

  for (Stage &S : Work) {
    if (S.Words[0].empty())
      continue;
    S.M.words = std::move(S.Words[0]);
    Modules.push_back(S.M);
    for (unsigned V = 0; V != 2; ++V) {
      if (S.Words[1 + V].empty())
        continue;
      SpirvConformanceModule Variant = S.M;
      Variant.variant = Variants[V];
      Variant.name = S.M.name + "." + Variants[V];
      Variant.words = std::move(S.Words[1 + V]);
      Modules.push_back(std::move(Variant));
    }
  }
  return Modules;
}

std::vector<SpirvConformanceModule>
vglc_test::glslangStageModules(const std::string &Dir,
                               const std::string &WorkDir,
                               const std::string &Flags,
                               std::vector<std::string> *Refused,
                               unsigned Jobs) {
  std::vector<SpirvConformanceModule> Modules;
  std::error_code EC;
  if (!std::filesystem::is_directory(Dir, EC) || !haveGlslang())
    return Modules;
  std::vector<std::filesystem::path> Files;
  for (const auto &E : std::filesystem::directory_iterator(Dir, EC)) {
    std::string Ext = E.path().extension().string();
    bool Stage = Ext == ".vert" || Ext == ".tesc" || Ext == ".tese" ||
                 Ext == ".geom" || Ext == ".frag" || Ext == ".comp";
    if (E.is_regular_file() && Stage)
      Files.push_back(E.path());
  }
  std::sort(Files.begin(), Files.end());
  std::filesystem::remove_all(WorkDir);
  std::filesystem::create_directories(WorkDir);
  // glslang reads a copy under a name of ours.
  auto compile = [&](size_t I) {
    std::string Stage = Files[I].extension().string().substr(1);
    std::string Base = WorkDir + "/s" + std::to_string(I) + "." + Stage;
    std::filesystem::copy_file(Files[I], Base,
                               std::filesystem::copy_options::overwrite_existing);
    SpirvConformanceModule M;
    M.caseId = M.name = Files[I].filename().string();
    M.stage = Stage;
    M.interfaceStage = interfaceStage(Stage);
    if (run("glslangValidator " + Flags + " -o '" + Base + ".spv' '" + Base +
            "'"))
      M.words = readWords(Base + ".spv");
    return M;
  };
  for (SpirvConformanceModule &M : inBatches(Files.size(), Jobs, compile)) {
    if (M.words.empty()) {
      if (Refused)
        Refused->push_back(M.name);
      continue;
    }
    Modules.push_back(std::move(M));
  }
  return Modules;
}

std::vector<SpirvConformanceModule>
vglc_test::optimisedModules(const std::vector<SpirvConformanceModule> &Modules,
                            const std::string &WorkDir,
                            std::vector<std::string> *Refused, unsigned Jobs) {
  std::vector<SpirvConformanceModule> Out;
  if (Modules.empty() || !run("spirv-opt --version"))
    return Out;
  std::filesystem::remove_all(WorkDir);
  std::filesystem::create_directories(WorkDir);
  auto optimise = [&](size_t I) {
    std::string Base = WorkDir + "/o" + std::to_string(I);
    SpirvConformanceModule M = Modules[I];
    M.variant = "opt";
    M.name += ".opt";
    {
      std::ofstream File(Base + ".spv", std::ios::binary);
      File.write(reinterpret_cast<const char *>(Modules[I].words.data()),
                 std::streamsize(Modules[I].words.size() * 4));
    }
    M.words.clear();
    // glslang's OpenGL modules keep booleans in uniform storage, which
    // spirv-opt's own validation refuses: the caller validates the result.
    if (run("spirv-opt --skip-validation -O '" + Base + ".spv' -o '" + Base +
            ".opt.spv'"))
      M.words = readWords(Base + ".opt.spv");
    return M;
  };
  for (SpirvConformanceModule &M : inBatches(Modules.size(), Jobs, optimise)) {
    if (!M.words.empty())
      Out.push_back(std::move(M));
    else if (Refused)
      Refused->push_back(M.name);
  }
  return Out;
}

namespace {

uint64_t fnv1a(const std::string &Bytes, uint64_t H = 1469598103934665603ull) {
  for (unsigned char C : Bytes)
    H = (H ^ C) * 1099511628211ull;
  return H;
}

std::string readBytes(const std::string &Path, bool &Ok) {
  std::ifstream In(Path, std::ios::binary);
  Ok = bool(In);
  return std::string((std::istreambuf_iterator<char>(In)),
                     std::istreambuf_iterator<char>());
}

// Writes Bytes to Path through a file of its own, renamed into place, so
// that a reader sees the whole file or none.
bool writeInPlace(const std::string &Path, const std::string &Bytes,
                  const std::string &Unique) {
  std::string Tmp = Path + ".tmp" + Unique;
  {
    std::ofstream Out(Tmp, std::ios::binary);
    Out << Bytes;
    if (!Out)
      return false;
  }
  std::error_code EC;
  std::filesystem::rename(Tmp, Path, EC);
  return !EC;
}

} // namespace

std::vector<std::vector<uint32_t>> vglc_test::cachedGlslangModules(
    const std::vector<std::pair<std::string, std::string>> &Stages,
    const std::string &CacheDir, const std::string &Flags, unsigned Jobs) {
  std::vector<std::vector<uint32_t>> Out(Stages.size());
  if (Stages.empty() || !haveGlslang())
    return Out;
  std::error_code DirEC;
  std::filesystem::create_directories(CacheDir, DirEC);
  auto make = [&](size_t I) {
    std::error_code EC;
    const auto &[Stage, Text] = Stages[I];
    char Key[17];
    std::snprintf(Key, sizeof(Key), "%016llx",
                  (unsigned long long)fnv1a(Text, fnv1a(Flags + '\0' + Stage +
                                                        '\0')));
    std::string Base = CacheDir + "/" + Key;
    std::string Source = Base + "." + Stage;
    bool Ok = false;
    if (readBytes(Source, Ok) == Text && Ok) {
      std::vector<uint32_t> Words = readWords(Base + ".spv");
      bool Refused = false;
      readBytes(Base + ".refused", Refused);
      if (!Words.empty() || Refused) {
        Out[I] = std::move(Words);
        return;
      }
    }
    std::ostringstream Unique;
    Unique << '.' << ::getpid() << '.' << std::this_thread::get_id();
    // glslang takes the stage from the file's extension.
    std::string Work = Base + Unique.str();
    std::string Input = Work + "." + Stage;
    if (!writeInPlace(Input, Text, ""))
      return;
    int Rc = std::system(("glslangValidator " + Flags + " -o '" + Work +
                          ".spv' '" + Input + "' >/dev/null 2>&1")
                             .c_str());
    std::filesystem::remove(Input, EC);
    bool Made = Rc == 0;
    if (Made) {
      Out[I] = readWords(Work + ".spv");
      Made = !Out[I].empty();
    }
    if (Made) {
      std::filesystem::rename(Work + ".spv", Base + ".spv", EC);
      Made = !EC;
    }
    std::filesystem::remove(Work + ".spv", EC);
    // A refusal is kept only when glslang itself answered it.
    bool Refused = Rc != -1 && WIFEXITED(Rc) && WEXITSTATUS(Rc) != 0;
    if (Refused && !writeInPlace(Base + ".refused", "", Unique.str()))
      return;
    // The text goes last: a reader that finds it finds its result.
    if (Made || Refused)
      writeInPlace(Source, Text, Unique.str());
  };
  runInParallel(Stages.size(), make, Jobs);
  return Out;
}
