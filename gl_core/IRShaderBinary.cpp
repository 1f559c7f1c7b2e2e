//===- IRShaderBinary.cpp - The IR-shader binary container ---------------===//
//
// Writers of the three forms, the loader and the link-time module rebuild.
// Every field is written and read through bounds-checked little-endian
// accessors; the stored symbol records hold offsets from the start of the
// binary where the in-memory records hold pointers.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/IRShaderBinary.h"

#include "gl_core/Context.h"
#include "gl_core/ESZCompiler.h"
#include "gl_core/MetaDataExportGL.h"
#include "gl_core/MetaDataFree.h"
#include "gl_core/ModuleCache.h"
#include "gl_parser/CodeGen/AST_Printer.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/Error.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

using namespace vglc;

// The label itself is not stored: fillContainerHeader writes its hash, and loadIRShaderBinary
// refuses a module or source binary whose hash differs. Changing one character here therefore
// makes the loader reject binaries written before the change.
const char *const vglc::BinaryVersionLabel = "EV031.27.05.01";

namespace {

// Assembling the word byte by byte gives the same result on hosts of either byte order and puts no
// alignment demand on P.
uint32_t readLE32(const uint8_t *P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 |
         uint32_t(P[3]) << 24;
}
uint16_t readLE16(const uint8_t *P) { return uint16_t(P[0] | P[1] << 8); }
void writeLE32(uint8_t *P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
  P[2] = uint8_t(V >> 16);
  P[3] = uint8_t(V >> 24);
}
void writeLE16(uint8_t *P, uint16_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}

// A writer over a buffer of known size; a write past the end is a fault of
// the size computation.
class BinaryWriter {
public:
  BinaryWriter(uint8_t *Data, uint32_t Size) : Data(Data), Size(Size) {}
  void word(uint32_t At, uint32_t V) {
    check(At, 4);
    writeLE32(Data + At, V);
  }
  void half(uint32_t At, uint16_t V) {
    check(At, 2);
    writeLE16(Data + At, V);
  }
  void bytes(uint32_t At, const void *Src, uint32_t N) {
    check(At, N);
    if (N)
      std::memcpy(Data + At, Src, N);
  }
  void section(uint32_t Entry, uint32_t Type, uint32_t Offset, uint32_t SizeW,
               uint32_t Count) {
    word(Entry + BsType, Type);
    word(Entry + BsOffset, Offset);
    word(Entry + BsSize, SizeW);
    word(Entry + BsCount, Count);
  }

private:
  // The sum is formed in 64 bits, so an offset near the top of the 32-bit range cannot wrap round
  // and pass the comparison.
  void check(uint32_t At, uint32_t N) const {
    VGPU_ASSERT(uint64_t(At) + N <= Size, "IR-shader binary write overflow");
  }
  uint8_t *Data;
  uint32_t Size;
};

// A read-only view that answers false for anything outside the binary.
class BinaryView {
public:
  BinaryView(const uint8_t *Data, uint32_t Size) : Data(Data), Size(Size) {}
  // Testing At first keeps Size - At from going below zero, and no sum is formed that could
  // overflow. With Size 100, At 96 and N 4 pass, At 97 and N 4 fail, and At 100 with N 0 passes.
  bool contains(uint64_t At, uint64_t N) const {
    return At <= Size && N <= Size - At;
  }
  // On failure V keeps its old value. Callers that ignore the result have either checked the range
  // beforehand or set V to zero first.
  bool word(uint64_t At, uint32_t &V) const {
    if (!contains(At, 4))
      return false;
    V = readLE32(Data + At);
    return true;
  }
  // A NUL-terminated string starting at At that ends inside [At, Limit).
  bool string(uint32_t At, uint32_t Limit, const char *&Text,
              size_t &Length) const {
    // Limit may not pass the end of the binary, so the search for the terminator stays inside the
    // buffer even when the text has none.
    if (Limit > Size || At >= Limit)
      return false;
    const void *Nul = std::memchr(Data + At, 0, Limit - At);
    if (!Nul)
      return false;
    Text = reinterpret_cast<const char *>(Data + At);
    Length = static_cast<const uint8_t *>(Nul) - (Data + At);
    return true;
  }
  // Does no range check; the caller has to establish through contains or a size test that the
  // bytes exist.
  const uint8_t *at(uint32_t At) const { return Data + At; }
  uint32_t size() const { return Size; }

private:
  const uint8_t *Data;
  uint32_t Size;
};

// Offsets and sizes are stored as 32-bit words, so a larger total is refused here and each writer
// then returns null. Callers compute the total in 64 bits so that this test sees the true value.
void *allocateBinary(Context &Ctx, uint64_t Size) {
  if (Size > UINT32_MAX)
    return nullptr;
  return clientAllocate(Ctx, VGLC_MEM_IR_BINARY, uint32_t(Size), 1);
}

// Fills the fixed header shared by the module and source forms; the section table follows it
// directly. The checksum word is left zero until the rest of the binary has been written.
void fillContainerHeader(BinaryWriter &W, uint32_t Magic, uint32_t Sections,
                         uint32_t KindWord, uint32_t Total, uint32_t Stage) {
  W.word(BhMagic, Magic);
  W.half(BhVersion, BinaryFormatVersion);
  W.half(BhVersionHigh, 0);
  W.word(BhSectionCount, Sections);
  W.word(BhSectionTable, BinaryHeaderSize);
  W.word(BhFormatWord, BinaryFormatWord);
  // The loader takes the version back from the low byte of this word: version 5 is stored as 0x105
  // and read as 5.
  W.word(BhKindWord, 0x100 + KindWord);
  W.word(BhTotalSize, Total);
  W.word(BhCheckedSize, Total);
  W.word(BhWord32, BinaryHeaderWord32);
  W.word(BhChecksum, 0);
  W.word(BhWord40, 0);
  W.word(BhVersionHash, getBinaryVersionHash());
  W.word(BhStage, Stage);
}

uint32_t stringBytes(const char *S) {
  return S ? getStringSlotSize(std::strlen(S)) : 0;
}

// Reserves the room one symbol needs in the string section. It has to cover what
// writeSymbolStrings emits for the same symbol, so a new string or list must be added in both
// places. The list length is the low byte of typeWord in both.
uint32_t symbolStringRoom(const VGLC_GLSL_SYMBOL &S) {
  uint32_t Room = stringBytes(S.name) + stringBytes(S.ioBlockName) +
                  stringBytes(S.structName);
  if (S.arraySizes)
    Room += getArrayListRoom(S.typeWord & 0xff);
  return Room;
}

} // namespace

// Each step is H = rotl(H ^ byte, 7). The rotation distributes over the
// xor, so 32 steps (7 * 32 rotations of 32 bits are none) give H xored with
// each byte k of the block rotated by 7 * (32 - k): the bytes of a block
// are folded in independently of each other.
static inline uint32_t rotateLeft(uint32_t V, unsigned N) {
  // Masking both shift counts keeps them below 32, since a shift by the full width is undefined. A
  // rotation by 224 becomes two shifts by 0 and gives V back.
  return (V << (N & 31)) | (V >> ((32 - N) & 31));
}

// Hashes 32 bytes at a time and finishes byte by byte, with the same result as the byte loop
// alone. Because the result can be passed on as the next Seed, hashing a buffer in consecutive
// pieces equals hashing it in one go.
uint32_t vglc::hashBinaryBytes(const void *Data, size_t Size, uint32_t Seed) {
  const uint8_t *P = static_cast<const uint8_t *>(Data);
  uint32_t H = Seed;
  size_t I = 0;
  for (; I + 32 <= Size; I += 32) {
    const uint8_t *Block = P + I;
    // H enters unrotated because 32 steps of 7 bits bring it back to its start. The four lanes
    // only split up the xor, whose order does not matter; they are joined after the block.
    uint32_t Fold[4] = {H, 0, 0, 0};
#pragma GCC unroll 32
    // The first byte of the block is rotated by 224, which is 0 modulo 32, the one before last by
    // 14 and the last by 7, matching the number of steps each would still pass through.
    for (unsigned K = 0; K < 32; ++K)
      Fold[K & 3] ^= rotateLeft(Block[K], 7 * (32 - K));
    H = Fold[0] ^ Fold[1] ^ Fold[2] ^ Fold[3];
  }
  // H >> 25 may leave out the xor with the byte, as a byte reaches only the low 8 bits and not the
  // top 7 that wrap round.
  for (; I < Size; ++I)
    H = ((H ^ P[I]) << 7) | (H >> 25);
  return H;
}

uint32_t vglc::getBinaryVersionHash() {
  return hashBinaryBytes(BinaryVersionLabel, std::strlen(BinaryVersionLabel));
}

// Hashes the binary as if its checksum word were zero, so the value is the same before and after
// that word is filled in. This lets the writers store the result in the range it covers and the
// loader recompute it unchanged.
uint32_t vglc::computeBinaryChecksum(const void *Binary, uint32_t Size) {
  const uint8_t *P = static_cast<const uint8_t *>(Binary);
  // A buffer that ends before the checksum word has nothing to leave out and is hashed whole.
  if (Size <= BhChecksum)
    return hashBinaryBytes(P, Size);
  static const uint8_t Zero[4] = {};
  uint32_t H = hashBinaryBytes(P, BhChecksum);
  // When the buffer ends inside the checksum word, only the bytes that exist are replaced by
  // zeros, so the length of the last piece cannot go below zero.
  uint32_t Skip = Size - BhChecksum < 4 ? Size - BhChecksum : 4;
  H = hashBinaryBytes(Zero, Skip, H);
  return hashBinaryBytes(P + BhChecksum + Skip, Size - BhChecksum - Skip, H);
}

//===----------------------------------------------------------------------===//
// Writers
//===----------------------------------------------------------------------===//

uint32_t vglc::writeSymbolStrings(uint8_t *Binary, uint32_t Offset,
                                  uint32_t Room, const VGLC_GLSL_SYMBOL *Symbol,
                                  uint32_t RecordOffset) {
  // The writer's limit is the end of the room granted to this symbol, not the end of the binary.
  BinaryWriter W(Binary, Offset + Room);
  const char *Strings[3] = {Symbol->name, Symbol->ioBlockName,
                            Symbol->structName};
  // Words 0 to 2 of the stored record receive the offsets of the three strings. A null string
  // writes nothing, and the decoder takes a zero word as absent, so the record words must already
  // be zero.
  for (unsigned I = 0; I < 3; ++I) {
    if (!Strings[I])
      continue;
    uint32_t Length = static_cast<uint32_t>(std::strlen(Strings[I]));
    W.bytes(Offset, Strings[I], Length + 1);
    W.word(RecordOffset + 4 * I, Offset);
    Offset += getStringSlotSize(Length);
  }
  if (Symbol->arraySizes) {
    // The list length is not stored separately: decodeStoredSymbols takes it again from the low
    // byte of the stored typeWord. Word 5 of the record holds the offset of the list.
    uint32_t Count = Symbol->typeWord & 0xff;
    W.word(RecordOffset + 20, Offset);
    for (uint32_t I = 0; I < Count; ++I)
      W.word(Offset + 4 * I, Symbol->arraySizes[I]);
    // The list is not padded to its reserved room.
    Offset += 4 * Count;
  }
  return Offset;
}

vglc::StoredSymbolBlock::StoredSymbolBlock(const VGLC_GLSL_SYMBOLDATA &Data,
                                           bool WithAllocated)
    : Data(Data), WithAllocated(WithAllocated) {
  // Flattens the arrays of all kinds into one order, kind by kind, and adds up the string room.
  // Position R in Order is the record number used by the three write methods. Order keeps pointers
  // into the caller's arrays, so these must stay in place until writing is done.
  for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
    for (uint32_t I = 0; I < Data.active[K]; ++I) {
      Order.push_back(&Data.symbols[K][I]);
      Strings += symbolStringRoom(Data.symbols[K][I]);
    }
}

// Covers the counts, the records and the two slot tables, but not the strings. Each symbol gets a
// member slot and a description slot whether it uses them or not, so that both can be located from
// the record number alone.
uint64_t vglc::StoredSymbolBlock::size() const {
  uint64_t N = Order.size();
  return (WithAllocated ? StoredCountsSize : StoredCountsSize / 2) +
         uint64_t(StoredSymbolSize + StoredBlockMemberSize +
                  StoredDescriptionSize) *
             N;
}

// Has to run before writeStrings and writeMemberLinks, because it sets RecordsAt, from which both
// find the records. It leaves the string and list offsets of each record, and the two links of
// each member slot, to those methods.
void vglc::StoredSymbolBlock::writeRecords(uint8_t *Binary, uint32_t Total,
                                           uint32_t At) {
  BinaryWriter W(Binary, Total);
  const uint32_t N = count();
  for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    W.word(At + 4 * K, Data.active[K]);
    if (WithAllocated)
      W.word(At + 4 * (VGLC_NUM_SYMBOL_KINDS + K), Data.allocated[K]);
  }
  RecordsAt = At + (WithAllocated ? StoredCountsSize : StoredCountsSize / 2);
  const uint32_t MembersAt = RecordsAt + StoredSymbolSize * N;
  const uint32_t DescriptionsAt = MembersAt + StoredBlockMemberSize * N;
  // Records in kind order, each with its two slots.
  for (uint32_t R = 0; R < N; ++R) {
    const VGLC_GLSL_SYMBOL &S = *Order[R];
    uint32_t At = RecordsAt + StoredSymbolSize * R;
    // These fields become words 6 to 24 of the record, after the three strings, the member, the
    // description and the array list. Flags thus land at byte 24 and textureFormat at byte 96. The
    // order must agree with the assignments at the end of the decodeStoredSymbols loop.
    const uint32_t Plain[19] = {S.flags,
                                S.linkWord,
                                S.word8,
                                S.arraySize,
                                S.declaredLength,
                                S.descriptorOffset[0],
                                S.descriptorOffset[1],
                                S.auxiliary,
                                uint32_t(S.binding),
                                S.location,
                                S.elementCount,
                                S.bindingStride,
                                S.structIndex,
                                S.slots,
                                S.typeWord,
                                S.layoutWord,
                                S.kindWord,
                                S.kindWord2,
                                S.textureFormat};
    for (unsigned I = 0; I < 19; ++I)
      W.word(At + 4 * (6 + I), Plain[I]);
    if (const auto *M =
            static_cast<const VGLC_GLSL_BLOCK_MEMBER *>(S.blockMember)) {
      // The slot is fixed by the record number, and decodeStoredSymbols rejects any other offset.
      // Bytes 0 to 7 stay free for the parent and second links from writeMemberLinks.
      uint32_t Slot = MembersAt + StoredBlockMemberSize * R;
      W.word(At + 12, Slot);
      W.word(Slot + 8, uint32_t(M->secondValue));
      W.word(Slot + 12, M->offset);
      W.word(Slot + 16, M->size);
      W.word(Slot + 20, M->stride[0]);
      W.word(Slot + 24, M->stride[1]);
      W.word(Slot + 28, M->layoutKind);
    }
    if (const auto *D =
            static_cast<const VGLC_GLSL_SYMBOL_DESCRIPTION *>(S.description)) {
      uint32_t Slot = DescriptionsAt + StoredDescriptionSize * R;
      W.word(At + 16, Slot);
      W.word(Slot, D->code);
      W.word(Slot + 4, D->flags);
      W.word(Slot + 8, D->fixedRegister);
      W.word(Slot + 12, D->scalarRegisters);
    }
  }
}

uint32_t vglc::StoredSymbolBlock::writeStrings(uint8_t *Binary, uint32_t Total,
                                               uint32_t At) const {
  // Each call returns the next free offset, so strings are packed without gaps between symbols.
  // Any reserved room that is not needed gathers at the end of the section.
  for (uint32_t R = 0; R < count(); ++R)
    At = writeSymbolStrings(Binary, At, Total - At, Order[R],
                            RecordsAt + StoredSymbolSize * R);
  return At;
}

// Turns the symbol pointers held by block members into record offsets. It is a separate pass
// because a member may refer to a symbol of any kind, before or after its own record.
void vglc::StoredSymbolBlock::writeMemberLinks(uint8_t *Binary,
                                               uint32_t Total) const {
  BinaryWriter W(Binary, Total);
  const uint32_t N = count();
  const uint32_t MembersAt = RecordsAt + StoredSymbolSize * N;
  // The symbol addresses map to the offsets of their stored records.
  llvm::DenseMap<const VGLC_GLSL_SYMBOL *, uint32_t> RecordOf;
  for (uint32_t R = 0; R < N; ++R)
    RecordOf[Order[R]] = RecordsAt + StoredSymbolSize * R;
  auto Find = [&](const VGLC_GLSL_SYMBOL *P) -> uint32_t {
    // A pointer that is null or leads to no symbol of this block is stored as 0, which the decoder
    // reads back as a null link.
    auto It = RecordOf.find(P);
    return It == RecordOf.end() ? 0 : It->second;
  };
  for (uint32_t R = 0; R < N; ++R) {
    const auto *M =
        static_cast<const VGLC_GLSL_BLOCK_MEMBER *>(Order[R]->blockMember);
    if (!M)
      continue;
    uint32_t Slot = MembersAt + StoredBlockMemberSize * R;
    W.word(Slot, Find(M->parent));
    W.word(Slot + 4, Find(M->second));
  }
}

// Builds the module form: header, three section entries, bitcode, symbol block, strings. On
// success the record gets the binary and its size. When the allocation fails it returns null
// before touching the module or the record.
void *vglc::writeIRShaderBinary(uint32_t Stage, llvm::Module **Module,
                                VGLC_METADATA_IRSHADER *Record, Context *Ctx) {
  VGPU_ASSERT(Module && *Module && Record && Ctx,
              "IR-shader export without a module, record or context");
  llvm::SmallVector<char, 0> Bitcode;
  {
    llvm::raw_svector_ostream OS(Bitcode);
    llvm::WriteBitcodeToFile(**Module, OS);
  }
  uint32_t B = static_cast<uint32_t>(Bitcode.size());
  VGPU_ASSERT(B % 4 == 0, "bitcode size is not a multiple of 4");

  // The block also writes the allocated counts, so loaders must decode it with WithAllocated set
  // to true; otherwise the records would be looked for too early.
  StoredSymbolBlock Block(Record->symbols, true);
  const uint32_t BitcodeAt = BinaryHeaderSize + 3 * BinarySectionEntrySize;
  uint64_t SymbolsAt = uint64_t(BitcodeAt) + B;
  uint64_t StringsAt = SymbolsAt + Block.size();
  uint64_t Total = StringsAt + Block.stringRoom();

  auto *Binary = static_cast<uint8_t *>(allocateBinary(*Ctx, Total));
  if (!Binary)
    return nullptr;
  BinaryWriter W(Binary, uint32_t(Total));
  fillContainerHeader(W, IRShaderModuleMagic, 3, Record->shaderVersion,
                      uint32_t(Total), Stage);
  W.section(BinaryHeaderSize, SectionBitcode, BitcodeAt, B, 1);
  // The size field of this entry holds the size of one record, not the byte length of the section,
  // and the count field holds the number of records. The loader therefore has decodeStoredSymbols
  // check this section instead of applying its plain range test.
  W.section(BinaryHeaderSize + BinarySectionEntrySize, SectionSymbolData,
            uint32_t(SymbolsAt), StoredSymbolSize, Block.count());
  W.section(BinaryHeaderSize + 2 * BinarySectionEntrySize, SectionStringData,
            uint32_t(StringsAt), uint32_t(Block.stringRoom()), 1);

  W.bytes(BitcodeAt, Bitcode.data(), B);
  // The binary holds its own copy of the bitcode by now. With a cache, the module slot is passed
  // on to it together with the bitcode; without one, the module is destroyed and the slot cleared,
  // so the caller must not use an earlier copy of the pointer.
  if (ModuleCache *Cache = Ctx->getModuleCache()) {
    Cache->store(Stage, Module, Bitcode.data(), B);
  } else {
    delete *Module;
    *Module = nullptr;
  }

  Block.writeRecords(Binary, uint32_t(Total), uint32_t(SymbolsAt));
  Block.writeStrings(Binary, uint32_t(Total), uint32_t(StringsAt));
  Block.writeMemberLinks(Binary, uint32_t(Total));

  // Comes last because the checksum covers the header, the section table and all contents; a write
  // after this would make the loader reject the binary.
  W.word(BhChecksum, computeBinaryChecksum(Binary, uint32_t(Total)));
  Record->binary = Binary;
  Record->binarySize = uint32_t(Total);
  return Binary;
}

void *vglc::writeIRShaderSourceBinary(const char *Source, uint32_t Length,
                                      const char *EntryPoint,
                                      VGLC_METADATA_IRSHADER *Record,
                                      Context *Ctx) {
  VGPU_ASSERT(Record && Ctx && (Source || Length == 0),
              "source export without a record, context or source");
  const char *Entry = EntryPoint ? EntryPoint : "";
  uint32_t EntryLength = static_cast<uint32_t>(std::strlen(Entry));
  const uint32_t SourceAt = BinaryHeaderSize + 2 * BinarySectionEntrySize;
  // Rounds the length plus 2 up to a multiple of 8, which leaves room for the terminator. A name
  // of 4 characters gets 8 bytes, one of 6 also 8, and one of 7 gets 16.
  uint32_t E = (EntryLength + 9) & ~7u;
  uint64_t Total = uint64_t(SourceAt) + Length + E;
  auto *Binary = static_cast<uint8_t *>(allocateBinary(*Ctx, Total));
  if (!Binary)
    return nullptr;
  BinaryWriter W(Binary, uint32_t(Total));
  fillContainerHeader(W, IRShaderSourceMagic, 2, Record->shaderVersion,
                      uint32_t(Total), Record->stage);
  W.section(BinaryHeaderSize, SectionSource, SourceAt, Length, 1);
  W.section(BinaryHeaderSize + BinarySectionEntrySize, SectionStringData,
            SourceAt + Length, E, 1);
  // The source is stored without a terminator or padding, and its length is found only in the
  // section entry. The entry point name follows directly, at whatever alignment that gives.
  W.bytes(SourceAt, Source, Length);
  W.bytes(SourceAt + Length, Entry, EntryLength + 1);
  W.word(BhChecksum, computeBinaryChecksum(Binary, uint32_t(Total)));
  Record->binary = Binary;
  Record->binarySize = uint32_t(Total);
  return Binary;
}

// Writes the short form, which has no checksum, version hash or stage, and touches no record: the
// size goes out through Size when that is given.
void *vglc::writeIRShaderBlobBinary(SyntaxTreeBlobRef Blob, Context *Ctx,
                                    uint32_t *Size) {
  VGPU_ASSERT(Ctx && (Blob.Data || Blob.Size == 0),
              "syntax-tree export without a blob or context");
  uint64_t Total = uint64_t(BlobBinaryHeaderSize) + Blob.Size;
  auto *Binary = static_cast<uint8_t *>(allocateBinary(*Ctx, Total));
  if (!Binary)
    return nullptr;
  BinaryWriter W(Binary, uint32_t(Total));
  // The zero in the first word is how describeLinkBinaryProblem recognises this form. The words
  // after it are the format version, a section count of 1 and the table offset 16, where the
  // single entry is written.
  W.word(0, 0);
  W.word(4, BinaryFormatVersion);
  W.word(8, 1);
  W.word(12, 16);
  W.section(16, SectionSyntaxTree, BlobBinaryHeaderSize, Blob.Size, 1);
  W.bytes(BlobBinaryHeaderSize, Blob.Data, Blob.Size);
  if (Size)
    *Size = uint32_t(Total);
  return Binary;
}

//===----------------------------------------------------------------------===//
// Loader
//===----------------------------------------------------------------------===//

namespace {

struct SectionEntry {
  uint32_t Type, Offset, Size, Count;
};

// Reads the section table; false when it does not lie inside the binary.
bool readSections(const BinaryView &V, uint32_t CountAt, uint32_t TableAt,
                  llvm::SmallVectorImpl<SectionEntry> &Out) {
  // Checks only the table itself. Whether the bytes a section names exist is left to the caller.
  uint32_t Count = 0, Table = 0;
  if (!V.word(CountAt, Count) || !V.word(TableAt, Table))
    return false;
  // The product is taken in 64 bits, so a huge count cannot wrap to a small size. Once this
  // passes, the 32-bit entry offsets below cannot overflow and the reads cannot fail.
  if (!V.contains(Table, uint64_t(Count) * BinarySectionEntrySize))
    return false;
  for (uint32_t I = 0; I < Count; ++I) {
    const uint32_t E = Table + I * BinarySectionEntrySize;
    SectionEntry S = {};
    V.word(E + BsType, S.Type);
    V.word(E + BsOffset, S.Offset);
    V.word(E + BsSize, S.Size);
    V.word(E + BsCount, S.Count);
    Out.push_back(S);
  }
  return true;
}

// Every block the loader takes from the client, released again when the
// binary turns out to be unusable.
class LoadAllocations {
public:
  explicit LoadAllocations(Context &Ctx) : Ctx(Ctx) {}
  // Runs on each early return of the loader, which therefore needs no cleanup of its own for
  // blocks obtained through allocate.
  ~LoadAllocations() {
    if (Keep)
      return;
    for (void *P : Blocks)
      Ctx.getFreeCallback()(Ctx.getClientHandle(), P);
  }
  void *allocate(uint32_t Kind, uint64_t Size) {
    if (Size > UINT32_MAX)
      return nullptr;
    void *P = clientAllocate(Ctx, Kind, uint32_t(Size), 1);
    if (P)
      Blocks.push_back(P);
    return P;
  }
  char *copyString(const char *Text, size_t Length) {
    auto *P = static_cast<char *>(allocate(VGLC_MEM_RECORD, Length + 1));
    if (P)
      std::memcpy(P, Text, Length);
    return P;
  }
  // To be called only when nothing can fail any more; from then on the blocks are no longer
  // released here.
  void keep() { Keep = true; }

private:
  Context &Ctx;
  std::vector<void *> Blocks;
  bool Keep = false;
};

} // namespace

// Validates a stored symbol block and, when Mem is given, also builds the in-memory records in it.
// With a null Mem the same checks run, the counts in Out are filled and the symbol pointers stay
// null. After a false result Out may be partly filled.
bool vglc::decodeStoredSymbols(const void *Binary, uint32_t Size,
                               uint32_t Offset, uint32_t RecordSize,
                               uint32_t Count, bool WithAllocated,
                               DecodedSymbols *Mem, VGLC_GLSL_SYMBOLDATA &Out) {
  // The decoded strings point straight into Binary, so Binary must outlive their use; array lists,
  // members and descriptions live in Mem.
  BinaryView V(static_cast<const uint8_t *>(Binary), Size);
  const uint64_t N = Count;
  const uint64_t SymbolsAt = Offset;
  const uint64_t RecordsAt =
      SymbolsAt + (WithAllocated ? StoredCountsSize : StoredCountsSize / 2);
  const uint64_t MembersAt = RecordsAt + StoredSymbolSize * N;
  const uint64_t DescriptionsAt = MembersAt + StoredBlockMemberSize * N;
  const uint64_t End = DescriptionsAt + StoredDescriptionSize * N;
  // N comes from the input. Requiring all fixed-size tables to fit bounds it by the size of the
  // binary before anything is allocated for N records, and makes the later reads of counts and
  // records succeed.
  if (RecordSize != StoredSymbolSize || End > V.size())
    return false;

  uint64_t Sum = 0;
  uint32_t First[VGLC_NUM_SYMBOL_KINDS];
  for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    uint32_t Active = 0, Allocated = 0;
    V.word(SymbolsAt + 4 * K, Active);
    if (WithAllocated)
      V.word(SymbolsAt + 4 * (VGLC_NUM_SYMBOL_KINDS + K), Allocated);
    else
      Allocated = Active;
    // The second test keeps the byte size of each in-memory array within 32 bits, as the allocated
    // count is otherwise taken as stored.
    if (Active > Allocated ||
        uint64_t(Allocated) * sizeof(VGLC_GLSL_SYMBOL) > UINT32_MAX)
      return false;
    // First becomes the record number at which a kind starts. Active counts of 2, 0 and 3 in the
    // first three kinds give starts of 0, 2 and 2.
    First[K] = uint32_t(Sum);
    Sum += Active;
    Out.active[K] = Active;
    Out.allocated[K] = Allocated;
  }
  // The active counts must account for each record exactly, or some entry of Target would stay
  // null, or an index would run past it, when the records are built.
  if (Sum != N)
    return false;
  for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    Out.symbols[K] = nullptr;
    if (!Mem || !Out.allocated[K])
      continue;
    // Only the active records are read; the copy allocates the rest.
    Mem->Arrays[K].assign(std::max(Out.active[K], 1u), VGLC_GLSL_SYMBOL{});
    Out.symbols[K] = Mem->Arrays[K].data();
  }
  // Record R of the binary and the in-memory record it becomes.
  std::vector<VGLC_GLSL_SYMBOL *> Target(N);
  // Without Mem the entries stay null; RecordAt still checks offsets against N, and the record
  // loop writes to Scratch instead.
  if (Mem)
    for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
      for (uint32_t I = 0; I < Out.active[K]; ++I)
        Target[First[K] + I] = &Out.symbols[K][I];
  // Maps a stored record offset back to its symbol. Zero is a valid null link; anything else must
  // hit the exact start of one of the N records, so an offset 4 bytes into a record is refused.
  auto RecordAt = [&](uint32_t Offset, VGLC_GLSL_SYMBOL *&To) {
    To = nullptr;
    if (Offset == 0)
      return true;
    if (Offset < RecordsAt || (Offset - RecordsAt) % StoredSymbolSize != 0 ||
        (Offset - RecordsAt) / StoredSymbolSize >= N)
      return false;
    To = Target[(Offset - RecordsAt) / StoredSymbolSize];
    return true;
  };

  // These take the field writes of a check-only pass, so one loop serves both passes and they
  // cannot come to accept different binaries.
  VGLC_GLSL_SYMBOL Scratch;
  VGLC_GLSL_BLOCK_MEMBER ScratchMember;
  for (uint64_t R = 0; R < N; ++R) {
    const uint32_t At = uint32_t(RecordsAt + StoredSymbolSize * R);
    uint32_t W[25] = {};
    for (unsigned I = 0; I < 25; ++I)
      V.word(At + 4 * I, W[I]);
    VGLC_GLSL_SYMBOL &S = Mem ? *Target[R] : Scratch;
    char **Strings[3] = {&S.name, &S.ioBlockName, &S.structName};
    for (unsigned I = 0; I < 3; ++I) {
      if (!W[I])
        continue;
      const char *Text = nullptr;
      size_t Length = 0;
      // A string may lie anywhere in the binary, not just in the string section, as long as it
      // ends inside it.
      if (!V.string(W[I], V.size(), Text, Length))
        return false;
      if (Mem)
        *Strings[I] = const_cast<char *>(Text);
    }
    if (W[5]) {
      uint32_t Count = W[20] & 0xff;
      if (!V.contains(W[5], 4 * uint64_t(Count)))
        return false;
      if (Mem) {
        // An empty list still gets one element, which gives arraySizes a non-null pointer when the
        // stored record names a list.
        std::vector<uint32_t> &List = Mem->Lists.emplace_back(Count ? Count : 1);
        for (uint32_t I = 0; I < Count; ++I)
          V.word(W[5] + 4 * I, List[I]);
        S.arraySizes = List.data();
      }
    }
    if (W[3]) {
      // Only the slot that belongs to record R is accepted, so two symbols cannot share a member
      // and the six words read below are known to lie inside the binary.
      if (W[3] != MembersAt + StoredBlockMemberSize * R)
        return false;
      // The address is kept in the symbol while later records add more members, so the containers
      // in Mem must not move their elements as they grow. The same holds for the descriptions
      // below.
      auto *M = Mem ? &Mem->Members.emplace_back() : &ScratchMember;
      uint32_t Parent = 0, Second = 0, Plain[6] = {};
      V.word(W[3], Parent);
      V.word(W[3] + 4, Second);
      for (unsigned I = 0; I < 6; ++I)
        V.word(W[3] + 8 + 4 * I, Plain[I]);
      if (!RecordAt(Parent, M->parent) || !RecordAt(Second, M->second))
        return false;
      M->secondValue = int32_t(Plain[0]);
      M->offset = Plain[1];
      M->size = Plain[2];
      M->stride[0] = Plain[3];
      M->stride[1] = Plain[4];
      M->layoutKind = Plain[5];
      if (Mem)
        S.blockMember = M;
    }
    if (W[4]) {
      if (W[4] != DescriptionsAt + StoredDescriptionSize * R)
        return false;
      if (Mem) {
        VGLC_GLSL_SYMBOL_DESCRIPTION *D = &Mem->Descriptions.emplace_back();
        V.word(W[4], D->code);
        V.word(W[4] + 4, D->flags);
        V.word(W[4] + 8, D->fixedRegister);
        V.word(W[4] + 12, D->scalarRegisters);
        S.description = D;
      }
    }
    S.flags = W[6];
    S.linkWord = W[7];
    S.word8 = W[8];
    S.arraySize = W[9];
    S.declaredLength = W[10];
    S.descriptorOffset[0] = W[11];
    S.descriptorOffset[1] = W[12];
    S.auxiliary = W[13];
    S.binding = int32_t(W[14]);
    S.location = W[15];
    S.elementCount = W[16];
    S.bindingStride = W[17];
    S.structIndex = W[18];
    S.slots = W[19];
    S.typeWord = W[20];
    S.layoutWord = W[21];
    S.kindWord = W[22];
    S.kindWord2 = W[23];
    S.textureFormat = W[24];
  }
  return true;
}

// Checks the binary completely, then copies it and builds a record in client memory. Returns 0 on
// success and 1 on any failure, with irShader left null in that case. The two unnamed parameters
// are ignored.
unsigned vglc::loadIRShaderBinary(Context *Ctx, const void *Binary,
                                  uint32_t Size, const void *, uint32_t,
                                  VGLC_COMPILETOIR_RESULT *Result) {
  if (!Result)
    return 1;
  Result->irShader = nullptr;
  Result->infoLog = nullptr;
  // The size test covers all header reads below, including the direct ones through at, which do no
  // check.
  if (!Ctx || !Binary || Size < BinaryHeaderSize)
    return 1;
  BinaryView V(static_cast<const uint8_t *>(Binary), Size);
  uint32_t Magic = 0, CheckedSize = 0, Hash = 0, Checksum = 0, Stage = 0;
  V.word(BhMagic, Magic);
  if (Magic != IRShaderModuleMagic && Magic != IRShaderSourceMagic)
    return 1;
  if (readLE16(V.at(BhVersion)) != BinaryFormatVersion ||
      readLE16(V.at(BhVersionHigh)) != 0)
    return 1;
  V.word(BhCheckedSize, CheckedSize);
  V.word(BhVersionHash, Hash);
  V.word(BhChecksum, Checksum);
  V.word(BhStage, Stage);
  // The size must match exactly, trailing bytes included. The checksum is compared last, so the
  // whole binary is hashed only when size and version hash agree.
  if (CheckedSize != Size || Hash != getBinaryVersionHash() ||
      Checksum != computeBinaryChecksum(Binary, Size))
    return 1;

  llvm::SmallVector<SectionEntry, 4> Sections;
  if (!readSections(V, BhSectionCount, BhSectionTable, Sections))
    return 1;
  const bool SourceForm = Magic == IRShaderSourceMagic;
  const SectionEntry *Symbols = nullptr;
  for (const SectionEntry &S : Sections) {
    // At most one symbol section is accepted, and none in the source form. It skips the range test
    // below because its size field is a record size.
    if (S.Type == SectionSymbolData) {
      if (SourceForm || Symbols)
        return 1;
      Symbols = &S;
      continue;
    }
    if (!V.contains(S.Offset, S.Size))
      return 1;
  }
  const char *EntryText = nullptr;
  size_t EntryLength = 0;
  if (SourceForm) {
    // The type is tested before the string is searched. A string section has passed the range test
    // above, so adding its offset and size cannot wrap.
    if (Sections.size() != 2 || Sections[1].Type != SectionStringData ||
        !V.string(Sections[1].Offset, Sections[1].Offset + Sections[1].Size,
                  EntryText, EntryLength))
      return 1;
  }

  // This check-only pass comes before the first client allocation, so a damaged symbol block is
  // refused without any callback to the client.
  if (Symbols) {
    VGLC_GLSL_SYMBOLDATA Check;
    if (!decodeStoredSymbols(Binary, Size, Symbols->Offset, Symbols->Size,
                             Symbols->Count, true, nullptr, Check))
      return 1;
  }

  LoadAllocations Mem(*Ctx);
  void *Copy = Mem.allocate(VGLC_MEM_IR_BINARY, Size);
  if (!Copy)
    return 1;
  std::memcpy(Copy, Binary, Size);
  auto *Record = static_cast<VGLC_METADATA_IRSHADER *>(
      Mem.allocate(VGLC_MEM_RECORD, sizeof(VGLC_METADATA_IRSHADER)));
  if (!Record)
    return 1;
  if (SourceForm) {
    if (!(Record->entryPoint = Mem.copyString(EntryText, EntryLength)))
      return 1;
  } else if (Symbols) {
    // Host is gone at the end of this branch, and the decoded strings still point into the
    // caller's Binary. The record must therefore receive copies, which is the task of
    // copyGLSLSymbolData.
    DecodedSymbols Host;
    VGLC_GLSL_SYMBOLDATA Decoded{};
    if (!decodeStoredSymbols(Binary, Size, Symbols->Offset, Symbols->Size,
                             Symbols->Count, true, &Host, Decoded))
      return 1;
    // A failed copy is released here, while the record still exists; leaving the function then
    // frees the record and the copied binary through Mem.
    if (!copyGLSLSymbolData(*Ctx, &Record->symbols, &Decoded, ~0u)) {
      releaseGLSLSymbolData(*Ctx, Record->symbols);
      return 1;
    }
  }
  Record->binary = Copy;
  Record->binarySize = Size;
  Record->stage = Stage;
  Record->shaderVersion = *V.at(BhKindWord);
  // All steps that can fail lie above. From here the blocks belong to the record that is handed
  // out.
  Mem.keep();
  noteHandedOutRecord(Record);
  Result->irShader = Record;
  return 0;
}

//===----------------------------------------------------------------------===//
// Link-time rebuild and small queries
//===----------------------------------------------------------------------===//

void vglc::rebuildModuleFromIRShader(const void *Binary, uint32_t Size,
                                     Context *Ctx, llvm::Module **Module,
                                     uint32_t Stage) {
  VGPU_ASSERT(Ctx && Module, "module rebuild without a context or slot");
  if (!Binary)
    return;
  BinaryView V(static_cast<const uint8_t *>(Binary), Size);
  llvm::SmallVector<SectionEntry, 4> Sections;
  if (!readSections(V, BhSectionCount, BhSectionTable, Sections))
    return;
  // The comparison keeps a module from being deleted when it is already the one in the slot.
  auto Replace = [&](llvm::Module *M) {
    if (*Module != M)
      delete *Module;
    *Module = M;
  };
  for (const SectionEntry &S : Sections) {
    if (S.Type == SectionSyntaxTree) {
      // A stored syntax tree is generated again; a bitcode entry after it
      // still wins.
      if (!V.contains(S.Offset, S.Size))
        return;
      // The module is generated for a GLSL compiler of the context.
      auto MakeRequest = [Ctx](unsigned Stage, TInfoSink *Log)
          -> std::unique_ptr<ShaderRequest> {
        return std::make_unique<ESZCompiler>(Stage, nullptr, Ctx,
                                             Ctx->getLLVMContext(), Log);
      };
      AST_Printer Reader(nullptr, nullptr, nullptr);
      Replace(Ctx ? Reader.read(V.at(S.Offset), S.Size, MakeRequest)
                  : nullptr);
      continue;
    }
    if (S.Type != SectionBitcode)
      continue;
    if (!V.contains(S.Offset, S.Size))
      return;
    // The cache is tried first, and a changed pointer in the slot is the sign that it supplied a
    // module. If the pointer stays the same, the bitcode is parsed as it would be without a cache.
    if (ModuleCache *Cache = Ctx->getModuleCache()) {
      llvm::Module *Before = *Module;
      Cache->retrieve(Stage, Module, V.at(S.Offset), S.Size);
      if (*Module != Before)
        return;
    }
    llvm::MemoryBufferRef Buffer(
        llvm::StringRef(reinterpret_cast<const char *>(V.at(S.Offset)), S.Size),
        "IRShader");
    // The whole module is read at once, so the bytes of the binary are not needed after this call.
    llvm::Expected<std::unique_ptr<llvm::Module>> Parsed =
        llvm::parseBitcodeFile(Buffer, *Ctx->getLLVMContext());
    // The old module goes whether or not parsing worked, so after a parse error the slot is null
    // and does not hold a stale module.
    Replace(nullptr);
    if (!Parsed) {
      // An llvm::Expected that holds an error has to have it taken and handled; dropping it
      // unhandled aborts in builds that check for this.
      llvm::consumeError(Parsed.takeError());
      return;
    }
    *Module = Parsed->release();
    return;
  }
}

// Returns an empty string when nothing is wrong, otherwise a phrase starting with a verb, to be
// placed after the name of a shader. Unlike the loader it compares neither checksum nor version
// hash.
std::string vglc::describeLinkBinaryProblem(const void *Binary, uint32_t Size,
                                            uint32_t Stage,
                                            const VGLC_GLSL_SYMBOLDATA &Symbols) {
  if (!Binary)
    return "has no IR-shader binary";
  BinaryView V(static_cast<const uint8_t *>(Binary), Size);
  uint32_t Magic = 0;
  if (!V.word(BhMagic, Magic))
    return "has an IR-shader binary of " + std::to_string(Size) +
           " bytes, shorter than its header";
  if (Magic == 0) {
    // The syntax-tree form: its own short header, no stage word.
    uint32_t Version = 0;
    if (Size < BlobBinaryHeaderSize || !V.word(4, Version) ||
        Version != BinaryFormatVersion)
      return "has an IR-shader binary of " + std::to_string(Size) +
             " bytes that is no IR shader";
    return "";
  }
  if (Magic != IRShaderModuleMagic && Magic != IRShaderSourceMagic)
    return "has an IR-shader binary that is no IR shader";
  uint32_t Checked = 0, Stored = 0;
  // A buffer longer than the size in the header is accepted here, while loadIRShaderBinary insists
  // on equality.
  if (Size < BinaryHeaderSize || !V.word(BhCheckedSize, Checked) ||
      Checked > Size)
    return "has an IR-shader binary of " + std::to_string(Size) +
           " bytes, shorter than its header says";
  V.word(BhStage, Stored);
  if (Stored != Stage)
    return "has the stage word " + std::to_string(Stage) +
           " but an IR-shader binary of stage " + std::to_string(Stored);
  llvm::SmallVector<SectionEntry, 4> Sections;
  if (!readSections(V, BhSectionCount, BhSectionTable, Sections))
    return "has an IR-shader binary whose sections lie outside it";
  for (const SectionEntry &S : Sections) {
    if (S.Type != SectionSymbolData)
      continue;
    // Only the counts are wanted, so the block is decoded without Mem; this also checks its
    // records, strings and links.
    VGLC_GLSL_SYMBOLDATA Counts;
    if (!decodeStoredSymbols(Binary, Size, S.Offset, S.Size, S.Count, true,
                             nullptr, Counts))
      return "has an IR-shader binary whose symbol block is damaged";
    for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
      if (Symbols.active[K] > Counts.active[K])
        return "lists " + std::to_string(Symbols.active[K]) + " " +
               symbolTypeStr[K] + " symbols where its IR shader holds " +
               std::to_string(Counts.active[K]);
    break;
  }
  return "";
}

// Each binary is compared with the first. With two or more, each pointer must lead to a buffer
// that reaches past the format word, as no size is passed in to check; with fewer, nothing is
// read.
bool vglc::haveSameBinaryFormat(const void *const *Binaries, uint32_t Count) {
  if (Count < 2)
    return true;
  auto Format = [&](uint32_t I) {
    return readLE32(static_cast<const uint8_t *>(Binaries[I]) + BhFormatWord);
  };
  for (uint32_t I = 1; I < Count; ++I)
    if (Format(I) != Format(0))
      return false;
  return true;
}

// Looks up a section by type with a binary search, so the table must be sorted by rising type.
// Header word 5 holds the table offset and word 6 the entry count; an entry takes 20 bytes and
// starts with type, offset and size.
const void *vglc::findObjectSection(const void *Object, uint32_t Size,
                                    uint32_t Type) {
  if (!Object)
    return nullptr;
  BinaryView V(static_cast<const uint8_t *>(Object), Size);
  uint32_t Table = 0, Count = 0;
  if (!V.word(5 * 4, Table) || !V.word(6 * 4, Count) ||
      !V.contains(Table, uint64_t(Count) * 20))
    return nullptr;
  uint32_t Lo = 0, Hi = Count;
  // The type can only lie in entries Lo up to but not including Hi. For types 1, 3, 5, 8 and a
  // search for 4, Mid is 2 and Hi drops to 2, then Mid is 1 and Lo rises to 2, which ends the
  // search with null.
  while (Lo < Hi) {
    uint32_t Mid = Lo + (Hi - Lo) / 2;
    uint32_t EntryType = 0, Offset = 0, SectionSize = 0;
    V.word(Table + 20 * Mid, EntryType);
    if (EntryType < Type) {
      Lo = Mid + 1;
    } else if (EntryType > Type) {
      Hi = Mid;
    } else {
      V.word(Table + 20 * Mid + 4, Offset);
      V.word(Table + 20 * Mid + 8, SectionSize);
      // A section found but reaching outside the object gives null as well, so the caller cannot
      // tell this from a missing type.
      if (!V.contains(Offset, SectionSize))
        return nullptr;
      return V.at(Offset);
    }
  }
  return nullptr;
}
