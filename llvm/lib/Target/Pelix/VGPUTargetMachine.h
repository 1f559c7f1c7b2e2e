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
#include "llvm/Target/TargetLoweringObjectFile.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/Target/TargetMachine.h"

#include <memory>
#include <string>

namespace llvm {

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
