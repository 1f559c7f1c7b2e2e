//===- AstNode.cpp - Syntax-tree node classes -----------------------------===//
//
// Pool allocation of nodes, the symbol-node factory and the traversal of each
// node class.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/AstNode.h"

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
                                       uint32_t Line, uint32_t FlagWord) {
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

TAstAggregateNode::TAstAggregateNode()
    : TAstOperatorNode(EnkAggregate, EOpNull, TSlType(EbtFloat, EvqTemporary)) {
}

TAstAggregateNode::TAstAggregateNode(int32_t Op)
    : TAstOperatorNode(EnkAggregate, Op, TSlType(EbtFloat, EvqTemporary)) {}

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
