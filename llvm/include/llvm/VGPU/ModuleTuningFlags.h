//===- ModuleTuningFlags.h - Pass tuning as module flags --------*- C++ -*-===//
//
// Tuning values that the pipeline builder decides per shader travel with the
// module as "llvm.module.flags" entries (behaviour Error, i32 values) instead
// of process-wide options, so that concurrent compiles keep their own values.
// Adding a key twice adds a second entry; readers see the first one.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_MODULETUNINGFLAGS_H
#define LLVM_VGPU_MODULETUNINGFLAGS_H

#include "llvm/ADT/StringRef.h"

#include <cstdint>

namespace llvm {
class Module;
} // namespace llvm

namespace vgpu {

constexpr const char *SimplifyCFGIfConvertThresholdFlag =
    "simplyfycfg.ifconvert.threshold";
constexpr const char *SimplifyCFGExtraInstrFlag =
    "simplyfycfg.support.extra.instr";
constexpr const char *InstCombineMaxIterationsFlag =
    "instcombine.max.iterations";
constexpr const char *InstCombineDisableFortifiedFlag =
    "instcombine.disable.fortified.lib.calls";
constexpr const char *LoopUnrollFactorFlag = "loopunroll.unroll.factor";
constexpr const char *LoopUnrollThresholdFlag = "loopunroll.unroll.threshold";
constexpr const char *ScalarReplAggregateAllocaFlag =
    "scalarrepl.has.aggre.alloca";

void setSimplifyCFGModuleFlags(llvm::Module &M, int32_t Threshold,
                               int32_t ExtraInstr);
void setInstCombineModuleFlags(llvm::Module &M, int32_t MaxIterations,
                               int32_t DisableFortifiedLibCalls);
void setLoopUnrollModuleFlags(llvm::Module &M, int32_t Factor,
                              int32_t Threshold);
void setScalarReplModuleFlag(llvm::Module &M, int32_t Value);

// The value of the first flag with Key as an unsigned integer, or Default
// when the module has none. A flag that is not an integer constant, or one
// whose value needs more than 64 bits, is a fatal assertion.
uint64_t readTuningFlag(const llvm::Module &M, llvm::StringRef Key,
                        uint64_t Default);

// Whether the module holds an alloca of struct or array type.
bool hasAggregateAllocaFlag(const llvm::Module &M);

} // namespace vgpu

#endif // LLVM_VGPU_MODULETUNINGFLAGS_H
