//===- ShaderReport.h - Report of one compiled object -----------*- C++ -*-===//
//
// The dcb, asm and asmstats elements of a GPU object, each carrying the
// shader's result name ("BINNING" before the stage name of a binning
// shader).
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_LIB_DISASSEMBLER_SHADERREPORT_H
#define VGLC_LIB_DISASSEMBLER_SHADERREPORT_H

namespace llvm {
class raw_ostream;
}

namespace vcc {

struct MetadataObjectRecord;

// Writes nothing for a null object, one without a header or one whose
// shader-information section is missing or ambiguous.
void writeShaderReport(llvm::raw_ostream &OS,
                       const MetadataObjectRecord *Object);

} // namespace vcc

#endif // VGLC_LIB_DISASSEMBLER_SHADERREPORT_H
