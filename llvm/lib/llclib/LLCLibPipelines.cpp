//===- LLCLibPipelines.cpp - The driver's two back halves -----------------===//
//
// The simple pipeline runs the backend's driver pass on a second target
// machine without LLVM's pass managers; the full pipeline runs the IR target
// passes, LLVM's code generation over the module and the object emission.
// Both refuse a pass list that holds passes without a factory before any
// pass runs, naming them, and end with the same status check.
//
//===----------------------------------------------------------------------===//

#include "LLCLibInternal.h"

#include "VGPUIRTargetPasses.h"
#include "VGPUPassConfig.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"
#include "VGPUTargetObjGen.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/PassPrinting.h"
#include "llvm/VGPU/PhaseTimers.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <algorithm>
#include <cstring>

using namespace llvm;

namespace {

// The object bytes as a buffer that the caller releases with array delete.
void handOver(const SmallVectorImpl<char> &Bytes, void **Output,
              uint32_t *OutputSize) {
  if (!Output || !OutputSize)
    return;
  uint8_t *Buffer = new uint8_t[Bytes.size() ? Bytes.size() : 1];
  if (!Bytes.empty())
    std::memcpy(Buffer, Bytes.data(), Bytes.size());
  *Output = Buffer;
  *OutputSize = uint32_t(Bytes.size());
}

// Scalar evolution works out a counter carried through nested or successive
// loops by recursion through each of them (a few kilobytes of stack a
// level): loop strength reduction, which asks it about every loop, stays
// out of modules with loops nested deeper than 64 or more than 128 loops in
// a function, as the loop passes of the optimiser do.
bool loopsFitScalarEvolution(Module &M) {
  constexpr unsigned MaxDepth = 64, MaxLoops = 128;
  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    DominatorTree DT(F);
    LoopInfo LI(DT);
    unsigned Count = 0;
    for (const Loop *L : LI.getLoopsInPreorder())
      if (++Count > MaxLoops || L->getLoopDepth() > MaxDepth)
        return false;
  }
  return true;
}

void addUnique(std::vector<std::string> &List, const std::string &Name) {
  if (std::find(List.begin(), List.end(), Name) == List.end())
    List.push_back(Name);
}

} // namespace

static void setSimplePipelineFootprints(LLCLibOptions &O,
                                        VGPUCompileFlags &Flags) {
  if (O.registerFootprint)
    Flags.RegisterBudget = O.registerFootprint;
  Flags.SecondRequestLimit = O.secondaryFootprint;
}

uint32_t llclibSetUpSimplePipelineFlags(LLCLibOptions &O, Module &M,
                                        VGPUTargetMachine &TM,
                                        LLCLibIRPassSettings &Settings) {
  if (uint32_t RC = llclib::beginFlagSetUp(O, M, TM, Settings))
    return RC;
  vgpu::VGPUTriple Triple(O.targetTriple);
  setSimplePipelineFlags(O, M, Triple, TM.getCompileFlags(), Settings);
  setSimplePipelineFootprints(O, TM.getCompileFlags());
  return LLCLibSuccess;
}

uint32_t llclibRunSimplePipeline(LLCLibOptions &O, Module &M,
                                 LLCLibAllocFn, void **Output,
                                 uint32_t *OutputSize,
                                 uint32_t EmissionArgument) {
  vgpu::resetPhaseTimers();
  vgpu::startPhaseTimer(1);
  vgpu::startPhaseTimer(3);
  auto Stop = [](unsigned A, unsigned B) {
    vgpu::stopPhaseTimer(A);
    if (B)
      vgpu::startPhaseTimer(B);
  };
  struct EndTimers {
    ~EndTimers() {
      vgpu::stopPhaseTimer(7);
      vgpu::stopPhaseTimer(1);
    }
  } End;
  const Target *T = nullptr;
  if (uint32_t RC = llclib::lookUpTarget(O, M, T))
    return RC;
  Stop(3, 4);
  if (uint32_t RC = llclib::checkOptLevel(O))
    return RC;
  llclib::TargetMachineLease TM = llclib::createTargetMachine(O, M, *T);
  if (!TM)
    return LLCLibTargetError;
  LLVMContext &Ctx = M.getContext();
  vgpu::SlotScope FlagsSlot(Ctx, vgpu::SlotCompileFlags, 0);
  vgpu::SlotScope SettingsSlot(Ctx, vgpu::SlotIRPassSettings, 0);
  LLCLibIRPassSettings Settings;
  llclib::publishFlags(O, M, *TM, Settings);
  Stop(4, 5);
  vgpu::VGPUTriple Triple(O.targetTriple);
  setSimplePipelineFlags(O, M, Triple, TM->getCompileFlags(), Settings);
  Stop(5, 6);
  TM->Options.MCOptions.AsmVerbose = true;
  SmallString<0> Bytes;
  raw_svector_ostream Object(Bytes);
  VGPUCodeGenDriverPass Driver(*TM, O.literalData, &Object, EmissionArgument);
  setSimplePipelineFootprints(O, TM->getCompileFlags());
  Driver.buildPassList(VGPU::isKind15(M), VGPU::isShaderKindInMidSet(M));
  if (O.passOrder) {
    Driver.printPassOrder(*O.passOrder);
    return LLCLibSuccess;
  }
  std::vector<std::string> Absent = Driver.getAbsentPasses();
  if (!Absent.empty()) {
    llclib::reportAbsent(O, Absent);
    return LLCLibTargetError;
  }
  Stop(6, 2);
  sortKernelsByIndex(M);
  Driver.runOnModule(M);
  Stop(2, 7);
  if (!Driver.getFailure().empty()) {
    *O.errorStream << "llclib: error: " << Driver.getFailure() << ".\n";
    return LLCLibTargetError;
  }
  uint8_t Passed = 1;
  if (O.validateObject)
    Passed = Driver.runTargetCheck(M, Passed);
  uint32_t RC = llclib::statusCheck(O, M, TM->getObjGenState().StatusCode,
                                    true, Passed);
  if (RC == LLCLibSuccess)
    handOver(Bytes, Output, OutputSize);
  return RC;
}

void setFullPipelineCodeGenFlags(LLCLibOptions &O, Module &M,
                                 const vgpu::VGPUTriple &Triple,
                                 VGPUTargetMachine &TM,
                                 LLCLibIRPassSettings &Settings) {
  VGPUCompileFlags &F = TM.getCompileFlags();
  if (O.effectiveOptLevel == 0)
    Settings.Bytes[0] = Settings.Bytes[1] = 1;
  if (!Triple.isGPUTarget())
    return;
  F.LoadStoreVectorization = O.loadStoreVectorize;
  if (VGPU::isLang7Kind14(M))
    Settings.Bytes[2] = 1;
  if (VGPU::isShaderKindInMidSet(M)) {
    F.Mad = 1;
    Settings.Bytes[2] = 1;
  }
  if (!loopsFitScalarEvolution(M)) {
    F.NoLoopStrengthReduce = 1;
    Settings.Bytes[2] = 1;
  }
  if (VGPU::isKind1Or15(M) && O.effectiveOptLevel == 0) {
    F.NoPostISelOpt = F.NoPreRACombiner = F.NoPostRACombiner = 1;
    Settings.Bytes[0] = Settings.Bytes[1] = 1;
  }
  if (O.clearPassSwitch0)
    Settings.Bytes[0] = 0;
  F.NoSpillWeights = VGPU::isKind1Or15(M);
  llclib::copyRunFlags(O, F);
  setVGPUDirectSelection(TM, M);
}

uint32_t llclibRunFullPipeline(LLCLibOptions &O, Module &M,
                               const vgpu::VGPUTriple &Triple,
                               VGPUTargetMachine &TM, LLCLibAllocFn Alloc,
                               LLCLibIRPassSettings &Settings,
                               uint32_t LiteralArgument, Timer *Overhead,
                               uint32_t EmissionArgument,
                               raw_svector_ostream &Formatted,
                               std::string &OutputText, void **Output,
                               uint32_t *OutputSize,
                               llclib::KeptCodeGens *KeptPipelines) {
  llclib::TimerRun Run(Overhead);
  // The object emission of this tree takes no emission argument yet.
  (void)EmissionArgument;
  bool RunIR = !(O.skipCodeGen && !O.keepIRPasses);
  if (RunIR)
    O.skipCodeGen = O.keepIRPasses;
  std::vector<std::string> Absent;

  // The IR target passes (and undef initialisation, in its own manager).
  vgpu::PrintingPassManager IRPM, LatePM;
  VGPUIRTargetSettings S;
  S.LiteralData = O.literalData;
  S.LiteralArgument = LiteralArgument;
  S.Preamble = O.preamble;
  S.BindlessCBPreload = O.bindlessCBPreload;
  S.UndefInit = O.undefInit && Triple.isGPUTarget();
  S.OptLevel = O.effectiveOptLevel;
  std::vector<VGPUIRTargetEntry> IRList =
      addVGPUIRTargetPasses(IRPM, LatePM, TM, M, S);
  for (const VGPUIRTargetEntry &E : IRList)
    if (!E.Present && (RunIR || E.Step == 4))
      addUnique(Absent, E.ClassName);
  if (uint32_t RC = llclib::checkOptLevel(O))
    return RC;

  TM.Options.MCOptions.AsmVerbose = true;
  // A kept pipeline's machine-module information holds no machine function
  // past its module (the container deletes the functions it was given; this
  // takes any other), so that no later module meets one by a function's
  // address. Runs after the analysis manager below has gone.
  struct DropMachineFunctions {
    Module &M;
    llclib::KeptCodeGen *Kept = nullptr;
    ~DropMachineFunctions() {
      if (!Kept || !Kept->MMIWP)
        return;
      MachineModuleInfo &MMI = Kept->MMIWP->getMMI();
      for (Function &F : M)
        if (MMI.getMachineFunction(F))
          MMI.deleteMachineFunctionFor(F);
    }
  } Drop{M};
  // The object stream outlives the passes that write into it, also when a
  // fatal error unwinds through them.
  SmallString<0> Bytes;
  raw_svector_ostream Object(Bytes);
  std::unique_ptr<llclib::KeptCodeGen> Built;
  llclib::KeptCodeGen *Kept = nullptr;
  vgpu::PrintingPassManager Analysis;
  if (!O.skipCodeGen) {
    setFullPipelineCodeGenFlags(O, M, Triple, TM, Settings);
    // The machine-module passes come from the backend's factories: the
    // analysis runs on the module by itself first; the generator ends each
    // function's chain (the pass set-up adds it there).
    VGPUPassArgs Args;
    Args.TM = &TM;
    if (Pass *P = createVGPUPassByName("MachineModuleAnalysis", Args))
      Analysis.add(P);
    else
      addUnique(Absent, "MachineModuleAnalysis");
    if (!hasVGPUPassFactory("MachineModuleGen"))
      addUnique(Absent, "MachineModuleGen");
    CodeGenFileType Type = O.outputFileType == 0 ? CodeGenFileType::AssemblyFile
                                                 : CodeGenFileType::ObjectFile;
    bool DisableVerify = O.effectiveOptLevel != 0;
    // An object pipeline is kept with its machine under what building it
    // reads, and built again when any of that differs.
    std::string Key;
    bool Keep = KeptPipelines && O.outputFileType == 1 && !O.passOrder &&
                getVGPUFullPipelineKey(TM, DisableVerify, Key);
    if (Keep) {
      auto It = KeptPipelines->Pipelines.find(Key);
      if (It != KeptPipelines->Pipelines.end()) {
        Kept = It->second.get();
        ++KeptPipelines->Reused;
      }
    }
    bool Failed = false;
    if (Kept) {
      // What the build left on the machine, which the machine's lease
      // resets.
      TM.Options = Kept->Options;
      TM.setO0WantsFastISel(Kept->O0WantsFastISel);
      TM.setPseudoI32Mul(Kept->PseudoI32Mul);
      TM.getCompileFlags().PeepholeAfterSelection =
          Kept->PeepholeAfterSelection;
      Kept->Bytes.clear();
    } else {
      Built = std::make_unique<llclib::KeptCodeGen>();
      raw_pwrite_stream &Out =
          O.outputFileType == 0 ? static_cast<raw_pwrite_stream &>(Formatted)
          : Keep ? static_cast<raw_pwrite_stream &>(Built->Object)
                 : Object;
      if (Keep)
        Built->MMIWP = new MachineModuleInfoWrapperPass(&TM);
      struct BuildScope {
        VGPUTargetMachine &TM;
        ~BuildScope() { TM.setBuildsKeptPipeline(false); }
      } Scope{TM};
      TM.setBuildsKeptPipeline(Keep);
      Failed = TM.addPassesToEmitFile(Built->PM, Out, nullptr, Type,
                                      DisableVerify, Built->MMIWP);
      Built->Options = TM.Options;
      Built->O0WantsFastISel = TM.getO0WantsFastISel();
      Built->PseudoI32Mul = TM.usesPseudoI32Mul();
      Built->PeepholeAfterSelection =
          TM.getCompileFlags().PeepholeAfterSelection;
    }
    if (O.passOrder) {
      raw_ostream &OS = *O.passOrder;
      const std::vector<std::string> &Gone = getVGPUFullPipelineAbsent();
      const std::vector<std::string> &Skipped = getVGPUFullPipelineSkipped();
      auto has = [](const std::vector<std::string> &L, const std::string &N) {
        return std::find(L.begin(), L.end(), N) != L.end();
      };
      for (const VGPUIRTargetEntry &E : IRList)
        if (RunIR || E.Step == 4)
          OS << E.ClassName << (E.Present ? "" : "\tabsent") << "\n";
      for (const std::string &N : getVGPUFullPipelineOrder())
        OS << N << (has(Gone, N) ? "\tabsent" : "")
           << (has(Skipped, N) ? "\tskipped" : "") << "\n";
      return LLCLibSuccess;
    }
    if (!Kept) {
      for (const std::string &N : getVGPUFullPipelineAbsent())
        addUnique(Absent, N);
      if (Failed && Absent.empty() && O.outputFileType != 1)
        *O.errorStream << "llclib: target does not support generation of this"
                       << " file type!\n";
      if (Keep && !Failed && Absent.empty()) {
        // Settings kept apart are few; past this many the machine has met
        // unusual requests and starts again.
        constexpr size_t MaxKeptPipelines = 32;
        if (KeptPipelines->Pipelines.size() >= MaxKeptPipelines)
          KeptPipelines->Pipelines.clear();
        Kept = Built.get();
        KeptPipelines->Pipelines[Key] = std::move(Built);
        ++KeptPipelines->Built;
      }
    }
  }
  if (!Absent.empty()) {
    llclib::reportAbsent(O, Absent);
    return LLCLibTargetError;
  }
  Run.pause();
  if (RunIR)
    IRPM.run(M);
  LatePM.run(M);
  if (!O.skipCodeGen) {
    sortKernelsByIndex(M);
    Analysis.run(M);
    Drop.Kept = Kept;
    (Kept ? Kept->PM : Built->PM).run(M);
  }
  Run.resume();
  uint32_t RC =
      llclib::statusCheck(O, M, TM.getObjGenState().StatusCode, false, true);
  if (RC != LLCLibSuccess)
    return RC;
  if (O.outputFileType == 0) {
    OutputText.assign(Formatted.str().data(), Formatted.str().size());
    if (OutputSize)
      *OutputSize = uint32_t(OutputText.size());
    void *Buffer = Alloc ? Alloc(uint32_t(OutputText.size())) : nullptr;
    if (Output)
      *Output = Buffer;
    if (Buffer)
      std::memcpy(Buffer, OutputText.data(), OutputText.size());
  } else {
    handOver(Kept ? Kept->Bytes : Bytes, Output, OutputSize);
  }
  return RC;
}
