//===- CodegenStages.cpp - The stage hooks around the tree walk -----------===//
//
// Before the walk each stage hands its layout record to the IR generator
// (geometry primitives and counts, tessellation mode, work-group size,
// fragment test flags) and turns on the stage's options (point-size
// scaling, simulated variable-rate shading); after it the stage writes its
// meta-information global. The vertex hooks live in the base class, which
// is the vertex generator; ESSL 1.00 variants skip what 3.x adds.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"

#include "llvm/IR/Module.h"

#include <cstring>

using namespace llvm;

void Codegen::beginShader() {
  if (Stage != EssVertex || !IRGenerator)
    return;
  const TCompileOptions &O = getCompileOptions();
  if (O.enableScalePointSize)
    IRGenerator->pointSizeScale = true;
  if (!isEssl100Variant() && O.defaultExtensionsOption)
    IRGenerator->simulateVRS = true;
}

void Codegen::endShader() {}

void Codegen::setBlockLayoutDefaults(const uint8_t *Record) {
  std::memcpy(BlockLayoutDefaults.data(), Record, BlockLayoutDefaults.size());
}

void Codegen::setSymbolManagerWord(uint32_t Value) { SymbolManagerWord = Value; }

void CodegenFragment::beginShader() {
  if (isEssl100Variant() || !IRGenerator)
    return;
  LLVMIRGen::FragmentLayoutFlags Flags;
  Flags.earlyFragmentTests = FragmentLayout[0];
  Flags.postDepthCoverage = FragmentLayout[1];
  IRGenerator->setFragmentLayout(Flags);
  if (getCompileOptions().defaultExtensionsOption) {
    getUnpatchedFragCoord();
    IRGenerator->simulateVRS = true;
  }
}

void CodegenFragment::endShader() {
  if (!IRGenerator)
    return;
  Module &M = *IRGenerator->module;
  if (FragmentLayout[4])
    M.getOrInsertNamedMetadata("vtarn_has_dual_src_blending");
  if (FragmentLayout[6])
    M.getOrInsertNamedMetadata("vtarn_force_fragment_frequency");
  IRGenerator->emitPSMetaInfo();
}

void CodegenGeometry::beginShader() {
  if (!IRGenerator)
    return;
  TGeometryLayout L;
  static_assert(sizeof(TGeometryLayout) == 36, "nine geometry layout words");
  std::memcpy(&L, getGeometryLayout().data(), sizeof(L));
  IRGenerator->setGeometryLayout(L);
}

void CodegenGeometry::endShader() {
  if (!IRGenerator)
    return;
  IRGenerator->emitGSMetaInfo();
  Compiled = Success;
}

void CodegenTess::beginShader() {
  if (!IRGenerator)
    return;
  TTessLayout T;
  static_assert(sizeof(TTessLayout) == 20, "five tessellation layout words");
  std::memcpy(&T, getTessLayout().data(), sizeof(T));
  // The end of main passes on whether a control shader's output patch has
  // one vertex.
  OneVertexOutputPatch = Stage == EssTessControl && T.outputPatchVertices == 1;
  LLVMIRGen::TessellationLayout L;
  L.primitiveMode = T.primitiveMode;
  L.spacing = T.spacing;
  L.vertexOrder = T.ordering;
  L.pointMode = uint8_t(T.pointMode);
  L.outputVertices = T.outputPatchVertices;
  IRGenerator->setTessellationLayout(L);
}

void CodegenTess::endShader() {
  if (!IRGenerator)
    return;
  if (Stage == EssTessControl)
    IRGenerator->emitHSMetaInfo();
  else
    IRGenerator->emitDSMetaInfo();
  Compiled = Success;
}

void CodegenCompute::beginShader() {
  if (!IRGenerator)
    return;
  LLVMIRGen::ComputeLayout L;
  static_assert(sizeof(L.words) == 44, "eleven compute layout words");
  std::memcpy(L.words, getComputeLayout().data(), sizeof(L.words));
  IRGenerator->setStageLayout(L);
}

void CodegenCompute::endShader() { Compiled = Success; }
