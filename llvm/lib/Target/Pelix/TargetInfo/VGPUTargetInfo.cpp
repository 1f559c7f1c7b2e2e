//===- VGPUTargetInfo.cpp - The two GPU targets in LLVM's registry --------===//
//
// Both targets register with an architecture test that never matches: LLVM
// knows no GPU architecture, so targets are looked up by name, the name the
// triple's architecture gives.
//
//===----------------------------------------------------------------------===//

#include "MCTargetDesc/VGPUMCTargetDesc.h"

#include "llvm/MC/TargetRegistry.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <mutex>

using namespace llvm;

Target &llvm::getTheVGPUTarget() {
  static Target T;
  return T;
}

Target &llvm::getTheVGPU64Target() {
  static Target T;
  return T;
}

// The architecture of a triple text; the target names themselves are
// architectures too (the chip-name parser refuses them).
static vgpu::VGPUTriple::ArchType archOf(StringRef TripleText) {
  StringRef Arch = TripleText.split('-').first;
  if (Arch == "vgpu")
    return vgpu::VGPUTriple::vgpu;
  if (Arch == "vgpu_64")
    return vgpu::VGPUTriple::vgpu_64;
  return vgpu::VGPUTriple(TripleText).getArch();
}

static unsigned matchQuality(StringRef TripleText, vgpu::VGPUTriple::ArchType A) {
  return archOf(TripleText) == A ? 20 : 0;
}

unsigned llvm::getVGPUTripleMatchQuality(StringRef TripleText) {
  return matchQuality(TripleText, vgpu::VGPUTriple::vgpu);
}

unsigned llvm::getVGPU64TripleMatchQuality(StringRef TripleText) {
  return matchQuality(TripleText, vgpu::VGPUTriple::vgpu_64);
}

static bool neverMatches(Triple::ArchType) { return false; }

void llvm::registerVGPUTargets() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    TargetRegistry::RegisterTarget(getTheVGPUTarget(), "vgpu", "Vgpu", "VGPU",
                                   neverMatches, /*HasJIT=*/false);
    TargetRegistry::RegisterTarget(getTheVGPU64Target(), "vgpu_64", "VGPU64",
                                   "VGPU", neverMatches, /*HasJIT=*/false);
  });
}

const Target *llvm::lookupVGPUTarget(StringRef TripleText, std::string &Err) {
  initializeVGPUTarget();
  vgpu::VGPUTriple::ArchType Arch = archOf(TripleText);
  if (Arch != vgpu::VGPUTriple::vgpu && Arch != vgpu::VGPUTriple::vgpu_64) {
    Err = ("'" + TripleText + "' is not a GPU triple: its architecture '" +
           TripleText.split('-').first +
           "' is neither a GPU chip name nor vgpu or vgpu_64")
              .str();
    return nullptr;
  }
  const char *Name = Arch == vgpu::VGPUTriple::vgpu_64 ? "vgpu_64" : "vgpu";
  Triple TT(TripleText.split('-').first, "unknown", "unknown");
  return TargetRegistry::lookupTarget(Name, TT, Err);
}

extern "C" void LLVMInitializeVGPUTargetInfo() { registerVGPUTargets(); }
