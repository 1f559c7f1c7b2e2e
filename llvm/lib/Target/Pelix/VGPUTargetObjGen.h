//===- VGPUTargetObjGen.h - Encoder passes and their shared state -*- C++ -*-===//
//
// The last stage of the backend: the module and function encoder passes lay
// out the labels of every machine function, have the object writer build the
// GPU object's header, section table and sections, and encode every machine
// instruction into one 64-bit word written straight into the object's code
// section. VGPUEncoderBase holds the state that the passes, the machine
// encoder (VGPUMachineEncoder.cpp) and the object writer
// (VGPUMachineObjWriter.cpp) share.
//
// The finished object goes to a caller-owned VGPUEncodedObject: an encoding
// error unwinds by exception, so no raw buffer is ever handed out half made.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_TARGETOBJGEN_H
#define VGPU_TARGETOBJGEN_H

#include "llvm/VGPU/VGPUCommon.h"

#include "VGPUInstrInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/lib/VCC/Object/ShaderObject.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace llvm {

class CallGraph;
class Type;
class CallGraphNode;
class MachineModuleInfo;
struct VGPUMemOperands;

// The encoded GPU object, owned by whoever asked for it.
// The object's data-type code of a scalar or vector element type: 1 float,
// 4 i16, 5 i32, 6 i1 and i8, 0 for any other.
uint32_t getObjectDataTypeCode(Type *T);

struct VGPUEncodedObject {
  std::vector<uint8_t> Bytes;
};

// One 64-bit instruction word as its two 32-bit halves.
struct VGPUInstrWord {
  uint32_t Lo = 0, Hi = 0;
  uint64_t value() const { return uint64_t(Hi) << 32 | Lo; }
};

// A source-line entry of the line table.
struct VGPULineEntry {
  int32_t File = -1;
  uint32_t Line = 0;
  uint32_t Column = 0;
  bool Inlined = false;
};

class VGPUEncoderBase {
public:
  VGPUEncoderBase(VGPUTargetMachine &TM, StringRef Name, VGPUEncodedObject *Out,
                  unsigned Reserved0, unsigned Reserved1, bool LineTable);
  virtual ~VGPUEncoderBase();

  // The machine function of F: from the machine-module information the
  // encoder was given, else from the simple driver's machine module, else
  // from the context's function map. Null when none exists.
  MachineFunction *getMachineFunctionFor(const Function &F) const;
  void setMachineModuleInfo(MachineModuleInfo *M) { MMI = M; }

  // The object shader type and application type from the module.
  void setShaderTypeCodes(const Module &M);
  unsigned getShaderType() const { return ShaderType; }
  unsigned getApplicationType() const { return ApplicationType; }

  // Encoder passes (VGPUTargetObjGen.cpp).
  void layoutFunctionLabels(MachineFunction &MF, std::map<std::string, int64_t> &Labels,
                            int64_t &Index, bool IsKernel);
  void computeCallStackSize(CallGraphNode *Node);
  int64_t ownStackSize(const Function *F);
  bool settleOnlyFunction(Module &M);
  // Whether computeCallStackSize counts no frame for a frame-less function.
  bool SkipFramelessFrames = false;
  // The callees' sizes computeCallStackSize has settled in this walk (each
  // name's entry is written once), asked by function rather than by name.
  DenseMap<const Function *, int64_t> SettledStackSizes;
  // What the walk that flattens a function's bundles and checks its
  // operand counts also found, for the walks after it: each block's
  // instruction count, the yields and inline assembly with their places,
  // the texture samples and the BRACs. An entry goes when something may
  // change the function's instructions.
  struct WalkedFunction {
    std::vector<int64_t> BlockSizes;
    // Every instruction in layout order, block after block: the encoder
    // asks for those ahead of it without following the lists.
    std::vector<MachineInstr *> Instrs;
    // (block in layout order, place in the block, instruction)
    std::vector<std::tuple<unsigned, int64_t, const MachineInstr *>> Marks;
    uint32_t TexSamples = 0, BoolBranches = 0;
  };
  DenseMap<const MachineFunction *, WalkedFunction> Walked;
  void walkFunction(MachineFunction &MF);
  void resetKernelOnlyAttr(Module &M);
  void applyYieldHack(MachineFunction &MF);
  void padTextureInstrs(MachineFunction &MF);
  void insertDebugNops(Module &M);
  const MachineBasicBlock *getStartBlock(const MachineFunction &MF) const;
  std::string getBlockLabel(const MachineBasicBlock &MBB) const;
  // The whole module form and the function form.
  bool encodeModule(Module &M);
  bool encodeFunction(Function &F);

  // Machine encoder (VGPUMachineEncoder.cpp).
  unsigned encodeMachineFunction(MachineFunction &MF);
  unsigned encodeInstr(MachineInstr &MI, VGPUInstrWord &W);
  uint32_t encodeSrcOperand(const VGPUOperandRecord &R, unsigned CompOffset,
                            bool Wide);
  uint32_t encodeDstOperand(const MachineInstr &MI, const VGPUOperandRecord &R,
                            unsigned CategoryHint);
  uint32_t getOperandValue(const MachineInstr &MI, const VGPUOperandRecord &R);
  // The local-memory offset of a global operand; a global that nothing
  // placed is an encoding error, never an address of -1.
  uint32_t encodeGlobalAddress(const GlobalValue *GV);
  void markFullRegUsed(uint32_t Field, const TargetRegisterClass *RC);
  void markHalfRegUsed(uint32_t Field);
  void markConstUsed(uint32_t Component);
  int64_t resolveFlowTarget(const MachineInstr &MI, unsigned SubOp, bool Bit4);
  unsigned encodeFlow(MachineInstr &MI, VGPUInstrWord &W);
  unsigned encodeALU2(MachineInstr &MI, VGPUInstrWord &W);
  unsigned encodeALU3(MachineInstr &MI, VGPUInstrWord &W);
  unsigned encodeMove(MachineInstr &MI, VGPUInstrWord &W);
  unsigned encodeEFU(MachineInstr &MI, VGPUInstrWord &W);
  unsigned encodeTexture(MachineInstr &MI, VGPUInstrWord &W);
  uint32_t encodeTexDst(const VGPUOperandRecord &R, unsigned WriteMask);
  unsigned encodeMemory(MachineInstr &MI, VGPUInstrWord &W);
  void encodeMemDataField(MachineInstr &MI, const VGPUMemOperands &O,
                          VGPUInstrWord &W);
  void encodeMemSrcField(MachineInstr &MI, const VGPUMemOperands &O,
                         VGPUInstrWord &W);
  void encodeMemAddrField(MachineInstr &MI, const VGPUMemOperands &O,
                          VGPUInstrWord &W);
  void encodeMemOffsetField(MachineInstr &MI, const VGPUMemOperands &O,
                            VGPUInstrWord &W);
  void encodeMemExtAddrField(MachineInstr &MI, const VGPUMemOperands &O,
                             VGPUInstrWord &W);
  void encodeMemAddrHighField(MachineInstr &MI, const VGPUMemOperands &O,
                              VGPUInstrWord &W);
  void encodeMemSubOpField(MachineInstr &MI, VGPUInstrWord &W);
  void encodeMemSyncField(MachineInstr &MI, const VGPUMemOperands &O,
                          VGPUInstrWord &W);
  void encodeBlockTransfer(MachineInstr &MI, VGPUInstrWord &W);
  void updateResourceMasks(MachineInstr &MI);
  unsigned encodeBarrier(MachineInstr &MI, VGPUInstrWord &W);
  unsigned encodePseudo(MachineInstr &MI, VGPUInstrWord &W);
  bool fixupYieldSymbols(MachineInstr &MI);
  unsigned encodeInlineAsm(MachineInstr &MI, VGPUInstrWord &W);
  // Prints "ENCODE FATAL ERROR (...)" for check Number to the request's
  // sink and ends the request.
  [[noreturn]] void fatalEncodeError(int Number, const char *Message);

  // Object writer (VGPUMachineObjWriter.cpp).
  void buildObjectRecords(Module &M);
  void createObjectHeader(Module &M);
  void createSectionTable(Module &M);
  void createEntryNameSection();
  void createDebugInfoSection(Module &M);
  uint32_t layoutSections();
  unsigned copySectionsToObject(uint8_t *Object);
  // Copies one section's buffer into the object at its offset.
  unsigned copySection(uint32_t Type);
  // Allocates the object, copies what is final and points the cursor at
  // the code section.
  void allocateObject();
  void finishModuleObject();
  void finishFunctionObject();
  // The checks of vgpu-meaning-checks on MF: Written after the object's
  // records exist (the frame indexes only before).
  void runMeaningChecks(MachineFunction &MF, bool Written);
  void buildLineTable();

  // The symbol, constant and constant-buffer tables from the target
  // machine's global records (VGPUSymbolTables.cpp).
  void createSymbolTables(Module &M);
  // The default constant buffer of the constant table and its descriptor.
  void createDefaultConstBufSection();
  // The compute record and the compute input registers
  // (VGPUComputeSections.cpp); the hardware register number of a "_CL_"
  // built-in, all ones without the global or its record.
  void createComputeRecord(Module &M);
  void createComputeInputRegs(Module &M);
  uint32_t builtinRegister(const Module &M, StringRef Name) const;
  const Function *computeFunction(const Module &M) const;
  // The OpenCL kernel table: its size rule, its fill after the layout and
  // the figures of each encoded function (yield functions count for every
  // kernel that yields); the wave-size chooser (8 or 16).
  uint32_t sizeKernelTable(Module &M);
  void fillKernelTable(Module &M);
  void recordFunctionFigures(const Function &F, uint32_t Full, uint32_t Half,
                             bool Yield);
  unsigned chooseWaveSize(const Function &F, uint32_t Full, uint32_t Half);
  std::vector<uint32_t> KernelRecordOffsets;
  // The RenderScript kernel table, global names and global table
  // (VGPURenderScriptSections.cpp): sized with the table, filled after the
  // layout.
  void sizeRenderScriptSections(Module &M);
  void fillRenderScriptSections(Module &M);
  // Section families (VGPUObjectSections.cpp).
  void createStageRecords(Module &M);
  void createStageRecord(Module &M, uint32_t Type, const char *Global);
  void createImmediateConstBufSection(Module &M);
  void createClipPlaneSection(Module &M);
  void createCBUsageSection(Module &M);
  void createInstrStatsSection(Module &M);
  void createResumeCountSection();
  void createTargetBlobSection();
  // The shader information record and the completion of SECT_STAGE_INFO.
  void writeShaderInfoRecord(Module &M, uint32_t Full, uint32_t Half);
  void completeStageSections();
  // The line table: its size before encoding and its bytes after.
  uint32_t sizeLineTable(Module &M);
  void writeLineTable();
  // Sections fed by the encoder: sized before encoding, appended to while
  // encoding (past the sized count is an internal error), copied after.
  void sizeInitialTextureSections();
  void recordInitialTextureLoad(const MachineInstr &MI);
  void recordInitialConstant(const MachineInstr &MI);
  void clearEndOfQuad();
  void finishInitialTextureInfo();
  void mergeInitialTextureLoads();
  void copyInitialTextureSections();
  void sizePatchSections();
  void recordTexturePatchPoints(const MachineInstr &MI, const VGPUInstrWord &W);
  void recordASTCRead(uint32_t Index, uint32_t FirstTexture,
                      uint32_t NumTextures, const MachineOperand *Texture);
  void recordGatherRead(uint32_t Index, uint32_t FirstTexture,
                        uint32_t NumTextures, bool Workaround);
  void recordGatherExtract(uint32_t Index, uint32_t Component, bool Reversed,
                           uint32_t FirstTexture, uint32_t NumTextures,
                           unsigned Opcode);
  void recordR24Read(uint32_t Index, uint32_t Texture, uint32_t Sampler);
  void recordBoolMask(const MachineInstr &MI);
  void copyPatchSections();
  // Appends one element of Words to section Type at its counter.
  void appendSectionElement(uint32_t Type, uint32_t &Counter,
                            const uint32_t *Words, unsigned NumWords);
  Module *ObjModule = nullptr;
  uint32_t NextInitialTexture = 0;
  uint32_t BoolMasks = 0;
  uint32_t StaticASTCAppended = 0, DynamicASTCAppended = 0,
           GatherReadsAppended = 0, GatherExtractsAppended = 0,
           R24Appended = 0, BoolMasksAppended = 0;

  // State.
  VGPUTargetMachine &TM;
  const VGPUSubtarget &ST;
  const VGPUInstrInfo *TII;
  std::string Name;
  VGPUEncodedObject *Out;
  unsigned Reserved[2];
  bool EmitLineTable;
  MachineModuleInfo *MMI = nullptr;
  // The pass manager's call graph; without one the module form builds its
  // own.
  CallGraph *CG = nullptr;
  // The debug-option word of the subtarget (bits 3, 16, 26, 33, 36 read).
  uint64_t DebugOptions = 0;
  std::string DebugInfoText;

  // Chip generation.
  bool IsMk1 = false, IsMk1b = false, AtLeastMk1 = false, IsMk2 = false,
       AtLeastMk2 = false, IsMk3 = false, AtLeastMk3 = false, IsMk4 = false,
       AtLeastMk4 = false, IsMk5 = false, AtLeastMk5 = false,
       IsMk5bFirst = false, HasFeature28 = false;
  uint64_t ChipFeatures = 0;

  // Shader classification.
  unsigned ShaderType = 100;
  unsigned ApplicationType = 0;
  bool ConstLimitFlag = false;
  bool ExtraConstFlag = false;
  bool HasStageMeta = false;
  bool IsMidSetKind = false;

  // Output.
  uint8_t *Object = nullptr;
  uint32_t ObjectSize = 0;
  uint8_t *Cursor = nullptr;
  uint32_t WordsWritten = 0;
  uint32_t CodeWordCount = 0;

  // Encoding counters and flags.
  int64_t InstrIndex = 0;
  int32_t MaxFullReg = -1, MaxHalfReg = -1, MaxConst = -1;
  uint32_t FullCompEnd = 0, HalfCompEnd = 0, ConstEnd = 0;
  uint32_t UniformCountA = 0, UniformCountB = 0;
  uint32_t FullALUSlots = 0, HalfALUSlots = 0, BaryCount = 0, KillCount = 0;
  bool BarySeen = false, EiPlaced = false, A0Used = false, CallSeen = false,
       A0Written = false, DerivativeUse = false, PerPixelDerivative = false,
       BindlessSeen = false, PreambleBlock = false, EndsWithSample = false,
       StibSeen = false, EndSeen = false, DescriptorUseLdc = false,
       DescriptorUse = false, ResourceRead = false, ResourceWrite = false;
  int64_t FirstEndIndex = -1;
  uint64_t ResourceReadMask = 0, ResourceWriteMask = 0;
  uint32_t ConstRegIndexLimit = 448;
  uint32_t StackPointerComponent = 0;
  // Instruction statistics: full ALU, half ALU, NOP cycles + NOPs, EFU,
  // flow + NOP cycles, memory, repeated ALU, non-repeated ALU.
  uint32_t Stats[8] = {};
  enum { StatFullALU, StatHalfALU, StatNop, StatEFU, StatFlow, StatMemory,
         StatRepeated, StatSingle };

  // Labels.
  std::map<std::string, int64_t> Labels;
  MachineFunction *YieldSaveMF = nullptr;
  MachineFunction *YieldRestoreMF = nullptr;
  // Per function, the stack base set-ups the frame check traces from (the
  // encoder turns their "StackStartAddr" operand into a number).
  DenseMap<const MachineFunction *, DenseSet<const MachineInstr *>>
      StackBaseSetups;
  const Function *CurrentFunction = nullptr;
  const MachineBasicBlock *CurrentStartBlock = nullptr;

  // Source lines.
  std::map<int64_t, VGPULineEntry> LineMap;
  std::vector<std::string> FileNames;

  // Patch-point counters.
  uint32_t StaticASTCReads = 0, DynamicASTCReads = 0, GatherReads = 0,
           GatherExtracts = 0, R24Reads = 0;

  // Object records.
  vcc::ShaderObjectHeader Header;
  vcc::ShaderObjectSectionEntry Sections[vcc::NumShaderSections];
  std::vector<uint8_t> SectionData[vcc::NumShaderSections];
};

class VGPUModuleEncoderPass : public ModulePass, public VGPUEncoderBase {
public:
  static char ID;
  VGPUModuleEncoderPass(VGPUTargetMachine &TM, StringRef Name,
                        VGPUEncodedObject *Out, unsigned Reserved0,
                        unsigned Reserved1, bool LineTable);
  ~VGPUModuleEncoderPass() override;
  StringRef getPassName() const override { return "VGPU module pass encoder"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnModule(Module &M) override;
};

class VGPUFunctionEncoderPass : public FunctionPass, public VGPUEncoderBase {
public:
  static char ID;
  VGPUFunctionEncoderPass(VGPUTargetMachine &TM, StringRef Name,
                          VGPUEncodedObject *Out, unsigned Reserved0,
                          unsigned Reserved1, bool LineTable);
  ~VGPUFunctionEncoderPass() override;
  StringRef getPassName() const override { return "VGPU function pass encoder"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnFunction(Function &F) override;
};

// Moves the module's kernels, ordered by their "kernel_index", behind every
// other function.
void sortKernelsByIndex(Module &M);

namespace VGPU {
// Whether the module calls a defined function or one of the intrinsics that
// need call support.
bool moduleNeedsCallSupport(const Module &M);
// A texture read the run-time patcher may rewrite (texture sub-operation,
// write mask, attributes, result type).
bool isPatchableTexRead(unsigned SubOp, unsigned Mask, uint64_t Attr,
                        unsigned Type);
// The load/sample attribute immediate of a texture instruction, 0 without.
uint64_t getTexAttributes(const MachineInstr &MI);
} // namespace VGPU

bool getEnableMk3YieldHlmHack();

// Half-precision conversion of the encoder (mode 0, truncation) and the
// validator (mode 1, to nearest even); see VGPUMachineObjWriter.cpp.
class HalfFloatConverter {
public:
  explicit HalfFloatConverter(uint32_t Mode = 0) : Mode(Mode) {}
  void convert(uint32_t Single);
  uint16_t result() const { return Result; }
  uint32_t mode() const { return Mode; }

private:
  uint16_t Result = 0;
  uint32_t Mode;
};

// Categories 2, 3 and 4: the ALU categories.
bool isALUCategory(unsigned Category);
// An FSAMi whose x result the next instructions wait for (R24 patching).
bool isR24TexRead(const MachineInstr &MI);
// The path of a source file in the line table: absolute paths kept, a
// ".bc" file becomes its directory, stem and ".cl", others directory + file.
std::string lineTablePath(StringRef Directory, StringRef File);

// The register of a target-machine global record: the one the selector
// placed, else the one the allocation marked; all ones for none. With
// VaryingMarks the mark of a kind-3 or kind-9 record is its varying
// location (a pixel stage's interpolated inputs), not a register.
uint32_t globalRecordRegister(const VGPUValueRecord &R,
                              bool VaryingMarks = true);

// Registers the two encoder pass factories.
void registerVGPUEncoderPasses();

} // namespace llvm

#endif // VGPU_TARGETOBJGEN_H
