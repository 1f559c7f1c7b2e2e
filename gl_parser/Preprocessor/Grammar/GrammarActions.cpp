//===- GrammarActions.cpp - Shared work of the grammar rule actions -------===//
//
// Operators hand their operands to the tree builder and substitute a node
// when it refuses; statements build their nodes and keep the scope stacks,
// the nesting counters and the label stacks in matched pairs.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Preprocessor/Grammar/GrammarActions.h"

#include "gl_parser/MachineIndependent/AstOperator.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/Preprocessor/CppStruct.h"

#include <algorithm>

namespace {

TAstTypedNode *typed(TAstNode *Node) {
  return Node ? Node->getAsTyped() : nullptr;
}

// The type text of a node for messages, kept alive by the caller.
struct TypeText {
  explicit TypeText(TAstNode *Node) { typeTextOfNode(Text, typed(Node)); }
  operator llvm::StringRef() const { return {Text.data(), Text.size()}; }
  TString Text;
};

TypeText typeText(TAstNode *Node) { return TypeText(Node); }

bool isArrayNode(TAstNode *Node) {
  TAstTypedNode *T = typed(Node);
  return T && T->isArray();
}

void setSequence(TAstNode *Node) {
  if (TAstAggregateNode *Agg = Node ? Node->getAsAggregate() : nullptr)
    Agg->setOp(EOpSequence);
}

llvm::StringRef fieldName(const TSlType &T) {
  TString *Name = T.getFieldName();
  return Name ? llvm::StringRef(Name->data(), Name->size()) : "";
}

llvm::StringRef structTypeName(const TSlType &T) {
  TString *Name = T.getTypeName();
  return Name ? llvm::StringRef(Name->data(), Name->size()) : "";
}

// A returned value fits the return type by shape; two structures fit when
// they share their members or their type names, so a structure redeclared
// in an inner scope under the same name is still accepted.
bool fitsReturnType(const TSlType &Value, const TSlType &Ret) {
  if (Value.getBasicType() != Ret.getBasicType() ||
      Value.getSize() != Ret.getSize() || Value.isMatrix() != Ret.isMatrix() ||
      Value.getMatrixRows() != Ret.getMatrixRows() ||
      Value.isArray() != Ret.isArray())
    return false;
  if (!TSlType::sameArrayDimensions(Value, Ret))
    return false;
  if (Value.getStruct() == Ret.getStruct())
    return true;
  return Value.getBasicType() == EbtStruct &&
         structTypeName(Value) == structTypeName(Ret);
}

} // namespace

//===----------------------------------------------------------------------===//
// Primary and postfix expressions
//===----------------------------------------------------------------------===//

TAstNode *TGrammarActions::variable(TSourceLoc Location, TSlSymbol *Symbol,
                                    llvm::StringRef Name) {
  return C.handleVariable(Symbol, Name, Location);
}

TAstNode *TGrammarActions::literal(TSourceLoc Location, uint32_t Basic,
                                   ConstantUnion Value) {
  ConstantUnion *Element = newConstantArray(1);
  *Element = Value;
  TSlType Type(Basic, EvqConst, 1);
  return C.astBuilder->buildConstant(Element, Type, Location);
}

TAstNode *TGrammarActions::index(TSourceLoc Location, TAstNode *Base,
                                 TAstNode *Index) {
  return C.handleIndexExpression(typed(Base), typed(Index), Location);
}

TAstNode *TGrammarActions::dot(TSourceLoc Location, TAstNode *Base,
                               llvm::StringRef Field) {
  return C.handleDotSelection(typed(Base), Field, Location);
}

TAstNode *TGrammarActions::postfixIncDec(TSourceLoc Location, int32_t Op,
                                         TAstNode *Operand) {
  const char *Text = Op == EOpPostIncrement ? "++" : "--";
  C.checkLValue(Location, Text, Operand, 0);
  if (TAstNode *N =
          Operand ? C.astBuilder->buildUnary(Op, Operand, Location) : nullptr)
    return N;
  C.reportUnaryOperatorError(Location, Text, typeText(Operand));
  return Operand;
}

TAstNode *TGrammarActions::integerExpression(TAstNode *Node) {
  C.checkInteger(Node, "[]");
  return Node;
}

TAstNode *TGrammarActions::method(TSourceLoc Location, TAstNode *Base,
                                  TSlFunction *Function, TAstNode *CallNode) {
  constexpr int32_t LengthMethodOp = 543;
  if (isArrayNode(Base) && Function && Function->getPlainName() == "length") {
    if (C.checkNamedExtension(Location, "GL_KRB_array_objects"))
      return CallNode;
    Function->setBuiltInOp(LengthMethodOp);
    C.dropPendingGlobalReference(Base);
    return Base;
  }
  C.error(Location, "methods are not supported", "", "%s", "");
  return CallNode;
}

//===----------------------------------------------------------------------===//
// Calls and constructors
//===----------------------------------------------------------------------===//

TAstNode *TGrammarActions::call(TSourceLoc Location, TSlFunction *Function,
                                TAstNode *Arguments) {
  return C.handleFunctionCall(Function, Arguments, Location);
}

void TGrammarActions::addArgumentParameter(TSlFunction &Function,
                                           TAstTypedNode &Argument) {
  auto *Type = new TSlType(Argument.getType());
  if (Type->isArray() && Type->getArraySize() == 0)
    C.error(Argument.getLine(),
            "arrays used as function arguments must be declared with a size",
            "Error", "%s", "");
  Function.addParameter(TSlParameter{nullptr, 0, Type});
}

TAstNode *TGrammarActions::firstArgument(TSlFunction *Function,
                                         TAstNode *Argument) {
  if (!typed(Argument) || !Function)
    return nullptr;
  // Most calls take up to four arguments: one allocation for them.
  Function->reserveParameters(4);
  addArgumentParameter(*Function, *typed(Argument));
  return Argument;
}

TAstNode *TGrammarActions::furtherArgument(TSlFunction *Function,
                                           TAstNode *Arguments,
                                           TAstNode *Argument,
                                           TSourceLoc CommaLocation) {
  // A missing argument came with its own report; the call goes on without
  // arguments.
  if (!typed(Argument) || !Function)
    return nullptr;
  addArgumentParameter(*Function, *typed(Argument));
  return C.astBuilder->appendToAggregate(Arguments, Argument, CommaLocation,
                                         nullptr);
}

TSlFunction *TGrammarActions::namedFunction(TSourceLoc Location,
                                            llvm::StringRef Name) {
  C.checkReservedName(Location, Name, false);
  return new TSlFunction(Name, TSlType(EbtVoid, EvqTemporary, 1), 0);
}

int32_t TGrammarActions::constructorOp(const TPublicType &T) const {
  uint32_t Size = T.size, Rows = T.matrixRows;
  bool Vector = Size >= 1 && Size <= 4;
  bool Dim = Size >= 2 && Size <= 4;
  if (T.userDef)
    return EOpConstructStruct;
  switch (T.basicType) {
  case EbtFloat:
    if (!T.matrix)
      return Vector ? int32_t(EOpConstructFloat + Size - 1) : -1;
    if (Essl100)
      return Dim ? int32_t(EOpConstructMat2x2 + 4 * (Size - 2)) : -1;
    return Dim && Rows >= 2 && Rows <= 4
               ? int32_t(EOpConstructMat2x2 + 3 * (Size - 2) + (Rows - 2))
               : -1;
  case EbtInt:
    if (!Vector)
      return -1;
    return Size == 1 ? EOpConstructInt : int32_t(EOpConstructIVec2 + Size - 2);
  case EbtBool:
    if (!Vector)
      return -1;
    return Size == 1 ? EOpConstructBool : int32_t(EOpConstructBVec2 + Size - 2);
  case EbtUint:
    if (Essl100 || !Vector)
      return -1;
    return Size == 1 ? EOpConstructUInt : int32_t(EOpConstructUVec2 + Size - 2);
  default:
    // Combined samplers are built from a texture and a sampler only for
    // Vulkan.
    if (!Essl100 && T.basicType >= 5 && T.basicType <= 48 && C.isVulkanApi())
      return EOpConstructSampler;
    return -1;
  }
}

TSlFunction *TGrammarActions::constructor(TPublicType T) {
  TSourceLoc Location = T.typeLine;
  // texture2D( and its kin outside Vulkan: a call of the ESSL 1.00 lookup.
  if (!Essl100)
    if (const char *Name = C.takeRemovedFunctionCall(Location))
      return namedFunction(Location, Name);
  if (T.array && C.checkNamedExtension(Location, "GL_KRB_array_objects")) {
    T.array = 0;
    T.arraySize = 0;
  }
  int32_t Op = constructorOp(T);
  if (Op < 0) {
    C.error(Location, "cannot construct this type",
            getBasicTypeName(T.basicType), "%s", "");
    T.basicType = EbtFloat;
    Op = EOpConstructFloat;
  } else if (Essl100 && !T.userDef && T.size >= 2 &&
             (T.basicType == EbtBool || T.basicType == EbtInt) &&
             C.stage != 0 && C.stage != 1) {
    std::string Keyword =
        (T.basicType == EbtBool ? "bvec" : "ivec") + std::to_string(T.size);
    C.error(Location, " supported in vertex/fragment shaders only ",
            Keyword.c_str(), "%s", "");
  }
  // The constructed value takes its precision from its arguments.
  if (Op != EOpConstructStruct)
    T.precision = EbpUndefined;
  return new TSlFunction("", TSlType(makeTypeSpec(T)), Op);
}

//===----------------------------------------------------------------------===//
// Operators
//===----------------------------------------------------------------------===//

const char *TGrammarActions::unaryOperatorText(uint32_t Op) {
  static const char *const Texts[9] = {"+", "", "", "", "", "-", "!", "", "~"};
  return Op < 9 ? Texts[Op] : "";
}

void TGrammarActions::checkVertexFragmentOperator(TSourceLoc Location,
                                                  const char *Text) {
  if (C.stage == 0 || C.stage == 1)
    return;
  C.error(Location, " supported in vertex/fragment shaders only ", Text, "%s",
          "");
}

void TGrammarActions::checkPackOperator(TSourceLoc Location, const char *Text) {
  if (C.stage == 6 || C.stage == 7)
    return;
  C.error(Location, " supported in pack/unpack shaders only ", Text, "%s", "");
}

TAstNode *TGrammarActions::prefixIncDec(TSourceLoc Location, int32_t Op,
                                        TAstNode *Operand) {
  const char *Text = Op == EOpPreIncrement ? "++" : "--";
  C.checkLValue(Location, Text, Operand, 0);
  if (TAstNode *N =
          Operand ? C.astBuilder->buildUnary(Op, Operand, Location) : nullptr)
    return N;
  C.reportUnaryOperatorError(Location, Text, typeText(Operand));
  return Operand;
}

TAstNode *TGrammarActions::unary(TSourceLoc Location, int32_t Op,
                                 TAstNode *Operand) {
  if (TAstNode *N =
          Operand ? C.astBuilder->buildUnary(Op, Operand, Location) : nullptr)
    return N;
  C.reportUnaryOperatorError(Location, unaryOperatorText(Op),
                             typeText(Operand));
  return Operand;
}

TAstNode *TGrammarActions::falseConstant(TSourceLoc Location) {
  ConstantUnion *Value = newConstantArray(1);
  Value->setBConst(false);
  TSlType Bool(EbtBool, EvqConst, 1);
  return C.astBuilder->buildConstant(Value, Bool, Location);
}

TAstNode *TGrammarActions::binary(TSourceLoc Location, int32_t Op,
                                  const char *Text, TAstNode *Left,
                                  TAstNode *&Right) {
  bool IsShift = Op == EOpLeftShift || Op == EOpRightShift;
  if (IsShift && typed(Left) && typed(Right))
    Right = C.convertShiftOperand(typed(Left), typed(Right));

  TAstTypedNode *N = nullptr;
  if (typed(Left) && typed(Right))
    N = C.astBuilder->buildBinary(Op, typed(Left), typed(Right), Location,
                                  *this);
  if (N) {
    if ((Op == EOpEqual || Op == EOpNotEqual) &&
        (isArrayNode(Left) || isArrayNode(Right)))
      C.checkNamedExtension(Location, "GL_KRB_array_objects");
    return N;
  }

  C.reportBinaryOperatorError(Location, Text, typeText(Left), typeText(Right));
  switch (Op) {
  case EOpLessThan:
  case EOpGreaterThan:
  case EOpLessThanEqual:
  case EOpGreaterThanEqual:
  case EOpEqual:
  case EOpNotEqual:
  case EOpLogicalAnd:
  case EOpLogicalXor:
  case EOpLogicalOr:
    return falseConstant(Location);
  default:
    return Left;
  }
}

TAstNode *TGrammarActions::conditional(TSourceLoc Location, TAstNode *Cond,
                                       TAstNode *TrueExpr,
                                       TAstNode *FalseExpr) {
  C.checkBooleanNode(Location, Cond);
  TAstTypedNode *N = nullptr;
  if (typed(Cond) && typed(TrueExpr) && typed(FalseExpr))
    N = C.astBuilder->buildTernary(typed(Cond), typed(TrueExpr),
                                   typed(FalseExpr), Location);
  if (N)
    return N;
  C.reportBinaryOperatorError(Location, ":", typeText(TrueExpr),
                              typeText(FalseExpr));
  return FalseExpr;
}

TAstNode *TGrammarActions::assign(TSourceLoc Location, int32_t Op, TAstNode *Left,
                                  TAstNode *Right) {
  C.checkLValue(Location, "assign", Left, Op);
  TAstTypedNode *N = nullptr;
  if (typed(Left) && typed(Right))
    N = C.astBuilder->buildAssign(Op, typed(Left), typed(Right), Location,
                                  false);
  if (!N) {
    if (!typed(Right) || typed(Right) != C.removedFunctionResult)
      C.reportConversionError(Location, "assign", typeText(Left),
                              typeText(Right));
    return Left;
  }
  if (isArrayNode(Left) || isArrayNode(Right))
    C.checkNamedExtension(Location, "GL_KRB_array_objects");
  return N;
}

TAstNode *TGrammarActions::comma(TSourceLoc Location, TAstNode *Left,
                                 TAstNode *Right) {
  TAstTypedNode *N = nullptr;
  if (typed(Left) && typed(Right))
    N = C.astBuilder->buildComma(typed(Left), typed(Right), Location,
                                 Essl100);
  // ESSL 1.00 admits any operator on constant operands in a constant
  // expression; from 3.00 on a constant expression has no sequence operator.
  if (N && !Essl100 && C.globalExpressionsConstant())
    C.error(Location,
            "sequence operator is not allowed in a constant expression", ",",
            "%s", "");
  if (N)
    return N;
  C.reportBinaryOperatorError(Location, ",", typeText(Left), typeText(Right));
  return Right;
}

TAstNode *TGrammarActions::constantExpression(TAstNode *Node) {
  C.checkConstant(Node);
  return Node;
}

//===----------------------------------------------------------------------===//
// Scopes
//===----------------------------------------------------------------------===//

void TGrammarActions::openPrecisionScope() {
  C.defaultIntPrecision.push_back(C.defaultIntPrecision.back());
  C.defaultFloatPrecision.push_back(C.defaultFloatPrecision.back());
  if (!Essl100 && C.version >= 310)
    for (auto &Entry : C.defaultOpaquePrecision)
      Entry.second.push_back(Entry.second.back());
}

void TGrammarActions::closePrecisionScope() {
  C.defaultIntPrecision.pop_back();
  C.defaultFloatPrecision.pop_back();
  if (!Essl100 && C.version >= 310)
    for (auto &Entry : C.defaultOpaquePrecision)
      Entry.second.pop_back();
}

void TGrammarActions::openScope() {
  C.symbolTable->push();
  openPrecisionScope();
}

void TGrammarActions::closeScope() {
  C.symbolTable->pop();
  closePrecisionScope();
}

//===----------------------------------------------------------------------===//
// Statements
//===----------------------------------------------------------------------===//

void TGrammarActions::pushControlConstruct(bool LabelsAllowed) {
  if (Essl100)
    return;
  C.nestingFlagsA.push_back(LabelsAllowed);
  C.nestingFlagsB.push_back(LabelsAllowed);
  ++C.flowControlDepth;
}

void TGrammarActions::popControlConstruct() {
  if (Essl100)
    return;
  C.nestingFlagsA.pop_back();
  C.nestingFlagsB.pop_back();
  --C.flowControlDepth;
}

bool TGrammarActions::isMain() const { return C.isCurrentFunctionMain(); }

TAstNode *TGrammarActions::sequence(TAstNode *List) {
  setSequence(List);
  return List;
}

TAstNode *TGrammarActions::loopBodyStatement(TAstNode *Statement) {
  TAstNode *Body = C.astBuilder->wrapInAggregate(Statement, 0);
  setSequence(Body);
  return Body;
}

TAstNode *TGrammarActions::statementList(TAstNode *Statement) {
  return C.astBuilder->wrapInAggregate(Statement, 0);
}

TAstNode *TGrammarActions::appendStatement(TAstNode *List,
                                           TAstNode *Statement) {
  return C.astBuilder->appendToAggregate(List, Statement, 0, nullptr);
}

void TGrammarActions::beginIf() {
  if (Essl100) {
    C.symbolTable->push();
    return;
  }
  openScope();
  pushControlConstruct(false);
}

TAstNode *TGrammarActions::endIf(TSourceLoc Location, TAstNode *Cond,
                                 TAstNode *TrueStmt, TAstNode *FalseStmt) {
  C.checkBooleanNode(Location, Cond);
  TAstNode *N = typed(Cond) ? C.astBuilder->buildIf(typed(Cond), TrueStmt,
                                                    FalseStmt, Location)
                            : nullptr;
  if (Essl100) {
    C.symbolTable->pop();
  } else {
    closeScope();
    popControlConstruct();
  }
  return N;
}

TAstNode *TGrammarActions::condition(TAstNode *Expr) {
  if (Expr)
    C.checkBooleanNode(Expr->getLine(), Expr);
  return Expr;
}

TAstNode *TGrammarActions::conditionDeclaration(TSourceLoc Line,
                                                llvm::StringRef Name,
                                                const TPublicType &Type,
                                                TAstNode *Init) {
  TTypeSpec Spec = makeTypeSpec(Type);
  C.checkStructOrSamplerQualifier(Line, Spec);
  C.checkBooleanType(Line, Spec);
  TAstNode *Out = nullptr;
  if (C.initializeVariable(Line, Name, Spec, typed(Init), Out, nullptr))
    return nullptr;
  return Out;
}

void TGrammarActions::beginSwitch() {
  ++C.switchNestingLevel;
  pushControlConstruct(true);
  C.switchHasDefault.push_back(0);
}

TAstNode *TGrammarActions::endSwitch(TSourceLoc Location, TAstNode *Selector,
                                     TAstNode *Body) {
  C.checkInteger(Selector, "");
  TAstNode *N = nullptr;
  if (Body && typed(Selector)) {
    setSequence(Body);
    N = C.astBuilder->buildSwitch(typed(Selector), Body, Location);
  }
  --C.switchNestingLevel;
  popControlConstruct();
  C.switchHasDefault.pop_back();
  return N;
}

TAstNode *TGrammarActions::switchStatementList(TAstNode *List) {
  if (TAstAggregateNode *Agg = List ? List->getAsAggregate() : nullptr)
    C.checkSwitchBody(Agg);
  return List;
}

TAstNode *TGrammarActions::caseLabel(TSourceLoc Location, TAstNode *Expr) {
  if (!C.nestingFlagsA.back())
    C.error(Location,
            "No case label can be nested inside other control flow nested "
            "within their corresponding switch",
            "", "%s", "");
  TAstTypedNode *T = typed(Expr);
  if (!T || (T->getBasicType() != EbtInt && T->getBasicType() != EbtUint))
    C.error(Location, "Case label has to be a constant integer expression", "",
            "%s", "");
  C.checkConstant(Expr);
  return C.astBuilder->buildBranch(EOpCase, T, Location);
}

TAstNode *TGrammarActions::defaultLabel(TSourceLoc Location) {
  if (!C.nestingFlagsB.back())
    C.error(Location,
            "No default label can be nested inside other control flow nested "
            "within their corresponding switch",
            "", "%s", "");
  if (C.switchHasDefault.empty() || C.switchHasDefault.back())
    C.error(Location, "Only one Default label is allowed", "", "%s", "");
  TAstNode *N = C.astBuilder->buildBranch(EOpDefault, nullptr, Location);
  if (!C.switchHasDefault.empty())
    C.switchHasDefault.back() = 1;
  return N;
}

void TGrammarActions::beginWhileOrFor() {
  C.symbolTable->push();
  ++C.nestingCounter;
  pushControlConstruct(false);
}

TAstNode *TGrammarActions::endWhile(TSourceLoc Location, TAstNode *Cond,
                                    TAstNode *Body) {
  C.symbolTable->pop();
  TAstNode *N =
      C.astBuilder->buildLoop(Body, typed(Cond), nullptr, true, Location);
  --C.nestingCounter;
  popControlConstruct();
  return N;
}

void TGrammarActions::beginDo() {
  ++C.nestingCounter;
  pushControlConstruct(false);
}

TAstNode *TGrammarActions::endDo(TSourceLoc WhileLocation,
                                 TSourceLoc SemicolonLocation, TAstNode *Body,
                                 TAstNode *Cond) {
  C.checkBooleanNode(SemicolonLocation, Cond);
  TAstNode *N =
      C.astBuilder->buildLoop(Body, typed(Cond), nullptr, false, WhileLocation);
  --C.nestingCounter;
  popControlConstruct();
  return N;
}

TAstNode *TGrammarActions::endFor(TSourceLoc Location, TSourceLoc ParenLocation,
                                  TAstNode *Init, TAstNode *Cond,
                                  TAstNode *Increment, TAstNode *Body) {
  C.symbolTable->pop();
  TAstNode *InitList = C.astBuilder->wrapInAggregate(Init, ParenLocation);
  TAstNode *Loop = C.astBuilder->buildLoop(Body, typed(Cond), typed(Increment),
                                           true, Location);
  TAstNode *N =
      C.astBuilder->appendToAggregate(InitList, Loop, Location, nullptr);
  setSequence(N);
  --C.nestingCounter;
  popControlConstruct();
  return N;
}

TAstNode *TGrammarActions::continueStatement(TSourceLoc Location) {
  if (static_cast<int32_t>(C.nestingCounter) <= 0)
    C.error(Location,
            Essl100 ? "continue statement only allowed in loops"
                    : "continue statement only allowed in loop statements",
            "", "%s", "");
  return C.astBuilder->buildBranch(EOpContinue, nullptr, Location);
}

TAstNode *TGrammarActions::breakStatement(TSourceLoc Location) {
  bool InLoop = static_cast<int32_t>(C.nestingCounter) > 0;
  if (Essl100) {
    if (!InLoop)
      C.error(Location, "break statement only allowed in loops", "", "%s", "");
  } else if (!InLoop && static_cast<int32_t>(C.switchNestingLevel) <= 0) {
    C.error(Location,
            "break statement only allowed in loop and switch statements", "",
            "%s", "");
  }
  return C.astBuilder->buildBranch(EOpBreak, nullptr, Location);
}

TAstNode *TGrammarActions::returnStatement(TSourceLoc Location) {
  TAstNode *N = C.astBuilder->buildBranch(EOpReturn, nullptr, Location);
  if (C.currentReturnType && C.currentReturnType->getBasicType() != EbtVoid)
    C.error(Location, "non-void function must return a value", "return", "%s",
            "");
  if (!Essl100 && isMain())
    C.returnSeen = 1;
  return N;
}

TAstNode *TGrammarActions::returnValue(TSourceLoc Location, TAstNode *Expr) {
  TAstTypedNode *T = typed(Expr);
  const TSlType *Ret = C.currentReturnType;
  if (T && Ret) {
    if (T->getPrecision() == EbpUndefined)
      T->setPrecision(Ret->getPrecision());
    // The implicit-conversions extension converts the value to the
    // function's type.
    if (C.astBuilder->convertsByExtension(T->getType(), *Ret))
      if (TAstTypedNode *Converted =
              C.astBuilder->convertNode(EOpNull, *Ret, T, false))
        T = Converted;
    if (Ret->getBasicType() == EbtVoid)
      C.error(Location, "void function cannot return a value", "return", "%s",
              "");
    else if (!fitsReturnType(T->getType(), *Ret))
      C.error(Location, "function return is not matching type:", "return", "%s",
              "");
  }
  TAstNode *N = C.astBuilder->buildBranch(EOpReturn, T, Location);
  C.returnValueSeen = 1;
  if (!Essl100 && isMain())
    C.returnSeen = 1;
  return N;
}

TAstNode *TGrammarActions::discardStatement(TSourceLoc Location) {
  if (C.stage != 1)
    C.error(Location, " supported in fragment shaders only ", "discard", "%s",
            "");
  return C.astBuilder->buildBranch(EOpKill, nullptr, Location);
}

//===----------------------------------------------------------------------===//
// Types
//===----------------------------------------------------------------------===//

TTypeSpec makeTypeSpec(const TPublicType &T) {
  TTypeSpec S;
  S.basicType = T.basicType;
  S.qualifier = T.storage;
  S.itemKind = T.qualifierKind;
  S.size = static_cast<int32_t>(T.size);
  S.matrixRows = static_cast<int32_t>(T.matrixRows);
  S.matrix = T.matrix;
  S.array = T.array;
  S.arraySize = static_cast<int32_t>(T.arraySize);
  S.arraySizes = T.arraySizes;
  S.structType = T.userDef;
  S.position = T.typeLine;
  S.layoutSelector = T.layoutKind;
  S.blockPacking = T.blockPacking;
  S.matrixLayout = T.matrixLayout;
  S.baseAlignment = T.carriedWord;
  S.imageFormat = T.imageFormat;
  S.memoryQualifiers = T.memoryQualifiers;
  S.invariant = T.invariant;
  S.precise = T.precise;
  S.interpolation[0] = T.flat;
  S.interpolation[1] = T.smooth;
  S.interpolation[2] = T.noperspective;
  S.auxiliary[0] = T.centroid;
  S.auxiliary[1] = T.sample;
  S.auxiliary[2] = T.patch;
  S.precision = T.precision;
  S.declaredPrecision = T.declaredPrecision;
  S.location = T.layoutLocation;
  S.component = T.layoutComponent;
  S.binding = T.layoutBinding;
  S.offset = T.layoutOffset;
  S.index = T.layoutIndex;
  S.layoutValue = T.unsetLayoutId;
  S.set = T.layoutSet;
  S.inputAttachmentIndex = T.layoutInputAttachmentIndex;
  S.constantId = T.layoutConstantId;
  S.viewCount = T.layoutNumViews;
  S.subsampled = T.layoutSubsampled;
  return S;
}

bool TGrammarActions::atGlobalScope() const {
  return C.symbolTable->getLevelCount() < 3;
}

void TGrammarActions::typeKeyword(TPublicType &Out, TSourceLoc Line,
                                  uint32_t Basic, uint32_t Size, uint32_t Rows,
                                  bool Matrix) {
  VGPU_ASSERT(Basic == EbtVoid || Basic == EbtFloat || Basic == EbtInt ||
                  Basic == EbtUint || Basic == EbtBool,
              "keyword without a precision rule");
  Out.initFresh(Basic, Line, atGlobalScope(), EbpHigh);
  Out.size = Size;
  Out.matrixRows = Rows;
  Out.matrix = Matrix;
  if (Basic == EbtVoid)
    return;
  bool IsFloat = Basic == EbtFloat;
  Out.precision = static_cast<uint16_t>(IsFloat ? C.getDefaultPrecision()
                                                : C.getDefaultIntPrecision());
  if (Essl100 || C.version >= 310)
    Out.declaredPrecision =
        static_cast<uint16_t>(IsFloat ? C.getScopeDefaultPrecision()
                                      : C.getScopeDefaultIntPrecision());
}

void TGrammarActions::unqualifiedType(TPublicType &T) {
  if (Essl100) {
    if (T.precision == EbpUndefined &&
        ((T.basicType == EbtFloat && C.getDefaultPrecision() == EbpUndefined) ||
         (T.basicType == EbtInt && C.getDefaultIntPrecision() == EbpUndefined)))
      C.error(T.typeLine,
              "either a default precision should be defined or a precision "
              "qualifier should be used",
              "declaration", "%s", "");
  } else if (T.basicType == EbtFloat) {
    T.declaredPrecision = static_cast<uint16_t>(C.getScopeDefaultPrecision());
  } else if (T.basicType == EbtInt || T.basicType == EbtUint) {
    T.declaredPrecision =
        static_cast<uint16_t>(C.getScopeDefaultIntPrecision());
  }
  if (T.array && C.checkNamedExtension(T.typeLine, "GL_KRB_array_objects")) {
    T.array = 0;
    T.arraySize = 0;
  }
  if (!Essl100)
    return;
  if (C.isFragDataSizingPending())
    C.declareFragDataArray();
  if (C.isSecondaryFragDataSizingPending())
    C.declareSecondaryFragDataArray();
}

void TGrammarActions::precisionType(TPublicType &Type, uint32_t Precision) {
  Type.declaredPrecision = static_cast<uint16_t>(Precision);
  if (Precision == EbpHigh)
    Type.precision = C.mediumpForced ? EbpMedium : EbpHigh;
  else
    Type.precision = static_cast<uint16_t>(
        C.getPrecisionForQualifier(Type.storage, EbpHigh));
}

void TGrammarActions::structType(TPublicType &Type) {
  Type.storage = atGlobalScope() ? EvqGlobal : EvqTemporary;
}

void TGrammarActions::atomicUintType(TPublicType &Out, TSourceLoc Line) {
  if (C.structNestingLevel >= 1)
    C.error(Line, "", "", "%s", "Atomic uint inside structure definition.");
  Out.initFresh(EbtAtomicUint, Line, true, EbpHigh);
  Out.precision = static_cast<uint16_t>(C.getScopeDefaultIntPrecision());
  if (C.version >= 310)
    Out.declaredPrecision =
        static_cast<uint16_t>(C.getDefaultPrecisionForType(EbtAtomicUint));
}

TSlType *TGrammarActions::buildStructType(TPublicType &Out, TSourceLoc StructLine,
                                          llvm::StringRef Name,
                                          TTypeList *Fields) {
  // A member that would nest too deep becomes a float after the error, so
  // that no later walk of the declarations follows the nest further.
  uint32_t Depth = 1;
  bool TooDeep = false;
  for (const TTypeLine &F : *Fields)
    if (const TTypeList *Inner = F.type->getStruct()) {
      auto It = C.structDepths.find(Inner);
      uint32_t Level = (It != C.structDepths.end() ? It->second : 1) + 1;
      if (Level > MaxStructNesting) {
        TooDeep = true;
        F.type->setStruct(nullptr);
        F.type->setBasicType(EbtFloat);
        continue;
      }
      Depth = std::max(Depth, Level);
    }
  C.structDepths[Fields] = Depth;
  if (TooDeep)
    C.error(StructLine, "structure nesting too deep", Name, "%s", "");
  uint32_t Precision = C.getDefaultPrecision();
  auto *Struct = new TSlType(EbtVoid, EvqTemporary, 1);
  initStructType(*Struct, Fields, Name, false, Precision);
  Out.initFresh(EbtStruct, StructLine, false, EbpHigh);
  Out.userDef = Struct;
  Out.precision = static_cast<uint16_t>(Precision);
  Out.declaredPrecision =
      Essl100 ? static_cast<uint16_t>(C.getScopeDefaultPrecision()) : 0;
  return Struct;
}

void TGrammarActions::namedStruct(TPublicType &Out, TSourceLoc StructLine,
                                  TSourceLoc NameLine, llvm::StringRef Name,
                                  TTypeList *Fields) {
  if (!Essl100) {
    for (const TTypeLine &F : *Fields)
      if (F.type->isArray() && F.type->getArraySize() == 0) {
        C.error(F.line, "Invalide unsized array declaration!",
                fieldName(*F.type), "%s", "");
        break;
      }
    C.checkReservedName(NameLine, Name, false);
  }
  TSlType *Struct = buildStructType(Out, StructLine, Name, Fields);
  auto *Symbol = new TSlVariable(Name, *Struct, true);
  Symbol->setUniqueId(C.symbolTable->nextUniqueId());
  if (!C.symbolTable->insert(Symbol))
    C.error(NameLine, "redefinition", Name, "%s", "struct");
}

void TGrammarActions::anonymousStruct(TPublicType &Out, TSourceLoc StructLine,
                                      TTypeList *Fields) {
  buildStructType(Out, StructLine, "", Fields);
}

void TGrammarActions::checkVertexFragmentType(TSourceLoc Line, const char *Text) {
  if (C.stage >= 2)
    C.error(Line, " supported in vertex/fragment shaders only ", Text, "%s",
            "");
}

void TGrammarActions::typeName(TPublicType &Out, TSourceLoc Line,
                               TSlSymbol *Symbol) {
  Out.initFresh(EbtStruct, Line, atGlobalScope(), EbpHigh);
  if (Symbol && Symbol->isVariable())
    Out.userDef = &static_cast<TSlVariable *>(Symbol)->getType();
  // The ESSL 3.x type name keeps the fresh precisions.
  if (!Essl100)
    return;
  Out.precision = static_cast<uint16_t>(C.getDefaultPrecision());
  Out.declaredPrecision = static_cast<uint16_t>(C.getScopeDefaultPrecision());
}

int32_t TGrammarActions::arraySpecifier(TSourceLoc Line, TAstNode *Size) {
  int Result = 1;
  C.evaluateArraySize(Line, typed(Size), Result);
  return Result;
}

TArraySizes *TGrammarActions::newSizeList(int32_t Size) {
  auto *List = newPoolObject<TArraySizes>();
  List->push_back(static_cast<uint32_t>(Size));
  return List;
}

TArraySizes *TGrammarActions::appendSize(TArraySizes *List, int32_t Size) {
  List->push_back(static_cast<uint32_t>(Size));
  TCppContext *Cpp = C.preprocessor;
  if (Cpp && Cpp->version < 310)
    C.error(Cpp->getLineNumber(), "multi-dimension array not supported", "",
            "%s", "");
  return List;
}

void TGrammarActions::unsizedArrayType(TPublicType &Type,
                                       TArraySizes *Partial) {
  Type.array = 1;
  Type.arraySize = 0;
  // An array of arrays keeps its sized dimensions for the initializer or
  // constructor arguments to be checked against.
  if (Partial && Partial->size() > 1)
    Type.arraySizes = Partial;
}

void TGrammarActions::sizedArrayType(TPublicType &Type, TArraySizes *Sizes) {
  if (C.checkArrayOfArrays(Type.typeLine, makeTypeSpec(Type)))
    return;
  Type.array = 1;
  Type.arraySize = Sizes && !Sizes->empty() ? (*Sizes)[0] : 0;
  Type.arraySizes = Sizes;
}

void TGrammarActions::arrayType(TPublicType &Type, TSourceLoc BracketLine,
                                TAstNode *Size) {
  if (C.checkArrayOfArrays(BracketLine, makeTypeSpec(Type)))
    return;
  int Result = 1;
  C.evaluateArraySize(BracketLine, typed(Size), Result);
  Type.array = 1;
  Type.arraySize = static_cast<uint32_t>(Result);
}

//===----------------------------------------------------------------------===//
// Structure members
//===----------------------------------------------------------------------===//

void TGrammarActions::beginStructMembers(TSourceLoc StructLine,
                                         llvm::StringRef Name) {
  // ESSL 3.x blocks refuse structure definitions among their members.
  if (C.structNestingLevel++ > 0 || (!Essl100 && C.insideBlock))
    C.error(StructLine, "nested structure definition not allowed", Name, "%s",
            "");
}

void TGrammarActions::endStructMembers() { --C.structNestingLevel; }

TSlType *TGrammarActions::fieldDeclarator(llvm::StringRef Name) {
  auto *Field = new TSlType(EbtVoid, EvqTemporary, 1);
  Field->setPrecision(C.getDefaultPrecision());
  Field->setSecondPrecision(Essl100 ? C.getScopeDefaultPrecision()
                                    : uint32_t(EbpUndefined));
  Field->setNameB(Name.data(), Name.size());
  return Field;
}

void TGrammarActions::makeUnsizedField(TSlType &Field, TArraySizes *Sizes) {
  Field.setArray(true, 0);
  if (!Sizes)
    return;
  auto *Dims = newPoolObject<TArraySizes>();
  Dims->push_back(0);
  Dims->insert(Dims->end(), Sizes->begin(), Sizes->end());
  Field.setArraySizes(Dims);
}

void TGrammarActions::makeSizedField(TSlType &Field, TArraySizes *Sizes) {
  Field.setArray(true, Sizes && !Sizes->empty() ? int((*Sizes)[0]) : 0);
  Field.setArraySizes(Sizes);
}

void TGrammarActions::makeEssl100ArrayField(TSlType &Field,
                                            TSourceLoc BracketLine,
                                            TAstNode *Size) {
  int Result = 1;
  C.evaluateArraySize(BracketLine, typed(Size), Result);
  Field.setArray(true, Result);
}

TTypeList *TGrammarActions::newFieldList(TSlType *Field, TSourceLoc Line) {
  auto *List = newPoolObject<TTypeList>();
  List->push_back(TTypeLine{Field, Line});
  return List;
}

void TGrammarActions::reportDuplicateField(const TTypeList &List,
                                           const TTypeLine &F) {
  for (const TTypeLine &G : List)
    if (fieldName(*G.type) == fieldName(*F.type)) {
      std::string Name = fieldName(*F.type).str();
      C.error(F.line, "duplicate field name in structure:", "struct", "%s",
              Name.c_str());
      return;
    }
}

TTypeList *TGrammarActions::appendField(TTypeList *List, TSlType *Field,
                                        TSourceLoc Line) {
  // Names repeated inside one declaration are as wrong as names repeated
  // across declarations.
  reportDuplicateField(*List, TTypeLine{Field, Line});
  List->push_back(TTypeLine{Field, Line});
  return List;
}

TTypeList *TGrammarActions::joinFieldLists(TTypeList *List, TTypeList *More) {
  for (const TTypeLine &F : *More) {
    // Index, not iterator: the list grows inside the loop.
    for (size_t I = 0, E = List->size(); I != E; ++I) {
      const TTypeLine &G = (*List)[I];
      if (!Essl100 && G.type->isArray() && G.type->getArraySize() == 0)
        C.error(G.line, "array dimension not fully specified for variable",
                fieldName(*G.type), "%s", "");
      if (fieldName(*G.type) == fieldName(*F.type)) {
        std::string Name = fieldName(*F.type).str();
        C.error(F.line, "duplicate field name in structure:", "struct", "%s",
                Name.c_str());
      }
    }
    List->push_back(F);
  }
  return List;
}

TTypeList *TGrammarActions::fieldDeclaration(const TPublicType &Spec,
                                             TTypeList *Fields) {
  TPublicType S = Spec;
  if (!Essl100 && C.version < 310)
    S.declaredPrecision = EbpUndefined;
  TTypeSpec SpecRecord = makeTypeSpec(S);
  C.checkNotVoid(S.typeLine,
                 Fields->empty() ? "" : fieldName(*(*Fields)[0].type),
                 SpecRecord);
  for (TTypeLine &Member : *Fields) {
    TSlType &T = *Member.type;
    T.setStructShape(S.basicType, static_cast<int>(S.size), S.matrix != 0,
                     S.userDef, static_cast<int>(S.matrixRows));
    if (!Essl100) {
      T.setAuxWord3(S.layoutKind);
      T.setBlockPacking(S.blockPacking);
      T.setMatrixLayout(S.matrixLayout);
    }
    T.setSecondPrecision(S.declaredPrecision);
    completeField(T, S, SpecRecord);
  }
  return Fields;
}

// The array and type-name steps shared by both member declarations.
void TGrammarActions::completeField(TSlType &T, const TPublicType &S,
                                    const TTypeSpec &SpecRecord) {
  if (T.isArray())
    C.checkArrayOfArrays(S.typeLine, SpecRecord);
  if (S.array) {
    T.setArray(true, static_cast<int>(S.arraySize));
    if (!Essl100)
      T.setArraySizes(S.arraySizes);
  }
  if (S.userDef)
    T.setNameAPtr(S.userDef->getNameAPtr());
}

TTypeList *TGrammarActions::qualifiedFieldDeclaration(const TPublicType &Q,
                                                      const TPublicType &S,
                                                      TTypeList *Fields) {
  if (Q.storage == EvqLayoutQualifierOut)
    C.error(Q.typeLine, "certain layout qualifiers are allowed only for out",
            "", "%s", "");
  else if (Q.storage == EvqLayoutQualifierIn)
    C.error(Q.typeLine, "certain layout qualifiers are allowed only for in", "",
            "%s", "");
  TTypeSpec SpecRecord = makeTypeSpec(S);
  C.checkNotVoid(S.typeLine,
                 Fields->empty() ? "" : fieldName(*(*Fields)[0].type),
                 SpecRecord);
  auto Forced = [&](uint32_t P) {
    return C.mediumpForced ? uint32_t(EbpMedium) : P;
  };
  for (TTypeLine &Member : *Fields) {
    TSlType &T = *Member.type;
    T.setStructShape(S.basicType, static_cast<int>(S.size), S.matrix != 0,
                     S.userDef, static_cast<int>(S.matrixRows));
    T.setQualifier(Q.storage);
    T.setAuxWord3(Q.layoutKind);
    T.setBlockPacking(Q.blockPacking);
    T.setMatrixLayout(Q.matrixLayout);
    T.setAuxWord6(Q.layoutBinding);
    T.setAuxWord7(Q.layoutOffset);
    T.setAuxWord8(Q.layoutSet);
    T.setMemoryBits(Q.memoryQualifiers);
    if (C.version < 310)
      T.setSecondPrecision(Q.precision);
    T.setFlagByte2(Q.flat != 0);
    T.setFlagByte3(Q.smooth != 0);
    T.setFlagByte4(Q.noperspective != 0);
    T.setFlagByte5(Q.centroid != 0);
    T.setFlagByte6(Q.sample != 0);
    if (C.version >= 310) {
      // A precision written on the member wins over the default the
      // declarator gave it.
      T.setPrecision(Forced(Q.precision ? Q.precision : S.precision));
      T.setSecondPrecision(Q.declaredPrecision ? Q.declaredPrecision
                                               : S.declaredPrecision);
    } else if (Q.precision && T.getPrecision() == EbpUndefined) {
      T.setPrecision(Forced(Q.precision));
    }
    T.setAuxWord4(Q.layoutLocation);
    T.setAuxWord9(Q.layoutIndex);
    T.setByte15(Q.layoutSubsampled != 0);
    completeField(T, S, SpecRecord);
  }
  return Fields;
}
