//===- EncoderLinkCorpusTest.cpp - Linked programs into GPU objects -------===//
//
// Every three.js program and every conformance case that should link,
// compiled and linked through VGLCLinkProgram, asked for its program
// binary: each hardware shader it carries must be a GPU object laid out as
// written (56 sorted entries end to end, fixed-size sections of count x
// element size, the object ending with section 55, a code section of 8
// bytes a word holding as many words as the encoder emitted, as
// "vgpu-encoder-counts" reports them), with no ENCODE FATAL ERROR on the way,
// the machine verifier clean after every pass of either pipeline and the
// simple pipeline's objects validated, and the same bytes from a
// second context and, for three.js, from a vglcc process. A program that
// does not get there must be listed in encoder-corpus-known.txt
// ("three/<program>" or the case id, a tab, the reason); a listed program
// that gets there fails the test.
//
//===----------------------------------------------------------------------===//
#include "VGPUEncoderTestSupport.h"
#include "VGPUSelectorTestSupport.h"

#include "gl_core/ProgramBinary.h"

#include "ConformanceCases.h"
#include "InterfaceSweep.h"
#include "ParallelContexts.h"
#include "ReleaseCompileResult.h"
#include "ScopedTempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

using namespace vglc_test;

namespace {

struct LinkProgram {
  std::string Id;
  std::string Name; // the file name without its extension
  std::vector<std::pair<uint32_t, std::string>> Stages;
  bool Separable = false;
};

std::vector<LinkProgram> threeLinkPrograms() {
  std::map<std::string, LinkProgram> ByName;
  for (const ApplicationShader &S : threeShaders()) {
    std::string Base = S.name.substr(0, S.name.rfind('.'));
    LinkProgram &P = ByName[Base];
    P.Id = "three/" + Base;
    P.Name = Base;
    P.Stages.push_back({S.stage, readTextFile(S.path)});
  }
  std::vector<LinkProgram> Out;
  for (auto &[Name, P] : ByName)
    Out.push_back(std::move(P));
  return Out;
}

// The conformance cases that should link (those glslangValidator
// disagrees on left out), one program each.
std::vector<LinkProgram> conformanceLinkPrograms(const char *File) {
  std::vector<LinkProgram> Out;
  std::string Dir = conformanceDir();
  if (Dir.empty())
    return Out;
  std::map<std::string, std::string> Disagreements = loadReasonList(
      std::string(VGLC_SOURCE_DIR) +
          "/tests/gl_core/conformance-known-disagreements.txt",
      '\t');
  for (const ConformanceCase &C : loadConformanceCases(Dir + "/" + File)) {
    if ((C.expect != "pass" && C.expect != "build_successful") ||
        Disagreements.count(C.id))
      continue;
    for (size_t K = 0; K != C.programs.size(); ++K) {
      LinkProgram P;
      P.Id = C.id + (C.programs.size() > 1 ? "#" + std::to_string(K) : "");
      P.Separable = C.separable;
      for (const auto &[Stage, Texts] : C.programs[K].stages)
        for (const std::string &T : Texts)
          P.Stages.push_back({interfaceStage(Stage), T});
      Out.push_back(std::move(P));
    }
  }
  return Out;
}

struct Linked {
  std::string Problem;
  std::vector<std::string> Objects;
  // The words the encoder wrote into each object's code, in object order.
  std::vector<size_t> Emitted;
};

// The counts of the "encoder: N instructions emitted" lines of Log.
std::vector<size_t> emittedCounts(const std::string &Log) {
  std::vector<size_t> Out;
  static const char Head[] = "encoder: ";
  for (size_t At = Log.find(Head); At != std::string::npos;
       At = Log.find(Head, At + 1)) {
    const char *Start = Log.c_str() + At + sizeof(Head) - 1;
    char *End = nullptr;
    unsigned long N = std::strtoul(Start, &End, 10);
    if (End != Start && std::string(End).rfind(" instructions emitted", 0) == 0)
      Out.push_back(N);
  }
  return Out;
}

std::string firstLine(const std::string &Text) {
  return Text.substr(0, Text.find('\n'));
}

// Compiles and links P on Ctx; the objects of its program binary in order.
Linked linkToObjects(TestClient &Client, void *Ctx, const LinkProgram &P) {
  Linked Out;
  std::vector<VGLC_COMPILETOIR_RESULT> Results;
  std::vector<VGLC_SRCSHADER_IRSHADER> Shaders;
  for (const auto &[Stage, Text] : P.Stages) {
    SweepJob J{P.Id, Stage, Text};
    VGLC_COMPILETOIR_RESULT R{};
    unsigned Code = compileSweepJob(Ctx, J, R);
    Results.push_back(R);
    if (Code != 0 || !R.irShader) {
      Out.Problem = "a stage does not compile";
      break;
    }
    VGLC_SRCSHADER_IRSHADER S{};
    S.options.allVGLCOptions[0] = 1u << 13;
    S.irShader = R.irShader;
    Shaders.push_back(S);
  }
  if (Out.Problem.empty()) {
    std::vector<VGLC_SRCSHADER_IRSHADER *> List;
    for (VGLC_SRCSHADER_IRSHADER &S : Shaders)
      List.push_back(&S);
    VGLC_LINKPROGRAM_DATA Data{};
    Data.flags |= VGLC_LINK_PROGRAM_BINARY;
    if (P.Separable)
      Data.flags |= VGLC_LINK_SSO;
    VGLC_LINKPROGRAM_RESULT Result{};
    unsigned Code = VGLCLinkProgram(Ctx, unsigned(List.size()), List.data(),
                                    &Data, &Result);
    std::string Log = Result.infoLog ? VGLCInfoLogText(Result.infoLog) : "";
    vglc::ProgramBinaryContents Contents;
    if (Log.find("ENCODE FATAL ERROR") != std::string::npos)
      Out.Problem = Log.substr(Log.find("ENCODE FATAL ERROR"));
    else if (Code != 0)
      Out.Problem = "link code " + std::to_string(Code) + ": " + firstLine(Log);
    else if (!Result.programBinary ||
             vglc::readProgramBinary(Result.programBinary,
                                     Result.programBinarySize, Contents))
      Out.Problem = "no readable program binary";
    else if (Contents.Shaders.size() != Result.word0)
      Out.Problem = std::to_string(Contents.Shaders.size()) + " objects for " +
                    std::to_string(Result.word0) + " hardware shaders";
    else
      for (const vglc::ProgramBinaryShader &S : Contents.Shaders)
        Out.Objects.emplace_back(static_cast<const char *>(S.Object.Data),
                                 S.Object.Size);
    Out.Emitted = emittedCounts(Log);
    Out.Problem = firstLine(Out.Problem);
    VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
    freeVGLCLinkResult(&All, Result);
  }
  for (const VGLC_COMPILETOIR_RESULT &R : Results)
    releaseCompileResult(Client, R);
  return Out;
}

// "" when Obj keeps the object's table invariants and has code, one word
// for each of the Emitted instructions.
std::string objectProblem(const std::string &Obj, size_t Emitted) {
  std::vector<uint8_t> Bytes(Obj.begin(), Obj.end());
  if (std::string P = vgpu_test::objectTableProblem(Bytes); !P.empty())
    return P;
  const uint8_t *H = Bytes.data();
  if (vcc::readObjectWord(H) != 31 || vcc::readObjectWord(H + 4) != 10)
    return "header words " + std::to_string(vcc::readObjectWord(H)) + ", " +
           std::to_string(vcc::readObjectWord(H + 4));
  vcc::ShaderObjectReader R(Bytes.data(), Bytes.size());
  vcc::ShaderObjectSectionEntry Code;
  if (!R.findSection(vcc::SECT_SHADER_CODE, Code) || !Code.count)
    return "no code";
  if (Code.size != 8 * Code.count)
    return "code section of " + std::to_string(Code.size) + " bytes for " +
           std::to_string(Code.count) + " words";
  if (Code.count != Emitted)
    return "code count " + std::to_string(Code.count) + " for " +
           std::to_string(Emitted) + " instructions emitted";
  return "";
}

std::string readFileBytes(const std::string &Path) {
  std::ifstream F(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(F)),
                     std::istreambuf_iterator<char>());
}

// The objects vglcc link -o writes for P in a process of its own.
std::vector<std::string> processObjects(const std::string &Dir,
                                        const LinkProgram &P, size_t Count) {
  std::string Out = Dir + "/" + P.Name;
  std::string Cmd = std::string(VGLCC_PATH) + " link -o '" + Out + "'";
  for (const auto &[Stage, Text] : P.Stages) {
    std::string Src = Dir + "/" + P.Name + (Stage == 0 ? ".vert" : ".frag");
    std::ofstream(Src, std::ios::binary) << Text;
    Cmd += " '" + Src + "'";
  }
  Cmd += " >/dev/null 2>&1";
  std::vector<std::string> Objects;
  if (std::system(Cmd.c_str()) != 0)
    return Objects;
  static const char *const Stages[] = {"VS", "PS", "CS", "GS", "HS", "DS"};
  for (size_t I = 0; I != Count; ++I)
    for (const char *S : Stages)
      for (const char *Suffix : {"", "-binning"}) {
        std::string F = Out + "/" + std::to_string(I) + "-" + S + Suffix + ".o";
        if (std::ifstream(F).good())
          Objects.push_back(readFileBytes(F));
      }
  return Objects;
}

// Links every program twice (and, with ThroughTool, once more in a vglcc
// process) and checks its objects against the known list.
void runLinkCorpus(const char *What, const std::vector<LinkProgram> &Programs,
                   bool ThroughTool) {
  std::map<std::string, std::string> Known = loadReasonList(
      std::string(VGLC_SOURCE_DIR) +
          "/tests/llvm/lib/Target/Pelix/encoder-corpus-known.txt",
      '\t');
  ScopedTempDir Dir("vgpu-encoder-link-corpus");
  // No object leaves the simple pipeline unvalidated, and the machine
  // verifier checks every pass of either pipeline.
  OptionScope Validate("vgpu-validate-simple", true);
  VerifyMachineScope Verify;
  OptionScope Counted("vgpu-encoder-counts", true);
  std::vector<size_t> Counts(Programs.size()), Sizes(Programs.size());
  std::vector<std::string> Problems(Programs.size());
  runOnContexts(
      Programs.size(),
      [&](TestClient &Client, void *Ctx, size_t I) {
        const LinkProgram &P = Programs[I];
        Linked A = linkToObjects(Client, Ctx, P);
        if (!A.Problem.empty()) {
          Problems[I] = A.Problem;
          return;
        }
        if (A.Emitted.size() != A.Objects.size()) {
          Problems[I] = std::to_string(A.Emitted.size()) +
                        " encoder counts for " +
                        std::to_string(A.Objects.size()) + " objects";
          return;
        }
        for (size_t K = 0; K != A.Objects.size(); ++K)
          if (std::string E = objectProblem(A.Objects[K], A.Emitted[K]);
              !E.empty()) {
            Problems[I] = "object " + std::to_string(K) + ": " + E;
            return;
          }
        // A second context of the same thread's client.
        void *Other = VGLCCreateContext(&Client.interface());
        Linked B = linkToObjects(Client, Other, P);
        VGLCDestroyContext(Other);
        if (B.Objects != A.Objects) {
          Problems[I] = "a second context gives other objects";
          return;
        }
        if (ThroughTool &&
            processObjects(Dir.path(), P, A.Objects.size()) != A.Objects) {
          Problems[I] = "a vglcc process gives other objects";
          return;
        }
        Counts[I] = A.Objects.size();
        for (const std::string &O : A.Objects)
          Sizes[I] += O.size();
      },
      4);
  size_t Reached = 0, Held = 0, Objects = 0, Bytes = 0;
  std::string Failures;
  for (size_t I = 0; I != Programs.size(); ++I) {
    bool Listed = Known.count(Programs[I].Id) != 0;
    if (Problems[I].empty()) {
      ++Reached;
      Objects += Counts[I];
      Bytes += Sizes[I];
      if (Listed)
        Failures += "  " + Programs[I].Id + ": listed, but links to objects\n";
    } else if (Listed) {
      ++Held;
    } else {
      Failures += "  " + Programs[I].Id + ": " + Problems[I] + "\n";
    }
  }
  std::printf("%zu %s programs: %zu linked into %zu GPU objects (%zu "
              "bytes), %zu held back\n",
              Programs.size(), What, Reached, Objects, Bytes, Held);
  EXPECT_TRUE(Failures.empty()) << "failures:\n" << Failures;
}

TEST(VGPUEncoderCorpus, ThreeProgramsLinkToStableObjects) {
  std::vector<LinkProgram> Programs = threeLinkPrograms();
  if (Programs.empty())
    GTEST_SKIP() << "no three.js corpus beside the repository";
  runLinkCorpus("three.js", Programs, true);
}

TEST(VGPUEncoderCorpus, ConformanceProgramsLinkToObjects) {
  std::vector<LinkProgram> Programs = conformanceLinkPrograms("gles2.jsonl");
  for (LinkProgram &P : conformanceLinkPrograms("gles3.jsonl"))
    Programs.push_back(std::move(P));
  if (Programs.empty())
    GTEST_SKIP() << "no conformance cases beside the repository";
  runLinkCorpus("conformance", Programs, false);
}

} // namespace
