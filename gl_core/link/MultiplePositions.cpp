//===- MultiplePositions.cpp - Positions per view and packed inputs -------===//
//
// Whether the fragment stage of a program may have its inputs packed and
// its producer's positions placed per view: only a plain, non-separable
// program without transform feedback and without inputs whose place the
// fragment stage or the link fixes.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/Linker.h"

#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"

using namespace vglc;
namespace contract = vgpu::contract;

namespace {

constexpr uint32_t FSInputPackingBit = 1u << 12;

// Whether List of M holds a node with a global of built-in code Code.
bool hasSymbolOfCode(const llvm::Module &M, const char *List, uint32_t Code) {
  llvm::NamedMDNode *N = M.getNamedMetadata(List);
  for (unsigned I = 0; N && I < N->getNumOperands(); ++I) {
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(N->getOperand(I), Info);
    if (Info.value && ((Info.field4 >> 8) & 0xFF) == Code)
      return true;
  }
  return false;
}

} // namespace

bool Linker::canUseMultiplePosition(int32_t Position) const {
  if (Position < 0 || uint32_t(Position) >= shaderCount || isSeparable)
    return false;
  uint32_t I = uint32_t(Position);
  if (stageCodes[I] != VGLC_STAGE_FRAGMENT ||
      !(shaders[I]->options.allVGLCOptions[2] & FSInputPackingBit))
    return false;
  const llvm::Module &F = *modules[I];
  if (isSPIRV ? F.getNamedMetadata("tarn.transform.feedback") != nullptr
              : linkData && linkData->count != 0)
    return false;
  const VGLC_GLSL_SYMBOLDATA &D = symbolData[I];
  for (uint32_t K = 0; K < activeRecordCount(D, KindBuiltInInput); ++K)
    if (D.symbols[KindBuiltInInput][K].linkWord & ((1u << 12) | (1u << 14)))
      return false;
  if (hasSymbolOfCode(F, contract::SymbolsInput, 206))
    return false;
  if (I > 0) {
    const llvm::Module &P = *modules[I - 1];
    if (stageCodes[I - 1] == VGLC_STAGE_GEOMETRY &&
        hasSymbolOfCode(P, contract::SymbolsOutput, 153))
      return false;
    if (hasSymbolOfCode(P, contract::SymbolsOutput, 154))
      return false;
  }
  return !F.getNamedMetadata("vgpu.symbols.interpolate.at");
}
