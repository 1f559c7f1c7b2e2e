// The opening #version directive: an invalid one is refused with its line
// and the reason (which directives are valid is checked with the version
// scan of the compiler, tests/gl_core/UtilsTest.cpp).
#include "gl_parser/MachineIndependent/VersionDirective.h"

#include <gtest/gtest.h>

TEST(VersionDirective, InvalidDirectivesSayWhereAndWhy) {
  struct Row {
    const char *Source;
    unsigned Line;
    const char *Reason;
  } Rows[] = {
      {"#version 299 es\n", 1,
       "'299' is not a GLSL ES version (100, 300 es, 310 es or 320 es)"},
      {"/* a\n b */\n\n#version 1000\n", 4,
       "'1000' is not a GLSL ES version (100, 300 es, 310 es or 320 es)"},
      {"// c\n#version abc\n", 2, "no version number"},
      {"#version 300\nvoid main(){}", 1,
       "version 300 needs the profile 'es' after it"},
      {"#version 310es\n", 1, "version 310 needs the profile 'es' after it"},
      {"#version 320 es core\n", 1,
       "unexpected text after the version and its profile"},
      {"#version 100 es\n", 1, "unexpected text after the version"},
      {"\n#version 300 es", 2, "no new line ends the directive"},
  };
  for (const Row &R : Rows) {
    TVersionDirective D = scanVersionDirective(R.Source);
    EXPECT_EQ(D.version, 0u) << R.Source;
    EXPECT_EQ(D.line, R.Line) << R.Source;
    EXPECT_EQ(D.reason, R.Reason) << R.Source;
  }
  // A valid directive, or none, has no reason.
  for (const char *Good : {"#version 300 es\n", "void main() {}", ""}) {
    TVersionDirective D = scanVersionDirective(Good);
    EXPECT_NE(D.version, 0u) << Good;
    EXPECT_TRUE(D.reason.empty()) << Good;
  }
}
