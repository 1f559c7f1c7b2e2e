//===- VGPURegisterUtils.cpp - Register runs, overlaps, blocks, classes ---===//
//
// The small register utilities of the allocators and the block queries of
// the encoder and the passes around the shader-phase instructions.
//
//===----------------------------------------------------------------------===//

#include "VGPURegisterInfo.h"
#include "VGPUSHPEReach.h"
#include "VGPUTargetMachine.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

namespace {

// A run's hint word holds the registers still to follow in bits 0 to 7, the position in bits 8 to
// 15 and the kind in bits 16 to 19. A run of length 3 and kind 2 gives 0x20002, 0x20101 and
// 0x20200. Each field is masked, so runs of up to 256 registers keep exact counts.
uint32_t runWord(unsigned Remaining, unsigned Pos, unsigned Kind) {
  return (Remaining & 0xFF) | (Pos & 0xFF) << 8 | (Kind & 0xF) << 16;
}

void checkRun(const MachineFunction &MF, Register First, unsigned Length) {
  VGPU_ASSERT(First.isVirtual(), "register run of a physical register");
  // The sum is taken in 64 bits so that a large length cannot wrap around and pass the check.
  VGPU_ASSERT(First.virtRegIndex() + uint64_t(Length) <= MF.getRegInfo().getNumVirtRegs(),
              "register run beyond the virtual registers");
}

} // namespace

void VGPUTargetMachine::assignVRegRun(MachineFunction &MF, Register First, uint32_t Class,
                                      unsigned Length, unsigned Kind) {
  if (!Length)
    return;
  checkRun(MF, First, Length);
  // Only the first register's hint is looked at. Kind 2 to 5 there leaves the whole range as it
  // was, so a second assignment does not overwrite the first.
  uint32_t Old = getRegHint(MF, First).Kind;
  if (Old >= 2 && Old <= 5)
    return; // already a run
  for (unsigned I = 0; I < Length; ++I)
    setRegHint(MF, Register::index2VirtReg(First.virtRegIndex() + I),
               {Class, runWord(Length - 1 - I, I, Kind)});
}

// Resets the hint of every register in the range, whatever kind it holds. A length of zero does
// nothing, and First is then not checked.
void VGPUTargetMachine::clearVRegRun(MachineFunction &MF, Register First, unsigned Length) {
  if (!Length)
    return;
  checkRun(MF, First, Length);
  for (unsigned I = 0; I < Length; ++I)
    setRegHint(MF, Register::index2VirtReg(First.virtRegIndex() + I), {});
}

// Returns false only when From has kind 1. Kind 0 means there is nothing to copy and counts as
// success.
bool VGPUTargetMachine::copyVRegRunHint(Register From, Register To, MachineFunction &MF) {
  VGPURegHint H = getRegHint(MF, From);
  if (H.Kind <= 1)
    return H.Kind == 0;
  uint32_t T = getRegHint(MF, To).Kind;
  // Only a target of kind 0 or 6 takes the hint. Any other target keeps its own, and the result is
  // still true.
  if (T == 0 || T == 6)
    setRegHint(MF, To, H);
  return true;
}

// Rebuilds the run from one member's hint word and drops it if no member has an explicit use
// outside debug instructions. With Reg at index 12, position 2 and one register remaining, the run
// is 10 to 13.
bool VGPUTargetMachine::releaseDeadVRegRun(uint32_t HintWord, Register Reg,
                                           MachineFunction &MF) {
  VGPU_ASSERT(Reg.isVirtual(), "register run of a physical register");
  unsigned Remaining = HintWord & 0xFF, Pos = (HintWord >> 8) & 0xFF;
  unsigned Index = Reg.virtRegIndex();
  // Keeps the subtraction below from wrapping to a huge register index.
  VGPU_ASSERT(Pos <= Index, "register run before the first virtual register");
  Register First = Register::index2VirtReg(Index - Pos);
  checkRun(MF, First, Pos + Remaining + 1);
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  for (unsigned I = 0; I <= Pos + Remaining; ++I)
    for (const MachineOperand &MO :
         MRI.use_nodbg_operands(Register::index2VirtReg(First.virtRegIndex() + I)))
      if (!MO.isImplicit())
        return false;
  // This is the register whose hint assignVRegRun tests before it sets up a run.
  setRegHint(MF, First, {});
  return true;
}

// Appends to List without clearing it. The cross-file choice, which getOverlapListWithSelf takes
// from its caller, comes from PreallocState here.
void VGPUTargetMachine::getOverlapList(uint32_t Reg, SmallVectorImpl<uint16_t> &List) const {
  SmallVector<unsigned, 8> Regs;
  VGPURegisterInfo::getOverlappingRegs(Regs, Subtarget, Reg,
                                       PreallocState == 2);
  for (unsigned R : Regs)
    List.push_back(uint16_t(R));
}

void VGPUTargetMachine::getOverlapListWithSelf(SmallVectorImpl<uint16_t> &List, uint32_t Reg,
                                               bool CrossFile) const {
  List.push_back(uint16_t(Reg));
  SmallVector<unsigned, 8> Regs;
  VGPURegisterInfo::getOverlappingRegs(Regs, Subtarget, Reg, CrossFile);
  // Reg already stands first in the list, so it is skipped here and appears once even if the query
  // returns it.
  for (unsigned R : Regs)
    if (R != Reg)
      List.push_back(uint16_t(R));
}

namespace {

bool holds(const MachineBasicBlock &MBB, unsigned Opc) {
  for (const MachineInstr &MI : MBB)
    if (MI.getOpcode() == Opc)
      return true;
  return false;
}

} // namespace

// The last block that holds SHPE.
MachineBasicBlock *VGPUTargetMachine::findSHPEBlock(MachineFunction &MF) {
  MachineBasicBlock *Last = nullptr;
  // Blocks are visited in layout order, so a later match replaces an earlier one. The result is
  // null when no block matches.
  for (MachineBasicBlock &MBB : MF)
    if (holds(MBB, VGPU::SHPE))
      Last = &MBB;
  return Last;
}

// Falls back to the entry block when no block holds SHPE, and to null for a function without
// blocks.
MachineBasicBlock *VGPUTargetMachine::findSHPESuccessor(MachineFunction &MF) {
  MachineBasicBlock *B = findSHPEBlock(MF);
  if (!B)
    return MF.empty() ? nullptr : &MF.front();
  VGPU_ASSERT(B->succ_size() == 1, "shader-phase end block without a single successor");
  return *B->succ_begin();
}

// Walks predecessors backwards from each block that holds SHPE. Those blocks are in the result
// themselves, and earlier contents of Out are dropped.
void llvm::findBlocksReachingSHPE(
    const MachineFunction &MF, SmallPtrSetImpl<const MachineBasicBlock *> &Out) {
  Out.clear();
  SmallVector<const MachineBasicBlock *, 16> Work;
  for (const MachineBasicBlock &MBB : MF)
    if (holds(MBB, VGPU::SHPE) && Out.insert(&MBB).second)
      Work.push_back(&MBB);
  while (!Work.empty()) {
    const MachineBasicBlock *B = Work.pop_back_val();
    // A block is queued only when it is newly inserted, so loops in the control flow end.
    for (const MachineBasicBlock *P : B->predecessors())
      if (Out.insert(P).second)
        Work.push_back(P);
  }
}

bool VGPUTargetMachine::hasEndInstr(const MachineBasicBlock &MBB) {
  return holds(MBB, VGPU::END);
}

bool VGPUTargetMachine::isGPROrByteClass(const TargetRegisterClass *RC) {
  return VGPURegisterInfo::isGPRClass(RC) || RC == &VGPU::ByteRCRegClass;
}

bool VGPUTargetMachine::isHalfClassB(const TargetRegisterClass *RC) {
  return RC == &VGPU::HalfFRCRegClass;
}

uint32_t VGPUTargetMachine::getClassRegister(const TargetRegisterClass *RC, unsigned Index) {
  // The two CC classes are numbered from fixed slot bases and skip the bounds check below. Other
  // classes go through their register list and toArchReg.
  if (RC == &VGPU::FullCCRegClass)
    return VGPURegisterInfo::FullSlotBase + Index;
  if (RC == &VGPU::HalfCCRegClass)
    return VGPURegisterInfo::HalfSlotBase + Index;
  VGPU_ASSERT(Index < RC->getNumRegs(), "register index beyond its class");
  return VGPURegisterInfo::toArchReg(MCRegister(RC->getRegister(Index)));
}

unsigned VGPUTargetMachine::getFullClassRegisterCount() {
  return VGPU::FullRCRegClass.getNumRegs();
}

// The listed classes write a single component, hence mask 1. Any other class gets all four
// component bits.
unsigned VGPUTargetMachine::getClassWriteMask(const TargetRegisterClass *RC) {
  if (RC == &VGPU::HalfFRCRegClass || RC == &VGPU::HalfRCRegClass ||
      RC == &VGPU::HalfCCRegClass || RC == &VGPU::FullCCRegClass ||
      RC == &VGPU::FullRCRegClass || RC == &VGPU::FullFRCRegClass)
    return 1;
  return 15;
}

unsigned VGPUTargetMachine::getComponentMaskBit(unsigned Index) {
  // The write-mask bit of component x, y, z or w of two consecutive registers.
  static const unsigned Bits[8] = {1, 2, 4, 8, 1, 2, 4, 8};
  // Index 6 is z of the second register and gives 4. An index of 8 or more gives an empty mask.
  return Index < 8 ? Bits[Index] : 0;
}
