//===- VGPUTargetMachine.h - The GPU target machine -------------*- C++ -*-===//
//
// One target machine per backend compile of one module, for both GPU targets.
// It owns the description objects (subtarget, lowering, instruction and
// register information, frame lowering) and the compile-flags block that the
// driver fills and every backend pass reads.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_TARGETMACHINE_H
#define VGPU_TARGETMACHINE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "VGPUFrameLowering.h"
#include "VGPUISelLowering.h"
#include "VGPUInstrInfo.h"
#include "VGPUSubtarget.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/Target/TargetLoweringObjectFile.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/Target/TargetMachine.h"

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace llvm {

class Argument;
class BasicBlock;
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
};

// The options that the pipeline reads directly.
bool getNoNopInsertionOption();
bool getEnableVGPULRAOption();
bool getEnableNewVectorizeOption();
bool getEnableAutoVecHintOption();
bool getUPPFEnableOption();

// The per-function record of the target machine's tables.
struct VGPUFunctionRecord {
  uint8_t Leaf = 1;
  uint32_t CallDepth = 0;
  std::set<std::string> Entries;
  uint32_t ObjectRange[2] = {0, 0};
  // Attribute kinds 0 to 23; kind 2 starts at -1 and kind 5 at 1.
  int64_t Attrs[24] = {0, 0, -1, 0, 0, 1};
};

// The footprint counts the estimate fills for its caller.
struct VGPUFootprintRecord {
  uint32_t Full = 0, Half = 0, Pred = 0, SGPR = 0, UGPR = 0, HUGPR = 0;
  uint32_t FuncFull = 0, FuncHalf = 0;
};

class VGPUTargetMachine : public LLVMTargetMachine {
  std::unique_ptr<TargetLoweringObjectFile> TLOF;
  VGPUSubtarget Subtarget;
  // The lowering needs the register information: it is built last.
  VGPUInstrInfo InstrInfo;
  VGPUFrameLowering FrameLowering;
  VGPUTargetLowering Lowering;
  // Block values by IR block (a name would put every unnamed block on "").
  DenseMap<const BasicBlock *, uint32_t> BlockValues;
  VGPUCompileFlags Flags;
  uint32_t DeviceChipID = 0;
  // Tables shared by the backend passes (VGPUTargetMachineTables.cpp).
  std::map<std::string, VGPUFunctionRecord> FunctionRecords;
  DenseMap<const MachineFunction *, DenseMap<unsigned, VGPURegHint>> RegHints;
  DenseMap<const MachineFunction *, std::array<uint32_t, 3>> RequiredWGSize;
  uint32_t MaxRegUsed = 0;
  uint32_t CallGraphMarker = 0;
  uint32_t WaveMode = 0;
  uint32_t PreallocState = 0;
  uint32_t RequestedWG[3] = {0, 0, 0};
  uint8_t YieldFlag = 0;
  uint8_t WaveModeRule = 0;
  uint8_t KeepWaveMode = 0;
  uint8_t RegFileCheck = 0;

  const VGPUSubtarget &attachTargetObjects();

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

  VGPUCompileFlags &getCompileFlags() { return Flags; }
  const VGPUCompileFlags &getCompileFlags() const { return Flags; }
  // Clears Flags, stores the module's shader kind and language and the chip
  // id (also into the subtarget), and copies the options.
  void initCompileFlags(VGPUCompileFlags &Flags, const Module &M,
                        uint32_t ChipID);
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

  TargetPassConfig *createPassConfig(PassManagerBase &PM) override;
  MachineFunctionInfo *
  createMachineFunctionInfo(BumpPtrAllocator &Allocator, const Function &F,
                            const TargetSubtargetInfo *STI) const override;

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
  VGPURegHint getRegHint(const MachineFunction &MF, Register Reg) const;
  void setRegHint(const MachineFunction &MF, Register Reg, VGPURegHint Hint);
  void setRequiredWorkGroupSize(const MachineFunction &MF, uint32_t X, uint32_t Y,
                                uint32_t Z);
  std::array<uint32_t, 3> getRecordedList(const MachineFunction &MF) const;
  void setYieldFlag(bool V) { YieldFlag = V; }

  // Register budget and wave mode (VGPURegisterBudget.cpp).
  uint32_t estimateRegisterFootprint(const MachineFunction &MF,
                                     VGPUFootprintRecord &Rec) const;
  bool updateRegisterBudgetForFunction(const MachineFunction &MF);
  bool updateRegisterBudget(const Function &F, uint32_t Footprint, uint32_t Limit);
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

  // Constant budget and kernel-argument layout (VGPUKernelArgLayout.cpp).
  uint32_t computeConstantBudget(const Module &M) const;
  uint32_t layoutKernelArguments(const Module &M, uint32_t &Start,
                                 uint32_t &ImageEnd, uint32_t &ArgEnd,
                                 SmallVectorImpl<std::array<uint32_t, 5>> *Records,
                                 bool IncludeBuffers);
  static int32_t getMaxConstantSize(const Function &F, unsigned ArgIndex);
  uint32_t getArgComponentCount(const Argument &A) const;
  DenseMap<uint32_t, std::array<uint32_t, 5>> IdRecords;

  // The two queries this system adds to a target machine.
  bool addedTargetQuery() const { return false; }
  bool forwardQuery() const { return addedTargetQuery(); }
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
