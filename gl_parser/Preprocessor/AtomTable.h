//===- AtomTable.h - Preprocessor token codes and atom texts ----*- C++ -*-===//
//
// The preprocessor passes tokens around as integer codes: characters stand for
// themselves, multi-character operators and the token classes that carry a
// value have codes from 257, and the directive and built-in macro names have
// atom codes from 512. Identifiers, numbers and strings carry their own text
// in the token record; only the fixed texts below have codes.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_PREPROCESSOR_ATOMTABLE_H
#define GL_PARSER_PREPROCESSOR_ATOMTABLE_H

#include "llvm/ADT/StringRef.h"

#include <cstdint>

#define VGLC_EXPORTED_DATA __attribute__((visibility("default")))

enum TCppTokenCode : int {
  CPP_END_OF_INPUT = -1,

  CPP_AND_OP = 257,
  CPP_SUB_ASSIGN = 259,
  CPP_MOD_ASSIGN,
  CPP_ADD_ASSIGN,
  CPP_DIV_ASSIGN,
  CPP_MUL_ASSIGN,
  CPP_RIGHT_BRACKET,
  CPP_EQ_OP,
  CPP_XOR_OP,
  CPP_FLOAT_CONST,
  CPP_GE_OP,
  CPP_RIGHT_SHIFT_OP,
  CPP_IDENTIFIER,
  CPP_INT_CONST,
  CPP_LE_OP,
  CPP_LEFT_SHIFT_OP,
  CPP_DEC_OP,
  CPP_NE_OP,
  CPP_OR_OP,
  CPP_INC_OP,
  CPP_STRING_CONST,
  CPP_TYPE_IDENTIFIER,
  CPP_RIGHT_SHIFT_ASSIGN,
  CPP_LEFT_SHIFT_ASSIGN,
  CPP_AND_ASSIGN,
  CPP_OR_ASSIGN,
  CPP_XOR_ASSIGN,
  CPP_LEFT_BRACKET,
  CPP_RIGHT_BRACE,
  CPP_LEFT_BRACE, // 287

  CPP_ATOM_define = 512,
  CPP_ATOM_defined,
  CPP_ATOM_elif,
  CPP_ATOM_else,
  CPP_ATOM_endif,
  CPP_ATOM_if,
  CPP_ATOM_ifdef,
  CPP_ATOM_ifndef,
  CPP_ATOM_line,
  CPP_ATOM_pragma,
  CPP_ATOM_undef,
  CPP_ATOM_error,
  CPP_ATOM_GL_LOWEST_BUILTIN,
  CPP_ATOM___LINE__,
  CPP_ATOM___FILE__,
  CPP_ATOM___VERSION__,
  CPP_ATOM_version,
  CPP_ATOM_extension,
  CPP_ATOM_GL_ES,
  CPP_ATOM_es,
  CPP_ATOM_plus,
  CPP_ATOM_GL_FRAGMENT_PRECISION_HIGH, // 533
};

// Codes that #define and #undef refuse: "__LINE__" to
// "GL_FRAGMENT_PRECISION_HIGH".
inline bool cppIsBuiltinAtom(int Code) {
  return Code >= CPP_ATOM___LINE__ &&
         Code <= CPP_ATOM_GL_FRAGMENT_PRECISION_HIGH;
}

// One exported text record: the NUL-terminated text and its length in bytes.
struct TCppAtomString {
  const char *text;
  uint32_t length;
};

// The exported records, one per operator and atom (CPP_AND_OP_string ...).
#define CPP_ATOM_RECORD(NAME, TEXT)                                            \
  extern VGLC_EXPORTED_DATA TCppAtomString NAME##_string;
#include "gl_parser/Preprocessor/AtomTable.def"
#undef CPP_ATOM_RECORD

// The code of a text: its character for one byte, the operator or atom whose
// record matches it, or -1.
int cppAtomFromText(const char *Text, unsigned Length);
inline int cppAtomFromText(llvm::StringRef Text) {
  return cppAtomFromText(Text.data(), unsigned(Text.size()));
}

// The text of an operator or atom code; only defined for those codes.
llvm::StringRef cppAtomText(int Code);

#endif // GL_PARSER_PREPROCESSOR_ATOMTABLE_H
