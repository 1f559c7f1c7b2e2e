//===- GLPassManagerBuilder.cpp - The GL optimisation pipeline ------------===//
//
// Each pipeline slot is one writer call, so a GPU pass replaces LLVM's in
// one place. The GPU target transform info is no pass of
// its own here: it answers every pass through the function analyses.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUPromote.h"
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/GLPassManagerBuilder.h"

#include "gl_core/Compiler.h"
#include "gl_core/Context.h"
#include "gl_core/ParseStatsScope.h"
#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/LLVMIRGen.h"

#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/Analysis/BasicAliasAnalysis.h"
#include "llvm/Analysis/InlineCost.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/Analysis/MemoryDependenceAnalysis.h"
#include "llvm/Analysis/MemorySSA.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/Analysis/TypeBasedAliasAnalysis.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/ValueHandle.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Support/Timer.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/IPO/GlobalDCE.h"
#include "llvm/Transforms/IPO/ModuleInliner.h"
#include "llvm/Transforms/Scalar/ADCE.h"
#include "llvm/Transforms/Scalar/CorrelatedValuePropagation.h"
#include "llvm/Transforms/Scalar/DeadStoreElimination.h"
#include "llvm/Transforms/Scalar/EarlyCSE.h"
#include "llvm/Transforms/Scalar/GVN.h"
#include "llvm/Transforms/Scalar/IndVarSimplify.h"
#include "llvm/Transforms/Scalar/JumpThreading.h"
#include "llvm/Transforms/Scalar/LICM.h"
#include "llvm/Transforms/Scalar/LoopDeletion.h"
#include "llvm/Transforms/Scalar/LoopPassManager.h"
#include "llvm/Transforms/Scalar/LoopRotation.h"
#include "llvm/Transforms/Scalar/MemCpyOptimizer.h"
#include "llvm/Transforms/Scalar/Reassociate.h"
#include "llvm/Transforms/Scalar/SROA.h"
#include "llvm/Transforms/Utils/Mem2Reg.h"
#include "llvm/Transforms/Utils/UnifyFunctionExitNodes.h"
#include "llvm/VGPU/InstructionCount.h"
#include "llvm/VGPU/ModuleTuningFlags.h"
#include "llvm/VGPU/PassPrinting.h"
#include "llvm/VGPU/OpenGLPasses.h"
#include "llvm/VGPU/PassDisabling.h"
#include "llvm/VGPU/PassTiming.h"
#include "llvm/VGPU/ReplaceGlobalLoadStore.h"
#include "llvm/VGPU/VGPUADCE.h"
#include "llvm/VGPU/VGPUAddressSpaceVerifier.h"
#include "llvm/VGPU/VGPUAliasAnalysis.h"
#include "llvm/VGPU/VGPUArrayToVector.h"
#include "llvm/VGPU/VGPUConstantFolder.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUExactArithmetic.h"
#include "llvm/VGPU/VGPUGVN.h"
#include "llvm/VGPU/VGPUInlineAdvisor.h"
#include "llvm/VGPU/VGPUInstCombine.h"
#include "llvm/VGPU/VGPULoopPasses.h"
#include "llvm/VGPU/VGPULoopUnroll.h"
#include "llvm/VGPU/VGPUMemCpyOpt.h"
#include "llvm/VGPU/VGPUMemDepLimit.h"
#include "llvm/VGPU/VGPUNumberCanonicalizer.h"
#include "llvm/VGPU/VGPUSimplifyCFG.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "VGPUTargetTransformInfo.h"

#include <atomic>
#include <map>
#include <optional>
#include <type_traits>

using namespace llvm;

namespace vglc {

cl::opt<bool> DisableFastOptMode("disable-fast-opt-mode",
                                 cl::desc("Disable fast opt mode for Tarn"),
                                 cl::init(false));
static cl::opt<bool>
    DisableExtraPasses("disable-extra-passes",
                       cl::desc("Aggressively disable extra passes"),
                       cl::init(false));
// Registered for the option strings that name it; no such pass exists.
static cl::opt<bool>
    BB36Vectorizer("bb36-vectorizer",
                   cl::desc("Use the BB vectorization pass from 3.6"),
                   cl::init(false));
static cl::opt<bool> VerifyGLPreBC("verify-gl-prebc", cl::init(false));
static cl::opt<bool> VerifyGLPostInitial("verify-gl-postinitial-xfrom-bc",
                                         cl::init(false));
static cl::opt<unsigned>
    IfConvertThreshold("if-convert-threshold",
                       cl::desc("max fold cost for if conversion"),
                       cl::init(30));
cl::opt<std::string> DumpFileNameWithPath(
    "vglc-timer-file",
    cl::desc("CSV Filename with path to store vglc timer data"),
    cl::init(""));

namespace {

constexpr const char *OptimizeSetupTimer = "VGLC optimize setup";
constexpr const char *InfiniteLoopNode = "loopdeletion.remove.infinite.loop";
constexpr uint32_t DumpBitcodeBit = 1u << 2;
// Chip-class bits of Mk2 (7) and Mk3 (17) chips.
constexpr uint32_t KillWorkaroundClasses = (1u << 7) | (1u << 17);

// Verifies the module (LLVM's rules and the GPU's) and records a failure;
// the pipeline goes on, the request refuses the module afterwards.
struct GLVerifyStatusPass : PassInfoMixin<GLVerifyStatusPass> {
  GLVerifyStatusPass(bool *Failed, std::string *Message)
      : Failed(Failed), Message(Message) {}
  bool *Failed;
  std::string *Message;
  PreservedAnalyses run(Module &M, ModuleAnalysisManager &) {
    raw_string_ostream OS(*Message);
    bool Broken = verifyModule(M, &OS);
    Broken |= vgpu::verifyGPUAddressSpaces(M, &OS);
    *Failed |= Broken;
    return PreservedAnalyses::all();
  }
  static bool isRequired() { return true; }
};

// Memory SSA places a hoisted access by walking back from its new block to
// the nearest definition; in a function of many loops without stores that
// walk crosses every earlier loop, once per hoisted load. Around the loop
// pipeline that hoists, a marker call that writes only inaccessible memory
// stands in the preheader of each outermost loop: it is outside every loop
// (no loop pass sees it as a clobber or a loop access) and ends each walk at
// the loop nest's own preheader. The markers go again after the loop pipeline,
// and with them its memory SSA.
constexpr const char *WalkStopName = "vgpu.memoryssa.walk.stop";

Function *walkStopDeclaration(Module &M) {
  if (Function *F = M.getFunction(WalkStopName))
    return F;
  LLVMContext &Ctx = M.getContext();
  Function *F = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false),
                                 GlobalValue::ExternalLinkage, WalkStopName, M);
  F->addFnAttr(Attribute::NoUnwind);
  F->addFnAttr(Attribute::WillReturn);
  F->setMemoryEffects(MemoryEffects::inaccessibleMemOnly(ModRefInfo::Mod));
  return F;
}

template <typename PassT>
struct MemorySSAWalkStops : PassInfoMixin<MemorySSAWalkStops<PassT>> {
  explicit MemorySSAWalkStops(PassT P) : P(std::move(P)) {}
  static StringRef name() {
    static const StringRef Name = PassT::name();
    return Name;
  }
  void printPipeline(raw_ostream &OS, function_ref<StringRef(StringRef)> Map) {
    P.printPipeline(OS, Map);
  }
  PreservedAnalyses run(Function &F, FunctionAnalysisManager &FAM) {
    // Held weakly: a loop pass that deletes a block takes its stop along.
    SmallVector<WeakVH, 16> Stops;
    LoopInfo &LI = FAM.getResult<LoopAnalysis>(F);
    // Loops in program order need no stop before the second one.
    if (LI.getTopLevelLoops().size() > 1) {
      Function *Stop = walkStopDeclaration(*F.getParent());
      for (Loop *L : LI.getTopLevelLoops())
        if (BasicBlock *Pre = L->getLoopPredecessor();
            Pre && !LI.getLoopFor(Pre))
          Stops.push_back(
              CallInst::Create(Stop->getFunctionType(), Stop, "",
                               Pre->getTerminator()->getIterator()));
    }
    if (Stops.empty())
      return P.run(F, FAM);
    PreservedAnalyses Kept = PreservedAnalyses::all();
    Kept.abandon<MemorySSAAnalysis>();
    Kept.abandon<MemoryDependenceAnalysis>();
    FAM.invalidate(F, Kept);
    PreservedAnalyses PA = P.run(F, FAM);
    for (WeakVH &V : Stops)
      if (auto *C = dyn_cast_or_null<CallInst>(V))
        C->eraseFromParent();
    PA.abandon<MemorySSAAnalysis>();
    PA.abandon<MemoryDependenceAnalysis>();
    return PA;
  }
  static bool isRequired() { return true; }

private:
  PassT P;
};

} // namespace

namespace {
// A pass run as a fresh copy of its first form for each module; the copy
// goes when the builder finishes the run.
template <typename PassT>
struct PerModulePass : PassInfoMixin<PerModulePass<PassT>> {
  PerModulePass(PassT P, std::vector<std::function<void()>> &AfterRun)
      : Proto(std::make_shared<PassT>(std::move(P))),
        Live(std::make_shared<std::optional<PassT>>()) {
    AfterRun.push_back([L = Live] { L->reset(); });
  }
  static StringRef name() {
    static const StringRef Name = PassT::name();
    return Name;
  }
  static bool isRequired() {
    if constexpr (is_detected<vgpu::detail::HasIsRequired, PassT>::value)
      return PassT::isRequired();
    else
      return false;
  }
  void printPipeline(raw_ostream &OS, function_ref<StringRef(StringRef)> Map) {
    Proto->printPipeline(OS, Map);
  }
  template <typename IRUnitT, typename AnalysisManagerT, typename... ExtraT>
  auto run(IRUnitT &IR, AnalysisManagerT &AM, ExtraT &...Extra)
      -> decltype(std::declval<PassT &>().run(IR, AM, Extra...)) {
    if (!*Live)
      Live->emplace(*Proto);
    return (**Live).run(IR, AM, Extra...);
  }

private:
  std::shared_ptr<PassT> Proto;
  std::shared_ptr<std::optional<PassT>> Live;
};
} // namespace

// Collects function and loop passes and hands them to the module pipeline
// in order whenever a pass of an outer kind follows.
class GLPassManagerBuilder::Writer {
public:
  Writer(GLPassManagerBuilder &B, ModulePassManager &MPM) : B(B), MPM(MPM) {}
  ~Writer() { flushFunction(); }

  template <typename PassT> void module(StringRef Name, PassT &&P) {
    flushFunction();
    MPM.addPass(perModule(std::forward<PassT>(P)));
    B.Added.push_back(Name.str());
  }
  template <typename PassT> void function(StringRef Name, PassT &&P) {
    flushLoop();
    FPM.addPass(perModule(std::forward<PassT>(P)));
    B.Added.push_back(Name.str());
  }
  template <typename PassT> void loop(StringRef Name, PassT &&P) {
    Hoists |= Name == "licm";
    LPM.addPass(perModule(std::forward<PassT>(P)));
    B.Added.push_back(Name.str());
  }
  // P itself when it cannot be copied (pass managers, adaptors and the
  // inliner, which keep nothing of a module after its run).
  template <typename PassT> auto perModule(PassT &&P) {
    using T = std::decay_t<PassT>;
    if constexpr (std::is_copy_constructible_v<T>)
      return PerModulePass<T>(std::forward<PassT>(P), B.AfterRun);
    else
      return T(std::forward<PassT>(P));
  }
  // An LLVM pass that can fold floating-point arithmetic on constants:
  // on a Mk1 GPU that arithmetic is kept out of its reach.
  template <typename PassT> void folding(StringRef Name, PassT &&P) {
    function(Name, vgpu::ExactArithmeticGuard<std::decay_t<PassT>>(
                       std::forward<PassT>(P)));
  }
  // A slot realised by the request's alias-analysis chain.
  void analysis(StringRef Name) { B.Added.push_back(Name.str()); }

  void canonicalizeNumbers() {
    function(vgpu::VGPUNumberCanonicalizer::PassName,
             vgpu::VGPUNumberCanonicalizerPass());
  }
  // The combiner reads its iteration limit from the module's flags.
  void instCombine(const vgpu::InstCombineSwitches &S) {
    function(vgpu::VGPUConstantFolder::PassName, vgpu::VGPUConstantFoldPass());
    folding("instcombine", vgpu::VGPUInstCombinePass(S));
  }
  void verify() {
    module("verify", GLVerifyStatusPass(&B.VerifyFailed, &B.VerifyMessage));
  }

private:
  void flushLoop() {
    if (LPM.isEmpty())
      return;
    // Rotation and hoisting simplify what they clone and move.
    auto Adaptor =
        createFunctionToLoopPassAdaptor(std::move(LPM), /*UseMemorySSA=*/true);
    if (Hoists)
      FPM.addPass(vgpu::LoopDepthGuard<vgpu::ExactArithmeticGuard<
                      MemorySSAWalkStops<FunctionToLoopPassAdaptor>>>(
          vgpu::ExactArithmeticGuard<
              MemorySSAWalkStops<FunctionToLoopPassAdaptor>>(
              MemorySSAWalkStops<FunctionToLoopPassAdaptor>(
                  std::move(Adaptor)))));
    else
      FPM.addPass(vgpu::LoopDepthGuard<
                  vgpu::ExactArithmeticGuard<FunctionToLoopPassAdaptor>>(
          vgpu::ExactArithmeticGuard<FunctionToLoopPassAdaptor>(
              std::move(Adaptor))));
    LPM = LoopPassManager();
    Hoists = false;
  }
  void flushFunction() {
    flushLoop();
    if (FPM.isEmpty())
      return;
    MPM.addPass(createModuleToFunctionPassAdaptor(std::move(FPM)));
    FPM = FunctionPassManager();
  }

  GLPassManagerBuilder &B;
  ModulePassManager &MPM;
  FunctionPassManager FPM;
  LoopPassManager LPM;
  bool Hoists = false;
};

GLPassManagerBuilder::GLPassManagerBuilder() = default;
GLPassManagerBuilder::~GLPassManagerBuilder() = default;

void GLPassManagerBuilder::finishRun() {
  for (auto &Drop : AfterRun)
    Drop();
  VerifyFailed = false;
  VerifyMessage.clear();
}

void GLPassManagerBuilder::addTuningFlags(Module &M) {
  vgpu::setSimplifyCFGModuleFlags(M, int32_t(IfConvertThreshold), 1);
  M.getOrInsertNamedMetadata(InfiniteLoopNode);
  vgpu::setInstCombineModuleFlags(M, int32_t(instCombineIterations), 1);
  vgpu::setLoopUnrollModuleFlags(M, int32_t(loopUnrollFactor),
                                 int32_t(loopUnrollThreshold));
}

void GLPassManagerBuilder::populateSetupPipeline(ModulePassManager &MPM) {
  Writer W(*this, MPM);
  W.canonicalizeNumbers();
  if (VerifyGLPreBC)
    W.verify();
  if (propagatePrecise) {
    W.module(vgpu::PropagatePrecise::PassName, std::move(*propagatePrecise));
    propagatePrecise.reset();
  }
  if (inliner) {
    if (prepareInlining) {
      W.analysis("tbaa");
      W.analysis("basicaa");
      W.function("mem2reg", vgpu::VGPUPromotePass());
    }
    // Cloning a callee simplifies it with the call's constant arguments.
    W.module("inline", vgpu::ExactArithmeticModuleGuard<ModuleInlinerPass>(
                           std::move(*inliner)));
    inliner.reset();
  }
  W.module("globaldce", GlobalDCEPass());
  if (gsLowering) {
    W.function(vgpu::OpenGLGSLowering::PassName, std::move(*gsLowering));
    gsLowering.reset();
  }
  if (killWorkaround) {
    W.function("mergereturn", UnifyFunctionExitNodesPass());
    W.function(vgpu::OpenGLKillWorkaround::PassName,
               vgpu::OpenGLKillWorkaroundPass());
  }
  W.module(vgpu::ReplaceGlobalLoadStore::PassName,
           vgpu::ReplaceGlobalLoadStore());
}

void GLPassManagerBuilder::populateMainPipeline(ModulePassManager &MPM) {
  Writer W(*this, MPM);
  W.canonicalizeNumbers();
  if (VerifyGLPostInitial)
    W.verify();
  W.analysis("tbaa");
  W.analysis("basicaa");
  // Its counter and carried values are allocas for mem2reg.
  W.function(vgpu::LoopRerollPass::PassName, vgpu::LoopRerollPass());
  W.function("mem2reg", vgpu::VGPUPromotePass());
  if (propagateInvariant) {
    W.function(vgpu::PropagateInvariant::PassName,
               std::move(*propagateInvariant));
    propagateInvariant.reset();
  }
  W.instCombine({false, false, false, true, false});
  if (workarounds)
    W.function(vgpu::OpenGLWorkarounds::PassName,
               vgpu::OpenGLWorkaroundsPass(vgpu::OpenGLWorkarounds(
                   workaroundFlags[0], workaroundFlags[1], workaroundFlags[2],
                   workaroundFlags[3])));
  if (!skipScalarRepl) {
    // Run-time indexed arrays become vectors that SROA then promotes;
    // "disable-scalarrepl" leaves SROA itself out.
    W.function(vgpu::ArrayToVectorPass::PassName, vgpu::ArrayToVectorPass());
    if (!vgpu::isScalarReplDisabled())
      W.function("sroa", SROAPass(SROAOptions::ModifyCFG));
  }
  if (!skipCFGSimplification) {
    // Our simplifier: LLVM's turns stores to undef into unreachable and
    // has no kill merging (cfgFlag).
    W.folding("simplifycfg", vgpu::CFGSimplifyPass(cfgFlag));
    W.folding("jump-threading", JumpThreadingPass());
  }
  if (!DisableExtraPasses)
    W.function("correlated-propagation", CorrelatedValuePropagationPass());
  if (!skipCFGSimplification)
    W.folding("simplifycfg", vgpu::CFGSimplifyPass(false));
  if (!DisableExtraPasses)
    W.folding("reassociate", ReassociatePass());
  if (!skipLoopPasses) {
    W.loop("loop-rotate", LoopRotatePass());
    W.function(vgpu::PrecomputeLoopPass::PassName,
               vgpu::LoopDepthGuard<vgpu::PrecomputeLoopPass>(
                   vgpu::PrecomputeLoopPass()));
    W.loop("licm", LICMPass(LICMOptions()));
    W.loop("indvars", IndVarSimplifyPass());
    W.function(vgpu::PostIncrementPass::PassName,
               vgpu::LoopDepthGuard<vgpu::PostIncrementPass>(
                   vgpu::PostIncrementPass()));
    // Loop deletion cannot tell which GPU calls are free to go: the GPU's
    // liveness deletes them first.
    W.function(vgpu::VGPUADCELivenessPass::PassName,
               vgpu::VGPUADCELivenessPass());
    W.loop("loop-deletion", LoopDeletionPass());
    W.folding("gvn", vgpu::VGPUGVNPass(/*NoPRE=*/true));
    // Unrolling keeps no memory SSA: a loop pipeline of its own.
    W.folding("loop-unroll",
              vgpu::LoopDepthGuard<FunctionToLoopPassAdaptor>(
                  createFunctionToLoopPassAdaptor(
                      W.perModule(vgpu::VGPULoopUnrollPass()),
                      /*UseMemorySSA=*/false)));
  }
  if (useEarlyCSE)
    W.folding("early-cse", EarlyCSEPass());
  else
    W.folding("gvn", vgpu::VGPUGVNPass());
  if (!skipMemCpyOpt && vgpu::isMemCpyOptEnabled()) {
    W.function("memcpyopt", MemCpyOptPass());
    W.function(vgpu::PrivateArrayMemOptPass::PassName,
               vgpu::PrivateArrayMemOptPass());
  }
  if (!skipFirstDSE)
    W.function("dse", DSEPass());
  W.module("adce", vgpu::VGPUADCEPass());
  if (!skipCFGSimplification)
    W.folding("simplifycfg", vgpu::CFGSimplifyPass(false));
  W.instCombine({false, true, true, true, true});
  W.function("mem2reg", vgpu::VGPUPromotePass());
  W.function("dse", DSEPass());
}

bool isStraightLineModule(Module &M, int &Count) {
  Count = -1;
  BasicBlock *First = nullptr, *Second = nullptr;
  int FirstCount = 0;
  for (Function &F : M)
    for (BasicBlock &BB : F) {
      if (!First) {
        First = &BB;
        FirstCount = int(BB.size());
        continue;
      }
      if (Second || BB.size() != 1)
        return false;
      Second = &BB;
    }
  if (!First)
    return false;
  Count = FirstCount;
  if (!Second)
    return true;
  auto *Br = dyn_cast<BranchInst>(First->getTerminator());
  auto *Ret = dyn_cast<ReturnInst>(&Second->front());
  if (Br && Br->isUnconditional() && Br->getSuccessor(0) == Second && Ret &&
      Second->getParent() == First->getParent()) {
    Br->eraseFromParent();
    Ret->moveBefore(*First, First->end());
    Second->eraseFromParent();
  }
  return true;
}

uint32_t getLocalMemorySize(StringRef Triple) {
  return vgpu::VGPUTriple(Triple).getLocalMemorySize();
}

bool isMk1ExceptModel0303(StringRef Triple) {
  vgpu::VGPUTriple T(Triple);
  return !T.empty() && T.isGPUTarget() && T.getChipGeneration() == 3 &&
         (T.getChipID() & ~0xFFu) != 0x03030000u;
}

namespace {

unsigned countInstructions(const Module &M) {
  unsigned N = 0;
  for (const Function &F : M)
    N += vgpu::instructionCount(F);
  return N;
}

class TimerRun {
public:
  explicit TimerRun(Timer *T) : T(T) {
    if (T)
      T->startTimer();
  }
  ~TimerRun() { stop(); }
  void stop() {
    if (T && T->isRunning())
      T->stopTimer();
  }
  void start() {
    if (T && !T->isRunning())
      T->startTimer();
  }

private:
  Timer *T;
};

} // namespace

GLAnalysisManagers::GLAnalysisManagers(Module &M, bool TargetCosts,
                                       bool Timing) {
  LLVMContext &Ctx = M.getContext();
  bool GPU = vgpu::getTargetTriple(Ctx).isGPUTarget();
  RestartTurnOff = vgpu::registerPassDisabling(PIC);
  if (Timing)
    vgpu::registerPassTiming(PIC);
  // Print options change only in an option parse, which renews every kept
  // set of managers: without a print setting no pass run asks to print.
  if (vgpu::anyPassPrinting())
    vgpu::registerPassPrinting(PIC);
  PB = std::make_unique<PassBuilder>(nullptr, PipelineTuningOptions(),
                                     std::nullopt, &PIC);
  PIC.addClassToPassName(vgpu::CFGSimplifyPass::name(), "simplifycfg");
  PIC.addClassToPassName(vgpu::VGPUInstCombinePass::name(), "instcombine");
  PIC.addClassToPassName(vgpu::VGPUGVNPass::name(), "gvn");
  PIC.addClassToPassName(vgpu::VGPUADCEPass::name(), "adce");
  PIC.addClassToPassName(vgpu::VGPUPromotePass::name(), "mem2reg");
  PIC.addClassToPassName(vgpu::PrecomputeLoopPass::name(),
                         vgpu::PrecomputeLoopPass::PassName);
  PIC.addClassToPassName(vgpu::PostIncrementPass::name(),
                         vgpu::PostIncrementPass::PassName);
  PIC.addClassToPassName(vgpu::VGPULoopUnrollPass::name(), "loop-unroll");
  PIC.addClassToPassName(vgpu::PrivateArrayMemOptPass::name(), "memcpyopt");
  PIC.addClassToPassName(vgpu::ArrayToVectorPass::name(), "sroa");
  PIC.addClassToPassName(vgpu::LoopRerollPass::name(),
                         vgpu::LoopRerollPass::PassName);
  PIC.addClassToPassName(vgpu::VGPUADCELivenessPass::name(),
                         vgpu::VGPUADCELivenessPass::PassName);
  PIC.addClassToPassName(vgpu::ReplaceGlobalLoadStore::name(),
                         vgpu::ReplaceGlobalLoadStore::PassName);
  FAM.registerPass([] {
    AAManager AA;
    AA.registerFunctionAnalysis<vgpu::VGPUAA>();
    AA.registerFunctionAnalysis<BasicAA>();
    AA.registerFunctionAnalysis<TypeBasedAA>();
    return AA;
  });
  FAM.registerPass([] { return vgpu::VGPUAA(); });
  TLII = std::make_unique<TargetLibraryInfoImpl>(Triple(M.getTargetTriple()));
  if (GPU)
    TLII->disableAllFunctions();
  FAM.registerPass([this] { return TargetLibraryAnalysis(*TLII); });
  // The GPU's costs, registered ahead of LLVM's default answer: the
  // inliner, the loop and CFG passes and the combiner all ask for them.
  if (GPU && TargetCosts)
    FAM.registerPass([] { return getVGPUTargetIRAnalysis(); });
  vgpu::registerVGPUMemoryDependence(FAM, Ctx);
  // The inliner's GPU rules (off the GPU the advisor answers as LLVM does).
  vgpu::registerVGPUInlineAdvisor(MAM);
  PB->registerModuleAnalyses(MAM);
  PB->registerCGSCCAnalyses(CGAM);
  PB->registerFunctionAnalyses(FAM);
  PB->registerLoopAnalyses(LAM);
  PB->crossRegisterProxies(LAM, FAM, CGAM, MAM);
}

// The results go before the pass builder and the library information they
// hold on to, outer managers first (as the proxies expect).
GLAnalysisManagers::~GLAnalysisManagers() { clearAnalyses(); }

void GLAnalysisManagers::clearAnalyses() {
  MAM.clear();
  CGAM.clear();
  FAM.clear();
  LAM.clear();
  if (RestartTurnOff)
    RestartTurnOff();
}

std::string GLAnalysisManagers::printPipeline(ModulePassManager &MPM) {
  std::string Text;
  raw_string_ostream OS(Text);
  MPM.printPipeline(
      OS, [&](StringRef Class) { return PIC.getPassNameForClassName(Class); });
  return Text;
}

namespace {

std::atomic<uint64_t> OptionsGeneration{0};

// What shapes the pipelines beside the settings: the options the builder
// reads when it populates them.
uint64_t optionBits() {
  return uint64_t(bool(DisableExtraPasses)) |
         uint64_t(bool(VerifyGLPreBC)) << 1 |
         uint64_t(bool(VerifyGLPostInitial)) << 2 |
         uint64_t(vgpu::isScalarReplDisabled()) << 3 |
         uint64_t(vgpu::isMemCpyOptEnabled()) << 4;
}

uint64_t setupKey(const GLPassManagerBuilder &B) {
  return uint64_t(bool(B.inliner)) | uint64_t(B.prepareInlining) << 1 |
         uint64_t(bool(B.propagatePrecise)) << 2 |
         uint64_t(bool(B.gsLowering)) << 3 | uint64_t(B.killWorkaround) << 4 |
         optionBits() << 32;
}

uint64_t mainKey(const GLPassManagerBuilder &B, bool TrailingMergeReturn) {
  uint64_t K = uint64_t(bool(B.propagateInvariant)) |
               uint64_t(B.workarounds) << 1 |
               uint64_t(B.skipScalarRepl) << 2 |
               uint64_t(B.skipCFGSimplification) << 3 |
               uint64_t(B.skipLoopPasses) << 4 | uint64_t(B.useEarlyCSE) << 5 |
               uint64_t(B.skipMemCpyOpt) << 6 |
               uint64_t(B.skipFirstDSE) << 7 | uint64_t(B.cfgFlag) << 8 |
               uint64_t(TrailingMergeReturn) << 9;
  for (unsigned I = 0; I < 4; ++I)
    K |= uint64_t(B.workaroundFlags[I]) << (10 + I);
  return K | optionBits() << 32;
}

// One populated pipeline and the builder whose verifier status it writes.
struct KeptPipeline {
  std::unique_ptr<GLPassManagerBuilder> B;
  ModulePassManager PM;
  std::vector<std::string> Added;
  // The pipeline's text, printed when a report first asks for it.
  std::optional<std::string> Text;
};

// Settings kept apart are few (a shader's kind and shape); a cache past
// this many has met unusual requests and starts again.
constexpr size_t MaxKeptPipelines = 64;

} // namespace

struct GLPipelineCache::State {
  // What the analysis managers were made for.
  LLVMContext *Ctx = nullptr;
  std::string Triple, ModuleTriple;
  std::optional<unsigned> MemDepLimit;
  // Whether the managers time their passes: without timing a pass run
  // skips the timers' callbacks, which then time nothing.
  bool Timing = false;
  uint64_t Generation = 0;
  std::unique_ptr<GLAnalysisManagers> AM;
  std::map<uint64_t, KeptPipeline> Setup, Main;
  unsigned Built = 0;

  void clear() {
    Setup.clear();
    Main.clear();
    AM.reset();
  }

  GLAnalysisManagers &managers(Module &M) {
    LLVMContext &C = M.getContext();
    uint64_t G = OptionsGeneration.load();
    std::string T = vgpu::getTargetTriple(C).str();
    std::optional<unsigned> Limit = vgpu::getMemDepScanLimit(C);
    bool Timed = vgpu::isPassTimingEnabled(C);
    if (G != Generation)
      clear();
    if (!AM || Ctx != &C || Triple != T || ModuleTriple != M.getTargetTriple() ||
        MemDepLimit != Limit || Timing != Timed) {
      AM.reset();
      AM = std::make_unique<GLAnalysisManagers>(M, /*TargetCosts=*/true, Timed);
      Ctx = &C;
      Triple = std::move(T);
      ModuleTriple = M.getTargetTriple();
      MemDepLimit = Limit;
      Timing = Timed;
    }
    Generation = G;
    return *AM;
  }

  const std::string &text(KeptPipeline &P) {
    if (!P.Text)
      P.Text = AM->printPipeline(P.PM);
    return *P.Text;
  }

  // The pipeline kept under Key, populated from B when there is none.
  template <typename PopulateT>
  KeptPipeline &pipeline(std::map<uint64_t, KeptPipeline> &Kept, uint64_t Key,
                         std::unique_ptr<GLPassManagerBuilder> &B,
                         PopulateT Populate) {
    auto It = Kept.find(Key);
    if (It != Kept.end())
      return It->second;
    if (Kept.size() >= MaxKeptPipelines)
      Kept.clear();
    KeptPipeline &P = Kept[Key];
    P.B = std::move(B);
    Populate(*P.B, P.PM);
    P.Added = P.B->addedPasses();
    ++Built;
    return P;
  }
};

GLPipelineCache::GLPipelineCache() : S(std::make_unique<State>()) {}
GLPipelineCache::~GLPipelineCache() = default;
void GLPipelineCache::clear() { S->clear(); }
void GLPipelineCache::dropManagers() {
  S->AM.reset();
  S->Ctx = nullptr;
}
unsigned GLPipelineCache::pipelinesBuilt() const { return S->Built; }
GLAnalysisManagers &GLPipelineCache::managers(Module &M) {
  return S->managers(M);
}

void noteLLVMOptionsChanged() { ++OptionsGeneration; }
uint64_t llvmOptionsGeneration() { return OptionsGeneration.load(); }

namespace {

// The settings of steps up to the chip's CFG flag; true for the fast
// straight-line case (no trailing mergereturn).
bool deriveSettings(GLPassManagerBuilder &B, const GLPipelineRequest &R,
                    bool StraightLine, int Count, unsigned Instructions) {
  bool IsFragment = R.Stage == VGLC_STAGE_FRAGMENT;
  if (R.ShaderFlags & ShaderFlagCall)
    B.inliner = std::make_unique<ModuleInlinerPass>(getInlineParams());
  if (R.ShaderFlags & ShaderFlagEmitVertex)
    B.gsLowering = std::make_unique<vgpu::OpenGLGSLoweringPass>();
  if ((R.ShaderFlags & ShaderFlagInvariant) && R.FastMath)
    B.propagateInvariant = std::make_unique<vgpu::PropagateInvariantPass>();
  if ((R.ShaderFlags & ShaderFlagPrecise) && R.FastMath)
    B.propagatePrecise = std::make_unique<vgpu::PropagatePrecisePass>();
  B.loopUnrollFactor = R.LoopUnrollFactor;
  B.loopUnrollThreshold = R.LoopUnrollThreshold;
  bool FastStraightLine = false;
  if (!DisableFastOptMode && StraightLine) {
    B.skipCFGSimplification = true;
    if (Count >= 1 && Count <= FastOptMaxInstructions) {
      FastStraightLine = true;
      B.useEarlyCSE = true;
      B.skipFirstDSE = true;
      B.instCombineIterations = IsFragment ? 2 : 1;
    }
  }
  B.skipLoopPasses = !(R.ShaderFlags & (1u << 4));
  if (IsFragment) {
    B.workaroundFlags[0] = R.ForceTexCoord;
    B.workaroundFlags[1] = R.TexturePromoteWA;
  }
  B.workaroundFlags[2] = R.ShaderFlags & ShaderFlagFlushDenorm16;
  B.workaroundFlags[3] = R.ShaderFlags & ShaderFlagFlushDenorm32;
  B.workaroundFlags[4] = R.ShaderFlags & ShaderFlagWorkarounds;
  for (bool F : B.workaroundFlags)
    B.workarounds |= F;
  if (R.IsSpirv && R.SpirvKill &&
      (R.Family == 0 || (R.FeatureWord & KillWorkaroundClasses)))
    B.killWorkaround = true;
  if (R.IsSpirv && Instructions > LargeSpirvInstructions) {
    B.prepareInlining = true;
    B.instCombineIterations = 2;
  }
  B.cfgFlag = R.Family <= 2;
  return FastStraightLine;
}

// Drops what a run left in the cache: the analyses always, everything when
// the run ends by an exception (its pipelines may stand half-way).
class CacheRun {
public:
  CacheRun(GLPipelineCache::State &S, GLAnalysisManagers &AM)
      : S(S), AM(AM), Exceptions(std::uncaught_exceptions()) {}
  ~CacheRun() {
    AM.clearAnalyses();
    for (auto *P : Used)
      P->B->finishRun();
    if (std::uncaught_exceptions() > Exceptions)
      S.clear();
  }
  void use(KeptPipeline &P) { Used.push_back(&P); }

private:
  GLPipelineCache::State &S;
  GLAnalysisManagers &AM;
  int Exceptions;
  std::vector<KeptPipeline *> Used;
};

} // namespace

unsigned runGLPipeline(Module &M, const GLPipelineRequest &R,
                       std::string &Error, GLPipelineReport *Report,
                       GLPipelineCache *Cache) {
  LLVMContext &Ctx = M.getContext();
  TimerRun Setup(vgpu::getPassTimerByName(Ctx, OptimizeSetupTimer));
  if (R.DumpShaderOptions & DumpBitcodeBit)
    Compiler::writeModuleBitcode(M, "-pre.bc");
  if (!R.Triple.empty()) {
    if (vgpu::getTargetTriple(Ctx).str() != R.Triple)
      vgpu::setTargetTriple(Ctx, R.Triple);
    M.setTargetTriple(vgpu::getTargetTriple(Ctx).getLLVMTripleText());
  }
  // Most modules have this layout from their generator already; it is
  // parsed again only where it differs.
  if (!R.DataLayout.empty() && M.getDataLayoutStr() != R.DataLayout)
    M.setDataLayout(R.DataLayout);

  // A broken module is never optimised or exported.
  if (R.VerifyInput) {
    raw_string_ostream OS(Error);
    bool Broken = verifyModule(M, &OS);
    Broken |= vgpu::verifyGPUAddressSpaces(M, &OS);
    if (Broken)
      return 2;
  }

  int Count = -1;
  bool StraightLine = !DisableFastOptMode && isStraightLineModule(M, Count);
  unsigned Instructions = R.IsSpirv ? countInstructions(M) : 0;
  auto SetupB = std::make_unique<GLPassManagerBuilder>();
  bool FastStraightLine =
      deriveSettings(*SetupB, R, StraightLine, Count, Instructions);
  SetupB->addTuningFlags(M);

  std::optional<GLPipelineCache> Local;
  if (!Cache)
    Cache = &Local.emplace();
  GLPipelineCache::State &S = *Cache->S;
  GLAnalysisManagers &AM = S.managers(M);
  CacheRun Run(S, AM);

  KeptPipeline &SetupP =
      S.pipeline(S.Setup, setupKey(*SetupB), SetupB,
                 [](GLPassManagerBuilder &B, ModulePassManager &PM) {
                   B.populateSetupPipeline(PM);
                 });
  Run.use(SetupP);
  if (Report) {
    Report->Setup = SetupP.Added;
    Report->SetupText = S.text(SetupP);
  }
  Setup.stop();
  SetupP.PM.run(M, AM.MAM);
  Setup.start();

  auto MainB = std::make_unique<GLPassManagerBuilder>();
  deriveSettings(*MainB, R, StraightLine, Count, Instructions);
  if (!DisableFastOptMode && !(R.ShaderFlags & ShaderFlagAggregateStack) &&
      !vgpu::readTuningFlag(M, vgpu::ScalarReplAggregateAllocaFlag, 0)) {
    MainB->skipScalarRepl = true;
    MainB->skipMemCpyOpt = true;
  }
  KeptPipeline &MainP = S.pipeline(
      S.Main, mainKey(*MainB, !FastStraightLine), MainB,
      [FastStraightLine](GLPassManagerBuilder &B, ModulePassManager &PM) {
        B.populateMainPipeline(PM);
        if (!FastStraightLine)
          PM.addPass(
              createModuleToFunctionPassAdaptor(UnifyFunctionExitNodesPass()));
      });
  Run.use(MainP);
  if (Report) {
    Report->Main = MainP.Added;
    if (!FastStraightLine)
      Report->Main.push_back("mergereturn");
    Report->MainText = S.text(MainP);
  }
  Setup.stop();
  MainP.PM.run(M, AM.MAM);
  Setup.start();
  vgpu::eraseHiddenArithmeticDeclarations(M);
  if (Function *Stop = M.getFunction(WalkStopName))
    if (Stop->use_empty())
      Stop->eraseFromParent();

  if (R.DumpShaderOptions & DumpBitcodeBit)
    Compiler::writeModuleBitcode(M, "-opt.bc");

  // The module was verified once, on the way in when asked; the verifier
  // options add their own checks inside the pipelines.
  for (KeptPipeline *P : {&SetupP, &MainP})
    if (P->B->verifyFailed()) {
      raw_string_ostream OS(Error);
      OS << P->B->verifyMessage();
      return 2;
    }
  return 0;
}

unsigned Compiler::optimize() {
  if (!Module)
    return 0;
  ShaderOptions Opts = options();
  GLPipelineRequest R;
  R.Stage = Stage;
  R.IsSpirv = isSpirvInput();
  // A SPIR-V module is built from a binary of outside: it is verified before
  // any pass sees it. The GLSL front end builds its module from source it has
  // checked; the verifier options still check it inside the pipelines.
  R.VerifyInput = R.IsSpirv;
  R.FastMath = Opts.enableUnSafeMath() || Opts.enableFastMath();
  R.ShaderFlags = IRGen ? IRGen->shaderFlags : 0;
  R.SpirvKill = SpirvKill;
  R.Family = uint32_t(Ctx->getFamily());
  R.FeatureWord = uint32_t(Ctx->getTargetFeatures().getCapabilityBits());
  R.ForceTexCoord = Opts.forceTexCoord();
  R.TexturePromoteWA = Opts.enableTexturePromoteWA();
  R.LoopUnrollFactor = Opts.loopUnrollFactor();
  R.LoopUnrollThreshold = Opts.loopUnrollThreshold();
  R.DumpShaderOptions = Opts.dumpShaderOptions();
  bool Use64 = Opts.use64BitAddr();
  if (const char *T = Ctx->getTargetTriple(Use64))
    R.Triple = T;
  if (const char *DL = Ctx->getDataLayout(Use64, R.IsSpirv))
    R.DataLayout = toLLVMDataLayout(DL).str();

  // The request's statistics record is current while the pipelines run
  // and gets their time.
  ParseStatsScope Stats(*this);
  std::string Error;
  unsigned Code = runGLPipeline(*Module, R, Error, nullptr,
                                &Ctx->pipelineCache());
  Stats.addElapsed();
  if (Code == 0)
    return 0;
  StringRef Text = StringRef(Error).trim();
  std::string Message = "the module is broken";
  if (!Text.empty())
    Message += ": " + Text.split('\n').first.str();
  reportInternalError(Message.c_str());
  return 2;
}

} // namespace vglc
