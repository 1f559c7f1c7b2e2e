//===- ParseConstructors.cpp - Constructor checks, building and folding ---===//
//
// A constructor call is first checked against the constructed type, which
// the check completes (array size and dimensions, constness); then each
// argument is converted or matched, the call becomes an aggregate with the
// constructor operator, and a constructor of constants folds into one
// constant node.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/ConstantConstructor.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

namespace {

// The range test relies on the matrix operators being contiguous enumerators. An operator inserted
// between EOpConstructMat2x2 and EOpConstructMat4x4 would gain the matrix exceptions that
// checkConstructor makes for short argument lists.
bool isMatrixConstructor(int32_t Op) {
  return Op >= EOpConstructMat2x2 && Op <= EOpConstructMat4x4;
}

// The operator that converts one argument to the component type.
int32_t scalarConversionOp(int32_t Op) {
  // A vector operator is reduced to the operator of its component, so EOpConstructIVec3 gives
  // EOpConstructInt. As above, the IVec2 to IVec4 values must stay adjacent.
  if (Op == EOpConstructInt ||
      (Op >= EOpConstructIVec2 && Op <= EOpConstructIVec4))
    return EOpConstructInt;
  if (Op == EOpConstructUInt ||
      (Op >= EOpConstructUVec2 && Op <= EOpConstructUVec4))
    return EOpConstructUInt;
  if (Op == EOpConstructBool ||
      (Op >= EOpConstructBVec2 && Op <= EOpConstructBVec4))
    return EOpConstructBool;
  // Whatever matched nothing above counts as float: float vectors, matrices, but also an operator
  // that is no constructor at all. convertConstructorArgument therefore checks the operator range
  // before it calls here.
  return EOpConstructFloat;
}

// Constructor argument identity: shape, array size and structure; neither
// qualifiers nor precisions take part.
bool sameConstructorType(const TSlType &A, const TSlType &B) {
  if (A.getBasicType() != B.getBasicType() || A.getSize() != B.getSize() ||
      A.isMatrix() != B.isMatrix() || A.getMatrixRows() != B.getMatrixRows() ||
      A.isArray() != B.isArray())
    return false;
  if (!TSlType::sameArrayDimensions(A, B))
    return false;
  // Two types that share one field list match at once, and so do two types that both have none.
  if (A.getStruct() == B.getStruct())
    return true;
  // Separate field lists can match only for structures that both carry a type name, and then the
  // names decide; the fields are not compared one by one. An unnamed structure matches only
  // through a shared list.
  if (A.getBasicType() != EbtStruct || !A.getTypeName() || !B.getTypeName())
    return false;
  return *A.getTypeName() == *B.getTypeName();
}

// The element type of an array type: every array field cleared.
TSlType elementOf(const TSlType &T) {
  TSlType E = T;
  E.setArray(false);
  E.setArraySize(0);
  E.setArraySizes(nullptr);
  E.setImplicitArraySize(0);
  E.setImplicitSizeLink(nullptr);
  E.setArrayWord(0);
  return E;
}

// A type keeps the raw pointer it is given, so a dimension list that outlives the function must
// come from the pool; a local one such as Written in checkConstructor would dangle.
TArraySizes *newDims() { return newPoolObject<TArraySizes>(); }

} // namespace

// Returns 0 when the call is accepted and 1 after logging an error. OutType is overwritten from
// the first line on, so after a 1 it may already carry the const qualifier or completed array
// sizes.
int TParseContext::checkConstructor(TSourceLoc Location, TAstNode *Arguments,
                                    TSlFunction &Call, int32_t Op,
                                    TSlType &OutType) {
  OutType = Call.getReturnType();
  const TVector<TSlParameter> &Params = Call.getParameters();
  const uint32_t N = static_cast<uint32_t>(Params.size());
  const uint32_t Size = OutType.getTotalComponentCount();
  // Arrays are checked by dimension and structures by member count further down, so only the
  // remaining constructors other than samplers take part in the surplus test.
  const bool CountsSize = Op != EOpConstructStruct &&
                          Op != EOpConstructSampler && !OutType.isArray();

  uint32_t Total = 0;
  bool AllConst = true, Full = false, Surplus = false;
  for (const TSlParameter &P : Params) {
    if (P.type->getQualifier() != EvqConst)
      AllConst = false;
    // This runs before the argument is added, so the argument that fills the type may overshoot
    // it, and only one after that is surplus. For vec3(vec2, vec2) the total goes 2, 4 and passes;
    // a third argument is an error.
    if (CountsSize && Full)
      Surplus = true;
    Total += P.type->getTotalComponentCount();
    if (CountsSize && Total >= Size)
      Full = true;
  }
  // One argument that is not constant leaves the qualifier as it was. An empty list also leaves
  // AllConst true, and the data checks below still apply to it.
  if (AllConst)
    OutType.setQualifier(EvqConst);

  if (OutType.isArray()) {
    // The constructed dimensions: one per argument, then the first
    // argument's own; the written ones (0 where unsized) must agree.
    const TSlType *First = N ? Params[0].type : nullptr;
    // Two float[3] arguments make the dimensions {2, 3}. Written dimensions {2, 3}, {0, 3} and {0,
    // 0} agree with that, while {3, 3} does not.
    TArraySizes Written;
    const TArraySizes *Dims = OutType.getArraySizes();
    if (Dims && Dims->size() > 1)
      Written = *Dims;
    else
      Written.push_back(static_cast<uint32_t>(OutType.getArraySize()));
    // An outer size of 0 in the type overrides the first entry of a copied dimension list, so that
    // the outer level accepts whatever number of arguments is given.
    if (OutType.getArraySize() == 0)
      Written[0] = 0;
    TArraySizes *Made = newDims();
    Made->push_back(N);
    for (size_t I = 0, C = First ? First->getArrayDimensionCount() : 0; I < C;
         ++I)
      Made->push_back(First->getArrayDimension(I));
    bool Fits = Made->size() == Written.size();
    for (size_t I = 0; Fits && I < Written.size(); ++I)
      Fits = Written[I] == 0 || Written[I] == (*Made)[I];
    // The loop starts at 1 because the others are compared with the first argument. Entering it
    // needs at least two arguments, so First is not null here.
    for (size_t I = 1; Fits && I < N; ++I)
      Fits = TSlType::sameArrayDimensions(*Params[I].type, *First);
    // For float[3](a) with a of type float[3], Made is {1, 3} and Written is {3}, so the general
    // rule fails and this case resets Made to {3}. N == 1 has to be tested before First is
    // dereferenced, since First is null without arguments.
    if (!Fits && N == 1 && First->isArray() && Written.size() == 1 &&
        Written[0] == static_cast<uint32_t>(First->getArraySize()) &&
        First->getArrayDimensionCount() == 1) {
      // One array argument of the constructed type itself.
      Made->resize(1);
      (*Made)[0] = Written[0];
      Fits = true;
    }
    if (!Fits) {
      error(Location, "array constructor needs one argument per array element",
            "constructor", "%s", "");
      return 1;
    }
    // An unsized array gets its argument count as its size here. This has to precede the component
    // count check below, which reads the completed OutType.
    OutType.setArray(true, static_cast<int>((*Made)[0]));
    OutType.setArraySizes(Made);
  }

  if (Surplus) {
    error(Location, "too many arguments", "constructor", "%s", "");
    return 1;
  }
  // In an array of structures the arguments are elements and not members, so their number says
  // nothing about the fields.
  if (Op == EOpConstructStruct && !OutType.isArray()) {
    size_t Members = OutType.getStruct() ? OutType.getStruct()->size() : 0;
    if (N != Members) {
      error(Location,
            "Number of constructor parameters does not match the number of "
            "structure fields",
            "constructor", "%s", "");
      return 1;
    }
  }
  // Too few components are accepted for a lone scalar, as in vec4(1.0), and for a matrix built
  // from one matrix: mat4(mat2) has 4 of 16 components and passes. vec4(vec2) has 2 of 4 and is
  // refused.
  if (Total < OutType.getTotalComponentCount()) {
    bool Accepted;
    if (Op == EOpConstructStruct)
      Accepted = false;
    else if (isMatrixConstructor(Op))
      Accepted = Total == 1 || (N == 1 && Params[0].type->isMatrix());
    else
      Accepted = Total == 1;
    if (!Accepted) {
      error(Location, "not enough data provided for construction",
            "constructor", "%s", "");
      return 1;
    }
  }
  // A lone matrix argument stays legal; a matrix beside other arguments is refused even when the
  // component count would be sufficient.
  if (isMatrixConstructor(Op) && N > 1 && !OutType.isArray()) {
    for (const TSlParameter &P : Params) {
      if (P.type->isMatrix()) {
        error(Location,
              "if a matrix argument is given to a matrix constructor, it is an "
              "error to have any other arguments.",
              "constructor", "%s", "");
        return 1;
      }
    }
  }

  TAstTypedNode *Typed = Arguments ? Arguments->getAsTyped() : nullptr;
  if (!Typed) {
    error(Location, "constructor argument does not have a type", "constructor",
          "%s", "");
    return 1;
  }
  uint32_t B = Typed->getBasicType();
  // Structure constructors are let through because constructElement later matches each argument
  // with the type of its member.
  if (Op != EOpConstructStruct && B >= 5 && B <= 88) {
    error(Location, "cannot convert a sampler", "constructor", "%s", "");
    return 1;
  }
  if (B == EbtVoid) {
    error(Location, "cannot convert a void", "constructor", "%s", "");
    return 1;
  }
  return 0;
}

// A lone argument and a list fail differently. When a lone argument is refused the result is null;
// a list still yields its aggregate, with the refused element or member left in place and nothing
// folded. The helpers log the refusal.
TAstTypedNode *TParseContext::addConstructor(TAstNode *Arguments,
                                             const TSlType &Type, int32_t Op,
                                             TSourceLoc Location) {
  if (!Arguments)
    return nullptr;
  // T is a working copy because the list path may replace its dimensions. tryFold captures it by
  // reference and so folds with the dimensions in force when it is called.
  TSlType T = Type;
  const TSlType E = T.isArray() ? elementOf(T) : T;
  // More than one argument come as a list; one argument comes as itself,
  // also when it is a constructor or a call of its own.
  TAstAggregateNode *Agg = Arguments->getAsAggregate();
  bool Single = !Agg || Agg->getOp() != EOpNull ||
                Agg->getSequence().size() == 1;

  auto tryFold = [&](TAstTypedNode *Result) -> TAstTypedNode * {
    if (!Result)
      return nullptr;
    if (TAstAggregateNode *R = Result->getAsAggregate())
      if (TAstTypedNode *Folded = foldConstructor(R, T)) {
        // The constant replaces the aggregate, which is destroyed in place without its storage
        // being released. Neither R nor Result may be used after this line.
        R->~TAstAggregateNode();
        return Folded;
      }
    return Result;
  };

  if (Single) {
    // A bare list of one argument stands for that argument.
    TAstNode *Node = Arguments;
    if (Agg && Agg->getOp() == EOpNull && Agg->getSequence().size() == 1)
      Node = Agg->getSequence()[0];
    TAstTypedNode *Typed = Node ? Node->getAsTyped() : nullptr;
    if (!Typed)
      return nullptr;
    TAstTypedNode *Result;
    if (T.isArray()) {
      // The last argument asks for a check or conversion only, because whether to wrap the result
      // is decided below from the dimension counts.
      Result = constructElement(Typed, E, 1, Location, true);
      if (!Result)
        return nullptr;
      // An array of the constructed type's own shape is taken as it is; one
      // with a level less is the one element of a new outer level.
      bool Whole = Result->isArray() &&
                   Result->getType().getArrayDimensionCount() ==
                       T.getArrayDimensionCount();
      // With T as float[3] and a float[3] argument both counts are 1, and the argument itself is
      // the result. With T as float[1][3] the counts are 1 and 2, so the argument is wrapped.
      if (!Whole) {
        TAstNode *Made = astBuilder->setAggregateOperator(Result, Op, Location);
        Result = Made ? Made->getAsTyped() : nullptr;
      }
    } else if (Op == EOpConstructStruct) {
      // The first member's type is read next, so a missing or empty field list has to leave here.
      if (!T.getStruct() || T.getStruct()->empty())
        return nullptr;
      Result = constructElement(Typed, *(*T.getStruct())[0].type, 1, Location,
                                false);
    } else {
      Result = convertConstructorArgument(T, Op, Typed, Location, false);
    }
    return tryFold(Result);
  }

  TAstAggregateNode::TNodeList &Children = Agg->getSequence();
  const TSourceLoc ArgLocation = Agg->getLine();
  // An element or member argument of the wrong type stays in the list, so
  // the values would not line up with the members: no folding then.
  bool Refused = false;
  // Children refers to the aggregate's own list, so converted arguments are replaced in place
  // before the operator is set. A skipped child still uses up its index, which keeps parameter
  // numbers and structure members aligned.
  for (size_t I = 0; I < Children.size(); ++I) {
    TAstTypedNode *Child = Children[I] ? Children[I]->getAsTyped() : nullptr;
    if (!Child)
      continue;
    int Param = static_cast<int>(I + 1);
    TAstTypedNode *Result = nullptr;
    if (T.isArray()) {
      Result = constructElement(Child, E, Param, ArgLocation, true);
      Refused |= !Result;
      if (I == 0 && Child->getType().getArraySizes() && T.getArraySizes() &&
          T.getArraySizes()->size() <= Children.size()) {
        // The new list is the child count followed by the first child's own dimensions: two
        // children with dimensions {3} give {2, 3}.
        TArraySizes *NewDims = newDims();
        NewDims->push_back(static_cast<uint32_t>(Children.size()));
        const TArraySizes *ChildDims = Child->getType().getArraySizes();
        NewDims->insert(NewDims->end(), ChildDims->begin(), ChildDims->end());
        T.setArraySizes(NewDims);
      }
    } else if (Op == EOpConstructSampler) {
      Result = Child;
    } else if (Op == EOpConstructStruct) {
      // The bound keeps the member lookup inside the field list; a child beyond it stays
      // unconverted.
      if (T.getStruct() && I < T.getStruct()->size()) {
        Result = constructElement(Child, *(*T.getStruct())[I].type, Param,
                                  ArgLocation, true);
        Refused |= !Result;
      }
    } else {
      Result = convertConstructorArgument(T, Op, Child, ArgLocation, true);
    }
    if (Result && Result != Child)
      Children[I] = Result;
  }
  TAstNode *Made = astBuilder->setAggregateOperator(Agg, Op, Location);
  TAstTypedNode *Result = Made ? Made->getAsTyped() : nullptr;
  // Leaving before tryFold also means that foldConstructor does not store T in these aggregates,
  // which keep the type they have.
  if (Op == EOpConstructSampler || Refused)
    return Result;
  return tryFold(Result);
}

// Matches the argument with the expected type, then tries an implicit conversion, and logs an
// error if both fail. KeepArgument returns the checked argument for a list that is wrapped as a
// whole later; without it the argument is wrapped here as a one-member structure.
TAstTypedNode *TParseContext::constructElement(TAstTypedNode *Argument,
                                               const TSlType &Expected,
                                               int ParamNumber,
                                               TSourceLoc Location,
                                               bool KeepArgument) {
  if (!Argument)
    return nullptr;
  const TSlType &Given = Argument->getType();
  // An array argument of an array constructor is an element of it: its
  // dimensions were checked with the constructor's, its element type is
  // checked here.
  bool Same = Given.isArray() && !Expected.isArray()
                  ? sameConstructorType(elementOf(Given), Expected)
                  : sameConstructorType(Given, Expected);
  // The implicit-conversions extension converts a member or element.
  if (!Same && astBuilder->convertsByExtension(Given, Expected))
    if (TAstTypedNode *Converted =
            astBuilder->convertNode(EOpNull, Expected, Argument, false)) {
      // The caller receives the converted node, and addConstructor compares it with the original
      // child to see that the list entry needs replacing.
      Argument = Converted;
      Same = true;
    }
  if (!Same) {
    error(Location, "", "constructor",
          "cannot convert parameter %d from '%s' to '%s'", ParamNumber,
          getBasicTypeName(Given.getBasicType()),
          getBasicTypeName(Expected.getBasicType()));
    return nullptr;
  }
  if (KeepArgument)
    return Argument;
  TAstNode *Made =
      astBuilder->setAggregateOperator(Argument, EOpConstructStruct, Location);
  return Made ? Made->getAsTyped() : nullptr;
}

TAstTypedNode *TParseContext::convertConstructorArgument(
    const TSlType &Type, int32_t Op, TAstTypedNode *Argument, TSourceLoc Location,
    bool KeepArgument) {
  // scalarConversionOp would answer float for an operator outside this range, so such operators
  // have to be stopped first.
  if (Op < EOpConstructInt || Op > EOpConstructMat4x4) {
    error(Location, "unsupported construction", "", "%s", "");
    return nullptr;
  }
  // Only the component type changes here, not the shape: for ivec3(v) with a vec3 v, the int
  // conversion is applied to the whole vector.
  TAstTypedNode *Converted = astBuilder->buildUnary(
      scalarConversionOp(Op), Argument, Argument ? Argument->getLine() : 0);
  if (!Converted) {
    error(Location, "can't convert", "constructor", "%s", "");
    return nullptr;
  }
  if (KeepArgument)
    return Converted;
  // For int(1.5) the conversion node already has the constructed type and needs no constructor
  // around it. When buildUnary hands back the argument itself, the constructor node is still
  // added.
  if (Converted != Argument && sameConstructorType(Converted->getType(), Type))
    return Converted;
  TAstNode *Made = astBuilder->setAggregateOperator(Converted, Op, Location);
  return Made ? Made->getAsTyped() : nullptr;
}

// Null means not folded, and the caller then keeps the aggregate.
TAstTypedNode *TParseContext::foldConstructor(TAstAggregateNode *Aggregate,
                                              const TSlType &Type) {
  if (!Aggregate)
    return nullptr;
  int32_t Op = Aggregate->getOp();
  // The type is stored before any test that can fail, so an aggregate that does not fold still
  // leaves with the completed constructor type.
  Aggregate->setType(Type);
  if (Op < EOpConstructInt || Op > EOpConstructStruct)
    return nullptr;
  // Folding is all or nothing: one child that is missing, untyped or not constant leaves the
  // constructor to be evaluated at run time.
  for (TAstNode *Child : Aggregate->getSequence()) {
    TAstTypedNode *Typed = Child ? Child->getAsTyped() : nullptr;
    if (!Typed || !Typed->getAsConstant())
      return nullptr;
  }
  // There is one slot per component of the completed type, so vec4[2] needs 8. Array sizes must be
  // final before this call.
  ConstantUnion *Values = newConstantArray(Type.getTotalComponentCount());
  // The one-argument form is marked for the evaluator because it can have fewer values than slots,
  // as in vec4(1.0) with one value for four.
  bool Single = Aggregate->getSequence().size() == 1;
  // A nonzero result means the evaluation failed; the values are dropped and the aggregate stays.
  if (evaluateConstantConstructor(*astBuilder, Aggregate->getLine(), Aggregate,
                                  Values, Op, Type, Single))
    return nullptr;
  return astBuilder->buildConstant(Values, Type, Aggregate->getLine());
}
