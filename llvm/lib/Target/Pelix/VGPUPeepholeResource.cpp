//===- VGPUPeepholeResource.cpp - Resource descriptors and HW_A1 ----------===//
//
// Texture descriptor offsets moved into HW_A1, descriptor indices too large
// for the immediate form moved into registers (the register-descriptor
// opcode), and gradient samples rewritten into their A1 forms.
//
//===----------------------------------------------------------------------===//

#include "VGPUPeepholeOptimizer.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

#include <mutex>

using namespace llvm;

namespace {

// Rewrites instructions that hold a resource index or offset as an immediate into forms that read
// it from registers or HW_A1. A table built once from opcode names gives each immediate form its
// register partner; convertResourceDescriptorForm looks the partner up, has a materialize helper
// load the registers, and replaces the instruction. That method and moveTexResourceOffsetToA1 edit
// the block at once and return in Out where to go on. convertGradientSampleToA1 instead queues its
// new instructions and the erase for applyPendingChanges, though it renames some definitions
// immediately. Every check that can refuse comes before the first change, so a false result leaves
// the code as it was.
struct FormRule {
  const char *Pattern;
  unsigned K;
  bool Sampler, KeepOld;
};

// Immediate-descriptor forms by name; the partner ends in "r" where the
// immediate form ends in "i".
const FormRule FormRules[] = {
    {"[FHIU]GATHER4[ABGR]i", 3, true, false},
    {"[FIU]ISAM[LM]?i", 3, true, false},
    {"[FIU]SAM[BL]?i", 3, true, false},
    {"[FIU]SAMG[PQ]i", 4, true, false},
    {"[FIU]SAMG[PQ]A1i", 11, true, false},
    {"GETLODi", 3, true, false},
    {"(HF|F|I|U)LDIBAi", 3, false, false},
    {"(HF|F|I|U)STIBAi", 3, false, false},
    {"GETINFOi", 2, false, true},
    {"LDCA[ir]i", 2, false, false},
    {"LDCK(4|128|256)?[ir]i", 2, false, false},
};

// K is not an operand index: convertResourceOpcode adds it to the instruction's resource operand
// kind to get a distance back from the last explicit operand.
struct FormEntry {
  unsigned Partner, K;
  bool Sampler, KeepOld;
};

// Calls Each with every name pattern P matches, after the characters
// already in Name. P holds literal characters, classes ([FIU]) and groups
// of literals ((HF|F)), each of which a '?' may make optional.
void expandPattern(StringRef P, std::string &Name,
                   function_ref<void(StringRef)> Each) {
  // The whole pattern is used up, so Name is one finished match. Each gets a view of Name, which
  // changes after the call, so a callback must copy what it keeps.
  if (P.empty())
    return Each(Name);
  SmallVector<StringRef, 4> Alts;
  size_t Len = 1;
  if (P.front() == '[') {
    Len = P.find(']') + 1;
    for (size_t I = 1; I + 1 < Len; ++I)
      Alts.push_back(P.substr(I, 1));
  } else if (P.front() == '(') {
    Len = P.find(')') + 1;
    P.slice(1, Len - 1).split(Alts, '|');
  } else {
    Alts.push_back(P.take_front());
  }
  // Len covers the element just read with its brackets, so a '?' applies to that whole element.
  // For "[FIU]SAM[BL]?i" the recursion yields nine names, among them FSAMi, FSAMBi and FSAMLi. A
  // '[' or '(' needs its closing partner in the pattern.
  bool Optional = P.size() > Len && P[Len] == '?';
  StringRef Rest = P.drop_front(Len + Optional);
  size_t Size = Name.size();
  if (Optional)
    expandPattern(Rest, Name, Each);
  for (StringRef A : Alts) {
    Name.append(A.begin(), A.end());
    expandPattern(Rest, Name, Each);
    // Takes the alternative off again, so the next one starts from the same prefix and the caller
    // gets Name back unchanged.
    Name.resize(Size);
  }
}

// An opcode takes the first rule whose pattern names it.
const DenseMap<unsigned, FormEntry> &formTable() {
  static DenseMap<unsigned, FormEntry> Map;
  static std::once_flag Once;
  // The map is filled under the once flag and only read afterwards, so functions compiling on
  // several threads can share it.
  std::call_once(Once, [] {
    DenseSet<unsigned> Ruled;
    for (const FormRule &R : FormRules) {
      std::string Name;
      expandPattern(R.Pattern, Name, [&](StringRef N) {
        unsigned Op = VGPUInstrInfo::findOpcodeByName(N);
        // A zero opcode means that no instruction has this name. The opcode is claimed before its
        // partner is looked up, so one without a partner stays out of the map and no later rule
        // can add it.
        if (!Op || !Ruled.insert(Op).second)
          return;
        std::string P = N.str();
        // Only the last letter changes: LDCAii becomes LDCAir and LDCAri becomes LDCArr, so an
        // earlier 'i' or 'r' keeps its meaning.
        P.back() = 'r';
        if (unsigned T = VGPUInstrInfo::findOpcodeByName(P))
          Map[Op] = {T, R.K, R.Sampler, R.KeepOld};
      });
    }
  });
  return Map;
}

int64_t immOr(const MachineOperand *MO, int64_t Default) {
  return MO && MO->isImm() ? MO->getImm() : Default;
}

MachineOperand *modeOperand(MachineInstr &I) {
  return const_cast<MachineOperand *>(VGPUInstrInfo::getOperandBeforeFlags(I));
}

} // namespace

// An opcode without a partner leaves Opcode at -1, which the caller tests. P counts back from the
// last explicit operand, with 0 being that operand itself.
VGPUPeepholeOptimizer::ResourceForm
VGPUPeepholeOptimizer::convertResourceOpcode(const MachineInstr &I) {
  ResourceForm F;
  auto It = formTable().find(I.getOpcode());
  if (It == formTable().end())
    return F;
  F.Opcode = int(It->second.Partner);
  F.P = VGPUInstrInfo::getResourceOperandKind(I) + It->second.K;
  F.SamplerFlag = It->second.Sampler;
  F.KeepOld = It->second.KeepOld;
  return F;
}

bool VGPUPeepholeOptimizer::moveTexResourceOffsetToA1(Pos P, Pos &Out) {
  MachineInstr &I = *P;
  if (!VGPUInstrInfo::isTargetOpcode(I.getOpcode()) ||
      !VGPUInstrInfo::usesResourceDescriptor(I) ||
      VGPUInstrInfo::getInstrCategory(I) != 5)
    return false;
  // Both operands must be immediates and must differ; equal values leave the instruction alone.
  const MachineOperand *D4 = VGPUInstrInfo::getFourthFromLastOperand(I);
  const MachineOperand *D3 = VGPUInstrInfo::getThirdFromLastOperand(I);
  if (!D4 || !D3 || !D4->isImm() || !D3->isImm() || D4->getImm() == D3->getImm())
    return false;
  MachineOperand *Mode = modeOperand(I);
  if (!Mode || !Mode->isImm())
    return false;
  int64_t Offset = D3->getImm();
  MachineBasicBlock &B = *I.getParent();
  if (isMk4OrLater()) {
    const MachineOperand *T = VGPUInstrInfo::getTexResourceOperand1(I);
    VGPU_ASSERT(T, "a texture instruction without its texture operand");
    // On this path an immediate texture operand is folded into the offset in units of 8: texture 2
    // with offset 3 writes 19 to HW_A1. A texture operand in a register adds nothing here.
    if (T->isImm())
      Offset += 8 * T->getImm();
    BuildMI(B, I, I.getDebugLoc(), TII->get(VGPU::IMOVA1i), VGPU::HW_A1)
        .addImm(Offset)
        .addImm(0);
  } else {
    // This path loads HW_A1 through a half register, and the offset is the third-from-last operand
    // alone, without the texture index.
    Register H = MRI->createVirtualRegister(&VGPU::HalfRCRegClass);
    BuildMI(B, I, I.getDebugLoc(), TII->get(VGPU::HIMOVri), H).addImm(Offset).addImm(0);
    BuildMI(B, I, I.getDebugLoc(), TII->get(VGPU::IMOVA1r), VGPU::HW_A1)
        .addReg(H)
        .addImm(0);
  }
  int64_t M = Mode->getImm();
  // Mode 6 becomes 7. Mode 5 becomes 1 on Mk4 and later and 3 before that; any other mode becomes
  // 3.
  Mode->setImm(M == 6 ? 7 : M == 5 ? (isMk4OrLater() ? 1 : 3) : 3);
  // The marker after the sample carries the kill of HW_A1, so the value written above stays live
  // across the sample.
  MachineInstr *E = BuildMI(B, std::next(P), I.getDebugLoc(),
                            TII->get(VGPU::EXTENDREGUSE))
                        .addReg(VGPU::HW_A1, RegState::Kill)
                        .addImm(0);
  // Out lies past the marker. The two compared immediates are unchanged, so the same sample would
  // match again if it were visited again.
  Out = std::next(E->getIterator());
  ++getPeepholeCounts().TexA1Offsets;
  return true;
}

bool VGPUPeepholeOptimizer::materializeTexDescriptor(MachineInstr &I,
                                                     bool SamplerFlag,
                                                     Register &Out) {
  const MachineOperand *TO = VGPUInstrInfo::getTexResourceOperand1(I);
  const MachineOperand *SO = VGPUInstrInfo::getTexResourceOperand0(I);
  if (!TO && !SO)
    return false;
  if ((TO && !TO->isImm()) || (SO && !SO->isImm()))
    return false;
  // A missing operand counts as 0 and therefore fits. One index over its limit is enough to move
  // both: before Mk4, texture 1023 with sampler 255 stays, while texture 1024 with sampler 0 goes
  // to registers.
  int64_t T = immOr(TO, 0), S = immOr(SO, 0);
  int64_t TLimit = isMk4OrLater() ? 16 : 1024, SLimit = isMk4OrLater() ? 16 : 256;
  if (T < TLimit && S < SLimit)
    return false;
  Register R = MRI->createVirtualRegister(&VGPU::FullRCRegClass);
  Register R1 = MRI->createVirtualRegister(&VGPU::FullRCRegClass);
  VGPU_ASSERT(R1.id() == R.id() + 1, "descriptor registers not consecutive");
  // The pair is assigned as one run of two. Only the first register is returned, and the caller
  // reaches the second as R.id() + 1, so nothing may create a virtual register between these two.
  TM->assignVRegRun(*MF, R, 3, 2, 0);
  MachineBasicBlock &B = *I.getParent();
  BuildMI(B, I, I.getDebugLoc(), TII->get(VGPU::IMOVri), R).addImm(T).addImm(0);
  // Without the sampler flag the second register repeats the texture index, so both are always
  // defined.
  BuildMI(B, I, I.getDebugLoc(), TII->get(VGPU::IMOVri), R1)
      .addImm(SamplerFlag ? S : T)
      .addImm(0);
  Out = R;
  return true;
}

bool VGPUPeepholeOptimizer::materializeMemDescriptor(MachineInstr &I, unsigned P,
                                                     Register &Out) {
  // Computed as signed so that a P beyond the operand list gives a negative index and is refused.
  // With 10 operands and P 3 this is operand 6; an immediate of 255 stays and 256 is moved.
  int Idx = int(I.getNumExplicitOperands()) - 1 - int(P);
  if (Idx < 0 || !I.getOperand(Idx).isImm() || I.getOperand(Idx).getImm() < 256)
    return false;
  Register R = MRI->createVirtualRegister(&VGPU::FullRCRegClass);
  BuildMI(*I.getParent(), I, I.getDebugLoc(), TII->get(VGPU::IMOVri), R)
      .addImm(I.getOperand(Idx).getImm())
      .addImm(0);
  Out = R;
  return true;
}

bool VGPUPeepholeOptimizer::convertResourceDescriptorForm(Pos P, Pos &Out) {
  MachineInstr &I = *P;
  if (!VGPUInstrInfo::isTargetOpcode(I.getOpcode()) ||
      !VGPUInstrInfo::usesResourceDescriptor(I))
    return false;
  ResourceForm F = convertResourceOpcode(I);
  if (F.Opcode < 0)
    return false;
  MachineOperand *Mode = modeOperand(I);
  if (!Mode || !Mode->isImm())
    return false;
  bool Tex = VGPUInstrInfo::getInstrCategory(I) == 5;
  unsigned N = I.getNumExplicitOperands();
  // Keeps N - 1 - F.P below from wrapping around, as both are unsigned.
  if (F.P + 1 > N)
    return false;
  Register R;
  if (Tex) {
    int64_t M = Mode->getImm();
    // Mode 7 is accepted only before Mk4, so a sample there whose offset already went to HW_A1 can
    // still take a register descriptor.
    if (!(M == 6 || (M == 7 && !isMk4OrLater())))
      return false;
    if (!materializeTexDescriptor(I, F.SamplerFlag, R))
      return false;
  } else {
    if (Mode->getImm() != 4 || !materializeMemDescriptor(I, F.P, R))
      return false;
  }
  MachineInstrBuilder B = BuildMI(*I.getParent(), I, I.getDebugLoc(),
                                  TII->get(unsigned(F.Opcode)));
  // With 12 operands and P 4, the first descriptor register goes to position 7 and, for a texture,
  // the second to position 8.
  unsigned At = N - 1 - F.P, At1 = N - F.P;
  for (unsigned K = 0; K < N; ++K) {
    MachineOperand MO = I.getOperand(K);
    if (K == At) {
      // Forms with KeepOld take the register in addition to the immediate, so their new
      // instruction has one operand more.
      if (F.KeepOld)
        B.add(MO);
      B.addReg(R);
      continue;
    }
    if (Tex && K == At1) {
      B.addReg(Register(R.id() + 1));
      continue;
    }
    if (MO.isReg())
      MO.setIsKill(false);
    B.add(MO);
  }
  MachineInstr &NI = *B;
  // Looked up again on the new instruction, because a kept immediate shifts the operands after it.
  MachineOperand *NM = modeOperand(NI);
  VGPU_ASSERT(NM && NM->isImm(), "a register form without its resource mode");
  if (Tex) {
    VGPU_ASSERT(NM->getImm() == 6 || NM->getImm() == 7,
                "a texture resource mode other than 6 or 7");
    NM->setImm(NM->getImm() == 6 ? 5 : 1);
  } else {
    NM->setImm(5);
  }
  I.eraseFromParent();
  Out = std::next(NI.getIterator());
  ++getPeepholeCounts().DescriptorForms;
  return true;
}

// A result of 0 can mean either no immediate or an immediate of zero; convertGradientSampleToA1
// refuses the sample in both cases.
uint64_t VGPUPeepholeOptimizer::getTexFlagsImm(const MachineInstr &I) {
  if (VGPUInstrInfo::getInstrCategory(I) != 5)
    return 0;
  int Idx = VGPUInstrInfo::getOperandBeforeResourcesIndex(I);
  return Idx >= 0 && unsigned(Idx) < I.getNumExplicitOperands() &&
                 I.getOperand(Idx).isImm()
             ? uint64_t(I.getOperand(Idx).getImm())
             : 0;
}

bool VGPUPeepholeOptimizer::convertGradientSampleToA1(Pos P) {
  MachineInstr &I = *P;
  unsigned Opc = I.getOpcode();
  bool GP;
  char T;
  switch (Opc) {
  case VGPU::FSAMGPi: case VGPU::FSAMGPr: GP = true; T = 'F'; break;
  case VGPU::FSAMGQi: case VGPU::FSAMGQr: GP = false; T = 'F'; break;
  case VGPU::ISAMGPi: case VGPU::ISAMGPr: GP = true; T = 'I'; break;
  case VGPU::ISAMGQi: case VGPU::ISAMGQr: GP = false; T = 'I'; break;
  case VGPU::USAMGPi: case VGPU::USAMGPr: GP = true; T = 'U'; break;
  case VGPU::USAMGQi: case VGPU::USAMGQr: GP = false; T = 'U'; break;
  default:
    return false;
  }
  (void)T;
  const MachineOperand *Mode = VGPUInstrInfo::getOperandBeforeFlags(I);
  // Modes 3 and 7 are among those set by moveTexResourceOffsetToA1 once it has written HW_A1, the
  // register this rewrite needs for itself.
  if (!Mode || !Mode->isImm() || Mode->getImm() == 3 || Mode->getImm() == 7)
    return false;
  // Result types 6 and 7 have no A1 form: the sample stays.
  unsigned RT = VGPUInstrInfo::getTexResultType(I);
  // The family letter follows the result type, not the opcode: type 4 with a GP opcode and an
  // immediate operand 18 gives ISAMGPA1i. The count check makes operands 0 to 20 exist, which the
  // fixed indices below rely on.
  const char *Fam = RT <= 1 ? "F" : RT <= 3 ? "U" : RT <= 5 ? "I" : nullptr;
  if (!Fam || I.getNumExplicitOperands() <= 20)
    return false;
  std::string Name = std::string(Fam) + (GP ? "SAMGPA1" : "SAMGQA1") +
                     (I.getOperand(18).isImm() ? "i" : "r");
  unsigned NOpc = VGPUInstrInfo::findOpcodeByName(Name);
  if (!NOpc)
    return false;
  uint64_t Flags = getTexFlagsImm(I);
  // G is the number of registers per gradient direction. A bit among 5 and 6 gives 3 and wins over
  // bits 7 and 8, which give 2: flags 0x20 mean 3 and 0x80 mean 2.
  unsigned G = (Flags >> 5 & 3) ? 3 : (Flags >> 7 & 3) ? 2 : 0;
  if (!G)
    return false;
  // Four leading registers and two directions of G: operands 4 to 13 for G 3, or 4 to 11 for G 2.
  // All are checked before any register is made, since the next loop renames definitions and
  // cannot back out.
  unsigned Count = 4 + 2 * G;
  for (unsigned K = 4; K < 4 + Count; ++K) {
    const MachineOperand &MO = I.getOperand(K);
    if (!MO.isReg() || !MO.getReg().isVirtual() || !MRI->getVRegDef(MO.getReg()))
      return false;
  }
  SmallVector<Register, 10> New;
  SmallVector<MachineInstr *, 16> Created;
  for (unsigned K = 4; K < 4 + Count; ++K) {
    Register Old = I.getOperand(K).getReg();
    Register R = MRI->createVirtualRegister(MRI->getRegClass(Old));
    VGPU_ASSERT(New.empty() || R.id() == New.back().id() + 1,
                "gradient registers not consecutive");
    New.push_back(R);
    MachineInstr *D = MRI->getVRegDef(Old);
    if (MRI->hasOneNonDBGUse(Old) && D->getNumExplicitDefs() == 1 &&
        D->getOperand(0).isReg() && D->getOperand(0).getReg() == Old) {
      D->getOperand(0).setReg(R);
      continue;
    }
    bool Half = VGPURegisterInfo::isHalfPrecisionRC(MRI->getRegClass(Old));
    MachineInstr *M = MF->CreateMachineInstr(
        TII->get(Half ? VGPU::HIMOVrr : VGPU::IMOVrr), I.getDebugLoc());
    MachineInstrBuilder(*MF, M).addReg(R, RegState::Define).addReg(Old).addImm(1);
    Created.push_back(M);
  }
  // Three separate runs, starting at New[0], New[4] and New[4 + G]: at 0, 4 and 7 for G 3, or at
  // 0, 4 and 6 for G 2.
  TM->assignVRegRun(*MF, New[0], 3, 4, 0);
  TM->assignVRegRun(*MF, New[4], 3, G, 0);
  TM->assignVRegRun(*MF, New[4 + G], 3, G, 0);
  Register H = MRI->createVirtualRegister(&VGPU::HalfRCRegClass);
  // H carries no value; the definition exists so that the operand of IFAKEMOVA1 is not read
  // undefined.
  MachineInstr *Imp =
      MF->CreateMachineInstr(TII->get(TargetOpcode::IMPLICIT_DEF), I.getDebugLoc());
  MachineInstrBuilder(*MF, Imp).addReg(H, RegState::Define);
  Created.push_back(Imp);
  // Names the first register of each direction's run and defines HW_A1, which ties the gradients
  // to the sample that reads HW_A1 below.
  MachineInstr *Fake = MF->CreateMachineInstr(TII->get(VGPU::IFAKEMOVA1), I.getDebugLoc());
  MachineInstrBuilder(*MF, Fake)
      .addReg(VGPU::HW_A1, RegState::Define)
      .addReg(New[4])
      .addReg(New[4 + G])
      .addReg(H)
      .addImm(0);
  Created.push_back(Fake);
  MachineInstr *S = MF->CreateMachineInstr(TII->get(NOpc), I.getDebugLoc());
  MachineInstrBuilder SB(*MF, S);
  auto Copy = [&](const MachineOperand &MO) {
    MachineOperand C = MO;
    if (C.isReg())
      C.setIsKill(false);
    S->addOperand(*MF, C);
  };
  for (unsigned K = 0; K < 4; ++K)
    Copy(I.getOperand(K));
  for (unsigned K = 0; K < 4; ++K)
    SB.addReg(New[K]);
  // The old gradient operands are left out here and come back after this group, in their new
  // registers.
  for (unsigned K = 14; K < 20; ++K)
    Copy(I.getOperand(K));
  for (unsigned Dir = 0; Dir < 2; ++Dir) {
    for (unsigned K = 0; K < G; ++K)
      SB.addReg(New[4 + Dir * G + K]);
    // Pads a two-register direction to three operands, so the layout is the same for either G. The
    // new sample always has one operand more than I, namely HW_A1.
    if (G == 2)
      SB.addReg(VGPU::HW_NULL0, RegState::Undef);
  }
  SB.addReg(VGPU::HW_A1);
  for (unsigned K = 20; K < I.getNumExplicitOperands(); ++K)
    Copy(I.getOperand(K));
  Created.push_back(S);
  // Commits go last pair first, each right before I: queued in reverse,
  // the instructions land in creation order.
  for (auto It = Created.rbegin(); It != Created.rend(); ++It)
    PendingInsert.push_back({&I, *It});
  PendingErase.push_back(&I);
  ++getPeepholeCounts().GradientA1Samples;
  return true;
}
