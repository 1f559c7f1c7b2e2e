//===- VGPUInstCombine.cpp - Rounds of GPU and LLVM instruction combining -===//
//
// A round walks the function once with the GPU visitors (calls, loads,
// stores, casts; early scalarization before each visit; multi-use sinking of
// the GPU loads), then runs one iteration of LLVM 19's InstCombinePass.
// Rounds repeat until one changes nothing, at most "instcombine.max.
// iterations" when that is not 0, and never more than RoundCap, which keeps
// a GPU rule and one of LLVM's from undoing each other for ever.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUInstCombine.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/ADT/Statistic.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/ValueHandle.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Transforms/InstCombine/InstCombine.h"
#include "llvm/Transforms/Utils/Local.h"
#include "llvm/VGPU/VGPUAttributes.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <chrono>
#include <cstdint>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

#define DEBUG_TYPE "instcombine"
STATISTIC(NumRounds, "Number of iterations");
STATISTIC(NumSunk, "Number of instructions sunk");

static cl::opt<bool>
    EnableEarlyScalarization("enable-early-scalarization",
                             cl::desc("Enable early scalarization"),
                             cl::init(false), cl::Hidden);

namespace vgpu {

namespace {

constexpr const char *MaxIterationsFlag = "instcombine.max.iterations";
constexpr const char *FortifiedFlag = "instcombine.disable.fortified.lib.calls";
constexpr const char *ScalarStoresFlag = "instcombine.vectorize.scalar.stores";
constexpr const char *PreserveNaNNode = "spirv_preserve_nan";

// A module flag's value when it is an integer of at most 64 bits.
std::optional<uint64_t> intFlag(Module &M, StringRef Key) {
  auto *C = mdconst::dyn_extract_or_null<ConstantInt>(M.getModuleFlag(Key));
  if (!C || C->getBitWidth() > 64)
    return std::nullopt;
  return C->getZExtValue();
}

// The GPU loads that sink with several users.
bool isSinkableGPULoad(unsigned ID) {
  switch (ID) {
  case VI::vgpu_fldc:
  case VI::vgpu_fldga:
  case VI::vgpu_fldgb:
  case VI::vgpu_fldgba:
  case VI::vgpu_fldgbrck:
  case VI::vgpu_fldgbrcka:
  case VI::vgpu_fldiba:
  case VI::vgpu_fldibrcka:
  case VI::vgpu_fldlw:
  case VI::vgpu_ildc:
  case VI::vgpu_ildga:
  case VI::vgpu_ldgb:
  case VI::vgpu_ldgba:
  case VI::vgpu_ldgbrck:
  case VI::vgpu_ldgbrcka:
  case VI::vgpu_ldiba:
  case VI::vgpu_ldibrcka:
  case VI::vgpu_ldlw:
  case VI::vgpu_sized_dyn_fldc:
  case VI::vgpu_sized_dyn_ildc:
  case VI::vgpu_sized_fldc:
  case VI::vgpu_sized_ildc:
  case VI::vgpu_uldga:
    return true;
  default:
    return false;
  }
}

// The block in which U uses V (a phi's incoming block).
BasicBlock *useBlock(const Use &U) {
  auto *I = cast<Instruction>(U.getUser());
  if (auto *PN = dyn_cast<PHINode>(I))
    return PN->getIncomingBlock(U);
  return I->getParent();
}

} // namespace

InstCombineCounts &InstCombineCounts::operator+=(const InstCombineCounts &O) {
  Rounds += O.Rounds;
  MemSetLoops += O.MemSetLoops;
  MemCpyLoops += O.MemCpyLoops;
  StoresMerged += O.StoresMerged;
  Sunk += O.Sunk;
  LLVMSeconds += O.LLVMSeconds;
  TotalSeconds += O.TotalSeconds;
  return *this;
}

void InstCombiner::readModuleKnobs(Module *M) {
  if (!M)
    return;
  if (std::optional<uint64_t> V = intFlag(*M, MaxIterationsFlag))
    MaxIterations = uint32_t(*V);
  if (std::optional<uint64_t> V = intFlag(*M, FortifiedFlag))
    DisableFortifiedLibCalls = *V != 0;
  std::optional<uint64_t> Stores = intFlag(*M, ScalarStoresFlag);
  VectorizeScalarStores = Stores && *Stores != 0;
  PreserveNaN = M->getNamedMetadata(PreserveNaNNode) != nullptr;
}

void InstCombiner::replace(Instruction &I, Value *V) {
  if (V == &I)
    V = PoisonValue::get(I.getType());
  replaceUses(I, V);
  erase(I);
}

void InstCombiner::trackRest() {
  if (!Walk || Tracking)
    return;
  Tracking = true;
  // Built in place: a handle that moves is unlinked and linked again.
  RestBase = WalkNext;
  Rest->reserve(Walk->size() - WalkNext);
  for (size_t P = WalkNext; P != Walk->size(); ++P)
    Rest->emplace_back((*Walk)[P]);
}

void InstCombiner::replaceUses(Instruction &I, Value *V) {
  trackRest();
  I.replaceAllUsesWith(V);
}

void InstCombiner::erase(Instruction &I) {
  if (DeadSet.insert(&I).second)
    Dead.push_back(&I);
}

bool InstCombiner::sinkMultiUseLoad(CallInst &CI, unsigned ID) {
  if (!isSinkableGPULoad(ID) || CI.hasNUses(0) || CI.hasOneUse())
    return false;
  BasicBlock *Src = CI.getParent();
  BasicBlock *Dest = useBlock(*CI.use_begin());
  if (Dest == Src || Dest->getSinglePredecessor() != Src)
    return false;
  for (const Use &U : CI.uses())
    if (useBlock(U) != Dest)
      return false;
  // LLVM's sinking rules: nothing that writes memory or throws; a reader
  // only when nothing after it in its block may write memory.
  if (CI.mayWriteToMemory() || CI.mayThrow() || CI.isConvergent())
    return false;
  if (CI.mayReadFromMemory())
    for (auto It = std::next(CI.getIterator()); It != Src->end(); ++It)
      if (It->mayWriteToMemory())
        return false;
  // A phi user in Dest would take the value from Src itself: keep it.
  for (const Use &U : CI.uses())
    if (isa<PHINode>(U.getUser()) &&
        cast<Instruction>(U.getUser())->getParent() == Dest)
      return false;
  CI.moveBefore(*Dest, Dest->getFirstInsertionPt());
  ++NumSunk;
  ++Counts.Sunk;
  return true;
}

// How many places ahead of the visited one the walk asks for memory.
constexpr size_t PrefetchDistance = 16;

bool InstCombiner::runVisitors(Function &F) {
  LLVMContext &Ctx = F.getContext();
  IsGPU = getTargetTriple(Ctx).isGPUTarget();
  CFGChanged = false;
  Builder = std::make_unique<IRBuilder<>>(Ctx);
  if (hasGPUAttr(F.getAttributes().getFnAttrs(), GPUAttr::Fast))
    Builder->setFastMathFlags(FastMathFlags::getFast());

  // A place takes a tracking handle only from the walk's first replacement
  // on (most walks replace nothing): a handle costs an entry in the
  // context's handle table.
  SmallVector<Instruction *, 64> Order;
  SmallVector<WeakTrackingVH, 0> Handles;
  Order.reserve(LastWalkSize);
  for (Instruction &I : instructions(F))
    Order.push_back(&I);
  LastWalkSize = Order.size();
  struct EndOfWalk {
    InstCombiner &IC;
    ~EndOfWalk() {
      IC.Walk = nullptr;
      IC.Rest = nullptr;
      IC.Tracking = false;
    }
  } End{*this};
  Walk = &Order;
  Rest = &Handles;
  Tracking = false;
  bool Changed = false;
  for (size_t P = 0; P != Order.size(); ++P) {
    WalkNext = P + 1;
    // A large function's instructions lie scattered in memory: the place
    // some steps ahead is asked for while this one is visited (a hint that
    // reads nothing, so a place erased meanwhile does no harm).
    if (P + PrefetchDistance < Order.size()) {
      uintptr_t Ahead =
          reinterpret_cast<uintptr_t>(Order[P + PrefetchDistance]);
      __builtin_prefetch(reinterpret_cast<const void *>(Ahead));
      __builtin_prefetch(reinterpret_cast<const void *>(Ahead - 64));
    }
    Value *V = Order[P];
    if (Tracking)
      V = Handles[P - RestBase];
    auto *I = dyn_cast_or_null<Instruction>(V);
    // Most walks erase nothing: the set is asked only once one did.
    if (!I || (!Dead.empty() && DeadSet.count(I)) || !I->getParent())
      continue;
    // LLVM's test asks about uses first; most instructions have some.
    if (I->use_empty() && isInstructionTriviallyDead(I)) {
      erase(*I);
      Changed = true;
      continue;
    }
    bool Scalarize = IsGPU && EnableEarlyScalarization &&
                     I->getType()->isVectorTy() && !I->use_empty();
    // The builder is placed only where a visitor may use it: placing it
    // sets all of its state again.
    if (!Scalarize && !isa<CallInst>(I) && !isa<LoadInst>(I) &&
        !isa<StoreInst>(I) && !isa<CastInst>(I))
      continue;
    Builder->SetInsertPoint(I);
    if (Scalarize) {
      scalarizeEarly(*this, I);
      Changed |= I->use_empty();
    }
    if (auto *CI = dyn_cast<CallInst>(I))
      Changed |= visitCallInst(*CI);
    else if (auto *LI = dyn_cast<LoadInst>(I))
      Changed |= visitLoadInst(*LI);
    else if (auto *SI = dyn_cast<StoreInst>(I))
      Changed |= visitStoreInst(*SI);
    else if (auto *CI = dyn_cast<CastInst>(I))
      Changed |= visitCastInst(*CI);
  }
  Walk = nullptr;
  Tracking = false;
  Handles.clear();
  // Dead instructions go last, so that the walk never meets a freed one.
  for (Instruction *I : Dead) {
    if (!I->use_empty())
      I->replaceAllUsesWith(PoisonValue::get(I->getType()));
    I->eraseFromParent();
    Changed = true;
  }
  Dead.clear();
  DeadSet.clear();
  Builder.reset();
  return Changed;
}

std::optional<InstCombineSwitches> VGPUInstCombinePass::parse(StringRef Name) {
  if (!Name.consume_front(PassName))
    return std::nullopt;
  InstCombineSwitches S;
  if (Name.empty())
    return S;
  if (!Name.consume_front("<") || !Name.consume_back(">"))
    return std::nullopt;
  SmallVector<StringRef, 5> Flags;
  Name.split(Flags, ';', -1, false);
  for (StringRef Flag : Flags) {
    if (Flag == "forward-loads")
      S.ForwardAvailableLoads = true;
    else if (Flag == "expand-mem")
      S.ExpandMemIntrinsics = true;
    else if (Flag == "memset-only")
      S.ExpandMemSetOnly = true;
    else if (Flag == "switch4")
      S.Switch4 = true;
    else if (Flag == "narrow-stores")
      S.Switch5 = true;
    else
      return std::nullopt;
  }
  return S;
}

void VGPUInstCombinePass::printPipeline(
    raw_ostream &OS, function_ref<StringRef(StringRef)>) {
  OS << PassName;
  const InstCombineSwitches &S = IC.switches();
  std::pair<bool, const char *> Flags[] = {
      {S.ForwardAvailableLoads, "forward-loads"},
      {S.ExpandMemIntrinsics, "expand-mem"},
      {S.ExpandMemSetOnly, "memset-only"},
      {S.Switch4, "switch4"},
      {S.Switch5, "narrow-stores"}};
  const char *Sep = "<";
  for (auto &[On, Text] : Flags)
    if (On) {
      OS << Sep << Text;
      Sep = ";";
    }
  if (*Sep == ';')
    OS << '>';
}

PreservedAnalyses VGPUInstCombinePass::run(Function &F,
                                           FunctionAnalysisManager &FAM) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point Start = Clock::now();
  InstCombineCounts Before = IC.counts();
  IC.readModuleKnobs(F.getParent());
  InstCombinePass LLVMCombine(InstCombineOptions().setMaxIterations(1));
  bool Changed = false, CFGChanged = false;
  unsigned Limit = IC.MaxIterations ? IC.MaxIterations : RoundCap;
  if (Limit > RoundCap)
    Limit = RoundCap;
  for (unsigned Round = 0; Round < Limit; ++Round) {
    ++NumRounds;
    ++IC.counts().Rounds;
    bool RoundChanged = IC.runVisitors(F);
    if (RoundChanged) {
      CFGChanged |= IC.changedCFG();
      PreservedAnalyses PA;
      if (!IC.changedCFG())
        PA.preserveSet<CFGAnalyses>();
      FAM.invalidate(F, PA);
    }
    Clock::time_point LLVMStart = Clock::now();
    PreservedAnalyses LLVMPA = LLVMCombine.run(F, FAM);
    IC.counts().LLVMSeconds +=
        std::chrono::duration<double>(Clock::now() - LLVMStart).count();
    if (!LLVMPA.areAllPreserved()) {
      RoundChanged = true;
      FAM.invalidate(F, LLVMPA);
    }
    Changed |= RoundChanged;
    if (!RoundChanged)
      break;
  }
  IC.counts().TotalSeconds +=
      std::chrono::duration<double>(Clock::now() - Start).count();
  if (Report) {
    InstCombineCounts D = IC.counts();
    D.Rounds -= Before.Rounds;
    D.MemSetLoops -= Before.MemSetLoops;
    D.MemCpyLoops -= Before.MemCpyLoops;
    D.StoresMerged -= Before.StoresMerged;
    D.Sunk -= Before.Sunk;
    D.LLVMSeconds -= Before.LLVMSeconds;
    D.TotalSeconds -= Before.TotalSeconds;
    *Report += D;
  }
  if (!Changed)
    return PreservedAnalyses::all();
  PreservedAnalyses PA;
  if (!CFGChanged)
    PA.preserveSet<CFGAnalyses>();
  return PA;
}

} // namespace vgpu

//===----------------------------------------------------------------------===//
// Basic-block vectorizer options: accepted on option strings and read by
// nothing (no such vectorizer exists). They live in this file so that every
// binary that links the combiner registers them.
//===----------------------------------------------------------------------===//

namespace {
using BoolOpt = cl::opt<bool>;
using UIntOpt = cl::opt<unsigned>;

BoolOpt BB36IgnoreTargetInfo("bb36-vectorize-ignore-target-info",
                             cl::init(false), cl::Hidden,
                             cl::desc("Ignore target information"));
UIntOpt BB36ReqChainDepth(
    "bb36-vectorize-req-chain-depth", cl::init(6), cl::Hidden,
    cl::desc("The required chain depth for vectorization"));
BoolOpt BB36UseChainDepth(
    "bb36-vectorize-use-chain-depth", cl::init(false), cl::Hidden,
    cl::desc("Use the chain depth requirement with target information"));
UIntOpt BB36SearchLimit(
    "bb36-vectorize-search-limit", cl::init(100), cl::Hidden,
    cl::desc("The maximum search distance for instruction pairs"));
BoolOpt BB36SplatBreaksChain(
    "bb36-vectorize-splat-breaks-chain", cl::init(false), cl::Hidden,
    cl::desc("Replicating one element to a pair breaks the chain"));
UIntOpt BB36VectorBits("bb36-vectorize-vector-bits", cl::init(128), cl::Hidden,
                       cl::desc("The size of the native vector registers"));
UIntOpt BB36MaxIter("bb36-vectorize-max-iter", cl::init(0), cl::Hidden,
                    cl::desc("The maximum number of pairing iterations"));
UIntOpt BB36MaxVecSize("bb36-vectorize-max-vec-size", cl::init(0), cl::Hidden,
                       cl::desc("The maximum vector elements to be allowed "
                                "irrespective of total size"));
UIntOpt BB36DistancePenaltyDiv(
    "bb36-distance-penalty-div", cl::init(0), cl::Hidden,
    cl::desc("The penalty for the distance an instruction will be moved is "
             "divided by this value. Set to 0 (default) to disable this "
             "penalty. This penalty is always applied to local and constant "
             "memory with divisor 1"));
BoolOpt BB36AcrossCalls(
    "bb36-vectorize-across-calls", cl::init(false), cl::Hidden,
    cl::desc(
        "Allow instructions to be vectorized even if they span across a call"));
BoolOpt BB36LocalMemory(
    "bb36-vectorize-local-memory", cl::init(false), cl::Hidden,
    cl::desc("Vectorize local memory accesses if they are very close together "
             "(default is disabled)"));
BoolOpt BB36Pow2LenOnly("bb36-vectorize-pow2-len-only", cl::init(false),
                        cl::Hidden,
                        cl::desc("Don't try to form non-2^n-length vectors"));
UIntOpt BB36MaxInstrPerGroup(
    "bb36-vectorize-max-instr-per-group", cl::init(500), cl::Hidden,
    cl::desc("The maximum number of pairable instructions per group"));
UIntOpt BB36MaxPairsPerGroup(
    "bb36-vectorize-max-pairs-per-group", cl::init(3000), cl::Hidden,
    cl::desc("The maximum number of candidate instruction pairs per group"));
UIntOpt BB36MaxCycleCheckPairs(
    "bb36-vectorize-max-cycle-check-pairs", cl::init(200), cl::Hidden,
    cl::desc("The maximum number of candidate pairs with which to use a full "
             "cycle check"));
BoolOpt BB36NoBools("bb36-vectorize-no-bools", cl::init(false), cl::Hidden,
                    cl::desc("Don't try to vectorize boolean (i1) values"));
BoolOpt BB36NoInts("bb36-vectorize-no-ints", cl::init(false), cl::Hidden,
                   cl::desc("Don't try to vectorize integer values"));
BoolOpt BB36NoFloats("bb36-vectorize-no-floats", cl::init(false), cl::Hidden,
                     cl::desc("Don't try to vectorize floating-point values"));
BoolOpt BB36NoPointers("bb36-vectorize-no-pointers", cl::init(true),
                       cl::Hidden,
                       cl::desc("Don't try to vectorize pointer values"));
BoolOpt BB36NoCasts(
    "bb36-vectorize-no-casts", cl::init(false), cl::Hidden,
    cl::desc("Don't try to vectorize casting (conversion) operations"));
BoolOpt BB36NoMath(
    "bb36-vectorize-no-math", cl::init(false), cl::Hidden,
    cl::desc("Don't try to vectorize floating-point math intrinsics"));
BoolOpt BB36NoBitManip(
    "bb36-vectorize-no-bitmanip", cl::init(false), cl::Hidden,
    cl::desc("Don't try to vectorize BitManipulation intrinsics"));
BoolOpt BB36NoFMA(
    "bb36-vectorize-no-fma", cl::init(false), cl::Hidden,
    cl::desc("Don't try to vectorize the fused-multiply-add intrinsic"));
BoolOpt BB36NoSelect("bb36-vectorize-no-select", cl::init(false), cl::Hidden,
                     cl::desc("Don't try to vectorize select instructions"));
BoolOpt BB36NoCmp("bb36-vectorize-no-cmp", cl::init(false), cl::Hidden,
                  cl::desc("Don't try to vectorize comparison instructions"));
BoolOpt BB36NoGEP(
    "bb36-vectorize-no-gep", cl::init(false), cl::Hidden,
    cl::desc("Don't try to vectorize getelementptr instructions"));
BoolOpt BB36NoMemOps("bb36-vectorize-no-mem-ops", cl::init(false), cl::Hidden,
                     cl::desc("Don't try to vectorize loads and stores"));
BoolOpt BB36AlignedOnly("bb36-vectorize-aligned-only", cl::init(false),
                        cl::Hidden,
                        cl::desc("Only generate aligned loads and stores"));
BoolOpt BB36NoMemOpBoost(
    "bb36-vectorize-no-mem-op-boost", cl::init(false), cl::Hidden,
    cl::desc("Don't boost the chain-depth contribution of loads and stores"));
BoolOpt BB36FastDep("bb36-vectorize-fast-dep", cl::init(false), cl::Hidden,
                    cl::desc("Use a fast instruction dependency analysis"));
} // namespace
