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
//
//===----------------------------------------------------------------------===//
#include "VGPUCorpusMachineCode.h"
#include "VGPUEncoderTestSupport.h"
#include "VGPUSelectorTestSupport.h"

#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"

#include "gl_core/ESZCompiler.h"

#include "AllocationChecker.h"
#include "ConformanceCases.h"
#include "SweepBitcode.h"

#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

using namespace llvm;
using namespace vglc_test;
using namespace vcc;

namespace {

std::vector<uint8_t> encodeAllocated(const std::string &MIR) {
  vgpu_test::MirModule M;
  if (!M.load(MIR, tripleOf(MIR).c_str()) || !M.encode() || !M.Sink.empty())
    return {};
  return M.Obj.Bytes;
}

uint32_t countOf(const std::vector<uint8_t> &Obj, uint32_t Type) {
  ShaderObjectReader R(Obj.data(), Obj.size());
  ShaderObjectSectionEntry E;
  return R.findSection(Type, E) ? E.count : 0xFFFFFFFFu;
}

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

// "" when the object's sections and statistics agree with its code.
std::string objectProblem(const std::vector<uint8_t> &Obj, double &Micros) {
  ShaderObjectReader R(Obj.data(), Obj.size());
  if (!R.hasHeader())
    return "no header";
  for (uint32_t T : {SECT_SHADER_INFO, SECT_INSTR_STATS, SECT_STAGE_INFO})
    if (countOf(Obj, T) != 1)
      return "section " + std::to_string(T) + " holds " +
             std::to_string(countOf(Obj, T)) + " elements";
  if (R.header().shaderType == 1 && countOf(Obj, SECT_PS_INFO) != 1)
    return "a fragment object without its record";
  ShaderObjectSectionEntry Code;
  if (!R.findSection(SECT_SHADER_CODE, Code))
    return "no code";
  uint32_t Texture = 0;
  for (uint32_t I = 0; I != Code.count; ++I)
    Texture += (readObjectWord(R.element(Code, I) + 4) >> 29) == 5;

  StaticOBJStats S;
  uint32_t Result = 0;
  auto Start = std::chrono::steady_clock::now();
  std::string Text = statsText(Obj, S, Result);
  Micros += std::chrono::duration<double, std::micro>(
                std::chrono::steady_clock::now() - Start)
                .count();
  if (Result & 1)
    return "no statistics: " + std::to_string(Result);
  using namespace stats;
  uint32_t All = S.get(KindInstMain) + S.get(KindInstPreamble);
  if (All != Code.count)
    return "statistics count " + std::to_string(All) + " instructions of " +
           std::to_string(Code.count);
  uint32_t Tex = S.get(TexInstMain) + S.get(TexInstPreamble) -
                 S.get(texDetailField(TInittex));
  if (Tex != Texture)
    return "statistics count " + std::to_string(Tex) +
           " texture instructions of " + std::to_string(Texture);
  StaticOBJStats Again;
  if (statsText(Obj, Again, Result) != Text ||
      std::memcmp(S.Bytes, Again.Bytes, sizeof(S.Bytes)))
    return "the statistics differ between two runs";
  return "";
}

void runCorpus(const std::vector<SweepJob> &Jobs) {
  if (Jobs.empty())
    GTEST_SKIP() << "no corpus beside the repository";
  initializeVGPUTarget();
  std::vector<std::string> Problems;
  std::vector<uint8_t> Checked(Jobs.size(), 0);
  std::vector<size_t> Words(Jobs.size()), Bytes(Jobs.size());
  std::vector<double> Micros(Jobs.size());
  {
    StopAfterSelector Stop;
    OptionScope KeepGoing("vgpu-isel-keep-going", true);
    vglc::GLSLIRGenerationScope On;
    Problems = runSweepJobs(
        Jobs.size(),
        [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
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
    if (!Problems[I].empty())
      Failures += "  " + Jobs[I].Id + ": " + Problems[I] + "\n";
    if (!Checked[I])
      continue;
    ++Objects;
    TotalWords += Words[I];
    TotalBytes += Bytes[I];
    TotalMicros += Micros[I];
  }
  std::printf("%zu stages: %zu objects checked, %zu bytes; statistics %.1f "
              "microseconds per 10k instructions\n",
              Jobs.size(), Objects, TotalBytes,
              TotalWords ? TotalMicros * 10000.0 / double(TotalWords) : 0.0);
  EXPECT_TRUE(Failures.empty()) << "failures:\n" << Failures;
}

TEST(ObjectSectionsCorpus, ThreeStages) { runCorpus(threeStageJobs()); }

TEST(ObjectSectionsCorpus, ConformanceStages) {
  std::vector<SweepJob> Jobs = conformancePassJobs("gles2.jsonl", "gles2/");
  for (SweepJob &J : conformancePassJobs("gles3.jsonl", "gles3/"))
    Jobs.push_back(std::move(J));
  runCorpus(Jobs);
}

} // namespace
