//===- ExtensionTable.h - The front end's extension table -------*- C++ -*-===//
//
// The 41 extension rows shared by the preprocessor (#extension), the parse
// context (requirement checks, start-up state) and the built-in set-up (the
// version preambles). The rows themselves live in ExtensionTable.def so that
// there is exactly one copy of them.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_INCLUDE_EXTENSIONTABLE_H
#define GL_PARSER_INCLUDE_EXTENSIONTABLE_H

#include <cstdint>

struct TExtensionInfo {
  uint64_t bit;        // 1 << row
  uint64_t enableSet;  // rows that enabling this row enables
  uint64_t disableSet; // rows that disabling this row disables
  uint64_t stageMask;  // shader stage codes that may name the extension
  const char *name;
  uint32_t versionBits; // bit 0 100, bit 1 300, bit 2 310, bit 3 320
};

namespace vglc_ext_detail {
constexpr uint64_t row(unsigned R) { return uint64_t(1) << R; }
} // namespace vglc_ext_detail

#define EXT_SELF(R) vglc_ext_detail::row(R)
#define EXT_ROWS2(A, B) (EXT_SELF(A) | EXT_SELF(B))
#define EXT_ROWS3(A, B, C) (EXT_ROWS2(A, B) | EXT_SELF(C))
#define EXT_STAGES2(A, B) EXT_ROWS2(A, B)
#define EXT_STAGES3(A, B, C) EXT_ROWS3(A, B, C)
#define EXT_STAGES4(A, B, C, D) (EXT_ROWS3(A, B, C) | EXT_SELF(D))
#define EXT_STAGES5(A, B, C, D, E) (EXT_STAGES4(A, B, C, D) | EXT_SELF(E))
#define EXT_ALL_STAGES uint64_t(0x3F)
#define EXT_V100 1u
#define EXT_V300 2u
#define EXT_V310 4u
#define EXT_V320 8u
#define EXT_ALL_VERSIONS 0xFu
// GL_ANDROID_extension_pack_es31a and the rows that ESSL 3.20 makes core.
#define EXT_ES31A_PACK                                                         \
  (EXT_ROWS3(6, 8, 9) | EXT_ROWS3(10, 11, 14) | EXT_ROWS3(15, 16, 17) |        \
   EXT_ROWS3(18, 19, 22) | EXT_SELF(23))

namespace vglc_ext_detail {
struct RowCounter {
  static constexpr unsigned count() {
    unsigned N = 0;
#define EXTENSION(ROW, NAME, ENABLE, DISABLE, STAGES, VERSIONS) ++N;
#include "gl_parser/Include/ExtensionTable.def"
#undef EXTENSION
    return N;
  }
};
} // namespace vglc_ext_detail

constexpr unsigned kExtensionCount = vglc_ext_detail::RowCounter::count();
static_assert(kExtensionCount == 41, "the extension table has 41 rows");

// The extensions that #version 320 makes part of the language.
constexpr uint64_t kEssl320CoreExtensions = EXT_ES31A_PACK;

inline constexpr TExtensionInfo extensionTable[kExtensionCount] = {
#define EXTENSION(ROW, NAME, ENABLE, DISABLE, STAGES, VERSIONS)                \
  {EXT_SELF(ROW), ENABLE, DISABLE, STAGES, NAME, VERSIONS},
#include "gl_parser/Include/ExtensionTable.def"
#undef EXTENSION
};

namespace vglc_ext_detail {
constexpr bool rowsInOrder() {
  for (unsigned I = 0; I < kExtensionCount; ++I)
    if (extensionTable[I].bit != row(I))
      return false;
  return true;
}
} // namespace vglc_ext_detail
static_assert(vglc_ext_detail::rowsInOrder(),
              "each extension row's bit is its row number");

#endif // GL_PARSER_INCLUDE_EXTENSIONTABLE_H
