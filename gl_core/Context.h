//===- Context.h - The per-client compiler context --------------*- C++ -*-===//
//
// A Context is built in client memory from a VGLC_CLIENT_INTERFACE when the
// driver creates a compiler context, and is the opaque handle of every later
// interface call. It keeps the client's callbacks, the chip identity with its
// target triples, the device limits and extension settings the client
// reports through its query callback, and the long-lived objects of the
// context (its LLVM context among them).
//
// Fields keep the order of the driver ABI. The 32-bit layout is 704 bytes;
// on a 64-bit host the callback and object pointers are eight bytes wide and
// the target features are a record of their own, so the object is larger
// (800 bytes on x86-64 and AArch64). The client is asked for sizeof(Context)
// bytes through its plain allocate callback.
//
// Entering a context (enter/leave) admits one thread at a time and makes the
// context the thread's current one; runRequest is a request's recovery point.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_CONTEXT_H
#define GL_CORE_CONTEXT_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "vglc/vglc.h"

#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/VGPU/ClientMessages.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace llvm {
class LLVMContext;
} // namespace llvm

class LLCLibTargetMachines;
namespace vcc {
class ShaderStatsMemo;
}
class TInfoSink;
class TParserObject;
class TPoolAllocator;

namespace vglc {

class Compiler;
class Context;
class GLPipelineCache;
class ModuleCache;

// Client query ids that are made again before a compile or a link.
constexpr uint32_t QueryMaxDrawBuffers = VGLC_QUERY_MAX_DRAW_BUFFERS;
constexpr uint32_t QueryMaxDualSourceDrawBuffersEXT =
    VGLC_QUERY_MAX_DUAL_SOURCE_DRAW_BUFFERS_EXT;

// Query record types.
enum QueryType : uint32_t {
  QueryBoolean = 1,
  QueryInteger = 2,
  QueryTriple = 3,
};

// The guard record of one interface call: the entered context (null when
// entry was refused).
struct ContextGuard {
  Context *Entered = nullptr;
};

// The messages of the thread guard (each printed with a newline).
extern const char *const MsgThreadReentering;
extern const char *const MsgMultipleThreadsEntering;
extern const char *const MsgExitingDifferentContext;
extern const char *const MsgMultipleThreadsEntered;

// Allocates a block handed to the client, with its memory kind; fills it
// with zeros when Zero is set. Null when the client's allocation fails.
void *clientAllocate(const Context &Ctx, uint32_t Kind, uint32_t Size,
                     uint32_t Zero);

// The Context the calling thread is inside (or creating, or tearing down).
Context *getCurrentContext();
void setCurrentContext(Context *Ctx);

class Context : public DeviceLimits<Context> {
public:
  // Copies the interface fields; initialize() does the rest of creation.
  explicit Context(const VGLC_CLIENT_INTERFACE &Client);
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;

  // Builds the context in Memory (from the client's plain allocate
  // callback). On failure the partly built context is torn down and null is
  // returned; Memory still belongs to the caller.
  static Context *create(void *Memory, const VGLC_CLIENT_INTERFACE &Client);

  // Releases everything the context owns; the caller then frees its memory.
  void teardown();

  // Thread guard. enter returns 0 when admitted, 1 when refused (with a
  // message through the print callback).
  unsigned enter(ContextGuard &Guard);
  static void leave(ContextGuard &Guard, bool Recycle);
  // A request ended by an exception outside its recovery point: its LLVM
  // context is replaced when it leaves.
  void spoilLLVMContext() { LLVMContextSpoiled = true; }

  // The recovery point of a request: runs Work and returns its code, or
  // TrapCode when a fatal error or an exception (from a client callback)
  // ended it. A trapped request's LLVM context is replaced when the request
  // leaves the context. An allocation that failed is written to Log as "out
  // of memory".
  unsigned runRequest(unsigned TrapCode, llvm::function_ref<unsigned()> Work,
                      TInfoSink *Log = nullptr);

  // Request methods. Option parsing holds the option lock exclusively;
  // every request that may read LLVM's options holds it shared while it runs
  // (OptionLockScope), and so do creation and teardown.
  unsigned parseLLVMCompileOption(int Argc, char **Argv);
  unsigned compileToIRShader(VGLC_SRCSHADER *Source,
                             VGLC_COMPILETOIR_RESULT *Result);
  // The compile of a SPIR-V stage that the linker runs again with the
  // program's specialization values and input attachments; codes as the
  // compile request's (2 when a fatal error was trapped).
  unsigned compileForLink(VGLC_SRCSHADER *Source,
                          VGLC_COMPILETOIR_RESULT *Result,
                          const std::map<uint32_t, uint32_t> *SpecValues,
                          const VGLC_INPUT_ATTACHMENT_INFO *Attachments);
  unsigned linkProgram(unsigned Count, VGLC_SRCSHADER_IRSHADER **Shaders,
                       VGLC_LINKPROGRAM_DATA *Data,
                       VGLC_LINKPROGRAM_RESULT *Result);
  unsigned patchShader(VGLC_PATCHSHADER_INPUT *Input,
                       VGLC_PATCHSHADER_RESULT *Result);
  unsigned loadProgramBinary(void *Binary, unsigned Size,
                             VGLC_LINKPROGRAM_RESULT *Result);
  unsigned loadShaderBinary(void *Binary, unsigned Size, void *SecondBuffer,
                            unsigned SecondSize,
                            VGLC_COMPILETOIR_RESULT *Result);
  unsigned validateProgram(unsigned Count,
                           const VGLC_LINKPROGRAM_RESULT **Programs,
                           VGLC_VALIDATEPROGRAM_RESULT *Result);
  unsigned disassembleHwShader(E_VGLC_ASICFAMILIY Family, void *HwShader,
                               unsigned Size, unsigned Index,
                               VGLC_DISASM_PRINT_FN Print);

  // Makes the compiler of a compile request: clears Result, pushes a mark
  // on the thread's pool, refreshes the draw-buffer limits and puts a
  // VGLCompiler (SPIR-V) or ESZCompiler into Holder.
  void createCompiler(VGLC_SRCSHADER *Request, VGLC_COMPILETOIR_RESULT *Result,
                      TInfoSink *InfoSink, std::unique_ptr<Compiler> &Holder,
                      bool IsSpirv);
  // Writes the info log held by Sink as an info-log record (kind 0) into
  // *Out; null when the sink is empty or the client fails.
  void writeInfoLogRecord(const TInfoSink &Sink,
                          VCC_METADATA_ORVANE_INFO_LOG **Out) const;

  // Debug dumps through the print callback.
  void dumpValue(const char *Name, int64_t Value) const;
  void dumpFlag(bool Flag, const char *Name) const;
  void dumpResourceLimits() const;
  void dumpCompileOptions(const VGLC_SHADER_OPTIONS *Options) const;
  void dumpSpirvWords(uint32_t Size, const void *Words) const;
  void dumpLinkOptions(const VGLC_LINKPROGRAM_DATA *Data) const;
  void dumpTransformFeedback(const VGLC_LINKPROGRAM_DATA *Data) const;
  void dumpSpecialization(const VGLC_SPECIALIZATION_INFO *Info) const;
  void dumpBindGroups(const VGLC_BIND_GROUP_INFO *Info) const;
  void dumpPatchingOptions(const VGLC_PATCHSHADER_INPUT *Input) const;

  // Client access.
  void *getClientHandle() const { return ClientHandle; }
  VGLC_ALLOC_KIND_FN getAllocKindCallback() const { return AllocKind; }
  VGLC_ALLOC_FN getAllocCallback() const { return Alloc; }
  VGLC_FREE_FN getFreeCallback() const { return Free; }
  // A print callback that throws loses its line and nothing else.
  void print(const char *Text) const;
  vgpu::ClientChannel getClientChannel() const { return {Print, ClientHandle}; }
  E_VGLC_ASICFAMILIY getFamily() const { return Family; }
  uint32_t getChipId() const { return ChipId; }
  uint32_t getChipRevision() const { return ChipRevision; }
  bool getClientFlag() const { return ClientFlag != 0; }

  vgpu::VGPUTargetFeatures &getTargetFeatures() { return TargetFeatures; }
  const char *getTargetTriple(bool Is64Bit) const {
    return Is64Bit ? TargetTriple64 : TargetTriple;
  }
  // One of the four data-layout strings (with their "X-" prefix; see
  // toLLVMDataLayout).
  const char *getDataLayout(bool Is64Bit, bool IsSPIRV) const;

  llvm::LLVMContext *getLLVMContext() const { return LLVMCtx; }
  ModuleCache *getModuleCache() const { return Cache; }
  // The optimisation pipelines kept for this context's requests.
  GLPipelineCache &pipelineCache();
  // The backend's target machines kept for this context's requests.
  LLCLibTargetMachines &targetMachines();
  // The statistics texts of the objects this context filled last.
  vcc::ShaderStatsMemo &statsMemo();
  TParserObject *getParserObject() const { return Parser; }
  // The parser object, built in the context's pool when there is none.
  TParserObject *getParser();
  bool isBusy() const { return Busy.load(); }

  // What the IR generator and the front ends read of the device.
  DeviceInfo getDeviceInfo();

  // Limits and settings as handed to the front end.
  int32_t *getLimits() const { return LimitsPtr; }
  uint32_t *getSettings() const { return SettingsPtr; }
  int32_t getLimit(unsigned Word) const { return Limits[Word]; }
  uint32_t getSetting(unsigned Word) const { return Settings[Word]; }

  // The limit of a resource slot type in a stage; any other type is a fatal
  // assertion.
  int32_t getResourceLimitForSlotType(unsigned SlotType, unsigned Stage) const {
    return resourceLimitForSlotType(Limits, SlotType, Stage);
  }

  // The front end lowers these to 1 while it declares the fragment outputs.
  void clearMaxDrawBuffers() { Limits[LimitMaxDrawBuffers] = 1; }
  void clearMaxDualSourceDrawBuffers() {
    Limits[LimitMaxDualSourceDrawBuffersEXT] = 1;
  }
  // Asks the client for MaxDrawBuffers again (before a link).
  void refreshMaxDrawBuffers();
  void setMaxDrawBuffers(int32_t Value) { Limits[LimitMaxDrawBuffers] = Value; }
  // Asks the client for MaxDrawBuffers and MaxDualSourceDrawBuffersEXT again
  // (before a compile).
  void refreshDrawBufferLimits();

  // Subgroup sizes 16, 32, 64 and 128 go to the target features; any other
  // value is ignored.
  void setSubgroupSizeMode(unsigned Size);

private:
  bool initialize();
  void buildParserObject();
  // Deletes the LLVM context and puts a new empty one in its place.
  void replaceLLVMContext();
  uint32_t queryInteger(uint32_t Id);

  void *ClientHandle;
  VGLC_ALLOC_KIND_FN AllocKind;
  VGLC_CALLBACK_FN Callback12;
  VGLC_ALLOC_FN Alloc;
  VGLC_CALLBACK_FN Callback8;
  VGLC_FREE_FN Free;
  VGLC_CALLBACK_FN Callback7;
  VGLC_CALLBACK_FN Callback9;
  VGLC_CALLBACK_FN Callback11;
  VGLC_PRINT_FN Print;
  VGLC_QUERY_FN Query;
  E_VGLC_ASICFAMILIY Family;
  uint32_t ChipId;
  uint32_t ChipRevision;
  vgpu::VGPUTargetFeatures TargetFeatures;
  char TargetTriple[32];
  char TargetTriple64[32];
  const char *DataLayouts[4];
  uint8_t ClientFlag;
  int32_t Limits[NumLimitWords];
  uint32_t Settings[NumSettingWords];
  int32_t *LimitsPtr;
  uint32_t *SettingsPtr;
  // The GLSL parser object and the context's own pool (held through a heap
  // word).
  TParserObject *Parser;
  TPoolAllocator **PoolHolder;
  ModuleCache *Cache;
  GLPipelineCache *Pipelines = nullptr;
  LLCLibTargetMachines *TargetMachines = nullptr;
  vcc::ShaderStatsMemo *StatsMemo = nullptr;
  llvm::LLVMContext *LLVMCtx;
  std::atomic<bool> Busy;
  // Set when a fatal error ended a request: leaving replaces the LLVM
  // context, which the unwinding may have left half-built.
  bool LLVMContextSpoiled;
};

static_assert(sizeof(int32_t) * NumLimitWords +
                      sizeof(uint32_t) * NumSettingWords ==
                  512,
              "limits and settings form one 512-byte block");

} // namespace vglc

#endif // GL_CORE_CONTEXT_H
