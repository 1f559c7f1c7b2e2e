//===- VGPUPreEmitWorkarounds.cpp - Chip workaround rewrites --------------===//

#include "VGPUPreEmit.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"
#include "llvm/VGPU/VGPUTriple.h"

using namespace llvm;

static bool hasFeature1(const VGPUSubtarget &ST, unsigned Bit) {
  const vgpu::VGPUTargetFeatures &F = ST.getVGPUTriple().getGPUFeatures();
  return F.hasTable() && F.hasFlag1(Bit);
}

// The instruction after MI, or the first of the next non-empty block.
static MachineInstr *nextInstr(MachineInstr &MI) {
  auto It = std::next(MI.getIterator());
  if (It != MI.getParent()->end())
    return &*It;
  MachineFunction &MF = *MI.getMF();
  for (auto B = std::next(MI.getParent()->getIterator()); B != MF.end(); ++B)
    if (!B->empty())
      return &B->front();
  return nullptr;
}

// Sources that an address-register form can replace, by sub-opcode.
static bool isALU2RelativeSrc(const MachineInstr &MI, unsigned Src) {
  static const unsigned Subs[] = {0,  1,  2,  3,  5,  7,  16, 17, 20, 21, 22,
                                  23, 24, 25, 33, 34, 48, 49, 54, 55};
  return Src <= 1 && is_contained(Subs, VGPUInstrInfo::getHwSubOpcode(MI));
}
static bool isALU3RelativeSrc(const MachineInstr &MI, unsigned Src) {
  unsigned Sub = VGPUInstrInfo::getHwSubOpcode(MI);
  return (Src == 0 || Src == 2) && ((Sub >= 4 && Sub <= 13) || Sub == 29);
}

static uint64_t flagsOf(const MachineInstr &MI) {
  if (MI.getOpcode() == VGPU::NOP)
    return uint64_t(MI.getOperand(1).getImm());
  return VGPUInstrInfo::hasInstrFlagsOperand(MI) ? VGPUInstrInfo::getInstrFlagsImm(MI)
                                                 : 0;
}

bool VGPUPreEmit::buildGetOneLoop(MachineInstr &I, MachineBasicBlock *&TailOut) {
  MachineBasicBlock *B = I.getParent();
  MachineFunction &Fn = *B->getParent();
  auto mk = [&](MachineBasicBlock *After) {
    MachineBasicBlock *N = Fn.CreateMachineBasicBlock(B->getBasicBlock());
    Fn.insert(std::next(After->getIterator()), N);
    return N;
  };
  MachineBasicBlock *Head = mk(B);
  MachineBasicBlock *Body = mk(Head);
  MachineBasicBlock *Wait = mk(Body);
  MachineBasicBlock *Tail = mk(Wait);
  Tail->splice(Tail->end(), B, std::next(I.getIterator()), B->end());
  Tail->transferSuccessorsAndUpdatePHIs(B);
  Body->splice(Body->end(), B, I.getIterator());
  B->addSuccessor(Head);
  Head->addSuccessor(Body);
  Head->addSuccessor(Wait);
  Body->addSuccessor(Tail);
  Wait->addSuccessor(Head);
  DebugLoc DL = I.getDebugLoc();
  BuildMI(Head, DL, TII->get(VGPU::GETONE)).addMBB(Wait).addImm(1);
  BuildMI(Body, DL, TII->get(VGPU::JUMP)).addMBB(Tail).addImm(1);
  BuildMI(Wait, DL, TII->get(VGPU::JUMP)).addMBB(Head).addImm(1);
  // Branches of B that went to its old successors now leave from Tail; B
  // falls through into Head.
  if (TM->getModuleResumeCount() < 64) {
    TM->raiseModuleResumeCount(64);
    TM->setFunctionAttr(&MF->getFunction(), 2, 64);
  }
  TailOut = Tail;
  return true;
}

bool VGPUPreEmit::rewriteRepeat(MachineInstr &I, bool AddrRegRepeat, bool Large,
                                bool &Prepared) {
  unsigned Cat = VGPUInstrInfo::getInstrCategory(I);
  unsigned N = Cat >= 1 && Cat <= 3 ? VGPUInstrInfo::getRepeatCount(I) : 0;
  if (!N)
    return false;
  unsigned Opc = I.getOpcode();
  static const unsigned AForms[] = {VGPU::FCMPv16rr, VGPU::FMAD16rrr,  VGPU::HFADDrr,
                                    VGPU::HFMAXri,   VGPU::HFMAXrr,    VGPU::HFMINrr,
                                    VGPU::HFMOVrr,   VGPU::HFMULrr,    VGPU::HISELECTrrr};
  unsigned Last = I.getNumExplicitOperands() - 1;
  if (Large && !VGPUInstrInfo::usesAddressRegister(I) && is_contained(AForms, Opc) &&
      I.getNumExplicitOperands() >= 3) {
    int Chosen = -1;
    unsigned Consts = 0, Imms = 0;
    for (unsigned Op = 1; Op < Last; ++Op) {
      const MachineOperand &MO = I.getOperand(Op);
      unsigned S = Op - 1;
      if (MO.isReg()) {
        uint32_t A = VGPURegisterInfo::toArchReg(MO.getReg().asMCReg());
        if ((A >> 29) == 1) {
          ++Consts;
          continue;
        }
        const TargetRegisterClass *RC = VGPURegisterInfo::getPhysRegClass(A);
        if (VGPURegisterInfo::isGPRClass(RC) && !VGPURegisterInfo::isSGPROrUGPRClass(RC)) {
          bool Capable = Cat == 2 ? isALU2RelativeSrc(I, S) : isALU3RelativeSrc(I, S);
          if (Capable)
            Chosen = int(Op);
        }
      } else {
        ++Imms;
      }
    }
    bool Refuse = Chosen < 0 || (Cat == 3 && (Consts > 1 || Consts + Imms > 2)) ||
                  (Cat == 2 && Consts + Imms > 1);
    unsigned AOpc = Refuse ? 0 : VGPUInstrInfo::getALUVariantOpcode(Opc, unsigned(Chosen - 1), 'a');
    if (!Refuse && AOpc && AOpc != Opc) {
      if (!Prepared) {
        MachineBasicBlock &First = MF->front();
        auto At = First.begin();
        while (At != First.end() && At->getOpcode() == VGPU::ITEX)
          ++At;
        BuildMI(First, At, DebugLoc(), TII->get(VGPU::HIMOVri), VGPU::HW_TREG16)
            .addImm(0)
            .addImm(1);
        BuildMI(First, At, DebugLoc(), TII->get(VGPU::IMOVAr), VGPU::HW_A0)
            .addReg(VGPU::HW_TREG16);
        Prepared = true;
        TM->getObjGenState().AddrRegPrepared = true;
      }
      MachineInstrBuilder B = BuildMI(*I.getParent(), I, I.getDebugLoc(), TII->get(AOpc));
      for (unsigned Op = 0; Op <= unsigned(Chosen); ++Op)
        B.add(I.getOperand(Op));
      B.addReg(VGPU::HW_A0).addImm(0);
      for (unsigned Op = unsigned(Chosen) + 1; Op < I.getNumOperands(); ++Op)
        B.add(I.getOperand(Op));
      I.eraseFromParent();
      return true;
    }
  }
  // Expansion.
  uint64_t Old = VGPUInstrInfo::getInstrFlagsImm(I);
  uint64_t F = Old & ~(Cat == 3 ? uint64_t(0x3F) << 14 : uint64_t(0x1F) << 14);
  MachineInstr *PrevCopy = &I;
  for (unsigned K = 1; K <= N; ++K) {
    MachineInstr *C = MF->CloneMachineInstr(&I);
    I.getParent()->insertAfter(PrevCopy->getIterator(), C);
    MachineOperand &D = C->getOperand(0);
    if (D.isReg())
      D.setReg(MCRegister(D.getReg().id() + K));
    for (unsigned S = 0; S != 3; ++S) {
      if (!((Old >> (17 + S)) & 1))
        continue;
      unsigned Op = 1 + S;
      VGPU_ASSERT(Op < Last, "a stepped source beyond the instruction's operands");
      MachineOperand &MO = C->getOperand(Op);
      if (MO.isReg())
        MO.setReg(MCRegister(MO.getReg().id() + K));
      else if (MO.isImm())
        MO.setImm(MO.getImm() + K);
    }
    VGPUInstrInfo::setInstrFlagsImm(*C, F);
    PrevCopy = C;
  }
  VGPUInstrInfo::setInstrFlagsImm(I, F);
  return true;
}

VGPUPreEmit::ChipRuleInputs
VGPUPreEmit::chipRuleInputs(const VGPUSubtarget &S) const {
  ChipRuleInputs C;
  C.W0 = S.getWorkaroundWord(0);
  C.W1 = S.getWorkaroundWord(1);
  C.Lang = VGPU::getShaderLanguage(*M);
  const Function &Fn = MF->getFunction();
  C.KernelOrMain = (C.W0 & VGPUSubtarget::DuplicateConstStore) &&
                   (vgpu::isKernel(Fn) || Fn.getName() == "main");
  C.Half = (C.Lang == 1 || C.Lang == 7) &&
           (C.W0 & VGPUSubtarget::HalfRepeatRestriction);
  return C;
}

bool VGPUPreEmit::anyChipRule(const VGPUSubtarget &S) const {
  auto [W0, W1, Lang, KernelOrMain, Half] = chipRuleInputs(S);
  const VGPUCompileFlags &CF = TM->getCompileFlags();
  return KernelOrMain || (W0 & VGPUSubtarget::AddrRegOrderCheck) || Half ||
         !hasFeature1(S, 14) || (W1 & VGPUSubtarget::NopAfterPredicateEnd) ||
         (W0 & VGPUSubtarget::NopBetweenLoadAndFlow) ||
         ((W0 & VGPUSubtarget::SerializeTexture) && CF.TextureSerialization &&
          Lang != 1) ||
         (W1 & VGPUSubtarget::SerializeGenericLoad) ||
         (W1 & VGPUSubtarget::WholeCacheOps);
}

bool VGPUPreEmit::applyChipWorkarounds(const VGPUSubtarget &S) {
  TM->getObjGenState().AddrRegPrepared = false;
  auto [W0, W1, Lang, KernelOrMain, Half] = chipRuleInputs(S);
  const VGPUCompileFlags &CF = TM->getCompileFlags();
  const Function &Fn = MF->getFunction();
  HalfRestriction = Half;
  bool WantInit = CF.EntryAddrReg && (W0 & VGPUSubtarget::EntryAddrRegInit);
  bool RepeatSafe = hasFeature1(S, 14);
  bool OrderCheck = W0 & VGPUSubtarget::AddrRegOrderCheck;
  Exits.clear();
  AddrUsers.clear();
  KillList.clear();
  // The size is read by the repeat rewrites alone: a function they cannot
  // meet is not counted.
  bool Large = false;
  if (HalfRestriction || !RepeatSafe) {
    unsigned Count = 0;
    bool AnyIMOVAr = false;
    for (MachineBasicBlock &B : *MF)
      for (MachineInstr &MI : B)
        if (!MI.isBundledWithPred()) {
          ++Count;
          AnyIMOVAr |= MI.getOpcode() == VGPU::IMOVAr;
        }
    Large = Count >= 790 && !AnyIMOVAr;
  }
  bool Changed = false, KillSeen = false, Prepared = false;
  SmallPtrSet<const MachineBasicBlock *, 16> VisitedBlocks;
  MachineBasicBlock *Resume = nullptr;
  // Where no rule applies on this chip, the walk would change and collect
  // nothing.
  bool AnyRule = anyChipRule(S);
  for (auto BI = AnyRule ? MF->begin() : MF->end(); BI != MF->end();
       BI = Resume ? Resume->getIterator() : std::next(BI)) {
    Resume = nullptr;
    MachineBasicBlock &B = *BI;
    if (OrderCheck && B.succ_empty()) {
      for (auto R = B.rbegin(); R != B.rend(); ++R)
        if (!R->isDebugInstr()) {
          Exits.push_back(&*R);
          break;
        }
    }
    if ((W1 & VGPUSubtarget::NopAfterPredicateEnd) && !B.empty())
      VisitedBlocks.insert(&B);
    bool AddrRegRepeat = true;
    for (auto It = B.begin(); It != B.end();) {
      MachineInstr &I = *It;
      ++It;
      if (I.isBundledWithPred() || I.isDebugInstr())
        continue;
      unsigned Opc = I.getOpcode();
      if (KernelOrMain && VGPUInstrInfo::isConstStore(I)) {
        VGPU_ASSERT(TM->getPreambleContinuation(&Fn),
                    "a duplicated constant store without a preamble block");
        MachineInstr *C = MF->CloneMachineInstr(&I);
        B.insert(I.getIterator(), C);
        Changed = true;
      }
      if ((W1 & VGPUSubtarget::NopAfterPredicateEnd) && Opc == VGPU::PREDE) {
        if (MachineInstr *N = nextInstr(I)) {
          uint64_t F = flagsOf(*N);
          if (F & 0x3000) {
            bool Need = (F >> 21) & 1;
            if (!Need && VGPUInstrInfo::isBranchOrJump(*N) && N->getOpcode() != VGPU::SHPS) {
              Need = true;
              if (N->getOpcode() == VGPU::JUMP)
                if (MachineBasicBlock *T = VGPUInstrInfo::getBranchTarget(*N))
                  Need = !VisitedBlocks.count(T);
            }
            if (Need) {
              BuildMI(B, std::next(I.getIterator()), I.getDebugLoc(), TII->get(VGPU::NOP))
                  .addImm(0)
                  .addImm(0);
              Changed = true;
            }
          }
        }
      }
      if ((W0 & VGPUSubtarget::NopBetweenLoadAndFlow) && VGPUInstrInfo::isMemLoad(I))
        if (MachineInstr *N = nextInstr(I))
          if (VGPUInstrInfo::getInstrCategory(*N) == CatFlowControl) {
            BuildMI(*N->getParent(), N->getIterator(), N->getDebugLoc(), TII->get(VGPU::NOP))
                .addImm(0)
                .addImm(1);
            Changed = true;
          }
      if (OrderCheck) {
        if (VGPUInstrInfo::isKill(I) || Opc == VGPU::KILLFIBER)
          KillList.push_back(&I);
        if (VGPUInstrInfo::usesAddressRegister(I))
          AddrUsers.push_back(&I);
      }
      bool Serialize =
          (VGPUInstrInfo::isTextureInstr(I) && (W0 & VGPUSubtarget::SerializeTexture) &&
           CF.TextureSerialization && Lang != 1) ||
          ((W1 & VGPUSubtarget::SerializeGenericLoad) && VGPUInstrInfo::isGenericLoad(I));
      if (Serialize) {
        MachineBasicBlock *Tail = nullptr;
        Changed |= buildGetOneLoop(I, Tail);
        // The walk goes on with the tail's first instruction.
        Resume = Tail;
        break;
      }
      if (Opc == VGPU::KILLFIBER)
        KillSeen = true;
      if (Opc == VGPU::IMOVAr) {
        AddrRegRepeat = true;
        continue;
      }
      if (HalfRestriction || !RepeatSafe) {
        unsigned Cat = VGPUInstrInfo::getInstrCategory(I);
        if (Cat >= 1 && Cat <= 3 && VGPUInstrInfo::getRepeatCount(I) &&
            VGPU::mustExpandRepeat(I, HalfRestriction, !RepeatSafe && AddrRegRepeat,
                                   KillSeen))
          Changed |= rewriteRepeat(I, AddrRegRepeat, Large, Prepared);
      }
      if ((W1 & VGPUSubtarget::WholeCacheOps) &&
          (Opc == VGPU::DCCLNshr || Opc == VGPU::DCFLUshr || Opc == VGPU::DCINVshr)) {
        unsigned NewOpc = Opc == VGPU::DCCLNshr   ? VGPU::DCCLNall
                          : Opc == VGPU::DCFLUshr ? VGPU::DCFLUall
                                                  : VGPU::DCINVall;
        I.setDesc(TII->get(NewOpc));
        Changed = true;
      }
    }
  }
  if (OrderCheck) {
    checkExitDominance();
  }
  if (WantInit)
    Changed |= insertAddrRegInit();
  return Changed;
}

void VGPUPreEmit::checkExitDominance() {
  MachineDominatorTree DT(*MF);
  auto before = [](const MachineInstr *A, const MachineInstr *B) {
    for (const MachineInstr &I : *A->getParent()) {
      if (&I == A)
        return true;
      if (&I == B)
        return false;
    }
    return false;
  };
  for (const MachineInstr *X : AddrUsers) {
    bool Bad = false;
    for (const MachineInstr *E : Exits) {
      if (X->getParent() == E->getParent())
        Bad |= E != X && before(E, X);
      else
        Bad |= !DT.dominates(X->getParent(), E->getParent());
    }
    for (const MachineInstr *K : KillList) {
      if (X->getParent() == K->getParent())
        Bad |= !before(X, K);
      else
        Bad |= DT.dominates(K->getParent(), X->getParent());
    }
    if (Bad) {
      TM->getObjGenState().EncoderFlags |= 1u << 14;
      return;
    }
  }
}

bool VGPUPreEmit::insertAddrRegInit() {
  MachineBasicBlock *Main = VGPUTargetMachine::findSHPESuccessor(*MF);
  if (!Main || Main == &MF->front() || TM->getCompileFlags().EarlyPreamble)
    return false;
  MachineBasicBlock &First = MF->front();
  VGPU_ASSERT(!First.empty(), "an empty first block before the preamble");
  auto It = First.begin();
  while (It != First.end() && It->getOpcode() != VGPU::SHPS)
    ++It;
  VGPU_ASSERT(It != First.end(), "the first block holds no SHPS");
  BuildMI(First, It, DebugLoc(), TII->get(VGPU::IMOVAr), VGPU::HW_A0).addReg(VGPU::HC0_a);
  BuildMI(First, It, DebugLoc(), TII->get(VGPU::IMOVrr), VGPU::HW_R63)
      .addReg(VGPU::SR0_a)
      .addImm(0x100001);
  return true;
}
