//===- AstBuilderTest.cpp - Node construction, conversion, promotion ------===//
#include "AstBuilderFixture.h"

#include <map>
#include <string>

namespace {

// Types by their GLSL spelling; "x[3]" is an array of three x.
TSlType typeOf(const std::string &Spelling) {
  // Built on first use and then shared. Matrix entries pass columns as the size and rows last, so
  // mat3x2 has three columns and two rows. A spelling that is not listed makes at() throw.
  static const std::map<std::string, TSlType> Types = {
      {"float", TSlType(EbtFloat)},
      {"int", TSlType(EbtInt)},
      {"uint", TSlType(EbtUint)},
      {"bool", TSlType(EbtBool)},
      {"vec2", TSlType(EbtFloat, EvqTemporary, 2)},
      {"vec3", TSlType(EbtFloat, EvqTemporary, 3)},
      {"ivec2", TSlType(EbtInt, EvqTemporary, 2)},
      {"uvec2", TSlType(EbtUint, EvqTemporary, 2)},
      {"bvec2", TSlType(EbtBool, EvqTemporary, 2)},
      {"mat2", TSlType(EbtFloat, EvqTemporary, 2, true, false, 2)},
      {"mat3", TSlType(EbtFloat, EvqTemporary, 3, true, false, 3)},
      {"mat3x2", TSlType(EbtFloat, EvqTemporary, 3, true, false, 2)},
      {"mat2x3", TSlType(EbtFloat, EvqTemporary, 2, true, false, 3)},
  };
  size_t Bracket = Spelling.find('[');
  if (Bracket == std::string::npos)
    return Types.at(Spelling);
  // For "float[3]" the bracket is at index 5: the part before it names the element type, and stoi
  // reads "3]" up to the bracket, giving 3.
  TSlType T = Types.at(Spelling.substr(0, Bracket));
  T.setArray(true, std::stoi(Spelling.substr(Bracket + 1)));
  return T;
}

// Tells which operand the builder is expected to wrap in a conversion node, if either.
enum Side { NoConv, ConvLeft, ConvRight };

// One row gives an operator with two operand spellings and the node expected from them. ResultType
// is read only when ResultOp is not negative, and ConversionOp only when Conversion is not NoConv.
struct BinaryCase {
  int32_t Op;
  const char *Left, *Right;
  // Expected: null when ResultOp is -1.
  int32_t ResultOp;
  // Compared with the text of TSlType::toString, which differs from the GLSL spelling: a vec3
  // reads "3-component vector of float".
  const char *ResultType;
  Side Conversion;
  int32_t ConversionOp;
};

// Operator x operand shape, on variables, with implicit int-to-uint on.
const BinaryCase BinaryCases[] = {
    {EOpAdd, "float", "float", EOpAdd, "float", NoConv, 0},
    {EOpAdd, "vec3", "float", EOpAdd, "3-component vector of float", NoConv, 0},
    {EOpAdd, "float", "vec3", EOpAdd, "3-component vector of float", NoConv, 0},
    {EOpAdd, "vec2", "vec3", -1, nullptr, NoConv, 0},
    {EOpAdd, "mat2", "vec2", -1, nullptr, NoConv, 0},
    {EOpAdd, "mat2", "mat2", EOpAdd, "2X2 matrix of float", NoConv, 0},
    {EOpAdd, "int", "uint", EOpAdd, "uint", ConvLeft, EOpConvUintToInt},
    {EOpAdd, "uint", "int", EOpAdd, "uint", ConvRight, EOpConvUintToInt},
    {EOpAdd, "uvec2", "ivec2", EOpAdd, "2-component vector of uint", ConvRight,
     EOpConvUintToInt},
    {EOpAdd, "int", "float", -1, nullptr, NoConv, 0},
    {EOpAdd, "bool", "bool", -1, nullptr, NoConv, 0},
    {EOpSub, "float", "mat2", EOpSub, "2X2 matrix of float", NoConv, 0},
    {EOpDiv, "mat2", "float", EOpDiv, "2X2 matrix of float", NoConv, 0},
    {EOpMul, "float", "vec3", EOpVectorTimesScalar,
     "3-component vector of float", NoConv, 0},
    {EOpMul, "vec3", "float", EOpVectorTimesScalar,
     "3-component vector of float", NoConv, 0},
    {EOpMul, "vec2", "vec2", EOpMul, "2-component vector of float", NoConv, 0},
    {EOpMul, "float", "mat2", EOpMatrixTimesScalar, "2X2 matrix of float",
     NoConv, 0},
    {EOpMul, "mat3x2", "vec3", EOpMatrixTimesVector,
     "2-component vector of float", NoConv, 0},
    {EOpMul, "vec2", "mat3x2", EOpVectorTimesMatrix,
     "3-component vector of float", NoConv, 0},
    {EOpMul, "mat3x2", "mat2x3", EOpMatrixTimesMatrix, "2X2 matrix of float",
     NoConv, 0},
    {EOpMul, "mat2x3", "mat3x2", EOpMatrixTimesMatrix, "3X3 matrix of float",
     NoConv, 0},
    {EOpMul, "mat2x3", "mat2x3", -1, nullptr, NoConv, 0},
    {EOpMul, "mat3x2", "vec2", -1, nullptr, NoConv, 0},
    {EOpMulAssign, "vec3", "mat3", EOpVectorTimesMatrixAssign,
     "3-component vector of float", NoConv, 0},
    {EOpMulAssign, "vec2", "float", EOpVectorTimesScalarAssign,
     "2-component vector of float", NoConv, 0},
    {EOpMulAssign, "mat3", "vec3", -1, nullptr, NoConv, 0},
    {EOpMulAssign, "mat3", "float", EOpMatrixTimesScalarAssign,
     "3X3 matrix of float", NoConv, 0},
    {EOpMulAssign, "mat3", "mat3", EOpMatrixTimesMatrixAssign,
     "3X3 matrix of float", NoConv, 0},
    {EOpMulAssign, "float", "vec3", -1, nullptr, NoConv, 0},
    {EOpRightShift, "uint", "int", EOpRightShift, "uint", NoConv, 0},
    {EOpLeftShift, "ivec2", "uint", EOpLeftShift, "2-component vector of int",
     NoConv, 0},
    {EOpLeftShift, "float", "int", -1, nullptr, NoConv, 0},
    {EOpLeftShift, "int", "float", -1, nullptr, NoConv, 0},
    {EOpLessThan, "float", "float", EOpLessThan, "bool", NoConv, 0},
    {EOpLessThan, "vec2", "vec2", -1, nullptr, NoConv, 0},
    {EOpLessThan, "bool", "bool", -1, nullptr, NoConv, 0},
    {EOpGreaterThanEqual, "uint", "int", EOpGreaterThanEqual, "bool", ConvRight,
     EOpConvUintToInt},
    {EOpLogicalAnd, "bool", "bool", EOpLogicalAnd, "bool", NoConv, 0},
    {EOpLogicalAnd, "int", "int", -1, nullptr, NoConv, 0},
    {EOpLogicalXor, "bvec2", "bvec2", -1, nullptr, NoConv, 0},
    {EOpEqual, "vec3", "vec3", EOpEqual, "bool", NoConv, 0},
    {EOpEqual, "vec3", "vec2", -1, nullptr, NoConv, 0},
    {EOpEqual, "mat2", "mat2", EOpEqual, "bool", NoConv, 0},
    {EOpMod, "int", "int", EOpMod, "int", NoConv, 0},
    {EOpMod, "float", "float", -1, nullptr, NoConv, 0},
    {EOpMod, "int", "ivec2", EOpMod, "2-component vector of int", NoConv, 0},
    {EOpAnd, "ivec2", "int", EOpAnd, "2-component vector of int", NoConv, 0},
    {EOpAnd, "int", "ivec2", EOpAnd, "2-component vector of int", NoConv, 0},
    {EOpExclusiveOr, "uint", "int", EOpExclusiveOr, "uint", ConvRight,
     EOpConvUintToInt},
    {EOpAdd, "float[3]", "float[3]", -1, nullptr, NoConv, 0},
    {EOpEqual, "float[3]", "float[3]", EOpEqual, "bool", NoConv, 0},
};

// Joins the builder fixture with a table row, so each row runs as its own test with a new sink and
// new builders.
class BinaryShapes : public AstBuilderTest,
                     public ::testing::WithParamInterface<BinaryCase> {};

// Builds one expression from two variables and checks node, type, position and conversions. For
// example, EOpMul on mat3x2 and vec3 must become EOpMatrixTimesVector: three columns match the
// three components, and two rows leave a vec2. With vec2 on the right the sizes differ and the
// result is null.
TEST_P(BinaryShapes, ResultTypeOperatorAndConversions) {
  const BinaryCase &C = GetParam();
  TAstSymbolNode *L = sym(typeOf(C.Left), "l");
  TAstSymbolNode *R = sym(typeOf(C.Right), "r");
  TAstTypedNode *N =
      Builder.buildBinary(C.Op, L, R, makeSourcePos(7, 3), Context);
  // Checked before the null case on purpose: operands that do not fit are refused by a null result
  // alone, with no message in the sink.
  EXPECT_EQ(Sink.getText(), "");
  if (C.ResultOp < 0) {
    EXPECT_EQ(N, nullptr);
    return;
  }
  ASSERT_NE(N, nullptr);
  TAstBinaryNode *B = N->getAsBinary();
  ASSERT_NE(B, nullptr);
  // The operator may differ from the one asked for: EOpMul on vec3 and float is stored as
  // EOpVectorTimesScalar.
  EXPECT_EQ(B->getOp(), C.ResultOp);
  EXPECT_EQ(B->getType().toString(), C.ResultType);
  EXPECT_EQ(B->getQualifier(), uint32_t(EvqTemporary));
  // The operands sit at 3:4, so 7:3 shows that the node took the position passed in.
  EXPECT_EQ(B->getLine(), makeSourcePos(7, 3));

  TAstNode *NewL = B->getLeft(), *NewR = B->getRight();
  // Identity is compared, not equality: an operand that needed no conversion must be the very node
  // passed in, on its own side. In float times vec3 the scalar therefore stays on the left.
  EXPECT_EQ(NewL == L, C.Conversion != ConvLeft);
  EXPECT_EQ(NewR == R, C.Conversion != ConvRight);
  if (C.Conversion != NoConv) {
    // The conversion node must wrap the original variable and have basic type uint. In int + uint
    // it is the left operand that changes, while the uint side is left alone.
    TAstUnaryNode *Conv =
        (C.Conversion == ConvLeft ? NewL : NewR)->getAsUnary();
    ASSERT_NE(Conv, nullptr);
    EXPECT_EQ(Conv->getOp(), C.ConversionOp);
    EXPECT_EQ(Conv->getBasicType(), uint32_t(EbtUint));
    EXPECT_EQ(Conv->getOperand(), C.Conversion == ConvLeft ? L : R);
  }

  // The same expression without implicit conversion: only the cases that
  // needed none still build.
  TAstTypedNode *S = Strict.buildBinary(C.Op, sym(typeOf(C.Left)),
                                        sym(typeOf(C.Right)), 0, Context);
  // Both sides are truth values, so this checks two things at once: rows without a conversion must
  // build, and rows with one must give null. Shifts such as uint by int mix signedness without a
  // conversion and so build here too. Refused rows also carry NoConv, but they have returned
  // earlier.
  EXPECT_EQ(S != nullptr, C.Conversion == NoConv);
}

// Makes one test for each row of the table; a new row needs no further code.
INSTANTIATE_TEST_SUITE_P(Table, BinaryShapes, ::testing::ValuesIn(BinaryCases));

TEST_F(AstBuilderTest, ArrayComparisonNeedsVersion300) {
  // Only the version changes between the two calls. The context is passed to each build, so the
  // same builder sees the new value at once.
  Context.Version = 100;
  EXPECT_EQ(Builder.buildBinary(EOpEqual, sym(typeOf("float[3]")),
                                sym(typeOf("float[3]")), 0, Context),
            nullptr);
  Context.Version = 300;
  EXPECT_NE(Builder.buildBinary(EOpEqual, sym(typeOf("float[3]")),
                                sym(typeOf("float[3]")), 0, Context),
            nullptr);
}

TEST_F(AstBuilderTest, AssignmentConvertsRightAndKeepsArrays) {
  // The position argument is 0, meaning none was given, so the node falls back to the position of
  // its left operand.
  TAstTypedNode *A = Builder.buildAssign(EOpAssign, sym(typeOf("float[3]")),
                                         sym(typeOf("float[3]")), 0, false);
  ASSERT_NE(A, nullptr);
  EXPECT_TRUE(A->isArray());
  EXPECT_EQ(A->getType().getArraySize(), 3);
  EXPECT_EQ(A->getLine(), makeSourcePos(3, 4)); // the left operand's

  // The constant is converted while the assignment is built, so the right child is a uint constant
  // and not a conversion node. The bits are kept: -1 becomes 0xffffffff.
  TAstSymbolNode *U = sym(typeOf("uint"));
  TAstTypedNode *C = Builder.buildAssign(EOpAssign, U, iconst({-1}), 0, false);
  ASSERT_NE(C, nullptr);
  TAstConstantNode *R =
      C->getAsBinary()->getRight()->getAsTyped()->getAsConstant();
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->getBasicType(), uint32_t(EbtUint));
  EXPECT_EQ(R->getUnionArrayPointer()[0].getUConst(), 0xffffffffu);
  // The value plays no part: even 1, which fits both types, is refused when implicit conversions
  // are off.
  EXPECT_EQ(Strict.buildAssign(EOpAssign, U, iconst({1}), 0, false), nullptr);
  EXPECT_EQ(Builder.buildAssign(EOpAssign, sym(typeOf("vec2")),
                                sym(typeOf("vec3")), 0, false),
            nullptr);
}

// Tries pairs of array types through convertNode, where a shape may be given by the plain size, by
// a list of dimension sizes, or by both.
TEST_F(AstBuilderTest, ArrayShapesMustAgree) {
  // An empty Dims attaches no size list, which leaves the type with its plain size alone.
  auto Array = [](int Size, std::initializer_list<uint32_t> Dims) {
    TSlType T(EbtFloat);
    T.setArray(true, Size);
    if (Dims.size())
      T.setArraySizes(newPoolObject<TArraySizes>(Dims));
    return T;
  };
  // With a list on one side only, the list is what counts: {3} agrees with a plain 3, but {4} does
  // not, although both outer sizes are 3. With two lists, the number of dimensions and each size
  // must match, so {2, 3} fits neither {2, 4} nor {2}. An array and a scalar are refused in both
  // directions.
  struct Case {
    TSlType Target, Node;
    bool Converts;
  } Cases[] = {
      {Array(3, {}), Array(3, {}), true},
      {Array(3, {}), Array(4, {}), false},
      {Array(3, {3}), Array(3, {}), true},
      {Array(3, {4}), Array(3, {}), false},
      {Array(3, {}), Array(3, {3}), true},
      {Array(2, {2, 3}), Array(2, {2, 3}), true},
      {Array(2, {2, 3}), Array(2, {2, 4}), false},
      {Array(2, {2, 3}), Array(2, {2}), false},
      {Array(3, {}), TSlType(EbtFloat), false},
      {TSlType(EbtFloat), Array(3, {}), false},
  };
  for (const Case &C : Cases) {
    TAstSymbolNode *N = sym(C.Node);
    TAstTypedNode *R = Builder.convertNode(EOpAssign, C.Target, N, false);
    EXPECT_EQ(R != nullptr, C.Converts);
    if (R) {
      // An accepted array comes back as the same node, with no conversion wrapped around it.
      EXPECT_EQ(R, N);
    }
  }
}

TEST_F(AstBuilderTest, OpaqueOperandsConvertOnlyWhenAllowed) {
  // The last argument of convertNode is what lets a sampler3D through. A sampler2D passes without
  // it when the types are the same.
  TSlType S3(EbtSampler3D, EvqUniform), S2(EbtSampler2D, EvqUniform);
  // Identical types need no conversion, but sampler3D is refused first.
  EXPECT_EQ(Builder.convertNode(EOpAssign, S3, sym(S3), false), nullptr);
  TAstSymbolNode *N3 = sym(S3);
  EXPECT_EQ(Builder.convertNode(EOpAssign, S3, N3, true), N3);
  TAstSymbolNode *N2 = sym(S2);
  EXPECT_EQ(Builder.convertNode(EOpAssign, S2, N2, false), N2);
  // The refusal above is silent, unlike the internal errors that impossible conversions report.
  EXPECT_EQ(Sink.getText(), "");
}

TEST_F(AstBuilderTest, ImpossibleConversionsAreInternalErrors) {
  // A sampler has no numeric value to build a float from. The message carries 3:4, the default
  // position of sym, because the node itself is the one reported.
  TSlType S2(EbtSampler2D, EvqUniform);
  EXPECT_EQ(
      Builder.convertNode(EOpConstructFloat, TSlType(EbtFloat), sym(S2), false),
      nullptr);
  EXPECT_EQ(Sink.getText(), "INTERNAL ERROR: 3:4: Bad promotion node\n");

  // The builder writes to this same object, so it is reset in place. Otherwise the next comparison
  // would also see the first message.
  Sink = TInfoSink();
  // A loop is not a typed expression, so it cannot be negated. The position has column 0, which is
  // printed as a question mark: "5:? ".
  auto *Loop = Builder.buildLoop(nullptr, nullptr, nullptr, true, 0);
  EXPECT_EQ(Builder.buildUnary(EOpNegative, Loop, makeSourcePos(5, 0)),
            nullptr);
  EXPECT_EQ(Sink.getText(), "INTERNAL ERROR: 5:? : Bad type in AddUnaryMath\n");
}

// One row of the unary table: an operator, its operand, whether a node is built, and the type text
// it should have.
struct UnaryCase {
  int32_t Op;
  const char *Operand;
  bool Accepted;
  const char *ResultType; // null: left at the default for the caller
};

const UnaryCase UnaryCases[] = {
    {EOpNegative, "vec3", true, "3-component vector of float"},
    {EOpNegative, "mat2", true, "2X2 matrix of float"},
    {EOpNegative, "bool", false, nullptr},
    {EOpPreIncrement, "int", true, "int"},
    {EOpLogicalNot, "bool", true, "bool"},
    {EOpLogicalNot, "bvec2", false, nullptr},
    {EOpBitwiseNot, "uvec2", true, "2-component vector of uint"},
    {EOpBitwiseNot, "float", false, nullptr},
    {EOpSin, "int", false, nullptr},
    {EOpSin, "vec2", true, "2-component vector of float"},
    {EOpAbs, "int", true, nullptr},
    {EOpVectorLogicalNot, "bvec2", true, nullptr},
    {EOpPackHalf2x16, "vec2", true, nullptr},
};

// Runs each row with its own sink and builders, as the binary table does.
class UnaryShapes : public AstBuilderTest,
                    public ::testing::WithParamInterface<UnaryCase> {};

TEST_P(UnaryShapes, AcceptanceAndType) {
  const UnaryCase &C = GetParam();
  TAstSymbolNode *Operand = sym(typeOf(C.Operand));
  TAstTypedNode *N = Builder.buildUnary(C.Op, Operand, 0);
  if (!C.Accepted) {
    EXPECT_EQ(N, nullptr);
    return;
  }
  ASSERT_NE(N, nullptr);
  ASSERT_NE(N->getAsUnary(), nullptr);
  EXPECT_EQ(N->getAsUnary()->getOp(), C.Op);
  // No position is passed, so the node takes the one of its operand.
  EXPECT_EQ(N->getLine(), Operand->getLine());
  // Operators whose result type the builder does not work out leave a plain float. EOpAbs on an
  // int therefore reads "float" here, and whoever builds such a node has to set the type
  // afterwards.
  EXPECT_EQ(N->getType().toString(), C.ResultType ? C.ResultType : "float");
}

INSTANTIATE_TEST_SUITE_P(Table, UnaryShapes, ::testing::ValuesIn(UnaryCases));

TEST_F(AstBuilderTest, UnaryPlusStructsArraysAndScalarConstructors) {
  TAstSymbolNode *F = sym(typeOf("float"));
  // EOpNull stands for unary plus: the operand itself is returned and no node is made.
  EXPECT_EQ(Builder.buildUnary(EOpNull, F, 0), F);

  // The list is constructed in pool memory with placement new, so it must not be deleted on its
  // own.
  TTypeList *Fields =
      new (GetGlobalPoolAllocator().allocate(sizeof(TTypeList))) TTypeList();
  Fields->push_back({new TSlType(EbtFloat), 1});
  TSlType St(EbtStruct);
  St.setStruct(Fields);
  // The struct is refused even for EOpNull, which would otherwise hand the operand straight back.
  // Arrays are refused as well.
  EXPECT_EQ(Builder.buildUnary(EOpNull, sym(St), 0), nullptr);
  EXPECT_EQ(Builder.buildUnary(EOpNegative, sym(St), 0), nullptr);
  EXPECT_EQ(Builder.buildUnary(EOpNegative, sym(typeOf("float[3]")), 0),
            nullptr);

  // float(int variable) is a conversion node; float(3) a new constant.
  TAstTypedNode *Conv =
      Builder.buildUnary(EOpConstructFloat, sym(typeOf("ivec2")), 0);
  ASSERT_NE(Conv->getAsUnary(), nullptr);
  EXPECT_EQ(Conv->getAsUnary()->getOp(), EOpConvIntToFloat);
  // EOpConstructFloat changes only the basic type here: an ivec2 operand keeps its two components
  // and becomes a vec2.
  EXPECT_EQ(Conv->getType().toString(), "2-component vector of float");
  TAstTypedNode *Three = Builder.buildUnary(EOpConstructFloat, iconst({3}), 0);
  ASSERT_NE(Three->getAsConstant(), nullptr);
  // The stored value must itself be tagged as float, not just the node's type, since folding reads
  // the values.
  EXPECT_EQ(Three->getAsConstant()->getUnionArrayPointer()[0].getType(),
            uint32_t(EbtFloat));
  EXPECT_EQ(floatsOf(Three, 1), std::vector<float>{3.0f});
  EXPECT_EQ(Three->getQualifier(), uint32_t(EvqConst));
}

TEST_F(AstBuilderTest, ConstantOperandsFoldAtConstruction) {
  // With two constant operands no binary node is left: 2 + 3 comes back directly as the constant
  // 5.
  TAstTypedNode *Sum =
      Builder.buildBinary(EOpAdd, iconst({2}), iconst({3}), 0, Context);
  ASSERT_NE(Sum->getAsConstant(), nullptr);
  EXPECT_EQ(Sum->getAsConstant()->getUnionArrayPointer()[0].getIConst(), 5);

  // int + uint: the int constant is converted, then folded as uint.
  TAstTypedNode *Mixed =
      Builder.buildBinary(EOpAdd, iconst({-1}), uconst({2}), 0, Context);
  ASSERT_NE(Mixed->getAsConstant(), nullptr);
  EXPECT_EQ(Mixed->getBasicType(), uint32_t(EbtUint));
  // As uint, -1 is 0xffffffff; adding 2 wraps around to 1.
  EXPECT_EQ(bitsOf(Mixed, 1), std::vector<uint32_t>{1u});
  // Folding does not get round the conversion rule: mixed constants are refused when conversions
  // are off.
  EXPECT_EQ(Strict.buildBinary(EOpAdd, iconst({-1}), uconst({2}), 0, Context),
            nullptr);

  // Negation of a constant folds; of a variable it stays a node.
  TAstTypedNode *Neg = Builder.buildUnary(EOpNegative, fconst({1.5f}), 0);
  EXPECT_EQ(floatsOf(Neg, 1), std::vector<float>{-1.5f});
}

TEST_F(AstBuilderTest, SelectionsPickConstantBranches) {
  auto *T = sym(typeOf("float"), "t");
  auto *F = sym(typeOf("float"), "f");
  // With a constant condition the chosen branch itself is returned and no selection node is made.
  // A false condition without an else branch gives null, which here means there is nothing to run
  // and not that the build failed.
  EXPECT_EQ(Builder.buildIf(bconst({true}), T, F, 0), T);
  EXPECT_EQ(Builder.buildIf(bconst({false}), T, nullptr, 0), nullptr);
  TAstNode *If =
      Builder.buildIf(sym(typeOf("bool")), T, F, makeSourcePos(9, 1));
  ASSERT_NE(If->getAsSelection(), nullptr);
  // A selection made by an if statement has no value, hence void; the one made by a ternary below
  // carries the type of its arms.
  EXPECT_EQ(If->getAsSelection()->getBasicType(), uint32_t(EbtVoid));

  TAstConstantNode *A = fconst({1.0f}), *B = fconst({2.0f});
  // The constant condition is false, so the second arm is returned as the same node.
  EXPECT_EQ(Builder.buildTernary(bconst({false}), A, B, 0), B);
  // The arms must agree in type: float against int gives null even on the builder that allows
  // implicit conversions.
  EXPECT_EQ(Builder.buildTernary(sym(typeOf("bool")), A, iconst({2}), 0),
            nullptr);
  TAstTypedNode *Sel = Builder.buildTernary(sym(typeOf("bool")), A, B, 0);
  ASSERT_NE(Sel->getAsSelection(), nullptr);
  // Both arms are constants, but the condition is known only at run time, so the result must not
  // be marked const.
  EXPECT_EQ(Sel->getQualifier(), uint32_t(EvqTemporary));
  EXPECT_EQ(Sel->getBasicType(), uint32_t(EbtFloat));

  // A switch is also a selection node, told apart by isSwitch and having no false block. Code that
  // walks selections must test for it.
  TAstSelectionNode *Sw = Builder.buildSwitch(sym(typeOf("int")), T, 0);
  EXPECT_TRUE(Sw->isSwitch());
  EXPECT_EQ(Sw->getFalseBlock(), nullptr);
}

TEST_F(AstBuilderTest, CommaOfConstantsByLanguageVersion) {
  TAstConstantNode *R1 = fconst({2.0f});
  // The left constant is dropped and the right node itself is returned. The last argument decides
  // whether it may stay const.
  EXPECT_EQ(Builder.buildComma(fconst({1.0f}), R1, 0, true), R1);
  EXPECT_EQ(R1->getQualifier(), uint32_t(EvqConst));
  // A new constant is needed because buildComma changes the qualifier on the node it returns, here
  // from const to temporary.
  TAstConstantNode *R3 = fconst({2.0f});
  EXPECT_EQ(Builder.buildComma(fconst({1.0f}), R3, 0, false), R3);
  EXPECT_EQ(R3->getQualifier(), uint32_t(EvqTemporary));

  // With variables both operands are kept in an aggregate, and the expression takes the type of
  // the right one.
  TAstTypedNode *C =
      Builder.buildComma(sym(typeOf("int")), sym(typeOf("vec2")), 0, true);
  ASSERT_NE(C->getAsAggregate(), nullptr);
  EXPECT_EQ(C->getAsAggregate()->getOp(), EOpComma);
  EXPECT_EQ(C->getAsAggregate()->getSequence().size(), 2u);
  EXPECT_EQ(C->getType().toString(), "2-component vector of float");
}

TEST_F(AstBuilderTest, AggregatesReuseOnlyOperatorlessLists) {
  // Null stands for an empty tree or list: finishing it succeeds, and appending nothing to nothing
  // creates no aggregate.
  EXPECT_TRUE(Builder.finishTree(nullptr));
  EXPECT_EQ(Builder.appendToAggregate(nullptr, nullptr, 0, nullptr), nullptr);

  auto *A = sym(typeOf("float"), "a"), *B = sym(typeOf("float"), "b");
  TAstAggregateNode *List =
      Builder.appendToAggregate(A, B, makeSourcePos(4, 2), nullptr);
  EXPECT_EQ(List->getSequence().size(), 2u);
  // A list without an operator grows in place, so the same pointer comes back. Position 0 leaves
  // the line set by the first call.
  EXPECT_EQ(Builder.appendToAggregate(List, A, 0, nullptr), List);
  EXPECT_EQ(List->getLine(), makeSourcePos(4, 2));

  // The list has no operator yet, so it takes this one itself instead of being wrapped.
  TAstNode *Call = Builder.setAggregateOperator(List, EOpFunctionCall, 0);
  EXPECT_EQ(Call, List);
  TAstNode *Wrapped = Builder.setAggregateOperator(List, EOpSequence, 0);
  // Now the list is a call, and overwriting its operator would lose that. A new aggregate is put
  // around it, with the list as first child and its line taken over.
  ASSERT_NE(Wrapped, List);
  EXPECT_EQ(Wrapped->getAsAggregate()->getSequence()[0], List);
  EXPECT_EQ(List->getOp(), EOpFunctionCall);
  EXPECT_EQ(Wrapped->getLine(), List->getLine());

  TAstAggregateNode *Root = Builder.wrapInAggregate(A, 0);
  EXPECT_TRUE(Builder.finishTree(Root));
  // The root had no operator; finishTree turned it into a sequence.
  EXPECT_EQ(Root->getOp(), EOpSequence);

  // A call of constants folds; a constructor of constants does not.
  TAstAggregateNode *Args =
      Builder.appendToAggregate(fconst({1.0f}), fconst({2.0f}), 0, nullptr);
  // max(1.0, 2.0) has constant arguments, so the aggregate is replaced by the constant 2.0.
  // Callers must go on with the returned node, not with the list they passed in.
  TAstNode *Max = Builder.setAggregateOperator(Args, EOpMax, 0);
  ASSERT_NE(Max->getAsTyped()->getAsConstant(), nullptr);
  EXPECT_EQ(floatsOf(Max->getAsTyped(), 1), std::vector<float>{2.0f});
  TAstAggregateNode *Ctor =
      Builder.appendToAggregate(fconst({1.0f}), fconst({2.0f}), 0, nullptr);
  EXPECT_EQ(Builder.setAggregateOperator(Ctor, EOpConstructVec2, 0), Ctor);
}

TEST_F(AstBuilderTest, SwizzleListIsConstIntSequence) {
  // Only the first three offsets count, as the second member says; the trailing 3 must not reach
  // the list. The result holds the constants 2, 0 and 1 in that order.
  TComponentSelection Sel = {{2, 0, 1, 3}, 3};
  TAstAggregateNode *L = Builder.buildSwizzleList(Sel, makeSourcePos(6, 6));
  EXPECT_EQ(L->getOp(), EOpSequence);
  ASSERT_EQ(L->getSequence().size(), 3u);
  for (int I = 0; I < 3; ++I) {
    TAstConstantNode *C = L->getSequence()[I]->getAsConstant();
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->getQualifier(), uint32_t(EvqConst));
    EXPECT_EQ(C->getBasicType(), uint32_t(EbtInt));
    EXPECT_EQ(C->getUnionArrayPointer()[0].getIConst(), Sel.offsets[I]);
  }
}

TEST_F(AstBuilderTest, ClonesAreDeepAndUnpositioned) {
  // The source position 8:8 is not zero, so the check for 0 below shows that clone drops it.
  TAstTypedNode *Mul =
      Builder.buildBinary(EOpMul, sym(typeOf("vec2"), "p"), fconst({3.0f}),
                          makeSourcePos(8, 8), Context);
  // Set by hand on the original, to show that the clone carries it over although the position is
  // lost.
  Mul->setStorageClass(EscDefaultUniform);
  TAstTypedNode *Copy = Mul->clone();
  ASSERT_NE(Copy->getAsBinary(), nullptr);
  EXPECT_EQ(Copy->getAsBinary()->getOp(), EOpVectorTimesScalar);
  EXPECT_EQ(Copy->getLine(), 0u);
  EXPECT_EQ(Copy->getStorageClass(), uint32_t(EscDefaultUniform));
  EXPECT_EQ(Copy->getType().toString(), Mul->getType().toString());
  // Being deep means more than new nodes: the constant's value array must be a separate one too,
  // so that changing one tree cannot alter the other. The value 3.0 is the same in both.
  TAstConstantNode *Orig = Mul->getAsBinary()->getRight()->getAsConstant();
  TAstConstantNode *Dup = Copy->getAsBinary()->getRight()->getAsConstant();
  ASSERT_NE(Dup, nullptr);
  EXPECT_NE(Dup, Orig);
  EXPECT_NE(Dup->getUnionArrayPointer(), Orig->getUnionArrayPointer());
  EXPECT_EQ(floatsOf(Dup, 1), std::vector<float>{3.0f});
  EXPECT_NE(Copy->getAsBinary()->getLeft(), Mul->getAsBinary()->getLeft());
}

TEST_F(AstBuilderTest, PragmaTableIsCopiedOnce) {
  TPragmaTable Pragmas;
  Pragmas.emplace("optimize", "off");
  Pragmas.emplace("debug", "on");
  TAstAggregateNode Fn(EOpFunction);
  Fn.copyPragmaTable(Pragmas);
  ASSERT_NE(Fn.getPragmaTable(), nullptr);
  // The node holds a table of its own with equal contents, compared by value and not by address.
  EXPECT_EQ(*Fn.getPragmaTable(), Pragmas);
  EXPECT_THROW(Fn.copyPragmaTable(Pragmas), vgpu::FatalError);
}

} // namespace
