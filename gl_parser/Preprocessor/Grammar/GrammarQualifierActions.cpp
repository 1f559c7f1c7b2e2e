//===- GrammarQualifierActions.cpp - Qualifier and block rule actions -----===//
//
// The qualifier keywords become qualifier values; ESSL 3.x wraps each into a
// qualifier item and lets the parse context merge the written list, ESSL
// 1.00 builds its few fixed forms directly. Layout identifiers without a
// value are decided here and may change the shader-wide layout at once.
// Block headers and declarations, default precision statements, qualifier-
// only declarations and qualified declaration types complete the family.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Preprocessor/Grammar/GrammarActions.h"

#include "gl_parser/Include/ShHandle.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

namespace {

// Rows of the extension table the qualifier rules require.
enum : unsigned {
  // Each value is a bit position that requireRow turns into one of two 32-bit masks, so a changed
  // number asks for a different extension.
  RowYuvTarget = 4,
  RowGeometryShader = 6,
  RowTessellationShader = 8,
  RowShaderIoBlocks = 10,
  RowMultisampleInterpolation = 11,
  RowGpuShader5 = 16,
  RowBlendEquationAdvanced = 18,
  RowFramebufferFetch = 20,
  RowPostDepthCoverage = 29,
  RowSubsampledLayout = 36,
};

// Buffer types are singled out below version 310: precisionStatement stores a default for them
// there, and qualifiedType reports a declaration that finds none.
bool isBufferType(uint32_t B) {
  return B == EbtSamplerBuffer || B == EbtISamplerBuffer ||
         B == EbtUSamplerBuffer || B == EbtImageBuffer ||
         B == EbtIImageBuffer || B == EbtUImageBuffer;
}
// These tests compare raw type codes with both ends included, so they depend on the numbering of
// the basic types; inserting a type in that enumeration shifts what they accept. Code 48 is a
// sampler and opaque, 49 is opaque but neither sampler nor image, 89 and 121 are images, and 122
// fails all three.
bool isSamplerCode(uint32_t B) { return B >= 5 && B <= 48; }
bool isOpaqueCode(uint32_t B) { return B >= 5 && B <= 121; }
bool isImageCode(uint32_t B) { return B >= 89 && B <= 121; }
bool isIntegerCode(uint32_t B) { return B == EbtInt || B == EbtUint; }
// blockHeader uses this to tell input and output blocks, which may reuse a type name and need an
// extension below 320, from uniform and buffer blocks.
bool isIOStorage(uint32_t Q) {
  return Q == EvqVaryingIn || Q == EvqVaryingOut || Q == EvqInput ||
         Q == EvqOutput;
}

// A value as the layout identifiers start it.
void freshLayout(TPublicType &Out, TSourceLoc Line) {
  // The constant storage is a starting value: layoutId replaces it with EvqLayoutQualifierIn for
  // ids that set up the shader as a whole, such as early_fragment_tests.
  Out.initFresh(EbtVoid, Line, false, EbpHigh);
  Out.storage = EvqConst;
}

// A value as the qualifier keywords start it: temporary storage, nothing set.
void keywordValue(TPublicType &Out, TSourceLoc Line) {
  Out.initFresh(EbtVoid, Line, false, EbpHigh);
}

// Pairs an identifier with the number stored for it. Lookups compare the whole name, so lines does
// not match lines_adjacency and the row order does not matter.
struct TIdCode {
  const char *Name;
  uint32_t Code;
};

const TIdCode GeometryPrimitives[] = {
    {"points", 1},
    {"lines", 2},
    {"lines_adjacency", 3},
    {"triangles", 4},
    {"triangles_adjacency", 5},
    {"line_strip", 6},
    {"triangle_strip", 7},
};

// The code stands beside each name because it does not follow the row order: r32f comes first with
// 3 and rgba32f second with 1. No format has code 0, which mergeLayoutId relies on when it takes 0
// as "no format written".
const TIdCode ImageFormats[] = {
    {"r32f", 3},        {"rgba32f", 1},   {"rgba16f", 2},   {"rgba8", 4},
    {"rgba8_snorm", 5}, {"rgba32i", 6},   {"rgba16i", 7},   {"rgba8i", 8},
    {"r32i", 9},        {"rgba32ui", 10}, {"rgba16ui", 11}, {"rgba8ui", 12},
    {"r32ui", 13},
};

// The position in this list is the value passed to setBlendSupport: blend_support_screen gives 1
// and blend_support_all_equations gives 15. The loop in layoutId runs to a literal 16, so the list
// and that bound must change together.
const char *const BlendEquations[] = {
    "blend_support_multiply",       "blend_support_screen",
    "blend_support_overlay",        "blend_support_darken",
    "blend_support_lighten",        "blend_support_colordodge",
    "blend_support_colorburn",      "blend_support_hardlight",
    "blend_support_softlight",      "blend_support_difference",
    "blend_support_exclusion",      "blend_support_hsl_hue",
    "blend_support_hsl_saturation", "blend_support_hsl_color",
    "blend_support_hsl_luminosity", "blend_support_all_equations",
};

// One of the tessellation evaluation settings: its ids in code order, the
// conflict reports.
struct TTessSetting {
  // Ids and Conflict share one index, and the same index is the value stored in the tessellation
  // layout, so reordering the names changes stored values. Count bounds the search and keeps it
  // away from the null third entry of TessOrders.
  const char *Ids[3];
  unsigned Count;
  const char *Conflict[3];
};

const TTessSetting TessModes = {
    {"triangles", "quads", "isolines"},
    3,
    {"primitive mode already specified and it is not triangles",
     "primitive mode already specified and it is not quads",
     "primitive mode already specified and it is not isolines"}};
const TTessSetting TessSpacings = {
    {"equal_spacing", "fractional_even_spacing", "fractional_odd_spacing"},
    3,
    {"vertex spacing already specified and it is not equal_spacing",
     "vertex spacing already specified and it is not fractional_even_spacing",
     "vertex spacing already specified and it is not fractional_odd_spacing"}};
const TTessSetting TessOrders = {
    {"cw", "ccw", nullptr},
    2,
    {"ordering already specified and it is not cw",
     "ordering already specified and it is not ccw", nullptr}};

const char *const NoPrecisionMessage =
    "either a default precision should be defined or a precision qualifier "
    "should be used";

} // namespace

// The grammar's value of a checker's record: the inverse of makeTypeSpec.
// The push-constant selector also shows as the value's own flag.
static TPublicType makePublicType(const TTypeSpec &S) {
  // Fields without a counterpart in the record keep what initFresh gave them. A field added to the
  // record must be added here as well, or typeQualifier, parameterTypeQualifier and layoutIdValue
  // lose it, since all three return their results through this function.
  TPublicType T;
  T.initFresh(S.basicType, S.position, false, S.precision);
  T.storage = S.qualifier;
  T.qualifierKind = S.itemKind;
  T.size = static_cast<uint32_t>(S.size);
  T.matrixRows = static_cast<uint32_t>(S.matrixRows);
  T.matrix = S.matrix;
  T.array = S.array;
  T.arraySize = static_cast<uint32_t>(S.arraySize);
  T.arraySizes = S.arraySizes;
  T.userDef = S.structType;
  T.layoutKind = S.layoutSelector;
  T.blockPacking = S.blockPacking;
  T.matrixLayout = S.matrixLayout;
  T.carriedWord = S.baseAlignment;
  T.imageFormat = S.imageFormat;
  T.memoryQualifiers = S.memoryQualifiers;
  T.invariant = S.invariant;
  T.precise = S.precise;
  // The record holds these flags by position: 0, 1 and 2 are flat, smooth and noperspective in the
  // first array, and centroid, sample and patch in the second. interpolationQualifier and
  // auxiliaryQualifier use the same numbering for Which.
  T.flat = S.interpolation[0];
  T.smooth = S.interpolation[1];
  T.noperspective = S.interpolation[2];
  T.centroid = S.auxiliary[0];
  T.sample = S.auxiliary[1];
  T.patch = S.auxiliary[2];
  T.declaredPrecision = S.declaredPrecision;
  T.layoutLocation = S.location;
  T.layoutComponent = S.component;
  T.layoutBinding = S.binding;
  T.layoutOffset = S.offset;
  T.layoutIndex = S.index;
  T.unsetLayoutId = S.layoutValue;
  // qualifierItem makes the opposite step from flag to selector, so a push_constant survives the
  // way through a qualifier list and back.
  T.layoutPushConstant = S.layoutSelector == ElsPushConstant;
  T.layoutSet = S.set;
  T.layoutInputAttachmentIndex = S.inputAttachmentIndex;
  T.layoutConstantId = S.constantId;
  T.layoutNumViews = S.viewCount;
  T.layoutSubsampled = S.subsampled;
  return T;
}

int TGrammarActions::requireRow(TSourceLoc Location, unsigned Row,
                                llvm::StringRef Token) {
  // One of the two masks is nonzero for rows 0 to 63, the valid range. Row 20 gives First = 1 <<
  // 20 and Second = 0; row 36 gives First = 0 and Second = 1 << 4 = 16. The range tests also keep
  // the shift below 32, since shifting a 32-bit value by its width or more is undefined.
  uint32_t First = Row < 32 ? 1u << Row : 0;
  uint32_t Second = Row >= 32 ? 1u << (Row - 32) : 0;
  return C.requireExtension(Location, First, Second, Token);
}

//===----------------------------------------------------------------------===//
// Blocks
//===----------------------------------------------------------------------===//

void TGrammarActions::beginBlockMembers() { C.insideBlock = 1; }

// The mark is a plain flag and not a depth count, so one call clears it however often
// beginBlockMembers ran before.
void TGrammarActions::endBlockMembers() { C.insideBlock = 0; }

void TGrammarActions::blockHeader(const TPublicType &Qualifier,
                                  TSourceLoc NameLine, llvm::StringRef Name,
                                  bool TypeName) {
  bool IO = isIOStorage(Qualifier.storage);
  // This path returns before the reserved-name check and the extension requirement, so an input or
  // output block that reuses a type name goes through neither.
  if (TypeName) {
    // Input and output blocks may reuse a type name (gl_PerVertex).
    if (!IO)
      C.error(NameLine, "", "", "%s", "Interface block redefinition.");
    return;
  }
  C.checkReservedName(NameLine, Name, IO);
  if (IO && C.version < 320)
    requireRow(Qualifier.typeLine, RowShaderIoBlocks, Name);
}

void TGrammarActions::blockDeclaration(const TPublicType &Qualifier,
                                       llvm::StringRef BlockName,
                                       TSourceLoc BlockLine, TTypeList *Fields) {
  // Without a member list there is nothing to declare, and the block is dropped here with no
  // further message. blockInstance and blockInstanceArray follow the same rule.
  if (!Fields)
    return;
  C.addInterfaceBlock(makeTypeSpec(Qualifier), BlockName, Fields, BlockLine);
}

void TGrammarActions::blockInstance(const TPublicType &Qualifier,
                                    llvm::StringRef BlockName,
                                    TTypeList *Fields,
                                    llvm::StringRef InstanceName,
                                    TSourceLoc InstanceLine) {
  if (!Fields)
    return;
  C.addInterfaceBlockInstance(makeTypeSpec(Qualifier), BlockName, Fields,
                              InstanceName, InstanceLine);
}

void TGrammarActions::blockInstanceArray(
    const TPublicType &Qualifier, llvm::StringRef BlockName, TTypeList *Fields,
    llvm::StringRef InstanceName, TSourceLoc InstanceLine, TArraySizes *Sizes) {
  if (!Fields)
    return;
  C.addInterfaceBlockArray(makeTypeSpec(Qualifier), BlockName, Fields,
                           InstanceName, Sizes, InstanceLine);
}

//===----------------------------------------------------------------------===//
// Default precision statements
//===----------------------------------------------------------------------===//

void TGrammarActions::precisionStatement(uint32_t Precision,
                                         const TPublicType &Type) {
  // A default can be set for a single-component, non-array type only. In precision mediump vec2
  // the size is 2, so no version branch is entered, Accepted stays false and the statement ends in
  // the report below.
  bool Shape = !Type.matrix && !Type.array && Type.size == 1;
  uint32_t B = Type.basicType;
  bool Accepted = false;
  if (Shape && Essl100) {
    // Each version branch starts by accepting and lets its last else take that back. Here the last
    // else accepts samplers without storing a default for them.
    Accepted = true;
    // Only highp is stored as written. For another precision the entry becomes what the context
    // returns for temporaries, so the stored value need not equal Precision. back() changes the
    // innermost entry, which must exist, and leaves outer ones alone.
    if (B == EbtInt)
      C.defaultIntPrecision.back() =
          Precision == EbpHigh
              ? uint32_t(EbpHigh)
              : C.getPrecisionForQualifier(EvqTemporary, EbpHigh);
    else if (B == EbtFloat)
      C.defaultFloatPrecision.back() = Precision;
    else
      Accepted = isSamplerCode(B);
  } else if (Shape && C.version < 310) {
    // Below 310 a default is stored for float, the integer types and the buffer types. Atomic
    // counters and the remaining opaque types are accepted as valid statements, but nothing is
    // recorded for them.
    Accepted = true;
    if (B == EbtFloat)
      C.defaultFloatPrecision.back() = Precision;
    else if (isIntegerCode(B))
      C.defaultIntPrecision.back() = Precision;
    else if (isBufferType(B))
      // Below 3.10 the opaque stacks do not follow the scopes: their one
      // entry is the shader's default.
      C.defaultOpaquePrecision[B].back() = Precision;
    else
      Accepted = B == EbtAtomicUint || isOpaqueCode(B);
  } else if (Shape) {
    // From 310 on, each accepted type has its default stored, with one stack per type code for
    // images, samplers and atomic counters. Opaque codes from 49 to 88 other than the atomic
    // counter, which the branch above lets through, are refused here.
    Accepted = true;
    if (isIntegerCode(B))
      C.defaultIntPrecision.back() = Precision;
    else if (B == EbtFloat)
      C.defaultFloatPrecision.back() = Precision;
    else if (isImageCode(B) || B == EbtAtomicUint || isSamplerCode(B))
      C.defaultOpaquePrecision[B].back() = Precision;
    else
      Accepted = false;
  }
  if (Accepted)
    return;
  C.error(Type.typeLine, " invalid type", "Default Precision Qualifier", "%s",
          Essl100 ? "Type for default precision qualifier can only be float, "
                    "int, or a sampler"
                  : "Type for default precision qualifier can only be float, "
                    "int, image, atomic counter, or a sampler");
}

//===----------------------------------------------------------------------===//
// Qualifier-only declarations and redeclarations
//===----------------------------------------------------------------------===//

void TGrammarActions::qualifierOnlyDeclaration(TQualifierList *List) {
  if (!List || List->empty())
    return;
  // This step needs exactly a layout item followed by a storage item, as in layout(...) in. Longer
  // lists and other orders skip it and still reach the merge further down.
  if (List->size() == 2 && (*List)[0].item->getAuxBits() == EqiLayout &&
      (*List)[1].item->getAuxBits() == EqiStorage) {
    const TSlType &Layout = *(*List)[0].item;
    uint32_t Storage = (*List)[1].item->getQualifier();
    if (C.stage == EskGeometry) {
      // The record carries only the storage, the position and the view count. A primitive id is
      // not in it, because layoutId has already put that into the context's geometry layout while
      // the list was being read.
      TTypeSpec Declaration;
      Declaration.qualifier = Storage;
      Declaration.position = (*List)[0].position;
      Declaration.viewCount = Layout.getViewCount();
      C.handleGeometryLayoutDeclaration(Declaration);
      // In a geometry shader the input primitive determines the length of unsized input arrays, so
      // they are resolved only after the declaration has been handled.
      if (Storage == EvqInput)
        C.resolveIOArraySizes(EvqInput);
    } else if (C.stage == EskTessControl && Storage == EvqOutput) {
      C.resolveIOArraySizes(EvqOutput);
    }
  }

  TTypeSpec Q;
  // The whole list is now merged into one record, and what it sets becomes the default of the
  // shader. EbpNone, EmlNone and -1 mean that the value was not written and leave the current
  // default as it is.
  C.checkQualifierCombination(Q, *List);
  if (Q.blockPacking != EbpNone) {
    if (Q.qualifier == EvqUniform && Q.blockPacking == EbpStd430)
      C.error(Q.position, "", "", "%s", "UBO block layout can not be std430");
    C.defaultBlockPacking = Q.blockPacking;
  }
  if (Q.matrixLayout != EmlNone)
    C.defaultMatrixLayout = Q.matrixLayout;
  // Packing and matrix order can serve as defaults for later blocks, but a binding belongs to one
  // block, so it is reported and not kept. Because -1 marks an unwritten binding, binding = 0 is
  // reported too.
  if (Q.binding != -1) {
    if (Q.qualifier == EvqUniform)
      C.error(Q.position,
              "can not specify binding id for a UBO without struct body", "",
              "%s", "");
    else if (Q.qualifier == EvqBuffer)
      C.error(Q.position,
              "can not specify binding id for a SSBO without struct body", "",
              "%s", "");
  }
}

void TGrammarActions::qualifierRedeclaration(const TPublicType &Qualifier,
                                             TSlSymbol *Symbol,
                                             llvm::StringRef Name) {
  TTypeSpec Record = makeTypeSpec(Qualifier);
  C.handleQualifierRedeclaration(Record, Symbol, Name, Record.position);
}

void TGrammarActions::invariantRedeclaration(TSourceLoc Line, TSlSymbol *Symbol,
                                             llvm::StringRef Name) {
  // A true result means the check has failed, so the statement is dropped before the symbol is
  // looked at.
  if (C.checkGlobalScope(Line, atGlobalScope(), "invariant declaration"))
    return;
  if (!Symbol) {
    C.error(Line, "undeclared identifier", Name, "%s", "");
    return;
  }
  // This test has to precede the static_cast below, which would turn a function or another symbol
  // into a variable without checking.
  if (!Symbol->isVariable()) {
    C.error(Line, "variable expected", Name, "%s", "");
    return;
  }
  auto *Variable = static_cast<TSlVariable *>(Symbol);
  // A built-in is shared by every compile of the context: this shader's
  // flag goes on a private copy that takes its place.
  TSlSymbolTableLevel *BuiltIns = C.symbolTable->getBuiltInLevel();
  // The pointers are compared, not just the names: a variable of the shader that hides a built-in
  // of the same name differs from the one found here and is flagged in place.
  if (BuiltIns->find(Name) == Variable) {
    // The original is taken out before the copy goes in, because both are meant for the same name
    // in the same level.
    TSlVariable *Copy = Variable->clone();
    BuiltIns->remove(Variable);
    BuiltIns->insert(Copy);
    Variable = Copy;
  }
  // The built-in is recognised by its qualifier code and not by its name, so this number must
  // follow any renumbering of the qualifiers.
  constexpr uint32_t FrontFacingQualifier = 38;
  if (Variable->getType().getQualifier() == FrontFacingQualifier)
    C.error(Line, "'gl_FrontFacing' cannot be invariant", "Error", "%s", "");
  Variable->getType().setFlagByte0(true);
}

//===----------------------------------------------------------------------===//
// ESSL 3.x qualifier keywords, items and lists
//===----------------------------------------------------------------------===//

void TGrammarActions::invariantQualifier(TPublicType &Out, TSourceLoc Line) {
  keywordValue(Out, Line);
  Out.invariant = 1;
}

void TGrammarActions::preciseQualifier(TPublicType &Out, TSourceLoc Line) {
  // The keyword belongs to the language from 320 on. Version 310 therefore asks for the extension
  // and version 320 does not.
  if (C.version < 320)
    requireRow(Line, RowGpuShader5, "precise");
  keywordValue(Out, Line);
  Out.precise = 1;
}

void TGrammarActions::interpolationQualifier(TPublicType &Out, TSourceLoc Line,
                                             unsigned Which) {
  keywordValue(Out, Line);
  // Interpolation keywords start as globals, while invariant, precise and the auxiliary keywords
  // keep the temporary storage of keywordValue. A Which above 2 would set none of the three flags.
  Out.storage = EvqGlobal;
  Out.flat = Which == 0;
  Out.smooth = Which == 1;
  Out.noperspective = Which == 2;
}

void TGrammarActions::storageQualifier(TPublicType &Out, TSourceLoc Line,
                                       uint32_t Storage) {
  keywordValue(Out, Line);
  // Inside a parameter list (or a function body) in, out and inout are the
  // parameter qualifiers; the parameter merge judges them.
  bool InFunction = !C.atGlobalScope;
  // The parameter forms return early because they store a code of their own: in becomes EvqIn
  // inside a function and stays EvqInput at global scope. The other cases only run their checks
  // and leave the store to the last line.
  switch (Storage) {
  case EvqInput:
  case EvqOutput:
    if (InFunction) {
      Out.storage = Storage == EvqInput ? EvqIn : EvqOut;
      return;
    }
    C.checkGlobalScope(Line, atGlobalScope(),
                       Storage == EvqInput ? "in" : "out");
    break;
  case EvqFragInOut:
    if (InFunction) {
      Out.storage = EvqInOut;
      return;
    }
    // A global inout passes through the stage, scope and extension checks one after the other, so
    // one declaration can raise several messages. The extension is required in every version,
    // unlike sample or precise, which need theirs only below 320.
    if (C.stage != EskFragment)
      C.error(Line, " supported in fragment shaders only ", "global inout",
              "%s", "");
    C.checkGlobalScope(Line, atGlobalScope(), "inout");
    requireRow(Line, RowFramebufferFetch, "inout");
    break;
  case EvqUniform:
    C.checkGlobalScope(Line, atGlobalScope(), "uniform");
    break;
  case EvqBuffer:
    C.checkGlobalScope(Line, atGlobalScope(), "buffer");
    break;
  case EvqShared:
    C.checkGlobalScope(Line, atGlobalScope(), "shared");
    break;
  default:
    break;
  }
  Out.storage = Storage;
}

void TGrammarActions::auxiliaryQualifier(TPublicType &Out, TSourceLoc Line,
                                         unsigned Which) {
  // Only sample has conditions of its own. They are checked before the value is built, and a
  // report does not stop the value from being returned.
  if (Which == 1) {
    if (C.version < 320)
      requireRow(Line, RowMultisampleInterpolation, "sample");
    if (C.fragmentLayout.fetchRateEnabled)
      C.error(Line,
              "sample qualifier is not allowed with "
              "GL_VORX_shader_framebuffer_fetch_rate extension",
              "sample", "%s", "");
  }
  keywordValue(Out, Line);
  Out.centroid = Which == 0;
  Out.sample = Which == 1;
  Out.patch = Which == 2;
}

void TGrammarActions::memoryQualifier(TPublicType &Out, TSourceLoc Line,
                                      uint32_t Bit) {
  keywordValue(Out, Line);
  Out.memoryQualifiers |= Bit;
}

TSlType *TGrammarActions::qualifierItem(const TPublicType &Value,
                                        uint32_t Kind) {
  TTypeSpec Spec = makeTypeSpec(Value);
  // The kind is what later code goes by: qualifierOnlyDeclaration reads it back through getAuxBits
  // to find a layout item followed by a storage item.
  Spec.itemKind = Kind;
  // The merge reads push_constant as a layout selector of its own.
  if (Kind == EqiLayout && Value.layoutPushConstant && Value.layoutKind == 0)
    Spec.layoutSelector = ElsPushConstant;
  return new TSlType(Spec);
}

TSlType *TGrammarActions::precisionItem(uint32_t Precision) {
  // Both precision fields receive the written value. qualifiedType later takes the declared one
  // from the merged qualifier as it is, while the effective one may still be changed by the
  // storage class.
  TTypeSpec Spec;
  Spec.basicType = EbtVoid;
  Spec.qualifier = EvqTemporary;
  Spec.itemKind = EqiPrecision;
  Spec.precision = static_cast<uint16_t>(Precision);
  Spec.declaredPrecision = static_cast<uint16_t>(Precision);
  return new TSlType(Spec);
}

TQualifierList *TGrammarActions::newQualifierList(TSlType *Item,
                                                  TSourceLoc Line) {
  auto *List = newPoolObject<TQualifierList>();
  List->push_back(TQualifierEntry{Item, Line});
  return List;
}

TQualifierList *TGrammarActions::appendQualifier(TQualifierList *List,
                                                 TSlType *Item, TSourceLoc Line) {
  // Entries stay in written order, and qualifierOnlyDeclaration depends on that: for layout(...)
  // in it expects the layout at index 0 and the storage at index 1. The list must already exist,
  // so newQualifierList comes first.
  List->push_back(TQualifierEntry{Item, Line});
  return List;
}

void TGrammarActions::typeQualifier(TPublicType &Out, TQualifierList *List) {
  TTypeSpec Merged;
  C.checkQualifierCombination(Merged, *List);
  Out = makePublicType(Merged);
}

void TGrammarActions::parameterTypeQualifier(TPublicType &Out,
                                             TQualifierList *List) {
  // Parameters have a merge of their own. It receives in, out and inout as EvqIn, EvqOut and
  // EvqInOut, the codes that storageQualifier chose because the keyword stood outside global
  // scope.
  TTypeSpec Merged;
  C.handleParameterQualifiers(Merged, *List);
  Out = makePublicType(Merged);
}

//===----------------------------------------------------------------------===//
// ESSL 1.00 qualifiers
//===----------------------------------------------------------------------===//

void TGrammarActions::invariantModifier(TPublicType &Out, TSourceLoc Line) {
  keywordValue(Out, Line);
  Out.invariant = 1;
}

void TGrammarActions::flatModifier(TPublicType &Out, TSourceLoc Line) {
  C.checkNamedExtension(Line, "GL_AMD_flat_varying");
  keywordValue(Out, Line);
  Out.flat = 1;
}

void TGrammarActions::constQualifier(TPublicType &Out, TSourceLoc Line) {
  keywordValue(Out, Line);
  Out.storage = EvqConst;
}

void TGrammarActions::attributeQualifier(TPublicType &Out, TSourceLoc Line,
                                         const TPublicType *Layout) {
  // A wrong stage is reported, but the value is still built so that the rest of the declaration
  // can be parsed.
  if (C.stage != EskVertex)
    C.error(Line, " supported in vertex shaders only ", "attribute", "%s", "");
  C.checkGlobalScope(Line, atGlobalScope(), "attribute");
  if (Layout)
    C.checkNamedExtension(Line, "GL_EXT_separate_shader_objects");
  keywordValue(Out, Line);
  Out.storage = EvqAttribute;
  if (Layout) {
    Out.layoutLocation = Layout->layoutLocation;
    Out.layoutSubsampled = Layout->layoutSubsampled;
  }
}

void TGrammarActions::varyingQualifier(TPublicType &Out, TSourceLoc Line,
                                       const TPublicType *First,
                                       const TPublicType *Second,
                                       const TPublicType *Layout) {
  // The arguments encode four written forms: a layout, two modifiers, one modifier, or varying
  // alone. Second implies First, which is dereferenced in that branch without a test. At moves to
  // the first modifier, so the value's line is where the qualifier begins.
  TSourceLoc At = Line;
  bool Flat = false, Invariant = false;
  if (Layout) {
    C.checkGlobalScope(Line, atGlobalScope(), "varying");
    C.checkNamedExtension(Line, "GL_EXT_separate_shader_objects");
  } else if (Second) {
    C.checkGlobalScope(Line, atGlobalScope(), "varying");
    C.checkRepeatedQualifiers(First->typeLine, "varying", makeTypeSpec(*First),
                              makeTypeSpec(*Second));
    At = First->typeLine;
    Flat = First->flat || Second->flat;
    Invariant = First->invariant || Second->invariant;
  } else if (First) {
    At = First->typeLine;
    C.checkGlobalScope(At, atGlobalScope(), "varying");
    Flat = First->flat;
    Invariant = First->invariant;
  } else {
    C.checkGlobalScope(Line, atGlobalScope(), "varying");
  }
  keywordValue(Out, At);
  // ESSL 1.00 has one keyword for both directions: the vertex shader writes the varying, and the
  // other stage reads it.
  Out.storage = C.stage == EskVertex ? EvqVaryingOut : EvqVaryingIn;
  Out.flat = Flat;
  if (Layout) {
    Out.layoutLocation = Layout->layoutLocation;
    Out.layoutSubsampled = Layout->layoutSubsampled;
    return;
  }
  Out.invariant = Invariant || C.invariantAllPragma;
}

void TGrammarActions::uniformQualifier(TPublicType &Out, TSourceLoc Line,
                                       const TPublicType *Layout) {
  C.checkGlobalScope(Line, atGlobalScope(), "uniform");
  keywordValue(Out, Line);
  Out.storage = EvqUniform;
  // The two precisions can differ: with highpUniforms set and a mediump scope default, the uniform
  // works in highp while declaredPrecision still says mediump.
  Out.precision = static_cast<uint16_t>(
      C.highpUniforms ? uint32_t(EbpHigh) : C.getDefaultPrecision());
  Out.declaredPrecision = static_cast<uint16_t>(C.getScopeDefaultPrecision());
  if (Layout)
    Out.layoutSubsampled = Layout->layoutSubsampled;
}

//===----------------------------------------------------------------------===//
// Layout qualifiers
//===----------------------------------------------------------------------===//

void TGrammarActions::layoutQualifier(TPublicType &Out, TSourceLoc LayoutLine,
                                      const TPublicType &List) {
  C.checkGlobalScope(LayoutLine, atGlobalScope(), "layout");
  Out = List;
}

void TGrammarActions::mergeLayoutId(TPublicType &List, const TPublicType &Id) {
  // A field is copied only when Id sets it, so a later id overrides an earlier one and everything
  // else in List stays. Unset is 0 for packing, matrix order, format, kind and the flags, but -1
  // for the numbers, because 0 is a valid location or binding. Merging binding = 0 into a list
  // with location = 2 leaves both values set.
  if (Id.blockPacking)
    List.blockPacking = Id.blockPacking;
  if (Id.matrixLayout)
    List.matrixLayout = Id.matrixLayout;
  if (Id.imageFormat)
    List.imageFormat = Id.imageFormat;
  if (Id.layoutComponent != -1)
    List.layoutComponent = Id.layoutComponent;
  if (Id.layoutKind)
    List.layoutKind = Id.layoutKind;
  if (Id.layoutLocation != -1)
    List.layoutLocation = Id.layoutLocation;
  if (Id.layoutBinding != -1)
    List.layoutBinding = Id.layoutBinding;
  if (Id.layoutOffset != -1)
    List.layoutOffset = Id.layoutOffset;
  if (Id.layoutIndex != -1)
    List.layoutIndex = Id.layoutIndex;
  if (Id.layoutSet != -1)
    List.layoutSet = Id.layoutSet;
  if (Id.layoutInputAttachmentIndex != -1)
    List.layoutInputAttachmentIndex = Id.layoutInputAttachmentIndex;
  if (Id.layoutConstantId != -1)
    List.layoutConstantId = Id.layoutConstantId;
  if (Id.layoutPushConstant)
    List.layoutPushConstant = 1;
  if (Id.layoutSubsampled)
    List.layoutSubsampled = 1;
  // The test looks at the merged list and not at Id, so the order does not matter: yuv followed by
  // location = 0 and location = 0 followed by yuv are both reported.
  if (List.layoutKind == ElsYuv &&
      (List.layoutOffset != -1 || List.blockPacking || List.matrixLayout ||
       List.imageFormat || List.layoutLocation != -1 ||
       List.layoutComponent != -1 || List.layoutBinding != -1 ||
       List.layoutIndex != -1))
    C.error(List.typeLine,
            "layout 'yuv' can not be combined with other layout qualifiers.",
            "", "%s", "");
}

void TGrammarActions::mergeEssl100LayoutId(TPublicType &List,
                                           const TPublicType &Id) {
  // Only the five fields tested here are merged for ESSL 1.00; anything else that Id holds is left
  // out.
  if (Id.layoutLocation != -1)
    List.layoutLocation = Id.layoutLocation;
  if (Id.layoutComponent != -1)
    List.layoutComponent = Id.layoutComponent;
  if (Id.layoutBinding != -1)
    List.layoutBinding = Id.layoutBinding;
  if (Id.layoutOffset != -1)
    List.layoutOffset = Id.layoutOffset;
  if (Id.layoutSubsampled)
    List.layoutSubsampled = 1;
}

void TGrammarActions::sharedLayoutId(TPublicType &Out, TSourceLoc Line) {
  // The word shared is also a storage keyword, handled in storageQualifier, so this id has its own
  // action and is not in the block layout table of layoutId.
  freshLayout(Out, Line);
  Out.blockPacking = EbpShared;
}

void TGrammarActions::layoutIdValue(TPublicType &Out, TSourceLoc Line,
                                    llvm::StringRef Id, int32_t Value) {
  TTypeSpec Item;
  C.handleLayoutQualifierId(Item, Id, Value, Line);
  Out = makePublicType(Item);
}

// A tessellation evaluation setting: true when the id named one of its
// values and the value was taken; Matched when it named one at all.
static bool takeTessSetting(TParseContext &C, uint32_t &Member, uint32_t Unset,
                            const TTessSetting &Setting, TSourceLoc Line,
                            llvm::StringRef Id, bool &Matched) {
  for (unsigned I = 0; I < Setting.Count; ++I) {
    if (Id != Setting.Ids[I])
      continue;
    // Set before the conflict test, so that layoutId stops trying the name in its other tables
    // whether or not the value is taken.
    Matched = true;
    // The first value stays, and repeating it is accepted. With primitiveMode at 3 for unset,
    // quads stores 1 and a second quads passes; a later isolines has index 2, finds 1 and reports
    // Conflict[2].
    if (Member == Unset || Member == I) {
      Member = I;
      return true;
    }
    C.error(Line, Setting.Conflict[I], "", "%s", "");
    return false;
  }
  return false;
}

void TGrammarActions::layoutId(TPublicType &Out, TSourceLoc Line,
                               llvm::StringRef Id) {
  freshLayout(Out, Line);
  // For ESSL 1.00 the id subsampled is the one that changes the value. All tables and stage rules
  // after this branch belong to ESSL 3.x.
  if (Essl100) {
    if (Id == "subsampled") {
      requireRow(Line, RowSubsampledLayout, Id);
      Out.layoutSubsampled = 1;
    }
    return;
  }

  // The ids shared by several stages leave through this check. It returns nothing, so return
  // ComputeCheck() reports and leaves in one step. Image formats and the fragment ids return
  // without it.
  auto ComputeCheck = [&] {
    if (C.stage == EskCompute && C.version < 310)
      C.error(Line, "compute shader is only supported in GLES 3.1 or above", Id,
              "%s", "");
  };

  if (Id == "yuv") {
    if (C.stage != EskFragment)
      C.error(Line, " supported in fragment shaders only ", "yuv", "%s", "");
    Out.layoutKind = ElsYuv;
    requireRow(Line, RowYuvTarget, Id);
    return ComputeCheck();
  }
  static const TIdCode BlockLayouts[] = {
      {"std140", EbpStd140}, {"std430", EbpStd430}, {"packed", EbpPacked}};
  for (const TIdCode &L : BlockLayouts)
    if (Id == L.Name) {
      Out.blockPacking = L.Code;
      return ComputeCheck();
    }
  if (Id == "row_major" || Id == "column_major") {
    Out.matrixLayout = Id == "row_major" ? EmlRowMajor : EmlColumnMajor;
    return ComputeCheck();
  }
  if (Id == "push_constant") {
    C.checkPushConstantBlock(Line);
    Out.layoutPushConstant = 1;
    C.pushConstantBlockDeclared = 1;
    return ComputeCheck();
  }
  if (Id == "subsampled") {
    requireRow(Line, RowSubsampledLayout, Id);
    Out.layoutSubsampled = 1;
    return ComputeCheck();
  }

  // Stage-specific ids write straight into the shader-wide layout while the list is still being
  // parsed. A name that is not found here goes on to the image formats and finally to the error at
  // the end.
  if (C.stage == EskGeometry) {
    if (C.version == 300)
      requireRow(Line, RowGeometryShader, Id);
    for (const TIdCode &P : GeometryPrimitives)
      if (Id == P.Name) {
        // The in or out after the list has not been read yet, so the primitive is kept as pending.
        // Once the storage is known, qualifierOnlyDeclaration calls the geometry handler.
        C.mergeLayoutValue(C.geometryLayout.pendingPrimitive, P.Code, Line);
        return ComputeCheck();
      }
  } else if (C.stage == EskTessEvaluation) {
    if (C.version == 300)
      requireRow(Line, RowTessellationShader, Id);
    bool Matched = false;
    TTessLayout &T = C.tessLayout;
    // The settings are tried in turn, each only if the name has not matched before. The unset
    // marks 3, 3 and 2 equal the number of names in each table, so they cannot collide with a
    // stored index.
    bool Taken =
        takeTessSetting(C, T.primitiveMode, 3, TessModes, Line, Id, Matched);
    if (!Matched)
      Taken = takeTessSetting(C, T.spacing, 3, TessSpacings, Line, Id, Matched);
    if (!Matched)
      Taken = takeTessSetting(C, T.ordering, 2, TessOrders, Line, Id, Matched);
    if (!Matched && Id == "point_mode") {
      T.pointMode = 1;
      Taken = true;
    }
    if (Taken) {
      // This storage marks a setting of the whole shader. If it ends up on a variable,
      // qualifiedType reports it.
      Out.storage = EvqLayoutQualifierIn;
      return ComputeCheck();
    }
    // A conflicting setting is not stored and ends as an unknown id.
  }

  // Formats are looked up in every stage, since no stage test surrounds this loop.
  for (const TIdCode &F : ImageFormats)
    if (Id == F.Name) {
      Out.imageFormat = F.Code;
      return;
    }

  if (C.stage == EskFragment) {
    if (Id == "early_fragment_tests") {
      if (C.version < 310)
        C.error(Line, "not a legal layout qualifier id", Id, "%s", "");
      C.fragmentLayout.earlyFragmentTests = 1;
      Out.storage = EvqLayoutQualifierIn;
      return;
    }
    if (Id == "post_depth_coverage") {
      if (C.version < 310)
        C.error(Line, "not a legal layout qualifier id", Id, "%s", "");
      requireRow(Line, RowPostDepthCoverage, Id);
      C.fragmentLayout.postDepthCoverage = 1;
      Out.storage = EvqLayoutQualifierIn;
      return;
    }
    if (Id.size() >= 6 && Id.starts_with("blend_")) {
      // The extension is required for any name with this prefix, before the table is searched. An
      // unknown blend_ name therefore passes this requirement and then still ends in the error
      // below.
      requireRow(Line, RowBlendEquationAdvanced, Id);
      for (uint32_t I = 0; I < 16; ++I)
        if (Id == BlendEquations[I]) {
          C.setBlendSupport(I, Line);
          return;
        }
    }
  }
  C.error(Line, "not a legal layout qualifier id", Id, "%s", "");
}

//===----------------------------------------------------------------------===//
// Qualified declaration types
//===----------------------------------------------------------------------===//

// The precision a declaration without written precision takes: highp when
// the effective default is highp, else the storage class's setting.
static uint16_t precisionOf(TParseContext &C, uint32_t Written,
                            uint32_t Storage) {
  // Written counts only when it is highp; mediump, lowp and undefined all give way to the setting
  // of the storage class. Callers keep the declared precision separately in declaredPrecision.
  if (Written == EbpHigh)
    return EbpHigh;
  return static_cast<uint16_t>(C.getPrecisionForQualifier(Storage, EbpHigh));
}

void TGrammarActions::qualifiedType(TPublicType &Out,
                                    const TPublicType &Qualifier,
                                    const TPublicType &Spec) {
  const TPublicType &Q = Qualifier;
  // Checks edit this copy, and Out is filled at the end of each language branch. Q stays a
  // reference and is still read after Out = S, so Out must not be the same object as Qualifier.
  TPublicType S = Spec;
  uint32_t B = S.basicType;
  bool Float = B == EbtFloat;
  bool Integer = Essl100 ? B == EbtInt : isIntegerCode(B);

  if (Essl100) {
    // The report needs both gaps, a type without precision and a scope without default. A fragment
    // shader that declares a float before any precision statement is the usual case, as ESSL 1.00
    // gives it no default for float.
    if (S.precision == EbpUndefined &&
        ((Float && C.getDefaultPrecision() == EbpUndefined) ||
         (B == EbtInt && C.getDefaultIntPrecision() == EbpUndefined)))
      C.error(S.typeLine, NoPrecisionMessage, "declaration", "%s", "");
    if (S.array) {
      // True from either check means the array is not allowed. The array part is then removed, so
      // the declaration goes on as a plain variable. If the extension check fails, the qualifier
      // check does not run.
      if (C.checkNamedExtension(S.typeLine, "GL_KRB_array_objects") ||
          C.checkArrayQualifier(S.typeLine, makeTypeSpec(Q))) {
        S.array = 0;
        S.arraySize = 0;
      }
    }
    uint32_t Storage = Q.storage;
    if ((Storage == EvqAttribute || Storage == EvqVaryingIn ||
         Storage == EvqVaryingOut) &&
        (B == EbtInt || B == EbtBool))
      C.error(S.typeLine, "cannot be bool or int", getQualifierName(Storage),
              "%s", "");
    // The type is the base and the qualifier supplies only the fields listed below it. A forced
    // mediump changes the effective precision and leaves the declared one as it was.
    Out = S;
    Out.storage = Storage;
    Out.invariant = Q.invariant;
    Out.flat = Q.flat;
    Out.layoutLocation = Q.layoutLocation;
    Out.layoutSubsampled = Q.layoutSubsampled;
    Out.precision = C.mediumpForced ? uint16_t(EbpMedium) : S.precision;
    Out.declaredPrecision = S.declaredPrecision;
    if (C.isFragDataSizingPending())
      C.declareFragDataArray();
    if (C.isSecondaryFragDataSizingPending())
      C.declareSecondaryFragDataArray();
    return;
  }

  // A specialization constant is a global, not a constant.
  uint32_t Storage = Q.storage ? Q.storage : S.storage;
  if (Storage == EvqConst && Q.layoutConstantId != -1)
    Storage = EvqGlobal;

  // The layout number checks are separate tests, so one declaration can raise several of them,
  // while the storage checks that follow exclude each other. They only report; the numbers are
  // still copied into Out.
  if (Q.layoutBinding != -1 && !isOpaqueCode(B) && B != EbtAtomicUint)
    C.error(Q.typeLine,
            "Binding is only allow for sampler/image/atomic and interface "
            "block",
            "", "%s", "");
  if (Q.layoutLocation != -1 && B == EbtAtomicUint)
    C.error(Q.typeLine, "Location is only allow for in/out/uniform", "", "%s",
            "");
  if (Q.layoutOffset != -1 && B != EbtAtomicUint)
    C.error(Q.typeLine, "BindingOffset is only allow for atomic", "", "%s", "");
  if (Storage == EvqLayoutQualifierOut)
    C.error(Q.typeLine, "certain layout qualifiers are allowed only for out",
            "", "%s", "");
  else if (Storage == EvqLayoutQualifierIn)
    C.error(Q.typeLine, "certain layout qualifiers are allowed only for in", "",
            "%s", "");
  else if (Storage == EvqBuffer)
    C.error(Q.typeLine, "can not delare SSBO without struct body", "", "%s",
            "");

  // A precision in the qualifier list goes before the scope's default. Either way two values
  // result: precision is the effective one, passed through precisionOf, and declaredPrecision is
  // what was written or set as default.
  if (Q.precision == EbpUndefined) {
    if (Integer) {
      S.precision = precisionOf(C, C.getDefaultIntPrecision(), S.storage);
      S.declaredPrecision =
          static_cast<uint16_t>(C.getScopeDefaultIntPrecision());
    } else if (Float) {
      S.precision = precisionOf(C, C.getDefaultPrecision(), S.storage);
      S.declaredPrecision = static_cast<uint16_t>(C.getScopeDefaultPrecision());
    } else if (C.version < 310 && isBufferType(B) &&
               C.getDefaultPrecisionForType(B) == EbpUndefined) {
      C.error(S.typeLine, NoPrecisionMessage, "declaration", "%s", "");
    }
  } else {
    S.precision = precisionOf(C, Q.precision, S.storage);
    S.declaredPrecision = Q.declaredPrecision;
  }
  // Shared variables become highp whatever was derived above. declaredPrecision is untouched, so
  // from 310 on the test below still sees a missing declaration, and a forced mediump at the end
  // still overrides this value.
  if (Storage == EvqShared)
    S.precision = EbpHigh;

  // The rule changes at 310. Before it, float and integers are tested on the effective precision
  // together with the scope's default; from 310 on, float, samplers and images are tested on the
  // declared precision, and integers are not tested.
  bool Missing =
      C.version < 310
          ? S.precision == EbpUndefined &&
                ((Float && C.getDefaultPrecision() == EbpUndefined) ||
                 (Integer && C.getDefaultIntPrecision() == EbpUndefined))
          : S.declaredPrecision == EbpUndefined &&
                (Float || isSamplerCode(B) || isImageCode(B));
  if (Missing) {
    C.error(S.typeLine, NoPrecisionMessage, "declaration", "%s", "");
    C.missingPrecisionType = S.typeLine;
  }

  if (S.array) {
    // The array check must see the resolved storage. For a specialization constant Q still says
    // const while Storage is already EvqGlobal, so it gets a copy of Q with the storage replaced.
    TPublicType Members = Q;
    Members.storage = Storage;
    if (C.checkNamedExtension(S.typeLine, "GL_KRB_array_objects") ||
        C.checkArrayQualifier(S.typeLine, makeTypeSpec(Members))) {
      S.array = 0;
      S.arraySize = 0;
    }
  }

  bool Flat = Q.flat;
  if (Storage == EvqAttribute && B == EbtBool)
    C.error(S.typeLine, "cannot be bool", "attribute", "%s", "");
  else if (Storage == EvqUniform && Q.matrixLayout != EmlNone)
    C.error(S.typeLine, "Layout qualifier cannot be used with ", "uniform",
            "%s", "");
  else if (Storage == EvqVaryingIn || Storage == EvqVaryingOut) {
    if (B == EbtBool)
      C.error(S.typeLine, "cannot be bool", getQualifierName(Storage), "%s",
              "");
    else if (isIntegerCode(B) && !Flat) {
      // Integers cannot be interpolated. An output without flat is made flat silently, while an
      // input has to say so itself and is reported otherwise.
      if (Storage == EvqVaryingOut)
        Flat = true;
      else
        C.error(S.typeLine, "must be declared flat", "Int type Varying input",
                "%s", "");
    }
  }

  // As for ESSL 1.00, the type comes first and the qualifier's fields replace its own, including
  // unset ones: a location of -1 in Q clears whatever the type carried.
  Out = S;
  Out.storage = Storage;
  Out.invariant = Q.invariant;
  Out.precise = Q.precise;
  Out.flat = Flat;
  Out.smooth = Q.smooth;
  Out.noperspective = Q.noperspective;
  Out.centroid = Q.centroid;
  Out.sample = Q.sample;
  Out.layoutLocation = Q.layoutLocation;
  Out.layoutComponent = Q.layoutComponent;
  Out.layoutBinding = Q.layoutBinding;
  Out.layoutOffset = Q.layoutOffset;
  Out.layoutIndex = Q.layoutIndex;
  Out.layoutSet = Q.layoutSet;
  Out.layoutInputAttachmentIndex = Q.layoutInputAttachmentIndex;
  Out.layoutConstantId = Q.layoutConstantId;
  Out.layoutSubsampled = Q.layoutSubsampled;
  Out.imageFormat = Q.imageFormat;
  Out.memoryQualifiers = Q.memoryQualifiers;
  // push_constant belongs to blocks; its selector is not a variable's.
  Out.layoutKind = Q.layoutKind == ElsPushConstant ? 0 : Q.layoutKind;
  Out.blockPacking = Q.blockPacking;
  Out.matrixLayout = Q.matrixLayout;
  Out.patch = 0;
  Out.layoutPushConstant = 0;
  Out.layoutNumViews = -1;
  Out.precision = C.mediumpForced ? uint16_t(EbpMedium) : S.precision;
  Out.declaredPrecision = S.declaredPrecision;
  // An index only has meaning together with a location. Since -1 means unwritten, index = 0
  // without a location is reported as well.
  if (Q.layoutIndex != -1 && Q.layoutLocation == -1)
    C.error(Out.typeLine,
            "layout qualifier 'index' can not be specified without the "
            "'location' qualifier.",
            "", "%s", "");
}
