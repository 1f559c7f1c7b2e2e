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
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/CalcSpillWeights.h"
#include "llvm/CodeGen/LiveInterval.h"
#include "llvm/CodeGen/LiveRangeEdit.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/RegisterClassInfo.h"
#include "llvm/Support/Allocator.h"

#include <map>
#include <memory>
#include <queue>

namespace llvm {

class LiveIntervals;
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
  // The register the call graph keeps; this target machine records none.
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
  bool formCombineGroup(Register R, unsigned K, VectorGroup *&G);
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
};

FunctionPass *createVGPURegAlloc();
// Adds the allocator to LLVM's pass registry and the backend's factories.
void registerVGPURegAlloc();

} // namespace llvm

#endif
