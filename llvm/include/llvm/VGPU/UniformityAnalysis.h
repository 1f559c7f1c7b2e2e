//===- UniformityAnalysis.h - "uniform" marks on instructions ---*- C++ -*-===//
//
// Marks every instruction of every defined function with "uniform" metadata:
// 3 uniform in data and under uniform control outside loops, 0 uniform by
// data, 1 uniform per wave; no mark for divergent or unclassified values.
// The marks are the pass's only result; later passes read them directly or
// through isMarkedUniform.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_UNIFORMITYANALYSIS_H
#define LLVM_VGPU_UNIFORMITYANALYSIS_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/PassManager.h"
#include "llvm/Pass.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace llvm {
class BasicBlock;
class CallBase;
class LoadInst;
class DominatorTree;
class MDNode;
class GlobalVariable;
class Instruction;
class LLVMContext;
class LoopInfo;
class PHINode;
class PassRegistry;
class TrackingStatistic;
ModulePass *createUniformityAnalysisPass(bool skipPerWaveInput);
void initializeUniformityAnalysisPassPass(PassRegistry &Registry);
} // namespace llvm

namespace vgpu {

class CtrlDepGraph;

constexpr const char *UniformMDName = "uniform";
constexpr const char *PerWaveUniformInputMDName =
    "vgpu.use.instance.based.perwave.uniform";
// System-value code of the instance-based input that is uniform per wave.
constexpr unsigned PerWaveInputSystemValue = 141;

// "enable-uniform".
bool isUniformAnalysisEnabled();

// "Number of uniform instructions" of group "uniformity".
const llvm::TrackingStatistic &getUniformMarksStatistic();

// True for a "uniform" mark of 0, 1 or 3.
bool isMarkedUniform(const llvm::Instruction *I);
// The mark's value, or -1 without a readable mark.
int64_t getUniformMark(const llvm::Instruction *I);
void setUniformMark(llvm::Instruction *I, unsigned Value);

class UniformityAnalysisPass : public llvm::ModulePass {
public:
  static char ID;

  // The analyses of one function; DT and CDG are null in single-block mode.
  struct FunctionAnalyses {
    llvm::DominatorTree *DT = nullptr;
    CtrlDepGraph *CDG = nullptr;
    llvm::LoopInfo *LI = nullptr;
  };
  using AnalysisGetter =
      llvm::function_ref<FunctionAnalyses(llvm::Function &, bool SingleBlock)>;

  explicit UniformityAnalysisPass(bool skipPerWaveInput = false);
  ~UniformityAnalysisPass() override;

  void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
  bool runOnModule(llvm::Module &M) override;
  llvm::StringRef getPassName() const override { return "Uniformity analysis"; }

  // The algorithm, with the function analyses from GetAnalyses. Returns true
  // when this run attached a mark 0 or 1.
  bool run(llvm::Module &M, AnalysisGetter GetAnalyses);

private:
  // Per instruction of the function being analysed: the set it is in
  // (uniform, per-wave, divergent otherwise), whether it waits in the
  // worklist, whether this phase processed it and whether it was uniform
  // when the control phase began (its mark then waits for that phase).
  enum : uint8_t {
    InUniform = 1,
    InPerWave = 2,
    InWorklist = 4,
    Processed = 8,
    MarkAfterControl = 16
  };

  void findPerWaveInput();
  void findUniformBases();
  void analyseFunction(llvm::Function &F, const FunctionAnalyses &FA);
  unsigned initialState(llvm::Instruction &I);
  unsigned callState(llvm::CallBase &CB);
  unsigned loadState(llvm::LoadInst &LI);
  void raiseToDivergent(llvm::Instruction *V);
  void raiseToPerWave(llvm::Instruction *V);
  void raiseUsers(llvm::Instruction *I, unsigned State);
  void spreadControlDivergence(llvm::Instruction *Term, bool PhisOnly);
  void spreadLoopExit(llvm::Instruction *Term, llvm::LoopInfo &LI);
  void spreadDivergence(bool DataPhase, llvm::LoopInfo *LI);
  void attach(llvm::Instruction *I, unsigned Value);
  // Counts a mark 0 or 1 of this run (attach does, with the mark).
  void countMark();
  // setUniformMark with the kind and the nodes looked up once a run.
  void setMark(llvm::Instruction *I, unsigned Value);
  unsigned markKindIn(llvm::LLVMContext &Ctx);

  bool skipPerWaveInput;
  bool singleBlock = false;
  llvm::DominatorTree *domTree = nullptr;
  CtrlDepGraph *ctrlDeps = nullptr;
  llvm::GlobalVariable *perWaveInput = nullptr;
  llvm::Module *module = nullptr;
  llvm::DenseMap<llvm::Instruction *, uint8_t> state;
  std::vector<llvm::Instruction *> worklist;
  std::vector<llvm::Instruction *> perWaveList;
  llvm::DenseMap<llvm::BasicBlock *, llvm::SmallVector<llvm::PHINode *, 2>>
      phisByIncomingBlock;
  std::set<llvm::GlobalVariable *> uniformBases;
  unsigned MarksThisRun = 0;
  std::optional<unsigned> markKind;
  llvm::SmallVector<llvm::MDNode *, 4> markNodes;
};

// New-PM wrapper "vgpu-uniformity".
struct UniformityMarksPass : llvm::PassInfoMixin<UniformityMarksPass> {
  static constexpr const char *PassName = "vgpu-uniformity";
  bool SkipPerWaveInput = false;
  explicit UniformityMarksPass(bool SkipPerWaveInput = false)
      : SkipPerWaveInput(SkipPerWaveInput) {}
  llvm::PreservedAnalyses run(llvm::Module &M, llvm::ModuleAnalysisManager &MAM);
  static bool isRequired() { return true; }
};

} // namespace vgpu

#endif // LLVM_VGPU_UNIFORMITYANALYSIS_H
