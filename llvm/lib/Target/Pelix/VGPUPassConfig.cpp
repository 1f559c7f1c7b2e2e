//===- VGPUPassConfig.cpp - The backend's pass pipelines ------------------===//

#include "VGPUPassConfig.h"

#include "VGPUPassTimerBracket.h"

#include "MachineGlobalCodeHoisting.h"
#include "VGPULoopPreheaders.h"
#include "VGPULateInstrsCleanup.h"

#include "VGPUMeaningChecks.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/ClientMessages.h"
#include "llvm/VGPU/GPUCodeGenPrepare.h"
#include "llvm/VGPU/PassPrinting.h"
#include "llvm/VGPU/PassTiming.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/ADT/Statistic.h"
#include "llvm/Analysis/BasicAliasAnalysis.h"
#include "llvm/Analysis/TypeBasedAliasAnalysis.h"
#include "llvm/CodeGen/MIRPrinter.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/Passes.h"
#include "llvm/CodeGen/RegAllocRegistry.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/IR/IRPrintingPasses.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/Timer.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/Scalar.h"
#include "llvm/Transforms/Utils.h"

#include <atomic>
#include <map>
#include <mutex>

using namespace llvm;

static cl::list<std::string>
    SkipPass("skip-pass",
             cl::desc("Leave these backend passes (class names) out of "
                      "either pipeline"),
             cl::CommaSeparated, cl::Hidden);

bool llvm::isVGPUPassSkipped(StringRef ClassName) {
  return is_contained(SkipPass, ClassName);
}

static cl::opt<bool> EnableSWP("enable-swp",
                               cl::desc("Enable Software Pipelining"),
                               cl::init(false), cl::Hidden);

// Test tooling: the simple pipeline has no validator of its own.
static cl::opt<bool> ValidateSimple(
    "vgpu-validate-simple",
    cl::desc("Run the instruction validator after the simple pipeline's last "
             "machine pass"),
    cl::init(false), cl::Hidden);

namespace {

std::mutex &factoryMutex() {
  static std::mutex M;
  return M;
}
std::map<std::string, VGPUPassFactory> &factories() {
  static std::map<std::string, VGPUPassFactory> F;
  return F;
}

// A machine function's dump under -print-before-all/-print-after-all: one
// print call on the request's channel; a host that runs the backend itself
// (no channel) gets it on its standard error.
void printMachineDump(const MachineFunction &MF, StringRef When,
                      StringRef PassName) {
  std::string Text;
  raw_string_ostream OS(Text);
  OS << "# *** IR Dump " << When << " " << PassName << " ***:\n";
  MF.print(OS);
  OS.flush();
  if (!vgpu::printToClient(Text.c_str()))
    errs() << Text;
}

// LLVM's own options, read by name.
bool llvmBoolOption(const char *Name) {
  auto &Opts = cl::getRegisteredOptions();
  auto It = Opts.find(Name);
  if (It == Opts.end())
    return false;
  if (auto *O = static_cast<cl::opt<bool> *>(It->second))
    return O->getValue();
  return false;
}

// LLVM's string options, read by name.
std::string llvmStringOption(const char *Name) {
  auto &Opts = cl::getRegisteredOptions();
  auto It = Opts.find(Name);
  if (It == Opts.end())
    return "";
  if (auto *O = static_cast<cl::opt<std::string> *>(It->second))
    return O->getValue();
  return "";
}

// LLVM's -verify-machineinstrs, read by name.
bool verifyMachineInstrsOption() {
  auto &Opts = cl::getRegisteredOptions();
  auto It = Opts.find("verify-machineinstrs");
  if (It == Opts.end())
    return false;
  return static_cast<cl::opt<cl::boolOrDefault> *>(It->second)->getValue() ==
         cl::BOU_TRUE;
}

bool isIRPass(const Pass *P) {
  return P && !dynamic_cast<const MachineFunctionPass *>(P);
}

} // namespace

// Counts changes of the table: a pipeline kept under one count is built
// again under another.
static std::atomic<uint64_t> FactoryGeneration{0};

void llvm::registerVGPUPassFactory(const std::string &Name, VGPUPassFactory F) {
  std::lock_guard<std::mutex> L(factoryMutex());
  factories()[Name] = std::move(F);
  ++FactoryGeneration;
}

void llvm::unregisterVGPUPassFactory(const std::string &Name) {
  std::lock_guard<std::mutex> L(factoryMutex());
  factories().erase(Name);
  ++FactoryGeneration;
}

bool llvm::hasVGPUPassFactory(const std::string &Name) {
  std::lock_guard<std::mutex> L(factoryMutex());
  if (factories().count(Name))
    return true;
  size_t Colon = Name.rfind(':');
  unsigned A;
  return Colon != std::string::npos &&
         !StringRef(Name).substr(Colon + 1).getAsInteger(10, A) &&
         factories().count(Name.substr(0, Colon));
}

std::function<Pass *()> llvm::getVGPUPassMaker(const std::string &Name,
                                               const VGPUPassArgs &A) {
  VGPUPassArgs Args = A;
  std::lock_guard<std::mutex> L(factoryMutex());
  auto It = factories().find(Name);
  // "Name:N" gives the factory's first argument.
  size_t Colon = Name.rfind(':');
  if (It == factories().end() && Colon != std::string::npos &&
      !StringRef(Name).substr(Colon + 1).getAsInteger(10, Args.A))
    It = factories().find(Name.substr(0, Colon));
  if (It == factories().end())
    return {};
  return [F = It->second, Args] { return F(Args); };
}

Pass *llvm::createVGPUPassByName(const std::string &Name,
                                 const VGPUPassArgs &A) {
  std::function<Pass *()> Make = getVGPUPassMaker(Name, A);
  return Make ? Make() : nullptr;
}

namespace {

// The protected hooks of a machine pass made elsewhere.
struct MachineHooks : MachineFunctionPass {
  static bool run(MachineFunctionPass &P, MachineFunction &MF) {
    return (P.*(&MachineHooks::runOnMachineFunction))(MF);
  }
  static MachineFunctionProperties required(const MachineFunctionPass &P) {
    return (P.*(&MachineHooks::getRequiredProperties))();
  }
  static MachineFunctionProperties set(const MachineFunctionPass &P) {
    return (P.*(&MachineHooks::getSetProperties))();
  }
  static MachineFunctionProperties cleared(const MachineFunctionPass &P) {
    return (P.*(&MachineHooks::getClearedProperties))();
  }
};

char &passIDOf(const Pass &P) {
  return *const_cast<char *>(static_cast<const char *>(P.getPassID()));
}

// The passes behind a stand-in: the pass first made, which only answers for
// its identity, analysis usage and properties, and one made for each run of
// the manager, gone when the run ends so that nothing of a module outlives
// it. The run's pass gets its own resolver, given the stand-in's analyses
// before each call that may ask for them.
template <typename PassT> class FreshInstance {
public:
  FreshInstance(PassT *First, std::function<Pass *()> Make)
      : Make(std::move(Make)), Proto(First) {
    AnalysisUsage AU;
    static_cast<const Pass &>(*Proto).getAnalysisUsage(AU);
    Required.assign(AU.getRequiredSet().begin(), AU.getRequiredSet().end());
  }
  const PassT &proto() const { return *Proto; }
  PassT &get() const { return *Cur; }
  bool running() const { return Cur != nullptr; }
  void begin(AnalysisResolver *Mine) {
    Pass *P = Make();
    auto *Next = dynamic_cast<PassT *>(P);
    if (!Next || P->getPassID() != Proto->getPassID()) {
      delete P;
      vgpu::raiseFatalError("a kept pipeline's pass has no factory any more");
    }
    Cur.reset(Next);
    if (Mine)
      Cur->setResolver(new AnalysisResolver(Mine->getPMDataManager()));
  }
  void end() { Cur.reset(); }
  void lend(AnalysisResolver *Mine) {
    AnalysisResolver *Its = Cur->getResolver();
    if (!Mine || !Its)
      return;
    Its->clearAnalysisImpls();
    for (AnalysisID ID : Required)
      if (Pass *P = Mine->findImplPass(ID))
        Its->addAnalysisImplsPair(ID, P);
  }

private:
  std::function<Pass *()> Make;
  std::unique_ptr<PassT> Proto, Cur;
  std::vector<AnalysisID> Required;
};

// The stand-in's side common to every kind of pass; PassT's own run hook is
// added by the kind's class below.
template <typename PassT> class FreshPass : public PassT {
public:
  FreshPass(PassT *First, std::function<Pass *()> Make)
      : PassT(passIDOf(*First)), I(First, std::move(Make)) {}
  StringRef getPassName() const override { return I.proto().getPassName(); }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    static_cast<const Pass &>(I.proto()).getAnalysisUsage(AU);
  }
  bool doInitialization(Module &M) override {
    I.begin(this->getResolver());
    PassT::doInitialization(M);
    return I.get().doInitialization(M);
  }
  bool doFinalization(Module &M) override {
    bool Changed = I.running() && I.get().doFinalization(M);
    I.end();
    return Changed;
  }
  void releaseMemory() override {
    if (I.running())
      I.get().releaseMemory();
  }

protected:
  FreshInstance<PassT> I;
};

class FreshMachinePass final : public FreshPass<MachineFunctionPass> {
public:
  using FreshPass::FreshPass;
  bool runOnMachineFunction(MachineFunction &MF) override {
    I.lend(getResolver());
    return MachineHooks::run(I.get(), MF);
  }

protected:
  MachineFunctionProperties getRequiredProperties() const override {
    return MachineHooks::required(I.proto());
  }
  MachineFunctionProperties getSetProperties() const override {
    return MachineHooks::set(I.proto());
  }
  MachineFunctionProperties getClearedProperties() const override {
    return MachineHooks::cleared(I.proto());
  }
};

class FreshFunctionPass final : public FreshPass<FunctionPass> {
public:
  using FreshPass::FreshPass;
  bool runOnFunction(Function &F) override {
    I.lend(getResolver());
    return I.get().runOnFunction(F);
  }
};

class FreshModulePass final : public FreshPass<ModulePass> {
public:
  using FreshPass::FreshPass;
  bool runOnModule(Module &M) override {
    I.lend(getResolver());
    return I.get().runOnModule(M);
  }
};

} // namespace

Pass *llvm::makeFreshPerRun(Pass *First, std::function<Pass *()> Make) {
  if (!First || !Make)
    return First;
  if (auto *MP = dynamic_cast<MachineFunctionPass *>(First))
    return new FreshMachinePass(MP, std::move(Make));
  if (First->getPassKind() == PT_Function)
    return new FreshFunctionPass(static_cast<FunctionPass *>(First),
                                 std::move(Make));
  if (First->getPassKind() == PT_Module)
    return new FreshModulePass(static_cast<ModulePass *>(First),
                               std::move(Make));
  return First;
}

std::string llvm::getAbsentPassesMessage(const std::vector<std::string> &Names) {
  std::string S = "backend passes not available:";
  for (unsigned I = 0; I != Names.size(); ++I)
    S += (I ? ", " : " ") + Names[I];
  return S;
}

void VGPUMachineFunctionPass::checkManaged() const {
  if (!getResolver())
    VGPU_UNREACHABLE("a backend pass run directly asked for an analysis of "
                     "a pass manager");
}

// ---------------------------------------------------------------------------
// The simple pipeline.

char VGPUCodeGenDriverPass::ID = 0;

VGPUCodeGenDriverPass::VGPUCodeGenDriverPass(VGPUTargetMachine &T,
                                             const void *Arg,
                                             raw_pwrite_stream *Out,
                                             unsigned Options)
    : ModulePass(ID), TM(T), ConverterArg(Arg), EncoderOut(Out),
      EncoderOptions(Options) {
  TM.setDeviceChipId(TM.getDeviceChipId());
}

VGPUCodeGenDriverPass::~VGPUCodeGenDriverPass() = default;

ModulePass *llvm::createVGPUCodeGenDriverPass(VGPUTargetMachine &TM, unsigned,
                                              const void *ConverterArg,
                                              raw_pwrite_stream *EncoderOut,
                                              unsigned EncoderOptions) {
  return new VGPUCodeGenDriverPass(TM, ConverterArg, EncoderOut,
                                   EncoderOptions);
}

void VGPUCodeGenDriverPass::add(const std::string &Name, unsigned A,
                                unsigned B, std::string Note) {
  VGPUPipelineEntry E;
  E.ClassName = Name;
  E.A = A;
  E.B = B;
  E.Skipped = isVGPUPassSkipped(Name);
  E.Present = E.Skipped || hasVGPUPassFactory(Name);
  E.Note = E.Skipped ? "skipped" : std::move(Note);
  List.push_back(std::move(E));
}

void VGPUCodeGenDriverPass::buildPassList(bool GL, bool OtherAPI) {
  List.clear();
  GLFlag = GL;
  OtherAPIFlag = OtherAPI;
  VGPUCompileFlags &CF = TM.getCompileFlags();
  bool IRRoute = GL || OtherAPI;
  bool Is64 = TM.getSubtargetImpl()->is64Bit();
  // A plain preamble takes the pass too, for its multiply-add split.
  bool EarlyPreamble = IRRoute && (CF.EarlyPreamble || CF.preamble);
  if (IRRoute) {
    CF.Reserved = 0;
    CF.OwnSelector = 1;
  }
  // Entries are listed in running order; creation conditions decide which.
  if (!IRRoute)
    add("VGPUMachineIRConverter");
  if (IRRoute) {
    add("VGPUISelPrepare");
    add("VGPUConvertMetadataToCombine");
    if (Is64 && OtherAPI)
      add("OptimizeVGPU");
    add("VGPULiteralLoweringPass");
    if (Is64)
      add("VGPUBreakComplexExpr");
    if (Is64 && OtherAPI)
      add("VGPUI64EmulatePass");
    add("VGPUUndefInitialization");
    add("VGPUInstructionSelector");
    if (OtherAPI)
      add("VGPULocalAddrAlloc");
    add("VGPUPeepholeOptimizer", 0, 1);
  }
  add("VGPUSimpleDCE");
  if (!CF.NoScheduler)
    add("VGPUScheduler");
  if (IRRoute)
    add("VGPUPeepholeOptimizer", 1, 1);
  if (EarlyPreamble)
    add("VGPUEarlyPreamble");
  add("VGPUFastLiveVariables");
  add("VGPUCombiner", 1);
  if (IRRoute)
    add("VGPUConstRegAlloc");
  if (getEnableAutoVecHintOption())
    add("VGPUVectorHintPass");
  add("VGPULocalRegAlloc");
  add("VGPUGlobalRegAlloc", 0, 0,
      "conditional: when the allocation-result word is not 1");
  add("VGPURegRewriter");
  if (IRRoute)
    add("VGPUPostRAFixupsMk2");
  if (getEnableNewVectorizeOption())
    add("VGPUPostRAVectorize");
  else
    add("VGPUCombiner", 0);
  add("VGPUPreEmit");
  add("VGPUAttrInserter");
  if (CF.SafeModeNops)
    add("VGPUNopInserterVariant");
  else if (!getNoNopInsertionOption())
    add("VGPUNopInserter");
  if (ValidateSimple)
    add("VGPUInstructionValidator");
  add(IRRoute ? "VGPUModuleEncoderPass" : "VGPUFunctionEncoderPass");
  // Selection leaves 32-bit products to the peephole exactly when a mode-0
  // instance runs.
  bool Mode0 = false;
  for (const VGPUPipelineEntry &E : List)
    Mode0 |= E.ClassName == "VGPUPeepholeOptimizer" && E.A == 0 &&
             !E.Skipped && E.Present;
  TM.setPseudoI32Mul(Mode0);
}

std::optional<VGPUCodeGenDriverPass::StopPoint>
VGPUCodeGenDriverPass::getStopPoint() {
  StopPoint P;
  std::string Text = llvmStringOption("stop-after");
  if (Text.empty()) {
    Text = llvmStringOption("stop-before");
    P.After = false;
  }
  if (Text.empty())
    return std::nullopt;
  StringRef Name(Text), Count;
  std::tie(Name, Count) = Name.split(',');
  P.Name = Name.str();
  if (!Count.empty() && (Count.getAsInteger(10, P.Instance) || !P.Instance))
    P.Instance = 1;
  return P;
}

bool VGPUCodeGenDriverPass::applyStop(const StopPoint &Stop) {
  unsigned Seen = 0;
  for (unsigned I = 0; I != List.size(); ++I) {
    if (List[I].ClassName != Stop.Name || ++Seen != Stop.Instance)
      continue;
    List.erase(List.begin() + (Stop.After ? I + 1 : I), List.end());
    Cut = true;
    return true;
  }
  return false;
}

std::vector<std::string> VGPUCodeGenDriverPass::getAbsentPasses() const {
  std::vector<std::string> Names;
  for (const VGPUPipelineEntry &E : List)
    if (!E.Present &&
        std::find(Names.begin(), Names.end(), E.ClassName) == Names.end())
      Names.push_back(E.ClassName);
  return Names;
}

void VGPUCodeGenDriverPass::printPassOrder(raw_ostream &OS) const {
  for (const VGPUPipelineEntry &E : List) {
    OS << E.ClassName;
    if (!E.Present)
      OS << "\tabsent";
    if (!E.Note.empty())
      OS << "\t" << E.Note;
    OS << "\n";
  }
}

void VGPUCodeGenDriverPass::runEntry(VGPUPipelineEntry &E, Module &M,
                                     Function &F, MachineFunction &MF) {
  Pass *P = E.P.get();
  if (!P)
    return;
  // The request's timer of the pass, while it times its passes.
  struct TimedRun {
    Timer *T;
    ~TimedRun() {
      if (T && T->isRunning())
        T->stopTimer();
    }
  } Run{vgpu::getPassTimerByName(M.getContext(), E.ClassName)};
  if (Run.T && !Run.T->isRunning())
    Run.T->startTimer();
  if (auto *MP = dynamic_cast<VGPUMachineFunctionPass *>(P)) {
    MP->runDirect(MF);
    return;
  }
  switch (P->getPassKind()) {
  case PT_Function:
    static_cast<FunctionPass *>(P)->runOnFunction(F);
    break;
  case PT_Module:
    static_cast<ModulePass *>(P)->runOnModule(M);
    break;
  default:
    break;
  }
}

bool VGPUCodeGenDriverPass::runOnModule(Module &M) {
  if (!MachineModule::get(M))
    MM = std::make_unique<MachineModule>(M, TM);
  MMI = std::make_unique<MachineModuleInfo>(&TM);
  Function *F = nullptr;
  for (Function &Fn : M)
    if (!Fn.isDeclaration()) {
      F = &Fn;
      break;
    }
  if (!F)
    return false;
  buildPassList(VGPU::isKind15(M), VGPU::isShaderKindInMidSet(M));
  Cut = false;
  Failure.clear();
  if (std::optional<StopPoint> Stop = getStopPoint())
    if (!applyStop(*Stop)) {
      Failure = "the simple pipeline has no pass '" + Stop->Name + "'";
      return false;
    }
  std::vector<std::string> Absent = getAbsentPasses();
  if (!Absent.empty())
    ::LLVMAssert(getAbsentPassesMessage(Absent).c_str(), __FILE__, __LINE__);
  // The converter hands functions to the consumer its creator supplies.
  if (!ConverterArg)
    for (const VGPUPipelineEntry &E : List)
      if (E.ClassName == "VGPUMachineIRConverter" && !E.Skipped) {
        Failure = "the machine-IR converter has no consumer for this module";
        return false;
      }

  VGPUPassArgs Args;
  Args.TM = &TM;
  Args.ConverterArg = ConverterArg;
  Args.EncoderOut = EncoderOut;
  Args.EncoderOptions = EncoderOptions;
  bool HaveAttr = false;
  bool VerifyMachine = verifyMachineInstrsOption();
  TM.getCompileFlags().UseSimplePipeline = 1;
  for (VGPUPipelineEntry &E : List) {
    if (E.ClassName == "VGPUGlobalRegAlloc" || E.Skipped)
      continue;
    Args.A = E.A;
    Args.B = E.B;
    E.P.reset(createVGPUPassByName(E.ClassName, Args));
    HaveAttr |= E.ClassName == "VGPUAttrInserter" && E.P;
  }
  VGPU_ASSERT(HaveAttr || Cut,
              "the simple pipeline has no attribute inserter");

  MachineFunction &MF = MMI->getOrCreateMachineFunction(*F);
  // Recorded before the passes run: the encoder finds it here.
  if (MachineModule *Rec = MachineModule::get(M))
    Rec->functions().push_back(&MF);
  for (VGPUPipelineEntry &E : List)
    if (auto *MP = dynamic_cast<VGPUMachineFunctionPass *>(E.P.get()))
      MP->doDirectInitialization(M);
  if (!MF.getInfo<VGPUMachineFunctionInfo>())
    MF.initTargetMachineFunctionInfo(*TM.getSubtargetImpl());

  for (VGPUPipelineEntry &E : List) {
    if (E.Skipped)
      continue;
    if (E.ClassName == "VGPUGlobalRegAlloc") {
      if (getRegAllocState(MF) == VGPUMachineFunctionInfo::RADone)
        continue;
      Args.A = Args.B = 0;
      std::unique_ptr<Pass> G(createVGPUPassByName(E.ClassName, Args));
      // The global allocator has module set-up only.
      if (auto *MP = dynamic_cast<VGPUMachineFunctionPass *>(G.get())) {
        MP->doInitialization(M);
        MP->runDirect(MF);
        MP->doFinalization(M);
      }
      continue;
    }
    auto *Dumpable = dynamic_cast<VGPUMachineFunctionPass *>(E.P.get());
    bool Dump = Dumpable && Dumpable->isDumpable();
    if (Dump && (llvmBoolOption("print-before-all") || vgpu::printBeforeAll()))
      printMachineDump(MF, "Before", Dumpable->getPassName());
    runEntry(E, M, *F, MF);
    if (Dump && (llvmBoolOption("print-after-all") || vgpu::printAfterAll()))
      printMachineDump(MF, "After", Dumpable->getPassName());
    if ((getVGPUMeaningChecks() & VGPUCheckOperands) && E.P &&
        !isIRPass(E.P.get()))
      if (std::string W = checkOperandWidths(MF); !W.empty())
        vgpu::raiseFatalError("operands check after " + E.ClassName + ": " +
                              W);
    if (VerifyMachine && E.P && !isIRPass(E.P.get()) &&
        !MF.verify(nullptr, ("After " + E.ClassName).c_str(),
                   /*AbortOnError=*/false)) {
      Failure = "the machine code is broken after " + E.ClassName;
      break;
    }
    if (VerifyEach && isIRPass(E.P.get())) {
      std::string Msg;
      raw_string_ostream OS(Msg);
      if (verifyModule(M, &OS)) {
        Failure = "the module is broken after " + E.ClassName + ": " +
                  StringRef(Msg).trim().str();
        break;
      }
    }
  }
  if (Cut && CutOut && Failure.empty()) {
    if (List.empty() || isIRPass(List.back().P.get())) {
      M.print(*CutOut, nullptr);
    } else {
      VGPUTargetMachine::makeBlockNamesMIRSafe(M);
      printMIR(*CutOut, M);
      printMIR(*CutOut, MF);
    }
  }
  for (VGPUPipelineEntry &E : List)
    if (auto *MP = dynamic_cast<VGPUMachineFunctionPass *>(E.P.get()))
      MP->doDirectFinalization(M);
  for (VGPUPipelineEntry &E : List)
    E.P.reset();
  return false;
}

bool VGPUCodeGenDriverPass::runTargetCheck(Module &M, uint8_t &Result) {
  VGPUPassArgs Args;
  Args.TM = &TM;
  Args.ConverterArg = &Result;
  Pass *P = createVGPUPassByName("VGPUTargetCheck", Args);
  if (!P)
    return true;
  vgpu::PrintingPassManager PM;
  PM.add(P);
  PM.run(M);
  return Result != 0;
}

// ---------------------------------------------------------------------------
// The full pipeline.

static thread_local std::vector<std::string> LastAbsent, LastAdded, LastSkipped;

const std::vector<std::string> &llvm::getVGPUFullPipelineSkipped() {
  return LastSkipped;
}

const std::vector<std::string> &llvm::getVGPUFullPipelineOrder() {
  return LastAdded;
}

const std::vector<std::string> &llvm::getVGPUFullPipelineAbsent() {
  return LastAbsent;
}

bool llvm::getVGPUFullPipelineKey(VGPUTargetMachine &TM, bool DisableVerify,
                                  std::string &Key) {
  // Printers and timer brackets hold the request's channel and timers, the
  // meaning checks and a cut pipeline are tooling: those pipelines are
  // built for their module alone.
  LLVMContext *Ctx = vgpu::getGlobalContextIfSet();
  if (vgpu::anyPassPrinting() || (Ctx && vgpu::isPassTimingEnabled(*Ctx)) ||
      getVGPUMeaningChecks() || VGPUCodeGenDriverPass::getStopPoint() ||
      !TargetPassConfig::willCompleteCodeGenPipeline() ||
      llvmBoolOption("print-lsr-output") || llvmBoolOption("print-isel-input"))
    return false;
  // What the pass configuration reads besides LLVM's options (whose parse
  // drops every kept machine, and their pipelines with them).
  const VGPUCompileFlags &F = TM.getCompileFlags();
  raw_string_ostream K(Key);
  K << FactoryGeneration.load() << ' ' << DisableVerify << ' '
    << unsigned(F.ShaderKind == 15) << unsigned(F.NoLoopStrengthReduce)
    << unsigned(F.OwnSelector) << unsigned(F.NoPostISelOpt)
    << unsigned(F.NoScheduler) << unsigned(F.EarlyPreamble)
    << unsigned(F.preamble) << unsigned(F.NoPreRACombiner)
    << unsigned(F.GlobalAllocator) << unsigned(F.PreallocatedRegMode)
    << unsigned(F.LocalMemorySpiller) << unsigned(F.NoPostRACombiner)
    << unsigned(F.SafeModeNops) << unsigned(F.NoValidation) << ' '
    << llvmBoolOption("disable-lsr") << llvmBoolOption("disable-cgp")
    << regAllocOptionNames("vgpu-regalloc") << bool(EnableSWP)
    << getEnableAutoVecHintOption() << getEnableVGPULRAOption()
    << getEnableNewVectorizeOption() << getNoNopInsertionOption()
    << getUPPFEnableOption() << isMachineGCHDisabled() << AreStatisticsEnabled()
    << verifyMachineInstrsOption();
  for (const std::string &Name : SkipPass)
    K << ' ' << Name;
  return true;
}

TargetPassConfig *VGPUTargetMachine::createPassConfig(PassManagerBase &PM) {
  return new VGPUPassConfig(*this, PM);
}

MachineFunctionInfo *VGPUTargetMachine::createMachineFunctionInfo(
    BumpPtrAllocator &Allocator, const Function &F,
    const TargetSubtargetInfo *STI) const {
  return VGPUMachineFunctionInfo::create<VGPUMachineFunctionInfo>(Allocator, F,
                                                                  STI);
}

bool llvm::addVGPUCodeGenPasses(VGPUTargetMachine &TM, PassManagerBase &PM,
                                bool DisableVerify,
                                MachineModuleInfoWrapperPass *MMIWP) {
  LastAbsent.clear();
  LastAdded.clear();
  LastSkipped.clear();
  auto *PC = static_cast<VGPUPassConfig *>(TM.createPassConfig(PM));
  PC->setDisableVerify(DisableVerify);
  PM.add(PC);
  if (!MMIWP)
    MMIWP = new MachineModuleInfoWrapperPass(&TM);
  PM.add(MMIWP);
  if (PC->addISelPasses())
    return true;
  PC->addMachinePasses();
  PC->setInitialized();
  return !LastAbsent.empty();
}

VGPUPassConfig::VGPUPassConfig(VGPUTargetMachine &TM, PassManagerBase &PM)
    : TargetPassConfig(TM, PM), Stop(VGPUCodeGenDriverPass::getStopPoint()) {
  // LLVM's machine CSE and its peephole optimizer's copy folding replace a
  // register by an equal one without the allocation hints (the target's
  // table): members of one vector run end up in operands of another, and the
  // run no longer fits its operands.
  disablePass(&MachineCSEID);
  disablePass(&PeepholeOptimizerID);
  // LLVM's late clean-up compares every instruction with every standing
  // move of its block (the constant moves at the entry); ours looks them up.
  substitutePass(&MachineLateInstrsCleanupID, &VGPULateInstrsCleanupID);
  if (!isMachineGCHDisabled() && TM.getOptLevel() != CodeGenOptLevel::None)
    insertPass(&EarlyMachineLICMID, &MachineGlobalCodeHoistingID);
}

bool VGPUPassConfig::pastStop(const std::string &Name) {
  if (Stopped)
    return true;
  if (Stop && !Stop->After && Name == Stop->Name &&
      ++StopSeen == Stop->Instance)
    Stopped = true;
  return Stopped;
}

// A stop at one of LLVM's passes names it by its registry argument
// ("finalize-isel" for FinalizeISel).
static bool namesLLVMPass(const std::string &Stop, StringRef Name) {
  std::string Flat;
  for (char C : Stop)
    if (C != '-')
      Flat += C;
  return StringRef(Flat).equals_insensitive(Name);
}

void VGPUPassConfig::noteLLVMPass(const char *Name) {
  // LLVM drops the passes after the stop itself; the order leaves them out.
  if (Stopped)
    return;
  bool AtStop = Stop && namesLLVMPass(Stop->Name, Name) &&
                ++StopSeen == Stop->Instance;
  if (AtStop && !Stop->After) {
    Stopped = true;
    return;
  }
  Added.push_back(Name);
  Stopped = AtStop;
}

void VGPUPassConfig::noteAdded(const std::string &Name) {
  Added.push_back(Name);
  if (Stop && Stop->After && Name == Stop->Name &&
      ++StopSeen == Stop->Instance)
    Stopped = true;
}

VGPUTargetMachine &VGPUPassConfig::getVGPUTM() const {
  return getTM<VGPUTargetMachine>();
}

void VGPUPassConfig::addVGPUPass(const std::string &Name, unsigned A,
                                 unsigned B) {
  VGPUPassArgs Args;
  Args.TM = &getVGPUTM();
  Args.A = A;
  Args.B = B;
  bool Running = !Stopped;
  if (isVGPUPassSkipped(Name)) {
    if (!pastStop(Name)) {
      Skipped.push_back(Name);
      noteAdded(Name);
    }
    return;
  }
  if (pastStop(Name)) {
    // LLVM stops its own passes before one of its registry only when it is
    // handed that pass; it drops it.
    if (Running && PassRegistry::getPassRegistry()->getPassInfo(Name))
      if (Pass *P = createVGPUPassByName(Name, Args))
        addPass(P);
    return;
  }
  if (Pass *P = createVGPUPassByName(Name, Args)) {
    bool Machine = !isIRPass(P);
    if (getVGPUTM().buildsKeptPipeline())
      P = makeFreshPerRun(P, getVGPUPassMaker(Name, Args));
    addTimedPass(P, Name);
    if (Machine && (getVGPUMeaningChecks() & VGPUCheckOperands))
      addPass(createVGPUOperandCheckPass(Name));
  } else if (std::find(Absent.begin(), Absent.end(), Name) == Absent.end())
    Absent.push_back(Name);
  noteAdded(Name);
}

void VGPUPassConfig::addLLVMPass(Pass *P, const char *Name) {
  if (pastStop(Name)) {
    delete P;
    return;
  }
  addTimedPass(P, Name);
  noteAdded(Name);
}

// While the request times its passes, each pass runs between the two passes
// that start and stop its timer.
void VGPUPassConfig::addTimedPass(Pass *P, StringRef Name) {
  LLVMContext *Ctx = vgpu::getGlobalContextIfSet();
  if (!Ctx || !vgpu::isPassTimingEnabled(*Ctx)) {
    addPass(P);
    return;
  }
  std::pair<Pass *, Pass *> Bracket = vgpu::createPassTimerBracket(*P, Name);
  if (Bracket.first)
    addPass(Bracket.first);
  addPass(P);
  if (Bracket.second)
    addPass(Bracket.second);
}

void VGPUPassConfig::addIRPasses() {
  addLLVMPass(createTypeBasedAAWrapperPass(), "TypeBasedAAWrapperPass");
  addLLVMPass(createBasicAAWrapperPass(), "BasicAAWrapperPass");
  if (!DisableVerify)
    addLLVMPass(createVerifierPass(), "Verifier");
  bool Optimizing = getOptLevel() != CodeGenOptLevel::None;
  if (Optimizing && !llvmBoolOption("disable-lsr") &&
      !getVGPUTM().getCompileFlags().NoLoopStrengthReduce) {
    addLLVMPass(createLoopStrengthReducePass(), "LoopStrengthReduce");
    if (llvmBoolOption("print-lsr-output"))
      addLLVMPass(createPrintFunctionPass(vgpu::clientPrintStream(),
                                          "\n\n*** Code after LSR ***\n"),
                  "PrintFunctionPass");
  }
  if (Optimizing)
    addLLVMPass(createUnreachableBlockEliminationPass(),
                "UnreachableBlockElim");
}

// Our rewriter runs before LLVM's preparation, and our late pass re-marks and
// shortens what LLVM's part sank.
void VGPUPassConfig::addCodeGenPrepare() {
  if (getOptLevel() == CodeGenOptLevel::None || llvmBoolOption("disable-cgp") ||
      getVGPUTM().getCompileFlags().ShaderKind == 15)
    return;
  // LLVM's option outranks the subtarget's answer even when not given: sunk
  // addresses are integer arithmetic unless the command line asks otherwise.
  static std::once_flag IntegerSunkAddresses;
  std::call_once(IntegerSunkAddresses, [] {
    auto &Opts = cl::getRegisteredOptions();
    auto It = Opts.find("addr-sink-using-gep");
    if (It != Opts.end() && !It->second->getNumOccurrences())
      static_cast<cl::opt<bool> *>(It->second)->setValue(false);
  });
  bool Kept = getVGPUTM().buildsKeptPipeline();
  Pass *Early = createGPUCodeGenPreparePass(),
       *Late = createGPUCodeGenPrepareLatePass();
  if (Kept) {
    Early =
        makeFreshPerRun(Early, [] { return createGPUCodeGenPreparePass(); });
    Late =
        makeFreshPerRun(Late, [] { return createGPUCodeGenPrepareLatePass(); });
  }
  addLLVMPass(Early, "GPUCodeGenPrepare");
  addLLVMPass(createCodeGenPrepareLegacyPass(), "CodeGenPrepare");
  addLLVMPass(Late, "GPUCodeGenPrepareLate");
}

// LLVM's addISelPasses has added the preparation just before.
void VGPUPassConfig::addISelPrepare() {
  addPreISel();
  if (llvmBoolOption("print-isel-input"))
    addLLVMPass(createPrintFunctionPass(
                    vgpu::clientPrintStream(),
                    "\n\n*** Final LLVM Code input to ISel ***\n"),
                "PrintFunctionPass");
  if (!DisableVerify)
    addLLVMPass(createVerifierPass(), "Verifier");
}

bool VGPUPassConfig::addPreISel() {
  addVGPUPass("VGPUISelPrepare");
  addVGPUPass("VGPUConvertMetadataToCombine");
  return false;
}

bool VGPUPassConfig::addInstSelector() {
  if (getVGPUTM().getCompileFlags().OwnSelector) {
    addVGPUPass("VGPUInstructionSelector");
  } else {
    getVGPUTM().Options.EnableFastISel = true;
    addVGPUPass("VGPUDAGToDAGISel");
  }
  return false;
}

void VGPUPassConfig::addMachinePasses() {
  VGPUCompileFlags &CF = getVGPUTM().getCompileFlags();
  bool Optimizing = getOptLevel() != CodeGenOptLevel::None;
  printAndVerify("After Instruction Selection");
  LastAbsent = Absent;
  LastAdded = Added;
  LastSkipped = Skipped;
  addVGPUPass("VGPULocalAddrAlloc");
  addPass(&FinalizeISelID);
  noteLLVMPass("FinalizeISel");
  getVGPUTM().setPseudoI32Mul(false);
  if (!CF.NoPostISelOpt) {
    addVGPUPass("VGPUPeepholeOptimizer", 0, 0);
    CF.PeepholeAfterSelection = 1;
    getVGPUTM().setPseudoI32Mul(!isVGPUPassSkipped("VGPUPeepholeOptimizer") &&
                                hasVGPUPassFactory("VGPUPeepholeOptimizer"));
  }
  if (Optimizing) {
    noteLLVMPass("MachineSSAOptimization");
    addMachineSSAOptimization();
  } else {
    addPass(&LocalStackSlotAllocationID);
    noteLLVMPass("LocalStackSlotAllocation");
  }
  addPreRegAlloc();
  if (EnableSWP && Optimizing)
    addVGPUPass("ModuloSoftwarePipeliner");
  if (getEnableAutoVecHintOption())
    addVGPUPass("VGPUVectorHintPass");
  if (getEnableVGPULRAOption())
    addVGPUPass("VGPULocalRegAlloc");
  if (getOptimizeRegAlloc())
    addOptimizedRegAlloc();
  else
    addFastRegAlloc();
  addPostRegAlloc();
  addLLVMPass(createPrologEpilogInserterPass(), "PrologEpilogCodeInserter");
  printAndVerify("After PrologEpilogCodeInserter");
  if (Optimizing) {
    noteLLVMPass("MachineLateOptimization");
    addMachineLateOptimization();
    addBlockPlacement();
  }
  addPreEmitPass();
  printAndVerify("After PreEmit passes");
  // Last in each function's chain: the function's machine function moves
  // into the module's container, for the module passes that follow.
  addVGPUPass("MachineModuleGen");
  LastAbsent = Absent;
  LastAdded = Added;
  LastSkipped = Skipped;
}

// Last before LLVM's early loop hoisting: the preheaders it would split.
// A run cut short by LLVM's start and stop options keeps the hoisting's own
// splits, as does one without the hoisting.
bool VGPUPassConfig::addILPOpts() {
  if (!hasLimitedCodeGenPipeline() &&
      !isPassSubstitutedOrOverridden(&EarlyMachineLICMID))
    addPass(createVGPULoopPreheadersPass());
  return false;
}

void VGPUPassConfig::addPreRegAlloc() {
  VGPUCompileFlags &CF = getVGPUTM().getCompileFlags();
  if (!CF.NoScheduler)
    addVGPUPass("VGPUScheduler");
  addVGPUPass("VGPUPeepholeOptimizer", 1, 0);
  if (CF.EarlyPreamble || CF.preamble)
    addVGPUPass("VGPUEarlyPreamble");
  if (getUPPFEnableOption())
    addVGPUPass("VGPUUGPRPromote");
  addVGPUPass("VGPUConstRegAlloc");
  addVGPUPass("VGPUMayVecConversion");
  if (!CF.NoPreRACombiner) {
    addVGPUPass("VGPUFastLiveVariables");
    addVGPUPass("VGPUCombiner", 1);
  }
}

// LLVM's "regalloc" option, read by name.
using RegAllocOption = cl::opt<RegisterRegAlloc::FunctionPassCtor, false,
                               RegisterPassParser<RegisterRegAlloc>>;

static RegAllocOption *regAllocOption() {
  auto &Opts = cl::getRegisteredOptions();
  auto It = Opts.find("regalloc");
  return It == Opts.end() ? nullptr : static_cast<RegAllocOption *>(It->second);
}

void llvm::addRegAllocChoice(StringRef Name, RegisterRegAlloc::FunctionPassCtor Ctor,
                             StringRef Help) {
  // LLVM's library keeps its own allocator registry: the option learns the
  // name directly.
  RegAllocOption *O = regAllocOption();
  if (!O)
    return;
  auto &P = O->getParser();
  if (P.findOption(Name) == P.getNumOptions())
    P.addLiteralOption(Name, Ctor, Help);
}

bool llvm::regAllocOptionNames(StringRef Name) {
  RegAllocOption *O = regAllocOption();
  if (!O)
    return false;
  RegisterRegAlloc::FunctionPassCtor Ctor = O->getValue();
  const auto &P = O->getParser();
  for (unsigned I = 0, E = P.getNumOptions(); I != E; ++I)
    if (static_cast<const cl::OptionValue<RegisterRegAlloc::FunctionPassCtor> &>(
            P.getOptionValue(I))
            .getValue() == Ctor)
      return P.getOption(I) == Name;
  return false;
}

bool VGPUPassConfig::usesGlobalAllocator() {
  // "-regalloc=vgpu-regalloc" wins over the compile flags' choice.
  return getVGPUTM().getCompileFlags().GlobalAllocator &&
         !regAllocOptionNames("vgpu-regalloc");
}

FunctionPass *VGPUPassConfig::createTargetRegisterAllocator(bool) {
  const char *Name =
      usesGlobalAllocator() ? "VGPUGlobalRegAlloc" : "VGPURegAlloc";
  if (pastStop(Name))
    return nullptr;
  noteAdded(Name);
  VGPUPassArgs Args;
  Args.TM = &getVGPUTM();
  Pass *P = createVGPUPassByName(Name, Args);
  if (!P) {
    if (std::find(Absent.begin(), Absent.end(), Name) == Absent.end())
      Absent.push_back(Name);
    return nullptr;
  }
  if (getVGPUTM().buildsKeptPipeline())
    P = makeFreshPerRun(P, getVGPUPassMaker(Name, Args));
  return static_cast<FunctionPass *>(P);
}

void VGPUPassConfig::addFastRegAlloc() {
  // The global allocator takes PHIs itself, as when optimising. LLVM 19's
  // live variables refuse a function that left SSA form (the local
  // allocator's merges, selection's second definitions).
  if (usesGlobalAllocator()) {
    printAndVerify("After Two Address Instruction");
    if (FunctionPass *RA = createTargetRegisterAllocator(false))
      addTimedPass(RA, "VGPUGlobalRegAlloc");
    printAndVerify("After Register Allocation");
    return;
  }
  // LLVM 19's live variables refuse a function that left SSA form, and the
  // local allocator leaves it for every function it touches: PHI elimination
  // and two-address run without them, as in LLVM's own unoptimised route.
  addPass(&PHIEliminationID);
  noteLLVMPass("PHIElimination");
  addPass(&TwoAddressInstructionPassID);
  noteLLVMPass("TwoAddressInstruction");
  addGreedyAllocator(false);
  printAndVerify("After Register Allocation");
}

void VGPUPassConfig::addGreedyAllocator(bool Optimized) {
  FunctionPass *RA = createTargetRegisterAllocator(Optimized);
  if (!RA)
    return;
  // Timed under its name, as the other passes of the request.
  addTimedPass(RA, "VGPURegAlloc");
  // The allocator leaves its assignments in the virtual register map; LLVM
  // 19 rewrites the function through it in a pass of its own.
  addPass(&VirtRegRewriterID);
  noteLLVMPass("VirtRegRewriter");
}

void VGPUPassConfig::addOptimizedRegAlloc() {
  VGPUCompileFlags &CF = getVGPUTM().getCompileFlags();
  if (usesGlobalAllocator()) {
    printAndVerify("After Two Address Instruction");
    if (FunctionPass *RA = createTargetRegisterAllocator(true))
      addTimedPass(RA, "VGPUGlobalRegAlloc");
    printAndVerify("After Register Allocation");
  } else {
    // LLVM 19's own sequence (PHI elimination, two-address, coalescing, the
    // allocator and its rewrite, stack-slot colouring), without the live
    // variables, which refuse a function the local allocator took out of
    // SSA form. No machine scheduler: it would reorder a function the local
    // allocator finished.
    addPass(&MachineLoopInfoID);
    addPass(&PHIEliminationID);
    addPass(&TwoAddressInstructionPassID);
    addPass(&RegisterCoalescerID);
    for (const char *N : {"MachineLoopInfo", "PHIElimination",
                          "TwoAddressInstruction", "RegisterCoalescer"})
      noteLLVMPass(N);
    printAndVerify("After Register Coalescing");
    addGreedyAllocator(true);
    printAndVerify("After Register Allocation");
    addPass(&StackSlotColoringID);
    noteLLVMPass("StackSlotColoring");
  }
  if (!CF.PreallocatedRegMode) {
    addPass(&MachineLICMID);
    noteLLVMPass("PostRAMachineLICM");
  }
  printAndVerify("After StackSlotColoring and postra Machine LICM");
}

void VGPUPassConfig::addPostRegAlloc() {
  VGPUCompileFlags &CF = getVGPUTM().getCompileFlags();
  addVGPUPass("VGPUResumeCount");
  addVGPUPass("VGPUPostRAFixupsMk2");
  addVGPUPass("VGPURegRewriter");
  if (CF.LocalMemorySpiller)
    addVGPUPass("VGPULMSpiller");
  if (!CF.NoPostRACombiner) {
    if (getEnableNewVectorizeOption())
      addVGPUPass("VGPUPostRAVectorize");
    else
      addVGPUPass("VGPUCombiner", 0);
  }
}

void VGPUPassConfig::addBlockPlacement() {
  // LLVM 19 has no older code-placement pass: machine block placement, then
  // our pass that records the block values.
  addPass(&MachineBlockPlacementID);
  noteLLVMPass("MachineBlockPlacement");
  addVGPUPass("VGPUBlockValues");
  if (AreStatisticsEnabled()) {
    addPass(&MachineBlockPlacementStatsID);
    noteLLVMPass("MachineBlockPlacementStats");
  }
  printAndVerify("After machine block placement.");
}

void VGPUPassConfig::addPreEmitPass() {
  VGPUCompileFlags &CF = getVGPUTM().getCompileFlags();
  addVGPUPass("VGPUPreEmit");
  addVGPUPass("VGPUAttrInserter");
  if (CF.SafeModeNops)
    addVGPUPass("VGPUNopInserterVariant");
  else if (!getNoNopInsertionOption())
    addVGPUPass("VGPUNopInserter");
  if (!CF.NoValidation)
    addVGPUPass("VGPUInstructionValidator");
}
