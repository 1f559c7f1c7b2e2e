//===- SelectionTest.cpp - Swizzles, constant selection, dot selection ----===//
#include "SemanticFixture.h"

namespace {

using SelectionTest = SemanticTest;

// parseSwizzle returns 1 when it accepts the letters and 0 when it rejects them. Each row runs
// with its own selection. Offsets are compared only where a row lists them, so rejected rows check
// the result, the message and the count.
TEST_F(SelectionTest, SwizzleLetters) {
  const char *const Illegal = "illegal vector field selection";
  const char *const Mixed =
      "illegal - vector component fields not from the same set";
  // Size is the width of the vector being selected from, not the number of letters. "z" with Size
  // 2 is a known letter whose offset 2 lies past the last component, 1.
  struct {
    const char *Letters;
    int Size;
    const char *Error; // null: accepted
    std::vector<int32_t> Offsets;
  } const Cases[] = {
      {"xyzw", 4, nullptr, {0, 1, 2, 3}},
      {"rgba", 4, nullptr, {0, 1, 2, 3}},
      {"stpq", 4, nullptr, {0, 1, 2, 3}},
      {"wx", 4, nullptr, {3, 0}},
      {"xyzwx", 4, Illegal, {}},
      {"xg", 4, Mixed, {}},
      {"z", 2, "vector field selection out of range", {}},
      {"xY", 4, Illegal, {}},
      {"x1", 4, Illegal, {}},
      {"xk", 4, Illegal, {}},
  };
  for (const auto &C : Cases) {
    // Every field starts at -1, a value no row expects, so a field that parseSwizzle fails to
    // write shows up in the checks below.
    TComponentSelection S{{-1, -1, -1, -1}, -1};
    int Result = P->parseSwizzle(C.Letters, C.Size, S, loc());
    EXPECT_EQ(Result, C.Error ? 0 : 1) << C.Letters;
    // The whole log is compared. A rejected row must give exactly one message, with the complete
    // swizzle as its token, and an accepted row must give none.
    EXPECT_EQ(takeLog(), C.Error ? line(C.Letters, C.Error) : "") << C.Letters;
    // The count is the number of letters even after a failure: "xyzwx" leaves 5. A caller
    // therefore has to look at the result, not the count, to know whether the offsets mean
    // anything.
    EXPECT_EQ(S.count, int32_t(std::strlen(C.Letters)));
    for (size_t I = 0; I < C.Offsets.size(); ++I)
      EXPECT_EQ(S.offsets[I], C.Offsets[I]) << C.Letters;
  }
  // An empty swizzle is accepted. The count starts at 9, so reading 0 proves that it was written.
  TComponentSelection Empty{{0, 0, 0, 0}, 9};
  EXPECT_EQ(P->parseSwizzle("", 4, Empty, loc()), 1);
  EXPECT_EQ(Empty.count, 0);
}

// The selectConstant methods share one contract. An index out of range is logged and index 0 is
// used instead, so the caller still gets a node, while a base that is not a constant node is
// logged and gives null.
TEST_F(SelectionTest, ConstantComponentsColumnsElementsMembers) {
  // Components, one of them out of range: that one reads component 0.
  TComponentSelection S{{1, -1, 0, 0}, 2};
  // From {5, 6}, offset 1 picks 6 and offset -1 falls back to component 0, which is 5. The result
  // keeps the order of the selection, not that of the source.
  TAstTypedNode *C = P->selectConstantComponents(S, floats({5, 6}), loc());
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(takeLog(),
            line("[", "", "vector field selection out of range '-1'"));
  const ConstantUnion *V = C->getAsConstant()->getUnionArrayPointer();
  EXPECT_EQ(V[0].getFConst(), 6.0f);
  EXPECT_EQ(V[1].getFConst(), 5.0f);
  // The selection still holds the bad offset -1, yet only the base is reported: a symbol has no
  // values to select from.
  EXPECT_EQ(P->selectConstantComponents(S, sym(type(EbtFloat, 2)), loc()),
            nullptr);
  EXPECT_EQ(takeLog(), line("Error", "Cannot offset into the vector"));

  // Column 3 of a mat3: the range error, then column 0.
  std::vector<ConstantUnion> M;
  // The values equal their own positions, so the first value of a column shows where it starts.
  // Column 2 of three-component columns starts at 2 * 3 = 6.
  for (int I = 0; I < 9; ++I)
    M.push_back(ConstantUnion::fromFloat(float(I)));
  TAstConstantNode *Mat3 =
      constant(TSlType(EbtFloat, EvqConst, 3, true, false, 3), M);
  TAstTypedNode *Column = P->selectConstantColumn(3, Mat3, loc());
  EXPECT_EQ(takeLog(),
            line("[", "", "matrix field selection out of range '3'"));
  ASSERT_NE(Column, nullptr);
  // Equal pointers show that the column is a view into the matrix's own values rather than a copy.
  // Changing values through one node would change the other.
  EXPECT_EQ(Column->getAsConstant()->getUnionArrayPointer(),
            Mat3->getUnionArrayPointer());
  EXPECT_EQ(P->selectConstantColumn(2, Mat3, loc())
                ->getAsConstant()
                ->getUnionArrayPointer()[0]
                .getFConst(),
            6.0f);
  // The symbol has the matrix's own type, so it is the kind of node, not its type, that gets it
  // refused.
  EXPECT_EQ(P->selectConstantColumn(1, sym(Mat3->getType()), loc()), nullptr);
  EXPECT_EQ(takeLog(), line("Error", "Cannot offset into the matrix"));

  // Element -1 of a float[3]: the range error, then element 0.
  std::vector<ConstantUnion> A = {ConstantUnion::fromFloat(1),
                                  ConstantUnion::fromFloat(2),
                                  ConstantUnion::fromFloat(3)};
  TAstConstantNode *Arr = constant(arrayOf(type(EbtFloat), {3}), A);
  TAstTypedNode *E = P->selectConstantElement(-1, Arr, loc());
  EXPECT_EQ(takeLog(),
            line("[", "", "array field selection out of range '-1'"));
  // The range error leaves a usable node behind, which is why it is read here without an expected
  // null.
  EXPECT_EQ(E->getAsConstant()->getUnionArrayPointer()[0].getFConst(), 1.0f);
  EXPECT_EQ(P->selectConstantElement(2, Arr, loc())
                ->getAsConstant()
                ->getUnionArrayPointer()[0]
                .getFConst(),
            3.0f);
  // An element of an array of arrays is a whole inner array.
  std::vector<ConstantUnion> AA;
  // Six values fill the int[2][3] in order. Element 1 starts after one inner array of three, at
  // position 3, and the value there is also 3.
  for (int I = 0; I < 6; ++I)
    AA.push_back(ConstantUnion::fromInt(I));
  TAstConstantNode *Arr2 = constant(arrayOf(type(EbtInt), {2, 3}), AA);
  EXPECT_EQ(P->selectConstantElement(1, Arr2, loc())
                ->getAsConstant()
                ->getUnionArrayPointer()[0]
                .getIConst(),
            3);
  EXPECT_EQ(P->selectConstantElement(0, sym(Arr->getType()), loc()), nullptr);
  EXPECT_EQ(takeLog(), line("Error", "Cannot offset into the array"));

  // A member after an array member skips all of the array's components.
  TSlType S2 = structOf(
      "S", {{"a", arrayOf(type(EbtFloat, 2), {3})}, {"b", type(EbtInt)}});
  std::vector<ConstantUnion> SV;
  // Member a takes 3 * 2 = 6 components, positions 0 to 5, so b is at position 6 and holds 10 + 6
  // = 16. Counting a as a single vec2 would give 12.
  for (int I = 0; I < 7; ++I)
    SV.push_back(ConstantUnion::fromInt(10 + I));
  TAstConstantNode *SC = constant(S2, SV);
  TAstTypedNode *B = P->selectConstantMember("b", SC, loc());
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->getAsConstant()->getUnionArrayPointer()[0].getIConst(), 16);
  EXPECT_EQ(P->selectConstantMember("b", sym(S2), loc()), nullptr);
  EXPECT_EQ(takeLog(), line("Error", "Cannot offset into the structure"));
  // An unknown member gives null without any message, unlike a base that is not constant.
  // Reporting it is left to the caller.
  EXPECT_EQ(P->selectConstantMember("none", SC, loc()), nullptr);
  EXPECT_EQ(takeLog(), "");
}

TEST_F(SelectionTest, DotSelectionOfVectors) {
  // A symbol cannot be folded, so the swizzle becomes a binary node. Its size is the number of
  // letters, and its qualifier is temporary.
  TAstTypedNode *N =
      P->handleDotSelection(sym(type(EbtFloat, 4)), "xyz", loc());
  ASSERT_NE(N->getAsBinary(), nullptr);
  EXPECT_EQ(N->getAsBinary()->getOp(), EOpVectorSwizzle);
  EXPECT_EQ(N->getSize(), 3);
  EXPECT_EQ(N->getQualifier(), EvqTemporary);
  EXPECT_EQ(takeLog(), "");

  // A constant base is folded at once: "wy" gives offsets 3 and 1, hence the values 4 and 2. The
  // result stays const, so it can be folded again.
  TAstTypedNode *C = P->handleDotSelection(floats({1, 2, 3, 4}), "wy", loc());
  ASSERT_NE(C->getAsConstant(), nullptr);
  EXPECT_EQ(C->getSize(), 2);
  EXPECT_EQ(C->getQualifier(), EvqConst);
  EXPECT_EQ(C->getAsConstant()->getUnionArrayPointer()[0].getFConst(), 4.0f);
  EXPECT_EQ(C->getAsConstant()->getUnionArrayPointer()[1].getFConst(), 2.0f);

  // A bad swizzle still gives a node as wide as its letters.
  TAstTypedNode *Bad =
      P->handleDotSelection(sym(type(EbtFloat, 2)), "xyz", loc());
  EXPECT_EQ(takeLog(), line("xyz", "vector field selection out of range"));
  ASSERT_NE(Bad, nullptr);
  EXPECT_EQ(Bad->getSize(), 3);
  // The error flag records the failure, since the returned node is not null and does not reveal
  // it.
  EXPECT_EQ(P->errorFlag, 1);

  // Folded, it holds component 0 in each of those components, so that
  // folding it further reads only its own values.
  for (const char *Letters : {"x8y", "xyzwxy"}) {
    TAstTypedNode *BadConst =
        P->handleDotSelection(ints({7, 8}), Letters, loc());
    EXPECT_EQ(takeLog(), line(Letters, "illegal vector field selection"));
    ASSERT_NE(BadConst->getAsConstant(), nullptr) << Letters;
    int Width = int(std::strlen(Letters));
    EXPECT_EQ(BadConst->getSize(), Width);
    const ConstantUnion *V = BadConst->getAsConstant()->getUnionArrayPointer();
    for (int I = 0; I < Width; ++I) {
      // Each value carries its own type tag beside the type of the node, so both the tag and the
      // number are checked in every component.
      EXPECT_EQ(V[I].getType(), uint32_t(EbtInt)) << Letters << " " << I;
      EXPECT_EQ(V[I].getIConst(), 7) << Letters << " " << I;
    }
  }
}

TEST_F(SelectionTest, DotSelectionOfStructsBlocksAndOthers) {
  TSlType S = structOf("S", {{"f", type(EbtFloat)}, {"v", type(EbtInt, 3)}});
  TAstTypedNode *M = P->handleDotSelection(sym(S, "s"), "v", loc());
  ASSERT_NE(M->getAsBinary(), nullptr);
  EXPECT_EQ(M->getAsBinary()->getOp(), EOpIndexDirectStruct);
  EXPECT_EQ(M->getBasicType(), EbtInt);
  EXPECT_EQ(M->getSize(), 3);
  // The right operand is the member's position in the structure as an int constant. Member v comes
  // second, so it is 1.
  EXPECT_EQ(M->getAsBinary()
                ->getRight()
                ->getAsTyped()
                ->getAsConstant()
                ->getUnionArrayPointer()[0]
                .getIConst(),
            1);

  TAstSymbolNode *Base = sym(S, "s");
  // An unknown field returns the base node itself, not null, so the caller has a node to go on
  // with.
  EXPECT_EQ(P->handleDotSelection(Base, "w", loc()), Base);
  EXPECT_EQ(takeLog(), line("w", " no such field in structure"));

  // An array of structs: reported, then the member of the element type.
  TAstTypedNode *OfArray =
      P->handleDotSelection(sym(arrayOf(S, {2}), "a"), "f", loc());
  EXPECT_EQ(takeLog(), line(".", "cannot apply dot operator to an array"));
  EXPECT_EQ(OfArray->getAsBinary()->getOp(), EOpIndexDirectStruct);

  // A constant struct folds to its member.
  TAstConstantNode *SC =
      constant(S, {ConstantUnion::fromFloat(2), ConstantUnion::fromInt(1),
                   ConstantUnion::fromInt(2), ConstantUnion::fromInt(3)});
  // Member f takes component 0, so v covers components 1 to 3 and its last value is 3.
  TAstTypedNode *Folded = P->handleDotSelection(SC, "v", loc());
  ASSERT_NE(Folded->getAsConstant(), nullptr);
  EXPECT_EQ(Folded->getQualifier(), EvqConst);
  EXPECT_EQ(Folded->getSize(), 3);
  EXPECT_EQ(Folded->getAsConstant()->getUnionArrayPointer()[2].getIConst(), 3);

  // Unlike an unknown field, a matrix base gives null, so callers must handle both outcomes.
  EXPECT_EQ(
      P->handleDotSelection(
          sym(TSlType(EbtFloat, EvqTemporary, 2, true, false, 2)), "x", loc()),
      nullptr);
  EXPECT_EQ(takeLog(), line("Internal Error",
                            "Dot selection can not be applied on matrix"));

  // Blocks: through the instance, not the block name, and by version.
  TSlType Block = structOf("Blk", {{"m", type(EbtFloat, 4)}});
  // structOf makes a plain structure. Basic type and qualifier are both changed to turn it into a
  // uniform block with the same member list.
  Block.setBasicType(EbtUniformBlock);
  Block.setQualifier(EvqUniformBlock);
  Block.setMemoryBits(1u << EmqReadOnly);
  TAstTypedNode *BM = P->handleDotSelection(sym(Block, "inst"), "m", loc());
  ASSERT_NE(BM->getAsBinary(), nullptr);
  EXPECT_EQ(BM->getAsBinary()->getOp(), EOpIndexBlockMember);
  // The member was declared without any memory bits. It is read-only because the selection passes
  // on the bits of the block.
  EXPECT_TRUE(BM->getType().isReadOnly());
  // Here the symbol's name equals the block's type name, which counts as access through the type.
  // The base symbol comes back unchanged along with the error.
  EXPECT_EQ(P->handleDotSelection(sym(Block, "Blk"), "m", loc())
                ->getAsSymbol()
                ->getName(),
            "Blk");
  EXPECT_EQ(takeLog(),
            line("Blk", "type name can't be used to access uniform/storage "
                        "buffer members"));

  TSlType Buffer = Block;
  Buffer.setBasicType(EbtBufferBlock);
  Buffer.setQualifier(EvqShaderStorageObject);
  // make replaces P with a context for another version. The same selection is refused at 300 and
  // accepted at 310, so the version decides, not the type.
  make(0, 300);
  P->handleDotSelection(sym(Buffer, "b"), "m", loc());
  EXPECT_EQ(takeLog(), line("m", " field selection requires structure, "
                                 "vector, or matrix on left hand side"));
  make(0, 310);
  EXPECT_EQ(P->handleDotSelection(sym(Buffer, "b"), "m", loc())
                ->getAsBinary()
                ->getOp(),
            EOpIndexBuffer);
  P->handleDotSelection(sym(Buffer, "b"), "q", loc());
  EXPECT_EQ(takeLog(),
            line("q", " no such field in Uniform/Storage Buffer Object"));
  // A scalar has no components to select, so even "x" is refused, with the same message that a
  // storage buffer gets at version 300.
  P->handleDotSelection(sym(type(EbtFloat), "f"), "x", loc());
  EXPECT_EQ(takeLog(), line("x", " field selection requires structure, "
                                 "vector, or matrix on left hand side"));
}

// convertShiftOperand changes only the right operand, and only if it is a constant whose
// signedness differs from the left one. In other cases it returns the node it was given.
TEST_F(SelectionTest, ShiftOperandTakesTheLeftSignedness) {
  TAstTypedNode *Left = constant(type(EbtUint), {ConstantUnion::fromUint(1)});
  TAstTypedNode *Right = ints({2});
  TAstTypedNode *R = P->convertShiftOperand(Left, Right);
  ASSERT_NE(R->getAsConstant(), nullptr);
  EXPECT_EQ(R->getBasicType(), EbtUint);
  // The type of the node and the tag of the value are stored apart, so the conversion has to
  // update both.
  EXPECT_EQ(R->getAsConstant()->getUnionArrayPointer()[0].getType(),
            uint32_t(EbtUint));
  EXPECT_EQ(R->getAsConstant()->getUnionArrayPointer()[0].getUConst(), 2u);

  TAstTypedNode *Back = P->convertShiftOperand(
      ints({1}), constant(type(EbtUint), {ConstantUnion::fromUint(3)}));
  EXPECT_EQ(Back->getAsConstant()->getUnionArrayPointer()[0].getType(),
            uint32_t(EbtInt));
  // Variables are never converted here.
  TAstTypedNode *Var = sym(type(EbtInt));
  EXPECT_EQ(P->convertShiftOperand(Left, Var), Var);
  // Both operands are int here. Getting the same pointer back shows that no new node is made when
  // nothing needs converting.
  EXPECT_EQ(P->convertShiftOperand(ints({1}), Right), Right);
  EXPECT_EQ(takeLog(), "");
}

} // namespace
