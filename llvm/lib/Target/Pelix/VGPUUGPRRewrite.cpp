//===- VGPUUGPRRewrite.cpp - Selected candidates into uniform registers ---===//
//
// Each selected value gets a UGPRC register written right after its
// definition (a move, or a conversion for a half value; a PHI defines it
// itself); folding uses read it, cast uses read a general copy placed
// before them and shared by nearby uses, and the uses the selection kept
// read the old register.
//
//===----------------------------------------------------------------------===//

#include "VGPUUGPRPromote.h"

#include "VGPUInstrInfo.h"
#include "VGPUUniformRegState.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>

using namespace llvm;

namespace {

constexpr unsigned CastReuseDistance = 3;

// B is at most N bundle heads after A in their block.
bool isShortlyBefore(const MachineInstr &A, const MachineInstr &B, unsigned N) {
  if (A.getParent() != B.getParent())
    return false;
  // A itself is step 0, so with N = 3 a B three steps further on is found and one four steps on is
  // not. The walk goes forward, so a B that stands ahead of A gives false.
  MachineBasicBlock::const_iterator It(A), End = A.getParent()->end();
  for (unsigned K = 0; K <= N && It != End; ++K, ++It)
    if (&*It == &B)
      return true;
  return false;
}

} // namespace

void VGPUUGPRPromote::applyPromotions() {
  if (Candidates.empty())
    return;
  // Not reached when the selection left nothing, so a function without promotions does not get
  // this call.
  setVGPUUniformResults(*MF, true);
  SmallPtrSet<MachineInstr *, 8> MovedPHIs;
  std::map<const MachineInstr *, Register> UserCasts;
  std::map<const MachineBasicBlock *, std::pair<Register, MachineInstr *>> BlockCasts;
  SmallPtrSet<MachineInstr *, 8> RemovedCombines;
  unsigned Handled = 0;

  // A group is rewritten in one go when the walk meets its leader, the first register of the run;
  // its other members are skipped here and handled by the inner loop.
  for (auto &[Reg, Cand] : Candidates) {
    if (Cand.GroupSize && Cand.GroupLeader != Reg)
      continue;
    unsigned Count = Cand.GroupSize ? Cand.GroupSize : 1;
    Register First(Reg);
    VGPURegHint H = VGPUInstrInfo::getRegHint(*MF, First);
    VGPU_ASSERT(H.Kind == 0 || H.Kind == 3 || H.Kind == 6,
                "a promoted register with a group hint of another kind");
    if (H.Kind) {
      // Bits 8 to 15 of the hint word are the register's place in its run. The place is 0 for a
      // leader and, by the assertion, for an ungrouped candidate, so First stays at Reg in both
      // cases.
      unsigned Pos = (H.Word >> 8) & 0xFF;
      VGPU_ASSERT(Cand.GroupSize || Pos == 0, "an ungrouped member of a run");
      First = Register::index2VirtReg(First.virtRegIndex() - Pos);
    }
    Register FirstNew;
    MachineInstr *PrevDef = nullptr, *PrevInserted = nullptr;
    for (unsigned I = 0; I != Count; ++I) {
      Register R = Register::index2VirtReg(First.virtRegIndex() + I);
      // The run assigned at the end needs consecutive indices. The selection forms groups from
      // candidates without cast targets, so no cast register is created between two members.
      Register U = MRI->createVirtualRegister(&VGPU::UGPRCRegClass);
      if (I == 0)
        FirstNew = U;
      VGPU_ASSERT(U.virtRegIndex() == FirstNew.virtRegIndex() + I,
                  "a group's uniform registers are not consecutive");
      MachineInstr *D = MRI->getVRegDef(R);
      VGPU_ASSERT(D, "a promoted register without a definition");
      auto KIt = Candidates.find(R);
      VGPU_ASSERT(KIt != Candidates.end(), "a group member that is not a candidate");
      PromotionCandidate &K = KIt->second;
      // When one instruction defines two neighbouring members, the second move goes behind the
      // first move instead of directly behind the definition, which keeps the moves in member
      // order.
      MachineInstr *At = (D == PrevDef && PrevInserted) ? PrevInserted : D;
      unsigned FT = 0;
      if (K.IsHalf) {
        VGPU_ASSERT(K.DefTypeKnown && (K.DefTypeCode == 0 || K.DefTypeCode == 2 ||
                                       K.DefTypeCode == 4),
                    "a half candidate without a 16-bit type");
        // The uniform register holds a half value under the next type code: 0, 2 and 4 become 1, 3
        // and 5.
        FT = K.DefTypeCode + 1;
      }
      MachineInstr *Inserted = nullptr;
      if (D->isPHI()) {
        // PHIs must lead their block, so no move is put behind one and its result operand becomes
        // U instead. The old register has no definition from here on, and its readers have to be
        // moved off it.
        D->getOperand(0).setReg(U);
        MovedPHIs.insert(D);
      } else {
        MachineBasicBlock &MBB = *At->getParent();
        auto Pos = std::next(MachineBasicBlock::iterator(At));
        if (K.IsHalf) {
          // The low byte of the type immediate is the result type and the byte above it the source
          // type. For code 2 that is 3 + 256 * 2 = 515 here and 2 + 256 * 3 = 770 for the cast
          // back.
          Inserted = BuildMI(MBB, Pos, At->getDebugLoc(), TII->get(VGPU::CVTr), U)
                         .addReg(R)
                         .addImm(FT + 256 * K.DefTypeCode)
                         .addImm(1);
          ++Counts.CastsIn;
        } else
          Inserted = BuildMI(MBB, Pos, At->getDebugLoc(), TII->get(VGPU::IMOVrr), U)
                         .addReg(R)
                         .addImm(1);
      }
      PrevDef = D;
      PrevInserted = Inserted;
      VGPU_ASSERT(K.NewReg == 0, "a candidate promoted twice");
      K.NewReg = U;

      auto blockNum = [](const MachineInstr *MI) { return MI->getParent()->getNumber(); };
      auto ordinal = [&](const MachineInstr *MI) {
        auto O = InstrOrdinal.find(MI);
        return O == InstrOrdinal.end() ? 0u : O->second;
      };
      // Users are visited in block and instruction order because isShortlyBefore searches forward
      // from a cast. An instruction without an ordinal sorts as 0.
      std::stable_sort(K.Targets.begin(), K.Targets.end(),
                       [&](const PromotionTarget &A, const PromotionTarget &B) {
                         if (blockNum(A.User) != blockNum(B.User))
                           return blockNum(A.User) < blockNum(B.User);
                         return ordinal(A.User) < ordinal(B.User);
                       });
      for (PromotionTarget &T : K.Targets) {
        MachineInstr *User = T.User;
        // A PHI input takes U without a cast, which is right only if the PHI's result is uniform
        // too; pruneCandidates drops candidates that break this. MovedPHIs covers a PHI already
        // rewritten, whose result is now a new register that Candidates does not know.
        if (User->isPHI()) {
          const MachineOperand &Res = User->getOperand(0);
          VGPU_ASSERT((Res.isReg() && Candidates.count(Res.getReg())) ||
                          MovedPHIs.count(User),
                      "a PHI user that is not promoted");
          User->getOperand(T.OpIdx).setReg(U);
          continue;
        }
        // The definition still writes the old register, so the operand can stay as it is. A half
        // PHI has given that register up, hence the assertion.
        if (T.KeepOldReg) {
          VGPU_ASSERT(!(K.IsHalf && D->isPHI()),
                      "a half PHI candidate with a use left on the old register");
          continue;
        }
        Register G = U;
        if (T.NeedsCast) {
          auto UC = UserCasts.find(User);
          auto BC = BlockCasts.find(User->getParent());
          if (UC != UserCasts.end()) {
            G = UC->second;
          } else if (BC != BlockCasts.end() &&
                     isShortlyBefore(*BC->second.second, *User, CastReuseDistance)) {
            G = BC->second.first;
          } else {
            MachineBasicBlock &MBB = *User->getParent();
            MachineInstr *Cast;
            // A half user needs its 16-bit type back: type code 0 (FT 1) is converted by F2HPDr,
            // codes 2 and 4 by CVTr, with the two types of the immediate swapped against the
            // conversion in.
            if (K.IsHalf) {
              G = MRI->createVirtualRegister(&VGPU::HalfRCRegClass);
              Cast = BuildMI(MBB, User, User->getDebugLoc(),
                             TII->get(FT == 1 ? VGPU::F2HPDr : VGPU::CVTr), G)
                         .addReg(U)
                         .addImm(K.DefTypeCode + 256 * FT)
                         .addImm(1);
            } else {
              G = MRI->createVirtualRegister(&VGPU::FullRCRegClass);
              Cast = BuildMI(MBB, User, User->getDebugLoc(), TII->get(VGPU::IMOVrr), G)
                         .addReg(U)
                         .addImm(1);
            }
            BlockCasts[&MBB] = {G, Cast};
            ++Counts.CastsOut;
          }
          UserCasts[User] = G;
        }
        // A COPY is replaced by a move into the same result register. The instruction is freed, so
        // its target is cleared and dropped after the loop instead of being left with a dangling
        // User.
        if (User->isCopy()) {
          BuildMI(*User->getParent(), User, User->getDebugLoc(),
                  TII->get(VGPU::IMOVrr), User->getOperand(0).getReg())
              .addReg(G)
              .addImm(1);
          for (PromotionTarget &X : K.Targets)
            if (&X != &T && X.User == User)
              X.User = nullptr;
          User->eraseFromParent();
          T.User = nullptr;
          continue;
        }
        User->getOperand(T.OpIdx).setReg(G);
      }
      K.Targets.erase(std::remove_if(K.Targets.begin(), K.Targets.end(),
                                     [](const PromotionTarget &T) { return !T.User; }),
                      K.Targets.end());
    }
    Handled += Count;
    // The new registers take over the hint kind of the old ones, with the run length and bits 16
    // to 19 of the old word.
    if (H.Kind)
      TM->assignVRegRun(*MF, FirstNew, H.Kind, Count, (H.Word >> 16) & 0xF);
  }

  // Runs after the main loop, when every candidate has its new register and no target is left to
  // rewrite.
  for (auto &[Reg, K] : Candidates) {
    if (!K.DefIsPHI || K.CombineTargets.empty())
      continue;
    VGPU_ASSERT(K.NewReg, "a promoted PHI without its uniform register");
    for (MachineInstr *C : K.CombineUsers)
      if (RemovedCombines.insert(C).second)
        C->eraseFromParent();
    K.CombineUsers.clear();
    K.CombineTargets.clear();
  }
  // Fails if a group was left without its leader, since its members would then have been skipped
  // above.
  VGPU_ASSERT(Handled == Candidates.size(), "promoted registers and candidates differ");
}
