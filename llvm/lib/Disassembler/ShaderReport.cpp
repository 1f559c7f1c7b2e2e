//===- ShaderReport.cpp - Report of one compiled object -------------------===//

#include "llvm/lib/Disassembler/ShaderReport.h"

#include "llvm/lib/Disassembler/ShaderListing.h"

#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"

#include "llvm/Support/raw_ostream.h"

#include <string>
#include <vector>

using namespace vcc;

// Writes a compiled object as tagged text: a table of four-word constants, the instruction
// listing, then the statistics. The object's bytes go into a local context; its header gives the
// stage and the generation, and section lookups give the rest. Without a header or usable shader
// information nothing is written, while a missing or empty constant table only drops its own
// element. Without code, the listing and the statistics are both left out.
static const char *stageName(uint32_t ShaderType) {
  static const char *const Names[6] = {"VS", "FS", "CS", "GS", "TCS", "TES"};
  return ShaderType < 6 ? Names[ShaderType] : "Unknown shader type";
}

void vcc::writeShaderReport(llvm::raw_ostream &OS,
                            const MetadataObjectRecord *Object) {
  if (!Object)
    return;
  MetadataContext Ctx;
  Ctx.setObject(Object->Data, Object->Size);
  const ShaderObjectHeader *H = Ctx.getObjectHeader();
  if (!H)
    return;
  uint32_t Gen = H->generationCode;
  std::string Name = stageName(H->shaderType);
  const uint8_t *Info = nullptr;
  if (Ctx.findSection(SECT_SHADER_INFO, &Info) & 1)
    return;
  ShaderObjectSectionEntry InfoE;
  Ctx.findSection(SECT_SHADER_INFO, &Info, &InfoE);
  // The flag word read below fills bytes 32 to 35 of the element, hence the minimum of 36.
  if (InfoE.elementSize < 36)
    return;
  // With bit 6 set, "VS" becomes "BINNINGVS" in all three elements.
  if (readObjectWord(Info + 32) & (1u << 6))
    Name = "BINNING" + Name;

  const uint8_t *DCB = nullptr;
  ShaderObjectSectionEntry DCBE;
  if (!(Ctx.findSection(SECT_DEF_CONST_BUF_TAB, &DCB, &DCBE) & 1) &&
      DCBE.count && DCBE.elementSize >= 16) {
    OS << "\n<dcb result=\"" << Name << "\">\n";
    for (uint32_t I = 0; I != DCBE.count; ++I) {
      const uint8_t *E = MetadataContext::getSectionElement(DCB, DCBE, I);
      // Ends the rows early; the closing tag is still written.
      if (!E)
        break;
      for (unsigned W = 0; W != 4; ++W) {
        OS << (W ? " 0x" : "0x");
        OS.write_hex(readObjectWord(E + 4 * W));
      }
      OS << "\n";
    }
    OS << "</dcb>\n";
  }

  const uint8_t *Code = nullptr;
  ShaderObjectSectionEntry CodeE;
  if ((Ctx.findSection(SECT_SHADER_CODE, &Code, &CodeE) & 1) || !CodeE.count ||
      CodeE.elementSize < 8)
    return;
  OS << "\n<asm result=\"" << Name << "\">\n";
  StaticOBJStats Stats;
  computeShaderStats(Ctx, Stats);
  // The words are copied out: the section need not be 4-byte aligned.
  std::vector<uint32_t> Words(2 * size_t(CodeE.count));
  for (uint32_t I = 0; I != CodeE.count; ++I) {
    const uint8_t *E = MetadataContext::getSectionElement(Code, CodeE, I);
    Words[2 * I] = readObjectWord(E);
    Words[2 * I + 1] = readObjectWord(E + 4);
  }
  // Two words per instruction make this the byte count: 3 instructions give 6 words and 24 bytes.
  // The statistics were already computed from the context, so the listing gets null for them.
  printShaderListingToStream(OS, Words.data(), uint32_t(8 * Words.size() / 2),
                             nullptr, Gen);
  OS << "</asm>\n";
  OS << "\n<asmstats result=\"" << Name << "\">";
  printShaderStats(Stats, &OS);
  OS << "</asmstats>\n";
}
