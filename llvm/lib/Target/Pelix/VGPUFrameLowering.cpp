//===- VGPUFrameLowering.cpp - The GPU's frame lowering -------------------===//

#include "VGPUFrameLowering.h"
#include "VGPURegisterInfo.h"

#include "llvm/CodeGen/MachineFunction.h"

using namespace llvm;

MachineBasicBlock::iterator
VGPUFrameLowering::eliminateCallFramePseudoInstr(MachineFunction &MF,
                                                 MachineBasicBlock &MBB,
                                                 MachineBasicBlock::iterator MI) const {
  MachineBasicBlock::iterator Next = std::next(MI);
  static_cast<const VGPURegisterInfo *>(MF.getSubtarget().getRegisterInfo())
      ->eliminateCallFramePseudoInstr(MF, MBB, MI);
  return Next;
}
