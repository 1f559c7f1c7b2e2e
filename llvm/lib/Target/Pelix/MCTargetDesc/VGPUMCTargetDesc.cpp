//===- VGPUMCTargetDesc.cpp - Machine-code layer factories ----------------===//
//
// LLVM 19 overwrites a factory slot on every registration, so "fill only the
// empty slots" is realised as registering once per process.
//
//===----------------------------------------------------------------------===//

#include "MCTargetDesc/VGPUMCTargetDesc.h"

#include "MCTargetDesc/VGPUMCAsmInfo.h"
#include "VGPUFastISel.h"
#include "VGPUCallGraphSCCPass.h"
#include "VGPUISelDAGToDAG.h"
#include "VGPUIRPasses.h"
#include "VGPUIRTargetPasses.h"
#include "VGPUInstrInfo.h"
#include "VGPUInstructionValidator.h"
#include "VGPUNopInserter.h"
#include "VGPUScalarization.h"
#include "VGPUI64Emulate.h"
#include "VGPULocalAddrAlloc.h"
#include "VGPUResumeCount.h"
#include "VGPUBlockValues.h"
#include "VGPUScheduler.h"
#include "MachineGlobalCodeHoisting.h"
#include "VGPULoopPreheaders.h"
#include "VGPULateInstrsCleanup.h"
#include "ModuloSoftwarePipeliner.h"
#include "VGPULMSpiller.h"
#include "VGPUPostRAFixupsMk2.h"
#include "VGPULocalRegAlloc.h"
#include "VGPUPeepholeOptimizer.h"

namespace llvm {
// Supplies the factories from which LLVM's registry builds the machine-code objects of both GPU
// targets, and the entry point that brings up the whole backend. registerVGPUTargetMC only stores
// function pointers in the two Target objects; LLVM calls them later, when a tool asks for an
// object. initializeVGPUTarget runs that registration between those of the target machines and of
// the parser and passes. The two functions have separate once flags, so either may be called
// first, from any thread, and the nested call does no work twice.
void registerVGPUMachineOptPasses();
} // namespace llvm

#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCCodeEmitter.h"
#include "llvm/MC/MCInstrInfo.h"
#include "llvm/MC/MCObjectWriter.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "VGPUInstPrinter.h"
#include "AsmParser/VGPUAsmParser.h"
#include "llvm/MC/MCStreamer.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/TargetRegistry.h"

#include "llvm/PassRegistry.h"

#include <mutex>

using namespace llvm;

// The whole triple text is handed on because the constructor tests its beginning.
static MCAsmInfo *createVGPUMCAsmInfo(const MCRegisterInfo &, const Triple &TT,
                                      const MCTargetOptions &) {
  return new VGPUMCAsmInfo(TT.str());
}

static MCInstrInfo *createVGPUMCInstrInfo() {
  auto *II = new MCInstrInfo();
  initVGPUMCInstrInfo(II);
  // Nothing guards this call here, so it runs again for every MCInstrInfo made.
  initVGPUInstrInfoRecord();
  return II;
}

static MCRegisterInfo *createVGPUMCRegisterInfo(const Triple &) {
  auto *RI = new MCRegisterInfo();
  initVGPUMCRegisterInfo(RI);
  return RI;
}

static MCSubtargetInfo *createVGPUMCSubtargetInfo(const Triple &TT,
                                                  StringRef CPU, StringRef FS) {
  return createVGPUMCSubtargetInfoFor(TT, CPU, FS);
}

static MCAsmBackend *createVGPUAsmBackend(const Target &,
                                          const MCSubtargetInfo &STI,
                                          const MCRegisterInfo &,
                                          const MCTargetOptions &) {
  // The OS/ABI byte comes from the subtarget's triple: a Linux triple gives 3, and an OS that is
  // neither Linux nor FreeBSD gives 0.
  return createVGPUAsmBackendFor(getVGPUELFOSABI(STI.getTargetTriple()));
}

// The printer belongs to the assembly syntax; only variant 0 has one.
static MCInstPrinter *createVGPUMCInstPrinter(const Triple &, unsigned Variant,
                                              const MCAsmInfo &MAI,
                                              const MCInstrInfo &MII,
                                              const MCRegisterInfo &MRI) {
  // Null tells the caller that the requested variant has no printer.
  return Variant == 0 ? new VGPUInstPrinter(MAI, MII, MRI) : nullptr;
}

static MCStreamer *createVGPUMCObjectStreamer(const Triple &, MCContext &Ctx,
                                              std::unique_ptr<MCAsmBackend> &&TAB,
                                              std::unique_ptr<MCObjectWriter> &&OW,
                                              std::unique_ptr<MCCodeEmitter> &&CE) {
  // The streamer takes over all three objects; the caller's pointers are empty afterwards.
  return createELFStreamer(Ctx, std::move(TAB), std::move(OW), std::move(CE));
}

void llvm::registerVGPUTargetMC() {
  static std::once_flag Once;
  // A second thread waits here until the first has filled the slots, so no caller returns to a
  // half-registered target.
  std::call_once(Once, [] {
    // Both targets get the same factories; a factory tells 32 from 64 bits only by the triple it
    // is given.
    for (Target *T : {&getTheVGPUTarget(), &getTheVGPU64Target()}) {
      TargetRegistry::RegisterMCAsmInfo(*T, createVGPUMCAsmInfo);
      TargetRegistry::RegisterMCInstrInfo(*T, createVGPUMCInstrInfo);
      TargetRegistry::RegisterMCRegInfo(*T, createVGPUMCRegisterInfo);
      TargetRegistry::RegisterMCSubtargetInfo(*T, createVGPUMCSubtargetInfo);
      TargetRegistry::RegisterMCAsmBackend(*T, createVGPUAsmBackend);
      TargetRegistry::RegisterMCInstPrinter(*T, createVGPUMCInstPrinter);
      TargetRegistry::RegisterMCCodeEmitter(*T, createVGPUMCCodeEmitter);
      TargetRegistry::RegisterELFStreamer(*T, createVGPUMCObjectStreamer);
    }
  });
}

void llvm::initializeVGPUTarget() {
  static std::once_flag Once;
  // Nothing registered below may call initializeVGPUTarget again: entering call_once on a flag
  // that is still running deadlocks.
  std::call_once(Once, [] {
    registerVGPUTargets();
    registerVGPUTargetMachines();
    registerVGPUTargetMC();
    registerVGPUAsmParser();
    registerVGPUIRPasses();
    registerVGPUInstructionSelector();
    registerVGPUDAGToDAGISel();
    registerVGPUCallGraphPasses();
    registerVGPUConstFilePasses();
    registerVGPUScalarPasses();
    registerVGPUI64EmulatePass();
    registerVGPUInstructionValidator();
    registerVGPULocalAddrAlloc();
    registerVGPUResumeCount();
    registerVGPUBlockValues();
    registerVGPUScheduler();
    // These passes go into the global registry, the same one the hoisting and pipeliner
    // constructors use, so their later calls find the work done.
    initializeMachineGlobalCodeHoistingPass(*PassRegistry::getPassRegistry());
    initializeVGPULoopPreheadersPass(*PassRegistry::getPassRegistry());
    initializeVGPULateInstrsCleanupPass(*PassRegistry::getPassRegistry());
    initializeModuloSoftwarePipelinerPass(*PassRegistry::getPassRegistry());
    registerVGPULMSpiller();
    registerVGPUPostRAFixupsMk2();
    registerVGPURegAllocPasses();
    registerVGPUHazardPasses();
    registerVGPUPeepholeOptimizer();
    registerVGPUMachineOptPasses();
  });
}

// Fills the machine-code slots only. It does not enter the targets in the registry, so a lookup by
// name also needs registerVGPUTargets.
extern "C" void LLVMInitializeVGPUTargetMC() { registerVGPUTargetMC(); }
