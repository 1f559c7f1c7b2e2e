//===- NameShapes.h - A quick filter of names a table holds -----*- C++ -*-===//
//
// Which first byte (its low six bits) and length (up to 63, longer counted as
// 63) the names entered into a table have. Most names looked up in a symbol
// level or a macro scope are not there; this answers them without hashing or
// searching. Names are only added, so an answer "no" is exact.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_INCLUDE_NAMESHAPES_H
#define GL_PARSER_INCLUDE_NAMESHAPES_H

#include "llvm/ADT/StringRef.h"

#include <cstdint>

class TNameShapes {
public:
  void add(llvm::StringRef Name) {
    if (!Name.empty())
      Rows[row(Name)] |= uint64_t(1) << bit(Name);
  }
  // False only when no name of Name's shape was added.
  bool mayHold(llvm::StringRef Name) const {
    return Name.empty() || (Rows[row(Name)] >> bit(Name) & 1);
  }

private:
  static unsigned row(llvm::StringRef Name) {
    return static_cast<unsigned char>(Name.front()) & 63;
  }
  static unsigned bit(llvm::StringRef Name) {
    return Name.size() < 63 ? unsigned(Name.size()) : 63;
  }

  uint64_t Rows[64] = {};
};

#endif // GL_PARSER_INCLUDE_NAMESHAPES_H
