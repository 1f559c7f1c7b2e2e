//===- AstOperator.cpp - GLSL operator codes ------------------------------===//
//
// The per-kind dump-name tables, built from Operators.def.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/MachineIndependent/AstOperator.h"

namespace {
// Looks up an operator's dump name by direct indexing, with one row per code and one column per
// node kind. The rows are filled in the order Operators.def lists them, without looking at Code,
// so that list must run upward from code 0 with no gap or swap; otherwise a lookup returns another
// operator's name.
struct OperatorNames {
  const char *Binary, *Unary, *Aggregate;
};
const OperatorNames Names[EOpNumOperators] = {
#define TSL_OPERATOR(Enum, Code, Binary, Unary, Aggregate)                     \
  {Binary, Unary, Aggregate},
#include "gl_parser/MachineIndependent/Operators.def"
#undef TSL_OPERATOR
};
// Negative codes are refused before they can become an index. With 563 rows, 562 is the last
// accepted code and 563 gives null.
bool inTable(int32_t Op) { return Op >= 0 && Op < EOpNumOperators; }
} // namespace

const char *getBinaryOperatorName(int32_t Op) {
  return inTable(Op) ? Names[Op].Binary : nullptr;
}
const char *getUnaryOperatorName(int32_t Op) {
  return inTable(Op) ? Names[Op].Unary : nullptr;
}
const char *getAggregateOperatorName(int32_t Op) {
  return inTable(Op) ? Names[Op].Aggregate : nullptr;
}

// The bound 8 is repeated in the extern declaration, so a new row changes both.
const TAstOperatorName ImageAtomicFunctions[8] = {
    {"imageAtomicAdd", EOpImageAtomicAdd},
    {"imageAtomicMin", EOpImageAtomicMin},
    {"imageAtomicMax", EOpImageAtomicMax},
    {"imageAtomicAnd", EOpImageAtomicAnd},
    {"imageAtomicOr", EOpImageAtomicOr},
    {"imageAtomicXor", EOpImageAtomicXor},
    {"imageAtomicExchange", EOpImageAtomicExchange},
    {"imageAtomicCompSwap", EOpImageAtomicCompSwap},
};

const TAstOperatorName AtomicMemoryFunctions[8] = {
    {"atomicAdd", EOpAtomicAdd},
    {"atomicMin", EOpAtomicMin},
    {"atomicMax", EOpAtomicMax},
    {"atomicAnd", EOpAtomicAnd},
    {"atomicOr", EOpAtomicOr},
    {"atomicXor", EOpAtomicXor},
    {"atomicExchange", EOpAtomicExchange},
    {"atomicCompSwap", EOpAtomicCompSwap},
};
