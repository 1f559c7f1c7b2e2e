//===- Context.cpp - The per-client compiler context ---------------------===//
//
// Creation of a context from the client interface (with the client queries
// that fill its limits and settings), teardown, the thread guard that admits
// one thread at a time, and the recovery point of a request.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"

#include "gl_core/Compiler.h"
#include "gl_core/ESZCompiler.h"
#include "gl_core/ErrorRecoveryGuard.h"
#include "gl_core/IRShaderBinary.h"
#include "gl_core/MetaDataFree.h"
#include "gl_core/LLVMOptionParser.h"
#include "gl_core/ModuleCache.h"
#include "gl_core/OsUtils.h"
#include "gl_core/PassTimingScope.h"
#include "gl_core/ShaderOptions.h"
#include "gl_core/Utils.h"
#include "gl_core/VGLCompiler.h"
#include "gl_core/link/Linker.h"
#include "gl_parser/Include/GLSLFrontEnd.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "llvm/lib/VCC/Metadata/MetadataContext.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/ClientMessages.h"
#include "llvm/VGPU/VGPUContextState.h"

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
    {256, QueryInteger, LimitMaxVertexAttribs},
    {257, QueryInteger, LimitMaxVertexUniformVectors},
    {258, QueryInteger, LimitMaxVaryingVectors},
    {259, QueryInteger, LimitMaxVertexTextureImageUnits},
    {260, QueryInteger, LimitMaxCombinedTextureImageUnits},
    {261, QueryInteger, LimitMaxFragmentTextureImageUnits},
    {262, QueryInteger, LimitMaxFragmentUniformVectors},
    {QueryMaxDrawBuffers, QueryInteger, LimitMaxDrawBuffers},
    {QueryMaxDualSourceDrawBuffersEXT, QueryInteger,
     LimitMaxDualSourceDrawBuffersEXT},
    {264, QueryInteger, LimitMaxUniformBuffers},
    {265, QueryInteger, LimitMaxAtomicCounterBuffers},
    {272, QueryInteger, LimitMaxBufferBlocks},
    {273, QueryInteger, LimitMaxInputBlocks},
    {274, QueryInteger, LimitMaxOutputBlocks},
    {275, QueryInteger, LimitMaxVertexOutputVectors},
    {276, QueryInteger, LimitMaxFragmentInputVectors},
    {277, QueryInteger, LimitMinProgramTexelOffset},
    {278, QueryInteger, LimitMaxProgramTexelOffset},
    {279, QueryInteger, LimitMaxImageUnits},
    {280, QueryInteger, LimitWord19},
    {281, QueryInteger, LimitMaxTessControlTextureImageUnits},
    {288, QueryInteger, LimitMaxTessEvaluationTextureImageUnits},
    {289, QueryInteger, LimitMaxGeometryTextureImageUnits},
    {290, QueryInteger, LimitMaxComputeTextureImageUnits},
    {291, QueryInteger, LimitMaxVertexImageUniforms},
    {292, QueryInteger, LimitMaxTessControlImageUniforms},
    {293, QueryInteger, LimitMaxTessEvaluationImageUniforms},
    {294, QueryInteger, LimitMaxGeometryImageUniforms},
    {295, QueryInteger, LimitMaxFragmentImageUniforms},
    {296, QueryInteger, LimitMaxComputeImageUniforms},
    {297, QueryInteger, LimitMaxCombinedImageUniforms},
    {304, QueryInteger, LimitMaxGeometryInputComponents},
    {305, QueryInteger, LimitMaxGeometryOutputComponents},
    {306, QueryInteger, LimitMaxGeometryUniformComponents},
    {307, QueryInteger, LimitMaxGeometryTotalOutputComponents},
    {308, QueryInteger, LimitMaxGeometryOutputVertices},
    {309, QueryInteger, LimitMaxTessControlInputComponents},
    {310, QueryInteger, LimitMaxTessControlOutputComponents},
    {311, QueryInteger, LimitMaxTessControlUniformComponents},
    {312, QueryInteger, LimitMaxTessControlTotalOutputComponents},
    {313, QueryInteger, LimitMaxTessEvaluationInputComponents},
    {320, QueryInteger, LimitMaxTessEvaluationOutputComponents},
    {321, QueryInteger, LimitMaxTessEvaluationUniformComponents},
    {322, QueryInteger, LimitMaxTessPatchComponents},
    {323, QueryInteger, LimitMaxPatchVertices},
    {324, QueryInteger, LimitMaxTessGenLevel},
    {325, QueryInteger, LimitMaxCombinedShaderOutputResources},
    {326, QueryInteger, LimitMaxViewports},
    {327, QueryInteger, LimitMaxClipDistances},
    {519, QueryInteger, LimitMaxCullDistances},
    {520, QueryInteger, LimitMaxCombinedClipAndCullDistances},
    {328, QueryInteger, LimitMaxComputeUniformComponents},
    {329, QueryInteger, LimitMaxVertexAtomicCounters},
    {336, QueryInteger, LimitMaxTessControlAtomicCounters},
    {337, QueryInteger, LimitMaxTessEvaluationAtomicCounters},
    {338, QueryInteger, LimitMaxGeometryAtomicCounters},
    {339, QueryInteger, LimitMaxFragmentAtomicCounters},
    {340, QueryInteger, LimitMaxComputeAtomicCounters},
    {341, QueryInteger, LimitMaxCombinedAtomicCounters},
    {342, QueryInteger, LimitMaxVertexAtomicCounterBuffers},
    {343, QueryInteger, LimitMaxTessControlAtomicCounterBuffers},
    {344, QueryInteger, LimitMaxTessEvaluationAtomicCounterBuffers},
    {345, QueryInteger, LimitMaxGeometryAtomicCounterBuffers},
    {352, QueryInteger, LimitMaxFragmentAtomicCounterBuffers},
    {353, QueryInteger, LimitMaxComputeAtomicCounterBuffers},
    {354, QueryInteger, LimitMaxCombinedAtomicCounterBuffers},
    {355, QueryInteger, LimitMaxAtomicCounterBindings},
    {356, QueryInteger, LimitMaxAtomicCounterBufferSize},
    {357, QueryInteger, LimitMaxTransformFeedbackBuffers},
    {359, QueryInteger, LimitMaxTransformFeedbackInterleavedComponents},
    {360, QueryInteger, LimitMaxUniformLocations},
    {361, QueryInteger, LimitMaxComputeBufferBlocks},
    {368, QueryInteger, LimitMaxUniformBlockSize},
    {369, QueryInteger, LimitMaxBufferBlockSize},
    {370, QueryInteger, LimitMaxSamples},
    {373, QueryInteger, LimitWord75},
    {371, QueryInteger, LimitMaxComputeSharedMemorySize},
    {372, QueryInteger, LimitMaxComputeWorkGroupInvocations},
    {374, QueryInteger, LimitWord84},
    {400, QueryTriple, LimitMaxComputeWorkGroupCount},
    {401, QueryTriple, LimitMaxComputeWorkGroupSize},
    // Extension settings.
    {512, QueryBoolean, 0},
    {513, QueryBoolean, 1},
    {516, QueryBoolean, 2},
    {517, QueryBoolean, 3},
    {521, QueryBoolean, 4},
    {522, QueryBoolean, 5},
    {523, QueryBoolean, 6},
    {524, QueryBoolean, 7},
    {525, QueryBoolean, 8},
    {526, QueryBoolean, 9},
    {527, QueryBoolean, 10},
    {528, QueryBoolean, 11},
    {529, QueryBoolean, 12},
    {530, QueryBoolean, 13},
    {531, QueryBoolean, 14},
    {532, QueryBoolean, 15},
    {533, QueryBoolean, 16},
    {534, QueryBoolean, 17},
    {535, QueryBoolean, 18},
    {536, QueryBoolean, 19},
    {537, QueryBoolean, 20},
    {538, QueryBoolean, 21},
    {539, QueryBoolean, 22},
    {540, QueryBoolean, 23},
    {541, QueryBoolean, 24},
    {542, QueryBoolean, 25},
    {543, QueryBoolean, 26},
    {544, QueryBoolean, 27},
    {545, QueryBoolean, 28},
    {548, QueryBoolean, 33},
    {546, QueryBoolean, 29},
    {547, QueryBoolean, 30},
    {552, QueryBoolean, 35},
    {553, QueryBoolean, 36},
    {554, QueryBoolean, 37},
    {555, QueryBoolean, 38},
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

llvm::StringRef vglc::toLLVMDataLayout(llvm::StringRef Layout) {
  Layout.consume_front("X-");
  return Layout;
}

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

void Context::replaceLLVMContext() {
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

void Context::getMaxComputeWorkGroupCount(uint32_t Out[3]) const {
  for (unsigned I = 0; I < 3; ++I)
    Out[I] = static_cast<uint32_t>(Limits[LimitMaxComputeWorkGroupCount + I]);
}

void Context::getMaxComputeWorkGroupSize(uint32_t Out[3]) const {
  for (unsigned I = 0; I < 3; ++I)
    Out[I] = static_cast<uint32_t>(Limits[LimitMaxComputeWorkGroupSize + I]);
}

int32_t Context::getResourceLimitForSlotType(unsigned SlotType,
                                             unsigned Stage) const {
  switch (SlotType) {
  case SlotTypeUniformBuffer:
    return Limits[LimitMaxUniformBuffers];
  case SlotTypeTexture:
    return Limits[LimitMaxFragmentTextureImageUnits];
  case SlotTypeImage:
    return Limits[LimitMaxImageUnits];
  case SlotTypeAtomicCounterBuffer:
    return Limits[LimitMaxAtomicCounterBuffers];
  case SlotTypeBufferBlock:
    return Stage == VGLC_STAGE_COMPUTE ? Limits[LimitMaxComputeBufferBlocks]
                                       : Limits[LimitMaxBufferBlocks];
  }
  VGPU_UNREACHABLE("no resource limit for this slot type");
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
  M->print(OS, nullptr);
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
  // it); a size of 0 means the text ends at its NUL. The compile works on a
  // terminated copy of the request.
  VGLC_SRCSHADER Bounded;
  std::string BoundedText;
  if (!IsSpirv && Source->source && Source->sourceSize != 0) {
    const char *Text = static_cast<const char *>(Source->source);
    const void *Nul = std::memchr(Text, 0, Source->sourceSize);
    size_t Length = Nul ? size_t(static_cast<const char *>(Nul) - Text)
                        : size_t(Source->sourceSize);
    BoundedText.assign(Text, Length);
    Bounded = *Source;
    Bounded.source = BoundedText.c_str();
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
    // Building the linker sorts the stages; a duplicate stage is a fatal
    // error of the request.
    Code = runRequest(4, [&]() -> unsigned {
      TheLinker = createLinker(Count, Shaders, this, &Sinks.info);
      if (First.dumpShaderOptions() != 0)
        dumpLinkOptions(Data);
      return TheLinker->link(Data, Result) ? 4u : 0u;
    }, &Sinks.info);
    writeInfoLogRecord(Sinks.info, &Result->infoLog);
  }
  Timing.close();
  TheLinker.reset();
  return Code;
}
unsigned Context::patchShader(VGLC_PATCHSHADER_INPUT *,
                              VGLC_PATCHSHADER_RESULT *) {
  return 1;
}
unsigned Context::loadProgramBinary(void *, unsigned,
                                    VGLC_LINKPROGRAM_RESULT *) {
  return 1;
}
unsigned Context::validateProgram(unsigned, const VGLC_LINKPROGRAM_RESULT **,
                                  VGLC_VALIDATEPROGRAM_RESULT *) {
  return 1;
}
unsigned Context::disassembleHwShader(E_VGLC_ASICFAMILIY, void *, unsigned,
                                      unsigned, VGLC_DISASM_PRINT_FN) {
  return 1;
}
