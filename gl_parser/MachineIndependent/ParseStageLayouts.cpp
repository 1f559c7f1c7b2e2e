//===- ParseStageLayouts.cpp - Stage layout completion and limits ---------===//
//
// Two grammar services that merge layout values, the end-of-compile steps
// that give the stage layouts their defaults and check their limits, and the
// implicit sizes of per-vertex arrays. The end-of-compile steps write no
// diagnostics: they record deferred layout codes that the link step reads.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"

namespace {
enum : uint32_t {
  StageGeometry = 2,
  StageTessControl = 3,
  StageTessEval = 4,
};

// These numbers are what is stored in deferredLayoutCodes, so renumbering them changes what a
// reader of that list sees.
enum DeferredLayoutCode : uint32_t {
  DlcNoInputPrimitive = 0,
  DlcNoOutputPrimitive = 1,
  DlcNoMaxVertices = 2,
  DlcNoLocalSize = 4,
  DlcTooManyInvocations = 5,
  DlcTooMuchSharedMemory = 6,
};

constexpr uint32_t BlendAllEquations = 15;
} // namespace

// Zero means the slot is still unset. Repeating the same value is accepted; with 4 stored and 3
// given the error is raised and the slot becomes 3, so the latest value stands.
void TParseContext::mergeLayoutValue(uint32_t &Slot, uint32_t Value,
                                     TSourceLoc Location) {
  if (Slot != 0 && Slot != Value)
    error(Location, "layout qualifier does not match existing one", "", "%s",
          "");
  Slot = Value;
}

// Keeps one bit per equation: equation 3 adds 0x8. The code 15 is no single equation but sets all
// sixteen low bits. Rejecting 16 and above first keeps the shift within the mask.
void TParseContext::setBlendSupport(uint32_t Equation, TSourceLoc Location) {
  if (Equation >= 16) {
    error(Location, "blending layout qualifier is not supported", "", "%s", "");
    return;
  }
  if (Equation == BlendAllEquations)
    blendSupportMask = 0xFFFF;
  else
    blendSupportMask |= 1u << Equation;
}

// Replaces the unset markers, -1 or 0, with usable defaults. A missing invocation count is normal
// and quietly becomes 1; the other three are also recorded as deferred codes, which must be
// decided before the default hides that the value was missing.
void TParseContext::finishGeometryLayout() {
  TGeometryLayout &G = geometryLayout;
  if (G.invocations == -1)
    G.invocations = 1;
  G.lastWord = 0;
  if (G.inputPrimitive == 0) {
    deferredLayoutCodes.push_back(DlcNoInputPrimitive);
    G.inputPrimitive = 5; // triangles_adjacency
  }
  if (G.outputPrimitive == 0) {
    deferredLayoutCodes.push_back(DlcNoOutputPrimitive);
    G.outputPrimitive = 7; // triangle_strip
  }
  if (G.maxVertices == -1) {
    deferredLayoutCodes.push_back(DlcNoMaxVertices);
    G.maxVertices = 3;
  }
}

// Needs a resourceContext on every path, since the shared memory limit is checked with or without
// a declared local size.
void TParseContext::checkComputeLimits() {
  const TComputeLayout &C = computeLayout;
  if (C.fixedLocalSizeDeclared) {
    // Widening the first factor makes the whole product 64 bits: 65536 * 65536 * 1 would wrap to 0
    // in 32 bits and pass. A product equal to the limit is allowed.
    uint64_t Product =
        uint64_t(C.localSize[0]) * C.localSize[1] * C.localSize[2];
    int64_t Limit = resourceContext->getMaxComputeWorkGroupInvocations();
    if (static_cast<int64_t>(Product) > Limit)
      deferredLayoutCodes.push_back(DlcTooManyInvocations);
  } else {
    deferredLayoutCodes.push_back(DlcNoLocalSize);
  }
  if (static_cast<int64_t>(C.sharedMemorySize) >
      resourceContext->getMaxComputeSharedMemorySize())
    deferredLayoutCodes.push_back(DlcTooMuchSharedMemory);
}

void TParseContext::finishFragmentLayout() {
  if (fragDataIndexedDynamically && !fragDataIndexedWithZero)
    fragmentLayout.fragDataOnlyDynamic = 1;
  // handleVariable counts references, not distinct variables, so two uses of the same output are
  // enough.
  if (fragmentOutputRefs >= 2)
    fragmentLayout.multipleOutputRefs = 1;
}

// Returns true when within the limits. An unused array counts 0 even if it was given a size;
// otherwise the declared size counts, or the highest index plus one, so index 3 means 4 elements.
// The sum has its own limit: with all three limits at 8, 5 clip and 4 cull distances pass singly
// but fail together.
bool TParseContext::checkClipCullLimits() {
  auto count = [](bool Used, uint32_t Declared, int32_t Highest) -> int64_t {
    if (!Used)
      return 0;
    return Declared ? int64_t(Declared) : int64_t(Highest) + 1;
  };
  int64_t Clip =
      count(clipCull.clipUsed, clipCull.clipSize, clipCull.clipHighestIndex);
  int64_t Cull =
      count(clipCull.cullUsed, clipCull.cullSize, clipCull.cullHighestIndex);
  if (Clip > resourceContext->getMaxClipDistances())
    return false;
  if (Cull > resourceContext->getMaxCullDistances())
    return false;
  return Clip + Cull <= resourceContext->getMaxCombinedClipAndCullDistances();
}

// Zero means there is no implicit size. For geometry inputs that is also the answer until a
// primitive is known; after finishGeometryLayout has filled in code 5 it becomes 6.
uint32_t TParseContext::getImplicitIOArraySize(uint32_t Which) {
  if (Which == EvqInput) {
    if (stage == StageTessControl || stage == StageTessEval)
      return static_cast<uint32_t>(resourceContext->getMaxPatchVertices());
    if (stage == StageGeometry) {
      static const uint32_t Counts[] = {0, 1, 2, 4, 3, 6};
      uint32_t P = geometryLayout.inputPrimitive;
      return P <= 5 ? Counts[P] : 0;
    }
    return 0;
  }
  if (Which == EvqOutput && stage == StageTessControl)
    return tessLayout.outputPatchVertices;
  return 0;
}
