//===- MacroTable.h - Preprocessor macro definitions and table --*- C++ -*-===//
//
// A macro name maps to its definition: the recorded body and, for a
// function-like macro, its parameter names. #undef marks a definition
// undefined instead of removing its symbol.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_PREPROCESSOR_MACROTABLE_H
#define GL_PARSER_PREPROCESSOR_MACROTABLE_H

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringMap.h"

#include <memory>
#include <optional>
#include <string>

class TCppContext;
class TCppTokenStream;

class TCppMacro {
public:
  TCppMacro();
  ~TCppMacro();
  TCppMacro(const TCppMacro &) = delete;
  TCppMacro &operator=(const TCppMacro &) = delete;

  // Takes over Source's state and body; Source is left without a body.
  void assign(TCppMacro &Source);
  bool isFunctionLike() const { return parameters.has_value(); }

  TCppTokenStream *body = nullptr; // owned
  int busy = 0;
  int undefined = 0;
  // Present for a function-like macro, even with no parameter.
  std::optional<llvm::SmallVector<std::string, 4>> parameters;
};

struct TCppMacroSymbol {
  std::string name;
  std::unique_ptr<TCppMacro> definition;
};

class TCppScope {
public:
  TCppScope() = default;
  ~TCppScope();
  TCppScope(const TCppScope &) = delete;
  TCppScope &operator=(const TCppScope &) = delete;

  TCppMacroSymbol *lookup(llvm::StringRef Name) const;
  // Stores Symbol (taking it) or folds it into the symbol stored already;
  // returns the symbol that ends up in the table.
  TCppMacroSymbol *addSymbol(std::unique_ptr<TCppMacroSymbol> Symbol,
                             TCppContext &Context);

  TCppScope *parent = nullptr;

private:
  // Which first byte (its low six bits) and length (up to 63, longer
  // counted as 63) some stored name has: most identifiers a shader uses are
  // no macro, and this answers them without hashing the name.
  bool mayHold(llvm::StringRef Name) const {
    return Name.empty() || (nameShapes[shapeRow(Name)] >> shapeBit(Name) & 1);
  }
  static unsigned shapeRow(llvm::StringRef Name) {
    return static_cast<unsigned char>(Name.front()) & 63;
  }
  static unsigned shapeBit(llvm::StringRef Name) {
    return Name.size() < 63 ? unsigned(Name.size()) : 63;
  }

  llvm::StringMap<TCppMacroSymbol *> symbols;
  uint64_t nameShapes[64] = {};
};

#endif // GL_PARSER_PREPROCESSOR_MACROTABLE_H
