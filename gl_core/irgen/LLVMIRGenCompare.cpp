//===- LLVMIRGenCompare.cpp - Comparisons and boolean tests ---------------===//
//
// The relational and equality operators on scalars and whole values
// (vectors, matrices, arrays and structs reduced to one bool), the
// component-wise comparisons with the NaN rules of ordered and unordered
// comparisons, isnan, isinf, the conversions to bool, logical not, any and
// all, and the render-target-0 write test.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/Include/es_sl_Types.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <algorithm>

using namespace llvm;

// Emits tests whose results are i1 values. The whole-value operators start in emitCompareOperator,
// which takes arrays, structs and matrices apart until it reaches scalars or component lists, then
// folds the partial answers into one bool. compareMembers, compareStructs and compareArrays call
// one another to follow nested types. emitComparison instead returns one bool per component and
// adjusts the NaN outcome on request. The remaining tests work on the components of a single
// operand, and the render-target test accumulates its answer in a module global instead of
// returning one.
static unsigned countOf(const IRValueInfo &V) {
  return unsigned(std::max(V.componentCount, 0));
}

// Codes 40 and 41 share predicates with 38 and 39. Floating-point predicates are ordered, so a NaN
// makes them false, except for inequality, which is unordered and makes NaN != NaN true.
// emitComparison relies on exactly this split when it corrects for NaN.
CmpInst::Predicate LLVMIRGen::getComparePredicate(unsigned Code, bool Integer,
                                                  bool Unsigned) {
  switch (Code) {
  case 38: case 40:
    return Integer ? CmpInst::ICMP_EQ : CmpInst::FCMP_OEQ;
  case 39: case 41:
    return Integer ? CmpInst::ICMP_NE : CmpInst::FCMP_UNE;
  case 42:
    return !Integer ? CmpInst::FCMP_OLT
           : Unsigned ? CmpInst::ICMP_ULT : CmpInst::ICMP_SLT;
  case 43:
    return !Integer ? CmpInst::FCMP_OGT
           : Unsigned ? CmpInst::ICMP_UGT : CmpInst::ICMP_SGT;
  case 44:
    return !Integer ? CmpInst::FCMP_OLE
           : Unsigned ? CmpInst::ICMP_ULE : CmpInst::ICMP_SLE;
  case 45:
    return !Integer ? CmpInst::FCMP_OGE
           : Unsigned ? CmpInst::ICMP_UGE : CmpInst::ICMP_SGE;
  default:
    VGPU_UNREACHABLE("unknown comparison code");
  }
}

// Two composite values are equal when all parts are equal, and unequal as soon as one part
// differs. The other codes have no such reduction, so composite operands must come with 38 or 39.
static Instruction::BinaryOps reductionFor(unsigned Code) {
  if (Code == 38)
    return Instruction::And;
  if (Code == 39)
    return Instruction::Or;
  VGPU_UNREACHABLE("");
}

Value *LLVMIRGen::compareValues(CmpInst::Predicate P, Value *L, Value *R) {
  return createCompare(CmpInst::isIntPredicate(P) ? Instruction::ICmp
                                                  : Instruction::FCmp,
                       P, L, R);
}

// Used where a reduction has left a single i1, which callers in turn read back as component 0 when
// they fold nested results.
IROperand *LLVMIRGen::boolResult(Value *V, int Mode) {
  auto Info = makeInfo();
  Info->setComponent(0, V);
  Info->componentCount = 1;
  return makeResult(std::move(Info), Mode, true, true, true);
}

// Operands that point at arrays are handled first, through memory, one element at a time. All
// others are brought to a common form by prepareBinaryOperands and then compared as a struct, a
// single component or a list. The types may be null for scalars and vectors, but arrays and
// structs need them.
IROperand *LLVMIRGen::emitCompareOperator(unsigned Code, IROperand *A,
                                          const TSlType *TypeA, IROperand *B,
                                          const TSlType *TypeB) {
  if (!A || !B || !A->info || !B->info)
    VGPU_UNREACHABLE("");
  IRValueInfo &IA = *A->info;
  IRValueInfo &IB = *B->info;
  if (IA.value && IA.value->getType()->isPointerTy() && IA.storageType) {
    auto *ArrTy = dyn_cast<ArrayType>(IA.storageType);
    // A matrix and an array of vectors have the same LLVM shape. The held-by-value flag, which
    // valueOperand sets for matrices, sends the operand to the flattening path instead of the
    // element loop.
    if (ArrTy && isa<FixedVectorType>(ArrTy->getElementType()) &&
        (A->flags & OperandHeldByValue))
      return compareArraysOfVectors(A, B, Code);
    if (ArrTy) {
      if (!TypeA || !TypeB || !IB.value)
        VGPU_UNREACHABLE("");
      Instruction::BinaryOps Reduce = reductionFor(Code);
      TSlType ElemA, ElemB;
      TSlType::copyElementType(ElemA, *TypeA);
      TSlType::copyElementType(ElemB, *TypeB);
      Type *ElemTy = ArrTy->getElementType();
      Type *ArrB = IB.storageType ? IB.storageType : ArrTy;
      // The loop below redirects the operands' own records to one element after another so that it
      // can recurse with the same operands. The originals must be put back afterwards, or the
      // caller's operands would go on naming the last element.
      Value *SavedA = IA.value, *SavedB = IB.value;
      Type *SavedTA = IA.storageType, *SavedTB = IB.storageType;
      Value *Acc = nullptr;
      for (uint64_t I = 0; I < ArrTy->getNumElements(); ++I) {
        IA.value = createElementPointerAt(ArrTy, SavedA, unsigned(I));
        IB.value = createElementPointerAt(ArrB, SavedB, unsigned(I));
        IA.storageType = ElemTy;
        IB.storageType = cast<ArrayType>(ArrB)->getElementType();
        // The recursion peels off one array level. For two arrays of three vec2 values, each call
        // reduces two components to one bool, and the three bools are folded here.
        IROperand *R = emitCompareOperator(Code, A, &ElemA, B, &ElemB);
        Value *C = R->info->getComponent(0);
        Acc = Acc ? createBinaryOp(Reduce, Acc, C) : C;
      }
      IA.value = SavedA;
      IB.value = SavedB;
      IA.storageType = SavedTA;
      IB.storageType = SavedTB;
      // An array without elements produces no bool to return, so it must not get this far.
      if (!Acc)
        VGPU_UNREACHABLE("");
      IROperand *Out = boolResult(Acc, 0);
      if (A->getPrecisionMode() != 0)
        Out->flags |= uint32_t(PrecisionMode::Half);
      return Out;
    }
  }
  bool BothSigned = (A->flags & OperandSigned) && (B->flags & OperandSigned);
  // Booleans count as unsigned here, so a bool compared with a uint is still treated as an integer
  // pair.
  const uint32_t UnsignedLike = OperandUnsigned | OperandBoolean;
  bool BothUnsigned = (A->flags & UnsignedLike) && (B->flags & UnsignedLike);
  IRValueInfoPtr VA, VB;
  int Mode = 0;
  prepareBinaryOperands(A, B, VA, VB, Mode);
  if (countOf(*VA) < 2) {
    Value *X = VA->getComponent(0), *Y = VB->getComponent(0);
    // A struct travels as one component holding the whole aggregate, which is why this test sits
    // in the single-component branch.
    if (X->getType()->isStructTy() && Y->getType()->isStructTy()) {
      if (!TypeA || !TypeB)
        VGPU_UNREACHABLE("");
      return compareStructs(Code, X, *TypeA, Y, *TypeB);
    }
    if (Code < 38 || Code > 45)
      VGPU_UNREACHABLE("");
    // Whether the comparison is an integer one comes from the LLVM type, but signedness has to
    // come from the flags. The bits 0xFFFFFFFF are less than 1 when read as signed and greater
    // when both operands are unsigned.
    bool Int = X->getType()->isIntOrIntVectorTy();
    Value *C = compareValues(getComparePredicate(Code, Int, BothUnsigned), X,
                             Y);
    auto Info = makeInfo();
    Info->setComponent(0, C);
    Info->componentCount = 1;
    return makeResult(std::move(Info), 0, true, false, true);
  }
  Value *LA[MaxValueComponents] = {}, *LB[MaxValueComponents] = {};
  unsigned N = countOf(*VA);
  for (unsigned I = 0; I < N; ++I) {
    LA[I] = VA->getComponent(I);
    // A right operand with one component is repeated against each component of the left one.
    LB[I] = VB->getComponent(countOf(*VB) == 1 ? 0 : I);
  }
  return compareComponentLists(LA, LB, N, Code, Mode,
                               BothSigned || BothUnsigned);
}

IROperand *LLVMIRGen::compareComponentLists(Value *const *A, Value *const *B,
                                            unsigned N, unsigned Code,
                                            int Mode, bool Integer) {
  if (!A || !B || N == 0)
    VGPU_UNREACHABLE("");
  Instruction::BinaryOps Reduce = reductionFor(Code);
  Value *Acc = nullptr;
  for (unsigned I = 0; I < N; ++I) {
    Value *X = A[I], *Y = B[I];
    if (!X || !Y)
      VGPU_UNREACHABLE("");
    // In mode -2 just the low byte of each i16 is meaningful. Without the mask, 0x0134 and 0x0034
    // would differ although both stand for 0x34.
    if (Mode == -2) {
      X = createBinaryOp(Instruction::And, X, i16_255);
      Y = createBinaryOp(Instruction::And, Y, i16_255);
    }
    bool Int = Integer || X->getType()->isIntegerTy();
    // Passing false for the unsigned argument is harmless, because reductionFor has already
    // limited the code to equality and inequality, where signedness plays no part.
    Value *C = compareValues(getComparePredicate(Code, Int, false), X, Y);
    Acc = Acc ? createBinaryOp(Reduce, Acc, C) : C;
  }
  return boolResult(Acc, Mode);
}

// Compares two matrices as flat component lists. Both must flatten to the same number of
// components, and the held-by-value flag on the left operand is a precondition.
IROperand *LLVMIRGen::compareArraysOfVectors(IROperand *A, IROperand *B,
                                             unsigned Code) {
  if (!(A->flags & OperandHeldByValue))
    VGPU_UNREACHABLE("");
  for (IROperand *Op : {A, B}) {
    IRValueInfo &I = *Op->info;
    // The shape is derived from the LLVM type when the record does not carry it yet. An array of
    // three two-component vectors gives vectorSize 2 and arraySize 3. The result is written into
    // the operand's own record, so it persists after this call.
    if (I.vectorSize && I.arraySize)
      continue;
    Type *Ty = I.storageType;
    if (!Ty && I.value && !I.value->getType()->isPointerTy())
      Ty = I.value->getType();
    auto *ArrTy = dyn_cast_or_null<ArrayType>(Ty);
    auto *VecTy = ArrTy ? dyn_cast<FixedVectorType>(ArrTy->getElementType())
                        : nullptr;
    if (!VecTy)
      VGPU_UNREACHABLE("");
    I.vectorSize = VecTy->getNumElements();
    I.arraySize = unsigned(ArrTy->getNumElements());
  }
  Value *FA[MaxValueComponents] = {}, *FB[MaxValueComponents] = {};
  unsigned NA = flattenOperandComponents(*A, FA);
  unsigned NB = flattenOperandComponents(*B, FB);
  if (NA != NB)
    VGPU_UNREACHABLE("");
  int MA = signedMode(A->flags), MB = signedMode(B->flags);
  bool Integer = A->flags & (OperandSigned | OperandUnsigned);
  int Mode = MA;
  // Differing modes are levelled before comparing. With modes -1 and 0, the -1 list is converted
  // and the comparison runs in mode 0, so the wider side keeps its precision.
  if (MA != MB) {
    if (MA < MB) {
      convertValueList(FA, NA, false, Integer, nullptr);
      Mode = MB;
    } else {
      convertValueList(FB, NB, false, Integer, nullptr);
    }
  }
  return compareComponentLists(FA, FB, NA, Code, Mode, Integer);
}

// An operand over one extracted value, with the flags of its GLSL type.
IROperand *LLVMIRGen::valueOperand(Value *V, const TSlType &Type,
                                   bool Matrix) {
  uint32_t Creator = 0;
  getTypeOperandFlags(Type, Creator);
  auto Info = makeInfo();
  // Aggregates stay whole in the value field with a count of one, whereas vectors are split so
  // that the component loops can reach them.
  if (Matrix || V->getType()->isArrayTy() || V->getType()->isStructTy()) {
    Info->value = V;
    Info->componentCount = 1;
    // Filling in the shape here means compareArraysOfVectors does not have to work it out again.
    if (Matrix) {
      auto *ArrTy = cast<ArrayType>(V->getType());
      Info->vectorSize =
          cast<FixedVectorType>(ArrTy->getElementType())->getNumElements();
      Info->arraySize = unsigned(ArrTy->getNumElements());
    }
  } else if (auto *VT = dyn_cast<FixedVectorType>(V->getType())) {
    unsigned N = VT->getNumElements();
    for (unsigned I = 0; I < N; ++I)
      Info->setComponent(I, createExtractElement(V, I, 0));
    Info->componentCount = int32_t(N);
    Info->cachedVector = V;
  } else {
    Info->setComponent(0, V);
    Info->componentCount = 1;
  }
  IROperand *Op = createOperand(std::move(Info), Creator);
  // compareArraysOfVectors refuses a left operand without this flag.
  if (Matrix)
    Op->flags |= OperandHeldByValue;
  return Op;
}

IROperand *LLVMIRGen::compareMembers(unsigned Code, Value *X,
                                     const TSlType &TX, Value *Y,
                                     const TSlType &TY) {
  // Matrices have to be recognised first. Their values are LLVM arrays as well, but compareArrays
  // insists on a GLSL array type and would reject them. An array of matrices does not match here;
  // it goes through compareArrays, which strips one level and returns to this method with single
  // matrices.
  bool Matrix = TX.isMatrix() && TY.isMatrix() && !TX.isArray() &&
                !TY.isArray();
  if (Matrix) {
    IROperand *MX = valueOperand(X, TX, true);
    IROperand *MY = valueOperand(Y, TY, true);
    return compareArraysOfVectors(MX, MY, Code);
  }
  if (X->getType()->isStructTy())
    return compareStructs(Code, X, TX, Y, TY);
  if (X->getType()->isArrayTy())
    return compareArrays(Code, X, TX, true, Y, TY, false);
  IROperand *OX = valueOperand(X, TX, false);
  IROperand *OY = valueOperand(Y, TY, false);
  return emitCompareOperator(Code, OX, &TX, OY, &TY);
}

IROperand *LLVMIRGen::compareStructs(unsigned Code, Value *A,
                                     const TSlType &TypeA, Value *B,
                                     const TSlType &TypeB) {
  Instruction::BinaryOps Reduce = reductionFor(Code);
  TTypeList *FA = TypeA.getStruct(), *FB = TypeB.getStruct();
  auto *STy = dyn_cast<StructType>(A->getType());
  // One index selects both the LLVM field and its GLSL type, so the two member lists and the LLVM
  // struct must agree in length.
  if (!FA || !FB || !STy || FA->size() != STy->getNumElements() ||
      FB->size() != FA->size())
    VGPU_UNREACHABLE("");
  Value *Acc = nullptr;
  for (unsigned I = 0; I < STy->getNumElements(); ++I) {
    Value *X = createExtractValue(A, {I});
    Value *Y = createExtractValue(B, {I});
    // Each member yields one bool, however deep it is. For a struct of a float and a vec2,
    // equality is the float's result ANDed with the already reduced result of the vector.
    IROperand *R = compareMembers(Code, X, *(*FA)[I].type, Y, *(*FB)[I].type);
    Value *C = R->info->getComponent(0);
    Acc = Acc ? createBinaryOp(Reduce, Acc, C) : C;
  }
  // A struct without members leaves nothing to return and is not accepted.
  if (!Acc)
    VGPU_UNREACHABLE("");
  return boolResult(Acc, 0);
}

// ---- Boolean tests ----

IROperand *LLVMIRGen::emitIsNan(IROperand *Op) {
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  auto Result = makeInfo();
  unsigned N = countOf(*V);
  // A NaN is the one value that is unequal to itself, so an unordered comparison of X with X is
  // the whole test.
  for (unsigned I = 0; I < N; ++I)
    if (Value *X = V->getComponent(I))
      Result->setComponent(I, createCompare(Instruction::FCmp,
                                            CmpInst::FCMP_UNE, X, X));
  Result->componentCount = int32_t(N);
  return makeResult(std::move(Result), 0, true, true, true);
}

IROperand *LLVMIRGen::emitIsInf(IROperand *Op) {
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  bool Sixteen = Op->getPrecisionMode() == uint32_t(PrecisionMode::Half);
  IntegerType *Ty = Sixteen ? i16Ty : i32Ty;
  // Infinity has all exponent bits set and a zero mantissa, in both signs. Comparing the bits as
  // integers keeps NaNs out, since their mantissa is not zero: 0x7FC00000 matches neither pattern.
  Constant *Pos = ConstantInt::get(Ty, Sixteen ? 0x7C00 : 0x7F800000);
  Constant *Neg = ConstantInt::get(Ty, Sixteen ? 0xFC00 : 0xFF800000);
  auto Result = makeInfo();
  unsigned N = countOf(*V);
  for (unsigned I = 0; I < N; ++I) {
    Value *X = V->getComponent(I);
    if (!X)
      continue;
    // The patterns fit one width, so a component whose size disagrees with the operand's precision
    // mode cannot be tested.
    if (X->getType()->getPrimitiveSizeInBits() != Ty->getBitWidth())
      VGPU_UNREACHABLE("");
    Value *Bits = createCast(Instruction::BitCast, X, Ty);
    Value *IsPos = createCompare(Instruction::ICmp, CmpInst::ICMP_EQ, Bits, Pos);
    Value *IsNeg = createCompare(Instruction::ICmp, CmpInst::ICMP_EQ, Bits, Neg);
    Result->setComponent(I, createBinaryOp(Instruction::Or, IsPos, IsNeg));
  }
  Result->componentCount = int32_t(N);
  return makeResult(std::move(Result), 0, true, true, true);
}

// Shared by the conversion to bool and by logical not, which differ in the Negate argument alone.
// Absent components stay absent in the result.
IROperand *LLVMIRGen::emitBoolComponents(IROperand *Op, bool Negate) {
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  auto Result = makeInfo();
  unsigned N = countOf(*V);
  for (unsigned I = 0; I < N; ++I)
    if (Value *X = V->getComponent(I))
      Result->setComponent(I, convertToBool(X, Negate));
  Result->componentCount = int32_t(N);
  return makeResult(std::move(Result), 0, true, true, true);
}

IROperand *LLVMIRGen::emitConvertToBool(IROperand *Op) {
  return emitBoolComponents(Op, false);
}

IROperand *LLVMIRGen::emitLogicalNot(IROperand *Op) {
  return emitBoolComponents(Op, true);
}

IROperand *LLVMIRGen::emitAnyAll(IROperand *Op, unsigned Code) {
  if (Code != 155 && Code != 156)
    VGPU_UNREACHABLE("");
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  unsigned N = countOf(*V);
  if (N == 0)
    VGPU_UNREACHABLE("");
  // One component that is not i1 is enough to send all of them through convertToBool, because the
  // And and Or below need operands of one type.
  bool AllBool = true;
  for (unsigned I = 0; I < N; ++I)
    AllBool &= V->getComponent(I) &&
               V->getComponent(I)->getType()->isIntegerTy(1);
  Value *R = nullptr;
  for (unsigned I = 0; I < N; ++I) {
    Value *X = V->getComponent(I);
    if (!X)
      VGPU_UNREACHABLE("");
    if (!AllBool)
      X = convertToBool(X, false);
    // Code 155 is true if one component is true, code 156 if all are. A single component is
    // returned as it is.
    R = R ? createBinaryOp(Code == 155 ? Instruction::Or : Instruction::And,
                           R, X)
          : X;
  }
  auto Info = makeInfo();
  Info->setComponent(0, R);
  Info->componentCount = 1;
  // Unlike the other tests, the result takes its mode and signedness from the operand.
  return makeResult(std::move(Info), signedMode(Op->flags),
                    Op->flags & OperandSigned, Op->flags & OperandUnsigned,
                    true);
}

// Compares component by component and returns as many bools as there are components. Ordered
// decides what a NaN operand gives: false when set, true when clear.
IROperand *LLVMIRGen::emitComparison(IROperand *A, IROperand *B, unsigned Code,
                                     bool Ordered, bool ExplicitSignedness,
                                     bool Unsigned) {
  IRValueInfoPtr VA, VB;
  int Mode = 0;
  prepareBinaryOperands(A, B, VA, VB, Mode);
  if (A->getPrecisionMode() == uint32_t(PrecisionMode::EightBit)) {
    wrapEightBitIntegers(*A, *VA, false);
    wrapEightBitIntegers(*A, *VB, false);
  }
  unsigned N = countOf(*VA);
  if (N == 0 || countOf(*VB) != N)
    VGPU_UNREACHABLE("");
  // Component 0 decides the kind of comparison for the whole value, so all components must share
  // one type.
  bool Int = VA->getComponent(0)->getType()->isIntegerTy();
  // A caller that knows the signedness from the operation itself can override the flag on the
  // operand.
  bool U = ExplicitSignedness ? Unsigned : bool(A->flags & OperandUnsigned);
  CmpInst::Predicate P = getComparePredicate(Code, Int, U);
  auto Result = makeInfo();
  for (unsigned I = 0; I < N; ++I) {
    Value *X = VA->getComponent(I), *Y = VB->getComponent(I);
    Value *R = compareValues(P, X, Y);
    if (!Int) {
      // The base predicate already fits ordered tests and unordered inequality, so two cases need
      // repair. For an unordered less-than with a NaN, the base gives false and ORing the NaN test
      // makes it true. For an ordered inequality with a NaN, the base gives true and ANDing the
      // negated NaN test makes it false. Integers have no NaN and skip this.
      bool OrderedNe = Code == 39 && Ordered;
      bool Unordered = Code != 39 && !Ordered;
      if (OrderedNe || Unordered) {
        Value *NaNX = createCompare(Instruction::FCmp, CmpInst::FCMP_UNE, X, X);
        Value *NaNY = createCompare(Instruction::FCmp, CmpInst::FCMP_UNE, Y, Y);
        Value *NaN = createBinaryOp(Instruction::Or, NaNX, NaNY);
        R = OrderedNe ? createBinaryOp(Instruction::And, R,
                                       convertToBool(NaN, true))
                      : createBinaryOp(Instruction::Or, R, NaN);
      }
    }
    Result->setComponent(I, R);
  }
  Result->componentCount = int32_t(N);
  return makeResult(std::move(Result), Mode, true, true, true);
}

IROperand *LLVMIRGen::compareArrays(unsigned Code, Value *A,
                                    const TSlType &TypeA, bool Ordered,
                                    Value *B, const TSlType &TypeB,
                                    bool Further) {
  (void)Ordered;
  (void)Further;
  Instruction::BinaryOps Reduce = reductionFor(Code);
  auto *ArrTy = dyn_cast<ArrayType>(A->getType());
  if (!ArrTy || !TypeA.isArray() || !TypeB.isArray())
    VGPU_UNREACHABLE("");
  // The length comes from the GLSL type and may be smaller than the LLVM array; elements past it
  // take no part in the comparison.
  unsigned Count = unsigned(TypeA.getArraySize());
  if (Count == 0 || Count > ArrTy->getNumElements())
    VGPU_UNREACHABLE("");
  TSlType ElemA, ElemB;
  // Element types have one array level removed, so nested arrays come back here through
  // compareMembers until a non-array element is reached.
  TSlType::copyElementType(ElemA, TypeA);
  TSlType::copyElementType(ElemB, TypeB);
  Value *Acc = nullptr;
  for (unsigned I = 0; I < Count; ++I) {
    Value *X = createExtractValue(A, {I});
    Value *Y = createExtractValue(B, {I});
    IROperand *R = compareMembers(Code, X, ElemA, Y, ElemB);
    Value *C = R->info->getComponent(0);
    Acc = Acc ? createBinaryOp(Reduce, Acc, C) : C;
  }
  return boolResult(Acc, 0);
}

void LLVMIRGen::recordRenderTarget0WriteTest(IROperand *Op) {
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  Value *X = V->getComponent(0);
  if (!X)
    VGPU_UNREACHABLE("");
  // The value is brought to i32 to match the zero it is compared with. Floating-point input is
  // truncated, so 0.25 also counts as zero.
  if (X->getType()->isIntegerTy()) {
    if (Op->getPrecisionMode() == uint32_t(PrecisionMode::Half) ||
        X->getType()->getIntegerBitWidth() < 32)
      X = createCast(Instruction::SExt, X, i32Ty);
  } else {
    X = createCast(Instruction::FPToUI, X, i32Ty);
  }
  // The flag is looked up and not created, so the global must already be in the module.
  GlobalVariable *Flag = module->getNamedGlobal(vgpu::contract::RT0WriteTest);
  if (!Flag)
    VGPU_UNREACHABLE("");
  Value *IsZero = createCompare(Instruction::ICmp, CmpInst::ICMP_EQ, X, zeroI32);
  // The earlier flag is ORed in, so once one tested value was zero, later tests recorded here
  // cannot clear it.
  Value *Before = createLoad(i1Ty, Flag);
  createStore(createBinaryOp(Instruction::Or, IsZero, Before), Flag);
}
