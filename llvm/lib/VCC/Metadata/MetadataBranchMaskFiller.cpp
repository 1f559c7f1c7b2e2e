//===- MetadataBranchMaskFiller.cpp - The constant branch-mask record -----===//
//
// The expressions from which the driver computes the constant-branch mask:
// one per branch condition on a constant-buffer value.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"

#include "llvm/lib/VCC/Metadata/MetadataSchema.h"

#include <cstring>

namespace vcc {

namespace {

// The driver's comparison for an object's operation code.
uint32_t branchMaskOperation(uint32_t Code) {
  if (Code <= 1 || (Code >= 16 && Code <= 31))
    return Code;
  return 0xFFFFFFFFu;
}

} // namespace

uint32_t fillBooleanCFMaskInfo(MetadataContext &Ctx,
                               const MetadataDescriptor &Entry, uint8_t *Record,
                               uint32_t, MetadataFixupList &Local) {
  std::memset(Record, 0, 8);
  const ShaderObjectHeader *H = Ctx.getObjectHeader();
  uint32_t Limit = H && H->generationCode >= 2 ? 32 : 0;
  const uint8_t *Data;
  ShaderObjectSectionEntry Table;
  uint32_t Status = Ctx.findSection(SECT_BOOL_CF_MASKS, &Data, &Table);
  if (Status & 1)
    return Status;
  llvm::SmallVector<uint8_t, 5 * 4 * 8> Own;
  for (uint32_t I = 0; I != Table.count; ++I) {
    const uint8_t *E = MetadataContext::getSectionElement(Data, Table, I);
    if (!E || Table.elementSize < 20) {
      Ctx.report("Inconsistent object data found.\n");
      return Status | MetadataMajorMismatch;
    }
    uint32_t W[5];
    for (unsigned K = 0; K != 5; ++K)
      W[K] = readObjectWord(E + 4 * K);
    if (W[0] >= Limit) {
      Ctx.report("Unexpectedly high cf mask index.\n");
      return Status | MetadataInvalidInput;
    }
    W[4] = branchMaskOperation(W[4]);
    uint8_t B[20];
    for (unsigned K = 0; K != 5; ++K)
      writeObjectWord(B + 4 * K, W[K]);
    Own.append(B, B + 20);
  }
  uint32_t Declared = findElementRecordSize(
      Ctx, Entry,
      uint32_t(MetadataRecordId::ORVANE_BOOLEAN_CONSTANT_EXPRESSION));
  if (!Declared)
    return Status | MetadataInvalidInput;
  writeObjectWord(Record, Table.count);
  return Status | writeElementArray(Ctx, Own.data(), 20, Table.count, Declared,
                                    Record + 4, Local);
}

} // namespace vcc
