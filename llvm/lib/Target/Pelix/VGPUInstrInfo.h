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

#include "llvm/CodeGen/TargetInstrInfo.h"

#include <cstdint>

#define GET_INSTRINFO_HEADER
#include "VGPUGenInstrInfo.inc"

namespace llvm {

class MachineInstr;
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

class VGPUInstrInfo : public VGPUGenInstrInfo {
  VGPURegisterInfo RI;

public:
  explicit VGPUInstrInfo(const VGPUSubtarget *ST = nullptr);

  const VGPURegisterInfo &getRegisterInfo() const { return RI; }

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
};

} // namespace llvm

#endif // VGPU_INSTRINFO_H
