//===- ProgramBinary.cpp - The program binary of a link -------------------===//
//
// Layout: the 80-byte header, three section entries per shader (object,
// symbol block, stage information, chained by their related-entry words),
// the string, info-log and program-object entries and the driver-data entry;
// then the driver data, the program object, per shader its object, symbol
// block and stage information, the info-log reference and the string data.
//
//===----------------------------------------------------------------------===//
#include "gl_core/ProgramBinary.h"

#include "gl_core/Context.h"
#include "gl_core/LinkResultChecks.h"
#include "gl_core/MetaDataExportGL.h"
#include "gl_core/MetaDataFree.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"

#include "llvm/VGPU/ClientHandles.h"

#include <cstring>
#include <initializer_list>

using namespace vglc;

namespace {

// Turns a link result into one self-contained buffer and back. The writer sizes everything first,
// takes a single client block and fills it at a running offset, with the checksum last. The reader
// checks the header, follows the related-entry words from object to symbols to stage information,
// and returns pieces that point into the buffer it was given. The loader runs the reader on a
// private copy and rebuilds client records, releasing them when a later step fails. Handles mean
// nothing in another process, so transform-feedback lists are stored by offset and registered anew
// on load.
constexpr uint32_t StageInfoHeadSize = 20;
// An output is six words and a buffer two. The writer and readStageInfo also use the plain numbers
// 6 and 2, so a change of either size must reach them too.
constexpr uint32_t TfOutputSize = 24;
constexpr uint32_t TfBufferSize = 8;
constexpr uint32_t InfoLogRefSize = 16;

// Whether an object names device memory placed before the fill (the size
// words of the stage information's two constant buffers and of the
// preallocated code). The writer leaves them 0; a stored object cannot name
// memory of another process, and the release of its records would hand the
// client blocks it never gave for this binary.
bool namesPlacedMemory(const uint8_t *Object, uint32_t Size) {
  vcc::ShaderObjectReader Reader(Object, Size);
  if (!Reader.hasHeader())
    return false;
  const struct {
    uint32_t Section;
    std::initializer_list<uint32_t> SizeWords;
  } Placed[] = {{vcc::SECT_STAGE_INFO, {6, 28}},
                {vcc::SECT_PREALLOC_CODE, {2}}};
  for (const auto &P : Placed) {
    vcc::ShaderObjectSectionEntry E;
    if (!Reader.findSection(P.Section, E))
      continue;
    // Word W takes the bytes 4W to 4W + 3, so word 28 is read only from a section of at least 116
    // bytes. A shorter section counts as not naming memory.
    for (uint32_t W : P.SizeWords)
      if (uint64_t(W) * 4 + 4 <= E.size &&
          vcc::readObjectWord(Reader.sectionData(E) + 4 * W) != 0)
        return true;
  }
  return false;
}

// Assembled byte by byte, so P needs no alignment and the host's byte order has no influence.
uint32_t le32(const uint8_t *P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 |
         uint32_t(P[3]) << 24;
}

// Writes into a buffer of known size; a write past it is a fault of the size
// computation.
struct Writer {
  uint8_t *Data;
  uint32_t Size;
  void word(uint32_t At, uint32_t V) {
    // The sum is taken in 64 bits, so an offset near the 32-bit limit cannot wrap and pass the
    // check.
    VGPU_ASSERT(uint64_t(At) + 4 <= Size, "program binary write overflow");
    Data[At] = uint8_t(V);
    Data[At + 1] = uint8_t(V >> 8);
    Data[At + 2] = uint8_t(V >> 16);
    Data[At + 3] = uint8_t(V >> 24);
  }
  void bytes(uint32_t At, const void *Src, uint32_t N) {
    VGPU_ASSERT(uint64_t(At) + N <= Size, "program binary write overflow");
    // An empty piece may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (N)
      std::memcpy(Data + At, Src, N);
  }
  void section(uint32_t Entry, uint32_t Type, uint32_t Offset, uint32_t SizeW,
               uint32_t Count, uint32_t Related = 0) {
    word(Entry + BsType, Type);
    word(Entry + BsOffset, Offset);
    word(Entry + BsSize, SizeW);
    word(Entry + BsCount, Count);
    word(Entry + BsRelated, Related);
  }
};

// Reads that answer false outside the binary.
struct Reader {
  const uint8_t *Data;
  uint32_t Size;
  bool contains(uint64_t At, uint64_t N) const {
    // The subtraction happens only once At <= Size is known, so nothing wraps. In a buffer of 100
    // bytes, At 96 passes with N 4 and fails with N 5.
    return At <= Size && N <= Size - At;
  }
  // V keeps its old value on failure, so a caller that ignores the result must have checked the
  // range or set V beforehand.
  bool word(uint64_t At, uint32_t &V) const {
    if (!contains(At, 4))
      return false;
    V = le32(Data + At);
    return true;
  }
};

// The metadata tree of a record as a checked view (its size from the
// allocation record).
bool treeView(const uint32_t *Root, vcc::MetadataBlockView &View) {
  if (!Root)
    return false;
  uint32_t Size = 0;
  // The second word of the tree is its byte size, which becomes the bound for later reads through
  // the view.
  std::memcpy(&Size, reinterpret_cast<const uint8_t *>(Root) + 4, 4);
  View = vcc::MetadataBlockView(Root, Size);
  return View.contains(0, 32);
}

// The stage information of a record: its transform-feedback block, for the
// stages that have one.
bool collectStageInfo(const VGLC_METADATA_HWSHADER &R, StageInfoRecord &Out) {
  vcc::MetadataBlockView View;
  if (!treeView(R.metadata, View))
    return false;
  uint32_t Type = 0;
  vcc::readMetadataWord(View, HWRootShaderType, Type);
  uint32_t At = getStageInfoOffset(Type);
  uint32_t Head[5] = {};
  if (!At || !View.contains(At, StageInfoHeadSize))
    return false;
  for (unsigned I = 0; I < 5; ++I)
    vcc::readMetadataWord(View, At + 4 * I, Head[I]);
  Out.Word0 = Head[0];
  // The two lists are client blocks named by handle.
  const auto *Outputs =
      static_cast<const uint32_t *>(vgpu::resolveClientBlock(Head[3]));
  const auto *Buffers =
      static_cast<const uint32_t *>(vgpu::resolveClientBlock(Head[4]));
  // A handle that resolves to nothing leaves the list empty whatever the count in the head says.
  // The writer derives the stored counts from the list lengths, so count and data still agree.
  // Three outputs copy 24 / 4 * 3 = 18 words.
  if (Outputs)
    Out.Outputs.assign(Outputs, Outputs + TfOutputSize / 4 * size_t(Head[1]));
  if (Buffers)
    Out.Buffers.assign(Buffers, Buffers + TfBufferSize / 4 * size_t(Head[2]));
  return true;
}

// Must match the layout the writer fills in: two buffers (4 words) and three outputs (18 words)
// give 20 + 4 * 22 = 108 bytes.
uint32_t stageInfoSize(const StageInfoRecord &S) {
  return StageInfoHeadSize + 4 * uint32_t(S.Buffers.size() + S.Outputs.size());
}

} // namespace

// Byte offset of the transform-feedback block in the metadata tree. 0 stands for a stage without
// one, and both collectStageInfo and attachStageInfo test for it before touching the tree.
uint32_t vglc::getStageInfoOffset(uint32_t Type) {
  switch (Type) {
  case VGLC_STAGE_VERTEX:
    return 416;
  case VGLC_STAGE_TESS_EVAL:
    return 424;
  case VGLC_STAGE_GEOMETRY:
    return 412;
  default:
    return 0;
  }
}

//===----------------------------------------------------------------------===//
// Writer
//===----------------------------------------------------------------------===//

unsigned vglc::writeProgramBinary(Context *Ctx,
                                  const VGLC_LINKPROGRAM_DATA *Request,
                                  const BinaryPiece *Pieces,
                                  const BinaryPiece *ProgramObject,
                                  const ProgramBinaryFlags &Flags,
                                  VGLC_LINKPROGRAM_RESULT *Result,
                                  llvm::StringRef InfoLog) {
  if (!Ctx || !Result)
    return 1;
  const uint32_t N = Result->word0;
  if (N > MaxProgramBinaryShaders || (N && !Pieces))
    return 1;
  // Refused before anything is allocated. Result is assigned only at the very end, so a failed
  // write leaves it as it was.
  for (uint32_t I = 0; I < N; ++I)
    if (!Result->hwShaders[I] || (Pieces[I].Size && !Pieces[I].Data))
      return 1;
  const bool HasObject = ProgramObject && ProgramObject->Data;
  const void *Driver = Request ? Request->driverBinaryData : nullptr;
  const uint32_t DriverSize = Driver ? Request->driverBinaryDataSize : 0;

  // Sizes.
  std::vector<StoredSymbolBlock> Blocks;
  std::vector<StageInfoRecord> Infos(N);
  std::vector<bool> HasInfo(N);
  Blocks.reserve(N);
  // String data, info-log reference and driver data have entries even when they are empty; only
  // the program object's is optional. Two shaders with a program object make 3 * 2 + 3 + 1 = 10.
  const uint32_t Sections = 3 * N + 3 + (HasObject ? 1 : 0);
  uint64_t Total = BinaryHeaderSize + uint64_t(BinarySectionEntrySize) * Sections;
  // Rounded up to a multiple of 8: 13 bytes of driver data take a slot of 16. The section entry
  // still records the 13.
  const uint64_t DriverSlot = (uint64_t(DriverSize) + 7) & ~uint64_t(7);
  Total += DriverSlot + (HasObject ? ProgramObject->Size : 0);
  uint64_t ShaderStrings = 0;
  // Each term added here has to match an advance of At in the fill below. A term left out shows up
  // as the Writer's overflow assertion.
  for (uint32_t I = 0; I < N; ++I) {
    Blocks.emplace_back(Result->hwShaders[I]->symbols, false);
    HasInfo[I] = collectStageInfo(*Result->hwShaders[I], Infos[I]);
    Total += Pieces[I].Size + Blocks[I].size() +
             (HasInfo[I] ? stageInfoSize(Infos[I]) : 0);
    ShaderStrings += Blocks[I].stringRoom();
  }
  // Adds 2 to the text length and rounds up to 8, so 6 characters take 8 bytes and 7 take 16. The
  // fill writes no NUL after the text and so depends on the block arriving zeroed, because the
  // reader rejects a text without one.
  const uint64_t LogSlot =
      InfoLog.empty() ? 0 : (uint64_t(InfoLog.size()) + 9) & ~uint64_t(7);
  Total += InfoLogRefSize + LogSlot + ShaderStrings;
  // Offsets and sizes are stored as 32-bit words. The sum was kept in 64 bits so that an oversized
  // link is noticed here instead of wrapping into a small allocation.
  if (Total > UINT32_MAX)
    return 1;
  auto *Binary = static_cast<uint8_t *>(
      clientAllocate(*Ctx, VGLC_MEM_PROGRAM_BINARY, uint32_t(Total), 1));
  if (!Binary)
    return 1;
  Writer W{Binary, uint32_t(Total)};

  // Header.
  W.word(BhMagic, ProgramBinaryMagic);
  W.word(BhVersion, BinaryFormatVersion);
  W.word(BhSectionCount, Sections);
  W.word(BhSectionTable, BinaryHeaderSize);
  W.word(BhFormatWord, BinaryFormatWord);
  // Bits 0-7 hold the kind, bits 8-15 the shader count and the bits from 16 up the first flag. Two
  // shaders, kind 1 and flag 1 give 0x10201, which readProgramBinary splits the same way.
  W.word(BhKindWord, (((N << 8) + (Flags.KindWord & 0xFF)) & 0xFFFF) |
                         Flags.FirstFlag << 16);
  W.word(BhTotalSize, uint32_t(Total));
  W.word(BhCheckedSize, uint32_t(Total));
  W.word(BhWord32, BinaryHeaderWord32);
  W.word(PbShaderFlagBits, Flags.ShaderFlagBits);
  W.word(BhVersionHash, getBinaryVersionHash());
  W.word(PbSecondWord, Flags.SecondWord);
  // Bit 0 is the command-stream flag and bits 1-7 are SpirvFlag, so both set to 1 give 3.
  W.word(PbStreamWord,
         (Flags.SingleCommandStream ? 1u : 0u) | (Flags.SpirvFlag & 0x7F) << 1);

  // Driver data and the program object right behind the table.
  const uint32_t TableEnd = BinaryHeaderSize + BinarySectionEntrySize * Sections;
  uint32_t At = TableEnd;
  W.bytes(At, Driver, DriverSize);
  At += uint32_t(DriverSlot);
  // Remembered because the program object's table entry is written after the shaders, when At has
  // moved on.
  uint32_t ObjectAt = At;
  if (HasObject) {
    W.bytes(At, ProgramObject->Data, ProgramObject->Size);
    At += ProgramObject->Size;
  }

  // Shaders.
  for (uint32_t I = 0; I < N; ++I) {
    const uint32_t Entry = BinaryHeaderSize + 3 * BinarySectionEntrySize * I;
    W.bytes(At, Pieces[I].Data, Pieces[I].Size);
    // A related word is the byte offset of another table entry from the start of the binary, not
    // an index. The object names its symbol entry, which in turn names the stage-information
    // entry.
    W.section(Entry, SectionHwObject, At, Pieces[I].Size, 1,
              Entry + BinarySectionEntrySize);
    At += Pieces[I].Size;
    W.section(Entry + BinarySectionEntrySize, SectionSymbolData, At,
              StoredSymbolSize, Blocks[I].count(),
              Entry + 2 * BinarySectionEntrySize);
    Blocks[I].writeRecords(Binary, uint32_t(Total), At);
    At += uint32_t(Blocks[I].size());
    uint32_t InfoSize = HasInfo[I] ? stageInfoSize(Infos[I]) : 0;
    // Written even without stage information, then with size and count 0: the reader rejects an
    // object whose chain does not end in such an entry, and looks at the count to decide whether
    // to decode it.
    W.section(Entry + 2 * BinarySectionEntrySize, SectionStageInfo, At,
              InfoSize, HasInfo[I] ? 1 : 0);
    if (HasInfo[I]) {
      const StageInfoRecord &S = Infos[I];
      // The buffers lie before the outputs although the head names the outputs first. With At 1000
      // and two buffers, the buffers start at 1020 and the outputs at 1036.
      uint32_t BuffersAt = At + StageInfoHeadSize;
      uint32_t OutputsAt = BuffersAt + 4 * uint32_t(S.Buffers.size());
      W.word(At, S.Word0);
      W.word(At + 4, uint32_t(S.Outputs.size() / 6));
      W.word(At + 8, uint32_t(S.Buffers.size() / 2));
      // The handles of the source record are replaced by offsets from the start of the binary; 0
      // marks an empty list.
      W.word(At + 12, S.Outputs.empty() ? 0 : OutputsAt);
      W.word(At + 16, S.Buffers.empty() ? 0 : BuffersAt);
      for (size_t J = 0; J < S.Buffers.size(); ++J)
        W.word(BuffersAt + 4 * uint32_t(J), S.Buffers[J]);
      for (size_t J = 0; J < S.Outputs.size(); ++J)
        W.word(OutputsAt + 4 * uint32_t(J), S.Outputs[J]);
      At += InfoSize;
    }
  }

  // Info-log reference, then the string data: the log text first.
  const uint32_t Fixed = BinaryHeaderSize + 3 * BinarySectionEntrySize * N;
  const uint32_t RefAt = At;
  const uint32_t StringsAt = RefAt + InfoLogRefSize;
  W.section(Fixed, SectionStringData, StringsAt,
            uint32_t(LogSlot + ShaderStrings), 1);
  W.section(Fixed + BinarySectionEntrySize, SectionInfoLogRef, RefAt,
            InfoLogRefSize, 1);
  uint32_t Next = Fixed + 2 * BinarySectionEntrySize;
  if (HasObject) {
    W.section(Next, SectionProgramObject, ObjectAt, ProgramObject->Size, 1);
    Next += BinarySectionEntrySize;
  }
  W.section(Next, SectionDriverData, TableEnd, DriverSize, 1);
  W.word(RefAt, StringsAt);
  // The stored length includes the NUL, so 11 characters store 12, and 0 is left to mean that
  // there is no log.
  W.word(RefAt + 4, InfoLog.empty() ? 0 : uint32_t(InfoLog.size()) + 1);
  W.bytes(StringsAt, InfoLog.data(), uint32_t(InfoLog.size()));
  At = StringsAt + uint32_t(LogSlot);
  // The strings follow the log text back to back, each call returning where the next block's
  // strings begin.
  for (uint32_t I = 0; I < N; ++I)
    At = Blocks[I].writeStrings(Binary, uint32_t(Total), At);
  for (uint32_t I = 0; I < N; ++I)
    Blocks[I].writeMemberLinks(Binary, uint32_t(Total));

  // Has to stay the last write into the binary: a byte changed afterwards could make the reader
  // reject it for a wrong checksum.
  W.word(BhChecksum, computeBinaryChecksum(Binary, uint32_t(Total)));
  Result->programBinary = Binary;
  Result->programBinarySize = uint32_t(Total);
  return 0;
}

//===----------------------------------------------------------------------===//
// Reader
//===----------------------------------------------------------------------===//

namespace {

struct Entry {
  uint32_t Type, Offset, Size, Count, Related;
};

// The index of the entry that a related-entry word names, or -1.
int32_t relatedIndex(uint32_t Related, uint32_t Count) {
  // The first test keeps the subtraction from wrapping. An offset equal to the header size gives
  // index 0 and one entry size further gives index 1; an offset that falls inside an entry gives
  // -1.
  if (Related < BinaryHeaderSize ||
      (Related - BinaryHeaderSize) % BinarySectionEntrySize != 0)
    return -1;
  uint32_t I = (Related - BinaryHeaderSize) / BinarySectionEntrySize;
  return I < Count ? int32_t(I) : -1;
}

bool readStageInfo(const Reader &R, const Entry &E, StageInfoRecord &Out) {
  // Once this holds, E.Offset plus the head size cannot wrap, which the lower bound in List
  // depends on.
  if (!R.contains(E.Offset, E.Size) || E.Size < StageInfoHeadSize)
    return false;
  uint32_t Head[5];
  for (unsigned I = 0; I < 5; ++I)
    R.word(E.Offset + 4 * I, Head[I]);
  // The lists must lie inside the section.
  const uint64_t End = uint64_t(E.Offset) + E.Size;
  auto List = [&](uint32_t At, uint32_t Count, uint32_t Words,
                  std::vector<uint32_t> &To) {
    if (Count == 0)
      return true;
    // Computed in 64 bits, so a huge count fails the range check instead of wrapping. One output
    // needs 24 bytes, hence a section of at least 44 with the head.
    uint64_t Bytes = uint64_t(Count) * Words * 4;
    if (At < E.Offset + StageInfoHeadSize || At + Bytes > End)
      return false;
    To.resize(size_t(Count) * Words);
    for (size_t I = 0; I < To.size(); ++I)
      R.word(At + 4 * I, To[I]);
    return true;
  };
  Out.Word0 = Head[0];
  return List(Head[3], Head[1], 6, Out.Outputs) &&
         List(Head[4], Head[2], 2, Out.Buffers);
}

} // namespace

unsigned vglc::readProgramBinary(const void *Binary, uint32_t Size,
                                 ProgramBinaryContents &Out) {
  if (!Binary || Size < BinaryHeaderSize)
    return 1;
  Reader R{static_cast<const uint8_t *>(Binary), Size};
  uint32_t Magic, Version, Checked, KindWord, Hash, Checksum;
  R.word(BhMagic, Magic);
  R.word(BhVersion, Version);
  R.word(BhCheckedSize, Checked);
  R.word(BhKindWord, KindWord);
  R.word(BhVersionHash, Hash);
  R.word(BhChecksum, Checksum);
  // The mask drops the lowest bit of the shader count, so 9 becomes 0x800 and passes while 10
  // gives 0xA00 and fails. The checksum comes last and is computed only when the cheaper tests
  // hold.
  if (Magic != ProgramBinaryMagic || Version != BinaryFormatVersion ||
      Checked != Size || (KindWord & 0xFE00) > 0x900 ||
      Hash != getBinaryVersionHash() ||
      Checksum != computeBinaryChecksum(Binary, Size))
    return 1;
  const uint32_t N = (KindWord >> 8) & 0xFF;
  Out.Flags.KindWord = KindWord & 0xFF;
  Out.Flags.FirstFlag = KindWord >> 16;
  R.word(PbShaderFlagBits, Out.Flags.ShaderFlagBits);
  R.word(PbSecondWord, Out.Flags.SecondWord);
  uint32_t Stream = 0;
  R.word(PbStreamWord, Stream);
  Out.Flags.SingleCommandStream = Stream & 1;
  Out.Flags.SpirvFlag = (Stream >> 1) & 0x7F;

  uint32_t Count = 0, Table = 0;
  R.word(BhSectionCount, Count);
  R.word(BhSectionTable, Table);
  // The table must follow the header directly, because relatedIndex counts entries from there.
  // Checking the range first also bounds Count before the vector is sized by it.
  if (Table != BinaryHeaderSize ||
      !R.contains(Table, uint64_t(Count) * BinarySectionEntrySize))
    return 1;
  Out.SectionCount = Count;
  std::vector<Entry> Entries(Count);
  for (uint32_t I = 0; I < Count; ++I) {
    uint32_t At = Table + I * BinarySectionEntrySize;
    Entry &E = Entries[I];
    R.word(At + BsType, E.Type);
    R.word(At + BsOffset, E.Offset);
    R.word(At + BsSize, E.Size);
    R.word(At + BsCount, E.Count);
    R.word(At + BsRelated, E.Related);
  }

  // Shaders come out in the order of their object entries. Symbol and stage-information entries
  // met on their own fall to the default case, since the object entry has already led to them or
  // will do so.
  for (uint32_t I = 0; I < Count; ++I) {
    const Entry &E = Entries[I];
    switch (E.Type) {
    case SectionHwObject: {
      // The object, its symbol block and its stage information.
      int32_t S = relatedIndex(E.Related, Count);
      if (S < 0 || Entries[S].Type != SectionSymbolData)
        return 1;
      int32_t T = relatedIndex(Entries[S].Related, Count);
      if (T < 0 || Entries[T].Type != SectionStageInfo)
        return 1;
      // The range check must come before namesPlacedMemory, which reads the object's bytes.
      if (Out.Shaders.size() == MaxProgramBinaryShaders ||
          !R.contains(E.Offset, E.Size) ||
          E.Size < vcc::ShaderObjectHeaderSize ||
          namesPlacedMemory(R.Data + E.Offset, E.Size))
        return 1;
      ProgramBinaryShader &Shader = Out.Shaders.emplace_back();
      // Points into the given buffer, which therefore has to outlive Out.
      Shader.Object = {R.Data + E.Offset, E.Size};
      const Entry &Symbols = Entries[S];
      if (!decodeStoredSymbols(Binary, Size, Symbols.Offset, Symbols.Size,
                               Symbols.Count, false, &Shader.Store,
                               Shader.Symbols))
        return 1;
      if (Entries[T].Count != 0) {
        Shader.HasStageInfo = true;
        if (!readStageInfo(R, Entries[T], Shader.StageInfo))
          return 1;
      }
      break;
    }
    case SectionDriverData:
      if (!R.contains(E.Offset, E.Size))
        return 1;
      if (E.Size)
        Out.DriverData = {R.Data + E.Offset, E.Size};
      break;
    case SectionInfoLogRef: {
      if (E.Size < 8)
        break;
      uint32_t Text = 0, Length = 0;
      if (!R.contains(E.Offset, E.Size) || !R.word(E.Offset, Text) ||
          !R.word(E.Offset + 4, Length))
        return 1;
      // Leaves HasInfoLog false. Past this point Length is at least 1, so Length - 1 cannot wrap.
      if (Length == 0)
        break;
      // The stored length counts the NUL.
      if (!R.contains(Text, Length) || R.Data[Text + Length - 1] != 0)
        return 1;
      // A text: what follows an inner NUL is not part of it.
      const char *Chars = reinterpret_cast<const char *>(R.Data + Text);
      Out.HasInfoLog = true;
      Out.InfoLog = llvm::StringRef(Chars, strnlen(Chars, Length - 1));
      break;
    }
    case SectionProgramObject:
      if (!R.contains(E.Offset, E.Size))
        return 1;
      Out.HasProgramObject = true;
      Out.ProgramObject = {R.Data + E.Offset, E.Size};
      break;
    default:
      break;
    }
  }
  // The header's shader count must be the objects found.
  return Out.Shaders.size() == N ? 0u : 1u;
}

namespace {

// Stage codes of the object's shader types.
uint32_t stageOfObjectType(uint32_t Type) {
  // Indexed by object type: type 1 becomes stage 4 and type 3 stays 3. A type of 6 or more gives
  // 0, the same as type 0.
  static const uint32_t Map[6] = {0, 4, 5, 3, 1, 2};
  return Type < 6 ? Map[Type] : 0;
}

// Copies the stored transform-feedback lists into client memory and names
// them in the record's tree.
bool attachStageInfo(Context &Ctx, VGLC_METADATA_HWSHADER &Record,
                     uint32_t Stage, const StageInfoRecord &S) {
  uint32_t At = getStageInfoOffset(Stage);
  vcc::MetadataBlockView View;
  // A stage without the block, or a tree too small for it, has nowhere to put the lists. That
  // counts as success, and the record stays as it is.
  if (!At || !treeView(Record.metadata, View) ||
      !View.contains(At, StageInfoHeadSize))
    return true;
  auto *Root = reinterpret_cast<uint8_t *>(Record.metadata);
  auto Copy = [&](const std::vector<uint32_t> &Words, uint32_t &Handle) {
    Handle = 0;
    if (Words.empty())
      return true;
    void *Block = clientAllocate(Ctx, VGLC_MEM_RECORD,
                                 uint32_t(Words.size() * 4), 1);
    if (!Block)
      return false;
    std::memcpy(Block, Words.data(), Words.size() * 4);
    Handle = vgpu::registerClientBlock(Block);
    return true;
  };
  uint32_t Head[5] = {S.Word0, uint32_t(S.Outputs.size() / (TfOutputSize / 4)),
                      uint32_t(S.Buffers.size() / (TfBufferSize / 4)), 0, 0};
  // A failed first copy skips the second, whose handle stays 0. The head is written either way: if
  // only the buffers fail, the handle of the outputs block still reaches the tree instead of being
  // lost with this function.
  bool Ok = Copy(S.Outputs, Head[3]) && Copy(S.Buffers, Head[4]);
  std::memcpy(Root + At, Head, sizeof(Head));
  return Ok;
}

} // namespace

unsigned vglc::loadProgramBinary(Context *Ctx, const void *Binary,
                                 uint32_t Size,
                                 VGLC_LINKPROGRAM_RESULT *Result,
                                 TInfoSink *Log) {
  if (!Ctx || !Result)
    return 1;
  // The loader works on a copy: the client may change its buffer meanwhile.
  if (!Binary || Size < BinaryHeaderSize)
    return 1;
  std::vector<uint8_t> Copy(static_cast<const uint8_t *>(Binary),
                            static_cast<const uint8_t *>(Binary) + Size);
  // The pieces in here point into Copy, so Copy must live as long as they are used.
  ProgramBinaryContents In;
  if (readProgramBinary(Copy.data(), Size, In) != 0)
    return 1;
  // Appended before any record is built, so the stored log reaches the sink even when a later step
  // fails.
  if (In.HasInfoLog && Log)
    Log->appendString(In.InfoLog.str());

  // Ends a load that has already begun to fill Result. The pointers are cleared and the count set
  // to 0 after the release, so the caller is not left with released records.
  auto Fail = [&]() -> unsigned {
    releaseLinkResultRecords(*Ctx, *Result);
    for (VGLC_METADATA_HWSHADER *&S : Result->hwShaders)
      S = nullptr;
    Result->word0 = 0;
    return 1;
  };
  const uint32_t N = uint32_t(In.Shaders.size());
  int32_t Vertex = -1, Binning = -1;
  for (uint32_t I = 0; I < N; ++I) {
    ProgramBinaryShader &S = In.Shaders[I];
    uint32_t Type = vcc::readObjectWord(
        static_cast<const uint8_t *>(S.Object.Data) + 8);
    uint32_t Stage = stageOfObjectType(Type);
    // The first object of type 0 is taken as the vertex shader and the second as the binning one;
    // a further one gets neither role.
    if (Type == 0) {
      if (Vertex < 0)
        Vertex = int32_t(I);
      else if (Binning < 0)
        Binning = int32_t(I);
    }
    MetaDataExportGL Exporter(Ctx);
    VGLC_GLSL_SYMBOLDATA Symbols{};
    // Until the export succeeds the symbol copy belongs to this loop, so both failure paths
    // release it, a partly made copy included.
    if (!copyGLSLSymbolData(*Ctx, &Symbols, &S.Symbols, ~0u)) {
      releaseGLSLSymbolData(*Ctx, Symbols);
      return Fail();
    }
    Exporter.setSourceSymbolData(&Symbols);
    VGLC_METADATA_HWSHADER *Record = Exporter.exportHWShaderMetadata(
        Stage, In.Flags.KindWord, S.Object.Data, S.Object.Size, nullptr,
        (In.Flags.FirstFlag & 0xFF) != 0, (In.Flags.ShaderFlagBits >> I) & 1,
        0, In.Flags.SecondWord, 0);
    if (!Record) {
      releaseGLSLSymbolData(*Ctx, Symbols);
      return Fail();
    }
    Result->hwShaders[I] = Record;
    // Raised with each record rather than once after the loop, so that the count already covers
    // this shader if attaching its stage information fails.
    Result->word0 = I + 1;
    // Without stored stage information the block is written empty all the
    // same: what the fill left in its list words are offsets, not handles.
    if (!attachStageInfo(*Ctx, *Record, Stage, S.StageInfo))
      return Fail();
  }
  // Waits until the loop is done because it needs the trees of both records.
  if (Vertex >= 0 && Binning >= 0 && In.Flags.SingleCommandStream)
    alignBinningVertexInputs(Result->hwShaders[Vertex]->metadata,
                             Result->hwShaders[Binning]->metadata);
  if (In.HasProgramObject) {
    vcc::MetadataObjectRecord Stages[vcc::NumMetadataStageSlots] = {};
    for (uint32_t I = 0; I < N; ++I) {
      const ProgramBinaryShader &S = In.Shaders[I];
      uint32_t Stage = stageOfObjectType(vcc::readObjectWord(
          static_cast<const uint8_t *>(S.Object.Data) + 8));
      uint32_t Slot = getProgramStageSlot(Stage, int32_t(I) == Binning);
      // A shader whose slot lies outside the array is left out of the program metadata; slots that
      // no shader fills stay zeroed.
      if (Slot < vcc::NumMetadataStageSlots)
        Stages[Slot] = {static_cast<const uint8_t *>(S.Object.Data),
                        S.Object.Size};
    }
    MetaDataExportGL Exporter(Ctx);
    if (Exporter.fillProgramMetadata(&Result->programMetadata,
                                     In.ProgramObject.Data,
                                     In.ProgramObject.Size, Stages,
                                     In.InfoLog.str().c_str()) != 0)
      return Fail();
  }
  // Also sets the count for a binary without shaders, where the loop never ran.
  Result->word0 = N;
  if (In.DriverData.Size) {
    void *Data = clientAllocate(*Ctx, DriverDataKind, In.DriverData.Size, 1);
    if (!Data)
      return Fail();
    std::memcpy(Data, In.DriverData.Data, In.DriverData.Size);
    Result->driverData = Data;
    Result->driverDataSize = In.DriverData.Size;
  }
  // Runs once the records are complete, and only when bit 0 of SpirvFlag is clear. A result that
  // does not pass is released like any other failed load.
  if (!(In.Flags.SpirvFlag & 1) && validateLinkResult(Result) != 0)
    return Fail();
  return 0;
}
