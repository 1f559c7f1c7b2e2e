//===- SourceParse.h - Shader text through the front end's stages -*- C++ -*-=//
//
// Runs one shader's strings through the stages of the GLSL front end the way
// a compile sets them up and tears them down, for the fuzzers and the
// compile-time benchmark: the preprocessor alone (its token feed drained),
// or the preprocessor with the grammar of the shader's version (ESSL 1.00
// below 300) over a parse context that checks syntax only. The caller gives
// the thread a pool.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_SOURCEPARSE_H
#define VGLC_TESTS_SOURCEPARSE_H

#include <cstddef>
#include <string>
#include <vector>

namespace vglc_test {

struct SourceUnit {
  std::vector<const char *> Strings;
  int Version = 100;
  // Parse-context numbering: 0 vertex, 1 fragment, 2 geometry, 3 tess.
  // control, 4 tess. evaluation, 5 compute.
  int Stage = 1;
  // The device's extension macros go first, as a version preamble.
  bool Preamble = false;
};

// The number of the first "#version N" line, or 100 without one.
int findShaderVersion(const std::string &Text);
// "#define NAME 1" for every extension the device offers at Version.
std::string extensionPreamble(int Version);

// The preprocessor alone; the number of tokens it delivered.
size_t preprocessUnit(const SourceUnit &U);
// Preprocessor and grammar; true when the unit parsed without an error.
bool parseUnitSyntax(const SourceUnit &U);

} // namespace vglc_test

#endif // VGLC_TESTS_SOURCEPARSE_H
