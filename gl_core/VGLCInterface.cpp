//===- VGLCInterface.cpp - Exported compiler interface -------------------===//
//
// The functions the driver calls: the version pair, context creation and
// destruction, the option parser and one thin wrapper per request kind. Each
// wrapper enters the context through the thread guard, runs one Context
// method and leaves again.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/InterfaceState.h"
#include "vglc/vglc.h"

#include "llvm/Support/Mutex.h"
#include "llvm/Support/Threading.h"

#include <cstdlib>

namespace {

// The first-use mutex, created when the library is loaded.
llvm::sys::SmartMutex<true> &firstUseMutex() {
  static llvm::sys::SmartMutex<true> M;
  return M;
}
// Make sure it exists before any thread can race to create it.
struct FirstUseMutexInit {
  FirstUseMutexInit() { (void)firstUseMutex(); }
} TheFirstUseMutexInit;

// LLVM 19 is always thread-safe and has no switch; the interface keeps its
// own mode flag so that start-up and exit follow the same steps.
bool MultithreadedMode = false;

void stopMultithreadedAtExit() {
  llvm::sys::SmartScopedLock<true> Lock(firstUseMutex());
  if (MultithreadedMode)
    MultithreadedMode = false;
}

} // namespace

namespace vglc {

void enterMultithreadedMode() {
  llvm::sys::SmartScopedLock<true> Lock(firstUseMutex());
  if (!MultithreadedMode && llvm::llvm_is_multithreaded()) {
    MultithreadedMode = true;
    std::atexit(stopMultithreadedAtExit);
  }
}

bool isMultithreadedMode() {
  llvm::sys::SmartScopedLock<true> Lock(firstUseMutex());
  return MultithreadedMode;
}

} // namespace vglc

VGLC_API unsigned int VGLCGetCompilerVersion(unsigned int &major,
                                             unsigned int &minor) {
  major = vglc::CompilerVersionMajor;
  minor = vglc::CompilerVersionMinor;
  return 0;
}

VGLC_API unsigned int VGLCCompilerVersionCheck(unsigned int major,
                                               unsigned int minor) {
  if (major != vglc::CompilerVersionMajor)
    return 3;
  if (minor != vglc::CompilerVersionMinor)
    return 2;
  return 0;
}

VGLC_API void *VGLCResolveClientHandle(uint32_t handle) {
  return vgpu::resolveClientBlock(handle);
}

VGLC_API const char *symbolTypeStr[20] = {
    "Input",          "Output",           "UniformBlock",
    "Uniform",        "Sampler",          "NamedConstant",
    "Image",          "AtomicCounter",    "BufferBlock",
    "UniformSubElement", "BufferSubElement", "UniformBlockArray",
    "BufferBlockArray", "PatchInput",     "PatchOutput",
    "BuiltInInput",   "BuiltInOutput",    "SubElementInput",
    "SubElementOutput", "Unknown"};

VGLC_API const char *symbolPrecisonStr[4] = {"Low", "Medium", "High",
                                             "Unknown"};

// Context creation and the request entries. The context itself arrives with
// the compiler context; until then creation checks its input and refuses.
VGLC_API void *VGLCCreateContext(VGLC_CLIENT_INTERFACE *client) {
  vglc::enterMultithreadedMode();
  if (!client || !client->allocKind || !client->alloc || !client->callback7 ||
      !client->callback8 || !client->callback9 || !client->free ||
      !client->callback11 || !client->callback12 || !client->print ||
      !client->query)
    return nullptr;
  return nullptr;
}

VGLC_API void VGLCDestroyContext(void *context) {}

VGLC_API unsigned int VGLCParseLLVMCompileOption(void *, int, char **) {
  return 1;
}
VGLC_API unsigned int VGLCCompileToIRShader(void *, VGLC_SRCSHADER *,
                                            VGLC_COMPILETOIR_RESULT *) {
  return 1;
}
VGLC_API unsigned int VGLCLinkProgram(void *, unsigned int,
                                      VGLC_SRCSHADER_IRSHADER **,
                                      VGLC_LINKPROGRAM_DATA *,
                                      VGLC_LINKPROGRAM_RESULT *) {
  return 1;
}
VGLC_API unsigned int VGLCPatchShader(void *, VGLC_PATCHSHADER_INPUT *,
                                      VGLC_PATCHSHADER_RESULT *) {
  return 1;
}
VGLC_API unsigned int VGLCLoadProgramBinary(void *, void *, unsigned int,
                                            VGLC_LINKPROGRAM_RESULT *) {
  return 1;
}
VGLC_API unsigned int VGLCLoadShaderBinary(void *, void *, unsigned int, void *,
                                           unsigned int,
                                           VGLC_COMPILETOIR_RESULT *) {
  return 1;
}
VGLC_API unsigned int VGLCValidateProgram(void *, unsigned int,
                                          const VGLC_LINKPROGRAM_RESULT **,
                                          VGLC_VALIDATEPROGRAM_RESULT *) {
  return 1;
}
VGLC_API unsigned int VGLCDisassembleHwShader(void *, E_VGLC_ASICFAMILIY,
                                              void *, unsigned int,
                                              unsigned int,
                                              VGLC_DISASM_PRINT_FN) {
  return 1;
}
