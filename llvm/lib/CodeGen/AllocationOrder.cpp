//===- AllocationOrder.cpp - Plain and round-robin allocation orders ------===//

#include "AllocationOrder.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/RegisterClassInfo.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/CodeGen/VirtRegMap.h"

#include <algorithm>

using namespace llvm;

thread_local RoundRobinAllocationOrder::CostMap
    RoundRobinAllocationOrder::LowCostRegs;
thread_local RoundRobinAllocationOrder::CostMap
    RoundRobinAllocationOrder::HighCostRegs;

AllocationOrder::AllocationOrder(unsigned VirtReg, const VirtRegMap &VRM,
                                 const RegisterClassInfo &RCI)
    : RegClassInfo(RCI) {
  const MachineFunction &MF = VRM.getMachineFunction();
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  const TargetRegisterInfo *TRI = MF.getSubtarget().getRegisterInfo();
  const TargetRegisterClass *RC = MRI.getRegClass(VirtReg);
  std::pair<unsigned, Register> H = MRI.getRegAllocationHint(VirtReg);
  Hint = H.second;
  if (H.second.isVirtual())
    Hint = VRM.hasPhys(H.second) ? unsigned(VRM.getPhys(H.second)) : 0u;
  if (H.first != 0) {
    // A target-specific hint type: the class's raw order without reserved
    // registers, held by the order itself.
    ArrayRef<MCPhysReg> Raw = RC->getRawAllocationOrder(MF);
    if (Raw.empty())
      return;
    for (MCPhysReg R : Raw)
      if (!MRI.isReserved(R))
        Order.push_back(R);
    OwnedBegin = true;
  } else {
    for (MCPhysReg R : RCI.getOrder(RC))
      Order.push_back(R);
  }
  Begin = Order.data();
  End = Order.data() + Order.size();
  if (Hint && (!Register::isPhysicalRegister(Hint) || !RC->contains(Hint) ||
               MRI.isReserved(Hint)))
    Hint = 0;
  (void)TRI;
}

unsigned AllocationOrder::next() {
  if (!Pos) {
    Pos = Begin;
    if (Hint)
      return Hint;
  }
  while (Pos != End) {
    unsigned R = *Pos++;
    if (R != Hint)
      return R;
  }
  return 0;
}

RoundRobinAllocationOrder::RoundRobinAllocationOrder(
    unsigned VirtReg, const VirtRegMap &VRM, const RegisterClassInfo &RCI)
    : AllocationOrder(VirtReg, VRM, RCI) {
  const MachineFunction &MF = VRM.getMachineFunction();
  ClassID = MF.getRegInfo().getRegClass(VirtReg)->getID();
  if (!LowCostRegs.count(ClassID) && !HighCostRegs.count(ClassID)) {
    const MCPhysReg *CSR =
        MF.getSubtarget().getRegisterInfo()->getCalleeSavedRegs(&MF);
    auto IsCalleeSaved = [CSR](unsigned R) {
      for (const MCPhysReg *I = CSR; I && *I; ++I)
        if (*I == R)
          return true;
      return false;
    };
    std::list<unsigned> &Low = LowCostRegs[ClassID];
    std::list<unsigned> &High = HighCostRegs[ClassID];
    for (const unsigned *I = Begin; I != End; ++I)
      (IsCalleeSaved(*I) ? High : Low).push_back(*I);
  }
  rewind();
}

unsigned RoundRobinAllocationOrder::next() {
  std::list<unsigned> &Low = LowCostRegs[ClassID];
  std::list<unsigned> &High = HighCostRegs[ClassID];
  if (Cur == Rewound.end()) {
    Cur = Low.empty() ? High.begin() : Low.begin();
    if (Hint)
      return Hint;
  }
  while (Cur != High.end()) {
    unsigned R = *Cur;
    if (++Cur == Low.end())
      Cur = High.begin();
    if (R != Hint)
      return R;
  }
  return 0;
}

void RoundRobinAllocationOrder::rotateCostRegs(unsigned ClassID,
                                               unsigned PhysReg) {
  std::list<unsigned> &Low = LowCostRegs[ClassID];
  std::list<unsigned> &High = HighCostRegs[ClassID];
  High.remove(PhysReg);
  Low.remove(PhysReg);
  Low.push_back(PhysReg);
}

void RoundRobinAllocationOrder::clearCostRegs() {
  LowCostRegs.clear();
  HighCostRegs.clear();
}
