//===- VGPUMemDepLimit.cpp - Memory-dependence scan limit on the GPU ------===//

#include "llvm/VGPU/VGPUMemDepLimit.h"

#include "llvm/Analysis/MemoryDependenceAnalysis.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <algorithm>

using namespace llvm;

namespace vgpu {

std::optional<unsigned> getMemDepScanLimit(LLVMContext &Ctx) {
  const VGPUTriple &T = getTargetTriple(Ctx);
  if (T.empty() || !T.isGPUTarget())
    return std::nullopt;
  const auto *Words = getSlotPtr<const uint32_t>(Ctx, SlotSecondInterfaceRequest);
  if (!Words)
    return 600u;
  unsigned Limit = 0;
  for (unsigned I = 0; I < 3; ++I)
    Limit = std::max(Limit, Words[I] ? unsigned(Words[I]) : 500u);
  return Limit;
}

void registerVGPUMemoryDependence(FunctionAnalysisManager &FAM, LLVMContext &Ctx) {
  if (std::optional<unsigned> Limit = getMemDepScanLimit(Ctx)) {
    unsigned L = *Limit;
    FAM.registerPass([L] { return MemoryDependenceAnalysis(L); });
  }
}

} // namespace vgpu
