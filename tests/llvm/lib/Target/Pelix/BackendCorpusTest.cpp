//===- BackendCorpusTest.cpp - The corpus down the machine road -----------===//
//
// The exported module of every distinct pass shader of ../shared/conformance
// (gles2, gles3) and of every three.js stage goes down the simple backend
// pipeline as far as the backend reaches (today: instruction selection with
// intrinsic lowering; the three.js stages also through register allocation,
// proven by the allocation checker), the machine verifier on after each
// machine pass and
// the selector's keep-going option on. Every machine function verifies; a
// call whose intrinsic the lowering selects is never refused; every other
// refusal is on backend-corpus-known.txt with its reason. The three.js
// modules give the same MIR in a second LLVM context.
//
// The modules are split into slices (BackendCorpusTest/<k>, run side by
// side by ctest -j); each slice prints, per intrinsic, its calls, the
// modules that hold them and how many were lowered and refused.
//
//===----------------------------------------------------------------------===//
#include "VGPUSelectorTestSupport.h"

#include "VGPUIntrinsicLowering.h"
#include "VGPUShaderKind.h"

#include "gl_core/ESZCompiler.h"
#include "intrinsics/VGPUIntrinsics.h"

#include "AllocationChecker.h"
#include "ConformanceCases.h"
#include "SweepBitcode.h"

#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/IR/InstIterator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

using namespace llvm;
using namespace vglc_test;

#ifndef VGLC_SWEEP_SLICES
#define VGLC_SWEEP_SLICES 1
#endif

namespace {

const std::string KnownListPath =
    std::string(VGLC_SOURCE_DIR) +
    "/tests/llvm/lib/Target/Pelix/backend-corpus-known.txt";

// What may stay unselected, with reasons: refusal classes ("fmul",
// "address space *", "call NAME*": a trailing * is a prefix) and the
// routines of later families ("routine selectMad").
struct KnownList {
  std::map<std::string, std::string> Exact, Prefix;
  KnownList() {
    for (const auto &[Key, Reason] : loadReasonList(KnownListPath, '\t')) {
      EXPECT_FALSE(Reason.empty()) << Key << " has no reason";
      if (!Key.empty() && Key.back() == '*')
        Prefix[Key.substr(0, Key.size() - 1)] = Reason;
      else
        Exact[Key] = Reason;
    }
  }
  bool known(const std::string &Key) const {
    if (Exact.count(Key))
      return true;
    for (const auto &[P, R] : Prefix)
      if (Key.rfind(P, 0) == 0)
        return true;
    return false;
  }
};

const KnownList &knownList() {
  static KnownList L;
  return L;
}

// Calls per intrinsic of one module (by the callee's name).
using CallCounts = std::map<std::string, unsigned>;

struct Tally {
  size_t Calls = 0, Modules = 0, Refused = 0;
};

// The simple pipeline on Bitcode in a context of its own: the MIR, or ""
// with Problem set; Calls and Refused describe the module's calls.
std::string runModule(const std::string &Bitcode, std::string &Problem,
                      CallCounts &Calls, CallCounts &Refused) {
  LLVMContext Ctx;
  SweepModule Loaded;
  if (!loadSweepModule(Bitcode, Ctx, Loaded, Problem))
    return "";
  Module &M = *Loaded.M;
  VGPUTargetMachine &TM = *Loaded.TM;
  std::string MIR = runSimplePipelineCut(
      Loaded, Problem, [&](VGPUCodeGenDriverPass &Driver) {
        for (Function &F : M)
          if (MachineFunction *MF =
                  Driver.getMachineModuleInfo()->getMachineFunction(F))
            if (!MF->verify(nullptr, "BackendCorpus", /*AbortOnError=*/false)) {
              Problem = F.getName().str() + ": the machine verifier fails";
              return;
            }
      });
  if (MIR.empty())
    return "";
  for (Function &F : M) {
    for (const Instruction &I : instructions(F))
      if (auto *CB = dyn_cast<CallBase>(&I))
        if (const Function *Callee = CB->getCalledFunction())
          if (vgpu::getIntrinsicID(*Callee))
            ++Calls[Callee->getName().str()];
  }
  // The refusals: a call of ours must not be among them; the rest must be
  // known.
  for (const auto &[Class, Count] : TM.getSelectionRefusals()) {
    StringRef C(Class);
    if (C.consume_front("call ")) {
      std::string Name = C.str();
      Refused[Name] += Count;
      const Function *F = M.getFunction(Name);
      const VGPU::LoweringRow *Row =
          F ? VGPU::findIntrinsicLowering(vgpu::getIntrinsicID(*F)) : nullptr;
      // A call the lowering has a routine for is refused only where the
      // known list names the call itself.
      if (Row && VGPU::hasLoweringRoutine(*Row) && !knownList().known(Class)) {
        Problem = "refused a call the lowering selects: " + Name;
        return "";
      }
      if (!knownList().known(Class) &&
          !(Row && knownList().known(std::string("routine ") + Row->Routine))) {
        Problem = "refused: " + Class + " (not on the known list)";
        return "";
      }
      continue;
    }
    if (!knownList().known(Class)) {
      Problem = "refused: " + Class + " (not on the known list)";
      return "";
    }
  }
  return MIR;
}

struct Job {
  SweepJob J;
  bool SecondContext;
};

void runSlice(unsigned Slice, unsigned Slices) {
  std::vector<Job> All;
  for (const SweepJob &J : conformancePassJobs("gles2.jsonl", "gles2/"))
    All.push_back({J, false});
  for (const SweepJob &J : conformancePassJobs("gles3.jsonl", "gles3/"))
    All.push_back({J, false});
  for (const SweepJob &J : threeStageJobs())
    All.push_back({J, true});
  if (All.empty())
    GTEST_SKIP() << "no conformance data or application shaders beside the "
                    "repository";
  std::vector<Job> Jobs;
  for (size_t I = Slice; I < All.size(); I += Slices)
    Jobs.push_back(All[I]);

  initializeVGPUTarget();
  std::map<std::string, Tally> Table;
  std::mutex TableLock;
  std::vector<std::string> Problems;
  {
    StopAfterSelector Stop;
    OptionScope KeepGoing("vgpu-isel-keep-going", true);
    VerifyMachineScope Verify;
    vglc::GLSLIRGenerationScope On;
    Problems = runSweepJobs(
        Jobs.size(),
        [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
          std::string Problem;
          std::string Bitcode =
              compileSweepJobToBitcode(Client, Ctx, Jobs[I].J, Problem);
          if (Bitcode.empty())
            return Problem;
          CallCounts Calls, Refused;
          std::string MIR = runModule(Bitcode, Problem, Calls, Refused);
          if (MIR.empty())
            return Problem;
          if (Jobs[I].SecondContext) {
            CallCounts C2, R2;
            if (runModule(Bitcode, Problem, C2, R2) != MIR)
              return "a second context gives other MIR";
            // The selected MIR, read back, allocates (proven) and gives the
            // same result twice.
            AllocationOptions A;
            A.Before = {"finalize-isel", "livevars", "phi-node-elimination",
                        "twoaddressinstruction", "register-coalescer"};
            AllocationRun First = allocateMIR(MIR, A);
            if (!First.Error.empty())
              return "allocation: " + First.Error;
            if (!First.Problems.empty())
              return "allocation: " + First.Problems.front();
            if (allocateMIR(MIR, A).MIR != First.MIR)
              return "allocation: a second run gives other MIR";
          }
          std::lock_guard<std::mutex> G(TableLock);
          for (const auto &[Name, N] : Calls) {
            Tally &T = Table[Name];
            T.Calls += N;
            ++T.Modules;
            auto It = Refused.find(Name);
            T.Refused += It == Refused.end() ? 0 : It->second;
            // A call without a row is refused under its intrinsic's name.
            for (const auto &[Base, R] : Refused)
              if (Base != Name && StringRef(Name).starts_with(Base + "."))
                T.Refused += R;
          }
          return "";
        },
        2);
  }
  size_t Passed = 0;
  std::string Failures;
  for (size_t I = 0; I != Jobs.size(); ++I) {
    if (Problems[I].empty())
      ++Passed;
    else
      Failures += "  " + Jobs[I].J.Id + ": " + Problems[I] + "\n";
  }
  std::printf("slice %u of %u: %zu modules, %zu through the backend with "
              "verified MIR\n",
              Slice, Slices, Jobs.size(), Passed);
  std::printf("intrinsic calls modules lowered refused\n");
  for (const auto &[Name, T] : Table)
    std::printf("%s %zu %zu %zu %zu\n", Name.c_str(), T.Calls, T.Modules,
                T.Calls - T.Refused, T.Refused);
  EXPECT_TRUE(Failures.empty()) << "failures:\n" << Failures;
}

class BackendCorpus : public testing::TestWithParam<unsigned> {};

TEST_P(BackendCorpus, ModulesSelectWithLowering) {
  runSlice(GetParam(), VGLC_SWEEP_SLICES);
}

INSTANTIATE_TEST_SUITE_P(Slices, BackendCorpus,
                         testing::Range(0u, unsigned(VGLC_SWEEP_SLICES)));

} // namespace
