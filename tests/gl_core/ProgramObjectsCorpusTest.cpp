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
// object of its binary, and every object:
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
#include "MetadataBlockBuilder.h"
#include "ParallelContexts.h"
#include "ProgramObjects.h"
#include "ReleaseCompileResult.h"
#include "SpirvConformanceModules.h"
#include "TestClient.h"

#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"
#include "llvm/lib/VCC/Metadata/ShaderStatsCSV.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"
#include "llvm/lib/Disassembler/ShaderListing.h"

#include "llvm/Support/CommandLine.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <algorithm>
#include <atomic>
#include <cstring>

#include <unistd.h>

using namespace vglc_test;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t DisableImplicitConv = 1u << 13;

struct Program {
  std::string Id;
  // Stage code and text of every shader, in link order.
  std::vector<std::pair<uint32_t, std::string>> Shaders;
  // Files on disk (for the vglcc process), in the same order.
  std::vector<std::string> Files;
  bool Separable = false;
  // False: the program must not link (glslangValidator rejects it).
  bool ShouldLink = true;
  // The shader texts are SPIR-V modules (entry point "main").
  bool Spirv = false;
  // Why the program cannot be linked at all (e.g. glslang refuses a stage
  // of it): its problem, without a link.
  std::string Unlinkable;
};

struct Linked {
  unsigned Code = 1;
  bool Compiled = false;
  std::string Log;
  std::string Binary;
  std::vector<uint32_t> ShaderTypes;
  std::vector<std::vector<uint8_t>> Metadata;
  std::vector<uint8_t> ProgramMetadata;
};

std::vector<uint8_t> copyBlock(const void *Block) {
  if (!Block)
    return {};
  uint32_t Size = 0;
  std::memcpy(&Size, static_cast<const uint8_t *>(Block) + 4, 4);
  const auto *B = static_cast<const uint8_t *>(Block);
  return std::vector<uint8_t>(B, B + Size);
}

Linked linkProgram(TestClient &Client, void *Ctx, const Program &P) {
  Linked L;
  std::vector<VGLC_SRCSHADER_IRSHADER> Shaders;
  std::vector<VGLC_COMPILETOIR_RESULT> Results;
  L.Compiled = true;
  for (const auto &[Stage, Text] : P.Shaders) {
    VGLC_SRCSHADER Request{};
    Request.stage = Stage;
    Request.options.allVGLCOptions[0] |= DisableImplicitConv;
    Request.source = Text.c_str();
    Request.sourceSize = uint32_t(Text.size() + 1);
    if (P.Spirv) {
      Request.options.apiType = 1;
      Request.options.entryPoint = "main";
      Request.sourceSize = uint32_t(Text.size());
    }
    VGLC_COMPILETOIR_RESULT R{};
    if (VGLCCompileToIRShader(Ctx, &Request, &R) != 0 || !R.irShader) {
      L.Compiled = false;
      if (L.Log.empty() && R.infoLog)
        L.Log = VGLCInfoLogText(R.infoLog);
    }
    VGLC_SRCSHADER_IRSHADER S{};
    S.options = Request.options;
    S.irShader = R.irShader;
    Shaders.push_back(S);
    Results.push_back(R);
  }
  if (L.Compiled) {
    std::vector<VGLC_SRCSHADER_IRSHADER *> List;
    for (VGLC_SRCSHADER_IRSHADER &S : Shaders)
      List.push_back(&S);
    VGLC_LINKPROGRAM_DATA Data{};
    Data.flags |= VGLC_LINK_PROGRAM_BINARY;
    if (P.Separable)
      Data.flags |= VGLC_LINK_SSO;
    VGLC_LINKPROGRAM_RESULT R{};
    L.Code = VGLCLinkProgram(Ctx, unsigned(List.size()), List.data(), &Data,
                             &R);
    L.Log = R.infoLog ? VGLCInfoLogText(R.infoLog) : "";
    for (uint32_t I = 0; L.Code == 0 && I < R.word0 && I < 9; ++I) {
      const VGLC_METADATA_HWSHADER *H = R.hwShaders[I];
      L.ShaderTypes.push_back(H && H->metadata ? H->metadata[7] : ~0u);
      L.Metadata.push_back(copyBlock(H ? H->metadata : nullptr));
    }
    if (R.programBinary)
      L.Binary.assign(static_cast<const char *>(R.programBinary),
                      R.programBinarySize);
    L.ProgramMetadata = copyBlock(R.programMetadata);
    VGLC_METADATA_FREE Release = Client.releaseRecord(VGLC_FREE_ALL);
    freeVGLCLinkResult(&Release, R);
  }
  for (const VGLC_COMPILETOIR_RESULT &R : Results)
    releaseCompileResult(Client, R);
  return L;
}

// Object shader type (VS, PS, CS, GS, HS, DS) to the metadata's.
uint32_t metadataStage(uint32_t ObjectType) {
  static const uint32_t Map[6] = {0, 4, 5, 3, 1, 2};
  return ObjectType < 6 ? Map[ObjectType] : ~0u;
}

struct Counts {
  size_t Words = 0, Inexpressible = 0;
};

// "" when the object's table is what the writer lays out: 56 entries sorted
// by type, section 0 right behind the table and each further one right
// behind the one before, fixed-size sections of count x element size, the
// object ending with section 55.
std::string tableProblem(const std::vector<uint8_t> &Obj) {
  using namespace vcc;
  if (Obj.size() < ShaderFirstSectionOffset)
    return "object of " + std::to_string(Obj.size()) + " bytes";
  if (readObjectWord(Obj.data() + 20) != ShaderObjectHeaderSize ||
      readObjectWord(Obj.data() + 24) != NumShaderSections)
    return "header table words";
  uint32_t Expect = ShaderFirstSectionOffset;
  for (uint32_t I = 0; I != NumShaderSections; ++I) {
    ShaderObjectSectionEntry E = readShaderSectionEntry(
        Obj.data() + ShaderObjectHeaderSize + ShaderSectionEntrySize * I);
    std::string At = "section " + std::to_string(I) + ": ";
    if (E.type != I)
      return At + "type " + std::to_string(E.type);
    if (E.offset != Expect)
      return At + "offset " + std::to_string(E.offset);
    if (isFixedSizeSection(I) && E.size &&
        uint64_t(E.size) != uint64_t(E.count) * E.elementSize)
      return At + "size " + std::to_string(E.size);
    Expect = E.offset + E.size;
  }
  return Expect == Obj.size() ? "" : "sections end before the object";
}

// What the assembler's messages Err say about Listing: the first error
// with the listing line it names (without its word prefix).
std::string refusal(const std::string &Err, const std::string &Listing) {
  std::istringstream In(Err);
  std::string First, Line;
  while (std::getline(In, Line)) {
    size_t At = Line.find(": error: ");
    if (At == std::string::npos) {
      if (First.empty())
        First = Line;
      continue;
    }
    // PATH:LINE:COLUMN: error: MESSAGE
    size_t C2 = Line.rfind(':', At - 1), C1 = Line.rfind(':', C2 - 1);
    std::string Text = Line.substr(At + 9);
    unsigned N = unsigned(std::strtoul(Line.c_str() + C1 + 1, nullptr, 10));
    std::istringstream L(Listing);
    std::string Source;
    for (unsigned I = 0; I < N && std::getline(L, Source); ++I)
      ;
    size_t Close = Source.find("] ");
    if (Close != std::string::npos)
      Source = Source.substr(Close + 2);
    return "\"" + Text + "\" at `" + Source + "`";
  }
  return First.empty() ? "no message" : "\"" + First + "\"";
}

// The code words of one object for vgpu-mc, and what it made of them.
struct ListingJob {
  std::vector<uint32_t> Words;
  uint32_t Gen = 0, Chip = 0;
  std::string Problem; // "" when every word re-assembles to itself
  Counts C;
};

// vgpu-mc's lines Out for the words of Job: "" or the first difference.
std::string compareWords(const std::string &Out, ListingJob &Job) {
  const std::vector<uint32_t> &Words = Job.Words;
  std::istringstream In(Out);
  std::string Line;
  size_t N = 0;
  for (; std::getline(In, Line); ++N) {
    if (2 * N >= Words.size())
      return "vgpu-mc gives more words than the listing has";
    if (Line.rfind("line ", 0) == 0) {
      Job.C.Inexpressible += Line.find("not expressible") != std::string::npos;
      continue;
    }
    char Want[32];
    std::snprintf(Want, sizeof(Want), "%08x_%08x", Words[2 * N + 1],
                  Words[2 * N]);
    if (Line != Want)
      return "word " + std::to_string(N) + " re-assembles to " + Line +
             " (was " + Want + ")";
    ++Job.C.Words;
  }
  return 2 * N == Words.size() ? "" : "vgpu-mc gives fewer words";
}

// The listings of Jobs (all of one chip) back through one vgpu-mc process;
// each job gets "" or its first difference.
void reassemble(const std::vector<ListingJob *> &Jobs) {
  static std::atomic<unsigned> Serial{0};
  std::string Base = (fs::temp_directory_path() /
                      ("vglc-objects-" + std::to_string(::getpid()) + "-" +
                       std::to_string(Serial++)))
                         .string();
  std::vector<std::string> Paths;
  char ChipText[16];
  std::snprintf(ChipText, sizeof(ChipText), "0x%08x", Jobs.front()->Chip);
  std::string Cmd = std::string(VGPU_MC_PATH) + " --listing --encode --chip " +
                    ChipText;
  for (size_t K = 0; K != Jobs.size(); ++K) {
    Paths.push_back(Base + "-" + std::to_string(K) + ".l");
    std::error_code EC;
    llvm::raw_fd_ostream OS(Paths.back(), EC);
    if (EC) {
      for (ListingJob *J : Jobs)
        J->Problem = "cannot write " + Paths.back();
      return;
    }
    vcc::printShaderListingToStream(OS, Jobs[K]->Words.data(),
                                    uint32_t(4 * Jobs[K]->Words.size()),
                                    Jobs[K]->Gen);
    Cmd += " " + Paths.back();
  }
  std::string ErrPath = Base + ".err";
  Cmd += " 2>" + ErrPath;
  FILE *P = ::popen(Cmd.c_str(), "r");
  std::string Out;
  char Buf[4096];
  for (size_t N; P && (N = std::fread(Buf, 1, sizeof(Buf), P)) > 0;)
    Out.append(Buf, N);
  int Rc = P ? ::pclose(P) : -1;
  std::string Err = readTextFile(ErrPath);
  fs::remove(ErrPath);
  for (size_t K = 0; K != Jobs.size(); ++K) {
    ListingJob &J = *Jobs[K];
    const std::string &Path = Paths[K];
    std::string Listing = readTextFile(Path);
    fs::remove(Path);
    std::string Head = "==> " + Path + " <==\n";
    size_t At = Out.find(Head);
    if (At == std::string::npos) {
      J.Problem = "vgpu-mc (exit " + std::to_string(Rc) +
                  ") gives nothing for the listing";
      continue;
    }
    At += Head.size();
    size_t End = Out.find("==> ", At);
    std::string Lines = Out.substr(At, End == std::string::npos
                                           ? std::string::npos
                                           : End - At);
    std::string Refused = "==> " + Path + ": refused <==";
    if (End != std::string::npos &&
        Out.compare(End, Refused.size(), Refused) == 0) {
      // The messages about this file.
      std::istringstream In(Err);
      std::string Mine, Line;
      while (std::getline(In, Line))
        if (Line.rfind(Path + ":", 0) == 0 ||
            Line.find("'" + Path + "'") != std::string::npos)
          Mine += Line + "\n";
      J.Problem = "vgpu-mc --listing --encode refuses: " +
                  refusal(Mine.empty() ? Err : Mine, Listing);
      continue;
    }
    J.Problem = compareWords(Lines, J);
  }
}

// "" when object I and its records are what they must be; its code words
// go to Job for vgpu-mc.
std::string objectProblem(const std::string &Bytes,
                          const std::vector<uint8_t> &Metadata,
                          ListingJob &Job) {
  std::vector<uint8_t> Obj(Bytes.begin(), Bytes.end());
  if (std::string P = tableProblem(Obj); !P.empty())
    return "table: " + P;
  vcc::MetadataContext Ctx;
  Ctx.setObject(Obj.data(), uint32_t(Obj.size()));
  const vcc::ShaderObjectHeader *H = Ctx.getObjectHeader();
  const uint8_t *Code = nullptr;
  vcc::ShaderObjectSectionEntry CodeE{};
  if (!H || (Ctx.findSection(vcc::SECT_SHADER_CODE, &Code, &CodeE) & 1) ||
      CodeE.count == 0 || CodeE.elementSize != 8)
    return "no code section";
  std::vector<uint32_t> Words(2 * size_t(CodeE.count));
  std::memcpy(Words.data(), Code, 8 * size_t(CodeE.count));

  // Metadata of the object's stage.
  uint32_t Stage = metadataStage(H->shaderType);
  const vcc::MetadataDescriptor *Layout = vcc::hwShaderStageLayout(Stage);
  if (!Layout)
    return "object of shader type " + std::to_string(H->shaderType);
  if (Metadata.size() < 32 || vglc_test::blockWord(Metadata, 28) != Stage)
    return "no hardware-shader metadata of stage " + std::to_string(Stage);
  std::string Message;
  if (vcc::validateMetadataBlock(
          vcc::MetadataBlockView(Metadata.data(), Metadata.size()), Layout,
          &Message) != 0)
    return "metadata refused: " + Message;
  {
    vcc::MetadataContext Strict;
    Strict.strictValidation = true;
    Strict.setObject(Obj.data(), uint32_t(Obj.size()));
    vcc::MetadataClientAllocator Heap{
        nullptr, [](void *, uint32_t Size) { return std::calloc(1, Size ? Size : 1); }};
    Strict.setClientAllocator(&Heap);
    void *Tree = nullptr;
    uint32_t S = Strict.fill(Layout, &Tree);
    std::free(Tree);
    if (S != 0)
      return "strict metadata fill gives " + std::to_string(S);
  }
  vcc::StaticOBJStats Stats;
  if (vcc::computeShaderStats(Ctx, Stats) & 1)
    return "no statistics of the object";
  std::string Want;
  {
    llvm::raw_string_ostream OS(Want);
    vcc::writeShaderStatsCSVHeader(OS, true);
  }
  std::string Csv = "";
  uint32_t Len = vglc_test::blockWord(Metadata, 268);
  uint32_t At = vglc_test::blockWord(Metadata, 272);
  if (At && At <= Metadata.size() && Len <= Metadata.size() - At)
    Csv.assign(reinterpret_cast<const char *>(Metadata.data()) + At, Len);
  std::string Row;
  {
    llvm::raw_string_ostream OS(Row);
    vcc::writeShaderStatsCSVRow(Stats, OS, nullptr, 0, false);
  }
  // The row's first column is the shader's name.
  size_t HeaderEnd = Csv.find('\n');
  if (HeaderEnd == std::string::npos || Csv.substr(0, HeaderEnd + 1) != Want)
    return "SHADER_STATS has no CSV header";
  std::string Values = Csv.substr(HeaderEnd + 1);
  while (!Values.empty() && Values.back() == '\n')
    Values.pop_back();
  if (Values.substr(Values.find(',')) != Row.substr(Row.find(',')))
    return "SHADER_STATS differs from the object's statistics";

  // The listing holds exactly the code words.
  std::string Text;
  {
    llvm::raw_string_ostream OS(Text);
    vcc::printShaderListingToStream(OS, Words.data(), 8 * CodeE.count,
                                    H->generationCode);
  }
  std::istringstream In(Text);
  std::string Line;
  uint32_t N = 0;
  for (; std::getline(In, Line); ++N) {
    if (N >= CodeE.count)
      return "more listing lines than words";
    std::string Prefix =
        vcc::formatListingPrefix(N, Words[2 * N + 1], Words[2 * N]);
    if (Line.compare(0, Prefix.size(), Prefix) != 0 ||
        Line.size() <= Prefix.size() + 1)
      return "listing line " + std::to_string(N) + ": " + Line;
  }
  if (N != CodeE.count)
    return "listing of " + std::to_string(N) + " lines for " +
           std::to_string(CodeE.count) + " words";
  Job.Words = std::move(Words);
  Job.Gen = H->generationCode;
  Job.Chip = H->chipId;
  return "";
}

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
  // The objects checked before any problem, in order, each to be
  // re-assembled; a difference in one of them comes first.
  std::vector<std::string> ListingNames;
  std::vector<ListingJob> Listings;
};

// The program's problem once its listings are back from vgpu-mc.
void takeListings(Outcome &O) {
  for (size_t K = 0; K != O.Listings.size(); ++K) {
    O.C.Words += O.Listings[K].C.Words;
    O.C.Inexpressible += O.Listings[K].C.Inexpressible;
    if (!O.Listings[K].Problem.empty()) {
      O.Problem = O.ListingNames[K] + ": " + O.Listings[K].Problem;
      break;
    }
  }
  O.Listings.clear();
}

Outcome runProgram(TestClient &Client, void *Ctx, TestClient &Client2,
                   void *Ctx2, const Program &P) {
  Outcome O;
  if (!P.Unlinkable.empty()) {
    O.Problem = P.Unlinkable;
    return O;
  }
  Linked L = linkProgram(Client, Ctx, P);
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
  std::vector<vglc_tools::ProgramObject> Objects;
  std::string Error;
  if (!vglc_tools::listProgramObjects(L.Binary.data(), uint32_t(L.Binary.size()),
                                      Objects, Error)) {
    O.Problem = "program binary: " + Error;
    return O;
  }
  if (Objects.empty() || Objects.size() != L.Metadata.size()) {
    O.Problem = std::to_string(Objects.size()) + " objects for " +
                std::to_string(L.Metadata.size()) + " hardware shaders";
    return O;
  }
  std::string Message;
  if (L.ProgramMetadata.empty()) {
    O.Problem = "the link result holds no program metadata";
    return O;
  }
  if (vcc::validateMetadataBlock(
          vcc::MetadataBlockView(L.ProgramMetadata.data(),
                                 L.ProgramMetadata.size()),
          vcc::VCC_METADATA_DESCRIPTOR_ORVANE_PROGRAM, &Message) != 0) {
    O.Problem = "program metadata refused: " + Message;
    return O;
  }
  for (size_t I = 0; I != Objects.size(); ++I) {
    ListingJob Job;
    if (std::string Pr = objectProblem(Objects[I].Bytes, L.Metadata[I], Job);
        !Pr.empty()) {
      O.Problem = Objects[I].Name + ": " + Pr;
      return O;
    }
    O.ListingNames.push_back(Objects[I].Name);
    O.Listings.push_back(std::move(Job));
  }
  Linked Again = linkProgram(Client2, Ctx2, P);
  if (Again.Binary != L.Binary) {
    O.Problem = "a second context gives other bytes";
    return O;
  }
  if (!P.Files.empty())
    O.Problem = processProblem(P, Objects);
  return O;
}

// The simple pipeline's validator runs after its last machine pass, so that
// no object leaves unvalidated; false when the library has no such option.
bool validateSimplePipeline() {
  auto &Options = llvm::cl::getRegisteredOptions();
  auto It = Options.find("vgpu-validate-simple");
  if (It == Options.end())
    return false;
  static_cast<llvm::cl::opt<bool> *>(It->second)->setValue(true);
  return true;
}

// The backend's meaning checks in both pipelines: a refusal ends the link
// with its message. The corpora keep operands, inputs and consts today;
// frame and addresses refuse every program while stage variables still
// reach the backend as memory. VGLC_MEANING_CHECKS in the environment names
// another set ("all" for the five).
#ifndef VGLC_CORPUS_MEANING_CHECKS
#define VGLC_CORPUS_MEANING_CHECKS 1
#endif
bool enableMeaningChecks() {
  auto &Options = llvm::cl::getRegisteredOptions();
  auto It = Options.find("vgpu-meaning-checks");
  if (It == Options.end())
    return false;
  const char *Only = std::getenv("VGLC_MEANING_CHECKS");
  static_cast<llvm::cl::opt<std::string> *>(It->second)
      ->setValue(Only && *Only ? Only : "operands,inputs,consts");
  return true;
}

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
  if (VGLC_CORPUS_MEANING_CHECKS)
    ASSERT_TRUE(enableMeaningChecks())
        << "the library has no option vgpu-meaning-checks";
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
  std::map<uint32_t, std::vector<ListingJob *>> ByChip;
  for (Outcome &O : Out)
    for (ListingJob &J : O.Listings)
      ByChip[J.Chip].push_back(&J);
  std::vector<std::vector<ListingJob *>> Batches;
  for (auto &[Chip, Jobs] : ByChip)
    for (size_t K = 0; K < Jobs.size(); K += 32)
      Batches.emplace_back(Jobs.begin() + K,
                           Jobs.begin() + std::min(Jobs.size(), K + 32));
  runInParallel(Batches.size(), [&](size_t K) { reassemble(Batches[K]); });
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
  std::vector<Program> Out;
  std::string Dir = conformanceDir();
  if (Dir.empty())
    return Out;
  std::map<std::string, std::string> CompileList = loadReasonList(
      std::string(VGLC_SOURCE_DIR) +
          "/tests/gl_core/conformance-known-disagreements.txt",
      '\t');
  for (const ConformanceCase &C : loadConformanceCases(Dir + "/" + File)) {
    if ((C.expect != "pass" && C.expect != "build_successful") ||
        CompileList.count(C.id))
      continue;
    for (size_t K = 0; K != C.programs.size(); ++K) {
      Program P;
      P.Id = C.id + (C.programs.size() > 1 ? "#" + std::to_string(K) : "");
      P.Separable = C.separable;
      for (const auto &[Stage, Texts] : C.programs[K].stages)
        for (const std::string &T : Texts)
          P.Shaders.push_back({interfaceStage(Stage), T});
      Out.push_back(std::move(P));
    }
  }
  return Out;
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

// One shard (VGLC_SPIRV_SHARD of VGLC_SPIRV_SHARDS) a process, one link at
// a time: SPIR-V links on several threads at once end the process, now and
// then, in the fast selector's bit casts (a fault of the selector, not of
// these programs; see the known list's header).
TEST(ConformanceSpirvProgramObjects, Gles3) {
  unsigned Shards = std::max(1u, envNumber("VGLC_SPIRV_SHARDS", 1));
  unsigned Shard = envNumber("VGLC_SPIRV_SHARD", 0);
  ASSERT_LT(Shard, Shards);
  runCorpus("gles3-spirv", conformanceSpirvPrograms(Shard, Shards), true,
            "/tests/gl_core/conformance-spirv-known.txt", 1);
}
#else
std::vector<Program> threePrograms() {
  std::vector<Program> Out;
  std::vector<ApplicationShader> All = threeShaders();
  for (size_t I = 0; I + 1 < All.size(); I += 2) {
    if (All[I].stage != 0 || All[I + 1].stage != 4)
      continue;
    Program P;
    P.Id = "three/" + fs::path(All[I].name).stem().string();
    for (const ApplicationShader &S : {All[I], All[I + 1]}) {
      P.Shaders.push_back({S.stage, readTextFile(S.path)});
      P.Files.push_back(S.path);
    }
    Out.push_back(std::move(P));
  }
  return Out;
}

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
