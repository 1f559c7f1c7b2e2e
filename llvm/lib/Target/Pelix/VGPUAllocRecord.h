//===- VGPUAllocRecord.h - What an allocator without intervals did -*- C++ -*-===//
//
// Under the hidden option "vgpu-alloc-record", an allocator that works
// without LLVM's live intervals keeps, for each operand it rewrote, the
// virtual register it held, and for each move or spill it inserted, the
// virtual register whose value it carries. checkAllocationRecord walks the
// function forward with the value each physical register holds (a write
// also ends the values of the registers sharing its storage; a block starts
// with the values its predecessors agree on) and fails
// where a read misses its value, where a virtual register is left, or where
// the final marks do not fit the budget.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_ALLOCRECORD_H
#define VGPU_ALLOCRECORD_H

#include "llvm/CodeGen/Register.h"

#include <string>
#include <vector>

namespace llvm {

class MachineBasicBlock;
class MachineFunction;
class MachineInstr;

struct VGPUAllocRecord {
  struct Operand {
    const MachineInstr *MI;
    unsigned OpIdx;
    Register VReg;
  };
  std::vector<Operand> Operands;
  // Inserted instructions and the value each one carries.
  std::vector<std::pair<const MachineInstr *, Register>> Carriers;
  // A PHI's value at a block's entry: PhysReg (or a spill slot's key)
  // holds VReg when each predecessor leaves there its incoming value or VReg
  // itself.
  struct Entry {
    const MachineBasicBlock *MBB;
    unsigned PhysReg;
    Register VReg;
    std::vector<std::pair<const MachineBasicBlock *, Register>> Incoming;
  };
  std::vector<Entry> Entries;
  unsigned HighWater[6] = {};
  unsigned Budget = 0;
  bool SinglePool = false;
  // The verdict taken as the allocator left the function: later passes
  // erase, merge and rewrite the instructions the record names.
  bool Checked = false;
  std::string Verdict;
};

bool allocRecordEnabled();
// The check's name for a spill slot: a stack object, or a local-memory slot.
unsigned allocRecordSlotKey(bool LocalMemory, int Slot);
// The record of MF, made empty on first use.
VGPUAllocRecord &getAllocRecord(MachineFunction &MF);
VGPUAllocRecord *findAllocRecord(const MachineFunction &MF);
// Empty when the allocation holds, else the first fault.
std::string checkAllocationRecord(const MachineFunction &MF,
                                  const VGPUAllocRecord &R);
// Takes the verdict of MF's record, when it has one, for the allocation
// check to report.
void finishAllocationRecord(const MachineFunction &MF);

} // namespace llvm

#endif // VGPU_ALLOCRECORD_H
