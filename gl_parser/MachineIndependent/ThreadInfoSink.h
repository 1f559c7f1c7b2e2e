//===- ThreadInfoSink.h - The sink of the running request -------*- C++ -*-===//
//
// Whoever needs the log of the current request (compile handles, the linker,
// the IR generator) takes it from the thread's LLVM context. A thread outside
// a request has none: asking is a fatal error.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_THREADINFOSINK_H
#define GL_PARSER_MACHINEINDEPENDENT_THREADINFOSINK_H

class TInfoSink;
struct TInfoSinkPair;

TInfoSink &getThreadInfoSink();
TInfoSinkPair &getThreadInfoSinkPair();

#endif // GL_PARSER_MACHINEINDEPENDENT_THREADINFOSINK_H
