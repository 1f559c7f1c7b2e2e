//===- VGPUMemCpyOpt.h - Copies of private arrays ----------------*- C++ -*-===//
//
// "vgpu-private-array-memopt" runs after LLVM's memcpyopt and works on
// private arrays (stack arrays of address space 0):
//  - a run of stores that fills a whole array in order with constants
//    becomes one copy from a new internal constant "aggregatedConst"; a run
//    that copies element by element from another private array, or from a
//    named address space from address 0 on, becomes one copy from there;
//  - after each sweep those copies replace the array by their source when
//    nothing else writes ordinary memory, or a constant copy is expanded
//    back into one load and store per element;
//  - an entry-block array filled only by whole-array copies and otherwise
//    only read has its loads redirected to the copies' sources.
// "memcpy-opt" switches the whole pass off (LLVM's memcpyopt with it),
// "disable-memcpy-global-private" the redirection.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUMEMCPYOPT_H
#define LLVM_VGPU_VGPUMEMCPYOPT_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/PassManager.h"

#include <cstdint>
#include <list>

namespace llvm {
class AllocaInst;
class BasicBlock;
class CallInst;
class DataLayout;
class DominatorTree;
class Function;
class LoadInst;
class MemCpyInst;
class MemoryDependenceResults;
class Module;
class StoreInst;
class Value;
} // namespace llvm

namespace vgpu {

// Whether "memcpy-opt" leaves the copy optimisations on.
bool isMemCpyOptEnabled();

// Byte ranges of stores kept in ascending order, each range's stores
// contiguous and in address order.
class MemsetRanges {
public:
  struct Range {
    int64_t Start, End; // End exclusive
    llvm::Value *StartPtr;
    unsigned Alignment;
    llvm::SmallVector<llvm::StoreInst *, 16> TheStores;
    bool Valid;
  };
  explicit MemsetRanges(const llvm::DataLayout &DL) : DL(DL) {}
  // Adds SI at byte offset Offset; the Valid flag of the range that holds it
  // (false for a store without explicit alignment, which is not added).
  bool addStore(int64_t Offset, llvm::StoreInst *SI);
  const std::list<Range> &ranges() const { return Ranges; }
  size_t size() const { return Ranges.size(); }

private:
  const llvm::DataLayout &DL;
  std::list<Range> Ranges;
};

class PrivateArrayMemOpt {
public:
  PrivateArrayMemOpt(llvm::Function &F, bool HasPointerAlloca)
      : F(F), HasPointerAlloca(HasPointerAlloca) {}

  // The copy that replaced a run of stores starting at SI, or null.
  llvm::CallInst *tryAggregatingStores(llvm::StoreInst *SI);
  // Replaces or expands the copies made by the last sweep.
  void finishAggregatedCopies();
  // One sweep over the function's stores; true when it aggregated any.
  bool iterateOnFunction();
  // Redirects loads of copied entry-block arrays; the pointer slots it made
  // are left in Slots for promotion.
  bool redirectCopiedArrayLoads(llvm::BasicBlock &Entry,
                                llvm::MemoryDependenceResults &MD,
                                llvm::SmallVectorImpl<llvm::AllocaInst *> &Slots);

private:
  llvm::Function &F;
  bool HasPointerAlloca;
  llvm::SmallVector<llvm::CallInst *, 4> AggregatedCopies;
};

// Whether the module holds a stack allocation of (arrays of) pointers.
bool moduleHasPointerAlloca(const llvm::Module &M);

struct PrivateArrayMemOptPass : llvm::PassInfoMixin<PrivateArrayMemOptPass> {
  static constexpr const char *PassName = "vgpu-private-array-memopt";
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUMEMCPYOPT_H
