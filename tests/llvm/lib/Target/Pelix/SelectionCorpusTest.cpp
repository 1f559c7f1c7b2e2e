//===- SelectionCorpusTest.cpp - Instruction selection on the corpus -----===//
//
// The exported module of every pass shader of ../shared/conformance and of
// every three.js stage goes down both backend pipelines (the full one after
// the driver's IR target passes, literal lowering among them) to
// -stop-after=VGPUInstructionSelector with the selector's keep-going option:
// each machine function passes the machine verifier, main ends in exactly
// one END, the machine PHIs of a block are the IR PHIs component by
// component, and every refused instruction is of a class listed with its
// reason in selection-corpus-refusals.txt (never a terminator, a PHI, an
// alloca, nor an addition, subtraction, logic operation, shift, float
// extension, compare or select). The MIR is the same in a second LLVM context
// and, for the three.js stages, in two vgpu-llc processes.
//
//===----------------------------------------------------------------------===//
#include "VGPUSelectorTestSupport.h"

#include "VGPUFastISelInternal.h"
#include "VGPUIRTargetPasses.h"
#include "VGPUShaderKind.h"

#include "gl_core/ESZCompiler.h"

#include "ConformanceCases.h"
#include "SweepBitcode.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/TargetPassConfig.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/Program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

using namespace llvm;
using namespace vglc_test;

namespace {

using Job = SweepJob;

const std::string SourceDir = VGLC_SOURCE_DIR;
const std::string RefusalListPath =
    SourceDir + "/tests/llvm/lib/Target/Pelix/selection-corpus-refusals.txt";

// The classes the selector may refuse, with their reasons; "call *" is a
// prefix.
struct RefusalList {
  std::map<std::string, std::string> Exact, Prefix;
  explicit RefusalList(const std::string &Path) {
    for (const auto &[Class, Reason] : loadReasonList(Path, '\t')) {
      if (!Class.empty() && Class.back() == '*')
        Prefix[Class.substr(0, Class.size() - 1)] = Reason;
      else
        Exact[Class] = Reason;
    }
  }
  // The entry of the list that admits Class, "" when none.
  std::string entry(const std::string &Class) const {
    if (Exact.count(Class))
      return Class;
    for (const auto &[P, R] : Prefix)
      if (Class.rfind(P, 0) == 0)
        return P + "*";
    return "";
  }
  bool known(const std::string &Class) const { return !entry(Class).empty(); }
};

const RefusalList &refusals() {
  static RefusalList L(RefusalListPath);
  return L;
}

// What a refusal of this class would say about the selector itself.
// Additions, subtractions, logic, shifts, the float extension, compares and
// selects have their selectors: never refused, with a type ("add i64") or
// without.
bool isSelectedArithmeticClass(const std::string &Class) {
  static const std::set<std::string> Opcodes = {
      "add", "fadd", "sub",  "fsub", "and",  "or",     "xor",
      "shl", "lshr", "ashr", "icmp", "fcmp", "select", "fpext"};
  return Opcodes.count(Class.substr(0, Class.find(' '))) != 0;
}

// Memory accesses, address arithmetic, vector and aggregate elements and
// the bit, address-space and pointer casts have their selectors too.
bool isSelectedMemoryClass(const std::string &Class) {
  static const std::set<std::string> Opcodes = {
      "load",          "store",         "getelementptr", "extractelement",
      "insertelement", "shufflevector", "extractvalue",  "bitcast",
      "addrspacecast", "ptrtoint",      "inttoptr"};
  return Opcodes.count(Class) != 0;
}

bool neverRefused(const std::string &Class) {
  static const std::set<std::string> Never = {
      "br",     "switch",     "ret",         "phi",
      "alloca", "indirectbr", "unreachable", "argument"};
  return Never.count(Class) != 0 || isSelectedArithmeticClass(Class) ||
         isSelectedMemoryClass(Class);
}

// The checks on one selected machine function; "" when it holds.
std::string checkMachineFunction(const MachineFunction &MF) {
  const Function &F = MF.getFunction();
  std::string Err;
  raw_string_ostream OS(Err);
  if (!MF.verify(nullptr, "SelectionCorpus", /*AbortOnError=*/false))
    return F.getName().str() + ": the machine verifier fails";
  if (F.getName() == "main") {
    unsigned Ends = 0;
    for (const MachineBasicBlock &MBB : MF)
      for (const MachineInstr &MI : MBB)
        Ends += MI.getOpcode() == VGPU::END;
    if (Ends != 1)
      return "main has " + std::to_string(Ends) + " END instructions";
  }
  const DataLayout &DL = F.getParent()->getDataLayout();
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  for (const MachineBasicBlock &MBB : MF) {
    const BasicBlock *BB = MBB.getBasicBlock();
    if (!BB || MBB.getNumber() != int(std::distance(BB->getParent()->begin(),
                                                    BB->getIterator())))
      continue;
    // One machine PHI per component, consecutive registers per IR PHI.
    auto MI = MBB.begin();
    for (const PHINode &PN : BB->phis()) {
      unsigned N = countRegsForType(PN.getType(), DL);
      Register First;
      for (unsigned K = 0; K != N; ++K, ++MI) {
        if (MI == MBB.end() || !MI->isPHI())
          return F.getName().str() + ": too few machine PHIs for %" +
                 PN.getName().str();
        Register R = MI->getOperand(0).getReg();
        if (!K)
          First = R;
        if (R.id() != First.id() + K)
          return F.getName().str() + ": machine PHIs of %" +
                 PN.getName().str() + " are not consecutive";
        if (MI->getNumOperands() != 1 + 2 * MBB.pred_size())
          return F.getName().str() + ": a machine PHI misses a predecessor";
      }
    }
    if (MI != MBB.end() && MI->isPHI())
      return F.getName().str() + ": more machine PHIs than IR PHI components";
    (void)MRI;
  }
  return "";
}

// Records the checks and the MIR of each machine function of the full
// pipeline, where it was cut.
class CheckPass : public MachineFunctionPass {
public:
  static char ID;
  CheckPass(std::string &Problem, std::string &MIR)
      : MachineFunctionPass(ID), Problem(Problem), MIR(MIR) {}
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override {
    if (Problem.empty())
      Problem = checkMachineFunction(MF);
    raw_string_ostream OS(MIR);
    printMIR(OS, MF);
    return false;
  }

private:
  std::string &Problem, &MIR;
};
char CheckPass::ID = 0;

std::string refusalProblem(const std::map<std::string, unsigned> &Refused,
                           std::set<std::string> *Seen) {
  for (const auto &[Class, Count] : Refused) {
    if (Seen)
      Seen->insert(Class);
    if (neverRefused(Class) || !refusals().known(Class))
      return "refused: " + Class + " " + std::to_string(Count);
  }
  return "";
}

// One pipeline on the module of Bitcode in a context of its own; the MIR,
// or "" with Problem set.
std::string selectModule(const std::string &Bitcode, bool Simple,
                         std::string &Problem, std::set<std::string> *Seen) {
  LLVMContext Ctx;
  SweepModule Loaded;
  if (!loadSweepModule(Bitcode, Ctx, Loaded, Problem))
    return "";
  std::unique_ptr<Module> &M = Loaded.M;
  std::unique_ptr<VGPUTargetMachine> &TM = Loaded.TM;
  TM->getCompileFlags().ShaderKind = VGPU::isKind15(*M) ? 15 : 0;
  std::string MIR;
  try {
    if (Simple) {
      VGPUCodeGenDriverPass Driver(*TM, nullptr, nullptr, 0);
      raw_string_ostream OS(MIR);
      Driver.setCutOutput(&OS);
      Driver.runOnModule(*M);
      if (!Driver.getFailure().empty()) {
        Problem = "simple: " + Driver.getFailure();
        return "";
      }
      if (!Driver.isCut()) {
        Problem = "simple: the pipeline was not cut at the selector";
        return "";
      }
      for (Function &F : *M)
        if (MachineFunction *MF =
                Driver.getMachineModuleInfo()->getMachineFunction(F))
          if (Problem.empty())
            Problem = checkMachineFunction(*MF);
    } else {
      // The driver's IR target passes, then LLVM's code generation.
      setVGPUDirectSelection(*TM, *M);
      legacy::PassManager IRPM, LatePM;
      for (const VGPUIRTargetEntry &E : addVGPUIRTargetPasses(
               IRPM, LatePM, *TM, *M, VGPUIRTargetSettings()))
        if (!E.Present) {
          Problem = "full: " + E.ClassName + " is absent";
          return "";
        }
      SmallString<0> Bytes;
      raw_svector_ostream Object(Bytes);
      legacy::PassManager PM;
      if (TM->addPassesToEmitFile(PM, Object, nullptr,
                                  CodeGenFileType::ObjectFile)) {
        Problem = "full: the target cannot emit this module";
        return "";
      }
      PM.add(new CheckPass(Problem, MIR));
      IRPM.run(*M);
      LatePM.run(*M);
      PM.run(*M);
      if (MIR.empty() && Problem.empty())
        Problem = "full: no machine function was selected";
    }
  } catch (const vgpu::FatalError &E) {
    Problem =
        std::string(Simple ? "simple" : "full") + ": fatal error: " + E.what();
    return "";
  }
  if (Problem.empty())
    Problem = refusalProblem(TM->getSelectionRefusals(), Seen);
  if (!Problem.empty())
    Problem = std::string(Simple ? "simple: " : "full: ") + Problem;
  return Problem.empty() ? MIR : "";
}

struct Outcome {
  std::string Bitcode;
  std::set<std::string> Classes;
};

std::string checkJob(TestClient &Client, void *Ctx, const Job &J,
                     Outcome &Out) {
  std::string Problem;
  Out.Bitcode = compileSweepJobToBitcode(Client, Ctx, J, Problem);
  if (Out.Bitcode.empty())
    return Problem;
  for (bool Simple : {true, false}) {
    std::string First =
        selectModule(Out.Bitcode, Simple, Problem, &Out.Classes);
    if (First.empty())
      return Problem;
    if (selectModule(Out.Bitcode, Simple, Problem, nullptr) != First)
      return std::string(Simple ? "simple" : "full") +
             ": a second context gives other MIR";
  }
  return "";
}

// Two vgpu-llc processes on one pipeline: "" when both succeed with the
// same MIR and only known refusals.
std::string twoProcesses(const std::string &In, const std::string &Dir,
                         const char *Pipeline) {
  std::string Results[2];
  for (int K = 0; K < 2; ++K) {
    std::string Mir = Dir + "/" + std::to_string(K) + ".mir";
    std::string Err = Dir + "/" + std::to_string(K) + ".err";
    std::string P = std::string("--pipeline=") + Pipeline;
    std::vector<StringRef> Args = {VGPU_LLC_PATH,
                                   P,
                                   "-stop-after=VGPUInstructionSelector",
                                   "-verify-machineinstrs",
                                   "-vgpu-isel-keep-going",
                                   In,
                                   "-o",
                                   Mir};
    std::optional<StringRef> Redirects[] = {std::nullopt, std::nullopt,
                                            StringRef(Err)};
    int RC = sys::ExecuteAndWait(VGPU_LLC_PATH, Args, std::nullopt, Redirects);
    auto ErrBuf = MemoryBuffer::getFile(Err);
    std::string ErrText = ErrBuf ? (*ErrBuf)->getBuffer().str() : "";
    if (RC != 0)
      return std::string(Pipeline) +
             ": vgpu-llc failed: " + ErrText.substr(0, ErrText.find('\n'));
    StringRef Rest(ErrText);
    while (!Rest.empty()) {
      auto [Line, Next] = Rest.split('\n');
      Rest = Next;
      if (!Line.consume_front("refused: "))
        continue;
      std::string Class = Line.rsplit(' ').first.str();
      if (neverRefused(Class) || !refusals().known(Class))
        return std::string(Pipeline) + ": vgpu-llc refused " + Class;
    }
    auto Buf = MemoryBuffer::getFile(Mir);
    if (!Buf)
      return std::string(Pipeline) + ": no vgpu-llc output";
    Results[K] = (*Buf)->getBuffer().str();
    if (Results[K].find("END") == std::string::npos)
      return std::string(Pipeline) + ": no END in the MIR";
  }
  return Results[0] == Results[1]
             ? ""
             : std::string(Pipeline) + ": two processes give other MIR";
}

void runSweep(const char *Name, const std::vector<Job> &Jobs, bool Processes) {
  initializeVGPUTarget();
  std::vector<Outcome> Outcomes(Jobs.size());
  std::vector<std::string> Problems;
  {
    StopAfterSelector Stop;
    OptionScope KeepGoing("vgpu-isel-keep-going", true);
    vglc::GLSLIRGenerationScope On;
    Problems = runSweepJobs(
        Jobs.size(),
        [&](TestClient &Client, void *Ctx, size_t I) {
          return checkJob(Client, Ctx, Jobs[I], Outcomes[I]);
        },
        6);
  }
  if (Processes) {
    std::atomic<size_t> Next{0};
    std::vector<std::thread> Pool;
    for (unsigned T = 0; T < 6; ++T)
      Pool.emplace_back([&] {
        SmallString<64> Dir;
        if (sys::fs::createUniqueDirectory("selection", Dir))
          return;
        std::string In = Dir.str().str() + "/m.bc";
        for (size_t I; (I = Next++) < Jobs.size();) {
          if (!Problems[I].empty())
            continue;
          std::ofstream(In, std::ios::binary) << Outcomes[I].Bitcode;
          for (const char *P : {"full", "simple"})
            if (Problems[I].empty())
              Problems[I] = twoProcesses(In, Dir.str().str(), P);
        }
        sys::fs::remove_directories(Dir);
      });
    for (std::thread &T : Pool)
      T.join();
  }
  size_t Passed = 0;
  std::string Failures;
  // Modules per entry of the refusal list.
  std::map<std::string, size_t> ClassModules;
  for (size_t I = 0; I < Jobs.size(); ++I) {
    std::set<std::string> Entries;
    for (const std::string &C : Outcomes[I].Classes)
      Entries.insert(refusals().entry(C));
    for (const std::string &E : Entries)
      ++ClassModules[E];
    if (Problems[I].empty())
      ++Passed;
    else
      Failures += "  " + Jobs[I].Id + ": " + Problems[I] + "\n";
  }
  std::printf("%s: %zu modules, %zu selected to verified MIR on both "
              "pipelines\n",
              Name, Jobs.size(), Passed);
  std::printf("modules with refusals, by list entry:");
  for (const auto &[C, N] : ClassModules)
    std::printf(" [%s] %zu", C.c_str(), N);
  std::printf("\n");
  EXPECT_TRUE(Failures.empty()) << "failures:\n" << Failures;
}

// The corpus lives beside the repository; without it the suite says so and
// skips.
TEST(SelectionCorpus, Gles2PassShaders) {
  std::vector<Job> Jobs = conformancePassJobs("gles2.jsonl", "gles2/");
  if (Jobs.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  runSweep("gles2", Jobs, false);
}

TEST(SelectionCorpus, Gles3PassShaders) {
  std::vector<Job> Jobs = conformancePassJobs("gles3.jsonl", "gles3/");
  if (Jobs.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  runSweep("gles3", Jobs, false);
}

TEST(SelectionCorpus, ThreeStagesInTwoProcesses) {
  std::vector<Job> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  EXPECT_GE(Jobs.size(), 292u);
  runSweep("three", Jobs, true);
}

// The multiply, division, remainder and conversion selectors have landed:
// none of their classes may come back to the refusal list.
TEST(SelectionCorpus, MultiplyDivisionAndConversionsAreNotRefused) {
  for (const char *Class :
       {"mul", "fmul", "udiv", "sdiv", "fdiv", "urem", "srem", "frem", "trunc",
        "zext", "sext", "fptoui", "fptosi", "uitofp", "sitofp", "fptrunc"})
    EXPECT_FALSE(refusals().known(Class)) << Class;
}

TEST(SelectionCorpus, RefusalListNamesNoTerminatorPHIOrAlloca) {
  for (const auto &[Class, Reason] : refusals().Exact) {
    EXPECT_FALSE(neverRefused(Class)) << Class;
    EXPECT_FALSE(Reason.empty()) << Class;
  }
  EXPECT_FALSE(refusals().known("br"));
  for (const char *Class : {"add", "fcmp", "select", "add i64", "fcmp true"})
    EXPECT_TRUE(neverRefused(Class)) << Class;
  for (const char *Class : {"load", "store", "getelementptr", "addrspacecast",
                            "extractelement", "inttoptr"})
    EXPECT_TRUE(neverRefused(Class)) << Class;
  EXPECT_TRUE(refusals().known("call llvm.vgpu.mad.f32"));
  EXPECT_TRUE(refusals().known("address space 8388612"));
}

} // namespace
