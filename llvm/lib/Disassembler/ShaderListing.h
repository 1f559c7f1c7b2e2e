//===- ShaderListing.h - One text line per instruction ----------*- C++ -*-===//
//
// A listing line is "%3d[%08x_%08x] " (index, high word, low word) followed
// by the instruction's text. The buffer holds two 32-bit words per
// instruction, low word first; its size is in bytes and a remainder of 1 to
// 7 bytes is ignored.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_LIB_DISASSEMBLER_SHADERLISTING_H
#define VGLC_LIB_DISASSEMBLER_SHADERLISTING_H

#include <cstdint>
#include <string>

namespace llvm {
class raw_ostream;
}

namespace vcc {

struct MetadataToolContext;
struct StaticOBJStats;

// The prefix of line Index.
std::string formatListingPrefix(uint32_t Index, uint32_t Hi, uint32_t Lo);

// Hands every line (no newline) to the context's print callback, in index
// order. 5 when the context has no callback (nothing is printed), else 0.
uint32_t printShaderListing(const MetadataToolContext *Context,
                            const uint32_t *Words, uint32_t SizeInBytes,
                            uint32_t GenerationCode);

// Writes every line and "\n" to OS. Always 0.
uint32_t printShaderListingToStream(llvm::raw_ostream &OS,
                                    const uint32_t *Words,
                                    uint32_t SizeInBytes,
                                    uint32_t GenerationCode);

// The same, adding every listed instruction to Stats (when not null) with
// the loop weights of detectShaderLoops.
uint32_t printShaderListing(const MetadataToolContext *Context,
                            const uint32_t *Words, uint32_t SizeInBytes,
                            StaticOBJStats *Stats, uint32_t GenerationCode);
uint32_t printShaderListingToStream(llvm::raw_ostream &OS,
                                    const uint32_t *Words,
                                    uint32_t SizeInBytes,
                                    StaticOBJStats *Stats,
                                    uint32_t GenerationCode);

} // namespace vcc

#endif // VGLC_LIB_DISASSEMBLER_SHADERLISTING_H
