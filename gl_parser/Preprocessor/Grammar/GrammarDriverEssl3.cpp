//===- GrammarDriverEssl3.cpp - The ESSL 3.x grammar driver ------------===//
//
// Scanner set-up and clean-up and the parse of one string array.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl3.h"

#include "gl_parser/Preprocessor/CppStruct.h"
#include "gl_parser/Preprocessor/ParseContextBase.h"

#include "Essl3Parser.h"

#include <new>

// Owns the scanner that feeds the yy3 parser: setupScanner creates it or keeps the existing one,
// parse runs it over the attached input, and cleanupScanner destroys it and may be called
// repeatedly. All three share State, whose address also links the preprocessor to this driver.
TGrammarDriverEssl3::~TGrammarDriverEssl3() { cleanupScanner(); }

int TGrammarDriverEssl3::cleanupScanner() {
  if (State.scanner) {
    yy3lex_destroy(State.scanner);
    State.scanner = nullptr;
  }
  State.context = nullptr;
  return 0;
}

void TGrammarDriverEssl3::setupScanner(TCppContext &Context) {
  Context.isEssl3 = true;
  State.driver = this;
  if (!State.scanner && yy3lex_init_extra(&State, &State.scanner) != 0) {
    State.scanner = nullptr;
    throw std::bad_alloc();
  }
  yy3AttachPreprocessor(Context, State);
}

int TGrammarDriverEssl3::parse(TParseContextBase &ParseContext) {
  // Comparing addresses makes sure that the preprocessor was attached to this driver's State and
  // not to that of another driver.
  if (!State.scanner || !ParseContext.preprocessor ||
      ParseContext.preprocessor->scannerState != &State)
    return 1;
  State.context = &ParseContext;
  yy3parse(ParseContext);
  yy3ReleaseBuffer(State);
  State.context = nullptr;
  return ParseContext.getErrorFlag() || ParseContext.getErrorCount() > 0 ? 1
                                                                         : 0;
}
