//===- VGPUTiedOperands.cpp - Tied accumulators before allocation ---------===//

#include "VGPUTiedOperands.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

// Prepares tied operand pairs so that a result can take over its source's register.
// prepareTiedOperands walks the blocks, picks out the buffer atomics and the three MSAD opcodes,
// and hands the index of the use and of the definition to its local tie, which puts the hint on
// the result. Where a register cannot be shared, buildMoveBefore supplies the move and the operand
// is rewritten in place. Hints live in the target machine and operands in the function, so each
// tie sees what earlier ones changed.
MachineInstr *llvm::buildMoveBefore(MachineBasicBlock &MBB,
                                    MachineBasicBlock::iterator It,
                                    Register Dst, Register Src) {
  MachineFunction &MF = *MBB.getParent();
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  // The class is taken from the destination, never the source; a physical register has no class
  // entry in MRI, so it is looked up by id.
  const TargetRegisterClass *RC =
      Dst.isVirtual() ? MRI.getRegClass(Dst)
                      : VGPURegisterInfo::getPhysRegClass(Dst.id());
  unsigned Opc = VGPU::HFMOVrr;
  if (RC == &VGPU::FullRCRegClass || RC == &VGPU::UGPRCRegClass)
    Opc = VGPU::FMOVrr;
  else if (RC == &VGPU::PredRCRegClass)
    Opc = VGPU::PREDMOVE;
  const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
  // The position may be the end of the block, which must not be dereferenced: tie passes the place
  // after MI, and MI can be the last instruction.
  DebugLoc DL = It != MBB.end() ? It->getDebugLoc() : DebugLoc();
  return BuildMI(MBB, It, DL, TII.get(Opc), Dst).addReg(Src).addImm(1);
}

static const TargetRegisterClass *classOf(const MachineRegisterInfo &MRI,
                                          Register R) {
  return R.isVirtual() ? MRI.getRegClass(R)
                       : VGPURegisterInfo::getPhysRegClass(R.id());
}

// The value of a buffer atomic before Mk4 goes in through the register that
// takes the old word back: machine operand 7 (and 8, the compare, in the
// register after it for the compare-exchange).
static bool isTiedBufferAtomic(const MachineInstr &MI, bool PreMk4) {
  bool Global;
  // The size test has to come before getOperand(7). More than 8 operands also means that operand 8
  // exists, which the compare-exchange path reads without a test of its own.
  return PreMk4 && VGPUInstrInfo::isAtomicWithSpace(MI, Global) &&
         VGPUInstrInfo::isBufferMemAccess(MI) &&
         !VGPUInstrInfo::isAtomicIncDec(MI) && MI.getNumOperands() > 8 &&
         MI.getOperand(7).isReg() && !MI.getOperand(7).isDef();
}

// A non-empty Order is taken as the whole list, so a block left out of it is not visited.
void llvm::prepareTiedOperands(MachineFunction &MF,
                               ArrayRef<MachineBasicBlock *> Order) {
  auto &TM = static_cast<VGPUTargetMachine &>(
      const_cast<LLVMTargetMachine &>(MF.getTarget()));
  MachineRegisterInfo &MRI = MF.getRegInfo();
  unsigned Gen = MF.getSubtarget<VGPUSubtarget>().getTripleGeneration();
  // Generation 0xFF is grouped with the chips before Mk4 although the number is above 6.
  bool PreMk4 = Gen < 6 || Gen == 0xFF;
  SmallVector<MachineBasicBlock *, 16> Blocks(Order.begin(), Order.end());
  if (Blocks.empty())
    for (MachineBasicBlock &MBB : MF)
      Blocks.push_back(&MBB);
  // Counts operands, not instructions, so one instruction that reads R twice gives 2 and fails. A
  // physical register also fails and is therefore moved into a fresh one.
  auto readsOnlyHere = [&](Register R) {
    unsigned Reads = 0;
    if (R.isVirtual())
      for (const MachineOperand &MO : MRI.reg_nodbg_operands(R))
        Reads += !MO.isDef();
    return R.isVirtual() && Reads == 1;
  };
  // Joins definition DefIdx of MI to the register its use UseIdx reads,
  // through fresh registers and moves where either cannot take the other.
  // A use that is part of a register group keeps it: Grouped says the use
  // was made a group of its own before.
  auto tie = [&](MachineBasicBlock &MBB, MachineInstr &MI, unsigned UseIdx,
                 unsigned DefIdx, bool Grouped) {
    Register U = MI.getOperand(UseIdx).getReg();
    Register D = MI.getOperand(DefIdx).getReg();
    const TargetRegisterClass *RC = MRI.getRegClass(D);
    // Grouped skips both tests: a pair made below carries hints of kind 3, which would fail the
    // Kind test and pull the value out of its pair.
    bool Reusable =
        Grouped || (readsOnlyHere(U) && TM.getRegHint(MF, U).Kind == 0);
    auto TieThrough = [&]() {
      Register V = MRI.createVirtualRegister(RC);
      buildMoveBefore(MBB, MI.getIterator(), V, U);
      MI.getOperand(UseIdx).setReg(V);
      return V;
    };
    // The result's own hint must survive, so MI defines a fresh N that takes the kind 10 hint, and
    // D is filled from N right after MI. The block walk has already stepped past MI and does not
    // visit that copy.
    if (TM.getRegHint(MF, D).Kind) {
      Register N = MRI.createVirtualRegister(RC);
      MI.getOperand(DefIdx).setReg(N);
      const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
      if (Reusable)
        BuildMI(MBB, std::next(MI.getIterator()), MI.getDebugLoc(),
                TII.get(TargetOpcode::COPY), D)
            .addReg(N);
      else
        buildMoveBefore(MBB, std::next(MI.getIterator()), D, N);
      TM.setRegHint(MF, N, {10, (Reusable ? U : TieThrough()).id()});
      return;
    }
    // TieThrough runs only when U is not reusable. For example, if %3 is read twice, a move %9 <-
    // %3 goes before MI, MI reads %9, and D is hinted to %9 while %3 stays intact for its other
    // reader.
    TM.setRegHint(MF, D, {10, (Reusable ? U : TieThrough()).id()});
  };
  for (MachineBasicBlock *MBB : Blocks)
    for (auto It = MBB->begin(); It != MBB->end();) {
      MachineInstr &MI = *It++;
      unsigned Opc = MI.getOpcode();
      if (isTiedBufferAtomic(MI, PreMk4)) {
        Register D = MI.getOperand(0).getReg();
        VGPU_ASSERT(D.isVirtual() &&
                        classOf(MRI, D) == classOf(MRI, MI.getOperand(7).getReg()),
                    "a buffer atomic whose value cannot share its result");
        if (VGPUInstrInfo::getHwSubOpcode(MI) != 21) {
          tie(*MBB, MI, 7, 0, false);
          continue;
        }
        // The compare-exchange reads its value and compare as a pair; a pair
        // read elsewhere is copied into one of its own.
        Register V = MI.getOperand(7).getReg(), W = MI.getOperand(8).getReg();
        // Ids 12 and 13, each read only here, pass as they are; 12 and 14, or a value with a
        // second reader, are copied.
        if (!(W.id() == V.id() + 1 && readsOnlyHere(V) && readsOnlyHere(W))) {
          const TargetRegisterClass *RC = MRI.getRegClass(D);
          // The two registers are created back to back so that W2's id is V2's plus one, the
          // adjacency tested above. Nothing may be created between them.
          Register V2 = MRI.createVirtualRegister(RC);
          Register W2 = MRI.createVirtualRegister(RC);
          buildMoveBefore(*MBB, MI.getIterator(), V2, V);
          buildMoveBefore(*MBB, MI.getIterator(), W2, W);
          TM.setRegHint(MF, V2, {3, 1});
          TM.setRegHint(MF, W2, {3, 256});
          MI.getOperand(7).setReg(V2);
          MI.getOperand(8).setReg(W2);
        }
        tie(*MBB, MI, 7, 0, true);
        continue;
      }
      if (Opc != VGPU::MSADir && Opc != VGPU::MSADri && Opc != VGPU::MSADrr)
        continue;
      int UseIdx = -1;
      unsigned DefIdx = 0;
      // The first tied use wins, and the same call that recognises it fills in DefIdx.
      for (unsigned K = 0; K != MI.getNumOperands(); ++K) {
        const MachineOperand &MO = MI.getOperand(K);
        if (MO.isReg() && !MO.isDef() && MI.isRegTiedToDefOperand(K, &DefIdx)) {
          UseIdx = int(K);
          break;
        }
      }
      VGPU_ASSERT(UseIdx >= 0, "MSAD without a tied accumulator");
      Register U = MI.getOperand(UseIdx).getReg();
      Register D = MI.getOperand(DefIdx).getReg();
      // Tie gives its fresh registers the class of the result and moves the source into them, so
      // both sides have to be of one class.
      VGPU_ASSERT(classOf(MRI, U) == classOf(MRI, D),
                  "tied operands of different classes");
      VGPU_ASSERT(D.isVirtual(), "MSAD with a physical result");
      tie(*MBB, MI, unsigned(UseIdx), DefIdx, false);
    }
}
