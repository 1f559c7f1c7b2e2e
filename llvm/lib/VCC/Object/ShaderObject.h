//===- ShaderObject.h - The GPU object format -------------------*- C++ -*-===//
//
// The hardware shader object: a 48-byte header, a table of 56 section
// entries (20 bytes each) right behind it, and the sections laid end to end
// from offset 1168. Every field is a little-endian 32-bit word, written and
// read one by one; the object holds no pointer. Nothing here uses LLVM: the
// encoder's writer, the metadata fillers, the statistics and the tools share
// it.
//
// Objects also come from clients, so the reader trusts nothing: a section
// whose bytes lie outside the object, or whose size is not count x element
// size for a fixed-size type, is missing; elements are only handed out
// inside their section.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_OBJECT_SHADEROBJECT_H
#define VGLC_VCC_OBJECT_SHADEROBJECT_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vcc {

enum ShaderSectionType : uint32_t {
  SECT_ENTRY_NAME = 0,
  SECT_SHADER_INFO = 1,
  SECT_INPUT_SYM_TAB = 2,
  SECT_OUTPUT_SYM_TAB = 3,
  SECT_RESOURCE_SYM_TAB = 4,
  SECT_INSTR_STATS = 5,
  SECT_CONST_TAB = 6,
  SECT_RESERVED_7 = 7,
  SECT_EXTRA_SYM_TAB = 8,
  SECT_RESERVED_9 = 9,
  SECT_SHADER_CODE = 10,
  SECT_CL_KERNEL_TAB = 11,
  SECT_IMM_CONST_BUF_TAB = 12,
  SECT_CONST_BUF_TAB = 13,
  SECT_CB_CACHE = 14,
  SECT_RESERVED_15 = 15,
  SECT_RESERVED_16 = 16,
  SECT_KIND15_INIT_TAB = 17,
  SECT_KIND16_INIT_TAB = 18,
  SECT_RESERVED_19 = 19,
  SECT_STAGE_INFO = 20,
  SECT_GS_INFO = 21,
  SECT_CONST_REG_MAP = 22,
  SECT_HS_INFO = 23,
  SECT_DS_INFO = 24,
  SECT_PS_INFO = 25,
  SECT_CS_INFO = 26,
  SECT_PREALLOC_CODE = 27,
  SECT_RS_KERNEL_TAB = 28,
  SECT_RS_GLOBAL_TAB = 29,
  SECT_RESERVED_30 = 30,
  SECT_DEBUG_INFO = 31,
  SECT_CLIP_PLANES = 32,
  SECT_DEF_CONST_BUF_TAB = 33,
  SECT_INIT_TEX_LOAD_TAB = 34,
  SECT_INIT_TEX_INFO = 35,
  SECT_RESUME_COUNT = 36,
  SECT_CS_INPUT_REGS = 37,
  SECT_LINE_TAB = 38,
  SECT_CONST_NAME_TAB = 39,
  SECT_ASTC_STATIC_READS = 40,
  SECT_ASTC_DYNAMIC_READS = 41,
  SECT_GATHER_READS = 42,
  SECT_GATHER_EXTRACTS = 43,
  SECT_R24_READS = 44,
  SECT_BOOL_CF_MASKS = 45,
  SECT_CB_USAGE = 46,
  SECT_RS_GLOBAL_NAMES = 47,
  SECT_RESERVED_48 = 48,
  SECT_RESERVED_49 = 49,
  SECT_RESERVED_50 = 50,
  SECT_RESERVED_51 = 51,
  SECT_TARGET_BLOB = 52,
  SECT_RESERVED_53 = 53,
  SECT_RESERVED_54 = 54,
  SECT_RESERVED_55 = 55,
};

constexpr uint32_t NumShaderSections = 56;
constexpr uint32_t ShaderObjectFormatTag = 31;
constexpr uint32_t ShaderObjectFormatRevision = 10;
constexpr uint32_t ShaderObjectHeaderSize = 48;
constexpr uint32_t ShaderSectionEntrySize = 20;
constexpr uint32_t ShaderSectionTableSize =
    NumShaderSections * ShaderSectionEntrySize;
// Section 0 starts at the end of the table rounded up to 8.
constexpr uint32_t ShaderFirstSectionOffset =
    (ShaderObjectHeaderSize + ShaderSectionTableSize + 7) & ~7u;

// The element size a type's table entry carries (0: one blob). Types 22
// and 39 are nominal: their elements have variable length.
uint32_t getSectionElementSize(uint32_t Type);
// Whether a section of the type must hold count x element size bytes.
bool isFixedSizeSection(uint32_t Type);
// "SECT_SHADER_CODE" and so on; null above 55.
const char *getSectionTypeName(uint32_t Type);

struct ShaderObjectHeader {
  uint32_t formatTag = ShaderObjectFormatTag;
  uint32_t formatRevision = ShaderObjectFormatRevision;
  uint32_t shaderType = 100;
  uint32_t applicationType = 0;
  uint32_t generationCode = 0;
  uint32_t sectionTableOffset = ShaderObjectHeaderSize;
  uint32_t sectionCount = NumShaderSections;
  uint32_t objectFlags = 0;
  uint32_t headerOne = 1;
  uint32_t chipId = 0;
  uint32_t reserved0 = 0;
  uint32_t reserved1 = 0;
};

struct ShaderObjectSectionEntry {
  uint32_t type = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t count = 0;
  uint32_t elementSize = 0;
};

// Little-endian words at a byte address.
uint32_t readObjectWord(const uint8_t *At);
void writeObjectWord(uint8_t *At, uint32_t Value);

// Field by field; Out must have room for 48 (20) bytes.
void writeShaderObjectHeader(const ShaderObjectHeader &H, uint8_t *Out);
ShaderObjectHeader readShaderObjectHeader(const uint8_t *In);
void writeShaderSectionEntry(const ShaderObjectSectionEntry &E, uint8_t *Out);
ShaderObjectSectionEntry readShaderSectionEntry(const uint8_t *In);

// The writer's layout: section 0 at 1168, each further section behind the
// one before, with no padding. Returns the total size, offset(55) +
// size(55); 0 when the object would not fit 32 bits.
uint32_t layoutShaderSections(ShaderObjectSectionEntry (&Table)[NumShaderSections]);

// A checked view of an object that may come from outside.
class ShaderObjectReader {
public:
  ShaderObjectReader(const uint8_t *Data, size_t Size);

  // A header of 48 bytes whose table lies inside the object.
  bool hasHeader() const { return HeaderValid; }
  const ShaderObjectHeader &header() const { return Header; }
  // Entry of Type by binary search over the table (entries sorted by type);
  // false when absent, or when its bytes lie outside the object or a
  // fixed-size section's size is not count x element size.
  bool findSection(uint32_t Type, ShaderObjectSectionEntry &Entry) const;
  // Whether the table has an entry of Type at all (no content checks).
  bool hasSectionEntry(uint32_t Type) const;
  // Element I of a found section, or null past its count or its bytes.
  const uint8_t *element(const ShaderObjectSectionEntry &Entry,
                         uint32_t I) const;
  const uint8_t *sectionData(const ShaderObjectSectionEntry &Entry) const {
    return Data + Entry.offset;
  }
  // The byte address of the table entry of Type, or null.
  const uint8_t *sectionEntryAddress(uint32_t Type) const;
  const uint8_t *data() const { return Data; }
  size_t size() const { return Size; }

private:
  bool entryAt(uint32_t Index, ShaderObjectSectionEntry &E) const;
  int32_t search(uint32_t Type) const;
  bool contentValid(const ShaderObjectSectionEntry &E) const;

  const uint8_t *Data;
  size_t Size;
  bool HeaderValid = false;
  ShaderObjectHeader Header;
};

} // namespace vcc

#endif // VGLC_VCC_OBJECT_SHADEROBJECT_H
