//===- AstNode.h - Syntax-tree node classes ---------------------*- C++ -*-===//
//
// The syntax tree of a shader: eight node classes under TAstNode. Six carry a
// GLSL type (TAstTypedNode): symbols, constants, binary and unary operators,
// aggregates (sequences, function definitions and calls, constructors) and
// selections. Loops and branches carry none. Every walker of the tree (dump,
// constant-constructor evaluation, patcher, serialiser, code generator) goes
// through one traversal record, TAstTraverser.
//
// Nodes live in the current pool and are never freed one by one.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_ASTNODE_H
#define GL_PARSER_MACHINEINDEPENDENT_ASTNODE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Include/es_sl_Types.h"
#include "gl_parser/Include/SourceLoc.h"
#include "gl_parser/MachineIndependent/AstOperator.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "llvm/ADT/StringRef.h"

#include <vector>

class ConstantUnion;
class TInfoSink;
class TAstTypedNode;
class TAstLoopNode;
class TAstBranchNode;
class TAstSymbolNode;
class TAstConstantNode;
class TAstBinaryNode;
class TAstUnaryNode;
class TAstAggregateNode;
class TAstSelectionNode;

enum TAstNodeKind : uint32_t {
  EnkLoop = 1,
  EnkBranch = 2,
  EnkSymbol = 3,
  EnkConstant = 4,
  EnkBinary = 5,
  EnkUnary = 6,
  EnkAggregate = 7,
  EnkSelection = 8,
};

// Storage class of a typed node's value.
enum TAstStorageClass : uint32_t {
  EscOrdinary = 0,
  EscDefaultUniform = 1,
  EscUniformBlockMember = 2,
  EscBufferBlockMember = 3,
  EscShared = 4,
};

// Source position of string String, line Line (line 0: unknown).
inline TSourceLoc makeSourcePos(int32_t String, uint32_t Line) {
  return makeSourceLoc(String, Line);
}

// Pragma names and values in force, copied into function definitions.
using TPragmaTable = TMap<TString, TString>;
// A pragma table in the current pool, like the tree nodes that hold one:
// nodes are never destroyed one by one, so a heap table would leak.
TPragmaTable *newPoolPragmaTable();

// The traversal record. A walker fills the callbacks it needs and may extend
// the record with state of its own (derive from it).
struct TAstTraverser {
  // Leaf callbacks: (node, record); their results are not used.
  bool (*visitSymbol)(TAstSymbolNode *, TAstTraverser *) = nullptr;
  bool (*visitConstant)(TAstConstantNode *, TAstTraverser *) = nullptr;
  // Interior callbacks: (before, node, record); false from the call before
  // the children skips the children and the call after them.
  bool (*visitBinary)(bool, TAstBinaryNode *, TAstTraverser *) = nullptr;
  bool (*visitUnary)(bool, TAstUnaryNode *, TAstTraverser *) = nullptr;
  bool (*visitSelection)(bool, TAstSelectionNode *, TAstTraverser *) = nullptr;
  bool (*visitAggregate)(bool, TAstAggregateNode *, TAstTraverser *) = nullptr;
  bool (*visitLoop)(bool, TAstLoopNode *, TAstTraverser *) = nullptr;
  bool (*visitBranch)(bool, TAstBranchNode *, TAstTraverser *) = nullptr;
  int32_t depth = 0;
  bool preVisit = false;
  bool postVisit = false;
  bool rightToLeft = false;
};

class TAstNode {
public:
  static void *operator new(size_t Size);
  static void operator delete(void *) {}
  static void *operator new(size_t, void *P) { return P; }
  static void operator delete(void *, void *) {}

  virtual TSourceLoc getLine() const { return Line; }
  virtual void setLine(TSourceLoc L) { Line = L; }
  virtual void traverse(TAstTraverser *T) = 0;
  virtual TAstTypedNode *getAsTyped() { return nullptr; }
  virtual TAstLoopNode *getAsLoop() { return nullptr; }
  virtual TAstBranchNode *getAsBranch() { return nullptr; }
  virtual TAstSymbolNode *getAsSymbol() { return nullptr; }
  virtual TAstConstantNode *getAsConstant() { return nullptr; }
  virtual TAstBinaryNode *getAsBinary() { return nullptr; }
  virtual TAstUnaryNode *getAsUnary() { return nullptr; }
  virtual TAstAggregateNode *getAsAggregate() { return nullptr; }
  virtual TAstSelectionNode *getAsSelection() { return nullptr; }
  // Only a constant node keeps a precision given here.
  virtual void setConstantPrecision(uint32_t) {}
  virtual bool isMarkedNode() const { return false; }
  virtual ~TAstNode() {}

  uint32_t getKind() const { return Kind; }
  uint32_t getPatcherFlag() const { return PatcherFlag; }
  void setPatcherFlag(uint32_t F) { PatcherFlag = F; }

protected:
  explicit TAstNode(uint32_t Kind) : Kind(static_cast<uint16_t>(Kind)) {}

  TSourceLoc Line = 0;
  uint16_t Kind;
  // Set while collectNodesPostOrder has entered the node; clear otherwise.
  uint8_t Entered = 0;
  uint32_t PatcherFlag = 0;

  friend void collectNodesPostOrder(TAstNode *Root,
                                    std::vector<TAstNode *> &Out);
};

class TAstTypedNode : public TAstNode {
public:
  TAstTypedNode *getAsTyped() override { return this; }

  virtual void setType(const TSlType &T) { Type = T; }
  virtual const TSlType &getType() const { return Type; }
  virtual TSlType &getType() { return Type; }
  virtual uint32_t getBasicType() const { return Type.getBasicType(); }
  virtual uint32_t getQualifier() const { return Type.getQualifier(); }
  virtual uint32_t getPrecision() const { return Type.getPrecision(); }
  virtual void setPrecision(uint32_t P) { Type.setPrecision(P); }
  virtual int getSize() const { return Type.getSize(); }
  virtual int getMatrixRows() const { return Type.getMatrixRows(); }
  virtual int getComponentCount() const { return Type.getComponentCount(); }
  virtual bool isScalar() const { return Type.isScalar(); }
  virtual bool isMatrix() const { return Type.isMatrix(); }
  virtual bool isArray() const { return Type.isArray(); }
  virtual bool isVector() const { return Type.isVector(); }
  virtual bool isStruct() const { return Type.getStruct() != nullptr; }
  virtual bool isImage() const { return Type.isImage(); }
  virtual bool isSampler() const { return Type.isSampler(); }
  virtual bool isAtomicCounter() const { return Type.isAtomicCounter(); }
  virtual bool isOpaque() const {
    return isSampler() || isImage() || isAtomicCounter();
  }
  virtual bool isRowMajor() const { return Type.isRowMajor(); }
  // A copy of the node, or null for the classes that cannot be copied.
  virtual TAstTypedNode *clone() const { return nullptr; }

  uint32_t getStorageClass() const { return StorageClass; }
  void setStorageClass(uint32_t S) { StorageClass = S; }

protected:
  TAstTypedNode(uint32_t Kind, const TSlType &T) : TAstNode(Kind), Type(T) {}

  uint32_t StorageClass = EscOrdinary;
  TSlType Type;
};

class TAstSymbolNode final : public TAstTypedNode {
public:
  TAstSymbolNode(uint32_t Id, llvm::StringRef Name, const TSlType &T);

  // The parse context's factory: flag word bytes are, from the lowest, the
  // fragment-inout, second and written flags.
  static TAstSymbolNode *create(uint32_t Id, llvm::StringRef Name,
                                const TSlType &T, uint32_t StorageClass,
                                TSourceLoc Line, uint32_t FlagWord);

  void traverse(TAstTraverser *T) override;
  TAstSymbolNode *getAsSymbol() override { return this; }
  TAstTypedNode *clone() const override;
  virtual uint32_t getId() const { return Id; }
  virtual llvm::StringRef getName() const {
    return llvm::StringRef(Name.data(), Name.size());
  }

  uint32_t getFlagWord() const {
    return uint32_t(FragInOut) | uint32_t(SecondFlag) << 8 |
           uint32_t(Written) << 16;
  }
  bool isFragInOut() const { return FragInOut; }
  void setFragInOut(bool B) { FragInOut = B; }
  bool getSecondFlag() const { return SecondFlag; }
  void setSecondFlag(bool B) { SecondFlag = B; }
  bool isWritten() const { return Written; }
  void setWritten(bool B) { Written = B; }

private:
  uint32_t Id;
  uint8_t FragInOut = 0;
  uint8_t SecondFlag = 0;
  uint8_t Written = 0;
  TString Name;
};

// Value construction, copying and folding of constants belong to the tree
// builder.
class TAstConstantNode final : public TAstTypedNode {
public:
  TAstConstantNode(ConstantUnion *Values, const TSlType &T)
      : TAstTypedNode(EnkConstant, T), Values(Values) {}

  void traverse(TAstTraverser *T) override;
  TAstConstantNode *getAsConstant() override { return this; }
  void setConstantPrecision(uint32_t P) override { Type.setPrecision(P); }
  // A copy with its own value array, at position 0.
  TAstTypedNode *clone() const override;
  // The constant that Op applied to this node (and Right, for a binary
  // operator) gives, or null when the operator is not folded. Division by
  // zero warns into Sink; internal inconsistencies are reported there too.
  virtual TAstConstantNode *fold(int32_t Op, TAstConstantNode *Right,
                                 TInfoSink &Sink);

  ConstantUnion *getUnionArrayPointer() const { return Values; }
  void setUnionArrayPointer(ConstantUnion *V) { Values = V; }

private:
  ConstantUnion *Values;
};

// An operator node: binary, unary or aggregate.
class TAstOperatorNode : public TAstTypedNode {
public:
  int32_t getOp() const { return Op; }

protected:
  TAstOperatorNode(uint32_t Kind, int32_t Op, const TSlType &T)
      : TAstTypedNode(Kind, T), Op(Op) {}

  int32_t Op;
};

class TAstBinaryNode final : public TAstOperatorNode {
public:
  explicit TAstBinaryNode(int32_t Op,
                          const TSlType &T = TSlType(EbtFloat, EvqTemporary))
      : TAstOperatorNode(EnkBinary, Op, T) {}

  void traverse(TAstTraverser *T) override;
  TAstBinaryNode *getAsBinary() override { return this; }
  // A deep copy (operands cloned), at position 0.
  TAstTypedNode *clone() const override;
  // Checks the operands against the operator and sets the result type; a
  // multiplication may change the operator to its shape-specific code.
  virtual bool promote();
  virtual void setLeft(TAstNode *N) { Left = N; }
  virtual void setRight(TAstNode *N) { Right = N; }
  virtual TAstNode *getLeft() const { return Left; }
  virtual TAstNode *getRight() const { return Right; }

  void setOp(int32_t O) { Op = O; }

private:
  TAstNode *Left = nullptr;
  TAstNode *Right = nullptr;
};

class TAstUnaryNode final : public TAstOperatorNode {
public:
  explicit TAstUnaryNode(int32_t Op,
                         const TSlType &T = TSlType(EbtFloat, EvqTemporary))
      : TAstOperatorNode(EnkUnary, Op, T) {}

  void traverse(TAstTraverser *T) override;
  TAstUnaryNode *getAsUnary() override { return this; }
  // Checks the operand against the operator and sets the result type.
  virtual bool promote();
  virtual void setOperand(TAstNode *N) { Operand = N; }
  virtual TAstNode *getOperand() const { return Operand; }

  void setOp(int32_t O) { Op = O; }
  uint8_t getFlag() const { return Flag; }
  void setFlag(uint8_t F) { Flag = F; }

private:
  TAstNode *Operand = nullptr;
  uint8_t Flag = 0;
};

class TAstAggregateNode final : public TAstOperatorNode {
public:
  using TNodeList = TVector<TAstNode *>;
  using TWordList = TVector<uint32_t>;

  // A plain list: no operator, a float temporary type.
  TAstAggregateNode();
  explicit TAstAggregateNode(int32_t Op);
  ~TAstAggregateNode() override;

  void traverse(TAstTraverser *T) override;
  TAstAggregateNode *getAsAggregate() override { return this; }
  virtual bool promote() { return true; }
  virtual void setOp(int32_t O) { Op = O; }
  virtual void setName(llvm::StringRef N) { Name.assign(N.data(), N.size()); }
  virtual llvm::StringRef getName() const {
    return llvm::StringRef(Name.data(), Name.size());
  }
  virtual void setFirstFlag() { FirstFlag = 1; }
  virtual bool getFirstFlag() const { return FirstFlag; }
  virtual void setSecondFlag() { SecondFlag = 1; }
  virtual bool getSecondFlag() const { return SecondFlag; }
  // Parameter qualifier codes of a call, one per argument.
  virtual TWordList &getQualifierList() { return Qualifiers; }
  virtual TWordList &getThirdList() { return Third; }

  TNodeList &getSequence() { return Children; }
  const TNodeList &getSequence() const { return Children; }
  bool isConstructor() const { return isConstructorOp(Op); }
  // Gives a function definition its own copy of the pragmas in force; an
  // aggregate takes one copy only.
  void copyPragmaTable(const TPragmaTable &Table);
  TPragmaTable *getPragmaTable() const { return Pragmas; }
  // Takes a table made by newPoolPragmaTable.
  void setPragmaTable(TPragmaTable *P);

private:
  TAstAggregateNode(int32_t Op, TPoolAllocator &Pool);

  TNodeList Children;
  TWordList Qualifiers;
  TWordList Third;
  TString Name;
  uint8_t FirstFlag = 0;
  uint8_t SecondFlag = 0;
  TPragmaTable *Pragmas = nullptr;
};

class TAstSelectionNode final : public TAstTypedNode {
public:
  TAstSelectionNode(TAstNode *Cond, TAstNode *TrueBranch, TAstNode *FalseBranch,
                    const TSlType &T = TSlType(EbtVoid, EvqTemporary),
                    bool IsSwitch = false)
      : TAstTypedNode(EnkSelection, T), Condition(Cond), TrueBlock(TrueBranch),
        FalseBlock(FalseBranch), Switch(IsSwitch) {}

  void traverse(TAstTraverser *T) override;
  TAstSelectionNode *getAsSelection() override { return this; }
  virtual TAstNode *getCondition() const { return Condition; }
  virtual TAstNode *getTrueBlock() const { return TrueBlock; }
  virtual TAstNode *getFalseBlock() const { return FalseBlock; }
  virtual bool isSwitch() const { return Switch; }

private:
  TAstNode *Condition;
  TAstNode *TrueBlock;
  TAstNode *FalseBlock;
  uint8_t Switch;
};

// The builder and the walkers read and write the fields of loops and
// branches directly.
class TAstLoopNode final : public TAstNode {
public:
  TAstLoopNode(TAstNode *Body, TAstNode *Cond, TAstNode *Terminal,
               bool TestFirst)
      : TAstNode(EnkLoop), body(Body), condition(Cond), terminal(Terminal),
        testFirst(TestFirst) {}

  void traverse(TAstTraverser *T) override;
  TAstLoopNode *getAsLoop() override { return this; }

  TAstNode *body;
  TAstNode *condition;
  TAstNode *terminal;
  uint8_t testFirst; // 1 for while and for loops, 0 for do-while
};

class TAstBranchNode final : public TAstNode {
public:
  TAstBranchNode(int32_t Flow, TAstNode *Expr)
      : TAstNode(EnkBranch), flowOp(Flow), expression(Expr) {}

  void traverse(TAstTraverser *T) override;
  TAstBranchNode *getAsBranch() override { return this; }

  int32_t flowOp;
  TAstNode *expression;
};

// The deepest nesting of nodes a tree may have. Every recursive walk of the
// tree (patcher, dump, blob writer and reader, traversals) is built for it: its
// frame per level times this limit stays well inside a 512 KB thread stack.
// The front end refuses a deeper tree with "expression nesting too deep".
constexpr uint32_t MaxTreeDepth = 1000;

// The deepest nesting of structure types (a structure whose member is a
// structure counts two). The code generator and the IR generator walk a
// structure type once per level, and so does LLVM's layout of its type; the
// front end refuses a deeper structure with "structure nesting too deep".
// SPIR-V has the same limit.
constexpr uint32_t MaxStructNesting = 255;

// The children of N in traversal order (nulls left out).
void getChildNodes(TAstNode *N, std::vector<TAstNode *> &Out);
// The first node found nested more than MaxDepth levels below Root (Root is
// level 1), or null. Walks without recursion.
TAstNode *findNodeBeyondDepth(TAstNode *Root, uint32_t MaxDepth);
// Every node under Root once, children before their parents, without
// recursion.
void collectNodesPostOrder(TAstNode *Root, std::vector<TAstNode *> &Out);

#endif // GL_PARSER_MACHINEINDEPENDENT_ASTNODE_H
