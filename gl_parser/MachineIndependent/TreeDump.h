//===- TreeDump.h - Syntax-tree text dump -----------------------*- C++ -*-===//
//
// Prints a syntax tree as indented text, one node per line after its source
// position, for debugging: into a ".ast" file when a compile's dump options
// ask for it, and into the request's sinks after a serialised tree has been
// read back for linking.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_TREEDUMP_H
#define GL_PARSER_MACHINEINDEPENDENT_TREEDUMP_H

#include "gl_parser/MachineIndependent/AstNode.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

class TAstBuilder;

// Dump text of Root: the lines go to Sinks.debug, the internal errors of
// unknown constant kinds to Sinks.info.
void dumpTree(TInfoSinkPair &Sinks, TAstNode *Root);

// Writes the dump of Root to "<DumpName>.ast". Only the base name of
// DumpName is used, inside DumpDirectory (null: the current directory), so
// that request data cannot choose where the file goes. Nothing happens for a
// null root or name; a file that cannot be written is skipped silently.
void dumpTreeToFile(TAstBuilder &Builder, TAstNode *Root, const char *DumpName,
                    const char *DumpDirectory = nullptr);

// The dump of a tree read back from a blob: also printed through the
// client's callback.
void dumpTreeToSinks(TInfoSinkPair &Sinks, TAstNode *Root);

// The file a dump of DumpName goes to (exposed for tests).
std::string treeDumpPath(const char *DumpName, const char *DumpDirectory);

#endif // GL_PARSER_MACHINEINDEPENDENT_TREEDUMP_H
