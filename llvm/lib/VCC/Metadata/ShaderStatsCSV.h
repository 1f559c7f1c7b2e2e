//===- ShaderStatsCSV.h - Statistics as comma-separated values --*- C++ -*-===//
//
// One header line of 274 column names and one value line per statistics
// record: the name text, then 273 fields of the record in unsigned decimal.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_METADATA_SHADERSTATSCSV_H
#define VGLC_VCC_METADATA_SHADERSTATSCSV_H

#include <cstddef>
#include <cstdint>

namespace llvm {
class raw_ostream;
}

namespace vcc {

struct StaticOBJStats;

constexpr uint32_t NumShaderStatsCSVColumns = 274;

void writeShaderStatsCSVHeader(llvm::raw_ostream &OS, bool Newline);
// Name may be null (the empty name).
void writeShaderStatsCSVRow(const StaticOBJStats &Stats, llvm::raw_ostream &OS,
                            const char *Name, size_t NameLength,
                            bool Newline);

} // namespace vcc

#endif // VGLC_VCC_METADATA_SHADERSTATSCSV_H
