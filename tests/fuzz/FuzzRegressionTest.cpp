//===- FuzzRegressionTest.cpp - Replays the inputs the fuzzers found ------===//
//
// regressions/<target>/ holds each input that once broke a fuzz target,
// named after the fault. Each goes through its target again; a target ends
// the process on a finding, and the sanitizer build reports memory errors.
//
//===----------------------------------------------------------------------===//
#include "FuzzTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Target = int (*)(const uint8_t *, size_t);

// Runs each regular file directly inside the target's directory through Run and returns how many
// there were. Subdirectories are not entered and names starting with a dot are skipped.
size_t replay(const char *Name, Target Run) {
  std::filesystem::path Dir = std::filesystem::path(VGLC_SOURCE_DIR) /
                              "tests/fuzz/regressions" / Name;
  std::vector<std::filesystem::path> Files;
  std::error_code EC;
  // With EC passed, a directory that cannot be opened gives an empty range instead of an
  // exception, and the result is then 0.
  for (const auto &E : std::filesystem::directory_iterator(Dir, EC))
    if (E.is_regular_file() && E.path().filename().string()[0] != '.')
      Files.push_back(E.path());
  // Directory iteration has no specified order; sorting makes each run replay the inputs in the
  // same sequence.
  std::sort(Files.begin(), Files.end());
  for (const std::filesystem::path &F : Files) {
    // Adds the input's name to a failed expectation below, until the end of this iteration.
    SCOPED_TRACE(F.filename().string());
    std::ifstream In(F, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. An empty file gives a size of 0.
    std::vector<char> Bytes((std::istreambuf_iterator<char>(In)),
                            std::istreambuf_iterator<char>());
    // EXPECT lets the remaining inputs run after a nonzero result; ASSERT would not compile in a
    // function that returns a value.
    EXPECT_EQ(Run(reinterpret_cast<const uint8_t *>(Bytes.data()),
                  Bytes.size()),
              0);
  }
  return Files.size();
}

// The string names the directory below regressions, so a new input dropped there is picked up
// without a change here.
TEST(FuzzRegressions, Parser) {
  replay("parser", vglc_fuzz::runPreprocessorAndParser);
}
TEST(FuzzRegressions, CompileRequest) {
  replay("compile", vglc_fuzz::runCompileRequest);
}
TEST(FuzzRegressions, SpirvCompileRequest) {
  replay("spirv", vglc_fuzz::runSpirvCompileRequest);
}
TEST(FuzzRegressions, IRShaderBinary) {
  replay("ir_binary", vglc_fuzz::runIRShaderBinaryLoader);
}
// Directory and test names may differ, as here, so renaming one does not rename the other.
TEST(FuzzRegressions, SyntaxTreeBlob) {
  replay("ast_blob", vglc_fuzz::runSyntaxTreeBlobReader);
}
TEST(FuzzRegressions, OptionStrings) {
  replay("options", vglc_fuzz::runLLVMOptionStrings);
}
TEST(FuzzRegressions, MetadataBlock) {
  replay("metadata", vglc_fuzz::runMetadataBlockReader);
}
TEST(FuzzRegressions, InstructionDisassembler) {
  replay("disasm", vglc_fuzz::runInstructionDisassembler);
}
TEST(FuzzRegressions, ProgramBinaryLoader) {
  replay("program_binary", vglc_fuzz::runProgramBinaryLoader);
}
TEST(FuzzRegressions, ProgramLink) {
  replay("link", vglc_fuzz::runProgramLink);
}
TEST(FuzzRegressions, AssemblerText) {
  replay("asm", vglc_fuzz::runAssemblerText);
}

} // namespace
