//===- InstructionStats.cpp - Counting one instruction --------------------===//
//
// accumulateInstructionStats classifies a 64-bit instruction word by its
// category (high bits 29-31) and counts it in the main, preamble and
// weighted views. The loop state, when given, selects the view and carries
// the weight of the enclosing loops and the open lock region.
//
//===----------------------------------------------------------------------===//

#include "llvm/lib/VCC/Statistics/StatsInternal.h"

#include "llvm/ADT/bit.h"

using namespace vcc;
using namespace vcc::stats;

// Everything starts at zero except two fields. The long sync cost of 500 is the factor
// computeEstimate applies to each weighted long sync, and the all-ones EI position means that none
// has been recorded yet.
void StaticOBJStats::init() {
  std::memset(Bytes, 0, sizeof(Bytes));
  set(FieldLongSyncCost, 500);
  set(FieldEIPosition, 0xFFFFFFFFu);
}

namespace {

// N must stay below 32, since a shift by the full width is undefined. bits(0x500, 8, 3) is 5.
inline uint32_t bits(uint32_t W, unsigned Lo, unsigned N) {
  return (W >> Lo) & ((1u << N) - 1);
}
inline bool bit(uint32_t W, unsigned N) { return (W >> N) & 1; }

// The counting rule over one counter's three fields.
struct Counting {
  StaticOBJStats &S;
  StatsLoopState *L;

  void field(uint32_t F, uint32_t A) {
    // NoField lets a counter lack a view: the amount is dropped for that view only.
    if (F != NoField)
      S.add(F, A);
  }
  // Without loop state the amount goes to the main and weighted views alike. In the preamble only
  // the preamble view grows, unweighted. Otherwise an amount of 3 at loop weight 10 adds 3 to main
  // and 30 to weighted.
  void rule(uint32_t Main, uint32_t Pre, uint32_t Wtd, uint32_t A) {
    if (!L) {
      field(Main, A);
      field(Wtd, A);
    } else if (L->inPreamble) {
      field(Pre, A);
    } else {
      field(Main, A);
      field(Wtd, L->weight * A);
    }
  }
  // False without loop state too, so code guarded by it may dereference L, but such code counts
  // nothing when no state is given.
  bool inMain() const { return L && !L->inPreamble; }
  uint32_t weight() const { return L ? L->weight : 1; }

  void kindRpt(Kind K, uint32_t A) {
    rule(KindRptMain + K, KindRptPreamble + K, KindRptWeighted + K, A);
  }
  void kindInst(Kind K) {
    rule(KindInstMain + K, KindInstPreamble + K, KindInstWeighted + K, 1);
  }
  void kind(Kind K, uint32_t A) {
    kindRpt(K, A);
    kindInst(K);
  }
  // Flows without a side index have a main counter only, so in the preamble they are not counted
  // at all.
  void flow(Flow F, uint32_t A) {
    uint32_t Side = flowSideIndex(F);
    rule(FlowMain + F, Side == NoField ? NoField : FlowPreamble + Side,
         Side == NoField ? NoField : FlowWeighted + Side, A);
  }
  void tex(TexDetail D) {
    rule(TexDetailMain + D, texDetailPreambleField(D),
         texDetailWeightedField(D), 1);
  }
  // Operations below NumMemOpsWithPreamble have all three views. The later ones have no preamble
  // counter, and their weighted counters sit in a separate tail block indexed from 0. RepeatSide
  // chooses between the repeat and the instruction blocks.
  void memOp(MemOp M, bool RepeatSide, uint32_t A) {
    bool Pre = M < NumMemOpsWithPreamble;
    if (RepeatSide)
      rule(MemOpRptMain + M, Pre ? MemOpRptPreamble + M : NoField,
           Pre ? MemOpRptWeighted + M
               : MemOpRptWeightedTail + (M - NumMemOpsWithPreamble),
           A);
    else
      rule(MemOpInstMain + M, Pre ? MemOpInstPreamble + M : NoField,
           Pre ? MemOpInstWeighted + M
               : MemOpInstWeightedTail + (M - NumMemOpsWithPreamble),
           A);
  }
  void memSize(MemSize Z, uint32_t A) {
    rule(MemSizeMain + Z, MemSizePreamble + Z, MemSizeWeighted + Z, A);
  }
};

// Product of the open loops' trip counts, saturated at 32 bits.
uint32_t openLoopWeight(const StatsLoopState &L) {
  uint64_t W = 1;
  for (const LoopRange *R : L.activeLoops) {
    // Both factors fit in 32 bits, so the 64-bit product cannot overflow before the check below
    // stops the loop.
    W *= uint32_t(R->count);
    if (W > 0xFFFFFFFFull)
      return 0xFFFFFFFFu;
  }
  return uint32_t(W);
}

// Brings the loop stack to the given instruction: ended loops are popped first, then loops
// starting here are pushed. A range includes its end, so a loop over 4 to 9 still weighs
// instruction 9 and closes at 10. The ranges must be ordered with outer loops before inner ones.
void advanceLoops(StatsLoopState &L, int32_t Index) {
  uint32_t I = uint32_t(Index);
  bool Popped = false;
  while (!L.activeLoops.empty() && uint32_t(L.activeLoops.back()->end) < I) {
    L.activeLoops.pop_back();
    Popped = true;
  }
  // The weight is rebuilt from the loops still open, because a saturated weight cannot be divided
  // back.
  if (Popped)
    L.weight = openLoopWeight(L);
  while (L.nextLoop < L.loops.size()) {
    const LoopRange &R = L.loops[L.nextLoop];
    // A range that already ended also stops the scan without moving nextLoop, so callers must pass
    // each index in turn; a jump past a whole loop would keep later loops from opening.
    if (uint32_t(R.start) > I || uint32_t(R.end) < I)
      break;
    // The stack keeps pointers into L.loops, so that list must not change while a loop is open.
    L.activeLoops.push_back(&R);
    // A loop of 10 trips inside one of 4 gives weight 40; a product beyond 32 bits sticks at the
    // maximum.
    uint64_t W = uint64_t(L.weight) * uint32_t(R.count);
    L.weight = W > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(W);
    ++L.nextLoop;
  }
}

// Carries the decoding state of one instruction. The category methods count their own kinds and
// leave their findings in R and the two flags, which accumulateInstruction uses afterwards for the
// sync and repeat counters.
struct InstructionWalk {
  const uint32_t *Words;
  uint32_t Lo, Hi, Gen;
  Counting C;
  // Repeat count of the instruction, added to KAllInstructions only after the category has been
  // handled.
  uint32_t R = 1;
  bool ShortSyncCounts = false;
  // Set by shpe so that its own sync flag is not counted among those before the EI position.
  bool PreambleEnd = false;

  StaticOBJStats &S() { return C.S; }

  void flowCategory();
  void moveCategory();
  void aluCategory(bool ALU3);
  void efuCategory();
};

// Handles category 0, with a repeat of 1 to 8. When bit 17 is set a second opcode table is tried
// first, and opcodes it does not handle fall through to the plain table. Nops and the handled
// cases of the second table return early, so they miss the general FFlow count or book it
// themselves.
void InstructionWalk::flowCategory() {
  R = bits(Hi, 8, 3) + 1;
  uint32_t Op = bits(Hi, 23, 4);
  StatsLoopState *L = C.L;
  if (bit(Hi, 17)) {
    switch (Op) {
    case 8: // shpe
      // Cleared before counting, so the shpe itself is booked as main code. The shps case works
      // the other way round: it counts first and then enters the preamble.
      if (L)
        L->inPreamble = 0;
      C.flow(FFlow, R);
      PreambleEnd = true;
      return;
    case 7: // shps
      C.flow(FFlow, R);
      // Writes only over 0, which keeps the 2 that addShaderInfo may have stored.
      if (S().get(resourceField(REarlyPreamble)) == 0)
        S().set(resourceField(REarlyPreamble), 1);
      if (L)
        L->inPreamble = 1;
      return;
    case 11:
    case 12:
    case 2:
    case 1: {
      // Before generation 3 these two opcodes have no special meaning here, so they drop to the
      // plain table and count as ordinary flow.
      if ((Op == 11 || Op == 12) && Gen < 3)
        break;
      Flow F = Op == 11   ? FNonPreemptStart
               : Op == 12 ? FNonPreemptEnd
               : Op == 2  ? FStoreCallstack
                          : FSaveCallstack;
      if (C.inMain()) {
        S().add(flowField(F), R);
        // Indexed by distance from FNonPreemptStart, so the four Flow values used here must stay
        // in the order of the weighted block. In the preamble, or without loop state, nothing is
        // counted.
        S().add(NonPreemptWeighted + (F - FNonPreemptStart), L->weight * R);
      }
      return;
    }
    default:
      break;
    }
  }
  switch (Op) {
  case 0:
    C.kind(KTotalNOPs, R);
    C.kind(KNOPs, R);
    return;
  case 1: {
    uint32_t K = bits(Hi, 5, 3);
    if (K == 1)
      C.flow(FBrao, R);
    else if (K == 2)
      C.flow(FBraa, R);
    else if (K == 3)
      C.flow(FBrac, R);
    break;
  }
  case 2: {
    // The sign bit of the branch offset moves with the generation: bit 19, 31 or 15. A negative
    // offset is a backward jump and marks a loop backedge.
    unsigned SignBit = Gen == 1 ? 19 : Gen == 2 ? 31 : 15;
    if (C.inMain() && bit(Lo, SignBit)) {
      S().add(flowField(FLoopBackedges), 1);
      S().add(LoopSyncWeighted + 0, L->weight);
    }
    break;
  }
  case 5: {
    uint32_t Befkill = texDetailField(TBefkill);
    // Overwritten at each such instruction, so the last one decides and holds the texture repeats
    // seen before it. A count of 7 at loop weight 4 stores 7 and 28; outside main code both become
    // 0.
    S().set(Befkill, 0);
    S().set(FieldBefkillWeighted, 0);
    if (C.inMain()) {
      S().set(Befkill, S().get(TexRptMain));
      S().set(FieldBefkillWeighted, L->weight * S().get(TexRptMain));
    }
    break;
  }
  case 6:
    // Until an EI position is known, this opcode restarts the count of syncs before it. The
    // instruction's own sync flag is looked at later and may count again.
    if (S().get(FieldEIPosition) == 0xFFFFFFFFu) {
      S().set(flowField(FSYBeforeEI), 0);
      S().set(LoopSyncWeighted + 1, 0);
    }
    break;
  default:
    break;
  }
  C.flow(FFlow, R);
  if (Op == 13)
    C.flow(FPredT, R);
  else if (Op == 14)
    C.flow(FPredF, R);
  else if (Op == 15)
    C.flow(FPredE, R);
}

// Counts a move under several kinds at once: the move class, a conversion between types 0 and 1,
// and full or half. An odd type on either side makes it full, so type 0 to type 1 is both a
// conversion and a full move.
void InstructionWalk::moveCategory() {
  R = bits(Hi, 8, 2) + 1;
  uint32_t D = bits(Hi, 14, 3), Src = bits(Hi, 18, 3), O = bits(Hi, 25, 2);
  C.kind(KMOVClass, R);
  if ((Src == 0 && D == 1) || (Src == 1 && D == 0))
    C.kind(KFPConverts, R);
  if ((D & 1) || (Src & 1))
    C.kind(KMOVs, R);
  else
    C.kind(KHalfMOVs, R);
  if (O == 3)
    C.kind(KMOVMsk, R);
  // A write of a0.x opens a lock region.
  if (O != 2 && bits(Hi, 0, 8) == 244 && !bit(Hi, 17) && C.L) {
    // Saves the counters for closeLockRegion to subtract. The repeats of this move are not in yet,
    // because accumulateInstruction adds R last. A lockStart of 0 means no region is open.
    C.L->lockStart = S().get(KindInstMain);
    C.L->lockStartRepeats = S().get(KindRptMain);
  }
}

// Handles categories 2 and 3: decides full or half precision, then counts the operation group on
// top of that, then the nops packed into the instruction.
void InstructionWalk::aluCategory(bool ALU3) {
  R = bits(Hi, 8, 2) + 1;
  bool Full;
  uint32_t Op4 = bits(Hi, 23, 4);
  if (!ALU3) {
    Full = bit(Hi, 20);
  } else if (bit(Lo, 13)) {
    // Up to generation 1 the operation is full when bits 10 and 14 differ; later generations look
    // at bit 10 alone.
    Full = Gen <= 1 ? bit(Hi, 10) != bit(Hi, 14) : bit(Hi, 10);
  } else {
    // Here the opcode settles the precision, except for 0 and 2, which depend on bit 14.
    switch (Op4) {
    case 1: case 3: case 4: case 5: case 7: case 9: case 11: case 13:
    case 15:
      Full = true;
      break;
    case 0:
    case 2:
      Full = bit(Hi, 14);
      break;
    default:
      Full = false;
      break;
    }
  }
  C.kind(Full ? KALUs : KHalfALUs, R);

  if (!ALU3) {
    uint32_t Op6 = bits(Hi, 21, 6);
    if (Op6 == 57) {
      C.kind(bits(Hi, 16, 3) == 4 ? KFlatShading : KBaryInputs, R);
      // The instruction was counted before its category was handled, so subtracting 1 gives its
      // zero-based position. From then on later syncs no longer count as being before the EI
      // position.
      if (bit(Hi, 15))
        S().set(FieldEIPosition, S().get(KindInstMain) - 1);
    }
    switch (Op6) {
    case 1: case 22: case 23:
      C.kind(KMIN, R);
      break;
    case 2: case 24: case 25:
      C.kind(KMAX, R);
      break;
    case 5: case 7: case 20: case 21: case 33: case 34:
      C.kind(KCMP, R);
      break;
    case 9:
      C.kind(KFLOOR, R);
      break;
    case 10:
      C.kind(KCEIL, R);
      break;
    case 11: case 12:
      C.kind(KRND, R);
      break;
    default:
      break;
    }
  } else if (!bit(Lo, 13) && Op4 >= 8 && Op4 <= 13) {
    C.kind(KSEL, R);
  }

  // Post-instruction nops.
  if (bits(Hi, 8, 2) == 0 && Gen >= 1) {
    // With a zero repeat field, two bits encode 0 to 3 trailing nops; the upper bit lies in the
    // low word for category 3 and in the high word for category 2. With a nonzero repeat field
    // they are not read as nops.
    uint32_t N = uint32_t(bit(Hi, 11)) +
                 2 * uint32_t(ALU3 ? bit(Lo, 15) : bit(Hi, 19));
    if (N) {
      C.kind(KPostNOPs, N);
      C.kind(KTotalNOPs, N);
      // Only the repeat side grows: an instruction with 3 trailing nops adds 3 here and its own 1
      // later, yet stays one instruction.
      C.kindRpt(KAllInstructions, N);
    }
  }
}

// Opcodes 9 to 11 are the half-precision ones; the rest count as full.
void InstructionWalk::efuCategory() {
  R = bits(Hi, 8, 2) + 1;
  uint32_t Op = bits(Hi, 21, 6);
  C.kind(Op >= 9 && Op <= 11 ? KHalfEFUs : KEFUs, R);
}

// The order matters. Loops are advanced first so that every count uses the right weight, the
// instruction is counted before its handler because lock and EI positions are read from that
// counter, and repeats are added last because the handler determines them.
void accumulateInstruction(const uint8_t *Element, StaticOBJStats &S,
                           StatsLoopState *L, int32_t Index) {
  uint32_t W[2] = {statsdetail::word(Element, 0),
                   statsdetail::word(Element, 1)};
  InstructionWalk IW{W, W[0], W[1], S.get(FieldGeneration), Counting{S, L}};
  if (L)
    advanceLoops(*L, Index);
  IW.C.kindInst(KAllInstructions);
  uint32_t Category = IW.Hi >> 29;
  // Must run before the handler: a move that closes one region and opens another would otherwise
  // have its new start cleared.
  if (Category <= 4)
    closeLockRegion(W, S, L);
  switch (Category) {
  case 0:
    IW.flowCategory();
    IW.ShortSyncCounts = true;
    break;
  case 1:
    IW.moveCategory();
    IW.ShortSyncCounts = true;
    break;
  case 2:
  case 3:
    IW.aluCategory(Category == 3);
    IW.ShortSyncCounts = true;
    break;
  case 4:
    IW.efuCategory();
    IW.ShortSyncCounts = true;
    break;
  case 5: {
    // One repeat per set bit of the four-bit field, so 0b0111 counts 3 and an empty field counts
    // 0.
    IW.R = uint32_t(llvm::popcount(bits(IW.Hi, 8, 4)));
    uint32_t Inst = accumulateTextureStats(W, S, L);
    IW.C.rule(TexRptMain, TexRptPreamble, TexRptWeighted, IW.R);
    IW.C.rule(TexInstMain, TexInstPreamble, TexInstWeighted, Inst);
    break;
  }
  case 6: {
    bool NewEncoding = IW.Gen >= 3;
    // Called once per side, because repeat and instruction counters are separate and the amounts
    // differ. The total repeat count of the instruction still grows by just 1.
    uint32_t Rpt = accumulateLoadStoreStats(W, S, L, true, NewEncoding);
    uint32_t Inst = accumulateLoadStoreStats(W, S, L, false, NewEncoding);
    IW.C.rule(MemRptMain, MemRptPreamble, MemRptWeighted, Rpt);
    IW.C.rule(MemInstMain, MemInstPreamble, MemInstWeighted, Inst);
    IW.R = 1;
    break;
  }
  default:
    // Only category 7 is left for this case, as the category is a three-bit value.
    accumulateBarrierStats(W, S, L);
    IW.R = 1;
    break;
  }

  // Sync flags.
  uint32_t Sy = bit(IW.Hi, 28);
  IW.C.flow(FLongSync, Sy);
  // A sync counts here only while no EI position is recorded. The shpe needs its own exclusion,
  // because it has already switched the state to main code.
  if (Sy && IW.C.inMain() && S.get(FieldEIPosition) == 0xFFFFFFFFu &&
      !IW.PreambleEnd) {
    S.add(flowField(FSYBeforeEI), 1);
    S.add(LoopSyncWeighted + 1, L->weight);
  }
  // The handler has already run, so a sync on the move that opens a region is included, while one
  // on the instruction that closes it is not.
  if (Sy && IW.C.inMain() && L->lockStart != 0) {
    S.add(flowField(FSYInLockRegion), 1);
    S.add(LoopSyncWeighted + 2, L->weight);
  }
  // Bit 12 is read as the short sync flag for categories 0 to 4 only.
  if (IW.ShortSyncCounts)
    IW.C.flow(FShortSync, bit(IW.Hi, 12));
  IW.C.kindRpt(KAllInstructions, IW.R);
}

} // namespace

// Ends the open lock region when bit 13 of the high word is set. The region's size is the growth
// of the counters since lockStart was saved: from 10 to 14 at loop weight 8 adds 4 to main and 32
// to weighted. A region that closes in the preamble is dropped uncounted.
void vcc::closeLockRegion(const uint32_t Words[2], StaticOBJStats &S,
                          StatsLoopState *L) {
  if (!L || !bit(Words[1], 13) || L->lockStart == 0)
    return;
  if (!L->inPreamble) {
    uint32_t D = S.get(KindInstMain) - L->lockStart;
    S.add(LockInstMain, D);
    S.add(LockInstWeighted, L->weight * D);
    uint32_t E = S.get(KindRptMain) - L->lockStartRepeats;
    S.add(LockRptMain, E);
    S.add(LockRptWeighted, E * L->weight);
  }
  L->lockStart = 0;
  L->lockStartRepeats = 0;
}

// Counts a texture instruction by operation, by addressing and by its modifier bits, often under
// several details: opcode 5 is both TLod and TFsam. The result is the instruction count, always 1;
// the caller works out the repeats from the component bits.
uint32_t vcc::accumulateTextureStats(const uint32_t Words[2],
                                     StaticOBJStats &S, StatsLoopState *L) {
  uint32_t Lo = Words[0], Hi = Words[1], Gen = S.get(FieldGeneration);
  Counting C{S, L};
  uint32_t Op = bits(Hi, 22, 5);
  // Only these opcodes have the modifier bits below counted.
  bool Sample = Op <= 6 || Op == 8 || Op == 9 || (Op >= 16 && Op <= 23);
  switch (Op) {
  case 0: C.tex(TIsam); break;
  case 1: C.tex(TLod); C.tex(TIsam); break;
  case 2: C.tex(TMsaa); C.tex(TIsam); break;
  case 3: C.tex(TFsam); break;
  case 4: C.tex(TBias); C.tex(TFsam); break;
  case 5: C.tex(TLod); C.tex(TFsam); break;
  case 6: C.tex(TGquad); C.tex(TFsam); break;
  case 7: C.tex(TGetlod); break;
  case 8: C.tex(TConv); break;
  case 9: C.tex(TMsaa); C.tex(TMsconv); break;
  case 10: C.tex(TGetsize); break;
  case 11: C.tex(TGetbuf); break;
  case 12: C.tex(TGetpos); break;
  case 13: C.tex(TGetinfo); break;
  case 14: C.tex(TDsx); break;
  case 15: C.tex(TDsy); break;
  case 16: C.tex(TGather); C.tex(TGatherR); break;
  case 17: C.tex(TGather); C.tex(TGatherG); break;
  case 18: C.tex(TGather); C.tex(TGatherB); break;
  case 19: C.tex(TGather); C.tex(TGatherA); break;
  case 20: case 21: case 22: case 23: C.tex(TGpixel); C.tex(TFsam); break;
  case 24: C.tex(TDsxpp); break;
  case 25: C.tex(TDsypp); break;
  case 26: C.tex(TRpos); break;
  case 27: C.tex(TRinfo); break;
  case 28: C.tex(TTcinv); break;
  case 29: C.tex(TRbi); break;
  case 30: {
    static const TexDetail ImgKind[4] = {THof, TPcmn, TSad, TSsd};
    C.tex(TImg);
    C.tex(ImgKind[bits(Lo, 19, 2)]);
    break;
  }
  default: C.tex(TTpshfl); break;
  }
  // Both top bits set means immediate even with bit 19 set. So a selector of 6 counts as TImm and
  // MBindlessi, while 2 counts as TDyn and MBindlessd.
  bool Dynamic = bit(Hi, 19) && bits(Lo, 30, 2) != 3;
  C.tex(Dynamic ? TDyn : TImm);
  if (Sample) {
    if (Op != 16 && Op != 17 && Op != 18 && (Op == 19 || bit(Hi, 11)))
      C.tex(Dynamic ? TDynA : TImmA);
    // From generation 2 on, opcodes 8 and 9 do not use these bits for array, projection or 3D; for
    // opcode 8, bit 21 then means TConvPP.
    if (!((Op == 8 || Op == 9) && Gen >= 2)) {
      if (bit(Hi, 17))
        C.tex(TArray);
      if (Gen <= 1 && bit(Hi, 21))
        C.tex(TProj);
      if (bit(Hi, 16))
        C.tex(T3d);
    } else if (Op == 8 && bit(Hi, 21)) {
      C.tex(TConvPP);
    }
    if (bit(Hi, 20))
      C.tex(TOffset);
    if (bit(Hi, 18))
      C.tex(TShadow);
    if (Gen >= 2 && bit(Lo, 18))
      C.tex(TLclamp);
  }
  if (bit(Hi, 19)) {
    // Selectors 0 and 4 name no bindless kind and count nothing.
    uint32_t K = bits(Lo, 29, 3);
    MemOp M = (K == 6 || K == 7)   ? MBindlessi
              : (K == 2 || K == 3) ? MBindlessd
              : (K == 1 || K == 5) ? MBindlessu
                                   : NumMemOps;
    if (M != NumMemOps) {
      C.memOp(M, true, 1);
      C.memOp(M, false, 1);
    }
  }
  // A texture instruction inside a lock region adds a flat 100 to each lock counter, or 800 to the
  // weighted ones at loop weight 8, on top of the instructions closeLockRegion counts.
  if (C.inMain() && L->lockStart != 0) {
    S.add(LockRptMain, 100);
    S.add(LockInstMain, 100);
    S.add(LockRptWeighted, 100 * L->weight);
    S.add(LockInstWeighted, 100 * L->weight);
  }
  return 1;
}

// Decodes the same instruction for one side at a time, so it must be called twice to count fully.
// Each case picks the operation, the size counter and the amount; the shared code after the switch
// does the counting. The returned amount is what the caller adds to the overall memory counters.
uint32_t vcc::accumulateLoadStoreStats(const uint32_t Words[2],
                                       StaticOBJStats &S, StatsLoopState *L,
                                       bool RepeatSide, bool NewEncoding) {
  uint32_t Lo = Words[0], Hi = Words[1];
  Counting C{S, L};
  // The seven-bit opcode of the new encoding is what makes values above 31 possible; the ordinary
  // field stops at 31.
  uint32_t Op = (NewEncoding && bit(Hi, 21) && bit(Lo, 22))
                    ? bits(Lo, 14, 7)
                    : bits(Hi, 22, 5);
  // E is an element count taken as it stands, so it can be 0, whereas N is stored less one and
  // runs from 1 to 4. On the instruction side both are 1.
  uint32_t E = RepeatSide ? bits(Lo, 24, 8) : 1;
  uint32_t N = RepeatSide ? bits(Lo, 12, 2) + 1 : 1;
  uint32_t T = bits(Hi, 17, 3);
  uint32_t TypeSize = (T == 6 || T == 7) ? 1 : (T & 1) ? 4 : 2;
  bool Low0 = bit(Lo, 0);

  // These end values mean that nothing is chosen: an opcode that leaves them alone adds nothing in
  // the shared counting below.
  MemOp M = NumMemOps;
  MemSize Z = NumMemSizes;
  bool Load = true, Addr = false;
  uint32_t A = N;
  switch (Op) {
  case 0:
    A = E;
    if (Low0 && bit(Hi, 20)) {
      M = MLdgk;
      Z = SLdgk;
    } else if (bit(Lo, 22)) {
      M = MLdga;
      Z = SLdga;
    } else {
      M = MLdg;
      Z = SLdg;
    }
    // Follows bit 22 even when the MLdgk form was chosen above, so that form can count an address
    // calculation too.
    Addr = bit(Lo, 22);
    break;
  case 1: M = MLdl; Z = SLdl; A = E; break;
  case 2: M = MLdp; Z = SLdp; A = E; break;
  case 3:
    A = E;
    Load = false;
    if (bit(Hi, 20)) {
      M = MStga;
      Z = SStga;
      Addr = true;
    } else {
      M = MStg;
      Z = SStg;
    }
    break;
  case 4: M = MStl; Z = SStl; A = E; Load = false; break;
  case 5: M = MStp; Z = SStp; A = E; Load = false; break;
  case 6:
    if (Low0) {
      M = MLdiba;
      Z = SLdiba;
      Addr = true;
    } else {
      M = MLdib;
      Z = SLdib;
    }
    break;
  case 7: M = MG2l; A = E; break;
  case 8: M = ML2g; A = E; break;
  case 10: M = MLdlw; Z = SLdlw; A = E; break;
  case 11: M = MStlw; Z = SStlw; A = E; Load = false; break;
  case 12: M = MLdgen; Z = SLdgen; A = E; break;
  case 13: M = MStgen; Z = SStgen; Load = false; break;
  case 27:
    // The low bit works the other way round here: set means the plain form, while for opcodes 6,
    // 28 and 29 it selects the form with an address calculation.
    if (Low0) {
      M = MLdgb;
      Z = SLdgb;
    } else {
      M = MLdgba;
      Z = SLdgba;
      Addr = true;
    }
    break;
  case 28:
    Load = false;
    if (NewEncoding) {
      M = MStc;
      Z = SStc;
    } else if (Low0) {
      M = MStgba;
      Z = SStgba;
      Addr = true;
    } else {
      M = MStgb;
      Z = SStgb;
    }
    break;
  case 29:
    Load = false;
    if (Low0) {
      M = MStiba;
      Z = SStiba;
      Addr = true;
    } else {
      M = MStib;
      Z = SStib;
    }
    break;
  case 30:
    if (bit(Hi, 20) && NewEncoding) {
      M = MLdck;
      // The count comes from the high word, stored less one. Z stays unset, so the load total is
      // added here instead of in the shared code: a field of 3 with type size 4 adds 16.
      A = RepeatSide ? bits(Hi, 0, 8) + 1 : 1;
      if (RepeatSide)
        C.memSize(SLdAll, TypeSize * A);
    } else if (Low0 && !NewEncoding) {
      M = MLdc;
      Z = SLdc;
    } else {
      M = MLdca;
      Z = SLdca;
      Addr = true;
    }
    break;
  case 31: M = MLdlv; Z = SLdlv; A = E; break;
  case 32: case 33: case 34: case 36: case 37:
    // Counted directly and only in main code, leaving M unset so that the shared code does not
    // count them again.
    if (C.inMain()) {
      MemOp X = Op == 32   ? MPipr
                : Op == 33 ? MPipc
                : Op == 34 ? MEmit
                : Op == 36 ? MGetspid
                           : MGetwid;
      C.memOp(X, RepeatSide, N);
    }
    break;
  default:
    if (Op >= 16 && Op <= 26) {
      // Atomics have no size counter, and their repeat count applies only when bit 21 is set.
      A = (RepeatSide && bit(Hi, 21)) ? N : 1;
      if (bit(Hi, 20)) {
        M = Low0 ? MAtomicga : MAtomicg;
        Addr = Low0;
      } else {
        M = MAtomicl;
      }
    }
    break;
  }
  if (M != NumMemOps)
    C.memOp(M, RepeatSide, A);
  // Sizes are added on the repeat side alone, so the two calls do not double them. Three elements
  // of type size 4 add 12 to the operation's own counter and 12 to the load or store total.
  if (RepeatSide && Z != NumMemSizes) {
    C.memSize(Z, TypeSize * A);
    C.memSize(Load ? SLdAll : SStAll, TypeSize * A);
  }
  // Booked on the instruction side only, which gives one address calculation per instruction
  // whatever the repeat count.
  if (!RepeatSide && Addr)
    C.memOp(MAddrcalc, false, 1);
  if (NewEncoding && (Op == 6 || Op == 29 || Op == 30)) {
    uint32_t B = bits(Lo, 6, 3);
    if (B == 4)
      C.memOp(MBindlessi, RepeatSide, A);
    else if (B == 5)
      C.memOp(MBindlessu, RepeatSide, A);
    else if (B == 6)
      C.memOp(MBindlessd, RepeatSide, A);
  }
  return A;
}

// The table position is the opcode, so the order of ByOp must not change. Opcodes 7 and above have
// no counter of their own and show up only in the FSync total.
uint32_t vcc::accumulateBarrierStats(const uint32_t Words[2],
                                     StaticOBJStats &S, StatsLoopState *L) {
  Counting C{S, L};
  static const Flow ByOp[7] = {FBarriers,   FFences,         FSleeps,
                               FInstInvalidate, FDataCleans, FDataInvalidate,
                               FDataFlushes};
  uint32_t Op = bits(Words[1], 23, 4);
  if (Op < 7)
    C.flow(ByOp[Op], 1);
  C.flow(FSync, 1);
  return 1;
}

// Entry point for one element of any supported section. Null elements and unknown section types
// are ignored. Only instructions use the loop state and index, and they must arrive in program
// order.
void vcc::accumulateInstructionStats(int32_t SectionType, const void *Element,
                                     StaticOBJStats &Stats,
                                     StatsLoopState *Loop, int32_t Index) {
  if (!Element)
    return;
  const auto *E = static_cast<const uint8_t *>(Element);
  switch (SectionType) {
  // Must match SECT_SHADER_CODE, which computeShaderStats passes for every instruction.
  case 10:
    accumulateInstruction(E, Stats, Loop, Index);
    break;
  case 1:
    // Adds, so registers and footprint build up over several elements, unlike in
    // computeShaderStats, which overwrites.
    statsdetail::addShaderInfo(Stats, E, /*Add=*/true);
    break;
  case 13:
    statsdetail::addConstantRange(Stats, E);
    break;
  case 46:
    statsdetail::addConstantBuffer(Stats, E);
    break;
  case 20:
    statsdetail::addStageInfo(Stats, E);
    break;
  case 34:
    statsdetail::addInitialFetch(Stats, E);
    break;
  default:
    break;
  }
}
