// VGLCParseLLVMCompileOption: every element is an option, repeated calls
// build on each other, and nothing LLVM would complain about reaches its
// parser (no output, no exit): such an element fails the call with a line
// through the print callback that names it.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"

#include "TestClient.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using vglc_test::TestClient;

namespace {

llvm::cl::opt<int> OptInt("vglc-parse-test-int", llvm::cl::Hidden,
                          llvm::cl::init(0));
llvm::cl::opt<unsigned> OptUnsigned("vglc-parse-test-unsigned",
                                    llvm::cl::Hidden, llvm::cl::init(0));
llvm::cl::opt<bool> OptFlag("vglc-parse-test-flag", llvm::cl::Hidden,
                            llvm::cl::init(false));
llvm::cl::opt<double> OptReal("vglc-parse-test-real", llvm::cl::Hidden,
                              llvm::cl::init(0.5));
llvm::cl::opt<std::string> OptText("vglc-parse-test-text", llvm::cl::Hidden,
                                   llvm::cl::init(""));
enum class Mode { Fast, Slow };
llvm::cl::opt<Mode>
    OptMode("vglc-parse-test-mode", llvm::cl::Hidden,
            llvm::cl::init(Mode::Fast),
            llvm::cl::values(clEnumValN(Mode::Fast, "fast", ""),
                             clEnumValN(Mode::Slow, "slow", "")));
llvm::cl::list<Mode>
    OptModes("vglc-parse-test-modes", llvm::cl::Hidden,
             llvm::cl::CommaSeparated,
             llvm::cl::values(clEnumValN(Mode::Fast, "fast", ""),
                              clEnumValN(Mode::Slow, "slow", "")));

class OptionParser : public ::testing::Test {
protected:
  void SetUp() override {
    Ctx = VGLCCreateContext(&Client.interface());
    ASSERT_NE(Ctx, nullptr);
    OptInt = 0;
    OptUnsigned = 0;
    OptFlag = false;
    OptReal = 0.5;
    OptText = "";
    OptMode = Mode::Fast;
    OptModes.clear();
  }
  void TearDown() override { VGLCDestroyContext(Ctx); }

  unsigned parse(std::vector<std::string> Args) {
    std::vector<char *> Argv;
    for (std::string &S : Args)
      Argv.push_back(S.data());
    return VGLCParseLLVMCompileOption(Ctx, static_cast<int>(Argv.size()),
                                      Argv.data());
  }
  // Parses with both standard streams captured; returns what was printed
  // on them, and the call's result in Code.
  std::string parseQuietly(std::vector<std::string> Args, unsigned &Code) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Code = parse(std::move(Args));
    std::string Out = ::testing::internal::GetCapturedStdout();
    return Out + ::testing::internal::GetCapturedStderr();
  }
  std::string parseQuietly(std::vector<std::string> Args) {
    unsigned Code = 99;
    std::string Out = parseQuietly(std::move(Args), Code);
    EXPECT_EQ(Code, 0u);
    return Out;
  }

  // Marks the context's LLVM context; a trapped request replaces it, and
  // the mark is gone.
  void markLLVMContext() {
    llvm::LLVMContext *L = static_cast<vglc::Context *>(Ctx)->getLLVMContext();
    vgpu::setOwnedSlot(*L, vgpu::OwnedBuiltInCache, new int(1),
                       [](void *P) { delete static_cast<int *>(P); });
  }
  bool isLLVMContextMarked() const {
    llvm::LLVMContext *L = static_cast<vglc::Context *>(Ctx)->getLLVMContext();
    return L && vgpu::getOwnedSlot(*L, vgpu::OwnedBuiltInCache) != nullptr;
  }

  TestClient Client;
  void *Ctx = nullptr;
};

} // namespace

TEST_F(OptionParser, EveryElementIsAnOption) {
  EXPECT_EQ(parse({"-vglc-parse-test-int=5"}), 0u);
  EXPECT_EQ(OptInt, 5);
  EXPECT_EQ(parse({"--vglc-parse-test-int=6", "-vglc-parse-test-flag",
                   "-vglc-parse-test-text=a b=c"}),
            0u);
  EXPECT_EQ(OptInt, 6);
  EXPECT_TRUE(OptFlag);
  EXPECT_EQ(std::string(OptText), "a b=c");
  EXPECT_EQ(parse({}), 0u);
  EXPECT_EQ(VGLCParseLLVMCompileOption(Ctx, 3, nullptr), 0u);
}

TEST_F(OptionParser, RepeatedCallsKeepEarlierSettings) {
  EXPECT_EQ(parse({"-vglc-parse-test-flag"}), 0u);
  EXPECT_EQ(parse({"-vglc-parse-test-int=3"}), 0u);
  EXPECT_EQ(parse({"-vglc-parse-test-int=4", "-vglc-parse-test-int=9"}), 0u);
  EXPECT_TRUE(OptFlag);
  EXPECT_EQ(OptInt, 9);
  // The settings hold for other contexts too.
  TestClient Other;
  void *OtherCtx = VGLCCreateContext(&Other.interface());
  ASSERT_NE(OtherCtx, nullptr);
  std::string Arg = "-vglc-parse-test-flag=false";
  char *Argv[] = {Arg.data()};
  EXPECT_EQ(VGLCParseLLVMCompileOption(OtherCtx, 1, Argv), 0u);
  VGLCDestroyContext(OtherCtx);
  EXPECT_FALSE(OptFlag);
  EXPECT_EQ(OptInt, 9);
}

// Each element LLVM would refuse fails the call with one line that names it
// and says why; nothing reaches the standard streams, and the call's other
// options are applied all the same.
TEST_F(OptionParser, RefusesWhatLLVMWouldRefuseWithALine) {
  struct Case {
    const char *Arg;
    const char *Why;
  } Cases[] = {
      {"-vglc-no-such-option=1", "no such option"},
      {"vglc-parse-test-int=1", "not an option (an option begins with '-')"},
      {"@vglc-response-file", "not an option (an option begins with '-')"},
      {"-", "not an option (no option name)"},
      {"--", "not an option (no option name)"},
      {"-=3", "not an option (no option name)"},
      {"-vglc-parse-test-int",
       "the option needs a value (-vglc-parse-test-int=value)"},
      {"-vglc-parse-test-int=abc",
       "the value is not an integer the option can hold"},
      {"-vglc-parse-test-int=99999999999",
       "the value is not an integer the option can hold"},
      {"-vglc-parse-test-unsigned=-1",
       "the value is not an integer the option can hold"},
      {"-vglc-parse-test-flag=maybe",
       "the value is not a boolean (true, false, 1 or 0)"},
      {"-vglc-parse-test-real=fast", "the value is not a number"},
      {"-vglc-parse-test-mode=Fast", "the value is not one of fast, slow"},
      {"-vglc-parse-test-mode=", "the value is not one of fast, slow"},
      {"-vglc-parse-test-modes=slow,medium",
       "the value is not one of fast, slow"},
      {"-debug-pass=Bogus", "the value is not one of Disabled, Arguments, "
                            "Structure, Executions, Details"},
      {"-debug-pass=Executions",
       "the library does not list the runs of single passes (the values it "
       "takes: Disabled, Arguments, Structure)"},
      {"-info-output-file=/tmp/out",
       "the option names a file, which options may not do"},
      {"-vglc-timer-file=t.csv",
       "the option names a file, which options may not do"},
      {"-view-isel-dags", "the option writes a graph file and starts a "
                          "viewer, which options may not do"},
      {"-view-background=true", "the option writes a graph file and starts a "
                                "viewer, which options may not do"},
  };
  for (const Case &C : Cases) {
    Client.clearRecords();
    unsigned Code = 99;
    EXPECT_EQ(parseQuietly({C.Arg, "-vglc-parse-test-unsigned=7"}, Code), "")
        << C.Arg;
    EXPECT_EQ(Code, 1u) << C.Arg;
    EXPECT_EQ(
        Client.printCalls(),
        std::vector<std::string>{"VGLCParseLLVMCompileOption: refused \"" +
                                 std::string(C.Arg) + "\": " + C.Why + "\n"});
    EXPECT_EQ(OptInt, 0) << C.Arg;
    EXPECT_FALSE(OptFlag) << C.Arg;
    EXPECT_EQ(OptReal, 0.5) << C.Arg;
    EXPECT_EQ(OptMode, Mode::Fast) << C.Arg;
    EXPECT_TRUE(OptModes.empty()) << C.Arg;
    EXPECT_EQ(OptUnsigned, 7u) << C.Arg;
    OptUnsigned = 0;
  }
  Client.clearRecords();
  EXPECT_EQ(parseQuietly(
                {"-vglc-parse-test-real=0.25", "-vglc-parse-test-unsigned=0x10",
                 "-vglc-parse-test-flag=TRUE", "-vglc-parse-test-mode=slow",
                 "-vglc-parse-test-modes=slow,fast"}),
            "");
  EXPECT_EQ(Client.printed(), "");
  EXPECT_EQ(OptReal, 0.25);
  EXPECT_EQ(OptUnsigned, 16u);
  EXPECT_TRUE(OptFlag);
  EXPECT_EQ(OptMode, Mode::Slow);
  EXPECT_EQ(std::vector<Mode>(OptModes.begin(), OptModes.end()),
            (std::vector<Mode>{Mode::Slow, Mode::Fast}));
  // The option keeps its own name once its names were looked at.
  EXPECT_EQ(OptMode.ArgStr, "vglc-parse-test-mode");
}

TEST_F(OptionParser, HelpAndVersionDoNotEndTheProcess) {
  // LLVM's help and version options print and exit; the call must return,
  // refusing them.
  EXPECT_EXIT(
      {
        for (const char *Arg : {"-help", "--help", "-h", "-help-hidden",
                                "--help-list", "-help-list-hidden", "-version",
                                "--print-all-options", "-print-options"}) {
          std::string S = Arg;
          char *Argv[] = {S.data()};
          if (VGLCParseLLVMCompileOption(Ctx, 1, Argv) != 1)
            std::exit(1);
        }
        std::exit(42);
      },
      ::testing::ExitedWithCode(42), "");
}

TEST_F(OptionParser, LLVMsOwnOptions) {
  // An option registered by LLVM itself: its scalar kind is recognised
  // across the library boundary, so a bad value is refused quietly.
  llvm::cl::Option *O =
      llvm::cl::getRegisteredOptions().lookup("inline-threshold");
  auto *Threshold = dynamic_cast<llvm::cl::opt<int> *>(O);
  ASSERT_NE(Threshold, nullptr);
  int Saved = *Threshold;
  unsigned Code = 99;
  EXPECT_EQ(parseQuietly({"-inline-threshold=many"}, Code), "");
  EXPECT_EQ(Code, 1u);
  EXPECT_EQ(int(*Threshold), Saved);
  EXPECT_EQ(parseQuietly({"-inline-threshold=321"}), "");
  EXPECT_EQ(int(*Threshold), 321);
  *Threshold = Saved;
}

// Values that LLVM would answer with a fatal error from inside the option's
// handler are refused before LLVM sees them: result 1, a line through the
// print callback, no trap (the context keeps its LLVM context) and the
// call's other options applied all the same.
TEST_F(OptionParser, RefusesValuesLLVMWouldEndWithAFatalError) {
  struct Case {
    const char *Arg;
    const char *Line;
  } Cases[] = {
      {"-pass-remarks=(",
       "VGLCParseLLVMCompileOption: refused \"-pass-remarks=(\": the value is "
       "not a regular expression (parentheses not balanced)\n"},
      {"--pass-remarks-missed=[a", nullptr},
      {"-pass-remarks-analysis=*", nullptr},
      {"-pass-remarks=a\\", nullptr},
      {"-sve-tail-folding=", nullptr},
      {"-sve-tail-folding=+", nullptr},
      {"-sve-tail-folding=fast", nullptr},
      {"-sve-tail-folding=reverse+all", nullptr},
      {"-pass-remarks=\x01(", "VGLCParseLLVMCompileOption: refused "
                              "\"-pass-remarks=\\x01(\": the value is not a "
                              "regular expression (parentheses not balanced)\n"},
  };
  markLLVMContext();
  for (const Case &C : Cases) {
    Client.clearRecords();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(parse({"-vglc-parse-test-int=3", C.Arg, "-vglc-parse-test-flag"}),
              1u)
        << C.Arg;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << C.Arg;
    std::vector<std::string> Lines = Client.printCalls();
    ASSERT_EQ(Lines.size(), 1u) << C.Arg;
    if (C.Line) {
      EXPECT_EQ(Lines[0], C.Line);
    }
    EXPECT_EQ(Lines[0].rfind("VGLCParseLLVMCompileOption: refused \"", 0), 0u)
        << Lines[0];
    EXPECT_EQ(OptInt, 3) << C.Arg;
    EXPECT_TRUE(OptFlag) << C.Arg;
    EXPECT_TRUE(isLLVMContextMarked()) << C.Arg << " trapped";
    OptInt = 0;
    OptFlag = false;
  }
  // Two refusals in one call give two lines.
  Client.clearRecords();
  EXPECT_EQ(parse({"-pass-remarks=(", "-pass-remarks-missed=)"}), 1u);
  EXPECT_EQ(Client.printCalls().size(), 2u);

  // Good values of the same options go through.
  Client.clearRecords();
  EXPECT_EQ(parse({"-pass-remarks=inline.*", "-pass-remarks-missed=",
                   "-sve-tail-folding=all+noreverse",
                   "-sve-tail-folding=reductions", "-pass-remarks="}),
            0u);
  EXPECT_EQ(Client.printed(), "");
}

// Options whose class carries no run-time type information (libLLVM holds a
// few) cannot be told apart by kind: they are refused, and looking at them
// does not crash.
TEST_F(OptionParser, RefusesOptionsOfUnknownKind) {
  for (const char *Arg : {"-polly-optimizer=isl", "-polly-tile-sizes=4",
                          "-polly-vectorizer=none"}) {
    Client.clearRecords();
    unsigned Code = 99;
    EXPECT_EQ(parseQuietly({Arg}, Code), "") << Arg;
    EXPECT_EQ(Code, 1u) << Arg;
    EXPECT_EQ(Client.printed(), "VGLCParseLLVMCompileOption: refused \"" +
                                    std::string(Arg) +
                                    "\": the option's kind cannot be told, so "
                                    "its value cannot be checked\n");
  }
}

// Every registered option with hostile values: no call crashes or traps.
// Runs in a child process, since it changes every option of the process.
TEST_F(OptionParser, NoValueOfAnyOptionTraps) {
  EXPECT_EXIT(
      {
        std::vector<std::string> Names;
        for (const auto &E : llvm::cl::getRegisteredOptions())
          Names.push_back(E.getKey().str());
        markLLVMContext();
        for (const std::string &Name : Names)
          for (const char *Value : {"(", "*", "\\", "", "a,b", "-1", "x:y"}) {
            std::string Arg = "-" + Name + "=" + Value;
            char *Argv[] = {Arg.data()};
            VGLCParseLLVMCompileOption(Ctx, 1, Argv);
            if (!isLLVMContextMarked()) {
              std::fprintf(stderr, "trapped on %s\n", Arg.c_str());
              std::_Exit(1);
            }
          }
        std::_Exit(42);
      },
      ::testing::ExitedWithCode(42), "");
}

// What LLVM prints under an option the driver set reaches the print
// callback of the request's context, and nothing reaches the host's
// standard error stream.
TEST_F(OptionParser, LLVMOutputGoesThroughThePrintCallback) {
  Client.answerAsTypicalDevice();
  const std::string Text = R"(#version 300 es
precision highp float;
uniform vec4 u;
out vec4 color;
vec4 twice(vec4 v) { return v + v; }
void main() { color = twice(u); }
)";
  struct Case {
    const char *Set, *Reset;
    const char *Printed; // a piece of what the option prints
  } Cases[] = {
      {"-pass-remarks=inline", "-pass-remarks=", "inlined into"},
      {"-time-passes", "-time-passes=false", "Pass execution timing report"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Set);
    ASSERT_EQ(parseQuietly({C.Set}), "");
    Client.clearRecords();
    ::testing::internal::CaptureStderr();
    VGLC_SRCSHADER Request{};
    Request.stage = VGLC_STAGE_FRAGMENT;
    Request.source = Text.c_str();
    Request.sourceSize = uint32_t(Text.size() + 1);
    VGLC_COMPILETOIR_RESULT Result{};
    unsigned Code = VGLCCompileToIRShader(Ctx, &Request, &Result);
    std::string Stderr = ::testing::internal::GetCapturedStderr();
    VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
    if (Result.irShader)
      freeVGLCMetaDataIRShader(&All, Result.irShader);
    if (Result.infoLog)
      freeVGLCMetaDataInfoLog(&All, Result.infoLog);
    EXPECT_EQ(parseQuietly({C.Reset}), "");
    EXPECT_EQ(Code, 0u);
    EXPECT_EQ(Stderr, "");
    EXPECT_NE(Client.printed().find(C.Printed), std::string::npos)
        << Client.printed();
  }
}
