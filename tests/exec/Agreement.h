//===- Agreement.h - When two runs of one output agree ----------*- C++ -*-===//
//
// Integers agree exactly; floats agree within the bound of their output's
// precision qualifier (the table in Agreement.cpp gives each bound with its
// reason); a NaN agrees with a NaN only, an infinity with the same one. A
// float beyond its bound, and a kill verdict, may still agree by the spread
// of the IR side's perturbed runs (ExecConventions: ill-conditioned
// outputs).
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_EXEC_AGREEMENT_H
#define VGLC_TESTS_EXEC_AGREEMENT_H

#include "IrSide.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vglc_exec {

struct Tolerance {
  double Absolute; // below this difference two values agree
  double Relative; // or within this part of the larger magnitude
  const char *Reason;
};

const Tolerance &toleranceOf(Precision P);

// An output value as a double (a half widened, an integer as signed).
double valueOf(ValueKind K, uint32_t Bits);

// What the IR side's runs of one set gave, lane by lane, with its float
// operations moved (ExecConventions: ill-conditioned outputs): each float
// component's least and greatest value, whether a NaN came, and how many
// runs kept and killed the lane. The unmoved run is added as one of them.
struct LaneSpread {
  std::map<OutputKey, std::pair<double, double>> Range;
  std::set<OutputKey> NaN;
  unsigned Kept = 0, Killed = 0;
};
struct Spread {
  std::vector<LaneSpread> Lanes;
  unsigned Runs = 0;
  void add(const StageRun &R);
};

// B agrees with an output of lane S by the spread: an integer never; a
// NaN when a run gave one; a number inside the runs' range widened by
// P's bound at either end.
bool withinSpread(ValueKind K, Precision P, const LaneSpread &S,
                  const OutputKey &Key, uint32_t B);

bool valuesAgree(ValueKind K, Precision P, uint32_t A, uint32_t B);

// Compares B's lanes against A, a run of stage Stage (its name in the
// lines) on set Set; false with the first difference as a line "differ:
// <Stage> output <name>[<component>] set <Set>: <NameA> <v> <NameB> <w>",
// then "(instruction <i>: <text>)" where Writer names the instruction that
// wrote B's output. With Sp, a float beyond its bound and a kill verdict
// agree by the spread (counted in *BySpread), and a difference ends with
// the spread it missed.
bool compareLanes(
    const char *Stage, const std::string &Set, const StageRun &A,
    const std::vector<LaneOutputs> &B,
    const std::map<OutputKey, std::pair<unsigned, std::string>> *Writer,
    const char *NameA, const char *NameB, std::string &Line,
    const Spread *Sp = nullptr, unsigned *BySpread = nullptr);

// Adds PerturbedRuns runs of the perturbable stage S over Env to Out, the
// moves seeded from Seed and Set, each run shaped by Shape first.
void addPerturbedRuns(IrStage &S, const ExecEnvironment &Env, uint64_t Seed,
                      unsigned Set, Spread &Out,
                      const std::function<void(StageRun &)> &Shape = {});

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
