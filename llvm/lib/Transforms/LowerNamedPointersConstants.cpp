//===- LowerNamedPointersConstants.cpp - Constant-buffer loads ------------===//
//
// Loads through the named pointer of a global with a constant-buffer record
// become sized constant loads of 16-byte rows; the value is rebuilt from the
// rows, a value narrower than a row's words from the bits of its word.
// Members of the default uniform block are placed when first loaded.
//
//===----------------------------------------------------------------------===//
#include "LowerNamedPointersState.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/Analysis/SimplifyQuery.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/NamedPointerAddressing.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace vgpu;
namespace VI = vgpu::Intrinsic;

namespace {

// Word1 of a record holds the kind together with this flag, so the flag is masked off before any
// comparison with a kind.
constexpr uint32_t DynamicIndexBit = 1u << 27;
constexpr uint32_t KindNamedConstant = 14;
constexpr uint32_t KindDefaultBlock = 15;
constexpr uint32_t KindMarksProgram = 19;
// Serves both as the length of the address table and as the limit that getConstantBufferBase
// checks, so the two cannot drift apart.
constexpr unsigned CbAddressSlots = 20;

// One scalar of a loaded value.
struct Leaf {
  // Counted from the start of the constant buffer, as flattening begins at the record's own
  // position. For a dynamic access the pointer's integer is still to be added.
  int64_t Offset = 0;
  unsigned Bit = 0;   // bit in its byte: the elements of a boolean vector
  Value *Ptr = nullptr; // null: a static access
  Type *Ty = nullptr;
  SmallVector<unsigned, 4> Path; // position inside the loaded value
};

// Scalars narrower than the 32-bit words of a row: read from the word that
// holds them.
bool isNarrow(const Type *T) {
  return T->isHalfTy() || T->isIntegerTy(16) || T->isIntegerTy(8) ||
         T->isIntegerTy(1);
}

// The leaves of T in Out.
void flatten(const DataLayout &DL, Type *T, uint32_t Stride, Leaf Cursor,
             std::vector<Leaf> &Out, int64_t &End) {
  if (T->isFloatTy() || T->isIntegerTy(32) || T->isIntegerTy(64) ||
      isNarrow(T)) {
    Cursor.Ty = T;
    End = Cursor.Offset + int64_t(DL.getTypeStoreSize(T));
    Out.push_back(std::move(Cursor));
    return;
  }
  // Boolean vectors are packed, one bit an element.
  if (auto *VT = dyn_cast<FixedVectorType>(T);
      VT && VT->getElementType()->isIntegerTy(1)) {
    int64_t Start = Cursor.Offset;
    for (unsigned I = 0, N = VT->getNumElements(); I < N; ++I) {
      Leaf Sub = Cursor;
      Sub.Path.push_back(I);
      // Element 10 of a boolean vector lies in byte 1, bit 2.
      Sub.Offset = Start + I / 8;
      Sub.Bit = I % 8;
      Sub.Ty = VT->getElementType();
      Out.push_back(std::move(Sub));
    }
    End = Start + int64_t(DL.getTypeStoreSize(T));
    return;
  }
  unsigned N;
  if (auto *ST = dyn_cast<StructType>(T))
    N = ST->getNumElements();
  else if (auto *VT = dyn_cast<FixedVectorType>(T))
    N = VT->getNumElements();
  else if (auto *AT = dyn_cast<ArrayType>(T))
    N = unsigned(AT->getNumElements());
  else
    VGPU_UNREACHABLE("constant load of a type without leaves");
  int64_t Start = Cursor.Offset;
  int64_t Next = Start;
  End = Start;
  for (unsigned I = 0; I < N; ++I) {
    Type *Elem = isa<StructType>(T) ? T->getStructElementType(I)
                 : isa<ArrayType>(T) ? T->getArrayElementType()
                                     : cast<VectorType>(T)->getElementType();
    Leaf Sub = Cursor;
    Sub.Path.push_back(I);
    // A stride spaces the elements of the outermost array only: stride 16 puts floats at 0, 16 and
    // 32. The recursion passes 0, so everything nested is laid out back to back, each element
    // starting where the one before ended, with no alignment padding.
    Sub.Offset = (isa<ArrayType>(T) && Stride) ? Start + int64_t(I) * Stride : Next;
    flatten(DL, Elem, 0, Sub, Out, End);
    Next = End;
  }
}

// The leaf of type Ty held in Word (a row element) from bit Shift on.
Value *leafFromWord(IRBuilder<> &B, Value *Word, Value *Shift, Type *Ty) {
  // A row element that already has the leaf's type needs no work. Everything else goes through
  // i32, because shifts and truncation need an integer.
  if (Word->getType() == Ty)
    return Word;
  if (!Word->getType()->isIntegerTy(32))
    Word = B.CreateBitCast(Word, B.getInt32Ty());
  if (!isNarrow(Ty))
    return Ty->isIntegerTy(32) ? Word : B.CreateBitCast(Word, Ty);
  // A shift by constant zero is left out; a shift known only at run time must always be emitted.
  if (!isa<ConstantInt>(Shift) || !cast<ConstantInt>(Shift)->isZero())
    Word = B.CreateLShr(Word, Shift);
  // A half is cut out as i16 and then reinterpreted. For a half at byte 2 of its word, the word is
  // shifted right by 16 and truncated to 16 bits.
  unsigned Bits = unsigned(Ty->getPrimitiveSizeInBits().getFixedValue());
  Value *Part = B.CreateTrunc(Word, B.getIntNTy(Bits));
  return Ty->isIntegerTy() ? Part : B.CreateBitCast(Part, Ty);
}

Value *insertLeaf(IRBuilder<> &B, Value *Agg, ArrayRef<unsigned> Path,
                  Value *Elt) {
  // Inserts Elt at Path by recursion: the inner aggregate is taken out, changed and put back. For
  // path 2, 1 in an array of vectors, vector 2 is extracted, its element 1 replaced, and the
  // vector inserted again. An empty path means that the element is the whole value.
  if (Path.empty())
    return Elt;
  if (Agg->getType()->isVectorTy())
    return B.CreateInsertElement(Agg, Elt, B.getInt64(Path[0]));
  Value *Inner = insertLeaf(B, B.CreateExtractValue(Agg, Path[0]),
                            Path.drop_front(), Elt);
  return B.CreateInsertValue(Agg, Inner, Path[0]);
}

MDNode *cbNode(LLVMContext &Ctx, const VGPUNamedPointer &R) {
  // Packs a record back into a metadata node: the global, then its seven words as one constant
  // vector. Uniqued nodes are not edited in place, so a changed record always needs a new node
  // from here.
  uint32_t Words[contract::CbRecordWords] = {R.word1, R.word2, R.word3, R.word4,
                                             R.word5, R.word6, R.word7};
  return MDNode::get(Ctx, {ValueAsMetadata::get(R.value),
                           ConstantAsMetadata::get(ConstantDataVector::get(
                               Ctx, ArrayRef(Words)))});
}

void replaceListNode(NamedMDNode *List, MDNode *Old, MDNode *New) {
  // Swaps the node at its own position, so the order of the list is kept. List must not be null.
  for (unsigned I = 0, E = List->getNumOperands(); I < E; ++I)
    if (List->getOperand(I) == Old)
      List->setOperand(I, New);
}

} // namespace

// Returns the constant-buffer record of G, or null if it has none. The first call reads the whole
// list into the caches; the first lookup of an unplaced default-block member also assigns its
// position. Looking up a global can therefore change the module.
LowerNamedPointers::CbRecord *
LowerNamedPointers::findCbLocation(GlobalVariable *G) {
  State &St = *S;
  NamedMDNode *List = St.M->getNamedMetadata(contract::CbLocations);
  if (!St.CbLoaded) {
    St.CbLoaded = true;
    if (List)
      for (MDNode *Node : List->operands()) {
        CbRecord R;
        if (!decodeNamedPointer(Node, R))
          continue;
        St.CbRecords[R.value] = R;
        St.CbNodes[R.value] = Node;
      }
  }
  auto It = St.CbRecords.find(G);
  if (It == St.CbRecords.end())
    return nullptr;
  CbRecord &R = It->second;
  // All ones in word3 marks a member without a position. Only members of the default block may be
  // in that state.
  if (R.word3 == 0xFFFFFFFFu) {
    if ((R.word1 & ~DynamicIndexBit) != KindDefaultBlock)
      VGPU_UNREACHABLE("unplaced constant that is no default-block member");
    auto NodeIt = St.CbNodes.find(G);
    if (NodeIt == St.CbNodes.end())
      VGPU_UNREACHABLE("constant-buffer record without its node");
    // Members are placed in the order of their first lookup, each starting on a row. If the block
    // holds 32 bytes so far, a 20-byte member gets position 32 and the block grows to 64.
    R.word3 = St.DefaultUboSize;
    MDNode *New = cbNode(*St.Ctx, R);
    // The list, the cached node and the cached record must agree. The cached node is the key by
    // which the list entry is found for replacement, so it is updated only after the swap.
    replaceListNode(List, NodeIt->second, New);
    NodeIt->second = New;
    St.DefaultUboSize +=
        uint32_t(alignTo(St.DL->getTypeAllocSize(G->getValueType()), 16));
  }
  return &R;
}

// Finds the marker call that feeds the pointer of a load or store, or returns null. The marker
// must sit in the block of the access and name the pointer's address space in argument 2.
CallInst *LowerNamedPointers::findMarkerCall(Instruction *Access,
                                             unsigned IntrinsicID) {
  Value *Ptr;
  if (auto *L = dyn_cast<LoadInst>(Access))
    Ptr = L->getPointerOperand();
  else if (auto *St = dyn_cast<StoreInst>(Access))
    Ptr = St->getPointerOperand();
  else
    return nullptr;
  auto *PT = dyn_cast<PointerType>(Ptr->getType());
  if (!PT)
    VGPU_UNREACHABLE("access through something that is no pointer");
  // The instructions the pointer is computed from: a marker of another
  // access in the same block must not lend it its offset and index.
  SmallPtrSet<Value *, 16> Feeds;
  SmallVector<Value *, 16> Work{Ptr};
  // Walks backwards through operands. Phis are not looked through, and the walk stops at 256
  // values; a marker farther away than that is not found.
  while (!Work.empty() && Feeds.size() < 256) {
    Value *V = Work.pop_back_val();
    if (!Feeds.insert(V).second)
      continue;
    if (auto *I = dyn_cast<Instruction>(V)) {
      if (!isa<PHINode>(I))
        append_range(Work, I->operands());
    } else if (auto *CE = dyn_cast<ConstantExpr>(V)) {
      append_range(Work, CE->operands());
    }
  }
  // Scans the block from its start and returns the first call that matches on intrinsic, address
  // space and membership in the pointer's computation.
  for (Instruction &I : *Access->getParent()) {
    auto *Call = dyn_cast<CallInst>(&I);
    if (!Call || getCalleeIntrinsicID(Call) != IntrinsicID)
      continue;
    auto *AS = dyn_cast<ConstantInt>(Call->getArgOperand(2));
    if (!AS)
      VGPU_UNREACHABLE("dynamic index marker without a constant space");
    if (AS->getZExtValue() == PT->getAddressSpace() && Feeds.count(Call))
      return Call;
  }
  return nullptr;
}

// Returns the table of constant-buffer addresses, first from the cache, then by name from the
// module, and creates it only if neither has it. A new table also needs its symbol record, which
// is added in the same step.
GlobalVariable *LowerNamedPointers::getCbAddresses() {
  State &St = *S;
  if (St.CbAddresses)
    return St.CbAddresses;
  if (GlobalVariable *G = St.M->getNamedGlobal(contract::CbAddresses))
    return St.CbAddresses = G;
  auto *Ty = FixedVectorType::get(St.I32, CbAddressSlots);
  auto *G = new GlobalVariable(*St.M, Ty, false, GlobalValue::ExternalLinkage,
                               UndefValue::get(Ty), contract::CbAddresses);
  G->setAlignment(Align(16));
  VGPUSymbolInfo Info;
  Info.value = G;
  Info.kind = contract::KindConstant;
  Info.field2 = CbAddressSlots;
  Info.layout = uint64_t(contract::SystemValueFlag) << 32;
  Info.field4 = 0xB004;
  St.M->getOrInsertNamedMetadata(contract::SymbolsConst)
      ->addOperand(VGPUSymbolInfo::createMDNode(*St.Ctx, Info));
  return St.CbAddresses = G;
}

// Emits a read of G in front of At. The scalar type picks the floating-point or the integer
// intrinsic, and half counts as floating point.
CallInst *LowerNamedPointers::readGlobalRegister(GlobalVariable *G,
                                                 Instruction *At) {
  Type *Ty = G->getValueType();
  Type *Scalar = Ty->getScalarType();
  unsigned ID = Scalar->isFloatTy() || Scalar->isHalfTy()
                    ? VI::vgpu_global_fget_reg
                    : VI::vgpu_global_iget_reg;
  Function *Read = VI::getDeclaration(
      *S->M, ID, {Ty, VI::OverloadType::pointerTo(Ty, 0)});
  IRBuilder<> B(At);
  // The intrinsic is declared for a pointer in address space 0, so a global from any other space
  // is cast first.
  Value *Ptr = G->getAddressSpace() == 0
                   ? static_cast<Value *>(G)
                   : B.CreateAddrSpaceCast(G, PointerType::get(*S->Ctx, 0));
  CallInst *Call = B.CreateCall(Read, {Ptr, S->C[0], S->C[1]});
  S->markNoUnwind(Call);
  return Call;
}

// Reads the address of constant buffer Slot from the table and returns it as a pointer in the
// global address space. Slot must lie below the table's length; a dynamic index is added at run
// time and is not checked.
Value *LowerNamedPointers::getConstantBufferBase(unsigned Slot, Value *Dyn,
                                                 Instruction *At) {
  State &St = *S;
  if (Slot >= CbAddressSlots)
    VGPU_UNREACHABLE("constant buffer beyond the address table");
  // Only static slots are cached. An address that depends on Dyn belongs to one access and must
  // not be handed to another.
  if (!Dyn)
    if (auto It = St.CbBases.find(Slot); It != St.CbBases.end())
      return It->second;
  GlobalVariable *Table = getCbAddresses();
  Function *Read = VI::getDeclaration(
      *St.M, VI::vgpu_global_iget_reg,
      {St.I32, VI::OverloadType::pointerTo(Table->getValueType(), 0)});
  // A static read goes to the entry point, so that the cached base can serve later accesses in
  // other blocks. A dynamic read has to stay at the access, where its index is available.
  IRBuilder<> B(Dyn ? At : entryPointFor(At));
  Value *Index = Dyn ? B.CreateAdd(B.getInt32(Slot), Dyn) : B.getInt32(Slot);
  CallInst *Call = B.CreateCall(Read, {Table, Index, St.C[1]});
  St.markNoUnwind(Call);
  Value *Base =
      B.CreateIntToPtr(Call, PointerType::get(*St.Ctx, contract::GlobalAddrSpace));
  if (!Dyn)
    St.CbBases[Slot] = Base;
  return Base;
}

// Turns a named pointer into its 32-bit byte offset, following element pointers, phis and selects
// down to their sources. Null gives zero, and the integer behind an inttoptr is reused instead of
// being cast back.
Value *LowerNamedPointers::ptrToInt32(Value *Ptr, Instruction *At) {
  IRBuilder<> B(At);
  if (isa<ConstantPointerNull>(Ptr))
    return S->C[0];
  if (auto *Op = dyn_cast<Operator>(Ptr);
      Op && Op->getOpcode() == Instruction::IntToPtr)
    return B.CreateZExtOrTrunc(Op->getOperand(0), S->I32);
  // Element pointers add their byte offset to their base's integer.
  if (isa<GEPOperator>(Ptr)) {
    Value *Base = Ptr;
    // Strips the whole chain of element pointers first, since the offset is computed for the
    // outermost pointer relative to that innermost base.
    while (auto *GEP = dyn_cast<GEPOperator>(Base))
      Base = GEP->getPointerOperand();
    Value *Off = addressToOffset(*S->M, Ptr, S->I32,
                                 [&](Instruction *I) { B.Insert(I); });
    return B.CreateAdd(ptrToInt32(Base, At), Off);
  }
  // Named pointers merged by control flow (a geometry stage's inputs read
  // after the selection of its vertex) merge their offsets.
  if (auto *Phi = dyn_cast<PHINode>(Ptr)) {
    if (PHINode *Known = S->PointerPhis.lookup(Phi))
      return Known;
    PHINode *Int = PHINode::Create(S->I32, Phi->getNumIncomingValues(), "",
                                   Phi->getIterator());
    // The new phi is registered before its incoming values are converted. A loop phi can reach
    // itself through one of them, and this entry is what ends the recursion.
    S->PointerPhis[Phi] = Int;
    for (unsigned K = 0, E = Phi->getNumIncomingValues(); K != E; ++K) {
      BasicBlock *From = Phi->getIncomingBlock(K);
      // Each incoming value is converted at the end of its own block, because code placed at the
      // phi would not be available on the incoming edge.
      Int->addIncoming(ptrToInt32(Phi->getIncomingValue(K),
                                  From->getTerminator()),
                       From);
    }
    return Int;
  }
  if (auto *Sel = dyn_cast<SelectInst>(Ptr)) {
    // Both arms are converted in front of the old select and the new one is placed right behind
    // it, so it is available wherever the pointer was.
    Value *T = ptrToInt32(Sel->getTrueValue(), Sel);
    Value *F = ptrToInt32(Sel->getFalseValue(), Sel);
    return SelectInst::Create(Sel->getCondition(), T, F, "",
                              std::next(Sel->getIterator()));
  }
  return B.CreatePtrToInt(Ptr, S->I32);
}

// (x << (a - s)) + ((k + m) >> s) for V = ((x << a) + k) | m, or null. The
// or counts as an addition only when its operands share no bits.
static Value *distributeShift(Value *V, unsigned Shift, const DataLayout &DL,
                              Instruction *At) {
  // K collects the added constants and M the constants joined by or, while the loop walks from the
  // outermost operation inwards to the shift.
  int64_t K = 0, M = 0;
  Value *X = nullptr;
  unsigned A = 0;
  for (Value *Cur = V;;) {
    auto *BO = dyn_cast<BinaryOperator>(Cur);
    auto *C = BO ? dyn_cast<ConstantInt>(BO->getOperand(1)) : nullptr;
    if (!C)
      return nullptr;
    if (BO->getOpcode() == Instruction::Or) {
      // An or behaves like an addition only if no bit is set on both sides. Either its disjoint
      // flag or the known bits must prove that.
      if (!cast<PossiblyDisjointInst>(BO)->isDisjoint() &&
          !haveNoCommonBitsSet(BO->getOperand(0), BO->getOperand(1),
                               SimplifyQuery(DL, BO)))
        return nullptr;
      M |= C->getSExtValue();
    } else if (BO->getOpcode() == Instruction::Add && M == 0) {
      // An addition is taken only while M is still zero. Walking inwards, ((x << a) | m) + k is
      // accepted, while an addition beneath an or ends in null.
      K += C->getSExtValue();
    } else if (BO->getOpcode() == Instruction::Shl) {
      A = unsigned(C->getZExtValue());
      X = BO->getOperand(0);
      break;
    } else {
      return nullptr;
    }
    Cur = BO->getOperand(0);
  }
  unsigned Z = 0;
  // Low bits that a mask clears in x stay clear after the shift, which leaves more room for the
  // bits of M.
  if (auto *And = dyn_cast<BinaryOperator>(X);
      And && And->getOpcode() == Instruction::And)
    if (auto *Mask = dyn_cast<ConstantInt>(And->getOperand(1)))
      Z = Mask->getValue().countr_zero();
  int64_t Sum = K + M;
  unsigned MBits = M == 0 ? 0 : 64 - unsigned(countl_zero(uint64_t(M)));
  // The constant must be a multiple of 1 << Shift, or the low bits would be lost, and the left
  // shift must be at least as large as the right one. A sum of zero is refused, as there is
  // nothing to distribute.
  if (Sum == 0 || A < Shift || Sum % (int64_t(1) << Shift) != 0 ||
      MBits > A + Z + 1)
    return nullptr;
  IRBuilder<> B(At);
  // For ((x << 4) + 32) >> 4 this yields (x << 0) + 2, which exposes the constant row.
  return B.CreateAdd(B.CreateShl(X, A - Shift), B.getInt32(uint32_t(Sum >> Shift)));
}

// Replaces a load through the record R. It ends in one of three ways: a plain zero, one dynamic
// load of the whole value, or a series of row loads from which the value is rebuilt. In the row
// case Out is null when the users are all extracts with constant indices, as no whole value is
// then built.
bool LowerNamedPointers::lowerConstantLoad(LoadInst *Load, CbRecord &R,
                                           Value *&Out) {
  State &St = *S;
  const DataLayout &DL = *St.DL;
  uint32_t Kind = R.word1 & ~DynamicIndexBit;
  Type *LoadTy = Load->getType();
  Value *Dyn = nullptr;
  if (R.word1 & DynamicIndexBit) {
    CallInst *Marker = findMarkerCall(Load, VI::vgpu_dynamic_ubo_index);
    if (!Marker)
      VGPU_UNREACHABLE("dynamically indexed constant without its marker");
    Dyn = Marker->getArgOperand(1);
    // From here on the pointer is computed from the marker's plain offset; the index it carried
    // lives on only in Dyn.
    Marker->replaceAllUsesWith(Marker->getArgOperand(0));
    St.EraseSet.insert(Marker);
  } else if (Kind >= 16 && Kind != KindMarksProgram) {
    if (!LoadTy->isAggregateType() && !LoadTy->isVectorTy() &&
        !LoadTy->isFloatingPointTy() && !LoadTy->isIntegerTy())
      VGPU_UNREACHABLE("zero of a type without one");
    // Kinds from 16 on, apart from the one that marks the program, have no buffer to read, so the
    // load becomes zero. Records with the dynamic flag do not come this way.
    Out = Constant::getNullValue(LoadTy);
    Load->replaceAllUsesWith(Out);
    St.EraseList.push_back(Load);
    return true;
  }

  // The alignment is capped at 16, the size of a row. It later tells which leaves are certain to
  // lie in the same row, even when the address is known only at run time.
  unsigned A = unsigned(std::min<uint64_t>(Load->getAlign().value(), 16));
  Value *Ptr = Load->getPointerOperand();
  bool RowSized = false;
  if (auto *GEP = dyn_cast<GetElementPtrInst>(Ptr);
      GEP && GEP->getNumOperands() == 3 &&
      isa<ConstantPointerNull>(GEP->getPointerOperand())) {
    Type *Elem = GetElementPtrInst::getIndexedType(GEP->getSourceElementType(),
                                                   ArrayRef<uint64_t>{0, 0});
    if (!Elem)
      VGPU_UNREACHABLE("element pointer that names no type");
    uint64_t Bits = DL.getTypeSizeInBits(Elem);
    // Elements that fill whole rows take the row path: a vector of four floats has 128 bits and
    // qualifies, one of three floats has 96 and does not.
    RowSized = Bits != 0 && Bits % 128 == 0;
  }

  Leaf Start;
  // A null pointer is a static access at the record's position and a constant address adds to it.
  // Anything else stays in Start.Ptr as the dynamic part.
  Start.Offset = int64_t(int32_t(R.word3));
  if (isa<ConstantPointerNull>(Ptr)) {
  } else if (auto *CE = dyn_cast<ConstantExpr>(Ptr);
             CE && CE->getOpcode() == Instruction::IntToPtr &&
             isa<ConstantInt>(CE->getOperand(0))) {
    Start.Offset += cast<ConstantInt>(CE->getOperand(0))->getSExtValue();
  } else {
    Start.Ptr = Ptr;
  }
  std::vector<Leaf> Leaves;
  int64_t End = 0;
  flatten(DL, LoadTy, R.word4, Start, Leaves, End);
  bool AnyNarrow = any_of(Leaves, [](const Leaf &L) { return isNarrow(L.Ty); });

  SmallVector<ExtractElementInst *, 4> Extracts;
  bool NeedWhole = false;
  // Extracts with a constant index are rewired one by one to the row that holds their element. Any
  // other user needs the complete value.
  for (User *U : Load->users()) {
    auto *EE = dyn_cast<ExtractElementInst>(U);
    if (EE && isa<ConstantInt>(EE->getIndexOperand()))
      Extracts.push_back(EE);
    else
      NeedWhole = true;
  }

  // Descriptor operands.
  bool OwnDescriptors = St.BindlessConstantBuffers && Kind != KindNamedConstant &&
                        Kind != KindDefaultBlock && Kind != KindMarksProgram;
  IRBuilder<> B(Load);
  Value *KindArg = B.getInt32(Kind);
  Value *Last = B.getInt32(R.word7);
  // The dynamic index goes to the operand that selects the buffer. Without own descriptors that is
  // the kind, so kind 3 with index 2 reads buffer 5; with them the kind operand is St.C[0] and the
  // index is added to word7.
  if (!OwnDescriptors) {
    if (Dyn)
      KindArg = B.CreateAdd(KindArg, Dyn);
    Last = B.getInt32(0xFFFFFFFFu);
  } else {
    KindArg = St.C[0];
    if (Dyn)
      Last = B.CreateAdd(Last, Dyn);
  }
  Value *BindArg = B.getInt32(OwnDescriptors ? R.word6 : 0xFFFFFFFFu);
  unsigned PtrAS = St.UseBasePointers ? contract::GlobalAddrSpace : 0;
  Type *PtrPointee = St.UseBasePointers ? static_cast<Type *>(St.I32) : St.I64;
  Value *Base =
      St.UseBasePointers ? getConstantBufferBase(Kind, Dyn, Load) : nullptr;
  // The uniform mark has to be carried to each replacement call, since the old load that holds it
  // goes away.
  auto CopyUniform = [&](CallInst *Call) {
    if (MDNode *U = Load->getMetadata(contract::Uniform)) {
      if (U->getNumOperands() == 0 ||
          !mdconst::dyn_extract_or_null<ConstantInt>(U->getOperand(0)))
        VGPU_UNREACHABLE("uniform mark without an integer");
      Call->setMetadata(contract::Uniform, U);
    }
  };
  // The starting value is undef, and leaves are inserted into it as their rows are read.
  Value *Whole = NeedWhole ? UndefValue::get(LoadTy) : nullptr;

  // This form returns the value directly and cannot cut bits out of a word, so narrow leaves stay
  // with the row loads.
  if (Start.Ptr && isa<GetElementPtrInst>(Start.Ptr) && !RowSized &&
      !AnyNarrow) {
    // One dynamic load of the whole value.
    Type *V = LoadTy->getScalarType();
    unsigned ID = V->isFloatTy()        ? VI::vgpu_sized_dyn_fldc
                  : V->isIntegerTy(32) ? unsigned(VI::vgpu_sized_dyn_ildc)
                                       : 0;
    if (!ID)
      VGPU_UNREACHABLE("dynamic constant load of neither float nor i32");
    Function *Decl = VI::getDeclaration(
        *St.M, ID, {LoadTy, VI::OverloadType::pointerTo(PtrPointee, PtrAS)});
    Value *Off = addressToOffset(*St.M, Start.Ptr, St.I32,
                                 [&](Instruction *I) { B.Insert(I); });
    Value *Byte = B.getInt32(R.word3);
    Value *Index;
    auto *Add = dyn_cast<BinaryOperator>(Off);
    auto *AddC = Add && Add->getOpcode() == Instruction::Add
                     ? dyn_cast<ConstantInt>(Add->getOperand(1))
                     : nullptr;
    // A constant addend moves from the index to the byte operand if it is a multiple of 4. With
    // word3 = 64 and an offset of x + 8, the index becomes x >> 2 and the byte operand 72.
    if (AddC && AddC->getSExtValue() % 4 == 0) {
      Index = B.CreateLShr(Add->getOperand(0), 2);
      Byte = B.getInt32(R.word3 + uint32_t(AddC->getSExtValue()));
      if (Add->use_empty())
        Add->eraseFromParent();
    } else {
      Index = B.CreateLShr(Off, 2);
    }
    // Without base pointers the byte operand is folded into the index instead, counted in dwords:
    // 72 adds 18, and the byte operand becomes zero.
    if (!St.UseBasePointers && !cast<ConstantInt>(Byte)->isZero()) {
      Index = B.CreateAdd(Index, B.getInt32(uint32_t(
                                     cast<ConstantInt>(Byte)->getZExtValue() / 4)));
      Byte = St.C[0];
    }
    Value *P = Base ? Base : ConstantPointerNull::get(PointerType::get(*St.Ctx, 0));
    CallInst *Call = B.CreateCall(
        Decl, {P, Index, KindArg, Byte, B.getInt32(R.word3),
               B.getInt32(R.word5), BindArg, Last});
    St.markNoUnwind(Call);
    CopyUniform(Call);
    // The size passed as operand 5 is not final while members are still being placed. The call is
    // remembered so that finishDefaultBlock can correct it.
    if (Kind == KindDefaultBlock && !Dyn)
      St.DefaultUboLoads.insert(Call);
    for (ExtractElementInst *EE : Extracts) {
      EE->replaceAllUsesWith(B.CreateExtractElement(Call, EE->getIndexOperand()));
      St.EraseList.push_back(EE);
    }
    Out = Call;
    if (NeedWhole)
      Load->replaceAllUsesWith(Call);
    St.EraseList.push_back(Load);
    return true;
  }

  // Groups of leaves that share one row load.
  auto *VecLoad = dyn_cast<FixedVectorType>(LoadTy);
  size_t First = 0;
  while (First < Leaves.size()) {
    // Consecutive leaves form a group if their offsets fall into the same unit of A bytes. Four
    // floats at offsets 0 to 12 make one group at alignment 16, two at alignment 8 and four at
    // alignment 4.
    size_t Count = 1;
    // A dynamic address of narrow leaves says only at run time which word
    // and which bits each one takes: one row load each.
    if (A != 0 && !(Leaves[First].Ptr && AnyNarrow))
      while (First + Count < Leaves.size() &&
             Leaves[First + Count].Offset / A == Leaves[First].Offset / A)
        ++Count;
    // The first leaf stands for its group: its offset picks the row, and its type picks the row's
    // element type.
    const Leaf &L = Leaves[First];
    // Narrow leaves are read from integer rows.
    Type *V = isNarrow(L.Ty) ? St.I32 : L.Ty;
    unsigned ID = V->isFloatTy()        ? VI::vgpu_sized_fldc
                  : V->isIntegerTy(32) ? unsigned(VI::vgpu_sized_ildc)
                                       : 0;
    if (!ID)
      VGPU_UNREACHABLE("constant load of neither float nor i32");
    auto *RowTy = FixedVectorType::get(V, 4);
    Function *Decl = VI::getDeclaration(
        *St.M, ID, {RowTy, VI::OverloadType::pointerTo(PtrPointee, PtrAS)});
    Value *P = Base ? Base : ConstantPointerNull::get(PointerType::get(*St.Ctx, 0));
    Value *Row, *Byte = St.C[0], *Addr = nullptr;
    if (!L.Ptr) {
      // A static offset of 40 reads row 2; with a base pointer the byte operand is 32, the start
      // of that row.
      Row = B.getInt32(uint32_t(L.Offset >> 4));
      if (Base)
        Byte = B.getInt32(uint32_t(L.Offset) & ~15u);
    } else {
      // Addr already includes the offset of the group's first leaf, so later steps add only the
      // distance from that leaf.
      Addr = B.CreateAdd(ptrToInt32(L.Ptr, Load), B.getInt32(uint32_t(L.Offset)));
      Row = addressToOffset(*St.M, B.CreateLShr(Addr, 4), St.I32,
                            [&](Instruction *I) { B.Insert(I); });
      // The only case in which failure is returned to the caller; the other unsupported inputs
      // stop the pass.
      if (!Row)
        return false;
      if (auto *Sh = dyn_cast<BinaryOperator>(Row);
          Sh && Sh->getOpcode() == Instruction::LShr &&
          isa<ConstantInt>(Sh->getOperand(1)))
        if (Value *D = distributeShift(
                Sh->getOperand(0),
                unsigned(cast<ConstantInt>(Sh->getOperand(1))->getZExtValue()),
                DL, Load)) {
          // The rewritten row replaces the shift, which is erased at once if nothing else uses it.
          // This must happen before Row goes into the pointer below, or the shift would gain a new
          // user.
          Row = D;
          if (Sh->use_empty())
            Sh->eraseFromParent();
        }
      if (Base)
        P = B.CreateIntToPtr(
            B.CreateAdd(B.CreatePtrToInt(Base, St.I32), B.CreateShl(Row, 4)),
            PointerType::get(*St.Ctx, PtrAS));
    }
    CallInst *Call = B.CreateCall(
        Decl, {P, Row, KindArg, Byte, B.getInt32(R.word3), B.getInt32(R.word5),
               BindArg, Last});
    St.markNoUnwind(Call);
    CopyUniform(Call);
    if (Kind == KindDefaultBlock && !Dyn)
      St.DefaultUboLoads.insert(Call);
    // The dword of a leaf within its row. Static offset 40 gives (40 >> 2) & 3 = 2. A dynamic one
    // takes bits 2 and 3 of Addr and adds the leaf's position in the group.
    auto Component = [&](size_t LeafIndex, bool Static) -> Value * {
      if (!L.Ptr || Static)
        return B.getInt32((uint32_t(Leaves[LeafIndex].Offset) >> 2) & 3);
      return B.CreateAdd(B.CreateLShr(B.CreateAnd(Addr, 15), 2),
                         B.getInt32(uint32_t(LeafIndex - First)));
    };
    // Leaf I of the group as its own type.
    auto LeafValue = [&](size_t I, bool Static) -> Value * {
      const Leaf &Li = Leaves[I];
      Value *Word = B.CreateExtractElement(Call, Component(I, Static));
      Value *Shift;
      // The shift counts bits from the start of the word: byte offset 6 gives 16, and a boolean at
      // byte 1, bit 2 gives 10.
      if (!L.Ptr || Static)
        Shift = B.getInt32((uint32_t(Li.Offset) & 3) * 8 + Li.Bit);
      else if (isNarrow(Li.Ty)) {
        // The byte within the word comes from the address at run time. Addr is exact for this
        // leaf, because narrow leaves with a dynamic address form groups of one.
        Shift = B.CreateShl(B.CreateAnd(Addr, 3), 3);
        if (Li.Bit)
          Shift = B.CreateAdd(Shift, B.getInt32(Li.Bit));
      } else
        Shift = St.C[0];
      return leafFromWord(B, Word, Shift, Li.Ty);
    };
    bool Taken = false;
    if (NeedWhole) {
      // If the row is already the loaded vector, it is used as it stands and nothing has to be
      // rebuilt.
      if (Count == 4 && VecLoad && VecLoad->getNumElements() == 4 &&
          VecLoad->getElementType() == V) {
        Whole = Call;
      } else {
        for (size_t I = First; I < First + Count; ++I) {
          Value *E = LeafValue(I, false);
          if (!LoadTy->isAggregateType() && !LoadTy->isVectorTy()) {
            if (E->getType() != LoadTy)
              VGPU_UNREACHABLE("scalar constant load of another type");
            Whole = E;
          } else {
            Whole = insertLeaf(B, Whole, Leaves[I].Path, E);
          }
        }
      }
      Taken = true;
    }
    for (ExtractElementInst *EE : Extracts) {
      // The element index serves as leaf index. Extracts that belong to another group are left for
      // the round that loads it.
      uint64_t Idx = cast<ConstantInt>(EE->getIndexOperand())->getZExtValue();
      if (Idx < First || Idx >= First + Count)
        continue;
      // At alignment 16 the dynamic part cannot move an element within its row, so the component
      // follows from the constant offset alone and no run-time arithmetic is needed.
      EE->replaceAllUsesWith(LeafValue(size_t(Idx), A == 16 && !AnyNarrow));
      St.EraseList.push_back(EE);
      Taken = true;
    }
    // A row that no one took is queued for erasure. Such a call may also be in DefaultUboLoads, so
    // it can be in both collections at once.
    if (!Taken)
      St.EraseList.push_back(Call);
    First += Count;
  }
  Out = Whole;
  if (NeedWhole)
    Load->replaceAllUsesWith(Whole);
  St.EraseList.push_back(Load);

  if (Kind == KindMarksProgram) {
    auto *Meta = St.M->getNamedGlobal(contract::DXMetaInfo);
    auto *Init = Meta ? dyn_cast_or_null<ConstantDataVector>(
                            Meta->hasInitializer() ? Meta->getInitializer() : nullptr)
                      : nullptr;
    // An all-zero initializer is not a ConstantDataVector, so it is accepted separately and the
    // words keep their initial zeros.
    if (!Init && !(Meta && Meta->hasInitializer() &&
                   isa<ConstantAggregateZero>(Meta->getInitializer())))
      VGPU_UNREACHABLE("program mark without __vorx_DXMetaInfo");
    auto *VT = cast<FixedVectorType>(Meta->getValueType());
    SmallVector<uint32_t, 42> Words(VT->getNumElements(), 0);
    if (Init)
      for (unsigned I = 0; I < Words.size(); ++I)
        Words[I] = uint32_t(Init->getElementAsInteger(I));
    if (Words.size() <= contract::DXMetaInfoUsageWord)
      VGPU_UNREACHABLE("__vorx_DXMetaInfo too short");
    // The bit is set with an or, so further loads of this kind leave the same words. The
    // initializer is replaced as a whole, since constants cannot be edited.
    Words[contract::DXMetaInfoUsageWord] |= 1u << 6;
    Meta->setInitializer(ConstantDataVector::get(*St.Ctx, ArrayRef(Words)));
  }
  return true;
}

// Writes the final size of the default block to everything that recorded it early. It has to run
// after the last findCbLocation that can place a member, as each placement makes the block larger.
void LowerNamedPointers::finishDefaultBlock() {
  State &St = *S;
  // Operand 5 is the size operand in both the dynamic and the row form, so one index serves all
  // remembered calls.
  for (CallInst *Call : St.DefaultUboLoads)
    Call->setArgOperand(5, ConstantInt::get(St.I32, St.DefaultUboSize));
  if (NamedMDNode *List = St.M->getNamedMetadata(contract::CbLocations))
    for (unsigned I = 0, E = List->getNumOperands(); I < E; ++I) {
      CbRecord R;
      if (!decodeNamedPointer(List->getOperand(I), R) ||
          (R.word1 & ~DynamicIndexBit) != KindDefaultBlock)
        continue;
      // Each default-block record gets the total size, including members that were placed first,
      // when the block was still small.
      R.word5 = St.DefaultUboSize;
      MDNode *New = cbNode(*St.Ctx, R);
      List->setOperand(I, New);
      // The caches follow the list, but only for globals they already know; no new entries are
      // made here.
      if (St.CbNodes.count(R.value))
        St.CbNodes[R.value] = New;
      if (auto It = St.CbRecords.find(R.value); It != St.CbRecords.end())
        It->second.word5 = St.DefaultUboSize;
    }
  // Each call appends another size node, so running this twice on a module would leave two
  // entries.
  St.M->getOrInsertNamedMetadata(contract::DefaultUboSize)
      ->addOperand(MDNode::get(*St.Ctx, {ConstantAsMetadata::get(ConstantInt::get(
                                            St.I32, St.DefaultUboSize))}));
}
