//===- FileCheckText.h - FileCheck of a text in process ---------*- C++ -*-===//
//
// LLVM's FileCheck run on a text the test holds, with the CHECK lines of
// another text (a fixture file, or lines in the test).
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_FILECHECKTEXT_H
#define VGLC_TESTS_FILECHECKTEXT_H

#include "llvm/ADT/SmallString.h"
#include "llvm/FileCheck/FileCheck.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"

#include <string>

namespace vglc_test {

// FileCheck of Text against the CHECK lines of Checks.
inline bool fileCheck(const std::string &Text, const std::string &Checks) {
  llvm::FileCheckRequest Req;
  llvm::FileCheck FC(Req);
  llvm::SourceMgr SM;
  auto CheckBuf = llvm::MemoryBuffer::getMemBufferCopy(Checks, "checks");
  llvm::SmallString<4096> CheckStorage, InStorage;
  llvm::StringRef CheckRef = FC.CanonicalizeFile(*CheckBuf, CheckStorage);
  SM.AddNewSourceBuffer(
      llvm::MemoryBuffer::getMemBuffer(CheckRef, "checks", false),
      llvm::SMLoc());
  if (FC.readCheckFile(SM, CheckRef))
    return false;
  auto InBuf = llvm::MemoryBuffer::getMemBufferCopy(Text, "module");
  llvm::StringRef InRef = FC.CanonicalizeFile(*InBuf, InStorage);
  SM.AddNewSourceBuffer(
      llvm::MemoryBuffer::getMemBuffer(InRef, "module", false), llvm::SMLoc());
  return FC.checkInput(SM, InRef);
}

} // namespace vglc_test

#endif // VGLC_TESTS_FILECHECKTEXT_H
