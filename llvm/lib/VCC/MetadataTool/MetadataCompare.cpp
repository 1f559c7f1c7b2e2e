//===- MetadataCompare.cpp - Record comparers and the compare dispatcher --===//
//
// A difference line is the record path (the name prefix and "[NAME]"), "."
// and the member, ": ", A's value, " != ", B's value, in the member's print
// form. Members are visited in the member table's order, all of them: an
// array's elements are compared only where both counts are equal and not 0,
// an embedded record or an array element by its own comparer under the path
// extended by the member (and the index). Handles are never compared.
//
// Paths are Twine concatenations built inside call arguments, so that they
// live exactly as long as the call that prints them.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/MetadataTool/MetadataForms.h"

#include "llvm/Support/raw_ostream.h"

#include <cstring>
#include <string>

namespace vcc {
namespace metadata_tool {
namespace {

// One side of a comparison: its block and what its arrays have used of it.
struct Side {
  MetadataBlockView View;
  uint64_t Budget;

  explicit Side(MetadataBlockView View) : View(View), Budget(View.size) {}

  // The Count elements of Size bytes at the offset stored at Field.
  const uint8_t *target(uint64_t Field, uint32_t Count, uint64_t Size) {
    uint32_t Offset = 0;
    if (!readMetadataWord(View, Field, Offset))
      return nullptr;
    const uint8_t *Bytes = metadataBytes(View, Offset, Count * Size);
    if (!Bytes || Count * Size > Budget)
      return nullptr;
    Budget -= Count * Size;
    return Bytes;
  }
  uint64_t offsetOf(const uint8_t *Bytes) const { return Bytes - View.bytes; }
};

class RecordComparer {
public:
  RecordComparer(llvm::raw_ostream &OS, MetadataBlockView A,
                 MetadataBlockView B)
      : A(A), B(B), OS(OS) {}

  uint32_t record(uint32_t Id, uint64_t AtA, uint64_t AtB,
                  const llvm::Twine &Prefix) {
    const MetadataRecordInfo *Info = metadataRecord(Id);
    if (!Info || !A.View.contains(AtA, Info->Size) ||
        !B.View.contains(AtB, Info->Size))
      return MetadataFailure;
    return members(*Info, AtA, AtB, Prefix + "[" + Info->Name + "]");
  }

  Side A, B;

private:
  uint32_t members(const MetadataRecordInfo &Info, uint64_t AtA, uint64_t AtB,
                   const llvm::Twine &Path);
  uint32_t member(const MetadataMember &M, uint64_t AtA, uint64_t AtB,
                  const llvm::Twine &Path);
  uint32_t texts(const MetadataMember &M, uint64_t AtA, uint64_t AtB,
                 const llvm::Twine &Path);
  uint32_t elements(const MetadataMember &M, uint64_t AtA, uint64_t AtB,
                    const llvm::Twine &Path);

  // Path, "." and the member (and "[Index]").
  void name(const llvm::Twine &Path, const char *Member, const uint32_t *Index) {
    Path.print(OS);
    OS << '.' << Member;
    if (Index)
      OS << '[' << *Index << ']';
  }
  void line(const llvm::Twine &Path, const char *Member, const uint32_t *Index,
            const MemberForm &F, uint32_t ValueA, uint32_t ValueB) {
    name(Path, Member, Index);
    if (F.Form == ValueForm::Hex) {
      OS << ": 0x";
      llvm::write_hex(OS, ValueA, llvm::HexPrintStyle::Lower);
      OS << " != 0x";
      llvm::write_hex(OS, ValueB, llvm::HexPrintStyle::Lower);
      OS << '\n';
      return;
    }
    OS << ": ";
    writeValue(OS, F, ValueA);
    OS << " != ";
    writeValue(OS, F, ValueB);
    OS << '\n';
  }

  llvm::raw_ostream &OS;
};

uint32_t RecordComparer::members(const MetadataRecordInfo &Info, uint64_t AtA,
                                 uint64_t AtB, const llvm::Twine &Path) {
  uint32_t Result = 0;
  const MetadataMember *Members = recordMembers(Info);
  for (unsigned I = 0; I != Info.NumMembers; ++I)
    Result |= member(Members[I], AtA, AtB, Path);
  return Result;
}

uint32_t RecordComparer::member(const MetadataMember &M, uint64_t AtA,
                                uint64_t AtB, const llvm::Twine &Path) {
  switch (M.Kind) {
  case MetadataMemberKind::Flags:
  case MetadataMemberKind::Handle:
    return 0;
  case MetadataMemberKind::Word:
  case MetadataMemberKind::Bits: {
    uint32_t ValueA = 0, ValueB = 0;
    if (!readMemberValue(A.View, AtA, M, ValueA) ||
        !readMemberValue(B.View, AtB, M, ValueB))
      return MetadataFailure;
    if (ValueA == ValueB)
      return 0;
    line(Path, M.Name, nullptr, memberForm(M), ValueA, ValueB);
    return MetadataDifference;
  }
  case MetadataMemberKind::Text:
    return texts(M, AtA, AtB, Path);
  case MetadataMemberKind::Embed:
    return record(uint32_t(M.Child), AtA + M.Offset, AtB + M.Offset,
                  Path + "." + M.Name);
  default:
    return elements(M, AtA, AtB, Path);
  }
}

uint32_t RecordComparer::texts(const MetadataMember &M, uint64_t AtA,
                               uint64_t AtB, const llvm::Twine &Path) {
  uint32_t OffsetA = 0, OffsetB = 0;
  if (!readMetadataWord(A.View, AtA + M.Offset, OffsetA) ||
      !readMetadataWord(B.View, AtB + M.Offset, OffsetB))
    return MetadataFailure;
  const char *TextA = metadataText(A.View, OffsetA);
  const char *TextB = metadataText(B.View, OffsetB);
  uint32_t Result = 0;
  if ((OffsetA && !TextA) || (OffsetB && !TextB))
    Result = MetadataFailure;
  bool Equal = (!TextA && !TextB) ||
               (TextA && TextB && std::strcmp(TextA, TextB) == 0);
  if (Equal)
    return Result;
  name(Path, M.Name, nullptr);
  OS << ": " << (TextA ? TextA : "(null)") << " != "
     << (TextB ? TextB : "(null)") << '\n';
  return Result | MetadataDifference;
}

uint32_t RecordComparer::elements(const MetadataMember &M, uint64_t AtA,
                                  uint64_t AtB, const llvm::Twine &Path) {
  uint32_t CountA = 0, CountB = 0;
  if (!readMetadataWord(A.View, AtA + M.CountOffset, CountA) ||
      !readMetadataWord(B.View, AtB + M.CountOffset, CountB))
    return MetadataFailure;
  // The count's own line tells a difference in the number of elements.
  if (CountA != CountB || CountA == 0)
    return 0;
  uint64_t Size = M.elementSize();
  const uint8_t *ElementsA = A.target(AtA + M.Offset, CountA, Size);
  const uint8_t *ElementsB = B.target(AtB + M.Offset, CountB, Size);
  if (!ElementsA || !ElementsB)
    return MetadataFailure;
  uint32_t Result = 0;
  if (M.Kind == MetadataMemberKind::Records) {
    for (uint32_t I = 0; I != CountA; ++I)
      Result |= record(uint32_t(M.Child), A.offsetOf(ElementsA) + I * Size,
                       B.offsetOf(ElementsB) + I * Size,
                       Path + "." + M.Name + "[" + llvm::Twine(I) + "]");
    return Result;
  }
  MemberForm F = memberForm(M);
  if (F.Form == ValueForm::HexBlock || F.Form == ValueForm::UboSlot)
    F.Form = ValueForm::Unsigned;
  if (F.Form == ValueForm::Inline)
    F.Form = ValueForm::Raw;
  for (uint32_t I = 0; I != CountA; ++I) {
    uint32_t ValueA = ElementsA[I * Size], ValueB = ElementsB[I * Size];
    if (Size == 4) {
      std::memcpy(&ValueA, ElementsA + I * Size, 4);
      std::memcpy(&ValueB, ElementsB + I * Size, 4);
    }
    if (ValueA == ValueB)
      continue;
    line(Path, M.Name, &I, F, ValueA, ValueB);
    Result = MetadataDifference;
  }
  return Result;
}

// Walks two blocks of one layout together.
class CompareWalker {
public:
  CompareWalker(llvm::raw_ostream &OS, const MetadataToolContext *Context,
                MetadataBlockView A, MetadataBlockView B)
      : OS(OS), Context(Context), Records(OS, A, B) {}

  uint32_t list(const MetadataDescriptor *List, uint64_t AtA, uint64_t AtB,
                const llvm::Twine &Prefix, unsigned Depth);

private:
  void report(const char *Text) {
    if (Context && Context->DebugStringCallback)
      Context->DebugStringCallback(Context->CallbackHandle, Text);
  }
  uint32_t unexpected(uint32_t Status) {
    report("Unexpected descriptor type, unable to fill out metadata.\n");
    return Status | MetadataFailure;
  }
  uint32_t record(uint32_t Id, uint64_t AtA, uint64_t AtB,
                  const llvm::Twine &Prefix);
  uint32_t pointer(const MetadataDescriptor &E, uint64_t AtA, uint64_t AtB,
                   const llvm::Twine &Prefix, const std::string &Name,
                   unsigned Depth);

  llvm::raw_ostream &OS;
  const MetadataToolContext *Context;
  RecordComparer Records;
  unsigned Entries = 0;
};

std::string memberName(const MetadataDescriptor &E) {
  if (E.name)
    return E.name;
  return ".*(" + std::to_string(E.offset) + ")";
}

uint32_t CompareWalker::list(const MetadataDescriptor *List, uint64_t AtA,
                             uint64_t AtB, const llvm::Twine &Prefix,
                             unsigned Depth) {
  uint32_t Status = 0;
  if (!List || Depth > MaxWalkDepth)
    return unexpected(Status);
  for (; List->kind != MetadataDescriptorKind::End; ++List) {
    if (++Entries > MaxWalkEntries)
      return unexpected(Status);
    const MetadataDescriptor &E = *List;
    switch (E.kind) {
    case MetadataDescriptorKind::Embed: {
      std::string Name = memberName(E);
      if (uint64_t(E.offset) + E.size > Records.A.View.size - AtA ||
          uint64_t(E.offset) + E.size > Records.B.View.size - AtB) {
        Status |= MetadataFailure;
      } else if (Name.empty()) {
        Status |= list(E.child, AtA + E.offset, AtB + E.offset, Prefix,
                       Depth + 1);
      } else {
        Status |= list(E.child, AtA + E.offset, AtB + E.offset,
                       Prefix + Name + ".", Depth + 1);
      }
      break;
    }
    case MetadataDescriptorKind::Array:
      if (E.countWidth != 0)
        return unexpected(Status);
      Status |= pointer(E, AtA, AtB, Prefix, memberName(E), Depth);
      break;
    case MetadataDescriptorKind::Struct:
      if (!metadataRecord(E.structureId())) {
        report("Unrecognized structure ID, unable to fill out metadata.\n");
        return MetadataFailure;
      }
      return Status | record(E.structureId(), AtA, AtB, Prefix);
    default:
      return unexpected(Status);
    }
  }
  return Status;
}

uint32_t CompareWalker::pointer(const MetadataDescriptor &E, uint64_t AtA,
                                uint64_t AtB, const llvm::Twine &Prefix,
                                const std::string &Name, unsigned Depth) {
  uint32_t TargetA = 0, TargetB = 0;
  if (!readMetadataWord(Records.A.View, AtA + E.offset, TargetA) ||
      !readMetadataWord(Records.B.View, AtB + E.offset, TargetB))
    return MetadataFailure;
  if (!TargetA && !TargetB)
    return 0;
  if (!TargetA || !TargetB) {
    Prefix.print(OS);
    OS << Name << ": " << (TargetA ? "non-NULL" : "NULL") << " != "
       << (TargetB ? "non-NULL" : "NULL") << '\n';
    return MetadataDifference;
  }
  // Elements lie behind the part that points to them.
  auto Fits = [&](Side &S, uint32_t Target, uint64_t At) {
    if (Target <= At || !S.View.contains(Target, E.size) || E.size > S.Budget)
      return false;
    S.Budget -= E.size;
    return true;
  };
  if (!Fits(Records.A, TargetA, AtA) || !Fits(Records.B, TargetB, AtB))
    return MetadataFailure;
  return list(E.child, TargetA, TargetB, Prefix + Name + "->", Depth + 1);
}

uint32_t CompareWalker::record(uint32_t Id, uint64_t AtA, uint64_t AtB,
                               const llvm::Twine &Prefix) {
  using Id_ = MetadataRecordId;
  switch (MetadataRecordId(Id)) {
  case Id_::ORVANE_SHADER_CBUFFER_USAGE:
    return Records.record(uint32_t(Id_::SMALL_BITMASK), AtA, AtB,
                          Prefix + "[ORVANE_SHADER_CBUFFER_USAGE]" +
                              ".constantBufferUsageMask");
  case Id_::ORVANE_SHADER_SAMPLER_USAGE:
    return Records.record(uint32_t(Id_::SMALL_BITMASK), AtA, AtB,
                          Prefix + "[ORVANE_SHADER_SAMPLER_USAGE]" +
                              ".samplerUsageMask");
  case Id_::ORVANE_SHADER_TEXTURE_USAGE:
    return Records.record(uint32_t(Id_::BITMASK), AtA, AtB,
                          Prefix + "[ORVANE_SHADER_TEXTURE_USAGE]" +
                              ".textureUsageMask") |
           Records.record(uint32_t(Id_::BITMASK), AtA + 8, AtB + 8,
                          Prefix + "[ORVANE_SHADER_TEXTURE_USAGE]" +
                              ".textureUsedInTexelFetchMask");
  case Id_::SHADER_STATS:
    return 0;
  case Id_::ORVANE_INFO_LOG:
    return Records.record(uint32_t(Id_::STRING), AtA, AtB,
                          Prefix + "[ORVANE_INFO_LOG]" + ".logString");
  case Id_::ORVANE_PATCHED_SHADER_HANDLES:
    return Records.record(uint32_t(Id_::ORVANE_DEVICE_ALLOCATION), AtA, AtB,
                          Prefix + "[ORVANE_PATCHED_SHADER_HANDLES]" +
                              ".hwShader");
  default:
    return Records.record(Id, AtA, AtB, Prefix);
  }
}

} // namespace
} // namespace metadata_tool

using namespace metadata_tool;

uint32_t compareMetadataRecord(llvm::raw_ostream &OS, uint32_t Id,
                               MetadataRecordRef A, MetadataRecordRef B,
                               const llvm::Twine &Prefix) {
  CompareWalker Walker(OS, nullptr, A.Block, B.Block);
  const MetadataDescriptor *List = metadataRecordDescriptor(Id);
  if (!List)
    return MetadataFailure;
  // The record list: its record entry dispatches as the walk does.
  return Walker.list(List, A.Offset, B.Offset, Prefix, 0);
}

#define METADATA_TOOL_COMPARER(Record, Comparer)                              \
  uint32_t Comparer(llvm::raw_ostream &OS, MetadataRecordRef A,               \
                    MetadataRecordRef B, llvm::Twine Prefix) {                \
    RecordComparer Records(OS, A.Block, B.Block);                             \
    return Records.record(uint32_t(MetadataRecordId::Record), A.Offset,       \
                          B.Offset, Prefix);                                  \
  }
#include "llvm/lib/VCC/MetadataTool/MetadataToolRecords.def"

uint32_t compareMetadata(llvm::raw_ostream &OS,
                         const MetadataToolContext *Context,
                         MetadataBlockView A, MetadataBlockView B,
                         const MetadataDescriptor *Layout,
                         const llvm::Twine &Prefix) {
  CompareWalker Walker(OS, Context, A, B);
  return Walker.list(Layout, 0, 0, Prefix, 0);
}

} // namespace vcc
