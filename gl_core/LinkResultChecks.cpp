//===- LinkResultChecks.cpp - Checks of a finished link result ------------===//
#include "gl_core/LinkResultChecks.h"

#include "gl_core/Context.h"
#include "gl_core/link/LinkUtils.h"
#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace vglc;

namespace {

// The view of a tree: its size is what its allocation record says.
bool viewOf(const uint32_t *Root, vcc::MetadataBlockView &View) {
  // Without a root there is nowhere to read the size from, so the callers treat the tree as
  // unreadable.
  if (!Root)
    return false;
  uint32_t Size = 0;
  std::memcpy(&Size, reinterpret_cast<const uint8_t *>(Root) + HWRootMetadataSize,
              4);
  // The root fields at 28, 32 and 76 lie inside the 304 bytes demanded here. The symbol lists at
  // 348 and 428 do not, so symbolSlots still has to check its own reads.
  if (Size < HWRootStaticSize)
    return false;
  View = vcc::MetadataBlockView(Root, Size);
  return true;
}

// The slots (low bytes of the virtual registers) of the symbol list at
// Offset; false when the list does not lie inside the tree.
bool symbolSlots(vcc::MetadataBlockView View, uint32_t Offset,
                 std::vector<uint32_t> &Slots) {
  uint32_t Count = 0, Array = 0;
  if (!vcc::readMetadataWord(View, Offset, Count) ||
      !vcc::readMetadataWord(View, Offset + 4, Array))
    return false;
  Slots.clear();
  for (uint32_t I = 0; I < Count; ++I) {
    uint32_t Register = 0;
    // The sum is made in 64 bits so that a large offset or count cannot wrap back into the tree:
    // entry 2 of an array at 400 is read at 400 + 72 + 24 = 496. An oversized count ends at the
    // first read outside the view. A zero array offset is accepted only for an empty list.
    if (!vcc::readMetadataWord(View,
                               uint64_t(Array) + uint64_t(I) * HWGenericSymbolSize +
                                   HWGenericSymbolVirtualRegister,
                               Register) ||
        Array == 0)
      return false;
    Slots.push_back(Register & 0xFF);
  }
  return true;
}

uint32_t slotMask(const VGLC_GLSL_SYMBOLDATA &D, uint32_t Kind) {
  uint32_t Mask = 0;
  for (uint32_t I = 0; I < activeRecordCount(D, Kind); ++I)
    Mask |= D.symbols[Kind][I].kindWord;
  return Mask;
}

// An empty list is covered. A slot of 32 or more fails before the shift, which would be undefined
// for it. With mask 5, slots 0 and 2 pass and slot 1 fails.
bool covered(const std::vector<uint32_t> &Slots, uint32_t Mask) {
  for (uint32_t S : Slots)
    if (S >= 32 || !(Mask >> S & 1))
      return false;
  return true;
}

// The check runs one way: what the metadata uses must appear in the symbol records, while a record
// the hardware does not use is no disagreement.
bool recordAgrees(const VGLC_METADATA_HWSHADER &R) {
  vcc::MetadataBlockView View;
  if (!viewOf(R.metadata, View))
    return false;
  uint32_t Type = 0, Flags = 0, CBuffers = 0;
  if (!vcc::readMetadataWord(View, HWRootShaderType, Type) ||
      !vcc::readMetadataWord(View, HWRootShaderFlags, Flags) ||
      !vcc::readMetadataWord(View, HWRootCBufferUsage, CBuffers))
    return false;
  const VGLC_GLSL_SYMBOLDATA &D = R.symbols;
  std::vector<uint32_t> Slots;
  if (Type == VGLC_STAGE_FRAGMENT) {
    if (!symbolSlots(View, HWFragmentOutputSymbols, Slots))
      return false;
    // Built-in outputs are consulted only when the shader has no active output records of its own.
    uint32_t Kind = activeRecordCount(D, KindOutput) ? KindOutput
                                                     : KindBuiltInOutput;
    if (!covered(Slots, slotMask(D, Kind)))
      return false;
  } else if (Type == VGLC_STAGE_VERTEX) {
    // The binning variant is not checked.
    if (Flags & 1)
      return true;
    if (!symbolSlots(View, HWVertexInputSymbols, Slots) ||
        !covered(Slots, slotMask(D, KindInput)))
      return false;
  }
  // Each set bit needs a uniform block record whose kindWord is that bit's number: a usage word of
  // 5 asks for blocks 0 and 2.
  for (uint32_t Bit = 0; Bit < 32; ++Bit) {
    if (!(CBuffers >> Bit & 1))
      continue;
    bool Found = false;
    for (uint32_t I = 0; I < activeRecordCount(D, KindUniformBlock) && !Found;
         ++I)
      Found = D.symbols[KindUniformBlock][I].kindWord == Bit;
    if (!Found)
      return false;
  }
  return true;
}

} // namespace

uint32_t vglc::validateLinkResult(const VGLC_LINKPROGRAM_RESULT *Result) {
  // The bound on word0 is tested before the loop uses it to index hwShaders.
  if (!Result || Result->word0 > 9)
    return 4;
  for (uint32_t I = 0; I < Result->word0; ++I)
    if (!Result->hwShaders[I] || !recordAgrees(*Result->hwShaders[I]))
      return 4;
  return 0;
}

void vglc::alignBinningVertexInputs(uint32_t *VertexRoot,
                                    const uint32_t *BinningRoot) {
  vcc::MetadataBlockView A, B;
  if (!viewOf(VertexRoot, A) || !viewOf(BinningRoot, B))
    return;
  std::vector<uint32_t> Ours, Theirs;
  if (!symbolSlots(A, HWVertexInputSymbols, Ours) ||
      !symbolSlots(B, HWVertexInputSymbols, Theirs))
    return;
  auto *Bytes = reinterpret_cast<uint8_t *>(VertexRoot);
  uint32_t Count = uint32_t(Theirs.size());
  // With an empty binning list or equal lengths the entries stay where they are and only the count
  // is written.
  if (!Theirs.empty() && Theirs.size() != Ours.size()) {
    uint32_t Used = 0;
    for (uint32_t S : Theirs)
      if (S < 32)
        Used |= 1u << S;
    uint32_t Array = 0;
    vcc::readMetadataWord(A, HWVertexInputSymbols + 4, Array);
    auto InSet = [&](uint32_t I) { return Ours[I] < 32 && (Used >> Ours[I] & 1); };
    auto Entry = [&](uint32_t I) { return Bytes + Array + I * HWGenericSymbolSize; };
    int32_t Front = 0, Back = int32_t(Ours.size()) - 1;
    // Partitions in place from both ends. Slots {3, 0, 5, 1} against a binning set {0, 1} become
    // {1, 0, 5, 3}, and the count becomes 2. The order inside each group is not kept.
    while (true) {
      while (Front < Back && InSet(uint32_t(Front)))
        ++Front;
      while (Front < Back && !InSet(uint32_t(Back)))
        --Back;
      if (Front >= Back)
        break;
      uint8_t Tmp[HWGenericSymbolSize];
      std::memcpy(Tmp, Entry(uint32_t(Front)), HWGenericSymbolSize);
      std::memcpy(Entry(uint32_t(Front)), Entry(uint32_t(Back)),
                  HWGenericSymbolSize);
      std::memcpy(Entry(uint32_t(Back)), Tmp, HWGenericSymbolSize);
      // InSet reads Ours, so the slots must move together with the entries they describe.
      std::swap(Ours[uint32_t(Front)], Ours[uint32_t(Back)]);
    }
  }
  std::memcpy(Bytes + HWVertexInputSymbols, &Count, 4);
}

static void releaseThroughContext(void *Handle, uint32_t, void *Block) {
  auto *Ctx = static_cast<Context *>(Handle);
  if (Block && Ctx->getFreeCallback())
    Ctx->getFreeCallback()(Ctx->getClientHandle(), Block);
}

void vglc::releaseLinkResultRecords(Context &Ctx,
                                    VGLC_LINKPROGRAM_RESULT &Result) {
  if (!Ctx.getFreeCallback())
    return;
  VGLC_METADATA_FREE Release{VGLC_FREE_ALL, releaseThroughContext, &Ctx};
  // The log is taken out of the result during the release so that freeVGLCLinkResult does not find
  // it, then put back for the client.
  VCC_METADATA_ORVANE_INFO_LOG *Log = Result.infoLog;
  Result.infoLog = nullptr;
  freeVGLCLinkResult(&Release, Result);
  Result.infoLog = Log;
  Result.word0 = 0;
}
