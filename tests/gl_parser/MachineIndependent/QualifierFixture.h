//===- QualifierFixture.h - Qualifier items for the merge tests -----------===//
#ifndef TESTS_GL_PARSER_MACHINEINDEPENDENT_QUALIFIERFIXTURE_H
#define TESTS_GL_PARSER_MACHINEINDEPENDENT_QUALIFIERFIXTURE_H

#include "SemanticFixture.h"

#include "gl_parser/MachineIndependent/TypeSpec.h"

#include <vector>

// Builds qualifier items the way the ESSL 3.x grammar does: one type per
// qualifier, marked with its item kind.
class QualifierTest : public SemanticTest {
protected:
  // The aux bits carry the item kind, by which the merge tells the items apart; a kind it does not
  // know makes it throw.
  static TSlType *item(uint32_t Kind) {
    auto *T = new TSlType();
    T->setAuxBits(Kind);
    return T;
  }
  static TSlType *storage(uint32_t Q) {
    TSlType *T = item(EqiStorage);
    T->setQualifier(Q);
    return T;
  }
  static TSlType *precision(uint32_t P) {
    TSlType *T = item(EqiPrecision);
    T->setPrecision(P);
    T->setSecondPrecision(P);
    return T;
  }
  // 0 flat, 1 smooth, 2 noperspective.
  static TSlType *interpolation(unsigned Which = 0) {
    // Flag bytes 2 to 4 hold the interpolation and 5 to 7 the auxiliary qualifiers, so
    // noperspective is byte 2 + 2 = 4 and patch is 5 + 2 = 7.
    TSlType *T = item(EqiInterpolation);
    T->setFlagByte(2 + Which, 1);
    return T;
  }
  // 0 centroid, 1 sample, 2 patch.
  static TSlType *auxiliary(unsigned Which) {
    TSlType *T = item(EqiAuxiliary);
    T->setFlagByte(5 + Which, 1);
    return T;
  }
  // Flag byte 0 stands for invariant and flag byte 1 for precise.
  static TSlType *invariant() {
    TSlType *T = item(EqiInvariant);
    T->setFlagByte0(true);
    return T;
  }
  static TSlType *precise() {
    TSlType *T = item(EqiPrecise);
    T->setFlagByte1(true);
    return T;
  }
  // A location of -1 means that none was given. Aux word 4 becomes the location of the merged
  // record.
  static TSlType *layout(int32_t Location = -1, uint32_t Q = EvqConst,
                         uint32_t Selector = 0) {
    TSlType *T = item(EqiLayout);
    T->setAuxWord4(Location);
    T->setQualifier(Q);
    T->setAuxWord3(Selector);
    return T;
  }
  static TQualifierList list(const std::vector<TSlType *> &Items) {
    TQualifierList L;
    for (TSlType *T : Items)
      L.push_back(TQualifierEntry{T, loc()});
    return L;
  }
  // Starts from a fresh record, so nothing carries over between merges. Messages are not returned;
  // a test reads them with takeLog.
  TTypeSpec merge(const std::vector<TSlType *> &Items) {
    TTypeSpec Out;
    P->checkQualifierCombination(Out, list(Items));
    return Out;
  }
};

#endif
