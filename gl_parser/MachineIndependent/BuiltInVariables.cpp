//===- BuiltInVariables.cpp - Built-in variable tables and insertion ------===//
//
// The entries of the ESSL 3.x and ESSL 1.00 sets, the table object that
// builds them once per context, and the per-compile insertion with the
// variables that depend on the request. The qualifier code is what later
// stages key each built-in on, so alias names carry the code of their base
// name; the constants carry no value here, their values come from the
// resource limits when they are used.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/BuiltInVariables.h"

#include "gl_parser/MachineIndependent/Initialize.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include "llvm/ADT/ArrayRef.h"

#include <cstring>

#define VGLC_INITIALIZE_PATH "gl_parser/MachineIndependent/Initialize"
// The do/while wrapper makes the macro a single statement, so it can be followed by a semicolon
// and used as an unbraced branch of an if.
#define VGLC_INITIALIZE_ASSERT(Cond, Msg)                                      \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert((Msg), VGLC_INITIALIZE_PATH, __LINE__);                     \
  } while (false)

namespace {

// Precision column: a precision code, or the set's built-in precision.
constexpr uint8_t PSet = 9, PNone = 0, PLow = 1, PMed = 2, PHigh = 3;
// Zero and -1 are different: makeVariable builds an array type for any count from 0 up, so Unsized
// yields an array of size 0 while NoArray yields a plain scalar or vector.
constexpr int16_t NoArray = -1, Unsized = 0;
// Any negative row turns into an empty extension mask.
constexpr int8_t NoExt = -1;

// Extension rows the built-ins name.
constexpr int8_t XFragDepth = 3, XSampleVariables = 9, XBoundingBox = 19,
                 XFramebufferFetch = 20, XFetchDepthStencil = 21,
                 XMultiview = 26, XClipCull = 28, XDrawParameters = 31,
                 XFramebufferClock = 33, XBlendFuncExtended = 35,
                 XInvocationDensity = 38;

// One row of the tables below. Rows are plain constant data; fill turns them into symbols once per
// set, resolving the precision and the extension on the way.
struct VarEntry {
  // The symbol keeps pointing at this text, so it must outlive the symbol; string literals do.
  const char *name;
  uint32_t basic;
  // Number of components, so 1 is a scalar and 3 a three-component vector.
  int8_t size;
  uint16_t qualifier;
  // Element count, or one of NoArray and Unsized.
  int16_t array;
  // Codes 0 to 3 are used as they stand; PSet is replaced by the precision of the set being filled
  // and must not reach a type.
  uint8_t precision;
  // A bit position in a 64-bit mask, not the mask itself, so a row number must stay below 64.
  int8_t ext;
};

constexpr uint32_t F = EbtFloat, I = EbtInt, B = EbtBool, U = EbtUint;

// A constant of the qualifier-name table: int, set precision, no extension.
constexpr VarEntry constant(const char *Name, uint16_t Code, int8_t Size = 1,
                            uint8_t Precision = PSet) {
  // The parameters are in a different order from the fields. constant("gl_MaxSamples", 104, 1,
  // PMed) becomes an int of size 1 with qualifier 104, no array, medium precision and no
  // extension.
  return {Name, I, Size, Code, NoArray, Precision, NoExt};
}

// Inserted ahead of the stage list for whichever stage is compiled. Unique ids are handed out in
// row order, so moving or adding a row shifts the ids of those after it. The qualifier codes do
// not follow row order (154 stands before 153), so a code must never be derived from a row's
// position.
const VarEntry Essl3Common[] = {
    constant("gl_MaxVertexAttribs", 105),
    constant("gl_MaxVertexUniformVectors", 106),
    constant("gl_MaxVertexOutputVectors", 107),
    constant("gl_MaxFragmentInputVectors", 108),
    constant("gl_MaxVertexTextureImageUnits", 109),
    constant("gl_MaxCombinedTextureImageUnits", 110),
    constant("gl_MaxTextureImageUnits", 111),
    constant("gl_MaxFragmentUniformVectors", 112),
    constant("gl_MaxDrawBuffers", 113),
    constant("gl_MaxDualSourceDrawBuffersEXT", 114),
    constant("gl_MinProgramTexelOffset", 115),
    constant("gl_MaxProgramTexelOffset", 116),
    constant("gl_MaxImageUnits", 117),
    constant("gl_MaxVertexImageUniforms", 118),
    constant("gl_MaxFragmentImageUniforms", 119),
    constant("gl_MaxCombinedImageUniforms", 120),
    constant("gl_MaxCombinedShaderOutputResources", 121),
    {"gl_ViewID_OVR", U, 1, EvqViewID_OVR, NoArray, PSet, XMultiview},
    {"gl_FramebufferClockVORX", U, 2, EvqFramebufferClockVORX, NoArray, PHigh,
     XFramebufferClock},
    constant("gl_MaxComputeAtomicCounters", 122),
    constant("gl_MaxVertexAtomicCounters", 123),
    constant("gl_MaxTessControlAtomicCounters", 124),
    constant("gl_MaxTessEvaluationAtomicCounters", 125),
    constant("gl_MaxGeometryAtomicCounters", 126),
    constant("gl_MaxFragmentAtomicCounters", 127),
    constant("gl_MaxCombinedAtomicCounters", 128),
    constant("gl_MaxAtomicCounterBindings", 129),
    constant("gl_MaxComputeWorkGroupCount", 130, 3),
    constant("gl_MaxComputeWorkGroupSize", 131, 3),
    constant("gl_MaxComputeUniformComponents", 132),
    constant("gl_MaxComputeTextureImageUnits", 133),
    constant("gl_MaxComputeImageUniforms", 134),
    constant("gl_MaxComputeAtomicCounterBuffers", 135),
    constant("gl_MaxVertexAtomicCounterBuffers", 136),
    constant("gl_MaxFragmentAtomicCounterBuffers", 137),
    constant("gl_MaxTessControlAtomicCounterBuffers", 138),
    constant("gl_MaxTessEvaluationAtomicCounterBuffers", 139),
    constant("gl_MaxCombinedAtomicCounterBuffers", 140),
    constant("gl_MaxAtomicCounterBufferSize", 141),
    constant("gl_MaxGeometryInputComponents", 142),
    constant("gl_MaxGeometryOutputComponents", 143),
    constant("gl_MaxGeometryImageUniforms", 144),
    constant("gl_MaxGeometryTextureImageUnits", 145),
    constant("gl_MaxGeometryOutputVertices", 146),
    constant("gl_MaxGeometryTotalOutputComponents", 147),
    constant("gl_MaxGeometryUniformComponents", 148),
    constant("gl_MaxGeometryAtomicCounterBuffers", 149),
    constant("gl_MaxTessControlInputComponents", 150),
    constant("gl_MaxTessControlOutputComponents", 151),
    constant("gl_MaxTessControlTextureImageUnits", 152),
    constant("gl_MaxTessControlTotalOutputComponents", 154),
    constant("gl_MaxTessControlUniformComponents", 153),
    constant("gl_MaxTessEvaluationInputComponents", 155),
    constant("gl_MaxTessEvaluationOutputComponents", 156),
    constant("gl_MaxTessEvaluationTextureImageUnits", 157),
    constant("gl_MaxTessEvaluationUniformComponents", 158),
    constant("gl_MaxTessControlImageUniforms", 159),
    constant("gl_MaxTessEvaluationImageUniforms", 160),
    constant("gl_MaxTessPatchComponents", 161),
    constant("gl_MaxPatchVertices", 162),
    constant("gl_MaxTessGenLevel", 163),
    constant("gl_MaxSamples", 104, 1, PMed),
    {"itu_601", yuvCscStandardEXT, 1, 164, NoArray, PSet, NoExt},
    {"itu_601_full_range", yuvCscStandardEXT, 1, 165, NoArray, PSet, NoExt},
    {"itu_709", yuvCscStandardEXT, 1, 166, NoArray, PSet, NoExt},
};

// Names with and without the OES suffix share a qualifier but not always an extension or
// precision, so a change to one row has to be weighed for its partner. gl_PrimitiveID is an input
// here and carries EvqPrimitiveIDIn, the code that the geometry table gives to gl_PrimitiveIDIn.
const VarEntry Essl3Fragment[] = {
    {"gl_FrontFacing", B, 1, EvqFace, NoArray, PSet, NoExt},
    {"gl_FragCoord", F, 4, EvqFragCoord, NoArray, PHigh, NoExt},
    {"gl_FragDepth", F, 1, 87, NoArray, PHigh, NoExt},
    {"gl_PointCoord", F, 2, 40, NoArray, PSet, NoExt},
    {"gl_PrimitiveID", I, 1, EvqPrimitiveIDIn, NoArray, PHigh, NoExt},
    {"gl_NumSamples", I, 1, EvqNumSamples, NoArray, PSet, XSampleVariables},
    {"gl_NumSamplesOES", I, 1, EvqNumSamples, NoArray, PSet, XSampleVariables},
    {"gl_SampleID", I, 1, EvqSampleID, NoArray, PSet, XSampleVariables},
    {"gl_SampleIDOES", I, 1, EvqSampleID, NoArray, PSet, XSampleVariables},
    {"gl_SamplePosition", F, 2, EvqSamplePosition, NoArray, PSet,
     XSampleVariables},
    {"gl_FragSizeEXT", I, 2, EvqFragSizeEXT, NoArray, PSet, XInvocationDensity},
    {"gl_FragInvocationCountEXT", I, 1, EvqFragInvocationCountEXT, NoArray,
     PSet, XInvocationDensity},
    {"gl_SamplePositionOES", F, 2, EvqSamplePosition, NoArray, PSet,
     XSampleVariables},
    {"gl_MaxSamplesOES", I, 1, EvqMaxSamples, NoArray, PMed, NoExt},
    {"gl_Layer", I, 1, 70, NoArray, PHigh, NoExt},
    {"gl_ViewportIndex", I, 1, 71, NoArray, PSet, NoExt},
    {"gl_SampleMaskIn", I, 1, EvqSampleMaskIn, 1, PHigh, XSampleVariables},
    // Unlike gl_SampleMaskIn, usable without the extension.
    {"gl_SampleMaskInOES", I, 1, EvqSampleMaskIn, 1, PHigh, NoExt},
    {"gl_SampleMask", I, 1, EvqSampleMask, 1, PHigh, XSampleVariables},
    {"gl_SampleMaskOES", I, 1, EvqSampleMask, 1, PHigh, XSampleVariables},
    {"gl_HelperInvocation", B, 1, EvqHelperInvocation, NoArray, PSet, NoExt},
    {"gl_LastFragStencilARM", I, 1, EvqLastFragStencilARM, NoArray, PLow,
     XFetchDepthStencil},
    {"gl_LastFragDepthARM", F, 1, EvqLastFragDepthARM, NoArray, PHigh,
     XFetchDepthStencil},
    {"gl_ClipDistance", F, 1, 67, Unsized, PHigh, XClipCull},
    {"gl_CullDistance", F, 1, 68, Unsized, PHigh, XClipCull},
    {"gl_VRSPosition", F, 4, EvqVRSPosition, NoArray, PMed, NoExt},
    {"gl_GranularityEXTVXT", F, 1, 73, NoArray, PHigh, NoExt},
    {"gl_MaxLengthSquareEXTVXT", F, 1, 74, NoArray, PHigh, NoExt},
};

// gl_VRSPosition has another qualifier and a higher precision here than in the fragment table, so
// the name alone does not identify the built-in; the stage matters too.
const VarEntry Essl3Vertex[] = {
    {"gl_VertexID", I, 1, EvqVertexID, NoArray, PSet, NoExt},
    {"gl_InstanceID", I, 1, EvqInstanceID, NoArray, PSet, NoExt},
    {"gl_DrawIDARB", I, 1, EvqDrawIDARB, NoArray, PSet, XDrawParameters},
    {"gl_BaseVertexARB", I, 1, EvqBaseVertexARB, NoArray, PSet,
     XDrawParameters},
    {"gl_BaseInstanceARB", I, 1, EvqBaseInstanceARB, NoArray, PSet,
     XDrawParameters},
    {"gl_VRSPosition", F, 4, 82, NoArray, PHigh, NoExt},
    {"gl_FocalPointEXTVXT", F, 2, 34, NoArray, PHigh, NoExt},
    {"gl_ScaleFactorEXTVXT", F, 1, 35, NoArray, PHigh, NoExt},
};

// Both primitive ids exist in this stage: gl_PrimitiveIDIn has the input code and gl_PrimitiveID
// the separate code EvqPrimitiveID. In the fragment and tessellation tables the name
// gl_PrimitiveID carries the input code instead.
const VarEntry Essl3Geometry[] = {
    {"gl_PrimitiveIDIn", I, 1, EvqPrimitiveIDIn, NoArray, PHigh, NoExt},
    {"gl_InvocationID", I, 1, 42, NoArray, PSet, NoExt},
    {"gl_PrimitiveID", I, 1, EvqPrimitiveID, NoArray, PHigh, NoExt},
    {"gl_Layer", I, 1, EvqLayer, NoArray, PHigh, NoExt},
    {"gl_ViewportIndex", I, 1, EvqViewportIndex, NoArray, PSet, NoExt},
};

// The two bounding box names share code 96 and an array of two four-component vectors, but only
// the EXT name asks for an extension. gl_InvocationID uses the same code as in the geometry table.
const VarEntry Essl3TessControl[] = {
    {"gl_PatchVerticesIn", I, 1, EvqPatchVerticesIn, NoArray, PSet, NoExt},
    {"gl_PrimitiveID", I, 1, EvqPrimitiveIDIn, NoArray, PHigh, NoExt},
    {"gl_InvocationID", I, 1, 42, NoArray, PSet, NoExt},
    {"gl_TessLevelOuter", F, 1, EvqTessLevelOuter, 4, PHigh, NoExt},
    {"gl_TessLevelInner", F, 1, EvqTessLevelInner, 2, PHigh, NoExt},
    {"gl_BoundingBoxEXT", F, 4, 96, 2, PHigh, XBoundingBox},
    {"gl_BoundingBox", F, 4, 96, 2, PHigh, NoExt},
};

// The tessellation levels keep the qualifiers and the array sizes 4 and 2 of the control table, so
// both stages describe them alike.
const VarEntry Essl3TessEvaluation[] = {
    {"gl_PrimitiveID", I, 1, EvqPrimitiveIDIn, NoArray, PHigh, NoExt},
    {"gl_TessCoord", F, 3, EvqTessCoord, NoArray, PSet, NoExt},
    {"gl_PatchVerticesIn", I, 1, EvqPatchVerticesIn, NoArray, PSet, NoExt},
    {"gl_TessLevelOuter", F, 1, EvqTessLevelOuter, 4, PHigh, NoExt},
    {"gl_TessLevelInner", F, 1, EvqTessLevelInner, 2, PHigh, NoExt},
};

// Every row fixes high precision, so the high and medium sets hold identical compute variables.
const VarEntry Essl3Compute[] = {
    {"gl_NumWorkGroups", U, 3, EvqNumWorkGroups, NoArray, PHigh, NoExt},
    {"gl_WorkGroupSize", U, 3, EvqWorkGroupSize, NoArray, PHigh, NoExt},
    {"gl_LocalGroupSize", U, 3, EvqLocalGroupSize, NoArray, PHigh, NoExt},
    {"gl_WorkGroupID", U, 3, EvqWorkGroupID, NoArray, PHigh, NoExt},
    {"gl_LocalInvocationID", U, 3, EvqLocalInvocationID, NoArray, PHigh, NoExt},
    {"gl_GlobalInvocationID", U, 3, EvqGlobalInvocationID, NoArray, PHigh,
     NoExt},
    {"gl_LocalInvocationIndex", U, 1, EvqLocalInvocationIndex, NoArray, PHigh,
     NoExt},
};

const VarEntry Essl1Fragment[] = {
    {"gl_LastFragStencilARM", I, 1, EvqLastFragStencilARM, NoArray, PLow,
     XFetchDepthStencil},
    {"gl_LastFragDepthARM", F, 1, EvqLastFragDepthARM, NoArray, PMed,
     XFetchDepthStencil},
    {"gl_FrontFacing", B, 1, EvqFace, NoArray, PSet, NoExt},
    {"gl_FragCoord", F, 4, EvqFragCoord, NoArray, PHigh, NoExt},
    {"gl_FragColor", F, 4, EvqFragColor, NoArray, PSet, NoExt},
    {"gl_SecondaryFragColorEXT", F, 4, EvqSecondaryFragColorEXT, NoArray, PSet,
     XBlendFuncExtended},
    {"gl_FragDepthEXT", F, 1, EvqFragDepthEXT, NoArray, PNone, XFragDepth},
    {"gl_FramebufferClockVORX", U, 2, EvqFramebufferClockVORX, NoArray, PHigh,
     XFramebufferClock},
};

// gl_FramebufferClockVORX is repeated in both ESSL 1.00 stage tables because that initializer
// fills no common list, whereas the ESSL 3.x tables hold it once among the common rows.
const VarEntry Essl1Vertex[] = {
    {"gl_Position", F, 4, EvqPosition, NoArray, PHigh, NoExt},
    {"gl_PointSize", F, 1, EvqPointSize, NoArray, PHigh, NoExt},
    {"gl_FramebufferClockVORX", U, 2, EvqFramebufferClockVORX, NoArray, PHigh,
     XFramebufferClock},
};

// Row 9 gives 1 << 9 = 512. The cast to 64 bits has to come before the shift, since rows such as
// 33, 35 and 38 lie beyond a 32-bit word.
uint64_t extensionMask(int8_t Row) { return Row < 0 ? 0 : uint64_t(1) << Row; }

// A variable from the current pool; the name text is referenced, not
// copied.
TSlVariable *makeVariable(llvm::StringRef Name, uint32_t Basic, int Size,
                          uint32_t Qualifier, int Array, uint32_t Precision,
                          uint64_t Extensions) {
  // The last constructor argument says whether the type is an array, and the size is set
  // separately afterwards. An Array of 0 passes both tests and gives an array type whose size is
  // 0.
  TSlType T(Basic, Qualifier, Size, false, Array >= 0);
  if (Array >= 0)
    T.setArraySize(Array);
  // Both precision fields get the same code, so neither is left at its default.
  T.setPrecision(Precision);
  T.setSecondPrecision(Precision);
  auto *V = new TSlVariable(Name, T);
  V->setRequiredExtensions(Extensions);
  return V;
}

template <class List>
void fill(List &L, llvm::ArrayRef<VarEntry> Entries, uint32_t SetPrecision) {
  // Appends to the list, so filling the same set twice would double its symbols. With a set
  // precision of 2, gl_PointCoord becomes medium while gl_FragCoord, which names its own
  // precision, stays high. No unique id is given here, since ids belong to a compile's table.
  for (const VarEntry &E : Entries) {
    uint32_t P = E.precision == PSet ? SetPrecision : E.precision;
    TSlVariable *V = makeVariable(E.name, E.basic, E.size, E.qualifier, E.array,
                                  P, extensionMask(E.ext));
    L.push_back(V);
  }
}

// The stage lists' symbols are shared by every compile of the context: a
// compile that must change one changes a clone.
template <class List> void markStageBuiltIns(List &L) {
  // Works on what the list holds at the time of the call, so it must follow fill.
  for (TSlVariable *V : L)
    V->setSharedBuiltIn(true);
}

// The one way variables get into a table in this file. Symbols from a set are the same objects in
// each compile, so their id is overwritten by the table that inserts them and is meaningful for
// that table alone. The symbol is returned as passed in.
TSlVariable *declareFresh(TSlSymbolTable &Table, TSlVariable *V) {
  V->setUniqueId(Table.nextUniqueId());
  Table.getInnermostLevel()->insert(V);
  return V;
}

// The operator codes of the vendor functions of kinds 6 and 7.
void relateVendorFunctions(TSlSymbolTable &Table) {
  // Codes are attached by function name in the table's built-in level, not in the innermost level
  // that receives the variables. The table is static, so it is built once and shared by all calls.
  static const struct {
    const char *name;
    int32_t op;
  } Vendor[] = {{"itof", 157},      {"ftoi", 158},        {"skipPixels", 159},
                {"readInput", 160}, {"writePixel", 161},  {"bitmapLSB", 162},
                {"bitmapMSB", 163}, {"writeOutput", 164}, {"readPixel", 165}};
  for (const auto &E : Vendor)
    Table.getBuiltInLevel()->setOperatorByName(E.name, E.op);
}

} // namespace

// The pointer refers to a list inside the set and is valid as long as the set is. Stages run from
// 0 to 5; any other number gives null, which the caller has to test before use.
const llvm::SmallVectorImpl<TSlVariable *> *
TBuiltInVariableSet::stageList(uint32_t Stage) const {
  switch (Stage) {
  case 0:
    return &vertex;
  case 1:
    return &fragment;
  case 2:
    return &geometry;
  case 3:
    return &tessControl;
  case 4:
    return &tessEvaluation;
  case 5:
    return &compute;
  default:
    return nullptr;
  }
}

// The precision reaches only rows marked PSet, so two sets built with different values differ in
// those rows alone. Filling comes first because the marking below walks the finished lists.
void initializeBuiltInVariablesESSL3(TBuiltInVariableSet &Set,
                                     uint32_t Precision) {
  fill(Set.common, Essl3Common, Precision);
  fill(Set.fragment, Essl3Fragment, Precision);
  fill(Set.vertex, Essl3Vertex, Precision);
  fill(Set.geometry, Essl3Geometry, Precision);
  fill(Set.tessControl, Essl3TessControl, Precision);
  fill(Set.tessEvaluation, Essl3TessEvaluation, Precision);
  fill(Set.compute, Essl3Compute, Precision);
  // The common list keeps the flag clear.
  markStageBuiltIns(Set.fragment);
  markStageBuiltIns(Set.vertex);
  markStageBuiltIns(Set.geometry);
  markStageBuiltIns(Set.tessControl);
  markStageBuiltIns(Set.tessEvaluation);
  markStageBuiltIns(Set.compute);
}

void initializeBuiltInVariablesESSL1(TBuiltInVariableSet &Set,
                                     uint32_t Precision) {
  // The common list stays empty for ESSL 1.00.
  fill(Set.fragment, Essl1Fragment, Precision);
  fill(Set.vertex, Essl1Vertex, Precision);
  // The output location and dual-source index the code generator reads.
  for (TSlVariable *V : Set.fragment) {
    uint32_t Q = V->getType().getQualifier();
    // Word 4 is 0 for both outputs; word 9 is 0 for gl_FragColor and 1 for
    // gl_SecondaryFragColorEXT. The two data arrays get the same pair of words when they are
    // created per compile, so the four must be kept in step.
    if (Q == EvqFragColor || Q == EvqSecondaryFragColorEXT) {
      V->getType().setAuxWord4(0);
      V->getType().setAuxWord9(Q == EvqSecondaryFragColorEXT);
    }
  }
  // The types are changed before the symbols are marked as shared, which keeps to the rule that a
  // shared symbol is not altered in place.
  markStageBuiltIns(Set.fragment);
  markStageBuiltIns(Set.vertex);
}

// Builds all four sets up front, with 3 for high and 2 for medium precision. The symbols come from
// the pool that is current at this moment, so that pool has to live as long as the tables do.
TBuiltInVariableTables::TBuiltInVariableTables() {
  initializeBuiltInVariablesESSL3(Sets[Essl3High], 3);
  initializeBuiltInVariablesESSL3(Sets[Essl3Medium], 2);
  initializeBuiltInVariablesESSL1(Sets[Essl1High], 3);
  initializeBuiltInVariablesESSL1(Sets[Essl1Medium], 2);
}

void insertBuiltInVariableList(TSlSymbolTable &Table,
                               const llvm::SmallVectorImpl<TSlVariable *> &L) {
  // List order decides the order of the unique ids.
  for (TSlVariable *V : L)
    declareFresh(Table, V);
}

void insertBuiltInVariablesESSL1(uint32_t Kind, TSlSymbolTable &Table,
                                 uint32_t Precision,
                                 const TBuiltInVariableSet &Set) {
  // The limits are read while the variables are created, so they must be set before this call;
  // later changes do not resize the arrays.
  TBuiltInResources &R = getBuiltInResources();
  insertBuiltInVariableList(Table, Set.common);

  // Kinds 6 and 7 get operator codes for their functions and no stage variables, 1 is fragment and
  // 0 is vertex.
  switch (Kind) {
  case 6:
  case 7:
    relateVendorFunctions(Table);
    return;
  case 1: {
    insertBuiltInVariableList(Table, Set.fragment);
    // An array of eight four-component vectors, fixed at medium precision whatever Precision says,
    // and tied to the framebuffer fetch extension through bit 20 of the mask.
    TSlVariable *Last =
        makeVariable("gl_LastFragData", EbtFloat, 4, 64, 8, EbpMedium,
                     extensionMask(XFramebufferFetch));
    // Set on a variable made for this compile, so no symbol of the shared set is touched.
    Last->setFragInOut(true);
    declareFresh(Table, Last);

    // The array length is the draw buffer limit: a limit of 4 gives gl_FragData[4]. This is why
    // the variable cannot sit in a set that is built once per context.
    TSlVariable *Data = makeVariable("gl_FragData", EbtFloat, 4, EvqFragData,
                                     R.limits[EblMaxDrawBuffers], Precision, 0);
    Data->getType().setAuxWord4(0);
    Data->getType().setAuxWord9(0);
    declareFresh(Table, Data);

    TSlVariable *Secondary = makeVariable(
        "gl_SecondaryFragDataEXT", EbtFloat, 4, EvqSecondaryFragDataEXT,
        R.limits[EblMaxDualSourceDrawBuffersEXT], Precision,
        extensionMask(XBlendFuncExtended));
    Secondary->getType().setAuxWord4(0);
    // The 1 sets this array apart from gl_FragData, which has 0 in the same word and the same 0 in
    // word 4.
    Secondary->getType().setAuxWord9(1);
    declareFresh(Table, Secondary);
    return;
  }
  case 0:
    insertBuiltInVariableList(Table, Set.vertex);
    return;
  // The common list has already been inserted when this is reached, unlike in
  // InitializeVendorBuiltIns, which looks at the stage first.
  default:
    LLVMAssert("no ESSL 1.00 built-in variables for this shader kind",
               VGLC_INITIALIZE_PATH, __LINE__);
  }
}

void InitializeVendorBuiltIns(uint32_t Stage, TSlSymbolTable &Table,
                              const TBuiltInVariableSet &Set,
                              uint32_t Precision) {
  // The stage is checked before anything is inserted.
  const llvm::SmallVectorImpl<TSlVariable *> *L = Set.stageList(Stage);
  VGLC_INITIALIZE_ASSERT(L, "no built-in variables for this stage");
  insertBuiltInVariableList(Table, Set.common);
  insertBuiltInVariableList(Table, *L);
  // The two Vulkan names are added next to gl_VertexID and gl_InstanceID from the vertex list and
  // do not replace them. They are created per compile because they depend on the table's target,
  // and they take the Precision argument, not that of the set.
  if (Stage == 0 && Table.isVulkan()) {
    declareFresh(Table, makeVariable("gl_VertexIndex", EbtInt, 1,
                                     EvqVertexIndex, -1, Precision, 0));
    declareFresh(Table, makeVariable("gl_InstanceIndex", EbtInt, 1,
                                     EvqInstanceIndex, -1, Precision, 0));
  }
}

// The ESSL 1.00 fragment table has no row for this name, so it is declared on its own. It gets the
// general varying input qualifier here, while the ESSL 3.x row uses code 40.
void InitializePointCoord(TSlSymbolTable &Table, uint32_t Precision) {
  declareFresh(Table, makeVariable("gl_PointCoord", EbtFloat, 2, EvqVaryingIn,
                                   -1, Precision, 0));
}

// Builds a struct of three floats, then declares the struct's name and a uniform of that type.
// Everything is created anew for each call, so nothing is shared between compiles.
void InitializeDepthRange(TSlSymbolTable &Table, TParseContext &Context) {
  // The list is constructed in place in pool memory, so it is released with the pool and must not
  // be deleted.
  void *MemberStorage = GetGlobalPoolAllocator().allocate(sizeof(TTypeList));
  VGLC_INITIALIZE_ASSERT(MemberStorage, "no pool memory for a member list");
  auto *Members = new (MemberStorage) TTypeList();
  // The order near, far, diff fixes the member positions, so it has to stay as it is for anything
  // that addresses members by index.
  for (const char *Name : {"near", "far", "diff"}) {
    auto *T = new TSlType(EbtFloat, EvqUniform, 1);
    T->setPrecision(EbpHigh);
    // A member without a name still keeps its place.
    T->setNameB(Name, std::strlen(Name));
    Members->push_back({T, 0});
  }

  TSlType Struct(EbtStruct, EvqUniform, 1);
  // The struct type refers to the member list by pointer, so the list is filled before and has to
  // outlive the type, which the pool provides.
  Struct.setStruct(Members);
  Struct.setPrecision(EbpHigh);
  Struct.setSecondPrecision(EbpHigh);
  // On a failed pool string the pool-string routine has logged it and the
  // struct stays without a name.
  Struct.setNameA("gl_DepthRangeParameters", 23);

  // The type name is declared first and so takes the lower unique id. The extra true argument sets
  // this symbol apart from gl_DepthRange, which is built from the same struct type without it.
  declareFresh(Table, new TSlVariable("gl_DepthRangeParameters", Struct, true));
  auto *Range = new TSlVariable("gl_DepthRange", Struct);
  // The kind is set before the variable enters the table, so a lookup never finds it without one.
  Range->setVariableKind(EvkDefaultUniform);
  declareFresh(Table, Range);
  // Only the variable joins the context's interface list; the type name does not. The list holds
  // the same object as the symbol table, so a change made through either is seen by both.
  Context.interfaceVariables.push_back(Range);
}
