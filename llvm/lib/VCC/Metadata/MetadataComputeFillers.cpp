//===- MetadataComputeFillers.cpp - Compute records and common inputs -----===//
#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"

#include <cstring>

namespace vcc {

namespace {

void putWord(uint8_t *At, uint32_t V) { std::memcpy(At, &V, 4); }
uint32_t w(const uint8_t *Element, unsigned I) {
  return readObjectWord(Element + 4 * I);
}

constexpr uint32_t CsInfoBytes = 15 * 4;
constexpr uint32_t ShaderInfoBytes = 11 * 4;

uint32_t readCsAndShaderInfo(MetadataContext &Ctx, const uint8_t *&Cs,
                             const uint8_t *&Info) {
  uint32_t Status = readSingleElement(Ctx, SECT_CS_INFO, CsInfoBytes, Cs);
  if (Status & 1)
    return Status;
  return Status | readSingleElement(Ctx, SECT_SHADER_INFO, ShaderInfoBytes,
                                    Info);
}

} // namespace

uint32_t fillCSInputs(MetadataContext &Ctx, const MetadataDescriptor &,
                      uint8_t *Record, uint32_t, MetadataFixupList &) {
  const uint8_t *Cs, *Info;
  uint32_t Status = readCsAndShaderInfo(Ctx, Cs, Info);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 24);
  uint64_t Registers = (w(Info, 8) >> 9) & 1
                           ? uint64_t(w(Info, 9)) + w(Info, 10)
                           : 4 * (uint64_t(w(Info, 3)) + w(Info, 4));
  putWord(Record + 0, Registers ? w(Cs, 5) : 252);
  putWord(Record + 4, w(Cs, 9));
  putWord(Record + 8, w(Cs, 4));
  putWord(Record + 12, w(Cs, 6));
  putWord(Record + 16, w(Cs, 3));
  putWord(Record + 20, w(Cs, 14));
  return Status;
}

uint32_t fillCSDesc(MetadataContext &Ctx, const MetadataDescriptor &,
                    uint8_t *Record, uint32_t, MetadataFixupList &) {
  const uint8_t *Cs, *Info;
  uint32_t Status = readCsAndShaderInfo(Ctx, Cs, Info);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 24);
  putWord(Record + 0,
          (w(Cs, 8) & 3) | ((w(Info, 8) >> 10) & 1) << 2);
  putWord(Record + 4, w(Cs, 7));
  putWord(Record + 8, w(Cs, 2) >= 2 ? 3 : w(Cs, 1) > 1 ? 2 : 1);
  for (unsigned I = 0; I != 3; ++I)
    putWord(Record + 12 + 4 * I, w(Cs, I));
  return Status;
}

uint32_t fillCSInputsV2(MetadataContext &Ctx, const MetadataDescriptor &,
                        uint8_t *Record, uint32_t, MetadataFixupList &) {
  const uint8_t *Cs, *Regs;
  uint32_t Status = readSingleElement(Ctx, SECT_CS_INFO, CsInfoBytes, Cs);
  if (Status & 1)
    return Status;
  Status |= readSingleElement(Ctx, SECT_CS_INPUT_REGS, 4 * 4, Regs);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 20);
  uint32_t Needs = w(Regs, 0);
  putWord(Record, (w(Cs, 13) & 1) | (Needs & 7) << 1);
  putWord(Record + 4, w(Cs, 5));
  for (unsigned I = 0; I != 3; ++I)
    if ((Needs >> I) & 1)
      putWord(Record + 8 + 4 * I, w(Regs, 1 + I));
  return Status;
}

uint32_t fillCommonInputs(MetadataContext &Ctx, const MetadataDescriptor &,
                          uint8_t *Record, uint32_t, MetadataFixupList &) {
  const uint8_t *Time;
  uint32_t Status =
      findSingleSymbol(Ctx, SECT_RESOURCE_SYM_TAB, 213, Time, nullptr);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 8);
  if (!Time)
    return Status;
  uint32_t W[42];
  for (unsigned I = 0; I != 42; ++I)
    W[I] = readObjectWord(Time + 4 * I);
  putWord(Record, 1);
  if (Ctx.strictValidation && W[22] == 1) {
    Ctx.report("Expected full precision type for symbol, error in "
               "compiler-generated metadata.\n");
    return Status | MetadataInvalidInput;
  }
  putWord(Record + 4, symbolRegisterId(W, true) / 4);
  return Status;
}

} // namespace vcc
