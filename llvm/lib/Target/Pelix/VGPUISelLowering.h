//===- VGPUISelLowering.h - Target lowering of the GPU ----------*- C++ -*-===//
//
// The register classes of the value types, the floating immediates, and the
// SelectionDAG side of selection: the target nodes, the lowering of the
// generic nodes the DAG builds, and the argument and return conventions.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_ISELLOWERING_H
#define VGPU_ISELLOWERING_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/CodeGen/TargetLowering.h"

#if !LLVM_ENABLE_ABI_BREAKING_CHECKS && !defined(NDEBUG)
#error "TargetLowering's vtable differs without NDEBUG"
#endif

namespace llvm {

class CCState;
class VGPUSubtarget;
class VGPUTargetMachine;

namespace VGPU {
// Assigns the kernel convention's locations.
void analyzeKernelArguments(CCState &State,
                            const SmallVectorImpl<ISD::InputArg> &Ins);
} // namespace VGPU

namespace VGPUISD {
// 129 numbers from the first target number; the named ones keep their
// places, the others are reserved.
enum NodeType : unsigned {
  FIRST_NUMBER = ISD::BUILTIN_OP_END,
  JUMP = FIRST_NUMBER,
  COPYTOREG,
  FADD,
  FMIN,
  FMAX,
  FMUL,
  IADD,
  INEG,
  AND,
  OR,
  XOR,
  ICMPlt,
  ICMPle,
  ICMPgt,
  ICMPge,
  ICMPeq,
  ICMPne,
  FCMPlt,
  FCMPle,
  FCMPgt,
  FCMPge,
  FCMPeq,
  FCMPne,
  BSEL16,
  BSEL32,
  ISEL16,
  ISEL32,
  FSEL16,
  FSEL32,
  SIN,
  COS,
  RCP,
  RSQ,
  SQRT,
  LOG,
  EXP,
  FNEG, // unnamed
  SRA,  // unnamed
  SRL,  // unnamed
  TRUNC, // unnamed
  MOVE,
  MOVE_I32,
  MOVE_F32,
  MOVE_F64,
  MOVE_I16,
  MOVE_F16, // unnamed
  F2I,
  I2F,
  BRANCH,
  BR, // unnamed: the unconditional jump
  MERGE,
  RET,
  JUMP_CB,
  KILL,
  GETONE,
  SAMPLE,
  LOAD8Z,
  LOAD8S,
  LOAD16Z,
  LOAD16S,
  LOAD,
  STORE,
  STOREI,
  STORE_TRUNC, // unnamed
  LAST_NUMBER = FIRST_NUMBER + 128
};
} // namespace VGPUISD

class VGPUTargetLowering : public TargetLowering {
public:
  VGPUTargetLowering(const TargetMachine &TM, const VGPUSubtarget &ST);

  // Addresses are plain integer arithmetic: a base, a register scaled by any
  // factor and an offset, never a global. An access whose data was promoted
  // to a buffer keeps its address as it is (a bare base only).
  bool isLegalAddressingMode(const DataLayout &DL, const AddrMode &AM,
                             Type *Ty, unsigned AddrSpace,
                             Instruction *I = nullptr) const override;
  // Code-generation preparation forms no overflow intrinsics.
  bool shouldFormOverflowOp(unsigned Opcode, EVT VT,
                            bool MathUsed) const override {
    return false;
  }
  // The constants an instruction encodes as a floating immediate: a few
  // magnitudes in f32 and f16, the sign aside.
  bool isFPImmLegal(const APFloat &Imm, EVT VT,
                    bool ForCodeSize = false) const override;

  // SelectionDAG route (VGPUISelLowering.cpp, VGPUKernelArgLowering.cpp).
  EVT getSetCCResultType(const DataLayout &DL, LLVMContext &Ctx,
                         EVT VT) const override {
    return MVT::i32;
  }
  SDValue LowerFormalArguments(SDValue Chain, CallingConv::ID CC, bool IsVarArg,
                               const SmallVectorImpl<ISD::InputArg> &Ins,
                               const SDLoc &DL, SelectionDAG &DAG,
                               SmallVectorImpl<SDValue> &InVals) const override;
  SDValue LowerReturn(SDValue Chain, CallingConv::ID CC, bool IsVarArg,
                      const SmallVectorImpl<ISD::OutputArg> &Outs,
                      const SmallVectorImpl<SDValue> &OutVals, const SDLoc &DL,
                      SelectionDAG &DAG) const override;
  SDValue LowerOperation(SDValue Op, SelectionDAG &DAG) const override;
  // Calls are selected by the fast selector only.
  SDValue LowerCall(CallLoweringInfo &CLI,
                    SmallVectorImpl<SDValue> &InVals) const override;
  const char *getTargetNodeName(unsigned Opcode) const override;
  FastISel *createFastISel(FunctionLoweringInfo &FuncInfo,
                           const TargetLibraryInfo *LibInfo) const override;
  ConstraintType getConstraintType(StringRef Constraint) const override;

  SDValue lowerFunctionArguments(SDValue Chain, CallingConv::ID CC,
                                 bool IsVarArg,
                                 const SmallVectorImpl<ISD::InputArg> &Ins,
                                 const SDLoc &DL, SelectionDAG &DAG,
                                 SmallVectorImpl<SDValue> &InVals) const;
  SDValue lowerKernelArguments(SDValue Chain, CallingConv::ID CC, bool IsVarArg,
                               const SmallVectorImpl<ISD::InputArg> &Ins,
                               const SDLoc &DL, SelectionDAG &DAG,
                               SmallVectorImpl<SDValue> &InVals) const;
  // A live-in virtual register of class RC for the physical register.
  static Register addLiveIn(MachineFunction &MF, MCRegister PReg,
                            const TargetRegisterClass *RC);
  VGPUTargetMachine &getVGPUTargetMachine() const;
  // The running argument number of the kernels lowered so far.
  unsigned getKernelArgNumber() const { return KernelArgNumber; }
  void resetKernelArgNumber() { KernelArgNumber = 0; }

private:
  // Advanced by each kernel whose arguments were all lowered.
  mutable unsigned KernelArgNumber = 0;
};

} // namespace llvm

#endif // VGPU_ISELLOWERING_H
