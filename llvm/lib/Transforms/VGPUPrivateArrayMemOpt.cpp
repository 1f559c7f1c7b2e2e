//===- VGPUPrivateArrayMemOpt.cpp - Copies of private arrays --------------===//
#include "llvm/VGPU/VGPUMemCpyOpt.h"

#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/Statistic.h"
#include "llvm/Analysis/MemoryDependenceAnalysis.h"
#include "llvm/Analysis/MemoryLocation.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Transforms/Utils/PromoteMemToReg.h"

#define DEBUG_TYPE "memcpyopt"

using namespace llvm;

STATISTIC(NumMemCpyInstr, "Number of memcpy instructions deleted");

static cl::opt<bool> ConductMemCpyOpt("memcpy-opt", cl::init(true), cl::Hidden,
                                      cl::desc("Enable memcpy/memset optimizer"));
// Turns off only the second half of the pass, redirectCopiedArrayLoads; the aggregation of stores
// still runs. memcpy-opt above turns off both.
static cl::opt<bool> DisableGlobalToPrivateMemOpt(
    "disable-memcpy-global-private", cl::init(false), cl::Hidden,
    cl::desc("Disable memcpy optimization for global to private memory"));

namespace vgpu {

namespace {

constexpr unsigned NamedAddressSpaceBase = 0x800000;
// Distance in bytes from the store that starts a scan. A store exactly this far on is still taken,
// one further on ends the scan.
constexpr int64_t MaxStoreOffset = 10000;
// Four i32 elements make 16 bytes and qualify; three make 12 and keep their stores.
constexpr int64_t MinAggregateBytes = 16;
// Bounds the loop in run, which otherwise goes on for as long as a sweep forms a copy.
constexpr unsigned MaxSweeps = 32;

unsigned pointerSpace(const Value *Ptr) {
  Type *T = Ptr->getType();
  if (auto *VT = dyn_cast<VectorType>(T))
    T = VT->getElementType();
  return T->getPointerAddressSpace();
}

bool isNamedSpace(unsigned AS) { return AS >= NamedAddressSpaceBase; }

// The type the base of an address computation points to.
Type *pointeeOf(const GetElementPtrInst *GEP) {
  // A GEP's source type need not be the type of the object: a byte-offset GEP into a [4 x i32]
  // alloca has source type i8. Asking the alloca or global first gives the real array type, and
  // the GEP's own type serves for other bases.
  const Value *Base = GEP->getPointerOperand();
  if (const auto *A = dyn_cast<AllocaInst>(Base))
    return A->getAllocatedType();
  if (const auto *G = dyn_cast<GlobalVariable>(Base))
    return G->getValueType();
  return GEP->getSourceElementType();
}

// The stack allocation a GEP instruction addresses, or null.
AllocaInst *gepAlloca(Value *Ptr) {
  // Looks through exactly one GEP instruction. A bare alloca, a GEP of a GEP and a constant
  // expression give null, which the callers treat as an address they cannot use.
  auto *GEP = dyn_cast<GetElementPtrInst>(Ptr);
  return GEP ? dyn_cast<AllocaInst>(GEP->getPointerOperand()) : nullptr;
}

// Off is written only on success, and a single variable index makes the call fail. The APInt needs
// the index width of the pointer's address space, as accumulateConstantOffset requires.
bool constantOffset(const GetElementPtrInst *GEP, const DataLayout &DL, int64_t &Off) {
  APInt A(DL.getIndexTypeSizeInBits(GEP->getType()), 0);
  if (!GEP->accumulateConstantOffset(DL, A))
    return false;
  Off = A.getSExtValue();
  return true;
}

// The inline variant is a subclass of MemCpyInst, so it has to be excluded explicitly.
bool isMemCpy(const Instruction *I) { return isa<MemCpyInst>(I) && !isa<MemCpyInlineInst>(I); }

// Dependence results are cached by instruction pointer. The instruction must leave the cache
// before it is deleted, or a later query could meet a dangling pointer.
void eraseWith(Instruction *I, MemoryDependenceResults *MD) {
  if (MD)
    MD->removeInstruction(I);
  I->eraseFromParent();
}

// Whether the memory behind V is only read (through address computations),
// apart from Except and lifetime markers.
bool onlyRead(Value *V, const Instruction *Except) {
  // A user that is not recognised counts as a write or an escape, so a store, phi, select or call
  // makes the answer false. Except is passed down the recursion, which lets the copy write through
  // a GEP of the array as well as to the array itself.
  for (User *U : V->users()) {
    if (U == Except)
      continue;
    if (auto *L = dyn_cast<LoadInst>(U)) {
      if (L->getPointerOperand() != V)
        return false;
      continue;
    }
    if (auto *GEP = dyn_cast<GetElementPtrInst>(U)) {
      if (GEP->getPointerOperand() != V || !onlyRead(GEP, Except))
        return false;
      continue;
    }
    if (auto *II = dyn_cast<IntrinsicInst>(U))
      if (II->isLifetimeStartOrEnd())
        continue;
    return false;
  }
  return true;
}

// Points every reader of Old at New, which may be in another address space;
// address computations are rebuilt on New. Old has only the users that
// onlyRead allows.
void retarget(Value *Old, Value *New) {
  // The user list is copied because the loop changes the uses of Old while it walks them.
  SmallVector<User *, 8> Users(Old->users());
  for (User *U : Users) {
    if (auto *L = dyn_cast<LoadInst>(U)) {
      L->setOperand(0, New);
    } else if (auto *GEP = dyn_cast<GetElementPtrInst>(U)) {
      // The address space is part of a GEP's result type, so the old instruction cannot simply get
      // a new operand. The recursive call moves its users to the replacement first, which leaves
      // it without uses when it is erased.
      SmallVector<Value *, 4> Idx(GEP->indices());
      auto *NG = GetElementPtrInst::Create(GEP->getSourceElementType(), New, Idx, "", GEP);
      NG->setIsInBounds(GEP->isInBounds());
      NG->takeName(GEP);
      retarget(GEP, NG);
      GEP->eraseFromParent();
    } else if (auto *II = dyn_cast<IntrinsicInst>(U)) {
      II->eraseFromParent();
    }
  }
}

} // namespace

bool isMemCpyOptEnabled() { return ConductMemCpyOpt; }

// Covers the whole module, so one such alloca in another function also stops tryAggregatingStores
// here. Array types are peeled to their element first: [4 x [2 x ptr]] counts.
bool moduleHasPointerAlloca(const Module &M) {
  for (const Function &F : M)
    for (const BasicBlock &BB : F)
      for (const Instruction &I : BB)
        if (const auto *A = dyn_cast<AllocaInst>(&I)) {
          Type *T = A->getAllocatedType();
          while (auto *AT = dyn_cast<ArrayType>(T))
            T = AT->getElementType();
          if (T->isPointerTy())
            return true;
        }
  return false;
}

// Keeps the ranges sorted by start and merges those that touch. False means the store hit
// something it overlaps, and the range stays marked invalid so that the caller drops it. Example:
// i32 stores at 4, 8 and 12 with alignment 4 build [4,16); one at 0 then ends at 4 and extends it
// to [0,16).
bool MemsetRanges::addStore(int64_t Offset, StoreInst *SI) {
  uint64_t Size = DL.getTypeStoreSize(SI->getValueOperand()->getType());
  unsigned Align = unsigned(SI->getAlign().value());
  if (Align == 0)
    return false;
  // A store covers its size rounded up to its alignment: an i32 store aligned to 8 takes 8 bytes
  // here, and the next store has to start 8 bytes on to touch it.
  int64_t End = Offset + int64_t(alignTo(Size, Align));
  // Finds the first range ending at or after the new store; those before it cannot touch the
  // store. If the store also ends before that range starts, it is isolated and gets its own range,
  // inserted at this position to keep the order.
  auto I = std::find_if(Ranges.begin(), Ranges.end(),
                        [&](const Range &R) { return R.End >= Offset; });
  if (I == Ranges.end() || End < I->Start) {
    Range R{Offset, End, SI->getPointerOperand(), Align, {SI}, true};
    Ranges.insert(I, std::move(R));
    return true;
  }
  if (!I->Valid)
    return false;
  if (End == I->Start && Offset < I->Start) {
    I->Start = Offset;
    I->StartPtr = SI->getPointerOperand();
    I->Alignment = Align;
    // TheStores stays in address order, because tryAggregatingStores derives an element's offset
    // from its index.
    I->TheStores.insert(I->TheStores.begin(), SI);
    return I->Valid;
  }
  if (Offset == I->End) {
    I->End = End;
    I->Alignment = Align;
    I->TheStores.push_back(SI);
    auto N = std::next(I);
    if (N == Ranges.end() || End < N->Start)
      return I->Valid;
    // The store closed a gap: [0,4) and [8,12) with a store at 4 become [0,12).
    if (N->Start == End && N->Valid) {
      I->TheStores.append(N->TheStores.begin(), N->TheStores.end());
      I->End = N->End;
      Ranges.erase(N);
      return I->Valid;
    }
    I->Valid = false;
    while (N != Ranges.end() && N->Start <= End) {
      I->End = std::max(I->End, N->End);
      N = Ranges.erase(N);
    }
    return false;
  }
  // The store begins inside the range or straddles its start. A second store to the same element
  // ends here too, since one copy cannot express which of them wins.
  I->Valid = false;
  return false;
}

// Starting from SI, collects later stores in the block that fill one array and replaces them with
// a memcpy from a constant global or from the memory their values were loaded from. Null means the
// IR is unchanged; otherwise the last copy made is returned, and stores, SI among them, may have
// been erased.
CallInst *PrivateArrayMemOpt::tryAggregatingStores(StoreInst *SI) {
  Module &M = *F.getParent();
  const DataLayout &DL = M.getDataLayout();
  if (HasPointerAlloca)
    return nullptr;
  Value *V = SI->getValueOperand();
  if (isa<UndefValue>(V) || isa<ConstantAggregateZero>(V))
    return nullptr;
  auto *VL = dyn_cast<LoadInst>(V);
  if (!isa<Constant>(V) &&
      !(VL && (isa<ConstantPointerNull>(VL->getPointerOperand()) ||
               isa<GetElementPtrInst>(VL->getPointerOperand()))))
    return nullptr;
  // Constants, and loads from other address spaces, are combined in the entry block only. Loads
  // from address space 0 qualify in other blocks too.
  if (!(VL && pointerSpace(VL->getPointerOperand()) == 0) &&
      SI->getParent() != &F.getEntryBlock())
    return nullptr;
  // Three operands are a base and two indices, as in base, 0, i. Deeper addressing is left alone.
  auto *P = dyn_cast<GetElementPtrInst>(SI->getPointerOperand());
  if (!P || P->getNumOperands() > 3)
    return nullptr;
  auto *BaseTy = dyn_cast<ArrayType>(pointeeOf(P));
  if (!BaseTy || BaseTy->getElementType()->isStructTy())
    return nullptr;
  auto *BaseAlloca = dyn_cast<AllocaInst>(P->getPointerOperand());
  const unsigned SIAS = pointerSpace(SI->getPointerOperand());

  MemsetRanges Ranges(DL);
  AllocaInst *LA = nullptr;
  // The copy goes where the scan stops, or before the terminator if nothing stops it, so that it
  // comes after the stores it replaces.
  Instruction *InsertPt = SI->getParent()->getTerminator();
  for (auto It = std::next(SI->getIterator()); &*It != SI->getParent()->getTerminator(); ++It) {
    Instruction *I = &*It;
    bool Stop = false;
    if (auto *S = dyn_cast<StoreInst>(I)) {
      Value *W = S->getValueOperand();
      if (!S->isSimple()) {
        Stop = true;
      } else if (isa<Constant>(W)) {
        // The value of SI fixes the kind of the run. Constants and loaded values cannot be mixed,
        // because the copy has a single source.
        Stop = !isa<Constant>(V);
      } else if (isa<Constant>(V) || !isa<LoadInst>(W)) {
        Stop = true;
      } else {
        auto *WL = cast<LoadInst>(W);
        unsigned RAS = pointerSpace(WL->getPointerOperand());
        unsigned SAS = pointerSpace(S->getPointerOperand());
        if (RAS == 0 && SAS == 0) {
          AllocaInst *A = gepAlloca(WL->getPointerOperand());
          Stop = !A || (LA && A != LA);
        } else {
          // A copy between different spaces needs constant source addresses, and it is refused
          // once a source alloca has been seen.
          Stop = LA || RAS == SAS || !isa<Constant>(WL->getPointerOperand());
        }
      }
      std::optional<int64_t> Off;
      if (!Stop) {
        auto *SG = dyn_cast<GetElementPtrInst>(S->getPointerOperand());
        if (W->getType() != V->getType() || (SG && SG->getNumOperands() > 3))
          Stop = true;
        else
          Off = S->getPointerOperand()->getPointerOffsetFrom(P, DL);
        // The offset is relative to the address in SI and unknown for a store to another object,
        // which ends the scan. So does an overlap found by addStore.
        Stop = Stop || !Off || *Off > MaxStoreOffset || !Ranges.addStore(*Off, S);
      }
    } else if (!I->mayReadOrWriteMemory()) {
      continue;
    } else if (auto *Ld = dyn_cast<LoadInst>(I)) {
      unsigned LAS = pointerSpace(Ld->getPointerOperand());
      if (isNamedSpace(LAS) && LAS != SIAS)
        continue;
      AllocaInst *A = gepAlloca(Ld->getPointerOperand());
      // A read of the array being filled would see it before the copy.
      Stop = !(BaseAlloca && LAS == 0 && A && A != BaseAlloca && (!LA || A == LA));
      if (!Stop)
        LA = A;
    } else {
      Stop = true;
    }
    if (Stop) {
      InsertPt = I;
      break;
    }
  }
  // SI is not included yet, so the later stores must form one range among themselves. SI then
  // joins at offset 0; if it does not touch that range, it becomes a second range of one store,
  // which the loop below skips.
  if (Ranges.size() != 1)
    return nullptr;
  Ranges.addStore(0, SI);

  CallInst *Result = nullptr;
  for (const MemsetRanges::Range &R : Ranges.ranges()) {
    if (!R.Valid || R.TheStores.size() == 1)
      continue;
    auto *StartGEP = dyn_cast<GetElementPtrInst>(R.StartPtr);
    if (!StartGEP)
      break;
    Type *ElemTy = StartGEP->getResultElementType();
    unsigned Align = R.Alignment ? R.Alignment : unsigned(DL.getABITypeAlign(ElemTy).value());
    auto *ArrTy = dyn_cast<ArrayType>(pointeeOf(StartGEP));
    uint64_t ElemSize = DL.getTypeStoreSize(V->getType());
    uint64_t Stride = std::max<uint64_t>(ElemSize, Align);
    int64_t Len = R.End - R.Start;
    // The range has to span the whole array. For [4 x i32] with alignment 4 the stride is 4, and
    // 16 bytes give 4 elements, a match; the same range in an [8 x i32] is skipped.
    if (Len < MinAggregateBytes || !ArrTy || uint64_t(Len) / Stride != ArrTy->getNumElements())
      continue;
    auto *NewTy = ArrayType::get(ElemTy, uint64_t(Len) / Stride);

    SmallVector<Constant *, 16> Consts;
    bool Loads = false, Bad = false;
    AllocaInst *SrcAlloca = nullptr;
    for (unsigned K = 0; K < R.TheStores.size() && !Bad; ++K) {
      StoreInst *S = R.TheStores[K];
      // Store K lies K * Stride bytes into the range. The checks below require the sources to be
      // laid out in the same way, since a memcpy cannot reorder elements.
      int64_t Off = int64_t(K * Stride);
      Value *W = S->getValueOperand();
      if (auto *C = dyn_cast<Constant>(W)) {
        Bad = Loads;
        Consts.push_back(C);
        continue;
      }
      Bad = !Consts.empty();
      Loads = true;
      Value *Addr = cast<LoadInst>(W)->getPointerOperand();
      if (isa<ConstantPointerNull>(Addr)) {
        Bad = Bad || K != 0;
      } else if (auto *CE = dyn_cast<ConstantExpr>(Addr)) {
        // Constant addresses must count up from zero in step with the stores: with stride 4 that
        // is null, then inttoptr of 4, 8 and 12.
        auto *CI = CE->getOpcode() == Instruction::IntToPtr
                       ? dyn_cast<ConstantInt>(CE->getOperand(0))
                       : nullptr;
        Bad = Bad || !CI || CI->getSExtValue() != Off;
      } else if (auto *LG = dyn_cast<GetElementPtrInst>(Addr)) {
        auto *SG = dyn_cast<GetElementPtrInst>(S->getPointerOperand());
        AllocaInst *LA2 = gepAlloca(LG), *SA = SG ? gepAlloca(SG) : nullptr;
        int64_t LO = 0, SO = 0;
        // Between two allocas the types must agree, each load must read at the offset its store
        // writes, and the loads must share one source alloca.
        Bad = Bad || !LA2 || !SA || LA2->getAllocatedType() != SA->getAllocatedType() ||
              !constantOffset(LG, DL, LO) || !constantOffset(SG, DL, SO) || LO != SO ||
              (SrcAlloca && SrcAlloca != LA2);
        SrcAlloca = LA2;
      } else {
        Bad = true;
      }
    }
    if (Bad)
      continue;
    IRBuilder<> B(InsertPt);
    CallInst *Copy;
    if (!Loads) {
      if (Consts.size() != NewTy->getNumElements())
        continue;
      auto *G = new GlobalVariable(M, NewTy, /*isConstant=*/true, GlobalValue::InternalLinkage,
                                   ConstantArray::get(NewTy, Consts), "aggregatedConst");
      Copy = B.CreateMemCpy(StartGEP, MaybeAlign(Align), G, MaybeAlign(Align),
                            B.getInt64(uint64_t(Len)));
      M.getOrInsertNamedMetadata("disable_simplified_pipeline");
    } else {
      Value *Src = cast<LoadInst>(R.TheStores.front()->getValueOperand())->getPointerOperand();
      Copy = B.CreateMemCpy(StartGEP, MaybeAlign(Align), Src, MaybeAlign(Align),
                            B.getInt64(uint64_t(Len)));
    }
    Copy->setDebugLoc(R.TheStores.front()->getDebugLoc());
    for (StoreInst *S : R.TheStores)
      S->eraseFromParent();
    ++NumMemCpyInstr;
    // What becomes of the copy is decided in finishAggregatedCopies, once the whole function has
    // been swept.
    AggregatedCopies.push_back(Copy);
    Result = Copy;
  }
  return Result;
}

void PrivateArrayMemOpt::finishAggregatedCopies() {
  // Copies formed in this sweep are exempt from the search for other writes; a memcpy of any other
  // origin counts as one.
  SmallPtrSet<const Instruction *, 4> Ours(AggregatedCopies.begin(), AggregatedCopies.end());
  bool OtherWrites = false;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      if (!I.mayWriteToMemory())
        continue;
      // A load gets this far only if it is volatile or ordered, because mayWriteToMemory is false
      // for the rest. Accesses to named spaces do not count.
      if (isa<LoadInst>(I) || isa<StoreInst>(I)) {
        OtherWrites |= !isNamedSpace(pointerSpace(getLoadStorePointerOperand(&I)));
      } else if (auto *Call = dyn_cast<CallInst>(&I)) {
        const Function *Callee = Call->getCalledFunction();
        OtherWrites |= !Callee || !Callee->isIntrinsic() || (isMemCpy(Call) && !Ours.count(Call));
      } else {
        OtherWrites = true;
      }
    }

  LLVMContext &Ctx = F.getContext();
  Type *I32 = Type::getInt32Ty(Ctx);
  while (!AggregatedCopies.empty()) {
    auto *M = cast<MemCpyInst>(AggregatedCopies.pop_back_val());
    Value *Src = M->getSource()->stripPointerCasts();
    Value *Dst = M->getDest()->stripPointerCasts();
    auto *DA = dyn_cast<AllocaInst>(Dst);
    // With other writes present the source cannot simply stand in for the array, so the copy is
    // expanded into a load and a store per element, 4 pairs for [4 x i32]. A source that does not
    // fit, such as an alloca, a null address or a global of another length, keeps its memcpy.
    if (OtherWrites) {
      auto *DstTy = DA ? dyn_cast<ArrayType>(DA->getAllocatedType()) : nullptr;
      auto *SG = dyn_cast<GlobalVariable>(Src);
      auto *SrcTy = SG ? dyn_cast<ArrayType>(SG->getValueType()) : DstTy;
      if (isa<AllocaInst>(Src) || !DstTy || (isa<GlobalValue>(Src) && (!SG || !SrcTy ||
          SrcTy->getNumElements() != DstTy->getNumElements())) ||
          isa<ConstantPointerNull>(Src))
        continue;
      IRBuilder<> B(M);
      for (uint64_t K = 0; K < DstTy->getNumElements(); ++K) {
        Value *Idx[] = {ConstantInt::get(I32, 0), ConstantInt::get(I32, K)};
        Value *From = B.CreateGEP(SrcTy, Src, Idx);
        Value *E = B.CreateLoad(SrcTy->getElementType(), From);
        B.CreateStore(E, B.CreateGEP(DstTy, Dst, Idx));
      }
      M->eraseFromParent();
      continue;
    }
    // Nothing else writes ordinary memory: the array is its source. Only
    // arrays that nothing but the copy writes are replaced.
    if (!DA || !onlyRead(DA, M))
      continue;
    Value *To = Src;
    if (isa<ConstantPointerNull>(Src))
      To = ConstantPointerNull::get(PointerType::get(Ctx, pointerSpace(Src)));
    // The copy goes first (it would be a copy of the source onto itself);
    // then the readers move to the source.
    M->eraseFromParent();
    retarget(DA, To);
  }
}

bool PrivateArrayMemOpt::iterateOnFunction() {
  bool Changed = false;
  for (BasicBlock &BB : F)
    for (auto It = BB.begin(); It != BB.end();) {
      auto *SI = dyn_cast<StoreInst>(&*It);
      // Steps past the store before trying it, since success can erase it.
      ++It;
      if (!SI)
        continue;
      if (CallInst *Copy = tryAggregatingStores(SI)) {
        // The erased stores may include the one It already points to. The copy lies behind them
        // and still exists, because finishAggregatedCopies runs only after the walk.
        It = std::next(Copy->getIterator());
        Changed = true;
      }
    }
  if (!AggregatedCopies.empty())
    finishAggregatedCopies();
  return Changed;
}

namespace {

// The copies of one array and the walks over its memory dependences.
class CopiedArray {
public:
  CopiedArray(AllocaInst &A, MemoryDependenceResults &MD, const DataLayout &DL)
      : A(A), MD(MD), Size(DL.getTypeAllocSize(A.getAllocatedType())) {}

  bool classifyArrayUser(Instruction *U, Value *From);
  // The memory dependences of Loc above Start: clobbers only, reached
  // through earlier loads; false on any other dependence.
  bool findCopyClobbers(const MemoryLocation &Loc, Instruction *Start, bool IsLoad,
                        SmallVectorImpl<Instruction *> &Deps);
  Value *rebuildAddressFromSlot(Instruction *At, Value *V, AllocaInst *Slot,
                                DenseMap<Value *, Value *> &Cache);

  AllocaInst &A;
  MemoryDependenceResults &MD;
  uint64_t Size;
  // Keeps insertion order, so the order of rewriting does not depend on pointer values.
  SetVector<LoadInst *> Loads;
  SmallVector<MemCpyInst *, 4> Copies;
  SmallPtrSet<Instruction *, 16> Visited;
};

// Follows the array's address through GEPs, bitcasts and phis, and files the loads and full-size
// copies it finds. False means a use that is not understood, such as a store, a call, a lifetime
// marker or a copy out of the array, and the caller then leaves the array alone.
bool CopiedArray::classifyArrayUser(Instruction *U, Value *From) {
  // Marked before the recursion, so that a cycle through a phi ends.
  Visited.insert(U);
  if (auto *L = dyn_cast<LoadInst>(U)) {
    Loads.insert(L);
    return true;
  }
  if (isa<GetElementPtrInst>(U) || isa<BitCastInst>(U) || isa<PHINode>(U)) {
    for (User *V : U->users()) {
      auto *I = dyn_cast<Instruction>(V);
      if (!I)
        return false;
      if (Visited.count(I))
        continue;
      if (!classifyArrayUser(I, U))
        return false;
    }
    return true;
  }
  auto *MC = dyn_cast<MemCpyInst>(U);
  if (MC && !isa<MemCpyInlineInst>(MC) && MC->getDest() == From) {
    // Each copy must replace the complete contents, or its source could not stand for the array: a
    // 16-byte copy into a 32-byte array rejects the array.
    auto *Len = dyn_cast<ConstantInt>(MC->getLength());
    if (!Len || Len->getZExtValue() != Size)
      return false;
    unsigned SAS = pointerSpace(MC->getSource());
    if (SAS == 1 || SAS == 2 || (SAS == 0 && pointerSpace(MC->getDest()) == 0)) {
      Copies.push_back(MC);
      return true;
    }
  }
  return false;
}

// Walks backwards over the paths that lead to Start. It fails if a path gets back to the function
// entry or to the alloca without a clobber, since the load could then see contents that no copy
// wrote.
bool CopiedArray::findCopyClobbers(const MemoryLocation &Loc, Instruction *Start, bool IsLoad,
                                   SmallVectorImpl<Instruction *> &Deps) {
  unsigned Limit0 = pointerSpace(Loc.Ptr) == 0 ? 600 : 500;
  SmallVector<std::pair<BasicBlock *, BasicBlock::iterator>, 8> Work;
  SmallPtrSet<Instruction *, 8> SeenLoads;
  SmallPtrSet<BasicBlock *, 8> SeenBlocks;
  // The starting block is not entered in SeenBlocks. In a loop it can be reached again from its
  // end, and then the instructions below Start matter as well.
  Work.push_back({Start->getParent(), Start->getIterator()});
  while (!Work.empty()) {
    auto [BB, It] = Work.pop_back_val();
    // The query counts its limit down, so each one gets a fresh budget. Running out gives an
    // unknown result, which fails the walk.
    unsigned Limit = Limit0;
    MemDepResult R = MD.getPointerDependencyFrom(Loc, IsLoad, It, BB, nullptr, &Limit);
    if (R.isClobber()) {
      Deps.push_back(R.getInst());
    } else if (R.isDef() && isa<LoadInst>(R.getInst())) {
      if (SeenLoads.insert(R.getInst()).second)
        Work.push_back({BB, R.getInst()->getIterator()});
    } else if (R.isNonLocal()) {
      // The walk goes on at the end of every predecessor.
      if (pred_empty(BB))
        return false;
      for (BasicBlock *P : predecessors(BB))
        if (SeenBlocks.insert(P).second)
          Work.push_back({P, P->end()});
    } else {
      return false;
    }
  }
  return true;
}

// Builds V's address again before At, with the array replaced by the pointer held in Slot. A GEP
// of the array with indices 0, 3 becomes a load of Slot and a GEP 0, 3 on its result. The old
// indices can be reused, because the old address was already available at At.
Value *CopiedArray::rebuildAddressFromSlot(Instruction *At, Value *V, AllocaInst *Slot,
                                           DenseMap<Value *, Value *> &Cache) {
  auto *I = dyn_cast_or_null<Instruction>(V);
  if (!I)
    return nullptr;
  auto Hit = Cache.find(V);
  if (Hit != Cache.end())
    return Hit->second;
  // Another allocation than the array, and phis (their incoming values
  // would read the slot before the copies fill it), are not rebuilt.
  if (auto *AI = dyn_cast<AllocaInst>(I))
    return AI == &A ? new LoadInst(Slot->getAllocatedType(), Slot, "", At) : nullptr;
  if (auto *GEP = dyn_cast<GetElementPtrInst>(I)) {
    Value *B = rebuildAddressFromSlot(At, GEP->getPointerOperand(), Slot, Cache);
    if (!B)
      return nullptr;
    SmallVector<Value *, 4> Idx(GEP->indices());
    auto *NG = GetElementPtrInst::Create(GEP->getSourceElementType(), B, Idx, "", At);
    NG->setIsInBounds(GEP->isInBounds());
    return Cache[V] = NG;
  }
  if (auto *BC = dyn_cast<BitCastInst>(I)) {
    Value *B = rebuildAddressFromSlot(At, BC->getOperand(0), Slot, Cache);
    return B ? (Cache[V] = B) : nullptr;
  }
  return nullptr;
}

} // namespace

bool PrivateArrayMemOpt::redirectCopiedArrayLoads(BasicBlock &Entry, MemoryDependenceResults &MD,
                                                  SmallVectorImpl<AllocaInst *> &Slots) {
  const DataLayout &DL = F.getParent()->getDataLayout();
  SmallVector<AllocaInst *, 8> Allocas;
  // Collected up front, because the loop below inserts slot allocas into this same block.
  for (Instruction &I : Entry)
    if (auto *AI = dyn_cast<AllocaInst>(&I))
      Allocas.push_back(AI);
  bool Changed = false;
  for (AllocaInst *AI : Allocas) {
    CopiedArray CA(*AI, MD, DL);
    bool Ok = true;
    for (User *U : AI->users()) {
      auto *I = dyn_cast<Instruction>(U);
      if (!I || (!CA.Visited.count(I) && !CA.classifyArrayUser(I, AI))) {
        Ok = false;
        break;
      }
    }
    if (!Ok || CA.Copies.empty())
      continue;
    // Nothing reads the array, so the copies into it have no effect.
    if (CA.Loads.empty()) {
      for (MemCpyInst *K : CA.Copies)
        eraseWith(K, &MD);
      Changed = true;
      continue;
    }
    // The slot holds pointers of the copies' own space; copies from
    // different spaces leave the array.
    unsigned SlotAS = pointerSpace(CA.Copies.front()->getSource());
    if (llvm::any_of(CA.Copies, [&](MemCpyInst *K) { return pointerSpace(K->getSource()) != SlotAS; }))
      continue;
    MemoryLocation DestLoc = MemoryLocation::getForDest(CA.Copies.front());
    bool All = true;
    // Loads are handled one by one. A failure clears All, which keeps the copies in place, but the
    // other loads can still be redirected.
    for (LoadInst *L : CA.Loads) {
      SmallVector<Instruction *, 4> Deps;
      if (!CA.findCopyClobbers(DestLoc, L, true, Deps) ||
          !llvm::all_of(Deps, [](Instruction *D) { return isMemCpy(D); })) {
        All = false;
        continue;
      }
      SmallPtrSet<Instruction *, 4> M1(Deps.begin(), Deps.end());
      bool Sources = true;
      for (Instruction *D : M1) {
        auto *K = cast<MemCpyInst>(D);
        if (!llvm::is_contained(CA.Copies, K)) {
          Sources = false;
          break;
        }
        Value *Base = K->getSource()->stripPointerCasts();
        for (;;) {
          if (auto *G = dyn_cast<GEPOperator>(Base))
            Base = G->getPointerOperand();
          else if (auto *BC = dyn_cast<BitCastOperator>(Base))
            Base = BC->getOperand(0);
          else
            break;
        }
        SmallVector<Instruction *, 4> SrcDeps;
        // The source can replace the array only if it is unchanged between the copy and the load.
        // With IsLoad false the copy's own read of the source counts as a dependence and ends the
        // walk there; a write in between is not in M1 and rejects the load.
        if ((!isa<Argument>(Base) && !isa<AllocaInst>(Base)) ||
            !CA.findCopyClobbers(MemoryLocation::getForSource(K), L, false, SrcDeps) ||
            !llvm::all_of(SrcDeps, [&](Instruction *X) { return M1.count(X) != 0; })) {
          Sources = false;
          break;
        }
      }
      if (!Sources) {
        All = false;
        continue;
      }
      // Each load gets its own pointer slot, written at the copies that reach it. After promotion
      // in run the slot is plain SSA: with copies from %a and %b on two branches, a load behind
      // the join reads through a phi of %a and %b.
      auto *Slot = new AllocaInst(PointerType::get(F.getContext(), SlotAS),
                                  DL.getAllocaAddrSpace(), "", AI);
      Slot->setDebugLoc(AI->getDebugLoc());
      DenseMap<Value *, Value *> Cache;
      Value *Addr = CA.rebuildAddressFromSlot(L, L->getPointerOperand(), Slot, Cache);
      if (!Addr) {
        // Drop what the failed rebuild made.
        SmallVector<Instruction *, 4> Made;
        for (User *U : Slot->users())
          Made.push_back(cast<Instruction>(U));
        for (Instruction *X : Made) {
          SmallVector<Instruction *, 4> Chain{X};
          while (!Chain.empty()) {
            Instruction *Y = Chain.pop_back_val();
            for (User *U : Y->users())
              Chain.push_back(cast<Instruction>(U));
            Y->replaceAllUsesWith(PoisonValue::get(Y->getType()));
            Y->eraseFromParent();
          }
        }
        Slot->eraseFromParent();
        All = false;
        continue;
      }
      Slots.push_back(Slot);
      auto *NewLoad = new LoadInst(L->getType(), Addr, "", L->isVolatile(), L->getAlign(), L);
      NewLoad->setDebugLoc(L->getDebugLoc());
      for (Instruction *D : M1) {
        auto *K = cast<MemCpyInst>(D);
        // Stored at the place of the copy, so on each path the slot holds the source of the copy
        // that ran last.
        auto *St = new StoreInst(K->getSource()->stripPointerCasts(), Slot, K);
        St->setDebugLoc(K->getDebugLoc());
      }
      L->replaceAllUsesWith(NewLoad);
      eraseWith(L, &MD);
      Changed = true;
    }
    // The copies can go only when no load depends on the array any more.
    if (All) {
      for (MemCpyInst *K : CA.Copies)
        eraseWith(K, &MD);
      Changed = true;
    }
  }
  return Changed;
}

PreservedAnalyses PrivateArrayMemOptPass::run(Function &F, FunctionAnalysisManager &FAM) {
  if (!ConductMemCpyOpt || F.isDeclaration())
    return PreservedAnalyses::all();
  PrivateArrayMemOpt Opt(F, moduleHasPointerAlloca(*F.getParent()));
  bool Changed = false;
  for (unsigned Sweep = 0; Sweep < MaxSweeps && Opt.iterateOnFunction(); ++Sweep)
    Changed = true;
  if (!DisableGlobalToPrivateMemOpt) {
    // The sweeps erased instructions that cached dependence results may still refer to. CFG
    // analyses are kept, since no block or branch has changed.
    if (Changed)
      FAM.invalidate(F, PreservedAnalyses::allInSet<CFGAnalyses>());
    auto &MD = FAM.getResult<MemoryDependenceAnalysis>(F);
    auto &DT = FAM.getResult<DominatorTreeAnalysis>(F);
    SmallVector<AllocaInst *, 4> Slots;
    if (Opt.redirectCopiedArrayLoads(F.getEntryBlock(), MD, Slots)) {
      Changed = true;
      // The slots are used only by plain loads and stores, which makes them promotable. Promotion
      // also removes these pointer allocas before moduleHasPointerAlloca looks at the module for
      // the next function; one left behind would turn aggregation off there.
      if (!Slots.empty())
        PromoteMemToReg(Slots, DT);
    }
  }
  if (!Changed)
    return PreservedAnalyses::all();
  PreservedAnalyses PA;
  PA.preserveSet<CFGAnalyses>();
  return PA;
}

} // namespace vgpu
