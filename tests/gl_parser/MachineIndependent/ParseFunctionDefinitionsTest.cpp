//===- ParseFunctionDefinitionsTest.cpp - Function headers and bodies -----===//
//
// Functions are declared the way the grammar does it: header, parameters,
// overload check, insertion; definitions open with the definition action and
// close with the end action.
//
//===----------------------------------------------------------------------===//
#include "ParseContextFixture.h"

#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/MachineIndependent/TypeSpec.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Drives a parse context by hand through declaring and defining functions, then compares the
// logged text, the syntax nodes and the symbol table with exact expectations. A test calls `make`
// first, since `declare` and `define` both work on the fixture's `P` and `Table`. `declare` yields
// a function that `define`, or the two definition actions called directly, then opens and closes.
// takeLog() is read between steps, so an expectation covers what was logged since the previous
// read. The call graph test needs no parse context and feeds hand-made graphs to a static search.
const TSourceLoc Pos = makeSourcePos(9, 4);

struct Param {
  const char *Name;
  TSlType Type;
};

class ParseFunctionDefinitionsTest : public ParseContextFixtureTest {
protected:
  TParseContext &make(uint32_t Version) { return makeParseContext(1, Version); }
  // Parameters go in before the overload check and the insertion because they are part of the
  // signature both depend on. The result of the insertion is ignored, which lets a test declare
  // the same signature twice and look at the log alone.
  TSlFunction *declare(const TTypeSpec &Ret, const char *Name,
                       const std::vector<Param> &Params) {
    TSlFunction *F = P->handleFunctionHeader(Ret, Name, Pos);
    // The type is copied into an object of its own, so the function does not point into Params,
    // which is a temporary in the calls below.
    for (const Param &A : Params)
      F->addParameter(
          {A.Name, static_cast<uint32_t>(strlen(A.Name)), new TSlType(A.Type)});
    P->checkOverloadConsistency(F, Pos);
    F->setUniqueId(Table->nextUniqueId());
    Table->insert(F);
    return F;
  }
  // Defines F with an empty body; returns the function node.
  TAstAggregateNode *define(TSlFunction *F, bool ReturnsValue = true) {
    // Starts as null so that the check below proves the definition action filled it in through the
    // reference.
    TAstAggregateNode *Params = nullptr;
    P->handleFunctionDefinition(F, Params, Pos);
    EXPECT_NE(Params, nullptr);
    // Stands in for a return statement, as the body is empty. It is set between the two actions
    // because the end action reads it: with false, a float function gets "function does not return
    // a value".
    P->returnValueSeen = ReturnsValue;
    return P->handleFunctionEnd(F, Params, new TAstAggregateNode(), Pos);
  }
  static TTypeSpec spec(uint32_t Basic) { return TTypeSpec::make(Basic); }

};

TEST_F(ParseFunctionDefinitionsTest, OverloadConsistency) {
  make(300);
  // Both declarations take one int, so they share a signature and differ in the return type alone.
  // The message names the type of the later one, 'int'.
  declare(spec(EbtFloat), "f", {{"a", TSlType(EbtInt, EvqIn)}});
  declare(spec(EbtInt), "f", {{"a", TSlType(EbtInt, EvqIn)}});
  EXPECT_EQ(takeLog(), "ERROR: 9:4: 'int' : overloaded functions must have "
                       "the same return type \n");

  // Same signature again, now with out against in; the report quotes the qualifier of the second
  // declaration.
  declare(spec(EbtVoid), "g", {{"x", TSlType(EbtFloat, EvqOut)}});
  declare(spec(EbtVoid), "g", {{"x", TSlType(EbtFloat, EvqIn)}});
  EXPECT_EQ(takeLog(), "ERROR: 9:4: 'in' : overloaded functions must have the "
                       "same parameter qualifiers \n");

  // Overloads by parameter type are distinct signatures; precision and the
  // return's storage are not compared.
  declare(spec(EbtFloat), "f", {{"a", TSlType(EbtFloat, EvqIn)}});
  TTypeSpec Highp = spec(EbtFloat);
  Highp.precision = EbpHigh;
  declare(Highp, "f", {{"a", TSlType(EbtFloat, EvqIn)}});
  EXPECT_EQ(takeLog(), "");

  // Array returns must agree in size.
  TTypeSpec A3 = spec(EbtFloat);
  // A3 is float[3] and A4 is a copy with the size changed to 4, so nothing but the size can cause
  // the mismatch. The message still names just the element type.
  A3.array = 1;
  A3.arraySize = 3;
  TTypeSpec A4 = A3;
  A4.arraySize = 4;
  declare(A3, "h", {});
  declare(A4, "h", {});
  EXPECT_EQ(takeLog(), "ERROR: 9:4: 'float' : overloaded functions must have "
                       "the same return type \n");
}

TEST_F(ParseFunctionDefinitionsTest, HeaderChecks) {
  make(300);
  auto *Block =
      new TSlVariable("ub", TSlType(EbtUniformBlock, EvqUniformBlock));
  Table->insert(Block);
  auto *Global = new TSlVariable("gv", TSlType(EbtFloat, EvqGlobal));
  Table->insert(Global);

  struct {
    const char *Name;
    TTypeSpec Ret;
    uint32_t Version;
    const char *Expected;
  } Cases[] = {
      {"ub", spec(EbtFloat), 300,
       "ERROR: 9:4: 'ub' : function name redefines an Uniform Buffer name \n"},
      {"gv", spec(EbtFloat), 300,
       "ERROR: 9:4: 'gv' : function name redefines a non-function global "
       "name \n"},
      {"sized", spec(EbtFloat), 300, ""},
      {"unsized", spec(EbtFloat), 300,
       "ERROR: 9:4: 'unsized' : unsized array is not allowed for function "
       "return \n"},
      {"old", spec(EbtFloat), 100,
       "ERROR: 9:4: 'old' : array is not allowed for function return \n"},
      {"q", spec(EbtFloat), 300,
       "ERROR: 9:4: 'uniform' : no qualifiers allowed for function return \n"},
  };
  // These indexes are row numbers of Cases, so reordering the table means changing them too. Row 2
  // returns float[2] under 300 and passes, row 3 has no size, row 4 is float[2] again but under
  // 100, and row 5 carries a qualifier.
  Cases[2].Ret.array = 1;
  Cases[2].Ret.arraySize = 2;
  Cases[3].Ret.array = 1;
  Cases[4].Ret.array = 1;
  Cases[4].Ret.arraySize = 2;
  Cases[5].Ret.qualifier = EvqUniform;
  for (const auto &C : Cases) {
    // The block and the global inserted above have to survive this call, as rows 0 and 1 expect
    // their names to clash.
    make(C.Version);
    TSlFunction *F = P->handleFunctionHeader(C.Ret, C.Name, Pos);
    // A rejected header still yields a function, so parsing can go on after the error.
    ASSERT_NE(F, nullptr);
    // The header leaves global scope at once; handleFunctionEnd sets the flag back to 1, as
    // DefinitionNodeAndScopes checks.
    EXPECT_EQ(P->atGlobalScope, 0);
    EXPECT_EQ(takeLog(), C.Expected) << C.Name;
  }

  // The plain name is reserved by a marker, so overloads pass.
  make(300);
  declare(spec(EbtFloat), "k", {{"a", TSlType(EbtInt, EvqIn)}});
  declare(spec(EbtFloat), "k", {{"a", TSlType(EbtFloat, EvqIn)}});
  EXPECT_EQ(takeLog(), "");
  // The lookup uses the plain name and finds a variable, not one of the two functions. The marker
  // is what keeps "k" taken while the overloads live under their own names.
  TSlSymbol *Marker = Table->getInnermostLevel()->find("k");
  ASSERT_NE(Marker, nullptr);
  ASSERT_TRUE(Marker->isVariable());
  EXPECT_TRUE(static_cast<TSlVariable *>(Marker)->isFunctionNameMarker());

  // One more level makes the innermost scope a nested one, which is what the header check objects
  // to.
  Table->push();
  P->handleFunctionHeader(spec(EbtVoid), "inner", Pos);
  EXPECT_EQ(takeLog(), "ERROR: 9:4: 'inner' : function declaration not in "
                       "global scope \n");
  Table->pop();
}

TEST_F(ParseFunctionDefinitionsTest, MainAndBodies) {
  make(300);
  // A main with both a parameter and a return type breaks two rules at once. The log is read after
  // define, so both messages must appear, in this order.
  TSlFunction *M =
      declare(spec(EbtInt), "main", {{"p", TSlType(EbtInt, EvqIn)}});
  define(M);
  EXPECT_EQ(takeLog(),
            "ERROR: 9:4: 'main' : function cannot take any parameter(s) \n"
            "ERROR: 9:4: 'int' :  main function cannot return a value\n");
  // The errors do not stop the function from being recorded as main.
  EXPECT_EQ(P->mainDefined, 1);
  EXPECT_EQ(P->mainFunction, M);

  TSlFunction *F = declare(spec(EbtVoid), "twice", {});
  define(F);
  EXPECT_EQ(takeLog(), "");
  // Again is a new object with the same signature, so the body recorded for the first function has
  // to be noticed through it.
  TSlFunction *Again = declare(spec(EbtVoid), "twice", {});
  define(Again);
  EXPECT_EQ(takeLog(), "ERROR: 9:4: 'twice' : function already has a body \n");

  TSlFunction *NoReturn = declare(spec(EbtFloat), "noret", {});
  define(NoReturn, /*ReturnsValue=*/false);
  EXPECT_EQ(takeLog(),
            "ERROR: 9:4: 'noret' : function does not return a value: \n");

  // The parameter types differ but the names share one scope, so the second "a" is a redefinition.
  TSlFunction *Dup =
      declare(spec(EbtVoid), "dup",
              {{"a", TSlType(EbtInt, EvqIn)}, {"a", TSlType(EbtFloat, EvqIn)}});
  define(Dup);
  EXPECT_EQ(takeLog(), "ERROR: 9:4: 'a' : redefinition \n");
}

TEST_F(ParseFunctionDefinitionsTest, DefinitionNodeAndScopes) {
  make(300);
  TSlFunction *F =
      declare(spec(EbtFloat), "f",
              {{"a", TSlType(EbtFloat, EvqIn)}, {"", TSlType(EbtInt, EvqIn)}});
  // Baseline for the scope checks: opening the definition adds one level for the parameters, and
  // the end action takes it away again.
  size_t Levels = Table->getLevelCount();
  TAstAggregateNode *Params = nullptr;
  P->handleFunctionDefinition(F, Params, Pos);
  EXPECT_EQ(Table->getLevelCount(), Levels + 1);
  EXPECT_EQ(P->currentFunction, F);
  EXPECT_FALSE(P->isCurrentFunctionMain());
  EXPECT_TRUE(F->isDefined());
  ASSERT_NE(Params, nullptr);
  EXPECT_EQ(Params->getOp(), EOpParameters);
  ASSERT_EQ(Params->getSequence().size(), 2u);
  TAstSymbolNode *A = Params->getSequence()[0]->getAsTyped()->getAsSymbol();
  TAstSymbolNode *Unnamed =
      Params->getSequence()[1]->getAsTyped()->getAsSymbol();
  ASSERT_TRUE(A && Unnamed);
  EXPECT_EQ(A->getName(), "a");
  // A named parameter gets a symbol with a real id. The unnamed one keeps id 0 yet still takes its
  // place in the sequence, so positions go on matching the parameter list.
  EXPECT_NE(A->getId(), 0u);
  EXPECT_EQ(Unnamed->getId(), 0u);
  EXPECT_EQ(Unnamed->getBasicType(), EbtInt);
  EXPECT_NE(Table->getInnermostLevel()->find("a"), nullptr);

  P->returnValueSeen = 1;
  P->pragmaOptimize = 0;
  P->pragmaDebug = 1;
  P->pragmaTable["p"] = "on";
  auto *Body = new TAstAggregateNode();
  TAstAggregateNode *Def = P->handleFunctionEnd(F, Params, Body, Pos);
  ASSERT_NE(Def, nullptr);
  EXPECT_EQ(Def->getOp(), EOpFunction);
  EXPECT_EQ(Def->getName(), F->getName());
  EXPECT_EQ(Def->getBasicType(), EbtFloat);
  ASSERT_EQ(Def->getSequence().size(), 2u);
  EXPECT_EQ(Def->getSequence()[0], Params);
  EXPECT_EQ(Def->getSequence()[1], Body);
  EXPECT_FALSE(Def->getFirstFlag());
  EXPECT_TRUE(Def->getSecondFlag());
  ASSERT_NE(Def->getPragmaTable(), nullptr);
  EXPECT_EQ(Def->getPragmaTable()->count("p"), 1u);
  EXPECT_EQ(Table->getLevelCount(), Levels);
  EXPECT_EQ(P->currentFunction, nullptr);
  EXPECT_EQ(P->atGlobalScope, 1);
  // Without a function the end action returns null and logs nothing.
  EXPECT_EQ(P->handleFunctionEnd(nullptr, Params, Body, Pos), nullptr);
  EXPECT_EQ(takeLog(), "");
}

TEST_F(ParseFunctionDefinitionsTest, OpaqueStructParametersAreFlattened) {
  make(300);
  // struct S { sampler2D tex[2]; float x; };
  TTypeList *Fields = newPoolObject<TTypeList>();
  auto *Tex = new TSlType(EbtSampler2D, EvqTemporary);
  Tex->setArray(true, 2);
  Tex->setNameB("tex", 3);
  auto *X = new TSlType(EbtFloat, EvqTemporary);
  X->setNameB("x", 1);
  Fields->push_back({Tex, 0});
  Fields->push_back({X, 0});
  TSlType S(EbtStruct, EvqIn);
  S.setStruct(Fields);
  S.setNameA("S", 1);
  EXPECT_TRUE(TParseContext::containsOpaqueMember(S));
  EXPECT_FALSE(TParseContext::containsOpaqueMember(*X));

  TSlFunction *F = declare(spec(EbtVoid), "use", {{"s", S}});
  // A copy is needed because opening the definition renames F when it flattens the struct.
  std::string Before = F->getName().str();
  TAstAggregateNode *Params = nullptr;
  P->handleFunctionDefinition(F, Params, Pos);
  EXPECT_EQ(takeLog(), "");
  // The struct parameter stays at index 0 and each sampler element follows as a symbol: 1 + 2 = 3.
  // The float member x gets no entry of its own.
  ASSERT_EQ(Params->getSequence().size(), 3u);
  EXPECT_EQ(Params->getSequence()[1]->getAsTyped()->getAsSymbol()->getName(),
            "s.tex[0]");
  EXPECT_EQ(Params->getSequence()[2]->getAsTyped()->getAsSymbol()->getName(),
            "s.tex[1]");
  // The member was built as EvqTemporary, so the qualifier here comes from the struct parameter.
  EXPECT_EQ(Params->getSequence()[2]->getAsTyped()->getQualifier(), EvqIn);
  EXPECT_NE(Table->getInnermostLevel()->find("s.tex[1]"), nullptr);
  EXPECT_EQ(F->getParamCount(), 3u);
  EXPECT_NE(F->getName(), Before);
  // The global level holds the function under its flattened name, with a
  // body, so that flattened calls find a defined function.
  TSlSymbol *Global =
      Table->getLevel(Table->getLevelCount() - 2)->find(F->getName());
  EXPECT_EQ(Global, F);
  EXPECT_TRUE(F->isDefined());
  // A null body is accepted; the call closes the scope opened above.
  P->handleFunctionEnd(F, Params, nullptr, Pos);
}

TEST_F(ParseFunctionDefinitionsTest, CallGraphSearch) {
  TSlType Void(EbtVoid);
  auto Fn = [&](const char *Name, bool Defined) {
    auto *F = new TSlFunction(Name, Void);
    F->setDefined(Defined);
    return F;
  };
  TSlFunction *A = Fn("a", true), *B = Fn("b", true), *C = Fn("c", false),
              *D = Fn("d", true);
  // Row {A,B}, {A,D}, {B,D} reaches D by two paths without a cycle, so a repeat visit alone must
  // not count as recursion, whereas D calling itself does. C is the one function left undefined,
  // and an empty graph reports neither.
  struct {
    std::vector<std::pair<TSlFunction *, TSlFunction *>> Edges;
    bool Cycle;
    bool Undefined;
  } const Cases[] = {
      {{{A, B}, {B, A}}, true, false},
      {{{D, D}}, true, false},
      {{{A, B}, {B, C}}, false, true},
      {{{A, B}, {A, D}, {B, D}}, false, false},
      // The search goes on with a caller's later callees once an earlier
      // one is done: the cycle and the undefined callee lie behind them.
      {{{A, B}, {A, D}, {D, A}}, true, false},
      {{{A, B}, {A, D}, {B, D}, {D, C}}, false, true},
      {{}, false, false},
  };
  for (const auto &T : Cases) {
    TCallGraph Graph;
    for (const auto &E : T.Edges)
      Graph[E.first].insert(E.second);
    // Starts as true so that an expected false shows the search wrote the result.
    bool Undefined = true;
    EXPECT_EQ(TParseContext::checkCallGraph(Graph, Undefined), T.Cycle);
    // When a cycle is found, the undefined result is left unchecked.
    if (!T.Cycle) {
      EXPECT_EQ(Undefined, T.Undefined);
    }
  }
}

} // namespace
