//===- ProgramRun.h - A program's objects against its IR --------*- C++ -*-===//
//
// Links a program as vglcc does (stage from each file's extension), in
// this process through the compiler interface, and runs every stage on
// both sides over the same input sets: the stage modules the backend takes
// on the IR side, the hardware shaders of the result on the machine side.
// The verdict is one line:
//   agree: <outputs> outputs x <N> sets
//   differ: <STAGE> output <name>[<component>] set <k>: ir <v> machine <w>
//           (instruction <i>: <listing text>)
// An output beyond its precision's bound is judged again by the spread of
// the IR side's perturbed runs (ExecConventions: ill-conditioned outputs);
// the lines then end with "(<n> by their spread over <R> perturbed runs)"
// or with the spread the differing value missed.
// or, when a side cannot run, "error: ..." (the link, a call the IR side
// does not define) or "not run: ..." (no machine side in this build).
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_EXEC_PROGRAMRUN_H
#define VGLC_TESTS_EXEC_PROGRAMRUN_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vglc_exec {

enum class Route { Glsl, Spirv, Both };

struct RunOptions {
  uint64_t Seed = 1;
  unsigned Sets = 8;
  Route R = Route::Glsl;
  // What the links turn on: client options (vglcc --option names), library
  // options ("-name=value", set for the link and then set back to their
  // LibraryDefaults), and the chip (0: the typical device's).
  std::vector<std::string> ClientOptions, LibraryOptions, LibraryDefaults;
  uint32_t ChipId = 0, Family = 0;
  // Links a separable program (each stage's interface kept whole).
  bool Separable = false;
  // A multiview program of this many views: every stage runs once per view
  // on each side, its environment holding the view index.
  unsigned Views = 1;
  // Texts the SPIR-V route compiles in place of the program's, one per
  // stage: glslang's forms the GLSL route does not take (specialisation
  // constants), beside a GLSL text that writes their values in.
  std::vector<std::string> SpirvTexts;
};

enum class Outcome { Agree, Differ, Error, NotRun };

struct Verdict {
  Outcome O = Outcome::Error;
  std::string Line;
  // Output components compared per set (for the agree line).
  unsigned Outputs = 0;
  // Outputs and kills beyond their bound that agreed by the spread of the
  // perturbed runs, over every set.
  unsigned BySpread = 0;
};

// One program of stage files (.vert .tesc .tese .geom .frag .comp).
Verdict runProgram(const std::vector<std::string> &Files,
                   const RunOptions &Options);
// The same from texts, each with its stage code (0 VS .. 5 CS).
Verdict runProgramTexts(const std::vector<std::string> &Texts,
                        const std::vector<uint32_t> &Stages,
                        const RunOptions &Options);

// The stage modules of the program's link on O's route (Glsl or Spirv) as
// the IR side takes them, by stage code; false with Error when a compile or
// the link fails.
bool linkStageModules(const std::vector<std::string> &Texts,
                      const std::vector<uint32_t> &Stages,
                      const RunOptions &O,
                      std::map<unsigned, std::string> &Modules,
                      std::string &Error);

// The program's objects linked under With against its objects linked under
// O (the default) on the machine side, over O's input sets: the same outputs
// ("agree: ..."), or the first difference with the "default" and "option"
// values ("differ: ..."); a machine run of the default objects that fails
// is a difference too ("differ: <STAGE> set <k>: the default objects' ...",
// with how the option's objects fare).
Verdict runOptionAgainstDefault(const std::vector<std::string> &Texts,
                                const std::vector<uint32_t> &Stages,
                                const RunOptions &O, const RunOptions &With);

// The program's objects linked under With against the stage modules linked
// under O, view by view: With's IR against its objects, then the objects
// against O's IR. An object that writes one position per view (its stage
// record says so) gives each view's position to that view's run, where the
// module of O wrote gl_Position once per view. The line names the view
// ("set <k> view <v>") when there are several.
Verdict runOptionAgainstIr(const std::vector<std::string> &Texts,
                           const std::vector<uint32_t> &Stages,
                           const RunOptions &O, const RunOptions &With);

// glslang places the varyings of each stage by that stage's declaration
// order, while a GLSL program pairs them by name: gives every output of the
// SPIR-V module Prev and every input of Next that carries a location one
// location, the same on both sides for the same name (inputs in Next's
// order, then the outputs Next does not read; a matrix or an array takes
// one location per column or element).
void alignVaryingLocations(std::string &Prev, std::string &Next);

// Makes a private working directory the current one for the rest of the
// process (the link's dump files land there) and removes it at exit.
// False when it cannot.
bool enterScratchDirectory();

// The stage code of a file's extension, or -1.
int stageOfFile(const std::string &Path);

} // namespace vglc_exec

#endif // VGLC_TESTS_EXEC_PROGRAMRUN_H
