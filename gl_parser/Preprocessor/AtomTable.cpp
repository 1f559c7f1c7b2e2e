//===- AtomTable.cpp - Preprocessor token codes and atom texts ------------===//
//
// The exported text records of the operators and atoms, and the two lookups
// between codes and texts. The records are constant-initialised, so they hold
// their texts before any static constructor or compile runs.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Preprocessor/AtomTable.h"

#include <cstring>
#include <iterator>

#define CPP_ATOM_RECORD(NAME, TEXT)                                            \
  VGLC_EXPORTED_DATA TCppAtomString NAME##_string = {TEXT, sizeof(TEXT) - 1};
#include "gl_parser/Preprocessor/AtomTable.def"
#undef CPP_ATOM_RECORD

namespace {
struct AtomEntry {
  int code;
  const TCppAtomString *record;
};

const AtomEntry AtomEntries[] = {
#define CPP_ATOM_RECORD(NAME, TEXT) {NAME, &NAME##_string},
#include "gl_parser/Preprocessor/AtomTable.def"
#undef CPP_ATOM_RECORD
};
constexpr unsigned AtomCount = sizeof(AtomEntries) / sizeof(AtomEntries[0]);

// The entries grouped by their text's first character, each group in table
// order (so the first match is the one a walk of the table finds), and the
// entry of each code.
struct AtomIndex {
  uint16_t groupStart[257] = {};
  uint16_t byFirst[AtomCount] = {};
  int16_t byCode[CPP_ATOM_GL_FRAGMENT_PRECISION_HIGH + 1];

  AtomIndex() {
    for (int16_t &E : byCode)
      E = -1;
    for (const AtomEntry &E : AtomEntries)
      ++groupStart[static_cast<unsigned char>(E.record->text[0]) + 1];
    for (unsigned C = 1; C <= 256; ++C)
      groupStart[C] += groupStart[C - 1];
    uint16_t Next[256];
    std::memcpy(Next, groupStart, sizeof(Next));
    for (unsigned I = 0; I < AtomCount; ++I) {
      const AtomEntry &E = AtomEntries[I];
      byFirst[Next[static_cast<unsigned char>(E.record->text[0])]++] =
          uint16_t(I);
      if (E.code >= 0 && E.code < int(std::size(byCode)) && byCode[E.code] < 0)
        byCode[E.code] = int16_t(I);
    }
  }
};

const AtomIndex &atomIndex() {
  static const AtomIndex Index;
  return Index;
}
} // namespace

int cppAtomFromText(const char *Text, unsigned Length) {
  if (Length == 0)
    return -1;
  unsigned char First = static_cast<unsigned char>(Text[0]);
  if (Length == 1)
    return First;
  if (First < 33 || First > 124)
    return -1;
  const AtomIndex &Index = atomIndex();
  for (unsigned K = Index.groupStart[First]; K < Index.groupStart[First + 1];
       ++K) {
    const AtomEntry &E = AtomEntries[Index.byFirst[K]];
    const TCppAtomString &R = *E.record;
    if (R.length == Length && std::memcmp(R.text, Text, Length) == 0)
      return E.code;
  }
  return -1;
}

llvm::StringRef cppAtomText(int Code) {
  const AtomIndex &Index = atomIndex();
  if (Code < 0 || Code >= int(std::size(Index.byCode)) ||
      Index.byCode[Code] < 0)
    return llvm::StringRef();
  const AtomEntry &E = AtomEntries[Index.byCode[Code]];
  return llvm::StringRef(E.record->text, E.record->length);
}
