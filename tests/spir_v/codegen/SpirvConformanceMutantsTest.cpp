//===- SpirvConformanceMutantsTest.cpp - Mutants of glslang's modules -----===//
//
// The mutant rule over glslang's modules of the gles3 stages: every word of
// each module changed and every truncation, judged against the validator.
// The run takes a fixed sample of the mutants; built with
// VGLC_CONFORMANCE_ALL it judges every third (VGLC_LONG_FULL=1: every one)
// in VGLC_SWEEP_SLICES slices of the seeds, one gtest parameter and one
// CTest test each.
//
//===----------------------------------------------------------------------===//
#include "SpirvMutants.h"
#include "SpirvTestSupport.h"

#include "ConformanceCases.h"
#include "SpirvConformanceModules.h"

#include "../../intrinsics/LongSweep.h"

using namespace vglc_spirv_test;
using namespace vglc_test;

namespace {

constexpr unsigned CaseStep = 120;
#ifdef VGLC_CONFORMANCE_ALL
// Every third mutant; VGLC_LONG_FULL=1 judges every one.
const unsigned MutantStep = unsigned(vgpu_test::sweepStride(3));
#else
constexpr unsigned MutantStep = 101;
#endif

// The mutants of the seeds of the Slice-th of Slices of the cases.
void expectMutantsJudged(unsigned Slice, unsigned Slices) {
  if (conformanceDir().empty())
    GTEST_SKIP() << "no conformance data";
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  std::vector<SpirvConformanceModule> Modules = spirvConformanceModules(
      VGLC_BINARY_DIR "/tests/spir_v/conformance-mutants" +
          std::string(Slices > 1 ? "-all-" + std::to_string(Slice) : ""),
      CaseStep, 0, Slice, Slices);
  // A slice may hold no seed (its cases are all expected to fail).
  ASSERT_TRUE(Slices > 1 || !Modules.empty());
  std::vector<std::string> Unchecked = uncheckedRuleClasses();
  vglc_test::TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  size_t Blocks = Client.liveBlocks();
  unsigned Judged = 0;
  for (const SpirvConformanceModule &M : Modules) {
    SCOPED_TRACE(M.name);
    Judged += judgeMutants(Client, Ctx, M.words, M.interfaceStage, Unchecked,
                           MutantStep);
    // The context is left as it was: no client block outlives a request.
    EXPECT_EQ(Client.liveBlocks(), Blocks);
  }
  VGLCDestroyContext(Ctx);
  testing::Test::RecordProperty("modules", int(Modules.size()));
  testing::Test::RecordProperty("mutants", int(Judged));
}

} // namespace

#ifdef VGLC_CONFORMANCE_ALL
class SpirvLongConformanceMutants : public testing::TestWithParam<unsigned> {};

TEST_P(SpirvLongConformanceMutants, MutantsAreJudgedAsTheValidatorJudgesThem) {
  expectMutantsJudged(GetParam(), VGLC_SWEEP_SLICES);
}

INSTANTIATE_TEST_SUITE_P(Slices, SpirvLongConformanceMutants,
                         testing::Range(0u, unsigned(VGLC_SWEEP_SLICES)));
#else
TEST(SpirvConformanceMutants, MutantsAreJudgedAsTheValidatorJudgesThem) {
  expectMutantsJudged(0, 1);
}
#endif
