//===- VGPUInlineOrder.h - The module inliner's call-site queue -*- C++ -*-===//
//
// The order in which the module inliner takes call sites: the callee with
// the fewest instructions first, exactly as LLVM's size priority takes them,
// with each site's size kept beside it in the heap rather than in maps.
//
//===----------------------------------------------------------------------===//

#ifndef VGPU_INLINE_ORDER_H
#define VGPU_INLINE_ORDER_H

#include "llvm/Analysis/InlineOrder.h"
#include "llvm/IR/PassManager.h"

#include <memory>
#include <utility>

namespace vgpu {

using InlineQueue = llvm::InlineOrder<std::pair<llvm::CallBase *, int>>;

// The queue the module inliner of MAM uses. An inliner priority chosen on
// the command line keeps LLVM's own queue.
std::unique_ptr<InlineQueue>
createVGPUInlineOrder(llvm::FunctionAnalysisManager &FAM,
                      const llvm::InlineParams &Params,
                      llvm::ModuleAnalysisManager &MAM, llvm::Module &M);

// A queue by callee size on its own (what createVGPUInlineOrder returns
// when no priority was chosen).
std::unique_ptr<InlineQueue> createSizeInlineOrder();

// Like the advisor's plugin flag, LLVM's flag for a plugin order is
// process-wide: registerVGPUInlineAdvisor registers the order as well.
void registerVGPUInlineOrder(llvm::ModuleAnalysisManager &MAM);

} // namespace vgpu

#endif
