//===- VGPUKernelSupportIntrinsics.cpp - Kernel support registers ---------===//
//
// The addresses of the driver's kernel objects: the printf buffer and the
// device-enqueue queues, read from the registers the driver preloads (the
// target machine's record of the named global), and the compiler's own block
// of local memory, a global address resolved later. A 64-bit address takes
// two registers.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPUTargetMachine.h"
#include "VGPUTargetMachineTables.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/IR/Module.h"

using namespace llvm;

bool VGPUFastISel::selectGetKernelQueueReg(const CallBase *CI,
                                           StringRef Name) {
  if (isCallTo(CI, "llvm.vgpu.get.kek.device.queue.reg"))
    VTM.setFunctionAttr(FuncInfo.Fn, 10, 0);
  const GlobalVariable *GV =
      CI->getModule()->getGlobalVariable(Name, /*AllowInternal=*/true);
  VGPUValueRecord Rec;
  if (!GV || !VTM.lookupGlobalRecord(GV, Rec) || !Rec.FirstReg)
    return false;
  Register R = getRegForValue(CI);
  VGPU_ASSERT(R, "a kernel support register read without a result register");
  Register P(Rec.FirstReg);
  emitCopy(R, P, false, false, 0);
  if (getNumRegsForValue(CI) >= 2) {
    setRegGroupHint(R, 3, 2, 0);
    emitCopy(Register(R.id() + 1), Register(P.id() + 1), false, false, 0);
  }
  return true;
}

bool VGPUFastISel::selectGetPrintfBufferReg(const CallBase *CI) {
  return selectGetKernelQueueReg(CI, "_CL_printf_buffer_reg");
}

bool VGPUFastISel::selectInternalAllocLM(const CallBase *CI) {
  const GlobalVariable *GV =
      CI->getModule()->getGlobalVariable("_CL_extra_lm_var", true);
  VGPU_ASSERT(GV, "llvm.vgpu.internal.alloc.lm without _CL_extra_lm_var");
  Register R = getRegForValue(CI);
  VGPU_ASSERT(R, "llvm.vgpu.internal.alloc.lm without a result register");
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IMOVri), R)
      .addGlobalAddress(GV, 0)
      .addImm(1);
  // The high word of a local address is 0.
  if (getNumRegsForValue(CI) >= 2)
    emitInst1(VGPU::IMOVri, Register(R.id() + 1), 0, 1, false);
  return true;
}

bool VGPUFastISel::selectScale(const CallBase *CI) {
  MVT VT;
  if (CI->arg_size() < 1 || !getLegalValueType(CI->getType(), VT))
    return false;
  Register S = getRegForValue(CI->getArgOperand(0));
  if (!S)
    return false;
  // Three 16-bit components: half registers stay, and so does the first
  // half constant; the others are copied into half registers.
  Register C[3];
  bool ConstantKept = false;
  for (unsigned K = 0; K != 3; ++K) {
    Register X(S.id() + K);
    const TargetRegisterClass *RC = getRegClassOf(X);
    if (RC == &VGPU::HalfRCRegClass ||
        (RC == &VGPU::HalfCCRegClass && !ConstantKept)) {
      ConstantKept |= RC == &VGPU::HalfCCRegClass;
      C[K] = X;
      continue;
    }
    C[K] = MRI.createVirtualRegister(&VGPU::HalfRCRegClass);
    emitInst1(VGPU::HIMOVrr, C[K], X.id(), 0, true);
  }
  Register R = getRegForValue(CI);
  if (!R)
    return false;
  setRegGroupHint(R, 3, 3, 0);
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::VECTORr));
  for (unsigned K = 0; K != 3; ++K)
    MIB.addReg(Register(R.id() + K), RegState::Define);
  MIB.addReg(VGPU::HW_NULL0, RegState::Define | RegState::Dead);
  for (Register X : C) {
    MIB.addReg(X).addReg(X).addReg(X);
    MIB.addReg(VGPU::HW_NULL0, RegState::Undef);
  }
  MIB.addImm(3).addImm(1414).addImm(0).addImm(0);
  return true;
}
