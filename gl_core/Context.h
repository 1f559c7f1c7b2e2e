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

#include "vglc/vglc.h"

#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/VGPU/ClientMessages.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace llvm {
class LLVMContext;
} // namespace llvm

class TInfoSink;
class TParserObject;
class TPoolAllocator;

namespace vglc {

class Compiler;
class Context;
class ModuleCache;

// Words of the resource-limit block.
enum LimitWord : unsigned {
  LimitMaxVertexAttribs = 0,
  LimitMaxVertexUniformVectors = 1,
  LimitMaxVaryingVectors = 2,
  LimitMaxVertexTextureImageUnits = 3,
  LimitMaxCombinedTextureImageUnits = 4,
  LimitMaxFragmentTextureImageUnits = 5,
  LimitMaxFragmentUniformVectors = 6,
  LimitMaxDrawBuffers = 7,
  LimitMaxDualSourceDrawBuffersEXT = 8,
  LimitMaxUniformBuffers = 9,
  LimitMaxAtomicCounterBuffers = 10,
  LimitMaxBufferBlocks = 11,
  LimitMaxInputBlocks = 12,
  LimitMaxOutputBlocks = 13,
  LimitMaxVertexOutputVectors = 14,
  LimitMaxFragmentInputVectors = 15,
  LimitMinProgramTexelOffset = 16,
  LimitMaxProgramTexelOffset = 17,
  LimitMaxImageUnits = 18,
  LimitWord19 = 19,
  LimitMaxTessControlTextureImageUnits = 20,
  LimitMaxTessEvaluationTextureImageUnits = 21,
  LimitMaxGeometryTextureImageUnits = 22,
  LimitMaxComputeTextureImageUnits = 23,
  LimitMaxVertexImageUniforms = 24,
  LimitMaxTessControlImageUniforms = 25,
  LimitMaxTessEvaluationImageUniforms = 26,
  LimitMaxGeometryImageUniforms = 27,
  LimitMaxFragmentImageUniforms = 28,
  LimitMaxComputeImageUniforms = 29,
  LimitMaxCombinedImageUniforms = 30,
  LimitMaxGeometryInputComponents = 31,
  LimitMaxGeometryOutputComponents = 32,
  LimitMaxGeometryUniformComponents = 33,
  LimitMaxGeometryTotalOutputComponents = 34,
  LimitMaxGeometryOutputVertices = 35,
  LimitMaxTessControlInputComponents = 36,
  LimitMaxTessControlOutputComponents = 37,
  LimitMaxTessControlUniformComponents = 38,
  LimitMaxTessControlTotalOutputComponents = 39,
  LimitMaxTessEvaluationInputComponents = 40,
  LimitMaxTessEvaluationOutputComponents = 41,
  LimitMaxTessEvaluationUniformComponents = 42,
  LimitMaxTessPatchComponents = 43,
  LimitMaxPatchVertices = 44,
  LimitMaxTessGenLevel = 45,
  LimitMaxCombinedShaderOutputResources = 46,
  LimitMaxViewports = 47,
  LimitMaxClipDistances = 48,
  LimitMaxCullDistances = 49,
  LimitMaxCombinedClipAndCullDistances = 50,
  LimitMaxComputeUniformComponents = 51,
  LimitMaxVertexAtomicCounters = 52,
  LimitMaxTessControlAtomicCounters = 53,
  LimitMaxTessEvaluationAtomicCounters = 54,
  LimitMaxGeometryAtomicCounters = 55,
  LimitMaxFragmentAtomicCounters = 56,
  LimitMaxComputeAtomicCounters = 57,
  LimitMaxCombinedAtomicCounters = 58,
  LimitMaxVertexAtomicCounterBuffers = 59,
  LimitMaxTessControlAtomicCounterBuffers = 60,
  LimitMaxTessEvaluationAtomicCounterBuffers = 61,
  LimitMaxGeometryAtomicCounterBuffers = 62,
  LimitMaxFragmentAtomicCounterBuffers = 63,
  LimitMaxComputeAtomicCounterBuffers = 64,
  LimitMaxCombinedAtomicCounterBuffers = 65,
  LimitMaxAtomicCounterBindings = 66,
  LimitMaxAtomicCounterBufferSize = 67,
  LimitMaxTransformFeedbackBuffers = 68,
  LimitMaxTransformFeedbackInterleavedComponents = 69,
  LimitMaxUniformLocations = 70,
  LimitMaxComputeBufferBlocks = 71,
  LimitMaxUniformBlockSize = 72,
  LimitMaxBufferBlockSize = 73,
  LimitMaxSamples = 74,
  LimitWord75 = 75,
  LimitMaxComputeSharedMemorySize = 76,
  LimitMaxComputeWorkGroupInvocations = 77,
  LimitMaxComputeWorkGroupCount = 78, // three words
  LimitMaxComputeWorkGroupSize = 81,  // three words
  LimitWord84 = 84,
  LimitViewLimit = 85,
};
constexpr unsigned NumLimitWords = 86;
constexpr unsigned NumSettingWords = 42;
// Value of the view limit; it is not queried.
constexpr int32_t ViewLimit = 16;

// Client query ids that are made again before a compile or a link.
constexpr uint32_t QueryMaxDrawBuffers = 263;
constexpr uint32_t QueryMaxDualSourceDrawBuffersEXT = 377;

// Query record types.
enum QueryType : uint32_t {
  QueryBoolean = 1,
  QueryInteger = 2,
  QueryTriple = 3,
};

// Resource slot types of getResourceLimitForSlotType.
enum ResourceSlotType : unsigned {
  SlotTypeUniformBuffer = 2,
  SlotTypeTexture = 4,
  SlotTypeImage = 6,
  SlotTypeAtomicCounterBuffer = 7,
  SlotTypeBufferBlock = 8,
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

// LLVM 19 refuses the leading "X-" of our data-layout strings; this gives
// the layout without it.
llvm::StringRef toLLVMDataLayout(llvm::StringRef Layout);

// Allocates a block handed to the client, with its memory kind; fills it
// with zeros when Zero is set. Null when the client's allocation fails.
void *clientAllocate(const Context &Ctx, uint32_t Kind, uint32_t Size,
                     uint32_t Zero);

// The Context the calling thread is inside (or creating, or tearing down).
Context *getCurrentContext();
void setCurrentContext(Context *Ctx);

class Context {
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
  TParserObject *getParserObject() const { return Parser; }
  // The parser object, built in the context's pool when there is none.
  TParserObject *getParser();
  bool isBusy() const { return Busy.load(); }

  // Limits and settings as handed to the front end.
  int32_t *getLimits() const { return LimitsPtr; }
  uint32_t *getSettings() const { return SettingsPtr; }
  int32_t getLimit(unsigned Word) const { return Limits[Word]; }
  uint32_t getSetting(unsigned Word) const { return Settings[Word]; }

  int32_t getMaxVertexAttribs() const { return Limits[LimitMaxVertexAttribs]; }
  int32_t getMaxVertexUniformVectors() const {
    return Limits[LimitMaxVertexUniformVectors];
  }
  int32_t getMaxVertexTextureImageUnits() const {
    return Limits[LimitMaxVertexTextureImageUnits];
  }
  int32_t getMaxCombinedTextureImageUnits() const {
    return Limits[LimitMaxCombinedTextureImageUnits];
  }
  int32_t getMaxFragmentTextureImageUnits() const {
    return Limits[LimitMaxFragmentTextureImageUnits];
  }
  int32_t getMaxFragmentUniformVectors() const {
    return Limits[LimitMaxFragmentUniformVectors];
  }
  int32_t getMaxDrawBuffers() const { return Limits[LimitMaxDrawBuffers]; }
  int32_t getMaxDualSourceDrawBuffersEXT() const {
    return Limits[LimitMaxDualSourceDrawBuffersEXT];
  }
  int32_t getMaxUniformBuffers() const {
    return Limits[LimitMaxUniformBuffers];
  }
  int32_t getMaxVertexOutputVectors() const {
    return Limits[LimitMaxVertexOutputVectors];
  }
  int32_t getMaxFragmentInputVectors() const {
    return Limits[LimitMaxFragmentInputVectors];
  }
  int32_t getMinProgramTexelOffset() const {
    return Limits[LimitMinProgramTexelOffset];
  }
  int32_t getMaxProgramTexelOffset() const {
    return Limits[LimitMaxProgramTexelOffset];
  }
  int32_t getMaxImageUnits() const { return Limits[LimitMaxImageUnits]; }
  int32_t getMaxTessControlTextureImageUnits() const {
    return Limits[LimitMaxTessControlTextureImageUnits];
  }
  int32_t getMaxTessEvaluationTextureImageUnits() const {
    return Limits[LimitMaxTessEvaluationTextureImageUnits];
  }
  int32_t getMaxGeometryTextureImageUnits() const {
    return Limits[LimitMaxGeometryTextureImageUnits];
  }
  int32_t getMaxComputeTextureImageUnits() const {
    return Limits[LimitMaxComputeTextureImageUnits];
  }
  int32_t getMaxVertexImageUniforms() const {
    return Limits[LimitMaxVertexImageUniforms];
  }
  int32_t getMaxTessControlImageUniforms() const {
    return Limits[LimitMaxTessControlImageUniforms];
  }
  int32_t getMaxTessEvaluationImageUniforms() const {
    return Limits[LimitMaxTessEvaluationImageUniforms];
  }
  int32_t getMaxGeometryImageUniforms() const {
    return Limits[LimitMaxGeometryImageUniforms];
  }
  int32_t getMaxFragmentImageUniforms() const {
    return Limits[LimitMaxFragmentImageUniforms];
  }
  int32_t getMaxComputeImageUniforms() const {
    return Limits[LimitMaxComputeImageUniforms];
  }
  int32_t getMaxCombinedImageUniforms() const {
    return Limits[LimitMaxCombinedImageUniforms];
  }
  int32_t getMaxGeometryInputComponents() const {
    return Limits[LimitMaxGeometryInputComponents];
  }
  int32_t getMaxGeometryOutputComponents() const {
    return Limits[LimitMaxGeometryOutputComponents];
  }
  int32_t getMaxGeometryUniformComponents() const {
    return Limits[LimitMaxGeometryUniformComponents];
  }
  int32_t getMaxGeometryTotalOutputComponents() const {
    return Limits[LimitMaxGeometryTotalOutputComponents];
  }
  int32_t getMaxGeometryOutputVertices() const {
    return Limits[LimitMaxGeometryOutputVertices];
  }
  int32_t getMaxTessControlInputComponents() const {
    return Limits[LimitMaxTessControlInputComponents];
  }
  int32_t getMaxTessControlOutputComponents() const {
    return Limits[LimitMaxTessControlOutputComponents];
  }
  int32_t getMaxTessControlUniformComponents() const {
    return Limits[LimitMaxTessControlUniformComponents];
  }
  int32_t getMaxTessControlTotalOutputComponents() const {
    return Limits[LimitMaxTessControlTotalOutputComponents];
  }
  int32_t getMaxTessEvaluationInputComponents() const {
    return Limits[LimitMaxTessEvaluationInputComponents];
  }
  int32_t getMaxTessEvaluationOutputComponents() const {
    return Limits[LimitMaxTessEvaluationOutputComponents];
  }
  int32_t getMaxTessEvaluationUniformComponents() const {
    return Limits[LimitMaxTessEvaluationUniformComponents];
  }
  int32_t getMaxTessPatchComponents() const {
    return Limits[LimitMaxTessPatchComponents];
  }
  int32_t getMaxPatchVertices() const { return Limits[LimitMaxPatchVertices]; }
  int32_t getMaxTessGenLevel() const { return Limits[LimitMaxTessGenLevel]; }
  int32_t getMaxCombinedShaderOutputResources() const {
    return Limits[LimitMaxCombinedShaderOutputResources];
  }
  int32_t getMaxClipDistances() const { return Limits[LimitMaxClipDistances]; }
  int32_t getMaxCullDistances() const { return Limits[LimitMaxCullDistances]; }
  int32_t getMaxCombinedClipAndCullDistances() const {
    return Limits[LimitMaxCombinedClipAndCullDistances];
  }
  int32_t getMaxComputeUniformComponents() const {
    return Limits[LimitMaxComputeUniformComponents];
  }
  int32_t getMaxVertexAtomicCounters() const {
    return Limits[LimitMaxVertexAtomicCounters];
  }
  int32_t getMaxTessControlAtomicCounters() const {
    return Limits[LimitMaxTessControlAtomicCounters];
  }
  int32_t getMaxTessEvaluationAtomicCounters() const {
    return Limits[LimitMaxTessEvaluationAtomicCounters];
  }
  int32_t getMaxGeometryAtomicCounters() const {
    return Limits[LimitMaxGeometryAtomicCounters];
  }
  int32_t getMaxFragmentAtomicCounters() const {
    return Limits[LimitMaxFragmentAtomicCounters];
  }
  int32_t getMaxComputeAtomicCounters() const {
    return Limits[LimitMaxComputeAtomicCounters];
  }
  int32_t getMaxCombinedAtomicCounters() const {
    return Limits[LimitMaxCombinedAtomicCounters];
  }
  int32_t getMaxVertexAtomicCounterBuffers() const {
    return Limits[LimitMaxVertexAtomicCounterBuffers];
  }
  int32_t getMaxTessControlAtomicCounterBuffers() const {
    return Limits[LimitMaxTessControlAtomicCounterBuffers];
  }
  int32_t getMaxTessEvaluationAtomicCounterBuffers() const {
    return Limits[LimitMaxTessEvaluationAtomicCounterBuffers];
  }
  int32_t getMaxGeometryAtomicCounterBuffers() const {
    return Limits[LimitMaxGeometryAtomicCounterBuffers];
  }
  int32_t getMaxFragmentAtomicCounterBuffers() const {
    return Limits[LimitMaxFragmentAtomicCounterBuffers];
  }
  int32_t getMaxComputeAtomicCounterBuffers() const {
    return Limits[LimitMaxComputeAtomicCounterBuffers];
  }
  int32_t getMaxCombinedAtomicCounterBuffers() const {
    return Limits[LimitMaxCombinedAtomicCounterBuffers];
  }
  int32_t getMaxAtomicCounterBindings() const {
    return Limits[LimitMaxAtomicCounterBindings];
  }
  int32_t getMaxAtomicCounterBufferSize() const {
    return Limits[LimitMaxAtomicCounterBufferSize];
  }
  int32_t getMaxUniformLocations() const {
    return Limits[LimitMaxUniformLocations];
  }
  int32_t getMaxUniformBlockSize() const {
    return Limits[LimitMaxUniformBlockSize];
  }
  int32_t getMaxSamples() const { return Limits[LimitMaxSamples]; }
  int32_t getLimitWord75() const { return Limits[LimitWord75]; }
  int32_t getMaxComputeSharedMemorySize() const {
    return Limits[LimitMaxComputeSharedMemorySize];
  }
  int32_t getMaxComputeWorkGroupInvocations() const {
    return Limits[LimitMaxComputeWorkGroupInvocations];
  }
  int32_t getViewLimit() const { return Limits[LimitViewLimit]; }
  void getMaxComputeWorkGroupCount(uint32_t Out[3]) const;
  void getMaxComputeWorkGroupSize(uint32_t Out[3]) const;

  // The limit of a resource slot type in a stage; any other type is a fatal
  // assertion.
  int32_t getResourceLimitForSlotType(unsigned SlotType, unsigned Stage) const;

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
