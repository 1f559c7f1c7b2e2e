//===- CompilerBinning.cpp - The binning variant of a vertex shader -------===//
//
// The binning variant keeps only the built-in outputs and what transform
// feedback captures. simplifyForBinning removes (or, analysing, only finds)
// every other output write with its global; a shader left without outputs
// gets the position copy as its only one.
//
//===----------------------------------------------------------------------===//
#include "gl_core/Compiler.h"

#include "gl_core/LLVMModuleUpdater.h"
#include "gl_core/link/LinkUtils.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/Timer.h"
#include "llvm/VGPU/VGPUADCE.h"
#include "llvm/VGPU/PassTiming.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <set>

using namespace vglc;
using namespace llvm;

namespace {

// These prefixes protect an output by name alone, before any look at the captures. Only the output
// list is tested this way, not the packed list.
bool keptByName(StringRef Name) {
  return Name.starts_with("gl_") || Name.starts_with("$gv");
}

} // namespace

// With Apply 0, Remove only sets *Changed and leaves the write and the global alone. The caller
// must clear *Changed beforehand. Map may be null, and then nothing counts as captured.
void Compiler::simplifyForBinning(void *Map, uint8_t *Changed, uint32_t Apply) {
  VGPU_ASSERT(Module && Changed, "binning simplification without a module");
  Timer *T = vgpu::isPassTimingEnabled(Module->getContext())
                 ? vgpu::getPassTimerByName(Module->getContext(),
                                            "Binning - simplify for VS Binning")
                 : nullptr;
  if (T)
    T->startTimer();
  ShaderOptions Opts(Options);
  LLVMModuleUpdater Updater;
  Updater.init(Module, &Module->getContext(), getDevice(), int32_t(Stage),
               Opts.isSpirvApi());
  Updater.setFastMath(Opts ? (Opts.enableUnSafeMath() || Opts.enableFastMath())
                           : false);
  const CaptureMap *Captures = static_cast<const CaptureMap *>(Map);

  // Collected up front so that a packed global which also serves as an input is left alone;
  // erasing it would take the input away as well.
  std::set<const GlobalVariable *> Inputs;
  NamedMDNode *InputList =
      Module->getOrInsertNamedMetadata(vgpu::contract::SymbolsInput);
  for (const MDNode *N : InputList->operands())
    if (const GlobalVariable *G = LLVMModuleUpdater::nodeGlobal(N))
      Inputs.insert(G);

  // The write goes before the global, since it still refers to it.
  auto Remove = [&](GlobalVariable *G, CallInst *Write) {
    *Changed = 1;
    if (!Apply)
      return;
    Write->eraseFromParent();
    LLVMModuleUpdater::eraseGlobal(G);
  };

  NamedMDNode *Packed =
      Module->getOrInsertNamedMetadata(vgpu::contract::SymbolsPacked);
  for (const MDNode *N : Packed->operands()) {
    GlobalVariable *G = LLVMModuleUpdater::nodeGlobal(N);
    if (!G || Inputs.count(G))
      continue;
    // Several outputs can share one packed global, and their names are the strings from operand 1
    // on. A single captured name keeps the whole global, including the parts nobody captures.
    bool Captured = false;
    for (unsigned I = 1; Captures && I < N->getNumOperands() && !Captured; ++I)
      if (auto *S = dyn_cast_or_null<MDString>(N->getOperand(I).get()))
        Captured = isCapturedByTransformFeedback(S->getString(), *Captures);
    if (Captured)
      continue;
    CallInst *Write = Updater.findRegisterWrite(G);
    VGPU_ASSERT(Write, "a packed output without its output write");
    Remove(G, Write);
  }

  NamedMDNode *Outputs =
      Module->getOrInsertNamedMetadata(vgpu::contract::SymbolsOutput);
  // Counts the outputs that survive. Entries whose global is gone and outputs removed here are
  // subtracted; kept, captured and never-written ones still count. With gl_Position and two
  // uncaptured outputs it goes from 3 to 1. With one uncaptured output alone it reaches 0, and the
  // position copy is added.
  unsigned Remaining = Outputs->getNumOperands();
  for (const MDNode *N : Outputs->operands()) {
    GlobalVariable *G = LLVMModuleUpdater::nodeGlobal(N);
    if (!G) {
      --Remaining;
      continue;
    }
    if (keptByName(G->getName()))
      continue;
    if (Captures && isCapturedByTransformFeedback(G->getName(), *Captures))
      continue;
    CallInst *Write = Updater.findRegisterWrite(G);
    if (!Write)
      continue;
    Remove(G, Write);
    if (Apply)
      --Remaining;
  }
  if (Remaining == 0)
    Updater.addPositionTFOutput(1);
  // Stopped before the dead-code pass, whose time is therefore not part of this timer.
  if (T)
    T->stopTimer();
  // The project's "adce" removes what fed the removed outputs.
  if (Apply && *Changed)
    for (Function &F : *Module)
      if (!F.isDeclaration())
        vgpu::runGPUAggressiveDCE(F);
}
