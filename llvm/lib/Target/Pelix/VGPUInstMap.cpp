//===- VGPUInstMap.cpp - Component records and the block-rewrite frame ----===//

#include "VGPUInstMap.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include <string>

using namespace llvm;
using namespace llvm::VGPU;

// ---------------------------------------------------------------------------
// Shared helpers.

void VGPU::hoistPHIsToBlockStart(BasicBlock &BB) {
  PHINode *Last = nullptr;
  for (Instruction &I : BB)
    if (auto *PN = dyn_cast<PHINode>(&I))
      Last = PN;
  if (!Last)
    return;
  // The instructions to move are gathered first because moveAfter relinks the very list this loop
  // walks. For A, phi1, B, phi2, C it gathers A and B, and the block ends as phi1, phi2, A, B, C.
  SmallVector<Instruction *, 8> Before;
  for (Instruction &I : BB) {
    if (&I == Last)
      break;
    if (!isa<PHINode>(I))
      Before.push_back(&I);
  }
  Instruction *After = Last;
  for (Instruction *I : Before) {
    I->moveAfter(After);
    After = I;
  }
}

Function *VGPU::getOrDeclareFunction(Module &M, const char *Name,
                                     FunctionType *FT) {
  // The lookup goes by name alone and FT is not compared with the function found, so a name has to
  // spell out its types, as the names built in emitCombine do.
  if (Function *F = M.getFunction(Name))
    return F;
  Function *F = Function::Create(FT, GlobalValue::ExternalLinkage, Name, &M);
  vgpu::attachIntrinsicAttributes(*F);
  return F;
}

// ---------------------------------------------------------------------------
// Records.

void VGPUInstMap::clear(Value *Original) {
  for (Value *&C : Components)
    C = nullptr;
  Whole = LastCombine = nullptr;
  Orig = Original;
  LastBlock = nullptr;
  LastInst = nullptr;
  // -1 lies below every component index, so the first instruction stored through set becomes the
  // latest one, even at index 0.
  LastIndex = -1;
  IsPlaceholder = IsScalar = WholeIsMap = InvolvesI64 = false;
}

Value *VGPUInstMap::get(unsigned I) const {
  if (I >= NumSlots)
    LLVMAssert("component index of 32 or more", "VGPUInstMap", __LINE__);
  return Components[IsScalar ? 0 : I];
}

Value *VGPUInstMap::scalar() const {
  if (!IsScalar)
    LLVMAssert("scalar access to a record that is not scalar", "VGPUInstMap",
               __LINE__);
  return Components[0];
}

void VGPUInstMap::setLatest(Instruction *I, int32_t Index) {
  LastInst = I;
  LastIndex = Index;
  LastBlock = I->getParent();
}

void VGPUInstMap::set(unsigned I, Value *V) {
  if (I >= NumSlots)
    LLVMAssert("component index of 32 or more", "VGPUInstMap", __LINE__);
  Components[I] = V;
  // Constants, arguments and null fill a slot without moving the insertion point, since they have
  // no position in a block. An index at or below the latest leaves it alone too, except slot 0 of
  // a scalar record, whose replacement becomes the new latest instruction.
  if (auto *Inst = dyn_cast_or_null<Instruction>(V))
    if (int32_t(I) > LastIndex || (IsScalar && I == 0))
      setLatest(Inst, int32_t(I));
}

void VGPUInstMap::extractComponents() {
  auto *VT = Orig ? dyn_cast<FixedVectorType>(Orig->getType()) : nullptr;
  if (!VT)
    LLVMAssert("component extraction of a value that is no vector",
               "VGPUInstMap", __LINE__);
  if (!LastBlock || !LastInst)
    LLVMAssert("component extraction without an insertion point",
               "VGPUInstMap", __LINE__);
  // The chain runs through After instead of rereading LastInst. Right after emitCombine built
  // Whole, LastIndex is 0, so set(0, E) does not advance LastInst and element 1 would otherwise
  // land ahead of element 0.
  Instruction *After = LastInst;
  IsScalar = false;
  Type *I32 = Type::getInt32Ty(Orig->getContext());
  for (unsigned I = 0, N = VT->getNumElements(); I != N; ++I) {
    auto *E = ExtractElementInst::Create(
        Whole, ConstantInt::get(I32, I),
        Orig->getName() + "_" + std::to_string(I));
    // Linking comes before set, which reads LastBlock from the instruction's parent.
    E->insertAfter(After);
    After = E;
    set(I, E);
  }
}

// ---------------------------------------------------------------------------
// The frame.

VGPUInstMapFrame::VGPUInstMapFrame(unsigned RingSize) {
  for (unsigned I = 0; I != RingSize; ++I)
    TempInstMaps.push_back(std::make_unique<VGPUInstMap>());
}

VGPUInstMapFrame::~VGPUInstMapFrame() { releasePendingUses(); }

size_t VGPUInstMapFrame::getAllocatedBytes() const {
  return InstMapAllocator.getTotalMemory() + PendingAllocator.getTotalMemory();
}

ComponentShape VGPUInstMapFrame::getComponentShape(Type *T) const {
  if (auto *VT = dyn_cast<FixedVectorType>(T))
    return {VT->getElementType(), VT->getNumElements()};
  return {T, 1};
}

void VGPUInstMapFrame::missingOriginal() {
  vgpu::raiseFatalError("VGPUScalarization exception");
}

VGPUInstMap *VGPUInstMapFrame::newInstMap(Value *Orig) {
  // The storage is given back in bulk by clearInstMaps, which runs no destructors, so a record
  // must not gain a member that owns heap memory.
  auto *R = new (InstMapAllocator.Allocate<VGPUInstMap>()) VGPUInstMap();
  R->Orig = Orig;
  return R;
}

VGPUInstMap &VGPUInstMapFrame::tempInstMap(unsigned NumOperands) {
  // A ring of 20 asked for 25 operands grows to 27; asked for 20 it stays as it is. A slot is
  // handed out again, and cleared, once the cursor has gone round, so a caller must not hold more
  // temporaries than the ring has slots.
  if (TempInstMaps.size() < NumOperands)
    while (TempInstMaps.size() < NumOperands + 2)
      TempInstMaps.push_back(std::make_unique<VGPUInstMap>());
  if (TempCursor >= TempInstMaps.size())
    TempCursor = 0;
  VGPUInstMap &R = *TempInstMaps[TempCursor];
  TempCursor = (TempCursor + 1) % TempInstMaps.size();
  R.clear(nullptr);
  return R;
}

PendingUses *VGPUInstMapFrame::beginPendingUses() {
  // Until endPendingUses files the list, repeated calls return the same one, so instructions
  // without forward references share a single allocation.
  if (PendingUses *P = SparePendingUses)
    return P;
  SparePendingUses = new (PendingAllocator.Allocate<PendingUses>()) PendingUses();
  return SparePendingUses;
}

void VGPUInstMapFrame::enter(Value *V, VGPUInstMap *R, PendingUses *P) {
  InstMapTable[V] = R;
  endPendingUses(P, R);
}

void VGPUInstMapFrame::endPendingUses(PendingUses *P, VGPUInstMap *R) {
  if (P->Uses.empty()) {
    SparePendingUses = P;
    return;
  }
  P->UserRecord = R;
  PendingList.push_back(P);
  SparePendingUses = nullptr;
}

void VGPUInstMapFrame::releasePendingUses() {
  // The lists live in a bump allocator, yet a SmallVector with more than four uses owns heap
  // memory. The destructors therefore have to run before Reset drops the storage.
  for (PendingUses *P : PendingList)
    P->~PendingUses();
  PendingList.clear();
  if (SparePendingUses)
    SparePendingUses->~PendingUses();
  SparePendingUses = nullptr;
  PendingAllocator.Reset();
}

BasicBlock *VGPUInstMapFrame::ensureNewBlock(BasicBlock &Like) {
  if (!CurNewBB)
    CurNewBB = BasicBlock::Create(Like.getContext(), Like.getName() + "_",
                                  Like.getParent(), RetNewBB);
  return CurNewBB;
}

Instruction *VGPUInstMapFrame::append(Instruction *I) {
  I->insertInto(CurNewBB, CurNewBB->end());
  return I;
}

void VGPUInstMapFrame::walkBlocks(Function &F,
                                  function_ref<void(Instruction &)> Visit) {
  // New blocks go to the end of the function, so reaching the first of them means the old blocks
  // are done. Once a returning block has its counterpart, later new blocks are inserted before
  // that one, which keeps it last.
  FirstNewBB = RetNewBB = nullptr;
  for (auto It = F.begin(); It != F.end() && &*It != FirstNewBB;) {
    BasicBlock &B = *It++;
    ensureNewBlock(B);
    if (!RetNewBB && isa<ReturnInst>(B.getTerminator()))
      RetNewBB = CurNewBB;
    if (!FirstNewBB)
      FirstNewBB = CurNewBB;
    // The handlers never touch the old instructions.
    for (Instruction &I : B)
      Visit(I);
    BlockPairs.push_back({&B, CurNewBB});
    CurNewBB = nullptr;
  }
}

Instruction *VGPUInstMapFrame::createCopy(Value *S) {
  Type *T = S->getType();
  // The result belongs to no block yet. The caller has to insert it before finishFunction, where
  // eraseFromParent needs a parent.
  Instruction *C = BinaryOperator::Create(
      T->isIntOrIntVectorTy() ? Instruction::Add : Instruction::FAdd, S,
      Constant::getNullValue(T));
  CopyInsts.push_back(C);
  return C;
}

bool VGPUInstMapFrame::isCopy(const Value *V) {
  // Recognition is by shape alone, a zero constant as the right operand; CopyInsts is not
  // consulted.
  auto *B = dyn_cast<BinaryOperator>(V);
  return B &&
         (B->getOpcode() == Instruction::Add ||
          B->getOpcode() == Instruction::FAdd) &&
         isa<Constant>(B->getOperand(1)) &&
         cast<Constant>(B->getOperand(1))->isNullValue();
}

CallInst *VGPUInstMapFrame::emitCombine(VGPUInstMap &R, unsigned Mode,
                                        unsigned Start, unsigned Count,
                                        bool Uniform, bool ReadOnly) {
  if (!R.LastBlock)
    LLVMAssert("combine over a record without a block", "VGPUInstMap",
               __LINE__);
  if (!R.LastInst)
    LLVMAssert("combine over a record without an instruction", "VGPUInstMap",
               __LINE__);
  if (!R.Orig) {
    missingOriginal();
    return nullptr;
  }
  ComponentShape S = getComponentShape(R.Orig->getType());
  Type *E = S.Element;
  unsigned N = S.Count;
  if (!Count)
    Count = N;
  std::string C = E->isIntegerTy() ? "i" : "f";
  std::string B = std::to_string(E->getScalarSizeInBits());
  LLVMContext &Ctx = E->getContext();
  SmallVector<Type *, 32> Params(Count, E);
  SmallVector<Value *, 32> Args;
  // Through get, a scalar record passes component 0 for every argument, and an index of 32 or more
  // is fatal.
  for (unsigned I = 0; I != Count; ++I)
    Args.push_back(R.get(Start + I));
  // Four components of a <4 x float> give llvm.vgpu.fcombine4.f32 in mode 0 and
  // llvm.vgpu.fcreate.map4.v4f32.f32 in mode 1.
  std::string Name;
  FunctionType *FT;
  if (Mode == 0) {
    Name = "llvm.vgpu." + C + "combine" + std::to_string(Count) + "." + C + B;
    FT = FunctionType::get(Type::getVoidTy(Ctx), Params, false);
  } else {
    Name = "llvm.vgpu." + C + "create.map" + std::to_string(Count) + ".v" +
           std::to_string(N) + C + B + "." + C + B;
    FT = FunctionType::get(FixedVectorType::get(E, N), Params, false);
  }
  Module &M = *R.LastBlock->getModule();
  Function *F = getOrDeclareFunction(M, Name.c_str(), FT);
  CallInst *Call = CallInst::Create(FT, F, Args);
  if (Mode == 1)
    Call->setName(R.Orig->getName() + "_v");
  Call->addFnAttr(Attribute::NoUnwind);
  Type *I32 = Type::getInt32Ty(Ctx);
  auto Zero = [&] {
    return MDNode::get(Ctx, ConstantAsMetadata::get(ConstantInt::get(I32, 0)));
  };
  if (Uniform)
    Call->setMetadata("uniform", Zero());
  if (ReadOnly)
    Call->setMetadata("read_only_global_uniform_load", Zero());
  // Placing the call after the latest component puts it below the instructions it reads, provided
  // that components were emitted in index order. A combine leaves LastInst as it was.
  Call->insertAfter(R.LastInst);
  if (Mode == 0) {
    R.LastCombine = Call;
  } else {
    R.Whole = Call;
    R.WholeIsMap = true;
    // From here get no longer repeats component 0, so lanes of a formerly scalar record that were
    // never set need extractComponents before they are read. Index 0 for the call lets components
    // from 1 up become the latest again.
    R.IsScalar = false;
    R.setLatest(Call, 0);
  }
  return Call;
}

void VGPUInstMapFrame::combineGroup(VGPUInstMap &R, unsigned I, unsigned N,
                                    unsigned G, bool Uniform, bool ReadOnly,
                                    bool FlagsOnTail) {
  if (I % G == G - 1)
    emitCombine(R, 0, I - G + 1, G, FlagsOnTail ? false : Uniform,
                FlagsOnTail ? false : ReadOnly);
  // The remainder test also matters for the call itself, because emitCombine takes a Count of 0 to
  // mean all components.
  if (I == N - 1 && N % G)
    emitCombine(R, 0, N - N % G, N % G, Uniform, ReadOnly);
}

void VGPUInstMapFrame::clearInstMaps() {
  // The table is emptied together with the allocator because its values point into that storage.
  InstMapTable.shrink_and_clear();
  InstMapAllocator.Reset();
}

void VGPUInstMapFrame::finishFunction(function_ref<void()> Resolve) {
  // Resolving comes first, while the old instructions, the records and the pending lists still
  // exist. PHIs are regrouped only afterwards, so that instructions placed between them by then
  // are moved as well.
  Resolve();
  for (auto &[Old, New] : BlockPairs)
    hoistPHIsToBlockStart(*New);
  for (Instruction *C : CopyInsts) {
    // The operand is read when the copy's turn comes, so chains fold in either order: an earlier
    // replacement has already rewritten it. An unnamed source inherits the copy's name, but
    // constants are left out.
    Value *Src = C->getOperand(0);
    C->replaceAllUsesWith(Src);
    if (!Src->hasName() && (isa<Instruction>(Src) || isa<Argument>(Src)))
      Src->takeName(C);
    C->eraseFromParent();
  }
  CopyInsts.clear();
  // This redirects the branches of old and new blocks alike, so the old terminators now list new
  // blocks as successors.
  for (auto &[Old, New] : BlockPairs)
    Old->replaceAllUsesWith(New);
  // PHI incoming blocks are not uses and escape the replacement above. The step finds the PHIs
  // through the successors of the old terminator, so it must follow that replacement and precede
  // the dropping of references.
  for (auto &[Old, New] : BlockPairs)
    Old->replaceSuccessorsPhiUsesWith(New);
  // Old instructions may refer to each other across blocks and in cycles; with their operands
  // dropped, the blocks can be erased in any order.
  for (auto &[Old, New] : BlockPairs)
    for (Instruction &I : *Old)
      I.dropAllReferences();
  // A use that no handler rewired would dangle once its block is gone.
  for (auto &[Old, New] : BlockPairs)
    for (Instruction &I : *Old)
      if (!I.use_empty())
        I.replaceAllUsesWith(PoisonValue::get(I.getType()));
  for (auto It = BlockPairs.rbegin(); It != BlockPairs.rend(); ++It) {
    // The name is copied out before the erase and given afterwards, when it is free again; set
    // earlier, it would get a suffix to stay unique.
    std::string Name = It->first->getName().str();
    It->first->eraseFromParent();
    It->second->setName(Name);
  }
  BlockPairs.clear();
  // Pending lists point at records through UserRecord, so they are released before the records.
  releasePendingUses();
  clearInstMaps();
}
