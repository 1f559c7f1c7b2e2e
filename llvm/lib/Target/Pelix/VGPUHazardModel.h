//===- VGPUHazardModel.h - The GPU's latency and sync model -----*- C++ -*-===//
//
// The model that the nop inserter, the hazard checker and the scheduler
// share: register indexing of the sync sets, the latency history of the
// last six issue cycles, the latency of a producer/consumer pair and the
// nop count one register access needs, and the register accesses of an
// instruction. The numbers live in VGPUHazardRules.def.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_HAZARDMODEL_H
#define VGPU_HAZARDMODEL_H

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/SmallVector.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace llvm {

class MachineBasicBlock;
class MachineFunction;
class MachineInstr;

namespace VGPUHazard {

constexpr unsigned NumGeneralRegs = 725;
constexpr unsigned NumConstRegs = 4096;
constexpr unsigned HistoryDepth = 6;

// Flag bits of the instruction-flags immediate the model reads and writes.
constexpr uint64_t SyFlag = 0x1000, SsFlag = 0x2000, UlFlag = 0x100000,
                   JpFlag = 0x200000, EiFlag = uint64_t(1) << 57;

// Index of an architectural register in the general file (number - 9) or
// the constant file (number with bits 28 and 29 cleared); -1 for neither.
int getGeneralIndex(uint32_t ArchReg);
int getConstIndex(uint32_t ArchReg);
bool isConstArchReg(uint32_t ArchReg);

// One register result in flight.
struct HistoryRecord {
  uint32_t Reg = 0;
  uint32_t ProducerCat = 0;
  const MachineInstr *Producer = nullptr;
  bool operator==(const HistoryRecord &O) const {
    return Reg == O.Reg && ProducerCat == O.ProducerCat;
  }
};
using HistorySlot = SmallVector<HistoryRecord, 4>;

// The last six issue cycles, in a ring whose oldest slot is at Oldest.
class LatencyHistory {
  std::array<HistorySlot, HistoryDepth> Slots;
  unsigned Oldest = 0;

public:
  // Slot at distance D (1 newest, 6 oldest).
  const HistorySlot &at(unsigned D) const {
    return Slots[(Oldest + HistoryDepth - D) % HistoryDepth];
  }
  HistorySlot &at(unsigned D) {
    return Slots[(Oldest + HistoryDepth - D) % HistoryDepth];
  }
  void advance(unsigned N);
  void push(HistorySlot S);
  void clear() { *this = LatencyHistory(); }
  // Adds O's records S lacks, slot by slot; true when a record was added.
  bool merge(const LatencyHistory &O);
};

// The register range written through the address register, keyed by the
// registers of the slot that write appended.
struct RelativeRange {
  uint32_t Base = 0, Size = 0;
};
using RelativeWriteMap = std::map<std::vector<uint32_t>, RelativeRange>;
std::vector<uint32_t> slotKey(const HistorySlot &S);

// One register access of the current instruction.
struct LatencyQuery {
  uint32_t Reg = 0;
  uint32_t ComponentOffset = 0;
  int32_t OperandIndex = 0;
  bool IsWrite = false;
  bool ConsumerInALUPipe = false;
  bool ConsumerIsPlainALU = false;
  uint32_t RelBase = 0, RelSize = 0;
};

// The function-level inputs of a latency answer.
struct LatencyContext {
  bool Preamble = false;
  bool MadQuirk = false;
  const DenseSet<const MachineBasicBlock *> *BranchTargets = nullptr;
};

// The latency of producer record P for consumer MI asking Q.
unsigned getPairLatency(const LatencyQuery &Q, const MachineInstr &MI,
                        const HistoryRecord &P, const LatencyContext &C);
// Raises Nops to what Q needs against the history; never lowers it.
void getRequiredNops(const LatencyQuery &Q, unsigned &Nops,
                     const MachineInstr &MI, const LatencyHistory &H,
                     const RelativeWriteMap &RW, const LatencyContext &C);

// Instruction classes of the model.
unsigned getHazardCategory(const MachineInstr &MI);
bool isPlainAlu(const MachineInstr &MI);
bool isMadInstr(const MachineInstr &MI);
bool isLocalScopeMemOrFence(const MachineInstr &MI);
bool isGlobalScopeMemOrFence(const MachineInstr &MI);
// Category 0 to 3.
bool isALUPipe(const MachineInstr &MI);

// A register read: the register (architectural number), its component
// offset and operand index (-1 the store operand), and whether the operand
// is addressed through the address register.
struct RegRead {
  uint32_t Reg = 0;
  uint32_t Offset = 0;
  int32_t OperandIndex = 0;
  bool Relative = false;
  bool First = false;
};
void collectReads(const MachineInstr &MI, SmallVectorImpl<RegRead> &Out);
// Written registers by destination operand (architectural numbers), with
// repeats and components expanded. Relative is set for a write through the
// address register.
void collectWrites(const MachineInstr &MI,
                   SmallVectorImpl<SmallVector<uint32_t, 4>> &PerOperand,
                   bool &Relative);
// The nop cycles an instruction's nop field or a NOP stands for.
unsigned getNopFieldCycles(const MachineInstr &MI);

// The sync sets.
enum SyncSet : unsigned {
#define VGPU_SYNC_SET(Name, Width, Short, Long) Name,
#include "VGPUHazardRules.def"
  NumSyncSets
};
const char *getSyncSetName(unsigned S);
unsigned getSyncSetWidth(unsigned S);
bool isEmptiedByShortReset(unsigned S);
// 1: emptied by the long reset; 2: only for the hit's kind (or below Mk3).
unsigned getLongResetRule(unsigned S);

struct SyncSets {
  std::array<BitVector, NumSyncSets> Sets;
  SyncSets();
  BitVector &operator[](unsigned S) { return Sets[S]; }
  const BitVector &operator[](unsigned S) const { return Sets[S]; }
  // Union; true when a set other than ITexResults grew.
  bool merge(const SyncSets &O);
};

// SyncSets kept compactly: each set's 32-bit words up to its last non-zero
// one, the sets one after another in one array.
class PackedSyncSets {
  std::array<uint16_t, NumSyncSets + 1> Begin{};
  SmallVector<uint32_t, 0> Words;

  unsigned length(unsigned S) const { return Begin[S + 1] - Begin[S]; }

public:
  void store(const SyncSets &O);
  // Replaces O's contents (O keeps its widths).
  void load(SyncSets &O) const;
  // Union with O; true when a set other than ITexResults grew.
  bool merge(const SyncSets &O);
};

// The hazard checker: replays the final code of MF over every path to a
// fixed point; one line per read or write inside its latency and per
// missing (sy) or (ss), naming the instruction and the rule.
std::vector<std::string> findHazards(const MachineFunction &MF);

} // namespace VGPUHazard
} // namespace llvm

#endif // VGPU_HAZARDMODEL_H
