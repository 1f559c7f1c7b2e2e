//===- VGPUGlobalRegAllocState.cpp - Intervals, unions, occupancy --------===//
//
// The global allocator's records: interval segments and uses, splitting,
// the per-register unions of placed intervals, the blocked sets of the six
// register files and the move graph of one edge.
//
//===----------------------------------------------------------------------===//

#include "VGPUGlobalRegAlloc.h"

#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"

#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>
#include <cstring>

using namespace llvm;

// ---------------------------------------------------------------------------
// GRAInterval

GRASegment &GRAInterval::addSegmentMerged(unsigned S, unsigned E) {
  // Adds [S, E) and returns the segment that now holds it. The list stays sorted, and segments
  // that overlap or merely touch become one: [4, 8) plus [8, 12) gives [4, 12). The version goes
  // up even when an existing segment already covers the range. The returned reference lasts only
  // until the list changes again.
  ++SegmentsVersion;
  size_t N = Segments.size();
  if (!N) {
    Segments.push_back(GRASegment{S, E});
    return Segments.front();
  }
  // [S, E) placed at At, the segments from there on moved up one place.
  auto InsertAt = [&](size_t At) -> GRASegment & {
    if (At == N) {
      Segments.push_back(GRASegment{S, E});
      return Segments.back();
    }
    // Copying the last segment grows the list by one, so just the N - 1 - At segments between At
    // and the old last one still have to move. With segments a, b, c and At = 1 this gives a, b,
    // c, c, then a, b, b, c, and the new one overwrites the first b. The pointer is taken after
    // the push because growing may move the storage.
    Segments.push_back(Segments.back());
    GRASegment *P = Segments.begin() + At;
    std::memmove(P + 1, P, (N - 1 - At) * sizeof(GRASegment));
    *P = GRASegment{S, E};
    return *P;
  };
  GRASegment *Begin = Segments.begin(), *End = Segments.end();
  // Before the first segment, as the backward walks add them.
  if (S <= E && E <= Begin->Start) {
    if (E < Begin->Start)
      return InsertAt(0);
    // E equals the first start here, so the two ranges touch and the first segment just grows
    // downward.
    if (N == 1 || Begin[1].Start > Begin->End) {
      Begin->Start = std::min(Begin->Start, S);
      return *Begin;
    }
  }
  // The first segment that ends at or after S may merge with [S, E): the
  // first one when it does (a loop's values reach on from it).
  GRASegment *It =
      S <= Begin->End
          ? Begin
          : std::lower_bound(Begin, End, S, [](const GRASegment &G, unsigned X) {
              return G.End < X;
            });
  // The comparison is strict: a segment starting exactly at E still touches the new range and is
  // merged rather than left as a neighbour.
  if (It == End || It->Start > E)
    return InsertAt(It - Begin);
  It->Start = std::min(It->Start, S);
  It->End = std::max(It->End, E);
  GRASegment *Next = It + 1, *Last = Next;
  // Growing It may make it reach further segments, whose ends can extend it again. Adding [3, 10)
  // to [2, 4) [6, 8) [10, 12) first gives [2, 10), swallows [6, 8), then touches 10 and ends as
  // [2, 12), with two segments dropped.
  while (Last != End && Last->Start <= It->End) {
    It->End = std::max(It->End, Last->End);
    ++Last;
  }
  // The segments it reached are dropped, the later ones moved down.
  if (Last != Next) {
    std::memmove(Next, Last, (End - Last) * sizeof(GRASegment));
    Segments.truncate(N - (Last - Next));
  }
  return *It;
}

// Searches B by binary search once for each segment here, which relies on B's segments being
// sorted and disjoint. Segments of B before index From are not looked at, so the caller must know
// that none of them can meet this interval. Ranges are half open: [2, 6) and [6, 9) do not
// overlap.
bool GRAInterval::overlaps(const GRAInterval &B, unsigned From) const {
  if (Segments.empty() || B.Segments.empty())
    return false;
  for (const GRASegment &S : Segments) {
    // The first segment of B that ends after S's start.
    auto It = std::upper_bound(
        B.Segments.begin() + std::min<size_t>(From, B.Segments.size()),
        B.Segments.end(), S.Start,
        [](unsigned X, const GRASegment &G) { return X < G.End; });
    if (It != B.Segments.end() && It->Start < S.End)
      return true;
  }
  return false;
}

bool GRAInterval::liveAt(unsigned X) const {
  for (const GRASegment &S : Segments)
    if (S.Start <= X && X < S.End)
      return true;
  return false;
}

// Keeps the use list sorted by index with one entry per index. Link is passed by reference and
// left at the slot pointing to the entry for Index, so a caller with rising indices can go on from
// there instead of from the head.
void GRAInterval::insertUse(GRAUse **&Link, unsigned Index,
                            uint32_t UseFlags) {
  while (*Link && (*Link)->index() < Index)
    Link = &(*Link)->Next;
  // Set before the duplicate check, so that a V flag joining an existing use is noted as well.
  if (UseFlags & GRAUse::V)
    MayHaveVectorUse = true;
  if (*Link && (*Link)->index() == Index) {
    (*Link)->Word |= UseFlags & GRAUse::FlagMask;
    return;
  }
  VGPU_ASSERT(Arena, "interval without an arena");
  auto *U = new (Arena->Allocate<GRAUse>()) GRAUse();
  // The index takes the low 24 bits of Word and the flags are masked to their own bits, so neither
  // can spill into the other.
  U->Word = (Index & 0xFFFFFF) | (UseFlags & GRAUse::FlagMask);
  U->Next = *Link;
  *Link = U;
}

void GRAInterval::addUse(unsigned Index, uint32_t UseFlags) {
  GRAUse **Link = &Uses;
  insertUse(Link, Index, UseFlags);
}

// Like addUses, but After, a use already in this list, may shorten the walk when it lies before
// List's first index; otherwise the walk starts at the head. The result is the entry for List's
// last index and can serve as After next time. An empty List hands After back unchanged.
GRAUse *GRAInterval::mergeUses(GRAUse *After, const GRAUse *List,
                               uint32_t UseFlags) {
  if (!List)
    return After;
  GRAUse **Link =
      After && After->index() < List->index() ? &After->Next : &Uses;
  // Just the indices are taken over: the entries get UseFlags, not the flags they carry in List,
  // and List's own nodes are never linked in here.
  for (const GRAUse *From = List; From; From = From->Next)
    insertUse(Link, From->index(), UseFlags);
  return *Link;
}

void GRAInterval::addUses(const GRAUse *List, uint32_t UseFlags) {
  // List is sorted: each entry goes at or after the one before it, so the
  // walk goes on from there.
  GRAUse **Link = &Uses;
  for (const GRAUse *From = List; From; From = From->Next)
    insertUse(Link, From->index(), UseFlags);
}

// Cuts the interval at X: this keeps what lies before X, and a new piece linked right after it
// takes the rest. Returns this when nothing lies before X, and null when X is past the last end.
// Otherwise this always keeps at least one segment. For [2, 6) [8, 12), a split at 10 leaves [2,
// 6) [8, 10) and gives the piece [10, 12).
GRAInterval *GRAInterval::splitAt(unsigned X) {
  if (Segments.empty() || X <= Segments.front().Start)
    return this;
  auto It = std::find_if(Segments.begin(), Segments.end(),
                         [&](const GRASegment &S) { return S.End >= X; });
  if (It == Segments.end())
    return nullptr;
  ++SegmentsVersion;
  GRAInterval *P = Arena->newInterval();
  P->Reg = Reg;
  P->Priority = Priority;
  P->MayHaveVectorUse = MayHaveVectorUse;
  P->NoPreferenceMoveAt = NoPreferenceMoveAt;
  // Each piece points straight at the first interval of the chain, never at an intermediate piece,
  // because the Pieces list is looked up there.
  P->ChainHead = ChainHead ? ChainHead : this;
  P->Flags |= Flags & GRAInterval::HeadNotIO;
  P->Segments.append(It, Segments.end());
  // X at or before It's start means X fell in a gap or on a start, so whole segments move.
  // Otherwise It is cut in two. When X equals It's end, the piece begins with an empty segment:
  // [2, 6) [8, 12) split at 6 gives it [6, 6) [8, 12). The unions therefore skip empty segments.
  if (X <= It->Start) {
    Segments.erase(It, Segments.end());
  } else {
    P->Segments.front().Start = X;
    It->End = X;
    Segments.erase(std::next(It), Segments.end());
  }
  P->NextPiece = NextPiece;
  NextPiece = P;
  GRAInterval *H = P->ChainHead;
  // Pieces is an optional list of the chain kept beside the NextPiece links. If this is not in it,
  // the list is given up and WalkPieces is set instead of guessing a place.
  if (H->Pieces) {
    // Splits go mostly near the chain's end: the piece is looked for from
    // the back.
    std::vector<GRAInterval *> &L = *H->Pieces;
    auto At = std::find(L.rbegin(), L.rend(), this);
    if (At == L.rend()) {
      H->Pieces.reset();
      H->WalkPieces = true;
    } else {
      // The distance from a reverse iterator to rend() is the index just past its element: with
      // this at index 1, K is 2, the place right behind it.
      size_t K = L.rend() - At;
      L.insert(L.begin() + K, P);
      // The list has to stay ordered by end. If the new piece breaks that order against either
      // neighbour, the list is dropped as above.
      if (end() > P->end() || (K + 1 < L.size() && P->end() > L[K + 1]->end())) {
        H->Pieces.reset();
        H->WalkPieces = true;
      }
    }
  }
  // The uses from X on go to the piece: the cursor may be among them.
  UseCursor = nullptr;
  // A use exactly at X belongs to the piece. The sorted list is cut at one link, so no node is
  // copied.
  GRAUse **Link = &Uses;
  while (*Link && (*Link)->index() < X)
    Link = &(*Link)->Next;
  P->Uses = *Link;
  *Link = nullptr;
  return P;
}

void GRAInterval::dump(raw_ostream &OS) const {
  OS << printReg(Reg) << ": ";
  for (const GRASegment &S : Segments)
    OS << "[" << S.Start << ", " << S.End << "] ";
  OS << " -> ";
  if (PhysReg)
    OS << VGPURegisterInfo::getRegAsmName(PhysReg);
  else if (StackSlot != -1)
    OS << "fi#" << StackSlot;
  else
    OS << "none";
  OS << " ,  Use : ";
  for (const GRAUse *U = Uses; U; U = U->Next) {
    OS << U->index();
    if (U->Word & GRAUse::D)
      OS << "D";
    if (U->Word & GRAUse::V)
      OS << "V";
    if (U->Word & GRAUse::O)
      OS << "O";
    if (U->Word & GRAUse::I)
      OS << "I";
    if (U->Word & GRAUse::P)
      OS << "P";
    OS << " ";
  }
  OS << ", Priority: " << Priority << " " << ", SpillStatus: "
     << getSpillStatus() << " ";
}

// ---------------------------------------------------------------------------
// GRARegUnion

void GRARegUnion::insert(GRAInterval &I) {
  // Empty segments take up no range. The interval's segments must stay unchanged while it is
  // stored, since removal finds its ranges and its floor by their starts.
  for (const GRASegment &S : I.Segments)
    if (S.Start < S.End)
      Map.insert(S.Start, S.End, &I);
  if (keepsFloors())
    addFloor(I);
}

bool GRARegUnion::keepsFloors() const { return Owner && Owner->hasFloors(); }

// The start of the first non-empty range: where the union stores it.
static bool firstStoredStart(const GRAInterval &I, unsigned &Start) {
  // Segments are sorted, so this is the lowest stored start. An interval has one floor however
  // many ranges it has, and this start is its key.
  for (const GRASegment &S : I.Segments)
    if (S.Start < S.End) {
      Start = S.Start;
      return true;
    }
  return false;
}

void GRARegUnion::addFloor(GRAInterval &I) {
  unsigned S;
  if (!firstStoredStart(I, S))
    return;
  // LastKept guards the answer held by answerFloorSum, FloorVersion the sums held with the
  // fingers. Any change to the floors has to void both.
  LastKept = false;
  ++FloorVersion;
  I.FloorUse = Owner->floorUse(I, S);
  if (Chunks.empty()) {
    Chunks.emplace_back();
    ChunkLast.push_back(0);
  }
  // At the first floor starting at or after S, else after the last one.
  size_t C = Chunks.size() - 1, At = Chunks[C].Items.size();
  // firstFloorFrom needs a floor starting at or after S to exist, so a start past the last one is
  // appended without a search.
  if (S <= ChunkLast.back()) {
    FloorPos P = firstFloorFrom(S, PlaceFingers, FloorPos());
    C = P.C;
    At = P.J;
  }
  if (!C && !At)
    FloorFirst = S;
  FloorChunkList &K = Chunks[C];
  Floor New = {S, I.FloorUse};
  K.Items.insert(K.Items.begin() + At, New);
  K.Sum.add(New);
  K.Stale = true;
  // An overfull chunk is split so that inserting stays cheap: the first FloorChunk entries stay
  // and the others form a new chunk behind it. The sums are moved entry by entry and not
  // recounted.
  if (K.Items.size() > 2 * FloorChunk) {
    FloorChunkList Upper;
    Upper.Items.assign(K.Items.begin() + FloorChunk, K.Items.end());
    for (const Floor &F : Upper.Items) {
      Upper.Sum.add(F);
      K.Sum.sub(F);
    }
    K.Items.resize(FloorChunk);
    unsigned UpperLast = Upper.Items.back().Start;
    Chunks.insert(Chunks.begin() + C + 1, std::move(Upper));
    ChunkLast.insert(ChunkLast.begin() + C + 1, UpperLast);
  }
  // The chunk is indexed again instead of using K, because inserting the upper half may have moved
  // the chunks.
  ChunkLast[C] = Chunks[C].Items.back().Start;
  FloorLast = ChunkLast.back();
  ChunksStale = true;
}

void GRARegUnion::dropFloor(GRAInterval &I) {
  unsigned S;
  if (!firstStoredStart(I, S))
    return;
  LastKept = false;
  ++FloorVersion;
  VGPU_ASSERT(!Chunks.empty() && S <= ChunkLast.back(),
              "removing an interval without its floor");
  FloorPos P = firstFloorFrom(S, PlaceFingers, FloorPos());
  size_t C = P.C, At = P.J;
  FloorChunkList &K = Chunks[C];
  VGPU_ASSERT(At != K.Items.size() && K.Items[At].Start == S,
              "removing an interval without its floor");
  // The stored entry is subtracted, not a freshly computed floor, so the sum stays exact even if
  // the interval's floor would come out differently now.
  K.Sum.sub(K.Items[At]);
  K.Items.erase(K.Items.begin() + At);
  // No empty chunk is kept: each chunk needs a last start for the search over ChunkLast.
  if (K.Items.empty()) {
    Chunks.erase(Chunks.begin() + C);
    ChunkLast.erase(ChunkLast.begin() + C);
  } else {
    K.Stale = true;
    ChunkLast[C] = K.Items.back().Start;
  }
  // With no floors left, FloorFirst and FloorLast keep old values, which is why readers test
  // Chunks for emptiness first.
  if (!Chunks.empty()) {
    if (!C && !At)
      FloorFirst = Chunks.front().Items.front().Start;
    FloorLast = ChunkLast.back();
  }
  ChunksStale = true;
}

void GRARegUnion::clearFloors() {
  LastKept = false;
  ++FloorVersion;
  Chunks.clear();
  ChunkLast.clear();
  ChunkBefore.clear();
  ChunksStale = true;
}

const std::vector<GRARegUnion::FloorSum> &
GRARegUnion::entrySums(const FloorChunkList &K) {
  // Before[J] is the sum of the first J entries, so it has one element more than Items. It is
  // rebuilt on the first read after a change, which lets several inserts or removals share one
  // rebuild.
  if (K.Stale) {
    K.Before.resize(K.Items.size() + 1);
    FloorSum P;
    K.Before[0] = P;
    for (size_t J = 0; J != K.Items.size(); ++J) {
      P.add(K.Items[J]);
      K.Before[J + 1] = P;
    }
    K.Stale = false;
  }
  return K.Before;
}

void GRARegUnion::remakeFloors(bool Keep) {
  // Old floors may come from another source, so they are all dropped and asked for again. collect
  // lists intervals by their first stored range, so the floors are added in rising order of start.
  clearFloors();
  if (!Keep)
    return;
  SmallVector<GRAInterval *, 16> In;
  collect(In);
  for (GRAInterval *I : In)
    addFloor(*I);
}

LLVM_ATTRIBUTE_ALWAYS_INLINE int64_t
GRARegUnion::sumFloors(unsigned Lo, unsigned Hi, unsigned IndexCount) const {
  // None starts in [Lo, Hi) when every start lies outside.
  if (Chunks.empty() || Lo >= Hi || Lo > FloorLast || Hi <= FloorFirst)
    return 0;
  // The floors starting before Lo and those before Hi; past the last
  // start, Hi has every floor before it.
  FloorPos L, H;
  // Lo is no later than the last start here, as the search requires. Its position L then serves as
  // the lower bound for finding Hi, which is larger.
  FloorSum A = sumsBefore(Lo, LoFingers, FloorPos(), L);
  FloorSum B = Hi <= FloorLast ? sumsBefore(Hi, HiFingers, L, H)
                               : chunkSumsBefore(Chunks.size());
  // A floor with a use counts IndexCount minus that use, one without counts 1. With IndexCount
  // 100, uses at 40 and 70 and one floor without a use, this is 2 * 100 - 110 + 1 = 91, the same
  // as 60 + 30 + 1.
  return int64_t(B.WithUse - A.WithUse) * int64_t(IndexCount) -
         int64_t(B.UseSum - A.UseSum) + int64_t(B.WithoutUse - A.WithoutUse);
}

int64_t GRARegUnion::answerFloorSum(unsigned Lo, unsigned Hi,
                                    unsigned IndexCount) const {
  // The answer is kept together with its three arguments, and holds until a change of floors
  // clears LastKept.
  LastSum = sumFloors(Lo, Hi, IndexCount);
  LastLo = Lo;
  LastHi = Hi;
  LastCount = IndexCount;
  LastKept = true;
  return LastSum;
}

void GRARegUnion::remakeChunkSums() const {
  // ChunkBefore[K] covers all chunks before K and the final element covers every floor: chunk sums
  // a, b, c give 0, a, a + b, a + b + c.
  ChunkBefore.resize(Chunks.size() + 1);
  FloorSum P;
  ChunkBefore[0] = P;
  for (size_t K = 0; K != Chunks.size(); ++K) {
    P.add(Chunks[K].Sum);
    ChunkBefore[K + 1] = P;
  }
  ChunksStale = false;
}

GRARegUnion::FloorSum GRARegUnion::findSumsBefore(unsigned X, FloorFingers &F,
                                                  const FloorPos &From,
                                                  FloorPos &At) const {
  unsigned Slot;
  At = firstFloorFrom(X, F, From, &Slot);
  const FloorChunkList &K = Chunks[At.C];
  FingerSums &S = F.Sums[Slot];
  // The sums are kept with the finger for every X that has the same answer. With floors at 10 and
  // 20, a search for 15 stores Lowest 11 and Start 20, as any X from 11 to 20 has just the floor
  // at 10 before it. FloorVersion ties them to the present floors.
  S.Version = FloorVersion;
  S.Start = K.Items[At.J].Start;
  S.Lowest = At.J ? K.Items[At.J - 1].Start + 1
                  : At.C ? ChunkLast[At.C - 1] + 1 : 0;
  S.Before = chunkSumsBefore(At.C);
  S.Before.add(entrySums(K)[At.J]);
  return S.Before;
}

// Finds the first floor starting at or after X. One must exist, or the chunk search would run off
// the end, and From must not lie past the answer. Recent positions, the fingers, are tried before
// the binary searches, and a miss replaces the least recently used one.
GRARegUnion::FloorPos GRARegUnion::firstFloorFrom(unsigned X, FloorFingers &F,
                                                 const FloorPos &From,
                                                 unsigned *Slot) const {
  for (unsigned K = 0; K != NumFingers; ++K)
    if (isFirstFrom(F.At[K], X)) {
      F.use(K);
      if (Slot)
        *Slot = K;
      return F.At[K];
    }
  FloorPos P;
  P.C = unsigned(
      std::lower_bound(ChunkLast.begin() + From.C, ChunkLast.end(), X) -
      ChunkLast.begin());
  // From.J is a position within From's own chunk; in any later chunk the search has to begin at
  // entry 0.
  P.J = unsigned(entryFrom(Chunks[P.C], P.C == From.C ? From.J : 0, X));
  unsigned K = F.leastRecent();
  if (Slot)
    *Slot = K;
  F.At[K] = P;
  // The sums held with this finger belonged to its old position. Version 0 marks them as outdated
  // until findSumsBefore fills them in.
  F.Sums[K].Version = 0;
  F.use(K);
  return P;
}

void GRARegUnion::remove(GRAInterval &I) {
  if (keepsFloors())
    dropFloor(I);
  removeRanges(I);
}

void GRARegUnion::removeAll(ArrayRef<GRAInterval *> Is) {
  if (Is.size() < 2) {
    for (GRAInterval *I : Is)
      remove(*I);
    return;
  }
  // Their ranges and floors by start, and one loss over them all.
  SmallVector<std::pair<unsigned, GRAInterval *>, 32> Ranges;
  SmallVector<unsigned, 16> Starts;
  const bool Floors = keepsFloors();
  // One span from the lowest start to the highest end stands for all the removals. It may cover
  // gaps: taking out [2, 4) and [10, 12) reports a loss over [2, 12).
  unsigned Lo = ~0u, Hi = 0;
  for (GRAInterval *I : Is) {
    bool First = true;
    for (const GRASegment &S : I->Segments) {
      if (S.Start >= S.End)
        continue;
      // Just the first non-empty segment of an interval has a floor, matching firstStoredStart.
      if (First && Floors)
        Starts.push_back(S.Start);
      First = false;
      Ranges.push_back({S.Start, I});
      Lo = std::min(Lo, S.Start);
      Hi = std::max(Hi, S.End);
    }
  }
  // Met in order more often than not.
  if (!llvm::is_sorted(Ranges, llvm::less_first()))
    llvm::sort(Ranges, llvm::less_first());
  Map.eraseStarts(Ranges);
  if (Floors) {
    if (!llvm::is_sorted(Starts))
      llvm::sort(Starts);
    dropFloors(Starts);
  }
  if (Owner && Lo < Hi)
    Owner->noteRemoval(Reg, Lo, Hi);
}

// Starts must be sorted, and each must have its floor. One pass of the outer loop handles one
// chunk; starts left over when the chunk ends are looked up afresh.
void GRARegUnion::dropFloors(ArrayRef<unsigned> Starts) {
  if (Starts.empty())
    return;
  LastKept = false;
  ++FloorVersion;
  // The floors of one chunk from the first to drop on are moved down once,
  // past those dropped.
  for (size_t K = 0, N = Starts.size(); K != N;) {
    VGPU_ASSERT(!Chunks.empty() && Starts[K] <= ChunkLast.back(),
                "removing an interval without its floor");
    FloorPos P = firstFloorFrom(Starts[K], PlaceFingers, FloorPos());
    size_t C = P.C;
    FloorChunkList &Ch = Chunks[C];
    std::vector<Floor> &Items = Ch.Items;
    VGPU_ASSERT(P.J != Items.size() && Items[P.J].Start == Starts[K],
                "removing an interval without its floor");
    size_t In = P.J, Out = P.J, E = Items.size();
    // Kept entries slide down over dropped ones. Dropping 5 and 9 from 3, 5, 8, 9 starts at the 5,
    // moves 8 into its place and ends with Out = 2 and In = 4, so the erase below leaves 3, 8.
    for (; In != E && K != N && Items[In].Start <= Starts[K]; ++In) {
      if (Items[In].Start == Starts[K]) {
        Ch.Sum.sub(Items[In]);
        ++K;
      } else {
        Items[Out++] = Items[In];
      }
    }
    VGPU_ASSERT(K == N || In == E, "removing an interval without its floor");
    Items.erase(Items.begin() + Out, Items.begin() + In);
    if (Items.empty()) {
      Chunks.erase(Chunks.begin() + C);
      ChunkLast.erase(ChunkLast.begin() + C);
    } else {
      Ch.Stale = true;
      ChunkLast[C] = Items.back().Start;
    }
  }
  if (!Chunks.empty()) {
    FloorFirst = Chunks.front().Items.front().Start;
    FloorLast = ChunkLast.back();
  }
  ChunksStale = true;
}

// Takes out the map ranges alone; remove deals with the floor. The span reported at the end runs
// from the lowest start to the highest stop erased.
void GRARegUnion::removeRanges(GRAInterval &I) {
  unsigned Lo = ~0u, Hi = 0;
  for (const GRASegment &S : I.Segments) {
    if (S.Start >= S.End)
      continue;
    auto It = Map.find(S.Start);
    VGPU_ASSERT(It.valid() && It.value() == &I,
                "removing an interval its union does not hold");
    Lo = std::min(Lo, It.start());
    Hi = std::max(Hi, It.stop());
    // The stored range may be wider only where a neighbour of the same
    // interval touched it, which segments never do.
    It.erase();
  }
  if (Owner && Lo < Hi)
    Owner->noteRemoval(Reg, Lo, Hi);
}

void GRARegUnion::clear() {
  Map.clear();
  clearFloors();
  if (Owner)
    Owner->noteRemoval(Reg);
}

// Lo and Stop receive the whole stored range that was met, not just the common part, and are left
// untouched when nothing overlaps.
bool GRARegUnion::overlapsAt(const GRAInterval &I, unsigned &Lo,
                             unsigned &Stop) const {
  if (Map.empty())
    return false;
  for (const GRASegment &S : I.Segments) {
    if (S.Start >= S.End)
      continue;
    auto It = Map.find(S.Start);
    if (It.valid() && It.start() < S.End) {
      Lo = It.start();
      Stop = It.stop();
      return true;
    }
  }
  return false;
}

// Gives the interval whose range covers X or, if X is free, the next one after it; null when
// nothing ends after X.
GRAInterval *GRARegUnion::findFrom(unsigned X) const {
  auto It = Map.find(X);
  return It.valid() ? It.value() : nullptr;
}

void GRARegUnion::collect(SmallVectorImpl<GRAInterval *> &Out) const {
  // An interval may have many ranges here: it is listed at its first.
  SmallPtrSet<const GRAInterval *, 16> Listed(Out.begin(), Out.end());
  for (auto It = Map.begin(); It.valid(); ++It)
    if (Listed.insert(It.value()).second)
      Out.push_back(It.value());
}

// ---------------------------------------------------------------------------
// GRARegState

namespace {

const TargetRegisterClass *const FileClasses[GRARegState::NumFiles] = {
    &VGPU::FullRCRegClass,  &VGPU::HalfRCRegClass, &VGPU::PredRCRegClass,
    &VGPU::SGPRCRegClass,   &VGPU::UGPRCRegClass,  &VGPU::HUGPRCRegClass};

} // namespace

// File is stored plus one, so a zero entry means that the register belongs to none of the files.
GRARegState::LocatorEntry GRARegState::Locator[GRARegState::LocatorSize];
std::vector<uint16_t> GRARegState::FileRegs[GRARegState::NumFiles];

namespace llvm {
struct GRALocatorInit {
  GRALocatorInit() {
    for (unsigned F = 0; F != GRARegState::NumFiles; ++F)
      for (unsigned P = 0; P != FileClasses[F]->getNumRegs(); ++P) {
        unsigned R = FileClasses[F]->getRegister(P);
        GRARegState::FileRegs[F].push_back(R);
        // A register found in several classes keeps the first file and position, so the order of
        // FileClasses matters.
        if (R < GRARegState::LocatorSize && !GRARegState::Locator[R].File)
          GRARegState::Locator[R] = {uint8_t(F + 1), uint16_t(P)};
      }
  }
};
} // namespace llvm

// Has to stay below Locator and FileRegs: objects in one source file are constructed in order of
// definition, and this one fills both.
static const GRALocatorInit TheLocatorInit;

GRARegState::GRARegState(const VGPUSubtarget &S)
    : ST(S) {
  for (unsigned F = 0; F != NumFiles; ++F) {
    unsigned N = FileClasses[F]->getNumRegs();
    Unions[F].reserve(N);
    // Each union keeps a pointer back to this state to report removals and ask for floors, so the
    // state must not move while they exist.
    for (unsigned P = 0; P != N; ++P)
      Unions[F].emplace_back(this, FileClasses[F]->getRegister(P));
    Blocked[F].resize(N);
  }
}

void GRARegState::setSinglePoolMode(bool V) {
  if (V == SinglePoolMode)
    return;
  SinglePoolMode = V;
  // Other registers share storage now: no answer read before holds.
  loseAll();
}

void GRARegState::loseAll() {
  // Raising the clock and recording it here voids every answer read earlier, whatever its
  // register.
  AllLostAt = ++RemovalClock;
}

// Records that a range of Reg's union became free, so that a remembered conflict can be checked
// again. The sharer table is built on first use, one for each pool mode.
void GRARegState::noteRemoval(unsigned Reg, unsigned Start, unsigned End) {
  if (Resetting)
    return;
  std::vector<SmallVector<uint16_t, 4>> &S = Sharers[SinglePoolMode];
  if (S.empty()) {
    // isInterfering reads the unions of a register and of its overlap
    // list: each union is listed under every register that reads it.
    S.resize(LocatorSize);
    for (unsigned F = 0; F != NumFiles; ++F)
      for (unsigned P = 0, N = getFileSize(F); P != N; ++P) {
        unsigned C = getReg(F, P);
        if (C >= LocatorSize)
          continue;
        S[C].push_back(C);
        for (unsigned R : overlapList(C)) {
          unsigned RF, RP;
          if (locate(R, RF, RP) && !is_contained(S[R], C))
            S[R].push_back(C);
        }
      }
  }
  if (ClosureLost.empty()) {
    ClosureLost.assign(LocatorSize, 0);
    LostSpans.resize(LocatorSize);
    Maxima.clear();
  }
  ++RemovalClock;
  if (Reg >= LocatorSize)
    return;
  // The loss counts for every register whose interference check reads Reg's union, not just for
  // Reg: if C overlaps Reg, C may have become free too.
  for (uint16_t C : S[Reg]) {
    ClosureLost[C] = RemovalClock;
    // The clock only grows: the block's largest value is this one, unless
    // the block holds a register outside the files (~0, never passed).
    for (OrderMaxima &M : Maxima)
      if (!M.Max.empty() && M.PosOf[C]) {
        // PosOf holds the position plus one, with 0 for a register not in the order. Max has one
        // entry per LostBlock positions and Quarter one per quarter of that.
        uint64_t &B = M.Max[(M.PosOf[C] - 1) / LostBlock];
        uint64_t &Q = M.Quarter[(M.PosOf[C] - 1) / (LostBlock / 4)];
        B = std::max(B, RemovalClock);
        Q = std::max(Q, RemovalClock);
      }
    std::array<LostSpan, SpansKept> &L = LostSpans[C];
    // The spans are kept newest first, and the oldest falls off the end.
    std::copy_backward(L.begin(), L.end() - 1, L.end());
    L[0] = LostSpan{RemovalClock, Start, End};
  }
}

const GRARegState::OrderMaxima *
GRARegState::makeBlockMaxima(ArrayRef<MCPhysReg> Order) const {
  // When the vector is full its last entry is given up, so the insert below needs no larger
  // storage. Entries shift on each insert, so a returned pointer is good only until the next one
  // is made.
  if (Maxima.size() == Maxima.capacity())
    Maxima.pop_back();
  Maxima.insert(Maxima.begin(), OrderMaxima());
  OrderMaxima &M = Maxima.front();
  M.Data = Order.data();
  M.Size = Order.size();
  M.PosOf.assign(LocatorSize, 0);
  // Rounded up so that a partly filled last block gets an entry. If LostBlock were 16, an order of
  // 20 registers would have 2 blocks and 8 quarters.
  M.Max.assign((Order.size() + LostBlock - 1) / LostBlock, 0);
  M.Quarter.assign(M.Max.size() * 4, 0);
  for (size_t P = 0; P != Order.size(); ++P) {
    unsigned R = Order[P];
    uint64_t &B = M.Max[P / LostBlock], &Q = M.Quarter[P / (LostBlock / 4)];
    if (R >= LocatorSize) {
      B = Q = ~uint64_t(0);
      continue;
    }
    if (M.PosOf[R]) {
      // noteRemoval keeps one position a register.
      M.Max.clear();
      // The entry stays in Maxima with an empty Max, which noteRemoval passes over.
      return nullptr;
    }
    M.PosOf[R] = P + 1;
    B = std::max(B, ClosureLost[R]);
    Q = std::max(Q, ClosureLost[R]);
  }
  return &M;
}

const TargetRegisterClass *GRARegState::getFileClass(unsigned File) {
  VGPU_ASSERT(File < NumFiles, "register file out of range");
  return FileClasses[File];
}

int GRARegState::getFile(const TargetRegisterClass *RC) {
  // The byte class has no file of its own and shares file 1 with HalfRC. Other classes must match
  // exactly; a subclass gives -1.
  if (RC == &VGPU::ByteRCRegClass)
    return 1;
  for (unsigned F = 0; F != NumFiles; ++F)
    if (RC == FileClasses[F])
      return F;
  return -1;
}

unsigned GRARegState::getFileSize(unsigned File) {
  return getFileClass(File)->getNumRegs();
}


ArrayRef<unsigned> GRARegState::answerOverlapList(unsigned Reg) const {
  std::vector<uint8_t> &Known = OverlapKnown[SinglePoolMode];
  std::vector<SmallVector<unsigned, 6>> &Lists = OverlapLists[SinglePoolMode];
  // The lists are filled on demand, separately for each pool mode. The returned reference points
  // into this table, so a later call that grows it may leave the reference dangling.
  if (Reg >= Known.size()) {
    Known.resize(Reg + 1, 0);
    Lists.resize(Reg + 1);
  }
  if (!Known[Reg]) {
    VGPURegisterInfo::getOverlappingRegs(Lists[Reg], ST, Reg, SinglePoolMode);
    Known[Reg] = 1;
  }
  return Lists[Reg];
}

void GRARegState::getOverlaps(unsigned Reg, SmallVectorImpl<unsigned> &Out) const {
  ArrayRef<unsigned> L = overlapList(Reg);
  Out.append(L.begin(), L.end());
}

void GRARegState::blockRegister(unsigned File, unsigned Pos) {
  VGPU_ASSERT(Pos < Blocked[File].size(), "register index outside its file");
  // The bits follow the overlaps of the pool mode in force now and are not recomputed when the
  // mode changes. Nothing but reset clears them.
  Blocked[File].set(Pos);
  SmallVector<unsigned, 8> O;
  getOverlaps(getReg(File, Pos), O);
  for (unsigned R : O) {
    unsigned F, P;
    if (locate(R, F, P))
      Blocked[F].set(P);
  }
}

bool GRARegState::storedMeets(unsigned Reg, unsigned File, unsigned Pos,
                              const GRAInterval &I) const {
  unsigned Lo, Stop;
  if (!Unions[File][Pos].overlapsAt(I, Lo, Stop))
    return false;
  if (Reg < LocatorSize) {
    if (MetRanges.empty())
      MetRanges.resize(LocatorSize);
    // The conflicting range is remembered with the clock. Inserting does not advance the clock, so
    // as long as it is unchanged this range is still occupied.
    MetRanges[Reg] = {RemovalClock, Lo, Stop};
  }
  return true;
}

// Checks Reg's own union first, then the blocked bits and unions of the registers overlapping it.
// Reg's own blocked bit is not tested here.
bool GRARegState::meetsPlacedPast(const GRAInterval &I, unsigned Reg,
                                  unsigned File, unsigned Pos) const {
  if (storedMeets(Reg, File, Pos, I))
    return true;
  for (unsigned R : overlapList(Reg)) {
    unsigned F, P;
    if (!locate(R, F, P))
      continue;
    if (Blocked[F].test(P) || unionMeets(R, F, P, I))
      return true;
  }
  return false;
}

// PhysReg must be set beforehand, and interference is not checked here.
void GRARegState::assign(GRAInterval &I) {
  unsigned F, P;
  VGPU_ASSERT(I.PhysReg && Register(I.PhysReg).isPhysical() &&
                  locate(I.PhysReg, F, P),
              "placing an interval without a register");
  Unions[F][P].insert(I);
}

// PhysReg must still name the register the interval was placed in, so clear or change it only
// afterwards. An interval without a register is ignored.
void GRARegState::unassign(GRAInterval &I) {
  unsigned F, P;
  if (I.PhysReg && locate(I.PhysReg, F, P))
    Unions[F][P].remove(I);
}

void GRARegState::setFloorSource(FloorSource Source, void *Ctx) {
  // The source is set before the floors are remade, because addFloor asks for them through this
  // state. A null source just drops them.
  FloorFn = Source;
  FloorCtx = Ctx;
  for (unsigned F = 0; F != NumFiles; ++F)
    for (auto &U : Unions[F])
      U.remakeFloors(Source != nullptr);
}

void GRARegState::reset() {
  // Every answer is dropped below at once.
  Resetting = true;
  FloorFn = nullptr;
  FloorCtx = nullptr;
  for (unsigned F = 0; F != NumFiles; ++F) {
    for (auto &U : Unions[F])
      if (!U.empty())
        U.clear();
    Blocked[F].reset();
  }
  // The mode returns to false before the tables of both modes are emptied. The clock is not set
  // back, so answers from before the reset can never look current again.
  setSinglePoolMode(false);
  for (unsigned M = 0; M != 2; ++M) {
    OverlapKnown[M].clear();
    OverlapLists[M].clear();
    Sharers[M].clear();
  }
  Resetting = false;
  loseAll();
}

// ---------------------------------------------------------------------------
// GRAMoveGraph

GRALocation *GRAMoveGraph::newLocation(bool IsSlot, int Value) {
  if (NumLocations == LocationStore.size())
    LocationStore.emplace_back();
  GRALocation &L = LocationStore[NumLocations++];
  // The slot may have served before the last clear, so its counts have to start again from zero.
  L = GRALocation();
  L.IsSlot = IsSlot;
  L.Value = Value;
  return &L;
}

// Returns the same object for the same kind and value until clear, which lets moves compare
// locations by pointer. Values without a key are searched for one by one in Unkeyed.
GRALocation *GRAMoveGraph::getLocation(bool IsSlot, int Value) {
  if (!hasKey(Value)) {
    if (GRALocation *L = findLocation(IsSlot, Value))
      return L;
    Unkeyed.push_back(newLocation(IsSlot, Value));
    return Unkeyed.back();
  }
  unsigned K = keyOf(IsSlot, Value);
  // Grows at least twofold to keep resizes rare: key 10 in a table of 8 makes it 16.
  if (K >= Keys.size())
    Keys.resize(std::max<size_t>(K + 1, Keys.size() * 2));
  KeyEntry &E = Keys[K];
  if (E.Gen == Gen)
    return &LocationStore[E.Index];
  E.Gen = Gen;
  // newLocation uses this index next, so it has to be stored before that call raises NumLocations.
  E.Index = NumLocations;
  return newLocation(IsSlot, Value);
}

GRALocation *GRAMoveGraph::findLocation(bool IsSlot, int Value) const {
  if (!hasKey(Value)) {
    for (GRALocation *L : Unkeyed)
      if (L->IsSlot == IsSlot && L->Value == Value)
        return L;
    return nullptr;
  }
  unsigned K = keyOf(IsSlot, Value);
  if (K >= Keys.size() || Keys[K].Gen != Gen)
    return nullptr;
  return const_cast<GRALocation *>(&LocationStore[Keys[K].Index]);
}

GRAMove *GRAMoveGraph::addMove(GRALocation *From, GRALocation *To) {
  // A repeated move returns the existing one and leaves the counts alone, so ReadCount and
  // WriteCount count distinct moves.
  for (GRAMove *M : Moves)
    if (M->From == From && M->To == To)
      return M;
  if (NumStored == MoveStore.size())
    MoveStore.emplace_back();
  GRAMove *M = &MoveStore[NumStored++];
  M->From = From;
  M->To = To;
  ++From->ReadCount;
  ++To->WriteCount;
  Moves.insert(Moves.begin(), M);
  return M;
}

// M must be in Moves. Its storage is not reused until clear, so the pointer itself stays readable.
void GRAMoveGraph::removeMove(GRAMove *M) {
  VGPU_ASSERT(M->From->ReadCount && M->To->WriteCount && !Moves.empty(),
              "removing a move the graph does not count");
  --M->From->ReadCount;
  --M->To->WriteCount;
  Moves.erase(std::find(Moves.begin(), Moves.end(), M));
}

void GRAMoveGraph::clear() {
  // The stores keep their elements for reuse. Locations and moves handed out earlier must not be
  // used after this, as they will be overwritten.
  Moves.clear();
  NumStored = 0;
  NumLocations = 0;
  Unkeyed.clear();
  // A new stamp forgets every key; the table is cleared when it wraps.
  if (++Gen == 0) {
    std::fill(Keys.begin(), Keys.end(), KeyEntry());
    Gen = 1;
  }
}

// Bits 0x100 to 0x800 give the kinds of the two ends and 0x1000 a move onto itself. The low four
// describe other reads and writes of a source register, the next four those of a destination
// register. For R1 to R2 with R2 to R3 also present and no overlaps, the first move gives 0x100 +
// 0x400 + 0x10 = 0x510.
unsigned GRAMoveGraph::classifyMove(const GRAMoveGraph &G, const GRAMove &M,
                                    const VGPUSubtarget &ST, bool SinglePool) {
  unsigned Bits = 0;
  const GRALocation *S = M.From, *D = M.To;
  Bits |= S->IsSlot ? 0x200 : 0x100;
  Bits |= D->IsSlot ? 0x800 : 0x400;
  if (S == D)
    Bits |= 0x1000;
  if (S->IsSlot && D->IsSlot)
    return Bits;
  auto Sharing = [&](const GRALocation *L, unsigned &Reads, unsigned &Writes) {
    Reads = Writes = 0;
    SmallVector<unsigned, 8> O;
    VGPURegisterInfo::getOverlappingRegs(O, ST, L->Value, SinglePool);
    for (unsigned R : O) {
      // The register itself is left out, as its own counts are tested separately. If source and
      // destination overlap, the move itself shows up in these sums.
      if (int(R) == L->Value)
        continue;
      if (const GRALocation *X = G.findLocation(false, R)) {
        Reads += X->ReadCount;
        Writes += X->WriteCount;
      }
    }
  };
  unsigned R, W;
  if (!S->IsSlot) {
    // M must still be in the graph: its own read is counted here and its own write at the
    // destination, so only a count of two or more means another move.
    if (S->ReadCount >= 2)
      Bits |= 0x1;
    Sharing(S, R, W);
    if (R)
      Bits |= 0x2;
    if (S->WriteCount)
      Bits |= 0x4;
    if (W)
      Bits |= 0x8;
  }
  if (!D->IsSlot) {
    if (D->ReadCount)
      Bits |= 0x10;
    Sharing(D, R, W);
    if (R)
      Bits |= 0x20;
    if (D->WriteCount >= 2)
      Bits |= 0x40;
    if (W)
      Bits |= 0x80;
  }
  return Bits;
}
