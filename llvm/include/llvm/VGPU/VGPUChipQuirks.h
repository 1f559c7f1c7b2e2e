//===- VGPUChipQuirks.h - Per-chip hardware quirk bits ----------*- C++ -*-===//
//
// The quirk word of a chip: one bit per hardware defect that the backend
// works around or rejects. Bits 10 (swizzle and gather moves), 12 (uGPR
// operands) and 13 (repeated ALU instructions with uGPR operands) mark the
// errata of the Mk3l chip at revision 1.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUCHIPQUIRKS_H
#define LLVM_VGPU_VGPUCHIPQUIRKS_H

#include <cstdint>

namespace vgpu {

// Sets the chip's quirk bits in Word.
void initChipQuirks(uint64_t *Word, uint32_t ChipID);

} // namespace vgpu

#endif // LLVM_VGPU_VGPUCHIPQUIRKS_H
