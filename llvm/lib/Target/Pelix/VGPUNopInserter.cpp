//===- VGPUNopInserter.cpp - Nop and sync insertion -----------------------===//
//
// The blocks are walked over the control-flow graph until every entry state
// is stable; each visit writes nop counts, NOPs and sync bits for what the
// larger entry state needs. Then the finishing steps run over the final
// layout, with the instruction-level predication among them.
//
//===----------------------------------------------------------------------===//

#include "llvm/Config/llvm-config.h"
#undef LLVM_FORCE_ENABLE_STATS
// Has to come before Statistic.h, which picks the STATISTIC implementation from this macro.
// llvm-config.h is included first so that its own definition is undone here and cannot override
// the 1. The counters below then count in release builds too.
#define LLVM_FORCE_ENABLE_STATS 1
#include "llvm/ADT/Statistic.h"

#include "VGPUNopInserter.h"
#include "VGPUSHPEReach.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUWalkAhead.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/Debug.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/PhaseTimers.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include <mutex>

using namespace llvm;
using namespace llvm::VGPUHazard;

#define DEBUG_TYPE "vgpu-nopinsert"

// Counts the cycles asked for during the walk, not NOP instructions: one NOP of six cycles adds 6.
// The pads that the finishing steps insert are not added.
STATISTIC(NumNops, "Number of noops inserted");
STATISTIC(NumPredicated, "Number of instruction-level predication performed");

// LLVM identifies a pass by the address of its ID, so the two passes need two separate variables;
// the value 0 plays no part.
char VGPUNopInserter::ID = 0;
char VGPUNopInserterVariant::ID = 0;

VGPUNopInserter::VGPUNopInserter() : VGPUMachineFunctionPass(ID) {}
VGPUNopInserterVariant::VGPUNopInserterVariant() : VGPUMachineFunctionPass(ID) {}

MachineFunctionPass *llvm::createVGPUNopInserterPass() {
  return new VGPUNopInserter();
}
MachineFunctionPass *llvm::createVGPUNopInserterVariantPass() {
  return new VGPUNopInserterVariant();
}

namespace {
// A NOP keeps its flags in operand 1, because operand 0 is its repeat count. An instruction
// without a flags operand yields 0, so callers can test bits without asking first.
uint64_t flagsOf(const MachineInstr &MI) {
  if (MI.getOpcode() == VGPU::NOP)
    return uint64_t(MI.getOperand(1).getImm());
  return VGPUInstrInfo::hasInstrFlagsOperand(MI) ? VGPUInstrInfo::getInstrFlagsImm(MI)
                                                 : 0;
}
bool hasFlagsWord(const MachineInstr &MI) {
  return MI.getOpcode() == VGPU::NOP || VGPUInstrInfo::hasInstrFlagsOperand(MI);
}
// Silently does nothing on an instruction that has no flags word. Where a flag must not get lost,
// the caller checks hasFlagsWord first and puts the flag on a NOP instead, as markJoinPoint and
// flagOn do.
void setFlags(MachineInstr &MI, uint64_t F) {
  if (MI.getOpcode() == VGPU::NOP)
    MI.getOperand(1).setImm(int64_t(F));
  else if (VGPUInstrInfo::hasInstrFlagsOperand(MI))
    VGPUInstrInfo::setInstrFlagsImm(MI, F);
}
void orFlags(MachineInstr &MI, uint64_t F) {
  if (hasFlagsWord(MI))
    setFlags(MI, flagsOf(MI) | F);
}
// Accepts null, so the walk can pass Prev directly at the start of a block.
bool isNop(const MachineInstr *MI) { return MI && MI->getOpcode() == VGPU::NOP; }
// The stored repeat is one less than the cycles given: a repeat of 5 makes a NOP of six cycles. MI
// must be a NOP, since operand 0 means something else elsewhere.
unsigned nopRepeat(const MachineInstr &MI) { return unsigned(MI.getOperand(0).getImm()); }
// CALL is not in this group; the layout walk in finish names it separately.
bool isBranchOp(unsigned Opc) {
  return Opc == VGPU::BRANCH || Opc == VGPU::JUMP || Opc == VGPU::GETONE ||
         Opc == VGPU::GETLAST;
}
// A negative index means the register has no place in the general sets. It counts as absent here,
// and addGeneral drops it in the same way, so both can be given any register number.
bool inSet(const BitVector &S, uint32_t R) {
  int G = getGeneralIndex(R);
  return G >= 0 && S.test(unsigned(G));
}
bool inConst(const BitVector &S, uint32_t R) {
  int C = getConstIndex(R);
  return C >= 0 && S.test(unsigned(C));
}
void addGeneral(BitVector &S, uint32_t R) {
  int G = getGeneralIndex(R);
  if (G >= 0)
    S.set(unsigned(G));
}
void addConst(BitVector &S, uint32_t R) {
  int C = getConstIndex(R);
  if (C >= 0)
    S.set(unsigned(C));
}
// Register number 0 and numbers from 0x40000000 up, LLVM's virtual registers among them, are
// turned away before the class lookup, which works on physical registers.
bool isUniformReg(uint32_t R) {
  if (!R || (R >> 30))
    return false;
  return VGPURegisterInfo::isUniformGPRClass(VGPURegisterInfo::getPhysRegClass(R));
}
bool isRelativeMove(const MachineInstr &MI) {
  return VGPUInstrInfo::getInstrCategory(MI) == CatMove &&
         VGPUInstrInfo::hasTSFlag24(MI);
}
bool isKernelFn(const Function &F) { return vgpu::isKernel(F); }
} // namespace

// Looks the block up by function name and gives null for an unknown name. The caller also checks
// that the block belongs to its function before using it.
const MachineBasicBlock *
llvm::lookupFunctionStartBlock(const std::map<std::string, const MachineBasicBlock *> &T,
                               const MachineFunction &MF) {
  auto It = T.find(MF.getFunction().getName().str());
  return It == T.end() ? nullptr : It->second;
}

// Adds the per-function and per-block settings to the query and passes it on with CurMI as the
// consumer, so CurMI must already be the instruction being processed. Nops is a running count:
// processBlock passes the same variable for all reads of an instruction and a second one for its
// writes.
void VGPUNopInserter::getRequiredNops(const LatencyQuery &Q, unsigned &Nops,
                                      const LatencyHistory &Hist,
                                      const RelativeWriteMap &Map) const {
  LatencyContext C;
  C.Preamble = Preamble;
  C.MadQuirk = MadQuirk;
  C.BranchTargets = &BranchTargets;
  VGPUHazard::getRequiredNops(Q, Nops, *CurMI, Hist, Map, C);
}

// Repeat is the cycle count minus one. The latency history, Prev and NumNops are left alone here;
// a caller that inserts a NOP for latency updates them itself.
MachineInstr *VGPUNopInserter::insertNopBefore(MachineInstr &I, unsigned Repeat,
                                               uint64_t Flags) {
  return BuildMI(*I.getParent(), I, I.getDebugLoc(), TII->get(VGPU::NOP))
      .addImm(Repeat)
      .addImm(int64_t(Flags));
}

// Puts M cycles between P and the current instruction, first by lengthening P when it is a NOP,
// then through P's own nop count, and last with a new NOP. M must be at least 1, because the new
// NOP is given M - 1.
void VGPUNopInserter::mergeNopsIntoPrevious(MachineInstr *P, unsigned M,
                                            LatencyHistory &Hist) {
  if (isNop(P)) {
    // Every cycle asked for is given: what the NOP cannot hold goes into a
    // NOP before the current instruction.
    unsigned Old = nopRepeat(*P);
    // A NOP's repeat stops at 5. With Old 3 and M 4, Take is 2, P goes to 5, and the two cycles
    // left over become a new NOP with repeat 1.
    unsigned Take = std::min(5 - std::min(Old, 5u), M);
    P->getOperand(0).setImm(Old + Take);
    if (M > Take)
      PrevNop = insertNopBefore(*CurMI, M - Take - 1, 1);
    Hist.advance(M);
    NumNops += M;
    return;
  }
  uint64_t F = flagsOf(*P);
  // Bits 17 and 18 of the flags word hold a nop count from 0 to 3. K is the count already there,
  // perhaps from an earlier visit to this block.
  unsigned K = unsigned((F >> 17) & 3);
  // The sum has to fit in two bits. K 1 and M 2 give 3, which sets both bits; K 2 and M 2 give 4
  // and fall through to a separate NOP.
  if (K + M < 4 && VGPUInstrInfo::hasInstrFlagsOperand(*P)) {
    unsigned V = K + M;
    F &= ~(uint64_t(3) << 17);
    F |= uint64_t(V & 1) << 17;
    F |= uint64_t(V >= 2) << 18;
    setFlags(*P, F);
    Hist.advance(unsigned(std::abs(int(M) - int(K))));
    NumNops += M;
    return;
  }
  PrevNop = insertNopBefore(*CurMI, M - 1, 1);
  Hist.advance(M);
  NumNops += M;
}

// Nop placement: N cycles, Total the count the absorb test compares.
void VGPUNopInserter::placeNops(MachineInstr &I, unsigned N, unsigned Total) {
  if (!N)
    return;
  // Separate NOPs are used when the count is above the 3 that a flags word can hold, when the
  // previous instruction may not carry a count, or when there is no previous instruction in this
  // block.
  if (Total > 3 || !Absorb || !Prev) {
    unsigned Left = N;
    if (isNop(Prev) && Prev->getParent() == I.getParent()) {
      // A NOP gives at most six cycles: the rest goes in front of I.
      unsigned Old = nopRepeat(*Prev);
      unsigned Room = 5 - std::min(Old, 5u);
      unsigned Take = std::min(Room, Left);
      Prev->getOperand(0).setImm(Old + Take);
      Left -= Take;
      PrevNop = Prev;
    }
    {
      // Splits the remainder into NOPs of at most six cycles: 8 becomes one with repeat 5 and one
      // with repeat 1. PrevNop ends up as the last of them, the one right before I, where a wait
      // flag can go later.
      for (; Left;) {
        unsigned Chunk = std::min(Left, 6u);
        PrevNop = insertNopBefore(I, Chunk - 1, 1);
        Left -= Chunk;
      }
    }
    // The history has to move on by what was placed, or the later write queries for the same
    // instruction would ask for these cycles again.
    H.advance(N);
    NumNops += N;
    return;
  }
  mergeNopsIntoPrevious(Prev, Total, H);
}

// Forgets the accesses that an Ss wait settles, so that later instructions do not ask for the same
// wait again. It sets no flag itself: the caller must raise ShortReq or put SsFlag on the
// instruction, otherwise the dependence is dropped without a wait.
void VGPUNopInserter::shortReset() {
  for (unsigned S : {TexSources, GlobalMemSources, EfuSources, LocalMemSources,
                     ShortSyncResults, ShortSyncConsts, PreambleUniformWrites,
                     PreambleAluSources})
    Sets[S].reset();
  LdlvPending = false;
}

// The counterpart for the Sy wait; callers raise LongReq before calling it. The result sets are
// cleared unconditionally, the source sets only while a long result is pending. On Mk3 a source
// set is cleared only if its own kind was hit; on earlier chips both are.
void VGPUNopInserter::longReset(bool TexHit, bool MemHit) {
  if (FlagsByte & LongSyncPending) {
    if (TexHit || !Mk3)
      Sets[TexSources].reset();
    if (MemHit || !Mk3)
      Sets[GlobalMemSources].reset();
  }
  for (unsigned S : {TexResults, ITexResults, GlobalMemResults, LongSyncConsts})
    Sets[S].reset();
  OutstandingLongSyncCount = 0;
  FlagsByte &= ~(LongSyncPending | ImgSadPending);
}

// Puts JpFlag on the place where control arrives. RETn and END get a NOP in front that carries it.
// A second branch to the same place finds that NOP first and sets the bit again, so no further NOP
// is added.
void VGPUNopInserter::markJoinPoint(MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  if (Opc == VGPU::RETn || Opc == VGPU::END) {
    const TargetInstrInfo *TII = MI.getMF()->getSubtarget().getInstrInfo();
    BuildMI(*MI.getParent(), MI, MI.getDebugLoc(), TII->get(VGPU::NOP))
        .addImm(0)
        .addImm(int64_t(JpFlag));
    return;
  }
  // An instruction without a flags word: the NOP in front of it carries it.
  if (!hasFlagsWord(MI)) {
    MachineBasicBlock::iterator It = MI.getIterator();
    if (It != MI.getParent()->begin() && isNop(&*std::prev(It))) {
      orFlags(*std::prev(It), JpFlag);
      return;
    }
    const TargetInstrInfo *TII = MI.getMF()->getSubtarget().getInstrInfo();
    BuildMI(*MI.getParent(), It, MI.getDebugLoc(), TII->get(VGPU::NOP))
        .addImm(0)
        .addImm(int64_t(JpFlag));
    return;
  }
  orFlags(MI, JpFlag);
}

// Derives the per-function settings that the walk and the finishing steps read; it must run before
// both. Mk2, Mk3 and Mk4 are nested: a chip that has Mk4 set also has the other two.
void VGPUNopInserter::setFunctionFlags() {
  const Module &M = *MF->getFunction().getParent();
  Chip = ST->getVGPUTriple().getChipID();
  // A nonzero device chip ID takes precedence over the one in the target triple.
  if (uint32_t D = ST->getDeviceChipID())
    Chip = D;
  // The top byte of the chip number decides: 4 and up for Mk2, 5 and up for Mk3, 6 and up for Mk4.
  Mk2 = Chip >= 0x04000000;
  Mk3 = (Chip >> 24) > 4;
  Mk4 = Chip >= 0x06000000;
  MadQuirk = ST->hasMadSrc2Quirk();
  unsigned Lang = VGPU::getShaderLanguage(M), Kind = VGPU::getShaderKind(M);
  Lang7Entry = Lang == 7 && (Kind == 7 || Kind == 14);
  NonKernelFuncs = false;
  // Scans the whole module, not just this function. One defined non-kernel function outside
  // LinkOnceODR linkage is enough. The result decides whether a first instruction gets nops and
  // whether returns are padded on chips before Mk2.
  if (Lang7Entry)
    for (const Function &F : M)
      if (!F.isDeclaration() && !isKernelFn(F) &&
          F.getLinkage() != GlobalValue::LinkOnceODRLinkage)
        NonKernelFuncs = true;
  MidKind = Kind == 4 || Kind == 5 || Kind == 6 || (Kind >= 8 && Kind <= 13);
  InitTexKind = Kind == 8 || (Kind == 15 && Lang == 1);
  SyncAtEntry = Lang == 2 || VGPU::isLang8OrLang4Kind12(M);
  const VGPUCompileFlags &CF = TM->getCompileFlags();
  PoolOverlap = (CF.RegPoolFlagA || CF.RegPoolFlagB) && CF.enableSGPR;
  PreambleTracking = CF.preamble;
  IsMain = MF->getName() == "main";
}

// Collects the blocks where branches really land, for the latency queries. It stays empty before
// Mk4 and for a function of one block.
void VGPUNopInserter::buildBranchTargets() {
  BranchTargets.clear();
  if (!Mk4 || MF->size() < 2)
    return;
  for (MachineBasicBlock &B : *MF)
    for (MachineInstr &MI : B) {
      if (!VGPUInstrInfo::isBranchOrJump(MI))
        continue;
      MachineBasicBlock *T = VGPUInstrInfo::getBranchTarget(MI);
      if (!T)
        continue;
      // Follows empty blocks to the first one holding an instruction: a branch to empty A, whose
      // single successor is empty B, whose single successor is C, records C. Seen stops a ring of
      // empty blocks from looping forever.
      SmallVector<MachineBasicBlock *, 4> Work{T};
      SmallPtrSet<MachineBasicBlock *, 8> Seen;
      while (!Work.empty()) {
        MachineBasicBlock *X = Work.pop_back_val();
        if (!Seen.insert(X).second)
          continue;
        if (!X->empty()) {
          BranchTargets.insert(X);
          continue;
        }
        VGPU_ASSERT(!X->succ_empty(), "an empty branch target without successors");
        if (X->succ_size() == 1) {
          Work.push_back(*X->succ_begin());
          continue;
        }
        // For an empty block with several successors, each of them is a landing place. They must
        // hold instructions, because they are not followed further.
        for (MachineBasicBlock *S : X->successors()) {
          VGPU_ASSERT(!S->empty(), "an empty successor of an empty branch target");
          BranchTargets.insert(S);
        }
      }
    }
}

// Joins the state at the end of Cur into the entry state of S and queues S if that state changed.
// The walk ends when no merge changes anything, so a merge must only ever move a state in one
// direction.
void VGPUNopInserter::mergeInto(MachineBasicBlock &S) {
  EntryState &E = Entry[S.getNumber()];
  bool Changed = false;
  if (!E.Known) {
    E.Known = true;
    E.H = H;
    E.Flags = FlagsByte;
    E.Sets.store(Sets);
    Changed = true;
  } else {
    Changed |= E.H.merge(H);
    uint8_t Old = E.Flags;
    // LongSyncPending survives only if both paths have it, while bits 1 to 3 survive if either
    // path has them. The former can only go from set to clear and the latter only from clear to
    // set, so this byte cannot keep changing around a loop.
    uint8_t Bit0 = (E.Flags & FlagsByte) & LongSyncPending;
    E.Flags = Bit0 | ((E.Flags | FlagsByte) & 0xE);
    Changed |= Old != E.Flags;
    Changed |= E.Sets.merge(Sets);
  }
  // Noted even when nothing changed, because the scheduling test asks which predecessors have
  // reported at all.
  E.Merged.insert(Cur);
  // A block already in the queue is not added twice; it will read the merged state when its turn
  // comes. Going to the front makes successors run soon after their predecessor.
  if (Changed && !Queued[S.getNumber()]) {
    Queued[S.getNumber()] = true;
    Worklist.push_front(&S);
  }
}

// Resets the state of the previous function, walks the blocks from the start block until the entry
// states settle, then runs finish over the result. The phase timer is stopped on both ways out.
bool VGPUNopInserter::runOnMachineFunction(MachineFunction &Fn) {
  vgpu::startPhaseTimer(36);
  MF = &Fn;
  TM = const_cast<VGPUTargetMachine *>(static_cast<const VGPUTargetMachine *>(&Fn.getTarget()));
  ST = &Fn.getSubtarget<VGPUSubtarget>();
  TII = ST->getInstrInfo();
  setFunctionFlags();
  FirstEntrySync = false;
  EntryTexture = nullptr;
  Entry.clear();
  // The tables are indexed by block number. Numbers may have gaps, so they are sized by
  // getNumBlockIDs and not by the number of blocks.
  Entry.resize(Fn.getNumBlockIDs());
  Queued.assign(Fn.getNumBlockIDs(), false);
  LayoutMarks.assign(Fn.getNumBlockIDs(), {});
  LayoutMarksKnown.assign(Fn.getNumBlockIDs(), false);
  Visited.clear();
  EarlyBranch.clear();
  Worklist.clear();
  if (Fn.empty()) {
    vgpu::stopPhaseTimer(36);
    return false;
  }
  const MachineBasicBlock *SB =
      lookupFunctionStartBlock(TM->getObjGenState().StartBlocks, Fn);
  // The recorded start block is used only if it belongs to this function; otherwise the first
  // block in layout serves.
  StartBlock = SB && SB->getParent() == &Fn ? const_cast<MachineBasicBlock *>(SB)
                                            : &Fn.front();
  // Only blocks reached from here are visited. The others keep LayoutMarksKnown false, which makes
  // finish look through them instruction by instruction.
  Worklist.push_back(StartBlock);
  Queued[StartBlock->getNumber()] = true;
  LongSyncCap = Mk4 ? 63 : 15;
  SmallPtrSet<const MachineBasicBlock *, 16> ReachSHPE;
  if (PreambleTracking)
    findBlocksReachingSHPE(Fn, ReachSHPE);
  buildBranchTargets();

  while (!Worklist.empty()) {
    MachineBasicBlock *B = Worklist.front();
    Worklist.pop_front();
    Queued[B->getNumber()] = false;
    Absorb = false;
    // True once every predecessor has passed its end state to X at least once.
    auto allMerged = [&](MachineBasicBlock *X) {
      const EntryState &E = Entry[X->getNumber()];
      for (MachineBasicBlock *P : X->predecessors())
        if (!E.Merged.count(P))
          return false;
      return true;
    };
    // Puts off a block whose entry state is still partial while another queued block is ready,
    // which saves visits and keeps nops from being placed twice over.
    if (!Worklist.empty() && !allMerged(B)) {
      bool Other = any_of(Worklist, allMerged);
      unsigned Missing = 0;
      bool SelfMissing = false;
      for (MachineBasicBlock *P : B->predecessors())
        if (!Entry[B->getNumber()].Merged.count(P)) {
          ++Missing;
          SelfMissing |= P == B;
        }
      // A block waiting for nothing but itself is a self loop, and no other visit could complete
      // it. If no queued block is ready, as at the head of a longer loop, B is visited with what
      // it has so the walk goes on.
      if (Other && !(SelfMissing && Missing == 1)) {
        Queued[B->getNumber()] = true;
        Worklist.push_back(B);
        continue;
      }
    }
    Cur = B;
    Preamble = PreambleTracking && ReachSHPE.count(B);
    EntryState &E = Entry[B->getNumber()];
    H = E.Known ? E.H : LatencyHistory();
    E.Sets.load(Sets);
    FlagsByte = E.Known ? E.Flags : 0;
    // Relative write ranges are not carried from block to block; the map starts empty on each
    // visit.
    RW.clear();
    FirstInstrFlag = true;
    OutstandingLongSyncCount = 0;
    // With Prev null, no nop count can be folded into an instruction of another block.
    Prev = PrevNop = AddrReader = nullptr;
    LdlvPending = CarryOver = JumpAfterBranch = false;
    if (Mk3 && !InitTexKind)
      TM->getObjGenState().OnlyPlaceholderCode = false;
    processBlock();
    // No later instruction of the block loads the address register again, so the last relative
    // reader gets UlFlag here.
    if (AddrReader)
      orFlags(*AddrReader, UlFlag);
    for (MachineBasicBlock *S : B->successors())
      mergeInto(*S);
  }
  // Swapping with an empty vector frees the entry states before the finishing steps; clear would
  // keep the memory.
  std::vector<EntryState>().swap(Entry);
  finish();
  vgpu::stopPhaseTimer(36);
  return true;
}

// Handles each instruction in a fixed order: requests, read queries, nops, write queries, more
// nops, recording of its own accesses, and last the wait flags. The accesses are recorded after
// the checks so that an instruction does not wait for itself. On a later visit, NOPs and nop
// counts already present advance the history, so the queries see the cycles they give.
void VGPUNopInserter::processBlock() {
  MachineBasicBlock &B = *Cur;
  bool FirstVisit = !Visited.count(&B);
  // Notes the instructions that the layout walk in finish acts on. This is done on the first visit
  // alone, or a revisit would list them twice. The pointers stay valid, because the one
  // instruction erased here, STACKADJUST, is not among them.
  SmallVectorImpl<MachineInstr *> &Marks = LayoutMarks[B.getNumber()];
  if (FirstVisit)
    LayoutMarksKnown[B.getNumber()] = true;
  VGPUWalkAhead Ahead(B);
  for (MachineBasicBlock::iterator It = B.begin(), Next; It != B.end(); It = Next) {
    Ahead.step();
    // Taken before the body runs, since the body may insert around the instruction or erase it.
    Next = std::next(It);
    MachineInstr *I = &*It;
    CurMI = I;
    unsigned Opc = I->getOpcode();
    if (FirstVisit && (Opc == VGPU::END || Opc == VGPU::YIELD || Opc == VGPU::CALL ||
                       isBranchOp(Opc) || VGPUInstrInfo::isTexSample(*I)))
      Marks.push_back(I);
    if (InitTexKind && Mk3 &&
        !is_contained({unsigned(VGPU::END), unsigned(VGPU::IBARY), unsigned(VGPU::ICONST),
                       unsigned(VGPU::ITEX), unsigned(VGPU::ITEXMUL)},
                      Opc))
      TM->getObjGenState().OnlyPlaceholderCode = false;
    if (I->isDebugInstr() || !VGPUInstrInfo::isTargetOpcode(Opc))
      continue;
    // Skipped entirely: such a BARYi enters neither the history nor the sets, and does not become
    // Prev.
    if (Opc == VGPU::BARYi && I->getOperand(0).isReg() &&
        I->getOperand(0).getReg() == VGPU::HW_R63)
      continue;
    unsigned Cat = VGPUInstrInfo::getInstrCategory(*I);
    unsigned HCat = getHazardCategory(*I);
    bool FirstOfFn = &B == StartBlock && I == &*B.begin();
    bool Tex = Cat == CatTexture;
    bool GlobalScope = isGlobalScopeMemOrFence(*I);
    bool LocalScope = isLocalScopeMemOrFence(*I);
    bool Plain = isPlainAlu(*I);
    // Keeps the latest texture instruction while the walk sees them in the front block; one seen
    // in another block clears it again. Finish uses it only if it survives to the end.
    if (Tex)
      EntryTexture = &B == &MF->front() ? I : nullptr;
    if (FirstVisit && isBranchOp(Opc) && Opc != VGPU::GETLAST && Opc != VGPU::GETONE)
      EarlyBranch.insert(&B);
    if (Opc == VGPU::CALL) {
      FlagsByte &= ~LongSyncPending;
      H.advance(1);
      continue;
    }
    // After the three exclusions, BRANCH is the one opcode left for Prev. A JUMP right behind it
    // adds no cycle to the history further down.
    bool JumpAfter = Opc == VGPU::JUMP && Prev && isBranchOp(Prev->getOpcode()) &&
                     Prev->getOpcode() != VGPU::GETLAST &&
                     Prev->getOpcode() != VGPU::GETONE && Prev->getOpcode() != VGPU::JUMP;
    // A new address value is being loaded, so the last instruction that read the old one gets
    // UlFlag, and the relative ranges recorded so far are dropped.
    if (Opc == VGPU::IMOVAr && AddrReader) {
      orFlags(*AddrReader, UlFlag);
      AddrReader = nullptr;
      RW.clear();
    } else if (Opc == VGPU::STACKADJUST) {
      int64_t A = int64_t(MF->getFrameInfo().getStackSize());
      // A stack size from -1024 to 1023 fits the operand. 1024 does not, and is built in R1_a and
      // added to HW_SP, which overwrites R1_a.
      if (A >= -1024 && A <= 1023) {
        I->getOperand(2).setImm(A);
      } else {
        DebugLoc DL = I->getDebugLoc();
        MachineInstr *Mov = BuildMI(B, It, DL, TII->get(VGPU::IMOVri), VGPU::R1_a)
                                .addImm(A)
                                .addImm(0);
        BuildMI(B, It, DL, TII->get(VGPU::IADDrr), VGPU::HW_SP)
            .addReg(VGPU::HW_SP)
            .addReg(VGPU::R1_a)
            .addImm(0);
        I->eraseFromParent();
        // The walk restarts at the new move, and everything derived from the instruction is
        // computed again. The add follows as the next instruction, so the nops it needs after the
        // move are found by the normal queries.
        It = Mov->getIterator();
        Next = std::next(It);
        I = Mov;
        CurMI = I;
        Opc = VGPU::IMOVri;
        Cat = VGPUInstrInfo::getInstrCategory(*I);
        HCat = getHazardCategory(*I);
        Plain = isPlainAlu(*I);
        FirstOfFn = &B == StartBlock && I == &*B.begin();
      }
    }

    // Requests and the opcode rules.
    ShortReq = LongReq = false;
    if (CarryOver) {
      ShortReq = true;
      CarryOver = false;
    }
    bool SkipNopRules = false;
    // The listed transfers raise the pending bit; a block transfer outside the list that meets the
    // bit asks for the Sy wait.
    if (VGPUInstrInfo::isBlockTransfer(*I)) {
      if (is_contained({unsigned(VGPU::G2L16), unsigned(VGPU::G2L32), unsigned(VGPU::G2L8),
                        unsigned(VGPU::G2Lf16), unsigned(VGPU::G2Lf32),
                        unsigned(VGPU::FLDIB_BLK_L), unsigned(VGPU::HFLDIB_BLK_L)},
                       Opc))
        FlagsByte |= BlockTransferPending;
      else if (FlagsByte & BlockTransferPending)
        LongReq = true;
    }
    if (ST->needsImgSadSync()) {
      if (Opc == VGPU::IMGsad || Opc == VGPU::IMGssd)
        FlagsByte |= ImgSadPending;
      else if (Opc == VGPU::IMGpcmn && (FlagsByte & ImgSadPending)) {
        LongReq = true;
        FlagsByte &= ~ImgSadPending;
        SkipNopRules = true;
      }
    }
    if (!SkipNopRules) {
      if (Opc == VGPU::BAR || Opc == VGPU::BARg || Opc == VGPU::BARl)
        ShortReq = LongReq = true;
      else if (Opc == VGPU::LDLVi || Opc == VGPU::LDLVm)
        LdlvPending = true;
      else if (Opc == VGPU::SHPE) {
        shortReset();
        ShortReq = true;
        if (TM->getFunctionAttr(&MF->getFunction(), 21)) {
          LongReq = true;
          Sets[LongSyncConsts].reset();
        }
      } else if (Opc == VGPU::NOP && (flagsOf(*I) & (SyFlag | SsFlag)) == (SyFlag | SsFlag)) {
        // This NOP waits for everything already, so nothing stays outstanding and the requests for
        // it are cancelled. A revisit may meet such a NOP from an earlier visit.
        for (BitVector &S : Sets.Sets)
          S.reset();
        FlagsByte &= ~ImageStorePending;
        LdlvPending = false;
        ShortReq = LongReq = false;
      }
    }

    // Entry rules.
    unsigned R = 0;
    if (SyncAtEntry && !FirstEntrySync) {
      FirstEntrySync = true;
      ShortReq = LongReq = true;
      for (unsigned S : {TexResults, ITexResults, GlobalMemResults, LongSyncConsts})
        Sets[S].reset();
      if (Mk2 && IsMain)
        R = 6;
    }
    if (!Mk2 && Opc == VGPU::IMOVAr && Prev && Prev->getOpcode() == VGPU::KILLFIBER)
      R = std::max(R, 1u);
    // Nothing may be outstanding when control goes back to the caller, so both waits are asked
    // for. The 5 is a fixed number that does not look at the history, so a repeat on a later visit
    // would add five more cycles; hence the first visit alone.
    if (FirstVisit && Opc == VGPU::RETn && !IsMain) {
      R = 5;
      ShortReq = LongReq = true;
    }

    if (Opc == VGPU::NOP) {
      // A NOP with repeat 2 moves the history on by three cycles. It then becomes Prev, so that
      // further cycles can lengthen it.
      H.advance(nopRepeat(*I) + 1);
      Prev = I;
      continue;
    }

    // Reads.
    SmallVector<RegRead, 16> Reads;
    collectReads(*I, Reads);
    SmallVector<uint32_t, 16> ReadList;
    bool AddrRead = false;
    const bool AddrUser = VGPUInstrInfo::usesAddressRegister(*I);
    // Differs from Plain above: this is category 1 to 3 without use of the address register, and
    // it goes into the latency query alone.
    const bool PlainALU = Cat >= 1 && Cat <= 3 && !AddrUser;
    auto query = [&](uint32_t Reg, uint32_t Off, int Idx, bool IsWrite, unsigned &N,
                     uint32_t RelBase, uint32_t RelSize) {
      LatencyQuery Q;
      Q.Reg = Reg;
      Q.ComponentOffset = Off;
      Q.OperandIndex = Idx;
      Q.IsWrite = IsWrite;
      Q.ConsumerInALUPipe = Cat < 4;
      Q.ConsumerIsPlainALU = PlainALU;
      Q.RelBase = RelBase;
      Q.RelSize = RelSize;
      getRequiredNops(Q, N, H, RW);
    };
    for (const RegRead &Rd : Reads) {
      uint32_t Reg = Rd.Reg;
      // The first instruction of the function has no producer before it in the history, so the
      // latency queries are left out.
      if (!FirstOfFn)
        query(Reg, Rd.OperandIndex < 0 ? 0 : Rd.Offset, Rd.OperandIndex, false, R, 0, 0);
      ReadList.push_back(Reg);
      bool Rel = Rd.Relative && !TM->getCompileFlags().ResolvedRelative;
      bool ConstArr = isConstArchReg(Reg);
      bool TexHit = inSet(Sets[TexResults], Reg);
      bool MemHit = inSet(Sets[GlobalMemResults], Reg);
      bool Long = TexHit || MemHit || inConst(Sets[LongSyncConsts], Reg);
      // Which register a relative read hits is unknown here, so any outstanding entry of the
      // matching file, constant or general, counts as a hit.
      if (Rel) {
        if (ConstArr)
          Long = Sets[LongSyncConsts].any();
        else {
          TexHit = Sets[TexResults].any();
          MemHit = Sets[GlobalMemResults].any();
          Long = TexHit || MemHit;
        }
      }
      if (Long) {
        LongReq = true;
        // The sets are cleared at once, so later instructions do not ask for the wait that this
        // one is about to get.
        longReset(TexHit, MemHit);
      }
      bool Short = inSet(Sets[ShortSyncResults], Reg) || inConst(Sets[ShortSyncConsts], Reg);
      if (Rel)
        Short = ConstArr ? Sets[ShortSyncConsts].any() : Sets[ShortSyncResults].any();
      if (Short) {
        // In a preamble block, a plain ALU instruction reading a uniform register whose
        // outstanding writes are plain ALU writes too needs no Ss wait.
        bool Skip = Preamble && isUniformReg(Reg) &&
                    inSet(Sets[PreambleUniformWrites], Reg) && Plain;
        if (!Skip)
          ShortReq = true;
      }
      // The sets are cleared only for categories up to 3 and 5 to 7. Others still get the wait,
      // but their entries stay, so a later reader may ask again.
      if (Short && ShortReq && (Cat <= 3 || (Cat >= 5 && Cat <= 7)))
        shortReset();
      // A relative read also reads HW_A0. It is queried and listed once per instruction, however
      // many relative operands there are, and the instruction becomes the candidate for UlFlag.
      if (Rel && !AddrRead) {
        AddrRead = true;
        if (!FirstOfFn)
          query(VGPU::HW_A0, 0, 0, false, R, 0, 0);
        ReadList.push_back(VGPU::HW_A0);
        AddrReader = I;
      }
    }
    if (Mk3 && Tex && VGPUInstrInfo::usesResourceDescriptor(*I)) {
      const MachineOperand *Res = VGPUInstrInfo::getOperandBeforeFlags(*I);
      if (Res && Res->isImm() &&
          (Res->getImm() == 3 || Res->getImm() == 7 || (Mk4 && Res->getImm() == 1))) {
        if (!FirstOfFn)
          query(VGPU::HW_A1, 0, 0, false, R, 0, 0);
        ReadList.push_back(VGPU::HW_A1);
      }
    }
    // The instruction before wrote through an address without a known range, so this one gets the
    // full six cycles.
    if (!FirstInstrFlag) {
      FirstInstrFlag = true;
      R = 6;
    }
    if (Opc == VGPU::CHMASK)
      for (unsigned D = 3; D <= HistoryDepth; ++D)
        for (const HistoryRecord &Rec : H.at(D))
          if (Rec.ProducerCat >= 1 && Rec.ProducerCat <= 3)
            R = 4;
    // Remembers a NOP standing in front of I, so that a wait flag can go onto it without inserting
    // another.
    PrevNop = isNop(Prev) ? Prev : nullptr;
    if (FirstOfFn) {
      // Nothing runs before main, nor before an entry in a module without other functions, so no
      // nops are needed. Any other function starts after instructions of a caller that the history
      // does not hold, and gets five cycles and an Ss wait.
      if (IsMain || (Lang7Entry && !NonKernelFuncs))
        R = 0;
      else {
        R = 5;
        ShortReq = true;
      }
    }
    // Placed before the writes are queried: the history then already contains these cycles, and W
    // comes out as the extra ones alone.
    placeNops(*I, R, R);
    uint64_t IF = flagsOf(*I);
    if ((IF >> 58) & 1)
      BuildMI(B, Next, I->getDebugLoc(), TII->get(VGPU::NOP)).addImm(0).addImm(0x1001);

    // History rule 6: an ALU-pipe instruction without destinations.
    SmallVector<SmallVector<uint32_t, 4>, 2> PerDst;
    bool RelWrite = false;
    collectWrites(*I, PerDst, RelWrite);
    bool AnyDst = false;
    for (auto &D : PerDst)
      AnyDst |= !D.empty();
    // An ALU instruction without a result still takes one cycle, which the history would otherwise
    // miss, since only results are pushed.
    if (Cat < 4 && !AnyDst && !RelWrite && !(Opc == VGPU::JUMP && JumpAfter))
      H.advance(1);

    // Writes.
    SmallVector<uint32_t, 16> Dst;
    uint32_t RelBase = 0, RelSize = 0;
    for (unsigned K = 0; K != PerDst.size(); ++K)
      for (uint32_t W : PerDst[K])
        Dst.push_back(W);
    if (RelWrite && !Dst.empty()) {
      // Seven bits of the flags word give the length of a relative move, up to 127. With a first
      // register R and a count of 4, the registers R to R + 3 are treated as written, which relies
      // on consecutive register numbers.
      unsigned Count = unsigned((IF >> 31) & 0x7F);
      if (isRelativeMove(*I) && Count) {
        RelBase = Dst.front();
        RelSize = Count;
        for (unsigned C = 1; C < Count; ++C)
          Dst.push_back(Dst.front() + C);
      } else if (!isRelativeMove(*I)) {
        // The range of such a write is unknown, so no set or history entry could describe it. Both
        // waits are asked for now, and clearing FirstInstrFlag gives the next instruction six
        // cycles.
        ShortReq = LongReq = true;
        FirstInstrFlag = false;
      }
    }
    if (PoolOverlap || Preamble) {
      bool Cross = TM->getPreallocRegisterFuncState() == 2;
      // N is fixed before the loop, so the overlaps of the original destinations are added but not
      // the overlaps of those overlaps.
      unsigned N = Dst.size();
      for (unsigned K = 0; K != N; ++K) {
        SmallVector<unsigned, 8> O;
        VGPURegisterInfo::getOverlappingRegs(O, *ST, Dst[K], Cross);
        for (unsigned X : O)
          if (!is_contained(Dst, X))
            Dst.push_back(X);
      }
    }
    const bool ConstStore = VGPUInstrInfo::isConstStore(*I);
    bool ConstWriter = (VGPUInstrInfo::isLdcInstr(*I) && VGPUInstrInfo::isConstantSpaceMem(*I)) ||
                       ConstStore;
    unsigned W = 0;
    // A register may not be overwritten while an outstanding instruction has yet to read it or to
    // write it. Constant writers skip these checks, as their destinations are not general
    // registers.
    for (uint32_t Wr : Dst) {
      if (ConstWriter)
        continue;
      bool War = false;
      bool PreambleAluOnly = true;
      auto war = [&](unsigned S, bool Cond, bool IsPreambleAlu) {
        if (Cond && inSet(Sets[S], Wr)) {
          War = true;
          if (!IsPreambleAlu)
            PreambleAluOnly = false;
        }
      };
      // Sources of the instruction's own kind are left out: a texture write is not held up by
      // texture sources, nor an HCat 4 one by EfuSources. The memory sets follow the same idea
      // with scope.
      war(TexSources, HCat != 5, false);
      war(GlobalMemSources, !GlobalScope, false);
      war(EfuSources, HCat != 4, false);
      war(LocalMemSources, !LocalScope, false);
      war(PreambleAluSources, true, true);
      // If only plain ALU sources were hit, a plain ALU write in a preamble block does not need
      // the wait.
      if (War && Preamble && Plain && PreambleAluOnly)
        War = false;
      // A texture instruction may overwrite the pending result of another one, unless that result
      // came from ITEX.
      bool TexWaw = inSet(Sets[TexResults], Wr) &&
                    (inSet(Sets[ITexResults], Wr) || !Tex);
      bool MemWaw = inSet(Sets[GlobalMemResults], Wr) &&
                    !(Cat == CatMemory && !LocalScope);
      if (TexWaw || MemWaw) {
        LongReq = true;
        longReset(TexWaw, MemWaw);
      }
      bool ShortWaw = inSet(Sets[ShortSyncResults], Wr);
      if (ShortWaw && Preamble && isUniformReg(Wr) &&
          inSet(Sets[PreambleUniformWrites], Wr) && Plain)
        ShortWaw = false;
      if (War || ShortWaw) {
        ShortReq = true;
        if (Cat <= 3 || (Cat >= 5 && Cat <= 7))
          shortReset();
      }
      if (!FirstOfFn)
        query(Wr, 0, 0, true, W, RelBase, RelSize);
    }
    if (W) {
      if (R + W > 3 || !Absorb || !Prev)
        placeNops(*I, W, 7);
      else
        mergeNopsIntoPrevious(Prev, R + W, H);
    }

    // History rules 4 and 5.
    if (Cat < 4 && AnyDst) {
      bool AllDst = Opc == VGPU::FSWZrr || Opc == VGPU::ISWZrr;
      if (RelWrite && RelSize) {
        HistorySlot S;
        // The whole range shares one history slot, so a relative write of three registers still
        // counts as one instruction. The map entry gives later queries its base and size.
        for (unsigned C = 0; C != RelSize; ++C)
          S.push_back({RelBase + C, Cat, I});
        // The key is taken before the slot is moved into the history, which would leave S emptied.
        RW[slotKey(S)] = {RelBase, RelSize};
        H.push(std::move(S));
      } else {
        // Only the first destination enters the history, except for the two swaps, whose further
        // destinations are pushed as well, each in a slot of its own.
        for (unsigned K = 0; K != PerDst.size() && (K == 0 || AllDst); ++K)
          for (uint32_t Wr : PerDst[K]) {
            HistorySlot S;
            S.push_back({Wr, Cat, I});
            H.push(std::move(S));
          }
      }
      // A nop count the instruction already carries takes effect after it, so those cycles are
      // added once its result has been pushed. The conditions mirror those for Absorb below.
      if (!VGPUInstrInfo::getRepeatCount(*I) && !AddrUser &&
          (Cat == 3 || (Cat == 2 && Opc != VGPU::BARYi && Opc != VGPU::FLATi)))
        H.advance(unsigned((flagsOf(*I) >> 17) & 3));
    }

    // Recording sources.
    auto recordSources = [&](unsigned S) {
      for (uint32_t Rg : ReadList)
        addGeneral(Sets[S], Rg);
    };
    bool Ldck = VGPUInstrInfo::isLdck(*I);
    if (GlobalScope)
      recordSources(GlobalMemSources);
    if (LocalScope || ConstStore || Ldck)
      recordSources(LocalMemSources);
    // Texture and Efu sources are recorded only for instructions that none of the memory cases
    // above has claimed.
    if (!GlobalScope && !LocalScope && !ConstStore && !Ldck) {
      if (HCat == 5)
        recordSources(TexSources);
      else if (HCat == 4)
        recordSources(EfuSources);
    }
    if (Preamble && Plain)
      recordSources(PreambleAluSources);

    // Recording results.
    if (Mk4)
      for (uint32_t Wr : Dst)
        if (isUniformReg(Wr)) {
          bool Was = inSet(Sets[ShortSyncResults], Wr);
          addGeneral(Sets[ShortSyncResults], Wr);
          // PreambleUniformWrites holds only registers whose outstanding writes are all plain ALU
          // ones. A register already waiting from another write is not entered, and a write of
          // another kind takes it out again; the exemptions above depend on this.
          if (Preamble && Plain && !Was)
            addGeneral(Sets[PreambleUniformWrites], Wr);
          if (Preamble && !Plain && Was) {
            int G = getGeneralIndex(Wr);
            if (G >= 0)
              Sets[PreambleUniformWrites].reset(unsigned(G));
          }
        }
    bool LdckMulti = VGPUInstrInfo::isLdckMulti(*I);
    bool BlkC = Opc == VGPU::FLDIB_BLK_C || Opc == VGPU::HFLDIB_BLK_C;
    for (uint32_t Wr : Dst) {
      if (ConstStore) {
        // With HW_A1 as destination, the constants written are not named by the instruction, so
        // all of them are marked.
        if (Wr == VGPU::HW_A1)
          Sets[ShortSyncConsts].set();
        else
          addConst(Sets[ShortSyncConsts], Wr);
      } else if (LdckMulti || BlkC) {
        if (Wr == VGPU::HW_A1 && LdckMulti)
          Sets[LongSyncConsts].set();
        else
          addConst(Sets[LongSyncConsts], Wr);
      }
    }
    if (Ldck && !LdckMulti)
      Sets[LongSyncConsts].set();
    if (VGPUInstrInfo::isShuffle(*I)) {
      VGPU_ASSERT(Dst.size() <= 1, "a shuffle writing more than one register");
      for (uint32_t Wr : Dst)
        addGeneral(Sets[ShortSyncResults], Wr);
    }
    if (HCat == 4 || LocalScope) {
      for (uint32_t Wr : Dst)
        addGeneral(Sets[ShortSyncResults], Wr);
      if (Cat == CatMemory && (FlagsByte & BlockTransferPending))
        LongReq = true;
    }
    if (HCat == 5 || GlobalScope) {
      // At most LongSyncCap operations may be outstanding. With a cap of 15, the sixteenth asks
      // for the Sy wait and the count restarts at 1, for this operation itself. The count begins
      // at 0 in each block visit.
      if (++OutstandingLongSyncCount > LongSyncCap) {
        OutstandingLongSyncCount = 1;
        LongReq = true;
      }
      bool Any = false;
      for (uint32_t Wr : Dst) {
        if (getGeneralIndex(Wr) < 0)
          continue;
        Any = true;
        if (HCat == 5) {
          addGeneral(Sets[TexResults], Wr);
          if (Opc == VGPU::ITEX)
            addGeneral(Sets[ITexResults], Wr);
        } else {
          addGeneral(Sets[GlobalMemResults], Wr);
        }
      }
      // An operation without a general destination leaves no result to wait for, so the pending
      // bit stays as it was.
      if (Any)
        FlagsByte |= LongSyncPending;
    }
    if (Mk3 && MidKind && &B != &MF->front()) {
      uint8_t DsPP = 0;
      // The Ss wait belongs on the following instruction, so the request is kept for the next turn
      // of the loop. It does not pass into another block.
      if (VGPUInstrInfo::isDerivativeTexOp(*I, DsPP))
        CarryOver = true;
    }
    if (TM->getCompileFlags().InterpolationSync && LdlvPending &&
        (Opc == VGPU::BARYi || Opc == VGPU::FLATi) && ((flagsOf(*I) >> 57) & 1)) {
      orFlags(*I, SsFlag);
      // The flag is already on the instruction, so the sets are cleared and the request is
      // withdrawn to avoid handling it a second time below.
      shortReset();
      FlagsByte &= ~ImageStorePending;
      ShortReq = false;
    }
    // A wait flag an instruction cannot carry goes on the NOP in front of
    // it (the one just placed, or a new one).
    auto syncBefore = [&](uint64_t F) {
      // PrevNop may no longer stand directly before I. A flag placed further up would wait too
      // early, so the position is checked and a new NOP is made if needed.
      bool Adjacent = PrevNop && PrevNop->getParent() == &B &&
                      std::next(PrevNop->getIterator()) == I->getIterator();
      if (Adjacent)
        orFlags(*PrevNop, F);
      else
        PrevNop = insertNopBefore(*I, 0, F);
    };
    auto flagOn = [&](uint64_t F) {
      if (hasFlagsWord(*I))
        orFlags(*I, F);
      else
        syncBefore(F);
    };
    if (ShortReq) {
      // Categories 5 to 7 take the Ss wait on a NOP in front, even though they may have a flags
      // word of their own.
      if (Cat >= 5 && Cat <= 7)
        syncBefore(SsFlag);
      else
        flagOn(SsFlag);
      FlagsByte &= ~ImageStorePending;
    }
    if (LongReq) {
      // From Mk2 on, a pending image store makes the Sy wait come together with an Ss wait.
      // Otherwise SyFlag alone is enough.
      if (!Mk2 || !(FlagsByte & ImageStorePending)) {
        flagOn(SyFlag);
      } else {
        if (Cat >= 5 && Cat <= 7)
          syncBefore(SsFlag);
        flagOn(SsFlag | SyFlag);
        FlagsByte &= ~ImageStorePending;
      }
      FlagsByte &= ~(LongSyncPending | BlockTransferPending | ImgSadPending);
    }
    // Set after the waits were handled, so the store does not count as pending for itself, only
    // for what follows.
    if (Mk2 && Cat == CatMemory && VGPUInstrInfo::getHwSubOpcode(*I) == 29)
      FlagsByte |= ImageStorePending;

    Prev = I;
    // Tells the next placeNops whether this instruction may carry a nop count. A NOP leaves Absorb
    // as it was, so mergeNopsIntoPrevious can be handed a NOP and tests for that first.
    Absorb = Mk2 && !VGPUInstrInfo::getRepeatCount(*I) && (Cat == 2 || Cat == 3) &&
             Opc != VGPU::BARYi && Opc != VGPU::FLATi &&
             !AddrUser;
    JumpAfterBranch = JumpAfter;
  }
  Visited.insert(&B);
}

// ---------------------------------------------------------------------------
// Finishing steps.

static MachineInstr *firstInstr(MachineBasicBlock &B) {
  return B.empty() ? nullptr : &*B.begin();
}

// Runs once, after the entry states have settled. The order matters: join marks are set while the
// branches still exist, predication then removes some branches and their marks, and the length
// padding comes last so that it counts the final instructions.
void VGPUNopInserter::finish() {
  VGPUCompileFlags &CF = TM->getCompileFlags();
  const Module &M = *MF->getFunction().getParent();
  // 1. Initial texture.
  VGPUObjGenState &S = TM->getObjGenState();
  if (S.OnlyPlaceholderCode && CF.StartTableMode == 1)
    for (auto It = TM->globalRecordsBegin(); It != TM->globalRecordsEnd(); ++It)
      if (is_contained({132u, 133u, 155u, 156u}, It->Kind))
        S.OnlyPlaceholderCode = false;
  // 2. The NOP after the entry texture.
  if (EntryTexture && EntryTexture->getParent() == &MF->front())
    for (auto It = std::next(EntryTexture->getIterator()); It != MF->front().end(); ++It)
      if (It->getOpcode() == VGPU::NOP) {
        orFlags(*It, 0x10000000);
        break;
      }
  // 3. Layout walk.
  SmallPtrSet<const MachineBasicBlock *, 16> Laid;
  // By block number, from the layout walk: the first texture sample of a
  // walked block (none: null), where the nop hoisting starts. The walk adds
  // NOPs and barriers alone, which leave the first sample as it was.
  std::vector<MachineInstr *> FirstSample(MF->getNumBlockIDs(), nullptr);
  std::vector<bool> SampleKnown(MF->getNumBlockIDs(), false);
  unsigned Count = 0, BranchBlocks = 0;
  bool Kernel = isKernelFn(MF->getFunction());
  for (auto BI = MF->begin(); BI != MF->end(); ++BI) {
    MachineBasicBlock &B = *BI;
    // Holds the blocks up to and including the current one, so a branch target found in it means a
    // backward branch or a branch to the same block.
    Laid.insert(&B);
    // The count is read by the padding rules alone, which Mk2 and later
    // chips do not have: the block is not counted there.
    if (!Mk2)
      Count += B.size();
    if (EarlyBranch.count(&B))
      ++BranchBlocks;
    // Before Mk2, only the last block and the blocks with a BRANCH or JUMP are walked; the others
    // are just counted.
    bool Walk = Mk2 || std::next(BI) == MF->end() || EarlyBranch.count(&B);
    if (!Walk)
      continue;
    // Separates a block known to have no sample from one that was not walked, for the hoisting
    // step below.
    SampleKnown[B.getNumber()] = true;
    // From Mk2 on, the walk acts on the instructions the visit noted alone
    // (what it adds is none of them): those are walked, in order.
    bool Marked = Mk2 && LayoutMarksKnown[B.getNumber()];
    ArrayRef<MachineInstr *> Marks = LayoutMarks[B.getNumber()];
    size_t Mark = 0;
    auto markAt = [&](size_t K) {
      return K < Marks.size() ? Marks[K]->getIterator() : B.end();
    };
    for (auto It = Marked ? markAt(0) : B.begin(); It != B.end();
         It = Marked ? markAt(++Mark) : std::next(It)) {
      MachineInstr &I = *It;
      unsigned Opc = I.getOpcode();
      if (!FirstSample[B.getNumber()] && VGPUInstrInfo::isTexSample(I))
        FirstSample[B.getNumber()] = &I;
      if (!Mk2 && Opc == VGPU::END &&
          ((BranchBlocks >= 3 && ((Count - 1) & 2)) || Lang7Entry)) {
        // Count - 1 is the position of an END closing this block. With Count 7, R is 2 and two
        // NOPs are added; with Count 8, R is 3 and one is added if a NOP precedes. Both reach 9,
        // which puts END at position 8, the start of a group of four.
        unsigned R = (Count - 1) % 4;
        unsigned N = R == 2 ? 2 : (R == 3 && It != B.begin() && isNop(&*std::prev(It))) ? 1 : 0;
        for (unsigned K = 0; K != N; ++K)
          insertNopBefore(I, 0, 0);
        Count += N;
      }
      if (!Mk2 && (Opc == VGPU::RETn || Opc == VGPU::END) && NonKernelFuncs &&
          Count % 4) {
        // The pads follow a terminator: they travel in its bundle, which the
        // encoder flattens again, word by word.
        unsigned N = 4 - Count % 4;
        MachineInstr *Prev = &I;
        while (Prev->isBundledWithSucc())
          Prev = Prev->getNextNode();
        for (unsigned K = 0; K != N; ++K) {
          MachineInstr *Pad =
              BuildMI(B, std::next(Prev->getIterator()), I.getDebugLoc(), TII->get(VGPU::NOP))
                  .addImm(0)
                  .addImm(0);
          Pad->bundleWithPred();
          Prev = Pad;
        }
        Count += N;
      }
      if (Mk2 && Opc == VGPU::END && CF.EndBarrier) {
        // The final order is NOP, BAR, END, since both are inserted directly in front of END.
        insertNopBefore(I, 0, 0x3000);
        BuildMI(B, It, I.getDebugLoc(), TII->get(VGPU::BAR)).addImm(0);
      }
      if (Opc == VGPU::END && Kernel && TM->getFunctionAttr(&MF->getFunction(), 6))
        markJoinPoint(I);
      if (Opc == VGPU::YIELD) {
        // The mark goes on the instruction after the YIELD, so there has to be one in the same
        // block.
        VGPU_ASSERT(std::next(It) != B.end(), "a YIELD that ends its block");
        markJoinPoint(*std::next(It));
      }
      if (isBranchOp(Opc) || Opc == VGPU::CALL) {
        if (!VGPUInstrInfo::isBranchOrJump(I))
          continue;
        MachineBasicBlock *T = VGPUInstrInfo::getBranchTarget(I);
        if (!T)
          continue;
        // For a backward branch, the mark goes where control leaves the loop: the instruction
        // after the branch, or the first one in a later block that is not empty. A forward branch
        // marks its target instead.
        if (Laid.count(T)) {
          if (std::next(It) != B.end()) {
            markJoinPoint(*std::next(It));
          } else {
            MachineInstr *After = nullptr;
            for (auto NB = std::next(BI); NB != MF->end() && !After; ++NB)
              After = firstInstr(*NB);
            if (After) {
              markJoinPoint(*After);
            } else {
              // The closing NOP follows the branch: it travels in the
              // branch's bundle, as the return pads do.
              MachineInstr *Last = &I;
              while (Last->isBundledWithSucc())
                Last = Last->getNextNode();
              BuildMI(B, std::next(Last->getIterator()), I.getDebugLoc(),
                      TII->get(VGPU::NOP))
                  .addImm(0)
                  .addImm(int64_t(JpFlag))
                  ->bundleWithPred();
            }
          }
        } else {
          // An empty block has no instruction to mark, so the mark moves on to where control
          // really arrives.
          while (T->empty() && T->succ_size() == 1)
            T = *T->succ_begin();
          if (T->empty()) {
            for (MachineBasicBlock *S : T->successors()) {
              VGPU_ASSERT(!S->empty(), "an empty successor of an empty branch target");
              markJoinPoint(S->front());
            }
          } else {
            markJoinPoint(T->front());
          }
        }
      }
    }
  }
  // 4. Last-use marks in the last block.
  if (Mk4 && !MF->empty()) {
    MachineBasicBlock &Last = MF->back();
    DenseSet<uint32_t> Seen;
    bool Stop = false;
    // Walks backwards, so the first time a register turns up is its last use. A write does not
    // remove it from Seen, so an earlier read of a register that is rewritten and read again stays
    // unmarked.
    for (auto It = Last.rbegin(); It != Last.rend() && !Stop; ++It) {
      MachineInstr &I = *It;
      unsigned Cat = VGPUInstrInfo::getInstrCategory(I);
      if (Cat < 1 || Cat > 3 || !VGPUInstrInfo::hasInstrFlagsOperand(I))
        continue;
      uint64_t Set = 0;
      for (unsigned S = 0, E = VGPUInstrInfo::getNumSrcOperands(I.getOpcode()); S != E && !Stop; ++S) {
        VGPUOperandDesc D;
        VGPUInstrInfo::getSrcOperandInfo(D, I, S);
        if (D.Kind != VGPUOperandDesc::RegList)
          continue;
        bool LastUse = true;
        SmallVector<uint32_t, 4> Keys;
        for (unsigned C = 0; C != D.Count && LastUse; ++C) {
          uint32_t Rg = uint32_t(D.component(C));
          if (!Rg || Register::isVirtualRegister(Rg)) {
            LastUse = false;
            break;
          }
          const TargetRegisterClass *RC = VGPURegisterInfo::getPhysRegClass(Rg);
          if (RC == &VGPU::HWRCRegClass) {
            // A read of the address register ends the step: relative accesses above this point
            // could touch registers that no operand names.
            if (Rg == VGPU::HW_A0)
              Stop = true;
            continue;
          }
          if (RC == &VGPU::FullRCRegClass)
            Keys.push_back(uint32_t(VGPURegisterInfo::getHWRegNum(Rg)) | 0x80000000u);
          else if (VGPUTargetMachine::isGPROrByteClass(RC))
            Keys.push_back(Rg);
          else
            LastUse = false;
        }
        if (Stop)
          break;
        for (uint32_t K : Keys)
          if (Seen.count(K))
            LastUse = false;
        // Done after each source, so if two sources of one instruction name the same register, the
        // first is marked and the second is not.
        for (uint32_t K : Keys)
          Seen.insert(K);
        // Sources 0, 1 and 2 have bits 38, 39 and 40; further sources have no mark.
        if (LastUse && S <= 2)
          Set |= uint64_t(1) << (38 + S);
      }
      if (!Stop && Set)
        orFlags(I, Set);
    }
  }
  // 5. Texture-group nop hoisting.
  for (MachineBasicBlock &B : *MF) {
    // Nothing is hoisted before a block's first sample.
    MachineBasicBlock::iterator From = B.begin();
    if (SampleKnown[B.getNumber()]) {
      MachineInstr *F = FirstSample[B.getNumber()];
      if (!F)
        continue;
      From = F->getIterator();
    }
    // Gathers the delays found between samples of the same resource and gives them back in front
    // of the first sample, Anchor, so that the group runs without gaps.
    MachineInstr *Anchor = nullptr;
    unsigned Pending = 0;
    const MachineOperand *LastRes = nullptr;
    auto flush = [&]() {
      // Nine pending cycles come back as a NOP of six and one of three.
      for (unsigned Left = Pending; Left;) {
        unsigned Chunk = std::min(Left, 6u);
        insertNopBefore(*Anchor, Chunk - 1, 1);
        Left -= Chunk;
      }
      Anchor = nullptr;
      Pending = 0;
      LastRes = nullptr;
    };
    for (auto It = From; It != B.end();) {
      MachineInstr &I = *It;
      ++It;
      bool Match = false;
      if (VGPUInstrInfo::isTexSample(I)) {
        const MachineOperand *Res = VGPUInstrInfo::getTexResourceOperand1(I);
        VGPU_ASSERT(Res, "a texture sample without its resource operand");
        Match = !LastRes || (LastRes->isImm() && Res->isImm() && LastRes->getImm() == Res->getImm()) ||
                (LastRes->isReg() && Res->isReg() && LastRes->getReg() == Res->getReg());
        LastRes = Res;
      }
      if (!Anchor) {
        if (Match)
          Anchor = &I;
        continue;
      }
      if (I.getOpcode() == VGPU::NOP || Match) {
        if (I.getIterator() != B.begin()) {
          MachineInstr &Before = *std::prev(I.getIterator());
          if (Before.getOpcode() == VGPU::NOP && &Before != Anchor &&
              flagsOf(Before) == 1) {
            Pending += nopRepeat(Before) + 1;
            Before.eraseFromParent();
          }
        }
        if (It == B.end())
          flush();
        continue;
      }
      flush();
    }
  }
  // 6. Predication.
  if (Chip >= 0x06000000 && CF.predication)
    predicate();
  // 7. Minimum length.
  if (ST->needsMinProgramLength() && VGPU::getShaderLanguage(M) == 0 &&
      !M.getNamedMetadata("vgpu_binning")) {
    unsigned N = 0;
    MachineInstr *At = nullptr, *LastEnd = nullptr;
    for (MachineBasicBlock &B : *MF)
      for (MachineInstr &I : B) {
        ++N;
        if (I.getOpcode() == VGPU::CHSH)
          At = &I;
        if (I.getOpcode() == VGPU::END)
          LastEnd = &I;
      }
    // The padding goes behind the last CHSH in the function, or behind the last END if there is
    // none. Without either, nothing is added.
    if (!At)
      At = LastEnd;
    if (At && N < 64)
      for (unsigned K = N; K != 64; ++K)
        BuildMI(*At->getParent(), std::next(At->getIterator()), At->getDebugLoc(),
                TII->get(VGPU::NOP))
            .addImm(0)
            .addImm(0);
  }
}

// ---------------------------------------------------------------------------
// Instruction-level predication.

static bool isPredicable(const MachineBasicBlock &B) {
  // A block can be predicated if its only control flow is JUMP and NOP, it has no barrier, and no
  // operand is a predicate register. The last rule covers reads and writes, because the region
  // itself depends on P0_a.
  for (const MachineInstr &I : B) {
    unsigned Opc = I.getOpcode();
    unsigned Cat = VGPUInstrInfo::getInstrCategory(I);
    if (Cat == 0) {
      if (Opc != VGPU::JUMP && Opc != VGPU::NOP)
        return false;
      continue;
    }
    if (Opc == VGPU::BAR || Opc == VGPU::BARg || Opc == VGPU::BARl)
      return false;
    for (const MachineOperand &MO : I.operands())
      if (MO.isReg() && MO.getReg().isPhysical() &&
          VGPURegisterInfo::isPredClass(VGPURegisterInfo::getPhysRegClass(MO.getReg())))
        return false;
  }
  return true;
}

// Turns a branch on P0_a around one or two short blocks into straight code: the sides are
// bracketed with PREDT or PREDF and PREDE, and the branch is deleted. Nothing is changed until the
// shape and both sides have passed the checks, so a false return leaves the code as it was.
bool VGPUNopInserter::predicateOne(MachineBasicBlock &P) {
  if (P.empty())
    return false;
  MachineInstr &Br = P.back();
  if (Br.getOpcode() != VGPU::BRANCH || !Br.getOperand(0).isReg() ||
      Br.getOperand(0).getReg() != VGPU::P0_a)
    return false;
  MachineBasicBlock *T = nullptr, *F = nullptr;
  SmallVector<MachineOperand, 4> Cond;
  // analyzeBranch returns true when it cannot understand the block's end, so true means give up
  // here.
  if (TII->analyzeBranch(P, T, F, Cond, false) || !T || Cond.empty())
    return false;
  // The branch has no explicit second target; the other successor of P is the fall-through.
  if (!F)
    for (MachineBasicBlock *S : P.successors())
      if (S != T) {
        F = S;
        break;
      }
  if (!F)
    return false;
  MachineBasicBlock *J = nullptr;
  bool HaveT = true, HaveF = true;
  // Three shapes are taken: T runs into F, so F is the join and T the one side; both run into a
  // common block J; or T ends the function and is itself the join, with F as the one side if it
  // differs from T.
  if (T->succ_size() == 1 && F == *T->succ_begin()) {
    J = F;
    HaveF = false;
  } else if (T->succ_size() == 1 && F->succ_size() == 1 &&
             *F->succ_begin() == *T->succ_begin()) {
    J = *T->succ_begin();
  } else if (T->succ_empty() && (F == T || (F->succ_size() == 1 && *F->succ_begin() == T))) {
    J = T;
    HaveT = false;
    HaveF = F != T;
  } else {
    return false;
  }
  if (HaveT && !F->isLayoutSuccessor(T))
    return false;
  // A side with another predecessor would be entered without its predicate set up, so it must be
  // reached from P alone.
  for (auto [Side, Have] : {std::pair{T, HaveT}, std::pair{F, HaveF}})
    if (Have && (Side->pred_size() != 1 || !isPredicable(*Side)))
      return false;
  uint64_t BF = flagsOf(Br);
  MachineBasicBlock *TT = T, *FF = F;
  bool HT = HaveT, HF = HaveF;
  // Bit 4 swaps the sense of the branch: T is then opened with PREDF and F with PREDT. TT and FF
  // follow the predicate value, while T and F keep following the branch.
  if ((BF >> 4) & 1) {
    std::swap(TT, FF);
    std::swap(HT, HF);
  }
  // Fetched before the markers go in, since afterwards the first instruction of a side is its
  // marker.
  MachineInstr *OldT = HaveT ? firstInstr(*T) : nullptr;
  MachineInstr *OldF = HaveF ? firstInstr(*F) : nullptr;
  auto open = [&](MachineBasicBlock &S, unsigned Opc, bool CloseHere) {
    MachineInstr *Start = BuildMI(S, S.getFirstNonPHI(), DebugLoc(), TII->get(Opc))
                              .addReg(VGPU::P0_a)
                              .addImm(1);
    if (CloseHere) {
      // Before the first terminator, even when a NOP follows it.
      auto At = S.begin();
      while (At != S.end() && !At->isTerminator())
        ++At;
      MachineInstr *E = BuildMI(S, At, DebugLoc(), TII->get(VGPU::PREDE))
                            .addReg(VGPU::P0_a)
                            .addImm(1);
      if (MadQuirk)
        BuildMI(S, std::next(E->getIterator()), DebugLoc(), TII->get(VGPU::NOP))
            .addImm(6)
            .addImm(1);
    }
    return Start;
  };
  MachineInstr *StartT = nullptr, *StartF = nullptr;
  // When the other side follows directly, this one is left without PREDE, and the second side
  // closes the region.
  if (HT)
    StartT = open(*TT, VGPU::PREDT, !HF || !TT->isLayoutSuccessor(FF));
  if (HF)
    StartF = open(*FF, VGPU::PREDF, !HT || !FF->isLayoutSuccessor(TT));
  // The removed branch was itself a join point. Its mark moves to the opening marker of the side
  // that now follows P.
  if ((BF & JpFlag)) {
    MachineInstr *M = HF ? StartF : StartT;
    MachineBasicBlock *MB = HF ? FF : TT;
    if (M && P.isLayoutSuccessor(MB))
      markJoinPoint(*M);
  }
  MachineBasicBlock *Target = VGPUInstrInfo::getBranchTarget(Br);
  if (Target && P.isSuccessor(Target) && !(HaveT && HaveF && Target == F))
    P.removeSuccessor(Target);
  Br.eraseFromParent();
  if (HaveT && HaveF) {
    MachineBasicBlock *First = F->isLayoutSuccessor(T) ? F : T;
    MachineBasicBlock *Second = First == F ? T : F;
    VGPU_ASSERT(First->isLayoutSuccessor(Second), "predicated sides that are not adjacent");
    VGPU_ASSERT(TII->removeBranch(*First) == 1, "a predicated side without one branch");
    // Control now passes through both sides in turn, so the edge from the first to J becomes one
    // to the second, which keeps its own edge to J.
    First->replaceSuccessor(J, Second);
    if (TM->getCompileFlags().PredicationSpacing) {
      MachineInstr *S2 = Second == TT ? StartT : StartF;
      if (S2)
        BuildMI(*Second, std::next(S2->getIterator()), DebugLoc(), TII->get(VGPU::NOP))
            .addImm(4)
            .addImm(1);
    }
  }
  // The sides are no longer branched to, so the join marks on their former first instructions are
  // taken off.
  for (MachineInstr *O : {OldT, OldF})
    if (O && hasFlagsWord(*O))
      setFlags(*O, flagsOf(*O) & ~JpFlag);
  MachineBasicBlock *LastSide = HaveT && HaveF ? (F->isLayoutSuccessor(T) ? T : F)
                                               : (HaveT ? T : F);
  // The same holds for J once its single predecessor is the side laid out directly before it.
  if (J && J->pred_size() == 1 && LastSide && LastSide->isLayoutSuccessor(J))
    if (MachineInstr *JI = firstInstr(*J))
      if (hasFlagsWord(*JI))
        setFlags(*JI, flagsOf(*JI) & ~JpFlag);
  ++NumPredicated;
  return true;
}

void VGPUNopInserter::predicate() {
  for (MachineBasicBlock &P : *MF)
    predicateOne(P);
}

// ---------------------------------------------------------------------------
// Safe mode.

bool VGPUNopInserterVariant::runOnMachineFunction(MachineFunction &MF) {
  // Uses no history and no sets: apart from debug instructions and an END that opens its block,
  // each instruction gets a NOP with fixed repeat and flags in front of it.
  vgpu::startPhaseTimer(36);
  const TargetInstrInfo *TII = MF.getSubtarget().getInstrInfo();
  for (MachineBasicBlock &B : MF) {
    MachineInstr *Reader = nullptr;
    bool FirstAr = true;
    // The terminators stay together at the block's end: the nop of a later
    // one goes before the first, which leaves nothing outstanding.
    MachineBasicBlock::iterator FirstTerm = B.getFirstTerminator();
    for (auto It = B.begin(); It != B.end(); ++It) {
      MachineInstr &I = *It;
      if (I.isDebugInstr())
        continue;
      if (!(I.getOpcode() == VGPU::END && It == B.begin())) {
        // With BRANCH followed by JUMP at the end of a block, both NOPs land before BRANCH. All
        // insertions are before It, so the loop does not meet its own NOPs.
        auto At = I.isTerminator() && It != FirstTerm ? FirstTerm : It;
        BuildMI(B, At, I.getDebugLoc(), TII->get(VGPU::NOP)).addImm(6).addImm(0x3001);
      }
      if (I.getOpcode() == VGPU::IMOVAr) {
        // The last reader before a new address load gets UlFlag. If nothing read the address since
        // the previous load, the new IMOVAr carries the flag; the first load of a block without an
        // earlier reader gets none.
        if (Reader)
          orFlags(*Reader, UlFlag);
        else if (!FirstAr)
          orFlags(I, UlFlag);
        FirstAr = false;
        Reader = nullptr;
      } else if (VGPUInstrInfo::usesAddressRegister(I)) {
        Reader = &I;
      }
    }
    if (Reader)
      orFlags(*Reader, UlFlag);
  }
  const auto &ST = MF.getSubtarget<VGPUSubtarget>();
  if ((ST.getVGPUTriple().getChipID() >> 24) >= 5) {
    auto &TM = const_cast<VGPUTargetMachine &>(static_cast<const VGPUTargetMachine &>(MF.getTarget()));
    TM.getObjGenState().OnlyPlaceholderCode = false;
  }
  vgpu::stopPhaseTimer(36);
  return true;
}

// ---------------------------------------------------------------------------
// Registration of the hazard passes.

#include "VGPUAttrInserter.h"
#include "VGPUPreEmit.h"

template <typename PassT> static void registerHazardPassInfo(const char *Name, const char *Arg) {
  // The registry keeps a reference to the PassInfo, so it is allocated here and not freed. The
  // address of PassT::ID is the key, which ties the entry to that pass class.
  PassRegistry::getPassRegistry()->registerPass(
      *new PassInfo(Name, Arg, &PassT::ID,
                    PassInfo::NormalCtor_t(callDefaultCtor<PassT>), false, false));
}

// Makes the passes available by name. The strings are the same as the arguments given in
// registerVGPUHazardPasses, so one name works for both lookups.
void llvm::registerVGPUHazardPassFactories() {
  registerVGPUPassFactory("VGPUPreEmit", [](const VGPUPassArgs &) { return new VGPUPreEmit(); });
  registerVGPUPassFactory("VGPUAttrInserter",
                          [](const VGPUPassArgs &) { return new VGPUAttrInserter(); });
  registerVGPUPassFactory("VGPUNopInserter",
                          [](const VGPUPassArgs &) { return new VGPUNopInserter(); });
  registerVGPUPassFactory("VGPUNopInserterVariant",
                          [](const VGPUPassArgs &) { return new VGPUNopInserterVariant(); });
}

void llvm::registerVGPUHazardPasses() {
  // LLVM's registry does not accept the same pass ID twice, so repeated or concurrent calls must
  // come down to a single registration.
  static std::once_flag Once;
  std::call_once(Once, [] {
    registerHazardPassInfo<VGPUPreEmit>("VGPU pre-emit pass", "VGPUPreEmit");
    registerHazardPassInfo<VGPUAttrInserter>("EI Insertion for last BARY",
                                             "VGPUAttrInserter");
    registerHazardPassInfo<VGPUNopInserter>("Nop Inserter for VGPU ", "VGPUNopInserter");
    registerHazardPassInfo<VGPUNopInserterVariant>("Nop Inserter for VGPU ",
                                                   "VGPUNopInserterVariant");
    registerVGPUHazardPassFactories();
  });
}
