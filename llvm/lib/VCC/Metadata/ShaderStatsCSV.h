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

// The field a column other than the name shows, for the record's flag byte
// (byte 4 * NumStatsFields) in place of a field index.
constexpr uint32_t ShaderStatsFlagByteColumn = 0xFFFFFFFEu;
// Column I + 1 (after the name): its name and field; false past the last.
bool shaderStatsCSVColumn(uint32_t I, const char *&Name, uint32_t &Field);

void writeShaderStatsCSVHeader(llvm::raw_ostream &OS, bool Newline);
// Name may be null (the empty name).
void writeShaderStatsCSVRow(const StaticOBJStats &Stats, llvm::raw_ostream &OS,
                            const char *Name, size_t NameLength,
                            bool Newline);

} // namespace vcc

#endif // VGLC_VCC_METADATA_SHADERSTATSCSV_H
