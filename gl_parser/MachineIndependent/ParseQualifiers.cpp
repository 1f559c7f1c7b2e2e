//===- ParseQualifiers.cpp - Qualifier sequences and precision queries ----===//
//
// The ESSL 3.x grammar reads the qualifiers of a declaration as a list of
// items; these actions merge the list into one declaration record, with the
// stage mapping of in and out, the ESSL 3.00 order rule and the separate
// merge of function parameters. The precision queries serve both grammars.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "gl_parser/Include/ShHandle.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/MachineIndependent/TypeSpec.h"
#include "gl_parser/Preprocessor/CppStruct.h"

#define VGLC_PARSE_HELPER_PATH "gl_parser/MachineIndependent/ParseHelper"
// The do/while(false) wrapper makes the macro one statement, so it can stand under an unbraced if.
// Cond is evaluated once, and __LINE__ expands to the line of the use, while the path is the fixed
// string above.
#define VGLC_PARSE_ASSERT(Cond, Msg)                                           \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert((Msg), VGLC_PARSE_HELPER_PATH, __LINE__);                   \
  } while (false)

namespace {

// A fresh declaration record: every layout value unset.
TTypeSpec freshRecord(TSourceLoc Position) {
  // EvqTemporary doubles as the sign that no storage qualifier was merged: the patch check at the
  // end of checkQualifierCombination and the parameter merge both start from it.
  TTypeSpec R;
  R.basicType = EbtVoid;
  R.qualifier = EvqTemporary;
  R.position = Position;
  return R;
}

// Assigns every layout field of Out from one item and merges nothing, so fields the item leaves
// unset are copied as unset too. For constantId that value is -1, which
// handleQualifierRedeclaration tests for.
void copyLayoutValues(TTypeSpec &Out, const TSlType &Item) {
  Out.layoutSelector = Item.getAuxWord3();
  Out.blockPacking = Item.getBlockPacking();
  Out.matrixLayout = Item.getMatrixLayout();
  Out.imageFormat = Item.getAuxWord12();
  Out.location = Item.getAuxWord4();
  Out.component = Item.getAuxWord5();
  Out.binding = Item.getAuxWord6();
  Out.offset = Item.getAuxWord7();
  Out.index = Item.getAuxWord9();
  Out.set = Item.getAuxWord8();
  Out.inputAttachmentIndex = Item.getAuxWord11();
  Out.constantId = Item.getAuxWord13();
  Out.explicitOffsets = Item.getByte12();
  Out.subsampled = Item.getByte15();
}

// The states of the ESSL 3.00 order machine.
enum OrderState {
  OsStart,
  OsLayout,
  OsInterpolation,
  OsInvariant,
  OsAuxiliary,
  OsStorage,
  OsPrecision,
  // Absorbing state: nextOrderState never leaves it, so one misplaced item marks the whole list.
  OsInvalid,
};

// One step of the order check: takes the state after the items read so far and the kind of the
// next item. For example, invariant centroid out highp goes OsInvariant, OsAuxiliary, OsStorage,
// OsPrecision and is accepted, while highp out goes to OsPrecision and then OsInvalid. Kinds
// without a case, such as EqiPrecise and EqiMemory, are invalid from every state.
OrderState nextOrderState(OrderState S, uint32_t Kind) {
  switch (S) {
  case OsStart:
    switch (Kind) {
    case EqiLayout:
      return OsLayout;
    case EqiStorage:
      return OsStorage;
    case EqiPrecision:
      return OsPrecision;
    case EqiInvariant:
      return OsInvariant;
    case EqiInterpolation:
      return OsInterpolation;
    case EqiAuxiliary:
      return OsAuxiliary;
    default:
      return OsInvalid;
    }
  // Layout and interpolation share their successors, so neither may follow the other, and
  // invariant may follow neither of them.
  case OsLayout:
  case OsInterpolation:
    switch (Kind) {
    case EqiStorage:
      return OsStorage;
    case EqiPrecision:
      return OsPrecision;
    case EqiAuxiliary:
      return OsAuxiliary;
    default:
      return OsInvalid;
    }
  // After invariant an interpolation item is still allowed, but a precision item is not: it has to
  // wait until storage has been read.
  case OsInvariant:
    switch (Kind) {
    case EqiAuxiliary:
      return OsAuxiliary;
    case EqiInterpolation:
      return OsInterpolation;
    case EqiStorage:
      return OsStorage;
    default:
      return OsInvalid;
    }
  // An auxiliary item only qualifies the in or out that comes next, so storage is the single way
  // on.
  case OsAuxiliary:
    return Kind == EqiStorage ? OsStorage : OsInvalid;
  case OsStorage:
    return Kind == EqiPrecision ? OsPrecision : OsInvalid;
  case OsPrecision:
  case OsInvalid:
    return OsInvalid;
  }
  return OsInvalid;
}
} // namespace

// Applies to version 300 at global scope only; other versions and inner scopes accept any order
// here. An empty list stays in OsStart and passes.
void TParseContext::checkQualifierOrder(const TQualifierList &Qualifiers) {
  if (version != 300 || !symbolTable->atGlobalLevel())
    return;
  OrderState S = OsStart;
  for (const TQualifierEntry &E : Qualifiers)
    S = nextOrderState(S, E.item->getAuxBits());
  // Ending in OsAuxiliary is an error because the storage item it needs never came, as in centroid
  // float x. Ending in OsInvariant is fine, which lets invariant gl_Position; through. The error
  // is raised once for the list, at its first item.
  if (S == OsInvalid || S == OsAuxiliary)
    error(Qualifiers.empty() ? 0 : Qualifiers.front().position,
          "Invalid qualifier order", "", "%s", "");
}

// Merges a list into Out in two passes. The first checks how items combine and notes whether
// interpolation, centroid, sample or patch occur anywhere; the second writes the record using
// those notes. Both are needed because items may come in different orders: a storage item must be
// mapped with patch or flat in mind even when these stand after it. Errors do not stop the merge,
// so Out is filled in either way.
void TParseContext::checkQualifierCombination(
    TTypeSpec &Out, const TQualifierList &Qualifiers) {
  checkQualifierOrder(Qualifiers);
  if (Qualifiers.size() >= 2 &&
      Qualifiers.front().item->getAuxBits() == EqiLayout &&
      Qualifiers.back().item->getAuxBits() == EqiStorage)
    checkLayoutLocation(Qualifiers);

  TSourceLoc First = Qualifiers.empty() ? 0 : Qualifiers.front().position;
  // Whatever Out held before is discarded, so a caller cannot accumulate several lists in one
  // record.
  Out = freshRecord(First);

  bool InterpolationSeen = false;
  bool InOutSeen = false;
  bool Centroid = false, Sample = false, Patch = false;
  for (const TQualifierEntry &E : Qualifiers) {
    const TSlType &Item = *E.item;
    switch (Item.getAuxBits()) {
    case EqiStorage: {
      uint32_t Q = Item.getQualifier();
      if (Q == EvqInput || Q == EvqOutput) {
        // Vertex inputs and fragment outputs are not interpolated. This test sees only
        // interpolation items that stand before the storage item, since InterpolationSeen is set
        // as the list is walked.
        if (InterpolationSeen && ((stage == EskVertex && Q == EvqInput) ||
                                  (stage == EskFragment && Q == EvqOutput)))
          error(E.position,
                "smooth/flat don't not apply to inputs into a vertex shader "
                "or outputs from a fragment shader ",
                "", "%s", "");
        InOutSeen = true;
      }
      break;
    }
    case EqiInterpolation:
      // InOutSeen means in or out came earlier in the list. Thus out flat is an error at version
      // 300 and accepted from 310 on. The preprocessor's version is used when there is a
      // preprocessor, otherwise the parser's own.
      if (InOutSeen &&
          (preprocessor ? preprocessor->version : int(version)) < 310)
        error(E.position,
              "smooth/flat should only preceed in/centroid in/out centroid out",
              "", "%s", "");
      InterpolationSeen = true;
      break;
    case EqiAuxiliary:
      if (Item.getFlagByte5())
        Centroid = true;
      else if (Item.getFlagByte6())
        Sample = true;
      else if (Item.getFlagByte7())
        Patch = true;
      break;
    case EqiInvariant:
      // Scans the whole list again so that the storage item is found on either side of invariant.
      // With no storage item nothing is reported, which the redeclaration of an existing output
      // relies on.
      for (const TQualifierEntry &S : Qualifiers)
        if (S.item->getAuxBits() == EqiStorage &&
            S.item->getQualifier() != EvqOutput)
          error(First, " Invalid declaration of 'invariant'", "Error", "%s",
                "");
      break;
    default:
      break;
    }
  }
  // Patch has no slot here: it survives only as EvqPatchIn or EvqPatchOut in the qualifier chosen
  // below.
  Out.auxiliary[0] = Centroid;
  Out.auxiliary[1] = Sample;

  for (const TQualifierEntry &E : Qualifiers) {
    const TSlType &Item = *E.item;
    switch (Item.getAuxBits()) {
    case EqiLayout:
      copyLayoutValues(Out, Item);
      break;
    case EqiStorage: {
      uint32_t Q = Item.getQualifier();
      switch (Q) {
      case EvqConst:
      case EvqUniform:
      case EvqBuffer:
      case EvqShared:
      case EvqLayoutQualifierIn:
      case EvqLayoutQualifierOut:
        Out.qualifier = Q;
        break;
      case EvqInput:
      case EvqOutput: {
        // The written in or out becomes a stage-specific qualifier. A plain out turns into
        // EvqVaryingOut in a vertex shader and EvqFragOut in a fragment shader, and stays
        // EvqOutput in a geometry shader. Patch is tested first and so overrides the stage
        // mapping; in a wrong stage it is reported but still mapped, which keeps the final patch
        // check from adding a second error.
        uint32_t R = Q;
        if (Patch) {
          if (Q == EvqInput) {
            if (stage != EskTessEvaluation)
              error(E.position,
                    "Patch in is allowed in tessellation evaluation shaders "
                    "only",
                    "", "%s", "");
            R = EvqPatchIn;
          } else {
            if (stage != EskTessControl)
              error(E.position,
                    "Patch out is allowed in tessellation control shaders only",
                    "", "%s", "");
            R = EvqPatchOut;
          }
        } else if (stage == EskFragment) {
          R = Q == EvqInput ? EvqVaryingIn : EvqFragOut;
        } else if (stage == EskVertex) {
          R = Q == EvqInput ? EvqAttribute : EvqVaryingOut;
        }
        Out.qualifier = R;
        // Smooth is the default interpolation of everything but vertex
        // inputs and fragment outputs.
        if (!InterpolationSeen && R != EvqAttribute && R != EvqFragOut)
          Out.interpolation[1] = 1;
        break;
      }
      case EvqFragInOut:
        Out.qualifier = EvqFragInOut;
        if (Centroid)
          error(E.position, "centroid inout is invalid qualifier combination",
                "", "%s", "");
        break;
      default:
        error(First, "Unexpected storage qualifier!", "", "%s", "");
        break;
      }
      break;
    }
    case EqiPrecision:
      // The two fields differ when mediump is forced: highp is then stored as EbpMedium in
      // precision, while declaredPrecision keeps what the source said.
      Out.precision =
          mediumpForced ? uint16_t(EbpMedium) : uint16_t(Item.getPrecision());
      Out.declaredPrecision = static_cast<uint16_t>(Item.getPrecision());
      break;
    case EqiInvariant:
      Out.invariant = Item.getFlagByte0();
      break;
    case EqiPrecise:
      Out.precise = Item.getFlagByte1();
      break;
    case EqiInterpolation:
      Out.interpolation[0] = Item.getFlagByte2();
      Out.interpolation[1] = Item.getFlagByte3();
      Out.interpolation[2] = Item.getFlagByte4();
      break;
    case EqiMemory:
      // Memory bits accumulate, so coherent readonly keeps both, unlike the other kinds, where a
      // later item replaces an earlier one.
      Out.memoryQualifiers |= Item.getMemoryBits();
      break;
    case EqiAuxiliary:
      break;
    default:
      VGLC_PARSE_ASSERT(false, "unknown qualifier item kind");
    }
  }

  if ((Out.qualifier == EvqVaryingOut || Out.qualifier == EvqFragOut) &&
      invariantAllPragma)
    Out.invariant = 1;
  // Catches patch without an in or out beside it, for example patch uniform, where the storage
  // mapping never looked at Patch.
  if (Patch && Out.qualifier != EvqPatchIn && Out.qualifier != EvqPatchOut)
    error(First, "Invalid declaration of patch qualifier!", "", "%s", "");
}

// Parameters take a smaller set of items: const or precise, one of in, out and inout, and a
// precision. The loop remembers where each group was first seen, which serves both to detect
// duplicates and to check the order afterwards. The first item of a group wins; a later one is
// reported and ignored.
void TParseContext::handleParameterQualifiers(
    TTypeSpec &Out, const TQualifierList &Qualifiers) {
  TSourceLoc First = Qualifiers.empty() ? 0 : Qualifiers.front().position;
  Out = freshRecord(First);
  // Indices into the list; -1 while not seen.
  int ConstOrPrecise = -1, Parameter = -1, Precision = -1;
  // A parameter without a direction is an in parameter, so this default is passed on when the list
  // has none.
  uint32_t ParamQualifier = EvqIn;
  for (size_t I = 0; I < Qualifiers.size(); ++I) {
    const TSlType &Item = *Qualifiers[I].item;
    TSourceLoc Pos = Qualifiers[I].position;
    const char *Duplicated = "duplicated precise qualifiers for parameter or "
                             "parameter already has const qualifier";
    switch (Item.getAuxBits()) {
    case EqiPrecise:
      // Precise and const share one slot, so const precise is reported as a duplicate just as
      // const const is.
      if (ConstOrPrecise < 0) {
        ConstOrPrecise = int(I);
        Out.precise = Item.getFlagByte1();
      } else {
        error(Pos, Duplicated, "", "%s", "");
      }
      break;
    case EqiPrecision:
      if (Precision < 0) {
        Precision = int(I);
        // A written EbpHigh is kept. Another precision gives way to the compile's setting for the
        // qualifier, or to EbpHigh when that setting is zero; declaredPrecision records the item's
        // own second precision value separately.
        Out.precision = static_cast<uint16_t>(
            Item.getPrecision() == EbpHigh
                ? uint32_t(EbpHigh)
                : getPrecisionForQualifier(Item.getQualifier(), EbpHigh));
        Out.declaredPrecision =
            static_cast<uint16_t>(Item.getSecondPrecision());
      } else {
        error(Pos, "duplicated precision qualifiers for parameter", "", "%s",
              "");
      }
      break;
    case EqiStorage: {
      uint32_t Q = Item.getQualifier();
      if (Q == EvqIn || Q == EvqOut || Q == EvqInOut) {
        if (Parameter < 0) {
          Parameter = int(I);
          ParamQualifier = Q;
        } else {
          error(Pos, "duplicated parameter qualifiers for parameter", "", "%s",
                "");
        }
      } else if (Q == EvqConst) {
        if (ConstOrPrecise < 0) {
          ConstOrPrecise = int(I);
          Out.qualifier = EvqConst;
        } else {
          error(Pos, Duplicated, "", "%s", "");
        }
      } else {
        error(Pos, "invalid qualifier for parameter", "", "%s", "");
      }
      break;
    }
    default:
      error(Pos, "invalid qualifier for parameter", "", "%s", "");
      break;
    }
  }

  // Version 300 wants const or precise, then the direction, then precision. const in highp gives
  // indices 0, 1, 2 and passes; in const gives Parameter 0 and ConstOrPrecise 1 and fails. The
  // tests for >= 0 matter because an absent group is -1 and would otherwise compare as coming
  // first.
  if (version == 300) {
    if (Parameter >= 0 && ConstOrPrecise >= 0 && Parameter < ConstOrPrecise)
      error(First,
            "const or precise qualifiers must stay before parameter qualifiers",
            "", "%s", "");
    if (Precision >= 0 && Parameter >= 0 && Precision < Parameter)
      error(First, "parameter qualifiers must stay before precision qualifiers",
            "", "%s", "");
    if (Precision >= 0 && ConstOrPrecise >= 0 && Precision < ConstOrPrecise)
      error(First,
            "const or precise qualifiers must stay before precision qualifiers",
            "", "%s", "");
  }

  TSlType Scratch;
  // Out.qualifier is EvqConst or EvqTemporary at this point. The callee combines it with the
  // direction and leaves the result in Scratch, which is taken over even when it reports failure.
  if (checkParameterQualifiers(First, Out.qualifier, ParamQualifier, Scratch))
    errorFlag = 1;
  Out.qualifier = Scratch.getQualifier();
}

// Compile-wide overrides come before the scope's own default, and a forced mediump beats
// highpVariables. The stack must hold an entry even when an override decides the answer.
uint32_t TParseContext::getDefaultIntPrecision() {
  VGLC_PARSE_ASSERT(!defaultIntPrecision.empty(),
                    "default int precision stack is empty");
  if (mediumpForced)
    return EbpMedium;
  if (highpVariables)
    return EbpHigh;
  return defaultIntPrecision.back();
}

// Same stack as getDefaultIntPrecision but without the overrides, for callers that need what the
// scope itself declares.
uint32_t TParseContext::getScopeDefaultIntPrecision() {
  VGLC_PARSE_ASSERT(!defaultIntPrecision.empty(),
                    "default int precision stack is empty");
  return defaultIntPrecision.back();
}

// Each opaque type has its own stack, whose last entry is the default in force. A type with no
// stack, or with an empty one, breaks the precondition.
uint32_t TParseContext::getDefaultPrecisionForType(uint32_t BasicType) {
  auto It = defaultOpaquePrecision.find(BasicType);
  VGLC_PARSE_ASSERT(It != defaultOpaquePrecision.end() && !It->second.empty(),
                    "no default precision for this type");
  return It->second.back();
}

// Picks the setting for the group the qualifier belongs to: outputs, inputs, uniforms, built-ins
// or plain variables. A setting of zero means none was given, and Default is returned instead.
uint32_t TParseContext::getPrecisionForQualifier(uint32_t Qualifier,
                                                 uint32_t Default) {
  uint32_t Setting;
  switch (Qualifier) {
  case EvqVaryingOut:
  case EvqFragOut:
  case EvqInterfaceBlockOut:
  case EvqLayoutQualifierOut:
  case EvqOutput:
  case EvqFragInOut:
  case EvqPatchOut:
    Setting = outputPrecision;
    break;
  case EvqAttribute:
  case EvqVaryingIn:
  case EvqInterfaceBlockIn:
  case EvqLayoutQualifierIn:
  case EvqInput:
  case EvqPatchIn:
    Setting = inputPrecision;
    break;
  case EvqUniform:
  case EvqUniformBlockMember:
  case EvqUniformBlock:
    Setting = uniformPrecision;
    break;
  default:
    // Two ranges of qualifier codes count as built-ins. A code from 77 to 80 without a case above
    // falls between them and takes variablePrecision.
    if ((Qualifier >= 29 && Qualifier <= 76) ||
        (Qualifier >= 81 && Qualifier <= 166))
      Setting = builtInPrecision;
    else
      Setting = variablePrecision;
    break;
  }
  return Setting ? Setting : Default;
}

namespace {
constexpr uint32_t ExtClipCullDistanceBit = 1u << 28;

// Vertex count of a geometry input primitive code (0: none declared).
int geometryInputVertexCount(uint32_t Primitive) {
  // Indexed by primitive code, not sorted by size: code 3 gives 4 vertices and code 4 gives 3.
  // Codes from 6 up give 0 instead of reading past the table.
  static const int Counts[] = {0, 1, 2, 4, 3, 6};
  return Primitive < 6 ? Counts[Primitive] : 0;
}

bool isBuiltInOutputQualifier(uint32_t Q) { return Q >= 81 && Q <= 102; }
} // namespace

// Handles a declaration that names an existing variable just to add invariant, precise or a
// constant id. It first makes sure the variable exists, then settles which object may be changed,
// then checks that the variable may carry the flag, and sets it last.
void TParseContext::handleQualifierRedeclaration(TTypeSpec &Record,
                                                 TSlSymbol *Symbol,
                                                 llvm::StringRef Name,
                                                 TSourceLoc Location) {
  // A redeclaration can be the first mention of a per-vertex built-in, so the same on-demand
  // declaration as in handleVariable happens here, followed by a second lookup. Input arrays get
  // size 0 while a geometry shader has no input primitive, or when a tessellation stage has no
  // resourceContext.
  if (!Symbol && version >= 300 && isPerVertexBuiltInName(stage, Name)) {
    bool ClipCull = enabledExtensions[0] & ExtClipCullDistanceBit;
    int InputSize = 0;
    if (stage == 2)
      InputSize = geometryInputVertexCount(geometryLayout.inputPrimitive);
    else if ((stage == EskTessControl || stage == EskTessEvaluation) &&
             resourceContext)
      InputSize = resourceContext->getLimit(vglc::LimitMaxPatchVertices);
    int OutputSize = stage == EskTessControl
                         ? static_cast<int>(tessLayout.outputPatchVertices)
                         : 0;
    declarePerVertexBuiltIns(*symbolTable, stage, InputSize, OutputSize,
                             stage == EskVertex, ClipCull, ClipCull, 0, 0,
                             true);
    lazyBuiltInState[0] = 1;
    lazyBuiltInState[1] = ClipCull;
    Symbol = symbolTable->find(Name);
  }
  // Only variables can be redeclared this way; a function of that name is
  // as good as no variable at all.
  if (!Symbol || !Symbol->isVariable()) {
    error(Location, "Invalid declaration, undefined variable name", "Error",
          "%s", "");
    return;
  }
  auto *Variable = static_cast<TSlVariable *>(Symbol);

  if (!Record.invariant && !Record.precise) {
    // Without invariant or precise, a constant id is the one thing left that can be given; -1
    // means there is none. Once set, the id makes foldBuiltInConstant return null, so the built-in
    // stays a symbol reference.
    if (Record.constantId == -1) {
      error(Location, "Invalid declaration, only invariant/precise allowed",
            "Error", "%s", "");
      return;
    }
    Variable->getType().setAuxWord13(Record.constantId);
    return;
  }

  // A variable shared by every compile of the context must not carry this
  // shader's flags: work on a private copy in its place.
  if (Variable->isSharedBuiltIn()) {
    // Variable must be pointed at the copy before the flags are set below, or they would land on
    // the shared object.
    TSlVariable *Copy = Variable->clone();
    TSlSymbolTableLevel *Level = symbolTable->getBuiltInLevel();
    Level->remove(Variable);
    Level->insert(Copy);
    Variable = Copy;
  }

  uint32_t Q = Variable->getType().getQualifier();
  if (!isBuiltInOutputQualifier(Q) && Q != EvqVaryingOut && Q != EvqOutput &&
      Q != EvqPatchOut) {
    // EvqTemporary covers ordinary variables: precise is accepted on them, invariant is not. Any
    // other qualifier that is not in the output list above is refused for both.
    if (Q == EvqTemporary) {
      if (!Record.precise) {
        error(Location, "Invalid invariant declaration on non-output var",
              "Error", "%s", "");
        return;
      }
    } else {
      error(Location,
            "Invalid precise/invariant declaration on non-writeable var",
            "Error", "%s", "");
      return;
    }
  }

  // Flag byte 1 is precise and flag byte 0 is invariant, matching how checkQualifierCombination
  // reads them from an item.
  if (Record.precise)
    Variable->getType().setFlagByte1(true);
  else
    Variable->getType().setFlagByte0(true);
}
