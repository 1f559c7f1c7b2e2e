//===- VGPUEvictor.h - Eviction, spilling, shrinking ------------*- C++ -*-===//
//
// What the global allocator's eviction and shrinking steps use of its state:
// intervals and their pieces, the per-register unions and blocked sets, the
// vector group being placed, the per-function words (index count, budget,
// pool mode, high-water marks) and the allocator's own steps they call back
// (enqueueInterval, assignFreeRun). The state types are the evictor's own
// (namespace evict) until the global allocator feeds it its state.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_EVICTOR_H
#define VGPU_EVICTOR_H

#include "VGPURegisterInfo.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace llvm {

class LMSpillRecord;
class MachineFunction;
class MachineInstr;
class TargetRegisterClass;
class VGPUSubtarget;
class VGPUTargetMachine;

namespace evict {

struct GRASegment {
  uint32_t Start = 0, End = 0; // [Start, End)
};

// Bits 0-23 the instruction index, then the flags.
struct GRAUse {
  enum : uint32_t { D = 1u << 24, V = 1u << 25, I = 1u << 26, O = 1u << 27, P = 1u << 28 };
  uint32_t Word = 0;
  uint32_t index() const { return Word & 0xFFFFFF; }
  bool has(uint32_t Flag) const { return Word & Flag; }
};

struct GRAInterval;

// Pieces made by splitting live as long as the function's allocation.
using GRAIntervalArena = std::deque<GRAInterval>;

struct GRAInterval {
  enum : uint8_t {
    GroupAssigned = 1,
    Fixed = 2,
    Delayed = 4,
    Released = 8,
    IndexedVector = 16
  };
  SmallVector<GRASegment, 4> Segments;
  std::vector<GRAUse> Uses; // ascending by index
  GRAInterval *ChainHead = nullptr;
  GRAInterval *NextPiece = nullptr;
  unsigned Reg = 0;
  uint32_t Priority = 0;
  unsigned PreferredReg = 0;
  unsigned PhysReg = 0;
  int32_t StackSlot = -1;
  int32_t SpillSlot = -1;
  uint8_t Flags = 0;

  unsigned getSpillStatus() const { return Flags >> 5 & 3; }
  void setSpillStatus(unsigned S) { Flags = uint8_t((Flags & ~0x60) | (S & 3) << 5); }
  bool empty() const { return Segments.empty(); }
  uint32_t start() const { return Segments.front().Start; }
  uint32_t end() const { return Segments.back().End; }
  // The first use with an index of at least X, or null.
  const GRAUse *firstUseFrom(uint32_t X) const;
  bool overlaps(const GRAInterval &O) const;
  // The piece that starts at X: this interval when X is at or before its
  // start, null when X lies after its last segment.
  GRAInterval *splitAt(uint32_t X, GRAIntervalArena &Arena);
};

// The intervals placed in one register: ranges [Start, End) by start.
class GRARegUnion {
  std::map<uint32_t, std::pair<uint32_t, GRAInterval *>> Ranges;

public:
  void insert(GRAInterval *I);
  void remove(GRAInterval *I);
  // Without a collector: whether any stored range conflicts with I. With
  // one: appends each conflicting interval once; the number appended.
  unsigned overlaps(const GRAInterval *I,
                    SmallVectorImpl<GRAInterval *> *Collector = nullptr) const;
  bool empty() const { return Ranges.empty(); }
  void clear() { Ranges.clear(); }
  // Every interval held, from the first entry to the last.
  void collect(std::set<GRAInterval *> &Out) const;
};

// Unions and blocked sets of the six register files.
class GRARegState {
  std::array<std::vector<GRARegUnion>, 6> Unions;
  std::array<BitVector, 6> Blocked;
  const VGPUSubtarget &ST;

public:
  bool SinglePoolMode = false;
  explicit GRARegState(const VGPUSubtarget &ST);
  // FullRC, HalfRC, PredRC, SGPRC, UGPRC, HUGPRC.
  static const TargetRegisterClass *getFileClass(unsigned File);
  // File of a class (ByteRC with HalfRC); another class is fatal.
  static unsigned getFile(const TargetRegisterClass *RC);
  // File and position of a physical register.
  static std::pair<unsigned, unsigned> locate(unsigned Reg);
  GRARegUnion &getUnion(unsigned Reg);
  bool isBlocked(unsigned Reg) const;
  void blockRegister(unsigned Reg);
  void assign(GRAInterval *I);
  // The registers that share storage with Reg (Reg not included).
  void getOverlapping(unsigned Reg, SmallVectorImpl<unsigned> &Out) const;
  void clear();
};

struct GRAVectorGroup {
  bool AllocateTogether = false;
  unsigned SelfIndex = 0;
  SmallVector<GRAInterval *, 4> Members;
  unsigned RegisterLimit = 0;
  unsigned FirstOrderIndex = 0;
};

// What the rematerialization scan found for a virtual register.
struct GRARematInfo {
  bool Recomputable = false;
  const MachineInstr *Def = nullptr;
};

// The eviction, spilling and register-file shrinking of the global
// allocator, over the allocator's per-function state.
class GRAEvictor {
public:
  struct Result {
    unsigned Reg = 0;
    bool Requeue = false;
  };

  GRAEvictor(MachineFunction &MF, GRARegState &RS);

  // Per-function state of the allocator.
  MachineFunction &MF;
  VGPUTargetMachine &TM;
  const VGPURegisterInfo &TRI;
  GRARegState &RS;
  GRAIntervalArena Arena;
  uint32_t IndexCount = 0;
  uint32_t Budget = 192;
  uint32_t PreallocState = 1;
  bool RematEnabled = false;
  bool PreallocGraphics = false;
  bool LMSpilling = false;
  LMSpillRecord *LMRecord = nullptr;
  std::map<unsigned, GRARematInfo> RematMap;
  std::array<uint32_t, 6> HighWaterMark = {0, 0, 0, 0, 0, 0};
  // The words fitsRegBudget reads beside the marks.
  VGPUPressureRecord BudgetWords;
  std::array<std::vector<uint32_t>, 6> Weights;
  // Instruction of index 2k at entry k; index of each instruction.
  std::vector<MachineInstr *> IndexToInstr;
  DenseMap<const MachineInstr *, uint32_t> InstrIndex;
  // First piece of a virtual register's chain; a physical register's
  // interval.
  DenseMap<unsigned, GRAInterval *> ChainOf;
  // The allocator's steps; by default the queue is WorkQueue and no free
  // run is found.
  std::function<void(GRAInterval *)> Enqueue;
  std::function<bool(GRAVectorGroup &, GRAInterval *)> AssignFreeRun;
  std::vector<GRAInterval *> WorkQueue;

  std::map<int32_t, GRARematInfo> SlotRemat;
  std::set<GRAInterval *> PushedOut;
  std::set<std::vector<GRAInterval *>> EvictionHistory;
  // Counts for the statistics.
  unsigned NumEvicted = 0, NumSpillSlots = 0, NumShrinkSteps = 0;

  // Numbers the instructions 0, 2, 4, ... in block order.
  void numberInstructions();

  Result assignWithEviction(GRAVectorGroup &G, GRAInterval *I);
  unsigned findCheapestRun(SmallVectorImpl<unsigned> &Victims, GRAVectorGroup &G,
                           GRAInterval *I);
  uint32_t getEvictionCost(GRAInterval *Victim, GRAInterval *Member, uint32_t X);
  uint32_t getSplitIndexBefore(uint32_t X);
  void evictConflicts(ArrayRef<unsigned> Victims, ArrayRef<GRAInterval *> Members,
                      unsigned First, unsigned Count);
  void evictInterval(GRARegUnion &U, GRAInterval *V, GRAInterval *N);
  void recordSlotRemat(int32_t Slot, const GRARematInfo &R);
  bool spillPHIHead(GRAInterval *I, uint32_t S);
  void dumpSpillWeights(const TargetRegisterClass *RC);

  Result shrinkOtherFile(GRAInterval *I, GRAVectorGroup &G, unsigned N);
  std::pair<unsigned, unsigned> shrinkFile(const TargetRegisterClass *RC);
  std::pair<unsigned, unsigned> releaseTopRegister(const TargetRegisterClass *RC);
  void takeRegisterIntervals(unsigned Reg, std::set<GRAInterval *> &Out);

  const TargetRegisterClass *getClassOf(const GRAInterval &I) const;

private:
  int32_t createSlot(const TargetRegisterClass *RC);
  GRAInterval *chainHeadOf(GRAInterval *V);
  bool fitsBudget(const std::array<uint32_t, 6> &Marks) const;
};

} // namespace evict
} // namespace llvm

#endif // VGPU_EVICTOR_H
