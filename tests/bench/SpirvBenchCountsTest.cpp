//===- SpirvBenchCountsTest.cpp - The SPIR-V benchmark's counts -----------===//
//
// The counts behind the SPIR-V front-end benchmark: a module's instructions
// read from its words (malformed word counts end the walk as invalid), and
// three of three.js's stages through glslang, the front end and the whole
// request, with IR instructions counted in the exported module.
//
//===----------------------------------------------------------------------===//
#include "SpirvModuleCounts.h"

#include "ScopedTempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace vglc_bench;

namespace {

constexpr uint32_t Magic = 0x07230203;

uint32_t op(uint32_t Length, uint32_t Opcode) { return Length << 16 | Opcode; }

TEST(SpirvBenchCounts, InstructionsFromWords) {
  // OpCapability Shader; OpTypeVoid %1; OpTypeFunction %2 %1;
  // OpFunction %1 %3 None %2; OpLabel %4; OpReturn; OpFunctionEnd.
  const std::vector<uint32_t> Good = {
      Magic, 0x00010000, 0, 5, 0, op(2, 17), 1, op(2, 19), 1, op(3, 33), 2, 1,
      op(5, 54), 1, 3, 0, 2, op(2, 248), 4, op(1, 253), op(1, 56)};
  SpirvInstructionCounts C = countSpirvInstructions(Good.data(), Good.size());
  EXPECT_TRUE(C.Valid);
  EXPECT_EQ(C.Words, Good.size());
  EXPECT_EQ(C.Instructions, 7u);
  EXPECT_EQ(C.FunctionInstructions, 4u);

  struct Case {
    const char *What;
    std::vector<uint32_t> Words;
  };
  const Case Bad[] = {
      {"no header", {Magic, 0x00010000}},
      {"wrong magic", {0x03022307, 0x00010000, 0, 5, 0, op(2, 17), 1}},
      {"zero word count", {Magic, 0x00010000, 0, 5, 0, op(2, 17), 1, 0, 0}},
      {"past the end", {Magic, 0x00010000, 0, 5, 0, op(2, 17), 1, op(4, 19), 1}},
  };
  for (const Case &B : Bad) {
    SCOPED_TRACE(B.What);
    EXPECT_FALSE(countSpirvInstructions(B.Words.data(), B.Words.size()).Valid);
  }
  EXPECT_FALSE(countSpirvInstructions(nullptr, 0).Valid);
}

TEST(SpirvBenchCounts, NoModuleInABinaryCountsAsNone) {
  const char Junk[64] = {1, 2, 3, 4};
  EXPECT_EQ(countIRInstructions(Junk, sizeof(Junk)), -1);
  EXPECT_EQ(countIRInstructions(nullptr, 0), -1);
}

TEST(SpirvBenchCounts, ThreeStagesThroughTheFrontEnd) {
  const std::string Source = std::string(VGLC_SHARED_DIR) + "/bench/three";
  if (!std::filesystem::is_directory(Source))
    GTEST_SKIP() << "no three.js corpus";
  if (!haveGlslangValidator())
    GTEST_SKIP() << "glslangValidator is not installed";
  vglc_test::ScopedTempDir Cache("vglc-spirv-counts");
  const std::vector<std::string> Names = {
      "aux_vsmblur_1.vert", "aux_vsmblur_1.frag", "background_texture.vert"};
  std::vector<SpirvStageModule> Modules =
      compileStagesToSpirv(Source, Cache.path(), Names);
  ASSERT_EQ(Modules.size(), Names.size());
  BenchClient Client;
  ASSERT_TRUE(Client.live());
  for (const SpirvStageModule &M : Modules) {
    SCOPED_TRACE(M.Name);
    ASSERT_FALSE(M.Words.empty()) << "glslangValidator made no module";
    EXPECT_TRUE(std::filesystem::exists(Cache.path() + "/" + M.Name + ".spv"));
    ModuleMeasure X = measureModule(Client, M);
    ASSERT_TRUE(X.accepted()) << X.Refusal;
    EXPECT_TRUE(X.Spirv.Valid);
    EXPECT_EQ(X.Spirv.Words, M.Words.size());
    EXPECT_GT(X.Spirv.FunctionInstructions, 0u);
    EXPECT_LT(X.Spirv.FunctionInstructions, X.Spirv.Instructions);
    EXPECT_GT(X.IRInstructions, 0);
    double R = X.ratio();
    EXPECT_TRUE(std::isfinite(R));
    EXPECT_GT(R, 0.0);
    // A module's IR is of the order of its SPIR-V, not of its words.
    EXPECT_LT(R, 20.0);
  }
  // A module the front end refuses is reported with its reason.
  SpirvStageModule Broken = Modules[0];
  Broken.Words.resize(Broken.Words.size() / 2);
  ModuleMeasure X = measureModule(Client, Broken);
  EXPECT_FALSE(X.accepted());
  EXPECT_FALSE(X.Refusal.empty());
  EXPECT_EQ(X.ratio(), 0.0);
}

} // namespace
