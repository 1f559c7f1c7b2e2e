//===- MacroTable.h - Preprocessor macro definitions and table --*- C++ -*-===//
//
// A macro name maps to its definition: the recorded body and, for a
// function-like macro, its parameter names. #undef marks a definition
// undefined instead of removing its symbol.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_PREPROCESSOR_MACROTABLE_H
#define GL_PARSER_PREPROCESSOR_MACROTABLE_H

#include "gl_parser/Include/NameShapes.h"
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
  bool mayHold(llvm::StringRef Name) const { return nameShapes.mayHold(Name); }

  llvm::StringMap<TCppMacroSymbol *> symbols;
  // Most identifiers a shader uses are no macro.
  TNameShapes nameShapes;
};

#endif // GL_PARSER_PREPROCESSOR_MACROTABLE_H
