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

// Writes the rows straight into the checker's own map, so each checker expands them again. If an
// opcode has two rows, the later one wins. Only one row macro is defined at each inclusion, so the
// .def has to cope with the others being undefined and with being included many times.
void vgpu_iv::initMVnCVTSpecs(MVnCVTChecker &C) {
#define VGPU_MVNCVT_SPEC(Opc, Dst, Src, Mod)                                   \
  C.MVnCVTSpecMap[VGPU::Opc] = {VGPU::Opc, Dst, Src, Mod};
#include "VGPUInstructionValidatorTables.def"
#undef VGPU_MVNCVT_SPEC
}

// Built once on the first call and shared by reference, so callers can look up rows without a
// checker.
const DenseMap<unsigned, LDSTChecker::Spec> &vgpu_iv::getLDSTSpecTable() {
  static const DenseMap<unsigned, LDSTChecker::Spec> M = [] {
    DenseMap<unsigned, LDSTChecker::Spec> T;
#define VGPU_LDST_SPEC(Opc, Class, Data, Addr, Src1Imm, Src1)                  \
  T[VGPU::Opc] = {VGPU::Opc, Class, Data, Addr, Src1Imm, Src1};
#include "VGPUInstructionValidatorTables.def"
#undef VGPU_LDST_SPEC
    return T;
  }();
  return M;
}

const DenseMap<unsigned, TextureChecker::Spec> &vgpu_iv::getTextureSpecTable() {
  static const DenseMap<unsigned, TextureChecker::Spec> M = [] {
    DenseMap<unsigned, TextureChecker::Spec> T;
#define VGPU_TEXTURE_SPEC(Opc, Kind, Dst)                                      \
  T[VGPU::Opc] = {VGPU::Opc, Kind, Dst};
#include "VGPUInstructionValidatorTables.def"
#undef VGPU_TEXTURE_SPEC
    return T;
  }();
  return M;
}

// Takes the rows from the shared table instead of expanding the .def again.
void vgpu_iv::initLDSTSpecs(LDSTChecker &C) { C.LDSTSpecMap = getLDSTSpecTable(); }

void vgpu_iv::initTextureSpecs(TextureChecker &C) {
  C.TextureSpecMap = getTextureSpecTable();
}

// Turns each row into "+1", whatever its arguments, so three rows make "return 0 +1 +1 +1". The
// semicolon has to follow the include.
#define VGPU_COUNT_ROW(...) +1
// Counts rows, not distinct opcodes: an opcode listed twice adds 2 here but has one map entry.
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
