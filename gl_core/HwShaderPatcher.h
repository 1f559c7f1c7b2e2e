//===- HwShaderPatcher.h - Draw-time fixes of a linked shader ---*- C++ -*-===//
//
// A linked hardware shader leaves no-operation words behind some texture
// instructions and describes those places in its metadata. When the driver
// knows the texture state it asks for a patched copy of the code: gather
// swizzles (with the RGB10A2 component extraction), static and dynamic ASTC
// alpha reads and R24Unorm reads, in that order. The patcher rewrites a copy
// of the instruction words and lists the extra texture slots the driver must
// fill with duplicated textures.
//
// The metadata tree is read through the checked block reads; an offset,
// count or instruction index that does not fit fails the request.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_HWSHADERPATCHER_H
#define GL_CORE_HWSHADERPATCHER_H

#include "vglc/vglc.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"

#include <cstdint>
#include <vector>

namespace vglc {

class Context;

constexpr uint32_t PatchFailed = 32;

// Byte offsets in the root record of a hardware shader's metadata tree.
enum : uint32_t {
  HwRootRegisterUsage = 60,
  HwRootTextureUsage = 88,
  HwRootAstcPatching = 200,
  HwRootGatherPatching = 224,
  HwRootR24Patching = 248,
};

struct PatchedStaticTexture {
  uint32_t SourceSlot, PatchedSlot;
};
struct PatchedDynamicTexture {
  uint32_t SourceSlotBase, PatchedSlotBase, NumTextures;
};
struct PatchedGatherTexture {
  uint32_t SourceSlot, PatchedSlot;
  bool IsLinearSRGBA;
};

class HwShaderPatcher {
public:
  explicit HwShaderPatcher(Context *Ctx) : Ctx(Ctx) {}

  // The whole request: the patches, then the patched-shader record into
  // result word 0. 0 or 32.
  static uint32_t patch(HwShaderPatcher &Patcher,
                        const VGLC_PATCHSHADER_INPUT *Input,
                        VGLC_PATCHSHADER_RESULT *Result);

  // The four patches on a copy of the code; 0 or 32.
  uint32_t applyPatches(const VGLC_PATCHSHADER_INPUT &Input);

  const std::vector<uint64_t> &getCode() const { return Code; }
  const llvm::SmallVectorImpl<PatchedStaticTexture> &getStaticAstc() const {
    return StaticAstcTextures;
  }
  const llvm::SmallVectorImpl<PatchedDynamicTexture> &getDynamicAstc() const {
    return DynamicAstcTextures;
  }
  const llvm::SmallVectorImpl<PatchedGatherTexture> &getGathers() const {
    return GatherTextures;
  }
  const llvm::SmallVectorImpl<PatchedStaticTexture> &getR24Unorm() const {
    return R24UnormTextures;
  }
  // numFullScalarRegsUsed, numHalfScalarRegsUsed, scratch size, flags.
  const uint32_t *getRegisterUsage() const { return RegisterUsage; }
  uint32_t getFirstExtraSlot() const { return FirstSlot; }
  // Why the last applyPatches failed (null after a success).
  const char *getFailure() const { return Failure; }

private:
  // Notes the first reason of a failure; false, or 32.
  bool fail(const char *Why) {
    if (!Failure)
      Failure = Why;
    return false;
  }
  uint32_t failed(const char *Why) {
    fail(Why);
    return PatchFailed;
  }
  bool swizzleOf(uint64_t Slots, uint32_t &Swizzle) const;
  bool patchGathers();
  bool patchExtracts();
  bool patchStaticAstc(uint32_t Base);
  bool patchDynamicAstc(uint32_t Base);
  bool patchR24Unorm();

  Context *Ctx;
  const VGLC_PATCHSHADER_INPUT *In = nullptr;
  std::vector<uint64_t> Code;
  llvm::SmallVector<PatchedStaticTexture, 4> StaticAstcTextures;
  llvm::SmallVector<PatchedDynamicTexture, 4> DynamicAstcTextures;
  llvm::SmallVector<PatchedGatherTexture, 4> GatherTextures;
  llvm::SmallVector<PatchedStaticTexture, 4> R24UnormTextures;
  uint32_t RegisterUsage[4] = {};
  uint32_t FirstSlot = 0;
  uint32_t NextSlot = 0;
  bool GatherBecameMoves = false;
  const char *Failure = nullptr;
  // The tree of the request.
  const uint8_t *Tree = nullptr;
  uint32_t TreeSize = 0;
};

} // namespace vglc

#endif // GL_CORE_HWSHADERPATCHER_H
