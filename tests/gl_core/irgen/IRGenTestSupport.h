//===- IRGenTestSupport.h - Module checks of the generator tests -*- C++ -*-===//
//
// Every module a generator test builds verifies and survives a bitcode round
// trip with the same text; golden modules are compared with the file of
// their name beside the tests (VGLC_UPDATE_GOLDEN=1 rewrites it).
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_GL_CORE_IRGEN_IRGENTESTSUPPORT_H
#define VGLC_TESTS_GL_CORE_IRGEN_IRGENTESTSUPPORT_H

#include "llvm/VGPU/VGPUCommon.h"

#include "FileCheckText.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/ADT/SmallString.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vglc_test {

inline std::string printModule(const llvm::Module &M) {
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  M.print(OS, nullptr);
  return Text;
}

inline void expectBitcodeRoundTrip(const llvm::Module &M) {
  ASSERT_FALSE(llvm::verifyModule(M, &llvm::errs()));
  llvm::SmallVector<char, 0> Buffer;
  llvm::raw_svector_ostream OS(Buffer);
  llvm::WriteBitcodeToFile(M, OS, /*ShouldPreserveUseListOrder=*/true);
  // A context of its own, so that named types keep their names.
  llvm::LLVMContext Fresh;
  auto Read = llvm::parseBitcodeFile(
      llvm::MemoryBufferRef(llvm::StringRef(Buffer.data(), Buffer.size()),
                            M.getModuleIdentifier()),
      Fresh);
  ASSERT_TRUE(bool(Read)) << llvm::toString(Read.takeError());
  EXPECT_FALSE(llvm::verifyModule(**Read, &llvm::errs()));
  EXPECT_EQ(printModule(**Read), printModule(M));
}

// Verifies M, round-trips it and compares it with Name.ll.
inline void expectGolden(const llvm::Module &M, const std::string &Name) {
  SCOPED_TRACE(Name);
  expectBitcodeRoundTrip(M);
  std::string Text = printModule(M);
  std::string Path = std::string(VGLC_SOURCE_DIR) + "/" VGLC_IRGEN_GOLDEN_SUBDIR "/" + Name + ".ll";
  if (std::getenv("VGLC_UPDATE_GOLDEN")) {
    std::ofstream(Path) << Text;
    return;
  }
  std::ifstream In(Path);
  ASSERT_TRUE(In.good()) << "missing " << Path
                         << " (run with VGLC_UPDATE_GOLDEN=1)";
  std::stringstream Want;
  Want << In.rdbuf();
  EXPECT_EQ(Text, Want.str());
}

// Verifies M and writes it to irgen-modules/<Suite>.<Case>.ll of the build
// tree, where the module checks outside the tests read it. The copy has no
// target triple: LLVM's own tools know no GPU architecture and refuse it.
inline void writeModule(const llvm::Module &M, const std::string &Suite,
                        const std::string &Case) {
  ASSERT_FALSE(llvm::verifyModule(M, &llvm::errs())) << Suite << "." << Case;
  std::string Dir = std::string(VGLC_BINARY_DIR) + "/" VGLC_IRGEN_MODULE_SUBDIR;
  std::string Command = "mkdir -p \"" + Dir + "\"";
  ASSERT_EQ(std::system(Command.c_str()), 0);
  std::string Text = printModule(M);
  size_t At = Text.find("\ntarget triple = ");
  if (At != std::string::npos)
    Text.erase(At + 1, Text.find('\n', At + 1) - At);
  std::ofstream(Dir + "/" + Suite + "." + Case + ".ll") << Text;
}

// Verifies M, round-trips it through bitcode, FileChecks its text and writes
// it to irgen-modules/<Suite>.<Case>.ll.
inline void checkModule(const llvm::Module &M, const std::string &Suite,
                        const std::string &Case, const std::string &Checks) {
  SCOPED_TRACE(Suite + "." + Case);
  expectBitcodeRoundTrip(M);
  writeModule(M, Suite, Case);
  if (!Checks.empty()) {
    EXPECT_TRUE(fileCheck(printModule(M), Checks)) << printModule(M);
  }
}

} // namespace vglc_test

#endif // VGLC_TESTS_GL_CORE_IRGEN_IRGENTESTSUPPORT_H
