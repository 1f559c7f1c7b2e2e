//===- PatchTarget.cpp - Fuzz target: the hardware-shader patcher ---------===//
//
// The first 64 bytes are the words of a patch request (flags, texture masks,
// two swizzle entries, the footprint rule and the slot mode); the rest is the
// code. The metadata tree is fixed: a fragment shader's patch points of every
// kind at the first instructions. The patcher must answer 0 or 32 without
// reading outside the code or the tree, through VGLCPatchShader as well.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "FuzzClient.h"
#include "FuzzTargets.h"

#include "MetadataBlockBuilder.h"

#include "gl_core/Context.h"
#include "gl_core/HwShaderPatcher.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"

#include "llvm/VGPU/VGPUAssert.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vglc_fuzz;

namespace {

// The tree is built on the first call and kept for the life of the process, so the pointer stored
// in hwShaderMetadata stays valid and every input patches against the same bytes.
const std::vector<uint8_t> &patchTree() {
  static const std::vector<uint8_t> Tree = [] {
    vglc_test::MetadataBlockBuilder B(
        vcc::hwShaderStageLayout(VGLC_STAGE_FRAGMENT));
    B.writeWord(28, VGLC_STAGE_FRAGMENT);
    B.writeWord(vglc::HwRootRegisterUsage, 7);
    // Writes an element count at CountAt and the appended array's position at ArrayAt. Words must
    // hold whole elements, since the division drops a remainder: 12 words at 4 per element store a
    // count of 3.
    auto List = [&](uint32_t CountAt, uint32_t ArrayAt,
                    std::vector<uint32_t> Words, uint32_t PerElement) {
      B.writeWord(CountAt, uint32_t(Words.size() / PerElement));
      B.writeWord(ArrayAt, B.append(Words.data(), Words.size() * 4));
    };
    using namespace vglc;
    List(HwRootTextureUsage, HwRootTextureUsage + 4, {0x0000FFFFu}, 1);
    List(HwRootGatherPatching, HwRootGatherPatching + 16,
         {0, 1, 1, 0, 2, 2, 2, 1, 4, 1, 1, 0}, 4);
    // Second array of the same record: its count and position sit one word after those of the
    // first, and its elements are 5 words wide, so these 10 words make 2 elements.
    List(HwRootGatherPatching + 4, HwRootGatherPatching + 20,
         {6, 1, 1, 1, 1, 7, 0, 2, 1, 6}, 5);
    List(HwRootAstcPatching, HwRootAstcPatching + 16, {8, 1, 10, 3}, 2);
    List(HwRootAstcPatching + 4, HwRootAstcPatching + 20, {12, 2, 3, 20, 5, 0},
         3);
    List(HwRootR24Patching, HwRootR24Patching + 16, {18, 4, 0, 30, 4, 1}, 3);
    return B.finish();
  }();
  return Tree;
}

// Assembles a little-endian word, with bytes past the end of the input reading as zero. A 26-byte
// input read at 24 fills only the low 16 bits, so short inputs still give a complete request.
uint32_t take(const uint8_t *Data, size_t Size, size_t At) {
  uint32_t V = 0;
  for (size_t I = 0; I < 4 && At + I < Size; ++I)
    V |= uint32_t(Data[At + I]) << (8 * I);
  return V;
}

} // namespace

int vglc_fuzz::runHwShaderPatcher(const uint8_t *Data, size_t Size) {
  if (Size > (1u << 20))
    return 0;
  VGLC_TEXTURE_INFO_MASK Masks[2] = {};
  Masks[0].swizzle = uint16_t(take(Data, Size, 24));
  Masks[0].textureIndices = take(Data, Size, 28);
  Masks[1].swizzle = uint16_t(take(Data, Size, 32));
  // Widened before the shift, so the top four bits of the word survive as texture bits 32 to 35.
  Masks[1].textureIndices = uint64_t(take(Data, Size, 36)) << 4;
  VGLC_PATCHSHADER_INPUT In{};
  In.flags = take(Data, Size, 0);
  In.astcTextureIndices = take(Data, Size, 4) | uint64_t(take(Data, Size, 8)) << 32;
  In.r24UnormTextureIndices = take(Data, Size, 12);
  In.r24UnormSamplerIndices = take(Data, Size, 16);
  // The remainder is 0 to 2, which keeps the count within the two entries of Masks.
  In.numTextureInfoMasks = take(Data, Size, 20) % 3;
  In.textureInfoMasks = Masks;
  In.allowedRegisterFootprint = take(Data, Size, 40) & 1;
  In.patchSlotMode = take(Data, Size, 44) & 1;
  In.hwShaderMetadata = reinterpret_cast<const uint32_t *>(patchTree().data());
  // The code in a block of exactly its size.
  size_t CodeBytes = Size > 64 ? (Size - 64) & ~size_t(7) : 0;
  // CodeBytes is rounded down to whole 8-byte words: an 83-byte input leaves 19 bytes after the
  // request, of which 16 are used.
  std::unique_ptr<uint8_t[]> Code(new uint8_t[CodeBytes ? CodeBytes : 1]);
  if (CodeBytes)
    std::memcpy(Code.get(), Data + 64, CodeBytes);
  In.hwShaderCode = Code.get();
  In.hwShaderCodeSize = uint32_t(CodeBytes);

  FuzzClient Client;
  Client.setPlainFreeTakesAnyKind(true);
  void *Ctx = VGLCCreateContext(&Client.interface());
  if (!Ctx)
    fail("patch", "no context");
  // Taken after the context exists, so its own blocks belong to the baseline; the matching check
  // must therefore run before the context is destroyed.
  size_t Before = Client.liveBlocks();
  try {
    // Scoped to the try block, so the patcher is gone before the live blocks are compared.
    vglc::HwShaderPatcher Patcher(static_cast<vglc::Context *>(Ctx));
    uint32_t RC = Patcher.applyPatches(In);
    if (RC != 0 && RC != vglc::PatchFailed)
      fail("patch", "an answer other than 0 or 32");
    if (RC == 0 && Patcher.getCode().size() != CodeBytes / 8)
      fail("patch", "the patched code changed its length");
  } catch (const vgpu::FatalError &E) {
    fail("patch", std::string("fatal error: ") + E.what());
  }
  VGLC_PATCHSHADER_RESULT Result{};
  unsigned RC = VGLCPatchShader(Ctx, &In, &Result);
  if (RC != 0 && RC != vglc::PatchFailed)
    fail("patch", "the request answered " + std::to_string(RC));
  // Released whatever the answer was, since a block still held here would fail the count below.
  if (Result.patchedShader) {
    VGLC_METADATA_FREE Release = Client.releaseRecord();
    freeVGLCMetaDataPatchedHwShader(&Release, Result.patchedShader);
  }
  Client.expectLiveBlocks("patch", Before);
  VGLCDestroyContext(Ctx);
  return 0;
}
