//===- VGPULocalRegAlloc.h - Allocation of single-block functions -*- C++ -*-===//
//
// "VGPU Local Register Allocator": a linear scan over the one block of a
// function. Intervals run from their definition to their last read; a hint
// of kind 1 places a whole run before the scan, kinds 3 to 5 place a run
// when its first member leaves the queue, kind 12 follows its leader's
// register and kind 10 shares its target's interval. The outcome is the
// function record's RegAllocState: 1 done (every operand rewritten), 3 gave
// up (the global allocator takes the function), 4 declined (several
// blocks), 0 not tried.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_LOCALREGALLOC_H
#define VGPU_LOCALREGALLOC_H

#include "VGPUPassConfig.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/Allocator.h"

#include <string>

namespace llvm {

class MachineInstr;
class MachineRegisterInfo;
class TargetRegisterClass;
class VGPURegisterInfo;
class VGPUSubtarget;
class VGPUTargetMachine;

// One register of the block, from its definition to its last read.
struct LRAInterval {
  Register Reg;
  unsigned Start = 0;
  unsigned End = 0;
  uint8_t Done = 0;
};

class VGPULocalRegAlloc : public VGPUMachineFunctionPass {
public:
  static char ID;
  static constexpr const char *PassName = "VGPU Local Register Allocator";
  static constexpr unsigned NumRegs = 734;

  VGPULocalRegAlloc();
  StringRef getPassName() const override { return PassName; }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnMachineFunction(MachineFunction &MF) override;

  // The two busy tests of a candidate register Q of file File for I: for an
  // interval that starts at the scan position, and for one that may start
  // later.
  bool busySameStart(const LRAInterval *I, unsigned File, unsigned Q);
  bool busyLater(const LRAInterval *I, unsigned File, unsigned Q);

  // Why the last function ended in state 3 (empty otherwise).
  const std::string &getFailReason() const { return FailReason; }
  // The file of a register class (0 full, 1 half and byte, 2 predicate,
  // 3 scalar, 4 uniform, 5 uniform half), -1 outside the six.
  static int getRegFile(const TargetRegisterClass *RC);
  // 1 + the highest index assigned in each file by the last function.
  const unsigned *getHighWater() const { return HighWater; }

private:
  bool allocate();
  bool buildIntervals();
  void applyCopyHint(MachineInstr &MI);
  void promoteOutputs();
  bool mergeAliases();
  bool preassignRuns();
  bool runQueue();
  bool assign(LRAInterval *Cur);
  bool demote(SmallVectorImpl<LRAInterval *> &Cands);
  bool rewrite();
  bool fail(const std::string &Why);

  LRAInterval *interval(Register R);
  LRAInterval *makeInterval(Register R);
  void activate(LRAInterval *I);
  void deactivate(LRAInterval *I);
  // The registers sharing storage with Q, and whether R is Q or one of them.
  void overlapsOf(unsigned Q, SmallVectorImpl<unsigned> &O);
  static bool collides(unsigned R, unsigned Q, ArrayRef<unsigned> QOverlaps);
  bool crossFiberBusy(const LRAInterval *V, unsigned Q);
  unsigned assignedReg(Register R) const;
  void reserve(unsigned PhysReg);
  bool isReserved(unsigned R) const { return R < NumRegs && ReservedRegs.test(R); }
  bool fitsBudget(unsigned File, unsigned Index) const;
  static bool overlapsInTime(const LRAInterval *C, const LRAInterval *H);

  MachineFunction *MF = nullptr;
  MachineRegisterInfo *MRI = nullptr;
  VGPUTargetMachine *TM = nullptr;
  const VGPUSubtarget *ST = nullptr;

  BumpPtrAllocator Arena;
  std::vector<LRAInterval *> IntervalTable;
  SmallVector<LRAInterval *, 32> FixedIntervals;
  DenseMap<unsigned, LRAInterval *> FixedByReg;
  SmallVector<LRAInterval *, 64> QueueList;
  SmallVector<LRAInterval *, 32> RunHeads;
  SmallVector<std::pair<LRAInterval *, Register>, 32> AliasPairs;
  SmallVector<MachineInstr *, 32> OutputMoves;
  BitVector ReservedRegs;
  std::vector<unsigned> VirtToPhys;
  unsigned RegOccupancy[NumRegs];
  SmallVector<LRAInterval *, 32> ActiveList, PendingList;
  SmallVector<LRAInterval *, 64> Heap;
  unsigned HighWater[6] = {};
  unsigned Budget = 0;
  unsigned LastInputEnd = 0;
  bool SinglePool = false, CrossFiberCheck = false;
  unsigned PoolMode = 1;
  DenseMap<const MachineInstr *, unsigned> Index;
  SmallVector<MachineInstr *, 64> Instrs;
  std::string FailReason;
};

FunctionPass *createVGPULocalRegAllocPass();
void registerVGPULocalRegAlloc();
// The allocation passes before and with the local allocator: constant
// registers, fast kill flags, the hint check and the local allocator.
void registerVGPURegAllocPasses();
// The factories of MachineModuleAnalysis and MachineModuleGen.
void registerMachineModulePasses();

} // namespace llvm

#endif // VGPU_LOCALREGALLOC_H
