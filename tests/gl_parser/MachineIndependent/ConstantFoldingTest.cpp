//===- ConstantFoldingTest.cpp - Folding of operators and built-ins -------===//
#include "AstBuilderFixture.h"

#include "gl_parser/MachineIndependent/ConstantConstructor.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// Checks the exact values, types and messages that come out when constant expressions are folded
// in the shader AST. Operands are built as constant nodes, pushed through the builder's binary,
// unary or aggregate path, or straight into a node's fold or the builder's foldCall, and the
// result is compared by bits where signed zeros or NaN matter. Diagnostics gather in the fixture's
// Sink, so a test that expects messages from several steps either replaces the Sink between them
// or compares the accumulated text in call order. A second fixture evaluates constructor
// aggregates into an array prefilled with a marker value, which shows the slots that were left
// unwritten.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();
constexpr int32_t IntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t IntMin = std::numeric_limits<int32_t>::min();

// Distance in units in the last place between two finite floats.
int64_t ulpDistance(float A, float B) {
  // Maps a float to an integer that grows with its value, so neighbouring floats differ by 1.
  // Negative floats have the sign bit set and their raw integers run backwards, hence the
  // subtraction from IntMin: -0.0 has bits IntMin and gives 0, the same key as +0.0, and the next
  // float below it gives -1.
  auto Key = [](float F) {
    int32_t I;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules that a pointer
    // cast would violate.
    std::memcpy(&I, &F, sizeof(I));
    // The subtraction is done in 64 bits because the keys of a large negative and a large positive
    // float lie more than an int32_t range apart.
    return I < 0 ? int64_t(IntMin) - I : int64_t(I);
  };
  return std::llabs(Key(A) - Key(B));
}

// Wrappers that send operands through the same builder entry points for the three expression
// forms: binary, unary and built-in call. The source position given is 0, yet expected messages
// say 2:1, because folding reports the position of the constant operand.
class FoldTest : public AstBuilderTest {
protected:
  TAstTypedNode *binary(int32_t Op, TAstTypedNode *L, TAstTypedNode *R) {
    return Builder.buildBinary(Op, L, R, 0, Context);
  }
  TAstTypedNode *unary(int32_t Op, TAstTypedNode *V) {
    return Builder.buildUnary(Op, V, 0);
  }
  // Builds a call the incremental way: the first append starts from a null aggregate and each
  // later one extends the result of the previous. Giving the aggregate its operator is the step
  // that may replace it with a folded constant. Returns null if that step yields null.
  TAstTypedNode *call(int32_t Op, std::initializer_list<TAstNode *> Args) {
    TAstAggregateNode *A = nullptr;
    for (TAstNode *N : Args)
      A = Builder.appendToAggregate(A, N, 0, A);
    TAstNode *R = Builder.setAggregateOperator(A, Op, 0);
    return R ? R->getAsTyped() : nullptr;
  }
  // Accepts null, so it can guard a result before its value is read.
  static bool isConstant(TAstTypedNode *N) { return N && N->getAsConstant(); }
  static bool boolAt(TAstTypedNode *N, size_t I) {
    return N->getAsConstant()->getUnionArrayPointer()[I].getBConst();
  }
};

TEST_F(FoldTest, ArithmeticWrapsAndOverflows) {
  // The sum 6.0e38 lies above the largest finite float, about 3.4e38, so it becomes infinity and
  // is not clamped.
  EXPECT_EQ(floatsOf(binary(EOpAdd, fconst({3.0e38f}), fconst({3.0e38f})), 1),
            std::vector<float>{Inf});
  // Signed overflow wraps in two's complement: 0x7fffffff + 1 gives 0x80000000. The bits are
  // compared so that the expectation does not itself need a signed overflow.
  EXPECT_EQ(bitsOf(binary(EOpAdd, iconst({IntMax}), iconst({1})), 1),
            std::vector<uint32_t>{0x80000000u});
  EXPECT_EQ(bitsOf(binary(EOpSub, uconst({0}), uconst({1})), 1),
            std::vector<uint32_t>{0xffffffffu});
  // The true product is 2^32, whose low 32 bits are zero.
  EXPECT_EQ(bitsOf(binary(EOpMul, iconst({65536}), iconst({65536})), 1),
            std::vector<uint32_t>{0u});
  // IntMin has no positive counterpart in 32 bits, so negating it gives IntMin again.
  EXPECT_EQ(bitsOf(unary(EOpNegative, iconst({IntMin})), 1),
            std::vector<uint32_t>{0x80000000u});
  EXPECT_EQ(bitsOf(unary(EOpBitwiseNot, uconst({0})), 1),
            std::vector<uint32_t>{0xffffffffu});
  // Wrapping and overflow to infinity are silent, unlike division by zero.
  EXPECT_EQ(Sink.getText(), "");
}

// A zero divisor yields the largest value of the type plus a warning: 0x7fffffff for int,
// 0xffffffff for uint and 0x7f7fffff, the largest finite float, for float. Negative zero counts as
// zero too. The last two rows are ordinary divisions that must stay silent: IntMin / -1 wraps to
// IntMin, and -7 / 2 truncates toward zero to -3.
TEST_F(FoldTest, DivisionByZeroWarnsAndSaturates) {
  struct Case {
    TAstConstantNode *L, *R;
    uint32_t Bits;
    const char *Warning;
  } Cases[] = {
      {iconst({1}), iconst({0}), 0x7fffffffu,
       "WARNING: 2:1: Divide by zero error during constant folding\n"},
      {uconst({1}), uconst({0}), 0xffffffffu,
       "WARNING: 2:1: Divide by zero error during constant folding\n"},
      {fconst({1.0f}), fconst({0.0f}), 0x7f7fffffu,
       "WARNING: 2:1: Divide by zero error during constant folding\n"},
      {fconst({-1.0f}), fconst({-0.0f}), 0x7f7fffffu,
       "WARNING: 2:1: Divide by zero error during constant folding\n"},
      {iconst({IntMin}), iconst({-1}), 0x80000000u, ""},
      {iconst({-7}), iconst({2}), uint32_t(-3), ""},
  };
  for (const Case &C : Cases) {
    // A fresh sink for each row keeps one row's warning out of the next row's comparison, and lets
    // the silent rows expect empty text.
    Sink = TInfoSink();
    EXPECT_EQ(bitsOf(binary(EOpDiv, C.L, C.R), 1),
              std::vector<uint32_t>{C.Bits});
    EXPECT_EQ(Sink.getText(), C.Warning);
  }

  Sink = TInfoSink();
  // Modulo by zero saturates like division but has its own message text.
  EXPECT_EQ(bitsOf(binary(EOpMod, uconst({1}), uconst({0})), 1),
            std::vector<uint32_t>{0xffffffffu});
  EXPECT_EQ(Sink.getText(),
            "WARNING: 2:1: Mod by zero error during constant folding\n");
  Sink = TInfoSink();
  // One warning per zero component; the other components still fold.
  TAstTypedNode *V = binary(EOpMod, iconst({7, -7, 5}), iconst({0, 3, 3}));
  // 7 % 0 saturates to 0x7fffffff, while -7 % 3 gives -1 because the remainder takes the sign of
  // the dividend, and 5 % 3 gives 2.
  EXPECT_EQ(bitsOf(V, 3),
            (std::vector<uint32_t>{0x7fffffffu, uint32_t(-1), 2u}));
  // IntMin % -1 is 0, although the matching quotient overflows. It is folded before the sink is
  // read, so the single expected warning also proves that this case is silent.
  EXPECT_EQ(bitsOf(binary(EOpMod, iconst({IntMin}), iconst({-1})), 1),
            std::vector<uint32_t>{0u});
  EXPECT_EQ(Sink.getText(),
            "WARNING: 2:1: Mod by zero error during constant folding\n");
}

// The shift count is reduced to its low 8 bits, not to 5, so counts from 32 to 255 push out every
// bit. The left operand alone decides between sign fill and zero fill, and the count may have the
// other signedness.
TEST_F(FoldTest, ShiftsUseTheLowCountByte) {
  EXPECT_EQ(bitsOf(binary(EOpRightShift, iconst({-8}), iconst({1})), 1),
            std::vector<uint32_t>{uint32_t(-4)});
  // A count of 40 leaves nothing but copies of the sign bit, so a negative value ends as -1.
  EXPECT_EQ(bitsOf(binary(EOpRightShift, iconst({-8}), uconst({40})), 1),
            std::vector<uint32_t>{0xffffffffu});
  // An unsigned left operand is filled with zeros even though the count is signed, so the top bit
  // arrives as 1 and not as 0xffffffff.
  EXPECT_EQ(
      bitsOf(binary(EOpRightShift, uconst({0x80000000u}), iconst({31})), 1),
      std::vector<uint32_t>{1u});
  // With a 5-bit count mask, 32 would act as 0 and return 0x80000000 unchanged. The expected 0
  // rules that out.
  EXPECT_EQ(
      bitsOf(binary(EOpRightShift, uconst({0x80000000u}), iconst({32})), 1),
      std::vector<uint32_t>{0u});
  EXPECT_EQ(bitsOf(binary(EOpLeftShift, iconst({1}), iconst({32})), 1),
            std::vector<uint32_t>{0u});
  // 257 & 0xff is 1, so the result is 1 << 1 = 2.
  EXPECT_EQ(bitsOf(binary(EOpLeftShift, iconst({1}), iconst({257})), 1),
            std::vector<uint32_t>{2u});
  // One scalar count applies to both components: 1 << 3 = 8 and 2 << 3 = 16.
  TAstTypedNode *V = binary(EOpLeftShift, iconst({1, 2}), iconst({3}));
  EXPECT_EQ(bitsOf(V, 2), (std::vector<uint32_t>{8u, 16u}));
}

TEST_F(FoldTest, ScalarsBroadcastOverVectors) {
  TAstTypedNode *R = binary(EOpMul, fconst({1.0f, 2.0f, 3.0f}), fconst({2.0f}));
  EXPECT_EQ(floatsOf(R, 3), (std::vector<float>{2.0f, 4.0f, 6.0f}));
  TAstTypedNode *L = binary(EOpMul, fconst({2.0f}), fconst({1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(floatsOf(L, 3), (std::vector<float>{2.0f, 4.0f, 6.0f}));
  // The result takes the size of the vector operand even when the scalar stands on the left.
  EXPECT_EQ(L->getType().getSize(), 3);
  // Subtraction shows that broadcasting keeps the operand order: 10 - 1 and 10 - 2, not the
  // reverse.
  TAstTypedNode *S = binary(EOpSub, fconst({10.0f}), fconst({1.0f, 2.0f}));
  EXPECT_EQ(floatsOf(S, 2), (std::vector<float>{9.0f, 8.0f}));
}

// Ordered comparisons and equality with NaN are false and only "not equal" is true. This catches a
// >= folded as the negation of <, which would give true for NaN.
TEST_F(FoldTest, ComparisonsWithNotANumber) {
  struct Case {
    int32_t Op;
    bool Result;
  } Cases[] = {
      {EOpLessThan, false},      {EOpGreaterThan, false},
      {EOpLessThanEqual, false}, {EOpGreaterThanEqual, false},
      {EOpEqual, false},         {EOpNotEqual, true},
  };
  for (const Case &C : Cases) {
    // NaN is tried on both sides, since a rule that swaps its operands could be right for one side
    // alone.
    for (bool NaNLeft : {true, false}) {
      TAstTypedNode *R = NaNLeft ? binary(C.Op, fconst({NaN}), fconst({1.0f}))
                                 : binary(C.Op, fconst({1.0f}), fconst({NaN}));
      ASSERT_TRUE(isConstant(R));
      EXPECT_EQ(boolAt(R, 0), C.Result) << C.Op;
      // A folded comparison has to be a constant of type bool, not of the type of its operands.
      EXPECT_EQ(R->getQualifier(), uint32_t(EvqConst));
      EXPECT_EQ(R->getBasicType(), uint32_t(EbtBool));
    }
  }
  EXPECT_TRUE(
      boolAt(binary(EOpLessThanEqual, fconst({1.0f}), fconst({1.0f})), 0));
  EXPECT_TRUE(
      boolAt(binary(EOpGreaterThanEqual, iconst({-1}), iconst({-2})), 0));
  // Read as signed, 0xffffffff would be -1 and less than 1; the false result shows that the
  // comparison is unsigned.
  EXPECT_FALSE(
      boolAt(binary(EOpLessThan, uconst({0xffffffffu}), uconst({1})), 0));
  // Equality goes by value and not by bits, so the two zeros are equal although their sign bits
  // differ.
  EXPECT_TRUE(boolAt(binary(EOpEqual, fconst({-0.0f}), fconst({0.0f})), 0));
  // The operator form of equality gives one bool for the whole vector, so a single differing
  // component makes it false. The built-in call form compares component by component instead.
  EXPECT_FALSE(
      boolAt(binary(EOpEqual, fconst({1.0f, 2.0f}), fconst({1.0f, 3.0f})), 0));
  EXPECT_TRUE(
      boolAt(binary(EOpLogicalXor, bconst({true}), bconst({false})), 0));
}

// A structure constant is a flat list of values in member order, with nested structures expanded
// in place. Here that is two floats, then the int and bool of the inner structure, four values in
// all. Comparison has to follow the type tree to know how to read each value.
TEST_F(FoldTest, StructuresCompareMemberByMember) {
  auto *Inner = newPoolObject<TTypeList>();
  Inner->push_back({new TSlType(EbtInt), 1});
  Inner->push_back({new TSlType(EbtBool), 1});
  auto *InnerType = new TSlType(EbtStruct);
  InnerType->setStruct(Inner);
  InnerType->setNameA("In", 2);
  auto *Outer = newPoolObject<TTypeList>();
  Outer->push_back({new TSlType(EbtFloat, EvqTemporary, 2), 1});
  Outer->push_back({InnerType, 1});
  TSlType S(EbtStruct);
  S.setStruct(Outer);
  S.setNameA("Out", 3);

  // The second float is fixed at 2, so each comparison below differs in at most one value: the
  // first float, the nested int or the nested bool.
  auto Make = [&](float X, int32_t I, bool B) {
    return constant(S,
                    {ConstantUnion::fromFloat(X), ConstantUnion::fromFloat(2),
                     ConstantUnion::fromInt(I), ConstantUnion::fromBool(B)});
  };
  EXPECT_TRUE(boolAt(binary(EOpEqual, Make(1, 5, true), Make(1, 5, true)), 0));
  EXPECT_FALSE(
      boolAt(binary(EOpNotEqual, Make(1, 5, true), Make(1, 5, true)), 0));
  // The difference lies inside the nested structure, so this fails if comparison stops at the
  // outer members.
  EXPECT_FALSE(boolAt(binary(EOpEqual, Make(1, 5, true), Make(1, 6, true)), 0));
  EXPECT_FALSE(
      boolAt(binary(EOpEqual, Make(1, 5, true), Make(1, 5, false)), 0));
  EXPECT_TRUE(
      boolAt(binary(EOpNotEqual, Make(0, 5, true), Make(1, 5, true)), 0));
}

TEST_F(FoldTest, MatrixProducts) {
  // Column-major: m = [1 3; 2 4], columns (1, 2) and (3, 4).
  TAstTypedNode *MV =
      binary(EOpMul, mconst(2, 2, {1, 2, 3, 4}), fconst({5, 6}));
  // Each component is a matrix row times the vector: 5 + 18 = 23 and 10 + 24 = 34.
  EXPECT_EQ(floatsOf(MV, 2),
            (std::vector<float>{1 * 5 + 3 * 6, 2 * 5 + 4 * 6}));
  TAstTypedNode *VM =
      binary(EOpMul, fconst({5, 6}), mconst(2, 2, {1, 2, 3, 4}));
  // With the vector on the left, each component is the vector times a matrix column: 5 + 12 = 17
  // and 15 + 24 = 39. The difference from the previous result shows that operand order is
  // respected.
  EXPECT_EQ(floatsOf(VM, 2),
            (std::vector<float>{5 * 1 + 6 * 2, 5 * 3 + 6 * 4}));
  // A 3-column, 2-row matrix times a 2-column, 3-row one: 2x2.
  TAstTypedNode *MM = binary(EOpMul, mconst(3, 2, {1, 2, 3, 4, 5, 6}),
                             mconst(2, 3, {1, 0, 1, 0, 1, 0}));
  // The result takes its columns from the right operand and its rows from the left one.
  EXPECT_EQ(MM->getType().toString(), "const 2X2 matrix of float");
  // The left columns are (1, 2), (3, 4) and (5, 6). The right column (1, 0, 1) adds the first and
  // third to give (6, 8), and (0, 1, 0) picks the second, (3, 4).
  EXPECT_EQ(floatsOf(MM, 4), (std::vector<float>{6, 8, 3, 4}));
  TAstTypedNode *T = unary(EOpTranspose, mconst(3, 2, {1, 2, 3, 4, 5, 6}));
  // For a matrix, getSize() is the column count, so transposing 3 columns of 2 rows gives size 2
  // and 3 rows.
  EXPECT_EQ(T->getType().getSize(), 2);
  EXPECT_EQ(T->getType().getMatrixRows(), 3);
  EXPECT_EQ(floatsOf(T, 6), (std::vector<float>{1, 3, 5, 2, 4, 6}));
}

TEST_F(FoldTest, DeterminantAndInverse) {
  // The determinant is 1 * 4 - 3 * 2 = -2.
  EXPECT_EQ(floatsOf(unary(EOpDeterminant, mconst(2, 2, {1, 2, 3, 4})), 1),
            std::vector<float>{-2.0f});
  // The adjugate in column order is (4, -2, -3, 1); dividing by the determinant -2 gives (-2, 1,
  // 1.5, -0.5).
  EXPECT_EQ(floatsOf(unary(EOpInverse, mconst(2, 2, {1, 2, 3, 4})), 4),
            (std::vector<float>{-2.0f, 1.0f, 1.5f, -0.5f}));
  // The columns (2, 0, 0), (0, 3, 0) and (1, 0, 4) form a triangular matrix, so the determinant is
  // the diagonal product 2 * 3 * 4.
  EXPECT_EQ(
      floatsOf(unary(EOpDeterminant, mconst(3, 3, {2, 0, 0, 0, 3, 0, 1, 0, 4})),
               1),
      std::vector<float>{24.0f});

  const float M4[16] = {2, 1, 0, 0, 0, 3, 1, 0, 1, 0, 4, 1, 0, 2, 0, 5};
  auto Mat4 = [&] {
    return mconst(4, 4,
                  {M4[0], M4[1], M4[2], M4[3], M4[4], M4[5], M4[6], M4[7],
                   M4[8], M4[9], M4[10], M4[11], M4[12], M4[13], M4[14],
                   M4[15]});
  };
  // The 4x4 inverse is checked by multiplying it back with the matrix and comparing with the
  // identity. A small tolerance is needed because rounding in the inverse and the product need not
  // cancel.
  TAstTypedNode *Inv = unary(EOpInverse, Mat4());
  TAstTypedNode *Id = binary(EOpMul, Mat4(), Inv);
  std::vector<float> P = floatsOf(Id, 16);
  for (int C = 0; C < 4; ++C)
    for (int R = 0; R < 4; ++R)
      EXPECT_NEAR(P[C * 4 + R], C == R ? 1.0f : 0.0f, 1e-6f);
  // A singular matrix gives infinities and not-a-numbers without a message.
  std::vector<float> S =
      floatsOf(unary(EOpInverse, mconst(2, 2, {1, 2, 2, 4})), 4);
  // The determinant 1 * 4 - 2 * 2 is 0, so the inverse divides by zero, and unlike the division
  // operator it neither saturates nor warns.
  EXPECT_FALSE(std::isfinite(S[0]));
  EXPECT_EQ(Sink.getText(), "");
}

// Results are compared by bits, so the sign of a zero counts. sign(NaN) is -1 and sign(-0.0) is
// +0.0. Ties round to even: 2.5 gives 2 and 3.5 gives 4. The input 0.49999997 catches rounding
// done as floor(x + 0.5), where the addition itself rounds up to 1. fract(-1.25) is -1.25 - (-2) =
// 0.75, and the derivative of a constant is 0.
TEST_F(FoldTest, UnaryValueRules) {
  struct Case {
    int32_t Op;
    float In, Out;
  } Cases[] = {
      {EOpSign, NaN, -1.0f},        {EOpSign, -0.0f, 0.0f},
      {EOpSign, 3.0f, 1.0f},        {EOpRound, 2.5f, 2.0f},
      {EOpRoundEven, 2.5f, 2.0f},   {EOpRound, 3.5f, 4.0f},
      {EOpRound, -2.5f, -2.0f},     {EOpRound, 0.49999997f, 0.0f},
      {EOpTrunc, -1.5f, -1.0f},     {EOpTrunc, 1.5f, 1.0f},
      {EOpFloor, -1.5f, -2.0f},     {EOpCeil, -1.5f, -1.0f},
      {EOpFract, -1.25f, 0.75f},    {EOpSqrt, 2.0f, std::sqrt(2.0f)},
      {EOpInverseSqrt, 4.0f, 0.5f}, {EOpDPdx, 7.0f, 0.0f},
  };
  for (const Case &C : Cases) {
    TAstTypedNode *R = unary(C.Op, fconst({C.In}));
    // Stops the test if the operator was not folded, because reading the float below needs a
    // constant.
    ASSERT_TRUE(isConstant(R)) << C.Op;
    EXPECT_EQ(floatBits(floatsOf(R, 1)[0]), floatBits(C.Out))
        << C.Op << " of " << C.In;
  }
  // The absolute value of -0.0 keeps its sign bit, so a rule that simply clears that bit would
  // fail here.
  EXPECT_EQ(bitsOf(unary(EOpAbs, fconst({-0.0f})), 1),
            std::vector<uint32_t>{0x80000000u});
  EXPECT_EQ(bitsOf(unary(EOpAbs, iconst({-5})), 1), std::vector<uint32_t>{5u});
  EXPECT_EQ(bitsOf(unary(EOpSign, iconst({-9})), 1),
            std::vector<uint32_t>{uint32_t(-1)});
  EXPECT_EQ(bitsOf(unary(EOpFloatBitsToUint, fconst({1.0f})), 1),
            std::vector<uint32_t>{0x3f800000u});
  EXPECT_TRUE(boolAt(unary(EOpIsNan, fconst({NaN})), 0));
  EXPECT_TRUE(boolAt(unary(EOpIsInf, fconst({-Inf})), 0));
  EXPECT_TRUE(boolAt(unary(EOpAll, bconst({true, true})), 0));
  EXPECT_FALSE(boolAt(unary(EOpAny, bconst({false, false})), 0));
  std::vector<uint32_t> Not =
      bitsOf(unary(EOpVectorLogicalNot, bconst({true, false})), 2);
  EXPECT_EQ(Not, (std::vector<uint32_t>{0u, 1u}));
  EXPECT_EQ(floatsOf(unary(EOpLength, fconst({3.0f, 4.0f})), 1),
            std::vector<float>{5.0f});
  // The length is 5, and both quotients must match the nearest floats to 0.6 and 0.8 exactly.
  EXPECT_EQ(floatsOf(unary(EOpNormalize, fconst({3.0f, 4.0f})), 2),
            (std::vector<float>{0.6f, 0.8f}));
  EXPECT_EQ(Sink.getText(), "");
}

// Math library results may differ in the last digits, so these operators are allowed a small
// distance from the reference where the other tests ask for equality.
TEST_F(FoldTest, LibmFunctionsWithinTwoUlp) {
  struct Case {
    int32_t Op;
    // The pointer type selects the double overload of the std functions, which are overloaded and
    // could not be stored otherwise.
    double (*Reference)(double);
    float In;
  } Cases[] = {
      {EOpSin, std::sin, 1.0f},     {EOpCos, std::cos, 2.5f},
      {EOpTan, std::tan, 0.7f},     {EOpAsin, std::asin, 0.3f},
      {EOpAcos, std::acos, -0.6f},  {EOpAtan, std::atan, 4.0f},
      {EOpSinh, std::sinh, 1.5f},   {EOpCosh, std::cosh, -2.0f},
      {EOpTanh, std::tanh, 0.25f},  {EOpAsinh, std::asinh, 2.0f},
      {EOpAcosh, std::acosh, 3.0f}, {EOpAtanh, std::atanh, 0.5f},
      {EOpExp, std::exp, 3.3f},     {EOpLog, std::log, 10.0f},
      {EOpExp2, std::exp2, 5.5f},   {EOpLog2, std::log2, 7.0f},
  };
  for (const Case &C : Cases) {
    TAstTypedNode *R = unary(C.Op, fconst({C.In}));
    ASSERT_TRUE(isConstant(R)) << C.Op;
    // The reference is computed in double and rounded to float once, which keeps its own error
    // well below the allowed 2 units.
    float Expected = static_cast<float>(C.Reference(C.In));
    EXPECT_LE(ulpDistance(floatsOf(R, 1)[0], Expected), 2)
        << C.Op << " of " << C.In;
  }
  // The same operator takes one or two arguments. With two, the order is y then x, so (1, -1) lies
  // in the second quadrant and gives 3π/4, where atan(1 / -1) would give -π/4.
  TAstTypedNode *A = call(EOpAtan, {fconst({1.0f}), fconst({-1.0f})});
  EXPECT_LE(ulpDistance(floatsOf(A, 1)[0], 2.3561945f), 2);
  TAstTypedNode *P = call(EOpPow, {fconst({2.0f}), fconst({0.5f})});
  EXPECT_LE(ulpDistance(floatsOf(P, 1)[0], float(std::sqrt(2.0))), 2);
}

// The first component goes into the low 16 bits and the second into the high 16 bits, for packing
// and unpacking alike.
TEST_F(FoldTest, PackingBitPatterns) {
  auto Pack = [&](int32_t Op, float A, float B) {
    return bitsOf(unary(Op, fconst({A, B})), 1)[0];
  };
  // -1.0 becomes -32767, or 0x8001; the pattern 0x8000 is not produced for it.
  EXPECT_EQ(Pack(EOpPackSnorm2x16, -1.0f, 0.0f), 0x00008001u);
  // 2.0 is clamped to 1 and gives 0x7fff. -0.5 * 32767 = -16383.5 rounds to -16384, which is
  // 0xc000.
  EXPECT_EQ(Pack(EOpPackSnorm2x16, 2.0f, -0.5f), 0xc0007fffu);
  // 0.5 * 65535 = 32767.5 rounds to 32768, or 0x8000.
  EXPECT_EQ(Pack(EOpPackUnorm2x16, 1.0f, 0.5f), 0x8000ffffu);
  // A negative input is clamped to 0, and NaN must also come out as 0.
  EXPECT_EQ(Pack(EOpPackUnorm2x16, -3.0f, NaN), 0x00000000u);
  EXPECT_EQ(Pack(EOpPackHalf2x16, 1.0f, -2.0f), 0xc0003c00u);
  // NaN becomes the quiet pattern 0x7e00, and 65536 is too large for a half and becomes infinity,
  // 0x7c00.
  EXPECT_EQ(Pack(EOpPackHalf2x16, NaN, 65536.0f), 0x7c007e00u);
  // 2^-24 is the smallest half subnormal, 0x0001. -2^-26 is a quarter of that step and rounds to
  // zero but keeps its sign, 0x8000.
  EXPECT_EQ(Pack(EOpPackHalf2x16, 0x1p-24f, -0x1p-26f), 0x80000001u);
  // 65504 is the largest finite half. 65519 is still below 65520, the point where rounding reaches
  // infinity, so it rounds down to the same 0x7bff.
  EXPECT_EQ(Pack(EOpPackHalf2x16, 65504.0f, 65519.0f), 0x7bff7bffu);

  auto Unpack = [&](int32_t Op, uint32_t Word) {
    return bitsOf(unary(Op, uconst({Word})), 2);
  };
  EXPECT_EQ(Unpack(EOpUnpackSnorm2x16, 0x0000ffffu),
            (std::vector<uint32_t>{floatBits(float(-1.0 / 32767.0)), 0u}));
  EXPECT_EQ(Unpack(EOpUnpackSnorm2x16, 0x80017fffu),
            (std::vector<uint32_t>{floatBits(1.0f), floatBits(-1.0f)}));
  // 0x8000 is -32768, and -32768 / 32767 lies just below -1, so the result is clamped to -1.
  EXPECT_EQ(Unpack(EOpUnpackSnorm2x16, 0x00008000u),
            (std::vector<uint32_t>{floatBits(-1.0f), 0u}));
  EXPECT_EQ(Unpack(EOpUnpackUnorm2x16, 0xffff8000u),
            (std::vector<uint32_t>{floatBits(float(32768.0 / 65535.0)),
                                   floatBits(1.0f)}));
  // Half NaNs with different signs and payloads both unpack to the one pattern 0x7fc00000.
  EXPECT_EQ(Unpack(EOpUnpackHalf2x16, 0xfc017e01u),
            (std::vector<uint32_t>{0x7fc00000u, 0x7fc00000u}));
  // The high half 0x8001 is a negative subnormal, which is expanded to -2^-24 and not flushed to
  // zero.
  EXPECT_EQ(Unpack(EOpUnpackHalf2x16, 0x80013c00u),
            (std::vector<uint32_t>{floatBits(1.0f), floatBits(-0x1p-24f)}));
}

TEST_F(FoldTest, UnfoldableOperatorsKeepTheNode) {
  // bitCount has no folding rule: the node stays, with an internal error.
  TAstTypedNode *N = unary(EOpBitCount, iconst({5}));
  ASSERT_NE(N, nullptr);
  EXPECT_NE(N->getAsUnary(), nullptr);
  EXPECT_EQ(
      Sink.getText(),
      "INTERNAL ERROR: 2:1: Invalid unary operator for constant folding\n");
  Sink = TInfoSink();
  // Calling fold directly on the constant shows what the builder receives: a null result plus an
  // internal error. A null second operand selects unary folding.
  EXPECT_EQ(bconst({true})->fold(EOpAbs, nullptr, Sink), nullptr);
  EXPECT_EQ(uconst({1})->fold(EOpSign, nullptr, Sink), nullptr);
  EXPECT_EQ(Sink.getText(),
            "INTERNAL ERROR: 2:1: Unary operation not folded into constant\n"
            "INTERNAL ERROR: 2:1: Unary operation not folded into constant\n");
  Sink = TInfoSink();
  // Three refusals with different messages: an operator with no binary rule, an operator not
  // defined for bool, and a vector-matrix product on integers.
  EXPECT_EQ(fconst({1})->fold(EOpAssign, fconst({2}), Sink), nullptr);
  EXPECT_EQ(bconst({true})->fold(EOpDiv, bconst({true}), Sink), nullptr);
  EXPECT_EQ(
      iconst({1, 2})->fold(EOpVectorTimesMatrix, iconst({1, 2, 3, 4}), Sink),
      nullptr);
  EXPECT_EQ(
      Sink.getText(),
      "INTERNAL ERROR: 2:1: Invalid binary operator for constant folding\n"
      "INTERNAL ERROR: 2:1: Constant folding cannot be done for \"/\"\n"
      "INTERNAL ERROR: 2:1: Constant Folding cannot be done for vector "
      "times matrix\n");
  // Mismatched value types mean a broken caller: fatal.
  EXPECT_THROW(fconst({1})->fold(EOpAdd, iconst({1}), Sink), vgpu::FatalError);
  // Both operands are float here, but the operator form of "less than" takes scalars.
  // Component-wise comparison of vectors goes through the built-in call path instead.
  EXPECT_THROW(fconst({1, 2})->fold(EOpLessThan, fconst({1, 2}), Sink),
               vgpu::FatalError);
}

// Conversion to int truncates and saturates, so -2.7 gives -2 and 3.0e10 gives the maximum.
// Conversion to uint sends -1.0 to 0xffffffff and saturates 5.0e9, where wrapping would give
// 705032704. NaN becomes 0 as an integer but true as a bool. Integers beyond 2^24 round to the
// nearest even float: 16777217 falls to 16777216 and 16777219 rises to 16777220.
TEST_F(FoldTest, ConstantConversions) {
  struct Case {
    uint32_t Target;
    ConstantUnion In;
    uint32_t Bits;
  } Cases[] = {
      {EbtInt, ConstantUnion::fromFloat(-2.7f), uint32_t(-2)},
      {EbtInt, ConstantUnion::fromFloat(3.0e10f), 0x7fffffffu},
      {EbtInt, ConstantUnion::fromFloat(-3.0e10f), 0x80000000u},
      {EbtInt, ConstantUnion::fromFloat(NaN), 0u},
      {EbtInt, ConstantUnion::fromBool(true), 1u},
      {EbtInt, ConstantUnion::fromUint(0xfffffffeu), 0xfffffffeu},
      {EbtBool, ConstantUnion::fromFloat(2.5f), 1u},
      {EbtBool, ConstantUnion::fromFloat(NaN), 1u},
      {EbtBool, ConstantUnion::fromFloat(-0.0f), 0u},
      {EbtBool, ConstantUnion::fromInt(-4), 1u},
      {EbtUint, ConstantUnion::fromFloat(-1.0f), 0xffffffffu},
      {EbtUint, ConstantUnion::fromFloat(3.0e9f), 3000000000u},
      {EbtUint, ConstantUnion::fromFloat(5.0e9f), 0xffffffffu},
      {EbtUint, ConstantUnion::fromFloat(NaN), 0u},
      {EbtUint, ConstantUnion::fromInt(-1), 0xffffffffu},
      {EbtFloat, ConstantUnion::fromInt(16777217), floatBits(16777216.0f)},
      {EbtFloat, ConstantUnion::fromInt(16777219), floatBits(16777220.0f)},
      {EbtFloat, ConstantUnion::fromUint(0xffffffffu),
       floatBits(4294967296.0f)},
      {EbtFloat, ConstantUnion::fromBool(true), floatBits(1.0f)},
  };
  // Indexed by the type tag of the input value, so the order of the entries must match the
  // numbering of those tags.
  const uint32_t BasicOf[] = {0, EbtFloat, EbtInt, EbtBool, EbtUint};
  for (const Case &C : Cases) {
    TAstConstantNode *In = constant(TSlType(BasicOf[C.In.getType()]), {C.In});
    TAstConstantNode *Out = Builder.promoteConstant(C.Target, In);
    ASSERT_NE(Out, nullptr);
    EXPECT_EQ(Out->getBasicType(), C.Target);
    EXPECT_EQ(Out->getQualifier(), uint32_t(EvqConst));
    // The tag on the stored value has to change together with the type of the node, as later
    // folding reads values by their tag.
    EXPECT_EQ(Out->getUnionArrayPointer()[0].getType(), C.Target);
    EXPECT_EQ(Out->getUnionArrayPointer()[0].getBits(), C.Bits)
        << "to " << C.Target << " from bits " << C.In.getBits();
  }
  EXPECT_EQ(Sink.getText(), "");

  // A source that holds no convertible value and a target that cannot hold one both return null,
  // each with its own message. The sink was just checked to be empty, so it needs no reset.
  TAstConstantNode *Odd = constant(TSlType(EbtSampler2D), {ConstantUnion()});
  EXPECT_EQ(Builder.promoteConstant(EbtFloat, Odd), nullptr);
  EXPECT_EQ(Builder.promoteConstant(EbtVoid, fconst({1})), nullptr);
  EXPECT_EQ(Sink.getText(), "INTERNAL ERROR: 2:1: Cannot promote\n"
                            "INTERNAL ERROR: 2:1: Incorrect data type found\n");
}

TEST_F(FoldTest, BuiltInCalls) {
  TAstTypedNode *Min = call(EOpMin, {iconst({3}), iconst({5})});
  EXPECT_EQ(bitsOf(Min, 1), std::vector<uint32_t>{3u});
  // The stored value keeps its int tag; a rule that worked through float would lose it.
  EXPECT_EQ(Min->getAsConstant()->getUnionArrayPointer()[0].getType(),
            uint32_t(EbtInt));
  EXPECT_EQ(bitsOf(call(EOpMax, {uconst({1}), uconst({0xffffffffu})}), 1),
            std::vector<uint32_t>{0xffffffffu});
  // When one argument is NaN the other one is returned, and the scalar 2.0 is widened to both
  // components.
  EXPECT_EQ(floatsOf(call(EOpMin, {fconst({NaN, 1.0f}), fconst({2.0f})}), 2),
            (std::vector<float>{2.0f, 1.0f}));
  EXPECT_EQ(floatsOf(call(EOpClamp, {fconst({-1.0f, 0.5f, 2.0f}),
                                     fconst({0.0f}), fconst({1.0f})}),
                     3),
            (std::vector<float>{0.0f, 0.5f, 1.0f}));
  // Bounds apply per component: -5 in [0, 3] gives 0, 5 in [6, 7] gives 6 and 9 in [0, 8] gives 8.
  EXPECT_EQ(bitsOf(call(EOpClamp, {iconst({-5, 5, 9}), iconst({0, 6, 0}),
                                   iconst({3, 7, 8})}),
                   3),
            (std::vector<uint32_t>{0u, 6u, 8u}));
  // The edge comes first, and a value equal to the edge counts as having reached it.
  EXPECT_EQ(floatsOf(call(EOpStep, {fconst({0.5f}), fconst({0.2f, 0.5f})}), 2),
            (std::vector<float>{0.0f, 1.0f}));
  // Equal edges make the division (x - 1) / 0, giving -infinity, NaN and +infinity. Clamping must
  // turn these into 0, 0 and 1, so NaN has to land on the lower bound.
  EXPECT_EQ(floatsOf(call(EOpSmoothStep, {fconst({1.0f}), fconst({1.0f}),
                                          fconst({0.5f, 1.0f, 1.5f})}),
                     3),
            (std::vector<float>{0.0f, 0.0f, 1.0f}));
  // t = 0.5 / 2 = 0.25, and t * t * (3 - 2 * t) = 0.0625 * 2.5 = 0.15625.
  EXPECT_EQ(floatsOf(call(EOpSmoothStep,
                          {fconst({0.0f}), fconst({2.0f}), fconst({0.5f})}),
                     1),
            std::vector<float>{0.15625f});
  // The float built-in gives NaN for a zero divisor without a warning, unlike the integer
  // operator, which shares the same operator code.
  EXPECT_TRUE(std::isnan(
      floatsOf(call(EOpMod, {fconst({7.0f}), fconst({0.0f})}), 1)[0]));
  // The float form rounds the quotient down, so -7 - 2 * floor(-3.5) = 1 is positive, where the
  // integer operator would follow the sign of the dividend.
  EXPECT_EQ(floatsOf(call(EOpMod, {fconst({-7.0f, 7.5f}), fconst({2.0f})}), 2),
            (std::vector<float>{1.0f, 1.5f}));
  EXPECT_EQ(floatsOf(call(EOpMix, {fconst({0.0f, 10.0f}), fconst({4.0f, 20.0f}),
                                   fconst({0.25f})}),
                     2),
            (std::vector<float>{1.0f, 12.5f}));
  // True selects from the second argument and false from the first, giving 3 and 2.
  EXPECT_EQ(bitsOf(call(EOpMixBool, {iconst({1, 2}), iconst({3, 4}),
                                     bconst({true, false})}),
                   2),
            (std::vector<uint32_t>{3u, 2u}));
  EXPECT_EQ(Sink.getText(), "");
}

// In call form a comparison gives one bool per component. NaN and unsigned values follow the same
// rules as in the operator form.
TEST_F(FoldTest, BuiltInComparisons) {
  TAstTypedNode *Eq = call(EOpVectorEqual, {iconst({1, 2}), iconst({1, 3})});
  EXPECT_TRUE(boolAt(Eq, 0));
  EXPECT_FALSE(boolAt(Eq, 1));
  TAstTypedNode *Le =
      call(EOpLessThanEqual, {fconst({NaN, 1.0f}), fconst({1.0f, 1.0f})});
  EXPECT_FALSE(boolAt(Le, 0));
  EXPECT_TRUE(boolAt(Le, 1));
  TAstTypedNode *Ne = call(EOpVectorNotEqual, {fconst({NaN}), fconst({NaN})});
  EXPECT_TRUE(boolAt(Ne, 0));
  TAstTypedNode *Lt =
      call(EOpLessThan, {uconst({1, 0xffffffffu}), uconst({2, 1})});
  EXPECT_TRUE(boolAt(Lt, 0));
  EXPECT_FALSE(boolAt(Lt, 1));
  TAstTypedNode *BEq = call(EOpVectorEqual, {bconst({true}), bconst({true})});
  EXPECT_TRUE(boolAt(BEq, 0));
}

TEST_F(FoldTest, GeometricBuiltIns) {
  EXPECT_EQ(floatsOf(call(EOpDot, {fconst({1, 2, 3}), fconst({4, 5, 6})}), 1),
            std::vector<float>{32.0f});
  EXPECT_EQ(floatsOf(call(EOpDistance, {fconst({1, 1}), fconst({4, 5})}), 1),
            std::vector<float>{5.0f});
  EXPECT_EQ(floatsOf(call(EOpCross, {fconst({1, 0, 0}), fconst({0, 1, 0})}), 3),
            (std::vector<float>{0, 0, 1}));
  // I - 2 * dot(N, I) * N with a dot product of -1 gives (1, -1) + (0, 2) = (1, 1).
  EXPECT_EQ(floatsOf(call(EOpReflect, {fconst({1, -1}), fconst({0, 1})}), 2),
            (std::vector<float>{1, 1}));
  // The dot product of the last two arguments is 1, not negative, so the first argument comes back
  // negated.
  EXPECT_EQ(floatsOf(call(EOpFaceForward,
                          {fconst({0, 1}), fconst({0, 1}), fconst({0, 1})}),
                     2),
            (std::vector<float>{-0.0f, -1.0f}));
  // Total internal reflection gives the zero vector.
  EXPECT_EQ(floatsOf(call(EOpRefract, {fconst({0.8f, -0.6f}), fconst({0, 1}),
                                       fconst({1.5f})}),
                     2),
            (std::vector<float>{0, 0}));
  // Straight through at eta 1 keeps the direction.
  float S = std::sqrt(0.5f);
  std::vector<float> R = floatsOf(
      call(EOpRefract, {fconst({S, -S}), fconst({0, 1}), fconst({1.0f})}), 2);
  EXPECT_NEAR(R[0], S, 1e-7f);
  EXPECT_NEAR(R[1], -S, 1e-7f);
  // Each column is the first vector scaled by one component of the second: (1, 2) times 3, 4 and
  // 5, making 3 columns of 2 rows.
  EXPECT_EQ(
      floatsOf(call(EOpOuterProduct, {fconst({1, 2}), fconst({3, 4, 5})}), 6),
      (std::vector<float>{3, 6, 4, 8, 5, 10}));
  // Multiplication in call form works component by component. The operator form would give the
  // linear algebra product, whose first column here is (8, 12).
  EXPECT_EQ(floatsOf(call(EOpMul, {mconst(2, 2, {1, 2, 3, 4}),
                                   mconst(2, 2, {2, 2, 2, 2})}),
                     4),
            (std::vector<float>{2, 4, 6, 8}));
}

// foldCall signals "leave the call as it is" by returning null and stays silent, so a caller must
// not treat null as an error.
TEST_F(FoldTest, CallsThatStayUnfolded) {
  EXPECT_EQ(Builder.foldCall(EOpMin, {}), nullptr);
  TAstAggregateNode::TNodeList One;
  One.push_back(fconst({1}));
  EXPECT_EQ(Builder.foldCall(EOpMin, One), nullptr);
  TAstAggregateNode::TNodeList Two;
  Two.push_back(fconst({1}));
  Two.push_back(fconst({2}));
  for (int32_t Op : {EOpModf, EOpLdexp, EOpFma, EOpTextureSampler2D,
                     EOpConstructVec2, EOpBitfieldExtract})
    EXPECT_EQ(Builder.foldCall(Op, Two), nullptr) << Op;
  // Arguments shorter than the rule reads are left alone.
  TAstAggregateNode::TNodeList Short;
  // Sizes 3 and 2 do not match and neither side is a scalar that could be widened.
  Short.push_back(fconst({1, 2, 3}));
  Short.push_back(fconst({1, 2}));
  for (int32_t Op : {EOpDot, EOpMin, EOpCross, EOpVectorEqual})
    EXPECT_EQ(Builder.foldCall(Op, Short), nullptr) << Op;
  // Packing needs two components; with one, the builder returns the unary node unfolded.
  EXPECT_NE(Builder.buildUnary(EOpPackHalf2x16, fconst({1}), 0)->getAsUnary(),
            nullptr);
  EXPECT_EQ(Sink.getText(), "");
}

//===----------------------------------------------------------------------===//
// Constant constructors
//===----------------------------------------------------------------------===//

class ConstructorTest : public AstBuilderTest {
protected:
  // A constructor aggregate of Type with the given arguments.
  TAstAggregateNode *ctor(int32_t Op, const TSlType &Type,
                          std::initializer_list<TAstNode *> Args) {
    auto *A = new TAstAggregateNode(Op);
    A->setType(Type);
    for (TAstNode *N : Args)
      A->getSequence().push_back(N);
    return A;
  }
  // Runs the evaluator on its own, without the builder, and returns the slots as floats. Slots are
  // prefilled with -99 so that unwritten ones stand out. The last argument says whether there is a
  // single argument, the case in which a scalar may spread over the whole result.
  std::vector<float> eval(int32_t Op, const TSlType &Type,
                          std::initializer_list<TAstNode *> Args,
                          bool *Error = nullptr) {
    uint32_t N = Type.getTotalComponentCount();
    ConstantUnion *V = newConstantArray(N);
    for (uint32_t I = 0; I < N; ++I)
      V[I].setFConst(-99.0f);
    bool E = evaluateConstantConstructor(Builder, 0, ctor(Op, Type, Args), V,
                                         Op, Type, Args.size() == 1);
    if (Error)
      *Error = E;
    std::vector<float> Out;
    // Integer slots are converted by their tag, and untouched ones still hold the float marker.
    for (uint32_t I = 0; I < N; ++I)
      Out.push_back(V[I].getType() == EbtInt ? float(V[I].getIConst())
                                             : V[I].getFConst());
    return Out;
  }
};

TEST_F(ConstructorTest, ScalarsWidenAndMatricesComplete) {
  // Starts as true so that the false checked below must have been written by the evaluation.
  bool Error = true;
  EXPECT_EQ(eval(EOpConstructVec4, vec(EbtFloat, 4), {fconst({2})}, &Error),
            (std::vector<float>{2, 2, 2, 2}));
  EXPECT_FALSE(Error);
  EXPECT_EQ(eval(EOpConstructIVec3, vec(EbtInt, 3), {iconst({7})}),
            (std::vector<float>{7, 7, 7}));
  // A single scalar fills the diagonal of a matrix and the rest becomes 0, whereas a vector gets
  // the scalar in each component.
  EXPECT_EQ(eval(EOpConstructMat3x3, mat(3, 3), {fconst({2})}),
            (std::vector<float>{2, 0, 0, 0, 2, 0, 0, 0, 2}));
  // A smaller matrix goes into the upper left corner and the remainder comes from the identity,
  // giving the columns (1, 2, 0), (3, 4, 0) and (0, 0, 1).
  EXPECT_EQ(eval(EOpConstructMat3x3, mat(3, 3), {mconst(2, 2, {1, 2, 3, 4})}),
            (std::vector<float>{1, 2, 0, 3, 4, 0, 0, 0, 1}));
  // From a larger matrix the upper left part is taken, so the third value of each column is
  // skipped: (1, 2) and (4, 5), not the first four values.
  EXPECT_EQ(eval(EOpConstructMat2x2, mat(2, 2),
                 {mconst(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9})}),
            (std::vector<float>{1, 2, 4, 5}));
  // A single vector argument fills the matrix in column order and does not go to the diagonal.
  EXPECT_EQ(eval(EOpConstructMat2x2, mat(2, 2), {fconst({1, 2, 3, 4})}),
            (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(eval(EOpConstructVec4, vec(EbtFloat, 4),
                 {fconst({5, 6}), fconst({1}), fconst({2})}),
            (std::vector<float>{5, 6, 1, 2}));
  // Extra values beyond the constructed size are dropped.
  EXPECT_EQ(eval(EOpConstructVec2, vec(EbtFloat, 2), {fconst({1, 2, 3})}),
            (std::vector<float>{1, 2}));
  EXPECT_EQ(Sink.getText(), "");
}

TEST_F(ConstructorTest, NonConstantArgumentsAreReported) {
  // Negating a symbol cannot be folded, so a unary node remains and the error carries that node's
  // own position, 12:5.
  TAstTypedNode *Neg = Builder.buildUnary(EOpNegative, sym(vec(EbtFloat, 1)),
                                          makeSourcePos(12, 5));
  bool Error = false;
  eval(EOpConstructVec4, vec(EbtFloat, 4), {Neg, fconst({1, 2, 3})}, &Error);
  EXPECT_TRUE(Error);
  EXPECT_EQ(Sink.getText(), "ERROR: 12:5: 'constructor' : assigning "
                            "non-constant to '4-component vector of float'\n");

  // A symbol is an internal error that does not stop folding; its positions
  // keep their old contents.
  Sink = TInfoSink();
  std::vector<float> V = eval(EOpConstructVec2, vec(EbtFloat, 2),
                              {sym(vec(EbtFloat, 1)), fconst({1})}, &Error);
  EXPECT_FALSE(Error);
  // The symbol takes up no slot: the constant 1 that follows it lands in the first one, and the
  // last slot keeps the marker.
  EXPECT_EQ(V, (std::vector<float>{1, -99}));
  EXPECT_EQ(Sink.getText(),
            "INTERNAL ERROR: 3:4: Symbol Node found in constant constructor\n");

  Sink = TInfoSink();
  // An aggregate without arguments and a null aggregate both return true, meaning failure, and add
  // no message: the text compared at the end of the test holds just the loop error.
  EXPECT_TRUE(evaluateConstantConstructor(
      Builder, 0, ctor(EOpConstructVec2, vec(EbtFloat, 2), {}),
      newConstantArray(2), EOpConstructVec2, vec(EbtFloat, 2), false));
  EXPECT_TRUE(evaluateConstantConstructor(Builder, 0, nullptr,
                                          newConstantArray(2), EOpConstructVec2,
                                          vec(EbtFloat, 2), false));
  // Column 0 is printed as "?", which gives the "4:?" in the expected text. Unlike a symbol, a
  // loop node makes the evaluation fail.
  auto *Loop =
      Builder.buildLoop(nullptr, nullptr, nullptr, false, makeSourcePos(4, 0));
  eval(EOpConstructVec2, vec(EbtFloat, 2), {Loop, fconst({1})}, &Error);
  EXPECT_TRUE(Error);
  EXPECT_EQ(Sink.getText(),
            "INTERNAL ERROR: 4:? : Loop Node found in constant constructor\n");
}

} // namespace
