//===- VGPUBlockValues.cpp - Block values after block placement ----------===//

#include "VGPUBlockValues.h"

#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/PassRegistry.h"

#include <mutex>

using namespace llvm;

// Walks a function's machine blocks in layout order and hands each block that has an IR block,
// with its position, to the target machine. The table lives there, so the values outlast this
// pass.
char VGPUBlockValues::ID = 0;

void VGPUBlockValues::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.setPreservesAll();
  MachineFunctionPass::getAnalysisUsage(AU);
}

bool VGPUBlockValues::runOnMachineFunction(MachineFunction &MF) {
  auto &TM = const_cast<VGPUTargetMachine &>(
      static_cast<const VGPUTargetMachine &>(MF.getTarget()));
  uint32_t Position = 0;
  for (const MachineBasicBlock &MBB : MF) {
    if (MBB.getBasicBlock())
      TM.setBlockValue(MBB, Position);
    // Counts unrecorded blocks too, so values can have gaps: if the second of three blocks has no
    // IR block, 0 and 2 are recorded.
    ++Position;
  }
  return false;
}

FunctionPass *llvm::createVGPUBlockValuesPass() { return new VGPUBlockValues(); }

void llvm::registerVGPUBlockValues() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        VGPUBlockValues::PassName, "VGPUBlockValues", &VGPUBlockValues::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUBlockValues>), false,
        false));
    registerVGPUPassFactory("VGPUBlockValues", [](const VGPUPassArgs &) {
      return createVGPUBlockValuesPass();
    });
  });
}
