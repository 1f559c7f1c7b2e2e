//===- VGPUGlobalRegAllocRanges.h - Disjoint ranges of a register ---------===//
//
// The ranges placed in one register: disjoint half-open ranges [Start, End)
// of instruction indexes, each with a value, kept in order in chunks of
// sorted arrays. A search reads one compact array of chunk ends and one
// chunk's ends; an insertion or removal moves at most one chunk's entries.
//
//===----------------------------------------------------------------------===//

#ifndef LLVM_LIB_TARGET_PELIX_VGPUGLOBALREGALLOCRANGES_H
#define LLVM_LIB_TARGET_PELIX_VGPUGLOBALREGALLOCRANGES_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace llvm {

template <typename ValT> class GRARangeMap {
  // A chunk holds between 1 and 2 * ChunkSize ranges.
  static constexpr unsigned ChunkSize = 32;
  static constexpr unsigned Cap = 2 * ChunkSize;
  struct Chunk {
    unsigned N = 0;
    unsigned Ends[Cap];
    unsigned Starts[Cap];
    ValT Vals[Cap];
    unsigned firstEndAfter(unsigned X) const {
      return unsigned(std::upper_bound(Ends, Ends + N, X) - Ends);
    }
  };
  // Per chunk, the end of its last range; ascending, as the ranges are
  // disjoint and in order.
  std::vector<unsigned> LastEnds;
  std::vector<std::unique_ptr<Chunk>> Chunks;

  // The chunk the last search found: searches of one map come in order
  // more often than not.
  mutable unsigned LastChunk = 0;
  // A range by chunk and entry; find's last answers, NextFound the one
  // replaced at a miss.
  struct Position {
    unsigned C = 0, J = 0;
  };
  mutable Position Found[2];
  mutable unsigned NextFound = 0;
  // Whether P is the first range ending after X.
  bool isFirstEndingAfter(const Position &P, unsigned X) const {
    if (P.C >= Chunks.size())
      return false;
    const Chunk &K = *Chunks[P.C];
    if (P.J >= K.N || K.Ends[P.J] <= X)
      return false;
    return P.J ? K.Ends[P.J - 1] <= X : !P.C || LastEnds[P.C - 1] <= X;
  }

  unsigned chunkEndingAfter(unsigned X) const {
    // Past the last range: most placements go there, and the searches
    // before them look there. One entry read instead of a search.
    if (LastEnds.empty() || LastEnds.back() <= X)
      return unsigned(LastEnds.size());
    unsigned C = LastChunk;
    if (C < LastEnds.size() && LastEnds[C] > X && (!C || LastEnds[C - 1] <= X))
      return C;
    C = unsigned(std::upper_bound(LastEnds.begin(), LastEnds.end(), X) -
                 LastEnds.begin());
    LastChunk = C;
    return C;
  }

  void eraseAt(unsigned C, unsigned J) { closeGap(C, J, J + 1); }

  // Moves chunk C's entries from In on down to Out, dropping those between.
  void closeGap(unsigned C, unsigned Out, unsigned In) {
    Chunk &K = *Chunks[C];
    unsigned Tail = K.N - In;
    std::memmove(K.Ends + Out, K.Ends + In, Tail * sizeof(unsigned));
    std::memmove(K.Starts + Out, K.Starts + In, Tail * sizeof(unsigned));
    std::move(K.Vals + In, K.Vals + K.N, K.Vals + Out);
    K.N = Out + Tail;
    if (K.N == 0) {
      Chunks.erase(Chunks.begin() + C);
      LastEnds.erase(LastEnds.begin() + C);
      return;
    }
    LastEnds[C] = K.Ends[K.N - 1];
    // Two small neighbours become one, so that chunks stay well filled.
    if (C + 1 < Chunks.size() && K.N + Chunks[C + 1]->N <= ChunkSize)
      mergeWithNext(C);
    else if (C > 0 && K.N + Chunks[C - 1]->N <= ChunkSize)
      mergeWithNext(C - 1);
  }

  void mergeWithNext(unsigned C) {
    Chunk &A = *Chunks[C], &B = *Chunks[C + 1];
    std::memcpy(A.Ends + A.N, B.Ends, B.N * sizeof(unsigned));
    std::memcpy(A.Starts + A.N, B.Starts, B.N * sizeof(unsigned));
    std::move(B.Vals, B.Vals + B.N, A.Vals + A.N);
    A.N += B.N;
    LastEnds[C] = A.Ends[A.N - 1];
    Chunks.erase(Chunks.begin() + C + 1);
    LastEnds.erase(LastEnds.begin() + C + 1);
  }

  // Chunk C, full, split in two halves.
  void split(unsigned C) {
    auto Upper = std::make_unique<Chunk>();
    Chunk &K = *Chunks[C];
    Upper->N = K.N - ChunkSize;
    std::memcpy(Upper->Ends, K.Ends + ChunkSize, Upper->N * sizeof(unsigned));
    std::memcpy(Upper->Starts, K.Starts + ChunkSize,
                Upper->N * sizeof(unsigned));
    std::move(K.Vals + ChunkSize, K.Vals + K.N, Upper->Vals);
    K.N = ChunkSize;
    Chunks.insert(Chunks.begin() + C + 1, std::move(Upper));
    LastEnds.insert(LastEnds.begin() + C + 1, LastEnds[C]);
    LastEnds[C] = K.Ends[K.N - 1];
  }

public:
  // A position: a range, or past the last one (not valid).
  class iterator {
    friend class GRARangeMap;
    GRARangeMap *M = nullptr;
    unsigned C = 0, J = 0;
    iterator(GRARangeMap *M, unsigned C, unsigned J) : M(M), C(C), J(J) {}

  public:
    bool valid() const { return C < M->Chunks.size(); }
    unsigned start() const { return M->Chunks[C]->Starts[J]; }
    unsigned stop() const { return M->Chunks[C]->Ends[J]; }
    ValT value() const { return M->Chunks[C]->Vals[J]; }
    iterator &operator++() {
      if (++J == M->Chunks[C]->N) {
        ++C;
        J = 0;
      }
      return *this;
    }
    // Removes the range; the iterator is not used after.
    void erase() { M->eraseAt(C, J); }
  };

  bool empty() const { return Chunks.empty(); }
  void clear() {
    Chunks.clear();
    LastEnds.clear();
  }
  iterator begin() const {
    return iterator(const_cast<GRARangeMap *>(this), 0, 0);
  }
  // The first range ending after X: the one holding X, else the first
  // one after it. The two ranges the last searches found are tried first:
  // the searches of a map go back and forth between two places.
  iterator find(unsigned X) const {
    auto *Self = const_cast<GRARangeMap *>(this);
    for (unsigned K = 0; K != 2; ++K)
      if (isFirstEndingAfter(Found[K], X)) {
        NextFound = !K;
        return iterator(Self, Found[K].C, Found[K].J);
      }
    unsigned C = chunkEndingAfter(X);
    if (C == Chunks.size())
      return iterator(Self, C, 0);
    unsigned J = Chunks[C]->firstEndAfter(X);
    Found[NextFound] = {C, J};
    NextFound = !NextFound;
    return iterator(Self, C, J);
  }
  // Removes the ranges starting at each Starts[K].first, stored with
  // Starts[K].second; the starts ascend. Each chunk they lie in is moved
  // down once.
  void eraseStarts(ArrayRef<std::pair<unsigned, ValT>> Starts) {
    for (size_t K = 0, N = Starts.size(); K != N;) {
      unsigned C = chunkEndingAfter(Starts[K].first);
      VGPU_ASSERT(C != Chunks.size(), "removing a range the map does not hold");
      Chunk &Ch = *Chunks[C];
      unsigned In = Ch.firstEndAfter(Starts[K].first), Out = In;
      VGPU_ASSERT(In != Ch.N && Ch.Starts[In] == Starts[K].first,
                  "removing a range the map does not hold");
      for (; In != Ch.N && K != N && Ch.Starts[In] <= Starts[K].first; ++In) {
        if (Ch.Starts[In] == Starts[K].first) {
          VGPU_ASSERT(Ch.Vals[In] == Starts[K].second,
                      "removing a range of another value");
          ++K;
          continue;
        }
        Ch.Ends[Out] = Ch.Ends[In];
        Ch.Starts[Out] = Ch.Starts[In];
        Ch.Vals[Out] = std::move(Ch.Vals[In]);
        ++Out;
      }
      VGPU_ASSERT(K == N || In == Ch.N, "removing a range the map does not hold");
      if (Out != In)
        closeGap(C, Out, In);
    }
  }
  // Adds [S, E) with V; it overlaps no stored range.
  void insert(unsigned S, unsigned E, ValT V) {
    VGPU_ASSERT(S < E, "an empty range");
    if (Chunks.empty()) {
      Chunks.push_back(std::make_unique<Chunk>());
      LastEnds.push_back(E);
    }
    unsigned C = chunkEndingAfter(S);
    unsigned J;
    if (C == Chunks.size()) {
      C = unsigned(Chunks.size()) - 1;
      J = Chunks[C]->N;
    } else {
      J = Chunks[C]->firstEndAfter(S);
    }
    const Chunk &At = *Chunks[C];
    VGPU_ASSERT(J == At.N || E <= At.Starts[J],
                "a range overlapping a stored one");
    // Ranges of one value never touch (an interval's segments do not).
    VGPU_ASSERT(!(J ? At.Ends[J - 1] == S && At.Vals[J - 1] == V
                    : C && LastEnds[C - 1] == S &&
                          Chunks[C - 1]->Vals[Chunks[C - 1]->N - 1] == V) &&
                    !(J < At.N ? At.Starts[J] == E && At.Vals[J] == V
                               : C + 1 < Chunks.size() &&
                                     Chunks[C + 1]->Starts[0] == E &&
                                     Chunks[C + 1]->Vals[0] == V),
                "touching ranges of one value");
    if (Chunks[C]->N == Cap) {
      split(C);
      if (J > ChunkSize) {
        ++C;
        J -= ChunkSize;
      }
    }
    Chunk &K = *Chunks[C];
    unsigned Tail = K.N - J;
    std::memmove(K.Ends + J + 1, K.Ends + J, Tail * sizeof(unsigned));
    std::memmove(K.Starts + J + 1, K.Starts + J, Tail * sizeof(unsigned));
    std::move_backward(K.Vals + J, K.Vals + K.N, K.Vals + K.N + 1);
    K.Ends[J] = E;
    K.Starts[J] = S;
    K.Vals[J] = V;
    ++K.N;
    LastEnds[C] = K.Ends[K.N - 1];
  }
};

} // namespace llvm

#endif // LLVM_LIB_TARGET_PELIX_VGPUGLOBALREGALLOCRANGES_H
