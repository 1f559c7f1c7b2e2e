//===- ObjectFillTarget.cpp - Fuzz target: metadata filled from an object -===//
//
// Byte 0 picks a hardware-shader layout (0 VS ... 5 CS) and the strict
// flag (bit 3); the rest is the object. The fill must end with a status,
// never read outside the object; a block it hands out must pass the
// block check and be the same when filled again.
//
//===----------------------------------------------------------------------===//
#include "FuzzTargets.h"

#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace vglc_fuzz;

namespace {

// One fill: its status, and the block's bytes when there is one.
uint32_t fillOnce(const vcc::MetadataDescriptor *Layout, bool Strict,
                  const uint8_t *Object, uint32_t Size,
                  std::vector<uint8_t> &Block) {
  vcc::MetadataContext Ctx;
  Ctx.strictValidation = Strict;
  Ctx.setObject(Object, Size);
  void *Out = nullptr;
  uint32_t Status = Ctx.fill(Layout, &Out);
  Block.clear();
  if (Out) {
    const auto *B = static_cast<const uint8_t *>(Out);
    Block.assign(B, B + Ctx.totalSize());
  }
  return Status;
}

} // namespace

int vglc_fuzz::runObjectFill(const uint8_t *Data, size_t Size) {
  if (Size == 0)
    return 0;
  const vcc::MetadataDescriptor *Layout =
      vcc::hwShaderStageLayout((Data[0] & 7) % 6);
  bool Strict = Data[0] & 8;
  // The object in memory of its own, so that a read past it is seen.
  std::vector<uint8_t> Object(Data + 1, Data + Size);
  uint32_t ObjectSize = uint32_t(std::min<size_t>(Object.size(), UINT32_MAX));
  std::vector<uint8_t> First, Second;
  uint32_t Status = fillOnce(Layout, Strict, Object.data(), ObjectSize, First);
  if (Status & 1)
    return 0;
  std::string Message;
  if (vcc::validateMetadataBlock(vcc::MetadataBlockView(First.data(),
                                                        First.size()),
                                 Layout, &Message) != vcc::MetadataOk)
    fail("object_fill", "a filled block fails its check: " + Message);
  if (fillOnce(Layout, Strict, Object.data(), ObjectSize, Second) != Status)
    fail("object_fill", "a second fill gives another status");
  // Handles differ between fills; the sizes in the allocation record do
  // not.
  if (First.size() != Second.size() ||
      (First.size() >= 20 &&
       std::memcmp(First.data() + 4, Second.data() + 4, 16)))
    fail("object_fill", "a second fill gives another block");
  return 0;
}
