//===- TokenStreamParser.cpp - The shared half of the traced parsers ------===//
#include "TokenStreamParser.h"

#include <cstdarg>
#include <cstdio>

namespace grammartest {

// The object lives until the program ends, and the parse functions reset it by assignment, so
// references to it stay valid.
TokenFeed &currentFeed() {
  static TokenFeed Feed;
  return Feed;
}

// Stands in for fprintf in the parser's trace. A line may arrive in several calls, so text is held
// in traceLine until its newline comes. The trace counts rules from 0 where the grammar counts
// from 1, hence the + 1.
int traceFprintf(FILE *, const char *Format, ...) {
  char Buffer[512];
  va_list Args;
  va_start(Args, Format);
  int N = std::vsnprintf(Buffer, sizeof(Buffer), Format, Args);
  va_end(Args);
  TokenFeed &Feed = currentFeed();
  Feed.traceLine += Buffer;
  size_t End;
  while ((End = Feed.traceLine.find('\n')) != std::string::npos) {
    int Printed;
    if (std::sscanf(Feed.traceLine.c_str(), "Reducing stack by rule %d",
                    &Printed) == 1)
      Feed.reductions.push_back(Printed + 1);
    Feed.traceLine.erase(0, End + 1);
  }
  return N;
}

int feedToken(pptest::TestParseContext &Context) {
  TokenFeed &Feed = currentFeed();
  int Code = 0;
  if (Feed.next < Feed.codes.size())
    Code = Feed.codes[Feed.next];
  else if (Feed.generator)
    Code = Feed.generator(Feed.next);
  ++Feed.next;
  if (Code <= 0)
    Context.setReachedEndOfInput(true);
  return Code;
}

} // namespace grammartest
