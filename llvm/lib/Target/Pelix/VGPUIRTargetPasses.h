//===- VGPUIRTargetPasses.h - The full route's IR target passes -*- C++ -*-===//
//
// The IR-level target passes that the code-generation driver runs before
// LLVM's code generation on the full route, taken from the backend's factory
// table in their fixed order, and the registration of the literal lowering
// and preamble passes.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_IRTARGETPASSES_H
#define VGPU_IRTARGETPASSES_H

#include "llvm/IR/LegacyPassManager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace llvm {

class Module;
class VGPUTargetMachine;

// What the driver hands the IR target passes.
struct VGPUIRTargetSettings {
  const void *LiteralData = nullptr; // the device object of literal lowering
  uint32_t LiteralArgument = 0;
  bool Preamble = false;          // the request asks for the preamble
  bool BindlessCBPreload = false; // ... and preloads bindless buffers there
  bool UndefInit = true;
  unsigned OptLevel = 2;
  bool VerifyEach = false;        // a verifier after each pass
  // A stop at one of these passes (class name or registry argument): none
  // after it (StopAfter) or from it on is added.
  std::string StopName;
  bool StopAfter = true;
};

// One pass of the list: its class name, the step it belongs to (2: the IR
// passes, 4: undef initialisation) and whether the table has it.
struct VGPUIRTargetEntry {
  std::string ClassName;
  unsigned Step = 2;
  bool Present = false;
  // The registry argument of a present pass.
  std::string Argument;
};

// Adds the IR target passes for M to IR (step 2) and Late (step 4) and
// lists them in running order; absent passes are listed and not added. Cut
// is set when the stop of S fell on one of them.
std::vector<VGPUIRTargetEntry>
addVGPUIRTargetPasses(legacy::PassManagerBase &IR, legacy::PassManagerBase &Late,
                      VGPUTargetMachine &TM, const Module &M,
                      const VGPUIRTargetSettings &S, bool *Cut = nullptr);

// The direct-selection flag as the driver sets it: a kind-15 module that
// defines exactly one function.
void setVGPUDirectSelection(VGPUTargetMachine &TM, const Module &M);

// Registers the literal lowering and preamble passes and their factories;
// once per process.
void registerVGPUConstFilePasses();
void registerVGPUConstFilePassFactories();

} // namespace llvm

#endif // VGPU_IRTARGETPASSES_H
