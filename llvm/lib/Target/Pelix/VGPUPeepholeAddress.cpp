//===- VGPUPeepholeAddress.cpp - Copies, offsets and address registers ----===//
//
// Copy coalescing, immediate offsets of loads, stores and samples, local
// stores to constant addresses, output constants sunk to the output stores,
// preamble constant loads served by wider ones, and the HW_A0 patterns:
// relative moves folded into relative sources and 16-bit address shifts.
//
//===----------------------------------------------------------------------===//

#include "VGPUPeepholeOptimizer.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/SmallSet.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

#include <mutex>

using namespace llvm;

namespace {

// Hint kinds that block coalescing: coalesceCopy keeps a copy whose destination carries one of
// them.
bool isRunKind(unsigned K) { return K == 1 || K == 3 || K == 4 || K == 5; }

// The replaced register's constant-register hint moves to the survivor.
void transferVRegHint(const MachineFunction &MF, VGPUTargetMachine &TM,
                      Register From, Register To) {
  VGPURegHint F = TM.getRegHint(MF, From), T = TM.getRegHint(MF, To);
  // The survivor's own hint wins unless its kind is 0 or 6, so a hint of another kind is not
  // overwritten here.
  if (F.Kind == 2 && (T.Kind == 0 || T.Kind == 6))
    TM.setRegHint(MF, To, F);
}

} // namespace

// ---------------------------------------------------------------------------
// Copies.

bool VGPUPeepholeOptimizer::coalesceCopy(Pos P) {
  MachineInstr &C = *P;
  // The rename below works on whole registers, so a copy that reads or writes only a sub-register
  // has to stay.
  if (!C.isCopy() || C.getOperand(0).getSubReg() || C.getOperand(1).getSubReg())
    return false;
  Register D = C.getOperand(0).getReg(), S = C.getOperand(1).getReg();
  if (!D.isVirtual() || !S.isVirtual())
    return false;
  // A copy nothing reads has nothing to rename: it is left to dead-code
  // removal, which takes the instructions that only fed it along with it
  // (renaming would leave them behind without a use).
  if (MRI->use_nodbg_empty(D))
    return false;
  // Two rules for the readers of D. Under these kinds D may have many readers, but each must be a
  // non-PHI in the copy's own block. Otherwise D must have exactly one non-debug use, which may
  // stand in another block.
  if (IsKind1Or15 || IsKind0Or2Or3 || IsMidSetKind) {
    for (MachineInstr &U : MRI->use_nodbg_instructions(D))
      if (U.getParent() != C.getParent() || U.isPHI())
        return false;
  } else if (!MRI->hasOneNonDBGUse(D)) {
    return false;
  }
  const TargetRegisterClass *SC = MRI->getRegClass(S);
  if (!VGPURegisterInfo::isGPRClass(SC) || VGPURegisterInfo::isUniformGPRClass(SC))
    return false;
  if (isRunKind(TM->getRegHint(*MF, D).Kind))
    return false;
  // Narrows S to a class that also suits the readers of D, and gives up when the two classes share
  // none. It stands after the other checks because it already changes S.
  if (!MRI->constrainRegClass(S, MRI->getRegClass(D)))
    return false;
  transferVRegHint(*MF, *TM, D, S);
  // The copy has to go before the rename. replaceRegWith rewrites definitions as well as uses, so
  // a remaining copy would turn into "S = COPY S", a second definition of S.
  C.eraseFromParent();
  MRI->replaceRegWith(D, S);
  ++getPeepholeCounts().CopiesCoalesced;
  return true;
}

// ---------------------------------------------------------------------------
// Immediate offsets.

unsigned VGPUPeepholeOptimizer::getImmOffsetOpcode(unsigned Opc) {
  // Built once from the opcode names: "A" after "IB" becomes "O"
  // (LDIBA, STIBA, STIBAP, LDIBRCKA) and "O" follows "ISAM" (FISAMi).
  static DenseMap<unsigned, unsigned> Map;
  static std::once_flag Once;
  // The table is filled under call_once and only read afterwards, so compilations on several
  // threads can share it.
  std::call_once(Once, [] {
    for (unsigned Op = 0; Op < VGPU::INSTRUCTION_LIST_END; ++Op) {
      if (!VGPUInstrInfo::isTargetOpcode(Op))
        continue;
      std::string N = VGPUInstrInfo::getOpcodeName(Op);
      std::string M;
      size_t At;
      StringRef S(N);
      if ((At = N.find("LDIBA")) != std::string::npos ||
          (At = N.find("STIBA")) != std::string::npos ||
          (At = N.find("LDIBRCKA")) != std::string::npos) {
        // The search starts behind the first four letters, so it finds the A that marks the
        // address form. LDIBAi splits into LDIB and i and gives LDIBOi; for LDIBRCKA the search
        // runs on to the last letter of that stem.
        size_t A = N.find('A', At + 4);
        std::string Stem = N.substr(0, A);
        std::string Tail = N.substr(A + 1);
        if (Tail != "i" && Tail != "r" && Tail != "Pi" && Tail != "Pr")
          continue;
        M = Stem + "O" + Tail;
      } else if (S.size() == 6 && S.substr(1, 4) == "ISAM" &&
                 (S.back() == 'i' || S.back() == 'r')) {
        // The O goes in behind the fifth letter: FISAMi becomes FISAMOi.
        M = N.substr(0, 5) + "O" + N.substr(5);
      } else {
        continue;
      }
      // A built name that belongs to no opcode gives 0 and is not entered.
      if (unsigned T = VGPUInstrInfo::findOpcodeByName(M))
        Map[Op] = T;
    }
  });
  auto It = Map.find(Opc);
  // An opcode without an offset form comes back unchanged; foldImmOffsetIntoLoad takes that
  // equality as "nothing to fold".
  return It == Map.end() ? Opc : It->second;
}

void VGPUPeepholeOptimizer::foldImmOffsetIntoLoad(MachineInstr &I) {
  if (!VGPUInstrInfo::isTargetOpcode(I.getOpcode()))
    return;
  unsigned Cat = VGPUInstrInfo::getInstrCategory(I);
  unsigned Src;
  bool Mem = Cat == 6;
  if (Mem) {
    if (I.getOpcode() == VGPU::GETFIBERID || VGPUInstrInfo::isLdlBlock(I.getOpcode()))
      return;
    unsigned S = VGPUInstrInfo::getHwSubOpcode(I);
    // Sub-opcodes from 33 up are tested as their counterparts 32 lower, so 61 passes as 29 and 38
    // as 6.
    if (S >= 33)
      S -= 32;
    if (S != 29 && S != 6)
      return;
    // The operand is counted from the end, since the number of operands before it varies. With 9
    // explicit operands and resource kind 1 it is operand 5, which must be the immediate 2.
    int N = int(I.getNumExplicitOperands()) - 3 -
            int(VGPUInstrInfo::getResourceOperandKind(I));
    if (N < 0 || !I.getOperand(N).isImm() || I.getOperand(N).getImm() != 2)
      return;
    Src = 1;
  } else if (Cat == 5) {
    if (VGPUInstrInfo::getHwSubOpcode(I) != 0)
      return;
    uint64_t T = getTexFlagsImm(I);
    // Bit 20 must be set and bit 19 clear: flags 0x100000 pass, 0x180000 do not.
    if (!(T >> 20 & 1) || (T >> 19 & 1))
      return;
    Src = 0;
  } else {
    return;
  }
  unsigned N = getImmOffsetOpcode(I.getOpcode());
  if (N == I.getOpcode())
    return;
  VGPUOperandRange R;
  VGPUInstrInfo::getSrcOperandRange(R, I.getOpcode(), Src);
  if (R.First < 0 || unsigned(R.First) + 1 >= I.getNumOperands())
    return;
  // The address is a pair of operands: the base at K and the offset at K + 1. Only the offset has
  // to be constant.
  unsigned K = R.First;
  const MachineOperand &OffOp = I.getOperand(K + 1);
  if (!OffOp.isReg() || !OffOp.getReg().isVirtual())
    return;
  MachineInstr *D = MRI->getVRegDef(OffOp.getReg());
  if (!D || (D->getOpcode() != VGPU::IMOVri && D->getOpcode() != VGPU::HIMOVri) ||
      !D->getOperand(1).isImm())
    return;
  int64_t V = D->getOperand(1).getImm();
  // The place where the new opcode expects its immediate, or -1 when it has none.
  int P = Mem ? VGPUInstrInfo::hasSrc3Operand(N) ? VGPUInstrInfo::getSrc3OperandIndex(N) : -1
              : VGPUInstrInfo::isIsamO(N) ? VGPUInstrInfo::getIsamOffsetOperandIndex(N) : -1;
  // The descriptor's count, not the operands left, is what
  // getNumExplicitOperands reports while they are taken off.
  unsigned NumExplicit = I.getNumExplicitOperands();
  if (P < 0 || unsigned(P) > NumExplicit)
    return;
  // Opens a gap at P by taking off the explicit operands from the last down to P, then putting
  // them back in reverse order. With P = 4 and 7 operands, 6, 5 and 4 are saved, the constant
  // becomes operand 4, and the old 4, 5 and 6 return as 5, 6 and 7.
  SmallVector<MachineOperand, 8> Saved;
  for (unsigned Last = NumExplicit; Last-- > unsigned(P);) {
    Saved.push_back(I.getOperand(Last));
    I.removeOperand(Last);
  }
  I.setDesc(TII->get(N));
  I.addOperand(*MF, MachineOperand::CreateImm(V));
  for (auto It = Saved.rbegin(); It != Saved.rend(); ++It)
    I.addOperand(*MF, *It);
  // The slot must stay filled to keep the operand layout. HW_NULL0 has no definition here, hence
  // the undef flag, and the kill flag belonged to the old register.
  I.getOperand(K + 1).setReg(VGPU::HW_NULL0);
  I.getOperand(K + 1).setIsUndef(true);
  I.getOperand(K + 1).setIsKill(false);
  for (Register Reg : {I.getOperand(K).getReg(),
                       Register(I.getOperand(K).getReg().id() + 1)})
    if (I.getOperand(K).isReg() && Reg.isVirtual() &&
        Register::virtReg2Index(Reg) < MRI->getNumVirtRegs())
      TM->setRegHint(*MF, Reg, VGPURegHint());
  ++getPeepholeCounts().ImmOffsets;
}

// Turns a local store to a constant address with offset 0 into a store to address 0 with that
// constant as its offset: address 64, offset 0 becomes address 0, offset 64.
void VGPUPeepholeOptimizer::foldLocalStoreAddress(MachineInstr &I) {
  if ((I.getOpcode() != VGPU::FSTOREl && I.getOpcode() != VGPU::ISTOREl) ||
      !I.getOperand(0).isReg() || !I.getOperand(1).isImm() ||
      I.getOperand(1).getImm() != 0 || !I.getOperand(0).getReg().isVirtual())
    return;
  Register A = I.getOperand(0).getReg();
  MachineInstr *D = MRI->getVRegDef(A);
  if (!D || D->getOpcode() != VGPU::IMOVri || !D->getOperand(1).isImm())
    return;
  int64_t V = D->getOperand(1).getImm();
  // The constant must fit a signed 13-bit field, -4096 to 4095. Zero is left out because the
  // rewrite would only swap one zero address for another.
  if (V == 0 || V < -4096 || V > 4095)
    return;
  // The zero goes into a new register, since A may have other readers that still need the
  // constant.
  Register Z = MRI->createVirtualRegister(MRI->getRegClass(A));
  BuildMI(*I.getParent(), I, I.getDebugLoc(), TII->get(VGPU::IMOVri), Z)
      .addImm(0)
      .addImm(1);
  I.getOperand(0).setReg(Z);
  I.getOperand(1).setImm(V);
  ++getPeepholeCounts().LocalStoreAddrs;
}

// ---------------------------------------------------------------------------
// Output constants.

static bool isFakeStore(const MachineInstr &MI) {
  switch (MI.getOpcode()) {
  case VGPU::FAKESTORE:
  case VGPU::FAKESTORE4:
  case VGPU::FAKESTOREv1:
  case VGPU::FAKESTOREv2:
  case VGPU::FAKESTOREv3:
  case VGPU::FAKESTOREv4:
    return true;
  default:
    return false;
  }
}

// Moves constant moves that feed the last group of adjacent output stores in B down to just before
// that group. The block is scanned from its end: instructions below the group are passed over, and
// the first other instruction above it ends the scan.
void VGPUPeepholeOptimizer::sinkFakeStoreMoves(MachineBasicBlock &B) {
  if (B.empty())
    return;
  // Numbers the instructions in their order before the sinking, so that a use can be told to stand
  // before or after a store.
  DenseMap<const MachineInstr *, unsigned> Position;
  unsigned N = 0;
  for (MachineInstr &MI : B)
    Position[&MI] = N++;
  SmallSet<unsigned, 32> Regs;
  SmallVector<MachineInstr *, 16> Candidates;
  MachineBasicBlock::iterator InsertAt = B.begin();
  bool Seen = false;
  for (auto It = B.rbegin(); It != B.rend(); ++It) {
    MachineInstr &F = *It;
    if (!isFakeStore(F)) {
      if (Seen) {
        InsertAt = std::next(MachineBasicBlock::iterator(F));
        break;
      }
      continue;
    }
    Seen = true;
    // Kept up to date at each store, so that it is also right when the group reaches up to the
    // start of the block and no other instruction ends the scan.
    InsertAt = MachineBasicBlock::iterator(F);
    for (unsigned K = 0; K < F.getNumExplicitOperands(); ++K) {
      const MachineOperand &MO = F.getOperand(K);
      if (!MO.isReg() || !MO.getReg().isVirtual())
        continue;
      Register R = MO.getReg();
      bool Pass = true;
      for (MachineOperand &U : MRI->use_nodbg_operands(R)) {
        MachineInstr *UI = U.getParent();
        if (UI->getParent() != &B ||
            !(UI == &F || VGPUInstrInfo::isCombineVec(*UI) ||
              Position.lookup(UI) > Position.lookup(&F)))
          Pass = false;
      }
      // Ends the scan of this store's operands only; registers already accepted stay in Regs, and
      // the stores above are still looked at.
      if (!Pass)
        break;
      Regs.insert(R.id());
      MachineInstr *D = MRI->getVRegDef(R);
      VGPU_ASSERT(D, "an output register without a definition");
      if (VGPUInstrInfo::isTargetOpcode(D->getOpcode()) &&
          VGPUInstrInfo::getOpcodeCategory(D->getOpcode()) == 1 &&
          !is_contained(Candidates, D))
        Candidates.push_back(D);
    }
  }
  if (!Seen)
    return;
  for (MachineInstr *D : Candidates) {
    if (VGPUInstrInfo::hasTSFlag24(*D) || VGPUInstrInfo::hasTSFlag23(*D))
      continue;
    unsigned Defs = D->getDesc().getNumDefs();
    bool Ok = true;
    // Each result must have passed the use test above; a move with one result that did not pass
    // stays where it is.
    for (unsigned K = 0; K < Defs && Ok; ++K)
      Ok = D->getOperand(K).isReg() && Regs.count(D->getOperand(K).getReg().id());
    // With immediates as its only sources, the move gives the same value at its new place and
    // lengthens no other register's live range.
    for (unsigned K = Defs; K < D->getNumExplicitOperands() && Ok; ++K)
      Ok = D->getOperand(K).isImm() || D->getOperand(K).isFPImm();
    if (!Ok || &*InsertAt == D)
      continue;
    D->removeFromParent();
    B.insert(InsertAt, D);
    ++getPeepholeCounts().FakeStoreSinks;
  }
}

// ---------------------------------------------------------------------------
// Preamble constant loads.

void VGPUPeepholeOptimizer::optimizePreambleLDC() {
  // Gathers the wide constant loads of a preamble block at its top, then replaces each narrow load
  // whose words lie inside one of them by register moves.
  if (DisablePreambleLDCOpt || PreambleBlocks.empty() || PreambleBlocks.size() > 2)
    return;
  auto Imm = [](const MachineOperand *MO) -> int64_t {
    return MO && MO->isImm() ? MO->getImm() : 0;
  };
  // Packs two immediates into one key, so that only loads which agree in both are compared: 2 and
  // 5 give 2 * 65536 + 5 = 131077.
  auto KeyOf = [&](const MachineInstr &L) {
    return uint32_t(Imm(VGPUInstrInfo::getThirdFromLastOperand(L)) * 65536 +
                    Imm(VGPUInstrInfo::getFifthFromLastOperand(L)));
  };
  struct Wide {
    Register R;
    int64_t Size, Offset;
  };
  for (MachineBasicBlock *B : PreambleBlocks) {
    if (B == &MF->front() || B->empty())
      continue;
    SmallVector<MachineInstr *, 8> Moved;
    std::map<uint32_t, SmallVector<Wide, 2>> Loads;
    MachineInstr *LastA1 = nullptr;
    for (auto It = B->begin(); It != B->end();) {
      MachineInstr &MI = *It++;
      // Remembers the latest address move, because a wide load depends on the one before it and
      // the two must travel together.
      if (MI.getOpcode() == VGPU::IMOVA1i) {
        LastA1 = &MI;
        continue;
      }
      unsigned Opc = MI.getOpcode();
      if (Opc != VGPU::LDCK4ii && Opc != VGPU::LDCK128ii && Opc != VGPU::LDCK256ii)
        continue;
      VGPU_ASSERT(LastA1, "a wide constant load without its address move");
      if (It == MachineBasicBlock::iterator(LastA1))
        ++It;
      Moved.push_back(LastA1);
      Moved.push_back(&MI);
      LastA1->removeFromParent();
      MI.removeFromParent();
      // Offset and size are recorded in bytes: a load of 4 components at word 8 is kept as size
      // 16, offset 32.
      Loads[KeyOf(MI)].push_back(
          {MI.getOperand(0).getReg(),
           4 * int64_t(VGPUInstrInfo::getNumComponents(MI)),
           4 * Imm(VGPUInstrInfo::getSixthFromLastOperand(MI))});
      // An address move serves one wide load only; a second load without its own would hit the
      // assertion above.
      LastA1 = nullptr;
    }
    if (Loads.empty()) {
      for (MachineInstr *MI : Moved)
        B->insert(B->end(), MI);
      continue;
    }
    // Start stays on the block's old first instruction, so inserting before it keeps the moved
    // pairs in their order, each address move ahead of its load. At the top, the wide results are
    // defined before the narrow loads that will read them.
    MachineBasicBlock::iterator Start = B->begin();
    for (MachineInstr *MI : Moved)
      B->insert(Start, MI);
    for (auto It = B->begin(); It != B->end();) {
      MachineInstr &A = *It++;
      if (A.getOpcode() != VGPU::LDCAii)
        continue;
      auto L = Loads.find(KeyOf(A));
      if (L == Loads.end())
        continue;
      // Offsets and sizes in bytes; registers indexed by words.
      int64_t At = 4 * Imm(VGPUInstrInfo::getSixthFromLastOperand(A));
      unsigned Count = VGPUInstrInfo::getNumComponents(A);
      for (const Wide &W : L->second) {
        // The narrow load must lie wholly inside the wide one. A wide load at 32 with 64 bytes
        // covers 32 to 95, so two words at 40, bytes 40 to 47, fit.
        if (W.Offset > At || At + 4 * int64_t(Count) - 1 > W.Offset + W.Size - 1)
          continue;
        for (unsigned K = 0; K < Count; ++K) {
          // Counts on the wide load's results having consecutive register numbers from its first
          // one. For the load at 40 inside the one at 32, (40 - 32) / 4 = 2, so its two words come
          // from the third and fourth registers.
          Register Src = Register(W.R.id() + (At - W.Offset) / 4 + K);
          BuildMI(*B, A, A.getDebugLoc(), TII->get(VGPU::FMOVrr),
                  A.getOperand(K).getReg())
              .addReg(Src)
              .addImm(1);
        }
        A.eraseFromParent();
        ++getPeepholeCounts().PreambleLoads;
        // A is erased, so no further wide load may be tried for it; the outer iterator has already
        // moved past it.
        break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Relative moves.

static bool allowsRelativeALU2Source(unsigned S, unsigned Pos) {
  // Only the first two sources of a category 2 instruction can be relative, and only for the
  // sub-opcodes listed.
  if (Pos > 1)
    return false;
  switch (S) {
  case 0: case 1: case 2: case 3: case 5: case 7: case 16: case 17:
  case 20: case 21: case 22: case 23: case 24: case 25: case 33: case 34:
  case 48: case 49: case 54: case 55:
    return true;
  default:
    return false;
  }
}

// For category 3 the middle source is refused: only sources 0 and 2 qualify, with sub-opcodes 4 to
// 13 and 29.
static bool allowsRelativeALU3Source(unsigned S, unsigned Pos) {
  return (Pos == 0 || Pos == 2) && ((S >= 4 && S <= 13) || S == 29);
}

// Decides whether the instruction holding Use can read R's relative source itself. On success it
// records the new opcode and whether sources swap in the given slot, for buildRelAddrUser to use;
// the user itself is not rewritten here, so the caller can still give up after a later use fails.
bool VGPUPeepholeOptimizer::checkRelAddrUse(MachineOperand &Use, MachineInstr &R,
                                            unsigned Slot) {
  MachineInstr &U = *Use.getParent();
  VGPU_ASSERT(R.getOperand(1).isReg(), "a relative move without a base register");
  Register Base = R.getOperand(1).getReg();
  bool B = isConstReg(Base);
  if (!VGPUInstrInfo::isTargetOpcode(U.getOpcode()))
    return false;
  unsigned Cat = VGPUInstrInfo::getInstrCategory(U);
  if (Cat != 2 && Cat != 3)
    return false;
  if (!B && Base.isVirtual())
    for (MachineInstr &X : MRI->use_nodbg_instructions(Base))
      if (X.getOpcode() == VGPU::EXTENDREGUSE || X.getOpcode() == VGPU::EXTENDREGUSE2 ||
          X.getOpcode() == VGPU::EXTENDREGUSE3 || X.getOpcode() == VGPU::EXTENDREGUSE4)
        return false;
  // An instruction already queued for erasure has its replacement queued too; rebuilding it again
  // from the old operands would lose the first rewrite.
  if (is_contained(PendingErase, &U))
    return false;
  // A user that reads the moved value twice would need two relative sources, but each rebuild
  // replaces only one operand, so the second read is refused.
  for (unsigned I = 0; I < Slot; ++I)
    if (RelAddrUseSlots[I].User == &U)
      return false;
  int SwapWith;
  int Pos = getConstOperandSlot(U, U.getOperandNo(&Use), B, true, SwapWith);
  if (Pos < 0)
    return false;
  unsigned S = VGPUInstrInfo::getHwSubOpcode(U);
  if (Cat == 2 && !allowsRelativeALU2Source(S, Pos))
    return false;
  if (Cat == 3 && !allowsRelativeALU3Source(S, Pos))
    return false;
  // Asks for the form of the opcode whose source Pos is relative; 0 or the same opcode means there
  // is none.
  unsigned N = VGPUInstrInfo::getALUVariantOpcode(U.getOpcode(), Pos, 'a');
  if (!N || N == U.getOpcode())
    return false;
  // The rebuilt instruction keeps the layout its row gives.
  VGPUOperandRange RR;
  VGPUInstrInfo::getSrcOperandRange(RR, U.getOpcode(), Pos);
  // Without a swap, the rebuild replaces the operand at its own index, so that operand must be
  // where source Pos begins.
  if (SwapWith == -1 && int(U.getOperandNo(&Use)) != RR.First)
    return false;
  RelAddrUseSlots[Slot] = {N, &U, SwapWith != -1};
  return true;
}

// Builds the replacement for a user accepted by checkRelAddrUse, with R's base, HW_A0 and offset
// in place of the moved value. The result is not yet in any block; the caller queues it.
MachineInstr *VGPUPeepholeOptimizer::buildRelAddrUser(MachineOperand &Use,
                                                      MachineInstr &R,
                                                      unsigned Slot) {
  MachineInstr &U = *Use.getParent();
  const RelAddrUseSlot &S = RelAddrUseSlots[Slot];
  VGPUOperandRange RS;
  VGPUInstrInfo::getSrcOperandRange(RS, R.getOpcode(), 0);
  // The offset is the third operand of R's source and is taken as a signed 16-bit value: 0xFFFC
  // means -4.
  int64_t Off = int16_t(R.getOperand(RS.First + 2).getImm());
  Register Base = R.getOperand(1).getReg();
  MachineInstr *N = MF->CreateMachineInstr(TII->get(S.Opcode), U.getDebugLoc());
  MachineInstrBuilder B(*MF, N);
  auto Copy = [&](const MachineOperand &MO) {
    // Kill flags are dropped because they described the old instruction order; a stale one could
    // end a register's live range too early.
    MachineOperand C = MO;
    if (C.isReg())
      C.setIsKill(false);
    N->addOperand(*MF, C);
  };
  unsigned K = U.getOperandNo(&Use), Last = U.getNumExplicitOperands();
  // The relative source takes the first place and the old first source moves behind it: D, X, V,
  // rest becomes D, Base, HW_A0, Off, X, rest. Copying resumes at operand 3, which drops V.
  if (S.Swap) {
    Copy(U.getOperand(0));
    B.addReg(Base).addReg(VGPU::HW_A0).addImm(Off);
    Copy(U.getOperand(1));
    for (unsigned I = 3; I < Last; ++I)
      Copy(U.getOperand(I));
  } else {
    for (unsigned I = 0; I < K; ++I)
      Copy(U.getOperand(I));
    B.addReg(Base).addReg(VGPU::HW_A0).addImm(Off);
    for (unsigned I = K + 1; I < Last; ++I)
      Copy(U.getOperand(I));
  }
  return N;
}

// Folds the relative moves that directly follow an address move into their users. Instructions are
// only queued for insertion and erasure, so the iterators and use lists walked here stay valid.
void VGPUPeepholeOptimizer::foldRelAddrMove(Pos P) {
  MachineInstr &A = *P;
  if (A.getOpcode() != VGPU::IMOVAr)
    return;
  MachineBasicBlock &B = *A.getParent();
  bool Handled = false;
  for (Pos It = std::next(P); It != B.end(); ++It) {
    MachineInstr &R = *It;
    if (!VGPUInstrInfo::isTargetOpcode(R.getOpcode()) ||
        VGPUInstrInfo::getInstrCategory(R) != 1 || !VGPUInstrInfo::hasTSFlag23(R))
      break;
    // Slots are indexed by use within one move, so the entries of the previous move must not be
    // seen by the duplicate check.
    for (auto &S : RelAddrUseSlots)
      S = RelAddrUseSlot();
    VGPU_ASSERT(VGPUInstrInfo::getNumDefs(R) == 1,
                "a relative move without one destination");
    Register V = R.getOperand(0).getReg();
    SmallVector<MachineOperand *, 4> Uses;
    for (MachineOperand &U : MRI->use_nodbg_operands(V)) {
      // A COMBINEVEC user would read the erased move: the move and A stay.
      if (VGPUInstrInfo::isCombineVec(*U.getParent()) && HasFunctionAttr21)
        return;
      // A stays when a later move keeps its relative read.
      if (Uses.size() == 4 || !checkRelAddrUse(U, R, Uses.size()))
        return;
      Uses.push_back(&U);
    }
    for (unsigned I = 0; I < Uses.size(); ++I) {
      MachineInstr *U = Uses[I]->getParent();
      MachineInstr *N = buildRelAddrUser(*Uses[I], R, I);
      PendingInsert.push_back({U, N});
      // Each rebuilt user gets its own clone of the address move, since it may stand far from A,
      // where HW_A0 may hold another address.
      PendingInsert.push_back({U, MF->CloneMachineInstr(&A)});
      PendingErase.push_back(U);
    }
    PendingErase.push_back(&R);
    Handled = true;
    ++getPeepholeCounts().RelAddrFolds;
  }
  if (Handled)
    PendingErase.push_back(&A);
}

// Replaces a full-width shift by 2 that is then narrowed for HW_A0 with a narrowing followed by a
// half-register shift. The low 16 bits of the result depend only on the low 16 bits of the input:
// 0x12345 << 2 is 0x48D14, and 0x2345 << 2 is 0x8D14.
void VGPUPeepholeOptimizer::narrowA0AddressShift(MachineInstr &I) {
  if (I.getOpcode() != VGPU::IMOVAr || !I.getOperand(1).isReg())
    return;
  auto DefThroughCopies = [&](Register R) -> MachineInstr * {
    // Looks through at most 64 copies and returns null at a physical register, whose definition
    // cannot be looked up this way.
    for (unsigned Guard = 0; Guard < 64; ++Guard) {
      if (!R.isVirtual())
        return nullptr;
      MachineInstr *D = MRI->getVRegDef(R);
      if (!D || !D->isCopy())
        return D;
      R = D->getOperand(1).getReg();
    }
    return nullptr;
  };
  MachineInstr *CV = DefThroughCopies(I.getOperand(1).getReg());
  if (!CV || CV->getOpcode() != VGPU::CVTr || VGPUInstrInfo::getALU1Type(*CV) != 4 ||
      VGPUInstrInfo::getMovTypeHigh(*CV) != 5 || !CV->getOperand(1).isReg())
    return;
  MachineInstr *H = DefThroughCopies(CV->getOperand(1).getReg());
  if (!H || H->getOpcode() != VGPU::ISHLri || !H->getOperand(2).isImm() ||
      H->getOperand(2).getImm() != 2 || !H->getOperand(1).isReg())
    return;
  MachineInstr *P = DefThroughCopies(H->getOperand(1).getReg());
  int64_t Type = 0x502;
  // When the shift's input is itself such a conversion, the new code reads that conversion's
  // source directly with type 0x102. Otherwise, also when no definition was found, P falls back to
  // the shift and its own input is converted with 0x502.
  if (P && P->getOpcode() == VGPU::CVTr && VGPUInstrInfo::getMovTypeHigh(*P) == 1 &&
      (VGPUInstrInfo::getALU1Type(*P) == 3 || VGPUInstrInfo::getALU1Type(*P) == 5) &&
      P->getOperand(1).isReg())
    Type = 0x102;
  else
    P = H;
  Register T = CV->getOperand(0).getReg();
  // Tested before anything is built, because Y can stand in for T only if both fit a common
  // half-register class.
  if (!T.isVirtual() ||
      !TRI->getCommonSubClass(&VGPU::HalfRCRegClass, MRI->getRegClass(T)))
    return;
  Register X = MRI->createVirtualRegister(&VGPU::HalfRCRegClass);
  Register Y = MRI->createVirtualRegister(&VGPU::HalfRCRegClass);
  // Both instructions go in just before P, where its source is available and which comes ahead of
  // the readers of T.
  BuildMI(*P->getParent(), P, P->getDebugLoc(), TII->get(VGPU::CVTr), X)
      .addReg(P->getOperand(1).getReg())
      .addImm(Type)
      .addImm(1);
  BuildMI(*P->getParent(), P, P->getDebugLoc(), TII->get(VGPU::HISHLri), Y)
      .addReg(X)
      .addImm(2)
      .addImm(1);
  if (!MRI->constrainRegClass(Y, MRI->getRegClass(T)))
    return;
  // T's readers switch to Y and only the old conversion is queued for erasure; the shift and any
  // earlier conversion stay, as they may have other readers.
  PendingRegReplace.push_back({T, Y});
  PendingErase.push_back(CV);
  ++getPeepholeCounts().A0Narrowed;
}
