//===- VGPUMCTargetDesc.h - Targets and machine-code layer of the GPU -*- C++ -*-===//
//
// The two registered GPU targets ("vgpu" and "vgpu_64") and the factories of
// their machine-code layer. The GPU binary is written by the backend's own
// encoder; the code emitter, assembly back end and object writer here only
// satisfy LLVM's interfaces.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_MCTARGETDESC_H
#define VGPU_MCTARGETDESC_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <memory>
#include <string>

namespace llvm {
class MCAsmBackend;
class MCAsmInfo;
class MCCodeEmitter;
class MCContext;
class MCInstrInfo;
class MCObjectTargetWriter;
class MCRegisterInfo;
class MCSubtargetInfo;
class Target;
class Triple;

Target &getTheVGPUTarget();
Target &getTheVGPU64Target();

// 20 when the triple's architecture is the target's, else 0.
unsigned getVGPUTripleMatchQuality(StringRef TripleText);
unsigned getVGPU64TripleMatchQuality(StringRef TripleText);

// Registration, each done once per process.
void registerVGPUTargets();
void registerVGPUTargetMC();
void registerVGPUTargetMachines();
// All of the above, in the driver's order.
void initializeVGPUTarget();

// The registered target for a triple text: "vgpu_64" when the triple's
// architecture is the 64-bit GPU one, "vgpu" when it is the GPU one. Null
// with Err set for a triple of any other architecture, or when the name is
// not registered.
const Target *lookupVGPUTarget(StringRef TripleText, std::string &Err);

// The generated machine-code descriptions.
void initVGPUMCInstrInfo(MCInstrInfo *II);
void initVGPUMCRegisterInfo(MCRegisterInfo *RI);
MCSubtargetInfo *createVGPUMCSubtargetInfoFor(const Triple &TT, StringRef CPU,
                                              StringRef FS);

// ELF OS/ABI byte of a triple: 9 FreeBSD, 3 Linux, 0 any other.
uint8_t getVGPUELFOSABI(const Triple &TT);
MCAsmBackend *createVGPUAsmBackendFor(uint8_t OSABI);
std::unique_ptr<MCObjectTargetWriter> createVGPUELFObjectWriter(uint8_t OSABI);
MCCodeEmitter *createVGPUMCCodeEmitter(const MCInstrInfo &MII, MCContext &Ctx);

} // namespace llvm

extern "C" void LLVMInitializeVGPUTargetInfo();
extern "C" void LLVMInitializeVGPUTargetMC();
extern "C" void LLVMInitializeVGPUTarget();

#endif // VGPU_MCTARGETDESC_H
