//===- ParseIndexingTest.cpp - Index expressions --------------------------===//
//
// Bases and indexes are built as the grammar hands them over: symbol nodes
// for variables, constant nodes for literal indexes.
//
//===----------------------------------------------------------------------===//
#include "ParseContextFixture.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/Include/ExtensionTable.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include <memory>
#include <string>

namespace {

// Feeds hand-built bases and indexes to handleIndexExpression and checks the resulting node, the
// log and the state kept for later stages of the parse. `declare` puts a variable into the table,
// `ref` builds a symbol node for it, and `index` joins that node with a constant or a variable
// index. `make` has to run first, because `index` goes through `P`. Several tests index one
// variable repeatedly, since implicit sizes, clip masks and inout reads build up over expressions.
const TSourceLoc Pos = makeSourcePos(5, 2);

class ParseIndexingTest : public ParseContextFixtureTest {
protected:
  TParseContext &make(uint32_t Stage, uint32_t Version) {
    return makeParseContext(Stage, Version);
  }
  TSlVariable *declare(llvm::StringRef Name, const TSlType &T) {
    auto *V = new TSlVariable(Name, T);
    V->setUniqueId(Table->nextUniqueId());
    EXPECT_TRUE(Table->insert(V));
    return V;
  }
  // Builds a new node on each call, so marking one reference as written leaves other references to
  // the variable alone. The last argument passes on the inout flag, which therefore has to be set
  // on the variable before the first reference.
  TAstSymbolNode *ref(TSlVariable *V) {
    return TAstSymbolNode::create(V->getUniqueId(), V->getPlainName(),
                                  V->getType(), V->getVariableKind(), Pos,
                                  V->isFragInOut() ? 1 : 0);
  }
  TAstTypedNode *constInt(int K) {
    ConstantUnion *C = newConstantArray(1);
    C->setIConst(K);
    return Builder.buildConstant(C, TSlType(EbtInt, EvqConst), Pos);
  }
  // A plain int that is not constant, which sends the index down the indirect path. It is not
  // entered in the table, and its id is a fixed literal.
  TAstTypedNode *loopVariable() {
    return TAstSymbolNode::create(900, "i", TSlType(EbtInt, EvqTemporary), 0,
                                  Pos, 0);
  }
  TAstTypedNode *index(TSlVariable *V, TAstTypedNode *I) {
    return P->handleIndexExpression(ref(V), I, Pos);
  }
  // Takes the type by value, so the caller's copy keeps its shape. Size 0 gives an unsized array.
  static TSlType arrayOf(TSlType T, int Size) {
    T.setArray(true, Size);
    return T;
  }
  // Recognizes the constant float 0.0 that replaces an out-of-range vector component. The null and
  // constant tests come first because the later ones dereference their results.
  static bool isZeroFallback(TAstTypedNode *N) {
    return N && N->getAsConstant() && N->getBasicType() == EbtFloat &&
           N->getQualifier() == EvqConst &&
           N->getAsConstant()->getUnionArrayPointer()[0].getFConst() == 0.0f;
  }

};

TEST_F(ParseIndexingTest, RangeAndBaseChecks) {
  make(1, 300);
  TSlVariable *F = declare("f", TSlType(EbtFloat, EvqTemporary));
  TSlVariable *V3 = declare("v", TSlType(EbtFloat, EvqTemporary, 3));
  TSlVariable *A4 = declare("a", arrayOf(TSlType(EbtFloat, EvqTemporary), 4));

  TAstSymbolNode *FloatBase = ref(F);
  // A base that cannot be indexed is handed back unchanged, so the expression still has a node.
  EXPECT_EQ(P->handleIndexExpression(FloatBase, constInt(0), Pos), FloatBase);
  EXPECT_EQ(takeLog(), "ERROR: 5:2: 'expression' :  left of '[' is not of "
                       "type array, matrix, or vector  \n");

  // The indexes sit on both sides of the limits: 2 is the last component of a vec3 and 3 the first
  // bad one, just as 3 and 4 are for an array of four. A bad vector index becomes the zero
  // constant, while a bad array index is reported but still yields an index node.
  struct {
    TSlVariable *Base;
    int K;
    const char *Expected;
    bool Fallback;
  } const Cases[] = {
      {V3, 3, "ERROR: 5:2: '[' : field selection out of range '3' \n", true},
      {V3, -1, "ERROR: 5:2: '[' : field selection out of range '-1' \n", true},
      {V3, 2, "", false},
      {A4, 4, "ERROR: 5:2: '[' : array index out of range '4' \n", false},
      {A4, -1, "ERROR: 5:2: '[' : array index out of range '-1' \n", false},
      {A4, 3, "", false},
  };
  for (const auto &C : Cases) {
    TAstTypedNode *N = index(C.Base, constInt(C.K));
    EXPECT_EQ(takeLog(), C.Expected) << C.Base->getPlainName().str() << C.K;
    EXPECT_EQ(isZeroFallback(N), C.Fallback);
    if (!C.Fallback) {
      ASSERT_NE(N->getAsBinary(), nullptr);
      EXPECT_EQ(N->getAsBinary()->getOp(), EOpIndexDirect);
      EXPECT_TRUE(N->isScalar());
      EXPECT_FALSE(N->isArray());
      EXPECT_EQ(N->getQualifier(), EvqTemporary);
    }
  }

  // A matrix column is a vector of the matrix's rows.
  TSlVariable *M = declare("m", TSlType(EbtFloat, EvqTemporary, 3, true, false,
                                        2)); // mat3x2
  // The matrix has three columns of two rows, so one column has size 2; a size of 3 would mean the
  // two were swapped. The variable index makes the operation indirect.
  TAstTypedNode *Col = index(M, loopVariable());
  ASSERT_NE(Col->getAsBinary(), nullptr);
  EXPECT_EQ(Col->getAsBinary()->getOp(), EOpIndexIndirect);
  EXPECT_FALSE(Col->isMatrix());
  EXPECT_EQ(Col->getSize(), 2);
  EXPECT_EQ(takeLog(), "");
}

TEST_F(ParseIndexingTest, SamplerArrayWithVariableIndex) {
  TSlType Samplers = arrayOf(TSlType(EbtSampler2D, EvqUniform), 4);
  make(1, 300);
  TSlVariable *S = declare("s", Samplers);
  index(S, loopVariable());
  // The log also holds a message about the extension, so the test searches for the two parts and
  // does not compare the whole text.
  std::string Log = takeLog();
  EXPECT_NE(Log.find("GL_EXT_gpu_shader5"), std::string::npos) << Log;
  EXPECT_NE(Log.find("ERROR: 5:2: '[' : indexing into a sampler array using a "
                     "non-constant expression is not permitted \n"),
            std::string::npos)
      << Log;

  // The row of an extension in the table is also its bit number in the enabled mask. The search
  // has no end check, so the name must be in the table.
  unsigned Row = 0;
  while (llvm::StringRef(extensionTable[Row].name) != "GL_EXT_gpu_shader5")
    ++Row;
  // The 1 is widened to 64 bits before the shift, since a row of 32 or more would not fit a 32-bit
  // value.
  P->setEnabledExtensions(P->getEnabledExtensions() | uint64_t(1) << Row);
  index(S, loopVariable());
  EXPECT_EQ(takeLog(), "");

  // ESSL 1.00 leaves sampler arrays to its own loop-index rules.
  make(1, 100);
  // S was declared before the second make, so this relies on the table being kept across contexts.
  index(S, loopVariable());
  EXPECT_EQ(takeLog(), "");
}

TEST_F(ParseIndexingTest, ForbiddenVariableIndexes) {
  make(0, 310);
  // The size is known here, and for the block array below, so the error comes from the storage
  // class and not from the rule on unsized arrays.
  TSlVariable *Attr =
      declare("at", arrayOf(TSlType(EbtFloat, EvqAttribute, 4), 2));
  index(Attr, loopVariable());
  EXPECT_EQ(takeLog(), "ERROR: 5:2: '[' : indexing into an attribute array "
                       "using a non-constant expression is not permitted \n");

  TSlType Block(EbtBufferBlock, EvqShaderStorageObject);
  TSlVariable *B = declare("blocks", arrayOf(Block, 2));
  index(B, loopVariable());
  EXPECT_EQ(takeLog(), "ERROR: 5:2: '[' : indexing into an SSBO array using a "
                       "non-constant expression is not permitted \n");
}

TEST_F(ParseIndexingTest, ImplicitSizeChains) {
  make(1, 300);
  TSlVariable *U = declare("u", arrayOf(TSlType(EbtFloat, EvqGlobal), 0));
  // The implicit size is the highest constant index plus one: index 2 gives 3, index 5 raises it
  // to 6, and index 1 does not lower it. The loop below shows that nodes built earlier follow
  // along, so I2 moves from 3 to 6 as well.
  TAstTypedNode *I2 = index(U, constInt(2));
  EXPECT_EQ(I2->getType().getImplicitArraySize(), 3u);
  TAstTypedNode *I5 = index(U, constInt(5));
  TAstTypedNode *I1 = index(U, constInt(1));
  EXPECT_EQ(takeLog(), "");
  for (TAstTypedNode *N : {I2, I5, I1})
    EXPECT_EQ(N->getType().getImplicitArraySize(), 6u);
  EXPECT_EQ(U->getType().getImplicitArraySize(), 6u);

  TSlVariable *Z = declare("z", arrayOf(TSlType(EbtFloat, EvqGlobal), 0));
  index(Z, constInt(0));
  EXPECT_EQ(Z->getType().getImplicitArraySize(), 1u);

  // The implicit size of 1 gathered above does not count as a declared size, so a variable index
  // is still refused.
  index(Z, loopVariable());
  EXPECT_EQ(takeLog(), "ERROR: 5:2: '[' : array must be redeclared with a size "
                       "before being indexed with a variable \n");

  // An unsized array whose symbol is gone is reported by name.
  TSlVariable Orphan("gone", arrayOf(TSlType(EbtFloat, EvqGlobal), 0));
  // The node is built from a variable that was not inserted, so there is no symbol whose size
  // could be updated.
  P->handleIndexExpression(ref(&Orphan), constInt(1), Pos);
  EXPECT_EQ(takeLog(), "ERROR: 5:2: 'gone' :  undeclared identifier \n");
}

TEST_F(ParseIndexingTest, ClipDistanceAndFragDataBookkeeping) {
  make(0, 310);
  TSlVariable *Clip = declare("gl_ClipDistance",
                              arrayOf(TSlType(EbtFloat, EvqClipDistance), 0));
  index(Clip, constInt(0));
  index(Clip, constInt(3));
  // Indexes 0 and 3 set bits 0 and 3: 1 + 8 = 9. Both were constants, so dynamicIndex stays 0.
  EXPECT_EQ(P->clipCull.clipMask, 0x9u);
  EXPECT_EQ(P->clipCull.clipHighestIndex, 3);
  EXPECT_EQ(P->clipCull.clipUsed, 1);
  EXPECT_EQ(P->clipCull.dynamicIndex, 0);
  // An index past the mask's width raises the highest index only.
  index(Clip, constInt(40));
  EXPECT_EQ(P->clipCull.clipMask, 0x9u);
  EXPECT_EQ(P->clipCull.clipHighestIndex, 40);

  TSlVariable *Cull = declare("gl_CullDistance",
                              arrayOf(TSlType(EbtFloat, EvqCullDistance), 0));
  index(Cull, loopVariable());
  EXPECT_EQ(P->clipCull.cullUsed, 1);
  // The clip accesses above used constants, so this flag was raised by the variable index into the
  // cull array.
  EXPECT_EQ(P->clipCull.dynamicIndex, 1);
  EXPECT_EQ(takeLog(), "");

  make(1, 100);
  TSlVariable *FragData =
      declare("gl_FragData", arrayOf(TSlType(EbtFloat, EvqFragData, 4), 4));
  index(FragData, loopVariable());
  // A variable index might reach element 0 but does not count as indexing with zero; that flag
  // waits for the constant 0 below.
  EXPECT_EQ(P->fragDataIndexedDynamically, 1);
  EXPECT_EQ(P->fragDataIndexedWithZero, 0);
  index(FragData, constInt(0));
  EXPECT_EQ(P->fragDataIndexedWithZero, 1);
}

TEST_F(ParseIndexingTest, FragmentInoutReads) {
  make(1, 100);
  auto Inout = [&](const char *Name, int Size) {
    TSlVariable *V =
        declare(Name, arrayOf(TSlType(EbtFloat, EvqGlobal, 4), Size));
    V->setFragInOut(true);
    return V;
  };
  TSlVariable *A = Inout("a", 4);
  index(A, constInt(1));
  index(A, constInt(3));
  TAstTypedNode *W = index(A, constInt(0));
  // Marking the base of a[0] as written takes that access out of the reads. What remains is a[1]
  // and a[3], bits 1 and 3, so the mask is 2 + 8 = 0xA and the count 2.
  W->getAsBinary()->getLeft()->getAsSymbol()->setWritten(true);
  // Both start nonzero and are reused by the later calls, which shows that each result replaces
  // the old one and is not added to it.
  uint32_t Mask = 1, Count = 1;
  P->collectFragmentInoutReads(A, Mask, Count);
  EXPECT_EQ(Mask, 0xAu);
  EXPECT_EQ(Count, 2u);

  TSlVariable *B = Inout("b", 4);
  index(B, constInt(1));
  // A variable index may reach any element, so all four count as read and the single bit from b[1]
  // is absorbed into 0xF.
  index(B, loopVariable());
  P->collectFragmentInoutReads(B, Mask, Count);
  EXPECT_EQ(Mask, 0xFu);
  EXPECT_EQ(Count, 4u);

  // Arrays of 32 elements or more take the whole mask without a 32-bit shift.
  TSlVariable *Big = Inout("big", 40);
  index(Big, loopVariable());
  P->collectFragmentInoutReads(Big, Mask, Count);
  EXPECT_EQ(Mask, 0xFFFFFFFFu);
  // The count is the full array size and so can exceed the 32 bits of the mask.
  EXPECT_EQ(Count, 40u);

  // Variables never read report nothing.
  TSlVariable *None = Inout("none", 4);
  P->collectFragmentInoutReads(None, Mask, Count);
  EXPECT_EQ(Mask, 0u);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(takeLog(), "");
}

TEST_F(ParseIndexingTest, ConstantBasesFold) {
  make(1, 300);
  // mat2(1, 2, 3, 4)[1] is the column (3, 4); vec3(5, 6, 7)[2] is 7.
  ConstantUnion *M = newConstantArray(4);
  ConstantUnion *V = newConstantArray(3);
  // Matrix values are stored column by column. M holds 1, 2, 3, 4, so column 1 starts at element 1
  // * 2 = 2 and covers 3 and 4.
  for (int I = 0; I < 4; ++I)
    M[I].setFConst(float(I + 1));
  for (int I = 0; I < 3; ++I)
    V[I].setFConst(float(I + 5));
  TAstTypedNode *Mat = Builder.buildConstant(
      M, TSlType(EbtFloat, EvqConst, 2, true, false, 2), Pos);
  TAstTypedNode *Vec =
      Builder.buildConstant(V, TSlType(EbtFloat, EvqConst, 3), Pos);

  TAstTypedNode *Column = P->handleIndexExpression(Mat, constInt(1), Pos);
  // With a constant base and a constant index the result is a constant node, not an index
  // operation.
  ASSERT_NE(Column->getAsConstant(), nullptr);
  EXPECT_EQ(Column->getQualifier(), EvqConst);
  EXPECT_FALSE(Column->isMatrix());
  EXPECT_EQ(Column->getSize(), 2);
  EXPECT_EQ(Column->getAsConstant()->getUnionArrayPointer()[0].getFConst(), 3);
  EXPECT_EQ(Column->getAsConstant()->getUnionArrayPointer()[1].getFConst(), 4);

  TAstTypedNode *Component = P->handleIndexExpression(Vec, constInt(2), Pos);
  ASSERT_NE(Component->getAsConstant(), nullptr);
  EXPECT_TRUE(Component->isScalar());
  EXPECT_EQ(Component->getAsConstant()->getUnionArrayPointer()[0].getFConst(),
            7);
  EXPECT_EQ(takeLog(), "");
}

} // namespace
