//===- ParseExpressions.cpp - Expression and statement checks -------------===//
//
// The checks the grammars run while they build expressions and statements:
// writable operands, constant, integer and boolean operands, global scope,
// switch bodies, and the reports for operators and conversions without a
// valid form. Each check returns 0 to accept and 1 after its error line.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"

#include <string>

namespace {

// Pairs a variable qualifier with the text checkLValue shows in brackets when something tries to
// write a variable of that qualifier.
struct TReadOnlyRow {
  uint32_t qualifier;
  const char *message;
};

// Qualifiers whose variables are never writable, with the reason shown.
const TReadOnlyRow ReadOnlyRows[] = {
    {EvqConst, "can't modify a const"},
    {EvqConstReadOnly, "can't modify a const"},
    {EvqAttribute, "can't modify an attribute"},
    {EvqVaryingIn, "can't modify a varying"},
    {EvqUniform, "can't modify a uniform"},
    {EvqUniformBlockMember, "can't modify a default Uniform Block member"},
    {EvqInput, "can't modify an input"},
    {29, "can't modify gl_VertexID"},
    {30, "can't modify gl_InstanceID"},
    {31, "can't modify gl_DrawIDARB"},
    {32, "can't modify gl_BaseVertexARB"},
    {33, "can't modify gl_BaseInstanceARB"},
    {36, "can't modify gl_VertexIndex"},
    {37, "can't modify gl_InstanceIndex"},
    {38, "can't modify gl_FrontFace"},
    {39, "can't modify gl_FragCoord"},
    {59, "can't modify gl_NumSamples"},
    {60, "can't modify gl_SampleID"},
    {61, "can't modify gl_SamplePosition"},
    {62, "can't modify gl_SampleMaskIn"},
    {64, "can't modify gl_LastFragData"},
    {69, "can't modify gl_PrimitiveIDIn"},
    {75, "can't modify gl_FramebufferClockVORX"},
    {76, "can't modify gl_ViewID_OVR"},
    {79, "can't modify gl_FragSizeEXT"},
    {80, "can't modify gl_FragInvocationCountEXT"},
    {104, "can't modify gl_MaxSamples"},
    {105, "can't modify gl_MaxVertexAttribs"},
    {106, "can't modify gl_MaxVertexUniformVectors"},
    {107, "can't modify gl_MaxVertexOutputVectors"},
    {108, "can't modify gl_MaxFragmentInputVectors"},
    {109, "can't modify gl_MaxVertexTextureImageUnits"},
    {110, "can't modify gl_MaxCombinedTextureImageUnits"},
    {111, "can't modify gl_MaxTextureImageUnits"},
    {112, "can't modify gl_MaxFragmentUniformVectors"},
    {113, "can't modify gl_MaxDrawBuffers"},
    {114, "can't modify gl_MaxDualSourceDrawBuffersEXT"},
    {115, "can't modify gl_MinProgramTexelOffset"},
    {116, "can't modify gl_MaxProgramTexelOffset"},
    {117, "can't modify gl_MaxImageUnits"},
    {118, "can't modify gl_MaxVertexImageUniforms"},
    {119, "can't modify gl_MaxFragmentImageUniforms"},
    {120, "can't modify gl_MaxCombinedImageUniforms"},
    {121, "can't modify gl_MaxCombinedShaderOutputResources"},
    {122, "can't modify gl_MaxComputeAtomicCounters"},
    {123, "can't modify gl_MaxVertexAtomicCounters"},
    {124, "can't modify gl_MaxTessControlAtomicCounters"},
    {125, "can't modify gl_MaxTessEvaluationAtomicCounters"},
    {126, "can't modify gl_MaxGeometryAtomicCounters"},
    {127, "can't modify gl_MaxFragmentAtomicCounters"},
    {128, "can't modify gl_MaxCombinedAtomicCounters"},
    {129, "can't modify gl_MaxAtomicCounterBindings"},
    {130, "can't modify gl_MaxComputeWorkGroupCount"},
    {131, "can't modify gl_MaxComputeWorkGroupSize"},
    {132, "can't modify gl_MaxComputeUniformComponents"},
    {133, "can't modify gl_MaxComputeTextureImageUnits"},
    {134, "can't modify gl_MaxComputeImageUniforms"},
    {135, "can't modify gl_MaxComputeAtomicCounterBuffers"},
    {136, "can't modify gl_MaxVertexAtomicCounterBuffers"},
    {137, "can't modify gl_MaxFragmentAtomicCounterBuffers"},
    {138, "can't modify gl_MaxTessControlCounterBuffers"},
    {139, "can't modify gl_MaxTessEvaluationCounterBuffers"},
    {140, "can't modify gl_MaxCombinedAtomicCounterBuffers"},
    {141, "can't modify gl_MaxAtomicCounterBuffersSize"},
    {142, "can't modify gl_MaxGeometryInputComponents"},
    {143, "can't modify gl_MaxGeometryOutputComponents"},
    {144, "can't modify gl_MaxGeometryImageUniforms"},
    {145, "can't modify gl_MaxGeometryTextureImageUnits"},
    {146, "can't modify gl_MaxGeometryOutputVertices"},
    {147, "can't modify gl_MaxGeometryTotalOutputComponents"},
    {148, "can't modify gl_MaxGeometryUniformComponents"},
    {149, "can't modify gl_MaxGeometryAtomicCounterBuffers"},
    {150, "can't modify gl_MaxTessControlInputComponents"},
    {151, "can't modify gl_MaxTessControlOutputComponents"},
    {152, "can't modify gl_MaxTessControlTextureImageUnits"},
    {153, "can't modify gl_MaxTessControlUniformComponents"},
    {154, "can't modify gl_MaxTessControlTotalOutputComponents"},
    {155, "can't modify gl_MaxTessEvaluationInputComponents"},
    {156, "can't modify gl_MaxTessEvaluationOutputComponents"},
    {157, "can't modify gl_MaxTessEvaluationTextureImageUnits"},
    {158, "can't modify gl_MaxTessEvaluationUniformComponents"},
    {159, "can't modify gl_MaxTessControlImageUniforms"},
    {160, "can't modify gl_MaxTessEvaluationImageUniforms"},
    {161, "can't modify gl_MaxTessPatchComponents"},
    {162, "can't modify gl_MaxPatchVertices"},
    {163, "can't modify gl_MaxTessGenLevel"},
};

// Returns the reason a qualifier is read-only, or null when the table has no row for it. Null is
// not yet permission to write: checkLValue goes on to look at the basic type, and qualifiers that
// depend on stage or earlier writes are handled in its switch before this lookup is reached.
const char *readOnlyMessage(uint32_t Qualifier) {
  // The search is linear and stops at the first match, so if a qualifier were listed twice the
  // earlier text would win.
  for (const TReadOnlyRow &Row : ReadOnlyRows)
    if (Row.qualifier == Qualifier)
      return Row.message;
  return nullptr;
}

// Names the qualifier value for which checkLValue's switch applies the early_fragment_tests rule.
// It has no row in ReadOnlyRows, because writing it is refused only under that condition.
constexpr uint32_t EvqFragDepthBuiltIn = 87;

// Relies on the compound assignment operators being contiguous in the enum. An unrelated operator
// inserted between these two bounds would be taken for a compound assignment by checkLValue.
bool isCompoundAssignment(int32_t Op) {
  return Op >= EOpAddAssign && Op <= EOpRightShiftAssign;
}

// Opaque values are handles: none of them can be assigned.
const char *opaqueMessage(uint32_t Basic) {
  // The basic types are grouped in inclusive ranges: 88 still gives the sampler text and 89
  // already the image text. Renumbering the basic types means moving these bounds as well.
  if (Basic >= 5 && Basic <= 88)
    return "can't modify a sampler";
  if (Basic >= 89 && Basic <= 121)
    return "can't modify an image";
  if (Basic == EbtAtomicUint)
    return "can't modify an atomic counter";
  // Null means the type is not opaque, which checkLValue reads as no objection.
  return nullptr;
}

// The value a case label compares with: 0 for a label that is not folded.
int32_t caseLabelValue(TAstBranchNode *Label) {
  // Each step tolerates null, so a label without an expression, with an untyped one or with one
  // that is not a constant falls through to the 0 below.
  TAstTypedNode *Typed =
      Label->expression ? Label->expression->getAsTyped() : nullptr;
  TAstConstantNode *C = Typed ? Typed->getAsConstant() : nullptr;
  if (!C || !C->getUnionArrayPointer())
    return 0;
  return C->getUnionArrayPointer()[0].getIConst();
}

// Branch is an output that is overwritten on every call. It is null when N is not a branch node,
// and it can be non-null although the result is false, as for a branch with another flow operator.
// Callers may therefore use Branch only after a true result.
bool isLabel(TAstNode *N, TAstBranchNode *&Branch) {
  Branch = N ? N->getAsBranch() : nullptr;
  return Branch && (Branch->flowOp == EOpCase || Branch->flowOp == EOpDefault);
}

} // namespace

// Decides whether Node can be written. Indexing and swizzles are peeled off recursively until the
// variable underneath is reached, and that variable's qualifier and type decide. The check also
// records the write: it sets the symbol's written flag and the fragColorWritten and
// fragDataWritten state, which later calls consult. It should therefore run for operands that are
// really written, not as a plain query. handleFunctionCall uses it too, for out and inout
// arguments.
int TParseContext::checkLValue(TSourceLoc Location, llvm::StringRef Op,
                               TAstNode *Node, int32_t OpCode) {
  // A missing operand is refused without an error line, since there is no node to describe.
  if (!Node)
    return 1;

  if (TAstBinaryNode *Binary = Node->getAsBinary()) {
    switch (Binary->getOp()) {
    case EOpIndexDirect:
    case EOpIndexIndirect:
    case EOpIndexDirectStruct:
    case EOpIndexBuffer:
      // An element or member is writable exactly when its container is, so for a[i].b the check
      // descends to a[i] and then to a. Any error is reported there, with the name of the base
      // variable.
      return checkLValue(Location, Op, Binary->getLeft(), 0);
    case EOpVectorSwizzle: {
      // The base is checked first, so a swizzle of a read-only vector is reported as read-only and
      // its components are not examined.
      if (checkLValue(Location, Op, Binary->getLeft(), 0))
        return 1;
      // Counts how often each of the four components is named. For v.xyx the list holds 0, 1, 0:
      // the first 0 raises Seen[0] from 0 to 1, and the second finds 1 there and is reported. v.yx
      // names 1 and 0 once each and passes.
      int Seen[4] = {0, 0, 0, 0};
      TAstAggregateNode *List =
          Binary->getRight() ? Binary->getRight()->getAsAggregate() : nullptr;
      if (List) {
        for (TAstNode *Child : List->getSequence()) {
          TAstTypedNode *Typed = Child ? Child->getAsTyped() : nullptr;
          TAstConstantNode *C = Typed ? Typed->getAsConstant() : nullptr;
          if (!C || !C->getUnionArrayPointer())
            continue;
          int32_t Component = C->getUnionArrayPointer()[0].getIConst();
          // Keeps the index inside Seen; a value outside 0 to 3 is skipped and not counted.
          if (Component < 0 || Component > 3)
            continue;
          if (Seen[Component]++) {
            error(Location,
                  " l-value of swizzle cannot have duplicate components", Op,
                  "%s", "");
            return 1;
          }
        }
      }
      return 0;
    }
    default:
      // Other binary operators, such as an addition, produce a value without storage, so there is
      // nothing to assign to.
      error(Location, " l-value required", Op, "%s", "");
      return 1;
    }
  }

  TAstTypedNode *Typed = Node->getAsTyped();
  TAstSymbolNode *Symbol = Node->getAsSymbol();
  // A write through a compound operator does not set the flag here; other writes to such a symbol
  // do. The flag is set before the qualifier is judged, so it does not depend on whether the write
  // is accepted.
  if (Symbol && Symbol->isFragInOut() && !isCompoundAssignment(OpCode))
    Symbol->setWritten(true);

  // Stays null as long as nothing speaks against the write. The cases below either fill it with
  // the reason or leave it null to accept.
  const char *Message = nullptr;
  if (Typed) {
    uint32_t Q = Typed->getQualifier();
    switch (Q) {
    case EvqFragColor:
    case EvqSecondaryFragColorEXT:
      // The color and data outputs exclude each other within a shader. The first accepted write to
      // one group sets its flag, and a later write to the other group finds that flag and is
      // refused. Repeated writes to the same group are fine.
      if (!fragDataWritten)
        fragColorWritten = 1;
      else
        Message = "can't write gl_FragColor or gl_SecondaryFragColorEXT while "
                  "gl_FragData or gl_SecondaryFragDataEXThas been written";
      break;
    case EvqFragData:
    case EvqSecondaryFragDataEXT:
      if (!fragColorWritten)
        fragDataWritten = 1;
      else
        Message = "can't write gl_FragData or gl_SecondaryFragDataEXT while "
                  "gl_FragColor or gl_SecondaryFragColorEXThas been written";
      break;
    case EvqFragDepthBuiltIn:
      if (stage == 1 && fragmentLayout.earlyFragmentTests)
        Message = "can't statically write to gl_FragDepth when "
                  "early_fragment_tests is set";
      break;
    case EvqLayer:
    case EvqViewportIndex:
    case EvqPrimitiveID:
      // Writable in stage 2 alone; in other stages the name of the built-in is chosen for the
      // message.
      if (stage != 2)
        Message = Q == EvqLayer           ? "can't modify gl_Layer"
                  : Q == EvqViewportIndex ? "can't modify gl_ViewportIndex"
                                          : "can't modify gl_PrimitiveID";
      break;
    default:
      Message = readOnlyMessage(Q);
      // The type is consulted only if the qualifier raised no objection, so a uniform sampler is
      // reported as a uniform and not as a sampler.
      if (!Message) {
        uint32_t B = Typed->getBasicType();
        if (B == EbtVoid)
          Message = "can't modify void";
        else
          Message = opaqueMessage(B);
      }
      break;
    }
  }

  // No objection is enough for a symbol, but a node that is neither a symbol nor an index or
  // swizzle, such as a call result, has no variable behind it and is refused with a message that
  // gives no reason.
  if (!Message) {
    // Rows whose condition accepts leave no message either.
    if (Symbol)
      return 0;
    error(Location, " l-value required", Op, "%s", "");
    return 1;
  }
  if (Symbol) {
    // error takes printf-style arguments, and a StringRef need not end in a null character, so the
    // name is copied into a string that stays alive through the call.
    std::string Name = Symbol->getName().str();
    error(Location, " l-value required", Op, "\"%s\" (%s)", Name.c_str(),
          Message);
  } else {
    error(Location, " l-value required", Op, "(%s)", Message);
  }
  return 1;
}

// Judges by qualifier and not by whether the node has been folded. When vulkan is set, any typed
// node passes. A null or untyped node is refused without an error line.
int TParseContext::checkConstant(TAstNode *Node) {
  TAstTypedNode *Typed = Node ? Node->getAsTyped() : nullptr;
  if (!Typed)
    return 1;
  if (Typed->getQualifier() == EvqConst || vulkan)
    return 0;
  error(Typed->getLine(), "constant expression required", "", "%s", "");
  return 1;
}

int TParseContext::checkInteger(TAstNode *Node, llvm::StringRef Token) {
  TAstTypedNode *Typed = Node ? Node->getAsTyped() : nullptr;
  if (!Typed)
    return 1;
  uint32_t B = Typed->getBasicType();
  // Size 1 excludes vectors, and the matrix test is made in addition to it. An int or uint scalar
  // passes; an ivec2 has size 2 and fails.
  if ((B == EbtInt || B == EbtUint) && Typed->getSize() == 1 &&
      !Typed->isMatrix())
    return 0;
  error(Typed->getLine(), "integer expression required", Token, "%s", "");
  return 1;
}

// The caller says whether it is at global scope; this check does not consult the symbol table.
int TParseContext::checkGlobalScope(TSourceLoc Location, bool AtGlobalScope,
                                    llvm::StringRef Token) {
  if (AtGlobalScope)
    return 0;
  error(Location, "only allowed at global scope", Token, "%s", "");
  return 1;
}

int TParseContext::checkNotVoid(TSourceLoc Location, llvm::StringRef Identifier,
                                const TTypeSpec &Spec) {
  if (Spec.basicType != EbtVoid)
    return 0;
  error(Location, "illegal use of type 'void'", Identifier, "%s", "");
  return 1;
}

// For conditions that exist as an expression node. A null or untyped node takes the same error
// path as a wrong type, which is why the location comes from the caller and not from the node.
int TParseContext::checkBooleanNode(TSourceLoc Location, TAstNode *Node) {
  TAstTypedNode *Typed = Node ? Node->getAsTyped() : nullptr;
  if (Typed && Typed->getBasicType() == EbtBool && !Typed->isArray() &&
      !Typed->isMatrix() && !Typed->isVector())
    return 0;
  error(Location, "boolean expression expected", "", "%s", "");
  return 1;
}

// The counterpart of checkBooleanNode for a condition given by a declared type. A size of 0 or 1
// both count as scalar here; a bvec2 has size 2 and is refused.
int TParseContext::checkBooleanType(TSourceLoc Location, const TTypeSpec &Spec) {
  if (Spec.basicType == EbtBool && !Spec.matrix && !Spec.array && Spec.size < 2)
    return 0;
  error(Location, "boolean expression expected", "", "%s", "");
  return 1;
}

// Checks the statements directly in the body; labels inside nested nodes are not visited. The
// first violation ends the check, so one error at most is reported for a switch.
int TParseContext::checkSwitchBody(TAstAggregateNode *Statements) {
  if (!Statements)
    return 0;
  TSourceLoc Location = Statements->getLine();
  TAstAggregateNode::TNodeList &List = Statements->getSequence();
  TAstBranchNode *Branch;
  // An empty body has no statement before a label and none after one.
  if (List.empty())
    return 0;
  if (!isLabel(List.front(), Branch)) {
    error(Location,
          "No statements are allowed in a switch statement before the first "
          "case statement",
          "", "%s", "");
    return 1;
  }
  // Catches a trailing label such as "case 1: a; case 2:". A body made of a single label passes
  // the test on the first statement and is refused here.
  if (isLabel(List.back(), Branch)) {
    error(Location,
          "It is an error to have no statement between a label and the end of "
          "the switch statement",
          "", "%s", "");
    return 1;
  }
  // Values of the case labels met so far. For the labels 1, 2, 1 it grows to {1, 2}, and the third
  // label then matches the first entry.
  std::vector<int32_t> Seen;
  for (TAstNode *N : List) {
    // isLabel must be evaluated first, because Branch can be null when it returns false. Default
    // labels carry no value and are left out of the comparison.
    if (!isLabel(N, Branch) || Branch->flowOp != EOpCase)
      continue;
    int32_t Value = caseLabelValue(Branch);
    for (int32_t Earlier : Seen) {
      if (Earlier == Value) {
        error(Location, "Duplicated constant expression in a case label", "",
              "%s", "");
        return 1;
      }
    }
    Seen.push_back(Value);
  }
  return 0;
}

// The parameters come as left and right, but the message reads from right to left: assigning a
// float to an int passes "int", "float" and prints "cannot convert from 'float' to 'int'".
void TParseContext::reportConversionError(TSourceLoc Location, llvm::StringRef Op,
                                          llvm::StringRef LeftType,
                                          llvm::StringRef RightType) {
  std::string Left = LeftType.str(), Right = RightType.str();
  error(Location, "", Op, "cannot convert from '%s' to '%s'", Right.c_str(),
        Left.c_str());
}

void TParseContext::reportUnaryOperatorError(TSourceLoc Location,
                                             llvm::StringRef Op,
                                             llvm::StringRef OperandType) {
  // The same text is needed twice: Op goes to error as the token, and the copy supplies a
  // null-terminated string for the %s in the message.
  std::string Operator = Op.str(), Operand = OperandType.str();
  error(Location, " wrong operand type", Op,
        "no operation '%s' exists that takes an operand of type %s (or there "
        "is no acceptable conversion)",
        Operator.c_str(), Operand.c_str());
}

void TParseContext::reportBinaryOperatorError(TSourceLoc Location,
                                              llvm::StringRef Op,
                                              llvm::StringRef LeftType,
                                              llvm::StringRef RightType) {
  std::string Operator = Op.str(), Left = LeftType.str(),
              Right = RightType.str();
  error(Location, " wrong operand types ", Op,
        "no operation '%s' exists that takes a left-hand operand of type '%s' "
        "and a right operand of type '%s' (or there is no acceptable "
        "conversion)",
        Operator.c_str(), Left.c_str(), Right.c_str());
}

// A null node gives an empty text, so callers can build a message without testing the operand
// first. Whatever Out held before is replaced.
void typeTextOfNode(TString &Out, TAstTypedNode *Node) {
  Out = Node ? Node->getType().toString() : TString();
}
