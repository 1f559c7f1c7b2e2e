//===- IRUnitContext.cpp - Context and identity of a new-PM IR unit -------===//
//
// Unpacks the IR units the new pass manager hands to instrumentation.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "IRUnitContext.h"
#include "llvm/VGPU/IRUnitTypeIds.h"

#include "llvm/Analysis/LazyCallGraph.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace vgpu {

IRUnitInfo getIRUnitInfo(const Any &IR) {
  if (const auto *M = any_cast<const Module *>(&IR))
    return {&(*M)->getContext(), *M};
  if (const auto *F = any_cast<const Function *>(&IR))
    return {&(*F)->getContext(), *F};
  if (const auto *L = any_cast<const Loop *>(&IR)) {
    const BasicBlock *Header = (*L)->getHeader();
    return {&Header->getContext(), Header};
  }
  if (const auto *C = any_cast<const LazyCallGraph::SCC *>(&IR)) {
    if ((*C)->size() == 0)
      return {};
    return {&(*C)->begin()->getFunction().getContext(), *C};
  }
  if (const auto *MF = any_cast<const MachineFunction *>(&IR))
    return {&(*MF)->getFunction().getContext(), *MF};
  return {};
}

} // namespace vgpu
