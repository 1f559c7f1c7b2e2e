//===- ParseDeclarationChecks.cpp - Checks of declaration specifiers ------===//
//
// The checks the grammar and the declaration actions run on a declaration
// before its symbol exists: reserved names, samplers and structures under the
// wrong qualifier, compute inputs and outputs, parameter qualifiers, const
// without initializer, repeated varying qualifiers, binding limits and the
// subsampled layout. Each returns 0 to accept and 1 after its error line.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/Preprocessor/CppStruct.h"

namespace {

// Both ends of each range count. Codes 5 to 48 answer yes here and to isSamplerLikeCode below,
// while 49 to 88 answer yes to the wider test alone, so choosing between the two decides how a
// rule treats that upper group. These ranges depend on the numbering of the basic type enum and
// must move with it.
bool isSamplerCode(uint32_t B) { return B >= 5 && B <= 48; }
bool isSamplerLikeCode(uint32_t B) { return B >= 5 && B <= 88; }
bool isImageCode(uint32_t B) { return B >= 89 && B <= 121; }
// The three types whose members hang off a structure list. The structure rule in
// checkStructOrSamplerQualifier treats blocks like plain structures through this test.
bool isAggregateCode(uint32_t B) {
  return B == EbtStruct || B == EbtUniformBlock || B == EbtBufferBlock;
}

// Resource slot types of the binding check (0 input, 1 output, 3 plain
// uniform; the limited ones are those of the compiler context).
constexpr int SlotNone = -1;

// Maps a declaration to the kind of resource slot it would occupy. The qualifier decides first,
// and a uniform is then split by its basic type, so a sampler, an image and a float that are all
// uniform land in three different slot types.
int slotTypeOf(const TTypeSpec &Spec) {
  switch (Spec.qualifier) {
  case EvqAttribute:
  case EvqVaryingIn:
  case EvqInput:
    return 0;
  case EvqVaryingOut:
  case EvqFragOut:
  case EvqOutput:
    return 1;
  case EvqUniform:
    if (isImageCode(Spec.basicType))
      return vglc::SlotTypeImage;
    if (isSamplerLikeCode(Spec.basicType))
      return vglc::SlotTypeTexture;
    if (Spec.basicType == EbtAtomicUint)
      return vglc::SlotTypeAtomicCounterBuffer;
    // A uniform that is neither image, sampler-like nor atomic counter has no limited slot;
    // isLimitedSlotType turns 3 away, so such a uniform never reaches a limit lookup.
    return 3;
  case EvqUniformBlockMember:
  case EvqUniformBlock:
    return vglc::SlotTypeUniformBuffer;
  case EvqBufferBlockMember:
  case EvqShaderStorageObject:
    return vglc::SlotTypeBufferBlock;
  default:
    // Locals, parameters and other qualifiers own no slot. The value -1 also fails
    // isLimitedSlotType, which lets checkBindingLimit handle them with the same test as inputs and
    // outputs.
    return SlotNone;
  }
}

// Gate in front of bindingLimit, whose default case would otherwise treat an unlimited slot type
// as a storage block. The literals have to stay in step with the slot type constants used by
// slotTypeOf.
bool isLimitedSlotType(int SlotType) {
  return SlotType == 2 || SlotType == 4 || SlotType == 6 || SlotType == 7 ||
         SlotType == 8;
}

// Bindings a stage may use per resource slot type. The per-configuration
// multiplier of the shared slot types is 1 until the context provides one.
constexpr int32_t BindingLimitMultiplier = 1;

// Expects a slot type that isLimitedSlotType accepted and a stage index from stageResourceIndex,
// not the raw stage number. The result is an exclusive bound: with a limit of 16 the highest value
// accepted is 15.
int32_t bindingLimit(const vglc::DeviceInfo &Ctx, int SlotType,
                     unsigned StageIndex) {
  int32_t Base;
  switch (SlotType) {
  case vglc::SlotTypeUniformBuffer:
    Base = Ctx.getLimit(vglc::LimitMaxUniformBuffers);
    break;
  case vglc::SlotTypeTexture:
    Base = Ctx.getLimit(vglc::LimitMaxFragmentTextureImageUnits);
    break;
  case vglc::SlotTypeImage:
    // Images return at once and so stay outside the multiplier applied at the end; the same goes
    // for storage blocks in compute shaders.
    return Ctx.getLimit(vglc::LimitMaxImageUnits);
  case vglc::SlotTypeAtomicCounterBuffer:
    Base = Ctx.getLimit(vglc::LimitMaxAtomicCounterBuffers);
    break;
  default:
    // What remains here is the storage block slot type. Compute has a limit of its own for it, all
    // other stages share the general one.
    if (StageIndex == 5)
      return Ctx.getLimit(vglc::LimitMaxComputeBufferBlocks);
    Base = Ctx.getLimit(vglc::LimitMaxBufferBlocks);
    break;
  }
  return Base * BindingLimitMultiplier;
}

// Stage resource index: vertex 0, tessellation control 1, tessellation
// evaluation 2, geometry 3, fragment 4, compute 5, other 6.
unsigned stageResourceIndex(uint32_t Stage) {
  // The position in the table is the parser's stage number and the entry is the resource index.
  // Stage 1, for instance, gives 4, the fragment entry, and stage 5 gives 5, compute. Reordering
  // either numbering means reordering this table.
  static const unsigned Index[] = {0, 4, 3, 1, 2, 5};
  return Stage < 6 ? Index[Stage] : 6;
}

} // namespace

// Searches depth first through nested structures and stops at the first sampler. A structure whose
// member is another structure holding a sampler2D therefore answers true. A type without a member
// list, or a member without a type, counts as holding none.
bool containsSampler(const TSlType &Type) {
  uint32_t B = Type.getBasicType();
  if (isSamplerCode(B))
    return true;
  if ((B == EbtStruct || B == EbtUniformBlock) && Type.getStruct())
    for (const TTypeLine &Member : *Type.getStruct())
      if (Member.type && containsSampler(*Member.type))
        return true;
  return false;
}

// Names without the gl_ prefix pass, and so does everything declared while the symbol table is at
// its built-in level, since the built-in variables themselves carry these names. What follows are
// the few reserved names a shader may redeclare.
int TParseContext::checkReservedName(TSourceLoc Location, llvm::StringRef Name,
                                     bool PerVertexAllowed) {
  if (symbolTable->atBuiltInLevel() || !Name.starts_with("gl_"))
    return 0;
  if (Name == "gl_FragColor" || Name == "gl_SecondaryFragColorEXT")
    return 0;
  // Stage 1 is the fragment stage. The redeclarations let through here are recognized again by
  // name when the variable is declared, where their type, size and qualifier are checked.
  if (stage == 1 &&
      (Name == "gl_LastFragDepthARM" || Name == "gl_LastFragStencilARM" ||
       Name == "gl_LastFragData"))
    return 0;
  // The caller decides whether gl_PerVertex is acceptable at this point of the grammar; without
  // its consent the name is refused like any other reserved one.
  if (PerVertexAllowed && Name == "gl_PerVertex")
    return 0;
  error(Location, "reserved built-in name", Name, "%s", "");
  return 1;
}

// Refuses samplers directly or buried in a structure. The caller supplies the rule being broken as
// Reason, which becomes the error text. The qualifier is not looked at, so exceptions such as
// uniforms must be sorted out before the call.
int TParseContext::checkSamplerType(TSourceLoc Location, const TTypeSpec &Spec,
                                    const char *Reason) {
  if (Spec.basicType == EbtStruct) {
    // A structure specifier without a structure type is accepted, because there are no members to
    // search.
    if (Spec.structType && containsSampler(*Spec.structType)) {
      error(Location, Reason, "structure", "%s",
            "(structure contains a sampler)");
      return 1;
    }
    return 0;
  }
  if (isSamplerCode(Spec.basicType)) {
    error(Location, Reason, getBasicTypeName(Spec.basicType), "%s", "");
    return 1;
  }
  return 0;
}

// Applies two independent rules in order: first whether a structure or block may carry this
// qualifier at all, then whether a sampler is present outside a uniform. At most one error is
// reported per call.
int TParseContext::checkStructOrSamplerQualifier(TSourceLoc Location,
                                                 const TTypeSpec &Spec) {
  if (isAggregateCode(Spec.basicType)) {
    // The version seen by the preprocessor takes precedence; the parser's own version is the
    // fallback when there is no preprocessor.
    int PreprocessorVersion = preprocessor ? preprocessor->version : version;
    // Attributes and fragment outputs are refused as structures in every version. Varyings are
    // refused below 300 alone, so a structure declared as a vertex output fails at 100 and passes
    // at 300.
    bool Refused =
        Spec.qualifier == EvqFragOut || Spec.qualifier == EvqAttribute ||
        (PreprocessorVersion < 300 &&
         (Spec.qualifier == EvqVaryingIn || Spec.qualifier == EvqVaryingOut));
    if (Refused) {
      error(Location, "cannot be used with a structure",
            getQualifierName(Spec.qualifier), "%s", "");
      return 1;
    }
  }
  // Uniforms leave before the sampler search, which is what makes a uniform structure with sampler
  // members legal. Moving this test below the search would reject them.
  if (Spec.qualifier == EvqUniform)
    return 0;
  return checkSamplerType(Location, Spec, "samplers must be uniform");
}

// The stage is not tested here, so the call belongs on paths already known to be compiling a
// compute shader. Built-in inputs with other qualifiers are unaffected.
int TParseContext::checkComputeIO(TSourceLoc Location, const TTypeSpec &Spec) {
  if (Spec.qualifier != EvqInput && Spec.qualifier != EvqOutput)
    return 0;
  error(Location, "compute shader cannot have user-defined input/output", "",
        "%s", "");
  return 1;
}

// Uses the wider sampler-like range, so codes 49 to 88 are refused as out or inout parameters too.
// Structures are skipped by this check.
int TParseContext::checkSamplerOutputParameter(TSourceLoc Location,
                                               uint32_t ParamQualifier,
                                               const TSlType &ParamType) {
  if ((ParamQualifier == EvqOut || ParamQualifier == EvqInOut) &&
      !ParamType.isStruct() && isSamplerLikeCode(ParamType.getBasicType())) {
    error(Location, "samplers cannot be output parameters",
          getBasicTypeName(ParamType.getBasicType()), "%s", "");
    return 1;
  }
  return 0;
}

// Combines the two qualifiers a parameter can carry, the type qualifier and the direction, into
// the single one stored in ParamType. On failure ParamType is left as it was.
int TParseContext::checkParameterQualifiers(TSourceLoc Location,
                                            uint32_t TypeQualifier,
                                            uint32_t ParamQualifier,
                                            TSlType &ParamType) {
  if (TypeQualifier != EvqTemporary && TypeQualifier != EvqConst) {
    error(Location, "qualifier not allowed on function parameter",
          getQualifierName(TypeQualifier), "%s", "");
    return 1;
  }
  // A const parameter can be read but not written, which contradicts out and inout; const is
  // therefore accepted with in alone.
  if (TypeQualifier == EvqConst && ParamQualifier != EvqIn) {
    error(Location, "qualifier not allowed with ", "const", "%s",
          getQualifierName(ParamQualifier));
    return 1;
  }
  // "const in" becomes EvqConstReadOnly rather than EvqConst, because the argument is unknown at
  // compile time and must not be folded like a true constant. Without const the direction itself
  // is stored.
  ParamType.setQualifier(TypeQualifier == EvqConst ? EvqConstReadOnly
                                                   : ParamQualifier);
  return 0;
}

// Changes Spec as well as reporting: the qualifier drops to EvqTemporary, so code that goes on
// with the declaration sees an ordinary variable and not a constant without a value.
int TParseContext::checkConstInitialized(TSourceLoc Location,
                                         llvm::StringRef Identifier,
                                         TTypeSpec &Spec) {
  if (Spec.qualifier != EvqConst)
    return 0;
  Spec.qualifier = EvqTemporary;
  error(Location, "variables with qualifier 'const' must be initialized",
        Identifier, "%s", "");
  return 1;
}

int TParseContext::checkRepeatedQualifiers(TSourceLoc Location,
                                           llvm::StringRef Token,
                                           const TTypeSpec &First,
                                           const TTypeSpec &Second) {
  bool SameAuxiliary =
      First.invariant == Second.invariant || First.precise == Second.precise;
  const char *Message = nullptr;
  if (First.interpolation[0] == Second.interpolation[0]) {
    if (SameAuxiliary)
      Message = "multiple same type qualifiers not allowed";
  } else if (First.interpolation[1] != Second.interpolation[1] &&
             First.interpolation[2] != Second.interpolation[2] &&
             SameAuxiliary) {
    Message = "Interpolation qualifiers mismatch";
  }
  if (!Message)
    return 0;
  error(Location, "", Token, "%s", Message);
  return 1;
}

// Works in two modes. Outside Vulkan the highest binding the declaration touches is compared with
// the limit; under Vulkan a running total per resource kind is compared instead. Declarations
// without an explicit binding, marked by -1, are skipped in both.
int TParseContext::checkBindingLimit(TSourceLoc Location,
                                     llvm::StringRef Identifier,
                                     const TTypeSpec &Spec) {
  int SlotType = slotTypeOf(Spec);
  // Without a compiler context there is no limit to compare with.
  if (Spec.binding == -1 || !isLimitedSlotType(SlotType) || !resourceContext)
    return 0;
  int64_t Value;
  // Under Vulkan the binding number itself plays no part in the comparison. Each call adds to
  // counters kept in the parse context, so the check has a side effect and must run once per
  // declaration.
  if (vulkan) {
    uint32_t Count = Spec.array && Spec.arraySize > 1 ? Spec.arraySize : 1;
    // All elements of an atomic counter array live in one counter buffer, so the whole array
    // counts as one resource.
    if (SlotType == vglc::SlotTypeAtomicCounterBuffer)
      Count = 1;
    // Uniform blocks, textures, images, atomic counters, storage blocks
    // outside and inside compute shaders.
    unsigned Counter;
    switch (SlotType) {
    case vglc::SlotTypeUniformBuffer:
      Counter = 0;
      break;
    case vglc::SlotTypeTexture:
      Counter = 1;
      break;
    case vglc::SlotTypeImage:
      Counter = 2;
      break;
    case vglc::SlotTypeAtomicCounterBuffer:
      Counter = 3;
      break;
    default:
      // Compute storage blocks get a separate counter, matching the separate limit that
      // bindingLimit returns for them.
      Counter = stage == 5 ? 5 : 4;
      break;
    }
    vulkanBindingCounts[Counter] += Count;
    Value = vulkanBindingCounts[Counter];
  } else {
    Value = Spec.binding;
    // An array occupies consecutive bindings starting at its own. With binding 14 and size 3 the
    // last one is 16, which fails against a limit of 16, while size 2 ends at 15 and passes. The
    // sum is done in 64 bits so a huge binding or size cannot wrap.
    if (Spec.array && SlotType != vglc::SlotTypeAtomicCounterBuffer)
      Value += int64_t(Spec.arraySize) - 1;
  }
  if (Value <
      bindingLimit(*resourceContext, SlotType, stageResourceIndex(stage)))
    return 0;
  error(Location, "binding exceeds limit", Identifier, "%s", "");
  return 1;
}

// Declarations without the layout pass untouched. For the rest the version picks the list of
// permitted samplers and the message naming that list; the two must be edited together.
int TParseContext::checkSubsampled(TSourceLoc Location, const TTypeSpec &Spec) {
  if (!Spec.subsampled)
    return 0;
  uint32_t B = Spec.basicType;
  const char *Reason;
  bool Passes;
  if (version < 300) {
    Passes = B == EbtSampler2D || B == EbtSamplerExternalOES;
    Reason = "layout(subsampled) is not supported with this sampler type, "
             "only supported samplers for ES2.0 are sampler2D and "
             "samplerExternalOES";
  } else {
    Passes = B == EbtSampler2D || B == EbtSampler2DArray ||
             B == EbtISampler2D || B == EbtISampler2DArray ||
             B == EbtUSampler2D || B == EbtUSampler2DArray ||
             B == EbtSamplerExternalOES;
    Reason = "layout(subsampled) is not supported with this sampler type, "
             "only supported samplers for ES3.0+ are [i/u]sampler2D, "
             "[i/u]sampler2DArray, and samplerExternalOES";
  }
  if (Passes)
    return 0;
  error(Location, Reason, getBasicTypeName(B), "%s", "");
  return 1;
}
