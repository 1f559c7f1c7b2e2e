//===- VGPUNopInserter.h - Nop and sync insertion ---------------*- C++ -*-===//
//
// The last hazard pass: nop cycles and the (ss) and (sy) wait flags between
// every instruction and the producers of its operands, then the join-point,
// padding, last-use and predication steps over the final layout. The
// variant is the safe mode: a maximal wait before every instruction.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_NOPINSERTER_H
#define VGPU_NOPINSERTER_H

#include "VGPUHazardModel.h"
#include "VGPUPassConfig.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace llvm {

class VGPUSubtarget;
class VGPUTargetMachine;

class VGPUNopInserter : public VGPUMachineFunctionPass {
public:
  static char ID;
  VGPUNopInserter();
  StringRef getPassName() const override { return "Nop Inserter for VGPU "; }
  bool runOnMachineFunction(MachineFunction &MF) override;

  void processBlock();
  // Raises Nops to what Q needs before the current instruction.
  void getRequiredNops(const VGPUHazard::LatencyQuery &Q, unsigned &Nops,
                       const VGPUHazard::LatencyHistory &H,
                       const VGPUHazard::RelativeWriteMap &RW) const;
  // Places N nop cycles into Prev's nop field (or a NOP before the current
  // instruction).
  void mergeNopsIntoPrevious(MachineInstr *Prev, unsigned N,
                             VGPUHazard::LatencyHistory &H);
  // Sets (jp) on MI, or puts a NOP with it before a RETn or END.
  static void markJoinPoint(MachineInstr &MI);

private:
  struct EntryState {
    bool Known = false;
    uint8_t Flags = 0;
    VGPUHazard::LatencyHistory H;
    VGPUHazard::PackedSyncSets Sets;
    SmallPtrSet<const MachineBasicBlock *, 4> Merged;
  };
  enum FlagBits : uint8_t {
    LongSyncPending = 1,
    ImageStorePending = 2,
    BlockTransferPending = 4,
    ImgSadPending = 8,
  };

  void setFunctionFlags();
  void buildBranchTargets();
  void mergeInto(MachineBasicBlock &S);
  void placeNops(MachineInstr &I, unsigned N, unsigned Total);
  MachineInstr *insertNopBefore(MachineInstr &I, unsigned Repeat, uint64_t Flags);
  void shortReset();
  void longReset(bool TexHit, bool MemHit);
  void finish();
  void predicate();
  bool predicateOne(MachineBasicBlock &P);

  // Per function.
  MachineFunction *MF = nullptr;
  VGPUTargetMachine *TM = nullptr;
  const VGPUSubtarget *ST = nullptr;
  const TargetInstrInfo *TII = nullptr;
  uint32_t Chip = 0;
  bool Mk2 = false, Mk3 = false, Mk4 = false, MadQuirk = false;
  bool Lang7Entry = false, NonKernelFuncs = false, MidKind = false,
       InitTexKind = false, SyncAtEntry = false, PoolOverlap = false,
       PreambleTracking = false, IsMain = false;
  MachineBasicBlock *StartBlock = nullptr;
  std::deque<MachineBasicBlock *> Worklist;
  // By block number: queued in Worklist.
  std::vector<bool> Queued;
  SmallPtrSet<const MachineBasicBlock *, 16> Visited, EarlyBranch;
  DenseSet<const MachineBasicBlock *> BranchTargets;
  // By block number.
  std::vector<EntryState> Entry;
  // By block number, from a block's first visit: the instructions the
  // layout walk acts on (samples, ends, yields, branches and calls), in
  // order; the visit adds none such. Known: the block was visited.
  std::vector<SmallVector<MachineInstr *, 2>> LayoutMarks;
  std::vector<bool> LayoutMarksKnown;
  MachineInstr *EntryTexture = nullptr;
  bool FirstEntrySync = false;
  unsigned LongSyncCap = 15;

  // The current block.
  MachineBasicBlock *Cur = nullptr;
  VGPUHazard::LatencyHistory H;
  VGPUHazard::SyncSets Sets;
  uint8_t FlagsByte = 0;
  VGPUHazard::RelativeWriteMap RW;
  unsigned OutstandingLongSyncCount = 0;
  MachineInstr *Prev = nullptr, *PrevNop = nullptr, *AddrReader = nullptr;
  MachineInstr *CurMI = nullptr;
  bool Absorb = false, FirstInstrFlag = true, Preamble = false,
       LdlvPending = false, CarryOver = false, JumpAfterBranch = false;
  bool ShortReq = false, LongReq = false;
};

class VGPUNopInserterVariant : public VGPUMachineFunctionPass {
public:
  static char ID;
  VGPUNopInserterVariant();
  StringRef getPassName() const override { return "Nop Inserter for VGPU "; }
  bool runOnMachineFunction(MachineFunction &MF) override;
};

MachineFunctionPass *createVGPUNopInserterPass();
MachineFunctionPass *createVGPUNopInserterVariantPass();
// The block the target machine recorded as the start of MF, or none.
const MachineBasicBlock *
lookupFunctionStartBlock(const std::map<std::string, const MachineBasicBlock *> &T,
                         const MachineFunction &MF);
void registerVGPUHazardPasses();
// The factories alone (again after a test replaced them).
void registerVGPUHazardPassFactories();

} // namespace llvm

#endif // VGPU_NOPINSERTER_H
