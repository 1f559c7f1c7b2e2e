//===- GoldenFile.h - Expected text kept in a file --------------*- C++ -*-===//
//
// A golden-output test compares its text with a committed file; run with
// VGLC_UPDATE_GOLDEN=1 it rewrites the file from the text instead.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_GOLDENFILE_H
#define VGLC_TESTS_GOLDENFILE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vglc_test {

inline void expectGoldenText(const std::string &Path, const std::string &Text) {
  const char *Update = std::getenv("VGLC_UPDATE_GOLDEN");
  if (Update && *Update && std::string(Update) != "0") {
    std::ofstream(Path, std::ios::binary) << Text;
    return;
  }
  std::ifstream In(Path, std::ios::binary);
  ASSERT_TRUE(In.good()) << "missing expected output " << Path;
  std::stringstream S;
  S << In.rdbuf();
  EXPECT_EQ(Text, S.str()) << "output against " << Path;
}

} // namespace vglc_test

#endif // VGLC_TESTS_GOLDENFILE_H
