//===- GrammarDriverEssl100.cpp - The ESSL 1.00 grammar driver ------------===//
//
// Scanner set-up and clean-up and the parse of one string array.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl100.h"

#include "gl_parser/Preprocessor/CppStruct.h"
#include "gl_parser/Preprocessor/ParseContextBase.h"

#include "Essl100Parser.h"

#include <new>

// Runs one scanner per driver: setupScanner creates it on first use and ties State to the
// preprocessor, parse pulls the tokens through it, and cleanupScanner destroys it, also from the
// destructor. setupScanner has to come before parse, which otherwise returns 1 without reading
// anything.
TGrammarDriverEssl100::~TGrammarDriverEssl100() { cleanupScanner(); }

int TGrammarDriverEssl100::cleanupScanner() {
  if (State.scanner) {
    yy2lex_destroy(State.scanner);
    State.scanner = nullptr;
  }
  State.context = nullptr;
  return 0;
}

void TGrammarDriverEssl100::setupScanner(TCppContext &Context) {
  Context.isEssl3 = false;
  State.driver = this;
  if (!State.scanner && yy2lex_init_extra(&State, &State.scanner) != 0) {
    State.scanner = nullptr;
    throw std::bad_alloc();
  }
  yy2AttachPreprocessor(Context, State);
}

int TGrammarDriverEssl100::parse(TParseContextBase &ParseContext) {
  if (!State.scanner || !ParseContext.preprocessor ||
      ParseContext.preprocessor->scannerState != &State)
    return 1;
  State.context = &ParseContext;
  yy2parse(ParseContext);
  yy2ReleaseBuffer(State);
  State.context = nullptr;
  // The return value of yy2parse is not used; success is judged by the errors recorded in the
  // context.
  return ParseContext.getErrorFlag() || ParseContext.getErrorCount() > 0 ? 1
                                                                         : 0;
}
