//===- ConstantFolding.cpp - Folding of operators on constants ------------===//
//
// TAstConstantNode::fold computes a unary operator on one constant node or a
// binary operator on two, with the values the GPU would compute: wrapping
// 32-bit integers and single-precision floats rounded after every operation
// (this file is built without floating-point contraction). An operator that
// is not folded gives null and the builder keeps the operator node.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "intrinsics/GPUHalf.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Evaluates operators on constant operands and delivers the result as a new constant node.
// TAstConstantNode::fold is the entry: with a right operand it first widens a scalar to the other
// side's component count, then picks a rule by operator; without one it tries the rules that need
// the whole operand (packing, length, matrices, any/all) and leaves the rest to foldValue, one
// component at a time. Values are read from the operand arrays and written to a fresh array, so
// the operands stay unchanged. A zero divisor warns and still folds, whereas an operator or type
// without a rule ends in null. Matrix helpers share one column-major layout, read through at().
float bitsToFloat(uint32_t B) {
  float F;
  std::memcpy(&F, &B, sizeof(F));
  return F;
}

// Rounds to the nearest integer, ties to even, whatever the host's mode.
float roundHalfEven(float X) {
  // From 2^23 upward a float has no fraction bits, so the value is already whole. Infinities and
  // not-a-numbers leave here too, before the subtraction below could turn an infinity into a
  // not-a-number.
  if (!std::isfinite(X) || std::fabs(X) >= 8388608.0f)
    return X;
  float R = std::floor(X);
  // Diff is the distance above the floor, in 0 to 1. A tie moves up just when the floor is odd:
  // 2.5 has floor 2 and stays 2, 3.5 has floor 3 and becomes 4, and -2.5 has floor -3 and becomes
  // -2.
  float Diff = X - R;
  if (Diff > 0.5f || (Diff == 0.5f && std::fmod(R, 2.0f) != 0.0f))
    R += 1.0f;
  // Restores the sign of a zero result: -0.5 has floor -1, moves up to +0.0 and must come out as
  // -0.0.
  return std::copysign(R, X);
}

void warn(TInfoSink &Sink, TSourceLoc Pos, const char *Message) {
  writeSinkLine(Sink, "WARNING: ", Pos, Message);
}

const char *const DivModError = "Constant folding cannot be done for \"/\"";

// The left operand's type selects the rule, and the right operand is read as that same type.
// Failed is set for a type with no division rule, and fold looks at that flag rather than at the
// return value. A zero divisor is no failure: it warns and stores the largest value of the type.
bool divide(const ConstantUnion &L, const ConstantUnion &R, ConstantUnion &Out,
            TInfoSink &Sink, TSourceLoc Pos, bool &Failed) {
  switch (L.getType()) {
  case EbtFloat:
    // Negative zero compares equal to 0.0f and is caught as well. The result is positive FLT_MAX
    // whatever the sign of the dividend, also for 0/0; a not-a-number divisor goes to the ordinary
    // division.
    if (R.getFConst() == 0.0f) {
      warn(Sink, Pos, "Divide by zero error during constant folding");
      Out.setFConst(FLT_MAX);
    } else {
      Out.setFConst(L.getFConst() / R.getFConst());
    }
    return true;
  case EbtInt:
    if (R.getIConst() == 0) {
      warn(Sink, Pos, "Divide by zero error during constant folding");
      Out.setIConst(std::numeric_limits<int32_t>::max());
    } else if (R.getIConst() == -1) {
      // Dividing by -1 is done as an unsigned negation because INT32_MIN / -1 overflows, which is
      // undefined in C++ and traps on some hosts. Here INT32_MIN wraps to itself.
      Out.setIConst(static_cast<int32_t>(0u - L.getUConst()));
    } else {
      Out.setIConst(L.getIConst() / R.getIConst());
    }
    return true;
  case EbtUint:
    if (R.getUConst() == 0) {
      warn(Sink, Pos, "Divide by zero error during constant folding");
      Out.setUConst(std::numeric_limits<uint32_t>::max());
    } else {
      Out.setUConst(L.getUConst() / R.getUConst());
    }
    return true;
  }
  Failed = true;
  return false;
}

// Works like divide, but has no float rule: a float operand sets Failed, which makes fold give up
// on the whole operator.
bool modulus(const ConstantUnion &L, const ConstantUnion &R, ConstantUnion &Out,
             TInfoSink &Sink, TSourceLoc Pos, bool &Failed) {
  switch (L.getType()) {
  case EbtInt:
    if (R.getIConst() == 0) {
      warn(Sink, Pos, "Mod by zero error during constant folding");
      Out.setIConst(std::numeric_limits<int32_t>::max());
      return true;
    }
    Out = L % R;
    return true;
  case EbtUint:
    if (R.getUConst() == 0) {
      warn(Sink, Pos, "Mod by zero error during constant folding");
      Out.setUConst(std::numeric_limits<uint32_t>::max());
      return true;
    }
    Out = L % R;
    return true;
  }
  Failed = true;
  return false;
}

// Matrices are stored column after column.
float at(const ConstantUnion *M, int Rows, int Col, int Row) {
  return M[Col * Rows + Row].getFConst();
}

// Determinant of two rows, (A, B) above (C, D). Callers therefore pass the elements row by row,
// although the matrix is stored by columns.
float det2(float A, float B, float C, float D) { return A * D - B * C; }

// Determinant of the order-3 matrix whose element (c, r) is E(c, r), by
// expansion along the first column.
template <class Elem> float det3(Elem E) {
  return E(0, 0) * det2(E(1, 1), E(2, 1), E(1, 2), E(2, 2)) -
         E(0, 1) * det2(E(1, 0), E(2, 0), E(1, 2), E(2, 2)) +
         E(0, 2) * det2(E(1, 0), E(2, 0), E(1, 1), E(2, 1));
}

// The minor of (Col, Row) in an order-N matrix: the determinant of what is
// left when that column and row are removed.
float minorOf(const ConstantUnion *M, int N, int Col, int Row) {
  // Maps an index of the reduced matrix to one of the full matrix by stepping over the removed
  // line. With Leave = 1, the indices 0, 1, 2 become 0, 2, 3.
  auto Skip = [](int I, int Leave) { return I < Leave ? I : I + 1; };
  // Removing one column and one row of an order-2 matrix leaves the element diagonally opposite.
  if (N == 2)
    return at(M, 2, 1 - Col, 1 - Row);
  if (N == 3)
    return det2(at(M, 3, Skip(0, Col), Skip(0, Row)),
                at(M, 3, Skip(1, Col), Skip(0, Row)),
                at(M, 3, Skip(0, Col), Skip(1, Row)),
                at(M, 3, Skip(1, Col), Skip(1, Row)));
  // Reached for order 4: the remaining 3x3 matrix is never copied, det3 reads it through the index
  // mapping. The stride of 4 is fixed here, so orders other than 2, 3 and 4 must not get this far.
  return det3(
      [&](int C, int R) { return at(M, 4, Skip(C, Col), Skip(R, Row)); });
}

// Applies the checkerboard sign to the minor: plus where Col + Row is even, minus where it is odd.
float cofactor(const ConstantUnion *M, int N, int Col, int Row) {
  float Minor = minorOf(M, N, Col, Row);
  return (Col + Row) % 2 ? -Minor : Minor;
}

// Expands along row 0, one cofactor per column. For columns (3, 4) and (5, 6) the sum is 3 * 6 + 5
// * -4 = -2.
float determinant(const ConstantUnion *M, int N) {
  if (N == 1)
    return M[0].getFConst();
  float Sum = 0.0f;
  for (int C = 0; C < N; ++C)
    Sum += at(M, N, C, 0) * cofactor(M, N, C, 0);
  return Sum;
}

// Adds in component order with plain floats, so large input can overflow: a component of 1e20
// squares to infinity, and the length built on it is infinite.
float sumOfSquares(const ConstantUnion *V, uint32_t N) {
  float Sum = 0.0f;
  for (uint32_t I = 0; I < N; ++I) {
    float X = V[I].getFConst();
    Sum += X * X;
  }
  return Sum;
}

uint32_t packSnorm16(float X) {
  // The order of fmax and fmin matters for a not-a-number: fmax returns its other argument, so
  // such an input becomes the lower bound, -1, instead of reaching the integer conversion, which
  // would be undefined.
  float C = std::fmin(std::fmax(X, -1.0f), 1.0f);
  // Scales to -32767..32767 and keeps the low 16 bits of the two's complement form. -1.0 gives
  // -32767, stored as 0x8001; 0.5 gives 16383.5, a tie that goes to the even 16384, 0x4000.
  int32_t I = static_cast<int32_t>(roundHalfEven(C * 32767.0f));
  return static_cast<uint32_t>(I) & 0xffff;
}
// Unsigned counterpart over 0..65535, with a not-a-number clamped to 0. An input of 0.5 scales to
// 32767.5 and rounds to the even 32768, 0x8000.
uint32_t packUnorm16(float X) {
  float C = std::fmin(std::fmax(X, 0.0f), 1.0f);
  return static_cast<uint32_t>(roundHalfEven(C * 65535.0f)) & 0xffff;
}
float unpackSnorm16(uint32_t Bits) {
  // The cast to int16_t restores the sign. Dividing in double leaves the conversion to float as
  // the step that rounds to single precision.
  double V = static_cast<int16_t>(Bits & 0xffff) / 32767.0;
  float F = static_cast<float>(V);
  // The pattern 0x8000 is -32768, which divides to slightly below -1, so the lower clamp is
  // needed; the packing side never produces that pattern.
  return std::fmin(std::fmax(F, -1.0f), 1.0f);
}
// Needs no clamp, since 0..65535 over 65535 already lies in 0..1.
float unpackUnorm16(uint32_t Bits) {
  return static_cast<float>((Bits & 0xffff) / 65535.0);
}
// The GPU's own narrowing and widening, so that folded halves equal the
// hardware's.
uint32_t packHalfBits(float X) {
  uint32_t Bits;
  std::memcpy(&Bits, &X, sizeof(Bits));
  return vgpu::GPUHalf(Bits, vgpu::RoundNearestEven, true).bits;
}
// Sets the fields of the half directly because the 16 bits are already a half; nothing is rounded
// on the way in, and the widened result comes back as single-precision bits.
float unpackHalfBits(uint32_t Bits) {
  vgpu::GPUHalf H;
  H.bits = static_cast<uint16_t>(Bits & 0xffff);
  H.mode = vgpu::RoundNearestEven;
  return bitsToFloat(H.toFloatBits());
}

// Value-by-value rules. Returns false with Invalid set for an operator the
// folder does not know, false alone for a basic type outside its column.
bool foldValue(int32_t Op, uint32_t B, const ConstantUnion &V,
               ConstantUnion &Out, bool &Invalid) {
  // Reinterprets the stored bits instead of converting the value, so it can be computed for an
  // operand of any type before the operator is known.
  float X = bitsToFloat(V.getBits());
  switch (Op) {
  case EOpNegative:
    if (B == EbtFloat)
      Out.setFConst(-V.getFConst());
    else if (B == EbtInt)
      Out.setIConst(static_cast<int32_t>(0u - V.getUConst()));
    else if (B == EbtUint)
      Out.setUConst(0u - V.getUConst());
    else
      return false;
    return true;
  case EOpLogicalNot:
    if (B != EbtBool)
      return false;
    Out.setBConst(!V.getBConst());
    return true;
  // Accepts bool as well, for which it means logical negation.
  case EOpBitwiseNot:
    if (B == EbtInt)
      Out.setIConst(~V.getIConst());
    else if (B == EbtUint)
      Out.setUConst(~V.getUConst());
    else if (B == EbtBool)
      Out.setBConst(!V.getBConst());
    else
      return false;
    return true;
  case EOpRadians:
    // Multiplies first and divides second, each step rounding; a single precomputed factor could
    // differ in the last bit.
    Out.setFConst(X * 3.1415927f / 180.0f);
    return true;
  case EOpDegrees:
    Out.setFConst(X * 180.0f / 3.1415927f);
    return true;
  case EOpSin:
    Out.setFConst(sinf(X));
    return true;
  case EOpCos:
    Out.setFConst(cosf(X));
    return true;
  case EOpTan:
    Out.setFConst(tanf(X));
    return true;
  case EOpAsin:
    Out.setFConst(asinf(X));
    return true;
  case EOpAcos:
    Out.setFConst(acosf(X));
    return true;
  case EOpAtan:
    Out.setFConst(atanf(X));
    return true;
  case EOpSinh:
    Out.setFConst(sinhf(X));
    return true;
  case EOpCosh:
    Out.setFConst(coshf(X));
    return true;
  case EOpTanh:
    Out.setFConst(tanhf(X));
    return true;
  case EOpAsinh:
    // Spelled out with log and sqrt instead of the library's asinhf, so the result carries the
    // rounding of these separate float steps. The two cases below do the same.
    Out.setFConst(logf(X + sqrtf(X * X + 1.0f)));
    return true;
  case EOpAcosh:
    // Between -1 and 1 the square root is taken of a negative number and the result is a
    // not-a-number; 1 gives log(1) = 0.
    Out.setFConst(logf(X + sqrtf(X * X - 1.0f)));
    return true;
  case EOpAtanh:
    // At 1 the quotient is 2/0, so the result is infinity, and at -1 it is log(0), minus infinity.
    // Beyond that range the logarithm of a negative number gives a not-a-number.
    Out.setFConst(0.5f * logf((1.0f + X) / (1.0f - X)));
    return true;
  case EOpExp:
    Out.setFConst(expf(X));
    return true;
  case EOpLog:
    Out.setFConst(logf(X));
    return true;
  case EOpExp2:
    Out.setFConst(exp2f(X));
    return true;
  case EOpLog2:
    // A quotient of natural logarithms rather than log2f, so exact powers of two need not come out
    // as exact whole numbers.
    Out.setFConst(logf(X) / 0.6931472f);
    return true;
  case EOpSqrt:
    Out.setFConst(sqrtf(X));
    return true;
  case EOpInverseSqrt:
    // A positive zero gives infinity, with no warning as in divide; negative input gives a
    // not-a-number.
    Out.setFConst(1.0f / sqrtf(X));
    return true;
  case EOpIsInf:
    Out.setBConst(std::isinf(X));
    return true;
  case EOpIsNan:
    Out.setBConst(std::isnan(X));
    return true;
  case EOpAbs:
    // The unsigned negation avoids signed overflow, so the absolute value of INT32_MIN wraps back
    // to INT32_MIN.
    if (B == EbtInt)
      Out.setIConst(V.getIConst() < 0 ? static_cast<int32_t>(0u - V.getUConst())
                                      : V.getIConst());
    else if (B == EbtFloat)
      Out.setFConst(X >= 0.0f ? X : -X);
    else
      return false;
    return true;
  case EOpSign:
    if (B == EbtInt)
      Out.setIConst(V.getIConst() < 0 ? -1 : V.getIConst() > 0 ? 1 : 0);
    else if (B == EbtFloat)
      Out.setFConst(X == 0.0f ? 0.0f : X > 0.0f ? 1.0f : -1.0f);
    else
      return false;
    return true;
  case EOpFloor:
    Out.setFConst(std::floor(X));
    return true;
  case EOpCeil:
    Out.setFConst(std::ceil(X));
    return true;
  case EOpTrunc:
    // Rounds toward zero by choosing the direction from the sign: -1.5 takes the ceiling, -1, and
    // 1.5 the floor, 1.
    Out.setFConst(X < 0.0f ? std::ceil(X) : std::floor(X));
    return true;
  // Both operators share the ties-to-even rule, so rounding 2.5 gives 2 for either.
  case EOpRound:
  case EOpRoundEven:
    Out.setFConst(roundHalfEven(X));
    return true;
  case EOpFract:
    // Measured from the floor, not from zero, so -0.25 gives -0.25 - (-1) = 0.75.
    Out.setFConst(X - std::floor(X));
    return true;
  case EOpFloatBitsToInt:
    Out.setIConst(static_cast<int32_t>(V.getBits()));
    return true;
  case EOpFloatBitsToUint:
    Out.setUConst(V.getBits());
    return true;
  case EOpIntBitsToFloat:
  case EOpUintBitsToFloat:
    // Stores the bits with a new type tag instead of passing a float value, so the pattern arrives
    // exactly, including that of a not-a-number.
    Out.set(V.getBits(), EbtFloat);
    return true;
  case EOpDPdx:
  case EOpDPdy:
  case EOpFwidth:
    // A constant does not vary between neighbouring pixels, so its derivatives are zero whatever
    // the value.
    Out.setFConst(0.0f);
    return true;
  default:
    Invalid = true;
    return false;
  }
}

} // namespace

//===----------------------------------------------------------------------===//
// Equality of constant arrays
//===----------------------------------------------------------------------===//

bool constantsEqual(const TSlType &T, const ConstantUnion *A,
                    const ConstantUnion *B) {
  // A and B are flat value arrays laid out by T. Outside an array the comparison is a single
  // struct.
  if (!T.isArray())
    return constantStructsEqual(T, A, B);
  TSlType Element = T;
  // The copy must lose its array property before the stride is taken; otherwise the component
  // count would cover the whole array and the second step would run past its end.
  Element.setArray(false);
  Element.setArraySizes(nullptr);
  uint32_t Stride = Element.getTotalComponentCount();
  for (int I = 0; I < T.getArraySize(); ++I)
    if (!constantStructsEqual(Element, A + I * Stride, B + I * Stride))
      return false;
  return true;
}

bool constantStructsEqual(const TSlType &T, const ConstantUnion *A,
                          const ConstantUnion *B) {
  // A type without a field list counts as equal with no value read. Values that are not structs
  // must therefore be compared by the caller, as fold and the loop below do.
  const TTypeList *Fields = T.getStruct();
  if (!Fields)
    return true;
  // P is the running offset of the current field in both flat arrays. With fields of 2, 4 and 1
  // components they start at 0, 2 and 6.
  uint32_t P = 0;
  for (const TTypeLine &F : *Fields) {
    const TSlType &FT = *F.type;
    uint32_t Size = FT.getTotalComponentCount();
    // A struct field, or an array of structs, recurses through constantsEqual, which sees to the
    // array part; P then skips the whole field. Other fields, arrays included, are flat runs of
    // values and advance P one by one.
    if (FT.getStruct()) {
      if (!constantsEqual(FT, A + P, B + P))
        return false;
      P += Size;
      continue;
    }
    for (uint32_t I = 0; I < Size; ++I, ++P)
      if (A[P] != B[P])
        return false;
  }
  return true;
}

//===----------------------------------------------------------------------===//
// Folding
//===----------------------------------------------------------------------===//

static TSlType boolScalarConst() { return TSlType(EbtBool, EvqConst); }

// A vector or matrix type with L's basic type, qualifier and precision.
static TSlType resultShape(const TSlType &From, int Size, bool Matrix,
                           int Rows) {
  TSlType T(From.getBasicType(), From.getQualifier(), Size, Matrix, false,
            Rows);
  T.setPrecision(From.getPrecision());
  return T;
}

static TAstConstantNode *makeConstant(ConstantUnion *Values, const TSlType &T,
                                      TSourceLoc Pos) {
  auto *C = new TAstConstantNode(Values, T);
  C->setLine(Pos);
  return C;
}

// This node is the left or sole operand; a null Right selects the unary rules. The result is a new
// node placed at this node's source position. Null means not folded, normally after an internal
// error was written to Sink; the pack operators return it silently for a too short operand.
TAstConstantNode *TAstConstantNode::fold(int32_t Op, TAstConstantNode *Right,
                                         TInfoSink &Sink) {
  uint32_t N = Type.getTotalComponentCount();
  TSourceLoc Pos = getLine();
  // A separate pointer, so that widening a scalar can redirect LV without touching this node's own
  // array.
  const ConstantUnion *LV = Values;

  if (Right) {
    const ConstantUnion *RV = Right->getUnionArrayPointer();
    uint32_t M = Right->getType().getTotalComponentCount();
    TSlType ResultType = Type;
    // Broadcast a scalar against a vector or matrix.
    ConstantUnion *LWide = nullptr, *RWide = nullptr;
    // After this step LV and RV both hold N values for the component-wise rules. For a vec3 and a
    // float, N = 3 and M = 1, and RV points to three copies of the float. Operands of equal size,
    // and vector and matrix pairs, pass unchanged.
    if (N >= 2 && M == 1) {
      RWide = newConstantArray(N);
      for (uint32_t I = 0; I < N; ++I)
        RWide[I] = RV[0];
      RV = RWide;
    } else if (N == 1 && M >= 2) {
      LWide = newConstantArray(M);
      for (uint32_t I = 0; I < M; ++I)
        LWide[I] = LV[0];
      LV = LWide;
      // With the scalar on the left, the count and result type must come from the right operand,
      // or just one component would be computed.
      N = M;
      ResultType = Right->getType();
    }

    ConstantUnion *Out = nullptr;
    // Captures by reference, so it sees LV, RV, N and ResultType as the widening left them. The
    // arithmetic itself, with its rule per type, is in ConstantUnion's operators.
    auto ComponentWise = [&](auto Fn) {
      Out = newConstantArray(N);
      for (uint32_t I = 0; I < N; ++I)
        Out[I] = Fn(LV[I], RV[I]);
      return makeConstant(Out, ResultType, Pos);
    };
    auto OneBool = [&](bool B) {
      Out = newConstantArray(1);
      Out[0].setBConst(B);
      return makeConstant(Out, boolScalarConst(), Pos);
    };

    switch (Op) {
    case EOpAdd:
      return ComponentWise([](auto &A, auto &B) { return A + B; });
    case EOpSub:
      return ComponentWise([](auto &A, auto &B) { return A - B; });
    // The scalar forms need no rule of their own because the scalar is already widened. A plain
    // multiply of two matrices is component by component; the algebraic product has its own
    // operator below.
    case EOpMul:
    case EOpVectorTimesScalar:
    case EOpMatrixTimesScalar:
      return ComponentWise([](auto &A, auto &B) { return A * B; });
    case EOpDiv:
    case EOpMod: {
      Out = newConstantArray(N);
      bool Failed = false;
      // Stops at the first component without a rule. A zero divisor does not stop it and warns per
      // component: a vec3 divided by 0.0 reports three times.
      for (uint32_t I = 0; I < N && !Failed; ++I)
        if (Op == EOpDiv)
          divide(LV[I], RV[I], Out[I], Sink, Pos, Failed);
        else
          modulus(LV[I], RV[I], Out[I], Sink, Pos, Failed);
      if (Failed) {
        writeInternalError(Sink, Pos, DivModError);
        return nullptr;
      }
      return makeConstant(Out, ResultType, Pos);
    }
    case EOpRightShift:
      return ComponentWise([](auto &A, auto &B) { return A >> B; });
    case EOpLeftShift:
      return ComponentWise([](auto &A, auto &B) { return A << B; });
    case EOpAnd:
      return ComponentWise([](auto &A, auto &B) { return A & B; });
    case EOpInclusiveOr:
      return ComponentWise([](auto &A, auto &B) { return A | B; });
    case EOpExclusiveOr:
      return ComponentWise([](auto &A, auto &B) { return A ^ B; });
    case EOpEqual:
    case EOpNotEqual: {
      bool Equal = true;
      // Structs need a walk over their fields; everything else is one flat run, compared until the
      // first difference.
      if (Type.getBasicType() == EbtStruct) {
        Equal = constantsEqual(Right->getType(), LV, RV);
      } else {
        for (uint32_t I = 0; I < N && Equal; ++I)
          Equal = LV[I] == RV[I];
      }
      // Equality yields one bool for the whole operand, also for vectors, matrices and structs.
      return OneBool(Op == EOpEqual ? Equal : !Equal);
    }
    case EOpLessThan:
    case EOpGreaterThan:
    case EOpLessThanEqual:
    case EOpGreaterThanEqual: {
      // Ordering is defined here for scalars alone, so more than one component after widening is
      // an internal error.
      if (N != 1)
        ::LLVMAssert("", VGLC_INTERMEDIATE_PATH, __LINE__);
      const ConstantUnion &A = LV[0], &B = RV[0];
      // <= and >= are the IEEE comparisons: false with a not-a-number.
      bool R = Op == EOpLessThan        ? A < B
               : Op == EOpGreaterThan   ? A > B
               : Op == EOpLessThanEqual ? (A < B || A == B)
                                        : (A > B || A == B);
      return OneBool(R);
    }
    case EOpLogicalOr:
      return ComponentWise([](auto &A, auto &B) { return A || B; });
    case EOpLogicalAnd:
      return ComponentWise([](auto &A, auto &B) { return A && B; });
    case EOpLogicalXor:
      return ComponentWise([](const ConstantUnion &A, const ConstantUnion &B) {
        if (A.getType() != EbtBool || B.getType() != EbtBool)
          ::LLVMAssert("", VGLC_INTERMEDIATE_PATH, __LINE__);
        return ConstantUnion::fromBool(A != B);
      });
    // Treats the vector as a row: each result component is its product with one matrix column. (1,
    // 2) times columns (3, 4) and (5, 6) gives 1*3 + 2*4 = 11 and 1*5 + 2*6 = 17.
    case EOpVectorTimesMatrix: {
      if (Type.getBasicType() != EbtFloat) {
        writeInternalError(
            Sink, Pos,
            "Constant Folding cannot be done for vector times matrix");
        return nullptr;
      }
      const TSlType &MT = Right->getType();
      int Cols = MT.getSize(), Rows = MT.getMatrixRows();
      Out = newConstantArray(Cols);
      for (int J = 0; J < Cols; ++J) {
        float Sum = 0.0f;
        for (int I = 0; I < Type.getSize(); ++I)
          Sum += LV[I].getFConst() * at(RV, Rows, J, I);
        Out[J].setFConst(Sum);
      }
      return makeConstant(Out, resultShape(Type, Cols, false, 1), Pos);
    }
    // Each result component combines one matrix row with the vector. Columns (3, 4) and (5, 6)
    // times (1, 2) give 3*1 + 5*2 = 13 and 4*1 + 6*2 = 16.
    case EOpMatrixTimesVector: {
      if (Right->getType().getBasicType() != EbtFloat) {
        writeInternalError(
            Sink, Pos,
            "Constant Folding cannot be done for matrix times vector");
        return nullptr;
      }
      int Cols = Type.getSize(), Rows = Type.getMatrixRows();
      Out = newConstantArray(Rows);
      for (int I = 0; I < Rows; ++I) {
        float Sum = 0.0f;
        for (int J = 0; J < Cols; ++J)
          Sum += at(LV, Rows, J, I) * RV[J].getFConst();
        Out[I].setFConst(Sum);
      }
      return makeConstant(Out, resultShape(Type, Rows, false, 1), Pos);
    }
    // The left column count must equal the right row count, since K runs over both. The result has
    // the right operand's columns and the left one's rows: 2 columns by 3 rows times 4 columns by
    // 2 rows gives 4 columns of 3, 12 values.
    case EOpMatrixTimesMatrix: {
      const TSlType &RT = Right->getType();
      if (Type.getBasicType() != EbtFloat || RT.getBasicType() != EbtFloat) {
        writeInternalError(
            Sink, Pos, "Constant Folding cannot be done for matrix multiply");
        return nullptr;
      }
      int LCols = Type.getSize(), LRows = Type.getMatrixRows();
      int RCols = RT.getSize(), RRows = RT.getMatrixRows();
      Out = newConstantArray(RCols * LRows);
      for (int C = 0; C < RCols; ++C)
        for (int R = 0; R < LRows; ++R) {
          float Sum = 0.0f;
          for (int K = 0; K < LCols; ++K)
            Sum += at(LV, LRows, K, R) * at(RV, RRows, C, K);
          Out[C * LRows + R].setFConst(Sum);
        }
      return makeConstant(Out, resultShape(Type, RCols, true, LRows), Pos);
    }
    default:
      writeInternalError(Sink, Pos,
                         "Invalid binary operator for constant folding");
      return nullptr;
    }
  }

  // Unary operators with a rule over the whole operand. The result array is
  // never shorter than the operand, whose type the folded node keeps until
  // the caller gives it the built-in's return type.
  auto NewValues = [&](uint32_t Count) {
    // Length of a vec3 writes one value but allocates three; unpacking one word into two values
    // allocates two although N is 1.
    return newConstantArray(Count > N ? Count : N);
  };
  ConstantUnion *Out;
  switch (Op) {
  case EOpVectorLogicalNot:
    Out = NewValues(N);
    for (uint32_t I = 0; I < N; ++I)
      Out[I].setBConst(!LV[I].getBConst());
    return makeConstant(Out, Type, Pos);
  case EOpPackSnorm2x16:
  case EOpPackUnorm2x16:
  case EOpPackHalf2x16: {
    // Packing reads two components, so a shorter operand is left unfolded.
    if (N < 2)
      return nullptr;
    uint32_t (*Pack)(float) = Op == EOpPackSnorm2x16   ? packSnorm16
                              : Op == EOpPackUnorm2x16 ? packUnorm16
                                                       : packHalfBits;
    Out = NewValues(1);
    // The first component takes the low half and the second the high half; the shift binds tighter
    // than the OR. For the unsigned form, (1, 0) gives 0x0000ffff.
    Out[0].setUConst(Pack(LV[0].getFConst()) | Pack(LV[1].getFConst()) << 16);
    return makeConstant(Out, Type, Pos);
  }
  case EOpUnpackSnorm2x16:
  case EOpUnpackUnorm2x16:
  case EOpUnpackHalf2x16: {
    float (*Unpack)(uint32_t) = Op == EOpUnpackSnorm2x16   ? unpackSnorm16
                                : Op == EOpUnpackUnorm2x16 ? unpackUnorm16
                                                           : unpackHalfBits;
    Out = NewValues(2);
    uint32_t Word = LV[0].getBits();
    Out[0].setFConst(Unpack(Word & 0xffff));
    Out[1].setFConst(Unpack(Word >> 16));
    return makeConstant(Out, Type, Pos);
  }
  case EOpLength:
    Out = NewValues(1);
    Out[0].setFConst(sqrtf(sumOfSquares(LV, N)));
    return makeConstant(Out, Type, Pos);
  // The length is computed once, before any component is divided. A zero vector divides 0 by 0 and
  // so yields not-a-numbers.
  case EOpNormalize: {
    float Length = sqrtf(sumOfSquares(LV, N));
    Out = NewValues(N);
    for (uint32_t I = 0; I < N; ++I)
      Out[I].setFConst(LV[I].getFConst() / Length);
    return makeConstant(Out, Type, Pos);
  }
  case EOpTranspose: {
    int Cols = Type.getSize(), Rows = Type.getMatrixRows();
    Out = NewValues(N);
    for (int C = 0; C < Cols; ++C)
      for (int R = 0; R < Rows; ++R)
        Out[R * Cols + C] = LV[C * Rows + R];
    return makeConstant(Out, resultShape(Type, Rows, true, Cols), Pos);
  }
  case EOpDeterminant:
  case EOpInverse: {
    int Order = Type.getSize();
    // The cofactor helpers handle square matrices of order 2 to 4, so this must hold before
    // determinant is called.
    if (N != uint32_t(Order * Order) || Order < 2 || Order > 4)
      ::LLVMAssert("", VGLC_INTERMEDIATE_PATH, __LINE__);
    float Det = determinant(LV, Order);
    if (Op == EOpDeterminant) {
      Out = NewValues(1);
      Out[0].setFConst(Det);
      // Unlike the neighbouring rules, this one gives the node its final scalar type at once.
      return makeConstant(Out, TSlType(EbtFloat, EvqConst), Pos);
    }
    // One division for the whole matrix, then a multiplication per element; dividing each element
    // could round differently. A singular matrix makes this infinite, and the elements become
    // infinite or not-a-number.
    float Reciprocal = 1.0f / Det;
    Out = NewValues(N);
    // The inverse's (c, r) element is the cofactor of (r, c) over the
    // determinant.
    for (int C = 0; C < Order; ++C)
      for (int R = 0; R < Order; ++R)
        Out[C * Order + R].setFConst(cofactor(LV, Order, R, C) * Reciprocal);
    return makeConstant(Out, Type, Pos);
  }
  case EOpAny:
  case EOpAll: {
    bool Any = false, All = true;
    for (uint32_t I = 0; I < N; ++I) {
      // Truth is decided by the low byte of the stored bits, so the upper bytes have no influence.
      bool B = (LV[I].getBits() & 0xff) != 0;
      Any |= B;
      All &= B;
    }
    Out = NewValues(1);
    Out[0].setBConst(Op == EOpAny ? Any : All);
    return makeConstant(Out, Type, Pos);
  }
  default:
    break;
  }

  uint32_t B = Type.getBasicType();
  Out = NewValues(N);
  for (uint32_t I = 0; I < N; ++I) {
    // Reset per component and used just to choose the message; either way a single failing
    // component abandons the whole fold.
    bool Invalid = false;
    if (!foldValue(Op, B, LV[I], Out[I], Invalid)) {
      writeInternalError(Sink, Pos,
                         Invalid ? "Invalid unary operator for constant folding"
                                 : "Unary operation not folded into constant");
      return nullptr;
    }
  }
  return makeConstant(Out, Type, Pos);
}
