//===- InitializeStage.cpp - Built-in functions declared before the parse -===//
//
// The ESSL 1.00 texture and derivative functions, and the ESSL 3.x functions
// that depend on the stage or on a vendor extension: geometry emission,
// barriers, fragment derivatives and interpolation, and block matching.
// Functions whose operator depends on device support keep operator 0 on a
// device without it, so a call still resolves and is rejected later by its
// extension check rather than reported as an unknown function.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/BuiltInDeclarers.h"
#include "gl_parser/MachineIndependent/Initialize.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

namespace {

// A row number has two uses: it indexes the supported array of the device resources, and it gives
// the bit of the extension mask through bit(). Row 1, for example, reads supported[1] and yields
// mask 2.
constexpr unsigned RowStandardDerivatives = 0;
constexpr unsigned RowTexture3D = 1;
constexpr unsigned RowMultisampleInterpolation = 11;
constexpr unsigned RowBlockMatch = 39;

// The 64-bit operand matters: RowBlockMatch is 39, and shifting a 32-bit 1 that far would be
// undefined.
constexpr uint64_t bit(unsigned Row) { return uint64_t(1) << Row; }

// Read while the functions are being declared, and the outcome is stored in their operators. The
// resources therefore have to be filled in before any initializer that depends on them runs.
bool deviceSupports(unsigned Row) {
  return getBuiltInResources().supported[Row] != 0;
}

// The operator when the device supports the extension, else 0.
int32_t gated(int32_t Op, unsigned Row) { return deviceSupports(Row) ? Op : 0; }

// Each declaration in this part passes through here, so each gets a unique id and lands in the
// innermost level. An Ext of 0 means the function needs no extension.
void eager(TSlSymbolTable &Table, const char *Name, uint32_t Ret, int RetSize,
           int32_t Op, std::initializer_list<TBuiltInParam> Params,
           uint64_t Ext = 0) {
  insertEagerBuiltIn(Table,
                     makeBuiltInFunction(Name, Ret, RetSize, Op, Params, Ext));
}

void voidFunction(TSlSymbolTable &Table, const char *Name, int32_t Op) {
  eager(Table, Name, EbtVoid, 1, Op, {});
}

TBuiltInParam sampler(uint32_t S) { return {"sampler", S, 1}; }
TBuiltInParam coord(int N) { return {"coord", EbtFloat, N}; }
TBuiltInParam floatParam(const char *Name) { return {Name, EbtFloat, 1}; }

} // namespace

//===----------------------------------------------------------------------===//
// ESSL 1.00
//===----------------------------------------------------------------------===//

void InitializeTexture100Vertex(TSlSymbolTable &Table) {
  // The extension mask is attached whether or not the device has the extension; only the operator
  // depends on support.
  const uint64_t T3 = bit(RowTexture3D);
  // The vertex forms take no bias, and explicit lod lookups are declared here. The fragment
  // initializer does the reverse: bias forms and no lod forms.
  auto tex = [&](const char *Name, uint32_t S, int P, int32_t Op,
                 uint64_t Ext = 0) {
    eager(Table, Name, EbtFloat, 4, Op, {sampler(S), coord(P)}, Ext);
  };
  auto lod = [&](const char *Name, uint32_t S, int P, int32_t Op,
                 uint64_t Ext = 0) {
    eager(Table, Name, EbtFloat, 4, Op,
          {sampler(S), coord(P), floatParam("lod")}, Ext);
  };
  tex("texture2D", EbtSampler2D, 2, 243);
  // The vec3 and vec4 forms share operator 259, so the operator alone does not tell which
  // coordinate was used; the argument type does.
  tex("texture2DProj", EbtSampler2D, 3, 259);
  tex("texture2DProj", EbtSampler2D, 4, 259);
  lod("texture2DLod", EbtSampler2D, 2, 271);
  lod("texture2DProjLod", EbtSampler2D, 3, 346);
  lod("texture2DProjLod", EbtSampler2D, 4, 346);
  // On a device without row 1 this becomes operator 0 with the mask still set.
  tex("texture3D", EbtSampler3D, 3, gated(386, RowTexture3D), T3);
  tex("texture3DProj", EbtSampler3D, 4, gated(389, RowTexture3D), T3);
  lod("texture3DLod", EbtSampler3D, 3, gated(390, RowTexture3D), T3);
  lod("texture3DProjLod", EbtSampler3D, 4, gated(391, RowTexture3D), T3);
  tex("textureCube", EbtSamplerCube, 3, 401);
  lod("textureCubeLod", EbtSamplerCube, 3, 404);
}

void InitializeTexture100Fragment(TSlSymbolTable &Table, bool Interpolate) {
  // Here the derivatives need row 0 and may carry operator 0. InitializeDerivatives declares the
  // same three names with fixed operators 151 to 153 and no extension.
  const uint64_t Derivatives = bit(RowStandardDerivatives);
  // N runs over the result sizes from a scalar to four components.
  for (int N = 1; N <= 4; ++N) {
    eager(Table, "dFdx", EbtFloat, N, gated(151, RowStandardDerivatives),
          {{"p", EbtFloat, N}}, Derivatives);
    eager(Table, "dFdy", EbtFloat, N, gated(152, RowStandardDerivatives),
          {{"p", EbtFloat, N}}, Derivatives);
    eager(Table, "fwidth", EbtFloat, N, gated(153, RowStandardDerivatives),
          {{"p", EbtFloat, N}}, Derivatives);
    // The caller decides whether this name exists at all. The operator 497 is not gated; only the
    // extension mask ties it to row 11.
    if (Interpolate)
      eager(Table, "interpolateAtOffset", EbtFloat, N, 497,
            {{"interpolant", EbtFloat, N}, {"offset", EbtFloat, 2}},
            bit(RowMultisampleInterpolation));
  }

  const uint64_t T3 = bit(RowTexture3D);
  // Each lookup without and then with a bias.
  auto pair = [&](const char *Name, uint32_t S, int P, int32_t Op,
                  uint64_t Ext = 0) {
    // Both forms get the same operator, so the presence of a bias shows only in the argument
    // count. The six calls below give twelve overloads.
    eager(Table, Name, EbtFloat, 4, Op, {sampler(S), coord(P)}, Ext);
    eager(Table, Name, EbtFloat, 4, Op,
          {sampler(S), coord(P), floatParam("bias")}, Ext);
  };
  pair("texture2D", EbtSampler2D, 2, 243);
  pair("texture2DProj", EbtSampler2D, 3, 259);
  pair("texture2DProj", EbtSampler2D, 4, 259);
  pair("texture3D", EbtSampler3D, 3, gated(386, RowTexture3D), T3);
  pair("texture3DProj", EbtSampler3D, 4, gated(389, RowTexture3D), T3);
  pair("textureCube", EbtSamplerCube, 3, 401);
}

//===----------------------------------------------------------------------===//
// ESSL 3.x stage functions
//===----------------------------------------------------------------------===//

void InitializeGeometryBuiltIns(TSlSymbolTable &Table) {
  voidFunction(Table, "EmitVertex", 546);
  voidFunction(Table, "EndPrimitive", 547);
}

// Uses the same operator, 554, as the barrier declared by InitializeMemoryBarriers, so a shader
// that gets both calls resolves barrier the same way whichever declaration is kept.
void InitializeBarrier(TSlSymbolTable &Table) {
  voidFunction(Table, "barrier", 554);
}

// Stage 5 is the only one to receive the shared and group barriers; the other five names, barrier
// included, go in for any stage value passed.
void InitializeMemoryBarriers(TSlSymbolTable &Table, uint32_t Stage) {
  voidFunction(Table, "memoryBarrier", 548);
  voidFunction(Table, "memoryBarrierAtomicCounter", 549);
  voidFunction(Table, "memoryBarrierBuffer", 550);
  voidFunction(Table, "memoryBarrierImage", 551);
  if (Stage == 5) {
    voidFunction(Table, "memoryBarrierShared", 552);
    voidFunction(Table, "groupMemoryBarrier", 553);
  }
  // In a tessellation-control shader the first barrier stays.
  voidFunction(Table, "barrier", 554);
}

// Six functions for each of the four sizes, 24 in all. The derivatives need no extension, while
// the three interpolation functions need row 11.
void InitializeDerivatives(TSlSymbolTable &Table) {
  const uint64_t Interp = bit(RowMultisampleInterpolation);
  for (int N = 1; N <= 4; ++N) {
    eager(Table, "dFdx", EbtFloat, N, 151, {{"p", EbtFloat, N}});
    eager(Table, "dFdy", EbtFloat, N, 152, {{"p", EbtFloat, N}});
    eager(Table, "fwidth", EbtFloat, N, 153, {{"p", EbtFloat, N}});
    eager(Table, "interpolateAtCentroid", EbtFloat, N, 495,
          {{"interpolant", EbtFloat, N}}, Interp);
    // The sample index stays one int and the offset below stays two floats for each N; only the
    // interpolant and the result grow.
    eager(Table, "interpolateAtSample", EbtFloat, N, 496,
          {{"interpolant", EbtFloat, N}, {"sample", EbtInt, 1}}, Interp);
    eager(Table, "interpolateAtOffset", EbtFloat, N, 497,
          {{"interpolant", EbtFloat, N}, {"offset", EbtFloat, 2}}, Interp);
  }
}

void InitializeBlockMatch(TSlSymbolTable &Table) {
  const uint64_t Ext = bit(RowBlockMatch);
  const bool Supported = deviceSupports(RowBlockMatch);
  // Has the effect of gated() for three operators with a single support lookup.
  const int32_t Sad = Supported ? 540 : 0, Ssd = Supported ? 541 : 0;
  const int32_t Info = Supported ? 542 : 0;
  // These descriptions are reused by several overloads. That is harmless because
  // makeBuiltInFunction allocates a new type for each parameter of each function.
  const TBuiltInParam Target{"targetTexture", EbtSampler2D, 1};
  const TBuiltInParam TargetCoord{"targetCoord", EbtUint, 2};
  const TBuiltInParam Reference{"referenceTexture", EbtSampler2D, 1};
  const TBuiltInParam ReferenceCoord{"referenceCoord", EbtUint, 2};
  const TBuiltInParam Dimensions{"blockDimensions", EbtUint, 2};
  const TBuiltInParam BlockInfo{"blockInfo", EbtUint, 2};
  // Each name gets two overloads with one operator. The first takes five arguments; in the second,
  // blockInfo stands in for referenceCoord and blockDimensions.
  for (auto [Name, Op] :
       {std::pair<const char *, int32_t>{"blockMatchSADVORX", Sad},
        {"blockMatchSSDVORX", Ssd}}) {
    eager(Table, Name, EbtFloat, 4, Op,
          {Target, TargetCoord, Reference, ReferenceCoord, Dimensions}, Ext);
    eager(Table, Name, EbtFloat, 4, Op,
          {Target, TargetCoord, Reference, BlockInfo}, Ext);
  }
  // Takes the two values that the four-argument forms leave out and returns two uints, which
  // matches the type of their blockInfo parameter.
  eager(Table, "calcBlockInfo", EbtUint, 2, Info, {ReferenceCoord, Dimensions},
        Ext);
}
