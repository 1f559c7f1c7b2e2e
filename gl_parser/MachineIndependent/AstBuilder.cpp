//===- AstBuilder.cpp - Construction of syntax-tree nodes -----------------===//
//
// The builder's node operations, operand conversion (convertNode and
// promoteConstant), and the node copies that need the builder's allocation
// rules. Promotion of operator nodes is in AstPromotion.cpp, folding in
// ConstantFolding.cpp and BuiltInFolding.cpp.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/AstBuilder.h"

#include "gl_core/OsUtils.h"

#include <cmath>
#include <limits>
#include <new>

//===----------------------------------------------------------------------===//
// Helpers shared by the builder and the folders
//===----------------------------------------------------------------------===//

int formatSourcePos(TSourceLoc Pos, char (&Buf)[64]) {
  // Buf is a reference to a 64-byte array, so sizeof gives the full capacity. The longest text,
  // "-2147483648:4294967295", has 22 characters and fits with its terminator.
  return formatSourceLoc(Pos, Buf, sizeof(Buf));
}

void writeSinkLine(TInfoSink &Sink, const char *Prefix, TSourceLoc Pos,
                   const char *Message) {
  char Buf[64];
  formatSourcePos(Pos, Buf);
  Sink.append(Prefix);
  Sink.append(Buf);
  Sink.append(": ");
  Sink.append(Message);
  Sink.append("\n");
}

bool isSameTypeShape(const TSlType &A, const TSlType &B) {
  if (A.getBasicType() != B.getBasicType() || A.getSize() != B.getSize() ||
      A.isMatrix() != B.isMatrix() || A.getMatrixRows() != B.getMatrixRows() ||
      A.isArray() != B.isArray())
    return false;
  // The scalar facts compared above include only whether both are arrays, so the dimensions need
  // this test of their own.
  if (!TSlType::sameArrayDimensions(A, B))
    return false;
  // Two types without a structure also leave here as equal, since both pointers are null.
  if (A.getStruct() == B.getStruct())
    return true;
  // Distinct field lists can still be the same type, and then the mangled names decide. This
  // applies to EbtStruct only; other types with different structure pointers do not match.
  return A.getBasicType() == EbtStruct && A.getStruct() && B.getStruct() &&
         A.getMangledName() == B.getMangledName();
}

ConstantUnion *newConstantArray(size_t N) {
  // A request for zero values still reserves and constructs one element, so callers get a usable
  // pointer for a type without components.
  void *P =
      GetGlobalPoolAllocator().allocate((N ? N : 1) * sizeof(ConstantUnion));
  // An empty-handed pool surfaces as bad_alloc here, so callers use the result without a null
  // test.
  if (!P)
    throw std::bad_alloc();
  return new (P) ConstantUnion[N ? N : 1];
}

// Pool storage for a node copy; a pool that gives nothing ends the request.
static void *allocateCloneStorage(size_t Size) {
  void *P = GetGlobalPoolAllocator().allocate(Size);
  if (!P)
    ::LLVMAssert("", VGLC_INTERMEDIATE_PATH, 2014);
  return P;
}

// Bool counts as numeric here. The range test relies on float, int, bool and uint being adjacent
// basic types, the same order that indexes the ConversionOps table in convertNode.
static bool isNumericBasicType(uint32_t B) {
  return B >= EbtFloat && B <= EbtUint;
}
static bool isIntegerBasicType(uint32_t B) {
  return B == EbtInt || B == EbtUint;
}
static bool hasStruct(const TAstTypedNode *N) {
  return N->getType().getStruct() != nullptr;
}

// The default type with another basic type and the shape of Shape.
static TSlType shapedType(uint32_t BasicType, const TSlType &Shape) {
  // Only the size, matrix and array facts of Shape are taken over. The qualifier is EvqTemporary
  // whatever Shape had, so a caller that wants to keep it must set it again, as promoteConstant
  // does.
  TSlType T(BasicType, EvqTemporary, Shape.getSize(), Shape.isMatrix(),
            Shape.isArray(), Shape.getMatrixRows());
  return T;
}

//===----------------------------------------------------------------------===//
// Expressions
//===----------------------------------------------------------------------===//

// Operand classes each binary operator accepts before any conversion.
// The basic-type conversions of the implicit-conversions extension.
static bool extensionBasicConversion(uint32_t From, uint32_t To) {
  // The conversions run one way, so for a pair of different types at most one direction holds. An
  // int beside a float can only become float, never the reverse.
  return (From == EbtInt && (To == EbtUint || To == EbtFloat)) ||
         (From == EbtUint && To == EbtFloat);
}

// A first filter by operator, run before any operand is converted. For arithmetic and comparisons
// it looks at the left operand only; a right operand that does not fit is refused later by
// convertNode or by the node's promote.
static bool checkBinaryOperands(int32_t Op, const TAstTypedNode *L,
                                const TAstTypedNode *R,
                                const TAstBuildContext &Context,
                                bool ExtensionConversions) {
  uint32_t BL = L->getBasicType();
  switch (Op) {
  case EOpAdd:
  case EOpSub:
  case EOpMul:
  case EOpDiv:
    return BL == EbtFloat || isIntegerBasicType(BL);
  case EOpRightShift:
  case EOpLeftShift:
    return isIntegerBasicType(BL) && isIntegerBasicType(R->getBasicType());
  case EOpEqual:
  case EOpNotEqual:
    // Two arrays can be compared from language version 300 on. An array beside a non-array falls
    // through to the tests below and then fails the dimension test in convertNode.
    if (L->isArray() && R->isArray())
      return Context.getShaderVersion() >= 300;
    if (hasStruct(L) && hasStruct(R))
      return true;
    // Basic types must already agree, except that the extension lets one side become the other:
    // float == int passes only while the extension is on. Both directions are tried because either
    // operand may be the one that converts.
    return isNumericBasicType(BL) &&
           (BL == R->getBasicType() ||
            (ExtensionConversions &&
             (extensionBasicConversion(BL, R->getBasicType()) ||
              extensionBasicConversion(R->getBasicType(), BL))));
  case EOpLessThan:
  case EOpGreaterThan:
  case EOpLessThanEqual:
  case EOpGreaterThanEqual:
    return !L->isMatrix() && !L->isArray() && !L->isVector() &&
           (BL == EbtFloat || isIntegerBasicType(BL));
  case EOpLogicalOr:
  case EOpLogicalXor:
  case EOpLogicalAnd:
    return BL == EbtBool && !L->isMatrix() && !L->isArray() && !L->isVector();
  default:
    return true;
  }
}

// The operands are checked, brought to a common type, promoted and then folded, in that order;
// folding reads values that conversion may have replaced. Null means the operands were refused.
TAstTypedNode *TAstBuilder::buildBinary(int32_t Op, TAstTypedNode *Left,
                                        TAstTypedNode *Right, TSourceLoc Pos,
                                        const TAstBuildContext &Context) {
  if (!Left || !Right)
    return nullptr;
  if (!checkBinaryOperands(Op, Left, Right, Context, extensionConversionsOn()))
    return nullptr;

  // Structures never convert, so two of them must have the same type. Otherwise the right operand
  // is offered to the left type first, then the left to the right type. With int + uint under
  // implicit conversion, uint to int is refused and the int operand becomes uint.
  if (hasStruct(Left) && hasStruct(Right)) {
    if (!isSameTypeShape(Left->getType(), Right->getType()))
      return nullptr;
  } else if (TAstTypedNode *C =
                 convertNode(Op, Left->getType(), Right, false)) {
    Right = C;
  } else if (TAstTypedNode *C =
                 convertNode(Op, Right->getType(), Left, false)) {
    Left = C;
  } else {
    return nullptr;
  }

  auto *Node = new TAstBinaryNode(Op);
  Node->setLine(Pos ? Pos : Right->getLine());
  Node->setLeft(Left);
  Node->setRight(Right);
  // A matching basic type is enough for convertNode, so float * vec3 gets this far unconverted.
  // The combination of shapes is settled by promote.
  if (!Node->promote()) {
    // Only the destructor is run; the node's storage is not handed back here.
    Node->~TAstBinaryNode();
    return nullptr;
  }

  TAstConstantNode *LC = Left->getAsConstant();
  TAstConstantNode *RC = Right->getAsConstant();
  if (LC && RC) {
    // The operator is read back from the node rather than taken from Op, since promote has run in
    // between. If fold gives null, the unfolded node is returned as the result.
    if (TAstConstantNode *Folded = LC->fold(Node->getOp(), RC, InfoSink)) {
      Node->~TAstBinaryNode();
      return Folded;
    }
  }
  return Node;
}

// Only the right side may convert, because the left side is what is being stored to. There is no
// folding, and without a position the line comes from the left operand, where buildBinary takes it
// from the right.
TAstTypedNode *TAstBuilder::buildAssign(int32_t Op, TAstTypedNode *Left,
                                        TAstTypedNode *Right, TSourceLoc Pos,
                                        bool OpaqueConversion) {
  if (!Left || !Right)
    return nullptr;
  auto *Node = new TAstBinaryNode(Op);
  Node->setLine(Pos ? Pos : Left->getLine());
  TAstTypedNode *Converted =
      convertNode(Op, Left->getType(), Right, OpaqueConversion);
  if (!Converted) {
    Node->~TAstBinaryNode();
    return nullptr;
  }
  Node->setLeft(Left);
  Node->setRight(Converted);
  if (!Node->promote()) {
    Node->~TAstBinaryNode();
    return nullptr;
  }
  return Node;
}

// Neither checks, promotes nor folds: a result type has to come from the caller. Index may be
// null, in which case a missing position stays 0.
TAstTypedNode *TAstBuilder::buildIndex(int32_t Op, TAstTypedNode *Base,
                                       TAstTypedNode *Index, TSourceLoc Pos) {
  auto *Node = new TAstBinaryNode(Op);
  Node->setLine(Pos ? Pos : (Index ? Index->getLine() : 0));
  Node->setLeft(Base);
  Node->setRight(Index);
  return Node;
}

TAstTypedNode *TAstBuilder::buildUnary(int32_t Op, TAstNode *OperandNode,
                                       TSourceLoc Pos) {
  if (!OperandNode)
    return nullptr;
  TAstTypedNode *Operand = OperandNode->getAsTyped();
  if (!Operand) {
    internalError(Pos, "Bad type in AddUnaryMath");
    return nullptr;
  }

  switch (Op) {
  case EOpNull:
  case EOpNegative:
  case EOpPostIncrement:
  case EOpPostDecrement:
  case EOpPreIncrement:
  case EOpPreDecrement: {
    uint32_t B = Operand->getBasicType();
    if (B == EbtStruct || B == EbtUniformBlock || Operand->isArray())
      return nullptr;
    // EOpNull leaves the value as it is, so no node is made. The test comes after the operand
    // check so that structures, blocks and arrays are still refused.
    if (Op == EOpNull)
      return Operand;
    break;
  }
  case EOpLogicalNot:
    if (Operand->getBasicType() != EbtBool || Operand->isMatrix() ||
        Operand->isArray() || Operand->isVector())
      return nullptr;
    break;
  case EOpConstructInt:
  case EOpConstructUInt:
  case EOpConstructBool:
  case EOpConstructFloat: {
    // Indexed by the distance from EOpConstructInt, so the order here must match the order of the
    // four operators: EOpConstructFloat selects EbtFloat.
    static const uint32_t Targets[] = {EbtInt, EbtUint, EbtBool, EbtFloat};
    TSlType Target =
        shapedType(Targets[Op - EOpConstructInt], Operand->getType());
    // The target has the operand's own shape, so only the basic type changes: an ivec3 under
    // EOpConstructFloat becomes a vec3. An operand that already has the type comes back as the
    // same node.
    return convertNode(Op, Target, Operand, false);
  }
  default:
    break;
  }

  auto *Node = new TAstUnaryNode(Op);
  Node->setLine(Pos ? Pos : Operand->getLine());
  Node->setOperand(Operand);
  if (!Node->promote()) {
    Node->~TAstUnaryNode();
    return nullptr;
  }
  if (TAstConstantNode *C = Operand->getAsConstant()) {
    if (TAstConstantNode *Folded = C->fold(Op, nullptr, InfoSink)) {
      Node->~TAstUnaryNode();
      return Folded;
    }
  }
  return Node;
}

//===----------------------------------------------------------------------===//
// Conversions
//===----------------------------------------------------------------------===//

// Opaque types that never convert unless the caller allows opaque
// conversion (initialisers of Vulkan declarations).
static bool isUnconvertibleOpaque(uint32_t B) {
  switch (B) {
  case EbtVoid:
  case EbtSampler3D:
  case EbtSamplerCube:
  case EbtSampler2DShadow:
  case EbtSamplerCubeShadow:
  case EbtSampler2DArray:
  case EbtSampler2DArrayShadow:
  case EbtISampler2D:
  case EbtISampler3D:
  case EbtISamplerCube:
  case EbtISampler2DArray:
  case EbtUSampler2D:
  case EbtUSampler3D:
  case EbtUSamplerCube:
  case EbtUSampler2DArray:
    return true;
  default:
    return B >= EbtSamplerExternal2DY2YEXT && B <= EbtSamplerExternalOESNV12;
  }
}

// Stricter than the extension case in convertNode, which does not compare a scalar with a vector
// size. ivec3 to vec3 passes here, int to vec3 does not.
bool TAstBuilder::convertsByExtension(const TSlType &From,
                                      const TSlType &To) const {
  if (!extensionConversionsOn() || From.isArray() || To.isArray() ||
      From.isStruct() || To.isStruct() || From.isMatrix() || To.isMatrix() ||
      From.getSize() != To.getSize())
    return false;
  return extensionBasicConversion(From.getBasicType(), To.getBasicType());
}

// Returns Node itself when nothing has to change, a new node when the basic type converts, and
// null when the conversion is refused. Node must not be null. Op matters only for constructors and
// shifts; other operators take the default rules.
TAstTypedNode *TAstBuilder::convertNode(int32_t Op, const TSlType &Target,
                                        TAstTypedNode *Node,
                                        bool OpaqueConversion) {
  const TSlType &From = Node->getType();
  uint32_t FromBasic = From.getBasicType();
  // This stands before the test for equal types, so a listed opaque type is refused even against
  // itself unless OpaqueConversion is set.
  if (!OpaqueConversion && isUnconvertibleOpaque(FromBasic))
    return nullptr;
  if (!TSlType::sameArrayDimensions(Target, From))
    return nullptr;
  // Structures and arrays can pass only here, as identical types; the tests below refuse different
  // ones, apart from structures involving a uniform block member.
  if (isSameTypeShape(Target, From))
    return Node;
  if (Target.getQualifier() != EvqUniformBlockMember &&
      From.getQualifier() != EvqUniformBlockMember &&
      (Target.getStruct() || From.getStruct()))
    return nullptr;
  if (Target.isArray() || From.isArray())
    return nullptr;
  // Only two vectors of different size are refused. A scalar beside a vector goes on, which is
  // what lets a scalar operand meet a vector in arithmetic.
  if (Target.isVector() && From.isVector() &&
      Target.getSize() != From.getSize())
    return nullptr;

  uint32_t ToBasic;
  // A constructor operator names the result type itself, so Target's basic type is not consulted
  // for it.
  switch (Op) {
  case EOpConstructInt:
    ToBasic = EbtInt;
    break;
  case EOpConstructUInt:
    ToBasic = EbtUint;
    break;
  case EOpConstructBool:
    ToBasic = EbtBool;
    break;
  case EOpConstructFloat:
    ToBasic = EbtFloat;
    break;
  // The two sides of a shift need not agree in signedness, so int << uint keeps both types and the
  // node is returned without a conversion.
  case EOpRightShift:
  case EOpLeftShift:
  case EOpLeftShiftAssign:
  case EOpRightShiftAssign:
    return isIntegerBasicType(Target.getBasicType()) &&
                   isIntegerBasicType(FromBasic)
               ? Node
               : nullptr;
  default:
    if (ImplicitIntToUint && Target.getBasicType() == EbtUint &&
        FromBasic == EbtInt) {
      ToBasic = EbtUint;
      break;
    }
    // The operand keeps its own shape: an int beside a vec3 becomes a scalar float, not a vec3.
    if (extensionConversionsOn() && !From.isMatrix() &&
        extensionBasicConversion(FromBasic, Target.getBasicType())) {
      ToBasic = Target.getBasicType();
      break;
    }
    // Equal basic types with different shapes, such as float and vec3, pass unchanged and are left
    // for promote to judge.
    return Target.getBasicType() == FromBasic ? Node : nullptr;
  }

  // Constants are converted at once instead of being wrapped in a conversion node, so the result
  // is still a constant that later folding can use.
  if (TAstConstantNode *C = Node->getAsConstant())
    return promoteConstant(ToBasic, C);

  // Rows: target float, int, bool, uint; columns: operand float, int, bool,
  // uint. 0 marks a conversion that cannot be asked for.
  static const int32_t ConversionOps[4][4] = {
      {0, EOpConvIntToFloat, EOpConvBoolToFloat, EOpConvUintToFloat},
      {EOpConvFloatToInt, 0, EOpConvBoolToInt, EOpConvUintToInt},
      {EOpConvFloatToBool, EOpConvIntToBool, 0, EOpConvIntToBool},
      {EOpConvFloatToUint, EOpConvUintToInt, EOpConvBoolToInt, 0},
  };
  if (!isNumericBasicType(ToBasic)) {
    internalError(Node->getLine(), "Bad promotion type");
    return nullptr;
  }
  // The basic types count from EbtFloat: int is 1 and bool is 2, so bool to int reads row 1,
  // column 2, EOpConvBoolToInt. A non-numeric operand would index outside the table and is given 0
  // instead.
  int32_t ConvOp = isNumericBasicType(FromBasic)
                       ? ConversionOps[ToBasic - EbtFloat][FromBasic - EbtFloat]
                       : 0;
  if (ConvOp == 0) {
    internalError(Node->getLine(), "Bad promotion node");
    return nullptr;
  }
  TSlType ConvType = shapedType(ToBasic, From);
  auto *Conv = new TAstUnaryNode(ConvOp, ConvType);
  Conv->setOperand(Node);
  Conv->setLine(Node->getLine());
  return Conv;
}

// Float to a signed word: truncated toward zero and saturated; NaN is 0.
static int32_t floatToInt(float F) {
  // NaN fails every ordered comparison, so it must be caught before the range tests or it would
  // reach the cast, where its conversion is undefined.
  if (std::isnan(F))
    return 0;
  // The limit is 2 to the power 31, exact as a float; INT32_MAX is not representable. Casting a
  // float at or above it is undefined, so it saturates. Below it, 3.9 gives 3 and -3.9 gives -3.
  if (F >= 2147483648.0f)
    return std::numeric_limits<int32_t>::max();
  if (F <= -2147483648.0f)
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(F);
}

// Float to uint: a value in range converts exactly (saturated at the top);
// a negative value, for which the language defines no result, gives the
// bits of its signed conversion.
static uint32_t floatToUint(float F) {
  if (std::isnan(F))
    return 0;
  // A direct cast of -1 or less to unsigned is undefined, hence the detour through the signed
  // form: -1.5 gives -1 and so 0xFFFFFFFF, while -0.5 gives 0.
  if (F < 0.0f)
    return static_cast<uint32_t>(floatToInt(F));
  if (F >= 4294967296.0f)
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(F);
}

// Converts one component. A pair of types outside the four numeric ones returns false and leaves
// Out untouched.
static bool convertConstant(const ConstantUnion &V, uint32_t From, uint32_t To,
                            ConstantUnion &Out) {
  switch (To) {
  case EbtFloat:
    switch (From) {
    case EbtFloat:
      Out.setFConst(V.getFConst());
      return true;
    case EbtInt:
      Out.setFConst(static_cast<float>(V.getIConst()));
      return true;
    case EbtBool:
      Out.setFConst(V.getBConst() ? 1.0f : 0.0f);
      return true;
    case EbtUint:
      Out.setFConst(static_cast<float>(V.getUConst()));
      return true;
    }
    return false;
  case EbtInt:
    switch (From) {
    case EbtFloat:
      Out.setIConst(floatToInt(V.getFConst()));
      return true;
    case EbtInt:
    case EbtUint:
      Out.setIConst(V.getIConst());
      return true;
    case EbtBool:
      Out.setIConst(V.getBConst() ? 1 : 0);
      return true;
    }
    return false;
  case EbtBool:
    switch (From) {
    case EbtFloat:
      // Any value other than zero is true, NaN included, since NaN != 0.0f holds; negative zero is
      // false.
      Out.setBConst(V.getFConst() != 0.0f);
      return true;
    case EbtInt:
    case EbtUint:
      Out.setBConst(V.getUConst() != 0);
      return true;
    case EbtBool:
      Out.setBConst(V.getBConst());
      return true;
    }
    return false;
  case EbtUint:
    switch (From) {
    case EbtFloat:
      Out.setUConst(floatToUint(V.getFConst()));
      return true;
    case EbtInt:
    case EbtUint:
      Out.setUConst(V.getUConst());
      return true;
    case EbtBool:
      Out.setUConst(V.getBConst() ? 1 : 0);
      return true;
    }
    return false;
  }
  return false;
}

// Builds a new constant and leaves Node and its values as they were, so other holders of Node see
// no change.
TAstConstantNode *TAstBuilder::promoteConstant(uint32_t TargetBasicType,
                                               TAstConstantNode *Node) {
  const TSlType &From = Node->getType();
  uint32_t N = From.getTotalComponentCount();
  ConstantUnion *Values = newConstantArray(N);
  const ConstantUnion *Src = Node->getUnionArrayPointer();
  uint32_t FromBasic = From.getBasicType();
  for (uint32_t I = 0; I < N; ++I) {
    // Both type tests come before convertConstant, which is why its result can be ignored below.
    // They sit inside the loop, so a constant with no components passes without them.
    if (!isNumericBasicType(FromBasic)) {
      internalError(Node->getLine(), "Cannot promote");
      return nullptr;
    }
    if (!isNumericBasicType(TargetBasicType)) {
      internalError(Node->getLine(), "Incorrect data type found");
      return nullptr;
    }
    convertConstant(Src[I], FromBasic, TargetBasicType, Values[I]);
  }
  TSlType T = shapedType(TargetBasicType, From);
  // shapedType made the type temporary; restoring the qualifier keeps a const operand const after
  // conversion.
  T.setQualifier(From.getQualifier());
  auto *C = new TAstConstantNode(Values, T);
  C->setLine(Node->getLine());
  return C;
}

//===----------------------------------------------------------------------===//
// Aggregates
//===----------------------------------------------------------------------===//

TAstNode *TAstBuilder::setAggregateOperator(TAstNode *Node, int32_t Op,
                                            TSourceLoc Pos) {
  TAstAggregateNode *Agg = nullptr;
  if (!Node) {
    // Without a node, an empty aggregate carries the operator, as for a call with no arguments.
    Agg = new TAstAggregateNode();
  } else if ((Agg = Node->getAsAggregate()) && Agg->getOp() == EOpNull) {
    // reused as it is
  } else {
    // A node that already has an operator, or is no aggregate, becomes the single child of a new
    // one. Overwriting its operator would lose what it computes.
    Agg = new TAstAggregateNode();
    Agg->getSequence().push_back(Node);
    if (Pos == 0)
      Agg->setLine(Node->getLine());
  }
  Agg->setOp(Op);
  if (Pos)
    Agg->setLine(Pos);

  TAstAggregateNode::TNodeList &Children = Agg->getSequence();
  if (Children.empty())
    return Agg;
  for (TAstNode *Child : Children) {
    TAstTypedNode *Typed = Child->getAsTyped();
    // One child that is not a constant rules out folding. When all are constant, foldCall may
    // still give null, and the aggregate is returned as built.
    if (!Typed || !Typed->getAsConstant())
      return Agg;
  }
  if (TAstConstantNode *Folded = foldCall(Op, Children))
    return Folded;
  return Agg;
}

TAstAggregateNode *
TAstBuilder::appendToAggregate(TAstNode *Left, TAstNode *Right, TSourceLoc Pos,
                               TAstAggregateNode *LeftAggregate) {
  if (!Left && !Right)
    return nullptr;
  // LeftAggregate takes precedence over Left as the list to extend. If it already has an operator,
  // a new aggregate is made and Left, not LeftAggregate, becomes its first child.
  TAstAggregateNode *Agg = LeftAggregate;
  if (!Agg && Left)
    Agg = Left->getAsAggregate();
  // Only an aggregate still at EOpNull is an open list and grows in place. Appending c to the open
  // list (a, b) gives (a, b, c); appending it to a finished call gives a new list of the call and
  // c.
  if (!Agg || Agg->getOp() != EOpNull) {
    Agg = new TAstAggregateNode();
    if (Left)
      Agg->getSequence().push_back(Left);
  }
  if (Right)
    Agg->getSequence().push_back(Right);
  if (Pos)
    Agg->setLine(Pos);
  return Agg;
}

TAstAggregateNode *TAstBuilder::wrapInAggregate(TAstNode *Node, TSourceLoc Pos) {
  if (!Node)
    return nullptr;
  auto *Agg = new TAstAggregateNode();
  Agg->getSequence().push_back(Node);
  Agg->setLine(Pos ? Pos : Node->getLine());
  return Agg;
}

bool TAstBuilder::finishTree(TAstNode *Root) {
  // A list grown by appendToAggregate still has EOpNull at its root; it becomes EOpSequence here.
  // A root with an operator, or one that is no aggregate, stays as it is, and a null root is
  // accepted.
  if (Root)
    if (TAstAggregateNode *Agg = Root->getAsAggregate())
      if (Agg->getOp() == EOpNull)
        Agg->setOp(EOpSequence);
  return true;
}

void TAstBuilder::releaseTree(TAstNode *Root) {
  if (Root && TreeRemover)
    TreeRemover(Root);
}

//===----------------------------------------------------------------------===//
// Selections and the comma
//===----------------------------------------------------------------------===//

static bool firstValueTrue(TAstConstantNode *C) {
  const ConstantUnion *V = C->getUnionArrayPointer();
  // Only the low byte of the first value is tested, and a constant without a value array counts as
  // false.
  return V && (V[0].getBits() & 0xff) != 0;
}

TAstNode *TAstBuilder::buildIf(TAstTypedNode *Cond, TAstNode *TrueStmt,
                               TAstNode *FalseStmt, TSourceLoc Pos) {
  if (!Cond)
    return nullptr;
  // A constant condition leaves just the chosen branch. That may be null, for example a false
  // condition without an else, so a null result does not always mean a refused construction.
  if (TAstConstantNode *C = Cond->getAsConstant())
    return firstValueTrue(C) ? TrueStmt : FalseStmt;
  auto *Sel = new TAstSelectionNode(Cond, TrueStmt, FalseStmt,
                                    TSlType(EbtVoid, EvqTemporary), false);
  Sel->setLine(Pos);
  return Sel;
}

TAstTypedNode *TAstBuilder::buildTernary(TAstTypedNode *Cond,
                                         TAstTypedNode *TrueExpr,
                                         TAstTypedNode *FalseExpr,
                                         TSourceLoc Pos) {
  if (!Cond || !TrueExpr || !FalseExpr)
    return nullptr;
  // The two branches meet in one type: the same, or one the other converts
  // to by the implicit-conversions extension.
  if (convertsByExtension(FalseExpr->getType(), TrueExpr->getType()))
    FalseExpr = convertNode(EOpSequence, TrueExpr->getType(), FalseExpr, false);
  else if (convertsByExtension(TrueExpr->getType(), FalseExpr->getType()))
    TrueExpr = convertNode(EOpSequence, FalseExpr->getType(), TrueExpr, false);
  // The extension step above can turn one branch only: with an int and a float branch, the int one
  // becomes float. After it both must have the same shape, so float against vec3 is refused.
  if (!TrueExpr || !FalseExpr ||
      !isSameTypeShape(TrueExpr->getType(), FalseExpr->getType()))
    return nullptr;
  // The shapes already agree, so this changes no type; it refuses the types listed in
  // isUnconvertibleOpaque, void among them. EOpSequence is neither a constructor nor a shift, so
  // it selects the default rules.
  if (TAstTypedNode *C =
          convertNode(EOpSequence, TrueExpr->getType(), FalseExpr, false))
    FalseExpr = C;
  else if (TAstTypedNode *C =
               convertNode(EOpSequence, FalseExpr->getType(), TrueExpr, false))
    TrueExpr = C;
  else
    return nullptr;

  TAstConstantNode *CC = Cond->getAsConstant();
  // All three operands must be constant. A constant condition alone still builds the selection,
  // unlike buildIf.
  if (CC && TrueExpr->getAsConstant() && FalseExpr->getAsConstant())
    return firstValueTrue(CC) ? TrueExpr : FalseExpr;

  TSlType T = TrueExpr->getType();
  // The type was copied from a branch that may be const or a variable; the selected value is
  // neither.
  T.setQualifier(EvqTemporary);
  auto *Sel = new TAstSelectionNode(Cond, TrueExpr, FalseExpr, T, false);
  Sel->setLine(Pos);
  return Sel;
}

TAstSelectionNode *TAstBuilder::buildSwitch(TAstTypedNode *Selector,
                                            TAstNode *Body, TSourceLoc Pos) {
  // The body takes the place of the true branch and there is no false one. The final argument,
  // true here and false in buildIf and buildTernary, marks the node as a switch.
  auto *Sel = new TAstSelectionNode(Selector, Body, nullptr,
                                    TSlType(EbtVoid, EvqTemporary), true);
  Sel->setLine(Pos);
  return Sel;
}

TAstTypedNode *TAstBuilder::buildComma(TAstTypedNode *Left,
                                       TAstTypedNode *Right, TSourceLoc Pos,
                                       bool KeepConstness) {
  if (!Left || !Right)
    return nullptr;
  if (Left->getQualifier() == EvqConst && Right->getQualifier() == EvqConst) {
    // This changes Right's own type, so everything that holds the node sees it lose constness.
    // Left is dropped, as a constant has no effect to keep.
    if (!KeepConstness)
      Right->getType().setQualifier(EvqTemporary);
    return Right;
  }
  TAstAggregateNode *Agg = appendToAggregate(Left, Right, Pos, nullptr);
  if (!Agg)
    return nullptr;
  // The operator is set after appending, because appendToAggregate extends only a list at EOpNull.
  // For a, b, c the first comma is already closed, so the second holds it as a child next to c.
  Agg->setOp(EOpComma);
  Agg->setType(Right->getType());
  Agg->getType().setQualifier(EvqTemporary);
  return Agg;
}

//===----------------------------------------------------------------------===//
// Constants, loops and branches
//===----------------------------------------------------------------------===//

TAstConstantNode *TAstBuilder::buildConstant(ConstantUnion *Values,
                                             const TSlType &T, TSourceLoc Pos) {
  auto *C = new TAstConstantNode(Values, T);
  C->setLine(Pos);
  return C;
}

TAstAggregateNode *
TAstBuilder::buildSwizzleList(const TComponentSelection &Selection,
                              TSourceLoc Pos) {
  auto *Agg = new TAstAggregateNode(EOpSequence);
  Agg->setLine(Pos);
  // The loop stops at four even if count is larger, as offsets has four elements. With count 2 and
  // offsets 2 and 0, the list holds the constants 2 and 0.
  for (int32_t I = 0; I < Selection.count && I < 4; ++I) {
    ConstantUnion *V = newConstantArray(1);
    V->setIConst(Selection.offsets[I]);
    Agg->getSequence().push_back(
        buildConstant(V, TSlType(EbtInt, EvqConst), Pos));
  }
  return Agg;
}

TAstLoopNode *TAstBuilder::buildLoop(TAstNode *Body, TAstTypedNode *Cond,
                                     TAstTypedNode *Terminal, bool TestFirst,
                                     TSourceLoc Pos) {
  auto *L = new TAstLoopNode(Body, Cond, Terminal, TestFirst);
  L->setLine(Pos);
  return L;
}

TAstBranchNode *TAstBuilder::buildBranch(int32_t Op, TAstTypedNode *Expr,
                                         TSourceLoc Pos) {
  auto *B = new TAstBranchNode(Op, Expr);
  B->setLine(Pos);
  return B;
}

//===----------------------------------------------------------------------===//
// Node copies and pragma tables
//===----------------------------------------------------------------------===//

static TAstNode *cloneOperand(TAstNode *N) {
  // An operand that is missing or has no type is null in the copy as well.
  if (!N)
    return nullptr;
  TAstTypedNode *T = N->getAsTyped();
  return T ? T->clone() : nullptr;
}

// The copy is deep: both operands are cloned in turn, so changing the copied subtree leaves this
// one alone. The storage class is no constructor argument here and has to be carried over
// separately.
TAstTypedNode *TAstBinaryNode::clone() const {
  void *P = allocateCloneStorage(sizeof(TAstBinaryNode));
  auto *N = new (P) TAstBinaryNode(Op, Type);
  N->setLeft(cloneOperand(Left));
  N->setRight(cloneOperand(Right));
  N->setStorageClass(StorageClass);
  return N;
}

TAstTypedNode *TAstConstantNode::clone() const {
  void *P = allocateCloneStorage(sizeof(TAstConstantNode));
  uint32_t Count = Type.getTotalComponentCount();
  auto *Copy = static_cast<ConstantUnion *>(
      allocateCloneStorage((Count ? Count : 1) * sizeof(ConstantUnion)));
  // The storage is raw pool memory, so each value is constructed in place rather than assigned.
  // The copy gets its own array and shares no values with this node.
  for (uint32_t I = 0; I < Count; ++I)
    new (&Copy[I]) ConstantUnion(Values[I]);
  return new (P) TAstConstantNode(Copy, Type);
}

void TAstAggregateNode::copyPragmaTable(const TPragmaTable &Table) {
  if (Pragmas)
    ::LLVMAssert("", VGLC_INTERMEDIATE_PATH, __LINE__);
  TPragmaTable *Copy = newPoolPragmaTable();
  // Keys and values are rebuilt from pointer and length, so the new table holds its own strings
  // and does not depend on how long Table lives.
  for (const auto &Entry : Table)
    Copy->emplace(TString(Entry.first.data(), Entry.first.size()),
                  TString(Entry.second.data(), Entry.second.size()));
  Pragmas = Copy;
}
