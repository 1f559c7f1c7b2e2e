//===- ExpressionChecksTest.cpp - L-values, operand checks, switch bodies -===//
#include "SemanticFixture.h"

namespace {

using ExpressionChecksTest = SemanticTest;

// Smallest context that can be handed to buildBinary: it answers the question for the shader
// version and keeps the defaults for the rest.
struct Version310 : TAstBuildContext {
  int getShaderVersion() const override { return 310; }
};

TEST_F(ExpressionChecksTest, LValueOfSymbolsByQualifierAndType) {
  struct Case {
    // The stage can decide by itself: EvqLayer is writable in stage 2 and read-only in stage 0.
    uint32_t Stage;
    uint32_t Qualifier;
    // The rows for void, samplers, images and atomic counters test the type: the reason they
    // expect names the type and not the qualifier.
    uint32_t Basic;
    const char *Expected; // empty: writable
  } const Cases[] = {
      {1, EvqTemporary, EbtFloat, ""},
      {1, EvqOut, EbtFloat, ""},
      {1, EvqConst, EbtFloat, "\"x\" (can't modify a const)"},
      {1, EvqConstReadOnly, EbtFloat, "\"x\" (can't modify a const)"},
      {0, EvqAttribute, EbtFloat, "\"x\" (can't modify an attribute)"},
      {1, EvqVaryingIn, EbtFloat, "\"x\" (can't modify a varying)"},
      {1, EvqUniform, EbtFloat, "\"x\" (can't modify a uniform)"},
      {1, EvqUniformBlockMember, EbtFloat,
       "\"x\" (can't modify a default Uniform Block member)"},
      {1, EvqInput, EbtFloat, "\"x\" (can't modify an input)"},
      {0, EvqVertexID, EbtInt, "\"x\" (can't modify gl_VertexID)"},
      {1, EvqFace, EbtBool, "\"x\" (can't modify gl_FrontFace)"},
      {1, EvqFragCoord, EbtFloat, "\"x\" (can't modify gl_FragCoord)"},
      {1, 64, EbtFloat, "\"x\" (can't modify gl_LastFragData)"},
      {1, EvqMaxTessControlCounterBuffers, EbtInt,
       "\"x\" (can't modify gl_MaxTessControlCounterBuffers)"},
      {1, EvqMaxAtomicCounterBuffersSize, EbtInt,
       "\"x\" (can't modify gl_MaxAtomicCounterBuffersSize)"},
      {1, EvqMaxTessGenLevel, EbtInt,
       "\"x\" (can't modify gl_MaxTessGenLevel)"},
      {2, EvqLayer, EbtInt, ""},
      {0, EvqLayer, EbtInt, "\"x\" (can't modify gl_Layer)"},
      {1, EvqViewportIndex, EbtInt, "\"x\" (can't modify gl_ViewportIndex)"},
      {3, EvqPrimitiveID, EbtInt, "\"x\" (can't modify gl_PrimitiveID)"},
      {1, EvqTemporary, EbtVoid, "\"x\" (can't modify void)"},
      {1, EvqIn, EbtSampler3D, "\"x\" (can't modify a sampler)"},
      {1, EvqIn, EbtSamplerExternalOES, "\"x\" (can't modify a sampler)"},
      // Opaque handles are never writable, sampler2D included.
      {1, EvqIn, EbtSampler2D, "\"x\" (can't modify a sampler)"},
      {1, EvqIn, EbtSampler2DMS, "\"x\" (can't modify a sampler)"},
      {1, EvqIn, EbtImage2D, "\"x\" (can't modify an image)"},
      {1, EvqIn, EbtAtomicUint, "\"x\" (can't modify an atomic counter)"},
  };
  for (const Case &C : Cases) {
    make(C.Stage, 310);
    TAstSymbolNode *N = sym(TSlType(C.Basic, C.Qualifier), "x");
    int Result = P->checkLValue(loc(), "=", N, EOpAssign);
    // The checker's reason follows the general l-value text, and the operator is the token of the
    // message. A writable symbol must log nothing.
    std::string Expected =
        *C.Expected ? line("=", " l-value required", C.Expected) : "";
    EXPECT_EQ(Result, *C.Expected ? 1 : 0) << C.Qualifier << "/" << C.Basic;
    EXPECT_EQ(takeLog(), Expected) << C.Qualifier << "/" << C.Basic;
  }
}

TEST_F(ExpressionChecksTest, LValueOfOtherNodes) {
  // A call result is no l-value and has no message of its own.
  auto *Call = new TAstAggregateNode(EOpFunctionCall);
  // Such a node gets the general message without a reason in brackets, unlike the symbols in the
  // table above.
  EXPECT_EQ(P->checkLValue(loc(), "=", Call, EOpAssign), 1);
  EXPECT_EQ(takeLog(), line("=", " l-value required"));
  // A null node is refused silently: the result is 1, but nothing is logged.
  EXPECT_EQ(P->checkLValue(loc(), "=", nullptr, EOpAssign), 1);
  EXPECT_EQ(takeLog(), "");

  // Indexing reaches the indexed symbol.
  TAstTypedNode *Index = Builder->buildIndex(
      EOpIndexDirect, sym(arrayOf(type(EbtFloat, 1, EvqConst), {2}), "a"),
      ints({1}), loc());
  // The check walks down from the index node to "a" and reports that symbol. The operator text
  // passed in becomes the token, here "+=".
  EXPECT_EQ(P->checkLValue(loc(), "+=", Index, EOpAddAssign), 1);
  EXPECT_EQ(takeLog(),
            line("+=", " l-value required", "\"a\" (can't modify a const)"));

  // A constant node with a const qualifier: the message without a name.
  EXPECT_EQ(P->checkLValue(loc(), "=", floats({1.0f}), EOpAssign), 1);
  EXPECT_EQ(takeLog(),
            line("=", " l-value required", "(can't modify a const)"));

  // An arithmetic result is neither an index nor a swizzle, so there is no operand to descend to
  // and the general message is used.
  TAstTypedNode *Sum = Builder->buildBinary(
      EOpAdd, sym(type(EbtFloat)), sym(type(EbtFloat)), loc(), Version310());
  EXPECT_EQ(P->checkLValue(loc(), "=", Sum, EOpAssign), 1);
  EXPECT_EQ(takeLog(), line("=", " l-value required"));
}

TEST_F(ExpressionChecksTest, SwizzleLValueRefusesRepeatedComponents) {
  // Reordering as in "wzyx" is allowed. "xyx" repeats a component that is not next to its twin, so
  // comparing neighbours alone would miss it.
  for (const char *Field : {"xy", "wzyx", "xx", "xyx"}) {
    TAstTypedNode *Swizzle =
        P->handleDotSelection(sym(type(EbtFloat, 4)), Field, loc());
    bool Repeated = std::string(Field) == "xx" || std::string(Field) == "xyx";
    EXPECT_EQ(P->checkLValue(loc(), "=", Swizzle, EOpAssign), Repeated ? 1 : 0);
    EXPECT_EQ(takeLog(),
              Repeated ? line("=", " l-value of swizzle cannot have duplicate "
                                   "components")
                       : "")
        << Field;
  }
  // The swizzled operand is checked first.
  TAstTypedNode *OfUniform = P->handleDotSelection(
      sym(type(EbtFloat, 4, EvqUniform), "u"), "xx", loc());
  // "xx" would fail the component check too, but just the uniform is reported: a refused operand
  // ends the check.
  EXPECT_EQ(P->checkLValue(loc(), "=", OfUniform, EOpAssign), 1);
  EXPECT_EQ(takeLog(),
            line("=", " l-value required", "\"u\" (can't modify a uniform)"));
}

TEST_F(ExpressionChecksTest, FragColorAndFragDataExcludeEachOther) {
  const std::string ColorAfterData = line(
      "=", " l-value required",
      "\"gl_FragColor\" (can't write gl_FragColor or gl_SecondaryFragColorEXT "
      "while gl_FragData or gl_SecondaryFragDataEXThas been written)");
  const std::string DataAfterColor = line(
      "=", " l-value required",
      "\"gl_FragData\" (can't write gl_FragData or gl_SecondaryFragDataEXT "
      "while gl_FragColor or gl_SecondaryFragColorEXThas been written)");
  TSlType Color(EbtFloat, EvqFragColor, 4);
  TSlType Data = arrayOf(TSlType(EbtFloat, EvqFragData, 4), {8});

  make(1, 100);
  EXPECT_EQ(P->checkLValue(loc(), "=", sym(Color, "gl_FragColor"), 0), 0);
  // Writing the same output a second time is no conflict.
  EXPECT_EQ(P->checkLValue(loc(), "=", sym(Color, "gl_FragColor"), 0), 0);
  TAstTypedNode *Element = Builder->buildIndex(
      EOpIndexDirect, sym(Data, "gl_FragData"), ints({0}), loc());
  // Writing one element counts as writing gl_FragData, because the check goes through the index to
  // the symbol.
  EXPECT_EQ(P->checkLValue(loc(), "=", Element, 0), 1);
  EXPECT_EQ(takeLog(), DataAfterColor);

  // The record of written outputs lives in the context, so a new one is needed before the opposite
  // order can be tried.
  make(1, 100);
  EXPECT_EQ(P->checkLValue(loc(), "=", sym(Data, "gl_FragData"), 0), 0);
  // The conflict is found by the qualifier, which is that of the secondary colour here. The name
  // just fills in the message.
  EXPECT_EQ(P->checkLValue(loc(), "=",
                           sym(TSlType(EbtFloat, EvqSecondaryFragColorEXT, 4),
                               "gl_FragColor"),
                           0),
            1);
  EXPECT_EQ(takeLog(), ColorAfterData);
  EXPECT_EQ(P->fragDataWritten, 1);
  // A refused write is not recorded, so gl_FragColor still counts as unwritten.
  EXPECT_EQ(P->fragColorWritten, 0);
}

TEST_F(ExpressionChecksTest, FragDepthAndFragmentInoutWrites) {
  TSlType Depth(EbtFloat, 87);
  make(1, 310);
  EXPECT_EQ(P->checkLValue(loc(), "=", sym(Depth, "gl_FragDepth"), 0), 0);
  // Set between two identical writes, so this flag alone explains why the second one is refused.
  P->fragmentLayout.earlyFragmentTests = 1;
  EXPECT_EQ(P->checkLValue(loc(), "=", sym(Depth, "gl_FragDepth"), 0), 1);
  EXPECT_EQ(takeLog(),
            line("=", " l-value required",
                 "\"gl_FragDepth\" (can't statically write to gl_FragDepth "
                 "when early_fragment_tests is set)"));

  // The written flag of an inout symbol: set by '=', not by compound ops.
  TAstSymbolNode *Inout =
      TAstSymbolNode::create(3, "io", type(EbtFloat, 4), 0, loc(), 1);
  EXPECT_EQ(P->checkLValue(loc(), "+=", Inout, EOpAddAssign), 0);
  // The compound assignment is a valid write, as its result of 0 shows, yet it leaves the flag
  // unset.
  EXPECT_FALSE(Inout->isWritten());
  EXPECT_EQ(P->checkLValue(loc(), "=", Inout, EOpAssign), 0);
  EXPECT_TRUE(Inout->isWritten());
  // Even a refused write marks it.
  TAstSymbolNode *ConstInout =
      TAstSymbolNode::create(4, "ci", type(EbtFloat, 4, EvqConst), 0, loc(), 1);
  EXPECT_EQ(P->checkLValue(loc(), "=", ConstInout, EOpAssign), 1);
  EXPECT_TRUE(ConstInout->isWritten());
}

TEST_F(ExpressionChecksTest, OperandChecks) {
  TAstSymbolNode *Var = sym(type(EbtInt));
  EXPECT_EQ(P->checkConstant(Var), 1);
  EXPECT_EQ(takeLog(), line("", "constant expression required"));
  EXPECT_EQ(P->checkConstant(ints({3})), 0);
  // A missing node counts as not constant.
  EXPECT_EQ(P->checkConstant(nullptr), 1);
  make(1, 310, true);
  // The same variable that was refused above is accepted once the context is a Vulkan one.
  EXPECT_EQ(P->checkConstant(Var), 0);
  EXPECT_EQ(takeLog(), "");

  // The integer check looks at the basic type and the component count and ignores arrays, so
  // int[3] passes while a two-component int vector fails.
  struct {
    TSlType T;
    int Expected;
  } const Integers[] = {
      {type(EbtInt), 0},
      {type(EbtUint), 0},
      {arrayOf(type(EbtInt), {3}), 0},
      {type(EbtInt, 2), 1},
      {type(EbtFloat), 1},
      {type(EbtBool), 1},
  };
  for (const auto &C : Integers) {
    EXPECT_EQ(P->checkInteger(sym(C.T), "[]"), C.Expected);
    EXPECT_EQ(takeLog(),
              C.Expected ? line("[]", "integer expression required") : "");
  }

  // Stricter than the integer check: an array of bool is refused, as is a bool vector.
  struct {
    TSlType T;
    int Expected;
  } const Booleans[] = {
      {type(EbtBool), 0},
      {type(EbtBool, 2), 1},
      {arrayOf(type(EbtBool), {2}), 1},
      {type(EbtInt), 1},
  };
  for (const auto &C : Booleans) {
    EXPECT_EQ(P->checkBooleanNode(loc(), sym(C.T)), C.Expected);
    // The same type is checked once as a node and once as a specifier, and the two forms must
    // agree. Basic type, size and the array flag are all that is carried over.
    TTypeSpec Spec =
        TTypeSpec::make(C.T.getBasicType(), EvqTemporary, C.T.getSize());
    Spec.array = C.T.isArray();
    EXPECT_EQ(P->checkBooleanType(loc(), Spec), C.Expected);
    std::string One = line("", "boolean expression expected");
    // The log is read after both forms have run, so a refused type leaves the same message twice.
    EXPECT_EQ(takeLog(), C.Expected ? One + One : "");
  }
  // A null condition is reported, in contrast to the null l-value, which fails without a message.
  EXPECT_EQ(P->checkBooleanNode(loc(), nullptr), 1);
  EXPECT_EQ(takeLog(), line("", "boolean expression expected"));

  // The flag tells whether the current scope is the global one, so true passes.
  EXPECT_EQ(P->checkGlobalScope(loc(), true, "precision"), 0);
  EXPECT_EQ(P->checkGlobalScope(loc(), false, "precision"), 1);
  EXPECT_EQ(takeLog(), line("precision", "only allowed at global scope"));
  EXPECT_EQ(P->checkNotVoid(loc(), "f", TTypeSpec::make(EbtFloat)), 0);
  EXPECT_EQ(P->checkNotVoid(loc(), "f", TTypeSpec::make(EbtVoid)), 1);
  EXPECT_EQ(takeLog(), line("f", "illegal use of type 'void'"));
}

TEST_F(ExpressionChecksTest, OperatorAndConversionReports) {
  // The target type is passed before the source type, the reverse of their order in the message:
  // "float", "int" reads as from 'int' to 'float'.
  P->reportConversionError(loc(), "=", "float", "int");
  P->reportUnaryOperatorError(loc(), "!", "int");
  P->reportBinaryOperatorError(loc(), "+", "float", "bool");
  EXPECT_EQ(takeLog(),
            line("=", "", "cannot convert from 'int' to 'float'") +
                line("!", " wrong operand type",
                     "no operation '!' exists that takes an operand of type "
                     "int (or there is no acceptable conversion)") +
                line("+", " wrong operand types ",
                     "no operation '+' exists that takes a left-hand operand "
                     "of type 'float' and a right operand of type 'bool' (or "
                     "there is no acceptable conversion)"));
  // Each of the three reports adds one to the error count.
  EXPECT_EQ(P->numErrors, 3u);
}

TEST_F(ExpressionChecksTest, SwitchBodies) {
  // A null value makes a default label, and any other value a case label.
  auto label = [&](TAstTypedNode *Value) {
    return Builder->buildBranch(Value ? EOpCase : EOpDefault, Value, loc());
  };
  // A bare symbol node is enough, because the check just has to tell labels from other nodes.
  auto stmt = [&] { return sym(type(EbtInt)); };
  const std::string Before = line("", "No statements are allowed in a switch "
                                      "statement before the first case "
                                      "statement");
  const std::string AtEnd = line("", "It is an error to have no statement "
                                     "between a label and the end of the "
                                     "switch statement");
  const std::string Duplicate =
      line("", "Duplicated constant expression in a case label");
  struct {
    // The nodes in source order. The position of the labels decides the first two errors: a
    // statement ahead of the first label, and a label with nothing after it. A default label at
    // the end falls under the second rule too.
    std::vector<TAstNode *> Body;
    std::string Expected;
  } const Cases[] = {
      {{label(ints({0})), stmt(), label(ints({1})), stmt()}, ""},
      {{label(ints({0})), stmt(), label(nullptr), stmt()}, ""},
      {{stmt(), label(ints({0})), stmt()}, Before},
      {{label(ints({0})), stmt(), label(nullptr)}, AtEnd},
      {{label(ints({2})), stmt(), label(ints({2})), stmt()}, Duplicate},
      // Labels that are not folded count as 0.
      {{label(sym(type(EbtInt))), stmt(), label(sym(type(EbtInt))), stmt()},
       Duplicate},
      {{label(sym(type(EbtInt))), stmt(), label(ints({0})), stmt()}, Duplicate},
  };
  for (const auto &C : Cases) {
    auto *List = new TAstAggregateNode();
    List->setLine(loc());
    for (TAstNode *N : C.Body)
      List->getSequence().push_back(N);
    // Each faulty body breaks one rule, so one message is expected along with the result 1.
    EXPECT_EQ(P->checkSwitchBody(List), C.Expected.empty() ? 0 : 1);
    EXPECT_EQ(takeLog(), C.Expected);
  }
  // An empty body is valid. With no label in it, there is none that could lack a statement.
  EXPECT_EQ(P->checkSwitchBody(new TAstAggregateNode()), 0);
}

} // namespace
