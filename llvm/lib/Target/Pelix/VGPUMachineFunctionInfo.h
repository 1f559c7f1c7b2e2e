//===- VGPUMachineFunctionInfo.h - Per-function record -----------*- C++ -*-===//
//
// The target's record of one machine function: the fixed frame size, the
// barrier save, which allocator finished the function and whether the
// register rewriter needed the transfer registers. Made on first request
// and kept as long as its machine function.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_MACHINEFUNCTIONINFO_H
#define VGPU_MACHINEFUNCTIONINFO_H

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/MC/MCRegister.h"

#include <cstdint>
#include <memory>

namespace llvm {

struct VGPUAllocRecord;

class VGPUMachineFunctionInfo : public MachineFunctionInfo {
public:
  // Values of RegAllocState.
  enum : uint32_t {
    RANone = 0,     // not allocated by the local allocator
    RADone = 1,     // every register assigned by the local allocator
    RAFailed = 3,   // the local allocator started and gave up
    RADeclined = 4, // more than one block
  };

  VGPUMachineFunctionInfo();
  VGPUMachineFunctionInfo(const Function &, const TargetSubtargetInfo *);
  // The hints of the function live in the target machine under its address:
  // they go with the record, so that a later function built at the same
  // address starts without them.
  ~VGPUMachineFunctionInfo() override;

  // The owning machine function; set on the first request through
  // getVGPUFunctionInfo.
  MachineFunction *MF = nullptr;
  // Bytes of the fixed stack objects selection reserves at entry (0, 4 or
  // 8).
  uint32_t FixedFrameSize = 0;
  uint8_t SavedAroundBarrier = 0;
  uint32_t RegAllocState = RANone;
  uint8_t UsesTransferTemps = 0;

  // The register copies' word of each virtual register.
  DenseMap<unsigned, uint32_t> RegWords;
  // The return registers (architectural numbers), set by the first return.
  SmallVector<uint32_t, 8> LiveOuts;
  // Argument registers of a function lowered by the DAG, in order.
  SmallVector<MCRegister, 8> ArgRegs;
  // What an allocator recorded under "vgpu-alloc-record".
  std::unique_ptr<VGPUAllocRecord> AllocRecord;
};

// The record of MF, made when it has none.
VGPUMachineFunctionInfo &getVGPUFunctionInfo(MachineFunction &MF);
// RegAllocState of MF; a function without a record reads 0 (and has one
// afterwards).
uint32_t getRegAllocState(MachineFunction &MF);

} // namespace llvm

#endif // VGPU_MACHINEFUNCTIONINFO_H
