//===- VGPULMSpiller.h - Spill slots in local memory ------------*- C++ -*-===//
//
// The local-memory spill record of one machine function: while the global
// allocator runs, spilled registers of eligible classes get slot numbers and
// SPILLBUF pseudo-instructions; after allocation "VGPU LM Spiller pass"
// either lays the slots out in a per-thread block of local memory addressed
// from HW_SP, or turns every slot into a private stack object.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_LMSPILLER_H
#define VGPU_LMSPILLER_H

#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/Support/Allocator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace llvm {

class FunctionPass;
class MachineFunction;
class TargetRegisterClass;
class TargetRegisterInfo;
class VGPUInstrInfo;

class LMSpillRecord {
public:
  // How lowerSpills ended.
  enum Outcome : uint8_t { NotLowered, NothingToDo, PrivateMemory, LocalMemory };

  explicit LMSpillRecord(MachineFunction &MF);
  ~LMSpillRecord();

  // A local-memory slot number, or the frame index of a stack object for a
  // predicate register or when local memory is off.
  int32_t createSpillSlot(const TargetRegisterClass *RC);
  void storeRegToSpillSlot(MachineBasicBlock &MBB, MachineBasicBlock::iterator Pos,
                           Register Src, int32_t Slot, const TargetRegisterClass *RC,
                           const TargetRegisterInfo *TRI);
  void loadRegFromSpillSlot(MachineBasicBlock &MBB, MachineBasicBlock::iterator Pos,
                            Register Dst, int32_t Slot, const TargetRegisterClass *RC,
                            const TargetRegisterInfo *TRI);
  void resetFreeSlots();

  void lowerSpills();
  void spillToPrivateMemory();
  void packSlots();
  void computeColourOffsets();
  void emitThreadBase();
  void rewriteToLocalMemory();
  // After rewriting: why the layout is unsound ("" when it is sound).
  std::string checkLocalLayout() const;

  // The register file of a class (0 full, 1 half and byte, 2 predicate,
  // 3 SGPR, 4 UGPR, 5 half UGPR); another class is an internal error.
  static unsigned getRegFile(const TargetRegisterClass *RC);
  // The bytes a slot of a file takes as stored (the file's class).
  static unsigned getFileSlotSize(unsigned File);

  MachineFunction &MF;
  const VGPUInstrInfo *TII;
  uint32_t RunningSize = 0;
  std::vector<uint32_t> SlotFiles;
  std::vector<uint32_t> *FreeLists[3] = {nullptr, nullptr, nullptr};
  BumpPtrAllocatorImpl<MallocAllocator, 4096, 4096> Alloc;
  uint32_t Enabled = 0;
  std::vector<uint32_t> SlotColour, ColourSize, ColourOffset;

  // What lowerSpills found: its outcome, the bytes used before the spill
  // area, the per-thread budget and the thread stride.
  Outcome Result = NotLowered;
  uint32_t Used = 0, Cap = 0, Budget = 0, Stride = 0;
};

// The record of MF in its target machine; with Create, made and registered
// when there is none.
LMSpillRecord *getLMSpillInfo(MachineFunction &MF, bool Create);

// What option vgpu-lm-check found since the last call.
std::vector<std::string> takeLMCheckFailures();

FunctionPass *createVGPULMSpillerPass();
void registerVGPULMSpiller();

} // namespace llvm

#endif // VGPU_LMSPILLER_H
