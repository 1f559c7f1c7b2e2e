//===- UniformityAnalysis.cpp - "uniform" marks on instructions -----------===//
//
// Three levels per function: an initial state from each instruction's kind;
// divergence, then per-wave uniformity, spread along use-def chains; then
// divergence spread again through control dependence and out of loops, which
// tells the marks 3 from the marks 0.
//
// Data propagation alone would leave a 0 on a join PHI whose incoming edges
// a divergent branch decides, and on a value computed in a loop that a
// divergent exit leaves at different iterations in different fibers; readers
// take 0 as uniform. So the first spread also follows those two kinds of
// divergence.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/UniformityAnalysis.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/ADT/Statistic.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/Analysis/PostDominators.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/VGPU/CtrlDepGraph.h"
#include "llvm/VGPU/VGPUBlockScan.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <mutex>
#include <optional>

#define DEBUG_TYPE "uniformity"

using namespace llvm;
namespace VI = vgpu::Intrinsic;

ALWAYS_ENABLED_STATISTIC(NumUniformInstructions,
                         "Number of uniform instructions");

static cl::opt<bool>
    EnableUniform("enable-uniform",
                  cl::desc("Enable instruction uniformity analysis"),
                  cl::init(true));

namespace {
enum State : unsigned { Uniform = 0, PerWave = 1, Divergent = 2 };
constexpr unsigned NamedAddrSpaceBase = 0x800000;
} // namespace

namespace vgpu {

bool isUniformAnalysisEnabled() { return EnableUniform; }

const TrackingStatistic &getUniformMarksStatistic() {
  return NumUniformInstructions;
}

int64_t getUniformMark(const Instruction *I) {
  const MDNode *N = I->getMetadata(UniformMDName);
  if (!N || N->getNumOperands() < 1)
    return -1;
  auto *C = mdconst::dyn_extract_or_null<ConstantInt>(N->getOperand(0));
  if (!C || C->getBitWidth() > 64)
    return -1;
  return C->getSExtValue();
}

bool isMarkedUniform(const Instruction *I) {
  int64_t V = getUniformMark(I);
  return V == 0 || V == 1 || V == 3;
}

void setUniformMark(Instruction *I, unsigned Value) {
  LLVMContext &Ctx = I->getContext();
  I->setMetadata(UniformMDName,
                 MDNode::get(Ctx, ConstantAsMetadata::get(ConstantInt::get(
                                      Type::getInt32Ty(Ctx), Value))));
}

char UniformityAnalysisPass::ID = 0;

UniformityAnalysisPass::UniformityAnalysisPass(bool skipPerWaveInput)
    : ModulePass(ID), skipPerWaveInput(skipPerWaveInput) {
  initializeUniformityAnalysisPassPass(*PassRegistry::getPassRegistry());
}

UniformityAnalysisPass::~UniformityAnalysisPass() = default;

void UniformityAnalysisPass::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.addRequired<DominatorTreeWrapperPass>();
  AU.addRequired<CtrlDepGraph>();
  AU.addRequired<LoopInfoWrapperPass>();
  AU.setPreservesAll();
}

bool UniformityAnalysisPass::runOnModule(Module &M) {
  return run(M, [this](Function &F, bool SingleBlock) {
    FunctionAnalyses FA;
    if (!SingleBlock) {
      FA.DT = &getAnalysis<DominatorTreeWrapperPass>(F).getDomTree();
      FA.CDG = &getAnalysis<CtrlDepGraph>(F);
    }
    FA.LI = &getAnalysis<LoopInfoWrapperPass>(F).getLoopInfo();
    return FA;
  });
}

// The kind is registered where the first mark (or clearing) asks for it,
// as setMetadata by name would.
unsigned UniformityAnalysisPass::markKindIn(LLVMContext &Ctx) {
  if (!markKind)
    markKind = Ctx.getMDKindID(UniformMDName);
  return *markKind;
}

// The nodes are uniqued in the context: each is made once a run.
void UniformityAnalysisPass::setMark(Instruction *I, unsigned Value) {
  LLVMContext &Ctx = I->getContext();
  if (Value >= markNodes.size())
    markNodes.resize(Value + 1, nullptr);
  MDNode *&N = markNodes[Value];
  if (!N)
    N = MDNode::get(Ctx, ConstantAsMetadata::get(
                             ConstantInt::get(Type::getInt32Ty(Ctx), Value)));
  I->setMetadata(markKindIn(Ctx), N);
}

void UniformityAnalysisPass::countMark() {
  ++NumUniformInstructions;
  ++MarksThisRun;
}

void UniformityAnalysisPass::attach(Instruction *I, unsigned Value) {
  setMark(I, Value);
  if (Value != 3)
    countMark();
}

void UniformityAnalysisPass::findPerWaveInput() {
  NamedMDNode *Inputs = module->getOrInsertNamedMetadata("vgpu.symbols.input");
  for (const MDNode *Node : Inputs->operands()) {
    if (!Node)
      continue;
    VGPUSymbolInfo Info;
    decodeSymbolInfo(Node, Info);
    if (((Info.field4 >> 8) & 0xFF) != PerWaveInputSystemValue)
      continue;
    perWaveInput = Info.value;
    if (perWaveInput)
      module->getOrInsertNamedMetadata(PerWaveUniformInputMDName);
    break;
  }
  if (perWaveInput)
    uniformBases.insert(perWaveInput);
}

static GlobalVariable *operandGlobal(const MDNode *Node) {
  if (!Node || Node->getNumOperands() < 1)
    return nullptr;
  return mdconst::dyn_extract_or_null<GlobalVariable>(Node->getOperand(0));
}

void UniformityAnalysisPass::findUniformBases() {
  NamedMDNode *Consts = module->getOrInsertNamedMetadata("vgpu.symbols.const");
  for (const MDNode *Node : Consts->operands()) {
    VGPU_ASSERT(Node, "");
    if (GlobalVariable *GV = operandGlobal(Node))
      uniformBases.insert(GV);
  }
  if (NamedMDNode *CBs = module->getNamedMetadata("vtarn_cb_locations")) {
    for (const MDNode *Node : CBs->operands()) {
      VGPU_ASSERT(Node, "");
      VGPUNamedPointer Info;
      if (decodeNamedPointer(Node, Info) && Info.value)
        uniformBases.insert(Info.value);
    }
  }
}

static bool isReadNone(const Function &F, unsigned Id) {
  if (F.doesNotAccessMemory())
    return true;
  AttributeList AL = VI::isVGPUIntrinsic(Id)
                         ? VI::getAttributes(F.getContext(), Id)
                         : llvm::Intrinsic::getAttributes(F.getContext(),
                                                    llvm::Intrinsic::ID(Id));
  return AL.getFnAttrs().getMemoryEffects().doesNotAccessMemory();
}

unsigned UniformityAnalysisPass::callState(CallBase &CB) {
  auto *F = dyn_cast<Function>(CB.getCalledOperand());
  if (!F)
    return Divergent;
  unsigned Id = getIntrinsicID(*F);
  if (!Id)
    return Divergent;
  switch (Id) {
  case llvm::Intrinsic::cos:
  case llvm::Intrinsic::exp2:
  case llvm::Intrinsic::log2:
  case llvm::Intrinsic::sin:
  case llvm::Intrinsic::sqrt:
  case VI::vgpu_image_query:
  case VI::vgpu_rcp:
  case VI::vgpu_rsq:
    return Uniform;
  case VI::opencl_get_group_id:
    return PerWave;
  case VI::opencl_get_global_id:
  case VI::opencl_get_local_id:
  case VI::opencl_get_local_linear_id:
  case VI::vgpu_calc_offset_bary_coords:
  case VI::vgpu_eval_pulled:
  case VI::vgpu_gather4:
  case VI::vgpu_getpos:
  case VI::vgpu_interp_at:
  case VI::vgpu_isampler:
  case VI::vgpu_ldlv:
  case VI::vgpu_rgetpos:
  case VI::vgpu_samplergp:
    return Divergent;
  case VI::vgpu_fload_component:
  case VI::vgpu_iload_component:
    return CB.getMetadata("read_only_global_uniform_load") ? Uniform
                                                            : Divergent;
  case VI::vgpu_global_fget_reg:
  case VI::vgpu_global_iget_reg: {
    auto *GV = CB.arg_size() ? dyn_cast<GlobalVariable>(CB.getArgOperand(0))
                             : nullptr;
    if (!GV || !uniformBases.count(GV))
      return Divergent;
    return GV == perWaveInput ? PerWave : Uniform;
  }
  default:
    return isReadNone(*F, Id) ? Uniform : Divergent;
  }
}

unsigned UniformityAnalysisPass::loadState(LoadInst &LI) {
  if (LI.isVolatile() || LI.isAtomic())
    return Divergent;
  unsigned AS = LI.getPointerAddressSpace();
  switch (AS) {
  case 2:
  case 5:
    return Uniform;
  case 1:
    return LI.getMetadata("read_only_global_uniform_load") ? Uniform
                                                            : Divergent;
  default:
    break;
  }
  if (AS < NamedAddrSpaceBase)
    return Divergent;
  NamedMDNode *Bases = module->getNamedMetadata(NamedPointerListName);
  VGPU_ASSERT(Bases, "");
  unsigned Index = AS - NamedAddrSpaceBase;
  if (Index >= Bases->getNumOperands())
    return Divergent;
  GlobalVariable *GV = operandGlobal(Bases->getOperand(Index));
  return GV && uniformBases.count(GV) ? Uniform : Divergent;
}

unsigned UniformityAnalysisPass::initialState(Instruction &I) {
  if (auto *CB = dyn_cast<CallBase>(&I))
    return callState(*CB);
  if (auto *LI = dyn_cast<LoadInst>(&I))
    return loadState(*LI);
  if (auto *GEP = dyn_cast<GetElementPtrInst>(&I)) {
    unsigned AS = GEP->getAddressSpace();
    if (AS == 0 || AS == 4)
      return Divergent;
    if (AS >= NamedAddrSpaceBase)
      VGPU_ASSERT(module->getNamedMetadata(NamedPointerListName), "");
    return Uniform;
  }
  return Uniform;
}

void UniformityAnalysisPass::raiseToDivergent(Instruction *V) {
  auto It = state.find(V);
  if (It == state.end() || !(It->second & (InUniform | InPerWave)))
    return;
  It->second &= ~(InUniform | InPerWave);
  if (!(It->second & (Processed | InWorklist))) {
    It->second |= InWorklist;
    worklist.push_back(V);
  }
}

void UniformityAnalysisPass::raiseToPerWave(Instruction *V) {
  auto It = state.find(V);
  if (It == state.end() || !(It->second & InUniform))
    return;
  It->second &= ~InUniform;
  if (!(It->second & Processed)) {
    It->second |= InPerWave;
    perWaveList.push_back(V);
  }
}

void UniformityAnalysisPass::raiseUsers(Instruction *I, unsigned State) {
  for (User *U : I->users()) {
    auto *UI = dyn_cast<Instruction>(U);
    if (!UI) {
      VGPU_ASSERT(isa<Constant>(U) || isa<MetadataAsValue>(U), "");
      continue;
    }
    if (State == Divergent)
      raiseToDivergent(UI);
    else
      raiseToPerWave(UI);
  }
}

static bool isDebugCall(const Instruction &I) {
  return isa<DbgDeclareInst>(I) || isa<DbgValueInst>(I);
}

void UniformityAnalysisPass::spreadControlDivergence(Instruction *Term,
                                                     bool PhisOnly) {
  if (!ctrlDeps)
    return;
  const CtrlDepGraph::BlockList *Blocks =
      ctrlDeps->getControlledBlocks(Term->getParent());
  if (!Blocks)
    return;
  for (BasicBlock *B : *Blocks) {
    VGPU_ASSERT(B, "");
    auto It = phisByIncomingBlock.find(B);
    if (It != phisByIncomingBlock.end())
      for (PHINode *Phi : It->second)
        raiseToDivergent(Phi);
    if (PhisOnly)
      continue;
    for (Instruction &I : *B)
      if (!isDebugCall(I))
        raiseToDivergent(&I);
  }
}

// A divergent exit leaves the loop at different iterations in different
// fibers, so every value of the loop seen outside it differs between them.
void UniformityAnalysisPass::spreadLoopExit(Instruction *Term, LoopInfo &LI) {
  BasicBlock *B = Term->getParent();
  Loop *Outermost = nullptr;
  for (BasicBlock *S : successors(B))
    for (Loop *L = LI.getLoopFor(B); L && !L->contains(S);
         L = L->getParentLoop())
      if (!Outermost || Outermost->contains(L))
        Outermost = L;
  if (!Outermost)
    return;
  for (BasicBlock *LB : Outermost->blocks())
    for (Instruction &I : *LB)
      for (User *U : I.users())
        if (auto *UI = dyn_cast<Instruction>(U))
          if (!Outermost->contains(UI->getParent())) {
            raiseToDivergent(&I);
            break;
          }
}

// Drains the worklist. The data phase follows divergent branches only to
// the PHIs they join and out of the loops they leave; the control phase
// makes divergent every instruction of the blocks they control.
void UniformityAnalysisPass::spreadDivergence(bool DataPhase, LoopInfo *LI) {
  // The order of the worklist does not matter: each instruction is
  // processed once, and the sets reached are the same in any order.
  while (!worklist.empty()) {
    Instruction *I = worklist.back();
    worklist.pop_back();
    uint8_t &S = state[I];
    VGPU_ASSERT(!(S & Processed), "");
    S = (S & ~InWorklist) | Processed;
    raiseUsers(I, Divergent);
    if (!I->isTerminator() || I->getNumSuccessors() < 2)
      continue;
    spreadControlDivergence(I, /*PhisOnly=*/DataPhase);
    if (DataPhase && LI)
      spreadLoopExit(I, *LI);
  }
}

void UniformityAnalysisPass::analyseFunction(Function &F,
                                             const FunctionAnalyses &FA) {
  state.clear();
  worklist.clear();
  perWaveList.clear();
  phisByIncomingBlock.clear();
  for (BasicBlock &B : F)
    for (PHINode &Phi : B.phis())
      for (BasicBlock *In : Phi.blocks()) {
        SmallVectorImpl<PHINode *> &Phis = phisByIncomingBlock[In];
        if (Phis.empty() || Phis.back() != &Phi)
          Phis.push_back(&Phi);
      }
  domTree = FA.DT;
  ctrlDeps = FA.CDG;

  // Every instruction in the function's order, each block read from both
  // ends at once, and where each block's run of them ends: the later walks
  // step through the list, a block's run at a time, instead of the blocks'
  // lists.
  // The old marks go on the way. The mark's kind is looked up (and
  // registered) where the first instruction with metadata asks for it, as
  // setMetadata by name would.
  SmallVector<Instruction *, 0> Insts;
  SmallVector<std::pair<BasicBlock *, size_t>, 0> Ends;
  auto ClearMark = [this, &F](Instruction &I) {
    if (I.hasMetadataOtherThanDebugLoc() || I.hasMetadata())
      I.setMetadata(markKindIn(F.getContext()), nullptr);
    return true;
  };
  DenseMap<const BasicBlock *, unsigned> RunOf;
  for (BasicBlock &B : F) {
    RunOf[&B] = Ends.size();
    pickFromBothEnds(B, ClearMark, Insts);
    Ends.emplace_back(&B, Insts.size());
  }
  state.reserve(Insts.size());

  auto classify = [&](BasicBlock &B) {
    unsigned Run = RunOf.lookup(&B);
    for (size_t At = Run ? Ends[Run - 1].second : 0, End = Ends[Run].second;
         At != End; ++At) {
      Instruction &I = *Insts[At];
      if (isDebugCall(I))
        continue;
      switch (initialState(I)) {
      case Uniform:
        state[&I] = InUniform;
        break;
      case PerWave:
        state[&I] = InPerWave;
        perWaveList.push_back(&I);
        break;
      default:
        state[&I] = InWorklist;
        worklist.push_back(&I);
        break;
      }
    }
  };
  if (singleBlock || !domTree)
    classify(F.getEntryBlock());
  else
    for (DomTreeNode *N : depth_first(domTree->getRootNode()))
      classify(*N->getBlock());

  // Phase 1: data divergence, with the PHIs a divergent branch joins and the
  // values a divergent loop exit carries out.
  spreadDivergence(/*DataPhase=*/true, FA.LI);

  // Phase 2: per-wave uniformity. The list may hold instructions that left
  // the per-wave set since.
  for (auto &[I, S] : state)
    S &= ~Processed;
  while (!perWaveList.empty()) {
    Instruction *I = perWaveList.back();
    perWaveList.pop_back();
    uint8_t &S = state[I];
    if (!(S & InPerWave))
      continue;
    S = (S & ~InPerWave) | Processed;
    attach(I, PerWave);
    raiseUsers(I, PerWave);
  }

  // The uniform set is counted, and in the same walk phase 3 is set up:
  // control divergence and loops decide between the marks 0 and 3, which
  // are attached once it is done. Every instruction outside the uniform set
  // starts in the worklist, and so does every uniform one in a loop (a
  // block lies in a top-level loop exactly when it lies in any loop).
  worklist.clear();
  size_t At = 0;
  for (auto [B, End] : Ends) {
    bool InLoop = FA.LI && FA.LI->getLoopFor(B);
    for (; At != End; ++At) {
      Instruction *I = Insts[At];
      uint8_t &S = state[I];
      bool WasUniform = S & InUniform;
      if (WasUniform)
        countMark();
      S = WasUniform ? uint8_t(InUniform | MarkAfterControl) : uint8_t(0);
      if (!WasUniform || InLoop) {
        S |= InWorklist;
        worklist.push_back(I);
      }
    }
  }
  spreadDivergence(/*DataPhase=*/false, FA.LI);
  for (Instruction *I : Insts) {
    uint8_t S = state.lookup(I);
    if (S & MarkAfterControl)
      setMark(I, (S & InUniform) ? 3u : unsigned(Uniform));
  }
}

bool UniformityAnalysisPass::run(Module &M, AnalysisGetter GetAnalyses) {
  if (!EnableUniform)
    return false;
  perWaveInput = nullptr;
  module = &M;
  MarksThisRun = 0;
  markKind.reset();
  markNodes.clear();

  unsigned Defined = 0;
  const Function *Only = nullptr;
  for (const Function &F : M)
    if (!F.isDeclaration()) {
      ++Defined;
      Only = &F;
    }
  singleBlock = Defined == 0 || (Defined == 1 && Only->size() == 1);

  if (!skipPerWaveInput)
    findPerWaveInput();
  findUniformBases();

  for (Function &F : M)
    if (!F.isDeclaration())
      analyseFunction(F, GetAnalyses(F, singleBlock));

  uniformBases.clear();
  // The memory goes with the run.
  state = decltype(state)();
  worklist = std::vector<Instruction *>();
  perWaveList = std::vector<Instruction *>();
  phisByIncomingBlock = decltype(phisByIncomingBlock)();
  domTree = nullptr;
  ctrlDeps = nullptr;
  return MarksThisRun != 0;
}

PreservedAnalyses UniformityMarksPass::run(Module &M,
                                           ModuleAnalysisManager &MAM) {
  FunctionAnalysisManager &FAM =
      MAM.getResult<FunctionAnalysisManagerModuleProxy>(M).getManager();
  UniformityAnalysisPass P(SkipPerWaveInput);
  bool Changed = P.run(M, [&FAM](Function &F, bool SingleBlock) {
    UniformityAnalysisPass::FunctionAnalyses FA;
    if (!SingleBlock) {
      FA.DT = &FAM.getResult<DominatorTreeAnalysis>(F);
      FA.CDG = FAM.getResult<CtrlDepAnalysis>(F).Graph.get();
    }
    FA.LI = &FAM.getResult<LoopAnalysis>(F);
    return FA;
  });
  (void)Changed;
  // Metadata only: every analysis stays valid.
  return PreservedAnalyses::all();
}

} // namespace vgpu

ModulePass *llvm::createUniformityAnalysisPass(bool skipPerWaveInput) {
  return new vgpu::UniformityAnalysisPass(skipPerWaveInput);
}

static Pass *createDefaultUniformityPass() {
  return new vgpu::UniformityAnalysisPass(false);
}

void llvm::initializeUniformityAnalysisPassPass(PassRegistry &Registry) {
  static std::once_flag Once;
  std::call_once(Once, [&Registry] {
    initializeDominatorTreeWrapperPassPass(Registry);
    initializeLoopInfoWrapperPassPass(Registry);
    initializeCtrlDepGraphPass(Registry);
    Registry.registerPass(*new PassInfo(
        "Uniformity analysis", "UniformityAnalysis",
        &vgpu::UniformityAnalysisPass::ID, createDefaultUniformityPass,
        /*CFGOnly=*/false, /*is_analysis=*/false));
  });
}
