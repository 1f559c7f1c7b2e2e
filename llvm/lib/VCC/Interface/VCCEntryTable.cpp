//===- VCCEntryTable.cpp - LoadVCC, the second entry point -----------------===//
//
// The metadata-utility entry is handed out once it exists; until then the
// table holds null there.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "VCCCompile.h"
#include "VCCContext.h"

#include <cstddef>
#include <cstring>

extern "C" VCC_API uint32_t LoadVCC(VCCFunctionTable *Table) {
  if (!Table)
    return 5;
  if (Table->clearFlag) {
    constexpr size_t First = offsetof(VCCFunctionTable, createContext);
    if (Table->size > First)
      std::memset(reinterpret_cast<char *>(Table) + First, 0,
                  Table->size - First);
    return 129;
  }
  Table->createContext = vcc::vccCreateContext;
  Table->destroyContext = vcc::vccDestroyContext;
  Table->compile = vcc::vccCompile;
  Table->metadataUtility = nullptr;
  return Table->interfaceVersion == VCC_INTERFACE_VERSION ? 0 : 128;
}
