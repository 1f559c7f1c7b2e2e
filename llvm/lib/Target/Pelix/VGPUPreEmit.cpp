//===- VGPUPreEmit.cpp - The pre-emit pass --------------------------------===//
//
// The pass's frame, the array-record split, commutative sources, pseudo
// removal, the single-pool verifier, repeat merging and the repeat rules.
// The chip workarounds are in VGPUPreEmitWorkarounds.cpp, the scratch
// registers, move pairing and preamble placement in VGPUPreEmitTemps.cpp.
//
//===----------------------------------------------------------------------===//

#include "VGPUPreEmit.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUWalkAhead.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUVectorize.h"

#include "llvm/ADT/SetVector.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/Debug.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <algorithm>

using namespace llvm;

static cl::opt<bool> SinglePoolStaticVerify("single-pool-static-verify",
                                            cl::desc("Static verifier for single pool"),
                                            cl::init(false), cl::Hidden);

char VGPUPreEmit::ID = 0;

VGPUPreEmit::VGPUPreEmit() : VGPUMachineFunctionPass(ID) {}
VGPUPreEmit::~VGPUPreEmit() = default;

MachineFunctionPass *llvm::createVGPUPreEmitPass() { return new VGPUPreEmit(); }

void VGPUTargetMachine::adoptElementGlobal(GlobalVariable *GV) {
  ElementGlobals.emplace_back(GV, [](GlobalVariable *G) { delete G; });
}

bool VGPUPreEmit::runOnMachineFunction(MachineFunction &Fn) {
  setUp(Fn);
  unsigned Lang = VGPU::getShaderLanguage(*M);
  if ((Lang == 0 || Lang == 1) && MidKind)
    splitArrayRecords();
  SmallVector<MachineInstr *, 16> Swaps;
  bool Collected = false;
  bool Changed = finishPrivateAddresses(Swaps, Collected, Lists);
  if (Collected) {
    VGPUListAhead Ahead(Swaps.begin(), Swaps.end(), 8, 16);
    for (MachineInstr *MI : Swaps) {
      Ahead.step();
      swapSources(*MI);
    }
    Changed |= !Swaps.empty();
  } else {
    Changed |= orderCommutativeSources();
  }
  chooseTempRegisters();
  Changed |= removePseudos(Lists, Left);
  Lists.clear();
  if (SinglePoolStaticVerify)
    verifySinglePool();
  // A repeat writes registers its operands do not name: liveness is no
  // longer tracked from here on.
  // Where no chip rule can change an instruction, the repeat merge's walk
  // assigns the scratch registers too.
  bool Rules = anyChipRule(*ST);
  bool Merged = mergeRepeats(!Rules, Left);
  Left.clear();
  if (Merged) {
    Changed = true;
    Fn.getProperties().reset(MachineFunctionProperties::Property::TracksLiveness);
  }
  Changed |= applyChipWorkarounds(*ST);
  Changed |= Rules ? assignTempRegisters() : finishTempRegisters();
  const vgpu::VGPUTargetFeatures &Features = ST->getVGPUTriple().getGPUFeatures();
  if (MidKind && TM->getPreallocRegisterFuncState() != 2 && Features.hasTable() &&
      Features.hasFlag1(22))
    pairMovesIntoSwizzle();
  if (TM->getCompileFlags().EarlyPreamble)
    moveUniformPreambleCode();
  return Changed;
}

void VGPUPreEmit::setUp(MachineFunction &Fn) {
  MF = &Fn;
  TM = const_cast<VGPUTargetMachine *>(static_cast<const VGPUTargetMachine *>(&Fn.getTarget()));
  ST = &Fn.getSubtarget<VGPUSubtarget>();
  TII = ST->getInstrInfo();
  M = Fn.getFunction().getParent();
  Kind1Or15 = VGPU::isKind1Or15(*M);
  Kind0Or2Or3 = VGPU::isKind0Or2Or3(*M);
  MidKind = VGPU::isShaderKindInMidSet(*M);
  Lang7Kind7 = VGPU::isLang7Kind7(*M);
  HalfRestriction = false;
  StackPointerUsed = false;
}

// ---------------------------------------------------------------------------
// Array register-record split.

void VGPUPreEmit::splitArrayRecords() {
  std::vector<VGPUValueRecord> Copies;
  for (auto It = TM->globalRecordsBegin(); It != TM->globalRecordsEnd(); ++It) {
    const VGPUValueRecord &R = *It;
    if (R.Kind != 9 || R.ComponentCount < 5)
      continue;
    const auto *GV = dyn_cast_or_null<GlobalVariable>(R.V);
    if (!GV)
      continue;
    bool Used = false;
    for (const User *U : GV->users())
      if (isa<Instruction>(U)) {
        Used = true;
        break;
      }
    if (Used)
      Copies.push_back(R);
  }
  for (const VGPUValueRecord &C : Copies) {
    const auto *GV = cast<GlobalVariable>(C.V);
    TM->eraseRegRecord(C.FirstReg);
    for (unsigned I = 0; 4 * I < C.ComponentCount; ++I) {
      auto *E = new GlobalVariable(GV->getValueType(), false,
                                   GlobalValue::InternalLinkage, nullptr,
                                   GV->getName() + "[" + Twine(I) + "]");
      E->copyAttributesFrom(GV);
      TM->adoptElementGlobal(E);
      VGPUValueRecord R = C;
      R.LocIndex = (C.LocIndex & 0xFFF00000u) | ((C.LocIndex + 4 * I) & 0xFFFFFu);
      R.LocFlags &= 0x1FFFFFFFu;
      R.V = E;
      R.HWReg = C.HWReg + 4 * I;
      if (C.HWReg2 >= 0)
        R.HWReg2 = C.HWReg2 + 4 * I;
      R.ComponentCount = 4;
      R.FirstReg = C.FirstReg + 4 * I;
      TM->addRegRecord(R.FirstReg, R);
    }
  }
}

// ---------------------------------------------------------------------------
// Commutative sources.

static bool isCommutativeForm(unsigned Opc) {
  switch (Opc) {
  case VGPU::ANDrr:   case VGPU::ORrr:     case VGPU::XORrr:    case VGPU::HANDrr:
  case VGPU::HORrr:   case VGPU::HXORrr:   case VGPU::FADDrr:   case VGPU::HFADDrr:
  case VGPU::IADDrr:  case VGPU::HIADDrr:  case VGPU::FMULrr:   case VGPU::HFMULrr:
  case VGPU::FMAXrr:  case VGPU::FMINrr:   case VGPU::HFMAXrr:  case VGPU::HFMINrr:
  case VGPU::IMAXrr:  case VGPU::IMINrr:   case VGPU::HIMAXrr:  case VGPU::HIMINrr:
  case VGPU::IMULrr:  case VGPU::IMUL16rr: case VGPU::IMUL24rr: case VGPU::FMAD16rrr:
  case VGPU::FMAD32rrr:
    return true;
  default:
    return false;
  }
}
static bool isSymmetricCompare(const MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  if (Opc != VGPU::FCMP16rr && Opc != VGPU::FCMP32rr && Opc != VGPU::ICMP16rr &&
      Opc != VGPU::ICMP32rr)
    return false;
  const MachineOperand &CC = MI.getOperand(3);
  return CC.isImm() && (CC.getImm() == 4 || CC.getImm() == 5);
}

static uint64_t swapBits(uint64_t F, unsigned A, unsigned B, unsigned W) {
  uint64_t Mask = (uint64_t(1) << W) - 1;
  uint64_t X = (F >> A) & Mask, Y = (F >> B) & Mask;
  F &= ~((Mask << A) | (Mask << B));
  return F | (X << B) | (Y << A);
}

bool VGPUPreEmit::wantsSourceSwap(const MachineInstr &MI) {
  if (MI.isBundledWithPred())
    return false;
  if (!isCommutativeForm(MI.getOpcode()) && !isSymmetricCompare(MI))
    return false;
  const MachineOperand &A = MI.getOperand(1), &Bo = MI.getOperand(2);
  if (!A.isReg() || !Bo.isReg() || !A.getReg().isPhysical() || !Bo.getReg().isPhysical())
    return false;
  if (A.getReg().id() <= Bo.getReg().id())
    return false;
  const TargetRegisterClass *RA = VGPURegisterInfo::getPhysRegClass(A.getReg());
  const TargetRegisterClass *RB = VGPURegisterInfo::getPhysRegClass(Bo.getReg());
  return RA == RB && (RA == &VGPU::HalfRCRegClass || RA == &VGPU::FullRCRegClass);
}

void VGPUPreEmit::swapSources(MachineInstr &MI) {
  MachineOperand &A = MI.getOperand(1), &Bo = MI.getOperand(2);
  Register RegA = A.getReg(), RegB = Bo.getReg();
  // The flags go with their registers: an undefined read stays one.
  bool KA = A.isKill(), KB = Bo.isKill();
  bool UA = A.isUndef(), UB = Bo.isUndef();
  A.setReg(RegB);
  A.setIsUndef(UB);
  A.setIsKill(KB);
  Bo.setReg(RegA);
  Bo.setIsUndef(UA);
  Bo.setIsKill(KA);
  uint64_t F = VGPUInstrInfo::getInstrFlagsImm(MI);
  F = swapBits(F, 4, 6, 2);
  F = swapBits(F, 17, 18, 1);
  F = swapBits(F, 38, 39, 1);
  VGPUInstrInfo::setInstrFlagsImm(MI, F);
}

bool VGPUPreEmit::orderCommutativeSources() {
  bool Changed = false;
  for (MachineBasicBlock &B : *MF)
    for (MachineInstr &MI : B)
      if (wantsSourceSwap(MI)) {
        swapSources(MI);
        Changed = true;
      }
  return Changed;
}

// ---------------------------------------------------------------------------
// Pseudo removal.

// A pseudo without encoding, which the pass removes.
bool VGPUPreEmit::isRemovedPseudo(const MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  if (!VGPUInstrInfo::isTargetOpcode(Opc) ||
      VGPUInstrInfo::getOpcodeCategory(Opc) != CatPseudo)
    return false;
  return Opc != VGPU::ITEX && Opc != VGPU::ITEXMUL && Opc != VGPU::IBARY &&
         Opc != VGPU::ICONST && !VGPUInstrInfo::isCombineVec(MI);
}

namespace {

// What a block's instructions after a point first do with a register: read
// it, define it (itself or a register holding it whole), or neither.
enum class NextAccess : uint8_t { None, Read, Def };

// One forward walk of a block answers, for every register a removed pseudo
// defines, whether an instruction before the pseudo modifies it and what
// the instructions after it (pseudos left out) first do with it.
// Positions count instructions, bundled ones included; registers meet where
// they are equal or share a unit.
} // namespace

class llvm::VGPUPseudoDefScan {
  static constexpr unsigned None = ~0u;
  const TargetRegisterInfo *TRIp;
  // Per register and per unit, the nearest position seen, valid where the
  // stamp is the current block's.
  struct Slot {
    unsigned Stamp = 0, Pos = None;
  };
  // Slots by register or unit, in chunks made on a chunk's first write: a
  // function touches few of the register file's thousands of registers and
  // units, and filling tables for all of them cost more than the scans.
  class SlotTable {
    static constexpr unsigned ChunkBits = 6, ChunkSize = 1u << ChunkBits;
    std::vector<std::unique_ptr<Slot[]>> Chunks;

  public:
    explicit SlotTable(unsigned N) : Chunks((N >> ChunkBits) + 1) {}
    const Slot *find(unsigned I) const {
      const std::unique_ptr<Slot[]> &C = Chunks[I >> ChunkBits];
      return C ? &C[I & (ChunkSize - 1)] : nullptr;
    }
    Slot &at(unsigned I) {
      std::unique_ptr<Slot[]> &C = Chunks[I >> ChunkBits];
      if (!C)
        C.reset(new Slot[ChunkSize]);
      return C[I & (ChunkSize - 1)];
    }
    void clear() {
      for (std::unique_ptr<Slot[]> &C : Chunks)
        C.reset();
    }
  };
  SlotTable FirstModReg, FirstModUnit, NextUseReg, NextUseUnit, NextDefReg;
  SmallVector<std::pair<unsigned, const uint32_t *>, 2> RegMasks;
  DenseMap<const MachineInstr *, unsigned> Position;
  DenseMap<std::pair<const MachineInstr *, unsigned>, NextAccess> After;
  // The registers the walk has not yet answered for, and the lists that
  // the use and definition slots head while it runs.
  struct OpenAccess {
    const MachineInstr *MI;
    unsigned Reg;
    bool Done;
  };
  std::vector<OpenAccess> Open;
  struct Link {
    unsigned Query, Next;
  };
  std::vector<Link> Links;
  unsigned Stamp = 0;
  unsigned NumRegs, NumUnits;

  unsigned get(const SlotTable &V, unsigned I) const {
    const Slot *S = V.find(I);
    return S && S->Stamp == Stamp ? S->Pos : None;
  }
  void setMin(SlotTable &V, unsigned I, unsigned Pos) {
    Slot &S = V.at(I);
    if (S.Stamp != Stamp || Pos < S.Pos)
      S = {Stamp, Pos};
  }
  unsigned nearest(const SlotTable &Regs, const SlotTable &Units,
                   MCRegister R) const {
    unsigned P = get(Regs, R.id());
    for (MCRegUnit U : TRIp->regunits(R))
      P = std::min(P, get(Units, U));
    return P;
  }

public:
  explicit VGPUPseudoDefScan(const TargetRegisterInfo &TRI)
      : TRIp(&TRI), FirstModReg(TRI.getNumRegs()), FirstModUnit(TRI.getNumRegUnits()),
        NextUseReg(TRI.getNumRegs()), NextUseUnit(TRI.getNumRegUnits()),
        NextDefReg(TRI.getNumRegs()), NumRegs(TRI.getNumRegs()),
        NumUnits(TRI.getNumRegUnits()) {}

  // Kept by the pass from function to function: the slots are cleared by
  // the stamp, so only a register file of other sizes builds new ones.
  bool fits(const TargetRegisterInfo &TRI) const {
    return NumRegs == TRI.getNumRegs() && NumUnits == TRI.getNumRegUnits();
  }
  void use(const TargetRegisterInfo &TRI) { TRIp = &TRI; }

  // Instrs: the block's instructions, bundled ones included, in order;
  // Queried: how many of the removed bundle heads among them are asked
  // about. One forward walk answers both questions: it ends once every
  // asked pseudo is behind it and every register they define has met its
  // first access, or is known to meet none.
  template <typename IsPseudo>
  void scan(ArrayRef<const MachineInstr *> Instrs, IsPseudo Removed,
            size_t Queried) {
    const TargetRegisterInfo &TRI = *TRIp;
    if (++Stamp == 0) {
      for (SlotTable *V :
           {&FirstModReg, &FirstModUnit, &NextUseReg, &NextUseUnit, &NextDefReg})
        V->clear();
      Stamp = 1;
    }
    RegMasks.clear();
    Position.clear();
    After.clear();
    Open.clear();
    Links.clear();
    size_t Pending = 0, Passed = 0;
    // Each open register is listed from its own slots: a read of the
    // register or of one sharing a unit with it, a definition of it or of a
    // register holding it whole.
    auto link = [&](SlotTable &V, unsigned I, unsigned Q) {
      Slot &S = V.at(I);
      unsigned Head = S.Stamp == Stamp ? S.Pos : None;
      S = {Stamp, unsigned(Links.size())};
      Links.push_back({Q, Head});
    };
    SmallVector<unsigned, 8> ReadHits, DefHits;
    auto hit = [&](const SlotTable &V, unsigned I, SmallVectorImpl<unsigned> &Hits) {
      for (unsigned L = get(V, I); L != None; L = Links[L].Next)
        if (!Open[Links[L].Query].Done)
          Hits.push_back(Links[L].Query);
    };
    auto close = [&](unsigned Q, NextAccess A) {
      OpenAccess &O = Open[Q];
      if (O.Done)
        return;
      O.Done = true;
      --Pending;
      After[{O.MI, O.Reg}] = A;
    };
    bool Checked = false;
    unsigned N = 0;
    // A long block's instructions lie scattered in memory: the walk asks
    // for the ones ahead of it.
    VGPUListAhead Ahead(Instrs.begin(), Instrs.end(), 16, 32, 2);
    for (size_t K = 0, E = Instrs.size(); K != E; ++K) {
      if (Passed == Queried && Pending == 0)
        break;
      Ahead.step();
      const MachineInstr *IP = Instrs[K];
      const MachineInstr &I = *IP;
      unsigned P = N++;
      if (Removed(I)) {
        // Positions are kept for the removed bundle heads alone: the
        // queries name no other instruction.
        if (I.isBundledWithPred())
          continue;
        Position[&I] = P;
        ++Passed;
        for (const MachineOperand &MO : I.all_defs()) {
          if (!MO.getReg().isPhysical())
            continue;
          MCRegister R = MO.getReg().asMCReg();
          if (After.count({&I, R.id()}))
            continue;
          After[{&I, R.id()}] = NextAccess::None;
          unsigned Q = unsigned(Open.size());
          Open.push_back({&I, R.id(), false});
          ++Pending;
          link(NextUseReg, R.id(), Q);
          for (MCRegUnit U : TRI.regunits(R))
            link(NextUseUnit, U, Q);
          for (MCPhysReg S : TRI.superregs_inclusive(R))
            link(NextDefReg, S, Q);
        }
        continue;
      }
      // One read of the operands: the accesses that answer open registers
      // and the modifications by the bundle heads that stay, as the
      // pseudo's own operands alone count for an instruction. The two
      // touch separate slots.
      bool Head = !I.isBundledWithPred();
      if (Pending) {
        ReadHits.clear();
        DefHits.clear();
      }
      if (Pending || Head) {
        for (const MachineOperand &MO : I.operands()) {
          if (!MO.isReg()) {
            if (Head && MO.isRegMask())
              RegMasks.push_back({P, MO.getRegMask()});
            continue;
          }
          if (!MO.getReg().isPhysical())
            continue;
          MCRegister R = MO.getReg().asMCReg();
          if (MO.isDef()) {
            if (Pending)
              hit(NextDefReg, R.id(), DefHits);
            if (Head) {
              setMin(FirstModReg, R.id(), P);
              for (MCRegUnit U : TRI.regunits(R))
                setMin(FirstModUnit, U, P);
            }
            continue;
          }
          if (Pending) {
            hit(NextUseReg, R.id(), ReadHits);
            for (MCRegUnit U : TRI.regunits(R))
              hit(NextUseUnit, U, ReadHits);
          }
        }
      }
      if (Pending) {
        for (unsigned Q : ReadHits)
          close(Q, NextAccess::Read);
        for (unsigned Q : DefHits)
          close(Q, NextAccess::Def);
      }
      // Past the last asked pseudo, a register that no instruction of the
      // block but a removed pseudo names meets no access: its lists tell,
      // where they are short, without the rest of the walk.
      if (Passed == Queried && Pending && !Checked) {
        Checked = true;
        const MachineBasicBlock *B = I.getParent();
        const MachineRegisterInfo &MRI = B->getParent()->getRegInfo();
        for (unsigned Q = 0; Q != Open.size(); ++Q) {
          if (Open[Q].Done)
            continue;
          unsigned Budget = 256;
          bool Named = false;
          for (MCRegAliasIterator A(Open[Q].Reg, &TRI, true);
               A.isValid() && !Named && Budget; ++A)
            for (const MachineOperand &MO : MRI.reg_operands(*A)) {
              if (Budget == 0)
                break;
              --Budget;
              const MachineInstr &U = *MO.getParent();
              if (U.getParent() == B && !Removed(U)) {
                Named = true;
                break;
              }
            }
          if (!Named && Budget)
            close(Q, NextAccess::None);
        }
      }
    }
  }

  // Whether an instruction before MI that stays modifies R.
  bool modifiedBefore(const MachineInstr &MI, MCRegister R) const {
    unsigned P = Position.lookup(&MI);
    if (nearest(FirstModReg, FirstModUnit, R) < P)
      return true;
    for (auto [Q, Mask] : RegMasks)
      if (Q < P && MachineOperand::clobbersPhysReg(Mask, R))
        return true;
    return false;
  }
  NextAccess after(const MachineInstr &MI, MCRegister R) const {
    return After.lookup({&MI, R.id()});
  }
};

namespace {

// Whether Reg, defined by the pseudo MI, is read after it before any other
// definition, and no instruction before MI in its block defines it. Read
// from the block's scan; the successors' live-ins are asked as they stand,
// as earlier pseudos may have added to them.
bool enteredLiveAcross(const MachineInstr &MI, MCRegister Reg,
                       const VGPUPseudoDefScan &Scan,
                       const TargetRegisterInfo *TRI) {
  if (Scan.modifiedBefore(MI, Reg))
    return false;
  switch (Scan.after(MI, Reg)) {
  case NextAccess::Read:
    return true;
  case NextAccess::Def:
    return false;
  case NextAccess::None:
    break;
  }
  for (const MachineBasicBlock *S : MI.getParent()->successors())
    for (MCRegAliasIterator A(Reg, TRI, true); A.isValid(); ++A)
      if (S->isLiveIn(*A))
        return true;
  return false;
}

} // namespace

bool VGPUPreEmit::removePseudos(const BlockLists &Given, BlockLists &Left) {
  const TargetRegisterInfo *TRI = ST->getRegisterInfo();
  bool Changed = false;
  // The scan reads the block from its list: walking a long block's list
  // again is slower than reading the list.
  bool Read = Given.Starts.empty();
  const BlockLists &L = Read ? OwnLists : Given;
  Left.clear();
  if (!Read)
    Left.endBlock();
  unsigned Index = 0;
  for (MachineBasicBlock &B : *MF) {
    if (Read) {
      OwnLists.clear();
      OwnLists.endBlock();
      for (MachineInstr &MI : B.instrs()) {
        OwnLists.Instrs.push_back(&MI);
        if (!MI.isBundledWithPred() && isRemovedPseudo(MI))
          OwnLists.Pseudos.push_back(&MI);
      }
      OwnLists.endBlock();
    } else {
      ++Index;
    }
    unsigned At = Read ? 1 : Index;
    ArrayRef<MachineInstr *> Instrs =
        ArrayRef(L.Instrs).slice(L.Starts[At - 1], L.Starts[At] - L.Starts[At - 1]);
    ArrayRef<MachineInstr *> Dead = ArrayRef(L.Pseudos).slice(
        L.PseudoStarts[At - 1], L.PseudoStarts[At] - L.PseudoStarts[At - 1]);
    if (!Read) {
      // What stays: the list without the pseudos and their bundles, in
      // the same order.
      size_t D = 0;
      for (size_t K = 0, E = Instrs.size(); K != E; ++K) {
        if (D != Dead.size() && Instrs[K] == Dead[D]) {
          ++D;
          while (K + 1 != E && Instrs[K + 1]->isBundledWithPred())
            ++K;
          continue;
        }
        Left.Instrs.push_back(Instrs[K]);
      }
      Left.endBlock();
    }
    if (Dead.empty())
      continue;
    Changed = true;
    if (!PseudoScan || !PseudoScan->fits(*TRI))
      PseudoScan = std::make_unique<VGPUPseudoDefScan>(*TRI);
    PseudoScan->use(*TRI);
    VGPUPseudoDefScan &Scan = *PseudoScan;
    Scan.scan(Instrs, isRemovedPseudo, Dead.size());
    for (MachineInstr *MI : Dead) {
      // A fake definition names registers the hardware fills before the
      // shader starts: those still read enter the block live.
      for (const MachineOperand &MO : MI->all_defs())
        if (MO.getReg().isPhysical() && !MO.isDead() &&
            !B.isLiveIn(MO.getReg()) &&
            enteredLiveAcross(*MI, MO.getReg().asMCReg(), Scan, TRI))
          B.addLiveIn(MO.getReg());
      MI->eraseFromParent();
    }
  }
  // A list sorted without repeats is what sortUniqueLiveIns would leave.
  // Entries added late go at the end: its last pair is looked at first.
  using LiveInPair = MachineBasicBlock::RegisterMaskPair;
  auto OutOfOrder = [](const LiveInPair &A, const LiveInPair &Z) {
    return A.PhysReg >= Z.PhysReg;
  };
  std::vector<LiveInPair> Spare;
  for (MachineBasicBlock &B : *MF) {
    const std::vector<LiveInPair> &L = B.getLiveIns();
    if (L.size() < 2)
      continue;
    auto Bad = std::adjacent_find(L.begin(), L.end(), OutOfOrder);
    if (Bad == L.end())
      continue;
    if (Bad + 2 != L.end()) {
      B.sortUniqueLiveIns();
      continue;
    }
    // One late entry after a sorted list: merged into its place (or into
    // the entry of its register). The entries from its place on come off
    // the end and go back after it; the ones before stay where they are.
    LiveInPair Late = L.back();
    auto At = std::lower_bound(
        L.begin(), L.end() - 1, Late.PhysReg,
        [](const LiveInPair &P, MCRegister R) { return P.PhysReg < R; });
    bool Merge = At->PhysReg == Late.PhysReg;
    Spare.assign(At, L.end() - 1);
    for (size_t K = Spare.size() + 1; K != 0; --K)
      B.removeLiveIn(std::prev(B.livein_end()));
    auto It = Spare.begin();
    if (Merge) {
      B.addLiveIn(It->PhysReg, It->LaneMask | Late.LaneMask);
      ++It;
    } else {
      B.addLiveIn(Late);
    }
    for (; It != Spare.end(); ++It)
      B.addLiveIn(*It);
  }
  return Changed;
}

// ---------------------------------------------------------------------------
// The single-pool verifier.

void VGPUPreEmit::verifySinglePool() {
  DenseMap<const MachineBasicBlock *, SetVector<unsigned>> Pending;
  bool Cross = TM->getPreallocRegisterFuncState() == 2;
  for (unsigned Sweep = 0; Sweep != 2; ++Sweep)
    for (MachineBasicBlock &B : *MF) {
      SetVector<unsigned> Work = Pending[&B];
      for (MachineInstr &MI : B) {
        SmallVector<uint32_t, 8> Reads, Writes;
        VGPUInstrInfo::getSrcRegList(Reads, MI);
        VGPUInstrInfo::getDstRegList(Writes, MI);
        if (VGPUInstrInfo::isMemLoad(MI) && Writes.size() == 1)
          for (unsigned K = 1, N = VGPUInstrInfo::getNumComponents(MI); K < N; ++K)
            Writes.push_back(Writes.front() + K);
        for (uint32_t R : Reads)
          if (Work.count(R)) {
            dbgs() << format("Potential conflict %u\n", R);
            MI.print(dbgs());
            VGPU_UNREACHABLE("the single register pool holds a conflicting read");
          }
        for (uint32_t W : Writes) {
          if (!W)
            continue;
          VGPU_ASSERT(W < (1u << 30), "a written register that is not physical");
          SmallVector<unsigned, 8> O;
          VGPURegisterInfo::getOverlappingRegs(O, *ST, W, Cross);
          for (unsigned X : O)
            Work.insert(X);
          Work.remove(W);
        }
      }
      for (MachineBasicBlock *S : B.successors())
        for (unsigned R : Work)
          Pending[S].insert(R);
    }
}

// ---------------------------------------------------------------------------
// Repeat and vector-access merging.

namespace {
struct SrcView {
  unsigned Kind = 0; // VGPUOperandRecord kinds
  uint64_t Value = 0;
  uint32_t Reg = 0;
  const TargetRegisterClass *RC = nullptr;
  uint32_t Base = 0;
  int32_t Offset = 0;
};
SrcView srcView(const MachineInstr &MI, unsigned S) {
  VGPUOperandRecord R;
  VGPUInstrInfo::getSrcOperand(R, MI, S, true, true);
  SrcView V;
  V.Kind = R.Kind;
  V.Value = R.Value;
  V.Reg = R.reg();
  V.RC = R.RC;
  V.Base = R.reg();
  V.Offset = R.Offset;
  return V;
}
bool isHalfReg(const TargetRegisterClass *RC) {
  return RC && VGPURegisterInfo::isHalfPrecisionRC(RC);
}
} // namespace

bool VGPUPreEmit::canMergeIntoRepeat(const MachineInstr &H, const MachineInstr &F,
                                     unsigned Mode, unsigned K, unsigned &Mask) {
  if (F.getOpcode() != H.getOpcode() || !VGPUInstrInfo::hasInstrFlagsOperand(H) ||
      F.isBundled() || H.isBundled())
    return false;
  unsigned Cat = VGPUInstrInfo::getInstrCategory(H);
  unsigned S = 0;
  switch (Cat) {
  case CatMove:
    if (H.getOpcode() == VGPU::ISWZrr)
      return false;
    S = 1;
    break;
  case CatALU2:
    S = 2;
    break;
  case CatALU3:
    S = 3;
    break;
  case CatMemory:
    S = 2;
    if (VGPUInstrInfo::isBufferMemAccess(H) || VGPUInstrInfo::isShuffle(H) ||
        VGPUInstrInfo::isConstStore(H))
      return false;
    if (Mode == 2 && VGPUInstrInfo::isPrivateOrGenericMem(H))
      return false;
    break;
  default:
    return false;
  }
  if (VGPUInstrInfo::getInstrFlagsImm(H) != VGPUInstrInfo::getInstrFlagsImm(F))
    return false;
  if (VGPUInstrInfo::isConvert(H)) {
    const MachineOperand &A = H.getOperand(2), &B = F.getOperand(2);
    if (!A.isImm() || !B.isImm() || A.getImm() != B.getImm())
      return false;
  }
  if (VGPUInstrInfo::isFloatCompare(H)) {
    const MachineOperand &A = H.getOperand(3), &B = F.getOperand(3);
    if (!A.isImm() || !B.isImm() || A.getImm() != B.getImm())
      return false;
  }
  if (VGPUInstrInfo::usesAddressRegister(H))
    return false;
  // Destination.
  VGPUOperandRecord HD, FD;
  if (MergingRepeats && &H == LastFollower)
    HD = LastFollowerDst;
  else
    VGPUInstrInfo::getDstOperand(HD, H, 0, true, true);
  VGPUInstrInfo::getDstOperand(FD, F, 0, true, true);
  if (MergingRepeats) {
    LastFollower = &F;
    LastFollowerDst = FD;
  }
  bool Store = VGPUInstrInfo::isMemStore(H);
  auto sizeFor = [&](const TargetRegisterClass *DataRC) -> int32_t {
    if (!isHalfReg(DataRC))
      return 4;
    return VGPUInstrInfo::isByteStoreFlags(H) || VGPUInstrInfo::isMemByteStore(H) ? 1 : 2;
  };
  int32_t Size = 4;
  if (Store) {
    SrcView D0 = srcView(H, 0);
    Size = sizeFor(D0.RC);
  }
  if (HD.Kind == VGPUOperandRecord::Reg && FD.Kind == VGPUOperandRecord::Reg &&
      H.getOperand(0).isReg() && H.getOperand(0).isDef()) {
    if (FD.reg() < HD.reg() || FD.reg() - HD.reg() != K)
      return false;
  } else {
    if (!Store || HD.Kind != VGPUOperandRecord::Memory || FD.Kind != VGPUOperandRecord::Memory)
      return false;
    if (HD.reg() != FD.reg() || FD.Offset != HD.Offset + Size * int32_t(K))
      return false;
  }
  for (unsigned I = 0; I != S; ++I) {
    SrcView A = srcView(H, I), B = srcView(F, I);
    bool Stepped = (Mask >> (2 - I)) & 1;
    uint64_t Step = K == 1 ? 0 : (Stepped ? K : 0);
    if (A.Kind != B.Kind)
      return false;
    switch (A.Kind) {
    case VGPUOperandRecord::Imm: {
      bool Bary = H.getOpcode() == VGPU::FLATi || H.getOpcode() == VGPU::BARYi;
      if (!Bary) {
        if (A.Value != B.Value)
          return false;
        break;
      }
      uint32_t Av = uint32_t(A.Value), Bv = uint32_t(B.Value);
      if (Bv < Av)
        return false;
      if (K == 1) {
        if (Bv - Av > 1)
          return false;
        if (Bv - Av == 1)
          Mask |= 1u << (2 - I);
      } else if (Bv - Av != Step) {
        return false;
      }
      break;
    }
    case VGPUOperandRecord::FP:
    case VGPUOperandRecord::HalfFP: {
      float X, Y;
      uint32_t XB = uint32_t(A.Value), YB = uint32_t(B.Value);
      memcpy(&X, &XB, 4);
      memcpy(&Y, &YB, 4);
      if (!(X == Y))
        return false;
      break;
    }
    case VGPUOperandRecord::Reg: {
      if (!A.RC || !B.RC || VGPURegisterInfo::isSGPRClass(A.RC) ||
          VGPURegisterInfo::isSGPRClass(B.RC) || A.RC != B.RC)
        return false;
      if (HD.Kind == VGPUOperandRecord::Reg && HD.RC == B.RC && B.Reg >= HD.reg() &&
          B.Reg < HD.reg() + K)
        return false;
      if (B.Reg < A.Reg)
        return false;
      uint32_t Diff = B.Reg - A.Reg;
      if (K == 1) {
        if (Diff > 1)
          return false;
        if (Diff == 1)
          Mask |= 1u << (2 - I);
      } else if (Diff != Step) {
        return false;
      }
      if (Store && I == 0 && Diff == 0)
        return false;
      break;
    }
    case VGPUOperandRecord::Memory: {
      int32_t Sz = sizeFor(HD.RC);
      if (A.Base != B.Base || B.Offset != A.Offset + Sz * int32_t(K))
        return false;
      break;
    }
    default:
      return false;
    }
  }
  return true;
}

bool VGPUPreEmit::mergeRepeats(bool Temps, const BlockLists &Left) {
  unsigned Mode = TM->getFunctionAttr(&MF->getFunction(), 18);
  SmallVector<MachineInstr *, 16> Dead;
  MergingRepeats = true;
  LastFollower = nullptr;
  if (Temps)
    startTempRegisters();
  // An instruction the walk leaves behind and keeps; the merge reads none
  // behind its head.
  auto leave = [&](MachineInstr &MI) {
    if (Temps)
      assignTemps(MI, true);
  };
  // The walk goes through each block's bundle heads from an array, asking
  // for the ones ahead: from the list the pseudo removal left, else from
  // the block.
  bool Listed = Left.Starts.size() == MF->size() + 1;
  std::vector<MachineInstr *> Heads;
  unsigned Index = 0;
  for (MachineBasicBlock &B : *MF) {
    Heads.clear();
    if (Listed) {
      ArrayRef<MachineInstr *> L = ArrayRef(Left.Instrs).slice(
          Left.Starts[Index], Left.Starts[Index + 1] - Left.Starts[Index]);
      VGPUListAhead Ahead(L.begin(), L.end(), 16, 32, 0);
      for (MachineInstr *MI : L) {
        Ahead.step();
        if (!MI->isBundledWithPred())
          Heads.push_back(MI);
      }
    } else {
      for (MachineInstr &MI : B)
        Heads.push_back(&MI);
    }
    ++Index;
    VGPUListAhead Ahead(Heads.data(), Heads.data() + Heads.size(), 16, 32);
    size_t Asked = 0;
    for (size_t I = 0, E = Heads.size(); I != E;) {
      for (; Asked <= I; ++Asked)
        Ahead.step();
      MachineInstr &H = *Heads[I];
      if (H.isDebugInstr() || !VGPUInstrInfo::isTargetOpcode(H.getOpcode())) {
        leave(H);
        ++I;
        continue;
      }
      unsigned Mask = 0;
      SmallVector<MachineInstr *, 3> Run;
      size_t Cand = I + 1;
      for (unsigned K = 1; K <= 3 && Cand != E; ++K) {
        if (!canMergeIntoRepeat(H, *Heads[Cand], Mode, K, Mask))
          break;
        Run.push_back(Heads[Cand]);
        ++Cand;
      }
      // Cand: the first instruction not taken.
      unsigned N = Run.size();
      if (!N) {
        leave(H);
        ++I;
        continue;
      }
      SmallVector<const MachineInstr *, 4> Group{&H};
      Group.append(Run.begin(), Run.end());
      if (VGPUInstrInfo::hasDefUseOverlap(Group) ||
          VGPUVectorize::isBaryOntoItsPair(H)) {
        I = N == 3 ? Cand - 1 : Cand;
        // A third follower is the next head.
        leave(H);
        for (MachineInstr *X : ArrayRef(Run).take_front(N == 3 ? 2 : N))
          leave(*X);
        continue;
      }
      if (VGPUInstrInfo::getInstrCategory(H) == CatMemory) {
        MachineOperand *CountOp = nullptr;
        unsigned Last = H.getNumExplicitOperands() - 1;
        CountOp = &H.getOperand(Last - 1);
        VGPU_ASSERT(CountOp->isImm(), "a merged access without an immediate count");
        CountOp->setImm(int64_t(N + 1));
        if (VGPUInstrInfo::isMemStore(H)) {
          unsigned First = VGPUInstrInfo::hasWideAddress(H) ? 3 : 2;
          Register D0 = H.getOperand(First).getReg();
          for (unsigned D = 1; D < 4; ++D)
            H.getOperand(First + D).setReg(D <= N ? MCRegister(D0.id() + D)
                                                  : MCRegister(VGPU::HW_NULL0));
          VGPUInstrInfo::setInstrFlagsImm(H, VGPUInstrInfo::getInstrFlagsImm(H) |
                                                 (uint64_t(1) << 17));
        }
      } else {
        uint64_t F = VGPUInstrInfo::getInstrFlagsImm(H) & ~(uint64_t(0x3F) << 14);
        F |= uint64_t(N) << 14;
        F |= uint64_t((Mask >> 2) & 1) << 17 | uint64_t((Mask >> 1) & 1) << 18 |
             uint64_t(Mask & 1) << 19;
        VGPUInstrInfo::setInstrFlagsImm(H, F);
      }
      leave(H);
      Dead.append(Run.begin(), Run.end());
      if ((VGPUInstrInfo::isPrivateOrGenericLoad(H) ||
           VGPUInstrInfo::isPrivateOrGenericStore(H)) &&
          N + 1 != 1)
        TM->setFunctionAttr(&MF->getFunction(), 18, 0);
      I = Cand;
    }
  }
  MergingRepeats = false;
  LastFollower = nullptr;
  for (MachineInstr *MI : Dead)
    MI->eraseFromParent();
  return !Dead.empty();
}

// ---------------------------------------------------------------------------
// The repeat rules.

bool VGPU::isRestrictedHalfRepeat(const MachineInstr &MI, bool KillSeen, bool OddOnly) {
  unsigned Cat = VGPUInstrInfo::getInstrCategory(MI);
  if (Cat < 1 || Cat > 3 || !MI.getOperand(0).isReg() || !MI.getOperand(0).isDef())
    return false;
  Register D = MI.getOperand(0).getReg();
  if (!D.isPhysical() || !VGPURegisterInfo::isHalfPrecisionRC(VGPURegisterInfo::getPhysRegClass(D)))
    return false;
  // The block's function-level marker is not kept: in doubt the repeat
  // counts as restricted.
  (void)KillSeen;
  bool Any = false;
  for (unsigned S = 0, E = VGPUInstrInfo::getNumSrcOperands(MI.getOpcode()); S != E; ++S) {
    VGPUOperandRecord R;
    VGPUInstrInfo::getSrcOperand(R, MI, S, true, true);
    if (R.Kind != VGPUOperandRecord::Reg || !R.RC)
      continue;
    if (VGPURegisterInfo::isConstRegClass(R.RC))
      Any = true;
    else if (VGPURegisterInfo::isHalfPrecisionRC(R.RC))
      Any |= !OddOnly || (R.HWReg & 1);
  }
  return Any;
}

bool VGPU::mustExpandRepeat(const MachineInstr &MI, bool HalfRestriction,
                            bool CheckAddrRegUse, bool KillSeen) {
  if (HalfRestriction && isRestrictedHalfRepeat(MI, KillSeen, true))
    return true;
  if (!CheckAddrRegUse)
    return false;
  unsigned Cat = VGPUInstrInfo::getInstrCategory(MI);
  return Cat >= 1 && Cat <= 3 && VGPUInstrInfo::usesAddressRegister(MI);
}
