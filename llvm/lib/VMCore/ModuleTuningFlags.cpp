//===- ModuleTuningFlags.cpp - Per-shader pass tuning as module flags -----===//
//
// Setters used by the pipeline builder and the reader the tuned passes share.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/ModuleTuningFlags.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace vgpu {

static void addFlag(Module &M, StringRef Key, int32_t Value) {
  M.addModuleFlag(Module::Error, Key, uint32_t(Value));
}

void setSimplifyCFGModuleFlags(Module &M, int32_t Threshold,
                               int32_t ExtraInstr) {
  addFlag(M, SimplifyCFGIfConvertThresholdFlag, Threshold);
  addFlag(M, SimplifyCFGExtraInstrFlag, ExtraInstr);
}

void setInstCombineModuleFlags(Module &M, int32_t MaxIterations,
                               int32_t DisableFortifiedLibCalls) {
  addFlag(M, InstCombineMaxIterationsFlag, MaxIterations);
  addFlag(M, InstCombineDisableFortifiedFlag, DisableFortifiedLibCalls);
}

void setLoopUnrollModuleFlags(Module &M, int32_t Factor, int32_t Threshold) {
  addFlag(M, LoopUnrollFactorFlag, Factor);
  addFlag(M, LoopUnrollThresholdFlag, Threshold);
}

void setScalarReplModuleFlag(Module &M, int32_t Value) {
  addFlag(M, ScalarReplAggregateAllocaFlag, Value);
}

uint64_t readTuningFlag(const Module &M, StringRef Key, uint64_t Default) {
  Metadata *Flag = M.getModuleFlag(Key);
  if (!Flag)
    return Default;
  auto *C = mdconst::dyn_extract<ConstantInt>(Flag);
  VGPU_ASSERT(C, "cast<Ty>() argument of incompatible type!");
  VGPU_ASSERT(C->getValue().getActiveBits() <= 64,
              "Too many bits for uint64_t");
  return C->getZExtValue();
}

bool hasAggregateAllocaFlag(const Module &M) {
  return readTuningFlag(M, ScalarReplAggregateAllocaFlag, 0) != 0;
}

} // namespace vgpu
