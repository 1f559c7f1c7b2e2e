//===- IRShaderBinary.h - The IR-shader binary container -------*- C++ -*-===//
//
// The binary that an IR shader carries so that the driver can cache it and
// hand it back: an 80-byte header, a table of 32-byte section entries and
// the section data, all little-endian and unaligned. Three forms: the module
// form (bitcode, the GLSL symbol records and their strings), the source form
// (the source text and the entry-point name) and the syntax-tree form (a
// stored syntax tree; it has no checksum and the loader refuses it).
//
// Writers build the binary field by field; the loader checks the header,
// size, version hash and checksum, and then every offset, count and length
// against the binary before it reads anything behind them.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_IRSHADERBINARY_H
#define GL_CORE_IRSHADERBINARY_H

#include "llvm/VGPU/VGPUCommon.h"

#include "vglc/vglc.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace llvm {
class Module;
} // namespace llvm

namespace vglc {

class Context;

constexpr uint32_t IRShaderModuleMagic = 0xBCBCBCBCu;
constexpr uint32_t IRShaderSourceMagic = 0xABCDABCDu;
constexpr uint16_t BinaryFormatVersion = 11;
constexpr uint32_t BinaryFormatWord = 0x00130064u;
constexpr uint32_t BinaryHeaderWord32 = 31;
constexpr uint32_t BinaryHeaderSize = 80;
constexpr uint32_t BinarySectionEntrySize = 32;
constexpr uint32_t BlobBinaryHeaderSize = 48;
// Stored symbol records: 25 words; block-member and description slots.
constexpr uint32_t StoredSymbolSize = 100;
constexpr uint32_t StoredBlockMemberSize = 32;
constexpr uint32_t StoredDescriptionSize = 16;
// The two count blocks in front of the stored records.
constexpr uint32_t StoredCountsSize = 2 * 4 * VGLC_NUM_SYMBOL_KINDS;

// Header fields (byte offsets).
enum BinaryHeaderField : uint32_t {
  BhMagic = 0,
  BhVersion = 4,
  BhVersionHigh = 6,
  BhSectionCount = 8,
  BhSectionTable = 12,
  BhFormatWord = 16,
  BhKindWord = 20,
  BhTotalSize = 24,
  BhCheckedSize = 28,
  BhWord32 = 32,
  BhChecksum = 36,
  BhWord40 = 40,
  BhVersionHash = 44,
  BhStage = 48,
};

// Section entry fields (byte offsets inside an entry).
enum BinarySectionField : uint32_t {
  BsType = 0,
  BsOffset = 4,
  BsSize = 8,
  BsCount = 12,
  BsRelated = 16,
};

enum BinarySectionType : uint32_t {
  SectionBitcode = 0,
  SectionSource = 1,
  SectionHwObject = 2,
  SectionDriverData = 3,
  SectionSymbolData = 4,
  SectionStringData = 5,
  SectionStageInfo = 6,
  SectionSyntaxTree = 9,
  SectionInfoLogRef = 10,
  SectionProgramObject = 11,
};

// The build's version label; binaries of another label are refused.
extern const char *const BinaryVersionLabel;

// h = ((h ^ c) << 7) | (h >> 25) over the bytes, from Seed.
uint32_t hashBinaryBytes(const void *Data, size_t Size, uint32_t Seed = 0);
uint32_t getBinaryVersionHash();
// The checksum of a binary: every byte, with the checksum word read as 0.
uint32_t computeBinaryChecksum(const void *Binary, uint32_t Size);

// The size of a symbol's string slot: NUL included, rounded to 8 with room.
inline uint32_t getStringSlotSize(size_t Length) {
  return static_cast<uint32_t>((Length + 8) & ~size_t(7));
}
// The room reserved for an array-size list of Count entries.
inline uint32_t getArrayListRoom(uint32_t Count) {
  return ((4 * (Count & 255)) + 8) & ~4u;
}

// Writes the module form for Record's symbol data. Takes *Module (which
// becomes null) and hands it with its bitcode to the context's module cache
// under Stage. Stores the binary and its size in record words 58 and 59.
// Null when the allocation fails (the module then stays with the caller).
void *writeIRShaderBinary(uint32_t Stage, llvm::Module **Module,
                          VGLC_METADATA_IRSHADER *Record, Context *Ctx);
// Writes the source form (the stage from record word 0) and stores it in the
// record like writeIRShaderBinary.
void *writeIRShaderSourceBinary(const char *Source, uint32_t Length,
                                const char *EntryPoint,
                                VGLC_METADATA_IRSHADER *Record, Context *Ctx);

struct SyntaxTreeBlobRef {
  const void *Data;
  uint32_t Size;
};
// Writes the syntax-tree form; its size (48 + the blob's) goes to *Size when
// asked for. The caller stores it in the record.
void *writeIRShaderBlobBinary(SyntaxTreeBlobRef Blob, Context *Ctx,
                              uint32_t *Size = nullptr);

// Writes a symbol's strings and array-size list at Offset (Room bytes left)
// and their offsets into the stored record at RecordOffset; returns the next
// free offset.
uint32_t writeSymbolStrings(uint8_t *Binary, uint32_t Offset, uint32_t Room,
                            const VGLC_GLSL_SYMBOL *Symbol,
                            uint32_t RecordOffset);

// The stored form of one shader's GLSL symbol data, shared by the IR-shader
// and the program binary: the active counts (and, in the IR-shader binary,
// the allocated counts), the records, their block-member and description
// slots, and later the strings. Records hold offsets from the start of the
// binary.
class StoredSymbolBlock {
public:
  StoredSymbolBlock(const VGLC_GLSL_SYMBOLDATA &Data, bool WithAllocated);
  uint32_t count() const { return uint32_t(Order.size()); }
  // Bytes of the counts, records and slots.
  uint64_t size() const;
  // Bytes reserved for the strings and array-size lists.
  uint64_t stringRoom() const { return Strings; }
  // Writes counts, records and slots at At of a binary of Total bytes.
  void writeRecords(uint8_t *Binary, uint32_t Total, uint32_t At);
  // Writes the strings from At; returns the next free offset.
  uint32_t writeStrings(uint8_t *Binary, uint32_t Total, uint32_t At) const;
  // Turns the symbol references of the block-member slots into offsets.
  void writeMemberLinks(uint8_t *Binary, uint32_t Total) const;

private:
  const VGLC_GLSL_SYMBOLDATA &Data;
  bool WithAllocated;
  std::vector<const VGLC_GLSL_SYMBOL *> Order;
  uint64_t Strings = 0;
  uint32_t RecordsAt = 0;
};

// Records of a stored symbol block decoded in host memory: strings point into
// the binary, the rest into this store.
struct DecodedSymbols {
  std::vector<VGLC_GLSL_SYMBOL> Arrays[VGLC_NUM_SYMBOL_KINDS];
  std::deque<VGLC_GLSL_BLOCK_MEMBER> Members;
  std::deque<VGLC_GLSL_SYMBOL_DESCRIPTION> Descriptions;
  std::deque<std::vector<uint32_t>> Lists;
};

// Checks the stored block of Count records at Offset of Binary against the
// binary (Store null), or decodes it into Out over Store. Without allocated
// counts the active counts serve for both.
bool decodeStoredSymbols(const void *Binary, uint32_t Size, uint32_t Offset,
                         uint32_t RecordSize, uint32_t Count,
                         bool WithAllocated, DecodedSymbols *Store,
                         VGLC_GLSL_SYMBOLDATA &Out);

// Reads an IR-shader binary back into a new IR-shader record (result word
// 0). Clears both result words first; 0 on success, 1 for a binary that is
// refused or when memory runs out. The second buffer is not read.
unsigned loadIRShaderBinary(Context *Ctx, const void *Binary, uint32_t Size,
                            const void *SecondBuffer, uint32_t SecondSize,
                            VGLC_COMPILETOIR_RESULT *Result);

// Rebuilds the stage module of an IR-shader binary of Size bytes at link
// time. Walks the sections in order: a syntax-tree entry is generated again
// (replacing the module held before); the first bitcode entry ends the walk
// with the cached module when its bitcode matches, else the bitcode parsed in
// the context's LLVM context. *Module is replaced (the old one deleted); it
// stays null when nothing could be built.
void rebuildModuleFromIRShader(const void *Binary, uint32_t Size, Context *Ctx,
                               llvm::Module **Module, uint32_t Stage);

// Why an IR shader handed to a link cannot be what its record says, or an
// empty string: a binary shorter than its header or of no known form, a
// stage word other than Stage, or active counts of Symbols above those of the
// binary's stored symbol block (records the record's arrays do not hold).
std::string describeLinkBinaryProblem(const void *Binary, uint32_t Size,
                                      uint32_t Stage,
                                      const VGLC_GLSL_SYMBOLDATA &Symbols);

// True when Count < 2 or every binary has the format word of the first.
bool haveSameBinaryFormat(const void *const *Binaries, uint32_t Count);

// The data of the section of Type in a hardware-shader object of Size bytes
// (a sorted table of 20-byte entries: table offset in header word 5, entry
// count in word 6), or null when there is none or it lies outside the
// object.
const void *findObjectSection(const void *Object, uint32_t Size, uint32_t Type);

} // namespace vglc

#endif // GL_CORE_IRSHADERBINARY_H
