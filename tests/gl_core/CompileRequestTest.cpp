// The compile request through the exported interface, with the recording
// client: result codes, stop flags, the info-log and IR-shader records, the
// request's debug dumps, a trapped fatal error, and two compiles in one
// context.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_core/IRShaderBinary.h"
#include "gl_core/VGLCompiler.h"
#include "gl_parser/CodeGen/AST_Printer.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "gl_parser/MachineIndependent/TreeDump.h"

#include "ScopedTempDir.h"
#include "TestClient.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

using vglc_test::TestClient;

namespace {

const char *const GoodVertex = "#version 300 es\n"
                               "in vec4 aPosition;\n"
                               "void main() {\n"
                               "  gl_Position = aPosition;\n"
                               "}\n";
const char *const GoodFragment = "#version 300 es\n"
                                 "precision mediump float;\n"
                                 "out vec4 color;\n"
                                 "void main() {\n"
                                 "  color = vec4(1.0);\n"
                                 "}\n";
const char *const BadFragment = "#version 300 es\n"
                                "precision mediump float;\n"
                                "out vec4 color;\n"
                                "void main() {\n"
                                "  color = undeclared;\n"
                                "}\n";

std::string infoLogText(const VCC_METADATA_ORVANE_INFO_LOG *Log) {
  if (!Log)
    return "";
  const char *Text = VGLCInfoLogText(Log);
  EXPECT_EQ(std::strlen(Text), Log->length);
  return std::string(Text, Log->length);
}

class CompileRequest : public ::testing::Test {
protected:
  CompileRequest() { Ctx = VGLCCreateContext(&Client.interface()); }
  ~CompileRequest() override {
    release();
    VGLCDestroyContext(Ctx);
  }

  VGLC_SRCSHADER request(const char *Source, uint32_t Stage) {
    VGLC_SRCSHADER R{};
    R.stage = Stage;
    R.source = Source;
    R.sourceSize = Source ? uint32_t(std::strlen(Source)) : 0;
    return R;
  }
  unsigned compile(VGLC_SRCSHADER &R) {
    release();
    Result.irShader = reinterpret_cast<VGLC_METADATA_IRSHADER *>(8);
    Result.infoLog = reinterpret_cast<VCC_METADATA_ORVANE_INFO_LOG *>(8);
    return VGLCCompileToIRShader(Ctx, &R, &Result);
  }
  unsigned compile(const char *Source, uint32_t Stage) {
    VGLC_SRCSHADER R = request(Source, Stage);
    return compile(R);
  }
  void release() {
    VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
    if (Result.irShader && Result.irShader != reinterpret_cast<void *>(8))
      freeVGLCMetaDataIRShader(&All, Result.irShader);
    if (Result.infoLog && Result.infoLog != reinterpret_cast<void *>(8))
      freeVGLCMetaDataInfoLog(&All, Result.infoLog);
    Result = {};
  }
  // A new context over the client answering as a typical device; null when
  // none is made.
  void *useTypicalDevice() {
    Client.answerAsTypicalDevice();
    release();
    VGLCDestroyContext(Ctx);
    Ctx = VGLCCreateContext(&Client.interface());
    return Ctx;
  }
  uint32_t binaryMagic() const {
    uint32_t Magic = 0;
    std::memcpy(&Magic, Result.irShader->binary, 4);
    return Magic;
  }

  TestClient Client;
  void *Ctx = nullptr;
  VGLC_COMPILETOIR_RESULT Result{};
};

TEST_F(CompileRequest, GoodShadersGiveAnIRShaderAndNoInfoLog) {
  ASSERT_NE(Ctx, nullptr);
  static const char *const Es100 =
      "precision mediump float;\n"
      "void main() { gl_FragColor = vec4(1.0); }\n";
  struct Case {
    const char *Source;
    uint32_t Stage;
    uint32_t VersionCode;
  } Cases[] = {{GoodVertex, VGLC_STAGE_VERTEX, 1},
               {GoodFragment, VGLC_STAGE_FRAGMENT, 1},
               {Es100, VGLC_STAGE_FRAGMENT, 0}};
  for (const Case &K : Cases)
    for (bool KeepTree : {false, true}) {
      SCOPED_TRACE(std::string(K.Source) + (KeepTree ? " (syntax tree)" : ""));
      VGLC_SRCSHADER R = request(K.Source, K.Stage);
      if (KeepTree)
        R.options.allVGLCOptions[0] = 1u << 17; // enableASTBlobCaching
      EXPECT_EQ(compile(R), 0u) << infoLogText(Result.infoLog);
      ASSERT_NE(Result.irShader, nullptr);
      EXPECT_EQ(Result.infoLog, nullptr);
      EXPECT_EQ(Result.irShader->stage, K.Stage);
      EXPECT_EQ(Result.irShader->shaderVersion, K.VersionCode);
      ASSERT_NE(Result.irShader->binary, nullptr);
      const auto *B = static_cast<const uint8_t *>(Result.irShader->binary);
      uint32_t Type = 0;
      if (KeepTree) {
        // The syntax tree for the link: the blob form, one section.
        ASSERT_GT(Result.irShader->binarySize, vglc::BlobBinaryHeaderSize);
        std::memcpy(&Type, B + 16, 4);
        EXPECT_EQ(Type, uint32_t(vglc::SectionSyntaxTree));
        continue;
      }
      // The generated module: the module form, bitcode in its first section.
      ASSERT_GT(Result.irShader->binarySize, vglc::BinaryHeaderSize + 12);
      EXPECT_EQ(binaryMagic(), vglc::IRShaderModuleMagic);
      uint32_t At = 0, Size = 0;
      std::memcpy(&Type, B + vglc::BinaryHeaderSize, 4);
      std::memcpy(&At, B + vglc::BinaryHeaderSize + 4, 4);
      std::memcpy(&Size, B + vglc::BinaryHeaderSize + 8, 4);
      EXPECT_EQ(Type, uint32_t(vglc::SectionBitcode));
      ASSERT_GE(Size, 4u);
      ASSERT_LE(uint64_t(At) + Size, Result.irShader->binarySize);
      EXPECT_EQ(std::memcmp(B + At, "BC\xC0\xDE", 4), 0);
    }
}

// The log of a rejected shader reaches the client twice over its own
// channels, never the host's: once in the info-log record, once in one
// print call; file descriptor 1 stays silent.
TEST_F(CompileRequest, RejectedShaderGivesCode2WithTheInfoLog) {
  Client.clearRecords();
  testing::internal::CaptureStdout();
  unsigned Code = compile(BadFragment, VGLC_STAGE_FRAGMENT);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Code, 2u);
  EXPECT_EQ(Result.irShader, nullptr);
  ASSERT_NE(Result.infoLog, nullptr);
  std::string Log = infoLogText(Result.infoLog);
  EXPECT_EQ(Client.printCalls(), std::vector<std::string>{Log});
  EXPECT_NE(Log.find("ERROR: 0:5: 'undeclared' : undeclared identifier"),
            std::string::npos)
      << Log;
  EXPECT_NE(Log.find("compilation errors.  No code generated."),
            std::string::npos)
      << Log;
}

// Bytes of the shader quoted in the log are escaped. (#error quotes its
// text token by token, so even the bytes of a UTF-8 character come one by
// one and are escaped.)
TEST_F(CompileRequest, QuotedBytesAreEscapedInTheLog) {
  struct Case {
    std::string Source;
    const char *Line;
  } Cases[] = {
      {"#version 300 es\nvoid main() { \x01 }\n",
       "ERROR: 0:2: '\\x01' : Unknown char"},
      {"#version 300 es\nvoid main() { int a\xe9; }\n",
       "ERROR: 0:2: '\\xe9' : Unknown char"},
      {"#version 300 es\n#error caf\xc3\xa9 \x07 \xff\nvoid main() {}\n",
       "GLSL error:  caf \\xc3 \\xa9 \\x07 \\xff"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(compile(C.Source.c_str(), VGLC_STAGE_VERTEX), 2u);
    std::string Log = infoLogText(Result.infoLog);
    EXPECT_NE(Log.find(C.Line), std::string::npos) << Log;
    for (char Ch : Log)
      EXPECT_TRUE(Ch == '\n' || static_cast<unsigned char>(Ch) >= 0x20)
          << Log;
    EXPECT_EQ(Log.find('\xff'), std::string::npos) << Log;
  }
}

TEST_F(CompileRequest, StopFlags) {
  VGLC_COMPILE_CONTROL Control{};
  VGLC_SRCSHADER R = request(GoodFragment, VGLC_STAGE_FRAGMENT);
  R.options.control = &Control;

  // 0x10 stops before parsing: no IR shader, nothing in the info log.
  Control.debugControl = VGLC_DEBUG_STOP_BEFORE_PARSE;
  EXPECT_EQ(compile(R), 16u);
  EXPECT_EQ(Result.irShader, nullptr);
  EXPECT_EQ(Result.infoLog, nullptr);

  // 0x20 stops after a good parse; the parse's info log is still returned.
  static const char *const Warns = "#version 300 es\n"
                                   "#extension GL_EXT_no_such_thing : warn\n"
                                   "precision mediump float;\n"
                                   "out vec4 color;\n"
                                   "void main() { color = vec4(0.0); }\n";
  R = request(Warns, VGLC_STAGE_FRAGMENT);
  R.options.control = &Control;
  Control.debugControl = VGLC_DEBUG_STOP_AFTER_PARSE;
  EXPECT_EQ(compile(R), 16u);
  EXPECT_EQ(Result.irShader, nullptr);
  ASSERT_NE(Result.infoLog, nullptr);
  EXPECT_NE(infoLogText(Result.infoLog).find("WARNING"), std::string::npos)
      << infoLogText(Result.infoLog);

  // 0x20 after a rejected parse gives the parse's 2.
  R = request(BadFragment, VGLC_STAGE_FRAGMENT);
  R.options.control = &Control;
  EXPECT_EQ(compile(R), 2u);

  // Other debug bits do not stop a compile.
  Control.debugControl = VGLC_DEBUG_SKIP_CODEGEN | VGLC_DEBUG_VALIDATE;
  R = request(GoodFragment, VGLC_STAGE_FRAGMENT);
  R.options.control = &Control;
  EXPECT_EQ(compile(R), 0u);
  EXPECT_NE(Result.irShader, nullptr);
}

TEST_F(CompileRequest, SpirvIsChosenByApiTypeAndAlignedMagic) {
  alignas(4) uint8_t Words[24] = {0x03, 0x02, 0x23, 0x07};
  // A module with apiType 1 goes to the SPIR-V compiler, which refuses a
  // header-only module: code 2 and its info-log line.
  VGLC_SRCSHADER R{};
  R.stage = VGLC_STAGE_FRAGMENT;
  R.source = Words;
  R.sourceSize = 20;
  R.options.apiType = 1;
  EXPECT_EQ(compile(R), 2u);
  EXPECT_EQ(Result.irShader, nullptr);
  const std::string SizeLine = "ERROR: Invalid SPIR-V module: size\n";
  EXPECT_EQ(infoLogText(Result.infoLog), SizeLine);

  // Its source dump is the word dump, after the stage banner.
  R.options.dumpShaderOptions = VGLC_DUMP_SOURCE;
  Client.clearRecords();
  EXPECT_EQ(compile(R), 2u);
  std::vector<std::string> Calls = Client.printCalls();
  const std::vector<std::string> Tail = {
      "============ Fragment Shader ============",
      "numBytes: 20",
      "00000000: 0302 2307 0000 0000 0000 0000 0000 0000 ",
      "00000010: 0000 0000 ",
      "End of Spirv",
  };
  ASSERT_GE(Calls.size(), Tail.size());
  EXPECT_EQ(std::vector<std::string>(Calls.end() - Tail.size(), Calls.end()),
            Tail);
  R.options.dumpShaderOptions = 0;

  // The same words off by one byte are still a module; a byte-swapped
  // magic is routed here and refused by its header; with another apiType
  // the words are GLSL text (here: text the GLSL front end rejects).
  alignas(4) uint8_t Shifted[28] = {0, 0x03, 0x02, 0x23, 0x07};
  R.source = Shifted + 1;
  EXPECT_EQ(compile(R), 2u);
  EXPECT_EQ(infoLogText(Result.infoLog), SizeLine);
  alignas(4) uint8_t Swapped[24] = {0x07, 0x23, 0x02, 0x03};
  R.source = Swapped;
  R.sourceSize = 24;
  EXPECT_EQ(compile(R), 2u);
  EXPECT_EQ(infoLogText(Result.infoLog),
            "ERROR: Invalid SPIR-V module: magic number\n");
  R.source = Words;
  R.sourceSize = 20;
  R.options.apiType = 0;
  EXPECT_EQ(compile(R), 2u);
  EXPECT_EQ(infoLogText(Result.infoLog).find("SPIR-V"), std::string::npos);
}

TEST_F(CompileRequest, BadRecordsAreRefused) {
  VGLC_SRCSHADER R = request(GoodFragment, VGLC_STAGE_FRAGMENT);
  EXPECT_EQ(VGLCCompileToIRShader(Ctx, nullptr, &Result), 1u);
  EXPECT_EQ(VGLCCompileToIRShader(Ctx, &R, nullptr), 1u);
  // A stage outside 0-5 is refused before the request runs.
  EXPECT_EQ(compile(GoodFragment, 9), 1u);
  EXPECT_EQ(Result.irShader, reinterpret_cast<VGLC_METADATA_IRSHADER *>(8));
  Result = {};
}

// A fatal error inside the request (here raised from the print callback
// while the IR is dumped) gives 2 with the log gathered so far, and the
// context goes on compiling.
TEST_F(CompileRequest, TrappedFatalErrorGives2AndTheContextStaysUsable) {
  VGLC_SRCSHADER R = request(GoodFragment, VGLC_STAGE_FRAGMENT);
  R.options.dumpShaderOptions = VGLC_DUMP_IR;
  Client.setPrintHook([](const char *Text) {
    if (std::strcmp(Text, "============ PRE BC ============ ") == 0)
      VGPU_UNREACHABLE("fault while dumping");
  });
  EXPECT_EQ(compile(R), 2u);
  EXPECT_EQ(Result.irShader, nullptr);
  Client.setPrintHook(nullptr);

  EXPECT_EQ(compile(GoodVertex, VGLC_STAGE_VERTEX), 0u);
  EXPECT_NE(Result.irShader, nullptr);
  EXPECT_EQ(compile(BadFragment, VGLC_STAGE_FRAGMENT), 2u);
  EXPECT_NE(Result.infoLog, nullptr);
}

// The second compile sees the client's draw-buffer limits again, whatever the
// first one's front end did to them.
TEST_F(CompileRequest, TwoCompilesInOneContext) {
  Client.setQueryAnswer(263, 8);
  Client.setQueryAnswer(377, 2);
  EXPECT_EQ(compile(GoodFragment, VGLC_STAGE_FRAGMENT), 0u);
  auto *C = static_cast<vglc::Context *>(Ctx);
  C->clearMaxDrawBuffers();
  C->clearMaxDualSourceDrawBuffers();
  Client.clearRecords();
  EXPECT_EQ(compile(GoodVertex, VGLC_STAGE_VERTEX), 0u);
  EXPECT_EQ(C->getMaxDrawBuffers(), 8);
  EXPECT_EQ(C->getMaxDualSourceDrawBuffersEXT(), 2);
  std::vector<uint32_t> Ids;
  for (const TestClient::Query &Q : Client.queries())
    Ids.push_back(Q.Id);
  EXPECT_EQ(Ids, (std::vector<uint32_t>{263, 377}));
  EXPECT_NE(Result.irShader, nullptr);
  // The request's sink and timing switch are gone from the LLVM context.
  llvm::LLVMContext &L = *C->getLLVMContext();
  EXPECT_EQ(vgpu::getSlot(L, vgpu::SlotInfoSink), 0u);
  EXPECT_EQ(vgpu::getSlot(L, vgpu::SlotPassTiming), 0u);
  EXPECT_EQ(vgpu::getSlot(L, vgpu::SlotCompileStats), 0u);
}

TEST_F(CompileRequest, PassTimingReportGoesToTheDriver) {
  VGLC_COMPILE_CONTROL Control{};
  char *Report = nullptr;
  Control.timingReport = &Report;
  VGLC_SRCSHADER R = request(GoodFragment, VGLC_STAGE_FRAGMENT);
  R.options.control = &Control;
  EXPECT_EQ(compile(R), 0u);
  ASSERT_NE(Report, nullptr);
  EXPECT_NE(std::string(Report).find("VGLC_parse_overhead"), std::string::npos)
      << Report;
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  All.free(All.handle, VGLC_MEM_RECORD, Report);

  // Without a destination nothing is timed or allocated: the live records
  // are those of the IR shader (its record and symbol strings), as after a
  // request without the control record.
  VGLC_SRCSHADER Plain = request(GoodFragment, VGLC_STAGE_FRAGMENT);
  EXPECT_EQ(compile(Plain), 0u);
  const size_t ShaderRecords = Client.liveBlocks(VGLC_MEM_RECORD);
  EXPECT_GE(ShaderRecords, 1u);
  Control.timingReport = nullptr;
  EXPECT_EQ(compile(R), 0u);
  EXPECT_EQ(Client.liveBlocks(VGLC_MEM_RECORD), ShaderRecords);
  release();
  EXPECT_EQ(Client.liveBlocks(VGLC_MEM_RECORD), 0u);
}

// A link's report holds its own passes: those of the GL pipeline's lowering
// and those of the backend, by name. The straight-line vertex shader takes
// the simple backend pipeline, the looping fragment shader the full one.
TEST_F(CompileRequest, LinkTimingReportNamesItsPasses) {
  ASSERT_NE(useTypicalDevice(), nullptr);
  static const char *const LoopingFragment =
      "#version 300 es\n"
      "precision highp float;\n"
      "uniform int n;\n"
      "out vec4 color;\n"
      "void main() {\n"
      "  vec4 c = vec4(0.0);\n"
      "  for (int i = 0; i < n; ++i) c += vec4(float(i));\n"
      "  color = c;\n"
      "}\n";
  VGLC_SRCSHADER_IRSHADER Shaders[2]{};
  const char *Sources[2] = {GoodVertex, LoopingFragment};
  const uint32_t Stages[2] = {VGLC_STAGE_VERTEX, VGLC_STAGE_FRAGMENT};
  for (int I = 0; I < 2; ++I) {
    ASSERT_EQ(compile(Sources[I], Stages[I]), 0u);
    Shaders[I].irShader = Result.irShader;
    Result.irShader = nullptr;
  }
  VGLC_COMPILE_CONTROL Control{};
  char *Report = nullptr;
  Control.timingReport = &Report;
  Shaders[0].options.control = &Control;
  VGLC_SRCSHADER_IRSHADER *List[2] = {&Shaders[0], &Shaders[1]};
  VGLC_LINKPROGRAM_DATA Data{};
  VGLC_LINKPROGRAM_RESULT Linked{};
  EXPECT_EQ(VGLCLinkProgram(Ctx, 2, List, &Data, &Linked), 0u);
  EXPECT_EQ(Linked.word0, 2u);
  ASSERT_NE(Report, nullptr);
  std::string Text = Report;
  for (const char *Pass : {"VGPULocalRegAlloc", "VGPULocalAddrAlloc",
                           "VGPUInstructionSelector", "VGPUNopInserter"})
    EXPECT_NE(Text.find(std::string("!") + Pass + ","), std::string::npos)
        << Pass << " in " << Text;
  // A GL-pipeline pass of the link (new pass manager, by class name).
  EXPECT_NE(Text.find("!vgpu::"), std::string::npos) << Text;

  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  All.free(All.handle, VGLC_MEM_RECORD, Report);
  freeVGLCLinkResult(&All, Linked);
  for (VGLC_SRCSHADER_IRSHADER &S : Shaders)
    freeVGLCMetaDataIRShader(&All, S.irShader);
}

// Under -print-before-all and -print-after-all the backend's machine
// dumps of a straight-line program (the simple pipeline) reach the print
// callback, one call a dump, and none of them the host's standard error.
TEST_F(CompileRequest, LinkMachineDumpsGoThroughThePrintCallback) {
  ASSERT_NE(useTypicalDevice(), nullptr);
  for (const char *When : {"Before", "After"}) {
    SCOPED_TRACE(When);
    std::string Option =
        std::string("-print-") + (When[0] == 'B' ? "before" : "after") + "-all";
    std::string Set = Option, Reset = Option + "=false";
    char *SetArgv[] = {Set.data()}, *ResetArgv[] = {Reset.data()};
    VGLC_SRCSHADER_IRSHADER Shaders[2]{};
    const char *Sources[2] = {GoodVertex, GoodFragment};
    const uint32_t Stages[2] = {VGLC_STAGE_VERTEX, VGLC_STAGE_FRAGMENT};
    for (int I = 0; I < 2; ++I) {
      ASSERT_EQ(compile(Sources[I], Stages[I]), 0u);
      Shaders[I].irShader = Result.irShader;
      Result.irShader = nullptr;
    }
    ASSERT_EQ(VGLCParseLLVMCompileOption(Ctx, 1, SetArgv), 0u);
    Client.clearRecords();
    VGLC_SRCSHADER_IRSHADER *List[2] = {&Shaders[0], &Shaders[1]};
    VGLC_LINKPROGRAM_DATA Data{};
    VGLC_LINKPROGRAM_RESULT Linked{};
    ::testing::internal::CaptureStderr();
    unsigned Code = VGLCLinkProgram(Ctx, 2, List, &Data, &Linked);
    std::string Stderr = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(VGLCParseLLVMCompileOption(Ctx, 1, ResetArgv), 0u);
    EXPECT_EQ(Code, 0u);
    EXPECT_EQ(Stderr.find("# *** IR Dump"), std::string::npos) << Stderr;
    const std::string Banner = std::string("# *** IR Dump ") + When + " ";
    unsigned Dumps = 0;
    for (const std::string &Text : Client.printCalls()) {
      if (Text.rfind(Banner, 0) != 0)
        continue;
      ++Dumps;
      EXPECT_NE(Text.find("# Machine code for function"), std::string::npos)
          << Text;
    }
    EXPECT_GT(Dumps, 0u);
    VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
    freeVGLCLinkResult(&All, Linked);
    for (VGLC_SRCSHADER_IRSHADER &S : Shaders)
      freeVGLCMetaDataIRShader(&All, S.irShader);
  }
}

TEST_F(CompileRequest, CompileStatisticsAccumulateTime) {
  struct alignas(8) Stats {
    uint8_t Bytes[48];
  } S{};
  VGLC_COMPILE_CONTROL Control{};
  Control.compileStats = &S;
  VGLC_SRCSHADER R = request(GoodFragment, VGLC_STAGE_FRAGMENT);
  R.options.control = &Control;
  uint64_t Before = 1;
  std::memcpy(S.Bytes + 40, &Before, 8);
  EXPECT_EQ(compile(R), 0u);
  uint64_t After = 0;
  std::memcpy(&After, S.Bytes + 40, 8);
  EXPECT_GE(After, Before);

  // A good parse kept as its syntax tree adds no time; a rejected one does.
  R.options.allVGLCOptions[0] = 1u << 17; // enableASTBlobCaching
  EXPECT_EQ(compile(R), 0u);
  std::memcpy(&Before, S.Bytes + 40, 8);
  EXPECT_EQ(Before, After);
  R.source = BadFragment;
  EXPECT_EQ(compile(R), 2u);
  std::memcpy(&After, S.Bytes + 40, 8);
  EXPECT_GT(After, Before);
}

//===----------------------------------------------------------------------===//
// Dumps
//===----------------------------------------------------------------------===//

// The prints of one request from the first one equal to From.
std::vector<std::string> from(const std::vector<std::string> &Calls,
                              const std::string &From) {
  for (size_t I = 0; I < Calls.size(); ++I)
    if (Calls[I] == From)
      return std::vector<std::string>(Calls.begin() + I, Calls.end());
  ADD_FAILURE() << "no print '" << From << "'";
  return {};
}

// Runs the rest of a test in a fresh directory (the front end writes its
// source dump into the current one) and removes it afterwards.
using vglc_test::ScopedTempDir;

TEST_F(CompileRequest, DumpOfTheRequest) {
  ScopedTempDir Temp("vglc-compile");
  static const char Entry[] = "mainEntry";
  static const char Free[] = "free text of the driver";
  VGLC_SRCSHADER R = request(GoodFragment, VGLC_STAGE_FRAGMENT);
  R.options.dumpShaderOptions = VGLC_DUMP_SOURCE;
  R.options.entryPoint = Entry;
  R.options.freeText = Free;
  Client.clearRecords();
  EXPECT_EQ(compile(R), 0u);
  std::vector<std::string> Calls = Client.printCalls();
  ASSERT_GE(Calls.size(), 6u);
  EXPECT_EQ(Calls[0],
            "============ Compiler Version: EV031.27.05.01 ============\n");
  EXPECT_EQ(Calls[1], "    shaderSourcePtr = " +
                          std::to_string(reinterpret_cast<intptr_t>(R.source)));
  EXPECT_EQ(Calls[2], "    shaderByteSize = " +
                          std::to_string(std::strlen(GoodFragment)));
  EXPECT_EQ(Calls[3], "    shaderEntryPointPtr = " +
                          std::to_string(reinterpret_cast<intptr_t>(Entry)));
  EXPECT_EQ(Calls[4], "    shaderEntryPoint = mainEntry");
  EXPECT_EQ(Calls[5], "");
  EXPECT_EQ(Calls[6], "============ ASIC Info ============\n");
  // The options dump ends with the free text and an empty print, then the
  // stage banner and the source as given.
  std::vector<std::string> Tail = from(Calls, Free);
  ASSERT_EQ(Tail.size(), 4u);
  EXPECT_EQ(Tail[1], "");
  EXPECT_EQ(Tail[2], "============ Fragment Shader ============");
  EXPECT_EQ(Tail[3], GoodFragment);

  // Without bit 0 the source is not printed; without options nothing is.
  R.options.dumpShaderOptions = VGLC_DUMP_HW_SHADERS;
  R.options.freeText = nullptr;
  Client.clearRecords();
  EXPECT_EQ(compile(R), 0u);
  Calls = Client.printCalls();
  EXPECT_EQ(Calls.back(), "============ Fragment Shader ============");
  R.options.dumpShaderOptions = 0;
  Client.clearRecords();
  EXPECT_EQ(compile(R), 0u);
  EXPECT_TRUE(Client.printCalls().empty());
}

TEST_F(CompileRequest, DumpOfTheOptions) {
  VGLC_SRCSHADER R = request(GoodVertex, VGLC_STAGE_VERTEX);
  VGLC_SHADER_OPTIONS &O = R.options;
  O.dumpShaderOptions = VGLC_DUMP_HW_SHADERS;
  O.allVGLCOptions[0] = 1u << 0 | 1u << 27 | 1u << 24 | 1u << 31;
  O.allVGLCOptions[1] = 1u << 6 | 5u << 22 | 1u << 30;
  O.allVGLCOptions[2] = 1u << 2 | 3u << 7 | 2u << 14 | 1u << 19;
  O.forceHighPrecision[1] = 1;
  O.forceFlags = 1u << 0 | 1u << 5;
  O.llvmOptLevel = 2;
  O.availableConstLimits = 256;
  O.sizeOfFoveatedBinData = 100;
  O.perfWord = 4 | 300u << 5 | 9u << 17;
  O.perfFlags = 1u << 1 | 1u << 3;
  Client.clearRecords();
  EXPECT_EQ(compile(R), 0u);
  std::vector<std::string> Calls =
      from(Client.printCalls(),
           "============ Enabled Compiler Options ============\n");
  const std::vector<std::string> Expected = {
      "============ Enabled Compiler Options ============\n",
      "VGLC Options:",
      "    allVGLCOptions[0] = " + std::to_string(O.allVGLCOptions[0]),
      "    allVGLCOptions[1] = " + std::to_string(O.allVGLCOptions[1]),
      "    allVGLCOptions[2] = " + std::to_string(O.allVGLCOptions[2]),
      "    rotationShaderPatching = True",
      "    enableSafeNormalize = True",
      "    enableNamedConstBrac = True",
      "    enableBindlessTexture = True",
      "    enablePreamble = True",
      "    enableEarlyPreamble = True",
      "    constantRAMMode = 5",
      "    simulateVariableRateShading = True",
      "    textureFormatForSSBO = 3",
      "    subgroupSizeMode = 2",
      "    enableUnifiedScheduler = True",
      "",
      "Force High Precision:",
      "    exp_functions = True",
      "    forceVariables = True",
      "    forceTexCoord = True",
      "",
      "============ Compilation Input Data ============\n",
      "    llvmOptLevel = 2",
      "    apiType = 0",
      "    availableConstLimits = 256",
      "    availableConstLimitsBinning = 0",
      "    availableGprLimits = 0",
      "    dumpShaderOptions = 8",
      "    numViews = 0",
      "    viewMask = 0",
      "    initialTextureThreshold = 0",
      "    sizeOfFoveatedBinData = 100",
      "    shaderCRC = 0",
      "============ Compiler Perf Options ============",
      "",
      "    loopUnrollFactor = 4",
      "    loopUnrollThreshold = 300",
      "    sampleGroupSize = 9",
      "    removeEdgeCaseCheck = True",
      "    forceMediumpPrecision = True",
      "",
      "",
      "============ Vertex Shader ============",
  };
  EXPECT_EQ(Calls, Expected);
}

TEST_F(CompileRequest, DumpOfTheChipAndLimits) {
  Client.setQueryAnswer(277, uint32_t(-8)); // MinProgramTexelOffset
  Client.setQueryAnswer(261, 16);           // MaxFragmentTextureImageUnits
  Client.setQueryAnswer(370, uint32_t(-1)); // MaxSamples, widened unsigned
  VGLCDestroyContext(Ctx);
  Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  auto *C = static_cast<vglc::Context *>(Ctx);
  VGLC_SRCSHADER R = request(GoodVertex, VGLC_STAGE_VERTEX);
  R.options.dumpShaderOptions = VGLC_DUMP_HW_SHADERS;
  Client.clearRecords();
  EXPECT_EQ(compile(R), 0u);
  std::vector<std::string> Calls =
      from(Client.printCalls(), "============ ASIC Info ============\n");
  ASSERT_GE(Calls.size(), 4u);
  EXPECT_EQ(Calls[1], "    ASIC Family = 2");
  EXPECT_EQ(Calls[2], "    ASIC Chip ID = " + std::to_string(0x05050100));
  EXPECT_EQ(Calls[3],
            "    ASIC Chip Features = " +
                std::to_string(C->getTargetFeatures().packFeatureBits()));
  std::vector<std::string> Lm = from(
      Calls, "    LM size = " + std::to_string(C->getTargetFeatures().getValue(
                                    vgpu::localMemorySize)));
  ASSERT_GE(Lm.size(), 4u);
  EXPECT_EQ(Lm[1], "");
  EXPECT_EQ(Lm[2], "============ Constants ============\n");
  EXPECT_EQ(Lm[3], "    MaxVertexAttribs = " +
                       std::to_string(C->getMaxVertexAttribs()));

  std::vector<std::string> Limits = from(Calls, Lm[2]);
  // 19 named words, MaxTextureImageUnits, words 20-48, 51, 52-74, 76-83.
  const size_t NumLines = 19 + 1 + 29 + 1 + 23 + 2 + 6;
  ASSERT_GE(Limits.size(), NumLines + 2);
  EXPECT_EQ(Limits[17], "    MinProgramTexelOffset = -8");
  EXPECT_EQ(Limits[20], "    MaxTextureImageUnits = 16");
  EXPECT_EQ(Limits[21],
            "    MaxTessControlTextureImageUnits = " +
                std::to_string(C->getMaxTessControlTextureImageUnits()));
  EXPECT_EQ(Limits[49], "    MaxClipDistances = " +
                            std::to_string(C->getMaxClipDistances()));
  EXPECT_EQ(Limits[50],
            "    MaxComputeUniformComponents = " +
                std::to_string(C->getMaxComputeUniformComponents()));
  EXPECT_EQ(Limits[73], "    MaxSamples = 4294967295");
  EXPECT_EQ(Limits[74], "    MaxComputeSharedMemorySize = " +
                            std::to_string(C->getMaxComputeSharedMemorySize()));
  EXPECT_EQ(Limits[NumLines].rfind("    MaxComputeWorkGroupSize_Z = ", 0), 0u);
  EXPECT_EQ(Limits[NumLines + 1], "");
}

TEST(ContextDumps, SpirvWords) {
  TestClient Client;
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  auto *C = static_cast<vglc::Context *>(Ctx);
  uint8_t Bytes[20];
  for (unsigned I = 0; I < 20; ++I)
    Bytes[I] = uint8_t(I * 17);
  Client.clearRecords();
  C->dumpSpirvWords(20, Bytes);
  const std::vector<std::string> Expected = {
      "numBytes: 20",
      "00000000: 0011 2233 4455 6677 8899 aabb ccdd eeff ",
      "00000010: 1021 3243 ",
      "End of Spirv",
  };
  EXPECT_EQ(Client.printCalls(), Expected);

  Client.clearRecords();
  C->dumpSpirvWords(3, Bytes);
  EXPECT_EQ(Client.printCalls(),
            (std::vector<std::string>{"numBytes: 3", "00000000: 0011 22 ",
                                      "End of Spirv"}));
  Client.clearRecords();
  C->dumpValue("x", -5);
  C->dumpFlag(false, "off");
  C->dumpFlag(true, "on");
  EXPECT_EQ(Client.printCalls(),
            (std::vector<std::string>{"    x = -5", "    on = True"}));
  VGLCDestroyContext(Ctx);
}

} // namespace

namespace {

// The support texts are appended where they belong: a shader that defines
// one of their functions itself sees it defined a second time, at a line
// numbered from 100 on.
TEST_F(CompileRequest, FoveationSupportIsAppended) {
  struct Case {
    const char *Source;
    uint32_t Stage;
    bool Simulate;
    bool Appended;
  } Cases[] = {
      {"#version 310 es\n"
       "#extension GL_EXT_framebuffer_foveated : enable\n"
       "precision mediump float;\n"
       "out vec4 color;\n"
       "highp vec2 get_vrs_shape(highp vec2 p) { return p; }\n"
       "void main() { color = vec4(get_vrs_shape(vec2(1.0)), 0.0, 1.0); }\n",
       VGLC_STAGE_FRAGMENT, false, true},
      {"// GL_EXT_framebuffer_foveated\n"
       "precision mediump float;\n"
       "highp vec2 get_vrs_shape() { return vec2(1.0); }\n"
       "void main() { gl_FragColor = vec4(get_vrs_shape(), 0.0, 1.0); }\n",
       VGLC_STAGE_FRAGMENT, false, false},
      {"#version 300 es\n"
       "precision mediump float;\n"
       "out vec4 color;\n"
       "highp vec2 get_vrs_shape() { return vec2(1.0); }\n"
       "void main() { color = vec4(get_vrs_shape(), 0.0, 1.0); }\n",
       VGLC_STAGE_FRAGMENT, false, false},
      {"#version 300 es\n"
       "in vec4 p;\n"
       "void setupVRSPosition() {}\n"
       "void main() { gl_Position = p; setupVRSPosition(); }\n",
       VGLC_STAGE_VERTEX, true, true},
      {"#version 300 es\n"
       "in vec4 p;\n"
       "void setupVRSPosition() {}\n"
       "void main() { gl_Position = p; setupVRSPosition(); }\n",
       VGLC_STAGE_VERTEX, false, false},
      {"#version 320 es\n"
       "layout(points) in;\n"
       "layout(points, max_vertices = 1) out;\n"
       "void setupVRSPosition() {}\n"
       "void main() { setupVRSPosition(); EmitVertex(); }\n",
       VGLC_STAGE_GEOMETRY, true, false},
  };
  for (const Case &K : Cases) {
    VGLC_SRCSHADER R = request(K.Source, K.Stage);
    if (K.Simulate)
      R.options.allVGLCOptions[1] = 1u << 30;
    unsigned Code = compile(R);
    std::string Log = infoLogText(Result.infoLog);
    if (!K.Appended) {
      EXPECT_EQ(Log.find("already has a body"), std::string::npos) << Log;
      continue;
    }
    EXPECT_EQ(Code, 2u) << K.Source;
    // The redefinition is reported inside the support text.
    size_t At = Log.find("ERROR: 0:1");
    ASSERT_NE(At, std::string::npos) << Log;
    unsigned Line = unsigned(std::stoul(Log.substr(At + 9)));
    EXPECT_GE(Line, 100u) << Log;
  }
}

// The support texts compile at every version they are added for, with the
// foveation parameters and the interpolation they read.
TEST_F(CompileRequest, FoveationSupportCompilesAtEveryVersion) {
  for (const char *Version : {"300", "310", "320"})
    for (uint32_t Stage : {VGLC_STAGE_FRAGMENT, VGLC_STAGE_VERTEX}) {
      std::string Source = std::string("#version ") + Version + " es\n";
      Source += "#extension GL_EXT_framebuffer_foveated : enable\n";
      if (Stage == VGLC_STAGE_FRAGMENT)
        Source += "precision mediump float;\nout vec4 o;\n"
                  "void main(){ o = vec4(1.0); }\n";
      else
        Source += "in vec4 p;\nvoid main(){ gl_Position = p; }\n";
      VGLC_SRCSHADER R = request(Source.c_str(), Stage);
      R.options.allVGLCOptions[1] = 1u << 30;
      EXPECT_EQ(compile(R), 0u)
          << Version << " " << Stage << ": " << infoLogText(Result.infoLog);
    }
}

// A compile asked to keep its syntax tree (1 << 17, enableASTBlobCaching)
// exports its patched tree in the blob form. The loader
// refuses that form (it carries no checksum and serves only the link), but
// the blob in its one section reads back into the tree that the compile's
// own tree dump shows.
// The source and tree dumps are written under the request's name only: a
// request without one (or with an empty one) writes no file into the host's
// working directory.
TEST_F(CompileRequest, DumpFilesOnlyForANamedRequest) {
  ScopedTempDir Temp("vglc-compile-dumps");
  ASSERT_TRUE(Temp.ok());
  const char *Source = "#version 300 es\nin vec4 p;\n"
                       "void main() { gl_Position = p; }\n";
  struct Case {
    const char *Name; // of the control record; null for none
    std::vector<std::string> Files;
  } Cases[] = {
      {nullptr, {}},
      {"", {}},
      {"tree", {"tree.ast", "tree.glsl"}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name ? C.Name : "(none)");
    VGLC_SRCSHADER R = request(Source, VGLC_STAGE_VERTEX);
    R.options.dumpShaderOptions = VGLC_DUMP_SOURCE | 2;
    VGLC_COMPILE_CONTROL Control{};
    Control.name = C.Name;
    R.options.control = C.Name ? &Control : nullptr;
    ASSERT_EQ(compile(R), 0u) << infoLogText(Result.infoLog);
    std::vector<std::string> Files;
    for (const auto &E : std::filesystem::directory_iterator("."))
      Files.push_back(E.path().filename().string());
    std::sort(Files.begin(), Files.end());
    EXPECT_EQ(Files, C.Files);
    for (const std::string &F : Files)
      std::remove(F.c_str());
  }
}

TEST_F(CompileRequest, ExportedSyntaxTreeReadsBackToTheSameDump) {
  ASSERT_NE(useTypicalDevice(), nullptr);
  ScopedTempDir Temp("vglc-compile");
  struct Case {
    const char *Source;
    uint32_t Stage;
    uint32_t Kind;
  } Cases[] = {
      {"#version 300 es\n"
       "uniform Block { mat4 mvp; vec4 tint[2]; };\n"
       "struct Light { vec3 dir; float power; };\n"
       "uniform Light lights[2];\n"
       "in vec4 aPosition;\n"
       "out vec4 vColor;\n"
       "float scale = 2.0;\n"
       "float shade(Light l, vec3 n) {\n"
       "  return max(dot(l.dir, n), 0.0) * l.power;\n"
       "}\n"
       "void main() {\n"
       "  vec4 c = vec4(0.0);\n"
       "  for (int i = 0; i < 2; ++i) {\n"
       "    c += tint[i] * shade(lights[i], aPosition.xyz);\n"
       "    if (c.x > 1.0) break;\n"
       "  }\n"
       "  vColor = c * scale;\n"
       "  gl_Position = mvp * aPosition;\n"
       "}\n",
       VGLC_STAGE_VERTEX, EskVertex},
      {"precision mediump float;\n"
       "uniform sampler2D tex;\n"
       "varying vec2 uv;\n"
       "void main() {\n"
       "  vec4 c = texture2D(tex, uv);\n"
       "  if (c.a < 0.5) discard;\n"
       "  gl_FragColor = c.a > 0.9 ? c : vec4(sin(uv.x));\n"
       "}\n",
       VGLC_STAGE_FRAGMENT, EskFragment},
      {"#version 310 es\n"
       "layout(local_size_x = 8, local_size_y = 4) in;\n"
       "layout(std430, binding = 0) buffer Data { uint values[]; };\n"
       "shared uint total;\n"
       "void main() {\n"
       "  switch (int(gl_LocalInvocationID.x)) {\n"
       "  case 0: total = 0u; break;\n"
       "  default: atomicAdd(total, values[gl_GlobalInvocationID.x]);\n"
       "  }\n"
       "}\n",
       VGLC_STAGE_COMPUTE, EskCompute},
      {"#version 320 es\n"
       "layout(triangles) in;\n"
       "layout(triangle_strip, max_vertices = 3) out;\n"
       "void main() {\n"
       "  for (int i = 0; i < 3; ++i) {\n"
       "    gl_Position = gl_in[i].gl_Position;\n"
       "    EmitVertex();\n"
       "  }\n"
       "  EndPrimitive();\n"
       "}\n",
       VGLC_STAGE_GEOMETRY, EskGeometry},
      {"#version 320 es\n"
       "layout(vertices = 3) out;\n"
       "void main() {\n"
       "  gl_out[gl_InvocationID].gl_Position =\n"
       "      gl_in[gl_InvocationID].gl_Position;\n"
       "  gl_TessLevelOuter[0] = 1.0;\n"
       "}\n",
       VGLC_STAGE_TESS_CONTROL, EskTessControl},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Source);
    VGLC_SRCSHADER R = request(K.Source, K.Stage);
    R.options.allVGLCOptions[0] = 1u << 17;
    R.options.dumpShaderOptions = 2; // the tree dump, into "tree.ast"
    VGLC_COMPILE_CONTROL Control{};
    Control.name = "tree";
    R.options.control = &Control;
    std::remove("tree.ast");
    ASSERT_EQ(compile(R), 0u) << infoLogText(Result.infoLog);
    ASSERT_NE(Result.irShader, nullptr);
    std::stringstream Original;
    Original << std::ifstream("tree.ast").rdbuf();
    ASSERT_NE(Original.str().find(" main"), std::string::npos);

    const auto *Binary = static_cast<const uint8_t *>(Result.irShader->binary);
    const uint32_t Size = Result.irShader->binarySize;
    auto Word = [&](uint32_t At) {
      uint32_t V;
      std::memcpy(&V, Binary + At, 4);
      return V;
    };
    const uint32_t Header[8] = {0, 11, 1, 16, vglc::SectionSyntaxTree, 48,
                                Size - 48, 1};
    for (unsigned I = 0; I < 8; ++I)
      EXPECT_EQ(Word(4 * I), Header[I]) << "word " << I;
    VGLC_COMPILETOIR_RESULT Loaded{};
    EXPECT_EQ(vglc::loadIRShaderBinary(static_cast<vglc::Context *>(Ctx),
                                       Binary, Size, nullptr, 0, &Loaded),
              1u);
    EXPECT_EQ(Loaded.irShader, nullptr);

    const uint8_t *Blob = Binary + Word(20);
    EXPECT_EQ(Word(48), K.Kind);
    createThreadPool();
    GetGlobalPoolAllocator().push();
    {
      AST_Printer Reader(nullptr, nullptr, nullptr);
      std::unique_ptr<TAstBlobShader> Shader =
          Reader.readShader(Blob, Word(24));
      ASSERT_NE(Shader, nullptr);
      EXPECT_EQ(Shader->ShaderKind, K.Kind);
      EXPECT_EQ(Shader->Name, "tree");
      TInfoSinkPair Sinks;
      dumpTree(Sinks, Shader->Root);
      EXPECT_EQ(Sinks.debug.getText(), Original.str());
    }
    GetGlobalPoolAllocator().pop();
    destroyThreadPool();
  }
}

// The patcher's rewrites as a compile makes them, read from the tree dump
// of the compile: the per-vertex output index check of tessellation
// control shaders, global initialisers moved into main, the geometry
// statements and a forced high-precision built-in.
TEST_F(CompileRequest, PatcherRewritesFromSource) {
  ASSERT_NE(useTypicalDevice(), nullptr);
  ScopedTempDir Temp("vglc-compile");
  auto Dump = [&](const std::string &Source, uint32_t Stage,
                  uint32_t TrigSwitches = 0) {
    VGLC_SRCSHADER R = request(Source.c_str(), Stage);
    R.options.dumpShaderOptions = 2;
    R.options.forceHighPrecision[0] = TrigSwitches;
    VGLC_COMPILE_CONTROL Control{};
    Control.name = "tree";
    R.options.control = &Control;
    std::remove("tree.ast");
    unsigned Code = compile(R);
    std::stringstream Text;
    Text << std::ifstream("tree.ast").rdbuf();
    return std::make_pair(Code, Text.str());
  };

  const std::string Tcs = "#version 320 es\n"
                          "layout(vertices = 3) out;\n"
                          "out vec4 v[];\n"
                          "void main() {\n"
                          "  int i = gl_InvocationID;\n";
  const std::string Error =
      "INTERNAL ERROR: Invalid Index on TCS Per-Vertex Output\n";
  struct IndexCase {
    const char *Statement;
    bool Fails;
  } IndexCases[] = {
      {"v[gl_InvocationID] = vec4(1.0);", false},
      {"v[gl_InvocationID].x = 1.0;", false},
      {"v[0] = vec4(1.0);", true},
      {"v[i] = vec4(1.0);", true},
      {"v[0].y = 1.0;", true},
      {"vec4 r = v[0];", false},
  };
  for (const IndexCase &K : IndexCases) {
    unsigned Code = Dump(Tcs + "  " + K.Statement + "\n}\n",
                         VGLC_STAGE_TESS_CONTROL)
                        .first;
    std::string Log = infoLogText(Result.infoLog);
    EXPECT_EQ(Code, K.Fails ? 2u : 0u) << K.Statement << "\n" << Log;
    EXPECT_EQ(Log.find(Error) != std::string::npos, K.Fails) << K.Statement;
  }
  // The same store in a vertex shader is no error.
  EXPECT_EQ(Dump("#version 320 es\n"
                 "out vec4 v[2];\n"
                 "void main() { v[0] = vec4(1.0); }\n",
                 VGLC_STAGE_VERTEX)
                .first,
            0u);

  // The global's initialiser runs first in main, after its parameters.
  auto [Code, Text] = Dump("#version 300 es\n"
                           "in float a;\n"
                           "float f() { return a; }\n"
                           "float g = f();\n"
                           "void main() { gl_Position = vec4(g); }\n",
                           VGLC_STAGE_VERTEX);
  ASSERT_EQ(Code, 0u);
  size_t Params = Text.find("Function Parameters:", Text.find("main."));
  size_t Init = Text.find("'g' (float)");
  size_t Body = Text.find("gl_Position");
  ASSERT_NE(Params, std::string::npos) << Text;
  EXPECT_LT(Params, Init) << Text;
  EXPECT_LT(Init, Body) << Text;

  // A geometry main starts by clearing gl_Layer, then gl_ViewportIndex.
  std::tie(Code, Text) = Dump("#version 320 es\n"
                              "layout(points) in;\n"
                              "layout(points, max_vertices = 1) out;\n"
                              "void main() { EmitVertex(); }\n",
                              VGLC_STAGE_GEOMETRY);
  ASSERT_EQ(Code, 0u);
  size_t Layer = Text.find("'gl_Layer'");
  size_t Viewport = Text.find("'gl_ViewportIndex'");
  ASSERT_NE(Layer, std::string::npos) << Text;
  EXPECT_LT(Layer, Viewport) << Text;
  EXPECT_LT(Viewport, Text.find("EmitVertex")) << Text;

  // sin of a medium value: converted to high with its switch on, left as
  // it is without.
  const std::string Sine = "precision mediump float;\n"
                           "varying float x;\n"
                           "void main() { gl_FragColor = vec4(sin(x)); }\n";
  std::tie(Code, Text) = Dump(Sine, VGLC_STAGE_FRAGMENT, 1u << 2);
  ASSERT_EQ(Code, 0u);
  size_t Sin = Text.find("sine (float) (highp)");
  EXPECT_NE(Sin, std::string::npos) << Text;
  EXPECT_NE(Text.find("Convert mediump/lowp to highp (varying float) (highp)", Sin),
            std::string::npos)
      << Text;
  std::tie(Code, Text) = Dump(Sine, VGLC_STAGE_FRAGMENT);
  ASSERT_EQ(Code, 0u);
  EXPECT_EQ(Text.find("Convert mediump/lowp to highp"), std::string::npos)
      << Text;
}

} // namespace
