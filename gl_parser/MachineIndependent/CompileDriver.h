//===- CompileDriver.h - Pieces of the front-end compile driver -*- C++ -*-===//
//
// The compile driver's own services beside its entry points (declared in
// gl_parser/Include/GLSLFrontEnd.h): the options record of a request, the
// per-thread parse context that the scanners reach, the source dump, the
// node-removal walk and the chip's language limit.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_COMPILEDRIVER_H
#define GL_PARSER_MACHINEINDEPENDENT_COMPILEDRIVER_H

#include "gl_parser/MachineIndependent/CompileOptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vglc {
class DeviceInfo;
} // namespace vglc

struct VGLC_SRCSHADER;
class TAstNode;
class TBuiltInVariableTables;
class TParseContext;
struct TComputeLayout;
struct TFragmentLayout;
struct TGeometryLayout;
struct TTessLayout;
class TShHandle;

// The parse context of the compile running on this thread, or null.
TParseContext *getCurrentParseContext();
void setCurrentParseContext(TParseContext *Parse);

// The built-in variable tables of the context's parser object. A context
// without a parser object gets tables of the calling thread, kept in a pool
// of their own for the thread's life.
TBuiltInVariableTables &getContextBuiltInTables(vglc::DeviceInfo *Device);

// 1 for 300, 2 for 310, 3 for 320, 4 for 400, 0 otherwise.
uint32_t getVersionIndex(uint32_t Version);

// The highest language version the context's chip accepts.
uint32_t getHighestLanguageVersion(const vglc::DeviceInfo *Device);

// The options record of a compile of Request at Version.
TCompileOptions buildCompileOptions(const VGLC_SRCSHADER &Request,
                                    uint32_t Version, uint32_t GpuFamily,
                                    bool DefaultExtensionsOption);

// Writes the ".glsl" dump of a compile's strings, result and info log.
void dumpShaderSource(const char *const *Strings, int Count, bool Success,
                      TShHandle *Handle);
// The file of that dump: the dump name reduced to a safe base name (no
// directory part, only letters, digits, '.', '_' and '-') in the current
// directory, followed by ".glsl".
std::string shaderSourceDumpPath(const char *DumpName);
// The base name rule alone ("temp" for nothing usable).
std::string safeDumpBaseName(const char *DumpName);

// The stage layout blocks as the syntax-tree blob stores them: each field
// little-endian at its place in the block, padding zero.
std::vector<uint8_t> encodeStageLayout(const TFragmentLayout &L);
std::vector<uint8_t> encodeStageLayout(const TGeometryLayout &L);
std::vector<uint8_t> encodeStageLayout(const TTessLayout &L);
std::vector<uint8_t> encodeStageLayout(const TComputeLayout &L);

// Runs the destructor of every node of the tree, children first; the
// memory stays with the pool.
void removeTree(TAstNode *Root);

#endif // GL_PARSER_MACHINEINDEPENDENT_COMPILEDRIVER_H
