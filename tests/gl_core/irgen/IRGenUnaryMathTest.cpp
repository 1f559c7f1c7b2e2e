// One-argument maths in both precisions, the trigonometric range reduction,
// length, distance, dot and normalize with the 16-bit pre-scaling per GPU
// family, and the grouping of components into create.map vectors and
// combine markers; one module holding every one-argument code against its
// golden file.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

#include <cmath>

using namespace llvm;

namespace vglc_test {

namespace {
// Emits maths operations through a generator into small functions, then checks either the
// instructions that appear or the numbers they fold to. Arguments or constants are wrapped by
// valuesOperand, handed to an emitter, and the returned operand's components are the results. A
// call list covers a whole function, so a case that compares one opens a function of its own;
// folding tests store or collect values in a fixed order and read the constants back by index.
// UnaryRows drives both the per-code test and the golden module.
constexpr uint32_t SafeNormalize = 1u << 27;

// Pairs a builtin code with its intrinsic; the tests append ".f16" or ".f32" to Name to get the
// full callee.
struct UnaryRow {
  unsigned Code;
  const char *Name; // without the type suffix
};
// Codes 87 and 88 share one intrinsic. A row added here also adds code to the golden module, so
// its golden file has to change with it.
const UnaryRow UnaryRows[] = {
    {62, "llvm.sin"},          {63, "llvm.cos"},
    {77, "llvm.exp2"},         {78, "llvm.log2"},
    {79, "llvm.sqrt"},         {80, "llvm.vgpu.rsq"},
    {83, "llvm.fabs"},         {84, "llvm.vgpu.sign"},
    {85, "llvm.vgpu.floor"},   {86, "llvm.vgpu.trunc"},
    {87, "llvm.vgpu.roundne"}, {88, "llvm.vgpu.roundne"},
    {89, "llvm.vgpu.fceil"},   {90, "llvm.vgpu.fract"},
    {95, "llvm.vgpu.clamp"},
};
} // namespace

class IRGenUnaryMath : public IRGenFixture {};

TEST_F(IRGenUnaryMath, CodesMapToTheirIntrinsicInBothPrecisions) {
  LLVMIRGen &G = generator(4);
  for (const UnaryRow &R : UnaryRows) {
    for (bool Sixteen : {true, false}) {
      SCOPED_TRACE(std::to_string(R.Code) + (Sixteen ? " f16" : " f32"));
      Type *Ty = Sixteen ? G.halfTy : G.floatTy;
      // Names such as "u62h" and "u62f" keep the functions of one module apart.
      Function *F = openFunction(G, "u" + std::to_string(R.Code) +
                                        (Sixteen ? "h" : "f"),
                                 {Ty, Ty});
      IROperand *Out = G.emitUnaryMathBuiltin(
          valuesOperand(G, {F->getArg(0), F->getArg(1)}, Sixteen ? Half : 0),
          R.Code);
      std::string Want = std::string(R.Name) + (Sixteen ? ".f16" : ".f32");
      // Two components give two scalar calls; the operation is not emitted on a vector.
      EXPECT_EQ(calls(F), (std::vector<std::string>{Want, Want}));
      EXPECT_EQ(Out->getPrecisionMode(), Sixteen ? Half : 0u);
      EXPECT_NE(Out->info->combineGroup, nullptr);
    }
  }
  Function *F = openFunction(G, "bad", {G.floatTy});
  // Codes next to or between the table's rows, such as 61 before 62 and 96 after 95, must be
  // refused rather than mapped to a neighbour.
  for (unsigned Code : {61u, 81u, 91u, 96u})
    EXPECT_THROW(G.emitUnaryMathBuiltin(valuesOperand(G, {F->getArg(0)}), Code),
                 vgpu::FatalError);
}

TEST_F(IRGenUnaryMath, SignOfIntegersGoesThroughFloat) {
  LLVMIRGen &G = generator(4);
  G.nativeIntegers = true;
  Function *F = openFunction(G, "isign", {G.i32Ty, G.i16Ty});
  IROperand *R = G.emitUnaryMathBuiltin(
      valuesOperand(G, {F->getArg(0), F->getArg(0)}, S), 84);
  // An unsigned 16-bit operand changes the way in to uitofp and the call to f16, while the way
  // back is still fptosi.
  G.emitUnaryMathBuiltin(valuesOperand(G, {F->getArg(1)}, Half | U), 84);
  // Three triples, one per component: each is converted, signed and converted back before the next
  // one starts.
  EXPECT_EQ(shape(F->getEntryBlock()),
            (std::vector<std::string>{"sitofp", "llvm.vgpu.sign.f32", "fptosi",
                                      "sitofp", "llvm.vgpu.sign.f32", "fptosi",
                                      "uitofp", "llvm.vgpu.sign.f16",
                                      "fptosi"}));
  EXPECT_TRUE(R->info->getComponent(0)->getType()->isIntegerTy(32));
  EXPECT_TRUE(R->flags & S);
}

TEST_F(IRGenUnaryMath, TrigReductionPerPrecisionFamilyAndForceHigh) {
  LLVMIRGen &F0 = familyGenerator(0);
  Function *A = openFunction(F0, "half0", {F0.halfTy});
  IROperand *Op = valuesOperand(F0, {A->getArg(0)}, Half);
  IROperand *R = F0.reduceTrigArgument(Op, false);
  EXPECT_TRUE(R->info->getComponent(0)->getType()->isHalfTy());
  EXPECT_EQ(calls(A), (std::vector<std::string>{"llvm.vgpu.floor.f16"}));
  EXPECT_EQ(R->getPrecisionMode(), Half);

  Function *B = openFunction(F0, "forced", {F0.halfTy});
  IROperand *Forced =
      F0.reduceTrigArgument(valuesOperand(F0, {B->getArg(0)}, Half), true);
  std::vector<std::string> Shape = shape(B->getEntryBlock());
  // The widening comes first and the narrowing last, so the whole reduction runs in 32 bits and
  // the caller still gets a half.
  EXPECT_EQ(Shape.front(), "fpext");
  EXPECT_EQ(Shape.back(), "fptrunc");
  EXPECT_EQ(calls(B), (std::vector<std::string>{"llvm.vgpu.floor.f32"}));
  EXPECT_TRUE(Forced->info->getComponent(0)->getType()->isHalfTy());

  // A 16-bit argument on family 1 and above is left alone; 32-bit ones not.
  LLVMIRGen &F1 = familyGenerator(1);
  Function *C = openFunction(F1, "half1", {F1.halfTy, F1.floatTy});
  IROperand *H = valuesOperand(F1, {C->getArg(0)}, Half);
  // The very same operand comes back, even with the force argument true: on this family it does
  // not bring the reduction back for a half.
  EXPECT_EQ(F1.reduceTrigArgument(H, true), H);
  F1.reduceTrigArgument(valuesOperand(F1, {C->getArg(1)}), false);
  // A single floor in the function, from the 32-bit argument, shows that the 16-bit one emitted
  // nothing.
  EXPECT_EQ(calls(C), (std::vector<std::string>{"llvm.vgpu.floor.f32"}));
}

TEST_F(IRGenUnaryMath, ReducedArgumentsFoldIntoTheRange) {
  LLVMIRGen &G = familyGenerator(0);
  Function *F = openFunction(G, "reduce");
  // The last input equals Pi rounded to float, the excluded upper end of the range, so it cannot
  // come back unchanged. For 10.0 the reduction takes off two turns: 10 - 12.566 = -2.566, which
  // has the same sine.
  const double Inputs[] = {0.0, 3.0, -3.0, 10.0, -100.0, 1000.0, 3.14159274};
  std::vector<Value *> Vs;
  for (double X : Inputs)
    Vs.push_back(G.reduceTrigArgument(
                      valuesOperand(G, {ConstantFP::get(G.floatTy, X)}), false)
                     ->info->getComponent(0));
  std::vector<Constant *> R = foldValues(G, *F, Vs);
  // The loop indexes Inputs by position in R, so a count mismatch has to stop the test here.
  ASSERT_EQ(R.size(), std::size(Inputs));
  for (unsigned I = 0; I < R.size(); ++I) {
    SCOPED_TRACE(Inputs[I]);
    double V = fpValue(R[I]);
    // The bound is Pi as a float, slightly above the double value, since the reduction works in 32
    // bits.
    const double Pi = double(float(M_PI));
    EXPECT_GE(V, -Pi);
    EXPECT_LT(V, Pi);
    // Same sine as the input, within float rounding of the reduction.
    EXPECT_NEAR(std::sin(V), std::sin(Inputs[I]), 2e-4 * (1 + std::fabs(Inputs[I])));
  }
}

TEST_F(IRGenUnaryMath, GeometricBuiltins) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "geo", {G.floatTy, G.floatTy, G.floatTy});
  Value *X = F->getArg(0), *Y = F->getArg(1), *Z = F->getArg(2);
  IROperand *A = valuesOperand(G, {X, Y, Z});
  IROperand *B = valuesOperand(G, {Z, Y, X});
  IROperand *Dot = G.emitGeometricBuiltin(A, B, 140, false);
  // The sum is built as a chain: two products, their sum, the third product, the final sum.
  // Multiply and add stay separate instructions.
  EXPECT_EQ(shape(F->getEntryBlock()),
            (std::vector<std::string>{"fmul", "fmul", "fadd", "fmul", "fadd"}));
  EXPECT_EQ(Dot->info->componentCount, 1);

  Function *FL = openFunction(G, "len", {G.floatTy, G.floatTy});
  IROperand *V2 = valuesOperand(G, {FL->getArg(0), FL->getArg(1)});
  G.emitGeometricBuiltin(V2, nullptr, 138, false);
  // The last argument turns the length into its reciprocal: rsq is called in place of sqrt.
  G.emitGeometricBuiltin(V2, nullptr, 138, true);
  G.emitGeometricBuiltin(V2, valuesOperand(G, {FL->getArg(1), FL->getArg(0)}),
                         139, false);
  IROperand *N = G.emitGeometricBuiltin(V2, nullptr, 142, false);
  EXPECT_EQ(calls(FL), (std::vector<std::string>{"llvm.sqrt.f32",
                                                 "llvm.vgpu.rsq.f32",
                                                 "llvm.sqrt.f32",
                                                 "llvm.vgpu.rsq.f32"}));
  // Both subtractions come from the distance, one per component; the other three operations
  // subtract nothing.
  EXPECT_EQ(countOpcode(FL->getEntryBlock(), Instruction::FSub), 2u);
  EXPECT_EQ(N->info->componentCount, 2);
  EXPECT_NE(N->info->combineGroup, nullptr);
  // 141 lies between the accepted codes 140 and 142 but is refused.
  EXPECT_THROW(G.emitGeometricBuiltin(V2, nullptr, 141, false),
               vgpu::FatalError);
}

TEST_F(IRGenUnaryMath, NormalizePrescalingByFamilyAndSize) {
  // One normalize case: the GPU family, the number of components, the option word given to the
  // generator, and the call to look for.
  struct Row {
    int Family;
    unsigned Size;
    uint32_t Word0;
    const char *Scale; // the pre-scaling's telling call, or none
  };
  // The vector scale needs family 2 and three components together: changing either one moves to
  // the scalar path built on max. The last row clears the option word, so no scaling call is
  // named.
  const Row Rows[] = {
      {2, 3, SafeNormalize, "llvm.vgpu.scale.v3f16"},
      {2, 2, SafeNormalize, "llvm.vgpu.max.f16"},
      {2, 4, SafeNormalize, "llvm.vgpu.max.f16"},
      {3, 3, SafeNormalize, "llvm.vgpu.max.f16"},
      {0, 3, SafeNormalize, "llvm.vgpu.max.f16"},
      {2, 3, 0, nullptr},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(std::to_string(R.Family) + " " + std::to_string(R.Size));
    LLVMIRGen &G = familyGenerator(R.Family, R.Word0);
    Function *F = openFunction(G, "n", {G.halfTy});
    std::vector<Value *> Vs(R.Size, F->getArg(0));
    IROperand *Out =
        G.emitGeometricBuiltin(valuesOperand(G, Vs, Half), nullptr, 142, false);
    std::vector<std::string> Calls = calls(F);
    bool Has = R.Scale && std::find(Calls.begin(), Calls.end(), R.Scale) !=
                              Calls.end();
    EXPECT_TRUE(R.Scale ? Has : Calls.back() == "llvm.vgpu.rsq.f16");
    if (R.Scale && std::string(R.Scale) == "llvm.vgpu.scale.v3f16") {
      // The three halves are packed for the vector scale and then taken apart again, hence one
      // extract per component.
      EXPECT_EQ(Calls.front(), "llvm.vgpu.fcreate.map3.v3f16.f16");
      EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::ExtractElement),
                3u);
    }
    EXPECT_EQ(Calls.back(), "llvm.vgpu.rsq.f16");
    EXPECT_EQ(Out->info->componentCount, int(R.Size));
    // A 32-bit operand is never pre-scaled.
    Function *F32 = openFunction(G, "n32", {G.floatTy});
    G.emitGeometricBuiltin(valuesOperand(G, {F32->getArg(0), F32->getArg(0)}),
                           nullptr, 142, false);
    EXPECT_EQ(calls(F32), (std::vector<std::string>{"llvm.vgpu.rsq.f32"}));
  }
}

TEST_F(IRGenUnaryMath, HalfPrescaleFoldsToAPowerOfTwo) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "prescale");
  // Builds a vector of half constants and lets prescaleHalfVector replace its components in place;
  // the returned info owns the scaled values.
  auto Scaled = [&](std::vector<double> Xs) {
    auto V = G.makeInfo();
    for (unsigned I = 0; I < Xs.size(); ++I)
      V->setComponent(I, ConstantFP::get(G.halfTy, Xs[I]));
    V->componentCount = int32_t(Xs.size());
    G.prescaleHalfVector(V);
    return V;
  };
  auto A = Scaled({0.75, -3.0, 0.5});    // largest 3 -> x0.5
  auto B = Scaled({0.0, 0.0, 0.0, 0.0}); // zero vector -> x32768
  auto C = Scaled({60000.0, 1.0});       // exponent 15 -> x2^-15 clamps to 2^-14
  auto D = Scaled({0.001, -0.0002});     // small -> into [1, 2)
  std::vector<Value *> Vs;
  for (auto *V : {A.get(), B.get(), C.get(), D.get()})
    for (int I = 0; I < V->componentCount; ++I)
      Vs.push_back(V->getComponent(unsigned(I)));
  // Zero times any factor is zero, so the scaled components cannot show which factor was used. The
  // multiply's second operand is the scale itself and is kept as a twelfth value.
  Vs.push_back(cast<BinaryOperator>(B->getComponent(0))->getOperand(1));
  keepValues(G, Vs, "prescale");
  // The GPU folder has no 16-bit calls: absolute value and maximum of
  // constants are evaluated here, the rest is folded as usual.
  for (bool Changed = true; Changed;) {
    // Passes repeat until one changes nothing, because a folded call can make another foldable:
    // absneg of -3.0 becomes 3.0, which then serves as a constant operand of max.
    Changed = false;
    // The iterator moves on before the body runs, so erasing the current call does not break the
    // walk.
    for (Instruction &I : make_early_inc_range(F->getEntryBlock())) {
      auto *Call = dyn_cast<CallInst>(&I);
      if (!Call)
        continue;
      StringRef Name = Call->getCalledFunction()->getName();
      auto *A = dyn_cast<ConstantFP>(Call->getArgOperand(0));
      auto *B = dyn_cast<Constant>(Call->getArgOperand(1));
      if (!A || !B)
        continue;
      APFloat V = A->getValueAPF();
      // A zero second argument is treated as plain absolute value; a call with another value there
      // is left in place.
      if (Name == "llvm.vgpu.absneg.f16" && B->isNullValue())
        V.clearSign();
      else if (Name == "llvm.vgpu.max.f16" && isa<ConstantFP>(B))
        V = maxnum(V, cast<ConstantFP>(B)->getValueAPF());
      else
        continue;
      // Uses are redirected before the erase, since an instruction must have no users when it is
      // deleted.
      Call->replaceAllUsesWith(ConstantFP::get(G.halfTy, V));
      Call->eraseFromParent();
      Changed = true;
    }
  }
  std::vector<Constant *> R = foldStoredValues(*F);
  // Positions follow the order of Vs: 0-2 from A, 3-6 from B, 7-8 from C, 9-10 from D, and 11 the
  // scale of B.
  ASSERT_EQ(R.size(), 12u);
  EXPECT_EQ(fpValue(R[0]), 0.375);
  EXPECT_EQ(fpValue(R[1]), -1.5);
  EXPECT_EQ(fpValue(R[2]), 0.25);
  for (unsigned I = 3; I < 7; ++I)
    EXPECT_EQ(fpValue(R[I]), 0.0);
  // 60000 is a multiple of 32, the spacing of halves at that size, and dividing by 2^14 keeps its
  // digits, so the comparison can be exact.
  EXPECT_EQ(fpValue(R[7]), 60000.0 / 16384.0);
  EXPECT_EQ(fpValue(R[8]), 1.0 / 16384.0);
  // 0.001 has exponent -10, so the scale is 1024 and the result is about 1.024. It is checked as a
  // range because 0.001 has no exact half value.
  double Big = std::fabs(fpValue(R[9]));
  EXPECT_GE(Big, 1.0);
  EXPECT_LT(Big, 2.0);
  EXPECT_EQ(fpValue(R[11]), 32768.0); // the zero vector's scale
  // One component, or 32-bit ones, stay as they are.
  auto One = Scaled({5.0});
  EXPECT_TRUE(isa<ConstantFP>(One->getComponent(0)));
}

TEST_F(IRGenUnaryMath, GroupingIntoVectorsAndMarkers) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "group", {G.floatTy, G.i16Ty});
  Value *X = G.emitUnaryMathBuiltin(valuesOperand(G, {F->getArg(0)}), 85)
                 ->info->getComponent(0);
  Value *Y = G.emitUnaryMathBuiltin(valuesOperand(G, {F->getArg(0)}), 90)
                 ->info->getComponent(0);
  IRValueInfo V;
  V.setComponent(0, X);
  V.setComponent(1, Y);
  V.componentCount = 2;
  G.combineComponents(V, nullptr, true);
  auto *Map = dyn_cast_or_null<CallInst>(V.cachedVector);
  ASSERT_TRUE(Map);
  EXPECT_EQ(Map->getCalledFunction()->getName(),
            "llvm.vgpu.fcreate.map2.v2f32.f32");
  // The same components again reuse the call.
  IRValueInfo W = V;
  // Clearing the cached vector makes the generator find the existing call from the components
  // instead of reading it from the copy.
  W.cachedVector = nullptr;
  size_t Before = calls(F).size();
  G.combineComponents(W, nullptr, true);
  EXPECT_EQ(W.cachedVector, Map);
  EXPECT_EQ(calls(F).size(), Before);

  // Marker form: a combine call of void type.
  G.combineComponents(V, nullptr, false);
  auto *Marker = dyn_cast_or_null<CallInst>(V.combineMarker);
  ASSERT_TRUE(Marker);
  EXPECT_EQ(Marker->getCalledFunction()->getName(), "llvm.vgpu.fcombine2.f32");
  // Already combined, constants, or a gap: nothing more.
  Before = calls(F).size();
  IRValueInfo Again = V;
  // With the marker cleared in the copy, the unchanged call count shows that the components
  // themselves are known to be combined.
  Again.combineMarker = nullptr;
  G.combineComponents(Again, nullptr, false);
  IRValueInfo Consts;
  Consts.setComponent(0, ConstantFP::get(G.floatTy, 1.0));
  Consts.setComponent(1, ConstantFP::get(G.floatTy, 2.0));
  Consts.componentCount = 2;
  G.combineComponents(Consts, nullptr, false);
  IRValueInfo Gap;
  Gap.setComponent(0, X);
  // Component 1 is counted but never set, and the marker form then emits nothing.
  Gap.componentCount = 2;
  G.combineComponents(Gap, nullptr, false);
  EXPECT_EQ(calls(F).size(), Before);
  EXPECT_EQ(Consts.combineMarker, nullptr);

  // Integer vectors, before a given instruction, a gap passed as undef.
  Value *I16 = G.createBinaryOp(Instruction::Add, F->getArg(1), F->getArg(1));
  IRValueInfo Ints;
  Ints.setComponent(0, I16);
  // Index 1 is skipped on purpose: unlike the marker form, the vector form accepts a gap and fills
  // it with undef.
  Ints.setComponent(2, I16);
  Ints.componentCount = 3;
  G.combineComponents(Ints, cast<Instruction>(X), true);
  auto *IMap = cast<CallInst>(Ints.cachedVector);
  EXPECT_EQ(IMap->getCalledFunction()->getName(),
            "llvm.vgpu.icreate.map3.v3i16.i16");
  EXPECT_EQ(IMap->getNextNode(), X);
  EXPECT_TRUE(isa<UndefValue>(IMap->getArgOperand(1)));
}

TEST_F(IRGenUnaryMath, GoldenModule) {
  LLVMIRGen &G = generator(4, nullptr, false, true, "unary-math");
  Function *F = openFunction(G, "unary", {G.floatTy, G.halfTy});
  std::vector<Value *> Keep;
  // Each row keeps three results, two 32-bit and one 16-bit. Their order fixes the order of code
  // in the module, so reordering the table alters the golden text.
  for (const UnaryRow &R : UnaryRows) {
    IROperand *Wide = G.emitUnaryMathBuiltin(
        valuesOperand(G, {F->getArg(0), F->getArg(0)}), R.Code);
    IROperand *Narrow =
        G.emitUnaryMathBuiltin(valuesOperand(G, {F->getArg(1)}, Half), R.Code);
    for (IROperand *Op : {Wide, Narrow})
      for (Value *V : components(Op))
        Keep.push_back(V);
  }
  // Feeds a reduced argument into code 62, so the golden file also covers the reduction followed
  // by the sine.
  IROperand *Reduced =
      G.reduceTrigArgument(valuesOperand(G, {F->getArg(0)}), false);
  Keep.push_back(G.emitUnaryMathBuiltin(Reduced, 62)->info->getComponent(0));
  keepValues(G, Keep, "out");
  expectGolden(*G.module, "operators-unary-math");
}

} // namespace vglc_test
