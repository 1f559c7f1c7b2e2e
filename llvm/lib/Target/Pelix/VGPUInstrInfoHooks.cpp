//===- VGPUInstrInfoHooks.cpp - LLVM's instruction-information hooks ------===//
//
// The virtual operations through which LLVM's machine passes work on the
// target: rematerialisation, stack-slot recognition, branch analysis and
// rewriting, register copies and spill code.
//
//===----------------------------------------------------------------------===//

#include "VGPUInstrInfo.h"
#include "VGPUInstrQueries.h"
#include "VGPUMeaningChecks.h"
#include "VGPUUniformRegState.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <cstring>

using namespace llvm;

namespace {

bool isCondBranch(unsigned Opc) {
  return Opc == VGPU::BRAA || Opc == VGPU::BRAC || Opc == VGPU::BRANCH ||
         Opc == VGPU::BRAO || Opc == VGPU::SHPS;
}

// The last instruction that is neither inside a bundle nor a DBG_VALUE.
MachineBasicBlock::iterator lastCounted(MachineBasicBlock &MBB) {
  for (auto It = MBB.instr_end(); It != MBB.instr_begin();) {
    --It;
    if (It->isBundledWithPred() || It->isDebugValue())
      continue;
    return MachineBasicBlock::iterator(&*It);
  }
  return MBB.end();
}

MachineInstr *appendInstr(MachineBasicBlock &MBB, unsigned Opc,
                          const DebugLoc &DL) {
  MachineFunction &MF = *MBB.getParent();
  MachineInstr *MI = MF.CreateMachineInstr(VGPUInstrInfo::getOpcodeDesc(Opc), DL,
                                           /*NoImplicit=*/true);
  MBB.insert(MBB.end(), MI);
  return MI;
}

MachineInstr *insertInstr(MachineBasicBlock &MBB, MachineBasicBlock::iterator Pos,
                          unsigned Opc, const DebugLoc &DL) {
  MachineFunction &MF = *MBB.getParent();
  MachineInstr *MI = MF.CreateMachineInstr(VGPUInstrInfo::getOpcodeDesc(Opc), DL,
                                           /*NoImplicit=*/true);
  MBB.insert(Pos, MI);
  return MI;
}

void addReg(MachineInstr *MI, Register R, bool Def, bool Kill = false) {
  MI->addOperand(*MI->getMF(),
                 MachineOperand::CreateReg(R, Def, false, Def ? false : Kill));
}
void addImm(MachineInstr *MI, int64_t V) {
  MI->addOperand(*MI->getMF(), MachineOperand::CreateImm(V));
}

// BRAC's mask bits and their partners.
int bracPartner(int64_t Bit) {
  static const int Pairs[][2] = {{0, 1},   {16, 18}, {17, 19}, {20, 29}, {21, 30},
                                 {22, 31}, {23, 26}, {24, 27}, {25, 28}};
  for (const auto &P : Pairs) {
    if (Bit == P[0])
      return P[1];
    if (Bit == P[1])
      return P[0];
  }
  return -1;
}

DebugLoc locAt(MachineBasicBlock &MBB, MachineBasicBlock::iterator Pos) {
  return Pos != MBB.end() ? Pos->getDebugLoc() : DebugLoc();
}

} // namespace

bool VGPUInstrInfo::isReallyTriviallyReMaterializable(const MachineInstr &) const {
  return ShaderKind >= 7 && ShaderKind <= 14 && ShaderKind != 8;
}

bool VGPUInstrInfo::shouldSink(const MachineInstr &MI) const {
  if (!vgpu_mi::isInputOpcode(MI.getOpcode()))
    return true;
  // A fake move of constant registers names registers the constant buffer
  // fills; it may move like any other definition.
  const MachineRegisterInfo &MRI = MI.getMF()->getRegInfo();
  for (const MachineOperand &MO : MI.defs())
    if (MO.isReg() && (!MO.getReg().isVirtual() ||
                       !VGPURegisterInfo::isConstRegClass(
                           MRI.getRegClass(MO.getReg()))))
      return false;
  return true;
}

bool VGPUInstrInfo::produceSameValue(const MachineInstr &MI0,
                                     const MachineInstr &MI1,
                                     const MachineRegisterInfo *MRI) const {
  if (!TargetInstrInfo::produceSameValue(MI0, MI1, MRI))
    return false;
  auto Tied = [](const MachineInstr &MI) {
    for (const MachineOperand &MO : MI.defs()) {
      if (!MO.isReg() || !MO.getReg().isVirtual())
        continue;
      unsigned K = getRegHint(*MI.getMF(), MO.getReg()).Kind;
      if ((K >= 1 && K <= 5) || K == 10)
        return true;
    }
    return false;
  };
  return !Tied(MI0) && !Tied(MI1);
}

Register VGPUInstrInfo::isLoadFromStackSlot(const MachineInstr &MI,
                                            int &FrameIndex) const {
  unsigned Opc = MI.getOpcode();
  if ((Opc == VGPU::FLOADp || Opc == VGPU::HFLOADp || Opc == VGPU::HILOADp ||
       Opc == VGPU::ILOADp) &&
      MI.getNumOperands() > 1 && MI.getOperand(1).isFI()) {
    FrameIndex = MI.getOperand(1).getIndex();
    return MI.getOperand(0).getReg();
  }
  return Register();
}

Register VGPUInstrInfo::isStoreToStackSlot(const MachineInstr &MI,
                                           int &FrameIndex) const {
  unsigned Opc = MI.getOpcode();
  if ((Opc == VGPU::FSTOREp || Opc == VGPU::HFSTOREp || Opc == VGPU::HISTOREp ||
       Opc == VGPU::ISTOREp) &&
      MI.getNumOperands() > 2 && MI.getOperand(0).isFI()) {
    FrameIndex = MI.getOperand(0).getIndex();
    return MI.getOperand(2).getReg();
  }
  return Register();
}

bool VGPUInstrInfo::isCombineVecMostlySingleUse(const MachineInstr &MI) const {
  unsigned Opc = MI.getOpcode();
  if (Opc != VGPU::COMBINEVEC2 && Opc != VGPU::COMBINEVEC3 &&
      Opc != VGPU::COMBINEVEC4)
    return false;
  unsigned N = vgpu_mi::explicitOperands(MI);
  if (N == 1)
    return true;
  const MachineFunction &MF = *MI.getMF();
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  unsigned Count = 0;
  for (unsigned I = 0; I + 1 < N; ++I) {
    const MachineOperand &MO = MI.getOperand(I);
    if (!MO.isReg())
      return false;
    Register R = MO.getReg();
    VGPU_ASSERT(!R.isStack(), "stack slot in a register group");
    if (!R.isVirtual())
      return false;
    if (MRI.hasOneUse(R))
      continue;
    uint32_t Kind = getRegHint(MF, R).Kind;
    if (Kind != 0 && Kind != 6)
      return false;
    ++Count;
  }
  return N - 1 >= 2 * Count;
}

namespace {

// Why an operand's class is not the one of the opcode table.
enum class ClassRelief {
  None,
  Any,
  HalfOrByte,
  EitherPrecision,
  FullOrConst,
  FullOrTemp,
  FullOrUniform
};

// Whether the function's ALU results may be uniform registers (set by the
// early preamble and the uniform-register promotion).
bool hasUniformResults(const MachineFunction &MF) {
  return hasVGPUUniformResults(MF);
}

// Moves, conversions, ALU and special-function instructions may compute in
// the uniform registers (an early preamble, promoted values).
bool computesInUniformRegs(unsigned Opc) {
  if (!VGPUInstrInfo::isTargetOpcode(Opc))
    return false;
  unsigned C = VGPUInstrInfo::getOpcodeCategory(Opc);
  return C >= 1 && C <= 4;
}

ClassRelief classRelief(const MCInstrDesc &MCID, unsigned OpNum,
                        const TargetRegisterClass *Declared,
                        bool UniformResults = false) {
  unsigned Opc = MCID.getOpcode();
  // A compare writes a predicate or a general register and reads either
  // width; a conversion reads and writes either precision.
  if (std::strcmp(VGPUInstrInfo::getFamilyName(Opc), "CMP") == 0 ||
      std::strcmp(VGPUInstrInfo::getFamilyName(Opc), "CVT") == 0)
    return ClassRelief::Any;
  // The 16-bit multiply reads and writes either width, the half
  // multiply-add half registers; a select's condition is a compare result
  // of any width.
  if (std::strcmp(VGPUInstrInfo::getStemName(Opc), "IMUL16") == 0 ||
      std::strcmp(VGPUInstrInfo::getStemName(Opc), "FMAD16") == 0 ||
      ((Opc == VGPU::BSELECTrrr || Opc == VGPU::HBSELECTrrr) && OpNum == 2))
    return ClassRelief::Any;
  // A bit test's result may be a predicate for a branch; the stack
  // pointer is a move's source.
  if ((Opc == VGPU::GETBITrr || Opc == VGPU::HGETBITrr) && OpNum == 0)
    return ClassRelief::Any;
  if (Opc == VGPU::IMOVrr && OpNum == 1)
    return ClassRelief::Any;
  // A promoted constant load moves straight out of the constant file.
  if (Opc == VGPU::FMOVrr && OpNum == 1)
    return ClassRelief::Any;
  // A constant load on Mk1 and the vector loads name the null registers
  // past their components.
  if (((Opc == VGPU::VFLOADg || Opc == VGPU::VFLOADg64) && OpNum < 4) ||
      (VGPUInstrInfo::isVectorLoadOpcode(Opc) && OpNum < MCID.getNumDefs()))
    return ClassRelief::Any;
  // A full move also writes the transfer temporary (copy cycles), and so
  // does a private load (a uniform register's reload goes through it).
  if ((Opc == VGPU::FMOVrr || Opc == VGPU::IMOVrr || Opc == VGPU::FLOADp) &&
      OpNum == 0)
    return ClassRelief::FullOrTemp;
  // The block address register of the constant-block loads; it also takes
  // a texture descriptor offset from a half register (below Mk4).
  if ((Opc == VGPU::IMOVA1i || Opc == VGPU::IMOVA1r) && OpNum == 0)
    return ClassRelief::Any;
  if (Opc == VGPU::IMOVA1r && OpNum == 1)
    return ClassRelief::Any;
  // The unused result slots of a dynamic call are the null register.
  if (Opc == VGPU::CALL_DYNAMIC && OpNum < 32)
    return ClassRelief::Any;
  // The image operations read their second source's address register.
  if ((Opc == VGPU::IFAKEMOVA1 && OpNum == 0) ||
      (Opc == VGPU::IMGpcmn && OpNum == 10) ||
      ((Opc == VGPU::IMGsad || Opc == VGPU::IMGssd) && OpNum == 11))
    return ClassRelief::Any;
  // The address register takes a 16-bit index; a relative read's range may
  // start in the constant file; the selector's pseudo instructions
  // (combines, extended uses, fake moves and stores) and the multi-register
  // copies take registers of any class; store value slots beyond the stored
  // components read the null register.
  const char *Family = VGPUInstrInfo::getFamilyName(Opc);
  if ((Opc == VGPU::IMOVAr && OpNum == 1) ||
      std::strcmp(Family, "PSEUDO") == 0 ||
      std::strcmp(Family, "MULTICOPY") == 0 ||
      (OpNum == 1 && (Opc == VGPU::IMOVra || Opc == VGPU::FMOVra ||
                      Opc == VGPU::HIMOVra || Opc == VGPU::HFMOVra)) ||
      (OpNum > 0 && std::strcmp(Family, "STORE") == 0))
    return ClassRelief::Any;
  // Live-range markers name registers of any class; the low-half
  // multiply-adds and the 16-bit sad read and write half registers.
  for (const char *Stem : {"IMAD16L", "UMAD16L", "ISAD16", "CBITS"})
    if (std::strcmp(VGPUInstrInfo::getStemName(Opc), Stem) == 0)
      return ClassRelief::Any;
  if (std::strncmp(VGPUInstrInfo::getOpcodeName(Opc), "EXTENDREGUSE", 12) == 0)
    return ClassRelief::Any;
  // A vector group reads its components in either precision.
  if (Opc == VGPU::VECTORr)
    return ClassRelief::Any;
  // Temporary register reads and writes name the block's registers, which
  // are zeroed by immediate moves.
  if (Opc == VGPU::READ_REG || Opc == VGPU::WRITE_REG)
    return ClassRelief::Any;
  if (Opc == VGPU::IMOVri && OpNum == 0)
    return ClassRelief::FullOrConst;
  // Texture-unit instructions, constant loads and plane loads read and
  // write registers of either precision (16-bit query results, half
  // coordinates and resource pairs), uniform registers, and the null
  // registers in slots that carry nothing.
  for (const char *F : {"SAM", "SAMG", "GATHER4", "GETBUF", "GETINFO", "GETPOS",
                        "GETSIZE", "GETLOD", "RGET", "RES", "DSX", "DSY",
                        "DSXPP", "DSYPP", "BARY", "LDC", "LDLV"})
    if (std::strcmp(Family, F) == 0)
      return ClassRelief::Any;
  // Buffer and array loads name the null registers past their components.
  for (const char *F : {"LDGB", "LDIB", "LDGA"})
    if (std::strcmp(Family, F) == 0 && OpNum < MCID.getNumDefs())
      return ClassRelief::Any;
  // A floating add or multiply with the destination-conversion flag writes
  // the other precision.
  if (OpNum == 0 && MCID.getNumDefs() == 1)
    for (const char *Stem : {"FADD", "HFADD", "FMUL", "HFMUL"})
      if (std::strcmp(VGPUInstrInfo::getStemName(Opc), Stem) == 0)
        return ClassRelief::EitherPrecision;
  // Bytes live in the half registers (ByteRC and HalfRC have the same
  // members; a boolean result may be a predicate): a half operand takes
  // either.
  if (Declared == &VGPU::HalfRCRegClass)
    return ClassRelief::HalfOrByte;
  // A source reads the constant file directly (register variables of the
  // constant classes are used in place) or a uniform register.
  if (Declared == &VGPU::FullRCRegClass && OpNum >= MCID.getNumDefs())
    return ClassRelief::FullOrConst;
  if (UniformResults && Declared == &VGPU::FullRCRegClass &&
      computesInUniformRegs(Opc))
    return ClassRelief::FullOrUniform;
  return ClassRelief::None;
}

// A full destination once no virtual register is left: the pre-emit pass
// has yet to give HW_SP and HW_TREG32 their general registers.
bool writesFullPlaceholder(const MCInstrDesc &MCID, unsigned OpNum,
                           const TargetRegisterClass *Declared,
                           const MachineFunction &MF) {
  return Declared == &VGPU::FullRCRegClass && OpNum < MCID.getNumDefs() &&
         MF.getProperties().hasProperty(
             MachineFunctionProperties::Property::NoVRegs);
}

bool isFullPlaceholder(Register R) {
  return R == VGPU::HW_SP || R == VGPU::HW_TREG32;
}

} // namespace

// The width the instruction gives operand N: 0 either (or no class), 1 half,
// 2 full.
unsigned llvm::getVGPUOperandWidth(const MachineInstr &MI, unsigned N) {
  const MachineFunction *MF = MI.getMF();
  const MCInstrDesc &MCID = MI.getDesc();
  if (!MF || N >= MCID.getNumOperands() ||
      !VGPUInstrInfo::isTargetOpcode(MCID.getOpcode()))
    return 0;
  const TargetRegisterInfo *TRI = MF->getSubtarget().getRegisterInfo();
  const TargetRegisterClass *Declared =
      MF->getSubtarget().getInstrInfo()->TargetInstrInfo::getRegClass(MCID, N,
                                                                      TRI, *MF);
  if (!Declared)
    return 0;
  ClassRelief R = classRelief(MCID, N, Declared, hasUniformResults(*MF));
  if (R == ClassRelief::Any || R == ClassRelief::EitherPrecision)
    return 0;
  if (VGPURegisterInfo::isHalfPrecisionRC(Declared) ||
      Declared == &VGPU::ByteRCRegClass)
    return 1;
  if (VGPURegisterInfo::isFullPrecisionRC(Declared) &&
      Declared != &VGPU::HWRCRegClass)
    return 2;
  return 0;
}

const TargetRegisterClass *
VGPUInstrInfo::getRegClass(const MCInstrDesc &MCID, unsigned OpNum,
                           const TargetRegisterInfo *TRI,
                           const MachineFunction &MF) const {
  const TargetRegisterClass *RC =
      TargetInstrInfo::getRegClass(MCID, OpNum, TRI, MF);
  if (classRelief(MCID, OpNum, RC, hasUniformResults(MF)) != ClassRelief::None)
    return nullptr;
  // After allocation the stack and transfer placeholders stand for full
  // registers in any full destination; verifyInstruction checks the rest.
  if (writesFullPlaceholder(MCID, OpNum, RC, MF))
    return nullptr;
  return RC;
}

bool VGPUInstrInfo::verifyInstruction(const MachineInstr &MI,
                                      StringRef &ErrInfo) const {
  const MachineFunction *MF = MI.getMF();
  if (!MF)
    return true;
  // Each operand in a file of the instruction's width, while the operands
  // check is on.
  static thread_local std::string Width;
  Width = (getVGPUMeaningChecks() & VGPUCheckOperands) ? checkOperandWidth(MI)
                                                       : std::string();
  if (!Width.empty()) {
    ErrInfo = Width;
    return false;
  }
  const MachineRegisterInfo &MRI = MF->getRegInfo();
  const TargetRegisterInfo *TRI = MF->getSubtarget().getRegisterInfo();
  const MCInstrDesc &MCID = MI.getDesc();
  for (unsigned N = 0, E = std::min<unsigned>(MI.getNumExplicitOperands(),
                                              MCID.getNumOperands());
       N != E; ++N) {
    const MachineOperand &MO = MI.getOperand(N);
    if (!MO.isReg() || !MO.getReg())
      continue;
    const TargetRegisterClass *Declared =
        TargetInstrInfo::getRegClass(MCID, N, TRI, *MF);
    if (!MO.getReg().isVirtual()) {
      if (Declared && MO.getReg().isPhysical() &&
          classRelief(MCID, N, Declared) == ClassRelief::FullOrTemp &&
          !Declared->contains(MO.getReg()) && MO.getReg() != VGPU::HW_TREG32 &&
          !(hasUniformResults(*MF) && computesInUniformRegs(MCID.getOpcode()) &&
            VGPU::UGPRCRegClass.contains(MO.getReg()))) {
        ErrInfo = "a full move's destination is neither a full register nor "
                  "the transfer temporary";
        return false;
      }
      if (Declared && MO.getReg().isPhysical() &&
          classRelief(MCID, N, Declared, hasUniformResults(*MF)) ==
              ClassRelief::None &&
          writesFullPlaceholder(MCID, N, Declared, *MF) &&
          !Declared->contains(MO.getReg()) && !isFullPlaceholder(MO.getReg())) {
        ErrInfo = "a full destination is neither a full register nor the "
                  "stack or transfer placeholder";
        return false;
      }
      continue;
    }
    const TargetRegisterClass *RC = MRI.getRegClassOrNull(MO.getReg());
    if (!Declared || !RC)
      continue;
    switch (classRelief(MCID, N, Declared, hasUniformResults(*MF))) {
    case ClassRelief::None:
    case ClassRelief::Any:
      break;
    case ClassRelief::FullOrTemp:
      if (!RC->hasSuperClassEq(Declared) &&
          !(RC == &VGPU::UGPRCRegClass && hasUniformResults(*MF) &&
            computesInUniformRegs(MCID.getOpcode()))) {
        ErrInfo = "a full move's destination in a register of another class";
        return false;
      }
      break;
    case ClassRelief::FullOrConst:
      if (RC != &VGPU::FullRCRegClass && RC != &VGPU::FullCCRegClass &&
          RC != &VGPU::UGPRCRegClass &&
          !RC->hasSuperClassEq(&VGPU::FullRCRegClass)) {
        ErrInfo = "a full-register source in a register of another class";
        return false;
      }
      break;
    case ClassRelief::HalfOrByte:
      if (RC != &VGPU::HalfRCRegClass && RC != &VGPU::ByteRCRegClass &&
          RC != &VGPU::PredRCRegClass &&
          !((RC == &VGPU::HUGPRCRegClass ||
             (RC == &VGPU::UGPRCRegClass && N >= MCID.getNumDefs())) &&
            computesInUniformRegs(MCID.getOpcode())) &&
          !(RC == &VGPU::HalfCCRegClass && N >= MCID.getNumDefs()) &&
          // A half float operation reads a full constant converted (the
          // constant forwarding writes them).
          !(RC == &VGPU::FullCCRegClass && N >= MCID.getNumDefs() &&
            isHalfFloatOp(MI))) {
        ErrInfo = "a half-register operand in a register of another class";
        return false;
      }
      break;
    case ClassRelief::FullOrUniform:
      if (RC != &VGPU::UGPRCRegClass && !RC->hasSuperClassEq(&VGPU::FullRCRegClass)) {
        ErrInfo = "a full-register result in a register of another class";
        return false;
      }
      break;
    case ClassRelief::EitherPrecision:
      if (RC != &VGPU::HalfRCRegClass && RC != &VGPU::FullRCRegClass &&
          !(hasUniformResults(*MF) &&
            (RC == &VGPU::UGPRCRegClass || RC == &VGPU::HUGPRCRegClass))) {
        ErrInfo = "a converted float result in a register of another class";
        return false;
      }
      break;
    }
  }
  return true;
}

bool VGPUInstrInfo::analyzeBranch(MachineBasicBlock &MBB, MachineBasicBlock *&TBB,
                                  MachineBasicBlock *&FBB,
                                  SmallVectorImpl<MachineOperand> &Cond,
                                  bool) const {
  bool SeenJump = false, SeenCond = false;
  for (auto It = MBB.instr_end(); It != MBB.instr_begin();) {
    --It;
    MachineInstr &MI = *It;
    bool First = It == MBB.instr_begin();
    if (MI.isBundledWithPred())
      continue;
    if (MI.isDebugValue()) {
      if (First)
        return false;
      continue;
    }
    unsigned Opc = MI.getOpcode();
    if (Opc != VGPU::SHPS && !isUnpredicatedTerminator(MI))
      return false;
    if (Opc == VGPU::JUMP) {
      TBB = MI.getOperand(0).getMBB();
      FBB = nullptr;
      Cond.clear();
      SeenJump = true;
    } else if (isCondBranch(Opc)) {
      VGPU_ASSERT(!SeenCond, "two conditional branches at a block's end");
      if (SeenJump)
        FBB = TBB;
      unsigned N = vgpu_mi::explicitOperands(MI);
      VGPU_ASSERT(N >= 2, "branch without target and flags");
      TBB = MI.getOperand(N - 2).getMBB();
      Cond.push_back(MachineOperand::CreateImm(Opc));
      if (N > 2)
        for (unsigned I = 0; I + 2 < N; ++I)
          Cond.push_back(MI.getOperand(I));
      Cond.push_back(MI.getOperand(N - 1));
      SeenCond = true;
    } else {
      return true;
    }
    if (First)
      return false;
  }
  return false;
}

unsigned VGPUInstrInfo::removeBranch(MachineBasicBlock &MBB,
                                     int *BytesRemoved) const {
  unsigned Count = 0;
  for (;;) {
    auto It = lastCounted(MBB);
    if (It == MBB.end())
      break;
    unsigned Opc = It->getOpcode();
    VGPU_ASSERT(Opc != VGPU::BALL && Opc != VGPU::BANY && Opc != VGPU::GETLAST &&
                    Opc != VGPU::GETONE,
                "removing a wave-vote instruction as a branch");
    if (Opc != VGPU::JUMP && !isCondBranch(Opc))
      break;
    It->eraseFromParent();
    ++Count;
  }
  if (BytesRemoved)
    *BytesRemoved = int(Count * 8);
  return Count;
}

unsigned VGPUInstrInfo::insertBranch(MachineBasicBlock &MBB,
                                     MachineBasicBlock *TBB,
                                     MachineBasicBlock *FBB,
                                     ArrayRef<MachineOperand> Cond,
                                     const DebugLoc &DL, int *BytesAdded) const {
  unsigned Count = 0;
  auto AddJump = [&](MachineBasicBlock *Target) {
    MachineInstr *J = appendInstr(MBB, VGPU::JUMP, DL);
    J->addOperand(*J->getMF(), MachineOperand::CreateMBB(Target));
    addImm(J, 1);
    ++Count;
  };
  if (TBB && !Cond.empty()) {
    unsigned Opc = unsigned(Cond[0].getImm());
    unsigned First, Last;
    switch (Opc) {
    case VGPU::BRAA:
    case VGPU::BRAO:
      First = 1, Last = 2;
      break;
    case VGPU::BRAC:
      First = 1, Last = 6;
      break;
    case VGPU::BRANCH:
      First = 1, Last = 1;
      break;
    case VGPU::SHPS:
      // Analysed and removed like a branch: rebuilt from target and flags.
      First = 1, Last = 0;
      break;
    default:
      VGPU_UNREACHABLE("condition list of an unknown branch");
    }
    VGPU_ASSERT(Cond.size() >= Last + 2, "condition list too short");
    MachineInstr *B = appendInstr(MBB, Opc, DL);
    for (unsigned I = First; I <= Last; ++I) {
      MachineOperand MO = Cond[I];
      if (MO.isReg())
        MO.setIsKill(false);
      B->addOperand(*B->getMF(), MO);
    }
    B->addOperand(*B->getMF(), MachineOperand::CreateMBB(TBB));
    addImm(B, Cond.back().getImm());
    ++Count;
  } else if (TBB) {
    AddJump(TBB);
  }
  if (FBB)
    AddJump(FBB);
  if (BytesAdded)
    *BytesAdded = int(Count * 8);
  return Count;
}

bool VGPUInstrInfo::reverseBranchCondition(
    SmallVectorImpl<MachineOperand> &Cond) const {
  if (Cond.empty())
    return true;
  unsigned Opc = unsigned(Cond[0].getImm());
  auto FlipFlags = [&](uint64_t Bits) {
    MachineOperand &F = Cond.back();
    uint64_t V = uint64_t(F.getImm());
    uint64_t Low = (V & 0xFFFFFFFFu) ^ Bits;
    F.setImm(int64_t((V & ~uint64_t(0xFFFFFFFFu)) | Low));
  };
  switch (Opc) {
  case VGPU::BRAA:
  case VGPU::BRAO:
    Cond[0].setImm(Opc == VGPU::BRAA ? VGPU::BRAO : VGPU::BRAA);
    FlipFlags((1u << 4) | (1u << 6));
    return false;
  case VGPU::BRANCH:
    FlipFlags(1u << 4);
    return false;
  case VGPU::BRAC: {
    VGPU_ASSERT(Cond.size() > 5, "BRAC condition list too short");
    int P = bracPartner(Cond[5].getImm());
    VGPU_ASSERT(P >= 0, "BRAC mask bit without a partner");
    Cond[5].setImm(P);
    return false;
  }
  default:
    return true;
  }
}

void VGPUInstrInfo::copyPhysReg(MachineBasicBlock &MBB,
                                MachineBasicBlock::iterator Pos,
                                const DebugLoc &DL, MCRegister Dst,
                                MCRegister Src, bool KillSrc) const {
  emitCopy(MBB, Pos, DL, Dst, Src, KillSrc);
}

void VGPUInstrInfo::emitCopy(MachineBasicBlock &MBB,
                             MachineBasicBlock::iterator Pos, const DebugLoc &DL,
                             Register Dst, Register Src, bool KillSrc) const {
  MachineFunction &MF = *MBB.getParent();
  MachineRegisterInfo &MRI = MF.getRegInfo();
  const TargetRegisterClass *SrcRC = vgpu_mi::regClassIn(MF, Src);
  const TargetRegisterClass *DstRC = vgpu_mi::regClassIn(MF, Dst);
  if (SrcRC == &VGPU::ImageWriteRCRegClass || SrcRC == &VGPU::ImageReadRCRegClass)
    return;
  if (Src.isVirtual()) {
    VGPURegHint H = getRegHint(MF, Src);
    if (H.Kind == 7 && H.Word) {
      const TargetRegisterClass *HRC = VGPURegisterInfo::getPhysRegClass(H.Word);
      if (HRC == &VGPU::ImageWriteRCRegClass || HRC == &VGPU::SamplerRCRegClass ||
          HRC == &VGPU::ImageReadRCRegClass) {
        VGPU_ASSERT(Dst.isVirtual(), "resource hint copied to a physical register");
        setRegHint(MF, Dst, H);
        return;
      }
    }
  }
  auto HasType = [](const TargetRegisterClass *RC, MVT VT) {
    return vgpu_mi::classHasType(RC, VT);
  };
  bool SrcPred = SrcRC == &VGPU::PredRCRegClass;
  bool DstPred = DstRC == &VGPU::PredRCRegClass;
  // A predicate source, or a copy between the full and half files, has no
  // move: answering it with nothing would lose the value.
  bool FullHalf = (SrcRC == &VGPU::FullRCRegClass && DstRC == &VGPU::HalfRCRegClass) ||
                  (SrcRC == &VGPU::HalfRCRegClass && DstRC == &VGPU::FullRCRegClass);
  if ((SrcPred || FullHalf) && Src != Dst) {
    std::string Msg = std::string("no copy from ") +
                      getRegisterInfo().getRegClassName(SrcRC) + " to " +
                      getRegisterInfo().getRegClassName(DstRC);
    ::LLVMAssert(Msg.c_str(), __FILE__, __LINE__);
  }
  if (SrcPred)
    return;
  if (!DstPred && ((HasType(SrcRC, MVT::i32) && HasType(DstRC, MVT::i16)) ||
                   (HasType(DstRC, MVT::i32) && HasType(SrcRC, MVT::i16))))
    return;
  bool OneComp = SrcRC == &VGPU::HalfFRCRegClass || SrcRC == &VGPU::HalfRCRegClass ||
                 SrcRC == &VGPU::HalfCCRegClass || SrcRC == &VGPU::FullCCRegClass ||
                 SrcRC == &VGPU::FullRCRegClass || SrcRC == &VGPU::FullFRCRegClass;
  unsigned Mask = OneComp ? 1 : 15;

  if (DstPred) {
    const TargetRegisterClass *Work;
    unsigned Mov, And, Cmp;
    if (HasType(SrcRC, MVT::i16)) {
      Work = &VGPU::HalfRCRegClass, Mov = VGPU::HIMOVrr, And = VGPU::HANDri,
      Cmp = VGPU::ICMP16ri;
    } else if (HasType(SrcRC, MVT::i32)) {
      Work = &VGPU::FullRCRegClass, Mov = VGPU::IMOVrr, And = VGPU::ANDri,
      Cmp = VGPU::ICMP32ri;
    } else {
      return;
    }
    Register T = MRI.createVirtualRegister(Work);
    Register S = Src;
    if (VGPURegisterInfo::isConstRegClass(SrcRC)) {
      Register M = MRI.createVirtualRegister(Work);
      MachineInstr *MI = insertInstr(MBB, Pos, Mov, DL);
      addReg(MI, M, true);
      addReg(MI, Src, false);
      addImm(MI, 0);
      S = M;
    }
    MachineInstr *A = insertInstr(MBB, Pos, And, DL);
    addReg(A, T, true);
    addReg(A, S, false, KillSrc);
    addImm(A, 1);
    addImm(A, Mask);
    MachineInstr *C = insertInstr(MBB, Pos, Cmp, DL);
    addReg(C, Dst, true);
    addReg(C, T, false);
    addImm(C, 1);
    addImm(C, 4);
    addImm(C, Mask | (1u << 24));
    return;
  }

  unsigned Opc = 0;
  if (SrcRC == &VGPU::UGPRCRegClass || SrcRC == &VGPU::FullCCRegClass ||
      SrcRC == &VGPU::FullRCRegClass || SrcRC == &VGPU::FullFRCRegClass)
    Opc = VGPU::FMOVrr;
  else if (SrcRC == &VGPU::ByteRCRegClass || SrcRC == &VGPU::HalfCCRegClass ||
           SrcRC == &VGPU::HalfRCRegClass || SrcRC == &VGPU::HalfFRCRegClass)
    Opc = VGPU::HFMOVrr;
  else if (SrcRC == &VGPU::SamplerRCRegClass) {
    MachineInstr *MI = insertInstr(MBB, Pos, VGPU::IMOVri, DL);
    addReg(MI, Dst, true);
    addImm(MI, int64_t(VGPURegisterInfo::getHWRegNum(Src.id())));
    addImm(MI, Mask);
    return;
  } else if (SrcRC == &VGPU::HUGPRCRegClass) {
    Opc = VGPU::HFMOVrr;
  } else {
    // UAVRC, SGPRC, HWRC: a full-width move with the whole write mask.
    Opc = VGPU::FMOVrr;
  }
  MachineInstr *MI = insertInstr(MBB, Pos, Opc, DL);
  addReg(MI, Dst, true);
  addReg(MI, Src, false, KillSrc);
  addImm(MI, Mask);
}

void VGPUInstrInfo::storeRegToStackSlot(MachineBasicBlock &MBB,
                                        MachineBasicBlock::iterator Pos,
                                        Register Src, bool IsKill,
                                        int FrameIndex,
                                        const TargetRegisterClass *RC,
                                        const TargetRegisterInfo *,
                                        Register) const {
  DebugLoc DL = locAt(MBB, Pos);
  unsigned Opc;
  // The stored register dies here only when the caller says so: a spill
  // hoisted to a sibling's definition stores a value that is read later.
  bool Kill = false;
  if (RC == &VGPU::PredRCRegClass)
    Opc = VGPU::PREDSPILLSTORE;
  else if (RC == &VGPU::UGPRCRegClass || vgpu_mi::classHasType(RC, MVT::f32) ||
           vgpu_mi::classHasType(RC, MVT::i32))
    Opc = VGPU::FSTOREp, Kill = IsKill;
  else
    Opc = VGPU::HFSTOREp;
  MachineInstr *MI = insertInstr(MBB, Pos, Opc, DL);
  MachineFunction &MF = *MBB.getParent();
  MI->addOperand(MF, MachineOperand::CreateFI(FrameIndex));
  addImm(MI, 0);
  addReg(MI, Src, false, Kill);
  // The null registers stand for the unused address parts: read, never
  // defined.
  for (unsigned Null : {VGPU::HW_NULL0, VGPU::HW_NULL1, VGPU::HW_NULL2})
    MI->addOperand(MF, MachineOperand::CreateReg(Null, /*isDef=*/false,
                                                 /*isImp=*/false, /*isKill=*/false,
                                                 /*isDead=*/false, /*isUndef=*/true));
  addImm(MI, 1);
  addImm(MI, 1);
}

void VGPUInstrInfo::loadRegFromStackSlot(MachineBasicBlock &MBB,
                                         MachineBasicBlock::iterator Pos,
                                         Register Dst, int FrameIndex,
                                         const TargetRegisterClass *RC,
                                         const TargetRegisterInfo *,
                                         Register) const {
  DebugLoc DL = locAt(MBB, Pos);
  MachineFunction &MF = *MBB.getParent();
  unsigned Opc;
  bool ViaTemp = false;
  if (RC == &VGPU::PredRCRegClass)
    Opc = VGPU::PREDSPILLLOAD;
  else if (RC == &VGPU::UGPRCRegClass)
    Opc = VGPU::FLOADp, ViaTemp = true;
  else if (vgpu_mi::classHasType(RC, MVT::f32) || vgpu_mi::classHasType(RC, MVT::i32))
    Opc = VGPU::FLOADp;
  else
    Opc = VGPU::HFLOADp;
  MachineInstr *MI = insertInstr(MBB, Pos, Opc, DL);
  addReg(MI, ViaTemp ? Register(VGPU::HW_TREG32) : Dst, true);
  MI->addOperand(MF, MachineOperand::CreateFI(FrameIndex));
  addImm(MI, 0);
  addImm(MI, 1);
  addImm(MI, 1);
  if (ViaTemp) {
    MachineInstr *Mov = insertInstr(MBB, Pos, VGPU::FMOVrr, DL);
    addReg(Mov, Dst, true);
    addReg(Mov, VGPU::HW_TREG32, false);
    addImm(Mov, 1);
  }
}
