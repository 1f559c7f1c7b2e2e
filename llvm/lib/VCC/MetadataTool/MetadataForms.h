//===- MetadataForms.h - How the tool shows each member ---------*- C++ -*-===//
//
// The member table gives each member's kind; this gives the value form of the
// members whose text is not the kind's plain one, and the small helpers that
// the printers, the comparers and the dispatchers share.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_METADATATOOL_METADATAFORMS_H
#define VGLC_VCC_METADATATOOL_METADATAFORMS_H

#include "llvm/lib/VCC/MetadataTool/MetadataTool.h"

#include "llvm/Support/NativeFormatting.h"

namespace vcc {
namespace metadata_tool {

enum class ValueForm : uint8_t {
  Unsigned,  // decimal
  Hex,       // "0x" and lower-case hexadecimal
  Handle,    // a handle, shown as the stored value in hexadecimal
  Text,      // a NUL-terminated text, "(null)" for none
  Enum,      // decimal and the enumeration's name
  Raw,       // a byte written as it is
  Precision, // decimal and " (Full)" / " (Half)"
  UboSlot,   // decimal and, for application type 6, the reserved slot's name
  HexBlock,  // the words of ORVANE_OBJ_DATA as one hexadecimal block
  Inline,    // the bytes of a STRING on its field line
};

using EnumPrinter = llvm::raw_ostream &(*)(llvm::raw_ostream &, uint32_t);

struct MemberForm {
  ValueForm Form;
  EnumPrinter Enum;        // Enum
  const char *ElementType; // arrays of words or bytes
};

// The form of a member: of the value, or of an array's elements.
MemberForm memberForm(const MetadataMember &M);

// Writes Value in Form (Enum, Precision; UboSlot with the slot names when
// Named). Text and the array forms are the callers'.
void writeValue(llvm::raw_ostream &OS, const MemberForm &F, uint32_t Value,
                bool Named = false);

// The value of a Word, Handle or Bits member of the record at At.
bool readMemberValue(MetadataBlockView View, uint64_t At,
                     const MetadataMember &M, uint32_t &Value);

const MetadataMember *recordMembers(const MetadataRecordInfo &Info);

// The walks stop at this depth and after this many entries.
constexpr unsigned MaxWalkDepth = 32;
constexpr unsigned MaxWalkEntries = 65536;

} // namespace metadata_tool
} // namespace vcc

#endif // VGLC_VCC_METADATATOOL_METADATAFORMS_H
