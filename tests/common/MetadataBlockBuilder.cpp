//===- MetadataBlockBuilder.cpp - Metadata blocks laid out for tests -----===//
#include "MetadataBlockBuilder.h"

#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"

#include <cstring>

using namespace vcc;

namespace vglc_test {

namespace {

std::vector<std::string> splitPath(const std::string &Path) {
  std::vector<std::string> Parts;
  size_t Start = 0;
  while (Start <= Path.size() && !Path.empty()) {
    size_t Dot = Path.find('.', Start);
    if (Dot == std::string::npos)
      Dot = Path.size();
    Parts.push_back(Path.substr(Start, Dot - Start));
    Start = Dot + 1;
  }
  return Parts;
}

std::string join(const std::string &Path, const char *Name) {
  if (!Name || !*Name)
    return Path;
  return Path.empty() ? std::string(Name) : Path + "." + Name;
}

} // namespace

MetadataBlockBuilder::MetadataBlockBuilder(const MetadataDescriptor *Layout)
    : Layout(Layout), StaticSize(metadataStaticSize(Layout)) {
  Bytes.assign(StaticSize, 0);
  // The fill counts the static image's distance to a multiple of 8 as
  // padding, though no byte is inserted there.
  Padding = (8 - StaticSize % 8) % 8;
}

uint32_t MetadataBlockBuilder::recordOffset(const std::string &Path) {
  LastRecord = nullptr;
  std::vector<std::string> Parts = splitPath(Path);
  // Finds Parts[I..] below List at Base.
  struct Finder {
    MetadataBlockBuilder &B;
    const std::vector<std::string> &Parts;
    uint32_t find(const MetadataDescriptor *List, uint32_t Base, size_t I) {
      for (; List->kind != MetadataDescriptorKind::End; ++List) {
        switch (List->kind) {
        case MetadataDescriptorKind::Struct:
          if (I == Parts.size()) {
            B.LastRecord = List;
            return Base;
          }
          return NoRecord;
        case MetadataDescriptorKind::Embed:
          if (!*List->name) {
            uint32_t Found = find(List->child, Base + List->offset, I);
            if (Found != NoRecord)
              return Found;
          } else if (I < Parts.size() && Parts[I] == List->name) {
            return find(List->child, Base + List->offset, I + 1);
          }
          break;
        case MetadataDescriptorKind::Array:
          if (I < Parts.size() && Parts[I] == List->name) {
            uint32_t Element = B.word(Base + List->offset);
            if (Element == 0) {
              std::vector<uint8_t> Zero(List->size, 0);
              Element = B.append(Zero.data(), Zero.size());
              B.writeWord(Base + List->offset, Element);
            }
            return find(List->child, Element, I + 1);
          }
          break;
        default:
          return NoRecord;
        }
      }
      return NoRecord;
    }
  } F{*this, Parts};
  return F.find(Layout, 0, 0);
}

uint32_t MetadataBlockBuilder::append(const void *Data, size_t Size) {
  // The dynamic area starts right behind the static image; its chunks lie at
  // dynamic offsets that are multiples of 8.
  size_t Dynamic = Bytes.size() - StaticSize;
  size_t At = StaticSize + ((Dynamic + 7) & ~size_t(7));
  Padding += uint32_t(At - Bytes.size());
  Bytes.resize(At + Size, 0);
  if (Size)
    std::memcpy(Bytes.data() + At, Data, Size);
  return uint32_t(At);
}

uint32_t MetadataBlockBuilder::appendText(const std::string &Text) {
  return append(Text.c_str(), Text.size() + 1);
}

void MetadataBlockBuilder::write(uint32_t Offset, const void *Data,
                                 size_t Size) {
  if (Offset == NoRecord || Offset + Size > Bytes.size())
    return;
  std::memcpy(Bytes.data() + Offset, Data, Size);
}

void MetadataBlockBuilder::writeWord(uint32_t Offset, uint32_t Value) {
  write(Offset, &Value, 4);
}

uint32_t MetadataBlockBuilder::word(uint32_t Offset) const {
  uint32_t W = 0;
  if (Offset + 4 <= Bytes.size())
    std::memcpy(&W, Bytes.data() + Offset, 4);
  return W;
}

std::vector<uint8_t> MetadataBlockBuilder::finish() {
  uint32_t At = recordOffset("metadataAllocation");
  if (At != NoRecord && LastRecord &&
      LastRecord->structureId() == uint32_t(MetadataRecordId::ALLOCATION)) {
    ALLOCATION A{};
    A.metadataSize = uint32_t(Bytes.size());
    A.metadataStaticSize = StaticSize;
    A.metadataDynamicSize = uint32_t(Bytes.size()) - StaticSize;
    A.metadataPaddingSize = Padding;
    write(At, &A, sizeof(A));
  }
  return Bytes;
}

namespace {

class SampleFiller {
public:
  SampleFiller(MetadataBlockBuilder &B, unsigned Elements)
      : B(B), Elements(Elements) {}

  void walk(const MetadataDescriptor *List, uint32_t Base, uint32_t Handed) {
    for (; List->kind != MetadataDescriptorKind::End; ++List) {
      switch (List->kind) {
      case MetadataDescriptorKind::Embed:
        walk(List->child, Base + List->offset, List->id);
        break;
      case MetadataDescriptorKind::Struct:
        fill(List->structureId(), Base, Handed);
        return;
      case MetadataDescriptorKind::Array: {
        std::vector<uint8_t> Zero(List->size, 0);
        uint32_t Element = B.append(Zero.data(), Zero.size());
        B.writeWord(Base + List->offset, Element);
        walk(List->child, Element, 0);
        break;
      }
      default:
        return;
      }
    }
  }

private:
  void fill(uint32_t Id, uint32_t At, uint32_t Handed) {
    const MetadataRecordInfo *Info = metadataRecord(Id);
    if (Id == uint32_t(MetadataRecordId::VERSIONED_STRUCTURE_INFO)) {
      if (Handed >= NumMetadataRecords)
        return;
      const MetadataVersionEntry &Row = metadataVersionTable()[Handed];
      VERSIONED_STRUCTURE_INFO V{Row.id, Row.majorVer, Row.minorVer, 0, 0};
      V.metadataName = B.appendText(Row.metadataName);
      V.metadataDesc = B.appendText(Row.metadataDesc);
      B.write(At, &V, sizeof(V));
      return;
    }
    const MetadataMember *Members = metadataMembers() + Info->FirstMember;
    for (unsigned I = 0; I != Info->NumMembers; ++I) {
      const MetadataMember &M = Members[I];
      switch (M.Kind) {
      case MetadataMemberKind::Word:
      case MetadataMemberKind::Handle:
      case MetadataMemberKind::Flags:
        B.writeWord(At + M.Offset, (Id << 16) | (M.Offset + 1));
        break;
      case MetadataMemberKind::Embed:
        fill(uint32_t(M.Child), At + M.Offset, 0);
        break;
      default:
        break;
      }
    }
    for (unsigned I = 0; I != Info->NumMembers; ++I) {
      const MetadataMember &M = Members[I];
      if (!M.isOffset() || M.Kind == MetadataMemberKind::Text)
        continue;
      uint32_t Size = M.elementSize();
      std::vector<uint8_t> Data(size_t(Size) * Elements);
      for (size_t K = 0; K != Data.size(); ++K)
        Data[K] = uint8_t('a' + K % 26);
      uint32_t Target = B.append(Data.data(), Data.size());
      B.writeWord(At + M.Offset, Target);
      B.writeWord(At + M.CountOffset, Elements);
      if (M.Kind == MetadataMemberKind::Records)
        for (unsigned K = 0; K != Elements; ++K)
          fill(uint32_t(M.Child), Target + K * Size, 0);
    }
  }

  MetadataBlockBuilder &B;
  unsigned Elements;
};

class ArrayLister {
public:
  ArrayLister(const std::vector<uint8_t> &Block,
              std::vector<MetadataBlockArray> &Out)
      : View(Block.data(), Block.size()), Out(Out) {}

  void walk(const MetadataDescriptor *List, uint32_t Base,
            const std::string &Path) {
    for (; List->kind != MetadataDescriptorKind::End; ++List) {
      switch (List->kind) {
      case MetadataDescriptorKind::Embed:
        walk(List->child, Base + List->offset, join(Path, List->name));
        break;
      case MetadataDescriptorKind::Struct:
        record(List->structureId(), Base, Path);
        return;
      case MetadataDescriptorKind::Array: {
        uint32_t Element = word(Base + List->offset);
        if (!Element)
          break;
        Out.push_back({MetadataBlockArray::Element, join(Path, List->name),
                       Base + List->offset, 0, List->size});
        walk(List->child, Element, join(Path, List->name));
        break;
      }
      default:
        return;
      }
    }
  }

private:
  uint32_t word(uint32_t Offset) const {
    uint32_t W = 0;
    readMetadataWord(View, Offset, W);
    return W;
  }

  void record(uint32_t Id, uint32_t At, const std::string &Path) {
    const MetadataRecordInfo *Info = metadataRecord(Id);
    const MetadataMember *Members = metadataMembers() + Info->FirstMember;
    for (unsigned I = 0; I != Info->NumMembers; ++I) {
      const MetadataMember &M = Members[I];
      std::string MemberPath = join(Path, M.Name);
      if (M.Kind == MetadataMemberKind::Embed) {
        record(uint32_t(M.Child), At + M.Offset, MemberPath);
        continue;
      }
      if (M.Kind == MetadataMemberKind::Text) {
        if (word(At + M.Offset))
          Out.push_back({MetadataBlockArray::Text, MemberPath, At + M.Offset,
                         0, 0});
        continue;
      }
      if (!M.isOffset())
        continue;
      uint32_t Count = word(At + M.CountOffset);
      uint32_t Target = word(At + M.Offset);
      if (!Count || !Target)
        continue;
      Out.push_back({MetadataBlockArray::Counted, MemberPath, At + M.Offset,
                     At + M.CountOffset, M.elementSize()});
      if (M.Kind == MetadataMemberKind::Records)
        for (uint32_t K = 0; K != Count; ++K)
          record(uint32_t(M.Child), Target + K * M.elementSize(),
                 MemberPath + "[" + std::to_string(K) + "]");
    }
  }

  MetadataBlockView View;
  std::vector<MetadataBlockArray> &Out;
};

} // namespace

std::vector<uint8_t> buildSampleMetadataBlock(const MetadataDescriptor *Layout,
                                              unsigned Elements) {
  MetadataBlockBuilder B(Layout);
  SampleFiller(B, Elements).walk(Layout, 0, 0);
  return B.finish();
}

std::vector<MetadataBlockArray>
listMetadataBlockArrays(const std::vector<uint8_t> &Block,
                        const MetadataDescriptor *Layout) {
  std::vector<MetadataBlockArray> Out;
  ArrayLister(Block, Out).walk(Layout, 0, "");
  return Out;
}

uint32_t blockWord(const std::vector<uint8_t> &Block, uint32_t At) {
  uint32_t V = 0;
  if (uint64_t(At) + 4 <= Block.size())
    std::memcpy(&V, Block.data() + At, 4);
  return V;
}

void setBlockWord(std::vector<uint8_t> &Block, uint32_t At, uint32_t Value) {
  if (uint64_t(At) + 4 <= Block.size())
    std::memcpy(Block.data() + At, &Value, 4);
}

const std::vector<MetadataBlockCorruption> &metadataBlockCorruptions() {
  static const std::vector<MetadataBlockCorruption> Corruptions = {
    {"offset at the end",
     [](std::vector<uint8_t> &B, const MetadataBlockArray &A) {
       setBlockWord(B, A.Field, uint32_t(B.size()));
       return true;
     }},
    {"one byte short",
     [](std::vector<uint8_t> &B, const MetadataBlockArray &A) {
       if (A.Kind == MetadataBlockArray::Text)
         return false;
       uint64_t Bytes = A.Kind == MetadataBlockArray::Element
                            ? A.ElementSize
                            : uint64_t(blockWord(B, A.CountField)) * A.ElementSize;
       setBlockWord(B, A.Field, uint32_t(B.size() - Bytes + 1));
       return true;
     }},
    {"offset 0xFFFFFFFF",
     [](std::vector<uint8_t> &B, const MetadataBlockArray &A) {
       setBlockWord(B, A.Field, 0xFFFFFFFFu);
       return true;
     }},
    {"count 0xFFFFFFFF",
     [](std::vector<uint8_t> &B, const MetadataBlockArray &A) {
       if (A.Kind != MetadataBlockArray::Counted)
         return false;
       setBlockWord(B, A.CountField, 0xFFFFFFFFu);
       return true;
     }},
    {"count whose 32-bit size wraps",
     [](std::vector<uint8_t> &B, const MetadataBlockArray &A) {
       if (A.Kind != MetadataBlockArray::Counted || A.ElementSize == 1)
         return false;
       // count x size is 2^32 + a little: a small number in 32 bits.
       uint32_t Count = uint32_t((0x100000000ull + A.ElementSize - 1) /
                                 A.ElementSize);
       setBlockWord(B, A.CountField, Count);
       return true;
     }},
    {"null with a count",
     [](std::vector<uint8_t> &B, const MetadataBlockArray &A) {
       if (A.Kind != MetadataBlockArray::Counted)
         return false;
       setBlockWord(B, A.Field, 0);
       return true;
     }},
    {"text without its NUL",
     [](std::vector<uint8_t> &B, const MetadataBlockArray &A) {
       if (A.Kind != MetadataBlockArray::Text)
         return false;
       B.back() = 'x';
       setBlockWord(B, A.Field, uint32_t(B.size() - 1));
       return true;
     }},
};
  return Corruptions;
}

} // namespace vglc_test
