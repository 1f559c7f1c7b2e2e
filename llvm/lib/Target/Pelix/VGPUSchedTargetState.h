//===- VGPUSchedTargetState.h - Scheduler settings of the target -*- C++ -*-===//
//
// The settings the list scheduler reads from the target machine, and the
// comparison counter of "max-move", which lives per compilation.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_SCHEDTARGETSTATE_H
#define VGPU_SCHEDTARGETSTATE_H

#include <cstdint>
#include <string>

namespace llvm {

class MachineBasicBlock;

struct VGPUSchedTargetState {
  // Unified scheduling requested.
  uint8_t UnifiedRequest = 0;
  // Generation 6: the multi-block flag stays clear, interpolation hoisting
  // is strict.
  uint8_t Gen6SingleBlock = 0;
  // Register footprint setting and hint, in registers (0: none).
  uint32_t RegFootprint = 0;
  uint32_t FootprintHint = 0;
  // Texture group size (0: the option's).
  uint32_t GroupSize = 0;
  // Scenario name, empty by default.
  std::string Scenario;
  // Output moves take their destination count as latency.
  uint8_t OutMoveLatency = 0;
  uint8_t StrictFreedOrder = 0;
  // The block intrinsic lowering marks for minimum-register scheduling.
  const MachineBasicBlock *MinRegsBlock = nullptr;
  // Lowered image and texture operations of the module.
  uint32_t ImageOpCount = 0;
  // Heuristic comparisons made so far ("max-move").
  int64_t CountMove = 0;
};

} // namespace llvm

#endif // VGPU_SCHEDTARGETSTATE_H
