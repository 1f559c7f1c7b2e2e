//===- VGPUFastLiveVariables.cpp - Kill flags of block-local values -------===//
//
// "fast live variables analysis for VGPU": the last read of each virtual
// register that lives within one block gets its kill flag when an ALU
// instruction makes it, for the pre-allocation combiner. Blocks are walked
// backwards, so the first read met is the last one; a register is dealt
// with once in the function.
//
//===----------------------------------------------------------------------===//

#include "VGPUFastLiveVariables.h"

#include "VGPUInstrInfo.h"
#include "VGPUPassConfig.h"
#include "VGPUShaderKind.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"
#include "llvm/VGPU/PhaseTimers.h"

#include <mutex>

using namespace llvm;

namespace {

constexpr unsigned FastLiveVariablesTimer = 32;

class VGPUFastLiveVariables : public VGPUMachineFunctionPass {
public:
  static char ID;
  static constexpr const char *PassName = "fast live variables analysis for VGPU";
  VGPUFastLiveVariables() : VGPUMachineFunctionPass(ID) {}
  StringRef getPassName() const override { return PassName; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override {
    vgpu::startPhaseTimer(FastLiveVariablesTimer);
    bool Ran = run(MF);
    vgpu::stopPhaseTimer(FastLiveVariablesTimer);
    return Ran;
  }

private:
  bool run(MachineFunction &MF);
};

} // namespace

char VGPUFastLiveVariables::ID = 0;

bool VGPUFastLiveVariables::run(MachineFunction &MF) {
  if (VGPU::isLang7Kind7(*MF.getFunction().getParent()))
    return false;
  MachineRegisterInfo &MRI = MF.getRegInfo();
  BitVector Seen(MRI.getNumVirtRegs() + 1);
  bool OneBlock = MF.getFunction().size() == 1;
  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &MI : reverse(MBB)) {
      if (MI.isPHI() || MI.isDebugValue())
        continue;
      unsigned Cat = VGPUInstrInfo::getInstrCategory(MI);
      if (Cat != 2 && Cat != 3 && Cat != 4) {
        // A later read of another kind keeps the value alive past every
        // ALU read before it: no kill for it in this function.
        for (MachineOperand &MO : MI.operands())
          if (MO.isReg() && MO.readsReg() && MO.getReg().isVirtual() &&
              MO.getReg().virtRegIndex() < Seen.size())
            Seen.set(MO.getReg().virtRegIndex());
        continue;
      }
      for (MachineOperand &MO : MI.explicit_operands()) {
        if (!MO.isReg() || MO.isDef() || !MO.getReg().isVirtual())
          continue;
        Register R = MO.getReg();
        unsigned I = R.virtRegIndex();
        if (I >= Seen.size() || Seen.test(I))
          continue;
        if (!OneBlock) {
          MachineInstr *Def = MRI.getVRegDef(R);
          if (!Def)
            continue;
          if (Def->getParent() != &MBB) {
            Seen.set(I);
            continue;
          }
          // A PHI reads its value at the end of the edge it comes by, so a
          // loop's own PHI keeps the value live out of the block.
          if (!MRI.hasOneNonDBGUse(R))
            for (MachineOperand &U : MRI.reg_nodbg_operands(R))
              if (!U.isDef() && (U.getParent()->getParent() != &MBB ||
                                 U.getParent()->isPHI())) {
                Seen.set(I);
                break;
              }
          if (Seen.test(I))
            continue;
        }
        MI.addRegisterKilled(R, MF.getSubtarget().getRegisterInfo(), false);
        Seen.set(I);
      }
    }
  return true;
}

FunctionPass *llvm::createVGPUFastLiveVariablesPass() {
  return new VGPUFastLiveVariables();
}

void llvm::registerVGPUFastLiveVariables() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        VGPUFastLiveVariables::PassName, "VGPUFastLiveVariables",
        &VGPUFastLiveVariables::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUFastLiveVariables>), false,
        false));
    registerVGPUPassFactory("VGPUFastLiveVariables", [](const VGPUPassArgs &) {
      return createVGPUFastLiveVariablesPass();
    });
  });
}
