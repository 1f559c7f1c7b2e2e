//===- VGPUPeepholeLegalize.cpp - Constant and uniform sources ------------===//
//
// The last step of the per-instruction driver: a constant or uniform
// register in a source that cannot encode it is read through a general
// register that receives a copy, one copy per register and class where it
// dominates its readers.
//
//===----------------------------------------------------------------------===//

#include "VGPUPeepholeOptimizer.h"

#include "VGPUInstrInfo.h"
#include "VGPUInstructionValidatorChecks.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

#include <optional>

using namespace llvm;

namespace {

bool isPrologueInstr(const MachineInstr &MI) {
  switch (MI.getOpcode()) {
  case VGPU::IBARY:
  case VGPU::ICONST:
  case VGPU::IFAKEMOVri:
  case VGPU::IFAKEMOV2ri:
  case VGPU::IFAKEMOV3ri:
  case VGPU::IFAKEMOV4ri:
  case VGPU::ITEX:
  case VGPU::ITEXMUL:
    return true;
  default:
    return false;
  }
}

// The source whose machine operands hold Idx, or -1.
int sourceOf(const MachineInstr &MI, unsigned Idx) {
  unsigned Opc = MI.getOpcode();
  unsigned N = VGPUInstrInfo::getNumSrcOperands(Opc);
  for (unsigned S = 0; S < N; ++S) {
    VGPUOperandRange R;
    VGPUInstrInfo::getSrcOperandRange(R, Opc, S);
    if (R.First >= 0 && int(Idx) >= R.First && int(Idx) < R.End)
      return S;
  }
  return -1;
}

bool isALUCategory(const MachineInstr &MI) {
  if (!VGPUInstrInfo::isTargetOpcode(MI.getOpcode()))
    return false;
  unsigned Cat = VGPUInstrInfo::getOpcodeCategory(MI.getOpcode());
  return Cat == 2 || Cat == 3;
}

// The register kinds the validator's tables accept in an ALU source.
unsigned aluSourceRule(const MachineInstr &MI, unsigned Idx) {
  unsigned Opc = MI.getOpcode();
  unsigned Sub = VGPUInstrInfo::getHwSubOpcodeOf(Opc);
  int S = sourceOf(MI, Idx);
  if (S < 0)
    return ~0u;
  if (VGPUInstrInfo::getOpcodeCategory(Opc) == 2)
    return vgpu_iv::getALU2OpcodeInfo(Sub).SrcRule;
  const vgpu_iv::ALU3OpcodeInfo &I = vgpu_iv::getALU3OpcodeInfo(Sub);
  return S == 1 ? I.Src1Rule : I.Src02Rule;
}

// The texture and memory checkers' rule of the operand; unchecked outside
// those categories and where the checker looks at nothing.
vgpu_iv::OperandKindRule texMemRule(const MachineInstr &MI, unsigned Idx) {
  if (!VGPUInstrInfo::isTargetOpcode(MI.getOpcode()))
    return {};
  switch (VGPUInstrInfo::getOpcodeCategory(MI.getOpcode())) {
  case 5:
    return vgpu_iv::getTextureOperandRule(MI, Idx);
  case 6:
    return vgpu_iv::getMemoryOperandRule(MI, Idx);
  default:
    return {};
  }
}

} // namespace

bool VGPUPeepholeOptimizer::isConstRegOperandAllowed(const MachineInstr &MI,
                                                     unsigned Idx) const {
  vgpu_iv::OperandKindRule T = texMemRule(MI, Idx);
  if (T.Checked)
    return T.Kinds & (vgpu_iv::KindFullConst | vgpu_iv::KindHalfConst);
  if (!VGPUInstrInfo::canHoldConstReg(MI, Idx))
    return false;
  if (isALUCategory(MI))
    return aluSourceRule(MI, Idx) &
           (vgpu_iv::KindFullConst | vgpu_iv::KindHalfConst);
  return true;
}

bool VGPUPeepholeOptimizer::isUniformRegOperandAllowed(const MachineInstr &MI,
                                                       unsigned Idx) const {
  if (!VGPUInstrInfo::canHoldUniformReg(MI, Idx))
    return false;
  vgpu_iv::OperandKindRule T = texMemRule(MI, Idx);
  if (T.Checked)
    return T.Kinds & (vgpu_iv::KindUGPR | vgpu_iv::KindHalfUGPR);
  if (isALUCategory(MI))
    return aluSourceRule(MI, Idx) &
           (vgpu_iv::KindUGPR | vgpu_iv::KindHalfUGPR);
  return true;
}

MachineBasicBlock *
VGPUPeepholeOptimizer::copyBlockFor(const MachineInstr &MI) const {
  if (PreambleBlocks.count(const_cast<MachineBasicBlock *>(MI.getParent())))
    return &MF->front();
  return VGPUTargetMachine::findSHPESuccessor(*MF);
}

void VGPUPeepholeOptimizer::legalizeConstSources(MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  if (!VGPUInstrInfo::isTargetOpcode(Opc))
    return;
  unsigned N = VGPUInstrInfo::getNumSrcOperands(Opc);
  for (unsigned S = 0; S < N; ++S) {
    VGPUOperandRange R;
    VGPUInstrInfo::getSrcOperandRange(R, Opc, S);
    if (R.First < 0 || unsigned(R.First) >= MI.getNumOperands())
      continue;
    const MachineOperand &MO = MI.getOperand(R.First);
    if (!MO.isReg() || !MO.getReg())
      continue;
    const TargetRegisterClass *RC = classOf(MO.getReg());
    bool Needs = (VGPURegisterInfo::isConstRegClass(RC) &&
                  !isConstRegOperandAllowed(MI, R.First)) ||
                 (VGPURegisterInfo::isUniformGPRClass(RC) &&
                  !isUniformRegOperandAllowed(MI, R.First));
    if (!Needs)
      continue;
    unsigned Cat = VGPUInstrInfo::getOpcodeCategory(Opc);
    if (Cat == 5 || Cat == 6) {
      std::string Text;
      raw_string_ostream OS(Text);
      MI.print(OS, /*IsStandalone=*/true, /*SkipOpers=*/false,
               /*SkipDebugLoc=*/true, /*AddNewLine=*/false);
      std::string Msg = "a texture or memory source holds a register it "
                        "cannot encode: " +
                        StringRef(Text).trim().str();
      VGPU_UNREACHABLE(Msg.c_str());
    }
    copySourceToGPR(MI, S);
  }
}

void VGPUPeepholeOptimizer::copySourceToGPR(MachineInstr &MI, unsigned Src) {
  VGPUOperandRange R;
  VGPUInstrInfo::getSrcOperandRange(R, MI.getOpcode(), Src);
  VGPU_ASSERT(R.Kind == 2, "a register copy of a source that is no register");
  if (R.First < 0 || unsigned(R.First) >= MI.getNumOperands())
    return;
  unsigned First = R.First;
  unsigned End = std::min<unsigned>(R.End, MI.getNumOperands());
  // A source relative to the address register keeps its register.
  if (First + 1 < MI.getNumOperands() && MI.getOperand(First + 1).isReg() &&
      MI.getOperand(First + 1).getReg() == VGPU::HW_A0)
    return;
  const TargetRegisterClass *RC0 = classOf(MI.getOperand(First).getReg());
  MVT VT = *TRI->legalclasstypes_begin(*RC0);
  bool Float = VT == MVT::f32 || VT == MVT::f16;
  bool Half = VGPUInstrInfo::isHalfPrecision(MI, Src);
  unsigned MovOpc = Float ? (Half ? VGPU::HFMOVrr : VGPU::FMOVrr)
                          : (Half ? VGPU::HIMOVrr : VGPU::IMOVrr);
  const TargetRegisterClass *K =
      Half ? &VGPU::HalfRCRegClass : &VGPU::FullRCRegClass;
  MachineBasicBlock *CopyBlock = copyBlockFor(MI);
  VGPU_ASSERT(CopyBlock, "no block to hold a source copy");
  std::optional<MachineDominatorTree> DT;
  for (unsigned J = First; J < End; ++J) {
    MachineOperand &MO = MI.getOperand(J);
    if (!MO.isReg() || !MO.getReg() || MO.isDef())
      continue;
    Register Rj = MO.getReg();
    const TargetRegisterClass *RCj = classOf(Rj);
    if (!VGPURegisterInfo::isConstRegClass(RCj) &&
        !VGPURegisterInfo::isUniformGPRClass(RCj))
      continue;
    // An existing copy serves only where it dominates this reader.
    auto It = CopyMap.find({Rj, K});
    if (It != CopyMap.end()) {
      MachineInstr *Def = MRI->getVRegDef(It->second);
      VGPU_ASSERT(Def, "a recorded source copy without definition");
      if (!DT)
        DT.emplace(*MF);
      if (Def != &MI && DT->dominates(Def, &MI)) {
        MO.setReg(It->second);
        continue;
      }
    }
    // A new copy: after the definition when that lies in an ordinary block
    // or in the copy block, else at the top of the copy block.
    MachineInstr *RDef = Rj.isVirtual() ? MRI->getVRegDef(Rj) : nullptr;
    MachineBasicBlock *At = CopyBlock;
    MachineBasicBlock::iterator I = At->getFirstNonPHI();
    if (RDef && (RDef->getParent() == CopyBlock ||
                 (RDef->getParent() != &MF->front() &&
                  !PreambleBlocks.count(RDef->getParent())))) {
      At = RDef->getParent();
      I = RDef->isPHI() ? At->getFirstNonPHI() : std::next(RDef->getIterator());
    }
    while (I != At->end() && isPrologueInstr(*I))
      ++I;
    if (I == At->end())
      I = At->getFirstTerminator();
    DebugLoc DL = I != At->end() ? I->getDebugLoc() : MI.getDebugLoc();
    Register T = MRI->createVirtualRegister(K);
    BuildMI(*At, I, DL, TII->get(MovOpc), T).addReg(Rj).addImm(1);
    MO.setReg(T);
    CopyMap[{Rj, K}] = T;
    CopyMap[{T, K}] = T;
    ++getPeepholeCounts().LegalisationCopies;
  }
}
