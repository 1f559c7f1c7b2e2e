//===- VGPUUGPRPromote.h - Uniform values into uniform registers -*- C++ -*-===//
//
// "VGPU uGPR Propagate, Promote and Fold": per function, uniformity is
// propagated over the machine instructions and written into their tags,
// the uniform virtual registers that may live in a uniform register are
// collected with every use classified (fold, cast or bad), the selection
// keeps those that pay within the uniform-register budget, and the rewrite
// gives each a UGPRC register, with casts back where a use needs one.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_UGPRPROMOTE_H
#define VGPU_UGPRPROMOTE_H

#include "VGPUPassConfig.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/CommandLine.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace llvm {

class MachineRegisterInfo;
class VGPUInstrInfo;
class VGPURegisterInfo;
class VGPUSubtarget;
class VGPUTargetMachine;

extern cl::opt<bool> UPPFArchSpecificHeuristicsCmdLine;
extern cl::opt<bool> UPPFPostIschedCmdLine;
extern cl::opt<unsigned> UPPFUseDistanceCmdLine;
extern cl::opt<unsigned> UPPFUseTheGPRDistanceCmdLine;
extern cl::opt<bool> UPPFBreakMayVecsCmdLine;
extern cl::opt<bool> UPPFAdmiMustVecsCmdLine;
extern cl::opt<unsigned> UPPFBadTargetsToleranceFactorCmdLine;
extern cl::opt<unsigned> UPPFNonFoldableUseDistanceThresholdCmdLine;
extern cl::opt<unsigned> UPPFMinUsesCmdLine;
extern cl::opt<unsigned> UPPFMinPromotionsCmdLine;
extern cl::opt<unsigned> UPPFMinUniqOverlapCmdLine;
extern cl::opt<float> UPPFSbbDurCmdLine;
extern cl::opt<unsigned> UPPFCovBlockCountCmdLine;
extern cl::opt<float> UPPFCovBlockPercCmdLine;
extern cl::opt<bool> UPPFCanCastToGPRCmdLine;
extern cl::opt<bool> UPPFNoSingleUseCastToGPRCmdLine;
extern cl::opt<bool> UPPFDoCastToGPRCmdLine;
extern cl::opt<unsigned> UPPFMaxPromotionsCmdLine;
extern cl::opt<bool> UPPFAdmitHalvesCmdLine;
extern cl::opt<bool> UPPFAdmitPHIsCmdLine;
extern cl::opt<bool> UPPFNoPreamble;
extern cl::opt<bool> UPPFConsiderAsyncPromotionsCmdLine;
extern cl::opt<bool> UPPFPropagateCmdLine;
extern cl::opt<bool> UPPFIgnoreBCUCmdLine;
// The figures line of each function ("vgpu-uniform-counts"; the early
// preamble writes its own with it).
extern cl::opt<bool> VGPUUniformCountsOption;

// LLVM has a UniformityInfo of its own: ours lives in the target's
// namespace.
namespace VGPU {

// The queries in progress of one propagation walk; a query that meets one
// answers 0.
struct UniformityWork {
  std::set<unsigned> Regs;
  std::set<const MachineBasicBlock *> Blocks;
  std::set<const MachineInstr *> Instrs;
};

// Uniformity codes 0 (varying) to 3 of the virtual registers, instructions
// and blocks of one function, from the IR-level map, the instructions' tags
// and, on demand, propagation (which writes the tags it finds).
class UniformityInfo {
public:
  UniformityInfo(MachineFunction &MF, MachineRegisterInfo *MRI,
                 const VGPURegisterInfo *TRI, VGPUTargetMachine *TM);
  unsigned getInstrUniformity(MachineInstr &MI, UniformityWork &W);
  unsigned getRegUniformity(Register Reg, UniformityWork &W);
  unsigned getBlockUniformity(const MachineBasicBlock &MBB, UniformityWork &W);

  std::map<unsigned, unsigned> UniformRegs;
  std::map<const MachineInstr *, unsigned> UniformInstrs;
  std::map<const MachineBasicBlock *, unsigned> UniformBlocks;
  MachineFunction *MF;
  MachineRegisterInfo *MRI;
  const VGPURegisterInfo *TRI;
  VGPUTargetMachine *TM;
  unsigned NewlyUniform = 0;
  bool IgnoreIRUniformity;
  bool Propagate;

private:
  // Present entries keep their value, which must not exceed Code; true when
  // the entry is new.
  bool enterReg(unsigned Reg, unsigned Code);
  void enterInstr(const MachineInstr *MI, unsigned Code);
  // The self-loop rule of a two-input PHI; 0 when it does not apply.
  unsigned getLoopPHIUniformity(MachineInstr &PHI, UniformityWork &W, bool &Applied);
};

} // namespace VGPU

// The 2-bit tag in bits 60-61 of an instruction's flags immediate.
unsigned getUniformityTag(const MachineInstr &MI);

struct PromotionTarget {
  MachineInstr *User = nullptr;
  unsigned OpIdx = 0;
  int Aux = -1;
  bool CrossBlock = false;
  bool NeedsCast = false;
  bool KeepOldReg = false;
};

struct PromotionCandidate {
  unsigned Reg = 0;
  unsigned NewReg = 0;
  SmallPtrSet<MachineInstr *, 2> CombineUsers;
  SmallVector<PromotionTarget, 4> Targets;
  SmallVector<PromotionTarget, 2> CombineTargets;
  SmallVector<PromotionTarget, 2> BadTargets;
  unsigned GroupSize = 0;
  unsigned GroupLeader = 0;
  bool HasCastTargets = false;
  bool IsHalf = false;
  bool DefIsPHI = false;
  bool DefTypeKnown = false;
  unsigned DefTypeCode = 0;
};

struct DefTypeInfo {
  bool Known = false;
  unsigned TypeCode = 9;
};

class VGPUUGPRPromote;

// A ranks above B.
struct CandidateRankCompare {
  const VGPUUGPRPromote *P;
  explicit CandidateRankCompare(const VGPUUGPRPromote *P) : P(P) {}
  bool operator()(unsigned A, unsigned B) const;
};

class VGPUUGPRPromote : public VGPUMachineFunctionPass {
public:
  static char ID;
  static constexpr const char *PassName = "VGPU uGPR Propagate, Promote and Fold";
  VGPUUGPRPromote() : VGPUMachineFunctionPass(ID) {}
  StringRef getPassName() const override { return PassName; }
  bool isDumpable() const override { return true; }
  bool runOnMachineFunction(MachineFunction &MF) override;
  // The per-module operation does nothing; the selection phase below is
  // run by processFunction for each function.
  using VGPUMachineFunctionPass::doDirectFinalization;
  virtual bool doDirectFinalization();

  // Steps 1-3 of runOnMachineFunction: the pointers and the option values;
  // false on a chip without uniform registers (before Mk3).
  bool prepare(MachineFunction &MF);
  // The per-function driver and its steps (public for the tests).
  void processFunction();
  void propagateUniformity(VGPU::UniformityInfo &Info);
  void numberInstrs();
  void findPreambleEnds();
  void collectBlockCandidates(MachineBasicBlock &MBB);
  void addTarget(unsigned Reg, MachineInstr *User, unsigned OpIdx, int Aux,
                 bool Cast, bool Bad);
  PromotionCandidate &getOrCreateCandidate(unsigned Reg, MachineInstr *User,
                                           unsigned OpIdx);
  bool canFoldUse(const MachineInstr &User, unsigned OpIdx) const;
  DefTypeInfo getDefTypeInfo(const MachineInstr *Def, bool Recurse) const;
  unsigned countCandidateDefsOfTargets(unsigned Reg) const;

  bool pruneCandidates();
  bool resolveSourcePairs();
  bool filterByGroupHint();
  bool formMustVecGroups();
  bool filterByUseDistance();
  bool markNearUses();
  void limitPromotions();
  unsigned countUsedUniformRegs() const;
  bool filterByCoverageAndLiveness();
  unsigned countLiveAcross(const MachineInstr &Def, const MachineInstr &User) const;
  void dumpCandidates(const char *Message) const;
  bool breakMayVecHints();
  bool hasNoLiveResult(const MachineInstr &MI) const;

  void applyPromotions();

  // What the last function came to: the candidates collected, the values
  // promoted, the casts into (f16/s16/u16) and out of the uniform registers.
  struct Figures {
    unsigned Candidates = 0, Promoted = 0, CastsIn = 0, CastsOut = 0;
  } Counts;

  // The candidates of the function being processed, by register.
  std::map<unsigned, PromotionCandidate> Candidates;
  // The budget-cap flags; nothing sets them.
  bool CapBudgetA = false, CapBudgetB = false;
  // The uniform-register budget of the function: "uppf-max-ugprs", or 32
  // under a cap.
  unsigned MaxUGPRs = ~0u;

  // Field values of the options, copied per function.
  unsigned UseDistance = 8, UseTheGPRDistance = 1, NonFoldableUseDistance = 16;
  bool MayCastToGPR = false, NoSingleUseCast = false, CastIsProfitable = false;
  bool AdmitHalves = true, AdmitPHIs = true;
  unsigned MinUses = 1, MinPromotions = 1;
  float SingleBlockDuration = 0.0f;
  bool ConsiderLongQueue = true;
  unsigned CoverageBlockCount = 1;
  float CoveragePercent = 1.0f;
  bool BreakMayVecs = true, AdmitMustVecs = true, NoPreamble = true;
  unsigned BadTargetTolerance = 0;

  MachineFunction *MF = nullptr;
  const VGPUSubtarget *Subtarget = nullptr;
  VGPUTargetMachine *TM = nullptr;
  const VGPUInstrInfo *TII = nullptr;
  const VGPURegisterInfo *TRI = nullptr;
  MachineRegisterInfo *MRI = nullptr;
  VGPU::UniformityInfo *UInfo = nullptr;
  SmallPtrSet<const MachineBasicBlock *, 4> PreambleEndBlocks;
  std::map<const MachineInstr *, unsigned> InstrOrdinal;

  void copyOptions();

private:
  friend struct CandidateRankCompare;
  void removeCandidate(std::map<unsigned, PromotionCandidate>::iterator &It);
  // Distinct blocks of the users of the CrossBlock targets.
  unsigned countCrossBlocks(const PromotionCandidate &K) const;
  // The message sink of the request's target machine.
  void emit(const std::string &Text) const;
};

FunctionPass *createVGPUUGPRPromotePass();

// Hint helpers shared by the phases: a register's hint kind and word.
unsigned getVGPUHintKind(const MachineFunction &MF, unsigned Reg);

} // namespace llvm

#endif // VGPU_UGPRPROMOTE_H
