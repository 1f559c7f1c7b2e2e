//===- SpirvModuleCounts.cpp - SPIR-V modules of a corpus and their counts ===//
#include "SpirvModuleCounts.h"

#include "ConformanceCases.h"
#include "IRShaderBitcode.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MemoryBuffer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

// Turns a directory of stage files into SPIR-V modules by running glslangValidator as a child
// process, then puts figures on each module. Modules are cached on disk under the stage file's
// name, so a later run starts the compiler only for files whose module is absent or older.
// Measuring a module walks its words, sends it through two compile requests, and parses the
// bitcode of the IR shader that the second hands back. A failure comes back as a value (no words,
// a false flag, -1 or a refusal text), so one bad file does not stop a pass.
extern char **environ;

using namespace vglc_bench;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t SpirvMagic = 0x07230203;
// Opcodes as they stand in the low 16 bits of an instruction's first word.
constexpr uint32_t OpFunction = 54, OpFunctionEnd = 56;

// Runs Argv[0] (found on PATH) with its output thrown away; true when it
// exits with 0. No shell: file names reach the program as they are.
bool runQuietly(const std::vector<std::string> &Argv) {
  std::vector<char *> Args;
  // The pointers lead into Argv's own strings, so Argv has to outlive the spawn call.
  for (const std::string &A : Argv)
    Args.push_back(const_cast<char *>(A.c_str()));
  // posix_spawnp finds the end of the arguments by this null.
  Args.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  pid_t Pid;
  int Spawned =
      posix_spawnp(&Pid, Args[0], &Actions, nullptr, Args.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Spawned != 0)
    return false;
  int Status = 0;
  // A signal can interrupt the wait; retrying keeps the child from being left unreaped.
  while (waitpid(Pid, &Status, 0) < 0)
    if (errno != EINTR)
      return false;
  return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// Gives no words for a file that cannot be read or whose length is not a multiple of 4. Words keep
// the host's byte order.
std::vector<uint32_t> readWords(const fs::path &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::string Bytes((std::istreambuf_iterator<char>(In)),
                    std::istreambuf_iterator<char>());
  std::vector<uint32_t> W;
  if (!In.bad() && Bytes.size() % 4 == 0) {
    W.resize(Bytes.size() / 4);
    if (!W.empty())
      std::memcpy(W.data(), Bytes.data(), Bytes.size());
  }
  return W;
}

bool isStageExtension(const std::string &Ext) {
  static const char *Stages[] = {"vert", "frag", "comp",
                                 "geom", "tesc", "tese"};
  return std::find_if(std::begin(Stages), std::end(Stages),
                      [&](const char *S) { return Ext == S; }) !=
         std::end(Stages);
}

// The first line of an info log that holds text.
std::string firstLine(const std::string &Text) {
  // For "\n\nERROR: x\nmore" At is 2 and the next newline is at 10, which gives the 8 characters
  // "ERROR: x". With no later newline the length is huge and substr cuts it at the end of the
  // text.
  size_t At = Text.find_first_not_of("\n");
  if (At == std::string::npos)
    return "(empty info log)";
  return Text.substr(At, Text.find('\n', At) - At);
}

} // namespace

SpirvInstructionCounts vglc_bench::countSpirvInstructions(const uint32_t *Words,
                                                          size_t Count) {
  SpirvInstructionCounts C;
  C.Words = Count;
  // Five words are the SPIR-V header. A module in the other byte order fails the magic test and
  // keeps zero counts with Valid false.
  if (!Words || Count < 5 || Words[0] != SpirvMagic)
    return C;
  bool InFunction = false;
  size_t At = 5;
  while (At < Count) {
    // The high half is the length in words, the first word included: 0x00050036 is 5 words of
    // opcode 54, an OpFunction.
    uint32_t Length = Words[At] >> 16, Opcode = Words[At] & 0xFFFF;
    // Comparing with what is left, not At + Length with Count, cannot overflow. Counts made so far
    // stay, but Valid remains false.
    if (Length == 0 || Length > Count - At)
      return C; // a word count that stalls or runs past the end
    ++C.Instructions;
    if (Opcode == OpFunction)
      InFunction = true;
    // Counting sits between setting and clearing the flag, so that both OpFunction and
    // OpFunctionEnd are included.
    if (InFunction)
      ++C.FunctionInstructions;
    if (Opcode == OpFunctionEnd)
      InFunction = false;
    At += Length;
  }
  C.Valid = true;
  return C;
}

int64_t vglc_bench::countIRInstructions(const void *Binary, uint32_t Size) {
  std::string Bitcode;
  if (!Binary || !vglc_tools::findBitcodeSection(Binary, Size, Bitcode))
    return -1;
  // Declared before the module because it must outlive it.
  llvm::LLVMContext Context;
  auto M = llvm::parseBitcodeFile(
      llvm::MemoryBufferRef(llvm::StringRef(Bitcode.data(), Bitcode.size()),
                            "ir"),
      Context);
  if (!M) {
    // An llvm::Error that is dropped unhandled aborts in builds with LLVM's checks on.
    llvm::consumeError(M.takeError());
    return -1;
  }
  int64_t N = 0;
  for (const llvm::Function &F : **M)
    if (!F.isDeclaration())
      N += F.getInstructionCount();
  return N;
}

bool vglc_bench::haveGlslangValidator() {
  // A program that is not on PATH fails to spawn or exits nonzero; both give false.
  return runQuietly({"glslangValidator", "--version"});
}

std::vector<SpirvStageModule>
vglc_bench::compileStagesToSpirv(const std::string &SourceDir,
                                 const std::string &CacheDir,
                                 const std::vector<std::string> &Only) {
  std::vector<SpirvStageModule> Modules;
  std::error_code EC;
  std::vector<fs::path> Files;
  // With EC a missing directory yields an empty range instead of an exception, hence an empty
  // result.
  for (const auto &E : fs::directory_iterator(SourceDir, EC)) {
    std::string Ext = E.path().extension().string();
    // The size test comes first because substr(1) throws on an empty extension.
    if (!E.is_regular_file() || Ext.size() < 2 || !isStageExtension(Ext.substr(1)))
      continue;
    if (!Only.empty() && std::find(Only.begin(), Only.end(),
                                   E.path().filename().string()) == Only.end())
      continue;
    Files.push_back(E.path());
  }
  // Directory order is unspecified; sorting keeps reports comparable between runs.
  std::sort(Files.begin(), Files.end());
  fs::create_directories(CacheDir, EC);
  for (const fs::path &F : Files) {
    SpirvStageModule M;
    M.Name = F.filename().string();
    M.Stage = F.extension().string().substr(1);
    M.InterfaceStage = vglc_test::interfaceStage(M.Stage);
    // The full name keeps a.vert and a.frag apart, as a.vert.spv and a.frag.spv.
    fs::path Out = fs::path(CacheDir) / (M.Name + ".spv");
    // File times alone decide, and equal times count as fresh. After changing the options below,
    // clear the cache directory to have the modules made again.
    bool Fresh = fs::exists(Out, EC) &&
                 fs::last_write_time(Out, EC) >= fs::last_write_time(F, EC);
    if (!Fresh) {
      fs::remove(Out, EC);
      if (!runQuietly({"glslangValidator", "-G", "--aml", "--amb",
                       "--glsl-version", "310es", "-Daverage=average_", "-o",
                       Out.string(), F.string()}))
        fs::remove(Out, EC); // refused: no stale module stays behind
    }
    if (fs::exists(Out, EC))
      M.Words = readWords(Out);
    Modules.push_back(std::move(M));
  }
  return Modules;
}

namespace {

// The request borrows M's words, so M must stay alive and unchanged while it is in use.
VGLC_SRCSHADER requestOf(const SpirvStageModule &M) {
  VGLC_SRCSHADER R{};
  R.stage = M.InterfaceStage;
  R.source = M.Words.data();
  // The size is in bytes: 300 words give 1200.
  R.sourceSize = uint32_t(M.Words.size() * 4);
  R.options.apiType = 1;
  R.options.entryPoint = "main";
  return R;
}

} // namespace

bool vglc_bench::runFrontEnd(BenchClient &Client, const SpirvStageModule &M) {
  VGLC_SRCSHADER R = requestOf(M);
  unsigned Code = Client.compile(R, VGLC_DEBUG_STOP_AFTER_PARSE);
  // 16: stopped after the front end with its module; 0: deferred.
  return Code == 16 || Code == 0;
}

unsigned vglc_bench::runWholeRequest(BenchClient &Client,
                                     const SpirvStageModule &M) {
  VGLC_SRCSHADER R = requestOf(M);
  return Client.compile(R, 0);
}

double ModuleMeasure::ratio() const {
  // The guard also keeps the -1 of an unread module out of the division; 1500 IR over 1000 SPIR-V
  // instructions give 1.5.
  if (!accepted() || Spirv.Instructions == 0)
    return 0;
  return double(IRInstructions) / double(Spirv.Instructions);
}

ModuleMeasure vglc_bench::measureModule(BenchClient &Client,
                                        const SpirvStageModule &M) {
  ModuleMeasure Out;
  Out.Spirv = countSpirvInstructions(M.Words.data(), M.Words.size());
  // FrontEnd stays false here, so accepted() is false although ExportCode is still 0.
  if (M.Words.empty()) {
    Out.Refusal = "glslangValidator made no module";
    return Out;
  }
  Out.FrontEnd = runFrontEnd(Client, M);
  VGLC_SRCSHADER R = requestOf(M);
  std::string Log;
  Out.ExportCode = Client.compile(R, 0, [&](const VGLC_COMPILETOIR_RESULT &Res) {
    // The log is copied out for firstLine, which runs after the request has returned.
    if (Res.infoLog)
      Log.assign(VGLCInfoLogText(Res.infoLog), Res.infoLog->length);
    if (Res.irShader)
      Out.IRInstructions =
          countIRInstructions(Res.irShader->binary, Res.irShader->binarySize);
  });
  // The three branches mirror the terms of accepted(), so Refusal is filled exactly when the
  // module is not accepted.
  if (Out.ExportCode != 0)
    Out.Refusal = std::string(Out.FrontEnd ? "after the front end, " : "") +
                  "code " + std::to_string(Out.ExportCode) + ": " +
                  firstLine(Log);
  else if (!Out.FrontEnd)
    Out.Refusal = "refused by the front end alone: " + firstLine(Log);
  else if (Out.IRInstructions < 0)
    Out.Refusal = "the IR shader holds no module that reads back";
  return Out;
}
