//===- VGLCInterface.cpp - Exported compiler interface -------------------===//
//
// The functions the driver calls: the version pair, context creation and
// destruction, the option parser and one thin wrapper per request kind. Each
// wrapper enters the context through the thread guard, runs one Context
// method and leaves again.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_core/ErrorRecoveryGuard.h"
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

// clang-format off
VGLC_API const char *symbolTypeStr[20] = {
    "Input",          "Output",           "UniformBlock",
    "Uniform",        "Sampler",          "NamedConstant",
    "Image",          "AtomicCounter",    "BufferBlock",
    "UniformSubElement", "BufferSubElement", "UniformBlockArray",
    "BufferBlockArray", "PatchInput",     "PatchOutput",
    "BuiltInInput",   "BuiltInOutput",    "SubElementInput",
    "SubElementOutput", "Unknown"};
// clang-format on

VGLC_API const char *symbolPrecisonStr[4] = {"Low", "Medium", "High",
                                             "Unknown"};

VGLC_API void *VGLCCreateContext(VGLC_CLIENT_INTERFACE *client) {
  vglc::enterMultithreadedMode();
  vglc::installFatalErrorHandlers();
  if (!client || !client->allocKind || !client->alloc || !client->callback7 ||
      !client->callback8 || !client->callback9 || !client->free ||
      !client->callback11 || !client->callback12 || !client->print ||
      !client->query)
    return nullptr;
  void *Memory = client->alloc(client->clientHandle,
                               static_cast<uint32_t>(sizeof(vglc::Context)));
  if (!Memory)
    return nullptr;
  if (vglc::Context *Ctx = vglc::Context::create(Memory, *client))
    return Ctx;
  client->free(client->clientHandle, Memory);
  return nullptr;
}

VGLC_API void VGLCDestroyContext(void *context) {
  if (!context)
    return;
  auto *Ctx = static_cast<vglc::Context *>(context);
  Ctx->teardown();
  VGLC_FREE_FN Free = Ctx->getFreeCallback();
  void *Handle = Ctx->getClientHandle();
  Ctx->~Context();
  Free(Handle, context);
}

namespace {

// Enters the context, runs one request method and leaves again; a refused
// entry returns 1 without running it.
template <typename Method>
unsigned runGuarded(void *Context, bool Recycle, Method &&Run) {
  auto *Ctx = static_cast<vglc::Context *>(Context);
  vglc::ContextGuard Guard;
  if (Ctx->enter(Guard) != 0)
    return 1;
  unsigned Result = Run(*Ctx);
  vglc::Context::leave(Guard, Recycle);
  return Result;
}

} // namespace

VGLC_API unsigned int VGLCParseLLVMCompileOption(void *context, int argc,
                                                 char **argv) {
  return runGuarded(context, false, [&](vglc::Context &Ctx) {
    return Ctx.parseLLVMCompileOption(argc, argv);
  });
}

VGLC_API unsigned int VGLCCompileToIRShader(void *context,
                                            VGLC_SRCSHADER *source,
                                            VGLC_COMPILETOIR_RESULT *result) {
  return runGuarded(context, false, [&](vglc::Context &Ctx) {
    return Ctx.compileToIRShader(source, result);
  });
}

VGLC_API unsigned int VGLCLinkProgram(void *context, unsigned int count,
                                      VGLC_SRCSHADER_IRSHADER **shaders,
                                      VGLC_LINKPROGRAM_DATA *data,
                                      VGLC_LINKPROGRAM_RESULT *result) {
  return runGuarded(context, true, [&](vglc::Context &Ctx) {
    return Ctx.linkProgram(count, shaders, data, result);
  });
}

VGLC_API unsigned int VGLCPatchShader(void *context,
                                      VGLC_PATCHSHADER_INPUT *input,
                                      VGLC_PATCHSHADER_RESULT *result) {
  return runGuarded(context, false, [&](vglc::Context &Ctx) {
    return Ctx.patchShader(input, result);
  });
}

VGLC_API unsigned int VGLCLoadProgramBinary(void *context, void *binary,
                                            unsigned int size,
                                            VGLC_LINKPROGRAM_RESULT *result) {
  return runGuarded(context, false, [&](vglc::Context &Ctx) {
    return Ctx.loadProgramBinary(binary, size, result);
  });
}

VGLC_API unsigned int VGLCLoadShaderBinary(void *context, void *binary,
                                           unsigned int size,
                                           void *secondBuffer,
                                           unsigned int secondSize,
                                           VGLC_COMPILETOIR_RESULT *result) {
  return runGuarded(context, false, [&](vglc::Context &Ctx) {
    return Ctx.loadShaderBinary(binary, size, secondBuffer, secondSize, result);
  });
}

VGLC_API unsigned int
VGLCValidateProgram(void *context, unsigned int count,
                    const VGLC_LINKPROGRAM_RESULT **programs,
                    VGLC_VALIDATEPROGRAM_RESULT *result) {
  return runGuarded(context, false, [&](vglc::Context &Ctx) {
    return Ctx.validateProgram(count, programs, result);
  });
}

VGLC_API unsigned int VGLCDisassembleHwShader(void *context,
                                              E_VGLC_ASICFAMILIY family,
                                              void *hwShader, unsigned int size,
                                              unsigned int index,
                                              VGLC_DISASM_PRINT_FN print) {
  return runGuarded(context, false, [&](vglc::Context &Ctx) {
    return Ctx.disassembleHwShader(family, hwShader, size, index, print);
  });
}
