//===- VersionDirective.cpp - The #version directive of a GLSL text -------===//
#include "gl_parser/MachineIndependent/VersionDirective.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads the version from the start of a GLSL text with one forward scan over a null-terminated
// string. Leading blanks and comments are skipped, then the directive is matched word by word.
// Text that does not open with the directive keeps the default result of version 100, and a
// malformed directive yields version 0 with a line and a reason.
bool isBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }
// A directive is one line: inside it only spaces and tabs separate words.
bool isLineBlank(char C) { return C == ' ' || C == '\t'; }
bool isDigit(char C) { return C >= '0' && C <= '9'; }

// Skips blanks and comments; stops at the first other character or the end.
const char *skipBlanksAndComments(const char *P) {
  for (;;) {
    if (isBlank(*P)) {
      ++P;
    } else if (P[0] == '/' && P[1] == '/') {
      // Stops at the newline without consuming it; the blank branch takes it on the next round.
      P += 2;
      while (*P && *P != '\n')
        ++P;
    } else if (P[0] == '/' && P[1] == '*') {
      const char *End = std::strstr(P + 2, "*/");
      // An unterminated comment swallows the rest of the text, so the caller finds no directive.
      if (!End)
        return P + std::strlen(P);
      P = End + 2;
    } else {
      return P;
    }
  }
}

TVersionDirective invalid(const char *Source, const char *Directive,
                          std::string Reason) {
  TVersionDirective D;
  D.version = 0;
  D.line = 1 + unsigned(std::count(Source, Directive, '\n'));
  D.reason = std::move(Reason);
  return D;
}

} // namespace

TVersionDirective scanVersionDirective(const char *Source) {
  TVersionDirective D;
  if (!Source)
    return D;

  const char *Directive = skipBlanksAndComments(Source);
  const char *P = Directive;
  if (*P != '#')
    return D;
  ++P;
  while (isLineBlank(*P))
    ++P;
  if (std::strncmp(P, "version", 7) != 0)
    return D;
  P += 7;
  // The word must end here: "#versions" is some other directive and leaves the default in place.
  if (!isLineBlank(*P))
    return D;
  while (isLineBlank(*P))
    ++P;
  if (!isDigit(*P))
    return invalid(Source, Directive, "no version number");

  // Saturates: any number too large is simply not a known version.
  uint32_t Number = 0;
  const char *Digits = P;
  // The cap also prevents wrapping: Number never exceeds 100000 before the multiplication, so the
  // intermediate value stays below 1000010.
  for (; isDigit(*P); ++P)
    Number = std::min<uint32_t>(Number * 10 + (*P - '0'), 100000);
  std::string Text(Digits, P);
  if (Number != 100 && Number != 300 && Number != 310 && Number != 320 &&
      Number != 400)
    return invalid(Source, Directive,
                   "'" + Text +
                       "' is not a GLSL ES version (100, 300 es, 310 es or "
                       "320 es)");

  bool NeedsProfile = Number == 300 || Number == 310 || Number == 320;
  if (NeedsProfile) {
    bool Blank = isLineBlank(*P);
    while (isLineBlank(*P))
      ++P;
    // "300es" fails for want of a blank. P[0] is tested first, so P[1] is not read past the end of
    // the text.
    if (!Blank || P[0] != 'e' || P[1] != 's')
      return invalid(Source, Directive,
                     "version " + Text + " needs the profile 'es' after it");
    P += 2;
  }
  while (isLineBlank(*P))
    ++P;
  // End of text is told apart from stray characters to give its own reason.
  if (*P == '\0')
    return invalid(Source, Directive, "no new line ends the directive");
  if (*P != '\r' && *P != '\n')
    return invalid(Source, Directive,
                   std::string("unexpected text after the version") +
                       (NeedsProfile ? " and its profile" : ""));

  D.version = Number;
  return D;
}
