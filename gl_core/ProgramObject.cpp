//===- ProgramObject.cpp - The program object of a link -------------------===//
#include "gl_core/ProgramObject.h"

#include <cstring>

using namespace vglc;

namespace {

// Gathers sections keyed by type and serialises them into one contiguous object. Each addSection
// call keeps its own copy of the data in the builder's arena; finish first gives every section its
// offset, then writes header, table and payload in that order.
constexpr uint32_t HeaderBytes = 48;
constexpr uint32_t EntryBytes = 20;

// Rounds up to a multiple of 8: 68 becomes 72, and 72 stays 72.
uint32_t alignTo8(uint64_t V) { return uint32_t((V + 7) & ~uint64_t(7)); }

void putWord(uint8_t *At, uint32_t W) {
  At[0] = uint8_t(W);
  At[1] = uint8_t(W >> 8);
  At[2] = uint8_t(W >> 16);
  At[3] = uint8_t(W >> 24);
}

} // namespace

ProgramObjectBuilder::ProgramObjectBuilder(uint32_t Word3, uint32_t Word2) {
  Header[0] = 31;
  Header[1] = 0;
  Header[2] = Word2;
  Header[3] = Word3;
  Header[4] = 0;
  Header[5] = HeaderBytes;
}

uint32_t ProgramObjectBuilder::addSection(uint32_t Type, const void *Data,
                                          uint32_t Count) {
  uint32_t Size = 16 * Count;
  uint8_t *Copy = nullptr;
  if (Size) {
    Copy = static_cast<uint8_t *>(Allocator.Allocate(Size, 8));
    if (Data)
      std::memcpy(Copy, Data, Size);
    else
      std::memset(Copy, 0, Size);
  }
  // A second call for the same type overwrites the entry; the earlier copy stays in the arena.
  Sections[Type] = Section{Type, 0, Size, Count, 16, Copy};
  return 0;
}

void ProgramObjectBuilder::finish(ProgramObjectOut &Out) {
  uint32_t Count = uint32_t(Sections.size());
  Header[6] = Count;
  // One section gives 48 + 20 = 68, so its data starts at 72.
  uint64_t End = alignTo8(HeaderBytes + uint64_t(EntryBytes) * Count);
  for (auto &Entry : Sections) {
    Entry.second.Offset = uint32_t(End);
    End = alignTo8(End + Entry.second.Size);
  }
  uint32_t Size = uint32_t(End);
  auto *Object = static_cast<uint8_t *>(Allocator.Allocate(Size, 8));
  // Clears the alignment gaps, such as bytes 68 to 71 above, which no later write touches.
  std::memset(Object, 0, Size);
  for (unsigned I = 0; I < 12; ++I)
    putWord(Object + 4 * I, Header[I]);
  uint8_t *Table = Object + HeaderBytes;
  for (auto &Entry : Sections) {
    const Section &S = Entry.second;
    putWord(Table, S.Type);
    putWord(Table + 4, S.Offset);
    putWord(Table + 8, S.Size);
    putWord(Table + 12, S.Count);
    putWord(Table + 16, S.ElementSize);
    Table += EntryBytes;
    if (S.Size)
      std::memcpy(Object + S.Offset, S.Data, S.Size);
  }
  Out.data = Object;
  Out.size = Size;
}
