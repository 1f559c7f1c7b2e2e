//===- VGPUEarlyPreamble.h - The preamble in uniform registers ---*- C++ -*-===//
//
// "VGPU Early Preamble Pass": a preamble that holds only ALU work, constant
// loads and constant stores, over a one-block main body, and whose live
// values at SHPE fit the uniform file, becomes an early preamble: its
// multiply-adds are split, the entry block's work before SHPS moves to the
// region that reads it, and its registers and constant loads take their
// uniform forms. A preamble that does not qualify clears the target's
// early-preamble flag for the rest of the compile. A plain preamble (the
// preamble flag without the early one) only has its multiply-adds split.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_EARLYPREAMBLE_H
#define VGPU_EARLYPREAMBLE_H

#include "VGPUPassConfig.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"

namespace llvm {

class MachineRegisterInfo;
class VGPUInstrInfo;
class VGPURegisterInfo;
class VGPUSubtarget;
class VGPUTargetMachine;

// One row of the multiply-add split table.
struct VGPUMadSplitRow {
  uint32_t Kind = 0;
  uint32_t MulAdd = 0;
  uint8_t HalfProduct = 0;
  uint8_t KeepBit23 = 0;
  uint32_t Mul = 0;
  uint32_t Add = 0;
};

// The rows of VGPUMadSplitRows.def, in file order.
ArrayRef<VGPUMadSplitRow> getVGPUMadSplitRows();

// Category 3 with target-flags bit 19: the multiply-add families.
bool isVGPUMultiplyAdd(const MachineInstr &MI);

class VGPUEarlyPreamble : public VGPUMachineFunctionPass {
public:
  static char ID;
  static constexpr const char *PassName = "VGPU Early Preamble Pass";
  VGPUEarlyPreamble() : VGPUMachineFunctionPass(ID) {}
  StringRef getPassName() const override { return PassName; }
  bool isDumpable() const override { return true; }
  bool runOnMachineFunction(MachineFunction &MF) override;

private:
  bool isInnerPreambleBlock(const MachineBasicBlock &MBB) const;
  bool isMainBodyBlock(const MachineBasicBlock &MBB) const;
  // False when the function does not qualify (the flag is then clear) or
  // the main body has more than one block.
  bool checkContents();
  // Splits the multiply-adds of the inner preamble blocks; one without a
  // split clears the flag. Plain: those of every block that reaches SHPE,
  // leaving the ones without a split.
  void splitMultiplyAdds(bool Plain);
  void splitMultiplyAdd(MachineInstr &MI, const VGPUMadSplitRow &Row);
  bool checkPressure();
  void splitEntry();
  void retype();
  void clearFlag();

  MachineFunction *MF = nullptr;
  const VGPUInstrInfo *TII = nullptr;
  const VGPURegisterInfo *TRI = nullptr;
  MachineRegisterInfo *MRI = nullptr;
  const VGPUSubtarget *ST = nullptr;
  VGPUTargetMachine *TM = nullptr;
  // Filled on the first lookup.
  DenseMap<unsigned, VGPUMadSplitRow> SplitTable;
  bool TableBuilt = false;
  SmallPtrSet<const MachineBasicBlock *, 16> PreambleBlocks;
  // The multiply-adds split in the function.
  unsigned Splits = 0;
  // The figures line ("vgpu-uniform-counts"): qualified or not, splits.
  void printCounts(bool Qualified) const;
};

FunctionPass *createVGPUEarlyPreamblePass();

} // namespace llvm

#endif // VGPU_EARLYPREAMBLE_H
