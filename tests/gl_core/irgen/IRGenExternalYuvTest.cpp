// Samples of external textures: converted outright without the control
// constant, behind the run-time "yuv_test" branches with it, left alone for
// other samplers; the conversion's numbers and its alpha of 1.0 (run on the
// host); the variables of the YUV named constants; the 16-bit boolean
// normalisation.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTextureTestSupport.h"
#include "JitHarness.h"

#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace vglc_test {

// Checks what happens to a texture sample when the sampler may be an external YUV one. A test
// gives the generator the matrix symbol and, if wanted, the control symbol, then hands a sampler
// and a sample to emitYuvSamplerTest. Having the matrices alone gives straight-line conversion,
// while adding the control gives branches that meet in a footer block, so both have to be set up
// before the call. The arithmetic of the conversion and of the boolean normalisation is compiled
// and run on the host, where results are compared as numbers and not as IR.
class IRGenExternalYuv : public IRGenTextureFixture {
protected:
  // The coefficient array of N matrices, as the code generator makes it.
  void giveMatrices(LLVMIRGen &G, uint32_t N = 2) {
    // The array bounds come from the parser's pool, so there is no delete here. The default of two
    // matrices lets a test look at element 1 as well as the first.
    TArraySizes *D = newPoolObject<TArraySizes>();
    D->assign(1, N);
    SymbolType T(StcMat4, 3, true, 6, N, 0, 0, nullptr, D, 1, 0, 0, 0, 0, 4, 0,
                 3);
    // The symbol is stored in the generator before its variable is created, and emitYuvSamplerTest
    // later works from this generator state.
    G.yuvMatrixSymbol = G.getNamedConstantSymbol(3, T);
    G.createYuvCoefficientVariable(G.yuvMatrixSymbol);
  }
  // Sets the symbol without creating the variable. Its presence alone makes the generator emit the
  // run-time test.
  void giveControl(LLVMIRGen &G) {
    SymbolType T(StcScalar, 3, false, 6, 1, 0, 0, nullptr, nullptr, 2, 0, 0, 0,
                 0, 4, 0, 3);
    G.yuvControlSymbol = G.getNamedConstantSymbol(4, T);
  }
  static std::vector<std::string> blockNames(Function &F) {
    std::vector<std::string> Out;
    for (BasicBlock &BB : F)
      Out.push_back(BB.getName().str());
    return Out;
  }
  // main with an open entry block.
  static Function *openMainBlock(LLVMIRGen &G) {
    // The entry block from openMain already ends in a terminator. It is removed so that the code
    // under test can add its own branch at the end.
    Function *F = openMain(G);
    F->getEntryBlock().getTerminator()->eraseFromParent();
    return F;
  }
  // Appends a return at the current insertion block, which after a run-time test is the footer and
  // no longer the entry.
  static void closeBlock(LLVMIRGen &G) {
    ReturnInst::Create(*G.llvmContext, G.insertBlock);
  }
  JitHarness Jit;
};

TEST_F(IRGenExternalYuv, OnlyExternalSamplersAreTested) {
  LLVMIRGen &G = familyGenerator(1);
  giveMatrices(G);
  giveControl(G);
  IROperand *Sample = floats(G, {0.1, 0.2, 0.3, 0.4});
  // The same operand pointer has to come back, so a sampler that is not external costs no
  // instruction, copy or block, even with both symbols present.
  EXPECT_EQ(G.emitYuvSamplerTest(resource(G, 65), Sample, 0), Sample);
  EXPECT_EQ(blockNames(*G.currentFunction), std::vector<std::string>{"entry"});
}

TEST_F(IRGenExternalYuv, WithoutTheControlEverySampleIsConverted) {
  LLVMIRGen &G = familyGenerator(1);
  giveMatrices(G);
  IROperand *Sample = floats(G, {0.1, 0.2, 0.3, 0.4});
  IROperand *R = G.emitYuvSamplerTest(resource(G, 68), Sample, 0);
  // A new operand shows that the conversion took place. The single block and the lack of a getbit
  // call show that it was unconditional.
  ASSERT_NE(R, Sample);
  EXPECT_EQ(blockNames(*G.currentFunction), std::vector<std::string>{"entry"});
  EXPECT_TRUE(callsTo(G, "llvm.vgpu.getbit").empty());
  // The converted colour has alpha 1.0.
  EXPECT_EQ(R->info->getComponent(3), G.oneF32);
  // The coefficients start as identities.
  auto *GV = G.module->getNamedGlobal("$YUVConversionMat4Array");
  ASSERT_TRUE(GV && GV->hasInitializer());
  // Element 1 is the second matrix, so this shows that the initialiser covers the whole array and
  // not just its first entry.
  Constant *M1 = GV->getInitializer()->getAggregateElement(1u);
  for (unsigned C = 0; C < 4; ++C)
    for (unsigned Row = 0; Row < 4; ++Row)
      EXPECT_EQ(fpValue(M1->getAggregateElement(C)->getAggregateElement(Row)),
                C == Row ? 1.0 : 0.0);
}

TEST_F(IRGenExternalYuv, RunTimeTestBranches) {
  // Runs the test once from an open block and once from a block that already ends in a return. In
  // the second case branches cannot be added to "entry", so a "yuv_test" block has to be started
  // first.
  for (bool Open : {true, false}) {
    SCOPED_TRACE(Open);
    LLVMIRGen &G = familyGenerator(1);
    Function *F = openMainBlock(G);
    if (!Open)
      closeBlock(G);
    giveMatrices(G);
    giveControl(G);
    // The sample is 16-bit, so the converted result must be Half as well, and so must the slot
    // that carries it from both branches to the footer.
    IROperand *Sample = floats(G, {0.1, 0.2, 0.3, 0.4}, true);
    IROperand *R =
        G.emitYuvSamplerTest(resource(G, 69), Sample, 0x20 /* 16-bit */);
    EXPECT_EQ(R->getPrecisionMode(), uint32_t(PrecisionMode::Half));
    // The result may be held as scalars, as a vector or through a cached vector, so each of these
    // forms is accepted.
    EXPECT_TRUE(R->info->getComponent(0)->getType()->isHalfTy() ||
                R->info->getComponent(0)->getType()->isVectorTy() ||
                R->info->cachedVector);
    // The footer is still open after the call, and the module cannot be verified until it has a
    // terminator.
    closeBlock(G);
    std::vector<std::string> Want = {"entry", "yuv_test_true", "yuv_test_false",
                                     "yuv_test_footer"};
    if (!Open)
      Want.insert(Want.begin() + 1, "yuv_test");
    EXPECT_EQ(blockNames(*F), Want);
    // One sample needs exactly one bit test. Its uniform.value metadata carries the integer 1.
    std::vector<CallInst *> Bits = callsTo(G, "llvm.vgpu.getbit.i32");
    ASSERT_EQ(Bits.size(), 1u);
    MDNode *U = Bits[0]->getMetadata("uniform.value");
    ASSERT_TRUE(U);
    EXPECT_EQ(intValue(mdconst::extract<ConstantInt>(U->getOperand(0))), 1);
    // The control word starts as all ones.
    auto *Control = G.module->getNamedGlobal("$YUVControlInt32");
    ASSERT_TRUE(Control && Control->hasInitializer());
    // With all bits set, the bit test yields 1 for any valid bit index until the control word is
    // changed.
    EXPECT_TRUE(Control->getInitializer()->isAllOnesValue());
    // The result slot is a <4 x half> at the start of the entry block.
    auto *Slot = dyn_cast<AllocaInst>(&F->getEntryBlock().front());
    ASSERT_TRUE(Slot);
    EXPECT_EQ(Slot->getAllocatedType(),
              FixedVectorType::get(G.halfTy, 4));
    if (Open)
      checkModule(*G.module, "IRGenExternalYuv", "run-time-test",
                  "CHECK: [[B:%.*]] = call i1 @llvm.vgpu.getbit.i32(i32 "
                  "{{%.*}}, i32 {{%.*}}){{.*}}, !uniform.value [[U:![0-9]+]]\n"
                  "CHECK: br i1 {{%.*}}, label %yuv_test_true, label "
                  "%yuv_test_false\n"
                  "CHECK: yuv_test_true:\n"
                  "CHECK: br label %yuv_test_footer\n"
                  "CHECK: yuv_test_false:\n"
                  "CHECK: br label %yuv_test_footer\n"
                  "CHECK: yuv_test_footer:\n"
                  "CHECK: [[U]] = !{i32 1}\n");
    else
      EXPECT_FALSE(verifyModule(*G.module, &errs()));
  }
}

TEST_F(IRGenExternalYuv, ConversionOnTheHost) {
  LLVMIRGen &G = familyGenerator(1);
  Function *F = openFunction(G, "convert",
                             {G.floatTy, G.floatTy, G.floatTy, G.floatTy});
  // Column c of the matrix is (c + 1, 10 (c + 1), 100 (c + 1), 7).
  auto *Col = FixedVectorType::get(G.floatTy, 4);
  auto *Mat = ArrayType::get(Col, 4);
  Constant *Cols[4];
  // Each column scales (1, 10, 100) by c + 1, so a mixed-up row or column gives a different
  // number. The last entry is 7 throughout, which makes it visible if row 3 were used for alpha.
  for (unsigned C = 0; C < 4; ++C)
    Cols[C] = ConstantVector::get(
        {ConstantFP::get(G.floatTy, C + 1.0), ConstantFP::get(G.floatTy, 10.0 * (C + 1)),
         ConstantFP::get(G.floatTy, 100.0 * (C + 1)), ConstantFP::get(G.floatTy, 7.0)});
  auto *GV = new GlobalVariable(*G.module, Mat, true, GlobalValue::ExternalLinkage,
                                ConstantArray::get(Mat, Cols), "m");
  // The operand is built by hand around the global. Its value is a pointer, which does not tell
  // what it points to, so the matrix type is given separately as storageType. Moving Info into
  // createOperand leaves it unusable afterwards.
  auto Info = G.makeInfo();
  Info->value = GV;
  Info->storageType = Mat;
  Info->componentCount = 1;
  IROperand *M = G.createOperand(std::move(Info), 0);
  IROperand *R = G.applyYuvConversion(arguments(G, F, 0, 4), M);
  JitKernel K = Jit.compile(*F, {R->info->getComponent(0), R->info->getComponent(1),
                                 R->info->getComponent(2), R->info->getComponent(3)});
  ASSERT_TRUE(K.valid());
  // The sum is 1 * 0.5 + 2 * 0.25 + 3 * 1 + 4 * 2 = 12, and rows 1 and 2 are 10 and 100 times
  // that.
  std::vector<double> Out = K.call({0.5, 0.25, 1.0, 2.0});
  // Row r of M x v: sum over c of M[c][r] v[c], with sum (c + 1) v[c] = 12.
  EXPECT_DOUBLE_EQ(Out[0], 12.0);
  EXPECT_DOUBLE_EQ(Out[1], 120.0);
  EXPECT_DOUBLE_EQ(Out[2], 1200.0);
  // Row 3 of the product would be 7 * (0.5 + 0.25 + 1 + 2) = 26.25. The conversion puts 1.0 there
  // instead.
  EXPECT_DOUBLE_EQ(Out[3], 1.0);
}

TEST_F(IRGenExternalYuv, SignedBooleansNormalise) {
  LLVMIRGen &G = familyGenerator(1);
  Function *F = openFunction(G, "facing", {G.i16Ty});
  IROperand *Facing = globalOperand(G, G.i16Ty, "facing.v", S | Half);
  // The argument is stored first because the normalisation works on the variable in place: it
  // returns the same operand, and the new value has to be loaded again afterwards.
  G.createStore(F->getArg(0), G.module->getNamedGlobal("facing.v"));
  EXPECT_EQ(G.normalizeSignedBool(Facing), Facing);
  Value *Out = G.createLoad(G.i16Ty, G.module->getNamedGlobal("facing.v"));
  JitKernel K = Jit.compile(*F, {Out});
  ASSERT_TRUE(K.valid());
  const int16_t In[] = {-1, 0, 1, -32768, 32767};
  // The sign decides: negative input gives 0, while zero and positive input give 1. Zero counts as
  // true here, unlike in a usual bool test, and the two extremes of the 16-bit range follow the
  // same rule.
  const uint64_t Want[] = {0, 1, 1, 0, 1};
  // Going through uint16_t first keeps the sign from spreading into the upper bits: -1 is passed
  // as 0xFFFF and not as 64 set bits.
  for (unsigned I = 0; I < 5; ++I)
    EXPECT_EQ(K.run({uint64_t(uint16_t(In[I]))})[0], Want[I]) << In[I];
}

TEST_F(IRGenExternalYuv, NamedConstantVariables) {
  LLVMIRGen &G = familyGenerator(1);
  Symbol *Flip = symbol("$DSYFlipPatchingFloat32", 1, StcScalar, 3, 6);
  // The created operand is stored in the symbol, and a second call returns it instead of making
  // another variable of the same name.
  IROperand *F = G.createNamedConstantVariable(Flip);
  EXPECT_EQ(Flip->operand, F);
  EXPECT_EQ(G.createNamedConstantVariable(Flip), F);
  Symbol *Z = symbol("zeros", 1, 8, 3, 6, 2);
  // The symbol gets a zero-filled variable whose width, 3, comes from the argument. Both
  // signedness flags are set on the operand at once, while the storage is plain i32.
  IROperand *V = G.createZeroVectorVariable(Z, 3, true, true);
  EXPECT_EQ(Z->operand, V);
  EXPECT_TRUE(V->flags & OperandSigned);
  EXPECT_TRUE(V->flags & OperandUnsigned);
  EXPECT_EQ(V->info->storageType, FixedVectorType::get(G.i32Ty, 3));
  // The flip factor starts at 1.0, which leaves a derivative unchanged when it is multiplied in.
  checkModule(*G.module, "IRGenExternalYuv", "named-constants",
              "CHECK: @\"$DSYFlipPatchingFloat32\" = {{.*}}float 1.000000e+00\n"
              "CHECK: @zeros = {{.*}}<3 x i32> zeroinitializer\n");
}

} // namespace vglc_test
