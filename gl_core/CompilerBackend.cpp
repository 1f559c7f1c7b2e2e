//===- CompilerBackend.cpp - The backend step of a compiler ---------------===//
//
// runCodeGen runs the pre-backend passes, sets the code-generation driver's
// options for the stage and hands the module to llclibCompile, whose object
// replaces the compiler's. The binning variant first drops what binning does
// not need. The driver's messages go to the request's info sink.
//
//===----------------------------------------------------------------------===//
#include "gl_core/Compiler.h"

#include "gl_core/Context.h"
#include "gl_core/GLPassManagerBuilder.h"
#include "gl_core/IRShaderBinary.h"
#include "gl_core/LLVMModuleUpdater.h"
#include "gl_core/link/LinkUtils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUPassConfig.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/InstCount.h"
#include "llvm/VGPU/PassPrinting.h"
#include "llvm/VGPU/UniformityAnalysis.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/llclib/LLCLib.h"

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace vglc;

namespace {

// The driver's messages, appended to the info sink as they come.
class InfoSinkStream : public llvm::raw_ostream {
public:
  // Unbuffered, each write goes straight to write_impl. The raw_ostream base destructor can no
  // longer call this class's write_impl, so no text may still sit in a buffer when the stream
  // dies.
  explicit InfoSinkStream(TInfoSink *Sink) : Sink(Sink) { SetUnbuffered(); }

private:
  // The position advances even without a sink, so the stream's count stays right when the text
  // itself is dropped.
  void write_impl(const char *Ptr, size_t Size) override {
    Pos += Size;
    if (Sink)
      Sink->appendCounted(Ptr, Size);
  }
  uint64_t current_pos() const override { return Pos; }
  TInfoSink *Sink;
  uint64_t Pos = 0;
};

// The steady clock does not follow wall-clock changes, so the difference of two readings never
// goes negative. A single reading has no meaning as a date.
uint64_t nowMicroseconds() {
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// A module without the output list counts as having too few outputs, even for AtLeast 0. Operands
// are counted as they stand, whether or not their globals still exist.
bool hasOutputSymbolCount(const llvm::Module &M, unsigned AtLeast) {
  const llvm::NamedMDNode *N = M.getNamedMetadata(vgpu::contract::SymbolsOutput);
  return N && N->getNumOperands() >= AtLeast;
}

} // namespace

// Translates the request's options, the chip's features and the stage into numbered driver
// options. An id that is skipped here keeps whatever the driver starts with, which is not the same
// as passing 0. It reads the module's metadata too, so runCodeGen calls it only after the
// pre-backend passes have run.
void Compiler::setBackendOptions(LLCLibOptions &O) const {
  ShaderOptions Opts(Options);
  int32_t Family = Ctx ? int32_t(Ctx->getFamily()) : 0;
  const vgpu::VGPUTargetFeatures *TF =
      Ctx ? &const_cast<Context *>(Ctx)->getTargetFeatures() : nullptr;
  bool Table = TF && TF->hasTable();
  // Flag0 answers false without a feature table, so the features it gates stay off for an unknown
  // chip. Cap below needs only the target features, not the table.
  auto Flag0 = [&](unsigned Bit) { return Table && TF->hasFlag0(Bit); };
  auto Cap = [&](unsigned Bit) {
    return TF && ((TF->getCapabilityBits() >> Bit) & 1);
  };
  auto U8 = [&](uint32_t Id, bool V) {
    uint8_t B = V;
    O.setOption(Id, &B);
  };
  auto U32 = [&](uint32_t Id, uint32_t V) { O.setOption(Id, &V); };

  if (Family >= 2)
    U8(0, Opts.forceWaveSize());
  U32(4, Ctx ? Ctx->getChipId() : 0);
  // Only level 0 is singled out: it passes 2, and every other level passes 0.
  U32(8, Opts.llvmOptLevel() == 0 ? 2 : 0);
  U8(17, Opts.enableSafeModeNop());
  U8(18, Opts.disableScheduler());
  U8(19, Opts.enableLocalMemorySpill());
  // Either of the two disable options is enough to turn this off.
  U8(22, !(Opts.disableDynamicCBCaching() || Opts.disableCBCaching()));
  U8(24, Opts.enableNamedConstBrac());
  U8(25, Opts.enableDefaultUBOBrac());
  U8(26, Opts.enableUserUBOBrac());
  if (Family >= 2) {
    U8(27, Opts.enableSGPR());
    U8(28, Opts.enableUGPR());
  }
  // A vertex stage counts only when the fragment stage follows directly. With any other next
  // stage, options 29 and 31 are left unset.
  bool PoolStage = Stage == VGLC_STAGE_FRAGMENT || Stage == VGLC_STAGE_COMPUTE ||
                   (Stage == VGLC_STAGE_VERTEX && NextStage == VGLC_STAGE_FRAGMENT);
  if (Flag0(vgpu::supportSingleRegisterPool) && PoolStage) {
    // The multi-block option implies the single-block one: with only multi-block asked for, 29 is
    // still 1, while 31 also needs feature flag 4.
    U8(29, Opts.enableSingleRegisterPoolSingleBB() ||
               Opts.enableSingleRegisterPoolMultiBB());
    U8(31, Opts.enableSingleRegisterPoolMultiBB() && Flag0(4));
  }
  // Three conditions must agree: the option, the chip's support flag, and capability bit 20 being
  // clear.
  U8(32, Opts.enablePredication() && Flag0(vgpu::SupportPredication) && !Cap(20));
  if (Family > 2) {
    U8(34, Opts.enablePreamble());
    U8(35, Opts.enableEarlyPreamble());
    U8(38, Opts.enableBindlessCBPreloadViaPreamble());
    U8(40, Opts.enableConstMulTexture());
    U8(42, Opts.enableConstColorBypass());
    U8(43, Opts.enableFastColorBypass());
  }
  U8(36, Opts.enableInstancePacking());
  U32(39, Opts.initialTextureThreshold());
  U8(44, Opts.enableInitialTexture() && Flag0(vgpu::SupportInitialTexture));
  U8(45, !Opts.disableInitialBary() && Flag0(vgpu::SupportInitialBary));
  U8(46, !Opts.disableGatherPatching() && Cap(9));
  U8(48, Opts.enableASTCPatching());
  U8(49, Flag0(vgpu::noEI) && !Cap(6));
  uint32_t Wave = 0;
  // Without a forced size, or for families 0 and 1, Wave stays 0 here.
  if (Opts.forceWaveSize() && Family > 1)
    Wave = Opts.doubleWaveSize() ? 2 : 1;
  // Subgroup use in the module overrides the forced size from above. The result is the number of
  // waves that make up one subgroup, at least 1: a subgroup of 128 with waves of 32 gives 4, while
  // 32 with 32 gives 1. The test on Size also keeps the division from dividing by zero.
  if (Module && Module->getNamedMetadata(vgpu::contract::HasSubgroup)) {
    Wave = 1;
    if (Table) {
      int32_t Sub = TF->getValue(vgpu::subgroupSize);
      int32_t Size = TF->getValue(vgpu::waveSize);
      if (Size > 0 && Sub / Size > 1)
        Wave = uint32_t(Sub / Size);
    }
  }
  U32(50, Wave);
  if (Family >= 2) {
    U8(51, Opts.forceMemLayout());
    U8(52, Opts.perFiberMode());
  }
  U8(53, Opts.apiType() == 1);
  U8(56, Opts.enableR24UnormPatching());
  uint32_t Footprint = Opts.availableGprLimits();
  // An explicit limit in the options wins. Otherwise the chip's table supplies value 1, and
  // without a table the limit stays 0.
  if (Footprint == 0 && Table)
    Footprint = uint32_t(TF->getValue(1));
  U32(59, Footprint);
  U8(63, Opts.enableRobustBufferAccess());
  if (Stage == VGLC_STAGE_FRAGMENT)
    U8(65, SeparateOrTess != 0);
  U32(68, Opts.sampleGroupSize());
  U8(69, Opts.enableUnifiedScheduler());
}

// Both branches end in runCodeGen; the binning one first strips the module and drops the object
// held so far.
uint32_t Compiler::compileBackend() {
  return Variant ? compileBinningShader() : runCodeGen();
}

// Returns 0 on success and 2 on any failure. The module is changed in place by the passes, and on
// the way out of the driver the compiler's object is replaced whether or not the compile
// succeeded.
uint32_t Compiler::runCodeGen() {
  VGPU_ASSERT(Module, "backend step without a module");
  ShaderOptions Opts(Options);
  int32_t Family = Ctx ? int32_t(Ctx->getFamily()) : 0;
  llvm::LLVMContext &LC = Module->getContext();
  // Declared before the passes and the driver options because both write to it; it must outlive
  // the llclibCompile call, which gets its address through option 9.
  InfoSinkStream Messages(InfoSink);

  vgpu::PrintingPassManager PM;
  PM.add(llvm::createUniformityAnalysisPass(Family >= 3 &&
                                            Opts.enableInstancePacking()));
  // The preamble hands its results over with stores to the constant file,
  // which chips before Mk4 lack (that word is a buffer store there).
  bool ConstStores =
      Ctx && vgpu::getChipGeneration(Ctx->getChipId()) >= 6;
  // The MRT exception applies only to fragment shaders with at least two entries in the output
  // list. With disablePreambleForMRT set, a shader with one output still gets the preamble and one
  // with two does not.
  bool Preamble = Family >= 3 && ConstStores && Opts.enablePreamble() &&
                  !(Stage == VGLC_STAGE_FRAGMENT && Opts.disablePreambleForMRT() &&
                    hasOutputSymbolCount(*Module, 2));
  if (Preamble) {
    // The backend fills its factory table when its targets register.
    llvm::initializeVGPUTarget();
    llvm::VGPUPassArgs Args;
    // A is the negated option: it is set when constant-buffer preloading through the preamble is
    // not wanted.
    Args.A = !Opts.enableBindlessCBPreloadViaPreamble();
    Args.B = Opts.enableEarlyPreamble();
    llvm::Pass *P = llvm::createVGPUPassByName("VGPUPreambleTransformPass", Args);
    // A missing pass ends the compile here, before any pass has run and before ObjectCode is
    // touched, so an object from before this call stays in place.
    if (!P) {
      Messages << "llclib: error: "
               << llvm::getAbsentPassesMessage({"VGPUPreambleTransformPass"})
               << ".\n";
      return 2;
    }
    PM.add(P);
  }
  // Added last, so it counts the instructions the preamble transform leaves behind.
  if (EnableInstCountForTarn)
    PM.add(llvm::createInstCountPass());
  PM.run(*Module);
  // The dump follows PM.run and so shows the IR the driver receives, not the front end's.
  if (Opts.dumpShaderOptions() & VGLC_DUMP_IR)
    writeModuleBitcode(*Module, Variant ? "-bin.bc" : ".bc");

  const char *Triple = Ctx ? Ctx->getTargetTriple(Opts.use64BitAddr()) : "";
  LLCLibOptions O(Triple, uint32_t(std::strlen(Triple)), nullptr, 0);
  O.setOption(9, &Messages);
  setBackendOptions(O);
  if (Ctx) {
    // The target machines belong to the context, so they can serve later compiles. The current
    // options generation is noted before the driver gets to use them.
    LLCLibTargetMachines &Kept = Ctx->targetMachines();
    Kept.noteOptionsGeneration(llvmOptionsGeneration());
    O.targetMachines = &Kept;
  }

  VGLC_COMPILE_CONTROL *Control = Opts.control();
  uint8_t *Stats = Control ? static_cast<uint8_t *>(Control->compileStats)
                           : nullptr;
  uint64_t Start = 0;
  // The statistics block is raw bytes, read and written with memcpy so that no alignment is
  // assumed. Bytes 32 to 35 count binning compiles, and bytes 40 to 47 add up microseconds over
  // all compiles that share the block.
  if (Stats) {
    Start = nowMicroseconds();
    if (Variant) {
      uint32_t Count;
      std::memcpy(&Count, Stats + 32, 4);
      ++Count;
      std::memcpy(Stats + 32, &Count, 4);
    }
  }
  // A named object, so the slot's scope lasts to the end of the function and spans the driver
  // call.
  vgpu::SlotScope StatsSlot(LC, vgpu::SlotCompileStats,
                            reinterpret_cast<uintptr_t>(Stats));
  if (Control) {
    uint32_t Debug = Control->debugControl;
    // Validation takes precedence over skipping: with both debug bits set, option 5 is 1 and
    // option 6 is 0. A binning compile gets 0 for both.
    bool Validate = !Variant && (Debug & VGLC_DEBUG_VALIDATE);
    bool Skip = !Variant && !Validate && (Debug & VGLC_DEBUG_SKIP_CODEGEN);
    uint8_t V = Validate, S = Skip;
    O.setOption(5, &V);
    O.setOption(6, &S);
  }
  void *Object = nullptr;
  uint32_t Size = 0;
  uint32_t RC = llclibCompile(O, *Module, nullptr, &Object, &Size, 0, 0);
  // The compiler owns ObjectCode as a new[] array and takes over the driver's buffer. The
  // comparison keeps it from freeing a buffer it is about to hold on to. A null result also
  // replaces the old object, and the size then becomes 0.
  if (Object != ObjectCode) {
    delete[] ObjectCode;
    ObjectCode = static_cast<uint8_t *>(Object);
  }
  ObjectCodeSize = Object ? Size : 0;
  if (Stats) {
    uint64_t Total;
    std::memcpy(&Total, Stats + 40, 8);
    // Added to the earlier total instead of replacing it, so a vertex shader and its binning
    // variant both count. Failed compiles are timed too.
    Total += nowMicroseconds() - Start;
    std::memcpy(Stats + 40, &Total, 8);
  }
  // Object files are written under the request's name only: a name that
  // leaves no base name (empty, or ".spv" alone) names nothing.
  if (RC == 0 && (Opts.dumpShaderOptions() & VGLC_DUMP_OBJECT_FILES) &&
      Opts.control() && Opts.control()->name &&
      !moduleNameFromControl(Opts.control()).empty())
    for (const std::string &Name : getObjectFileNames())
      writeObjectFile(Name.c_str());
  return RC == 0 ? 0 : 2;
}

// The names carry no extension, since writeObjectFile adds it. For a base name "a", a normal
// compile yields "a", a binning one "a-bin", and a normal compile with InPlaceBinning yields both.
std::vector<std::string> Compiler::getObjectFileNames() const {
  std::string Name =
      safeDumpBaseName(moduleNameFromControl(ShaderOptions(Options).control()));
  std::vector<std::string> Names{Name + (Variant ? "-bin" : "")};
  if (InPlaceBinning)
    Names.push_back(Name + "-bin");
  return Names;
}

// Reduces the module this compiler already holds, so the full shader's IR is gone afterwards. The
// order matters: outputs are removed first, then the symbol lists are compacted to match, then the
// remaining built-ins are moved, and only then is code generated.
uint32_t Compiler::compileBinningShader() {
  ShaderOptions Opts(Options);
  VGPU_ASSERT(Stage == VGLC_STAGE_VERTEX && Opts.doBinningVS(),
              "a binning compile of no binning vertex shader");
  VGPU_ASSERT(Module, "binning compile without a module");
  Module->getOrInsertNamedMetadata(vgpu::contract::Binning);
  // Starts at 0 because simplifyForBinning only ever sets the flag and never clears it.
  uint8_t Changed = 0;
  simplifyForBinning(TFMap, &Changed, 1);
  VGPU_ASSERT(Changed, "the binning simplification changed nothing");
  // The full shader's object must not pass for the binning one. If runCodeGen returns early, the
  // compiler holds no object at all.
  delete[] ObjectCode;
  ObjectCode = nullptr;
  ObjectCodeSize = 0;
  CaptureMap *Captures = static_cast<CaptureMap *>(TFMap);
  // List 0 is compacted without the captures; only list 1 is given them.
  compactSymbolList(*Module, Symbols, 0, false, nullptr);
  compactSymbolList(*Module, Symbols, 1, false, Captures);
  // The built-in position and point size follow the user outputs, unless a
  // captured output keeps its place (link-word bit 13).
  bool KeepsPlaces = false;
  if (Captures)
    for (const auto &E : *Captures)
      if (E.second && E.second->Record &&
          (E.second->Record->linkWord & (1u << 13)))
        KeepsPlaces = true;
  int32_t Family = Ctx ? int32_t(Ctx->getFamily()) : 0;
  // One captured record with the bit set is enough to leave all outputs where they are. Families
  // below 2 never relocate.
  if (!KeepsPlaces && Family >= 2) {
    LLVMModuleUpdater Updater;
    Updater.init(Module, &Module->getContext(), getDevice(), int32_t(Stage),
                 true);
    Updater.relocateBinningOutputs(Symbols);
  }
  return runCodeGen();
}

// Writing is best effort: a null name or a file that cannot be opened is passed over silently. An
// empty object still creates an empty file.
void Compiler::writeObjectFile(const char *Name) {
  if (!Name)
    return;
  std::string Path = std::string(Name) + ".o";
  std::FILE *F = std::fopen(Path.c_str(), "wb");
  if (!F)
    return;
  if (ObjectCodeSize)
    std::fwrite(ObjectCode, 1, ObjectCodeSize, F);
  std::fclose(F);
}

// Out receives a new[] array of its own, so it stays valid when the compiler replaces or frees
// ObjectCode. At least one byte is allocated, which gives even an empty object a non-null pointer.
void Compiler::copyObjectCode(VGLC_OBJECT_CODE *Out, uint32_t MarkBinning) {
  uint8_t *Copy = new uint8_t[ObjectCodeSize ? ObjectCodeSize : 1];
  if (ObjectCodeSize)
    std::memcpy(Copy, ObjectCode, ObjectCodeSize);
  if (MarkBinning && ObjectCodeSize) {
    const auto *Section = static_cast<const uint8_t *>(
        findObjectSection(ObjectCode, ObjectCodeSize, 1));
    if (Section) {
      // The section is found in the original, so its offset is carried over to the copy and only
      // the copy is marked. The flag is in the ninth 32-bit word of the section: for a section at
      // byte 64 the word covers bytes 96 to 99, and the object must be at least 100 bytes long.
      size_t At = size_t(Section - ObjectCode) + 8 * 4;
      // The word must lie inside the object.
      if (At + 4 <= ObjectCodeSize)
        Copy[At] |= 1u << 6;
    }
  }
  Out->code = Copy;
  Out->size = ObjectCodeSize;
}
