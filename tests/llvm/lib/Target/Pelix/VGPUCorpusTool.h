//===- VGPUCorpusTool.h - Running vgpu-llc over corpus stages ---*- C++ -*-===//
//
// The file reads and the vgpu-llc runs the backend corpus tests share.
// VGPU_LLC_PATH is the tool the including test is built against.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_PELIX_VGPUCORPUSTOOL_H
#define VGLC_TESTS_PELIX_VGPUCORPUSTOOL_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/Program.h"
#include "llvm/Support/raw_ostream.h"

#include <optional>
#include <string>

namespace vglc_test {

// The whole file, or "" when it cannot be read.
inline std::string readAll(const std::string &Path) {
  auto Buf = llvm::MemoryBuffer::getFile(Path);
  return Buf ? (*Buf)->getBuffer().str() : "";
}

// Writes Bytes to Path; false when the file cannot be written.
inline bool writeAll(const std::string &Path, llvm::StringRef Bytes) {
  std::error_code EC;
  llvm::raw_fd_ostream OS(Path, EC, llvm::sys::fs::OF_None);
  if (EC)
    return false;
  OS << Bytes;
  return true;
}

// Both peephole modes in front of the allocation and the vector road: the
// passes the backend corpus tests run their stages through.
constexpr const char *PeepholeVectorRoute =
    "-run-pass=finalize-isel,VGPUPeepholeOptimizer:0,VGPUPeepholeOptimizer:1,"
    "VGPUConstRegAlloc,VGPUMayVecConversion,VGPUFastLiveVariables,VGPUCombiner:1,"
    "livevars,phi-node-elimination,twoaddressinstruction,register-coalescer,"
    "machine-scheduler,vgpu-regalloc,virtregrewriter,VGPURegRewriter,"
    "VGPUPostRAVectorize";

// vgpu-llc with Args, its standard error into the file Err; its exit code.
inline int runLLC(llvm::ArrayRef<llvm::StringRef> Args, const std::string &Err) {
  std::optional<llvm::StringRef> Redirects[] = {std::nullopt, std::nullopt,
                                                llvm::StringRef(Err)};
  return llvm::sys::ExecuteAndWait(VGPU_LLC_PATH, Args, std::nullopt,
                                   Redirects);
}

} // namespace vglc_test

#endif
