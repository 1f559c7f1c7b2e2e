//===- VGPURegRewriter.cpp - The allocated function's final register form -===//

#include "VGPURegRewriter.h"

#include "VGPUInstrInfo.h"
#include "VGPUInstrQueries.h"
#include "VGPUKillFlags.h"
#include "VGPUMachineFunctionInfo.h"
#include "VGPUPreRAMIRVerifier.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUWalkAhead.h"
#include "VGPUXfrGraph.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/CodeGen/LivePhysRegs.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"
#include "llvm/VGPU/PhaseTimers.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <mutex>

using namespace llvm;
using namespace llvm::vgpu_mi;

namespace {

// The phase timer's slot: runOnMachineFunction starts it after the optional verifier run and stops
// it as its last step, so verification time is not counted.
constexpr unsigned RewriterTimer = 35;
// Marks a register move into an output. With the moves mode off, rewriteBlock leaves such moves in
// place and lists them in PendingInstrs, and forwardExitOutputs decides later whether they can go.
// The same bit tells that method which moves before END belong to the exit sequence.
constexpr uint64_t OutputMoveBit = uint64_t(1) << 27;
// An instruction with this bit is exempt from the dead-instruction test in rewriteBlock, with one
// exception: a register copy onto itself whose flags are exactly this bit plus 1, 0x400001.
constexpr uint64_t ProtectBit = uint64_t(1) << 22;

// Ends the rewrite with a message. The Twine is flattened into a string first because the
// assertion handler takes a C string. Being noreturn, it lets callers use the values they have
// just checked without a fallback path.
[[noreturn]] void fail(const Twine &What) {
  std::string Text = ("VGPURegRewriter: " + What).str();
  ::LLVMAssert(Text.c_str(), "llvm/lib/Target/Pelix/VGPURegRewriter", __LINE__);
}

bool isOpcode(const MachineInstr &MI, std::initializer_list<unsigned> Ops) {
  return is_contained(Ops, MI.getOpcode());
}

bool isRegCopyOpcode(unsigned Opc) {
  return Opc == VGPU::FMOVrr || Opc == VGPU::HFMOVrr || Opc == VGPU::HIMOVrr ||
         Opc == VGPU::IMOVrr;
}

// A move of one register into one register with nothing but the flags word
// 1: no modifier, repeat or output mark.
bool isPlainRegMove(const MachineInstr &MI) {
  // The operand count is tested before operand 2 is fetched, so a shorter form gives false. Flags
  // must equal 1 exactly: 0x4001 would carry a repeat and 0x400001 the protect bit, and neither
  // may be dropped merely because source and destination agree.
  if (!isRegCopyOpcode(MI.getOpcode()) || MI.getNumExplicitOperands() < 3)
    return false;
  const MachineOperand &F = MI.getOperand(2);
  return MI.getOperand(0).isReg() && MI.getOperand(1).isReg() && F.isImm() &&
         F.getImm() == 1;
}

// The number of registers a multi-copy moves, or 0 for other opcodes. expandMultiCopy relies on
// the 0 to reject an opcode it cannot lay out. The ar forms have a width here too, although the
// expansion refuses them.
unsigned multiCopyWidth(unsigned Opc) {
  switch (Opc) {
  case VGPU::MULTICOPY2ar:
  case VGPU::MULTICOPY2rr:
    return 2;
  case VGPU::MULTICOPY3ar:
  case VGPU::MULTICOPY3rr:
    return 3;
  case VGPU::MULTICOPY4ar:
  case VGPU::MULTICOPY4rr:
    return 4;
  default:
    return 0;
  }
}

// Numbers in this range have no register class for the rewriter: physClass gives null for them,
// and setRegValue skips the overlap query.
bool isSpecialReg(unsigned R) { return R >= 0x20000000 && R <= 0x3FFFFFFF; }

const TargetRegisterClass *physClass(unsigned R) {
  // Null stands for "no class", for register 0 as well as for the special range. Callers therefore
  // test the result before they use it, and two registers without a class compare as equal
  // classes.
  return R && !isSpecialReg(R) ? VGPURegisterInfo::getPhysRegClass(R) : nullptr;
}

bool isFullReg(unsigned R) {
  const TargetRegisterClass *RC = physClass(R);
  return RC && VGPURegisterInfo::isFullPrecisionRC(RC);
}

MachineInstrBuilder buildBefore(MachineBasicBlock &MBB,
                                MachineBasicBlock::iterator Pos, unsigned Opc,
                                const DebugLoc &DL) {
  const TargetInstrInfo &TII = *MBB.getParent()->getSubtarget().getInstrInfo();
  return BuildMI(MBB, Pos, DL, TII.get(Opc));
}

// Component C of full register Rk (Rk_a..Rk_d are 4k..4k+3 of FullRC).
unsigned fullComponent(unsigned K, unsigned C) {
  // The index runs through the class in row order: K = 3, C = 2 gives entry 14, which is R3_c.
  return VGPU::FullRCRegClass.getRegister(4 * K + C);
}

bool isFakeStore(unsigned Opc) {
  return Opc == VGPU::FAKESTORE || Opc == VGPU::FAKESTORE4 ||
         Opc == VGPU::FAKESTOREv1 || Opc == VGPU::FAKESTOREv2 ||
         Opc == VGPU::FAKESTOREv3 || Opc == VGPU::FAKESTOREv4;
}

bool isIFakeMov(unsigned Opc) {
  return Opc == VGPU::IFAKEMOVri || Opc == VGPU::IFAKEMOV2ri ||
         Opc == VGPU::IFAKEMOV3ri || Opc == VGPU::IFAKEMOV4ri;
}

// Tells whether MI is a private load or store on a frame index with a register as data, and where
// that register stands. A load has its data in operand 0 and its slot in operand 1; a store has
// its slot in operand 0 and its data in operand 2. For other opcodes DataIdx is left unset, so it
// may be read only after a true result.
bool isSpillCandidate(const MachineInstr &MI, unsigned &DataIdx) {
  switch (MI.getOpcode()) {
  case VGPU::FLOADp:
  case VGPU::ILOADp:
    DataIdx = 0;
    return MI.getNumOperands() > 1 && MI.getOperand(1).isFI() &&
           MI.getOperand(0).isReg();
  case VGPU::FSTOREp:
  case VGPU::ISTOREp:
    DataIdx = 2;
    return MI.getNumOperands() > 2 && MI.getOperand(0).isFI() &&
           MI.getOperand(2).isReg();
  default:
    return false;
  }
}

// The clustering does not carry a spill access across a call or across another private or generic
// memory access, since that access could touch the same slot. Callers test for a partner of the
// same opcode first, or the partner itself would end the walk.
bool endsWalk(const MachineInstr &I) {
  return (VGPUInstrInfo::getInstrCategory(I) == CatMemory &&
          VGPUInstrInfo::isPrivateOrGenericMem(I)) ||
         I.isCall();
}

// Register Reg plus K in its class's order (components are consecutive).
unsigned regPlus(unsigned Reg, int64_t K) {
  // Steps K places, which may be negative, along the class's register list. From the entry at
  // index 20, K = 2 gives index 22 and K = -2 gives index 18. A step beyond either end gives 0,
  // which equals no real register, so comparisons with the result fail as they should. With K = 0,
  // or for a register without a class, Reg comes back unchanged.
  const TargetRegisterClass *RC = physClass(Reg);
  if (!RC || !K)
    return Reg;
  ArrayRef<MCPhysReg> Regs = RC->getRegisters();
  auto It = llvm::find(Regs, Reg);
  int64_t At = int64_t(It - Regs.begin()) + K;
  if (It == Regs.end() || At < 0 || At >= int64_t(Regs.size()))
    return 0;
  return Regs[At];
}

// The operand views give architectural numbers; the rewriter works on
// LLVM's registers.
void toLLVMRegs(SmallVectorImpl<uint32_t> &Regs) {
  // Converts in place. It must run on lists from getDstRegList and getSrcRegList before their
  // entries are compared with operand registers or used as keys of the use counts, which hold LLVM
  // numbers.
  for (uint32_t &R : Regs)
    R = VGPURegisterInfo::fromArchReg(R).id();
}

// An instruction without a flags operand reads as 0, so tests for single bits fail for it and
// callers need no check of their own.
uint64_t flagsOf(const MachineInstr &MI) {
  return VGPUInstrInfo::hasInstrFlagsOperand(MI)
             ? VGPUInstrInfo::getInstrFlagsImm(MI)
             : 0;
}

} // namespace

char VGPURegRewriter::ID = 0;

// One set of counters per thread, so functions compiled in parallel do not race on them. The
// counts run on across functions, since setUp does not reset them.
VGPURegRewriter::Counters &VGPURegRewriter::counters() {
  static thread_local Counters C;
  return C;
}

VGPURegRewriter::VGPURegRewriter() : VGPUMachineFunctionPass(ID) {}

void VGPURegRewriter::getAnalysisUsage(AnalysisUsage &AU) const {
  MachineFunctionPass::getAnalysisUsage(AU);
}

// Records what Reg now holds and makes stale what is known of the registers that share storage
// with it. Copies remember their source's version, so raising the version of an overlapping
// register is enough to stop older copies of it from matching. For example, if a half register
// inside a full one is written, the full one's version goes from 3 to 4, and a copy recorded with
// source version 3 no longer counts as up to date.
void VGPURegRewriter::setRegValue(ValueTable &T, unsigned Reg,
                                  unsigned Version, unsigned Kind,
                                  const MachineOperand *Imm, unsigned SrcReg,
                                  unsigned SrcVersion) {
  RegValue &V = T[Reg];
  V.Version = Version;
  V.Kind = Kind;
  if (Imm)
    V.Imm = *Imm;
  V.SrcReg = SrcReg;
  V.SrcVersion = SrcVersion;
  // Without a subtarget, or for a special register, there is no overlap to look up and only the
  // entry for Reg itself changes.
  if (!ST || isSpecialReg(Reg))
    return;
  SmallVector<unsigned, 8> Over;
  VGPURegisterInfo::getOverlappingRegs(Over, *ST, Reg, SinglePoolShare);
  for (unsigned O : Over) {
    if (O == Reg)
      continue;
    // An overlapping register not seen before starts at version 0: no recorded copy can refer to
    // it yet, because reading it as a copy source would have given it an entry.
    auto [It, New] = T.try_emplace(O);
    RegValue &E = It->second;
    E.Version = New ? 0 : E.Version + 1;
    E.Kind = KindUnknown;
  }
}

// Resets the state that belongs to one function, since the pass object serves one function after
// another. It must run before a block is walked: the walks read the cached target objects, and the
// predicate expansion reads ReservedHalfReg.
void VGPURegRewriter::setUp(MachineFunction &Fn) {
  MF = &Fn;
  TM = const_cast<VGPUTargetMachine *>(
      static_cast<const VGPUTargetMachine *>(&Fn.getTarget()));
  TII = TM->getInstrInfo();
  RI = TM->getRegisterInfo();
  ST = &Fn.getSubtarget<VGPUSubtarget>();
  MRI = &Fn.getRegInfo();
  SpillBitMap.clear();
  ReservedHalfReg = 0;
  ReservedHalfRegUsed = false;
  PendingInstrs.clear();
  PhysRegUseCount.clear();
  SmallVector<unsigned, 1> Spare;
  // Asks for one half register that is free within the register budget, to hold spilled predicates
  // as single bits. If none is found, ReservedHalfReg stays 0 and the predicates are spilled to
  // memory instead.
  VGPURegisterInfo::findFreeRegsInBudget(Spare, Fn, &VGPU::HalfRCRegClass, 1);
  if (!Spare.empty())
    ReservedHalfReg = Spare.front();
  VirtRegMap.clear();
  // Sized for the highest virtual register. grow takes the last valid index rather than a count,
  // hence N - 1 and the test for a function without virtual registers.
  if (unsigned N = MRI->getNumVirtRegs())
    VirtRegMap.grow(Register::index2VirtReg(N - 1));
  const Module &M = *Fn.getFunction().getParent();
  IsLang7Kind7 = VGPU::isLang7Kind7(M);
  IsMidSetKind = VGPU::isShaderKindInMidSet(M);
  // With allocation state 2 the overlap query is told that the registers share a single pool.
  // runOnMachineFunction uses the same state to leave out the spill clustering.
  SinglePoolShare = TM->getPreallocRegisterFuncState() == 2;
  ExitBlock = nullptr;
}

// ---------------------------------------------------------------------------
// Redundant moves.

// A walk over what is left after its erasures sees every table as the walk
// before it did, as long as no erased move changed a table before it was
// found redundant: only such an erasure takes another walk. Order gets the
// instructions left, in order, unless the block holds a bundle.
bool VGPURegRewriter::eliminateRedundantMoves(
    MachineBasicBlock &MBB, std::vector<MachineInstr *> &Order) {
  bool Any = false;
  for (;;) {
    // T maps a register to the value it holds, Kills to its latest killing read, and Flags to the
    // flags word of the move that wrote it. They start empty in each walk, so nothing is assumed
    // about values at block entry. Two equal moves r1 = r0 with neither register written between
    // them match: the second finds r1 as a copy of r0 at the same source version and goes.
    ValueTable T;
    DenseMap<unsigned, MachineOperand *> Kills;
    DenseMap<unsigned, uint64_t> Flags;
    SmallVector<MachineInstr *, 8> Gone;
    bool Again = false, Bundles = false;
    Order.clear();
    VGPUWalkAhead Ahead(MBB);
    for (MachineInstr &MI : MBB) {
      Ahead.step();
      Order.push_back(&MI);
      Bundles |= MI.isBundledWithSucc();
      unsigned Opc = MI.getOpcode();
      // An IMOVAr empties the table, so a move after it is not matched with a move before it.
      if (Opc == VGPU::IMOVAr) {
        T.clear();
        continue;
      }
      unsigned Kind = KindUnknown, Src = 0, SrcVer = 0;
      const MachineOperand *Imm = nullptr;
      uint64_t MoveFlags = flagsOf(MI);
      bool Wrote = false;
      if ((isRegCopyOpcode(Opc) || Opc == VGPU::IMOVA1r) &&
          MI.getNumOperands() > 1 && MI.getOperand(1).isReg()) {
        Kind = KindCopy;
        Src = MI.getOperand(1).getReg();
        auto It = T.find(Src);
        // A source seen for the first time enters with version 0, so a later write of it gets
        // version 1 and invalidates this copy. The entry also resets registers that overlap the
        // source, so it counts as a table change: if this move is then found redundant, Wrote
        // forces another walk.
        if (It == T.end()) {
          setRegValue(T, Src, 0, KindUnknown, nullptr, 0, 0);
          Wrote = true;
        } else {
          SrcVer = It->second.Version;
        }
      } else if (isOpcode(MI, {VGPU::FMOVri, VGPU::HFMOVri, VGPU::HIMOVri,
                               VGPU::IMOVri}) &&
                 MI.getNumOperands() > 1 &&
                 (MI.getOperand(1).isImm() || MI.getOperand(1).isFPImm())) {
        Kind = KindImm;
        Imm = &MI.getOperand(1);
      }
      bool Redundant = false;
      for (MachineOperand &MO : MI.operands()) {
        // A register mask, as on a call, clobbers registers that are not named one by one, so
        // nothing recorded before it can be kept.
        if (MO.isRegMask()) {
          T.clear();
          Wrote = true;
          continue;
        }
        if (!MO.isReg() || !MO.getReg())
          continue;
        unsigned R = MO.getReg();
        if (!MO.isDef()) {
          if (MO.isKill())
            Kills[R] = &MO;
          continue;
        }
        auto It = T.find(R);
        bool Has = It != T.end();
        unsigned Ver = Has ? It->second.Version + 1 : 0;
        // A dead result has no reader, so its value is recorded as unknown. A following move of
        // the same value must stay, since it may be the one that is read.
        if (MO.isDead()) {
          setRegValue(T, R, Ver, KindUnknown, nullptr, 0, 0);
          Wrote = true;
          continue;
        }
        // The flags word must agree too: a modifier or a repeat changes the
        // value moved.
        if (Kind != KindUnknown && Has && It->second.Kind == Kind &&
            Flags[R] == MoveFlags &&
            (Kind == KindCopy ? It->second.SrcReg == Src &&
                                    It->second.SrcVersion == SrcVer
                              : It->second.Imm.isIdenticalTo(*Imm))) {
          Redundant = true;
          break;
        }
        Wrote = true;
        setRegValue(T, R, Ver, Kind, Imm, Src, SrcVer);
        Flags[R] = MoveFlags;
      }
      // For a redundant move the operand loop stopped at its definition, before its own reads. A
      // kill flag on the source of the move that goes is therefore not entered in Kills.
      if (!Redundant)
        continue;
      unsigned R = MI.getOperand(0).getReg();
      // With the move gone, the earlier value of R must live on to the readers after it. A read in
      // between that was flagged as the last one no longer is, so its kill flag is cleared.
      auto K = Kills.find(R);
      if (K != Kills.end() && !MI.getOperand(0).isDead())
        K->second->setIsKill(false);
      Gone.push_back(&MI);
      Again |= Wrote;
    }
    // The walk sees a bundle as one instruction, so Order would not name those inside. It is
    // emptied to tell the caller that the order is not known.
    if (Bundles)
      Order.clear();
    if (Gone.empty())
      return Any;
    // Gone is in block order.
    if (!Bundles) {
      // Gone and Order are both in block order, so one pass with a single index into Gone removes
      // the entries. This has to happen before the instructions are erased, or Order would hold
      // dangling pointers.
      size_t K = 0;
      llvm::erase_if(Order, [&](MachineInstr *MI) {
        if (K == Gone.size() || MI != Gone[K])
          return false;
        ++K;
        return true;
      });
    }
    for (MachineInstr *MI : Gone)
      MI->eraseFromParent();
    counters().RedundantMoves += Gone.size();
    Any = true;
    if (!Again)
      return true;
  }
}

// ---------------------------------------------------------------------------
// Spill accesses to private memory, next to each other.

// Order is the block's instructions in order or, when not known, empty. It
// is kept in step with the moves: both passes step through it rather than
// along the list, so the ones a few places ahead can be asked for early. A
// bundle is one entry and is never moved; the walks for a partner pass it
// like any other instruction.
void VGPURegRewriter::clusterSpillAccesses(MachineBasicBlock &MBB,
                                           std::vector<MachineInstr *> &Order) {
  if (MBB.empty())
    return;
  // The block's own order, a bundle as its first instruction, as the walks
  // over the block's list take it.
  if (Order.empty())
    for (MachineInstr &MI : MBB)
      Order.push_back(&MI);
  const size_t Size = Order.size();
  constexpr size_t Ahead = 48;
  SmallPtrSet<MachineInstr *, 16> Moved;
  bool Changed = false;
  auto Blocks = [&](const MachineInstr &I, unsigned Lo, unsigned Hi) {
    for (const MachineOperand &MO : I.operands()) {
      if (!MO.isReg() || !MO.getReg())
        continue;
      unsigned R = MO.getReg();
      if (R >= Lo && R < Hi)
        return true;
      if (MO.isDef() && R == VGPU::HW_SP)
        return true;
    }
    return false;
  };
  auto Range = [&](const MachineInstr &X, unsigned DataIdx, unsigned &Lo,
                   unsigned &Hi) {
    Lo = X.getOperand(DataIdx).getReg();
    Hi = Lo + std::max(1u, VGPUInstrInfo::getNumComponents(X));
  };
  // Forward: a later access moves up next to an earlier one.
  // A move takes an instruction back before the walk: those ahead keep
  // their places.
  VGPUListAhead Forward(Order.data() + 1, Order.data() + Size, Ahead / 2,
                        Ahead, 1);
  // Starts at 1 since the first instruction has nothing before it. The nearest earlier access of
  // the same opcode is the partner, so a run of loads A, B, C keeps that order: B goes after A,
  // then C finds B.
  for (size_t At = 1; At < Size; ++At) {
    Forward.step();
    MachineInstr &X = *Order[At];
    unsigned DataIdx;
    if (X.isBundled() || !isSpillCandidate(X, DataIdx) || Moved.count(&X))
      continue;
    unsigned Lo, Hi;
    Range(X, DataIdx, Lo, Hi);
    size_t PartnerAt = 0;
    MachineInstr *Partner = nullptr;
    bool Blocked = false;
    for (size_t J = At; J != 0;) {
      MachineInstr &I = *Order[--J];
      // The opcode is compared before the blocking tests because X is placed right after its
      // partner and does not cross it. The registers the partner uses therefore do not matter.
      if (I.getOpcode() == X.getOpcode()) {
        Partner = &I;
        PartnerAt = J;
        break;
      }
      // Blocked, the access stays where it is.
      Blocked = Blocks(I, Lo, Hi);
      if (Blocked || endsWalk(I))
        break;
    }
    if (!Partner || Blocked)
      continue;
    X.removeFromParent();
    MBB.insertAfter(Partner->getIterator(), &X);
    // Repeats the list move in Order. With PartnerAt = 2 and At = 5, the entries at 3 and 4 shift
    // to 4 and 5, and X lands at 3. An access that is already adjacent takes the same path without
    // changing place, and is then marked as moved.
    std::rotate(Order.begin() + PartnerAt + 1, Order.begin() + At,
                Order.begin() + At + 1);
    Moved.insert(&X);
    Changed = true;
    ++counters().SpillsClustered;
  }
  // Backward: an earlier access moves down next to a later one.
  for (size_t At = Size >= 2 ? Size - 1 : 0; At-- != 0;) {
    askForInstr(Order[At - std::min(At, Ahead)]);
    askForOperands(Order[At - std::min(At, Ahead / 2)], 1);
    MachineInstr &X = *Order[At];
    unsigned DataIdx;
    if (X.isBundled() || !isSpillCandidate(X, DataIdx) || Moved.count(&X))
      continue;
    unsigned Lo, Hi;
    Range(X, DataIdx, Lo, Hi);
    size_t PartnerAt = 0;
    MachineInstr *Partner = nullptr;
    bool Blocked = false;
    for (size_t J = At + 1; J != Size; ++J) {
      MachineInstr &I = *Order[J];
      if (I.getOpcode() == X.getOpcode()) {
        Partner = &I;
        PartnerAt = J;
        break;
      }
      // Blocked, the access stays where it is.
      Blocked = Blocks(I, Lo, Hi);
      if (Blocked || endsWalk(I))
        break;
    }
    if (!Partner || Blocked)
      continue;
    X.removeFromParent();
    MBB.insert(Partner->getIterator(), &X);
    // The mirror of the forward step. With At = 2 and PartnerAt = 5, the entries at 3 and 4 shift
    // to 2 and 3, and X lands at 4, directly before its partner. Setting At to 4 makes the loop's
    // decrement go on at 3. Instructions that slid up are looked at again; Moved keeps this from
    // running on without end.
    std::rotate(Order.begin() + At, Order.begin() + At + 1,
                Order.begin() + PartnerAt);
    Moved.insert(&X);
    Changed = true;
    ++counters().SpillsClustered;
    // The walk goes on from the instruction now before the moved one.
    At = PartnerAt - 1;
  }
  // A moved access can change which read of a register comes last, so the flags are computed
  // afresh from the new order. An unchanged block keeps the flags it has.
  if (Changed)
    recomputeBlockKillDeadFlags(*RI, MBB, Order);
}

// ---------------------------------------------------------------------------
// Copies into moves.

void VGPURegRewriter::emitTransfers(
    MachineBasicBlock &MBB, MachineInstr &MI,
    ArrayRef<std::pair<unsigned, unsigned>> Transfers, unsigned MoveOpc) {
  // Treats the pairs as one parallel copy: the graph has an edge from source to destination for
  // each pair, and the sequence it returns reads a register before another move overwrites it. For
  // r1 <- r0 and r2 <- r1, r2 has to be written first. The moves go before MI, which stays in
  // place as the insertion point; the callers erase it afterwards.
  VGPUXfrGraph G(RI, Allocator);
  for (auto [Dst, Src] : Transfers)
    G.addEdge(G.getNode(0, Src), G.getNode(0, Dst));
  SmallVector<XfrEdge *, 8> Order;
  uint8_t UsedTemp = 0;
  G.sequentialize(Order, UsedTemp);
  // A cycle such as r0 <- r1 with r1 <- r0 cannot be put in order with plain moves alone. When the
  // sequence needed a temporary, the function's info records it, so that later code can know the
  // transfer temporaries are in use.
  if (UsedTemp) {
    getVGPUFunctionInfo(*MF).UsesTransferTemps = 1;
    ++counters().TempsUsed;
  }
  for (XfrEdge *E : Order) {
    VGPU_ASSERT(E->Src->Kind == 0 && E->Dst->Kind == 0,
                "VGPURegRewriter: a transfer that is not between registers");
    if (E->Src->Value == E->Dst->Value)
      continue;
    MachineOperand Src = MachineOperand::CreateReg(E->Src->Value, false);
    VGPUInstrInfo::buildMove(MBB, MI.getIterator(), E->Dst->Value, Src,
                             MoveOpc);
  }
}

// Expands a multi-copy before itself and leaves the erasing to the caller. Its operands are N
// destinations, N sources, the opcode of the single move and the flags, 2N + 2 in all: for N = 2,
// operands 0 and 1 are written, 2 and 3 are read, 4 is the opcode and 5 the flags.
void VGPURegRewriter::expandMultiCopy(MachineBasicBlock *MBB, MachineInstr *MI) {
  if (!MBB || !MI)
    fail("a multi-copy without its block");
  if (VGPUInstrInfo::getInstrCategory(*MI) != CatMove)
    return;
  unsigned N = multiCopyWidth(MI->getOpcode());
  if (!N)
    fail("an unexpected multi-copy opcode");
  unsigned E = MI->getNumExplicitOperands();
  VGPU_ASSERT(E >= 2 * N + 2, "VGPURegRewriter: a multi-copy short of operands");
  if (MI->getOpcode() == VGPU::MULTICOPY2ar ||
      MI->getOpcode() == VGPU::MULTICOPY3ar ||
      MI->getOpcode() == VGPU::MULTICOPY4ar)
    fail("a multi-copy into a relative destination");
  // The carried opcode may be 0 or no target opcode. FMOVrr then stands in, so emitTransfers gets
  // a usable move.
  unsigned MoveOpc = unsigned(MI->getOperand(E - 2).getImm());
  if (!MoveOpc || !VGPUInstrInfo::isTargetOpcode(MoveOpc))
    MoveOpc = VGPU::FMOVrr;
  bool AllFull = true, Identity = false;
  SmallVector<std::pair<unsigned, unsigned>, 4> Transfers;
  for (unsigned I = N; I-- > 0;) {
    const MachineOperand &D = MI->getOperand(I), &S = MI->getOperand(N + I);
    if (!S.isReg())
      continue;
    unsigned DR = D.getReg(), SR = S.getReg();
    AllFull &= isFullReg(DR) && isFullReg(SR);
    // A pair with equal registers needs no move and is left out of the transfers. It also rules
    // out the group instruction below.
    if (DR == SR) {
      Identity = true;
      continue;
    }
    Transfers.push_back({DR, SR});
  }
  ++counters().CopiesExpanded;
  // Feature bit 53 (6 * 8 + 5) enables replacing the whole copy with one group instruction: ISWZrr
  // for two registers, FGATrr or IGATrr for four, depending on the move opcode. Three registers,
  // half registers and identity pairs take the sequence of single moves instead.
  bool Parallel = (ST->getChipFeatureFlags() >> (6 * 8 + 5)) & 1;
  if (AllFull && !Identity && Parallel &&
      (MoveOpc == VGPU::FMOVrr || MoveOpc == VGPU::IMOVrr) &&
      (N == 2 || N == 4)) {
    int64_t F = MI->getOperand(E - 1).getImm();
    VGPU_ASSERT(uint64_t(F) <= 0xFFFFFFFFu,
                "VGPURegRewriter: multi-copy flags wider than 32 bits");
    int64_t M = MI->getOperand(E - 2).getImm();
    unsigned Opc = N == 2                     ? VGPU::ISWZrr
                   : MoveOpc == VGPU::FMOVrr ? VGPU::FGATrr
                                             : VGPU::IGATrr;
    MachineInstrBuilder B =
        buildBefore(*MBB, MI->getIterator(), Opc, MI->getDebugLoc());
    for (unsigned I = 0; I != N; ++I)
      B.addReg(MI->getOperand(I).getReg(), RegState::Define);
    for (unsigned I = 0; I != N; ++I)
      B.addReg(MI->getOperand(N + I).getReg());
    B.addImm(M).addImm(F);
    return;
  }
  emitTransfers(*MBB, *MI, Transfers, MoveOpc);
}

// Expands an output copy or move into single moves placed before MI, without erasing it. The
// result is the last new instruction, or null when none was needed, for example when each source
// already sits in its destination.
MachineInstr *VGPURegRewriter::expandCopyToMoves(MachineBasicBlock *MBB,
                                                 MachineInstr *MI) {
  if (!MBB || !MI)
    fail("a copy without its block");
  unsigned MoveOpc = 0;
  if (VGPUInstrInfo::isOutRegMove(*MI) && MI->getNumExplicitOperands() >= 2) {
    // The operand before the last may carry the opcode to use. It is accepted only if it is a
    // positive immediate that names a target opcode of the move category; otherwise the opcode is
    // chosen below from the class of the first destination.
    const MachineOperand &C = MI->getOperand(MI->getNumExplicitOperands() - 2);
    if (C.isImm() && C.getImm() > 0 &&
        VGPUInstrInfo::isTargetOpcode(unsigned(C.getImm())) &&
        VGPUInstrInfo::getOpcodeCategory(unsigned(C.getImm())) == CatMove)
      MoveOpc = unsigned(C.getImm());
  }
  SmallVector<uint32_t, 4> Dsts;
  VGPUInstrInfo::getDstRegList(Dsts, *MI);
  toLLVMRegs(Dsts);
  SmallVector<std::pair<unsigned, unsigned>, 4> Transfers;
  SmallVector<std::pair<unsigned, const MachineOperand *>, 4> Values;
  unsigned DstIdx = 0;
  for (unsigned S = 0, NS = VGPUInstrInfo::getNumSrcOperands(MI->getOpcode());
       S != NS && DstIdx < Dsts.size(); ++S) {
    VGPUOperandDesc Desc;
    VGPUInstrInfo::getSrcOperandInfo(Desc, *MI, S);
    // Sources and destinations are paired by position. A register list takes one destination per
    // component, and an equal pair still uses up its destination, or the following components
    // would be shifted. A constant source takes one destination.
    if (Desc.Kind == VGPUOperandDesc::RegList) {
      for (unsigned K = 0; K != Desc.Count && DstIdx < Dsts.size(); ++K) {
        unsigned SR =
                     VGPURegisterInfo::fromArchReg(uint32_t(Desc.component(K))).id(),
                 DR = Dsts[DstIdx++];
        if (SR != DR)
          Transfers.push_back({DR, SR});
      }
    } else if (Desc.Kind == VGPUOperandDesc::ImmList ||
               Desc.Kind == VGPUOperandDesc::FPList) {
      Values.push_back({Dsts[DstIdx++], Desc.FirstOp});
    } else {
      fail("a copy source of another kind");
    }
  }
  MachineBasicBlock::iterator Pos = MI->getIterator();
  // The new instructions go directly before MI, so comparing its predecessor before and after the
  // expansion shows whether something was inserted.
  MachineInstr *Before = Pos == MBB->begin() ? nullptr : &*std::prev(Pos);
  for (auto [D, Op] : Values)
    if (Op)
      VGPUInstrInfo::buildMove(*MBB, Pos, D, *Op, 0);
  unsigned Opc = MoveOpc;
  if (!Opc && !Transfers.empty())
    Opc = isFullReg(Transfers.front().first) ? VGPU::FMOVrr : VGPU::HFMOVrr;
  emitTransfers(*MBB, *MI, Transfers, Opc);
  ++counters().CopiesExpanded;
  MachineInstr *Last = Pos == MBB->begin() ? nullptr : &*std::prev(Pos);
  return Last == Before ? nullptr : Last;
}

// ---------------------------------------------------------------------------
// The block walk.

bool VGPURegRewriter::hasResourceOperands(const MachineInstr &MI) {
  // Sorts out the texture and resource memory instructions. For these rewriteBlock checks the
  // register groups and goes on to the next instruction, so a true result also keeps an
  // instruction away from the dead-instruction test and the pseudo expansion.
  if (!VGPUInstrInfo::isTargetOpcode(MI.getOpcode()))
    return false;
  unsigned Cat = VGPUInstrInfo::getInstrCategory(MI);
  if (Cat == CatTexture)
    return true;
  if (Cat != CatMemory)
    return false;
  if (VGPUInstrInfo::isStoreImmOrIBO(MI))
    return true;
  unsigned Sub = VGPUInstrInfo::getHwSubOpcode(MI);
  if (Sub == 28 || Sub == 29)
    return true;
  switch (MI.getOpcode()) {
  case VGPU::AADDBs32i: case VGPU::AADDBs32r: case VGPU::AANDBs32i:
  case VGPU::AANDBs32r: case VGPU::ACMPXCHGBs32i: case VGPU::ACMPXCHGBs32r:
  case VGPU::ACMPXCHGgs32: case VGPU::ACMPXCHGgu32: case VGPU::ACMPXCHGls32:
  case VGPU::ACMPXCHGlu32: case VGPU::AMAXBs32i: case VGPU::AMAXBs32r:
  case VGPU::AMAXBu32i: case VGPU::AMAXBu32r: case VGPU::AMINBs32i:
  case VGPU::AMINBs32r: case VGPU::AMINBu32i: case VGPU::AMINBu32r:
  case VGPU::AORBs32i: case VGPU::AORBs32r: case VGPU::AXCHGBs32i:
  case VGPU::AXCHGBs32r: case VGPU::AXORBs32i: case VGPU::AXORBs32r:
  case VGPU::RESFMTi: case VGPU::RESFMTr: case VGPU::RESINFOi:
  case VGPU::RESINFOr:
    return true;
  default:
    break;
  }
  return VGPUInstrInfo::isLdgb(MI) || VGPUInstrInfo::isHwSubOpcode6(MI) ||
         VGPUInstrInfo::isLdcInstr(MI);
}

// An IMPLICIT_DEF that goes leaves its register undefined: the reads up to
// the next write say so, in its block and in the blocks it reaches with the
// register live-in. An undefined read kills nothing: LLVM's later passes
// take a kill flag on it for the end of the register's live range.
void VGPURegRewriter::markUndefAfterErasedDef(MachineInstr &MI) {
  const TargetRegisterInfo *TRI = RI;
  for (const MachineOperand &Def : MI.defs()) {
    if (!Def.isReg() || !Def.getReg().isPhysical())
      continue;
    Register R = Def.getReg();
    // Marks the reads from It on; true when the block's end is reached
    // without a write of R.
    auto markFrom = [&](MachineBasicBlock::instr_iterator It,
                        MachineBasicBlock::instr_iterator E) {
      // The operands of an instruction are all visited before the walk stops, so one that both
      // reads and writes R still gets its read marked. Overlapping reads are marked too, but only
      // a write of exactly R ends the walk, since a write of a part leaves the rest undefined.
      // Instruction iterators are used so that bundled instructions are seen.
      for (; It != E; ++It) {
        bool Redefined = false;
        for (MachineOperand &MO : It->operands()) {
          if (!MO.isReg() || !MO.getReg() || !TRI->regsOverlap(MO.getReg(), R))
            continue;
          if (MO.isUse()) {
            MO.setIsUndef(true);
            MO.setIsKill(false);
          } else if (MO.getReg() == R)
            Redefined = true;
        }
        if (Redefined)
          return false;
      }
      return true;
    };
    MachineBasicBlock *Home = MI.getParent();
    // The other blocks matter only if R reached the end of this one unwritten and a successor has
    // it live-in.
    if (!markFrom(std::next(MI.getIterator()), Home->instr_end()) ||
        llvm::none_of(Home->successors(), [&](MachineBasicBlock *S) {
          return S->isLiveIn(R);
        }))
      continue;
    // The blocks that every path enters with R undefined, to a fixed point;
    // a block that another path enters with a value keeps its reads.
    SmallPtrSet<const MachineBasicBlock *, 8> UndefAtEnd{Home}, Entered;
    // A block joins when the undefined value reaches it from each predecessor. If Home branches to
    // A and B, which meet in J, then J joins after both have passed R through; if A writes R, J
    // keeps its reads as they are. A block that is its own predecessor does not join, because it
    // is not in UndefAtEnd when it is tested. Entered keeps a block from being marked twice, so
    // the loop comes to an end.
    for (bool Changed = true; Changed;) {
      Changed = false;
      for (MachineBasicBlock &B : *Home->getParent()) {
        if (&B == Home || B.pred_empty() || Entered.count(&B) ||
            !B.isLiveIn(R) ||
            !llvm::all_of(B.predecessors(), [&](MachineBasicBlock *P) {
              return UndefAtEnd.count(P) != 0;
            }))
          continue;
        Entered.insert(&B);
        Changed = true;
        if (markFrom(B.instr_begin(), B.instr_end()))
          UndefAtEnd.insert(&B);
      }
    }
  }
}

// Rewrites one block in a single forward walk. A case that deals with an instruction completely
// continues the loop; what is left falls through to expandPseudo at the end. The result is true in
// all cases, and errors end in fail.
bool VGPURegRewriter::rewriteBlock(MachineBasicBlock &MBB) {
  if (MBB.getParent() != MF)
    fail("a block of another function");
  const VGPUCompileFlags &CF = TM->getCompileFlags();
  bool OutMode = CF.OutRegMovesMode;
  // The block's order as the walk starts: the instructions some steps ahead
  // are asked for while it works (hints only, which change nothing).
  ArrayRef<MachineInstr *> Ahead;
  // Blocks made by splitForPredicate during the walk can have numbers beyond the table, which was
  // sized beforehand. They are walked without hints.
  if (unsigned(MBB.getNumber()) < BlockOrders.size())
    Ahead = BlockOrders[MBB.getNumber()];
  constexpr size_t Distance = 32;
  size_t Step = 0;
  for (auto It = MBB.begin(); It != MBB.end(); ++Step) {
    bool Far = Step + Distance < Ahead.size();
    if (Far)
      askForInstr(Ahead[Step + Distance]);
    // The iterator moves on before MI is handled, so MI can be erased. It also means that
    // instructions inserted next to MI, on either side, are not visited by this walk. The phased
    // samples depend on this, since a visited clone would be cloned again.
    MachineInstr &MI = *It++;
    if (Far && It != MBB.end())
      askForOperands(&*It, 1);
    unsigned Opc = MI.getOpcode();
    if (Opc == VGPU::PSEUDOI32MUL)
      fail("PSEUDOI32MUL left for the rewriter");
    if ((VGPUInstrInfo::isMemLoad(MI) || VGPUInstrInfo::isMemStore(MI)) &&
        VGPUInstrInfo::isPrivateOrGenericMem(MI) &&
        VGPUInstrInfo::getNumComponents(MI) > 1)
      TM->setFunctionAttr(&MF->getFunction(), 18, 0);
    // On subtargets with this hazard, a NOP separates a kill from a directly following ALU
    // instruction that is sensitive to it. It is placed before the next instruction, so the walk
    // does not visit it.
    if (ST->hasKillNopHazard() &&
        (Opc == VGPU::KILLFIBER || Opc == TargetOpcode::KILL) &&
        It != MBB.end() && VGPUInstrInfo::isTargetOpcode(It->getOpcode()) &&
        (VGPUInstrInfo::getInstrCategory(*It) == CatALU2 ||
         VGPUInstrInfo::getInstrCategory(*It) == CatALU3) &&
        VGPUInstrInfo::hasKillHazard(*It))
      buildBefore(MBB, It, VGPU::NOP, MI.getDebugLoc()).addImm(0).addImm(0);
    if (MI.isCopy()) {
      Register Dst = MI.getOperand(0).getReg(), Src = MI.getOperand(1).getReg();
      const TargetRegisterClass *SrcRC = physClass(Src);
      // Remembered before the copy is expanded. The instructions between Prev and MI are then
      // exactly the ones copyPhysReg inserted, and the undef marking below relies on that range.
      MachineInstr *Prev = MI.getIterator() == MBB.begin()
                               ? nullptr
                               : &*std::prev(MI.getIterator());
      // A source in a resource class is a name rather than a value to read, so the copy turns into
      // an immediate move of the register's hardware number.
      if (SrcRC && VGPURegisterInfo::isResourceClass(SrcRC)) {
        buildBefore(MBB, MI.getIterator(), VGPU::IMOVri, MI.getDebugLoc())
            .addReg(Dst, RegState::Define)
            .addImm(VGPURegisterInfo::getHWRegNum(Src))
            .addImm(1);
      } else if (Src != Dst) {
        TII->copyPhysReg(MBB, MI.getIterator(), MI.getDebugLoc(), Dst, Src,
                         false);
        // The copy's source was undefined, so the reads of it in the new moves must say the same,
        // or they would seem to use a register that was not written. They lose their kill flags
        // for the same reason as in markUndefAfterErasedDef.
        if (MI.getOperand(1).isUndef())
          for (auto J = Prev ? std::next(Prev->getIterator()) : MBB.begin();
               &*J != &MI; ++J)
            for (MachineOperand &MO : J->uses())
              if (MO.isReg() && MO.getReg() == Src) {
                MO.setIsUndef(true);
                MO.setIsKill(false);
              }
      } else if (MI.getOperand(1).isUndef()) {
        // An identity copy of an undefined register leaves it undefined.
        markUndefAfterErasedDef(MI);
      }
      ++counters().CopiesExpanded;
      MI.eraseFromParent();
      continue;
    }
    if (hasResourceOperands(MI)) {
      checkOperandGroups(MI);
      continue;
    }
    // A COMBINEVEC defines nothing but carries the vector request to the
    // post-allocation vectorizer; a relative move writes the register a0
    // selects, which none of its operands defines.
    if (!VGPUInstrInfo::isCombineVec(MI) &&
        !VGPUInstrInfo::isRelativeDstMove(MI) && !MI.isReturn() && !MI.isCall() &&
        !MI.isBarrier() && !MI.isTerminator() && !MI.mayLoad() &&
        !MI.mayStore() &&
        !MI.hasUnmodeledSideEffects() && !MI.isDebugInstr() &&
        !MI.isInlineAsm()) {
      // A side-effect-free instruction goes when no register result of it is live and it kills no
      // register. A killing read keeps it in the block, because erasing it would also erase the
      // mark that ends that register's live range.
      uint64_t F = flagsOf(MI);
      bool Erase;
      if (F & ProtectBit) {
        Erase = F == 0x400001 && isRegCopyOpcode(Opc) &&
                MI.getOperand(0).getReg() == MI.getOperand(1).getReg();
      } else {
        Erase = true;
        for (const MachineOperand &MO : MI.operands())
          if (MO.isReg() && MO.getReg() &&
              ((MO.isDef() && !MO.isDead()) || (MO.isUse() && MO.isKill())))
            Erase = false;
      }
      if (Erase) {
        MI.eraseFromParent();
        continue;
      }
    }
    if (VGPUInstrInfo::isTargetOpcode(Opc) &&
        VGPUInstrInfo::getInstrCategory(MI) == CatMove) {
      bool RegToReg = MI.getNumOperands() > 1 && MI.getOperand(0).isReg() &&
                      MI.getOperand(1).isReg();
      if (!OutMode) {
        // Writes a pair of registers: the first gets a copy of operand 2, the second the constant
        // in operand 3. The three registers must have the same size because the first one's class
        // alone chooses between the 32-bit and the 16-bit moves.
        if (Opc == VGPU::ZEROINIT_HIREG) {
          if (MI.getNumOperands() < 4 || !MI.getOperand(1).isReg() ||
              !MI.getOperand(2).isReg())
            fail("ZEROINIT_HIREG short of operands");
          Register D0 = MI.getOperand(0).getReg(),
                   D1 = MI.getOperand(1).getReg(),
                   S = MI.getOperand(2).getReg();
          const TargetRegisterClass *C0 = physClass(D0), *C1 = physClass(D1),
                                    *CS = physClass(S);
          if (!C0 || !C1 || !CS ||
              RI->getRegSizeInBits(*C0) != RI->getRegSizeInBits(*C1) ||
              RI->getRegSizeInBits(*C0) != RI->getRegSizeInBits(*CS))
            fail("ZEROINIT_HIREG over registers of different sizes");
          bool Full = C0 == &VGPU::FullRCRegClass;
          buildBefore(MBB, MI.getIterator(), Full ? VGPU::IMOVrr : VGPU::HIMOVrr,
                      MI.getDebugLoc())
              .addReg(D0, RegState::Define)
              .addReg(S)
              .addImm(1);
          buildBefore(MBB, MI.getIterator(), Full ? VGPU::IMOVri : VGPU::HIMOVri,
                      MI.getDebugLoc())
              .addReg(D1, RegState::Define)
              .add(MI.getOperand(3))
              .addImm(1);
          MI.eraseFromParent();
          continue;
        }
        if (RegToReg) {
          // The move stays in the block until forwardExitOutputs knows whether the output can live
          // in the source's register. PendingInstrs holds bare pointers, so nothing may erase
          // these instructions before then. A later block split only splices them into another
          // block, which keeps the pointers valid.
          if (flagsOf(MI) & OutputMoveBit) {
            PendingInstrs.push_back(&MI);
            continue;
          }
          if (VGPUInstrInfo::isMultiCopy(MI)) {
            expandMultiCopy(&MBB, &MI);
            MI.eraseFromParent();
            continue;
          }
          // Operand 2 carries the opcode of the move that these two stand for.
          if (Opc == VGPU::READ_REG || Opc == VGPU::WRITE_REG) {
            unsigned Carried = unsigned(MI.getOperand(2).getImm());
            VGPUInstrInfo::buildMove(MBB, MI.getIterator(),
                                     MI.getOperand(0).getReg(),
                                     MI.getOperand(1), Carried);
            MI.eraseFromParent();
            continue;
          }
          if (isPlainRegMove(MI) &&
              MI.getOperand(0).getReg() == MI.getOperand(1).getReg()) {
            // The erased move was the definition that later reads of the register saw. If it read
            // an undefined value, those reads are undefined as well and have to be marked before
            // it goes.
            if (MI.getOperand(1).isUndef())
              markUndefAfterErasedDef(MI);
            MI.eraseFromParent();
            continue;
          }
        }
      } else {
        if (Opc == VGPU::MULTICOPY2rr || Opc == VGPU::MULTICOPY3rr ||
            Opc == VGPU::MULTICOPY4rr) {
          unsigned N = multiCopyWidth(Opc);
          unsigned E = MI.getNumExplicitOperands();
          Register D0 = MI.getOperand(0).getReg(),
                   S0 = MI.getOperand(N).getReg(),
                   S1 = MI.getOperand(N + 1).getReg();
          // With the moves mode on, a multi-copy becomes one move with a repeat. If the first
          // destination is the first source and the sources advance, the copy moves a run onto
          // itself and nothing is emitted.
          if (!(D0 == S0 && S1 != S0)) {
            unsigned MoveOpc = unsigned(MI.getOperand(E - 2).getImm());
            if (!MoveOpc || !VGPUInstrInfo::isTargetOpcode(MoveOpc))
              MoveOpc = VGPU::FMOVrr;
            // N - 1 goes into the repeat field at bit 14, and 0x20000 says that the source
            // advances with the destination. Three registers from a run of sources give 0x8000 |
            // 0x20000 | 1 = 0x28001; three copies of one source give 0x8001.
            uint64_t F =
                (uint64_t(N - 1) << 14) | (S1 != S0 ? 0x20000 : 0) | 1;
            MachineInstrBuilder B =
                buildBefore(MBB, MI.getIterator(), MoveOpc, MI.getDebugLoc())
                    .addReg(D0, RegState::Define)
                    .addReg(S0)
                    .addImm(F);
            // The later repetitions' registers, for liveness.
            for (unsigned K = 1; K != N; ++K) {
              if (unsigned S = regPlus(S0, S1 != S0 ? K : 0))
                B.addReg(S, RegState::Implicit);
              if (unsigned D = regPlus(D0, K))
                B.addReg(D, RegState::ImplicitDefine);
            }
          }
          MI.eraseFromParent();
          continue;
        }
        if (VGPUInstrInfo::isMultiCopy(MI))
          fail("an unexpected multi-copy opcode");
        if (VGPUInstrInfo::isOutRegMove(MI)) {
          // False means an output copy that has to wait: it stays in the block for
          // rewriteOutputRecords, which can judge it after the whole function has been walked.
          if (rewriteOutRegMove(MBB, MI))
            MI.eraseFromParent();
          continue;
        }
        if (RegToReg && isPlainRegMove(MI) &&
            MI.getOperand(0).getReg() == MI.getOperand(1).getReg()) {
          if (MI.getOperand(1).isUndef())
            markUndefAfterErasedDef(MI);
          MI.eraseFromParent();
          continue;
        }
      }
    }
    MachineBasicBlock *Split = nullptr;
    // MI can still be erased after a split, because it stays in the first block; only the
    // instructions behind it moved. The join block comes later in the function's order, so the
    // caller's loop over the blocks walks it in its turn.
    if (expandPseudo(MBB, MI, Split))
      MI.eraseFromParent();
    if (Split)
      break; // the rest of the block moved into the join block
  }
  if (CF.InitialBaryInterpOnly && !CF.InitialBary)
    hoistIBARY(MBB);
  return true;
}

// The register groups of a resource instruction: a group of several
// general registers is one consecutive run (null fillers pass). A sample
// may write its results over its coordinates: the allocator gives them the
// same registers, so a source group sharing a destination's register is no
// violation here.
void VGPURegRewriter::checkOperandGroups(const MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  unsigned ND = VGPUInstrInfo::getNumDstOperands(Opc),
           NS = VGPUInstrInfo::getNumSrcOperands(Opc);
  // Destination groups come first and source groups after them, so L - ND is the source's index.
  // Ranges of fewer than two operands, or that reach past the explicit operands, are not checked.
  for (unsigned L = 0; L != ND + NS; ++L) {
    VGPUOperandRange R;
    if (L < ND)
      VGPUInstrInfo::getDstOperandRange(R, Opc, L);
    else
      VGPUInstrInfo::getSrcOperandRange(R, Opc, L - ND);
    if (R.First < 0 || R.End - R.First < 2 ||
        R.End > int(MI.getNumExplicitOperands()))
      continue;
    SmallVector<Register, 4> Group;
    bool AllRegs = true;
    for (int I = R.First; I < R.End && AllRegs; ++I) {
      const MachineOperand &MO = MI.getOperand(I);
      AllRegs = MO.isReg() && MO.getReg().isPhysical();
      if (AllRegs && !(MO.getReg() >= VGPU::HW_NULL0 &&
                       MO.getReg() <= VGPU::HW_NULL3))
        Group.push_back(MO.getReg());
    }
    bool General = AllRegs && Group.size() > 1;
    for (unsigned K = 0; General && K != Group.size(); ++K) {
      const TargetRegisterClass *RC = physClass(Group[K]);
      General = RC && VGPURegisterInfo::isGPRClass(RC);
    }
    if (!General)
      continue;
    // GETSIZE names its level register in both slots of its first source;
    // a memory access names a 32-bit address in both slots of its address
    // pair and a lone index in every coordinate slot: the count it carries
    // reads the first register only.
    if ((Opc == VGPU::GETSIZEi || Opc == VGPU::GETSIZEr) && L == ND &&
        all_equal(Group))
      continue;
    if (L >= ND && VGPUInstrInfo::isMemInstr(MI) && all_equal(Group))
      continue;
    // An image read without an extra operand names its first coordinate
    // in every slot of it.
    if (L == ND + 1 && VGPUInstrInfo::isTextureInstr(MI) && all_equal(Group))
      continue;
    // regPlus gives 0 past the end of the class, so a group that would run over the end fails here
    // as well.
    for (unsigned K = 1; K < Group.size(); ++K)
      if (regPlus(Group[0], K) != Group[K])
        fail("a register group of " +
             std::string(VGPUInstrInfo::getOpcodeName(Opc)) +
             " that is not consecutive");
  }
}

// An output-register move or copy with the moves mode set; true when it
// goes.
bool VGPURegRewriter::rewriteOutRegMove(MachineBasicBlock &MBB,
                                        MachineInstr &MI) {
  // Handles three kinds. A relative move becomes one move through HW_A0, a plain output move is
  // expanded at once, and an output copy is kept and its registers are noted for
  // updateOutputRecords. Destinations are counted for all of them, so a register that is also
  // written as an output elsewhere is not taken for exclusively owned.
  SmallVector<uint32_t, 4> Dsts;
  VGPUInstrInfo::getDstRegList(Dsts, MI);
  toLLVMRegs(Dsts);
  for (uint32_t D : Dsts)
    ++PhysRegUseCount[D];
  bool Copy = VGPUInstrInfo::isOutRegCopy(MI);
  if (!Copy && VGPUInstrInfo::hasTSFlag24(MI)) {
    // Relative to HW_A0: one move of the carried opcode into the first
    // destination register + HW_A0 + offset.
    unsigned A0 = 0, E = MI.getNumExplicitOperands();
    // The address is found by looking for HW_A0 among the explicit operands. The offset and the
    // source must follow it directly.
    while (A0 != E && !(MI.getOperand(A0).isReg() &&
                        MI.getOperand(A0).getReg() == VGPU::HW_A0))
      ++A0;
    if (A0 + 2 >= E || !MI.getOperand(A0 + 1).isImm() ||
        !MI.getOperand(A0 + 2).isReg())
      fail("a relative output-register move without its address");
    Register D = MI.getOperand(0).getReg();
    const TargetRegisterClass *RC = physClass(D);
    bool OneWide = RC == &VGPU::HalfRCRegClass ||
                   RC == &VGPU::HalfFRCRegClass ||
                   RC == &VGPU::HalfCCRegClass ||
                   RC == &VGPU::FullCCRegClass ||
                   RC == &VGPU::FullRCRegClass || RC == &VGPU::FullFRCRegClass;
    uint64_t Repeat = 0;
    // The repeat field again holds the number of registers less one: 0x4000 for two, 0x8000 for
    // three, 0xC000 for four. A three-register move into FullRC ends up with the flags 1 | 0x20000
    // | 0x8000 = 0x28001.
    switch (MI.getOpcode()) {
    case VGPU::OREGSMOV2ai: case VGPU::OREGSMOV2ar: Repeat = 0x4000; break;
    case VGPU::OREGSMOV3ai: case VGPU::OREGSMOV3ar: Repeat = 0x8000; break;
    case VGPU::OREGSMOV4ai: case VGPU::OREGSMOV4ar: Repeat = 0xC000; break;
    default: break;
    }
    // D is added as a plain operand, not as a definition, because the register actually written
    // depends on the value of HW_A0. rewriteBlock exempts such moves from its dead-instruction
    // test for this reason.
    buildBefore(MBB, MI.getIterator(),
                unsigned(VGPUInstrInfo::getOutRegImm(MI)), MI.getDebugLoc())
        .addReg(D)
        .addReg(VGPU::HW_A0)
        .addImm(int16_t(MI.getOperand(A0 + 1).getImm()))
        .add(MI.getOperand(A0 + 2))
        .addImm((OneWide ? 1 : 15) | 0x20000 | Repeat);
    return true;
  }
  unsigned Key = VGPUInstrInfo::getOutRegMoveKey(MI);
  int64_t Offset = VGPUInstrInfo::getOutRegMoveOffset(MI);
  // The record holds the register of the output's first component, so the offset is taken off
  // again: a destination at class index 22 with offset 2 records index 20.
  if (!Dsts.empty())
    TM->setRegRecordField(Key, regPlus(Dsts.front(), -Offset));
  if (!Copy) {
    expandCopyToMoves(&MBB, &MI);
    return true;
  }
  if (!Register::isVirtualRegister(Key))
    fail("an output-register copy whose key is no virtual register");
  // The key's allocation hint (the side table's kind) 2 keeps the copy
  // unrecorded.
  bool Hint2 = Register::virtReg2Index(Key) < MRI->getNumVirtRegs() &&
               TII->getRegHint(*MF, Register(Key)).Kind == 2;
  const MachineOperand *S0 = nullptr;
  for (unsigned I = 0, E = MI.getNumExplicitOperands(); I != E; ++I)
    if (MI.getOperand(I).isReg() && MI.getOperand(I).isUse() &&
        !MI.getOperand(I).isImplicit()) {
      S0 = &MI.getOperand(I);
      break;
    }
  // Nothing is entered in VirtRegMap in these cases, so updateOutputRecords finds no register for
  // the component. A source of another class than the destination could not stand in for the
  // output register.
  if (Hint2 || !S0 || Dsts.empty() ||
      physClass(S0->getReg()) != physClass(Dsts.front()))
    return false;
  SmallVector<uint32_t, 4> Srcs;
  VGPUInstrInfo::getSrcRegList(Srcs, MI);
  toLLVMRegs(Srcs);
  for (unsigned I = 0; I != Srcs.size(); ++I) {
    // The map is indexed by the key's virtual register plus the component. Key index 40 with
    // offset 1 and two sources fills 41 and 42. The index can lie beyond the function's virtual
    // registers, so the map is grown before the write.
    unsigned Index = Register::virtReg2Index(Key) + unsigned(Offset) + I;
    VirtRegMap.grow(Register::index2VirtReg(Index));
    VirtRegMap[Register::index2VirtReg(Index)] = Srcs[I];
    ++PhysRegUseCount[Srcs[I]];
  }
  return false;
}

// Replaces the IBARY instructions of this block with BARYi in the entry block. Those that lead the
// block, with nothing but END or IBARY before them, stay where they are. The others are collected
// first because the rewriting erases them and would disturb the walk.
void VGPURegRewriter::hoistIBARY(MachineBasicBlock &MBB) {
  auto It = MBB.begin();
  while (It != MBB.end() &&
         (It->getOpcode() == VGPU::END || It->getOpcode() == VGPU::IBARY))
    ++It;
  SmallVector<MachineInstr *, 4> Bary;
  for (; It != MBB.end(); ++It)
    if (It->getOpcode() == VGPU::IBARY)
      Bary.push_back(&*It);
  MachineBasicBlock &Entry = MF->front();
  for (MachineInstr *I : Bary) {
    if (I->getNumOperands() < 9)
      fail("IBARY short of operands");
    Register D0 = I->getOperand(0).getReg(), D1 = I->getOperand(1).getReg();
    auto Pos = Entry.begin();
    // The new instructions go after the leading pseudos of the entry block, but before the first
    // one that reads a register they write, so that this reader sees the new value.
    while (Pos != Entry.end() && VGPUInstrInfo::isPseudoOrGeneric(*Pos) &&
           !Pos->readsRegister(D0, RI) &&
           !(D1 != VGPU::HW_NULL1 && Pos->readsRegister(D1, RI)))
      ++Pos;
    auto Emit = [&](Register D, int64_t Slot, int64_t Flags) {
      buildBefore(Entry, Pos, VGPU::BARYi, I->getDebugLoc())
          .addReg(D, RegState::Define)
          .addImm(Slot)
          .add(I->getOperand(2))
          .addImm(Flags);
    };
    int64_t Imm4 = I->getOperand(4).getImm();
    // The first result takes the slot in operand 4 with the flags in operand 6, the second the
    // next slot with the flags in operand 7. A second destination of HW_NULL1 means there is no
    // second result.
    Emit(D0, Imm4, I->getOperand(6).getImm());
    if (D1 != VGPU::HW_NULL1)
      Emit(D1, Imm4 + 1, I->getOperand(7).getImm());
    // Each hoisted IBARY takes one off the target machine's count. The test comes first because
    // the count must not go below zero.
    if (!TM->InitialTextureCount)
      fail("IBARY hoisted with no initial instruction counted");
    --TM->InitialTextureCount;
    I->eraseFromParent();
  }
}

// ---------------------------------------------------------------------------
// Pseudo expansion after allocation.

void VGPURegRewriter::splitForPredicate(MachineBasicBlock &MBB,
                                        MachineInstr &MI, Register Pred,
                                        MachineBasicBlock *&F,
                                        MachineBasicBlock *&T,
                                        MachineBasicBlock *&J) {
  // Cuts the block behind MI into a diamond. The three inserts before the same position give the
  // layout MBB, F, T, J. A true predicate branches to T and a false one falls into F, so F needs a
  // jump over T, which the caller adds after filling it, while T falls through into J.
  const BasicBlock *BB = MBB.getBasicBlock();
  F = MF->CreateMachineBasicBlock(BB);
  T = MF->CreateMachineBasicBlock(BB);
  J = MF->CreateMachineBasicBlock(BB);
  auto After = std::next(MBB.getIterator());
  MF->insert(After, F);
  MF->insert(After, T);
  MF->insert(After, J);
  J->splice(J->end(), &MBB, std::next(MI.getIterator()), MBB.end());
  // The old successors must move to J before F and T become successors of MBB; otherwise these new
  // edges would be handed to J too.
  J->transferSuccessors(&MBB);
  MBB.addSuccessor(F, BranchProbability(1, 2));
  MBB.addSuccessor(T, BranchProbability(1, 2));
  F->addSuccessor(J);
  T->addSuccessor(J);
  buildBefore(MBB, MBB.end(), VGPU::BRANCH, MI.getDebugLoc())
      .addReg(Pred)
      .addMBB(T)
      .addImm(0);
}

// Stores, loads and moves of predicates go through 16-bit values, as the expansion has no direct
// move for them. A spill slot uses either one bit of ReservedHalfReg or a 0 or 1 in memory. Stores
// and moves need a branch on the predicate and split the block; loads do not. The result is true
// in each case, so the caller erases MI.
bool VGPURegRewriter::expandPredicatePseudo(MachineBasicBlock &MBB,
                                            MachineInstr &MI,
                                            MachineBasicBlock *&Split) {
  unsigned Opc = MI.getOpcode();
  DebugLoc DL = MI.getDebugLoc();
  auto Imm16 = [&](MachineBasicBlock &B, MachineBasicBlock::iterator P,
                   int64_t V) {
    buildBefore(B, P, VGPU::HIMOVri, DL)
        .addReg(VGPU::HW_TREG16, RegState::Define)
        .addImm(V)
        .addImm(0);
  };
  auto Address = [&](MachineInstrBuilder &B, unsigned AddrIdx) {
    const MachineOperand &A = MI.getOperand(AddrIdx);
    if (A.isFI())
      B.addFrameIndex(A.getIndex()).addImm(0);
    else
      B.addReg(A.getReg()).add(MI.getOperand(AddrIdx + 1));
  };
  if (MI.getNumOperands() < 3)
    fail(Twine(VGPUInstrInfo::getOpcodeName(Opc)) + " short of operands");
  int Bit = -1;
  bool Spill = Opc == VGPU::PREDSPILLSTORE || Opc == VGPU::PREDSPILLLOAD;
  if (Spill && ReservedHalfReg) {
    const MachineOperand &Slot =
        MI.getOperand(Opc == VGPU::PREDSPILLSTORE ? 0 : 1);
    if (Slot.isFI()) {
      // Bits are given out in the order the slots are first met, up to 16. The bit is keyed by
      // frame index, so stores and loads of a slot agree on it wherever they stand. Entries are
      // not removed within a function: a slot that found the map full finds it full each time and
      // stays in memory.
      auto It = SpillBitMap.find(Slot.getIndex());
      if (It != SpillBitMap.end())
        Bit = int(It->second);
      else if (SpillBitMap.size() < 16) {
        Bit = int(SpillBitMap.size());
        SpillBitMap[Slot.getIndex()] = unsigned(Bit);
      }
    }
    if (Bit >= 0)
      ReservedHalfRegUsed = true;
  }
  Register R = ReservedHalfReg;
  if (Opc == VGPU::PREDSPILLSTORE || Opc == VGPU::PREDSTOREg ||
      Opc == VGPU::PREDMOVE) {
    Register P = MI.getOperand(Opc == VGPU::PREDMOVE ? 1 : 2).getReg();
    MachineBasicBlock *F, *T, *J;
    splitForPredicate(MBB, MI, P, F, T, J);
    if (Opc == VGPU::PREDMOVE) {
      // Each arm leaves 0 or 1 in HW_TREG16, and the join block compares it with 1 to build the
      // destination predicate. The compare goes to the start of J, ahead of the instructions that
      // were moved there and may read the result.
      Imm16(*F, F->end(), 0);
      Imm16(*T, T->end(), 1);
      buildBefore(*J, J->begin(), VGPU::ICMP16ri, DL)
          .addReg(MI.getOperand(0).getReg(), RegState::Define)
          .addReg(VGPU::HW_TREG16)
          .addImm(1)
          .addImm(4)
          .addImm(0);
    } else if (Bit >= 0) {
      // The false arm clears the slot's bit and the true arm sets it, and the other slots' bits
      // stay as they were. For bit 2 the false arm masks with 0xFFFB and the true arm ors in 4.
      Imm16(*F, F->end(), ~(1 << Bit) & 0xFFFF);
      buildBefore(*F, F->end(), VGPU::HANDrr, DL)
          .addReg(R, RegState::Define)
          .addReg(R)
          .addReg(VGPU::HW_TREG16)
          .addImm(0);
      Imm16(*T, T->end(), 1 << Bit);
      buildBefore(*T, T->end(), VGPU::HORrr, DL)
          .addReg(R, RegState::Define)
          .addReg(R)
          .addReg(VGPU::HW_TREG16)
          .addImm(0);
    } else {
      unsigned Store =
          Opc == VGPU::PREDSPILLSTORE ? VGPU::HFSTOREp : VGPU::HISTOREg;
      for (auto [B, V] : {std::pair(F, 0), std::pair(T, 1)}) {
        Imm16(*B, B->end(), V);
        MachineInstrBuilder S = buildBefore(*B, B->end(), Store, DL);
        Address(S, 0);
        for (int K = 0; K != 4; ++K)
          S.addReg(VGPU::HW_TREG16);
        S.addImm(1).addImm(0);
      }
    }
    buildBefore(*F, F->end(), VGPU::JUMP, DL).addMBB(J).addImm(0);
    // The new blocks get their live-ins; flags follow.
    for (MachineBasicBlock *B : {J, T, F}) {
      LivePhysRegs LPR;
      computeAndAddLiveIns(LPR, *B);
    }
    Split = J;
    return true;
  }
  // The loads stay in the block.
  Register P = MI.getOperand(0).getReg();
  // Reads the slot's bit straight into the predicate. The definition at function entry, added by
  // runOnMachineFunction, gives the register a value even on a path without a store.
  if (Bit >= 0) {
    buildBefore(MBB, MI.getIterator(), VGPU::HGETBITri, DL)
        .addReg(P, RegState::Define)
        .addReg(R)
        .addImm(Bit)
        .addImm(0);
    return true;
  }
  MachineInstrBuilder L = buildBefore(
      MBB, MI.getIterator(),
      Opc == VGPU::PREDSPILLLOAD ? VGPU::HFLOADp : VGPU::HILOADg, DL);
  L.addReg(VGPU::HW_TREG16, RegState::Define);
  Address(L, 1);
  L.addImm(1).addImm(0);
  // Only the lowest bit of the loaded value counts: it is masked out and then compared with 1.
  buildBefore(MBB, MI.getIterator(), VGPU::HANDri, DL)
      .addReg(VGPU::HW_TREG16, RegState::Define)
      .addReg(VGPU::HW_TREG16)
      .addImm(1)
      .addImm(0);
  buildBefore(MBB, MI.getIterator(), VGPU::ICMP16ri, DL)
      .addReg(P, RegState::Define)
      .addReg(VGPU::HW_TREG16)
      .addImm(1)
      .addImm(4)
      .addImm(0);
  return true;
}

// The value a shuffle moves: operand 4 of the long form, else the operand
// before the flags word (the rows' shorter form).
static unsigned shuffleSource(const MachineInstr &MI) {
  unsigned E = MI.getNumExplicitOperands();
  // With six or more explicit operands the value is operand 4. In a shorter form with four
  // operands it is operand 2, the one before the flags.
  return E > 5 ? 4 : E - 2;
}

static unsigned shuffleMove(const MachineInstr &MI) {
  const MachineOperand &S = MI.getOperand(shuffleSource(MI));
  const TargetRegisterClass *DC = physClass(MI.getOperand(0).getReg());
  // For the forms with an immediate value the kind of constant chooses between a float and an
  // integer move; for those with a register value the class of the destination does. The default
  // takes the remaining 32-bit register forms.
  switch (MI.getOpcode()) {
  case VGPU::USHFL16ii:
  case VGPU::USHFL16ri:
    return S.isFPImm() ? VGPU::HFMOVri : VGPU::HIMOVri;
  case VGPU::USHFL16ir:
  case VGPU::USHFL16rr:
    return DC == &VGPU::HalfFRCRegClass ? VGPU::HFMOVrr : VGPU::HIMOVrr;
  case VGPU::USHFL32ii:
  case VGPU::USHFL32ri:
    return S.isFPImm() ? VGPU::FMOVri : VGPU::IMOVri;
  default:
    return DC == &VGPU::FullFRCRegClass ? VGPU::FMOVrr : VGPU::IMOVrr;
  }
}

// True tells rewriteBlock to erase MI because its replacement is in place or none is needed; false
// keeps MI. Split is set only by the predicate pseudos, which cut the block. The order of the
// tests matters: the branch for pseudo and generic opcodes returns in each of its cases, so those
// it excludes by name are handled further down or kept.
bool VGPURegRewriter::expandPseudo(MachineBasicBlock &MBB, MachineInstr &MI,
                                   MachineBasicBlock *&Split) {
  unsigned Opc = MI.getOpcode();
  DebugLoc DL = MI.getDebugLoc();
  auto Pos = MI.getIterator();
  auto Need = [&](unsigned N) {
    if (MI.getNumOperands() < N)
      fail(Twine(TII->getName(Opc)) + " short of operands");
  };
  const VGPUCompileFlags &CF = TM->getCompileFlags();
  if (Opc == VGPU::VBARY) {
    Need(13);
    // Bits 14 to 17 of the flags are rebuilt. Operand 10 less one goes into the three bits from
    // 14, and bit 17 is set when operands 4 and 5 differ. A count of 4 with differing operands
    // gives 0xC000 | 0x20000 = 0x2C000.
    uint64_t F = flagsOf(MI) & ~uint64_t(0x3C000);
    F |= uint64_t((MI.getOperand(10).getImm() - 1) & 7) << 14;
    if (MI.getOperand(4).getImm() != MI.getOperand(5).getImm())
      F |= 0x20000;
    buildBefore(MBB, Pos, VGPU::BARYi, DL)
        .addReg(MI.getOperand(0).getReg(), RegState::Define)
        .addImm(0)
        .add(MI.getOperand(8))
        .add(MI.getOperand(9))
        .addImm(F);
    return true;
  }
  if (isOpcode(MI, {VGPU::FVEC2MOVi, VGPU::FVEC4MOVi, VGPU::VEC2MOVi,
                    VGPU::VEC4MOVi})) {
    // Components are consecutive registers: two moves for the 2 forms, four
    // for the 4 forms.
    unsigned N = (Opc == VGPU::FVEC2MOVi || Opc == VGPU::VEC2MOVi) ? 2 : 4;
    Need(N + 2);
    bool Float = Opc == VGPU::FVEC2MOVi || Opc == VGPU::FVEC4MOVi;
    Register D = MI.getOperand(0).getReg();
    for (unsigned I = 0; I != N; ++I)
      buildBefore(MBB, Pos, Float ? VGPU::FMOVri : VGPU::IMOVri, DL)
          .addReg(D + I, RegState::Define)
          .add(MI.getOperand(I + 1))
          .addImm(1);
    return true;
  }
  bool Generic = !VGPUInstrInfo::isTargetOpcode(Opc);
  if (VGPUInstrInfo::isPseudoOrGeneric(MI) && !MI.isDebugValue() &&
      !isOpcode(MI, {VGPU::IBARY, VGPU::ICONST, VGPU::ITEX, VGPU::ITEXMUL}) &&
      !isIFakeMov(Opc)) {
    if (VGPUInstrInfo::isCombineVec(MI))
      return false;
    auto Erase = [&]() {
      if (MI.isImplicitDef()) {
        markUndefAfterErasedDef(MI);
        return true;
      }
      // A target pseudo whose value is still read has no expansion here.
      if (!Generic)
        for (const MachineOperand &MO : MI.defs())
          if (MO.isReg() && MO.getReg() && !MO.isDead())
            fail(Twine(TII->getName(Opc)) +
                 " left unexpanded while its result is read");
      return true;
    };
    // With the moves mode on, the expansions below are not used: a pseudo that gets here goes if
    // its result is unread, and otherwise the compile stops.
    if (CF.OutRegMovesMode)
      return Erase();
    if (isFakeStore(Opc)) {
      unsigned E = MI.getNumExplicitOperands();
      Need(3);
      const MachineOperand &G = MI.getOperand(E - 3);
      const MachineOperand &Off = MI.getOperand(E - 2);
      // FAKESTORE and FAKESTORE4 hold a register where the others hold a
      // component offset.
      int64_t Offset = (Opc == VGPU::FAKESTORE || Opc == VGPU::FAKESTORE4 ||
                        !Off.isImm())
                           ? 0
                           : Off.getImm();
      // Notes the register that holds the global's first component by taking the component offset
      // off: register number 102 with offset 2 records 100. The fake store itself stays in the
      // block.
      if (G.isGlobal() && MI.getOperand(0).isReg())
        TM->setGlobalRecordField(
            G.getGlobal(), uint32_t(MI.getOperand(0).getReg() - Offset));
      return false;
    }
    // Stores the 32 full registers, 16 bytes apart, through the address register A, whose own row
    // needs care because the address has overwritten its value. That value is saved to the stack
    // before the definition of A, and reloaded once the other rows are out. The address is then
    // rebuilt in a register of a row already stored. With A = R2_a, row 2 goes last, at offset 32,
    // addressed through R0_a.
    if (Opc == VGPU::DUMPALLGPRS) {
      Register A = MI.getOperand(MI.getNumExplicitOperands() - 1).getReg();
      MachineInstr *D = nullptr;
      for (auto J = Pos; J != MBB.begin();) {
        --J;
        if (J->modifiesRegister(A, RI)) {
          D = &*J;
          break;
        }
      }
      if (!D || D->getNumExplicitOperands() < 2)
        fail("DUMPALLGPRS without a definition of its address register");
      MachineFrameInfo &MFI = MF->getFrameInfo();
      int FI = MFI.CreateFixedObject(4, 0, true);
      TII->storeRegToStackSlot(MBB, D->getIterator(), A, true, FI,
                               &VGPU::FullRCRegClass, RI, Register());
      unsigned M = 0;
      for (unsigned K = 0; K != 32; ++K) {
        if (fullComponent(K, 0) == A) {
          M = K;
          continue;
        }
        MachineInstrBuilder S = buildBefore(MBB, Pos, VGPU::ISTOREg, DL);
        S.addReg(A).addImm(16 * K);
        for (unsigned C = 0; C != 4; ++C)
          S.addReg(fullComponent(K, C));
        S.addImm(4).addImm(1);
      }
      TII->loadRegFromStackSlot(MBB, Pos, A, FI, &VGPU::FullRCRegClass, RI,
                                Register());
      Register A2 = A == VGPU::R0_a ? VGPU::R1_a : VGPU::R0_a;
      // Takes the address from the source of A's definition, not from A, which by now holds its
      // old value again.
      buildBefore(MBB, Pos, VGPU::FMOVrr, DL)
          .addReg(A2, RegState::Define)
          .add(D->getOperand(D->getNumExplicitOperands() - 2))
          .addImm(1);
      MachineInstrBuilder S = buildBefore(MBB, Pos, VGPU::ISTOREg, DL);
      S.addReg(A2).addImm(16 * M);
      for (unsigned C = 0; C != 4; ++C)
        S.addReg(fullComponent(M, C));
      S.addImm(4).addImm(1);
      return true;
    }
    if (Opc == VGPU::HIFAKEMOVA1)
      fail("HIFAKEMOVA1 reached the rewriter");
    // Loads HW_A1 from register indices counted from R0_a. With HW_NULL0 as the second register
    // one immediate is enough. Otherwise the scratch register T takes the second index, is
    // combined with the first by the shift, and is moved into HW_A1, so T is overwritten.
    if (Opc == VGPU::IFAKEMOVA1) {
      Need(4);
      Register B = MI.getOperand(1).getReg(), S = MI.getOperand(2).getReg(),
               T = MI.getOperand(3).getReg();
      int64_t BIdx = int64_t(B) - VGPU::R0_a;
      if (S == VGPU::HW_NULL0) {
        buildBefore(MBB, Pos, VGPU::IMOVA1i, DL)
            .addReg(VGPU::HW_A1, RegState::Define)
            .addImm(BIdx)
            .addImm(1);
      } else {
        buildBefore(MBB, Pos, VGPU::HIMOVri, DL)
            .addReg(T, RegState::Define)
            .addImm(int64_t(S) - VGPU::R0_a)
            .addImm(1);
        buildBefore(MBB, Pos, VGPU::SHLG16iri, DL)
            .addReg(T, RegState::Define)
            .addImm(8)
            .addReg(T)
            .addImm(BIdx)
            .addImm(1);
        buildBefore(MBB, Pos, VGPU::IMOVA1r, DL)
            .addReg(VGPU::HW_A1, RegState::Define)
            .addReg(T)
            .addImm(1);
      }
      return true;
    }
    if (Opc == VGPU::YIELD_RETURN_JUMP) {
      Need(2);
      Module &M = *MF->getFunction().getParent();
      // The lookup includes local symbols, as the array is created with private linkage. Later
      // expansions in the module thus find it and share one array.
      GlobalVariable *GV = M.getGlobalVariable("YieldRetAddrArray", true);
      if (!GV) {
        auto *Ty = FixedVectorType::get(Type::getInt32Ty(M.getContext()), 8);
        GV = new GlobalVariable(M, Ty, true, GlobalValue::PrivateLinkage,
                                Constant::getNullValue(Ty),
                                "YieldRetAddrArray");
      }
      buildBefore(MBB, Pos, VGPU::IMOVrr, DL)
          .addReg(VGPU::HW_SP, RegState::Define)
          .add(MI.getOperand(0))
          .addImm(1);
      buildBefore(MBB, Pos, VGPU::NOP, DL).addImm(5).addImm(1);
      buildBefore(MBB, Pos, VGPU::JUMP_IMM, DL)
          .addGlobalAddress(GV, MI.getOperand(1).getImm())
          .addImm(1);
      return true;
    }
    if (Opc == VGPU::RESETGPR) {
      // The flags 0xC001 are a repeat of three more, so each move starting at component a covers
      // its row of four, and 32 moves clear 128 components.
      for (unsigned K = 0; K != 32; ++K)
        buildBefore(MBB, Pos, VGPU::IMOVri, DL)
            .addReg(fullComponent(K, 0), RegState::Define)
            .addImm(0)
            .addImm(0xC001);
      return true;
    }
    return Erase();
  }
  if (isIFakeMov(Opc)) {
    unsigned NumDst = Opc == VGPU::IFAKEMOVri    ? 1
                      : Opc == VGPU::IFAKEMOV2ri ? 2
                      : Opc == VGPU::IFAKEMOV3ri ? 3
                                                 : 4;
    // Records the allocated register under the key in the immediate. The instruction stays, since
    // it is needed here only for what it tells about the allocation.
    if (MI.getNumOperands() > NumDst && MI.getOperand(NumDst).isImm() &&
        MI.getOperand(0).isReg())
      TM->setRegRecordField(unsigned(MI.getOperand(NumDst).getImm()),
                            MI.getOperand(0).getReg());
    return false;
  }
  if (isOpcode(MI, {VGPU::FSAMGPA1i, VGPU::FSAMGPA1r, VGPU::FSAMGPi,
                    VGPU::FSAMGPr, VGPU::ISAMGPA1i, VGPU::ISAMGPA1r,
                    VGPU::ISAMGPi, VGPU::ISAMGPr, VGPU::USAMGPA1i,
                    VGPU::USAMGPA1r, VGPU::USAMGPi, VGPU::USAMGPr})) {
    // The phase operand is located from the end of the list, as the number of operands before it
    // varies between the forms.
    int PhaseIdx = int(MI.getNumExplicitOperands()) - 3 -
                   int(VGPUInstrInfo::getResourceOperandKind(MI));
    if (PhaseIdx < 0 || !MI.getOperand(PhaseIdx).isImm())
      fail("a phased sample without its phase operand");
    MachineInstr *After = &MI;
    // Adds three clones with the phases 1 to 3 behind the original. After moves along with the
    // clones, so they stand in rising order; inserting each directly behind MI would reverse them.
    for (int64_t Phase = 1; Phase <= 3; ++Phase) {
      MachineInstr *C = MF->CloneMachineInstr(&MI);
      C->getOperand(PhaseIdx).setImm(Phase);
      MBB.insertAfter(After->getIterator(), C);
      After = C;
    }
    return false;
  }
  if (isOpcode(MI, {VGPU::DSXPP1D, VGPU::DSXPP2D, VGPU::DSXPP3D,
                    VGPU::DSYPP1D, VGPU::DSYPP2D, VGPU::DSYPP3D})) {
    unsigned E = MI.getNumExplicitOperands();
    unsigned NumDefs = MI.getDesc().getNumDefs();
    Need(NumDefs + 3);
    MachineInstrBuilder B = BuildMI(*MF, DL, TII->get(Opc));
    for (unsigned I = 0; I != NumDefs; ++I)
      B.addReg(MI.getOperand(I).getReg(), RegState::Define);
    for (unsigned I = NumDefs; I + 3 < E; ++I) {
      const MachineOperand &MO = MI.getOperand(I);
      if (MO.isReg())
        B.addReg(MO.getReg());
      else
        B.add(MO);
    }
    // The second instruction repeats the first with its destinations and sources, but with 1 in
    // the third operand from the end. It goes directly behind the original, which stays.
    B.addImm(1).add(MI.getOperand(E - 2)).add(MI.getOperand(E - 1));
    MBB.insertAfter(MI.getIterator(), B);
    return false;
  }
  if (isOpcode(MI, {VGPU::PREDSPILLSTORE, VGPU::PREDSTOREg, VGPU::PREDSPILLLOAD,
                    VGPU::PREDLOADg, VGPU::PREDMOVE}))
    return expandPredicatePseudo(MBB, MI, Split);
  if (Opc == VGPU::PSEUDO_BRCSTACTIVE32) {
    Need(5);
    // The result register is given the value of operand 2 before the instruction that writes it.
    // The flags 0x400001 are a plain move with the protect bit, which exempts it from removal as a
    // dead or redundant copy.
    buildBefore(MBB, Pos, VGPU::FMOVrr, DL)
        .addReg(MI.getOperand(0).getReg(), RegState::Define)
        .addReg(MI.getOperand(2).getReg())
        .addImm(0x400001);
    buildBefore(MBB, Pos, VGPU::BRCSTACTIVE32, DL)
        .addReg(MI.getOperand(0).getReg(), RegState::Define)
        .addReg(MI.getOperand(1).getReg())
        .add(MI.getOperand(3))
        .add(MI.getOperand(4));
    return true;
  }
  if (Opc == VGPU::VECTORr && MI.getNumOperands() > 17 &&
      MI.getOperand(17).isImm() &&
      MI.getOperand(17).getImm() == VGPU::SCALErrr) {
    // Three components of the vector, operands 4, 8 and 12, become the sources of one SCALErrr.
    // Its flags 0x8001 repeat it twice more, for three results from operand 0 on.
    MachineInstr *S = BuildMI(*MF, DL, TII->get(VGPU::SCALErrr))
                          .addReg(MI.getOperand(0).getReg(), RegState::Define)
                          .addReg(MI.getOperand(4).getReg())
                          .addReg(MI.getOperand(8).getReg())
                          .addReg(MI.getOperand(12).getReg())
                          .addImm(0x8001);
    MBB.insertAfter(MI.getIterator(), S);
    return true;
  }
  if (VGPUInstrInfo::isShuffle(MI)) {
    Need(4);
    buildBefore(MBB, Pos, shuffleMove(MI), DL)
        .addReg(MI.getOperand(0).getReg(), RegState::Define)
        .add(MI.getOperand(shuffleSource(MI)))
        .addImm(1);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Output registers.

void VGPURegRewriter::forwardExitOutputs() {
  // DstToSrc has three states for an output register: the source it is moved from, 0 once the
  // output has to keep its place, and the register itself once the output has been forwarded.
  // UseCount counts the appearances of a register as source or destination in the exit moves,
  // which shows whether a source is free to become the output.
  DenseMap<unsigned, unsigned> DstToSrc, UseCount;
  MachineBasicBlock::iterator T = ExitBlock->getFirstTerminator();
  if (T != ExitBlock->end() && T->getOpcode() == VGPU::END) {
    // Goes backwards from END over the run of marked output moves and stops at the first other
    // instruction. Fake stores are passed over. A source read by a move further up is not
    // recorded, because code in between could change it.
    for (auto It = T; It != ExitBlock->begin();) {
      MachineInstr &M = *--It;
      if (isFakeStore(M.getOpcode()))
        continue;
      if (!(flagsOf(M) & OutputMoveBit))
        break;
      SmallVector<uint32_t, 4> Dsts, Srcs;
      VGPUInstrInfo::getDstRegList(Dsts, M);
      toLLVMRegs(Dsts);
      for (uint32_t D : Dsts)
        ++UseCount[D];
      // Such a move counts as a write of its destinations but offers no source, so its output
      // cannot be forwarded. The loop over the pending moves leaves it alone too.
      if (VGPUInstrInfo::hasTSFlag22(M))
        continue;
      VGPUInstrInfo::getSrcRegList(Srcs, M);
      toLLVMRegs(Srcs);
      if (Dsts.empty() || Srcs.empty() ||
          physClass(Dsts.front()) != physClass(Srcs.front()))
        continue;
      for (unsigned I = 0; I != std::min(Dsts.size(), Srcs.size()); ++I) {
        DstToSrc[Dsts[I]] = Srcs[I];
        ++UseCount[Srcs[I]];
      }
    }
  }
  const Module &Mod = *MF->getFunction().getParent();
  auto Listed = [&](const char *Name) {
    SmallPtrSet<const Value *, 8> S;
    if (const NamedMDNode *NMD = Mod.getNamedMetadata(Name))
      for (const MDNode *N : NMD->operands())
        if (N && N->getNumOperands())
          if (auto *C = dyn_cast_or_null<ConstantAsMetadata>(N->getOperand(0)))
            S.insert(C->getValue());
    return S;
  };
  SmallPtrSet<const Value *, 8> Mapped = Listed("vgpu.gv.mapping");
  SmallPtrSet<const Value *, 8> Outputs = Listed("vgpu.symbols.output");
  // The records in key order.
  SmallVector<unsigned, 16> Keys;
  for (auto It = TM->regRecordsBegin(); It != TM->regRecordsEnd(); ++It)
    Keys.push_back(It->first);
  // Outputs can compete for the same registers and the first one decides, so a fixed key order
  // makes the result independent of how the records are stored.
  llvm::sort(Keys);
  for (unsigned Key : Keys) {
    VGPUValueRecord R;
    if (!TM->lookupRegRecord(Key, R) || !R.V || !Outputs.count(R.V))
      continue;
    unsigned First = R.FirstMark, N = std::max(1u, R.ComponentCount);
    // Leaves an output in its own register: its record is no longer live, and 0 in DstToSrc tells
    // later records and the pending moves that these registers are not forwarded.
    auto Keep = [&]() {
      TM->setRegRecordLive(Key, false);
      for (unsigned K = 0; K != N; ++K)
        DstToSrc[First + K] = 0;
    };
    if (Mapped.count(R.V) || !First || !DstToSrc.count(First)) {
      Keep();
      continue;
    }
    // An output whose registers an earlier output kept (both written from
    // one value) stays where it is too.
    unsigned S = DstToSrc[First];
    if (!S) {
      Keep();
      continue;
    }
    bool Possible = true;
    // The sources must be consecutive and used once. A second use is accepted if the source lies
    // inside the output's own range. Moving 11 and 12 into 10 and 11 is possible: 11 is used
    // twice, as source and destination, but lies in 10 to 11, and 12 is used once.
    for (unsigned K = 0; K != N && Possible; ++K) {
      auto It = DstToSrc.find(First + K);
      unsigned Uses = UseCount.lookup(S + K);
      Possible = It != DstToSrc.end() && It->second == S + K &&
                 (Uses <= 1 ||
                  (Uses == 2 && S + K >= First && S + K < First + N));
    }
    if (!Possible) {
      Keep();
      continue;
    }
    TM->setGlobalRecordMark(R.V, S);
    TM->setRegRecordLive(Key, true);
    for (unsigned K = 0; K != N; ++K)
      DstToSrc[First + K] = First + K;
  }
  // The set-aside moves, in block order: the order the walk set them aside
  // in, for it takes the blocks in order and nothing moves them.
  for (MachineInstr *P : PendingInstrs) {
    if (VGPUInstrInfo::hasTSFlag22(*P))
      continue;
    SmallVector<uint32_t, 4> Dsts, Srcs;
    VGPUInstrInfo::getDstRegList(Dsts, *P);
    VGPUInstrInfo::getSrcRegList(Srcs, *P);
    toLLVMRegs(Dsts);
    toLLVMRegs(Srcs);
    bool Same = !Dsts.empty() && Dsts.size() <= Srcs.size();
    for (unsigned I = 0; Same && I != Dsts.size(); ++I)
      Same = Dsts[I] == Srcs[I];
    auto It = Dsts.empty() ? DstToSrc.end() : DstToSrc.find(Dsts.front());
    // A pending move goes when it would move registers onto themselves, or when its output was
    // forwarded, which shows as an entry that maps to itself. Other multi-copies are expanded
    // here, as the block walk skipped them; single moves can stay as they are.
    if (Same || (It != DstToSrc.end() && It->second == It->first)) {
      P->eraseFromParent();
      continue;
    }
    if (VGPUInstrInfo::isMultiCopy(*P)) {
      expandMultiCopy(P->getParent(), P);
      P->eraseFromParent();
    }
  }
  PendingInstrs.clear();
}

// Runs after the last block, because whether an output may stay in its value's registers depends
// on uses in the whole function. The two modes differ: without the moves mode the pending exit
// moves are judged, with it the output copies the walk kept.
void VGPURegRewriter::rewriteOutputRecords() {
  if (!TM->getCompileFlags().OutRegMovesMode) {
    if (ExitBlock)
      forwardExitOutputs();
    PendingInstrs.clear();
    return;
  }
  PendingInstrs.clear();
  if (!IsMidSetKind)
    updateOutputRecords();
  // The copies the walk kept: gone where the output lives in its value's
  // registers, moves otherwise. A copy without a record also becomes moves
  // and the walk goes on.
  for (MachineBasicBlock &MBB : *MF)
    for (auto It = MBB.begin(); It != MBB.end();) {
      MachineInstr &X = *It++;
      if (!VGPUInstrInfo::isOutRegCopy(X))
        continue;
      VGPUValueRecord R;
      // For a shader of the mid-set kind the records were not updated above, so its copies become
      // moves whatever the record says. The copy is erased in either case, after the moves have
      // been placed before it.
      bool Found = TM->lookupRegRecord(VGPUInstrInfo::getOutRegMoveKey(X), R);
      if (!Found || !R.Live || IsMidSetKind)
        expandCopyToMoves(&MBB, &X);
      X.eraseFromParent();
    }
}

// The outputs whose values were allocated to consecutive registers used
// once live there.
void VGPURegRewriter::updateOutputRecords() {
  const Module &Mod = *MF->getFunction().getParent();
  SmallPtrSet<const Value *, 8> Outputs;
  if (const NamedMDNode *NMD = Mod.getNamedMetadata("vgpu.symbols.output"))
    for (const MDNode *N : NMD->operands())
      if (N && N->getNumOperands())
        if (auto *C = dyn_cast_or_null<ConstantAsMetadata>(N->getOperand(0)))
          Outputs.insert(C->getValue());
  SmallVector<unsigned, 16> Keys;
  for (auto It = TM->regRecordsBegin(); It != TM->regRecordsEnd(); ++It)
    Keys.push_back(It->first);
  llvm::sort(Keys);
  for (unsigned Key : Keys) {
    VGPUValueRecord R;
    if (!TM->lookupRegRecord(Key, R) || !R.V || !Outputs.count(R.V))
      continue;
    if (!Register::isVirtualRegister(R.FirstReg))
      fail("an output record whose key is no virtual register");
    unsigned First = Register::virtReg2Index(R.FirstReg);
    unsigned N = std::max(1u, R.ComponentCount);
    auto MapAt = [&](unsigned K) -> unsigned {
      // Components beyond the map were not recorded by the walk. They read as 0, which is no
      // register, and so make the output count as not consecutive.
      unsigned I = First + K;
      return I < VirtRegMap.size() ? VirtRegMap[Register::index2VirtReg(I)]
                                   : 0;
    };
    unsigned P = MapAt(0);
    bool Consecutive = P != 0;
    // The registers must follow each other in their class, and each must have been counted once at
    // most. For three components starting at class index 20, the map has to give 20, 21 and 22. A
    // second count means that another output reads or writes the register, so the value cannot be
    // left there.
    for (unsigned K = 0; K != N && Consecutive; ++K) {
      unsigned PK = regPlus(P, K);
      auto U = PhysRegUseCount.find(PK);
      Consecutive = PK && MapAt(K) == PK && U != PhysRegUseCount.end() &&
                    U->second <= 1;
    }
    VGPUValueRecord G;
    if (!TM->lookupGlobalRecord(R.V, G))
      continue;
    // The register record and the global's record are changed together, so that both name the same
    // home for the output. Live is what later lets rewriteOutputRecords drop the copy without a
    // move.
    if (Consecutive) {
      R.FirstMark = P;
      R.Live = 1;
      TM->addRegRecord(Key, R);
      TM->setGlobalRecordMark(R.V, P);
    } else {
      TM->setRegRecordLive(Key, false);
      TM->clearGlobalRecordFlag(R.V);
    }
  }
}

// ---------------------------------------------------------------------------

bool VGPURegRewriter::runOnMachineFunction(MachineFunction &Fn) {
  if (isMIRVerifierEnabled())
    verifyPreRAMachineIR(makePreRAMIRVerifier(Fn, 28));
  vgpu::startPhaseTimer(RewriterTimer);
  setUp(Fn);
  // Both steps stay within the block: the clustering takes each block right
  // after its moves, with the order the walk there found.
  bool NoCluster = TM->getPreallocRegisterFuncState() == 2 ||
                   (IsMidSetKind && TM->getCompileFlags().GlobalAllocator);
  // A block's order is kept for the walk over it below when the redundant
  // moves' walk found it (no bundles).
  BlockOrders.assign(Fn.getNumBlockIDs(), {});
  std::vector<MachineInstr *> Order;
  for (MachineBasicBlock &MBB : Fn) {
    eliminateRedundantMoves(MBB, Order);
    bool Known = !Order.empty();
    if (!NoCluster)
      clusterSpillAccesses(MBB, Order);
    // Copied: Order keeps its room for the next block.
    if (Known)
      BlockOrders[MBB.getNumber()].assign(Order.begin(), Order.end());
  }
  // The iterator advances after the block is rewritten, so blocks that a predicate split inserts
  // behind it are visited too. If the exit block is split, its terminator moves to the join block,
  // which then replaces it as ExitBlock; the last block with END or RETn wins.
  for (auto It = Fn.begin(); It != Fn.end(); ++It) {
    MachineBasicBlock &MBB = *It;
    MachineBasicBlock::iterator T = MBB.getFirstTerminator();
    if (T != MBB.end() &&
        (T->getOpcode() == VGPU::END || T->getOpcode() == VGPU::RETn))
      ExitBlock = &MBB;
    rewriteBlock(MBB);
  }
  BlockOrders.clear();
  rewriteOutputRecords();
  // A function with an endless loop may have no block that ends the shader, so an END is added
  // after the last instruction unless one is there already.
  if (TM->getInfiniteLoopFlag() && !Fn.empty()) {
    MachineBasicBlock &Last = Fn.back();
    if (Last.empty() || Last.back().getOpcode() != VGPU::END) {
      DebugLoc DL = Last.empty() ? DebugLoc() : Last.back().getDebugLoc();
      buildBefore(Last, Last.end(), VGPU::END, DL).addImm(0);
    }
  }
  // The predicate stores change one bit and keep the rest, so the register needs a value before
  // the first of them. It is set to 0 at the very start of the entry block, and only if a spill
  // slot was really given a bit.
  if (ReservedHalfReg && ReservedHalfRegUsed) {
    // Its definition below marks the register used.
    MachineBasicBlock &Entry = Fn.front();
    DebugLoc DL = Entry.empty() ? DebugLoc() : Entry.front().getDebugLoc();
    buildBefore(Entry, Entry.begin(), VGPU::HIMOVri, DL)
        .addReg(ReservedHalfReg, RegState::Define)
        .addImm(0)
        .addImm(1);
    // The register lives through every later block.
    for (MachineBasicBlock &MBB : Fn)
      if (&MBB != &Entry && !MBB.isLiveIn(ReservedHalfReg))
        MBB.addLiveIn(ReservedHalfReg);
  }
  // This has to wait until the outputs are settled: the keys of the output copies are virtual
  // registers, and the hint lookup compares them with the number that exist. The property set next
  // tells later passes that none are left.
  MRI->clearVirtRegs();
  Fn.getProperties().set(MachineFunctionProperties::Property::NoVRegs);
  // Releases the memory of the transfer graphs built for this function. No graph outlives the call
  // that made it, so nothing still points there.
  Allocator.Reset();
  vgpu::stopPhaseTimer(RewriterTimer);
  return true;
}

FunctionPass *llvm::createVGPURegRewriterPass() { return new VGPURegRewriter(); }

void llvm::registerVGPURegRewriter() {
  // Registration can be asked for more than once, and the flag lets it happen a single time. The
  // pass becomes known both to LLVM's registry and, by name, to the target's own pass factory.
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        VGPURegRewriter::PassName, "VGPURegRewriter", &VGPURegRewriter::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPURegRewriter>), false,
        false));
    registerVGPUPassFactory("VGPURegRewriter", [](const VGPUPassArgs &) {
      return createVGPURegRewriterPass();
    });
  });
}
