//===- ParseContextBase.h - What the preprocessor needs of a parse context ===//
//
// The preprocessor and the grammar driver reach the parse context of the
// running compile only through this interface: error reports with their
// location word, the info sink for extension warnings, the shader's version
// and stage, the extension state that #version and #extension change, and the
// pragma state, and what the generated scanners and parsers read and keep
// (the symbol table, the error state, the scanner's type-name protocol). The
// front end's parse context implements it.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_PREPROCESSOR_PARSECONTEXTBASE_H
#define GL_PARSER_PREPROCESSOR_PARSECONTEXTBASE_H

#include "llvm/ADT/StringRef.h"

#include "gl_parser/Include/SourceLoc.h"

#include <cstdint>

class TCppContext;
class TGrammarDriver;
class TInfoSink;
class TParseContext;
class TSlSymbolTable;

// Extension behaviour codes.
enum TExtensionBehavior : int {
  EBhRequire = 1,
  EBhEnable = 2,
  EBhWarn = 3,
  EBhDisable = 4,
};

class TParseContextBase {
public:
  // Written by TGrammarDriver::initPreprocessor; the generated scanners reach
  // the token feed through them.
  TCppContext *preprocessor = nullptr;
  TGrammarDriver *grammarDriver = nullptr;

  // Kept by the scanners between tokens: a type was just scanned, so a
  // structure name now names a variable; a parenthesis is open, so a comma
  // starts a new parameter.
  bool lexAfterType = false;
  bool parenthesisOpen = false;

  // Called by the ESSL 3.x scanner with every token it hands the grammar.
  virtual void tokenScanned(bool LeftParen) { (void)LeftParen; }

  virtual ~TParseContextBase() = default;

  // The full parse context whose services the grammar actions call; null
  // for a context that only checks syntax (the actions then build nothing).
  virtual TParseContext *getSemanticContext() { return nullptr; }

  // One error line at Location (string number in the high half, line in the
  // low half); raises the error count and the error flag. ExtraFormat is a
  // printf format; the preprocessor always passes its text as an argument.
  virtual void error(TSourceLoc Location, const char *Reason,
                     llvm::StringRef Token, const char *ExtraFormat, ...)
      __attribute__((format(printf, 5, 6))) = 0;
  // Sets the error flag without writing anything.
  virtual void markError() = 0;
  // The info sink of the compile (extension warnings are appended to it).
  virtual TInfoSink &getInfoSink() = 0;

  virtual int getShaderVersion() const = 0;
  // 0 vertex, 1 fragment, 2 geometry, 3 tess. control, 4 tess. evaluation,
  // 5 compute, 6 pack, 7 unpack.
  virtual int getShaderStage() const = 0;
  virtual void setReachedEndOfInput(bool Reached) = 0;
  virtual bool getReachedEndOfInput() const = 0;

  // The error flag and the number of error lines written; either means the
  // parse failed.
  virtual bool getErrorFlag() const = 0;
  virtual int getErrorCount() const = 0;
  // The request targets the Vulkan API (gates some scanner keywords).
  virtual bool isVulkanApi() const = 0;
  // The compile's symbol table: the scanners tell type names from
  // identifiers with it.
  virtual TSlSymbolTable &getSymbolTable() = 0;

  // The device's availability flag of each extension row, or null when the
  // built-in resources do not exist.
  virtual const uint8_t *getExtensionAvailability() const = 0;
  virtual uint64_t getEnabledExtensions() const = 0;
  virtual void setEnabledExtensions(uint64_t Rows) = 0;
  virtual void setExtensionBehavior(unsigned Row, int Behavior) = 0;
  virtual void setImplicitConversionsEnabled(bool Enabled) = 0;
  virtual void setFramebufferFetchRateEnabled(bool Enabled) = 0;

  virtual void setPragmaOptimize(bool On) = 0;
  virtual void setPragmaDebug(bool On) = 0;
  virtual void setInvariantAll(bool On) = 0;
  virtual void setFlatVaryingAllowed(bool On) = 0;
  // pragmaTable[Name] = Value (created or overwritten).
  virtual void setPragmaTableEntry(llvm::StringRef Name,
                                   llvm::StringRef Value) = 0;
};

#endif // GL_PARSER_PREPROCESSOR_PARSECONTEXTBASE_H
