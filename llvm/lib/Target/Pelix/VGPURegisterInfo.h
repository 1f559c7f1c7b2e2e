//===- VGPURegisterInfo.h - The GPU's register information ------*- C++ -*-===//
//
// VGPURegisterInfo is LLVM's register-information interface over the
// generated descriptions, plus the queries the backend asks about registers
// by their architectural number: the register number itself for registers 1
// to 733, 0x20000000 + k and 0x30000000 + k for component k of the full and
// half constant files. Inside LLVM the slots are the reserved registers CS<k>
// and HCS<k> of FullCC and HalfCC; toArchReg and fromArchReg convert, and every
// query here accepts either form.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_REGISTERINFO_H
#define VGPU_REGISTERINFO_H

#include "llvm/VGPU/VGPUCommon.h"

#include "VGPUFrameLowering.h"
#include "VGPUTargetDesc.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/CodeGenTypes/MachineValueType.h"

#include <string>

#define GET_REGINFO_HEADER
#include "VGPUGenRegisterInfo.inc"

namespace llvm {

class Function;
class VGPUInstrInfo;
class VGPUSubtarget;
class VGPUTargetMachine;

// The facts the reserved set depends on besides the function itself.
struct VGPUReservedRegInputs {
  bool Subroutine = false; // calls or several functions: R0.X-R0.Z reserved
  bool FiberId = false;    // a fiber-id query: R1.X reserved too
  bool CallFrameR0W = false;
};

// The allocators' register-pressure record, as far as the budget test reads it.
struct VGPUPressureRecord {
  unsigned Full = 0, Half = 0, Uniform = 0, Scalar = 0;
  unsigned ExtraFull = 0, ExtraHalf = 0;
  bool AllocatesFull = true;
  bool Packed = false;
};

class VGPURegisterInfo : public VGPUGenRegisterInfo {
  MCRegister SPReg;
  const VGPUInstrInfo &TII;

public:
  static constexpr unsigned NumArchRegs = 734; // 0 to 733
  static constexpr unsigned NumConstSlots = 4096;
  static constexpr uint32_t FullSlotBase = 0x20000000;
  static constexpr uint32_t HalfSlotBase = 0x30000000;

  explicit VGPURegisterInfo(const VGPUInstrInfo &TII);

  const VGPUInstrInfo &getInstrInfo() const { return TII; }
  MCRegister getStackPointer() const { return SPReg; }

  // LLVM's hooks.
  const MCPhysReg *getCalleeSavedRegs(const MachineFunction *MF) const override;
  BitVector getReservedRegs(const MachineFunction &MF) const override;
  bool eliminateFrameIndex(MachineBasicBlock::iterator MI, int SPAdj,
                           unsigned FIOperandNum,
                           RegScavenger *RS = nullptr) const override;
  Register getFrameRegister(const MachineFunction &MF) const override;
  // The coalescer merged Reg into NewReg: the side table's hint follows.
  void updateRegAllocHint(Register Reg, Register NewReg,
                          MachineFunction &MF) const override;
  // A copy between members of two register runs stays: one register
  // cannot sit at two places of the runs.
  bool shouldCoalesce(MachineInstr *MI, const TargetRegisterClass *SrcRC,
                      unsigned SubReg, const TargetRegisterClass *DstRC,
                      unsigned DstSubReg, const TargetRegisterClass *NewRC,
                      LiveIntervals &LIS) const override;
  // The call-frame pseudos become stack-pointer arithmetic (the frame
  // lowering forwards LLVM's hook here).
  void eliminateCallFramePseudoInstr(MachineFunction &MF, MachineBasicBlock &MBB,
                                     MachineBasicBlock::iterator MI) const;
  // The callee-saved list as a start into the fixed list.
  static unsigned getCalleeSavedStart(const Function &F);
  static MCRegister getLeafSubReg(MCRegister Reg, unsigned Index);

  // The reserved set of F: the constant slots always, then the rules of the
  // shader kind and the function.
  static BitVector getReservedRegsFor(const Function &F,
                                      const VGPUReservedRegInputs &In);
  // The inputs as far as the module itself tells them.
  static VGPUReservedRegInputs getReservedRegInputs(const Function &F);

  // Architectural numbers.
  static uint32_t toArchReg(MCRegister Reg) {
    unsigned R = Reg.id();
    if (R >= VGPU::CS0 && R < VGPU::CS0 + NumConstSlots)
      return FullSlotBase + (R - VGPU::CS0);
    if (R >= VGPU::HCS0 && R < VGPU::HCS0 + NumConstSlots)
      return HalfSlotBase + (R - VGPU::HCS0);
    return R;
  }
  static MCRegister fromArchReg(uint32_t Reg);
  static bool isFullSlot(uint32_t Reg) { return (Reg >> 28) == 2; }
  static bool isHalfSlot(uint32_t Reg) { return (Reg >> 28) == 3; }

  static const TargetRegisterClass *getPhysRegClass(uint32_t Reg);
  static int getHWRegNum(uint32_t Reg);
  static int getDwarfRegNum(uint32_t Reg, bool IsEH);
  // "C1.z" for slot 0x20000006, "HC0.x" for 0x30000000, else the register's
  // assembly name.
  static std::string printRegWithComponent(uint32_t Reg);
  // The assembly name of register 1 to 733 ("R12.W", "A0", "S3").
  static std::string getRegAsmName(uint32_t Reg);
  static bool getOverlappingRegs(SmallVectorImpl<unsigned> &List,
                                 const VGPUSubtarget &ST, uint32_t Reg,
                                 bool CrossFile,
                                 const TargetRegisterClass *RC = nullptr);
  static bool isA0Reg(uint32_t Reg) { return Reg == VGPU::HW_A0; }
  static uint32_t getComponentReg(uint32_t Reg, unsigned K) { return Reg + K; }
  static void appendRegRange(uint32_t First, unsigned Count,
                             SmallVectorImpl<unsigned> &List);
  static const TargetRegisterClass *
  getRegClassForValueKind(unsigned Kind, MVT VT, bool Scalar);
  bool classHoldsType(const TargetRegisterClass *RC, MVT VT) const;
  static bool isHalfTypeCode(unsigned Code) {
    return Code <= 7 && (Code & 1) == 0;
  }

  // Free registers, footprints and budgets (VGPURegisterInfoHooks.cpp).
  static unsigned getMaxWavesForRegFootprint(const VGPUSubtarget &ST,
                                             unsigned Invocations, bool Large);
  static void findFreeRegs(SmallVectorImpl<unsigned> &Out, const MachineFunction &MF,
                           const TargetRegisterClass *RC, unsigned N);
  static void findFreeRegsInBudget(SmallVectorImpl<unsigned> &Out,
                                   const MachineFunction &MF,
                                   const TargetRegisterClass *RC, unsigned N);
  static unsigned getUsedRegFootprint(const MachineFunction &MF);
  static bool fitsRegBudget(const VGPUPressureRecord &P, const VGPUSubtarget &ST,
                            unsigned BudgetComponents);
  // Whether A is one of B's overlapping registers in another file (only
  // with scalar registers or the preallocated-register mode in use).
  static bool regsOverlap(const VGPUTargetMachine &TM, uint32_t A, uint32_t B);
  static void addOverlappingRegsIfRegFile(bool Flag, SmallVectorImpl<unsigned> &List,
                                          const VGPUSubtarget &ST, uint32_t Reg,
                                          bool CrossFile, const TargetRegisterClass *RC);
  static bool isRegFileClass(const TargetRegisterClass *RC);
  // The repeat count of MI; Inc (three bytes, may be null) gets the
  // repeat-increment flags of sources 0 to 2.
  static unsigned getRepeatInfo(const MachineInstr &MI, uint8_t *Inc);

  // Class predicates.
  static bool isFullPrecisionRC(const TargetRegisterClass *RC);
  static bool isHalfPrecisionRC(const TargetRegisterClass *RC);
  static bool isGPRClass(const TargetRegisterClass *RC);
  static bool isConstRegClass(const TargetRegisterClass *RC);
  static bool isUniformGPRClass(const TargetRegisterClass *RC);
  static bool isSGPRClass(const TargetRegisterClass *RC);
  static bool isSGPROrUGPRClass(const TargetRegisterClass *RC);
  static bool isSamplerClass(const TargetRegisterClass *RC);
  static bool isResourceClass(const TargetRegisterClass *RC);
  static bool isPredClass(const TargetRegisterClass *RC);
  static bool isSamePrecisionClass(const TargetRegisterClass *A,
                                   const TargetRegisterClass *B);

  // The class of a symbol's registers by its kind, element type and count
  // (VGPUFastISelGlobals.cpp); null for kinds without registers.
  static const TargetRegisterClass *
  getRegClassForSymbolKind(unsigned Kind, MVT VT, unsigned Count);
};

namespace vgpu_detail {
// Whether RC is of one of the classes IDs: one test of their mask.
template <unsigned... IDs>
inline bool isRegClassOneOf(const TargetRegisterClass *RC) {
  static_assert(((IDs < 64) && ...), "a class number beyond the mask");
  constexpr uint64_t Mask = ((uint64_t(1) << IDs) | ...);
  if (!RC)
    return false;
  unsigned ID = RC->getID();
  return ID < 64 && ((Mask >> ID) & 1);
}
} // namespace vgpu_detail

inline bool VGPURegisterInfo::isFullPrecisionRC(const TargetRegisterClass *RC) {
  return vgpu_detail::isRegClassOneOf<
      VGPU::FullRCRegClassID, VGPU::FullFRCRegClassID, VGPU::FullCCRegClassID,
      VGPU::UGPRCRegClassID, VGPU::SGPRCRegClassID, VGPU::HWRCRegClassID>(RC);
}
inline bool VGPURegisterInfo::isHalfPrecisionRC(const TargetRegisterClass *RC) {
  return vgpu_detail::isRegClassOneOf<
      VGPU::HalfRCRegClassID, VGPU::HalfFRCRegClassID, VGPU::HalfCCRegClassID,
      VGPU::HUGPRCRegClassID>(RC);
}
inline bool VGPURegisterInfo::isGPRClass(const TargetRegisterClass *RC) {
  return vgpu_detail::isRegClassOneOf<
      VGPU::FullRCRegClassID, VGPU::FullFRCRegClassID, VGPU::HalfRCRegClassID,
      VGPU::HalfFRCRegClassID>(RC);
}
inline bool VGPURegisterInfo::isConstRegClass(const TargetRegisterClass *RC) {
  return vgpu_detail::isRegClassOneOf<VGPU::FullCCRegClassID,
                                      VGPU::HalfCCRegClassID>(RC);
}
inline bool VGPURegisterInfo::isUniformGPRClass(const TargetRegisterClass *RC) {
  return vgpu_detail::isRegClassOneOf<VGPU::UGPRCRegClassID,
                                      VGPU::HUGPRCRegClassID>(RC);
}
inline bool VGPURegisterInfo::isSGPRClass(const TargetRegisterClass *RC) {
  return vgpu_detail::isRegClassOneOf<VGPU::SGPRCRegClassID>(RC);
}
inline bool VGPURegisterInfo::isSGPROrUGPRClass(const TargetRegisterClass *RC) {
  return vgpu_detail::isRegClassOneOf<VGPU::SGPRCRegClassID,
                                      VGPU::UGPRCRegClassID>(RC);
}
inline bool VGPURegisterInfo::isSamplerClass(const TargetRegisterClass *RC) {
  return vgpu_detail::isRegClassOneOf<VGPU::SamplerRCRegClassID>(RC);
}
inline bool VGPURegisterInfo::isResourceClass(const TargetRegisterClass *RC) {
  return vgpu_detail::isRegClassOneOf<VGPU::UAVRCRegClassID,
                                      VGPU::ImageReadRCRegClassID,
                                      VGPU::ImageWriteRCRegClassID>(RC);
}
inline bool VGPURegisterInfo::isPredClass(const TargetRegisterClass *RC) {
  return vgpu_detail::isRegClassOneOf<VGPU::PredRCRegClassID>(RC);
}

} // namespace llvm

#endif // VGPU_REGISTERINFO_H
