//===- QualifierList.h - A written sequence of qualifiers -------*- C++ -*-===//
//
// The grammar collects the qualifiers of a declaration in the order they
// were written; the qualifier checks of the parse context read them back.
// Both sides include this one definition.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_QUALIFIERLIST_H
#define GL_PARSER_MACHINEINDEPENDENT_QUALIFIERLIST_H

#include "gl_core/Include/es_sl_Types.h"
#include "gl_parser/Include/SourceLoc.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include <cstdint>

// One entry of a qualifier sequence: a qualifier item (a type whose item
// kind says which qualifier it is) and where it was written.
struct TQualifierEntry {
  TSlType *item;
  TSourceLoc position;
};
using TQualifierList = TVector<TQualifierEntry>;

#endif // GL_PARSER_MACHINEINDEPENDENT_QUALIFIERLIST_H
