//===- VCCEntryTable.h - Entries LoadVCC hands out --------------*- C++ -*-===//
#ifndef VGLC_VCC_INTERFACE_VCCENTRYTABLE_H
#define VGLC_VCC_INTERFACE_VCCENTRYTABLE_H

#include "vglc/vcc.h"

namespace vcc {

// The metadata-utility entry of the function table; the tool sets it when
// the library is loaded.
void setMetadataUtilityEntry(VCCMetadataUtilityEntry Entry);

} // namespace vcc

#endif // VGLC_VCC_INTERFACE_VCCENTRYTABLE_H
