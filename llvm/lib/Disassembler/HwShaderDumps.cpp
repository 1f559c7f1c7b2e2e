//===- HwShaderDumps.cpp - Disassembly and dumps of hardware shaders ------===//
//
// The dumps gather their text in a stream and hand it to the client one
// block at a time; the listing prints its lines itself, one call each.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/Disassembler/HwShaderDumps.h"

#include "llvm/lib/Disassembler/ShaderListing.h"
#include "llvm/lib/VCC/MetadataTool/MetadataTool.h"

#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/Support/raw_ostream.h"

#include <cstring>
#include <vector>

using namespace vcc;

namespace {

// Offsets in a hardware shader's metadata (the common part of every stage)
// and in a patched shader's.
constexpr uint64_t MetadataSizeWord = 4;
constexpr uint64_t HwShaderTypeWord = 28;
constexpr uint64_t HwCBCache = 180;
// Each entry holds a register count in its first word and a slot number at byte 8.
constexpr uint64_t CBCacheEntrySize = 16;
// The full-register count is at this offset and the half-register count in the next word.
constexpr uint64_t PatchedRegisterUsage = 76;
// Slots 0 to 17 are counted as constant buffers, higher ones as compiler definitions.
constexpr uint32_t LastConstBufferSlot = 17;

const char *stageName(uint32_t ShaderType) {
  static const char *const Names[6] = {"VS", "TCS", "TES", "GS", "FS", "CS"};
  return ShaderType < 6 ? Names[ShaderType] : "Unknown shader type";
}

// Carries the client's handle and callback, so that the listing can print straight to the same
// client as the dump blocks.
MetadataToolContext toolContext(void *Handle, HwShaderPrintFn Print) {
  MetadataToolContext C;
  C.CallbackHandle = Handle;
  C.DebugStringCallback = Print;
  C.ApplicationType6 = true;
  return C;
}

// A metadata block in client memory, its size taken from its word 1.
MetadataBlockView metadataBlock(const void *Metadata) {
  // Copied bytewise because client memory may be unaligned. Metadata must not be null; both dump
  // functions check that before they call.
  uint32_t Size = 0;
  std::memcpy(&Size, static_cast<const uint8_t *>(Metadata) + MetadataSizeWord,
              sizeof(Size));
  // The two words read above are inside whatever the block claims.
  return MetadataBlockView(Metadata, Size < 8 ? 8 : Size);
}

uint32_t word(MetadataBlockView View, uint64_t Offset) {
  // Starts at zero so that a read which stores nothing yields 0.
  uint32_t W = 0;
  readMetadataWord(View, Offset, W);
  return W;
}

// The text of a dump, handed to the client block by block.
class TextBlocks {
public:
  TextBlocks(void *Handle, HwShaderPrintFn Print)
      : OS(Buffer), Handle(Handle), Print(Print) {}
  llvm::raw_ostream &stream() { return OS; }
  // Hands the text written since the last block to the client, even when
  // there is none.
  void emit() {
    // The callback takes a C string, so the text is terminated first. The stream writes directly
    // into Buffer and needs no flush, and clearing Buffer starts the next block.
    Buffer.push_back('\0');
    Print(Handle, Buffer.data());
    Buffer.clear();
  }

private:
  // Must stay declared before OS: members are initialized in declaration order and OS binds to
  // this buffer.
  llvm::SmallString<16> Buffer;
  llvm::raw_svector_ostream OS;
  void *Handle;
  HwShaderPrintFn Print;
};

// The instruction words at Code, copied out: a section need not be 4-byte
// aligned.
std::vector<uint32_t> copyWords(const void *Code, uint32_t Count) {
  // Two words per instruction, zero-filled, so a null Code with a nonzero count lists zero words
  // instead of reading memory.
  std::vector<uint32_t> Words(2 * size_t(Count));
  if (Code && Count)
    std::memcpy(Words.data(), Code, 8 * size_t(Count));
  return Words;
}

void listCode(const MetadataToolContext &Tool, const void *Code,
              uint32_t Count, StaticOBJStats *Stats, uint32_t Gen) {
  // The copy has to outlive the call below, which gets only a pointer into it.
  std::vector<uint32_t> Words = copyWords(Code, Count);
  printShaderListing(&Tool, Words.data(), 8 * Count, Stats, Gen);
}

} // namespace

uint32_t vcc::disassembleHWShader(int32_t Family, const void *Code,
                                  uint32_t SizeInBytes, uint32_t Index,
                                  void *ClientHandle, HwShaderPrintFn Print) {
  // Checked before the index, so that the division by 8 below is exact. The message is optional
  // but the result is 0 either way.
  if (SizeInBytes % 8 != 0) {
    if (Print)
      Print(ClientHandle, "HW shader size not multiple of ISA instructions");
    return 0;
  }
  // For 24 bytes the valid indices are 0 to 2; the special value for all instructions is exempt
  // from the range check.
  if (Index != DisassembleAllInstructions && Index >= SizeInBytes / 8) {
    if (Print)
      Print(ClientHandle, "Instruction to be disassembled is out of bound");
    return 0;
  }
  // Families 1 to 3 are used as the generation code unchanged; all others, negative ones included,
  // become 0.
  uint32_t Gen = Family >= 1 && Family <= 3 ? uint32_t(Family) : 0;
  MetadataToolContext Tool = toolContext(ClientHandle, Print);
  if (Index == DisassembleAllInstructions) {
    listCode(Tool, Code, SizeInBytes / 8, nullptr, Gen);
  } else {
    // The offset is computed in size_t, so a large index does not wrap at 32 bits on a 64-bit
    // host.
    listCode(Tool, static_cast<const uint8_t *>(Code) + 8 * size_t(Index), 1,
             nullptr, Gen);
  }
  return 1;
}

void vcc::dumpHWShaderProgram(const void *Metadata, MetadataContext *Context,
                              const void *Code, uint32_t InstructionCount,
                              void *ClientHandle, HwShaderPrintFn Print,
                              uint32_t WithStats) {
  if (!Metadata || !Print)
    return;
  MetadataToolContext Tool = toolContext(ClientHandle, Print);
  MetadataToolContextScope Scope(&Tool);
  TextBlocks Out(ClientHandle, Print);
  llvm::raw_ostream &OS = Out.stream();

  MetadataBlockView Block = metadataBlock(Metadata);
  uint32_t ShaderType = word(Block, HwShaderTypeWord);
  // A type without a layout dumps nothing, but the client still receives an empty block.
  if (const MetadataDescriptor *Layout = hwShaderStageLayout(ShaderType))
    dumpMetadata(OS, &Tool, Layout, Block, "", 0);
  Out.emit();

  const uint8_t *DCB = nullptr;
  ShaderObjectSectionEntry DCBE{};
  // The table is skipped when the low bit of the lookup result is set or the section has no
  // elements.
  if (Context &&
      !(Context->findSection(SECT_DEF_CONST_BUF_TAB, &DCB, &DCBE) & 1) &&
      DCBE.count >= 1) {
    OS << "============ DCB ============\n";
    // An element too short for four words is not read.
    for (uint32_t I = 0; I != DCBE.count && DCBE.elementSize >= 16; ++I) {
      const uint8_t *E = MetadataContext::getSectionElement(DCB, DCBE, I);
      if (!E)
        break;
      for (unsigned W = 0; W != 4; ++W) {
        OS << (W ? " 0x" : "0x");
        OS.write_hex(readObjectWord(E + 4 * W));
      }
      OS << "\n";
    }
    Out.emit();
  }

  OS << "============ HW " << stageName(ShaderType) << " ============\n";
  // Must come before listCode: the listing bypasses this buffer, so a heading still held here
  // would appear after the code.
  Out.emit();

  StaticOBJStats Stats;
  // Without a context the statistics keep their initial values and are still printed when
  // requested.
  if (WithStats && Context)
    computeShaderStats(*Context, Stats);
  const ShaderObjectHeader *H = Context ? Context->getObjectHeader() : nullptr;
  // The generation comes from the object header, or is 1 when there is no context or header.
  listCode(Tool, Code, InstructionCount, nullptr, H ? H->generationCode : 1);
  if (WithStats) {
    // Printed directly while the figures go to the buffer. The order holds because the buffer was
    // emptied before the listing and is emitted last.
    Print(ClientHandle, "============ ShaderStats ============\n");
    printShaderStats(Stats, &OS);
  }
  Out.emit();
}

void vcc::dumpPatchedHWShader(const void *PatchedMetadata,
                              const void *ShaderMetadata,
                              uint32_t GenerationCode, const void *Code,
                              uint32_t InstructionCount, void *ClientHandle,
                              HwShaderPrintFn Print) {
  if (!PatchedMetadata || !ShaderMetadata || !Print)
    return;
  MetadataToolContext Tool = toolContext(ClientHandle, Print);
  MetadataToolContextScope Scope(&Tool);
  TextBlocks Out(ClientHandle, Print);
  llvm::raw_ostream &OS = Out.stream();

  MetadataBlockView Patched = metadataBlock(PatchedMetadata);
  dumpMetadata(OS, &Tool, VCC_METADATA_DESCRIPTOR_PATCHEDHWSHADER, Patched, "",
               0);
  Out.emit();

  MetadataBlockView Shader = metadataBlock(ShaderMetadata);
  OS << "============ Patched HW " << stageName(word(Shader, HwShaderTypeWord))
     << " ============\n";
  Out.emit();

  StaticOBJStats Stats;
  // The listing gets Stats first; the generation and register counts are then set from the
  // arguments and the patched metadata.
  listCode(Tool, Code, InstructionCount, &Stats, GenerationCode);
  Stats.set(stats::FieldGeneration, GenerationCode);
  uint32_t Full = word(Patched, PatchedRegisterUsage);
  uint32_t Half = word(Patched, PatchedRegisterUsage + 4);
  // Rounds components up to whole four-component registers: 5 gives 2, and 0 stays 0.
  Stats.set(stats::resourceField(stats::RFullRegisters), (Full + 3) / 4);
  Stats.set(stats::resourceField(stats::RHalfRegisters), (Half + 3) / 4);
  Print(ClientHandle, "============ ShaderStats ============\n");

  uint32_t Entries = word(Shader, HwCBCache);
  // The table's byte offset within the same block; zero means there is no table and skips the
  // loop.
  uint32_t At = word(Shader, HwCBCache + 4);
  // Entries outside the block are not read.
  for (uint32_t I = 0; At && I != Entries; ++I) {
    // Computed in 64 bits so that a large offset or count cannot wrap back into the block. With At
    // at 400, entry 2 starts at 432.
    uint64_t E = uint64_t(At) + I * CBCacheEntrySize;
    if (!Shader.contains(E, CBCacheEntrySize))
      break;
    uint32_t Regs = word(Shader, E);
    uint32_t Slot = word(Shader, E + 8);
    // The register count goes to one of two totals by slot: 17 still adds to constant buffers, 18
    // to compiler definitions.
    Stats.add(stats::resourceField(Slot <= LastConstBufferSlot
                                       ? stats::RConstBuffers
                                       : stats::RCompilerDefs),
              Regs);
  }
  printShaderStats(Stats, &OS);
  Out.emit();
}
