//===- VGPUUGPRUniformity.cpp - Uniformity of machine values --------------===//
//
// Codes 0 to 3, combined by minimum. Known codes come from the IR-level map
// of the function information and from the instructions' tags; queries
// extend them over the machine instructions and write the tags they find.
// A query that meets one in progress answers 0, which breaks cycles.
//
//===----------------------------------------------------------------------===//

#include "VGPUUGPRPromote.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"
#include "VGPUUniformRegState.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>

using namespace llvm;
using namespace llvm::VGPU;

namespace {

// Answers how uniform a virtual register, an instruction or a block is by mutual recursion. A
// register takes the code of its defining instruction, an instruction combines its source
// registers with its block, and a block combines the branches that target it. Finished answers are
// kept in one map for each of the three kinds, while the UniformityWork passed along marks what is
// being visited on the current path. The constructor seeds the register and instruction maps, so
// later queries stop at those entries.
constexpr unsigned TagShift = 60;

bool isNullReg(Register R) {
  return R == VGPU::HW_NULL0 || R == VGPU::HW_NULL1 || R == VGPU::HW_NULL2 ||
         R == VGPU::HW_NULL3;
}

const TargetRegisterClass *physClass(Register R) {
  return VGPURegisterInfo::getPhysRegClass(R);
}

} // namespace

unsigned llvm::getUniformityTag(const MachineInstr &MI) {
  // The tag is bits 60 and 61 of the flags immediate: a top hex digit of 2 gives 2, and 6 also
  // gives 2 because the mask drops bit 62. An instruction without a flags operand reads as 0, the
  // same as an untagged one.
  if (!VGPUInstrInfo::hasInstrFlagsOperand(MI))
    return 0;
  return unsigned(VGPUInstrInfo::getInstrFlagsImm(MI) >> TagShift) & 3;
}

VGPU::UniformityInfo::UniformityInfo(MachineFunction &Fn, MachineRegisterInfo *MRI,
                               const VGPURegisterInfo *TRI,
                               VGPUTargetMachine *TM)
    : MF(&Fn), MRI(MRI), TRI(TRI), TM(TM),
      IgnoreIRUniformity(UPPFIgnoreBCUCmdLine), Propagate(UPPFPropagateCmdLine) {
  // When IR facts are ignored both maps start empty, and the queries below skip existing tags as
  // well.
  if (IgnoreIRUniformity)
    return;
  const std::map<unsigned, unsigned> IR = findVGPUUniformRegState(Fn).IRUniformity;
  for (const auto &[Reg, Code] : IR) {
    enterReg(Reg, Code);
    // The defining instruction gets the same code, so asking for the register or for its
    // definition gives one answer.
    if (Register(Reg).isVirtual())
      if (const MachineInstr *Def = MRI->getVRegDef(Reg))
        enterInstr(Def, Code);
  }
  for (MachineBasicBlock &MBB : Fn)
    for (MachineInstr &MI : MBB) {
      unsigned Tag = getUniformityTag(MI);
      if (!Tag)
        continue;
      enterInstr(&MI, Tag);
      for (const MachineOperand &MO : MI.operands())
        if (MO.isReg() && MO.isDef() && MO.getReg().isVirtual())
          enterReg(MO.getReg(), Tag);
    }
  // Only the IR entries are counted here; registers entered from tags in the loop above are not.
  NewlyUniform = IR.size();
}

bool VGPU::UniformityInfo::enterReg(unsigned Reg, unsigned Code) {
  // emplace keeps the first code. With 2 stored, entering 3 leaves 2 and entering 1 trips the
  // assertion. The result tells callers whether the entry is new, which is how they avoid counting
  // a register twice.
  auto [It, New] = UniformRegs.emplace(Reg, Code);
  VGPU_ASSERT(New || It->second <= Code,
              "a register entered again with a weaker uniformity");
  return New;
}

void VGPU::UniformityInfo::enterInstr(const MachineInstr *MI, unsigned Code) {
  auto [It, New] = UniformInstrs.emplace(MI, Code);
  VGPU_ASSERT(New || It->second <= Code,
              "an instruction entered again with a weaker uniformity");
}

unsigned VGPU::UniformityInfo::getRegUniformity(Register Reg, UniformityWork &W) {
  VGPU_ASSERT(Reg.isVirtual(), "a uniformity query of a physical register");
  auto Known = UniformRegs.find(Reg);
  if (Known != UniformRegs.end())
    return Known->second;
  // This 0 is provisional and is not stored for the register here, unlike the 0 for a register
  // without a definition below.
  if (W.Regs.count(Reg) || !Propagate)
    return 0;
  MachineInstr *Def = MRI->getVRegDef(Reg);
  if (!Def) {
    UniformRegs[Reg] = 0;
    return 0;
  }
  // Membership in this class settles the code as 2 without looking at the definition.
  if (MRI->getRegClass(Reg) == &VGPU::UGPRCRegClass) {
    UniformRegs[Reg] = 2;
    return 2;
  }
  W.Regs.insert(Reg);
  unsigned Code = getInstrUniformity(*Def, W);
  W.Regs.erase(Reg);
  // getInstrUniformity normally enters the registers it defines, and that entry wins over the
  // returned code. If it returned early, for example because the instruction is in progress, there
  // may be no entry, and the returned code is stored instead.
  auto It = UniformRegs.find(Reg);
  if (It == UniformRegs.end()) {
    UniformRegs[Reg] = Code;
    return Code;
  }
  return It->second;
}

// Handles a two-input PHI whose block is its own predecessor. The result is the minimum over the
// block, the initial value and the other sources of the update, leaving out the PHI's own result.
// Applied tells that the shape matched, even if the code is 0.
unsigned VGPU::UniformityInfo::getLoopPHIUniformity(MachineInstr &PHI,
                                              UniformityWork &W, bool &Applied) {
  Applied = false;
  // Five operands are the result and two pairs of value and block.
  if (PHI.getNumOperands() != 5)
    return 0;
  for (unsigned I : {0u, 1u, 3u})
    if (!PHI.getOperand(I).isReg() || !PHI.getOperand(I).getReg().isVirtual())
      return 0;
  const MachineBasicBlock *Self = PHI.getParent();
  const MachineBasicBlock *B1 = PHI.getOperand(2).getMBB();
  const MachineBasicBlock *B2 = PHI.getOperand(4).getMBB();
  unsigned LoopIdx, InitIdx;
  // Exactly one incoming block must be the PHI's own. For (r, a, Self, b, Pre) the update is a at
  // index 1 and the initial value is b at index 3.
  if (B1 == Self && B2 != Self)
    LoopIdx = 1, InitIdx = 3;
  else if (B2 == Self && B1 != Self)
    LoopIdx = 3, InitIdx = 1;
  else
    return 0;
  Applied = true;
  // Marking the PHI first makes a path that leads back to it answer 0 instead of recursing without
  // end.
  W.Instrs.insert(&PHI);
  Register Result = PHI.getOperand(0).getReg();
  MachineInstr *Update = MRI->getVRegDef(PHI.getOperand(LoopIdx).getReg());
  VGPU_ASSERT(Update, "a loop PHI whose update has no definition");
  unsigned Code = getBlockUniformity(*Self, W);
  if (Code)
    Code = std::min(Code, getRegUniformity(PHI.getOperand(InitIdx).getReg(), W));
  unsigned Cat = VGPUInstrInfo::getInstrCategory(*Update);
  // An update that is neither a PHI nor of category 2 or 3 gives 0.
  if (Code && !Update->isPHI() && Cat != 2 && Cat != 3)
    Code = 0;
  for (const MachineOperand &MO : Update->operands()) {
    if (!Code)
      break;
    // The PHI's result is skipped because its code is what is being worked out; asking for it
    // would meet the PHI in progress and turn every such loop into 0.
    if (!MO.isReg() || MO.isDef() || !MO.getReg() || MO.getReg() == Result)
      continue;
    Code = MO.getReg().isVirtual()
               ? std::min(Code, getRegUniformity(MO.getReg(), W))
               : 0;
  }
  W.Instrs.erase(&PHI);
  // Nothing is entered for 0, so the caller can still run its general path on this PHI.
  if (!Code)
    return 0;
  enterInstr(&PHI, Code);
  if (enterReg(Result, Code))
    ++NewlyUniform;
  return Code;
}

unsigned VGPU::UniformityInfo::getInstrUniformity(MachineInstr &MI, UniformityWork &W) {
  auto Known = UniformInstrs.find(&MI);
  if (Known != UniformInstrs.end())
    return Known->second;
  if (W.Instrs.count(&MI) || !Propagate)
    return 0;
  if (MI.isPHI()) {
    bool Applied;
    if (unsigned Code = getLoopPHIUniformity(MI, W, Applied))
      return Code;
  }
  W.Instrs.insert(&MI);
  unsigned Tag = getUniformityTag(MI);
  bool UseTag = !IgnoreIRUniformity && Tag;
  // 3 is the neutral start for the minimum; Sources records whether a register that counts was
  // read at all.
  unsigned Code = 3;
  bool Sources = false;
  if (!UseTag) {
    for (const MachineOperand &MO : MI.operands()) {
      if (!MO.isReg() || MO.isDef() || !MO.getReg())
        continue;
      Register R = MO.getReg();
      if (R.isVirtual()) {
        Sources = true;
        Code = std::min(Code, getRegUniformity(R, W));
        continue;
      }
      // Null and constant registers neither lower the code nor count as sources.
      if (isNullReg(R) || VGPURegisterInfo::isConstRegClass(physClass(R)))
        continue;
      Sources = true;
      // A physical source gives 0, except in an entry-block copy from a UGPRC register, which caps
      // the code at 2.
      if (MI.isCopy() && MI.getParent() == &MF->front() &&
          physClass(R) == &VGPU::UGPRCRegClass)
        Code = std::min(Code, 2u);
      else
        Code = 0;
    }
    unsigned Block = getBlockUniformity(*MI.getParent(), W);
    // Without sources the block alone decides. Sources of 3 and 2 in a block of 3 give 2; no
    // sources in a block of 1 give 1.
    Code = !Sources ? Block : Code ? std::min(Code, Block) : 0;
    // Writing a physical register other than a null or constant one forces 0, whatever the sources
    // were.
    for (const MachineOperand &MO : MI.operands())
      if (MO.isReg() && MO.isDef() && MO.getReg().isPhysical() &&
          !isNullReg(MO.getReg()) &&
          !VGPURegisterInfo::isConstRegClass(physClass(MO.getReg())))
        Code = 0;
    unsigned Opc = MI.getOpcode();
    if (Code) {
      if (Opc == VGPU::IFAKEMOVri || Opc == VGPU::IFAKEMOV2ri ||
          Opc == VGPU::IFAKEMOV3ri || Opc == VGPU::IFAKEMOV4ri) {
        for (const MachineOperand &MO : MI.operands())
          if (MO.isReg() && MO.isDef() && MO.getReg() &&
              VGPURegisterInfo::isGPRClass(VGPUInstrInfo::getRegClassOf(MI, MO.getReg())))
            Code = 0;
      } else if (VGPUInstrInfo::isAtomic(MI) || Opc == VGPU::FLATi ||
                 Opc == VGPU::RESINFOi || Opc == VGPU::RESINFOr) {
        // These results count as 0 even when all their sources are uniform.
        Code = 0;
      } else if (Opc == VGPU::FMOVri || Opc == VGPU::HFMOVri ||
                 Opc == VGPU::HIMOVri || Opc == VGPU::IMOVri) {
        VGPUOperandRecord S;
        VGPUInstrInfo::getSrcOperand(S, MI, 0, false, false);
        if (S.Kind < 1 || S.Kind > 3)
          Code = 0;
      }
    }
  } else {
    Code = Tag;
  }
  for (const MachineOperand &MO : MI.operands())
    if (MO.isReg() && MO.isDef() && MO.getReg().isVirtual())
      if (enterReg(MO.getReg(), Code) && Code)
        ++NewlyUniform;
  // The code is written back into bits 60 and 61, which are cleared first so that an old tag
  // cannot mix with the new one; the other flag bits stay. A tag that was itself the source of the
  // code needs no rewrite.
  if (Code && !UseTag && VGPUInstrInfo::hasInstrFlagsOperand(MI) &&
      !VGPUInstrInfo::isMultiCopy(MI)) {
    uint64_t F = VGPUInstrInfo::getInstrFlagsImm(MI);
    F = (F & ~(uint64_t(3) << TagShift)) | uint64_t(Code) << TagShift;
    VGPUInstrInfo::setInstrFlagsImm(MI, F);
  }
  enterInstr(&MI, Code);
  W.Instrs.erase(&MI);
  return Code;
}

unsigned VGPU::UniformityInfo::getBlockUniformity(const MachineBasicBlock &MBB,
                                            UniformityWork &W) {
  auto Known = UniformBlocks.find(&MBB);
  if (Known != UniformBlocks.end())
    return Known->second;
  if (W.Blocks.count(&MBB) || !Propagate)
    return 0;
  unsigned Code = 0;
  bool Found = false;
  // The entry block is 3 without looking at branches.
  if (&MBB == &MF->front() || MF->size() == 1) {
    Code = 3;
    Found = true;
  }
  if (!Found && !IgnoreIRUniformity)
    for (const MachineInstr &MI : MBB)
      if (unsigned Tag = getUniformityTag(MI)) {
        // The first tagged instruction speaks for the whole block.
        Code = Tag;
        Found = true;
        break;
      }
  if (!Found) {
    W.Blocks.insert(&MBB);
    bool Any = false;
    Code = 3;
    // Only terminators that name this block as their target are asked: branches of 3 and 1 give 1,
    // and a block that no branch names gets 0.
    for (MachineBasicBlock *Pred : MBB.predecessors())
      for (MachineInstr &T : Pred->terminators())
        if (VGPUInstrInfo::isBranchOrJump(T) &&
            VGPUInstrInfo::getBranchTarget(T) == &MBB) {
          Any = true;
          Code = std::min(Code, getInstrUniformity(T, W));
        }
    if (!Any)
      Code = 0;
    W.Blocks.erase(&MBB);
  }
  UniformBlocks[&MBB] = Code;
  return Code;
}
