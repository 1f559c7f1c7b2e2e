//===- AstBuilderFixture.h - Builder, sink and node makers for tests ------===//
#ifndef TESTS_GL_PARSER_MACHINEINDEPENDENT_ASTBUILDERFIXTURE_H
#define TESTS_GL_PARSER_MACHINEINDEPENDENT_ASTBUILDERFIXTURE_H

#include "PoolFixture.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"

#include <cstring>
#include <initializer_list>
#include <vector>

// Gives builder tests ready-made symbols, constants and types, and reads constant values back. Two
// builders share one sink and differ only in whether implicit conversions are allowed, while the
// build context reports a language version that a test may change between calls. Constants are
// made through the converting builder and can be passed to either one.
struct TestBuildContext : TAstBuildContext {
  int Version = 310;
  int getShaderVersion() const override { return Version; }
};

// Gives the bit pattern, not the rounded value: 1.0f becomes 0x3f800000. It can tell 0.0 from
// -0.0, which compare equal as floats.
inline uint32_t floatBits(float F) {
  uint32_t B;
  std::memcpy(&B, &F, sizeof(B));
  return B;
}

class AstBuilderTest : public PoolTest {
protected:
  // Declared before the builders, which are constructed with it; members are initialised in
  // declaration order.
  TInfoSink Sink{TInfoSink::KeepText};
  TAstBuilder Builder{Sink, true};
  TAstBuilder Strict{Sink, false}; // implicit conversions disabled
  TestBuildContext Context;

  static TSlType vec(uint32_t Basic, int Size, uint32_t Q = EvqTemporary) {
    return TSlType(Basic, Q, Size);
  }
  // Columns come first and rows last, so mat(3, 2) is a mat3x2 with three columns of two rows.
  static TSlType mat(int Cols, int Rows, uint32_t Q = EvqTemporary) {
    return TSlType(EbtFloat, Q, Cols, true, false, Rows);
  }

  // Tests rely on the fixed position 3:4, both in message text and where a node takes over its
  // operand's line.
  TAstSymbolNode *sym(const TSlType &T, const char *Name = "v") {
    return TAstSymbolNode::create(1, Name, T, 0, makeSourcePos(3, 4), 0);
  }
  // Copies the values into a new array and marks a copy of the type const. Values must hold one
  // entry for each component of T, as the count is not compared here.
  TAstConstantNode *constant(const TSlType &T,
                             const std::vector<ConstantUnion> &Values,
                             TSourceLoc Pos = makeSourcePos(2, 1)) {
    ConstantUnion *A = newConstantArray(Values.size());
    for (size_t I = 0; I < Values.size(); ++I)
      A[I] = Values[I];
    TSlType CT = T;
    CT.setQualifier(EvqConst);
    return Builder.buildConstant(A, CT, Pos);
  }
  // The number of values sets the vector size: one gives a scalar, two a vec2. The integer and
  // bool makers work the same way.
  TAstConstantNode *fconst(std::initializer_list<float> V) {
    std::vector<ConstantUnion> Values;
    for (float F : V)
      Values.push_back(ConstantUnion::fromFloat(F));
    return constant(vec(EbtFloat, int(V.size())), Values);
  }
  TAstConstantNode *iconst(std::initializer_list<int32_t> V) {
    std::vector<ConstantUnion> Values;
    for (int32_t I : V)
      Values.push_back(ConstantUnion::fromInt(I));
    return constant(vec(EbtInt, int(V.size())), Values);
  }
  TAstConstantNode *uconst(std::initializer_list<uint32_t> V) {
    std::vector<ConstantUnion> Values;
    for (uint32_t U : V)
      Values.push_back(ConstantUnion::fromUint(U));
    return constant(vec(EbtUint, int(V.size())), Values);
  }
  TAstConstantNode *bconst(std::initializer_list<bool> V) {
    std::vector<ConstantUnion> Values;
    for (bool B : V)
      Values.push_back(ConstantUnion::fromBool(B));
    return constant(vec(EbtBool, int(V.size())), Values);
  }
  // A float matrix constant from its values, column after column.
  TAstConstantNode *mconst(int Cols, int Rows, std::initializer_list<float> V) {
    std::vector<ConstantUnion> Values;
    for (float F : V)
      Values.push_back(ConstantUnion::fromFloat(F));
    return constant(mat(Cols, Rows), Values);
  }

  // N must already be a constant and hold at least Count values, so check getAsConstant first. Raw
  // bits let an int -1 be compared as 0xffffffff.
  static std::vector<uint32_t> bitsOf(TAstTypedNode *N, size_t Count) {
    std::vector<uint32_t> Out;
    const ConstantUnion *V = N->getAsConstant()->getUnionArrayPointer();
    for (size_t I = 0; I < Count; ++I)
      Out.push_back(V[I].getBits());
    return Out;
  }
  // Reads the float member without converting, so it suits float constants only.
  static std::vector<float> floatsOf(TAstTypedNode *N, size_t Count) {
    std::vector<float> Out;
    const ConstantUnion *V = N->getAsConstant()->getUnionArrayPointer();
    for (size_t I = 0; I < Count; ++I)
      Out.push_back(V[I].getFConst());
    return Out;
  }
};

#endif
