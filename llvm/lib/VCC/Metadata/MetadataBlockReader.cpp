//===- MetadataBlockReader.cpp - Checked reads of metadata blocks --------===//
//
// The block check walks the layout as the fill does (Embed into parts, a
// present optional element into its layout, Struct to the record) and then
// each record by its member table: every offset member with a count must
// lead to count elements inside the block, every text must end inside it.
// All arithmetic is 64-bit, so no count or offset can wrap, and the bytes of
// all arrays together may not exceed the block, which bounds the work on
// blocks whose arrays overlap or alias.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"

#include <cstring>

namespace vcc {
namespace {

constexpr unsigned MaxLayoutDepth = 32;

std::string join(const std::string &Path, const char *Name) {
  if (!Name || !*Name)
    return Path;
  return Path.empty() ? std::string(Name) : Path + "." + Name;
}

class BlockChecker {
public:
  BlockChecker(MetadataBlockView View, std::string *Message)
      : View(View), Message(Message) {}

  bool walkList(const MetadataDescriptor *List, uint64_t Base,
                const std::string &Path, unsigned Depth);

private:
  bool checkRecord(uint32_t Id, uint32_t DeclaredSize, uint64_t At,
                   const std::string &Path);
  bool checkArray(const MetadataMember &M, uint64_t At, uint32_t Known,
                  const std::string &Path);
  bool checkText(const MetadataMember &M, uint64_t At, const std::string &Path);
  bool claim(uint64_t Bytes, const std::string &Path);
  uint32_t word(uint64_t Offset) const {
    uint32_t W = 0;
    readMetadataWord(View, Offset, W);
    return W;
  }
  bool fail(const std::string &Path, const std::string &What) {
    if (Message)
      *Message = "metadata block: " + (Path.empty() ? "(block)" : Path) +
                 ": " + What;
    return false;
  }
  std::string blockSize() const {
    return "the block of " + std::to_string(View.size) + " bytes";
  }

  MetadataBlockView View;
  std::string *Message;
  uint64_t Claimed = 0;
};

bool BlockChecker::walkList(const MetadataDescriptor *List, uint64_t Base,
                            const std::string &Path, unsigned Depth) {
  if (!List)
    return fail(Path, "descriptor without a child list");
  if (Depth > MaxLayoutDepth)
    return fail(Path, "layout nested too deeply");
  for (; List->kind != MetadataDescriptorKind::End; ++List) {
    switch (List->kind) {
    case MetadataDescriptorKind::Embed:
      if (!walkList(List->child, Base + List->offset, join(Path, List->name),
                    Depth + 1))
        return false;
      break;
    case MetadataDescriptorKind::Struct:
      return checkRecord(List->structureId(), List->size, Base, Path);
    case MetadataDescriptorKind::Array: {
      std::string Member = join(Path, List->name);
      if (List->countWidth != 0)
        return fail(Member, "unexpected descriptor type");
      uint64_t Field = Base + List->offset;
      uint32_t Target = 0;
      if (!readMetadataWord(View, Field, Target))
        return fail(Member, "pointer at offset " + std::to_string(Field) +
                                " lies outside " + blockSize());
      if (Target == 0)
        break;
      if (!View.contains(Target, List->size))
        return fail(Member, "element of " + std::to_string(List->size) +
                                " bytes at offset " + std::to_string(Target) +
                                " lies outside " + blockSize());
      if (!claim(List->size, Member) ||
          !walkList(List->child, Target, Member, Depth + 1))
        return false;
      break;
    }
    default:
      return fail(Path, "unexpected descriptor type " +
                            std::to_string(uint32_t(List->kind)));
    }
  }
  return true;
}

bool BlockChecker::checkRecord(uint32_t Id, uint32_t DeclaredSize, uint64_t At,
                               const std::string &Path) {
  const MetadataRecordInfo *Info = metadataRecord(Id);
  if (!Info)
    return fail(Path, "unrecognized structure id " + std::to_string(Id));
  if (!View.contains(At, DeclaredSize))
    return fail(Path, std::string(Info->Name) + " of " +
                          std::to_string(DeclaredSize) + " bytes at offset " +
                          std::to_string(At) + " is cut by the end of " +
                          blockSize());
  if (!Info->HasOffsets)
    return true;
  // Members beyond the declared size are not part of this block's record.
  uint32_t Known = DeclaredSize < Info->Size ? DeclaredSize : Info->Size;
  const MetadataMember *Members = metadataMembers() + Info->FirstMember;
  for (unsigned I = 0; I != Info->NumMembers; ++I) {
    const MetadataMember &M = Members[I];
    if (M.Kind == MetadataMemberKind::Embed) {
      if (M.Offset >= Known)
        continue;
      const MetadataRecordInfo *Child = metadataRecord(M.Child);
      uint32_t ChildSize =
          Known - M.Offset < Child->Size ? Known - M.Offset : Child->Size;
      if (Child->HasOffsets &&
          !checkRecord(uint32_t(M.Child), ChildSize, At + M.Offset,
                       join(Path, M.Name)))
        return false;
      continue;
    }
    if (!M.isOffset() || M.Offset + 4 > Known)
      continue;
    bool Ok = M.Kind == MetadataMemberKind::Text
                  ? checkText(M, At, join(Path, M.Name))
                  : checkArray(M, At, Known, join(Path, M.Name));
    if (!Ok)
      return false;
  }
  return true;
}

bool BlockChecker::checkArray(const MetadataMember &M, uint64_t At,
                              uint32_t Known, const std::string &Path) {
  uint32_t Count = M.CountOffset + 4 <= Known ? word(At + M.CountOffset) : 0;
  if (Count == 0)
    return true;
  uint32_t Target = word(At + M.Offset);
  if (Target == 0)
    return fail(Path, "offset 0 with a count of " + std::to_string(Count));
  uint64_t ElementSize = M.elementSize();
  uint64_t Bytes = uint64_t(Count) * ElementSize;
  if (!View.contains(Target, Bytes))
    return fail(Path, std::to_string(Count) + " elements of " +
                          std::to_string(ElementSize) + " bytes at offset " +
                          std::to_string(Target) + " lie outside " +
                          blockSize());
  if (!claim(Bytes, Path))
    return false;
  if (M.Kind != MetadataMemberKind::Records ||
      !metadataRecord(M.Child)->HasOffsets)
    return true;
  for (uint32_t I = 0; I != Count; ++I)
    if (!checkRecord(uint32_t(M.Child), uint32_t(ElementSize),
                     Target + I * ElementSize,
                     Path + "[" + std::to_string(I) + "]"))
      return false;
  return true;
}

bool BlockChecker::checkText(const MetadataMember &M, uint64_t At,
                             const std::string &Path) {
  uint32_t Target = word(At + M.Offset);
  if (Target == 0)
    return true;
  if (Target >= View.size)
    return fail(Path, "text at offset " + std::to_string(Target) +
                          " lies outside " + blockSize());
  const void *Nul = std::memchr(View.bytes + Target, 0, View.size - Target);
  if (!Nul)
    return fail(Path, "text at offset " + std::to_string(Target) +
                          " has no NUL inside " + blockSize());
  return claim(static_cast<const uint8_t *>(Nul) - (View.bytes + Target) + 1,
               Path);
}

bool BlockChecker::claim(uint64_t Bytes, const std::string &Path) {
  Claimed += Bytes;
  if (Claimed > View.size)
    return fail(Path, "arrays add up to more than " + blockSize());
  return true;
}

} // namespace

uint32_t validateMetadataBlock(MetadataBlockView View,
                               const MetadataDescriptor *Layout,
                               std::string *Message) {
  if (Message)
    Message->clear();
  BlockChecker Checker(View, Message);
  return Checker.walkList(Layout, 0, "", 0) ? MetadataOk : MetadataFailure;
}

bool readMetadataWord(MetadataBlockView View, uint64_t Offset, uint32_t &Word) {
  Word = 0;
  if (!View.contains(Offset, 4))
    return false;
  const uint8_t *P = View.bytes + Offset;
  Word = uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 |
         uint32_t(P[3]) << 24;
  return true;
}

const uint8_t *metadataBytes(MetadataBlockView View, uint32_t Offset,
                             uint64_t Count) {
  if (Offset == 0 || !View.contains(Offset, Count))
    return nullptr;
  return View.bytes + Offset;
}

const char *metadataText(MetadataBlockView View, uint32_t Offset) {
  if (Offset == 0 || Offset >= View.size)
    return nullptr;
  const uint8_t *Start = View.bytes + Offset;
  if (!std::memchr(Start, 0, View.size - Offset))
    return nullptr;
  return reinterpret_cast<const char *>(Start);
}

} // namespace vcc
