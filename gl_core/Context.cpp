//===- Context.cpp - The per-client compiler context ---------------------===//
//
// Creation of a context from the client interface (with the client queries
// that fill its limits and settings), teardown, the thread guard that admits
// one thread at a time, and the recovery point of a request.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"

#include "gl_core/ClientDiagnostics.h"
#include "gl_core/Compiler.h"
#include "gl_core/ContextLinkRequest.h"
#include "gl_core/ESZCompiler.h"
#include "gl_core/ErrorRecoveryGuard.h"
#include "gl_core/GLPassManagerBuilder.h"
#include "gl_core/HwShaderPatcher.h"
#include "gl_core/IRShaderBinary.h"
#include "gl_core/LLVMOptionParser.h"
#include "gl_core/MetaDataFree.h"
#include "gl_core/ModuleCache.h"
#include "gl_core/OsUtils.h"
#include "gl_core/PassTimingScope.h"
#include "gl_core/ProgramBinary.h"
#include "gl_core/ProgramValidator.h"
#include "gl_core/ShaderOptions.h"
#include "gl_core/Utils.h"
#include "gl_core/VGLCompiler.h"
#include "gl_core/link/LinkRequestChecks.h"
#include "gl_core/link/Linker.h"
#include "gl_parser/Include/GLSLFrontEnd.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "llvm/lib/VCC/Metadata/MetadataContext.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAddressSpaceNames.h"
#include "llvm/VGPU/ClientMessages.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/lib/Disassembler/HwShaderDumps.h"
#include "llvm/llclib/LLCLib.h"

#include <cstring>
#include <new>
#include <string>

using namespace vglc;

const char *const vglc::MsgThreadReentering =
    "Thread re-entering the compiler without exiting it.";
const char *const vglc::MsgMultipleThreadsEntering =
    "Multiple threads entering the same context simultaneously.";
const char *const vglc::MsgExitingDifferentContext =
    "Thread exiting the compiler from a different context than it entered "
    "into.";
const char *const vglc::MsgMultipleThreadsEntered =
    "Multiple threads entered the same context simultaneously.";

namespace {

thread_local Context *CurrentContext = nullptr;

// The data layouts, selected by (SPIR-V, 64-bit addresses).
const char *const DataLayoutGLSL32 =
    "X-e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-"
    "v96:32:32";
const char *const DataLayoutGLSL64 =
    "X-e-p0:32:32-p1:64:64-p2:32:32-p3:32:32-p4:64:64-f16:16:16-f32:32:32-"
    "i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32";
const char *const DataLayoutSPIRV32 =
    "X-e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-"
    "v96:128:128";
const char *const DataLayoutSPIRV64 =
    "X-e-p0:32:32-p1:64:64-p2:32:32-p3:32:32-p4:64:64-f16:16:16-f32:32:32-"
    "i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:128:128";

// One client query of creation: the id, the record type and where the
// answer goes (a limit word, or a setting word for booleans).
struct ClientQuery {
  uint32_t Id;
  QueryType Type;
  unsigned Word;
};

// The creation queries in the order they are made.
constexpr ClientQuery CreationQueries[] = {
    // Resource limits.
    {VGLC_QUERY_MAX_VERTEX_ATTRIBS, QueryInteger, LimitMaxVertexAttribs},
    {VGLC_QUERY_MAX_VERTEX_UNIFORM_VECTORS, QueryInteger,
     LimitMaxVertexUniformVectors},
    {VGLC_QUERY_MAX_VARYING_VECTORS, QueryInteger, LimitMaxVaryingVectors},
    {VGLC_QUERY_MAX_VERTEX_TEXTURE_IMAGE_UNITS, QueryInteger,
     LimitMaxVertexTextureImageUnits},
    {VGLC_QUERY_MAX_COMBINED_TEXTURE_IMAGE_UNITS, QueryInteger,
     LimitMaxCombinedTextureImageUnits},
    {VGLC_QUERY_MAX_FRAGMENT_TEXTURE_IMAGE_UNITS, QueryInteger,
     LimitMaxFragmentTextureImageUnits},
    {VGLC_QUERY_MAX_FRAGMENT_UNIFORM_VECTORS, QueryInteger,
     LimitMaxFragmentUniformVectors},
    {QueryMaxDrawBuffers, QueryInteger, LimitMaxDrawBuffers},
    {QueryMaxDualSourceDrawBuffersEXT, QueryInteger,
     LimitMaxDualSourceDrawBuffersEXT},
    {VGLC_QUERY_MAX_UNIFORM_BUFFERS, QueryInteger, LimitMaxUniformBuffers},
    {VGLC_QUERY_MAX_ATOMIC_COUNTER_BUFFERS, QueryInteger,
     LimitMaxAtomicCounterBuffers},
    {VGLC_QUERY_MAX_BUFFER_BLOCKS, QueryInteger, LimitMaxBufferBlocks},
    {VGLC_QUERY_MAX_INPUT_BLOCKS, QueryInteger, LimitMaxInputBlocks},
    {VGLC_QUERY_MAX_OUTPUT_BLOCKS, QueryInteger, LimitMaxOutputBlocks},
    {VGLC_QUERY_MAX_VERTEX_OUTPUT_VECTORS, QueryInteger,
     LimitMaxVertexOutputVectors},
    {VGLC_QUERY_MAX_FRAGMENT_INPUT_VECTORS, QueryInteger,
     LimitMaxFragmentInputVectors},
    {VGLC_QUERY_MIN_PROGRAM_TEXEL_OFFSET, QueryInteger,
     LimitMinProgramTexelOffset},
    {VGLC_QUERY_MAX_PROGRAM_TEXEL_OFFSET, QueryInteger,
     LimitMaxProgramTexelOffset},
    {VGLC_QUERY_MAX_IMAGE_UNITS, QueryInteger, LimitMaxImageUnits},
    {VGLC_QUERY_LIMIT_WORD_19, QueryInteger, LimitWord19},
    {VGLC_QUERY_MAX_TESS_CONTROL_TEXTURE_IMAGE_UNITS, QueryInteger,
     LimitMaxTessControlTextureImageUnits},
    {VGLC_QUERY_MAX_TESS_EVALUATION_TEXTURE_IMAGE_UNITS, QueryInteger,
     LimitMaxTessEvaluationTextureImageUnits},
    {VGLC_QUERY_MAX_GEOMETRY_TEXTURE_IMAGE_UNITS, QueryInteger,
     LimitMaxGeometryTextureImageUnits},
    {VGLC_QUERY_MAX_COMPUTE_TEXTURE_IMAGE_UNITS, QueryInteger,
     LimitMaxComputeTextureImageUnits},
    {VGLC_QUERY_MAX_VERTEX_IMAGE_UNIFORMS, QueryInteger,
     LimitMaxVertexImageUniforms},
    {VGLC_QUERY_MAX_TESS_CONTROL_IMAGE_UNIFORMS, QueryInteger,
     LimitMaxTessControlImageUniforms},
    {VGLC_QUERY_MAX_TESS_EVALUATION_IMAGE_UNIFORMS, QueryInteger,
     LimitMaxTessEvaluationImageUniforms},
    {VGLC_QUERY_MAX_GEOMETRY_IMAGE_UNIFORMS, QueryInteger,
     LimitMaxGeometryImageUniforms},
    {VGLC_QUERY_MAX_FRAGMENT_IMAGE_UNIFORMS, QueryInteger,
     LimitMaxFragmentImageUniforms},
    {VGLC_QUERY_MAX_COMPUTE_IMAGE_UNIFORMS, QueryInteger,
     LimitMaxComputeImageUniforms},
    {VGLC_QUERY_MAX_COMBINED_IMAGE_UNIFORMS, QueryInteger,
     LimitMaxCombinedImageUniforms},
    {VGLC_QUERY_MAX_GEOMETRY_INPUT_COMPONENTS, QueryInteger,
     LimitMaxGeometryInputComponents},
    {VGLC_QUERY_MAX_GEOMETRY_OUTPUT_COMPONENTS, QueryInteger,
     LimitMaxGeometryOutputComponents},
    {VGLC_QUERY_MAX_GEOMETRY_UNIFORM_COMPONENTS, QueryInteger,
     LimitMaxGeometryUniformComponents},
    {VGLC_QUERY_MAX_GEOMETRY_TOTAL_OUTPUT_COMPONENTS, QueryInteger,
     LimitMaxGeometryTotalOutputComponents},
    {VGLC_QUERY_MAX_GEOMETRY_OUTPUT_VERTICES, QueryInteger,
     LimitMaxGeometryOutputVertices},
    {VGLC_QUERY_MAX_TESS_CONTROL_INPUT_COMPONENTS, QueryInteger,
     LimitMaxTessControlInputComponents},
    {VGLC_QUERY_MAX_TESS_CONTROL_OUTPUT_COMPONENTS, QueryInteger,
     LimitMaxTessControlOutputComponents},
    {VGLC_QUERY_MAX_TESS_CONTROL_UNIFORM_COMPONENTS, QueryInteger,
     LimitMaxTessControlUniformComponents},
    {VGLC_QUERY_MAX_TESS_CONTROL_TOTAL_OUTPUT_COMPONENTS, QueryInteger,
     LimitMaxTessControlTotalOutputComponents},
    {VGLC_QUERY_MAX_TESS_EVALUATION_INPUT_COMPONENTS, QueryInteger,
     LimitMaxTessEvaluationInputComponents},
    {VGLC_QUERY_MAX_TESS_EVALUATION_OUTPUT_COMPONENTS, QueryInteger,
     LimitMaxTessEvaluationOutputComponents},
    {VGLC_QUERY_MAX_TESS_EVALUATION_UNIFORM_COMPONENTS, QueryInteger,
     LimitMaxTessEvaluationUniformComponents},
    {VGLC_QUERY_MAX_TESS_PATCH_COMPONENTS, QueryInteger,
     LimitMaxTessPatchComponents},
    {VGLC_QUERY_MAX_PATCH_VERTICES, QueryInteger, LimitMaxPatchVertices},
    {VGLC_QUERY_MAX_TESS_GEN_LEVEL, QueryInteger, LimitMaxTessGenLevel},
    {VGLC_QUERY_MAX_COMBINED_SHADER_OUTPUT_RESOURCES, QueryInteger,
     LimitMaxCombinedShaderOutputResources},
    {VGLC_QUERY_MAX_VIEWPORTS, QueryInteger, LimitMaxViewports},
    {VGLC_QUERY_MAX_CLIP_DISTANCES, QueryInteger, LimitMaxClipDistances},
    {VGLC_QUERY_MAX_CULL_DISTANCES, QueryInteger, LimitMaxCullDistances},
    {VGLC_QUERY_MAX_COMBINED_CLIP_AND_CULL_DISTANCES, QueryInteger,
     LimitMaxCombinedClipAndCullDistances},
    {VGLC_QUERY_MAX_COMPUTE_UNIFORM_COMPONENTS, QueryInteger,
     LimitMaxComputeUniformComponents},
    {VGLC_QUERY_MAX_VERTEX_ATOMIC_COUNTERS, QueryInteger,
     LimitMaxVertexAtomicCounters},
    {VGLC_QUERY_MAX_TESS_CONTROL_ATOMIC_COUNTERS, QueryInteger,
     LimitMaxTessControlAtomicCounters},
    {VGLC_QUERY_MAX_TESS_EVALUATION_ATOMIC_COUNTERS, QueryInteger,
     LimitMaxTessEvaluationAtomicCounters},
    {VGLC_QUERY_MAX_GEOMETRY_ATOMIC_COUNTERS, QueryInteger,
     LimitMaxGeometryAtomicCounters},
    {VGLC_QUERY_MAX_FRAGMENT_ATOMIC_COUNTERS, QueryInteger,
     LimitMaxFragmentAtomicCounters},
    {VGLC_QUERY_MAX_COMPUTE_ATOMIC_COUNTERS, QueryInteger,
     LimitMaxComputeAtomicCounters},
    {VGLC_QUERY_MAX_COMBINED_ATOMIC_COUNTERS, QueryInteger,
     LimitMaxCombinedAtomicCounters},
    {VGLC_QUERY_MAX_VERTEX_ATOMIC_COUNTER_BUFFERS, QueryInteger,
     LimitMaxVertexAtomicCounterBuffers},
    {VGLC_QUERY_MAX_TESS_CONTROL_ATOMIC_COUNTER_BUFFERS, QueryInteger,
     LimitMaxTessControlAtomicCounterBuffers},
    {VGLC_QUERY_MAX_TESS_EVALUATION_ATOMIC_COUNTER_BUFFERS, QueryInteger,
     LimitMaxTessEvaluationAtomicCounterBuffers},
    {VGLC_QUERY_MAX_GEOMETRY_ATOMIC_COUNTER_BUFFERS, QueryInteger,
     LimitMaxGeometryAtomicCounterBuffers},
    {VGLC_QUERY_MAX_FRAGMENT_ATOMIC_COUNTER_BUFFERS, QueryInteger,
     LimitMaxFragmentAtomicCounterBuffers},
    {VGLC_QUERY_MAX_COMPUTE_ATOMIC_COUNTER_BUFFERS, QueryInteger,
     LimitMaxComputeAtomicCounterBuffers},
    {VGLC_QUERY_MAX_COMBINED_ATOMIC_COUNTER_BUFFERS, QueryInteger,
     LimitMaxCombinedAtomicCounterBuffers},
    {VGLC_QUERY_MAX_ATOMIC_COUNTER_BINDINGS, QueryInteger,
     LimitMaxAtomicCounterBindings},
    {VGLC_QUERY_MAX_ATOMIC_COUNTER_BUFFER_SIZE, QueryInteger,
     LimitMaxAtomicCounterBufferSize},
    {VGLC_QUERY_MAX_TRANSFORM_FEEDBACK_BUFFERS, QueryInteger,
     LimitMaxTransformFeedbackBuffers},
    {VGLC_QUERY_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS, QueryInteger,
     LimitMaxTransformFeedbackInterleavedComponents},
    {VGLC_QUERY_MAX_UNIFORM_LOCATIONS, QueryInteger, LimitMaxUniformLocations},
    {VGLC_QUERY_MAX_COMPUTE_BUFFER_BLOCKS, QueryInteger,
     LimitMaxComputeBufferBlocks},
    {VGLC_QUERY_MAX_UNIFORM_BLOCK_SIZE, QueryInteger, LimitMaxUniformBlockSize},
    {VGLC_QUERY_MAX_BUFFER_BLOCK_SIZE, QueryInteger, LimitMaxBufferBlockSize},
    {VGLC_QUERY_MAX_SAMPLES, QueryInteger, LimitMaxSamples},
    {VGLC_QUERY_LIMIT_WORD_75, QueryInteger, LimitWord75},
    {VGLC_QUERY_MAX_COMPUTE_SHARED_MEMORY_SIZE, QueryInteger,
     LimitMaxComputeSharedMemorySize},
    {VGLC_QUERY_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, QueryInteger,
     LimitMaxComputeWorkGroupInvocations},
    {VGLC_QUERY_LIMIT_WORD_84, QueryInteger, LimitWord84},
    {VGLC_QUERY_MAX_COMPUTE_WORK_GROUP_COUNT, QueryTriple,
     LimitMaxComputeWorkGroupCount},
    {VGLC_QUERY_MAX_COMPUTE_WORK_GROUP_SIZE, QueryTriple,
     LimitMaxComputeWorkGroupSize},
    // Extension settings.
    {VGLC_QUERY_GL_OES_STANDARD_DERIVATIVES, QueryBoolean, 0},
    {VGLC_QUERY_GL_OES_TEXTURE_3D, QueryBoolean, 1},
    {VGLC_QUERY_GL_EXT_FRAG_DEPTH, QueryBoolean, 2},
    {VGLC_QUERY_GL_OES_EGL_IMAGE_EXTERNAL, QueryBoolean, 3},
    {VGLC_QUERY_GL_EXT_YUV_TARGET, QueryBoolean, 4},
    {VGLC_QUERY_GL_EXT_GEOMETRY_SHADER, QueryBoolean, 5},
    {VGLC_QUERY_GL_EXT_TESSELLATION_SHADER, QueryBoolean, 6},
    {VGLC_QUERY_GL_OES_SAMPLE_VARIABLES, QueryBoolean, 7},
    {VGLC_QUERY_GL_EXT_SHADER_IO_BLOCKS, QueryBoolean, 8},
    {VGLC_QUERY_GL_OES_SHADER_MULTISAMPLE_INTERPOLATION, QueryBoolean, 9},
    {VGLC_QUERY_GL_EXT_GEOMETRY_POINT_SIZE, QueryBoolean, 10},
    {VGLC_QUERY_GL_EXT_TESSELLATION_POINT_SIZE, QueryBoolean, 11},
    {VGLC_QUERY_GL_OES_SHADER_IMAGE_ATOMIC, QueryBoolean, 12},
    {VGLC_QUERY_GL_EXT_TEXTURE_BUFFER, QueryBoolean, 13},
    {VGLC_QUERY_GL_EXT_GPU_SHADER5, QueryBoolean, 14},
    {VGLC_QUERY_GL_OES_TEXTURE_STORAGE_MULTISAMPLE_2D_ARRAY, QueryBoolean, 15},
    {VGLC_QUERY_GL_KHR_BLEND_EQUATION_ADVANCED, QueryBoolean, 16},
    {VGLC_QUERY_GL_EXT_PRIMITIVE_BOUNDING_BOX, QueryBoolean, 17},
    {VGLC_QUERY_GL_EXT_SHADER_FRAMEBUFFER_FETCH, QueryBoolean, 18},
    {VGLC_QUERY_GL_ARM_SHADER_FRAMEBUFFER_FETCH_DEPTH_STENCIL, QueryBoolean,
     19},
    {VGLC_QUERY_GL_EXT_TEXTURE_CUBE_MAP_ARRAY, QueryBoolean, 20},
    {VGLC_QUERY_GL_ANDROID_EXTENSION_PACK_ES31A, QueryBoolean, 21},
    {VGLC_QUERY_GL_OES_EGL_IMAGE_EXTERNAL_ESSL3, QueryBoolean, 22},
    {VGLC_QUERY_GL_OVR_MULTIVIEW, QueryBoolean, 23},
    {VGLC_QUERY_GL_OVR_MULTIVIEW2, QueryBoolean, 24},
    {VGLC_QUERY_GL_EXT_CLIP_CULL_DISTANCE, QueryBoolean, 25},
    {VGLC_QUERY_GL_EXT_SHADER_IMPLICIT_CONVERSIONS, QueryBoolean, 26},
    {VGLC_QUERY_GL_EXT_POST_DEPTH_COVERAGE, QueryBoolean, 27},
    {VGLC_QUERY_GL_EXT_SHADER_NON_CONSTANT_GLOBAL_INITIALIZERS, QueryBoolean,
     28},
    {VGLC_QUERY_GL_EXT_BLEND_FUNC_EXTENDED, QueryBoolean, 33},
    {VGLC_QUERY_GL_KHR_SHADER_DRAW_PARAMETERS, QueryBoolean, 29},
    {VGLC_QUERY_GL_EXT_FRAMEBUFFER_FOVEATED, QueryBoolean, 30},
    {VGLC_QUERY_GL_VORX_SHADER_FRAMEBUFFER_FETCH_RATE, QueryBoolean, 35},
    {VGLC_QUERY_GL_EXT_FRAGMENT_INVOCATION_DENSITY, QueryBoolean, 36},
    {VGLC_QUERY_GL_VORX_BLOCK_MATCH, QueryBoolean, 37},
    {VGLC_QUERY_GL_VORX_YUV_TEXTURE_GATHER, QueryBoolean, 38},
};

// Settings the compiler always offers; they are not queried.
constexpr unsigned AlwaysOnSettings[] = {31, 32, 34};

// Triples are kept in 32-character fields with their terminating NUL.
constexpr size_t TripleFieldSize = 32;

void copyTriple(char (&Field)[TripleFieldSize], const std::string &Text) {
  osStrncpy(Field, Text.c_str(), TripleFieldSize);
}

// Makes a context the thread's current one for a scope and puts the
// previous one back, so that creating or destroying a context from inside
// a running request leaves that request's state alone.
class CurrentContextScope {
public:
  explicit CurrentContextScope(Context *Ctx) : Saved(getCurrentContext()) {
    setCurrentContext(Ctx);
  }
  ~CurrentContextScope() { setCurrentContext(Saved); }

private:
  Context *Saved;
};

} // namespace

void *vglc::clientAllocate(const Context &Ctx, uint32_t Kind, uint32_t Size,
                           uint32_t Zero) {
  uint32_t Scratch = 0;
  void *Block = nullptr;
  // An allocator that throws refuses the block: the request fails as after
  // any refusal, and what it already holds is released on the way.
  try {
    Block = Ctx.getAllocKindCallback()(Ctx.getClientHandle(), Kind, Size,
                                       &Scratch);
  } catch (const vgpu::FatalError &) {
    throw;
  } catch (...) {
    Block = nullptr;
  }
  if (Block && Zero)
    std::memset(Block, 0, Size);
  return Block;
}

Context *vglc::getCurrentContext() { return CurrentContext; }
// The thread's client channel follows its current context, so that code far
// below the interface prints through this client.
void vglc::setCurrentContext(Context *Ctx) {
  CurrentContext = Ctx;
  vgpu::setClientChannel(Ctx ? Ctx->getClientChannel() : vgpu::ClientChannel());
}

Context::Context(const VGLC_CLIENT_INTERFACE &Client)
    : ClientHandle(Client.clientHandle), AllocKind(Client.allocKind),
      Callback12(Client.callback12), Alloc(Client.alloc),
      Callback8(Client.callback8), Free(Client.free),
      Callback7(Client.callback7), Callback9(Client.callback9),
      Callback11(Client.callback11), Print(Client.print), Query(Client.query),
      Family(Client.family), ChipId(Client.chipId),
      ChipRevision(Client.chipRevision), TargetTriple(), TargetTriple64(),
      DataLayouts(), ClientFlag(Client.flags & 1), Limits(), Settings(),
      LimitsPtr(Limits), SettingsPtr(Settings), Parser(nullptr),
      PoolHolder(nullptr), Cache(nullptr), LLVMCtx(nullptr), Busy(false),
      LLVMContextSpoiled(false) {}

Context *Context::create(void *Memory, const VGLC_CLIENT_INTERFACE &Client) {
  if (reinterpret_cast<uintptr_t>(Memory) % alignof(Context) != 0)
    return nullptr;
  // Creation builds LLVM objects and asks the client: not while options are
  // being parsed.
  OptionLockScope Options(OptionLockScope::Shared);
  Context *Ctx = new (Memory) Context(Client);
  if (Ctx->initialize())
    return Ctx;
  Ctx->teardown();
  Ctx->~Context();
  return nullptr;
}

bool Context::initialize() {
  // A chip without a name has no triple; creation has no recovery point, so
  // refuse before anything below could assert.
  if (!vgpu::findChipModel(ChipId))
    return false;
  CurrentContextScope Current(this);
  try {
    std::string Triple = vgpu::getChipTargetTriple(ChipId, false);
    std::string Triple64 = vgpu::getChipTargetTriple(ChipId, true);
    if (Triple.empty() || Triple.size() >= TripleFieldSize - 1 ||
        Triple64.size() >= TripleFieldSize - 1)
      return false;
    copyTriple(TargetTriple, Triple);
    copyTriple(TargetTriple64, Triple64);

    TargetFeatures.initForChip(uint64_t(ChipRevision) << 32 | ChipId);

    DataLayouts[0] = DataLayoutGLSL32;
    DataLayouts[1] = DataLayoutGLSL64;
    DataLayouts[2] = DataLayoutSPIRV32;
    DataLayouts[3] = DataLayoutSPIRV64;

    // One record serves every query in turn; only its type word is set
    // before each call.
    VGLC_QUERY_RECORD Record{};
    for (const ClientQuery &Q : CreationQueries) {
      Record.type = Q.Type;
      Query(ClientHandle, Q.Id, &Record);
      switch (Q.Type) {
      case QueryBoolean:
        Settings[Q.Word] = Record.value[0];
        break;
      case QueryInteger:
        Limits[Q.Word] = static_cast<int32_t>(Record.value[0]);
        break;
      case QueryTriple:
        for (unsigned I = 0; I < 3; ++I)
          Limits[Q.Word + I] = static_cast<int32_t>(Record.value[I]);
        break;
      }
      if (Q.Word == LimitWord84 && Q.Type == QueryInteger)
        Limits[LimitViewLimit] = ViewLimit;
    }
    for (unsigned Word : AlwaysOnSettings)
      Settings[Word] = 1;

    // The parser object's symbols live in the context's own pool, which is
    // current only while they are built.
    PoolHolder = new TPoolCell(new TPoolAllocator(
        TPoolAllocator::DefaultPageSize, TPoolAllocator::DefaultAlignment));
    (*PoolHolder)->push();
    buildParserObject();
    Cache = new ModuleCache();
    LLVMCtx = vgpu::createContext();
  } catch (...) {
    // A fatal error, or an exception from a query callback.
    return false;
  }
  return true;
}

void Context::teardown() {
  OptionLockScope Options(OptionLockScope::Shared);
  CurrentContextScope Current(this);
  llvm::LLVMContext *SavedLLVM = vgpu::getGlobalContextIfSet();
  vgpu::setGlobalContext(LLVMCtx);
  if (PoolHolder) {
    TPoolCell *SavedPool = getThreadPoolCell();
    setThreadPoolCell(PoolHolder);
    if (Parser)
      destroyParserObject(Parser);
    Parser = nullptr;
    setThreadPoolCell(SavedPool);
    (*PoolHolder)->pop();
    delete *PoolHolder;
    delete PoolHolder;
    PoolHolder = nullptr;
  }
  // The cached modules belong to the LLVM context, so they go first.
  delete Cache;
  Cache = nullptr;
  delete Pipelines;
  Pipelines = nullptr;
  delete TargetMachines;
  TargetMachines = nullptr;
  delete StatsMemo;
  StatsMemo = nullptr;
  TargetFeatures.reset();
  if (LLVMCtx)
    vgpu::destroyContext(LLVMCtx);
  vgpu::setGlobalContext(SavedLLVM == LLVMCtx ? nullptr : SavedLLVM);
  LLVMCtx = nullptr;
}

void Context::buildParserObject() {
  TPoolCell *SavedPool = getThreadPoolCell();
  setThreadPoolCell(PoolHolder);
  Parser = createParserObject();
  setThreadPoolCell(SavedPool);
}

TParserObject *Context::getParser() {
  if (!Parser && PoolHolder)
    buildParserObject();
  return Parser;
}

unsigned Context::enter(ContextGuard &Guard) {
  Guard.Entered = nullptr;
  Context *Current = getCurrentContext();
  if (Current && Current->isBusy()) {
    print((std::string(MsgThreadReentering) + "\n").c_str());
    return 1;
  }
  bool WasBusy = false;
  if (!Busy.compare_exchange_strong(WasBusy, true)) {
    print((std::string(MsgMultipleThreadsEntering) + "\n").c_str());
    return 1;
  }
  if (!LLVMCtx)
    LLVMCtx = vgpu::createContext();
  routeDiagnosticsToClient(
      *LLVMCtx, [this](const std::string &Text) { print(Text.c_str()); });
  setCurrentContext(this);
  Guard.Entered = this;
  createThreadPool();
  return 0;
}

void Context::leave(ContextGuard &Guard, bool Recycle) {
  // A refused entry leaves the thread's state to the request still running.
  Context *Ctx = Guard.Entered;
  if (!Ctx)
    return;
  if (Ctx != getCurrentContext())
    Ctx->print((std::string(MsgExitingDifferentContext) + "\n").c_str());
  if (!Ctx->isBusy())
    Ctx->print((std::string(MsgMultipleThreadsEntered) + "\n").c_str());
  flushTimerReports(
      [Ctx](const std::string &Text) { Ctx->print(Text.c_str()); });
  if (Recycle || Ctx->LLVMContextSpoiled) {
    // Cached modules live in the LLVM context that is about to go.
    if (Ctx->Cache)
      Ctx->Cache->clear();
    Ctx->replaceLLVMContext();
    Ctx->LLVMContextSpoiled = false;
  }
  destroyThreadPool();
  setCurrentContext(nullptr);
  Guard.Entered = nullptr;
  // Last, so that no other thread is admitted while the LLVM context is
  // being replaced.
  Ctx->Busy.store(false);
}

GLPipelineCache &Context::pipelineCache() {
  if (!Pipelines)
    Pipelines = new GLPipelineCache();
  return *Pipelines;
}

vcc::ShaderStatsMemo &Context::statsMemo() {
  if (!StatsMemo)
    StatsMemo = new vcc::ShaderStatsMemo();
  return *StatsMemo;
}

LLCLibTargetMachines &Context::targetMachines() {
  if (!TargetMachines)
    TargetMachines = new LLCLibTargetMachines();
  return *TargetMachines;
}

void Context::replaceLLVMContext() {
  // The kept target machines stay: each was reset when its compile gave it
  // back, and holds nothing of the LLVM context.
  // The analysis managers go with the LLVM context (a new one may take its
  // address); the pipelines stay.
  if (Pipelines)
    Pipelines->dropManagers();
  llvm::LLVMContext *Old = LLVMCtx;
  if (Old) {
    if (vgpu::getGlobalContextIfSet() == Old)
      vgpu::setGlobalContext(nullptr);
    vgpu::destroyContext(Old);
  }
  LLVMCtx = vgpu::createContext();
}

namespace {
void appendQuietly(TInfoSink *Log, const char *Line) {
  if (!Log)
    return;
  try {
    Log->append(Line);
  } catch (...) {
  }
}
} // namespace

unsigned Context::runRequest(unsigned TrapCode,
                             llvm::function_ref<unsigned()> Work,
                             TInfoSink *Log) {
  try {
    ErrorRecoveryGuard Guard;
    return Work();
  } catch (const vgpu::FatalError &E) {
    // The assertion callback is optional: the log always says why.
    if (Log) {
      try {
        Log->appendString(std::string("ERROR: internal compiler error: ") +
                          E.what() + "\n");
      } catch (const std::bad_alloc &) {
      }
    }
  } catch (const std::bad_alloc &) {
    // What the request held is released by now, so the line fits.
    appendQuietly(Log, "ERROR: out of memory\n");
  } catch (...) {
    // Only a client callback throws anything else.
    appendQuietly(Log, "ERROR: a client callback ended the request with an "
                       "exception\n");
  }
  LLVMContextSpoiled = true;
  return TrapCode;
}

void Context::print(const char *Text) const {
  try {
    Print(ClientHandle, Text);
  } catch (const vgpu::FatalError &) {
    throw; // a fault raised below the callback is the trap's
  } catch (...) {
  }
}

const char *Context::getDataLayout(bool Is64Bit, bool IsSPIRV) const {
  return DataLayouts[(IsSPIRV ? 2 : 0) + (Is64Bit ? 1 : 0)];
}

DeviceInfo Context::getDeviceInfo() {
  DeviceInfo Device;
  Device.Family = Family;
  Device.ChipId = ChipId;
  Device.ChipRevision = ChipRevision;
  Device.Features = &TargetFeatures;
  Device.Triples[0] = TargetTriple;
  Device.Triples[1] = TargetTriple64;
  for (unsigned I = 0; I < 4; ++I)
    Device.DataLayouts[I] = DataLayouts[I];
  Device.Limits = Limits;
  Device.Channel = getClientChannel();
  Device.GetParser = [](void *Owner) {
    return static_cast<Context *>(Owner)->getParser();
  };
  Device.ParserOwner = this;
  return Device;
}

uint32_t Context::queryInteger(uint32_t Id) {
  VGLC_QUERY_RECORD Record{};
  Record.type = QueryInteger;
  Query(ClientHandle, Id, &Record);
  return Record.value[0];
}

void Context::refreshMaxDrawBuffers() {
  Limits[LimitMaxDrawBuffers] =
      static_cast<int32_t>(queryInteger(QueryMaxDrawBuffers));
}

void Context::refreshDrawBufferLimits() {
  refreshMaxDrawBuffers();
  Limits[LimitMaxDualSourceDrawBuffersEXT] =
      static_cast<int32_t>(queryInteger(QueryMaxDualSourceDrawBuffersEXT));
}

void Context::setSubgroupSizeMode(unsigned Size) {
  if (Size == 16 || Size == 32 || Size == 64 || Size == 128)
    TargetFeatures.setSubgroupSize(Size);
}

unsigned Context::parseLLVMCompileOption(int Argc, char **Argv) {
  OptionLockScope Options(OptionLockScope::Exclusive);
  // A refused value fails the call, and so does a fatal error in an
  // option's handler; the other options keep the values they were given.
  return runRequest(1, [&] {
    std::vector<std::string> Refused = parseLLVMCompileOptions(Argc, Argv);
    for (const std::string &Line : Refused)
      print((Line + "\n").c_str());
    return Refused.empty() ? 0u : 1u;
  });
}

void Context::createCompiler(VGLC_SRCSHADER *Request,
                             VGLC_COMPILETOIR_RESULT *Result,
                             TInfoSink *InfoSink,
                             std::unique_ptr<Compiler> &Holder, bool IsSpirv) {
  Result->irShader = nullptr;
  Result->infoLog = nullptr;
  GetGlobalPoolAllocator().push();
  refreshDrawBufferLimits();
  std::unique_ptr<Compiler> Made;
  if (IsSpirv)
    Made = std::make_unique<VGLCompiler>(Request->stage, &Request->options,
                                         this, LLVMCtx, InfoSink);
  else
    Made = std::make_unique<ESZCompiler>(Request->stage, &Request->options,
                                         this, LLVMCtx, InfoSink);
  Holder = std::move(Made);
}

void Context::writeInfoLogRecord(const TInfoSink &Sink,
                                 VCC_METADATA_ORVANE_INFO_LOG **Out) const {
  *Out = nullptr;
  if (Sink.size() == 0)
    return;
  // The log is one metadata block of the ORVANE_INFO_LOG layout in client
  // memory: the record, then its text and a NUL.
  vcc::MetadataClientAllocator Allocator{
      const_cast<Context *>(this), [](void *Handle, uint32_t Size) {
        return clientAllocate(*static_cast<const Context *>(Handle),
                              VGLC_MEM_RECORD, Size, 1);
      }};
  vcc::MetadataContext Meta;
  Meta.setClientAllocator(&Allocator);
  Meta.setInfoLog(llvm::StringRef(Sink.c_str(), Sink.size()));
  void *Block = nullptr;
  uint32_t Status =
      Meta.fill(vcc::VCC_METADATA_DESCRIPTOR_ORVANE_INFO_LOG, &Block);
  if (Status & 1) {
    if (Block && Free)
      Free(ClientHandle, Block);
    return;
  }
  noteHandedOutRecord(Block);
  *Out = static_cast<VCC_METADATA_ORVANE_INFO_LOG *>(Block);
}

namespace {

void printModule(const Context &Ctx, const char *Banner,
                 const llvm::Module *M) {
  Ctx.print(Banner);
  if (!M)
    return;
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  vgpu::printModuleWithSpaceNames(*M, OS);
  Ctx.print(OS.str().c_str());
}

} // namespace

unsigned Context::compileToIRShader(VGLC_SRCSHADER *Source,
                                    VGLC_COMPILETOIR_RESULT *Result) {
  OptionLockScope Options(OptionLockScope::Shared);
  if (!Source || !Result)
    return 1;
  ShaderOptions Opts(&Source->options);
  // A module too short for its magic word is not read as one.
  bool IsSpirv = Opts.isSpirvApi() && Source->sourceSize >= 4 &&
                 isSpirvModule(Source->source);
  const void *RequestSource = Source->source;
  uint32_t RequestSize = Source->sourceSize;

  // GLSL text is read within the size the request gives (up to a NUL inside
  // it); a size of 0 means the text ends at its NUL. The compile works on
  // terminated text: the request's own when a NUL ends it within the size,
  // else a terminated copy.
  VGLC_SRCSHADER Bounded;
  std::string BoundedText;
  if (!IsSpirv && Source->source && Source->sourceSize != 0) {
    const char *Text = static_cast<const char *>(Source->source);
    const void *Nul = std::memchr(Text, 0, Source->sourceSize);
    size_t Length = Nul ? size_t(static_cast<const char *>(Nul) - Text)
                        : size_t(Source->sourceSize);
    Bounded = *Source;
    if (!Nul) {
      BoundedText.assign(Text, Length);
      Text = BoundedText.c_str();
    }
    Bounded.source = Text;
    Bounded.sourceSize = uint32_t(Length);
    Source = &Bounded;
  }

  if (Opts.dumpShaderOptions() != 0) {
    print((std::string("============ Compiler Version: ") +
           BinaryVersionLabel + " ============\n")
              .c_str());
    dumpValue("shaderSourcePtr",
              static_cast<int64_t>(reinterpret_cast<intptr_t>(RequestSource)));
    dumpValue("shaderByteSize", RequestSize);
    dumpValue("shaderEntryPointPtr", static_cast<int64_t>(reinterpret_cast<
                                         intptr_t>(Opts.entryPoint())));
    if (Opts.entryPoint())
      print((std::string("    shaderEntryPoint = ") + Opts.entryPoint())
                .c_str());
    dumpCompileOptions(&Source->options);
    print((std::string("============ ") + getStageName(Source->stage) +
           " Shader ============")
              .c_str());
    if (Opts.dumpSource()) {
      if (IsSpirv)
        dumpSpirvWords(Source->sourceSize, Source->source);
      else if (Source->source)
        print(static_cast<const char *>(Source->source));
    }
  }

  TInfoSinkPair Sinks;
  std::unique_ptr<Compiler> TheCompiler;
  createCompiler(Source, Result, &Sinks.info, TheCompiler, IsSpirv);
  VGLC_COMPILE_CONTROL *Control = Opts.control();
  PassTimingScope Timing(this, Control, LLVMCtx);
  unsigned Code;
  bool PoolPopped = false;
  {
    vgpu::SlotScope SinkSlot(*LLVMCtx, vgpu::SlotInfoSink,
                             reinterpret_cast<uintptr_t>(&Sinks));
    Code = runRequest(2, [&]() -> unsigned {
      if (Control && (Control->debugControl & VGLC_DEBUG_STOP_BEFORE_PARSE))
        return 16;
      unsigned Parsed = TheCompiler->parse(Source, false);
      if (TheCompiler->isDeferred()) {
        // The module is compiled when the program is linked: hand back the
        // source instead.
        VGLC_COMPILETOIR_RESULT Scratch{};
        std::unique_ptr<Compiler> Deferred;
        createCompiler(Source, &Scratch, &Sinks.info, Deferred, true);
        Deferred->setSource(Source->source, Source->sourceSize,
                            Opts.entryPoint());
        Result->irShader = Deferred->exportIRShader(true, false);
        Deferred.reset();
        GetGlobalPoolAllocator().pop();
        return Result->irShader ? Parsed : 1u;
      }
      if (Parsed != 0)
        return Parsed;
      if (Opts.dumpIR())
        printModule(*this, "============ PRE BC ============ ",
                    TheCompiler->getModule());
      if (Control && (Control->debugControl & VGLC_DEBUG_STOP_AFTER_PARSE))
        return 16;
      // Without a module the front end left its serialised syntax tree.
      if (Opts.enableASTBlobCaching() || !TheCompiler->getModule()) {
        Result->irShader = TheCompiler->exportIRShaderFromBlob();
        return Result->irShader ? 0u : 1u;
      }
      // The syntax tree goes before the optimiser's peak.
      if (TheCompiler->releaseRequestPool()) {
        TPoolAllocator &Pool = GetGlobalPoolAllocator();
        Pool.pop();
        Pool.releaseFreePages();
        PoolPopped = true;
      }
      if (unsigned Optimized = TheCompiler->optimize())
        return Optimized;
      Result->irShader = TheCompiler->exportIRShader(false, false);
      return Result->irShader ? 0u : 1u;
    }, &Sinks.info);
    writeInfoLogRecord(Sinks.info, &Result->infoLog);
    TPoolAllocator &Pool = GetGlobalPoolAllocator();
    if (!PoolPopped)
      Pool.pop();
    Pool.releaseFreePages();
  }
  Timing.close();
  TheCompiler.reset();
  return Code;
}

unsigned Context::compileForLink(
    VGLC_SRCSHADER *Source, VGLC_COMPILETOIR_RESULT *Result,
    const std::map<uint32_t, uint32_t> *SpecValues,
    const VGLC_INPUT_ATTACHMENT_INFO *Attachments) {
  VGPU_ASSERT(Source && Result, "compile for link without its records");
  VGPU_ASSERT(Source->source && Source->sourceSize >= 4 &&
                  isSpirvModule(Source->source),
              "compile for link of a source that is not SPIR-V");
  ShaderOptions Opts(&Source->options);
  TInfoSinkPair Sinks;
  std::unique_ptr<Compiler> TheCompiler;
  createCompiler(Source, Result, &Sinks.info, TheCompiler, true);
  TheCompiler->setLinkTimeData(SpecValues, Attachments);
  VGLC_COMPILE_CONTROL *Control = Opts.control();
  PassTimingScope Timing(this, Control, LLVMCtx);
  unsigned Code;
  {
    vgpu::SlotScope SinkSlot(*LLVMCtx, vgpu::SlotInfoSink,
                             reinterpret_cast<uintptr_t>(&Sinks));
    Code = runRequest(2, [&]() -> unsigned {
      if (Control && (Control->debugControl & VGLC_DEBUG_STOP_BEFORE_PARSE))
        return 16;
      if (unsigned Parsed = TheCompiler->parse(Source, true))
        return Parsed;
      if (Control && (Control->debugControl & VGLC_DEBUG_STOP_AFTER_PARSE))
        return 16;
      if (unsigned Optimized = TheCompiler->optimize())
        return Optimized;
      Result->irShader = TheCompiler->exportIRShader(false, false);
      return Result->irShader ? 0u : 1u;
    }, &Sinks.info);
    writeInfoLogRecord(Sinks.info, &Result->infoLog);
    TPoolAllocator &Pool = GetGlobalPoolAllocator();
    Pool.pop();
    Pool.releaseFreePages();
  }
  Timing.close();
  TheCompiler.reset();
  return Code;
}

unsigned Context::loadShaderBinary(void *Binary, unsigned Size,
                                   void *SecondBuffer, unsigned SecondSize,
                                   VGLC_COMPILETOIR_RESULT *Result) {
  OptionLockScope Options(OptionLockScope::Shared);
  if (!Result)
    return 1;
  vgpu::setGlobalContext(LLVMCtx);
  TInfoSinkPair Sinks;
  vgpu::SlotScope SinkSlot(*LLVMCtx, vgpu::SlotInfoSink,
                           reinterpret_cast<uintptr_t>(&Sinks));
  unsigned Code = loadIRShaderBinary(this, Binary, Size, SecondBuffer,
                                     SecondSize, Result);
  if (Code != 0)
    Sinks.info.append("Load shader binary failed\n");
  writeInfoLogRecord(Sinks.info, &Result->infoLog);
  return Code;
}

// The request methods below fail cleanly until their drivers are built;
// they touch no result record and allocate nothing.
unsigned Context::linkProgram(unsigned Count,
                              VGLC_SRCSHADER_IRSHADER **Shaders,
                              VGLC_LINKPROGRAM_DATA *Data,
                              VGLC_LINKPROGRAM_RESULT *Result) {
  OptionLockScope Options(OptionLockScope::Shared);
  if (!Data || !Result || (Count != 0 && !Shaders))
    return 1;
  std::memset(Result, 0, sizeof(*Result));
  ShaderOptions First(Count != 0 ? &Shaders[0]->options : nullptr);
  vgpu::setTargetTriple(*LLVMCtx, getTargetTriple(First.use64BitAddr()));
  TInfoSinkPair Sinks;
  std::unique_ptr<Linker> TheLinker;
  PassTimingScope Timing(this, First.control(), LLVMCtx);
  unsigned Code;
  {
    vgpu::SlotScope SinkSlot(*LLVMCtx, vgpu::SlotInfoSink,
                             reinterpret_cast<uintptr_t>(&Sinks));
    // The driver's request is checked before a linker sorts its stages.
    Code = runRequest(4, [&]() -> unsigned {
      if (unsigned Refused = checkLinkRequest(Count, Shaders, *Data, Sinks.info))
        return Refused;
      TheLinker = createLinker(std::make_unique<ContextLinkRequest>(
          *this, Count, Shaders, Data, &Sinks.info));
      if (First.dumpShaderOptions() != 0)
        dumpLinkOptions(Data);
      return TheLinker->link(Result) ? 4u : 0u;
    }, &Sinks.info);
    writeInfoLogRecord(Sinks.info, &Result->infoLog);
  }
  Timing.close();
  TheLinker.reset();
  return Code;
}

unsigned Context::patchShader(VGLC_PATCHSHADER_INPUT *Input,
                              VGLC_PATCHSHADER_RESULT *Result) {
  OptionLockScope Options(OptionLockScope::Shared);
  if (!Input || !Result) {
    print("VGLCPatchShader: null request or result record\n");
    return 1;
  }
  vgpu::setGlobalContext(LLVMCtx);
  // The patch request writes no info log: a trapped error's line goes
  // through the print callback.
  TInfoSink Trapped;
  unsigned Code = runRequest(
      16,
      [&]() -> unsigned {
        if (Input->dumpShaderOptions != 0)
          dumpPatchingOptions(Input);
        HwShaderPatcher Patcher(this);
        return HwShaderPatcher::patch(Patcher, Input, Result);
      },
      &Trapped);
  if (Code == 16)
    print(("VGLCPatchShader: " +
           (Trapped.size() ? Trapped.getText()
                           : std::string("ended by an internal error\n")))
              .c_str());
  return Code;
}

unsigned Context::loadProgramBinary(void *Binary, unsigned Size,
                                    VGLC_LINKPROGRAM_RESULT *Result) {
  OptionLockScope Options(OptionLockScope::Shared);
  if (!Result)
    return 1;
  vgpu::setGlobalContext(LLVMCtx);
  TInfoSinkPair Sinks;
  vgpu::SlotScope SinkSlot(*LLVMCtx, vgpu::SlotInfoSink,
                           reinterpret_cast<uintptr_t>(&Sinks));
  std::memset(Result, 0, sizeof(*Result));
  unsigned Code =
      vglc::loadProgramBinary(this, Binary, Size, Result, &Sinks.info);
  if (Code != 0)
    Sinks.info.append("Load program binary failed\n");
  writeInfoLogRecord(Sinks.info, &Result->infoLog);
  return Code;
}

unsigned Context::validateProgram(unsigned Count,
                                  const VGLC_LINKPROGRAM_RESULT **Programs,
                                  VGLC_VALIDATEPROGRAM_RESULT *Result) {
  OptionLockScope Options(OptionLockScope::Shared);
  if (!Result || (Count != 0 && !Programs))
    return 1;
  Result->infoLog = nullptr;
  TInfoSinkPair Sinks;
  unsigned Code;
  {
    vgpu::SlotScope SinkSlot(*LLVMCtx, vgpu::SlotInfoSink,
                             reinterpret_cast<uintptr_t>(&Sinks));
    // Collecting the stages can end the request: a second stage of one
    // type is a fatal error.
    Code = runRequest(8, [&]() -> unsigned {
      ProgramValidator Validator(Count, Programs, this, &Sinks.info);
      return Validator.validate();
    }, &Sinks.info);
    writeInfoLogRecord(Sinks.info, &Result->infoLog);
  }
  return Code;
}
unsigned Context::disassembleHwShader(E_VGLC_ASICFAMILIY Family,
                                      void *HwShader, unsigned Size,
                                      unsigned Index,
                                      VGLC_DISASM_PRINT_FN Print) {
  return 1 - vcc::disassembleHWShader(Family, HwShader, Size, Index,
                                      getClientHandle(), Print);
}
