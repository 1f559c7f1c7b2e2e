//===- VGPUAsmBackend.cpp - Assembly back end and ELF object writer -------===//
//
// ELF32, machine 201, the triple's OS/ABI byte, no relocation addends; every
// relocation is of type 0. A resolved fixup ORs the low 32 bits of its value
// into the four bytes at its offset.
//
//===----------------------------------------------------------------------===//

#include "MCTargetDesc/VGPUMCTargetDesc.h"

#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCELFObjectWriter.h"
#include "llvm/MC/MCFixup.h"
#include "llvm/MC/MCFixupKindInfo.h"
#include "llvm/MC/MCObjectWriter.h"
#include "llvm/TargetParser/Triple.h"

using namespace llvm;

namespace {

// Gives the assembler its ELF object support for this target. A factory builds the backend for one
// OS/ABI byte, and the backend passes that byte to the object writer it creates, so the byte
// chosen from the triple ends up in the file. Fixups are patched straight into bytes that are
// already encoded, and no instruction is reported as needing relaxation.
constexpr uint16_t VGPUELFMachine = 201;

class VGPUELFObjectWriter : public MCELFObjectTargetWriter {
public:
  explicit VGPUELFObjectWriter(uint8_t OSABI)
      : MCELFObjectTargetWriter(/*Is64Bit=*/false, OSABI, VGPUELFMachine,
                                /*HasRelocationAddend=*/false) {}

protected:
  unsigned getRelocType(MCContext &, const MCValue &, const MCFixup &,
                        bool) const override {
    return 0;
  }
};

class VGPUAsmBackend : public MCAsmBackend {
  uint8_t OSABI;

public:
  explicit VGPUAsmBackend(uint8_t OSABI)
      : MCAsmBackend(llvm::endianness::little), OSABI(OSABI) {}

  std::unique_ptr<MCObjectTargetWriter>
  createObjectTargetWriter() const override {
    return createVGPUELFObjectWriter(OSABI);
  }

  unsigned getNumFixupKinds() const override { return 4; }

  const MCFixupKindInfo &getFixupKindInfo(MCFixupKind) const override {
    // The kinds share this one descriptor, with no name and a zero offset, size and flags, so
    // where a patch lands depends on the fixup's own offset. It is static because a reference to
    // it is returned.
    static const MCFixupKindInfo None = {nullptr, 0, 0, 0};
    return None;
  }

  void applyFixup(const MCAssembler &, const MCFixup &Fixup, const MCValue &,
                  MutableArrayRef<char> Data, uint64_t Value, bool,
                  const MCSubtargetInfo *) const override {
    if (Value == 0)
      return;
    unsigned Offset = Fixup.getOffset();
    // The bytes go in little-endian order: a value of 0x1234 ORs 0x34 into the first byte and 0x12
    // into the second. OR can only set bits, so the encoder must leave the field zero. The size
    // test stops the patch at the end of the data.
    for (unsigned I = 0; I != 4 && Offset + I < Data.size(); ++I)
      Data[Offset + I] |= char((Value >> (8 * I)) & 0xFF);
  }

  bool mayNeedRelaxation(const MCInst &, const MCSubtargetInfo &) const override {
    return false;
  }

  bool fixupNeedsRelaxation(const MCFixup &, uint64_t) const override {
    return false;
  }

  void relaxInstruction(MCInst &, const MCSubtargetInfo &) const override {}

  bool writeNopData(raw_ostream &, uint64_t, const MCSubtargetInfo *) const override {
    return true;
  }
};

} // namespace

std::unique_ptr<MCObjectTargetWriter>
llvm::createVGPUELFObjectWriter(uint8_t OSABI) {
  return std::make_unique<VGPUELFObjectWriter>(OSABI);
}

// The results are the ELF values ELFOSABI_FREEBSD, ELFOSABI_GNU and, for other systems,
// ELFOSABI_NONE.
uint8_t llvm::getVGPUELFOSABI(const Triple &TT) {
  switch (TT.getOS()) {
  case Triple::FreeBSD:
    return 9;
  case Triple::Linux:
    return 3;
  default:
    return 0;
  }
}

// The caller owns the returned object.
MCAsmBackend *llvm::createVGPUAsmBackendFor(uint8_t OSABI) {
  return new VGPUAsmBackend(OSABI);
}
