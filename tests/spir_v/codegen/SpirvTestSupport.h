//===- SpirvTestSupport.h - Assembly fixtures for the SPIR-V suites -------===//
//
// Modules are written as SPIR-V assembly and assembled with SPIRV-Tools; the
// fixture runs them through the compiler's parse under a request's recovery
// point and keeps the log, the verdict and the printed module.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_SPIRV_SPIRVTESTSUPPORT_H
#define VGLC_TESTS_SPIRV_SPIRVTESTSUPPORT_H

#include "gl_core/Context.h"
#include "gl_core/LLVMIRGen.h"
#include "gl_core/VGLCompiler.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "TestClient.h"

#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"

#include <spirv-tools/libspirv.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vglc_spirv_test {

using namespace llvm;

inline std::vector<uint32_t> assemble(const std::string &Text) {
  spvtools::SpirvTools Tools(SPV_ENV_UNIVERSAL_1_3);
  std::vector<uint32_t> Words;
  std::string Message;
  Tools.SetMessageConsumer([&](spv_message_level_t, const char *, const spv_position_t &,
                               const char *M) { Message += M; });
  EXPECT_TRUE(Tools.Assemble(Text, &Words,
                             SPV_TEXT_TO_BINARY_OPTION_PRESERVE_NUMERIC_IDS))
      << Message;
  return Words;
}

inline bool validates(const std::vector<uint32_t> &Words) {
  spvtools::SpirvTools Tools(SPV_ENV_UNIVERSAL_1_3);
  Tools.SetMessageConsumer([](spv_message_level_t, const char *,
                              const spv_position_t &, const char *) {});
  return Tools.Validate(Words);
}

const char *const Header = R"(
OpCapability Shader
%glsl = OpExtInstImport "GLSL.std.450"
OpMemoryModel Logical GLSL450
)";

// A fragment module: Header, the entry point of %main, then Body.
inline std::string fragment(const std::string &Decorations, const std::string &Body) {
  return std::string(Header) + "OpEntryPoint Fragment %main \"main\"\n"
         "OpExecutionMode %main OriginUpperLeft\n" + Decorations +
         "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" + Body;
}

// A GLCompute module with local size 1 1 1 (or Modes), Capabilities after
// Shader.
inline std::string compute(const std::string &Decorations,
                           const std::string &Body,
                           const std::string &Capabilities = "",
                           const std::string &Modes =
                               "OpExecutionMode %main LocalSize 1 1 1\n") {
  return "OpCapability Shader\n" + Capabilities +
         "%glsl = OpExtInstImport \"GLSL.std.450\"\n"
         "OpMemoryModel Logical GLSL450\n"
         "OpEntryPoint GLCompute %main \"main\"\n" + Modes + Decorations +
         "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" + Body;
}

// The calls of main's IR to functions whose names start with Prefix, in
// order, each as the text after "call ".
inline std::vector<std::string> callsTo(const std::string &IR,
                                        const std::string &Prefix) {
  std::vector<std::string> Out;
  size_t Main = IR.find("@main(");
  for (size_t P = IR.find("call ", Main == std::string::npos ? 0 : Main);
       P != std::string::npos; P = IR.find("call ", P + 1)) {
    size_t At = IR.find('@', P);
    size_t End = IR.find('\n', P);
    if (At == std::string::npos || At > End)
      continue;
    if (IR.compare(At + 1, Prefix.size(), Prefix) == 0)
      Out.push_back(IR.substr(At + 1, End - At - 1));
  }
  return Out;
}

const char *const EmptyMain = R"(
%main = OpFunction %void None %fnvoid
%entry = OpLabel
OpReturn
OpFunctionEnd
)";

struct Outcome {
  unsigned code = 0;
  std::string log;
  bool verified = false;
  std::string ir;
  bool deferred = false;
};

class SpirvFixture : public ::testing::Test {
protected:
  SpirvFixture() {
    Client.answerAsTypicalDevice();
    Ctx = static_cast<vglc::Context *>(VGLCCreateContext(&Client.interface()));
    if (!getCurrentPoolAllocatorIfSet()) {
      createThreadPool();
      OwnPool = true;
    }
  }
  ~SpirvFixture() override {
    if (OwnPool)
      destroyThreadPool();
    VGLCDestroyContext(Ctx);
  }

  // Parses Words as a module of Stage, under the request's recovery point.
  Outcome parse(const std::vector<uint32_t> &Words, unsigned Stage = 4,
                bool LinkTime = false, const char *Entry = "main") {
    Outcome O;
    VGLC_SRCSHADER R{};
    R.stage = Stage;
    R.source = Words.data();
    R.sourceSize = uint32_t(Words.size() * 4);
    R.options.apiType = 1;
    R.options.entryPoint = Entry;
    TInfoSinkPair Sink;
    vglc::VGLCompiler C(Stage, &R.options, Ctx, Ctx->getLLVMContext(),
                        &Sink.info);
    C.setSpecConstants(LinkSpecConstants);
    C.setInputAttachments(LinkInputAttachments);
    GetGlobalPoolAllocator().push();
    O.code = Ctx->runRequest(99, [&] { return C.parse(&R, LinkTime); },
                             &Sink.info);
    if (Inspect)
      Inspect(C);
    GetGlobalPoolAllocator().pop();
    O.log = Sink.info.c_str();
    O.deferred = C.isDeferred();
    if (O.code == 0 && C.getModule()) {
      O.verified = !verifyModule(*C.getModule(), &errs());
      raw_string_ostream OS(O.ir);
      C.getModule()->print(OS, nullptr);
    }
    return O;
  }
  Outcome parseText(const std::string &Text, unsigned Stage = 4) {
    std::vector<uint32_t> W = assemble(Text);
    return parse(W, Stage);
  }

  // Set before parse: the link's SpecId values and input attachments, and
  // a look at the compiler (its code generator) before it goes.
  const std::map<uint32_t, uint32_t> *LinkSpecConstants = nullptr;
  const void *LinkInputAttachments = nullptr;
  std::function<void(vglc::VGLCompiler &)> Inspect;

  vglc_test::TestClient Client;
  vglc::Context *Ctx = nullptr;
  bool OwnPool = false;
};

inline std::string errorLine(const std::string &Reason) {
  return "Internal compiler error: " + Reason + "\n";
}

} // namespace vglc_spirv_test

#endif
