// The shaping built-ins mix, step, smoothstep, reflect, faceforward and
// refract: instruction shapes, the mixed-precision rule of mix and
// smoothstep, the boolean and integer forms of mix and the refusals; one
// module of them against its golden file. Their numbers are checked by the
// JIT suite.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace vglc_test {

// Builds the shaping built-ins on function arguments and constants, then checks the emitted
// instructions by their opcode sequence and by walking back from the result's components to their
// operands. A test opens a function, wraps its arguments as operands with precision and sign
// flags, and calls an emit method. Emission goes to the function opened last, so each shape is
// read from the entry block of its own function. The flags have to agree with the LLVM types of
// the values, because conversions are chosen from them. The last test puts all six built-ins into
// one module for the golden file.
class IRGenBuiltins : public IRGenFixture {
protected:
  // Compares exactly, which works for half and float alike because the constants used here (0,
  // 0.5, 0.75, 1, 2) have exact values in both. A value that is not a constant gives false instead
  // of a failed cast.
  static bool isConstantFP(Value *V, double X) {
    auto *C = dyn_cast<ConstantFP>(V);
    return C && fpValue(C) == X;
  }
};

// Arguments 0 to 2 are x, 3 to 5 are y and 6 is the weight shared by the three components.
TEST_F(IRGenBuiltins, MixWithAScalarWeight) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "mix", std::vector<Type *>(7, G.floatTy));
  Value *A = F->getArg(6);
  IROperand *R = G.emitMix(valuesOperand(G, args(F, 0, 3)),
                           valuesOperand(G, args(F, 3, 3)),
                           valuesOperand(G, {A}), 96);
  // Nothing is shared between components: 1 - a is emitted again for each one, which makes 3 * 4 =
  // 12 instructions.
  std::vector<std::string> Want;
  for (int I = 0; I < 3; ++I)
    Want.insert(Want.end(), {"fsub", "fmul", "fmul", "fadd"});
  EXPECT_EQ(shape(F->getEntryBlock()), Want);
  for (unsigned I = 0; I < 3; ++I) {
    // x_i * (1 - a) + y_i * a
    auto *Sum = cast<BinaryOperator>(R->info->getComponent(I));
    auto *P = cast<BinaryOperator>(Sum->getOperand(0));
    auto *Q = cast<BinaryOperator>(Sum->getOperand(1));
    EXPECT_EQ(P->getOperand(0), F->getArg(I));
    auto *OneMinus = cast<BinaryOperator>(P->getOperand(1));
    EXPECT_TRUE(isConstantFP(OneMinus->getOperand(0), 1.0));
    EXPECT_EQ(OneMinus->getOperand(1), A);
    EXPECT_EQ(Q->getOperand(0), F->getArg(3 + I));
    EXPECT_EQ(Q->getOperand(1), A);
  }
  EXPECT_EQ(R->getPrecisionMode(), 0u);
  EXPECT_EQ(R->info->componentCount, 3);
  // Codes 96 and 97 are the forms of mix used in this file; 98 is refused even though its operands
  // would suit a float mix.
  EXPECT_THROW(G.emitMix(valuesOperand(G, {A}), valuesOperand(G, {A}),
                         valuesOperand(G, {A}), 98),
               vgpu::FatalError);
}

// A boolean weight needs no arithmetic: true takes y and false takes x, one select for each
// component.
TEST_F(IRGenBuiltins, MixWithABooleanWeightSelects) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "bmix", {G.floatTy, G.floatTy, G.floatTy,
                                         G.floatTy, G.i1Ty, G.i32Ty});
  IROperand *X = valuesOperand(G, args(F, 0, 2));
  IROperand *Y = valuesOperand(G, args(F, 2, 2));
  IROperand *R = G.emitMix(X, Y, valuesOperand(G, {F->getArg(4), F->getArg(4)}),
                           97);
  EXPECT_EQ(shape(F->getEntryBlock()),
            (std::vector<std::string>{"select", "select"}));
  for (unsigned I = 0; I < 2; ++I) {
    auto *Sel = cast<SelectInst>(R->info->getComponent(I));
    // The order matters: with the arms swapped the shape would be the same but x and y would trade
    // places.
    EXPECT_EQ(Sel->getTrueValue(), F->getArg(2 + I));
    EXPECT_EQ(Sel->getFalseValue(), F->getArg(I));
  }
  // A scalar integer weight becomes one test used by every component.
  Function *FI = openFunction(G, "imix", {G.floatTy, G.floatTy, G.i32Ty});
  // The integer is compared with zero once, and both selects use that one condition.
  G.emitMix(valuesOperand(G, {FI->getArg(0), FI->getArg(0)}),
            valuesOperand(G, {FI->getArg(1), FI->getArg(1)}),
            valuesOperand(G, {FI->getArg(2)}, S), 97);
  EXPECT_EQ(shape(FI->getEntryBlock()),
            (std::vector<std::string>{"icmp ne", "select", "select"}));
  // A weight of neither one nor the result's count.
  EXPECT_THROW(G.emitMix(valuesOperand(G, args(F, 0, 3)),
                         valuesOperand(G, args(F, 0, 3)),
                         valuesOperand(G, {F->getArg(4), F->getArg(4)}), 97),
               vgpu::FatalError);
}

// When the pair and the weight differ in precision, the highp side decides. If it is relaxed it is
// narrowed and the mix runs in half; if not, the mediump side is widened and the mix runs in
// float.
TEST_F(IRGenBuiltins, MixPrecisionOfPairAndWeight) {
  struct Row {
    const char *Name;
    uint32_t PairFlags, WeightFlags;
    Instruction::CastOps Cast;
    // Conversions are counted by component: x and y have two each, so converting the pair takes 4,
    // while the scalar weight takes 1.
    unsigned Casts;
    bool HalfResult;
  };
  const uint32_t R5 = OperandRelaxed;
  const Row Rows[] = {
      // mediump x and y with a highp weight: x and y are widened...
      {"widen", Half, 0, Instruction::FPExt, 4, false},
      // ...unless the weight is relaxed, which is narrowed.
      {"narrowWeight", Half, R5, Instruction::FPTrunc, 1, true},
      // highp relaxed pair with a mediump weight: the pair is narrowed.
      {"narrowPair", R5, Half, Instruction::FPTrunc, 4, true},
      {"widenWeight", 0, Half, Instruction::FPExt, 1, false},
      {"same", Half, Half, Instruction::FPExt, 0, true},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Name);
    LLVMIRGen &G = generator(4);
    // The LLVM type is derived from the same flag that the operand carries, so the two cannot
    // disagree within a row.
    Type *PT = (R.PairFlags & Half) ? G.halfTy : G.floatTy;
    Type *WT = (R.WeightFlags & Half) ? G.halfTy : G.floatTy;
    Function *F = openFunction(G, R.Name, {PT, PT, PT, PT, WT});
    IROperand *Out = G.emitMix(valuesOperand(G, args(F, 0, 2), R.PairFlags),
                               valuesOperand(G, args(F, 2, 2), R.PairFlags),
                               valuesOperand(G, {F->getArg(4)}, R.WeightFlags),
                               96);
    EXPECT_EQ(countOpcode(F->getEntryBlock(), R.Cast), R.Casts);
    // The half result has to show in both places, in the operand's precision flag and in the type
    // of its components.
    EXPECT_EQ(Out->getPrecisionMode(), R.HalfResult ? Half : 0u);
    EXPECT_EQ(Out->info->getComponent(0)->getType()->isHalfTy(), R.HalfResult);
    expectBitcodeRoundTrip(*G.module);
  }
  // A constant weight is folded, not converted by an instruction.
  LLVMIRGen &G = generator(4);
  // The relaxed float weight would be narrowed as in the "narrowWeight" row, but 0.25 is a
  // constant, so it becomes a half constant and no fptrunc is left in the block.
  Function *F = openFunction(G, "constWeight", {G.halfTy, G.halfTy});
  IROperand *Out = G.emitMix(
      valuesOperand(G, {F->getArg(0)}, Half), valuesOperand(G, {F->getArg(1)}, Half),
      valuesOperand(G, {ConstantFP::get(G.floatTy, 0.25)}, R5), 96);
  EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::FPTrunc), 0u);
  EXPECT_EQ(Out->getPrecisionMode(), Half);
}

// The integers are converted to floating point, mixed and converted back. Mixing 0 and 10 with
// weight 0.25 gives 0 * 0.75 + 10 * 0.25 = 2.5, and fptosi drops the fraction, leaving 2.
TEST_F(IRGenBuiltins, MixOfIntegersGoesThroughFloat) {
  LLVMIRGen &G = generator(4);
  G.nativeIntegers = true;
  Function *F = openFunction(G, "imix", {G.i32Ty, G.i32Ty, G.floatTy,
                                         G.i16Ty, G.i16Ty, G.halfTy});
  IROperand *R = G.emitMix(valuesOperand(G, {F->getArg(0)}, S),
                           valuesOperand(G, {F->getArg(1)}, S),
                           valuesOperand(G, {F->getArg(2)}), 96);
  G.emitMix(valuesOperand(G, {F->getArg(3)}, U | Half),
            valuesOperand(G, {F->getArg(4)}, U | Half),
            valuesOperand(G, {F->getArg(5)}, Half), 96);
  // Both mixes land in one block, seven instructions each. The sign flag chooses sitofp and fptosi
  // for the first pair, uitofp and fptoui for the second.
  EXPECT_EQ(shape(F->getEntryBlock()),
            (std::vector<std::string>{"sitofp", "sitofp", "fsub", "fmul",
                                      "fmul", "fadd", "fptosi", "uitofp",
                                      "uitofp", "fsub", "fmul", "fmul", "fadd",
                                      "fptoui"}));
  EXPECT_TRUE(R->info->getComponent(0)->getType()->isIntegerTy(32));
  // The result keeps the sign of its operands as well as their width, so later operations still
  // treat it as signed.
  EXPECT_TRUE(R->flags & OperandSigned);
  // A vector weight must be of x's kind.
  EXPECT_THROW(G.emitMix(valuesOperand(G, {F->getArg(0), F->getArg(0)}, S),
                         valuesOperand(G, {F->getArg(1), F->getArg(1)}, S),
                         valuesOperand(G, {F->getArg(2), F->getArg(2)}), 96),
               vgpu::FatalError);
}

// Each component is tested as x < edge, giving 0 when true and 1 when false. With the edge at 0.5,
// an x of exactly 0.5 gives 1. The comparison is ordered, so a NaN in x also counts as false and
// gives 1.
TEST_F(IRGenBuiltins, StepAgainstOneEdge) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "step", std::vector<Type *>(4, G.halfTy));
  IROperand *R = G.emitStep(valuesOperand(G, {ConstantFP::get(G.halfTy, 0.5)}, Half),
                            valuesOperand(G, args(F, 0, 4), Half));
  std::vector<std::string> Want;
  for (int I = 0; I < 4; ++I)
    Want.insert(Want.end(), {"fcmp olt", "select"});
  EXPECT_EQ(shape(F->getEntryBlock()), Want);
  for (unsigned I = 0; I < 4; ++I) {
    auto *Sel = cast<SelectInst>(R->info->getComponent(I));
    auto *Cmp = cast<FCmpInst>(Sel->getCondition());
    // x is on the left and the edge on the right; the other way round, olt would turn the step
    // upside down.
    EXPECT_EQ(Cmp->getOperand(0), F->getArg(I));
    EXPECT_TRUE(isConstantFP(Cmp->getOperand(1), 0.5));
    EXPECT_TRUE(isConstantFP(Sel->getTrueValue(), 0.0));
    EXPECT_TRUE(isConstantFP(Sel->getFalseValue(), 1.0));
    EXPECT_TRUE(Sel->getType()->isHalfTy());
  }
  EXPECT_EQ(R->getPrecisionMode(), Half);
}

// Both differences and the quotient come first, then the clamp, then the polynomial. With edges 0
// and 4 and x = 1, t is 0.25, 3 - 2t is 2.5, and two multiplications by t give 0.625 and then
// 0.15625.
TEST_F(IRGenBuiltins, SmoothStepClampsBeforeThePolynomial) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "smooth", {G.floatTy, G.floatTy, G.floatTy});
  IROperand *R = G.emitSmoothStep(valuesOperand(G, {F->getArg(0)}),
                                  valuesOperand(G, {F->getArg(1)}),
                                  valuesOperand(G, {F->getArg(2)}));
  EXPECT_EQ(shape(F->getEntryBlock()),
            (std::vector<std::string>{"fsub", "fsub", "fdiv",
                                      "llvm.vgpu.clamp.f32", "fmul", "fsub",
                                      "fmul", "fmul"}));
  // t * (t * (3 - 2t)) over the clamped t.
  auto *Last = cast<BinaryOperator>(R->info->getComponent(0));
  // The last multiplication takes t straight from the clamp, so the unclamped quotient cannot
  // reach the result by that way.
  auto *Clamp = cast<CallInst>(Last->getOperand(0));
  EXPECT_TRUE(isa<BinaryOperator>(Clamp->getArgOperand(0)));
  EXPECT_EQ(cast<BinaryOperator>(Clamp->getArgOperand(0))->getOpcode(),
            Instruction::FDiv);

  // Equal edges: the division by zero goes to the clamp as it is.
  Function *E = openFunction(G, "equal", {G.floatTy, G.floatTy});
  IROperand *Edge = valuesOperand(G, {E->getArg(0)});
  G.emitSmoothStep(Edge, Edge, valuesOperand(G, {E->getArg(1)}));
  // The division is the third instruction, after the two subtractions.
  auto *Div = cast<BinaryOperator>(&*std::next(E->getEntryBlock().begin(), 2));
  auto *Den = cast<BinaryOperator>(Div->getOperand(1));
  // With one operand passed for both edges, the divisor is a value minus itself. It is emitted
  // like any other, with no test for zero in front.
  EXPECT_EQ(Den->getOperand(0), Den->getOperand(1));

  // A mediump x with highp edges that are not relaxed: x is widened.
  Function *M = openFunction(G, "mixed", {G.floatTy, G.floatTy, G.halfTy});
  IROperand *Out = G.emitSmoothStep(valuesOperand(G, {M->getArg(0)}),
                                    valuesOperand(G, {M->getArg(1)}),
                                    valuesOperand(G, {M->getArg(2)}, Half));
  // The widening has to stand first, since the subtraction of the edge needs both operands in
  // float.
  EXPECT_EQ(shape(M->getEntryBlock()).front(), "fpext");
  EXPECT_EQ(Out->getPrecisionMode(), 0u);
}

TEST_F(IRGenBuiltins, ReflectFaceForwardAndRefractShapes) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "reflect", std::vector<Type *>(5, G.floatTy));
  IROperand *I = valuesOperand(G, args(F, 0, 2));
  IROperand *N = valuesOperand(G, args(F, 2, 2));
  // The third operand is a dot product computed by the caller, so the shape below holds just three
  // instructions per component and no dot product.
  IROperand *R = G.emitReflect(I, N, valuesOperand(G, {F->getArg(4)}));
  EXPECT_EQ(shape(F->getEntryBlock()),
            (std::vector<std::string>{"fmul", "fmul", "fsub", "fmul", "fmul",
                                      "fsub"}));
  auto *Sub = cast<BinaryOperator>(R->info->getComponent(1));
  // Component 1 is I1 - 2 * (N1 * d). For I = (1, -1) and N = (0, 1) the dot product d is -1, so
  // this gives -1 + 2 = 1 and the vector is turned back along N.
  EXPECT_EQ(Sub->getOperand(0), F->getArg(1));
  auto *Twice = cast<BinaryOperator>(Sub->getOperand(1));
  EXPECT_TRUE(isConstantFP(Twice->getOperand(0), 2.0));

  Function *FF = openFunction(G, "faceforward", std::vector<Type *>(6, G.halfTy));
  IROperand *Face = G.emitFaceForward(valuesOperand(G, args(FF, 0, 2), Half),
                                      valuesOperand(G, args(FF, 2, 2), Half),
                                      valuesOperand(G, args(FF, 4, 2), Half));
  std::vector<std::string> Shape = shape(FF->getEntryBlock());
  // The first three instructions are the dot product of two components (two products and a sum)
  // and are skipped. One comparison then serves both selects.
  EXPECT_EQ(std::vector<std::string>(Shape.begin() + 3, Shape.end()),
            (std::vector<std::string>{"fcmp olt", "fsub", "fsub", "select",
                                      "select"}));
  auto *Sel = cast<SelectInst>(Face->info->getComponent(0));
  // A negative dot product keeps the first vector as it is; otherwise the select takes the negated
  // one.
  EXPECT_EQ(Sel->getTrueValue(), FF->getArg(0));
  EXPECT_TRUE(Sel->getType()->isHalfTy());
  // The zero of the comparison has to be half too, because fcmp needs both operands in one type.
  EXPECT_TRUE(cast<FCmpInst>(Sel->getCondition())->getOperand(1)->getType()
                  ->isHalfTy());

  Function *FR = openFunction(G, "refract", std::vector<Type *>(4, G.halfTy));
  // Eta is a float constant although the vectors are half, so it has to be brought to their
  // precision before use.
  IROperand *Eta = valuesOperand(G, {ConstantFP::get(G.floatTy, 0.75)});
  IROperand *Out = G.emitRefract(valuesOperand(G, args(FR, 0, 2), Half),
                                 valuesOperand(G, args(FR, 2, 2), Half), Eta);
  Shape = shape(FR->getEntryBlock());
  // The square root is taken without a branch, so when k is negative its NaN is computed and then
  // dropped by the selects. For eta 0.75 and a dot product of -1, k is 1 - 0.5625 * (1 - 1) = 1
  // and s is -0.75 + 1 = 0.25.
  std::vector<std::string> Want = {
      "fmul", "fmul", "fadd",                               // dot(N, I)
      "fmul", "fsub", "fmul", "fmul", "fsub", "fcmp olt",    // u, k, k < 0
      "fmul", "llvm.sqrt.f16", "fadd"};                     // s
  // Each component is eta * I - s * N followed by a select on the shared test of k, which brings
  // the total to 12 + 2 * 4 = 20 instructions.
  for (int C = 0; C < 2; ++C)
    Want.insert(Want.end(), {"fmul", "fmul", "fsub", "select"});
  EXPECT_EQ(Shape, Want);
  // The float eta was folded to half.
  auto *EI = cast<BinaryOperator>(
      cast<BinaryOperator>(
          cast<SelectInst>(Out->info->getComponent(0))->getFalseValue())
          ->getOperand(0));
  EXPECT_TRUE(EI->getOperand(0)->getType()->isHalfTy());
  // 0.75 has an exact value in half, so folding loses nothing and the exact comparison holds.
  EXPECT_TRUE(isConstantFP(EI->getOperand(0), 0.75));
  EXPECT_EQ(Out->getPrecisionMode(), Half);
  expectBitcodeRoundTrip(*G.module);
}

// The order of the calls is the order of the instructions in the module, so moving or inserting
// one changes what is compared with the golden file.
TEST_F(IRGenBuiltins, ShapingGoldenModule) {
  LLVMIRGen &G = generator(4, nullptr, false, true, "builtins-shaping");
  Function *F = openFunction(G, "shaping", std::vector<Type *>(7, G.floatTy));
  // Collects the components of each result, three from each of the six calls, so 18 values are
  // handed to keepValues.
  std::vector<Value *> Out;
  auto Keep = [&](IROperand *Op) {
    for (int I = 0; I < Op->info->componentCount; ++I)
      Out.push_back(Op->info->getComponent(unsigned(I)));
  };
  auto Vec = [&](unsigned First) {
    return valuesOperand(G, args(F, First, 3));
  };
  // The last argument plays three parts: the weight of mix, the edge of step and the eta of
  // refract.
  IROperand *W = valuesOperand(G, {F->getArg(6)});
  Keep(G.emitMix(Vec(0), Vec(3), W, 96));
  Keep(G.emitStep(W, Vec(0)));
  // Scalar edges with a vector x: the result takes its three components from x.
  Keep(G.emitSmoothStep(valuesOperand(G, {F->getArg(0)}),
                        valuesOperand(G, {F->getArg(1)}), Vec(3)));
  // Reflect expects its dot product ready made, so it is built here from the same two vectors and
  // ends up in front of the reflection.
  Keep(G.emitReflect(Vec(0), Vec(3),
                     G.emitGeometricBuiltin(Vec(0), Vec(3), 140, false)));
  // The third vector starts at argument 1 and so overlaps the other two; it just has to differ
  // from them.
  Keep(G.emitFaceForward(Vec(0), Vec(3), Vec(1)));
  Keep(G.emitRefract(Vec(0), Vec(3), W));
  keepValues(G, Out, "shaping");

  // Opening this function moves emission away from the first one, so the results of that one had
  // to be kept before this point.
  Function *H = openFunction(G, "shaping_half", std::vector<Type *>(3, G.halfTy));
  IROperand *X = valuesOperand(G, args(H, 0, 2), Half);
  // Both edges are half constants, so everything here is half and no conversion is called for.
  IROperand *R = G.emitSmoothStep(
      valuesOperand(G, {ConstantFP::get(G.halfTy, 0.0)}, Half),
      valuesOperand(G, {ConstantFP::get(G.halfTy, 1.0)}, Half), X);
  keepValues(G, components(R), "shaping_half");
  expectGolden(*G.module, "builtins-shaping");
}

} // namespace vglc_test
