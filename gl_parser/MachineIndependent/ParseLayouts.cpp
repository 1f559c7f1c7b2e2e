//===- ParseLayouts.cpp - Layout qualifiers -------------------------------===//
//
// The layout identifiers that take a value, with their stage and version
// rules; the checks of a layout against the storage qualifier it meets; the
// qualifier-only geometry declarations and the sizing of per-vertex arrays
// they fix; the single push-constant block; atomic-counter offsets.
//
// Values that break a rule are still recorded after the error line, so the
// later checks see what the shader wrote.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "gl_parser/Include/ShHandle.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/MachineIndependent/TypeSpec.h"

#include <algorithm>

// Handed to the assertion in place of __FILE__, while the line number is that of the real source.
#define VGLC_PARSE_HELPER_PATH "gl_parser/MachineIndependent/ParseHelper"
// The do/while wrapper makes the macro a single statement, so it can stand under an if without
// braces.
#define VGLC_PARSE_ASSERT(Cond, Msg)                                           \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert((Msg), VGLC_PARSE_HELPER_PATH, __LINE__);                   \
  } while (false)

namespace {

// Row numbers index the two-word extension table: rows 6, 8 and 26 lie in the first word, and row
// 35 is bit 3 of the second.
constexpr unsigned RowGeometryShader = 6;
constexpr unsigned RowTessellationShader = 8;
constexpr unsigned RowMultiview = 26;
constexpr unsigned RowBlendFuncExtended = 35;

// Vertex count of a geometry input primitive (1 to 5); 0 for anything else.
uint32_t inputPrimitiveVertices(uint32_t Primitive) {
  // Slot 0 is only padding that lets the primitive code index the table directly.
  static const uint32_t Counts[] = {0, 1, 2, 4, 3, 6};
  return Primitive >= 1 && Primitive <= 5 ? Counts[Primitive] : 0;
}

// Each identifier starts from this neutral item. The qualifier stays EvqConst unless the
// identifier itself belongs to in or out, which checkLayoutLocation tests later.
TTypeSpec freshLayoutItem(TSourceLoc Location) {
  TTypeSpec Item;
  Item.basicType = EbtVoid;
  Item.qualifier = EvqConst;
  Item.position = Location;
  Item.precision = EbpHigh;
  Item.declaredPrecision = EbpUndefined;
  return Item;
}

// Comparing for equality is enough to find overlaps, because accepted offsets are multiples of 4
// and a counter takes 4 bytes.
bool isAtomicOffsetTaken(const TAtomicCounterBinding &B, int32_t Offset) {
  return std::find(B.usedOffsets.begin(), B.usedOffsets.end(), Offset) !=
         B.usedOffsets.end();
}
} // namespace

// Whether row R of the extension table is enabled.
static bool extensionEnabled(const uint32_t (&Enabled)[2], unsigned Row) {
  // Row 35 reads word 1, bit 3.
  return (Enabled[Row / 32] >> (Row % 32)) & 1;
}

// The two masks split a row between the words of an extension request: row 35 gives 0 here and 1u
// << 3 from secondMask. The range tests also keep the shift below 32, beyond which it is
// undefined.
static uint32_t firstMask(unsigned Row) { return Row < 32 ? 1u << Row : 0; }
static uint32_t secondMask(unsigned Row) {
  return Row >= 32 ? 1u << (Row - 32) : 0;
}

// Identifiers that are not tied to one stage are tried first, then those of the current stage. A
// value goes either into OutItem, to travel with the declaration, or into the parse context when
// it describes the whole shader.
void TParseContext::handleLayoutQualifierId(TTypeSpec &OutItem,
                                            llvm::StringRef Identifier,
                                            int32_t Value, TSourceLoc Location) {
  OutItem = freshLayoutItem(Location);

  // Outside Vulkan these names are not recognized and run on to the "not a legal layout qualifier
  // id" errors.
  if (vulkan) {
    if (Identifier == "set") {
      OutItem.set = Value;
      return;
    }
    // In other stages the name falls through and ends as an unknown identifier.
    if (Identifier == "input_attachment_index" && stage == EskFragment) {
      OutItem.inputAttachmentIndex = Value;
      return;
    }
    if (Identifier == "constant_id") {
      OutItem.constantId = Value;
      return;
    }
    static const char *const IdNames[] = {"local_size_x_id", "local_size_y_id",
                                          "local_size_z_id"};
    for (int I = 0; I < 3; ++I)
      if (Identifier == IdNames[I]) {
        // The ids belong to the shader as a whole, one per axis, so nothing but the defaults is
        // returned in OutItem.
        computeLayout.localSizeIds[I] = Value;
        return;
      }
  }
  if (Identifier == "location") {
    OutItem.location = Value;
    return;
  }
  if (Identifier == "component") {
    OutItem.component = Value;
    return;
  }
  if (Identifier == "binding") {
    OutItem.binding = Value;
    return;
  }
  if (Identifier == "offset") {
    OutItem.offset = Value;
    return;
  }
  if (Identifier == "index") {
    // The extension is requested only when stage and version already fit; a result of 0 means it
    // is available.
    bool Accepted = false;
    if (stage == EskFragment && version >= 300)
      Accepted =
          requireExtension(Location, firstMask(RowBlendFuncExtended),
                           secondMask(RowBlendFuncExtended), Identifier) == 0;
    if (Accepted) {
      OutItem.index = Value;
      return;
    }
    error(Location,
          "index layout qualifier only supported in fragment shaders of ES3.0+ "
          "with GL_EXT_blend_func_extended extension",
          "", "%s", "");
    error(Location, "not a legal layout qualifier id", Identifier, "%s", "");
    return;
  }
  // In the remaining stages the name falls to the stage switch, where it is refused as unknown.
  if (Identifier == "num_views" &&
      (stage == EskVertex || stage == EskGeometry ||
       stage == EskTessEvaluation)) {
    // Every refusal writes its line; from 3.00 the requirement writes it.
    if (version < 300)
      error(Location, "num_views layout qualifier needs version 300 or above",
            Identifier, "%s", "");
    else if (!extensionEnabled(enabledExtensions, RowMultiview)) {
      // The test above has already found the extension disabled, so the result is not needed and
      // the error flag is set in any case.
      requireExtension(Location, firstMask(RowMultiview), 0, Identifier);
      errorFlag = 1;
    }
    // The count is kept for the shader and also in the item, where a view count other than -1
    // tells handleGeometryLayoutDeclaration that this is no primitive declaration.
    numViews = static_cast<uint32_t>(Value);
    OutItem.qualifier = EvqLayoutQualifierIn;
    OutItem.viewCount = Value;
    return;
  }

  switch (stage) {
  case EskCompute: {
    if (version < 310)
      error(Location, "compute shader is only supported in GLES 3.1 or above",
            "", "%s", "");
    uint32_t Max[3];
    resourceContext->getMaxComputeWorkGroupSize(Max);
    static const char *const Names[] = {"local_size_x", "local_size_y",
                                        "local_size_z"};
    static const char *const ZeroMessages[] = {"invalid local_size_x of 0",
                                               "invalid local_size_y of 0",
                                               "invalid local_size_z of 0"};
    for (int I = 0; I < 3; ++I) {
      if (Identifier != Names[I])
        continue;
      // The unsigned cast lets one comparison catch negative values too: -1 becomes 4294967295 and
      // exceeds the maximum. Zero passes it and needs its own message.
      if (static_cast<uint32_t>(Value) > Max[I])
        error(Location,
              "fixed local group size is greater than the maximum size "
              "supported",
              "", "%s", "");
      else if (Value == 0)
        error(Location, ZeroMessages[I], "", "%s", "");
      computeLayout.localSize[I] = static_cast<uint32_t>(Value);
      computeLayout.fixedLocalSizeDeclared = 1;
      // Read before it is overwritten; -1 means this axis was not declared. For local_size_x of 8
      // and then 4, Previous is 8 and the mismatch is reported, and a third declaration is
      // compared with 4.
      int32_t Previous = computeLayout.localSizeDeclared[I];
      computeLayout.localSizeDeclared[I] = Value;
      OutItem.qualifier = EvqLayoutQualifierIn;
      if (Previous != -1 && Previous != Value)
        error(Location,
              "local group size value should be same if declared more than "
              "once",
              Identifier, "%s", "");
      // A fixed size and a variable size exclude each other; this catches the order in which the
      // variable one came first.
      if (computeLayout.variableLocalSizeDeclared)
        error(Location,
              "cannot declare fixed and variable work group sizes at the same "
              "time",
              "", "%s", "");
      return;
    }
    error(Location, "not a legal layout qualifier id", Identifier, "%s", "");
    return;
  }
  case EskTessControl:
    // Only version 300 has to ask for the extension here; the identifier is still handled when it
    // is missing.
    if (version == 300 &&
        requireExtension(Location, firstMask(RowTessellationShader), 0,
                         Identifier))
      errorFlag = 1;
    if (Identifier == "vertices") {
      uint32_t V = static_cast<uint32_t>(Value);
      // Zero means no count so far. After a mismatch the newer count replaces the older one, and
      // per-vertex output arrays are then sized from it.
      if (tessLayout.outputPatchVertices != 0 &&
          tessLayout.outputPatchVertices != V)
        error(Location, "tessellation vertex count mismatch", "", "%s", "");
      tessLayout.outputPatchVertices = V;
      OutItem.qualifier = EvqLayoutQualifierOut;
      return;
    }
    error(Location, "not a legal layout qualifier id", Identifier, "%s", "");
    return;
  case EskGeometry:
    if (version == 300 &&
        requireExtension(Location, firstMask(RowGeometryShader), 0, Identifier))
      errorFlag = 1;
    // The identifier is read before it is known whether in or out follows, so the value is parked
    // as pending. handleGeometryLayoutDeclaration moves it to its final field; -1 means nothing is
    // parked.
    if (Identifier == "invocations") {
      if (geometryLayout.pendingInvocations != -1 &&
          geometryLayout.pendingInvocations != Value)
        error(Location,
              "layout qualifier value had been setup multiple times with "
              "different value.",
              "", "%s", "");
      geometryLayout.pendingInvocations = Value;
      if (Value <= 0)
        error(Location, "number of invocations should be a non-zero value", "",
              "%s", "");
      return;
    }
    // Parked like the invocation count, but claimed by an out declaration.
    if (Identifier == "max_vertices") {
      if (geometryLayout.pendingMaxVertices != -1 &&
          geometryLayout.pendingMaxVertices != Value)
        error(Location,
              "layout qualifier value had been setup multiple times with "
              "different value.",
              "", "%s", "");
      geometryLayout.pendingMaxVertices = Value;
      if (Value > resourceContext->getMaxGeometryOutputVertices())
        error(Location, "max_vertices is greater than the maximum supported",
              "", "%s", "");
      return;
    }
    error(Location, "not a legal layout qualifier id", Identifier, "%s", "");
    return;
  default:
    error(Location, "not a legal layout qualifier id", Identifier, "%s", "");
    return;
  }
}

// Commits the values parked by the layout identifiers once the storage qualifier is known: in
// takes the primitive and the invocations, out takes the primitive and the vertex limit. Each
// parked value is cleared when taken, so that the next declaration does not pick it up again.
void TParseContext::handleGeometryLayoutDeclaration(TTypeSpec &Declaration) {
  TSourceLoc Location = Declaration.position;
  const char *Repeated =
      "layout qualifier value had been setup multiple times with different "
      "value.";
  TGeometryLayout &G = geometryLayout;
  // A declaration with a view count skips this branch and then leaves at the EvqOutput test,
  // unchanged.
  if (Declaration.qualifier == EvqInput && Declaration.viewCount == -1) {
    uint32_t P = G.pendingPrimitive;
    // Codes 1 to 5 are input primitives. Having no primitive is fine when invocations were given,
    // but a declaration with neither is an error.
    if ((P != 0 && P > 5) || (P == 0 && G.pendingInvocations == -1))
      error(Location, "Not a correct geometry shader input primitive type.", "",
            "%s", "");
    if (P != 0) {
      // Repeating the same primitive is allowed. A different one is reported and then replaces the
      // first.
      if (G.inputPrimitive != 0 && G.inputPrimitive != P)
        error(Location, "layout qualifier does not match existing one", "",
              "%s", "");
      G.pendingPrimitive = 0;
      G.inputPrimitive = P;
    }
    // The identifier handler only sees conflicts between values that are still pending. A clash
    // with an earlier, finished declaration shows up here.
    if (G.pendingInvocations != -1) {
      if (G.invocations != -1 && G.invocations != G.pendingInvocations)
        error(Location, Repeated, "", "%s", "");
      G.invocations = G.pendingInvocations;
      G.pendingInvocations = -1;
    }
    // Marks the item as a pure input layout, no longer an ordinary input.
    Declaration.qualifier = EvqLayoutQualifierIn;
    return;
  }
  if (Declaration.qualifier != EvqOutput)
    return;
  uint32_t P = G.pendingPrimitive;
  // Code 1 is valid for both directions, 6 and 7 for output only. P of 0 also yields false, so
  // absence is tested separately below.
  bool Accepted = P == 1 || P == 6 || P == 7;
  // Neither a primitive nor a vertex limit was given, so there is nothing to commit.
  if (P == 0 && G.pendingMaxVertices == -1) {
    error(Location, "Not a correct geometry shader output primitive type.", "",
          "%s", "");
    Declaration.qualifier = EvqLayoutQualifierOut;
    return;
  }
  if (P != 0 && !Accepted)
    error(Location, "Not a correct geometry shader output primitive type.", "",
          "%s", "");
  if (P != 0) {
    if (G.outputPrimitive != 0 && G.outputPrimitive != P)
      error(Location, "layout qualifier does not match existing one", "", "%s",
            "");
    G.pendingPrimitive = 0;
    G.outputPrimitive = P;
  }
  // With max_vertices of 4 in one declaration and 6 in the next, 4 is found here, the clash is
  // reported, and 6 is kept.
  if (G.pendingMaxVertices != -1) {
    if (G.maxVertices != -1 && G.maxVertices != G.pendingMaxVertices)
      error(Location, Repeated, "", "%s", "");
    G.maxVertices = G.pendingMaxVertices;
    G.pendingMaxVertices = -1;
  }
  Declaration.qualifier = EvqLayoutQualifierOut;
}

// Settles the per-vertex arrays declared before their layout: sized ones are compared with the
// size the layout implies, unsized ones receive it. It has to run after the layout values are
// stored, since they are what Expected is read from.
void TParseContext::resolveIOArraySizes(uint32_t StorageQualifier) {
  uint32_t Expected = 0;
  if (stage == EskTessControl && StorageQualifier == EvqOutput)
    Expected = tessLayout.outputPatchVertices;
  else if ((stage == EskTessControl || stage == EskTessEvaluation) &&
           StorageQualifier == EvqInput)
    Expected = static_cast<uint32_t>(resourceContext->getMaxPatchVertices());
  else if (stage == EskGeometry && StorageQualifier == EvqInput)
    Expected = inputPrimitiveVertices(geometryLayout.inputPrimitive);

  // Blocks carry their own interface qualifiers, so these are matched along with the plain storage
  // qualifier.
  auto Matches = [StorageQualifier](TSlVariable *V) {
    uint32_t Q = V->getType().getQualifier();
    return Q == StorageQualifier ||
           (StorageQualifier == EvqInput && Q == EvqInterfaceBlockIn) ||
           (StorageQualifier == EvqOutput && Q == EvqInterfaceBlockOut);
  };

  auto &Sized = pendingSizedIOArrays;
  // Variables are only compared here, never resized, and the errors carry position 0 instead of
  // that of the declaration.
  for (TSlVariable *V : Sized)
    if (Matches(V) &&
        static_cast<uint32_t>(V->getType().getArraySize()) != Expected)
      error(0, "Input/Output ArraySize dosn't match with layout declaration",
            "", "%s", "");
  // Entries leave the list once handled, so a later call does not report them twice. Those of the
  // other direction stay; the variables themselves are not touched.
  Sized.erase(std::remove_if(Sized.begin(), Sized.end(), Matches), Sized.end());

  auto &Unsized = pendingUnsizedIOArrays;
  for (TSlVariable *V : Unsized) {
    if (!Matches(V))
      continue;
    // A reference, so the variable already in use gets its size in place.
    TSlType &T = V->getType();
    // The size is held in the type and again in its dimension list, and both must agree. For
    // geometry input primitive code 4, an array declared with 0 ends up with 3 in each.
    T.setArraySize(static_cast<int>(Expected));
    T.setArray(true, static_cast<int>(Expected));
    if (TArraySizes *Dims = T.getArraySizes()) {
      // Guards the write to entry 0, which an empty list does not have. Further dimensions are
      // left alone.
      VGLC_PARSE_ASSERT(!Dims->empty(), "array dimension list without entries");
      (*Dims)[0] = Expected;
    }
  }
  Unsized.erase(std::remove_if(Unsized.begin(), Unsized.end(), Matches),
                Unsized.end());
}

// The first list entry must be the layout and the last one the storage qualifier; the checks
// compare the two and only report.
void TParseContext::checkLayoutLocation(const TQualifierList &Qualifiers) {
  // Calling front() or back() on an empty list is undefined.
  VGLC_PARSE_ASSERT(!Qualifiers.empty(), "empty qualifier list");
  const TSlType &Layout = *Qualifiers.front().item;
  uint32_t Storage = Qualifiers.back().item->getQualifier();
  TSourceLoc Location = Qualifiers.front().position;
  uint32_t LayoutStorage = Layout.getQualifier();
  // A value of -1 means no location. The vertex check must exclude it by hand, because its
  // unsigned cast would turn -1 into a huge number; the signed comparison with 8 below lets it
  // pass by itself.
  int32_t Loc = Layout.getAuxWord4();
  uint32_t Selector = Layout.getAuxWord3();

  // A vertex input without location is assigned one at link time.
  if (stage == EskVertex && Storage == EvqInput && Loc != -1 &&
      static_cast<uint32_t>(Loc) >= 16 && LayoutStorage != EvqLayoutQualifierIn)
    error(Location,
          "the location is not within attribute range [0, MAX_ATTRIBUTES-1]",
          "", "%s", "");
  // Location 7 is the last one accepted. Selectors 3 to 5 are exempt from the limit.
  if (stage == EskFragment && Storage == EvqOutput && Loc >= 8 &&
      (Selector < 3 || Selector > 5))
    error(Location,
          "the location is not in supported DrawBuffers range [0, "
          "MAX_DRAWBUFFERS-1]",
          "", "%s", "");
  // Identifiers such as local_size_x and num_views mark their item as input-only, and vertices
  // marks it as output-only. This pair of tests enforces that.
  if (LayoutStorage == EvqLayoutQualifierIn && Storage != EvqInput)
    error(Location, "certain layout qualifiers are allowed only for in", "",
          "%s", "");
  if (LayoutStorage == EvqLayoutQualifierOut && Storage != EvqOutput)
    error(Location, "certain layout qualifiers are allowed only for out", "",
          "%s", "");
  if (Selector == ElsYuv && !(stage == EskFragment && Storage == EvqOutput))
    error(Location, "yuv layout qualifier is allowed only for output of FS", "",
          "%s", "");
}

// Returns 1 after reporting a second block, 0 if this is the first. The flag is only read here,
// not set.
int TParseContext::checkPushConstantBlock(TSourceLoc Location) {
  if (!pushConstantBlockDeclared)
    return 0;
  error(Location, "Only one push_constant block is allowed per stage.", "",
        "%s", "");
  return 1;
}

// Sets where the next counter of a binding without its own offset will be placed, without
// reserving that place. With offset 8, the next such counter gets 8 and the one after it 12.
void TParseContext::setAtomicCounterDefaultOffset(const TTypeSpec &LayoutItem,
                                                  TSourceLoc Location) {
  int32_t B = LayoutItem.binding;
  int32_t O = LayoutItem.offset;
  // The sign is tested before the cast, and the result guards the indexing of
  // atomicCounterBindings below.
  bool BindingValid =
      B >= 0 && static_cast<uint32_t>(B) < NumAtomicCounterBindings;
  // Without an offset there is no default to change, so only the binding is checked.
  if (O == -1) {
    if (!BindingValid)
      error(Location, "Invalid atomic counter binding", "", "%s", "");
    return;
  }
  if (BindingValid && O % 4 == 0 &&
      !isAtomicOffsetTaken(atomicCounterBindings[B], O)) {
    atomicCounterBindings[B].nextOffset = O;
    // Cleared so that assignAtomicCounterOffset uses nextOffset itself rather than the place after
    // it.
    atomicCounterBindings[B].used = 0;
    return;
  }
  error(Location, "Invalid atomic counter binding", "", "%s", "");
}

// Gives a counter its offset and reserves it in the binding. An offset of -1 asks for the next
// free position; a written one is checked and becomes the new running position.
void TParseContext::assignAtomicCounterOffset(TTypeSpec &Declaration,
                                              TSourceLoc Location) {
  int32_t B = Declaration.binding;
  int32_t O = Declaration.offset;
  bool BindingValid =
      B >= 0 && static_cast<uint32_t>(B) < NumAtomicCounterBindings;
  if (!BindingValid) {
    error(Location, "Invalid atomic counter binding/offset", "", "%s", "");
    return;
  }
  TAtomicCounterBinding &Binding = atomicCounterBindings[B];
  if (O == -1) {
    // A binding never touched starts at 0. If nextOffset was taken by a counter, the next place is
    // 4 further; if it is only a default, it is used as it stands. Three counters without offsets
    // get 0, 4 and 8.
    int32_t Candidate = Binding.nextOffset == -1 ? 0
                        : Binding.used           ? Binding.nextOffset + 4
                                                 : Binding.nextOffset;
    // The running position can meet an offset reserved earlier: after explicit offsets 4 and then
    // 0, the next candidate is 4, which is taken. Nothing is stored in that case.
    if (Candidate % 4 != 0 || isAtomicOffsetTaken(Binding, Candidate)) {
      error(Location, "Atomic counter offset conflict", "", "%s", "");
      return;
    }
    Binding.nextOffset = Candidate;
    Binding.used = 1;
    Binding.usedOffsets.push_back(Candidate);
    // Writes the chosen offset back, so that the declaration carries a real value instead of -1.
    Declaration.offset = Candidate;
    return;
  }
  // The sign needs its own test, since -4 is a multiple of 4 as well.
  if (O < 0 || O % 4 != 0 || isAtomicOffsetTaken(Binding, O)) {
    error(Location, "Invalid atomic counter binding/offset", "", "%s", "");
    return;
  }
  // After an explicit 16, the next counter without an offset gets 20.
  Binding.nextOffset = O;
  Binding.used = 1;
  Binding.usedOffsets.push_back(O);
}
