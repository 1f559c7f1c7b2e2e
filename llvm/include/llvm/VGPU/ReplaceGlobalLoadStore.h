//===- ReplaceGlobalLoadStore.h - Module globals to stack slots -*- C++ -*-===//
//
// Turns module globals that the shader reads and writes with ordinary memory
// instructions into allocas of the first defined function, with their
// initial values stored element by element (a declared one starts as zero).
// A global in the alloca address space is replaced when it is the shader's
// own variable: private to the module with an initial value and named by no
// symbol list; a stage input or output that the module also reaches through
// a named address space (the interface goes through that named pointer, so
// the direct accesses are the shader's own copy); or declared, named by no
// symbol list and written by the module itself (a geometry stage's emit
// state). It must be used only from that function by loads, stores, element
// addresses, pointer casts and intrinsic calls that do not touch its memory.
// Every other global keeps its uses.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_REPLACEGLOBALLOADSTORE_H
#define LLVM_VGPU_REPLACEGLOBALLOADSTORE_H

#include "llvm/IR/PassManager.h"
#include "llvm/Pass.h"

namespace llvm {
class Constant;
class Instruction;
class Module;
class Value;

class ReplaceGlobalLoadStorePass : public ModulePass {
public:
  static char ID;
  static constexpr const char *PassArgument = "ReplaceGlobalLoadStore";
  static constexpr const char *PassDescription =
      "Tarn - replace global load/store BC instructions";
  static constexpr const char *DisplayName =
      "Replace global load/store BC instructions";

  ReplaceGlobalLoadStorePass();
  StringRef getPassName() const override { return DisplayName; }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnModule(Module &M) override;

  // True when the module changed.
  static bool replaceGlobals(Module &M);
};

ModulePass *createReplaceGlobalLoadStorePass();

// Stores K through P, element by element for structures and arrays, each
// new instruction immediately before the insertion point current at that
// moment; returns the new insertion point (the first store in block order).
Instruction *storeInitializer(Value *P, Constant *K, Instruction *I);

} // namespace llvm

namespace vgpu {
// The same pass for the new pass manager; the GL pipeline runs it last in
// its setup pipeline, and "turn-off" names it "ReplaceGlobalLoadStore".
struct ReplaceGlobalLoadStore : llvm::PassInfoMixin<ReplaceGlobalLoadStore> {
  static constexpr const char *PassName =
      llvm::ReplaceGlobalLoadStorePass::PassArgument;
  llvm::PreservedAnalyses run(llvm::Module &M, llvm::ModuleAnalysisManager &);
  static llvm::StringRef name() {
    return llvm::ReplaceGlobalLoadStorePass::DisplayName;
  }
};
} // namespace vgpu

#endif // LLVM_VGPU_REPLACEGLOBALLOADSTORE_H
