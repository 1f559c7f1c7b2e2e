//===- ShaderLoops.cpp - Loops of a shader from its back edges ------------===//
//
// A backward "br" or "jump" closes a loop from its target to itself. Trip
// counts come from integer compares against a small immediate inside the
// loop; a shader with crossing loops keeps every count at 1.
//
//===----------------------------------------------------------------------===//

#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"

#include <algorithm>

using namespace vcc;

void vcc::detectShaderLoops(StatsLoopState &State, const uint32_t *Words,
                            uint32_t Count) {
  State.inPreamble = 0;
  State.nextLoop = 0;
  State.weight = 1;
  State.loops.clear();
  State.activeLoops.clear();
  if (!Words)
    return;

  for (uint32_t I = Count; I-- != 0;) {
    uint32_t Lo = Words[2 * I], Hi = Words[2 * I + 1];
    uint32_t Op = (Hi >> 23) & 15;
    if ((Hi >> 29) != 0 || (Op != 1 && Op != 2) || int32_t(Lo) >= 0)
      continue;
    LoopRange R;
    R.start = int32_t(I + Lo);
    R.end = int32_t(I);
    R.count = 1;
    State.loops.push_back(R);
  }
  std::stable_sort(State.loops.begin(), State.loops.end(),
                   [](const LoopRange &A, const LoopRange &B) {
                     if (uint32_t(A.start) != uint32_t(B.start))
                       return uint32_t(A.start) < uint32_t(B.start);
                     return uint32_t(A.end) < uint32_t(B.end);
                   });

  std::vector<LoopRange> &L = State.loops;
  for (size_t A = 0; A < L.size(); ++A)
    for (size_t B = A + 1; B < L.size(); ++B)
      if (uint32_t(L[B].start) <= uint32_t(L[A].end) &&
          uint32_t(L[A].end) <= uint32_t(L[B].end))
        return;

  if (Count == 0 || L.empty())
    return;
  for (uint32_t K = 0; K != Count; ++K) {
    uint32_t Lo = Words[2 * K], Hi = Words[2 * K + 1];
    if ((Hi >> 29) != 2)
      continue;
    uint32_t Op6 = (Hi >> 21) & 63;
    if (Op6 != 20 && Op6 != 21 && Op6 != 33 && Op6 != 34)
      continue;
    if (((Lo >> 28) & 3) != 2)
      continue;
    uint32_t Field = (Lo >> 16) & 0xFFF;
    uint32_t V = Field & 0x3FF;
    if ((Field & 0xC00) || V == 0)
      continue;
    LoopRange *Found = nullptr;
    for (LoopRange &R : L) {
      if (uint32_t(R.start) > K)
        break;
      if (K <= uint32_t(R.end))
        Found = &R;
    }
    if (Found)
      Found->count = int32_t(V);
  }
}
