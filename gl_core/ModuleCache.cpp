//===- ModuleCache.cpp - Per-stage cache of exported modules -------------===//
//
// Store, retrieve and clear, each under its named timer region.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/ModuleCache.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/Timer.h"
#include "llvm/VGPU/PassTiming.h"

#include <cstring>

using namespace vglc;

// Keeps at most one module per stage together with the bitcode bytes written for it. A store takes
// the caller's module over, and a retrieve with byte-identical bitcode hands it back and empties
// the entry, so a cached module has one owner at a time. The destructor relies on clear to delete
// what was never fetched.
static llvm::Timer *cacheTimer(const char *Name) {
  return vgpu::getPassTimerByName(Name);
}

ModuleCache::~ModuleCache() { clear(); }

void ModuleCache::store(uint32_t Stage, llvm::Module **Module,
                        const void *Bitcode, uint32_t ByteSize) {
  llvm::TimeRegion Region(cacheTimer("ModuleCache - Store"));
  VGPU_ASSERT(ByteSize % 4 == 0, "bitcode size is not a multiple of 4");
  VGPU_ASSERT(Stage < NumStages, "module cache stage out of range");
  VGPU_ASSERT(Module, "module cache store without a module slot");
  Entry &E = Entries[Stage];
  const auto *Bytes = static_cast<const uint8_t *>(Bitcode);
  E.Bitcode.assign(Bytes, Bytes + ByteSize);
  llvm::Module *M = *Module;
  *Module = nullptr;
  // Storing the module that the entry already holds must not delete it, since the same pointer
  // goes back in below.
  if (E.Module != M)
    delete E.Module;
  E.Module = M;
}

unsigned ModuleCache::retrieve(uint32_t Stage, llvm::Module **Module,
                               const void *Bitcode, uint32_t ByteSize) {
  llvm::TimeRegion Region(cacheTimer("ModuleCache - Retrieve"));
  VGPU_ASSERT(ByteSize % 4 == 0, "bitcode size is not a multiple of 4");
  if (Stage >= NumStages || !Module)
    return 0;
  Entry &E = Entries[Stage];
  // The sizes are compared before memcmp, which therefore cannot run past the cached bytes: 16
  // cached bytes against 12 miss at once.
  if (ByteSize < 4 || !E.Module || E.Bitcode.size() != ByteSize ||
      std::memcmp(E.Bitcode.data(), Bitcode, ByteSize) != 0)
    return 0;
  if (*Module != E.Module)
    delete *Module;
  *Module = E.Module;
  // The caller owns the module now; a pointer left here would be deleted a second time by clear.
  E.Module = nullptr;
  E.Bitcode.clear();
  return 0;
}

void ModuleCache::clear() {
  for (Entry &E : Entries) {
    delete E.Module;
    E.Module = nullptr;
    E.Bitcode.clear();
  }
}

const llvm::Module *ModuleCache::peekModule(uint32_t Stage) const {
  return Stage < NumStages ? Entries[Stage].Module : nullptr;
}

size_t ModuleCache::getBitcodeWordCount(uint32_t Stage) const {
  return Stage < NumStages ? Entries[Stage].Bitcode.size() / 4 : 0;
}
