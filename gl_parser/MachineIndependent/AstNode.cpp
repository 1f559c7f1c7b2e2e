//===- AstNode.cpp - Syntax-tree node classes -----------------------------===//
//
// Pool allocation of nodes, the symbol-node factory and the traversal of each
// node class.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/AstNode.h"

#include "llvm/ADT/DenseMap.h"

#include <algorithm>

void *TAstNode::operator new(size_t Size) {
  void *P = GetGlobalPoolAllocator().allocate(Size);
  if (!P)
    throw std::bad_alloc();
  return P;
}

TAstSymbolNode::TAstSymbolNode(uint32_t Id, llvm::StringRef N, const TSlType &T)
    : TAstTypedNode(EnkSymbol, T), Id(Id), Name(N.data(), N.size()) {}

TAstSymbolNode *TAstSymbolNode::create(uint32_t Id, llvm::StringRef Name,
                                       const TSlType &T, uint32_t Storage,
                                       TSourceLoc Line, uint32_t FlagWord) {
  auto *N = new TAstSymbolNode(Id, Name, T);
  N->setStorageClass(Storage);
  N->setLine(Line);
  N->FragInOut = FlagWord & 0xff;
  N->SecondFlag = (FlagWord >> 8) & 0xff;
  N->Written = (FlagWord >> 16) & 0xff;
  return N;
}

TAstTypedNode *TAstSymbolNode::clone() const {
  return create(Id, getName(), Type, StorageClass, getLine(), getFlagWord());
}

TAstAggregateNode::TAstAggregateNode() : TAstAggregateNode(EOpNull) {}

TAstAggregateNode::TAstAggregateNode(int32_t Op)
    : TAstAggregateNode(Op, GetGlobalPoolAllocator()) {}

// The thread's pool looked up once for the three lists and the name.
TAstAggregateNode::TAstAggregateNode(int32_t Op, TPoolAllocator &Pool)
    : TAstOperatorNode(EnkAggregate, Op, TSlType(EbtFloat, EvqTemporary)),
      Children(TPoolAdaptor<TAstNode *>(Pool)),
      Qualifiers(TPoolAdaptor<uint32_t>(Pool)),
      Third(TPoolAdaptor<uint32_t>(Pool)), Name(TPoolAdaptor<char>(Pool)) {}

TPragmaTable *newPoolPragmaTable() {
  void *P = GetGlobalPoolAllocator().allocate(sizeof(TPragmaTable));
  VGPU_ASSERT(P, "no pool storage for a pragma table");
  return new (P) TPragmaTable();
}

TAstAggregateNode::~TAstAggregateNode() {
  if (Pragmas)
    Pragmas->~TPragmaTable();
  Pragmas = nullptr;
  Children.clear();
  Qualifiers.clear();
  Third.clear();
}

void TAstAggregateNode::setPragmaTable(TPragmaTable *P) {
  if (Pragmas && P != Pragmas)
    Pragmas->~TPragmaTable();
  Pragmas = P;
}

//===----------------------------------------------------------------------===//
// Traversal
//===----------------------------------------------------------------------===//

// Runs the visit before the children; false means: skip children and the
// visit after them.
template <class NodeT>
static bool visitBefore(bool (*Visit)(bool, NodeT *, TAstTraverser *), NodeT *N,
                        TAstTraverser *T) {
  return !(T->preVisit && Visit) || Visit(true, N, T);
}

template <class NodeT>
static void visitAfter(bool (*Visit)(bool, NodeT *, TAstTraverser *), NodeT *N,
                       TAstTraverser *T) {
  if (T->postVisit && Visit)
    Visit(false, N, T);
}

static void walk(TAstNode *N, TAstTraverser *T) {
  if (N)
    N->traverse(T);
}

void TAstSymbolNode::traverse(TAstTraverser *T) {
  if (T->visitSymbol)
    T->visitSymbol(this, T);
}

void TAstConstantNode::traverse(TAstTraverser *T) {
  if (T->visitConstant)
    T->visitConstant(this, T);
}

void TAstBinaryNode::traverse(TAstTraverser *T) {
  if (!visitBefore(T->visitBinary, this, T))
    return;
  ++T->depth;
  if (T->rightToLeft) {
    walk(Right, T);
    walk(Left, T);
  } else {
    walk(Left, T);
    walk(Right, T);
  }
  --T->depth;
  visitAfter(T->visitBinary, this, T);
}

void TAstUnaryNode::traverse(TAstTraverser *T) {
  if (!visitBefore(T->visitUnary, this, T))
    return;
  ++T->depth;
  walk(Operand, T);
  --T->depth;
  visitAfter(T->visitUnary, this, T);
}

void TAstAggregateNode::traverse(TAstTraverser *T) {
  if (!visitBefore(T->visitAggregate, this, T))
    return;
  ++T->depth;
  if (T->rightToLeft) {
    for (auto I = Children.rbegin(), E = Children.rend(); I != E; ++I)
      walk(*I, T);
  } else {
    for (TAstNode *Child : Children)
      walk(Child, T);
  }
  --T->depth;
  visitAfter(T->visitAggregate, this, T);
}

void TAstSelectionNode::traverse(TAstTraverser *T) {
  if (!visitBefore(T->visitSelection, this, T))
    return;
  ++T->depth;
  if (T->rightToLeft) {
    walk(FalseBlock, T);
    walk(TrueBlock, T);
    walk(Condition, T);
  } else {
    walk(Condition, T);
    walk(TrueBlock, T);
    walk(FalseBlock, T);
  }
  --T->depth;
  visitAfter(T->visitSelection, this, T);
}

void TAstLoopNode::traverse(TAstTraverser *T) {
  if (!visitBefore(T->visitLoop, this, T))
    return;
  ++T->depth;
  if (T->rightToLeft) {
    walk(terminal, T);
    walk(body, T);
    walk(condition, T);
  } else {
    walk(condition, T);
    walk(body, T);
    walk(terminal, T);
  }
  --T->depth;
  visitAfter(T->visitLoop, this, T);
}

void TAstBranchNode::traverse(TAstTraverser *T) {
  if (!visitBefore(T->visitBranch, this, T))
    return;
  if (expression) {
    ++T->depth;
    expression->traverse(T);
    --T->depth;
  }
  visitAfter(T->visitBranch, this, T);
}

//===----------------------------------------------------------------------===//
// Walks without recursion
//===----------------------------------------------------------------------===//

namespace {

// Calls Each on the children of N in traversal order (nulls left out). The
// node's kind says its class.
template <class F> void forEachChild(TAstNode *N, F &&Each) {
  auto Add = [&](TAstNode *C) {
    if (C)
      Each(C);
  };
  switch (N->getKind()) {
  case EnkBinary: {
    auto *B = static_cast<TAstBinaryNode *>(N);
    Add(B->getLeft());
    Add(B->getRight());
    break;
  }
  case EnkUnary:
    Add(static_cast<TAstUnaryNode *>(N)->getOperand());
    break;
  case EnkAggregate:
    for (TAstNode *C : static_cast<TAstAggregateNode *>(N)->getSequence())
      Add(C);
    break;
  case EnkSelection: {
    auto *S = static_cast<TAstSelectionNode *>(N);
    Add(S->getCondition());
    Add(S->getTrueBlock());
    Add(S->getFalseBlock());
    break;
  }
  case EnkLoop: {
    auto *L = static_cast<TAstLoopNode *>(N);
    Add(L->condition);
    Add(L->body);
    Add(L->terminal);
    break;
  }
  case EnkBranch:
    Add(static_cast<TAstBranchNode *>(N)->expression);
    break;
  default:
    break;
  }
}

using TDepthStack = std::vector<std::pair<TAstNode *, uint32_t>>;

// Pushes N's children at Depth so that its first child is taken first.
void pushChildren(TAstNode *N, uint32_t Depth, TDepthStack &Stack) {
  size_t First = Stack.size();
  forEachChild(N, [&](TAstNode *C) { Stack.push_back({C, Depth}); });
  std::reverse(Stack.begin() + First, Stack.end());
}

// The walk for trees that share subtrees: a node reached again is entered
// only when it is reached deeper than before, so shared subtrees cost no
// more than their depth.
TAstNode *findNodeBeyondDepthShared(TAstNode *Root, uint32_t MaxDepth) {
  llvm::DenseMap<TAstNode *, uint32_t> Deepest;
  TDepthStack Stack{{Root, 1}};
  while (!Stack.empty()) {
    auto [N, Depth] = Stack.back();
    Stack.pop_back();
    if (Depth > MaxDepth)
      return N;
    // Symbols and constants have no children: nothing to enter again.
    if (N->getKind() == EnkSymbol || N->getKind() == EnkConstant)
      continue;
    auto [It, New] = Deepest.try_emplace(N, Depth);
    if (!New) {
      if (It->second >= Depth)
        continue;
      It->second = Depth;
    }
    pushChildren(N, Depth + 1, Stack);
  }
  return nullptr;
}

} // namespace

void getChildNodes(TAstNode *N, std::vector<TAstNode *> &Out) {
  forEachChild(N, [&](TAstNode *C) { Out.push_back(C); });
}

TAstNode *findNodeBeyondDepth(TAstNode *Root, uint32_t MaxDepth) {
  if (!Root)
    return nullptr;
  // A tree seldom shares a node between two parents, and then a plain walk
  // visits every node once. When sharing makes it run long, the walk that
  // keeps the depth of each node takes over; both find the same node, as a
  // node entered again no deeper than before holds nothing new.
  size_t Budget = size_t(1) << 22;
  TDepthStack Stack{{Root, 1}};
  while (!Stack.empty()) {
    if (Budget-- == 0)
      return findNodeBeyondDepthShared(Root, MaxDepth);
    auto [N, Depth] = Stack.back();
    Stack.pop_back();
    if (Depth > MaxDepth)
      return N;
    // Symbols and constants have no children: within the limit they are
    // not entered at all.
    size_t First = Stack.size();
    forEachChild(N, [&, Depth = Depth](TAstNode *C) {
      if (Depth < MaxDepth &&
          (C->getKind() == EnkSymbol || C->getKind() == EnkConstant))
        return;
      Stack.push_back({C, Depth + 1});
    });
    std::reverse(Stack.begin() + First, Stack.end());
  }
  return nullptr;
}

void collectNodesPostOrder(TAstNode *Root, std::vector<TAstNode *> &Out) {
  if (!Root)
    return;
  size_t Start = Out.size();
  // Each entry is a node and whether its children were pushed already. A
  // node entered already (a shared one) is passed over when it is taken.
  std::vector<std::pair<TAstNode *, bool>> Stack{{Root, false}};
  while (!Stack.empty()) {
    auto [N, Expanded] = Stack.back();
    if (Expanded) {
      Stack.pop_back();
      Out.push_back(N);
      continue;
    }
    if (N->Entered) {
      Stack.pop_back();
      continue;
    }
    N->Entered = 1;
    // Symbols and constants have no children: taken at once.
    if (N->getKind() == EnkSymbol || N->getKind() == EnkConstant) {
      Stack.pop_back();
      Out.push_back(N);
      continue;
    }
    Stack.back().second = true;
    size_t First = Stack.size();
    forEachChild(N, [&](TAstNode *C) { Stack.push_back({C, false}); });
    std::reverse(Stack.begin() + First, Stack.end());
  }
  // Every node entered is in Out once: the marks are cleared again.
  for (size_t I = Start, E = Out.size(); I != E; ++I)
    Out[I]->Entered = 0;
}
