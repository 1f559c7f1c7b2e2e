//===- LocationAllocation.cpp - Varying, uniform and built-in placement ---===//
//
// Varyings that share a location must agree on interpolation and type
// class; a location holds four components. Uniform locations are a plain
// bit set. Built-in varyings go behind the packed user varyings by three
// placing rules.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/LinkUtils.h"

#include "gl_core/Utils.h"

using namespace vglc;

namespace {

// The bit set is an array of 32-bit words, lowest bit first: bit 37 is bit 5 of word 1.
bool testBit(const uint32_t *Bits, uint32_t Bit) {
  return Bits[Bit / 32] >> (Bit % 32) & 1;
}

// A map entry of 0 means the location is still open and agrees with whatever is asked. A nonzero
// entry must match exactly, so a request with 0 is refused there.
bool mapsAgree(const VaryingLocationMaps &M, uint32_t L, uint32_t Interp,
               uint32_t Class) {
  return (M.Interpolation[L] == 0 || M.Interpolation[L] == Interp) &&
         (M.Class[L] == 0 || M.Class[L] == Class);
}

bool componentsFree(const VaryingLocationMaps &M, uint32_t L, uint32_t First,
                    uint32_t Components) {
  // Each location owns four consecutive occupancy bits, so component 2 of location 3 is bit 14.
  // With zero components the loop does not run and the location counts as free.
  for (uint32_t C = First; C < First + Components; ++C)
    if (testBit(M.Occupancy, 4 * L + C))
      return false;
  return true;
}

// Overwrites both map entries without a check, so callers run fits first over the whole range;
// otherwise a varying already placed there would lose its interpolation and class.
void commitLocation(VaryingLocationMaps &M, uint32_t L, uint32_t Interp,
                    uint32_t Class, uint32_t First, uint32_t Components) {
  setBitRange(M.Occupancy, 4 * L + First, Components);
  M.Interpolation[L] = Interp;
  M.Class[L] = Class;
}

// Whether the count locations from Location take the components
// [First, First + Components) (the maps alone for a component count of 0).
bool fits(const VaryingLocationMaps &M, uint32_t Interp, uint32_t Class,
          uint32_t Location, uint32_t Count, uint32_t First,
          uint32_t Components) {
  // Checked before the loop so that the maps are not indexed past VaryingLocationLimit and a
  // component range does not spill into the next location's bits.
  if (Location + Count > VaryingLocationLimit || First + Components > 4)
    return false;
  for (uint32_t L = Location; L < Location + Count; ++L)
    if (!mapsAgree(M, L, Interp, Class) ||
        !componentsFree(M, L, First, Components))
      return false;
  return true;
}

// Slot offsets after the base by built-in id (component offsets / 4).
uint32_t builtInSlotOffset(uint32_t Id) {
  static const uint32_t ComponentOffsets[] = {0, 0, 8, 12, 16, 20, 24, 28, 32, 32};
  // Ids outside 1 to 10 get offset 0, the same as ids 1 and 2. Id 5 reads 16 and gives slot offset
  // 4; ids 9 and 10 share offset 8.
  return Id >= 1 && Id <= 10 ? ComponentOffsets[Id - 1] / 4 : 0;
}

uint32_t arrayLength(const VGLC_GLSL_SYMBOL &R) { return R.arraySize; }

// The order of the tests decides when several bits are set: bit 12 wins over 14, and 14 over 13.
// The result is the major sort key in compareByLinkClass.
uint32_t linkClass(const VGLC_GLSL_SYMBOL &R) {
  if (R.linkWord & (1u << 12))
    return 1;
  if (R.linkWord & (1u << 14))
    return 2;
  if (R.linkWord & (1u << 13))
    return 3;
  return 0;
}

} // namespace

// Does no bounds check; the caller must have shown that the range lies inside the array.
void vglc::setBitRange(uint32_t *Bits, uint32_t First, uint32_t Count) {
  for (uint32_t B = First; B < First + Count; ++B)
    Bits[B / 32] |= 1u << (B % 32);
}

// Nothing is written unless the whole range fits, so a failed attempt leaves the maps unchanged.
// With Commit false it is a pure query.
bool vglc::tryPlaceVarying(VaryingLocationMaps &M, uint32_t Interp,
                           uint32_t Class, uint32_t Location, uint32_t Count,
                           int32_t StartComponent, uint32_t Components,
                           uint32_t ComponentOffset, bool Commit) {
  if (Count == 0)
    return true;
  // A varying without components claims no occupancy bits, so its start and offset are ignored and
  // just the interpolation and class are compared.
  uint32_t First =
      Components == 0 ? 0
                      : uint32_t(StartComponent < 0 ? 0 : StartComponent) +
                            ComponentOffset;
  if (!fits(M, Interp, Class, Location, Count, First, Components))
    return false;
  if (Commit)
    for (uint32_t L = Location; L < Location + Count; ++L)
      commitLocation(M, L, Interp, Class, First, Components);
  return true;
}

unsigned vglc::reserveVaryingLocation(VaryingLocationMaps &M, uint32_t Interp,
                                      uint32_t Class, uint32_t Limit,
                                      uint32_t Location, uint32_t Count,
                                      int32_t StartComponent,
                                      uint32_t Components,
                                      bool RangeCheckOnly) {
  if (Location >= Limit || Location + Count > Limit)
    return LinkOutOfRange;
  if (RangeCheckOnly)
    return LinkSuccess;
  // A start component of 0 or more is fixed: it is tried once. Running past component 3 is a range
  // error, while taken components or a disagreeing map entry are a conflict.
  if (StartComponent >= 0) {
    if (StartComponent > 3 || uint32_t(StartComponent) + Components > 4)
      return LinkOutOfRange;
    return tryPlaceVarying(M, Interp, Class, Location, Count, StartComponent,
                           Components, 0, true)
               ? LinkSuccess
               : LinkConflict;
  }
  // Keeps 5 - Components below from wrapping around to a huge unsigned bound.
  if (Components >= 5)
    return LinkConflict;
  // Tries the starts from low to high and commits at the first fit. Three components can start at
  // 0 or 1, four at 0 alone.
  for (uint32_t Offset = 0; Offset < 5 - Components; ++Offset)
    if (tryPlaceVarying(M, Interp, Class, Location, Count, -1, Components,
                        Offset, true))
      return LinkSuccess;
  return LinkConflict;
}

// Takes the lowest location that fits, and within it the lowest start. Location and StartComponent
// are inputs when not negative and receive the result; on failure they keep their values.
unsigned vglc::findVaryingLocation(VaryingLocationMaps &M, uint32_t Interp,
                                   uint32_t Class, uint32_t Limit,
                                   int32_t &Location, uint32_t Count,
                                   int32_t &StartComponent, uint32_t Components,
                                   bool SearchComponents) {
  // Also keeps Limit - Count from wrapping below.
  if (Count > Limit)
    return LinkNoPlace;
  // A given location makes the range a single entry, so it is tested but never moved. Otherwise
  // the last candidate is the one whose range ends exactly at Limit.
  uint32_t FirstLoc = Location >= 0 ? uint32_t(Location) : 0;
  uint32_t LastLoc = Location >= 0 ? uint32_t(Location) : Limit - Count;
  for (uint32_t L = FirstLoc; L <= LastLoc; ++L) {
    uint32_t Starts = 1;
    // Two components give the starts 0, 1 and 2. If x and y of location 0 are held by a varying
    // that agrees, the result is location 0, start 2. Five or more components give no start at
    // all, so the search fails.
    if (StartComponent < 0 && SearchComponents)
      Starts = Components >= 5 ? 0 : 5 - Components;
    for (uint32_t S = 0; S < Starts; ++S) {
      uint32_t First = StartComponent >= 0 ? uint32_t(StartComponent)
                                           : (SearchComponents ? S : 0);
      if (Components == 0)
        First = 0;
      if (!fits(M, Interp, Class, L, Count, First, Components))
        continue;
      for (uint32_t K = L; K < L + Count; ++K)
        commitLocation(M, K, Interp, Class, First, Components);
      Location = int32_t(L);
      StartComponent = int32_t(First);
      return LinkSuccess;
    }
  }
  return LinkNoPlace;
}

unsigned vglc::reserveUniformLocations(UniformLocationSet &Set, uint32_t First,
                                       uint32_t Count) {
  // The sum is taken in 64 bits so that a large Count cannot wrap and pass the test.
  if (First >= Set.Limit || uint64_t(First) + Count > Set.Limit)
    return LinkOutOfRange;
  // The whole range is tested before a bit is set, so a conflict leaves the set as it was.
  for (uint32_t B = First; B < First + Count; ++B)
    if (Set.test(B))
      return LinkConflict;
  setBitRange(Set.Bits.data(), First, Count);
  return LinkSuccess;
}

unsigned vglc::findUniformLocations(UniformLocationSet &Set, int32_t &First,
                                    uint32_t Count) {
  // Unlike in findVaryingLocation, a given First is where the search begins, not a fixed place.
  // With 0 and 2 taken and Count 2, a search from 0 skips 0, 1 and 2 and returns 3.
  uint32_t From = First >= 0 ? uint32_t(First) : 0;
  for (uint32_t L = From; uint64_t(L) + Count <= Set.Limit; ++L) {
    bool Free = true;
    for (uint32_t B = L; B < L + Count && Free; ++B)
      Free = !Set.test(B);
    if (!Free)
      continue;
    setBitRange(Set.Bits.data(), L, Count);
    First = int32_t(L);
    return LinkSuccess;
  }
  return LinkNoPlace;
}

BuiltInSlotAllocator::BuiltInSlotAllocator(bool ContinueAfterFirstRule,
                                           uint32_t Base, uint32_t Limit,
                                           bool Separable)
    : Separable(Separable), ContinueAfterFirstRule(ContinueAfterFirstRule),
      Limit(Limit), Base(Base) {}

bool BuiltInSlotAllocator::placeRuleA(VGLC_GLSL_SYMBOL &X, uint32_t &Slot,
                                      uint32_t &Start) {
  return place(RuleA, X, Slot, Start);
}
bool BuiltInSlotAllocator::placeRuleB(VGLC_GLSL_SYMBOL &X, uint32_t &Slot,
                                      uint32_t &Start) {
  return place(RuleB, X, Slot, Start);
}
bool BuiltInSlotAllocator::placeRuleC(VGLC_GLSL_SYMBOL &X, uint32_t &Slot,
                                      uint32_t &Start) {
  return place(RuleC, X, Slot, Start);
}

// Places X relative to what earlier calls placed, so the order of calls determines the layout.
// Earlier symbols are kept by pointer and read again, so they must stay in place and keep their
// location and start between calls.
bool BuiltInSlotAllocator::place(Rule R, VGLC_GLSL_SYMBOL &X, uint32_t &Slot,
                                 uint32_t &Start) {
  uint32_t Id = getBuiltInId(X);
  if (Separable) {
    if (Id == 2) {
      uint32_t A = arrayLength(X);
      // Aligns the array to the end of the two slots from Base. Length 3 gives slot Base + 1,
      // start 1; length 6 gives slot Base, start 2; both end at the last component of Base + 1.
      Slot = Base + builtInSlotOffset(2) + (A < 5 ? 1 : 0);
      Start = (4 - A % 4) % 4;
    } else if (LastPlaced && getBuiltInId(*LastPlaced) == 9) {
      Slot = getLocation(*LastPlaced) +
             ((LastPlaced->flags & QualArrayBit) ? arrayLength(*LastPlaced) : 1);
      Start = 0;
    } else {
      Slot = Base + builtInSlotOffset(Id);
      Start = 0;
    }
  } else {
    const VGLC_GLSL_SYMBOL *P = LastPlaced;
    bool UseBase = false;
    // The first rule B symbol after a rule C one continues behind the last rule A symbol, or at
    // Base if there is none, instead of behind rule C. Later rule B symbols follow LastPlaced
    // again.
    if (R == RuleB && !FirstRuleBDone && ContinueAfterFirstRule &&
        LastRule[RuleC]) {
      P = LastRule[RuleA];
      UseBase = !P;
    }
    if (!P || UseBase) {
      Slot = Base;
      Start = 0;
    } else if (getBuiltInId(*P) == 1 && Id == 2) {
      // Id 2 follows id 1 without a gap, whatever PackComponents says. A length of 6 at location
      // 10 gives slot 11, start 2.
      Slot = getLocation(*P) + arrayLength(*P) / 4;
      Start = arrayLength(*P) % 4;
    } else {
      uint32_t Comps = getComponentCount(getBasicTypeCode(*P));
      if (P->flags & QualArrayBit)
        Comps *= arrayLength(*P);
      // First free component after P, counted from location 0. Three components at location 5,
      // start 0, end at 23: slot 5, start 3 when packing, otherwise rounded up to slot 6, start 0.
      uint32_t End = 4 * getLocation(*P) + getStartComponent(*P) + Comps;
      Slot = End / 4;
      Start = End % 4;
      if (Start != 0 && !PackComponents) {
        ++Slot;
        Start = 0;
      }
    }
  }
  if (R == RuleB)
    FirstRuleBDone = true;
  // Later calls read the place back from the symbol, so location and start, the latter in the low
  // four bits of layoutWord, are stored before X becomes LastPlaced.
  setLocationHalf(X, Slot);
  X.layoutWord = (X.layoutWord & ~0xFu) | (Start & 0xF);
  LastPlaced = &X;
  LastRule[R] = &X;
  // On false the symbol and the allocator's state have already been updated.
  return Slot < Limit;
}

// Ascending by class, so symbols with none of the three bits come first; ties go by location.
bool vglc::compareByLinkClass(const VGLC_GLSL_SYMBOL *A,
                              const VGLC_GLSL_SYMBOL *B) {
  uint32_t CA = linkClass(*A), CB = linkClass(*B);
  if (CA != CB)
    return CA < CB;
  return A->location < B->location;
}

bool vglc::compareLinkedFirst(const VGLC_GLSL_SYMBOL *A,
                              const VGLC_GLSL_SYMBOL *B) {
  bool LA = A->linkWord & LinkLinkedBit, LB = B->linkWord & LinkLinkedBit;
  // When exactly one is linked, LA is true just if that one is A, which puts linked symbols in
  // front.
  if (LA != LB)
    return LA;
  return A->location < B->location;
}
