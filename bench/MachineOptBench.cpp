//===- MachineOptBench.cpp - The machine-IR optimisation roads per corpus -===//
//
// vglc-machine-opt-bench --corpus NAME=DIR [--corpus ...] [benchmark options]
//
// DIR holds the selected machine code of each stage of one corpus (.mir, as
// vgpu-llc --pipeline=simple --skip-pass=VGPUPeepholeOptimizer
// -stop-after=VGPUInstructionSelector prints it); DIR/peephole, when
// present, the same without the skip (the peephole then expands the 32-bit
// multiplies). Per corpus, all stages in one run of each road:
//
// Rewrite/NAME: the greedy route and the register rewriter. Counters:
//   machine instructions, moves, copies, highest full and half register,
//   redundant moves, copies expanded, temporaries, spill accesses clustered,
//   dead instructions the simple dead-code elimination deleted.
// Vector/NAME: mayvec conversion, the pre-allocation combiner, the greedy
//   route, the rewriter and the post-allocation vectorizer. Counters: lanes
//   folded, repeated instructions formed, VECTORr built and expanded, stores
//   and loads split, scratch moves, borrowed registers, vector loads from
//   mayvec runs, repeated instructions per stage.
// VectorNoCombiner/NAME: the same road without the pre-allocation combiner
//   (repeated instructions per stage).
// Peephole/NAME, PeepholeRequiredOnly/NAME (DIR/peephole): both peephole
//   modes in front of the vector road, with every pattern and with only the
//   required rewrites; the pattern counters and the machine instructions.
// PeepholeInitial/NAME (DIR/peephole): the same with the request flags of
//   the initial instructions, the constant-condition branches and the
//   scalar inputs on. Counters of the three Peephole roads: ITEX, ITEXMUL,
//   IBARY and ICONST formed, BRAC and BRAA/BRAO branches, chains folded,
//   booleans widened, dead channels, SR inputs, input/output ties.
// bench/run.sh machineopt prepares the three.js corpus, unlinked and as the
// stage modules of the linked programs, and runs both.
//
//===----------------------------------------------------------------------===//

#include "GPUBenchModule.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUInstrInfo.h"
#include "VGPUPassConfig.h"
#include "VGPUPeepholeOptimizer.h"
#include "VGPUPostRAVectorize.h"
#include "VGPURegAlloc.h"
#include "VGPURegRewriter.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/ADT/Statistic.h"
#include "llvm/CodeGen/MIRParser/MIRParser.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/TargetPassConfig.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Target/TargetOptions.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>

using namespace llvm;

namespace {

const char *const RewriteRoad[] = {
    "finalize-isel", "VGPUSimpleDCE", "livevars", "phi-node-elimination",
    "twoaddressinstruction", "register-coalescer", "machine-scheduler",
    "vgpu-regalloc", "virtregrewriter", "VGPURegRewriter"};
const char *const VectorRoad[] = {
    "finalize-isel", "VGPUConstRegAlloc", "VGPUMayVecConversion",
    "VGPUFastLiveVariables", "VGPUCombiner:1", "livevars",
    "phi-node-elimination", "twoaddressinstruction", "register-coalescer",
    "machine-scheduler", "vgpu-regalloc", "virtregrewriter",
    "VGPURegRewriter", "VGPUPostRAVectorize"};
const char *const PeepholeModes[] = {"VGPUPeepholeOptimizer:0",
                                     "VGPUPeepholeOptimizer:1"};

struct Corpus {
  std::string Name;
  std::vector<ModuleSource> Stages, PeepholeStages;
};

// What one road left, summed over a corpus.
struct Figures {
  uint64_t Instrs = 0, Moves = 0, Copies = 0, Repeated = 0;
  unsigned MaxFull = 0, MaxHalf = 0, Stages = 0, Failed = 0;
};

// The peephole's process counters at one moment.
struct PeepholeSnapshot {
  uint64_t Shapes[5] = {}, GeneralMultiplies = 0, SubgroupExpansions = 0,
           LegalisationCopies = 0;
  std::map<std::string, uint64_t> Forms;
};
PeepholeSnapshot snapshotPeephole() {
  PeepholeCounts &P = getPeepholeCounts();
  PeepholeSnapshot S;
  for (unsigned I = 0; I != 5; ++I)
    S.Shapes[I] = P.Shapes[I];
  S.GeneralMultiplies = P.GeneralMultiplies;
  S.SubgroupExpansions = P.SubgroupExpansions;
  S.LegalisationCopies = P.LegalisationCopies;
  const std::pair<const char *, std::atomic<uint64_t> *> Forms[] = {
      {"itex", &P.InitialTextures},         {"itexmul", &P.InitialTextureMuls},
      {"ibary", &P.InitialBarys},           {"iconst", &P.InitialConsts},
      {"brac", &P.ConstCondBranches},       {"braa_brao", &P.AndOrBranches},
      {"chains_folded", &P.ChainsFolded},   {"booleans_widened", &P.BooleansWidened},
      {"dead_channels", &P.DeadChannels},   {"sr_inputs", &P.ScalarInputs},
      {"inout_ties", &P.InOutTies}};
  for (auto &[Name, Counter] : Forms)
    S.Forms[Name] = *Counter;
  return S;
}

// The request flags of the PeepholeInitial road.
void setInitialFlags(VGPUCompileFlags &CF) {
  CF.InitialTexture = CF.InitialTextureMul = CF.InitialBary = CF.InitialConst = 1;
  CF.BracBitTest = CF.BracBuffer15 = CF.BracBuffers0To13 = 1;
  CF.SGPRVertexAttributes = CF.enableSGPR = 1;
}

// Register k of a four-component general register class (Rk_a..Rk_d are
// its members 4k..4k+3), plus one; 0 for other registers.
unsigned registerNumber(const TargetRegisterClass &RC, unsigned Reg) {
  static std::map<const TargetRegisterClass *, std::map<unsigned, unsigned>> Index;
  std::map<unsigned, unsigned> &M = Index[&RC];
  if (M.empty())
    for (unsigned I = 0, E = RC.getNumRegs(); I != E; ++I)
      M[RC.getRegister(I)] = I / 4 + 1;
  auto It = M.find(Reg);
  return It == M.end() ? 0 : It->second;
}

// Counts the final machine code of each function.
struct CountPass : MachineFunctionPass {
  static char ID;
  Figures &F;
  explicit CountPass(Figures &Out) : MachineFunctionPass(ID), F(Out) {}
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override {
    for (MachineBasicBlock &B : MF)
      for (MachineInstr &MI : B) {
        if (MI.isDebugInstr())
          continue;
        ++F.Instrs;
        if (MI.isCopy() || VGPUInstrInfo::isMultiCopy(MI))
          ++F.Copies;
        else if (VGPUInstrInfo::isTargetOpcode(MI.getOpcode()) &&
                 VGPUInstrInfo::getInstrCategory(MI) == CatMove)
          ++F.Moves;
        if (VGPUInstrInfo::isTargetOpcode(MI.getOpcode()) &&
            VGPUInstrInfo::hasInstrFlagsOperand(MI) &&
            (VGPUInstrInfo::getInstrFlagsImm(MI) >> 14 & 7))
          ++F.Repeated;
        for (const MachineOperand &MO : MI.operands()) {
          if (!MO.isReg() || !MO.getReg().isPhysical())
            continue;
          unsigned R = MO.getReg();
          F.MaxFull = std::max(F.MaxFull, registerNumber(VGPU::FullRCRegClass, R));
          F.MaxHalf = std::max(F.MaxHalf, registerNumber(VGPU::HalfRCRegClass, R));
        }
      }
    return false;
  }
};
char CountPass::ID = 0;

// Runs Road on one stage; false when a pass or the reader failed.
bool runRoad(const std::string &Text, ArrayRef<std::string> Road,
             Figures &F, std::string &Why, bool InitialFlags) {
  LLVMContext Ctx;
  auto Parser =
      createMIRParser(MemoryBuffer::getMemBufferCopy(Text, "stage.mir"), Ctx);
  std::unique_ptr<Module> M = Parser ? Parser->parseIRModule() : nullptr;
  std::string Err;
  const Target *T = M ? lookupVGPUTarget(M->getTargetTriple(), Err) : nullptr;
  if (!T) {
    Why = "cannot read the stage: " + Err;
    return false;
  }
  vgpu::attachIntrinsicAttributes(*M);
  std::unique_ptr<VGPUTargetMachine> TM(static_cast<VGPUTargetMachine *>(
      T->createTargetMachine(M->getTargetTriple(), "", "", TargetOptions(),
                             std::nullopt)));
  M->setDataLayout(TM->createDataLayout());
  if (InitialFlags)
    setInitialFlags(TM->getCompileFlags());
  legacy::PassManager PM;
  auto *MMIWP = new MachineModuleInfoWrapperPass(TM.get());
  if (Parser->parseMachineFunctions(*M, MMIWP->getMMI())) {
    delete MMIWP;
    Why = "cannot read the machine functions";
    return false;
  }
  TargetPassConfig *TPC = TM->createPassConfig(PM);
  PM.add(TPC);
  PM.add(MMIWP);
  TPC->setInitialized();
  PassRegistry &R = *PassRegistry::getPassRegistry();
  for (const std::string &Spec : Road) {
    VGPUPassArgs Args;
    Args.TM = TM.get();
    StringRef Name, Rest;
    std::tie(Name, Rest) = StringRef(Spec).split(':');
    if (!Rest.empty() && Rest.getAsInteger(10, Args.A))
      Args.A = 0;
    Pass *P = createVGPUPassByName(Name.str(), Args);
    const PassInfo *PI = R.getPassInfo(Name);
    if (!P && PI && PI->getNormalCtor())
      P = PI->createPass();
    if (!P) {
      Why = "no pass " + Spec;
      return false;
    }
    PM.add(P);
  }
  Figures Here;
  PM.add(new CountPass(Here));
  try {
    PM.run(*M);
  } catch (const std::exception &E) {
    Why = E.what();
    return false;
  } catch (...) {
    Why = "a pass failed";
    return false;
  }
  F.Instrs += Here.Instrs;
  F.Moves += Here.Moves;
  F.Copies += Here.Copies;
  F.Repeated += Here.Repeated;
  F.MaxFull = std::max(F.MaxFull, Here.MaxFull);
  F.MaxHalf = std::max(F.MaxHalf, Here.MaxHalf);
  return true;
}

std::vector<std::string> road(ArrayRef<const char *> Front,
                              ArrayRef<const char *> Rest, bool Combiner) {
  std::vector<std::string> Out;
  for (ArrayRef<const char *> Part : {Front, Rest})
    for (const char *P : Part)
      if (Combiner || std::strcmp(P, "VGPUCombiner:1") != 0)
        Out.push_back(P);
  // The peephole modes go right after the selection's finalisation.
  if (!Front.empty()) {
    Out.erase(std::find(Out.begin() + Front.size(), Out.end(),
                        std::string("finalize-isel")));
    Out.insert(Out.begin(), "finalize-isel");
  }
  return Out;
}

uint64_t deadDeleted() {
  for (const auto &[Name, Value] : GetStatistics())
    if (Name == "Number of dead instructions deleted")
      return Value;
  return 0;
}

void setRequiredOnly(bool On) {
  auto &Opts = cl::getRegisteredOptions();
  auto It = Opts.find("vgpu-peephole-required-only");
  if (It != Opts.end())
    if (auto *O = static_cast<cl::opt<bool> *>(It->second))
      *O = On;
}

enum class Kind { Rewrite, Vector, VectorNoCombiner, Peephole, RequiredOnly, Initial };

void BM_Road(benchmark::State &State, const Corpus *C, Kind K) {
  bool Peep = K == Kind::Peephole || K == Kind::RequiredOnly || K == Kind::Initial;
  const std::vector<ModuleSource> &Stages = Peep ? C->PeepholeStages : C->Stages;
  std::vector<std::string> Road =
      K == Kind::Rewrite
          ? road({}, RewriteRoad, true)
          : road(Peep ? ArrayRef<const char *>(PeepholeModes)
                      : ArrayRef<const char *>(),
                 VectorRoad, K != Kind::VectorNoCombiner);
  Figures F;
  VGPURegRewriter::Counters RC;
  VGPUPostRAVectorize::Counters VC;
  PeepholeSnapshot Before, After;
  uint64_t Dead = 0;
  for (auto _ : State) {
    F = Figures();
    VGPURegRewriter::counters() = {};
    VGPUPostRAVectorize::counters() = {};
    setRequiredOnly(K == Kind::RequiredOnly);
    Before = snapshotPeephole();
    uint64_t Dead0 = deadDeleted();
    auto Start = std::chrono::steady_clock::now();
    for (const ModuleSource &S : Stages) {
      ++F.Stages;
      std::string Why;
      if (!runRoad(S.Text, Road, F, Why, K == Kind::Initial)) {
        if (!F.Failed)
          std::fprintf(stderr, "%s: %s\n", S.Name.c_str(), Why.c_str());
        ++F.Failed;
      }
    }
    State.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start)
            .count());
    After = snapshotPeephole();
    Dead = deadDeleted() - Dead0;
    RC = VGPURegRewriter::counters();
    VC = VGPUPostRAVectorize::counters();
    setRequiredOnly(false);
  }
  auto &N = State.counters;
  N["stages"] = F.Stages;
  N["failed"] = F.Failed;
  N["instructions"] = double(F.Instrs);
  N["moves"] = double(F.Moves);
  N["copies"] = double(F.Copies);
  N["max_full_reg"] = F.MaxFull;
  N["max_half_reg"] = F.MaxHalf;
  if (K == Kind::Rewrite) {
    N["redundant_moves"] = RC.RedundantMoves;
    N["copies_expanded"] = RC.CopiesExpanded;
    N["temporaries"] = RC.TempsUsed;
    N["spills_clustered"] = RC.SpillsClustered;
    N["dce_deleted"] = double(Dead);
    return;
  }
  unsigned Done = F.Stages - F.Failed;
  N["repeated_per_stage"] = Done ? double(F.Repeated) / Done : 0;
  if (K == Kind::VectorNoCombiner)
    return;
  N["lanes_folded"] = VC.LanesFolded;
  N["repeated_formed"] = VC.RepeatedFormed;
  N["vectorr_built"] = VC.VectorsBuilt;
  N["vectorr_expanded"] = VC.VectorExpanded;
  N["stores_split"] = VC.StoresSplit;
  N["loads_split"] = VC.LoadsSplit;
  N["scratch_moves"] = VC.ScratchMoves;
  N["borrowed_regs"] = VC.BorrowedRegs;
  N["mayvec_loads"] = VC.MayVecLoads;
  if (!Peep)
    return;
  for (unsigned I = 0; I != 5; ++I)
    N["mul_shape" + std::to_string(I)] = double(After.Shapes[I] - Before.Shapes[I]);
  N["general_multiplies"] =
      double(After.GeneralMultiplies - Before.GeneralMultiplies);
  N["subgroup_expansions"] =
      double(After.SubgroupExpansions - Before.SubgroupExpansions);
  N["legalisation_copies"] =
      double(After.LegalisationCopies - Before.LegalisationCopies);
  for (const auto &[Name, Value] : After.Forms)
    N[Name] = double(Value - Before.Forms[Name]);
}

// --corpus NAME=DIR options; the rest for the benchmark library.
std::vector<Corpus> takeCorpora(int Argc, char **Argv,
                                std::vector<char *> &Args) {
  std::vector<Corpus> Out;
  Args.push_back(Argv[0]);
  for (int I = 1; I < Argc; ++I) {
    std::string A = Argv[I];
    std::string V;
    if (A == "--corpus" && I + 1 < Argc)
      V = Argv[++I];
    else if (A.rfind("--corpus=", 0) == 0)
      V = A.substr(9);
    else {
      Args.push_back(Argv[I]);
      continue;
    }
    size_t Eq = V.find('=');
    if (Eq == std::string::npos || !std::filesystem::is_directory(V.substr(Eq + 1)))
      continue;
    Corpus C;
    C.Name = V.substr(0, Eq);
    std::string Dir = V.substr(Eq + 1);
    C.Stages = loadMirDir(Dir);
    if (std::filesystem::is_directory(Dir + "/peephole"))
      C.PeepholeStages = loadMirDir(Dir + "/peephole");
    Out.push_back(std::move(C));
  }
  return Out;
}

} // namespace

int main(int Argc, char **Argv) {
  std::vector<char *> Args;
  static const std::vector<Corpus> Corpora = takeCorpora(Argc, Argv, Args);
  if (Corpora.empty()) {
    std::fprintf(stderr, "usage: %s --corpus NAME=DIR [--corpus ...] "
                         "[benchmark options]\n", Argv[0]);
    return 2;
  }
  initializeVGPUTarget();
  initializeCodeGen(*PassRegistry::getPassRegistry());
  registerVGPURegAlloc();
  EnableStatistics(false);
  const std::pair<const char *, Kind> Roads[] = {
      {"Rewrite", Kind::Rewrite},
      {"Vector", Kind::Vector},
      {"VectorNoCombiner", Kind::VectorNoCombiner},
      {"Peephole", Kind::Peephole},
      {"PeepholeRequiredOnly", Kind::RequiredOnly},
      {"PeepholeInitial", Kind::Initial}};
  for (const Corpus &C : Corpora)
    for (auto [Name, K] : Roads) {
      if ((K == Kind::Peephole || K == Kind::RequiredOnly || K == Kind::Initial) &&
          C.PeepholeStages.empty())
        continue;
      benchmark::RegisterBenchmark((std::string(Name) + "/" + C.Name).c_str(),
                                   BM_Road, &C, K)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(1);
    }
  return runRegisteredBenchmarks(Args);
}
