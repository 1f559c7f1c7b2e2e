//===- ConstructorTest.cpp - Constructor checks, building and folding -----===//
#include "SemanticFixture.h"

namespace {

// Wraps the two parser steps behind a constructor call so that each test states only the type, the
// operator and the arguments.
class ConstructorTest : public SemanticTest {
protected:
  // Checks and builds Op(Args...) constructing Type; Node is null when the
  // check refused the call.
  struct Result {
    // Zero means the check accepted the call. It says nothing about the log: a structure argument
    // of the wrong type still gives zero here and logs an error.
    int Check;
    // Starts as a default type and is filled in by checkConstructor. For an unsized array it comes
    // back with the size taken from the arguments.
    TSlType Type;
    TAstTypedNode *Node;
  };
  Result construct(const TSlType &Type, int32_t Op,
                   std::vector<TAstTypedNode *> Args) {
    auto *Call = new TSlFunction("ctor", Type, Op);
    TAstNode *ArgNode;
    // A lone argument is passed bare. Any other number, including none, is wrapped in an aggregate
    // that holds the arguments in call order.
    if (Args.size() == 1) {
      ArgNode = Args[0];
    } else {
      auto *List = new TAstAggregateNode();
      List->setLine(loc());
      for (TAstTypedNode *A : Args)
        List->getSequence().push_back(A);
      ArgNode = List;
    }
    // The parameter list has to mirror Args in order and type, because the check receives it
    // through Call alongside the argument nodes.
    for (TAstTypedNode *A : Args)
      Call->addParameter(TSlParameter{"", 0, new TSlType(A->getType())});
    Result R{0, TSlType(), nullptr};
    R.Check = P->checkConstructor(loc(), ArgNode, *Call, Op, R.Type);
    // The build must come after the check, since it uses the R.Type written there and not the
    // requested Type. A refused call leaves Node null.
    if (!R.Check)
      R.Node = P->addConstructor(ArgNode, R.Type, Op, loc());
    return R;
  }
  // Cols goes in the size position and Rows comes last. Swapping them would go unnoticed in these
  // tests, which use square matrices only.
  static TSlType mat(int Cols, int Rows) {
    return TSlType(EbtFloat, EvqTemporary, Cols, true, false, Rows);
  }
  TAstConstantNode *matConst(int Cols, int Rows) {
    std::vector<ConstantUnion> V;
    // Values count up from 1, so mat2 holds 1, 2, 3, 4 and each component can be told apart.
    for (int I = 0; I < Cols * Rows; ++I)
      V.push_back(ConstantUnion::fromFloat(float(I + 1)));
    return constant(mat(Cols, Rows), V);
  }
  // T is taken by value, so the caller's type keeps its shape. Array size 0 leaves the length for
  // the check to work out.
  static TSlType unsizedArray(TSlType T) {
    T.setArray(true, 0);
    return T;
  }
};

TEST_F(ConstructorTest, ShapeAndCountChecks) {
  const std::string NotEnough =
      line("constructor", "not enough data provided for construction");
  const std::string TooMany = line("constructor", "too many arguments");
  const std::string MatrixArg = line(
      "constructor", "if a matrix argument is given to a matrix constructor, "
                     "it is an error to have any other arguments.");
  struct Case {
    const char *Name;
    TSlType Type;
    int32_t Op;
    std::vector<TAstTypedNode *> Args;
    // Empty means the call must be accepted. Otherwise this is the exact log text, and the check
    // must return 1.
    std::string Expected;
  };
  // An argument may be used in part but not left wholly unused. vec3(1.0, vec4) supplies 5
  // components for 3 and passes, because the vec4 starts at the second. vec2(1.0, 2.0, 3.0) fails,
  // because its third argument starts after both are filled. Likewise mat2(mat2, 1.0) is full
  // after the first argument and reports too many, while in mat2(vec2, mat2) the matrix arrives
  // with 2 of 4 filled and gets the matrix message.
  const std::vector<Case> Cases = {
      {"vec4(1.0)", type(EbtFloat, 4), EOpConstructVec4, {floats({1})}, ""},
      {"vec3(1.0, 2.0)",
       type(EbtFloat, 3),
       EOpConstructVec3,
       {floats({1}), floats({2})},
       NotEnough},
      {"vec2(1.0, 2.0, 3.0)",
       type(EbtFloat, 2),
       EOpConstructVec2,
       {floats({1}), floats({2}), floats({3})},
       TooMany},
      {"vec3(vec4)",
       type(EbtFloat, 3),
       EOpConstructVec3,
       {floats({1, 2, 3, 4})},
       ""},
      {"vec3(1.0, vec4)",
       type(EbtFloat, 3),
       EOpConstructVec3,
       {floats({1}), floats({1, 2, 3, 4})},
       ""},
      {"mat3(mat4)", mat(3, 3), EOpConstructMat3x3, {matConst(4, 4)}, ""},
      {"mat2(1.0)", mat(2, 2), EOpConstructMat2x2, {floats({1})}, ""},
      {"mat2(vec2, mat2)",
       mat(2, 2),
       EOpConstructMat2x2,
       {floats({1, 2}), matConst(2, 2)},
       MatrixArg},
      {"mat2(mat2, 1.0)",
       mat(2, 2),
       EOpConstructMat2x2,
       {matConst(2, 2), floats({1})},
       TooMany},
      {"mat2(vec2)",
       mat(2, 2),
       EOpConstructMat2x2,
       {floats({1, 2})},
       NotEnough},
      {"vec4(sampler)",
       type(EbtFloat, 4),
       EOpConstructVec4,
       {sym(type(EbtSampler2D))},
       line("constructor", "cannot convert a sampler")},
  };
  for (const Case &C : Cases) {
    Result R = construct(C.Type, C.Op, C.Args);
    EXPECT_EQ(R.Check, C.Expected.empty() ? 0 : 1) << C.Name;
    // The log is taken on every pass, so a message is compared with its own case and does not
    // spill into the next.
    EXPECT_EQ(takeLog(), C.Expected) << C.Name;
    if (C.Expected.empty()) {
      EXPECT_NE(R.Node, nullptr) << C.Name;
    }
  }
}

TEST_F(ConstructorTest, ConstantArgumentsFold) {
  Result R = construct(type(EbtFloat, 4), EOpConstructVec4, {floats({1.5f})});
  ASSERT_NE(R.Node, nullptr);
  ASSERT_NE(R.Node->getAsConstant(), nullptr);
  EXPECT_EQ(R.Node->getQualifier(), EvqConst);
  // A single scalar is copied to every component, so all four slots hold 1.5.
  for (int I = 0; I < 4; ++I)
    EXPECT_EQ(R.Node->getAsConstant()->getUnionArrayPointer()[I].getFConst(),
              1.5f);

  // int arguments become float values.
  R = construct(type(EbtFloat, 2), EOpConstructVec2, {ints({3}), ints({-1})});
  ASSERT_NE(R.Node->getAsConstant(), nullptr);
  EXPECT_EQ(R.Node->getAsConstant()->getUnionArrayPointer()[0].getFConst(),
            3.0f);
  EXPECT_EQ(R.Node->getAsConstant()->getUnionArrayPointer()[1].getFConst(),
            -1.0f);

  // A variable argument leaves an aggregate with the constructor operator.
  R = construct(type(EbtFloat, 2), EOpConstructVec2,
                {sym(type(EbtFloat)), floats({1})});
  // One non-constant argument is enough to prevent folding, even though the other is a constant.
  ASSERT_NE(R.Node, nullptr);
  ASSERT_NE(R.Node->getAsAggregate(), nullptr);
  EXPECT_EQ(R.Node->getAsAggregate()->getOp(), EOpConstructVec2);
  EXPECT_EQ(R.Node->getQualifier(), EvqTemporary);
  EXPECT_EQ(R.Node->getSize(), 2);
  EXPECT_EQ(takeLog(), "");
}

TEST_F(ConstructorTest, ArrayConstructors) {
  // For an array the operator names the element's constructor, while the array shape travels in
  // the type.
  Result R = construct(unsizedArray(type(EbtFloat)), EOpConstructFloat,
                       {floats({1}), floats({2}), floats({3})});
  EXPECT_EQ(R.Check, 0);
  // The length 3 comes from the argument count, as the requested type had none.
  EXPECT_EQ(R.Type.getArraySize(), 3);
  ASSERT_NE(R.Type.getArraySizes(), nullptr);
  EXPECT_EQ(*R.Type.getArraySizes(), TArraySizes({3}));
  ASSERT_NE(R.Node->getAsConstant(), nullptr);
  EXPECT_EQ(R.Node->getAsConstant()->getUnionArrayPointer()[2].getFConst(),
            3.0f);

  // float[2][2](float[2](1, 2), float[2](3, 4)).
  auto inner = [&](float A, float B) {
    return constant(arrayOf(type(EbtFloat), {2}),
                    {ConstantUnion::fromFloat(A), ConstantUnion::fromFloat(B)});
  };
  TSlType Outer = arrayOf(type(EbtFloat), {2, 2});
  R = construct(Outer, EOpConstructFloat, {inner(1, 2), inner(3, 4)});
  EXPECT_EQ(R.Check, 0);
  EXPECT_EQ(takeLog(), "");
  ASSERT_NE(R.Node->getAsConstant(), nullptr);
  // Nested arrays fold into one flat run, outer index first: element [1][1] is at 1 * 2 + 1 = 3
  // and holds 4.
  EXPECT_EQ(R.Node->getAsConstant()->getUnionArrayPointer()[3].getFConst(),
            4.0f);

  // Outer already has a length of 2, so a third argument is refused instead of enlarging the
  // array.
  R = construct(Outer, EOpConstructFloat,
                {inner(1, 2), inner(3, 4), inner(5, 6)});
  EXPECT_EQ(R.Check, 1);
  EXPECT_EQ(takeLog(), line("constructor", "array constructor needs one "
                                           "argument per array element"));

  // A wrong element type is reported per argument.
  R = construct(arrayOf(type(EbtFloat), {2}), EOpConstructFloat,
                {floats({1}), ints({2})});
  // Parameters are numbered from 1. Unlike vec2(3, -1), which converts its ints, an array
  // constructor needs the exact element type.
  EXPECT_EQ(takeLog(),
            line("constructor", "",
                 "cannot convert parameter 2 from 'int' to 'float'"));
}

TEST_F(ConstructorTest, StructureConstructors) {
  TSlType S = structOf("S", {{"i", type(EbtInt)}, {"f", type(EbtFloat)}});
  Result R = construct(S, EOpConstructStruct, {ints({1})});
  EXPECT_EQ(R.Check, 1);
  EXPECT_EQ(takeLog(), line("constructor", "Number of constructor parameters "
                                           "does not match the number of "
                                           "structure fields"));

  // The count matches, so the check passes. The wrong type of the second argument shows only in
  // the log, and a node is still built.
  R = construct(S, EOpConstructStruct, {ints({1}), ints({2})});
  EXPECT_EQ(R.Check, 0);
  EXPECT_EQ(takeLog(),
            line("constructor", "",
                 "cannot convert parameter 2 from 'int' to 'float'"));
  // Its values would not line up with the members: it is not folded.
  ASSERT_NE(R.Node, nullptr);
  EXPECT_EQ(R.Node->getAsConstant(), nullptr);
  // Nor with a member argument of the wrong size: the int member would be
  // read from the vector's third value.
  TSlType V = structOf("V", {{"v", type(EbtFloat, 2)}, {"i", type(EbtInt)}});
  // The members need three values, with i at index 2. These arguments would flatten to 1, 1, 1, 1,
  // 2, putting a float at index 2 and the int at index 4.
  R = construct(V, EOpConstructStruct, {floats({1, 1, 1, 1}), ints({2})});
  EXPECT_NE(takeLog(), "");
  ASSERT_NE(R.Node, nullptr);
  EXPECT_EQ(R.Node->getAsConstant(), nullptr);

  R = construct(S, EOpConstructStruct, {ints({7}), floats({0.5f})});
  EXPECT_EQ(takeLog(), "");
  ASSERT_NE(R.Node->getAsConstant(), nullptr);
  EXPECT_EQ(R.Node->getQualifier(), EvqConst);
  // Each slot keeps its member's own basic type, so index 0 is read as an int and index 1 as a
  // float.
  EXPECT_EQ(R.Node->getAsConstant()->getUnionArrayPointer()[0].getIConst(), 7);
  EXPECT_EQ(R.Node->getAsConstant()->getUnionArrayPointer()[1].getFConst(),
            0.5f);
}

TEST_F(ConstructorTest, ArgumentConversionRefusals) {
  // Calls the conversion directly, without checkConstructor first, to reach its own refusals. Each
  // one returns null and logs an error.
  EXPECT_EQ(P->convertConstructorArgument(type(EbtFloat), EOpConstructStruct,
                                          floats({1}), loc(), true),
            nullptr);
  EXPECT_EQ(takeLog(), line("", "unsupported construction"));
  // A structure cannot become a float.
  TSlType S = structOf("S", {{"i", type(EbtInt)}});
  // Having a single int member does not help: the structure is not unwrapped to its member.
  EXPECT_EQ(P->convertConstructorArgument(type(EbtFloat), EOpConstructFloat,
                                          sym(S), loc(), false),
            nullptr);
  EXPECT_EQ(takeLog(), line("constructor", "can't convert"));
}

} // namespace
