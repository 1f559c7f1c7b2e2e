//===- AST_Patcher.cpp - One rewriting walk over the syntax tree ---------===//
//
// Each visit walks its own children. Precision codes: 0 unresolved, 1 low,
// 2 medium, 3 high; settling a type gives it a precision only where it has
// none, so no precision is ever lowered except by an explicit conversion.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/AST_Patcher.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include <algorithm>
#include <cstring>

// Gives typed nodes a precision, mostly from their operands upward, wraps operands that disagree
// with a built-in's precision in conversion nodes, and passes a side-effect flag up the tree.
// dispatch moves global statements into main before the walk, so they are visited as part of main.
// PrecisionMap holds the promoted temporaries of the current function. FunctionMap and
// CurrentFunction carry the flag from a function's body to its calls, which works only if the
// definition is visited before the call.
#define VGLC_AST_PATCHER_PATH "gl_parser/CodeGen/AST_Patcher"
#define PATCHER_ASSERT(Cond, Msg)                                              \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert((Msg), VGLC_AST_PATCHER_PATH, __LINE__);                    \
  } while (false)

namespace {

uint32_t precisionOf(const TAstNode *N) {
  auto *M = const_cast<TAstNode *>(N);
  TAstTypedNode *T = M ? M->getAsTyped() : nullptr;
  return T ? T->getPrecision() : 0;
}

uint32_t qualifierOf(TAstNode *N) {
  TAstTypedNode *T = N ? N->getAsTyped() : nullptr;
  return T ? T->getQualifier() : ~0u;
}

bool isMainDefinition(TAstAggregateNode *A) {
  if (A->getOp() != EOpFunction)
    return false;
  llvm::StringRef Name = A->getName();
  // A name such as main.x counts as main, mainImage does not. Without a dot, find gives npos and
  // the whole name is compared.
  return Name.substr(0, Name.find('.')) == "main";
}

bool isAssignment(int32_t Op) {
  switch (Op) {
  case 199: // =
  case 200: // +=
  case 201: // -=
  case 202: // *=
  case 204: // vector *= scalar
  case 207: // /=
  case 208: // %=
  case 209: // &=
  case 210: // |=
  case 211: // ^=
  case 212: // <<=
  case 213: // >>=
    return true;
  default:
    return false;
  }
}

bool isTextureCall(const TAstNode *N) {
  auto *M = const_cast<TAstNode *>(N);
  TAstAggregateNode *A = M ? M->getAsAggregate() : nullptr;
  return A && A->getOp() >= 242 && A->getOp() <= 494;
}

// Output arguments of the listed built-ins keep their precision.
bool isOutputArgument(int32_t Op, size_t Index, size_t Count) {
  // For 116 and 117 the last argument counts besides index 2: of five arguments these are 2 and 4,
  // of three only 2.
  switch (Op) {
  case 92:
  case 106:
    return Index == 1;
  case 116:
  case 117:
    return Index == 2 || Index + 1 == Count;
  case 118:
  case 119:
    return Index == 2 || Index == 3;
  default:
    return false;
  }
}

ConstantUnion *makeIntValue(int32_t Value) {
  ConstantUnion *Entry = newConstantArray(1);
  Entry->setIConst(Value);
  return Entry;
}

} // namespace

AST_Patcher::AST_Patcher(uint32_t ShaderKind, TInfoSink *Sink,
                         const TShCompileOptions &Opts)
    : TShHandle(Sink, FromKind{ShaderKind}) {
  if (ShaderKind > EskCompute)
    Stage = EssVertex;
  Options = Opts;
  DefaultPrecision =
      Options.words[OptDefaultPrecisionHigh] ? EbpHigh : EbpMedium;
}

AST_Patcher::~AST_Patcher() = default;

void AST_Patcher::setFragmentLayout(uint32_t Word, uint16_t Value,
                                    uint8_t Byte) {
  FragmentLayout.Word = Word;
  FragmentLayout.Value = Value;
  FragmentLayout.Byte = Byte;
}

bool AST_Patcher::dispatch(TAstNode *Root) {
  moveGlobalInitializersIntoMain(Root);
  visitNode(Root);
  return true;
}

void AST_Patcher::visitNode(TAstNode *N) {
  if (!N)
    return;
  switch (N->getKind()) {
  case EnkLoop:
    return visitLoop(N->getAsLoop());
  case EnkBranch:
    return visitBranch(N->getAsBranch());
  case EnkSymbol:
    return visitSymbol(N->getAsSymbol());
  case EnkConstant:
    return visitConstant(N->getAsConstant());
  case EnkBinary:
    return visitBinary(N->getAsBinary());
  case EnkUnary:
    return visitUnary(N->getAsUnary());
  case EnkAggregate:
    return visitAggregate(N->getAsAggregate());
  case EnkSelection:
    return visitSelection(N->getAsSelection());
  }
  PATCHER_ASSERT(false, "syntax-tree node of an unknown kind");
}

//===----------------------------------------------------------------------===//
// Precision helpers
//===----------------------------------------------------------------------===//

AST_Patcher::SwitchLookup
AST_Patcher::lookupHighPrecisionSwitch(int32_t Op) const {
  // Listed tells whether the operation has a switch at all, On whether its bit is set. Op 62 reads
  // bit 2 of word 0. Op 77 goes through the table to bit 2 of word 4, since the bits there do not
  // follow the order of the operations.
  const uint32_t *W = HighPrecision.words;
  const uint32_t Common = W[CommonFunctionWord];
  auto Bit = [](uint32_t Word, unsigned B) {
    return SwitchLookup{true, ((Word >> B) & 1) != 0};
  };
  if (Op >= 60 && Op <= 73)
    return Bit(W[0], unsigned(Op - 60));
  if (Op >= 74 && Op <= 80) {
    static const unsigned Bits[7] = {0, 1, 3, 2, 4, 5, 6};
    return Bit(W[4], Bits[Op - 74]);
  }
  if (Op == 92)
    return Bit(W[2] & 0xff, 0);
  if (Op >= 138 && Op <= 145) {
    static const unsigned Bits[8] = {0, 1, 2, 7, 3, 4, 5, 6};
    return Bit(W[3], Bits[Op - 138]);
  }
  if (Op >= 146 && Op <= 150)
    return Bit(W[5], unsigned(Op - 146));
  switch (Op) {
  case 83:
    return Bit(Common, 0);
  case 84:
    return Bit(Common, 1);
  case 85:
    return Bit(Common, 2);
  case 86:
  case 87:
  case 88:
    return Bit(Common, unsigned(16 + Op - 86));
  case 89:
    return Bit(Common, 3);
  case 90:
    return Bit(Common, 4);
  case 91:
    return Bit(Common, 5);
  case 93:
    return Bit(Common, 6);
  case 94:
    return Bit(Common, 7);
  case 95:
    return Bit(Common, 8);
  case 96:
  case 97:
    return Bit(Common, 9);
  case 98:
    return Bit(Common, 10);
  case 99:
    return Bit(Common, 11);
  case 102:
  case 103:
  case 104:
  case 105:
    return Bit(Common, unsigned(12 + Op - 102));
  case 106:
  case 107:
  case 108:
    return Bit(Common, unsigned(29 + Op - 106));
  case 109:
    // Operations 109 to 114 share bits 0 to 5 with 83 to 85 and 89 to 91, and 116 to 119 share
    // bits 6 to 9 with 93 to 97, so one bit switches both groups. The word has no unused bit left
    // for a further operation.
    return Bit(Common, 0);
  case 110:
    return Bit(Common, 1);
  case 111:
    return Bit(Common, 2);
  case 112:
    return Bit(Common, 3);
  case 113:
    return Bit(Common, 5);
  case 114:
    return Bit(Common, 4);
  case 116:
  case 117:
  case 118:
  case 119:
    return Bit(Common, unsigned(6 + Op - 116));
  default:
    break;
  }
  if (Op >= 120 && Op <= 129)
    return Bit(Common, unsigned(19 + Op - 120));
  return {false, false};
}

// The option for all built-ins forces every operation that has a switch, but not one without.
bool AST_Patcher::isForcedHigh(int32_t Op) const {
  SwitchLookup L = lookupHighPrecisionSwitch(Op);
  return L.Listed && (L.On || Options.words[OptAllBuiltInsHigh] != 0);
}

// Fills undefined fields only, yet descends into each typed field, so a nested struct that has a
// precision itself still gets its members filled. settle calls this even for a node whose own
// precision is set.
void AST_Patcher::setFieldPrecision(TSlType &T, uint32_t Precision) {
  if (T.getBasicType() == EbtStruct && T.getStruct()) {
    for (TTypeLine &F : *T.getStruct()) {
      if (!F.type)
        continue;
      if (F.type->getPrecision() == EbpUndefined)
        F.type->setPrecision(Precision);
      setFieldPrecision(*F.type, Precision);
    }
  }
}

void AST_Patcher::settle(TAstNode *N, uint32_t Precision) {
  if (!N)
    return;
  TAstTypedNode *T = N->getAsTyped();
  if (!T)
    return;
  setFieldPrecision(T->getType(), Precision);
  if (T->getPrecision() == EbpUndefined)
    T->setPrecision(Precision);
}

TAstUnaryNode *AST_Patcher::makePrecisionConversion(TAstNode *Operand,
                                                    bool ToHigh) {
  TAstTypedNode *Typed = Operand->getAsTyped();
  PATCHER_ASSERT(Typed, "precision conversion of an untyped node");
  // The precision is changed on a copy of the type, so the operand keeps its own below the
  // conversion. The caller must put the new node in the operand's place.
  TSlType Type(Typed->getType());
  Type.setPrecision(ToHigh ? EbpHigh : EbpMedium);
  auto *Conv =
      new TAstUnaryNode(ToHigh ? EOpConvToHighp : EOpConvFromHighp, Type);
  Conv->setLine(Operand->getLine());
  Conv->setOperand(Operand);
  // The conversion evaluates its operand: it carries the operand's side
  // effects, so that a parent reading the flag still sees them.
  Conv->setPatcherFlag(Operand->getPatcherFlag());
  return Conv;
}

// True means that R now has a precision above the given one and needs no further visit; on false
// the caller settles and visits R. With a default of 2, t = texture(...) may come out at 3, and t
// is recorded with 3. A later u = t.xy then finds 3 above 2, and u is raised and recorded as well.
bool AST_Patcher::promoteAssignedPrecision(TAstNode *R, uint32_t Precision) {
  TAstNode *Base = R;
  if (TAstBinaryNode *B = R->getAsBinary())
    if (B->getOp() == EOpVectorSwizzle)
      Base = B->getLeft();
  if (!Base)
    return false;
  if (TAstSymbolNode *S = Base->getAsSymbol()) {
    auto It = PrecisionMap.find(S->getName());
    if (It == PrecisionMap.end() || It->second <= Precision)
      return false;
    R->getAsTyped()->setPrecision(It->second);
    return true;
  }
  if (isTextureCall(Base)) {
    // The call's precision is known only after its arguments have been visited.
    visitAggregate(Base->getAsAggregate());
    uint32_t P = precisionOf(Base);
    if (P <= Precision)
      return false;
    settle(R, P);
    return true;
  }
  return false;
}

//===----------------------------------------------------------------------===//
// Visits
//===----------------------------------------------------------------------===//

void AST_Patcher::visitBinary(TAstBinaryNode *N) {
  const int32_t Op = N->getOp();
  const bool High = isForcedHigh(Op);
  const bool Assign = isAssignment(Op);
  if (Assign) {
    // Set while the target of a control-stage assignment is visited, so that index nodes inside it
    // know they are being written to.
    if (Stage == EssTessControl)
      TcsLvalue = true;
  } else if ((Op == EOpIndexDirect || Op == EOpIndexIndirect) && TcsLvalue) {
    TAstSymbolNode *Base = N->getLeft() ? N->getLeft()->getAsSymbol() : nullptr;
    // Writing to out[gl_InvocationID] passes; a constant index such as out[0], or another
    // variable, sets InvalidIndex.
    if (Base && Base->getQualifier() == EvqOutput) {
      TAstSymbolNode *Index =
          N->getRight() ? N->getRight()->getAsSymbol() : nullptr;
      if (Op == EOpIndexDirect ||
          !(Index && Index->getName() == "gl_InvocationID"))
        InvalidIndex = true;
    }
  }
  visitNode(N->getLeft());
  // Cleared before the right side is visited, because reading another vertex's output is allowed
  // there.
  TcsLvalue = false;

  uint32_t P = N->getPrecision() ? N->getPrecision() : DefaultPrecision;
  if (High)
    P = EbpHigh;

  TAstNode *Left = N->getLeft(), *Right = N->getRight();
  if (Assign) {
    P = std::max(P, precisionOf(Left));
    TAstSymbolNode *Target = Left ? Left->getAsSymbol() : nullptr;
    if (Options.flags[OptTrackTemporaries] && Target && !Target->isArray() &&
        !Target->isMatrix() && Target->getQualifier() == EvqTemporary &&
        Right && promoteAssignedPrecision(Right, P)) {
      uint32_t Promoted = precisionOf(Right);
      Target->setPrecision(Promoted);
      PrecisionMap[Target->getName()] = Promoted;
      P = Promoted;
    } else {
      // The right side is settled before its visit, so an unresolved one starts from the target's
      // precision. Other operations work the other way round: both operands are visited first,
      // then the maximum is taken.
      settle(Left, P);
      settle(Right, P);
      visitNode(Right);
    }
    // An assignment is itself a side effect. Writing a global also marks the enclosing function
    // for its callers; in main CurrentFunction is null and nothing is marked.
    N->setPatcherFlag(1);
    if (qualifierOf(Left) == EvqGlobal && CurrentFunction)
      CurrentFunction->setPatcherFlag(1);
  } else {
    visitNode(Right);
    P = std::max({P, precisionOf(Left), precisionOf(Right)});
    settle(Left, P);
    settle(Right, P);
    // Settling has given undefined operands 3 directly, so only those that already had 1 or 2 need
    // a conversion.
    if (High) {
      if (Left && precisionOf(Left) != EbpHigh)
        N->setLeft(makePrecisionConversion(Left, true));
      if (Right && precisionOf(Right) != EbpHigh)
        N->setRight(makePrecisionConversion(Right, true));
    }
    uint32_t Flag = (Left ? Left->getPatcherFlag() : 0) |
                    (Right ? Right->getPatcherFlag() : 0);
    N->setPatcherFlag(Flag ? 1 : 0);
  }
  settle(N, P);
}

void AST_Patcher::visitUnary(TAstUnaryNode *N) {
  const int32_t Op = N->getOp();
  const bool High = isForcedHigh(Op);
  TAstNode *X = N->getOperand();
  visitNode(X);
  uint32_t P = N->getPrecision() ? N->getPrecision() : DefaultPrecision;
  if (High)
    P = EbpHigh;
  // A bool has no precision, so the operand of these two conversions neither contributes one nor
  // receives one.
  if (Op != EOpConvBoolToFloat && Op != EOpConvBoolToInt && X) {
    P = std::max(P, precisionOf(X));
    settle(X, P);
    if (High && precisionOf(X) != EbpHigh)
      N->setOperand(makePrecisionConversion(X, true));
  }
  settle(N, P);
  // Relies on the increment and decrement codes being adjacent. They write their operand, so they
  // are flagged like an assignment.
  if (Op >= EOpPostIncrement && Op <= EOpPreDecrement) {
    N->setPatcherFlag(1);
    if (qualifierOf(X) == EvqGlobal && CurrentFunction)
      CurrentFunction->setPatcherFlag(1);
  } else {
    N->setPatcherFlag(X ? X->getPatcherFlag() : 0);
  }
}

void AST_Patcher::visitAggregate(TAstAggregateNode *N) {
  const int32_t Op = N->getOp();
  if (Op == EOpFunction) {
    if (isMainDefinition(N)) {
      // Done before the children are visited, so the inserted assignments are walked as well.
      if (Stage == EssGeometry)
        initLayerAndViewportIndex(N);
      CurrentFunction = nullptr;
    } else {
      CurrentFunction = N;
    }
    // The map keeps the node, not its flag, so writes found later in the body are seen by calls
    // visited afterwards.
    FunctionMap[std::string(N->getName())] = N;
    // Temporaries are recorded by name, and another function may use the same names.
    PrecisionMap.clear();
  }

  const SwitchLookup Switch = lookupHighPrecisionSwitch(Op);
  const bool High = isForcedHigh(Op);
  const bool Texture = Op >= 214 && Op <= 494;
  uint32_t P = N->getPrecision() ? N->getPrecision() : DefaultPrecision;
  uint32_t FirstP = P;
  bool SomeLower = false, SomeHighVariable = false;
  TAstAggregateNode::TNodeList &Args = N->getSequence();
  for (size_t I = 0; I < Args.size(); ++I) {
    TAstNode *C = Args[I];
    visitNode(C);
    uint32_t CP = precisionOf(C);
    P = std::max(P, CP);
    // Keeps the precision reached with the first argument, for texture results. With a default of
    // 2, a first argument at 2 and a coordinate at 3, the arguments are settled with 3 but the
    // result with 2.
    if (I == 0)
      FirstP = P;
    if (!Switch.Listed || !C)
      continue;
    if (CP == EbpLow || CP == EbpMedium)
      SomeLower = true;
    if (CP == EbpHigh) {
      uint32_t Q = qualifierOf(C);
      bool BlockSwizzle = false;
      if (TAstBinaryNode *B = C->getAsBinary())
        if (B->getOp() == EOpVectorSwizzle && B->getLeft())
          if (TAstTypedNode *Base = B->getLeft()->getAsTyped())
            BlockSwizzle = Base->getStorageClass() == EscDefaultUniform ||
                           Base->getStorageClass() == EscUniformBlockMember;
      if (Q != EvqConst && Q != EvqUniform && !BlockSwizzle)
        SomeHighVariable = true;
    }
  }

  // A forced operation stays high. Otherwise a listed one drops to medium if its only high
  // arguments are constants, uniforms or swizzles of uniform-block members. With a uniform at 3
  // and a variable at 2, P falls from 3 to 2 and the uniform is converted down. Undefined
  // arguments do not count as lower.
  if (High)
    P = EbpHigh;
  else if (Switch.Listed && P == EbpHigh && SomeLower && !SomeHighVariable)
    P = EbpMedium;

  // A call has side effects if its callee or an argument has, or if a parameter is out or inout. A
  // callee not visited yet adds nothing. The return skips the settling below, so arguments and
  // result keep the precision they have.
  if (Op == EOpFunctionCall) {
    auto It = FunctionMap.find(std::string(N->getName()));
    if (It != FunctionMap.end())
      N->setPatcherFlag(It->second->getPatcherFlag());
    bool Writes = false;
    for (TAstNode *C : Args)
      Writes |= C && C->getPatcherFlag();
    for (uint32_t Q : N->getQualifierList())
      Writes |= Q == EvqOut || Q == EvqInOut;
    if (Writes)
      N->setPatcherFlag(1);
    return;
  }
  if (Op == EOpFunction)
    return;

  if (!Switch.Listed) {
    for (TAstNode *C : Args)
      settle(C, P);
  } else {
    for (size_t I = 0; I < Args.size(); ++I) {
      TAstNode *C = Args[I];
      if (!C)
        continue;
      settle(C, P);
      // A conversion node is a value and cannot be written to, so an output argument is settled
      // but not wrapped.
      if (isOutputArgument(Op, I, Args.size()))
        continue;
      uint32_t CP = precisionOf(C);
      bool FragCoord = qualifierOf(C) == EvqFragCoord;
      // A medium fragment coordinate is not skipped although it matches a medium operation: it is
      // set to high and then converted down.
      if (CP == P && !(P == EbpMedium && FragCoord))
        continue;
      if (FragCoord) {
        C->getAsTyped()->setPrecision(EbpHigh);
        Args[I] = makePrecisionConversion(C, false);
      } else if (CP == EbpHigh) {
        Args[I] = makePrecisionConversion(C, false);
      } else if (P == EbpHigh) {
        Args[I] = makePrecisionConversion(C, true);
      }
    }
  }

  if (Op == 116 || Op == 117)
    settle(N, EbpHigh);
  else if (Texture)
    settle(N, FirstP);
  else
    settle(N, P);
}

void AST_Patcher::visitSelection(TAstSelectionNode *N) {
  // Starts from the option; DefaultPrecision steps in only if the option and all three parts leave
  // P at 0.
  uint32_t P = Options.words[OptStatementPrecision];
  uint32_t Flag = 0;
  for (TAstNode *C :
       {N->getCondition(), N->getTrueBlock(), N->getFalseBlock()}) {
    if (!C)
      continue;
    visitNode(C);
    P = std::max(P, precisionOf(C));
    Flag |= C->getPatcherFlag();
  }
  N->setPatcherFlag(Flag ? 1 : 0);
  if (P == EbpUndefined)
    P = DefaultPrecision;
  settle(N->getCondition(), P);
  settle(N->getTrueBlock(), P);
  settle(N->getFalseBlock(), P);
  settle(N, P);
}

void AST_Patcher::visitLoop(TAstLoopNode *N) {
  uint32_t P = Options.words[OptStatementPrecision];
  auto Visit = [&](TAstNode *C) {
    visitNode(C);
    P = std::max(P, precisionOf(C));
  };
  // The parts are visited in the order in which they run, so temporaries promoted in one are known
  // in the next. If P stays 0, the settling below changes nothing.
  if (N->testFirst)
    Visit(N->condition);
  Visit(N->body);
  Visit(N->terminal);
  if (!N->testFirst)
    Visit(N->condition);
  settle(N->condition, P);
  settle(N->body, P);
  settle(N->terminal, P);
}

void AST_Patcher::visitBranch(TAstBranchNode *N) {
  if (N->flowOp == EOpKill)
    DiscardUsed = true;
  if (!N->expression)
    return;
  visitNode(N->expression);
  settle(N->expression, DefaultPrecision);
}

//===----------------------------------------------------------------------===//
// Structural rewrites
//===----------------------------------------------------------------------===//

void AST_Patcher::moveGlobalInitializersIntoMain(TAstNode *Root) {
  TAstAggregateNode *R = Root ? Root->getAsAggregate() : nullptr;
  if (!R || R->getOp() == EOpFunction)
    return;
  TAstAggregateNode *Main = nullptr;
  for (TAstNode *C : R->getSequence()) {
    TAstAggregateNode *A = C ? C->getAsAggregate() : nullptr;
    // Main is looked up in a pass of its own, because initialisers can stand before it. The last
    // match is taken.
    if (A && isMainDefinition(A))
      Main = A;
  }
  // Without a main the initialisers have nowhere to go; they stay.
  if (!Main)
    return;
  TAstAggregateNode::TNodeList Kept, Pending;
  for (TAstNode *C : R->getSequence()) {
    TAstAggregateNode *A = C ? C->getAsAggregate() : nullptr;
    // Function definitions stay, and so does anything that is not a
    // declaration sequence.
    if (!A || A->getOp() == EOpFunction)
      Kept.push_back(C);
    else
      Pending.push_back(C);
  }
  if (Pending.empty())
    return;
  R->getSequence().assign(Kept.begin(), Kept.end());
  TAstAggregateNode::TNodeList &Body = Main->getSequence();
  // Children p and body with pending A and B become p, A, B, body, so globals get their values in
  // source order before the body runs. If main has no children, the position is 0.
  Body.insert(Body.begin() + std::min<size_t>(1, Body.size()), Pending.begin(),
              Pending.end());
}

TAstBinaryNode *AST_Patcher::makeZeroAssignment(llvm::StringRef Name) {
  PATCHER_ASSERT(SymbolTable, "geometry rewrite without a symbol table");
  TSlSymbol *S = SymbolTable->find(Name);
  PATCHER_ASSERT(S && S->isVariable(),
                 "gl_Layer or gl_ViewportIndex is not declared");
  auto *V = static_cast<TSlVariable *>(S);
  auto *Target = new TAstSymbolNode(V->getUniqueId(), Name, V->getType());
  TSlType IntType(EbtInt, EvqConst);
  IntType.setPrecision(EbpHigh);
  auto *Zero = new TAstConstantNode(makeIntValue(0), IntType);
  auto *Assign = new TAstBinaryNode(EOpAssign, TSlType(EbtFloat, EvqTemporary));
  Assign->setLeft(Target);
  Assign->setRight(Zero);
  return Assign;
}

// Both outputs start at 0, so a shader that writes neither still leaves them defined, while its
// own later writes replace the zeros.
void AST_Patcher::initLayerAndViewportIndex(TAstAggregateNode *Main) {
  TAstBinaryNode *Layer = makeZeroAssignment("gl_Layer");
  TAstBinaryNode *Viewport = makeZeroAssignment("gl_ViewportIndex");
  TAstAggregateNode::TNodeList &Children = Main->getSequence();
  // Child 1 can be a moved initialiser instead of the body. Its front still lies ahead of the
  // body, so the zeros come first either way.
  TAstAggregateNode *Second = Children.size() >= 2 && Children[1]
                                  ? Children[1]->getAsAggregate()
                                  : nullptr;
  if (Second) {
    TAstAggregateNode::TNodeList &Body = Second->getSequence();
    // Each insertion goes to the front, so the reversed order here puts the layer before the
    // viewport index.
    Body.insert(Body.begin(), Viewport);
    Body.insert(Body.begin(), Layer);
    return;
  }
  auto *Sequence = new TAstAggregateNode(EOpSequence);
  Sequence->getSequence().push_back(Layer);
  Sequence->getSequence().push_back(Viewport);
  if (Children.size() >= 2)
    Children.insert(Children.begin() + 1, Sequence);
  else
    Children.push_back(Sequence);
}
