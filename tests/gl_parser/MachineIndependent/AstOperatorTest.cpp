//===- AstOperatorTest.cpp - Operator codes and dump names ----------------===//
#include "gl_parser/MachineIndependent/AstOperator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::string orNone(const char *S) { return S ? S : "<none>"; }

TEST(AstOperatorTest, FixedCodes) {
  // Many rows sit at the edges of a group, such as 171/172, 198/199 and 213/214. An enumerator
  // added or dropped in between shifts the later codes and fails the rows behind it.
  struct {
    int32_t Op, Code;
  } Cases[] = {{EOpNull, 0},
               {EOpSequence, 1},
               {EOpParameters, 4},
               {EOpNegative, 5},
               {EOpConvToHighp, 26},
               {EOpAdd, 29},
               {EOpLessThan, 42},
               {EOpIndexBuffer, 59},
               {EOpRadians, 60},
               {EOpAtan, 67},
               {EOpMix, 96},
               {EOpMixBool, 97},
               {EOpFma, 108},
               {EOpUnpackUnorm4x8, 129},
               {EOpLength, 138},
               {EOpMatrixTimesMatrix, 154},
               {EOpAll, 156},
               {EOpReadPixel, 165},
               {EOpKill, 166},
               {EOpDefault, 171},
               {EOpConstructInt, 172},
               {EOpConstructSampler, 198},
               {EOpAssign, 199},
               {EOpRightShiftAssign, 213},
               {EOpTextureSizeSampler2D, 214},
               {EOpTextureSampler2D, 243},
               {EOpTextureProjLodSampler2D, 346},
               {EOpTextureSamplerCubeArrayShadow, 370},
               {EOpTextureGradSampler2D, 488},
               {EOpTextureProjGradSampler2DShadow, 494},
               {EOpInterpolateAtOffset, 497},
               {EOpImageLoad1D, 498},
               {EOpImageStoreCubeArray, 519},
               {EOpImageSize, 520},
               {EOpAtomicCompSwap, 539},
               {EOpBarrier, 554},
               {EOpSubpassLoad, 557},
               {EOpShiftRightArithmetic, 562}};
  for (auto &C : Cases)
    EXPECT_EQ(C.Op, C.Code);
  // The count is one past the last code, 562, and serves as the upper bound of loops over the
  // operators.
  EXPECT_EQ(EOpNumOperators, 563);
}

TEST(AstOperatorTest, DumpNamesPerNodeKind) {
  // A null entry means that the lookup for that node kind must have no name for the operator. The
  // spelling belongs to the kind: EOpLessThan carries a "<" only as a binary node, and the
  // trailing blanks are part of the names.
  struct {
    int32_t Op;
    const char *Binary, *Unary, *Aggregate;
  } Cases[] = {
      {EOpLessThan, "Compare Less Than <", nullptr, "Compare Less Than"},
      {EOpAtan, nullptr, "arc tangent", "Arc tangent"},
      {EOpMod, "Mod %", nullptr, "Mod"},
      {EOpIndexBuffer, "Index Buffer", nullptr, "Index Buffer"},
      {EOpLeftShift, "Left shift << ", nullptr, nullptr},
      {EOpLogicalAnd, "Logical And && ", nullptr, nullptr},
      {EOpMixBool, nullptr, nullptr, nullptr},
      {EOpNull, nullptr, nullptr, nullptr},
      {EOpParameters, nullptr, nullptr, "Function Parameters: "},
      {EOpConvFloatToUint, nullptr, nullptr, nullptr},
      {EOpDPdx, nullptr, "dPdx", nullptr},
      {EOpItof, nullptr, nullptr, "Convert Int to Float"},
      {EOpConstructSampler, nullptr, nullptr, "construct sampler"},
      {EOpTextureSampler2D, nullptr, nullptr, "Texture2d"},
      {EOpTextureGradSamplerCubeShadow, nullptr, nullptr,
       "Texture2DShadowCubeGrad"},
      {EOpTextureISampler2D, nullptr, nullptr, nullptr},
      {EOpImageLoad2DMSArray, nullptr, nullptr, "ImageLoad2DMSArray"},
      {EOpImageSize, nullptr, "ImageSize Query", nullptr},
      {EOpAtomicCounter, nullptr, "AtomicCounterQuery", nullptr},
      {EOpAtomicAdd, nullptr, nullptr, nullptr},
      {EOpBlockMatchSADVORX, nullptr, nullptr, "blockMatchSADVORX"},
      {EOpKill, nullptr, nullptr, nullptr},
      {EOpYuv2Rgb, nullptr, nullptr, nullptr},
  };
  for (auto &C : Cases) {
    EXPECT_EQ(orNone(getBinaryOperatorName(C.Op)), orNone(C.Binary)) << C.Op;
    EXPECT_EQ(orNone(getUnaryOperatorName(C.Op)), orNone(C.Unary)) << C.Op;
    EXPECT_EQ(orNone(getAggregateOperatorName(C.Op)), orNone(C.Aggregate))
        << C.Op;
  }
  // One code below the range, the first one past it and one far out: the lookups must answer null
  // for them.
  for (int32_t Out : {-1, 563, 100000}) {
    EXPECT_EQ(getBinaryOperatorName(Out), nullptr);
    EXPECT_EQ(getAggregateOperatorName(Out), nullptr);
  }
}

TEST(AstOperatorTest, ImplementerChosenNamesAreTheirOwn) {
  // The uvec constructors and the matrix-times-matrix assignment need names
  // that differ from their neighbours.
  std::set<std::string> Constructors;
  // The loop relies on the constructor codes being contiguous, from 172 to 198.
  for (int32_t Op = EOpConstructInt; Op <= EOpConstructSampler; ++Op) {
    // Ends the test on a missing name, since null cannot go into a set of strings.
    ASSERT_NE(getAggregateOperatorName(Op), nullptr) << Op;
    Constructors.insert(getAggregateOperatorName(Op));
  }
  // The set drops duplicates, so its size reaches 198 - 172 + 1 = 27 only if no two constructors
  // share a name.
  EXPECT_EQ(Constructors.size(),
            size_t(EOpConstructSampler - EOpConstructInt + 1));
  std::set<std::string> Assignments;
  for (int32_t Op = EOpAssign; Op <= EOpRightShiftAssign; ++Op) {
    ASSERT_NE(getBinaryOperatorName(Op), nullptr) << Op;
    Assignments.insert(getBinaryOperatorName(Op));
  }
  // The same count for the assignments: 213 - 199 + 1 = 15 distinct names.
  EXPECT_EQ(Assignments.size(), size_t(EOpRightShiftAssign - EOpAssign + 1));
}

TEST(AstOperatorTest, RangePredicates) {
  int Constructors = 0;
  for (int32_t Op = 0; Op < EOpNumOperators; ++Op)
    Constructors += isConstructorOp(Op);
  // One less than the 27 constructor names counted above: isConstructorOp() covers 172 to 197 and
  // leaves the sampler constructor out.
  EXPECT_EQ(Constructors, 26);
  EXPECT_FALSE(isConstructorOp(EOpConstructSampler));
  // Both ends of the comparison range belong to it.
  EXPECT_TRUE(isComparisonOp(EOpEqual));
  EXPECT_TRUE(isComparisonOp(EOpGreaterThanEqual));
  EXPECT_FALSE(isComparisonOp(EOpComma));
  EXPECT_TRUE(isAssignmentOp(EOpAssign));
  EXPECT_FALSE(isAssignmentOp(EOpTextureSizeSampler2D));
  EXPECT_TRUE(isBranchOp(EOpDefault));
  EXPECT_FALSE(isBranchOp(EOpConstructInt));
  // The ranges are probed at their borders: texture operators run from 214 to 497, and 498 is
  // already an image load.
  EXPECT_TRUE(isTextureOp(214) && isTextureOp(497) && !isTextureOp(498));
  // Loads end at 508 and stores begin at 509.
  EXPECT_TRUE(isImageLoadOp(508) && !isImageLoadOp(509));
  EXPECT_TRUE(isImageStoreOp(509) && isImageStoreOp(519));
  // EOpImageSize, code 520, lies between the stores and the atomics and must not count as an
  // atomic.
  EXPECT_TRUE(isImageAtomicOp(521) && isImageAtomicOp(528) &&
              !isImageAtomicOp(520));
}

TEST(AstOperatorTest, AtomicFunctionTables) {
  EXPECT_STREQ(ImageAtomicFunctions[0].Name, "imageAtomicAdd");
  EXPECT_STREQ(ImageAtomicFunctions[7].Name, "imageAtomicCompSwap");
  EXPECT_STREQ(AtomicMemoryFunctions[6].Name, "atomicExchange");
  for (int I = 0; I < 8; ++I) {
    EXPECT_EQ(ImageAtomicFunctions[I].Op, 521 + I);
    EXPECT_EQ(AtomicMemoryFunctions[I].Op, 532 + I);
  }
}

} // namespace
