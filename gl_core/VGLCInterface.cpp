//===- VGLCInterface.cpp - Exported compiler interface -------------------===//
//
// The functions the driver calls: the version pair, context creation and
// destruction, the option parser and one thin wrapper per request kind. Each
// wrapper refuses a handle that is not a live context, enters the context
// through the thread guard, refuses null records, runs one Context method
// and leaves again.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_core/ErrorRecoveryGuard.h"
#include "gl_core/InterfaceState.h"
#include "gl_core/LivePointerSet.h"
#include "vglc/vglc.h"

#include "llvm/Support/Mutex.h"
#include "llvm/Support/Threading.h"
#include "llvm/VGPU/ClientMessages.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

// The contexts made by VGLCCreateContext and not yet destroyed. A handle
// outside the set (never made, or destroyed already) is refused before
// anything is read through it.
vglc::LivePointerSet &liveContexts() {
  static auto *L = new vglc::LivePointerSet; // outlives static destructors
  return *L;
}

bool isLiveContext(const void *Handle) {
  return liveContexts().contains(Handle);
}

// A refusal of an entry that has no live context to print through: it goes
// to the thread's client when the call comes from inside a request.
void refuseHandle(const char *Entry, const void *Handle) {
  std::string Line = Entry;
  Line += Handle ? ": refused: the context handle is not a live context "
                   "(never created, or destroyed already)\n"
                 : ": refused: null context handle\n";
  vgpu::printToClient(Line.c_str());
}

// The first of the ten required callbacks that the interface leaves null,
// named by its field and word; null when all are set.
const char *missingCallback(const VGLC_CLIENT_INTERFACE &C) {
  const std::pair<bool, const char *> Callbacks[] = {
      {C.allocKind != nullptr, "allocKind (word 5)"},
      {C.alloc != nullptr, "alloc (word 6)"},
      {C.callback7 != nullptr, "callback7 (word 7)"},
      {C.callback8 != nullptr, "callback8 (word 8)"},
      {C.callback9 != nullptr, "callback9 (word 9)"},
      {C.free != nullptr, "free (word 10)"},
      {C.callback11 != nullptr, "callback11 (word 11)"},
      {C.callback12 != nullptr, "callback12 (word 12)"},
      {C.print != nullptr, "print (word 13)"},
      {C.query != nullptr, "query (word 14)"},
  };
  for (const auto &[Set, Name] : Callbacks)
    if (!Set)
      return Name;
  return nullptr;
}

void printLine(VGLC_PRINT_FN Print, void *Handle, const std::string &Line) {
  if (!Print)
    return;
  try {
    Print(Handle, (Line + "\n").c_str());
  } catch (...) {
  }
}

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

// The GPU family codes the compiler's rules know.
constexpr int32_t FirstFamily = 0, LastFamily = 4;

VGLC_API void *VGLCCreateContext(VGLC_CLIENT_INTERFACE *client) {
  vglc::enterMultithreadedMode();
  vglc::installFatalErrorHandlers();
  if (!client)
    return nullptr;
  VGLC_PRINT_FN Print = client->print;
  void *Handle = client->clientHandle;
  if (const char *Missing = missingCallback(*client)) {
    printLine(
        Print, Handle,
        std::string("VGLCCreateContext: the client interface lacks its ") +
            Missing + " callback; no context made");
    return nullptr;
  }
  if (client->family < FirstFamily || client->family > LastFamily) {
    printLine(Print, Handle,
              "VGLCCreateContext: unknown GPU family code " +
                  std::to_string(client->family) +
                  " (known: " + std::to_string(FirstFamily) + " to " +
                  std::to_string(LastFamily) + "); no context made");
    return nullptr;
  }
  if (!vgpu::findChipModel(client->chipId)) {
    char Line[160];
    std::snprintf(Line, sizeof(Line),
                  "VGLCCreateContext: unknown chip identifier 0x%08" PRIx32
                  " (no GPU model has it); no context made",
                  client->chipId);
    printLine(Print, Handle, Line);
    return nullptr;
  }
  void *Memory = nullptr;
  try {
    Memory = client->alloc(Handle, static_cast<uint32_t>(sizeof(vglc::Context)));
  } catch (...) {
    // An allocation callback that throws refuses the block.
  }
  if (!Memory) {
    printLine(Print, Handle,
              "VGLCCreateContext: the client could not allocate the context (" +
                  std::to_string(sizeof(vglc::Context)) +
                  " bytes); no context made");
    return nullptr;
  }
  if (vglc::Context *Ctx = vglc::Context::create(Memory, *client)) {
    liveContexts().insert(Ctx);
    return Ctx;
  }
  try {
    client->free(Handle, Memory);
  } catch (...) {
  }
  printLine(Print, Handle,
            "VGLCCreateContext: the context could not be set up for this "
            "chip; no context made");
  return nullptr;
}

VGLC_API void VGLCDestroyContext(void *context) {
  if (!context)
    return;
  auto *Ctx = static_cast<vglc::Context *>(context);
  if (!isLiveContext(context)) {
    refuseHandle("VGLCDestroyContext", context);
    return;
  }
  // Destroying the context a request is running in (from one of its
  // callbacks) would pull the request's state from under it.
  if (Ctx->isBusy()) {
    Ctx->print("VGLCDestroyContext: refused: a request is running in the "
               "context\n");
    return;
  }
  // Of two threads destroying the same context at once, one does it.
  if (!liveContexts().erase(context))
    return;
  Ctx->teardown();
  VGLC_FREE_FN Free = Ctx->getFreeCallback();
  void *Handle = Ctx->getClientHandle();
  Ctx->~Context();
  try {
    Free(Handle, context);
  } catch (...) {
    // The context is gone whatever the callback does.
  }
}

namespace {

// Checks the handle, enters the context, checks the request's records and
// runs one request method, then leaves again. A handle that is not live
// returns 1 at once; a refused entry returns 1 without running the method;
// Check gives the reason to refuse the records (printed as "Entry: refused:
// reason"), or null when they are fine. Nothing is read through the records
// before Check has passed them. An exception that a client callback throws
// past the method ends the request with TrapCode, as a fatal error would:
// the context and the thread leave as after any failed request.
template <typename Checker, typename Method>
unsigned runGuarded(const char *Entry, void *Context, bool Recycle,
                    unsigned TrapCode, Checker &&Check, Method &&Run) {
  if (!isLiveContext(Context)) {
    refuseHandle(Entry, Context);
    return 1;
  }
  auto *Ctx = static_cast<vglc::Context *>(Context);
  vglc::ContextGuard Guard;
  if (Ctx->enter(Guard) != 0)
    return 1;
  unsigned Result = 1;
  try {
    std::string Refusal = Check();
    if (!Refusal.empty())
      Ctx->print(
          (std::string(Entry) + ": refused: " + Refusal + "\n").c_str());
    else
      Result = Run(*Ctx);
  } catch (...) {
    Ctx->spoilLLVMContext();
    Result = TrapCode;
  }
  vglc::Context::leave(Guard, Recycle);
  return Result;
}

std::string noRecords() { return std::string(); }

} // namespace

// The option parser takes any vector: null elements and a null vector are
// skipped.
VGLC_API unsigned int VGLCParseLLVMCompileOption(void *context, int argc,
                                                 char **argv) {
  return runGuarded("VGLCParseLLVMCompileOption", context, false, 1, noRecords,
                    [&](vglc::Context &Ctx) {
                      return Ctx.parseLLVMCompileOption(argc, argv);
                    });
}

VGLC_API unsigned int VGLCCompileToIRShader(void *context,
                                            VGLC_SRCSHADER *source,
                                            VGLC_COMPILETOIR_RESULT *result) {
  auto Check = [&]() -> std::string {
    if (!source)
      return "null request record";
    if (!result)
      return "null result record";
    if (source->stage > VGLC_STAGE_COMPUTE)
      return "unknown stage " + std::to_string(source->stage) +
             " (stages are 0 to 5)";
    if (!source->source)
      return "the request has no source";
    return noRecords();
  };
  return runGuarded("VGLCCompileToIRShader", context, false, 2, Check,
                    [&](vglc::Context &Ctx) {
                      return Ctx.compileToIRShader(source, result);
                    });
}

VGLC_API unsigned int VGLCLinkProgram(void *context, unsigned int count,
                                      VGLC_SRCSHADER_IRSHADER **shaders,
                                      VGLC_LINKPROGRAM_DATA *data,
                                      VGLC_LINKPROGRAM_RESULT *result) {
  auto Check = [&]() -> std::string {
    if (count > 0 && !shaders)
      return "null shader list";
    for (unsigned I = 0; I < count; ++I)
      if (!shaders[I])
        return "shader " + std::to_string(I) + " of the list is null";
    if (!data)
      return "null request record";
    if (!result)
      return "null result record";
    if (count == 0)
      return "no shaders to link";
    for (unsigned I = 0; I < count; ++I) {
      const VGLC_METADATA_IRSHADER *IR = shaders[I]->irShader;
      if (!IR)
        return "shader " + std::to_string(I) + " has no IR shader";
      if (IR->stage > VGLC_STAGE_COMPUTE)
        return "shader " + std::to_string(I) + " has no known stage";
    }
    return noRecords();
  };
  return runGuarded("VGLCLinkProgram", context, true, 4, Check,
                    [&](vglc::Context &Ctx) {
                      return Ctx.linkProgram(count, shaders, data, result);
                    });
}

VGLC_API unsigned int VGLCPatchShader(void *context,
                                      VGLC_PATCHSHADER_INPUT *input,
                                      VGLC_PATCHSHADER_RESULT *result) {
  auto Check = [&]() -> std::string {
    if (!input)
      return "null request record";
    if (!result)
      return "null result record";
    return noRecords();
  };
  return runGuarded("VGLCPatchShader", context, false, 16, Check,
                    [&](vglc::Context &Ctx) {
                      return Ctx.patchShader(input, result);
                    });
}

VGLC_API unsigned int VGLCLoadProgramBinary(void *context, void *binary,
                                            unsigned int size,
                                            VGLC_LINKPROGRAM_RESULT *result) {
  auto Check = [&]() -> std::string {
    if (!binary)
      return "null binary";
    if (!result)
      return "null result record";
    return noRecords();
  };
  return runGuarded("VGLCLoadProgramBinary", context, false, 1, Check,
                    [&](vglc::Context &Ctx) {
                      return Ctx.loadProgramBinary(binary, size, result);
                    });
}

VGLC_API unsigned int VGLCLoadShaderBinary(void *context, void *binary,
                                           unsigned int size,
                                           void *secondBuffer,
                                           unsigned int secondSize,
                                           VGLC_COMPILETOIR_RESULT *result) {
  auto Check = [&]() -> std::string {
    if (!binary)
      return "null binary";
    if (secondSize > 0 && !secondBuffer)
      return "null second buffer of " + std::to_string(secondSize) + " bytes";
    if (!result)
      return "null result record";
    return noRecords();
  };
  return runGuarded("VGLCLoadShaderBinary", context, false, 1, Check,
                    [&](vglc::Context &Ctx) {
                      return Ctx.loadShaderBinary(binary, size, secondBuffer,
                                                  secondSize, result);
                    });
}

VGLC_API unsigned int
VGLCValidateProgram(void *context, unsigned int count,
                    const VGLC_LINKPROGRAM_RESULT **programs,
                    VGLC_VALIDATEPROGRAM_RESULT *result) {
  auto Check = [&]() -> std::string {
    if (count > 0 && !programs)
      return "null program list";
    for (unsigned I = 0; I < count; ++I)
      if (!programs[I])
        return "program " + std::to_string(I) + " of the list is null";
    if (!result)
      return "null result record";
    return noRecords();
  };
  return runGuarded("VGLCValidateProgram", context, false, 8, Check,
                    [&](vglc::Context &Ctx) {
                      return Ctx.validateProgram(count, programs, result);
                    });
}

VGLC_API unsigned int VGLCDisassembleHwShader(void *context,
                                              E_VGLC_ASICFAMILIY family,
                                              void *hwShader, unsigned int size,
                                              unsigned int index,
                                              VGLC_DISASM_PRINT_FN print) {
  auto Check = [&]() -> std::string {
    if (!hwShader)
      return "null hardware shader";
    if (!print)
      return "null print callback";
    return noRecords();
  };
  return runGuarded("VGLCDisassembleHwShader", context, false, 1, Check,
                    [&](vglc::Context &Ctx) {
                      return Ctx.disassembleHwShader(family, hwShader, size,
                                                     index, print);
                    });
}
