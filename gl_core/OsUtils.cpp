//===- OsUtils.cpp - Checked wrappers over the C library -----------------===//
//
// The checks report as assertions of this file at fixed line numbers: the
// numbers are part of what a trapped request leaves in its recovery slot, so
// they are named here rather than taken from __LINE__.
//
//===----------------------------------------------------------------------===//
#include "gl_core/OsUtils.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *CheckFile = "gl_core/OsUtils";

enum CheckLine : unsigned {
  NullSourceLine = 43,
  NullDestinationLine = 44,
  NullMemsetLine = 52,
  MallocFailedLine = 109,
  MallocAlignLine = 110,
  ReallocFailedLine = 133,
  ReallocAlignLine = 134,
};

// Assertion sites pass an empty message; file and line identify the check.
void check(bool Cond, CheckLine Line) {
  if (!Cond)
    LLVMAssert("", CheckFile, Line);
}

} // namespace

namespace vglc {

size_t osStrlen(const char *Str) { return std::strlen(Str); }

size_t osStrncpy(char *Dst, const char *Src, size_t DstSize) {
  if (DstSize == 0)
    return 0;
  check(Src != nullptr, NullSourceLine);
  check(Dst != nullptr, NullDestinationLine);
  // strnlen: never read past what can be copied.
  size_t N = strnlen(Src, DstSize - 1);
  std::memcpy(Dst, Src, N);
  Dst[N] = '\0';
  return N;
}

size_t osMemcpy(void *Dst, size_t DstSize, const void *Src, size_t Count) {
  size_t N = DstSize < Count ? DstSize : Count;
  if (N == 0)
    return 0;
  check(Src != nullptr, NullSourceLine);
  check(Dst != nullptr, NullDestinationLine);
  std::memcpy(Dst, Src, N);
  return N;
}

void *osMemset(void *Ptr, int Value, size_t Size) {
  if (Size == 0)
    return Ptr;
  check(Ptr != nullptr, NullMemsetLine);
  return std::memset(Ptr, Value & 0xFF, Size);
}

int osVsnprintf(char *Buf, size_t Size, const char *Format, va_list Args) {
  return std::vsnprintf(Buf, Size, Format, Args);
}

int osSnprintf(char *Buf, size_t Size, const char *Format, ...) {
  va_list Args;
  va_start(Args, Format);
  int N = osVsnprintf(Buf, Size, Format, Args);
  va_end(Args);
  return N;
}

int osStrcmp(const char *A, const char *B) { return std::strcmp(A, B); }

unsigned long osStrtoul(const char *Str, char **End, int Base) {
  return std::strtoul(Str, End, Base);
}

namespace detail {
void *checkHeapBlock(void *Block, bool IsRealloc) {
  check(Block != nullptr, IsRealloc ? ReallocFailedLine : MallocFailedLine);
  check(reinterpret_cast<uintptr_t>(Block) % 8 == 0,
        IsRealloc ? ReallocAlignLine : MallocAlignLine);
  return Block;
}
} // namespace detail

void *osMalloc(size_t Size) {
  if (Size == 0)
    return nullptr;
  return detail::checkHeapBlock(std::malloc(Size), false);
}

void *osRealloc(void *Block, size_t Size) {
  if (Size == 0) {
    std::free(Block);
    return nullptr;
  }
  return detail::checkHeapBlock(std::realloc(Block, Size), true);
}

void osFree(void *Block) { std::free(Block); }

int osLogMessage(int Level, const char *Tag, unsigned Word, int Line,
                 const char *Function, const char *Format, ...) {
  char Buffer[512];
  va_list Args;
  va_start(Args, Format);
  osVsnprintf(Buffer, sizeof(Buffer), Format, Args);
  va_end(Args);
  return 1;
}

} // namespace vglc
