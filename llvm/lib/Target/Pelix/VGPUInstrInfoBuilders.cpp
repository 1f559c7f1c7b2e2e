//===- VGPUInstrInfoBuilders.cpp - Moves, pseudo expansion, opcode maps ---===//
//
// The moves and pseudos that selection, lowering and the allocators create,
// and the maps from an opcode to a sibling form: another operand form of an
// ALU instruction, the vector or scalar form of a load.
//
//===----------------------------------------------------------------------===//

#include "VGPUInstrInfo.h"
#include "VGPUInstrQueries.h"
#include "VGPUTargetMachine.h"

#include "llvm/ADT/StringMap.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <mutex>

using namespace llvm;

namespace {

// Maps opcode names to numbers for findOpcodeByName. Only opcodes that isTargetOpcode accepts are
// entered. The map is filled once under the once flag and only read afterwards, so the returned
// reference can be shared between threads without a lock.
const StringMap<unsigned> &opcodesByName() {
  static StringMap<unsigned> Map;
  static std::once_flag Once;
  std::call_once(Once, [] {
    // The record must exist before the loop, which reads every name through it.
    initVGPUInstrInfoRecord();
    for (unsigned Opc = 0; Opc < VGPU::INSTRUCTION_LIST_END; ++Opc)
      if (VGPUInstrInfo::isTargetOpcode(Opc))
        Map[VGPUInstrInfo::getOpcodeName(Opc)] = Opc;
  });
  return Map;
}

// Creates an instruction without operands and inserts it at Pos. NoImplicit leaves out the
// descriptor's implicit operands, so callers append every operand themselves, in the order the
// opcode expects.
MachineInstr *createBefore(MachineBasicBlock &MBB,
                           MachineBasicBlock::iterator Pos, unsigned Opc,
                           const DebugLoc &DL) {
  MachineFunction &MF = *MBB.getParent();
  MachineInstr *MI = MF.CreateMachineInstr(VGPUInstrInfo::getOpcodeDesc(Opc), DL,
                                           /*NoImplicit=*/true);
  // Insertion comes before the operands: addOp reaches the function through the instruction's
  // parent block, which is unset until now.
  MBB.insert(Pos, MI);
  return MI;
}

} // namespace

// Whether a class lists a value type (the generated class tables).
bool llvm::vgpu_mi::classHasType(const TargetRegisterClass *RC, MVT VT) {
  // Callers such as getMoveOpcodeForRegClass have no machine function at hand, so one instance,
  // built at the first call, supplies the register information. A null class answers false.
  static const VGPUInstrInfo Shared;
  return RC && Shared.getRegisterInfo().isTypeLegalForClass(*RC, VT);
}

namespace {

void addOp(const VGPUInstrBuilder &B, const MachineOperand &MO) {
  VGPU_ASSERT(B.MI, "builder record without an instruction");
  B.MI->addOperand(*B.MI->getMF(), MO);
}

} // namespace

// Returns 0 for an unknown name. Opcode 0 is LLVM's generic PHI, so it cannot be mistaken for a
// target opcode, and callers test the result as a boolean.
unsigned VGPUInstrInfo::findOpcodeByName(StringRef Name) {
  const auto &Map = opcodesByName();
  auto It = Map.find(Name);
  return It == Map.end() ? 0 : It->second;
}

// Picks a row by value type and a column by operand form: register, immediate, relative source,
// relative destination. For example, i32 with RelSrc gives row 1, column 2, IMOVra. Returns 0
// where the table has no move.
unsigned VGPUInstrInfo::getMoveOpcode(MVT::SimpleValueType VT, bool ImmSrc,
                                      bool RelSrc, bool RelDst) {
  static const unsigned Rows[4][4] = {
      {VGPU::HIMOVrr, VGPU::HIMOVri, VGPU::HIMOVra, VGPU::HIMOVar},
      {VGPU::IMOVrr, VGPU::IMOVri, VGPU::IMOVra, VGPU::IMOVar},
      {VGPU::HFMOVrr, VGPU::HFMOVri, VGPU::HFMOVra, VGPU::HFMOVar},
      {VGPU::FMOVrr, VGPU::FMOVri, VGPU::FMOVra, VGPU::FMOVar}};
  int Row;
  switch (VT) {
  // Bytes live in the half registers, so i8 shares the 16-bit integer row.
  case MVT::i8:
  case MVT::i16:
    Row = 0;
    break;
  case MVT::i32:
    Row = 1;
    break;
  case MVT::f16:
    Row = 2;
    break;
  case MVT::f32:
    Row = 3;
    break;
  default:
    return 0;
  }
  // Tested first, so an immediate source gives the ri form whatever the relative flags say.
  if (ImmSrc)
    return Rows[Row][1];
  // No single move is relative on both sides.
  if (RelSrc && RelDst)
    return 0;
  if (RelSrc)
    return Rows[Row][2];
  if (RelDst)
    return Rows[Row][3];
  return Rows[Row][0];
}

unsigned VGPUInstrInfo::getMoveOpcodeForRegClass(const TargetRegisterClass *RC,
                                                 bool ImmSrc, bool RelSrc,
                                                 bool RelDst) {
  if (!RC)
    return 0;
  // The first type the class lists decides, so the order matters: a class holding both f32 and i32
  // gets the float move. A class with none of these types gives 0.
  static const MVT::SimpleValueType Order[] = {MVT::f32, MVT::i32, MVT::f16,
                                               MVT::i16, MVT::i8};
  for (MVT::SimpleValueType VT : Order)
    if (vgpu_mi::classHasType(RC, VT))
      return getMoveOpcode(VT, ImmSrc, RelSrc, RelDst);
  return 0;
}

// Builds a one-component move before Pos. An Opc of 0 asks for a float move chosen from the
// destination's class and the kind of source; a nonzero Opc is used as given, without the
// hardware-register check.
MachineInstr *VGPUInstrInfo::buildMove(MachineBasicBlock &MBB,
                                       MachineBasicBlock::iterator Pos,
                                       Register Dst, const MachineOperand &Src,
                                       unsigned Opc) {
  MachineFunction &MF = *MBB.getParent();
  const TargetRegisterClass *RC = vgpu_mi::regClassIn(MF, Dst);
  if (!Opc) {
    VGPU_ASSERT(RC != &VGPU::HWRCRegClass, "move into a hardware register");
    bool Reg = Src.isReg();
    if (RC == &VGPU::FullRCRegClass)
      Opc = Reg ? VGPU::FMOVrr : VGPU::FMOVri;
    else
      Opc = Reg ? VGPU::HFMOVrr : VGPU::HFMOVri;
  }
  MachineInstr *MI = createBefore(MBB, Pos, Opc, DebugLoc());
  MI->addOperand(MF, MachineOperand::CreateReg(Dst, true));
  // Registers and immediates are built afresh from their value alone, so flags on Src, such as a
  // kill mark, do not reach the move. Other operand kinds are added as they are.
  if (Src.isReg())
    MI->addOperand(MF, MachineOperand::CreateReg(Src.getReg(), false));
  else if (Src.isImm())
    MI->addOperand(MF, MachineOperand::CreateImm(Src.getImm()));
  else if (Src.isFPImm())
    MI->addOperand(MF, MachineOperand::CreateFPImm(Src.getFPImm()));
  else
    MI->addOperand(MF, Src);
  // The write mask, here for a single component.
  MI->addOperand(MF, MachineOperand::CreateImm(1));
  return MI;
}

// Starts a copy of one to four components; the caller then adds the operands through the record.
// With one component the instruction is the move itself. With two to four it is a MULTICOPY, and
// the move's opcode is kept in the record until addImmOperand writes it out.
void VGPUInstrInfo::buildMultiCopy(VGPUInstrBuilder &Out, MachineBasicBlock &MBB,
                                   MachineBasicBlock::iterator Pos,
                                   unsigned Count, MVT::SimpleValueType VT,
                                   bool ImmSrc, const DebugLoc &DL) {
  unsigned Move = getMoveOpcode(VT, ImmSrc, false, false);
  unsigned Opc;
  switch (Count) {
  case 1:
    Opc = Move;
    break;
  case 2:
    Opc = VGPU::MULTICOPY2rr;
    break;
  case 3:
    Opc = VGPU::MULTICOPY3rr;
    break;
  case 4:
    Opc = VGPU::MULTICOPY4rr;
    break;
  default:
    VGPU_UNREACHABLE("multi-copy of other than 1 to 4 components");
  }
  VGPU_ASSERT(Opc, "no move for the value type");
  Out = {Move, 1, createBefore(MBB, Pos, Opc, DL), Count};
}

void VGPUInstrInfo::buildInstrBefore(VGPUInstrBuilder &Out,
                                     MachineBasicBlock &MBB,
                                     MachineBasicBlock::iterator Pos,
                                     unsigned Opc, const DebugLoc &DL) {
  Out = {Opc, 0, createBefore(MBB, Pos, Opc, DL), 1};
}

// Appends a definition. Operands land in call order, so calls must follow the opcode's operand
// order. Out is assigned last, so it may be the same record as B.
void VGPUInstrInfo::addDefRegOperand(VGPUInstrBuilder &Out,
                                     const VGPUInstrBuilder &B, Register Reg) {
  addOp(B, MachineOperand::CreateReg(Reg, true));
  Out = B;
}

void VGPUInstrInfo::addUseRegOperand(VGPUInstrBuilder &Out,
                                     const VGPUInstrBuilder &B, Register Reg) {
  addOp(B, MachineOperand::CreateReg(Reg, false));
  Out = B;
}

void VGPUInstrInfo::addGlobalOperand(VGPUInstrBuilder &Out,
                                     const VGPUInstrBuilder &B,
                                     const GlobalValue *GV, int32_t Offset) {
  addOp(B, MachineOperand::CreateGA(GV, int64_t(Offset)));
  Out = B;
}

void VGPUInstrInfo::addImmOperand(VGPUInstrBuilder &Out,
                                  const VGPUInstrBuilder &B, int64_t Value) {
  // A MULTICOPY does not show in its own opcode which move it stands for, so that opcode goes in
  // as an extra immediate ahead of the value. The record keeps its mark, so every further call
  // would add it again.
  if (B.IsMultiCopy && B.NumComponents >= 2)
    addOp(B, MachineOperand::CreateImm(B.Opcode));
  addOp(B, MachineOperand::CreateImm(Value));
  Out = B;
}

// Emits uses of the first Count registers in groups of up to four, with no kill flags. Six
// registers give an EXTENDREGUSE4 and then an EXTENDREGUSE2; none give no instruction.
void VGPUInstrInfo::buildExtendRegUses(MachineBasicBlock &MBB,
                                       MachineBasicBlock::iterator Pos,
                                       ArrayRef<Register> Regs, unsigned Count) {
  static const unsigned Opcodes[] = {VGPU::EXTENDREGUSE, VGPU::EXTENDREGUSE2,
                                     VGPU::EXTENDREGUSE3, VGPU::EXTENDREGUSE4};
  MachineFunction &MF = *MBB.getParent();
  // Clamped so that the loop never reads past the end of Regs.
  Count = std::min<unsigned>(Count, Regs.size());
  for (unsigned First = 0; First < Count; First += 4) {
    unsigned N = std::min(4u, Count - First);
    MachineInstr *MI = createBefore(MBB, Pos, Opcodes[N - 1], DebugLoc());
    for (unsigned I = 0; I < N; ++I)
      MI->addOperand(MF, MachineOperand::CreateReg(Regs[First + I], false));
    MI->addOperand(MF, MachineOperand::CreateImm(1));
  }
}

// Replaces MI by one COMBINEVEC per run of registers when a non-register operand or an undefined
// register breaks its list. For example, a, b, undefined, c, d becomes a COMBINEVEC3 of a, b and
// register 0, then a COMBINEVEC2 of c and d. An unbroken list leaves MI as it is.
void VGPUInstrInfo::splitIntoCombineVecs(MachineInstr &MI) {
  MachineBasicBlock &MBB = *MI.getParent();
  MachineFunction &MF = *MBB.getParent();
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  unsigned N = vgpu_mi::explicitOperands(MI);
  SmallVector<SmallVector<Register, 4>, 4> Runs(1);
  bool Ended = false;
  // The last explicit operand is the trailing immediate, not part of the list, hence I + 1.
  for (unsigned I = 0; I + 1 < N; ++I) {
    const MachineOperand &MO = MI.getOperand(I);
    if (!MO.isReg()) {
      Ended = true;
      Runs.emplace_back();
      continue;
    }
    Register R = MO.getReg();
    VGPU_ASSERT(!R.isStack(), "stack slot in a register run");
    if (R.isVirtual() && !MRI.getVRegDef(R)) {
      // An undefined register ends the run and counts as register 0.
      Ended = true;
      Runs.back().push_back(Register());
      Runs.emplace_back();
      continue;
    }
    Runs.back().push_back(R);
  }
  if (!Ended)
    return;
  static const unsigned Opcodes[] = {VGPU::COMBINEVEC2, VGPU::COMBINEVEC3,
                                     VGPU::COMBINEVEC4};
  for (const auto &Run : Runs) {
    // Two breaks in a row, or one at the end, leave an empty run. Such runs and single registers
    // need no combine, and skipping them keeps the index Run.size() - 2 from wrapping.
    if (Run.size() < 2)
      continue;
    VGPU_ASSERT(Run.size() <= 4, "register run of more than four registers");
    MachineInstr *CV = createBefore(MBB, MI.getIterator(),
                                    Opcodes[Run.size() - 2], DebugLoc());
    for (Register R : Run)
      CV->addOperand(MF, MachineOperand::CreateReg(R, false));
    CV->addOperand(MF, MachineOperand::CreateImm(1));
  }
  // The combines were inserted before MI, so it is erased last. A caller walking the block must
  // have stepped past MI beforehand.
  MI.eraseFromParent();
}

// Finds the sibling opcode whose source Src, counted from 0, has the form Letter, by editing the
// name. The last two or three characters are the source forms: in a five-character two-source name
// ending in ri, Src 1 is index 5 - 2 + 1 = 4, and the letter r turns the ending into rr. Returns 0
// for other categories, an out-of-range Src or a name that does not exist.
unsigned VGPUInstrInfo::getALUVariantOpcode(unsigned Opc, unsigned Src,
                                            char Letter) {
  if (!isTargetOpcode(Opc))
    return 0;
  unsigned Cat = getOpcodeCategory(Opc);
  if (Cat != CatALU2 && Cat != CatALU3)
    return 0;
  std::string Name = getOpcodeName(Opc);
  unsigned Back = Cat == CatALU3 ? 3 : 2;
  if (Name.size() < Back || Src >= Back)
    return 0;
  Name[Name.size() - Back + Src] = Letter;
  unsigned Found = findOpcodeByName(Name);
  return Found == Opc ? Opc : Found;
}

namespace {

// The load forms that have a vector and a scalar member.
bool splitLoadName(StringRef Name, StringRef &Stem, StringRef &Form) {
  // Longer endings must precede the shorter ones they contain. If g were tried before Xg, FLOADXg
  // would split into FLOADX and g, and no map lists that stem.
  static const char *Forms[] = {"THRg64", "THRg", "Xg64", "Xg",  "gen64", "gen",
                                "g64",    "g",    "lw",   "l",   "p"};
  for (const char *F : Forms)
    if (Name.ends_with(F)) {
      Stem = Name.drop_back(StringRef(F).size());
      Form = F;
      return true;
    }
  return false;
}

// Swaps the stem and keeps the address form, then looks the new name up. Fatal when the opcode has
// no known form, its stem is not in Map, or the new name is no opcode, so callers never receive 0.
unsigned mapLoad(unsigned Opc, ArrayRef<std::pair<const char *, const char *>> Map,
                 const char *What) {
  StringRef Stem, Form;
  if (VGPUInstrInfo::isTargetOpcode(Opc) &&
      splitLoadName(VGPUInstrInfo::getOpcodeName(Opc), Stem, Form))
    for (const auto &[From, To] : Map)
      if (Stem == From)
        if (unsigned R = VGPUInstrInfo::findOpcodeByName((Twine(To) + Form).str()))
          return R;
  VGPU_UNREACHABLE(What);
}

} // namespace

unsigned VGPUInstrInfo::getVectorLoadOpcode(unsigned Opc) {
  // Float and integer loads of one width share a vector stem: FLOADg and ILOADg both look for
  // VLOADg.
  static const std::pair<const char *, const char *> Map[] = {
      {"BLOADS8", "VBLOADS8"}, {"BLOADZ8", "VBLOADZ8"}, {"FLOAD", "VLOAD"},
      {"ILOAD", "VLOAD"},      {"HFLOAD", "VLOAD16"},   {"HILOAD", "VLOAD16"}};
  return mapLoad(Opc, Map, "no vector form of the load");
}

unsigned VGPUInstrInfo::getScalarLoadOpcode(unsigned Opc) {
  // Not an exact inverse of the vector map: VLOAD goes back to FLOAD, so an ILOAD taken there and
  // back returns as the float load of the same width.
  static const std::pair<const char *, const char *> Map[] = {
      {"VBLOADS8", "BLOADS8"}, {"VBLOADZ8", "BLOADZ8"}, {"VFLOAD", "FLOAD"},
      {"VLOAD", "FLOAD"},      {"VHFLOAD", "HFLOAD"},   {"VLOAD16", "HFLOAD"}};
  return mapLoad(Opc, Map, "no scalar form of the load");
}

unsigned VGPUInstrInfo::getSwappedCondCode(unsigned CC) {
  // The inverse condition (lt to ge, le to gt, eq to ne).
  static const unsigned Swapped[] = {3, 2, 1, 0, 5, 4};
  // The table pairs 0 with 3, 1 with 2 and 4 with 5, so applying it twice restores the code.
  VGPU_ASSERT(CC < 6, "condition code out of range");
  return Swapped[CC];
}

// The codes follow no order of width or sign (signed 8 bits is 7, signed 16 bits is 4), so compare
// them only for equality. Widths other than 8, 16 and 32 are fatal.
unsigned VGPUInstrInfo::getIntMemDataType(unsigned Bits, bool Signed) {
  switch (Bits) {
  case 8:
    return Signed ? 7 : 6;
  case 16:
    return Signed ? 4 : 2;
  case 32:
    return Signed ? 5 : 3;
  default:
    VGPU_UNREACHABLE("integer memory type of an unknown width");
  }
}

// Hints are kept by the target machine, looked up by function and register, rather than in the
// function's register info. The cast requires MF to have been built for this target.
VGPURegHint VGPUInstrInfo::getRegHint(const MachineFunction &MF, Register Reg) {
  const auto &TM = static_cast<const VGPUTargetMachine &>(MF.getTarget());
  return TM.getRegHint(MF, Reg);
}

void VGPUInstrInfo::setRegHint(const MachineFunction &MF, Register Reg,
                               VGPURegHint Hint) {
  const auto &TM = static_cast<const VGPUTargetMachine &>(MF.getTarget());
  // The function hands out its target as const, so the cast is what permits the write. A const MF
  // therefore does not mean the hints stay unchanged: emitCopy passes resource hints on this way.
  const_cast<VGPUTargetMachine &>(TM).setRegHint(MF, Reg, Hint);
}
