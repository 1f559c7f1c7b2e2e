//===- CompilerHWExport.cpp - Hardware-shader records of a compiler -------===//
//
// After the backend, a compiler wraps its object code into a hardware-shader
// record. A vertex-processing stage that feeds transform feedback also gets
// the entries the driver captures its outputs with: one VGLC_TF_OUTPUT_ENTRY
// per captured component group and one VGLC_TF_BUFFER_ENTRY per buffer, in
// the VGLC_TF_INFO block of its metadata tree. The GLSL compiler takes the
// captured elements of each record; the SPIR-V compiler splits arrays by the
// product of their dimensions and lays clip and cull distances out one
// component each.
//
//===----------------------------------------------------------------------===//
#include "gl_core/Compiler.h"

#include "gl_core/Context.h"
#include "gl_core/ESZCompiler.h"
#include "gl_core/MetaDataExportGL.h"
#include "gl_core/ProgramBinary.h"
#include "gl_core/Utils.h"
#include "gl_core/VGLCompiler.h"
#include "gl_core/link/LinkUtils.h"
#include "llvm/VGPU/ClientHandles.h"
#include "llvm/VGPU/PassTiming.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/Support/MathExtras.h"
#include "llvm/Support/Timer.h"

#include <algorithm>
#include <cstring>

using namespace vglc;

namespace {

// Five 32-bit words: word 0, which is left to the filler, and the four that writeFeedbackEntries
// stores.
constexpr uint32_t TFInfoHeadBytes = 20;

// Index of the lowest slot of a record's packed-slot mask, 0 for none.
uint32_t lowestSlot(const VGLC_GLSL_SYMBOL &S) {
  // Counting the trailing zeros of 0 would give 32, hence the separate case. A mask of 0x30 gives
  // slot 4.
  return S.kindWord ? llvm::countr_zero(S.kindWord) : 0;
}

// The signed component field of the layout word (0xF, none, is -1).
uint32_t startComponent(const VGLC_GLSL_SYMBOL &S) {
  uint32_t C = S.layoutWord & 0xF;
  // Bit 3 is the sign of the 4-bit field: 3 stays 3, while 0xF becomes 0xFFFFFFFF.
  return C & 0x8 ? C | 0xFFFFFFF0u : C;
}

uint32_t componentsOf(const VGLC_GLSL_SYMBOL &S) {
  return getComponentCount(getBasicTypeCode(S));
}

// Does nothing without a context or with pass timing off. As a local object it stops the timer on
// each of exportRecord's returns.
struct ExportTimer {
  llvm::Timer *T = nullptr;
  explicit ExportTimer(llvm::LLVMContext *Ctx) {
    if (Ctx && vgpu::isPassTimingEnabled(*Ctx))
      T = vgpu::getPassTimerByName(*Ctx, "Export HW Shader Metadata");
    if (T)
      T->startTimer();
  }
  ~ExportTimer() {
    if (T && T->isRunning())
      T->stopTimer();
  }
};

// N entries of record S from its element Base on, the first at Offset.
void appendElements(std::vector<std::array<uint32_t, 6>> &Out,
                    const VGLC_GLSL_SYMBOL &S, const TransformFeedbackEntry &E,
                    uint32_t N, uint32_t Base, const uint32_t *InfoB) {
  // Each element takes one slot and C components of 4 bytes. A three-component record with N 2,
  // Base 5 and offset 16 yields slot 5 at byte 16 and slot 6 at byte 28. A buffer index of 4 or
  // more lies outside InfoB, so its first word is 0.
  uint32_t C = componentsOf(S);
  for (uint32_t K = 0; K < N; ++K)
    Out.push_back({E.Buffer < 4 ? InfoB[E.Buffer] : 0, Base + K,
                   startComponent(S), C, E.Offset + K * C * 4, E.Buffer});
}

} // namespace

// Shared by all the exports. Block is non-null only when there are captures to write and the
// record exists, so a caller that sees null can return R as it is. Otherwise it points into R's
// own metadata tree, and writing through it changes the record in place.
VGLC_METADATA_HWSHADER *Compiler::exportRecord(VGLC_GLSL_SYMBOLDATA *Symbols,
                                               void *Map, uint32_t BinningFlag,
                                               uint8_t *&Block) {
  Block = nullptr;
  ExportTimer Timer(LLVMCtx);
  Exporter->setSourceSymbolData(Symbols);
  Exporter->setStatsRecord(getShaderStatsRecord());
  VGLC_METADATA_HWSHADER *R = Exporter->exportHWShaderMetadata(
      Stage, Data.Version, ObjectCode, ObjectCodeSize, nullptr,
      Data.CastUniformsToFloat, Data.IsAdvancedBlendEnabled, BinningFlag,
      Data.NumViews, Variant);
  // The exporter borrows the caller's symbols for this one export; clearing the pointer keeps it
  // from reaching them later.
  Exporter->setSourceSymbolData(nullptr);
  if (!R || !Map || TFElementCount == 0)
    return R;
  uint32_t At = getStageInfoOffset(Stage);
  uint32_t TreeSize = 0;
  // The second word of the tree is its size in bytes, used below to check that the block's head
  // fits.
  if (R->metadata)
    std::memcpy(&TreeSize, reinterpret_cast<const uint8_t *>(R->metadata) + 4,
                4);
  VGPU_ASSERT(R->metadata, "a hardware shader without its metadata tree");
  VGPU_ASSERT(At != 0, "transform feedback from a stage without its block");
  VGPU_ASSERT(uint64_t(At) + TFInfoHeadBytes <= TreeSize,
              "the metadata tree ends before its transform-feedback block");
  Block = reinterpret_cast<uint8_t *>(R->metadata) + At;
  return R;
}

VGLC_METADATA_HWSHADER *
Compiler::exportHWShaderMetadata(VGLC_GLSL_SYMBOLDATA *Symbols, void *,
                                 uint32_t BinningFlag) {
  // The null map makes exportRecord return before it looks for the feedback block, so this base
  // version never writes capture entries.
  uint8_t *Block = nullptr;
  return exportRecord(Symbols, nullptr, BinningFlag, Block);
}

// Outputs is taken by value because it is sorted here. Buffers holds pairs of words, hence the
// halved count. Returns false when an allocation fails, which the callers report as an internal
// error.
bool Compiler::writeFeedbackEntries(uint8_t *Block,
                                    std::vector<FeedbackEntry> Outputs,
                                    const std::vector<uint32_t> &Buffers) {
  std::stable_sort(Outputs.begin(), Outputs.end(),
                   [](const FeedbackEntry &A, const FeedbackEntry &B) {
                     // Orders by slot, then by start component, so the result does not hang on the
                     // order in which the capture map was walked. Components compare unsigned, so
                     // the "none" value comes last within its slot.
                     return A[1] != B[1] ? A[1] < B[1] : A[2] < B[2];
                   });
  auto Place = [&](const uint32_t *Words, size_t Count, uint32_t &Handle) {
    // An empty list is no failure: it gets handle 0 and no memory. Other lists are copied to
    // client memory, and the 32-bit handle stands in for the pointer, which would not fit in one
    // word of the head.
    Handle = 0;
    if (!Count)
      return true;
    void *Copy = clientAllocate(*Ctx, VGLC_MEM_RECORD,
                                uint32_t(Count * sizeof(uint32_t)), 1);
    if (!Copy)
      return false;
    std::memcpy(Copy, Words, Count * sizeof(uint32_t));
    Handle = vgpu::registerClientBlock(Copy);
    return true;
  };
  std::vector<uint32_t> Flat;
  for (const FeedbackEntry &E : Outputs)
    Flat.insert(Flat.end(), E.begin(), E.end());
  uint32_t Head[4] = {uint32_t(Outputs.size()), uint32_t(Buffers.size() / 2),
                      0, 0};
  bool Ok = Place(Flat.data(), Flat.size(), Head[2]) &&
            Place(Buffers.data(), Buffers.size(), Head[3]);
  // Words 1 to 4; word 0 stays the filler's.
  std::memcpy(Block + 4, Head, sizeof(Head));
  return Ok;
}

// Each captured map entry becomes one output entry per slot it covers. Buffers are listed by
// position, the first TFBufferCount of them and at most 4.
VGLC_METADATA_HWSHADER *
ESZCompiler::exportHWShaderMetadata(VGLC_GLSL_SYMBOLDATA *Symbols, void *Map,
                                    uint32_t BinningFlag) {
  uint8_t *Block = nullptr;
  VGLC_METADATA_HWSHADER *R = exportRecord(Symbols, Map, BinningFlag, Block);
  if (!Block)
    return R;
  std::vector<FeedbackEntry> Outputs;
  for (const auto &Item : *static_cast<const CaptureMap *>(Map)) {
    const TransformFeedbackEntry *E = Item.second;
    if (!E || !E->Record)
      continue;
    const VGLC_GLSL_SYMBOL &S = *E->Record;
    uint32_t N = getElementCountLow(S);
    uint32_t Base = lowestSlot(S);
    // Element -1 captures the whole record. Otherwise N shrinks to the slots of one array element:
    // with 6 slots and an array of 3, element 1 covers 2 slots starting at Base + 2. An array size
    // of 0 counts as a single slot.
    if (E->Element != -1) {
      N = S.arraySize ? N / S.arraySize : 1;
      Base += N * uint32_t(E->Element);
    }
    appendElements(Outputs, S, *E, N, Base, TFBufferInfoB);
  }
  std::vector<uint32_t> Buffers;
  for (uint32_t I = 0; I < TFBufferCount && I < 4; ++I)
    Buffers.insert(Buffers.end(), {TFBufferInfoA[I], I});
  if (!writeFeedbackEntries(Block, std::move(Outputs), Buffers))
    reportInternalError("out of memory for the transform-feedback entries");
  return R;
}

// Unlike the GLSL version, it holds clip and cull distances back until the loop ends, because they
// are laid out together, and it lists only buffers that are in use.
VGLC_METADATA_HWSHADER *
VGLCompiler::exportHWShaderMetadata(VGLC_GLSL_SYMBOLDATA *Symbols, void *Map,
                                    uint32_t BinningFlag) {
  uint8_t *Block = nullptr;
  VGLC_METADATA_HWSHADER *R = exportRecord(Symbols, Map, BinningFlag, Block);
  if (!Block)
    return R;
  std::vector<FeedbackEntry> Outputs;
  const TransformFeedbackEntry *Clip = nullptr, *Cull = nullptr;
  for (const auto &Item : *static_cast<const CaptureMap *>(Map)) {
    const TransformFeedbackEntry *E = Item.second;
    if (!E || !E->Record)
      continue;
    if (Item.first().contains("gl_ClipDistance")) {
      Clip = E;
      continue;
    }
    if (Item.first().contains("gl_CullDistance")) {
      Cull = E;
      continue;
    }
    const VGLC_GLSL_SYMBOL &S = *E->Record;
    uint32_t Count = getElementCountLow(S);
    // P is the number of array elements over all dimensions. Skipping 0 and values above Count
    // avoids a division by zero and an N of 0. With 6 slots and P 3, each element has 2 slots, and
    // element 2 starts at Base + 4.
    uint32_t P = E->Extra;
    if (P == 0 || P > Count)
      continue;
    uint32_t N = Count / P;
    uint32_t Base = lowestSlot(S);
    if (E->Element != -1)
      Base += uint32_t(E->Element) * N;
    appendElements(Outputs, S, *E, N, Base, TFBufferInfoB);
  }
  if (Clip || Cull) {
    // The clip record, if there is one, gives the first slot and the buffer for both arrays.
    const TransformFeedbackEntry &Owner = Clip ? *Clip : *Cull;
    uint32_t L = lowestSlot(*Owner.Record);
    uint32_t InfoB = Owner.Buffer < 4 ? TFBufferInfoB[Owner.Buffer] : 0;
    // J runs on from clip to cull, so cull distances fill the components clip leaves free. With 5
    // clip and 2 cull distances, clip takes slot L and component 0 of L + 1, and cull takes
    // components 1 and 2 of L + 1. The byte offsets restart at each array's own offset.
    uint32_t J = 0;
    for (const TransformFeedbackEntry *E : {Clip, Cull}) {
      if (!E)
        continue;
      for (uint32_t I = 0; I < E->Record->arraySize; ++I, ++J)
        Outputs.push_back(
            {InfoB, L + J / 4, J % 4, 1, E->Offset + 4 * I, Owner.Buffer});
    }
  }
  std::vector<uint32_t> Buffers;
  // A buffer with a zero word in TFBufferInfoA is passed over but keeps its index: words {16, 0,
  // 32, 0} with a count of 2 give the pairs (16, 0) and (32, 2).
  for (uint32_t B = 0; B < 4 && Buffers.size() / 2 < TFBufferCount; ++B)
    if (TFBufferInfoA[B])
      Buffers.insert(Buffers.end(), {TFBufferInfoA[B], B});
  if (!writeFeedbackEntries(Block, std::move(Outputs), Buffers))
    reportInternalError("out of memory for the transform-feedback entries");
  return R;
}
