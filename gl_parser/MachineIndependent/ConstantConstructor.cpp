//===- ConstantConstructor.cpp - Values of a constant constructor ---------===//
//
// A traversal over the constructor aggregate. Constants are copied into the
// value array; aggregates (nested constructors and comma lists) are walked
// by hand so that a constructor with one constant argument can widen it;
// every other node means the constructor is not constant after all.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/ConstantConstructor.h"

#include "gl_core/OsUtils.h"

namespace {

// Fills a constant array for a constructor by walking its tree, and reports nodes that stop it
// from being folded. evaluateConstantConstructor installs the visit callbacks on one
// TConstructorEvaluator and starts the traversal; the callbacks get that object back through
// state(). visitAggregate steps through arguments itself and, for a lone constant argument, sets
// the widening fields that copyConstant reads when the constant is visited. NextIndex carries the
// write position from one argument to the next, so arguments must be visited in source order.
// Error gathers failures over the whole walk and becomes the return value.
struct TConstructorEvaluator : TAstTraverser {
  // Next free slot in Values. The matrix paths of copyConstant write by absolute position and
  // leave it unchanged.
  int32_t NextIndex = 0;
  ConstantUnion *Values = nullptr;
  TSlType ConstructedType;
  int32_t ConstructorOp = 0;
  bool SingleConstant = false;
  TInfoSink *Sink = nullptr;
  bool Error = false;
  // Components the current single-constant aggregate must produce, taken from its own type, not
  // from ConstructedType. It stays 0 outside such an aggregate.
  int32_t ArgumentCount = 0;
  bool MatrixFlag = false;
  int32_t MatrixColumns = 0;
  int32_t MatrixRows = 0;

  int32_t total() const {
    return static_cast<int32_t>(ConstructedType.getTotalComponentCount());
  }

  // Format must hold exactly one %s, which receives the name of the constructed type.
  void error(TSourceLoc Pos, const char *Format) {
    char Message[200];
    TString TypeText = ConstructedType.toString();
    vglc::osSnprintf(Message, sizeof(Message), Format, TypeText.c_str());
    writeSinkLine(*Sink, "ERROR: ", Pos, Message);
    Error = true;
  }
  // The message is written either way; SetsError decides whether the walk also counts as failed.
  void internalError(TSourceLoc Pos, const char *Message, bool SetsError) {
    writeInternalError(*Sink, Pos, Message);
    if (SetsError)
      Error = true;
  }

  void copyConstant(TAstConstantNode *K);
};

// The cast is unchecked, so these callbacks may only be installed on a TConstructorEvaluator.
TConstructorEvaluator *state(TAstTraverser *T) {
  return static_cast<TConstructorEvaluator *>(T);
}

const char *const NonConstantQuoted =
    "'constructor' : assigning non-constant to '%s'";

void TConstructorEvaluator::copyConstant(TAstConstantNode *K) {
  const int32_t N = total();
  if (NextIndex >= N)
    return;
  const ConstantUnion *Src = K->getUnionArrayPointer();
  const int32_t KCount =
      static_cast<int32_t>(K->getType().getTotalComponentCount());

  if (!SingleConstant) {
    // Surplus components are dropped: a vec3 built from two vec2 constants takes both values of
    // the first and one of the second.
    for (int32_t I = 0; I < KCount && NextIndex < N; ++I)
      Values[NextIndex++] = Src[I];
    return;
  }

  if (!MatrixFlag) {
    if (ArgumentCount < 1)
      return;
    int32_t From = 0;
    // A scalar keeps From at 0 and is repeated, so vec3(1.0) writes Src[0] three times. A longer
    // constant is read in step and cut short: vec2 of a vec4 takes Src[0] and Src[1].
    for (int32_t I = 0; I < ArgumentCount && NextIndex < N; ++I) {
      Values[NextIndex++] = Src[From];
      if (KCount > 1)
        ++From;
    }
    return;
  }

  // A matrix from one constant: written column by column from the start.
  const int32_t C = MatrixColumns, R = MatrixRows;
  if (C < 1 || R < 1)
    return;
  const TSlType &KT = K->getType();
  if (KCount == 1) {
    // The scalar goes on the diagonal and zero elsewhere: mat2(5.0) gives 5, 0, 0, 5.
    for (int32_t I = 0; I < C; ++I)
      for (int32_t J = 0; J < R; ++J)
        if (I * R + J < N)
          Values[I * R + J] = I == J ? Src[0] : ConstantUnion::fromFloat(0.0f);
    return;
  }
  if (KT.isMatrix()) {
    const int32_t KC = KT.getSize(), KR = KT.getMatrixRows();
    for (int32_t I = 0; I < C; ++I)
      for (int32_t J = 0; J < R; ++J) {
        if (I * R + J >= N)
          continue;
        // Source and target use different strides, KR and R. For a mat3 from a mat2, column 1 row
        // 1 is Values[4] from Src[3], while Values[8] lies outside the source and becomes 1.0 from
        // the identity matrix.
        if (I < KC && J < KR)
          Values[I * R + J] = Src[I * KR + J];
        else
          Values[I * R + J] = ConstantUnion::fromFloat(I == J ? 1.0f : 0.0f);
      }
    return;
  }
  // A vector's components fill the matrix in storage order, so mat2 of a vec4 copies all four
  // unchanged.
  for (int32_t I = 0; I < C * R && I < KCount && I < N; ++I)
    Values[I] = Src[I];
}

bool visitSymbol(TAstSymbolNode *N, TAstTraverser *T) {
  state(T)->internalError(N->getLine(),
                          "Symbol Node found in constant constructor", false);
  return true;
}

bool visitConstant(TAstConstantNode *N, TAstTraverser *T) {
  state(T)->copyConstant(N);
  return true;
}

bool visitBinary(bool, TAstBinaryNode *N, TAstTraverser *T) {
  if (N->getQualifier() == EvqConst)
    state(T)->internalError(N->getLine(),
                            "Binary Node found in constant constructor", false);
  else
    state(T)->error(N->getLine(),
                    "'constructor' : assigning non-constant to %s");
  return false;
}

bool visitUnary(bool, TAstUnaryNode *N, TAstTraverser *T) {
  state(T)->error(N->getLine(), NonConstantQuoted);
  return false;
}

bool visitSelection(bool, TAstSelectionNode *N, TAstTraverser *T) {
  state(T)->internalError(N->getLine(),
                          "Selection Node found in constant constructor", true);
  return false;
}

bool visitLoop(bool, TAstLoopNode *N, TAstTraverser *T) {
  state(T)->internalError(N->getLine(),
                          "Loop Node found in constant constructor", true);
  return false;
}

bool visitBranch(bool, TAstBranchNode *N, TAstTraverser *T) {
  state(T)->internalError(N->getLine(),
                          "Branch Node found in constant constructor", true);
  return false;
}

// Returning false keeps the traverser from descending into children that the loop here has already
// visited.
bool visitAggregate(bool, TAstAggregateNode *N, TAstTraverser *T) {
  TConstructorEvaluator *S = state(T);
  int32_t Op = N->getOp();
  if (!isConstructorOp(Op) && Op != EOpComma) {
    S->error(N->getLine(), NonConstantQuoted);
    return false;
  }
  TAstAggregateNode::TNodeList &Children = N->getSequence();
  // An empty aggregate fails without a message.
  if (Children.empty()) {
    S->Error = true;
    return false;
  }

  bool Single = false;
  if (Children.size() == 1 && Children[0]->getAsConstant()) {
    Single = true;
    const TSlType &AT = N->getType();
    S->SingleConstant = true;
    S->ConstructorOp = Op;
    S->ArgumentCount = static_cast<int32_t>(AT.getTotalComponentCount());
    if (AT.isMatrix()) {
      S->MatrixFlag = true;
      S->MatrixColumns = AT.getSize();
      S->MatrixRows = AT.getMatrixRows();
    }
  }

  for (TAstNode *Child : Children) {
    // Each operand of a comma list restarts at slot 0, so for a root list (1.0, 2.0) the later
    // value overwrites the earlier.
    if (Op == EOpComma)
      S->NextIndex = 0;
    Child->traverse(T);
  }

  // The widening state must not reach later siblings. In vec4(vec2(1.0), 2.0, 3.0), a leftover
  // ArgumentCount of 2 would write 2.0 twice and leave no room for 3.0.
  if (Single) {
    S->ConstructorOp = 0;
    S->SingleConstant = false;
    S->ArgumentCount = 0;
    S->MatrixFlag = false;
    S->MatrixColumns = 0;
    S->MatrixRows = 0;
  }
  return false;
}

} // namespace

// True means failure, and Values may then be only partly written. A null Root returns before
// anything is written or reported.
bool evaluateConstantConstructor(TAstBuilder &Builder, TSourceLoc Pos,
                                 TAstNode *Root, ConstantUnion *Values,
                                 int32_t ConstructorOp, const TSlType &Type,
                                 bool SingleConstantArgument) {
  if (!Root)
    return true;
  TConstructorEvaluator S;
  S.visitSymbol = visitSymbol;
  S.visitConstant = visitConstant;
  S.visitBinary = visitBinary;
  S.visitUnary = visitUnary;
  S.visitSelection = visitSelection;
  S.visitAggregate = visitAggregate;
  S.visitLoop = visitLoop;
  S.visitBranch = visitBranch;
  S.preVisit = true;
  S.postVisit = false;
  S.rightToLeft = false;
  S.depth = 0;
  S.Values = Values;
  S.ConstructedType = Type;
  S.ConstructorOp = ConstructorOp;
  S.SingleConstant = SingleConstantArgument;
  S.Sink = &Builder.getInfoSink();
  Root->traverse(&S);
  return S.Error;
}
