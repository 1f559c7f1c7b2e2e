//===- LLCLib.h - The code-generation driver ---------------------*- C++ -*-===//
//
// Turns one linked and lowered module of one shader stage into a hardware
// shader object: an options record set by number, then llclibCompile, which
// takes a target machine (one its context keeps, or one built for the
// compile), fills its compile flags and runs the simple or the full backend
// pipeline.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_LLCLIB_LLCLIB_H
#define LLVM_LLCLIB_LLCLIB_H

#include "llvm/Support/CommandLine.h"
#include "llvm/Support/Mutex.h"
#include "llvm/Target/TargetOptions.h"

#include <cstdint>
#include <memory>
#include <string>

namespace llvm {
class Module;
class Timer;
class raw_ostream;
class raw_svector_ostream;
class TargetMachine;
class VGPUTargetMachine;
struct VGPUCompileFlags;
} // namespace llvm

namespace llclib {
// The code-generation pipelines kept with a kept target machine.
struct KeptCodeGens;
} // namespace llclib

namespace vgpu {
class VGPUTriple;
}

// Serialises the registration of the GPU targets.
extern llvm::sys::SmartMutex<true> initializeMutex;

extern llvm::cl::opt<bool> DisableSimplePipeline;
extern llvm::cl::opt<unsigned> SPThreshold;
extern llvm::cl::opt<bool> ForceMk4RegFileLayout;
extern llvm::cl::opt<bool> InstCoverage;
extern llvm::cl::opt<bool> EnableUnifiedRA;

// Result codes of llclibCompile.
enum LLCLibResult : uint32_t {
  LLCLibSuccess = 0,
  LLCLibTargetError = 1,
  LLCLibInvalidOptLevel = 2,
  LLCLibValidationFailed = 4,
  LLCLibOutOfRegisters = 6,
  LLCLibUnsupportedInstructions = 7,
};

// The target machines of one compiler context, kept from one compile to the
// next (a context serves one request at a time): one per target, chip and
// option set. A compile borrows one with the state of a machine just built
// and gives it back reset; one still borrowed is not lent again. With a
// machine go the object pipelines built on it, kept for the compiles that
// follow.
class LLCLibTargetMachines {
public:
  LLCLibTargetMachines();
  ~LLCLibTargetMachines();
  LLCLibTargetMachines(const LLCLibTargetMachines &) = delete;
  LLCLibTargetMachines &operator=(const LLCLibTargetMachines &) = delete;

  // Drops the kept machines when the process's LLVM options changed since
  // the generation given last.
  void noteOptionsGeneration(uint64_t Generation);
  void clear();
  // Target machines built over the keeper's life, and kept now.
  unsigned built() const;
  unsigned kept() const;
  // Object pipelines built to be kept, and runs of one already built, over
  // the kept machines.
  unsigned pipelinesBuilt() const;
  unsigned pipelinesReused() const;

  struct State;
  std::unique_ptr<State> S;
};

// Buffer for assembly output, of the given size.
using LLCLibAllocFn = void *(*)(uint32_t Size);

// The six IR-pass settings bytes of one llclibCompile call (plain slot 5).
struct LLCLibIRPassSettings {
  uint8_t Bytes[6] = {0, 0, 0, 0, 0, 0};
};

struct LLCLibOptions {
  std::string targetTriple;    // 1
  std::string targetFeatures;  // 2
  uint32_t relocationModel = 0; // 3
  uint32_t chipId = 0;          // 4
  uint8_t validateObject = 0;   // 5
  uint8_t skipCodeGen = 0;      // 6
  uint8_t keepIRPasses = 0;     // 7
  uint32_t optLevel = 0;        // 8
  llvm::raw_ostream *errorStream; // 9
  const void *literalData = nullptr; // 10
  uint32_t outputFileType = 1;  // 11
  uint8_t undefInit = 1;        // 12
  uint8_t quietPassed = 0;      // 15
  uint8_t safeModeNop = 0;      // 17
  uint8_t disableScheduler = 0; // 18
  uint8_t localMemorySpill = 0; // 19
  uint8_t enablePreRACombiner = 1;  // 20
  uint8_t enablePostRACombiner = 1; // 21
  uint8_t cbCaching = 1;        // 22
  uint8_t clearPassSwitch0 = 1; // 23
  uint8_t namedConstBoundsCheck = 0; // 24
  uint8_t defaultUBOBoundsCheck = 0; // 25
  uint8_t userUBOBoundsCheck = 0;    // 26
  uint8_t enableSGPR = 0;            // 27
  uint8_t enableUGPR = 0;            // 28
  uint8_t singlePoolSingleBlock = 0; // 29
  uint8_t mk4RegFileLayout = 0;      // 30
  uint8_t singlePoolMultiBlock = 0;  // 31
  uint8_t predication = 0;           // 32
  uint8_t flag33 = 0;                // 33
  uint8_t preamble = 0;              // 34
  uint8_t earlyPreamble = 0;         // 35
  uint8_t instancePacking = 0;       // 36
  uint8_t flag37 = 0;                // 37
  uint8_t bindlessCBPreload = 0;     // 38
  uint32_t initialTextureThreshold = 0; // 39
  uint8_t constMulTexture = 0;  // 40
  uint8_t flag41 = 0;           // 41
  uint8_t constColorBypass = 0; // 42
  uint8_t fastColorBypass = 0;  // 43
  uint8_t initialTexture = 0;   // 44
  uint8_t initialBary = 0;      // 45
  uint8_t gatherPatching = 0;   // 46
  uint8_t flag47 = 0;           // 47
  uint8_t astcPatching = 0;     // 48
  uint8_t noEarlyInit = 0;      // 49
  uint32_t waveSizeFactor = 0;  // 50
  uint8_t forceMemLayout = 0;   // 51
  uint8_t perFiberMode = 1;     // 52
  uint8_t vulkanApi = 0;        // 53
  uint8_t instructionCoverage = 0; // 54
  std::string unusedName;       // 55
  uint8_t r24UnormPatching = 0; // 56
  uint8_t unsafeFPMath = 0;     // 57
  uint32_t registerFootprint = 0;   // 59
  uint32_t secondaryFootprint = 0;  // 60
  uint32_t loadStoreVectorize = 0;  // 61
  uint8_t emitFlag62 = 0;           // 62
  uint8_t robustBufferAccess = 0;   // 63
  uint8_t flag64 = 0;               // 64
  uint8_t fragmentOnlyFlag = 0;     // 65
  uint8_t flag66 = 1;               // 66
  uint32_t openCLSinglePoolMode = 0; // 67
  uint32_t sampleGroupSize = 0;      // 68
  uint8_t unifiedScheduler = 0;      // 69
  std::string cpuName;
  llvm::TargetOptions targetOptions;
  uint32_t codeModel = 0;
  uint32_t effectiveOptLevel = 2;
  // Set by a tool to force one pipeline: 0 lets the driver choose, 1 the
  // simple and 2 the full pipeline.
  uint32_t forcePipeline = 0;
  // Set by a tool to list the passes of the chosen pipeline, in running
  // order, one a line with its notes ("absent", "skipped"), and run none.
  llvm::raw_ostream *passOrder = nullptr;
  // The context's kept target machines; without them each compile builds
  // its own.
  LLCLibTargetMachines *targetMachines = nullptr;

  LLCLibOptions(const char *Triple, uint32_t TripleLength,
                const char *Features, uint32_t FeaturesLength);
  ~LLCLibOptions();
  LLCLibOptions(const LLCLibOptions &) = delete;
  LLCLibOptions &operator=(const LLCLibOptions &) = delete;

  // 1 on success, 0 for an id above 69 and for id 9 with a null pointer.
  uint32_t setOption(uint32_t Id, void *Value);
};

uint32_t llclibCompile(LLCLibOptions &Options, llvm::Module &M,
                       LLCLibAllocFn Alloc, void **Output,
                       uint32_t *OutputSize, uint32_t EmissionArgument,
                       uint32_t LiteralArgument);

void setCompileFlags(LLCLibOptions &Options, llvm::Module &M,
                     const vgpu::VGPUTriple &Triple,
                     llvm::VGPUCompileFlags &Flags,
                     LLCLibIRPassSettings &Settings);
void setSimplePipelineFlags(LLCLibOptions &Options, llvm::Module &M,
                            const vgpu::VGPUTriple &Triple,
                            llvm::VGPUCompileFlags &Flags,
                            LLCLibIRPassSettings &Settings);
// The code-generation flags and IR-pass settings the full pipeline adds to
// those of setCompileFlags (the optimisation level taken from the options'
// effective level).
void setFullPipelineCodeGenFlags(LLCLibOptions &Options, llvm::Module &M,
                                 const vgpu::VGPUTriple &Triple,
                                 llvm::VGPUTargetMachine &TM,
                                 LLCLibIRPassSettings &Settings);
// The flags of a full-pipeline compile of M on TM as llclibCompile sets
// them, for a caller that builds the passes itself: the options' level
// checked, the flags initialised from the module and the chip, both flag
// steps applied. The flags and the settings are published in the module's
// context (slots 6 and 5); the caller restores those slots.
uint32_t llclibSetUpFullPipelineFlags(LLCLibOptions &Options, llvm::Module &M,
                                      llvm::VGPUTargetMachine &TM,
                                      LLCLibIRPassSettings &Settings);
// The same for a simple-pipeline compile (setSimplePipelineFlags and the
// footprints).
uint32_t llclibSetUpSimplePipelineFlags(LLCLibOptions &Options, llvm::Module &M,
                                        llvm::VGPUTargetMachine &TM,
                                        LLCLibIRPassSettings &Settings);
// The footprint rule: 1 to 7 warns and falls back to the default (0).
void applyRegisterFootprint(LLCLibOptions &Options,
                            llvm::VGPUCompileFlags &Flags);

bool useSimplePipeline(llvm::Module &M, const vgpu::VGPUTriple &Triple);
bool isSimplePipelineEligible(llvm::Module &M, const vgpu::VGPUTriple &Triple);
bool wantsOpenCLSinglePool(LLCLibOptions &Options, llvm::Module &M);

uint32_t llclibRunSimplePipeline(LLCLibOptions &Options, llvm::Module &M,
                                 LLCLibAllocFn Alloc, void **Output,
                                 uint32_t *OutputSize,
                                 uint32_t EmissionArgument = 0);
uint32_t llclibRunFullPipeline(LLCLibOptions &Options, llvm::Module &M,
                               const vgpu::VGPUTriple &Triple,
                               llvm::VGPUTargetMachine &TM,
                               LLCLibAllocFn Alloc,
                               LLCLibIRPassSettings &Settings,
                               uint32_t LiteralArgument, llvm::Timer *Overhead,
                               uint32_t EmissionArgument,
                               llvm::raw_svector_ostream &Formatted,
                               std::string &OutputText, void **Output,
                               uint32_t *OutputSize,
                               llclib::KeptCodeGens *Kept = nullptr);

#endif // LLVM_LLCLIB_LLCLIB_H
