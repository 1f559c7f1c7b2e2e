//===- EncoderCorpusTest.cpp - The corpus through the encoder -------------===//
//
// Every three.js stage and every distinct pass shader of ../shared/conformance
// (gles2, gles3), compiled through the interface: its exported module is
// selected by the simple pipeline (what the selector refuses gets undefined
// results, as in the backend corpus, whose known list holds the refusals),
// allocated (proven by the allocation checker), its copies expanded, and
// the machine module encoded into a GPU object by the module encoder. No stage may stop with an encoder error
// unless encoder-corpus-known.txt lists it with its reason, and a listed
// stage that encodes fails the test. Every object: 56 sorted entries laid
// end to end, fixed-size sections of count x element size, the object
// ending with section 55, one code word per instruction emitted; the same
// bytes from a second LLVM context and, for the three.js stages, from two
// vgpu-llc processes.
//
//===----------------------------------------------------------------------===//
#include "VGPUCorpusMachineCode.h"
#include "VGPUEncoderTestSupport.h"
#include "VGPUSelectorTestSupport.h"

#include "VGPUInstrInfo.h"

#include "gl_core/ESZCompiler.h"

#include "AllocationChecker.h"
#include "ConformanceCases.h"
#include "ScopedTempDir.h"
#include "SweepBitcode.h"

#include "llvm/CodeGen/MachineModuleInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

using namespace llvm;
using namespace vglc_test;

namespace {

const std::string KnownListPath =
    std::string(VGLC_SOURCE_DIR) +
    "/tests/llvm/lib/Target/Pelix/encoder-corpus-known.txt";

// Stage id -> why it does not reach an object yet.
const std::map<std::string, std::string> &knownList() {
  static const std::map<std::string, std::string> L =
      loadKnownStages(KnownListPath);
  return L;
}

// Instructions the encoder emits a word for: every instruction outside a
// bundle's body (generic ones as pseudo words) but those of category 9.
size_t emittedInstructions(vgpu_test::MirModule &M) {
  size_t N = 0;
  for (Function &F : *M.M)
    if (MachineFunction *MF = M.MMI->getMachineFunction(F))
      for (MachineBasicBlock &MBB : *MF)
        for (MachineInstr &MI : MBB)
          N += VGPUInstrInfo::getInstrCategory(MI) != 9;
  return N;
}

// Encodes allocated MIR in a context of its own: the object, or empty with
// Problem set.
std::vector<uint8_t> encodeModule(const std::string &MIR, std::string &Problem,
                                  size_t *Emitted = nullptr) {
  vgpu_test::MirModule M;
  if (!M.load(MIR, tripleOf(MIR).c_str())) {
    Problem = "the allocated MIR does not load: " + M.Error;
    return {};
  }
  if (!M.encode() || !M.Sink.empty()) {
    Problem = M.Sink.empty() ? "encoder: " + M.Fatal
                             : M.Sink.substr(0, M.Sink.find('\n'));
    return {};
  }
  if (Emitted)
    *Emitted = emittedInstructions(M);
  return M.Obj.Bytes;
}

// "" when the object is laid out as written and its code section holds
// one word per emitted instruction.
std::string objectProblem(const std::vector<uint8_t> &Obj, size_t Emitted) {
  std::string P = vgpu_test::objectTableProblem(Obj);
  if (!P.empty())
    return P;
  vcc::ShaderObjectReader R(Obj.data(), Obj.size());
  vcc::ShaderObjectSectionEntry Code;
  if (!R.findSection(vcc::SECT_SHADER_CODE, Code))
    return "no code section";
  if (Code.count != Emitted || Code.size != 8 * Code.count)
    return "code section of " + std::to_string(Code.count) + " words (" +
           std::to_string(Code.size) + " bytes) for " +
           std::to_string(Emitted) + " instructions";
  return "";
}

// The object vgpu-llc writes for MIR, read back; empty when it failed.
std::vector<uint8_t> toolObject(const std::string &Dir, const std::string &Id,
                                const std::string &MIR, unsigned Run) {
  std::string Base = Dir + "/" + std::to_string(std::hash<std::string>()(Id));
  std::string In = Base + ".mir", Out = Base + "." + std::to_string(Run) + ".o";
  {
    std::ofstream F(In, std::ios::binary);
    F << MIR;
  }
  std::string Cmd = std::string(VGPU_LLC_PATH) + " -filetype=obj -o '" + Out +
                    "' '" + In + "' >/dev/null 2>&1";
  if (std::system(Cmd.c_str()) != 0)
    return {};
  std::ifstream F(Out, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(F)),
                              std::istreambuf_iterator<char>());
}

// With VGLC_ENCODER_CORPUS_MIR naming a directory, the allocated MIR of
// every stage goes there as <id>.mir ("/" as "_"), for the encoder
// benchmark and for reading a failure.
void keepMIR(const std::string &Id, const std::string &MIR) {
  const char *Dir = std::getenv("VGLC_ENCODER_CORPUS_MIR");
  if (!Dir || !*Dir)
    return;
  std::string Name = Id;
  std::replace(Name.begin(), Name.end(), '/', '_');
  std::ofstream F(std::string(Dir) + "/" + Name + ".mir", std::ios::binary);
  F << MIR;
}

struct Corpus {
  std::vector<SweepJob> Jobs;
  bool ThroughTool = false;
};

void runCorpus(const Corpus &C) {
  if (C.Jobs.empty())
    GTEST_SKIP() << "no corpus beside the repository";
  initializeVGPUTarget();
  ScopedTempDir Dir("vgpu-encoder-corpus");
  std::vector<size_t> Words(C.Jobs.size()), Bytes(C.Jobs.size());
  std::vector<std::string> Problems;
  {
    StopAfterSelector Stop;
    OptionScope KeepGoing("vgpu-isel-keep-going", true);
    vglc::GLSLIRGenerationScope On;
    Problems = runSweepJobs(
        C.Jobs.size(),
        [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
          const SweepJob &J = C.Jobs[I];
          std::string Problem;
          std::string Bitcode = compileSweepJobToBitcode(Client, Ctx, J, Problem);
          if (Bitcode.empty())
            return Problem;
          std::string MIR = selectModule(Bitcode, Problem);
          if (MIR.empty())
            return Problem;
          std::string Allocated = allocateModule(MIR, Problem);
          if (Allocated.empty())
            return Problem;
          keepMIR(J.Id, Allocated);
          size_t Emitted = 0;
          std::vector<uint8_t> Obj = encodeModule(Allocated, Problem, &Emitted);
          if (Obj.empty())
            return Problem;
          if (std::string P = objectProblem(Obj, Emitted); !P.empty())
            return "object: " + P;
          if (encodeModule(Allocated, Problem) != Obj)
            return "a second context gives other bytes";
          if (C.ThroughTool)
            for (unsigned Run = 0; Run != 2; ++Run)
              if (toolObject(Dir.path(), J.Id, Allocated, Run) != Obj)
                return "vgpu-llc process " + std::to_string(Run + 1) +
                       " gives other bytes";
          Words[I] = Emitted;
          Bytes[I] = Obj.size();
          return "";
        },
        3);
  }
  size_t Encoded = 0, Held = 0, TotalWords = 0, TotalBytes = 0;
  std::string Failures;
  for (size_t I = 0; I != C.Jobs.size(); ++I) {
    const std::string &Id = C.Jobs[I].Id;
    bool Listed = knownList().count(Id) != 0;
    if (Problems[I].empty()) {
      ++Encoded;
      TotalWords += Words[I];
      TotalBytes += Bytes[I];
      if (Listed)
        Failures += "  " + Id + ": listed as held back, but encodes\n";
    } else if (Listed) {
      ++Held;
    } else {
      Failures += "  " + Id + ": " + Problems[I] + "\n";
    }
  }
  std::printf("%zu stages: %zu encoded into objects (%zu instructions, "
              "%zu bytes), %zu held back upstream\n",
              C.Jobs.size(), Encoded, TotalWords, TotalBytes, Held);
  EXPECT_TRUE(Failures.empty()) << "failures:\n" << Failures;
}

TEST(VGPUEncoderCorpus, ThreeStagesEncodeToStableObjects) {
  Corpus C;
  C.Jobs = threeStageJobs();
  C.ThroughTool = true;
  runCorpus(C);
}

// The conformance stages in three slices, one CTest test each.
class VGPUEncoderConformance : public testing::TestWithParam<unsigned> {};

TEST_P(VGPUEncoderConformance, ConformanceStagesEncodeToObjects) {
  const unsigned Slices = 3;
  std::vector<SweepJob> All = conformancePassJobs("gles2.jsonl", "gles2/");
  for (SweepJob &J : conformancePassJobs("gles3.jsonl", "gles3/"))
    All.push_back(std::move(J));
  Corpus C;
  for (size_t I = GetParam(); I < All.size(); I += Slices)
    C.Jobs.push_back(std::move(All[I]));
  runCorpus(C);
}

INSTANTIATE_TEST_SUITE_P(VGPUEncoderCorpus, VGPUEncoderConformance,
                         testing::Range(0u, 3u));

} // namespace
