//===- VGPUInstructionValidatorChecks.h - Validator checkers ----*- C++ -*-===//
//
// The checkers of the instruction validator, one per instruction category,
// and the operand checks they share. Rules are 16-bit words: for a register
// a mask of register kinds (one bit per kind), for an immediate a width and
// the allowed forms. Every failing check composes its message and ends the
// request through reportError; none returns on failure.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_INSTRUCTIONVALIDATORCHECKS_H
#define VGPU_INSTRUCTIONVALIDATORCHECKS_H

#include "VGPUInstrInfo.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdint>
#include <string>

namespace llvm {

class MachineFunction;
class MachineInstr;
class VGPUSubtarget;
class VGPUTargetMachine;

namespace vgpu_iv {

using Operand = VGPUOperandRecord;

// Register kinds.
enum RegKind : unsigned {
  KindFullTemp = 0x1,
  KindHalfTemp = 0x2,
  KindFullConst = 0x4,
  KindHalfConst = 0x8,
  KindSGPR = 0x10,
  KindPred = 0x20,
  KindStackPtr = 0x40,
  KindAddress = 0x80,
  KindR63 = 0x100,
  KindPC = 0x200,
  KindUGPR = 0x400,
  KindHalfUGPR = 0x800,
};

// Immediate rules of the generic immediate check.
enum ImmRule : unsigned {
  ImmUnsigned = 0x100,
  ImmSigned = 0x200,
  ImmFloat = 0x400,
};

// The name of a kind or kind mask in messages; "??" for any other value.
const char *getKindName(unsigned Mask);
// A float in exponent form, as "%e" prints it in the C locale.
std::string formatExp(double V);
// The register text of a register operand, with "[base+offset]" when it is
// relative.
std::string formatRegOperand(const Operand &Op);
// The operand text of the address-mode messages.
std::string formatAddrOperand(const Operand &Op);
// The number the opcode had before LLVM's enumeration: its rank among the
// target opcodes in byte order, plus 15.
unsigned getOldOpcodeNumber(unsigned Opc);

// One message under composition.
class ErrorStream {
public:
  ErrorStream() : OS(Text) {}
  template <typename T> ErrorStream &operator<<(const T &V) {
    OS << V;
    return *this;
  }
  const std::string &str() {
    OS.flush();
    return Text;
  }

private:
  std::string Text;
  raw_string_ostream OS;
};

// The hardware quirk word of the subtarget's chip.
uint64_t getChipQuirkWord(const VGPUSubtarget &ST);

// The machine operands before the first implicit one (LLVM's explicit count
// is the descriptor's for an instruction that is not variadic).
unsigned countExplicitOperands(const MachineInstr &MI);

// The fatal report without an instruction line.
[[noreturn]] void reportErrorNoInstr(VGPUTargetMachine &TM, ErrorStream &S);
// "MIOpcodeUndefinedError: MI opcode N in <Class> class is undefined."
void reportOpcodeUndefined(ErrorStream &S, const char *Class, unsigned Opc);

// The fields every checker has.
class ValidatorChecker {
public:
  explicit ValidatorChecker(VGPUTargetMachine &TM) : TM(TM) {}
  virtual ~ValidatorChecker() = default;

  // The instruction becomes current, is counted, and the generation flags
  // are taken from its function's subtarget.
  void take(const MachineInstr &MI);
  const VGPUSubtarget &subtarget() const;
  uint64_t quirks() const;
  unsigned generation() const;

  // Prints the message, then the current instruction with its number among
  // this checker's instructions, and ends the request.
  [[noreturn]] void reportError(ErrorStream &S) const;

  unsigned getRegKind(const Operand &Op) const;
  unsigned checkSrcReg(const Operand &Op, unsigned Rule, bool RelAllowed) const;
  unsigned checkDstReg(const Operand &Op, unsigned Rule, bool RelAllowed,
                       unsigned Count) const;
  void checkImm(const Operand &Op, unsigned Rule) const;
  void checkDstModifier(unsigned Rule, uint64_t Flags, bool Conversion) const;
  void checkSrcModifier(unsigned Rule, unsigned Modifier) const;

  [[noreturn]] void operandTypeError(const Operand &Op,
                                     const char *Expected) const;
  [[noreturn]] void regClassMismatch(const Operand &Op, unsigned Kind,
                                     unsigned Rule,
                                     const char *Class = "RegClassMismatchError") const;
  [[noreturn]] void uimmRangeError(int64_t V, uint64_t Limit) const;
  [[noreturn]] void simmRangeError(int64_t V, int64_t Low, int64_t High) const;
  [[noreturn]] void fimmRangeError(float V) const;
  [[noreturn]] void rptRangeError(unsigned Count, unsigned Largest) const;
  [[noreturn]] void numOperandsError(unsigned Count, unsigned Expected) const;
  [[noreturn]] void fixedError(const char *Class, const char *Text) const;

  Operand src(unsigned I) const;
  Operand dst(unsigned I) const;
  static bool isRelative(const Operand &Op) {
    return Op.RelReg != ~0u || Op.Offset != 0;
  }

  const MachineInstr *CurMI = nullptr;
  unsigned Counter = 0;
  VGPUTargetMachine &TM;
  bool IsMk1 = false, IsMk2OrLater = false, IsMk3OrLater = false;
};

class MVnCVTChecker : public ValidatorChecker {
public:
  struct Spec {
    uint32_t Opcode;
    uint16_t DstRule, SrcRule;
    uint32_t ModFlags;
  };
  using ValidatorChecker::ValidatorChecker;
  void validateMVnCVT(const MachineInstr &MI);
  void checkConvertPrecision(const MachineInstr &MI, bool Dst) const;
  void checkMVnCVTImm(const Operand &Op, unsigned Rule) const;

  DenseMap<unsigned, Spec> MVnCVTSpecMap;
  const Spec *Row = nullptr;
  int16_t NumRegs = 0;
};

class LDSTChecker : public ValidatorChecker {
public:
  struct Spec {
    uint32_t Opcode;
    uint32_t Class;
    uint16_t DataRule, AddressRule, Src1ImmRule, Src1Rule;
  };
  enum AddrMode : unsigned { ModeBase = 1, ModeBaseOffset = 2, ModeAbsolute = 4 };
  using ValidatorChecker::ValidatorChecker;
  void validateLDST(const MachineInstr &MI);
  void checkAddrMode(const Operand &Op, unsigned Modes, unsigned Rule,
                     bool UnsignedOffset) const;
  void checkVectorSize(const Operand &Op, bool Prefetch) const;

  DenseMap<unsigned, Spec> LDSTSpecMap;
  const Spec *Row = nullptr;

private:
  void validateLoad(const MachineInstr &MI);
  void validateStore(const MachineInstr &MI);
  void validateSTI(const MachineInstr &MI);
  void validateAtomic(const MachineInstr &MI);
};

class TextureChecker : public ValidatorChecker {
public:
  struct Spec {
    uint32_t Opcode;
    uint32_t TexKind;
    uint16_t DstRule;
  };
  using ValidatorChecker::ValidatorChecker;
  void validateTexture(const MachineInstr &MI);
  void validateTextureSources(const MachineInstr &MI);

  DenseMap<unsigned, Spec> TextureSpecMap;
  const Spec *Row = nullptr;
};

class ALU2Checker : public ValidatorChecker {
public:
  using ValidatorChecker::ValidatorChecker;
  void validateALU2(const MachineInstr &MI);

private:
  void validateSources(const MachineInstr &MI, unsigned Sub);
  void validateBary(const MachineInstr &MI);
  void validateDst(const MachineInstr &MI, unsigned Sub);
  void validateModifiers(const MachineInstr &MI, unsigned Sub);
  void checkALU2Imm(const Operand &Op, unsigned Sub) const;

  bool SrcFullPrecision = false;
  unsigned DstKind = 0;
  int16_t NumRegs = 0;
};

class ALU3Checker : public ValidatorChecker {
public:
  using ValidatorChecker::ValidatorChecker;
  void validateALU3(const MachineInstr &MI);

private:
  void validateDst(const MachineInstr &MI);
  void validateSources(const MachineInstr &MI);
  void validateModifiers(const MachineInstr &MI);

  unsigned DstKind = 0;
  int16_t NumRegs = 0;
  unsigned SubOpcode = 0;
};

class FlowChecker : public ValidatorChecker {
public:
  FlowChecker(VGPUTargetMachine &TM, bool EndRequired)
      : ValidatorChecker(TM), ProgramEndRequired(EndRequired) {}
  void validateFlow(const MachineInstr &MI);

  bool ProgramEndRequired;
  bool ProgramEndSeen = false;
};

class GenericChecker : public ValidatorChecker {
public:
  using ValidatorChecker::ValidatorChecker;
  void validateGeneric(const MachineInstr &MI);
};

// Fill a checker's map with every row of its table.
void initMVnCVTSpecs(MVnCVTChecker &C);
void initLDSTSpecs(LDSTChecker &C);
void initTextureSpecs(TextureChecker &C);

// Operand information of the ALU sub-opcodes.
struct ALU2OpcodeInfo {
  uint8_t Defined;
  uint8_t NumSrcs;
  uint16_t DstRule;
  uint16_t SrcRule;
};
struct ALU3OpcodeInfo {
  uint16_t NumSrcs;
  uint16_t DstRule;
  uint16_t Src02Rule;
  uint16_t Src1Rule;
};
const ALU2OpcodeInfo &getALU2OpcodeInfo(unsigned SubOpcode);
const ALU3OpcodeInfo &getALU3OpcodeInfo(unsigned SubOpcode);

// The register kinds the texture or memory checker accepts at machine
// operand Idx of MI (a rule naming a constant kind takes both). Checked is
// false where the checker puts no rule on that operand: its unchecked
// opcodes, and operands it does not look at.
struct OperandKindRule {
  bool Checked = false;
  unsigned Kinds = 0;
};
OperandKindRule getTextureOperandRule(const MachineInstr &MI, unsigned Idx);
OperandKindRule getMemoryOperandRule(const MachineInstr &MI, unsigned Idx);

// Row counts of the three operand tables.
unsigned getNumMVnCVTSpecs();
unsigned getNumLDSTSpecs();
unsigned getNumTextureSpecs();

} // namespace vgpu_iv
} // namespace llvm

#endif // VGPU_INSTRUCTIONVALIDATORCHECKS_H
