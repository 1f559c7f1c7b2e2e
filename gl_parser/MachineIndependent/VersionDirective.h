//===- VersionDirective.h - The #version directive of a GLSL text -*- C++
//-*-===//
//
// The version a GLSL ES text declares is read before the text is parsed, to
// choose the grammar and the built-ins. Only the first directive, before any
// other token, counts.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_VERSIONDIRECTIVE_H
#define GL_PARSER_VERSIONDIRECTIVE_H

#include <cstdint>
#include <string>

// What the opening "#version" directive of a text says.
struct TVersionDirective {
  // 100 when the text has no directive, 0 when the directive is not valid.
  uint32_t version = 100;
  // For an invalid directive: its line (from 1) and why it is refused.
  unsigned line = 0;
  std::string reason;
};

TVersionDirective scanVersionDirective(const char *Source);

#endif // GL_PARSER_VERSIONDIRECTIVE_H
