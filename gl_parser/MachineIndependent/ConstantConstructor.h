//===- ConstantConstructor.h - Values of a constant constructor -*- C++ -*-===//
//
// When every argument of a constructor is a constant, the parse context
// replaces the constructor by one constant node. evaluateConstantConstructor
// fills that node's values: it walks the constructor aggregate, copies the
// arguments' values in order, widens a single scalar to every component,
// builds matrices from scalars and from other matrices, and reports each
// node that cannot appear in a constant constructor.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_CONSTANTCONSTRUCTOR_H
#define GL_PARSER_MACHINEINDEPENDENT_CONSTANTCONSTRUCTOR_H

#include "gl_parser/Include/SourceLoc.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"

// Fills Values (room for the total component count of Type) from the
// constructor tree at Root. Messages go to the builder's sink at each
// offending node's own position. Returns true when the constructor cannot
// be folded (also for a null root).
bool evaluateConstantConstructor(TAstBuilder &Builder, TSourceLoc Pos,
                                 TAstNode *Root, ConstantUnion *Values,
                                 int32_t ConstructorOp, const TSlType &Type,
                                 bool SingleConstantArgument);

#endif // GL_PARSER_MACHINEINDEPENDENT_CONSTANTCONSTRUCTOR_H
