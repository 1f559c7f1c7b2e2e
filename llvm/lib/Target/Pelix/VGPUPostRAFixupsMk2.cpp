//===- VGPUPostRAFixupsMk2.cpp - Register saves at barriers and yields ----===//
//
// Each block keeps the registers taken to be live: its general and
// predicate live-ins, the reserved registers and everything defined since
// the last save point. At a save point they are stored in increasing order
// into fresh slots and reloaded in the same order after it; at a barrier
// HW_SP is saved around the swap and reset for the waves that resume.
//
//===----------------------------------------------------------------------===//

#include "VGPUPostRAFixupsMk2.h"
#include "VGPUFrameLowering.h"

#include "VGPUInstrInfo.h"
#include "VGPUMachineFunctionInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"

#include <algorithm>
#include <mutex>

using namespace llvm;

// Decides for each machine function whether registers must be kept in stack slots across barriers
// or yields, and inserts the stores and reloads. runOnMachineFunction gets the mode from
// selectMode, which looks at the module's language and shader kind, and leaves the function alone
// on None. Otherwise processBlock walks each block once, gathering registers in a list that is
// emptied at a save point. Blocks do not share that list, but they do share the frame's slots and
// the function info.
char VGPUPostRAFixupsMk2::ID = 0;

namespace {

VGPUTargetMachine &targetOf(const MachineFunction &MF) {
  return const_cast<VGPUTargetMachine &>(
      static_cast<const VGPUTargetMachine &>(MF.getTarget()));
}

const TargetRegisterClass *classOfPhys(MCRegister R) {
  if (!R.isValid() || !Register::isPhysicalRegister(R))
    return nullptr;
  return VGPURegisterInfo::getPhysRegClass(R.id());
}

bool isGeneral(const TargetRegisterClass *RC) {
  return RC && VGPURegisterInfo::isGPRClass(RC);
}
bool isGeneralOrPred(const TargetRegisterClass *RC) {
  return RC && (VGPURegisterInfo::isGPRClass(RC) || VGPURegisterInfo::isPredClass(RC));
}

bool isBarrier(unsigned Opc) {
  return Opc == VGPU::BAR || Opc == VGPU::BARg || Opc == VGPU::BARl;
}

} // namespace

// Besides returning the mode, this writes to the target machine: for kinds 11 or 15 that get past
// the size test, barrier emulation is set to 1 with Barrier and to 0 with None. The other returns
// leave the setting as it was.
VGPUPostRAFixupsMk2::Mode VGPUPostRAFixupsMk2::selectMode(MachineFunction &MF) {
  const Module &M = *MF.getFunction().getParent();
  if (VGPU::getShaderLanguage(M) != 7)
    return None;
  VGPUTargetMachine &TM = targetOf(MF);
  if (VGPU::isLang7Kind11Or15(M)) {
    // Without a recorded work-group size there is nothing to swap out.
    std::array<uint32_t, 3> WG = TM.getRecordedList(MF);
    // The first factor is widened so that the product is not cut at 32 bits. A zero in one
    // dimension gives N = 0 and so None; 257 is the smallest size that goes on.
    uint64_t N = uint64_t(WG[0]) * WG[1] * WG[2];
    if (N < 257 || !TM.getWorkGroupTest())
      return None;
    const VGPUSubtarget &ST = *TM.getSubtargetImpl();
    bool Tight = false;
    if (ST.isWorkgroupRegLimited(unsigned(N)))
      Tight = VGPURegisterInfo::getMaxWavesForRegFootprint(ST, unsigned(N), false) <
              VGPURegisterInfo::getUsedRegFootprint(MF);
    uint64_t Waves, Limit;
    uint32_t Mult = TM.getModuleResumeCount();
    if (VGPU::isShaderKindInMidSet(M) && ST.isMk4()) {
      // N = 1024 gives 16 waves with a shift of 6 and 32 with a shift of 5. With 32 waves and a
      // Mult of 8 the product is 256, which still fits; a Mult of 9 gives 288 and selects Barrier.
      unsigned S = TM.getStoredWaveMode() == VGPUSubtarget::DoubleWave ? 6 : 5;
      Waves = (N >> S) * Mult;
      Limit = 256;
    } else {
      unsigned G = ST.getWaveGranule(TM.getStoredWaveMode());
      // Rounds up, so N = 300 with a granule of 64 counts as 5 waves. A zero granule counts as
      // none, which leaves the decision to Tight.
      Waves = (G ? divideCeil(N, G) : 0) * Mult;
      Limit = VGPUSubtarget::getChipSizes(ST.getDeviceChipID()).WaveLimit;
    }
    if (Tight || Waves > Limit) {
      TM.setBarrierEmulation(1);
      return Barrier;
    }
    TM.setBarrierEmulation(0);
    return None;
  }
  if (VGPU::isLang7Kind7(M))
    return TM.getFunctionAttr(&MF.getFunction(), 6) ? Yield : None;
  return Barrier;
}

bool VGPUPostRAFixupsMk2::runOnMachineFunction(MachineFunction &MF) {
  Mode M = selectMode(MF);
  if (M == None)
    return false;
  for (MachineBasicBlock &MBB : MF)
    processBlock(MBB, M);
  // The saves around barriers read the stack register.
  VGPUFrameLowering::addPlaceholderLiveIns(MF);
  return true;
}

// Around a barrier with the list {r1, r3} the code becomes: NOP, store HW_SP, store r1, store r3,
// barrier, HW_SP set to 0, STACKADJUST, load r1, load r3, load HW_SP. Code inserted before MI
// lands ahead of the barrier, and code inserted before Next lands behind it in the order of
// insertion.
void VGPUPostRAFixupsMk2::processBlock(MachineBasicBlock &MBB, Mode M) {
  MachineFunction &MF = *MBB.getParent();
  const VGPUTargetMachine &TM = targetOf(MF);
  const VGPUInstrInfo &TII = *TM.getInstrInfo();
  const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  BitVector Reserved = MRI.reservedRegsFrozen() ? MRI.getReservedRegs() : TRI.getReservedRegs(MF);
  MachineFrameInfo &MFI = MF.getFrameInfo();

  std::vector<unsigned> SaveList;
  // A register listed twice would get two slots and two store and reload pairs.
  auto Add = [&](unsigned R) {
    if (std::find(SaveList.begin(), SaveList.end(), R) == SaveList.end())
      SaveList.push_back(R);
  };
  for (const auto &LI : MBB.liveins())
    if (isGeneralOrPred(classOfPhys(LI.PhysReg)) && !Reserved.test(LI.PhysReg))
      Add(LI.PhysReg);
  // Reserved registers enter whatever their class; those that are neither general nor predicate
  // are dropped at the save point.
  for (unsigned R : Reserved.set_bits())
    Add(R);

  // The yield mode leaves out this compile's stack register: R0_d when the
  // call-graph pass fixed it.
  unsigned StackReg =
      M == Yield && TM.getCallGraphMarker() == VGPU::R0_d ? unsigned(VGPU::R0_d) : 0;
  for (auto It = MBB.begin(); It != MBB.end();) {
    MachineInstr &MI = *It;
    // Taken before anything is inserted. Resuming at Next keeps the walk from visiting the reloads
    // and collecting their defs as new ones. Next may be the block's end, which is a valid place
    // to insert.
    auto Next = std::next(It);
    bool Save = M == Barrier ? isBarrier(MI.getOpcode()) : MI.getOpcode() == VGPU::YIELD;
    if (!Save) {
      for (const MachineOperand &MO : MI.operands()) {
        if (!MO.isReg() || !MO.isDef())
          break;
        const TargetRegisterClass *RC = classOfPhys(MO.getReg());
        if (M == Barrier ? isGeneral(RC) : isGeneralOrPred(RC))
          Add(MO.getReg());
      }
      It = Next;
      continue;
    }
    if (M == Barrier) {
      BuildMI(MBB, MI, MI.getDebugLoc(), TII.get(VGPU::NOP)).addImm(0).addImm(12289);
      // Index -1 serves HW_SP here and in its reload below. CreateSpillStackObject hands out
      // indices from zero up, so the slots of the listed registers do not collide with it.
      TII.storeRegToStackSlot(MBB, MI, VGPU::HW_SP, true, -1, &VGPU::HWRCRegClass,
                              &TRI, Register());
      getVGPUFunctionInfo(MF).SavedAroundBarrier = 1;
      BuildMI(MBB, Next, MI.getDebugLoc(), TII.get(VGPU::IMOVri), VGPU::HW_SP)
          .addImm(0)
          .addImm(1);
      BuildMI(MBB, Next, MI.getDebugLoc(), TII.get(VGPU::STACKADJUST), VGPU::HW_SP)
          .addReg(VGPU::HW_SP)
          .addImm(0)
          .addImm(1);
    }
    std::sort(SaveList.begin(), SaveList.end());
    for (unsigned R : SaveList) {
      const TargetRegisterClass *RC = TII.getRegClassOf(MI, R);
      if (!isGeneralOrPred(RC) || (M == Yield && R == StackReg))
        continue;
      int FI = MFI.CreateSpillStackObject(TRI.getSpillSize(*RC), TRI.getSpillAlign(*RC));
      TII.storeRegToStackSlot(MBB, MI, R, false, FI, RC, &TRI, Register());
      TII.loadRegFromStackSlot(MBB, Next, R, FI, RC, &TRI, Register());
    }
    if (M == Barrier)
      TII.loadRegFromStackSlot(MBB, Next, VGPU::HW_SP, -1, &VGPU::HWRCRegClass, &TRI,
                               Register());
    SaveList.clear();
    It = Next;
  }
}

FunctionPass *llvm::createVGPUPostRAFixupsMk2Pass() { return new VGPUPostRAFixupsMk2(); }

// PassRegistry does not accept the same pass ID twice, so the once flag makes repeated calls
// harmless. The registry is not given ownership of the PassInfo, which lives until the process
// ends.
void llvm::registerVGPUPostRAFixupsMk2() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        "VGPU Post RA fixups for Mk2 ", "VGPUPostRAFixupsMk2", &VGPUPostRAFixupsMk2::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUPostRAFixupsMk2>), false, false));
    registerVGPUPassFactory("VGPUPostRAFixupsMk2", [](const VGPUPassArgs &) {
      return createVGPUPostRAFixupsMk2Pass();
    });
  });
}
