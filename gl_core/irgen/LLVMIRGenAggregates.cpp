//===- LLVMIRGenAggregates.cpp - Elements, dynamic indexes, layouts -------===//
//
// Elements of arrays and vectors at constant or run-time indexes, arrays of
// vectors built from loose components, and the byte arithmetic (ptrtoint,
// add, inttoptr) that addresses explicitly laid out buffer memory, whose IR
// types leave out the gaps. Addresses use the data layout's pointer-sized
// integer of their address space (32 bits for the named spaces).
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"

#include <algorithm>

using namespace llvm;
namespace contract = vgpu::contract;

namespace {

Type *firstContainedType(Type *Ty) {
  if (auto *A = dyn_cast<ArrayType>(Ty))
    return A->getElementType();
  if (auto *V = dyn_cast<VectorType>(Ty))
    return V->getElementType();
  if (auto *S = dyn_cast<StructType>(Ty))
    return S->getNumElements() ? S->getElementType(0) : nullptr;
  return nullptr;
}

unsigned vectorCount(Type *Ty) {
  if (auto *V = dyn_cast_or_null<FixedVectorType>(Ty))
    return std::min(V->getNumElements(), MaxValueComponents);
  return 0;
}

} // namespace

Value *LLVMIRGen::createConstantTemporary(uint32_t KindBits, uint64_t V) {
  bool Integer = KindBits & 6;
  Type *Ty = getScalarType(KindBits & 1, Integer);
  Constant *C =
      Integer ? ConstantInt::get(Ty, V) : getFPConstant(Ty, double(V));
  AllocaInst *Slot = createAlloca(Ty);
  insertIntoEntryBlock(Slot);
  createStore(C, Slot);
  auto *Load = new LoadInst(Ty, Slot, "", false, getABIAlign(Ty));
  insertInstruction(Load, nullptr, SafeMathNone);
  return Load;
}

IROperand *LLVMIRGen::getArrayElementOperand(IROperand *Base, unsigned Index) {
  if (!Base || !Base->info || !Base->info->value ||
      !Base->info->value->getType()->isPointerTy())
    VGPU_UNREACHABLE("");
  const IRValueInfo &B = *Base->info;
  Type *P = B.storageType;
  if (!P)
    VGPU_UNREACHABLE("pointer without its element type");
  auto Info = makeInfo();
  if (auto *VT = dyn_cast<FixedVectorType>(P)) {
    if (Index >= 4)
      VGPU_UNREACHABLE("");
    Info->value = B.value;
    Info->storageType = P;
    Info->componentCount = int32_t(vectorCount(VT));
  } else if (auto *AT = dyn_cast<ArrayType>(P)) {
    Info->value = createArrayElementPointer(P, B.value, getI32Constant(Index));
    Info->storageType = AT->getElementType();
    Info->componentCount = 1;
    if (AT->getElementType()->isVectorTy())
      Info->componentCount =
          int32_t(std::min(B.vectorSize, MaxValueComponents));
  } else {
    VGPU_UNREACHABLE("");
  }
  Info->auxValue = B.auxValue;
  IROperand *Op = createOperandWithFlags(
      std::move(Info), Base->getPrecisionMode() == uint32_t(PrecisionMode::Half),
      Base->flags & OperandSigned, Base->flags & OperandUnsigned, Base->symbol);
  std::copy(Base->swizzle, Base->swizzle + 4, Op->swizzle);
  return Op;
}

IROperand *LLVMIRGen::createDynamicElementOperand(
    ValueRecord *Record, Value *V, Type *ValueTy, Value *Index,
    uint32_t CreatorFlags, bool WordStorage, bool Precise, bool Invariant) {
  if (!V || !Index)
    VGPU_UNREACHABLE("");
  Instruction *Element;
  Type *ElementTy;
  if (V->getType()->isPointerTy()) {
    auto *VT = dyn_cast_or_null<FixedVectorType>(ValueTy);
    if (!VT)
      VGPU_UNREACHABLE("");
    Element = GetElementPtrInst::Create(VT, V, {zeroI32, Index});
    ElementTy = VT->getElementType();
    if (contract::isNamedAddrSpace(V->getType()->getPointerAddressSpace())) {
      insertInstruction(Element, nullptr, SafeMathNone);
      tagPointerPreciseInvariant(Element, Precise, Invariant);
    } else {
      insertInstruction(Element, nullptr, SafeMathNone);
    }
  } else if (V->getType()->isVectorTy()) {
    Element = ExtractElementInst::Create(V, Index);
    ElementTy = Element->getType();
    insertInstruction(Element, nullptr, SafeMathNone);
  } else {
    VGPU_UNREACHABLE("");
  }
  auto Info = makeInfo();
  Info->setComponent(0, Element);
  Info->value = Element;
  Info->storageType = ElementTy;
  Info->componentCount = 1;
  IROperand *Op = createOperand(std::move(Info), CreatorFlags);
  Op->valueRecord = Record;
  if (WordStorage)
    Op->flags |= OperandWordStorage;
  Op->flags |= OperandBypassRecords;
  return Op;
}

// The creator flags that carry an operand's mode and integer bits.
static uint32_t creatorFlagsOf(const IROperand &Op) {
  uint32_t F = 0;
  uint32_t Mode = Op.getPrecisionMode();
  if (Mode == uint32_t(PrecisionMode::EightBit))
    F |= CreatorEightBit;
  else if (Mode == uint32_t(PrecisionMode::Half))
    F |= CreatorSixteenBit;
  if (Op.flags & OperandSigned)
    F |= CreatorSigned;
  if (Op.flags & OperandUnsigned)
    F |= CreatorUnsigned;
  return F;
}

IROperand *LLVMIRGen::emitDynamicIndex(IROperand *Base, IROperand *IndexOp) {
  if (!Base || !Base->info || !IndexOp)
    VGPU_UNREACHABLE("");
  bool Precise = Base->symbol && Base->symbol->isPrecise();
  bool Invariant = Base->symbol && Base->symbol->isInvariant();
  IRValueInfoPtr IndexValue;
  getOperandValue(IndexOp, IndexValue);
  if (IndexValue->componentCount != 1)
    VGPU_UNREACHABLE("");
  Value *Index = IndexValue->getComponent(0);
  if (Index->getType()->isFloatingPointTy())
    Index = createCast(Instruction::FPToUI, Index, i32Ty);
  else if (IndexOp->getPrecisionMode() == uint32_t(PrecisionMode::Half) &&
           Index->getType() != i32Ty)
    Index = createCast(Instruction::SExt, Index, i32Ty);

  const IRValueInfo &B = *Base->info;
  if (B.componentCount < 2 || B.value) {
    Value *V = B.value ? B.value : B.getComponent(0);
    if (!V)
      VGPU_UNREACHABLE("");
    Type *Ty = V->getType()->isPointerTy() ? B.storageType : V->getType();
    if (!Ty)
      VGPU_UNREACHABLE("pointer without its element type");
    if (auto *AT = dyn_cast<ArrayType>(Ty)) {
      if (!V->getType()->isPointerTy())
        VGPU_UNREACHABLE("");
      auto *GEP = GetElementPtrInst::Create(AT, V, {zeroI32, Index});
      insertInstruction(GEP, nullptr, SafeMathNone);
      if (contract::isNamedAddrSpace(V->getType()->getPointerAddressSpace()))
        tagPointerPreciseInvariant(GEP, Precise, Invariant);
      auto Info = makeInfo();
      Info->value = GEP;
      Info->auxValue = B.auxValue;
      Info->storageType = AT->getElementType();
      Type *Element = AT->getElementType();
      unsigned Count = 1;
      bool ByValue = false;
      if (auto *VT = dyn_cast<FixedVectorType>(Element)) {
        Count = vectorCount(VT);
      } else if (auto *Inner = dyn_cast<ArrayType>(Element)) {
        if (auto *VT = dyn_cast<FixedVectorType>(Inner->getElementType())) {
          Info->vectorSize = VT->getNumElements();
          Info->arraySize = unsigned(Inner->getNumElements());
          ByValue = true;
        }
      }
      if (Count > 4)
        VGPU_UNREACHABLE("");
      Info->componentCount = int32_t(Count);
      IROperand *Op = createOperand(std::move(Info), creatorFlagsOf(*Base),
                                    Base->symbol);
      Op->flags |= Base->flags & OperandWordStorage;
      if (ByValue)
        Op->flags |= OperandHeldByValue;
      if (Count >= 2)
        getDefaultSwizzle(Count, Op->swizzle);
      return Op;
    }
    if (isa<FixedVectorType>(Ty))
      return createDynamicElementOperand(
          Base->valueRecord, V, Ty, Index, creatorFlagsOf(*Base),
          Base->flags & OperandWordStorage, Precise, Invariant);
    VGPU_UNREACHABLE("");
  }
  // Loose components: assemble the vector first.
  unsigned Count = unsigned(B.componentCount);
  if (Count > MaxValueComponents)
    VGPU_UNREACHABLE("");
  Value *First = B.getComponent(0);
  Type *Element;
  if (First && First->getType()->isPointerTy())
    Element = PointerType::get(*llvmContext, 0);
  else
    Element = getScalarType(Base->getPrecisionMode() != 0,
                            Base->flags & (OperandSigned | OperandUnsigned));
  auto *VT = FixedVectorType::get(Element, Count);
  Value *Vec = UndefValue::get(VT);
  for (unsigned C = 0; C < Count; ++C)
    Vec = createInsertElementAt(Vec, B.getComponent(C), C);
  return createDynamicElementOperand(Base->valueRecord, Vec, VT, Index,
                                     creatorFlagsOf(*Base),
                                     Base->flags & OperandWordStorage, Precise,
                                     Invariant);
}

Value *LLVMIRGen::createInsertValue(Value *Aggregate, Value *V,
                                    ArrayRef<unsigned> Indices,
                                    Instruction *InsertBefore) {
  auto *I = InsertValueInst::Create(Aggregate, V, Indices);
  if (InsertBefore)
    I->insertBefore(InsertBefore);
  else
    insertInstruction(I, nullptr, SafeMathNone);
  return I;
}

Value *LLVMIRGen::buildArrayOfVectorsValue(const IRValueInfo &Info) {
  unsigned V = Info.vectorSize, A = Info.arraySize;
  Value *First = Info.getComponent(0);
  if (!First && V != 0 && A != 0)
    VGPU_UNREACHABLE("");
  Type *Scalar = First ? First->getType() : floatTy;
  Type *VecTy = FixedVectorType::get(Scalar, std::max(V, 1u));
  Value *Array = UndefValue::get(ArrayType::get(VecTy, A));
  for (unsigned I = 0; I < A; ++I) {
    Value *Vec = UndefValue::get(VecTy);
    for (unsigned C = 0; C < V; ++C)
      Vec = createInsertElementAt(Vec, Info.getComponent(I * V + C), C);
    Array = createInsertValue(Array, Vec, {I});
  }
  return Array;
}

Type *LLVMIRGen::getArrayElementOrVectorType(Type *ArrayTy, bool Vector) const {
  auto *AT = dyn_cast_or_null<ArrayType>(ArrayTy);
  if (!AT)
    VGPU_UNREACHABLE("");
  if (!Vector)
    return AT->getElementType();
  Type *Scalar = firstContainedType(AT->getElementType());
  if (!Scalar)
    Scalar = AT->getElementType();
  return FixedVectorType::get(Scalar, unsigned(AT->getNumElements()));
}

Type *LLVMIRGen::getArrayScalarType(Type *ArrayTy) const {
  auto *AT = dyn_cast_or_null<ArrayType>(ArrayTy);
  if (!AT)
    VGPU_UNREACHABLE("");
  Type *Scalar = firstContainedType(AT->getElementType());
  if (!Scalar)
    VGPU_UNREACHABLE("");
  return Scalar;
}

// i = ptrtoint Ptr; s = i + Offset [+ Variable]; the caller converts back.
static Value *addressPlus(LLVMIRGen &G, Value *Ptr, int32_t Offset,
                          Value *Variable) {
  if (!Ptr || !Ptr->getType()->isPointerTy())
    VGPU_UNREACHABLE("");
  IntegerType *IntTy = G.getAddressIntType(Ptr->getType()->getPointerAddressSpace());
  Value *I = G.createCast(Instruction::PtrToInt, Ptr, IntTy);
  Value *S = G.createBinaryOp(Instruction::Add, I,
                              ConstantInt::get(IntTy, int64_t(Offset), true));
  if (Variable) {
    if (!Variable->getType()->isIntegerTy())
      VGPU_UNREACHABLE("");
    if (Variable->getType() != IntTy)
      Variable = G.createCast(Instruction::SExt, Variable, IntTy);
    S = G.createBinaryOp(Instruction::Add, S, Variable);
  }
  return S;
}

static Value *backToPointer(LLVMIRGen &G, Value *Address, unsigned AS,
                            bool Precise, bool Invariant) {
  Value *P = G.createCast(Instruction::IntToPtr, Address,
                          PointerType::get(*G.llvmContext, AS));
  G.setPreciseInvariant(P, Precise, Invariant);
  return P;
}

Value *LLVMIRGen::createPointerOffset(Value *Ptr, Type *PointeeTy, bool Vector,
                                      int32_t ConstantOffset,
                                      Value *VariableOffset, bool Precise,
                                      bool Invariant, Type **ResultTy) {
  Type *Target = getArrayElementOrVectorType(PointeeTy, Vector);
  Value *S = addressPlus(*this, Ptr, ConstantOffset, VariableOffset);
  if (ResultTy)
    *ResultTy = Target;
  return backToPointer(*this, S, Ptr->getType()->getPointerAddressSpace(),
                       Precise, Invariant);
}

Value *LLVMIRGen::createPointerAtOffset(Value *Ptr, Type *PointeeTy,
                                        int32_t ConstantOffset,
                                        Value *VariableOffset, bool Precise,
                                        bool Invariant, Type **ResultTy) {
  // Past the pointer: the pointee's first contained type, twice more.
  Type *Target = PointeeTy;
  for (unsigned I = 0; I < 2 && Target; ++I)
    Target = firstContainedType(Target);
  if (!Target)
    VGPU_UNREACHABLE("");
  Value *S = addressPlus(*this, Ptr, ConstantOffset, VariableOffset);
  if (ResultTy)
    *ResultTy = Target;
  return backToPointer(*this, S, Ptr->getType()->getPointerAddressSpace(),
                       Precise, Invariant);
}

Value *LLVMIRGen::createMemberPointerAtOffset(Value *Ptr, Type *PointeeTy,
                                              int32_t Offset, int32_t Member,
                                              bool Precise, bool Invariant,
                                              Type **ResultTy) {
  if (!Ptr || !Ptr->getType()->isPointerTy() || !PointeeTy)
    VGPU_UNREACHABLE("");
  Type *Target;
  if (Member != -1) {
    auto *ST = dyn_cast<StructType>(PointeeTy);
    if (!ST || Member < 0 || unsigned(Member) >= ST->getNumElements())
      VGPU_UNREACHABLE("");
    Target = ST->getElementType(unsigned(Member));
  } else {
    auto *AT = dyn_cast<ArrayType>(PointeeTy);
    if (!AT)
      VGPU_UNREACHABLE("");
    Target = AT->getElementType();
  }
  Value *S = addressPlus(*this, Ptr, Offset, nullptr);
  if (ResultTy)
    *ResultTy = Target;
  return backToPointer(*this, S, Ptr->getType()->getPointerAddressSpace(),
                       Precise, Invariant);
}

Value *LLVMIRGen::createStridedElementPointer(Value *Ptr, Type *PointeeTy,
                                              Value *Index, uint32_t Stride,
                                              bool Precise, bool Invariant,
                                              Type **ResultTy) {
  if (!Index || !Index->getType()->isIntegerTy())
    VGPU_UNREACHABLE("");
  auto *AT = dyn_cast_or_null<ArrayType>(PointeeTy);
  if (!AT || !Ptr || !Ptr->getType()->isPointerTy())
    VGPU_UNREACHABLE("");
  IntegerType *IntTy =
      getAddressIntType(Ptr->getType()->getPointerAddressSpace());
  if (Index->getType() != IntTy)
    Index = createCast(Instruction::SExt, Index, IntTy);
  Value *O =
      createBinaryOp(Instruction::Mul, Index, ConstantInt::get(IntTy, Stride));
  Value *I = createCast(Instruction::PtrToInt, Ptr, IntTy);
  Value *S = createBinaryOp(Instruction::Add, I, O);
  if (ResultTy)
    *ResultTy = AT->getElementType();
  return backToPointer(*this, S, Ptr->getType()->getPointerAddressSpace(),
                       Precise, Invariant);
}

// A one-component operand of a pointer; a vector pointee gives its count.
static IROperand *pointerOperand(LLVMIRGen &G, Value *Ptr, Type *Pointee) {
  auto Info = G.makeInfo();
  Info->value = Ptr;
  Info->storageType = Pointee;
  Info->componentCount = 1;
  unsigned N = vectorCount(Pointee);
  if (N)
    Info->componentCount = int32_t(N);
  IROperand *Op = G.createOperandWithMode(std::move(Info), PrecisionMode::Full,
                                          false, false);
  if (N)
    getDefaultSwizzle(std::min(N, 4u), Op->swizzle);
  return Op;
}

IROperand *LLVMIRGen::getMemberOperandAtOffset(Value *Ptr, Type *PointeeTy,
                                               int32_t Offset, int32_t Member,
                                               bool Precise, bool Invariant) {
  Type *Pointee = nullptr;
  Value *P = createMemberPointerAtOffset(Ptr, PointeeTy, Offset, Member,
                                         Precise, Invariant, &Pointee);
  return pointerOperand(*this, P, Pointee);
}

IROperand *LLVMIRGen::getStridedElementOperand(Value *Ptr, Type *PointeeTy,
                                               Value *Index, uint32_t Stride,
                                               bool Precise, bool Invariant) {
  Type *Pointee = nullptr;
  Value *P = createStridedElementPointer(Ptr, PointeeTy, Index, Stride, Precise,
                                         Invariant, &Pointee);
  return pointerOperand(*this, P, Pointee);
}

IRValueInfoPtr LLVMIRGen::getAggregateElement(IROperand &Op,
                                                            int32_t Index) {
  if (!Op.info)
    VGPU_UNREACHABLE("");
  const IRValueInfo &B = *Op.info;
  Value *IndexValue;
  if (Index == -1) {
    if (!B.dynamicIndex)
      VGPU_UNREACHABLE("");
    IndexValue = B.dynamicIndex;
  } else {
    IndexValue = getI32Constant(uint64_t(Index));
  }
  Value *A = B.value;
  if (!A)
    VGPU_UNREACHABLE("");
  bool Precise = Op.symbol && Op.symbol->isPrecise();
  bool Invariant = Op.symbol && Op.symbol->isInvariant();
  Instruction *I;
  Type *Reached;
  if (A->getType()->isPointerTy()) {
    Type *P = B.storageType;
    if (!P)
      VGPU_UNREACHABLE("pointer without its element type");
    if (auto *AT = dyn_cast<ArrayType>(P)) {
      I = GetElementPtrInst::Create(AT, A, {zeroI32, IndexValue});
      Reached = AT->getElementType();
    } else {
      I = GetElementPtrInst::Create(P, A, {IndexValue});
      Reached = P;
    }
  } else if (auto *AT = dyn_cast<ArrayType>(A->getType())) {
    auto *C = dyn_cast<ConstantInt>(IndexValue);
    if (!C)
      VGPU_UNREACHABLE("");
    I = ExtractValueInst::Create(A, {unsigned(C->getZExtValue())});
    Reached = AT->getElementType();
  } else {
    VGPU_UNREACHABLE("");
  }
  insertInstruction(I, nullptr, SafeMathNone);
  tagPointerPreciseInvariant(I, Precise, Invariant);
  auto Out = makeInfo();
  Out->value = I;
  Out->auxValue = B.auxValue;
  Out->componentCount = 1;
  Out->storageType = I->getType()->isPointerTy() ? Reached : nullptr;
  if (Op.symbol && Op.symbol->type.isMatrix())
    if (auto *Inner = dyn_cast<ArrayType>(Reached))
      if (auto *VT = dyn_cast<FixedVectorType>(Inner->getElementType())) {
        Out->vectorSize = VT->getNumElements();
        Out->arraySize = unsigned(Inner->getNumElements());
      }
  return Out;
}

Value *LLVMIRGen::loadAtByteOffset(Value *Ptr, Type *ResultTy,
                                   int32_t ConstantOffset, Value *VariableOffset,
                                   bool Precise, bool Invariant) {
  if (!ResultTy)
    VGPU_UNREACHABLE("");
  Value *S = addressPlus(*this, Ptr, ConstantOffset, VariableOffset);
  Value *P = backToPointer(*this, S, Ptr->getType()->getPointerAddressSpace(),
                           Precise, Invariant);
  auto *Load = new LoadInst(ResultTy, P, "", false, getABIAlign(ResultTy));
  insertInstruction(Load, nullptr, SafeMathNone);
  return Load;
}

void LLVMIRGen::loadExplicitLayoutValue(const IRValueInfo &Matrix,
                                        IRValueInfoPtr &Out,
                                        uint32_t Stride, bool RowMajor) {
  unsigned R = Matrix.vectorSize, K = Matrix.arraySize;
  if (R == 0 || K == 0 || R > 4 || K > 4 || !Matrix.value)
    VGPU_UNREACHABLE("");
  Type *StorageTy = Matrix.storageType;
  auto *AT = dyn_cast_or_null<ArrayType>(StorageTy);
  auto *ColumnTy = AT ? dyn_cast<FixedVectorType>(AT->getElementType()) : nullptr;
  if (!ColumnTy)
    VGPU_UNREACHABLE("pointer without its element type");
  Out = makeInfo();
  for (unsigned C = 0; C < K; ++C) {
    if (RowMajor) {
      for (unsigned Row = 0; Row < R; ++Row)
        Out->setComponent(C * R + Row,
                          loadAtByteOffset(Matrix.value,
                                           ColumnTy->getElementType(),
                                           int32_t(4 * C + Stride * Row),
                                           nullptr, false, false));
      continue;
    }
    Value *P = createMemberPointerAtOffset(Matrix.value, StorageTy,
                                           int32_t(C * Stride), -1, false,
                                           false);
    auto *Column = new LoadInst(ColumnTy, P, "", false, getABIAlign(ColumnTy));
    insertInstruction(Column, nullptr, SafeMathNone);
    for (unsigned Row = 0; Row < R; ++Row)
      Out->setComponent(C * R + Row, createExtractElement(Column, Row, 0));
  }
  Out->componentCount = int32_t(R * K);
  Out->vectorSize = R;
  Out->arraySize = K;
}
