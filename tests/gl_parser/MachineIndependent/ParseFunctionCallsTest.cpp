//===- ParseFunctionCallsTest.cpp - Function calls ------------------------===//
//
// Call records and argument nodes are built as the grammar builds them: one
// parameter per argument with the argument's type, and an operator-less
// aggregate for two or more arguments.
//
//===----------------------------------------------------------------------===//
#include "ParseContextFixture.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/MachineIndependent/TypeSpec.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Passes hand-built calls to handleFunctionCall and checks the node that comes back, the log and
// the call graph. function enters a candidate into the symbol table, record and arguments build
// the caller's side, and call hands both over at Pos, which is why expected messages carry 4:8.
// make has to run before call, because it creates the context. An error does not always stop a
// call: depending on the rule, the result is the normal node, a constant zero or null, so tests
// check the node as well as the text.
const TSourceLoc Pos = makeSourcePos(4, 8);

class ParseFunctionCallsTest : public ParseContextFixtureTest {
protected:
  // Calls are made inside a function body.
  TParseContext &make(uint32_t Stage, uint32_t Version) {
    // makeParseContext sets the table's version but not its language, so the stage is given to the
    // table here, before a context is built over it.
    Table->setLanguage(Stage);
    makeParseContext(Stage, Version);
    P->atGlobalScope = 0;
    return *P;
  }
  // A function with the given parameter types, entered into a level.
  TSlFunction *function(const char *Name, const std::vector<TSlType> &Params,
                        int32_t Op = 0, size_t Level = 1,
                        TSlType Ret = TSlType(EbtFloat)) {
    auto *F = new TSlFunction(Name, Ret, Op);
    // Each parameter gets a type object of its own, because Params is often a temporary that ends
    // with the call while the function stays in the table.
    for (const TSlType &T : Params)
      F->addParameter({"", 0, new TSlType(T)});
    F->setUniqueId(Table->nextUniqueId());
    F->setDefined(true);
    // The fixture pushes two levels: 0 holds the built-ins and 1, the default here, the globals. A
    // refused insert fails the test at once instead of showing up later as a failed lookup.
    EXPECT_TRUE(Table->getLevel(Level)->insert(F));
    return F;
  }
  // The grammar's call record for the arguments.
  static TSlFunction *record(const char *Name,
                             const std::vector<TAstTypedNode *> &Args,
                             int32_t Op = 0) {
    // The record is never entered into the table, and its return type is void. A call node of type
    // float must therefore have taken its type from the function that was found.
    auto *F = new TSlFunction(Name, TSlType(EbtVoid), Op);
    for (TAstTypedNode *A : Args)
      F->addParameter({"", 0, new TSlType(A->getType())});
    return F;
  }
  // handleFunctionCall thus meets three shapes: null for no arguments, the bare node for one, and
  // a list for more.
  TAstNode *arguments(const std::vector<TAstTypedNode *> &Args) {
    if (Args.empty())
      return nullptr;
    if (Args.size() == 1)
      return Args[0];
    auto *List = new TAstAggregateNode();
    for (TAstTypedNode *A : Args)
      List->getSequence().push_back(A);
    return List;
  }
  // Record and nodes come from the same Args, so their number and types agree. Tests that need
  // them to differ call handleFunctionCall directly.
  TAstTypedNode *call(const char *Name,
                      const std::vector<TAstTypedNode *> &Args,
                      int32_t Op = 0) {
    return P->handleFunctionCall(record(Name, Args, Op), arguments(Args), Pos);
  }
  TAstTypedNode *constFloat(float V) {
    ConstantUnion *C = newConstantArray(1);
    C->setFConst(V);
    return Builder.buildConstant(C, TSlType(EbtFloat, EvqConst), Pos);
  }
  TAstTypedNode *constInt(int V) {
    ConstantUnion *C = newConstantArray(1);
    C->setIConst(V);
    return Builder.buildConstant(C, TSlType(EbtInt, EvqConst), Pos);
  }
  static TAstSymbolNode *sym(const char *Name, const TSlType &T,
                             uint32_t Storage = 0) {
    // Symbols made here share the id 77, so tests must tell them apart by name, type or storage
    // and not by id.
    return TAstSymbolNode::create(77, Name, T, Storage, Pos, 0);
  }
  // T is taken by value, so the caller's type stays a non-array and can be used again. Size 0
  // gives an array without a declared size.
  static TSlType arrayOf(TSlType T, int Size) {
    T.setArray(true, Size);
    return T;
  }
  // Recognises the constant 0.0 that stands in for a call that could not be resolved. N is tested
  // first because a call may also return null.
  static bool isZero(TAstTypedNode *N) {
    return N && N->getAsConstant() && N->getQualifier() == EvqConst &&
           N->getAsConstant()->getUnionArrayPointer()[0].getFConst() == 0.0f;
  }

};

TEST_F(ParseFunctionCallsTest, ResolutionIsByExactSignature) {
  make(1, 310);
  TSlFunction *F = function("f", {TSlType(EbtFloat, EvqIn)});
  // An int argument is not converted to the float parameter, so no candidate matches. The caller
  // gets a constant zero to carry on with.
  TAstTypedNode *N = call("f", {constInt(1)});
  EXPECT_EQ(takeLog(), "ERROR: 4:8: 'f' : no matching overloaded function "
                       "found \n");
  EXPECT_TRUE(isZero(N));
  EXPECT_EQ(P->errorFlag, 1);

  P->errorFlag = 0;
  TSlFunction *Caller = function("caller", {});
  // The call graph is keyed by the current function, so a caller has to be set for the edge
  // checked below.
  P->currentFunction = Caller;
  N = call("f", {sym("x", TSlType(EbtFloat, EvqTemporary))});
  EXPECT_EQ(takeLog(), "");
  TAstAggregateNode *Node = N ? N->getAsAggregate() : nullptr;
  ASSERT_NE(Node, nullptr);
  EXPECT_EQ(Node->getOp(), EOpFunctionCall);
  EXPECT_EQ(Node->getName(), F->getName());
  // The flag is set for a function found at the global level; RedefinedBuiltIns expects it clear
  // for one from the built-in level.
  EXPECT_TRUE(Node->getFirstFlag());
  EXPECT_EQ(Node->getBasicType(), EbtFloat);
  EXPECT_EQ(Node->getQualifierList(), TAstAggregateNode::TWordList{EvqIn});
  EXPECT_EQ(Node->getThirdList().size(), 1u);
  EXPECT_EQ(P->callGraph[Caller].count(F), 1u);

  // A call in a global initializer records an edge with no caller.
  P->currentFunction = nullptr;
  call("f", {sym("x", TSlType(EbtFloat, EvqTemporary))});
  EXPECT_EQ(P->callGraph[nullptr].count(F), 1u);

  // A variable of the called name is not a function.
  auto *V = new TSlVariable("v.f1", TSlType(EbtFloat));
  // The variable is entered under the mangled name that a call v(float) looks up, so the lookup
  // succeeds but finds a symbol that is not a function.
  Table->insert(V);
  EXPECT_TRUE(isZero(call("v", {constFloat(1)})));
  EXPECT_EQ(takeLog(), "ERROR: 4:8: 'v' : function name expected \n");
}

TEST_F(ParseFunctionCallsTest, LengthMethod) {
  make(1, 310);
  // A sized array gives its size as a constant, here 4. Without a size the call is an error, and
  // the result is still a constant, 0, so later code has a node to use.
  struct {
    TAstTypedNode *Array;
    uint32_t Version;
    const char *Log;
    int Value; // -1: a length node
  } Cases[] = {
      {sym("a", arrayOf(TSlType(EbtFloat), 4)), 310, "", 4},
      {sym("u", arrayOf(TSlType(EbtFloat), 0), EscUniformBlockMember), 310,
       "ERROR: 4:8: 'length' :  array must be declared with a size before "
       "using this method\n",
       0},
      {sym("b", arrayOf(TSlType(EbtFloat), 0), EscBufferBlockMember), 100,
       "ERROR: 4:8: 'length' :  array must be declared with a size before "
       "using this method\n",
       0},
  };
  for (const auto &C : Cases) {
    // A new context per case is enough, as nothing is entered into the table. The argument nodes
    // were built earlier and do not depend on the context.
    make(1, C.Version);
    TAstTypedNode *N = P->handleFunctionCall(
        new TSlFunction("length", TSlType(EbtInt), 543), C.Array, Pos);
    EXPECT_EQ(takeLog(), C.Log);
    ASSERT_NE(N->getAsConstant(), nullptr);
    EXPECT_EQ(N->getAsConstant()->getUnionArrayPointer()[0].getIConst(),
              C.Value);
  }

  // buffer B { float x; float data[]; } b;  b.data.length()
  make(1, 310);
  TTypeList *Members = newPoolObject<TTypeList>();
  Members->push_back({new TSlType(EbtFloat), 0});
  Members->push_back({new TSlType(arrayOf(TSlType(EbtFloat), 0)), 0});
  TSlType Block(EbtBufferBlock, EvqShaderStorageObject);
  Block.setStruct(Members);
  // Selects a member of b by its index. The result type is an unsized array even for member 0,
  // which is declared as a plain float, so the index alone makes the two calls below differ.
  auto Select = [&](int Member) {
    auto *B =
        new TAstBinaryNode(EOpIndexDirectStruct, arrayOf(TSlType(EbtFloat), 0));
    B->setLeft(sym("b", Block, EscBufferBlockMember));
    B->setRight(constInt(Member));
    B->setStorageClass(EscBufferBlockMember);
    return B;
  };
  // Member 1 is the last of the block, so its length is known only at run time: the result is a
  // length node of type int and not a constant.
  TAstTypedNode *Last = P->handleFunctionCall(
      new TSlFunction("length", TSlType(EbtInt), 543), Select(1), Pos);
  ASSERT_NE(Last->getAsAggregate(), nullptr);
  EXPECT_EQ(Last->getAsAggregate()->getOp(), 543);
  EXPECT_EQ(Last->getBasicType(), EbtInt);
  EXPECT_EQ(Last->getQualifier(), EvqTemporary);
  // Member 0 is not the last, so the same call gives a constant, and without a message.
  TAstTypedNode *NotLast = P->handleFunctionCall(
      new TSlFunction("length", TSlType(EbtInt), 543), Select(0), Pos);
  ASSERT_NE(NotLast->getAsConstant(), nullptr);
  EXPECT_EQ(takeLog(), "");
}

TEST_F(ParseFunctionCallsTest, BarrierPlacement) {
  TSlFunction *Main = new TSlFunction("main", TSlType(EbtVoid));
  TSlFunction *Other = new TSlFunction("other", TSlType(EbtVoid));
  // The second row breaks two rules, a return seen and flow depth 1, but only the return is
  // reported, so that check comes first. The stage 5 row breaks all three rules and is accepted,
  // so they do not bind every stage.
  struct {
    uint32_t Stage;
    TSlFunction *Current;
    bool ReturnSeen;
    uint32_t Flow;
    const char *Log;
  } const Cases[] = {
      {3, Main, false, 1,
       "ERROR: 4:8: '' :  barrier() can't be called in flow control.\n"},
      {3, Main, true, 1,
       "ERROR: 4:8: '' :  barrier() can't be at any point after a return "
       "statement\n"},
      {3, Other, false, 0,
       "ERROR: 4:8: '' :  barrier() can only be placed in the function "
       "main()\n"},
      {3, Main, false, 0, ""},
      {5, Other, true, 1, ""},
  };
  for (const auto &C : Cases) {
    // A table per case lets barrier be entered anew each time; the two pushes restore the built-in
    // and the global level.
    Table = std::make_unique<TSlSymbolTable>();
    Table->push();
    Table->push();
    make(C.Stage, 320);
    function("barrier", {}, EOpBarrier, 0, TSlType(EbtVoid));
    P->currentFunction = C.Current;
    P->returnSeen = C.ReturnSeen;
    P->flowControlDepth = C.Flow;
    TAstTypedNode *N = call("barrier", {});
    EXPECT_EQ(takeLog(), C.Log) << C.Stage << C.ReturnSeen << C.Flow;
    // A misplaced barrier is reported, yet its node is still built as usual.
    ASSERT_NE(N, nullptr);
    EXPECT_EQ(N->getAsAggregate()->getOp(), EOpBarrier);
  }
}

TEST_F(ParseFunctionCallsTest, InterpolantRules) {
  make(1, 320);
  // The type serves as the parameter of the built-in and as the element type of the array below,
  // so the calls differ in the form of the argument and not in its shape.
  TSlType In2(EbtFloat, EvqVaryingIn, 2);
  function("interpolateAtCentroid", {In2}, EOpInterpolateAtCentroid, 0,
           TSlType(EbtFloat, EvqTemporary, 2));

  auto *Swizzle =
      new TAstBinaryNode(EOpVectorSwizzle, TSlType(EbtFloat, EvqTemporary, 2));
  // The base is a varying input and the selection has the right size, so the overload is found and
  // only the component selection is at fault.
  Swizzle->setLeft(sym("v", TSlType(EbtFloat, EvqVaryingIn, 4)));
  Swizzle->setRight(new TAstAggregateNode());
  call("interpolateAtCentroid", {Swizzle});
  EXPECT_NE(takeLog().find("ERROR: 4:8: 'interpolateAtCentroid' :  component "
                           "selection cannot be used for interpolant\n"),
            std::string::npos);

  auto *Element = new TAstBinaryNode(EOpIndexDirect, In2);
  // An indexed element is a whole input and not part of one, so it is allowed. The search for
  // "interpolant" covers the wording of both messages.
  Element->setLeft(sym("arr", arrayOf(In2, 3)));
  Element->setRight(constInt(1));
  call("interpolateAtCentroid", {Element});
  EXPECT_EQ(takeLog().find("interpolant"), std::string::npos);

  // The type fits the parameter, but a temporary is not an input of the stage.
  call("interpolateAtCentroid", {sym("t", TSlType(EbtFloat, EvqTemporary, 2))});
  EXPECT_NE(takeLog().find("'interpolateAtCentroid' :  interpolant must be "
                           "varying input\n"),
            std::string::npos);
}

TEST_F(ParseFunctionCallsTest, OutArgumentsAndArrayParameters) {
  make(1, 310);
  function("h", {TSlType(EbtFloat, EvqIn), TSlType(EbtFloat, EvqOut)});
  // A constant for an out parameter gives null, not the constant zero of a failed lookup, so
  // callers must be ready for both.
  TAstTypedNode *N = call("h", {sym("a", TSlType(EbtFloat)), constFloat(2)});
  EXPECT_EQ(N, nullptr);
  EXPECT_NE(takeLog().find("ERROR: 4:8: 'Error' : Constant value cannot be "
                           "passed for 'out' or 'inout' parameters. \n"),
            std::string::npos);

  P->errorFlag = 0;
  N = call("h", {sym("a", TSlType(EbtFloat)), sym("b", TSlType(EbtFloat))});
  ASSERT_NE(N, nullptr);
  EXPECT_EQ(takeLog(), "");
  // The list has one qualifier per parameter, in parameter order, taken from the declared
  // function.
  EXPECT_EQ(N->getAsAggregate()->getQualifierList(),
            (TAstAggregateNode::TWordList{EvqIn, EvqOut}));

  // Mangled names do not carry every dimension, so the call reaches the
  // dimension checks.
  auto Dims = [](std::vector<uint32_t> D) {
    TSlType T(EbtFloat, EvqIn);
    // The array size is the first dimension alone; the whole list, such as 2 and 3, goes into the
    // array sizes set below.
    T.setArray(true, static_cast<int>(D[0]));
    auto *L = newPoolObject<TArraySizes>();
    for (uint32_t X : D)
      L->push_back(X);
    T.setArraySizes(L);
    return T;
  };
  // The second case has equal counts but 3 against 4 in the last dimension; the third has two
  // dimensions against three. Each gets its own message.
  struct {
    std::vector<uint32_t> Param, Arg;
    const char *Log;
  } const Cases[] = {
      {{2, 3}, {2, 3}, ""},
      {{2, 3},
       {2, 4},
       "ERROR: 4:8: 'Error' : array parameters dimension size mismatches. \n"},
      {{2, 3},
       {2, 3, 1},
       "ERROR: 4:8: 'Error' : array parameters dimension mismatches. \n"},
  };
  for (const auto &C : Cases) {
    Table = std::make_unique<TSlSymbolTable>();
    Table->push();
    Table->push();
    make(1, 310);
    TSlFunction *F = function("g", {Dims(C.Param)});
    TAstTypedNode *Arg = sym("x", Dims(C.Arg));
    auto *Record = new TSlFunction("g", TSlType(EbtVoid));
    // The record takes the parameter's dimensions while the node keeps those of the argument. The
    // lookup thus finds g, and the mismatch is left for the dimension checks; the call node is
    // returned even then.
    Record->addParameter({"", 0, new TSlType(Dims(C.Param))});
    ASSERT_EQ(Record->getName(), F->getName());
    EXPECT_NE(P->handleFunctionCall(Record, Arg, Pos), nullptr);
    EXPECT_EQ(takeLog(), C.Log);
  }
}

TEST_F(ParseFunctionCallsTest, RedefinedBuiltIns) {
  // A user "texture" overload in ESSL 3.x.
  make(1, 310);
  // The overload goes into the global level, and no built-in texture is in this table, so the
  // refusal cannot rest on finding one there.
  function("texture", {TSlType(EbtFloat, EvqIn)});
  TAstTypedNode *N = call("texture", {constFloat(1)});
  EXPECT_NE(N, nullptr);
  EXPECT_EQ(takeLog(), "ERROR: 4:8: 'texture' :  can't redefine/overload "
                       "built-in functions!\n");

  // A built-in the device left without an operator, in ESSL 1.00.
  Table = std::make_unique<TSlSymbolTable>();
  Table->push();
  Table->push();
  make(1, 100);
  // Operator 0 at level 0 makes this a built-in without an operation. The call is reported, but it
  // still gives a function call node, with the first flag clear.
  function("unsupported", {TSlType(EbtFloat, EvqIn)}, 0, 0);
  N = call("unsupported", {constFloat(1)});
  ASSERT_NE(N, nullptr);
  EXPECT_EQ(N->getAsAggregate()->getOp(), EOpFunctionCall);
  EXPECT_FALSE(N->getAsAggregate()->getFirstFlag());
  EXPECT_EQ(takeLog(), "ERROR: 4:8: 'unsupported' :  can't redefine built-in "
                       "functions!\n");
}

TEST_F(ParseFunctionCallsTest, TexelOffsetMustBeConstant) {
  make(1, 310);
  TSlType S2D(EbtSampler2D, EvqIn);
  TSlType V2(EbtFloat, EvqIn, 2);
  TSlType I2(EbtInt, EvqIn, 2);
  TSlFunction *F = function("textureOffset", {S2D, V2, I2}, 300, 0,
                            TSlType(EbtFloat, EvqTemporary, 4));
  // Parameters count from zero, so 2 is the ivec2 offset after the sampler and the coordinate.
  F->setConstantOffsetParam(2);
  // Only the qualifier varies, so each call resolves to the same overload and the offset rule
  // alone decides.
  auto Offset = [&](uint32_t Q) { return sym("o", TSlType(EbtInt, Q, 2)); };
  call("textureOffset",
       {sym("s", TSlType(EbtSampler2D, EvqUniform)),
        sym("uv", TSlType(EbtFloat, EvqTemporary, 2)), Offset(EvqConst)});
  EXPECT_EQ(takeLog().find("offset must be constant"), std::string::npos);
  call("textureOffset",
       {sym("s", TSlType(EbtSampler2D, EvqUniform)),
        sym("uv", TSlType(EbtFloat, EvqTemporary, 2)), Offset(EvqTemporary)});
  EXPECT_NE(takeLog().find("'textureOffset' :  offset must be constant\n"),
            std::string::npos);
  // A built-in that allows a variable offset asks for GL_EXT_gpu_shader5.
  F->setNonConstantOffsetFlag(1);
  call("textureOffset",
       {sym("s", TSlType(EbtSampler2D, EvqUniform)),
        sym("uv", TSlType(EbtFloat, EvqTemporary, 2)), Offset(EvqTemporary)});
  std::string Log = takeLog();
  EXPECT_NE(Log.find("GL_EXT_gpu_shader5"), std::string::npos) << Log;
  EXPECT_NE(Log.find("offset must be constant"), std::string::npos);
}

TEST_F(ParseFunctionCallsTest, ImageChecks) {
  make(1, 310);
  // The format is kept in an auxiliary word of the type, where 0 means that no layout format was
  // given, as the first case shows.
  auto Image = [](uint32_t Basic, uint32_t Format, bool RO, bool WO) {
    TSlType T(Basic, EvqUniform);
    T.setAuxWord12(Format);
    if (RO)
      T.setQualifierFlag(EmqReadOnly);
    if (WO)
      T.setQualifierFlag(EmqWriteOnly);
    return T;
  };
  // With neither flag the image is read and written: format 3 is accepted for that and format 1 is
  // not. A format must also suit the basic type, so 1 fits a float image but is a mismatch on an
  // int image.
  struct {
    int32_t Op;
    TSlType Type;
    const char *Log;
  } const Cases[] = {
      {EOpImageLoad1D, Image(EbtImage2D, 0, true, false),
       "ERROR: 4:8: '' : all images have to define layout format \n"},
      {EOpImageLoad1D, Image(EbtImage2D, 1, true, false), ""},
      {EOpImageLoad1D, Image(EbtImage2D, 3, false, false), ""},
      {EOpImageLoad1D, Image(EbtImage2D, 1, false, false),
       "ERROR: 4:8: '' : unsupported format on read/write image \n"},
      {EOpImageStore1D, Image(EbtImage2D, 1, true, false),
       "ERROR: 4:8: '' : invalid store on RO image \n"},
      {EOpImageLoad1D, Image(EbtImage2D, 1, false, true),
       "ERROR: 4:8: '' : invalid load on WO image \n"},
      {EOpImageAtomicAdd, Image(EbtIImage2D, 9, true, false),
       "ERROR: 4:8: '' : invalid atomic op on WO or RO image \n"},
      {EOpImageStore1D, Image(EbtIImage2D, 1, false, true),
       "ERROR: 4:8: '' : image layout format and type mismatch \n"},
      {EOpImageStore1D, Image(EbtUImage2D, 10, false, true), ""},
      {EOpImageStore1D, Image(EbtImage2D, 6, false, true),
       "ERROR: 4:8: '' : image layout format and type mismatch \n"},
  };
  for (const auto &C : Cases) {
    // The check needs just the operator and the type, so it is called directly, without a symbol
    // or an overload.
    P->checkImageCall(C.Op, C.Type, Pos);
    EXPECT_EQ(takeLog(), C.Log) << C.Op << " " << C.Type.getAuxWord12();
  }
}

TEST_F(ParseFunctionCallsTest, OpaqueStructArgumentsMatchFlattenedDefinition) {
  make(1, 310);
  // struct S { sampler2D tex[2]; float x; };
  TTypeList *Fields = newPoolObject<TTypeList>();
  auto *Tex = new TSlType(EbtSampler2D, EvqTemporary);
  Tex->setArray(true, 2);
  // The second argument is the length of the name: 3 for "tex", 1 for "x".
  Tex->setNameB("tex", 3);
  auto *X = new TSlType(EbtFloat, EvqTemporary);
  X->setNameB("x", 1);
  Fields->push_back({Tex, 0});
  Fields->push_back({X, 0});
  TSlType S(EbtStruct, EvqIn);
  S.setStruct(Fields);
  S.setNameA("S", 1);

  // void use(S s) { }
  TSlFunction *F =
      P->handleFunctionHeader(TTypeSpec::make(EbtVoid), "use", Pos);
  // The parameter has to be added before the consistency check and the insert, since the mangled
  // name is made from the parameters.
  F->addParameter({"s", 1, new TSlType(S)});
  P->checkOverloadConsistency(F, Pos);
  F->setUniqueId(Table->nextUniqueId());
  Table->insert(F);
  TAstAggregateNode *Params = nullptr;
  P->handleFunctionDefinition(F, Params, Pos);
  P->handleFunctionEnd(F, Params, nullptr, Pos);
  // The definition must be silent, or the call below would be checked against a broken function.
  ASSERT_EQ(takeLog(), "");

  TSlType Uniform(S);
  // The copy turns into a uniform while S stays an in parameter; the lookup must match despite the
  // differing qualifiers.
  Uniform.setQualifier(EvqUniform);
  auto *Caller = new TSlFunction("main", TSlType(EbtVoid));
  P->currentFunction = Caller;
  TAstTypedNode *N = call("use", {sym("u", Uniform)});
  EXPECT_EQ(takeLog(), "");
  ASSERT_NE(N, nullptr);
  TAstAggregateNode *Node = N->getAsAggregate();
  ASSERT_NE(Node, nullptr);
  EXPECT_EQ(Node->getName(), F->getName());
  // The struct argument is followed by one sampler for each element of tex, 1 + 2 = 3 nodes, so
  // the call has the same shape as the flattened definition.
  ASSERT_EQ(Node->getSequence().size(), 3u);
  for (size_t I = 1; I < 3; ++I)
    EXPECT_EQ(Node->getSequence()[I]->getAsTyped()->getBasicType(),
              EbtSampler2D);
  // The edge from main has to lead to the defined use; a call expanded or named in another way
  // would not reach it.
  bool Undefined = false;
  EXPECT_FALSE(TParseContext::checkCallGraph(P->callGraph, Undefined));
  EXPECT_FALSE(Undefined);
}

TEST_F(ParseFunctionCallsTest, ConstructorsAndFetchRate) {
  make(1, 310);
  // The grammar gives a constructor record the constructed type.
  auto *Vec2 = new TSlFunction("vec2", TSlType(EbtFloat, EvqTemporary, 2),
                               EOpConstructVec2);
  // No vec2 is entered into the table: the operator marks the record as a constructor, and the
  // result type comes from the record itself.
  Vec2->addParameter({"", 0, new TSlType(EbtFloat, EvqConst)});
  Vec2->addParameter({"", 0, new TSlType(EbtFloat, EvqConst)});
  TAstTypedNode *N = P->handleFunctionCall(
      Vec2, arguments({constFloat(1), constFloat(2)}), Pos);
  ASSERT_NE(N, nullptr);
  EXPECT_EQ(N->getBasicType(), EbtFloat);
  EXPECT_EQ(N->getSize(), 2);
  EXPECT_EQ(takeLog(), "");
  // A constructor without an argument node gives null and raises errorFlag.
  EXPECT_EQ(P->handleFunctionCall(
                new TSlFunction("vec2", TSlType(EbtVoid), EOpConstructVec2),
                nullptr, Pos),
            nullptr);
  EXPECT_EQ(P->errorFlag, 1);

  P->fragmentLayout.fetchRateEnabled = 1;
  // interpolateAtSample is not in this table either, so the log may hold a lookup error as well,
  // and the test searches for the message instead of comparing the whole text.
  call("interpolateAtSample", {constFloat(1)});
  EXPECT_NE(
      takeLog().find("ERROR: 4:8: 'interpolateAtSample' : "
                     "interpolateAtSample cannot be used with "
                     "GL_VORX_shader_framebuffer_fetch_rate extension \n"),
      std::string::npos);

  // Null records and missing argument nodes give no node.
  EXPECT_EQ(P->handleFunctionCall(nullptr, constFloat(1), Pos), nullptr);
  // The record promises one parameter but no node comes with it, so the two disagree and the call
  // is given up.
  auto *Record = record("f", {constFloat(1)});
  EXPECT_EQ(P->handleFunctionCall(Record, nullptr, Pos), nullptr);
}

TEST_F(ParseFunctionCallsTest, AtomicMemoryArguments) {
  make(5, 310);
  TSlType U(EbtUint, EvqInOut);
  function("atomicAdd", {U, TSlType(EbtUint, EvqIn)}, EOpAtomicAdd, 0,
           TSlType(EbtUint));
  // Makes a fresh data node for each call, so no node ends up in two trees.
  auto Value = [] {
    return TAstSymbolNode::create(5, "d", TSlType(EbtUint), 0, Pos, 0);
  };
  // Builds buf[0]. The buffer storage is given to buf alone, so the element has to be judged by
  // the variable it is taken from.
  auto *Member = new TAstBinaryNode(EOpIndexDirect, TSlType(EbtUint));
  Member->setLeft(
      sym("buf", arrayOf(TSlType(EbtUint), 4), EscBufferBlockMember));
  Member->setRight(constInt(0));
  struct {
    TAstTypedNode *Target;
    bool Reported;
  } const Cases[] = {
      {sym("s", TSlType(EbtUint), EscShared), false},
      {sym("b", TSlType(EbtUint), EscBufferBlockMember), false},
      {Member, false},
      {sym("t", TSlType(EbtUint)), true},
  };
  for (const auto &C : Cases) {
    call("atomicAdd", {C.Target, Value()});
    // Comparing the search result with Reported checks both directions: the message appears for
    // the plain variable t and stays away for shared and buffer targets.
    EXPECT_EQ(takeLog().find("'atomicAdd' :  atomic memory function argument "
                             "is not shared/SSBO variable\n") !=
                  std::string::npos,
              C.Reported);
  }
}

} // namespace
