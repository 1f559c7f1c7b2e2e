//===- VGPUEarlyPreamble.cpp - The preamble in uniform registers ----------===//
//
// Six steps per function: gate, content check, multiply-add split, pressure
// check at SHPE, entry split and retyping. The preamble blocks are the
// blocks from which SHPE can be reached; the inner ones are those with a
// predecessor (all but the entry block).
//
//===----------------------------------------------------------------------===//

#include "VGPUEarlyPreamble.h"
#include "VGPUSHPEReach.h"

#include "VGPUInstrInfo.h"
#include "VGPUUniformRegState.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUUGPRPromote.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Function.h"
#include "llvm/PassRegistry.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <mutex>

using namespace llvm;

char VGPUEarlyPreamble::ID = 0;

namespace {

// The walk in checkPressure gives up when a 101st register becomes live, which bounds its work on
// a large block.
constexpr unsigned MaxPressureReads = 100;

// Kind 0 rows name the multiply and the add that replace a multiply-add. Kind 1 rows mark an
// opcode that has no such pair, and their other fields are zero.
const VGPUMadSplitRow SplitRows[] = {
#define VGPU_MAD_SPLIT(MulAdd, Half, Keep, Mul, Add)                           \
  {0, VGPU::MulAdd, Half, Keep, VGPU::Mul, VGPU::Add},
#define VGPU_MAD_OTHER(MulAdd) {1, VGPU::MulAdd, 0, 0, 0, 0},
#include "VGPUMadSplitRows.def"
};

// Before SHPS these are the instructions that may write a physical register, and splitEntry leaves
// them in the entry block.
bool isFakeMove(unsigned Opc) {
  return Opc == VGPU::IFAKEMOVri || Opc == VGPU::IFAKEMOV2ri ||
         Opc == VGPU::IFAKEMOV3ri || Opc == VGPU::IFAKEMOV4ri;
}

// The operands of a logical source, copied into B: registers as plain uses,
// immediates with their value.
void copySource(MachineInstrBuilder &B, const MachineInstr &MI, unsigned Src) {
  // One source can span several operands. R is a half-open range of operand indices, so First
  // equal to End copies nothing.
  VGPUOperandRange R;
  VGPUInstrInfo::getSrcOperandRange(R, MI.getOpcode(), Src);
  VGPU_ASSERT(R.First >= 0 && R.End >= R.First &&
                  unsigned(R.End) <= MI.getNumOperands(),
              "a multiply-add source outside its operands");
  for (int I = R.First; I != R.End; ++I) {
    const MachineOperand &MO = MI.getOperand(I);
    if (MO.isReg())
      B.addReg(MO.getReg());
    else if (MO.isImm())
      B.addImm(MO.getImm());
    else
      B.add(MO);
  }
}

} // namespace

ArrayRef<VGPUMadSplitRow> llvm::getVGPUMadSplitRows() { return SplitRows; }

bool llvm::isVGPUMultiplyAdd(const MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  // The target opcode test comes first, so the category and flag lookups are not made for generic
  // opcodes such as COPY.
  return VGPUInstrInfo::isTargetOpcode(Opc) &&
         VGPUInstrInfo::getOpcodeCategory(Opc) == 3 &&
         ((VGPUInstrInfo::getTSFlags(Opc) >> 19) & 1);
}

// An entry block that reaches SHPE is neither an inner preamble block nor a main body block, so
// code that tests for one of them must not take the other for granted.
bool VGPUEarlyPreamble::isInnerPreambleBlock(const MachineBasicBlock &MBB) const {
  return PreambleBlocks.count(&MBB) && !MBB.pred_empty();
}

bool VGPUEarlyPreamble::isMainBodyBlock(const MachineBasicBlock &MBB) const {
  return !PreambleBlocks.count(&MBB);
}

// The flag belongs to the target machine, not to this pass. runOnMachineFunction reads it again
// after the split to learn whether the early preamble was given up.
void VGPUEarlyPreamble::clearFlag() { TM->getCompileFlags().EarlyPreamble = 0; }

bool VGPUEarlyPreamble::checkContents() {
  unsigned MainBlocks = 0;
  for (MachineBasicBlock &MBB : *MF) {
    if (!isInnerPreambleBlock(MBB)) {
      if (isMainBodyBlock(MBB) && ++MainBlocks == 2)
        return false;
      continue;
    }
    for (MachineInstr &MI : MBB) {
      bool Ok = VGPUInstrInfo::isAllowedInEarlyPreamble(MI);
      for (const MachineOperand &MO : MI.operands()) {
        if (!Ok)
          break;
        // Virtual registers pass unchecked because retype moves them to the uniform classes later.
        // A physical register can't be changed any more, so it must already be uniform, a
        // condition code or of the HWRC class.
        if (!MO.isReg() || !MO.getReg().isPhysical())
          continue;
        const TargetRegisterClass *RC =
            VGPURegisterInfo::getPhysRegClass(MO.getReg());
        Ok = RC == &VGPU::UGPRCRegClass || RC == &VGPU::HUGPRCRegClass ||
             RC == &VGPU::FullCCRegClass || RC == &VGPU::HalfCCRegClass ||
             RC == &VGPU::HWRCRegClass;
      }
      if (!Ok) {
        clearFlag();
        return false;
      }
    }
  }
  return true;
}

void VGPUEarlyPreamble::splitMultiplyAdd(MachineInstr &MI,
                                         const VGPUMadSplitRow &Row) {
  // Turns d = a * b + c into T = a * b and d = T + c. The add writes the old destination register,
  // so the users of d need no change.
  MachineBasicBlock &MBB = *MI.getParent();
  const DebugLoc &DL = MI.getDebugLoc();
  uint32_t F = uint32_t(VGPUInstrInfo::getInstrFlagsImm(MI));
  Register T = MRI->createVirtualRegister(Row.HalfProduct ? &VGPU::HalfRCRegClass
                                                          : &VGPU::FullRCRegClass);
  MachineInstrBuilder Mul = BuildMI(MBB, MI, DL, TII->get(Row.Mul), T);
  copySource(Mul, MI, 0);
  copySource(Mul, MI, 1);
  // The multiply keeps flag bits 4 to 7 and sets bit 0. With F = 0x531 its flags are 0x30 + 1 =
  // 0x31.
  Mul.addImm((F & 0xF0) + 1);
  uint32_t B = Row.KeepBit23 ? (F & (1u << 23)) : 0;
  MachineInstrBuilder Add =
      BuildMI(MBB, MI, DL, TII->get(Row.Add), MI.getOperand(0).getReg());
  Add.addReg(T);
  copySource(Add, MI, 2);
  // Bits 8 and 9 of the old flags move down to bits 6 and 7, bit 10 stays in place, and bit 23
  // survives if the row says so. F = 0x531 gives 0x40 + 0x400 + 1 = 0x441.
  Add.addImm(((F >> 2) & 0xC0) + (F & 0x400) + B + 1);
  // MI goes last because its operands are read up to this point.
  MI.eraseFromParent();
}

void VGPUEarlyPreamble::splitMultiplyAdds(bool Plain) {
  for (MachineBasicBlock &MBB : *MF) {
    // Plain mode covers each block that reaches SHPE, the entry block included; early mode leaves
    // the entry block out.
    if (Plain ? !PreambleBlocks.count(&MBB) : !isInnerPreambleBlock(MBB))
      continue;
    // The iterator moves on before the body runs, since a split erases the current instruction.
    for (MachineInstr &MI : make_early_inc_range(MBB)) {
      if (!isVGPUMultiplyAdd(MI))
        continue;
      // The table is filled at the first multiply-add met and kept for later functions.
      if (!TableBuilt) {
        for (const VGPUMadSplitRow &R : SplitRows)
          SplitTable[R.MulAdd] = R;
        TableBuilt = true;
      }
      auto It = SplitTable.find(MI.getOpcode());
      // Plain mode can leave an instruction that has no split. Early mode can't, so it clears the
      // flag. The break ends this block alone; the remaining blocks are still split.
      if (It == SplitTable.end() || It->second.Kind != 0) {
        if (Plain)
          continue;
        clearFlag();
        break;
      }
      splitMultiplyAdd(MI, It->second);
      ++Splits;
    }
  }
}

// Walks the SHPE block backwards and tracks which virtual registers are live. The limit R is the
// size of the uniform register class, because retype will place these values there.
bool VGPUEarlyPreamble::checkPressure() {
  MachineBasicBlock *SHPE = VGPUTargetMachine::findSHPEBlock(*MF);
  if (!SHPE || SHPE->empty())
    return true;
  BitVector Live(MRI->getNumVirtRegs());
  unsigned Full = 0, Half = 0, Read = 0;
  const unsigned R = VGPU::UGPRCRegClass.getNumRegs();
  auto count = [&](Register Reg, int D) {
    const TargetRegisterClass *RC = MRI->getRegClass(Reg);
    if (RC == &VGPU::FullRCRegClass)
      Full += D;
    else if (RC == &VGPU::HalfRCRegClass || RC == &VGPU::ByteRCRegClass)
      Half += D;
  };
  // The last instruction is not examined.
  MachineBasicBlock::iterator Last = std::prev(SHPE->end());
  for (MachineBasicBlock::iterator It = Last; It != SHPE->begin();) {
    --It;
    MachineInstr &MI = *It;
    // Sources become live before the results are removed, so the check in between counts the
    // sources and the used results of an instruction as live together.
    for (const MachineOperand &MO : MI.operands()) {
      if (!MO.isReg() || MO.isDef() || !MO.getReg().isVirtual())
        continue;
      unsigned Idx = MO.getReg().virtRegIndex();
      if (Live.test(Idx))
        continue;
      if (++Read > MaxPressureReads)
        return false;
      Live.set(Idx);
      count(MO.getReg(), 1);
    }
    // Two halves share one full register, with an odd half rounded up: 10 full and 5 half values
    // count as 10 + 3 = 13. Reaching R already fails.
    if (Half >= R || Full >= R || Full + (Half + 1) / 2 >= R)
      return false;
    for (const MachineOperand &MO : MI.operands()) {
      if (!MO.isReg() || !MO.isDef() || !MO.getReg().isVirtual())
        continue;
      unsigned Idx = MO.getReg().virtRegIndex();
      // A result with no later read in the walked part was not counted, so nothing is subtracted
      // for it.
      if (!Live.test(Idx))
        continue;
      Live.reset(Idx);
      count(MO.getReg(), -1);
    }
  }
  return true;
}

// Empties the entry block ahead of SHPS by moving each instruction to the side that uses its
// result: the preamble, the main body, or both through a clone.
void VGPUEarlyPreamble::splitEntry() {
  MachineBasicBlock &Entry = MF->front();
  MachineBasicBlock::iterator SHPS = Entry.end();
  for (MachineBasicBlock::iterator It = Entry.begin(); It != Entry.end(); ++It)
    if (It->getOpcode() == VGPU::SHPS) {
      SHPS = It;
      break;
    }
  VGPU_ASSERT(SHPS != Entry.end(), "an early preamble's entry block without SHPS");
  if (SHPS == Entry.begin())
    return;
  MachineBasicBlock *Main = VGPUTargetMachine::findSHPESuccessor(*MF);
  MachineBasicBlock *FirstPre = Entry.getNextNode();
  VGPU_ASSERT(FirstPre, "an early preamble without a preamble block");
  // The instructions are collected first because the loop moves them and adds clones to the same
  // block.
  SmallVector<MachineInstr *, 32> Walk;
  for (MachineBasicBlock::iterator It = Entry.begin(); It != SHPS; ++It)
    Walk.push_back(&*It);
  // Each moved instruction goes in front of the one moved before it. As the walk runs backwards,
  // A, B, C arrive as C, then B before C, then A before B, which keeps their order.
  MachineBasicBlock::iterator MainPos = Main->begin(), PrePos = FirstPre->begin();
  for (MachineInstr *I : reverse(Walk)) {
    unsigned Opc = I->getOpcode();
    bool Memory = false;
    if (VGPUInstrInfo::isTargetOpcode(Opc) && VGPUInstrInfo::getNumDstOperands(Opc)) {
      VGPUOperandRange R;
      VGPUInstrInfo::getDstOperandRange(R, Opc, 0);
      // An instruction whose first destination has range kind 3 goes to the main body alone,
      // without a look at its uses.
      Memory = R.Kind == 3;
    }
    SmallVector<unsigned, 4> Defs;
    bool ByPreamble = false, ByMain = false;
    if (!Memory) {
      for (unsigned N = 0; N != I->getNumOperands(); ++N) {
        const MachineOperand &MO = I->getOperand(N);
        if (!MO.isReg() || !MO.isDef() || !MO.getReg())
          continue;
        Register Reg = MO.getReg();
        if (Reg.isPhysical()) {
          VGPU_ASSERT(isFakeMove(Opc),
                      "a physical destination before SHPS on an instruction "
                      "other than a fake move");
          Defs.push_back(N);
          continue;
        }
        Defs.push_back(N);
        for (const MachineOperand &U : MRI->use_nodbg_operands(Reg)) {
          const MachineBasicBlock *B = U.getParent()->getParent();
          // Users come later in the block and the backward walk has already moved them, so their
          // new block shows which side needs this value. Walking forwards would break this.
          VGPU_ASSERT(B != &Entry,
                      "an entry-block use of a value defined before SHPS");
          if (isInnerPreambleBlock(*B))
            ByPreamble = true;
          else
            ByMain = true;
        }
      }
    }
    // An instruction without a register result has no users to follow and is placed on both sides.
    // One whose virtual result has no uses goes to neither side and stays in the entry block.
    bool Both = !Memory && (Defs.empty() || (ByPreamble && ByMain));
    MachineInstr *Clone = nullptr;
    if (Both) {
      Clone = &MF->cloneMachineInstrBundle(Entry, std::next(I->getIterator()), *I);
      for (unsigned N : Defs) {
        MachineOperand &MO = Clone->getOperand(N);
        Register Old = MO.getReg();
        if (!Old.isVirtual())
          continue;
        // The preamble side needs a register of its own: retype changes the class of a register
        // for the whole function, and a shared one would change in the main body too.
        Register New = MRI->createVirtualRegister(MRI->getRegClass(Old));
        VGPUInstrInfo::setRegHint(*MF, New, VGPUInstrInfo::getRegHint(*MF, Old));
        MO.setReg(New);
        // setReg moves the operand to the use list of New, so the iterator has to step ahead
        // first.
        for (MachineOperand &U : make_early_inc_range(MRI->use_operands(Old)))
          if (isInnerPreambleBlock(*U.getParent()->getParent()))
            U.setReg(New);
      }
    }
    if (isFakeMove(Opc))
      continue;
    if (Memory || ByMain || Both) {
      Main->splice(MainPos, &Entry, I->getIterator());
      MainPos = I->getIterator();
    }
    // With a clone, the original has gone to the main body and the clone serves the preamble.
    // Without one, the instruction itself moves if the preamble alone uses it.
    MachineInstr *ToPre = Clone ? Clone : (ByPreamble ? I : nullptr);
    if (ToPre) {
      FirstPre->splice(PrePos, &Entry, ToPre->getIterator());
      PrePos = ToPre->getIterator();
    }
  }
}

void VGPUEarlyPreamble::retype() {
  setVGPUUniformResults(*MF, true);
  for (MachineBasicBlock &MBB : *MF) {
    if (!isInnerPreambleBlock(MBB))
      continue;
    for (MachineInstr &MI : MBB.instrs()) {
      static const std::pair<unsigned, unsigned> Loads[] = {
          {VGPU::LDCii, VGPU::LDCUii},
          {VGPU::LDCir, VGPU::LDCUir},
          {VGPU::LDCri, VGPU::LDCUri},
          {VGPU::LDCrr, VGPU::LDCUrr}};
      for (const auto &[From, To] : Loads)
        if (MI.getOpcode() == From)
          MI.setDesc(TII->get(To));
      for (const MachineOperand &MO : MI.operands()) {
        if (!MO.isReg() || !MO.getReg().isVirtual())
          continue;
        const TargetRegisterClass *RC = MRI->getRegClass(MO.getReg());
        // Byte registers join the half uniform class. A register met again already has its new
        // class and matches neither test.
        if (RC == &VGPU::FullRCRegClass)
          MRI->setRegClass(MO.getReg(), &VGPU::UGPRCRegClass);
        else if (RC == &VGPU::HalfRCRegClass || RC == &VGPU::ByteRCRegClass)
          MRI->setRegClass(MO.getReg(), &VGPU::HUGPRCRegClass);
      }
    }
  }
}

bool VGPUEarlyPreamble::runOnMachineFunction(MachineFunction &Fn) {
  MF = &Fn;
  // The pass clears a compile flag on the target machine, which is why the const is cast away.
  TM = const_cast<VGPUTargetMachine *>(
      static_cast<const VGPUTargetMachine *>(&Fn.getTarget()));
  TII = TM->getInstrInfo();
  TRI = TM->getRegisterInfo();
  MRI = &Fn.getRegInfo();
  ST = TM->getSubtargetImpl();
  if (Fn.getName() == "__vorx_preallocRegisterFunc")
    return false;
  // The later steps move instructions but add no blocks, so this set stays valid for the whole
  // run.
  findBlocksReachingSHPE(Fn, PreambleBlocks);

  if (!VGPUTargetMachine::findSHPEBlock(Fn))
    return true;
  Splits = 0;
  // A plain preamble keeps its blocks and registers, but the nop insertion
  // takes no multiply-add in preamble mode: those of every block that
  // reaches SHPE are split.
  if (!TM->getCompileFlags().EarlyPreamble) {
    if (TM->getCompileFlags().preamble)
      splitMultiplyAdds(true);
    return true;
  }
  // An early preamble given up stays a plain one, whose multiply-adds are
  // split as above.
  auto GiveUp = [&] {
    // The early split may have stopped partway and skipped the entry block; this pass over the
    // blocks handles what is left.
    if (TM->getCompileFlags().preamble)
      splitMultiplyAdds(true);
    printCounts(false);
    return true;
  };
  if (!checkContents())
    return GiveUp();
  // Splitting comes before the pressure check because each split adds a temporary register, which
  // the check has to count.
  splitMultiplyAdds(false);
  if (!TM->getCompileFlags().EarlyPreamble)
    return GiveUp();
  if (!checkPressure()) {
    clearFlag();
    return GiveUp();
  }
  // No step gives up from here on, so the checks that can reject the early preamble must stay
  // above this line.
  splitEntry();
  retype();
  printCounts(true);
  return true;
}

void VGPUEarlyPreamble::printCounts(bool Qualified) const {
  if (!VGPUUniformCountsOption)
    return;
  std::string Text = "early preamble: " + MF->getName().str() + ": " +
                     (Qualified ? "qualified" : "not qualified") +
                     ", split multiply-adds " + std::to_string(Splits) + "\n";
  VGPUObjGenState &S = TM->getObjGenState();
  // Without a sink the text replaces the previous LastMessage, so just the latest function's
  // counts remain there.
  if (S.MessageSink)
    S.MessageSink(Text);
  else
    S.LastMessage = Text;
}

FunctionPass *llvm::createVGPUEarlyPreamblePass() { return new VGPUEarlyPreamble(); }

namespace llvm {
void registerVGPUEarlyPreamble();
} // namespace llvm

void llvm::registerVGPUEarlyPreamble() {
  static std::once_flag Once;
  // Registers the pass once per process, however often and from however many threads this is
  // called.
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        VGPUEarlyPreamble::PassName, "VGPUEarlyPreamble", &VGPUEarlyPreamble::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUEarlyPreamble>), false,
        false));
    registerVGPUPassFactory("VGPUEarlyPreamble", [](const VGPUPassArgs &) {
      return createVGPUEarlyPreamblePass();
    });
  });
}
