//===- ParseSwizzle.cpp - Swizzles and constant selection -----------------===//
//
// The letters of a vector swizzle become component numbers; a selection of
// part of a constant (components, a matrix column, an array element, a
// structure member) becomes a new constant node over the same values.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"

namespace {

// Component number and letter set (0 xyzw, 1 rgba, 2 stpq); false for a
// character outside the three sets.
bool swizzleLetter(char C, int &Component, int &Set) {
  // No letter occurs in two sets, so the first match is the only one. For example, b is found at
  // index 2 of the second set and gives Component 2, Set 1. On failure neither output is written.
  static const char *const Sets[3] = {"xyzw", "rgba", "stpq"};
  for (int S = 0; S < 3; ++S)
    for (int I = 0; I < 4; ++I)
      if (Sets[S][I] == C) {
        Component = I;
        Set = S;
        return true;
      }
  return false;
}

} // namespace

// Returns 1 on success and 0 after reporting an error. The letters are read twice: first for mixed
// sets, ignoring unknown letters, then for unknown letters and range. That fixes which error a
// swizzle with several mistakes gets. An empty swizzle succeeds with a count of 0.
int TParseContext::parseSwizzle(llvm::StringRef Letters, int VectorSize,
                                TComponentSelection &Out, TSourceLoc Location) {
  // The count is stored before any check, so after a failure it can be above 4 and the offsets may
  // be only partly filled.
  Out.count = static_cast<int32_t>(Letters.size());
  if (Letters.size() > 4) {
    error(Location, "illegal vector field selection", Letters, "%s", "");
    return 0;
  }
  if (Letters.empty())
    return 1;

  const char *const MixedSets =
      "illegal - vector component fields not from the same set";
  int Component, Set, PreviousSet = -1;
  for (char C : Letters) {
    if (!swizzleLetter(C, Component, Set))
      continue;
    if (PreviousSet != -1 && Set != PreviousSet) {
      error(Location, MixedSets, Letters, "%s", "");
      return 0;
    }
    PreviousSet = Set;
  }

  int Sets[4];
  for (size_t I = 0; I < Letters.size(); ++I) {
    if (!swizzleLetter(Letters[I], Component, Set)) {
      error(Location, "illegal vector field selection", Letters, "%s", "");
      return 0;
    }
    Out.offsets[I] = Component;
    Sets[I] = Set;
  }

  for (size_t I = 0; I < Letters.size(); ++I) {
    // A component number must be below the vector's size: xz on a two-component vector gives
    // offsets 0 and 2, and 2 is refused.
    if (Out.offsets[I] >= VectorSize) {
      error(Location, "vector field selection out of range", Letters, "%s", "");
      return 0;
    }
    if (I > 0 && Sets[I] != Sets[I - 1]) {
      error(Location, MixedSets, Letters, "%s", "");
      return 0;
    }
  }
  return 1;
}

// Copies the chosen components into a new array, since a swizzle may repeat or reorder them: zx on
// (5, 6, 7) gives (7, 5). Returns null if the node is not a constant or has no values. The result
// carries the source's type, not one narrowed to the selection.
TAstTypedNode *
TParseContext::selectConstantComponents(const TComponentSelection &Selection,
                                        TAstTypedNode *Node,
                                        TSourceLoc Location) {
  TAstConstantNode *C = Node ? Node->getAsConstant() : nullptr;
  if (!C) {
    error(Location, "Cannot offset into the vector", "Error", "%s", "");
    return nullptr;
  }
  const ConstantUnion *Source = C->getUnionArrayPointer();
  if (!Source) {
    internalError(Location,
                  "constUnion not initialized in addConstVectorNode function");
    markError();
    return nullptr;
  }
  int32_t Size = static_cast<int32_t>(C->getType().getTotalComponentCount());
  int32_t Count = Selection.count < 0 ? 0 : Selection.count;
  ConstantUnion *Values = newConstantArray(Count);
  // The bound of 4 matches the most offsets parseSwizzle writes; Count alone could be larger after
  // a rejected swizzle.
  for (int32_t I = 0; I < Count && I < 4; ++I) {
    int32_t Component = Selection.offsets[I];
    if (Component < 0 || Component >= Size) {
      error(Location, "", "[", "vector field selection out of range '%d'",
            Component);
      // After the report the first component stands in, so the caller still gets a node and
      // parsing goes on.
      Component = 0;
    }
    Values[I] = Source[Component];
  }
  return astBuilder->buildConstant(Values, C->getType(), Location);
}

// Points into the matrix's existing values instead of copying them, so the array must outlive the
// new node. A column index out of range is reported and replaced by 0, and this happens before the
// node is known to be a constant.
TAstTypedNode *TParseContext::selectConstantColumn(int Column,
                                                   TAstTypedNode *Node,
                                                   TSourceLoc Location) {
  if (!Node)
    return nullptr;
  if (Column < 0 || Column >= Node->getType().getSize()) {
    error(Location, "", "[", "matrix field selection out of range '%d'",
          Column);
    Column = 0;
  }
  TAstConstantNode *C = Node->getAsConstant();
  if (!C) {
    error(Location, "Cannot offset into the matrix", "Error", "%s", "");
    return nullptr;
  }
  if (!C->getUnionArrayPointer()) {
    markError();
    return nullptr;
  }
  // Values lie column after column, so a column starts at its number times the row count: column 2
  // of a mat3 starts at value 6.
  return astBuilder->buildConstant(C->getUnionArrayPointer() +
                                       Column * C->getType().getMatrixRows(),
                                   C->getType(), Location);
}

// Works as selectConstantColumn does, with the component count of one element as the stride:
// element 2 of an array of vec2 starts at value 4. The values are shared with the source node.
TAstTypedNode *TParseContext::selectConstantElement(int Element,
                                                    TAstTypedNode *Node,
                                                    TSourceLoc Location) {
  if (!Node)
    return nullptr;
  const TSlType &T = Node->getType();
  if (Element < 0 || Element >= T.getArraySize()) {
    error(Location, "", "[", "array field selection out of range '%d'",
          Element);
    Element = 0;
  }
  TAstConstantNode *C = Node->getAsConstant();
  if (!C) {
    error(Location, "Cannot offset into the array", "Error", "%s", "");
    return nullptr;
  }
  if (!C->getUnionArrayPointer() || !T.isArray()) {
    markError();
    return nullptr;
  }
  // Only the outermost dimension is indexed: an element of an array of
  // arrays is itself an array.
  TSlType ElementType;
  // ElementType is needed for the stride alone; the new node is built with the full array type T.
  TSlType::copyElementType(ElementType, T);
  return astBuilder->buildConstant(C->getUnionArrayPointer() +
                                       Element *
                                           ElementType.getTotalComponentCount(),
                                   T, Location);
}

// Finds a member's first value by adding up the component counts of the fields before it. In a
// structure of vec3 a, float b and mat2 c, member c starts at 3 + 1 = 4. The new node shares the
// structure's values and keeps its type.
TAstTypedNode *TParseContext::selectConstantMember(llvm::StringRef Member,
                                                   TAstTypedNode *Node,
                                                   TSourceLoc Location) {
  if (!Node)
    return nullptr;
  uint32_t Offset = 0;
  // Offset cannot show a miss by itself, because 0 is the valid offset of the first member.
  bool Found = false;
  if (const TTypeList *Fields = Node->getType().getStruct()) {
    for (const TTypeLine &Field : *Fields) {
      TString *Name = Field.type->getFieldName();
      if (Name && llvm::StringRef(Name->data(), Name->size()) == Member) {
        Found = true;
        break;
      }
      Offset += Field.type->getTotalComponentCount();
    }
  }
  TAstConstantNode *C = Node->getAsConstant();
  if (!C) {
    error(Location, "Cannot offset into the structure", "Error", "%s", "");
    return nullptr;
  }
  // A name of no member would point past the values; the caller has
  // already reported it.
  if (!Found || !C->getUnionArrayPointer()) {
    markError();
    return nullptr;
  }
  return astBuilder->buildConstant(C->getUnionArrayPointer() + Offset,
                                   C->getType(), Location);
}
