//===- TracedEssl3Parser.cpp - The ESSL 3.x parser, traced ----------------===//
//
// The generated parser with the test lexer and the trace of its reductions.
//
//===----------------------------------------------------------------------===//
#include "TokenStreamParser.h"

#include "gl_parser/Preprocessor/Grammar/ScannerState.h"

#include <cstdio>

// Without the renaming, this copy would define the same functions as the library's parser and the
// two would clash at link time. It has to precede the include to take effect.
#define yy3parse tracedyy3parse
#define yy3lex tracedyy3lex
#define yy3error tracedyy3error
#define yy3debug tracedyy3debug
#define YY3DEBUG 1
#define YYFPRINTF grammartest::traceFprintf
#include "Essl3Parser.cpp"

// The values carry just a location, as the tests here are about codes and reductions. The context
// must be the TestParseContext that parseEssl3 creates.
int tracedyy3lex(TParserValue *Value, TParseContextBase &Context) {
  Value->line = grammartest::currentFeed().location;
  return grammartest::feedToken(
      static_cast<pptest::TestParseContext &>(Context));
}

void tracedyy3error(TParseContextBase &Context, const char *Message) {
  grammartest::TokenFeed &Feed = grammartest::currentFeed();
  scanner::reportSyntaxError(Context, Feed.location, "tok", Message);
}

namespace grammartest {

GrammarTables essl3Tables() {
  return {YYNSTATES, YYNRULES, YYNTOKENS, YYNNTS, YYFINAL, YYLAST, YYMAXUTOK};
}

ParseRun parseEssl3(const std::vector<int> &Codes,
                    std::function<int(size_t)> Generator, bool Delivered,
                    bool Trace) {
  TokenFeed &Feed = currentFeed();
  // The feed is shared with the ESSL 1.00 runs, so it is replaced before each parse.
  Feed = TokenFeed();
  Feed.codes = Codes;
  Feed.generator = std::move(Generator);
  pptest::TestParseContext Context(300, pptest::Fragment);
  Context.reachedEndOfInput = false;
  TCppContext Cpp(&Context);
  Cpp.tokenDelivered = Delivered ? 1 : 0;
  Context.preprocessor = &Cpp;
  // The debug switch is a global of the generated parser; it is set for this one run and cleared
  // right after.
  tracedyy3debug = Trace;
  ParseRun Run;
  Run.result = tracedyy3parse(Context);
  tracedyy3debug = 0;
  // Detached before Cpp goes out of scope, since Context outlives it.
  Context.preprocessor = nullptr;
  Run.reductions = Feed.reductions;
  Run.log = Context.logLines();
  Run.errorFlag = Context.errorFlag;
  return Run;
}

} // namespace grammartest
