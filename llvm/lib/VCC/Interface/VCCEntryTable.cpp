//===- VCCEntryTable.cpp - LoadVCC, the second entry point -----------------===//
//
// The compile and metadata-utility entries are handed out once they exist;
// until then the table holds null there.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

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
  Table->compile = nullptr;
  Table->metadataUtility = nullptr;
  return Table->interfaceVersion == VCC_INTERFACE_VERSION ? 0 : 128;
}
