//===- ConformanceCases.h - The shared conformance shader cases -*- C++ -*-===//
//
// Reads the conformance cases (one JSON object a line) that tests compare
// verdicts on: the case id, expected verdict, version and, per program, the
// shader texts of each stage.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_CONFORMANCECASES_H
#define VGLC_TESTS_CONFORMANCECASES_H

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
  std::vector<ConformanceProgram> programs;
};

// The directory of the shared conformance data, or "" when it is absent.
std::string conformanceDir();
// The cases of one file (e.g. "gles2.jsonl"); malformed lines are skipped.
std::vector<ConformanceCase> loadConformanceCases(const std::string &Path);

} // namespace vglc_test

#endif // VGLC_TESTS_CONFORMANCECASES_H
