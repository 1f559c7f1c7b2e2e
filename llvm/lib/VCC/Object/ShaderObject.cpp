//===- ShaderObject.cpp - The GPU object format ---------------------------===//

#include "llvm/lib/VCC/Object/ShaderObject.h"

namespace vcc {
namespace {

// Indexed by section type, so the order must follow ShaderSectionType. A 0 exempts the type from
// the count x element size check; an entry left off the end would silently become 0 too.
const uint32_t ElementSizes[NumShaderSections] = {
    0,   80,  168, 168, 168, 40, 40, 40, 168, 200, // 0-9
    8,   0,   16,  48,  48,  48, 48, 24, 24,  8,   // 10-19
    168, 44,  12,  56,  28,  48, 68, 168, 0,  0,   // 20-29
    0,   0,   16,  16,  48,  48, 8,  16,  0,  100, // 30-39
    12,  12,  16,  20,  12,  20, 8,  0,   0,  0,   // 40-49
    0,   0,   0,   0,   0,   0,                    // 50-55
};

// Same index as ElementSizes; an entry left off the end would be a null name.
const char *const Names[NumShaderSections] = {
    "SECT_ENTRY_NAME",        "SECT_SHADER_INFO",       "SECT_INPUT_SYM_TAB",
    "SECT_OUTPUT_SYM_TAB",    "SECT_RESOURCE_SYM_TAB",  "SECT_INSTR_STATS",
    "SECT_CONST_TAB",         "SECT_RESERVED_7",        "SECT_EXTRA_SYM_TAB",
    "SECT_RESERVED_9",        "SECT_SHADER_CODE",       "SECT_CL_KERNEL_TAB",
    "SECT_IMM_CONST_BUF_TAB", "SECT_CONST_BUF_TAB",     "SECT_CB_CACHE",
    "SECT_RESERVED_15",       "SECT_RESERVED_16",       "SECT_KIND15_INIT_TAB",
    "SECT_KIND16_INIT_TAB",   "SECT_RESERVED_19",       "SECT_STAGE_INFO",
    "SECT_GS_INFO",           "SECT_CONST_REG_MAP",     "SECT_HS_INFO",
    "SECT_DS_INFO",           "SECT_PS_INFO",           "SECT_CS_INFO",
    "SECT_PREALLOC_CODE",     "SECT_RS_KERNEL_TAB",     "SECT_RS_GLOBAL_TAB",
    "SECT_RESERVED_30",       "SECT_DEBUG_INFO",        "SECT_CLIP_PLANES",
    "SECT_DEF_CONST_BUF_TAB", "SECT_INIT_TEX_LOAD_TAB", "SECT_INIT_TEX_INFO",
    "SECT_RESUME_COUNT",      "SECT_CS_INPUT_REGS",     "SECT_LINE_TAB",
    "SECT_CONST_NAME_TAB",    "SECT_ASTC_STATIC_READS", "SECT_ASTC_DYNAMIC_READS",
    "SECT_GATHER_READS",      "SECT_GATHER_EXTRACTS",   "SECT_R24_READS",
    "SECT_BOOL_CF_MASKS",     "SECT_CB_USAGE",          "SECT_RS_GLOBAL_NAMES",
    "SECT_RESERVED_48",       "SECT_RESERVED_49",       "SECT_RESERVED_50",
    "SECT_RESERVED_51",       "SECT_TARGET_BLOB",       "SECT_RESERVED_53",
    "SECT_RESERVED_54",       "SECT_RESERVED_55",
};

} // namespace

uint32_t getSectionElementSize(uint32_t Type) {
  return Type < NumShaderSections ? ElementSizes[Type] : 0;
}

// Types above 55 have size 0 here and so count as not fixed, which lets unknown sections pass with
// only the bounds check.
bool isFixedSizeSection(uint32_t Type) {
  return getSectionElementSize(Type) != 0 && Type != SECT_CONST_REG_MAP &&
         Type != SECT_CONST_NAME_TAB;
}

const char *getSectionTypeName(uint32_t Type) {
  return Type < NumShaderSections ? Names[Type] : nullptr;
}

// Built from single bytes, so At needs no alignment and the host's byte order does not matter: 90
// 04 00 00 (hex) reads as 1168. The casts come before the shifts because a byte promoted to int
// could overflow when shifted by 24.
uint32_t readObjectWord(const uint8_t *At) {
  return uint32_t(At[0]) | uint32_t(At[1]) << 8 | uint32_t(At[2]) << 16 |
         uint32_t(At[3]) << 24;
}

void writeObjectWord(uint8_t *At, uint32_t Value) {
  At[0] = uint8_t(Value);
  At[1] = uint8_t(Value >> 8);
  At[2] = uint8_t(Value >> 16);
  At[3] = uint8_t(Value >> 24);
}

void writeShaderObjectHeader(const ShaderObjectHeader &H, uint8_t *Out) {
  const uint32_t Words[12] = {H.formatTag,          H.formatRevision,
                              H.shaderType,         H.applicationType,
                              H.generationCode,     H.sectionTableOffset,
                              H.sectionCount,       H.objectFlags,
                              H.headerOne,          H.chipId,
                              H.reserved0,          H.reserved1};
  for (unsigned I = 0; I != 12; ++I)
    writeObjectWord(Out + 4 * I, Words[I]);
}

// Checks no length, so the caller must know that 48 bytes are readable. The tag and revision are
// returned as found, not compared with the expected values.
ShaderObjectHeader readShaderObjectHeader(const uint8_t *In) {
  ShaderObjectHeader H;
  H.formatTag = readObjectWord(In);
  H.formatRevision = readObjectWord(In + 4);
  H.shaderType = readObjectWord(In + 8);
  H.applicationType = readObjectWord(In + 12);
  H.generationCode = readObjectWord(In + 16);
  H.sectionTableOffset = readObjectWord(In + 20);
  H.sectionCount = readObjectWord(In + 24);
  H.objectFlags = readObjectWord(In + 28);
  H.headerOne = readObjectWord(In + 32);
  H.chipId = readObjectWord(In + 36);
  H.reserved0 = readObjectWord(In + 40);
  H.reserved1 = readObjectWord(In + 44);
  return H;
}

void writeShaderSectionEntry(const ShaderObjectSectionEntry &E, uint8_t *Out) {
  writeObjectWord(Out, E.type);
  writeObjectWord(Out + 4, E.offset);
  writeObjectWord(Out + 8, E.size);
  writeObjectWord(Out + 12, E.count);
  writeObjectWord(Out + 16, E.elementSize);
}

// Reads 20 bytes unchecked; callers first establish that the entry lies inside the table and the
// table inside the object.
ShaderObjectSectionEntry readShaderSectionEntry(const uint8_t *In) {
  ShaderObjectSectionEntry E;
  E.type = readObjectWord(In);
  E.offset = readObjectWord(In + 4);
  E.size = readObjectWord(In + 8);
  E.count = readObjectWord(In + 12);
  E.elementSize = readObjectWord(In + 16);
  return E;
}

// Reads each entry's size and overwrites its offset, so sizes must be final before the call. Sizes
// 5 and 80 in the first two entries give offsets 1168 and 1173, and the third starts at 1253. An
// empty section shares its offset with the next one.
uint32_t
layoutShaderSections(ShaderObjectSectionEntry (&Table)[NumShaderSections]) {
  uint64_t Offset = ShaderFirstSectionOffset;
  for (ShaderObjectSectionEntry &E : Table) {
    // Earlier entries already have new offsets when this fails. The 0 cannot be mistaken for a
    // real total, which is at least 1168.
    if (Offset + E.size > UINT32_MAX)
      return 0;
    E.offset = uint32_t(Offset);
    Offset += E.size;
  }
  return uint32_t(Offset);
}

ShaderObjectReader::ShaderObjectReader(const uint8_t *D, size_t S)
    : Data(D), Size(D ? S : 0) {
  // On a null or short object HeaderValid stays false and Header keeps its default values, so
  // hasHeader must be asked before header() is believed.
  if (!Data || Size < ShaderObjectHeaderSize)
    return;
  Header = readShaderObjectHeader(Data);
  uint64_t TableEnd = uint64_t(Header.sectionTableOffset) +
                      uint64_t(Header.sectionCount) * ShaderSectionEntrySize;
  HeaderValid = TableEnd <= Size;
}

bool ShaderObjectReader::entryAt(uint32_t Index,
                                 ShaderObjectSectionEntry &E) const {
  if (!HeaderValid || Index >= Header.sectionCount)
    return false;
  E = readShaderSectionEntry(Data + Header.sectionTableOffset +
                             size_t(Index) * ShaderSectionEntrySize);
  return true;
}

// Returns the index of the entry, or -1. It relies on entries sorted by type: in an unsorted table
// a present type may go unfound, but each probe still stays inside the table.
int32_t ShaderObjectReader::search(uint32_t Type) const {
  if (!HeaderValid)
    return -1;
  uint32_t Low = 0, High = Header.sectionCount;
  while (Low < High) {
    // High is above Low here, so the subtraction cannot wrap. With all 56 types in order, looking
    // for type 10 probes 27, 13, 6, 9, 11 and then 10. Mid is below sectionCount, so entryAt
    // cannot fail.
    uint32_t Mid = Low + (High - Low - 1) / 2;
    ShaderObjectSectionEntry E;
    entryAt(Mid, E);
    if (E.type == Type)
      return int32_t(Mid);
    if (E.type < Type)
      Low = Mid + 1;
    else
      High = Mid;
  }
  return -1;
}

bool ShaderObjectReader::contentValid(const ShaderObjectSectionEntry &E) const {
  if (uint64_t(E.offset) + E.size > Size)
    return false;
  // Uses the element size stored in the entry, not the one in ElementSizes; a stored 0 skips the
  // test. Three elements of 16 bytes need a size of exactly 48.
  if (isFixedSizeSection(E.type) && E.elementSize != 0 &&
      uint64_t(E.count) * E.elementSize != E.size)
    return false;
  return true;
}

// Can be true where findSection is false, namely when the entry exists but its contents fail
// contentValid.
bool ShaderObjectReader::hasSectionEntry(uint32_t Type) const {
  return search(Type) >= 0;
}

const uint8_t *ShaderObjectReader::sectionEntryAddress(uint32_t Type) const {
  int32_t I = search(Type);
  if (I < 0)
    return nullptr;
  return Data + Header.sectionTableOffset + size_t(I) * ShaderSectionEntrySize;
}

bool ShaderObjectReader::findSection(uint32_t Type,
                                     ShaderObjectSectionEntry &Entry) const {
  int32_t I = search(Type);
  ShaderObjectSectionEntry E;
  // The test for a negative index comes first, so -1 is never converted to an unsigned index.
  // Entry is written only on success; on failure the caller's value is unchanged.
  if (I < 0 || !entryAt(uint32_t(I), E) || !contentValid(E))
    return false;
  Entry = E;
  return true;
}

const uint8_t *ShaderObjectReader::element(const ShaderObjectSectionEntry &E,
                                           uint32_t I) const {
  // Entry is a plain struct the caller could have filled in itself, so its bounds are checked
  // again here.
  if (I >= E.count || !contentValid(E))
    return nullptr;
  uint64_t Start = uint64_t(I) * E.elementSize;
  // With element size 0 the section is one blob, and each index below the count yields its start.
  // Otherwise the whole element must fit: for a type 39 section of 150 bytes with element size
  // 100, index 1 would end at 200 and gives null.
  uint64_t End = Start + (E.elementSize ? E.elementSize : E.size);
  if (End > E.size || int64_t(Start) > INT32_MAX)
    return nullptr;
  return Data + E.offset + Start;
}

} // namespace vcc
