//===- VaryingRecords.h - Queries on varying records while they are joined -===//
//
// Small record queries shared by the joins of ordinary and patch varyings,
// and the two steps both take in the same way: placing an output and its
// partner input at one location, and gathering the outputs to pack.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_GL_CORE_LINK_VARYINGRECORDS_H
#define VGLC_GL_CORE_LINK_VARYINGRECORDS_H

#include "gl_core/Utils.h"
#include "gl_core/link/LinkUtils.h"

#include <algorithm>
#include <vector>

namespace vglc {
namespace varying {

inline bool hasLocation(const VGLC_GLSL_SYMBOL &R) {
  return getLocation(R) != NoLocation;
}

inline bool hasComponent(const VGLC_GLSL_SYMBOL &R) {
  return getStartComponent(R) != NoComponent;
}

inline void setStart(VGLC_GLSL_SYMBOL &R, uint32_t Component) {
  R.layoutWord = (R.layoutWord & ~0xFu) | (Component & 0xF);
}

inline uint32_t elements(const VGLC_GLSL_SYMBOL &R) {
  return std::max(1u, getElementCountLow(R));
}

inline uint32_t components(const VGLC_GLSL_SYMBOL &R) {
  return getComponentCount(getBasicTypeCode(R));
}

inline const char *nameOf(const VGLC_GLSL_SYMBOL &R) {
  return R.name ? R.name : "";
}

// Gives an output, and its partner input when there is one, the same place.
inline void placeWithPartner(VGLC_GLSL_SYMBOL &Out, VGLC_GLSL_SYMBOL *In,
                             uint32_t Location, uint32_t Start) {
  setLocationHalf(Out, Location);
  setStart(Out, Start);
  if (In) {
    setLocationHalf(*In, Location);
    setStart(*In, Start);
  }
}

// The outputs that stay, in packing order; the removable ones lose their
// location.
inline std::vector<VGLC_GLSL_SYMBOL *>
outputsToPack(VGLC_GLSL_SYMBOL *Outs, uint32_t Count,
              const std::vector<bool> &Removable) {
  std::vector<VGLC_GLSL_SYMBOL *> Kept;
  for (uint32_t J = 0; J < Count; ++J) {
    if (Removable[J]) {
      setLocationHalf(Outs[J], NoLocation);
      setStart(Outs[J], 0);
    } else {
      Kept.push_back(&Outs[J]);
    }
  }
  sortRecordPointers(Kept.data(), Kept.data() + Kept.size(),
                     compareByCountComponentsName);
  return Kept;
}

} // namespace varying
} // namespace vglc

#endif
