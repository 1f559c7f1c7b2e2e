//===- VGPUSelectArithTest.cpp - ALU, compare and select selectors -------===//
//
// The .ll fixtures of the two-source ALU selectors, the logic and shift
// selectors, the float extension and the compares and selects, through
// vgpu-llc, FileCheck and the machine verifier.
//
//===----------------------------------------------------------------------===//
#include "VGPUIselFixture.h"

#include <gtest/gtest.h>

using namespace vglc_test;

namespace {

TEST(SelectALUFixtures, Immediates) { runIselFixture("isel-alu-immediates.ll"); }

TEST(SelectCompareFixtures, Compares) { runIselFixture("isel-compare.ll"); }

} // namespace
