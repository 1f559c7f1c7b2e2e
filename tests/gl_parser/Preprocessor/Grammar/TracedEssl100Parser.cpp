//===- TracedEssl100Parser.cpp - The ESSL 1.00 parser, traced -------------===//
//
// The generated parser with the test lexer and the trace of its reductions.
//
//===----------------------------------------------------------------------===//
#include "TokenStreamParser.h"

#include "gl_parser/Preprocessor/Grammar/ScannerState.h"

#include <cstdio>

// The macros must come before the include: they give this second copy of the parser its own
// symbols, so it can be linked beside the library's, and route its trace to traceFprintf.
#define yy2parse tracedyy2parse
#define yy2lex tracedyy2lex
#define yy2error tracedyy2error
#define yy2debug tracedyy2debug
#define YY2DEBUG 1
#define YYFPRINTF grammartest::traceFprintf
#include "Essl100Parser.cpp"

// Each token gets the feed's one location. The cast holds because parseEssl100 passes a
// TestParseContext.
int tracedyy2lex(TParserValue *Value, TParseContextBase &Context) {
  Value->line = grammartest::currentFeed().location;
  return grammartest::feedToken(
      static_cast<pptest::TestParseContext &>(Context));
}

void tracedyy2error(TParseContextBase &Context, const char *Message) {
  grammartest::TokenFeed &Feed = grammartest::currentFeed();
  scanner::reportSyntaxError(Context, Feed.location, "tok", Message);
}

namespace grammartest {

GrammarTables essl100Tables() {
  // These names are defined inside the generated source, so they can be read only in the file that
  // includes it.
  return {YYNSTATES, YYNRULES, YYNTOKENS, YYNNTS, YYFINAL, YYLAST, YYMAXUTOK};
}

ParseRun parseEssl100(const std::vector<int> &Codes,
                      std::function<int(size_t)> Generator, bool Delivered,
                      bool Trace) {
  TokenFeed &Feed = currentFeed();
  // Clears codes, position and reductions left by the previous run.
  Feed = TokenFeed();
  Feed.codes = Codes;
  Feed.generator = std::move(Generator);
  pptest::TestParseContext Context(100, pptest::Fragment);
  Context.reachedEndOfInput = false;
  TCppContext Cpp(&Context);
  Cpp.tokenDelivered = Delivered ? 1 : 0;
  Context.preprocessor = &Cpp;
  tracedyy2debug = Trace;
  ParseRun Run;
  Run.result = tracedyy2parse(Context);
  tracedyy2debug = 0;
  // Cpp is declared after Context and so is destroyed first; clearing the pointer keeps Context
  // from holding a dead one.
  Context.preprocessor = nullptr;
  Run.reductions = Feed.reductions;
  Run.log = Context.logLines();
  Run.errorFlag = Context.errorFlag;
  return Run;
}

} // namespace grammartest
