//===- VCCEntryTable.h - Entries LoadVCC hands out --------------*- C++ -*-===//
#ifndef VGLC_VCC_INTERFACE_VCCENTRYTABLE_H
#define VGLC_VCC_INTERFACE_VCCENTRYTABLE_H

#include "vglc/vcc.h"

#include <cstdint>
#include <string>

namespace vcc {

// The metadata-utility entry of the function table; the tool sets it when
// the library is loaded.
void setMetadataUtilityEntry(VCCMetadataUtilityEntry Entry);

// The export's debug dumps, set by the tool with its entry: the report of
// an object, and the print of a filled metadata block by its layout. Both
// append text to Out; without the tool they are null.
using ObjectReportDump = void (*)(std::string &Out, const uint8_t *Object,
                                  uint32_t Size);
using FilledMetadataDump = void (*)(std::string &Out, const void *Layout,
                                    const void *Block, uint32_t Size);
void setExportDumps(ObjectReportDump Report, FilledMetadataDump Metadata);
ObjectReportDump getObjectReportDump();
FilledMetadataDump getFilledMetadataDump();

} // namespace vcc

#endif // VGLC_VCC_INTERFACE_VCCENTRYTABLE_H
