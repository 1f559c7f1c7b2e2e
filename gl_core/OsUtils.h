//===- OsUtils.h - Checked wrappers over the C library ----------*- C++ -*-===//
//
// The compiler interface, the GLSL front end, its scanners and the IR
// generator call these instead of libc. Besides the libc behaviour they only
// add null and bounds checks and an 8-byte alignment check on heap blocks;
// a failed check ends the request through the fatal-error trap.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_OSUTILS_H
#define GL_CORE_OSUTILS_H

#include <cstdarg>
#include <cstddef>

namespace vglc {

size_t osStrlen(const char *Str);
// Copies min(strlen(Src), DstSize - 1) characters and a NUL; returns the
// number of characters copied. DstSize 0 copies nothing.
size_t osStrncpy(char *Dst, const char *Src, size_t DstSize);
// Copies min(DstSize, Count) bytes and returns that number.
size_t osMemcpy(void *Dst, size_t DstSize, const void *Src, size_t Count);
void *osMemset(void *Ptr, int Value, size_t Size);
int osVsnprintf(char *Buf, size_t Size, const char *Format, va_list Args);
int osSnprintf(char *Buf, size_t Size, const char *Format, ...)
    __attribute__((format(printf, 3, 4)));
int osStrcmp(const char *A, const char *B);
unsigned long osStrtoul(const char *Str, char **End, int Base);
// Size 0 gives null without allocating.
void *osMalloc(size_t Size);
// Size 0 frees the block and gives null.
void *osRealloc(void *Block, size_t Size);
void osFree(void *Block);

// The front end's log call: formats the message into a local buffer of 512
// bytes and drops it. Always returns 1.
int osLogMessage(int Level, const char *Tag, unsigned Word, int Line,
                 const char *Function, const char *Format, ...)
    __attribute__((format(printf, 6, 7)));

namespace detail {
// The result check of osMalloc (IsRealloc false) and osRealloc: a null or
// misaligned block ends the request. Returns the block.
void *checkHeapBlock(void *Block, bool IsRealloc);
} // namespace detail

} // namespace vglc

#endif // GL_CORE_OSUTILS_H
