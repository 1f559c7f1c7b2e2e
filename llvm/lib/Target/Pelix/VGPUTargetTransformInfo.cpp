//===- VGPUTargetTransformInfo.cpp - Module constant-store queries --------===//

#include "VGPUTargetTransformInfo.h"
#include "VGPUShaderKind.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

namespace {

bool checkedInt(const ConstantInt *CI, uint64_t &V) {
  if (!CI)
    return false;
  VGPU_ASSERT(CI->getValue().getActiveBits() <= 64, "integer wider than 64 bits");
  V = CI->getZExtValue();
  return true;
}

bool namedInt(const Module &M, StringRef Name, uint64_t &V) {
  const NamedMDNode *N = M.getNamedMetadata(Name);
  if (!N || !N->getNumOperands() || !N->getOperand(0)->getNumOperands())
    return false;
  auto *C = dyn_cast_or_null<ConstantAsMetadata>(N->getOperand(0)->getOperand(0).get());
  return C && checkedInt(dyn_cast<ConstantInt>(C->getValue()), V);
}

} // namespace

uint32_t VGPUTTI::getModuleChipID(const Module &M) {
  const GlobalVariable *G = M.getGlobalVariable("__vorx_gChipID", true);
  uint64_t V;
  if (!G || !G->hasInitializer() ||
      !checkedInt(dyn_cast<ConstantInt>(G->getInitializer()), V))
    return 0;
  return uint32_t(V);
}

uint32_t VGPUTTI::getConstantStoreReserved(const Module &M) {
  uint64_t V;
  if (namedInt(M, "vgpu.constant_store.reserved", V))
    return uint32_t(V);
  unsigned K = VGPU::getShaderKind(M);
  return K == 7 || K == 14 ? 0 : 32;
}

uint32_t VGPUTTI::getConstantStoreLimit(const Module &M, const DeviceLimits *Device) {
  uint64_t V;
  if (namedInt(M, "vgpu.constant_store.limits", V))
    return uint32_t(V);
  unsigned K = VGPU::getShaderKind(M);
  // Kinds 8 to 13: the device word, else the default.
  static const unsigned Word[6] = {4, 0, 3, 5, 1, 2};
  static const uint32_t Default[6] = {148, 208, 8, 192, 40, 44};
  if (K >= 8 && K <= 13)
    return Device ? Device->Words[Word[K - 8]] : Default[K - 8];
  VGPU_ASSERT(K != 7 && K != 14 && K != 15, "constant-store limit without metadata");
  return 0;
}
