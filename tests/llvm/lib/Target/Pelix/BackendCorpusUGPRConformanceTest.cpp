//===- BackendCorpusUGPRConformanceTest.cpp - Conformance stages, uniform -===//
//
// The distinct pass stages of both conformance files through the early
// preamble, the uniform-register promotion and the allocation to the final
// form (the three.js route), verified, under the defaults and under the
// permissive options, in slices that ctest -j runs side by side. A stage
// may fail only when backend-corpus-known.txt names it ("gles2/<id>.<stage>"
// or "gles3/..." and its reason).
//
//===----------------------------------------------------------------------===//
#include "BackendCorpusUGPR.h"

#include <gtest/gtest.h>

#ifndef VGLC_SWEEP_SLICES
#define VGLC_SWEEP_SLICES 1
#endif

using namespace llvm;
using namespace vglc_test;

namespace {

std::vector<SweepJob> conformanceJobs() {
  std::vector<SweepJob> All = conformancePassJobs("gles2.jsonl", "gles2/");
  for (SweepJob &J : conformancePassJobs("gles3.jsonl", "gles3/"))
    All.push_back(std::move(J));
  return All;
}

class BackendCorpusUniform : public testing::TestWithParam<unsigned> {};

TEST_P(BackendCorpusUniform, ConformanceStagesThroughUniformRegisters) {
  std::vector<SweepJob> All = conformanceJobs();
  if (All.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  std::vector<SweepJob> Jobs;
  for (size_t I = GetParam(); I < All.size(); I += VGLC_SWEEP_SLICES)
    Jobs.push_back(All[I]);
  std::map<std::string, std::string> Known;
  for (const auto &[Key, Reason] :
       loadReasonList(std::string(VGLC_SOURCE_DIR) +
                          "/tests/llvm/lib/Target/Pelix/backend-corpus-known.txt",
                      '\t'))
    if (Key.rfind("gles", 0) == 0)
      Known[Key] = Reason;
  const UniformConfig Configs[] = {
      {"defaults", nullptr, {"-uppf-enable", "--compile-flag=EarlyPreamble=1"}},
      {"permissive",
       nullptr,
       {"-uppf-enable", "-uppf-min-live=0", "-uppf-use-distance=0", "-uppf-may-cast",
        "--compile-flag=EarlyPreamble=1"}},
  };
  for (const UniformConfig &C : Configs) {
    UniformFigures N;
    std::string Failures = sweepUniformStages(Jobs, Known, C, N);
    printUniformFigures("conformance", C, Jobs.size(), N);
    EXPECT_TRUE(Failures.empty()) << C.Name << "\n" << Failures;
    EXPECT_GT(N.Uniform.load(), 0u) << C.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(Slices, BackendCorpusUniform,
                         testing::Range(0u, unsigned(VGLC_SWEEP_SLICES)));

} // namespace
