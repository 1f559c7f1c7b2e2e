//===- Compiler.cpp - One shader's way through the compiler --------------===//
//
// The language-independent steps of a compiler object: construction with the
// options' subgroup size, the client buffer, the shader-data metadata, the
// IR-shader export through the IR-shader binary writers, the bitcode dump
// file and the module set-up after a parse.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Compiler.h"

#include "gl_core/Context.h"
#include "gl_core/IRShaderBinary.h"
#include "gl_core/MetaDataExportGL.h"
#include "gl_core/MetaDataFree.h"
#include "gl_core/PassTimingScope.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/link/LinkDumps.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAddressSpaceNames.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/IRMeta/VGPUIRContract.h"

#include <cstring>

using namespace vglc;

// The dump file name of a module identifier: its last path component with
// anything but letters, digits, '.', '_' and '-' replaced, so that the file
// lands in the current directory whatever the request's name holds.
std::string vglc::safeDumpBaseName(llvm::StringRef Identifier) {
  // Both separators are searched for, so "out/a\b c.frag" is cut to "b c.frag" and becomes
  // "b_c.frag". An identifier that ends in a separator has nothing left after the cut and becomes
  // "temp".
  size_t Slash = Identifier.find_last_of("/\\");
  if (Slash != llvm::StringRef::npos)
    Identifier = Identifier.substr(Slash + 1);
  std::string Name;
  for (char C : Identifier) {
    bool Safe = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') ||
                (C >= '0' && C <= '9') || C == '.' || C == '_' || C == '-';
    Name += Safe ? C : '_';
  }
  // "." and ".." alone would name a directory.
  if (Name.empty() || Name.find_first_not_of('.') == std::string::npos)
    Name = "temp" + Name;
  // A name made of dots alone keeps them after the prefix, so ".." comes back as "temp..", a plain
  // file name.
  return Name;
}

int32_t vglc::getDefaultConstantStoreLimit(unsigned Stage) {
  VGPU_ASSERT(Stage <= VGLC_STAGE_COMPUTE,
              "no constant-store limit for this stage");
  return vgpu::contract::getDefaultConstantStoreLimit(Stage);
}

Compiler::Compiler(unsigned Stage, const VGLC_SHADER_OPTIONS *Options,
                   Context *Ctx, llvm::LLVMContext *LLVMCtx,
                   TInfoSink *InfoSink)
    : Exporter(std::make_unique<MetaDataExportGL>(Ctx)), InfoSink(InfoSink),
      Ctx(Ctx), Stage(Stage), Options(Options), LLVMCtx(LLVMCtx) {
  // Without a context of its own, the compiler borrows the device of the thread's current context.
  // With neither, Device keeps its defaults, and getDevice() answers null for as long as
  // Device.Limits is null.
  if (Context *From = Ctx ? Ctx : getCurrentContext())
    Device = From->getDeviceInfo();
  ShaderOptions Opts(Options);
  if (Opts && Ctx) {
    static const unsigned Sizes[5] = {0, 16, 32, 64, 128};
    // Modes 1 to 4 select 16, 32, 64 and 128, so mode 3 sets 64. Mode 0 and values above 4 leave
    // the context's setting alone. The size is stored in the context, not in this compiler, so it
    // is still set there when the compiler is gone.
    uint32_t Mode = Opts.subgroupSizeMode();
    if (Mode >= 1 && Mode <= 4)
      Ctx->setSubgroupSizeMode(Sizes[Mode]);
  }
  if (LLVMCtx)
    vgpu::setGlobalContext(LLVMCtx);
  // A size of 0 in the options means that none was given, and the field keeps
  // DefaultFoveatedBinDataSize.
  if (Opts.sizeOfFoveatedBinData() != 0)
    FoveatedBinDataSize = Opts.sizeOfFoveatedBinData();
}

// The object code, the IR generator and the module are owned through raw pointers and deleted
// here; a module handed out by takeModule() has left null behind and is not touched. The client
// buffer belongs to the client's allocator, so it goes back through the client's free callback and
// never through delete.
Compiler::~Compiler() {
  // The object code of a backend run is released here; an empty array is
  // not worth a fatal error while the compiler is going away.
  delete[] ObjectCode;
  if (ClientBuffer && Ctx && Ctx->getFreeCallback())
    Ctx->getFreeCallback()(Ctx->getClientHandle(), ClientBuffer);
  delete IRGen;
  delete Module;
}

// Takes ownership of Gen and deletes the generator held before. Passing the current generator
// again must do nothing, since deleting it first would leave IRGen dangling.
void Compiler::setIRGenerator(LLVMIRGen *Gen) {
  if (Gen == IRGen)
    return;
  delete IRGen;
  IRGen = Gen;
}

void Compiler::reportInternalError(const char *Message) {
  if (!InfoSink)
    return;
  InfoSink->append("Internal compiler error: ");
  InfoSink->append(Message ? Message : "");
  InfoSink->append("\n");
}

// Holds at most one client buffer: the old block is released before the new one is requested, so
// pointers into it are invalid after this call even when the allocation fails. On failure the
// result is null and no buffer is held, which makes exportIRShaderFromBlob() return null.
void *Compiler::allocateClientBuffer(uint32_t Size) {
  if (ClientBuffer && Ctx->getFreeCallback()) {
    try {
      Ctx->getFreeCallback()(Ctx->getClientHandle(), ClientBuffer);
    } catch (const vgpu::FatalError &) {
      // Only vgpu::FatalError passes through to the caller; other exceptions from the client's
      // callback are dropped, and the old block counts as released.
      throw;
    } catch (...) {
    }
  }
  // Cleared before the allocator runs, so that a refusal or an exception leaves no stale pointer
  // for the destructor to free a second time.
  ClientBuffer = nullptr;
  ClientBufferSize = 0;
  VGLC_ALLOC_FN Alloc = Ctx->getAllocCallback();
  void *Block = nullptr;
  // An allocator that throws refuses the block.
  try {
    Block = Alloc ? Alloc(Ctx->getClientHandle(), Size) : nullptr;
  } catch (const vgpu::FatalError &) {
    throw;
  } catch (...) {
  }
  if (Block) {
    ClientBuffer = Block;
    ClientBufferSize = Size;
  }
  return Block;
}

void Compiler::readShaderData() {
  // Set first, so each early return below leaves the version unknown while the other fields keep
  // their values. The exception is a node without operands, which resets all the data and gives
  // version 0.
  Data.Version = UnknownShaderVersion;
  if (!Module)
    return;
  llvm::NamedMDNode *Node = Module->getNamedMetadata(ShaderDataNodeName);
  if (!Node || Node->getNumOperands() == 0)
    return;
  llvm::MDNode *First = Node->getOperand(0);
  if (First->getNumOperands() == 0) {
    Data = ShaderData();
    Data.Version = 0;
    return;
  }
  auto *CAM = llvm::dyn_cast_or_null<llvm::ConstantAsMetadata>(
      First->getOperand(0).get());
  auto *Seq =
      CAM ? llvm::dyn_cast<llvm::ConstantDataSequential>(CAM->getValue())
          : nullptr;
  if (!Seq)
    return;
  // Data shorter than 12 bytes reads as if padded with zeros, and anything beyond 12 bytes is
  // ignored.
  uint8_t Raw[12] = {};
  llvm::StringRef Bytes = Seq->getRawDataValues();
  std::memcpy(Raw, Bytes.data(), std::min<size_t>(Bytes.size(), sizeof(Raw)));
  // Joins four bytes with the lowest first: 2C 01 00 00 gives 300.
  auto Word = [&](unsigned At) {
    return uint32_t(Raw[At]) | uint32_t(Raw[At + 1]) << 8 |
           uint32_t(Raw[At + 2]) << 16 | uint32_t(Raw[At + 3]) << 24;
  };
  Data.Version = Word(0);
  Data.NumViews = Word(4);
  // These two bits mirror the flags word that finishModule() packs: a word of 2 means no uniform
  // cast and advanced blending enabled. A change to one side needs the same change to the other.
  Data.CastUniformsToFloat = Word(8) & 1;
  Data.IsAdvancedBlendEnabled = (Word(8) >> 1) & 1;
}

VGLC_METADATA_IRSHADER *Compiler::exportIRShader(bool FromSource, bool Quiet) {
  NamedTimerRegion Region(LLVMCtx, "BCSerialize - exportIRShaderMetaData");
  // Refreshes SymbolCounts on each export, whichever of the two paths below writes the record.
  getSymbolCounts(SymbolCounts);
  ShaderOptions Opts(Options);
  if (Opts.dumpIR() && !FromSource && !Quiet && Module) {
    Ctx->print("============ OPT BC ============ ");
    std::string Text;
    llvm::raw_string_ostream OS(Text);
    vgpu::printModuleWithSpaceNames(*Module, OS);
    Ctx->print(OS.str().c_str());
  }
  VGLC_METADATA_IRSHADER *Record = nullptr;
  if (FromSource) {
    Record = Exporter->exportIRShaderFromSource(
        Stage, Data.Version, static_cast<const char *>(SourcePtr), SourceSize,
        SourceEntryPoint);
  } else if (Module) {
    // Must come before the export call, which takes Data.Version: the version exported is the one
    // recorded in the module's metadata.
    readShaderData();
    GLSLSymbolLists Lists =
        getSymbolLists(IRGen ? IRGen->symbolManager : nullptr);
    Record = Exporter->exportIRShader(Stage, Data.Version, &Module, &Lists);
  }
  // Quiet silences only the module text above; the symbol dump depends on dumpIR() and on a record
  // having been made.
  if (Record && Opts.dumpIR())
    dumpGLSLSymbols(
        &Record->symbols, Ctx,
        [](void *H, const char *Line) { static_cast<Context *>(H)->print(Line); });
  return Record;
}

VGLC_METADATA_IRSHADER *Compiler::exportIRShaderFromBlob() {
  // The blob is whatever the last successful allocateClientBuffer() call left in place, and its
  // whole size is exported.
  if (!ClientBuffer)
    return nullptr;
  return Exporter->exportIRShaderFromBlob(Stage, Data.Version,
                                          {ClientBuffer, ClientBufferSize});
}

bool Compiler::writeModuleBitcode(const llvm::Module &M,
                                  llvm::StringRef Suffix) {
  // The driver names the dump files through the request's name; an empty
  // one names nothing.
  if (M.getModuleIdentifier().empty() ||
      M.getModuleIdentifier() == UnnamedRequestName)
    return false;
  // Only the identifier is reduced to a safe name; Suffix is appended as given. "dir/a.vert" with
  // the suffix ".bc" is written to "a.vert.bc".
  std::string Name = safeDumpBaseName(M.getModuleIdentifier()) + Suffix.str();
  std::error_code EC;
  llvm::raw_fd_ostream OS(Name, EC, llvm::sys::fs::OF_None);
  if (EC)
    return false;
  llvm::WriteBitcodeToFile(M, OS);
  OS.close();
  if (OS.has_error()) {
    // A raw_fd_ostream destroyed with a pending error ends in LLVM's fatal-error report, so the
    // error is cleared and a failed write, such as on a full disk, becomes a plain false.
    OS.clear_error();
    return false;
  }
  return true;
}

void Compiler::setModule(llvm::Module *M) {
  // Setting the same module again must not delete it while it is still in use.
  if (M == Module)
    return;
  llvm::Module *Old = Module;
  Module = M;
  delete Old;
}

// Ownership passes to the caller, and the compiler is left without a module.
llvm::Module *Compiler::takeModule() {
  llvm::Module *M = Module;
  Module = nullptr;
  return M;
}

void Compiler::finishModule(llvm::Module *Generated) {
  VGPU_ASSERT(Generated, "no module to finish");
  setModule(Generated);
  llvm::LLVMContext &C = Module->getContext();
  llvm::Type *I32 = llvm::Type::getInt32Ty(C);

  // Bit 0 holds the uniform cast and bits 1 to 7 the blend value, so both set gives 3. The order
  // of the words below is the one readShaderData() expects at byte offsets 0, 4 and 8.
  uint32_t Flags = (Data.CastUniformsToFloat & 1) |
                   uint32_t(Data.IsAdvancedBlendEnabled & 0x7F) << 1;
  uint32_t Words[3] = {Data.Version, Data.NumViews, Flags};
  llvm::Constant *Vector = llvm::ConstantDataVector::get(C, Words);
  Module->getOrInsertNamedMetadata(ShaderDataNodeName)
      ->addOperand(
          llvm::MDNode::get(C, {llvm::ConstantAsMetadata::get(Vector)}));

  ShaderOptions Opts(Options);
  int32_t Family = Ctx->getFamily();
  // Family 3 gets the node unconditionally, family 2 and those above 3 only with one of the two
  // options, and families below 2 never. The named node is added without operands, so its presence
  // alone carries the information. The second node is added only along with the first, when
  // capability bit 15 is clear.
  if (Family == 3 ||
      (Family >= 2 && (Opts.disableMk3LegacyMode() || Opts.use64BitAddr()))) {
    Module->getOrInsertNamedMetadata(NoBasePointersNodeName);
    if (!(Ctx->getTargetFeatures().getCapabilityBits() & (1u << 15)))
      Module->getOrInsertNamedMetadata(UavSizesInElementsNodeName);
  }

  // A limit of 0 stands for "not given" and is replaced by the stage's default, which asserts on a
  // stage beyond compute.
  int32_t Limit = Opts.availableConstLimits();
  if (Limit == 0)
    Limit = getDefaultConstantStoreLimit(Stage);
  Module->getOrInsertNamedMetadata(ConstantStoreLimitsNodeName)
      ->addOperand(
          llvm::MDNode::get(C, {llvm::ConstantAsMetadata::get(
                                   llvm::ConstantInt::getSigned(I32, Limit))}));
  (void)I32;
}

void Compiler::setTransformFeedback(uint32_t ElementCount, uint32_t BufferCount,
                                    const uint32_t InfoA[4],
                                    const uint32_t InfoB[4]) {
  TFElementCount = ElementCount;
  TFBufferCount = BufferCount;
  // The values are copied, so the caller's arrays need not outlive the call.
  for (unsigned I = 0; I < 4; ++I) {
    TFBufferInfoA[I] = InfoA[I];
    TFBufferInfoB[I] = InfoB[I];
  }
}

namespace {

// A first block of fewer instructions than this lets a vertex shader bin in
// place without the simplification check.
constexpr size_t SmallBinningBlock = 101;

// Whether "main" is one block small enough to bin in place.
bool isSmallSingleBlockMain(const llvm::Module &M) {
  const llvm::Function *Main = M.getFunction("main");
  VGPU_ASSERT(Main && !Main->empty(), "binning decision without main");
  if (Main->size() >= 2)
    return false;
  // The instruction count includes the terminator: a block of 100 instructions passes, one of 101
  // does not.
  return Main->front().size() < SmallBinningBlock;
}

} // namespace

uint32_t Compiler::setUpBinning(void *Map, uint8_t *InPlace,
                                uint32_t DisableReuse, uint32_t OutputSlotCount,
                                int32_t BuiltInOutputCount) {
  VGPU_ASSERT(Module, "binning decision without a module");
  ShaderOptions Opts(Options);
  bool Fast = false;
  // SPIR-V shaders must also have a nonzero built-in output count for the short cut. Missing a
  // condition does not rule out in-place binning: with three output slots, for instance, the
  // decision falls to the simplification check below.
  if (Opts.isSpirvApi())
    Fast = DisableReuse == 0 && OutputSlotCount <= 2 &&
           BuiltInOutputCount != 0 && isSmallSingleBlockMain(*Module);
  else
    Fast = OutputSlotCount <= 2 && DisableReuse == 0 &&
           isSmallSingleBlockMain(*Module);
  if (Fast) {
    *InPlace = 1;
    return 0;
  }
  // Starts at 0 because the simplification, run with Apply 0, only sets it when something would be
  // dropped.
  uint8_t Drops = 0;
  simplifyForBinning(Map, &Drops, 0);
  *InPlace = Drops == 0 ? 1 : 0;
  return 0;
}

void *Compiler::getStatsRecord() const {
  VGLC_COMPILE_CONTROL *Control = ShaderOptions(Options).control();
  return Control ? Control->compileStats : nullptr;
}

void *Compiler::getShaderStatsRecord() const {
  VGLC_COMPILE_CONTROL *Control = ShaderOptions(Options).control();
  if (!Control)
    return nullptr;
  // A binning variant reports into its own record, so its numbers do not overwrite those of the
  // full shader.
  return Variant ? Control->binningShaderStats : Control->shaderStats;
}

// Answers from the stage and the options, independently of the Variant flag that
// isBinningVariant() reads.
bool Compiler::isBinningVS() const {
  return Stage == VGLC_STAGE_VERTEX && ShaderOptions(Options).doBinningVS();
}
