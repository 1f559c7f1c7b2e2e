//===- OsLog.h - Log hook of the GLSL front end ------------------*- C++ -*-===//
//
// The front end reports a few internal conditions (a pool that yields no
// storage for a string) through this hook before it stops. The text is
// formatted and then dropped: no caller depends on it going anywhere.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_OSLOG_H
#define GL_PARSER_MACHINEINDEPENDENT_OSLOG_H

// Formats the message into a 512-byte buffer, discards it and returns 1.
int osLogMessage(int Level, const char *Tag, int Line, const char *Function,
                 const char *Format, ...)
    __attribute__((format(printf, 5, 6)));

// The text the pool-string routines log when the pool has no storage.
constexpr const char *PoolStringFailureText =
    "Could not allocate pool memory for a TString";
constexpr const char *FrontEndLogTag = "Orvane-SC";

#endif // GL_PARSER_MACHINEINDEPENDENT_OSLOG_H
