//===- SpirvConformanceMutantsTest.cpp - Mutants of glslang's modules -----===//
//
// The mutant rule over glslang's modules of the gles3 stages, of three.js's
// programs and of the ESSL 3.10 shaders of tests/spir_v/glsl: every word of
// each module changed and every truncation, judged against the validator.
// The run takes a fixed sample of the modules and mutants. Built with
// VGLC_CONFORMANCE_ALL it judges every gles3 mutant (VGLC_SWEEP_STRIDE=n:
// every n-th) in VGLC_SWEEP_SLICES slices of the seeds, one gtest parameter
// and one CTest test each; its three.js and ESSL tests judge every mutant
// of every module, sharded by mutant with VGLC_MUTANT_SHARDS and
// VGLC_MUTANT_SHARD (CTest runs the three.js shards with a stride; the whole
// set takes hours, see the README).
//
//===----------------------------------------------------------------------===//
#include "SpirvMutants.h"
#include "SpirvTestSupport.h"

#include "ConformanceCases.h"
#include "SpirvConformanceModules.h"

#include "../../intrinsics/LongSweep.h"

#include <cstdlib>
#include <filesystem>

using namespace vglc_spirv_test;
using namespace vglc_test;

namespace {

constexpr unsigned CaseStep = 120;
#ifdef VGLC_CONFORMANCE_ALL
constexpr bool Whole = true;
// Every mutant; VGLC_SWEEP_STRIDE=n judges every n-th.
const unsigned MutantStep = unsigned(vgpu_test::sweepStride(1));
// Every module of three.js; VGLC_SWEEP_STRIDE=n judges every n-th of its
// mutants (the CTest slices take a stride, a hand run all of them).
constexpr unsigned ThreeModuleStep = 1, EsslMutantStep = 1;
const unsigned ThreeMutantStep = unsigned(vgpu_test::sweepStride(1));
#else
constexpr bool Whole = false;
constexpr unsigned MutantStep = 101;
// three.js's modules run to thousands of words: a few modules, a sparse
// sample of their mutants; the ESSL 3.10 modules are a few hundred.
constexpr unsigned ThreeModuleStep = 37, ThreeMutantStep = 211,
                   EsslMutantStep = 23;
#endif

// Shard S of N (VGLC_MUTANT_SHARD, VGLC_MUTANT_SHARDS) takes, of every
// module, the judged mutants whose rank is S modulo N (a module's mutants
// cost as much as its words: one large module must not make one shard the
// whole run); without them one shard takes all.
struct MutantShard {
  unsigned Shard = 0, Shards = 1;
};
MutantShard mutantShard() {
  const char *N = std::getenv("VGLC_MUTANT_SHARDS");
  const char *S = std::getenv("VGLC_MUTANT_SHARD");
  MutantShard M;
  M.Shards = N ? unsigned(std::strtoul(N, nullptr, 10)) : 1;
  if (M.Shards < 2)
    return MutantShard();
  M.Shard = (S ? unsigned(std::strtoul(S, nullptr, 10)) : 0) % M.Shards;
  return M;
}

// Shards run side by side: each writes glslang's modules in a folder of its
// own.
std::string shardSuffix() {
  const char *N = std::getenv("VGLC_MUTANT_SHARDS");
  const char *S = std::getenv("VGLC_MUTANT_SHARD");
  if (!N || std::strtoul(N, nullptr, 10) < 2)
    return "";
  return "-shard" + std::string(S ? S : "0");
}

// Judges every MutantStep-th mutant of every Step-th module of Modules in
// this shard.
void judgeCorpus(const std::vector<SpirvConformanceModule> &Modules,
                 unsigned Step, unsigned MutantStep) {
  std::vector<std::string> Unchecked = uncheckedRuleClasses();
  vglc_test::TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  size_t Blocks = Client.liveBlocks();
  unsigned Judged = 0, Seeds = 0;
  MutantShard Shard = mutantShard();
  for (size_t I = 0; I < Modules.size(); I += Step) {
    const SpirvConformanceModule &M = Modules[I];
    SCOPED_TRACE(M.name);
    ++Seeds;
    Judged += judgeMutants(Client, Ctx, M.words, M.interfaceStage, Unchecked,
                           MutantStep, Shard.Shard, Shard.Shards);
    // The context is left as it was: no client block outlives a request.
    EXPECT_EQ(Client.liveBlocks(), Blocks);
  }
  VGLCDestroyContext(Ctx);
  ::testing::Test::RecordProperty("modules", int(Seeds));
  ::testing::Test::RecordProperty("mutants", int(Judged));
}


// The mutants of the seeds of the Slice-th of Slices of the cases.
void expectMutantsJudged(unsigned Slice, unsigned Slices) {
  if (conformanceDir().empty())
    GTEST_SKIP() << "no conformance data";
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  std::vector<SpirvConformanceModule> Modules = spirvConformanceModules(
      std::string(VGLC_BINARY_DIR) + "/tests/spir_v/conformance-mutants" +
          std::string(Slices > 1 ? "-all-" + std::to_string(Slice) : ""),
      CaseStep, 0, Slice, Slices);
  // A slice may hold no seed (its cases are all expected to fail).
  ASSERT_TRUE(Slices > 1 || !Modules.empty());
  judgeCorpus(Modules, 1, MutantStep);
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

TEST(SpirvConformanceMutants, ThreeModuleMutantsAreJudged) {
  std::string Dir = std::string(VGLC_SHARED_DIR) + "/bench/three";
  if (!std::filesystem::is_directory(Dir))
    GTEST_SKIP() << "no three.js corpus";
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  std::vector<SpirvConformanceModule> Modules = glslangStageModules(
      Dir,
      std::string(VGLC_BINARY_DIR) + "/tests/spir_v/mutants-three" +
          std::string(Whole ? "-all" : "") + shardSuffix(),
      "-G --aml --amb --glsl-version 310es -Daverage=average_");
  ASSERT_GE(Modules.size(), 292u);
  judgeCorpus(Modules, ThreeModuleStep, ThreeMutantStep);
}

// The ESSL 3.10 shaders at Vulkan 1.1 (SPIR-V 1.3, the validator's version):
// images, atomics, barriers, subgroups and specialisation constants.
TEST(SpirvConformanceMutants, Essl310ModuleMutantsAreJudged) {
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  std::vector<SpirvConformanceModule> Modules = glslangStageModules(
      std::string(VGLC_SOURCE_DIR) + "/tests/spir_v/glsl",
      std::string(VGLC_BINARY_DIR) + "/tests/spir_v/mutants-essl310" +
          std::string(Whole ? "-all" : "") + shardSuffix(),
      "-V --target-env vulkan1.1");
  ASSERT_GE(Modules.size(), 8u);
  judgeCorpus(Modules, 1, EsslMutantStep);
}
