//===- VariableDeclarationTest.cpp - Variables, arrays, initializers ------===//
#include "SemanticFixture.h"

namespace {

using VariableDeclarationTest = SemanticTest;

// Calls the parser's declaration functions directly with hand-built type specs and checks the
// returned symbol or status, the state left on the symbol, and the exact log text. The two helpers
// here build the specs; the fixture supplies the parser P, the symbol table Table, and make, which
// takes the stage and the language version. Messages collect in a log that takeLog reads and
// clears, so it has to follow an expected error before the next comparison. For the functions that
// return a status, 0 is success and 1 is a reported error.
TTypeSpec spec(uint32_t Basic, uint32_t Qualifier = EvqTemporary,
               int Size = 1) {
  TTypeSpec S = TTypeSpec::make(Basic, Qualifier, Size);
  S.declaredPrecision = EbpHigh;
  return S;
}
// Sets the size but not the array flag. Tests that need the spec itself to count as an array set
// that on their own, with setArray or array = 1. A size of 0 stands for an unsized array.
TTypeSpec arraySpec(uint32_t Basic, int Size, uint32_t Q = EvqTemporary) {
  TTypeSpec S = spec(Basic, Q);
  S.arraySize = Size;
  return S;
}

TEST_F(VariableDeclarationTest, UnsizedArrayRedeclaration) {
  TTypeSpec Unsized = arraySpec(EbtFloat, 0);
  // The fourth argument being true is what puts the new array at the end of
  // pendingUnsizedIOArrays; the inner-scope call further down sets the fifth one instead and finds
  // its array in pendingSizedIOArrays.
  TSlVariable *A = P->insertArrayVariable(loc(), "a", Unsized, true, false);
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(P->pendingUnsizedIOArrays.back(), A);
  TTypeSpec Four = arraySpec(EbtFloat, 4);
  // The same pointer comes back: a sized redeclaration completes the existing symbol in place, so
  // whoever already holds A, such as the pending list, sees the size 4.
  EXPECT_EQ(P->insertArrayVariable(loc(), "a", Four, false, false), A);
  EXPECT_EQ(A->getType().getArraySize(), 4);
  TTypeSpec Five = arraySpec(EbtFloat, 5);
  // A has a size by now, so a second size is refused with null, even though the first
  // redeclaration was accepted.
  EXPECT_EQ(P->insertArrayVariable(loc(), "a", Five, false, false), nullptr);
  EXPECT_EQ(takeLog(), line("a", "redeclaration of array with size"));

  // An index already used above the new size.
  TSlVariable *B = P->insertArrayVariable(loc(), "b", Unsized, true, false);
  ASSERT_NE(B, nullptr);
  // An implicit size of 8 is larger than the 4 declared next, so accepting that declaration would
  // leave used elements outside the array.
  B->getType().setImplicitArraySize(8);
  EXPECT_EQ(P->insertArrayVariable(loc(), "b", Four, false, false), nullptr);
  EXPECT_EQ(takeLog(),
            line("b", "higher index value already used for the array"));

  // The size is the same 4 that was just refused for b, yet the element type is the one thing
  // reported here, and it is reported once.
  TTypeSpec OtherType = arraySpec(EbtInt, 4);
  EXPECT_EQ(P->insertArrayVariable(loc(), "b", OtherType, false, false),
            nullptr);
  EXPECT_EQ(takeLog(),
            line("b", "redeclaration of array with a different type"));

  TTypeSpec Scalar = spec(EbtInt);
  ASSERT_NE(P->insertVariable(loc(), "x", Scalar), nullptr);
  TTypeSpec Two = arraySpec(EbtFloat, 2);
  EXPECT_EQ(P->insertArrayVariable(loc(), "x", Two, false, false), nullptr);
  EXPECT_EQ(takeLog(), line("x", "redeclaring non-array as array"));
  // In an inner scope the name is a new array.
  Table->push();
  // The push above is what makes this legal: the outer x is an int scalar, and the same call was
  // refused a moment ago while both were in one scope.
  TSlVariable *Inner = P->insertArrayVariable(loc(), "x", Two, false, true);
  ASSERT_NE(Inner, nullptr);
  EXPECT_TRUE(Inner->getType().isArray());
  EXPECT_EQ(P->pendingSizedIOArrays.back(), Inner);
  Table->pop();
  EXPECT_EQ(takeLog(), "");
}

TEST_F(VariableDeclarationTest, ArrayAndVariableRefusals) {
  // Array picks the entry point, insertArrayVariable or insertVariable. An empty Expected means
  // that the declaration must succeed.
  struct {
    uint32_t Stage;
    bool Array;
    TTypeSpec Spec;
    std::string Expected;
  } const Cases[] = {
      {1, true, arraySpec(EbtFloat, 0),
       line("v", "Non-zero positive array size needs to be specified")},
      // Tessellation-evaluation outputs keep a size of 0.
      {4, true, arraySpec(EbtFloat, 0, EvqOutput), ""},
      {1, true, arraySpec(EbtVoid, 2), line("v", "illegal use of type 'void'")},
      {2, false, spec(EbtFloat, EvqInput),
       line("v", "TessEvaluation/Geometry input has to be declared as array")},
      {4, false, spec(EbtFloat, EvqInput),
       line("v", "TessEvaluation/Geometry input has to be declared as array")},
      {3, false, spec(EbtFloat, EvqOutput),
       line("v", "TessControl input/output has to be declared as array")},
      {0, false, spec(EbtFloat, EvqInput), ""},
      {0, false, spec(EbtVoid), line("v", "illegal use of type 'void'")},
  };
  for (const auto &C : Cases) {
    // Closing and reopening the innermost scope forgets the v of the previous row. Without it, a
    // row after a successful one would be tested as a redeclaration instead of by its own rule.
    Table->pop();
    Table->push();
    make(C.Stage, 310);
    TTypeSpec S = C.Spec;
    TSlVariable *V = C.Array
                         ? P->insertArrayVariable(loc(), "v", S, false, false)
                         : P->insertVariable(loc(), "v", S);
    // Result and message must agree: a symbol with an empty log, or null with exactly the expected
    // line. A refusal that reports nothing fails here, and so does a report that still returns a
    // symbol.
    EXPECT_EQ(V != nullptr, C.Expected.empty());
    EXPECT_EQ(takeLog(), C.Expected);
  }

  TTypeSpec F = spec(EbtFloat);
  ASSERT_NE(P->insertVariable(loc(), "f", F), nullptr);
  EXPECT_EQ(P->insertVariable(loc(), "f", F), nullptr);
  EXPECT_EQ(takeLog(), line("f", "redefinition"));
  EXPECT_EQ(P->insertVariable(loc(), "gl_Foo", F), nullptr);
  EXPECT_EQ(takeLog(), line("gl_Foo", "reserved built-in name"));

  // invariant on a uniform is reported, and the uniform still declared.
  TTypeSpec Invariant = spec(EbtFloat, EvqUniform);
  Invariant.invariant = 1;
  TSlVariable *U = P->insertVariable(loc(), "u", Invariant);
  EXPECT_NE(U, nullptr);
  EXPECT_EQ(takeLog(), line("Error", "'invariant' is only legal type-qualifer "
                                     "for shader outputs and varyings"));
  // The name lives in the pool, not in the caller's text.
  std::string Name = "temporary_name";
  ASSERT_NE(P->insertVariable(loc(), Name, F), nullptr);
  // The new text has the same length, so the string overwrites its own buffer. A symbol that had
  // kept a pointer to that buffer would now be named by question marks and the lookup below would
  // miss it.
  Name.assign(Name.size(), '?');
  EXPECT_NE(variable("temporary_name"), nullptr);
}

TEST_F(VariableDeclarationTest, SharedMemoryAndArraySizes) {
  make(5, 310);
  TTypeSpec Shared = arraySpec(EbtFloat, 8, EvqShared);
  // Four components per element make each one a vec4. The shared memory total is then 8 elements *
  // 4 components * 4 bytes = 128.
  Shared.size = 4;
  TSlVariable *S = P->insertArrayVariable(loc(), "s", Shared, false, false);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->getVariableKind(), uint32_t(EvkShared));
  EXPECT_EQ(P->computeLayout.sharedMemorySize, 128u);

  // On an error the size comes back as 1, not as the rejected value, so a caller that goes on
  // after the message still has a positive size to work with.
  struct {
    TAstTypedNode *Size;
    int Result, OutSize;
    std::string Expected;
  } const Cases[] = {
      {ints({4}), 0, 4, ""},
      {constant(type(EbtUint), {ConstantUnion::fromUint(3)}), 0, 3, ""},
      {ints({0}), 1, 1, line("", "array size must be a positive integer")},
      {ints({-1}), 1, 1, line("", "array size must be a positive integer")},
      {floats({2}), 1, 1, line("", "array size must be an integer expression")},
      {sym(type(EbtInt)), 1, 1,
       line("", "array size must be a constant expression")},
  };
  for (const auto &C : Cases) {
    // No row expects -5, so the check of Out also proves that evaluateArraySize writes it on its
    // error paths.
    int Out = -5;
    EXPECT_EQ(P->evaluateArraySize(loc(), C.Size, Out), C.Result);
    EXPECT_EQ(Out, C.OutSize);
    EXPECT_EQ(takeLog(), C.Expected);
  }
  // With the third argument of make set, the kind of non-constant size that was refused in the
  // last row is accepted: the result is 0, the size is 8 and nothing is logged.
  make(1, 310, true);
  int Out = 0;
  EXPECT_EQ(P->evaluateArraySize(loc(), sym(type(EbtInt)), Out), 0);
  EXPECT_EQ(Out, 8);
  EXPECT_EQ(takeLog(), "");
}

TEST_F(VariableDeclarationTest, ArrayDeclaratorChecks) {
  make(0, 300);
  EXPECT_EQ(P->checkArrayQualifier(loc(), spec(EbtFloat, EvqAttribute)), 1);
  EXPECT_EQ(P->checkArrayQualifier(loc(), spec(EbtFloat, EvqConst)), 0);
  TTypeSpec Arr = arraySpec(EbtFloat, 2);
  // The flag says that the spec's type is already an array, so adding a declarator to it would
  // give an array of arrays. Version 300 refuses that and version 310 allows it.
  Arr.array = 1;
  EXPECT_EQ(P->checkArrayOfArrays(loc(), Arr), 1);
  // The log is not read before this switch. The single comparison below therefore covers the three
  // checks made at 300 and the one at 310, and shows that the accepted ones added nothing.
  make(0, 310);
  EXPECT_EQ(P->checkArrayOfArrays(loc(), Arr), 0);
  // The reported token is the type's own text, so the expected line is built with toString rather
  // than spelled out. Going through c_str copies it into an ordinary std::string.
  std::string Attribute =
      TSlType(spec(EbtFloat, EvqAttribute)).toString().c_str();
  std::string Array = TSlType(Arr).toString().c_str();
  EXPECT_EQ(takeLog(),
            line(Attribute, "cannot declare arrays of this qualifier") +
                line(Array, "cannot declare arrays of arrays"));

  TSlType Members = structOf(
      "S", {{"ok", arrayOf(type(EbtFloat), {2})}, {"bad", type(EbtFloat)}});
  (*Members.getStruct())[1].type->setArray(true, 0);
  // Size 0 with the array flag set marks the member as unsized. One such member fails the list,
  // although the one before it has a proper size.
  EXPECT_EQ(P->checkMemberArraySizes(*Members.getStruct()), 1);
  EXPECT_EQ(takeLog(),
            "ERROR: 9:2: 'bad' : Invalide unsized array declaration! \n");
  (*Members.getStruct())[1].type->setArray(false);
  // Clearing the flag on that member alone makes the same list pass, so the failure did not come
  // from the sized member.
  EXPECT_EQ(P->checkMemberArraySizes(*Members.getStruct()), 0);
}

TEST_F(VariableDeclarationTest, ConstInitializers) {
  // A non-null start value, never dereferenced, so that the null check after the first call proves
  // that initializeVariable cleared Out. A constant keeps its value on the symbol and needs no
  // assignment node.
  TAstNode *Out = reinterpret_cast<TAstNode *>(1);
  TTypeSpec F = spec(EbtFloat, EvqConst);
  EXPECT_EQ(P->initializeVariable(loc(), "f", F, floats({1.5f}), Out, nullptr),
            0);
  EXPECT_EQ(Out, nullptr);
  TSlVariable *FV = variable("f");
  ASSERT_NE(FV, nullptr);
  ASSERT_NE(FV->getConstPointer(), nullptr);
  EXPECT_EQ(FV->getConstPointer()[0].getFConst(), 1.5f);

  // const float g = f; shares f's values.
  TAstSymbolNode *FRef = sym(FV->getType(), "f");
  EXPECT_EQ(P->initializeVariable(loc(), "g", F, FRef, Out, nullptr), 0);
  // Pointers are compared, not values: g must hold the very array of f. Code that writes through
  // one of them would change the other constant too.
  EXPECT_EQ(variable("g")->getConstPointer(), FV->getConstPointer());

  const std::string ConstText = TSlType(F).toString().c_str();
  EXPECT_EQ(P->initializeVariable(loc(), "h", F,
                                  sym(type(EbtFloat, 1, EvqUniform), "u"), Out,
                                  nullptr),
            1);
  EXPECT_EQ(takeLog(),
            line("=", " assigning non-constant to", "'" + ConstText + "'"));
  // The failed constant is still declared, but as an ordinary temporary. Later uses of h find a
  // symbol, and none of them can take it for a constant with values.
  EXPECT_EQ(variable("h")->getType().getQualifier(), EvqTemporary);

  // const int k[2] = int[3](...): refused, k goes on as an ordinary array.
  TTypeSpec K = spec(EbtInt, EvqConst);
  // Here the spec itself is an array, described by setArray and by a pool-allocated size list. It
  // has 2 elements against the 3 of the initializer.
  K.setArray(2);
  K.arraySizes = newPoolObject<TArraySizes>(1, 2);
  TAstConstantNode *Three =
      constant(arrayOf(type(EbtInt), {3}),
               {ConstantUnion::fromInt(1), ConstantUnion::fromInt(2),
                ConstantUnion::fromInt(3)});
  EXPECT_EQ(P->initializeVariable(loc(), "k", K, Three, Out, nullptr), 1);
  EXPECT_EQ(takeLog(),
            line("const", " non-matching types for const initializer "));
  EXPECT_EQ(variable("k")->getType().getQualifier(), EvqTemporary);

  // An initializer of another element shape would leave the variable with a
  // value array shorter than itself.
  TTypeSpec V2 = spec(EbtFloat, EvqConst, 2);
  // Two vec2 elements need 4 component values, while the initializer holds 2. The array lengths
  // match, so comparing those alone would accept it, and reading w[1] would run past the values.
  V2.setArray(2);
  V2.arraySizes = newPoolObject<TArraySizes>(1, 2);
  TAstConstantNode *TwoFloats =
      constant(arrayOf(type(EbtFloat), {2}),
               {ConstantUnion::fromFloat(1), ConstantUnion::fromFloat(2)});
  EXPECT_EQ(P->initializeVariable(loc(), "w", V2, TwoFloats, Out, nullptr), 1);
  EXPECT_EQ(takeLog(),
            line("const", " non-matching types for const initializer "));
  EXPECT_EQ(variable("w")->getConstPointer(), nullptr);

  // A const symbol without values gives no value array to share.
  auto *NoValues = new TSlVariable("nv", type(EbtFloat, 1, EvqConst));
  // Inserted straight into the table, bypassing initializeVariable, which is how a const symbol
  // ends up with no values.
  ASSERT_TRUE(Table->insert(NoValues));
  EXPECT_EQ(P->initializeVariable(loc(), "z", F, sym(NoValues->getType(), "nv"),
                                  Out, nullptr),
            1);
  EXPECT_EQ(takeLog(), line("=", " cannot assign to", "'" + ConstText + "'"));
  EXPECT_EQ(variable("z")->getType().getQualifier(), EvqTemporary);

  // This name has no table entry at all. The three failing references give three different
  // messages: a uniform is non-constant, a const without values cannot be assigned, and an unknown
  // name is undefined.
  EXPECT_EQ(P->initializeVariable(loc(), "y", F,
                                  sym(type(EbtFloat, 1, EvqConst), "missing"),
                                  Out, nullptr),
            1);
  EXPECT_EQ(takeLog(), line("=", " undefined symbol", "'" + ConstText + "'"));
}

TEST_F(VariableDeclarationTest, OrdinaryInitializers) {
  TAstNode *Out = nullptr;
  TTypeSpec X = spec(EbtFloat);
  // Without const, the initializer becomes code: Out receives the assignment x = 2, which the
  // caller has to place in the tree for x to get its value.
  EXPECT_EQ(P->initializeVariable(loc(), "x", X, floats({2}), Out, nullptr), 0);
  ASSERT_NE(Out, nullptr);
  ASSERT_NE(Out->getAsBinary(), nullptr);
  EXPECT_EQ(Out->getAsBinary()->getOp(), EOpAssign);
  EXPECT_EQ(Out->getAsBinary()->getLeft()->getAsSymbol()->getName(), "x");

  TTypeSpec U = spec(EbtFloat, EvqUniform);
  EXPECT_EQ(P->initializeVariable(loc(), "u", U, floats({1}), Out, nullptr), 1);
  EXPECT_EQ(takeLog(),
            line("uniform", " cannot initialize this type of qualifier "));

  TTypeSpec A = spec(EbtFloat);
  // The variable is float[2] and the initializer a plain float. A single value is not spread over
  // the elements.
  A.setArray(2);
  EXPECT_EQ(P->initializeVariable(loc(), "a", A, floats({1}), Out, nullptr), 1);
  EXPECT_EQ(takeLog(), line("", " the initializer is not a valid array"));

  TTypeSpec B = spec(EbtBool);
  // A vec2 for a bool differs in both basic type and size. The message names the initializer's
  // type first and the variable's second.
  EXPECT_EQ(P->initializeVariable(loc(), "b", B, floats({1, 2}), Out, nullptr),
            1);
  TAstConstantNode *Vec2 = floats({1, 2});
  std::string Left = TSlType(B).toString().c_str();
  std::string Right = Vec2->getType().toString().c_str();
  EXPECT_EQ(
      takeLog(),
      line("=", "", "cannot convert from '" + Right + "' to '" + Left + "'"));
}

} // namespace
