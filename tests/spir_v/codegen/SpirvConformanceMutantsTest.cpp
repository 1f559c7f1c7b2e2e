//===- SpirvConformanceMutantsTest.cpp - Mutants of glslang's modules -----===//
//
// The mutant rule over glslang's modules of the gles3 stages: every word of
// each module changed and every truncation, judged against the validator.
// The run takes a fixed sample of the mutants; built with
// VGLC_CONFORMANCE_ALL it judges every one.
//
//===----------------------------------------------------------------------===//
#include "SpirvMutants.h"
#include "SpirvTestSupport.h"

#include "ConformanceCases.h"
#include "SpirvConformanceModules.h"

using namespace vglc_spirv_test;
using namespace vglc_test;

namespace {

constexpr unsigned CaseStep = 120;
#ifdef VGLC_CONFORMANCE_ALL
constexpr unsigned MutantStep = 1;
#else
constexpr unsigned MutantStep = 101;
#endif

} // namespace

TEST(SpirvConformanceMutants, MutantsAreJudgedAsTheValidatorJudgesThem) {
  if (conformanceDir().empty())
    GTEST_SKIP() << "no conformance data";
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  std::vector<SpirvConformanceModule> Modules = spirvConformanceModules(
      VGLC_BINARY_DIR "/tests/spir_v/conformance-mutants" +
          std::string(MutantStep == 1 ? "-all" : ""),
      CaseStep, 0);
  ASSERT_FALSE(Modules.empty());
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
  RecordProperty("modules", int(Modules.size()));
  RecordProperty("mutants", int(Judged));
}
