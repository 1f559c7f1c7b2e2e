//===- VGPUAddressSpaceNamesTest.cpp - Address-space names in IR dumps ----===//
//
// The names are decided once per process, so every case that depends on the
// first decision runs in a child process of its own.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUAddressSpaceNames.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace llvm;

namespace {

const char *const IR = R"(
@g = addrspace(1) global i32 0
@l = internal addrspace(3) global [4 x float] zeroinitializer
@n = external addrspace(8388611) global i32
@s = constant [16 x i8] c"addrspace(1) ;x\00"

define void @f(ptr addrspace(1) %p, ptr addrspace(2) %c, ptr addrspace(4) %q,
               ptr addrspace(5) %u, ptr addrspace(8388611) %h, ptr %a) {
  %x = addrspacecast ptr addrspace(1) %p to ptr addrspace(4)
  store i32 0, ptr %a
  ret void
}
)";

// The dump of IR on a context with triple Triple.
std::string dump(const char *Triple) {
  LLVMContext Ctx;
  vgpu::setTargetTriple(Ctx, Triple);
  SMDiagnostic Err;
  std::unique_ptr<Module> M = parseAssemblyString(IR, Err, Ctx);
  if (!M)
    return "parse error: " + Err.getMessage().str();
  std::string Text;
  raw_string_ostream OS(Text);
  vgpu::printModuleWithSpaceNames(*M, OS);
  return OS.str();
}

bool has(const std::string &Text, const char *Piece) {
  if (Text.find(Piece) != std::string::npos)
    return true;
  std::fprintf(stderr, "missing '%s' in:\n%s\n", Piece, Text.c_str());
  return false;
}

bool lacks(const std::string &Text, const char *Piece) {
  if (Text.find(Piece) == std::string::npos)
    return true;
  std::fprintf(stderr, "unexpected '%s' in:\n%s\n", Piece, Text.c_str());
  return false;
}

// Types and globals on a GPU context; strings and the cast keyword keep
// their text.
bool gpuNames() {
  std::string T = dump("mk3av1-unknown-unknown");
  bool Ok = true;
  for (const char *P :
       {"@g = __global global i32 0", "@l = internal __local global",
        "@n = external addrspace(u0x800003) global i32",
        "c\"addrspace(1) ;x\\00\"", "ptr __global %p", "ptr __constant %c",
        "ptr __generic %q", "ptr __ugpr %u", "ptr addrspace(u0x800003) %h",
        "ptr %a", "addrspacecast ptr __global %p to ptr __generic"})
    Ok &= has(T, P);
  Ok &= lacks(T, "addrspace(1)*") && lacks(T, "addrspace(4)");
  return Ok;
}

// A context that is not the GPU's: every space in the hexadecimal form.
bool fallbackNames() {
  std::string T = dump("x86_64-pc-linux-gnu");
  bool Ok = true;
  for (const char *P : {"@g = addrspace(u0x1) global i32 0",
                        "@l = internal addrspace(u0x3) global",
                        "ptr addrspace(u0x1) %p", "ptr addrspace(u0x5) %u",
                        "ptr addrspace(u0x800003) %h"})
    Ok &= has(T, P);
  return Ok && lacks(T, "__global");
}

TEST(VGPUAddressSpaceNames, OnAGPUContext) {
  EXPECT_EXIT(std::exit(gpuNames() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(VGPUAddressSpaceNames, OnAnotherContext) {
  EXPECT_EXIT(std::exit(fallbackNames() ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

// The first decision holds for later contexts of the other kind.
TEST(VGPUAddressSpaceNames, TheFirstDecisionIsKept) {
  EXPECT_EXIT(std::exit(gpuNames() &&
                                has(dump("x86_64-pc-linux-gnu"),
                                    "ptr __global %p")
                            ? 0
                            : 1),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(fallbackNames() &&
                                has(dump("mk3av1-unknown-unknown"),
                                    "ptr addrspace(u0x1) %p")
                            ? 0
                            : 1),
              ::testing::ExitedWithCode(0), "");
}

} // namespace
