//===- VGPUHazardModelTest.cpp - The packed per-block sync sets -----------===//

#include "VGPUHazardModel.h"

#include <gtest/gtest.h>

#include <random>

using namespace llvm;
using namespace llvm::VGPUHazard;

namespace {

bool sameSets(const SyncSets &A, const SyncSets &B) {
  for (unsigned S = 0; S != NumSyncSets; ++S)
    if (A[S] != B[S])
      return false;
  return true;
}

// Registers per set drawn from a few shapes: empty, low registers, the last
// register of the set (the longest packing), every register.
SyncSets makeSets(std::mt19937 &R, unsigned Shape) {
  SyncSets O;
  for (unsigned S = 0; S != NumSyncSets; ++S) {
    unsigned W = getSyncSetWidth(S);
    switch ((Shape + S * 7 + R()) % 5) {
    case 0:
      break;
    case 1:
      O[S].set(R() % 40);
      break;
    case 2:
      O[S].set(W - 1);
      O[S].set(R() % W);
      break;
    case 3:
      for (unsigned I = 0; I != 6; ++I)
        O[S].set(R() % W);
      break;
    default:
      if (R() % 4 == 0)
        O[S].set();
      else
        O[S].set(31 + 32 * (R() % (W / 32)));
    }
  }
  return O;
}

// Packing, unpacking and merging agree with the plain sets' union and its
// growth answer, also when a merge makes a set longer or a set holds only
// ITexResults bits.
TEST(VGPUPackedSyncSetsTest, AgreesWithPlainSets) {
  std::mt19937 R(124);
  for (unsigned Case = 0; Case != 400; ++Case) {
    SyncSets Plain = makeSets(R, Case), Loaded;
    PackedSyncSets P;
    P.store(Plain);
    Loaded[TexResults].set(3); // stale contents are replaced
    P.load(Loaded);
    ASSERT_TRUE(sameSets(Plain, Loaded)) << Case;
    for (unsigned Step = 0; Step != 3; ++Step) {
      SyncSets In = makeSets(R, Case + Step);
      if (Step == 2) {
        In = SyncSets();
        In[ITexResults].set(getSyncSetWidth(ITexResults) - 1);
      }
      bool Want = Plain.merge(In);
      ASSERT_EQ(Want, P.merge(In)) << Case << " " << Step;
      P.load(Loaded);
      ASSERT_TRUE(sameSets(Plain, Loaded)) << Case << " " << Step;
    }
  }
}

// An empty pack loads as empty sets of the full widths.
TEST(VGPUPackedSyncSetsTest, EmptyPackLoadsEmptySets) {
  SyncSets O;
  O[ShortSyncConsts].set();
  O[GlobalMemSources].set(700);
  PackedSyncSets().load(O);
  for (unsigned S = 0; S != NumSyncSets; ++S) {
    EXPECT_EQ(O[S].size(), getSyncSetWidth(S));
    EXPECT_TRUE(O[S].none()) << getSyncSetName(S);
  }
}

} // namespace
