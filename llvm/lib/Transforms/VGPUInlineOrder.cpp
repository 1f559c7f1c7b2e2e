//===- VGPUInlineOrder.cpp - The module inliner's call-site queue ---------===//
//
// LLVM's size-priority queue looks both sites' sizes up in a map for every
// comparison, behind a std::function; the module inliner rebuilds the heap
// each time a callee dies, so on a shader of many small functions those
// lookups dominate. This queue runs the same heap algorithms in the same
// order on entries that carry their size, so it pops the same sites in the
// same order, ties included.
//
// A callee's size is counted once and kept until the inliner may change its
// function: the inliner changes only the caller of the site it was last
// given, between that pop and the next request to the queue.
//
//===----------------------------------------------------------------------===//

#include "llvm/VGPU/VGPUInlineOrder.h"

#include "llvm/VGPU/InstructionCount.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/Support/CommandLine.h"

#include <algorithm>
#include <climits>
#include <vector>

using namespace llvm;

namespace vgpu {

namespace {

struct Site {
  CallBase *CB;
  // CB's function: a call stays in it while it waits in the queue.
  const Function *Caller;
  unsigned Size;
  int History;
};

// L sorts below R when R's callee is smaller: the heap's front is the
// smallest callee.
struct Lower {
  bool operator()(const Site &L, const Site &R) const {
    return R.Size < L.Size;
  }
};

class SizeInlineOrder final : public InlineQueue {
  std::vector<Site> Heap;
  // Each callee's size as last counted.
  DenseMap<const Function *, unsigned> Sizes;

  unsigned sizeOf(const CallBase *CB) {
    const Function *Callee = CB->getCalledFunction();
    if (!Callee)
      return UINT_MAX;
    auto [It, New] = Sizes.try_emplace(Callee, 0);
    if (New)
      It->second = instructionCount(*Callee);
    return It->second;
  }

  // While the front site's callee has grown since it was queued, it goes
  // back in at its new size; a site whose callee shrank keeps its place.
  void adjust() {
    for (;;) {
      Site &Front = Heap.front();
      unsigned Old = Front.Size;
      Front.Size = sizeOf(Front.CB);
      if (!(Old < Front.Size))
        return;
      std::pop_heap(Heap.begin(), Heap.end(), Lower());
      std::push_heap(Heap.begin(), Heap.end(), Lower());
    }
  }

public:
  size_t size() override { return Heap.size(); }

  void push(const std::pair<CallBase *, int> &Elt) override {
    Heap.push_back(
        {Elt.first, Elt.first->getCaller(), sizeOf(Elt.first), Elt.second});
    std::push_heap(Heap.begin(), Heap.end(), Lower());
  }

  std::pair<CallBase *, int> pop() override {
    adjust();
    std::pop_heap(Heap.begin(), Heap.end(), Lower());
    Site S = Heap.back();
    Heap.pop_back();
    // The inliner may inline into the site's function next.
    Sizes.erase(S.Caller);
    return {S.CB, S.History};
  }

  // The module inliner asks after each callee it deletes which sites lie
  // in that callee: its question reads a site's caller alone, so it is put
  // once per caller (asked of each site, it visited every queued call, far
  // apart in memory, for every deleted callee). The sites left keep their
  // order, as llvm::erase_if leaves them.
  void erase_if(function_ref<bool(std::pair<CallBase *, int>)> Pred) override {
    SmallDenseMap<const Function *, bool, 8> Answers;
    const Function *Last = nullptr;
    bool Erased = false;
    size_t Kept = 0;
    for (size_t K = 0, N = Heap.size(); K != N; ++K) {
      const Site &S = Heap[K];
      if (S.Caller != Last) {
        auto [It, New] = Answers.try_emplace(S.Caller, false);
        if (New)
          It->second = Pred({S.CB, S.History});
        Last = S.Caller;
        Erased = It->second;
      }
      if (Erased)
        continue;
      if (Kept != K)
        Heap[Kept] = S;
      ++Kept;
    }
    Heap.resize(Kept);
    std::make_heap(Heap.begin(), Heap.end(), Lower());
  }
};

bool priorityChosen() {
  auto &Opts = cl::getRegisteredOptions();
  auto It = Opts.find("inline-priority-mode");
  return It != Opts.end() && It->second->getNumOccurrences() > 0;
}

} // namespace

std::unique_ptr<InlineQueue> createSizeInlineOrder() {
  return std::make_unique<SizeInlineOrder>();
}

std::unique_ptr<InlineQueue> createVGPUInlineOrder(FunctionAnalysisManager &FAM,
                                                   const InlineParams &Params,
                                                   ModuleAnalysisManager &MAM,
                                                   Module &M) {
  if (priorityChosen())
    return getDefaultInlineOrder(FAM, Params, MAM, M);
  return createSizeInlineOrder();
}

void registerVGPUInlineOrder(ModuleAnalysisManager &MAM) {
  // Constructed once, so that compiling threads do not race on the flag.
  static const PluginInlineOrderAnalysis Order(createVGPUInlineOrder);
  MAM.registerPass([] { return Order; });
}

} // namespace vgpu
