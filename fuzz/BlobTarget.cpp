//===- BlobTarget.cpp - Fuzz target: the syntax-tree blob reader ---------===//
//
// The bytes are read as a syntax-tree blob and the rebuilt tree is dumped.
// A malformed blob is a fatal error of the request by design; anything else
// (a read outside the blob, a crash, a hang) is a finding.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "FuzzTargets.h"

#include "gl_parser/CodeGen/AST_Printer.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "gl_parser/MachineIndependent/TreeDump.h"

#include "llvm/VGPU/VGPUAssert.h"

#include <cstring>
#include <memory>

using namespace vglc_fuzz;

int vglc_fuzz::runSyntaxTreeBlobReader(const uint8_t *Data, size_t Size) {
  if (Size > UINT32_MAX)
    return 0;
  std::unique_ptr<uint8_t[]> Bytes(new uint8_t[Size ? Size : 1]);
  if (Size)
    std::memcpy(Bytes.get(), Data, Size);
  createThreadPool();
  {
    // The reader's own dump echoes to standard output; the same dump is
    // made here into the sinks alone.
    AST_Printer Reader(nullptr, "fuzz", nullptr);
    try {
      std::unique_ptr<TAstBlobShader> Shader =
          Reader.readShader(Bytes.get(), uint32_t(Size));
      if (Shader && Shader->Root) {
        TInfoSinkPair Sinks;
        dumpTree(Sinks, Shader->Root);
      }
    } catch (const vgpu::FatalError &) {
      // Refused.
    }
  }
  destroyThreadPool();
  return 0;
}
