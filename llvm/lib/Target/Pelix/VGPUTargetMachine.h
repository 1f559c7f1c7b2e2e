//===- VGPUTargetMachine.h - The GPU target machine -------------*- C++ -*-===//
//
// The target machine of both GPU targets. It owns the description objects
// (subtarget, lowering, instruction and register information, frame lowering)
// and the state of one backend compile of one module: the compile-flags block
// that the driver fills and every backend pass reads, and the passes' tables.
// A compiler context keeps its machines from one compile to the next and
// resets that state between them.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_TARGETMACHINE_H
#define VGPU_TARGETMACHINE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "VGPUFrameLowering.h"
#include "VGPUISelLowering.h"
#include "VGPUKernelArgRecord.h"
#include "VGPUKernelNameSet.h"
#include "VGPUSchedTargetState.h"
#include "VGPUInstrInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachineTables.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/MapVector.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/CodeGenTypes/MachineValueType.h"
#include "llvm/Target/TargetLoweringObjectFile.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/Target/TargetMachine.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace llvm {
namespace VGPU {
// The private (scratch) memory a fiber may take: larger frames are refused
// with status StatusPrivateMemoryLimit.
constexpr uint64_t MaxPrivateBytesPerFiber = uint64_t(1) << 20;
constexpr uint32_t StatusPrivateMemoryLimit = 6;
} // namespace VGPU
} // namespace llvm

namespace llvm {

class Argument;
class BasicBlock;
class GlobalValue;
class GlobalVariable;
class LMSpillRecord;
class MachineBasicBlock;
class Module;

// The compile-flags block: per-compile settings in their documented order.
struct VGPUCompileFlags {
  std::string Label;
  uint32_t RegisterBudget = 0;
  uint32_t SecondRequestLimit = 0;
  uint8_t PeepholeAfterSelection = 0;
  uint8_t GlobalAllocator = 0;
  uint8_t OwnSelector = 0;
  uint8_t PreallocatedRegMode = 0;
  uint8_t LocalMemorySpiller = 0;
  uint8_t Reserved = 0;
  uint8_t SafeModeNops = 0;
  uint8_t NoScheduler = 0;
  uint8_t NoPreRACombiner = 0;
  uint8_t NoPostRACombiner = 0;
  uint8_t NoPostISelOpt = 0;
  uint8_t Mad = 0;
  uint8_t Flag1 = 1;
  uint8_t NoSpillWeights = 0;
  // Set by the driver for loops too deep or too many for scalar evolution:
  // the pass configuration then leaves loop strength reduction out.
  uint8_t NoLoopStrengthReduce = 0;
  uint8_t NoValidation = 0;
  uint8_t InitialTexture = 0;
  uint8_t CBCaching = 0;
  uint8_t EarlyPreamble = 0;
  uint8_t SGPRVertexAttributes = 0;
  uint8_t PerBlockInstrBound = 0;
  uint32_t ShaderLanguage = 0;
  uint32_t ShaderKind = 0;
  uint32_t ChipID = 0;
  uint32_t LoadStoreVectorization = 0;
  uint16_t FlagWord = 1;
  // Set by scalarization when a function asks for nop syncs.
  uint8_t NopSyncForFuncEnabled = 0;
  // Written by the code-generation driver from its options.
  uint8_t singleFunctionGlobalRA = 0;
  uint8_t singleRegisterPool = 0;
  uint8_t singlePoolAnyBlock = 0;
  uint8_t mk4RegFileLayout = 0;
  uint8_t enableSGPR = 0;
  uint8_t validateObject = 0;
  uint8_t initialBary = 0;
  uint8_t astcPatching = 0;
  uint8_t noEarlyInit = 0;
  uint8_t gatherPatching = 0;
  uint8_t r24UnormPatching = 0;
  uint8_t namedConstBoundsCheck = 0;
  uint8_t defaultUBOBoundsCheck = 0;
  uint8_t userUBOBoundsCheck = 0;
  uint8_t enableUGPR = 0;
  uint8_t vulkanApi = 0;
  uint8_t constMulTexture = 0;
  uint8_t flag41 = 0;
  uint8_t constColorBypass = 0;
  uint8_t fastColorBypass = 0;
  uint8_t kindBelow4 = 0;
  uint8_t predication = 0;
  uint8_t flag33 = 0;
  uint8_t preamble = 0;
  uint8_t instancePacking = 0;
  uint8_t instructionCoverage = 0;
  uint8_t simplePipelineAux = 0;
  uint8_t simplePipeline = 0;
  uint32_t flag37 = 0;
  uint32_t memoryLayout = 0;
  uint32_t waveSizeFactor = 0;
  uint32_t unifiedRAMode = 0;
  uint32_t unifiedRAFlag = 0;
  uint32_t initialTextureThreshold = 0;
  uint32_t bindlessCBPreload = 0;
  uint8_t flag47 = 0;
  uint8_t robustBufferAccess = 0;
  uint8_t flag64 = 0;
  uint8_t fragmentOnlyFlag = 0;
  uint32_t sampleGroupSize = 0;
  uint8_t flag66 = 0;
  uint8_t unifiedScheduler = 0;
  // The code-generation driver runs its own pass list over the function.
  uint8_t UseSimplePipeline = 0;
  // The single-pool layout also for functions of several blocks.
  uint8_t SinglePoolMultiBlock = 0;
  // Read by the pre-emit and hazard passes.
  uint8_t TextureSerialization = 0;
  uint8_t EntryAddrReg = 0;
  uint8_t RegPoolFlagA = 0, RegPoolFlagB = 0;
  uint8_t ResolvedRelative = 0;
  uint8_t EndBarrier = 0;
  uint8_t PredicationSpacing = 0;
  uint8_t InterpolationSync = 0;
  uint8_t HalfPairing = 0;
  uint32_t StartTableMode = 0;
  // Outputs are written by output-register copies (shader kinds 0-3).
  uint8_t OutRegMovesMode = 0;
  uint8_t InitialBary = 0;
  uint8_t InitialBaryInterpOnly = 0;
  uint8_t InitialTextureMul = 0;
  uint8_t InitialConst = 0;
  uint32_t ALUPerInitialTexture = 0;
  // Branches on constant-buffer values: bit tests, buffer 15, buffers 0-13.
  uint8_t BracBitTest = 0, BracBuffer15 = 0, BracBuffers0To13 = 0;
};

// The options that the pipeline reads directly.
bool getNoNopInsertionOption();
bool getEnableVGPULRAOption();
bool getEnableNewVectorizeOption();
bool getEnableAutoVecHintOption();
bool getUPPFEnableOption();

// The constant register allocation's words of a module.
struct VGPUConstAllocState {
  bool Done = false;
  uint32_t ConstStartOwn = 0, ConstStartGroups = 0;
  uint32_t Used = 0;
  bool Aligned = false;
  uint32_t RoundingGap = 0;
  int32_t LastConstHWReg = -1;
};

// The per-function record of the target machine's tables.
struct VGPUFunctionRecord {
  uint8_t Leaf = 1;
  uint32_t CallDepth = 0;
  KernelNameSet Entries;
  uint32_t ObjectRange[2] = {0, 0};
  // Attribute kinds 0 to 23; kind 2 starts at -1 and kind 5 at 1.
  int64_t Attrs[24] = {0, 0, -1, 0, 0, 1};
};

// The footprint counts the estimate fills for its caller.
struct VGPUFootprintRecord {
  uint32_t Full = 0, Half = 0, Pred = 0, SGPR = 0, UGPR = 0, HUGPR = 0;
  uint32_t FuncFull = 0, FuncHalf = 0;
};

// Compile state the encoder passes and the object writer read: the options
// and flags other passes set, and what the encoder keeps backend-wide.
struct VGPUObjGenState {
  uint32_t HighestRegWord = 0;
  bool YieldSupport = false;
  uint64_t YieldContextSize = 0;
  // Cleared by the hazard inserter at the first real instruction (on Mk3
  // and later, outside the initial-texture kinds, always).
  bool OnlyPlaceholderCode = true;
  // The end-of-input marking inserted a dummy interpolation.
  bool DummyInterpolation = false;
  // The pre-emit pass set the address register up; its repeat rewrites
  // need it.
  bool AddrRegPrepared = false;
  // Flags word of the encoder record (bit 14: an address-register user
  // after a kill or past an exit).
  uint32_t EncoderFlags = 0;
  bool TexturePatchA = false, TexturePatchB = false, TexturePatchR24 = false;
  bool InitialTexture = false, InitialBary = false, SecondTexture = false;
  bool PreambleOption = false;
  uint32_t PreambleFields = 0;
  bool LocalLinearId = false;
  std::string TargetBlob;
  // Start blocks recorded by the scheduler, by IR function name.
  std::map<std::string, const MachineBasicBlock *> StartBlocks;
  // The request's info sink for encoder messages; without one the last
  // message is kept in LastMessage.
  std::function<void(const std::string &)> MessageSink;
  std::string LastMessage;
  // 5: a memory operand of a vertex- or fragment-class shader is based on
  // the stack pointer; 6 (VGPU::StatusPrivateMemoryLimit): the private
  // memory of a fiber is beyond VGPU::MaxPrivateBytesPerFiber.
  uint32_t StatusCode = 0;
  // Call stack sizes by function name and the module's (negative: unset);
  // looked up by the name itself, with no copy.
  std::map<std::string, int64_t, std::less<>> CallStackSizes;
  int64_t ModuleStackSize = -1;
};

// What literal lowering and the preamble passes share with the driver and
// the object writer.
struct VGPUConstFileState {
  // The driver's word for the object writer (0: none given).
  uint32_t LiteralArgument = 0;
  // Constant-buffer loads may be promoted into the constant file.
  bool CBPromotion = true;
  // Uniform work moves into a preamble; loads in branches too.
  bool Preamble = false, AllLoads = false;
  // Loads marked "uniform" may stay uniform loads.
  bool UniformLoad = false;
  // The kernel-argument area: its end (components), the size the layout
  // gave, the fallback offset and the number of promoted globals.
  uint32_t KernelArgEnd = 0, KernelArgSize = 0, FallbackOffset = 0;
  uint32_t PromotedGlobals = 0;
  // Places of promoted kernel arguments and globals (components).
  MapVector<const Value *, uint32_t> Places;
};
// Settings and tables the fast selector and its end-of-function work read.
struct VGPUSelectorSettings {
  // Local memory lives in scratch memory.
  bool ScratchMemory = false;
  // System-value globals get symbol records.
  bool SystemValueSymbols = false;
  bool PrintfData = false;
  // Requested register-budget mode (0 to 4) and register limit (0 unset).
  uint32_t RequestedBudget = 0;
  uint32_t RegisterLimit = 0;
  // The per-shader register-budget mode.
  uint32_t BudgetMode = 0;
  // Global register writes go to the exit-store list.
  bool GlobalSetMode = false;
  // Bit 8 of the shader flags: the kind-15 budget check.
  bool Kind15BudgetCheck = false;
  // One entry per global with a preassigned constant location.
  struct ConstLocation {
    const Value *GV = nullptr;
    uint32_t Count = 1;
    uint8_t Precision = 0;
    uint32_t Size = 0;
    uint32_t Index = 0;
    uint8_t Flag = 0;
  };
  std::vector<ConstLocation> ConstLocations;
  // Globals whose integer value is their register (the second table).
  SmallPtrSet<const Value *, 4> RegisterGlobals;
  // Globals in constant space: a store through them drops the global.
  SmallPtrSet<const Value *, 4> ConstantSpace;
  // Mapped globals that loads read from registers.
  SmallPtrSet<const Value *, 4> ReadFromRegs;
};

// One function's hints: virtual registers by index, any other register by
// number (a virtual register far past the vector's end goes there too).
struct VGPUFunctionHints {
  std::vector<VGPURegHint> Virt;
  DenseMap<unsigned, VGPURegHint> Other;
};

// The target machine's state of one compile: every table and flag the
// backend passes fill for one module. A kept target machine starts each
// compile from a fresh copy (resetCompileState).
class VGPUTargetMachineState {
  friend class VGPUTargetMachine;

  VGPUObjGenState ObjGen;
  // Block values by IR block (a name would put every unnamed block on "").
  DenseMap<const BasicBlock *, uint32_t> BlockValues;
  VGPUCompileFlags Flags;
  uint32_t DeviceChipID = 0;
  // Tables shared by the backend passes (VGPUTargetMachineTables.cpp).
  std::map<std::string, VGPUFunctionRecord, std::less<>> FunctionRecords;
  DenseMap<const MachineFunction *, VGPUFunctionHints> RegHints;
  uint64_t RegHintEpoch = 0;
  // The function last looked up and its entry (null: it has none). Every
  // insertion into RegHints sets it and every erasure drops it.
  mutable const MachineFunction *LastHintMF = nullptr;
  mutable VGPUFunctionHints *LastHints = nullptr;
  DenseMap<const MachineFunction *, std::array<uint32_t, 3>> RequiredWGSize;
  DenseMap<const MachineFunction *, std::array<uint32_t, 3>> WGSizeHint;
  DenseMap<unsigned, VGPUValueRecord> RegRecords;
  DenseMap<const Value *, unsigned> GlobalRecordIndex;
  std::vector<VGPUValueRecord> GlobalRecords;
  StringMap<uint32_t> NamedNumbers;
  DenseMap<uint32_t, uint32_t> FunctionNumbers;
  DenseMap<uint32_t, uint32_t> SelectionNumbers;
  DenseMap<uint32_t, uint32_t> FrameWords;
  DenseMap<const Value *, int32_t> LocalMemOffsets;
  DenseMap<const Value *, int32_t> ValueOffsets;
  DenseMap<const Value *, uint8_t> PromotedValues;
  MapVector<const Value *, std::array<uint32_t, 4>> LiteralValues;
  DenseMap<const void *, DenseMap<uint32_t, std::pair<uint32_t, uint32_t>>> ReferenceMaps;
  VGPUSlotTables SlotTables;
  VGPUArgRecordList ArgLists[2];
  unsigned TextureCount = 0;
  DenseMap<const Argument *, uint32_t> ArgConstSlots;
  bool InterpolationUsed = false;
  bool LdlvUsed = false;
  bool ConstLoadBoundsCheck = false;
  // Memory ordering state of the barrier, fence and atomic lowerings.
  bool LocalMemInGlobal = false;
  bool MemorySyncFlag = false;
  bool BarrierFlag = false;
  uint8_t UsesLocalAtomics = 0;
  DenseMap<const Function *, const MachineBasicBlock *> PreambleContinuations;
  uint32_t MaxRegUsed = 0;
  VGPUConstAllocState ConstAlloc;
  int32_t MaxSlotUsed = -1;
  uint32_t ConstAllocWord = 0;
  uint8_t ConstAllocSeen = 0;
  uint8_t LocalAllocSeen = 0;
  uint8_t EncoderByte = 0;
  uint8_t MultipleFunctions = 0;
  uint8_t AllocatorFlag = 0;
  int32_t FrameIndexWord = -1;
  uint32_t MaxStack = 0;
  uint32_t CallGraphMarker = 0;
  uint32_t WaveMode = 0;
  VGPUSchedTargetState SchedState;
  uint32_t PreallocState = 0;
  uint32_t RequestedWG[3] = {0, 0, 0};
  uint8_t YieldFlag = 0;
  // Yields numbered so far by selection preparation, across functions.
  unsigned YieldCounter = 0;
  uint8_t WaveModeRule = 0;
  uint8_t KeepWaveMode = 0;
  uint8_t RegFileCheck = 0;
  // Set: a 32-bit integer product is the pseudo-instruction PSEUDOI32MUL,
  // else the multiply-add expansion.
  uint8_t PseudoI32Mul = 0;
  // Instructions the selector refused under its keep-going option, by class.
  std::map<std::string, unsigned> SelectionRefusals;
  // Set for the current function by the machine-IR peephole optimizer: the
  // greedy allocator may form vector groups from vector combines.
  uint8_t MayVecFlag = 0;
  // Set per lang-7 kernel by the peephole driver, read by the combiner.
  uint8_t ALUDominated = 0;
  // Eliminations of the peephole's block-local CSE in this compile.
  unsigned CountCSE = 0;
  bool InfiniteLoop = false;
  // Return registers (architectural numbers) by function name.
  std::map<std::string, std::vector<uint32_t>> ReturnRecords;
  VGPUConstFileState ConstFile;
  VGPUSelectorSettings SelectorSettings;
  // Argument records of the DAG route: one list, each function's first
  // position and count.
  std::vector<KernelArgRecord> ArgRecords;
  std::map<std::string, std::pair<uint32_t, uint32_t>> ArgRecordRanges;
  std::string ArgRecordFunction;
  uint32_t KernelArgStart = 0;
  int32_t SamplerHighWater = -1;
  // Kernels that may read global memory after writing it.
  std::set<std::string> ReadAfterWriteKernels;
  // Local-memory layout: done once per module; fences widened to global.
  bool LocalMemAllocated = false;
  bool WidenLocalFences = false;
  // The largest resume count of the module's functions so far.
  uint32_t ModuleResumeCount = 0;
  // Globals of no module that key element records (owned here).
  std::vector<std::unique_ptr<GlobalVariable, void (*)(GlobalVariable *)>>
      ElementGlobals;
  std::map<const MachineFunction *, std::shared_ptr<LMSpillRecord>> LMSpillRecords;
  bool UsesStack = false;
  int64_t TotalStackSize = -1;
  uint8_t BarrierEmulation = 0;
  bool WorkGroupTest = true;
  DenseMap<const MachineFunction *, uint32_t> VecTypeHints;
  uint32_t HintedWaveCount = 0;
  DenseMap<const MachineFunction *, DenseMap<uint64_t, int32_t>> SamplerSlots;
  int32_t MaxSamplerSlot = -1;

public:
  uint32_t InitialTextureCount = 0;
  uint32_t InitialInputOffset = ~0u;
  bool InitialConstFormed = false;
  bool BaryInputsInitialOnly = false;
  uint32_t BracCount = 0;

  DenseMap<uint32_t, std::array<uint32_t, 5>> IdRecords;

  // Inline assembly: per INLINEASM instruction, constraint index to (first
  // machine operand of the constraint after its flag word, operand count).
  using InlineAsmConstraintMap =
      DenseMap<unsigned, std::pair<unsigned, unsigned>>;
  DenseMap<const MachineInstr *, InlineAsmConstraintMap> InlineAsmOperandMap;
};

class VGPUTargetMachine : public LLVMTargetMachine,
                          public VGPUTargetMachineState {
  std::unique_ptr<TargetLoweringObjectFile> TLOF;
  VGPUSubtarget Subtarget;
  // The lowering needs the register information: it is built last.
  VGPUInstrInfo InstrInfo;
  VGPUFrameLowering FrameLowering;
  VGPUTargetLowering Lowering;
  bool BuildsKeptPipeline = false;

  const VGPUSubtarget &attachTargetObjects();
  // The function's hints through the kept last look-up (null: none), and a
  // hint the inline path of getRegHint does not reach.
  VGPUFunctionHints *findRegHints(const MachineFunction &MF) const;
  VGPURegHint findRegHint(const MachineFunction &MF, Register Reg) const;

public:
  // The layout when the request gives none (60 characters).
  static constexpr const char *DefaultDataLayout =
      "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n32";

  VGPUTargetMachine(const Target &T, const Triple &TT, StringRef CPU,
                    StringRef FS, const TargetOptions &Options,
                    Reloc::Model RM, CodeModel::Model CM, CodeGenOptLevel OL,
                    StringRef DataLayoutText);
  ~VGPUTargetMachine() override;

  // The CPU name of a triple: its chip's family name, "_64" for the 64-bit
  // architecture.
  static std::string getCPUNameForTriple(StringRef TripleText);

  const VGPUSubtarget *getSubtargetImpl(const Function &) const override {
    return &Subtarget;
  }
  const VGPUSubtarget *getSubtargetImpl() const { return &Subtarget; }
  const VGPUInstrInfo *getInstrInfo() const { return &InstrInfo; }
  const VGPUFrameLowering *getFrameLowering() const { return &FrameLowering; }
  const VGPUTargetLowering *getTargetLowering() const { return &Lowering; }
  const DataLayout &getTargetData() const { return DL; }
  const VGPURegisterInfo *getRegisterInfo() const {
    return &InstrInfo.getRegisterInfo();
  }
  TargetLoweringObjectFile *getObjFileLowering() const override {
    return TLOF.get();
  }

  VGPUObjGenState &getObjGenState() { return ObjGen; }
  const VGPUObjGenState &getObjGenState() const { return ObjGen; }
  VGPUCompileFlags &getCompileFlags() { return Flags; }
  // The list scheduler's settings (VGPUScheduler.cpp).
  VGPUSchedTargetState &getSchedState() { return SchedState; }
  // Registers (vec4) that can be added to the footprint before the wave
  // count drops; mode 0 is the stored wave mode.
  uint32_t getRegisterHeadroom(unsigned Footprint, unsigned Mode) const;
  uint32_t computeFunctionRegisterBudget(const MachineFunction &MF) const;
  const VGPUCompileFlags &getCompileFlags() const { return Flags; }
  // Clears Flags, stores the module's shader kind and language and the chip
  // id (also into the subtarget), and copies the options.
  void initCompileFlags(VGPUCompileFlags &Flags, const Module &M,
                        uint32_t ChipID);
  // Back to the state of a machine just built: the compile state, and the
  // shader kind and argument count the instruction information and the
  // lowering keep.
  void resetCompileState();
  void setDeviceChipId(uint32_t ChipID);
  uint32_t getDeviceChipId() const { return DeviceChipID; }

  void setBlockValue(const MachineBasicBlock &MBB, uint32_t Value);
  bool getBlockValue(const BasicBlock *BB, uint32_t &Value) const;

  // The module-level emit passes: for an object file the encoder; false is
  // success.
  bool addModuleEmitPasses(legacy::PassManagerBase &PM, raw_pwrite_stream &Out,
                           CodeGenFileType FileType);
  bool addModuleEncoderPass(legacy::PassManagerBase &PM, raw_pwrite_stream &Out);
  bool addMachineIRConverterPass(legacy::PassManagerBase &PM, void *Arg);
  bool addPassesToEmitFile(PassManagerBase &PM, raw_pwrite_stream &Out,
                           raw_pwrite_stream *DwoOut, CodeGenFileType FileType,
                           bool DisableVerify = true,
                           MachineModuleInfoWrapperPass *MMIWP = nullptr) override;
  // While set, the pipeline built is one its driver keeps for more modules:
  // the backend's own passes in it are made anew for every run.
  void setBuildsKeptPipeline(bool V) { BuildsKeptPipeline = V; }
  bool buildsKeptPipeline() const { return BuildsKeptPipeline; }

  TargetPassConfig *createPassConfig(PassManagerBase &PM) override;
  MachineFunctionInfo *
  createMachineFunctionInfo(BumpPtrAllocator &Allocator, const Function &F,
                            const TargetSubtargetInfo *STI) const override;
  // The function information and the allocation hints in MIR
  // (VGPUMachineFunctionInfoYAML.cpp).
  yaml::MachineFunctionInfo *createDefaultFuncInfoYAML() const override;
  yaml::MachineFunctionInfo *
  convertFuncInfoToYAML(const MachineFunction &MF) const override;
  bool parseMachineFunctionInfo(const yaml::MachineFunctionInfo &YamlInfo,
                                PerFunctionMIParsingState &PFS,
                                SMDiagnostic &Error,
                                SMRange &SourceRange) const override;
  // Renames the IR blocks whose names MIR text cannot hold (anything but
  // letters, digits and "_-.$"), so that printed MIR reads back.
  static void makeBlockNamesMIRSafe(Module &M);

  // The target's cost answers (VGPUTargetTransformInfo.cpp).
  TargetTransformInfo getTargetTransformInfo(const Function &F) const override;

  // Function records and shared tables.
  void addFunctionRecord(const Function &F, const Function *Entry);
  uint32_t getFunctionAttr(const Function *F, unsigned Kind) const;
  void setFunctionAttr(const Function *F, unsigned Kind, int64_t Value);
  void getRecordedFunctions(const Function &F, SmallPtrSetImpl<const Function *> &Set) const;
  bool isReachedFrom(StringRef Entry, StringRef Func) const;
  uint32_t getCallGraphMarker() const { return CallGraphMarker; }
  void setCallGraphMarker(uint32_t V) { CallGraphMarker = V; }
  void updateMaxRegUsed(uint32_t Reg);
  uint32_t getMaxRegUsed() const { return MaxRegUsed; }
  VGPURegHint getRegHint(const MachineFunction &MF, Register Reg) const {
    if (LastHintMF == &MF && LastHints && Reg.isVirtual() &&
        Reg.virtRegIndex() < LastHints->Virt.size())
      return LastHints->Virt[Reg.virtRegIndex()];
    return findRegHint(MF, Reg);
  }
  void setRegHint(const MachineFunction &MF, Register Reg, VGPURegHint Hint);
  void eraseRegHints(const MachineFunction &MF);
  // Grows with every change to the hints: a reader's copy is current while
  // the count it saw stands.
  uint64_t getRegHintEpoch() const { return RegHintEpoch; }
  void setRequiredWorkGroupSize(const MachineFunction &MF, uint32_t X, uint32_t Y,
                                uint32_t Z);
  std::array<uint32_t, 3> getRecordedList(const MachineFunction &MF) const;
  void setYieldFlag(bool V) { YieldFlag = V; }
  std::map<std::string, unsigned> &getSelectionRefusals() { return SelectionRefusals; }
  // Set by "llvm.infinite.loop": a later pass ends the shader with END.
  void setInfiniteLoopFlag(bool V) { InfiniteLoop = V; }
  bool getInfiniteLoopFlag() const { return InfiniteLoop; }

  // State the machine-IR passes share across the functions of a compile.
  // Texture road state: sampling calls counted, interpolation and plane
  // loads used, the promoted constant-load bounds check (off unless set).
  void incrementTextureCount() { ++TextureCount; }
  unsigned getTextureCount() const { return TextureCount; }
  void setInterpolationUsed(bool V) { InterpolationUsed = V; }
  bool getInterpolationUsed() const { return InterpolationUsed; }
  void setLdlvUsed(bool V) { LdlvUsed = V; }
  bool getLdlvUsed() const { return LdlvUsed; }
  void setConstLoadBoundsCheck(bool V) { ConstLoadBoundsCheck = V; }
  bool getConstLoadBoundsCheck() const { return ConstLoadBoundsCheck; }
  // Memory ordering: local memory placed in global memory (local addresses
  // are offsets from the selector's local-memory base), the memory-sync flag
  // (set when a selector is made, cleared by every lowering that orders
  // memory), the barrier flag and the local-atomics byte.
  void setLocalMemInGlobal(bool V) { LocalMemInGlobal = V; }
  bool isLocalMemInGlobal() const { return LocalMemInGlobal; }
  void setMemorySyncFlag(bool V) { MemorySyncFlag = V; }
  bool getMemorySyncFlag() const { return MemorySyncFlag; }
  void setBarrierFlag(bool V) { BarrierFlag = V; }
  bool getBarrierFlag() const { return BarrierFlag; }
  void setUsesLocalAtomics(bool V) { UsesLocalAtomics = V; }
  bool getUsesLocalAtomics() const { return UsesLocalAtomics != 0; }
  // The machine block after the preamble start of a function (the last one
  // recorded), null for none.
  void setPreambleContinuation(const Function *F,
                               const MachineBasicBlock *MBB) {
    PreambleContinuations[F] = MBB;
  }
  const MachineBasicBlock *getPreambleContinuation(const Function *F) const {
    return PreambleContinuations.lookup(F);
  }
  // The constant-buffer slot a kernel argument is read from (the last one
  // recorded).
  void recordArgConstSlot(const Argument *A, uint32_t Slot) {
    ArgConstSlots[A] = Slot;
  }
  bool lookupArgConstSlot(const Argument *A, uint32_t &Slot) const {
    auto It = ArgConstSlots.find(A);
    if (It == ArgConstSlots.end())
      return false;
    Slot = It->second;
    return true;
  }
  // The argument record of a name, searched in both lists; null for none.
  const VGPUArgRecord *findNamedArgRecord(StringRef Name) const {
    for (const VGPUArgRecordList &L : ArgLists)
      if (const VGPUArgRecord *R = L.find(0, Name))
        return R;
    return nullptr;
  }
  bool usesPseudoI32Mul() const { return PseudoI32Mul != 0; }
  void setPseudoI32Mul(bool V) { PseudoI32Mul = V; }
  // The return registers of a function: started with its component count,
  // then one record per component.
  void startReturnRecords(const Function &F, unsigned Count) {
    std::vector<uint32_t> &R = ReturnRecords[F.getName().str()];
    R.clear();
    R.reserve(Count);
  }
  void addReturnRecord(const Function &F, uint32_t Reg) {
    ReturnRecords[F.getName().str()].push_back(Reg);
  }
  const std::vector<uint32_t> *getReturnRecords(StringRef Name) const {
    auto It = ReturnRecords.find(Name.str());
    return It == ReturnRecords.end() ? nullptr : &It->second;
  }
  unsigned getYieldCounter() const { return YieldCounter; }
  void incrementYieldCounter() { ++YieldCounter; }
  // Call-graph facts; a function without a record reads the defaults and
  // keeps nothing.
  bool getLeafFlag(const Function &F) const;
  void setLeafFlag(const Function &F, bool Leaf);
  uint32_t getCallDepth(const Function &F) const;
  void setCallDepth(const Function &F, uint32_t Depth);
  std::pair<uint32_t, uint32_t> getObjectRange(StringRef Name) const;
  void setObjectRange(StringRef Name, uint32_t First, uint32_t Second);
  uint8_t getMultipleFunctions() const { return MultipleFunctions; }
  void setMultipleFunctions(bool V) { MultipleFunctions = V; }

  // Value records: by first register, with a copy under the value.
  void addRegRecord(unsigned Reg, const VGPUValueRecord &R);
  bool lookupRegRecord(unsigned Reg, VGPUValueRecord &Out) const;
  bool lookupGlobalRecord(const Value *V, VGPUValueRecord &Out) const;
  void eraseRegRecord(unsigned Reg);
  void setRegRecordField(unsigned Reg, uint32_t Mark);
  void setGlobalRecordField(const Value *V, uint32_t Mark);
  bool setGlobalRecordMark(const Value *V, uint32_t Mark);
  bool clearGlobalRecordFlag(const Value *V);
  // The register record's Live flag (the output needs no copy).
  void setRegRecordLive(unsigned Reg, bool Live);
  void setRegRecordSecondMark(unsigned Reg, uint32_t Mark);
  using RegRecordIterator = DenseMap<unsigned, VGPUValueRecord>::const_iterator;
  RegRecordIterator regRecordsBegin() const { return RegRecords.begin(); }
  RegRecordIterator regRecordsEnd() const { return RegRecords.end(); }
  using GlobalRecordIterator = std::vector<VGPUValueRecord>::const_iterator;
  GlobalRecordIterator globalRecordsBegin() const { return GlobalRecords.begin(); }
  GlobalRecordIterator globalRecordsEnd() const { return GlobalRecords.end(); }
  bool isMappedValue(const Value *V) const { return PromotedValues.count(V); }
  void setIdRecord(uint32_t Index, const std::array<uint32_t, 5> &Words) {
    IdRecords[Index] = Words;
  }
  bool lookupIdRecord(uint32_t Index, std::array<uint32_t, 5> &Out) const;

  // Numbers by name, by function and by selection key.
  uint32_t lookupNamedValue(StringRef Name) const;
  void addNamedValue(StringRef Name, uint32_t Number);
  void insertFunctionNumber(uint32_t Key, uint32_t V) { FunctionNumbers.try_emplace(Key, V); }
  uint32_t getFunctionNumber(uint32_t Key) const { return FunctionNumbers.lookup(Key); }
  void eraseFunctionNumber(uint32_t Key) { FunctionNumbers.erase(Key); }
  void insertSelectionNumber(uint32_t Key, uint32_t V) { SelectionNumbers.try_emplace(Key, V); }
  uint32_t getSelectionNumber(uint32_t Key) const { return SelectionNumbers.lookup(Key); }
  void setWorkGroupSizeHint(const MachineFunction &MF, uint32_t X, uint32_t Y, uint32_t Z);
  std::array<uint32_t, 3> getWorkGroupSizeHint(const MachineFunction &MF) const;
  // The two argument-record lists (0 and 1).
  VGPUArgRecordList &getArgRecordList(unsigned Which) { return ArgLists[Which & 1]; }

  // Slot tables; creating one resets the highest slot used.
  void createSlotTable(uint32_t Key);
  VGPUSlotTables &getSlotTables() { return SlotTables; }
  const VGPUSlotTables &getSlotTables() const { return SlotTables; }
  int32_t getMaxSlotUsed() const { return MaxSlotUsed; }
  void raiseMaxSlotUsed(int32_t Slot) { MaxSlotUsed = std::max(MaxSlotUsed, Slot); }

  // Frame words of the encoder; clearing them resets its frame index word.
  uint32_t getFrameWord(uint32_t Key) { return FrameWords[Key]; }
  void setFrameWord(uint32_t Key, uint32_t V) { FrameWords[Key] = V; }
  void clearFrameWords() {
    FrameWords.clear();
    FrameIndexWord = -1;
  }
  int32_t getFrameIndexWord() const { return FrameIndexWord; }
  void setFrameIndexWord(int32_t V) { FrameIndexWord = V; }

  // Offsets of values in local memory and in the object.
  int32_t getLocalMemOffset(const Value *V) const;
  void setLocalMemOffset(const Value *V, int32_t Offset);
  int32_t getValueOffset(const Value *V) const;
  void setValueOffset(const Value *V, int32_t Offset) { ValueOffsets[V] = Offset; }

  // Promoted and literal values of literal lowering.
  void insertPromotedValue(const Value *V, uint8_t Kind) { PromotedValues.try_emplace(V, Kind); }
  bool isPromotedWithKind0(const Value *V) const;
  bool isPromotedWithOtherKind(const Value *V) const;
  unsigned getNumPromotedValues() const { return PromotedValues.size(); }
  void insertLiteralValue(const Value *V, const std::array<uint32_t, 4> &W) {
    LiteralValues.insert({V, W});
  }
  bool hasLiteralValue(const Value *V) const { return LiteralValues.count(V); }
  // A literal whose second word has a zero low byte.
  bool hasPlainLiteralValue(const Value *V) const;
  const MapVector<const Value *, std::array<uint32_t, 4>> &literalValues() const {
    return LiteralValues;
  }
  DenseMap<uint32_t, std::pair<uint32_t, uint32_t>> &getReferenceMap(const void *Ref) {
    return ReferenceMaps[Ref];
  }

  VGPUSelectorSettings &getSelectorSettings() { return SelectorSettings; }
  const VGPUSelectorSettings &getSelectorSettings() const {
    return SelectorSettings;
  }
  uint32_t getRegisterBudget() const { return SelectorSettings.BudgetMode; }
  // The mapped-value companion query: loads read the global's registers.
  bool isReadFromRegs(const Value *V) const {
    return SelectorSettings.ReadFromRegs.count(V);
  }

  VGPUConstFileState &getConstFileState() { return ConstFile; }
  const VGPUConstFileState &getConstFileState() const { return ConstFile; }

  // Counters and marks of the passes.
  uint32_t getConstAllocWord() const { return ConstAllocWord; }
  void setConstAllocWord(uint32_t V) { ConstAllocWord = V; }
  uint8_t getConstAllocSeen() const { return ConstAllocSeen; }
  void setConstAllocSeen(bool V) { ConstAllocSeen = V; }
  uint8_t getLocalAllocSeen() const { return LocalAllocSeen; }
  void setLocalAllocSeen(bool V) { LocalAllocSeen = V; }
  uint8_t getEncoderByte() const { return EncoderByte; }
  void setEncoderByte(bool V) { EncoderByte = V; }
  uint32_t getMaxStack() const { return MaxStack; }
  void raiseMaxStack(uint32_t V) { MaxStack = std::max(MaxStack, V); }
  uint8_t getAllocatorFlag() const { return AllocatorFlag; }

  // Constant register allocation: the done flag, the first free full
  // components of the own and group phases (language 7 kinds 7 and 14), the
  // components in use, the already-aligned flag, the rounding gap and the
  // last constant hardware register.
  bool isConstRegAllocDone() const { return ConstAlloc.Done; }
  void setConstRegAllocDone(bool V = true) { ConstAlloc.Done = V; }
  uint32_t getConstUsed() const { return ConstAlloc.Used; }
  void setConstUsed(uint32_t V) { ConstAlloc.Used = V; }
  VGPUConstAllocState &getConstAllocState() { return ConstAlloc; }
  const VGPUConstAllocState &getConstAllocState() const { return ConstAlloc; }

  // The constant-register index limit of the module (448 by default).
  static uint32_t getConstRegIndexLimit(const Module &M);
  // Empties the register-keyed value records and the reference maps.
  void clearFunctionState();
  static Function *findFunctionByName(const Module &M, StringRef Name);

  // Register budget and wave mode (VGPURegisterBudget.cpp).
  // The register need of MF before allocation, 42 words (the caller zeroes
  // them and sets words 30 and 31): 0/3 full/half registers pinned for the
  // whole function (hint kinds 2 and 1), 1/4 inputs (kind 5), 2/5 outputs
  // (kind 4), 18/19 the peak of full/half values live at once, 24/25 that
  // peak at instructions with a vector operand. The live values come from
  // a solve value by value, or with Iterative from the block-by-block
  // iteration (the same sets).
  void estimateRegisterNeeds(const MachineFunction &MF, uint32_t *Words,
                             bool Iterative = false) const;
  uint32_t estimateRegisterFootprint(const MachineFunction &MF,
                                     VGPUFootprintRecord &Rec) const;
  bool updateRegisterBudgetForFunction(const MachineFunction &MF);
  bool updateRegisterBudgetForAllocator(const MachineFunction &MF, uint32_t Limit);
  // MF (when given) holds the blocks of the per-block instruction bound;
  // without it the IR function's blocks are counted.
  bool updateRegisterBudget(const Function &F, uint32_t Footprint, uint32_t Limit,
                            const MachineFunction *MF = nullptr);
  uint32_t getRegsUntilWaveDrop(unsigned Index, unsigned Count, unsigned Mode) const;
  uint32_t getWaveMode(unsigned Regs, const Module &M);
  void setWaveModeRule(bool Rule, bool Keep) {
    WaveModeRule = Rule;
    KeepWaveMode = Keep;
  }
  void setRequestedWorkGroupSize(uint32_t X, uint32_t Y, uint32_t Z) {
    RequestedWG[0] = X, RequestedWG[1] = Y, RequestedWG[2] = Z;
  }
  uint32_t getStoredWaveMode() const { return WaveMode; }
  void setStoredWaveMode(uint32_t M) { WaveMode = M; }
  bool usesPreallocRegisterFunc(const Module &M);
  void setPreallocRegisterFuncState(uint32_t State);
  // The pool mode of the module's functions: 0 not set, 1 separate pools,
  // 2 single pool.
  uint32_t getPreallocRegisterFuncState() const { return PreallocState; }
  // The required work-group size of the module's functions becomes the
  // requested one (the last function's wins; three zeros when it has none).
  void loadRequiredWorkGroupSize(const Module &M);
  const uint32_t *getRequestedWorkGroupSize() const { return RequestedWG; }

  // Register runs, overlap lists, block and class utilities
  // (VGPURegisterUtils.cpp). A run's hint word holds the remaining length
  // (bits 0-7), the position (8-15) and the run kind (16-19).
  void assignVRegRun(MachineFunction &MF, Register First, uint32_t Class, unsigned Length,
                     unsigned Kind);
  void clearVRegRun(MachineFunction &MF, Register First, unsigned Length);
  bool copyVRegRunHint(Register From, Register To, MachineFunction &MF);
  bool releaseDeadVRegRun(uint32_t HintWord, Register Reg, MachineFunction &MF);
  void getOverlapList(uint32_t Reg, SmallVectorImpl<uint16_t> &List) const;
  void getOverlapListWithSelf(SmallVectorImpl<uint16_t> &List, uint32_t Reg,
                              bool CrossFile) const;
  static MachineBasicBlock *findSHPEBlock(MachineFunction &MF);
  // The single successor of the SHPE block, or the first block without one.
  static MachineBasicBlock *findSHPESuccessor(MachineFunction &MF);
  static bool hasEndInstr(const MachineBasicBlock &MBB);
  static bool isGPROrByteClass(const TargetRegisterClass *RC);
  static bool isHalfClassB(const TargetRegisterClass *RC);
  static uint32_t getClassRegister(const TargetRegisterClass *RC, unsigned Index);
  static unsigned getFullClassRegisterCount();
  static unsigned getClassWriteMask(const TargetRegisterClass *RC);
  static unsigned getComponentMaskBit(unsigned Index);

  // Constant budget and kernel-argument layout (VGPUKernelArgLayout.cpp).
  uint32_t computeConstantBudget(const Module &M) const;
  uint32_t layoutKernelArguments(const Module &M, uint32_t &Start,
                                 uint32_t &ImageEnd, uint32_t &ArgEnd,
                                 SmallVectorImpl<std::array<uint32_t, 5>> *Records,
                                 bool IncludeBuffers);
  static int32_t getMaxConstantSize(const Function &F, unsigned ArgIndex);
  uint32_t getArgComponentCount(const Argument &A) const;

  // Type sizes (VGPUKernelArgLayout.cpp). The pointee of an opaque pointer is
  // what the IR carries: a global's value type, an alloca's type, an
  // argument's byval/byref type, else the type its first load or store uses.
  static Type *getPointeeType(const Value *V);
  uint64_t getPointeeStoreSize(const Value *V) const;
  static uint64_t getElementStoreSize(Type *T, const DataLayout &Layout);
  static uint64_t getElementBits(Type *T, const DataLayout &Layout);
  static MVT getValueSimpleVT(const Value *V);
  static MVT getScalarSimpleVT(Type *T);
  static uint32_t getTypeComponentCount(MVT VT);
  static MVT getComponentVT(MVT VT);

  // Argument records of the DAG route (VGPUKernelArgLowering.cpp).
  void setKernelArgCount(const Function &F, uint32_t Count);
  void createKernelTables(const Function &F);
  void addKernelArgRecord(KernelArgRecord R, uint32_t Count, uint32_t Flag);
  std::vector<KernelArgRecord> getKernelArgRecords(const Function &F) const;
  // The record of argument ArgNo of MF's function (a named argument by its
  // name), copied into Out; false when there is none.
  bool lookupKernelArgRecord(const MachineFunction *MF, unsigned ArgNo,
                             KernelArgRecord &Out) const;
  // The constant-register index at which kernel arguments begin.
  uint32_t getKernelArgStart() const { return KernelArgStart; }
  void setKernelArgStart(uint32_t C) { KernelArgStart = C; }
  void noteSamplerIndex(int32_t Ordinal) {
    SamplerHighWater = std::max(SamplerHighWater, Ordinal);
  }
  int32_t getSamplerHighWater() const { return SamplerHighWater; }
  uint32_t getStatusCode() const { return ObjGen.StatusCode; }
  void setStatusCode(uint32_t Code) { ObjGen.StatusCode = Code; }
  void addReadAfterWriteKernel(StringRef Name) {
    ReadAfterWriteKernels.insert(Name.str());
  }
  bool isReadAfterWriteKernel(StringRef Name) const {
    return ReadAfterWriteKernels.count(Name.str());
  }

  // Local-memory layout (VGPULocalAddrAlloc.cpp). A global's allocation
  // size: integers by whole bytes (0 below 8 bits), pointers by their
  // address space, other sized types rounded up to their alignment.
  bool isLocalMemAllocated() const { return LocalMemAllocated; }
  void setLocalMemAllocated(bool V = true) { LocalMemAllocated = V; }
  bool getWidenLocalFences() const { return WidenLocalFences; }
  void setWidenLocalFences(bool V = true) { WidenLocalFences = V; }
  uint64_t getGlobalAllocSize(const GlobalValue *GV) const;
  // Keeps a global of no module alive as long as the target machine.
  void adoptElementGlobal(GlobalVariable *GV);
  // The module resume count only grows (VGPUResumeCount.cpp).
  uint32_t getModuleResumeCount() const { return ModuleResumeCount; }
  void raiseModuleResumeCount(uint32_t C) {
    ModuleResumeCount = std::max(ModuleResumeCount, C);
  }
  // Local-memory spill records by machine function (VGPULMSpiller.cpp).
  LMSpillRecord *findLMSpillRecord(const MachineFunction &MF) const {
    auto It = LMSpillRecords.find(&MF);
    return It == LMSpillRecords.end() ? nullptr : It->second.get();
  }
  void setLMSpillRecord(const MachineFunction &MF, std::shared_ptr<LMSpillRecord> R) {
    LMSpillRecords[&MF] = std::move(R);
  }
  void eraseLMSpillRecord(const MachineFunction &MF) { LMSpillRecords.erase(&MF); }
  // Frame lowering: whether a function of the shader used a stack, and the
  // sum of the frame sizes (negative: unset).
  bool getUsesStack() const { return UsesStack; }
  void setUsesStack(bool V) { UsesStack = V; }
  int64_t getTotalStackSize() const { return TotalStackSize; }
  void setTotalStackSize(int64_t V) { TotalStackSize = V; }
  // Barrier saving: the barrier-emulation flag it sets and the flag that
  // enables its work-group test.
  uint8_t getBarrierEmulation() const { return BarrierEmulation; }
  void setBarrierEmulation(uint8_t V) { BarrierEmulation = V; }
  bool getWorkGroupTest() const { return WorkGroupTest; }
  void setWorkGroupTest(bool V) { WorkGroupTest = V; }
  // The may-vectorize flag of the current function.
  uint8_t getMayVecFlag() const { return MayVecFlag; }
  void setMayVecFlag(bool V) { MayVecFlag = V; }
  bool isALUDominated() const { return ALUDominated; }
  void setALUDominated(bool V) { ALUDominated = V; }
  unsigned &getCountCSE() { return CountCSE; }

  // The two queries this system adds to a target machine.
  bool addedTargetQuery() const { return false; }
  bool forwardQuery() const { return addedTargetQuery(); }

  // Kernel attributes of the work-group intrinsics, by machine function: the
  // first record of a function stays. The required size is the list that
  // getRecordedList reads, the hint the one of getWorkGroupSizeHint.
  void recordReqdWorkGroupSize(const MachineFunction *MF, uint32_t X,
                               uint32_t Y, uint32_t Z) {
    RequiredWGSize.try_emplace(MF, std::array<uint32_t, 3>{X, Y, Z});
  }
  void recordWorkGroupSizeHint(const MachineFunction *MF, uint32_t X,
                               uint32_t Y, uint32_t Z) {
    WGSizeHint.try_emplace(MF, std::array<uint32_t, 3>{X, Y, Z});
  }
  void recordVecTypeHint(const MachineFunction *MF, uint32_t V) {
    VecTypeHints.try_emplace(MF, V);
  }
  uint32_t getVecTypeHint(const MachineFunction &MF) const {
    return VecTypeHints.lookup(&MF);
  }
  // Wave count that a work-group size hint asks for (0: none).
  uint32_t getHintedWaveCount() const { return HintedWaveCount; }
  void setHintedWaveCount(uint32_t N) { HintedWaveCount = N; }

  // Sampler slots of constant sampler values, per machine function; -1 for
  // a value without a slot.
  int32_t lookupSamplerSlot(const MachineFunction *MF, uint64_t V) const {
    auto It = SamplerSlots.find(MF);
    if (It == SamplerSlots.end())
      return -1;
    auto S = It->second.find(V);
    return S == It->second.end() ? -1 : S->second;
  }
  void recordSamplerSlot(const MachineFunction *MF, uint64_t V, int32_t S) {
    SamplerSlots[MF][V] = S;
  }
  int32_t getMaxSamplerSlot() const { return MaxSamplerSlot; }
  void raiseMaxSamplerSlot(int32_t S) {
    MaxSamplerSlot = std::max(MaxSamplerSlot, S);
  }
};

TargetMachine *createVGPUTargetMachine(const Target &T, const Triple &TT,
                                       StringRef CPU, StringRef FS,
                                       const TargetOptions &Options,
                                       std::optional<Reloc::Model> RM,
                                       std::optional<CodeModel::Model> CM,
                                       CodeGenOptLevel OL,
                                       StringRef DataLayoutText = "");

} // namespace llvm

#endif // VGPU_TARGETMACHINE_H
