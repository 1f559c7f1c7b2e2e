//===- ObjectTarget.cpp - Fuzz target: a hardware shader object -----------===//
//
// The bytes as a machine object from outside: the checked reader and the
// metadata context's section look-ups over every section type. Whatever
// they hand out must lie inside the object (each byte is read, so the
// sanitizer sees a stray address), and the two must agree on what is
// there.
//
//===----------------------------------------------------------------------===//
#include "FuzzTargets.h"

#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"

#include <algorithm>
#include <cstdint>
#include <string>

using namespace vglc_fuzz;

namespace {

// Elements looked at per section: the first ones and the last.
constexpr uint32_t ElementsRead = 64;

uint32_t touch(const uint8_t *P, uint64_t N) {
  uint32_t Sum = 0;
  for (uint64_t I = 0; I < N; ++I)
    Sum += P[I];
  return Sum;
}

void checkInside(const uint8_t *Data, size_t Size, const uint8_t *P,
                 uint64_t N, const char *What) {
  if (P < Data || uint64_t(P - Data) + N > Size)
    fail("object", std::string(What) + " outside the object");
}

} // namespace

int vglc_fuzz::runShaderObjectReader(const uint8_t *Data, size_t Size) {
  vcc::ShaderObjectReader Reader(Data, Size);
  vcc::MetadataContext Ctx;
  Ctx.setObject(Data, uint32_t(std::min<size_t>(Size, UINT32_MAX)));
  const vcc::ShaderObjectHeader *H = Ctx.getObjectHeader();
  if (bool(H) && !Reader.hasHeader())
    fail("object", "a header the reader refuses was taken");
  volatile uint32_t Sink = 0;
  for (uint32_t Type = 0; Type <= vcc::NumShaderSections; ++Type) {
    vcc::ShaderObjectSectionEntry E;
    bool Found = Reader.findSection(Type, E);
    if (const uint8_t *At = Reader.sectionEntryAddress(Type))
      checkInside(Data, Size, At, vcc::ShaderSectionEntrySize, "an entry");
    if (Found) {
      if (!Reader.hasSectionEntry(Type))
        fail("object", "a section found without its entry");
      const uint8_t *S = Reader.sectionData(E);
      checkInside(Data, Size, S, E.size, "a section");
      Sink += touch(S, std::min<uint64_t>(E.size, 1u << 16));
      uint32_t Last = E.count ? E.count - 1 : 0;
      for (uint32_t I = 0; I <= E.count && I < ElementsRead + 1; ++I) {
        uint32_t Index = I < ElementsRead ? I : Last;
        const uint8_t *P = Reader.element(E, Index);
        if (!P)
          continue;
        uint64_t N = E.elementSize ? E.elementSize : E.size;
        checkInside(Data, Size, P, N, "an element");
        Sink += touch(P, std::min<uint64_t>(N, 256));
      }
      if (Reader.element(E, E.count))
        fail("object", "an element past the section's count");
    }
    // The context knows the format's section types only.
    if (!H || Type >= vcc::NumShaderSections)
      continue;
    const uint8_t *CData = nullptr;
    vcc::ShaderObjectSectionEntry CE;
    uint32_t RC = Ctx.findSection(Type, &CData, &CE);
    if ((RC == 0) != (Found && H->sectionCount != 0))
      fail("object", "the metadata context and the reader disagree on "
                     "section " + std::to_string(Type));
    if (RC == 0) {
      checkInside(Data, Size, CData, CE.size, "a context section");
      for (uint32_t I = 0; I < std::min(CE.count, ElementsRead); ++I)
        if (const uint8_t *P = vcc::MetadataContext::getSectionElement(
                CData, CE, I))
          checkInside(Data, Size, P, CE.elementSize, "a context element");
    }
    // The single-element form.
    Ctx.findSection(Type, &CData);
  }
  (void)Sink;
  return 0;
}
