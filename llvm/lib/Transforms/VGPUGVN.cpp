//===- VGPUGVN.cpp - Value numbering with the GPU's load rules ------------===//
#include "llvm/VGPU/VGPUGVN.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DepthFirstIterator.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/GetElementPtrTypeIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/IR/ValueHandle.h"
#include "llvm/Transforms/Scalar/GVN.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <tuple>

using namespace llvm;

namespace vgpu {

namespace {

// Name equals Base, or Base followed by an overload suffix.
bool isNamed(StringRef Name, StringRef Base) {
  // The dot test keeps longer names apart: "llvm.vgpu.fldc.x" matches the base "llvm.vgpu.fldc",
  // while "llvm.vgpu.fldcx" does not.
  return Name == Base || (Name.size() > Base.size() && Name.starts_with(Base) &&
                          Name[Base.size()] == '.');
}

// Gives an empty name for anything but a direct call, which isNamed then matches against none of
// the bases used here, so callers need no null check.
StringRef calleeName(const Instruction &I) {
  const auto *CI = dyn_cast<CallInst>(&I);
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  return F ? F->getName() : StringRef();
}

constexpr const char *ICBName = "__vorx_DX11ICBInfo";
constexpr const char *SymLocByEnum = "llvm.vgpu.get.sym.loc.by.enum";
// foldImmediateConstantBufferLoad folds a load only when its third operand is this constant.
constexpr unsigned ICBSlot = 15;

// Innermost element type: element 0 of structs, arrays and vectors.
Type *innermostType(Type *T) {
  for (;;) {
    if (auto *ST = dyn_cast<StructType>(T)) {
      // An empty struct has no element 0, so it is its own innermost type.
      if (ST->getNumElements() == 0)
        return T;
      T = ST->getElementType(0);
    } else if (auto *AT = dyn_cast<ArrayType>(T)) {
      T = AT->getElementType();
    } else if (auto *VT = dyn_cast<VectorType>(T)) {
      T = VT->getElementType();
    } else {
      return T;
    }
  }
}

// Rounds the bit width up to whole bytes: i1 takes 1 byte and i12 takes 2. The type must have a
// fixed size, so no scalable vectors.
uint64_t storeBytes(const DataLayout &DL, Type *T) {
  return (DL.getTypeSizeInBits(T).getFixedValue() + 7) / 8;
}

// The alloca and byte offset that Ptr addresses: the alloca itself, or a
// constant GEP whose base is the alloca.
AllocaInst *allocaAndOffset(Value *Ptr, const DataLayout &DL,
                            int64_t &Offset) {
  // accumulateConstantGEPOffset only adds to Offset, so it has to start from zero here.
  Offset = 0;
  if (auto *A = dyn_cast<AllocaInst>(Ptr))
    return A;
  auto *GEP = dyn_cast<GetElementPtrInst>(Ptr);
  if (!GEP)
    return nullptr;
  // Only one GEP is looked through; a GEP of a GEP yields null. Offset may already be partly
  // advanced when null is returned, so callers may use it only together with a non-null alloca.
  auto *A = dyn_cast<AllocaInst>(GEP->getPointerOperand());
  if (!A || !accumulateConstantGEPOffset(*cast<GEPOperator>(GEP), Offset, DL))
    return nullptr;
  return A;
}

} // namespace

// Sizes arrays and vectors as element size times count, without the padding DataLayout may add: [3
// x <3 x float>] is 3 * 3 * 4 = 36 bytes. Collecting and forwarding both measure offsets through
// this function, so their byte ranges agree.
uint64_t getPackedTypeSize(const DataLayout &DL, Type *Ty) {
  switch (Ty->getTypeID()) {
  case Type::VoidTyID:
    return 1;
  case Type::HalfTyID:
  case Type::BFloatTyID:
    return 2;
  case Type::FloatTyID:
    return 4;
  case Type::DoubleTyID:
    return 8;
  case Type::X86_FP80TyID:
    return 10;
  case Type::FP128TyID:
  case Type::PPC_FP128TyID:
    return 16;
  case Type::IntegerTyID:
    return Ty->getIntegerBitWidth() / 8;
  case Type::PointerTyID:
    return DL.getPointerSizeInBits(Ty->getPointerAddressSpace()) / 8;
  case Type::ArrayTyID:
    return getPackedTypeSize(DL, Ty->getArrayElementType()) *
           Ty->getArrayNumElements();
  case Type::FixedVectorTyID: {
    auto *VT = cast<FixedVectorType>(Ty);
    return getPackedTypeSize(DL, VT->getElementType()) * VT->getNumElements();
  }
  default:
    return 8;
  }
}

// Adds the GEP's byte offset to whatever Offset already holds. It fails at the first index that is
// not a constant integer, and the indices before it have then already been added.
bool accumulateConstantGEPOffset(const GEPOperator &GEP, int64_t &Offset,
                                 const DataLayout &DL) {
  for (gep_type_iterator I = gep_type_begin(GEP), E = gep_type_end(GEP);
       I != E; ++I) {
    auto *C = dyn_cast<ConstantInt>(I.getOperand());
    if (!C)
      return false;
    if (C->isZero())
      continue;
    // A struct index is a field number, so its offset comes from the struct layout, padding
    // included; the other indices are scaled by the packed element size.
    if (StructType *ST = I.getStructTypeOrNull()) {
      Offset += DL.getStructLayout(ST)->getElementOffset(C->getZExtValue());
      continue;
    }
    // The index is sign-extended, so it may move backwards: index -1 over float adds -4, index 3
    // adds 12.
    Offset += C->getSExtValue() *
              int64_t(getPackedTypeSize(DL, I.getIndexedType()));
  }
  return true;
}

// Replaces the extractions from a load of the constant buffer by constants taken from the
// initializer. All checks come before the first rewrite, so false means that nothing changed; true
// means that K and its extractions are gone and must not be touched again.
bool foldImmediateConstantBufferLoad(CallInst &K) {
  Module *M = K.getModule();
  GlobalVariable *G = M ? M->getGlobalVariable(ICBName) : nullptr;
  if (!G || !G->isConstant() || G->isDeclaration())
    return false;
  // An all-zero initializer is a ConstantAggregateZero, not a ConstantDataArray, so it is not
  // folded.
  auto *Data = dyn_cast<ConstantDataArray>(G->getInitializer());
  if (!Data || K.arg_size() < 4)
    return false;
  auto *Row = dyn_cast<ConstantInt>(K.getArgOperand(1));
  auto *Slot = dyn_cast<ConstantInt>(K.getArgOperand(2));
  auto *Col = dyn_cast<ConstantInt>(K.getArgOperand(3));
  auto *VT = dyn_cast<FixedVectorType>(K.getType());
  if (!Row || !Slot || !Col || !VT || Slot->getZExtValue() != ICBSlot)
    return false;
  // Every use an extraction at a constant lane whose element exists.
  const VGPUTriple &T = getTargetTriple(K.getContext());
  // Number of array elements from one row to the next. An unknown architecture or a non-GPU target
  // gets 8, as do lower chip IDs.
  uint32_t Stride =
      (T.getArch() != VGPUTriple::UnknownArch && T.isGPUTarget() &&
       T.getChipID() >= 0x04000000)
          ? 4
          : 8;
  // With stride 4, row 2 and column 1 give base 9, and an extraction of lane 2 then reads element
  // 11.
  uint32_t Base = Stride * uint32_t(Row->getZExtValue()) +
                  uint32_t(Col->getZExtValue());
  // The extractions are gathered first and rewritten later: one unsuitable user must leave all of
  // them alone, and erasing them here would disturb the walk over K's users.
  SmallVector<std::pair<ExtractElementInst *, uint32_t>, 4> Lanes;
  for (User *U : K.users()) {
    auto *E = dyn_cast<ExtractElementInst>(U);
    auto *Lane = E ? dyn_cast<ConstantInt>(E->getIndexOperand()) : nullptr;
    // Lane is also null when the user is no extraction at all, so this one test rejects both
    // cases.
    if (!Lane)
      return false;
    uint32_t Index = Base + uint32_t(Lane->getZExtValue());
    if (Index >= Data->getNumElements())
      return false;
    Lanes.push_back({E, Index});
  }
  // The name decides how the stored word is read: the fldc forms take it as the bits of a float,
  // others as a signed integer.
  bool Float = isNamed(calleeName(K), "llvm.vgpu.fldc") ||
               isNamed(calleeName(K), "llvm.vgpu.sized.fldc");
  Type *ElemTy = VT->getElementType();
  for (auto [E, Index] : Lanes) {
    uint32_t V = uint32_t(Data->getElementAsInteger(Index));
    // The bits are reinterpreted, not converted: 0x3F800000 becomes 1.0. In the integer case the
    // word is sign-extended, so 0xFFFFFFFF becomes -1 in an i64 as well.
    Constant *C = Float ? ConstantFP::get(ElemTy, double(bit_cast<float>(V)))
                        : ConstantInt::get(ElemTy, int64_t(int32_t(V)), false);
    E->replaceAllUsesWith(C);
    E->eraseFromParent();
  }
  // Each user of K was an extraction erased above, so K has no uses left.
  K.eraseFromParent();
  return true;
}

// Rebuilds Arrays from scratch with the entry-block allocas whose contents come from constant
// stores in a single block. Each one kept has a list of byte ranges, inclusive at both ends,
// sorted and without overlap, which forwardFromConstPrivateArray searches.
void ConstPrivateArrays::collectConstPrivateArrays(Function &F) {
  Arrays.clear();
  if (F.empty())
    return;
  const DataLayout &DL = F.getDataLayout();
  BasicBlock &Entry = F.getEntryBlock();
  for (Instruction &I : Entry) {
    auto *A = dyn_cast<AllocaInst>(&I);
    if (!A)
      continue;
    Type *T = A->getAllocatedType();
    while (auto *AT = dyn_cast<ArrayType>(T))
      T = AT->getElementType();
    // The size test at the end needs a packed size, and getPackedTypeSize does not compute one for
    // structs.
    if (T->isStructTy())
      continue;
    // Every access a load or a store at a constant offset, every store a
    // constant; the non-zero stores in one block.
    BasicBlock *B = nullptr;
    SmallVector<StoreInst *, 4> ZeroStores;
    auto CheckAccess = [&](Instruction *W, Value *Addr) {
      if (isa<LoadInst>(W))
        return true;
      auto *S = dyn_cast<StoreInst>(W);
      // The address must be the store's target. If the address is itself the stored value it
      // escapes, and the alloca is rejected because that value is not a constant.
      if (!S || S->getPointerOperand() != Addr || S->isVolatile() ||
          !isa<Constant>(S->getValueOperand()))
        return false;
      // Only an aggregate zero, such as a zeroinitializer of vector or array type, is set aside
      // here. A scalar 0 or 0.0 is an ordinary constant store and settles B like the others.
      if (isa<ConstantAggregateZero>(S->getValueOperand())) {
        ZeroStores.push_back(S);
        return true;
      }
      // The first non-zero store fixes B; a later one in another block rejects the alloca.
      if (B && B != S->getParent())
        return false;
      B = S->getParent();
      return true;
    };
    bool OK = true;
    for (User *U : A->users()) {
      auto *UI = dyn_cast<Instruction>(U);
      if (!UI)
        continue;
      if (auto *GEP = dyn_cast<GetElementPtrInst>(UI)) {
        int64_t Off = 0;
        // An index that is not constant could reach any element, so one such GEP disqualifies the
        // whole alloca.
        if (GEP->getPointerOperand() != A ||
            !accumulateConstantGEPOffset(*cast<GEPOperator>(GEP), Off, DL)) {
          OK = false;
          break;
        }
        for (User *W : GEP->users())
          if (auto *WI = dyn_cast<Instruction>(W))
            if (!(OK = CheckAccess(WI, GEP)))
              break;
      } else {
        OK = CheckAccess(UI, A);
      }
      if (!OK)
        break;
    }
    // B stays null when no store but aggregate zeros was seen, which leaves no value to forward.
    if (!OK || !B)
      continue;
    // A zero store counts only where it runs before every constant store:
    // in the entry block, and ahead of them when they are there too.
    for (StoreInst *Z : ZeroStores)
      if (Z->getParent() == B || Z->getParent() != &Entry)
        OK = false;
    if (!OK)
      continue;
    std::vector<StoreRange> Ranges;
    // Walks B in program order and files each constant store to A under the bytes it writes.
    for (Instruction &J : *B) {
      auto *S = dyn_cast<StoreInst>(&J);
      if (!S || isa<ConstantAggregateZero>(S->getValueOperand()))
        continue;
      int64_t Off = 0;
      if (allocaAndOffset(S->getPointerOperand(), DL, Off) != A)
        continue;
      if (Off < 0) {
        OK = false;
        break;
      }
      uint64_t First = uint64_t(Off);
      uint64_t Last = First + storeBytes(DL, S->getValueOperand()->getType()) - 1;
      // Finds the first range that does not lie wholly before the store. With ranges 0-3 and 8-11,
      // a store to bytes 4-7 finds 8-11 and goes in ahead of it, which keeps the list sorted; a
      // store to bytes 2-5 meets 0-3, overlaps it in part and rejects the alloca.
      auto R = llvm::find_if(
          Ranges, [&](const StoreRange &X) { return X.LastByte >= First; });
      if (R == Ranges.end())
        Ranges.push_back({First, Last, S});
      else if (R->FirstByte > Last)
        Ranges.insert(R, {First, Last, S});
      else if (R->FirstByte == First && R->LastByte == Last)
        R->Store = S;
      else {
        OK = false;
        break;
      }
    }
    if (!OK || Ranges.empty())
      continue;
    // Neighbouring ranges must touch: 0-3 followed by 4-7 passes, 0-3 followed by 8-11 does not.
    // The test below then wants the last range to end with the alloca, at byte 15 for [4 x float].
    for (size_t K = 1; K < Ranges.size() && OK; ++K)
      OK = Ranges[K].FirstByte == Ranges[K - 1].LastByte + 1;
    if (!OK ||
        Ranges.back().LastByte + 1 != getPackedTypeSize(DL, A->getAllocatedType()))
      continue;
    Arrays.push_back({A, std::move(Ranges)});
  }
}

// Replaces a load by the constant stored to exactly the same bytes. It relies on
// collectConstPrivateArrays having run on this function, and on the collected allocas and stores
// still existing.
bool ConstPrivateArrays::forwardFromConstPrivateArray(LoadInst &L) {
  if (L.isVolatile() || L.isAtomic())
    return false;
  const DataLayout &DL = L.getDataLayout();
  int64_t Off = 0;
  AllocaInst *A = allocaAndOffset(L.getPointerOperand(), DL, Off);
  if (!A || Off < 0)
    return false;
  auto It = llvm::find_if(Arrays, [&](const Array &X) { return X.Alloca == A; });
  if (It == Arrays.end())
    return false;
  uint64_t First = uint64_t(Off);
  uint64_t Last = First + storeBytes(DL, L.getType()) - 1;
  auto R = llvm::find_if(It->Ranges,
                         [&](const StoreRange &X) { return X.LastByte >= First; });
  // A load that covers part of a range, or spans two, stays: the stored constant is used whole or
  // not at all.
  if (R == It->Ranges.end() || R->FirstByte != First || R->LastByte != Last)
    return false;
  Value *V = R->Store->getValueOperand();
  // The replacement must have the load's own type.
  if (V->getType() != L.getType())
    return false;
  if (innermostType(V->getType()) != innermostType(L.getType()))
    return false;
  L.replaceAllUsesWith(V);
  // The load is destroyed here, so a caller walking the block must already have stepped past it,
  // as run does with its early-increment range.
  L.eraseFromParent();
  return true;
}

// Merges each get.sym.loc.by.enum call into an identical one that dominates
// it, then marks the calls left convergent, so that scalar PRE leaves them
// where they are (GVN leaves convergent calls unmerged). The marks come
// after the merging: a marked call is no longer identical to an unmarked one.
static bool markSymbolLocationCalls(Function &F, DominatorTree &DT,
                                    SmallVectorImpl<WeakVH> &Marked) {
  bool Changed = false;
  SmallVector<CallInst *, 8> Calls;
  // The walk starts at the entry and reaches a block only after its dominators, so a possible
  // leader is listed before the calls it could replace. Unreachable blocks are not visited.
  for (BasicBlock *BB : depth_first(&F.getEntryBlock()))
    for (Instruction &I : *BB)
      if (auto *CI = dyn_cast<CallInst>(&I))
        if (isNamed(calleeName(*CI), SymLocByEnum))
          Calls.push_back(CI);
  // The calls kept so far, by callee and operands.
  using Key =
      std::tuple<const Value *, const Value *, const Value *, const Value *>;
  // The key holds the callee and the first three operands and serves only to narrow the search;
  // isIdenticalTo below still compares the calls in full.
  DenseMap<Key, SmallVector<CallInst *, 2>> KeptBy;
  SmallVector<CallInst *, 8> Kept;
  for (CallInst *CI : Calls) {
    auto Arg = [&](unsigned I) -> const Value * {
      return I < CI->arg_size() ? CI->getArgOperand(I) : nullptr;
    };
    SmallVector<CallInst *, 2> &Same =
        KeptBy[Key(CI->getCalledOperand(), Arg(0), Arg(1), Arg(2))];
    CallInst *Leader = nullptr;
    for (CallInst *K : Same)
      if (K->isIdenticalTo(CI) && DT.dominates(K, CI)) {
        Leader = K;
        break;
      }
    if (Leader) {
      CI->replaceAllUsesWith(Leader);
      CI->eraseFromParent();
      Changed = true;
      continue;
    }
    Same.push_back(CI);
    Kept.push_back(CI);
  }
  // Calls that were convergent already are not recorded, so run does not take the attribute from
  // them afterwards.
  for (CallInst *CI : Kept)
    if (!CI->isConvergent()) {
      CI->setConvergent();
      // GVN may delete a marked call. The weak handle then becomes null instead of dangling.
      Marked.push_back(CI);
    }
  // Reports the merging only; the marks are temporary and run removes them.
  return Changed;
}

// Whether the module has a function that a symbol-location call calls.
static bool hasSymbolLocationFunction(const Module &M) {
  // Looking through the function names first spares run the dominator tree and the instruction
  // walk in modules that have no such function.
  for (const Function &Fn : M)
    if (isNamed(Fn.getName(), SymLocByEnum))
      return true;
  return false;
}

// Runs the GPU's own load rewrites first, then merges and marks the symbol-location calls, and
// hands the result to LLVM's GVN. The marks must be in place before GVN starts and be taken off
// after it ends.
PreservedAnalyses VGPUGVNPass::run(Function &F, FunctionAnalysisManager &FAM) {
  bool Changed = false;
  // Without the immediate constant buffer no load folds: the function is
  // not searched for them.
  const GlobalVariable *ICB = F.getParent()->getGlobalVariable(ICBName);
  if (ICB && ICB->isConstant() && !ICB->isDeclaration()) {
    // The loads are collected before folding because a fold erases the load and its extractions,
    // which would break the iteration. It erases no other load, so the list stays valid.
    SmallVector<CallInst *, 8> Loads;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (auto *CI = dyn_cast<CallInst>(&I)) {
          StringRef N = calleeName(*CI);
          if (isNamed(N, "llvm.vgpu.fldc") || isNamed(N, "llvm.vgpu.ildc") ||
              isNamed(N, "llvm.vgpu.sized.fldc") ||
              isNamed(N, "llvm.vgpu.sized.ildc"))
            Loads.push_back(CI);
        }
    for (CallInst *CI : Loads)
      Changed |= foldImmediateConstantBufferLoad(*CI);
  }
  // NoLoads switches off both this forwarding and GVN's own load elimination below; the constant
  // buffer folds above run regardless.
  if (!NoLoads) {
    ConstPrivateArrays Arrays;
    Arrays.collectConstPrivateArrays(F);
    if (!Arrays.empty())
      for (BasicBlock &BB : F)
        for (Instruction &I : make_early_inc_range(BB))
          if (auto *L = dyn_cast<LoadInst>(&I))
            Changed |= Arrays.forwardFromConstPrivateArray(*L);
  }
  // Cached analyses may still refer to erased instructions, so they are dropped before GVN asks
  // for them. No block or edge was changed, so the CFG analyses stay.
  if (Changed)
    FAM.invalidate(F, PreservedAnalyses::allInSet<CFGAnalyses>());

  SmallVector<WeakVH, 8> Marked;
  if (getTargetTriple(F.getContext()).isGPUTarget() && !F.empty() &&
      hasSymbolLocationFunction(*F.getParent())) {
    if (markSymbolLocationCalls(F, FAM.getResult<DominatorTreeAnalysis>(F),
                                Marked)) {
      Changed = true;
      FAM.invalidate(F, PreservedAnalyses::allInSet<CFGAnalyses>());
    }
  }

  // Only what the flags turn off is set; the other options keep LLVM's defaults.
  GVNOptions Opts;
  if (NoPRE)
    Opts.setPRE(false);
  if (NoLoads)
    Opts.setMemDep(false);
  GVNPass GVN(Opts);
  PreservedAnalyses PA = GVN.run(F, FAM);
  // Calls that GVN deleted have null handles and are skipped.
  for (WeakVH &V : Marked)
    if (auto *CI = dyn_cast_or_null<CallInst>(V))
      CI->removeFnAttr(Attribute::Convergent);
  // GVN may report everything preserved when it changed nothing itself, so the rewrites made
  // before it have to be accounted for here.
  if (Changed)
    PA.intersect(PreservedAnalyses::allInSet<CFGAnalyses>());
  return PA;
}

// Both flags together print as <no-pre;no-loads> after the pass name; with neither set the
// brackets are left out.
void VGPUGVNPass::printPipeline(
    raw_ostream &OS, function_ref<StringRef(StringRef)> MapClassName2PassName) {
  OS << PassName;
  if (NoPRE || NoLoads) {
    OS << '<';
    if (NoPRE)
      OS << "no-pre";
    if (NoPRE && NoLoads)
      OS << ';';
    if (NoLoads)
      OS << "no-loads";
    OS << '>';
  }
}

} // namespace vgpu
