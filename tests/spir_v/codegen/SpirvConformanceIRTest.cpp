//===- SpirvConformanceIRTest.cpp - glslang modules of the cases to IR ----===//
//
// glslang's modules of the gles3 stages that pass or build, each also after
// spirv-opt -O and some after --strip-debug, compile through the exported
// interface to IR shaders that load back and verify. A module may only be
// refused when its case is in the committed list of known refusals, with
// its reason. The validator's verdict is recorded: glslang's OpenGL output
// breaks its rule against booleans in uniform storage, and that message is
// tolerated. No exported module may touch memory LLVM takes as undefined
// (a null or poison pointer of address space 0) or keep the trap left for
// it: the GLSL road's modules of the same stages never do.
//
// The run samples the cases; built with VGLC_CONFORMANCE_ALL it takes every
// one (VGLC_SWEEP_STRIDE=n: every n-th) in VGLC_SWEEP_SLICES slices, one
// gtest parameter and one CTest test each.
//
// three.js's programs (also after spirv-opt -O) and the ESSL 3.10 shaders
// of tests/spir_v/glsl (compute with storage buffers, shared memory,
// atomics, barriers and images, subgroups, specialisation constants)
// compile without exception; their SPIR-V 1.6 forms are refused by name.
// The ESSL 3.10 shaders of every stage in tests/spir_v/essl310 go through
// both roads, GLSL and SPIR-V (also after spirv-opt -O).
//
//===----------------------------------------------------------------------===//
#include "SpirvTestSupport.h"

#include "ConformanceCases.h"
#include "SpirvConformanceModules.h"

#include "../../intrinsics/LongSweep.h"

#include <spirv-tools/libspirv.hpp>

#include <spirv/unified1/spirv.hpp11>

#include <filesystem>
#include <set>
#include <sstream>

using namespace vglc_spirv_test;
using namespace vglc_test;

namespace {

#ifdef VGLC_CONFORMANCE_ALL
// Every case; VGLC_SWEEP_STRIDE=n takes every n-th.
const unsigned CaseStep = unsigned(vgpu_test::sweepStride(1));
constexpr unsigned VariantStep = 10;
#else
constexpr unsigned CaseStep = 120;
constexpr unsigned VariantStep = 8;
#endif

std::string validatorMessage(const std::vector<uint32_t> &Words) {
  spvtools::SpirvTools Tools(SPV_ENV_OPENGL_4_5);
  std::string Message;
  Tools.SetMessageConsumer([&](spv_message_level_t, const char *,
                               const spv_position_t &, const char *M) {
    if (Message.empty())
      Message = M;
  });
  return Tools.Validate(Words) ? "" : (Message.empty() ? "invalid" : Message);
}

// glslang's uniform booleans: the one rule of the validator its OpenGL
// output breaks.
bool toleratedValidatorMessage(const std::string &M) {
  return M.find("OpTypeBool") != std::string::npos &&
         M.find("Uniform") != std::string::npos;
}

// The known refusals: case ids one a line, each under the "# " line of
// its reason; a blank line ends a reason.
std::map<std::string, std::string> knownRefusals(const std::string &Path) {
  std::map<std::string, std::string> Known;
  std::istringstream In(readTextFile(Path));
  std::string Line, Reason;
  while (std::getline(In, Line)) {
    if (Line.empty())
      Reason.clear();
    else if (Line[0] == '#')
      Reason = Line.size() > 2 ? Line.substr(2) : "";
    else
      Known[Line] = Reason;
  }
  return Known;
}

} // namespace

namespace {

// The modules of the Slice-th of Slices of the cases.
void expectGles3StagesCompile(unsigned Slice, unsigned Slices) {
  if (conformanceDir().empty())
    GTEST_SKIP() << "no conformance data";
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  std::vector<SpirvConformanceModule> Modules = spirvConformanceModules(
      std::string(VGLC_BINARY_DIR) + "/tests/spir_v/conformance-ir" +
          std::string(Slices > 1 ? "-all-" + std::to_string(Slice) : ""),
      CaseStep, VariantStep, Slice, Slices, /*OptimiseAll=*/true);
  ASSERT_FALSE(Modules.empty());
  std::map<std::string, std::string> Known = knownRefusals(
      std::string(VGLC_SOURCE_DIR) + "/tests/spir_v/conformance-known-refusals.txt");
  for (const auto &[Id, Reason] : Known)
    EXPECT_FALSE(Reason.empty()) << Id << " is listed without a reason";

  vglc_test::TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  size_t Blocks = Client.liveBlocks();
  unsigned Compiled = 0, Refused = 0, Variants = 0, Invalid = 0;
  for (const SpirvConformanceModule &M : Modules) {
    SCOPED_TRACE(M.name);
    std::string Verdict = validatorMessage(M.words);
    if (!Verdict.empty()) {
      ++Invalid;
      EXPECT_TRUE(toleratedValidatorMessage(Verdict)) << Verdict;
    }
    Variants += !M.variant.empty();
    InterfaceOutcome O = compileModule(Client, Ctx, M.words, M.interfaceStage);
    // Every request, a refused one too, gives back what it allocated.
    EXPECT_EQ(Client.liveBlocks(), Blocks);
    if (O.code == 0) {
      ++Compiled;
      EXPECT_TRUE(O.hasShader);
      EXPECT_TRUE(O.verified) << "the IR shader does not verify";
      // The GLSL road's modules of these stages never trap: neither may
      // these.
      EXPECT_EQ(O.undefinedMemory, "");
      continue;
    }
    ++Refused;
    EXPECT_TRUE(Known.count(M.caseId))
        << "refused and not in the known list: " << O.log;
    // A module the front end refuses is an error of the input; only a
    // listed trap is the front end's own.
    bool Trapped = O.log.find("internal check failed") != std::string::npos;
    EXPECT_EQ(O.log.rfind(Trapped ? "Internal compiler error: " : "ERROR: ", 0),
              0u)
        << "a refusal without its line: " << O.log;
    // A refusal is a message, never a trap (listed cases excepted: their
    // reasons say which are).
    EXPECT_EQ(O.log.find("Assertion failed"), std::string::npos) << O.log;
    if (!Known.count(M.caseId)) {
      EXPECT_EQ(O.log.find("internal check failed"), std::string::npos)
          << O.log;
    }
  }
  VGLCDestroyContext(Ctx);
  EXPECT_GT(Variants, 0u);
  // Most stages compile; the list stays a short list of exceptions.
  EXPECT_GE(Compiled, Modules.size() * 9 / 10)
      << Compiled << " of " << Modules.size() << " compiled, " << Refused
      << " refused";
  testing::Test::RecordProperty("modules", int(Modules.size()));
  testing::Test::RecordProperty("compiled", int(Compiled));
  testing::Test::RecordProperty("validatorTolerated", int(Invalid));
}

} // namespace

#ifdef VGLC_CONFORMANCE_ALL
class SpirvLongConformanceIR : public testing::TestWithParam<unsigned> {};

TEST_P(SpirvLongConformanceIR, Gles3StagesCompileToVerifiedIR) {
  expectGles3StagesCompile(GetParam(), VGLC_SWEEP_SLICES);
}

INSTANTIATE_TEST_SUITE_P(Slices, SpirvLongConformanceIR,
                         testing::Range(0u, unsigned(VGLC_SWEEP_SLICES)));
#else
TEST(SpirvConformanceIR, Gles3StagesCompileToVerifiedIR) {
  expectGles3StagesCompile(0, 1);
}

namespace {

// Compiles every module through the interface; each must give an IR
// shader that loads back and verifies.
void expectVerifiedIR(const std::vector<SpirvConformanceModule> &Modules) {
  vglc_test::TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  for (const SpirvConformanceModule &M : Modules) {
    SCOPED_TRACE(M.name);
    InterfaceOutcome O = compileModule(Client, Ctx, M.words, M.interfaceStage);
    EXPECT_EQ(O.code, 0u) << O.log;
    EXPECT_TRUE(O.hasShader);
    EXPECT_TRUE(O.verified) << "the IR shader does not verify";
    EXPECT_EQ(O.undefinedMemory, "");
  }
  VGLCDestroyContext(Ctx);
}

bool hasOpcode(const std::vector<uint32_t> &Words, uint32_t Opcode) {
  for (size_t P = 5; P < Words.size() && Words[P] >> 16; P += Words[P] >> 16)
    if ((Words[P] & 0xFFFF) == Opcode)
      return true;
  return false;
}

const std::string EsslDir = std::string(VGLC_SOURCE_DIR) + "/tests/spir_v/glsl";

} // namespace

// three.js's programs, as glslang's OpenGL output at ESSL 3.10 (ESSL 3.00
// has no average(), which glslang declares).
TEST(SpirvConformanceIR, ThreeStagesCompileToVerifiedIR) {
  std::string Dir = std::string(VGLC_SHARED_DIR) + "/bench/three";
  if (!std::filesystem::is_directory(Dir))
    GTEST_SKIP() << "no three.js corpus";
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  std::vector<std::string> Refused;
  std::vector<SpirvConformanceModule> Modules = glslangStageModules(
      Dir, std::string(VGLC_BINARY_DIR) + "/tests/spir_v/conformance-three",
      "-G --aml --amb --glsl-version 310es -Daverage=average_", &Refused);
  EXPECT_TRUE(Refused.empty()) << "glslang refuses " << Refused.front();
  EXPECT_GE(Modules.size(), 292u);
  expectVerifiedIR(Modules);
  // As applications ship them: after spirv-opt -O.
  std::vector<std::string> NotOptimised;
  std::vector<SpirvConformanceModule> Optimised = optimisedModules(
      Modules, std::string(VGLC_BINARY_DIR) + "/tests/spir_v/conformance-three-opt",
      &NotOptimised);
  EXPECT_TRUE(NotOptimised.empty()) << "spirv-opt refuses "
                                    << NotOptimised.front();
  EXPECT_EQ(Optimised.size(), Modules.size());
  expectVerifiedIR(Optimised);
}

// ESSL 3.10 shaders of every stage (arrays of arrays, uvec2 arrays,
// atomic counters with discard, images and storage blocks, loops of the
// geometry and tessellation stages) through both roads: the GLSL text, and
// glslang's OpenGL module as it is and after spirv-opt -O. Every module is
// valid and gives IR that verifies.
TEST(SpirvConformanceIR, Essl310StagesThroughBothRoads) {
  const std::string Dir = std::string(VGLC_SOURCE_DIR) + "/tests/spir_v/essl310";
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  std::vector<std::string> Refused;
  std::vector<SpirvConformanceModule> Modules = glslangStageModules(
      Dir, std::string(VGLC_BINARY_DIR) + "/tests/spir_v/conformance-essl310-stages",
      "-G --aml --amb", &Refused);
  for (const std::string &R : Refused)
    ADD_FAILURE() << "glslang refuses " << R;
  std::set<std::string> Stages;
  for (const SpirvConformanceModule &M : Modules)
    Stages.insert(M.stage);
  EXPECT_EQ(Stages.size(), 6u) << "a stage without its shader";
  std::vector<SpirvConformanceModule> Optimised = optimisedModules(
      Modules, std::string(VGLC_BINARY_DIR) + "/tests/spir_v/conformance-essl310-stages-opt");
  EXPECT_EQ(Optimised.size(), Modules.size());
  vglc_test::TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  for (const SpirvConformanceModule &M : Modules) {
    SCOPED_TRACE(M.name + " (GLSL)");
    InterfaceOutcome O = compileGlsl(Client, Ctx, readTextFile(Dir + "/" + M.name),
                                     M.interfaceStage);
    EXPECT_EQ(O.code, 0u) << O.log;
    EXPECT_TRUE(O.verified) << "the IR shader does not verify";
    EXPECT_EQ(O.undefinedMemory, "");
  }
  for (const auto *List : {&Modules, &Optimised})
    for (const SpirvConformanceModule &M : *List) {
      SCOPED_TRACE(M.name);
      std::string Verdict = validatorMessage(M.words);
      EXPECT_TRUE(Verdict.empty() || toleratedValidatorMessage(Verdict))
          << Verdict;
    }
  VGLCDestroyContext(Ctx);
  expectVerifiedIR(Modules);
  expectVerifiedIR(Optimised);
}

// The ESSL 3.10 shaders for Vulkan 1.0 to 1.2 (SPIR-V 1.0, 1.3, 1.5); the
// subgroup shaders need SPIR-V 1.3.
TEST(SpirvConformanceIR, Essl310ShadersCompileToVerifiedIR) {
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  for (const char *Env : {"vulkan1.0", "vulkan1.1", "vulkan1.2"}) {
    SCOPED_TRACE(Env);
    std::vector<std::string> Refused;
    std::vector<SpirvConformanceModule> Modules = glslangStageModules(
        EsslDir, std::string(VGLC_BINARY_DIR) + "/tests/spir_v/conformance-essl310",
        std::string("-V --target-env ") + Env, &Refused);
    EXPECT_GE(Modules.size(), 6u);
    for (const std::string &R : Refused)
      EXPECT_TRUE(std::string(Env) == "vulkan1.0" && R.rfind("subgroup_", 0) == 0)
          << "glslang refuses " << R;
    expectVerifiedIR(Modules);
  }
}

// At Vulkan 1.3 (SPIR-V 1.6) glslang writes discard as OpTerminateInvocation
// and a specialised local size as OpExecutionModeId: refused by name, and
// every other module still compiles.
TEST(SpirvConformanceIR, Vulkan13ModulesAreRefusedByName) {
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  std::vector<SpirvConformanceModule> Modules = glslangStageModules(
      EsslDir, std::string(VGLC_BINARY_DIR) + "/tests/spir_v/conformance-essl310-1.6",
      "-V --target-env vulkan1.3");
  ASSERT_GE(Modules.size(), 6u);
  vglc_test::TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  unsigned Refusals = 0;
  for (const SpirvConformanceModule &M : Modules) {
    SCOPED_TRACE(M.name);
    InterfaceOutcome O = compileModule(Client, Ctx, M.words, M.interfaceStage);
    const char *Named = nullptr;
    if (hasOpcode(M.words, uint32_t(spv::Op::OpExecutionModeId)))
      Named = "Instruction OpExecutionModeId not supported";
    else if (hasOpcode(M.words, uint32_t(spv::Op::OpTerminateInvocation)))
      Named = "Instruction OpTerminateInvocation not supported";
    if (!Named) {
      EXPECT_EQ(O.code, 0u) << O.log;
      EXPECT_TRUE(O.verified);
      EXPECT_EQ(O.undefinedMemory, "");
      continue;
    }
    ++Refusals;
    EXPECT_EQ(O.code, 2u);
    EXPECT_FALSE(O.hasShader);
    EXPECT_NE(O.log.find(Named), std::string::npos) << O.log;
  }
  VGLCDestroyContext(Ctx);
  EXPECT_GE(Refusals, 2u);
}
#endif
