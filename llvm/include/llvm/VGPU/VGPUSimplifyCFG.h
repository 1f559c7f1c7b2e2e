//===- VGPUSimplifyCFG.h - vglc's CFG simplifier ----------------*- C++ -*-===//
//
// The block-level CFG simplifier with the GPU rules (wave votes, barriers,
// uniform conditions, kills), its settings record, the speculation cost and
// kill merging, and the function pass "vgpu-simplifycfg" that drives them.
// LLVM's own simplifycfg is never used: its rules differ (it turns stores to
// undef into unreachable, hoists and sinks with TTI costs, builds tables).
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_LLVM_VGPU_VGPUSIMPLIFYCFG_H
#define VGLC_LLVM_VGPU_VGPUSIMPLIFYCFG_H

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/PassManager.h"

#include <cstdint>

namespace llvm {
class BasicBlock;
class BranchInst;
class CallInst;
class DataLayout;
class Function;
class Instruction;
class IRBuilderBase;
class IndirectBrInst;
class Module;
class ResumeInst;
class SwitchInst;
class Value;
} // namespace llvm

namespace vgpu {

// Cost of an instruction that must not be speculated.
constexpr unsigned NoSpeculation = 0xFFFFFFFFu;

// Settings of one call of the block simplifier.
struct SimplifyCFGOpt {
  const llvm::DataLayout *TD = nullptr;
  uint32_t PhiFoldThreshold = 1;
  uint32_t SpecThreshold = 3;
  bool ExtraInstrSupported = false;
  llvm::Module *Mod = nullptr;

  // The initial record: thresholds from the options.
  explicit SimplifyCFGOpt(const llvm::DataLayout *TD);

  // Fills Mod and the tuning values of BB's module and context.
  void complete(llvm::BasicBlock &BB);
  void complete(llvm::Module &M);
  bool run(llvm::BasicBlock *BB);
  // run on a record already completed for BB's module.
  bool simplify(llvm::BasicBlock *BB);
};

// Option values ("phi-node-folding-threshold" is LLVM's own option, read
// as 1 unless it was given).
unsigned phiFoldThresholdOption();
unsigned specThresholdOption();
bool newGenSelOption();
bool dupRetOption();

// Simplifies BB (which may be deleted); true when anything changed.
bool SimplifyCFG(llvm::BasicBlock *BB, const llvm::DataLayout *TD);
// The same with a copy of a record completed for BB's module.
bool SimplifyCFG(llvm::BasicBlock *BB, const SimplifyCFGOpt &Completed);

// Speculation and GPU condition tests.
unsigned ComputeSpeculationCost(const SimplifyCFGOpt &Opt, const llvm::Value *V);
bool DominatesMergePoint(const SimplifyCFGOpt &Opt, llvm::Value *V,
                         llvm::BasicBlock *BB,
                         llvm::SmallPtrSetImpl<llvm::Instruction *> *Aggressive,
                         unsigned &CostRemaining);
bool isUniformGetBitCondition(const SimplifyCFGOpt &Opt, const llvm::Value *V);
bool hasIsolatedSamplerCall(const llvm::BasicBlock *BB);
bool isSafeToSpeculativelyExecute(const llvm::Value *V,
                                  const llvm::DataLayout *TD = nullptr);

// Kill merging.
llvm::CallInst *mergeKillCalls(llvm::ArrayRef<llvm::CallInst *> Group);
bool mergeKillRuns(llvm::BasicBlock *BB);
bool isKillCall(const llvm::Value *V);

// Shared tests of the simplifier's files.
llvm::StringRef calleeName(const llvm::Value *V); // direct calls, else empty
bool isDebugCall(const llvm::Instruction &I);     // llvm.dbg.value/declare
bool onGPU(const llvm::Value *V);                 // V's context has a GPU triple

// Conditional-branch rules.
bool SimplifyCondBranch(SimplifyCFGOpt &Opt, llvm::BranchInst *BI,
                        llvm::IRBuilderBase &Builder);
bool BlockIsSimpleEnoughToThreadThrough(llvm::BasicBlock *BB);
bool FoldDiamondIntoSelects(SimplifyCFGOpt &Opt, llvm::BranchInst *BI);
bool SpeculativelyExecuteBB(SimplifyCFGOpt &Opt, llvm::BranchInst *BI,
                            llvm::BasicBlock *ThenBB, unsigned Threshold);
bool GetSpeculatableBlockKill(const SimplifyCFGOpt &Opt, llvm::BasicBlock *BB,
                              llvm::CallInst *&Kill);
bool IsBlockTooCostlyToSpeculate(const SimplifyCFGOpt &Opt,
                                 llvm::BasicBlock *BB, unsigned Threshold,
                                 unsigned &Count);
void MoveKillsToSuccessor(llvm::Value *Cond0, llvm::Value *Cond1,
                          llvm::BasicBlock *From0, llvm::BasicBlock *From1,
                          llvm::BasicBlock *Succ, llvm::Function *KillFn);
void HoistNeededInstructions(llvm::Instruction *InsertBefore,
                             llvm::BasicBlock *BB,
                             const llvm::SmallPtrSetImpl<llvm::Instruction *> &Needed);

// Terminator rules of the block simplification. Each true result has
// already re-simplified the block where the rule asks for it.
// TD (may be null) lets equality compares take null and integer-made
// pointer constants.
bool SimplifySwitch(llvm::SwitchInst *SI, const llvm::DataLayout *TD);
// TI (a switch or a branch on an equality compare) after a single
// predecessor that compares the same value.
bool SimplifyEqualityComparisonWithOnlyPredecessor(llvm::Instruction *TI,
                                                   const llvm::DataLayout *TD);
// Predecessors that compare TI's value take TI's cases over and skip its
// block.
bool FoldValueComparisonIntoPredecessors(llvm::Instruction *TI,
                                         const llvm::DataLayout *TD);
bool SimplifyResume(llvm::ResumeInst *RI);
bool SimplifyIndirectBr(llvm::IndirectBrInst *IBI);
bool SimplifyTerminatorOnSelect(llvm::Instruction *OldTerm, llvm::Value *Cond,
                                llvm::BasicBlock *TrueBB,
                                llvm::BasicBlock *FalseBB);
bool TurnSwitchRangeIntoICmp(llvm::SwitchInst *SI);
bool EliminateDeadSwitchCases(llvm::SwitchInst *SI);
bool ForwardSwitchConditionToPHI(llvm::SwitchInst *SI);
// Conditional-branch rules of SimplifyCondBranch.
bool SimplifyBranchOnICmpChain(SimplifyCFGOpt &Opt, llvm::BranchInst *BI);
bool SimplifyCondBranchToCondBranch(llvm::BranchInst *PBI,
                                    llvm::BranchInst *BI);

// Function-level driver.
bool MergeEmptyReturnBlocks(llvm::Function &F);
bool RemoveUnreachableBlocksFromFn(llvm::Function &F);

// What runs of the pass did, summed over the functions they ran on.
struct SimplifyCFGCounts {
  unsigned Sweeps = 0;           // walks over all blocks of a function
  unsigned BlocksSimplified = 0; // blocks whose simplification changed IR
};

class CFGSimplifyPass : public llvm::PassInfoMixin<CFGSimplifyPass> {
public:
  static constexpr const char *PassName = "vgpu-simplifycfg";
  static constexpr const char *MergeKillsPassName =
      "vgpu-simplifycfg<merge-kills>";
  explicit CFGSimplifyPass(bool MergeKills = false,
                           SimplifyCFGCounts *Counts = nullptr)
      : MergeKills(MergeKills), Counts(Counts) {}
  bool runOnFunction(llvm::Function &F);
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &);
  static bool isRequired() { return false; }

private:
  bool iterativeSimplifyCFG(llvm::Function &F);
  bool mergeKillsInFunction(llvm::Function &F);

  bool MergeKills;
  SimplifyCFGCounts *Counts;
};

} // namespace vgpu

#endif
