//===- BackendCorpusUGPRTest.cpp - The corpus through uniform registers ---===//
//
// Every three.js stage is selected by vgpu-llc, then run through the early
// preamble (its flag set), the uniform-register promotion ("uppf-enable")
// and the allocation to the final form, with the machine verifier and the
// final check: under the defaults and under permissive options, on the
// stages' own chip (Mk3) and on Mk4, and once without the two passes for
// the figures to compare. A stage may fail only when
// backend-corpus-known.txt names it ("three/<file>" and its reason).
//
//===----------------------------------------------------------------------===//
#include "BackendCorpusUGPR.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

const std::vector<const char *> Defaults = {"-uppf-enable",
                                            "--compile-flag=EarlyPreamble=1"};
const std::vector<const char *> Permissive = {
    "-uppf-enable", "-uppf-min-live=0", "-uppf-use-distance=0", "-uppf-may-cast",
    "--compile-flag=EarlyPreamble=1"};

struct NamedConfig {
  const char *TestName;
  UniformConfig C;
};
const NamedConfig Configs[] = {
    {"WithoutThePasses", {"without the passes", nullptr, {}, PeepholeVectorRoute}},
    {"Defaults", {"defaults", nullptr, Defaults}},
    {"Permissive", {"permissive", nullptr, Permissive}},
    {"PermissiveMk4", {"permissive, Mk4", "mk4kv1-unknown-unknown", Permissive}},
};

// One CTest test per configuration, so that ctest -j runs them side by side.
class BackendCorpusUniformThree : public testing::TestWithParam<NamedConfig> {};

TEST_P(BackendCorpusUniformThree, ThreeStagesThroughUniformRegisters) {
  const UniformConfig &C = GetParam().C;
  std::vector<SweepJob> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  std::map<std::string, std::string> Known = threeKnownStages(
      std::string(VGLC_SOURCE_DIR) +
      "/tests/llvm/lib/Target/Pelix/backend-corpus-known.txt");
  UniformFigures N;
  std::string Failures = sweepUniformStages(Jobs, Known, C, N);
  printUniformFigures("three.js", C, Jobs.size(), N);
  EXPECT_TRUE(Failures.empty()) << C.Name << "\n" << Failures;
  EXPECT_GE(N.Done.load(), 288u) << C.Name;
  if (C.Route == PeepholeVectorRoute)
    return;
  EXPECT_GE(N.Uniform.load(), 100u) << C.Name;
  // Every promoted value was a candidate first.
  EXPECT_LE(N.Promoted.load(), N.Candidates.load()) << C.Name;
  EXPECT_GT(N.Promoted.load(), 0u) << C.Name;
}

INSTANTIATE_TEST_SUITE_P(BackendCorpus, BackendCorpusUniformThree,
                         testing::ValuesIn(Configs),
                         [](const testing::TestParamInfo<NamedConfig> &I) {
                           return std::string(I.param.TestName);
                         });

} // namespace
