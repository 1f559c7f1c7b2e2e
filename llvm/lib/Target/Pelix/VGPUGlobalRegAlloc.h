//===- VGPUGlobalRegAlloc.h - Global allocator options, hint check -*- C++ -*-===//
//
// The global register allocator: its own live intervals over a linear block
// order, per-register unions of placed intervals, a priority queue, edge
// moves and the rewrite. The phases live in VGPUGlobalRegAlloc*.cpp.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_GLOBALREGALLOC_H
#define VGPU_GLOBALREGALLOC_H

#include "VGPUGlobalRegAllocRanges.h"
#include "VGPUInstrInfo.h"
#include "VGPUPassConfig.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/Register.h"
#include "llvm/Support/Allocator.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace llvm {

class FunctionPass;
class GRAEvictor;
class MachineDominatorTree;
class MachineLoop;
class MachineLoopInfo;
class MachineRegisterInfo;
class raw_ostream;
class TargetRegisterClass;
class VGPUInstrInfo;
class VGPURegisterInfo;
class VGPUSubtarget;
class VGPUTargetMachine;

// A half-open range of instruction indexes.
struct GRASegment {
  unsigned Start = 0;
  unsigned End = 0;
};

// One use: bits 0-23 the index, 24-28 the flags D, V, I, O, P.
struct GRAUse {
  enum : uint32_t {
    D = 1u << 24,
    V = 1u << 25,
    I = 1u << 26,
    O = 1u << 27,
    P = 1u << 28,
    FlagMask = 0x1Fu << 24
  };
  uint32_t Word = 0;
  GRAUse *Next = nullptr;
  unsigned index() const { return Word & 0xFFFFFF; }
  uint32_t flags() const { return Word & FlagMask; }
};

struct GRAArena;

struct GRAInterval {
  enum : uint8_t {
    GroupAssigned = 1,
    Fixed = 2,
    Delayed = 4,
    Released = 8,
    IndexedMove = 16,
    // Its chain head's first use carries neither I nor O. Uses only leave
    // a list once the intervals are built: that stays so.
    HeadNotIO = 128
  };
  // The fields a conflict walk reads of each interval it meets come first,
  // so that a visit touches one or two cache lines of it.
  // The last visit (GRARegUnion::visitOverlaps) that met this interval.
  uint32_t VisitMark = 0;
  uint8_t Flags = 0;
  bool WalkPieces = false;
  // A free-run scan has met it: a second one keeps what it finds.
  bool FreeScanned = false;
  // How many work-queue entries name it (255: maybe more).
  uint8_t QueueEntries = 0;
  Register Reg;
  uint32_t PhysReg = 0;
  GRAUse *Uses = nullptr;
  // A use of the list or null: where the last search of the list for a
  // first use stopped (the use before the one it found).
  mutable const GRAUse *UseCursor = nullptr;
  GRAInterval *ChainHead = nullptr;
  GRAInterval *NextPiece = nullptr;
  // While placed in a union that keeps floors: its first use from its first
  // stored start (GRARegUnion::NoFloorUse none, or recomputable).
  uint32_t FloorUse = 0;
  uint32_t Priority = 0;
  SmallVector<GRASegment, 4> Segments;
  // On a chain's head, once pieceAt has listed them: the chain's pieces in
  // order, the head first, kept by splitAt. WalkPieces: the list is not
  // used (a piece without segments, or ends that do not grow along the
  // chain), pieceAt walks the chain.
  std::unique_ptr<std::vector<GRAInterval *>> Pieces;
  uint32_t PreferredReg = 0;
  int StackSlot = -1;
  int SpillSlot = -1;
  // Grows whenever the segments change.
  uint32_t SegmentsVersion = 0;
  GRAArena *Arena = nullptr;
  // False while no use carries V (a split piece takes it from the piece
  // it came from).
  bool MayHaveVectorUse = false;
  // The file of Reg (-1 outside the six) and, for a virtual Reg, the ID of
  // its class, kept by the allocator at the first asking (FileNotKept
  // until then) and dropped where Reg changes.
  static constexpr int8_t FileNotKept = -2;
  int8_t KeptFile = FileNotKept;
  uint8_t KeptClass = 0;
  // What the free-run scans keep of it: entry FreeScanIndex of the
  // allocator's list while FreeScanGen is the list's generation.
  uint32_t FreeScanGen = 0;
  uint32_t FreeScanIndex = 0;
  // The move-shape generation (VGPUGlobalRegAlloc::MoveShapeGen) at which
  // no use of it was found at a move findMovePreference follows; a piece
  // split off takes it along (its uses were among these).
  uint32_t NoPreferenceMoveAt = 0;
  // Its place in the arena's list of intervals.
  uint32_t ArenaIndex = 0;

  unsigned getSpillStatus() const { return (Flags >> 5) & 3; }
  void setSpillStatus(unsigned S) { Flags = (Flags & ~0x60) | ((S & 3) << 5); }
  bool hasSegments() const { return !Segments.empty(); }
  unsigned start() const { return Segments.front().Start; }
  unsigned end() const { return Segments.back().End; }
  GRAInterval *head() { return ChainHead ? ChainHead : this; }

  // Adds [S, E), merged with every segment it overlaps or touches.
  GRASegment &addSegment(unsigned S, unsigned E) {
    // Ending where the first segment starts, alone before the next one, as
    // the backward walks add them block by block.
    if (S <= E && !Segments.empty() && E == Segments.front().Start &&
        (Segments.size() == 1 || Segments[1].Start > Segments.front().End)) {
      ++SegmentsVersion;
      GRASegment &F = Segments.front();
      F.Start = std::min(F.Start, S);
      return F;
    }
    return addSegmentMerged(S, E);
  }
  GRASegment &addSegmentMerged(unsigned S, unsigned E);
  // Some index lies in both; B's segments searched from From on.
  bool overlaps(const GRAInterval &B, unsigned From = 0) const;
  bool liveAt(unsigned X) const;
  // The first use at or after X (null none); Before gets the use before it
  // (null none). The walk resumes where the last one stopped when that
  // lies before X.
  const GRAUse *firstUseFrom(unsigned X, const GRAUse *&Before) const {
    const GRAUse *P = UseCursor, *U;
    if (P && P->index() < X) {
      U = P->Next;
    } else {
      P = nullptr;
      U = Uses;
    }
    for (; U && U->index() < X; U = U->Next)
      P = U;
    if (P)
      UseCursor = P;
    Before = P;
    return U;
  }
  // Merges a use at Index; an entry there gains the flags.
  void addUse(unsigned Index, uint32_t UseFlags);
  // addUse of every index of a sorted use list, with UseFlags.
  void addUses(const GRAUse *List, uint32_t UseFlags);
  // addUse from Link on in the sorted list; Link is left at the use.
  void insertUse(GRAUse **&Link, unsigned Index, uint32_t UseFlags);
  // addUses, the walk starting after After (a use of this list, or null
  // for the head) when After lies before List's first index; returns the
  // use of the last index merged (After when List is empty).
  GRAUse *mergeUses(GRAUse *After, const GRAUse *List, uint32_t UseFlags);
  // The piece that starts at X: this one when X is at or before the start,
  // null when X lies after the last segment.
  GRAInterval *splitAt(unsigned X);
  void dump(raw_ostream &OS) const;
};

// The allocator's arena. An interval's segment list may grow onto the heap,
// so the arena keeps every interval it made and destroys them on reset.
struct GRAArena : BumpPtrAllocator {
  std::vector<GRAInterval *> Intervals;
  GRAInterval *newInterval() {
    auto *I = new (Allocate<GRAInterval>()) GRAInterval();
    I->Arena = this;
    I->ArenaIndex = Intervals.size();
    Intervals.push_back(I);
    return I;
  }
  void reset() {
    for (GRAInterval *I : Intervals)
      I->~GRAInterval();
    Intervals.clear();
    Reset();
    LastMark = 0;
  }
  // A visit mark no interval of the arena holds yet.
  uint32_t newVisitMark() {
    if (++LastMark == 0) {
      for (GRAInterval *I : Intervals)
        I->VisitMark = 0;
      LastMark = 1;
    }
    return LastMark;
  }
  uint32_t LastMark = 0;
  GRAArena() = default;
  GRAArena(const GRAArena &) = delete;
  GRAArena &operator=(const GRAArena &) = delete;
  ~GRAArena() { reset(); }
};

struct GRABlockInfo {
  unsigned StartIndex = 0;
  unsigned EndIndex = 0;
  SmallVector<Register, 64> LiveIn;
};

// The block records by block number, one for every block of the function
// from the numbering on.
class GRABlockTable {
public:
  void reset(unsigned NumBlockIDs) {
    Infos.clear();
    Infos.resize(NumBlockIDs);
  }
  GRABlockInfo &operator[](const MachineBasicBlock *B) {
    VGPU_ASSERT(unsigned(B->getNumber()) < Infos.size(),
                "a block made after the numbering");
    return Infos[B->getNumber()];
  }
  const GRABlockInfo &operator[](const MachineBasicBlock *B) const {
    return const_cast<GRABlockTable &>(*this)[B];
  }
  const GRABlockInfo *lookup(const MachineBasicBlock *B) const {
    unsigned N = B->getNumber();
    return N < Infos.size() ? &Infos[N] : nullptr;
  }
  void clear() { Infos = std::vector<GRABlockInfo>(); }

private:
  std::vector<GRABlockInfo> Infos;
};

struct GRALoopRecord {
  MachineLoop *Loop = nullptr;
  MachineBasicBlock *Header = nullptr;
  MachineBasicBlock *LastBlock = nullptr;
};

// The end of every piece of the split values among some intervals, by end.
// A value's piece at X (pieceAt) is the first of its chain ending at or
// after X, so a value has two pieces at two points only where one of its
// piece ends lies between them: markBetween marks those values.
class GRAPieceEnds {
public:
  void build(ArrayRef<GRAInterval *> Intervals, unsigned NumVirtRegs);
  // Marks the virtual registers with a piece end in [min(A, B), max(A, B)];
  // false when there is none.
  bool markBetween(unsigned A, unsigned B);
  // The marks of the last markBetween: by register index, mark() when
  // marked.
  ArrayRef<unsigned> marks() const { return Marks; }
  unsigned mark() const { return Mark; }

private:
  std::vector<std::pair<unsigned, unsigned>> Ends; // end, register index
  std::vector<unsigned> Marks;
  unsigned Mark = 0;
};

using GRAUnionMap = GRARangeMap<GRAInterval *>;

class GRARegState;

// The intervals placed in one register.
class GRARegUnion {
public:
  GRARegUnion() = default;
  // A union of Owner's register Reg: Owner hears of every range it loses.
  GRARegUnion(GRARegState *Owner, unsigned Reg) : Owner(Owner), Reg(Reg) {}
  void insert(GRAInterval &I);
  void remove(GRAInterval &I);
  // remove of each of Is: their ranges and floors taken out in one walk
  // per chunk, one loss noted over all their ranges.
  void removeAll(ArrayRef<GRAInterval *> Is);
  // Calls F(V, whether the query segment starts at or before the range,
  // stored range start, stored range end) for each conflicting interval
  // whose visit mark is not Mark yet, by the query's segments and the
  // stored ranges in order, giving it Mark (the range is the first of V's
  // met); stops when F returns false and returns false then.
  template <typename Fn>
  bool visitOverlaps(const GRAInterval &I, uint32_t Mark, Fn F) const {
    if (Map.empty())
      return true;
    for (const GRASegment &S : I.Segments) {
      if (S.Start >= S.End)
        continue;
      for (auto It = Map.find(S.Start); It.valid() && It.start() < S.End;
           ++It) {
        GRAInterval *V = It.value();
        if (V->VisitMark == Mark)
          continue;
        V->VisitMark = Mark;
        if (!F(V, S.Start <= It.start(), It.start(), It.stop()))
          return false;
      }
    }
    return true;
  }
  bool empty() const { return Map.empty(); }
  void clear();
  // Kept while the owner has a floor source: per stored interval, by the
  // start of its first range, the index of its first use from there on
  // (NoFloorUse: none, or its eviction may cost 1).
  static constexpr uint32_t NoFloorUse = ~0u;
  // The intervals starting in [Lo, Hi): with IndexCount, the sum over them
  // of IndexCount - use index, 1 for those without such a use. A lower
  // bound of what their evictions cost from a start at or before Lo.
  int64_t floorSum(unsigned Lo, unsigned Hi, unsigned IndexCount) const {
    if (LastKept && Lo == LastLo && Hi == LastHi && IndexCount == LastCount)
      return LastSum;
    return answerFloorSum(Lo, Hi, IndexCount);
  }
  // floorSum worked out, and kept for the next query.
  int64_t answerFloorSum(unsigned Lo, unsigned Hi, unsigned IndexCount) const;
  // The floors of every stored interval made again, or dropped.
  void remakeFloors(bool Keep);
  // The first stored interval that ends at or after X, or null.
  GRAInterval *findFrom(unsigned X) const;
  // Every stored interval, once each, from the first range on.
  void collect(SmallVectorImpl<GRAInterval *> &Out) const;
  // Whether I conflicts with a stored range, with the stored range met
  // first.
  bool overlapsAt(const GRAInterval &I, unsigned &Lo, unsigned &Stop) const;

private:
  GRAUnionMap Map;
  GRARegState *Owner = nullptr;
  unsigned Reg = 0;
  // The ranges a union stores are disjoint: one floor at most starts at an
  // index.
  struct Floor {
    unsigned Start;
    uint32_t Use;
  };
  struct FloorSum {
    uint32_t WithUse = 0, WithoutUse = 0;
    uint64_t UseSum = 0;
    void add(const Floor &F) {
      if (F.Use == NoFloorUse) {
        ++WithoutUse;
      } else {
        ++WithUse;
        UseSum += F.Use;
      }
    }
    void add(const FloorSum &S) {
      WithUse += S.WithUse;
      WithoutUse += S.WithoutUse;
      UseSum += S.UseSum;
    }
    void sub(const Floor &F) {
      if (F.Use == NoFloorUse) {
        --WithoutUse;
      } else {
        --WithUse;
        UseSum -= F.Use;
      }
    }
  };
  // The floors by start in chunks of at most 2 * FloorChunk entries, each
  // chunk's last start in ChunkLast; the sums before each entry of a chunk
  // and before each chunk made again at the first query after a change.
  static constexpr unsigned FloorChunk = 64;
  struct FloorChunkList {
    std::vector<Floor> Items;
    FloorSum Sum;
    mutable std::vector<FloorSum> Before;
    mutable bool Stale = true;
  };
  std::vector<FloorChunkList> Chunks;
  std::vector<unsigned> ChunkLast;
  // While there are floors: the first and last start, read in place by
  // the sums.
  unsigned FloorFirst = 0, FloorLast = 0;
  mutable std::vector<FloorSum> ChunkBefore;
  mutable bool ChunksStale = true;
  // The last floorSum answer and its query, kept until a floor changes:
  // searches for one interval ask the same of a union again.
  mutable unsigned LastLo = 0, LastHi = 0, LastCount = 0;
  mutable int64_t LastSum = 0;
  mutable bool LastKept = false;
  int64_t sumFloors(unsigned Lo, unsigned Hi, unsigned IndexCount) const;
  // A floor by chunk and entry.
  struct FloorPos {
    unsigned C = 0, J = 0;
  };
  // Whether P is the first floor starting at or after X.
  bool isFirstFrom(const FloorPos &P, unsigned X) const {
    if (P.C >= Chunks.size())
      return false;
    const std::vector<Floor> &Items = Chunks[P.C].Items;
    if (P.J >= Items.size() || Items[P.J].Start < X)
      return false;
    return P.J ? Items[P.J - 1].Start < X : !P.C || ChunkLast[P.C - 1] < X;
  }
  // The floors the last sums found for their bounds, four a bound, and
  // those the last placements and removals found: the searches of a union
  // go back and forth between several places. A miss replaces the finger
  // used least lately.
  // For the sums, beside each finger while Version is the floors' version:
  // the finger is the first floor from every X in [Lowest, Start], and the
  // floors before it sum to Before. A query it answers reads no chunk.
  struct FingerSums {
    uint64_t Version = 0;
    unsigned Lowest = 1, Start = 0;
    FloorSum Before;
  };
  static constexpr unsigned NumFingers = 4;
  struct FloorFingers {
    FloorPos At[NumFingers];
    // Per finger, the clock when it last answered.
    uint32_t Used[NumFingers] = {};
    uint32_t Clock = 0;
    FingerSums Sums[NumFingers];
    void use(unsigned K) { Used[K] = ++Clock; }
    unsigned leastRecent() const {
      unsigned L = 0;
      for (unsigned K = 1; K != NumFingers; ++K)
        if (Used[K] < Used[L])
          L = K;
      return L;
    }
  };
  mutable FloorFingers LoFingers, HiFingers, PlaceFingers;
  // Moves on whenever a floor is added or dropped (never 0).
  uint64_t FloorVersion = 1;
  // The first floor starting at or after X, some floor starting there;
  // searched from (From.C, From.J) on when the fingers miss. Slot gets the
  // finger that holds it.
  FloorPos firstFloorFrom(unsigned X, FloorFingers &F, const FloorPos &From,
                          unsigned *Slot = nullptr) const;
  // The sums of the floors starting before X, X at most the last start; At
  // gets the first floor from X (From as in firstFloorFrom).
  FloorSum sumsBefore(unsigned X, FloorFingers &F, const FloorPos &From,
                      FloorPos &At) const {
    for (unsigned K = 0; K != NumFingers; ++K) {
      const FingerSums &S = F.Sums[K];
      if (S.Version == FloorVersion && S.Lowest <= X && X <= S.Start) {
        F.use(K);
        At = F.At[K];
        return S.Before;
      }
    }
    return findSumsBefore(X, F, From, At);
  }
  // sumsBefore once no finger's sums answer.
  FloorSum findSumsBefore(unsigned X, FloorFingers &F, const FloorPos &From,
                          FloorPos &At) const;
  // The sums of the chunks before chunk C (C up to the chunk count).
  const FloorSum &chunkSumsBefore(size_t C) const {
    if (ChunksStale)
      remakeChunkSums();
    return ChunkBefore[C];
  }
  void remakeChunkSums() const;
  // The first entry from From on of chunk K starting at or after X.
  static size_t entryFrom(const FloorChunkList &K, size_t From, unsigned X) {
    return std::lower_bound(
               K.Items.begin() + From, K.Items.end(), X,
               [](const Floor &F, unsigned X) { return F.Start < X; }) -
           K.Items.begin();
  }
  // The sums before each entry of chunk K, made again when stale.
  static const std::vector<FloorSum> &entrySums(const FloorChunkList &K);
  void clearFloors();
  bool keepsFloors() const;
  void addFloor(GRAInterval &I);
  void dropFloor(GRAInterval &I);
  // dropFloor of the intervals whose first stored starts are Starts, in
  // ascending order.
  void dropFloors(ArrayRef<unsigned> Starts);
  // remove's ranges of I and the owner's note of their loss.
  void removeRanges(GRAInterval &I);
};

// The occupancy of the six register files: 0 FullRC, 1 HalfRC (and
// ByteRC), 2 PredRC, 3 SGPRC, 4 UGPRC, 5 HUGPRC.
class GRARegState {
public:
  static constexpr unsigned NumFiles = 6;
  explicit GRARegState(const VGPUSubtarget &ST);
  static const TargetRegisterClass *getFileClass(unsigned File);
  // The file of a class, -1 outside the six.
  static int getFile(const TargetRegisterClass *RC);
  // (file, position) of a physical register of the six files; false
  // elsewhere.
  static bool locate(unsigned Reg, unsigned &File, unsigned &Pos) {
    if (Reg >= LocatorSize || !Locator[Reg].File)
      return false;
    File = Locator[Reg].File - 1u;
    Pos = Locator[Reg].Pos;
    return true;
  }
  static unsigned getFileSize(unsigned File);
  static unsigned getReg(unsigned File, unsigned Pos) {
    VGPU_ASSERT(File < NumFiles, "register file out of range");
    VGPU_ASSERT(Pos < FileRegs[File].size(), "register index outside its file");
    return FileRegs[File][Pos];
  }

  void setSinglePoolMode(bool V);
  bool getSinglePoolMode() const { return SinglePoolMode; }
  void blockRegister(unsigned File, unsigned Pos);
  bool isBlocked(unsigned File, unsigned Pos) const {
    return Blocked[File].test(Pos);
  }
  const BitVector &getBlocked(unsigned File) const { return Blocked[File]; }
  bool isInterfering(const GRAInterval *I, unsigned File, unsigned Pos) const {
    VGPU_ASSERT(Pos < Blocked[File].size(), "register index outside its file");
    if (Blocked[File].test(Pos))
      return true;
    return I && meetsPlaced(*I, getReg(File, Pos), File, Pos);
  }
  // isInterfering of the register Reg at (File, Pos), known not blocked.
  // Most answers come from the range Reg's union met last, read in place.
  LLVM_ATTRIBUTE_ALWAYS_INLINE bool meetsPlaced(const GRAInterval &I,
                                                unsigned Reg, unsigned File,
                                                unsigned Pos) const {
    return keptRangeMeets(Reg, I) || meetsPlacedPast(I, Reg, File, Pos);
  }
  // meetsPlaced once the range Reg's union met last meets nothing of I.
  bool meetsPlacedPast(const GRAInterval &I, unsigned Reg, unsigned File,
                       unsigned Pos) const;
  void assign(GRAInterval &I);
  void unassign(GRAInterval &I);
  GRARegUnion &getUnion(unsigned File, unsigned Pos) {
    return Unions[File][Pos];
  }
  // The registers sharing storage with Reg in the current pool mode.
  void getOverlaps(unsigned Reg, SmallVectorImpl<unsigned> &Out) const;
  // The same list in place; valid until the next list is worked out.
  ArrayRef<unsigned> overlapList(unsigned Reg) const {
    const std::vector<uint8_t> &Known = OverlapKnown[SinglePoolMode];
    if (Reg < Known.size() && Known[Reg])
      return OverlapLists[SinglePoolMode][Reg];
    return answerOverlapList(Reg);
  }
  ArrayRef<unsigned> answerOverlapList(unsigned Reg) const;
  // Empties every union and blocked set.
  void reset();

  // A clock that moves on whenever a union loses a range. A register whose
  // interference answer for an interval within [Start, End) was read at
  // clock T still interferes unless a union isInterfering reads for it
  // lost a range meeting [Start, End) after T.
  uint64_t getRemovalClock() const { return RemovalClock; }
  bool lostSince(unsigned Reg, uint64_t T, unsigned Start = 0,
                 unsigned End = ~0u) const {
    if (Reg >= LocatorSize || T < AllLostAt)
      return true;
    return !ClosureLost.empty() && ClosureLost[Reg] > T &&
           lostSpanSince(LostSpans[Reg], T, Start, End);
  }
  // The first position in [From, To) of Order whose register lost a range
  // meeting [Start, End) since T, else To.
  unsigned firstLostSince(ArrayRef<MCPhysReg> Order, unsigned From,
                          unsigned To, uint64_t T, unsigned Start,
                          unsigned End) const {
    if (T < AllLostAt)
      return From;
    if (ClosureLost.empty()) {
      while (From < To && Order[From] < LocatorSize)
        ++From;
      return From;
    }
    const uint64_t *Lost = ClosureLost.data();
    const OrderMaxima *M = blockMaxima(Order);
    while (From < To) {
      // Blocks whose registers all lost nothing since T are passed whole,
      // then the quarters of a block, the others position by position.
      unsigned Stop = To;
      if (M) {
        const uint64_t *Max = M->Max.data(), *Quarter = M->Quarter.data();
        if (From % LostBlock == 0) {
          // By block index: the blocks that end at or before To.
          unsigned B = From / LostBlock, EB = To / LostBlock;
          while (B < EB && Max[B] <= T)
            ++B;
          From = B * LostBlock;
        }
        constexpr unsigned Q = LostBlock / 4;
        unsigned BlockEnd = std::min(To, (From / LostBlock + 1) * LostBlock);
        if (From % Q == 0) {
          unsigned B = From / Q, EB = BlockEnd / Q;
          while (B < EB && Quarter[B] <= T)
            ++B;
          From = B * Q;
        }
        Stop = std::min(BlockEnd, (From / Q + 1) * Q);
      }
      for (; From < Stop; ++From) {
        unsigned R = Order[From];
        if (R >= LocatorSize ||
            (Lost[R] > T && lostSpanSince(LostSpans[R], T, Start, End)))
          return From;
      }
    }
    return From;
  }
  // The clock of the latest loss of a union read for a register of the
  // Block-th block of LostBlock positions of Order (~0 not known).
  static constexpr unsigned LostBlock = 16;
  uint64_t blockLostAt(ArrayRef<MCPhysReg> Order, unsigned Block) const {
    if (ClosureLost.empty())
      return 0;
    const OrderMaxima *M = blockMaxima(Order);
    return M ? M->Max[Block] : ~uint64_t(0);
  }
  // Answers read before this clock value are stale.
  uint64_t getAllLostAt() const { return AllLostAt; }
  // The range Reg's union met last, while it stores it still.
  bool keptRange(unsigned Reg, unsigned &Lo, unsigned &Stop) const {
    if (Reg >= MetRanges.size())
      return false;
    const MetRange &M = MetRanges[Reg];
    if (M.Lo >= M.Stop || lostSince(Reg, M.At, M.Lo, M.Stop))
      return false;
    Lo = M.Lo;
    Stop = M.Stop;
    return true;
  }
  // A union of Reg lost the ranges within [Start, End).
  void noteRemoval(unsigned Reg, unsigned Start = 0, unsigned End = ~0u);
  // While set, each union keeps its intervals' floors, Source giving an
  // interval's first use index from an index on (or NoFloorUse). Set and
  // cleared with the unions as they are.
  using FloorSource = uint32_t (*)(void *Ctx, const GRAInterval &I,
                                   unsigned From);
  void setFloorSource(FloorSource Source, void *Ctx);
  bool hasFloors() const { return FloorFn != nullptr; }
  uint32_t floorUse(const GRAInterval &I, unsigned From) const {
    return FloorFn(FloorCtx, I, From);
  }

private:
  // Register number to (file + 1, position); File 0 outside the six
  // files. Filled when the library loads.
  struct LocatorEntry {
    uint8_t File;
    uint16_t Pos;
  };
  static constexpr unsigned LocatorSize = VGPURegisterInfo::NumArchRegs + 1;
  static LocatorEntry Locator[LocatorSize];
  // Each file's registers by position, filled with Locator.
  static std::vector<uint16_t> FileRegs[NumFiles];
  friend struct GRALocatorInit;

  const VGPUSubtarget &ST;
  // getOverlaps' lists by pool mode and register, worked out once each.
  mutable std::vector<SmallVector<unsigned, 6>> OverlapLists[2];
  mutable std::vector<uint8_t> OverlapKnown[2];
  // Each file's unions in one block, made once: they never move.
  std::vector<GRARegUnion> Unions[NumFiles];
  BitVector Blocked[NumFiles];
  bool SinglePoolMode = false;
  FloorSource FloorFn = nullptr;
  void *FloorCtx = nullptr;
  uint64_t RemovalClock = 0;
  bool Resetting = false;
  // By register: the clock when a union of the register or of one sharing
  // its storage last lost a range.
  // Every answer read before this clock value is stale.
  uint64_t AllLostAt = 0;
  // Made at the first loss.
  std::vector<uint64_t> ClosureLost;
  // For the orders firstLostSince walked lately: per block of LostBlock
  // positions and per quarter of one the largest ClosureLost of its
  // registers (all bits set when one lies outside the files), kept by
  // noteRemoval; the position of each register in the order (+1, 0 none).
  struct OrderMaxima {
    const MCPhysReg *Data = nullptr;
    size_t Size = 0;
    std::vector<uint16_t> PosOf;
    std::vector<uint64_t> Max, Quarter;
  };
  mutable SmallVector<OrderMaxima, 4> Maxima;
  // The maxima of Order, null when they cannot be kept (a register twice).
  const OrderMaxima *blockMaxima(ArrayRef<MCPhysReg> Order) const {
    for (const OrderMaxima &M : Maxima)
      if (M.Data == Order.data() && M.Size == Order.size())
        return M.Max.empty() ? nullptr : &M;
    return makeBlockMaxima(Order);
  }
  const OrderMaxima *makeBlockMaxima(ArrayRef<MCPhysReg> Order) const;
  // By register: the last losses ClosureLost counts, the latest first.
  struct LostSpan {
    uint64_t At = 0;
    unsigned Start = 0, End = ~0u;
  };
  static constexpr unsigned SpansKept = 4;
  std::vector<std::array<LostSpan, SpansKept>> LostSpans;
  static bool lostSpanSince(const std::array<LostSpan, SpansKept> &Spans,
                            uint64_t T, unsigned Start, unsigned End) {
    for (const LostSpan &S : Spans) {
      // The losses after T were all kept: none met the range.
      if (S.At <= T)
        return false;
      if (S.Start < End && Start < S.End)
        return true;
    }
    // Older losses after T were not kept.
    return true;
  }

public:
  // lostSince over the loss records read in place, valid until the next
  // loss: a walk asking it of many registers keeps them at hand.
  class LossView {
    friend class GRARegState;
    uint64_t AllLostAt = 0;
    const uint64_t *Lost = nullptr;
    const std::array<LostSpan, SpansKept> *Spans = nullptr;

  public:
    bool lostSince(unsigned Reg, uint64_t T, unsigned Start,
                   unsigned End) const {
      if (Reg >= LocatorSize || T < AllLostAt)
        return true;
      return Lost && Lost[Reg] > T && lostSpanSince(Spans[Reg], T, Start, End);
    }
  };
  LossView lossView() const {
    LossView V;
    V.AllLostAt = AllLostAt;
    if (!ClosureLost.empty()) {
      V.Lost = ClosureLost.data();
      V.Spans = LostSpans.data();
    }
    return V;
  }

private:
  // Every register lost everything at the clock's present value.
  void loseAll();
  // By register, per pool mode: the registers of the files whose
  // interference reads its union (itself among them).
  std::vector<SmallVector<uint16_t, 4>> Sharers[2];
  // By register: a range its union stored when an interference answer
  // last met it, and the clock then. The union stores it still unless it
  // lost a range meeting it since.
  struct MetRange {
    uint64_t At = 0;
    unsigned Lo = 0, Stop = 0;
  };
  mutable std::vector<MetRange> MetRanges;
  // Whether the range Reg's union met last, stored still, meets I.
  LLVM_ATTRIBUTE_ALWAYS_INLINE bool keptRangeMeets(unsigned Reg,
                                                   const GRAInterval &I) const {
    if (Reg >= MetRanges.size())
      return false;
    const MetRange &M = MetRanges[Reg];
    if (M.Lo >= M.Stop)
      return false;
    // The first segment ending after the range's start: most often the
    // first one.
    auto S = I.Segments.begin(), E = I.Segments.end();
    if (S != E && S->End <= M.Lo)
      S = std::upper_bound(
          S + 1, E, M.Lo,
          [](unsigned X, const GRASegment &S) { return X < S.End; });
    for (; S != E && S->Start < M.Stop; ++S)
      if (S->Start < S->End)
        return !lostSince(Reg, M.At, M.Lo, M.Stop);
    return false;
  }
  // Whether the union of Reg at (File, Pos) holds a range meeting I.
  LLVM_ATTRIBUTE_ALWAYS_INLINE bool unionMeets(unsigned Reg, unsigned File,
                                               unsigned Pos,
                                               const GRAInterval &I) const {
    return keptRangeMeets(Reg, I) || storedMeets(Reg, File, Pos, I);
  }
  // unionMeets from the union itself, keeping the range it met.
  bool storedMeets(unsigned Reg, unsigned File, unsigned Pos,
                   const GRAInterval &I) const;
};

// What the last free-run scan of an interval found: the positions
// [First, End) of its class's order all conflicted at RemovalClock T, with
// the budget answers of BudgetGen.
struct GRAFreeScan {
  uint64_t T = 0;
  uint32_t SegmentsVersion = 0;
  uint32_t BudgetGen = 0;
  Register Reg;
  unsigned First = 0;
  unsigned End = 0;
  bool SinglePool = false;
};

// The members of a vector run placed together with the popped interval.
struct GRAVectorGroup {
  bool AllocateTogether = false;
  unsigned SelfIndex = 0;
  SmallVector<GRAInterval *, 8> Members;
  unsigned RegisterLimit = 0;
  unsigned FirstOrderIndex = 0;
  unsigned count() const { return Members.size(); }
};

// How a value can be computed again from immediates and constant
// registers: its defining instruction, a copy of its operands and the one
// other value it reads (0 when none).
struct GRARematInfo {
  unsigned Opcode = 0;
  MachineInstr *Def = nullptr;
  SmallVector<MachineOperand, 4> Operands;
  Register SourceReg;
};

// What the eviction step gives back: a register (0 none) and whether the
// interval goes back on the queue.
struct GRAEvictionResult {
  unsigned Reg = 0;
  bool Requeue = false;
};

// Parallel moves of one edge or split point.
struct GRALocation {
  bool IsSlot = false;
  int Value = 0;
  unsigned ReadCount = 0;
  unsigned WriteCount = 0;
};
struct GRAMove {
  GRALocation *From = nullptr;
  GRALocation *To = nullptr;
};
class GRAMoveGraph {
public:
  GRALocation *getLocation(bool IsSlot, int Value);
  GRALocation *findLocation(bool IsSlot, int Value) const;
  // Enters From -> To unless it is there already; returns the move.
  GRAMove *addMove(GRALocation *From, GRALocation *To);
  void removeMove(GRAMove *M);
  void clear();
  bool empty() const { return Moves.empty(); }
  // Newest first.
  const std::vector<GRAMove *> &moves() const { return Moves; }
  std::vector<GRAMove *> &moves() { return Moves; }
  // The conflict and kind bits of a move (0x1 to 0x1000).
  static unsigned classifyMove(const GRAMoveGraph &G, const GRAMove &M,
                               const VGPUSubtarget &ST, bool SinglePool);

private:
  // Where a location of Value >= 0 is looked up: Value * 2 + IsSlot.
  static bool hasKey(int Value) { return Value >= 0 && Value < (1 << 30); }
  static unsigned keyOf(bool IsSlot, int Value) {
    return unsigned(Value) * 2 + IsSlot;
  }
  GRALocation *newLocation(bool IsSlot, int Value);
  // Per key: the location's place in LocationStore while its stamp is Gen.
  struct KeyEntry {
    uint32_t Gen = 0;
    uint32_t Index = 0;
  };
  std::vector<KeyEntry> Keys;
  uint32_t Gen = 1;
  // The locations of a negative value, searched.
  SmallVector<GRALocation *, 0> Unkeyed;
  // Kept from one clear to the next: the first NumLocations and NumStored
  // entries are the graph's.
  std::deque<GRALocation> LocationStore;
  std::deque<GRAMove> MoveStore;
  unsigned NumLocations = 0, NumStored = 0;
  std::vector<GRAMove *> Moves;
};

class VGPUGlobalRegAlloc : public VGPUMachineFunctionPass {
public:
  static char ID;
  static constexpr const char *PassName = "VGPU Global Register Allocator";

  VGPUGlobalRegAlloc();
  explicit VGPUGlobalRegAlloc(VGPUTargetMachine *TM);
  ~VGPUGlobalRegAlloc() override;
  StringRef getPassName() const override { return PassName; }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool doInitialization(Module &M) override;
  bool doFinalization(Module &M) override;
  bool runOnMachineFunction(MachineFunction &MF) override;
  void doDirectInitialization(Module &M) override;
  void doDirectFinalization(Module &M) override;

  // Phases (in running order).
  void setupFunction(MachineFunction &MF);
  bool hasManyLongVectorRuns() const;
  void splitCriticalEdges();
  void splitEdge(MachineBasicBlock *B, MachineBasicBlock *S);
  void computeBlockOrder();
  void buildIntervals();
  void computeBlockLiveness(MachineBasicBlock *MBB);
  template <typename LiveT>
  LLVM_ATTRIBUTE_NOINLINE void addBlockSegments(MachineBasicBlock *B,
                                                LiveT &Live);
  void coalescePHIs();
  void coalescePHI(MachineInstr &PHI);
  void hintPHIs();
  void collectRematCandidates();
  GRARematInfo analyzeRemat(Register R, unsigned Depth) const;
  // Whether R can be computed again at Depth, each (value, depth) answered
  // once: candidates that share a source chain ask about it again.
  using RematMemo = DenseMap<std::pair<unsigned, unsigned>, bool>;
  GRARematInfo analyzeRemat(Register R, unsigned Depth, RematMemo &Memo) const;
  const std::map<unsigned, GRARematInfo> &getRematMap() const {
    return RematMap;
  }
  void computeRegisterBudget();
  void enqueueInterval(GRAInterval &I);
  void assignVectorRun(GRAInterval &I);
  void assignFollowers();
  void assignKind4Run(GRAInterval &I);
  void assignIntervals();
  void collectVectorGroup(GRAVectorGroup &G, GRAInterval &I);
  bool assignFromHint(GRAVectorGroup &G, GRAInterval &I);
  void alignVectorGroup(GRAVectorGroup &G, GRAInterval &I);
  bool assignFreeRun(GRAVectorGroup &G, GRAInterval &I);
  void findMovePreference(GRAVectorGroup &G, GRAInterval &I);
  bool demoteUniformGroup(GRAVectorGroup &G);
  void settleAliases();
  // The last resort of the assignment loop (eviction and spilling).
  GRAEvictionResult assignWithEviction(GRAVectorGroup &G, GRAInterval &I);
  void dumpSpillWeights(const TargetRegisterClass *RC);
  GRAEvictor &getEvictor() { return *Evictor; }
  // Spill code of the edge and split moves: a store (left out when the
  // slot's value can be recomputed), a reload or its rematerialization.
  // RC: the slot's class when Reg is a temporary of no file.
  void storeToSpillSlot(MachineBasicBlock &MBB, MachineBasicBlock::iterator At,
                        int Slot, unsigned Reg,
                        const TargetRegisterClass *RC = nullptr);
  MachineInstr *loadFromSpillSlot(MachineBasicBlock &MBB,
                                  MachineBasicBlock::iterator At, unsigned Reg,
                                  int Slot,
                                  const TargetRegisterClass *RC = nullptr);
  // The class a slot holds (by its size or local-memory file).
  const TargetRegisterClass *getSlotClass(int Slot) const;
  MachineInstr *rematerialize(MachineBasicBlock &MBB,
                              MachineBasicBlock::iterator At, unsigned Reg,
                              const GRARematInfo &R);
  void resolveControlFlowEdges();
  // StartPieces gives the piece of each of B's live-in values at B's start.
  // Of the virtual registers only those whose Marks entry is Mark are
  // looked at (the others have one piece at both ends of the edge).
  void collectLiveInMoves(
      GRAMoveGraph &G, MachineBasicBlock *B, MachineBasicBlock *P,
      function_ref<ArrayRef<GRAInterval *>()> StartPieces,
      ArrayRef<unsigned> Marks, unsigned Mark);
  void collectPHIMoves(GRAMoveGraph &G,
                       SmallVectorImpl<std::pair<Register, MachineOperand>> &C,
                       MachineBasicBlock *B, MachineBasicBlock *P);
  void sequenceMoves(SmallVectorImpl<GRAMove> &Out, GRAMoveGraph &G);
  void rewriteVirtualRegisters();
  // Two pieces of a value meeting at At in different places.
  struct SplitMove {
    unsigned At;
    GRAInterval *From, *To;
  };
  void collectSplitMoves(GRAInterval &Head, std::vector<SplitMove> &Out);
  // Moves: the split moves at one point, in the order collected. G is the
  // caller's graph, cleared here and kept for the next point.
  void emitSplitMoves(unsigned X, ArrayRef<SplitMove> Moves, GRAMoveGraph &G);
  void releaseFunctionState();
  bool threadJumpBlocks(MachineBasicBlock &B);
  bool removeFallThroughBranches(MachineBasicBlock &B);
  void dumpActiveIntervals(unsigned X, raw_ostream &OS);

  // Shared services of the phases.
  GRAInterval &getOrCreateInterval(Register R) {
    if (GRAInterval *I = findInterval(R))
      return *I;
    return createInterval(R);
  }
  GRAInterval &createInterval(Register R);
  GRAInterval *findInterval(Register R) const {
    if (R.isVirtual()) {
      unsigned I = R.virtRegIndex();
      return I < VRegTable.size() ? VRegTable[I] : nullptr;
    }
    return findPhysInterval(R);
  }
  GRAInterval *findPhysInterval(Register R) const;
  // The piece of R's chain that covers X (first whose end lies after X, or
  // at an exact end the next one when it starts at X).
  GRAInterval *pieceAt(Register R, unsigned X) const {
    GRAInterval *P = findInterval(R);
    // A value in one piece: itself while it reaches X.
    if (P && !P->NextPiece)
      return P->hasSegments() && P->end() >= X ? P : nullptr;
    return pieceAt(P, X);
  }
  static GRAInterval *pieceAt(GRAInterval *Head, unsigned X);
  unsigned getInstrIndex(const MachineInstr &MI) const;
  MachineInstr *getInstrAt(unsigned Index) const;
  VGPURegHint getHint(Register R) const;
  // getHint read from the table when it is current (defined where the
  // target machine is known).
  inline VGPURegHint keptHint(Register R) const;
  void setHint(Register R, unsigned Kind, uint32_t Word);
  int getFile(Register R) const;
  // getFile(I.Reg) and the class of a virtual I.Reg, kept in I.
  inline int intervalFile(GRAInterval &I) const;
  inline const TargetRegisterClass *intervalClass(GRAInterval &I) const;
  bool fitsBudgetWith(unsigned File, unsigned Pos) const;
  // fitsBudgetWith in two steps: drop the kept answers when their inputs
  // changed, then read (or work out) one; nothing between may change them.
  void refreshBudgetAnswers() const;
  bool keptFitsBudgetWith(unsigned File, unsigned Pos) const {
    const std::vector<uint32_t> &Stamp = BudgetStamp[File];
    if (Pos < Stamp.size() && Stamp[Pos] == BudgetGen)
      return BudgetFits[File][Pos];
    return answerFitsBudgetWith(File, Pos);
  }
  bool answerFitsBudgetWith(unsigned File, unsigned Pos) const;
  bool computeFitsBudgetWith(unsigned File, unsigned Pos) const;
  void keepFrameRegisters(bool AfterLoop = false);
  int createSpillSlot(const TargetRegisterClass *RC);
  void findFreeScratch(unsigned File, unsigned &Reg);
  bool findScratchRegister(const BitVector &Cand, const TargetRegisterClass *RC,
                           unsigned &Reg) const;
  void resetScratchCandidates();
  void excludeBlockedRegisters(unsigned File);
  void excludeFromScratch(unsigned Reg);
  // excludeFromScratch for a register known to be neither none nor a
  // constant register.
  void excludeRegisterFromScratch(unsigned Reg);
  void emitMoves(ArrayRef<GRAMove> Seq, MachineBasicBlock &MBB,
                 MachineBasicBlock::iterator At, bool AllowSlotToSlot,
                 Register Carrier);
  ArrayRef<MachineBasicBlock *> getBlockOrder() const { return Order; }
  const std::vector<GRALoopRecord> &getLoopRecords() const {
    return LoopRecords;
  }
  const GRABlockInfo *getBlockInfo(const MachineBasicBlock *MBB) const;
  const unsigned *getHighWaterMark() const { return HighWaterMark; }
  const GRARegState &getRegState() const { return *RegState; }
  unsigned getBudget() const { return Budget; }
  unsigned getMaxLoopDepth() const { return MaxLoopDepth; }
  unsigned getPhaseBits() const { return PhaseBits; }
  // Moves the allocator added, by kind: edge, split, PHI.
  const unsigned *getMoveCounts() const { return MoveCounts; }
  // Which PHI phase the last function ran: 0 none, 1 coalescePHIs, 2
  // hintPHIs.
  unsigned getPHIPhase() const { return PHIPhase; }

  // The interval lists, in creation order.
  SmallVector<GRAInterval *, 128> MainList, VectorRunList, FixedList,
      Kind5List, Kind4List, FollowerList, AliasList;

private:
  friend struct GRAFunctionReset;
  friend class GRAEvictor;
  friend struct GRATestAccess;
  void resetFunctionTables();
  bool shouldStop() const;

  VGPUTargetMachine *TM = nullptr;
  const VGPUInstrInfo *TII = nullptr;
  const VGPURegisterInfo *TRI = nullptr;
  const VGPUSubtarget *ST = nullptr;
  std::unique_ptr<GRARegState> RegState;
  bool ShaderLang7Kind7 = false, ShaderKind1Or15 = false, ShaderMidSet = false,
       ShaderKind0Or2Or3 = false;

  MachineFunction *MF = nullptr;
  MachineRegisterInfo *MRI = nullptr;
  MachineLoopInfo *Loops = nullptr;
  MachineDominatorTree *DomTree = nullptr;
  bool LMSpilling = false, RematEnabled = false, SimplePipeline = false,
       PreallocGraphics = false;
  uint8_t PhaseBits = 7;
  // The work queue, a heap by priority. Each entry keeps its interval's
  // priority beside it (the sifts read no interval) and names the interval
  // by its place in the arena, eight bytes an entry; setPriority keeps the
  // entries of a queued interval equal to its priority.
  struct QueueEntry {
    uint32_t Priority;
    uint32_t Index;
  };
  SmallVector<QueueEntry, 128> WorkQueue;
  // An entry's priority was changed in place since the queue was last
  // empty: the entries may be out of heap order, and a pop sifts the last
  // entry down from the root step by step, as the order they are in asks.
  bool QueueDisordered = false;
  void setPriority(GRAInterval &I, uint32_t P);
  void pushQueue(GRAInterval &I);
  GRAInterval *popQueue();
  unsigned MaxLoopDepth = 0;
  std::vector<GRALoopRecord> LoopRecords;
  // By header block: the place of its record in LoopRecords.
  DenseMap<const MachineBasicBlock *, unsigned> LoopRecordIndex;
  GRALoopRecord *findLoopRecord(const MachineBasicBlock *Header);
  SmallVector<MachineBasicBlock *, 32> Order;
  DenseMap<const MachineInstr *, unsigned> InstrIndex;
  std::vector<MachineInstr *> IndexTable;
  unsigned IndexCount = 0;
  GRABlockTable BlockInfo;
  unsigned Budget = 0;
  // Full components kept free for the stack register and the transfer
  // temporary once a value of the function lives in a spill slot.
  unsigned FrameRegs = 0;
  bool FrameRegsTried = false;
  unsigned SlotsBeforeFunction = 0;
  unsigned HighWaterMark[GRARegState::NumFiles] = {};
  unsigned ExtraRegs[6] = {};
  unsigned Scratch = 0;
  unsigned FileScratch[GRARegState::NumFiles] = {};
  std::vector<uint32_t> SpillWeights[GRARegState::NumFiles];
  BitVector ScratchCandidates[GRARegState::NumFiles];
  unsigned PreallocState = 1;
  unsigned MoveCounts[3] = {};
  unsigned PHIPhase = 0;
  bool Stopped = false;

  // The hints by register index, good while the target machine's hint
  // count stays at HintEpoch (HintStamp[K] == HintGen: entry K is read).
  mutable std::vector<VGPURegHint> HintTable;
  mutable std::vector<uint32_t> HintStamp;
  mutable uint32_t HintGen = 0;
  mutable uint64_t HintEpoch = ~uint64_t(0);
  mutable const MachineFunction *HintMF = nullptr;
  // fitsBudgetWith's answers by file and position for the inputs in
  // BudgetKey (marks, frame registers, budget, pool mode).
  mutable unsigned BudgetKey[GRARegState::NumFiles + 3] = {};
  mutable bool BudgetKeySet = false;
  mutable uint32_t BudgetGen = 0;
  mutable std::vector<uint32_t> BudgetStamp[GRARegState::NumFiles];
  mutable std::vector<uint8_t> BudgetFits[GRARegState::NumFiles];
  // The rewrite's view of one block's live-in entries, by register, and
  // the lanes of its entries merged (read only where the state is set, so
  // left unfilled).
  std::vector<uint8_t> LiveInState;
  std::unique_ptr<LaneBitmask::Type[]> LiveInLanes;
  // The registers of a block's new live-in list, a bit each (64 a word):
  // each is listed once, and a long list is put in order by a scan of them.
  std::vector<uint64_t> LiveInOrder;
  // The registers of the live-in lists the rewrite writes, by block number
  // a run of KeptLiveIns (none for a block it did not list), for the kill
  // and dead flags after the clean-up, which leaves each block's list as it
  // is: read back in an eighth of the lists' bytes.
  std::vector<MCPhysReg> KeptLiveIns;
  std::vector<std::pair<unsigned, unsigned>> KeptLiveInRuns;
  // computeBlockLiveness: the live list's marks, by virtual register index
  // (each list leaves them zero).
  std::vector<unsigned> LiveMarks;
  // Stamps by register index: SeenStamp marks the registers of one walk
  // (the values of the block the loop extension extends, the registers a
  // loop header writes). newSeenStamp starts a walk and returns the table.
  std::vector<unsigned> SeenStamps;
  unsigned SeenStamp = 0;
  unsigned *newSeenStamp();
  // By instruction slot while the assignment loop runs: whether the
  // instruction is a move findMovePreference follows (0 not asked yet, 1
  // no, 2 yes).
  std::vector<uint8_t> MoveShapes;
  // Moves on whenever an instruction may become such a move (never 0
  // while the shapes are kept).
  uint32_t MoveShapeGen = 0;
  void newMoveShapeGen() {
    if (++MoveShapeGen == 0)
      MoveShapeGen = 1;
  }
  bool isPreferenceMove(unsigned Index);
  // The free-run scans of this assignment loop, each interval's at the
  // place it names (GRAInterval::FreeScanIndex) while it names FreeScanGen.
  std::vector<GRAFreeScan> FreeScans;
  uint32_t FreeScanGen = 1;
  GRAFreeScan &freeScanOf(GRAInterval &I) {
    if (I.FreeScanGen != FreeScanGen) {
      I.FreeScanGen = FreeScanGen;
      I.FreeScanIndex = FreeScans.size();
      FreeScans.emplace_back();
    }
    return FreeScans[I.FreeScanIndex];
  }
  void clearFreeScans();
  // What a lone interval's free-run scan learns of each position of an
  // order before it looks at the unions: the register's file position, or
  // that the scan passes it (SlotOther) or stops there (SlotStop, and
  // SlotLimit once the register is found not blocked). The orders and
  // files are the target's: the tables stay for every function.
  enum : uint32_t {
    SlotOther = 1u << 24,
    SlotStop = 1u << 25,
    SlotLimit = 1u << 26
  };
  struct OrderSlots {
    const MCPhysReg *Data = nullptr;
    size_t Size = 0;
    const TargetRegisterClass *RC = nullptr;
    unsigned File = 0;
    std::vector<uint32_t> Slots;
    // Per whole block of GRARegState::LostBlock positions, two covers: a
    // range [Lo, Stop) that the union of every register of the block a
    // scan meets stored at clock At, each such register fitting the budget
    // answers of BudgetGen Gen. While none of them lost a range since, a
    // lone interval whose first segment starts in it conflicts at every
    // position of the block. Scans start near two places (the values
    // being defined and the pieces requeued for their later uses).
    struct Cover {
      uint64_t At = 0;
      uint32_t Gen = 0;
      unsigned Lo = 0, Stop = 0;
    };
    std::vector<std::array<Cover, 2>> Covers;
  };
  SmallVector<OrderSlots, 4> ScanOrders;
  unsigned LastScanOrder = 0;
  const uint32_t *orderSlots(ArrayRef<MCPhysReg> Ord,
                             const TargetRegisterClass *RC, unsigned File) {
    return orderEntry(Ord, RC, File).Slots.data();
  }
  OrderSlots &orderEntry(ArrayRef<MCPhysReg> Ord, const TargetRegisterClass *RC,
                         unsigned File);
  // While PHIs are coalesced: per leader, the uses its merges ended at, by
  // index. A merge walks on from the last of them before its first use.
  DenseMap<const GRAInterval *, SmallVector<GRAUse *, 4>> MergeFingers;

  GRAArena Arena;
  std::vector<GRAInterval *> VRegTable;
  DenseMap<unsigned, GRAInterval *> PhysTable;
  std::vector<std::pair<MachineInstr *, Register>> Carriers;
  std::map<unsigned, GRARematInfo> RematMap;
  std::unique_ptr<GRAEvictor> Evictor;
  // Beside the constant PHI operands of an edge: the slot of a result that
  // lives in one, else -1.
  SmallVector<int, 4> ConstSlots;
};

FunctionPass *createVGPUGlobalRegAllocPass(VGPUTargetMachine *TM = nullptr);
void registerVGPUGlobalRegAlloc();

// The global allocator's boolean options other than the hint checker's.
enum class VGPUGRAOption {
  PrintActive,
  StressTest,
  ReuseStackSlot,
  SplitLong,
  CoalescePHI,
  RematCI
};
bool getGRAOption(VGPUGRAOption O);

// The "vgpu-globalregalloc" statistics so far.
unsigned getNumRegHintErrors();
unsigned getNumRegHintWarnings();
unsigned getNumRedundantHintOperands();

FunctionPass *createVGPUVectorHintPass();
void registerVGPUVectorHintPass();

} // namespace llvm

#endif // VGPU_GLOBALREGALLOC_H
