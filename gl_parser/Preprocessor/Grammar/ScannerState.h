//===- ScannerState.h - What the two generated scanners share ---*- C++ -*-===//
//
// Each grammar driver owns one TScannerState: the generated scanner's own
// state, the location word the preprocessor advances, and the parse context
// of the running parse. Nothing here is global, so parses on different
// threads share none of it. The helpers are the parts of scanning that do
// not depend on the grammar: the refill through the token feed, error
// reports, identifier classification, number conversion and the engine's
// syntax-error report.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_PREPROCESSOR_GRAMMAR_SCANNERSTATE_H
#define GL_PARSER_PREPROCESSOR_GRAMMAR_SCANNERSTATE_H

#include "llvm/ADT/StringRef.h"

#include "gl_parser/Include/SourceLoc.h"

#include <cstdint>

class TGrammarDriver;
class TParseContextBase;
class TSlSymbol;
union TParserValue;

// Thrown inside a scanner when it cannot go on (the token feed handed more
// than the buffer holds, or the buffer bookkeeping broke). The scanner's
// entry catches it and ends the parse.
struct TScannerFatalError {
  const char *reason;
};

struct TScannerState {
  void *scanner = nullptr; // the generated scanner's state, null when unused
  TSourceLoc location = 0;   // source position (SourceLoc.h)
  TGrammarDriver *driver = nullptr;
  TParseContextBase *context = nullptr; // the running parse's
  // The error count when the last refill started (see readInput).
  int errorsBeforeRead = 0;
};

namespace scanner {

// Refills from the token feed: the token text followed by one blank, or 0
// at the end of the input. A token that does not fit Room is fatal.
int readInput(TScannerState &State, char *Buffer, int Room);
[[noreturn]] void fatalError(TScannerState &State, const char *Reason);
// Ends a parse after a fatal error: makes sure the info log says why.
void reportFatalError(TScannerState &State, TParseContextBase &Context,
                      const char *Reason);

// An error line for Text with an empty extra text, then the error flag.
void reportError(TParseContextBase &Context, TSourceLoc Location,
                 const char *Reason, llvm::StringRef Text);
void reportWarning(TParseContextBase &Context, TSourceLoc Location,
                   llvm::StringRef Text, llvm::StringRef Message);

// A NUL-terminated copy of Text in the current pool.
char *copyToPool(llvm::StringRef Text);

// Fills the identifier view of Value (pool copy of Text, symbol) and returns
// TypeNameCode or IdentifierCode. gl_PerVertex never becomes a type name when
// PerVertexIsIdentifier is set; with CheckLength names over 1024 characters
// are reported (and still returned as identifiers).
int classifyIdentifier(TParserValue &Value, llvm::StringRef Text,
                       TParseContextBase &Context, int IdentifierCode,
                       int TypeNameCode, bool PerVertexIsIdentifier,
                       bool CheckLength, TSlSymbol *&Symbol);

// The decimal text of a floating constant (an f or F suffix ends it) as a
// double rounded to float.
float convertFloat(llvm::StringRef Text);

// Converts the digits of Text (after any 0x prefix, before any suffix) in
// Base; false when the value needs more than 64 bits.
bool convertInteger(llvm::StringRef Digits, unsigned Base, uint64_t &Value);

// The engine's error report: quiet when the input ended before any token
// reached the grammar, else a "Syntax error: " line naming the token (or
// "premature EOF" at the end of the input).
void reportSyntaxError(TParseContextBase &Context, TSourceLoc Location,
                       llvm::StringRef TokenText, const char *Message);

} // namespace scanner

#endif // GL_PARSER_PREPROCESSOR_GRAMMAR_SCANNERSTATE_H
