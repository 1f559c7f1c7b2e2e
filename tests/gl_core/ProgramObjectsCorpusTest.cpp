//===- ProgramObjectsCorpusTest.cpp - Linked programs to GPU objects ------===//
//
// Every program of a corpus through VGLCLinkProgram with its program binary:
// the conformance cases that should link (ConformanceObjects), their gles3
// programs as glslangValidator's SPIR-V modules (ConformanceSpirvProgramObjects,
// listed apart in tests/gl_core/conformance-spirv-known.txt), the three.js
// programs (ThreeProgramObjects), the same programs as glslangValidator's
// SPIR-V modules (ThreeSpirvProgramObjects) and the compute, geometry and tessellation
// programs of tests/gl_core/programs and tests/gl_core/link/programs
// (OtherStagePrograms). A program's result holds one hardware shader per
// object of its binary, and every object passes the checks of
// CorpusObjects.h:
//   - has the writer's table (56 sorted sections laid end to end);
//   - carries its stage's hardware-shader metadata, accepted by
//     validateMetadataBlock, filled again with status 0 under strict
//     validation, with the SHADER_STATS text of computeShaderStats; the
//     program metadata is accepted too;
//   - lists exactly its code words, and every word the assembly syntax can
//     hold re-assembles to itself through vgpu-mc;
//   - has the same bytes from a second context and, for programs on disk,
//     from a vglcc process.
// A program that fails any of it must be listed in
// tests/gl_core/conformance-objects-known.txt (id, tab, reason); a listed
// program that passes fails the test. While no program of a corpus reaches
// an object the test prints where the links stop and skips.
//
//===----------------------------------------------------------------------===//
#include "ConformanceCases.h"
#include "CorpusObjects.h"
#include "ParallelContexts.h"
#include "ProgramObjects.h"
#include "SpirvConformanceModules.h"
#include "TestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

using namespace vglc_test;
namespace fs = std::filesystem;

namespace {

using Program = CorpusProgram;
using Linked = LinkedProgram;
using Counts = ObjectCounts;

// The objects vglcc writes for the program's files; "" when they equal
// Objects.
std::string processProblem(const Program &P,
                           const std::vector<vglc_tools::ProgramObject> &Objects) {
  static std::atomic<unsigned> Serial{0};
  fs::path Dir = fs::temp_directory_path() /
                 ("vglc-objects-run-" + std::to_string(::getpid()) + "-" +
                  std::to_string(Serial++));
  std::string Cmd = std::string(VGLCC_PATH) + " link -o '" + Dir.string() + "'";
  for (const std::string &F : P.Files)
    Cmd += " '" + F + "'";
  Cmd += " >/dev/null 2>&1";
  int Rc = std::system(Cmd.c_str());
  std::string Problem;
  for (const vglc_tools::ProgramObject &O : Objects) {
    std::string Bytes = readTextFile((Dir / O.Name).string());
    if (Bytes != O.Bytes) {
      Problem = "a vglcc process (exit " + std::to_string(Rc) +
                ") gives other bytes for " + O.Name;
      break;
    }
  }
  fs::remove_all(Dir);
  return Problem;
}

bool atAbsentStep(const std::string &Log) {
  return Log.find("backend passes not available") != std::string::npos ||
         Log.find("link step not available") != std::string::npos;
}

struct Outcome {
  std::string Problem; // "" when the program reached checked objects
  bool Absent = false; // stopped where the road is not built
  Counts C;
  // The listings of the objects checked, to be re-assembled; a difference
  // in one of them comes first.
  ProgramListings Listings;
};

// The program's problem once its listings are back from vgpu-mc.
void takeListings(Outcome &O) {
  if (std::string P = O.Listings.problem(O.C); !P.empty())
    O.Problem = P;
  O.Listings = {};
}

Outcome runProgram(TestClient &Client, void *Ctx, TestClient &Client2,
                   void *Ctx2, const Program &P) {
  Outcome O;
  if (!P.Unlinkable.empty()) {
    O.Problem = P.Unlinkable;
    return O;
  }
  Linked L = linkCorpusProgram(Client, Ctx, P);
  if (!P.ShouldLink) {
    if (L.Compiled && L.Code == 0)
      O.Problem = "links, though glslangValidator refuses it";
    else
      O.Problem = "";
    return O;
  }
  std::string First = L.Log.substr(0, L.Log.find('\n'));
  if (!L.Compiled) {
    O.Problem = "does not compile: " + First;
    return O;
  }
  if (L.Code != 0) {
    O.Absent = atAbsentStep(L.Log);
    std::string Stop = L.Log;
    size_t At = Stop.find("not available");
    if (At != std::string::npos) {
      size_t B = Stop.rfind('\n', At);
      Stop = Stop.substr(B == std::string::npos ? 0 : B + 1);
      Stop = Stop.substr(0, Stop.find('\n'));
    } else {
      Stop = First;
    }
    O.Problem = "link code " + std::to_string(L.Code) + ": " + Stop;
    return O;
  }
  if (std::string Pr = linkedObjectsProblem(L, O.Listings); !Pr.empty()) {
    O.Problem = Pr;
    return O;
  }
  std::vector<vglc_tools::ProgramObject> Objects;
  std::string Error;
  vglc_tools::listProgramObjects(L.Binary.data(), uint32_t(L.Binary.size()),
                                 Objects, Error);
  Linked Again = linkCorpusProgram(Client2, Ctx2, P);
  if (Again.Binary != L.Binary) {
    O.Problem = "a second context gives other bytes";
    return O;
  }
  if (!P.Files.empty())
    O.Problem = processProblem(P, Objects);
  return O;
}

// The backend's meaning checks (enableMeaningChecks) are on unless a tree
// turns them off.
#ifndef VGLC_CORPUS_MEANING_CHECKS
#define VGLC_CORPUS_MEANING_CHECKS 1
#endif

// Every n-th program of Corpus in a sanitizer tree; the plain tree takes
// them all.
template <typename T> std::vector<T> sampled(std::vector<T> Corpus) {
#ifdef VGLC_CORPUS_SAMPLE_STEP
  std::vector<T> Some;
  for (size_t I = 0; I < Corpus.size(); I += VGLC_CORPUS_SAMPLE_STEP)
    Some.push_back(std::move(Corpus[I]));
  return Some;
#else
  return Corpus;
#endif
}

const char *const ObjectsKnown = "/tests/gl_core/conformance-objects-known.txt";

// Checks every program of Corpus, Workers links at a time; with Sampled
// false the sanitizer tree's sample is taken here. Programs that fail are
// listed in KnownList (a path under the source tree).
void runCorpus(const char *Name, const std::vector<Program> &Corpus,
               bool Sampled = false, const char *KnownList = ObjectsKnown,
               unsigned Workers = 6) {
  if (Corpus.empty())
    GTEST_SKIP() << "no " << Name << " corpus beside the repository";
  const std::vector<Program> Programs = Sampled ? Corpus : sampled(Corpus);
  ASSERT_TRUE(validateSimplePipeline())
      << "the library has no option vgpu-validate-simple";
  if (VGLC_CORPUS_MEANING_CHECKS) {
    ASSERT_TRUE(enableMeaningChecks())
        << "the library has no option vgpu-meaning-checks";
  }
  std::map<std::string, std::string> Known =
      loadReasonList(std::string(VGLC_SOURCE_DIR) + KnownList, '\t');
  std::vector<Outcome> Out(Programs.size());
  std::vector<char> Ran(Programs.size(), 0);
  // Each worker has a second context for the second link.
  runWorkers(
      Programs.size(),
      [&](auto &Next) {
        TestClient A, B;
        A.answerAsTypicalDevice();
        B.answerAsTypicalDevice();
        void *CA = VGLCCreateContext(&A.interface());
        void *CB = VGLCCreateContext(&B.interface());
        for (size_t I; CA && CB && (I = Next()) < Programs.size();) {
          Out[I] = runProgram(A, CA, B, CB, Programs[I]);
          Ran[I] = 1;
        }
        if (CA)
          VGLCDestroyContext(CA);
        if (CB)
          VGLCDestroyContext(CB);
      },
      Workers);
  // A worker without its contexts leaves its programs unchecked.
  ASSERT_EQ(std::count(Ran.begin(), Ran.end(), 1), std::ptrdiff_t(Ran.size()))
      << "a worker could not create its contexts";
  // The listings back through vgpu-mc, up to 32 of one chip a process.
  std::vector<ProgramListings *> Pending;
  for (Outcome &O : Out)
    Pending.push_back(&O.Listings);
  reassembleListings(Pending);
  for (Outcome &O : Out)
    takeListings(O);

  size_t Made = 0, Absent = 0, Listed = 0;
  Counts Total;
  std::vector<std::string> Unexpected, AtAbsentStep, Stale;
  std::map<std::string, size_t> Stops;
  for (size_t I = 0; I != Programs.size(); ++I) {
    const Outcome &O = Out[I];
    bool IsListed = Known.count(Programs[I].Id) != 0;
    Listed += IsListed;
    Total.Words += O.C.Words;
    Total.Inexpressible += O.C.Inexpressible;
    if (O.Problem.empty()) {
      Made += Programs[I].ShouldLink;
      if (IsListed)
        Stale.push_back(Programs[I].Id);
      continue;
    }
    Absent += O.Absent;
    if (O.Absent)
      ++Stops[O.Problem];
    if (!IsListed)
      (O.Absent ? AtAbsentStep : Unexpected)
          .push_back(Programs[I].Id + ": " + O.Problem);
  }
  std::printf("%s: %zu/%zu programs to objects, %zu words re-assembled, %zu "
              "not expressible, %zu known\n",
              Name, Made, Programs.size(), Total.Words, Total.Inexpressible,
              Listed);
  std::fflush(stdout);
  EXPECT_TRUE(Unexpected.empty())
      << Unexpected.size() << " programs fail and are not listed:\n"
      << idLines(Unexpected);
  if (Made == 0 && Absent != 0) {
    std::string Where;
    for (const auto &[Stop, N] : Stops)
      Where += "  " + std::to_string(N) + " x " + Stop + "\n";
    GTEST_SKIP() << "no program of " << Name
                 << " reaches an object yet; the links stop where the road "
                    "is not built:\n"
                 << Where;
  }
  EXPECT_TRUE(AtAbsentStep.empty())
      << AtAbsentStep.size() << " programs stop where the road is not built "
      << "and are not listed:\n"
      << idLines(AtAbsentStep);
  EXPECT_TRUE(Stale.empty())
      << Stale.size() << " listed programs pass; remove them:\n"
      << idLines(Stale);
}

#ifdef VGLC_CONFORMANCE_OBJECTS
std::vector<Program> conformancePrograms(const char *File) {
  return conformanceCorpusPrograms(File);
}

TEST(ConformanceObjects, Gles2) { runCorpus("gles2", conformancePrograms("gles2.jsonl")); }
TEST(ConformanceObjects, Gles3) { runCorpus("gles3", conformancePrograms("gles3.jsonl")); }

unsigned envNumber(const char *Name, unsigned Default) {
  const char *V = std::getenv(Name);
  return V && *V ? unsigned(std::strtoul(V, nullptr, 10)) : Default;
}

// The gles3 programs of conformancePrograms as glslang's SPIR-V modules
// (-G, automatic locations and bindings, the 3.00 texts read as 3.10), the
// Shard-th of every Shards of them. Texts without "#version 300 es" have
// no SPIR-V route. A program with a stage glslang refuses keeps that as its
// problem. Modules are kept in the build tree between runs.
std::vector<Program> conformanceSpirvPrograms(unsigned Shard, unsigned Shards) {
  std::vector<Program> Mine;
  if (!haveGlslang())
    return Mine;
  std::vector<Program> All = conformancePrograms("gles3.jsonl");
  for (size_t I = Shard; I < All.size(); I += Shards) {
    bool Route = !All[I].Shaders.empty();
    for (const auto &S : All[I].Shaders)
      Route &= S.second.find("#version 300 es") != std::string::npos;
    if (Route)
      Mine.push_back(std::move(All[I]));
  }
  Mine = sampled(std::move(Mine));
  const char *const Stages[6] = {"vert", "tesc", "tese", "geom", "frag", "comp"};
  std::vector<std::pair<std::string, std::string>> Texts;
  for (const Program &P : Mine)
    for (const auto &[Stage, Text] : P.Shaders)
      Texts.push_back({Stages[Stage < 6 ? Stage : 0], Text});
  std::vector<std::vector<uint32_t>> Modules = cachedGlslangModules(
      Texts,
      std::string(VGLC_BINARY_DIR) + "/tests/gl_core/spirv-conformance-modules",
      "-G --aml --amb --glsl-version 310es", 8);
  size_t K = 0;
  for (Program &P : Mine) {
    P.Id = "spirv/" + P.Id;
    P.Spirv = true;
    for (auto &[Stage, Text] : P.Shaders) {
      const std::vector<uint32_t> &W = Modules[K++];
      if (W.empty() && P.Unlinkable.empty())
        P.Unlinkable = std::string("glslangValidator refuses the ") +
                       Stages[Stage < 6 ? Stage : 0] + " stage";
      Text.assign(reinterpret_cast<const char *>(W.data()), 4 * W.size());
    }
  }
  return Mine;
}

// One shard (VGLC_SPIRV_SHARD of VGLC_SPIRV_SHARDS) a process.
TEST(ConformanceSpirvProgramObjects, Gles3) {
  unsigned Shards = std::max(1u, envNumber("VGLC_SPIRV_SHARDS", 1));
  unsigned Shard = envNumber("VGLC_SPIRV_SHARD", 0);
  ASSERT_LT(Shard, Shards);
  runCorpus("gles3-spirv", conformanceSpirvPrograms(Shard, Shards), true,
            "/tests/gl_core/conformance-spirv-known.txt");
}
#else
std::vector<Program> threePrograms() { return threeCorpusPrograms(); }

// The three.js programs as glslang's modules, written beside the build for
// the vglcc process; none without glslangValidator or the corpus.
std::vector<Program> threeSpirvPrograms() {
  std::string Dir = std::string(VGLC_SHARED_DIR) + "/bench/three";
  if (!fs::is_directory(Dir) || !haveGlslang())
    return {};
  std::string Work = std::string(VGLC_BINARY_DIR) + "/tests/gl_core/spirv-three-objects";
  std::vector<std::string> Refused;
  std::vector<SpirvConformanceModule> Modules = glslangStageModules(
      Dir, Work + "/glslang",
      "-G --aml --amb --glsl-version 310es -Daverage=average_", &Refused);
  EXPECT_TRUE(Refused.empty()) << Refused.front();
  std::map<std::string, std::map<std::string, const SpirvConformanceModule *>>
      Stages;
  for (const SpirvConformanceModule &M : Modules)
    Stages[fs::path(M.caseId).stem().string()][M.stage] = &M;
  fs::create_directories(Work + "/modules");
  std::vector<Program> Out;
  for (const auto &[Name, ByStage] : Stages) {
    if (!ByStage.count("vert") || !ByStage.count("frag"))
      continue;
    Program P;
    P.Id = "three-spirv/" + Name;
    P.Spirv = true;
    for (const char *Ext : {"vert", "frag"}) {
      const std::vector<uint32_t> &W = ByStage.at(Ext)->words;
      std::string Bytes(reinterpret_cast<const char *>(W.data()),
                        4 * W.size());
      std::string File = Work + "/modules/" + Name + "." + Ext;
      std::ofstream(File, std::ios::binary) << Bytes;
      P.Shaders.push_back({std::string(Ext) == "vert" ? 0u : 4u, Bytes});
      P.Files.push_back(File);
    }
    Out.push_back(std::move(P));
  }
  return Out;
}

const char *const StageExtensions[6] = {"vert", "tesc", "tese",
                                        "geom", "frag", "comp"};

// One directory per program; a file "glslang-verdict" holding "refuse"
// marks a program that glslangValidator does not link.
std::vector<Program> stagePrograms() {
  std::vector<Program> Out;
  for (const char *Root : {"programs", "link/programs"}) {
    fs::path Base = fs::path(VGLC_SOURCE_DIR) / "tests/gl_core" / Root;
    if (!fs::exists(Base))
      continue;
    std::vector<fs::path> Dirs;
    for (const auto &E : fs::directory_iterator(Base))
      if (E.is_directory())
        Dirs.push_back(E.path());
    std::sort(Dirs.begin(), Dirs.end());
    for (const fs::path &D : Dirs) {
      Program P;
      P.Id = std::string(Root) + "/" + D.filename().string();
      std::vector<std::pair<uint32_t, fs::path>> Files;
      for (const auto &E : fs::directory_iterator(D)) {
        std::string Ext = E.path().extension().string();
        if (E.path().filename() == "glslang-verdict")
          P.ShouldLink = readTextFile(E.path().string()).rfind("refuse", 0) != 0;
        else if (Ext.size() > 1)
          for (uint32_t S = 0; S != 6; ++S)
            if (Ext.substr(1) == StageExtensions[S])
              Files.push_back({S, E.path()});
      }
      std::sort(Files.begin(), Files.end());
      for (const auto &[S, F] : Files) {
        P.Shaders.push_back({S, readTextFile(F.string())});
        P.Files.push_back(F.string());
      }
      Out.push_back(std::move(P));
    }
  }
  return Out;
}

// ES shaders reach SPIR-V from version 310 on: older texts have no SPIR-V
// route.
bool spirvVersion(const std::string &File) {
  std::ifstream In(File);
  std::string Line;
  while (std::getline(In, Line))
    if (Line.find("#version") != std::string::npos)
      return std::atoi(Line.c_str() + Line.find("#version") + 8) >= 310;
  return false;
}

// The programs of stagePrograms that glslang links, as glslang's SPIR-V
// modules (-G, automatic locations and bindings): every program the GLSL
// route links links by the SPIR-V route too, or is listed with its reason.
std::vector<Program> stageSpirvPrograms() {
  if (!haveGlslang())
    return {};
  std::string Work = std::string(VGLC_BINARY_DIR) + "/tests/gl_core/spirv-stage-objects";
  std::vector<Program> Out;
  for (const Program &G : stagePrograms()) {
    if (!G.ShouldLink || G.Files.empty() || !spirvVersion(G.Files.front()))
      continue;
    std::string Name = fs::path(G.Id).filename().string();
    std::vector<std::string> Refused;
    std::vector<SpirvConformanceModule> Modules = glslangStageModules(
        fs::path(G.Files.front()).parent_path().string(),
        Work + "/glslang/" + Name, "-G --aml --amb", &Refused);
    EXPECT_TRUE(Refused.empty()) << G.Id << ": " << Refused.front();
    if (Modules.size() != G.Shaders.size())
      continue;
    Program P;
    P.Id = "spirv/" + G.Id;
    P.Spirv = true;
    fs::create_directories(Work + "/modules/" + Name);
    std::sort(Modules.begin(), Modules.end(),
              [](const SpirvConformanceModule &A,
                 const SpirvConformanceModule &B) {
                return A.interfaceStage < B.interfaceStage;
              });
    for (const SpirvConformanceModule &M : Modules) {
      std::string Bytes(reinterpret_cast<const char *>(M.words.data()),
                        4 * M.words.size());
      std::string File = Work + "/modules/" + Name + "/" + Name + "." + M.stage;
      std::ofstream(File, std::ios::binary) << Bytes;
      P.Shaders.push_back({M.interfaceStage, Bytes});
      P.Files.push_back(File);
    }
    Out.push_back(std::move(P));
  }
  return Out;
}

TEST(ThreeProgramObjects, EveryProgram) { runCorpus("three", threePrograms()); }
TEST(OtherStagePrograms, EveryProgram) { runCorpus("programs", stagePrograms()); }
TEST(OtherStageSpirvPrograms, EveryProgram) {
  runCorpus("programs-spirv", stageSpirvPrograms());
}
TEST(ThreeSpirvProgramObjects, EveryProgram) {
  runCorpus("three-spirv", threeSpirvPrograms());
}
#endif

} // namespace
