//===- IRUnitContext.h - Context of a new-PM IR unit ------------*- C++ -*-===//
//
// Pass-instrumentation callbacks receive the IR unit as llvm::Any. Both the
// pass-disabling and the pass-timing callbacks need its LLVMContext, and
// pass disabling a key that stays the same for a unit across the pipeline.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VMCORE_IRUNITCONTEXT_H
#define VGLC_VMCORE_IRUNITCONTEXT_H

#include "llvm/ADT/Any.h"

namespace llvm {
class LLVMContext;
} // namespace llvm

namespace vgpu {

struct IRUnitInfo {
  llvm::LLVMContext *Ctx = nullptr;
  // A loop is keyed by its header block: the loop objects are rebuilt when
  // loop information is recomputed between loop pipelines.
  const void *Key = nullptr;
};

IRUnitInfo getIRUnitInfo(const llvm::Any &IR);

} // namespace vgpu

#endif // VGLC_VMCORE_IRUNITCONTEXT_H
