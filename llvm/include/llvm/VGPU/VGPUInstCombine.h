//===- VGPUInstCombine.h - GPU instruction combining ------------*- C++ -*-===//
//
// vgpu::InstCombiner carries the GPU rules of instruction combining: call
// folds of the GPU intrinsics, the expansion of memory intrinsics into loops,
// the multi-use sinking of GPU loads and early scalarization. The pass runs
// rounds of these visitors followed by one iteration of LLVM's own
// InstCombinePass, until a round changes nothing.
//
// Five switches are fixed when the pass is made: ForwardAvailableLoads,
// ExpandMemIntrinsics, ExpandMemSetOnly, the fourth (stored, read by
// nothing) and the fifth (narrowing of partial vector stores). The module
// knobs are read again for every function.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUINSTCOMBINE_H
#define LLVM_VGPU_VGPUINSTCOMBINE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/PassManager.h"
#include "llvm/IR/ValueHandle.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace llvm {
class CallInst;
class AddrSpaceCastInst;
class BitCastInst;
class CastInst;
class FPExtInst;
class ICmpInst;
class FixedVectorType;
class Function;
class Instruction;
class LoadInst;
class MemIntrinsic;
class Module;
class SExtInst;
class StoreInst;
class TruncInst;
class Type;
class Value;
class ZExtInst;
} // namespace llvm

namespace vgpu {

struct InstCombineSwitches {
  bool ForwardAvailableLoads = false;
  bool ExpandMemIntrinsics = false;
  bool ExpandMemSetOnly = false;
  bool Switch4 = false;
  bool Switch5 = false;
};

// What one combiner has done, for the benchmark and the tests.
struct InstCombineCounts {
  unsigned Rounds = 0;
  unsigned MemSetLoops = 0;
  unsigned MemCpyLoops = 0;
  unsigned StoresMerged = 0;
  unsigned Sunk = 0;
  double LLVMSeconds = 0;
  double TotalSeconds = 0;

  InstCombineCounts &operator+=(const InstCombineCounts &O);
};

// Whether V's value truncated to Ty can be computed in Ty directly.
bool CanEvaluateTruncated(llvm::Value *V, llvm::Type *Ty);

class InstCombiner {
public:
  explicit InstCombiner(InstCombineSwitches S) : Switches(S) {}

  // Knobs from M's flags and named metadata; an absent max-iterations or
  // fortified-calls flag keeps the previous value.
  void readModuleKnobs(llvm::Module *M);

  // One walk of the GPU visitors over F; true when F changed.
  bool runVisitors(llvm::Function &F);
  // Whether the last walk changed the control flow.
  bool changedCFG() const { return CFGChanged; }

  // Early scalarization of one vector instruction (builder set at I).
  static void scalarizeEarly(InstCombiner &IC, llvm::Instruction *I);

  // A global vector load of narrow elements as a load of 32-bit words, and
  // the vector rebuilt from such words; null when LI does not qualify.
  static llvm::Value *repackVectorLoad(InstCombiner &IC, llvm::LoadInst *LI);
  static llvm::Value *unpackWordsToVector(InstCombiner &IC,
                                          llvm::LoadInst *L,
                                          llvm::FixedVectorType *V);

  // Visitors: true when something changed.
  bool visitCallInst(llvm::CallInst &CI);
  bool visitLoadInst(llvm::LoadInst &LI);

  // Memory-intrinsic rules; the expansions return MI after a change.
  bool visitMemIntrinsic(llvm::MemIntrinsic &MI);
  llvm::Value *expandMemSet(llvm::MemIntrinsic &MI);
  llvm::Value *expandMemCpy(llvm::MemIntrinsic &MI);
  llvm::Value *expandMemSetForLoops(llvm::MemIntrinsic &MI);

  // Sampler result-type rewrites (both return null; CI is left without
  // uses after a rewrite) and their use tests.
  llvm::Instruction *widenHalfSamplerCall(llvm::CallInst &CI);
  llvm::Instruction *narrowFloatSamplerCall(llvm::CallInst &CI);
  static bool isOnlyExtractedAndExtended(llvm::CallInst &CI);
  static bool isOnlyUsedAsHalf(llvm::Value *V, bool ThroughExtracts,
                               bool ToHalf);
  // An image load converted to four 16-bit integers, re-issued returning
  // them.
  bool reissueConvertedImageLoad(llvm::CallInst &CI);

  // V's tree rebuilt in Ty (CanEvaluateTruncated must hold); new
  // instructions take the names and places of those they replace.
  llvm::Value *EvaluateInDifferentType(llvm::Value *V, llvm::Type *Ty,
                                       bool isSigned);
  bool visitCastInst(llvm::CastInst &CI);
  bool visitTrunc(llvm::TruncInst &TI);

  // A float-to-integer conversion of a value clamped by llvm.vgpu.min and
  // llvm.vgpu.max to the integer range, as one saturating vendor
  // conversion. I is an fptoui / fptosi, or the GPU's canonical form of one
  // (llvm.fpto[su]i.sat at the GPU width, or its extension).
  bool visitFPToUI(llvm::Instruction &I);
  bool visitFPToSI(llvm::Instruction &I);

  // Extensions of truncated clamps and shuffles.
  bool visitZExt(llvm::ZExtInst &E);
  bool visitSExt(llvm::SExtInst &E);

  // Mk1's float extension of a float truncation, the byte view of a word
  // load through an integer-made pointer, and a pair of address-space
  // casts through the generic space.
  bool visitFPExt(llvm::FPExtInst &CI);
  bool visitBitCast(llvm::BitCastInst &CI);
  bool visitAddrSpaceCast(llvm::AddrSpaceCastInst &CI);

  // Store rules: neighbouring scalar stores merged into one vector store,
  // and a loaded vector stored back with only its leading lanes changed
  // narrowed to those lanes.
  bool visitStoreInst(llvm::StoreInst &SI);
  static llvm::StoreInst *mergeScalarStores(InstCombiner &IC,
                                            llvm::StoreInst &SI);
  static bool narrowShuffleStore(InstCombiner &IC, llvm::StoreInst &SI,
                                 llvm::LoadInst &LI);
  static bool narrowInsertStore(InstCombiner &IC, llvm::StoreInst &SI,
                                llvm::LoadInst &LI);

  // Sinks a GPU load with several users into the single successor block
  // that holds all of them. ID is the callee's intrinsic.
  bool sinkMultiUseLoad(llvm::CallInst &CI, unsigned ID);

  const InstCombineSwitches &switches() const { return Switches; }
  llvm::IRBuilder<> &builder() { return *Builder; }
  InstCombineCounts &counts() { return Counts; }
  const InstCombineCounts &counts() const { return Counts; }

  // Knobs.
  bool DisableFortifiedLibCalls = false;
  bool VectorizeScalarStores = false;
  bool PreserveNaN = false;
  uint32_t MaxIterations = 0;

  void replace(llvm::Instruction &I, llvm::Value *V);
  void erase(llvm::Instruction &I);
  // I's uses replaced by V. Every replacement during a walk comes here:
  // the walk's places not yet reached follow I to V, as tracking handles do.
  void replaceUses(llvm::Instruction &I, llvm::Value *V);

private:
  bool gpuCallRules(llvm::CallInst &CI, unsigned ID);
  // The clamp rules for I, a conversion of Src (Saturating: the canonical
  // form); Truncating picks the rules of a conversion cut to 16 bits.
  bool replaceClampedConversion(llvm::Instruction &I, llvm::Value *Src,
                                bool Signed, bool Saturating, bool Truncating);
  bool visitConversionCall(llvm::CallInst &CI, unsigned ID);
  bool narrowTruncatedTree(llvm::TruncInst &TI);
  bool truncateClampedConversion(llvm::TruncInst &TI);

  // Tracking handles for the walk's places from the next one on, made
  // when the walk's first replacement comes.
  void trackRest();

  InstCombineSwitches Switches;
  std::unique_ptr<llvm::IRBuilder<>> Builder;
  // The walk in progress (its lists are the walk's own): its instructions
  // as they stood when it began (nothing of it is deleted before it ends:
  // erase defers), the next place, and once a replacement has come, the
  // handles of the places from Rest's base on.
  llvm::SmallVectorImpl<llvm::Instruction *> *Walk = nullptr;
  size_t WalkNext = 0;
  bool Tracking = false;
  llvm::SmallVectorImpl<llvm::WeakTrackingVH> *Rest = nullptr;
  size_t RestBase = 0;
  // The length of the last walk: the next one is sized for as many.
  size_t LastWalkSize = 0;
  llvm::SmallVector<llvm::Instruction *, 16> Dead;
  llvm::SmallPtrSet<llvm::Instruction *, 16> DeadSet;
  bool CFGChanged = false;
  bool IsGPU = false;
  InstCombineCounts Counts;
};

class VGPUInstCombinePass : public llvm::PassInfoMixin<VGPUInstCombinePass> {
public:
  static constexpr const char *PassName = "vgpu-instcombine";
  // Rounds after which the pass stops whatever the knobs say.
  static constexpr unsigned RoundCap = 64;

  // Report, when given, receives what each run did (the pass itself is
  // moved into its pass manager).
  explicit VGPUInstCombinePass(InstCombineSwitches S = {},
                               InstCombineCounts *Report = nullptr)
      : IC(S), Report(Report) {}
  // "vgpu-instcombine" or "vgpu-instcombine<flags>", the flags separated by
  // ';' from forward-loads, expand-mem, memset-only, switch4, narrow-stores.
  static std::optional<InstCombineSwitches> parse(llvm::StringRef Name);

  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
  void printPipeline(llvm::raw_ostream &OS,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)>);
  static bool isRequired() { return false; }

  // What the combiner has done over the pass's life.
  const InstCombineCounts &counts() const { return IC.counts(); }
  const InstCombiner &combiner() const { return IC; }

private:
  // Lives with the pass: knobs absent from a later module keep their value.
  InstCombiner IC;
  InstCombineCounts *Report;
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUINSTCOMBINE_H
