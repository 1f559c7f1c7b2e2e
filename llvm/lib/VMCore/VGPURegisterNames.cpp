//===- VGPURegisterNames.cpp - Register names and allocatable sets --------===//
//
// Names of constant-file components for printing, and the allocatable set
// that lets the early GPU families allocate from every register.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPURegisterNames.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/Target/TargetMachine.h"

using namespace llvm;

namespace vgpu {

// Gives registers their printed names and decides which of them may be allocated. Constant
// registers are recognised by number and named by arithmetic, while the others take the name held
// by TargetRegisterInfo. getAllocatableSet passes the CPU name to allocatesAllRegisters and then
// either defers to the target or builds its own set.
std::string getRegNameString(const TargetRegisterInfo *TRI, uint32_t Reg) {
  VGPU_ASSERT(Reg != 0, "This is not a register");
  if (isConstRegNumber(Reg)) {
    bool Half = Reg >= ConstRegHalfBase;
    // Four components make one constant: offset 6 gives 6 / 4 = 1 and 6 % 4 = 2, hence C1.z, or
    // HC1.z from the half base.
    uint32_t Component = Reg - (Half ? ConstRegHalfBase : ConstRegFullBase);
    std::string Name = Half ? "HC" : "C";
    Name += std::to_string(Component / 4);
    Name += '.';
    Name += "xyzw"[Component % 4];
    return Name;
  }
  VGPU_ASSERT(TRI && Reg < TRI->getNumRegs(), "register number out of range");
  return TRI->getName(Reg);
}

bool allocatesAllRegisters(StringRef CPU) {
  // The suffix is dropped from a local view only, so mk3_64 is tested as mk3.
  CPU.consume_back("_64");
  if (CPU == "vgpu")
    return true;
  return CPU.size() == 3 && CPU.starts_with("mk") && CPU[2] >= '1' &&
         CPU[2] <= '5';
}

BitVector getAllocatableSet(const MachineFunction &MF,
                            const TargetRegisterClass *RC) {
  const TargetRegisterInfo *TRI = MF.getSubtarget().getRegisterInfo();
  if (!allocatesAllRegisters(MF.getTarget().getTargetCPU()))
    return TRI->getAllocatableSet(MF, RC);
  // On this path RC plays no part: the set starts full and loses only register 0 and the reserved
  // ones.
  BitVector Allocatable(TRI->getNumRegs(), true);
  Allocatable.reset(0); // NoRegister
  Allocatable.reset(TRI->getReservedRegs(MF));
  return Allocatable;
}

} // namespace vgpu
