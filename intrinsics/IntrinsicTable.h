//===- IntrinsicTable.h - Parsed intrinsic definitions ----------*- C++ -*-===//
//
// The rows of IntrinsicCatalogue.def turned into definitions once, on first
// use: result and parameter positions, overload classes with their pointer
// fallbacks, attribute set. Private to the intrinsics library.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_INTRINSICS_INTRINSICTABLE_H
#define VGLC_INTRINSICS_INTRINSICTABLE_H

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/ADT/StringRef.h"

#include <vector>

namespace llvm {
class GlobalValue;
} // namespace llvm

namespace vgpu {
namespace detail {

// A type written in a definition.
struct TypeSpec {
  enum Kind : unsigned char {
    Void,
    Int, // Num = width
    Half,
    Float,
    Double,
    Metadata,
    Vector,  // Num = element count, Elems[0] = element
    Pointer, // Num = address space, Elems[0] = element (for names only)
    Struct,  // Elems = members
    Entry    // Num = overload entry index
  };
  Kind K = Void;
  unsigned Num = 0;
  std::vector<TypeSpec> Elems;
};

enum class OverloadClass : unsigned char {
  AnyInt,
  AnyFloat,
  AnyVector,
  AnyPtr
};

struct OverloadSlot {
  OverloadClass Class = OverloadClass::AnyInt;
  bool HasDefault = false;
  TypeSpec DefaultPointee; // pointer in address space 0 to this type
};

struct IntrinsicDef {
  llvm::StringRef Name;
  Intrinsic::Family Fam = Intrinsic::Family::LLVM;
  unsigned char AttrSet = 0;
  bool Convergent = false;
  bool Variadic = false;
  unsigned MinOverloads = 0;
  std::vector<TypeSpec> Results;
  std::vector<TypeSpec> Params;
  std::vector<OverloadSlot> Overloads;
  bool overloaded() const { return !Overloads.empty(); }
};

// Definition of one of our identifiers, null for any other.
const IntrinsicDef *findDef(unsigned Id);

// Our identifier for a name, 0 when the name is none of ours.
unsigned lookupOwnID(llvm::StringRef Name);

// Records Id as F's identifier (kept across renames until F is deleted).
void cacheIntrinsicID(const llvm::Function &F, unsigned Id);
unsigned cachedIntrinsicID(const llvm::Function &F);

// Returns the module's global of Name when it is a function of exactly type
// FT; otherwise declares a new external function of that name and type,
// taking the name from a global of local linkage, and gives it its attribute
// set. Another global of that name is returned in Existing with null result.
llvm::Function *getOrInsertFunction(llvm::Module &M, llvm::StringRef Name,
                                    llvm::FunctionType *FT,
                                    llvm::GlobalValue *&Existing);

} // namespace detail
} // namespace vgpu

#endif // VGLC_INTRINSICS_INTRINSICTABLE_H
