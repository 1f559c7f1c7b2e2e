//===- ParseDeclarations.cpp - Variable declarations without initializer -===//
//
// The two actions of a declarator without initializer, plain and array.
// They check the declaration against the rules of the version and the
// stage, declare the variable, and keep the bookkeeping later phases read:
// the interface variables, the fragment inout set and framebuffer-fetch
// variables, hidden sampler companions of uniform structs, atomic counter
// offsets and the sampler counters. Also the default precision queries and
// the list helpers of declarations.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint32_t ExtClipCullDistanceMask = 1u << 28;

// Types that have to end up with a precision from version 310 on. Sampler-like codes 49 to 88 are
// left out, so declarations of those pass without one.
bool needsPrecision(uint32_t B) {
  return B == EbtFloat || (B >= 5 && B <= 48) || (B >= 89 && B <= 121);
}

const char *const PrecisionMessage =
    "either a default precision should be defined or a precision qualifier "
    "should be used";

// Number of texture slots one sampler of this type consumes. The external YUV formats need one per
// plane: two for NV12 and NV21, three for YV12.
uint32_t samplerSlotFactor(uint32_t B) {
  switch (B) {
  case EbtSamplerExternalOESNV21:
  case EbtSamplerExternalOESNV12Tiled:
  case EbtSamplerExternalOESNV12:
    return 2;
  case EbtSamplerExternalOESYV12:
    return 3;
  default:
    return 1;
  }
}

// Counts the innermost elements of a type. An array of 2 by 3 gives 6, a plain array its size, and
// a non-array 1. The dimension list is consulted from two dimensions on; below that the array size
// is the source.
uint32_t elementCount(const TSlType &T) {
  if (!T.isArray())
    return 1;
  const TArraySizes *Dims = T.getArraySizes();
  if (!Dims || Dims->size() < 2)
    return static_cast<uint32_t>(T.getArraySize());
  uint32_t N = 1;
  for (uint32_t D : *Dims)
    N *= D;
  return N;
}

} // namespace

// Finds arrays at any depth, so a structure whose nested structure has an array member counts as
// well. Types without a member list answer false.
bool structHasArrayMember(const TSlType &Type) {
  if (const TTypeList *Fields = Type.getStruct())
    for (const TTypeLine &F : *Fields)
      if (F.type && (F.type->isArray() || structHasArrayMember(*F.type)))
        return true;
  return false;
}

// Gives Dest its own member list and its own member types all the way down, so that later changes
// to one variable's members leave Src alone.
void deepCopyType(TSlType &Dest, const TSlType &Src) {
  if (&Dest == &Src)
    return;
  // This assignment still shares the member list with Src. The loop below builds a separate list,
  // and setStruct then replaces the shared pointer.
  Dest = Src;
  if (const TTypeList *Fields = Src.getStruct()) {
    auto *Copy = newPoolObject<TTypeList>();
    for (const TTypeLine &F : *Fields) {
      TSlType *FieldCopy = nullptr;
      if (F.type) {
        FieldCopy = new TSlType();
        deepCopyType(*FieldCopy, *F.type);
      }
      Copy->push_back(TTypeLine{FieldCopy, F.line});
    }
    Dest.setStruct(Copy);
  }
}

// The result holds Second's entries followed by First's: First {2} and Second {3} give {3, 2}.
// When one list is null the other is returned itself rather than a copy, so a change made through
// the result would show in the argument.
TArraySizes *concatPoolLists(TArraySizes *First, TArraySizes *Second) {
  if (!First)
    return Second;
  if (!Second)
    return First;
  auto *List = newPoolObject<TArraySizes>(*Second);
  List->insert(List->end(), First->begin(), First->end());
  return List;
}

// Forced mediump wins over the highp setting, and either one hides the precision statements of the
// shader. With neither set, the innermost scope decides.
uint32_t TParseContext::getDefaultPrecision() {
  if (mediumpForced)
    return EbpMedium;
  if (highpVariables)
    return EbpHigh;
  return getScopeDefaultPrecision();
}

// The back of the list belongs to the current scope. At least one entry must exist before any
// query.
uint32_t TParseContext::getScopeDefaultPrecision() {
  VGPU_ASSERT(!defaultFloatPrecision.empty(), "");
  return defaultFloatPrecision.back();
}

// Bookkeeping after a declaration: fragment inout and framebuffer-fetch
// variables, the interface list, hidden sampler companions and the sampler
// counters.
static void finishDeclaration(TParseContext &P, TSlVariable *V,
                              llvm::StringRef Name, TSourceLoc Location,
                              bool Plain) {
  TSlType &T = V->getType();
  // Read once up front, because the branches below rewrite the qualifier on the type. The uniform
  // structure test further down has to see the qualifier as declared.
  const uint32_t Q = T.getQualifier();
  if (Q == EvqFragInOut || Name == "gl_LastFragData") {
    // The check runs before the qualifier is overwritten. After it the variable is stored as a
    // fragment output, and the inout flag together with the set is what still tells it apart from
    // a plain output.
    P.checkFragmentInout(V, Name, EvqFragInOut, Location);
    V->setFragInOut(true);
    T.setQualifier(EvqFragOut);
    P.fragmentInoutVariables.insert(V);
  } else if (Plain && Name == "gl_LastFragStencilARM") {
    // checkFragmentInout requires the qualifier to be EvqGlobal at this moment, so setting the
    // special qualifier first would make every valid redeclaration fail. The depth branch depends
    // on the same order.
    P.checkFragmentInout(V, Name, EvqLastFragStencilARM, Location);
    T.setQualifier(EvqLastFragStencilARM);
    P.lastFragStencil = V;
  } else if (Plain && Name == "gl_LastFragDepthARM") {
    P.checkFragmentInout(V, Name, EvqLastFragDepthARM, Location);
    T.setQualifier(EvqLastFragDepthARM);
    P.lastFragDepth = V;
  } else if (Q == EvqVaryingIn || Q == EvqVaryingOut || Q == EvqInput ||
             Q == EvqOutput) {
    P.interfaceVariables.push_back(V);
  } else if (Q == EvqUniform) {
    V->setVariableKind(EvkDefaultUniform);
    P.interfaceVariables.push_back(V);
  }

  // The structure itself has no sampler code and adds nothing to the counters below; samplers
  // among its members are counted inside this call.
  if (Q == EvqUniform && T.isStruct())
    P.declareNestedSamplers(T, Name, V);

  uint32_t B = T.getBasicType();
  if (B >= 5 && B <= 88) {
    uint32_t N = elementCount(T);
    // Slots and variables are counted differently: an array of four NV12 external samplers adds 8
    // to the slot count but 4 to the external sampler count.
    P.samplerSlotCount += N * samplerSlotFactor(B);
    if (B >= EbtSamplerExternal2DY2YEXT && B <= EbtSamplerExternalOESNV12)
      P.externalSamplerCount += N;
  }
}

// The struct-varying and array-of-array rules shared by both actions.
static void checkArrayIOShape(TParseContext &P, const TTypeSpec &Spec,
                              llvm::StringRef Name, TSourceLoc Location,
                              size_t DimCount, bool StructElement) {
  uint32_t Q = Spec.qualifier;
  // The two rules are split so a caller can ask for one at a time: a DimCount below 2 switches off
  // the array of arrays rule, and a false StructElement switches off the structure rule.
  if (DimCount >= 2) {
    if (Q == EvqVaryingOut || Q == EvqFragOut || Q == EvqPatchOut)
      P.error(Location, "", Name, "%s", "Do not support array of array output");
    else if (Q == EvqVaryingIn || Q == EvqPatchIn)
      P.error(Location, "", Name, "%s", "Do not support array of array input");
  }
  if (StructElement) {
    if (Q == EvqVaryingIn || Q == EvqVaryingOut)
      P.error(Location, "", Name, "%s",
              "array of struct varying is not supported");
    else if (Q == EvqPatchIn || Q == EvqPatchOut)
      P.error(Location, "", Name, "%s",
              "array of struct per-patch input/output is not allowed");
  }
}

void TParseContext::reportMissingPrecision(TSourceLoc TypeLine,
                                           TSourceLoc Location) {
  // One report per type, whether the grammar made it or an earlier
  // declarator of the same declaration.
  if (TypeLine == missingPrecisionType) {
    // The message is held back, but the compile must still count as failed for this declarator. In
    // a declaration of two variables a and b of one type lacking a precision, a gets the text and
    // b lands here.
    markError();
    return;
  }
  error(Location, PrecisionMessage, "declaration", "%s", "");
  missingPrecisionType = TypeLine;
}

// Some failed checks report and carry on, so the name still gets declared and later uses do not
// produce further errors. A missing precision is different: it returns before insertion and the
// name stays undeclared.
void TParseContext::declareVariable(TTypeSpec &Spec, llvm::StringRef Name,
                                    TSourceLoc Location) {
  TSlType Type(Spec);
  if (checkStructOrSamplerQualifier(Location, Spec))
    markError();
  // The qualifier is replaced in Spec before the variable is inserted, so the symbol is an
  // ordinary temporary rather than a constant without a value.
  if (Spec.qualifier == EvqConst) {
    Spec.qualifier = EvqTemporary;
    error(Location, "variables with qualifier 'const' must be initialized",
          Name, "%s", "");
  }
  if (version >= 310 && Type.getDeclaredPrecision() == EbpUndefined &&
      needsPrecision(Spec.basicType)) {
    reportMissingPrecision(Spec.position, Location);
    return;
  }
  // Dimensions written on the type, as in float[2] a, arrive here even though the declarator is
  // plain. The structure rule is asked for exactly one dimension, since with two or more the array
  // of arrays rule already speaks.
  size_t Dims = Spec.arraySizes ? Spec.arraySizes->size() : 0;
  checkArrayIOShape(*this, Spec, Name, Location, Dims,
                    Dims == 1 && Spec.basicType == EbtStruct &&
                        !Spec.ioBlockMember);
  // Per-patch structures may not contain arrays at any depth. Members of an interface block are
  // exempt.
  if (Spec.basicType == EbtStruct &&
      (Spec.qualifier == EvqPatchIn || Spec.qualifier == EvqPatchOut) &&
      !Spec.ioBlockMember && Spec.structType &&
      structHasArrayMember(*Spec.structType))
    error(Location, "", Name, "%s",
          "struct that has array is not allowed for per-patch input/output");

  // Null means no variable was created, and nothing may be added to the interface list or the
  // counters for it.
  TSlVariable *V = insertVariable(Location, Name, Spec);
  if (!V)
    return;
  // Per-variable changes of a uniform struct must not reach the others.
  if (Spec.qualifier == EvqUniform && V->getType().isStruct()) {
    TSlType Copy;
    deepCopyType(Copy, V->getType());
    V->getType() = Copy;
  }
  finishDeclaration(*this, V, Name, Location, true);
}

// Sizes holds the dimensions written after the name, and Spec those already on the type. The
// merged result is written back to Spec; for a type-only call that is the whole outcome, otherwise
// a variable is declared from it.
void TParseContext::declareArrayVariable(TTypeSpec &Spec, llvm::StringRef Name,
                                         TArraySizes *Sizes, TSourceLoc Location,
                                         bool PendingUnsized, bool PendingSized,
                                         bool TypeOnly) {
  // A parameter's type (type-only) is no variable of its storage: arrays of
  // samplers are valid parameters.
  if (!TypeOnly && checkStructOrSamplerQualifier(Location, Spec))
    markError();
  if (Spec.qualifier == EvqConst)
    error(Location, "variables with qualifier 'const' must be initialized",
          Name, "%s", "");
  // Spec.array is set when the type already was an array, so the declarator's brackets would add a
  // second dimension, as in float[2] a[3]. That needs version 310.
  if (Spec.array && version < 310) {
    TString Text = TSlType(Spec).toString();
    error(Location, "cannot declare arrays of arrays",
          llvm::StringRef(Text.data(), Text.size()), "%s", "");
    return;
  }
  if (Spec.qualifier == EvqAttribute) {
    TString Text = TSlType(Spec).toString();
    error(Location, "cannot declare arrays of this qualifier",
          llvm::StringRef(Text.data(), Text.size()), "%s", "");
    return;
  }
  if (!TypeOnly && version >= 310 && Spec.declaredPrecision == EbpUndefined &&
      needsPrecision(Spec.basicType)) {
    reportMissingPrecision(Spec.position, Location);
    return;
  }
  // A dimension count of 0 limits this call to the structure rule. The array of arrays rule runs
  // later, once the merged dimensions are known, with the structure rule turned off so that it is
  // not reported twice.
  checkArrayIOShape(*this, Spec, Name, Location, 0,
                    Spec.basicType == EbtStruct && !Spec.ioBlockMember);

  TArraySizes *Dims;
  if (Sizes && Spec.arraySizes) {
    // The declarator's dimensions are the outer ones and go first: float[2] a[3] merges to {3, 2},
    // three arrays of two floats. A new list is built so that neither source list changes.
    Dims = newPoolObject<TArraySizes>(*Sizes);
    Dims->insert(Dims->end(), Spec.arraySizes->begin(), Spec.arraySizes->end());
  } else {
    Dims = Sizes ? Sizes : Spec.arraySizes;
  }
  // The outermost dimension serves as the array size. If no dimension list exists, the size
  // already in Spec stands.
  const int32_t First = Dims && !Dims->empty()
                            ? static_cast<int32_t>(Dims->front())
                            : Spec.arraySize;
  // Parameters stop here: Spec carries the complete array type back to the caller, and no symbol,
  // atomic offset or sampler slot is taken.
  if (TypeOnly) {
    Spec.arraySize = First;
    Spec.arraySizes = Dims;
    return;
  }
  checkArrayIOShape(*this, Spec, Name, Location, Dims ? Dims->size() : 0,
                    false);

  // A fragment shader redeclaring these built-in arrays at an outer scope states their size. If
  // requireExtension returns 0 the size is recorded and no new symbol is made; otherwise the
  // declaration goes on like any other.
  if (symbolTable->getLevelCount() < 3 && stage == 1 &&
      (Name == "gl_ClipDistance" || Name == "gl_CullDistance")) {
    if (!requireExtension(Location, ExtClipCullDistanceMask, 0, Name)) {
      if (Name == "gl_ClipDistance")
        clipCull.clipSize = static_cast<uint32_t>(First);
      else
        clipCull.cullSize = static_cast<uint32_t>(First);
      return;
    }
  }

  Spec.arraySize = First;
  Spec.arraySizes = Dims;
  // Must come before the insertion, because the offset of the first element is written into Spec
  // and the new variable is built from Spec.
  if (Spec.qualifier == EvqUniform && Spec.basicType == EbtAtomicUint)
    reserveAtomicCounterArrayOffsets(Spec, static_cast<uint32_t>(First),
                                     Location);
  TSlVariable *V =
      insertArrayVariable(Location, Name, Spec, PendingUnsized, PendingSized);
  if (!V)
    return;
  if (Spec.qualifier == EvqUniform && V->getType().isStruct()) {
    TSlType Copy;
    deepCopyType(Copy, V->getType());
    V->getType() = Copy;
  }
  // The false argument keeps array declarators out of the depth and stencil branches, which match
  // by name and are meant for plain declarations.
  finishDeclaration(*this, V, Name, Location, false);
}

// Validates a redeclared framebuffer-fetch variable or a user's inout. It judges the type as
// declared, so it has to be called before the caller changes the qualifier. It reports errors but
// returns nothing, and the caller's bookkeeping goes on regardless.
void TParseContext::checkFragmentInout(TSlVariable *Variable,
                                       llvm::StringRef Name, uint32_t Code,
                                       TSourceLoc Location) {
  const TSlType &T = Variable->getType();
  if (Code == EvqLastFragStencilARM || Code == EvqLastFragDepthARM) {
    // The tests for storage, array and type are independent, so one bad redeclaration can produce
    // several errors.
    if (T.getQualifier() != EvqGlobal)
      error(Location,
            "gl_LastFragStencilARM or gl_LastFragLastDepthARM is not declared "
            "as global",
            getQualifierName(Code), "%s", "");
    if (T.isArray())
      error(Location,
            "gl_LastFragStencilARM or gl_LastFragLastDepthARM cannot be "
            "declared as array",
            Name, "%s", "");
    if (Code == EvqLastFragStencilARM && T.getBasicType() != EbtInt)
      error(Location,
            "can not redefine gl_LastFragStencilARM as a non-int type", Name,
            "%s", "");
    if (Code == EvqLastFragDepthARM && T.getBasicType() != EbtFloat)
      error(Location,
            "can not redefine gl_LastFragDepthARM as a non-float type", Name,
            "%s", "");
    return;
  }

  // Without a compiler context the maximum becomes INT32_MAX, which no array size can exceed, so
  // the size test for user arrays has no effect.
  const int32_t MaxDrawBuffers =
      resourceContext ? resourceContext->getMaxDrawBuffers() : INT32_MAX;
  if (Name == "gl_LastFragData") {
    if (version >= 300)
      error(Location, "can not redefine gl_LastFragData in es3.0 or above",
            Name, "%s", "");
    // gl_LastFragData must have exactly as many elements as there are draw buffers, whereas a
    // user's inout array may be smaller.
    if (resourceContext && T.getArraySize() != MaxDrawBuffers) {
      error(Location, "can not redefine gl_LastFragData array size", Name, "%s",
            "");
      return;
    }
  } else if (T.isArray() && T.getArraySize() > MaxDrawBuffers) {
    error(Location, "user defined fragment inout array size too big", Name,
          "%s", "");
    return;
  }
  if (T.getBasicType() != EbtFloat && T.getSize() != 4)
    error(Location, "can not redefine the type of fragment inout", Name, "%s",
          "");
}

// Gives the samplers inside a uniform structure a variable of their own. A structure named light
// with three sampler slots gets a hidden sampler2D array of size 3 called light$nestedSamplers.
void TParseContext::declareNestedSamplers(const TSlType &StructType,
                                          llvm::StringRef Name,
                                          TSlVariable *StructVariable) {
  uint32_t Before = samplerSlotCount;
  // countSamplerSlots adds to the context's total, so the difference before and after is the
  // number belonging to this structure. A structure without samplers leaves here and gets no
  // companion.
  countSamplerSlots(StructType, 1);
  uint32_t Added = samplerSlotCount - Before;
  if (!Added)
    return;
  // A dollar sign cannot occur in a GLSL identifier, so the hidden name cannot collide with one
  // from the shader.
  std::string HiddenName = Name.str() + "$nestedSamplers";
  TTypeSpec Spec;
  Spec.basicType = EbtSampler2D;
  Spec.qualifier = EvqUniform;
  Spec.array = 1;
  Spec.arraySize = static_cast<int32_t>(Added);
  // Inserted directly rather than through finishDeclaration, which would add the slots just
  // counted a second time.
  TSlVariable *Hidden = insertArrayVariable(0, HiddenName, Spec, false, false);
  VGPU_ASSERT(Hidden, "");
  Hidden->setVariableKind(EvkDefaultUniform);
  // The two symbols are linked in both directions, so either can be reached from the other.
  Hidden->getType().setBlockSymbol(StructVariable);
  StructVariable->getType().setSymbol2(Hidden);
}

// Reserves one offset per element so that a later counter cannot overlap the array. An empty or
// unsized array reserves nothing.
void TParseContext::reserveAtomicCounterArrayOffsets(TTypeSpec &Spec,
                                                     uint32_t ElementCount,
                                                     TSourceLoc Location) {
  if (ElementCount < 1)
    return;
  // The first element's placement goes into the type specifier record, so
  // that the declared array records where it starts.
  assignAtomicCounterOffset(Spec, Location);
  if (ElementCount == 1)
    return;
  // Read after assignAtomicCounterOffset, which fills them in. A negative offset means there is no
  // starting point for the remaining elements.
  const int32_t Offset = Spec.offset, Binding = Spec.binding;
  if (Offset < 0)
    return;
  // The binding is about to index the binding table, so it must be in range. Counters are four
  // bytes wide, hence the multiple of four.
  if (Binding < 0 || Binding >= int32_t(NumAtomicCounterBindings) ||
      Offset % 4) {
    error(Location, "Invalid atomic counter binding/offset", "", "%s", "");
    return;
  }
  TAtomicCounterBinding &Record = atomicCounterBindings[Binding];
  for (uint32_t K = 1; K < ElementCount; ++K) {
    // Elements follow each other every 4 bytes: an array of 3 starting at offset 8 takes 12 and 16
    // in this loop, with 8 already taken by the first element.
    int32_t Next = Offset + int32_t(4 * K);
    if (std::find(Record.usedOffsets.begin(), Record.usedOffsets.end(), Next) !=
        Record.usedOffsets.end()) {
      // The first overlap ends the loop with one error. Offsets recorded for earlier elements stay
      // reserved.
      error(Location, "Invalid atomic counter binding/offset", "", "%s", "");
      return;
    }
    Record.nextOffset = Next;
    Record.used = 1;
    Record.usedOffsets.push_back(Next);
  }
}
