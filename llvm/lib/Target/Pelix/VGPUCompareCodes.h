//===- VGPUCompareCodes.h - Compare codes and groups ---------*- C++ -*-===//
//
// The condition code of each LLVM compare predicate (the immediate after a
// compare's sources, printed lt, le, gt, ge, eq, ne) and the group that
// decides how the predicate is emitted: one compare; self-compares combined
// by AND (ordered pair) or OR (unordered pair); the inverse predicate's
// compare followed by NOT. Signedness is the opcode family's.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_COMPARECODES_H
#define VGPU_COMPARECODES_H

#include "llvm/IR/InstrTypes.h"

namespace llvm {
namespace VGPUCompare {

enum Group : unsigned {
  DirectGroup,
  OrderedPairGroup,
  UnorderedPairGroup,
  InverseGroup,
  NoCodeGroup
};

enum Code : int { LT = 0, LE = 1, GT = 2, GE = 3, EQ = 4, NE = 5, NoCode = -1 };

struct PredicateRow {
  CmpInst::Predicate P;
  Code C;
  Group G;
};

inline constexpr PredicateRow Predicates[] = {
    {CmpInst::FCMP_FALSE, NoCode, NoCodeGroup},
    {CmpInst::FCMP_OEQ, EQ, DirectGroup},
    {CmpInst::FCMP_OGT, GT, DirectGroup},
    {CmpInst::FCMP_OGE, GE, DirectGroup},
    {CmpInst::FCMP_OLT, LT, DirectGroup},
    {CmpInst::FCMP_OLE, LE, DirectGroup},
    {CmpInst::FCMP_ONE, NE, OrderedPairGroup},
    {CmpInst::FCMP_ORD, NoCode, OrderedPairGroup},
    {CmpInst::FCMP_UNO, NoCode, UnorderedPairGroup},
    {CmpInst::FCMP_UEQ, EQ, UnorderedPairGroup},
    {CmpInst::FCMP_UGT, GT, InverseGroup},
    {CmpInst::FCMP_UGE, GE, InverseGroup},
    {CmpInst::FCMP_ULT, LT, InverseGroup},
    {CmpInst::FCMP_ULE, LE, InverseGroup},
    {CmpInst::FCMP_UNE, NE, DirectGroup},
    {CmpInst::FCMP_TRUE, NoCode, NoCodeGroup},
    {CmpInst::ICMP_EQ, EQ, DirectGroup},
    {CmpInst::ICMP_NE, NE, DirectGroup},
    {CmpInst::ICMP_UGT, GT, DirectGroup},
    {CmpInst::ICMP_UGE, GE, DirectGroup},
    {CmpInst::ICMP_ULT, LT, DirectGroup},
    {CmpInst::ICMP_ULE, LE, DirectGroup},
    {CmpInst::ICMP_SGT, GT, DirectGroup},
    {CmpInst::ICMP_SGE, GE, DirectGroup},
    {CmpInst::ICMP_SLT, LT, DirectGroup},
    {CmpInst::ICMP_SLE, LE, DirectGroup},
};

// The row of P; null for a value that is no compare predicate.
inline const PredicateRow *findPredicate(CmpInst::Predicate P) {
  for (const PredicateRow &R : Predicates)
    if (R.P == P)
      return &R;
  return nullptr;
}

// Integer equality and the signed predicates read signed immediates and
// select the ICMP family; the others the UCMP family.
inline bool isSignedOrEquality(CmpInst::Predicate P) {
  return P == CmpInst::ICMP_EQ || P == CmpInst::ICMP_NE || CmpInst::isSigned(P);
}

} // namespace VGPUCompare
} // namespace llvm

#endif // VGPU_COMPARECODES_H
