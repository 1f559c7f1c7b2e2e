// The syntax-tree patcher on trees built in the test: the per-vertex output
// index check, global initialisers moved into main, the geometry-shader
// statements, precision resolution with the high-precision switches and
// conversions, and the side-effect flags.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/AST_Patcher.h"

#include "../MachineIndependent/PoolFixture.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Fixture that builds small syntax trees by hand and runs a fresh patcher over them. The builders
// create nodes with plain new and nothing here deletes them. Patching changes a tree in place, so
// the tests keep pointers to the nodes they built and afterwards check whether a child slot still
// holds the same node or a conversion wrapped around it.
class AstPatcherTest : public PoolTest {
protected:
  TSlType type(uint32_t Basic, uint32_t Qualifier, uint32_t Precision,
               int Size = 1) {
    TSlType T(Basic, Qualifier, Size);
    T.setPrecision(Precision);
    return T;
  }
  // Each call takes a new id, the first in a test being 101, so two calls with the same name give
  // nodes that share the name but not the id.
  TAstSymbolNode *sym(const char *Name, uint32_t Qualifier, uint32_t Precision,
                      int Size = 1, uint32_t Basic = EbtFloat) {
    return new TAstSymbolNode(++Ids, Name,
                              type(Basic, Qualifier, Precision, Size));
  }
  // Always an int constant of high precision, which lets it serve as an index, a swizzle selector
  // or a plain value.
  TAstConstantNode *intConstant(int32_t V) {
    ConstantUnion *Entry = newConstantArray(1);
    Entry->setIConst(V);
    return new TAstConstantNode(Entry, type(EbtInt, EvqConst, EbpHigh));
  }
  // The result type is a float temporary whatever the operands are. The default precision of 0
  // means unresolved, which leaves the patcher to work it out.
  TAstBinaryNode *binary(int32_t Op, TAstNode *L, TAstNode *R,
                         uint32_t Precision = 0) {
    auto *B = new TAstBinaryNode(Op, type(EbtFloat, EvqTemporary, Precision));
    B->setLeft(L);
    B->setRight(R);
    return B;
  }
  TAstUnaryNode *unary(int32_t Op, TAstNode *X, uint32_t Precision = 0) {
    auto *U = new TAstUnaryNode(Op, type(EbtFloat, EvqTemporary, Precision));
    U->setOperand(X);
    return U;
  }
  // The name matters for functions and calls: a call node is tied to its definition by carrying
  // the same string, such as "f.".
  TAstAggregateNode *aggregate(int32_t Op,
                               std::initializer_list<TAstNode *> Children,
                               const char *Name = "") {
    auto *A = new TAstAggregateNode(Op);
    A->setName(Name);
    for (TAstNode *C : Children)
      A->getSequence().push_back(C);
    return A;
  }
  // Child 0 is the parameter list and child 1 the body sequence. Tests that reach into a function
  // rely on these two positions.
  TAstAggregateNode *function(const char *Name,
                              std::initializer_list<TAstNode *> Statements) {
    return aggregate(
        EOpFunction,
        {aggregate(EOpParameters, {}), aggregate(EOpSequence, Statements)},
        Name);
  }
  // A shader whose main holds the statements.
  TAstAggregateNode *shader(std::initializer_list<TAstNode *> Statements) {
    return aggregate(EOpSequence, {function("main.", Statements)});
  }

  // The switches are copied into the patcher here, so a test must set Switches before calling
  // this; later changes do not reach a patcher that already exists. The patcher gets only a raw
  // pointer to the symbol table, which the fixture keeps owning, so it must not be used after
  // TearDown.
  std::unique_ptr<AST_Patcher> patcher(uint32_t Kind) {
    auto P = std::make_unique<AST_Patcher>(Kind, &Sink, Options);
    for (unsigned I = 0; I < 7; ++I)
      P->getHighPrecisionSwitches().words[I] = Switches[I];
    P->setSymbolTable(Table.get());
    return P;
  }
  // Returns whether an invalid output index was found, not whether patching worked; a failed
  // dispatch is reported by the expectation inside. Most callers ignore the result and look at the
  // changed tree. The patcher is gone on return, so nothing it tracked carries over to the next
  // call.
  bool patch(uint32_t Kind, TAstNode *Root) {
    auto P = patcher(Kind);
    EXPECT_TRUE(P->dispatch(Root));
    return P->hasInvalidIndex();
  }

  TInfoSink Sink;
  TShCompileOptions Options;
  // All off at the start of each test, because the framework builds a new fixture object for every
  // test.
  uint32_t Switches[7] = {};
  std::unique_ptr<TSlSymbolTable> Table;
  uint32_t Ids = 100;

  // The base class goes first so that its set-up is complete before the symbol table is created;
  // TearDown runs the same steps in reverse.
  void SetUp() override {
    PoolTest::SetUp();
    Table = std::make_unique<TSlSymbolTable>();
  }
  void TearDown() override {
    // The table is destroyed while the base fixture is still set up. Left to the unique_ptr's own
    // destructor, it would outlive the base TearDown.
    Table.reset();
    PoolTest::TearDown();
  }
};

} // namespace

TEST_F(AstPatcherTest, TessControlOutputIndexing) {
  struct Case {
    const char *Name;
    // A builder rather than a finished node, since every case is patched for three stages and each
    // run needs a tree that no earlier run has changed.
    std::function<TAstNode *()> Statement;
    bool Invalid;
  };
  // An output array of size 4, the thing whose index is checked in each case.
  auto Out = [&] { return sym("v", EvqOutput, EbpHigh, 4); };
  auto Invocation = [&] {
    return sym("gl_InvocationID", EvqInput, EbpHigh, 1, EbtInt);
  };
  auto Value = [&] { return sym("x", EvqTemporary, EbpHigh, 4); };
  const Case Cases[] = {
      {"v[gl_InvocationID] = x",
       [&] {
         return binary(EOpAssign, binary(EOpIndexIndirect, Out(), Invocation()),
                       Value());
       },
       false},
      {"v[gl_InvocationID].x = x",
       [&] {
         // The swizzle sits between the assignment and the index node, so the check has to look
         // through it to find the index on the written side.
         return binary(EOpAssign,
                       binary(EOpVectorSwizzle,
                              binary(EOpIndexIndirect, Out(), Invocation()),
                              intConstant(0)),
                       Value());
       },
       false},
      {"v[0] = x",
       [&] {
         // A constant index is refused on a write even though it would be right for invocation 0;
         // only gl_InvocationID itself is accepted.
         return binary(EOpAssign, binary(EOpIndexDirect, Out(), intConstant(0)),
                       Value());
       },
       true},
      {"v[i] = x",
       [&] {
         // Same node shape as the first case, with an int symbol of another name, so the operator
         // alone cannot decide the result.
         return binary(EOpAssign,
                       binary(EOpIndexIndirect, Out(),
                              sym("i", EvqTemporary, EbpHigh, 1, EbtInt)),
                       Value());
       },
       true},
      {"v[i] += x",
       [&] {
         // A compound assignment writes its left side too and falls under the same rule.
         return binary(EOpAddAssign,
                       binary(EOpIndexIndirect, Out(),
                              sym("i", EvqTemporary, EbpHigh, 1, EbtInt)),
                       Value());
       },
       true},
      {"x = v[0]",
       [&] {
         // The same v[0] that is refused as a target is accepted here, because it is only read.
         return binary(EOpAssign, Value(),
                       binary(EOpIndexDirect, Out(), intConstant(0)));
       },
       false},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(patch(EskTessControl, shader({C.Statement()})), C.Invalid)
        << C.Name;
    // Every statement, including those refused above, must pass in the other two stages.
    EXPECT_FALSE(patch(EskVertex, shader({C.Statement()}))) << C.Name;
    EXPECT_FALSE(patch(EskTessEvaluation, shader({C.Statement()}))) << C.Name;
  }
}

TEST_F(AstPatcherTest, GlobalInitializersMoveIntoMain) {
  // The initialiser calls f., so after the move the definition of f. must still be in the root
  // ahead of main.
  TAstAggregateNode *Init =
      aggregate(EOpSequence, {binary(EOpAssign, sym("g", EvqGlobal, EbpHigh),
                                     aggregate(EOpFunctionCall, {}, "f."))});
  TAstAggregateNode *F = function("f.", {});
  TAstAggregateNode *Main = function("main.", {});
  TAstAggregateNode *Root = aggregate(EOpSequence, {Init, F, Main});
  patch(EskFragment, Root);
  ASSERT_EQ(Root->getSequence().size(), 2u);
  EXPECT_EQ(Root->getSequence()[0], F);
  EXPECT_EQ(Root->getSequence()[1], Main);
  // Main grows from two children to three: parameters, moved initialisers, body. The parameters
  // stay first, and the initialisers run before any statement of the body can read g.
  ASSERT_EQ(Main->getSequence().size(), 3u);
  EXPECT_EQ(Main->getSequence()[0]->getAsAggregate()->getOp(), EOpParameters);
  EXPECT_EQ(Main->getSequence()[1], Init);

  // A root that is a single function definition is left alone.
  TAstAggregateNode *Alone = function("main.", {});
  patch(EskFragment, Alone);
  EXPECT_EQ(Alone->getSequence().size(), 2u);
}

TEST_F(AstPatcherTest, GeometryMainStartsByClearingLayerAndViewport) {
  Table->push();
  auto *Layer = new TSlVariable("gl_Layer", type(EbtInt, EvqOutput, EbpHigh));
  auto *Viewport =
      new TSlVariable("gl_ViewportIndex", type(EbtInt, EvqOutput, EbpHigh));
  // These ids lie below the range sym() hands out, so a node that carries 41 or 42 must have got
  // it from the table's variable.
  Layer->setUniqueId(41);
  Viewport->setUniqueId(42);
  Table->insert(Layer);
  Table->insert(Viewport);

  // An ASSERT inside the lambda returns from the lambda only, so after a failed check the test
  // itself goes on.
  auto CheckStatement = [](TAstNode *N, const char *Name, uint32_t Id) {
    TAstBinaryNode *B = N->getAsBinary();
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->getOp(), EOpAssign);
    TAstSymbolNode *S = B->getLeft()->getAsSymbol();
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(std::string(S->getName()), Name);
    EXPECT_EQ(S->getId(), Id);
    TAstConstantNode *C = B->getRight()->getAsConstant();
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->getBasicType(), uint32_t(EbtInt));
    EXPECT_EQ(C->getPrecision(), uint32_t(EbpHigh));
    EXPECT_EQ(C->getUnionArrayPointer()[0].getIConst(), 0);
    EXPECT_EQ(C->getUnionArrayPointer()[0].getType(), uint32_t(EbtInt));
    EXPECT_EQ(B->getPatcherFlag(), 1u); // visited like the rest of main
  };

  TAstNode *Existing = binary(EOpAssign, sym("x", EvqTemporary, EbpHigh),
                              sym("y", EvqTemporary, EbpHigh));
  TAstAggregateNode *Root = shader({Existing});
  patch(EskGeometry, Root);
  // Root, then main, then child 1 of main, which is its body.
  TAstAggregateNode *Body = Root->getSequence()[0]
                                ->getAsAggregate()
                                ->getSequence()[1]
                                ->getAsAggregate();
  // Both clears stand ahead of the shader's own statement, so a value the shader writes to either
  // output later replaces the zero.
  ASSERT_EQ(Body->getSequence().size(), 3u);
  CheckStatement(Body->getSequence()[0], "gl_Layer", 41);
  CheckStatement(Body->getSequence()[1], "gl_ViewportIndex", 42);
  EXPECT_EQ(Body->getSequence()[2], Existing);

  // A main with nothing but its parameters gets a new sequence.
  TAstAggregateNode *Empty = aggregate(
      EOpSequence,
      {aggregate(EOpFunction, {aggregate(EOpParameters, {})}, "main.")});
  patch(EskGeometry, Empty);
  TAstAggregateNode *Main = Empty->getSequence()[0]->getAsAggregate();
  ASSERT_EQ(Main->getSequence().size(), 2u);
  TAstAggregateNode *Added = Main->getSequence()[1]->getAsAggregate();
  ASSERT_EQ(Added->getOp(), EOpSequence);
  ASSERT_EQ(Added->getSequence().size(), 2u);
  CheckStatement(Added->getSequence()[0], "gl_Layer", 41);
  CheckStatement(Added->getSequence()[1], "gl_ViewportIndex", 42);

  // Other stages are left alone; a geometry shader without the variables is
  // a fatal error.
  TAstAggregateNode *Fragment = shader({});
  patch(EskFragment, Fragment);
  EXPECT_TRUE(Fragment->getSequence()[0]
                  ->getAsAggregate()
                  ->getSequence()[1]
                  ->getAsAggregate()
                  ->getSequence()
                  .empty());
  // Has an open scope like Table but neither variable in it. It is declared before P, so it
  // outlives the patcher that points to it.
  TSlSymbolTable Bare;
  Bare.push();
  auto P = patcher(EskGeometry);
  // Replaces the table that patcher() installed, which does hold both variables; this is why
  // patch() cannot be used here.
  P->setSymbolTable(&Bare);
  EXPECT_THROW(P->dispatch(shader({})), vgpu::FatalError);
}

TEST_F(AstPatcherTest, SwitchTable) {
  // Code, word, bit (word 1 is the common-function word).
  const struct {
    int32_t Op;
    unsigned Word, Bit;
  } Listed[] = {
      {60, 0, 0},   {62, 0, 2},   {73, 0, 13},  {74, 4, 0},  {76, 4, 3},
      {77, 4, 2},   {80, 4, 6},   {92, 2, 0},   {138, 3, 0}, {141, 3, 7},
      {142, 3, 3},  {145, 3, 6},  {146, 5, 0},  {150, 5, 4}, {83, 1, 0},
      {96, 1, 9},   {97, 1, 9},   {99, 1, 11},  {86, 1, 16}, {88, 1, 18},
      {102, 1, 12}, {105, 1, 15}, {108, 1, 31}, {113, 1, 5}, {114, 1, 4},
      {116, 1, 6},  {119, 1, 9},  {120, 1, 19}, {129, 1, 28}};
  for (const auto &L : Listed) {
    // Clears what the previous entry left behind, so that exactly one word is non-zero in the
    // checks below.
    for (unsigned W = 0; W < 7; ++W)
      Switches[W] = 0;
    auto Off = patcher(EskFragment);
    EXPECT_TRUE(Off->lookupHighPrecisionSwitch(L.Op).Listed) << L.Op;
    EXPECT_FALSE(Off->lookupHighPrecisionSwitch(L.Op).On) << L.Op;
    // For code 73 this sets word 0 to 1 << 13, which is 0x2000, and the lookup must then report it
    // as on. A new patcher is needed because the earlier one holds its own copy of the words.
    Switches[L.Word] = 1u << L.Bit;
    auto On = patcher(EskFragment);
    EXPECT_TRUE(On->lookupHighPrecisionSwitch(L.Op).On) << L.Op;
    // The other bits of the word do not switch it.
    Switches[L.Word] = ~(1u << L.Bit);
    auto Others = patcher(EskFragment);
    EXPECT_FALSE(Others->lookupHighPrecisionSwitch(L.Op).On) << L.Op;
  }
  for (unsigned W = 0; W < 7; ++W)
    Switches[W] = ~0u;
  auto All = patcher(EskFragment);
  // With every bit set, these codes must still come back as not listed, which shows that Listed
  // depends on the code and not on the switches. Several sit right at the edge of a listed run,
  // such as 59 before 60 and 151 after 150.
  for (int32_t Op : {59, 81, 82, 100, 101, 115, 130, 137, 151, 199})
    EXPECT_FALSE(All->lookupHighPrecisionSwitch(Op).Listed) << Op;
}

TEST_F(AstPatcherTest, ForcedHighBuiltInsConvertTheirOperands) {
  // sin(x) with x medium: converted under the all-built-ins switch or the
  // trig bit, left alone with both off.
  struct Case {
    uint32_t AllHigh, TrigWord;
    bool Converted;
  };
  // Code 62 is governed by word 0, bit 2, as in the switch table test, so either the option or
  // that bit alone must be enough.
  for (Case C : {Case{1, 0, true}, Case{0, 1u << 2, true}, Case{0, 0, false}}) {
    Options.words[AST_Patcher::OptAllBuiltInsHigh] = C.AllHigh;
    Switches[0] = C.TrigWord;
    TAstSymbolNode *X = sym("x", EvqTemporary, EbpMedium);
    TAstUnaryNode *Sin = unary(62, X);
    patch(EskFragment, shader({Sin}));
    if (C.Converted) {
      // The conversion is a new node placed in the operand slot with the old operand below it:
      // sin(x) becomes sin(conv(x)), and the result rises to high as well.
      TAstUnaryNode *Conv = Sin->getOperand()->getAsUnary();
      ASSERT_NE(Conv, nullptr);
      EXPECT_EQ(Conv->getOp(), EOpConvToHighp);
      EXPECT_EQ(Conv->getPrecision(), uint32_t(EbpHigh));
      EXPECT_EQ(Conv->getOperand(), X);
      EXPECT_EQ(Sin->getPrecision(), uint32_t(EbpHigh));
    } else {
      EXPECT_EQ(Sin->getOperand(), X);
      EXPECT_EQ(Sin->getPrecision(), uint32_t(EbpMedium));
    }
  }
  // The common-function switch is read from the word the compile driver
  // fills.
  Options.words[AST_Patcher::OptAllBuiltInsHigh] = 0;
  Switches[0] = 0;
  Switches[AST_Patcher::CommonFunctionWord] = 1u << 0; // abs
  TAstSymbolNode *Y = sym("y", EvqTemporary, EbpMedium);
  TAstUnaryNode *Abs = unary(83, Y);
  patch(EskFragment, shader({Abs}));
  // The operand slot no longer holds Y itself, so something was wrapped around it.
  EXPECT_NE(Abs->getOperand(), Y);
  EXPECT_EQ(Abs->getPrecision(), uint32_t(EbpHigh));
}

TEST_F(AstPatcherTest, ListedBuiltInResolvesToMediumWithoutHighVariables) {
  // High, but a uniform; like the high constant below, it does not count as a high variable, so
  // the medium temporary decides the result.
  TAstSymbolNode *U = sym("u", EvqUniform, EbpHigh);
  TAstSymbolNode *M = sym("m", EvqTemporary, EbpMedium);
  TAstSymbolNode *K = sym("k", EvqConst, EbpHigh);
  TAstAggregateNode *Clamp = aggregate(95, {U, M, K});
  patch(EskFragment, shader({Clamp}));
  EXPECT_EQ(Clamp->getPrecision(), uint32_t(EbpMedium));
  TAstUnaryNode *Conv = Clamp->getSequence()[0]->getAsUnary();
  ASSERT_NE(Conv, nullptr);
  // The call was resolved to medium, so the high uniform is converted down, while the medium
  // argument stays as it was.
  EXPECT_EQ(Conv->getOp(), EOpConvFromHighp);
  EXPECT_EQ(Conv->getOperand(), U);
  EXPECT_EQ(Conv->getPrecision(), uint32_t(EbpMedium));
  EXPECT_EQ(Clamp->getSequence()[1], M);

  // A high variable among the arguments keeps the call high: the medium
  // argument is converted up instead.
  TAstSymbolNode *H = sym("h", EvqTemporary, EbpHigh);
  TAstSymbolNode *M2 = sym("m", EvqTemporary, EbpMedium);
  TAstAggregateNode *High = aggregate(95, {H, M2});
  patch(EskFragment, shader({High}));
  EXPECT_EQ(High->getPrecision(), uint32_t(EbpHigh));
  EXPECT_EQ(High->getSequence()[0], H);
  ASSERT_NE(High->getSequence()[1]->getAsUnary(), nullptr);
  EXPECT_EQ(High->getSequence()[1]->getAsUnary()->getOp(), EOpConvToHighp);
}

TEST_F(AstPatcherTest, OutputArgumentsAndTextureResults) {
  Options.words[AST_Patcher::OptAllBuiltInsHigh] = 1;
  TAstSymbolNode *A = sym("a", EvqTemporary, EbpMedium, 1, EbtUint);
  TAstSymbolNode *B = sym("b", EvqTemporary, EbpMedium, 1, EbtUint);
  TAstSymbolNode *Carry = sym("c", EvqTemporary, EbpMedium, 1, EbtUint);
  TAstAggregateNode *Add = aggregate(116, {A, B, Carry});
  patch(EskFragment, shader({Add}));
  EXPECT_NE(Add->getSequence()[0], A);
  EXPECT_NE(Add->getSequence()[1], B);
  // The third argument receives a result, so it must remain a plain symbol; a conversion node
  // around it could not be written to. The two inputs are wrapped as usual.
  EXPECT_EQ(Add->getSequence()[2], Carry);
  EXPECT_EQ(Add->getPrecision(), uint32_t(EbpHigh));

  // A texture call takes the higher of the default and its sampler's
  // precision; the coordinate does not count.
  Options.words[AST_Patcher::OptAllBuiltInsHigh] = 0;
  // The coordinate is high in both rounds. In the first, a low sampler still gives medium, which
  // is the default winning over the sampler and the coordinate being ignored.
  for (auto [SamplerPrecision, Expected] :
       {std::pair{uint32_t(EbpLow), uint32_t(EbpMedium)},
        std::pair{uint32_t(EbpHigh), uint32_t(EbpHigh)}}) {
    TAstSymbolNode *Sampler = sym("s", EvqUniform, SamplerPrecision, 1, 6);
    TAstSymbolNode *Coord = sym("p", EvqTemporary, EbpHigh, 2);
    auto *Tex = aggregate(243, {Sampler, Coord});
    patch(EskFragment, shader({Tex}));
    EXPECT_EQ(Tex->getPrecision(), Expected);
  }
}

TEST_F(AstPatcherTest, SideEffectsOfCallsFollowTreeOrder) {
  // Returns the flags of the call and of the logical and around it, for the same function placed
  // before or after main.
  auto Build = [&](bool DefinedFirst) {
    TAstAggregateNode *F =
        function("f.", {binary(EOpAssign, sym("g", EvqGlobal, EbpHigh),
                               sym("v", EvqTemporary, EbpHigh))});
    TAstAggregateNode *Call = aggregate(EOpFunctionCall, {}, "f.");
    TAstBinaryNode *And =
        binary(EOpLogicalAnd, sym("a", EvqTemporary, 0, 1, EbtBool), Call);
    TAstAggregateNode *Main = function("main.", {And});
    TAstAggregateNode *Root = DefinedFirst ? aggregate(EOpSequence, {F, Main})
                                           : aggregate(EOpSequence, {Main, F});
    patch(EskFragment, Root);
    // The assignment to g marks the function in either order; only what the caller learns of it
    // differs.
    EXPECT_EQ(F->getPatcherFlag(), 1u);
    return std::pair{Call->getPatcherFlag(), And->getPatcherFlag()};
  };
  EXPECT_EQ(Build(true), (std::pair{1u, 1u}));
  // When main is visited first, f. has no flag yet, and nothing goes back to update the call
  // afterwards.
  EXPECT_EQ(Build(false), (std::pair{0u, 0u}));

  // An out argument marks the call; increments mark the node.
  TAstAggregateNode *Out = aggregate(EOpFunctionCall, {}, "h.");
  // The tree holds no definition of h., so the flag can come only from this qualifier.
  Out->getQualifierList().push_back(EvqOut);
  TAstUnaryNode *Inc = unary(EOpPostIncrement, sym("i", EvqTemporary, EbpHigh));
  patch(EskFragment, shader({Out, Inc}));
  EXPECT_EQ(Out->getPatcherFlag(), 1u);
  EXPECT_EQ(Inc->getPatcherFlag(), 1u);

  // A conversion keeps the side effects of what it converts.
  Options.words[AST_Patcher::OptAllBuiltInsHigh] = 1;
  TAstUnaryNode *Dec =
      unary(EOpPreDecrement, sym("j", EvqTemporary, EbpMedium));
  // The medium operand --j has to be raised to high, which puts a new node between it and the
  // built-in. The flag must travel from the decrement to the conversion and on to the built-in, or
  // the side effect would be lost from view.
  TAstBinaryNode *Min = binary(93, sym("k", EvqTemporary, EbpHigh), Dec);
  patch(EskFragment, shader({Min}));
  ASSERT_NE(Min->getRight(), Dec);
  EXPECT_EQ(Min->getRight()->getPatcherFlag(), 1u);
  EXPECT_EQ(Min->getPatcherFlag(), 1u);
}

TEST_F(AstPatcherTest, StatementsAndStructFieldsGetPrecisions) {
  // Unresolved nodes and struct fields take the default precision; a field
  // that has one keeps it.
  TSlType StructType(EbtStruct, EvqTemporary);
  auto *Fields = newPoolObject<TTypeList>();
  // Loose and Fixed are kept as pointers because the patcher is expected to write the precision
  // into the field types of the struct itself.
  auto *Loose = new TSlType(EbtFloat, EvqTemporary);
  auto *Fixed = new TSlType(EbtFloat, EvqTemporary);
  Fixed->setPrecision(EbpLow);
  Fields->push_back({Loose, 1});
  Fields->push_back({Fixed, 2});
  StructType.setStruct(Fields);
  auto *S = new TAstSymbolNode(1, "s", StructType);
  // Both symbols are built from one struct type and so refer to the same field list.
  auto *T = new TAstSymbolNode(2, "t", StructType);
  TAstBinaryNode *Copy = binary(EOpAssign, S, T);
  TAstNode *Cond = sym("c", EvqTemporary, 0, 1, EbtBool);
  auto *If =
      new TAstSelectionNode(Cond, aggregate(EOpSequence, {Copy}), nullptr);
  auto *Loop = new TAstLoopNode(nullptr, sym("d", EvqTemporary, 0, 1, EbtBool),
                                nullptr, true);
  Options.words[AST_Patcher::OptStatementPrecision] = 0;
  patch(EskFragment, shader({If, Loop}));
  EXPECT_EQ(S->getPrecision(), uint32_t(EbpMedium));
  EXPECT_EQ(Loose->getPrecision(), uint32_t(EbpMedium));
  EXPECT_EQ(Fixed->getPrecision(), uint32_t(EbpLow));
  EXPECT_EQ(If->getPrecision(), uint32_t(EbpMedium));
  EXPECT_EQ(Cond->getAsTyped()->getPrecision(), uint32_t(EbpMedium));
  // A sequence keeps the flag it was built with, so the selection has none.
  EXPECT_EQ(If->getPatcherFlag(), 0u);
  // Unlike the condition of the selection, the loop's condition is expected to stay unresolved
  // here.
  EXPECT_EQ(Loop->condition->getAsTyped()->getPrecision(), 0u);
}

TEST_F(AstPatcherTest, TemporaryTrackingPromotesFromTextureResults) {
  Options.flags[AST_Patcher::OptTrackTemporaries] = 1;
  // Precision is expected to flow through the statements in order: the high sampler makes the
  // texture call high, the call raises t, and the later read of t raises u.
  TAstSymbolNode *T = sym("t", EvqTemporary, EbpMedium, 4);
  auto *Tex = aggregate(243, {sym("s", EvqUniform, EbpHigh, 1, 6),
                              sym("p", EvqTemporary, EbpMedium, 2)});
  TAstSymbolNode *U = sym("u", EvqTemporary, EbpMedium, 4);
  // A second node for t with an id of its own, 105 against 101, so the promotion cannot depend on
  // the ids being equal.
  TAstSymbolNode *TRead = sym("t", EvqTemporary, EbpMedium, 4);
  patch(EskFragment,
        shader({binary(EOpAssign, T, Tex), binary(EOpAssign, U, TRead)}));
  EXPECT_EQ(Tex->getPrecision(), uint32_t(EbpHigh));
  EXPECT_EQ(T->getPrecision(), uint32_t(EbpHigh));
  EXPECT_EQ(TRead->getPrecision(), uint32_t(EbpHigh));
  EXPECT_EQ(U->getPrecision(), uint32_t(EbpHigh));
}

TEST_F(AstPatcherTest, CodeGeneratorSettersAreRefused) {
  auto P = patcher(EskFragment);
  // This setter is accepted, while the one after it must end in a fatal error.
  P->setFragmentLayout(1, 2, 3);
  EXPECT_THROW(P->setDeferFragCoord(true), vgpu::FatalError);
  EXPECT_EQ(P->getStage(), uint32_t(EssFragment));
  // A kind of 9 gives the vertex stage instead of an error.
  EXPECT_EQ(patcher(9)->getStage(), uint32_t(EssVertex));
  // Set before the patcher is built, so that the option is in place when the default precision is
  // asked for.
  Options.words[AST_Patcher::OptDefaultPrecisionHigh] = 1;
  EXPECT_EQ(patcher(EskVertex)->getDefaultPrecision(), uint32_t(EbpHigh));
}
