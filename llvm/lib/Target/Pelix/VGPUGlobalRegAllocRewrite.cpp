//===- VGPUGlobalRegAllocRewrite.cpp - Edge moves, rewrite, clean-up -----===//
//
// The moves each control-flow edge needs (live values whose piece changes,
// PHI operands), ordered so that no value is overwritten while still
// needed; the moves where split pieces meet; the rewrite of every virtual
// register; the release of the function's state; and the branch clean-up.
//
//===----------------------------------------------------------------------===//

#include "VGPUGlobalRegAlloc.h"

#include "VGPUAllocRecord.h"
#include "VGPUEvictor.h"
#include "VGPULMSpiller.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUTiedOperands.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/bit.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

namespace {

bool isNullReg(Register R) {
  return R == VGPU::HW_NULL0 || R == VGPU::HW_NULL1 || R == VGPU::HW_NULL2 ||
         R == VGPU::HW_NULL3;
}

bool isConstReg(unsigned R) {
  return VGPURegisterInfo::isConstRegClass(VGPURegisterInfo::getPhysRegClass(R));
}

// Calls Fn(File, Place) for Reg and for each register overlapping it, where
// they have a place in the register files.
template <typename FnT>
void forEachFilePlace(const GRARegState &RS, unsigned Reg, FnT Fn) {
  unsigned F, P;
  if (GRARegState::locate(Reg, F, P))
    Fn(F, P);
  for (unsigned R : RS.overlapList(Reg))
    if (GRARegState::locate(R, F, P))
      Fn(F, P);
}

const TargetRegisterClass *physClass(unsigned R) {
  return VGPURegisterInfo::getPhysRegClass(R);
}

// pieceAt for walks whose points mostly grow. Per split value, the last
// point asked and the first piece with segments ending at or after it: a
// search at a later point goes on from there (the pieces before it end
// before that point), as pieceAt's walk would.
// Table: the allocator's intervals by virtual register index, which stay
// as they are while the walk goes on.
class PieceCursors {
public:
  PieceCursors(const VGPUGlobalRegAlloc &RA, ArrayRef<GRAInterval *> Table)
      : RA(RA), Table(Table), Cursors(Table.size(), {0, nullptr}) {}
  LLVM_ATTRIBUTE_ALWAYS_INLINE GRAInterval *at(Register R, unsigned X) {
    GRAInterval *H;
    if (R.isVirtual()) {
      unsigned I = R.virtRegIndex();
      H = I < Table.size() ? Table[I] : nullptr;
    } else {
      H = RA.findPhysInterval(R);
    }
    if (H && !H->NextPiece)
      return H->hasSegments() && H->end() >= X ? H : nullptr;
    return split(H, R, X);
  }

private:
  GRAInterval *split(GRAInterval *H, Register R, unsigned X) {
    if (!H || !R.isVirtual())
      return VGPUGlobalRegAlloc::pieceAt(H, X);
    auto &[At, From] = Cursors[R.virtRegIndex()];
    GRAInterval *P = From && At <= X ? From : H;
    while (P && (!P->hasSegments() || P->end() < X))
      P = P->NextPiece;
    At = X;
    From = P;
    if (!P || P->end() > X)
      return P;
    // A read at X ends its piece at X.
    GRAInterval *N = P->NextPiece;
    return N && N->hasSegments() && N->start() == X ? N : P;
  }

  const VGPUGlobalRegAlloc &RA;
  const ArrayRef<GRAInterval *> Table;
  std::vector<std::pair<unsigned, GRAInterval *>> Cursors;
};

} // namespace

// ---------------------------------------------------------------------------
// Scratch registers

void VGPUGlobalRegAlloc::resetScratchCandidates() {
  for (BitVector &B : ScratchCandidates)
    B.set();
}

void VGPUGlobalRegAlloc::excludeBlockedRegisters(unsigned File) {
  ScratchCandidates[File].reset(RegState->getBlocked(File));
}

void VGPUGlobalRegAlloc::excludeFromScratch(unsigned Reg) {
  if (!Reg || isConstReg(Reg))
    return;
  excludeRegisterFromScratch(Reg);
}

void VGPUGlobalRegAlloc::excludeRegisterFromScratch(unsigned Reg) {
  forEachFilePlace(*RegState, Reg, [&](unsigned F, unsigned P) {
    ScratchCandidates[F].reset(P);
  });
}

bool VGPUGlobalRegAlloc::findScratchRegister(const BitVector &Cand,
                                             const TargetRegisterClass *RC,
                                             unsigned &Reg) const {
  int File = GRARegState::getFile(RC);
  if (File < 0)
    return false;
  for (unsigned P : Cand.set_bits()) {
    // Above the budget a scratch register would raise the footprint.
    if (File != 2 && !fitsBudgetWith(File, P))
      return false;
    unsigned R = GRARegState::getReg(File, P);
    if (RegState->getSinglePoolMode()) {
      SmallVector<unsigned, 8> O;
      RegState->getOverlaps(R, O);
      bool All = true;
      for (unsigned X : O) {
        unsigned F, Q;
        if (GRARegState::locate(X, F, Q) && !ScratchCandidates[F].test(Q))
          All = false;
      }
      if (!All)
        continue;
    }
    Reg = R;
    return true;
  }
  return false;
}

int VGPUGlobalRegAlloc::createSpillSlot(const TargetRegisterClass *RC) {
  return Evictor->createSlot(RC);
}

// ---------------------------------------------------------------------------
// Move sequencing

void VGPUGlobalRegAlloc::sequenceMoves(SmallVectorImpl<GRAMove> &Out,
                                       GRAMoveGraph &G) {
  bool Single = PreallocState == 2;
  for (GRAMove *M : G.moves()) {
    for (GRALocation *L : {M->From, M->To}) {
      if (L->IsSlot)
        continue;
      VGPU_ASSERT(L != M->To || L->WriteCount < 2,
                  "a register written by two moves");
      excludeFromScratch(L->Value);
    }
  }
  // The moves as they stood when a walk began (the walk removes them).
  SmallVector<GRAMove *, 16> List;
  for (;;) {
    bool Progress = true;
    while (Progress) {
      Progress = false;
      List.assign(G.moves().begin(), G.moves().end());
      for (GRAMove *M : List) {
        unsigned C = GRAMoveGraph::classifyMove(G, *M, *ST, Single);
        if (M->From == M->To && M->From->IsSlot) {
          G.removeMove(M);
          continue;
        }
        if (M->From == M->To && !(C & (0x2 | 0x8 | 0x20 | 0x80))) {
          G.removeMove(M);
          Progress = true;
          continue;
        }
        if (C & (0x10 | 0x20 | 0x40 | 0x80))
          continue;
        Out.push_back(*M);
        G.removeMove(M);
        Progress = true;
      }
    }
    if (G.empty())
      return;
    GRAMove *Pick = nullptr;
    for (GRAMove *M : G.moves()) {
      unsigned C = GRAMoveGraph::classifyMove(G, *M, *ST, Single);
      if (C & (0x4 | 0x8)) {
        Pick = M;
        break;
      }
    }
    VGPU_ASSERT(Pick && Pick->From != Pick->To, "a move cycle without a way out");
    const TargetRegisterClass *RC = physClass(Pick->From->Value);
    VGPU_ASSERT(RC == &VGPU::PredRCRegClass || RC == &VGPU::HalfRCRegClass ||
                    RC == &VGPU::FullRCRegClass,
                "a move cycle through a register of another class");
    unsigned Reg = 0;
    GRALocation *Tmp;
    int File = GRARegState::getFile(RC);
    if (findScratchRegister(ScratchCandidates[File], RC, Reg)) {
      Tmp = G.getLocation(false, Reg);
      excludeFromScratch(Reg);
    } else {
      Tmp = G.getLocation(true, createSpillSlot(RC));
      // The function may have its first slot here.
      keepFrameRegisters(/*AfterLoop=*/true);
    }
    GRALocation *Src = Pick->From;
    GRAMove *ToTmp = G.addMove(Src, Tmp);
    Out.push_back(*ToTmp);
    G.removeMove(ToTmp);
    List.assign(G.moves().begin(), G.moves().end());
    for (GRAMove *M : List)
      if (M->From == Src) {
        GRALocation *To = M->To;
        G.removeMove(M);
        G.addMove(Tmp, To);
      }
  }
}

void VGPUGlobalRegAlloc::emitMoves(ArrayRef<GRAMove> Seq, MachineBasicBlock &MBB,
                                   MachineBasicBlock::iterator At,
                                   bool AllowSlotToSlot, Register Carrier) {
  auto Carry = [&](MachineInstr *MI) {
    if (Carrier)
      Carriers.push_back({MI, Carrier});
  };
  for (const GRAMove &M : Seq) {
    GRALocation *S = M.From, *D = M.To;
    if (S->IsSlot && D->IsSlot) {
      VGPU_ASSERT(AllowSlotToSlot, "a slot-to-slot move inside a block");
      const TargetRegisterClass *RC = getSlotClass(S->Value);
      unsigned T = RC == &VGPU::HalfRCRegClass ? VGPU::HW_TREG16 : VGPU::HW_TREG32;
      Carry(loadFromSpillSlot(MBB, At, T, S->Value, RC));
      storeToSpillSlot(MBB, At, D->Value, T, RC);
    } else if (S->IsSlot) {
      Carry(loadFromSpillSlot(MBB, At, D->Value, S->Value));
    } else if (D->IsSlot) {
      storeToSpillSlot(MBB, At, D->Value, S->Value);
    } else if (S->Value != D->Value) {
      Carry(buildMoveBefore(MBB, At, Register(D->Value), Register(S->Value)));
    }
  }
}

// ---------------------------------------------------------------------------
// Edges

void GRAPieceEnds::build(ArrayRef<GRAInterval *> Intervals,
                         unsigned NumVirtRegs) {
  Ends.clear();
  for (GRAInterval *I : Intervals)
    if ((I->NextPiece || I->ChainHead) && I->hasSegments() &&
        I->head()->Reg.isVirtual())
      Ends.push_back({I->end(), I->head()->Reg.virtRegIndex()});
  llvm::sort(Ends);
  Marks.assign(NumVirtRegs, 0);
  Mark = 0;
}

bool GRAPieceEnds::markBetween(unsigned A, unsigned B) {
  auto It = std::lower_bound(Ends.begin(), Ends.end(),
                             std::make_pair(std::min(A, B), 0u));
  unsigned Hi = std::max(A, B);
  if (It == Ends.end() || It->first > Hi)
    return false;
  if (++Mark == 0) {
    std::fill(Marks.begin(), Marks.end(), 0);
    Mark = 1;
  }
  for (; It != Ends.end() && It->first <= Hi; ++It)
    if (It->second < Marks.size())
      Marks[It->second] = Mark;
  return true;
}

void VGPUGlobalRegAlloc::collectLiveInMoves(
    GRAMoveGraph &G, MachineBasicBlock *B, MachineBasicBlock *P,
    function_ref<ArrayRef<GRAInterval *>()> StartPieces,
    ArrayRef<unsigned> Marks, unsigned Mark) {
  const GRABlockInfo &BI = BlockInfo[B], &PI = BlockInfo[P];
  unsigned X = PI.EndIndex - 1;
  for (size_t K = 0, N = BI.LiveIn.size(); K != N; ++K) {
    Register R = BI.LiveIn[K];
    if (R.isVirtual() &&
        (R.virtRegIndex() >= Marks.size() || Marks[R.virtRegIndex()] != Mark))
      continue;
    // A value in one piece has the same place on both sides.
    GRAInterval *H = findInterval(R);
    if (H && !H->NextPiece) {
      VGPU_ASSERT(H->hasSegments() &&
                      H->end() >= std::max(PI.EndIndex - 1, BI.StartIndex),
                  "a live value without a piece at an edge");
      continue;
    }
    GRAInterval *A = pieceAt(H, X);
    GRAInterval *C = StartPieces()[K];
    VGPU_ASSERT(A && C, "a live value without a piece at an edge");
    if (A == C)
      continue;
    auto Loc = [&](GRAInterval *I) {
      if (I->PhysReg)
        return G.getLocation(false, I->PhysReg);
      VGPU_ASSERT(I->StackSlot != -1, "a piece without location");
      return G.getLocation(true, I->StackSlot);
    };
    GRALocation *From = Loc(A), *To = Loc(C);
    if (From != To)
      G.addMove(From, To);
  }
}

void VGPUGlobalRegAlloc::collectPHIMoves(
    GRAMoveGraph &G, SmallVectorImpl<std::pair<Register, MachineOperand>> &C,
    MachineBasicBlock *B, MachineBasicBlock *P) {
  const GRABlockInfo &BI = BlockInfo[B], &PI = BlockInfo[P];
  for (MachineInstr &PHI : B->phis()) {
    Register Res = PHI.getOperand(0).getReg();
    if (isNullReg(Res) || !Res.isVirtual())
      continue;
    GRAInterval *RI = pieceAt(Res, BI.StartIndex);
    if (!RI)
      continue;
    GRALocation *To = RI->PhysReg ? G.getLocation(false, RI->PhysReg)
                                  : G.getLocation(true, RI->StackSlot);
    for (unsigned K = 1; K + 1 < PHI.getNumOperands(); K += 2) {
      if (PHI.getOperand(K + 1).getMBB() != P)
        continue;
      const MachineOperand &MO = PHI.getOperand(K);
      if (!MO.isReg()) {
        C.push_back({Register(RI->PhysReg), MO});
        ConstSlots.push_back(RI->PhysReg ? -1 : RI->StackSlot);
        continue;
      }
      Register V = MO.getReg();
      if (isNullReg(V) || MO.isUndef() || !V)
        continue;
      GRALocation *From;
      if (V.isVirtual()) {
        VGPURegHint H = getHint(V);
        if (H.Kind == 2) {
          From = G.getLocation(false, VGPURegisterInfo::fromArchReg(H.Word).id());
        } else {
          GRAInterval *VI = pieceAt(V, PI.EndIndex - 1);
          if (!VI) {
            // A value without interval at the edge carries nothing.
            continue;
          }
          From = VI->PhysReg ? G.getLocation(false, VI->PhysReg)
                             : G.getLocation(true, VI->StackSlot);
        }
      } else {
        From = G.getLocation(false, V.id());
      }
      G.addMove(From, To);
    }
  }
}

namespace {
// The per-register tables of the edge walk, kept by the thread from one
// function to the next. A stamp entry counts only when it equals the stamp
// of the current block or edge, and the stamps never repeat, so the tables
// are filled once rather than per function. Passed holds per register 1 when
// excludeFromScratch passes it by (none or a constant register), 2 when not,
// 0 not asked yet: a fact of the register alone.
struct EdgeTables {
  unsigned Size = 0, BlockClock = 0, EdgeClock = 0;
  std::vector<unsigned> CarriedStamp, ExcludedStamp, MaskStamp;
  std::unique_ptr<unsigned[]> CarriedValue;
  std::vector<uint8_t> Passed;

  static EdgeTables &get(unsigned NumRegs) {
    static thread_local EdgeTables T;
    if (T.Size != NumRegs) {
      T.Size = NumRegs;
      T.BlockClock = T.EdgeClock = 0;
      T.CarriedStamp.assign(NumRegs, 0);
      T.ExcludedStamp.assign(NumRegs, 0);
      T.MaskStamp.assign(NumRegs, 0);
      T.CarriedValue.reset(new unsigned[NumRegs]);
      T.Passed.assign(NumRegs, 0);
    }
    return T;
  }
  unsigned nextBlock() {
    if (++BlockClock == 0) {
      std::fill(CarriedStamp.begin(), CarriedStamp.end(), 0u);
      std::fill(MaskStamp.begin(), MaskStamp.end(), 0u);
      BlockClock = 1;
    }
    return BlockClock;
  }
  unsigned nextEdge() {
    if (++EdgeClock == 0) {
      std::fill(ExcludedStamp.begin(), ExcludedStamp.end(), 0u);
      EdgeClock = 1;
    }
    return EdgeClock;
  }
};
} // namespace

void VGPUGlobalRegAlloc::resolveControlFlowEdges() {
  GRAMoveGraph G;
  SmallVector<std::pair<Register, MachineOperand>, 4> Consts;
  SmallVector<GRAInterval *, 0> Pieces;
  // Per physical register: the value it carries into the block being
  // resolved (CarriedStamp == Block), and whether it left the scratch
  // candidates already for the edge being resolved (ExcludedStamp == Edge).
  // A carried value is read only under its stamp, so its table is left
  // unfilled.
  unsigned NumRegs = TRI->getNumRegs();
  EdgeTables &Tables = EdgeTables::get(NumRegs);
  unsigned Edge = Tables.EdgeClock;
  std::vector<unsigned> &CarriedStamp = Tables.CarriedStamp,
                        &ExcludedStamp = Tables.ExcludedStamp;
  unsigned *CarriedValue = Tables.CarriedValue.get();
  std::vector<uint8_t> &Passed = Tables.Passed;
  auto ExcludeOnce = [&](unsigned Reg) {
    if (Reg < NumRegs) {
      if (ExcludedStamp[Reg] == Edge)
        return;
      ExcludedStamp[Reg] = Edge;
      if (!Passed[Reg])
        Passed[Reg] = !Reg || isConstReg(Reg) ? 1 : 2;
      if (Passed[Reg] == 2)
        excludeRegisterFromScratch(Reg);
      return;
    }
    excludeFromScratch(Reg);
  };
  // A block of several edges: what its live-in virtual registers' pieces at
  // its start take from the scratch candidates, by file, made once for the
  // block (MaskBlock == Block); Block also stamps the carried values, which
  // are the same for every edge into it.
  unsigned Block = Tables.BlockClock, MaskBlock = 0, CarriedBlock = 0;
  std::vector<unsigned> &MaskStamp = Tables.MaskStamp;
  BitVector StartMask[GRARegState::NumFiles];
  for (unsigned F = 0; F != GRARegState::NumFiles; ++F)
    StartMask[F].resize(ScratchCandidates[F].size());
  // The places in the live-in list of the physical registers.
  SmallVector<unsigned, 4> PhysLiveIns;
  auto MaskOut = [&](unsigned Reg) {
    forEachFilePlace(*RegState, Reg,
                     [&](unsigned F, unsigned P) { StartMask[F].set(P); });
  };
  // Only a value with a piece end between an edge's two points can need a
  // live-in move there.
  GRAPieceEnds PieceEnds;
  PieceEnds.build(Arena.Intervals, VRegTable.size());
  PieceCursors AtStarts(*this, VRegTable);
  for (MachineBasicBlock &B : *MF) {
    const GRABlockInfo &BI = BlockInfo[&B];
    Block = Tables.nextBlock();
    // The pieces of the live-in values at the block's start, the same for
    // every edge into it: asked for once, where an edge first needs them.
    bool HavePieces = false;
    auto StartPieces = [&]() -> ArrayRef<GRAInterval *> {
      if (!HavePieces) {
        Pieces.resize_for_overwrite(BI.LiveIn.size());
        GRAInterval **To = Pieces.data();
        for (Register R : BI.LiveIn)
          *To++ = AtStarts.at(R, BI.StartIndex);
        HavePieces = true;
      }
      return Pieces;
    };
    // Takes the start mask from the scratch candidates, made first when
    // this is the block's first edge to need it.
    auto ExcludeStartMask = [&] {
      if (MaskBlock != Block) {
        MaskBlock = Block;
        for (BitVector &M : StartMask)
          M.reset();
        PhysLiveIns.clear();
        ArrayRef<GRAInterval *> AtBlockStart = StartPieces();
        for (size_t K = 0, N = BI.LiveIn.size(); K != N; ++K) {
          if (!BI.LiveIn[K].isVirtual()) {
            PhysLiveIns.push_back(K);
            continue;
          }
          GRAInterval *I = AtBlockStart[K];
          unsigned Reg = I ? I->PhysReg : 0;
          VGPU_ASSERT(Reg < NumRegs, "a piece in no register of the target");
          if (!Reg || MaskStamp[Reg] == Block)
            continue;
          MaskStamp[Reg] = Block;
          if (!Passed[Reg])
            Passed[Reg] = isConstReg(Reg) ? 1 : 2;
          if (Passed[Reg] == 2)
            MaskOut(Reg);
        }
      }
      for (unsigned F = 0; F != GRARegState::NumFiles; ++F)
        ScratchCandidates[F].reset(StartMask[F]);
    };
    bool ManyEdges = B.pred_size() > 1;
    for (MachineInstr &PHI : B.phis()) {
      Register Res = PHI.getOperand(0).getReg();
      if (!Res.isVirtual())
        continue;
      if (GRAInterval *I = pieceAt(Res, BI.StartIndex))
        if (I->PhysReg && !B.isLiveIn(I->PhysReg))
          B.addLiveIn(I->PhysReg);
    }
    bool HasPHIs = !B.phis().empty();
    SmallVector<MachineBasicBlock *, 4> Preds(B.predecessors());
    for (MachineBasicBlock *P : Preds) {
      resetScratchCandidates();
      for (unsigned F = 0; F != GRARegState::NumFiles; ++F)
        excludeBlockedRegisters(F);
      G.clear();
      Consts.clear();
      ConstSlots.clear();
      auto LastIt = P->getLastNonDebugInstr();
      unsigned T = LastIt == P->end() ? 0 : LastIt->getOpcode();
      bool Multi =
          P->succ_size() > 1 && T != VGPU::GETONE && T != VGPU::GETLAST;
      bool PHIJoin = HasPHIs && B.pred_size() > 1;
      bool Single = P->succ_size() == 1 && B.pred_size() == 1;
      VGPU_ASSERT(!(Multi && PHIJoin), "a critical edge into a PHI block");
      bool Marked =
          PieceEnds.markBetween(BlockInfo[P].EndIndex - 1, BI.StartIndex);
      if (Marked)
        collectLiveInMoves(G, &B, P, StartPieces, PieceEnds.marks(),
                           PieceEnds.mark());
      if (HasPHIs)
        collectPHIMoves(G, Consts, &B, P);
      if (G.empty() && Consts.empty())
        continue;
      Edge = Tables.nextEdge();
      bool AtStart = Multi || Single;
      MachineBasicBlock &InsB = AtStart ? B : *P;
      MachineBasicBlock::iterator At =
          AtStart ? B.getFirstNonPHI() : P->getFirstTerminator();
      if (AtStart && ManyEdges) {
        ExcludeStartMask();
        ArrayRef<GRAInterval *> AtBlockStart = StartPieces();
        for (unsigned K : PhysLiveIns)
          if (GRAInterval *I = AtBlockStart[K])
            ExcludeOnce(I->PhysReg);
      } else if (AtStart) {
        for (GRAInterval *I : StartPieces())
          if (I)
            ExcludeOnce(I->PhysReg);
      } else {
        const GRABlockInfo &PI = BlockInfo[P];
        unsigned X = PI.EndIndex - 1;
        for (MachineBasicBlock *S : P->successors()) {
          if (S != &B) {
            for (Register R : BlockInfo[S].LiveIn)
              if (GRAInterval *I = pieceAt(R, X))
                ExcludeOnce(I->PhysReg);
            continue;
          }
          // A live-in value reaches both ends of the edge: its piece at
          // P's end is the one at B's start unless it was marked.
          if (!Marked && ManyEdges) {
            ExcludeStartMask();
            for (unsigned K : PhysLiveIns)
              if (GRAInterval *I = pieceAt(BI.LiveIn[K], X))
                ExcludeOnce(I->PhysReg);
            continue;
          }
          ArrayRef<GRAInterval *> AtBlockStart = StartPieces();
          ArrayRef<unsigned> Marks = PieceEnds.marks();
          for (size_t K = 0, N = BI.LiveIn.size(); K != N; ++K) {
            Register R = BI.LiveIn[K];
            bool Own = !R.isVirtual() ||
                       (Marked && R.virtRegIndex() < Marks.size() &&
                        Marks[R.virtRegIndex()] == PieceEnds.mark());
            if (GRAInterval *I = Own ? pieceAt(R, X) : AtBlockStart[K])
              ExcludeOnce(I->PhysReg);
          }
        }
      }
      // The carried value of each destination register, for the check.
      auto SetCarried = [&](unsigned Reg, Register V) {
        VGPU_ASSERT(Reg < NumRegs, "a carried value in no register");
        CarriedStamp[Reg] = Block;
        CarriedValue[Reg] = V.id();
      };
      auto IsCarried = [&](unsigned Reg) {
        return Reg < NumRegs && CarriedStamp[Reg] == Block;
      };
      auto CarriedBy = [&](unsigned Reg) {
        return IsCarried(Reg) ? Register(CarriedValue[Reg]) : Register();
      };
      if (CarriedBlock != Block) {
        CarriedBlock = Block;
        for (MachineInstr &PHI : B.phis())
          if (PHI.getOperand(0).getReg().isVirtual())
            if (GRAInterval *I =
                    pieceAt(PHI.getOperand(0).getReg(), BI.StartIndex))
              if (I->PhysReg)
                SetCarried(I->PhysReg, PHI.getOperand(0).getReg());
        ArrayRef<GRAInterval *> AtBlockStart = StartPieces();
        for (size_t K = 0, N = BI.LiveIn.size(); K != N; ++K)
          if (GRAInterval *I = AtBlockStart[K])
            if (I->PhysReg)
              SetCarried(I->PhysReg, BI.LiveIn[K]);
      }
      SmallVector<GRAMove, 8> Seq;
      sequenceMoves(Seq, G);
      // A slot the sequence writes breaks a cycle: its reload gives the
      // value stored there (a PHI's incoming one), not the carried result.
      SmallPtrSet<const GRALocation *, 2> CycleSlots;
      for (const GRAMove &M : Seq) {
        Register C;
        if (M.To->IsSlot)
          CycleSlots.insert(M.To);
        if (!M.To->IsSlot && !CycleSlots.count(M.From)) {
          if (IsCarried(M.To->Value))
            C = CarriedValue[M.To->Value];
          else
            for (const GRAMove &N : Seq)
              if (N.From == M.To && !N.To->IsSlot && IsCarried(N.To->Value))
                C = CarriedValue[N.To->Value];
        }
        emitMoves(ArrayRef<GRAMove>(&M, 1), InsB, At, !AtStart, C);
        ++MoveCounts[0];
      }
      for (unsigned K = Consts.size(); K--;) {
        auto &[R, MO] = Consts[K];
        int Slot = ConstSlots[K];
        if (!R && Slot < 0)
          continue;
        // A result in a slot takes the constant through the temporary of
        // its precision and a store.
        const TargetRegisterClass *RC = R ? physClass(R) : getSlotClass(Slot);
        bool Full = RC == &VGPU::FullRCRegClass || RC == &VGPU::UGPRCRegClass;
        unsigned Dst = R ? unsigned(R)
                         : Full ? unsigned(VGPU::HW_TREG32) : unsigned(VGPU::HW_TREG16);
        unsigned Opc;
        if (MO.isReg())
          Opc = Full ? VGPU::FMOVrr : VGPU::HFMOVrr;
        else
          Opc = Full ? VGPU::FMOVri : VGPU::HFMOVri;
        VGPU_ASSERT(MO.isReg() || MO.isImm() || MO.isFPImm(),
                    "a PHI operand of another kind");
        DebugLoc DL = At != InsB.end() ? At->getDebugLoc() : DebugLoc();
        MachineInstr *MI =
            BuildMI(InsB, At, DL, TII->get(Opc), Dst).add(MO).addImm(1);
        Carriers.push_back({MI, R ? CarriedBy(R) : Register()});
        if (!R)
          storeToSpillSlot(InsB, At, Slot, Dst, RC);
        ++MoveCounts[2];
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Rewrite

void VGPUGlobalRegAlloc::collectSplitMoves(GRAInterval &Head,
                                           std::vector<SplitMove> &Out) {
  if (getHint(Head.Reg).Kind == 10)
    return;
  for (GRAInterval *A = &Head; A && A->NextPiece; A = A->NextPiece) {
    GRAInterval *B = A->NextPiece;
    if (!A->hasSegments() || !B->hasSegments() || A->end() != B->start())
      continue;
    bool Differ = A->PhysReg != B->PhysReg;
    if (!Differ)
      continue;
    unsigned X = A->end();
    VGPU_ASSERT(X & 1, "split pieces meeting at an even index");
    Out.push_back({X, A, B});
  }
}

void VGPUGlobalRegAlloc::emitSplitMoves(unsigned X, ArrayRef<SplitMove> Moves,
                                        GRAMoveGraph &G) {
  VGPU_ASSERT(X & 1, "split moves at an even index");
  MachineInstr *P = getInstrAt(X - 1), *N = getInstrAt(X + 1);
  VGPU_ASSERT(P && N, "split moves without their neighbours");
  if (P->isPHI() && !N->isPHI()) {
    MachineBasicBlock::iterator It = P->getParent()->getFirstNonPHI();
    P = &*std::prev(It);
  }
  VGPU_ASSERT(P->getParent() == N->getParent(),
              "split moves between two blocks");
  MachineBasicBlock &MBB = *P->getParent();
  MachineBasicBlock::iterator At = std::next(P->getIterator());
  while (At != MBB.end() && At->isBundledWithPred())
    ++At;
  G.clear();
  bool Files[GRARegState::NumFiles] = {};
  // The value each destination register takes, the last one set winning.
  SmallVector<std::pair<unsigned, Register>, 4> Carried;
  auto carriedEntry = [&](unsigned Reg) {
    return llvm::find_if(Carried, [&](const std::pair<unsigned, Register> &C) {
      return C.first == Reg;
    });
  };
  for (const SplitMove &S : Moves) {
    GRAInterval *A = S.From, *B = S.To;
    // The instruction after the split writes the register without reading
    // it: nothing needs to be carried.
    if (A->Reg.isVirtual() && N->definesRegister(A->Reg, nullptr) &&
        !N->readsRegister(A->Reg, nullptr))
      continue;
    auto Loc = [&](GRAInterval *I) {
      if (I->PhysReg)
        return G.getLocation(false, I->PhysReg);
      VGPU_ASSERT(I->StackSlot != -1, "a piece without location");
      return G.getLocation(true, I->StackSlot);
    };
    G.addMove(Loc(A), Loc(B));
    if (B->PhysReg) {
      auto It = carriedEntry(B->PhysReg);
      if (It != Carried.end())
        It->second = B->Reg;
      else
        Carried.push_back({B->PhysReg, B->Reg});
    }
    int F = getFile(A->Reg);
    if (F >= 0)
      Files[F] = true;
  }
  for (unsigned F = 0; F != GRARegState::NumFiles; ++F) {
    if (!Files[F])
      continue;
    ScratchCandidates[F].reset();
    if (FileScratch[F]) {
      unsigned FF, Q;
      if (GRARegState::locate(FileScratch[F], FF, Q))
        ScratchCandidates[FF].set(Q);
    }
  }
  SmallVector<GRAMove, 8> Seq;
  sequenceMoves(Seq, G);
  for (const GRAMove &M : Seq) {
    Register C;
    if (!M.To->IsSlot) {
      auto It = carriedEntry(unsigned(M.To->Value));
      if (It != Carried.end())
        C = It->second;
    }
    emitMoves(ArrayRef<GRAMove>(&M, 1), MBB, At, false, C);
    ++MoveCounts[1];
  }
}

void VGPUGlobalRegAlloc::rewriteVirtualRegisters() {
  KeptLiveIns.clear();
  KeptLiveInRuns.clear();
  if (!MRI->getNumVirtRegs())
    return;
  // The split moves by point; at one point in the order of the registers.
  std::vector<SplitMove> SplitMoves;
  for (unsigned K = 0; K != VRegTable.size(); ++K)
    if (GRAInterval *H = VRegTable[K])
      if (!H->ChainHead && H->NextPiece)
        collectSplitMoves(*H, SplitMoves);
  llvm::stable_sort(SplitMoves, [](const SplitMove &L, const SplitMove &R) {
    return L.At < R.At;
  });
  VGPUAllocRecord *Rec = allocRecordEnabled() ? &getAllocRecord(*MF) : nullptr;
  {
    GRAMoveGraph G;
    for (size_t K = 0, N = SplitMoves.size(); K != N;) {
      size_t E = K + 1;
      while (E != N && SplitMoves[E].At == SplitMoves[K].At)
        ++E;
      emitSplitMoves(SplitMoves[K].At,
                     ArrayRef<SplitMove>(SplitMoves).slice(K, E - K), G);
      K = E;
    }
  }
  std::vector<MachineBasicBlock::RegisterMaskPair> SpareLiveIns;
  SmallVector<unsigned, 32> Stated;
  // The live-in pieces, block by block, and the operands' pieces.
  PieceCursors LiveInPieces(*this, VRegTable), OperandPieces(*this, VRegTable);
  // At most one kept register an entry or a value.
  size_t MostLiveIns = 0;
  for (MachineBasicBlock &B : *MF)
    MostLiveIns += B.getLiveIns().size() + BlockInfo[&B].LiveIn.size();
  KeptLiveIns.reserve(MostLiveIns);
  KeptLiveInRuns.assign(MF->getNumBlockIDs(), {~0u, ~0u});
  for (MachineBasicBlock &B : *MF) {
    const GRABlockInfo &BI = BlockInfo[&B];
    // The block's numbered instructions come in the order of their slots,
    // the first one after the PHIs' slot: the next slot answers for them,
    // the map for the instructions added since.
    size_t Slot = BI.StartIndex / 2 + 1;
    for (MachineInstr &MI : B) {
      if (MI.isBundledWithPred() || MI.isPHI())
        continue;
      bool Numbered;
      unsigned I = 0;
      if (Slot < IndexTable.size() && IndexTable[Slot] == &MI) {
        Numbered = true;
        I = Slot++ * 2;
      } else {
        auto It = InstrIndex.find(&MI);
        Numbered = It != InstrIndex.end();
        if (Numbered) {
          I = It->second;
          Slot = I / 2 + 1;
        }
      }
      for (unsigned K = 0; K != MI.getNumOperands(); ++K) {
        MachineOperand &MO = MI.getOperand(K);
        if (!MO.isReg() || !MO.getReg().isVirtual())
          continue;
        Register R = MO.getReg();
        if (MO.isDebug()) {
          MO.setReg(Register());
          continue;
        }
        VGPURegHint H = getHint(R);
        unsigned P = 0;
        if (H.Kind == 2 && H.Word) {
          P = VGPURegisterInfo::fromArchReg(H.Word).id();
        } else {
          VGPU_ASSERT(Numbered, "a virtual register outside the numbering");
          VGPU_ASSERT(!(I & 1), "an odd index at the rewrite");
          GRAInterval *Piece = OperandPieces.at(R, I);
          VGPU_ASSERT(Piece && Piece->PhysReg,
                      "a virtual register without its register");
          P = Piece->PhysReg;
        }
        if (Rec)
          Rec->Operands.push_back({&MI, K, R});
        MO.setReg(P);
      }
    }
    // Live-ins. isLiveIn reads the first entry of a register: 1 when it
    // has lanes, 2 when it has none; kept per register here rather than
    // searched for every value. The list is written back sorted by register
    // with the lanes of each register merged, as sortUniqueLiveIns leaves
    // it. A register is in Stated once, its bit in LiveInOrder set; one the
    // pieces alone bring (no state) takes every lane.
    if (LiveInState.size() < TRI->getNumRegs()) {
      LiveInState.resize(TRI->getNumRegs(), 0);
      LiveInLanes.reset(new LaneBitmask::Type[TRI->getNumRegs()]);
      LiveInOrder.resize((TRI->getNumRegs() + 63) / 64, 0);
    }
    uint64_t *Listed = LiveInOrder.data();
    // At most one register an entry or a value, written in place.
    Stated.resize_for_overwrite(B.getLiveIns().size() + BI.LiveIn.size());
    unsigned *To = Stated.data();
    for (const MachineBasicBlock::RegisterMaskPair &E : B.liveins()) {
      uint64_t &W = Listed[E.PhysReg / 64], Bit = uint64_t(1) << (E.PhysReg % 64);
      if (!(W & Bit)) {
        W |= Bit;
        LiveInState[E.PhysReg] = E.LaneMask.any() ? 1 : 2;
        LiveInLanes[E.PhysReg] = E.LaneMask.getAsInteger();
        *To++ = E.PhysReg;
      } else {
        LiveInLanes[E.PhysReg] |= E.LaneMask.getAsInteger();
      }
    }
    unsigned X = BI.StartIndex;
    if (B.pred_size() <= 1)
      X = B.pred_empty() ? 0 : BlockInfo[*B.pred_begin()].EndIndex - 1;
    for (Register R : BI.LiveIn) {
      GRAInterval *Piece = LiveInPieces.at(R, X);
      unsigned P = Piece ? Piece->PhysReg : 0;
      if (!P)
        continue;
      uint64_t &W = Listed[P / 64], Bit = uint64_t(1) << (P % 64);
      if (!(W & Bit)) {
        W |= Bit;
        *To++ = P;
      } else if (LiveInState[P] == 2) {
        // An entry without lanes takes them all.
        LiveInState[P] = 1;
        LiveInLanes[P] = LaneBitmask::getAll().getAsInteger();
      }
    }
    Stated.truncate(To - Stated.data());
    // A long list is put in order by its bits, scanned from its lowest
    // register to its highest.
    if (Stated.size() > 32) {
      unsigned Lo = Stated.front(), Hi = Lo;
      for (unsigned Reg : Stated) {
        Lo = std::min(Lo, Reg);
        Hi = std::max(Hi, Reg);
      }
      Stated.clear();
      for (unsigned W = Lo / 64; W <= Hi / 64; ++W) {
        for (uint64_t Bits = Listed[W]; Bits; Bits &= Bits - 1)
          Stated.push_back(W * 64 + llvm::countr_zero(Bits));
        Listed[W] = 0;
      }
    } else {
      std::sort(Stated.begin(), Stated.end());
      for (unsigned Reg : Stated)
        Listed[Reg / 64] = 0;
    }
    // The new list goes into an empty vector of its size; the old list's
    // storage is kept for the next block.
    SpareLiveIns.clear();
    SpareLiveIns.reserve(Stated.size());
    B.clearLiveIns(SpareLiveIns);
    KeptLiveInRuns[B.getNumber()] = {
        unsigned(KeptLiveIns.size()),
        unsigned(KeptLiveIns.size() + Stated.size())};
    for (unsigned Reg : Stated) {
      B.addLiveIn(MCRegister(Reg),
                  LiveInState[Reg] ? LaneBitmask(LiveInLanes[Reg])
                                   : LaneBitmask::getAll());
      LiveInState[Reg] = 0;
      KeptLiveIns.push_back(Reg);
    }
    for (auto It = B.begin(); It != B.end() && It->isPHI();) {
      MachineInstr &PHI = *It++;
      Register Res = PHI.getOperand(0).getReg();
      GRAInterval *Piece = Res.isVirtual() ? pieceAt(Res, BI.StartIndex) : nullptr;
      if (Rec && Piece && (Piece->PhysReg || Piece->StackSlot != -1)) {
        unsigned Where = Piece->PhysReg;
        if (!Where) {
          LMSpillRecord *LM = LMSpilling ? getLMSpillInfo(*MF, false) : nullptr;
          Where = allocRecordSlotKey(LM && LM->Enabled &&
                                         getSlotClass(Piece->StackSlot) !=
                                             &VGPU::PredRCRegClass,
                                     Piece->StackSlot);
        }
        VGPUAllocRecord::Entry E{&B, Where, Res, {}};
        for (unsigned K = 1; K + 1 < PHI.getNumOperands(); K += 2)
          if (PHI.getOperand(K).isReg())
            E.Incoming.push_back(
                {PHI.getOperand(K + 1).getMBB(), PHI.getOperand(K).getReg()});
        Rec->Entries.push_back(std::move(E));
      }
      PHI.eraseFromParent();
    }
  }
  if (Rec) {
    for (auto &C : Carriers)
      Rec->Carriers.push_back(C);
    std::copy(std::begin(HighWaterMark), std::end(HighWaterMark), Rec->HighWater);
    Rec->Budget = Budget;
    Rec->SinglePool = PreallocState == 2;
  }
}

void VGPUGlobalRegAlloc::releaseFunctionState() {
  RegState->reset();
  HintMF = nullptr;
  BudgetKeySet = false;
  MergeFingers.clear();
  MainList.clear();
  VectorRunList.clear();
  FixedList.clear();
  Kind5List.clear();
  Kind4List.clear();
  FollowerList.clear();
  AliasList.clear();
  WorkQueue.clear();
  Order.clear();
  LoopRecords.clear();
  LoopRecordIndex.clear();
  BlockInfo.clear();
  InstrIndex.clear();
  IndexTable.clear();
  VRegTable.clear();
  PhysTable.clear();
  LiveMarks = std::vector<unsigned>();
  SeenStamps = std::vector<unsigned>();
  SeenStamp = 0;
  Carriers.clear();
  RematMap.clear();
  Arena.reset();
}

// ---------------------------------------------------------------------------
// Branch clean-up

bool VGPUGlobalRegAlloc::threadJumpBlocks(MachineBasicBlock &B) {
  // One instruction, a jump (size() would count the whole list).
  if (B.empty() || std::next(B.instr_begin()) != B.instr_end() ||
      B.front().getOpcode() != VGPU::JUMP)
    return false;
  MachineInstr &J = B.front();
  MachineBasicBlock *T = J.getOperand(0).getMBB();
  if (B.isPredecessor(&B) || T == &B)
    return false;
  bool Changed = false;
  SmallVector<MachineBasicBlock *, 4> Preds(B.predecessors());
  for (MachineBasicBlock *P : Preds) {
    MachineBasicBlock *TBB = nullptr, *FBB = nullptr;
    SmallVector<MachineOperand, 4> Cond;
    if (TII->analyzeBranch(*P, TBB, FBB, Cond, false))
      continue;
    DebugLoc DL = J.getDebugLoc();
    if (P->isSuccessor(T)) {
      VGPU_ASSERT(P->succ_size() == 2 && TBB,
                  "a block reaching a jump's target in another way");
      TII->removeBranch(*P);
      TII->insertBranch(*P, T, nullptr, {}, DL);
      P->removeSuccessor(&B);
      continue;
    }
    if (TBB && FBB) {
      TII->removeBranch(*P);
      TII->insertBranch(*P, TBB == &B ? T : TBB, FBB == &B ? T : FBB, Cond, DL);
    } else if (TBB) {
      TII->removeBranch(*P);
      if (TBB == &B)
        TII->insertBranch(*P, T, nullptr, Cond, DL);
      else
        TII->insertBranch(*P, TBB, T, Cond, DL);
    } else {
      VGPU_ASSERT(!FBB, "a false target without a true one");
      TII->insertBranch(*P, T, nullptr, {}, DL);
    }
    P->replaceSuccessor(&B, T);
    if (VGPUAllocRecord *Rec = findAllocRecord(*MF))
      for (VGPUAllocRecord::Entry &E : Rec->Entries)
        if (E.MBB == T)
          for (unsigned K = 0, N = E.Incoming.size(); K != N; ++K)
            if (E.Incoming[K].first == &B)
              E.Incoming.push_back({P, E.Incoming[K].second});
    Changed = true;
  }
  return Changed;
}

bool VGPUGlobalRegAlloc::removeFallThroughBranches(MachineBasicBlock &B) {
  auto NextIt = std::next(B.getIterator());
  MachineBasicBlock *N = NextIt == MF->end() ? nullptr : &*NextIt;
  MachineBasicBlock *TBB = nullptr, *FBB = nullptr;
  SmallVector<MachineOperand, 4> Cond;
  if (!N || TII->analyzeBranch(B, TBB, FBB, Cond, false))
    return false;
  DebugLoc DL = B.getFirstTerminator() != B.end()
                    ? B.getFirstTerminator()->getDebugLoc()
                    : DebugLoc();
  if (TBB && FBB == N) {
    TII->removeBranch(B);
    TII->insertBranch(B, TBB, nullptr, Cond, DL);
    return true;
  }
  if (TBB == N && FBB) {
    SmallVector<MachineOperand, 4> Rev(Cond);
    if (TII->reverseBranchCondition(Rev))
      return false;
    TII->removeBranch(B);
    TII->insertBranch(B, FBB, nullptr, Rev, DL);
    return true;
  }
  if (TBB == N && !FBB && Cond.empty()) {
    TII->removeBranch(B);
    return true;
  }
  return false;
}
