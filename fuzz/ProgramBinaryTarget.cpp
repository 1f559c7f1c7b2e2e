//===- ProgramBinaryTarget.cpp - Fuzz target: the program-binary loader ---===//
//
// The bytes go to VGLCLoadProgramBinary twice: as they are, and resealed
// (their size, the build's version hash and a checksum that matches), so that
// mutations reach the section, chain and record checks behind the header's.
// A refused binary must leave only the info log with its failure line; an
// accepted one a result that releases completely. No client block may stay
// behind, nor a handle in the client-handle table.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "FuzzClient.h"
#include "FuzzTargets.h"

#include "gl_core/IRShaderBinary.h"

#include "llvm/VGPU/ClientHandles.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <cstring>
#include <memory>
#include <string>

using namespace vglc_fuzz;

namespace {

bool onlyLog(const VGLC_LINKPROGRAM_RESULT &R) {
  VGLC_LINKPROGRAM_RESULT Copy = R;
  Copy.infoLog = nullptr;
  static const VGLC_LINKPROGRAM_RESULT Zero{};
  return std::memcmp(&Copy, &Zero, sizeof(Copy)) == 0;
}

void loadOnce(const uint8_t *Bytes, uint32_t Size) {
  FuzzClient Client;
  Client.setPlainFreeTakesAnyKind(true);
  void *Ctx = VGLCCreateContext(&Client.interface());
  if (!Ctx)
    fail("program_binary", "no context");
  size_t Before = Client.liveBlocks();
  const unsigned Handles = vgpu::liveClientBlocks();
  VGLC_LINKPROGRAM_RESULT Result{};
  unsigned RC;
  try {
    RC = VGLCLoadProgramBinary(Ctx, const_cast<uint8_t *>(Bytes), Size,
                               &Result);
  } catch (const vgpu::FatalError &E) {
    fail("program_binary", std::string("fatal error: ") + E.what());
  }
  if (RC != 0 && !onlyLog(Result))
    fail("program_binary", "a refused binary left records behind");
  if (RC != 0 && (!Result.infoLog ||
                  !std::strstr(VGLCInfoLogText(Result.infoLog),
                               "Load program binary failed")))
    fail("program_binary", "a refused binary without its info-log line");
  VGLC_METADATA_FREE Release = Client.releaseRecord();
  freeVGLCLinkResult(&Release, Result);
  Client.expectLiveBlocks("program_binary", Before);
  if (vgpu::liveClientBlocks() != Handles)
    fail("program_binary", "a released result left a client handle behind");
  VGLCDestroyContext(Ctx);
  Client.expectLiveBlocks("program_binary", 0);
}

} // namespace

int vglc_fuzz::runProgramBinaryLoader(const uint8_t *Data, size_t Size) {
  loadAsGivenAndResealed(Data, Size, loadOnce);
  return 0;
}
