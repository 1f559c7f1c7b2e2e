//===- VGPUInstructionValidatorTables.cpp - Validator operand rows -------===//
//
// The rows of the move/convert, memory and texture checkers, keyed by
// opcode (VGPUInstructionValidatorTables.def).
//
//===----------------------------------------------------------------------===//
#include "VGPUInstructionValidatorChecks.h"

#include "VGPUTargetDesc.h"

using namespace llvm;
using namespace llvm::vgpu_iv;

void vgpu_iv::initMVnCVTSpecs(MVnCVTChecker &C) {
#define VGPU_MVNCVT_SPEC(Opc, Dst, Src, Mod)                                   \
  C.MVnCVTSpecMap[VGPU::Opc] = {VGPU::Opc, Dst, Src, Mod};
#include "VGPUInstructionValidatorTables.def"
#undef VGPU_MVNCVT_SPEC
}

void vgpu_iv::initLDSTSpecs(LDSTChecker &C) {
#define VGPU_LDST_SPEC(Opc, Class, Data, Addr, Src1Imm, Src1)                  \
  C.LDSTSpecMap[VGPU::Opc] = {VGPU::Opc, Class, Data, Addr, Src1Imm, Src1};
#include "VGPUInstructionValidatorTables.def"
#undef VGPU_LDST_SPEC
}

void vgpu_iv::initTextureSpecs(TextureChecker &C) {
#define VGPU_TEXTURE_SPEC(Opc, Kind, Dst)                                      \
  C.TextureSpecMap[VGPU::Opc] = {VGPU::Opc, Kind, Dst};
#include "VGPUInstructionValidatorTables.def"
#undef VGPU_TEXTURE_SPEC
}

#define VGPU_COUNT_ROW(...) +1
unsigned vgpu_iv::getNumMVnCVTSpecs() {
  return 0
#define VGPU_MVNCVT_SPEC VGPU_COUNT_ROW
#include "VGPUInstructionValidatorTables.def"
#undef VGPU_MVNCVT_SPEC
      ;
}

unsigned vgpu_iv::getNumLDSTSpecs() {
  return 0
#define VGPU_LDST_SPEC VGPU_COUNT_ROW
#include "VGPUInstructionValidatorTables.def"
#undef VGPU_LDST_SPEC
      ;
}

unsigned vgpu_iv::getNumTextureSpecs() {
  return 0
#define VGPU_TEXTURE_SPEC VGPU_COUNT_ROW
#include "VGPUInstructionValidatorTables.def"
#undef VGPU_TEXTURE_SPEC
      ;
}
#undef VGPU_COUNT_ROW
