// Precision conversions and scalar constants: folds (clamping to the half
// range, NaN kept, integer truncation), types at a precision, aggregate and
// memory conversions, array temporaries.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"
#include "IRGenTestSupport.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <cmath>
#include <limits>

using namespace llvm;

namespace vglc_test {

// The fixture adds no state to IRGenFixture. Tests work on constants and types directly, and open
// main once a conversion may have to insert instructions.
class IRGenConversion : public IRGenFixture {};

TEST_F(IRGenConversion, ScalarConstantsAndFolds) {
  LLVMIRGen &G = generator(4);
  // Widening a half to float is exact, so the results can be compared with == and no tolerance.
  auto HalfOf = [](Constant *C) {
    EXPECT_TRUE(C->getType()->isHalfTy());
    return cast<ConstantFP>(C)->getValueAPF().convertToFloat();
  };
  // 65504 is the largest finite half, and 100000 would become infinity without the clamp. 65519
  // lies just under the rounding midpoint 65520, so it reaches 65504 by rounding alone. Near 0.1
  // halves are 1/16384 apart, and 1638/16384 is the nearest. 2049 lies midway between 2048 and
  // 2050.
  struct FloatCase {
    float In, Out;
  } Floats[] = {{100000.0f, 65504.0f}, {-1e9f, -65504.0f}, {1.0f, 1.0f},
                {65519.0f, 65504.0f}, {0.1f, 0.0999755859375f},
                {2049.0f, 2048.0f} /* ties to even */};
  for (const FloatCase &C : Floats) {
    // Both routes to a half, from raw memory and from an existing float constant, must give the
    // same value for each input.
    EXPECT_EQ(HalfOf(G.createScalarConstant(false, 1, &C.In, 2)), C.Out)
        << C.In;
    EXPECT_EQ(HalfOf(G.foldConstantConversion(
                  ConstantFP::get(G.floatTy, C.In), G.halfTy, true)),
              C.Out)
        << C.In;
  }
  // NaN has its own checks because it compares unequal even to itself, so a row in the table above
  // could never pass. A clamp written with comparisons could also turn it into a range limit.
  float NaN = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(HalfOf(G.createScalarConstant(false, 1, &NaN, 1))));
  EXPECT_TRUE(std::isnan(HalfOf(G.foldConstantConversion(
      ConstantFP::get(G.floatTy, NaN), G.halfTy, true))));

  // The second argument tells how the pointer is read: 1 as float, 2 as int32_t, 3 as a one-byte
  // bool. The last is the precision: 1 and 2 give 16-bit results here, 3 gives 32-bit ones.
  int32_t Seventy = 70000;
  auto *I16 = cast<ConstantInt>(G.createScalarConstant(true, 2, &Seventy, 2));
  EXPECT_TRUE(I16->getType()->isIntegerTy(16));
  // Integers wrap instead of clamping like the floats: 70000 - 65536 = 4464.
  EXPECT_EQ(I16->getSExtValue(), 4464);
  auto *I32 = cast<ConstantInt>(G.createScalarConstant(true, 2, &Seventy, 3));
  EXPECT_EQ(I32->getSExtValue(), 70000);
  uint8_t True = 1;
  EXPECT_EQ(cast<ConstantFP>(G.createScalarConstant(false, 3, &True, 3))
                ->getValueAPF()
                .convertToFloat(),
            1.0f);
  // Float to integer drops the fraction, so 3.75 gives 3 and not the nearest integer 4.
  float Pi = 3.75f;
  EXPECT_EQ(cast<ConstantInt>(G.createScalarConstant(true, 1, &Pi, 3))
                ->getSExtValue(),
            3);

  // Integer folds extend by the flag; other pairs are left to a cast.
  Constant *Minus = ConstantInt::get(G.i16Ty, -3, true);
  // The 16-bit pattern of -3 is 0xFFFD. Sign extension keeps -3, while zero extension below yields
  // 65533, so the flag alone decides the result.
  EXPECT_EQ(cast<ConstantInt>(G.foldConstantConversion(Minus, G.i32Ty, true))
                ->getSExtValue(),
            -3);
  EXPECT_EQ(cast<ConstantInt>(G.foldConstantConversion(Minus, G.i32Ty, false))
                ->getZExtValue(),
            0xFFFDu);
  EXPECT_EQ(G.foldConstantConversion(Minus, G.floatTy, true), nullptr);
  // A null constant is accepted and gives null, the same answer as for a pair that cannot be
  // folded.
  EXPECT_EQ(G.foldConstantConversion(nullptr, G.floatTy, true), nullptr);
  // createConversion folds constants before it builds a cast.
  openMain(G);
  Value *Folded =
      G.createConversion(ConstantFP::get(G.floatTy, 1e6), G.halfTy, true, true);
  EXPECT_TRUE(isa<ConstantFP>(Folded));
  EXPECT_EQ(HalfOf(cast<Constant>(Folded)), 65504.0f);
}

TEST_F(IRGenConversion, TypesAndAggregates) {
  LLVMIRGen &G = generator(4);
  // Literal struct, array and vector types are uniqued by LLVM, so comparing type pointers below
  // is a full structural comparison.
  auto *S = StructType::get(FixedVectorType::get(G.floatTy, 3), G.i32Ty);
  // Precision 1 narrows through the nesting: the float vector inside the struct becomes half and
  // i32 becomes i16. Precision 3 leaves an array of the struct as it was, and void yields null.
  Type *Low = G.getTypeForPrecision(S, 1);
  EXPECT_EQ(Low, StructType::get(FixedVectorType::get(G.halfTy, 3), G.i16Ty));
  EXPECT_EQ(G.getTypeForPrecision(ArrayType::get(S, 2), 3), ArrayType::get(S, 2));
  EXPECT_EQ(G.getTypeForPrecision(G.voidTy, 3), nullptr);

  Function *F = openMain(G);
  // The source is a declaration without an initializer, and its value comes from a load, so the
  // conversions must appear as instructions instead of folding away.
  auto *Arg = new GlobalVariable(*G.module, S, false,
                                 GlobalValue::ExternalLinkage, nullptr, "src");
  auto *Loaded = new LoadInst(S, Arg, "v", G.insertBlock->getTerminator());
  // Equal types hand back the very same value, with no rebuilt aggregate.
  EXPECT_EQ(G.convertAggregate(S, Loaded, false, false), Loaded);
  Value *Narrow = G.convertAggregate(Low, Loaded, false, false);
  EXPECT_EQ(Narrow->getType(), Low);

  auto *Dest = new GlobalVariable(*G.module, Low, false,
                                  GlobalValue::ExternalLinkage, nullptr, "dst");
  G.copyConverted(Arg, S, Dest, Low, true, false);

  auto *V2 = FixedVectorType::get(G.floatTy, 2);
  IRValueInfo Values;
  for (unsigned I = 0; I != 6; ++I)
    Values.setComponent(I, ConstantFP::get(G.halfTy, double(I)));
  Values.componentCount = 6;
  Values.arraySize = 3;
  // Without an existing pointer the call makes its own temporary. The pattern expects that alloca
  // as the first instruction of entry, ahead of code emitted earlier.
  Value *Tmp =
      G.createArrayTemporary(nullptr, nullptr, ArrayType::get(V2, 3), Values);
  IRValueInfo Empty;
  // Here the pointer from the first call is passed back in with no components set, so the elements
  // are stored as undef.
  G.createArrayTemporary(Tmp, ArrayType::get(V2, 3), nullptr, Empty);
  (void)F;
  checkModule(*G.module, "IRGenConversion", "aggregates",
              "CHECK: define void @main()\n"
              "CHECK-NEXT: entry:\n"
              "CHECK-NEXT: [[T:%.*]] = alloca [3 x <2 x float>]\n"
              "CHECK: fptrunc float {{.*}} to half\n"
              "CHECK: trunc i32 {{.*}} to i16\n"
              "CHECK: insertelement <2 x float> undef, float 0.000000e+00, i32 0\n"
              "CHECK-NEXT: insertelement <2 x float> {{.*}}, float 1.000000e+00, i32 1\n"
              "CHECK-NEXT: store <2 x float>\n"
              "CHECK: float 2.000000e+00, i32 0\n"
              "CHECK-NEXT: float 3.000000e+00, i32 1\n"
              "CHECK-NEXT: store <2 x float>\n"
              "CHECK: float 4.000000e+00, i32 0\n"
              "CHECK-NEXT: float 5.000000e+00, i32 1\n"
              "CHECK-NEXT: store <2 x float>\n"
              "CHECK: store <2 x float> undef\n");
}

TEST_F(IRGenConversion, VectorComponentsFollowTheDestination) {
  LLVMIRGen &G = generator(4, nullptr, true);
  openMain(G);
  auto *S = StructType::get(G.floatTy, G.i32Ty, G.halfTy);
  // An undef struct carries nothing but its type, which is what selects the target: member 0 is
  // float, 1 is i32 and 2 is half.
  auto *Dest = UndefValue::get(S);
  auto *Half = ConstantFP::get(G.halfTy, 1.5);
  auto *Short = ConstantInt::get(G.i16Ty, -2);
  // Rows with Op 0 cover two situations: the source already has the member's type, or, as with the
  // i16 aimed at the float member, the pair is not a widening within one kind. Both return the
  // source untouched.
  struct Case {
    Value *Source;
    unsigned Member;
    bool Signed;
    Instruction::CastOps Op; // 0: the source comes back
  } Cases[] = {
      {Half, 0, false, Instruction::FPExt},
      {ConstantFP::get(G.floatTy, 1.5), 0, false, Instruction::CastOps(0)},
      {Short, 1, true, Instruction::SExt},
      {Short, 1, false, Instruction::ZExt},
      {Half, 2, false, Instruction::CastOps(0)},
      {Short, 0, true, Instruction::CastOps(0)},
  };
  for (const Case &C : Cases) {
    Value *R = G.convertVectorComponents(Dest, C.Source, C.Member, C.Signed,
                                         false);
    if (!C.Op) {
      EXPECT_EQ(R, C.Source);
      continue;
    }
    EXPECT_EQ(R->getType(), S->getElementType(C.Member));
    // The sources are constants, so a conversion may show up as an instruction, a constant
    // expression or an already folded constant. All three are accepted.
    auto *Cast = dyn_cast<CastInst>(R);
    auto *Folded = dyn_cast<ConstantExpr>(R);
    unsigned Op = Cast     ? unsigned(Cast->getOpcode())
                  : Folded ? unsigned(Folded->getOpcode())
                           : 0u;
    if (!Op) { // folded to a plain constant: check the value
      if (auto *CI = dyn_cast<ConstantInt>(R)) {
        // -2 as i16 is 0xFFFE. Sign extension to 32 bits gives 0xFFFFFFFE, zero extension keeps
        // 0xFFFE.
        EXPECT_EQ(CI->getZExtValue(), C.Signed ? 0xFFFFFFFEu : 0xFFFEu);
      } else {
        EXPECT_EQ(cast<ConstantFP>(R)->getValueAPF().convertToFloat(), 1.5f);
      }
    } else {
      EXPECT_EQ(Op, unsigned(C.Op));
    }
  }
  // A scalar destination has no members, so the source comes back and index 7 is ignored. For the
  // three-member struct below, index 3 is one past the end and is fatal.
  EXPECT_EQ(G.convertVectorComponents(ConstantInt::get(G.i32Ty, 0), Half, 7,
                                      false, false),
            Half);
  EXPECT_THROW(G.convertVectorComponents(Dest, Half, 3, false, false),
               vgpu::FatalError);

  // Vector mode converts per component to the array's vector element.
  auto *Array = UndefValue::get(ArrayType::get(FixedVectorType::get(G.floatTy, 2), 3));
  auto *Src = new GlobalVariable(*G.module, FixedVectorType::get(G.halfTy, 2),
                                 false, GlobalValue::ExternalLinkage, nullptr,
                                 "h2");
  // Loading the vector keeps it from folding, which lets the pattern below see the conversion lane
  // by lane.
  Value *H2 = G.createLoad(Src->getValueType(), Src);
  Value *V = G.convertVectorComponents(Array, H2, 0, false, true);
  EXPECT_EQ(V->getType(), FixedVectorType::get(G.floatTy, 2));
  // With opaque pointers the load type need not match the global's value type, so h2 can also
  // serve as a <2 x float> source. It already matches the array's element and is returned as is.
  auto *F2 = G.createLoad(FixedVectorType::get(G.floatTy, 2), Src);
  EXPECT_EQ(G.convertVectorComponents(Array, F2, 0, false, true), F2);
  // Vector mode needs an array destination to take the element type from, so a struct and a null
  // destination are both fatal.
  EXPECT_THROW(G.convertVectorComponents(Dest, H2, 0, false, true),
               vgpu::FatalError);
  EXPECT_THROW(G.convertVectorComponents(nullptr, H2, 0, false, true),
               vgpu::FatalError);
  checkModule(*G.module, "IRGenConversion", "vector-components",
              "CHECK: [[V:%.*]] = load <2 x half>, ptr @h2\n"
              "CHECK: [[A:%.*]] = extractelement <2 x half> [[V]], i32 0\n"
              "CHECK-NEXT: [[X:%.*]] = fpext half [[A]] to float\n"
              "CHECK-NEXT: [[P:%.*]] = insertelement <2 x float> undef, float [[X]], i32 0\n"
              "CHECK-NEXT: [[B:%.*]] = extractelement <2 x half> [[V]], i32 1\n"
              "CHECK-NEXT: [[Y:%.*]] = fpext half [[B]] to float\n"
              "CHECK-NEXT: insertelement <2 x float> [[P]], float [[Y]], i32 1\n");
}

} // namespace vglc_test
