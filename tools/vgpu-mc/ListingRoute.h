//===- ListingRoute.h - Disassembler lines back to instruction words -*- C++ -*-===//
#ifndef VGPU_MC_LISTINGROUTE_H
#define VGPU_MC_LISTINGROUTE_H

#include <cstdint>
#include <string>

namespace llvm {
class raw_ostream;

struct VGPUListingRequest {
  std::string InputFile, PairsFile, TripleName, CPU;
  bool Encode = false, HaveChip = false;
  uint32_t ChipID = 0;
  raw_ostream &Out;
  // The count of inexpressible lines on stderr names the file (one of
  // several inputs).
  bool NameFile = false;
};

// Reads the disassembler lines of InputFile and writes one line per input
// line to Out: the printer's text, or with Encode the word "hi_lo", or
// "line N: not expressible: REASON". 1 on any other failure (reported on
// stderr as file:line:col). The words of the scratch functions are kept
// for the process: a later listing with the same instruction reuses them.
int runListingRoute(const VGPUListingRequest &Req);

} // namespace llvm

#endif // VGPU_MC_LISTINGROUTE_H
