//===- ClientHandles.h - 32-bit handles for client blocks -------*- C++ -*-===//
//
// Metadata records are blocks of 32-bit words, but a 64-bit client's blocks
// have 64-bit addresses. A record that names a client block stores a handle
// from this table instead; the release functions take the handle back. The
// table is process-wide because the release functions receive no context.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_CLIENTHANDLES_H
#define LLVM_VGPU_CLIENTHANDLES_H

#include <cstdint>

namespace vgpu {

// Registers a block and returns its handle; null gives handle 0.
uint32_t registerClientBlock(void *Block);
// The block of a handle, or null for 0 and for unknown handles.
void *resolveClientBlock(uint32_t Handle);
// Removes a handle and returns its block (null for 0 or unknown handles).
void *releaseClientBlock(uint32_t Handle);
// Number of live handles (for tests).
unsigned liveClientBlocks();

} // namespace vgpu

#endif // LLVM_VGPU_CLIENTHANDLES_H
