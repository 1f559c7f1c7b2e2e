//===- SpirvTarget.cpp - Fuzz target: a SPIR-V compile request ------------===//
//
// One compile request of a SPIR-V module as a driver makes it: the first
// byte picks the stage (modulo 6), the rest is the module, handed over at
// the odd address it lands on. The request must answer with a result code,
// never through the fatal-error trap; a module it accepts must load and
// verify; and a module SPIRV-Tools' validator refuses must be refused too,
// unless the validator's rule is one of the classes the front end leaves
// unchecked (tests/spir_v/codegen/unchecked-rules.txt).
//
//===----------------------------------------------------------------------===//
#include "FuzzClient.h"
#include "FuzzTargets.h"

#include "vglc/vglc.h"

#include <spirv-tools/libspirv.hpp>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace vglc_fuzz;

namespace {

const std::vector<std::string> &uncheckedRuleClasses() {
  static const std::vector<std::string> Classes = [] {
    std::vector<std::string> C;
    std::ifstream In(std::string(VGLC_SOURCE_DIR) +
                     "/tests/spir_v/codegen/unchecked-rules.txt");
    std::string Line;
    while (std::getline(In, Line))
      if (!Line.empty() && Line[0] != '#')
        C.push_back(Line.substr(0, Line.find('\t')));
    return C;
  }();
  return Classes;
}

// The validator's verdict on the module's words; Message gets its reason.
bool validatorAccepts(const uint8_t *Data, size_t Size, std::string &Message) {
  if (Size % 4 || Size < 20)
    return false;
  std::vector<uint32_t> Words(Size / 4);
  std::memcpy(Words.data(), Data, Size);
  // The validator judges the module by the version it declares, as the
  // front end reads every version from 1.0 to 1.6.
  static const spv_target_env Envs[] = {
      SPV_ENV_UNIVERSAL_1_0, SPV_ENV_UNIVERSAL_1_1, SPV_ENV_UNIVERSAL_1_2,
      SPV_ENV_UNIVERSAL_1_3, SPV_ENV_UNIVERSAL_1_4, SPV_ENV_UNIVERSAL_1_5,
      SPV_ENV_UNIVERSAL_1_6};
  uint32_t Version = Words[1];
  uint32_t Minor = (Version >> 8) & 0xFF;
  spv_target_env Env = (Version >> 16) == 1 && Minor < 7 ? Envs[Minor]
                                                          : SPV_ENV_UNIVERSAL_1_6;
  spvtools::SpirvTools Tools(Env);
  Tools.SetMessageConsumer([&](spv_message_level_t, const char *,
                               const spv_position_t &, const char *M) {
    if (Message.empty())
      Message = M;
  });
  return Tools.Validate(Words);
}

void compileOnce(const uint8_t *Data, size_t Size) {
  FuzzClient Client;
  void *Ctx = VGLCCreateContext(&Client.interface());
  if (!Ctx)
    fail("spirv", "no context");
  size_t Before = Client.liveBlocks();

  VGLC_SRCSHADER Request;
  std::memset(&Request, 0, sizeof(Request));
  Request.stage = Data[0] % 6;
  Request.source = Data + 1;
  Request.sourceSize = uint32_t(Size - 1);
  Request.options.apiType = 1;
  Request.options.entryPoint = "main";
  VGLC_COMPILETOIR_RESULT Result{};
  unsigned RC = VGLCCompileToIRShader(Ctx, &Request, &Result);
  std::string Log = Result.infoLog ? VGLCInfoLogText(Result.infoLog) : "";
  if (Log.find("Assertion failed") != std::string::npos)
    fail("spirv", "a request ended through the fatal-error trap: " + Log);
  if (RC == 0 && !Result.irShader)
    fail("spirv", "a compile that succeeded without an IR shader");
  if (RC == 0) {
    verifyExportedModule("spirv", *Result.irShader);
    std::string Message;
    if (!validatorAccepts(Data + 1, Size - 1, Message)) {
      bool Listed = false;
      for (const std::string &C : uncheckedRuleClasses())
        Listed |= !C.empty() && Message.find(C) != std::string::npos;
      if (!Listed)
        fail("spirv", "a module the validator refuses was accepted: " +
                          Message);
    }
  }

  VGLC_METADATA_FREE Release = Client.releaseRecord();
  if (Result.irShader)
    freeVGLCMetaDataIRShader(&Release, Result.irShader);
  if (Result.infoLog)
    freeVGLCMetaDataInfoLog(&Release, Result.infoLog);
  Client.expectLiveBlocks("spirv", Before);
  VGLCDestroyContext(Ctx);
  Client.expectLiveBlocks("spirv", 0);
}

} // namespace

int vglc_fuzz::runSpirvCompileRequest(const uint8_t *Data, size_t Size) {
  if (Size < 2)
    return 0;
  runOnDriverStack("spirv", [&] { compileOnce(Data, Size); });
  return 0;
}
