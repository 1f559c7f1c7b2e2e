//===- VGPURegisterInfoHooks.cpp - Free registers, footprints, budgets ----===//

#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MathExtras.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

namespace {

unsigned featureValue(const VGPUSubtarget &ST, unsigned Index) {
  const auto &F = ST.getVGPUTriple().getGPUFeatures();
  int32_t V = F.hasTable() ? F.getValue(Index) : 0;
  return V > 0 ? unsigned(V) : 0;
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
    Cross = TM->getCompileFlags().PreallocatedRegMode == 2;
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
  if (P.AllocatesFull) {
    VGPU_ASSERT(Full <= 192, "full registers beyond the file");
    if (Half > 192)
      return false;
  } else {
    VGPU_ASSERT(Half <= 192, "half registers beyond the file");
    if (Full > 192)
      return false;
  }
  if (P.Packed)
    return std::max(Full, unsigned(divideCeil(Half, 2))) <= Budget;
  return divideCeil(Full, 4) + divideCeil(divideCeil(Half, 4), 2) <= divideCeil(Budget, 4);
}
