//===- SourceLoc.h - Source positions of the front end ----------*- C++ -*-===//
//
// A source position is one 64-bit word: the shader-string number in the upper
// 32 bits (signed), the line in the lower 32 bits (0: unknown). Small values
// are line numbers of string 0. Records that leave the process keep the
// 16-bit form (string << 16 | line); there both halves are clamped.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_INCLUDE_SOURCELOC_H
#define GL_PARSER_INCLUDE_SOURCELOC_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

using TSourceLoc = uint64_t;

// The largest line a position holds: line numbers print as signed integers.
constexpr uint32_t MaxSourceLine = 0x7FFFFFFF;

inline TSourceLoc makeSourceLoc(int32_t String, TSourceLoc Line) {
  return uint64_t(uint32_t(String)) << 32 | Line;
}
inline int32_t sourceLocString(TSourceLoc Loc) {
  return int32_t(uint32_t(Loc >> 32));
}
inline uint32_t sourceLocLine(TSourceLoc Loc) { return uint32_t(Loc); }

// The 16-bit form: the string number clamped to int16, the line to uint16.
inline uint32_t packSourceLoc16(TSourceLoc Loc) {
  int32_t String = sourceLocString(Loc);
  String = String < -32768 ? -32768 : String > 32767 ? 32767 : String;
  uint32_t Line = sourceLocLine(Loc);
  return uint32_t(uint16_t(int16_t(String))) << 16 |
         (Line > 0xFFFF ? 0xFFFFu : Line);
}
inline TSourceLoc unpackSourceLoc16(uint32_t Word) {
  return makeSourceLoc(int16_t(uint16_t(Word >> 16)), Word & 0xFFFF);
}

// "string:line", or "string:? " when the line is unknown.
inline int formatSourceLoc(TSourceLoc Loc, char *Buf, size_t Size) {
  if (sourceLocLine(Loc) == 0)
    return std::snprintf(Buf, Size, "%d:? ", sourceLocString(Loc));
  return std::snprintf(Buf, Size, "%d:%u", sourceLocString(Loc),
                       sourceLocLine(Loc));
}

#endif // GL_PARSER_INCLUDE_SOURCELOC_H
