//===- VGPUIselPrepare.cpp - The last IR pass before selection ------------===//
//
// The driver walks each block once, queueing every instruction and whatever
// a rewrite makes or touches, then cleans the block's combine hints. This
// file holds the driver, combine-aware dead-code removal and the strict
// combines, the pass's options, its legacy wrapper and its registration; the
// rewrite families are in VGPUIselPrepareRewrites.cpp.
//
//===----------------------------------------------------------------------===//

#include "VGPUIRPasses.h"
#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUIselPrepareInternal.h"
#include "VGPUPassConfig.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/Analysis/AssumptionCache.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/Analysis/MemoryBuiltins.h"
#include "llvm/Analysis/ScalarEvolution.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Target/TargetOptions.h"
#include "llvm/PassRegistry.h"
#include "llvm/Transforms/Utils/BasicBlockUtils.h"
#include "llvm/Transforms/Utils/Local.h"

#include <mutex>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

cl::opt<bool> llvm::EnableCombineAwareDCE(
    "enable-combine-aware-dce",
    cl::desc("Enable combine-aware dead code elimination"), cl::init(true));
static cl::opt<unsigned>
    MaxYieldCount("max-yield-count",
                  cl::desc("Set the maximum number of yields that should be <=8"),
                  cl::init(8));
cl::opt<bool> llvm::EnableStrictCombine(
    "enable-strict-combine",
    cl::desc("Make combine intrinsics have only instruction operands"),
    cl::init(true));

unsigned VGPUPrepare::getMaxYieldCount() { return MaxYieldCount; }

// ---------------------------------------------------------------------------
// Dead-code tests.

static bool isAllocOrDeadFree(Instruction *I) {
  static TargetLibraryInfoImpl TLII;
  TargetLibraryInfo TLI(TLII);
  if (isAllocationFn(I, &TLI))
    return true;
  auto *CB = dyn_cast<CallBase>(I);
  if (Value *P = CB ? getFreedOperand(CB, &TLI) : nullptr)
    return isa<ConstantPointerNull>(P) || isa<UndefValue>(P);
  return false;
}

// Unused calls of the GPU's pure sampling and derivative intrinsics, and
// lifetime markers of an undefined size; the integer sampler only when
// asked.
static bool isRemovableGPUCall(Instruction *I, bool IntegerSampler) {
  switch (vgpu::getCalleeIntrinsicID(I)) {
  case VI::vgpu_isampler:
    return IntegerSampler;
  case VI::vgpu_dsx:
  case VI::vgpu_dsxpp:
  case VI::vgpu_dsy:
  case VI::vgpu_dsypp:
  case VI::vgpu_fsampler:
  case VI::vgpu_getlod:
  case VI::vgpu_interpolate:
  case VI::vgpu_setup_bary_derivatives:
  case Intrinsic::stacksave:
    return true;
  case Intrinsic::lifetime_start:
  case Intrinsic::lifetime_end:
    return isa<UndefValue>(cast<CallBase>(I)->getArgOperand(1));
  default:
    return false;
  }
}

bool VGPUPrepare::isGPUTriviallyDead(Instruction *I) {
  if (isInstructionTriviallyDead(I))
    return true;
  return I->use_empty() && isRemovableGPUCall(I, true);
}

bool llvm::isCombineAwareTriviallyDead(Instruction *I) {
  if (any_of(I->users(), [](User *U) { return !VGPU::isCombineCall(U); }))
    return false;
  if (I->isTerminator() || I->isEHPad())
    return false;
  if (auto *DD = dyn_cast<DbgDeclareInst>(I))
    return !DD->getAddress();
  if (auto *DV = dyn_cast<DbgValueInst>(I))
    return !DV->getValue();
  if (!I->mayWriteToMemory() && !I->mayThrow())
    return true;
  return isRemovableGPUCall(I, false) || isAllocOrDeadFree(I);
}

// ---------------------------------------------------------------------------
// The pass object.

VGPUISelPrepare::VGPUISelPrepare(VGPUTargetMachine *T, bool Split)
    : TM(T), TLI(T ? T->getTargetLowering() : nullptr),
      SplitCriticalEdges(Split) {}

unsigned VGPUISelPrepare::getYieldCount() const {
  return TM ? TM->getYieldCounter() : OwnYieldCount;
}

// Vectors of 16- and 32-bit numbers and of bytes go to the selectors lane by
// lane; i1 and i64 vectors keep their own lowering.
static bool isSplitVectorType(Type *T) {
  auto *VT = dyn_cast<FixedVectorType>(T);
  if (!VT)
    return false;
  Type *E = VT->getElementType();
  return E->isHalfTy() || E->isFloatTy() || E->isIntegerTy(8) ||
         E->isIntegerTy(16) || E->isIntegerTy(32);
}

void VGPUISelPrepare::push(Value *V) {
  if (auto *I = dyn_cast<Instruction>(V))
    WL->push(I);
}

void VGPUISelPrepare::erase(Instruction *I) {
  WL->remove(I);
  if (Cursor == I)
    Cursor = I->getNextNode();
  I->eraseFromParent();
  Changed = true;
}

void VGPUISelPrepare::replace(Instruction *W, Value *V) {
  W->replaceAllUsesWith(V);
  Changed = true;
  deleteDeadCombineAware(W);
}

void VGPUISelPrepare::replaceAndErase(Instruction *W, Value *V) {
  W->replaceAllUsesWith(V);
  erase(W);
}

bool VGPUISelPrepare::deleteDeadCombineAware(Value *V) {
  auto *I = dyn_cast<Instruction>(V);
  if (!I || !I->getParent() || !isCombineAwareTriviallyDead(I))
    return false;
  SmallVector<Instruction *, 8> Dead{I};
  while (!Dead.empty()) {
    Instruction *D = Dead.pop_back_val();
    for (Value *Op : D->operands()) {
      auto *O = dyn_cast<Instruction>(Op);
      if (!O)
        continue;
      if (any_of(O->users(),
                 [D](User *U) { return U != D && !VGPU::isCombineCall(U); }))
        continue;
      SmallVector<Instruction *, 2> Combines;
      for (User *U : O->users())
        if (U != D)
          Combines.push_back(cast<Instruction>(U));
      if (!Combines.empty()) {
        for (Instruction *C : Combines)
          C->replaceUsesOfWith(O, UndefValue::get(O->getType()));
        for (Instruction *C : Combines)
          WL->push(C);
      }
    }
    // An operand is only dead once D is gone; test again after the erasure.
    SmallVector<Instruction *, 4> Ops;
    for (Value *Op : D->operands())
      if (auto *O = dyn_cast<Instruction>(Op))
        if (!is_contained(Dead, O) && O != D)
          Ops.push_back(O);
    if (!D->use_empty())
      D->replaceAllUsesWith(UndefValue::get(D->getType()));
    erase(D);
    for (Instruction *O : Ops)
      if (O->getParent() && !is_contained(Dead, O) &&
          VGPUPrepare::isGPUTriviallyDead(O))
        Dead.push_back(O);
  }
  return true;
}

// Dispatch entry 1: the block's combine list and the operands that only
// combine calls use.
bool VGPUISelPrepare::combineUpkeep(Instruction *W) {
  if (VGPU::isCombineIntrinsicID(CalleeIDs.get(W))) {
    if (none_of(CombineList, [W](const WeakVH &H) { return H == W; }))
      CombineList.push_back(W);
    bool Deleted = false;
    auto *K = cast<CallInst>(W);
    for (unsigned A = 0, E = K->arg_size(); A != E; ++A) {
      auto *Arg = dyn_cast<Instruction>(K->getArgOperand(A));
      if (!Arg || !isCombineAwareTriviallyDead(Arg))
        continue;
      Arg->replaceAllUsesWith(UndefValue::get(Arg->getType()));
      Deleted |= deleteDeadCombineAware(Arg);
    }
    if (Deleted) {
      WL->push(W);
      return true;
    }
    return false;
  }
  if (W->use_empty() && deleteDeadCombineAware(W))
    return true;
  return false;
}

void VGPUISelPrepare::emitCombineGroup(ArrayRef<Value *> Run, BasicBlock *B,
                                       CallInst *K) {
  Type *T = Run.front()->getType();
  unsigned Id = VGPU::getCombineIntrinsic(!T->isFloatingPointTy(), Run.size());
  Function *F = VI::getDeclaration(*M, Id, {T});
  Instruction *Before = K;
  bool Outside = any_of(Run, [B](Value *V) {
    auto *I = dyn_cast<Instruction>(V);
    return isa<PHINode>(V) || (I && I->getParent() != B);
  });
  if (!Outside) {
    for (Instruction *I = K->getPrevNode(); I && I != &B->front();
         I = I->getPrevNode())
      if (is_contained(Run, I)) {
        Before = I->getNextNode();
        break;
      }
  }
  CallInst::Create(F, Run, "", Before->getIterator());
  Changed = true;
}

static bool isLoopCarriedPHI(Value *A) {
  auto *PN = dyn_cast<PHINode>(A);
  if (!PN)
    return false;
  User *Only = nullptr;
  for (User *U : PN->users()) {
    if (VGPU::isCombineCall(U))
      continue;
    if (Only)
      return false;
    Only = U;
  }
  if (!Only || !Only->hasOneUse())
    return false;
  return is_contained(PN->incoming_values(), Only);
}

bool VGPUISelPrepare::strictCombinePhase(BasicBlock *B) {
  if (!EnableStrictCombine)
    return false;
  bool Erased = false;
  for (WeakVH &H : CombineList) {
    auto *K = dyn_cast_or_null<CallInst>(H);
    if (!K || K->getParent() != B)
      continue;
    SmallVector<Value *, 4> Run;
    bool Broken = false;
    auto flush = [&] {
      if (Run.size() >= 2)
        emitCombineGroup(Run, B, K);
      Run.clear();
      Broken = true;
    };
    for (Value *A : K->args()) {
      if (isa<Constant>(A) || isLoopCarriedPHI(A)) {
        flush();
        continue;
      }
      if (Run.size() == 4)
        flush();
      Run.push_back(A);
    }
    if (!Broken)
      continue;
    if (Run.size() >= 2)
      emitCombineGroup(Run, B, K);
    erase(K);
    Erased = true;
  }
  return Erased;
}

// LLVM's integer minimum and maximum (loop passes make them from a trip
// count) become the compare and select the selector has.
static bool isIntegerMinMax(Intrinsic::ID ID) {
  return ID == Intrinsic::umin || ID == Intrinsic::umax ||
         ID == Intrinsic::smin || ID == Intrinsic::smax;
}

static bool expandIntegerMinMax(Function &F) {
  // Without a used declaration of these intrinsics F calls none of them.
  if (llvm::none_of(*F.getParent(), [](const Function &G) {
        return isIntegerMinMax(G.getIntrinsicID()) && !G.use_empty();
      }))
    return false;
  SmallVector<IntrinsicInst *, 4> Calls;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB)
      if (auto *II = dyn_cast<IntrinsicInst>(&I))
        switch (II->getIntrinsicID()) {
        case Intrinsic::umin: case Intrinsic::umax:
        case Intrinsic::smin: case Intrinsic::smax:
          Calls.push_back(II);
          break;
        default:
          break;
        }
  for (IntrinsicInst *II : Calls) {
    CmpInst::Predicate P;
    switch (II->getIntrinsicID()) {
    case Intrinsic::umin: P = CmpInst::ICMP_ULT; break;
    case Intrinsic::umax: P = CmpInst::ICMP_UGT; break;
    case Intrinsic::smin: P = CmpInst::ICMP_SLT; break;
    default: P = CmpInst::ICMP_SGT; break;
    }
    Value *A = II->getArgOperand(0), *B = II->getArgOperand(1);
    auto *Cmp = new ICmpInst(II->getIterator(), P, A, B);
    auto *Sel = SelectInst::Create(Cmp, A, B, "", II->getIterator());
    Sel->takeName(II);
    II->replaceAllUsesWith(Sel);
    II->eraseFromParent();
  }
  return !Calls.empty();
}

bool VGPUISelPrepare::runOnFunction(Function &F, DominatorTree *DTIn,
                                    ScalarEvolution *SEIn) {
  M = F.getParent();
  CalleeIDs.clear();
  VGPU::InstructionWorklist Worklist;
  WL = &Worklist;
  Language = VGPU::getShaderLanguage(*M);
  Kind = VGPU::getShaderKind(*M);
  bool Lang7 = Language == 7;
  if (!VGPU::isKind15(*M) && !VGPU::isShaderKindInMidSet(*M) &&
      !(Lang7 && (Kind == 7 || Kind == 14)))
    return false;
  TD = &M->getDataLayout();
  DT = Lang7 && Kind == 7 ? DTIn : nullptr;
  SE = Lang7 && Kind == 7 ? SEIn : nullptr;
  Changed = expandIntegerMinMax(F);
  TempRegBases.clear();
  // A GEP of another function's argument must never be rebased onto.
  KernelArgGEPs.clear();
  KernelArgGEPsPending = false;

  if (SplitCriticalEdges) {
    CriticalEdgeSplittingOptions Opts(DT);
    for (BasicBlock &BB : F) {
      Instruction *T = BB.getTerminator();
      if (!T || T->getNumSuccessors() < 2 || isa<IndirectBrInst>(T))
        continue;
      for (unsigned S = 0, E = T->getNumSuccessors(); S != E; ++S)
        Changed |= SplitCriticalEdge(T, S, Opts) != nullptr;
    }
  }
  Visited.clear();
  BarrierCandidates.clear();

  for (Function::iterator BI = F.begin(); BI != F.end(); ++BI) {
    BasicBlock *B = &*BI;
    Visited.insert(B);
    CombineList.clear();
    Cursor = B->empty() ? nullptr : &B->front();
    while (Cursor) {
      Instruction *I = Cursor;
      Instruction *N = I->getNextNode();
      if (splitAtBarrier(I))
        break;
      Cursor = N;
      WL->push(I);
      while (Instruction *W = WL->pop()) {
        // Breaking the operands' expressions leaves the callee as it is.
        unsigned Callee = CalleeIDs.get(W);
        if (VGPU::breakConstantExpressions(W, *WL, Callee)) {
          Changed = true;
          continue;
        }
        if (Callee == VI::vgpu_yield) {
          numberYield(cast<CallInst>(W));
          continue;
        }
        if (isa<SelectInst>(W) && W->getType()->isVectorTy()) {
          splitVectorSelect(W);
          continue;
        }
        if (isa<BinaryOperator>(W) && isSplitVectorType(W->getType())) {
          Changed |= splitVectorBinary(W);
          continue;
        }
        if ((isa<TruncInst>(W) || isa<ZExtInst>(W) || isa<SExtInst>(W)) &&
            isSplitVectorType(W->getType()) &&
            isSplitVectorType(W->getOperand(0)->getType()) &&
            !W->getType()->getScalarType()->isIntegerTy(8) &&
            !W->getOperand(0)->getType()->getScalarType()->isIntegerTy(8)) {
          Changed |= splitVectorCast(W);
          continue;
        }
        dispatch(W);
      }
    }
    if (KernelArgGEPsPending && KernelArgGEPs.size() >= 2)
      rebaseLoadComponents();
    if (strictCombinePhase(B))
      DeleteDeadPHIs(B);
  }
  WL = nullptr;
  Cursor = nullptr;
  return Changed;
}

// ---------------------------------------------------------------------------
// The legacy wrapper and the registry.

char VGPUISelPrepareLegacy::ID = 0;

VGPUISelPrepareLegacy::VGPUISelPrepareLegacy()
    : VGPUISelPrepareLegacy(nullptr, false) {}

VGPUISelPrepareLegacy::VGPUISelPrepareLegacy(VGPUTargetMachine *TM, bool Split)
    : FunctionPass(ID), Impl(TM, Split) {}

StringRef VGPUISelPrepareLegacy::getPassName() const {
  return "Instruction selection prepare for VGPU ";
}

void VGPUISelPrepareLegacy::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.addRequired<DominatorTreeWrapperPass>();
  AU.addRequired<ScalarEvolutionWrapperPass>();
  AU.addPreserved<DominatorTreeWrapperPass>();
  AU.addPreserved<ScalarEvolutionWrapperPass>();
}

bool VGPUISelPrepareLegacy::runOnFunction(Function &F) {
  if (!VGPU::isLang7Kind7(*F.getParent()))
    return Impl.runOnFunction(F, nullptr, nullptr);
  if (getResolver())
    return Impl.runOnFunction(
        F, &getAnalysis<DominatorTreeWrapperPass>().getDomTree(),
        &getAnalysis<ScalarEvolutionWrapperPass>().getSE());
  // Run directly by the simple pipeline: the analyses are our own.
  DominatorTree DT(F);
  LoopInfo LI(DT);
  AssumptionCache AC(F);
  TargetLibraryInfoImpl TLII(Triple(F.getParent()->getTargetTriple()));
  TargetLibraryInfo TLI(TLII, &F);
  ScalarEvolution SE(F, TLI, AC, DT, LI);
  return Impl.runOnFunction(F, &DT, &SE);
}

VGPUISelPreparePass::VGPUISelPreparePass() = default;
VGPUISelPreparePass::VGPUISelPreparePass(VGPUISelPreparePass &&) = default;
VGPUISelPreparePass::~VGPUISelPreparePass() = default;

PreservedAnalyses VGPUISelPreparePass::run(Function &F,
                                           FunctionAnalysisManager &FAM) {
  // opt fixtures name the GPU triple through the context, not the module.
  std::string T = F.getParent()->getTargetTriple();
  if (T.empty())
    T = vgpu::getTargetTriple(F.getContext()).str();
  if (!Impl || T != Triple) {
    Triple = T;
    Impl.reset();
    TM.reset();
    std::string Err;
    if (const Target *Tgt = lookupVGPUTarget(T, Err))
      TM.reset(static_cast<VGPUTargetMachine *>(
          Tgt->createTargetMachine(T, "", "", TargetOptions(), std::nullopt)));
    Impl = std::make_unique<VGPUISelPrepare>(TM.get(), false);
  }
  bool Changed;
  if (VGPU::isLang7Kind7(*F.getParent()))
    Changed = Impl->runOnFunction(F, &FAM.getResult<DominatorTreeAnalysis>(F),
                                  &FAM.getResult<ScalarEvolutionAnalysis>(F));
  else
    Changed = Impl->runOnFunction(F, nullptr, nullptr);
  if (!Changed)
    return PreservedAnalyses::all();
  PreservedAnalyses PA;
  PA.preserve<DominatorTreeAnalysis>();
  PA.preserve<ScalarEvolutionAnalysis>();
  return PA;
}

PreservedAnalyses
VGPUConvertMetadataToCombinePass::run(Function &F, FunctionAnalysisManager &) {
  if (!Impl.runOnFunction(F))
    return PreservedAnalyses::all();
  PreservedAnalyses PA;
  PA.preserveSet<CFGAnalyses>();
  return PA;
}

PreservedAnalyses VGPUUndefInitializationPass::run(Module &M,
                                                   ModuleAnalysisManager &) {
  if (!VGPUUndefInitialization::runOnModule(M))
    return PreservedAnalyses::all();
  PreservedAnalyses PA;
  PA.preserveSet<CFGAnalyses>();
  return PA;
}

FunctionPass *llvm::createVGPUISelPreparePass(VGPUTargetMachine *TM,
                                              bool SplitCriticalEdges) {
  return new VGPUISelPrepareLegacy(TM, SplitCriticalEdges);
}

template <typename PassT>
static void registerOnce(PassRegistry &R, const char *Name, const char *Arg,
                         bool CFGOnly) {
  R.registerPass(*new PassInfo(Name, Arg, &PassT::ID,
                               PassInfo::NormalCtor_t(callDefaultCtor<PassT>),
                               CFGOnly, false));
}

void llvm::initializeVGPUISelPreparePass(PassRegistry &R) {
  static std::once_flag Once;
  std::call_once(Once, [&R] {
    initializeDominatorTreeWrapperPassPass(R);
    initializeScalarEvolutionWrapperPassPass(R);
    registerOnce<VGPUISelPrepareLegacy>(R, "VGPU Instruction Selection Prepare",
                                        "VGPUISelPrepare", false);
  });
}

void llvm::initializeVGPUConvertMetadataToCombinePass(PassRegistry &R) {
  static std::once_flag Once;
  std::call_once(Once, [&R] {
    registerOnce<VGPUConvertMetadataToCombineLegacy>(
        R, "Convert Metadata to combine instructions",
        "VGPUConvertMetadataToCombine", false);
  });
}

void llvm::initializeVGPUUndefInitializationPass(PassRegistry &R) {
  static std::once_flag Once;
  std::call_once(Once, [&R] {
    registerOnce<VGPUUndefInitializationLegacy>(
        R, "Replace Undefs with constants (zero)", "VGPUUndefInitialization",
        false);
  });
}

void llvm::registerVGPUIRPassFactories() {
  registerVGPUPassFactory("VGPUISelPrepare", [](const VGPUPassArgs &A) {
    return createVGPUISelPreparePass(A.TM, false);
  });
  registerVGPUPassFactory("VGPUConvertMetadataToCombine",
                          [](const VGPUPassArgs &) {
                            return createVGPUConvertMetadataToCombinePass();
                          });
  registerVGPUPassFactory("VGPUUndefInitialization", [](const VGPUPassArgs &) {
    return createVGPUUndefInitializationPass();
  });
}

void llvm::registerVGPUIRPasses() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry &R = *PassRegistry::getPassRegistry();
    initializeVGPUISelPreparePass(R);
    initializeVGPUConvertMetadataToCombinePass(R);
    initializeVGPUUndefInitializationPass(R);
    registerVGPUIRPassFactories();
  });
}
