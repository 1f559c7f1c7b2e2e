//===- ClientHandles.cpp - 32-bit handles for client blocks --------------===//
#include "llvm/VGPU/ClientHandles.h"

#include <mutex>
#include <unordered_map>

namespace vgpu {
namespace {
// Lets a block be named by a 32-bit number in place of its pointer. Registering stores the pointer
// under an unused number, resolving looks it up, and releasing removes the entry and gives the
// pointer back without freeing the block. Zero stands for "no block" on the way in and out. All
// threads share one table, and its mutex is held for each access.
struct HandleTable {
  std::mutex Lock;
  std::unordered_map<uint32_t, void *> Blocks;
  uint32_t Next = 1;
};

HandleTable &table() {
  static HandleTable *T = new HandleTable; // outlives static destructors
  return *T;
}
} // namespace

uint32_t registerClientBlock(void *Block) {
  if (!Block)
    return 0;
  HandleTable &T = table();
  std::lock_guard<std::mutex> G(T.Lock);
  // Skip 0 and any handle still in use after the counter wraps.
  while (T.Next == 0 || T.Blocks.count(T.Next))
    ++T.Next;
  // A released number is not handed out again until the counter has wrapped.
  uint32_t H = T.Next++;
  T.Blocks.emplace(H, Block);
  return H;
}

void *resolveClientBlock(uint32_t Handle) {
  if (!Handle)
    return nullptr;
  HandleTable &T = table();
  std::lock_guard<std::mutex> G(T.Lock);
  auto It = T.Blocks.find(Handle);
  return It == T.Blocks.end() ? nullptr : It->second;
}

void *releaseClientBlock(uint32_t Handle) {
  if (!Handle)
    return nullptr;
  HandleTable &T = table();
  std::lock_guard<std::mutex> G(T.Lock);
  auto It = T.Blocks.find(Handle);
  if (It == T.Blocks.end())
    return nullptr;
  void *Block = It->second;
  T.Blocks.erase(It);
  return Block;
}

unsigned liveClientBlocks() {
  HandleTable &T = table();
  std::lock_guard<std::mutex> G(T.Lock);
  return static_cast<unsigned>(T.Blocks.size());
}

} // namespace vgpu
