//===- VGPUInstrInfo.h - The GPU's instruction information ------*- C++ -*-===//
//
// VGPUInstrInfo is LLVM's instruction-information interface for the target,
// and the home of the static accessors over the instruction descriptors: the
// target flags (category, hardware sub-opcode, category fields, operand-layout
// record), the operand-layout table that maps logical destinations and sources
// onto machine operands, and the trailing 64-bit instruction-flags operand.
// The accessors read the descriptors through one process-wide record, so they
// need no instance; initVGPUInstrInfoRecord fills it once.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_INSTRINFO_H
#define VGPU_INSTRINFO_H

#include "llvm/VGPU/VGPUCommon.h"

#include "VGPURegisterInfo.h"

#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/Register.h"
#include "llvm/CodeGen/TargetInstrInfo.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#define GET_INSTRINFO_HEADER
#include "VGPUGenInstrInfo.inc"

namespace llvm {

class CallBase;
class MachineInstr;
class MachineOperand;
class MCInst;
class MCInstrDesc;
class MCInstrInfo;
class raw_ostream;
class VGPUSubtarget;

// One row of our opcode table (generated from VGPUOpcodes.def).
struct VGPUOpcodeRow {
  unsigned Opcode;
  uint16_t LayoutRecord;
  uint16_t NumDefs;
  uint16_t Family;
  uint16_t Stem;
  const char *Form;
  int8_t TexForm;
  uint8_t Inferred;
};

// The process-wide instruction-information record.
struct VGPUInstrInfoRecord {
  const MCInstrInfo *Descs = nullptr;
  const unsigned *NameIndex = nullptr;
  const uint8_t *NameLengths = nullptr; // none: names end with a zero
  const char *NameText = nullptr;
  unsigned NumOpcodes = 0;
};

// Fills the record and our per-opcode tables; later calls change nothing.
void initVGPUInstrInfoRecord();
const VGPUInstrInfoRecord &getVGPUInstrInfoRecord();

// What the hot queries read of an opcode, in one flat table filled with the
// record: its target flags, whether our table has a row for it, and the
// groups of its family and stem names that per-instruction predicates ask
// for (VGPUOpcodeGroup bits).
struct VGPUOpcodeFacts {
  uint64_t TSFlags;
  bool Target;
  uint8_t Groups;
};

namespace VGPUOpcodeGroup {
enum : uint8_t {
  Shuffle = 1,   // family SHFL
  Ldc = 2,       // family LDC
  Ldck = 4,      // family LDC, a stem starting with LDCK
  LdckMulti = 8, // one of those other than the stem LDCK itself
};
} // namespace VGPUOpcodeGroup

namespace vgpu_detail {
extern std::atomic<const VGPUOpcodeFacts *> OpcodeFacts;
// Fills the tables (a program that reads them without registering the
// target) and returns the facts.
const VGPUOpcodeFacts *buildOpcodeFacts();
[[noreturn]] void opcodeOutsideTable();
inline const VGPUOpcodeFacts *opcodeFacts() {
  const VGPUOpcodeFacts *F = OpcodeFacts.load(std::memory_order_acquire);
  return LLVM_LIKELY(F != nullptr) ? F : buildOpcodeFacts();
}
// The facts of Opc when it is a target opcode, else null: one read of the
// table serves the target test and the flags.
inline const VGPUOpcodeFacts *targetFacts(unsigned Opc);
inline unsigned categoryOf(const VGPUOpcodeFacts &F);
} // namespace vgpu_detail

// A range of machine operands that make up one logical operand.
struct VGPUOperandRange {
  int16_t First = -1;
  int16_t End = -1;
  uint32_t Kind = 0; // 1 immediate, 2 register, 3 memory, 0 absent
  uint8_t Repeat = 0;
  uint8_t RepeatInc = 0;
};

namespace VGPUTSFlags {
enum : uint64_t {
  SubOpcodeMask = 0x3F,
  CategoryShift = 6,
  CategoryMask = 0xF,
  HasFlagsOperand = uint64_t(1) << 10,
  LayoutShift = 51,
  LayoutMask = 0xFFF,
  ThreeSource = uint64_t(1) << 63,
};
} // namespace VGPUTSFlags

// The full logical operand of an instruction: all its components.
struct VGPUOperandDesc {
  enum Kinds : uint32_t {
    None = 0,
    RegList = 1,
    ImmList = 2,
    FPList = 3,
    Memory = 4,
    Global = 5,
    Block = 6,
  };
  // Memory components.
  enum MemField : unsigned { MemBase, MemIndex, MemOffset, MemFrameIndex, MemHasIndex };
  static constexpr unsigned NumInline = 10;
  static constexpr unsigned MaxComponents = NumInline + 1024;

  std::vector<uint64_t> Extra; // components 10 and above, 1,024 once used
  uint64_t Components[NumInline] = {};
  uint32_t Kind = None;
  uint32_t Count = 0;
  uint8_t Repeated = 0;
  uint8_t Incremented = 0;
  uint32_t FirstMO = 0;
  uint32_t Span = 0;
  const MachineOperand *FirstOp = nullptr;
  int16_t RelOffset = 0;
  uint8_t Relative = 0;

  // Back to a new descriptor's state, keeping the storage of Extra.
  void clear() {
    Extra.clear();
    for (uint64_t &C : Components)
      C = 0;
    Kind = None;
    Count = 0;
    Repeated = 0;
    Incremented = 0;
    FirstMO = 0;
    Span = 0;
    FirstOp = nullptr;
    RelOffset = 0;
    Relative = 0;
  }
  uint64_t get(unsigned K) const {
    return K < NumInline ? Components[K] : Extra.at(K - NumInline);
  }
  void set(unsigned K, uint64_t V) {
    if (K < NumInline) {
      Components[K] = V;
      return;
    }
    if (Extra.empty())
      Extra.resize(1024);
    Extra.at(K - NumInline) = V;
  }
  // Component K as the list spells it (repeated, incremented or stored).
  uint64_t component(unsigned K) const {
    if (Repeated)
      return Components[0];
    if (Incremented)
      return Components[0] + K;
    return get(K);
  }
};

// A compact view of the first component of a logical operand.
struct VGPUOperandRecord {
  enum Kinds : uint32_t {
    None = 0,
    Imm = 1,
    HalfFP = 2,
    FP = 3,
    Reg = 4,
    Memory = 5,
    Global = 6,
    Block = 7,
  };
  uint32_t Kind = None;
  uint64_t Value = 0; // register or memory: register in the low word, count high
  uint32_t HWReg = 0;
  int32_t Offset = 0;
  int32_t FrameIndex = -1;
  uint32_t RelReg = ~0u;
  uint16_t One1 = 1;
  uint32_t Zero = 0;
  uint32_t BaseReg = 0;
  uint16_t One2 = 1;
  const TargetRegisterClass *RC = nullptr;
  uint8_t Kill = 0;

  uint32_t reg() const { return uint32_t(Value); }
  uint32_t count() const { return uint32_t(Value >> 32); }
};

// Instruction categories (target-flags bits 6-9).
enum VGPUCategory : unsigned {
  CatFlowControl = 0,
  CatMove = 1,
  CatALU2 = 2,
  CatALU3 = 3,
  CatSpecialFunction = 4,
  CatTexture = 5,
  CatMemory = 6,
  CatBarrier = 7,
  CatPseudo = 8,
  CatVectorPseudo = 9,
};

// The builder record of the move and pseudo builders.
struct VGPUInstrBuilder {
  unsigned Opcode = 0;      // the single-component move, or the instruction's
  unsigned IsMultiCopy = 0; // 1 for the multi-register copies
  MachineInstr *MI = nullptr;
  unsigned NumComponents = 0;
};

// Register-allocation hints of the target: a kind and a word (a physical
// register for kind 7, the run word for run kinds). LLVM reads hint type 0
// as a physical register, so ours live beside it, one table per function.
struct VGPURegHint {
  uint32_t Kind = 0;
  uint32_t Word = 0;
};

class VGPUInstrInfo : public VGPUGenInstrInfo {
  VGPURegisterInfo RI;
  uint32_t ShaderKind = 0;

public:
  explicit VGPUInstrInfo(const VGPUSubtarget *ST = nullptr);

  const VGPURegisterInfo &getRegisterInfo() const { return RI; }

  // Move builders, pseudo expansion and opcode maps (VGPUInstrInfoBuilders.cpp).
  static unsigned getMoveOpcode(MVT::SimpleValueType VT, bool ImmSrc,
                                bool RelSrc, bool RelDst);
  static unsigned getMoveOpcodeForRegClass(const TargetRegisterClass *RC,
                                           bool ImmSrc, bool RelSrc, bool RelDst);
  // Whether a conversion between two number kinds (0 f16, 1 f32, 2 u16,
  // 3 u32, 4 s16, 5 s32) can saturate (VGPUConversionIntrinsics.cpp).
  static bool conversionCanSaturate(unsigned Src, unsigned Dst);
  static MachineInstr *buildMove(MachineBasicBlock &MBB,
                                 MachineBasicBlock::iterator Pos, Register Dst,
                                 const MachineOperand &Src, unsigned Opc = 0);
  static void buildMultiCopy(VGPUInstrBuilder &Out, MachineBasicBlock &MBB,
                             MachineBasicBlock::iterator Pos, unsigned Count,
                             MVT::SimpleValueType VT, bool ImmSrc,
                             const DebugLoc &DL);
  static void buildInstrBefore(VGPUInstrBuilder &Out, MachineBasicBlock &MBB,
                               MachineBasicBlock::iterator Pos, unsigned Opc,
                               const DebugLoc &DL);
  static void addDefRegOperand(VGPUInstrBuilder &Out, const VGPUInstrBuilder &B,
                               Register Reg);
  static void addUseRegOperand(VGPUInstrBuilder &Out, const VGPUInstrBuilder &B,
                               Register Reg);
  static void addGlobalOperand(VGPUInstrBuilder &Out, const VGPUInstrBuilder &B,
                               const GlobalValue *GV, int32_t Offset);
  static void addImmOperand(VGPUInstrBuilder &Out, const VGPUInstrBuilder &B,
                            int64_t Value);
  static void buildExtendRegUses(MachineBasicBlock &MBB,
                                 MachineBasicBlock::iterator Pos,
                                 ArrayRef<Register> Regs, unsigned Count);
  static void splitIntoCombineVecs(MachineInstr &MI);
  static unsigned getALUVariantOpcode(unsigned Opc, unsigned Src, char Letter);
  static unsigned getVectorLoadOpcode(unsigned Opc);
  static unsigned getScalarLoadOpcode(unsigned Opc);
  static unsigned getSwappedCondCode(unsigned CC);
  static unsigned getIntMemDataType(unsigned Bits, bool Signed);
  // The opcode of a name, 0 when no target opcode has it.
  static unsigned findOpcodeByName(StringRef Name);

  // Our allocation hints (kept by the target machine, per function).
  static VGPURegHint getRegHint(const MachineFunction &MF, Register Reg);
  static void setRegHint(const MachineFunction &MF, Register Reg,
                         VGPURegHint Hint);

  // LLVM's hooks (VGPUInstrInfoHooks.cpp).
  void setShaderKind(uint32_t Kind) { ShaderKind = Kind; }
  uint32_t getShaderKind() const { return ShaderKind; }
  bool isReallyTriviallyReMaterializable(const MachineInstr &MI) const override;
  // An input the hardware fills before the shader starts stays in the
  // entry prologue: its registers are taken from the first instruction on.
  bool shouldSink(const MachineInstr &MI) const override;
  // Two equal definitions are one value only when neither result is tied
  // to a register run, a fixed register or another register by its hint:
  // merging would put a register outside the run into the run's operands.
  bool produceSameValue(const MachineInstr &MI0, const MachineInstr &MI1,
                        const MachineRegisterInfo *MRI) const override;
  Register isLoadFromStackSlot(const MachineInstr &MI,
                               int &FrameIndex) const override;
  Register isStoreToStackSlot(const MachineInstr &MI,
                              int &FrameIndex) const override;
  virtual bool isCombineVecMostlySingleUse(const MachineInstr &MI) const;
  // A compare writes a predicate or a general register and reads either
  // width, and a conversion either precision: their operands carry no class
  // constraint. The half-register operands of moves and ALU operations and
  // the result of a float add or multiply (destination conversion) take
  // more than one class; verifyInstruction checks those.
  const TargetRegisterClass *getRegClass(const MCInstrDesc &MCID, unsigned OpNum,
                                         const TargetRegisterInfo *TRI,
                                         const MachineFunction &MF) const override;
  bool verifyInstruction(const MachineInstr &MI,
                         StringRef &ErrInfo) const override;
  bool analyzeBranch(MachineBasicBlock &MBB, MachineBasicBlock *&TBB,
                     MachineBasicBlock *&FBB,
                     SmallVectorImpl<MachineOperand> &Cond,
                     bool AllowModify = false) const override;
  unsigned removeBranch(MachineBasicBlock &MBB,
                        int *BytesRemoved = nullptr) const override;
  unsigned insertBranch(MachineBasicBlock &MBB, MachineBasicBlock *TBB,
                        MachineBasicBlock *FBB, ArrayRef<MachineOperand> Cond,
                        const DebugLoc &DL,
                        int *BytesAdded = nullptr) const override;
  bool reverseBranchCondition(SmallVectorImpl<MachineOperand> &Cond) const override;
  void copyPhysReg(MachineBasicBlock &MBB, MachineBasicBlock::iterator Pos,
                   const DebugLoc &DL, MCRegister Dst, MCRegister Src,
                   bool KillSrc) const override;
  // The same copy for virtual registers as well.
  void emitCopy(MachineBasicBlock &MBB, MachineBasicBlock::iterator Pos,
                const DebugLoc &DL, Register Dst, Register Src,
                bool KillSrc) const;
  void storeRegToStackSlot(MachineBasicBlock &MBB,
                           MachineBasicBlock::iterator Pos, Register Src,
                           bool IsKill, int FrameIndex,
                           const TargetRegisterClass *RC,
                           const TargetRegisterInfo *TRI,
                           Register VReg) const override;
  void loadRegFromStackSlot(MachineBasicBlock &MBB,
                            MachineBasicBlock::iterator Pos, Register Dst,
                            int FrameIndex, const TargetRegisterClass *RC,
                            const TargetRegisterInfo *TRI,
                            Register VReg) const override;

  // Latency, memory relations and operand placement (VGPUInstrInfoLatency.cpp).
  static int getOperandLatency(const MachineInstr *Def, const MachineInstr *Use,
                               Register Reg);
  static unsigned getMemAccessRelation(const MachineInstr &A,
                                       const MachineInstr &B);
  static bool canHoldConstReg(const MachineInstr &MI, unsigned Idx);
  static bool canHoldUniformReg(const MachineInstr &MI, unsigned Idx);
  static bool feedsFakeStore(const MachineInstr &MI);
  static bool isPlainRegCopy(const MachineInstr &MI);
  static bool isGroupableVReg(Register Reg, const MachineInstr &MI);
  static bool isDerivativeTexOp(const MachineInstr &MI, uint8_t &IsDsPP);
  // The integer initializer of the constant global whose address the
  // register holds (through the target machine's value records).
  static bool getConstGlobalIntValue(const MachineOperand &MO, uint32_t &Value,
                                     bool Unsigned);
  static bool hasBankReadConflict(const MachineInstr &MI);
  static bool isScalarSampleBeforeSync(const MachineInstr &MI, uint64_t Flags,
                                       unsigned SkipNops);

  // The descriptor of an opcode through the process-wide record.
  static const MCInstrDesc &getOpcodeDesc(unsigned Opc);
  static const char *getOpcodeName(unsigned Opc);
  static bool isTargetOpcode(unsigned Opc);
  // Our table's row of a target opcode, null for LLVM's generic opcodes.
  static const VGPUOpcodeRow *getOpcodeRow(unsigned Opc);
  // The opcode of the same stem with another form ("rr", "ri", ...), or -1.
  static int getSiblingOpcode(unsigned Opc, const char *Form);
  static const char *getFamilyName(unsigned Opc);
  static const char *getStemName(unsigned Opc);

  // Target flags.
  static uint64_t getTSFlags(unsigned Opc);
  static unsigned getOpcodeCategory(unsigned Opc);
  static unsigned getInstrCategory(const MachineInstr &MI);
  static unsigned getHwSubOpcodeOf(unsigned Opc);
  static unsigned getHwSubOpcode(const MachineInstr &MI);
  static unsigned getDescHwSubOpcode(const MCInstrDesc &Desc);
  static unsigned getOpcodeTypeField(unsigned Opc);
  static unsigned getOpcodeMemDataType(unsigned Opc);
  static bool isVectorLoadOpcode(unsigned Opc);
  static bool hasFlagsOperandBit(unsigned Opc);
  static bool isThreeSourceMarked(unsigned Opc);

  // The operand-layout table.
  static const uint32_t *getLayoutWords(unsigned &NumWords);
  static unsigned getNumLayoutRecords();
  static unsigned getLayoutRecordIndex(unsigned Opc);
  static unsigned getNumDstOperands(unsigned Opc);
  static unsigned getNumSrcOperands(unsigned Opc);
  static const uint32_t *getOperandLayoutCounts(unsigned Opc);
  // The kind of machine operand Idx of an opcode: 1 immediate, 2 register,
  // 3 memory, 0 unknown (COPY's operands are registers).
  static unsigned getMachineOperandKind(unsigned Opc, unsigned Idx);
  static void getSrcOperandRange(VGPUOperandRange &R, unsigned Opc,
                                 unsigned Src);
  static void getDstOperandRange(VGPUOperandRange &R, unsigned Opc,
                                 unsigned Dst);
  static void getLogicalOperandRange(VGPUOperandRange &R, unsigned Opc,
                                     unsigned MOIdx);
  static unsigned getLogicalOperandIndex(unsigned Opc, unsigned MOIdx,
                                         bool *IsFirst = nullptr);
  static unsigned getNumDstMachineOperands(const MachineInstr &MI);
  static unsigned getNumDefs(const MachineInstr &MI);
  static unsigned getOpcodeNumDefs(unsigned Opc);

  // The instruction-flags operand.
  static bool hasInstrFlagsOperand(const MachineInstr &MI);
  static uint64_t getInstrFlagsImm(const MachineInstr &MI);
  static void getInstrFlagsImmOut(const MachineInstr &MI, uint64_t &Flags);
  static void setInstrFlagsImm(MachineInstr &MI, uint64_t Flags);
  static uint64_t getInstrFlagsNoRepeat(const MachineInstr &MI);
  static unsigned getRepeatCount(const MachineInstr &MI);
  static bool hasSrcRepeatIncFlag(const MachineInstr &MI, unsigned Src);
  static unsigned getSrcModifier(const MachineInstr &MI, unsigned Src);
  static void setSrcModifier(MachineInstr &MI, unsigned Src, unsigned Value);
  static void setRepeat(MachineInstr &MI, bool Inc0, bool Inc1, bool Inc2,
                        unsigned Repeat);
  static bool hasSaturate(const MachineInstr &MI);
  static void setUlFlag(MachineInstr &MI);
  static bool getUlBit(uint32_t Low, uint32_t High);
  static bool getJumpPointBit(uint32_t Low, uint32_t High);
  static void setOperandBeforeFlagsImm(MachineInstr &MI, int64_t Value);
  static void printInstrFlags(raw_ostream &OS, const MachineInstr &MI);

  // Instruction predicates (VGPUInstrPredicates.cpp).
  static bool isMoveInstr(const MachineInstr &MI);
  static bool isALUInstr(const MachineInstr &MI);
  static bool isALUInstrNotAddrMove(const MachineInstr &MI, unsigned Guard);
  static bool isSpecialFunctionInstr(const MachineInstr &MI);
  static bool isTextureInstr(const MachineInstr &MI);
  static bool isMemInstr(const MachineInstr &MI);
  static bool isBarrierInstr(const MachineInstr &MI);
  static bool isEfuTextureOrMemInstr(const MachineInstr &MI);
  static bool isPseudoCategory(const MachineInstr &MI);
  static bool isPseudoOrGeneric(const MachineInstr &MI);
  static bool isPseudoOrGenericOpcode(unsigned Opc);
  static bool isALU2OrVectorALU2(const MachineInstr &MI);
  static bool isALU3OrVectorALU3(const MachineInstr &MI);
  static bool isVectorR(const MachineInstr &MI);
  static unsigned getIssueCategory(const MachineInstr &MI);

  static bool isBranchOrJump(const MachineInstr &MI);
  static MachineBasicBlock *getBranchTarget(const MachineInstr &MI);
  static bool isKill(const MachineInstr &MI);
  static bool isChannelOrEndOp(const MachineInstr &MI);
  static bool isTerminatedByShaderPhaseOp(const MachineBasicBlock &MBB);
  static bool hasBarrier(const MachineBasicBlock &MBB);
  static bool isShuffle(const MachineInstr &MI);
  static bool isCombineVec(const MachineInstr &MI);
  static unsigned getCombineVecWidth(const MachineInstr &MI);
  static bool isMultiCopy(const MachineInstr &MI);
  static bool isIMOVAr(const MachineInstr &MI);
  static bool isF2HPD(const MachineInstr &MI);
  static bool isFlat(const MachineInstr &MI);
  static bool isVaryingReadOpcode(unsigned Opc);
  static bool isLDLV(unsigned Opc);
  static bool isLDLVInstr(const MachineInstr &MI);
  static bool isTexPseudo(unsigned Opc);
  static bool isZeroInitHiReg(const MachineInstr &MI);
  static bool isDP2ACCRegAcc(unsigned Opc);
  static bool isDP4ACCRegAcc(unsigned Opc);
  static bool isStackPointerSet(const MachineInstr &MI);
  static bool isAndFF(const MachineInstr &MI);
  static bool isSamGatherP(const MachineInstr &MI);
  static bool isIsamO(unsigned Opc);
  static bool hasSrc3Operand(unsigned Opc);
  static bool isLdcInstr(const MachineInstr &MI);
  static bool isLdck(const MachineInstr &MI);
  static bool isLdckMulti(const MachineInstr &MI);
  static bool isLdckImmImm(const MachineInstr &MI);
  static bool isLdibBlockL(unsigned Opc);
  static bool isLdibBlockC(unsigned Opc);
  static bool isStibBlock(unsigned Opc);
  static bool isLdlBlock(unsigned Opc);
  static bool isWmm(unsigned Opc);
  static bool isBlockOrWmm(const MachineInstr &MI);
  static bool isLocalWordLoad(const MachineInstr &MI);
  static bool isLocalWordStore(const MachineInstr &MI);
  static bool isLocalWordStoreNoU8(const MachineInstr &MI);
  static bool isGlobalPlainLoad(const MachineInstr &MI);
  static bool isGlobalPlainStore(const MachineInstr &MI);
  static bool isZeroExtByteLoad(const MachineInstr &MI);
  static unsigned getZeroExtByteLoadOpcode(unsigned Opc);
  static bool isAtomicRange(const MachineInstr &MI);
  static bool isShiftMaskSmallImmOrUldga8(const MachineInstr &MI);
  static bool isNotLogicOrUnshiftedAddSub(const MachineInstr &MI);

  static bool isUnaryALU2(const MachineInstr &MI);
  static bool isALU2SrcRelative(const MachineInstr &MI, unsigned Src);
  static bool isALU3SrcRelative(const MachineInstr &MI, unsigned Src);
  static bool usesAddressRegister(const MachineInstr &MI);
  // A move to the register a0 selects from a range; the range is named
  // by reads, the write by none of its operands.
  static bool isRelativeDstMove(const MachineInstr &MI);
  static bool isFloatCompare(const MachineInstr &MI);
  static bool isScalarFloatCompare(const MachineInstr &MI);
  static bool isIntAdd(const MachineInstr &MI);
  static bool isIntSub(const MachineInstr &MI);
  static bool isIntMul(const MachineInstr &MI);
  static bool isShift(const MachineInstr &MI);
  static bool isMul24(const MachineInstr &MI);
  static bool isShiftMaskAlu3(const MachineInstr &MI, bool OnlyShift);
  static bool hasTSFlag22(const MachineInstr &MI);
  static bool hasTSFlag23(const MachineInstr &MI);
  static bool hasTSFlag24(const MachineInstr &MI);
  static bool isHwSubOpcode6(const MachineInstr &MI);
  static bool isHwSubOpcodeBelow3(const MachineInstr &MI);
  static bool isPipc(const MachineInstr &MI);
  static bool isHalfFloatOp(const MachineInstr &MI);
  static bool isHalfPrecision(const MachineInstr &MI, unsigned Src);
  static bool isStoreOpcode(unsigned Opc);
  static unsigned getALU1Type(const MachineInstr &MI);
  static unsigned getMovTypeHigh(const MachineInstr &MI);
  static unsigned getMCMovTypeHigh(const MCInst &MI);
  static bool isConvert(const MachineInstr &MI);
  static bool isF32ToF16Convert(const MachineInstr &MI);
  static bool isIntToIntConvert(const MachineInstr &MI);
  static unsigned getConvertBitWidth(const MachineInstr &MI);
  static bool isSrcTypeS16U8S8(const MachineInstr &MI);
  static bool isOutRegMove(const MachineInstr &MI);
  static bool isOutRegCopy(const MachineInstr &MI);

  static bool isTexSample(const MachineInstr &MI);
  static bool isTexDerivative(const MachineInstr &MI);
  static bool isTexWithResources(const MachineInstr &MI);
  static unsigned getTexResultType(const MachineInstr &MI);
  static int getHighestMaskComponent(unsigned Mask);

  static bool isMemLoad(const MachineInstr &MI);
  static bool isMemStore(const MachineInstr &MI);
  static bool isAtomic(const MachineInstr &MI);
  static bool isAtomicIncDec(const MachineInstr &MI);
  static bool isAtomicBA(const MachineInstr &MI);
  static bool isAtomicWithSpace(const MachineInstr &MI, bool &Global);
  static bool isStoreImmOrIBO(const MachineInstr &MI);
  static bool isBufferMemAccess(const MachineInstr &MI);
  static bool isLdgb(const MachineInstr &MI);
  static bool isBlockTransfer(const MachineInstr &MI);
  static bool hasWideAddress(const MachineInstr &MI);
  static bool isStibP(const MachineInstr &MI);
  static unsigned getMemDataType(const MachineInstr &MI);
  static bool isByteStoreFlags(const MachineInstr &MI);
  static bool isMemByteStore(const MachineInstr &MI);
  static bool isXgLoad(const MachineInstr &MI);
  static bool isXgStore(const MachineInstr &MI);
  static bool isThrgLoad(const MachineInstr &MI);
  static bool isThrgStore(const MachineInstr &MI);
  static bool isConstStore(const MachineInstr &MI);
  static bool isPlainMemAccess(const MachineInstr &MI);
  static bool isPipAccess(const MachineInstr &MI);
  static bool isResourceMemAccess(const MachineInstr &MI);
  static bool isResourceAccessOfKind0Or3(const MachineInstr &MI);

  static unsigned getMemAddrSpace(const MachineInstr &MI);
  static bool isGlobalMem(const MachineInstr &MI);
  static bool isGlobalNonStore(const MachineInstr &MI);
  static bool isConstantSpaceMem(const MachineInstr &MI);
  static bool isPrivateOrGenericMem(const MachineInstr &MI);
  static bool isGlobalPrivateOrGenericAccess(const MachineInstr &MI);
  static bool isLocalOrGenericMem(const MachineInstr &MI);
  static bool isNonLocalMemAccess(const MachineInstr *MI);
  static bool isPrivateOrGenericLoad(const MachineInstr &MI);
  static bool isLocalOrGenericLoad(const MachineInstr &MI);
  static bool isGlobalOrGenericLoad(const MachineInstr &MI);
  static bool isGenericLoad(const MachineInstr &MI);
  static bool isLocalOrGenericLoadNotWord(const MachineInstr &MI);
  static bool isPrivateOrGenericStore(const MachineInstr &MI);
  static bool isLocalOrGenericStore(const MachineInstr &MI);

  static unsigned getFenceAccess(const MachineInstr &MI);
  static bool isNotSharedCacheOp(const MachineInstr &MI);
  static bool isNotSocScope(const MachineInstr &MI);
  static bool isCacheMaintenance(const MachineInstr &MI);
  static bool isLongSleep(const MachineInstr &MI);
  static bool isPlainLocalFence(const MachineInstr &MI);
  static bool isUnscopedFence(const MachineInstr &MI);
  static bool isPlainFence(const MachineInstr &MI);

  static bool definesPredReg(const MachineInstr &MI);
  static bool hasPhysPredOperand(const MachineInstr &MI);
  static const TargetRegisterClass *getRegClassOf(const MachineInstr &MI,
                                                  Register Reg);
  static bool isRegClassGPR(const MachineInstr *MI, unsigned OpIdx);
  static void getRegName(raw_ostream &OS, const MachineInstr &MI, Register Reg);

  static bool isAlu2SrcFormOk(unsigned SubOpcode, unsigned Src);
  static bool isAlu3SrcFormOk(unsigned SubOpcode, unsigned Src);
  static bool isSrcModifierAllowed(unsigned Row, unsigned Src, unsigned Modifier);
  static bool isOperandPairAllowed(unsigned A, unsigned B);
  static bool isImmBelow1024(uint64_t Value);
  static bool isImmBeforeFlagsNot0Or4(const MachineInstr &MI);

  static bool isAllowedInEarlyPreamble(const MachineInstr &MI);
  static bool readsAddressRegA1(const MachineInstr &MI);
  static bool usesResourceDescriptor(const MachineInstr &MI);
  static const MachineOperand *getFirstDefOperand(const MachineInstr &MI);
  static bool isBeforeInBlock(const MachineInstr *A, const MachineInstr *B);
  static std::pair<MachineBasicBlock::const_iterator, bool>
  getLastNonNopInstr(const MachineBasicBlock &MBB);
  static bool isCalcPrtUavOffsetCall(const CallBase &Call);
  static bool isFirstInstrOfStartBlock(const MachineInstr &MI);

  // Operand positions and component counts (VGPUOperandInfo.cpp).
  static const MachineOperand *getOperandBeforeFlags(const MachineInstr &MI);
  static const MachineOperand *getThirdFromLastOperand(const MachineInstr &MI);
  static const MachineOperand *getFourthFromLastOperand(const MachineInstr &MI);
  static const MachineOperand *getFifthFromLastOperand(const MachineInstr &MI);
  static const MachineOperand *getSixthFromLastOperand(const MachineInstr &MI);
  static uint32_t getOperandBeforeFlagsValue(const MachineInstr &MI);
  static int64_t getOutRegImm(const MachineInstr &MI);
  static uint32_t getOutRegOperand4(const MachineInstr &MI);
  static int64_t getOutRegImm3(const MachineInstr &MI);
  // An output move's record key (a virtual register) and its component
  // offset within the output: operands N-4 and N-3.
  // An ALU instruction (category 2 or 3) that must not directly follow a
  // KILL or KILLFIBER on chips with the kill nop hazard.
  static bool hasKillHazard(const MachineInstr &MI);
  static unsigned getOutRegMoveKey(const MachineInstr &MI) {
    return getOutRegOperand4(MI);
  }
  static int64_t getOutRegMoveOffset(const MachineInstr &MI) {
    return getOutRegImm3(MI);
  }
  static int64_t getOffsetImm(const MachineInstr &MI);
  static unsigned getComponentMoveOpcode(const MachineInstr &MI);
  static const MachineOperand *getTexResourceOperand0(const MachineInstr &MI);
  static const MachineOperand *getTexResourceOperand1(const MachineInstr &MI);
  static const MachineOperand *getImgExtraOperand(const MachineInstr &MI);
  static const MachineOperand *getTexModeOperand(const MachineInstr &MI);
  static int16_t getSrc3OperandIndex(unsigned Opc);
  static int16_t getIsamOffsetOperandIndex(unsigned Opc);
  static unsigned getMemNumComponents(const MachineInstr &MI);
  static unsigned getNumComponents(const MachineInstr &MI);
  static unsigned getOperandNumComponents(const MachineInstr &MI, unsigned K);
  static unsigned getBlockSrc1Count(const MachineInstr &MI, VGPUOperandDesc &D);
  static unsigned getImageAccessDim(const MachineInstr &MI);
  static unsigned getImageAccessDimOrKind(const MachineInstr &MI);
  static unsigned getBufferElementCode(const MachineInstr &MI);
  static bool hasTexFourthComponent(const VGPUOperandDesc &D, unsigned WriteMask,
                                    int64_t OffsetImm, unsigned ResultType);
  // The texture operand layout: 7 counts (destination, sources 0-5) of a
  // texture form; forms of 27 or more read row 0.
  static const uint8_t *getTexFormCounts(unsigned Form);

  // Operand descriptors and records.
  static void getDstOperandInfo(VGPUOperandDesc &D, const MachineInstr &MI,
                                unsigned Dst);
  static void getSrcOperandInfo(VGPUOperandDesc &D, const MachineInstr &MI,
                                unsigned Src);
  static void getMemOperandDesc(VGPUOperandDesc &D, const MachineInstr &MI,
                                const VGPUOperandRange &R);
  static void getDstOperand(VGPUOperandRecord &R, const MachineInstr &MI,
                            unsigned Dst, bool WantClass, bool WantHW);
  static void getSrcOperand(VGPUOperandRecord &R, const MachineInstr &MI,
                            unsigned Src, bool WantClass, bool WantHW);
  // Source Src is present and all its operands are null registers.
  static bool isSrcOfNullRegs(const MachineInstr &MI, unsigned Src);
  static void getSrcComponentRecords(SmallVectorImpl<VGPUOperandRecord> &Out,
                                     const MachineInstr &MI, unsigned Src);
  static void getDstRegisters(SmallVectorImpl<uint32_t> &Out, const MachineInstr &MI);
  static void getSrcRegisters(SmallVectorImpl<uint32_t> &Out, const MachineInstr &MI);
  static void getDstRegList(SmallVectorImpl<uint32_t> &Out, const MachineInstr &MI);
  static void getSrcRegList(SmallVectorImpl<uint32_t> &Out, const MachineInstr &MI);
  static bool hasDefUseOverlap(ArrayRef<const MachineInstr *> Group);

  // Resource operands at the end of texture and memory instructions: 3 for
  // category 5 with bit 24, 2 for category 6 with bit 36, else 0.
  static unsigned getResourceOperandKind(const MachineInstr &MI);
  // N-2 less the resource operands (N explicit operands).
  static int getOperandBeforeResourcesIndex(const MachineInstr &MI);
  // The 32-bit immediate at N-3 less the resource operands.
  static uint32_t getResourceKindImm(const MachineInstr &MI);
};

inline const VGPUOpcodeFacts *vgpu_detail::targetFacts(unsigned Opc) {
  if (Opc >= VGPU::INSTRUCTION_LIST_END)
    return nullptr;
  const VGPUOpcodeFacts &F = opcodeFacts()[Opc];
  return F.Target ? &F : nullptr;
}

// The category a target opcode's flags hold.
inline unsigned vgpu_detail::categoryOf(const VGPUOpcodeFacts &F) {
  return (F.TSFlags >> VGPUTSFlags::CategoryShift) & VGPUTSFlags::CategoryMask;
}

inline bool VGPUInstrInfo::isTargetOpcode(unsigned Opc) {
  return vgpu_detail::targetFacts(Opc) != nullptr;
}

inline uint64_t VGPUInstrInfo::getTSFlags(unsigned Opc) {
  if (LLVM_UNLIKELY(Opc >= VGPU::INSTRUCTION_LIST_END))
    vgpu_detail::opcodeOutsideTable();
  return vgpu_detail::opcodeFacts()[Opc].TSFlags;
}

inline unsigned VGPUInstrInfo::getOpcodeCategory(unsigned Opc) {
  const VGPUOpcodeFacts *F = vgpu_detail::targetFacts(Opc);
  if (!F)
    return Opc == TargetOpcode::BUNDLE ? unsigned(CatFlowControl)
                                        : unsigned(CatPseudo);
  return vgpu_detail::categoryOf(*F);
}

inline unsigned VGPUInstrInfo::getInstrCategory(const MachineInstr &MI) {
  return getOpcodeCategory(MI.getOpcode());
}

namespace vgpu_detail {
// The explicit operands present (a partly built instruction may hold fewer
// than its descriptor declares). The descriptor's count is read in place
// unless the opcode is variadic.
inline unsigned explicitOperands(const MachineInstr &MI) {
  const MCInstrDesc &D = MI.getDesc();
  unsigned N = D.isVariadic() ? MI.getNumExplicitOperands() : D.getNumOperands();
  return std::min(N, MI.getNumOperands());
}
} // namespace vgpu_detail

inline bool VGPUInstrInfo::hasInstrFlagsOperand(const MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  const VGPUOpcodeFacts *F = vgpu_detail::targetFacts(Opc);
  if (!F || vgpu_detail::categoryOf(*F) == CatPseudo)
    return false;
  if (Opc == VGPU::CALL &&
      (MI.getNumOperands() == 0 || !MI.getOperand(0).isReg()))
    return false;
  unsigned N = vgpu_detail::explicitOperands(MI);
  return N && MI.getOperand(N - 1).isImm();
}

inline uint64_t VGPUInstrInfo::getInstrFlagsImm(const MachineInstr &MI) {
  unsigned N = vgpu_detail::explicitOperands(MI);
  if (!N)
    return 0;
  const MachineOperand &Last = MI.getOperand(N - 1);
  return Last.isImm() ? uint64_t(Last.getImm()) : 0;
}

} // namespace llvm

#endif // VGPU_INSTRINFO_H
