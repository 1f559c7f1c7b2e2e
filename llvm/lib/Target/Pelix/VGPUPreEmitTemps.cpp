//===- VGPUPreEmitTemps.cpp - Scratch registers, move pairs, preamble -----===//

#include "VGPUPreEmit.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

// Replaces the scratch placeholders HW_TREG32 and HW_TREG16, and for some function kinds HW_SP,
// with registers that are free in the function. chooseTempRegisters must run first, since it fills
// the members that assignTemps reads. After that the order is startTempRegisters, assignTemps per
// instruction, finishTempRegisters; assignTempRegisters runs this sequence in a walk of its own.
// UsedMask carries the result of the walk to the expansion of the save and restore pseudos. Two
// independent rewrites follow: one joins neighbouring moves into a swizzle, the other moves code
// out of the first block from before SHPS.
static bool isSaveRestore(unsigned Opc) {
  return Opc == VGPU::SAVE_TREG16 || Opc == VGPU::SAVE_TREG32 ||
         Opc == VGPU::RESTORE_TREG16 || Opc == VGPU::RESTORE_TREG32;
}

void VGPUPreEmit::chooseTempRegisters() {
  StackReg = Scratch32 = Scratch16 = MCRegister();
  const auto *RI = static_cast<const VGPURegisterInfo *>(ST->getRegisterInfo());
  SmallVector<unsigned, 2> Full, Half;
  if (RI->getStackPointer() == VGPU::R0_d) {
    StackReg = VGPU::R0_d;
    VGPURegisterInfo::findFreeRegs(Full, *MF, &VGPU::FullRCRegClass, 1);
    if (!Full.empty())
      Scratch32 = Full[0];
  } else {
    // Both registers come from one search, so the order below decides who goes without when a
    // single one is free: in the first case the stack register gets it and Scratch32 stays
    // invalid, in the other case the reverse. An invalid register matters only once assignTemps
    // meets an operand that needs it.
    VGPURegisterInfo::findFreeRegs(Full, *MF, &VGPU::FullRCRegClass, 2);
    MCRegister A = Full.size() > 0 ? MCRegister(Full[0]) : MCRegister();
    MCRegister B = Full.size() > 1 ? MCRegister(Full[1]) : MCRegister();
    if (!Kind1Or15 && !Kind0Or2Or3 && !MidKind) {
      StackReg = A;
      Scratch32 = B;
    } else {
      StackReg = B;
      Scratch32 = A;
    }
  }
  VGPURegisterInfo::findFreeRegs(Half, *MF, &VGPU::HalfRCRegClass, 1);
  if (!Half.empty())
    Scratch16 = Half[0];
  // The attribute is written even when no stack register was found; the id is then 0.
  TM->setFunctionAttr(&MF->getFunction(), 16, StackReg.id());
}

// Kind: 1 the full scratch register, 2 the half one, 3 the stack register;
// 0 none missing.
static void reportMissingTemp(unsigned Kind) {
  VGPU_ASSERT(Kind != 1, "no free register for the full scratch register");
  VGPU_ASSERT(Kind != 2, "no free register for the half scratch register");
  VGPU_ASSERT(Kind != 3, "no free register for the stack register");
}

void VGPUPreEmit::startTempRegisters() {
  UsedMask = 0;
  TempOther = TempSaveRestore = false;
  TempFault = 0;
}

// Rewrites the operands in place. Where a register is missing, the operand keeps its placeholder
// and the UsedMask bit stays clear.
void VGPUPreEmit::assignTemps(MachineInstr &MI, bool Defer) {
  // Leaving here keeps a save or restore from setting UsedMask itself, so that other instructions
  // alone decide whether it becomes real code.
  if (isSaveRestore(MI.getOpcode())) {
    TempSaveRestore = true;
    return;
  }
  TempOther = true;
  auto missing = [&](unsigned Kind) {
    if (!Defer)
      reportMissingTemp(Kind);
    // The first missing kind is kept; later ones do not replace it.
    if (!TempFault)
      TempFault = Kind;
  };
  for (MachineOperand &MO : MI.operands()) {
    if (!MO.isReg())
      continue;
    Register R = MO.getReg();
    if (R == VGPU::HW_TREG32) {
      if (!Scratch32.isValid()) {
        missing(1);
        continue;
      }
      MO.setReg(Scratch32);
      UsedMask |= 1;
    } else if (R == VGPU::HW_TREG16) {
      if (!Scratch16.isValid()) {
        missing(2);
        continue;
      }
      MO.setReg(Scratch16);
      UsedMask |= 2;
    } else if (R == VGPU::HW_SP) {
      // For other kinds the operand stays HW_SP and just the use is recorded.
      if (Kind1Or15) {
        if (!StackReg.isValid()) {
          missing(3);
          continue;
        }
        MO.setReg(StackReg);
      }
      StackPointerUsed = true;
    }
  }
}

// Must come after the last assignTemps call: UsedMask covers the whole function, and a use in a
// late block decides about a save in an early one. The result tells whether an instruction other
// than a save or restore was seen, not whether a register was replaced.
bool VGPUPreEmit::finishTempRegisters() {
  // With TempFault at 0 this reports nothing, so no check is needed around it.
  reportMissingTemp(TempFault);
  // Without a save or restore pseudo there is nothing to expand.
  if (TempSaveRestore)
    expandTempRegSaveRestore();
  return TempOther;
}

bool VGPUPreEmit::assignTempRegisters() {
  startTempRegisters();
  for (MachineBasicBlock &B : *MF)
    for (MachineInstr &MI : B)
      assignTemps(MI, false);
  return finishTempRegisters();
}

// Trailing NOPs and debug instructions are skipped, so a return followed by two NOPs still counts.
// A block that is empty or holds nothing else gives false.
static bool endsWithReturn(const MachineBasicBlock &B) {
  for (auto It = B.rbegin(); It != B.rend(); ++It) {
    if (It->getOpcode() == VGPU::NOP || It->isDebugInstr())
      continue;
    return It->isReturn();
  }
  return false;
}

// Every save and restore pseudo is expanded (when its scratch register is
// in use) or erased; none stays in the code.
void VGPUPreEmit::expandTempRegSaveRestore() {
  MCRegister SP = StackReg.isValid() ? StackReg : MCRegister(VGPU::HW_SP);
  for (MachineBasicBlock &B : *MF) {
    SmallVector<MachineInstr *, 4> Dead;
    for (MachineInstr &MI : B) {
      unsigned Opc = MI.getOpcode();
      if (Opc != VGPU::SAVE_TREG16 && Opc != VGPU::SAVE_TREG32)
        continue;
      bool Is32 = Opc == VGPU::SAVE_TREG32;
      // Bit 1 stands for the full register, bit 2 for the half one. With UsedMask 1, SAVE_TREG32
      // becomes a store while SAVE_TREG16 is erased without one.
      if (UsedMask & (Is32 ? 1 : 2)) {
        MCRegister R = Is32 ? Scratch32 : Scratch16;
        MachineInstrBuilder St =
            BuildMI(B, std::next(MI.getIterator()), MI.getDebugLoc(),
                    TII->get(Is32 ? VGPU::FSTOREp : VGPU::HFSTOREp))
                .addReg(SP)
                .add(MI.getOperand(1));
        // The same register fills all four data operands of the store.
        for (unsigned K = 0; K != 4; ++K)
          St.addReg(R);
        St.addImm(1).addImm(1);
      }
      // Erasing is put off until both walks are done, as it would invalidate the iterator of the
      // running loop.
      Dead.push_back(&MI);
    }
    // Restores are expanded only in a block that returns.
    bool Return = endsWithReturn(B);
    for (MachineInstr &MI : make_range(Return ? B.begin() : B.end(), B.end())) {
      unsigned Opc = MI.getOpcode();
      if (Opc != VGPU::RESTORE_TREG16 && Opc != VGPU::RESTORE_TREG32)
        continue;
      bool Is32 = Opc == VGPU::RESTORE_TREG32;
      if (UsedMask & (Is32 ? 1 : 2)) {
        MCRegister R = Is32 ? Scratch32 : Scratch16;
        BuildMI(B, MI.getIterator(), MI.getDebugLoc(),
                TII->get(Is32 ? VGPU::FLOADp : VGPU::HFLOADp), R)
            .addReg(SP)
            .add(MI.getOperand(2))
            .addImm(1)
            .addImm(1);
      }
      Dead.push_back(&MI);
    }
    for (MachineInstr *MI : Dead)
      MI->eraseFromParent();
  }
}

// P is the move directly before the current one, or null. Anything that is no candidate clears it,
// so nothing can stand between the two moves of a pair.
bool VGPUPreEmit::pairMovesIntoSwizzle() {
  auto candidate = [](const MachineInstr &MI) {
    unsigned Opc = MI.getOpcode();
    if (Opc != VGPU::IMOVrr && Opc != VGPU::FMOVrr)
      return false;
    uint64_t F = VGPUInstrInfo::getInstrFlagsImm(MI);
    if (F != 0 && F != 1 && F != 0x801)
      return false;
    const MachineOperand &D = MI.getOperand(0), &S = MI.getOperand(1);
    if (!D.isReg() || !S.isReg() || !D.getReg().isPhysical() || !S.getReg().isPhysical())
      return false;
    const TargetRegisterClass *DC = VGPURegisterInfo::getPhysRegClass(D.getReg());
    return DC == VGPURegisterInfo::getPhysRegClass(S.getReg()) &&
           VGPURegisterInfo::isGPRClass(DC);
  };
  for (MachineBasicBlock &B : *MF) {
    MachineInstr *P = nullptr;
    for (auto It = B.begin(); It != B.end();) {
      MachineInstr &Mv = *It;
      // Stepped before the rewrite, because Mv may be erased below.
      ++It;
      if (Mv.isBundledWithPred())
        continue;
      if (!candidate(Mv)) {
        P = nullptr;
        continue;
      }
      if (P) {
        Register PD = P->getOperand(0).getReg(), MD = Mv.getOperand(0).getReg();
        Register PS = P->getOperand(1).getReg(), MS = Mv.getOperand(1).getReg();
        uint64_t PF = VGPUInstrInfo::getInstrFlagsImm(*P),
                 MF2 = VGPUInstrInfo::getInstrFlagsImm(Mv);
        // The two results must differ, as one instruction defines both. Since candidate already
        // matched each move's source and destination class, comparing PS with MD puts all four
        // registers in one class.
        if (PD != MD &&
            VGPURegisterInfo::getPhysRegClass(PS) == VGPURegisterInfo::getPhysRegClass(MD) &&
            ((PF >> 23) & 1) == ((MF2 >> 23) & 1)) {
          // The moves ran one after the other, while the swizzle reads its sources together. When
          // the second move reads what the first wrote, it takes the first one's source instead:
          // r1 = r0, r2 = r1 becomes r1, r2 = r0, r0.
          BuildMI(B, Mv.getIterator(), Mv.getDebugLoc(), TII->get(VGPU::ISWZrr))
              .addReg(PD, RegState::Define)
              .addReg(MD, RegState::Define)
              .addReg(PS)
              .addReg(MS == PD ? PS : MS)
              .addImm(Mv.getOpcode())
              .addImm(int64_t(PF));
          P->eraseFromParent();
          Mv.eraseFromParent();
          // A merged move cannot join another pair: four matching moves give two swizzles. A move
          // that did not merge becomes P for the next one.
          P = nullptr;
          continue;
        }
      }
      P = &Mv;
    }
  }
  return false;
}

// Empties the first block up to SHPS. Instructions naming a physical register that is neither
// uniform nor constant go to the start of Main, the rest behind SHPS. With u uniform and a not,
// "a, u, SHPS, x, y" becomes "SHPS, x, u, y", and a leads Main.
bool VGPUPreEmit::moveUniformPreambleCode() {
  MachineBasicBlock *Main = VGPUTargetMachine::findSHPESuccessor(*MF);
  if (!Main || Main == &MF->front())
    return false;
  MachineBasicBlock &First = MF->front();
  // Taken once, before anything is inserted: each insertion lands before this same point, which
  // keeps the moved instructions in their order.
  MachineBasicBlock::iterator MainStart = Main->begin();
  SmallVector<MachineInstr *, 8> Uniform;
  bool Moved = false;
  auto It = First.begin();
  for (; It != First.end() && It->getOpcode() != VGPU::SHPS;) {
    MachineInstr &MI = *It;
    ++It;
    bool Other = false;
    for (const MachineOperand &MO : MI.operands())
      if (MO.isReg() && MO.getReg().isPhysical()) {
        const TargetRegisterClass *RC = VGPURegisterInfo::getPhysRegClass(MO.getReg());
        if (!VGPURegisterInfo::isUniformGPRClass(RC) && !VGPURegisterInfo::isConstRegClass(RC))
          Other = true;
      }
    // This unlinks without deleting, so the instruction can be inserted again elsewhere.
    MI.removeFromParent();
    if (Other)
      Main->insert(MainStart, &MI);
    else
      Uniform.push_back(&MI);
    Moved = true;
  }
  VGPU_ASSERT(It != First.end(), "the first block holds no SHPS");
  auto After = std::next(It);
  VGPU_ASSERT(After != First.end() && std::next(After) != First.end(),
              "fewer than two instructions after SHPS");
  // The uniform code goes after the first instruction behind SHPS and before the second, hence the
  // check for two.
  auto At = std::next(After);
  for (MachineInstr *MI : Uniform)
    First.insert(At, MI);
  return Moved;
}
