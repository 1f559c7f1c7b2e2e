//===- LinkResultChecks.h - Checks of a finished link result ----*- C++ -*-===//
//
// The hardware-shader records of a link result against the metadata the
// backend produced for them, and the vertex inputs of a vertex shader lined
// up with those of its binning variant. Metadata trees are read through the
// checked block reads, bounded by the size their allocation record gives.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_LINKRESULTCHECKS_H
#define GL_CORE_LINKRESULTCHECKS_H

#include "vglc/vglc.h"

#include <cstdint>

namespace vglc {

class Context;

// Offsets in the root record of a hardware shader's metadata tree.
enum : uint32_t {
  HWRootMetadataSize = 4,
  HWRootShaderType = 28,
  HWRootShaderFlags = 32,
  HWRootCBufferUsage = 76,
  HWRootStaticSize = 304,
  HWVertexInputSymbols = 348,
  HWFragmentOutputSymbols = 428,
  HWGenericSymbolSize = 36,
  HWGenericSymbolVirtualRegister = 24,
};

// 0 when every record agrees with its metadata; 4 otherwise (a record or
// tree that cannot be read counts as disagreeing).
uint32_t validateLinkResult(const VGLC_LINKPROGRAM_RESULT *Result);

// Puts the vertex inputs that the binning variant reads first and sets the
// vertex shader's used-input count to the binning variant's.
void alignBinningVertexInputs(uint32_t *VertexRoot, const uint32_t *BinningRoot);

// Releases the result's records, buffers and metadata through the
// context's free callback, keeping only the info log.
void releaseLinkResultRecords(Context &Ctx, VGLC_LINKPROGRAM_RESULT &Result);

} // namespace vglc

#endif // GL_CORE_LINKRESULTCHECKS_H
