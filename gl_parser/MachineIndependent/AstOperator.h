//===- AstOperator.h - GLSL operator codes ----------------------*- C++ -*-===//
//
// TAstOperator names every operation a syntax-tree node or a built-in
// function can stand for. The numbers are fixed: serialised syntax trees and
// the built-in tables carry them. The syntax-tree dump names them per node
// kind; a code named for one kind only has no name on the others.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_ASTOPERATOR_H
#define GL_PARSER_MACHINEINDEPENDENT_ASTOPERATOR_H

#include <cstdint>

enum TAstOperator : int32_t {
#define TSL_OPERATOR(Enum, Code, Binary, Unary, Aggregate) Enum = Code,
#include "gl_parser/MachineIndependent/Operators.def"
#undef TSL_OPERATOR
  EOpNumOperators = 563,
};

// Dump names of an operator on a binary, unary or aggregate node; null when
// the dump has no name for the code on that kind of node.
const char *getBinaryOperatorName(int32_t Op);
const char *getUnaryOperatorName(int32_t Op);
const char *getAggregateOperatorName(int32_t Op);

// Code ranges other parts dispatch on.
inline bool isConstructorOp(int32_t Op) {
  return Op >= EOpConstructInt && Op <= EOpConstructStruct;
}
inline bool isComparisonOp(int32_t Op) {
  return Op >= EOpEqual && Op <= EOpGreaterThanEqual;
}
inline bool isAssignmentOp(int32_t Op) {
  return Op >= EOpAssign && Op <= EOpRightShiftAssign;
}
inline bool isBranchOp(int32_t Op) { return Op >= EOpKill && Op <= EOpDefault; }
inline bool isTextureOp(int32_t Op) {
  return Op >= EOpTextureSizeSampler2D && Op <= EOpInterpolateAtOffset;
}
inline bool isImageLoadOp(int32_t Op) {
  return Op >= EOpImageLoad1D && Op <= EOpImageLoadCubeArray;
}
inline bool isImageStoreOp(int32_t Op) {
  return Op >= EOpImageStore1D && Op <= EOpImageStoreCubeArray;
}
inline bool isImageAtomicOp(int32_t Op) {
  return Op >= EOpImageAtomicAdd && Op <= EOpImageAtomicCompSwap;
}

// The image and memory atomic built-ins by name, in declaration order.
struct TAstOperatorName {
  const char *Name;
  TAstOperator Op;
};
extern const TAstOperatorName ImageAtomicFunctions[8];
extern const TAstOperatorName AtomicMemoryFunctions[8];

#endif // GL_PARSER_MACHINEINDEPENDENT_ASTOPERATOR_H
