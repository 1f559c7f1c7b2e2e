//===- TokenStreamParser.h - Runs a generated parser on token codes -------===//
//
// The grammar tests build each generated parser a second time, with a lexer
// that hands out a list of token codes and with the engine's trace turned
// into the list of reduced rules (numbered as the grammar numbers them, the
// start rule being 1). The error report is the library's own.
//
//===----------------------------------------------------------------------===//
#ifndef TESTS_GL_PARSER_PREPROCESSOR_GRAMMAR_TOKENSTREAMPARSER_H
#define TESTS_GL_PARSER_PREPROCESSOR_GRAMMAR_TOKENSTREAMPARSER_H

#include "../PreprocessorHarness.h"

#include <functional>
#include <string>
#include <vector>

namespace grammartest {

// The state the test lexer and the trace share with a test.
struct TokenFeed {
  std::vector<int> codes;
  size_t next = 0;
  // When set, asked for the token after `codes` runs out (0 ends).
  std::function<int(size_t)> generator;
  std::vector<int> reductions;
  std::string traceLine;
  TSourceLoc location = 1;
};

// The feed of the running test (the grammar tests run on one thread).
TokenFeed &currentFeed();

// Collects the rule numbers of "Reducing stack by rule N" trace lines.
int traceFprintf(FILE *, const char *Format, ...)
    __attribute__((format(printf, 2, 3)));

// The next code of the feed; sets reachedEndOfInput at the end.
int feedToken(pptest::TestParseContext &Context);

struct ParseRun {
  int result = -1; // the engine's: 0 accepted, 1 aborted, 2 exhausted
  std::vector<int> reductions;
  std::vector<std::string> log;
  bool errorFlag = false;
};

// Runs the traced ESSL 3.x or ESSL 1.00 parser over Codes. With Delivered,
// the preprocessor state says a token reached the grammar. Without Trace no
// reductions are collected (the trace prints the whole stack at each step).
ParseRun parseEssl3(const std::vector<int> &Codes,
                    std::function<int(size_t)> Generator = nullptr,
                    bool Delivered = true, bool Trace = true);
ParseRun parseEssl100(const std::vector<int> &Codes,
                      std::function<int(size_t)> Generator = nullptr,
                      bool Delivered = true, bool Trace = true);

// The constants of a generated parser's tables.
struct GrammarTables {
  int states, rules, terminals, nonterminals, accepting, last, highestCode;
};
GrammarTables essl3Tables();
GrammarTables essl100Tables();

// Whether Rule was reduced, and the position of its first reduction.
inline long firstReduction(const ParseRun &R, int Rule) {
  for (size_t I = 0; I < R.reductions.size(); ++I)
    if (R.reductions[I] == Rule)
      return long(I);
  return -1;
}

} // namespace grammartest

#endif
