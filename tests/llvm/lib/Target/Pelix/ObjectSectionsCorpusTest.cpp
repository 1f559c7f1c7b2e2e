//===- ObjectSectionsCorpusTest.cpp - Sections and statistics of corpus objects
//
// Every three.js stage and every distinct pass shader of ../shared/conformance
// on the encoder corpus's road (selection, allocation, copy expansion, the
// module encoder). Each object that comes out: the shader information,
// instruction statistics and stage sections hold one element, a fragment
// shader's record is there, the statistics count as many instructions as
// the listing has lines and as many texture instructions as the code has
// category-5 words, and the statistics of a second encoding are the same.
// Stages that stop before the encoder are the encoder corpus's concern.
// The three.js programs linked through VGLCLinkProgram carry the target
// machine's real records: there every object holds the stage sections, a
// vertex object its outputs (gl_Position among them) in registers, each
// output once.
//
//===----------------------------------------------------------------------===//
#include "VGPUCorpusMachineCode.h"
#include "VGPUEncoderTestSupport.h"
#include "VGPUSelectorTestSupport.h"

#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"

#include "gl_core/ESZCompiler.h"

#include "gl_core/ProgramBinary.h"

#include "AllocationChecker.h"
#include "ConformanceCases.h"
#include "InterfaceSweep.h"
#include "ParallelContexts.h"
#include "ReleaseCompileResult.h"
#include "SweepBitcode.h"

#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>

using namespace llvm;
using namespace vglc_test;
using namespace vcc;

namespace {

// An empty result stands for a failed load, a failed encoding or a message left in the sink.
// runCorpus takes it as "no object came out" and passes over the stage without a failure.
std::vector<uint8_t> encodeAllocated(const std::string &MIR) {
  vgpu_test::MirModule M;
  if (!M.load(MIR, tripleOf(MIR).c_str()) || !M.encode() || !M.Sink.empty())
    return {};
  return M.Obj.Bytes;
}

// A missing section gives 0xFFFFFFFF, which keeps it apart from a section that is there with zero
// elements. Both differ from the 1 that stageSectionsProblem asks for, and a missing one prints as
// 4294967295 in its message.
uint32_t countOf(const std::vector<uint8_t> &Obj, uint32_t Type) {
  ShaderObjectReader R(Obj.data(), Obj.size());
  ShaderObjectSectionEntry E;
  return R.findSection(Type, E) ? E.count : 0xFFFFFFFFu;
}

// Each call sets up its own MetadataContext, so objectProblem can call it twice and compare the
// runs. The text is printed whatever Result says, so the caller has to test Result before it
// relies on S or the text.
std::string statsText(const std::vector<uint8_t> &Obj, StaticOBJStats &S,
                      uint32_t &Result) {
  MetadataContext Ctx;
  Ctx.setObject(Obj.data(), uint32_t(Obj.size()));
  Result = computeShaderStats(Ctx, S);
  std::string Text;
  raw_string_ostream OS(Text);
  printShaderStats(S, &OS);
  return OS.str();
}

// "" when the object has a header, one element in each stage section and,
// for a fragment object, its record.
std::string stageSectionsProblem(const std::vector<uint8_t> &Obj) {
  ShaderObjectReader R(Obj.data(), Obj.size());
  // This test comes first because the shader type is read from the header further down.
  // linkedObjectProblem also reads the header only after this function has returned "".
  if (!R.hasHeader())
    return "no header";
  for (uint32_t T : {SECT_SHADER_INFO, SECT_INSTR_STATS, SECT_STAGE_INFO})
    if (countOf(Obj, T) != 1)
      return "section " + std::to_string(T) + " holds " +
             std::to_string(countOf(Obj, T)) + " elements";
  if (R.header().shaderType == 1 && countOf(Obj, SECT_PS_INFO) != 1)
    return "a fragment object without its record";
  return "";
}

// "" when the object's sections and statistics agree with its code.
std::string objectProblem(const std::vector<uint8_t> &Obj, double &Micros) {
  ShaderObjectReader R(Obj.data(), Obj.size());
  std::string Stage = stageSectionsProblem(Obj);
  if (!Stage.empty())
    return Stage;
  ShaderObjectSectionEntry Code;
  if (!R.findSection(SECT_SHADER_CODE, Code))
    return "no code";
  uint32_t Texture = 0;
  // The category is the top three bits of the word at byte 4 of each code element: 0xA0000000 >>
  // 29 is 5 and counts, 0xC0000000 >> 29 is 6 and does not. The comparison adds 0 or 1.
  for (uint32_t I = 0; I != Code.count; ++I)
    Texture += (readObjectWord(R.element(Code, I) + 4) >> 29) == 5;

  StaticOBJStats S;
  uint32_t Result = 0;
  // The measured span is the first statistics run with its context setup and printing. The repeat
  // run further down stays outside it, so the printed rate is for one pass per object.
  auto Start = std::chrono::steady_clock::now();
  std::string Text = statsText(Obj, S, Result);
  Micros += std::chrono::duration<double, std::micro>(
                std::chrono::steady_clock::now() - Start)
                .count();
  // Only bit 0 means failure; a result with other bits set goes on to the counts.
  if (Result & 1)
    return "no statistics: " + std::to_string(Result);
  using namespace stats;
  uint32_t All = S.get(KindInstMain) + S.get(KindInstPreamble);
  if (All != Code.count)
    return "statistics count " + std::to_string(All) + " instructions of " +
           std::to_string(Code.count);
  // The texture totals include the TInittex count, which the category-5 count lacks, so it is
  // taken off before comparing: 6 in main and 1 in the preamble with 2 of that kind must match 5
  // words.
  uint32_t Tex = S.get(TexInstMain) + S.get(TexInstPreamble) -
                 S.get(texDetailField(TInittex));
  if (Tex != Texture)
    return "statistics count " + std::to_string(Tex) +
           " texture instructions of " + std::to_string(Texture);
  StaticOBJStats Again;
  // The order matters: statsText on the left fills Again before memcmp reads it. Equal text alone
  // is not enough, since the raw counters must match byte for byte as well.
  if (statsText(Obj, Again, Result) != Text ||
      std::memcmp(S.Bytes, Again.Bytes, sizeof(S.Bytes)))
    return "the statistics differ between two runs";
  return "";
}

void runCorpus(const std::vector<SweepJob> &Jobs) {
  // GTEST_SKIP returns from this function only, not from the test that called it. Both callers
  // therefore have nothing after the call.
  if (Jobs.empty())
    GTEST_SKIP() << "no corpus beside the repository";
  initializeVGPUTarget();
  std::vector<std::string> Problems;
  std::vector<uint8_t> Checked(Jobs.size(), 0);
  std::vector<size_t> Words(Jobs.size()), Bytes(Jobs.size());
  std::vector<double> Micros(Jobs.size());
  {
    // These three objects must live for the whole sweep, and the enclosing braces end them before
    // the results are added up.
    StopAfterSelector Stop;
    OptionScope KeepGoing("vgpu-isel-keep-going", true);
    vglc::GLSLIRGenerationScope On;
    Problems = runSweepJobs(
        Jobs.size(),
        [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
          // Each step runs only if the one before gave something, so a failure falls through as
          // empty strings to the test of Obj. The text left in Problem is not returned.
          std::string Problem;
          std::string Bitcode =
              compileSweepJobToBitcode(Client, Ctx, Jobs[I], Problem);
          std::string MIR = Bitcode.empty() ? "" : selectModule(Bitcode, Problem);
          std::string Allocated = MIR.empty() ? "" : allocateModule(MIR, Problem);
          std::vector<uint8_t> Obj =
              Allocated.empty() ? std::vector<uint8_t>() : encodeAllocated(Allocated);
          if (Obj.empty())
            return "";
          Checked[I] = 1;
          ShaderObjectReader R(Obj.data(), Obj.size());
          ShaderObjectSectionEntry Code;
          Words[I] = R.findSection(SECT_SHADER_CODE, Code) ? Code.count : 0;
          Bytes[I] = Obj.size();
          return objectProblem(Obj, Micros[I]);
        },
        3);
  }
  size_t Objects = 0, TotalWords = 0, TotalBytes = 0;
  double TotalMicros = 0;
  std::string Failures;
  for (size_t I = 0; I != Jobs.size(); ++I) {
    // Problems are gathered before the Checked test, so one reported for a job without an object
    // still fails the run.
    if (!Problems[I].empty())
      Failures += "  " + Jobs[I].Id + ": " + Problems[I] + "\n";
    if (!Checked[I])
      continue;
    ++Objects;
    TotalWords += Words[I];
    TotalBytes += Bytes[I];
    TotalMicros += Micros[I];
  }
  // The rate is weighted by code size, not averaged over stages: 250 microseconds over 50000
  // instructions print as 50.0. With no instructions at all it prints 0.0 instead of dividing by
  // zero.
  std::printf("%zu stages: %zu objects checked, %zu bytes; statistics %.1f "
              "microseconds per 10k instructions\n",
              Jobs.size(), Objects, TotalBytes,
              TotalWords ? TotalMicros * 10000.0 / double(TotalWords) : 0.0);
  EXPECT_TRUE(Failures.empty()) << "failures:\n" << Failures;
}

// The objects of the program binary of the three.js program of Stages;
// empty when it does not link.
std::vector<std::vector<uint8_t>>
linkedObjects(TestClient &Client, void *Ctx,
              const std::vector<std::pair<uint32_t, std::string>> &Stages) {
  std::vector<std::vector<uint8_t>> Out;
  std::vector<VGLC_COMPILETOIR_RESULT> Results;
  std::vector<VGLC_SRCSHADER_IRSHADER> Shaders;
  bool Compiled = true;
  for (const auto &[Stage, Text] : Stages) {
    VGLC_COMPILETOIR_RESULT R{};
    // The &= does not stop the loop at a failed stage. Every stage gets its entry in Results, and
    // the loop at the end releases them all.
    Compiled &= compileSweepJob(Ctx, SweepJob{"", Stage, Text}, R) == 0 &&
                R.irShader;
    Results.push_back(R);
    VGLC_SRCSHADER_IRSHADER S{};
    S.options.allVGLCOptions[0] = 1u << 13;
    S.irShader = R.irShader;
    Shaders.push_back(S);
  }
  if (Compiled) {
    std::vector<VGLC_SRCSHADER_IRSHADER *> List;
    // The pointers are taken only once Shaders is complete, because a later push_back could move
    // its elements and leave them dangling.
    for (VGLC_SRCSHADER_IRSHADER &S : Shaders)
      List.push_back(&S);
    VGLC_LINKPROGRAM_DATA Data{};
    Data.flags |= VGLC_LINK_PROGRAM_BINARY;
    VGLC_LINKPROGRAM_RESULT Result{};
    vglc::ProgramBinaryContents Contents;
    // readProgramBinary returns a true value on failure, hence the negation. If any of the three
    // conditions fails, Out stays empty and the caller counts the program as not linked.
    if (VGLCLinkProgram(Ctx, unsigned(List.size()), List.data(), &Data,
                        &Result) == 0 &&
        Result.programBinary &&
        !vglc::readProgramBinary(Result.programBinary,
                                 Result.programBinarySize, Contents))
      for (const vglc::ProgramBinaryShader &S : Contents.Shaders) {
        // The bytes are copied here because the link result is freed just below; the returned
        // vectors own their data.
        const auto *B = static_cast<const uint8_t *>(S.Object.Data);
        Out.emplace_back(B, B + S.Object.Size);
      }
    VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
    freeVGLCLinkResult(&All, Result);
  }
  // The compile results are released after the link, since the link's inputs hold their irShader
  // pointers. This also runs when a stage failed to compile and no link was tried.
  for (const VGLC_COMPILETOIR_RESULT &R : Results)
    releaseCompileResult(Client, R);
  return Out;
}

// The names of the symbol entries of section Type.
std::vector<std::string> symbolNames(const std::vector<uint8_t> &Obj,
                                     uint32_t Type) {
  std::vector<std::string> Names;
  ShaderObjectReader R(Obj.data(), Obj.size());
  ShaderObjectSectionEntry E;
  if (!R.findSection(Type, E))
    return Names;
  for (uint32_t I = 0; I != E.count; ++I) {
    const uint8_t *Entry = R.element(E, I);
    if (!Entry)
      break;
    // The length is capped at 80 bytes, so a name that fills them without a terminating zero does
    // not run on into the rest of the entry.
    Names.emplace_back(reinterpret_cast<const char *>(Entry),
                       strnlen(reinterpret_cast<const char *>(Entry), 80));
  }
  return Names;
}

// "" when a linked object holds its stage sections and, for a vertex
// object, its outputs in general registers, each once, gl_Position among
// them.
std::string linkedObjectProblem(const std::vector<uint8_t> &Obj) {
  ShaderObjectReader R(Obj.data(), Obj.size());
  std::string Stage = stageSectionsProblem(Obj);
  if (!Stage.empty())
    return Stage;
  if (R.header().shaderType != 0)
    return "";
  std::vector<std::string> Names = symbolNames(Obj, SECT_OUTPUT_SYM_TAB);
  std::set<std::string> Distinct(Names.begin(), Names.end());
  // The set drops repeats, so three entries with one name repeated give 2 against 3.
  if (Distinct.size() != Names.size())
    return "an output listed twice";
  if (!Distinct.count("gl_Position"))
    return "no gl_Position among " + std::to_string(Names.size()) + " outputs";
  ShaderObjectSectionEntry Out;
  // The result needs no test: gl_Position was found among the names, so the section exists.
  R.findSection(SECT_OUTPUT_SYM_TAB, Out);
  for (uint32_t I = 0; I != Out.count; ++I)
    if (readObjectWord(R.element(Out, I) + 88) > 1)
      return "output " + Names[I] + " not in a general register";
  return "";
}

TEST(ObjectSectionsCorpus, LinkedThreePrograms) {
  std::map<std::string, std::vector<std::pair<uint32_t, std::string>>> ByName;
  for (const ApplicationShader &S : threeShaders())
    ByName[S.name.substr(0, S.name.rfind('.'))].push_back(
        {S.stage, readTextFile(S.path)});
  if (ByName.empty())
    GTEST_SKIP() << "no three.js corpus beside the repository";
  std::vector<std::string> Names;
  for (const auto &P : ByName)
    Names.push_back(P.first);
  std::vector<std::string> Problems(Names.size());
  std::vector<size_t> Objects(Names.size()), Outputs(Names.size());
  runOnContexts(
      Names.size(),
      [&](TestClient &Client, void *Ctx, size_t I) {
        // Names was filled from the map's keys, so this lookup finds its entry and inserts
        // nothing. A key that is not there would change the map during the run.
        std::vector<std::vector<uint8_t>> Objs =
            linkedObjects(Client, Ctx, ByName[Names[I]]);
        Objects[I] = Objs.size();
        for (size_t K = 0; K != Objs.size() && Problems[I].empty(); ++K) {
          Problems[I] = linkedObjectProblem(Objs[K]);
          Outputs[I] += symbolNames(Objs[K], SECT_OUTPUT_SYM_TAB).size();
        }
        // The second link is tried only when the first gave objects without a problem. The
        // comparison covers the number of objects, their order and all their bytes.
        if (Problems[I].empty() && !Objs.empty() &&
            linkedObjects(Client, Ctx, ByName[Names[I]]) != Objs)
          Problems[I] = "other bytes from a second link";
      },
      4);
  size_t Linked = 0, AllObjects = 0, AllOutputs = 0;
  std::string Failures;
  for (size_t I = 0; I != Names.size(); ++I) {
    // A program that does not link adds 0 here and is not a failure by itself. The lower bound at
    // the end of the test catches a drop: 131 linked programs pass, 130 fail.
    Linked += Objects[I] != 0;
    AllObjects += Objects[I];
    AllOutputs += Outputs[I];
    if (!Problems[I].empty())
      Failures += "  three/" + Names[I] + ": " + Problems[I] + "\n";
  }
  std::printf("%zu three.js programs: %zu linked into %zu objects holding %zu "
              "output symbols\n",
              Names.size(), Linked, AllObjects, AllOutputs);
  EXPECT_TRUE(Failures.empty()) << "failures:\n" << Failures;
  EXPECT_GE(Linked, 131u);
}

TEST(ObjectSectionsCorpus, ThreeStages) { runCorpus(threeStageJobs()); }

TEST(ObjectSectionsCorpus, ConformanceStages) {
  // Both sets go into one run, so the test is skipped only when both are empty. The prefixes tell
  // the two apart in the failure list.
  std::vector<SweepJob> Jobs = conformancePassJobs("gles2.jsonl", "gles2/");
  for (SweepJob &J : conformancePassJobs("gles3.jsonl", "gles3/"))
    Jobs.push_back(std::move(J));
  runCorpus(Jobs);
}

} // namespace
