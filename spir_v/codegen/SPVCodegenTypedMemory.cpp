//===- SPVCodegenTypedMemory.cpp - Typed loads, stores and copies ---------===//
//
// Values of aggregate types are written to and read from memory leaf by
// leaf (vectors whole) under either the natural IR layout, through element
// pointers, or an explicit byte layout, at member offsets, array strides and
// matrix strides. A row-major matrix is stored row by row and loaded the
// same way, so that what a store writes a load reads back.
//
//===----------------------------------------------------------------------===//
#include "spir_v/codegen/SPVCodegen.h"

#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/TypeManager.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace {

bool explicitLayout(const SPVVariableRecord *L) {
  return L && L->isBufferBacked;
}

// The byte distance of element I of an aggregate record.
uint32_t elementOffset(const TypeRecord &R, uint32_t I,
                       const SPVVariableRecord *L) {
  switch (R.kind) {
  case TypeVector:
    return I * (R.byteSize / (R.operands[1] ? R.operands[1] : 1));
  case TypeArray: {
    // The stride is not kept in the record but recovered from the total size, which translateType
    // computes as stride times length. Three elements at stride 16 give a byteSize of 48, so 48 /
    // 3 = 16 and element 2 starts at 32. A runtime array has length 0 and a byteSize of one
    // stride, which is then used as it is.
    uint32_t Stride = R.operands[1] ? R.byteSize / R.operands[1] : R.byteSize;
    return I * Stride;
  }
  case TypeStruct:
    return R.members[I].words[0] == SPVUnset ? 0 : R.members[I].words[0];
  case TypeMatrix:
    return I * (L ? L->stride : 0);
  default:
    return 0;
  }
}

// The member argument of an offset pointer: a struct names the member it
// steps into, an array or matrix steps into its element type.
int32_t memberIndex(const TypeRecord &R, uint32_t I) {
  return R.kind == TypeStruct ? int32_t(I) : -1;
}

// The leaf loads or stores a typed copy of R takes, counted up to Limit
// (the count stops growing past it, so a shared member type is not walked
// once for each of its uses).
uint64_t leafAccesses(const TypeManager &Types, const TypeRecord &R,
                      uint64_t Limit) {
  switch (R.kind) {
  case TypeArray: {
    const TypeRecord *E = Types.getRecord(R.operands[0]);
    uint64_t Each = E ? leafAccesses(Types, *E, Limit) : 1;
    uint64_t N = R.operands[1] ? R.operands[1] : 1;
    // Dividing the limit avoids a product that could wrap. With Limit 100, 30 elements of 4 leaves
    // give 4 > 100 / 30 = 3, so 101 comes back instead of 120; 25 elements pass, as 4 > 4 is
    // false. Limit + 1 exceeds Limit / N at each outer level as well, so an excess is carried to
    // the top.
    return Each > Limit / N ? Limit + 1 : Each * N;
  }
  case TypeStruct: {
    // Starting at 1 gives a struct a cost even when it has no members, so a large array of empty
    // structs still uses up the budget.
    uint64_t Sum = 1;
    for (const StructMember &M : R.members) {
      const TypeRecord *MT = Types.getRecord(M.typeId);
      Sum += MT ? leafAccesses(Types, *MT, Limit) : 1;
      if (Sum > Limit)
        return Limit + 1;
    }
    return Sum;
  }
  case TypeMatrix:
    // A column or a row at a time, four at most.
    return 4;
  default:
    return 1;
  }
}

} // namespace

// Bridges width differences within integers or within floating point, such as half to float by
// FPExt. An integer paired with a float must not get here; sameShape, which memoryTypeOf applies
// to the stored type, rejects such a pair.
Value *SPVCodegen::convertScalar(Value *V, Type *Ty) {
  if (V->getType() == Ty)
    return V;
  Type *From = V->getType();
  if (From->isIntegerTy() && Ty->isIntegerTy())
    return irGen->createConversion(V, Ty, true, true);
  if (From->isFloatingPointTy() && Ty->isFloatingPointTy())
    return irGen->createCast(From->getScalarSizeInBits() <
                                     Ty->getScalarSizeInBits()
                                 ? Instruction::FPExt
                                 : Instruction::FPTrunc,
                             V, Ty);
  VGPU_UNREACHABLE("a typed store cannot convert this component");
}

// The member layout of a struct member: a matrix (through arrays) gets its
// own stride and major order.
static SPVVariableRecord memberLayout(const TypeManager &TM,
                                      const StructMember &M,
                                      const SPVVariableRecord *Parent,
                                      bool &Own) {
  const TypeRecord *T = TM.getRecord(M.typeId);
  // Looks through nested arrays, because SPIR-V puts the matrix stride and major order on the
  // struct member even when the matrix sits inside arrays.
  while (T && T->kind == TypeArray)
    T = TM.getRecord(T->operands[0]);
  Own = T && T->kind == TypeMatrix;
  if (!Own)
    return Parent ? *Parent : SPVVariableRecord();
  // Bit 0 of words[2] is the row-major mark and bit 1 the relaxed one, so the mask keeps precision
  // out of the layout: a value of 3 yields 1.
  return {1, M.words[1] == SPVUnset ? 0 : M.words[1], M.words[2] & 1};
}

// Aggregates of the same form whose leaves may differ in width only.
static bool sameShape(Type *A, Type *B) {
  if (A == B)
    return true;
  // Half and float have different type ids but may stand for each other, as convertScalar bridges
  // them; other mismatched ids mean a different shape.
  if (A->getTypeID() != B->getTypeID())
    return A->isFloatingPointTy() && B->isFloatingPointTy();
  if (auto *AA = dyn_cast<ArrayType>(A))
    return AA->getNumElements() == B->getArrayNumElements() &&
           sameShape(AA->getElementType(), B->getArrayElementType());
  if (auto *AV = dyn_cast<FixedVectorType>(A))
    return AV->getNumElements() ==
               cast<FixedVectorType>(B)->getNumElements() &&
           sameShape(AV->getElementType(),
                     cast<FixedVectorType>(B)->getElementType());
  if (auto *AS = dyn_cast<StructType>(A)) {
    auto *BS = cast<StructType>(B);
    if (AS->getNumElements() != BS->getNumElements())
      return false;
    for (unsigned I = 0; I < AS->getNumElements(); ++I)
      if (!sameShape(AS->getElementType(I), BS->getElementType(I)))
        return false;
    return true;
  }
  // The type ids are equal here, so two integers differ in width at most and pass, while distinct
  // types of other kinds, such as pointers into different address spaces, fail.
  return A->isIntegerTy();
}

// Returns Stored when element pointers may step through it even though its leaves differ in width
// from R's own IR type. A null result, passed on as the memory type, makes storeTypedValue use the
// value's type and loadTypedValue the record's.
Type *SPVCodegen::memoryTypeOf(const TypeRecord &R, Type *Stored,
                               const SPVVariableRecord *Layout) const {
  if (!Stored || explicitLayout(Layout) || !Stored->isAggregateType())
    return nullptr;
  Type *Full = irGen->getLLVMTypeForTypeId(R, false, false);
  return Full && sameShape(Full, Stored) ? Stored : nullptr;
}

// Charges a copy against a total kept for the whole module, before any instruction for it is
// emitted. A refused copy charges nothing, so with 10 leaves left a copy of 12 fails and a later
// one of 8 still goes through.
bool SPVCodegen::withinCopyBudget(const TypeRecord &R) {
  // Clamping the used count first keeps the unsigned subtraction from wrapping to a huge
  // allowance.
  uint64_t Left = MaxTypedCopyLeaves - std::min(typedCopyLeaves,
                                                MaxTypedCopyLeaves);
  uint64_t N = leafAccesses(*typeManager, R, Left);
  if (N <= Left) {
    typedCopyLeaves += N;
    return true;
  }
  // The flag limits the message to one for the module; later refusals are silent and only return
  // false.
  if (!typedCopyBudgetReported)
    reportError("the module copies composites of more than " +
                std::to_string(MaxTypedCopyLeaves) +
                " components in all, more than the compiler translates "
                "(at word " + std::to_string(currentWord) + ")");
  typedCopyBudgetReported = true;
  return false;
}

// Charges the budget once for the complete type tree. The recursion runs in storeTypedValueImpl,
// so nested members are not charged again.
void SPVCodegen::storeTypedValue(const TypeRecord &R, Value *Dest, Value *V,
                                 const SPVVariableRecord *Layout,
                                 Type *DestTy) {
  VGPU_ASSERT(Dest && Dest->getType()->isPointerTy(),
              "typed store through a non-pointer");
  if (!withinCopyBudget(R))
    return;
  storeTypedValueImpl(R, Dest, DestTy ? DestTy : V->getType(), V, Layout);
}

// DestTy describes the memory and V's type the value; both are walked in step and may differ in
// leaf width. Under an explicit layout byte offsets place each element, otherwise the element
// types of DestTy do.
void SPVCodegen::storeTypedValueImpl(const TypeRecord &R, Value *Dest,
                                     Type *DestTy, Value *V,
                                     const SPVVariableRecord *Layout) {
  bool Explicit = explicitLayout(Layout);
  Type *VT = V->getType();
  auto child = [&](uint32_t I, Type *ElemTy) -> Value * {
    if (Explicit)
      return irGen->createMemberPointerAtOffset(
          Dest, DestTy, int32_t(elementOffset(R, I, Layout)),
          memberIndex(R, I), false, false);
    return irGen->createElementPointerAt(DestTy, Dest, I);
  };
  switch (R.kind) {
  case TypeVector: {
    auto *VecTy = dyn_cast<FixedVectorType>(DestTy);
    Type *Scalar = VecTy ? VecTy->getElementType() : VT->getScalarType();
    unsigned N = cast<FixedVectorType>(VT)->getNumElements();
    // Components are converted one at a time, but the vector goes out in a single store, which is
    // the one access leafAccesses counts for it.
    Value *Out = UndefValue::get(FixedVectorType::get(Scalar, N));
    for (unsigned I = 0; I < N; ++I)
      Out = irGen->createInsertElementAt(
          Out, convertScalar(irGen->createExtractElement(V, I, 0), Scalar), I);
    irGen->createStore(Out, Dest);
    return;
  }
  case TypeMatrix: {
    const TypeRecord *Column = typeManager->getRecord(R.operands[0]);
    unsigned Cols = R.operands[1], Rows = R.operands[2];
    if (Explicit && Layout->rowMajor) {
      // The value holds columns, so each row is gathered by taking component Row from each column.
      // With 3 columns, 2 rows and stride 16, two 3-component vectors are stored, at bytes 0 and
      // 16.
      Type *Scalar = VT->getArrayElementType()->getScalarType();
      for (unsigned Row = 0; Row < Rows; ++Row) {
        Value *RowV = UndefValue::get(FixedVectorType::get(Scalar, Cols));
        for (unsigned C = 0; C < Cols; ++C) {
          Value *Col = irGen->createExtractValue(V, {C});
          RowV = irGen->createInsertElementAt(
              RowV, irGen->createExtractElement(Col, Row, 0), C);
        }
        Value *P = irGen->createMemberPointerAtOffset(
            Dest, DestTy, int32_t(Row * Layout->stride), -1, false, false);
        irGen->createStore(RowV, P);
      }
      return;
    }
    for (unsigned C = 0; C < Cols; ++C) {
      Value *Col = irGen->createExtractValue(V, {C});
      Type *ColTy = DestTy->isArrayTy() ? DestTy->getArrayElementType()
                                        : Col->getType();
      storeTypedValueImpl(*Column, child(C, ColTy), ColTy, Col, nullptr);
    }
    return;
  }
  case TypeArray: {
    const TypeRecord *E = typeManager->getRecord(R.operands[0]);
    unsigned N = cast<ArrayType>(VT)->getNumElements();
    Type *ElemTy = DestTy->isArrayTy() ? DestTy->getArrayElementType()
                                       : VT->getArrayElementType();
    // Layout passes down unchanged, so a matrix inside an array still finds the stride and major
    // order of the struct member that holds it.
    for (unsigned I = 0; I < N; ++I)
      storeTypedValueImpl(*E, child(I, ElemTy), ElemTy,
                          irGen->createExtractValue(V, {I}), Layout);
    return;
  }
  case TypeStruct: {
    auto *ST = dyn_cast<StructType>(DestTy);
    for (unsigned M = 0; M < R.members.size(); ++M) {
      const TypeRecord *MT = typeManager->getRecord(R.members[M].typeId);
      Type *MemberTy = ST ? ST->getElementType(M)
                          : cast<StructType>(VT)->getElementType(M);
      bool Own;
      SPVVariableRecord ML = memberLayout(*typeManager, R.members[M], Layout,
                                          Own);
      storeTypedValueImpl(*MT, child(M, MemberTy), MemberTy,
                          irGen->createExtractValue(V, {M}),
                          Own || Layout ? &ML : nullptr);
    }
    return;
  }
  default:
    irGen->createStore(convertScalar(V, DestTy), Dest);
    return;
  }
}

Value *SPVCodegen::loadTypedValue(const TypeRecord &R, Value *Source,
                                  const SPVVariableRecord *Layout, Type *Ty) {
  VGPU_ASSERT(Source && Source->getType()->isPointerTy(),
              "typed load through a non-pointer");
  if (!Ty)
    Ty = irGen->getLLVMTypeForTypeId(R, false, false);
  VGPU_ASSERT(Ty, "typed load of a type without an IR type");
  // An undefined value of the right type lets the caller carry on after a refusal, which
  // withinCopyBudget has already reported for the module.
  if (!withinCopyBudget(R))
    return UndefValue::get(Ty);
  return loadTypedValueImpl(R, Source, Ty, Layout);
}

// Builds the value from undef by inserting each loaded part, with the same offsets as
// storeTypedValueImpl. Leaves come back at the widths Ty gives them; any conversion is left to the
// store side.
Value *SPVCodegen::loadTypedValueImpl(const TypeRecord &R, Value *Source,
                                      Type *Ty,
                                      const SPVVariableRecord *Layout) {
  bool Explicit = explicitLayout(Layout);
  auto child = [&](uint32_t I) -> Value * {
    if (Explicit)
      return irGen->createMemberPointerAtOffset(
          Source, Ty, int32_t(elementOffset(R, I, Layout)), memberIndex(R, I),
          false, false);
    return irGen->createElementPointerAt(Ty, Source, I);
  };
  switch (R.kind) {
  case TypeArray: {
    const TypeRecord *E = typeManager->getRecord(R.operands[0]);
    Value *Out = UndefValue::get(Ty);
    for (unsigned I = 0; I < Ty->getArrayNumElements(); ++I)
      Out = irGen->createInsertValue(
          Out, loadTypedValueImpl(*E, child(I), Ty->getArrayElementType(),
                                  Layout),
          {I});
    return Out;
  }
  case TypeStruct: {
    auto *ST = cast<StructType>(Ty);
    Value *Out = UndefValue::get(Ty);
    for (unsigned M = 0; M < R.members.size(); ++M) {
      bool Own;
      SPVVariableRecord ML = memberLayout(*typeManager, R.members[M], Layout,
                                          Own);
      Out = irGen->createInsertValue(
          Out,
          loadTypedValueImpl(*typeManager->getRecord(R.members[M].typeId),
                             child(M), ST->getElementType(M),
                             Own || Layout ? &ML : nullptr),
          {M});
    }
    return Out;
  }
  case TypeMatrix: {
    Type *ColTy = Ty->getArrayElementType();
    unsigned Cols = R.operands[1], Rows = R.operands[2];
    Value *Out = UndefValue::get(Ty);
    if (Explicit && Layout->rowMajor) {
      // Rows at stride intervals, as storeTypedValue writes them.
      Type *Scalar = ColTy->getScalarType();
      Type *RowTy = FixedVectorType::get(Scalar, Cols);
      // Each row is loaded once before the columns are built, which keeps a matrix within the four
      // accesses leafAccesses counts. Component C of row Row then becomes component Row of column
      // C.
      Value *RowsV[4] = {};
      for (unsigned Row = 0; Row < Rows && Row < 4; ++Row)
        RowsV[Row] = irGen->createLoad(
            RowTy, irGen->createMemberPointerAtOffset(
                       Source, Ty, int32_t(Row * Layout->stride), -1, false,
                       false));
      for (unsigned C = 0; C < Cols; ++C) {
        Value *Col = UndefValue::get(ColTy);
        for (unsigned Row = 0; Row < Rows && Row < 4; ++Row)
          Col = irGen->createInsertElementAt(
              Col, irGen->createExtractElement(RowsV[Row], C, 0), Row);
        Out = irGen->createInsertValue(Out, Col, {C});
      }
      return Out;
    }
    for (unsigned C = 0; C < Cols; ++C)
      Out = irGen->createInsertValue(Out, irGen->createLoad(ColTy, child(C)),
                                     {C});
    return Out;
  }
  default:
    return irGen->createLoad(Ty, Source);
  }
}

void SPVCodegen::copyTypedMemory(const TypeRecord &DestRecord, Value *Dest,
                                 const SPVVariableRecord *DestLayout,
                                 const TypeRecord &SourceRecord, Value *Source,
                                 const SPVVariableRecord *SourceLayout,
                                 Type *DestTy, Type *SourceTy) {
  // The value is read whole under the source's layout and written under
  // the destination's, each at its own component widths.
  if (!SourceTy)
    SourceTy = irGen->getLLVMTypeForTypeId(SourceRecord, false, false);
  if (!DestTy)
    DestTy = irGen->getLLVMTypeForTypeId(DestRecord, false, false);
  // One charge covers both the load and the store; the Impl functions are called directly so that
  // the copy is not counted twice.
  if (!withinCopyBudget(SourceRecord))
    return;
  // The loads are all emitted before the first store, so an overlapping destination still receives
  // the source's old contents. Leaves change width in the store: half components read here are
  // widened when DestTy holds floats.
  Value *V = loadTypedValueImpl(SourceRecord, Source, SourceTy, SourceLayout);
  storeTypedValueImpl(DestRecord, Dest, DestTy, V, DestLayout);
}
