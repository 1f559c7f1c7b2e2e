//===- FixtureJit.h - Run .ll fixtures before and after a pass --*- C++ -*-===//
//
// Loads a FileCheck fixture of this folder, keeps a copy as it is, lets a
// pass rewrite the other, and runs both copies of each function through the
// JIT harness on boundary and random inputs: results, the bytes stored
// through pointer parameters and whatever the bound host functions record
// must agree.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_TRANSFORMS_FIXTUREJIT_H
#define VGLC_TESTS_TRANSFORMS_FIXTUREJIT_H

#include "JitHarness.h"

#include "llvm/IR/Module.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vglc_test {

// The fixture's module in Ctx, or null after a test failure.
std::unique_ptr<llvm::Module> loadFixture(llvm::LLVMContext &Ctx,
                                          const std::string &Name);

struct FixtureRunOptions {
  // Random trials after the boundary ones.
  unsigned RandomTrials = 200;
  // Host state the bound functions keep, read after each run and compared.
  std::function<void()> ResetState;
  std::function<std::string()> ReadState;
};

// Which functions of M the runs can cover: parameters the harness passes,
// pointer parameters used at constant offsets only, no cycles, no traps.
bool isRunnable(const llvm::Function &F, std::string &Why);

// Runs Before and After (the same function before and after a pass) on the
// same inputs and fails the test on the first difference. Shift amounts
// (parameters used as one) stay below their shift's width. Returns the
// number of trials run.
unsigned expectSameResults(JitHarness &Jit, llvm::Function &Before,
                           llvm::Function &After,
                           const FixtureRunOptions &Options);

} // namespace vglc_test

#endif // VGLC_TESTS_TRANSFORMS_FIXTUREJIT_H
