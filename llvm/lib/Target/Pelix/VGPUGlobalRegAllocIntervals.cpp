//===- VGPUGlobalRegAllocIntervals.cpp - Block order and live intervals --===//
//
// Critical edges split, the linear block order (deepest loop first among
// the ready blocks), instruction numbering with folded copies, liveness
// block by block backwards with loop extension, and the PHI phases.
//
//===----------------------------------------------------------------------===//

#include "VGPUInstrQueries.h"
#include "VGPUGlobalRegAlloc.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/ADT/DenseSet.h"
#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineLoopInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>

using namespace llvm;

namespace {

// Opcodes whose untied sources must not share a register with the result; computeBlockLiveness
// lets those sources live one index longer.
bool isMSAD(unsigned Opc) {
  return Opc == VGPU::MSADir || Opc == VGPU::MSADri || Opc == VGPU::MSADrr;
}

// Hint kinds that tie a register to a place in a vector run. Copies into such registers are not
// folded, and no copy hint is set on or towards them, since their register follows from the run.
bool isVectorKind(unsigned K) { return K == 1 || K == 3 || K == 4 || K == 5; }

// Returns null for a block that is empty or holds debug instructions alone, so callers test the
// result before reading an opcode or a debug location.
MachineInstr *lastNonDebug(MachineBasicBlock &MBB) {
  auto It = MBB.getLastNonDebugInstr();
  return It == MBB.end() ? nullptr : &*It;
}

// The vector facts of one register operand.
struct VectorOperandInfo {
  // IsIndexed implies IsVector. Kind, First and Last are also filled in for a register of a vector
  // hint that this instruction does not use as a vector, so test IsVector before relying on the
  // range.
  bool IsVector = false;
  bool IsIndexed = false;
  unsigned Kind = 0;
  // Virtual register ids of the vector's first and last member, both inclusive; the width is Last
  // - First + 1.
  unsigned First = 0, Last = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// Critical edges and block order

void VGPUGlobalRegAlloc::splitEdge(MachineBasicBlock *B, MachineBasicBlock *S) {
  // The block B reaches by falling through, if any. It has to be found before N goes in, because N
  // takes the place right behind B and would catch that fall-through.
  MachineBasicBlock *Fall = nullptr;
  MachineInstr *Last = lastNonDebug(*B);
  auto LayoutNext = std::next(B->getIterator());
  if ((!Last || Last->getOpcode() != VGPU::JUMP) && LayoutNext != MF->end() &&
      B->isSuccessor(&*LayoutNext))
    Fall = &*LayoutNext;
  MachineBasicBlock *N = MF->CreateMachineBasicBlock(B->getBasicBlock());
  MF->insert(LayoutNext, N);
  B->ReplaceUsesOfBlockWith(S, N);
  DebugLoc DL = Last ? Last->getDebugLoc() : DebugLoc();
  // B's fall-through went to a block other than S and would now run into N, so it becomes an
  // explicit JUMP. When it went to S itself, falling into N is just what the split wants.
  if (Fall && Fall != S)
    BuildMI(*B, B->end(), DL, TII->get(VGPU::JUMP)).addMBB(Fall).addImm(1);
  N->addSuccessor(S);
  // N falls through where S is next in the layout and needs a JUMP otherwise, including when N is
  // the function's last block.
  if (std::next(N->getIterator()) == MF->end() ||
      &*std::next(N->getIterator()) != S)
    BuildMI(*N, N->end(), DL, TII->get(VGPU::JUMP)).addMBB(S).addImm(1);
  // PHI operands after the result come in pairs of value and block, so the blocks sit at operands
  // 2, 4, 6 and so on. The value stays; it now arrives from N instead of B.
  for (MachineInstr &PHI : S->phis())
    for (unsigned K = 2; K < PHI.getNumOperands(); K += 2)
      if (PHI.getOperand(K).getMBB() == B)
        PHI.getOperand(K).setMBB(N);
  if (DomTree && DomTree->getNode(B)) {
    DomTree->addNewBlock(N, B);
    // N's sole predecessor is B, so B dominates it. N in turn becomes S's immediate dominator only
    // if every other way into S comes from a block S already dominates, as with the back edges of
    // a loop headed by S. Predecessors without a tree node do not count.
    bool Dominates = true;
    for (MachineBasicBlock *P : S->predecessors())
      if (P != N && DomTree->getNode(P) && !DomTree->dominates(S, P))
        Dominates = false;
    if (Dominates && DomTree->getNode(S))
      DomTree->changeImmediateDominator(S, N);
  }
  if (Loops) {
    MachineLoop *L = Loops->getLoopFor(B), *D = Loops->getLoopFor(S);
    // N belongs to the innermost loop that holds both ends of the edge. On a loop exit that is the
    // outer loop, on a loop entry the loop entered from; between two separate loops it is the
    // parent of the target's loop. If either end is outside all loops, N is in none.
    MachineLoop *Into = nullptr;
    if (L && D) {
      if (L == D || L->contains(D))
        Into = L;
      else if (D->contains(L))
        Into = D;
      else
        Into = D->getParentLoop();
    }
    if (Into)
      Into->addBasicBlockToLoop(N, *Loops);
  }
}

void VGPUGlobalRegAlloc::splitCriticalEdges() {
  // The iterator moves on before the block is worked on, since the block may be erased. Blocks
  // inserted by splitEdge land behind B and ahead of the iterator's block, so they are not
  // visited; they have one successor and need no split.
  for (auto It = MF->begin(); It != MF->end();) {
    MachineBasicBlock *B = &*It++;
    // An unreachable block other than the entry is deleted. Its successor edges go first, so a
    // later block that loses its last predecessor this way is deleted in turn when the walk gets
    // there.
    if (B->pred_empty() && B != &MF->front()) {
      while (!B->succ_empty())
        B->removeSuccessor(std::prev(B->succ_end()));
      if (Loops)
        Loops->removeBlock(B);
      B->eraseFromParent();
      continue;
    }
    if (B->succ_size() == 1)
      continue;
    // The edges out of a block ending in GETLAST or GETONE stay as they are, even when they are
    // critical.
    MachineInstr *Last = lastNonDebug(*B);
    if (Last && (Last->getOpcode() == VGPU::GETLAST ||
                 Last->getOpcode() == VGPU::GETONE))
      continue;
    // A copy, because splitEdge rewrites B's successor list while this loop runs. Only an edge to
    // a block with several predecessors is critical here, as B is already known not to have
    // exactly one successor.
    SmallVector<MachineBasicBlock *, 4> Succs(B->successors());
    for (MachineBasicBlock *S : Succs)
      if (S->pred_size() != 1)
        splitEdge(B, S);
  }
}

namespace {

// The ready heap: deepest loop first, earlier push first among equals.
struct ReadyHeap {
  // A binary heap in an array: the children of entry K are at 2K+1 and 2K+2, and no child is
  // deeper in the loop nest than its parent.
  SmallVector<std::pair<MachineBasicBlock *, unsigned>, 16> H;
  void push(MachineBasicBlock *B, unsigned Depth) {
    H.push_back({B, Depth});
    unsigned K = H.size() - 1;
    while (K) {
      unsigned P = (K - 1) / 2;
      // The strict comparison stops a new entry below a parent of equal depth.
      if (!(H[P].second < H[K].second))
        break;
      std::swap(H[P], H[K]);
      K = P;
    }
  }
  // The heap must not be empty. The last entry is moved to the root and sinks while the deeper of
  // its children is at least as deep as itself; taking out the only entry leaves nothing to sink.
  MachineBasicBlock *pop() {
    auto Top = H.front();
    H.front() = H.back();
    H.pop_back();
    unsigned N = H.size(), K = 0;
    if (N) {
      auto X = H[0];
      for (;;) {
        unsigned C = 2 * K + 1;
        if (C >= N)
          break;
        if (C + 1 < N && H[C + 1].second > H[C].second)
          ++C;
        // Only a strictly shallower child ends the descent, so the entry taken from the back also
        // sinks below children of its own depth.
        if (H[C].second < X.second)
          break;
        H[K] = H[C];
        K = C;
      }
      H[K] = X;
    }
    return Top.first;
  }
  bool empty() const { return H.empty(); }
};

} // namespace

// Null for a block that heads no placed loop. The pointer goes into LoopRecords itself, so a
// record must be looked up again after one is appended.
GRALoopRecord *VGPUGlobalRegAlloc::findLoopRecord(const MachineBasicBlock *Header) {
  auto It = LoopRecordIndex.find(Header);
  return It == LoopRecordIndex.end() ? nullptr : &LoopRecords[It->second];
}

// Builds Order as a topological order of the blocks with loop back edges left out: a block becomes
// ready once its last forward predecessor is placed, and the heap picks the deepest ready one.
// This tends to keep loop bodies together, and with them the index ranges of values used there.
// Each loop also gets a record with its header and the last block its values must reach.
void VGPUGlobalRegAlloc::computeBlockOrder() {
  Order.clear();
  LoopRecords.clear();
  LoopRecordIndex.clear();
  DenseMap<MachineBasicBlock *, int> Pending;
  DenseMap<MachineLoop *, SmallVector<MachineBasicBlock *, 4>> Latches;
  ReadyHeap Ready;
  auto Depth = [&](MachineBasicBlock *B) {
    return Loops ? Loops->getLoopDepth(B) : 0u;
  };
  for (MachineBasicBlock &B : *MF) {
    if (B.pred_empty())
      Ready.push(&B, Depth(&B));
    MachineLoop *L = Loops ? Loops->getLoopFor(&B) : nullptr;
    int Count = 0;
    bool Header = L && L->getHeader() == &B;
    for (MachineBasicBlock *P : B.predecessors()) {
      // A back edge is remembered as a latch and not counted, or the header would wait for its own
      // loop. For a header with one entry edge and one latch, the count is 1, and it is ready as
      // soon as the entering block is placed. The successor loop below must skip exactly the same
      // edges, or the counts would not come out at zero.
      if (Header && Loops->getLoopFor(P) == L) {
        Latches[L].push_back(P);
        continue;
      }
      ++Count;
    }
    Pending[&B] = Count;
  }
  MaxLoopDepth = 0;
  while (!Ready.empty()) {
    MachineBasicBlock *B = Ready.pop();
    MachineLoop *LB = Loops ? Loops->getLoopFor(B) : nullptr;
    if (!Order.empty() && Loops) {
      MachineBasicBlock *P = Order.back();
      MachineLoop *Lp = Loops->getLoopFor(P);
      // The order has moved out of the previous block's innermost loop, either into a loop nested
      // in it or out of it altogether. Walking up from the new block's loop tells which.
      if (Lp && Lp != LB) {
        GRALoopRecord *R = findLoopRecord(Lp->getHeader());
        VGPU_ASSERT(R, "no record of a placed loop");
        MachineLoop *W = LB;
        while (W && W != Lp)
          W = W->getParentLoop();
        // Still inside Lp: its end is open again. Left: P is its last block so far, and a later
        // return to the loop followed by another exit overwrites it.
        R->LastBlock = W ? nullptr : P;
      }
    }
    Order.push_back(B);
    if (LB && LB->getHeader() == B) {
      if (GRALoopRecord *R = findLoopRecord(B)) {
        R->Loop = LB;
        R->Header = B;
      } else {
        // LastBlock starts out null and is settled either by a later exit from the loop or by the
        // latch search at the end.
        LoopRecordIndex[B] = LoopRecords.size();
        LoopRecords.push_back({LB, B, nullptr});
      }
      MaxLoopDepth = std::max(MaxLoopDepth, LB->getLoopDepth());
    }
    for (MachineBasicBlock *S : B->successors()) {
      // The back edge to B's own header was not counted above, so it is not taken off here.
      if (LB && S == LB->getHeader())
        continue;
      int &C = Pending[S];
      VGPU_ASSERT(C > 0, "a block's pending predecessors fell below zero");
      if (--C == 0)
        Ready.push(S, Depth(S));
    }
  }
  // A loop entered from inside a nested loop never becomes ready.
  VGPU_ASSERT(Order.size() == MF->size(),
              "a block left out of the allocator's block order");
  if (!Loops)
    return;
  // Every block's place in Order, by block number.
  std::vector<unsigned> Place(MF->getNumBlockIDs(), 0);
  // Places count from 1, so 0 stands for a block not in Order and any placed latch beats the
  // starting value of Last below.
  for (unsigned I = 0; I != Order.size(); ++I)
    Place[Order[I]->getNumber()] = I + 1;
  for (MachineBasicBlock &B : *MF) {
    MachineLoop *L = Loops->getLoopFor(&B);
    if (!L || L->getHeader() != &B)
      continue;
    GRALoopRecord *R = findLoopRecord(&B);
    VGPU_ASSERT(R, "no record of a placed loop");
    // Loops still open get their end from their latches. These include a loop the order went from
    // straight into a nested one without coming back to its own blocks, and one that reaches the
    // end of Order.
    if (R->LastBlock)
      continue;
    auto LL = Latches.find(L);
    VGPU_ASSERT(LL != Latches.end(), "a loop without latches");
    // The latch placed last.
    unsigned Last = 0;
    for (MachineBasicBlock *P : LL->second)
      if (Place[P->getNumber()] > Last) {
        Last = Place[P->getNumber()];
        R->LastBlock = P;
      }
    VGPU_ASSERT(R->LastBlock, "no latch of a loop in the block order");
  }
}

// ---------------------------------------------------------------------------
// Intervals

GRAInterval *VGPUGlobalRegAlloc::findPhysInterval(Register R) const {
  auto It = PhysTable.find(R.id());
  return It == PhysTable.end() ? nullptr : It->second;
}

// Makes the interval, enters it in the table for its register and files it by hint kind, which
// decides how it will be assigned. The hint is read once, here, so a hint set later does not move
// the interval to another list. Nothing checks for an existing interval: an older table entry
// would be replaced.
GRAInterval &VGPUGlobalRegAlloc::createInterval(Register R) {
  GRAInterval *I = Arena.newInterval();
  I->Reg = R;
  if (!R.isVirtual()) {
    // Physical registers are fixed from the start; buildIntervals later enters them in the
    // register state, once their segments are complete.
    PhysTable[R.id()] = I;
    FixedList.push_back(I);
    I->PhysReg = R.id();
    I->Flags |= GRAInterval::Fixed;
    return *I;
  }
  unsigned Idx = R.virtRegIndex();
  // Registers made after buildIntervals sized the table can lie beyond its end.
  if (Idx >= VRegTable.size())
    VRegTable.resize(Idx + 1, nullptr);
  VRegTable[Idx] = I;
  VGPURegHint H = getHint(R);
  switch (H.Kind) {
  case 1:
    VectorRunList.push_back(I);
    break;
  case 2:
    // The hint's word names the register outright. It is blocked for everyone else at once, and
    // the interval goes on no assignment list. Where the register belongs to no allocated file,
    // the interval stays unassigned.
    if (getFile(R) >= 0) {
      VGPU_ASSERT(I->StackSlot == -1, "a fixed hint on a register with a slot");
      I->Flags |= GRAInterval::Fixed;
      I->PhysReg = VGPURegisterInfo::fromArchReg(H.Word).id();
      unsigned F, P;
      if (GRARegState::locate(I->PhysReg, F, P))
        RegState->blockRegister(F, P);
    }
    break;
  case 4:
    Kind4List.push_back(I);
    MainList.push_back(I);
    break;
  case 5:
    Kind5List.push_back(I);
    MainList.push_back(I);
    break;
  case 12:
    // A register hinted towards a member of a kind 4 vector is set apart in FollowerList, provided
    // the phase bit is on. Otherwise it is an ordinary interval that merely has a preference.
    if (Register(H.Word).isVirtual() && getHint(Register(H.Word)).Kind == 4 &&
        (PhaseBits & 4))
      FollowerList.push_back(I);
    else
      MainList.push_back(I);
    break;
  default:
    MainList.push_back(I);
    break;
  }
  return *I;
}

// Decides whether operand K takes part in its instruction as a member of a vector, and which
// registers that vector spans. An early return with IsVector unset means the operand can be
// treated as a single register.
static VectorOperandInfo getVectorOperandInfo(const VGPUGlobalRegAlloc &RA,
                                              const MachineInstr &MI,
                                              unsigned K) {
  VectorOperandInfo R;
  const MachineOperand &MO = MI.getOperand(K);
  if (!MO.isReg() || !MO.getReg().isVirtual())
    return R;
  VGPURegHint H = RA.getHint(MO.getReg());
  if (H.Kind != 3 && H.Kind != 4 && H.Kind != 5)
    return R;
  R.Kind = H.Kind;
  unsigned Reg = MO.getReg().id();
  // The hint's word holds the number of members before this one in bits 8 to 15 and the number
  // after it in bits 0 to 7. With the word 0x0102 and id n, the vector runs from n - 1 to n + 2,
  // four registers. This relies on members having consecutive ids.
  R.First = Reg - ((H.Word >> 8) & 0xFF);
  R.Last = Reg + (H.Word & 0xFF);
  // A source followed by HW_A0 is addressed relative to it, so any member of the vector may be the
  // one read.
  if (!MO.isDef() && K + 1 < MI.getNumOperands() &&
      MI.getOperand(K + 1).isReg() &&
      MI.getOperand(K + 1).getReg() == VGPU::HW_A0) {
    R.IsVector = R.IsIndexed = true;
    return R;
  }
  unsigned Cat = VGPUInstrInfo::getInstrCategory(MI);
  if (Cat == 2 || Cat == 3 || Cat == 4)
    return R;
  if (!MO.isDef() && Cat == 1 && VGPUInstrInfo::isMultiCopy(MI))
    return R;
  if (VGPUInstrInfo::isAtomic(MI)) {
    R.IsVector = true;
    return R;
  }
  // Outside the special cases, a vector shows itself by a neighbour: the operand next to this one
  // has the same role, definition or use, and the adjacent register id. A member standing alone
  // among the operands does not count as a vector.
  auto Same = [&](unsigned J, unsigned Want) {
    const MachineOperand &N = MI.getOperand(J);
    return N.isReg() && N.isDef() == MO.isDef() && N.getReg().id() == Want;
  };
  if (Reg != R.First && K > 0 && Same(K - 1, Reg - 1))
    R.IsVector = true;
  if (Reg != R.Last && K + 1 < MI.getNumOperands() && Same(K + 1, Reg + 1))
    R.IsVector = true;
  return R;
}

// Numbers the instructions along Order, folding plain copies on the way, then computes liveness
// from the last block to the first and finally enters the fixed registers in the register state.
// computeBlockOrder has to have run. Indices go up in steps of two, which leaves the odd value
// after an instruction free as the end of a segment that must reach just past it.
void VGPUGlobalRegAlloc::buildIntervals() {
  VRegTable.assign(MRI->getNumVirtRegs() + 1, nullptr);
  BlockInfo.reset(MF->getNumBlockIDs());
  unsigned Slots = 0;
  // Room for each instruction plus the block's entry slot and a JUMP that may be added at its end,
  // with one slot to spare.
  for (MachineBasicBlock *B : Order)
    Slots += B->size() + 3;
  IndexTable.assign(Slots, nullptr);
  InstrIndex.clear();
  // Registers another register's hint names keep their own interval.
  DenseSet<unsigned> HintTargets;
  // Folding one of these away would leave the hint pointing at a register that nothing defines.
  for (unsigned K = 0, E = MRI->getNumVirtRegs(); K != E; ++K) {
    VGPURegHint H = getHint(Register::index2VirtReg(K));
    if (H.Kind == 10 || H.Kind == 12)
      HintTargets.insert(H.Word);
  }
  unsigned Cur = 0;
  // Slot and index differ by a factor of two: the instruction in slot 3 has index 6.
  auto Number = [&](MachineInstr *MI) {
    VGPU_ASSERT(Cur / 2 < IndexTable.size(), "instruction index out of range");
    InstrIndex[MI] = Cur;
    IndexTable[Cur / 2] = MI;
    Cur += 2;
  };
  for (MachineBasicBlock *B : Order) {
    GRABlockInfo &BI = BlockInfo[B];
    BI.StartIndex = Cur;
    // The PHIs share the block's entry slot; a block without PHIs keeps the
    // slot empty.
    bool First = true;
    for (MachineInstr &PHI : B->phis()) {
      InstrIndex[&PHI] = Cur;
      if (First)
        IndexTable[Cur / 2] = &PHI;
      First = false;
    }
    Cur += 2;
    // The iterator is advanced first because a folded copy is erased. A bundle is numbered once,
    // by its head.
    for (auto It = B->getFirstNonPHI(), E = B->end(); It != E;) {
      MachineInstr &MI = *It++;
      if (MI.isBundledWithPred())
        continue;
      if (MI.isCopy() && MI.getOperand(0).getReg().isVirtual() &&
          MI.getOperand(1).getReg().isVirtual() && !MI.getOperand(1).getSubReg() &&
          !MI.getOperand(0).getSubReg()) {
        Register Dst = MI.getOperand(0).getReg(), Src = MI.getOperand(1).getReg();
        unsigned DK = getHint(Dst).Kind;
        // Both values have one definition, so the source holds its value
        // wherever the destination is read.
        if (!isVectorKind(DK) && DK != 2 && DK != 10 &&
            MRI->getRegClass(Dst) == MRI->getRegClass(Src) &&
            MRI->hasOneDef(Dst) && MRI->hasOneDef(Src) &&
            !HintTargets.count(Dst.id()) && getFile(Dst) >= 0) {
          // setReg takes the operand off the use list being walked, hence the early increment.
          for (MachineOperand &MO :
               llvm::make_early_inc_range(MRI->use_operands(Dst)))
            MO.setReg(Src);
          MI.eraseFromParent();
          continue;
        }
      }
      Number(&MI);
    }
    // A fall-through is made explicit, so the end of a block with successors is an instruction
    // with an index of its own, where code for the outgoing edge can refer to it. The layout
    // successor is the target; Order plays no part.
    if (B->getFirstTerminator() == B->end() && !B->succ_empty()) {
      auto Next = std::next(B->getIterator());
      VGPU_ASSERT(Next != MF->end() && B->isSuccessor(&*Next),
                  "a block without terminator that cannot fall through");
      MachineInstr *J = BuildMI(*B, B->end(), DebugLoc(), TII->get(VGPU::JUMP))
                            .addMBB(&*Next)
                            .addImm(1);
      Number(J);
    }
    // Exclusive: it is also the StartIndex of the next block in Order, so a value live across both
    // gets adjoining ranges.
    BI.EndIndex = Cur;
  }
  IndexCount = Cur;
  // Backwards, so the live-in lists of all successors are ready except those across back edges.
  // What is missing there is added when the walk reaches the loop's header.
  for (auto It = Order.rbegin(); It != Order.rend(); ++It)
    computeBlockLiveness(*It);
  SmallVector<unsigned, 16> FixedRegs;
  for (GRAInterval *I : FixedList) {
    VGPU_ASSERT(I->Reg.isPhysical(), "a fixed interval of a virtual register");
    // A fixed register is held from its first to its last index with the gaps filled: segments
    // [4,6) and [20,24) become [4,24). Both bounds are read before the list is cleared.
    if (I->Segments.size() > 1) {
      GRASegment S{I->start(), I->end()};
      I->Segments.clear();
      I->Segments.push_back(S);
    }
    unsigned F, P;
    if (GRARegState::locate(I->PhysReg, F, P))
      RegState->assign(*I);
    FixedRegs.push_back(I->PhysReg);
  }
  BitVector Reserved = TRI->getReservedRegs(*MF);
  uint32_t CallReserved = 0; // no call-reserved register word on this target
  const Module &M = *MF->getFunction().getParent();
  bool KindRule = VGPU::isShaderKindInMidSet(M) || VGPU::isKind0Or2Or3(M);
  // Only a reserved register that is fixed (or the call-reserved one) is
  // blocked: the set holds thousands of constant slots, so its few
  // candidates are tested rather than its bits walked.
  auto BlockReserved = [&](unsigned R) {
    unsigned F, P;
    if (R < Reserved.size() && Reserved.test(R) &&
        GRARegState::locate(R, F, P))
      RegState->blockRegister(F, P);
  };
  if (CallReserved && KindRule)
    BlockReserved(CallReserved);
  for (unsigned R : FixedRegs)
    BlockReserved(R);
}

namespace {

// The registers live during the backward walk of a block, in the order they
// became live: membership and removal are lookups, and the list that
// remains keeps that order. A virtual register's place is kept in Marks (by
// register index, its place plus one; zero when not live), which the list
// clears again when it goes.
class LiveList {
  // Positions never shift, because Marks and Other refer to them; a register inserted again after
  // its removal goes to the end.
  SmallVector<Register, 64> Slots; // a removed register leaves Register()
  // Borrowed from the owner to save allocating it per block. Two lists on the same vector must not
  // hold registers at the same time, as each would take the other's marks for its own.
  std::vector<unsigned> &Marks;
  DenseMap<Register, unsigned> Other;

  // Null for a physical register, which is kept in Other instead. The pointer is good until the
  // next call, which may resize Marks.
  unsigned *mark(Register R) {
    if (!R.isVirtual())
      return nullptr;
    unsigned I = R.virtRegIndex();
    if (I >= Marks.size())
      Marks.resize(I + 1, 0);
    return &Marks[I];
  }

public:
  explicit LiveList(std::vector<unsigned> &Marks) : Marks(Marks) {}
  LiveList(const LiveList &) = delete;
  ~LiveList() { clear(); }
  bool contains(Register R) const {
    if (!R.isVirtual())
      return Other.count(R);
    unsigned I = R.virtRegIndex();
    return I < Marks.size() && Marks[I];
  }
  LLVM_ATTRIBUTE_ALWAYS_INLINE void insert(Register R) {
    if (unsigned *M = mark(R)) {
      if (!*M) {
        *M = Slots.size() + 1;
        Slots.push_back(R);
      }
      return;
    }
    // Places in Other count from zero, unlike those in Marks, since presence in the map already
    // says the register is live.
    if (Other.try_emplace(R, Slots.size()).second)
      Slots.push_back(R);
  }
  // Inserts the registers of L (no register twice) in its order; costs
  // less than inserting them one by one while the list is empty.
  void insertAll(ArrayRef<Register> L) {
    Slots.reserve(Slots.size() + L.size());
    // With entries present, L may repeat one of them, so each register goes through the check in
    // insert.
    if (!Slots.empty() || !Other.empty()) {
      for (Register R : L)
        insert(R);
      return;
    }
    for (Register R : L) {
      unsigned *M = mark(R);
      if (!M) {
        insert(R);
        continue;
      }
      VGPU_ASSERT(!*M, "a register listed twice");
      Slots.push_back(R);
      *M = Slots.size();
    }
  }
  // Removing a register that is not in the list does nothing.
  void erase(Register R) {
    if (R.isVirtual()) {
      unsigned I = R.virtRegIndex();
      if (I < Marks.size() && Marks[I]) {
        Slots[Marks[I] - 1] = Register();
        Marks[I] = 0;
      }
      return;
    }
    auto It = Other.find(R);
    if (It == Other.end())
      return;
    Slots[It->second] = Register();
    Other.erase(It);
  }
  template <typename Fn> void forEach(Fn F) const {
    for (Register R : Slots)
      if (R)
        F(R);
  }
  // Hands the list over to Out and leaves this one empty, in one walk.
  void moveTo(SmallVectorImpl<Register> &Out) {
    Out.resize_for_overwrite(Slots.size());
    Register *To = Out.begin();
    for (Register R : Slots) {
      if (!R)
        continue;
      *To++ = R;
      if (R.isVirtual())
        Marks[R.virtRegIndex()] = 0;
    }
    Out.truncate(To - Out.begin());
    Slots.clear();
    Other.clear();
  }
  void clear() {
    for (Register R : Slots)
      if (R && R.isVirtual())
        Marks[R.virtRegIndex()] = 0;
    Slots.clear();
    Other.clear();
  }
};

} // namespace

// Starts a new empty set of virtual registers without clearing anything: a register is in the set
// when its entry equals SeenStamp. When the counter wraps to 0, the old entries are wiped, since
// they could match again, and counting resumes at 1, so 0 always means unseen. The next call ends
// the set and may move the array.
unsigned *VGPUGlobalRegAlloc::newSeenStamp() {
  if (++SeenStamp == 0) {
    std::fill(SeenStamps.begin(), SeenStamps.end(), 0);
    SeenStamp = 1;
  }
  // Every virtual register has its stamp.
  if (SeenStamps.size() < MRI->getNumVirtRegs())
    SeenStamps.resize(MRI->getNumVirtRegs(), 0);
  return SeenStamps.data();
}

// The block's segment of each value live at its end. At a loop's header
// the loop's segment added after the walk holds it: a value the header
// neither writes nor starts with a PHI stays live through it, its segments
// are only added to until then, and its block segment is left out.
template <typename LiveT>
void VGPUGlobalRegAlloc::addBlockSegments(MachineBasicBlock *B, LiveT &Live) {
  const GRABlockInfo &BI = BlockInfo[B];
  MachineLoop *L = Loops ? Loops->getLoopFor(B) : nullptr;
  GRALoopRecord *LR = L && L->getHeader() == B ? findLoopRecord(B) : nullptr;
  // Without a usable loop end behind this block, no later segment will cover it, so every live
  // value gets its block segment now.
  if (!LR || !LR->LastBlock ||
      BlockInfo[LR->LastBlock].EndIndex < BI.EndIndex) {
    Live.forEach([&](Register R) {
      getOrCreateInterval(R).addSegment(BI.StartIndex, BI.EndIndex);
    });
    return;
  }
  // PHI results count as written too, because the walk covers all of the header's instructions.
  unsigned *Written = newSeenStamp();
  for (MachineInstr &MI : B->instrs())
    for (const MachineOperand &MO : MI.operands())
      if (MO.isReg() && MO.isDef() && MO.getReg().isVirtual())
        Written[MO.getReg().virtRegIndex()] = SeenStamp;
  Live.forEach([&](Register R) {
    // A register without an interval gets one here even so, together with its block segment.
    // Physical registers always take the block segment.
    if (R.isVirtual() && Written[R.virtRegIndex()] != SeenStamp &&
        findInterval(R))
      return;
    getOrCreateInterval(R).addSegment(BI.StartIndex, BI.EndIndex);
  });
}

// Walks the block backwards. A value live at the end first gets the whole block, and its
// definition then cuts the start back: in a block [10,20), a live-out value defined at 14 ends up
// with [14,20). A use adds [block start, use), which a definition further up trims the same way.
// What is still live at the top becomes LiveIn.
void VGPUGlobalRegAlloc::computeBlockLiveness(MachineBasicBlock *B) {
  GRABlockInfo &BI = BlockInfo[B];
  LiveList Live(LiveMarks);
  auto AddLive = [&](Register R) { Live.insert(R); };
  for (MachineBasicBlock *S : B->successors())
    Live.insertAll(BlockInfo[S].LiveIn);
  // A PHI reads its operand at the end of the predecessor it comes from, so the operand is live
  // out of B alone and is not in the successor's LiveIn.
  for (MachineBasicBlock *S : B->successors())
    for (MachineInstr &PHI : S->phis())
      for (unsigned K = 1; K + 1 < PHI.getNumOperands(); K += 2)
        if (PHI.getOperand(K + 1).getMBB() == B && PHI.getOperand(K).isReg()) {
          Register R = PHI.getOperand(K).getReg();
          if (R.isVirtual() && getFile(R) >= 0)
            AddLive(R);
        }
  addBlockSegments(B, Live);

  unsigned MaxKind5 = 0;
  bool HaveKind5 = false;
  MachineInstr *Later = nullptr;
  // The slots of the block's instructions, from its last one back: the
  // slot before answers while it holds the instruction.
  size_t Slot = BI.EndIndex / 2 - 1;
  for (auto It = B->rbegin(), E = B->rend(); It != E; ++It) {
    MachineInstr &MI = *It;
    if (MI.isBundledWithPred())
      continue;
    // PHIs stand at the top of the block and are handled together after the loop.
    if (MI.isPHI())
      break;
    if (MI.isDebugInstr())
      continue;
    unsigned I;
    if (Slot < IndexTable.size() && IndexTable[Slot] == &MI) {
      I = Slot-- * 2;
    } else {
      // The table guess missed, so the index comes from the lookup, and the guess restarts one
      // slot below it.
      I = getInstrIndex(MI);
      Slot = size_t(I / 2) - 1;
    }
    bool Input = vgpu_mi::isInputOpcode(MI.getOpcode());
    // A move into output registers right before END: each plain source is hinted towards the
    // vector member it is copied to, so the move may become a copy of a register to itself. The
    // hint is set before the operands are walked, so an interval first created there is already
    // filed by it.
    if (Later && Later->getOpcode() == VGPU::END &&
        VGPUInstrInfo::isOutRegMove(MI) && !VGPUInstrInfo::hasTSFlag22(MI) &&
        !VGPUInstrInfo::hasTSFlag24(MI)) {
      SmallVector<uint32_t, 4> Dst, Src;
      VGPUInstrInfo::getDstRegisters(Dst, MI);
      VGPUInstrInfo::getSrcRegisters(Src, MI);
      if (!Dst.empty() && Register(Dst[0]).isVirtual() &&
          getHint(Register(Dst[0])).Kind == 4)
        for (unsigned K = 0; K < Dst.size() && K < Src.size(); ++K) {
          Register D(Dst[K]), S(Src[K]);
          if (D.isVirtual() && S.isVirtual() &&
              MRI->getRegClass(D) == MRI->getRegClass(S)) {
            unsigned SK = getHint(S).Kind;
            if (SK == 0 || SK == 6)
              setHint(S, 12, D.id());
          }
        }
    }
    Later = &MI;
    // Definitions.
    unsigned DefVec = 0;
    for (unsigned K = 0, N = MI.getNumOperands(); K != N; ++K) {
      MachineOperand &MO = MI.getOperand(K);
      if (!MO.isReg() || !MO.isDef() || !MO.getReg() || MO.isImplicit())
        continue;
      Register R = MO.getReg();
      if (getFile(R) < 0)
        continue;
      GRAInterval &V = getOrCreateInterval(R);
      // A write to a physical register holds it to the end of the block, or extends the first
      // segment up to this write when later code has already given it one.
      if (R.isPhysical()) {
        if (!V.hasSegments())
          V.addSegment(I, BI.EndIndex);
        else
          V.Segments.front().Start = std::min(V.Segments.front().Start, I);
        continue;
      }
      VGPURegHint H = getHint(R);
      VGPU_ASSERT(!(I & 1), "an odd index at a definition");
      if (!Live.contains(R)) {
        // Nothing later reads it: the write still takes its register.
        unsigned End = I + 1;
        // A dead kind 5 definition is stretched past the last kind 5 definition of the block, so
        // the two cannot share a register. With that last one at 20, a dead one at 12 gets [12,21)
        // instead of [12,13).
        if (H.Kind == 5 && HaveKind5 && I <= MaxKind5)
          End = MaxKind5 + 1;
        V.addSegment(I, End);
      } else {
        auto SIt = llvm::find_if(V.Segments, [&](const GRASegment &S) {
          return S.Start <= I && I < S.End;
        });
        if (SIt != V.Segments.end())
          SIt->Start = I;
        else
          V.addSegment(I, I + 1);
      }
      Live.erase(R);
      uint32_t F = GRAUse::D;
      if (H.Kind == 4)
        F |= GRAUse::O;
      if (H.Kind == 5) {
        F |= GRAUse::I;
        MaxKind5 = HaveKind5 ? std::max(MaxKind5, I) : I;
        HaveKind5 = true;
      }
      if (Input)
        F |= GRAUse::I;
      // The first operand found to be part of a vector sets the count, and that operand and the
      // following ones get GRAUse::V until it runs out. A vector of four flags four definitions.
      if (!DefVec) {
        VectorOperandInfo VI = getVectorOperandInfo(*this, MI, K);
        if (VI.IsVector)
          DefVec = VI.Last - VI.First + 1;
      }
      if (DefVec) {
        F |= GRAUse::V;
        --DefVec;
      }
      V.addUse(I, F);
    }
    // Uses.
    unsigned UseVec = 0;
    for (unsigned K = 0, N = MI.getNumOperands(); K != N; ++K) {
      MachineOperand &MO = MI.getOperand(K);
      if (!MO.isReg() || MO.isDef() || !MO.getReg() || MO.isUndef())
        continue;
      Register R = MO.getReg();
      if (getFile(R) < 0)
        continue;
      VectorOperandInfo VI;
      if (R.isVirtual()) {
        VI = getVectorOperandInfo(*this, MI, K);
        // Which member is read depends on HW_A0, so all of them must hold their values up to this
        // instruction. The operand's own register is left to the code below.
        if (VI.IsIndexed)
          for (unsigned G = VI.First; G <= VI.Last; ++G) {
            GRAInterval &GI = getOrCreateInterval(Register(G));
            if (MI.getOpcode() == VGPU::IMOVar || MI.getOpcode() == VGPU::HIMOVar)
              GI.Flags |= GRAInterval::IndexedMove;
            if (G != R.id()) {
              GI.addUse(I, GRAUse::V);
              GI.addSegment(BI.StartIndex, I);
              Live.insert(Register(G));
            }
          }
      }
      // Segments exclude their end, so a source ending at 8 and a result starting at 8 do not
      // overlap and may share a register. An untied MSAD source ends at 9 instead, which makes it
      // overlap the result and keeps the two apart.
      unsigned End = I;
      if (isMSAD(MI.getOpcode()) && !MO.isTied()) {
        VGPU_ASSERT(!(I & 1), "an odd index at an MSAD");
        End = I + 1;
      }
      GRAInterval &V = getOrCreateInterval(R);
      V.addSegment(BI.StartIndex, End);
      if (R.isVirtual()) {
        Live.insert(R);
        VGPURegHint H = getHint(R);
        uint32_t F = 0;
        if (H.Kind == 4)
          F |= GRAUse::O;
        if (Input || H.Kind == 5)
          F |= GRAUse::I;
        if (!UseVec && VI.IsVector)
          UseVec = VI.Last - VI.First + 1;
        if (UseVec) {
          F |= GRAUse::V;
          --UseVec;
        }
        V.addUse(I, F);
      } else {
        // A uniform register the code reads directly already carries a value, so no interval may
        // be placed there.
        const TargetRegisterClass *RC = VGPURegisterInfo::getPhysRegClass(R.id());
        if (RC == &VGPU::UGPRCRegClass || RC == &VGPU::HUGPRCRegClass) {
          unsigned F, P;
          if (GRARegState::locate(R.id(), F, P))
            RegState->blockRegister(F, P);
        }
      }
    }
    unsigned Opc = MI.getOpcode();
    // Moves that were not folded still prefer one register on both sides. A uniform register is
    // never paired with one of another class, and registers bound by kind 2 or 10 keep their hint.
    if ((MI.isCopy() || Opc == VGPU::FMOVrr || Opc == VGPU::IMOVrr) &&
        MI.getNumOperands() >= 2 && MI.getOperand(0).isReg() &&
        MI.getOperand(1).isReg()) {
      Register D = MI.getOperand(0).getReg(), S = MI.getOperand(1).getReg();
      if (D.isVirtual() && S.isVirtual() && !isVectorKind(getHint(D).Kind) &&
          !isVectorKind(getHint(S).Kind) && getHint(D).Kind != 2 &&
          getHint(D).Kind != 10 &&
          (MRI->getRegClass(D) == &VGPU::UGPRCRegClass) ==
              (MRI->getRegClass(S) == &VGPU::UGPRCRegClass))
        setHint(D, 12, S.id());
    }
  }
  for (MachineInstr &PHI : B->phis()) {
    Register R = PHI.getOperand(0).getReg();
    Live.erase(R);
    if (!R.isVirtual() || getFile(R) < 0)
      continue;
    GRAInterval &V = getOrCreateInterval(R);
    // An unused PHI result still needs a register at the block's entry, so it gets the entry slot:
    // [30,32) in a block starting at 30.
    if (!V.hasSegments())
      V.addSegment(BI.StartIndex, BI.StartIndex + 2);
    V.addUse(V.start(), GRAUse::D);
  }
  // This also clears the marks in LiveMarks, which the Seen lists below use again.
  Live.moveTo(BI.LiveIn);
  MachineLoop *L = Loops ? Loops->getLoopFor(B) : nullptr;
  if (L && L->getHeader() == B) {
    if (GRALoopRecord *R = findLoopRecord(B)) {
      VGPU_ASSERT(R->LastBlock, "a loop record without its last block");
      // A value live into the header is needed again on the next pass, so it stays live through
      // the whole loop. With the header starting at 40 and the last block ending at 90, it gets
      // [40,90) even if its last read is at 50.
      unsigned End = BlockInfo[R->LastBlock].EndIndex;
      SmallVector<Register, 64> HeaderLive(BlockInfo[B].LiveIn);
      for (Register X : HeaderLive)
        getOrCreateInterval(X).addSegment(BI.StartIndex, End);
      // The header's values a block lacks, added to its list at once: a
      // list that must grow is made again at its new size.
      SmallVector<Register, 64> Missing;
      auto AddMissing = [&](SmallVectorImpl<Register> &LI) {
        if (Missing.empty())
          return;
        if (LI.capacity() < LI.size() + Missing.size()) {
          SmallVector<Register, 64> Grown;
          Grown.reserve(LI.size() + Missing.size());
          Grown.append(LI.begin(), LI.end());
          LI = std::move(Grown);
        }
        LI.append(Missing.begin(), Missing.end());
      };
      auto Virtual = [](Register X) { return X.isVirtual(); };
      bool HeaderVirtual = llvm::all_of(HeaderLive, Virtual);
      // The loop's other blocks were walked before the header's values were known, so their LiveIn
      // lists lack values that merely pass through. Nested loops' blocks are included.
      for (MachineBasicBlock *LB : L->blocks()) {
        if (LB == B)
          continue;
        auto &LI = BlockInfo[LB].LiveIn;
        Missing.clear();
        // The block's values by stamp; the header's it lacks go after
        // them in the header's order.
        if (HeaderVirtual && llvm::all_of(LI, Virtual)) {
          unsigned *Stamps = newSeenStamp();
          for (Register X : LI)
            Stamps[X.virtRegIndex()] = SeenStamp;
          for (Register X : HeaderLive) {
            unsigned &S = Stamps[X.virtRegIndex()];
            if (S != SeenStamp) {
              S = SeenStamp;
              Missing.push_back(X);
            }
          }
          AddMissing(LI);
          continue;
        }
        // Stamps are indexed by virtual register, so lists with a physical register among them are
        // compared through a LiveList instead.
        LiveList Seen(LiveMarks);
        for (Register X : LI)
          Seen.insert(X);
        for (Register X : HeaderLive)
          if (!Seen.contains(X)) {
            Seen.insert(X);
            Missing.push_back(X);
          }
        AddMissing(LI);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// PHIs

void VGPUGlobalRegAlloc::coalescePHIs() {
  if (MF->size() < 2)
    return;
  // The fingers point into the leaders' use lists and hold only while this pass merges, so they
  // are dropped before and after it.
  MergeFingers.clear();
  for (MachineBasicBlock &B : *MF)
    for (MachineInstr &PHI : B.phis())
      coalescePHI(PHI);
  MergeFingers.clear();
}

// Merges as many of the PHI's values as possible into one interval. Nodes that overlap are dropped
// until none do; the one starting first then leads, and the others are tied to it by hint kind 10
// and give it their segments and uses. Values left out keep their own registers and need a move on
// the edge.
void VGPUGlobalRegAlloc::coalescePHI(MachineInstr &PHI) {
  Register Res = PHI.getOperand(0).getReg();
  if (!Res.isVirtual() || getFile(Res) < 0)
    return;
  const TargetRegisterClass *RC = MRI->getRegClass(Res);
  SmallVector<GRAInterval *, 8> Nodes;
  // A register merged by an earlier PHI stands for its leader, so later PHIs extend the same web.
  auto Follow = [&](Register R) -> GRAInterval * {
    for (unsigned Steps = 0; getHint(R).Kind == 10; ++Steps) {
      VGPU_ASSERT(Steps < 9999, "a tied-hint chain without end");
      R = Register(getHint(R).Word);
    }
    GRAInterval *I = R.isVirtual() ? findInterval(R) : nullptr;
    VGPU_ASSERT(I || !R.isVirtual(), "a PHI operand without interval");
    return I;
  };
  Nodes.push_back(Follow(Res));
  for (unsigned K = 1; K + 1 < PHI.getNumOperands(); K += 2) {
    const MachineOperand &MO = PHI.getOperand(K);
    // Constants, physical registers and other classes leave a null node, which keeps node 0 the
    // result and node N the Nth incoming value.
    GRAInterval *N = nullptr;
    if (MO.isReg() && MO.getReg().isVirtual() &&
        MRI->getRegClass(MO.getReg()) == RC)
      N = Follow(MO.getReg());
    if (N && !N->Reg.isVirtual())
      N = nullptr;
    // One interval met twice is one node.
    if (N && is_contained(Nodes, N))
      N = nullptr;
    Nodes.push_back(N);
  }
  unsigned NN = Nodes.size();
  std::vector<BitVector> Bits(NN, BitVector(NN));
  for (unsigned A = 0; A != NN; ++A)
    for (unsigned B = A + 1; B < NN; ++B)
      if (Nodes[A] && Nodes[B] && Nodes[A]->hasSegments() &&
          Nodes[B]->hasSegments() && Nodes[A]->overlaps(*Nodes[B])) {
        Bits[A].set(B);
        Bits[B].set(A);
      }
  // Drops the node with the most overlaps, again and again. If A overlaps B and C while those two
  // do not overlap, A has two and goes, and B and C can still be merged. On a tie the lowest node
  // goes, so a result in conflict with a single operand is dropped before that operand.
  for (;;) {
    unsigned Best = NN, Most = 0;
    for (unsigned A = 0; A != NN; ++A)
      if (Bits[A].count() > Most) {
        Most = Bits[A].count();
        Best = A;
      }
    if (Best == NN)
      break;
    for (unsigned B = 0; B != NN; ++B)
      Bits[B].reset(Best);
    Bits[Best].reset();
    Nodes[Best] = nullptr;
  }
  unsigned Left = llvm::count_if(Nodes, [](GRAInterval *N) { return N; });
  if (Left < 2)
    return;
  GRAInterval *Leader = nullptr;
  // On equal starts the later node wins.
  for (GRAInterval *N : Nodes)
    if (N && N->hasSegments() && (!Leader || N->start() <= Leader->start()))
      Leader = N;
  VGPU_ASSERT(Leader, "no leader among the PHI's nodes");
  for (unsigned K = 0; K != NN; ++K) {
    GRAInterval *N = Nodes[K];
    if (!N || N == Leader)
      continue;
    unsigned Kind = getHint(N->Reg).Kind;
    if (Kind != 0 && Kind != 6)
      continue;
    // Only plain registers of the leader's class take part.
    if (MRI->getRegClass(N->Reg) != MRI->getRegClass(Leader->Reg))
      continue;
    // The leader has grown by the nodes merged before this one, so the test is made against its
    // present segments.
    if (N->overlaps(*Leader))
      continue;
    setHint(N->Reg, 10, Leader->Reg.id());
    for (const GRASegment &S : N->Segments)
      Leader->addSegment(S.Start, S.End);
    // Uses stay in the leader's list while PHIs are coalesced, so each
    // merge goes on from the last use an earlier merge ended at that lies
    // before its own first one (the web's members come nearly in order).
    SmallVectorImpl<GRAUse *> &Fingers = MergeFingers[Leader];
    auto Merge = [&](const GRAUse *List) {
      if (!List)
        return;
      // The fingers are kept sorted by use index. The merge starts from the last one strictly
      // before the first new use, or from the head of the list when there is none.
      auto ByIndex = [](const GRAUse *U, unsigned X) { return U->index() < X; };
      auto It = std::lower_bound(Fingers.begin(), Fingers.end(),
                                 List->index(), ByIndex);
      GRAUse *From = It == Fingers.begin() ? nullptr : *std::prev(It);
      GRAUse *At = Leader->mergeUses(From, List, GRAUse::P);
      It = std::lower_bound(Fingers.begin(), Fingers.end(), At->index(),
                            ByIndex);
      if (It == Fingers.end() || *It != At)
        Fingers.insert(It, At);
    };
    Merge(N->Uses);
    // When the result is merged into another leader, the PHI's own position is added as a use as
    // well. The index is masked to the word's low 24 bits, leaving the flag bits clear.
    if (K == 0) {
      GRAUse One;
      One.Word = getInstrIndex(PHI) & 0xFFFFFF;
      Merge(&One);
    }
  }
}

// A preference only, unlike coalescePHI: the registers of a PHI are hinted towards the member that
// starts first, but intervals stay separate and may still get different registers. Members already
// tied by kind 10 are passed over.
void VGPUGlobalRegAlloc::hintPHIs() {
  if (MF->size() < 2)
    return;
  auto Plain = [&](Register R) {
    unsigned K = getHint(R).Kind;
    return R.isVirtual() && (K == 0 || K == 6 || K == 12);
  };
  for (MachineBasicBlock &B : *MF)
    for (MachineInstr &PHI : B.phis()) {
      Register Res = PHI.getOperand(0).getReg();
      if (!Plain(Res) || getFile(Res) < 0)
        continue;
      GRAInterval *Leader = findInterval(Res);
      VGPU_ASSERT(Leader, "a PHI result without interval");
      SmallVector<GRAInterval *, 4> Group;
      for (unsigned K = 1; K + 1 < PHI.getNumOperands(); K += 2) {
        const MachineOperand &MO = PHI.getOperand(K);
        if (!MO.isReg() || !Plain(MO.getReg()) || getFile(MO.getReg()) < 0)
          continue;
        GRAInterval *I = findInterval(MO.getReg());
        VGPU_ASSERT(I, "a PHI operand without interval");
        Group.push_back(I);
        // On equal starts the earlier choice stays, beginning with the result.
        if (I->hasSegments() && Leader->hasSegments() &&
            I->start() < Leader->start())
          Leader = I;
      }
      // A register has one hint, so this replaces a kind 12 hint from a copy or from a PHI handled
      // before.
      for (GRAInterval *I : Group)
        if (I != Leader && I->Reg != Leader->Reg)
          setHint(I->Reg, 12, Leader->Reg.id());
      if (Leader->Reg != Res)
        setHint(Res, 12, Leader->Reg.id());
    }
}
