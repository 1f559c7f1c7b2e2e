// Matrix-vector, vector-matrix and matrix-matrix products as multiply-add
// chains with their combine groups and precision choice, the YUV matrices,
// transpose, determinant, outerProduct, matrixCompMult, matrix times
// scalar and the inverses; one module of them against its golden file.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"

#include "gl_core/irgen/YuvMatrices.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Operator.h"

#include <cstring>
#include <set>

using namespace llvm;

namespace vglc_test {

// Emits matrix code through LLVMIRGen from plain function parameters, then walks the resulting
// operands and the entry block to check which instruction sits where and which parameter feeds it.
// Parameters keep their order, so an index such as Column * 4 + Row names one matrix element.
// Tests that check arithmetic rather than shape use constant matrices and fold the results to
// numbers. Operands whose shapes do not fit are expected to throw vgpu::FatalError. The last test
// compares a whole module with its golden file.
class IRGenMatrix : public IRGenFixture {
protected:
  // A function of Rows*Cols matrix parameters followed by VecN vector ones.
  Function *matrixFunction(LLVMIRGen &G, const std::string &Name,
                           unsigned Count, Type *Ty) {
    // Count is the total over all operands and every parameter gets the same type, so a mat4 and a
    // vec4 need 20. Tests that mix half and float call openFunction with their own type list
    // instead.
    return openFunction(G, Name, std::vector<Type *>(Count, Ty));
  }
  static IROperand *matrix(LLVMIRGen &G, const std::vector<Value *> &Vs,
                           unsigned Rows, unsigned Cols, uint32_t Flags = 0) {
    // Vs is column-major: the element at column C and row R is Vs[C * Rows + R]. With 3 rows and 2
    // columns, Vs[4] is row 1 of column 1. Flags carries the precision or signedness, which is not
    // derived from the values here.
    return matrixOperand(G, Vs, Rows, Cols, Flags);
  }
  static std::vector<Value *> constants(Type *Ty, std::vector<double> Xs) {
    std::vector<Value *> Out;
    for (double X : Xs)
      Out.push_back(ConstantFP::get(Ty, X));
    return Out;
  }
  // Calls of F in order.
  static std::vector<CallInst *> callsOf(Function *F) {
    std::vector<CallInst *> Out;
    for (Instruction &I : F->getEntryBlock())
      if (auto *C = dyn_cast<CallInst>(&I))
        Out.push_back(C);
    return Out;
  }
  // The combine group of V, and its member count.
  static MDNode *group(LLVMIRGen &, Value *V, unsigned *Count = nullptr) {
    // A parameter or constant is not an instruction and gives null, as does an instruction without
    // a group. Two nulls compare equal, so a test that only compares groups does not prove that
    // one exists; check one of them against null where that matters. Count is left untouched on
    // the null paths.
    auto *I = dyn_cast<Instruction>(V);
    vgpu::contract::CombineMember M;
    if (!I || !vgpu::contract::getCombineGroup(*I, M))
      return nullptr;
    if (Count)
      *Count = M.Count;
    return M.Group;
  }
  static bool hasMadFlags(const CallInst *C) {
    // Reassociation has to stay off: the tests pin the order of each multiply-add chain, and that
    // flag would let later passes regroup it.
    FastMathFlags F = C->getFastMathFlags();
    return F.noNaNs() && F.noInfs() && F.noSignedZeros() && !F.allowReassoc();
  }
};

TEST_F(IRGenMatrix, Mat4TimesVec4StartsFromTheLastColumn) {
  LLVMIRGen &G = generator(4);
  Function *F = matrixFunction(G, "mv", 20, G.floatTy);
  IROperand *M = matrix(G, args(F, 0, 16), 4, 4);
  IROperand *V = valuesOperand(G, args(F, 16, 4));
  IROperand *R = G.emitMatrixTimesVector(M, V);
  // Four rounds of four rows: the first round has nothing to add to and is plain multiplies, the
  // other three are multiply-adds, which gives 4 + 12 instructions.
  std::vector<std::string> Want(4, "fmul");
  Want.insert(Want.end(), 12, "llvm.vgpu.mad.f32");
  EXPECT_EQ(shape(F->getEntryBlock()), Want);

  std::vector<Instruction *> Is;
  // With the terminator left out, instruction Round * 4 + Row is the one for that row in that
  // round. The index arithmetic below relies on the rounds being emitted one after another with
  // nothing between them.
  for (Instruction &I : F->getEntryBlock())
    if (!I.isTerminator())
      Is.push_back(&I);
  // Products of column 3 with v[3], then rounds over columns 2, 1, 0 that
  // add to the previous round.
  for (unsigned Row = 0; Row < 4; ++Row) {
    // Parameters 12 to 15 are column 3 and parameter 19 is the last vector component, 16 + 3.
    EXPECT_EQ(Is[Row]->getOperand(0), F->getArg(12 + Row));
    EXPECT_EQ(Is[Row]->getOperand(1), F->getArg(19));
  }
  std::set<MDNode *> Groups;
  for (unsigned Round = 0; Round < 4; ++Round) {
    unsigned Count = 0;
    // The first instruction of a round stands for its group; the inner loop then holds the other
    // rows to the same node. Collecting the nodes in a set proves at the end that no two rounds
    // share one.
    MDNode *N = group(G, Is[Round * 4], &Count);
    ASSERT_NE(N, nullptr) << Round;
    EXPECT_EQ(Count, 4u);
    Groups.insert(N);
    for (unsigned Row = 0; Row < 4; ++Row) {
      Instruction *I = Is[Round * 4 + Row];
      EXPECT_EQ(group(G, I), N);
      if (Round == 0)
        continue;
      auto *C = cast<CallInst>(I);
      // Rounds run from the last column to the first, so round 1 reads column 2. For row 0 that is
      // parameter 2 * 4 + 0 = 8, multiplied by parameter 16 + 2 = 18.
      unsigned Column = 3 - Round;
      EXPECT_EQ(C->getArgOperand(0), F->getArg(Column * 4 + Row));
      EXPECT_EQ(C->getArgOperand(1), F->getArg(16 + Column));
      // The addend is the same row of the previous round, which makes four independent chains, one
      // for each result component.
      EXPECT_EQ(C->getArgOperand(2), Is[(Round - 1) * 4 + Row]);
      EXPECT_TRUE(hasMadFlags(C));
    }
  }
  EXPECT_EQ(Groups.size(), 4u);
  EXPECT_EQ(R->info->componentCount, 4);
  EXPECT_EQ(R->getPrecisionMode(), 0u);
  EXPECT_EQ(R->flags & (OperandSigned | OperandUnsigned | OperandHeldByValue),
            0u);
  // The result is the last round, instructions 12 to 15, with no extra move or conversion after
  // it.
  for (unsigned Row = 0; Row < 4; ++Row)
    EXPECT_EQ(R->info->getComponent(Row), Is[12 + Row]);
  expectBitcodeRoundTrip(*G.module);
}

TEST_F(IRGenMatrix, Vec3TimesThreeRowTwoColumnMatrix) {
  LLVMIRGen &G = generator(4);
  // Six parameters for the matrix and three for the vector. The vector length has to match the
  // three rows, and the result has one component for each of the two columns.
  Function *F = matrixFunction(G, "vm", 9, G.floatTy);
  IROperand *M = matrix(G, args(F, 0, 6), 3, 2);
  IROperand *V = valuesOperand(G, args(F, 6, 3));
  IROperand *R = G.emitVectorTimesMatrix(V, M);
  ASSERT_EQ(R->info->componentCount, 2);
  for (unsigned J = 0; J < 2; ++J) {
    SCOPED_TRACE(J);
    // mad(v0, M[j][0], mad(v1, M[j][1], v2 * M[j][2]))
    auto *Outer = cast<CallInst>(R->info->getComponent(J));
    // The vector component is the first factor here, whereas matrix times vector puts the matrix
    // element first. Each result component is a dot product with one column, nested so that the
    // last row is multiplied first.
    EXPECT_EQ(Outer->getArgOperand(0), F->getArg(6));
    EXPECT_EQ(Outer->getArgOperand(1), F->getArg(J * 3));
    auto *Inner = cast<CallInst>(Outer->getArgOperand(2));
    EXPECT_EQ(Inner->getArgOperand(0), F->getArg(7));
    EXPECT_EQ(Inner->getArgOperand(1), F->getArg(J * 3 + 1));
    auto *Mul = cast<BinaryOperator>(Inner->getArgOperand(2));
    EXPECT_EQ(Mul->getOpcode(), Instruction::FMul);
    EXPECT_EQ(Mul->getOperand(0), F->getArg(8));
    EXPECT_EQ(Mul->getOperand(1), F->getArg(J * 3 + 2));
    EXPECT_TRUE(hasMadFlags(Outer));
    EXPECT_TRUE(hasMadFlags(Inner));
  }
  // The chains of both columns advance together, so their final multiply-adds belong to one group
  // even though they read different matrix columns.
  EXPECT_EQ(group(G, R->info->getComponent(0)),
            group(G, R->info->getComponent(1)));

  // A vector of the wrong length ends the compile.
  EXPECT_THROW(G.emitVectorTimesMatrix(valuesOperand(G, args(F, 6, 2)), M),
               vgpu::FatalError);
  // This matrix has two columns, so a vector of three components does not fit on its right; the
  // check above fails on the three rows instead.
  EXPECT_THROW(G.emitMatrixTimesVector(M, valuesOperand(G, args(F, 6, 3))),
               vgpu::FatalError);
}

TEST_F(IRGenMatrix, ProductPrecisionFollowsTheRelaxedSide) {
  // One row for each mix of precisions. When the sides differ, a relaxed 32-bit side is truncated
  // to half; without the relaxed flag the 16-bit side is widened to float. Casts is the number of
  // components on the converted side: 4 for the 2x2 matrix, 2 for the vector.
  struct Row {
    const char *Name;
    uint32_t MatrixFlags, VectorFlags;
    const char *Mad;
    Instruction::CastOps Cast; // the conversion made, or 0
    unsigned Casts;
    uint32_t Mode;
  };
  const uint32_t Relaxed = OperandRelaxed;
  const Row Rows[] = {
      {"both16", Half, Half, "llvm.vgpu.mad.f16", Instruction::CastOps(0), 0,
       Half},
      {"mat16vec32relaxed", Half, Relaxed, "llvm.vgpu.mad.f16",
       Instruction::FPTrunc, 2, Half},
      {"mat16vec32", Half, 0, "llvm.vgpu.mad.f32", Instruction::FPExt, 4, 0},
      {"mat32relaxedvec16", Relaxed, Half, "llvm.vgpu.mad.f16",
       Instruction::FPTrunc, 4, Half},
      {"mat32vec16", 0, Half, "llvm.vgpu.mad.f32", Instruction::FPExt, 2, 0},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Name);
    LLVMIRGen &G = generator(4);
    // The parameter type has to agree with the Half flag given to the operand below, as the flag
    // and the value type are set separately.
    Type *MT = (R.MatrixFlags & Half) ? G.halfTy : G.floatTy;
    Type *VT = (R.VectorFlags & Half) ? G.halfTy : G.floatTy;
    std::vector<Type *> Params(4, MT);
    Params.push_back(VT);
    Params.push_back(VT);
    Function *F = openFunction(G, R.Name, Params);
    IROperand *M = matrix(G, args(F, 0, 4), 2, 2, R.MatrixFlags);
    IROperand *V = valuesOperand(G, args(F, 4, 2), R.VectorFlags);
    IROperand *P = G.emitMatrixTimesVector(M, V);
    // The last call is the final multiply-add of the chain, so its suffix shows the type the
    // arithmetic was done in.
    EXPECT_EQ(callsOf(F).back()->getCalledFunction()->getName(), R.Mad);
    EXPECT_EQ(P->getPrecisionMode(), R.Mode);
    if (R.Casts) {
      EXPECT_EQ(countOpcode(F->getEntryBlock(), R.Cast), R.Casts);
    }
    // Adding up both directions catches a cast the other way, which the check on R.Cast alone
    // would miss. For equal precisions the sum has to be zero.
    EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::FPExt) +
                  countOpcode(F->getEntryBlock(), Instruction::FPTrunc),
              R.Casts);
  }
}

TEST_F(IRGenMatrix, IntegerProductsUseTheIntegerMultiplyAdd) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "int", std::vector<Type *>(6, G.i32Ty));
  // The signed and unsigned matrices wrap the same four parameters. Only the S or U flag differs,
  // so the choice of intrinsic must come from the operand flags, since LLVM's i32 has no sign.
  IROperand *SM = matrix(G, args(F, 0, 4), 2, 2, S);
  G.emitMatrixTimesVector(SM, valuesOperand(G, args(F, 4, 2), S));
  IROperand *UM = matrix(G, args(F, 0, 4), 2, 2, U);
  G.emitMatrixTimesVector(UM, valuesOperand(G, args(F, 4, 2), U));
  std::vector<CallInst *> Calls = callsOf(F);
  // Each 2x2 product makes two multiplies and two multiply-adds, so calls 0 and 1 are the signed
  // product and calls 2 and 3 the unsigned one.
  ASSERT_EQ(Calls.size(), 4u);
  EXPECT_EQ(Calls[0]->getCalledFunction()->getName(), "llvm.vgpu.imad.i32");
  EXPECT_EQ(Calls[2]->getCalledFunction()->getName(), "llvm.vgpu.umad.i32");
  for (CallInst *C : Calls)
    EXPECT_FALSE(isa<FPMathOperator>(C));
  EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::Mul), 4u);
  expectBitcodeRoundTrip(*G.module);
}

TEST_F(IRGenMatrix, YuvMatrixPerStandardAndDirection) {
  // The float nearest each decimal, checked by bits at the exact values and
  // at the rounded ones.
  struct Bits {
    // Indices into YuvConversionMatrices in order: standard, direction, column, row. Column 3
    // holds the offsets.
    unsigned S, D, C, R;
    uint32_t Want;
  };
  const Bits Table[] = {
      {1, 1, 2, 0, 0x3FB38000}, // 1.40234375
      {1, 1, 3, 0, 0xBF34B4B5}, // -0.7058824
      {0, 0, 0, 0, 0x3E840011}, // 0.257813
      {2, 1, 3, 2, 0xBF91613D}, // -1.13578
      {2, 0, 2, 1, 0x3EE00000}, // 0.4375
  };
  for (const Bits &B : Table) {
    uint32_t Got;
    // Copying the four bytes compares the stored bit pattern itself, so an entry that is off by
    // one unit in the last place fails.
    std::memcpy(&Got, &YuvConversionMatrices[B.S][B.D][B.C][B.R], 4);
    EXPECT_EQ(Got, B.Want) << B.S << B.D << B.C << B.R;
  }

  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "yuv", {G.floatTy, G.floatTy, G.floatTy});
  Symbol *Full = symbol("itu_601_full_range", 1, StcScalar, 3,
                        YuvStandardItu601FullRange, 127);
  Symbol *Bt709 = symbol("itu_709", 1, StcScalar, 3, YuvStandardItu709, 127);
  // Wraps a symbol in an operand whose value is a dummy zero; the standard travels in the symbol's
  // type. A null symbol stands for an operand that names no standard.
  auto Standard = [&](Symbol *Sym) {
    IROperand *Op = valuesOperand(G, {G.zeroI32});
    Op->symbol = Sym;
    return Op;
  };
  IROperand *Colour = valuesOperand(G, args(F, 0, 3));
  IROperand *Rgb = G.emitYuvConversion(Colour, Standard(Full), 555);
  // R = Y * 1 + U * 0 + V * 1.40234375 - 0.7058824: the offset column is
  // the first product, then the channels from V down to Y.
  auto *R = cast<CallInst>(Rgb->info->getComponent(0));
  // The outermost multiply-add handles the first channel, with the matrix constant as operand 0
  // and the colour as operand 1, the same order as in any matrix times vector.
  EXPECT_EQ(R->getArgOperand(1), F->getArg(0));
  EXPECT_EQ(fpValue(cast<Constant>(R->getArgOperand(0))), 1.0);
  // Two addends in from the outside: the first step reaches the multiply-add of U, the second that
  // of V.
  auto *V = cast<CallInst>(cast<CallInst>(R->getArgOperand(2))->getArgOperand(2));
  EXPECT_EQ(V->getArgOperand(1), F->getArg(2));
  EXPECT_EQ(fpValue(cast<Constant>(V->getArgOperand(0))), 1.40234375);
  auto *Offset = cast<BinaryOperator>(V->getArgOperand(2));
  // The expected value is a float literal widened to double. A double literal would keep digits
  // that the stored float does not have and compare unequal.
  EXPECT_EQ(fpValue(cast<Constant>(Offset->getOperand(0))),
            double(-0.7058824f));
  EXPECT_EQ(fpValue(cast<Constant>(Offset->getOperand(1))), 1.0);
  EXPECT_EQ(Rgb->info->componentCount, 3);

  // One matrix operand per standard and direction, made on first use.
  EXPECT_NE(G.yuvMatrices[1][1], nullptr);
  // Selector 555 filled direction 1 of the full-range standard. The repeated conversion has to
  // return to the same operand, and direction 0 of that standard must stay empty.
  IROperand *Cached = G.yuvMatrices[1][1];
  G.emitYuvConversion(Colour, Standard(Full), 555);
  EXPECT_EQ(G.yuvMatrices[1][1], Cached);
  EXPECT_EQ(G.yuvMatrices[1][0], nullptr);
  G.emitYuvConversion(Colour, Standard(Bt709), 556);
  // The operand without a symbol must not create a matrix of its own; the count of two below, one
  // full-range and one 709 matrix, depends on that.
  G.emitYuvConversion(Colour, Standard(nullptr), 556);
  EXPECT_NE(G.yuvMatrices[2][0], nullptr);
  unsigned Made = 0;
  for (auto &Row : G.yuvMatrices)
    for (IROperand *M : Row)
      Made += M != nullptr;
  EXPECT_EQ(Made, 2u);
  // Called directly after the count, so it cannot disturb it. The matrix has three rows and four
  // columns, and component 3 * 3 + 1 = 10 is row 1 of the offset column.
  IROperand *M = G.createYuvMatrix(false, YuvStandardItu601);
  EXPECT_EQ(M->info->vectorSize, 3u);
  EXPECT_EQ(M->info->arraySize, 4u);
  EXPECT_EQ(M->getPrecisionMode(), 0u);
  EXPECT_EQ(fpValue(cast<Constant>(M->info->getComponent(3 * 3 + 1))),
            double(0.501953f));
}

TEST_F(IRGenMatrix, HalfColourIsConvertedInFloat) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "yuvh", {G.halfTy, G.halfTy, G.halfTy});
  IROperand *Out =
      G.emitYuvConversion(valuesOperand(G, args(F, 0, 3), Half), nullptr, 556);
  // Three extensions bring the colour to float before the chain and three truncations bring the
  // result back to half. Doing it the other way, with the matrix rounded to half, would show no
  // casts and an f16 multiply-add.
  EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::FPExt), 3u);
  EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::FPTrunc), 3u);
  EXPECT_EQ(callsOf(F).front()->getCalledFunction()->getName(),
            "llvm.vgpu.mad.f32");
  EXPECT_EQ(Out->getPrecisionMode(), Half);
  EXPECT_TRUE(Out->info->getComponent(2)->getType()->isHalfTy());
}

TEST_F(IRGenMatrix, TransposeAndOuterProductShapes) {
  LLVMIRGen &G = generator(4);
  Function *F = matrixFunction(G, "tr", 6, G.floatTy);
  // The values are float but the operand is flagged Half. Transposing only moves components, so
  // the flag has to reach the result without a conversion being made.
  IROperand *M = matrix(G, args(F, 0, 6), 3, 2, Half);
  IROperand *T = G.emitTranspose(M);
  EXPECT_EQ(T->info->vectorSize, 2u);
  EXPECT_EQ(T->info->arraySize, 3u);
  EXPECT_EQ(T->getPrecisionMode(), Half);
  EXPECT_TRUE(T->flags & OperandHeldByValue);
  // Column i of the result is row i of the input.
  for (unsigned I = 0; I < 3; ++I)
    for (unsigned J = 0; J < 2; ++J)
      EXPECT_EQ(T->info->getComponent(I * 2 + J), F->getArg(J * 3 + I));

  IROperand *O = G.emitOuterProduct(valuesOperand(G, args(F, 0, 3)),
                                    valuesOperand(G, args(F, 3, 2)));
  EXPECT_EQ(O->info->vectorSize, 3u);
  EXPECT_EQ(O->info->arraySize, 2u);
  for (unsigned J = 0; J < 2; ++J) {
    MDNode *N = group(G, O->info->getComponent(J * 3));
    ASSERT_NE(N, nullptr);
    for (unsigned I = 0; I < 3; ++I) {
      auto *Mul = cast<BinaryOperator>(O->info->getComponent(J * 3 + I));
      EXPECT_EQ(Mul->getOperand(0), F->getArg(I));
      EXPECT_EQ(Mul->getOperand(1), F->getArg(3 + J));
      EXPECT_EQ(group(G, Mul), N);
    }
  }
  // Combine groups follow the columns: components 0 to 2 share one node and components 3 to 5
  // another.
  EXPECT_NE(group(G, O->info->getComponent(0)),
            group(G, O->info->getComponent(3)));
}

TEST_F(IRGenMatrix, DeterminantsFoldToTheirValue) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "det");
  std::vector<double> M2 = {3, 1, 4, 2};              // 3*2 - 1*4
  // Columns (2 0 1), (1 3 2), (1 1 2). Expanding along the first column gives 2 * (3 * 2 - 1 * 2)
  // - 0 + 1 * (1 * 1 - 1 * 3) = 8 - 2 = 6.
  std::vector<double> M3 = {2, 0, 1, 1, 3, 2, 1, 1, 2}; // 6
  std::vector<double> M4 = {1, 2, 0, 1, 0, 1, 3, 0, 2, 0, 1, 1, 1, 1, 0, 2};
  Value *D2 = G.emitDeterminant(matrix(G, constants(G.floatTy, M2), 2, 2))
                  ->info->getComponent(0);
  Value *D3 = G.emitDeterminant(matrix(G, constants(G.floatTy, M3), 3, 3))
                  ->info->getComponent(0);
  Value *D4 = G.emitDeterminant(matrix(G, constants(G.floatTy, M4), 4, 4))
                  ->info->getComponent(0);
  Value *I4 = G.emitDeterminant(
                   matrix(G,
                          constants(G.floatTy, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                                                1, 0, 0, 0, 0, 1}),
                          4, 4))
                  ->info->getComponent(0);
  // Small whole numbers keep each product and sum exact, so the folded results can be compared
  // without a tolerance.
  std::vector<Constant *> V = foldValues(G, *F, {D2, D3, D4, I4});
  ASSERT_EQ(V.size(), 4u);
  EXPECT_EQ(fpValue(V[0]), 2.0);
  EXPECT_EQ(fpValue(V[1]), 6.0);
  // Column-major: rows (1 0 2 1) (2 1 0 1) (0 3 1 0) (1 0 1 2).
  EXPECT_EQ(fpValue(V[2]), 16.0);
  EXPECT_EQ(fpValue(V[3]), 1.0);
}

TEST_F(IRGenMatrix, DeterminantPrecisionAndShapes) {
  LLVMIRGen &G = generator(4);
  Function *H = matrixFunction(G, "deth", 9, G.halfTy);
  IROperand *D = G.emitDeterminant(matrix(G, args(H, 0, 9), 3, 3, Half));
  EXPECT_EQ(D->getPrecisionMode(), Half);
  EXPECT_EQ(D->info->componentCount, 1);
  EXPECT_TRUE(D->info->getComponent(0)->getType()->isHalfTy());
  Function *F = matrixFunction(G, "detf", 9, G.floatTy);
  IROperand *DF = G.emitDeterminant(matrix(G, args(F, 0, 9), 3, 3));
  EXPECT_EQ(DF->getPrecisionMode(), 0u);
  // Three minors of two multiplies and a subtraction, each followed by the multiply with its
  // element, then one subtraction and one addition to join them: 3 * 4 + 2 = 14 instructions. No
  // multiply-add is formed here.
  EXPECT_EQ(shape(F->getEntryBlock()),
            (std::vector<std::string>{"fmul", "fmul", "fsub", "fmul", "fmul",
                                      "fmul", "fsub", "fmul", "fmul", "fmul",
                                      "fsub", "fmul", "fsub", "fadd"}));
  EXPECT_THROW(G.emitDeterminant(matrix(G, args(F, 0, 6), 3, 2)),
               vgpu::FatalError);
  // A 1x1 matrix is square but still rejected, so being square is not the only condition.
  EXPECT_THROW(G.emitDeterminant(matrix(G, args(F, 0, 1), 1, 1)),
               vgpu::FatalError);
}

TEST_F(IRGenMatrix, CompMultAndScalarProducts) {
  LLVMIRGen &G = generator(4);
  Function *F = matrixFunction(G, "cm", 5, G.floatTy);
  IROperand *A = matrix(G, args(F, 0, 4), 2, 2);
  // B takes its values in reverse from parameter 4 down to 1, so A and B differ and operand 0
  // identifies the left factor.
  IROperand *B = matrix(G, {F->getArg(4), F->getArg(3), F->getArg(2),
                            F->getArg(1)},
                        2, 2);
  IROperand *C = G.emitMatrixCompMult(A, B);
  for (unsigned I = 0; I < 4; ++I) {
    auto *Mul = cast<BinaryOperator>(C->info->getComponent(I));
    EXPECT_EQ(Mul->getOperand(0), F->getArg(I));
  }
  EXPECT_EQ(group(G, C->info->getComponent(0)),
            group(G, C->info->getComponent(1)));
  // One group for each column: components 0 and 1 are column 0, component 2 begins column 1.
  EXPECT_NE(group(G, C->info->getComponent(0)),
            group(G, C->info->getComponent(2)));
  // A 4x1 matrix also has four components, so this must fail on the shape and not on the component
  // count.
  EXPECT_THROW(G.emitMatrixCompMult(A, matrix(G, args(F, 0, 4), 4, 1)),
               vgpu::FatalError);

  // scalar * matrix and matrix * scalar: the same code.
  Function *L = matrixFunction(G, "ms", 5, G.floatTy);
  IROperand *ML = matrix(G, args(L, 0, 4), 2, 2);
  IROperand *SL = valuesOperand(G, {L->getArg(4)});
  IROperand *P = G.emitMatrixTimesScalar(ML, SL);
  // The scalar comes first here, yet each multiply must still have the matrix element as operand 0
  // and the scalar as operand 1.
  IROperand *Q = G.emitMatrixTimesScalar(SL, ML);
  EXPECT_EQ(shape(L->getEntryBlock()),
            std::vector<std::string>(8, "fmul"));
  for (unsigned I = 0; I < 4; ++I) {
    auto *X = cast<BinaryOperator>(P->info->getComponent(I));
    auto *Y = cast<BinaryOperator>(Q->info->getComponent(I));
    EXPECT_EQ(X->getOperand(0), Y->getOperand(0));
    EXPECT_EQ(X->getOperand(1), L->getArg(4));
    EXPECT_EQ(Y->getOperand(1), L->getArg(4));
  }
  EXPECT_TRUE(P->flags & OperandHeldByValue);
  EXPECT_EQ(P->info->vectorSize, 2u);

  // A mediump matrix times a highp scalar that is not relaxed: float.
  Function *W = openFunction(G, "mixed", {G.halfTy, G.halfTy, G.halfTy,
                                          G.halfTy, G.floatTy});
  IROperand *R = G.emitMatrixTimesScalar(matrix(G, args(W, 0, 4), 2, 2, Half),
                                         valuesOperand(G, {W->getArg(4)}));
  EXPECT_EQ(R->getPrecisionMode(), 0u);
  EXPECT_TRUE(R->info->getComponent(0)->getType()->isFloatTy());
  // The four matrix elements are widened and the scalar is used as it is, in line with the
  // precision rule for matrix times vector.
  EXPECT_EQ(countOpcode(W->getEntryBlock(), Instruction::FPExt), 4u);
}

TEST_F(IRGenMatrix, Mat4TimesMat4ColumnByColumn) {
  LLVMIRGen &G = generator(4);
  Function *F = matrixFunction(G, "mm", 32, G.floatTy);
  IROperand *A = matrix(G, args(F, 0, 16), 4, 4);
  IROperand *B = matrix(G, args(F, 16, 16), 4, 4);
  IROperand *P = G.emitMatrixTimesMatrix(A, B);
  // One column of the product has the same 16 instructions as a mat4 times a vec4; the whole
  // product is four such runs, 64 instructions in all.
  std::vector<std::string> Column(4, "fmul");
  Column.insert(Column.end(), 12, "llvm.vgpu.mad.f32");
  std::vector<std::string> Want;
  for (int J = 0; J < 4; ++J)
    Want.insert(Want.end(), Column.begin(), Column.end());
  EXPECT_EQ(shape(F->getEntryBlock()), Want);
  std::set<MDNode *> Groups;
  std::vector<Instruction *> Is;
  for (Instruction &I : F->getEntryBlock())
    if (!I.isTerminator())
      Is.push_back(&I);
  // Each run of four instructions is one round of one column. Four columns of four rounds give 16
  // groups, and the set's size shows that none is reused across columns.
  for (unsigned G4 = 0; G4 < 16; ++G4) {
    MDNode *N = group(G, Is[G4 * 4]);
    ASSERT_NE(N, nullptr);
    for (unsigned I = 1; I < 4; ++I)
      EXPECT_EQ(group(G, Is[G4 * 4 + I]), N);
    Groups.insert(N);
  }
  EXPECT_EQ(Groups.size(), 16u);
  // Column 1 starts from A's column 3 times B[1][3].
  EXPECT_EQ(Is[16]->getOperand(0), F->getArg(12));
  // Column 1 begins at instruction 16. B starts at parameter 16, so row 3 of its column 1 is
  // parameter 23.
  EXPECT_EQ(Is[16]->getOperand(1), F->getArg(16 + 4 + 3));
  EXPECT_EQ(P->info->vectorSize, 4u);
  EXPECT_EQ(P->info->arraySize, 4u);

  // Shapes: 2x3 times 3x4 is 2x4; a mismatch ends the compile.
  IROperand *Q = G.emitMatrixTimesMatrix(matrix(G, args(F, 0, 6), 2, 3),
                                         matrix(G, args(F, 6, 12), 3, 4));
  EXPECT_EQ(Q->info->vectorSize, 2u);
  EXPECT_EQ(Q->info->arraySize, 4u);
  EXPECT_THROW(G.emitMatrixTimesMatrix(matrix(G, args(F, 0, 6), 2, 3),
                                       matrix(G, args(F, 6, 8), 2, 4)),
               vgpu::FatalError);

  // Different precisions: the 16-bit side is widened, the result is 32-bit.
  Function *H = openFunction(G, "mmh", {G.halfTy, G.floatTy});
  IROperand *Mixed = G.emitMatrixTimesMatrix(
      matrix(G, std::vector<Value *>(4, H->getArg(0)), 2, 2, Half),
      matrix(G, std::vector<Value *>(4, H->getArg(1)), 2, 2));
  EXPECT_EQ(Mixed->getPrecisionMode(), 0u);
  // Four extensions for a product of two columns: the half matrix is widened once before the
  // columns are emitted. Converting it again for each column would give eight.
  EXPECT_EQ(countOpcode(H->getEntryBlock(), Instruction::FPExt), 4u);
  EXPECT_EQ(callsOf(H).front()->getCalledFunction()->getName(),
            "llvm.vgpu.mad.f32");
}

TEST_F(IRGenMatrix, InversesOfEachSize) {
  LLVMIRGen &G = generator(4);
  Function *F2 = matrixFunction(G, "inv2", 4, G.floatTy);
  IROperand *I2 = G.emitMatrixInverse2(matrix(G, args(F2, 0, 4), 2, 2));
  std::vector<std::string> Calls;
  for (CallInst *C : callsOf(F2))
    Calls.push_back(C->getCalledFunction()->getName().str());
  // One reciprocal of the determinant and two sign changes, for the two off-diagonal elements that
  // a 2x2 inverse negates.
  EXPECT_EQ(Calls, (std::vector<std::string>{"llvm.vgpu.rcp.f32",
                                             "llvm.vgpu.absneg.f32",
                                             "llvm.vgpu.absneg.f32"}));
  for (CallInst *C : callsOf(F2))
    if (C->arg_size() == 2) {
      EXPECT_EQ(cast<ConstantInt>(C->getArgOperand(1))->getZExtValue(), 1u);
    }
  EXPECT_TRUE(I2->flags & OperandHeldByValue);
  EXPECT_EQ(I2->info->componentCount, 4);

  // A mediump mat3 is inverted in half and stays 16-bit.
  Function *F3 = matrixFunction(G, "inv3", 9, G.halfTy);
  IROperand *I3 = G.emitMatrixInverse3(matrix(G, args(F3, 0, 9), 3, 3, Half));
  // The reciprocal is the only call, so the 3x3 inverse gets its signs without absneg and makes no
  // multiply-add.
  EXPECT_EQ(callsOf(F3).size(), 1u);
  EXPECT_EQ(callsOf(F3)[0]->getCalledFunction()->getName(),
            "llvm.vgpu.rcp.f16");
  EXPECT_EQ(I3->getPrecisionMode(), Half);
  EXPECT_EQ(I3->info->vectorSize, 3u);
  for (unsigned I = 0; I < 9; ++I)
    EXPECT_TRUE(I3->info->getComponent(I)->getType()->isHalfTy());
  EXPECT_EQ(countOpcode(F3->getEntryBlock(), Instruction::FPExt), 0u);

  // 4x4: one reciprocal, refined once.
  Function *F4 = matrixFunction(G, "inv4", 16, G.floatTy);
  IROperand *I4 = G.emitMatrixInverse4(matrix(G, args(F4, 0, 16), 4, 4));
  ASSERT_EQ(callsOf(F4).size(), 1u);
  CallInst *Rcp = callsOf(F4)[0];
  EXPECT_EQ(Rcp->getCalledFunction()->getName(), "llvm.vgpu.rcp.f32");
  // r + (r - d*r*r) feeds every component.
  auto *Refined = cast<BinaryOperator>(
      cast<BinaryOperator>(I4->info->getComponent(0))->getOperand(1));
  EXPECT_EQ(Refined->getOpcode(), Instruction::FAdd);
  EXPECT_EQ(Refined->getOperand(0), Rcp);
  EXPECT_EQ(I4->info->componentCount, 16);
  expectBitcodeRoundTrip(*G.module);

  using Inverse = IROperand *(LLVMIRGen::*)(IROperand *);
  // A 3x2 matrix has the wrong shape for all three sizes. These calls come after the round trip,
  // so the module is checked before any emission is cut short.
  for (Inverse Emit : {&LLVMIRGen::emitMatrixInverse2,
                     &LLVMIRGen::emitMatrixInverse3,
                     &LLVMIRGen::emitMatrixInverse4})
    EXPECT_THROW((G.*Emit)(matrix(G, args(F4, 0, 6), 3, 2)),
                 vgpu::FatalError);
}

TEST_F(IRGenMatrix, InverseOfTheIdentityAndOfDeterminantTwo) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "inverses");
  std::vector<Value *> Kept;
  auto Identity = [&](unsigned N) {
    // The diagonal sits at I * N + I, which is the same place in row-major and column-major order.
    std::vector<double> Xs(N * N, 0.0);
    for (unsigned I = 0; I < N; ++I)
      Xs[I * N + I] = 1.0;
    return matrix(G, constants(G.floatTy, Xs), N, N);
  };
  for (IROperand *Inv : {G.emitMatrixInverse2(Identity(2)),
                         G.emitMatrixInverse3(Identity(3)),
                         G.emitMatrixInverse4(Identity(4))})
    for (int I = 0; I < Inv->info->componentCount; ++I)
      Kept.push_back(Inv->info->getComponent(unsigned(I)));
  // det [[2 1] [0 1]] = 2: every component is scaled by 0.5.
  IROperand *Two = G.emitMatrixInverse2(
      matrix(G, constants(G.floatTy, {2, 0, 1, 1}), 2, 2));
  for (unsigned I = 0; I < 4; ++I)
    Kept.push_back(Two->info->getComponent(I));
  // All results are folded in one go and read back by position: 4, 9 and 16 components of the
  // identities, then the four of the last inverse.
  std::vector<Constant *> V = foldValues(G, *F, Kept);
  ASSERT_EQ(V.size(), 4u + 9u + 16u + 4u);
  unsigned K = 0;
  for (unsigned N : {2u, 3u, 4u})
    for (unsigned C = 0; C < N; ++C)
      for (unsigned R = 0; R < N; ++R, ++K)
        EXPECT_EQ(fpValue(V[K]), C == R ? 1.0 : 0.0) << N << C << R;
  // Swapping the diagonal and negating the rest gives rows (1 -1) and (0 2); times 0.5 and read by
  // columns that is 0.5, 0, -0.5, 1. K is 29 at this point.
  const double Want[] = {0.5, 0.0, -0.5, 1.0};
  for (unsigned I = 0; I < 4; ++I)
    EXPECT_EQ(fpValue(V[K + I]), Want[I]) << I;
}

TEST_F(IRGenMatrix, GoldenModule) {
  LLVMIRGen &G = generator(4, nullptr, false, true, "builtins-matrix");
  Function *F = matrixFunction(G, "products", 16 + 4, G.floatTy);
  IROperand *M = matrix(G, args(F, 0, 16), 4, 4);
  IROperand *V = valuesOperand(G, args(F, 16, 4));
  std::vector<Value *> Out;
  // Collects every component of a result so that keepValues receives all 41 of them: 4 + 4 + 16 +
  // 1 + 16.
  auto Keep = [&](IROperand *Op) {
    for (int I = 0; I < Op->info->componentCount; ++I)
      Out.push_back(Op->info->getComponent(unsigned(I)));
  };
  Keep(G.emitMatrixTimesVector(M, V));
  Keep(G.emitVectorTimesMatrix(V, M));
  Keep(G.emitMatrixTimesMatrix(M, M));
  Keep(G.emitDeterminant(M));
  Keep(G.emitMatrixInverse4(M));
  keepValues(G, Out, "products");

  Function *H = matrixFunction(G, "half_inverse", 9 + 3, G.halfTy);
  // A separate list for the second function, since an LLVM instruction may not use values that
  // belong to another function.
  std::vector<Value *> HOut;
  IROperand *I3 = G.emitMatrixInverse3(matrix(G, args(H, 0, 9), 3, 3, Half));
  for (unsigned I = 0; I < 9; ++I)
    HOut.push_back(I3->info->getComponent(I));
  // The colour is parameters 9 to 11, after the matrix. A null standard operand is passed, so the
  // golden text also covers the default standard.
  IROperand *Rgb =
      G.emitYuvConversion(valuesOperand(G, args(H, 9, 3), Half), nullptr, 555);
  for (unsigned I = 0; I < 3; ++I)
    HOut.push_back(Rgb->info->getComponent(I));
  keepValues(G, HOut, "half_inverse");
  expectGolden(*G.module, "builtins-matrix");
}

} // namespace vglc_test
