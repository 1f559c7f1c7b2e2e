//===- VGPURegAlloc.h - Greedy allocator of vector groups --------*- C++ -*-===//
//
// The GPU's greedy register allocator: live ranges leave a priority queue by
// the GPU's kinds of values (relatively addressed arrays, vector groups,
// hinted and ordinary registers, partners last); vector groups receive
// blocks of consecutive registers; every candidate register stays within the
// register budget; a register interferes through every register that shares
// its storage.
//
//===----------------------------------------------------------------------===//

#ifndef VGLC_CODEGEN_VGPUREGALLOC_H
#define VGLC_CODEGEN_VGPUREGALLOC_H

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/MapVector.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/CalcSpillWeights.h"
#include "llvm/CodeGen/LiveInterval.h"
#include "llvm/CodeGen/LiveRangeEdit.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/RegisterClassInfo.h"
#include "llvm/Support/Allocator.h"

#include "VGPUSplitKit.h"

#include <map>
#include <memory>
#include <queue>

namespace llvm {

class EdgeBundles;
class LiveIntervals;
class MachineBlockFrequencyInfo;
class LiveRegMatrix;
class Spiller;
class VGPUTargetMachine;
class VirtRegMap;
struct VGPUCompileFlags;
struct VectorGroup;

namespace VGPU {
// P first, then every register that shares storage with P.
void getStorageSharingRegs(const VGPUTargetMachine &TM, unsigned PhysReg,
                           bool MergedRegFile, SmallVectorImpl<uint16_t> &List);
} // namespace VGPU

enum LiveRangeStage : uint8_t {
  RS_New = 0,
  RS_Assign = 1,
  RS_Split = 2,
  RS_Split2 = 3,
  RS_Spill = 4,
  RS_Done = 5
};

struct HazardSegment {
  SlotIndex Start, End;
  const VNInfo *VNI = nullptr;
};
using HazardList = SmallVector<HazardSegment, 4>;

struct VRegAllocInfo {
  LiveInterval *LI = nullptr;
  HazardList *Hazards = nullptr;
  VectorGroup *Group = nullptr;
};

struct VectorGroup {
  SmallVector<VRegAllocInfo *, 4> Members;
  unsigned Kind = 0;
  unsigned SubKind = 0;
  bool Queued = false;
  // 0 fixed (hint types 4/5, or a member that may not join), 1 from a vector
  // combine, 2 joinable, 3 dissolved.
  unsigned Mode = 0;
};

// What the queue's priority of one live range depends on.
struct QueuePriorityInput {
  bool RelAddr = false;
  unsigned Kind = 0;  // the hint type, or the group's kind
  unsigned Stage = RS_New;
  bool Special = false; // a kind-3 group of mode 0
  unsigned Mode = 0;
  unsigned Members = 0;
  uint32_t Size = 0;
  uint32_t GroupStart = 0x7FFFFFFF;
  bool HasPhysPref = false;
  uint32_t Start = 0;
};

class VGPURegAlloc : public MachineFunctionPass,
                     private LiveRangeEdit::Delegate {
public:
  static char ID;
  VGPURegAlloc();
  ~VGPURegAlloc() override;

  StringRef getPassName() const override { return "Greedy Register Allocator"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnMachineFunction(MachineFunction &MF) override;
  void releaseMemory() override;

  Spiller &spiller() { return *SpillerInstance; }

  // The queue.
  void enqueue(LiveInterval *LI);
  LiveInterval *dequeue();
  static uint32_t computePriority(const QueuePriorityInput &In);

  // The allocation run and the selection of one live range.
  void allocatePhysRegs();
  MCRegister selectOrSplit(LiveInterval &V, SmallVectorImpl<Register> &NewVRegs);

  // The allocation order of a live range: the hint, then the class's order
  // without the hint.
  struct Order {
    ArrayRef<MCPhysReg> Regs;
    unsigned Hint = 0;
    unsigned Pos = 0;
    bool Started = false;
    void rewind() { Started = false, Pos = 0; }
    unsigned next();
  };
  Order makeOrder(const LiveInterval &V) const;
  ArrayRef<MCPhysReg> getClassOrder(const TargetRegisterClass *RC) const;

  MCRegister tryAssign(LiveInterval &V, Order &O,
                       SmallVectorImpl<Register> &NewVRegs);
  MCRegister tryEvict(LiveInterval &V, Order &O,
                      SmallVectorImpl<Register> &NewVRegs,
                      unsigned CostPerUseLimit);
  MCRegister trySplit(LiveInterval &V, Order &O,
                      SmallVectorImpl<Register> &NewVRegs);

  // Splitting a live range that neither fits nor evicts.
  struct GlobalSplitCandidate {
    unsigned PhysReg = 0;
    unsigned IntvIdx = 0;
    VGPUInterferenceCache::Cursor Intf;
    BitVector LiveBundles;
    SmallVector<unsigned, 8> ActiveBlocks;
    void reset(VGPUInterferenceCache &Cache, unsigned Reg, unsigned NumBundles) {
      PhysReg = Reg;
      IntvIdx = 0;
      Intf = VGPUInterferenceCache::Cursor(&Cache, Reg);
      LiveBundles.clear();
      LiveBundles.resize(NumBundles);
      ActiveBlocks.clear();
    }
    unsigned getBundles(SmallVectorImpl<unsigned> &B, unsigned C) const;
  };
  static constexpr unsigned NoCand = ~0u;
  static constexpr float Hysteresis = 0.98f;
  MCRegister tryLocalSplit(LiveInterval &V, Order &O,
                           SmallVectorImpl<Register> &NewVRegs);
  void calcGapWeights(MCRegister P, SmallVectorImpl<float> &GapWeight);
  unsigned tryRegionSplit(LiveInterval &V, Order &O,
                          SmallVectorImpl<Register> &NewVRegs);
  bool calcCompactRegion(GlobalSplitCandidate &Cand);
  float calcSpillCost();
  bool addSplitConstraints(VGPUInterferenceCache::Cursor Intf, float &Cost);
  void addThroughConstraints(VGPUInterferenceCache::Cursor Intf,
                             ArrayRef<unsigned> Blocks);
  void growRegion(GlobalSplitCandidate &Cand);
  float calcGlobalSplitCost(GlobalSplitCandidate &Cand);
  void splitAroundRegion(LiveRangeEdit &LREdit, ArrayRef<unsigned> UsedCands,
                         SmallVectorImpl<Register> &NewVRegs);
  unsigned tryBlockSplit(LiveInterval &V, Order &O,
                         SmallVectorImpl<Register> &NewVRegs);
  // Moves the pieces an edit made into the allocator's tables.
  void finishSplit(LiveRangeEdit &LREdit, SmallVectorImpl<unsigned> *IntvMap,
                   SmallVectorImpl<Register> &NewVRegs);

  // A vector group without a free block.
  struct JointUse {
    SmallVector<unsigned, 4> OperandOf; // per member, 32 for none
    unsigned MemberCount = 0;
    VectorGroup *FirstUseGroup = nullptr;
  };
  void splitGroup(LiveInterval &LI, VectorGroup &G);
  void evictGroup(LiveInterval &LI, VectorGroup &G);
  const MapVector<MachineInstr *, JointUse> &getJointUses() const {
    return JointUses;
  }
  // The groups the group splits of the last function formed: members by
  // register (0 for a hole).
  struct SplitGroupRecord {
    SmallVector<unsigned, 4> Members;
    unsigned SubKind = 0;
  };
  const std::vector<SplitGroupRecord> &getSplitGroups() const {
    return SplitGroupLog;
  }
  // Counts of the run (for the bench).
  unsigned NumSplitRanges = 0, NumSpilledRanges = 0, NumEvictedRanges = 0;
  // Region-split candidates kept by the last region split.
  unsigned LastRegionCandidates = 0;

  // Assignment, partners and the register footprint.
  void assign(LiveInterval &V, MCRegister P);
  void unassign(LiveInterval &V, MCRegister P);
  void assignPartner(MCRegister P, LiveInterval &L);
  void releaseFootprint(Register V, MCRegister P);
  bool exceedsBudget(const TargetRegisterClass *RC, unsigned P) const;
  bool checkPhysRegInterference(LiveInterval &V, MCRegister P);
  void recordHazardSegments(ArrayRef<MachineInstr *> Run);
  VRegAllocInfo *getVRegAllocInfo(Register R);

  // State the tests read.
  const DenseMap<unsigned, unsigned> &getRelAddrRegs() const { return RelAddrRegs; }
  const DenseMap<unsigned, DenseSet<LiveInterval *>> &getSameRegPartners() const {
    return SameRegPartners;
  }
  uint32_t getRegBudget() const { return RegBudget; }

  // Footprint fields (components; physical register numbers).
  uint32_t MaxFullReg = 0, MaxHalfReg = 0;
  uint32_t FullRegBase = 0, HalfRegBase = 0;
  uint32_t MinHalfComponents = 0, MinFullComponents = 0;
  uint32_t RegBudget = 192;
  uint32_t ExtraFullComponents = 0, ExtraHalfComponents = 0;
  bool MergedRegFile = false;
  // The register the call graph keeps (the target machine's marker).
  unsigned CallGraphReg = 0;

  // Shader-kind flags of the function's module.
  bool IsKind1Or15 = false, IsKind0Or2Or3 = false, IsMidSetKind = false,
       IsLang7Kind7 = false, IsLang7Kind14 = false;

private:
  struct ExtraInfo {
    LiveRangeStage Stage = RS_New;
    unsigned Cascade = 0;
  };
  LiveRangeStage getStage(Register R) const;
  void setStage(Register R, LiveRangeStage S);
  unsigned getCascade(Register R) const;
  unsigned getHintKind(Register R) const;
  uint32_t getHintWord(Register R) const;
  unsigned getRegAllocPref(Register R) const;
  bool isSharingReserved(unsigned P) const;
  bool isFullClass(const TargetRegisterClass *RC) const;
  bool isHalfClass(const TargetRegisterClass *RC) const;
  bool isGeneralClass(const TargetRegisterClass *RC) const;
  void formHintGroup(Register R, unsigned K, VectorGroup *&G);
  bool formCombineGroup(Register R, VectorGroup *&G);
  void makeGroup(ArrayRef<Register> Regs, unsigned Kind, unsigned SubKind,
                 unsigned Mode, VectorGroup *&G);
  void placeGroup(LiveInterval &LI, VectorGroup &G);
  void prePass(unsigned &FullCount, unsigned &HalfCount);
  void reserveTop();
  void recordHazardRuns();
  bool canEvictInterference(LiveInterval &V, MCRegister P, bool IsHint,
                            std::pair<unsigned, float> &MaxCost);
  void evictInterference(LiveInterval &V, MCRegister P,
                         SmallVectorImpl<Register> &NewVRegs);
  void reportOutOfRegisters(LiveInterval &LI);
  void releasePartners(Register Leader, MCRegister P);

  bool LRE_CanEraseVirtReg(Register R) override;
  void LRE_WillShrinkVirtReg(Register R) override;
  void LRE_DidCloneVirtReg(Register New, Register Old) override;

  MachineFunction *MF = nullptr;
  VGPUTargetMachine *TM = nullptr;
  const TargetInstrInfo *TII = nullptr;
  const TargetRegisterInfo *TRI = nullptr;
  MachineRegisterInfo *MRI = nullptr;
  VGPUCompileFlags *Flags = nullptr;
  VirtRegMap *VRM = nullptr;
  LiveIntervals *LIS = nullptr;
  LiveRegMatrix *Matrix = nullptr;
  RegisterClassInfo RegClassInfo;
  std::unique_ptr<VirtRegAuxInfo> VRAI;
  std::unique_ptr<Spiller> SpillerInstance;

  std::priority_queue<std::pair<uint32_t, unsigned>> Queue;
  SmallVector<ExtraInfo, 0> ExtraRegInfo;
  unsigned NextCascade = 1;
  BumpPtrAllocator Records;
  std::vector<VRegAllocInfo *> VRegInfos;
  VRegAllocInfo EmptyRecord;
  std::vector<VectorGroup *> Groups;
  std::map<unsigned, HazardList> HazardSegments;
  DenseMap<unsigned, unsigned> RelAddrRegs;
  DenseMap<unsigned, DenseSet<LiveInterval *>> SameRegPartners;
  DenseMap<unsigned, DenseSet<LiveInterval *>> PhysRegPartners;
  BitVector Reserved;
  mutable DenseMap<unsigned, SmallVector<MCPhysReg, 0>> ClassOrders;
  SmallVector<unsigned, 8> UsableRegs;

  // Splitting state, reused from one split to the next.
  EdgeBundles *Bundles = nullptr;
  MachineBlockFrequencyInfo *MBFI = nullptr;
  std::unique_ptr<VGPUSplitAnalysis> SA;
  std::unique_ptr<VGPUSplitEditor> SE;
  VGPUInterferenceCache IntfCache;
  VGPUSpillPlacement SpillPlacer;
  SmallVector<VGPUSpillPlacement::BlockConstraint, 8> SplitConstraints;
  SmallVector<GlobalSplitCandidate, 32> GlobalCand;
  SmallVector<unsigned, 32> BundleCand;
  MapVector<MachineInstr *, JointUse> JointUses;
  std::vector<SplitGroupRecord> SplitGroupLog;
};

FunctionPass *createVGPURegAlloc();
// Adds the allocator to LLVM's pass registry and the backend's factories.
void registerVGPURegAlloc();

} // namespace llvm

#endif
