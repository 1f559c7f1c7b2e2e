//===- LLVMIRGenValues.cpp - Operand reads, assignment, increments --------===//
//
// Turning an operand into component values (through its value record when
// the components are cached), storing a source operand into a destination
// (initializers, aggregates, matrices in every layout, vector elements and
// swizzles), the component reads under them, and the increment and
// decrement operators.
//
// Opaque pointers: a description's storageType is what its address points
// to; a read or store that needs it and finds none is fatal.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"

#include <algorithm>

using namespace llvm;

namespace {

// The selectors name a component in each of the operand's first N lanes
// and form an identity prefix.
bool readsWholePrefix(const IROperand &Op) {
  // Swizzle has four entries, hence the cap. The loop rejects a selector set with an empty slot
  // below the component count before the identity test is asked.
  unsigned N = std::min(Op.getComponentCount(), 4u);
  for (unsigned I = 0; I < N; ++I)
    if (Op.swizzle[I] == EmptyLane)
      return false;
  return isIdentitySwizzle(Op.swizzle);
}

// Gives callers a type they can use without a null check of their own.
Type *requireStorageType(const IRValueInfo &Info) {
  if (!Info.storageType)
    VGPU_UNREACHABLE("pointer without its element type");
  return Info.storageType;
}

// Accepts null and answers false for it. getOperandValue uses this shape to recognize a matrix in
// memory, which is held as an array of column vectors.
bool isArrayOfVectors(Type *Ty) {
  auto *A = dyn_cast_or_null<ArrayType>(Ty);
  return A && isa<FixedVectorType>(A->getElementType());
}

} // namespace

// ---- Component reads ----------------------------------------------------

void LLVMIRGen::readFromValueRecord(ValueRecord &Record, IROperand &Op,
                                    IRValueInfoPtr &Out) {
  // Answers a read from the record instead of from memory. Missing components are extracted from
  // the cached vector on first use and marked in cachedMask, so later reads of the same component
  // reuse that extract.
  Out = makeInfo();
  unsigned N = std::min(Op.getComponentCount(), 4u);
  // The whole vector is handed on only if the operand reads exactly what was cached. A read of two
  // lanes from a three-lane record gets components but no cachedVector, because a user of the
  // vector would see the wrong width.
  if (Record.valid && !(Op.flags & OperandWordStorage) &&
      readsWholePrefix(Op) && N == Record.cachedCount)
    Out->cachedVector = Record.cachedValue;
  unsigned Count = 0;
  for (unsigned K = 0; K < 4; ++K) {
    uint32_t S = Op.swizzle[K];
    if (S == EmptyLane)
      continue;
    if (S >= MaxValueComponents)
      VGPU_UNREACHABLE("");
    if (!(Record.cachedMask & (1u << S))) {
      // A component that is neither cached nor extractable is fatal. getOperandValue keeps this
      // from happening by coming here only when the record is valid or each selected component is
      // in the mask.
      if (!Record.cachedValue)
        VGPU_UNREACHABLE("");
      Record.components[S] = createExtractElement(Record.cachedValue, S, 0);
      Record.cachedMask |= 1u << S;
    }
    // Slot K receives the component its selector names. For selectors 2, 0 slot 0 gets component
    // 2, slot 1 gets component 0 and the count is 2. An empty selector between used ones leaves a
    // hole that still counts.
    Out->setComponent(K, Record.components[S]);
    Count = K + 1;
  }
  Out->componentCount = int32_t(Count);
  Out->vectorSize = Record.vectorSize;
  Out->arraySize = Record.arraySize;
}

void LLVMIRGen::readSwizzledComponents(IROperand &Op, Value *Vector,
                                       IRValueInfo &Out,
                                       const uint32_t Swizzle[4]) {
  // With word storage the loaded lanes may still need adjustLoadedPrecision, so the raw vector
  // must not be cached or passed on as the operand's value.
  bool WordStorage = Op.flags & OperandWordStorage;
  if (Op.valueRecord && !WordStorage) {
    noteCaching(Op.valueRecord);
    Op.valueRecord->valid = true;
    Op.valueRecord->cachedValue = Vector;
  }
  unsigned Length = cast<FixedVectorType>(Vector->getType())->getNumElements();
  if (readsWholePrefix(Op) && !WordStorage)
    Out.cachedVector = Vector;
  unsigned Count = 0;
  for (unsigned K = 0; K < 4; ++K) {
    uint32_t S = Swizzle[K];
    // Stops at the first empty or out-of-range selector, unlike readFromValueRecord, which skips
    // gaps. Selectors 0, 1, 2, 3 on a two-lane vector thus give two components.
    if (S == EmptyLane || S >= Length)
      break;
    Out.setComponent(K, extractVectorComponent(Op, Vector, S));
    Count = K + 1;
  }
  Out.componentCount = int32_t(Count);
}

Value *LLVMIRGen::extractVectorComponent(IROperand &Op, Value *Vector,
                                         unsigned Index) {
  // Extracts one lane and, for an operand with an address or value in word storage, brings it to
  // the operand's precision. Scalars do not pass through here; getOperandValue adjusts them
  // itself.
  Value *V = createExtractElement(Vector, Index, 0);
  if (V->getType()->isPointerTy())
    VGPU_UNREACHABLE("pointer element without its element type");
  if (Op.info && Op.info->value && (Op.flags & OperandWordStorage))
    V = adjustLoadedPrecision(Op, V);
  return V;
}

// Brings a value read from word storage to the operand's kind and precision: i16 or half in half
// mode, i32 or float otherwise. The signed and unsigned flags decide between integer and floating
// point, not the type that was loaded.
Value *LLVMIRGen::adjustLoadedPrecision(IROperand &Op, Value *V) {
  bool Integer = Op.flags & (OperandSigned | OperandUnsigned);
  bool Half = Op.getPrecisionMode() == uint32_t(PrecisionMode::Half);
  // Storage that already has 16-bit elements needs no narrowing (and an
  // i16 cannot be bit-cast to i32): widen it only outside half mode.
  if (Integer && V->getType()->isIntegerTy(16))
    return Half ? V
                : createCast(Op.flags & OperandSigned ? Instruction::SExt
                                                      : Instruction::ZExt,
                             V, i32Ty);
  if (!Integer && V->getType()->isHalfTy())
    return Half ? V : createCast(Instruction::FPExt, V, floatTy);
  // Reinterprets the bits rather than converting the number, because integers may sit in
  // float-typed storage. A word loaded as 1.0 reads as 1065353216, not 1. The bit cast requires a
  // 32-bit value, which is why 16-bit ones were dealt with above.
  if (Integer && V->getType() != i32Ty)
    V = createCast(Instruction::BitCast, V, i32Ty);
  if (Op.getPrecisionMode() != uint32_t(PrecisionMode::Half))
    return V;
  if (Integer)
    return createCast(Instruction::Trunc, V, i16Ty);
  return createCast(Instruction::FPTrunc, V, halfTy);
}

Value *LLVMIRGen::readComponentVariable(IROperand &Op, unsigned Index) {
  // Reads one component that is either a plain value or a stack slot. Only an alloca is loaded;
  // anything else is returned as it stands. A missing component gives null, which the caller
  // stores as an empty slot.
  if (!Op.info)
    return nullptr;
  Value *V = Op.info->getComponent(Index);
  if (!V)
    return nullptr;
  auto *Slot = dyn_cast<AllocaInst>(V);
  if (!Slot)
    return V;
  // The slot itself supplies the loaded type, so this path does not need the description's
  // storageType.
  Type *Ty = Slot->getAllocatedType();
  if (Ty->isVectorTy())
    VGPU_UNREACHABLE("");
  if (Op.symbol && (Op.symbol->word1 & Symbol::Word1ByReference))
    VGPU_UNREACHABLE("");
  auto *Load = new LoadInst(Ty, Slot, "", false, Slot->getAlign());
  insertInstruction(Load, nullptr, SafeMathNone);
  return Load;
}

Value *LLVMIRGen::createArrayElementPointer(Type *AggregateTy, Value *Ptr,
                                            Value *Index) {
  return createElementPointer(AggregateTy, Ptr, Index);
}

void LLVMIRGen::tagPointerPreciseInvariant(Instruction *I, bool Precise,
                                           bool Invariant) {
  if (I && I->getType()->isPtrOrPtrVectorTy())
    setPreciseInvariant(I, Precise, Invariant);
}

unsigned
LLVMIRGen::flattenOperandComponents(IROperand &Op,
                                    Value *Out[MaxValueComponents]) {
  // Writes a matrix into Out as scalars in column-major order, whatever form it is held in, and
  // returns rows times columns. vectorSize is the row count and arraySize the column count. With 3
  // rows and 2 columns, row 2 of column 1 lands at 1 * 3 + 2 = 5.
  const IRValueInfo &Info = *Op.info;
  unsigned R = Info.vectorSize, K = Info.arraySize;
  if (R == 0 || K == 0 || R > 4 || K > 4)
    VGPU_UNREACHABLE("");
  bool Precise = Op.symbol && Op.symbol->isPrecise();
  bool Invariant = Op.symbol && Op.symbol->isInvariant();
  Value *Address = Info.value;
  if (!Address) {
    unsigned Count = unsigned(std::max(Info.componentCount, 0));
    // Without an address, the components are either all the scalars or one vector per column. The
    // second form is what emitMatrixIncrementDecrement returns. With a single row both counts
    // agree, and this first test treats the components as scalars.
    if (Count == R * K) {
      for (unsigned I = 0; I < Count; ++I)
        Out[I] = Info.getComponent(I);
    } else if (Count == K) {
      for (unsigned C = 0; C < K; ++C)
        for (unsigned Row = 0; Row < R; ++Row)
          Out[C * R + Row] = createExtractElement(Info.getComponent(C), Row, 0);
    } else {
      VGPU_UNREACHABLE("");
    }
    return R * K;
  }
  // A matrix held as a value is an array of column vectors, so it is taken apart with extracts and
  // no memory is read.
  if (!Address->getType()->isPointerTy()) {
    for (unsigned C = 0; C < K; ++C) {
      Value *Column = createExtractValue(Address, {C});
      for (unsigned Row = 0; Row < R; ++Row)
        Out[C * R + Row] = createExtractElement(Column, Row, 0);
    }
    return R * K;
  }
  Type *StorageTy = requireStorageType(Info);
  auto *ColumnTy = dyn_cast<FixedVectorType>(
      isa<ArrayType>(StorageTy) ? cast<ArrayType>(StorageTy)->getElementType()
                                : nullptr);
  if (!ColumnTy)
    VGPU_UNREACHABLE("");
  const SymbolType *ST = Op.symbol ? &Op.symbol->type : nullptr;
  // In a row-major layout the elements of one column are not adjacent, so each scalar is loaded
  // from its own byte offset. Out is still filled column by column, which spares callers from
  // knowing the layout.
  if (ST && ST->isMatrix() && ST->isRowMajor()) {
    for (unsigned C = 0; C < K; ++C)
      for (unsigned Row = 0; Row < R; ++Row)
        Out[C * R + Row] = loadAtByteOffset(
            Address, ColumnTy->getElementType(),
            int32_t(ST->getMatrixElementOffset(C, Row)), nullptr, Precise,
            Invariant);
    return R * K;
  }
  // These layouts place columns 16 bytes apart, which can exceed the size of the vector. With two
  // 32-bit rows in std140, column 1 starts at byte 16, whereas stepping by the vector type would
  // give 8. Two-row columns in std430 are packed, so plain indexing is right for them.
  bool Padded = ST && (ST->isStd140() || (ST->isStd430() && R == 3));
  for (unsigned C = 0; C < K; ++C) {
    Value *ColumnPtr;
    if (Padded) {
      ColumnPtr = createMemberPointerAtOffset(Address, StorageTy,
                                              int32_t(16 * C), -1, Precise,
                                              Invariant);
    } else {
      ColumnPtr =
          createArrayElementPointer(StorageTy, Address, getI32Constant(C));
      tagPointerPreciseInvariant(cast<Instruction>(ColumnPtr), Precise,
                                 Invariant);
    }
    auto *Column =
        new LoadInst(ColumnTy, ColumnPtr, "", false, getABIAlign(ColumnTy));
    insertInstruction(Column, nullptr, SafeMathNone);
    for (unsigned Row = 0; Row < R; ++Row) {
      Value *E = createExtractElement(Column, Row, 0);
      if (Op.flags & OperandWordStorage)
        E = adjustLoadedPrecision(Op, E);
      Out[C * R + Row] = E;
    }
  }
  return R * K;
}

// ---- Reads ------------------------------------------------------------

bool LLVMIRGen::splitVectorElementAddress(Value *Address, Value *&Base,
                                          Value *&Index,
                                          FixedVectorType *&VectorTy) {
  // Recognizes the address of a single vector lane and splits it into the vector's address, the
  // lane index and the vector type. Callers can then load or store the vector as a whole, even
  // when the index is known only at run time. On false the three outputs are untouched.
  auto *GEP = dyn_cast_or_null<GEPOperator>(Address);
  if (!GEP || GEP->getType()->isVectorTy() || GEP->getNumIndices() < 1)
    return false;
  // All indices but the last lead to the container. For [3 x <4 x float>] with indices 0, 1, 2 the
  // leading 0, 1 reach a <4 x float>, and 2 is the lane.
  SmallVector<Value *, 4> Leading(GEP->idx_begin(), GEP->idx_end() - 1);
  Type *Container =
      Leading.empty() ? nullptr
                      : GetElementPtrInst::getIndexedType(
                            GEP->getSourceElementType(), Leading);
  if (Leading.empty())
    Container = GEP->getSourceElementType();
  auto *VT = dyn_cast_or_null<FixedVectorType>(Container);
  // A lone index steps over whole objects of the source type instead of entering one, so it cannot
  // name a lane.
  if (!VT || Leading.empty())
    return false;
  Index = *(GEP->idx_end() - 1);
  VectorTy = VT;
  auto *Zero = dyn_cast<ConstantInt>(Leading[0]);
  // With a single zero ahead of the lane index, the vector starts at the original pointer and no
  // new instruction is needed. Any other prefix, including one that is not constant, needs an
  // address computation of its own.
  if (Leading.size() == 1 && Zero && Zero->isZero()) {
    Base = GEP->getPointerOperand();
    return true;
  }
  auto *Whole =
      GetElementPtrInst::Create(GEP->getSourceElementType(),
                                GEP->getPointerOperand(), Leading);
  insertInstruction(Whole, nullptr, SafeMathNone);
  Base = Whole;
  return true;
}

void LLVMIRGen::updateValueRecord(IROperand *Op, const IRValueInfo &Values) {
  // Brings the operand's record in line with values just read or stored, so that later reads can
  // be answered by readFromValueRecord. An operand without a record is left alone.
  ValueRecord *R = Op ? Op->valueRecord : nullptr;
  if (!R)
    return;
  noteCaching(R);
  bool WordStorage = Op->flags & OperandWordStorage;
  // A bypassing operand forgets its single components and keeps at most the whole vector. It also
  // returns before being added to cachedOperands.
  if (Op->flags & OperandBypassRecords) {
    R->cachedMask = 0;
    R->valid = false;
    R->cachedValue = nullptr;
    if (Values.cachedVector && !WordStorage) {
      R->cachedValue = Values.cachedVector;
      R->valid = true;
    }
    return;
  }
  // The whole vector counts as the variable's value only under the default swizzle; under any
  // other, its lanes are in a different order or incomplete. The vector is then dropped, while the
  // single components are still recorded below.
  R->valid = Values.cachedVector && !WordStorage && Op->isDefaultSwizzle();
  R->cachedValue = R->valid ? Values.cachedVector : nullptr;
  for (unsigned I = 0; I < 4; ++I) {
    uint32_t S = Op->swizzle[I];
    if (S == EmptyLane || S >= MaxValueComponents)
      continue;
    Value *V = Values.getComponent(I);
    if (!V)
      continue;
    // Values are filed under the component they belong to, not under their slot. With selectors 2,
    // 0 slot 0 is recorded as component 2 and slot 1 as component 0, and cachedCount becomes at
    // least 3.
    R->components[S] = V;
    R->cachedCount = std::max(R->cachedCount, unsigned(S + 1));
    R->cachedMask |= 1u << S;
  }
  R->vectorSize = Values.vectorSize;
  R->arraySize = Values.arraySize;
  cachedOperands.push_back(Op);
}

void LLVMIRGen::getOperandValue(IROperand *Op,
                                IRValueInfoPtr &Out) {
  // Turns an operand into component values. The record is tried first; then come matrices, which
  // are flattened, then variables kept as separate components, and last a single value or address.
  // Each path that reads storage ends by updating the record.
  if (!Op || !Op->info)
    VGPU_UNREACHABLE("");
  if (Op->symbol && Op->symbol->isWriteOnly())
    compiler->reportInternalError("accessing a write-only variable");

  if (ValueRecord *R = Op->valueRecord) {
    bool AllCached = true;
    for (unsigned K = 0; K < 4; ++K) {
      uint32_t S = Op->swizzle[K];
      // The bound comes first because shifting a 32-bit one by 32 or more is undefined. Empty
      // selectors are ignored, so a partial read can be served even if other components are
      // missing.
      if (S != EmptyLane && (S >= 32 || !(R->cachedMask & (1u << S))))
        AllCached = false;
    }
    if (!(Op->flags & OperandBypassRecords) && (R->valid || AllCached)) {
      readFromValueRecord(*R, *Op, Out);
      return;
    }
  }

  const IRValueInfo &Storage = *Op->info;
  auto Result = makeInfo();
  // A matrix is recognized by the flag or by its storage: a pointer to an array of vectors with at
  // least two rows and two columns.
  bool Flatten = (Op->flags & OperandHeldByValue) ||
                 (Storage.arraySize >= 2 && Storage.vectorSize >= 2 &&
                  Storage.value && Storage.value->getType()->isPointerTy() &&
                  isArrayOfVectors(Storage.storageType));
  if (Flatten) {
    if (Storage.dynamicIndex && !(Op->symbol && Op->symbol->isBlock()))
      VGPU_UNREACHABLE("");
    Value *Flat[MaxValueComponents] = {};
    unsigned N = flattenOperandComponents(*Op, Flat);
    for (unsigned I = 0; I < N; ++I)
      Result->setComponent(I, Flat[I]);
    Result->componentCount = int32_t(N);
  } else if (!Storage.value && Storage.componentCount != 1) {
    unsigned Count = unsigned(std::max(Storage.componentCount, 0));
    // More than four components cannot be described by the four selectors, so all of them are read
    // in order and the swizzle is not consulted.
    if (Count > 4) {
      for (unsigned I = 0; I < Count; ++I)
        Result->setComponent(I, readComponentVariable(*Op, I));
      Result->componentCount = int32_t(Count);
    } else {
      unsigned N = 0;
      for (unsigned K = 0; K < 4; ++K) {
        uint32_t S = Op->swizzle[K];
        if (S == EmptyLane)
          continue;
        Result->setComponent(K, readComponentVariable(*Op, S));
        N = K + 1;
      }
      Result->componentCount = int32_t(N);
      // The stored vector is passed on only when the read covers each component in its natural
      // order. A partial or reordered read leaves cachedVector empty.
      if (isIdentitySwizzle(Op->swizzle) && N == Count)
        Result->cachedVector = Storage.cachedVector;
    }
  } else {
    Value *V = Storage.value ? Storage.value : Storage.getComponent(0);
    if (!V)
      VGPU_UNREACHABLE("");
    Value *Loaded = V;
    if (V->getType()->isPointerTy() || isa<GetElementPtrInst>(V)) {
      Value *Base = nullptr, *Index = nullptr;
      FixedVectorType *VecTy = nullptr;
      // For the address of one lane, the whole vector is loaded and the lane extracted from it,
      // which also works for a run-time index. This branch takes its type from the address and
      // does not need storageType.
      if (splitVectorElementAddress(V, Base, Index, VecTy)) {
        auto *Whole = new LoadInst(VecTy, Base, "", false, getABIAlign(VecTy));
        insertInstruction(Whole, nullptr, SafeMathNone);
        Loaded = ExtractElementInst::Create(Whole, Index);
        insertInstruction(cast<Instruction>(Loaded), nullptr, SafeMathNone);
      } else {
        Type *Ty = requireStorageType(Storage);
        auto *Load = new LoadInst(Ty, V, "", false, getABIAlign(Ty));
        insertInstruction(Load, nullptr, SafeMathNone);
        Loaded = Load;
      }
    }
    if (Loaded->getType()->isVectorTy()) {
      readSwizzledComponents(*Op, Loaded, *Result, Op->swizzle);
    } else {
      // Vector lanes were adjusted in extractVectorComponent. A scalar skips that function, so
      // word storage is handled here.
      if (Storage.value && (Op->flags & OperandWordStorage))
        Loaded = adjustLoadedPrecision(*Op, Loaded);
      Result->setComponent(0, Loaded);
      Result->componentCount = 1;
    }
  }
  Result->vectorSize = Storage.vectorSize;
  Result->arraySize = Storage.arraySize;
  // This must come before the move, which leaves Result empty.
  updateValueRecord(Op, *Result);
  Out = std::move(Result);
}

// ---- Assignment ---------------------------------------------------------

// Converts V to Ty when they differ.
static Value *convertTo(LLVMIRGen &G, Value *V, Type *Ty, bool SrcSigned,
                        bool DstSigned) {
  if (!V)
    VGPU_UNREACHABLE("");
  if (V->getType() == Ty)
    return V;
  return G.createConversion(V, Ty, SrcSigned, DstSigned);
}

static StoreInst *taggedStore(LLVMIRGen &G, Value *V, Value *Ptr,
                              bool Precise, bool Invariant) {
  StoreInst *S = G.createStore(V, Ptr);
  G.setPreciseInvariant(S, Precise, Invariant);
  return S;
}

void LLVMIRGen::storeArray(Value *Address, Type *ArrayTy, Value *Source,
                           Type *SourceTy, bool Precise, bool Invariant) {
  // Stores an array from either an address or a value. The loop follows the destination's length,
  // so a source held as a value needs at least as many elements.
  auto *AT = dyn_cast_or_null<ArrayType>(ArrayTy);
  if (!AT || !Source)
    VGPU_UNREACHABLE("");
  // An address is copied memory to memory, and SourceTy has to say what it points to. The value
  // path below does not look at SourceTy.
  if (Source->getType()->isPointerTy()) {
    if (!isa_and_nonnull<ArrayType>(SourceTy))
      VGPU_UNREACHABLE("");
    createLocalVariable(Address, ArrayTy, Source, SourceTy, 1, Precise,
                        Invariant);
    return;
  }
  if (!Source->getType()->isArrayTy())
    VGPU_UNREACHABLE("");
  for (uint64_t I = 0; I < AT->getNumElements(); ++I) {
    Value *Element = createExtractValue(Source, {unsigned(I)});
    Value *Ptr = createElementPointerAt(ArrayTy, Address, unsigned(I));
    setPreciseInvariant(Ptr, Precise, Invariant);
    Element = convertTo(*this, Element, AT->getElementType(), true, true);
    taggedStore(*this, Element, Ptr, Precise, Invariant);
  }
}

void LLVMIRGen::storeStruct(Value *Address, Type *StructTy, Value *Source,
                            Type *SourceTy, bool Precise, bool Invariant) {
  // Stores a structure member by member and recurses into nested arrays and structures. Members
  // held as values are taken to have the destination's member type, which is why MemberTy is
  // passed for both sides.
  auto *STy = dyn_cast_or_null<StructType>(StructTy);
  if (!STy || !Source)
    VGPU_UNREACHABLE("");
  if (Source->getType()->isPointerTy()) {
    if (!isa_and_nonnull<StructType>(SourceTy))
      VGPU_UNREACHABLE("");
    createLocalVariable(Address, StructTy, Source, SourceTy, 1, Precise,
                        Invariant);
    return;
  }
  if (!Source->getType()->isStructTy())
    VGPU_UNREACHABLE("");
  for (unsigned I = 0; I < STy->getNumElements(); ++I) {
    Value *Member = createExtractValue(Source, {I});
    Value *Ptr = createElementPointerAt(StructTy, Address, I);
    Type *MemberTy = STy->getElementType(I);
    if (MemberTy->isArrayTy()) {
      storeArray(Ptr, MemberTy, Member, MemberTy, Precise, Invariant);
    } else if (MemberTy->isStructTy()) {
      storeStruct(Ptr, MemberTy, Member, MemberTy, Precise, Invariant);
    } else if (auto *VT = dyn_cast<FixedVectorType>(MemberTy)) {
      Value *Rebuilt = UndefValue::get(VT);
      for (unsigned L = 0; L < VT->getNumElements(); ++L)
        Rebuilt = createInsertElementAt(Rebuilt,
                                        createExtractElement(Member, L, 0), L);
      createStore(Rebuilt, Ptr);
    } else {
      taggedStore(*this, Member, Ptr, Precise, Invariant);
    }
  }
}

void LLVMIRGen::storeMatrix(IRValueInfo &Dest, Symbol *Sym,
                            const IRValueInfo &Source, bool Precise,
                            bool Invariant) {
  // Writes a flattened matrix in the layout its symbol asks for. Source must hold rows times
  // columns scalars in column-major order, the form flattenOperandComponents produces.
  if (Dest.dynamicIndex) {
    if (TInfoSink *Sink = compiler->getInfoSink())
      Sink->append("dynamic indexing case unhandled for matrices\n");
    VGPU_UNREACHABLE("");
  }
  if (!Dest.value || !Dest.value->getType()->isPointerTy())
    VGPU_UNREACHABLE("");
  Type *DestTy = requireStorageType(Dest);
  // Constants are stored whole, before the component checks that they would not pass. The address
  // of a global variable is also a Constant in LLVM; storeArray then sees a pointer and copies
  // from memory.
  if (Source.value && isa<Constant>(Source.value)) {
    storeArray(Dest.value, DestTy, Source.value, Source.storageType, Precise,
               Invariant);
    return;
  }
  unsigned Rows = Source.vectorSize, Columns = Source.arraySize;
  if (Rows == 0 || Columns == 0 || Rows > 4 || Columns > 4 ||
      unsigned(Source.componentCount) < Rows * Columns)
    VGPU_UNREACHABLE("");
  auto *AT = dyn_cast<ArrayType>(DestTy);
  auto *ColumnTy = AT ? dyn_cast<FixedVectorType>(AT->getElementType()) : nullptr;
  if (!ColumnTy)
    VGPU_UNREACHABLE("");
  Type *Element = ColumnTy->getElementType();
  unsigned AS = Dest.value->getType()->getPointerAddressSpace();
  const SymbolType *ST = Sym ? &Sym->type : nullptr;
  bool RowMajor = ST && ST->isRowMajor();
  // The same padding rule as in flattenOperandComponents, so that a matrix written here can be
  // read back. Row-major is excluded since it is handled by its own flag.
  bool Strided =
      !RowMajor && ST && (ST->isStd140() || (ST->isStd430() && Rows == 3));
  uint32_t Stride = ST ? ST->getMatrixStride() : 0;

  // Gathers Count scalars through ComponentAt, converts each to the destination's element type and
  // stores them as one vector. The callback is the only thing that differs between the layouts.
  auto StoreVector = [&](Value *Ptr, unsigned Count, auto ComponentAt) {
    Type *VecTy = FixedVectorType::get(Element, Count);
    Value *Vec = UndefValue::get(VecTy);
    for (unsigned I = 0; I < Count; ++I)
      Vec = createInsertElementAt(
          Vec, convertTo(*this, ComponentAt(I), Element, true, true), I);
    taggedStore(*this, Vec, Ptr, Precise, Invariant);
  };
  if (RowMajor || Strided) {
    IntegerType *IntTy = getAddressIntType(AS);
    // Vector addresses are worked out on integers because the stride may be larger than the
    // vector, which indexing by type cannot express. With a stride of 16, vector 2 is stored at
    // byte 32.
    Value *Base = createCast(Instruction::PtrToInt, Dest.value, IntTy);
    unsigned Vectors = RowMajor ? Rows : Columns;
    for (unsigned V = 0; V < Vectors; ++V) {
      Value *At = createBinaryOp(Instruction::Add, Base,
                                 ConstantInt::get(IntTy, uint64_t(V) * Stride));
      Value *Ptr =
          createCast(Instruction::IntToPtr, At, PointerType::get(*llvmContext, AS));
      setPreciseInvariant(Ptr, Precise, Invariant);
      // Memory holds one vector per row here, while Source is ordered by column. With 3 rows and 2
      // columns, row 1 gathers components 0 * 3 + 1 = 1 and 1 * 3 + 1 = 4.
      if (RowMajor)
        StoreVector(Ptr, Columns,
                    [&](unsigned C) { return Source.getComponent(C * Rows + V); });
      else
        StoreVector(Ptr, Rows,
                    [&](unsigned R) { return Source.getComponent(V * Rows + R); });
    }
    return;
  }
  for (unsigned C = 0; C < Columns; ++C) {
    Value *Ptr =
        createArrayElementPointer(DestTy, Dest.value, getI32Constant(C));
    setPreciseInvariant(Ptr, Precise, Invariant);
    StoreVector(Ptr, Rows,
                [&](unsigned R) { return Source.getComponent(C * Rows + R); });
  }
}

Value *LLVMIRGen::emitAssign(IROperand *Dest, IROperand *Source, Value *Whole) {
  // Stores Source into Dest, choosing the method by how the destination is held. The result is the
  // value last stored, or null when an initializer was set or an aggregate, matrix, sampler or
  // pointer was written. Those null returns also leave the destination's record untouched.
  if (!Dest || !Dest->info || !Source || !Source->info)
    VGPU_UNREACHABLE("");
  Symbol *Sym = Dest->symbol;
  bool Precise = Sym && Sym->isPrecise();
  bool Invariant = Sym && Sym->isInvariant();
  IRValueInfo &D = *Dest->info;

  // Global initializers while module-level code is generated.
  if (assignFlag && isa_and_nonnull<GlobalVariable>(D.value) &&
      !(Sym && Sym->getKind() == 25)) {
    Value *From =
        Source->info->value ? Source->info->value : Source->info->getComponent(0);
    if (auto *C = dyn_cast_or_null<Constant>(From)) {
      // An initializer must be a constant of exactly the global's value type. Anything else falls
      // through and becomes an ordinary store. The address of another global is excluded even
      // though it is a constant.
      if (!isa<GlobalValue>(C) &&
          C->getType() == cast<GlobalVariable>(D.value)->getValueType()) {
        cast<GlobalVariable>(D.value)->setInitializer(C);
        return nullptr;
      }
    }
  }
  if (Sym && Sym->type.typeCode >= StcSampler1D &&
      Sym->type.typeCode <= StcSamplerLast) {
    emitConstructedSampler(Dest, Source, Precise, Invariant);
    return nullptr;
  }

  IRValueInfoPtr Values;
  const IRValueInfo &S = *Source->info;
  // An array in memory stays an address, so that storeArray can copy it directly instead of
  // loading each component. It counts as one component, which also keeps it out of the matrix
  // branch below.
  if (S.value && S.value->getType()->isPointerTy() &&
      isa_and_nonnull<ArrayType>(S.storageType)) {
    Values = makeInfo(S);
    Values->setComponent(0, S.value);
    Values->componentCount = 1;
  } else {
    getOperandValue(Source, Values);
  }
  unsigned SourceCount = unsigned(std::max(Values->componentCount, 0));
  bool SrcSigned = Source->isSigned(), DstSigned = Dest->isSigned();

  if (SourceCount >= 2 && (Dest->flags & OperandHeldByValue)) {
    storeMatrix(D, Sym, *Values, Precise, Invariant);
    return nullptr;
  }

  Value *Last = nullptr;
  auto SourceComponent = [&](unsigned I) {
    // A single source component is repeated for each destination lane, so assigning a scalar to a
    // three-lane vector writes it three times.
    return Values->getComponent(SourceCount == 1 ? 0 : I);
  };
  if (!D.value) {
    bool Any = false;
    for (unsigned K = 0; K < 4; ++K) {
      uint32_t Sel = Dest->swizzle[K];
      if (Sel == EmptyLane)
        continue;
      // The selector picks the variable and the slot number picks the source component. Writing
      // selectors 2, 0 sends source component 0 to variable 2 and component 1 to variable 0.
      Value *Var = D.getComponent(Sel);
      if (!Var)
        continue;
      Any = true;
      auto *Slot = dyn_cast<AllocaInst>(Var);
      Type *VarTy = Slot ? Slot->getAllocatedType() : requireStorageType(D);
      Last = convertTo(*this, SourceComponent(K), VarTy, SrcSigned, DstSigned);
      taggedStore(*this, Last, Var, Precise, Invariant);
    }
    if (!Any)
      VGPU_UNREACHABLE("");
  } else {
    if (!D.value->getType()->isPointerTy())
      VGPU_UNREACHABLE("");
    Value *Addr = D.value;
    Type *Pointee = D.storageType;
    Value *Base = nullptr, *Index = nullptr;
    FixedVectorType *VecTy = nullptr;
    if (Pointee && Pointee->isArrayTy()) {
      storeArray(Addr, Pointee, S.value ? S.value : Values->getComponent(0),
                 S.storageType, Precise, Invariant);
      return nullptr;
    }
    if (Pointee && Pointee->isStructTy()) {
      storeStruct(Addr, Pointee, S.value ? S.value : Values->getComponent(0),
                  S.storageType, Precise, Invariant);
      return nullptr;
    }
    // A slot in workgroup memory that itself holds a pointer receives the source address. Nothing
    // is loaded through that address.
    if (isWorkgroupPointer(Addr->getType()) && S.value &&
        S.value->getType()->isPointerTy() && Pointee &&
        Pointee->isPointerTy()) {
      taggedStore(*this, S.value, Addr, Precise, Invariant);
      return nullptr;
    }
    // One lane of a vector is written by loading the vector, replacing the lane and storing it all
    // back, which keeps the other lanes and allows a run-time index.
    if (isa<GetElementPtrInst>(Addr) && SourceCount == 1 &&
        splitVectorElementAddress(Addr, Base, Index, VecTy)) {
      auto *Vec = new LoadInst(VecTy, Base, "", false, getABIAlign(VecTy));
      insertInstruction(Vec, nullptr, SafeMathNone);
      Value *Element = convertTo(*this, Values->getComponent(0),
                                 VecTy->getElementType(), SrcSigned, DstSigned);
      Last = createInsertElement(Vec, Element, Index);
      taggedStore(*this, Last, Base, Precise, Invariant);
      Values->cachedVector = Last;
    } else if (auto *VT = dyn_cast_or_null<FixedVectorType>(Pointee)) {
      Type *Element = VT->getElementType();
      // A swizzled write has to load the vector first, since lanes that no selector names must
      // keep their values. Selectors 2, 0 on a four-lane vector change lanes 2 and 0, and lanes 1
      // and 3 are written back as they were.
      if (!Dest->isDefaultSwizzle()) {
        if (Dest->getComponentCount() < 2)
          VGPU_UNREACHABLE("");
        Value *Vec = new LoadInst(VT, Addr, "", false, getABIAlign(VT));
        insertInstruction(cast<Instruction>(Vec), nullptr, SafeMathNone);
        for (unsigned K = 0; K < 4; ++K) {
          uint32_t Sel = Dest->swizzle[K];
          if (Sel == EmptyLane)
            continue;
          Vec = createInsertElementAt(
              Vec,
              convertTo(*this, SourceComponent(K), Element, SrcSigned,
                        DstSigned),
              Sel);
        }
        Last = Vec;
      } else if (Dest->getComponentCount() == SourceCount &&
                 isIdentitySwizzle(Dest->swizzle) && Values->cachedVector &&
                 Values->cachedVector->getType() == VT) {
        Last = Values->cachedVector;
      } else if (Dest->getComponentCount() == SourceCount &&
                 isIdentitySwizzle(Dest->swizzle) && Whole && Sym &&
                 (Sym->word1 & Symbol::Word1PositionTF) &&
                 Whole->getType() == VT) {
        Last = Whole;
      } else {
        Value *Vec = UndefValue::get(VT);
        // Lanes beyond the destination's component count stay undefined: three components written
        // to a four-lane vector leave lane 3 without a defined value.
        unsigned N = std::min(Dest->getComponentCount(), VT->getNumElements());
        for (unsigned I = 0; I < N; ++I)
          Vec = createInsertElementAt(
              Vec,
              convertTo(*this, SourceComponent(I), Element, SrcSigned,
                        DstSigned),
              I);
        Last = Vec;
      }
      taggedStore(*this, Last, Addr, Precise, Invariant);
    } else {
      Type *Ty = requireStorageType(D);
      Last = convertTo(*this, Values->getComponent(0), Ty, SrcSigned, DstSigned);
      taggedStore(*this, Last, Addr, Precise, Invariant);
    }
  }
  // The record is refreshed after the store so that later reads see the new value. Symbols marked
  // as not cacheable are passed over and have to be read from storage again.
  if (!(Sym && (Sym->word1 & Symbol::Word1NotCacheable)))
    updateValueRecord(Dest, *Values);
  return Last;
}

// ---- Increment and decrement --------------------------------------------

IROperand *LLVMIRGen::emitIncrementDecrement(IROperand *Op,
                                             unsigned OperatorCode) {
  // Codes 9 and 10 are postfix increment and decrement, 11 and 12 the prefix forms. The operand is
  // read, stepped and written through emitAssign; the returned operand holds the new values for
  // prefix and the old ones for postfix.
  if (!Op || OperatorCode < 9 || OperatorCode > 12)
    VGPU_UNREACHABLE("");
  bool Add = OperatorCode == 9 || OperatorCode == 11;
  bool Prefix = OperatorCode >= 11;
  bool Integer = Op->flags & (OperandSigned | OperandUnsigned);
  bool Half = Op->getPrecisionMode() == uint32_t(PrecisionMode::Half);
  Instruction::BinaryOps Opcode =
      Integer ? (Add ? Instruction::Add : Instruction::Sub)
              : (Add ? Instruction::FAdd : Instruction::FSub);
  Value *One = Integer ? static_cast<Value *>(oneI32) : oneF32;
  // The step must have the operand's width, because both sides of an LLVM binary operation need
  // the same type.
  if (Half)
    One = Integer ? createCast(Instruction::Trunc, One, i16Ty)
                  : createCast(Instruction::FPTrunc, One, halfTy);
  if (Op->flags & OperandHeldByValue)
    return emitMatrixIncrementDecrement(Prefix, Op, Opcode, One);

  IRValueInfoPtr Old;
  // The old components are values already read, so the store below cannot change them. That is
  // what makes them usable as the postfix result.
  getOperandValue(Op, Old);
  auto New = makeInfo();
  unsigned Count = unsigned(std::max(Old->componentCount, 0));
  for (unsigned I = 0; I < Count; ++I) {
    Value *C = Old->getComponent(I);
    // A value record may hold the value before its narrowing store: step it
    // at its own width.
    Value *Step = One;
    if (C && C->getType() != One->getType())
      Step = Integer ? static_cast<Value *>(ConstantInt::get(C->getType(), 1))
                     : getFPConstant(C->getType(), 1.0);
    New->setComponent(I, createBinaryOp(Opcode, C, Step));
  }
  New->componentCount = int32_t(Count);
  // The assignment gets its own copy because the temporary operand takes over what it is given,
  // and New is still needed as the prefix result.
  auto Written = makeInfo(*New);
  Written->cachedVector = nullptr;
  IROperand *Temp = createOperandWithFlags(std::move(Written), Half,
                                           Op->flags & OperandSigned,
                                           Op->flags & OperandUnsigned);
  emitAssign(Op, Temp);
  IRValueInfoPtr Result = Prefix ? std::move(New) : std::move(Old);
  Result->cachedVector = nullptr;
  return createOperandWithFlags(std::move(Result), Half,
                                Op->flags & OperandSigned,
                                Op->flags & OperandUnsigned);
}

// Steps each element of a matrix in memory by One and writes it back column by column. The result
// carries one vector per column and no address, a form that flattenOperandComponents accepts. The
// operand must have an address, since that is where the new columns go.
IROperand *LLVMIRGen::emitMatrixIncrementDecrement(bool Prefix, IROperand *Op,
                                                   Instruction::BinaryOps Opcode,
                                                   Value *One) {
  const IRValueInfo &Info = *Op->info;
  unsigned R = Info.vectorSize, K = Info.arraySize;
  if (R == 0 || K == 0 || R > 4 || K > 4 || !Info.value)
    VGPU_UNREACHABLE("");
  Value *Flat[MaxValueComponents] = {};
  // All elements are read before any column is stored, so each new value is computed from the
  // matrix as it was.
  flattenOperandComponents(*Op, Flat);
  Value *New[MaxValueComponents] = {};
  for (unsigned I = 0; I < R * K; ++I)
    New[I] = createBinaryOp(Opcode, Flat[I], One);
  bool Precise = Op->symbol && Op->symbol->isPrecise();
  bool Invariant = Op->symbol && Op->symbol->isInvariant();
  bool Half = Op->getPrecisionMode() == uint32_t(PrecisionMode::Half);
  Type *StorageTy = requireStorageType(Info);
  auto *ColumnTy = FixedVectorType::get(Half ? halfTy : floatTy, R);
  auto Result = makeInfo();
  for (unsigned C = 0; C < K; ++C) {
    Value *Ptr =
        createArrayElementPointer(StorageTy, Info.value, getI32Constant(C));
    tagPointerPreciseInvariant(cast<Instruction>(Ptr), Precise, Invariant);
    Value *OldColumn = nullptr;
    // The old column must be loaded before the store to the same address further down; loaded
    // later, it would already hold the stepped values. Prefix needs no load, since it returns the
    // new column.
    if (!Prefix) {
      auto *Load =
          new LoadInst(ColumnTy, Ptr, "", false, getABIAlign(ColumnTy));
      insertInstruction(Load, nullptr, SafeMathNone);
      OldColumn = Load;
    }
    Value *Column = UndefValue::get(ColumnTy);
    for (unsigned Row = 0; Row < R; ++Row)
      Column = createInsertElementAt(Column, New[C * R + Row], Row);
    createStore(Column, Ptr);
    Result->setComponent(C, Prefix ? Column : OldColumn);
  }
  Result->componentCount = int32_t(K);
  Result->vectorSize = R;
  Result->arraySize = K;
  IROperand *Out = createOperandWithFlags(std::move(Result), Half,
                                          Op->flags & OperandSigned,
                                          Op->flags & OperandUnsigned);
  // The flag makes readers treat the K components as matrix columns. Without it, getOperandValue
  // would take them for the lanes of a vector and apply the swizzle to them.
  Out->flags |= OperandHeldByValue;
  return Out;
}
