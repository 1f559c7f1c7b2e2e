//===- VGPUArrayToVector.cpp - Run-time indexed arrays as vectors ---------===//
#include "llvm/VGPU/VGPUArrayToVector.h"

#include "VGPUShaderKind.h"

#include "llvm/ADT/Statistic.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"

// Rewrites an entry-block array that is indexed at run time into one vector alloca per lane of its
// element type, so a run-time index becomes an extractelement or insertelement index. The pass
// hands each candidate alloca to replaceArrayByVectors, which works in two phases. First,
// ArrayAccesses::collect follows the address through its users and records loads, stores and
// instructions to delete, without touching the IR. Only when each use is understood and the size
// limits hold does the second phase build the new allocas, rewrite the recorded accesses and erase
// the old code.
#define DEBUG_TYPE "scalarrepl"

using namespace llvm;

STATISTIC(NumReplaced, "Number of allocas broken up");

// Read only through isScalarReplDisabled; the pass below does not consult it.
static cl::opt<bool> DisableScalarRepl(
    "disable-scalarrepl", cl::init(false),
    cl::desc("Disable Scalar Replacement of Aggregates for large structures."));
// Tested in ArrayToVectorPass::run alone, so a direct call of replaceArrayByVectors is not stopped
// by it.
static cl::opt<bool> DisableArrayToVectorRepl(
    "disable-arraytovectorrepl", cl::init(false),
    cl::desc("Disable Vector Replacement of Array Aggregates."));
// Accepted on the command line for the option strings that name them;
// nothing reads them.
static cl::opt<bool> DisableSelConv("disable-sel-conv", cl::init(false), cl::Hidden,
                                    cl::desc("Disable Select Conversion"));
static cl::opt<bool> EnableIRTailDup("enable-ir-taildup", cl::init(true), cl::Hidden);
static cl::opt<unsigned> IRTailDupMinCalls("ir-taildup-heur-min-num-calls", cl::init(5),
                                           cl::Hidden);
static cl::opt<bool>
    DisableIdxVarPromotion("disable-idxvar-promotion", cl::init(false), cl::Hidden,
                           cl::desc("Disable induction variable type promotion."));

namespace vgpu {

namespace {

// For these kinds an array of plain integers or floats qualifies too; for other kinds the element
// must be a vector.
bool isScalarArrayKind(unsigned Kind) { return (Kind >= 8 && Kind <= 13) || Kind == 15; }

// One load or store of the array: element Index, and Lane of it (-1 for the
// whole element).
struct Access {
  Instruction *I;
  Value *Index;
  int Lane;
};

class ArrayAccesses {
public:
  ArrayAccesses(AllocaInst &A, ArrayType *Ty) : A(A), Ty(Ty) {
    auto *VT = dyn_cast<FixedVectorType>(Ty->getElementType());
    Lanes = VT ? VT->getNumElements() : 1;
    LaneTy = VT ? VT->getElementType() : Ty->getElementType();
  }

  // Collects the accesses through Ptr, which addresses element Index (Lane
  // -1: the element's start). False when an access is not an element or
  // lane load or store.
  bool collect(Value *Ptr, Value *Index, int Lane);

  AllocaInst &A;
  ArrayType *Ty;
  unsigned Lanes;
  Type *LaneTy;
  std::vector<Access> Accesses;
  // An address computation is entered before anything derived from it, and the final erase loop
  // depends on that order.
  std::vector<Instruction *> Dead; // address computations, lifetime markers
  // Stays false when all indices are constants, and the array is then left alone.
  bool HasDynamicArrayIndex = false;
  bool HasWholeElementLoad = false;

private:
  bool laneOf(const GetElementPtrInst &GEP, unsigned First, int &Lane) const;
};

bool isZero(const Value *V) {
  const auto *C = dyn_cast<ConstantInt>(V);
  return C && C->isZero();
}

// The constant lane that GEP's indices from First on name inside a vector
// element; false for a run-time or out-of-range lane.
bool ArrayAccesses::laneOf(const GetElementPtrInst &GEP, unsigned First, int &Lane) const {
  if (GEP.getNumOperands() != First + 1 || Lanes == 1)
    return false;
  const auto *C = dyn_cast<ConstantInt>(GEP.getOperand(First));
  if (!C || C->getZExtValue() >= Lanes)
    return false;
  Lane = int(C->getZExtValue());
  return true;
}

// Recurses along address computations, carrying the element index and lane reached so far. It may
// return false after filling the lists partly, so the caller must drop the object on failure.
bool ArrayAccesses::collect(Value *Ptr, Value *Index, int Lane) {
  Type *ElemTy = Ty->getElementType();
  for (User *U : Ptr->users()) {
    auto *I = dyn_cast<Instruction>(U);
    if (!I)
      return false;
    if (auto *L = dyn_cast<LoadInst>(I)) {
      // Volatile and atomic accesses cannot be turned into accesses of a whole component vector,
      // so one of them rejects the array.
      if (!L->isSimple())
        return false;
      Type *T = L->getType();
      if (Lane < 0 && T == ElemTy) {
        // A whole element whose value is used other than lane by lane.
        if (llvm::any_of(L->users(), [](User *X) { return !isa<ExtractElementInst>(X); }))
          HasWholeElementLoad = true;
        Accesses.push_back({L, Index, -1});
      } else if (T == LaneTy && Lanes > 1) {
        // A lane-typed load at an element's start reads its lane 0, as no lane has been named yet.
        Accesses.push_back({L, Index, Lane < 0 ? 0 : Lane});
      } else {
        return false;
      }
      continue;
    }
    if (auto *S = dyn_cast<StoreInst>(I)) {
      Type *T = S->getValueOperand()->getType();
      // The pointer check rejects a store that writes the address itself somewhere, since the
      // array could then be reached by accesses not recorded here.
      if (!S->isSimple() || S->getPointerOperand() != Ptr)
        return false;
      if (Lane < 0 && T == ElemTy)
        Accesses.push_back({S, Index, -1});
      else if (T == LaneTy && Lanes > 1)
        Accesses.push_back({S, Index, Lane < 0 ? 0 : Lane});
      else
        return false;
      continue;
    }
    if (auto *II = dyn_cast<IntrinsicInst>(I)) {
      if (!II->isLifetimeStartOrEnd())
        return false;
      Dead.push_back(II);
      continue;
    }
    auto *GEP = dyn_cast<GetElementPtrInst>(I);
    // Once a lane is selected, further address arithmetic is refused.
    if (!GEP || GEP->getPointerOperand() != Ptr || Lane >= 0)
      return false;
    Type *Src = GEP->getSourceElementType();
    Value *NewIndex = nullptr;
    int NewLane = -1;
    if (Ptr == &A && Src == Ty) {
      // [N x E], A, 0, i [, c]
      if (GEP->getNumOperands() < 3 || !isZero(GEP->getOperand(1)))
        return false;
      // For [8 x <4 x float>] with indices 0, %i, 2 this gives NewIndex = %i and NewLane = 2;
      // without the last index NewLane stays -1, the whole element.
      NewIndex = GEP->getOperand(2);
      if (GEP->getNumOperands() > 3 && !laneOf(*GEP, 3, NewLane))
        return false;
    } else if (Ptr == &A && Src == ElemTy) {
      // E, A, i [, c]
      NewIndex = GEP->getOperand(1);
      if (GEP->getNumOperands() > 2 && !laneOf(*GEP, 2, NewLane))
        return false;
    } else if (Ptr != &A && Src == ElemTy && Lanes > 1) {
      // E, element, 0, c
      if (GEP->getNumOperands() != 3 || !isZero(GEP->getOperand(1)) || !laneOf(*GEP, 2, NewLane))
        return false;
      // The leading zero index stays within the same element, so the index found earlier is still
      // the right one.
      NewIndex = Index;
    } else if (Ptr != &A && Src == LaneTy && Lanes > 1) {
      // T, element, c
      if (!laneOf(*GEP, 1, NewLane))
        return false;
      NewIndex = Index;
    } else {
      return false;
    }
    if (!isa<Constant>(NewIndex))
      HasDynamicArrayIndex = true;
    // Recorded before the recursion, so that a parent address precedes its children in Dead.
    Dead.push_back(GEP);
    if (!collect(GEP, NewIndex, NewLane))
      return false;
  }
  return true;
}

} // namespace

bool isScalarReplDisabled() { return DisableScalarRepl; }

// At least 32, even when the data layout names no legal integer type. The bit width serves as a
// plain count limit in replaceArrayByVectors.
unsigned getScalarLoadThreshold(const DataLayout &DL) {
  return std::max(DL.getLargestLegalIntTypeSizeInBits(), 32u);
}

// Returns false only before the first change to the IR, so a refused array is left as it was. On
// success A is erased and the caller must not use it again.
bool replaceArrayByVectors(AllocaInst &A, unsigned ShaderKind, unsigned ScalarLoadThreshold) {
  auto *Ty = dyn_cast<ArrayType>(A.getAllocatedType());
  if (!Ty || A.isArrayAllocation() || Ty->getNumElements() == 0 ||
      Ty->getNumElements() > ScalarLoadThreshold)
    return false;
  Type *E = Ty->getElementType();
  auto *VT = dyn_cast<FixedVectorType>(E);
  bool Allowed = VT || (isScalarArrayKind(ShaderKind) &&
                        (E->isFloatingPointTy() || E->isIntegerTy()));
  if (!Allowed || (VT && !VectorType::isValidElementType(VT->getElementType())))
    return false;
  ArrayAccesses Acc(A, Ty);
  // The alloca's own address is that of element 0, so accesses made directly through it get index
  // 0.
  if (!Acc.collect(&A, ConstantInt::get(Type::getInt32Ty(A.getContext()), 0), -1) ||
      !Acc.HasDynamicArrayIndex)
    return false;
  uint64_t N = Ty->getNumElements(), K = Acc.Lanes;
  // Rebuilding a whole element loads each component vector in full, hence the limit on the total
  // lane count. With a threshold of 64, [8 x <4 x float>] has 32 lanes and passes, while [20 x <4
  // x float>] has 80 and is refused if an element is used whole.
  if (Acc.HasWholeElementLoad && N * K > ScalarLoadThreshold)
    return false;

  // One <N x T> allocation per component.
  auto *CompTy = FixedVectorType::get(Acc.LaneTy, unsigned(N));
  // The layout is transposed: lane c of element i moves to lane i of Comps[c]. [8 x <4 x float>]
  // becomes four <8 x float> allocas.
  SmallVector<AllocaInst *, 4> Comps;
  for (unsigned C = 0; C < K; ++C) {
    auto *NA = new AllocaInst(CompTy, A.getAddressSpace(), nullptr, A.getAlign(),
                              A.getName() + "." + Twine(C), &A);
    NA->setDebugLoc(A.getDebugLoc());
    Comps.push_back(NA);
  }
  for (const Access &X : Acc.Accesses) {
    // Building right at the old access keeps the order of loads and stores, and X.Index is already
    // computed there.
    IRBuilder<> B(X.I);
    auto LoadComp = [&](unsigned C) { return B.CreateLoad(CompTy, Comps[C]); };
    if (auto *L = dyn_cast<LoadInst>(X.I)) {
      Value *R;
      if (X.Lane >= 0 || K == 1) {
        R = B.CreateExtractElement(LoadComp(X.Lane < 0 ? 0 : unsigned(X.Lane)), X.Index);
      } else {
        // The poison start value does not survive, because the loop below fills each of the K
        // lanes.
        R = PoisonValue::get(L->getType());
        for (unsigned C = 0; C < K; ++C)
          R = B.CreateInsertElement(R, B.CreateExtractElement(LoadComp(C), X.Index), C);
      }
      R->takeName(L);
      L->replaceAllUsesWith(R);
      L->eraseFromParent();
      continue;
    }
    auto *S = cast<StoreInst>(X.I);
    Value *V = S->getValueOperand();
    auto StoreLane = [&](unsigned C, Value *Part) {
      // A store becomes load, insert, store: the other elements share this vector and must keep
      // their values.
      B.CreateStore(B.CreateInsertElement(LoadComp(C), Part, X.Index), Comps[C]);
    };
    if (X.Lane >= 0 || K == 1)
      StoreLane(X.Lane < 0 ? 0 : unsigned(X.Lane), V);
    else
      for (unsigned C = 0; C < K; ++C)
        StoreLane(C, B.CreateExtractElement(V, C));
    S->eraseFromParent();
  }
  // Backwards, so that derived addresses and lifetime markers go before the address they use; the
  // loads and stores are already gone by now.
  for (auto It = Acc.Dead.rbegin(); It != Acc.Dead.rend(); ++It)
    (*It)->eraseFromParent();
  A.eraseFromParent();
  ++NumReplaced;
  return true;
}

PreservedAnalyses ArrayToVectorPass::run(Function &F, FunctionAnalysisManager &) {
  if (DisableArrayToVectorRepl || F.isDeclaration())
    return PreservedAnalyses::all();
  unsigned Kind = VGPU::getShaderKind(*F.getParent());
  unsigned Threshold = getScalarLoadThreshold(F.getParent()->getDataLayout());
  // Gathered up front because a replacement adds and erases allocas in the block being walked. The
  // new vector allocas are therefore not visited in this run.
  SmallVector<AllocaInst *, 8> Allocas;
  for (Instruction &I : F.getEntryBlock())
    if (auto *A = dyn_cast<AllocaInst>(&I))
      Allocas.push_back(A);
  bool Changed = false;
  for (AllocaInst *A : Allocas)
    Changed |= replaceArrayByVectors(*A, Kind, Threshold);
  if (!Changed)
    return PreservedAnalyses::all();
  PreservedAnalyses PA;
  // Instructions are replaced within their blocks and no terminator is touched, so analyses of the
  // control flow graph remain valid.
  PA.preserveSet<CFGAnalyses>();
  return PA;
}

} // namespace vgpu
