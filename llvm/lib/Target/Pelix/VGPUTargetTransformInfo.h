//===- VGPUTargetTransformInfo.h - Module constant-store queries -*- C++ -*-===//
//
// The module-level answers of the target's transform info: the chip id the
// module was compiled for and the constant-store limit and reservation that
// literal lowering and the preamble pass read.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_TARGETTRANSFORMINFO_H
#define VGPU_TARGETTRANSFORMINFO_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/Analysis/TargetTransformInfoImpl.h"

#include <cstdint>

namespace llvm {
class Module;
class ImmutablePass;
class VGPUTargetMachine;

// The target's cost answers; "base" is LLVM's default answer.
class VGPUTTIImpl : public TargetTransformInfoImplCRTPBase<VGPUTTIImpl> {
  using BaseT = TargetTransformInfoImplCRTPBase<VGPUTTIImpl>;
  const Function *F;

public:
  VGPUTTIImpl(const DataLayout &DL, const Function &F) : BaseT(DL), F(&F) {}

  InstructionCost getVectorInstrCost(unsigned Opcode, Type *Val,
                                     TTI::TargetCostKind CostKind, unsigned Index,
                                     Value *Op0, Value *Op1) const;
  InstructionCost getVectorInstrCost(const Instruction &I, Type *Val,
                                     TTI::TargetCostKind CostKind,
                                     unsigned Index) const {
    return getVectorInstrCost(I.getOpcode(), Val, CostKind, Index, nullptr, nullptr);
  }
  InstructionCost getShuffleCost(TTI::ShuffleKind Kind, VectorType *Ty,
                                 ArrayRef<int> Mask, TTI::TargetCostKind CostKind,
                                 int Index, VectorType *SubTp,
                                 ArrayRef<const Value *> Args = std::nullopt,
                                 const Instruction *CxtI = nullptr) const;
  InstructionCost getMemoryOpCost(unsigned Opcode, Type *Src, Align Alignment,
                                  unsigned AddressSpace, TTI::TargetCostKind CostKind,
                                  TTI::OperandValueInfo OpInfo,
                                  const Instruction *I) const;
  InstructionCost getCastInstrCost(unsigned Opcode, Type *Dst, Type *Src,
                                   TTI::CastContextHint CCH,
                                   TTI::TargetCostKind CostKind,
                                   const Instruction *I) const;
  InstructionCost getArithmeticInstrCost(unsigned Opcode, Type *Ty,
                                         TTI::TargetCostKind CostKind,
                                         TTI::OperandValueInfo Opd1Info,
                                         TTI::OperandValueInfo Opd2Info,
                                         ArrayRef<const Value *> Args,
                                         const Instruction *CxtI = nullptr) const;
  InstructionCost getCmpSelInstrCost(unsigned Opcode, Type *ValTy, Type *CondTy,
                                     CmpInst::Predicate VecPred,
                                     TTI::TargetCostKind CostKind,
                                     const Instruction *I) const;
  void getUnrollingPreferences(Loop *L, ScalarEvolution &SE,
                               TTI::UnrollingPreferences &UP,
                               OptimizationRemarkEmitter *ORE) const;
  // Calls with more than seven argument components or a by-value struct get
  // twice the base threshold more.
  unsigned adjustInliningThreshold(const CallBase *CB) const;
  // Arithmetic hidden from LLVM's folders is no call.
  bool isLoweredToCall(const Function *F) const;
  // A 64-bit sign extension that only feeds address arithmetic is free.
  InstructionCost getInstructionCost(const User *U, ArrayRef<const Value *> Operands,
                                     TTI::TargetCostKind CostKind);
};

// The legacy pass of the target's transform info.
ImmutablePass *createVGPUTTIPass();
// The new manager's analysis.
TargetIRAnalysis getVGPUTargetIRAnalysis();

namespace VGPUTTI {
// The six per-kind constant-store limit words of the device description.
struct DeviceLimits {
  uint32_t Words[6];
};
uint32_t getModuleChipID(const Module &M);
uint32_t getConstantStoreReserved(const Module &M);
uint32_t getConstantStoreLimit(const Module &M, const DeviceLimits *Device);
} // namespace VGPUTTI
} // namespace llvm

#endif // VGPU_TARGETTRANSFORMINFO_H
