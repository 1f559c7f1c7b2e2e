//===- JitLanes.cpp - Lanes of host calls in JIT modules -----------------===//
//
// The marshalling that the JIT harness and the execution check share: IR
// values lane by lane into 64-bit words and back, and the host function
// that stands for a GPU declaration.
//
//===----------------------------------------------------------------------===//
#include "JitHarness.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace vglc_test {

bool laneOf(Type *Ty, JitLane &L) {
  if (Ty->isIntegerTy() && Ty->getIntegerBitWidth() <= 64)
    L = {JitLane::Integer, Ty->getIntegerBitWidth()};
  else if (Ty->isHalfTy())
    L = {JitLane::Half, 16};
  else if (Ty->isFloatTy())
    L = {JitLane::Float, 32};
  else if (Ty->isDoubleTy())
    L = {JitLane::Double, 64};
  else if (Ty->isPointerTy())
    L = {JitLane::Pointer, 64};
  else
    return false;
  return true;
}

bool shapeOf(Type *Ty, JitLane &L, unsigned &Lanes) {
  Lanes = 1;
  if (auto *VT = dyn_cast<FixedVectorType>(Ty)) {
    Lanes = VT->getNumElements();
    Ty = VT->getElementType();
    if (Ty->isPointerTy())
      return false;
  }
  return laneOf(Ty, L);
}

Type *laneType(LLVMContext &Ctx, JitLane L) {
  switch (L.K) {
  case JitLane::Half:
    return Type::getHalfTy(Ctx);
  case JitLane::Float:
    return Type::getFloatTy(Ctx);
  case JitLane::Double:
    return Type::getDoubleTy(Ctx);
  case JitLane::Pointer:
    return PointerType::get(Ctx, 0);
  default:
    return Type::getIntNTy(Ctx, L.Bits);
  }
}

Value *laneToWord(IRBuilder<> &B, Value *V) {
  Type *I64 = B.getInt64Ty();
  Type *Ty = V->getType();
  if (Ty->isPointerTy())
    return B.CreatePtrToInt(V, I64);
  if (Ty->isFloatingPointTy())
    V = B.CreateBitCast(V, B.getIntNTy(Ty->getPrimitiveSizeInBits()));
  return V->getType() == I64 ? V : B.CreateZExt(V, I64);
}

Value *wordToLane(IRBuilder<> &B, Value *W, Type *Ty) {
  if (Ty->isPointerTy())
    return B.CreateIntToPtr(W, Ty);
  unsigned Bits = Ty->getPrimitiveSizeInBits();
  Value *I = Bits == 64 ? W : B.CreateTrunc(W, B.getIntNTy(Bits));
  return Ty->isFloatingPointTy() ? B.CreateBitCast(I, Ty) : I;
}

unsigned storeLanes(IRBuilder<> &B, Value *V, Value *Words, unsigned Slot) {
  Type *I64 = B.getInt64Ty();
  auto Store = [&](Value *Lane) {
    B.CreateStore(laneToWord(B, Lane),
                  B.CreateConstGEP1_32(I64, Words, Slot++));
  };
  if (auto *VT = dyn_cast<FixedVectorType>(V->getType())) {
    for (unsigned L = 0; L < VT->getNumElements(); ++L)
      Store(B.CreateExtractElement(V, B.getInt32(L)));
  } else {
    Store(V);
  }
  return Slot;
}

Value *loadLanes(IRBuilder<> &B, Type *Ty, Value *Words, unsigned &Slot) {
  Type *I64 = B.getInt64Ty();
  auto Load = [&](Type *LaneTy) {
    return wordToLane(
        B, B.CreateLoad(I64, B.CreateConstGEP1_32(I64, Words, Slot++)),
        LaneTy);
  };
  auto *VT = dyn_cast<FixedVectorType>(Ty);
  if (!VT)
    return Load(Ty);
  Value *V = PoisonValue::get(VT);
  for (unsigned L = 0; L < VT->getNumElements(); ++L)
    V = B.CreateInsertElement(V, Load(VT->getElementType()), B.getInt32(L));
  return V;
}

Function *makeTrampoline(Function &Decl, const std::string &Name,
                         uintptr_t DispatchAddress, const void *Record) {
  LLVMContext &Ctx = Decl.getContext();
  Type *PtrTy = PointerType::get(Ctx, 0);
  Type *I64 = Type::getInt64Ty(Ctx);
  FunctionType *DispatchTy =
      FunctionType::get(Type::getVoidTy(Ctx), {PtrTy, PtrTy, PtrTy}, false);
  Constant *Callee = ConstantExpr::getIntToPtr(
      ConstantInt::get(I64, DispatchAddress), PtrTy);
  Constant *Rec = ConstantExpr::getIntToPtr(
      ConstantInt::get(I64, reinterpret_cast<uintptr_t>(Record)), PtrTy);
  FunctionType *FT = Decl.getFunctionType();
  auto countLanes = [](Type *T) {
    auto *VT = dyn_cast<FixedVectorType>(T);
    return VT ? VT->getNumElements() : 1u;
  };
  unsigned InWords = 1, OutWords = 1;
  for (Type *T : FT->params())
    InWords += countLanes(T);
  if (!FT->getReturnType()->isVoidTy())
    OutWords += countLanes(FT->getReturnType());

  Function *H = Function::Create(FT, GlobalValue::InternalLinkage, Name,
                                 Decl.getParent());
  IRBuilder<> IB(BasicBlock::Create(Ctx, "entry", H));
  Value *InArr = IB.CreateAlloca(I64, IB.getInt32(InWords));
  Value *OutArr = IB.CreateAlloca(I64, IB.getInt32(OutWords));
  unsigned Slot = 0;
  for (Argument &A : H->args())
    Slot = storeLanes(IB, &A, InArr, Slot);
  IB.CreateCall(DispatchTy, Callee, {Rec, InArr, OutArr});
  if (FT->getReturnType()->isVoidTy()) {
    IB.CreateRetVoid();
  } else {
    unsigned Out = 0;
    IB.CreateRet(loadLanes(IB, FT->getReturnType(), OutArr, Out));
  }
  // The calls keep no attributes of the declaration (readnone and the like
  // would let the JIT drop or merge them).
  for (User *U : make_early_inc_range(Decl.users()))
    if (auto *CB = dyn_cast<CallBase>(U))
      CB->setAttributes(AttributeList());
  Decl.replaceAllUsesWith(H);
  return H;
}

} // namespace vglc_test
