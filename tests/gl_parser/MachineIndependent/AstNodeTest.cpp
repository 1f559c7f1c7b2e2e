//===- AstNodeTest.cpp - Syntax-tree nodes and traversal ------------------===//
#include "gl_parser/MachineIndependent/AstNode.h"
#include "PoolFixture.h"

#include <string>
#include <vector>

namespace {

using AstNodeTest = PoolTest;

// Logs every visit as "<before|after|leaf> <line> @<depth>"; nodes are told
// apart by their line.
struct Recorder : TAstTraverser {
  // Holds one entry per callback, in call order, so comparing the whole vector catches a missing,
  // repeated or misplaced visit.
  std::vector<std::string> Log;
  // No node in these trees has line -1, so by default every visit answers true.
  int StopAtLine = -1; // the visit before this node answers false

  template <class N>
  static bool interior(bool Before, N *Node, TAstTraverser *T) {
    // The callbacks are static and get only the base traverser. The cast holds because Recorder's
    // own constructor is what installs them.
    auto *R = static_cast<Recorder *>(T);
    R->Log.push_back(std::string(Before ? "before " : "after ") +
                     std::to_string(Node->getLine()) + " @" +
                     std::to_string(T->depth));
    // Only the visit before a node can answer false. The one after it answers true even for
    // StopAtLine, so an unwanted "after" entry would still reach the log.
    return !(Before && int(Node->getLine()) == R->StopAtLine);
  }
  template <class N> static bool leaf(N *Node, TAstTraverser *T) {
    auto *R = static_cast<Recorder *>(T);
    R->Log.push_back("leaf " + std::to_string(Node->getLine()) + " @" +
                     std::to_string(T->depth));
    return true;
  }

  // Leaf callbacks are installed whatever Pre and Post say, and the traversal calls them in either
  // mode. Recorder(false, true, false) therefore logs "leaf" and "after" entries but no "before"
  // ones.
  Recorder(bool Pre, bool Post, bool RightToLeft) {
    visitSymbol = leaf<TAstSymbolNode>;
    visitConstant = leaf<TAstConstantNode>;
    visitBinary = interior<TAstBinaryNode>;
    visitUnary = interior<TAstUnaryNode>;
    visitSelection = interior<TAstSelectionNode>;
    visitAggregate = interior<TAstAggregateNode>;
    visitLoop = interior<TAstLoopNode>;
    visitBranch = interior<TAstBranchNode>;
    preVisit = Pre;
    postVisit = Post;
    rightToLeft = RightToLeft;
  }
};

// Returns the pointer with its own type, so a node can be numbered in the same expression that
// creates it and still be used through its derived interface.
template <class N> N *at(N *Node, uint32_t Line) {
  Node->setLine(Line);
  return Node;
}

TAstSymbolNode *sym(uint32_t Line) {
  return at(new TAstSymbolNode(Line, "s", TSlType(EbtFloat)), Line);
}

// 1 sequence { 2 binary(3 sym, 4 unary(5 sym)), 6 selection(7 sym, 8 sym, 9
// sym), 10 loop(cond 11, body 12, terminal 13), 14 branch(15 sym) }
TAstNode *buildTree() {
  auto *Seq = at(new TAstAggregateNode(EOpSequence), 1);
  auto *Bin = at(new TAstBinaryNode(EOpAdd), 2);
  Bin->setLeft(sym(3));
  auto *Un = at(new TAstUnaryNode(EOpNegative), 4);
  Un->setOperand(sym(5));
  Bin->setRight(Un);
  auto *Sel = at(new TAstSelectionNode(sym(7), sym(8), sym(9)), 6);
  // The constructor takes body, condition, terminal, while the traversal visits condition, body,
  // terminal. The lines are numbered by visit order, hence 12, 11, 13 here.
  auto *Loop = at(new TAstLoopNode(sym(12), sym(11), sym(13), true), 10);
  auto *Br = at(new TAstBranchNode(EOpReturn, sym(15)), 14);
  Seq->getSequence() = {Bin, Sel, Loop, Br};
  return Seq;
}

TEST_F(AstNodeTest, PreOrderLeftToRight) {
  Recorder R(true, false, false);
  buildTree()->traverse(&R);
  // Depth counts the ancestors of a node: symbol 5 hangs below 4, 2 and 1 and is logged at 3.
  std::vector<std::string> Want = {
      "before 1 @0", "before 2 @1",  "leaf 3 @2",  "before 4 @2",
      "leaf 5 @3",   "before 6 @1",  "leaf 7 @2",  "leaf 8 @2",
      "leaf 9 @2",   "before 10 @1", "leaf 11 @2", "leaf 12 @2",
      "leaf 13 @2",  "before 14 @1", "leaf 15 @2"};
  EXPECT_EQ(R.Log, Want);
  // Back at 0, so each step down was matched by a step up and the same traverser could start
  // another walk.
  EXPECT_EQ(R.depth, 0);
}

TEST_F(AstNodeTest, PostOrderSeesLeavesFirst) {
  Recorder R(false, true, false);
  buildTree()->traverse(&R);
  // An interior node follows its whole subtree: 3, 5 and 4 come before "after 2", and the root
  // closes the log.
  std::vector<std::string> Want = {
      "leaf 3 @2",  "leaf 5 @3",   "after 4 @2", "after 2 @1",  "leaf 7 @2",
      "leaf 8 @2",  "leaf 9 @2",   "after 6 @1", "leaf 11 @2",  "leaf 12 @2",
      "leaf 13 @2", "after 10 @1", "leaf 15 @2", "after 14 @1", "after 1 @0"};
  EXPECT_EQ(R.Log, Want);
}

TEST_F(AstNodeTest, RightToLeft) {
  Recorder R(true, false, true);
  buildTree()->traverse(&R);
  // The flag reverses the children at every level, the loop's three parts included (13, 12, 11),
  // but a parent is still logged before its children.
  std::vector<std::string> Want = {
      "before 1 @0", "before 14 @1", "leaf 15 @2", "before 10 @1",
      "leaf 13 @2",  "leaf 12 @2",   "leaf 11 @2", "before 6 @1",
      "leaf 9 @2",   "leaf 8 @2",    "leaf 7 @2",  "before 2 @1",
      "before 4 @2", "leaf 5 @3",    "leaf 3 @2"};
  EXPECT_EQ(R.Log, Want);
}

TEST_F(AstNodeTest, FalseBeforeSkipsChildrenAndAfter) {
  // Both visits are enabled, so that a stray "after 2" would show up in the log.
  Recorder R(true, true, false);
  R.StopAtLine = 2;
  TAstNode *Root = buildTree();
  Root->traverse(&R);
  EXPECT_EQ(R.Log[0], "before 1 @0");
  EXPECT_EQ(R.Log[1], "before 2 @1");
  // With "before 6" directly behind "before 2", nothing of 3, 4 or 5 was visited and no "after 2"
  // was logged.
  EXPECT_EQ(R.Log[2], "before 6 @1");
  EXPECT_EQ(R.Log.back(), "after 1 @0");
  // The blank in front of the 3 matters: without it the pattern would also match "leaf 13 @2",
  // which belongs in the log.
  for (const std::string &L : R.Log)
    EXPECT_EQ(L.find(" 3 @"), std::string::npos) << L;

  // Without callbacks only the depth bookkeeping runs.
  TAstTraverser Plain;
  Plain.preVisit = Plain.postVisit = true;
  Root->traverse(&Plain);
  EXPECT_EQ(Plain.depth, 0);
}

// Null children are legal for loops and branches. The traversal must skip them and still make both
// visits to the node itself, whose line is 0 because none was set.
TEST_F(AstNodeTest, ChildlessLoopAndBranch) {
  auto *Loop = new TAstLoopNode(nullptr, nullptr, nullptr, false);
  auto *Br = new TAstBranchNode(EOpBreak, nullptr);
  for (TAstNode *N :
       {static_cast<TAstNode *>(Loop), static_cast<TAstNode *>(Br)}) {
    Recorder R(true, true, false);
    N->traverse(&R);
    EXPECT_EQ(R.Log, (std::vector<std::string>{"before 0 @0", "after 0 @0"}));
    EXPECT_EQ(R.depth, 0);
  }
}

// Each getAs view answers the node itself when the kind fits and null otherwise. A symbol is also
// a typed node, a loop is not.
TEST_F(AstNodeTest, ViewsAndClones) {
  auto *Loop = new TAstLoopNode(nullptr, nullptr, nullptr, true);
  EXPECT_EQ(Loop->getAsTyped(), nullptr);
  EXPECT_EQ(Loop->getAsLoop(), Loop);
  EXPECT_EQ(Loop->getKind(), uint32_t(EnkLoop));
  TAstSymbolNode *S = sym(1);
  EXPECT_EQ(S->getAsConstant(), nullptr);
  EXPECT_EQ(S->getAsSymbol(), S);
  EXPECT_EQ(S->getAsTyped(), S);
  EXPECT_EQ(S->getKind(), uint32_t(EnkSymbol));

  auto *Un = new TAstUnaryNode(EOpNegative);
  auto *Agg = new TAstAggregateNode();
  auto *Sel = new TAstSelectionNode(S, nullptr, nullptr);
  // Unary, aggregate and selection nodes answer null to clone(), so a caller has to check the
  // result before using it.
  EXPECT_EQ(Un->clone(), nullptr);
  EXPECT_EQ(Agg->clone(), nullptr);
  EXPECT_EQ(Sel->clone(), nullptr);
  EXPECT_TRUE(Agg->promote());

  // A symbol clone keeps id, name, type, storage class, position and flags.
  TSlType T(EbtFloat, EvqUniform, 4);
  // The flag word 0x010001 has bits 0 and 16 set and the byte between them clear, in line with two
  // flags that read true and one that reads false.
  TAstSymbolNode *Orig = TAstSymbolNode::create(7, "u", T, EscDefaultUniform,
                                                makeSourcePos(3, 9), 0x010001);
  EXPECT_TRUE(Orig->isFragInOut());
  EXPECT_FALSE(Orig->getSecondFlag());
  EXPECT_TRUE(Orig->isWritten());
  auto *C = static_cast<TAstSymbolNode *>(Orig->clone());
  // Stops here on null, since the checks below dereference the clone.
  ASSERT_NE(C, nullptr);
  EXPECT_NE(C, Orig);
  EXPECT_EQ(C->getId(), 7u);
  EXPECT_EQ(C->getName(), "u");
  EXPECT_EQ(C->getStorageClass(), uint32_t(EscDefaultUniform));
  // The position is stored in the line field, so it is read back through getLine() in its packed
  // form.
  EXPECT_EQ(C->getLine(), makeSourcePos(3, 9));
  EXPECT_EQ(C->getFlagWord(), 0x010001u);
  EXPECT_EQ(C->getQualifier(), uint32_t(EvqUniform));
  EXPECT_EQ(C->getSize(), 4);
}

TEST_F(AstNodeTest, DefaultsWhenBuilt) {
  auto *Agg = new TAstAggregateNode();
  EXPECT_EQ(Agg->getOp(), EOpNull);
  EXPECT_EQ(Agg->getBasicType(), uint32_t(EbtFloat));
  EXPECT_EQ(Agg->getQualifier(), uint32_t(EvqTemporary));
  EXPECT_EQ(Agg->getSize(), 1);
  EXPECT_EQ(Agg->getPrecision(), 0u);
  EXPECT_TRUE(Agg->getSequence().empty());
  EXPECT_TRUE(Agg->getQualifierList().empty());
  EXPECT_EQ(Agg->getName(), "");
  EXPECT_FALSE(Agg->getFirstFlag());
  // Setting the first flag must leave the second one clear, as checked two lines on.
  Agg->setFirstFlag();
  EXPECT_TRUE(Agg->getFirstFlag());
  EXPECT_FALSE(Agg->getSecondFlag());
  Agg->setName("main(");
  EXPECT_EQ(Agg->getName(), "main(");
  EXPECT_EQ(Agg->getLine(), 0u);
  EXPECT_EQ(Agg->getPatcherFlag(), 0u);

  TAstSymbolNode *S = sym(0);
  EXPECT_EQ(S->getFlagWord(), 0u);
  EXPECT_EQ(S->getStorageClass(), 0u);

  // Only a constant keeps a precision given through the node-wide setter.
  auto *K = new TAstConstantNode(nullptr, TSlType(EbtFloat, EvqConst));
  K->setConstantPrecision(EbpHigh);
  EXPECT_EQ(K->getPrecision(), uint32_t(EbpHigh));
  S->setConstantPrecision(EbpHigh);
  EXPECT_EQ(S->getPrecision(), 0u);
  EXPECT_FALSE(S->isMarkedNode());

  TPragmaTable *Table = newPoolPragmaTable();
  Table->emplace("optimize", "off");
  // The node keeps the table itself, not a copy, and ends it when deleted. Table must not be used
  // after the delete below.
  Agg->setPragmaTable(Table);
  EXPECT_EQ(Agg->getPragmaTable(), Table);
  delete Agg; // ends the table; node and table storage stay in the pool
}

TEST_F(AstNodeTest, TypedAccessors) {
  auto node = [](TSlType T) { return new TAstSymbolNode(1, "x", T); };
  TSlType ScalarArray(EbtFloat, EvqTemporary, 1, false, true);
  ScalarArray.setArraySize(3);
  TSlType Vec4Array(EbtFloat, EvqTemporary, 4, false, true);
  Vec4Array.setArraySize(8);
  // isScalar() looks at the element, not at the array: float[3] is a scalar and an array at once.
  EXPECT_TRUE(node(ScalarArray)->isScalar());
  EXPECT_TRUE(node(ScalarArray)->isArray());
  // The array size does not count either: vec4[8] has 4 components, not 32.
  EXPECT_EQ(node(Vec4Array)->getComponentCount(), 4);
  // Two columns of four rows: 2 * 4 = 8 components.
  TAstSymbolNode *M = node(TSlType(EbtFloat, EvqTemporary, 2, true, false, 4));
  EXPECT_EQ(M->getComponentCount(), 8);
  EXPECT_FALSE(M->isVector());
  EXPECT_TRUE(M->isMatrix());
  EXPECT_EQ(M->getMatrixRows(), 4);

  EXPECT_TRUE(node(TSlType(EbtAtomicUint))->isOpaque());
  EXPECT_TRUE(node(TSlType(EbtSampler2D))->isOpaque());
  EXPECT_TRUE(node(TSlType(EbtImage2D))->isOpaque());
  // Being opaque is not a matter of all resource types: samplers, images and atomic counters are,
  // while a bare texture and EbtSamplerVGL are not.
  EXPECT_FALSE(node(TSlType(EbtTexture2D))->isOpaque());
  EXPECT_FALSE(node(TSlType(EbtSamplerVGL))->isOpaque());
  EXPECT_FALSE(node(TSlType(EbtFloat))->isStruct());

  TSlType Row(EbtFloat, EvqTemporary, 2, true, false, 2);
  Row.setMatrixLayout(EmlRowMajor);
  TAstSymbolNode *R = node(Row);
  EXPECT_TRUE(R->isRowMajor());
  R->setPrecision(EbpMedium);
  EXPECT_EQ(R->getType().getPrecision(), uint32_t(EbpMedium));
  // Replaces the whole type, so the row-major layout set on the old one is gone as well.
  R->setType(TSlType(EbtInt));
  EXPECT_EQ(R->getBasicType(), uint32_t(EbtInt));
  EXPECT_FALSE(R->isRowMajor());
}

// A chain of Levels unary nodes over a symbol (Levels + 1 levels in all);
// nodes are numbered by their level.
TAstNode *chain(uint32_t Levels) {
  // Built from the bottom up, because a node needs its operand first. chain(2) makes symbol 3,
  // unary 2 above it and unary 1 as the root; chain(0) would be the symbol alone.
  TAstNode *N = sym(Levels + 1);
  for (uint32_t L = Levels; L >= 1; --L) {
    auto *U = at(new TAstUnaryNode(EOpNegative), L);
    U->setOperand(N);
    N = U;
  }
  return N;
}

// Levels binary nodes, each with the next one as both of its children: a
// tree of 2^Levels paths made of Levels + 1 nodes.
TAstNode *sharedLadder(uint32_t Levels) {
  // sharedLadder(2) makes symbol 3, binary 2 and binary 1: three nodes, but four paths to the
  // symbol. With 60 levels, a walk that follows every path would not finish in any useful time.
  TAstNode *N = sym(Levels + 1);
  for (uint32_t L = Levels; L >= 1; --L) {
    auto *B = at(new TAstBinaryNode(EOpAdd), L);
    B->setLeft(N);
    B->setRight(N);
    N = B;
  }
  return N;
}

TEST_F(AstNodeTest, NodeBeyondDepth) {
  // The level of the node found (0: none), for each tree and limit.
  struct Case {
    const char *Tree;
    TAstNode *Root;
    uint32_t MaxDepth;
    uint32_t Found;
  };
  TAstNode *Chain = chain(40);
  TAstNode *Ladder = sharedLadder(60);
  // A limit of N admits N levels, and the node reported lies on level N + 1. The chain of 40 has
  // 41 levels, so limit 41 finds nothing and limit 40 finds level 41.
  const Case Cases[] = {
      {"chain", Chain, 41, 0},   {"chain", Chain, 40, 41},
      {"chain", Chain, 1, 2},    {"ladder", Ladder, 61, 0},
      {"ladder", Ladder, 60, 61}, {"ladder", Ladder, 30, 31},
  };
  for (const Case &C : Cases) {
    TAstNode *N = findNodeBeyondDepth(C.Root, C.MaxDepth);
    EXPECT_EQ(N ? N->getLine() : 0u, C.Found)
        << C.Tree << " limit " << C.MaxDepth;
  }
  EXPECT_EQ(findNodeBeyondDepth(nullptr, 1), nullptr);

  // Two subtrees too deep: the first in traversal order is named, also
  // when shared subtrees lie before it.
  auto *Seq = at(new TAstAggregateNode(EOpSequence), 1);
  auto *Left = at(new TAstUnaryNode(EOpNegative), 2);
  // This ladder fills levels 3 to 53 of the tree, which is inside the limit of 60, so the search
  // must pass through it without reporting anything.
  Left->setOperand(sharedLadder(50));
  TAstNode *Deep = chain(70);
  Seq->getSequence() = {Left, Deep, chain(90)};
  TAstNode *N = findNodeBeyondDepth(Seq, 60);
  ASSERT_NE(N, nullptr);
  EXPECT_EQ(N->getLine(), 60u); // level 60 of Deep, level 61 of the tree
  TAstNode *Walk = Deep;
  // The line alone does not settle it, because chain(90) has a node 60 too. Walking 59 operands
  // down from the root of Deep reaches its level 60, and the pointers are compared.
  for (int L = 1; L < 60; ++L)
    Walk = static_cast<TAstUnaryNode *>(Walk)->getOperand();
  EXPECT_EQ(N, Walk);
}

// The post-order collection enters a shared node once.
TEST_F(AstNodeTest, PostOrderTakesSharedNodesOnce) {
  std::vector<TAstNode *> Nodes;
  collectNodesPostOrder(sharedLadder(60), Nodes);
  std::vector<uint32_t> Lines;
  for (TAstNode *N : Nodes)
    Lines.push_back(N->getLine());
  std::vector<uint32_t> Want;
  // Children come before parents, so the symbol at 61 is first and the root at 1 last, with 61
  // entries in all.
  for (uint32_t L = 61; L >= 1; --L)
    Want.push_back(L);
  EXPECT_EQ(Lines, Want);
}

} // namespace
