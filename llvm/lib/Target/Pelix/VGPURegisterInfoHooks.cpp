//===- VGPURegisterInfoHooks.cpp - Free registers, footprints, budgets ----===//

#include "VGPUInstrQueries.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/VGPU/VGPUAttributes.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MathExtras.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

namespace {

unsigned featureValue(const VGPUSubtarget &ST, unsigned Index) {
  return unsigned(std::max(vgpu_mi::chipFeatureValue(ST, Index), 0));
}

// Registers R0.X.. and HR0.X.. up to the highest one used.
void usedCounts(const MachineFunction &MF, unsigned &Full, unsigned &Half) {
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  Full = Half = 0;
  for (unsigned I = 0; I < 192; ++I) {
    if (MRI.isPhysRegUsed(VGPU::R0_a + 0 + I) || MRI.isPhysRegModified(VGPU::R0_a + I))
      Full = I + 1;
    if (MRI.isPhysRegUsed(VGPU::HR0_a + I) || MRI.isPhysRegModified(VGPU::HR0_a + I))
      Half = I + 1;
  }
}

} // namespace

unsigned VGPURegisterInfo::getMaxWavesForRegFootprint(const VGPUSubtarget &ST,
                                                      unsigned N, bool Large) {
  unsigned R = featureValue(ST, 21), D = featureValue(ST, 23), T = featureValue(ST, 19);
  unsigned G2 = ST.getWaveGranule(VGPUSubtarget::DoubleWave), G1 = ST.getWaveGranule(1);
  const unsigned Cap = 48;
  if (!D || !G1 || !G2)
    return Cap;
  if (Large && ST.isWorkgroupRegLimited(N)) {
    unsigned K = D < 2 ? 4 : 2;
    unsigned W = (T * G1 < N ? G2 : G1) * K;
    return std::min(Cap, R / D / W);
  }
  auto Per = [&](unsigned G) {
    unsigned Waves = divideCeil(divideCeil(N, G), D);
    return Waves ? R / D / (G * Waves) : Cap;
  };
  unsigned R2 = Per(G2);
  if (T * G1 >= N)
    return std::min(Cap, std::max(Per(G1), R2));
  return std::min(Cap, R2);
}

void VGPURegisterInfo::findFreeRegs(SmallVectorImpl<unsigned> &Out,
                                    const MachineFunction &MF,
                                    const TargetRegisterClass *RC, unsigned N) {
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  const auto &ST = MF.getSubtarget<VGPUSubtarget>();
  BitVector Reserved = MF.getSubtarget().getRegisterInfo()->getReservedRegs(MF);
  bool Cross = false;
  if (const auto *TM = static_cast<const VGPUTargetMachine *>(&MF.getTarget()))
    Cross = TM->getPreallocRegisterFuncState() == 2;
  unsigned Start = Out.size();
  for (MCPhysReg Reg : *RC) {
    if (Out.size() - Start >= N)
      return;
    if (MRI.isPhysRegUsed(Reg) || Reserved.test(Reg))
      continue;
    SmallVector<unsigned, 8> Overlaps;
    getOverlappingRegs(Overlaps, ST, Reg, Cross, RC);
    bool Used = false;
    for (unsigned O : Overlaps)
      if (O != Reg && O < MRI.getTargetRegisterInfo()->getNumRegs() && MRI.isPhysRegUsed(O))
        Used = true;
    if (!Used)
      Out.push_back(Reg);
  }
  // The full file is completed from R47.X upward.
  if (RC == &VGPU::FullRCRegClass)
    for (unsigned R = VGPU::R47_a; Out.size() - Start < N; ++R)
      Out.push_back(R);
}

void VGPURegisterInfo::findFreeRegsInBudget(SmallVectorImpl<unsigned> &Out,
                                            const MachineFunction &MF,
                                            const TargetRegisterClass *RC, unsigned N) {
  const Module &M = *MF.getFunction().getParent();
  const auto &TM = static_cast<const VGPUTargetMachine &>(MF.getTarget());
  auto WG = TM.getRecordedList(MF);
  unsigned Invocations = WG[0] * WG[1] * WG[2];
  if (VGPU::getShaderLanguage(M) == 7 && Invocations) {
    unsigned B = getMaxWavesForRegFootprint(MF.getSubtarget<VGPUSubtarget>(),
                                            Invocations, false);
    unsigned F, H;
    usedCounts(MF, F, H);
    unsigned FullRegs = divideCeil(F, 4), HalfRegs = divideCeil(divideCeil(H, 4), 2);
    if ((FullRegs + HalfRegs + 1) / 2 > B)
      return;
  }
  findFreeRegs(Out, MF, RC, N);
}

unsigned VGPURegisterInfo::getUsedRegFootprint(const MachineFunction &MF) {
  unsigned F, H;
  usedCounts(MF, F, H);
  return divideCeil(F, 4) + divideCeil(divideCeil(H, 4), 2);
}

bool VGPURegisterInfo::fitsRegBudget(const VGPUPressureRecord &P, const VGPUSubtarget &ST,
                                     unsigned Budget) {
  unsigned FullBase = P.Full;
  if (ST.getTripleGeneration() >= 5 && ST.getTripleGeneration() != 0xFF) {
    if (P.Uniform > 32 || P.Scalar > 32)
      return false;
    FullBase = std::max(P.Full, P.Scalar);
  }
  unsigned Full = FullBase + P.ExtraFull, Half = P.Half + P.ExtraHalf;
  // A count beyond the file does not fit, whichever file is allocated: the
  // allocator then spills or refuses the function.
  if (Full > 192 || Half > 192)
    return false;
  if (P.Packed)
    return std::max(Full, unsigned(divideCeil(Half, 2))) <= Budget;
  return divideCeil(Full, 4) + divideCeil(divideCeil(Half, 4), 2) <= divideCeil(Budget, 4);
}

// Callee-saved registers, call-frame pseudos, frame indexes, frame register.

namespace {

// The fixed list of which a function's callee-saved list is a suffix.
const MCPhysReg *calleeSavedList() {
  static const std::vector<MCPhysReg> List = [] {
    std::vector<MCPhysReg> L;
    for (unsigned N = 3; N <= 4; ++N)
      for (unsigned C = 0; C < 4; ++C) {
        L.push_back(MCPhysReg(VGPU::R0_a + 4 * N + C));
        L.push_back(MCPhysReg(VGPU::HR0_a + 4 * (N - 1) + C));
      }
    for (unsigned R = 4 * 5; R < 4 * 48; ++R)
      L.push_back(MCPhysReg(VGPU::R0_a + R));
    for (unsigned R = 4 * 4; R < 4 * 48; ++R)
      L.push_back(MCPhysReg(VGPU::HR0_a + R));
    L.push_back(0);
    return L;
  }();
  return List.data();
}

unsigned returnComponents(const Type *T) {
  if (const auto *VT = dyn_cast<FixedVectorType>(T))
    return VT->getNumElements() * (VT->getElementType()->getScalarSizeInBits() == 64 ? 2 : 1);
  return T->getScalarSizeInBits() == 64 && !T->isVectorTy() ? 2 : 1;
}

} // namespace

unsigned VGPURegisterInfo::getCalleeSavedStart(const Function &F) {
  if (vgpu::isKernel(F) || F.getName() == "main")
    return 364;
  unsigned Score = 0;
  for (const BasicBlock &BB : F)
    for (const Instruction &I : BB) {
      if (isa<CallBase>(I)) {
        Score += 50;
        break;
      }
      if (!I.getType()->isVoidTy())
        ++Score;
    }
  unsigned B = returnComponents(F.getReturnType());
  if (Score > 50)
    B = std::max(B, 16u);
  VGPU_ASSERT(B <= 32, "return value beyond the callee-saved registers");
  if (B < 8)
    return 0;
  if (B <= 16)
    return 2 * B - 15;
  return B + 1;
}

const MCPhysReg *VGPURegisterInfo::getCalleeSavedRegs(const MachineFunction *MF) const {
  const MCPhysReg *L = calleeSavedList();
  return MF ? L + getCalleeSavedStart(MF->getFunction()) : L + 364;
}

void VGPURegisterInfo::eliminateCallFramePseudoInstr(MachineFunction &MF,
                                                     MachineBasicBlock &MBB,
                                                     MachineBasicBlock::iterator MI) const {
  int64_t Amount = MI->getOperand(0).getImm();
  if (MI->getOpcode() == VGPU::ADJCALLSTACKDOWN)
    Amount = -Amount;
  const MCInstrInfo &II = *MF.getSubtarget().getInstrInfo();
  DebugLoc DL = MI->getDebugLoc();
  if (Amount >= -1024 && Amount < 1024) {
    BuildMI(MBB, MI, DL, II.get(VGPU::IADDri), VGPU::HW_SP)
        .addReg(VGPU::HW_SP).addImm(Amount).addImm(1);
  } else {
    BuildMI(MBB, MI, DL, II.get(VGPU::IMOVri), VGPU::HW_TREG32).addImm(Amount).addImm(1);
    BuildMI(MBB, MI, DL, II.get(VGPU::IADDrr), VGPU::HW_SP)
        .addReg(VGPU::HW_SP).addReg(VGPU::HW_TREG32).addImm(1);
  }
  MBB.erase(MI);
}

bool VGPURegisterInfo::eliminateFrameIndex(MachineBasicBlock::iterator It, int,
                                           unsigned, RegScavenger *) const {
  MachineInstr &MI = *It;
  MachineBasicBlock &MBB = *MI.getParent();
  MachineFunction &MF = *MBB.getParent();
  const MachineFrameInfo &MFI = MF.getFrameInfo();
  const MCInstrInfo &II = *MF.getSubtarget().getInstrInfo();
  unsigned FIOp = 0;
  while (FIOp < MI.getNumOperands() && !MI.getOperand(FIOp).isFI())
    ++FIOp;
  VGPU_ASSERT(FIOp + 1 < MI.getNumOperands() && MI.getOperand(FIOp + 1).isImm(),
              "frame index without an offset operand");
  int FI = MI.getOperand(FIOp).getIndex();
  int64_t O = MI.getOperand(FIOp + 1).getImm();
  int64_t D = int64_t(MFI.getStackSize()) - MFI.getObjectOffset(FI) - O;
  DebugLoc DL = MI.getDebugLoc();
  auto Fold = [&] {
    MI.getOperand(FIOp).ChangeToRegister(VGPU::HW_SP, false);
    MI.getOperand(FIOp + 1).ChangeToImmediate(-D);
  };
  if (VGPUInstrInfo::isMemLoad(MI) || VGPUInstrInfo::isMemStore(MI)) {
    if (D <= 4096) {
      Fold();
      return false;
    }
    BuildMI(MBB, It, DL, II.get(VGPU::IMOVri), VGPU::HW_TREG32).addImm(-D).addImm(0);
    BuildMI(MBB, It, DL, II.get(VGPU::IADDrr), VGPU::HW_TREG32)
        .addReg(VGPU::HW_TREG32).addReg(VGPU::HW_SP).addImm(0);
    MI.getOperand(FIOp).ChangeToRegister(VGPU::HW_TREG32, false);
    MI.getOperand(FIOp + 1).ChangeToImmediate(0);
    return false;
  }
  VGPU_ASSERT(VGPUInstrInfo::getOpcodeCategory(MI.getOpcode()) == CatALU2,
              "frame index in an instruction that is neither memory nor ALU");
  if (D < 1024) {
    Fold();
    return false;
  }
  unsigned Src = VGPUInstrInfo::getLogicalOperandIndex(MI.getOpcode(), FIOp + 1) -
                 VGPUInstrInfo::getNumDstOperands(MI.getOpcode());
  unsigned RegForm = VGPUInstrInfo::getALUVariantOpcode(MI.getOpcode(), Src, 'r');
  VGPU_ASSERT(RegForm, "two-source instruction without a register form");
  Register Dst = MI.getOperand(0).getReg();
  Register Tmp = Dst == VGPU::HW_SP ? Register(VGPU::HW_TREG32) : Dst;
  BuildMI(MBB, It, DL, II.get(VGPU::IMOVri), Tmp).addImm(-D).addImm(0);
  MI.setDesc(II.get(RegForm));
  MI.getOperand(FIOp + 1).ChangeToRegister(Tmp, false);
  MI.getOperand(FIOp).ChangeToRegister(VGPU::HW_SP, false);
  return false;
}

Register VGPURegisterInfo::getFrameRegister(const MachineFunction &MF) const {
  if (MF.getSubtarget().getFrameLowering()->hasFP(MF))
    return Register();
  const auto &TM = static_cast<const VGPUTargetMachine &>(MF.getTarget());
  uint32_t R = TM.getCallGraphMarker();
  for (const Function &F : *MF.getFunction().getParent())
    if (!F.isDeclaration())
      R = std::max(R, TM.getFunctionAttr(&F, 16));
  return Register(R);
}

MCRegister VGPURegisterInfo::getLeafSubReg(MCRegister Reg, unsigned Index) {
  return Index == 0 ? Reg : MCRegister();
}

bool VGPURegisterInfo::isRegFileClass(const TargetRegisterClass *RC) {
  if (!RC)
    return false;
  switch (RC->getID()) {
  case VGPU::HUGPRCRegClassID:
  case VGPU::HalfCCRegClassID:
  case VGPU::HalfFRCRegClassID:
  case VGPU::HalfRCRegClassID:
  case VGPU::HWRCRegClassID:
  case VGPU::SGPRCRegClassID:
  case VGPU::UGPRCRegClassID:
  case VGPU::FullCCRegClassID:
  case VGPU::FullFRCRegClassID:
  case VGPU::FullRCRegClassID:
    return true;
  default:
    return false;
  }
}

bool VGPURegisterInfo::regsOverlap(const VGPUTargetMachine &TM, uint32_t A, uint32_t B) {
  const VGPUCompileFlags &CF = TM.getCompileFlags();
  if (!CF.SGPRVertexAttributes && !CF.PreallocatedRegMode)
    return false;
  const VGPUSubtarget &ST = *TM.getSubtargetImpl();
  if (!ST.hasSGPRSupport() && !ST.hasGenericAS())
    return false;
  A = toArchReg(MCRegister(A));
  B = toArchReg(MCRegister(B));
  if (A == B || !B || B >= NumArchRegs || !isRegFileClass(getPhysRegClass(B)))
    return false;
  SmallVector<unsigned, 8> Overlaps;
  getOverlappingRegs(Overlaps, ST, B, TM.getPreallocRegisterFuncState() == 2);
  return is_contained(Overlaps, A);
}

void VGPURegisterInfo::addOverlappingRegsIfRegFile(bool Flag, SmallVectorImpl<unsigned> &List,
                                                   const VGPUSubtarget &ST, uint32_t Reg,
                                                   bool CrossFile,
                                                   const TargetRegisterClass *RC) {
  if (Flag && isRegFileClass(RC))
    getOverlappingRegs(List, ST, Reg, CrossFile, RC);
}

unsigned VGPURegisterInfo::getRepeatInfo(const MachineInstr &MI, uint8_t *Inc) {
  if (Inc)
    Inc[0] = Inc[1] = Inc[2] = 0;
  // Only instructions whose descriptor names a flags operand repeat.
  if (!VGPUInstrInfo::isTargetOpcode(MI.getOpcode()) ||
      !((VGPUInstrInfo::getOpcodeDesc(MI.getOpcode()).TSFlags >> 10) & 1))
    return 0;
  unsigned R = VGPUInstrInfo::getRepeatCount(MI);
  if (!R)
    return 0;
  if (Inc)
    for (unsigned S = 0; S < 3; ++S)
      Inc[S] = VGPUInstrInfo::hasSrcRepeatIncFlag(MI, S);
  return R;
}
