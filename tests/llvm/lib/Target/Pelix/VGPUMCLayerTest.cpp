//===- VGPUMCLayerTest.cpp - Assembly information, emitter, back end ------===//

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUTargetDesc.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCAssembler.h"
#include "llvm/MC/MCAsmInfo.h"
#include "llvm/MC/MCCodeEmitter.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCELFObjectWriter.h"
#include "llvm/MC/MCFixup.h"
#include "llvm/MC/MCFixupKindInfo.h"
#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCInstrInfo.h"
#include "llvm/MC/MCObjectFileInfo.h"
#include "llvm/MC/MCObjectWriter.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCStreamer.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/MCTargetOptions.h"
#include "llvm/MC/MCValue.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Object/ELFObjectFile.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

using namespace llvm;

namespace {

// Checks the pieces of the VGPU machine-code layer one by one, then all together by writing a
// small ELF object in memory and reading it back. Tests build an MCParts for the triple they need,
// which gets its descriptions through the registered Target. Where a test also needs an MCContext,
// that context keeps raw pointers to the parts, so the MCParts is declared first and destroyed
// last. The code emitter test and the object test agree on the size of an instruction: two of them
// fill 16 bytes.
struct MCParts {
  std::unique_ptr<MCRegisterInfo> MRI;
  std::unique_ptr<MCAsmInfo> MAI;
  std::unique_ptr<MCInstrInfo> MII;
  std::unique_ptr<MCSubtargetInfo> STI;

  explicit MCParts(const char *TripleText) {
    // Runs before the create calls because they dispatch through hooks stored in the Target and
    // return null for a hook that is not set. It runs again for each MCParts, so it has to bear
    // repeated calls.
    initializeVGPUTarget();
    const Target &T = getTheVGPUTarget();
    MRI.reset(T.createMCRegInfo(TripleText));
    MAI.reset(T.createMCAsmInfo(*MRI, TripleText, MCTargetOptions()));
    MII.reset(T.createMCInstrInfo());
    STI.reset(T.createMCSubtargetInfo(TripleText, "mk4", ""));
  }
};

TEST(VGPUMCLayer, AssemblyInformation) {
  struct Case {
    const char *Triple;
    // The size does not follow from the 64 in the name: mk3_64 has 8-byte code pointers, mk4_64
    // has 4-byte ones.
    unsigned PointerSize;
  } Cases[] = {{"mk3_64", 8}, {"mk3_64-unknown-linux", 8}, {"mk4_64", 4}, {"vgpu", 4}};
  for (const Case &C : Cases) {
    MCParts P(C.Triple);
    ASSERT_TRUE(P.MAI);
    EXPECT_EQ(P.MAI->getCodePointerSize(), C.PointerSize) << C.Triple;
    EXPECT_STREQ(P.MAI->getCommentString().data(), ";");
    EXPECT_EQ(P.MAI->getPrivateGlobalPrefix(), ".L");
    EXPECT_STREQ(P.MAI->getCode16Directive(), ".code\t16");
    // Null means there is no 64-bit data directive; LLVM's text streamer then splits such a
    // constant into smaller ones.
    EXPECT_EQ(P.MAI->getData64bitsDirective(), nullptr);
    // False means alignment operands are written as powers of two, so 16 bytes is written as 4.
    EXPECT_FALSE(P.MAI->getAlignmentIsInBytes());
    EXPECT_STREQ(P.MAI->getWeakRefDirective(), "\t.weak\t");
    EXPECT_TRUE(P.MAI->doesSupportDebugInformation());
    EXPECT_STREQ(P.MAI->getSeparatorString(), ";");
  }
}

TEST(VGPUMCLayer, DescriptionsAndPrinter) {
  MCParts P("mk4kv1-unknown-unknown");
  EXPECT_EQ(P.MII->getNumOpcodes(), unsigned(VGPU::INSTRUCTION_LIST_END));
  EXPECT_EQ(P.MII->getName(VGPU::FADDar), "FADDar");
  // The sum is 8926 and includes register number 0, which LLVM reserves for no register.
  EXPECT_EQ(P.MRI->getNumRegs(), 734u + 2 * 4096u);
  EXPECT_EQ(P.MRI->getRARegister(), unsigned(VGPU::HW_WIID));
  // The number is checked in both directions, so the two lookup tables must agree; false selects
  // the debug numbering rather than the exception-handling one.
  EXPECT_EQ(P.MRI->getDwarfRegNum(VGPU::HW_A1, false), 0x3006);
  EXPECT_EQ(P.MRI->getLLVMRegNum(0x3006, false), std::optional<MCRegister>(VGPU::HW_A1));
  EXPECT_TRUE(P.STI->checkFeatures("+SinglePoolRegFile"));
  EXPECT_EQ(getTheVGPUTarget().createMCInstPrinter(Triple("vgpu"), 1, *P.MAI,
                                                   *P.MII, *P.MRI),
            nullptr);
}

TEST(VGPUMCLayer, CodeEmitterWritesZeroWords) {
  MCParts P("mk4kv1-unknown-unknown");
  Triple TT("mk4kv1-unknown-unknown");
  MCContext Ctx(TT, P.MAI.get(), P.MRI.get(), P.STI.get());
  std::unique_ptr<MCCodeEmitter> CE(
      getTheVGPUTarget().createMCCodeEmitter(*P.MII, Ctx));
  SmallVector<char, 16> Bytes;
  SmallVector<MCFixup, 1> Fixups;
  MCInst I;
  I.setOpcode(VGPU::NOP);
  CE->encodeInstruction(I, Bytes, Fixups, *P.STI);
  I.setOpcode(VGPU::FADDrr);
  CE->encodeInstruction(I, Bytes, Fixups, *P.STI);
  // encodeInstruction appends, so Bytes holds both results. FADDrr, given no operands, comes out
  // as the same eight zero bytes as NOP.
  EXPECT_EQ(std::string(Bytes.begin(), Bytes.end()), std::string(16, '\0'));
  EXPECT_TRUE(Fixups.empty());
}

TEST(VGPUMCLayer, BackEndFixupsAndOSABI) {
  struct Case {
    const char *Triple;
    uint8_t OSABI;
  } Cases[] = {{"mk4-unknown-freebsd", 9}, {"mk4-unknown-linux", 3},
               {"mk4-unknown-unknown", 0}, {"mk4-mobile-win32", 0}};
  for (const Case &C : Cases)
    EXPECT_EQ(getVGPUELFOSABI(Triple(C.Triple)), C.OSABI) << C.Triple;

  std::unique_ptr<MCAsmBackend> B(createVGPUAsmBackendFor(3));
  EXPECT_EQ(B->getNumFixupKinds(), 4u);
  const MCFixupKindInfo &Info = B->getFixupKindInfo(FK_Data_4);
  EXPECT_EQ(Info.Name, nullptr);
  EXPECT_EQ(Info.TargetSize, 0u);
  // Byte 7 starts non-zero to show what applyFixup does with bits already in the data.
  char Data[8] = {0, 0, 0, 0, 0, 0, 0, char(0x80)};
  MCFixup F = MCFixup::create(4, nullptr, FK_Data_4);
  MCParts P("mk4kv1-unknown-unknown");
  Triple TT("mk4kv1-unknown-unknown");
  MCContext Ctx(TT, P.MAI.get(), P.MRI.get(), P.STI.get());
  // Only fills the assembler parameter: without back end, emitter or writer, it offers applyFixup
  // none of them.
  MCAssembler Asm(Ctx, nullptr, nullptr, nullptr);
  B->applyFixup(Asm, F, MCValue(), Data, 0, true, nullptr);
  EXPECT_EQ(std::string(Data, 8), std::string("\0\0\0\0\0\0\0\x80", 8));
  B->applyFixup(Asm, F, MCValue(), Data, 0x102, true, nullptr);
  // 0x102 at offset 4 lands little-endian as 02 01 00, while the 0x80 already in byte 7 survives;
  // a plain four-byte store would clear it. The explicit length 8 is needed because the literal
  // contains zero bytes.
  EXPECT_EQ(std::string(Data, 8), std::string("\0\0\0\0\x02\x01\0\x80", 8));
  std::string Nops;
  raw_string_ostream OS(Nops);
  // Padding of 12 bytes is reported as done although nothing is written.
  EXPECT_TRUE(B->writeNopData(OS, 12, nullptr));
  EXPECT_TRUE(OS.str().empty());
  MCInst I;
  EXPECT_FALSE(B->mayNeedRelaxation(I, *P.STI));
}

TEST(VGPUMCLayer, ObjectFromTheELFStreamer) {
  MCParts P("mk4kv1-unknown-linux");
  Triple TT("mk4kv1-unknown-linux");
  const Target &T = getTheVGPUTarget();
  MCContext Ctx(TT, P.MAI.get(), P.MRI.get(), P.STI.get());
  std::unique_ptr<MCObjectFileInfo> MOFI(
      T.createMCObjectFileInfo(Ctx, /*PIC=*/false));
  Ctx.setObjectFileInfo(MOFI.get());
  SmallString<256> Buffer;
  raw_svector_ostream OS(Buffer);
  std::unique_ptr<MCAsmBackend> MAB(
      T.createMCAsmBackend(*P.STI, *P.MRI, MCTargetOptions()));
  ASSERT_TRUE(MAB);
  // The writer must be made before MAB is moved into the streamer below, which leaves MAB null.
  std::unique_ptr<MCObjectWriter> OW = MAB->createObjectWriter(OS);
  std::unique_ptr<MCStreamer> S(T.createMCObjectStreamer(
      TT, Ctx, std::move(MAB), std::move(OW),
      std::unique_ptr<MCCodeEmitter>(T.createMCCodeEmitter(*P.MII, Ctx)),
      *P.STI));
  ASSERT_TRUE(S);
  S->initSections(false, *P.STI);
  S->switchSection(MOFI->getTextSection());
  MCInst I;
  I.setOpcode(VGPU::NOP);
  S->emitInstruction(I, *P.STI);
  S->emitInstruction(I, *P.STI);
  // The object is written out here, so Buffer is complete only after this call. The stream writes
  // straight into Buffer and needs no flush.
  S->finish();

  Expected<std::unique_ptr<object::ObjectFile>> Obj =
      object::ObjectFile::createObjectFile(
          MemoryBufferRef(StringRef(Buffer.data(), Buffer.size()), "vgpu.o"));
  ASSERT_TRUE(bool(Obj)) << toString(Obj.takeError());
  // The cast succeeds only for a 32-bit little-endian file, so it also checks the object's class
  // and byte order.
  auto *Elf = dyn_cast<object::ELF32LEObjectFile>(Obj->get());
  ASSERT_TRUE(Elf);
  EXPECT_EQ(Elf->getELFFile().getHeader().e_machine, 201u);
  EXPECT_EQ(Elf->getELFFile().getHeader().e_ident[ELF::EI_CLASS], ELF::ELFCLASS32);
  EXPECT_EQ(Elf->getELFFile().getHeader().e_ident[ELF::EI_OSABI], 3u);
  bool SawText = false;
  for (const object::SectionRef &Sec : Elf->sections()) {
    Expected<StringRef> Name = Sec.getName();
    if (Name && *Name == ".text") {
      SawText = true;
      // Two NOPs of 8 bytes each, with no padding after them.
      EXPECT_EQ(Sec.getSize(), 16u);
    }
  }
  // Without this the loop would pass unnoticed on an object that has no .text section.
  EXPECT_TRUE(SawText);
}

} // namespace
