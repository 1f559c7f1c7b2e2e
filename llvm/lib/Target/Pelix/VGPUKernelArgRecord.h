//===- VGPUKernelArgRecord.h - Argument records of the DAG route -*- C++ -*-===//
//
// Where the driver places each argument of a function lowered by the
// SelectionDAG: kind 1 for a register (an encoded constant register or the
// number of a resource register), kind 0 for a stack offset.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_KERNELARGRECORD_H
#define VGPU_KERNELARGRECORD_H

#include <cstdint>
#include <string>

namespace llvm {

struct KernelArgRecord {
  uint8_t Kind = 1;
  uint32_t Reg = 0;
  uint32_t ExtraConstReg = 0;
  uint32_t Count = 0;
  // 0 plain, 1 a pointer into address space 2 or a by-value struct pointer,
  // 2 promoted.
  uint32_t Flag = 0;
  int32_t SamplerConstIndex = -1;
  std::string Name;
};

} // namespace llvm

#endif // VGPU_KERNELARGRECORD_H
