//===- VGPUBreakComplexExpr.cpp - Constant expressions and 64-bit addresses ===//

#include "VGPUBreakComplexExpr.h"

#include "VGPUBreakComplexExprUtils.h"
#include "VGPUShaderKind.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "llvm/CodeGen/TargetLowering.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"
#include "llvm/Target/TargetMachine.h"

#include <mutex>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

// Rewrites constant expressions into instructions and, where pointers of address space 1 have 64
// bits, reshapes address arithmetic into intrinsic calls or integer operations. runOnFunction sets
// the module, function and data layout that the other methods read, then runs whole-function
// sweeps in a fixed order. Each sweep applies one rewrite method to one instruction at a time. The
// rewrites erase instructions while the sweep is walking, and the shared member Next keeps the
// walk on a live one.
char VGPUBreakComplexExpr::ID = 0;

VGPUBreakComplexExpr::VGPUBreakComplexExpr() : FunctionPass(ID) {}

VGPUBreakComplexExpr::VGPUBreakComplexExpr(const TargetLowering *L, unsigned W)
    : FunctionPass(ID), TL(L), Word(W) {}

StringRef VGPUBreakComplexExpr::getPassName() const {
  return "Break Complex Expressions for VGPU";
}

// Requests no analysis and declares none preserved, which fits a pass that replaces and erases
// instructions.
void VGPUBreakComplexExpr::getAnalysisUsage(AnalysisUsage &) const {}

unsigned VGPUBreakComplexExpr::pointerBits(unsigned AS) const {
  return DL->getPointerSizeInBits(AS);
}

// Applies one rewrite to each instruction and reports whether any of them changed the code. A
// rewrite may erase the instruction it is given; if it erases the following one as well, it must
// first move Next on.
bool VGPUBreakComplexExpr::sweep(
    Function &F, bool (VGPUBreakComplexExpr::*Rewrite)(Instruction *)) {
  bool Changed = false;
  for (BasicBlock &BB : F)
    for (auto It = BB.begin(); It != BB.end();) {
      Instruction *I = &*It++;
      Next = It == BB.end() ? nullptr : &*It;
      Changed |= (this->*Rewrite)(I);
      if (Next)
        It = Next->getIterator();
      else
        It = BB.end();
    }
  // Cleared so that no pointer into the function remains after the walk.
  Next = nullptr;
  return Changed;
}

// Modules outside the four kinds tested are left alone. For the others the constant expressions
// are broken up first, so that the sweeps find address arithmetic as instructions.
bool VGPUBreakComplexExpr::runOnFunction(Function &F) {
  Mod = F.getParent();
  Func = &F;
  if (!VGPU::isLang7Kind7(*Mod) && !VGPU::isLang7Kind14(*Mod) &&
      !VGPU::isKind15(*Mod) && !VGPU::isShaderKindInMidSet(*Mod))
    return false;
  Language = VGPU::getShaderLanguage(*Mod);
  Kind = VGPU::getShaderKind(*Mod);
  // The module's layout; a module without one takes the layout of the
  // target lowering's machine (the request's layout names the 64-bit spaces,
  // the machine's default does not).
  if (TL && !TargetLayout)
    TargetLayout.emplace(TL->getTargetMachine().createDataLayout());
  // Must be set before pointerBits is called, since that reads DL. The target's layout is kept in
  // a member and built at most once for this pass object.
  DL = Mod->getDataLayoutStr().empty() && TargetLayout ? &*TargetLayout
                                                       : &Mod->getDataLayout();
  bool Changed = false;
  VGPU::InstructionWorklist W;
  for (BasicBlock &BB : F)
    for (auto It = BB.begin(); It != BB.end();) {
      Instruction *I = &*It++;
      W.push(I);
      while (Instruction *X = W.pop())
        Changed |= VGPU::breakConstantExpressions(X, W);
    }
  // The address rewrites depend on the pointer width of space 1. At any other width the work ends
  // with the constant expressions.
  if (pointerBits(1) == 64) {
    if (!VGPU::isKind15(*Mod)) {
      // The context's triple, else the module's.
      vgpu::VGPUTriple T(Mod->getTargetTriple());
      if (!vgpu::getTargetTriple(Mod->getContext()).empty())
        T = vgpu::getTargetTriple(Mod->getContext());
      // Compares the bits of the chip ID from 24 upwards, so 0x05000000 is the lowest ID that
      // passes.
      if (T.isGPUTarget() && (T.getChipID() >> 24) >= 5)
        Changed |= sweep(F, &VGPUBreakComplexExpr::convertToIndexedGlobalAccess);
      // Has to follow the indexed sweep: it replaces the GEPs that loads and stores use by calls,
      // and convertToIndexedGlobalAccess needs to see the GEP itself as the address.
      Changed |= sweep(F, &VGPUBreakComplexExpr::legalizeAddressComputation);
    } else {
      Changed |= sweep(F, &VGPUBreakComplexExpr::replaceAdd64);
    }
  }
  return Changed;
}

// Replaces a scalar i64 add by the add intrinsic, with the two operands exchanged, which leaves
// the sum the same. Vector adds fail the type test.
bool VGPUBreakComplexExpr::replaceAdd64(Instruction *I) {
  if (I->getOpcode() != Instruction::Add || !I->getType()->isIntegerTy(64))
    return false;
  IRBuilder<> B(I);
  Function *F = VI::getDeclaration(*Mod, VI::vgpu_add64);
  Value *Sum = B.CreateCall(F, {I->getOperand(1), I->getOperand(0)});
  I->replaceAllUsesWith(Sum);
  I->eraseFromParent();
  return true;
}

// ---------------------------------------------------------------------------
// Indexed global access.

bool VGPUBreakComplexExpr::convertToIndexedGlobalAccess(Instruction *I) {
  // Turns a non-atomic load or store through a GEP into an intrinsic call that takes the base
  // address and the element index separately.
  auto *LI = dyn_cast<LoadInst>(I);
  auto *SI = dyn_cast<StoreInst>(I);
  if ((!LI && !SI) || (LI && LI->isAtomic()) || (SI && SI->isAtomic()))
    return false;
  Value *Addr = LI ? LI->getPointerOperand() : SI->getPointerOperand();
  // The access must be the GEP's one use, because the GEP is erased at the end.
  auto *G = dyn_cast<GetElementPtrInst>(Addr);
  if (!G || !G->hasOneUse() || G->getNumIndices() == 0)
    return false;
  auto *BT = dyn_cast<PointerType>(G->getPointerOperandType());
  if (BT && BT->getAddressSpace() != 1)
    return false;
  Type *AT = LI ? LI->getType() : SI->getValueOperand()->getType();
  Type *E = AT->getScalarType();
  auto *VT = dyn_cast<FixedVectorType>(AT);
  // Accepts i32 alone, or vectors of 1, 2 or 4 elements of i32 or float. A scalar float does not
  // qualify.
  bool Qualifies =
      VT ? ((VT->getNumElements() == 1 || VT->getNumElements() == 2 ||
             VT->getNumElements() == 4) &&
            (E->isIntegerTy(32) || E->isFloatTy()))
         : E->isIntegerTy(32);
  if (!Qualifies)
    return false;
  Value *Index = *(G->idx_end() - 1);
  // A 64-bit index passes if it is a zero or sign extension, whose source is used in its place. A
  // 64-bit constant is no cast and is rejected.
  if (Index->getType()->isIntegerTy(64)) {
    auto *Ext = dyn_cast<CastInst>(Index);
    if (!Ext || (!isa<ZExtInst>(Ext) && !isa<SExtInst>(Ext)))
      return false;
    Index = Ext->getOperand(0);
  }
  // The intrinsics take a 32-bit element index.
  if (!Index->getType()->isIntegerTy(32))
    return false;
  // The shorter address must point at what the last index steps over, and
  // that must be the accessed value.
  SmallVector<Value *, 4> Front(G->idx_begin(), G->idx_end() - 1);
  Type *Reached = Front.empty()
                      ? G->getSourceElementType()
                      : GetElementPtrInst::getIndexedType(G->getSourceElementType(),
                                                          Front);
  // The shorter GEP is created before the check so that its type can be compared; on failure it is
  // erased again and the code is as it was. "gep i32, p, i" passes, with no index left and i32 on
  // both sides. "gep [8 x i32], p, 0, i" fails, because the shorter one reaches the whole array.
  GetElementPtrInst *Short = GetElementPtrInst::Create(
      G->getSourceElementType(), G->getPointerOperand(), Front, "",
      G->getIterator());
  Short->setIsInBounds(G->isInBounds());
  Short->setDebugLoc(G->getDebugLoc());
  if (Short->getType() != G->getType() || Reached != G->getResultElementType() ||
      G->getResultElementType() != AT) {
    Short->eraseFromParent();
    return false;
  }
  if (!E->isIntegerTy() && !E->isFloatingPointTy())
    LLVMAssert("an indexed access of neither integer nor float elements",
               __FILE__, __LINE__);
  bool Int = E->isIntegerTy();
  LLVMContext &Ctx = I->getContext();
  Type *I32 = Type::getInt32Ty(Ctx);
  // The element count of the access, 1 for a scalar.
  Constant *N = ConstantInt::get(I32, VT ? VT->getNumElements() : 1);
  Constant *Zero = ConstantInt::get(I32, 0);
  VI::OverloadType PT(Short->getType(), AT);
  IRBuilder<> B(I);
  if (LI) {
    Function *F = VI::getDeclaration(*Mod, Int ? VI::vgpu_ildga : VI::vgpu_fldga,
                                     {AT, PT});
    Value *Call = B.CreateCall(F, {Short, Index, N, Zero});
    I->replaceAllUsesWith(Call);
  } else {
    Function *F = VI::getDeclaration(*Mod, Int ? VI::vgpu_stga : VI::vgpu_fstga,
                                     {AT, PT});
    B.CreateCall(F, {SI->getValueOperand(), Short, Index, N, Zero});
  }
  if (Next == I)
    Next = I->getNextNode();
  I->eraseFromParent();
  if (Next == G)
    Next = G->getNextNode();
  G->replaceAllUsesWith(Short);
  G->eraseFromParent();
  return true;
}

// ---------------------------------------------------------------------------
// Address computation.

namespace {

bool isNullPointer(const Value *V) { return isa<ConstantPointerNull>(V); }

// Chooses by the type it is given: a pointer to space 0 or 3 selects the private or local form,
// and anything else, non-pointers included, the general one.
unsigned calcIntrinsicFor(Type *T) {
  if (auto *PT = dyn_cast<PointerType>(T)) {
    if (PT->getAddressSpace() == 0)
      return VI::vgpu_private_addr_calc;
    if (PT->getAddressSpace() == 3)
      return VI::vgpu_local_addr_calc;
  }
  return VI::vgpu_calc_addr;
}

// The same choice, made from an address space number.
unsigned calcIntrinsicForSpace(unsigned AS) {
  return AS == 3 ? VI::vgpu_local_addr_calc
         : AS == 0 ? VI::vgpu_private_addr_calc
                   : VI::vgpu_calc_addr;
}

} // namespace

// Splits a GEP into base and offset joined by an address intrinsic, or passes it to
// expandGEPToInteger when its indices or types do not suit that form. Pointers of 32 bits stay as
// they are, except in modules that isLang7Kind14 accepts, where the expansion comes before that
// test.
bool VGPUBreakComplexExpr::legalizeGEP(Instruction *I) {
  auto *G = cast<GetElementPtrInst>(I);
  if (VGPU::isLang7Kind14(*Mod))
    return expandGEPToInteger(I);
  if (!G->getType()->isPointerTy())
    return false;
  unsigned AS = G->getPointerAddressSpace();
  if (pointerBits(AS) == 32)
    return false;
  // One 64-bit index is enough to send the whole GEP to the integer form.
  for (Value *Idx : G->indices())
    if (Idx->getType()->getScalarSizeInBits() == 64)
      return expandGEPToInteger(I);
  Value *Base = G->getPointerOperand();
  // A null base leaves nothing to split off. The GEPs rewritten below have one too, so they would
  // not be split again.
  if (isNullPointer(Base))
    return false;
  // The pointee is the source element type; an array base steps over its
  // elements.
  Type *Pointee = G->getSourceElementType();
  if (auto *AT = dyn_cast<ArrayType>(Pointee))
    Pointee = AT->getElementType();
  unsigned Id;
  if (!Pointee->isStructTy()) {
    if (Pointee->isArrayTy())
      return expandGEPToInteger(I);
    Id = VI::vgpu_calc_addr;
  } else {
    Type *P = G->getResultElementType();
    Type *Target;
    // For a structure result the first field decides: the intrinsic comes from the field's own
    // type, while the check below looks at its element type if it is an array.
    if (auto *ST = dyn_cast<StructType>(P)) {
      if (ST->getNumElements() == 0)
        LLVMAssert("a structure without elements", __FILE__, __LINE__);
      Type *F = ST->getElementType(0);
      Target = isa<ArrayType>(F) ? F->getArrayElementType() : F;
      Id = calcIntrinsicFor(F);
    } else {
      Target = P;
      Id = calcIntrinsicFor(P);
    }
    if (Target->isStructTy() || Target->isArrayTy())
      return expandGEPToInteger(I);
  }
  Type *T = G->getType();
  Function *F = VI::getDeclaration(*Mod, Id, {T, T, T});
  // The call takes the old base and G, and G then loses its base. "gep i32, p, 3" becomes a step
  // of 12 bytes from null, which the call combines with p.
  CallInst *Call = CallInst::Create(F, {Base, G});
  Call->insertAfter(G);
  if (Instruction *After = Call->getNextNode())
    Call->setDebugLoc(After->getDebugLoc());
  // The call itself must keep G as its operand; replacing that use as well would make the call its
  // own argument.
  G->replaceUsesWithIf(Call, [Call](Use &U) { return U.getUser() != Call; });
  G->setOperand(0, ConstantPointerNull::get(cast<PointerType>(Base->getType())));
  // An in-bounds step from null would be poison.
  G->setIsInBounds(false);
  return true;
}

// Dispatches on the kind of instruction: GEPs, integer-to-pointer casts of a sum, pointer
// comparisons, and pointer PHIs and selects. The last three are redone on integers. GEPs that
// carry one of the listed metadata kinds are skipped.
bool VGPUBreakComplexExpr::legalizeAddressComputation(Instruction *I) {
  if (isa<GetElementPtrInst>(I)) {
    for (const char *Kind : {"promote.to.buffer", "tbaa", "prof", "fpmath"})
      if (I->getMetadata(Kind))
        return false;
    return legalizeGEP(I);
  }
  LLVMContext &Ctx = I->getContext();
  if (auto *ITP = dyn_cast<IntToPtrInst>(I)) {
    unsigned AS = ITP->getType()->getPointerAddressSpace();
    if (pointerBits(AS) == 32)
      return false;
    // An Operator covers both an add instruction and an add in a constant expression.
    auto *Add = dyn_cast<Operator>(ITP->getOperand(0));
    if (!Add || Add->getOpcode() != Instruction::Add)
      return false;
    // The constant may be on either side of the add; V is the other operand. Without a constant
    // the cast stays.
    ConstantInt *C = dyn_cast<ConstantInt>(Add->getOperand(0));
    Value *V = Add->getOperand(1);
    if (!C) {
      C = dyn_cast<ConstantInt>(Add->getOperand(1));
      V = Add->getOperand(0);
    }
    if (!C)
      return false;
    Type *T = ITP->getType();
    IRBuilder<> B(ITP);
    // "inttoptr (add x, 16)" becomes the address intrinsic applied to x and 16, each cast to the
    // pointer type.
    Value *VP = B.CreateIntToPtr(V, T);
    Constant *CP = ConstantExpr::getIntToPtr(C, T);
    Function *F = VI::getDeclaration(*Mod, calcIntrinsicForSpace(AS), {T, T, T});
    Value *Call = B.CreateCall(F, {VP, CP});
    ITP->replaceAllUsesWith(Call);
    ITP->eraseFromParent();
    // The add goes too once the cast was its last user, and Next is moved off it first.
    if (auto *AddI = dyn_cast<Instruction>(Add))
      if (AddI->use_empty()) {
        if (Next == AddI)
          Next = AddI->getNextNode();
        AddI->eraseFromParent();
      }
    return true;
  }
  if (auto *Cmp = dyn_cast<ICmpInst>(I)) {
    auto *PT = dyn_cast<PointerType>(Cmp->getOperand(0)->getType());
    if (!PT || !VGPU::isLang7Kind7(*Mod))
      return false;
    unsigned AS = PT->getAddressSpace();
    bool Narrow = AS == 0 || AS == 3;
    Type *IT = Narrow ? Type::getInt32Ty(Ctx) : DL->getIntPtrType(Ctx, AS);
    IRBuilder<> B(Cmp);
    Value *L = B.CreatePtrToInt(Cmp->getOperand(0), IT);
    Value *R = Cmp->getOperand(1);
    // Null on the right has its own integer value per space: all ones in spaces 0 and 3, zero
    // elsewhere. An equality test of a space 3 pointer with null thus compares an i32 with -1.
    if (isNullPointer(R))
      R = Narrow ? ConstantInt::getAllOnesValue(IT) : ConstantInt::get(IT, 0);
    else
      R = B.CreatePtrToInt(R, IT);
    Value *New = B.CreateICmp(Cmp->getPredicate(), L, R);
    Cmp->replaceAllUsesWith(New);
    Cmp->eraseFromParent();
    return true;
  }
  // Builds an integer PHI beside the pointer PHI. Each incoming pointer is converted at a place
  // that depends on what it is, since the integer must be available at the end of its incoming
  // block.
  if (auto *PN = dyn_cast<PHINode>(I)) {
    if (!PN->getType()->isPointerTy() || PN->getNumIncomingValues() == 0)
      return false;
    unsigned AS = PN->getType()->getPointerAddressSpace();
    Type *IT = DL->getIntPtrType(Ctx, AS);
    PHINode *New = PHINode::Create(IT, PN->getNumIncomingValues(), "",
                                   PN->getIterator());
    BasicBlock &Entry = Func->getEntryBlock();
    for (unsigned K = 0, E = PN->getNumIncomingValues(); K != E; ++K) {
      Value *V = PN->getIncomingValue(K);
      BasicBlock *From = PN->getIncomingBlock(K);
      BasicBlock::iterator At;
      // An instruction's value is converted right behind it. For a PHI the conversion waits until
      // after the block's PHI group, which must stay unbroken.
      if (auto *VI = dyn_cast<Instruction>(V))
        At = isa<PHINode>(VI) ? VI->getParent()->getFirstInsertionPt()
                              : std::next(VI->getIterator());
      else if (isa<Argument>(V) || isa<GlobalVariable>(V))
        At = Entry.getFirstInsertionPt();
      else if (isNullPointer(V))
        At = From->getFirstInsertionPt();
      else if (isa<Constant>(V))
        At = From->getTerminator()->getIterator();
      else
        LLVMAssert("an incoming pointer of an unexpected kind", __FILE__,
                   __LINE__);
      New->addIncoming(new PtrToIntInst(V, IT, "", At), From);
    }
    // Placed directly after the PHIs, ahead of the block's other instructions, so that it comes
    // before the uses it takes over.
    auto *Back = new IntToPtrInst(New, PN->getType(), "",
                                  PN->getParent()->getFirstNonPHIIt());
    PN->replaceAllUsesWith(Back);
    PN->eraseFromParent();
    return true;
  }
  if (auto *Sel = dyn_cast<SelectInst>(I)) {
    if (!Sel->getType()->isPointerTy())
      return false;
    Type *IT = Type::getIntNTy(Ctx, pointerBits(Sel->getType()->getPointerAddressSpace()));
    // The condition is kept; the two pointers go through integers of the pointer's width and the
    // chosen one is cast back.
    IRBuilder<> B(Sel);
    Value *A = B.CreatePtrToInt(Sel->getTrueValue(), IT);
    Value *C = B.CreatePtrToInt(Sel->getFalseValue(), IT);
    Value *S = B.CreateSelect(Sel->getCondition(), A, C);
    Value *Back = B.CreateIntToPtr(S, Sel->getType());
    Sel->replaceAllUsesWith(Back);
    Sel->eraseFromParent();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Integer address arithmetic.

bool VGPUBreakComplexExpr::expandGEPToInteger(Instruction *I) {
  // Computes the GEP as pointer integer plus byte offset. Constant parts before the first variable
  // index are summed at compile time, and the rest is emitted as multiplications and additions.
  auto *G = dyn_cast<GetElementPtrInst>(I);
  if (!G || !G->getType()->isPointerTy())
    return false;
  LLVMContext &Ctx = I->getContext();
  Value *Base = G->getPointerOperand();
  // With no offset at all the result is the base itself, so a cast to the same type replaces the
  // GEP.
  if (G->hasAllZeroIndices()) {
    auto *Cast = new BitCastInst(Base, G->getType(), G->getName(), G->getIterator());
    G->replaceAllUsesWith(Cast);
    G->eraseFromParent();
    return true;
  }
  IRBuilder<> B(G);
  Type *I64 = Type::getInt64Ty(Ctx);
  // Widths meet at 64 bits; indices are signed.
  auto Widen = [&](Value *V) {
    return V->getType()->isIntegerTy(64) ? V : B.CreateSExt(V, I64);
  };
  // Equal types are added as they are; if they differ, both sides are brought to 64 bits.
  auto Combine = [&](Value *Run, Value *Part) -> Value * {
    if (Run->getType() != Part->getType()) {
      Run = Widen(Run);
      Part = Widen(Part);
    }
    return B.CreateAdd(Run, Part);
  };
  // Run stays null until the first variable index; up to then offsets collect in ConstSum. For a
  // structure {i32, [8 x i32]} with indices 0, 1 and an i32 i, ConstSum reaches 4 and Run becomes
  // i * 4, widened, plus 4. With i = 3 the offset is 16.
  uint64_t ConstSum = 0;
  Value *Run = nullptr;
  Type *Cur = G->getSourceElementType();
  bool First = true;
  for (Value *Idx : G->indices()) {
    Type *IT = Idx->getType();
    Value *Part = nullptr;
    uint64_t ConstPart = 0;
    bool IsConst = false;
    // The first index steps over whole source elements even if these are structures; field offsets
    // apply from the second index on.
    if (!First && Cur->isStructTy()) {
      auto *C = dyn_cast<ConstantInt>(Idx);
      if (!C)
        LLVMAssert("a structure index that is no constant", __FILE__, __LINE__);
      auto *ST = cast<StructType>(Cur);
      if (C->getZExtValue() >= ST->getNumElements())
        LLVMAssert("a structure field out of range", __FILE__, __LINE__);
      unsigned Field = unsigned(C->getZExtValue());
      ConstPart = DL->getStructLayout(ST)->getElementOffset(Field);
      IsConst = true;
      Cur = ST->getElementType(Field);
    } else {
      Type *Elt = First ? Cur : Cur->isArrayTy() ? Cur->getArrayElementType()
                                                  : cast<VectorType>(Cur)->getElementType();
      uint64_t Size = DL->getTypeAllocSize(Elt).getFixedValue();
      if (auto *C = dyn_cast<ConstantInt>(Idx)) {
        // Sign-extended before the multiplication, so a negative constant steps backwards in
        // wrapping 64-bit arithmetic: -1 over 4-byte elements adds -4.
        ConstPart = uint64_t(C->getSExtValue()) * Size;
        IsConst = true;
      } else {
        Part = B.CreateMul(Idx, ConstantInt::get(IT, Size));
      }
      Cur = Elt;
    }
    First = false;
    if (IsConst && !Run) {
      ConstSum += ConstPart;
      continue;
    }
    if (!Run) {
      Run = ConstSum ? Combine(Part, ConstantInt::get(I64, ConstSum)) : Part;
      continue;
    }
    if (IsConst) {
      // A zero offset after the first variable index would add nothing, so no instruction is made
      // for it.
      if (!ConstPart)
        continue;
      Part = ConstantInt::get(IT->isIntegerTy() ? IT : I64, ConstPart);
    }
    Run = Combine(Run, Part);
  }
  // All indices were constant, so the offset is the collected sum alone.
  if (!Run)
    Run = ConstantInt::get(I64, ConstSum);
  unsigned W = pointerBits(G->getPointerAddressSpace());
  if (W != 32 && W != 64)
    LLVMAssert("a pointer integer of neither 32 nor 64 bits", __FILE__, __LINE__);
  Type *PIT = Type::getIntNTy(Ctx, W);
  Value *P = B.CreatePtrToInt(Base, PIT);
  unsigned OW = Run->getType()->getIntegerBitWidth();
  // A 64-bit pointer takes a narrower offset sign-extended, which keeps negative steps negative.
  // With a 32-bit pointer the offset may also have to be cut down.
  if (OW != W)
    Run = W == 64 ? B.CreateSExt(Run, PIT) : B.CreateSExtOrTrunc(Run, PIT);
  Value *Sum = B.CreateAdd(P, Run);
  Value *Back = B.CreateIntToPtr(Sum, G->getType());
  G->replaceAllUsesWith(Back);
  G->eraseFromParent();
  return true;
}

// ---------------------------------------------------------------------------
// Creation and registration.

FunctionPass *llvm::createVGPUBreakComplexExprPass(const TargetLowering *TL,
                                                   unsigned Word) {
  return new VGPUBreakComplexExpr(TL, Word);
}

void llvm::initializeVGPUBreakComplexExprPass(PassRegistry &R) {
  static std::once_flag Once;
  // The flag is shared by all calls, so the first registry passed in gets the pass and later calls
  // do nothing. Passes made through this entry come from the default constructor, which is given
  // no target lowering.
  std::call_once(Once, [&R] {
    R.registerPass(*new PassInfo(
        "Break Complex Expressions for VGPU", "VGPUBreakComplexExpr",
        &VGPUBreakComplexExpr::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUBreakComplexExpr>), false,
        false));
  });
}
