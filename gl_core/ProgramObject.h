//===- ProgramObject.h - The program object of a link -----------*- C++ -*-===//
//
// The small GPU object that carries a program's descriptor records: a
// 48-byte header, a table of 20-byte section entries in type order and the
// sections' data at 8-byte aligned offsets, all little-endian.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_PROGRAMOBJECT_H
#define GL_CORE_PROGRAMOBJECT_H

#include "llvm/Support/Allocator.h"

#include <cstdint>
#include <map>

namespace vglc {

// The section type of the linker's descriptor records.
constexpr uint32_t ProgramDescriptorSection = 51;

struct ProgramObjectOut {
  const uint8_t *data = nullptr;
  uint32_t size = 0;
};

class ProgramObjectBuilder {
public:
  // Header words 3 and 2 (the program object uses 6 and 8).
  ProgramObjectBuilder(uint32_t Word3, uint32_t Word2);

  // Creates or replaces the section of Type: Count elements of 16 bytes,
  // copied from Data. Returns 0.
  uint32_t addSection(uint32_t Type, const void *Data, uint32_t Count);
  // Lays out the object; the bytes belong to the builder.
  void finish(ProgramObjectOut &Out);

private:
  struct Section {
    uint32_t Type, Offset, Size, Count, ElementSize;
    const uint8_t *Data;
  };
  llvm::BumpPtrAllocatorImpl<llvm::MallocAllocator, 4096> Allocator;
  uint32_t Header[12] = {};
  std::map<uint32_t, Section> Sections;
};

} // namespace vglc

#endif // GL_CORE_PROGRAMOBJECT_H
