//===- ToolText.h - The metadata tool's texts on standard output -*- C++ -*-===//
#ifndef VGLC_TOOLS_VGLC_META_TOOLTEXT_H
#define VGLC_TOOLS_VGLC_META_TOOLTEXT_H

#include <cstdint>
#include <cstdio>
#include <string>

// The tool's debug-string callback: each text on a line of its own (listing
// lines and a few messages come without a line break).
inline void printToolText(uintptr_t, const char *Text) {
  std::string Line = Text;
  if (Line.empty() || Line.back() != '\n')
    Line += '\n';
  std::fputs(Line.c_str(), stdout);
}

// An address as a tag's value.
inline uintptr_t toolAddress(const void *P) {
  return reinterpret_cast<uintptr_t>(P);
}

#endif // VGLC_TOOLS_VGLC_META_TOOLTEXT_H
