//===- IRBinaryTarget.cpp - Fuzz target: the IR-shader binary loader -----===//
//
// The bytes go to the load request of the interface (VGLCLoadShaderBinary)
// twice: as they are, and resealed (their size, the build's version hash and
// a checksum that matches), so that mutations reach the section checks behind
// the header's. The loader must refuse (with its info-log line) or accept
// without reading outside the binary, and either way leave no client block
// behind once the record or log it built has been released.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "FuzzClient.h"
#include "FuzzTargets.h"

#include "gl_core/IRShaderBinary.h"

#include "llvm/VGPU/VGPUAssert.h"

#include <cstring>
#include <memory>
#include <string>

using namespace vglc_fuzz;

namespace {

void loadOnce(const uint8_t *Bytes, uint32_t Size) {
  FuzzClient Client;
  Client.setPlainFreeTakesAnyKind(true);
  void *Ctx = VGLCCreateContext(&Client.interface());
  if (!Ctx)
    fail("ir_binary", "no context");
  size_t Before = Client.liveBlocks();
  VGLC_COMPILETOIR_RESULT Result{};
  unsigned RC;
  try {
    RC = VGLCLoadShaderBinary(Ctx, const_cast<uint8_t *>(Bytes), Size, nullptr,
                              0, &Result);
  } catch (const vgpu::FatalError &E) {
    fail("ir_binary", std::string("fatal error: ") + E.what());
  }
  if (RC != 0 && Result.irShader)
    fail("ir_binary", "a refused binary left a record behind");
  if (RC != 0 && (!Result.infoLog ||
                  std::strcmp(VGLCInfoLogText(Result.infoLog),
                              "Load shader binary failed\n") != 0))
    fail("ir_binary", "a refused binary without its info-log line");
  if (RC == 0 && (!Result.irShader || Result.infoLog))
    fail("ir_binary", "an accepted binary without a record, or with a log");
  VGLC_METADATA_FREE Release = Client.releaseRecord();
  if (Result.irShader)
    freeVGLCMetaDataIRShader(&Release, Result.irShader);
  if (Result.infoLog)
    freeVGLCMetaDataInfoLog(&Release, Result.infoLog);
  Client.expectLiveBlocks("ir_binary", Before);
  VGLCDestroyContext(Ctx);
  Client.expectLiveBlocks("ir_binary", 0);
}

} // namespace

int vglc_fuzz::runIRShaderBinaryLoader(const uint8_t *Data, size_t Size) {
  loadAsGivenAndResealed(Data, Size, loadOnce);
  return 0;
}
