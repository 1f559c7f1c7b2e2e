//===- GrammarDeclarationActionsTest.cpp - Declarations and whole units ---===//
//
// Prototypes, parameters, variable declarators, function definitions and
// the translation unit, driven through the preprocessor, the scanner and the
// parser of both grammars over a real parse context. Whole shaders are
// compared with the expected tree dumps in golden/*.ast; run with
// VGLC_UPDATE_GOLDEN=1 to rewrite them from the current output.
//
//===----------------------------------------------------------------------===//
#include "../../MachineIndependent/SemanticFixture.h"

#include "gl_parser/MachineIndependent/AstOperator.h"
#include "gl_parser/MachineIndependent/TreeDump.h"
#include "gl_parser/Preprocessor/Grammar/GrammarActions.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl100.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl3.h"

#include "WholeSourceParse.h"

#include "ConformanceCases.h"
#include "GoldenFile.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

class DeclarationParseTest : public SemanticTest {
protected:
  // Preprocesses and parses Source with the grammar of its version; returns
  // the log of the parse.
  std::string parse(const char *Source, bool Essl3) {
    Failed = parseWholeSource(Essl3, *P, Source) != 0;
    return takeLog();
  }
  // A new symbol table with its built-in and global level.
  void fresh() {
    P.reset();
    Table = std::make_unique<TSlSymbolTable>();
    Table->push();
    Table->push();
    make(0, 300);
  }
  std::string parse(bool Essl3, const char *Body) {
    std::string Text = Essl3 ? std::string("#version 300 es\n") + Body : Body;
    return Essl3 ? parse3(Text.c_str()) : parse100(Text.c_str());
  }
  std::string parse3(const char *Source, uint32_t Stage = 0,
                     uint32_t Version = 300) {
    make(Stage, Version);
    return parse(Source, true);
  }
  std::string parse100(const char *Source, uint32_t Stage = 0) {
    make(Stage, 100);
    return parse(Source, false);
  }
  static std::string dump(TAstNode *Root) {
    TInfoSinkPair Sinks;
    dumpTree(Sinks, Root);
    return Sinks.debug.getText();
  }
  TSlFunction *function(const char *Mangled) {
    TSlSymbol *S = Table->find(Mangled);
    return S && S->isFunction() ? static_cast<TSlFunction *>(S) : nullptr;
  }

  bool Failed = false;
};

TEST_F(DeclarationParseTest, PrototypeAndParameterMessages) {
  struct Case {
    bool Essl3;
    const char *Source;
    const char *Log;
  } const Cases[] = {
      // (void) declares no parameter; a later void is refused and dropped.
      {true, "#version 300 es\nvoid f(void);\nvoid g(int a, void);\n",
       "ERROR: 0:3: 'void' : cannot be an argument type except for '(void)' "
       "\n"},
      {false, "void f(void);\nvoid g(int a, void);\n",
       "ERROR: 0:2: 'void' : cannot be an argument type except for '(void)' "
       "\n"},
      // A named void parameter is reported, then dropped silently.
      {true, "#version 300 es\nvoid f(void x);\n",
       "ERROR: 0:2: 'x' : illegal use of type 'void' \n"},
      {false, "void f(void x);\n",
       "ERROR: 0:1: 'x' : illegal use of type 'void' \n"},
      // ESSL 1.00 refuses a repeated prototype; ESSL 3.x accepts it.
      {false, "void f();\nvoid f();\n",
       "ERROR: 0:2: 'f' : duplicated function declarations. \n"},
      {true, "#version 300 es\nvoid f();\nvoid f();\n", ""},
      {true, "#version 300 es\nfloat f();\nint f();\n",
       "ERROR: 0:3: 'int' : overloaded functions must have the same return "
       "type \n"},
      {false, "void h(in float x);\nvoid h(out float x);\n",
       "ERROR: 0:2: 'out' : overloaded functions must have the same "
       "parameter qualifiers \n"
       "ERROR: 0:2: 'h' : duplicated function declarations. \n"},
      {false, "void f(const out float x);\n",
       "ERROR: 0:1: 'const' : qualifier not allowed with  out\n"},
      {false, "void f(const inout float);\n",
       "ERROR: 0:1: 'const' : qualifier not allowed with  inout\n"},
      {true, "#version 300 es\nvoid f(float gl_x);\n",
       "ERROR: 0:2: 'gl_x' : reserved built-in name \n"},
      // Arrays of arrays need 3.10, whichever side the dimensions stand.
      {true, "#version 300 es\nvoid f(float[2] a[3]);\n",
       "ERROR: 0:2: 'array of float' : cannot declare arrays of arrays \n"
       "ERROR: 0:2: 'array of float' : cannot declare arrays of arrays \n"},
      {true, "#version 300 es\nvoid f(float a[2][3]);\n",
       "ERROR: 0:2: '' : multi-dimension array not supported \n"},
      {false, "void f(float a[0]);\n",
       "ERROR: 0:1: '' : array size must be a positive integer \n"},
  };
  for (const Case &C : Cases) {
    fresh();
    std::string Log = C.Essl3 ? parse3(C.Source) : parse100(C.Source);
    EXPECT_EQ(Log, C.Log) << C.Source;
  }
}

TEST_F(DeclarationParseTest, FunctionRecordsAndParameterTypes) {
  // f(void) has no parameter; g keeps a when the void after it is dropped.
  parse3("#version 300 es\nvoid f(void);\nvoid g(int a, void);\n"
         "void h(float b[3], int);\n");
  ASSERT_NE(function("f."), nullptr);
  TSlFunction *G = function("g.i1");
  ASSERT_NE(G, nullptr);
  ASSERT_EQ(G->getParamCount(), 1u);
  EXPECT_EQ(llvm::StringRef(G->getParameters()[0].name,
                            G->getParameters()[0].nameLength),
            "a");
  // ESSL 3.x: an unqualified parameter is an input; an array parameter
  // carries its size and a one-entry dimension list; an unnamed parameter
  // has no name.
  EXPECT_EQ(G->getParameters()[0].type->getQualifier(), uint32_t(EvqIn));
  TSlFunction *H = nullptr;
  for (const auto &Entry : *Table->getLevel(1))
    if (Entry.second->isFunction() && Entry.second->getPlainName() == "h")
      H = static_cast<TSlFunction *>(Entry.second);
  ASSERT_NE(H, nullptr);
  ASSERT_EQ(H->getParamCount(), 2u);
  const TSlType &B = *H->getParameters()[0].type;
  EXPECT_TRUE(B.isArray());
  EXPECT_EQ(B.getArraySize(), 3);
  ASSERT_NE(B.getArraySizes(), nullptr);
  EXPECT_EQ(*B.getArraySizes(), TArraySizes({3}));
  EXPECT_EQ(B.getQualifier(), uint32_t(EvqIn));
  EXPECT_EQ(H->getParameters()[1].name, nullptr);
  EXPECT_EQ(H->getParameters()[1].type->getQualifier(), uint32_t(EvqIn));
  // Each closed prototype took the next unique id.
  EXPECT_GT(H->getUniqueId(), G->getUniqueId());

  // ESSL 1.00: the parameter qualifier, const in as the read-only code, an
  // absent qualifier as in; the array size of a parameter.
  fresh();
  EXPECT_EQ(parse100("void k(float a, out int b, inout vec2 c, const float "
                     "d, const in float e, float f[4]);\n"),
            "");
  TSlFunction *K = nullptr;
  for (const auto &Entry : *Table->getLevel(1))
    if (Entry.second->isFunction())
      K = static_cast<TSlFunction *>(Entry.second);
  ASSERT_NE(K, nullptr);
  ASSERT_EQ(K->getParamCount(), 6u);
  const uint32_t Expected[] = {
      EvqIn, EvqOut, EvqInOut, EvqConstReadOnly, EvqConstReadOnly, EvqIn};
  for (size_t I = 0; I < 6; ++I)
    EXPECT_EQ(K->getParameters()[I].type->getQualifier(), Expected[I]) << I;
  EXPECT_EQ(K->getParameters()[5].type->getArraySize(), 4);
  // ESSL 1.00 leaves the outside-function flag clear after a prototype,
  // ESSL 3.x sets it again.
  EXPECT_EQ(P->atGlobalScope, 0);
  fresh();
  parse3("#version 300 es\nvoid f();\n");
  EXPECT_EQ(P->atGlobalScope, 1);
}

TEST_F(DeclarationParseTest, ParameterQualifierRecordsAndSamplers) {
  TGrammarActions A(*P, false);
  TPublicType Float;
  A.typeKeyword(Float, loc(), EbtFloat, 1, 1, false);
  Float.declaredPrecision = EbpMedium;
  Float.precision = EbpMedium;

  // The type specifier of a parameter keeps high precision, else takes its
  // storage class's setting (high when the request sets none).
  TPublicType Spec = Float;
  A.parameterTypeSpecifier(Spec);
  EXPECT_EQ(Spec.precision, uint16_t(EbpHigh));

  // A record without precision leaves both precisions; its storage and
  // precise flag are applied.
  TGrammarActions::TParamValue Param = A.unnamedParameter(Float);
  TPublicType Record = Float;
  Record.storage = EvqOut;
  Record.precise = 1;
  Record.precision = EbpUndefined;
  Record.declaredPrecision = EbpUndefined;
  A.qualifiedParameter(Param, Record);
  EXPECT_EQ(Param.type->getQualifier(), uint32_t(EvqOut));
  EXPECT_TRUE(Param.type->getFlagByte1());
  EXPECT_EQ(Param.type->getPrecision(), uint32_t(EbpMedium));
  EXPECT_EQ(Param.type->getDeclaredPrecision(), uint32_t(EbpMedium));
  // A written low precision: the declared one as written, the effective one
  // from the storage class.
  Param = A.unnamedParameter(Float);
  Record.precision = EbpLow;
  Record.declaredPrecision = EbpLow;
  A.qualifiedParameter(Param, Record);
  EXPECT_EQ(Param.type->getDeclaredPrecision(), uint32_t(EbpLow));
  EXPECT_EQ(Param.type->getPrecision(), uint32_t(EbpHigh));
  EXPECT_EQ(takeLog(), "");

  // Opaque types cannot be written back, in either language; the parameter
  // stays.
  TPublicType Sampler = Float;
  Sampler.basicType = EbtSampler2D;
  Param = A.namedParameter(Sampler, loc(), "s");
  Record.typeLine = makeSourcePos(4, 2);
  A.qualifiedParameter(Param, Record);
  EXPECT_EQ(
      takeLog(),
      "ERROR: 4:2: 'sampler2D' : samplers cannot be output parameters \n");
  EXPECT_EQ(Param.type->getQualifier(), uint32_t(EvqOut));
  // An array of samplers is a valid parameter.
  Param = A.namedArrayParameter(Sampler, loc(), "ss", A.newSizeList(2));
  EXPECT_EQ(takeLog(), "");
  EXPECT_EQ(Param.type->getArraySize(), 2);
  make(1, 100);
  TGrammarActions A100(*P, true);
  Param = A100.namedParameter(Sampler, loc(), "s");
  A100.essl100Parameter(Param, loc(), EvqInOut);
  EXPECT_EQ(takeLog(),
            line("sampler2D", "samplers cannot be output parameters"));
  EXPECT_EQ(Param.type->getQualifier(), uint32_t(EvqInOut));
  // The const form has no sampler check.
  TPublicType Const;
  A100.constParameterQualifier(Const, loc());
  EXPECT_EQ(Const.storage, uint32_t(EvqConst));
  EXPECT_EQ(Const.basicType, uint32_t(EbtVoid));
  Param = A100.namedParameter(Sampler, loc(), "s");
  A100.essl100ConstParameter(Param, loc(), Const, EvqIn);
  EXPECT_EQ(takeLog(), "");
  EXPECT_EQ(Param.type->getQualifier(), uint32_t(EvqConstReadOnly));
}

TEST_F(DeclarationParseTest, VariableDeclaratorMessages) {
  struct Case {
    bool Essl3;
    uint32_t Version;
    const char *Source;
    const char *Log;
  } const Cases[] = {
      {true, 300, "#version 300 es\nfloat[] e;\n",
       "ERROR: 0:2: '' : Invalid empty array declaration, must followed by an "
       "initializer \n"},
      {true, 300, "#version 300 es\nfloat u[];\n",
       "ERROR: 0:2: '' : input array without size supported for Tessellation "
       "shaders only \n"},
      {true, 300, "#version 300 es\nfloat[];\n",
       "ERROR: 0:2: '' : Unnamed unsized array declaration is not allowed! \n"},
      {true, 300, "#version 300 es\nfloat[2] a[3];\n",
       "ERROR: 0:2: 'array of float' : cannot declare arrays of arrays \n"},
      {true, 300, "#version 300 es\nfloat a[2] = 1.0;\n",
       "ERROR: 0:2: '' :  the initializer is not a valid array \n"},
      {true, 300, "#version 300 es\nfloat a;\nint a;\nfloat b[2], b[3];\n",
       "ERROR: 0:3: 'a' : redefinition \n"
       "ERROR: 0:4: 'b' : redeclaration of array with size \n"},
      {true, 310, "#version 310 es\nfloat[2] a[3];\n", ""},
      {false, 100, "float a[];\n",
       "ERROR: 0:1: 'a' : Non-zero positive array size needs to be specified "
       "\n"},
      {false, 100, "float a[], b[2];\nfloat c[-1];\n",
       "ERROR: 0:1: 'a' : Non-zero positive array size needs to be specified "
       "\n"
       "ERROR: 0:2: '' : array size must be a positive integer \n"},
      {false, 100, "void v;\n",
       "ERROR: 0:1: 'v' : illegal use of type 'void' \n"},
  };
  for (const Case &C : Cases) {
    fresh();
    std::string Log =
        C.Essl3 ? parse3(C.Source, 0, C.Version) : parse100(C.Source);
    EXPECT_EQ(Log, C.Log) << C.Source;
  }
}

TEST_F(DeclarationParseTest, DeclaredShapes) {
  // Declarator dimensions come before the type's own.
  parse3("#version 310 es\nfloat[2] a[3];\nfloat[] e;\n", 0, 310);
  ASSERT_NE(variable("a"), nullptr);
  EXPECT_EQ(*variable("a")->getType().getArraySizes(), TArraySizes({3, 2}));
  // Reported, still declared.
  EXPECT_NE(variable("e"), nullptr);

  // Unsized arrays take their initializer's size, in a list too; a plain
  // declarator after an initialized array stays a plain variable.
  fresh();
  EXPECT_EQ(parse3("#version 300 es\nfloat w[] = float[](1.0, 2.0);\n"
                   "float x, y[] = float[](1.0), z;\n"
                   "float p, q[2] = float[2](1.0, 2.0), r;\n"),
            "");
  EXPECT_EQ(variable("w")->getType().getArraySize(), 2);
  EXPECT_EQ(variable("y")->getType().getArraySize(), 1);
  EXPECT_FALSE(variable("x")->getType().isArray());
  EXPECT_FALSE(variable("z")->getType().isArray());
  EXPECT_EQ(variable("q")->getType().getArraySize(), 2);
  EXPECT_FALSE(variable("r")->getType().isArray());

  // A later declarator of an array-typed list takes the initializer's type
  // and keeps the list's storage.
  fresh();
  EXPECT_EQ(parse3("#version 300 es\nfloat[2] s, t = float[2](1.0, 2.0);\n"),
            "");
  ASSERT_NE(variable("t"), nullptr);
  EXPECT_EQ(variable("t")->getType().getArraySize(), 2);
  EXPECT_EQ(variable("t")->getType().getQualifier(), uint32_t(EvqGlobal));

  // Nothing is declared after the unsized-array refusals.
  fresh();
  parse3("#version 300 es\nfloat u[];\n");
  EXPECT_EQ(variable("u"), nullptr);
  fresh();
  parse100("float a[];\n");
  EXPECT_EQ(variable("a"), nullptr);
}

// A type is built over several reductions while other values come and go
// above it on the parser's stack: precision before type, a qualifier before
// a structure whose members are parsed in between, a type that goes on to
// later declarators.
TEST_F(DeclarationParseTest, TypesKeepTheirPartsAcrossReductions) {
  EXPECT_EQ(parse100("attribute highp vec4 a;\n"
                     "uniform lowp float u[2], w;\n"
                     "void f() { mediump float m[3]; }\n"),
            "");
  ASSERT_NE(variable("a"), nullptr);
  EXPECT_EQ(variable("a")->getType().getDeclaredPrecision(), uint32_t(EbpHigh));
  EXPECT_EQ(variable("a")->getType().getQualifier(), uint32_t(EvqAttribute));
  for (const char *Name : {"u", "w"}) {
    ASSERT_NE(variable(Name), nullptr) << Name;
    EXPECT_EQ(variable(Name)->getType().getDeclaredPrecision(),
              uint32_t(EbpLow))
        << Name;
    EXPECT_EQ(variable(Name)->getType().getQualifier(), uint32_t(EvqUniform))
        << Name;
  }
  EXPECT_EQ(variable("u")->getType().getArraySize(), 2);
  EXPECT_FALSE(variable("w")->getType().isArray());

  fresh();
  EXPECT_EQ(parse3("#version 300 es\n"
                   "precision mediump float;\n"
                   "uniform highp struct S { lowp vec3 c; float d[2]; } s, t;\n"
                   "out lowp vec4 o;\n"
                   "void main() { o = vec4(s.c, t.d[1]); }\n",
                   1),
            "");
  for (const char *Name : {"s", "t"}) {
    ASSERT_NE(variable(Name), nullptr) << Name;
    const TSlType &T = variable(Name)->getType();
    EXPECT_EQ(T.getQualifier(), uint32_t(EvqUniform)) << Name;
    ASSERT_NE(T.getStruct(), nullptr) << Name;
    EXPECT_EQ(T.getStruct()->size(), 2u) << Name;
  }
  ASSERT_NE(variable("o"), nullptr);
  EXPECT_EQ(variable("o")->getType().getQualifier(), uint32_t(EvqFragOut));
  EXPECT_EQ(variable("o")->getType().getDeclaredPrecision(), uint32_t(EbpLow));
}

TEST_F(DeclarationParseTest, StageInputAndOutputArrays) {
  auto Vec4 = [](TGrammarActions &A, uint32_t Storage) {
    TPublicType T;
    A.typeKeyword(T, loc(), EbtFloat, 4, 1, false);
    T.storage = Storage;
    return T;
  };
  // Geometry inputs after layout(triangles) in: size 3 from the layout, a
  // written size must agree.
  make(2, 310);
  P->geometryLayout.inputPrimitive = 4;
  {
    TGrammarActions A(*P, false);
    TPublicType In = Vec4(A, EvqInput);
    A.unsizedIOArrayVariable(In, loc(), "p", loc());
    ASSERT_NE(variable("p"), nullptr);
    EXPECT_EQ(variable("p")->getType().getArraySize(), 3);
    ASSERT_FALSE(P->interfaceVariables.empty());
    EXPECT_EQ(P->interfaceVariables.back(), variable("p"));
    EXPECT_EQ(takeLog(), "");
    In = Vec4(A, EvqInput);
    A.sizedArrayVariable(In, loc(), "q", A.newSizeList(4), true);
    EXPECT_EQ(takeLog(), line("", "input/output array size doesn't match "
                                  "with layout declaration"));
    // Declared with the written size.
    ASSERT_NE(variable("q"), nullptr);
    EXPECT_EQ(variable("q")->getType().getArraySize(), 4);
  }
  // Before the input layout: the unsized input waits for its size, the sized
  // one for its check.
  fresh();
  make(2, 310);
  {
    TGrammarActions A(*P, false);
    TPublicType In = Vec4(A, EvqInput);
    A.unsizedIOArrayVariable(In, loc(), "p", loc());
    ASSERT_NE(variable("p"), nullptr);
    EXPECT_EQ(P->pendingUnsizedIOArrays.back(), variable("p"));
    In = Vec4(A, EvqInput);
    A.sizedArrayVariable(In, loc(), "q", A.newSizeList(3), true);
    ASSERT_NE(variable("q"), nullptr);
    EXPECT_EQ(P->pendingSizedIOArrays.back(), variable("q"));
    EXPECT_EQ(takeLog(), "");
  }
  // Compute shaders have no user inputs or outputs.
  fresh();
  make(5, 310);
  {
    TGrammarActions A(*P, false);
    TPublicType Out = Vec4(A, EvqOutput);
    A.plainVariable(Out, loc(), "o", true);
    EXPECT_NE(takeLog().find("compute shader cannot have user-defined "
                             "input/output"),
              std::string::npos);
  }
}

TEST_F(DeclarationParseTest, StructInputsAndOutputsOfEveryDeclarator) {
  // Later declarators of a list take the varying-struct road as the first
  // does: the members become interface variables of their own.
  TSlType S = structOf("S", {{"x", type(EbtFloat)}, {"y", type(EbtFloat, 2)}});
  TGrammarActions A(*P, false);
  TPublicType T;
  A.typeKeyword(T, loc(), EbtFloat, 1, 1, false);
  T.basicType = EbtStruct;
  T.userDef = &S;
  T.storage = EvqOutput;
  make(0, 300);
  TGrammarActions A0(*P, false);
  A0.plainVariable(T, loc(), "a", true);
  A0.plainVariable(T, loc(), "b", false);
  EXPECT_EQ(takeLog(), "");
  EXPECT_NE(variable("a.x"), nullptr);
  EXPECT_NE(variable("b.y"), nullptr);
  // A plain variable stays one variable.
  T.storage = EvqGlobal;
  A0.plainVariable(T, loc(), "c", false);
  EXPECT_NE(variable("c"), nullptr);
  EXPECT_EQ(variable("c.x"), nullptr);
}

TEST_F(DeclarationParseTest, ListInvariantAndAtomicCounters) {
  TGrammarActions A(*P, false);
  TPublicType T;
  A.typeKeyword(T, loc(), EbtFloat, 4, 1, false);
  T.invariant = 1;
  T.storage = EvqUniform;
  A.declarationListHead(loc(), T);
  EXPECT_EQ(takeLog(), line("", "Invalid declaration of 'invariant'"));
  T.storage = EvqOutput;
  A.declarationListHead(loc(), T);
  EXPECT_EQ(takeLog(), "");

  Ctx->getLimits()[vglc::LimitMaxAtomicCounterBuffers] = 4;
  make(1, 310);
  TGrammarActions A31(*P, false);
  TPublicType Counter;
  A31.atomicUintType(Counter, loc());
  Counter.storage = EvqUniform;
  Counter.layoutBinding = 0;
  Counter.declaredPrecision = EbpMedium;
  A31.plainVariable(Counter, loc(), "c", true);
  EXPECT_EQ(takeLog(), line("", "Invalid precision on atomic uint type"));
  // The counter got its offset and is still declared; the type as written
  // keeps no offset.
  ASSERT_NE(variable("c"), nullptr);
  EXPECT_EQ(variable("c")->getType().getAuxWord7(), 0);
  EXPECT_EQ(Counter.layoutOffset, -1);
  TPublicType Bare;
  A31.atomicUintType(Bare, loc());
  Bare.storage = EvqUniform;
  Bare.layoutBinding = 40;
  A31.typeOnlyDeclaration(Bare);
  EXPECT_EQ(takeLog(), line("", "Invalid atomic counter binding"));
}

TEST_F(DeclarationParseTest, AtomicCountersOfOneListTakeOffsetsOfTheirOwn) {
  Ctx->getLimits()[vglc::LimitMaxAtomicCounterBuffers] = 4;
  make(1, 310);
  EXPECT_EQ(parse("#version 310 es\n"
                  "layout(binding = 0) uniform atomic_uint a, b, c[2], d;\n"
                  "layout(binding = 1, offset = 8) uniform atomic_uint e;\n",
                  true),
            "");
  struct Expect {
    const char *Name;
    int32_t Offset;
  } const Offsets[] = {{"a", 0}, {"b", 4}, {"c", 8}, {"d", 16}, {"e", 8}};
  for (const Expect &E : Offsets) {
    ASSERT_NE(variable(E.Name), nullptr) << E.Name;
    EXPECT_EQ(variable(E.Name)->getType().getAuxWord7(), E.Offset) << E.Name;
  }
  // A written offset belongs to the first declarator; a second one on it is
  // a conflict.
  fresh();
  Ctx->getLimits()[vglc::LimitMaxAtomicCounterBuffers] = 4;
  make(1, 310);
  EXPECT_EQ(parse("#version 310 es\n"
                  "layout(binding = 0, offset = 4) uniform atomic_uint a, b;\n",
                  true),
            "ERROR: 0:2: '' : Invalid atomic counter binding/offset \n");
}

TEST_F(DeclarationParseTest, FunctionDefinitionMessages) {
  struct Case {
    bool Essl3;
    const char *Source;
    const char *Log;
  } const Cases[] = {
      {true, "#version 300 es\nfloat f() { }\n",
       "ERROR: 0:2: 'f' : function does not return a value: \n"},
      {false, "float f() { }\n",
       "ERROR: 0:1: 'f' : function does not return a value: \n"},
      {true,
       "#version 300 es\nfloat f() { return 1.0; }\n"
       "void main() { return; }\n",
       ""},
      {true, "#version 300 es\nvoid f() { }\nvoid f() { }\n",
       "ERROR: 0:3: 'f' : function already has a body \n"},
      {false, "void main(int x) { }\n",
       "ERROR: 0:1: 'main' : function cannot take any parameter(s) \n"},
      {true, "#version 300 es\nint main() { return 1; }\n",
       "ERROR: 0:2: 'int' :  main function cannot return a value\n"},
      {true, "#version 300 es\nvoid f(int a, float a) { }\n",
       "ERROR: 0:2: 'a' : redefinition \n"},
      // The body is a scope of its own inside the parameters' scope.
      {true, "#version 300 es\nvoid f(int a) { float a; }\n", ""},
      {false, "void f(int a) { float a; }\n", ""},
  };
  for (const Case &C : Cases) {
    fresh();
    std::string Log = C.Essl3 ? parse3(C.Source) : parse100(C.Source);
    EXPECT_EQ(Log, C.Log) << C.Source;
    EXPECT_EQ(Table->getLevelCount(), 2u) << C.Source;
    EXPECT_EQ(P->currentFunction, nullptr);
    EXPECT_EQ(P->atGlobalScope, 1);
  }
  // main is recorded even when it is refused.
  fresh();
  parse100("void main(int x) { }\n");
  EXPECT_EQ(P->mainDefined, 1);
  ASSERT_NE(P->mainFunction, nullptr);
}

TEST_F(DeclarationParseTest, TranslationUnitRoots) {
  // Nothing but comments: no declaration, no root, no error (the empty
  // source delivers no token, so neither grammar reports).
  for (bool Essl3 : {false, true}) {
    fresh();
    std::string Log = Essl3 ? parse3("#version 300 es\n// nothing\n")
                            : parse100("// nothing\n");
    EXPECT_EQ(Log, "");
    EXPECT_FALSE(Failed);
    EXPECT_EQ(P->treeRoot, nullptr);
    EXPECT_EQ(P->mainDefined, 0);
  }
  // A prototype yields no node; one definition is the root itself; a later
  // node starts the root aggregate.
  fresh();
  parse3("#version 300 es\nvoid f();\n");
  EXPECT_EQ(P->treeRoot, nullptr);
  fresh();
  parse3("#version 300 es\nvoid main() { }\n");
  ASSERT_NE(P->treeRoot, nullptr);
  ASSERT_NE(P->treeRoot->getAsAggregate(), nullptr);
  EXPECT_EQ(P->treeRoot->getAsAggregate()->getOp(), EOpFunction);
  EXPECT_EQ(P->mainDefined, 1);
  for (bool Essl3 : {false, true}) {
    fresh();
    parse(Essl3, "void f();\nvoid main() { }\nvoid f() { }\n");
    TAstAggregateNode *Root =
        P->treeRoot ? P->treeRoot->getAsAggregate() : nullptr;
    ASSERT_NE(Root, nullptr);
    EXPECT_EQ(Root->getOp(), EOpNull);
    ASSERT_EQ(Root->getSequence().size(), 2u);
    EXPECT_EQ(Root->getSequence()[0]->getAsAggregate()->getName(), "main.");
    EXPECT_EQ(Root->getSequence()[1]->getAsAggregate()->getName(), "f.");
  }
  // A second body is reported and still joins the tree.
  fresh();
  EXPECT_EQ(parse3("#version 300 es\nvoid f() { }\nvoid f() { }\n"),
            "ERROR: 0:3: 'f' : function already has a body \n");
  ASSERT_NE(P->treeRoot, nullptr);
  ASSERT_NE(P->treeRoot->getAsAggregate(), nullptr);
  EXPECT_EQ(P->treeRoot->getAsAggregate()->getSequence().size(), 2u);
}

// Whole shaders from source to tree, one per grammar.
class GoldenShaderTest : public DeclarationParseTest {
protected:
  void expectGolden(const std::string &Name, TAstNode *Root) {
    Builder->finishTree(Root);
    std::string Text = dump(Root);
    vglc_test::expectGoldenText(
        std::string(VGLC_SOURCE_DIR) +
            "/tests/gl_parser/Preprocessor/Grammar/golden/" + Name + ".ast",
        Text);
  }
};

TEST_F(GoldenShaderTest, Essl300VertexShader) {
  const char *Source = "#version 300 es\n"
                       "float scale = 2.0;\n"
                       "float weights[] = float[](0.25, 0.75);\n"
                       "float blend(float a, float b, int);\n"
                       "void main() {\n"
                       "  float acc = 0.0, unused;\n"
                       "  for (int i = 0; i < 2; i++) {\n"
                       "    acc += blend(weights[i], scale, i);\n"
                       "  }\n"
                       "  if (acc > 1.0)\n"
                       "    acc = 1.0;\n"
                       "}\n"
                       "float blend(float a, float b, int) {\n"
                       "  return a * b;\n"
                       "}\n";
  EXPECT_EQ(parse3(Source), "");
  EXPECT_FALSE(Failed);
  EXPECT_EQ(P->mainDefined, 1);
  expectGolden("essl300_vertex", P->treeRoot);
}

TEST_F(GoldenShaderTest, Essl100VertexShader) {
  const char *Source = "float offsets[3];\n"
                       "void shift(inout vec2 p, const float d, out float "
                       "moved);\n"
                       "void shift(inout vec2 p, const float d, out float "
                       "moved) {\n"
                       "  p.x = p.x + d;\n"
                       "  moved = d;\n"
                       "}\n"
                       "void main() {\n"
                       "  vec2 pos = vec2(0.0, 1.0);\n"
                       "  float m;\n"
                       "  offsets[1] = 0.5;\n"
                       "  shift(pos, offsets[1], m);\n"
                       "}\n";
  EXPECT_EQ(parse100(Source), "");
  EXPECT_FALSE(Failed);
  EXPECT_EQ(P->mainDefined, 1);
  expectGolden("essl100_vertex", P->treeRoot);
}

TEST_F(GoldenShaderTest, Essl300FragmentShaderWithQualifiers) {
  const char *Source = "#version 300 es\n"
                       "precision mediump float;\n"
                       "uniform vec4 tint;\n"
                       "in vec2 uv;\n"
                       "out vec4 color;\n"
                       "const float half_ = 0.5;\n"
                       "void fold(in float a, inout vec2 p, out highp float "
                       "r) {\n"
                       "  p = p * a;\n"
                       "  r = p.x + half_;\n"
                       "}\n"
                       "void main() {\n"
                       "  vec2 q = uv;\n"
                       "  float r;\n"
                       "  fold(half_, q, r);\n"
                       "  color = tint * r;\n"
                       "}\n";
  EXPECT_EQ(parse3(Source, 1), "");
  EXPECT_FALSE(Failed);
  // The qualifiers reached the parameters.
  TSlFunction *Fold = function("fold.f1.vf2.f1");
  ASSERT_NE(Fold, nullptr);
  const uint32_t Expected[] = {EvqIn, EvqInOut, EvqOut};
  for (size_t I = 0; I < 3; ++I)
    EXPECT_EQ(Fold->getParameters()[I].type->getQualifier(), Expected[I]);
  EXPECT_EQ(Fold->getParameters()[2].type->getDeclaredPrecision(),
            uint32_t(EbpHigh));
  expectGolden("essl300_fragment", P->treeRoot);
}

// Every statement and operator form of each grammar in one shader, so the
// rules hand the right values of their productions to the actions.
TEST_F(GoldenShaderTest, Essl300StatementsAndOperators) {
  const char *Source = "#version 300 es\n"
                       "int pick(int k) {\n"
                       "  int r = 0;\n"
                       "  switch (k) {\n"
                       "    case 0: r = 1; break;\n"
                       "    case 1: { r = 2; } break;\n"
                       "    default: r = -1;\n"
                       "  }\n"
                       "  return r;\n"
                       "}\n"
                       "void main() {\n"
                       "  int n = 0, m;\n"
                       "  float a[3] = float[3](1.0, 2.0, 3.0);\n"
                       "  while (n < 3) n++;\n"
                       "  while (n > 0 else --n;\n"
                       "  do { m = pick(n); } while (m != 0);\n"
                       "  for (int i = 0; i < a.length(); i += 1) {\n"
                       "    if (i == 1) continue; else if (i > 1) break;\n"
                       "    a[i] *= 2.0;\n"
                       "  }\n"
                       "  m = n > 1 ? (n, m) : ~m;\n"
                       "  bool b = !(n <= m) && m >= 0 ^^ n < 0 || false;\n"
                       "  m <<= 1u;\n"
                       "}\n";
  EXPECT_EQ(parse3(Source), "");
  EXPECT_FALSE(Failed);
  expectGolden("essl300_statements", P->treeRoot);
}

TEST_F(GoldenShaderTest, Essl100StatementsAndOperators) {
  const char *Source = "float twice(float x) { return x * 2.0; }\n"
                       "void main() {\n"
                       "  int n = 0;\n"
                       "  float s = 0.0;\n"
                       "  for (int i = 0; i < 4; i++) {\n"
                       "    if (i == 2) continue;\n"
                       "    s += twice(float(i));\n"
                       "  }\n"
                       "  while (s > 1.0) { s /= 2.0; if (s < 0.5) break; }\n"
                       "  do s -= 0.1; while (s > 0.0);\n"
                       "  s = n == 0 ? -s : s;\n"
                       "  bool b = !(s <= 1.0) ^^ true;\n"
                       "}\n";
  EXPECT_EQ(parse100(Source), "");
  EXPECT_FALSE(Failed);
  expectGolden("essl100_statements", P->treeRoot);
}

// The stage and qualifier dependent declarator rules in whole sources.
TEST_F(DeclarationParseTest, QualifiedDeclaratorsOfWholeSources) {
  struct Case {
    uint32_t Stage, Version;
    const char *Source;
    const char *Log;
    int PSize; // the size p ends with, -1 when p is not declared
  } const Cases[] = {
      {1, 300, "#version 300 es\nvoid f(out sampler2D s);\n",
       "ERROR: 0:2: 'sampler2D' : samplers cannot be output parameters \n", -1},
      // Geometry inputs take their size from the input layout.
      {2, 320,
       "#version 320 es\nlayout(triangles) in;\nin vec4 p[];\nin vec4 q[4];\n",
       "ERROR: 0:4: '' : input/output array size doesn't match with layout "
       "declaration \n",
       3},
      // Before the layout, sizes wait for it.
      {2, 320,
       "#version 320 es\nin vec4 p[];\nin vec4 q[3];\nlayout(triangles) in;\n",
       "", 3},
      {0, 300, "#version 300 es\nin vec4 p[];\n",
       "ERROR: 0:2: '' : input array without size supported for Tessellation "
       "shaders only \n",
       -1},
      {5, 310, "#version 310 es\nin vec4 p;\n",
       "ERROR: 0:2: '' : compute shader cannot have user-defined "
       "input/output \n",
       0},
      {1, 310,
       "#version 310 es\nlayout(binding = 0) uniform mediump atomic_uint "
       "p;\nlayout(binding = 40) uniform atomic_uint;\n",
       "ERROR: 0:2: '' : Invalid precision on atomic uint type \n"
       "ERROR: 0:3: '' : Invalid atomic counter binding \n",
       0},
      // The list head's invariant rule, once per list, where the
      // declaration starts.
      {0, 300, "#version 300 es\ninvariant out vec4 p, o;\n", "", 0},
      {0, 300, "#version 300 es\ninvariant\nuniform\nvec4 p;\n",
       "ERROR: 0:2: 'Error' :  Invalid declaration of 'invariant' \n"
       "ERROR: 0:4: 'Error' : 'invariant' is only legal type-qualifer for "
       "shader outputs and varyings \n"
       "ERROR: 0:2: '' : Invalid declaration of 'invariant' \n",
       0},
      {0, 300,
       "#version 300 es\nconst float c[2] = float[2](1.0, 2.0);\n"
       "const float d;\nuniform float u = 1.0;\n",
       "ERROR: 0:3: 'd' : variables with qualifier 'const' must be "
       "initialized \n"
       "ERROR: 0:4: 'uniform' :  cannot initialize this type of qualifier  \n",
       -1},
  };
  for (const Case &C : Cases) {
    fresh();
    Ctx->getLimits()[vglc::LimitMaxAtomicCounterBuffers] = 4;
    make(C.Stage, C.Version);
    EXPECT_EQ(parse(C.Source, true), C.Log) << C.Source;
    TSlVariable *Var = variable("p");
    if (C.PSize < 0) {
      EXPECT_EQ(Var, nullptr) << C.Source;
      continue;
    }
    ASSERT_NE(Var, nullptr) << C.Source;
    if (C.PSize > 0) {
      EXPECT_EQ(Var->getType().getArraySize(), C.PSize) << C.Source;
    }
  }
  // A const array keeps its values.
  fresh();
  parse3("#version 300 es\nconst float c[2] = float[2](1.0, 2.0);\n");
  ASSERT_NE(variable("c"), nullptr);
  ASSERT_NE(variable("c")->getConstPointer(), nullptr);
  EXPECT_EQ(variable("c")->getConstPointer()[1].getFConst(), 2.0f);
}

// Every conformance shader, valid or not, through the actions of both
// grammars: whatever the fixture's table lacks (built-ins) is reported, but
// no action may fail outright or leave a tree that cannot be walked.
TEST_F(DeclarationParseTest, ConformanceShadersParseIntoTrees) {
  const std::regex Version(R"(#\s*version\s+(\d+))");
  for (const char *File : {"gles2.jsonl", "gles3.jsonl"}) {
    std::string Path = std::string(VGLC_SHARED_DIR) + "/conformance/" + File;
    if (!std::ifstream(Path))
      GTEST_SKIP() << Path << " is absent";
    size_t Shaders = 0, Complete = 0;
    for (const vglc_test::ConformanceCase &Case :
         vglc_test::loadConformanceCases(Path))
      for (const vglc_test::ConformanceProgram &Program : Case.programs)
        for (const auto &[Name, Texts] : Program.stages)
          for (const std::string &Text : Texts) {
            std::smatch M;
            uint32_t V = std::regex_search(Text, M, Version)
                             ? uint32_t(std::stoi(M[1]))
                             : 100;
            uint32_t Stage = Name == "vert"   ? 0
                             : Name == "frag" ? 1
                             : Name == "geom" ? 2
                             : Name == "tesc" ? 3
                             : Name == "tese" ? 4
                                              : 5;
            fresh();
            make(Stage, V);
            std::string Log;
            EXPECT_NO_THROW(Log = parse(Text.c_str(), V >= 300)) << Case.id;
            if (P->treeRoot) {
              EXPECT_NE(dump(P->treeRoot), "") << Case.id;
            }
            // A parse that read to its end closed every scope it opened.
            if (P->getReachedEndOfInput() &&
                Log.find("Syntax error") == std::string::npos) {
              EXPECT_EQ(P->currentFunction, nullptr) << Case.id;
              EXPECT_EQ(Table->getLevelCount(), 2u) << Case.id;
              ++Complete;
            }
            ++Shaders;
          }
    // Most of them do read to their end.
    EXPECT_GT(Complete, Shaders / 2) << File;
  }
}

} // namespace
