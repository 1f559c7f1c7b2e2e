//===- VCCEntryTable.cpp - LoadVCC, the second entry point -----------------===//
//
// The metadata tool registers its entry when it is loaded; a build without
// the tool leaves null there.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "VCCCompile.h"
#include "VCCContext.h"
#include "VCCEntryTable.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace {
std::atomic<VCCMetadataUtilityEntry> MetadataUtilityEntry{nullptr};
} // namespace

void vcc::setMetadataUtilityEntry(VCCMetadataUtilityEntry Entry) {
  MetadataUtilityEntry.store(Entry);
}

namespace {
std::atomic<vcc::ObjectReportDump> ReportDump{nullptr};
std::atomic<vcc::FilledMetadataDump> MetadataDump{nullptr};
} // namespace

void vcc::setExportDumps(ObjectReportDump Report, FilledMetadataDump Metadata) {
  ReportDump.store(Report);
  MetadataDump.store(Metadata);
}
vcc::ObjectReportDump vcc::getObjectReportDump() { return ReportDump.load(); }
vcc::FilledMetadataDump vcc::getFilledMetadataDump() {
  return MetadataDump.load();
}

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
  Table->metadataUtility = MetadataUtilityEntry.load();
  return Table->interfaceVersion == VCC_INTERFACE_VERSION ? 0 : 128;
}
