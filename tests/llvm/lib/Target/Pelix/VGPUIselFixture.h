//===- VGPUIselFixture.h - Selector fixtures through vgpu-llc ----*- C++
//-*-===//
//
// Runs the RUN lines of a .ll fixture under isel/ through the shared
// FileCheck runner, with vgpu-llc as the compiler. The test program defines
// VGPU_LLC_PATH and VGLC_FILECHECK_PATH. And the fatal error that ends a
// selection of a fixture's module.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_VGPUISELFIXTURE_H
#define VGLC_TESTS_VGPUISELFIXTURE_H

#include "VGPUSelectorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vglc_test {

inline void runIselFixture(const char *Name) {
  std::string Fixture = std::string(VGLC_SOURCE_DIR) +
                        "/tests/llvm/lib/Target/Pelix/isel/" + Name;
  ASSERT_EQ(setenv("VGLC_LLC", VGPU_LLC_PATH, 1), 0);
  std::string Command = std::string("bash ") + VGLC_SOURCE_DIR +
                        "/cmake/run-filecheck.sh " + Fixture + " none " +
                        VGLC_FILECHECK_PATH + " none";
  EXPECT_EQ(std::system(Command.c_str()), 0) << Command;
}

// Selects function main of F and expects the request to end with Message.
inline void expectSelectionEndsWith(SelectorFixture &F, const char *Message) {
  try {
    F.select();
    ADD_FAILURE() << "no fatal error for " << Message;
  } catch (const vgpu::FatalError &E) {
    EXPECT_EQ(E.message(), Message);
  }
}

} // namespace vglc_test

#endif // VGLC_TESTS_VGPUISELFIXTURE_H
