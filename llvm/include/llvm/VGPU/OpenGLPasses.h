//===- OpenGLPasses.h - GL lowering passes of the optimisation pipeline -*-===//
//
// The GL passes are plain classes that do the work on one function or
// module; each has a new-pass-manager wrapper registered under its pipeline
// name (the class name, or "PropagateInvariant" / "PropagatePrecise").
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_OPENGLPASSES_H
#define LLVM_VGPU_OPENGLPASSES_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/PassManager.h"

#include <cstdint>
#include <map>
#include <set>

namespace llvm {
class AllocaInst;
class BasicBlock;
class CallInst;
class Constant;
class GlobalVariable;
class Instruction;
class IntegerType;
class LLVMContext;
class LoopInfo;
class NamedMDNode;
class PostDominatorTree;
class Type;
class Value;
} // namespace llvm

namespace vgpu {

// Whether I has a memory effect that a kill must not be moved across: a
// store into a named address space, or a call of an atomic, image-store or
// buffer-store intrinsic (atomicrmw and cmpxchg count as atomics). I may be
// null.
bool hasGPUMemoryEffect(const llvm::Instruction *I);

// ---- OpenGLWorkarounds ------------------------------------------------------
class OpenGLWorkarounds {
public:
  static constexpr const char *PassName = "OpenGLWorkarounds";

  OpenGLWorkarounds(bool ForceTexCoord = false,
                    bool EnableTexturePromoteWA = false,
                    bool FlushDenormHalfLoads = false,
                    bool FlushDenormFloatLoads = false)
      : forceTexCoord(ForceTexCoord),
        enableTexturePromoteWA(EnableTexturePromoteWA),
        flushDenormHalfLoads(FlushDenormHalfLoads),
        flushDenormFloatLoads(FlushDenormFloatLoads) {}

  // True when anything was rewritten.
  bool runOnFunction(llvm::Function &F);

  bool blockInfoPatternDone = false;
  bool forceTexCoord;
  bool enableTexturePromoteWA;
  bool flushDenormHalfLoads;
  bool flushDenormFloatLoads;

private:
  bool flushLoad(llvm::Instruction *L,
                 llvm::SmallVectorImpl<llvm::Instruction *> &Erase);
  void rewriteBlockInfoPattern(llvm::Function &F,
                               llvm::SmallVectorImpl<llvm::Instruction *> &Erase,
                               llvm::SmallPtrSetImpl<llvm::Instruction *> &Queued);
  bool rewriteBlockInfo(llvm::CallInst *K,
                        llvm::SmallVectorImpl<llvm::Instruction *> &Erase,
                        llvm::SmallPtrSetImpl<llvm::Instruction *> &Queued);
  llvm::CallInst *promoteTexture(llvm::CallInst *C,
                                 llvm::SmallVectorImpl<llvm::Instruction *> &Erase);
  bool forceCoordinate(llvm::CallInst *C,
                       llvm::SmallVectorImpl<llvm::Instruction *> &Erase,
                       llvm::SmallPtrSetImpl<llvm::Instruction *> &Queued);
};

struct OpenGLWorkaroundsPass : llvm::PassInfoMixin<OpenGLWorkaroundsPass> {
  explicit OpenGLWorkaroundsPass(OpenGLWorkarounds Impl = OpenGLWorkarounds())
      : Impl(Impl) {}
  // The pass's name in the timing report.
  static llvm::StringRef name() { return "OpenGL Workarounds Pass"; }
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
  OpenGLWorkarounds Impl;
};

// ---- OpenGLGSLowering -------------------------------------------------------
class OpenGLGSLowering {
public:
  static constexpr const char *PassName = "OpenGLGSLowering";

  // True when at least one EmitVertex was lowered.
  bool runOnFunction(llvm::Function &F);

  llvm::IntegerType *int32Type = nullptr;
  llvm::Constant *zero = nullptr;
  llvm::Constant *one = nullptr;
  llvm::Function *function = nullptr;
  llvm::BasicBlock *exitBlock = nullptr;
  llvm::GlobalVariable *fiberId = nullptr;
  llvm::GlobalVariable *miscOutput = nullptr;
  llvm::GlobalVariable *emitCounter = nullptr;
  llvm::GlobalVariable *instanceId = nullptr;
  llvm::DenseMap<int32_t, llvm::GlobalVariable *> cutStatus;
  llvm::DenseMap<int32_t, std::pair<uint32_t, llvm::GlobalVariable *>>
      layerOutput;
  llvm::DenseMap<int32_t, std::pair<uint32_t, llvm::GlobalVariable *>>
      viewportOutput;
};

struct OpenGLGSLoweringPass : llvm::PassInfoMixin<OpenGLGSLoweringPass> {
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
  OpenGLGSLowering Impl;
};

// ---- OpenGLKillWorkaround ---------------------------------------------------
class OpenGLKillWorkaround {
public:
  static constexpr const char *PassName = "OpenGLKillWorkaround";

  // False for a function other than "main", true otherwise.
  bool runOnFunction(llvm::Function &F, llvm::LoopInfo &LI,
                     llvm::PostDominatorTree &PDT);

  llvm::IntegerType *boolType = nullptr;
  llvm::Constant *falseValue = nullptr;
  llvm::Constant *trueValue = nullptr;
  llvm::BasicBlock *entryBlock = nullptr;
  llvm::LoopInfo *loopInfo = nullptr;
  llvm::PostDominatorTree *postDomTree = nullptr;
  llvm::GlobalVariable *discardFlag = nullptr;
  llvm::Module *module = nullptr;
  llvm::LLVMContext *context = nullptr;
  // Built on first need; kept for the life of the object.
  bool bufferGlobalsBuilt = false;
  llvm::SmallPtrSet<llvm::GlobalVariable *, 8> bufferGlobals;
  llvm::SmallPtrSet<llvm::BasicBlock *, 16> spineBlocks;
  llvm::DenseMap<llvm::BasicBlock *, llvm::AllocaInst *> deferredFlags;
  llvm::NamedMDNode *basesList = nullptr;

private:
  bool isBufferStore(const llvm::Instruction &I);
};

struct OpenGLKillWorkaroundPass
    : llvm::PassInfoMixin<OpenGLKillWorkaroundPass> {
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
  OpenGLKillWorkaround Impl;
};

// ---- PropagateInvariant / PropagatePrecise ----------------------------------
// The walk both passes share: values to visit and values already marked.
class SafeMathPropagation {
public:
  llvm::SmallVector<llvm::Value *, 2048> worklist;
  llvm::DenseMap<llvm::Value *, bool> visited;

protected:
  // Marks V once and clears its unsafe-algebra flag when it is a float
  // instruction.
  void mark(llvm::Value *V);
  // Marks the indices of GEPs on P and the values stored through P.
  void markUsesOf(llvm::Value *P);
  // Seeds the walk with I.
  void seed(llvm::Instruction &I);
  // Visits V: the uses of a local variable or element pointer (and, with
  // ThroughStores, of a store's pointer), then the operands of an
  // instruction the walk goes through; that instruction, or null.
  llvm::Instruction *step(llvm::Value *V, bool ThroughStores);
};

class PropagateInvariant : public SafeMathPropagation {
public:
  static constexpr const char *PassName = "PropagateInvariant";

  // Always false: only unsafe-algebra flags change.
  bool runOnFunction(llvm::Function &F, llvm::PostDominatorTree &PDT);

  llvm::DenseMap<llvm::BasicBlock *, bool> processedBlocks;
  llvm::DenseMap<llvm::BasicBlock *, bool> controlVisited;
  llvm::PostDominatorTree *postDomTree = nullptr;

private:
  void markControlDependences(llvm::BasicBlock *B0);
};

class PropagatePrecise : public SafeMathPropagation {
public:
  static constexpr const char *PassName = "PropagatePrecise";

  // Always false: only unsafe-algebra flags change.
  bool runOnModule(llvm::Module &M);
};

struct PropagateInvariantPass : llvm::PassInfoMixin<PropagateInvariantPass> {
  static llvm::StringRef name() { return "Propagate Invariant"; }
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
  PropagateInvariant Impl;
};

struct PropagatePrecisePass : llvm::PassInfoMixin<PropagatePrecisePass> {
  static llvm::StringRef name() { return "Propagate Precise"; }
  llvm::PreservedAnalyses run(llvm::Module &M, llvm::ModuleAnalysisManager &);
  PropagatePrecise Impl;
};

// ---- OpenGLSpecialization ---------------------------------------------------
// One specialization value of a link request.
struct VGPUSpecializationEntry {
  uint32_t ShaderStageMask; // bit per stage code
  uint32_t Kind;            // 1 given by name, 0 specialization constant
  uint32_t IsIdentifier;    // 1 when given by number
  union {
    uint32_t Identifier;
    const char *Name;
  };
  const void *Value;
  uint32_t ResourceValueSize; // bytes
};

struct VGPUSpecializationInfo {
  uint32_t Count;
  const VGPUSpecializationEntry *Entries;
};

class OpenGLSpecialization {
public:
  static constexpr const char *PassName = "OpenGLSpecialization";

  OpenGLSpecialization(const VGPUSpecializationInfo *SpecInfo = nullptr,
                       bool ByIdentifier = false)
      : specInfo(SpecInfo), byIdentifier(ByIdentifier) {}

  // True when at least one call was replaced.
  bool runOnModule(llvm::Module &M);

  const VGPUSpecializationInfo *specInfo;
  std::map<uint32_t, const VGPUSpecializationEntry *> locationValues;
  std::map<uint32_t, const VGPUSpecializationEntry *> idValues;
  bool byIdentifier;

private:
  void collect(llvm::Module &M);
};

struct OpenGLSpecializationPass
    : llvm::PassInfoMixin<OpenGLSpecializationPass> {
  explicit OpenGLSpecializationPass(OpenGLSpecialization Impl)
      : Impl(std::move(Impl)) {}
  llvm::PreservedAnalyses run(llvm::Module &M, llvm::ModuleAnalysisManager &);
  OpenGLSpecialization Impl;
};

} // namespace vgpu

#endif // LLVM_VGPU_OPENGLPASSES_H
