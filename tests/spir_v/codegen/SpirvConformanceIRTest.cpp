//===- SpirvConformanceIRTest.cpp - glslang modules of the cases to IR ----===//
//
// glslang's modules of the gles3 stages that pass or build, with spirv-opt
// -O and --strip-debug variants of some, compile through the exported
// interface to IR shaders that load back and verify. A module may only be
// refused when its case is in the committed list of known refusals, with
// its reason. The validator's verdict is recorded: glslang's OpenGL output
// breaks its rule against booleans in uniform storage, and that message is
// tolerated.
//
// The run samples the cases; built with VGLC_CONFORMANCE_ALL it takes every
// one.
//
//===----------------------------------------------------------------------===//
#include "SpirvTestSupport.h"

#include "ConformanceCases.h"
#include "SpirvConformanceModules.h"

#include <spirv-tools/libspirv.hpp>

#include <sstream>

using namespace vglc_spirv_test;
using namespace vglc_test;

namespace {

#ifdef VGLC_CONFORMANCE_ALL
constexpr unsigned CaseStep = 1;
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

TEST(SpirvConformanceIR, Gles3StagesCompileToVerifiedIR) {
  if (conformanceDir().empty())
    GTEST_SKIP() << "no conformance data";
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  std::vector<SpirvConformanceModule> Modules = spirvConformanceModules(
      VGLC_BINARY_DIR "/tests/spir_v/conformance-ir" +
          std::string(CaseStep == 1 ? "-all" : ""),
      CaseStep, VariantStep);
  ASSERT_FALSE(Modules.empty());
  std::map<std::string, std::string> Known = knownRefusals(
      VGLC_SOURCE_DIR "/tests/spir_v/conformance-known-refusals.txt");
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
      continue;
    }
    ++Refused;
    EXPECT_TRUE(Known.count(M.caseId))
        << "refused and not in the known list: " << O.log;
    EXPECT_EQ(O.log.rfind("Internal compiler error: ", 0), 0u)
        << "a refusal without its line: " << O.log;
    // A refusal is a message, never a trap (listed cases excepted: their
    // reasons say which are).
    EXPECT_EQ(O.log.find("Assertion failed"), std::string::npos) << O.log;
    if (!Known.count(M.caseId))
      EXPECT_EQ(O.log.find("internal check failed"), std::string::npos)
          << O.log;
  }
  VGLCDestroyContext(Ctx);
  EXPECT_GT(Variants, 0u);
  // Most stages compile; the list stays a short list of exceptions.
  EXPECT_GE(Compiled, Modules.size() * 9 / 10)
      << Compiled << " of " << Modules.size() << " compiled, " << Refused
      << " refused";
  RecordProperty("modules", int(Modules.size()));
  RecordProperty("compiled", int(Compiled));
  RecordProperty("validatorTolerated", int(Invalid));
}
