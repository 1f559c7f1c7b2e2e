//===- AstPromotion.cpp - Result types of operator nodes ------------------===//
//
// Promotion decides whether an operator accepts its operands and gives the
// node its result type. Operand conversion has already happened (the
// builder's convertNode), so promotion only checks shapes and basic types;
// for the multiplications it also picks the shape-specific operator code.
// A rejection leaves the node to be discarded by the builder.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/AstBuilder.h"

// Checks operand types against a node's operator and, on success, leaves the result type in the
// node. The unary check is one switch that ends by copying the operand's type or leaving the
// node's type alone. The binary check first writes a provisional type taken from the left operand,
// then settles array operands, then scalar pairs, then the remaining shapes. It may replace Op by
// a shape-specific code that it does not accept itself, so a node is promoted once.
static bool isInteger(uint32_t B) { return B == EbtInt || B == EbtUint; }
static bool isArithmetic(uint32_t B) { return B == EbtFloat || isInteger(B); }

bool TAstUnaryNode::promote() {
  TAstTypedNode *Typed = Operand ? Operand->getAsTyped() : nullptr;
  // A null operand and a loop or branch node both end here, since getAsTyped gives null for them.
  if (!Typed)
    return false;
  const TSlType &T = Typed->getType();
  uint32_t B = T.getBasicType();
  bool Accepted;
  // When this is cleared, Type stays as the creator of the node set it, because the result differs
  // from the operand or is not worked out here.
  bool TakesOperandType = true;
  switch (Op) {
  case EOpNegative:
  case EOpPostIncrement:
  case EOpPostDecrement:
  case EOpPreIncrement:
  case EOpPreDecrement:
    Accepted =
        (T.isScalar() || T.isVector() || T.isMatrix()) && isArithmetic(B);
    break;
  case EOpLogicalNot:
    Accepted = B == EbtBool && T.isScalar();
    break;
  case EOpBitwiseNot:
    Accepted = (T.isScalar() || T.isVector()) && isInteger(B);
    break;
  case EOpVectorLogicalNot:
  case EOpAbs:
  case EOpSign:
  case EOpFloatBitsToInt:
  case EOpFloatBitsToUint:
  case EOpIntBitsToFloat:
  case EOpUintBitsToFloat:
  case EOpAny:
  case EOpAll:
    Accepted = true;
    TakesOperandType = false;
    break;
  case EOpImageSize:
    Accepted = T.isImage();
    break;
  case EOpAtomicCounterIncrement:
  case EOpAtomicCounterDecrement:
  case EOpAtomicCounter:
    Accepted = B == EbtAtomicUint && T.isScalar();
    break;
  case EOpSubpassLoad:
    Accepted = T.isSampler();
    break;
  default:
    // These tests rely on the numeric order of the codes: an operator inserted inside a range is
    // accepted by that range's rule.
    if ((Op >= EOpBitCount && Op <= EOpFindMSBSigned) ||
        (Op >= EOpPackSnorm2x16 && Op <= EOpUnpackUnorm4x8)) {
      Accepted = true;
      TakesOperandType = false;
    } else if (Op >= EOpTextureSizeSamplerBuffer &&
               Op <= EOpTextureSizeUSampler2DMSArray) {
      Accepted = T.isSampler();
    } else {
      // Any other unary operator takes a float operand of any shape and returns that type, so a
      // vec3 operand gives a vec3.
      Accepted = B == EbtFloat;
    }
    break;
  }
  // The whole type is taken over, qualifier included, whereas the binary results start as
  // temporaries.
  if (Accepted && TakesOperandType)
    Type = T;
  return Accepted;
}

namespace {
// The type a binary node starts from: L's basic type and shape, defaults for
// everything else.
TSlType shapeOf(uint32_t Basic, const TSlType &Shape) {
  return TSlType(Basic, EvqTemporary, Shape.getSize(), Shape.isMatrix(), false,
                 Shape.getMatrixRows());
}
TSlType vectorOf(uint32_t Basic, int Size) {
  return TSlType(Basic, EvqTemporary, Size);
}
// Columns go in the size argument, matching getSize() of a matrix, and rows go last.
TSlType matrixOf(uint32_t Basic, int Columns, int Rows) {
  return TSlType(Basic, EvqTemporary, Columns, true, false, Rows);
}
const TSlType BoolScalar(EbtBool, EvqTemporary);
} // namespace

// Both operands scalars.
static bool promoteScalars(int32_t Op, uint32_t BL, uint32_t BR,
                           TSlType &Result) {
  // Result already holds the left scalar's type on entry; the cases that return true without
  // writing it rely on that.
  switch (Op) {
  case EOpAdd:
  case EOpSub:
  case EOpMul:
  case EOpDiv:
  case EOpAddAssign:
  case EOpSubAssign:
  case EOpMulAssign:
  case EOpDivAssign:
    if (BL == EbtFloat)
      return isArithmetic(BR);
    // An integer left operand refuses the other signedness, so int + uint fails, while float on
    // the left takes either integer type.
    return isInteger(BL) && (BR == BL || BR == EbtFloat);
  case EOpRightShift:
  case EOpLeftShift:
  case EOpLeftShiftAssign:
  case EOpRightShiftAssign:
    // Signedness may differ here, unlike in the bitwise and modulo cases below: int << uint passes
    // and stays int.
    return isInteger(BL) && isInteger(BR);
  case EOpLessThan:
  case EOpGreaterThan:
  case EOpLessThanEqual:
  case EOpGreaterThanEqual:
    if (BL != BR || !isArithmetic(BL))
      return false;
    Result = BoolScalar;
    return true;
  case EOpLogicalOr:
  case EOpLogicalXor:
  case EOpLogicalAnd:
    if (BL != EbtBool || BR != EbtBool)
      return false;
    Result = BoolScalar;
    return true;
  case EOpAnd:
  case EOpInclusiveOr:
  case EOpExclusiveOr:
  case EOpMod:
  case EOpModAssign:
  case EOpAndAssign:
  case EOpOrAssign:
  case EOpExclusiveOrAssign:
    return isInteger(BL) && BL == BR;
  case EOpEqual:
  case EOpNotEqual:
    if (BL != BR)
      return false;
    Result = BoolScalar;
    return true;
  default:
    // Plain assignment of scalars is decided here, along with any operator not listed above.
    return BL == BR;
  }
}

bool TAstBinaryNode::promote() {
  TAstTypedNode *LN = Left ? Left->getAsTyped() : nullptr;
  TAstTypedNode *RN = Right ? Right->getAsTyped() : nullptr;
  if (!LN || !RN)
    return false;
  const TSlType &L = LN->getType();
  const TSlType &R = RN->getType();
  uint32_t BL = L.getBasicType();
  uint32_t BR = R.getBasicType();

  // Later branches that return true without setting Type depend on this value. L and R refer to
  // the operands' types, not to this one, so overwriting Type does not disturb the checks that
  // follow.
  Type = shapeOf(BL, L);
  // An assignment's value is of the left operand's type: a structure keeps
  // its members and name, so that the value can be selected from, assigned
  // on or passed to a constructor.
  if (Op == EOpAssign && L.getStruct()) {
    Type.setStruct(L.getStruct());
    Type.setNameAPtr(L.getTypeName());
  }

  // An array on the left is settled before any shape test, since its element shape alone would let
  // float[4] + float[4] pass as a scalar sum.
  if (L.isArray()) {
    if (Op == EOpEqual || Op == EOpNotEqual) {
      Type = BoolScalar;
      return true;
    }
    if (Op != EOpAssign)
      return false;
    Type.setArray(true, L.getArraySize());
    // An array of arrays keeps its whole dimension list.
    if (L.getArrayDimensionCount() > 1)
      Type.setArraySizes(L.getArraySizes());
    Type.setImplicitSizeLink(L.getImplicitSizeLink());
    return true;
  }

  // Past this point at least one operand is not a scalar.
  if (L.isScalar() && R.isScalar())
    return promoteScalars(Op, BL, BR, Type);

  // For a matrix the size is the column count: mat2x3 has size 2 and 3 rows.
  int LSize = L.getSize(), RSize = R.getSize();
  int LRows = L.getMatrixRows(), RRows = R.getMatrixRows();
  uint32_t LObj = L.getTotalComponentCount(), RObj = R.getTotalComponentCount();
  switch (Op) {
  case EOpAdd:
  case EOpSub:
  case EOpDiv:
  case EOpAddAssign:
  case EOpSubAssign:
  case EOpDivAssign:
    if (BL != BR)
      return false;
    // The provisional type is a scalar here, so it is replaced by the right operand's shape: 1.0 -
    // vec3 gives a vec3.
    if (L.isScalar()) {
      Type = shapeOf(BL, R);
      return true;
    }
    if (L.isVector())
      return !R.isMatrix() && LRows == RRows;
    // Matrix on the left.
    if (R.isScalar())
      return true;
    // Both dimensions must agree because the work is done by component: mat2x3 + mat3x2 is
    // refused, though their product is accepted below.
    return R.isMatrix() && LSize == RSize && LRows == RRows;

  case EOpMul:
    if (L.isScalar()) {
      if (R.isVector()) {
        // The operands are not swapped, so this code can have its scalar on either side; users of
        // the node must look at the operand types.
        Op = EOpVectorTimesScalar;
        Type = vectorOf(BL, RSize);
        return true;
      }
      if (R.isMatrix()) {
        Op = EOpMatrixTimesScalar;
        Type = matrixOf(BL, RSize, RRows);
        return true;
      }
      return false;
    }
    if (L.isVector()) {
      if (R.isScalar()) {
        Op = EOpVectorTimesScalar;
        Type = vectorOf(BL, LSize);
        return true;
      }
      if (R.isVector()) {
        if (RSize != LSize)
          return false;
        // Op stays EOpMul for a product by component.
        Type = vectorOf(BL, LSize);
        return true;
      }
      // The vector acts as a row: vec3 * mat2x3 matches 3 with 3 rows and gives a vec2, one
      // component per column.
      if (R.isMatrix() && RRows == LSize) {
        Op = EOpVectorTimesMatrix;
        Type = vectorOf(BL, RSize);
        return true;
      }
      return false;
    }
    // Matrix on the left.
    if (R.isScalar()) {
      Op = EOpMatrixTimesScalar;
      return true;
    }
    if (R.isVector()) {
      // The vector needs one component per column: mat2x3 * vec2 gives a vec3.
      if (RSize != LSize)
        return false;
      Op = EOpMatrixTimesVector;
      Type = vectorOf(BL, LRows);
      return true;
    }
    // The result has the right operand's columns and the left's rows: mat2x3 * mat4x2 matches 2
    // with 2 and gives mat4x3.
    if (R.isMatrix() && RRows == LSize) {
      Op = EOpMatrixTimesMatrix;
      Type = matrixOf(BL, RSize, LRows);
      return true;
    }
    return false;

  case EOpMulAssign:
    if (L.isVector()) {
      if (R.isScalar()) {
        Op = EOpVectorTimesScalarAssign;
        Type = vectorOf(BL, LSize);
        return true;
      }
      if (R.isVector()) {
        if (RSize != LSize)
          return false;
        Type = vectorOf(BL, LSize);
        return true;
      }
      // The product must fit back into the left vector, so the matrix has to be square: vec3 *=
      // mat3 passes, while mat2x3 would leave a vec2.
      if (R.isMatrix() && uint32_t(RRows) == LObj && uint32_t(RSize) == LObj) {
        Op = EOpVectorTimesMatrixAssign;
        Type = vectorOf(BL, RSize);
        return true;
      }
      return false;
    }
    if (L.isMatrix()) {
      if (R.isScalar()) {
        Op = EOpMatrixTimesScalarAssign;
        return true;
      }
      // A square right operand keeps the left's shape: mat2x3 *= mat2 stays mat2x3.
      if (R.isMatrix() && RRows == LSize && RSize == LSize) {
        Op = EOpMatrixTimesMatrixAssign;
        Type = matrixOf(BL, RSize, LRows);
        return true;
      }
      return false;
    }
    return false;

  case EOpRightShift:
  case EOpLeftShift:
  case EOpLeftShiftAssign:
  case EOpRightShiftAssign:
    if (!isInteger(BL) || !isInteger(BR))
      return false;
    if (L.isVector() && R.isVector())
      return LObj == RObj;
    return (L.isVector() && R.isScalar()) || (L.isScalar() && R.isVector());

  case EOpAnd:
  case EOpInclusiveOr:
  case EOpExclusiveOr:
    if (!isInteger(BL) || BL != BR)
      return false;
    if (L.isVector() && R.isVector())
      return LObj == RObj;
    // A scalar on the left takes the vector's shape, so int & ivec3 gives ivec3; with a vector on
    // the left the provisional type already fits.
    if (L.isScalar()) {
      if (!R.isVector())
        return false;
      Type = shapeOf(BR, R);
    }
    return true;

  case EOpAndAssign:
  case EOpOrAssign:
  case EOpExclusiveOrAssign:
    // The result is stored in the left operand, so a scalar there cannot take a vector: ivec3 &=
    // int passes, int &= ivec3 does not.
    return isInteger(BL) && BL == BR && L.isVector() &&
           ((R.isVector() && LObj == RObj) || R.isScalar());

  case EOpMod:
  case EOpModAssign:
    if (!isInteger(BL) || BL != BR || L.isMatrix())
      return false;
    if (L.isVector())
      return (R.isVector() && LObj == RObj) || R.isScalar();
    // Scalar on the left.
    if (!R.isVector())
      return false;
    Type = shapeOf(BR, R);
    return true;

  case EOpEqual:
  case EOpNotEqual:
    if (!isSameTypeShape(L, R))
      return false;
    // Vectors and matrices compare as a whole, so vec3 == vec3 gives one bool, not a bvec3.
    Type = BoolScalar;
    return true;

  case EOpAssign:
    // Nothing is spread or converted in an assignment: vec3 = float is refused.
    if (BL != BR || LSize != RSize || LRows != RRows)
      return false;
    if (L.isMatrix())
      return R.isMatrix();
    return R.isVector() || R.isScalar();

  default:
    // Relational and logical operators on non-scalars end here, so vec3 < vec3 is refused.
    return false;
  }
}
