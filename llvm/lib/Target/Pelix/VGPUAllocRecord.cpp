//===- VGPUAllocRecord.cpp - What an allocator without intervals did ------===//

#include "VGPUAllocRecord.h"

#include "VGPUMachineFunctionInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

static cl::opt<bool> AllocRecord(
    "vgpu-alloc-record",
    cl::desc("Record the virtual register of every operand an allocator "
             "rewrites, for the allocation check"),
    cl::init(false), cl::Hidden);

bool llvm::allocRecordEnabled() { return AllocRecord; }

VGPUAllocRecord &llvm::getAllocRecord(MachineFunction &MF) {
  VGPUMachineFunctionInfo &FI = getVGPUFunctionInfo(MF);
  if (!FI.AllocRecord)
    FI.AllocRecord = std::make_unique<VGPUAllocRecord>();
  return *FI.AllocRecord;
}

VGPUAllocRecord *llvm::findAllocRecord(const MachineFunction &MF) {
  const auto *FI = MF.getInfo<VGPUMachineFunctionInfo>();
  return FI ? FI->AllocRecord.get() : nullptr;
}

std::string llvm::checkAllocationRecord(const MachineFunction &MF,
                                        const VGPUAllocRecord &R) {
  std::string Msg;
  raw_string_ostream OS(Msg);
  const auto &ST = MF.getSubtarget<VGPUSubtarget>();
  DenseMap<std::pair<const MachineInstr *, unsigned>, Register> Was;
  for (const VGPUAllocRecord::Operand &O : R.Operands)
    Was[{O.MI, O.OpIdx}] = O.VReg;
  DenseMap<const MachineInstr *, Register> Carries(R.Carriers.begin(),
                                                    R.Carriers.end());
  // The value (virtual register) each physical register holds.
  DenseMap<unsigned, Register> Holds;
  auto Clobber = [&](unsigned P) {
    Holds.erase(P);
    SmallVector<unsigned, 8> O;
    VGPURegisterInfo::getOverlappingRegs(O, ST, P, R.SinglePool);
    for (unsigned Q : O)
      Holds.erase(Q);
  };
  for (const MachineBasicBlock &MBB : MF) {
    // Values do not cross blocks: the record's allocators own single blocks.
    Holds.clear();
    for (const MachineInstr &MI : MBB) {
      for (unsigned K = 0; K != MI.getNumOperands(); ++K) {
        const MachineOperand &MO = MI.getOperand(K);
        if (!MO.isReg() || !MO.getReg())
          continue;
        if (MO.getReg().isVirtual()) {
          OS << "virtual register " << printReg(MO.getReg()) << " left in "
             << MI;
          return Msg;
        }
        if (MO.isDef() || !MO.readsReg())
          continue;
        auto It = Was.find({&MI, K});
        if (It == Was.end())
          continue;
        auto H = Holds.find(MO.getReg().id());
        if (H == Holds.end() || H->second != It->second) {
          OS << "operand " << K << " reads " << printReg(MO.getReg())
             << " without the value of " << printReg(It->second) << ": "
             << MI;
          return Msg;
        }
      }
      auto C = Carries.find(&MI);
      for (unsigned K = 0; K != MI.getNumOperands(); ++K) {
        const MachineOperand &MO = MI.getOperand(K);
        if (!MO.isReg() || !MO.isDef() || !MO.getReg())
          continue;
        unsigned P = MO.getReg().id();
        Clobber(P);
        auto It = Was.find({&MI, K});
        if (It != Was.end())
          Holds[P] = It->second;
        else if (C != Carries.end())
          Holds[P] = C->second;
      }
    }
  }
  VGPUPressureRecord P;
  P.Full = R.HighWater[0];
  P.Half = R.HighWater[1];
  P.Scalar = R.HighWater[3];
  P.Uniform = R.HighWater[4];
  P.Packed = R.SinglePool;
  if (R.Budget && !VGPURegisterInfo::fitsRegBudget(P, ST, R.Budget)) {
    OS << "final marks " << R.HighWater[0] << " full, " << R.HighWater[1]
       << " half exceed the budget of " << R.Budget << " components";
    return Msg;
  }
  return Msg;
}
