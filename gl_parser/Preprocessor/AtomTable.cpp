//===- AtomTable.cpp - Preprocessor token codes and atom texts ------------===//
//
// The exported text records of the operators and atoms, and the two lookups
// between codes and texts. The records are constant-initialised, so they hold
// their texts before any static constructor or compile runs.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Preprocessor/AtomTable.h"

#include <cstring>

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
} // namespace

int cppAtomFromText(const char *Text, unsigned Length) {
  if (Length == 0)
    return -1;
  unsigned char First = static_cast<unsigned char>(Text[0]);
  if (Length == 1)
    return First;
  if (First < 33 || First > 124)
    return -1;
  for (const AtomEntry &E : AtomEntries) {
    const TCppAtomString &R = *E.record;
    if (static_cast<unsigned char>(R.text[0]) == First && R.length == Length &&
        std::memcmp(R.text, Text, Length) == 0)
      return E.code;
  }
  return -1;
}

llvm::StringRef cppAtomText(int Code) {
  for (const AtomEntry &E : AtomEntries)
    if (E.code == Code)
      return llvm::StringRef(E.record->text, E.record->length);
  return llvm::StringRef();
}
