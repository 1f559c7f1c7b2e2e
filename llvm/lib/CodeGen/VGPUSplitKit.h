//===- VGPUSplitKit.h - Live-range splitting for the greedy allocator -*- C++ -*-===//
//
// The pieces the allocator's splitting rests on: an analysis of where a live
// range is used, an editor that moves parts of it into new registers with
// copies at the boundaries, an interference cache per candidate register,
// and the placement of a value in a register or on the stack over the edge
// bundles of the function.
//
//===----------------------------------------------------------------------===//

#ifndef VGLC_CODEGEN_VGPUSPLITKIT_H
#define VGLC_CODEGEN_VGPUSPLITKIT_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/LiveInterval.h"
#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/SlotIndexes.h"

#include <functional>

namespace llvm {

class EdgeBundles;
class LiveIntervals;
class LiveRangeEdit;
class LiveRegMatrix;
class MachineBasicBlock;
class MachineBlockFrequencyInfo;
class MachineFunction;
class MachineInstr;
class MachineLoopInfo;
class TargetInstrInfo;
class TargetRegisterInfo;
class VirtRegMap;

// Where one live range is used.
class VGPUSplitAnalysis {
public:
  struct BlockInfo {
    MachineBasicBlock *MBB = nullptr;
    SlotIndex FirstInstr, LastInstr, FirstDef;
    bool LiveIn = false, LiveOut = false;
    bool isOneInstr() const {
      return SlotIndex::isSameInstr(FirstInstr, LastInstr);
    }
  };

  VGPUSplitAnalysis(const MachineFunction &MF, const LiveIntervals &LIS);
  void analyze(const LiveInterval *LI);
  void clear();

  const LiveInterval *getParent() const { return CurLI; }
  // The instruction indexes of uses and definitions, sorted, one per
  // instruction.
  ArrayRef<SlotIndex> getUseSlots() const { return UseSlots; }
  ArrayRef<BlockInfo> getUseBlocks() const { return UseBlocks; }
  unsigned getNumThroughBlocks() const { return NumThroughBlocks; }
  const BitVector &getThroughBlocks() const { return ThroughBlocks; }
  unsigned getNumLiveBlocks() const {
    return UseBlocks.size() - NumGapBlocks + NumThroughBlocks;
  }
  // True when the analysis had to compute the range again (a dead value
  // removed) so that earlier interference queries are stale.
  bool didRepairRange() const { return Repaired; }
  SlotIndex getLastSplitPoint(unsigned Num) const;
  MachineBasicBlock::iterator getLastSplitPointIter(MachineBasicBlock *MBB) const;
  // How many blocks the live range LI covers.
  unsigned countLiveBlocks(const LiveInterval *LI) const;
  // Whether isolating the uses of a block into a new range is worthwhile.
  bool shouldSplitSingleBlock(const BlockInfo &BI, bool SingleInstrs) const;

private:
  const MachineFunction &MF;
  const LiveIntervals &LIS;
  const LiveInterval *CurLI = nullptr;
  SmallVector<SlotIndex, 8> UseSlots;
  SmallVector<BlockInfo, 8> UseBlocks;
  unsigned NumGapBlocks = 0, NumThroughBlocks = 0;
  BitVector ThroughBlocks;
  bool Repaired = false;
};

// Moves parts of a live range into new registers. Interval 0 is the
// complement (what no other interval claims); each opened interval owns the
// pieces given to it. Ownership is planned per block and applied by finish:
// every operand of the old register is rewritten to the owner at its
// instruction and a copy joins two owners wherever the value is live.
class VGPUSplitEditor {
public:
  VGPUSplitEditor(MachineFunction &MF, LiveIntervals &LIS, VirtRegMap &VRM,
                  const TargetInstrInfo &TII);

  void reset(LiveRangeEdit &LRE, unsigned SpillMode = 0);
  unsigned openIntv();
  unsigned numIntvs() const { return NumIntvs; }

  // The instructions of MBB from First to Last (by index, inclusive) belong
  // to interval Intv.
  void usePiece(unsigned Intv, SlotIndex First, SlotIndex Last);
  // One instruction alone (its uses enter before it, its definitions leave
  // after it).
  void isolateInstr(unsigned Intv, SlotIndex Idx) { usePiece(Intv, Idx, Idx); }
  // The uses of a block in Intv, entering at the block's start when the value
  // is live in and leaving at its last split point when it is live out.
  // False when the block leaves nothing to isolate.
  bool splitSingleBlock(unsigned Intv, const VGPUSplitAnalysis::BlockInfo &BI,
                        const VGPUSplitAnalysis &SA);
  // The value enters MBB in IntvIn and leaves it in IntvOut: instructions
  // before LeaveIn stay in IntvIn, those from EnterOut on are in IntvOut,
  // and those between in the complement.
  void splitBlockOwners(MachineBasicBlock &MBB, unsigned IntvIn,
                        SlotIndex LeaveIn, unsigned IntvOut, SlotIndex EnterOut);

  // Rewrites and copies; IntvMap (optional) receives the interval of every
  // new register. Returns the new registers made by this edit.
  void finish(SmallVectorImpl<unsigned> *IntvMap = nullptr);

private:
  struct Piece {
    SlotIndex First, Last;
    unsigned Intv;
  };
  struct BlockPlan {
    unsigned In = 0, Out = 0;
    SlotIndex Switch; // instructions at or after it belong to Out
    SmallVector<Piece, 2> Pieces;
  };
  Register regFor(unsigned Intv);
  unsigned ownerAt(const BlockPlan *P, SlotIndex Idx) const;

  MachineFunction &MF;
  LiveIntervals &LIS;
  VirtRegMap &VRM;
  const TargetInstrInfo &TII;
  LiveRangeEdit *Edit = nullptr;
  unsigned NumIntvs = 0;
  SmallVector<Register, 4> IntvRegs;
  DenseMap<unsigned, BlockPlan> Plans;
};

// Per candidate register and block, the first and last interference of the
// registers that share its storage.
class VGPUInterferenceCache {
public:
  static constexpr unsigned NumCursors = 32;
  struct BlockInterference {
    SlotIndex First, Last; // invalid when the block is free
  };
  class Cursor {
  public:
    Cursor() = default;
    Cursor(VGPUInterferenceCache *C, unsigned PhysReg);
    unsigned physReg() const { return PhysReg; }
    void moveToBlock(unsigned Num);
    bool hasInterference() const { return Cur.First.isValid(); }
    SlotIndex first() const { return Cur.First; }
    SlotIndex last() const { return Cur.Last; }

  private:
    VGPUInterferenceCache *Cache = nullptr;
    unsigned PhysReg = 0;
    BlockInterference Cur;
  };

  void init(MachineFunction &MF, LiveIntervals &LIS, LiveRegMatrix &Matrix,
            const TargetRegisterInfo &TRI,
            std::function<void(unsigned, SmallVectorImpl<uint16_t> &)> Sharing);
  // Cached answers are stale once the matrix changed.
  void invalidate() { Entries.clear(); }
  const BlockInterference &get(unsigned PhysReg, unsigned Block);

private:
  MachineFunction *MF = nullptr;
  LiveIntervals *LIS = nullptr;
  LiveRegMatrix *Matrix = nullptr;
  const TargetRegisterInfo *TRI = nullptr;
  std::function<void(unsigned, SmallVectorImpl<uint16_t> &)> Sharing;
  DenseMap<unsigned, SmallVector<BlockInterference, 0>> Entries;
};

// Whether a value should stay in a register across each edge bundle: a
// network of bundles with a bias from the blocks' constraints and links
// through the blocks the value passes, settled by repeated updates.
class VGPUSpillPlacement {
public:
  enum BorderConstraint { DontCare = 0, PrefReg = 1, PrefSpill = 2, MustSpill = 4 };
  struct BlockConstraint {
    unsigned Number = 0;
    BorderConstraint Entry = DontCare, Exit = DontCare;
    bool ChangesValue = false;
  };

  void init(MachineFunction &MF, EdgeBundles &Bundles,
            const MachineBlockFrequencyInfo &MBFI);
  void prepare(BitVector &RegBundles);
  void addConstraints(ArrayRef<BlockConstraint> Constraints);
  void addPrefSpill(ArrayRef<unsigned> Blocks, bool Strong);
  void addLinks(ArrayRef<unsigned> Blocks);
  bool scanActiveBundles();
  void iterate();
  ArrayRef<unsigned> getRecentPositive() const { return RecentPositive; }
  bool finish();
  float getBlockFrequency(unsigned Num) const { return BlockFrequencies[Num]; }

private:
  struct Node {
    float BiasN = 0, BiasP = 0;
    float Value = 0;
    bool Must = false;
    SmallVector<std::pair<float, unsigned>, 4> Links;
    bool update(ArrayRef<Node> Nodes, float Threshold);
  };
  void activate(unsigned N);

  EdgeBundles *Bundles = nullptr;
  MachineFunction *MF = nullptr;
  SmallVector<float, 0> BlockFrequencies;
  SmallVector<Node, 0> Nodes;
  BitVector *ActiveNodes = nullptr;
  SmallVector<unsigned, 8> Linked, RecentPositive;
  float Threshold = 0;
};

} // namespace llvm

#endif
