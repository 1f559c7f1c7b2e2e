//===- LLVMIRGenMatrix.cpp - Matrix built-ins, products and YUV -----------===//
//
// Matrices held by value: transpose, determinant, inverse, outerProduct,
// matrixCompMult and the products with scalars, vectors and matrices. The
// products with vectors and matrices are multiply-add chains that start
// from the last column (or row); the values of one result column (or one
// round of a chain) are tied by one "combine" node so that the backend can
// vectorise them. The YUV built-ins are a constant 3x4 matrix times
// (colour, 1).
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/YuvMatrices.h"

#include "intrinsics/IntrinsicCache.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Operator.h"

#include <algorithm>

using namespace llvm;

namespace {
// Cache indices of the 16-bit variants; where an index is computed below, the 32-bit variant is
// the next one up.
enum : unsigned {
  AbsNegF16 = 0,
  MadF16 = 18,
  IMadI16 = 40,
  UMadI16 = 42,
  RcpF16 = 50,
};
constexpr unsigned Yuv2RgbCode = 555;
constexpr unsigned Rgb2YuvCode = 556;

unsigned countOf(const IRValueInfo &V) {
  return unsigned(std::max(V.componentCount, 0));
}

bool isSixteen(const IROperand *Op) {
  return Op->getPrecisionMode() == uint32_t(PrecisionMode::Half);
}

// The components of V as a list.
void takeComponents(const IRValueInfo &V, Value **Out, unsigned N) {
  for (unsigned I = 0; I < N; ++I)
    Out[I] = V.getComponent(I);
}
void putComponents(IRValueInfo &V, Value *const *In, unsigned N) {
  for (unsigned I = 0; I < N; ++I)
    V.setComponent(I, In[I]);
  V.componentCount = int32_t(N);
}
} // namespace

// ---- Shared helpers ----

Function *LLVMIRGen::getMadIntrinsic(Type *Ty, bool Signed, bool Unsigned) {
  // The width comes from Ty and the kind of arithmetic from the flags. Unsigned wins over Signed,
  // and neither means float, so the flags must fit Ty. A signed i32 gives 40 + 1 = 41.
  bool Half = Ty->isHalfTy() || Ty->isIntegerTy(16);
  unsigned Base = Unsigned ? UMadI16 : Signed ? IMadI16 : MadF16;
  auto *F = dyn_cast_or_null<Function>(
      intrinsicCache->getUniform(Ty, Ty, Base + (Half ? 0 : 1), 3));
  if (!F)
    VGPU_UNREACHABLE("no multiply-add for the type");
  return F;
}

// Emits A * B + C. The flags let the optimiser assume that no operand or result is NaN or
// infinite, and ignore the sign of zero; a result that breaks the first two is poison.
CallInst *LLVMIRGen::createMad(Function *Mad, Value *A, Value *B, Value *C) {
  CallInst *Call = createCallInst(Mad, {A, B, C}, "", SafeMathNone);
  // Calls with integer results take no fast-math flags.
  if (isa<FPMathOperator>(Call)) {
    FastMathFlags FMF;
    FMF.setNoNaNs();
    FMF.setNoInfs();
    FMF.setNoSignedZeros();
    Call->setFastMathFlags(FMF);
  }
  return Call;
}

// Values is column-major, so column C starts at C * Rows. The column infos are temporaries:
// anything tagCombineGroup stores in them is dropped, and Values itself is not changed.
void LLVMIRGen::tagColumnGroups(IRValueInfo &Values, unsigned Rows,
                                unsigned Cols) {
  for (unsigned C = 0; C < Cols; ++C) {
    IRValueInfo Column;
    for (unsigned R = 0; R < Rows; ++R)
      Column.setComponent(R, Values.getComponent(C * Rows + R));
    Column.componentCount = int32_t(Rows);
    tagCombineGroup(Column);
  }
}

// Loads a matrix into Flat column by column: row r of column c is Flat[c * Rows + r], the layout
// that the index arithmetic below depends on. Rows come from vectorSize and columns from
// arraySize. Both must be 1 to 4, which also keeps the 4x4 tables in bounds.
unsigned LLVMIRGen::readMatrix(IROperand *M, Value *Flat[MaxValueComponents],
                               unsigned &Rows, unsigned &Cols) {
  if (!M || !M->info)
    VGPU_UNREACHABLE("matrix operand without values");
  Rows = M->info->vectorSize;
  Cols = M->info->arraySize;
  if (Rows == 0 || Cols == 0 || Rows > 4 || Cols > 4)
    VGPU_UNREACHABLE("matrix larger than 4x4");
  return flattenOperandComponents(*M, Flat);
}

// A matrix operand over Flat (column-major, Rows per column).
static IROperand *matrixOf(LLVMIRGen &G, Value *const *Flat, unsigned Rows,
                           unsigned Cols, int Mode) {
  // The table is indexed by column first, and createMatrixOperand takes the column count before
  // the row count. Slots outside the shape stay null.
  Value *Table[4][4] = {};
  for (unsigned C = 0; C < Cols; ++C)
    for (unsigned R = 0; R < Rows; ++R)
      Table[C][R] = Flat[C * Rows + R];
  return G.createMatrixOperand(Table, Cols, Rows, Mode);
}

// Flattens the matrix and brings it and the other operand to one precision. Equal modes need no
// conversion. Otherwise the 16-bit side is widened and the result is 32-bit, unless the 32-bit
// side carries OperandRelaxed: then that side is narrowed and the result takes the 16-bit mode.
void LLVMIRGen::reconcileMatrixPrecision(IROperand *M, IROperand *Other,
                                         unsigned Rows, unsigned Cols,
                                         IRValueInfo &OtherValues,
                                         Value *Flat[MaxValueComponents],
                                         int &ResultMode) {
  unsigned Count = flattenOperandComponents(*M, Flat);
  if (Count != Rows * Cols)
    VGPU_UNREACHABLE("matrix of another shape");
  int MM = signedMode(M->flags), MO = signedMode(Other->flags);
  ResultMode = MM;
  if (MM == MO)
    return;
  unsigned N = countOf(OtherValues);
  Value *Others[MaxValueComponents] = {};
  takeComponents(OtherValues, Others, N);
  if (MO != 0) {
    if (M->flags & OperandRelaxed) {
      convertValueList(Flat, Count, true, false, nullptr);
      ResultMode = MO;
    } else {
      convertValueList(Others, N, false, false, nullptr);
      ResultMode = 0;
    }
  } else {
    if (Other->flags & OperandRelaxed) {
      convertValueList(Others, N, true, false, nullptr);
    } else {
      convertValueList(Flat, Count, false, false, nullptr);
      ResultMode = 0;
    }
  }
  putComponents(OtherValues, Others, N);
}

// ---- Matrix-vector products ----

// M * V (MatrixFirst: one result per row i, the sum over columns c of
// M[c][i] * v[c]) or V * M (one result per column j, the sum over rows k of
// v[k] * M[j][k]). The chain starts from the last term; each round of the
// results is one combine group; the operands keep the product's order.
static IROperand *multiplyByVector(LLVMIRGen &G, IROperand *M, IROperand *V,
                                   bool MatrixFirst) {
  if (!M || !V || !M->info)
    VGPU_UNREACHABLE("");
  unsigned R = M->info->vectorSize, K = M->info->arraySize;
  if (R == 0 || K == 0 || R > 4 || K > 4)
    VGPU_UNREACHABLE("matrix larger than 4x4");
  IRValueInfoPtr VV;
  G.getOperandValue(V, VV);
  // For a matrix of 3 rows and 4 columns times a vec4, Count is 3 and Length 4: three products,
  // then three rounds of three multiply-adds. With the vector first, the same matrix takes a vec3
  // and yields four results.
  unsigned Count = MatrixFirst ? R : K, Length = MatrixFirst ? K : R;
  if (countOf(*VV) != Length)
    VGPU_UNREACHABLE("vector does not match the matrix");
  bool Unsigned = M->flags & V->flags & OperandUnsigned;
  bool Signed = !Unsigned && (M->flags & V->flags & OperandSigned);
  Value *E[MaxValueComponents] = {};
  int Mode = 0;
  G.reconcileMatrixPrecision(M, V, R, K, *VV, E, Mode);
  // Read after reconcileMatrixPrecision, which may have converted the elements; the multiply-add
  // must match their final type.
  Type *Ty = E[0]->getType();
  Function *Mad = G.getMadIntrinsic(Ty, Signed, Unsigned);
  auto Mul = Ty->isFloatingPointTy() ? Instruction::FMul : Instruction::Mul;
  auto Term = [&](unsigned Out, unsigned T, Value *&A, Value *&B) {
    // Matrix first walks along row Out, one column per term; vector first walks down column Out.
    Value *Element = MatrixFirst ? E[T * R + Out] : E[Out * R + T];
    Value *Component = VV->getComponent(T);
    A = MatrixFirst ? Element : Component;
    B = MatrixFirst ? Component : Element;
  };

  IRValueInfo Round;
  Round.componentCount = int32_t(Count);
  for (unsigned Out = 0; Out < Count; ++Out) {
    Value *A, *B;
    Term(Out, Length - 1, A, B);
    Round.setComponent(Out, G.createBinaryOp(Mul, A, B));
  }
  G.tagCombineGroup(Round);
  // T is signed so that the loop can end below zero. A Length of 1 skips it, and the plain
  // products are the result. With three terms the chain is t0 + (t1 + t2), innermost first.
  for (int T = int(Length) - 2; T >= 0; --T) {
    IRValueInfo Next;
    Next.componentCount = int32_t(Count);
    for (unsigned Out = 0; Out < Count; ++Out) {
      Value *A, *B;
      Term(Out, unsigned(T), A, B);
      Next.setComponent(Out, G.createMad(Mad, A, B, Round.getComponent(Out)));
    }
    G.tagCombineGroup(Next);
    Round = Next;
  }
  auto Result = G.makeInfo();
  for (unsigned Out = 0; Out < Count; ++Out)
    Result->setComponent(Out, Round.getComponent(Out));
  Result->componentCount = int32_t(Count);
  return G.makeResult(std::move(Result), Mode, false, false);
}

IROperand *LLVMIRGen::emitMatrixTimesVector(IROperand *M, IROperand *V) {
  return multiplyByVector(*this, M, V, true);
}

IROperand *LLVMIRGen::emitVectorTimesMatrix(IROperand *V, IROperand *M) {
  return multiplyByVector(*this, M, V, false);
}

// ---- YUV colour conversion ----

IROperand *LLVMIRGen::createYuvMatrix(bool ToRgb, unsigned Standard) {
  unsigned S = Standard == YuvStandardItu601             ? 0
               : Standard == YuvStandardItu601FullRange ? 1
                                                         : 2;
  const float(&Columns)[4][3] = YuvConversionMatrices[S][ToRgb ? 1 : 0];
  auto Info = makeInfo();
  for (unsigned C = 0; C < 4; ++C)
    for (unsigned R = 0; R < 3; ++R)
      Info->setComponent(C * 3 + R, getFPConstant(floatTy, Columns[C][R]));
  Info->componentCount = 12;
  // multiplyByVector takes the shape from these two fields, not from componentCount.
  Info->vectorSize = 3;
  Info->arraySize = 4;
  return createOperandWithMode(std::move(Info), PrecisionMode::Full, false,
                               false);
}

// Converts the first three channels in 32-bit and ignores a fourth. A 16-bit colour is widened
// before the product and narrowed after it, so one full-precision matrix serves both cases.
IROperand *LLVMIRGen::emitYuvConversion(IROperand *Color, IROperand *Standard,
                                        unsigned Code) {
  if (!Color || (Code != Yuv2RgbCode && Code != Rgb2YuvCode))
    VGPU_UNREACHABLE("");
  IRValueInfoPtr V;
  getOperandValue(Color, V);
  if (countOf(*V) < 3)
    VGPU_UNREACHABLE("colour of fewer than three components");
  bool Sixteen = isSixteen(Color);
  Value *Channels[3];
  takeComponents(*V, Channels, 3);
  convertValueList(Channels, 3, false, false, nullptr);
  auto Padded = makeInfo();
  putComponents(*Padded, Channels, 3);
  // With 1 as the fourth component, the fourth matrix column is added as a constant offset.
  Padded->setComponent(3, oneF32);
  Padded->componentCount = 4;
  IROperand *Vector = createOperandWithMode(std::move(Padded),
                                            PrecisionMode::Full, false, false);

  unsigned StandardCode = YuvStandardItu709;
  if (Standard && Standard->symbol)
    StandardCode = Standard->symbol->type.qualifier;
  // Must agree with the mapping in createYuvMatrix: S picks the cache slot here and the
  // coefficient table there, so a mismatch would cache the wrong matrix.
  unsigned S = StandardCode == YuvStandardItu601             ? 0
               : StandardCode == YuvStandardItu601FullRange ? 1
                                                             : 2;
  bool ToRgb = Code != Rgb2YuvCode;
  // A reference to the slot, so that the matrix built on first use is kept for later calls. Its
  // elements are constants, so reuse does not depend on the insertion point.
  IROperand *&Matrix = yuvMatrices[S][ToRgb ? 1 : 0];
  if (!Matrix)
    Matrix = createYuvMatrix(ToRgb, StandardCode);
  IROperand *Result = emitMatrixTimesVector(Matrix, Vector);
  if (!Sixteen)
    return Result;
  Value *Out[3];
  takeComponents(*Result->info, Out, 3);
  convertValueList(Out, 3, true, false, nullptr);
  auto Narrow = makeInfo();
  putComponents(*Narrow, Out, 3);
  return createOperandWithMode(std::move(Narrow), PrecisionMode::Half, false,
                               false);
}

// ---- Matrix built-ins ----

IROperand *LLVMIRGen::emitTranspose(IROperand *M) {
  Value *E[MaxValueComponents] = {};
  unsigned R, N;
  readMatrix(M, E, R, N);
  Value *Table[4][4] = {};
  for (unsigned I = 0; I < R; ++I)
    for (unsigned J = 0; J < N; ++J)
      Table[I][J] = E[J * R + I];
  return createMatrixOperand(Table, R, N, signedMode(M->flags));
}

namespace {
// Floating arithmetic at the insertion point over the elements E. Every
// step is a statement of its own, so that the instruction order does not
// depend on the host compiler's order of evaluating arguments.
struct Arithmetic {
  LLVMIRGen &G;
  // Borrowed from the caller, so the array must outlive this object. Elements are read when a
  // method runs, so earlier conversions in place are seen.
  Value *const *E;
  Value *Mul(Value *A, Value *B) const {
    return G.createBinaryOp(Instruction::FMul, A, B);
  }
  Value *Add(Value *A, Value *B) const {
    return G.createBinaryOp(Instruction::FAdd, A, B);
  }
  Value *Sub(Value *A, Value *B) const {
    return G.createBinaryOp(Instruction::FSub, A, B);
  }
  // e[a]e[b] - e[c]e[d]
  Value *Minor(unsigned A, unsigned B, unsigned C, unsigned D) const {
    Value *L = Mul(E[A], E[B]);
    Value *R = Mul(E[C], E[D]);
    return Sub(L, R);
  }
};
} // namespace

IROperand *LLVMIRGen::emitDeterminant(IROperand *M) {
  Value *E[MaxValueComponents] = {};
  unsigned R, N;
  readMatrix(M, E, R, N);
  if (R != N)
    VGPU_UNREACHABLE("determinant of a non-square matrix");
  Arithmetic Ar{*this, E};
  Value *D = nullptr;
  switch (R) {
  case 2:
    D = Ar.Minor(0, 3, 1, 2);
    break;
  case 3: {
    // Expansion down the first column, with signs plus, minus, plus.
    Value *T0 = Ar.Mul(E[0], Ar.Minor(4, 8, 5, 7));
    Value *T1 = Ar.Mul(E[1], Ar.Minor(3, 8, 5, 6));
    Value *T2 = Ar.Mul(E[2], Ar.Minor(3, 7, 4, 6));
    D = Ar.Add(Ar.Sub(T0, T1), T2);
    break;
  }
  case 4: {
    // Each row is one product of two 2x2 minors, the left from columns 0 and 1, the right from
    // columns 2 and 3 over the other two rows. Where the term needs a minus sign, the products of
    // the left minor are swapped, so the loop can simply add: 2, 4, 0, 6 gives e2*e4 - e0*e6, the
    // negated minor of rows 0 and 2.
    static const unsigned Pairs[6][8] = {
        {0, 5, 1, 4, 10, 15, 11, 14}, {2, 4, 0, 6, 9, 15, 11, 13},
        {0, 7, 3, 4, 9, 14, 10, 13},  {1, 6, 2, 5, 8, 15, 11, 12},
        {3, 5, 1, 7, 8, 14, 10, 12},  {2, 7, 3, 6, 8, 13, 9, 12},
    };
    for (const unsigned *P : Pairs) {
      Value *L = Ar.Minor(P[0], P[1], P[2], P[3]);
      Value *R = Ar.Minor(P[4], P[5], P[6], P[7]);
      Value *Term = Ar.Mul(L, R);
      D = D ? Ar.Add(D, Term) : Term;
    }
    break;
  }
  default:
    VGPU_UNREACHABLE("determinant of a matrix other than 2x2, 3x3, 4x4");
  }
  auto Result = makeInfo();
  Result->setComponent(0, D);
  Result->componentCount = 1;
  return makeResult(std::move(Result), isSixteen(M) ? -1 : 0, false, false);
}

IROperand *LLVMIRGen::emitOuterProduct(IROperand *Column, IROperand *Row) {
  IRValueInfoPtr VC, VR;
  int Mode = 0;
  prepareBinaryOperands(Column, Row, VC, VR, Mode);
  unsigned R = countOf(*VC), N = countOf(*VR);
  if (R == 0 || N == 0 || R > 4 || N > 4)
    VGPU_UNREACHABLE("outer product of vectors longer than 4");
  Value *Table[4][4] = {};
  for (unsigned J = 0; J < N; ++J) {
    IRValueInfo Col;
    for (unsigned I = 0; I < R; ++I) {
      Table[J][I] = createBinaryOp(Instruction::FMul, VC->getComponent(I),
                                   VR->getComponent(J));
      Col.setComponent(I, Table[J][I]);
    }
    Col.componentCount = int32_t(R);
    tagCombineGroup(Col);
  }
  return createMatrixOperand(Table, N, R, Mode);
}

// Wraps each pair of elements as two scalar operands, so that prepareBinaryOperands settles their
// precision before the multiplication.
IROperand *LLVMIRGen::emitMatrixCompMult(IROperand *A, IROperand *B) {
  Value *EA[MaxValueComponents] = {}, *EB[MaxValueComponents] = {};
  unsigned RA, NA, RB, NB;
  readMatrix(A, EA, RA, NA);
  readMatrix(B, EB, RB, NB);
  if (RA != RB || NA != NB)
    VGPU_UNREACHABLE("matrixCompMult of matrices of different shapes");
  // Just the flags for precision and sign go along to the scalars; OperandHeldByValue, for one, is
  // left out.
  const uint32_t Kept =
      OperandPrecisionMask | OperandSigned | OperandUnsigned | OperandRelaxed;
  auto Single = [&](Value *V, uint32_t Flags) {
    auto Info = makeInfo();
    Info->setComponent(0, V);
    Info->componentCount = 1;
    IROperand *Op = createOperand(std::move(Info), 0);
    Op->flags = Flags & Kept;
    return Op;
  };
  Value *Out[MaxValueComponents] = {};
  for (unsigned I = 0; I < RA * NA; ++I) {
    IRValueInfoPtr X, Y;
    int Mode = 0;
    prepareBinaryOperands(Single(EA[I], A->flags), Single(EB[I], B->flags), X,
                          Y, Mode);
    Out[I] = createBinaryOp(Instruction::FMul, X->getComponent(0),
                            Y->getComponent(0));
  }
  IRValueInfo Values;
  putComponents(Values, Out, RA * NA);
  tagColumnGroups(Values, RA, NA);
  return matrixOf(*this, Out, RA, NA, signedMode(A->flags));
}

IROperand *LLVMIRGen::emitMatrixTimesScalar(IROperand *A, IROperand *B) {
  if (!A || !B)
    VGPU_UNREACHABLE("");
  // The matrix may stand on either side. B is taken as the matrix just when it alone is held by
  // value; with both or neither, A is.
  bool First = (A->flags & OperandHeldByValue) ||
               !(B->flags & OperandHeldByValue);
  IROperand *M = First ? A : B;
  IROperand *S = First ? B : A;
  if (!M->info)
    VGPU_UNREACHABLE("");
  unsigned R = M->info->vectorSize, N = M->info->arraySize;
  if (R == 0 || N == 0 || R > 4 || N > 4)
    VGPU_UNREACHABLE("matrix larger than 4x4");
  IRValueInfoPtr VS;
  getOperandValue(S, VS);
  Value *E[MaxValueComponents] = {};
  int Mode = 0;
  reconcileMatrixPrecision(M, S, R, N, *VS, E, Mode);
  // Read after the reconciliation, which may have replaced the scalar by its converted form.
  Value *Scalar = VS->getComponent(0);
  if (!Scalar)
    VGPU_UNREACHABLE("");
  Value *Out[MaxValueComponents] = {};
  for (unsigned I = 0; I < R * N; ++I)
    Out[I] = createBinaryOp(Instruction::FMul, E[I], Scalar);
  IRValueInfo Values;
  putComponents(Values, Out, R * N);
  tagColumnGroups(Values, R, N);
  return matrixOf(*this, Out, R, N, Mode);
}

// R x K times K x N gives R x N, built one result column at a time with the same last-term-first
// chain as multiplyByVector. Two 4x4 matrices take 16 products and 48 multiply-adds.
IROperand *LLVMIRGen::emitMatrixTimesMatrix(IROperand *A, IROperand *B) {
  Value *EA[MaxValueComponents] = {}, *EB[MaxValueComponents] = {};
  unsigned R, K, KB, N;
  readMatrix(A, EA, R, K);
  readMatrix(B, EB, KB, N);
  if (K != KB)
    VGPU_UNREACHABLE("matrix product of mismatched shapes");
  bool SA = isSixteen(A), SB = isSixteen(B);
  int Mode = signedMode(A->flags);
  // Mixed widths are settled by widening; OperandRelaxed plays no part here, unlike in
  // reconcileMatrixPrecision.
  if (SA != SB) {
    if (SA)
      convertValueList(EA, R * K, false, false, nullptr);
    else
      convertValueList(EB, K * N, false, false, nullptr);
    Mode = 0;
  }
  Type *Ty = (SA && SB) ? halfTy : floatTy;
  Function *Mad = getMadIntrinsic(Ty, false, false);
  Value *Out[MaxValueComponents] = {};
  for (unsigned J = 0; J < N; ++J) {
    IRValueInfo Acc;
    Acc.componentCount = int32_t(R);
    // Result column J pairs column C of A with element C of column J of B, and the chain starts at
    // C = K - 1.
    for (unsigned Row = 0; Row < R; ++Row)
      Acc.setComponent(Row,
                       createBinaryOp(Instruction::FMul,
                                      EA[(K - 1) * R + Row],
                                      EB[J * K + K - 1]));
    tagCombineGroup(Acc);
    for (int C = int(K) - 2; C >= 0; --C) {
      IRValueInfo Next;
      Next.componentCount = int32_t(R);
      for (unsigned Row = 0; Row < R; ++Row)
        Next.setComponent(
            Row, createCallInst(Mad,
                                {EA[unsigned(C) * R + Row],
                                 EB[J * K + unsigned(C)], Acc.getComponent(Row)},
                                "", SafeMathNone));
      tagCombineGroup(Next);
      Acc = Next;
    }
    for (unsigned Row = 0; Row < R; ++Row)
      Out[J * R + Row] = Acc.getComponent(Row);
  }
  return matrixOf(*this, Out, R, N, Mode);
}

// ---- Inverses ----

namespace {
// The element type, reciprocal and flat values of an inverse in the
// matrix's precision.
struct InverseInput {
  Type *Ty;
  Function *Rcp;
  int Mode;
};
} // namespace

// Converts E in place to one type and looks up the reciprocal for that same type. It has to run
// before arithmetic on E is emitted, or the determinant might not fit the reciprocal.
static InverseInput prepareInverse(LLVMIRGen &G, IROperand *M,
                                   Value *E[MaxValueComponents],
                                   unsigned Size) {
  unsigned R, N;
  G.readMatrix(M, E, R, N);
  if (R != Size || N != Size)
    VGPU_UNREACHABLE("inverse of a matrix of another shape");
  bool Half = M->getPrecisionMode() != 0;
  InverseInput In;
  In.Ty = Half ? G.halfTy : G.floatTy;
  In.Mode = isSixteen(M) ? -1 : 0;
  G.convertValueList(E, Size * Size, Half, false, nullptr);
  In.Rcp = G.getCachedUnary(RcpF16, In.Ty);
  return In;
}

IROperand *LLVMIRGen::emitMatrixInverse2(IROperand *M) {
  Value *E[MaxValueComponents] = {};
  InverseInput In = prepareInverse(*this, M, E, 2);
  Arithmetic Ar{*this, E};
  Type *Args[] = {In.Ty, i32Ty};
  // The index is 0 for half and 1 for float. The i32 argument selects the operation; the calls
  // below pass 1 for negation.
  auto *AbsNeg = dyn_cast_or_null<Function>(intrinsicCache->getWithArgs(
      In.Ty, Args, 2, AbsNegF16 + (In.Ty->isHalfTy() ? 0 : 1)));
  if (!AbsNeg)
    VGPU_UNREACHABLE("");
  Value *E03 = Ar.Mul(E[0], E[3]);
  Value *E12 = Ar.Mul(E[1], E[2]);
  Value *D = createBinaryOp(Instruction::FSub, E03, E12);
  Value *R = createCall1(In.Rcp, D, "", SafeMathNone);
  // The adjugate times 1 / determinant. For columns (1, 2) and (3, 4) the determinant is 4 - 6 =
  // -2, R is -0.5, and the result has columns (-2, 1) and (1.5, -0.5). A braced list is evaluated
  // left to right, which fixes the instruction order here.
  Value *Out[4] = {
      Ar.Mul(E[3], R),
      createCall2(AbsNeg, Ar.Mul(E[1], R), oneI32, "", SafeMathNone),
      createCall2(AbsNeg, Ar.Mul(E[2], R), oneI32, "", SafeMathNone),
      Ar.Mul(E[0], R),
  };
  return matrixOf(*this, Out, 2, 2, In.Mode);
}

IROperand *LLVMIRGen::emitMatrixInverse3(IROperand *M) {
  Value *E[MaxValueComponents] = {};
  InverseInput In = prepareInverse(*this, M, E, 3);
  Arithmetic Ar{*this, E};
  static const unsigned Cofactors[9][4] = {
      {4, 8, 5, 7}, {2, 7, 1, 8}, {1, 5, 2, 4}, {5, 6, 3, 8}, {0, 8, 2, 6},
      {2, 3, 0, 5}, {3, 7, 4, 6}, {1, 6, 0, 7}, {0, 4, 1, 3},
  };
  Value *K[9];
  for (unsigned I = 0; I < 9; ++I)
    K[I] = Ar.Minor(Cofactors[I][0], Cofactors[I][1], Cofactors[I][2],
                 Cofactors[I][3]);
  // K[0], K[3] and K[6] are the cofactors of the first column, so three products give the
  // determinant without new minors.
  Value *T0 = Ar.Mul(E[0], K[0]);
  Value *T1 = Ar.Mul(E[1], K[3]);
  Value *D = createBinaryOp(Instruction::FAdd, T0, T1);
  Value *T2 = Ar.Mul(E[2], K[6]);
  D = createBinaryOp(Instruction::FAdd, D, T2);
  Value *R = createCall1(In.Rcp, D, "", SafeMathNone);
  Value *Out[9];
  for (unsigned I = 0; I < 9; ++I)
    Out[I] = Ar.Mul(K[I], R);
  return matrixOf(*this, Out, 3, 3, In.Mode);
}

IROperand *LLVMIRGen::emitMatrixInverse4(IROperand *M) {
  Value *E[MaxValueComponents] = {};
  InverseInput In = prepareInverse(*this, M, E, 4);
  // S is the transposed matrix, flattened.
  IROperand *T = emitTranspose(matrixOf(*this, E, 4, 4, In.Mode));
  Value *S[MaxValueComponents] = {};
  flattenOperandComponents(*T, S);
  Arithmetic Ar{*this, S};
  // a*b + c*d + e*f - (g*h + i*j + k*l) over pair products P and
  // elements S.
  Value *P[12];
  auto Sum3 = [&](const unsigned *X) {
    Value *Sum = Ar.Mul(P[X[0]], S[X[1]]);
    Sum = Ar.Add(Sum, Ar.Mul(P[X[2]], S[X[3]]));
    return Ar.Add(Sum, Ar.Mul(P[X[4]], S[X[5]]));
  };
  // The first six indices form the added half, the last six the subtracted one, as pairs of an
  // index into P and one into S. Row 0 of CofactorsLow gives P0*S5 + P3*S6 + P4*S7 - (P1*S5 +
  // P2*S6 + P5*S7). P is captured by reference, so the result depends on the products it holds at
  // the call.
  auto Cofactor = [&](const unsigned (&X)[12]) {
    Value *Plus = Sum3(X);
    Value *Minus = Sum3(X + 6);
    return Ar.Sub(Plus, Minus);
  };
  // Pair products of rows 2 and 3, then of rows 0 and 1.
  static const unsigned PairsLow[12][2] = {
      {10, 15}, {11, 14}, {9, 15}, {11, 13}, {9, 14}, {10, 13},
      {8, 15},  {11, 12}, {8, 14}, {10, 12}, {8, 13}, {9, 12},
  };
  static const unsigned PairsHigh[12][2] = {
      {2, 7}, {3, 6}, {1, 7}, {3, 5}, {1, 6}, {2, 5},
      {0, 7}, {3, 4}, {0, 6}, {2, 4}, {0, 5}, {1, 4},
  };
  static const unsigned CofactorsLow[8][12] = {
      {0, 5, 3, 6, 4, 7, 1, 5, 2, 6, 5, 7},
      {1, 4, 6, 6, 9, 7, 0, 4, 7, 6, 8, 7},
      {2, 4, 7, 5, 10, 7, 3, 4, 6, 5, 11, 7},
      {5, 4, 8, 5, 11, 6, 4, 4, 9, 5, 10, 6},
      {1, 1, 2, 2, 5, 3, 0, 1, 3, 2, 4, 3},
      {0, 0, 7, 2, 8, 3, 1, 0, 6, 2, 9, 3},
      {3, 0, 6, 1, 11, 3, 2, 0, 7, 1, 10, 3},
      {4, 0, 9, 1, 10, 2, 5, 0, 8, 1, 11, 2},
  };
  static const unsigned CofactorsHigh[8][12] = {
      {0, 13, 3, 14, 4, 15, 1, 13, 2, 14, 5, 15},
      {1, 12, 6, 14, 9, 15, 0, 12, 7, 14, 8, 15},
      {2, 12, 7, 13, 10, 15, 3, 12, 6, 13, 11, 15},
      {5, 12, 8, 13, 11, 14, 4, 12, 9, 13, 10, 14},
      {2, 10, 5, 11, 1, 9, 4, 11, 0, 9, 3, 10},
      {8, 11, 0, 8, 7, 10, 6, 10, 9, 11, 1, 8},
      {6, 9, 11, 11, 3, 8, 10, 11, 2, 8, 7, 9},
      {10, 10, 4, 8, 9, 9, 8, 9, 11, 10, 5, 8},
  };
  Value *Dst[16];
  // P is filled twice. The first eight cofactors must be complete before the PairsHigh products
  // overwrite it.
  for (unsigned I = 0; I < 12; ++I)
    P[I] = Ar.Mul(S[PairsLow[I][0]], S[PairsLow[I][1]]);
  for (unsigned I = 0; I < 8; ++I)
    Dst[I] = Cofactor(CofactorsLow[I]);
  for (unsigned I = 0; I < 12; ++I)
    P[I] = Ar.Mul(S[PairsHigh[I][0]], S[PairsHigh[I][1]]);
  for (unsigned I = 0; I < 8; ++I)
    Dst[8 + I] = Cofactor(CofactorsHigh[I]);

  // Expansion along the first four elements of S, whose cofactors are Dst[0] to Dst[3].
  Value *D = Ar.Mul(S[0], Dst[0]);
  for (unsigned I = 1; I < 4; ++I)
    D = Ar.Add(D, Ar.Mul(S[I], Dst[I]));
  Value *R = createCall1(In.Rcp, D, "", SafeMathNone);
  // One Newton step: r + (r - d*r*r).
  Value *DRR = Ar.Mul(Ar.Mul(D, R), R);
  R = Ar.Add(R, Ar.Sub(R, DRR));

  // The scaled cofactors hold the inverse of the transposed matrix read
  // row by row; grouped as columns and transposed back they give M's.
  Value *Scaled[16];
  // Dst[1] goes to Scaled[4], row 0 of column 1, and emitTranspose takes it back to flat position
  // 1.
  for (unsigned I = 0; I < 16; ++I)
    Scaled[(I % 4) * 4 + I / 4] = Ar.Mul(Dst[I], R);
  IROperand *Cof = matrixOf(*this, Scaled, 4, 4, In.Mode);
  return emitTranspose(Cof);
}
