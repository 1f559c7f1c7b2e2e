//===- VGPUPeepholeFolds.cpp - Block-local CSE, zero and shift folds ------===//

#include "VGPUPeepholeOptimizer.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"

using namespace llvm;

namespace {

// Removes repeated computations within a block and simplifies moves of zero, chained shifts and
// negated operands. runLocalCSE builds a key with encodeKeyOperand, looks it up in CSEKeys, and
// either queues the instruction for erasure together with a register replacement or makes it the
// entry through recordCSEKey. These steps share ValueNumber, DefInstr, FirstUseDistance and
// InstrIndex, and InstrIndex has to be filled before a distance is asked for. The folds further
// down use none of these tables and edit the instructions directly.
constexpr unsigned NoUse = 2147483647u;

// The zero and shift folds refuse this set; the CSE refuses the wider one of isTiedKind, which
// adds kinds 2 and 10.
bool isFixedRunKind(unsigned K) { return K == 1 || K == 3 || K == 4 || K == 5; }
bool isTiedKind(unsigned K) {
  return K == 1 || K == 2 || K == 3 || K == 4 || K == 5 || K == 10;
}

// An instruction without a flags operand reads as 0, so it looks the same as one whose flags are
// all clear. runLocalCSE therefore also compares whether both have the operand.
uint64_t flagsOf(const MachineInstr &MI) {
  return VGPUInstrInfo::hasInstrFlagsOperand(MI)
             ? VGPUInstrInfo::getInstrFlagsImm(MI)
             : 0;
}

// Key fields: the kind of an operand, then its full value.
enum KeyKind : uint64_t { KeyReg = 1, KeySmallImm, KeyTableImm, KeyFloat };

} // namespace

int VGPUPeepholeOptimizer::ImmTable::find(uint64_t V) const {
  for (unsigned I = 0; I < Count; ++I)
    if (Values[I] == V)
      return I;
  return -1;
}

// A value already present returns its slot even when the table is full. The result -1 means that a
// new value found no room, and encodeKeyOperand then refuses the operand.
int VGPUPeepholeOptimizer::ImmTable::insert(uint64_t V) {
  int I = find(V);
  if (I >= 0)
    return I;
  if (Count == Values.size())
    return -1;
  Values[Count] = V;
  return Count++;
}

// The key holds the kind and the whole value of each operand, so two keys
// are equal only for equal sources; the tables' limits stay refusals.
bool VGPUPeepholeOptimizer::encodeKeyOperand(const MachineOperand &MO,
                                             CSEKey &Key) {
  if (MO.isReg()) {
    Register R = MO.getReg();
    VGPU_ASSERT(R.id() != 0, "register number 0 among the sources");
    if (MO.isDef())
      return false;
    if (R.isVirtual()) {
      auto It = ValueNumber.find(R);
      // Uses the value number where there is one, so registers known to be equal give equal keys.
      // If %5 was merged into %2, a source %5 is encoded as %2.
      Register V = It != ValueNumber.end() && It->second ? It->second : R;
      Key.push_back(KeyReg);
      Key.push_back(V.id());
      return true;
    }
    // A physical register may be written again between two instructions that look equal, so it
    // gets no key.
    return false;
  }
  if (MO.isImm()) {
    int64_t V = MO.getImm();
    // Holds for -16384 to 16383, which need no table slot. 16383 >> 14 is 0 and -16384 >> 14 is
    // -1, while 16384 >> 14 is 1 and goes to the table.
    if ((V >> 14) == 0 || (V >> 14) == -1) {
      Key.push_back(KeySmallImm);
      Key.push_back(uint64_t(V));
      return true;
    }
    if (CSEImmTable.insert(uint64_t(V)) < 0)
      return false;
    Key.push_back(KeyTableImm);
    Key.push_back(uint64_t(V));
    return true;
  }
  if (MO.isFPImm()) {
    const APFloat &F = MO.getFPImm()->getValueAPF();
    // With single precision alone admitted, equal bits mean equal constants; a bit pattern of
    // another format could otherwise match by chance.
    if (&F.getSemantics() != &APFloat::IEEEsingle())
      return false;
    uint64_t Bits = F.bitcastToAPInt().getZExtValue();
    // Compared as floats: one entry per value, the zeros apart by bits.
    bool Known = false;
    for (unsigned I = 0; I < CSEFloatTable.Count && !Known; ++I)
      Known = CSEFloatTable.Values[I] == Bits;
    if (!Known && CSEFloatTable.insert(Bits) < 0)
      return false;
    Key.push_back(KeyFloat);
    Key.push_back(Bits);
    return true;
  }
  return false;
}

unsigned VGPUPeepholeOptimizer::getInstrDistance(MachineInstr *A,
                                                 MachineInstr *B) const {
  VGPU_ASSERT(A->getParent() == B->getParent(),
              "a distance between instructions of two blocks");
  // Numbers 3 for A and 7 for B give 4. The subtraction is unsigned, so A has to come first or the
  // result wraps to a huge distance.
  return InstrIndex.lookup(B) - InstrIndex.lookup(A);
}

unsigned VGPUPeepholeOptimizer::getFirstUseDistance(MachineInstr *Def) {
  if (!Def->getNumOperands() || !Def->getOperand(0).isReg())
    return NoUse;
  Register R = Def->getOperand(0).getReg();
  if (!R.isVirtual())
    return NoUse;
  unsigned Best = NoUse;
  for (MachineOperand &MO : MRI->reg_nodbg_operands(R)) {
    MachineInstr *U = MO.getParent();
    // A PHI reads its value on the incoming edge rather than at its own position, and numbers in
    // other blocks cannot be compared. A register used only in such places yields NoUse, and a
    // definition with NoUse is no target for a distance-checked merge.
    if (MO.isDef() || U->isPHI() || U->getParent() != Def->getParent())
      continue;
    int D = int(InstrIndex.lookup(U)) - int(InstrIndex.lookup(Def));
    VGPU_ASSERT(D >= 0, "a use before its definition in one block");
    Best = std::min(Best, unsigned(D));
  }
  return Best;
}

void VGPUPeepholeOptimizer::updateFirstUseDistance(MachineInstr *Earlier,
                                                   MachineInstr *Removed) {
  if (!Earlier->getOperand(0).isReg())
    return;
  int D = int(InstrIndex.lookup(Removed)) - int(InstrIndex.lookup(Earlier));
  if (D < 0)
    return;
  unsigned Cur = FirstUseDistance.lookup(Earlier);
  unsigned F = getFirstUseDistance(Removed);
  // Earlier takes over the uses of Removed, measured from its own position. With Earlier at 3 and
  // Removed at 7, D is 4; a first use 2 after Removed is 6 after Earlier, so a Cur of 9 drops to
  // 6. A Cur below D is a use before Removed and stays the nearest.
  if (Cur >= unsigned(D) && F != NoUse)
    FirstUseDistance[Earlier] = std::min(Cur, F + unsigned(D));
}

bool VGPUPeepholeOptimizer::runLocalCSE(Pos &Walk, Pos Next,
                                        bool CheckDistance) {
  MachineInstr &I = *Walk;
  unsigned &Count = TM->getCountCSE();
  // The counter is reached through TM by reference and shared with mergeConstVector, so both draw
  // on the one limit MaxCSE.
  if (Count >= MaxCSE)
    return false;
  unsigned Opc = I.getOpcode();
  auto HintKind = [&](Register R) {
    return R.isVirtual() ? TM->getRegHint(*MF, R).Kind : 0u;
  };
  // Repeated moves of one constant register.
  if (Opc == VGPU::FMOVrr || Opc == TargetOpcode::COPY) {
    if (!I.getOperand(0).isReg() || !I.getOperand(1).isReg())
      return false;
    Register D = I.getOperand(0).getReg(), S = I.getOperand(1).getReg();
    VGPU_ASSERT(S.id() != 0, "register number 0 among the sources");
    DefInstr[D] = &I;
    if (!D.isVirtual() || !S.isVirtual() ||
        MRI->getRegClass(S) != &VGPU::FullCCRegClass)
      return false;
    if (Opc == TargetOpcode::COPY && isTiedKind(HintKind(D)))
      return false;
    auto It = ValueNumber.find(S);
    if (It != ValueNumber.end() && It->second) {
      Register V = It->second;
      // V is about to serve the users of D as well, so its class must be narrowed to one that
      // suits both; if none exists, the copy stays.
      if (isTiedKind(HintKind(D)) || !MRI->constrainRegClass(V, MRI->getRegClass(D)))
        return false;
      PendingErase.push_back(&I);
      PendingRegReplace.push_back({D, V});
      ValueNumber[D] = V;
      DefInstr[D] = DefInstr.lookup(S);
      if (MachineInstr *E = DefInstr.lookup(V))
        updateFirstUseDistance(E, &I);
      ++Count;
      ++getPeepholeCounts().CSEMerges;
      return true;
    }
    // The first copy becomes the value of S. After %4 = COPY %1, a later %6 = COPY %1 finds %4 as
    // the number of %1, and %6 is replaced by %4. CheckDistance plays no part on this path.
    ValueNumber[S] = D;
    ValueNumber[D] = D;
    DefInstr[D] = &I;
    DefInstr[S] = &I;
    FirstUseDistance[&I] = getFirstUseDistance(&I);
    return false;
  }
  if (Opc == VGPU::VECTORi)
    return mergeConstVector(I, CheckDistance);
  bool HasFlags = VGPUInstrInfo::isTargetOpcode(Opc) &&
                  VGPUInstrInfo::hasInstrFlagsOperand(I);
  // The flags operand stays out of the key and is compared only once a match is found.
  unsigned N = I.getNumOperands() - (HasFlags ? 1 : 0);
  // Allows one definition and up to three further operands; a second definition among them is
  // refused by encodeKeyOperand. Memory accesses and side effects are excluded because equal
  // operands do not make two of them interchangeable.
  bool Keyable = Opc != VGPU::VECTORi && N <= 4 && N >= 1 &&
                 I.getOperand(0).isReg() && I.getOperand(0).isDef() &&
                 I.getOperand(0).getReg().isVirtual() && !I.isPHI() &&
                 !I.mayLoadOrStore() && !I.hasUnmodeledSideEffects() &&
                 !I.isTerminator() && VGPUInstrInfo::isTargetOpcode(Opc);
  if (!Keyable) {
    if (Opc == VGPU::IMOVA1i && I.getOperand(1).isImm()) {
      unsigned V = uint32_t(I.getOperand(1).getImm());
      // For the immediates 16, 16, 32 the second move is queued for erasure and the third is kept
      // and remembered. The result is false even when an erasure was queued, since true stands for
      // a merge.
      if (V == LastA1Imm)
        PendingErase.push_back(&I);
      else
        LastA1Imm = V;
      return false;
    }
    // Of several equal fences in a row only the last survives, because each one looks just at its
    // direct successor.
    if (VGPUInstrInfo::isPlainFence(I) && Next != I.getParent()->end() &&
        Next->getOpcode() == Opc)
      PendingErase.push_back(&I);
    return false;
  }
  CSEKey Key = {Opc};
  for (unsigned K = 1; K < N; ++K)
    if (!encodeKeyOperand(I.getOperand(K), Key))
      return false;
  Register D = I.getOperand(0).getReg();
  // A new key gets its entry now: every path that finds none records I in
  // it, and none inserts in between.
  auto [It, New] = CSEKeys.try_emplace(std::move(Key));
  MachineInstr *P = New ? nullptr : It->second.Instr;
  bool Allowed = true;
  if (CheckDistance) {
    Allowed = false;
    if (P && Count <= MaxCSE && P->getParent() == I.getParent()) {
      unsigned Dd = getInstrDistance(P, &I);
      unsigned U = FirstUseDistance.lookup(P);
      Allowed = U != NoUse && (U >= Dd || (getFirstUseDistance(&I) == 1 && U + 1 == Dd));
    }
  }
  for (MachineInstr &U : MRI->use_nodbg_instructions(D))
    if (U.getOpcode() == VGPU::READ_REG || U.getOpcode() == VGPU::WRITE_REG)
      Allowed = false;
  if (P && Allowed) {
    Register R = It->second.Reg;
    if (R.isVirtual() && MRI->getRegClass(R) == MRI->getRegClass(D) &&
        flagsOf(I) == flagsOf(*P) &&
        HasFlags == VGPUInstrInfo::hasInstrFlagsOperand(*P)) {
      // Leaves the entry with P, so a later equal instruction whose register is not tied can still
      // merge with it.
      if (isTiedKind(HintKind(D)))
        return false;
      PendingRegReplace.push_back({D, R});
      PendingErase.push_back(&I);
      ValueNumber[D] = R;
      DefInstr[D] = P;
      updateFirstUseDistance(P, &I);
      ++Count;
      ++getPeepholeCounts().CSEMerges;
      return true;
    }
  }
  recordCSEKey(It, D, I);
  return false;
}

// ---------------------------------------------------------------------------
// Zero moves and shifts.

static bool isZeroConstReg(const VGPUTargetMachine &TM,
                           const MachineRegisterInfo &MRI, Register R) {
  if (!R.isVirtual() || !VGPURegisterInfo::isConstRegClass(MRI.getRegClass(R)))
    return false;
  VGPUValueRecord Rec;
  if (!TM.lookupRegRecord(R.id(), Rec))
    return false;
  auto *GV = dyn_cast_or_null<GlobalVariable>(Rec.V);
  // The value is known only for a constant global with an initializer; whatever else the record
  // leads to counts as not zero.
  if (!GV || !GV->isConstant() || !GV->hasInitializer())
    return false;
  const Constant *C = GV->getInitializer();
  if (auto *CI = dyn_cast<ConstantInt>(C))
    return CI->isZero();
  if (auto *CF = dyn_cast<ConstantFP>(C))
    return CF->isZero();
  return false;
}

bool VGPUPeepholeOptimizer::isMoveOfZero(const MachineInstr &MI) const {
  switch (MI.getOpcode()) {
  case VGPU::FMOVri:
  case VGPU::HFMOVri:
  case VGPU::HIMOVri:
  case VGPU::IMOVri: {
    const MachineOperand &MO = MI.getOperand(1);
    return (MO.isImm() && MO.getImm() == 0) ||
           (MO.isFPImm() && MO.getFPImm()->isZero());
  }
  case VGPU::FMOVrr:
  case VGPU::HFMOVrr:
  case VGPU::HIMOVrr:
  case VGPU::IMOVrr:
    return MI.getOperand(1).isReg() &&
           isZeroConstReg(*TM, *MRI, MI.getOperand(1).getReg());
  default:
    return false;
  }
}

// Looks from a move of zero at its users and rewrites integer adds and multiplies so that they no
// longer read it. True means the move itself was erased; Walk is not moved and must not be
// dereferenced afterwards.
bool VGPUPeepholeOptimizer::foldZeroMove(unsigned, Pos &Walk) {
  MachineInstr &M = *Walk;
  if (!isMoveOfZero(M) || (flagsOf(M) >> 11 & 1))
    return false;
  Register Z = M.getOperand(0).getReg();
  if (!Z.isVirtual())
    return false;
  if (MRI->use_nodbg_empty(Z)) {
    M.eraseFromParent();
    ++getPeepholeCounts().ZeroMoves;
    return true;
  }
  bool All = true;
  SmallPtrSet<MachineInstr *, 8> Seen;
  SmallVector<MachineInstr *, 8> Users;
  // The users are copied to a list first, because the rewriting changes the use list. An add that
  // reads Z twice appears there twice but must be handled once.
  for (MachineInstr &U : MRI->use_nodbg_instructions(Z))
    if (Seen.insert(&U).second)
      Users.push_back(&U);
  for (MachineInstr *U : Users) {
    bool Add = VGPUInstrInfo::isIntAdd(*U), Mul = VGPUInstrInfo::isIntMul(*U);
    if (!Add && !Mul) {
      All = false;
      continue;
    }
    Register R = U->getOperand(0).getReg();
    VGPU_ASSERT(R.isVirtual(), "a physical register written by a folded add");
    // Gives up in the middle of the list. Users already rewritten stay so, which is fine because
    // the move is kept for the rest.
    if (isFixedRunKind(TM->getRegHint(*MF, R).Kind))
      return false;
    auto ZeroMove = [&] {
      BuildMI(*U->getParent(), U, U->getDebugLoc(),
              TII->get(VGPUInstrInfo::getMoveOpcodeForRegClass(
                  MRI->getRegClass(R), true, false, false)),
              R)
          .addImm(0)
          .addImm(1);
      U->eraseFromParent();
    };
    // Zero times anything is zero, so the other source need not be looked at.
    if (Mul) {
      ZeroMove();
      continue;
    }
    VGPUOperandRange R0, R1;
    VGPUInstrInfo::getSrcOperandRange(R0, U->getOpcode(), 0);
    VGPUInstrInfo::getSrcOperandRange(R1, U->getOpcode(), 1);
    // An add with an immediate source is left as it is and keeps the zero move alive.
    if (R0.First < 0 || R1.First < 0 || !U->getOperand(R0.First).isReg() ||
        !U->getOperand(R1.First).isReg()) {
      All = false;
      continue;
    }
    Register S0 = U->getOperand(R0.First).getReg(),
             S1 = U->getOperand(R1.First).getReg();
    if (S0 == Z && S1 == Z) {
      ZeroMove();
      continue;
    }
    unsigned XSrc = S0 == Z ? 1 : 0;
    Register X = XSrc ? S1 : S0;
    uint64_t F = flagsOf(*U);
    // Each source has a two-bit modifier field, bits 4 and 5 for source 0 and bits 6 and 7 for
    // source 1. A nonzero field on X means the sum is not plainly X, so the add cannot be replaced
    // by it.
    if ((F >> 11 & 1) || (F >> (4 + 2 * XSrc) & 3)) {
      All = false;
      continue;
    }
    // If the sum goes only into a copy, the copy is folded away first, so that its users read R
    // and are reached by the replacement below. The copy is erased before the renaming, which
    // would otherwise turn it into a second definition of R.
    if (MRI->hasOneNonDBGUse(R)) {
      MachineInstr &C = *MRI->use_instr_nodbg_begin(R);
      if (C.isCopy() && C.getOperand(0).getReg().isVirtual() &&
          !MRI->use_nodbg_empty(C.getOperand(0).getReg()) &&
          MRI->constrainRegClass(R, MRI->getRegClass(C.getOperand(0).getReg()))) {
        Register E = C.getOperand(0).getReg();
        C.eraseFromParent();
        MRI->replaceRegWith(E, R);
      }
    }
    if (X.isVirtual() && !MRI->use_nodbg_empty(R) &&
        MRI->constrainRegClass(X, MRI->getRegClass(R))) {
      MRI->replaceRegWith(R, X);
    } else {
      // Used when X is physical, R has no users or the classes do not agree: R keeps its own
      // definition, now a copy of X.
      BuildMI(*U->getParent(), U, U->getDebugLoc(), TII->get(TargetOpcode::COPY), R)
          .addReg(X);
    }
    U->eraseFromParent();
  }
  if (!All)
    return false;
  M.eraseFromParent();
  ++getPeepholeCounts().ZeroMoves;
  return true;
}

static bool isLeftShift(unsigned Opc) {
  return Opc == VGPU::ISHLri || Opc == VGPU::HISHLri;
}

// Joins a shift by an immediate with the shifts that read its result. Amounts are signed while
// they are added, left negative and right positive: left by 3 and then left by 4 gives -3 - 4 =
// -7, a left shift by 7 of the original source.
bool VGPUPeepholeOptimizer::combineImmShifts(unsigned, Pos &Walk) {
  MachineInstr &S = *Walk;
  if (!VGPUInstrInfo::isShift(S) || S.getNumOperands() < 3 ||
      !S.getOperand(2).isImm() || !S.getOperand(1).isReg())
    return false;
  uint64_t F = flagsOf(S);
  // The mask covers bit 11 and bits 4 and 5, the modifier field of source 0; the users are held to
  // the same test below.
  if (F & 0x830)
    return false;
  int64_t K = S.getOperand(2).getImm();
  int64_t A = isLeftShift(S.getOpcode()) ? -K : K;
  Register D = S.getOperand(0).getReg(), X = S.getOperand(1).getReg();
  if (!D.isVirtual())
    return false;
  // A single copy between the two shifts would hide the second one, so it is folded away when its
  // own result has just one use.
  if (MRI->hasOneNonDBGUse(D)) {
    MachineInstr &C = *MRI->use_instr_nodbg_begin(D);
    if (C.isCopy() && C.getOperand(0).getReg().isVirtual()) {
      Register E = C.getOperand(0).getReg();
      if (MRI->hasOneNonDBGUse(E) && !isFixedRunKind(TM->getRegHint(*MF, E).Kind) &&
          MRI->constrainRegClass(D, MRI->getRegClass(E))) {
        C.eraseFromParent();
        MRI->replaceRegWith(E, D);
      }
    }
  }
  if (MRI->use_nodbg_empty(D)) {
    S.eraseFromParent();
    return true;
  }
  // Only with this set may a user shift the other way, as in left by 5 and then right by 2, which
  // gives -5 + 2 = -3, a left shift by 3. In all other cases both opcodes must be the same.
  bool Wide = (F >> 29 & 1) && isLeftShift(S.getOpcode()) && K >= 1 && K <= 15;
  bool All = true;
  SmallVector<MachineInstr *, 8> Users;
  for (MachineInstr &U : MRI->use_nodbg_instructions(D))
    if (!is_contained(Users, &U))
      Users.push_back(&U);
  for (MachineInstr *U : Users) {
    // D has to be the value being shifted, and the amount an immediate.
    if (!VGPUInstrInfo::isShift(*U) || U->getNumOperands() < 3 ||
        !U->getOperand(2).isImm() || U->getOperand(1).getReg() != D ||
        (flagsOf(*U) & 0x830) || (!Wide && U->getOpcode() != S.getOpcode())) {
      All = false;
      continue;
    }
    int64_t Mv = U->getOperand(2).getImm();
    int64_t C = isLeftShift(U->getOpcode()) ? A - Mv : A + Mv;
    // The combined shift keeps S's direction: a left shift cannot stand
    // for a net right shift.
    bool Left = isLeftShift(S.getOpcode());
    // Left by 20 and then left by 15 gives -35, which is out of range, so both shifts stay. Left
    // by 2 and then right by 5 gives +3, a net right shift, and is refused as well.
    if (C < -31 || C > 31 || (C != 0 && (C < 0) != Left)) {
      All = false;
      continue;
    }
    Register D2 = U->getOperand(0).getReg();
    if (C != 0) {
      BuildMI(*U->getParent(), U, U->getDebugLoc(), TII->get(S.getOpcode()), D2)
          .addReg(X)
          .addImm(C < 0 ? -C : C)
          .addImm(1);
    } else if (D2.isVirtual() && X.isVirtual() && !MRI->use_nodbg_empty(D2) &&
               MRI->constrainRegClass(X, MRI->getRegClass(D2))) {
      MRI->replaceRegWith(D2, X);
    } else {
      BuildMI(*U->getParent(), U, U->getDebugLoc(),
              TII->get(VGPUInstrInfo::getMoveOpcodeForRegClass(
                  classOf(D2), false, false, false)),
              D2)
          .addReg(X)
          .addImm(1);
    }
    U->eraseFromParent();
    ++getPeepholeCounts().ShiftCombines;
  }
  // Some user still reads D, so S has to stay. Those already rewritten read X and no longer depend
  // on it.
  if (!All)
    return false;
  S.eraseFromParent();
  return true;
}

// Turns a shift by K - y into a shift by y with the negate modifier when K is a multiple of the
// width. The subtraction is not erased here, since others may read it.
bool VGPUPeepholeOptimizer::foldNegatedShiftAmount(unsigned, Pos &Walk) {
  MachineInstr &I = *Walk;
  if (!VGPUInstrInfo::isShift(I))
    return false;
  unsigned Width = (VGPUInstrInfo::getTSFlags(I.getOpcode()) >> 14 & 1) ? 32 : 16;
  VGPUOperandRange R;
  VGPUInstrInfo::getSrcOperandRange(R, I.getOpcode(), 1);
  if (R.First < 0 || unsigned(R.First) >= I.getNumOperands() ||
      !I.getOperand(R.First).isReg() || !I.getOperand(R.First).getReg().isVirtual())
    return false;
  MachineInstr *D = MRI->getVRegDef(I.getOperand(R.First).getReg());
  VGPU_ASSERT(D, "a shift amount without definition");
  bool Sub = VGPUInstrInfo::isIntSub(*D);
  bool NegAdd = VGPUInstrInfo::isIntAdd(*D) && (flagsOf(*D) >> 6 & 3) == 1;
  if (!Sub && !NegAdd)
    return false;
  VGPUOperandRange D0, D1;
  VGPUInstrInfo::getSrcOperandRange(D0, D->getOpcode(), 0);
  VGPUInstrInfo::getSrcOperandRange(D1, D->getOpcode(), 1);
  if (D0.First < 0 || D1.First < 0 || !D->getOperand(D0.First).isImm() ||
      !D->getOperand(D1.First).isReg())
    return false;
  int64_t K = D->getOperand(D0.First).getImm();
  // Relies on the amount counting modulo Width, which is a power of two. For Width 32, 64 - y
  // passes because 64 & 31 is 0, while 31 - y is refused.
  if (K & (Width - 1))
    return false;
  Register Y = D->getOperand(D1.First).getReg();
  if (Y.isVirtual() && !MRI->constrainRegClass(Y, MRI->getRegClass(
                                                      I.getOperand(R.First).getReg())))
    return false;
  // A negated sum's amount reads y negated back: y plus the negation.
  I.getOperand(R.First).setReg(Y);
  uint64_t F = VGPUInstrInfo::getInstrFlagsImm(I);
  // Bits 6 and 7 are the modifier field of source 1, the amount; the value 1 written here is the
  // one NegAdd tests for.
  F = (F & ~uint64_t(0xC0)) | (uint64_t(1) << 6);
  VGPUInstrInfo::setInstrFlagsImm(I, F);
  ++getPeepholeCounts().NegatedShifts;
  return true;
}

// Lets an accumulating dot product read y in place of 0 - y and moves the negation into its flags.
bool VGPUPeepholeOptimizer::foldNegIntoDP4Acc(Pos &Walk) {
  MachineInstr &I = *Walk;
  switch (I.getOpcode()) {
  case VGPU::DP2ACCarr:
  case VGPU::DP2ACCirr:
  case VGPU::DP2ACCrrr:
  case VGPU::DP4ACCarr:
  case VGPU::DP4ACCirr:
  case VGPU::DP4ACCrrr:
    break;
  default:
    return false;
  }
  VGPUOperandRange R;
  VGPUInstrInfo::getSrcOperandRange(R, I.getOpcode(), 2);
  if (R.First < 0 || unsigned(R.First) >= I.getNumOperands() ||
      !I.getOperand(R.First).isReg() || !I.getOperand(R.First).getReg().isVirtual())
    return false;
  Register Acc = I.getOperand(R.First).getReg();
  MachineInstr *D = MRI->getVRegDef(Acc);
  VGPU_ASSERT(D, "an accumulator without definition");
  // The constant must be exactly 0. An accumulator is added in full, so a multiple of some width
  // cannot be dropped as it is for a shift amount.
  if (D->getOpcode() != VGPU::ISUBir || !D->getOperand(1).isImm() ||
      D->getOperand(1).getImm() != 0 || !D->getOperand(2).isReg())
    return false;
  Register Y = D->getOperand(2).getReg();
  if (Y.isVirtual() && !MRI->constrainRegClass(Y, MRI->getRegClass(Acc)))
    return false;
  I.getOperand(R.First).setReg(Y);
  // Bit 8 swaps none with negate and absolute with negated absolute.
  VGPUInstrInfo::setInstrFlagsImm(I, VGPUInstrInfo::getInstrFlagsImm(I) ^
                                         (uint64_t(1) << 8));
  ++getPeepholeCounts().NegatedShifts;
  return true;
}

void VGPUPeepholeOptimizer::recordCSEKey(CSETable::iterator It, Register D,
                                         MachineInstr &I) {
  It->second = {D, &I};
  ValueNumber[D] = D;
  DefInstr[D] = &I;
  FirstUseDistance[&I] = getFirstUseDistance(&I);
}
