//===- GrammarDriverEssl3.h - The ESSL 3.x grammar driver ------*- C++ -*-===//
//
// The grammar driver of shaders of versions 300 and above: it attaches the
// ESSL 3.x scanner to the preprocessor and runs the ESSL 3.x parser. The
// scanner's state belongs to the driver, so each compile has its own.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_PREPROCESSOR_GRAMMAR_GRAMMARDRIVERESSL3_H
#define GL_PARSER_PREPROCESSOR_GRAMMAR_GRAMMARDRIVERESSL3_H

#include "gl_parser/Include/SourceLoc.h"
#include "gl_parser/Preprocessor/Grammar/ScannerState.h"
#include "gl_parser/Preprocessor/GrammarDriver.h"

#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <cstdio>

#ifndef VGLC_SCANNER_DATA
#define VGLC_SCANNER_DATA __attribute__((visibility("default")))
#endif

class TSlSymbol;
union TParserValue;

class TGrammarDriverEssl3 : public TGrammarDriver {
public:
  TGrammarDriverEssl3() = default;
  ~TGrammarDriverEssl3() override;

  int cleanupScanner() override;
  int parse(TParseContextBase &ParseContext) override;
  void setupScanner(TCppContext &Context) override;

  const TScannerState &getScannerState() const { return State; }

protected:
  TScannerState State;
};

// The scanner's entry and the engine's error report, called by the parser.
int yy3lex(TParserValue *Value, TParseContextBase &Context);
void yy3error(TParseContextBase &Context, const char *Message);

// IDENTIFIER or TYPE_NAME for a name, with its symbol; fills the identifier
// view of Value (whose line is already set).
int yy3ClassifyIdentifier(llvm::StringRef Text, TParseContextBase &Context,
                          TSlSymbol *&Symbol, TParserValue &Value);
// The terminal of an integer constant (0 after reporting an overflow) and
// its 32-bit pattern.
int yy3IntConstant(llvm::StringRef Text, int32_t &Value,
                   TParseContextBase &Context, TSourceLoc Location);
// Stores the scanner's location word and restart routine in the
// preprocessor state.
void yy3AttachPreprocessor(TCppContext &Context, TScannerState &State);
// Deletes the scanner's current input buffer.
void yy3ReleaseBuffer(TScannerState &State);

// The generated scanner's entry points that the driver uses.
int yy3lex_init_extra(TScannerState *Extra, void **Scanner);
int yy3lex_destroy(void *Scanner);

// Exported with the library; no parse writes them.
extern VGLC_SCANNER_DATA FILE *yy3in;
extern VGLC_SCANNER_DATA FILE *yy3out;
extern VGLC_SCANNER_DATA char *yy3text;
extern VGLC_SCANNER_DATA int yy3leng;

#endif // GL_PARSER_PREPROCESSOR_GRAMMAR_GRAMMARDRIVERESSL3_H
