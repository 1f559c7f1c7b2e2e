//===- VGPUInstCombineStores.cpp - GPU store merging and narrowing --------===//
//
// Scalar stores to neighbouring elements of one base merged into vector
// stores of up to four elements, and a vector loaded and stored back to the
// same address with only its leading lanes changed narrowed to a store of
// those lanes. LLVM's own store rules run in the LLVM iteration of the same
// round.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUInstCombine.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallBitVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GetElementPtrTypeIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"

#include <algorithm>

using namespace llvm;

namespace vgpu {

namespace {

// How far back the dead-store scan looks.
constexpr unsigned StoreScanLimit = 12;
// Counts lanes, not stores: a three-lane vector and one scalar already fill a merged store.
constexpr unsigned MaxMergedElements = 4;

// A store's address as a base plus an offset counted in elements of ElTy; the store covers the
// half-open range from Element to Element + Count. Base is a pointer or, for an address made from
// an integer add, the integer operand. Two stores can be neighbours only if Base, Leading, ElTy
// and AddrSpace all agree.
struct StoreAddress {
  StoreInst *S = nullptr;
  Value *Base = nullptr;
  SmallVector<Value *, 4> Leading;
  int64_t Element = 0;
  unsigned Count = 1;
  Type *ElTy = nullptr;
  unsigned AddrSpace = 0;
};

// A constant of at most 32 significant bits, divided by Size.
std::optional<int64_t> elementOf(const APInt &K, uint64_t Size) {
  // With a Size of 4, 12 gives 3 and -8 gives -2, while 10 lies between elements and gives
  // nullopt. The casts of Size keep the arithmetic signed; an unsigned remainder would go wrong
  // for negative offsets.
  if (K.getSignificantBits() > 32 || Size == 0)
    return std::nullopt;
  int64_t V = K.getSExtValue();
  if (V % int64_t(Size))
    return std::nullopt;
  return V / int64_t(Size);
}

// Tries the address forms from the most to the least specific: a constant integer address, an
// integer add with a constant, a GEP into a vector, and last the bare pointer as its own base at
// element 0. A nullopt means that the store takes no part in merging, and it also ends the scan
// that meets it.
std::optional<StoreAddress> decompose(StoreInst &S) {
  StoreAddress R;
  R.S = &S;
  Type *VT = S.getValueOperand()->getType();
  if (auto *FV = dyn_cast<FixedVectorType>(VT)) {
    R.Count = FV->getNumElements();
    R.ElTy = FV->getElementType();
  } else if (VT->isVectorTy()) {
    return std::nullopt;
  } else {
    R.ElTy = VT;
  }
  if (!R.ElTy->isFloatingPointTy() &&
      !(R.ElTy->isIntegerTy(16) || R.ElTy->isIntegerTy(24) ||
        R.ElTy->isIntegerTy(32)))
    return std::nullopt;
  Value *P = S.getPointerOperand();
  R.AddrSpace = P->getType()->getPointerAddressSpace();
  const DataLayout &DL = S.getModule()->getDataLayout();
  uint64_t Size = DL.getTypeStoreSize(R.ElTy);

  if (auto *CE = dyn_cast<ConstantExpr>(P);
      CE && CE->getOpcode() == Instruction::IntToPtr) {
    auto *K = dyn_cast<ConstantInt>(CE->getOperand(0));
    if (!K || K->getBitWidth() > 32)
      return std::nullopt;
    std::optional<int64_t> E = elementOf(K->getValue(), Size);
    if (!E)
      return std::nullopt;
    // Constant addresses all get the null pointer as base, so they compare as neighbours by number
    // alone: a float stored at address 16 is element 4.
    R.Base = ConstantPointerNull::get(cast<PointerType>(P->getType()));
    R.Element = *E;
    return R;
  }
  if (auto *ITP = dyn_cast<IntToPtrInst>(P)) {
    auto *Add = dyn_cast<Operator>(ITP->getOperand(0));
    // Operator matches an add instruction and an add constant expression alike. Taking the integer
    // operand as base lets separate inttoptr instructions over the same integer agree: for an i32
    // store, adding 8 gives element 2.
    if (Add && Add->getOpcode() == Instruction::Add) {
      for (unsigned N : {0u, 1u})
        if (auto *K = dyn_cast<ConstantInt>(Add->getOperand(N))) {
          std::optional<int64_t> E = elementOf(K->getValue(), Size);
          if (!E)
            return std::nullopt;
          R.Base = Add->getOperand(1 - N);
          R.Element = *E;
          return R;
        }
    }
  }
  if (auto *GEP = dyn_cast<GEPOperator>(P)) {
    if (GEP->getNumIndices() < 2)
      return std::nullopt;
    SmallVector<Value *, 4> Idx(GEP->indices());
    Value *Last = Idx.pop_back_val();
    Type *Reached = GetElementPtrInst::getIndexedType(
        GEP->getSourceElementType(), ArrayRef(Idx).drop_front());
    auto *RV = dyn_cast_or_null<FixedVectorType>(Reached);
    // The last index must step through a vector whose elements have the stored element's size;
    // otherwise it would not count in units of Element.
    if (!RV || DL.getTypeStoreSize(RV->getElementType()) != Size)
      return std::nullopt;
    R.Base = GEP->getPointerOperand();
    // Leading stays empty when these indices are all zero, because they do not move the address. A
    // store to lane 1 through such a GEP then matches a plain store to the base pointer, which is
    // element 0 with no leading indices.
    if (!all_of(Idx, [](Value *V) {
          auto *C = dyn_cast<Constant>(V);
          return C && C->isNullValue();
        }))
      R.Leading = Idx;
    if (R.Count == 1) {
      auto *K = dyn_cast<ConstantInt>(Last);
      if (!K || K->getValue().getSignificantBits() > 32)
        return std::nullopt;
      R.Element = K->getSExtValue();
    }
    return R;
  }
  R.Base = P;
  return R;
}

bool sameBase(Value *A, Value *B) {
  // Casts are stripped only when both bases are pointers, as a base may also be an integer. Null
  // pointers of different types are distinct constants, hence the separate test; the caller has
  // compared the address spaces beforehand.
  if (A->getType()->isPointerTy() && B->getType()->isPointerTy()) {
    A = A->stripPointerCasts();
    B = B->stripPointerCasts();
    if (isa<ConstantPointerNull>(A) && isa<ConstantPointerNull>(B))
      return true;
  }
  return A == B;
}

// Intersection of half-open ranges: elements 0 to 1 overlap a store at element 1 but not one at
// element 2.
bool overlaps(const StoreAddress &A, const StoreAddress &B) {
  return A.Element < B.Element + int64_t(B.Count) &&
         B.Element < A.Element + int64_t(A.Count);
}

// LLVM's equivalent addresses.
bool equivalentAddress(Value *A, Value *B) {
  if (A == B)
    return true;
  auto Kind = [](Value *V) {
    return isa<BinaryOperator>(V) || isa<CastInst>(V) || isa<PHINode>(V) ||
           isa<GetElementPtrInst>(V);
  };
  // Accepts two separate instructions that compute the same thing from the same operands, such as
  // a repeated GEP. isIdenticalToWhenDefined ignores flags that matter only for poison, such as
  // inbounds or nsw.
  return Kind(A) && Kind(B) &&
         cast<Instruction>(A)->isIdenticalToWhenDefined(cast<Instruction>(B));
}

// No simple load after SI in its block reads SI's address before a store
// to it.
bool noLaterLoad(StoreInst &SI) {
  // Looks no further than the end of the block. Addresses are compared by form, so a load whose
  // address is computed differently does not stop the scan.
  Value *P = SI.getPointerOperand();
  for (auto It = std::next(SI.getIterator()); It != SI.getParent()->end();
       ++It) {
    if (auto *S = dyn_cast<StoreInst>(&*It))
      if (equivalentAddress(S->getPointerOperand(), P))
        return true;
    if (auto *L = dyn_cast<LoadInst>(&*It))
      if (L->isSimple() && equivalentAddress(L->getPointerOperand(), P))
        return false;
  }
  return true;
}

} // namespace

// Collects stores around SI in both directions, sorts them by element and writes each run of
// adjacent ones as one vector store at SI's position. The result is the store that replaced SI, or
// null. Null does not mean that nothing changed, since a run without SI may have been merged;
// visitStoreInst therefore compares the StoresMerged count.
StoreInst *InstCombiner::mergeScalarStores(InstCombiner &IC, StoreInst &SI) {
  std::optional<StoreAddress> First = decompose(SI);
  if (!First || First->Count == 4)
    return nullptr;
  SmallVector<StoreAddress, 8> Group{*First};
  SmallVector<Instruction *, 8> Passed;
  Instruction *Farthest = nullptr;

  auto Accept = [&](Instruction *I, bool Forward) {
    // Only address arithmetic may lie between the stores. Everything else ends the scan in that
    // direction, so no load or call sits between a store's old place and SI, and moving the store
    // there cannot be observed. Forward instructions are remembered because a later store's
    // operands may need them above SI.
    if (isa<GetElementPtrInst>(I) || isa<IntToPtrInst>(I) ||
        (isa<BinaryOperator>(I) && I->getOpcode() == Instruction::Add)) {
      if (Forward)
        Passed.push_back(I);
      return true;
    }
    auto *S = dyn_cast<StoreInst>(I);
    if (!S || !S->isSimple())
      return false;
    std::optional<StoreAddress> A = decompose(*S);
    if (!A || A->AddrSpace != First->AddrSpace || A->ElTy != First->ElTy ||
        !sameBase(A->Base, First->Base) || A->Leading != First->Leading)
      return false;
    // Two writes to one element depend on their order, which merging would lose, so the scan stops
    // there. For two scalars equal elements are the whole overlap test; vectors need the range
    // check.
    for (const StoreAddress &G : Group)
      if (G.Element == A->Element ||
          ((G.Count > 1 || A->Count > 1) && overlaps(G, *A)))
        return false;
    Group.push_back(*A);
    if (Forward)
      Farthest = S;
    return true;
  };

  BasicBlock *BB = SI.getParent();
  auto Fwd = std::next(SI.getIterator());
  auto Bwd = SI.getIterator();
  bool FwdOn = true, BwdOn = Bwd != BB->begin();
  // Each round takes one step forward and one back until both directions have stopped. The
  // backward side tests for the block's first instruction before the next decrement, so the
  // iterator never leaves the block.
  while (FwdOn || BwdOn) {
    if (FwdOn) {
      if (Fwd == BB->end() || !Accept(&*Fwd, true))
        FwdOn = false;
      else
        ++Fwd;
    }
    if (BwdOn) {
      --Bwd;
      if (!Accept(&*Bwd, false))
        BwdOn = false;
      else if (Bwd == BB->begin())
        BwdOn = false;
    }
  }
  if (Group.size() == 1)
    return nullptr;

  // Address instructions the forward scan passed before its last store.
  if (Farthest)
    for (Instruction *I : Passed)
      if (I->comesBefore(Farthest))
        I->moveBefore(&SI);

  // Accept has refused equal elements, so the order is unambiguous.
  llvm::sort(Group, [](const StoreAddress &A, const StoreAddress &B) {
    return A.Element < B.Element;
  });

  IRBuilder<> B(&SI);
  B.SetCurrentDebugLocation(SI.getDebugLoc());
  StoreInst *Result = nullptr;
  for (size_t Start = 0; Start < Group.size();) {
    size_t End = Start + 1;
    unsigned N = Group[Start].Count;
    // Extends the run while the next store begins exactly where the last one ends and the lanes
    // still fit. Scalars at 0 to 5 give a run of four and a run of two; scalars at 0, 1 and 3 give
    // one pair and leave 3 alone.
    while (End < Group.size() &&
           Group[End].Element ==
               Group[End - 1].Element + int64_t(Group[End - 1].Count) &&
           N + Group[End].Count <= MaxMergedElements)
      N += Group[End++].Count;
    if (End - Start < 2) {
      Start = End;
      continue;
    }
    auto *VTy = FixedVectorType::get(First->ElTy, N);
    Value *Vec = UndefValue::get(VTy);
    unsigned Lane = 0;
    bool HasSI = false;
    for (size_t K = Start; K < End; ++K) {
      StoreInst *S = Group[K].S;
      HasSI |= S == &SI;
      Value *V = S->getValueOperand();
      // A scalar fills one lane; a vector member is taken apart so that its lanes follow on in
      // element order.
      if (Group[K].Count == 1) {
        Vec = B.CreateInsertElement(Vec, V, B.getInt32(Lane++));
        continue;
      }
      for (unsigned L = 0; L < Group[K].Count; ++L)
        Vec = B.CreateInsertElement(
            Vec, B.CreateExtractElement(V, B.getInt32(L)), B.getInt32(Lane++));
    }
    // The lead has the run's lowest element, so its pointer is where the merged store begins and
    // its alignment is known to hold there.
    StoreInst *Lead = Group[Start].S;
    StoreInst *New = B.CreateAlignedStore(Vec, Lead->getPointerOperand(),
                                          Lead->getAlign());
    for (size_t K = Start; K < End; ++K)
      IC.erase(*Group[K].S);
    if (HasSI)
      Result = New;
    ++IC.counts().StoresMerged;
    Start = End;
  }
  return Result;
}

// Handles a shuffle that takes lanes 0 to K-1 from V and leaves the rest as loaded. The caller has
// checked that the load reads SI's address and that nothing touches memory in between, so the
// other lanes would only be written back unchanged. With LI as the first of two four-lane
// operands, the mask 4, 5, 2, 3 gives K = 2 and a two-lane store.
bool InstCombiner::narrowShuffleStore(InstCombiner &IC, StoreInst &SI,
                                      LoadInst &LI) {
  auto *S = dyn_cast<ShuffleVectorInst>(SI.getValueOperand());
  if (!LI.hasOneUse() || !S || !S->hasOneUse() ||
      S->getType() != LI.getType())
    return false;
  bool LIFirst = S->getOperand(0) == &LI;
  if (!LIFirst && S->getOperand(1) != &LI)
    return false;
  Value *V = S->getOperand(LIFirst ? 1 : 0);
  auto *VT = cast<FixedVectorType>(V->getType());
  unsigned N = cast<FixedVectorType>(S->getType())->getNumElements();
  unsigned Src = VT->getNumElements();
  // Mask entries number operand 0's lanes from 0 and operand 1's from Src; the two bases turn a
  // lane of V or LI into its mask entry.
  int VBase = LIFirst ? int(Src) : 0, LBase = LIFirst ? 0 : int(Src);
  ArrayRef<int> Mask = S->getShuffleMask();
  // K is the length of the leading run of V's lanes. A K of 0 means that no leading lane changes,
  // a K of N that no loaded lane is kept. An undefined entry is -1 and matches neither side, so it
  // blocks the rewrite.
  unsigned K = 0;
  while (K < N && Mask[K] == VBase + int(K))
    ++K;
  if (K == 0 || K == N)
    return false;
  for (unsigned I = K; I < N; ++I)
    if (Mask[I] != LBase + int(I))
      return false;
  if (!noLaterLoad(SI))
    return false;

  Type *ElTy = VT->getElementType();
  Type *WTy = K == 1 ? ElTy : FixedVectorType::get(ElTy, K);
  Value *W;
  auto *VL = dyn_cast<LoadInst>(V);
  // If V is a load used only here, it is narrowed itself, at its old position, so it still reads
  // memory at the same moment. The poison operand drops the shuffle's use of the old load before
  // that is erased.
  if (VL && VL->hasOneUse()) {
    auto *NL = new LoadInst(WTy, VL->getPointerOperand(), "", VL->isVolatile(),
                            VL->getAlign(), VL->getOrdering(),
                            VL->getSyncScopeID(), VL->getIterator());
    NL->takeName(VL);
    NL->setDebugLoc(VL->getDebugLoc());
    W = NL;
    S->setOperand(LIFirst ? 1 : 0, PoisonValue::get(VT));
    IC.erase(*VL);
  } else {
    IRBuilder<> B(S);
    if (K == 1) {
      W = B.CreateExtractElement(V, B.getInt32(0));
    } else {
      SmallVector<int, 8> Lanes;
      for (unsigned I = 0; I < K; ++I)
        Lanes.push_back(int(I));
      W = B.CreateShuffleVector(V, UndefValue::get(VT), Lanes);
    }
  }
  // SI keeps its pointer and alignment, because the lanes kept start at lane 0. Its use of the
  // shuffle must go first, then the shuffle, then the load the shuffle used.
  SI.setOperand(0, W);
  IC.erase(*S);
  IC.erase(LI);
  return true;
}

// The same narrowing for a chain of insertelements that starts at the load and ends in the stored
// value. If K inserts fill exactly lanes 0 to K-1, a vector of those K lanes is stored instead.
bool InstCombiner::narrowInsertStore(InstCombiner &IC, StoreInst &SI,
                                     LoadInst &LI) {
  auto *VT = dyn_cast<FixedVectorType>(LI.getType());
  if (!LI.hasOneUse() || !VT)
    return false;
  if (auto *GEP = dyn_cast<GetElementPtrInst>(LI.getPointerOperand()))
    if (auto *AI = dyn_cast<AllocaInst>(GEP->getPointerOperand()))
      if (AI->getAllocatedType()->isStructTy() ||
          AI->getAllocatedType()->isArrayTy())
        return false;
  if (!noLaterLoad(SI))
    return false;
  SmallVector<InsertElementInst *, 8> Chain;
  Value *Prev = &LI;
  // Follows the single use from the load to SI, at most eight inserts with constant indices. A
  // second use of any link would still need the full vector, so it ends the attempt.
  while (Chain.size() < 8) {
    if (!Prev->hasOneUse())
      return false;
    auto *IE = dyn_cast<InsertElementInst>(*Prev->user_begin());
    if (!IE || IE->getOperand(0) != Prev || !IE->hasOneUse() ||
        !isa<ConstantInt>(IE->getOperand(2)))
      return false;
    Chain.push_back(IE);
    if (IE == SI.getValueOperand())
      break;
    Prev = IE;
  }
  // The loop can also end at its limit of eight without having reached the stored value.
  if (Chain.back() != SI.getValueOperand())
    return false;
  unsigned K = Chain.size(), N = VT->getNumElements();
  if (K >= N || !(K == 2 || K == 3 || K == 4 || K == 8))
    return false;
  // K distinct indices, all below K, must be exactly 0 to K-1, in whatever order. Inserts into
  // lanes 1 and 0 of four pass with K = 2; lanes 0 and 2 fail, since 2 is not below K.
  SmallBitVector Seen(K);
  for (InsertElementInst *IE : Chain) {
    uint64_t L = cast<ConstantInt>(IE->getOperand(2))->getLimitedValue();
    if (L >= K || Seen.test(L))
      return false;
    Seen.set(L);
  }
  auto *NTy = FixedVectorType::get(VT->getElementType(), K);
  Value *Vec = UndefValue::get(NTy);
  for (InsertElementInst *IE : Chain) {
    // Each narrow insert is placed at its old counterpart, where the inserted scalar is already
    // defined.
    auto *NIE = InsertElementInst::Create(Vec, IE->getOperand(1),
                                          IE->getOperand(2), "",
                                          IE->getIterator());
    NIE->setDebugLoc(IE->getDebugLoc());
    Vec = NIE;
  }
  SI.setOperand(0, Vec);
  for (InsertElementInst *IE : Chain)
    IC.erase(*IE);
  IC.erase(LI);
  return true;
}

// Merging comes first, then the search for a load to narrow against, which runs only with Switch5.
// After a merge the method returns at once, because SI may have been erased.
bool InstCombiner::visitStoreInst(StoreInst &SI) {
  if (!SI.isSimple() || !IsGPU)
    return false;
  if (VectorizeScalarStores) {
    unsigned Before = Counts.StoresMerged;
    mergeScalarStores(*this, SI);
    if (Counts.StoresMerged != Before)
      return true;
  }
  if (!Switches.Switch5)
    return false;
  // LLVM's dead-store scan, twelve instructions deep.
  unsigned Scanned = 0;
  for (auto It = SI.getIterator(); It != SI.getParent()->begin();) {
    Instruction *I = &*--It;
    if (isa<DbgInfoIntrinsic>(I) ||
        (isa<BitCastInst>(I) && I->getType()->isPointerTy()))
      continue;
    // The thirteenth counted instruction ends the scan; debug intrinsics and pointer bitcasts are
    // skipped above without being counted.
    if (++Scanned > StoreScanLimit)
      return false;
    // The nearest load decides: if it is not simple or reads another address, the scan gives up
    // instead of looking past it. A load stored straight back, with no lane changed, is not
    // handled here either.
    if (auto *LI = dyn_cast<LoadInst>(I)) {
      if (!LI->isSimple() ||
          !equivalentAddress(LI->getPointerOperand(), SI.getPointerOperand()) ||
          SI.getValueOperand() == LI)
        return false;
      return narrowShuffleStore(*this, SI, *LI) ||
             narrowInsertStore(*this, SI, *LI);
    }
    // The narrowing relies on memory still holding the loaded lanes when SI runs, so a write in
    // between rules it out; reads and possible throws end the scan too.
    if (I->mayWriteToMemory() || I->mayReadFromMemory() || I->mayThrow())
      return false;
  }
  return false;
}

} // namespace vgpu
