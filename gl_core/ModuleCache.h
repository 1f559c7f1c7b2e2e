//===- ModuleCache.h - Per-stage cache of exported modules -----*- C++ -*-===//
//
// A compile that exports an IR shader keeps the optimised module here,
// together with the bitcode words written for it, so that a link that
// follows directly in the same context takes the module instead of parsing
// the bitcode again. A hit needs the very same bitcode words; the entry is
// emptied by the hit, by clear() and by the next store of its stage.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_MODULECACHE_H
#define GL_CORE_MODULECACHE_H

#include "llvm/VGPU/VGPUCommon.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace llvm {
class Module;
} // namespace llvm

namespace vglc {

class ModuleCache {
public:
  static constexpr unsigned NumStages = 6;

  ModuleCache() = default;
  ~ModuleCache();
  ModuleCache(const ModuleCache &) = delete;
  ModuleCache &operator=(const ModuleCache &) = delete;

  // Takes *Module (which becomes null) and a copy of the bitcode for Stage.
  // ByteSize must be a multiple of 4; Bitcode needs no alignment.
  void store(uint32_t Stage, llvm::Module **Module, const void *Bitcode,
             uint32_t ByteSize);
  // On a hit moves the cached module into *Module (deleting a different
  // module held there) and empties the entry; a miss changes nothing.
  // Returns 0.
  // Bitcode needs no alignment: it is only compared.
  unsigned retrieve(uint32_t Stage, llvm::Module **Module,
                    const void *Bitcode, uint32_t ByteSize);
  // Deletes every cached module and empties every entry.
  void clear();

  const llvm::Module *peekModule(uint32_t Stage) const;
  size_t getBitcodeWordCount(uint32_t Stage) const;

private:
  struct Entry {
    llvm::Module *Module = nullptr;
    std::vector<uint8_t> Bitcode;
  };
  Entry Entries[NumStages];
};

} // namespace vglc

#endif // GL_CORE_MODULECACHE_H
