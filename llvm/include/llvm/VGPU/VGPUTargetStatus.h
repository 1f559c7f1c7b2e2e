//===- VGPUTargetStatus.h - Status word of the target -----------*- C++ -*-===//
//
// LLVM's TargetMachine cannot grow a field, so the GPU target machine carries
// its status word through this base. The backend sets it just before it gives
// up on a function, so that the driver can tell why.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUTARGETSTATUS_H
#define LLVM_VGPU_VGPUTARGETSTATUS_H

#include <cstdint>

namespace vgpu {

enum TargetStatusCode : uint32_t {
  StatusNone = 0,
  StatusRegAllocAssert = 1,    // register allocator about to assert
  StatusFormalArgsFailedA = 2, // lowering of formal arguments gave up,
  StatusFormalArgsFailedB = 3, // one value per cause
  StatusFormalArgsFailedC = 4,
  StatusUnhandledInstr = 5, // encoder or fast selection met an instruction
};

class VGPUTargetStatus {
public:
  void setStatusCode(uint32_t Code) { StatusCode = Code; }
  uint32_t getStatusCode() const { return StatusCode; }

private:
  uint32_t StatusCode = StatusNone;
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUTARGETSTATUS_H
