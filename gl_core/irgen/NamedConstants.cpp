//===- NamedConstants.cpp - Names of the driver-filled constants ----------===//
#include "gl_core/irgen/NamedConstants.h"

namespace {

struct NamedConstantEntry {
  const char *Name;
  const char *Description;
};

// The macro drops Index, so an entry's position in the .def file is what the lookups use. Entries
// must be listed in index order.
constexpr NamedConstantEntry Entries[] = {
#define NAMED_CONSTANT(Index, Name, Description) {Name, Description},
#include "gl_core/irgen/NamedConstants.def"
};
// Catches a missing or extra entry, but not two swapped ones.
static_assert(sizeof(Entries) / sizeof(Entries[0]) == NumNamedConstants,
              "one entry per named constant");

} // namespace

const char *getNamedConstantName(uint32_t Index) {
  return Index < NumNamedConstants ? Entries[Index].Name : "UnknownName";
}

const char *getNamedConstantDescription(uint32_t Index) {
  return Index < NumNamedConstants ? Entries[Index].Description
                                   : "Unknown Description";
}
