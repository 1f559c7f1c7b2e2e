//===- ParserObject.h - The GLSL parser object of a context -*- C++ -*-===//
//
// Each compiler context keeps one parser object for its life: the prepared
// built-in variable symbols of every stage in four table sets (ESSL 3.x and
// ESSL 1.00, each with high and with medium built-in precision). Compiles
// insert these symbols into their built-in level; a compile that must change
// one changes a clone, and the compile driver resets their per-compile fields
// at the end of every compile.
//
// The symbols live in the pool that is current while the object is built
// (the context's own pool).
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_PARSEROBJECT_H
#define GL_PARSER_MACHINEINDEPENDENT_PARSEROBJECT_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/BuiltInVariables.h"

class TParserObject {
public:
  TParserObject() = default;
  ~TParserObject() = default;
  TParserObject(const TParserObject &) = delete;
  TParserObject &operator=(const TParserObject &) = delete;

  TBuiltInVariableTables &getBuiltInTables() { return Tables; }

private:
  TBuiltInVariableTables Tables;
};

#endif // GL_PARSER_MACHINEINDEPENDENT_PARSEROBJECT_H
