//===- FuzzSupport.cpp - What the fuzz targets share ---------------------===//
#include "FuzzTargets.h"
#include "SmallStackThread.h"

#include <cstdio>
#include <cstdlib>

namespace vglc_fuzz {

std::string makeTextInput(uint8_t Selector, const std::string &Text) {
  return std::string(1, char(Selector)) + Text;
}

void runOnDriverStack(const char *Target, const std::function<void()> &Work) {
  if (!vglc_test::runOnStack(vglc_test::DriverThreadStack, Work))
    fail(Target, "no thread for the input");
}

void fail(const char *Target, const std::string &What) {
  std::fprintf(stderr, "vglc fuzz target %s: %s\n", Target, What.c_str());
  std::fflush(stderr);
  std::abort();
}

} // namespace vglc_fuzz
