// Whole-value and component-wise comparisons (scalars, vectors, matrices,
// arrays in memory and by value, structs), the NaN rules, isnan, isinf,
// bool conversion, logical not, any, all and the render-target-0 write test;
// one module of them against its golden file.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"

#include "gl_core/Include/es_sl_Types.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"

#include <cmath>
#include <limits>

using namespace llvm;
namespace contract = vgpu::contract;

namespace vglc_test {


// Exercises two families of comparison on LLVMIRGen: emitCompareOperator, which reduces whole
// values to one bool, and emitComparison, which answers per component and takes an explicit NaN
// rule. Tests build operands from function parameters, locals or constants, call an emitter, and
// inspect either the instruction sequence or the value that foldValues computes. Aggregates in
// memory and structs need a GLSL type beside the LLVM value, and the type and arrayOf helpers
// build it; the two descriptions must have the same layout. The same codes, 38 to 45, run through
// both families, with 38 and 39 as the whole-value == and !=.
class IRGenCompare : public IRGenFixture {
protected:
  // Each call asks for a generator under the given module name and turns native integers on before
  // any emitter can run.
  LLVMIRGen &nativeGenerator(const char *Name = "shader") {
    LLVMIRGen &G = generator(4, nullptr, false, true, Name);
    G.nativeIntegers = true;
    return G;
  }
  // A highp GLSL type.
  static TSlType *type(uint32_t Basic, int Size = 1, bool Matrix = false,
                       int Rows = 1) {
    // Size is the vector length, or the first matrix dimension when Matrix is set, in which case
    // Rows gives the second.
    auto *T = new TSlType(Basic, EvqTemporary, Size, Matrix, false, Rows);
    T->setPrecision(3);
    return T;
  }
  static TSlType *arrayOf(TSlType *Element, int Size) {
    // Works on a copy, so the element type passed in stays a non-array and can be used again.
    auto *T = new TSlType(*Element);
    T->setArray(true, Size);
    return T;
  }
  // An operand at a local of Ty.
  static IROperand *inMemory(LLVMIRGen &G, Type *Ty, uint32_t Flags = 0) {
    // The alloca starts out detached from any block. It has to be inserted before an operand
    // points at it, which the next line does.
    AllocaInst *Slot = G.createAlloca(Ty);
    G.insertIntoEntryBlock(Slot);
    auto Info = G.makeInfo();
    Info->value = Slot;
    // The slot's value is only an address, so the type of what it holds has to be recorded beside
    // it for the comparison to step through the elements.
    Info->storageType = Ty;
    // An aggregate in memory counts as one component, whatever its number of elements.
    Info->componentCount = 1;
    IROperand *Op = G.createOperand(std::move(Info), 0);
    Op->flags = Flags;
    return Op;
  }
  // Looks at component 0 alone and gives null when that is not a compare, for instance when a
  // reduction or a NaN rule was added after it.
  static CmpInst *compareOf(const IROperand *Op) {
    return dyn_cast<CmpInst>(Op->info->getComponent(0));
  }
};

// Checks which predicate each operator code gets from the signedness of its two operands, and that
// codes outside the range are refused.
TEST_F(IRGenCompare, OperatorPredicatesBySignedness) {
  using P = CmpInst::Predicate;
  struct Row {
    unsigned Code;
    P Unsigned, Signed, Float;
  };
  // Codes 40 and 41 behave like 38 and 39. Equality is the ordered OEQ and inequality the
  // unordered UNE, so with a NaN on either side == is false and != is true.
  const Row Rows[] = {
      {38, P::ICMP_EQ, P::ICMP_EQ, P::FCMP_OEQ},
      {40, P::ICMP_EQ, P::ICMP_EQ, P::FCMP_OEQ},
      {39, P::ICMP_NE, P::ICMP_NE, P::FCMP_UNE},
      {41, P::ICMP_NE, P::ICMP_NE, P::FCMP_UNE},
      {42, P::ICMP_ULT, P::ICMP_SLT, P::FCMP_OLT},
      {43, P::ICMP_UGT, P::ICMP_SGT, P::FCMP_OGT},
      {44, P::ICMP_ULE, P::ICMP_SLE, P::FCMP_OLE},
      {45, P::ICMP_UGE, P::ICMP_SGE, P::FCMP_OGE},
  };
  LLVMIRGen &G = nativeGenerator();
  Function *F = openFunction(G, "f", {G.i32Ty, G.i32Ty, G.floatTy, G.floatTy});
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Code);
    // Both unsigned, or both boolean, compare unsigned.
    for (uint32_t Kind : {U, uint32_t(OperandBoolean)}) {
      Value *X = F->getArg(0), *Y = F->getArg(1);
      // Boolean operands must really hold i1 values, so the integers are converted first. The
      // compare is then the last instruction of the result.
      if (Kind == OperandBoolean) {
        X = G.convertToBool(X, false);
        Y = G.convertToBool(Y, false);
      }
      IROperand *Out = G.emitCompareOperator(
          R.Code, valuesOperand(G, {X}, Kind), nullptr,
          valuesOperand(G, {Y}, Kind), nullptr);
      // Asserted first, because the next line reads through the pointer.
      ASSERT_TRUE(compareOf(Out));
      EXPECT_EQ(compareOf(Out)->getPredicate(), R.Unsigned);
      EXPECT_TRUE(Out->flags & OperandBoolean);
    }
    // Only the left side is signed, and that is enough for a signed compare. With code 42, the
    // bits 0xffffffff on the left count as -1 and are less than 1; an unsigned compare would say
    // no.
    IROperand *Signed = G.emitCompareOperator(
        R.Code, valuesOperand(G, {F->getArg(0)}, S), nullptr,
        valuesOperand(G, {F->getArg(1)}, U), nullptr);
    EXPECT_EQ(compareOf(Signed)->getPredicate(), R.Signed);
    IROperand *Float = G.emitCompareOperator(
        R.Code, valuesOperand(G, {F->getArg(2)}), nullptr,
        valuesOperand(G, {F->getArg(3)}), nullptr);
    EXPECT_EQ(compareOf(Float)->getPredicate(), R.Float);
  }
  // 46 is the first code after the eight in the table.
  EXPECT_THROW(G.emitCompareOperator(46, valuesOperand(G, {F->getArg(2)}),
                                     nullptr, valuesOperand(G, {F->getArg(3)}),
                                     nullptr),
               vgpu::FatalError);
  // Whole-value comparisons take only == and !=.
  Value *L[2] = {F->getArg(2), F->getArg(3)};
  // The list holds two components, and there is no single less-than for whole vectors, so 42 is
  // refused here although the scalar operator takes it.
  EXPECT_THROW(G.compareComponentLists(L, L, 2, 42, 0, false),
               vgpu::FatalError);
  // The code is valid but the list is empty, and there is no component result to start the
  // reduction from.
  EXPECT_THROW(G.compareComponentLists(L, L, 0, 38, 0, false),
               vgpu::FatalError);
}

// Several component results are joined into one bool: with "and" for ==, since all must match, and
// with "or" for !=, since one difference is enough.
TEST_F(IRGenCompare, VectorsReduceComponentResults) {
  LLVMIRGen &G = nativeGenerator();
  Function *F = openFunction(G, "bvec", {G.i32Ty, G.i32Ty});
  Value *X = G.convertToBool(F->getArg(0), false);
  Value *Y = G.convertToBool(F->getArg(1), false);
  // The conversions to bool are already in the block. Their number is kept so that only what the
  // comparison adds is checked.
  size_t Before = shape(F->getEntryBlock()).size();
  G.emitCompareOperator(38, valuesOperand(G, {X, Y}, OperandBoolean), nullptr,
                        valuesOperand(G, {Y, X}, OperandBoolean), nullptr);
  std::vector<std::string> Got = shape(F->getEntryBlock());
  EXPECT_EQ(std::vector<std::string>(Got.begin() + Before, Got.end()),
            (std::vector<std::string>{"icmp eq", "icmp eq", "and"}));

  // Bytes in 16-bit carriers compare their low eight bits only.
  Function *F8 = openFunction(G, "bytes", {G.i16Ty, G.i16Ty});
  G.emitCompareOperator(39, valuesOperand(G, {F8->getArg(0), F8->getArg(1)},
                                          Byte | S),
                        nullptr,
                        valuesOperand(G, {F8->getArg(1), F8->getArg(0)},
                                      Byte | S),
                        nullptr);
  // Here "and" is the mask with the low byte, one per side, and "or" is the reduction. Without the
  // masks the carriers 0xff80 and 0x0080 would count as different although both hold the byte
  // 0x80.
  EXPECT_EQ(shape(F8->getEntryBlock()),
            (std::vector<std::string>{"and", "and", "icmp ne", "and", "and",
                                      "icmp ne", "or"}));
}

// Arrays at two addresses are walked by the GLSL array type, with one load and compare per
// element.
TEST_F(IRGenCompare, ArraysInMemoryCompareElementByElement) {
  LLVMIRGen &G = nativeGenerator();
  Function *F = openFunction(G, "arrays");
  Type *ArrTy = ArrayType::get(G.floatTy, 3);
  IROperand *A = inMemory(G, ArrTy), *B = inMemory(G, ArrTy);
  // One type describes both sides, as the arrays have the same element and size.
  TSlType *T = arrayOf(type(EbtFloat), 3);
  IROperand *R = G.emitCompareOperator(38, A, T, B, T);
  const BasicBlock &BB = F->getEntryBlock();
  // Three elements on two sides need six addresses. Three compares then need two joins.
  EXPECT_EQ(countOpcode(BB, Instruction::GetElementPtr), 6u);
  EXPECT_EQ(countOpcode(BB, Instruction::FCmp), 3u);
  EXPECT_EQ(countOpcode(BB, Instruction::And), 2u);
  EXPECT_TRUE(R->info->getComponent(0)->getType()->isIntegerTy(1));
  // The walk works on the operand itself, so its recorded type must be the whole array again
  // afterwards, or a second use of A would start at an element.
  EXPECT_EQ(A->info->storageType, ArrTy); // addresses restored
  // Without a GLSL type for the left side the emitter cannot walk the memory and has to stop.
  EXPECT_THROW(G.emitCompareOperator(38, A, nullptr, B, T), vgpu::FatalError);
  // Arrays have equality but no order, so less-than is refused.
  EXPECT_THROW(G.emitCompareOperator(42, A, T, B, T), vgpu::FatalError);
}

// A struct held by value is taken apart member by member, and a vector member component by
// component, into one chain of joins.
TEST_F(IRGenCompare, StructsCompareMemberByMember) {
  LLVMIRGen &G = nativeGenerator();
  Type *Vec3 = FixedVectorType::get(G.floatTy, 3);
  // The members here and the GLSL fields below have to follow the same order, vec3 and then int,
  // because the comparison pairs them by position.
  StructType *STy = StructType::get(*G.llvmContext, {Vec3, G.i32Ty});
  Function *F = openFunction(G, "structs", {STy, STy});
  TSlType *T = type(EbtStruct);
  auto *Fields = newPoolObject<TTypeList>();
  Fields->push_back({type(EbtFloat, 3), 0});
  Fields->push_back({type(EbtInt), 0});
  T->setStruct(Fields);
  IROperand *R = G.emitCompareOperator(39, valuesOperand(G, {F->getArg(0)}), T,
                                       valuesOperand(G, {F->getArg(1)}), T);
  // Drops the extractions, which only take the values apart, so the expectation lists just the
  // compares and joins.
  std::vector<std::string> Got;
  for (const std::string &Op : shape(F->getEntryBlock()))
    if (Op != "extractvalue" && Op != "extractelement")
      Got.push_back(Op);
  // Each result is joined to the chain as soon as it exists, and the int member continues the
  // chain of the vector before it. Four compares therefore need three joins.
  EXPECT_EQ(Got, (std::vector<std::string>{"fcmp une", "fcmp une", "or",
                                           "fcmp une", "or", "icmp ne",
                                           "or"}));
  EXPECT_TRUE(R->flags & OperandBoolean);
  // The left type is a plain float, and compareStructs requires a struct on both sides.
  EXPECT_THROW(G.compareStructs(38, F->getArg(0), *type(EbtFloat),
                                F->getArg(1), *T),
               vgpu::FatalError);
}

// Covers matrices as arrays of column vectors, then arrays of matrices and arrays of arrays, all
// held as single LLVM values.
TEST_F(IRGenCompare, MatricesAndArraysByValue) {
  LLVMIRGen &G = nativeGenerator();
  Type *Col = FixedVectorType::get(G.floatTy, 2);
  Type *Mat = ArrayType::get(Col, 2);
  // The same 2x2 shape with half elements, so the two matrices differ in precision only.
  Type *HalfMat = ArrayType::get(FixedVectorType::get(G.halfTy, 2), 2);
  Function *F = openFunction(G, "mats", {Mat, HalfMat});
  // A mediump matrix against a highp one is widened first.
  IROperand *Low = valuesOperand(G, {}, Half | OperandHeldByValue);
  // The matrix is put in place by hand as one aggregate value, together with a component count of
  // 1; the operand was created with an empty component list.
  Low->info->value = F->getArg(1);
  Low->info->componentCount = 1;
  IROperand *High = valuesOperand(G, {}, OperandHeldByValue);
  High->info->value = F->getArg(0);
  High->info->componentCount = 1;
  IROperand *R = G.compareArraysOfVectors(Low, High, 38);
  // Only the half matrix is widened: its four elements give four extensions, and the highp side
  // gives none.
  EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::FPExt), 4u);
  EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::FCmp), 4u);
  // The comparison also writes the shape it found into the operand: two columns of two components.
  EXPECT_EQ(Low->info->vectorSize, 2u);
  EXPECT_EQ(Low->info->arraySize, 2u);
  // The result is a bool from float inputs and must carry no signedness.
  EXPECT_EQ(LLVMIRGen::signedMode(R->flags), 0);
  // Passing the same value as an ordinary component, without the held-by-value mark, is refused.
  EXPECT_THROW(G.compareArraysOfVectors(valuesOperand(G, {F->getArg(0)}),
                                        High, 38),
               vgpu::FatalError);

  // Arrays of matrices and arrays of arrays held by value.
  Type *MatArr = ArrayType::get(Mat, 2);
  // Three outer elements of two integers each. The dimension list below has to name the sizes in
  // the same order, outermost first.
  Type *Nested = ArrayType::get(ArrayType::get(G.i32Ty, 2), 3);
  Function *FA = openFunction(G, "arrs", {MatArr, MatArr, Nested, Nested});
  TSlType *M = arrayOf(type(EbtFloat, 2, true, 2), 2);
  G.compareArrays(38, FA->getArg(0), *M, true, FA->getArg(1), *M, false);
  // Two matrices of four floats give eight compares, and eight results need seven joins.
  EXPECT_EQ(countOpcode(FA->getEntryBlock(), Instruction::FCmp), 8u);
  EXPECT_EQ(countOpcode(FA->getEntryBlock(), Instruction::And), 7u);
  auto *Dims = newPoolObject<TArraySizes>();
  Dims->push_back(3);
  Dims->push_back(2);
  TSlType *N = arrayOf(type(EbtInt), 3);
  // Replaces the single dimension that arrayOf had set, so that the type now describes both
  // levels.
  N->setArraySizes(Dims);
  // A function of its own, so the integer compares and joins are counted from zero.
  Function *FN = openFunction(G, "nested", {Nested, Nested});
  G.compareArrays(39, FN->getArg(0), *N, true, FN->getArg(1), *N, false);
  // Three by two elements give six compares and five joins, now with "or" because the code is !=.
  EXPECT_EQ(countOpcode(FN->getEntryBlock(), Instruction::ICmp), 6u);
  EXPECT_EQ(countOpcode(FN->getEntryBlock(), Instruction::Or), 5u);
  // The operator entry point accepts 40 as another ==, but this lower-level function takes the
  // whole-value codes only.
  EXPECT_THROW(G.compareArrays(40, FN->getArg(0), *N, true, FN->getArg(1), *N,
                               false),
               vgpu::FatalError);
}

// Covers emitComparison, where the caller states through Ordered whether a NaN makes the answer
// false or true.
TEST_F(IRGenCompare, ComparisonPredicatesAndNaNRules) {
  using P = CmpInst::Predicate;
  // Ordered is passed to the emitter. Extra names the instruction that joins a NaN test to the
  // float compare, and is empty when the predicate alone is already right.
  struct Row {
    unsigned Code;
    bool Ordered;
    P Int, Uns, Float;
    const char *Extra; // what follows the fcmp
  };
  // Ordered == and the ordered relations are false on NaN by themselves. Ordered != uses UNE,
  // which is true on NaN, so it needs an "and" with a test for no NaN. Unordered forms need an
  // "or" with a NaN test: for code 43 and a NaN, OGT is false and the "or" makes the answer true.
  const Row Rows[] = {
      {38, true, P::ICMP_EQ, P::ICMP_EQ, P::FCMP_OEQ, ""},
      {40, false, P::ICMP_EQ, P::ICMP_EQ, P::FCMP_OEQ, "or"},
      {39, true, P::ICMP_NE, P::ICMP_NE, P::FCMP_UNE, "and"},
      {41, false, P::ICMP_NE, P::ICMP_NE, P::FCMP_UNE, "or"},
      {42, true, P::ICMP_SLT, P::ICMP_ULT, P::FCMP_OLT, ""},
      {43, false, P::ICMP_SGT, P::ICMP_UGT, P::FCMP_OGT, "or"},
      {44, true, P::ICMP_SLE, P::ICMP_ULE, P::FCMP_OLE, ""},
      {45, true, P::ICMP_SGE, P::ICMP_UGE, P::FCMP_OGE, ""},
  };
  LLVMIRGen &G = nativeGenerator();
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Code);
    // One function per code, named after it.
    Function *F = openFunction(G, "c" + std::to_string(R.Code),
                               {G.i32Ty, G.i32Ty, G.floatTy, G.floatTy});
    IROperand *I = G.emitComparison(valuesOperand(G, {F->getArg(0)}, S),
                                    valuesOperand(G, {F->getArg(1)}, S),
                                    R.Code, R.Ordered, false, false);
    EXPECT_EQ(compareOf(I)->getPredicate(), R.Int);
    // Explicit signedness overrides the operand's bits.
    IROperand *Un = G.emitComparison(valuesOperand(G, {F->getArg(0)}, S),
                                     valuesOperand(G, {F->getArg(1)}, S),
                                     R.Code, R.Ordered, true, true);
    EXPECT_EQ(compareOf(Un)->getPredicate(), R.Uns);
    IROperand *Fl = G.emitComparison(valuesOperand(G, {F->getArg(2)}),
                                     valuesOperand(G, {F->getArg(3)}), R.Code,
                                     R.Ordered, false, false);
    auto *Last = cast<Instruction>(Fl->info->getComponent(0));
    // When a joining instruction is expected it has to be the last one, with the original compare
    // as its first operand.
    if (*R.Extra) {
      EXPECT_EQ(std::string(Last->getOpcodeName()), R.Extra);
      EXPECT_EQ(cast<CmpInst>(Last->getOperand(0))->getPredicate(), R.Float);
    } else {
      EXPECT_EQ(cast<CmpInst>(Last)->getPredicate(), R.Float);
    }
    EXPECT_TRUE(Fl->flags & OperandBoolean);
    // Results of this path carry both signedness bits, unlike those of compareArraysOfVectors,
    // which carry neither.
    EXPECT_TRUE((Fl->flags & (S | U)) == (S | U));
  }
  Function *F = openFunction(G, "bad", {G.floatTy});
  IROperand *X = valuesOperand(G, {F->getArg(0)});
  EXPECT_THROW(G.emitComparison(X, X, 46, true, false, false),
               vgpu::FatalError);
  // Two components against three cannot be paired, and neither side is a scalar that could be
  // repeated.
  EXPECT_THROW(G.emitComparison(valuesOperand(G, {F->getArg(0), F->getArg(0)}),
                                valuesOperand(G, {F->getArg(0), F->getArg(0),
                                                  F->getArg(0)}),
                                38, true, false, false),
               vgpu::FatalError);
}

// Feeds constants through the same code and folds the result, so the answers are checked as truth
// values and not as instruction patterns.
TEST_F(IRGenCompare, NaNRulesFoldToTheirAnswers) {
  LLVMIRGen &G = nativeGenerator();
  Function *F = openFunction(G, "nan");
  Constant *NaN = ConstantFP::getNaN(G.floatTy);
  Constant *One = ConstantFP::get(G.floatTy, 1.0);
  // Puts NaN on the left and 1.0 on the right, so the code and the NaN rule alone decide the
  // answer.
  auto Cmp = [&](unsigned Code, bool Ordered) {
    return G
        .emitComparison(valuesOperand(G, {NaN}), valuesOperand(G, {One}), Code,
                        Ordered, false, false)
        ->info->getComponent(0);
  };
  // The braced list is evaluated from left to right, so the positions in R follow the order of the
  // calls here.
  std::vector<Constant *> R =
      foldValues(G, *F,
                 {Cmp(39, true), Cmp(41, false), Cmp(42, false), Cmp(42, true),
                  Cmp(38, true), Cmp(39, true)});
  // Stops on a wrong count before the entries are indexed.
  ASSERT_EQ(R.size(), 6u);
  EXPECT_TRUE(isFalse(R[0])); // scalar !=
  EXPECT_TRUE(isTrue(R[1]));  // notEqual
  EXPECT_TRUE(isTrue(R[2]));  // unordered less-than
  EXPECT_TRUE(isFalse(R[3])); // ordered less-than
  EXPECT_TRUE(isFalse(R[4]));

  // Without NaN the ordered != is the plain one.
  Function *F2 = openFunction(G, "nonan");
  Value *Ne = G.emitComparison(valuesOperand(G, {One}),
                               valuesOperand(G, {ConstantFP::get(G.floatTy, 2.0)}),
                               39, true, false, false)
                  ->info->getComponent(0);
  // 1.0 and 2.0 differ and neither is NaN, so both sides of the added "and" are true.
  EXPECT_TRUE(isTrue(foldValues(G, *F2, {Ne})[0]));
}

// Checks isnan by its shape and isinf by its answers on the inputs nearest to going wrong.
TEST_F(IRGenCompare, NanAndInfinityTests) {
  LLVMIRGen &G = nativeGenerator();
  Function *F = openFunction(G, "isnan", {G.halfTy, G.halfTy});
  IROperand *N = G.emitIsNan(valuesOperand(G, {F->getArg(0), F->getArg(1)}, Half));
  ASSERT_EQ(N->info->componentCount, 2);
  for (unsigned I = 0; I < 2; ++I) {
    auto *C = cast<FCmpInst>(N->info->getComponent(I));
    EXPECT_EQ(C->getPredicate(), CmpInst::FCMP_UNE);
    // A value compared with itself under UNE is unequal only when it is NaN, so both operands have
    // to be the very same value.
    EXPECT_EQ(C->getOperand(0), C->getOperand(1));
  }

  Function *FI = openFunction(G, "isinf");
  std::vector<Value *> Tests;
  // The operand's mode has to follow the constant's type: half constants are marked as half and
  // floats carry no mode.
  auto Inf = [&](Type *Ty, APFloat V) {
    uint32_t Flags = Ty->isHalfTy() ? Half : 0;
    Tests.push_back(G.emitIsInf(valuesOperand(G, {ConstantFP::get(Ty, V)},
                                              Flags))
                        ->info->getComponent(0));
  };
  // Adds five inputs per width in a fixed order: both infinities, NaN, and the largest finite
  // value of each sign. The checks below depend on that order.
  for (Type *Ty : {G.halfTy, G.floatTy}) {
    const fltSemantics &Sem = Ty->getFltSemantics();
    Inf(Ty, APFloat::getInf(Sem, false));
    Inf(Ty, APFloat::getInf(Sem, true));
    Inf(Ty, APFloat::getNaN(Sem));
    // The largest finite value is the direct neighbour of infinity, so a test with a limit one
    // step too low would fail here.
    Inf(Ty, APFloat::getLargest(Sem, false));
    Inf(Ty, APFloat::getLargest(Sem, true));
  }
  std::vector<Constant *> R = foldValues(G, *FI, Tests);
  ASSERT_EQ(R.size(), 10u);
  // W is 0 for half and 1 for float, so the index W * 5 + 2 is the NaN input of that width. NaN
  // must not count as infinite.
  for (unsigned W = 0; W < 2; ++W) {
    EXPECT_TRUE(isTrue(R[W * 5 + 0]));
    EXPECT_TRUE(isTrue(R[W * 5 + 1]));
    EXPECT_TRUE(isFalse(R[W * 5 + 2]));
    EXPECT_TRUE(isFalse(R[W * 5 + 3]));
    EXPECT_TRUE(isFalse(R[W * 5 + 4]));
  }
}

// Takes bool conversion, logical not, any and all in turn, with each step building on the bools of
// the first.
TEST_F(IRGenCompare, BoolConversionNotAnyAll) {
  LLVMIRGen &G = nativeGenerator();
  Function *F = openFunction(G, "bools", {G.i32Ty, G.floatTy});
  // The operand mixes an integer and a float under one signed flag, so the compare has to be
  // chosen from each value's own type.
  IROperand *B = G.emitConvertToBool(
      valuesOperand(G, {F->getArg(0), F->getArg(1)}, S));
  EXPECT_EQ(compareOf(B)->getPredicate(), CmpInst::ICMP_NE);
  // UNE is also true for a NaN, so a NaN converts to true.
  EXPECT_EQ(cast<CmpInst>(B->info->getComponent(1))->getPredicate(),
            CmpInst::FCMP_UNE);
  EXPECT_TRUE(B->flags & OperandBoolean);
  IROperand *Not = G.emitLogicalNot(B);
  EXPECT_EQ(cast<Instruction>(Not->info->getComponent(0))->getOpcode(),
            Instruction::Xor);

  size_t Before = shape(F->getEntryBlock()).size();
  IROperand *One = G.emitAnyAll(valuesOperand(G, {B->info->getComponent(0)}),
                                155);
  // With a single component there is nothing to join, so the same value comes back and the block
  // does not grow.
  EXPECT_EQ(One->info->getComponent(0), B->info->getComponent(0));
  EXPECT_EQ(shape(F->getEntryBlock()).size(), Before);
  // Code 155 is any and joins with "or"; 156 is all and joins with "and".
  IROperand *Any = G.emitAnyAll(B, 155);
  EXPECT_EQ(cast<Instruction>(Any->info->getComponent(0))->getOpcode(),
            Instruction::Or);
  IROperand *All = G.emitAnyAll(valuesOperand(G, {F->getArg(0), F->getArg(0),
                                                  F->getArg(0)}, S),
                                156);
  EXPECT_EQ(All->info->componentCount, 1);
  // The inputs were integers, yet the result is marked as a signed boolean, with the unsigned bit
  // clear.
  EXPECT_EQ(All->flags & (S | U | OperandBoolean), S | OperandBoolean);
  // Three components need two joins. No earlier step in this function emitted an "and", so the
  // total belongs to this call.
  EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::And), 2u);
  EXPECT_THROW(G.emitAnyAll(B, 157), vgpu::FatalError);
}

// Each recorded write adds its own test to a module-wide flag, found by its name from the IR
// contract.
TEST_F(IRGenCompare, RenderTarget0WriteTest) {
  LLVMIRGen &G = nativeGenerator();
  // The constructor adds the global to the module, which then owns it. It starts out false, so a
  // shader that records nothing reports false.
  auto *Flag = new GlobalVariable(*G.module, G.i1Ty, false,
                                  GlobalValue::InternalLinkage,
                                  ConstantInt::getFalse(*G.llvmContext),
                                  contract::RT0WriteTest);
  Function *F = openFunction(G, "rt0", {G.i16Ty, G.floatTy});
  G.recordRenderTarget0WriteTest(valuesOperand(G, {F->getArg(0)}, Half | S));
  G.recordRenderTarget0WriteTest(valuesOperand(G, {F->getArg(1)}));
  // Each write loads the flag, joins its test with "or" and stores it back, so a later write
  // cannot clear what an earlier one set. The half integer is sign-extended and the float
  // converted to an integer before the compare.
  EXPECT_EQ(shape(F->getEntryBlock()),
            (std::vector<std::string>{"sext", "icmp eq", "load", "or", "store",
                                      "fptoui", "icmp eq", "load", "or",
                                      "store"}));
  // Both stores have to go to the global, not to a copy in a local.
  for (const Instruction &I : F->getEntryBlock()) {
    if (auto *St = dyn_cast<StoreInst>(&I)) {
      EXPECT_EQ(St->getPointerOperand(), Flag);
    }
  }
  // Without the fragment set-up's global there is nothing to record into.
  LLVMIRGen &H = nativeGenerator("nort0");
  Function *FH = openFunction(H, "rt0", {H.floatTy});
  // The second generator's module has no such global, so the recorder must stop and not create one
  // itself.
  EXPECT_THROW(H.recordRenderTarget0WriteTest(valuesOperand(H, {FH->getArg(0)})),
               vgpu::FatalError);
}

// Puts one sample of each main form into a single module and compares the whole text, which also
// fixes the order of the emitted instructions.
TEST_F(IRGenCompare, GoldenModule) {
  LLVMIRGen &G = nativeGenerator("compare");
  Type *Vec3 = FixedVectorType::get(G.floatTy, 3);
  StructType *STy = StructType::get(*G.llvmContext, {Vec3, G.i32Ty});
  Function *F = openFunction(G, "compare",
                             {G.floatTy, G.floatTy, G.i32Ty, G.i32Ty, STy, STy,
                              G.halfTy});
  std::vector<Value *> Keep;
  // Keeps component 0 of each result, which is the entire answer for the forms that reduce to one
  // bool.
  auto Take = [&](IROperand *Op) { Keep.push_back(Op->info->getComponent(0)); };
  Value *X = F->getArg(0), *Y = F->getArg(1);
  // Code 41 in its unordered form on two components, while the next call takes 39 in its ordered
  // form, so the golden text holds both ways of treating NaN for !=.
  Take(G.emitComparison(valuesOperand(G, {X, Y}), valuesOperand(G, {Y, X}), 41,
                        false, false, false));
  Take(G.emitComparison(valuesOperand(G, {X}), valuesOperand(G, {Y}), 39, true,
                        false, false));
  Take(G.emitCompareOperator(42, valuesOperand(G, {F->getArg(2)}, U), nullptr,
                             valuesOperand(G, {F->getArg(3)}, U), nullptr));
  // The fields repeat the layout of STy, vec3 and then int, as the comparison pairs them by
  // position.
  TSlType *T = type(EbtStruct);
  auto *Fields = newPoolObject<TTypeList>();
  Fields->push_back({type(EbtFloat, 3), 0});
  Fields->push_back({type(EbtInt), 0});
  T->setStruct(Fields);
  Take(G.emitCompareOperator(38, valuesOperand(G, {F->getArg(4)}), T,
                             valuesOperand(G, {F->getArg(5)}), T));
  Take(G.emitIsInf(valuesOperand(G, {F->getArg(6)}, Half)));
  // Two NaN tests joined by any, so the module also shows one emitter's result used as the operand
  // of another.
  Take(G.emitAnyAll(G.emitIsNan(valuesOperand(G, {X, Y})), 155));
  // Runs after the last emitter and before the comparison, so its additions belong to the golden
  // text.
  keepValues(G, Keep, "out");
  expectGolden(*G.module, "operators-compare");
}

} // namespace vglc_test
