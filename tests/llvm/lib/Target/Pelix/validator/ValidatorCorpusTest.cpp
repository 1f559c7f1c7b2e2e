//===- ValidatorCorpusTest.cpp - The corpus's machine code validated -----===//
//
// Every three.js stage and every distinct pass shader of ../shared/conformance
// (gles2, gles3), compiled through the interface, selected by the simple
// pipeline and allocated (the machine code the encoder reads): every machine
// function of it validates, and the validator leaves its text as it was.
// A stage may fail only when validator-corpus-known.txt lists it with its
// reason, and a listed stage that validates fails the test. Stages that do
// not reach allocated code are counted, not judged: the selection and
// encoder corpora hold those.
//
//===----------------------------------------------------------------------===//
#include "VGPUCorpusMachineCode.h"
#include "VGPUEncoderTestSupport.h"

#include "VGPUInstructionValidator.h"

#include "gl_core/ESZCompiler.h"

#include "ConformanceCases.h"

#include "llvm/CodeGen/MIRPrinter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using namespace llvm;
using namespace vglc_test;

namespace {

const std::string KnownListPath =
    std::string(VGLC_SOURCE_DIR) +
    "/tests/llvm/lib/Target/Pelix/validator-corpus-known.txt";

const std::map<std::string, std::string> &knownList() {
  static const std::map<std::string, std::string> L =
      loadKnownStages(KnownListPath);
  return L;
}

std::string functionText(MachineFunction &MF) {
  std::string S;
  raw_string_ostream OS(S);
  printMIR(OS, MF);
  return S;
}

// " (OPCODE)" of the instruction a report names, "" without one.
std::string opcodeOfReport(const std::string &Sink) {
  size_t At = Sink.find("    In inst# ");
  if (At == std::string::npos)
    return "";
  std::string Inst = Sink.substr(Sink.find(":  ", At) + 3);
  size_t Eq = Inst.find(" = ");
  size_t From = Eq == std::string::npos ? 0 : Eq + 3;
  return " (" + Inst.substr(From, Inst.find(' ', From) - From) + ")";
}

// "" when every function of the allocated MIR validates unchanged; else
// the validator's first line or what changed.
std::string validateModule(const std::string &MIR, size_t &Instructions) {
  vgpu_test::MirModule M;
  if (!M.load(MIR, tripleOf(MIR).c_str()))
    return "the allocated MIR does not load: " + M.Error;
  VGPUInstructionValidator V(M.TM.get());
  for (Function &F : *M.M) {
    MachineFunction *MF = M.MMI->getMachineFunction(F);
    if (!MF)
      continue;
    std::string Before = functionText(*MF);
    try {
      if (V.runOnMachineFunction(*MF))
        return F.getName().str() + ": reported a change";
    } catch (const vgpu::FatalError &E) {
      std::string Line = M.Sink.substr(0, M.Sink.find('\n'));
      return F.getName().str() + ": " + (Line.empty() ? E.what() : Line) +
             opcodeOfReport(M.Sink);
    }
    if (functionText(*MF) != Before)
      return F.getName().str() + ": the text changed";
    for (MachineBasicBlock &MBB : *MF)
      Instructions += MBB.size();
  }
  return "";
}

void runCorpus(const std::vector<SweepJob> &Jobs) {
  if (Jobs.empty())
    GTEST_SKIP() << "no corpus beside the repository";
  initializeVGPUTarget();
  std::vector<std::string> Problems, Upstream(Jobs.size());
  std::vector<size_t> Counts(Jobs.size());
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
          if (Allocated.empty()) {
            Upstream[I] = Problem;
            return "";
          }
          return validateModule(Allocated, Counts[I]);
        },
        3);
  }
  size_t Valid = 0, Held = 0, Short = 0, Instructions = 0;
  std::string Failures;
  for (size_t I = 0; I != Jobs.size(); ++I) {
    const std::string &Id = Jobs[I].Id;
    bool Listed = knownList().count(Id) != 0;
    if (!Upstream[I].empty()) {
      ++Short;
    } else if (Problems[I].empty()) {
      ++Valid;
      Instructions += Counts[I];
      if (Listed)
        Failures += "  " + Id + ": listed as failing, but validates\n";
    } else if (Listed) {
      ++Held;
    } else {
      Failures += "  " + Id + ": " + Problems[I] + "\n";
    }
  }
  std::printf("%zu stages: %zu validate (%zu instructions), %zu listed, %zu "
              "without allocated code\n",
              Jobs.size(), Valid, Instructions, Held, Short);
  EXPECT_TRUE(Failures.empty()) << "failures:\n" << Failures;
}

TEST(ValidatorCorpus, ThreeStagesValidate) { runCorpus(threeStageJobs()); }

TEST(ValidatorCorpus, ConformanceStagesValidate) {
  std::vector<SweepJob> Jobs = conformancePassJobs("gles2.jsonl", "gles2/");
  for (SweepJob &J : conformancePassJobs("gles3.jsonl", "gles3/"))
    Jobs.push_back(std::move(J));
  runCorpus(Jobs);
}

} // namespace
