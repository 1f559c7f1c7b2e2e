//===- Agreement.h - When two runs of one output agree ----------*- C++ -*-===//
//
// Integers agree exactly; floats agree within the bound of their output's
// precision qualifier (the table in Agreement.cpp gives each bound with its
// reason); a NaN agrees with a NaN only, an infinity with the same one.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_EXEC_AGREEMENT_H
#define VGLC_TESTS_EXEC_AGREEMENT_H

#include "IrSide.h"

#include <cstdint>
#include <string>

namespace vglc_exec {

struct Tolerance {
  double Absolute; // below this difference two values agree
  double Relative; // or within this part of the larger magnitude
  const char *Reason;
};

const Tolerance &toleranceOf(Precision P);

bool valuesAgree(ValueKind K, Precision P, uint32_t A, uint32_t B);

// The value as the result lines print it ("0.25", "-3", "nan").
std::string formatValue(ValueKind K, uint32_t Bits);

// Run B's outputs under the names Reference gives the same locations, so
// that two routes of one program compare output by location: a variable of
// B with a location that a variable of Reference holds takes that
// variable's name. Outputs without a location (built-ins, words of memory)
// keep their names.
void nameByLocation(const StageRun &Reference, StageRun &B);

// Drops the outputs with a location (the varyings a later stage reads),
// keeping built-ins and words of memory. Two routes of one program may
// pack their varyings differently; only what leaves the program (the last
// stage's outputs, the built-ins) is the same on both.
void dropLocatedOutputs(StageRun &R);

} // namespace vglc_exec

#endif // VGLC_TESTS_EXEC_AGREEMENT_H
