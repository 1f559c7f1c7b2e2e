//===- VGPUUGPRSelection.cpp - Which candidates are promoted --------------===//
//
// A fixpoint over six filters, then the uniform-register budget, then the
// coverage and liveness tests; any change starts the filters again. What is
// left is promoted when there are at least "uppf-min-promotions" of it.
//
//===----------------------------------------------------------------------===//

#include "VGPUUGPRPromote.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>

using namespace llvm;

namespace {

// A run of kind 3 is promoted whole or not at all. A run of kind 6 may be split, which
// breakMayVecHints does by clearing its hints.
constexpr unsigned MayVecKind = 6, MustVecKind = 3;

// First register and size of the run a hint word places Reg in.
std::pair<unsigned, unsigned> runOf(unsigned Reg, uint32_t Word) {
  // The low byte counts the members after Reg, the next byte those before it. With Pos 1 and After
  // 2, a register of index 11 lies in a run of 4 that starts at index 10.
  unsigned Pos = (Word >> 8) & 0xFF, After = Word & 0xFF;
  return {Register::index2VirtReg(Register(Reg).virtRegIndex() - Pos).id(),
          Pos + After + 1};
}

unsigned nextReg(unsigned Reg, unsigned K) {
  return Register::index2VirtReg(Register(Reg).virtRegIndex() + K).id();
}

MachineInstr *defOf(const MachineRegisterInfo &MRI, unsigned Reg) {
  // Relies on SSA form, where a virtual register has one definition.
  MachineInstr *Def = MRI.getVRegDef(Reg);
  VGPU_ASSERT(Def, "a promotion candidate without a definition");
  return Def;
}

// Bundle heads strictly between A and B of one block.
unsigned headsBetween(const MachineInstr &A, const MachineInstr &B) {
  if (&A == &B)
    return 0;
  // An instruction directly behind A gives 0. If B does not follow A, the count runs to the end of
  // the block.
  unsigned N = 0;
  MachineBasicBlock::const_iterator It(A), End(B), BlockEnd = A.getParent()->end();
  for (++It; It != End && It != BlockEnd; ++It)
    ++N;
  return N;
}

} // namespace

void VGPUUGPRPromote::removeCandidate(
    std::map<unsigned, PromotionCandidate>::iterator &It) {
  // Leaves It on the next entry, so a caller must not advance it again, nor use a reference to the
  // removed candidate.
  It = Candidates.erase(It);
}

bool VGPUUGPRPromote::hasNoLiveResult(const MachineInstr &MI) const {
  // Physical results are ignored and debug uses do not count as uses. An instruction with no
  // virtual result at all therefore also gives true.
  SmallVector<unsigned, 4> Seen;
  for (const MachineOperand &MO : MI.operands()) {
    if (!MO.isReg() || !MO.isDef() || !MO.getReg().isVirtual())
      continue;
    if (is_contained(Seen, MO.getReg().id()))
      continue;
    Seen.push_back(MO.getReg().id());
    if (!MRI->use_nodbg_empty(MO.getReg()))
      return false;
  }
  return true;
}

unsigned VGPUUGPRPromote::countCrossBlocks(const PromotionCandidate &K) const {
  SmallPtrSet<const MachineBasicBlock *, 4> Blocks;
  for (const PromotionTarget &T : K.Targets)
    if (T.CrossBlock)
      Blocks.insert(T.User->getParent());
  return Blocks.size();
}

bool CandidateRankCompare::operator()(unsigned A, unsigned B) const {
  // Both registers must still be in Candidates, since at() fails on a missing key. Group size
  // decides first, then the number of other blocks reached, then the number of targets, then the
  // candidates defined by those targets. Full ties rank neither above the other.
  const PromotionCandidate &KA = P->Candidates.at(A), &KB = P->Candidates.at(B);
  if (KA.GroupSize != KB.GroupSize)
    return KA.GroupSize > KB.GroupSize;
  unsigned CA = P->countCrossBlocks(KA), CB = P->countCrossBlocks(KB);
  if (CA != CB)
    return CA > CB;
  if (KA.Targets.size() != KB.Targets.size())
    return KA.Targets.size() > KB.Targets.size();
  return P->countCandidateDefsOfTargets(A) > P->countCandidateDefsOfTargets(B);
}

// Drops candidates that cannot be rewritten or do not pay. One removal can invalidate others, for
// example a PHI that loses an input, so the caller repeats the pass until it reports no change.
bool VGPUUGPRPromote::pruneCandidates() {
  bool Changed = false;
  for (auto It = Candidates.begin(); It != Candidates.end();) {
    PromotionCandidate &K = It->second;
    unsigned R = K.Reg;
    MachineInstr *Def = defOf(*MRI, R);
    // Two combine users or a single bad use rule a candidate out. Cast uses do so when casts are
    // not allowed, or when the only use is a cast and NoSingleUseCast is set.
    bool Remove = K.CombineUsers.size() >= 2 || !K.BadTargets.empty() ||
                  (!MayCastToGPR && K.HasCastTargets) ||
                  (NoSingleUseCast && K.Targets.size() == 1 &&
                   K.Targets[0].NeedsCast);
    // A half value and each of its users must lie on the same side of type code 2. A definition of
    // code 2 with a user of code 4 passes; a definition of code 0 with a user of code 2 is
    // removed. A conversion reading the value as its source supplies the type itself.
    if (!Remove && K.IsHalf)
      for (const PromotionTarget &T : K.Targets) {
        unsigned Type;
        if (T.User->getOpcode() == VGPU::CVTr && T.OpIdx == 1) {
          Type = VGPUInstrInfo::getMovTypeHigh(*T.User);
        } else {
          DefTypeInfo D = getDefTypeInfo(T.User, true);
          if (!D.Known) {
            Remove = true;
            break;
          }
          Type = D.TypeCode;
        }
        if ((K.DefTypeCode < 2) != (Type < 2)) {
          Remove = true;
          break;
        }
      }
    // The rewrite turns the PHI's result directly into a uniform register, so its register inputs
    // have to be candidates too. A result read by a PHI of the same block, the PHI itself
    // included, rules it out.
    if (!Remove && Def->isPHI()) {
      for (const MachineInstr &U : MRI->use_nodbg_instructions(R))
        if (U.isPHI() && U.getParent() == Def->getParent())
          Remove = true;
      for (const MachineOperand &MO : Def->operands())
        if (MO.isReg() && !MO.isDef() && !Candidates.count(MO.getReg()))
          Remove = true;
    }
    // The reverse condition: a PHI that reads this value must have a promoted result, which
    // applyPromotions asserts.
    if (!Remove)
      for (const MachineOperand &MO : MRI->use_operands(R))
        if (MO.getParent()->isPHI()) {
          const MachineOperand &D = MO.getParent()->getOperand(0);
          if (D.isReg() && !Candidates.count(D.getReg()))
            Remove = true;
        }
    if (!Remove) {
      // Counts distinct users with a live result, so an instruction that reads the value through
      // two operands counts once and one whose results are unused does not count.
      SmallPtrSet<const MachineInstr *, 8> Live;
      for (const PromotionTarget &T : K.Targets)
        if (!hasNoLiveResult(*T.User))
          Live.insert(T.User);
      Remove = Live.size() < MinUses;
    }
    // For a value defined by a non-local memory access, each user must be in the same block with
    // no further such access in between. Users of category 1 whose result has hint kind 4 are
    // exempt from this, unless that use is the only one, in which case the candidate goes.
    if (!Remove && VGPUInstrInfo::isNonLocalMemAccess(Def) && !K.Targets.empty()) {
      unsigned N = 0;
      for (const MachineOperand &MO : MRI->use_operands(R)) {
        (void)MO;
        ++N;
      }
      for (const PromotionTarget &T : K.Targets) {
        if (VGPUInstrInfo::getInstrCategory(*T.User) == 1) {
          bool Kind4 = false;
          for (const MachineOperand &MO : T.User->operands())
            if (MO.isReg() && MO.isDef() && MO.getReg().isVirtual() &&
                getVGPUHintKind(*MF, MO.getReg()) == 4)
              Kind4 = true;
          if (Kind4) {
            if (N == 1) {
              Remove = true;
              break;
            }
            continue;
          }
        }
        if (T.User->getParent() != Def->getParent()) {
          Remove = true;
          break;
        }
        MachineBasicBlock::iterator I(Def), End = Def->getParent()->end();
        // Starts behind the definition, which is itself such an access, and stops before the user,
        // so neither end is tested.
        for (++I; I != End && &*I != T.User; ++I)
          if (VGPUInstrInfo::isNonLocalMemAccess(&*I)) {
            Remove = true;
            break;
          }
        if (Remove)
          break;
      }
    }
    // applyPromotions needs the type code to build the conversions of a half value.
    if (!Remove && K.IsHalf && !K.DefTypeKnown)
      Remove = true;
    if (Remove) {
      removeCandidate(It);
      Changed = true;
    } else {
      ++It;
    }
  }
  return Changed;
}

// Lets at most one of the source operands 1 and 2 of an instruction read a uniform register; the
// other gets a cast. A change sends the caller back to pruneCandidates, which removes the marked
// candidate if casts are not allowed.
bool VGPUUGPRPromote::resolveSourcePairs() {
  bool Changed = false;
  auto mark = [&](PromotionCandidate &K, PromotionTarget &T) {
    VGPU_ASSERT(T.User->getOperand(T.OpIdx).isReg() &&
                    T.User->getOperand(T.OpIdx).getReg() == K.Reg,
                "a cast target that does not read its candidate");
    VGPU_ASSERT(K.GroupSize == 0, "a cast marked on a grouped candidate");
    T.NeedsCast = true;
    K.HasCastTargets = true;
    Changed = true;
  };
  for (auto &[Reg, K] : Candidates) {
    for (unsigned TI = 0; TI != K.Targets.size(); ++TI) {
      PromotionTarget &T = K.Targets[TI];
      if (T.NeedsCast)
        continue;
      MachineInstr &U = *T.User;
      unsigned Cat = VGPUInstrInfo::getInstrCategory(U);
      // The pair rule concerns category 3 and the category 2 instructions that are not unary.
      if (!(Cat == 3 || (Cat == 2 && !VGPUInstrInfo::isUnaryALU2(U))))
        continue;
      if (T.OpIdx != 1 && T.OpIdx != 2)
        continue;
      unsigned Other = T.OpIdx == 1 ? 2 : 1;
      // An immediate or absent partner cannot conflict.
      if (Other >= U.getNumOperands() || !U.getOperand(Other).isReg())
        continue;
      Register OR = U.getOperand(Other).getReg();
      VGPU_ASSERT(OR, "a source pair with register 0");
      const TargetRegisterClass *RC = OR.isVirtual()
                                          ? MRI->getRegClass(OR)
                                          : VGPURegisterInfo::getPhysRegClass(OR);
      VGPU_ASSERT(RC, "a source register without a class");
      // The partner already sits in a uniform register and is not up for selection, so this
      // candidate has to give way.
      if (RC == &VGPU::UGPRCRegClass || RC == &VGPU::SGPRCRegClass) {
        mark(K, T);
        continue;
      }
      auto DIt = Candidates.find(OR);
      if (DIt == Candidates.end())
        continue;
      PromotionCandidate &D = DIt->second;
      PromotionTarget *DT = nullptr;
      // Looks for the partner's target at this same instruction. If one register fills both
      // operands, D is K itself and the search finds its other target.
      for (PromotionTarget &X : D.Targets)
        if (X.User == &U && X.OpIdx == Other)
          DT = &X;
      VGPU_ASSERT(DT, "a source pair without its partner target");
      if (DT->NeedsCast)
        continue;
      // The lower-ranked candidate pays for the cast. On a tie K is marked; a value read by both
      // operands thus has one of its two uses cast, and the NeedsCast tests leave the other one
      // folded.
      if (CandidateRankCompare(this)(Reg, D.Reg))
        mark(D, *DT);
      else
        mark(K, K.Targets[TI]);
    }
  }
  return Changed;
}

bool VGPUUGPRPromote::filterByGroupHint() {
  bool Changed = false;
  for (auto It = Candidates.begin(); It != Candidates.end();) {
    unsigned Kind = getVGPUHintKind(*MF, It->first);
    // Unhinted registers stay. Kind 6 stays if its run may be split, kind 3 if such runs are
    // admitted and no use needs a cast; other kinds are removed.
    bool Keep = Kind == 0 || (Kind == MayVecKind && BreakMayVecs) ||
                (Kind == MustVecKind && AdmitMustVecs && !It->second.HasCastTargets);
    if (Keep) {
      ++It;
    } else {
      removeCandidate(It);
      Changed = true;
    }
  }
  return Changed;
}

bool VGPUUGPRPromote::formMustVecGroups() {
  // Collected by first register and size and erased after the walk, because erasing other members
  // during it could invalidate the loop's iterator.
  std::set<std::pair<unsigned, unsigned>> Failed;
  for (auto &[Reg, K] : Candidates) {
    VGPURegHint H = VGPUInstrInfo::getRegHint(*MF, Register(Reg));
    if (H.Kind != MustVecKind)
      continue;
    auto Run = runOf(Reg, H.Word);
    if (Failed.count(Run))
      continue;
    for (unsigned I = 0; I != Run.second; ++I) {
      auto M = Candidates.find(nextReg(Run.first, I));
      // A missing member, a bad use or a cast fails the entire run. If the third of four registers
      // is no candidate, the other three are erased below, including those already given a group
      // size.
      if (M != Candidates.end() && M->second.BadTargets.empty() &&
          !M->second.HasCastTargets) {
        M->second.GroupSize = Run.second;
        M->second.GroupLeader = Run.first;
      } else {
        Failed.insert(Run);
      }
    }
  }
  bool Changed = false;
  for (const auto &[First, Size] : Failed)
    for (unsigned I = 0; I != Size; ++I)
      Changed |= Candidates.erase(nextReg(First, I)) != 0;
  return Changed;
}

// Removes values whose uses all lie close behind the definition in the same block, where a uniform
// register frees too little. Group members and PHI results are exempt.
bool VGPUUGPRPromote::filterByUseDistance() {
  bool Changed = false;
  for (auto It = Candidates.begin(); It != Candidates.end();) {
    PromotionCandidate &K = It->second;
    MachineInstr *Def = defOf(*MRI, K.Reg);
    if (K.GroupSize || Def->isPHI()) {
      ++It;
      continue;
    }
    bool Stays = false;
    unsigned M = 0;
    for (const MachineInstr &U : MRI->use_nodbg_instructions(K.Reg)) {
      // A use in another block or in a PHI keeps the candidate whatever the distance of its other
      // uses.
      if (U.getParent() != Def->getParent() || U.isPHI()) {
        Stays = true;
        break;
      }
      unsigned D = 0;
      MachineBasicBlock::const_iterator I(Def), E = Def->getParent()->end();
      // A user inside a bundle is measured to the start of its bundle, since the walk steps over
      // bundles as units.
      MachineBasicBlock::const_iterator To(U.isBundledWithPred()
                                               ? &*getBundleStart(U.getIterator())
                                               : &U);
      // The definition is counted as well, unless it is a pseudo or generic instruction, so a use
      // directly behind it has distance 1.
      for (; I != To && I != E; ++I)
        if (!VGPUInstrInfo::isPseudoOrGeneric(*I))
          ++D;
      M = std::max(M, D);
    }
    bool Remove = false;
    if (!Stays) {
      unsigned B = Def->getParent()->size();
      // The farthest use decides. With UseDistance 8 a value last read at distance 7 goes.
      // Distance 10 in a block of 40 is a share of 0.25, which is removed if SingleBlockDuration
      // is 0.3.
      Remove = M < UseDistance ||
               (B && float(M) / float(B) < SingleBlockDuration);
    }
    if (Remove) {
      removeCandidate(It);
      Changed = true;
    } else {
      ++It;
    }
  }
  return Changed;
}

bool VGPUUGPRPromote::markNearUses() {
  bool Changed = false;
  for (auto It = Candidates.begin(); It != Candidates.end();) {
    PromotionCandidate &K = It->second;
    MachineInstr *Def = defOf(*MRI, K.Reg);
    bool Remove = false;
    // A PHI is excluded because its old register loses its definition in the rewrite, so no use
    // could stay on it.
    if (!K.GroupSize && !Def->isPHI())
      for (PromotionTarget &T : K.Targets) {
        if (T.KeepOldReg || T.User->getParent() != Def->getParent() ||
            T.User->isPHI())
          continue;
        // With UseTheGPRDistance 1 this meets the instruction directly behind the definition,
        // which then goes on reading the old register. KeepOldReg is not set twice, so a repeated
        // round reports no change for it.
        if (headsBetween(*Def, *T.User) < UseTheGPRDistance) {
          T.KeepOldReg = true;
          Changed = true;
          // The only use stays on the old register, which leaves nothing to promote for.
          if (K.Targets.size() == 1) {
            Remove = true;
            break;
          }
        }
      }
    if (Remove)
      removeCandidate(It);
    else
      ++It;
  }
  return Changed;
}

unsigned VGPUUGPRPromote::countUsedUniformRegs() const {
  // A set, so a register is counted once however many operands name it.
  std::set<unsigned> Regs;
  for (const MachineBasicBlock &MBB : *MF)
    for (const MachineInstr &MI : MBB)
      for (const MachineOperand &MO : MI.operands()) {
        if (!MO.isReg() || !MO.getReg())
          continue;
        Register R = MO.getReg();
        const TargetRegisterClass *RC =
            R.isVirtual() ? MRI->getRegClassOrNull(R)
                          : VGPURegisterInfo::getPhysRegClass(R);
        VGPU_ASSERT(RC, "a register without a class");
        if (RC == &VGPU::SGPRCRegClass || RC == &VGPU::UGPRCRegClass)
          Regs.insert(R.id());
      }
  return Regs.size();
}

void VGPUUGPRPromote::limitPromotions() {
  unsigned B = MaxUGPRs;
  unsigned U = countUsedUniformRegs();
  // The minimum keeps the subtraction from wrapping: a budget of 32 with 10 registers in use
  // leaves 22 slots, with 40 in use it leaves 0.
  unsigned Slots = B - std::min(U, B);
  std::vector<unsigned> Order;
  for (const auto &[Reg, K] : Candidates)
    Order.push_back(Reg);
  // Must come before anything is moved out, because the comparison looks both registers up in
  // Candidates. Ties stay in register order.
  std::stable_sort(Order.begin(), Order.end(), CandidateRankCompare(this));
  std::map<unsigned, PromotionCandidate> Removed;
  for (size_t I = Slots; I < Order.size(); ++I) {
    auto It = Candidates.find(Order[I]);
    Removed.emplace(Order[I], std::move(It->second));
    Candidates.erase(It);
  }
  VGPU_ASSERT(Candidates.size() <= Slots, "more candidates than slots");
  Order.erase(Order.begin(), Order.begin() + std::min<size_t>(Slots, Order.size()));
  // A group cut by the limit is dropped whole, so its members among the kept candidates are erased
  // too. The inner loop is empty for ungrouped ones.
  for (unsigned Reg : Order) {
    const PromotionCandidate &K = Removed.at(Reg);
    for (unsigned I = 0; I < K.GroupSize; ++I)
      if (nextReg(K.GroupLeader, I) != Reg)
        Candidates.erase(nextReg(K.GroupLeader, I));
  }
  // Dropping groups can free slots. With 4 slots and two runs of 3, one run may take three slots
  // and the fourth falls to a member of the other, which is then erased. Such slots go to removed
  // ungrouped candidates in register order, not by rank.
  size_t Free = Slots - Candidates.size();
  size_t F = std::min(Removed.size(), Free);
  for (auto It = Removed.begin(); F && It != Removed.end(); ++It) {
    if (It->second.GroupSize)
      continue;
    VGPU_ASSERT(!Candidates.count(It->first), "a register put back twice");
    Candidates.emplace(It->first, std::move(It->second));
    --F;
  }
}

unsigned VGPUUGPRPromote::countLiveAcross(const MachineInstr &Def,
                                          const MachineInstr &User) const {
  VGPU_ASSERT(Def.getParent() == User.getParent(),
              "a liveness count across two blocks");
  auto UO = InstrOrdinal.find(&User);
  VGPU_ASSERT(UO != InstrOrdinal.end(), "a user without an ordinal");
  const MachineBasicBlock &MBB = *Def.getParent();
  // Nothing is defined in the block before its first instruction. Values coming in from other
  // blocks are not counted anywhere in this method.
  if (&*MBB.begin() == &Def)
    return 0;
  std::set<unsigned> Examined;
  unsigned N = 0;
  for (MachineBasicBlock::const_iterator I = MBB.begin(); I != MBB.end() && &*I != &Def; ++I)
    for (const MachineOperand &MO : I->operands()) {
      if (!MO.isReg() || !MO.isDef() || !MO.getReg().isVirtual())
        continue;
      Register R = MO.getReg();
      unsigned Kind = getVGPUHintKind(*MF, R);
      // Each register is examined once, and those of hint kinds 4 and 5 are left out.
      if (Kind == 4 || Kind == 5 || !Examined.insert(R.id()).second)
        continue;
      for (const MachineOperand &Use : MRI->use_operands(R)) {
        const MachineInstr *UI = Use.getParent();
        if (UI->getParent() != &MBB) {
          ++N;
          break;
        }
        auto O = InstrOrdinal.find(UI);
        VGPU_ASSERT(O != InstrOrdinal.end(), "a use without an ordinal");
        // A register counts when one of its uses comes after User; a last use in User itself does
        // not count. One such use, or one in another block, is enough.
        if (O->second > UO->second) {
          ++N;
          break;
        }
      }
    }
  return N;
}

bool VGPUUGPRPromote::filterByCoverageAndLiveness() {
  size_t Before = Candidates.size();
  if (MF->size() == 1 && CoverageBlockCount >= 2) {
    // Segment length and required segments of this function.
    unsigned S = CoverageBlockCount;
    unsigned Instrs = MF->front().size();
    unsigned Q = std::min(Instrs, unsigned(CoveragePercent * float(S)));
    std::map<const MachineInstr *, unsigned> Num;
    unsigned N = 0;
    for (const MachineInstr &MI : MF->front())
      Num[&MI] = N++;
    // Segments that hold a candidate's definition or one of its targets. With segments of 8,
    // instruction 13 falls in segment 1. Too few of them drop all candidates at once.
    std::set<unsigned> Segments;
    for (const auto &[Reg, K] : Candidates) {
      Segments.insert(Num[defOf(*MRI, Reg)] / S);
      for (const PromotionTarget &T : K.Targets)
        Segments.insert(Num[T.User] / S);
    }
    if (Segments.size() < Q)
      Candidates.clear();
  }
  for (auto It = Candidates.begin(); It != Candidates.end();) {
    const PromotionCandidate &K = It->second;
    // A value used in another block passes without the liveness test, which also keeps
    // countLiveAcross to pairs within one block.
    bool Cross = any_of(K.Targets, [](const PromotionTarget &T) { return T.CrossBlock; });
    if (Cross) {
      ++It;
      continue;
    }
    const MachineInstr *Def = defOf(*MRI, K.Reg);
    unsigned L = 0;
    for (const PromotionTarget &T : K.Targets)
      L = std::max(L, countLiveAcross(*Def, *T.User));
    // The target with the most values live across it decides. A candidate without targets has L =
    // 0 and goes whenever the minimum is above 0.
    if (L < UPPFMinUniqOverlapCmdLine)
      removeCandidate(It);
    else
      ++It;
  }
  // Candidates are only removed here, so a changed size shows any change.
  return Candidates.size() != Before;
}

void VGPUUGPRPromote::dumpCandidates(const char *Message) const {
  VGPU_ASSERT(Message, "a candidate listing without a message");
  std::string Text;
  raw_string_ostream OS(Text);
  for (const auto &[Reg, K] : Candidates) {
    unsigned Casts = count_if(K.Targets, [](const PromotionTarget &T) { return T.NeedsCast; });
    OS << '\t' << Reg << " (%vreg" << Register(Reg).virtRegIndex() << ")"
       << ", fold-targets=" << K.Targets.size()
       << ", prom-uses=" << countCandidateDefsOfTargets(Reg)
       << ", vec-len=" << K.GroupSize
       << ", fbb-target-count=" << countCrossBlocks(K)
       << ", combines-count=" << K.CombineUsers.size() << ", gc-count=" << Casts
       << ", non-foldables=" << K.BadTargets.size() << "\n";
    const MachineInstr *Def = MRI->getVRegDef(Reg);
    VGPU_ASSERT(Def, "a listed candidate without a definition");
    OS << '\t' << Message << "  ";
    Def->print(OS);
    for (const PromotionTarget &T : K.Targets) {
      OS << "\t\t\t  ";
      T.User->print(OS);
    }
  }
  OS.flush();
  // The listing goes out as one message, and an empty candidate set writes none.
  if (!Text.empty())
    emit(Text);
}

bool VGPUUGPRPromote::breakMayVecHints() {
  if (!BreakMayVecs)
    return false;
  for (const auto &[Reg, K] : Candidates) {
    VGPURegHint H = VGPUInstrInfo::getRegHint(*MF, Register(Reg));
    if (H.Kind != MayVecKind)
      continue;
    auto Run = runOf(Reg, H.Word);
    // Clears the hint of each register in the run, candidate or not, as the run no longer holds
    // once some of its members move. Later candidates of the same run are then skipped by the kind
    // test.
    for (unsigned I = 0; I != Run.second; ++I)
      VGPUInstrInfo::setRegHint(*MF, Register(nextReg(Run.first, I)), VGPURegHint());
  }
  return false;
}

bool VGPUUGPRPromote::doDirectFinalization() {
  while (true) {
    // The short-circuit restarts at pruneCandidates after the first filter that changes something,
    // so a later filter sees only candidates that the earlier ones accept. The loop ends because
    // each change removes a candidate or sets a NeedsCast or KeepOldReg flag that is not cleared
    // here.
    if (pruneCandidates() || resolveSourcePairs() || filterByGroupHint() ||
        formMustVecGroups() || filterByUseDistance() || markNearUses())
      continue;
    // limitPromotions leaves no more candidates than slots, and slots never exceed MaxUGPRs, so
    // this branch makes progress. The survivors are filtered again because dropped candidates may
    // have been PHI inputs or partners of theirs.
    if (Candidates.size() > MaxUGPRs) {
      limitPromotions();
      dumpCandidates("");
      continue;
    }
    if (filterByCoverageAndLiveness())
      continue;
    break;
  }
  // The result is what remains in Candidates, not the return value, which is false on both paths.
  // An empty map makes applyPromotions return at once.
  if (Candidates.size() < MinPromotions) {
    Candidates.clear();
    return false;
  }
  // Done once the selection is final, so that a run whose candidates were all rejected keeps its
  // hints.
  breakMayVecHints();
  return false;
}
