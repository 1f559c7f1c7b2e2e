//===- ModuleTuningFlagsTest.cpp - Per-shader tuning module flags ---------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/ModuleTuningFlags.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vgpu;

namespace {

// Checks module flags that carry tuning values. The setters append i32 entries with Error
// behaviour to the module's flag list, and the readers look a key up there or fall back to the
// caller's default. Setting a key again leaves the older entry in place and in force, so the order
// of setter calls decides what a reader returns. Each test builds its own context and module.
TEST(ModuleTuningFlags, SettersAddKeysInOrder) {
  LLVMContext Ctx;
  Module M("m", Ctx);
  setSimplifyCFGModuleFlags(M, 6, 1);
  setInstCombineModuleFlags(M, 2, 1);
  setLoopUnrollModuleFlags(M, 4, 150);
  setScalarReplModuleFlag(M, 1);

  SmallVector<Module::ModuleFlagEntry, 8> Flags;
  M.getModuleFlagsMetadata(Flags);
  struct Expect {
    const char *Key;
    uint64_t Value;
  } Expected[] = {{"simplyfycfg.ifconvert.threshold", 6},
                  {"simplyfycfg.support.extra.instr", 1},
                  {"instcombine.max.iterations", 2},
                  {"instcombine.disable.fortified.lib.calls", 1},
                  {"loopunroll.unroll.factor", 4},
                  {"loopunroll.unroll.threshold", 150},
                  {"scalarrepl.has.aggre.alloca", 1}};
  // The loop below indexes Expected by position in Flags, so a longer list has to end the test
  // here.
  ASSERT_EQ(Flags.size(), std::size(Expected));
  for (unsigned I = 0; I != Flags.size(); ++I) {
    EXPECT_EQ(Flags[I].Behavior, Module::Error);
    EXPECT_EQ(Flags[I].Key->getString(), Expected[I].Key);
    auto *C = mdconst::extract<ConstantInt>(Flags[I].Val);
    EXPECT_TRUE(C->getType()->isIntegerTy(32));
    EXPECT_EQ(C->getZExtValue(), Expected[I].Value);
  }
  EXPECT_TRUE(hasAggregateAllocaFlag(M));
}

TEST(ModuleTuningFlags, Readers) {
  LLVMContext Ctx;
  Module M("m", Ctx);
  EXPECT_FALSE(hasAggregateAllocaFlag(M));
  EXPECT_EQ(readTuningFlag(M, LoopUnrollFactorFlag, 77), 77u);

  // A second entry with the same key is added, the first one is read.
  setScalarReplModuleFlag(M, 0);
  setScalarReplModuleFlag(M, 1);
  SmallVector<Module::ModuleFlagEntry, 4> Flags;
  M.getModuleFlagsMetadata(Flags);
  EXPECT_EQ(Flags.size(), 2u);
  EXPECT_FALSE(hasAggregateAllocaFlag(M));

  // Negative values are stored as i32 and read back unsigned.
  setLoopUnrollModuleFlags(M, -1, 3);
  // The default 0 differs from both stored values, so a missed key cannot pass for a hit.
  EXPECT_EQ(readTuningFlag(M, LoopUnrollFactorFlag, 0), 0xFFFFFFFFu);
  EXPECT_EQ(readTuningFlag(M, LoopUnrollThresholdFlag, 0), 3u);
}

TEST(ModuleTuningFlags, NonIntegerFlagIsFatal) {
  LLVMContext Ctx;
  Module M("m", Ctx);
  // The key is present, so the default 1 does not paper over a value of the wrong kind.
  M.addModuleFlag(Module::Error, InstCombineMaxIterationsFlag,
                  MDString::get(Ctx, "two"));
  EXPECT_THROW(readTuningFlag(M, InstCombineMaxIterationsFlag, 1), FatalError);
  // Being an integer constant is not enough: with all 128 bits set the value has no 64-bit form.
  M.addModuleFlag(Module::Error, ScalarReplAggregateAllocaFlag,
                  ConstantInt::get(Ctx, APInt::getAllOnes(128)));
  EXPECT_THROW(hasAggregateAllocaFlag(M), FatalError);
}

} // namespace
