//===- GrammarDriverEssl100.h - The ESSL 1.00 grammar driver ----*- C++ -*-===//
//
// The grammar driver of shaders of versions below 300: it attaches the
// ESSL 1.00 scanner to the preprocessor and runs the ESSL 1.00 parser. The
// scanner's state belongs to the driver, so each compile has its own.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_PREPROCESSOR_GRAMMAR_GRAMMARDRIVERESSL100_H
#define GL_PARSER_PREPROCESSOR_GRAMMAR_GRAMMARDRIVERESSL100_H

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

class TGrammarDriverEssl100 : public TGrammarDriver {
public:
  TGrammarDriverEssl100() = default;
  ~TGrammarDriverEssl100() override;

  int cleanupScanner() override;
  int parse(TParseContextBase &ParseContext) override;
  void setupScanner(TCppContext &Context) override;

  const TScannerState &getScannerState() const { return State; }

protected:
  TScannerState State;
};

// The scanner's entry and the engine's error report, called by the parser.
int yy2lex(TParserValue *Value, TParseContextBase &Context);
void yy2error(TParseContextBase &Context, const char *Message);

// IDENTIFIER or TYPE_NAME for a name, with its symbol; fills the identifier
// view of Value (whose line is already set).
int yy2ClassifyIdentifier(llvm::StringRef Text, TParseContextBase &Context,
                          TSlSymbol *&Symbol, TParserValue &Value);
// Stores the scanner's location word and restart routine in the
// preprocessor state.
void yy2AttachPreprocessor(TCppContext &Context, TScannerState &State);
// Deletes the scanner's current input buffer.
void yy2ReleaseBuffer(TScannerState &State);

// The generated scanner's entry points that the driver uses.
int yy2lex_init_extra(TScannerState *Extra, void **Scanner);
int yy2lex_destroy(void *Scanner);

// Exported with the library; no parse writes them.
extern VGLC_SCANNER_DATA FILE *yy2in;
extern VGLC_SCANNER_DATA FILE *yy2out;
extern VGLC_SCANNER_DATA char *yy2text;
extern VGLC_SCANNER_DATA int yy2leng;

#endif // GL_PARSER_PREPROCESSOR_GRAMMAR_GRAMMARDRIVERESSL100_H
