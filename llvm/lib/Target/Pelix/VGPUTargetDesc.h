//===- VGPUTargetDesc.h - The generated enumerations of the GPU -*- C++ -*-===//
//
// Register, register-class, opcode and subtarget-feature enumerators of the
// target (namespace llvm::VGPU), as llvm-tblgen generates them. No code relies
// on their numeric order: opcodes are named, register numbers are the
// architectural ones (each register's PositionOrder).
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_TARGETDESC_H
#define VGPU_TARGETDESC_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/MC/MCRegister.h"

#define GET_REGINFO_ENUM
#include "VGPUGenRegisterInfo.inc"

#define GET_INSTRINFO_ENUM
#include "VGPUGenInstrInfo.inc"

#define GET_SUBTARGETINFO_ENUM
#include "VGPUGenSubtargetInfo.inc"

#endif // VGPU_TARGETDESC_H
