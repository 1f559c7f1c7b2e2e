//===- ParseBuiltInArrays.cpp - Built-in array sizing, sampler slots ------===//
//
// Small services around declarations: the routing of struct declarators to
// the varying or the variable declaration, the late sizing of the ESSL 1.00
// fragment-data arrays, the member check of a redeclared gl_PerVertex, the
// sampler slots of uniform structs and the hidden sampler uniform behind a
// fragment inout variable.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/MachineIndependent/TypeSpec.h"

#include <string>

// Routes struct declarators, adjusts built-in arrays to the current draw buffer limits and keeps
// count of the sampler slots a shader uses. The two fragment-data sizing methods save the device
// limit, change it in the shared resource context and size constant and array from the new value;
// restoreDrawBufferLimits must follow to put the saved values back. A negative saved limit means
// that nothing is saved. Slot counts accumulate in the context from two sources: samplers found in
// uniform types, and hidden samplers declared for inout variables.
#define VGLC_PARSE_HELPER_PATH "gl_parser/MachineIndependent/ParseHelper"
#define VGLC_PARSE_ASSERT(Cond, Msg)                                           \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert((Msg), VGLC_PARSE_HELPER_PATH, __LINE__);                   \
  } while (false)

namespace {
enum : uint32_t { StageFragment = 1, StageTessControl = 3, StageTessEval = 4 };

// The symbol must exist and be a variable; the cast below relies on that second test.
TSlVariable *findBuiltInVariable(TSlSymbolTable &Table, llvm::StringRef Name) {
  TSlSymbol *S = Table.find(Name);
  VGLC_PARSE_ASSERT(S && S->isVariable(), "built-in variable is missing");
  return static_cast<TSlVariable *>(S);
}

// Gives a built-in constant its value, allocating the value array when the
// variable has none yet.
void setIntConstant(TSlVariable &V, int32_t Value) {
  ConstantUnion *Values = V.getConstPointer();
  if (!Values) {
    // At least one value is allocated, as element 0 is written below in any case. An array that
    // already exists is reused and overwritten in place.
    uint32_t Count = V.getType().getTotalComponentCount();
    Values = newConstantArray(Count ? Count : 1);
    V.setConstPointer(Values);
  }
  Values[0] = ConstantUnion::fromInt(Value);
}

// Number of slots one sampler takes. The external formats are split into planes that are read
// separately: two for the NV formats, three for YV12.
uint32_t samplerSlotFactor(uint32_t Basic) {
  switch (Basic) {
  case 45: // NV21 samplerExternalOES
  case 46: // NV12Tiled samplerExternalOES
  case 48: // NV12 samplerExternalOES
    return 2;
  case 47: // YV12 samplerExternalOES
    return 3;
  default:
    return 1;
  }
}

// Flattens array dimensions into one count: dimensions 2 and 3 give 6. With fewer than two listed
// dimensions the plain array size is used, and a type that is no array counts as 1.
uint32_t elementCount(const TSlType &T) {
  if (!T.isArray())
    return 1;
  const TArraySizes *Dims = T.getArraySizes();
  if (Dims && Dims->size() >= 2) {
    uint32_t N = 1;
    for (uint32_t D : *Dims)
      N *= D;
    return N;
  }
  return static_cast<uint32_t>(T.getArraySize());
}
} // namespace

void TParseContext::declareVariableOrVarying(TTypeSpec &Spec, TSourceLoc Location,
                                             llvm::StringRef Name,
                                             TArraySizes *Sizes,
                                             bool PendingUnsized,
                                             bool PendingSized) {
  uint32_t Q = Spec.qualifier;
  // Tessellation control outputs and tessellation evaluation inputs are left out, so they are
  // declared as ordinary variables or arrays below.
  bool Varying = Q == EvqVaryingIn || Q == EvqVaryingOut ||
                 (Q == EvqOutput && stage != StageTessControl) ||
                 (Q == EvqInput && stage != StageTessEval);
  if (Varying) {
    declareVaryingStruct(Spec, Location, Name, Sizes, PendingUnsized,
                         PendingSized);
    return;
  }
  if (!Sizes)
    declareVariable(Spec, Name, Location);
  else
    declareArrayVariable(Spec, Name, Sizes, Location, PendingUnsized,
                         PendingSized, false);
}

// The order matters: save the device limit, change it in the context, then read it again, so that
// the constant and the arrays get the same new value.
void TParseContext::declareFragDataArray() {
  TSlVariable *Max = findBuiltInVariable(*symbolTable, "gl_MaxDrawBuffers");
  // Saves only the first time. If the device allows 8, a repeated call still finds 8 saved and
  // does not replace it with the changed limit.
  if (savedDrawBufferLimits[0] < 0)
    savedDrawBufferLimits[0] = resourceContext->getMaxDrawBuffers();
  resourceContext->clearMaxDrawBuffers();
  int32_t Limit = resourceContext->getMaxDrawBuffers();
  setIntConstant(*Max, Limit);
  // The constant is updated in whatever stage is compiled, while the arrays are looked up for
  // fragment shaders only.
  if (stage == StageFragment) {
    findBuiltInVariable(*symbolTable, "gl_LastFragData")
        ->getType()
        .setArray(true, Limit);
    findBuiltInVariable(*symbolTable, "gl_FragData")
        ->getType()
        .setArray(true, Limit);
  }
  fragDataSizingPending = 0;
}

// Follows the same save, change and reread order as declareFragDataArray, but uses the second
// saved limit and sizes a single array.
void TParseContext::declareSecondaryFragDataArray() {
  TSlVariable *Max =
      findBuiltInVariable(*symbolTable, "gl_MaxDualSourceDrawBuffersEXT");
  if (savedDrawBufferLimits[1] < 0)
    savedDrawBufferLimits[1] =
        resourceContext->getMaxDualSourceDrawBuffersEXT();
  resourceContext->clearMaxDualSourceDrawBuffers();
  int32_t Limit = resourceContext->getMaxDualSourceDrawBuffersEXT();
  setIntConstant(*Max, Limit);
  if (stage == StageFragment)
    findBuiltInVariable(*symbolTable, "gl_SecondaryFragDataEXT")
        ->getType()
        .setArray(true, Limit);
  secondaryFragDataSizingPending = 0;
}

// The lowered limits hold for the compile that lowered them only; the next
// compile on the context sees the device's own.
void TParseContext::restoreDrawBufferLimits() {
  // Without a context or a limit table there is nothing to write to, and the saved values are left
  // untouched.
  int32_t *Limits = resourceContext ? resourceContext->getLimits() : nullptr;
  if (!Limits)
    return;
  if (savedDrawBufferLimits[0] >= 0)
    Limits[vglc::LimitMaxDrawBuffers] = savedDrawBufferLimits[0];
  if (savedDrawBufferLimits[1] >= 0)
    Limits[vglc::LimitMaxDualSourceDrawBuffersEXT] = savedDrawBufferLimits[1];
  // Marks both entries as unsaved, so the next sizing records the device limits afresh.
  savedDrawBufferLimits[0] = savedDrawBufferLimits[1] = -1;
}

// Reports the problems it finds instead of stopping at the first. Flags stand for position, point
// size, clip and cull distance, in that order. They are set but never cleared here, and each size
// is written only when its member is present, so the caller must initialize them.
bool TParseContext::checkPerVertexMembers(TTypeList *Members, bool (&Flags)[4],
                                          int &ClipSize, int &CullSize) {
  VGLC_PARSE_ASSERT(Members, "gl_PerVertex without member list");
  bool Valid = true;
  // Errors about the list as a whole are placed at its first member, or at 0 when the list is
  // empty.
  TSourceLoc First = Members->empty() ? 0 : Members->front().line;
  // Only four names are accepted, so five entries must include a duplicate or an unknown name.
  if (Members->size() >= 5) {
    error(First, "gl_PerVertex type list is too long!", "", "%s", "");
    Valid = false;
  }
  for (const TTypeLine &Line : *Members) {
    const TSlType &M = *Line.type;
    TString *NameText = M.getFieldName();
    llvm::StringRef Name =
        NameText ? llvm::StringRef(NameText->data(), NameText->size()) : "";
    bool Position = Name == "gl_Position";
    bool PointSize = Name == "gl_PointSize";
    bool Clip = Name == "gl_ClipDistance";
    bool Cull = Name == "gl_CullDistance";
    bool Known = Position || PointSize || Clip || Cull;
    if (!Known) {
      error(Line.line, "gl_PerVertex member name is wrong!", Name, "%s", "");
      Valid = false;
    }
    if (M.getBasicType() != EbtFloat) {
      error(Line.line, "gl_PerVertex member type is wrong!", Name, "%s", "");
      Valid = false;
    }
    if (Position) {
      // The matrix test is needed in addition to the size, because a matrix with four columns also
      // has size 4.
      if (M.getSize() != 4 || M.isMatrix()) {
        error(Line.line, "gl_Position vector size is wrong!", "", "%s", "");
        Valid = false;
      }
      Flags[0] = true;
    } else if (PointSize) {
      if (M.getSize() != 1 || M.isMatrix()) {
        error(Line.line, "gl_PointSize must be a scalar float!", "", "%s", "");
        Valid = false;
      }
      Flags[1] = true;
    } else if (Clip) {
      // The limit itself is allowed: with a maximum of 8, a size of 8 passes and 9 is reported.
      // The size is recorded either way for the combined check.
      if (M.getArraySize() > resourceContext->getMaxClipDistances()) {
        error(Line.line, "gl_ClipDistance array size is wrong!", "", "%s", "");
        Valid = false;
      }
      Flags[2] = true;
      ClipSize = M.getArraySize();
    } else if (Cull) {
      if (M.getArraySize() > resourceContext->getMaxCullDistances()) {
        error(Line.line, "gl_CullDistance array size is wrong!", "", "%s", "");
        Valid = false;
      }
      Flags[3] = true;
      CullSize = M.getArraySize();
    } else {
      error(Line.line, "Wrong gl_PerVertex field!", "", "%s", "");
    }
  }
  // Checked only when both arrays are present. Sizes of 5 and 4 can each pass alone and still
  // exceed a combined limit of 8.
  if (Flags[2] && Flags[3] &&
      ClipSize + CullSize >
          resourceContext->getMaxCombinedClipAndCullDistances()) {
    error(First,
          "total size of gl_ClipDistance/gl_CullDistance array size exceed "
          "limit!",
          "", "%s", "");
    Valid = false;
  }
  return Valid;
}

// Multiplier is the product of the array sizes around this type. For a struct array of 2 holding a
// sampler2D array of 3, the inner call gets 2 and adds 6 slots.
void TParseContext::countSamplerSlots(const TSlType &Type,
                                      uint32_t Multiplier) {
  uint32_t Count = elementCount(Type);
  uint32_t Basic = Type.getBasicType();
  if (Basic >= 5 && Basic <= 88) {
    uint32_t N = Count * Multiplier;
    // External samplers are counted per element here, without the plane factor. Six YV12 samplers
    // add 6 to this count and 18 to the slot count.
    if (Basic >= 41 && Basic <= 48)
      externalSamplerCount += N;
    samplerSlotCount += samplerSlotFactor(Basic) * N;
    return;
  }
  // Struct members are counted recursively; a type that is neither in the sampler range nor a
  // struct adds nothing.
  if (const TTypeList *Members = Type.getStruct())
    for (const TTypeLine &Line : *Members)
      countSamplerSlots(*Line.type, Count * Multiplier);
}

// The component type alone picks the sampler, whatever the vector size. EbtVoid marks a type that
// no sampler returns, and declareInoutSampler tests for it when the insertion fails.
TTypeSpec inoutSamplerSpec(const TSlType &V, uint32_t ElementCount) {
  TTypeSpec Spec;
  switch (V.getBasicType()) {
  case EbtFloat:
    Spec.basicType = 13; // sampler2D
    break;
  case EbtInt:
    Spec.basicType = 23; // isampler2D
    break;
  case EbtUint:
    Spec.basicType = 30; // usampler2D
    break;
  default:
    Spec.basicType = EbtVoid;
    break;
  }
  Spec.qualifier = EvqUniform;
  Spec.precision = static_cast<uint16_t>(V.getPrecision());
  Spec.declaredPrecision = static_cast<uint16_t>(V.getPrecision());
  Spec.array = V.isArray();
  Spec.arraySize = V.isArray() ? static_cast<int32_t>(ElementCount) : 0;
  return Spec;
}

// A "$" cannot occur in a GLSL identifier, so the name cannot clash with one from the shader:
// "color" becomes "$inoutSamplercolor".
std::string inoutSamplerName(llvm::StringRef InoutName) {
  return "$inoutSampler" + InoutName.str();
}

// Returns null only when no sampler type fits the variable and the insertion failed; a caller must
// be ready for that.
TSlVariable *TParseContext::declareInoutSampler(TSlVariable *InoutVariable,
                                                uint32_t ElementCount) {
  const TSlType &V = InoutVariable->getType();
  VGLC_PARSE_ASSERT(!V.getArraySizes() || V.getArraySizes()->size() <= 1,
                    "framebuffer-fetch variable with more than one dimension");
  // An element count of 0 still takes one slot. The slots are added before the insertion and stay
  // counted if it fails.
  samplerSlotCount += ElementCount ? ElementCount : 1;

  TTypeSpec Spec = inoutSamplerSpec(V, ElementCount);
  TSlVariable *Sampler = insertVariable(
      0, inoutSamplerName(InoutVariable->getPlainName()), Spec);
  // A variable of a type no sampler reads: the declaration reported it.
  if (!Sampler && Spec.basicType == EbtVoid)
    return nullptr;
  // For float, int and uint variables a failed insertion is an internal error, not a mistake in
  // the shader.
  VGLC_PARSE_ASSERT(Sampler, "the framebuffer-fetch sampler was not declared");
  Sampler->setVariableKind(EvkDefaultUniform);
  return Sampler;
}
