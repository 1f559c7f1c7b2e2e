//===- InitializeTexture.cpp - Texture lookup families declared lazily ----===//
//
// One declarer per texture lookup family, and the instance table the lazy
// declaration walks: for every sampler type a family supports, the operator
// code of that exact combination and the coordinate, offset and gradient
// sizes of the sampler's shape. Every overload of one instance shares its
// operator code; none carries a precision.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/BuiltInDeclarers.h"
#include "gl_parser/MachineIndependent/Initialize.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include <cstring>

//===----------------------------------------------------------------------===//
// Building one overload
//===----------------------------------------------------------------------===//

TSlFunction *makeBuiltInFunction(const char *Name, uint32_t ReturnBasic,
                                 int ReturnSize, int32_t Op,
                                 std::initializer_list<TBuiltInParam> Params,
                                 uint64_t Extensions) {
  // Builds the function but does not insert it. The caller finishes the job with
  // insertEagerBuiltIn or put, and may still append parameters before that, as declareTexelFetch
  // does.
  auto *F =
      new TSlFunction(Name, TSlType(ReturnBasic, EvqTemporary, ReturnSize));
  F->reserveParameters(Params.size());
  for (const TBuiltInParam &P : Params) {
    // A type object of its own for each parameter, so the same TBuiltInParam can describe
    // parameters of many functions without linking them.
    auto *T = new TSlType(P.basic, P.qualifier, P.size);
    // An arraySize of 0 leaves the parameter a plain scalar or vector. In this part only the
    // offsets of textureGatherOffsets ask for an array, of size 4.
    if (P.arraySize > 0)
      T->setArray(true, P.arraySize);
    F->addParameter({P.name, static_cast<uint32_t>(std::strlen(P.name)), T});
  }
  F->setBuiltInOp(Op);
  // Set even when the mask is 0, which stands for no requirement.
  F->setRequiredExtensions(Extensions);
  return F;
}

// The id is set before the function enters the level. Insertion goes to the innermost level at the
// time of the call, so the caller must have the intended level on top; the lazy path asks for the
// built-in level by name instead.
void insertEagerBuiltIn(TSlSymbolTable &Table, TSlFunction *F) {
  F->setUniqueId(Table.nextUniqueId());
  Table.getInnermostLevel()->insert(F);
}

namespace {

// Masks for bits 16 and 40. The second needs the 64-bit operand, since bit 40 lies outside a
// 32-bit integer.
constexpr uint64_t ExtGpuShader5 = uint64_t(1) << 16;
constexpr uint64_t ExtYuvTextureGather = uint64_t(1) << 40;

// Inserts a lazily declared overload: no unique id.
void put(TSlSymbolTableLevel &Level, TSlFunction *F, int OffsetParam = -1,
         bool NonConstantOffset = false) {
  // The index counts from 0 with the sampler as parameter 0, and -1 means the function has no
  // offset. It is passed by hand, so moving the offset in a parameter list means changing the
  // index at that call.
  if (OffsetParam >= 0)
    F->setConstantOffsetParam(OffsetParam);
  // Set for the textureGatherOffset and textureGatherOffsets forms only; the other offset families
  // record the index without this flag.
  if (NonConstantOffset)
    F->setNonConstantOffsetFlag(1);
  Level.insert(F);
}

TBuiltInParam sampler(uint32_t S) { return {"sampler", S, 1}; }
TBuiltInParam coord(int N) { return {"coord", EbtFloat, N}; }
// Texel fetches address texels by integer position, so they use this in place of the float
// coordinate. The parameter name is the same.
TBuiltInParam icoord(int N) { return {"coord", EbtInt, N}; }
TBuiltInParam offset(int N) { return {"offset", EbtInt, N}; }
TBuiltInParam floatParam(const char *Name) { return {Name, EbtFloat, 1}; }
TBuiltInParam intParam(const char *Name) { return {Name, EbtInt, 1}; }

} // namespace

//===----------------------------------------------------------------------===//
// The declarers
//===----------------------------------------------------------------------===//

void declareTextureSize(uint32_t Sampler, int32_t Op, int ResultSize,
                        TSlSymbolTableLevel &Level, bool HasLod) {
  // Multisample and buffer samplers have no lod in the instance table and get
  // textureSize(sampler). The other rows get the two-argument form, and only that form.
  if (HasLod)
    put(Level, makeBuiltInFunction("textureSize", EbtInt, ResultSize, Op,
                                   {sampler(Sampler), intParam("lod")}));
  else
    put(Level, makeBuiltInFunction("textureSize", EbtInt, ResultSize, Op,
                                   {sampler(Sampler)}));
}

// The forms that the plain and the projective families share; only the
// function name differs.
static void declareOffsetForms(const char *Name, uint32_t Sampler,
                               uint32_t Result, int32_t Op, int ResultSize,
                               int CoordSize, int OffsetSize,
                               TSlSymbolTableLevel &Level) {
  // Sampler is 0 and coordinate is 1, so the offset has index 2. The bias in the second form comes
  // after the offset, which is why both calls pass the same index.
  put(Level,
      makeBuiltInFunction(
          Name, Result, ResultSize, Op,
          {sampler(Sampler), coord(CoordSize), offset(OffsetSize)}),
      2);
  put(Level,
      makeBuiltInFunction(Name, Result, ResultSize, Op,
                          {sampler(Sampler), coord(CoordSize),
                           offset(OffsetSize), floatParam("bias")}),
      2);
}

// Serves textureLod and textureProjLod. The two differ in the name and in the coordinate size that
// the caller passes.
static void declareLodForm(const char *Name, uint32_t Sampler, uint32_t Result,
                           int32_t Op, int ResultSize, int CoordSize,
                           TSlSymbolTableLevel &Level) {
  put(Level, makeBuiltInFunction(
                 Name, Result, ResultSize, Op,
                 {sampler(Sampler), coord(CoordSize), floatParam("lod")}));
}

// The lod stands between coordinate and offset, which moves the offset to index 3, one further
// than in the forms with a bias.
static void declareLodOffsetForm(const char *Name, uint32_t Sampler,
                                 uint32_t Result, int32_t Op, int ResultSize,
                                 int CoordSize, int OffsetSize,
                                 TSlSymbolTableLevel &Level) {
  put(Level,
      makeBuiltInFunction(Name, Result, ResultSize, Op,
                          {sampler(Sampler), coord(CoordSize),
                           floatParam("lod"), offset(OffsetSize)}),
      3);
}

// Both gradients have GradSize components, which can be fewer than the coordinate has: a 2D array
// is sampled with 3 coordinates but takes gradients of 2, as the layer has no derivative.
static void declareGradForm(const char *Name, uint32_t Sampler, uint32_t Result,
                            int32_t Op, int ResultSize, int CoordSize,
                            int GradSize, TSlSymbolTableLevel &Level) {
  put(Level, makeBuiltInFunction(Name, Result, ResultSize, Op,
                                 {sampler(Sampler),
                                  coord(CoordSize),
                                  {"dx", EbtFloat, GradSize},
                                  {"dy", EbtFloat, GradSize}}));
}

// Sampler, coordinate, dx and dy take indexes 0 to 3, so the offset is number 4.
static void declareGradOffsetForm(const char *Name, uint32_t Sampler,
                                  uint32_t Result, int32_t Op, int ResultSize,
                                  int CoordSize, int GradSize, int OffsetSize,
                                  TSlSymbolTableLevel &Level) {
  put(Level,
      makeBuiltInFunction(Name, Result, ResultSize, Op,
                          {sampler(Sampler),
                           coord(CoordSize),
                           {"dx", EbtFloat, GradSize},
                           {"dy", EbtFloat, GradSize},
                           offset(OffsetSize)}),
      4);
}

void declareTexture(uint32_t Sampler, uint32_t Result, int32_t Op,
                    int ResultSize, int CoordSize, TSlSymbolTableLevel &Level) {
  put(Level, makeBuiltInFunction("texture", Result, ResultSize, Op,
                                 {sampler(Sampler), coord(CoordSize)}));
  // ESSL has no bias lookup for a shadow 2D array, so that sampler gets one overload and the
  // others get two.
  if (Sampler != EbtSampler2DArrayShadow)
    put(Level, makeBuiltInFunction(
                   "texture", Result, ResultSize, Op,
                   {sampler(Sampler), coord(CoordSize), floatParam("bias")}));
}

void declareTextureOffset(uint32_t Sampler, uint32_t Result, int32_t Op,
                          int ResultSize, int CoordSize, int OffsetSize,
                          TSlSymbolTableLevel &Level) {
  declareOffsetForms("textureOffset", Sampler, Result, Op, ResultSize,
                     CoordSize, OffsetSize, Level);
}

// Called once for each projective coordinate size of a sampler. For EbtSampler2D, with sizes 3 and
// 4, this gives four overloads in two calls, all with operator 259.
void declareTextureProj(uint32_t Sampler, uint32_t Result, int32_t Op,
                        int ResultSize, int CoordSize,
                        TSlSymbolTableLevel &Level) {
  put(Level, makeBuiltInFunction("textureProj", Result, ResultSize, Op,
                                 {sampler(Sampler), coord(CoordSize)}));
  put(Level, makeBuiltInFunction(
                 "textureProj", Result, ResultSize, Op,
                 {sampler(Sampler), coord(CoordSize), floatParam("bias")}));
}

void declareTextureProjOffset(uint32_t Sampler, uint32_t Result, int32_t Op,
                              int ResultSize, int CoordSize, int OffsetSize,
                              TSlSymbolTableLevel &Level) {
  declareOffsetForms("textureProjOffset", Sampler, Result, Op, ResultSize,
                     CoordSize, OffsetSize, Level);
}

void declareTextureLod(uint32_t Sampler, uint32_t Result, int32_t Op,
                       int ResultSize, int CoordSize,
                       TSlSymbolTableLevel &Level) {
  declareLodForm("textureLod", Sampler, Result, Op, ResultSize, CoordSize,
                 Level);
}

void declareTextureLodOffset(uint32_t Sampler, uint32_t Result, int32_t Op,
                             int ResultSize, int CoordSize, int OffsetSize,
                             TSlSymbolTableLevel &Level) {
  declareLodOffsetForm("textureLodOffset", Sampler, Result, Op, ResultSize,
                       CoordSize, OffsetSize, Level);
}

void declareTextureProjLod(uint32_t Sampler, uint32_t Result, int32_t Op,
                           int ResultSize, int CoordSize,
                           TSlSymbolTableLevel &Level) {
  declareLodForm("textureProjLod", Sampler, Result, Op, ResultSize, CoordSize,
                 Level);
}

void declareTextureProjLodOffset(uint32_t Sampler, uint32_t Result, int32_t Op,
                                 int ResultSize, int CoordSize, int OffsetSize,
                                 TSlSymbolTableLevel &Level) {
  declareLodOffsetForm("textureProjLodOffset", Sampler, Result, Op, ResultSize,
                       CoordSize, OffsetSize, Level);
}

void declareTexelFetch(uint32_t Sampler, uint32_t Result, int32_t Op,
                       int ResultSize, int CoordSize,
                       TSlSymbolTableLevel &Level, bool HasLod,
                       bool HasSample) {
  // Built with the two parameters that all fetches share; the third is appended below before put
  // inserts the function.
  TSlFunction *F = makeBuiltInFunction("texelFetch", Result, ResultSize, Op,
                                       {sampler(Sampler), icoord(CoordSize)});
  // One int type serves whichever trailing parameter is wanted. No instance sets both flags:
  // multisample samplers take a sample, buffer samplers take neither, and the remaining kinds take
  // a lod.
  auto *I = new TSlType(EbtInt, EvqIn, 1);
  if (HasLod)
    F->addParameter({"lod", 3, I});
  if (HasSample)
    F->addParameter({"sample", 6, I});
  put(Level, F);
}

// The lod is unconditional here. This fits the tables, where a nonzero fetchOffset operator occurs
// only with sampler kinds that fetch with a lod.
void declareTexelFetchOffset(uint32_t Sampler, uint32_t Result, int32_t Op,
                             int ResultSize, int CoordSize, int OffsetSize,
                             TSlSymbolTableLevel &Level) {
  put(Level,
      makeBuiltInFunction("texelFetchOffset", Result, ResultSize, Op,
                          {sampler(Sampler), icoord(CoordSize), intParam("lod"),
                           offset(OffsetSize)}),
      3);
}

void declareTextureGrad(uint32_t Sampler, uint32_t Result, int32_t Op,
                        int ResultSize, int CoordSize, int GradSize,
                        TSlSymbolTableLevel &Level) {
  declareGradForm("textureGrad", Sampler, Result, Op, ResultSize, CoordSize,
                  GradSize, Level);
}

void declareTextureGradOffset(uint32_t Sampler, uint32_t Result, int32_t Op,
                              int ResultSize, int CoordSize, int GradSize,
                              int OffsetSize, TSlSymbolTableLevel &Level) {
  declareGradOffsetForm("textureGradOffset", Sampler, Result, Op, ResultSize,
                        CoordSize, GradSize, OffsetSize, Level);
}

void declareTextureProjGrad(uint32_t Sampler, uint32_t Result, int32_t Op,
                            int ResultSize, int CoordSize, int GradSize,
                            TSlSymbolTableLevel &Level) {
  declareGradForm("textureProjGrad", Sampler, Result, Op, ResultSize, CoordSize,
                  GradSize, Level);
}

void declareTextureProjGradOffset(uint32_t Sampler, uint32_t Result, int32_t Op,
                                  int ResultSize, int CoordSize, int GradSize,
                                  int OffsetSize, TSlSymbolTableLevel &Level) {
  declareGradOffsetForm("textureProjGradOffset", Sampler, Result, Op,
                        ResultSize, CoordSize, GradSize, OffsetSize, Level);
}

// Used for samplers that are not shadow samplers; declareNamedInstance sends the shadow kinds to
// declareTextureGatherShadow. The second overload adds the component to gather.
void declareTextureGather(uint32_t Sampler, uint32_t Result, int32_t Op,
                          int ResultSize, int CoordSize,
                          TSlSymbolTableLevel &Level) {
  // Only the external YUV sampler needs an extension for gathering; for the other samplers the
  // mask is 0.
  uint64_t Ext =
      Sampler == EbtSamplerExternal2DY2YEXT ? ExtYuvTextureGather : 0;
  put(Level, makeBuiltInFunction("textureGather", Result, ResultSize, Op,
                                 {sampler(Sampler), coord(CoordSize)}, Ext));
  put(Level, makeBuiltInFunction(
                 "textureGather", Result, ResultSize, Op,
                 {sampler(Sampler), coord(CoordSize), intParam("comp")}, Ext));
}

// The reference value is a separate parameter here and not part of the coordinate. A 2D shadow
// sampler is thus gathered with 2 coordinates plus refZ, while its plain lookup takes 3
// coordinates.
void declareTextureGatherShadow(uint32_t Sampler, uint32_t Result, int32_t Op,
                                int ResultSize, int CoordSize,
                                TSlSymbolTableLevel &Level) {
  put(Level, makeBuiltInFunction(
                 "textureGather", Result, ResultSize, Op,
                 {sampler(Sampler), coord(CoordSize), floatParam("refZ")}));
}

void declareTextureGatherOffset(uint32_t Sampler, uint32_t Result, int32_t Op,
                                int ResultSize, int CoordSize, int OffsetSize,
                                TSlSymbolTableLevel &Level) {
  const char *N = "textureGatherOffset";
  // The offset has index 2 in this form and in the next, where comp follows it. In the third form
  // refZ comes first and pushes the offset to index 3.
  put(Level,
      makeBuiltInFunction(
          N, Result, ResultSize, Op,
          {sampler(Sampler), coord(CoordSize), offset(OffsetSize)}),
      2, true);
  put(Level,
      makeBuiltInFunction(N, Result, ResultSize, Op,
                          {sampler(Sampler), coord(CoordSize),
                           offset(OffsetSize), intParam("comp")}),
      2, true);
  put(Level,
      makeBuiltInFunction(N, Result, ResultSize, Op,
                          {sampler(Sampler), coord(CoordSize),
                           floatParam("refZ"), offset(OffsetSize)}),
      3, true);
}

void declareTextureGatherOffsets(uint32_t Sampler, uint32_t Result, int32_t Op,
                                 int ResultSize, int CoordSize, int OffsetSize,
                                 TSlSymbolTableLevel &Level) {
  const char *N = "textureGatherOffsets";
  // An array of four int vectors, one offset for each of the four texels gathered. The last two
  // initializers are the qualifier and the array size.
  TBuiltInParam Offsets{"offsets", EbtInt, OffsetSize, EvqIn, 4};
  put(Level,
      makeBuiltInFunction(N, Result, ResultSize, Op,
                          {sampler(Sampler), coord(CoordSize), Offsets},
                          ExtGpuShader5),
      2, true);
  put(Level,
      makeBuiltInFunction(
          N, Result, ResultSize, Op,
          {sampler(Sampler), coord(CoordSize), Offsets, intParam("comp")},
          ExtGpuShader5),
      2, true);
  // As in textureGatherOffset, refZ precedes the offsets, so the recorded index is 3 and not 2.
  put(Level,
      makeBuiltInFunction(
          N, Result, ResultSize, Op,
          {sampler(Sampler), coord(CoordSize), floatParam("refZ"), Offsets},
          ExtGpuShader5),
      3, true);
}

//===----------------------------------------------------------------------===//
// Instances
//===----------------------------------------------------------------------===//

namespace {

// Families in key order (key 84 + index).
enum Family : unsigned {
  // The order is fixed from two sides. declareTextureFamily turns a key into an enumerator by
  // subtracting 84, and the first nine enumerators also index the array a of SamplerInstance
  // directly. Inserting or moving one shifts both.
  FSize,
  FTexture,
  FOffset,
  FProj,
  FProjOffset,
  FLod,
  FLodOffset,
  FProjLod,
  FProjLodOffset,
  FFetch,
  FFetchOffset,
  FGrad,
  FGradOffset,
  FGather,
  FGatherOffset,
  FGatherOffsets,
  FProjGrad,
  FProjGradOffset,
  // Equals 18 and bounds the valid keys at 84 to 101; it has to stay last.
  NumFamilies
};

// One named sampler type: its shape and, per family, its operator code
// (0: the family has no overload for it). The codes are kept in the two
// groups the families are usually listed in.
struct SamplerInstance {
  uint32_t sampler;
  // Used for the plain, projective and gather forms as well as for fetches. textureSize ignores it
  // and returns int.
  uint32_t result; // basic type of sampling and fetch results
  bool shadow;     // sampling returns float, gathers vec4
  // Counts the layer and the shadow reference where they belong to the coordinate: a 2D array
  // shadow sampler needs 2 + 1 + 1 = 4.
  int p;           // coordinate of the plain, lod and grad forms
  // Each nonzero entry gives one round of overloads. EbtSampler2D has 3 and 4, EbtSampler3D only
  // 4, and cube samplers none.
  int proj[2];     // projective coordinate sizes (0: none)
  // Leaves out the shadow reference, which gathers take as refZ: 3 for the 2D array shadow
  // sampler, whose p is 4.
  int gatherP;
  // Size of the integer fetch coordinate, with the layer counted: 3 for a 2D array. It is 0 in
  // rows without a fetch operator and is then not read.
  int fetchP;
  // Leaves out the layer, since an offset moves only within one: 2 for a 2D array.
  int offset;
  int grad;
  // Cube samplers report 2 sizes although they are sampled with 3 coordinates, and cube arrays
  // report 3 because the layer count is added.
  int sizeResult;
  bool sizeLod;
  bool fetchLod;
  bool fetchSample;
  // size, texture, offset, proj, projOffset, lod, lodOffset, projLod,
  // projLodOffset
  int16_t a[9];
  // fetch, fetchOffset, grad, gradOffset, projGrad, projGradOffset, gather,
  // gatherOffset, gatherOffsets
  int16_t b[9];
};

// Short names for the result column of the tables below. declareOneDInstance uses F again as the
// result type of its sampling forms.
constexpr uint32_t F = EbtFloat, I = EbtInt, U = EbtUint;

// A zero operator decides that an overload is absent, whatever the sizes in the row say. In the
// EbtSampler2DArray row, a[3] is 0, so textureProj is not declared, while a[1] gives texture
// operator 364 with a coordinate of 3. The codes of the float 2D, 3D and cube rows recur in the
// ESSL 1.00 initializers: 243 serves both texture and texture2D.
const SamplerInstance Samplers[] = {
    // clang-format off
    {EbtSampler2D, F, false, 2, {3, 4}, 2, 2, 2, 2, 2, true, true, false,
     {214, 243, 282, 259, 347, 271, 348, 346, 349},
     {342, 345, 488, 466, 489, 481, 288, 291, 294}},
    {EbtISampler2D, I, false, 2, {3, 4}, 2, 2, 2, 2, 2, true, true, false,
     {215, 244, 283, 260, 354, 272, 355, 353, 356},
     {350, 352, 452, 467, 477, 482, 289, 292, 295}},
    {EbtUSampler2D, U, false, 2, {3, 4}, 2, 2, 2, 2, 2, true, true, false,
     {216, 245, 284, 261, 361, 273, 362, 360, 363},
     {357, 359, 453, 468, 478, 483, 290, 293, 296}},
    {EbtSampler3D, F, false, 3, {4, 0}, 0, 3, 3, 3, 3, true, true, false,
     {217, 386, 398, 389, 416, 390, 426, 391, 433},
     {437, 446, 490, 469, 491, 484, 0, 0, 0}},
    {EbtISampler3D, I, false, 3, {4, 0}, 0, 3, 3, 3, 3, true, true, false,
     {218, 387, 399, 392, 417, 393, 427, 394, 434},
     {438, 447, 454, 470, 479, 485, 0, 0, 0}},
    {EbtUSampler3D, U, false, 3, {4, 0}, 0, 3, 3, 3, 3, true, true, false,
     {219, 388, 400, 395, 418, 396, 428, 397, 435},
     {439, 448, 455, 471, 480, 486, 0, 0, 0}},
    {EbtSamplerCube, F, false, 3, {0, 0}, 3, 0, 0, 3, 2, true, true, false,
     {220, 401, 0, 0, 0, 404, 0, 0, 0},
     {0, 0, 492, 0, 0, 0, 410, 0, 0}},
    {EbtISamplerCube, I, false, 3, {0, 0}, 3, 0, 0, 3, 2, true, true, false,
     {221, 402, 0, 0, 0, 405, 0, 0, 0},
     {0, 0, 456, 0, 0, 0, 411, 0, 0}},
    {EbtUSamplerCube, U, false, 3, {0, 0}, 3, 0, 0, 3, 2, true, true, false,
     {222, 403, 0, 0, 0, 406, 0, 0, 0},
     {0, 0, 457, 0, 0, 0, 412, 0, 0}},
    {EbtSampler2DShadow, F, true, 3, {4, 0}, 2, 0, 2, 2, 2, true, true, false,
     {227, 371, 377, 374, 419, 375, 429, 376, 436},
     {0, 0, 493, 472, 494, 487, 382, 378, 380}},
    {EbtSamplerCubeShadow, F, true, 4, {0, 0}, 3, 0, 0, 3, 2, true, true, false,
     {228, 372, 0, 0, 0, 0, 0, 0, 0},
     {0, 0, 461, 0, 0, 0, 384, 0, 0}},
    {EbtSampler2DArray, F, false, 3, {0, 0}, 3, 3, 2, 2, 3, true, true, false,
     {229, 364, 285, 0, 0, 420, 430, 0, 0},
     {440, 449, 462, 473, 0, 0, 297, 300, 303}},
    {EbtISampler2DArray, I, false, 3, {0, 0}, 3, 3, 2, 2, 3, true, true, false,
     {230, 365, 286, 0, 0, 421, 431, 0, 0},
     {441, 450, 463, 474, 0, 0, 298, 301, 304}},
    {EbtUSampler2DArray, U, false, 3, {0, 0}, 3, 3, 2, 2, 3, true, true, false,
     {231, 366, 287, 0, 0, 422, 432, 0, 0},
     {442, 451, 464, 475, 0, 0, 299, 302, 305}},
    {EbtSampler2DArrayShadow, F, true, 4, {0, 0}, 3, 0, 2, 2, 3, true, true,
     false,
     {232, 373, 0, 0, 0, 0, 0, 0, 0},
     {0, 0, 465, 476, 0, 0, 383, 379, 381}},
    {EbtSamplerCubeArray, F, false, 4, {0, 0}, 4, 0, 0, 3, 3, true, true, false,
     {223, 367, 0, 0, 0, 423, 0, 0, 0},
     {0, 0, 458, 0, 0, 0, 413, 0, 0}},
    {EbtISamplerCubeArray, I, false, 4, {0, 0}, 4, 0, 0, 3, 3, true, true,
     false,
     {224, 368, 0, 0, 0, 424, 0, 0, 0},
     {0, 0, 459, 0, 0, 0, 414, 0, 0}},
    {EbtUSamplerCubeArray, U, false, 4, {0, 0}, 4, 0, 0, 3, 3, true, true,
     false,
     {225, 369, 0, 0, 0, 425, 0, 0, 0},
     {0, 0, 460, 0, 0, 0, 415, 0, 0}},
    {EbtSamplerCubeArrayShadow, F, true, 4, {0, 0}, 4, 0, 0, 0, 3, true, true,
     false,
     {226, 370, 0, 0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 0, 385, 0, 0}},
    {EbtSampler2DMS, F, false, 0, {0, 0}, 0, 2, 0, 0, 2, false, false, true,
     {236, 0, 0, 0, 0, 0, 0, 0, 0}, {344, 0, 0, 0, 0, 0, 0, 0, 0}},
    {EbtISampler2DMS, I, false, 0, {0, 0}, 0, 2, 0, 0, 2, false, false, true,
     {237, 0, 0, 0, 0, 0, 0, 0, 0}, {351, 0, 0, 0, 0, 0, 0, 0, 0}},
    {EbtUSampler2DMS, U, false, 0, {0, 0}, 0, 2, 0, 0, 2, false, false, true,
     {238, 0, 0, 0, 0, 0, 0, 0, 0}, {358, 0, 0, 0, 0, 0, 0, 0, 0}},
    {EbtSampler2DMSArray, F, false, 0, {0, 0}, 0, 3, 0, 0, 3, false, false,
     true,
     {239, 0, 0, 0, 0, 0, 0, 0, 0}, {443, 0, 0, 0, 0, 0, 0, 0, 0}},
    {EbtISampler2DMSArray, I, false, 0, {0, 0}, 0, 3, 0, 0, 3, false, false,
     true,
     {240, 0, 0, 0, 0, 0, 0, 0, 0}, {444, 0, 0, 0, 0, 0, 0, 0, 0}},
    {EbtUSampler2DMSArray, U, false, 0, {0, 0}, 0, 3, 0, 0, 3, false, false,
     true,
     {241, 0, 0, 0, 0, 0, 0, 0, 0}, {445, 0, 0, 0, 0, 0, 0, 0, 0}},
    {EbtSamplerBuffer, F, false, 0, {0, 0}, 0, 1, 0, 0, 1, false, false, false,
     {233, 0, 0, 0, 0, 0, 0, 0, 0}, {307, 0, 0, 0, 0, 0, 0, 0, 0}},
    {EbtISamplerBuffer, I, false, 0, {0, 0}, 0, 1, 0, 0, 1, false, false, false,
     {234, 0, 0, 0, 0, 0, 0, 0, 0}, {308, 0, 0, 0, 0, 0, 0, 0, 0}},
    {EbtUSamplerBuffer, U, false, 0, {0, 0}, 0, 1, 0, 0, 1, false, false, false,
     {235, 0, 0, 0, 0, 0, 0, 0, 0}, {309, 0, 0, 0, 0, 0, 0, 0, 0}},
    {EbtSamplerExternal2DY2YEXT, F, false, 2, {3, 4}, 2, 2, 0, 0, 2, true,
     true, false,
     {242, 254, 0, 262, 0, 0, 0, 0, 0}, {343, 0, 0, 0, 0, 0, 306, 0, 0}},
    // clang-format on
};

// The first nine families map straight to their index in a. The rest need explicit cases because b
// is laid out in another order than the enum: FGather comes before FProjGrad in the enum, yet sits
// at b[6] and FProjGrad at b[4].
int32_t opOf(const SamplerInstance &S, Family Fam) {
  switch (Fam) {
  case FSize:
  case FTexture:
  case FOffset:
  case FProj:
  case FProjOffset:
  case FLod:
  case FLodOffset:
  case FProjLod:
  case FProjLodOffset:
    return S.a[Fam];
  case FFetch:
    return S.b[0];
  case FFetchOffset:
    return S.b[1];
  case FGrad:
    return S.b[2];
  case FGradOffset:
    return S.b[3];
  case FProjGrad:
    return S.b[4];
  case FProjGradOffset:
    return S.b[5];
  case FGather:
    return S.b[6];
  case FGatherOffset:
    return S.b[7];
  case FGatherOffsets:
    return S.b[8];
  // Zero is also the mark for a missing overload, so an unexpected enumerator makes the caller
  // declare nothing.
  default:
    return 0;
  }
}

void declareNamedInstance(const SamplerInstance &S, Family Fam,
                          TSlSymbolTableLevel &L) {
  int32_t Op = opOf(S, Fam);
  // Filters out unsupported combinations before any size is read. For a cube sampler and FOffset
  // the operator is 0, so its offset size of 0 never reaches a declarer.
  if (!Op)
    return;
  const uint32_t Smp = S.sampler, R = S.result;
  // Sampling of a shadow sampler returns the comparison; gathers four.
  const int RS = S.shadow ? 1 : 4;
  // Families with a single coordinate size return from inside this switch. Only the projective
  // ones reach the default and go on to the loop below.
  switch (Fam) {
  case FSize:
    return declareTextureSize(Smp, Op, S.sizeResult, L, S.sizeLod);
  case FTexture:
    return declareTexture(Smp, R, Op, RS, S.p, L);
  case FOffset:
    return declareTextureOffset(Smp, R, Op, RS, S.p, S.offset, L);
  case FLod:
    return declareTextureLod(Smp, R, Op, RS, S.p, L);
  case FLodOffset:
    return declareTextureLodOffset(Smp, R, Op, RS, S.p, S.offset, L);
  case FFetch:
    // Fetches, like gathers, return four components and so pass 4 in place of RS. The two flags
    // choose the trailing lod or sample parameter.
    return declareTexelFetch(Smp, R, Op, 4, S.fetchP, L, S.fetchLod,
                             S.fetchSample);
  case FFetchOffset:
    return declareTexelFetchOffset(Smp, R, Op, 4, S.fetchP, S.offset, L);
  case FGrad:
    return declareTextureGrad(Smp, R, Op, RS, S.p, S.grad, L);
  case FGradOffset:
    return declareTextureGradOffset(Smp, R, Op, RS, S.p, S.grad, S.offset, L);
  case FGather:
    // Shadow samplers get the single refZ form; the others get the pair without and with comp.
    // Both return four components, even where plain sampling of a shadow sampler returns one.
    if (S.shadow)
      return declareTextureGatherShadow(Smp, R, Op, 4, S.gatherP, L);
    return declareTextureGather(Smp, R, Op, 4, S.gatherP, L);
  case FGatherOffset:
    return declareTextureGatherOffset(Smp, R, Op, 4, S.gatherP, S.offset, L);
  case FGatherOffsets:
    return declareTextureGatherOffsets(Smp, R, Op, 4, S.gatherP, S.offset, L);
  default:
    break;
  }
  // The projective families: once per projective coordinate size.
  for (int P : S.proj) {
    // Skips the unused slot. For EbtSampler3D with sizes 4 and 0, the body runs once, with P = 4.
    if (!P)
      continue;
    switch (Fam) {
    case FProj:
      declareTextureProj(Smp, R, Op, RS, P, L);
      break;
    case FProjOffset:
      declareTextureProjOffset(Smp, R, Op, RS, P, S.offset, L);
      break;
    case FProjLod:
      declareTextureProjLod(Smp, R, Op, RS, P, L);
      break;
    case FProjLodOffset:
      declareTextureProjLodOffset(Smp, R, Op, RS, P, S.offset, L);
      break;
    case FProjGrad:
      declareTextureProjGrad(Smp, R, Op, RS, P, S.grad, L);
      break;
    case FProjGradOffset:
      declareTextureProjGradOffset(Smp, R, Op, RS, P, S.grad, S.offset, L);
      break;
    default:
      break;
    }
  }
}

// The one-dimensional sampler kinds (codes 5 to 12): ten families, int
// offsets, and their own projective sizes per family.
struct OneDInstance {
  // Unlike SamplerInstance there are no columns for size, gather or gradient, so those families
  // declare nothing for these samplers. The offset size is not stored either; the declarer passes
  // 1.
  uint32_t sampler;
  // Read by the two fetch families only; the sampling forms pass F.
  uint32_t fetchResult;
  // Serves as the size of both the float sampling coordinate and the integer fetch coordinate: 1
  // for EbtSampler1D, 2 with a layer.
  int p;
  // These two, like lod and lodOffset below, are used without a test for zero. Each present row
  // fills them in; a new row with a 0 there would still insert an overload, with operator 0.
  int16_t texture, offset;
  int16_t proj;
  // Same convention as proj in SamplerInstance: an entry of 0 is unused. EbtSampler1D lists 2 and
  // 4, so textureProj is declared for both coordinate sizes.
  int8_t projSizes[2];
  int16_t projOffset;
  int8_t projOffsetSizes[2];
  int16_t lod, lodOffset;
  int16_t projLod;
  int8_t projLodSizes[2];
  int16_t projLodOffset;
  int8_t projLodOffsetSizes[2];
  // Zero for the shadow kinds, which cannot be fetched; the declarer tests both before use.
  int16_t fetch, fetchOffset;
};

const OneDInstance OneDSamplers[] = {
    // clang-format off
    {EbtSampler1D, F, 1, 246, 274, 255, {2, 4}, 322, {2, 4}, 263, 326,
     334, {2, 4}, 338, {2, 4}, 310, 316},
    {EbtSampler1DArray, F, 2, 247, 275, 0, {0, 0}, 0, {0, 0}, 264, 327,
     0, {0, 0}, 0, {0, 0}, 311, 317},
    {EbtSampler1DShadow, F, 3, 252, 280, 258, {2, 0}, 325, {4, 0}, 265, 328,
     337, {4, 0}, 341, {4, 0}, 0, 0},
    {EbtSampler1DArrayShadow, F, 3, 253, 281, 0, {0, 0}, 0, {0, 0}, 266, 329,
     0, {0, 0}, 0, {0, 0}, 0, 0},
    {EbtISampler1D, I, 1, 248, 276, 256, {2, 4}, 323, {2, 4}, 267, 330,
     335, {2, 4}, 339, {2, 4}, 312, 318},
    {EbtISampler1DArray, I, 2, 249, 277, 0, {0, 0}, 0, {0, 0}, 268, 331,
     0, {0, 0}, 0, {0, 0}, 313, 319},
    {EbtUSampler1D, U, 1, 250, 278, 257, {2, 4}, 324, {2, 4}, 269, 332,
     336, {2, 4}, 340, {2, 4}, 314, 320},
    {EbtUSampler1DArray, U, 2, 251, 279, 0, {0, 0}, 0, {0, 0}, 270, 333,
     0, {0, 0}, 0, {0, 0}, 315, 321},
    // clang-format on
};

void declareOneDInstance(const OneDInstance &S, Family Fam,
                         TSlSymbolTableLevel &L) {
  // Sampling results are vec4 for every one of these kinds; texel fetches
  // return the vector of the kind's prefix.
  const uint32_t Smp = S.sampler;
  // Covers the four projective families: a zero operator ends it at once, as for the array kinds,
  // and otherwise Declare runs once for each nonzero size. Taking the sizes by reference to an
  // array keeps their length, which the range loop needs.
  auto projective = [&](int16_t Op, const int8_t(&Sizes)[2], auto Declare) {
    if (!Op)
      return;
    for (int8_t P : Sizes)
      if (P)
        Declare(P);
  };
  switch (Fam) {
  case FTexture:
    return declareTexture(Smp, F, S.texture, 4, S.p, L);
  case FOffset:
    return declareTextureOffset(Smp, F, S.offset, 4, S.p, 1, L);
  case FLod:
    return declareTextureLod(Smp, F, S.lod, 4, S.p, L);
  case FLodOffset:
    return declareTextureLodOffset(Smp, F, S.lodOffset, 4, S.p, 1, L);
  case FFetch:
    // The flags ask for a lod and no sample, so the form is texelFetch(sampler, coord, lod).
    if (S.fetch)
      declareTexelFetch(Smp, S.fetchResult, S.fetch, 4, S.p, L, true, false);
    return;
  case FFetchOffset:
    if (S.fetchOffset)
      declareTexelFetchOffset(Smp, S.fetchResult, S.fetchOffset, 4, S.p, 1, L);
    return;
  case FProj:
    // The lambda brings in the operator itself and receives only the coordinate size. With sizes 2
    // and 4 it runs twice, and declareTextureProj adds a plain and a bias form each time: four
    // overloads.
    return projective(S.proj, S.projSizes, [&](int P) {
      declareTextureProj(Smp, F, S.proj, 4, P, L);
    });
  case FProjOffset:
    return projective(S.projOffset, S.projOffsetSizes, [&](int P) {
      declareTextureProjOffset(Smp, F, S.projOffset, 4, P, 1, L);
    });
  case FProjLod:
    return projective(S.projLod, S.projLodSizes, [&](int P) {
      declareTextureProjLod(Smp, F, S.projLod, 4, P, L);
    });
  case FProjLodOffset:
    return projective(S.projLodOffset, S.projLodOffsetSizes, [&](int P) {
      declareTextureProjLodOffset(Smp, F, S.projLodOffset, 4, P, 1, L);
    });
  // Reached for the size, gradient and gather families, whose keys are still valid because the
  // Samplers table supports them.
  default:
    return;
  }
}

} // namespace

void declareTextureFamily(TSlSymbolTable &Table, uint32_t KeyNumber) {
  // Keys outside 84 to 101 are ignored without an error. The check has to precede the subtraction,
  // since a smaller unsigned key would wrap around to a large number.
  if (KeyNumber < 84 || KeyNumber >= 84 + NumFamilies)
    return;
  // Key 84 gives FSize, key 97 gives 13, which is FGather, and key 101 gives FProjGradOffset.
  Family Fam = static_cast<Family>(KeyNumber - 84);
  TSlSymbolTableLevel &L = *Table.getBuiltInLevel();
  // One key declares its family for all sampler types of both tables at once, so a call can then
  // be matched against the full set of overloads. Nothing here records that a key has been
  // handled; running each key once is up to the caller.
  for (const SamplerInstance &S : Samplers)
    declareNamedInstance(S, Fam, L);
  for (const OneDInstance &S : OneDSamplers)
    declareOneDInstance(S, Fam, L);
}
