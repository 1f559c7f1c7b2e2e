//===- StageModuleLinking.cpp - Steps of the stage-module link ------------===//
//
// What the stage-module link does per stage pair besides the interface
// joins: the primitive-identifier reservation, kept only where a stage or
// one it feeds reads the primitive identifier.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/Linker.h"

#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"

using namespace vglc;
namespace contract = vgpu::contract;

void Linker::dropUnneededPrimitiveIdReservation(uint32_t Position) {
  llvm::Module *M = Position < shaderCount ? modules[Position] : nullptr;
  if (!M)
    return;
  uint32_t P = stageCodes[Position];
  if ((P != VGLC_STAGE_VERTEX && P != VGLC_STAGE_TESS_CONTROL &&
       P != VGLC_STAGE_TESS_EVAL) ||
      Position + 1 >= shaderCount)
    return;
  auto Uses = [&](uint32_t I) { return updaters[I].usesPrimitiveID(); };
  if (Uses(Position))
    return;
  uint32_t Next = Position + 1;
  uint32_t Q = stageCodes[Next];
  switch (P) {
  case VGLC_STAGE_TESS_CONTROL:
    if (Uses(Next) || (Next + 1 < shaderCount && Uses(Next + 1)))
      return;
    break;
  case VGLC_STAGE_TESS_EVAL:
    if (Q == VGLC_STAGE_GEOMETRY && Uses(Next))
      return;
    break;
  default:
    if ((Q == VGLC_STAGE_TESS_CONTROL || Q == VGLC_STAGE_GEOMETRY) &&
        (Uses(Next) ||
         contract::hasMarker(*modules[Next], contract::NeedReservePrimitiveID)))
      return;
    break;
  }
  if (llvm::NamedMDNode *N = M->getNamedMetadata(contract::NeedReservePrimitiveID))
    M->eraseNamedMetadata(N);
}
