//===- VGPUCombiner.cpp - Vector requests into vector pseudos -------------===//
//
// Before allocation ("pre-RA Combiner for VGPU") the producers a COMBINEVEC
// names become one VECTORr (ALU lanes) or one vector load (load lanes) over
// a run of consecutive virtual registers whose hints ask for consecutive
// physical registers. After allocation ("post-RA Combiner for VGPU") the
// producers fold into repeated instructions and stores of registers that
// are not consecutive are split.
//
//===----------------------------------------------------------------------===//

#include "VGPUInstrInfo.h"
#include "VGPUKillFlags.h"
#include "VGPUMachineFunctionInfo.h"
#include "VGPUPassConfig.h"
#include "VGPUPostRAVectorize.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUVectorize.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/CodeGen/LivePhysRegs.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"
#include "llvm/VGPU/PhaseTimers.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <mutex>

using namespace llvm;

namespace llvm {

FunctionPass *createVGPUCombinerPass(bool PreRA);

// One pass object serves one stage, chosen by PreRA. The run loop finds the pseudos,
// collectCombineLanes lists their producers by lane, and combineLanes grows groups with testPair.
// Before allocation a group becomes a pseudo in buildVectorPseudo; afterwards the head instruction
// gets a repeat count. The members carry state between these steps, so the methods depend on being
// called in that order.
class VGPUCombiner : public VGPUMachineFunctionPass {
public:
  static char ID;
  explicit VGPUCombiner(bool PreRA = true)
      : VGPUMachineFunctionPass(ID), PreRA(PreRA) {}
  StringRef getPassName() const override {
    return PreRA ? "pre-RA Combiner for VGPU" : "post-RA Combiner for VGPU";
  }
  bool isDumpable() const override { return true; }
  bool runOnMachineFunction(MachineFunction &MF) override;

  using Lanes = MachineInstr *[4];
  bool collectCombineLanes(MachineInstr &P, Lanes &Slots);
  unsigned combineLanes(MachineInstr &P, Lanes &Slots, unsigned Count,
                        bool Second);
  bool getRegDistance(Register Y, Register X, int &D) const;
  bool buildVectorPseudo(ArrayRef<MachineInstr *> Group,
                         const VGPUVectorize::LaneMode Modes[3]);
  Register allocateLaneRun(ArrayRef<Register> Regs);
  void expandVectorAfterAllocation(MachineInstr &P);

private:
  bool nonCombinable(const MachineInstr &MI, bool Relax) const;
  bool testPair(MachineInstr &P, MachineInstr &N, unsigned W,
                VGPUVectorize::LaneMode Modes[3], bool Second);
  void splitStores(MachineInstr &Store);

  bool PreRA;
  // While a VECTORr is combined after allocation: lane k's destination is
  // read by lane j (Conflict[k][j]), and whether a test refused.
  bool CombiningVector = false, Refused = false;
  MachineFunction *MF = nullptr;
  MachineRegisterInfo *MRI = nullptr;
  VGPUTargetMachine *TM = nullptr;
  const VGPUInstrInfo *TII = nullptr;
  const VGPURegisterInfo *RI = nullptr;
  bool HalfPair = false, KeepPseudo = false, FiberKill = false,
       AddrReg = false, Lang7Kind7 = false, ChipBit14 = false;
  // Source registers met so far in the current combineLanes call. testPair uses the list to refuse
  // a lane that brings back a register already seen.
  SmallVector<Register, 8> SeenSrcs;
};

char VGPUCombiner::ID = 0;

} // namespace llvm

static constexpr unsigned PreTimer = 33, PostTimer = 34;

static bool isNullReg(Register R) {
  return R == VGPU::HW_NULL0 || R == VGPU::HW_NULL1 || R == VGPU::HW_NULL2 ||
         R == VGPU::HW_NULL3;
}

// Returns null for no register and for ids from 0x20000000 up, so callers have to test the result.
static const TargetRegisterClass *classOf(const MachineRegisterInfo &MRI,
                                          Register R) {
  if (R.isVirtual())
    return MRI.getRegClass(R);
  if (!R || unsigned(R) >= 0x20000000)
    return nullptr;
  return VGPURegisterInfo::getPhysRegClass(R);
}

// Register size in half-register units: 1 for half precision, 2 for anything else, including a
// register without a known class.
static unsigned regUnits(const MachineRegisterInfo &MRI, Register R) {
  const TargetRegisterClass *RC = classOf(MRI, R);
  return RC && VGPURegisterInfo::isHalfPrecisionRC(RC) ? 1 : 2;
}

// The hint kinds that the second round before allocation accepts: 1, 3, 4 and 5.
static bool isRunKind(uint32_t K) { return K == 1 || (K >= 3 && K <= 5); }

// AddrReg and FiberKill are running state of the block walk, so the answer depends on how far the
// walk has come. Chip bit 14 masks the AddrReg part.
bool VGPUCombiner::nonCombinable(const MachineInstr &MI, bool Relax) const {
  return VGPUVectorize::isNonCombinable(MI, HalfPair, ChipBit14 ? false : AddrReg,
                                        FiberKill, Relax);
}

// Fills Slots with the producers of P's operands, walking backwards from P. They must stand
// directly before P in lane order; an unrelated instruction in between ends the attempt. A
// repeated producer occupies the slot of its first lane and leaves its other slots null.
bool VGPUCombiner::collectCombineLanes(MachineInstr &P, Lanes &Slots) {
  std::fill(Slots, Slots + 4, nullptr);
  MachineBasicBlock &MBB = *P.getParent();
  unsigned L = P.getNumExplicitOperands() - 1;
  if (P.getIterator() == MBB.begin() || L < 2 || L > 4)
    return false;
  MachineBasicBlock::iterator It = P.getIterator();
  int Free = int(L) - 1;
  while (Free >= 0) {
    if (It == MBB.begin())
      break;
    --It;
    // A bundle is represented by its first instruction.
    while (It->isBundledWithPred())
      --It;
    MachineInstr &I = *It;
    int K = Free - int(VGPUInstrInfo::isTargetOpcode(I.getOpcode())
                           ? VGPUInstrInfo::getRepeatCount(I)
                           : 0);
    // The producer covers more lanes than remain open, so it cannot belong to this request as a
    // whole.
    if (K < 0)
      break;
    if (!I.getNumOperands() || !I.getOperand(0).isReg() ||
        VGPUInstrInfo::getInstrCategory(I) == CatTexture ||
        VGPUInstrInfo::isMemStore(I) || !P.getOperand(K).isReg() ||
        I.getOperand(0).getReg() != P.getOperand(K).getReg())
      return false;
    Slots[K] = &I;
    // With four lanes and a last producer of repeat count 1, Free is 3 and K is 2: the producer
    // goes to slot 2, slot 3 stays null, and the search continues at lane 1.
    Free = K - 1;
  }
  // Free drops below zero only after lane 0 was found, so Slots[0] is set here.
  if (Free < 0)
    return !nonCombinable(*Slots[0], PreRA);
  // Before allocation a partly matched request is given up.
  if (PreRA)
    return false;
  // After allocation the lanes found so far move to the front.
  unsigned Shift = unsigned(Free + 1), Got = 0;
  // With four lanes and lanes 0 and 1 missing, Shift is 2: slots 2 and 3 move to 0 and 1, and the
  // rest is cleared.
  for (unsigned K = Shift; K != L; ++K) {
    Slots[K - Shift] = Slots[K];
    Got += Slots[K] != nullptr;
  }
  for (unsigned K = L - Shift; K != 4; ++K)
    Slots[K] = nullptr;
  // Got has to be tested first: when nothing was found, Slots[0] is null.
  return Got && !nonCombinable(*Slots[0], false);
}

// Sets D to the distance from X to Y, in registers, and returns false when the two cannot belong
// to one run. On failure D is left as it was.
bool VGPUCombiner::getRegDistance(Register Y, Register X, int &D) const {
  if (Y.isPhysical() && X.isPhysical()) {
    const TargetRegisterClass *A = classOf(*MRI, Y), *B = classOf(*MRI, X);
    if (!A || A != B)
      return false;
    D = int(VGPURegisterInfo::toArchReg(Y)) - int(VGPURegisterInfo::toArchReg(X));
    return true;
  }
  if (!Y.isVirtual() || !X.isVirtual() ||
      MRI->getRegClass(Y) != MRI->getRegClass(X))
    return false;
  VGPURegHint HY = VGPUInstrInfo::getRegHint(*MF, Y),
              HX = VGPUInstrInfo::getRegHint(*MF, X);
  if (HY.Kind != HX.Kind)
    return false;
  // For virtual registers the distance is taken from their indices, and the hints have to confirm
  // it where they carry a position. Kinds 3 and 6 hold the lane in the bits above the low byte:
  // words 0x0002 and 0x0101 are lanes 0 and 1, so the indices must differ by 1 as well.
  int Diff = int(Y.virtRegIndex()) - int(X.virtRegIndex());
  switch (HY.Kind) {
  case 3:
  case 6:
    if (Diff != int(HY.Word >> 8) - int(HX.Word >> 8))
      return false;
    break;
  case 2:
    if (Diff != int(HY.Word) - int(HX.Word))
      return false;
    break;
  case 0:
    // For ALU-dominated code the sign is turned for registers of hint kind 0: index 11 against
    // index 10 gives -1 there and 1 otherwise.
    if (TM->isALUDominated())
      Diff = -Diff;
    break;
  default:
    break;
  }
  D = Diff;
  return true;
}

// Tracks how one source moves over the lanes: -1 is undecided, 0 means all lanes read the same
// register, 1 means the register advances with the lane. S is the distance from the head's
// register and W the lane offset. After mode 1 is fixed, the lane at W = 2 must read the register
// 2 further on; one equal to the head's is refused.
static bool updateMode(VGPUVectorize::LaneMode &M, int S, int W) {
  if (M == -1) {
    if (S != 0 && S != W)
      return false;
    M = S == 0 ? 0 : 1;
    return true;
  }
  return M == 0 ? S == 0 : S == W;
}

// Decides whether N can become the lane W places after head P. Modes is updated as the sources are
// checked, also on the way to a refusal, so the caller passes a copy.
bool VGPUCombiner::testPair(MachineInstr &P, MachineInstr &N, unsigned W,
                            VGPUVectorize::LaneMode Modes[3], bool Second) {
  if (!VGPUInstrInfo::isTargetOpcode(P.getOpcode()) ||
      P.getOpcode() != N.getOpcode() || P.getDesc().getNumDefs() != 1 ||
      !VGPUInstrInfo::hasInstrFlagsOperand(P) ||
      !VGPUInstrInfo::hasInstrFlagsOperand(N))
    return false;
  // The flags apart from the repeat fields must be identical, because the merged instruction has
  // one flags operand. Zero flags are refused too.
  uint64_t FP = VGPUInstrInfo::getInstrFlagsNoRepeat(P);
  if (!FP || FP != VGPUInstrInfo::getInstrFlagsNoRepeat(N))
    return false;
  bool Load = VGPUInstrInfo::isMemLoad(P);
  if (PreRA) {
    // Before allocation, an instruction that mixes SGPR and full-precision registers between its
    // definitions and its uses is not combined. Looking at P alone is enough for a decision about
    // the group, as P stays its head.
    bool DefS = false, DefF = false, UseS = false, UseF = false;
    for (const MachineOperand &MO : P.operands()) {
      if (!MO.isReg() || !MO.getReg() || isNullReg(MO.getReg()))
        continue;
      const TargetRegisterClass *RC = classOf(*MRI, MO.getReg());
      if (!RC)
        continue;
      bool S = VGPURegisterInfo::isSGPRClass(RC),
           F = !S && VGPURegisterInfo::isFullPrecisionRC(RC);
      (MO.isDef() ? DefS : UseS) |= S;
      (MO.isDef() ? DefF : UseF) |= F;
    }
    if ((DefS && UseF) || (DefF && UseS))
      return false;
  }
  // An estimate of register pressure in half-register units: destinations subtract, killed sources
  // add. In the second round the destinations are not charged but must already have a run hint, so
  // the balance cannot go negative.
  int Balance = 0;
  if (PreRA) {
    for (MachineInstr *I : {&P, &N}) {
      Register D = I->getOperand(0).getReg();
      if (!D.isVirtual())
        continue;
      if (Second) {
        if (!isRunKind(VGPUInstrInfo::getRegHint(*MF, D).Kind))
          return false;
      } else {
        Balance -= int(regUnits(*MRI, D));
      }
    }
  }
  int Dist = 0;
  // The destination has to lie exactly W registers after the head's, since a repeated write
  // advances by one register per lane.
  if (!getRegDistance(N.getOperand(0).getReg(), P.getOperand(0).getReg(), Dist) ||
      Dist != int(W))
    return false;
  if (Load) {
    const MachineOperand &BP = P.getOperand(1), &BN = N.getOperand(1);
    if (VGPUInstrInfo::hasWideAddress(P))
      return false;
    if (BP.isFI() != BN.isFI() || BP.isReg() != BN.isReg() ||
        (BP.isFI() && BP.getIndex() != BN.getIndex()) ||
        (BP.isReg() && BP.getReg() != BN.getReg()) || (!BP.isFI() && !BP.isReg()))
      return false;
    // Offsets must continue without a gap: with 4-byte elements and the head at offset 16, the
    // lane at W = 1 must read offset 20.
    const MachineOperand &OP = P.getOperand(2), &ON = N.getOperand(2);
    unsigned Size =
        VGPUVectorize::getMemDataTypeSize(VGPUInstrInfo::getMemDataType(P));
    if (!OP.isImm() || !ON.isImm() || ON.getImm() != OP.getImm() + int64_t(W * Size))
      return false;
  } else {
    Register PD = P.getOperand(0).getReg();
    unsigned Src = 0;
    // The last explicit operand holds the flags, so it is excluded; at most three sources before
    // it are compared.
    unsigned EP = P.getNumExplicitOperands() - 1, EN = N.getNumExplicitOperands() - 1;
    for (unsigned I = 1; Src != 3; ++I, ++Src) {
      if (I >= EP || I >= EN)
        break;
      const MachineOperand &A = P.getOperand(I), &B = N.getOperand(I);
      if (A.isReg() != B.isReg())
        return false;
      if (A.isReg()) {
        Register RA = A.getReg(), RB = B.getReg();
        int S = 0;
        if (RA != RB) {
          // A later lane may not reuse an earlier lane's register.
          if (is_contained(SeenSrcs, RB) || !getRegDistance(RB, RA, S))
            return false;
        }
        if (!updateMode(Modes[Src], S, int(W)))
          return false;
        // The head's register is entered only when the list is empty; after that the candidates'
        // registers are added. The list is shared by all source positions.
        if (SeenSrcs.empty())
          SeenSrcs.push_back(RA);
        SeenSrcs.push_back(RB);
        // A lane that reads the head's destination depends on the head's result and stays
        // separate. The test is off while the lanes of a VECTORr are combined, where reads and
        // writes between lanes are tracked in a matrix instead.
        if (RB == PD && !CombiningVector)
          return false;
        if (PreRA)
          for (const MachineOperand *MO : {&A, &B})
            if (MO->getReg().isVirtual() && MO->isKill()) {
              // In the second round a source that changes between lanes must already carry a run
              // hint when it is killed.
              if (Second && RA != RB &&
                  !isRunKind(VGPUInstrInfo::getRegHint(*MF, MO->getReg()).Kind))
                return false;
              Balance += int(regUnits(*MRI, MO->getReg()));
            }
      } else if (A.isImm() && B.isImm()) {
        // The first immediate of BARYi may advance like a register: after 4 in the head, the lane
        // at W = 1 may have 4 or 5. Other immediates must be equal.
        if (P.getOpcode() == VGPU::BARYi && Src == 0) {
          if (!updateMode(Modes[0], int(B.getImm() - A.getImm()), int(W)))
            return false;
        } else if (A.getImm() != B.getImm()) {
          return false;
        }
      } else {
        return false;
      }
    }
  }
  // Two full-precision destinations cost 4. Two killed full-precision sources pay that back, one
  // leaves -2 and the pair is refused. Loads get no credit for sources, so outside the exception
  // two loads into virtual registers can pass in the second round only.
  if (PreRA && Balance < 0 && !(Lang7Kind7 && TM->isALUDominated()))
    return false;
  return true;
}

// Splits the lanes into groups, each starting at a head and extended while testPair agrees, up to
// four lanes. Merged instructions are erased and their slots become null. Before allocation the
// result is the number of instructions replaced; afterwards it is 0.
unsigned VGPUCombiner::combineLanes(MachineInstr &P, Lanes &Slots,
                                    unsigned Count, bool Second) {
  SeenSrcs.clear();
  unsigned Combined = 0;
  unsigned I = 0;
  while (I < Count && !Slots[I])
    ++I;
  while (I < Count) {
    MachineInstr *Head = Slots[I];
    SmallVector<MachineInstr *, 4> Group{Head};
    // W counts the lanes covered so far, including those an already repeated head brings along.
    unsigned W = VGPUInstrInfo::getRepeatCount(*Head) + 1;
    VGPU_ASSERT(I + W <= Count, "VGPUCombiner: a lane beyond the lane count");
    VGPUVectorize::LaneMode Modes[3] = {-1, -1, -1};
    // A repeated head has its modes settled by its flags, so candidates must follow them from the
    // start.
    if (W > 1)
      for (unsigned S = 0; S != 3; ++S)
        Modes[S] = VGPUInstrInfo::hasSrcRepeatIncFlag(*Head, S);
    unsigned Next = I + W;
    unsigned NextHead = Count, LastJ = I;
    for (unsigned J = Next; J < Count && W < 4; ++J) {
      MachineInstr *N = Slots[J];
      if (!N)
        continue;
      LastJ = J;
      unsigned R = VGPUInstrInfo::getRepeatCount(*N);
      VGPU_ASSERT(J + R < Count, "VGPUCombiner: a lane beyond the lane count");
      VGPUVectorize::LaneMode M[3] = {Modes[0], Modes[1], Modes[2]};
      if (R) {
        VGPUVectorize::LaneMode NM[3];
        for (unsigned S = 0; S != 3; ++S)
          NM[S] = VGPUInstrInfo::hasSrcRepeatIncFlag(*N, S);
        // Two repeated instructions fit only when their sources move alike. If the head is still a
        // single lane, the candidate's modes are adopted instead and checked by testPair.
        if (W >= 2) {
          if (NM[0] != Modes[0] || NM[1] != Modes[1] || NM[2] != Modes[2])
            continue;
        } else {
          std::copy(NM, NM + 3, M);
        }
      }
      if (!testPair(*Head, *N, W, M, Second)) {
        // Refused tells expandVectorAfterAllocation that more than one instruction may remain. The
        // refused lane becomes the next head, so it can still lead a group of its own.
        Refused = true;
        NextHead = J;
        break;
      }
      // The tentative modes are kept only now, after the pair was accepted.
      std::copy(M, M + 3, Modes);
      Group.push_back(N);
      if (!PreRA) {
        // The lane's registers stay visible to liveness on the head.
        for (const MachineOperand &MO : N->operands())
          if (MO.isReg() && MO.getReg() && !isNullReg(MO.getReg()))
            Head->addOperand(*MF, MachineOperand::CreateReg(
                                      MO.getReg(), MO.isDef(), true, false,
                                      MO.isDef() && MO.isDead(),
                                      !MO.isDef() && MO.isUndef()));
        // Its registers must be on the head before this point; the instruction is gone afterwards.
        N->eraseFromParent();
        Slots[J] = nullptr;
      }
      W += R + 1;
    }
    if (Group.size() >= 2) {
      if (!PreRA) {
        // The repeat field holds the extra lanes: three merged lanes give a count of 2. Each
        // source advances only if its mode is 1.
        VGPUInstrInfo::setRepeat(*Head, Modes[0] == 1, Modes[1] == 1,
                                 Modes[2] == 1, W - 1);
      } else if (buildVectorPseudo(Group, Modes)) {
        // The pseudo has already been inserted before the head and now defines the lanes'
        // registers, so the producers are removed. If the build refuses, they all stay.
        for (MachineInstr *MI : Group) {
          for (unsigned K = 0; K != Count; ++K)
            if (Slots[K] == MI)
              Slots[K] = nullptr;
          MI->eraseFromParent();
        }
        Combined += Group.size();
      }
    }
    // No lane was refused, so the search resumes after the last one examined. With four merged
    // lanes LastJ is 3 and the loop ends.
    if (NextHead == Count)
      NextHead = LastJ + 1;
    I = NextHead;
    while (I < Count && !Slots[I])
      ++I;
  }
  return PreRA ? Combined : 0;
}

// Returns the first register of a run of consecutive virtual registers for the given lanes, at
// most four. Depending on the first register's hint it re-marks the existing registers, leaves
// them alone, or creates new ones and renames the old ones throughout the function.
Register VGPUCombiner::allocateLaneRun(ArrayRef<Register> Regs) {
  unsigned C = Regs.size();
  Register R0 = Regs[0];
  VGPURegHint H = VGPUInstrInfo::getRegHint(*MF, R0);
  uint32_t Kind = KeepPseudo ? 6 : 3;
  auto hint = [&](unsigned I) {
    // The hint word holds the lane number above the low byte and the number of lanes after it in
    // the low byte. Four lanes get 0x0003, 0x0102, 0x0201 and 0x0300.
    return VGPURegHint{Kind, uint32_t(I * 256 + (C - 1 - I))};
  };
  // The register already belongs to a run. The hints of the entire old run are cleared before the
  // lanes get new ones, or members outside the group would keep a stale position. Word 0x0102
  // means lane 1 of 4, so the run starts one index lower.
  if (H.Kind == 6) {
    unsigned Pos = H.Word >> 8, Len = Pos + (H.Word & 0xFF) + 1;
    for (unsigned I = 0; I != Len; ++I)
      VGPUInstrInfo::setRegHint(
          *MF, Register::index2VirtReg(R0.virtRegIndex() - Pos + I), {});
    for (unsigned I = 0; I != C; ++I)
      VGPUInstrInfo::setRegHint(*MF, Regs[I], hint(I));
    return R0;
  }
  // Registers with another kind of hint are used as they stand.
  if (H.Kind != 0 && H.Kind != 12)
    return R0;
  const TargetRegisterClass *RC = MRI->getRegClass(R0);
  Register New[4];
  // All registers are created in one go, before anything else can take an index, which makes them
  // consecutive.
  for (unsigned I = 0; I != C; ++I)
    New[I] = MRI->createVirtualRegister(RC);
  for (unsigned I = 0; I != C; ++I) {
    VGPUInstrInfo::setRegHint(*MF, New[I], hint(I));
    // Renames definitions and uses alike, including the operands of the COMBINEVEC that asked for
    // the lanes.
    MRI->replaceRegWith(Regs[I], New[I]);
  }
  return New[0];
}

// Inserts one pseudo before the group's head and leaves erasing the group to the caller. All
// refusals come before the first call of allocateLaneRun, so a false result means that neither
// registers nor hints have changed.
bool VGPUCombiner::buildVectorPseudo(ArrayRef<MachineInstr *> Group,
                                     const VGPUVectorize::LaneMode Modes[3]) {
  MachineInstr &F = *Group[0];
  unsigned C = Group.size();
  bool Load = VGPUInstrInfo::isMemLoad(F);
  if (TM->getFunctionAttr(&MF->getFunction(), 18) == 2 &&
      VGPUInstrInfo::isPrivateOrGenericMem(F))
    return false;
  Register D0 = F.getOperand(0).getReg();
  if (!D0.isVirtual())
    return false;
  VGPURegHint H = VGPUInstrInfo::getRegHint(*MF, D0);
  // The destination needs a hint of kind 3 to 6 or 12; an unhinted register is not turned into a
  // run here.
  if (H.Kind < 3 || (H.Kind > 6 && H.Kind != 12))
    return false;
  // Every member of the destination's present run must have the same kind of hint. A run with
  // mixed kinds has been partly reassigned and is left alone.
  if (H.Kind <= 6) {
    unsigned Pos = H.Word >> 8, Len = Pos + (H.Word & 0xFF) + 1;
    Register First = Register::index2VirtReg(D0.virtRegIndex() - Pos);
    uint32_t K0 = VGPUInstrInfo::getRegHint(*MF, First).Kind;
    for (unsigned I = 0; I != Len; ++I)
      if (VGPUInstrInfo::getRegHint(
              *MF, Register::index2VirtReg(First.virtRegIndex() + I))
              .Kind != K0)
        return false;
  }
  unsigned E = F.getNumExplicitOperands();
  if (!Load) {
    // Up to three registers, then the flags immediate: VECTORr carries no
    // other immediate, so a lane with one (a conversion's type, an
    // immediate source) would lose it when the pseudo is expanded.
    unsigned Regs = 0;
    for (unsigned I = 1; I + 1 < E; ++I)
      if (!F.getOperand(I).isReg() || ++Regs > 3)
        return false;
    if (E < 2 || !F.getOperand(E - 1).isImm())
      return false;
    for (unsigned S = 0; S != 3; ++S) {
      // Only a source that advances with the lanes needs a run. One that all lanes share can stay
      // where it is.
      if (Modes[S] != 1 || S + 1 >= E - 1 || !F.getOperand(S + 1).isReg())
        continue;
      Register R = F.getOperand(S + 1).getReg();
      if (!R.isVirtual())
        return false;
      VGPURegHint SH = VGPUInstrInfo::getRegHint(*MF, R);
      // A run of kind 6 is reused only if its length equals the lane count. Otherwise kinds 0, 2
      // to 5 and 12 are accepted.
      if (SH.Kind == 6) {
        if ((SH.Word >> 8) + (SH.Word & 0xFF) + 1 != C)
          return false;
      } else if (!(SH.Kind <= 5 && SH.Kind != 1) && SH.Kind != 12) {
        return false;
      }
    }
  } else if (Lang7Kind7) {
    return false;
  }
  MachineBasicBlock &MBB = *F.getParent();
  // Reads the operands at the time of the call, so renames made for an earlier operand are already
  // seen.
  auto lanes = [&](unsigned Idx) {
    SmallVector<Register, 4> R;
    for (MachineInstr *MI : Group)
      R.push_back(MI->getOperand(Idx).getReg());
    return R;
  };
  Register Dst = allocateLaneRun(lanes(0));
  auto at = [](Register R, unsigned I) {
    return R.isVirtual() ? Register::index2VirtReg(R.virtRegIndex() + I) : R;
  };
  if (Load) {
    MachineInstrBuilder V =
        BuildMI(MBB, F.getIterator(), F.getDebugLoc(),
                TII->get(VGPUInstrInfo::getVectorLoadOpcode(F.getOpcode())));
    static const unsigned Nulls[] = {VGPU::HW_NULL0, VGPU::HW_NULL1,
                                     VGPU::HW_NULL2, VGPU::HW_NULL3};
    for (unsigned I = 0; I != 4; ++I)
      if (I < C)
        V.addReg(at(Dst, I), RegState::Define);
      else
        V.addReg(Nulls[I], RegState::Define | RegState::Dead);
    // The address operands are copied. The operand before the flags is not: the lane count takes
    // its place.
    for (unsigned I = 1; I + 2 < E; ++I)
      V.add(F.getOperand(I));
    V.addImm(C).add(F.getOperand(E - 1));
    return true;
  }
  Register Src[3] = {};
  unsigned NSrc = 0;
  for (unsigned S = 0; S != 3 && S + 1 < E - 1; ++S) {
    if (!F.getOperand(S + 1).isReg())
      break;
    ++NSrc;
    // An advancing source gets a run of its own; a shared one is repeated for every lane below.
    Src[S] = Modes[S] == 1 ? allocateLaneRun(lanes(S + 1))
                           : F.getOperand(S + 1).getReg();
  }
  MachineInstrBuilder V =
      BuildMI(MBB, F.getIterator(), F.getDebugLoc(), TII->get(VGPU::VECTORr));
  // The layout is fixed at 20 operands: destinations at 0 to 3, sources from 4, 8 and 12, the lane
  // count at 16, the opcode at 17, a zero at 18 and the flags at 19. expandVectorAfterAllocation
  // reads the same positions, so both must change together. Unused places hold register 0.
  for (unsigned I = 0; I != 4; ++I)
    V.addReg(I < C ? at(Dst, I) : Register(), RegState::Define);
  for (unsigned S = 0; S != 3; ++S)
    for (unsigned I = 0; I != 4; ++I)
      V.addReg(S < NSrc && I < C ? (Modes[S] == 1 ? at(Src[S], I) : Src[S])
                                 : Register());
  V.addImm(C).addImm(F.getOpcode()).addImm(0).add(F.getOperand(E - 1));
  ++VGPUPostRAVectorize::counters().VectorsBuilt;
  return true;
}

// The registers a lane head writes (its destination and, repeated, the
// next ones in the file).
static unsigned laneWidth(const MachineInstr &MI) {
  // The repeat field counts extra lanes, so an unrepeated instruction has width 1.
  return VGPUInstrInfo::getRepeatCount(MI) + 1;
}

// Steps through the architectural numbering, as the enum values of neighbouring registers need not
// be adjacent.
static Register regAt(Register R, unsigned K) {
  return K ? Register(VGPURegisterInfo::fromArchReg(
                 VGPURegisterInfo::toArchReg(R.asMCReg()) + K))
           : R;
}

// Turns a VECTORr back into real instructions. The lanes are written out singly, combined where
// possible, and reordered if one would overwrite what another still reads. The pseudo serves as
// insertion point and as the record of the original operands, so it is erased last.
void VGPUCombiner::expandVectorAfterAllocation(MachineInstr &P) {
  VGPU_ASSERT(P.getDesc().getNumDefs() == 4 && P.getNumExplicitOperands() >= 20,
              "VGPUCombiner: VECTORr without its four lanes");
  MachineBasicBlock &MBB = *P.getParent();
  unsigned C = std::min<unsigned>(unsigned(P.getOperand(16).getImm()), 4);
  unsigned Opc = unsigned(P.getOperand(17).getImm());
  int64_t Flags = P.getOperand(19).getImm();
  auto isRegOperand = [](const MachineOperand &MO) {
    return MO.isReg() && MO.getReg() && !isNullReg(MO.getReg());
  };
  // 1. The lanes, in lane order, before the pseudo.
  Lanes Slots = {};
  for (unsigned I = 0; I != C; ++I) {
    MachineInstrBuilder B =
        BuildMI(MBB, P.getIterator(), P.getDebugLoc(), TII->get(Opc))
            .addReg(P.getOperand(I).getReg(), RegState::Define);
    // Absent and null sources are dropped, so each lane gets just the operands its opcode takes.
    for (unsigned S : {4u, 8u, 12u})
      if (isRegOperand(P.getOperand(S + I)))
        B.addReg(P.getOperand(S + I).getReg(),
                 getUndefRegState(P.getOperand(S + I).isUndef()));
    B.addImm(Flags);
    Slots[I] = B;
  }
  if (!C) {
    P.eraseFromParent();
    return;
  }
  // 2. Lanes that cannot combine stay as they are.
  if (!(!HalfPair && ChipBit14) && nonCombinable(*Slots[0], false)) {
    P.eraseFromParent();
    return;
  }
  // 3. Combine; the conflict matrix follows the pseudo's operands.
  bool M[4][4] = {};
  // M[K][J] says that lane K writes a register lane J reads. Only K < J is a conflict, since in
  // lane order the write comes first. With destinations r2, r1 and sources r1, r2, lane 0
  // overwrites the r2 that lane 1 needs.
  bool Conflict = false;
  for (unsigned J = 0; J != C; ++J)
    for (unsigned S : {4u, 8u, 12u}) {
      const MachineOperand &MO = P.getOperand(S + J);
      if (!isRegOperand(MO))
        continue;
      for (unsigned K = 0; K != C; ++K)
        if (K != J && P.getOperand(K).getReg() == MO.getReg()) {
          M[K][J] = true;
          Conflict |= K < J;
        }
    }
  CombiningVector = true;
  Refused = false;
  combineLanes(P, Slots, C, false);
  CombiningVector = false;
  // Without a refused pair there is no separate lane left to order, and without a conflict the
  // lane order is already correct.
  if (!Refused || !Conflict) {
    P.eraseFromParent();
    return;
  }
  // 4, 5. The lanes one at a time, so that none overwrites what a pending
  // lane still reads; a cycle borrows registers outside the pseudo's.
  SmallVector<unsigned, 4> Pending;
  // Holds the first lane of each instruction that survived combining; its width covers the lanes
  // merged into it.
  for (unsigned I = 0; I != C; ++I)
    if (Slots[I]) {
      VGPU_ASSERT(I + laneWidth(*Slots[I]) <= C,
                  "VGPUCombiner: a lane beyond the lane count");
      Pending.push_back(I);
    }
  // A lane may be placed when nothing it writes is read by another lane still waiting.
  auto canGo = [&](unsigned I) {
    for (unsigned J : Pending) {
      if (J == I)
        continue;
      for (unsigned R = I; R != I + laneWidth(*Slots[I]); ++R)
        for (unsigned K = J; K != J + laneWidth(*Slots[J]); ++K)
          if (M[R][K])
            return false;
    }
    return true;
  };
  bool Full = VGPURegisterInfo::isFullPrecisionRC(
      VGPURegisterInfo::getPhysRegClass(P.getOperand(0).getReg()));
  const TargetRegisterClass *RC =
      Full ? &VGPU::FullRCRegClass : &VGPU::HalfRCRegClass;
  SmallVector<unsigned, 16> Taken;
  // The pseudo's own registers, sources and destinations, must not be borrowed.
  for (const MachineOperand &MO : P.explicit_operands())
    if (MO.isReg() && MO.getReg())
      Taken.push_back(MO.getReg());
  struct Borrow {
    Register Reg, Dst;
    // The stack slot that keeps the borrowed register's old value, or -1 for the transfer
    // register, which is not saved.
    int Slot;
  };
  SmallVector<Borrow, 4> Borrowed;
  LivePhysRegs Live(*RI);
  // Walks from the block's end back to the pseudo, which leaves the registers live just after it.
  Live.addLiveOuts(MBB);
  for (MachineInstr &MI : reverse(MBB)) {
    if (&MI == &P)
      break;
    Live.stepBackward(MI);
  }
  MachineFrameInfo &MFI = MF->getFrameInfo();
  // Each turn places one lane and removes it from Pending, so the loop ends even when the lanes
  // form a cycle.
  while (!Pending.empty()) {
    auto It = find_if(Pending, canGo);
    if (It == Pending.end()) {
      // The pending lane with the fewest registers writes elsewhere.
      auto Pick = Pending.begin();
      // The narrowest lane is chosen because every register it writes needs a substitute.
      for (auto I = Pending.begin(); I != Pending.end(); ++I)
        if (laneWidth(*Slots[*I]) < laneWidth(*Slots[*Pick]))
          Pick = I;
      MachineInstr &L = *Slots[*Pick];
      unsigned W = laneWidth(L);
      uint32_t Lo = VGPURegisterInfo::toArchReg(Full ? VGPU::R1_a : VGPU::HR0_a),
               Hi = VGPURegisterInfo::toArchReg(Full ? VGPU::R46_c : VGPU::HR47_c);
      Register First;
      // Looks for W consecutive registers of the right class that neither the pseudo nor an
      // earlier borrow uses. Liveness is not considered, because the old values are saved and
      // restored.
      for (uint32_t A = Lo; A <= Hi && !First; ++A) {
        bool Ok = true;
        for (unsigned K = 0; K != W && Ok; ++K) {
          Register R = VGPURegisterInfo::fromArchReg(A + K);
          Ok = VGPURegisterInfo::getPhysRegClass(R) == RC &&
               !is_contained(Taken, R) &&
               none_of(Borrowed, [&](const Borrow &B) { return B.Reg == R; });
        }
        if (Ok)
          First = VGPURegisterInfo::fromArchReg(A);
      }
      bool Temp = !First;
      Register TReg = Full ? VGPU::HW_TREG32 : VGPU::HW_TREG16;
      if (Temp) {
        // The transfer register is a single register and can stand in once, so a wider lane or a
        // second need stops compilation with the pseudo printed.
        if (W != 1 ||
            any_of(Borrowed, [&](const Borrow &B) { return B.Reg == TReg; })) {
          std::string Text;
          raw_string_ostream OS(Text);
          OS << "VGPUCombiner: no registers to borrow for the lanes of ";
          P.print(OS, /*IsStandalone=*/true, /*SkipOpers=*/false,
                  /*SkipDebugLoc=*/true, /*AddNewLine=*/false);
          VGPU_UNREACHABLE(OS.str().c_str());
        }
        First = TReg;
        getVGPUFunctionInfo(*MF).UsesTransferTemps = 1;
      }
      Register Dst = L.getOperand(0).getReg();
      for (unsigned K = 0; K != W; ++K) {
        Register R = Temp ? First : regAt(First, K), D = regAt(Dst, K);
        // Only definitions are redirected, implicit ones of merged lanes included; the lane still
        // reads its original sources.
        for (MachineOperand &MO : L.operands())
          if (MO.isReg() && MO.isDef() && MO.getReg() == D)
            MO.setReg(R);
        int FI = -1;
        if (!Temp) {
          FI = MFI.CreateSpillStackObject(RI->getSpillSize(*RC),
                                          RI->getSpillAlign(*RC));
          // The save goes directly before the pseudo and the lane is moved there afterwards, so
          // the old value is stored before the lane overwrites it.
          TII->storeRegToStackSlot(MBB, P.getIterator(), R, false, FI, RC, RI,
                                   Register());
          // A register that is not live after the pseudo may hold no defined value, so the store's
          // read of it is marked undef.
          if (!Live.contains(R))
            for (MachineOperand &MO : std::prev(P.getIterator())->operands())
              if (MO.isReg() && MO.getReg() == R && MO.isUse())
                MO.setIsUndef();
        }
        Borrowed.push_back({R, D, FI});
        if (!Temp)
          ++VGPUPostRAVectorize::counters().BorrowedRegs;
        // The lane no longer writes its old destinations, so it stops blocking the others. In the
        // swap above, lane 0 goes first into a borrowed register, then lane 1 can follow.
        for (unsigned J = 0; J != 4; ++J)
          M[*Pick + K][J] = false;
      }
      It = Pick;
    }
    MachineInstr &L = *Slots[*It];
    // Each placed lane ends up right before the pseudo, behind those placed earlier.
    MBB.splice(P.getIterator(), &MBB, L.getIterator());
    Pending.erase(It);
  }
  // 6. The borrowed registers' values to their lanes' destinations, and the
  // borrowed registers back from their slots.
  for (const Borrow &B : Borrowed) {
    // This runs after every lane has read its sources, so the true destinations can now be
    // written. The move has to precede the reload, which destroys the borrowed value.
    BuildMI(MBB, P.getIterator(), P.getDebugLoc(),
            TII->get(VGPUInstrInfo::getMoveOpcodeForRegClass(RC, false, false,
                                                              false)),
            B.Dst)
        .addReg(B.Reg)
        .addImm(1);
    if (B.Slot >= 0)
      TII->loadRegFromStackSlot(MBB, P.getIterator(), B.Reg, B.Slot, RC, RI,
                                Register());
  }
  P.eraseFromParent();
}

// Cuts a store after its first stretch of consecutive registers and puts the remainder in a copy
// behind it. Registers 4, 5, 9, 10 become two stores of two components. The remainder may have
// gaps itself; the run loop visits the copy next and splits it again.
void VGPUCombiner::splitStores(MachineInstr &Store) {
  VGPUOperandRange R;
  VGPUInstrInfo::getSrcOperandRange(R, Store.getOpcode(), 0);
  unsigned NC = VGPUInstrInfo::getMemNumComponents(Store);
  if (R.First < 0 || NC < 2 || unsigned(R.End - R.First) < NC)
    return;
  unsigned M = 1;
  while (M < NC) {
    Register A = Store.getOperand(R.First + M - 1).getReg(),
             B = Store.getOperand(R.First + M).getReg();
    int D = 0;
    if (!A.isPhysical() || !B.isPhysical() || !getRegDistance(B, A, D) || D != 1)
      break;
    ++M;
  }
  // All registers are consecutive, so the store stays whole.
  if (M >= NC)
    return;
  int CountIdx = VGPUVectorize::getCountOperandIndex(Store);
  if (CountIdx < 0)
    return;
  MachineBasicBlock &MBB = *Store.getParent();
  // Steps over bundled followers so that the copy does not land inside the bundle.
  MachineBasicBlock::iterator After = std::next(Store.getIterator());
  while (After != MBB.end() && After->isBundledWithPred())
    ++After;
  MachineInstr &Copy = TII->duplicate(MBB, After, Store);
  // The duplicate may read the same registers later, so the kill flags of the first store no
  // longer hold.
  Store.clearKillInfo();
  Store.getOperand(CountIdx).setImm(M);
  Copy.getOperand(CountIdx).setImm(NC - M);
  // The copy's sources move forward by M places. Operands past its new component count keep their
  // old registers and are not counted.
  for (unsigned I = 0; I + M < unsigned(R.End - R.First); ++I) {
    const MachineOperand &From = Store.getOperand(R.First + M + I);
    Copy.getOperand(R.First + I).setReg(From.getReg());
    Copy.getOperand(R.First + I).setIsUndef(From.isUndef());
  }
  // The second store starts after the components already written: a split at M = 2 with 4-byte
  // elements adds 8 to the offset.
  if (Copy.getOperand(1).isImm())
    Copy.getOperand(1).setImm(
        Store.getOperand(1).getImm() +
        int64_t(M) * VGPUVectorize::getMemDataTypeSize(
                         VGPUInstrInfo::getMemDataType(Store)));
}

// Reads the target and shader settings into the members, then walks each block once, and before
// allocation a second time. It reports a change on every path, whether or not anything was
// combined.
bool VGPUCombiner::runOnMachineFunction(MachineFunction &Fn) {
  unsigned Timer = PreRA ? PreTimer : PostTimer;
  vgpu::startPhaseTimer(Timer);
  MF = &Fn;
  MRI = &Fn.getRegInfo();
  TM = const_cast<VGPUTargetMachine *>(
      static_cast<const VGPUTargetMachine *>(&Fn.getTarget()));
  TII = TM->getInstrInfo();
  RI = TM->getRegisterInfo();
  const Module &M = *Fn.getFunction().getParent();
  const VGPUSubtarget &ST = Fn.getSubtarget<VGPUSubtarget>();
  uint64_t Chip = ST.getChipFeatureFlags();
  ChipBit14 = Chip & 0x4000;
  unsigned Lang = VGPU::getShaderLanguage(M);
  Lang7Kind7 = VGPU::isLang7Kind7(M);
  // Requires PreRA, so it is false throughout the stage after allocation.
  HalfPair = PreRA && (Lang == 1 || Lang == 7) && (Chip & (1u << 30));
  KeepPseudo = PreRA && Lang7Kind7;
  FiberKill = false;
  // For these shader kinds the stage before allocation does nothing. The timer has to be stopped
  // on each early return.
  if (PreRA && (VGPU::isShaderKindInMidSet(M) || VGPU::isLang7Kind14(M))) {
    vgpu::stopPhaseTimer(Timer);
    return true;
  }
  // For this language and kind the first stage runs only on ALU-dominated functions with at most
  // 1000 virtual registers.
  if (PreRA && Lang7Kind7 &&
      (!TM->isALUDominated() || MRI->getNumVirtRegs() > 1000)) {
    vgpu::stopPhaseTimer(Timer);
    return true;
  }
  SmallPtrSet<MachineBasicBlock *, 8> Changed;
  for (MachineBasicBlock &MBB : Fn) {
    // Reset for each block, while FiberKill stays set for the rest of the function after the first
    // KILLFIBER.
    AddrReg = true;
    for (auto It = MBB.instr_begin(); It != MBB.instr_end();) {
      // The iterator moves on before the instruction is handled, because the handlers may erase
      // it; bundle members are then skipped too.
      MachineInstr &MI = *It++;
      if (MI.isBundledWithPred())
        continue;
      while (It != MBB.instr_end() && It->isBundledWithPred())
        ++It;
      unsigned Opc = MI.getOpcode();
      if (Opc == VGPU::IMOVAr) {
        if (VGPUInstrInfo::hasInstrFlagsOperand(MI))
        AddrReg = !((VGPUInstrInfo::getInstrFlagsImm(MI) >> 61) & 1);
      } else if (Opc == VGPU::KILLFIBER) {
        FiberKill = true;
      } else if (VGPUInstrInfo::isCombineVec(MI)) {
        unsigned L = MI.getNumExplicitOperands() - 1;
        Lanes Slots;
        unsigned Got = 0;
        if (collectCombineLanes(MI, Slots))
          Got = combineLanes(MI, Slots, L, false);
        // After allocation the request has served its purpose and is removed in any case. Before
        // it, the request goes when all lanes but at most one were combined, unless KeepPseudo
        // holds: for L = 4, Got must be 3 or 4.
        if (!PreRA || (Got + 1 >= L && !KeepPseudo))
          MI.eraseFromParent();
        Changed.insert(&MBB);
      } else if (!PreRA && VGPUInstrInfo::isTargetOpcode(Opc) &&
                 VGPUInstrInfo::isMemStore(MI) &&
                 !VGPUInstrInfo::isBufferMemAccess(MI) &&
                 VGPUInstrInfo::getInstrCategory(MI) != CatTexture &&
                 !VGPUInstrInfo::isXgStore(MI) &&
                 VGPUInstrInfo::getMemNumComponents(MI) >= 2) {
        splitStores(MI);
        // Points back to the store's copy, if one was made, so that it is examined as well. Each
        // copy has fewer components than its store, so this ends.
        It = std::next(MI.getIterator());
        Changed.insert(&MBB);
      } else if (!PreRA && Opc == VGPU::VECTORr) {
        expandVectorAfterAllocation(MI);
        Changed.insert(&MBB);
      }
    }
    if (PreRA) {
      // The second round sees the hints the first one left. Requests that failed on register
      // pressure get another chance if their destinations now belong to a run.
      for (auto It = MBB.begin(); It != MBB.end();) {
        MachineInstr &MI = *It++;
        if (!VGPUInstrInfo::isCombineVec(MI))
          continue;
        unsigned L = MI.getNumExplicitOperands() - 1;
        Lanes Slots;
        if (!collectCombineLanes(MI, Slots))
          continue;
        unsigned Got = combineLanes(MI, Slots, L, true);
        if (Got + 1 >= L)
          MI.eraseFromParent();
      }
    }
  }
  // Merging, splitting and moving instructions invalidates the kill and dead flags, so they are
  // rebuilt for the touched blocks.
  if (!PreRA)
    for (MachineBasicBlock *MBB : Changed)
      recomputeBlockKillDeadFlags(*RI, *MBB);
  vgpu::stopPhaseTimer(Timer);
  return true;
}

FunctionPass *llvm::createVGPUCombinerPass(bool PreRA) {
  return new VGPUCombiner(PreRA);
}

namespace llvm {
void registerVGPUCombiner();
} // namespace llvm

// The once flag makes repeated calls harmless, as the pass would otherwise be registered twice.
// The registry's default constructor gives the stage before allocation; the factory picks the
// stage from its argument, nonzero meaning before allocation.
void llvm::registerVGPUCombiner() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        "pre-RA Combiner for VGPU", "VGPUCombiner", &VGPUCombiner::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUCombiner>), false, false));
    registerVGPUPassFactory("VGPUCombiner", [](const VGPUPassArgs &A) {
      return createVGPUCombinerPass(A.A != 0);
    });
  });
}
