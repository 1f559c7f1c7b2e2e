//===- OsLog.cpp - Log hook of the GLSL front end -------------------------===//
//
// Formats and drops front-end log messages (see OsLog.h).
//
//===----------------------------------------------------------------------===//
#include "gl_parser/MachineIndependent/OsLog.h"

#include <cstdarg>
#include <cstdio>

int osLogMessage(int Level, const char *Tag, int Line, const char *Function,
                 const char *Format, ...) {
  char Buffer[512];
  va_list Args;
  va_start(Args, Format);
  vsnprintf(Buffer, sizeof(Buffer), Format, Args);
  va_end(Args);
  (void)Level;
  (void)Tag;
  (void)Line;
  (void)Function;
  return 1;
}
