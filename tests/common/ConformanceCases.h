//===- ConformanceCases.h - The shared conformance shader cases -*- C++ -*-===//
//
// Reads the conformance cases (one JSON object a line) that tests compare
// verdicts on: the case id, expected verdict, version and, per program, the
// shader texts of each stage.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_CONFORMANCECASES_H
#define VGLC_TESTS_CONFORMANCECASES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vglc_test {

struct ConformanceProgram {
  // Stage name ("vert", "frag", "geom", "tesc", "tese", "comp") to its texts.
  std::map<std::string, std::vector<std::string>> stages;
};

struct ConformanceCase {
  std::string id;
  std::string glslVersion; // "100" or "300 es"
  std::string expect;      // "pass", "compile_fail", ...
  bool separable = false;  // the programs are separable program objects
  std::vector<ConformanceProgram> programs;
};

// One distinct shader text of the cases, with where it came from.
struct ConformanceShader {
  std::string id;    // "<case id>.<stage name>"
  std::string stage; // the stage name
  std::string text;
  int version; // of its #version line; 100 without one
};

// What makes two shader texts the same one.
enum class ShaderIdentity { StageAndText, Text };

// The directory of the shared conformance data, or "" when it is absent.
std::string conformanceDir();
// The cases of one file (e.g. "gles2.jsonl"); malformed lines are skipped.
std::vector<ConformanceCase> loadConformanceCases(const std::string &Path);

// The shaders of the cases whose verdict is one of Verdicts, each the first
// time it is seen, in the order of the cases.
std::vector<ConformanceShader>
distinctShaders(const std::vector<ConformanceCase> &Cases,
                const std::vector<std::string> &Verdicts, ShaderIdentity Key);

// The stage code of the exported interface for a stage name ("vert" is 0,
// "tesc" 1, "tese" 2, "geom" 3, "frag" 4, "comp" 5; any other 0).
uint32_t interfaceStage(const std::string &Name);

// One stage of the application shaders of ../shared/bench/three.
struct ApplicationShader {
  std::string name; // the file name, e.g. "basic_1.vert"
  std::string path;
  uint32_t stage; // 0 vertex, 4 fragment
};

// Every stage of the three.js programs in the order of their manifest (the
// vertex stage of a program before its fragment stage); empty when the
// corpus is absent.
std::vector<ApplicationShader> threeShaders();
// The text of a file; "" when it cannot be read.
std::string readTextFile(const std::string &Path);

// A committed list of ids with their reasons: one a line, the id up to the
// first Separator, the reason after it; empty lines and lines starting with
// '#' are passed over. An absent file gives an empty list.
std::map<std::string, std::string> loadReasonList(const std::string &Path,
                                                  char Separator = ' ');

} // namespace vglc_test

#endif // VGLC_TESTS_CONFORMANCECASES_H
