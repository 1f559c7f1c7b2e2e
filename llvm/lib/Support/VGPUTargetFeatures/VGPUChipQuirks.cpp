//===- VGPUChipQuirks.cpp - Per-chip hardware quirk bits -----------------===//
#include "llvm/VGPU/VGPUChipQuirks.h"

#include "llvm/VGPU/VGPUChipIDUtils.h"

namespace vgpu {

void initChipQuirks(uint64_t *Word, uint32_t ChipID) {
  // Mk3l revision 1: swizzle and gather moves (#5), uGPR operands (#27/33)
  // and repeated ALU instructions that name a uGPR (#33).
  if (ChipID == makeChipID(ChipModel::Mk3l, 1))
    *Word |= (uint64_t(1) << 10) | (uint64_t(1) << 12) | (uint64_t(1) << 13);
}

} // namespace vgpu
