//===- InitializeCommon.cpp - Common built-in functions declared lazily ---===//
//
// The angle, exponential, common, packing, geometric, matrix, relational,
// integer and YUV functions. Each call shape declares exactly one overload:
// the key's row builds it from the shape, and the framework gives it its
// unique id, applies the high-precision override and enters it into level 0.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/Include/ShHandle.h"
#include "gl_parser/MachineIndependent/Initialize.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include <cstring>
#include <initializer_list>

namespace {

// Word of the override record and bit within it; Word 0 means none.
struct Override {
  // Index into the words array of the table's precision overrides. As 0 stands for no override, a
  // row can't name a switch in words[0].
  unsigned Word;
  // Counted from the least significant bit: radians has {1, 0}, so its switch is the lowest bit of
  // words[1].
  unsigned Bit;
};
constexpr Override NoOverride{0, 0};

// A bit position, not a mask. The fma row shifts a 64-bit one by it, which gives 0x10000 as the
// required extension set.
constexpr uint32_t ExtGpuShader5 = 16;

// A row's description of one parameter. Rows that give only a name and a type get an input
// parameter through the default qualifier; out() is the way to get an output.
struct Param {
  const char *Name;
  TSlType Type;
  uint32_t Qualifier = EvqIn;
};

// Despite the name this also makes vectors: Size is the component count, so 1 gives a scalar and 3
// a three-component vector.
TSlType scalarType(uint32_t Basic, uint32_t Size) {
  return TSlType(Basic, EvqTemporary, static_cast<int>(Size));
}

// Columns go in as the type's size and rows as the trailing argument. Swapping them still compiles
// and silently yields the transposed shape, for instance 3 columns by 2 rows in place of 2 by 3.
TSlType matrixType(uint32_t Columns, uint32_t Rows) {
  return TSlType(EbtFloat, EvqTemporary, static_cast<int>(Columns), true, false,
                 static_cast<int>(Rows));
}

Param out(const char *Name, TSlType T) { return {Name, T, EvqOut}; }

// Builds the row's function and finishes it.
class Builder {
public:
  Builder(TSlSymbolTable &Table) : Table(Table) {}

  // Builds the function on the heap, sets its op, extensions, id and precision, and inserts it
  // last. Insertion may drop the object, so nothing may touch F after it.
  bool declare(const char *Name, const TSlType &Return, int32_t Op, Override O,
               std::initializer_list<Param> Params, uint64_t Extensions = 0) {
    auto *F = new TSlFunction(Name, Return);
    F->reserveParameters(Params.size());
    for (const Param &P : Params) {
      // Each parameter needs its own heap copy: the entries of Params are const and die with the
      // caller's expression, while the function keeps a pointer to the type.
      TSlType *T = new TSlType(P.Type);
      T->setQualifier(P.Qualifier);
      F->addParameter({P.Name, static_cast<uint32_t>(std::strlen(P.Name)), T});
    }
    F->setBuiltInOp(Op);
    F->setRequiredExtensions(Extensions);

    // The id is drawn before the insertion, so one is used up even when the overload turns out to
    // be there already.
    F->setUniqueId(Table.nextUniqueId());
    const TShHighPrecisionSwitches *Switches = Table.getPrecisionOverrides();
    // The shift binds tighter than the mask, so this picks one bit: for fma, {2, 31} tests the top
    // bit of words[2]. A zero Word or a table without overrides leaves the precisions as built.
    if (O.Word && Switches && (Switches->words[O.Word] >> O.Bit & 1)) {
      // The override covers the return type and all parameters, outputs included, so the whole
      // signature has one precision.
      F->getReturnType().setPrecision(EbpHigh);
      for (const TSlParameter &P : F->getParameters())
        P.type->setPrecision(EbpHigh);
    }
    // An overload already there keeps its place; the new one is dropped.
    Table.getBuiltInLevel()->insert(F);
    // True means that the shape was accepted, not that a new entry was made; a dropped duplicate
    // also ends here.
    return true;
  }

private:
  TSlSymbolTable &Table;
};

bool isFloat(uint32_t Kind) { return Kind == EbtFloat; }
bool isIntOrUint(uint32_t Kind) { return Kind == EbtInt || Kind == EbtUint; }
// The test is one-way: sizes 3 and 1 pass, but 1 and 3 do not, because the first argument sets the
// width of the result.
bool sameOrScalar(uint32_t S1, uint32_t S2) { return S2 == S1 || S2 == 1; }
// This bounds only the column digit, to 2 through 4. A value such as 25 passes, so callers must
// check the row digit themselves.
bool isMatrixShape(uint32_t S) { return S >= 20 && S <= 49; }

} // namespace

// One switch row per key. A row tests the shape before it builds anything, so a refusal leaves the
// table untouched and uses no unique id.
bool declareCommonBuiltIn(TSlSymbolTable &Table, uint32_t Key,
                          const TBuiltInShape &Shape) {
  const uint32_t S1 = Shape.size1, S2 = Shape.size2;
  const uint32_t K1 = Shape.kind1, K2 = Shape.kind2;
  const bool Essl3 = Table.isEssl3();
  Builder B(Table);

  auto F = [](uint32_t N) { return scalarType(EbtFloat, N); };
  auto I = [](uint32_t N) { return scalarType(EbtInt, N); };
  auto U = [](uint32_t N) { return scalarType(EbtUint, N); };
  auto Bo = [](uint32_t N) { return scalarType(EbtBool, N); };
  // Unlike the helpers above, which fix the basic type, K follows the kind of the call's first
  // argument. Rows using it serve several kinds with one declaration.
  auto K = [K1](uint32_t N) { return scalarType(K1, N); };

  // One-parameter float function "x" returning F(s1).
  auto unaryFloat = [&](const char *Name, int32_t Op, Override O) {
    // The argument kind is not tested here: a shape with an integer first argument still declares
    // the float overload of that size.
    return B.declare(Name, F(S1), Op, O, {{"x", F(S1)}});
  };

  switch (Key) {
  // Angle and trigonometry functions.
  case 69:
    return B.declare("radians", F(S1), 60, {1, 0}, {{"degrees", F(S1)}});
  case 19:
    return B.declare("degrees", F(S1), 61, {1, 1}, {{"radians", F(S1)}});
  case 75:
    return unaryFloat("sin", 62, {1, 2});
  case 16:
    return unaryFloat("cos", 63, {1, 3});
  case 80:
    return unaryFloat("tan", 64, {1, 4});
  case 5:
    return unaryFloat("asin", 65, {1, 5});
  case 1:
    return unaryFloat("acos", 66, {1, 6});
  case 7:
    // A zero second size means the call had one argument. Both forms share an op and an override
    // bit and differ only in their parameter lists.
    if (S2 != 0)
      return B.declare("atan", F(S1), 67, {1, 7}, {{"y", F(S1)}, {"x", F(S1)}});
    return B.declare("atan", F(S1), 67, {1, 7}, {{"y_over_x", F(S1)}});
  case 76:
    return unaryFloat("sinh", 68, {1, 8});
  case 17:
    return unaryFloat("cosh", 69, {1, 9});
  case 81:
    return unaryFloat("tanh", 70, {1, 10});
  case 6:
    return unaryFloat("asinh", 71, {1, 11});
  case 2:
    return unaryFloat("acosh", 72, {1, 12});
  case 8:
    return unaryFloat("atanh", 73, {1, 13});

  // Exponential functions.
  case 68:
    if (S2 != S1 || !isFloat(K1) || !isFloat(K2))
      return false;
    return B.declare("pow", F(S1), 74, {5, 0}, {{"x", F(S1)}, {"y", F(S1)}});
  case 24:
    return unaryFloat("exp", 75, {5, 1});
  case 25:
    return unaryFloat("exp2", 77, {5, 2});
  case 51:
    return unaryFloat("log", 76, {5, 3});
  case 52:
    return unaryFloat("log2", 78, {5, 4});
  case 78:
    return unaryFloat("sqrt", 79, {5, 5});
  case 44:
    return unaryFloat("inversesqrt", 80, {5, 6});

  // Common functions.
  case 0:
    if (K1 != EbtFloat && K1 != EbtInt)
      return false;
    return B.declare("abs", K(S1), 83, {2, 0}, {{"x", K(S1)}});
  case 74:
    // The kind is taken over as it stands, with no test, so the overload has whatever basic type
    // the shape carries.
    return B.declare("sign", K(S1), 84, {2, 1}, {{"x", K(S1)}});
  case 31:
    return unaryFloat("floor", 85, {2, 2});
  case 103:
    return unaryFloat("trunc", 86, {2, 16});
  case 72:
    return unaryFloat("round", 87, {2, 17});
  case 73:
    return unaryFloat("roundEven", 88, {2, 18});
  case 14:
    return unaryFloat("ceil", 89, {2, 3});
  case 33:
    return unaryFloat("fract", 90, {2, 4});
  case 57:
    // The second operand may be a scalar beside a vector: sizes 3 and 1 declare mod with a
    // three-component x and a single float y.
    if (!sameOrScalar(S1, S2) || !isFloat(K1) || !isFloat(K2))
      return false;
    return B.declare("mod", F(S1), 91, {2, 5}, {{"x", F(S1)}, {"y", F(S2)}});
  case 58:
    if (S2 != S1 || !isFloat(K1))
      return false;
    return B.declare("modf", F(S1), 92, {3, 0},
                     {{"x", F(S1)}, out("i", F(S1))});
  case 55:
  case 54:
    // Min and max have no mixed-kind overload, so both kinds must agree before K, which knows only
    // the first one, may type both parameters.
    if (!sameOrScalar(S1, S2) || K2 != K1)
      return false;
    return B.declare(Key == 55 ? "min" : "max", K(S1), Key == 55 ? 93 : 94,
                     {2, Key == 55 ? 6u : 7u}, {{"x", K(S1)}, {"y", K(S2)}});
  case 15:
    if (!sameOrScalar(S1, S2) || K2 != K1)
      return false;
    // The second size describes both bounds. Sizes 4 and 1 give a four-component x with scalar
    // minVal and maxVal.
    return B.declare("clamp", K(S1), 95, {2, 8},
                     {{"x", K(S1)}, {"minVal", K(S2)}, {"maxVal", K(S2)}});
  case 56: {
    // Non-float operands need language version 310 or later. The test is kept apart because both
    // forms of mix below depend on it.
    bool KindAllowed = isFloat(K1) || Table.getVersion() >= 310;
    // Here the second size and kind describe the selector a, not y, which shares the type of x. A
    // float selector leads to op 96 and a boolean one to op 97.
    if (sameOrScalar(S1, S2) && isFloat(K2)) {
      if (!KindAllowed)
        return false;
      return B.declare("mix", K(S1), 96, {2, 9},
                       {{"x", K(S1)}, {"y", K(S1)}, {"a", F(S2)}});
    }
    if (sameOrScalar(S1, S2) && K2 == EbtBool) {
      if (!KindAllowed)
        return false;
      return B.declare("mix", K(S1), 97, {2, 9},
                       {{"x", K(S1)}, {"y", K(S1)}, {"a", Bo(S2)}});
    }
    return false;
  }
  case 79:
    // The roles are reversed against mod: the first argument may be the scalar, and the second
    // sets the result. Sizes 1 and 3 give a scalar edge and a three-component result; sizes 3 and
    // 1 are refused.
    if ((S1 != 1 && S2 != S1) || !isFloat(K1) || !isFloat(K2))
      return false;
    return B.declare("step", F(S2), 98, {2, 10},
                     {{"edge", F(S1)}, {"x", F(S2)}});
  case 77:
    // The second size stands for x, the last parameter; edge0 and edge1 share the first size.
    if ((S1 != 1 && S2 != S1) || !isFloat(K1) || !isFloat(K2))
      return false;
    return B.declare("smoothstep", F(S2), 99, {2, 11},
                     {{"edge0", F(S1)}, {"edge1", F(S1)}, {"x", F(S2)}});
  case 46:
    if (!isFloat(K1))
      return false;
    return B.declare("isnan", Bo(S1), 82, NoOverride, {{"x", F(S1)}});
  case 45:
    if (!isFloat(K1))
      return false;
    return B.declare("isinf", Bo(S1), 81, NoOverride, {{"x", F(S1)}});
  case 29:
    if (!isFloat(K1))
      return false;
    return B.declare("floatBitsToInt", I(S1), 102, {2, 12}, {{"value", F(S1)}});
  case 30:
    if (!isFloat(K1))
      return false;
    return B.declare("floatBitsToUint", U(S1), 103, {2, 13},
                     {{"value", F(S1)}});
  case 42:
    // The reverse bit casts exist only from ESSL 3 on, and each accepts just the integer kind it
    // is named for.
    if (K1 != EbtInt || !Essl3)
      return false;
    return B.declare("intBitsToFloat", F(S1), 104, {2, 14}, {{"value", I(S1)}});
  case 105:
    if (K1 != EbtUint || !Essl3)
      return false;
    return B.declare("uintBitsToFloat", F(S1), 105, {2, 15},
                     {{"value", U(S1)}});
  case 32:
    if (S2 != S1 || !isFloat(K1))
      return false;
    // This row alone passes an extension mask, so the overload is tagged as needing that
    // extension; the others keep the default of zero.
    return B.declare("fma", F(S1), 108, {2, 31},
                     {{"a", F(S1)}, {"b", F(S1)}, {"c", F(S1)}},
                     uint64_t(1) << ExtGpuShader5);
  case 34:
    if (!isFloat(K1))
      return false;
    // The exponent comes back through an integer output with as many components as x; ldexp takes
    // the same type as an input.
    return B.declare("frexp", F(S1), 106, {2, 29},
                     {{"x", F(S1)}, out("exp", I(S1))});
  case 50:
    if (!isFloat(K1))
      return false;
    return B.declare("ldexp", F(S1), 107, {2, 30},
                     {{"x", F(S1)}, {"exp", I(S1)}});

  // Packing functions.
  case 64:
    // Packing folds a whole vector into one uint, so the component count is fixed by the function:
    // 2 for the 2x16 forms and 4 for the 4x8 forms. The unpacking rows demand a single uint
    // instead.
    if (S1 != 2)
      return false;
    return B.declare("packSnorm2x16", U(1), 120, {2, 19}, {{"v", F(2)}});
  case 107:
    if (S1 != 1 || K1 != EbtUint)
      return false;
    return B.declare("unpackSnorm2x16", F(2), 121, {2, 20}, {{"p", U(1)}});
  case 66:
    if (S1 != 2)
      return false;
    return B.declare("packUnorm2x16", U(1), 122, {2, 19}, {{"v", F(2)}});
  case 109:
    if (S1 != 1 || K1 != EbtUint)
      return false;
    return B.declare("unpackUnorm2x16", F(2), 123, {2, 22}, {{"p", U(1)}});
  case 63:
    if (S1 != 2)
      return false;
    return B.declare("packHalf2x16", U(1), 124, {2, 23}, {{"v", F(2)}});
  case 111:
    if (S1 != 1 || K1 != EbtUint)
      return false;
    return B.declare("unpackHalf2x16", F(2), 125, {2, 24}, {{"p", U(1)}});
  case 65:
    if (S1 != 4)
      return false;
    return B.declare("packSnorm4x8", U(1), 126, {2, 25}, {{"v", F(4)}});
  case 108:
    if (S1 != 1 || K1 != EbtUint)
      return false;
    return B.declare("unpackSnorm4x8", F(4), 127, {2, 26}, {{"v", U(1)}});
  case 67:
    if (S1 != 4)
      return false;
    return B.declare("packUnorm4x8", U(1), 128, {2, 25}, {{"v", F(4)}});
  case 110:
    if (S1 != 1 || K1 != EbtUint)
      return false;
    return B.declare("unpackUnorm4x8", F(4), 129, {2, 28}, {{"v", U(1)}});

  // Geometric functions.
  case 47:
    // The result is one float whatever the size of x, as it is for distance and dot.
    return B.declare("length", F(1), 138, {4, 0}, {{"x", F(S1)}});
  case 21:
    if (S2 != S1 || !isFloat(K1) || !isFloat(K2))
      return false;
    return B.declare("distance", F(1), 139, {4, 1},
                     {{"p0", F(S1)}, {"p1", F(S1)}});
  case 22:
    if (S2 != S1 || !isFloat(K1) || !isFloat(K2))
      return false;
    return B.declare("dot", F(1), 140, {4, 2}, {{"x", F(S1)}, {"y", F(S1)}});
  case 18:
    if (S1 != 3 || S2 != 3 || !isFloat(K1) || !isFloat(K2))
      return false;
    return B.declare("cross", F(3), 141, {4, 7}, {{"x", F(3)}, {"y", F(3)}});
  case 59:
    return B.declare("normalize", F(S1), 142, NoOverride, {{"x", F(S1)}});
  case 26:
    if (S2 != S1 || !isFloat(K1) || !isFloat(K2))
      return false;
    // The shape has only two sizes, so Nref isn't checked on its own; it is simply declared with
    // the size of N and I.
    return B.declare("faceforward", F(S1), 143, {4, 4},
                     {{"N", F(S1)}, {"I", F(S1)}, {"Nref", F(S1)}});
  case 70:
    if (S2 != S1 || !isFloat(K1) || !isFloat(K2))
      return false;
    return B.declare("reflect", F(S1), 144, {4, 5},
                     {{"I", F(S1)}, {"N", F(S1)}});
  case 71:
    // The second size is that of eta, which must be a scalar, and not that of N. A call on
    // three-component vectors arrives as sizes 3 and 1.
    if (S2 != 1 || !isFloat(K1) || !isFloat(K2))
      return false;
    return B.declare("refract", F(S1), 145, {4, 6},
                     {{"I", F(S1)}, {"N", F(S1)}, {"eta", F(1)}});

  // Matrix functions; a matrix shape is 10 x columns + rows.
  case 53: {
    // For example, shape 43 splits into N = 4 columns and M = 3 rows.
    uint32_t N = S1 / 10, M = S1 % 10;
    // The row digit needs its own range test, since shape 45 would pass isMatrixShape. Equal
    // shapes are required because the product is taken component by component.
    if (!isMatrixShape(S1) || M < 2 || M > 4 || S2 != S1)
      return false;
    return B.declare("matrixCompMult", matrixType(N, M), 31, {6, 0},
                     {{"x", matrixType(N, M)}, {"y", matrixType(N, M)}});
  }
  case 62:
    if (!isFloat(K1) || !isFloat(K2) || S1 < 2 || S1 > 4 || S2 < 2 || S2 > 4)
      return false;
    // The first vector gives the rows and the second the columns, so the sizes swap places: a
    // three-component x with a two-component y yields 2 columns of 3 rows.
    return B.declare("outerProduct", matrixType(S2, S1), 147, {6, 1},
                     {{"x", F(S1)}, {"y", F(S2)}});
  case 102: {
    uint32_t N = S1 / 10, M = S1 % 10;
    if (!isMatrixShape(S1) || M < 2 || M > 4)
      return false;
    // The result exchanges the two digits: a 2-column, 3-row argument (shape 23) returns 3 columns
    // of 2 rows.
    return B.declare("transpose", matrixType(M, N), 148, {6, 2},
                     {{"x", matrixType(N, M)}});
  }
  case 20:
  case 43: {
    uint32_t N = S1 / 10, M = S1 % 10;
    // Together with the 20 to 49 range, equal digits leave just 22, 33 and 44, so no separate row
    // check is needed.
    if (!isMatrixShape(S1) || N != M)
      return false;
    if (Key == 20)
      return B.declare("determinant", F(1), 149, {6, 3},
                       {{"x", matrixType(N, N)}});
    return B.declare("inverse", matrixType(N, N), 150, {6, 4},
                     {{"x", matrixType(N, N)}});
  }

  // Vector relational functions.
  case 48:
  case 49:
  case 35:
  case 36:
  case 23:
  case 61: {
    // Scalars are refused because these functions compare component by component; single values
    // have the operators.
    if (S1 < 2 || S1 > 4 || K2 != K1)
      return false;
    // Booleans have no order, so only equal and notEqual accept them: lessThan on two-component
    // booleans is refused, while equal returns a two-component boolean.
    bool Ordered = Key != 23 && Key != 61;
    if (K1 != EbtFloat && K1 != EbtInt && K1 != EbtUint &&
        (Ordered || K1 != EbtBool))
      return false;
    const char *Name;
    int32_t Op;
    switch (Key) {
    case 48:
      Name = "lessThan", Op = 42;
      break;
    case 49:
      Name = "lessThanEqual", Op = 44;
      break;
    case 35:
      Name = "greaterThan", Op = 43;
      break;
    case 36:
      Name = "greaterThanEqual", Op = 45;
      break;
    case 23:
      Name = "equal", Op = 40;
      break;
    // Only key 61 gets here, since the outer labels admit six keys and five are handled above.
    // Adding a key to the outer list without a case here would declare it as notEqual.
    default:
      Name = "notEqual", Op = 41;
      break;
    }
    return B.declare(Name, Bo(S1), Op, NoOverride,
                     {{"x", K(S1)}, {"y", K(S1)}});
  }
  case 4:
  case 3:
    if (S1 < 2 || S1 > 4 || K1 != EbtBool)
      return false;
    // The vector is reduced to a single boolean, unlike the comparisons above, which keep the
    // size.
    return B.declare(Key == 4 ? "any" : "all", Bo(1), Key == 4 ? 155 : 156,
                     NoOverride, {{"x", Bo(S1)}});
  case 60:
    if (S1 < 2 || S1 > 4 || K1 != EbtBool)
      return false;
    return B.declare("not", Bo(S1), 7, NoOverride, {{"x", Bo(S1)}});

  // Integer functions.
  case 104:
    if (!Essl3 || K1 != EbtUint)
      return false;
    // The sum is the return value, and the carry leaves through an output of the same size, one
    // per component.
    return B.declare("uaddCarry", U(S1), 116, {6, 6},
                     {{"x", U(S1)}, {"y", U(S1)}, out("carry", U(S1))});
  case 112:
    if (!Essl3 || K1 != EbtUint)
      return false;
    return B.declare("usubBorrow", U(S1), 117, {6, 7},
                     {{"x", U(S1)}, {"y", U(S1)}, out("borrow", U(S1))});
  case 106:
    if (!Essl3 || K1 != EbtUint)
      return false;
    // The product can need twice the width of an operand, so nothing is returned and its two
    // halves go to separate outputs.
    return B.declare(
        "umulExtended", TSlType(EbtVoid), 118, {6, 8},
        {{"x", U(S1)}, {"y", U(S1)}, out("msb", U(S1)), out("lsb", U(S1))});
  case 41:
    if (!Essl3 || K1 != EbtInt)
      return false;
    return B.declare(
        "imulExtended", TSlType(EbtVoid), 119, {6, 9},
        {{"x", I(S1)}, {"y", I(S1)}, out("msb", I(S1)), out("lsb", I(S1))});
  case 13:
    if (!Essl3 || !isIntOrUint(K1))
      return false;
    // The offset and bits parameters stay single ints for vectors too: an unsigned three-component
    // value has one bit range applied to all components.
    return B.declare("bitfieldExtract", K(S1), 112, {2, 3},
                     {{"value", K(S1)}, {"offset", I(1)}, {"bits", I(1)}});
  case 12:
    if (!Essl3 || !isIntOrUint(K1))
      return false;
    return B.declare(
        "bitfieldInsert", K(S1), 111, {2, 2},
        {{"base", K(S1)}, {"insert", K(S1)}, {"offset", I(1)}, {"bits", I(1)}});
  case 11:
    if (!Essl3 || !isIntOrUint(K1))
      return false;
    return B.declare("bitfieldReverse", K(S1), 110, {2, 1}, {{"value", K(S1)}});
  case 10:
    if (!Essl3 || !isIntOrUint(K1))
      return false;
    // The result is a signed int even for unsigned input, so U or K would be wrong for the return
    // type; the findLSB and findMSB rows follow the same rule.
    return B.declare("bitCount", I(S1), 109, {2, 0}, {{"value", K(S1)}});
  case 27:
    if (!Essl3 || !isIntOrUint(K1))
      return false;
    return B.declare("findLSB", I(S1), 113, {2, 5}, {{"value", K(S1)}});
  case 28:
    if (!Essl3 || !isIntOrUint(K1))
      return false;
    // Signedness picks the op, 115 for int and 114 for uint, because for a negative value the
    // search is for the highest zero bit. The findLSB row needs no such split.
    if (K1 == EbtInt)
      return B.declare("findMSB", I(S1), 115, {2, 4}, {{"value", I(S1)}});
    return B.declare("findMSB", I(S1), 114, {2, 4}, {{"value", U(S1)}});

  // YUV conversion functions.
  case 113:
  case 114:
    // The shape is ignored: each key has one fixed signature, with a three-component color and a
    // selector of its own basic type.
    return B.declare(
        Key == 113 ? "yuv_2_rgb" : "rgb_2_yuv", F(3), Key == 113 ? 555 : 556,
        NoOverride,
        {{"color", F(3)}, {"conv_standard", scalarType(yuvCscStandardEXT, 1)}});

  // Keys without a row, such as the texture keys 84 to 101, are reported as not common, just like
  // a refused shape; the caller can't tell the two apart from the result.
  default:
    return false;
  }
}
