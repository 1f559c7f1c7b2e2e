// Members of the driver-filled block in the order of first use, the
// rotation matrix variable, the fragment values computed from hardware
// queries, the gl_Max constants, gl_WorkGroupSize with specialisation
// constants and the stage value slot.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"

#include "gl_core/irgen/NamedConstants.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace vglc_test {

namespace {
// A named constant's type: code, precision, block layout.
SymbolType constantType(uint16_t Code, uint32_t Precision = 3,
                        uint32_t Layout = LayoutStd140) {
  // Everything except code, precision and layout is fixed, so two types made here differ only in
  // what a test asks for. The mismatch tests below depend on that.
  return SymbolType(Code, Precision, false, 6, 1, 0, 0, nullptr, nullptr,
                    EbtFloat, 0, 0, Layout, MatrixColumnMajor, 4, 0, 0);
}
constexpr uint16_t StcVec4 = 3;
} // namespace

// Most tests open a function on a fresh generator, call one emitter and compare the resulting
// instruction sequence or constants. Built-in inputs are stood for by plain module globals, made
// by the helper below, so the emitters have something to load from.
class IRGenNamedConstants : public IRGenFixture {
protected:
  // A symbol whose operand reads the module global Name of type Ty.
  Symbol *globalSymbol(LLVMIRGen &G, const char *Name, Type *Ty,
                       Constant *Init) {
    // With an initializer the global is constant, which lets loads from it be folded to a value.
    // With null it is an external declaration whose loads stay in the code. The module owns the
    // global in both cases.
    auto *GV = new GlobalVariable(*G.module, Ty, Init != nullptr,
                                  GlobalValue::ExternalLinkage, Init, Name);
    Symbol *S = symbol(Name, 2, StcScalar, 3, 0, 2);
    auto Info = G.makeInfo();
    Info->value = GV;
    Info->storageType = Ty;
    Info->componentCount = 1;
    // The info is moved into the operand, so it must be filled in completely before this call.
    S->operand = G.createOperand(std::move(Info), CreatorSigned, S);
    return S;
  }
};

TEST_F(IRGenNamedConstants, MembersAreLaidOutInOrderOfFirstUse) {
  LLVMIRGen &G = generator(4);
  Symbol *F = G.getNamedConstantSymbol(32, constantType(StcScalar));
  EXPECT_EQ(F->blockOffset, 0);
  Symbol *V = G.getNamedConstantSymbol(51, constantType(StcVec4));
  ASSERT_EQ(constantType(StcVec4).getBaseAlignment(), 16u);
  // The scalar ends at byte 4 and the vector needs 16-byte alignment, so it starts at 16 and ends
  // at 32. That is 8 words, padding included.
  EXPECT_EQ(V->blockOffset, 16);
  EXPECT_EQ(Symbols.namedConstantWords, 8u);
  // Again: the same symbol, the block does not grow.
  EXPECT_EQ(G.getNamedConstantSymbol(32, constantType(StcScalar)), F);
  EXPECT_EQ(Symbols.namedConstantWords, 8u);

  Symbol *Block = F->parentBlock;
  ASSERT_NE(Block, nullptr);
  EXPECT_EQ(Block->name, "$NamedConstantUBO");
  EXPECT_EQ(Block->getKind(), 14u);
  // The block's array size is counted in words and follows namedConstantWords.
  EXPECT_EQ(Block->type.arraySize, 8u);
  EXPECT_EQ(V->parentBlock, Block);
  EXPECT_EQ(F->name, getNamedConstantName(32));
  EXPECT_EQ(V->name, "$VSFoveationParametersVec4");
  EXPECT_EQ(F->constantIndex, 32);
  // The list keeps the order of first use, and the repeated request for index 32 has added no
  // second entry.
  EXPECT_EQ(Symbols.getSymbolList(CategoryNamedConstant),
            (std::vector<Symbol *>{F, V}));
  EXPECT_NE(G.module->getNamedGlobal("$NamedConstantUBO"), nullptr);

  // A tight member after them is word aligned only.
  Symbol *T = G.getNamedConstantSymbol(
      10, constantType(StcScalar, 3, LayoutNone));
  // Byte 32 is the end of the 8 words used so far. Without a std140 layout the scalar goes
  // straight there and adds one word, making 9.
  EXPECT_EQ(T->blockOffset, 32);
  EXPECT_EQ(Symbols.namedConstantWords, 9u);
}

TEST_F(IRGenNamedConstants, RequestsThatEndTheCompile) {
  LLVMIRGen &G = generator(4);
  // The first request fixes the type for index 5. The requests that follow each change one
  // property of it and must be refused, since the member already has its place in the block.
  G.getNamedConstantSymbol(5, constantType(StcVec2));
  // Another type code or precision for a known index.
  EXPECT_THROW(G.getNamedConstantSymbol(5, constantType(StcVec4)),
               vgpu::FatalError);
  EXPECT_THROW(G.getNamedConstantSymbol(5, constantType(StcVec2, 2)),
               vgpu::FatalError);
  // An index without a name.
  EXPECT_THROW(G.getNamedConstantSymbol(NumNamedConstants,
                                        constantType(StcScalar)),
               vgpu::FatalError);
}

TEST_F(IRGenNamedConstants, RotationMatrixVariable) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "rot");
  Symbol *S = G.getNamedConstantSymbol(0, constantType(StcMat2));
  IROperand *M = G.createMat2Variable(S, true);
  GlobalVariable *GV = G.module->getNamedGlobal("$FragCoordRotMat2");
  ASSERT_NE(GV, nullptr);
  ASSERT_TRUE(GV->hasInitializer());
  auto *Init = dyn_cast<ConstantArray>(GV->getInitializer());
  ASSERT_NE(Init, nullptr);
  // The outer index is the column, the inner one the row. The default matrix keeps x and flips the
  // sign of y.
  const double Want[2][2] = {{1.0, 0.0}, {0.0, -1.0}};
  for (unsigned C = 0; C < 2; ++C)
    for (unsigned R = 0; R < 2; ++R)
      EXPECT_EQ(fpValue(Init->getOperand(C)->getAggregateElement(R)),
                Want[C][R]);
  // Read through the null pointer of the constant's named address space.
  EXPECT_EQ(S->operand->info->value->getType()->getPointerAddressSpace(),
            GV->getAddressSpace());
  EXPECT_TRUE(S->operand->flags & OperandHeldByValue);

  EXPECT_TRUE(M->flags & OperandHeldByValue);
  // A matrix held by value has no single LLVM value. Its four scalars are reached through
  // getComponent, with index column * 2 + row.
  EXPECT_EQ(M->info->value, nullptr);
  EXPECT_EQ(M->info->vectorSize, 2u);
  EXPECT_EQ(M->info->arraySize, 2u);
  EXPECT_EQ(M->info->componentCount, 4);
  // Row 1 of each column is negated; row 0 is read as it is.
  for (unsigned C = 0; C < 2; ++C) {
    EXPECT_FALSE(isa<UnaryOperator>(M->info->getComponent(C * 2)));
    auto *Neg = dyn_cast<UnaryOperator>(M->info->getComponent(C * 2 + 1));
    ASSERT_NE(Neg, nullptr);
    EXPECT_EQ(Neg->getOpcode(), Instruction::FNeg);
  }
  // Exactly two negations in the block: row 1 of each column, at component indices 1 and 3, and no
  // others.
  EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::FNeg), 2u);

  // With the flag off the same matrix is read as it is, so component 1 is no longer a negation.
  IROperand *Plain = G.createMat2Variable(S, false);
  EXPECT_FALSE(isa<UnaryOperator>(Plain->info->getComponent(1)));
  expectBitcodeRoundTrip(*G.module);
}

TEST_F(IRGenNamedConstants, SamplePositionRotatesAndCentres) {
  for (bool Sixteen : {false, true}) {
    SCOPED_TRACE(Sixteen ? "16-bit" : "32-bit");
    LLVMIRGen &G = generator(4);
    Function *F = openFunction(G, "pos");
    // emitSamplePosition takes the sample index from this member, so it has to be set before the
    // call. The symbol is 16 bits wide, which is why a sign extension follows the load.
    G.sampleIndexSymbol = globalSymbol(G, "gl_SampleID", G.i16Ty, nullptr);
    IROperand *P = G.emitSamplePosition(Sixteen);
    std::vector<std::string> Shape = shape(F->getEntryBlock());
    EXPECT_EQ(Shape[0], "load");
    EXPECT_EQ(Shape[1], "sext");
    EXPECT_EQ(Shape[2], "llvm.vgpu.rgetpos");
    std::vector<std::string> Calls = calls(F);
    // Two multiply-adds are expected, whichever precision the result has.
    EXPECT_EQ(std::count(Calls.begin(), Calls.end(), "llvm.vgpu.mad.f32"), 2);
    // The half position is widened for the float matrix.
    EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::FPExt), 2u);
    // The centring additions, then (16-bit) the narrowing, then the group.
    std::vector<std::string> Tail(Shape.end() - (Sixteen ? 5 : 3),
                                  Shape.end());
    // The last three instructions are two additions and the grouping call. In 16-bit mode two
    // truncations come between them, making five, because the arithmetic is done in 32 bits and
    // narrowed only at the end.
    std::vector<std::string> Want = {"fadd", "fadd"};
    if (Sixteen)
      Want.insert(Want.end(), {"fptrunc", "fptrunc"});
    Want.push_back(Sixteen ? "llvm.vgpu.fcreate.map2.v2f16.f16"
                           : "llvm.vgpu.fcreate.map2.v2f32.f32");
    EXPECT_EQ(Tail, Want);
    EXPECT_EQ(P->getPrecisionMode(), Sixteen ? Half : 0u);
    EXPECT_EQ(P->info->componentCount, 2);
    // The grouping call's result is kept as the cached vector, next to the two separate
    // components.
    EXPECT_NE(P->info->cachedVector, nullptr);
    EXPECT_NE(G.module->getNamedGlobal("$FragCoordRotMat2"), nullptr);
    expectBitcodeRoundTrip(*G.module);
  }
  // No sample index symbol has been set on this generator, so the request ends the compile.
  LLVMIRGen &G = generator(4);
  openFunction(G, "none");
  EXPECT_THROW(G.emitSamplePosition(false), vgpu::FatalError);
}

TEST_F(IRGenNamedConstants, HelperInvocationTestsTheSampleBit) {
  struct Row {
    int32_t Index;
    uint32_t Mask;
    bool Helper;
  };
  // The invocation is a helper when the mask bit for its sample is clear. For index 2, 1 << 2 = 4
  // and 0xB & 4 = 0, so it is one; bit 0 and bit 3 of 0xB are set, so those are not. The rows with
  // index 31 cover the sign bit.
  const Row Rows[] = {{2, 0xB, true}, {0, 0xB, false}, {3, 0xB, false},
                      {31, 0x7FFFFFFF, true}, {31, 0x80000000, false}};
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Index);
    LLVMIRGen &G = generator(4);
    Function *F = openFunction(G, "helper");
    auto *MaskTy = ArrayType::get(G.i32Ty, 1);
    // Both globals get initializers here so that the whole chain of instructions can be folded to
    // a constant and compared with the expected answer.
    Symbol *Index = globalSymbol(G, "gl_SampleID", G.i16Ty,
                                 ConstantInt::get(G.i16Ty, R.Index));
    Symbol *Mask = globalSymbol(
        G, "gl_SampleMaskIn", MaskTy,
        ConstantArray::get(MaskTy, {ConstantInt::get(G.i32Ty, R.Mask)}));
    IROperand *H = G.emitHelperInvocation(Index, Mask, true);
    EXPECT_TRUE(H->flags & OperandSigned);
    EXPECT_EQ(H->getPrecisionMode(), Half);
    // The index is extended to 32 bits before the shift; a shift in 16 bits could not reach mask
    // bits 16 to 31.
    EXPECT_EQ(shape(F->getEntryBlock()),
              (std::vector<std::string>{"load", "getelementptr", "load",
                                        "sext", "shl", "and", "icmp eq"}));
    std::vector<Constant *> V = foldValues(G, *F, {H->info->getComponent(0)});
    ASSERT_EQ(V.size(), 1u);
    EXPECT_TRUE(R.Helper ? isTrue(V[0]) : isFalse(V[0]));
  }
  // The sample index must come from a load.
  LLVMIRGen &G = generator(4);
  openFunction(G, "constant");
  // This operand holds a constant directly instead of reading a variable. The mask is well formed,
  // so the index is what makes the call fail.
  Symbol *Index = symbol("idx", 2, StcScalar);
  Index->operand = valuesOperand(G, {ConstantInt::get(G.i32Ty, 1)});
  Symbol *Mask = globalSymbol(G, "m", ArrayType::get(G.i32Ty, 1), nullptr);
  EXPECT_THROW(G.emitHelperInvocation(Index, Mask, false), vgpu::FatalError);
}

TEST_F(IRGenNamedConstants, RGetInfoComponentThree) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "info");
  // With null the code goes before the block's existing terminator; with an instruction it goes
  // directly before that instruction.
  IROperand *A = G.emitRGetInfoComponent(nullptr);
  Instruction *Ret = F->getEntryBlock().getTerminator();
  auto *Last = cast<Instruction>(A->info->getComponent(0));
  IROperand *B = G.emitRGetInfoComponent(Last);
  // The second query was inserted before the first one's extract. The order is therefore first
  // query, second query, second extract, first extract.
  EXPECT_EQ(shape(F->getEntryBlock()),
            (std::vector<std::string>{"llvm.vgpu.rgetinfo", "llvm.vgpu.rgetinfo",
                                      "extractelement", "extractelement"}));
  for (IROperand *Op : {A, B}) {
    auto *E = cast<ExtractElementInst>(Op->info->getComponent(0));
    EXPECT_EQ(cast<ConstantInt>(E->getIndexOperand())->getZExtValue(), 3u);
    EXPECT_TRUE(E->getType()->isIntegerTy(16));
    EXPECT_EQ(Op->getPrecisionMode(), Half);
    EXPECT_TRUE(Op->flags & OperandSigned);
  }
  // The terminator is still the same instruction, so nothing was appended behind it.
  EXPECT_EQ(Ret, F->getEntryBlock().getTerminator());
  Function *Decl = G.module->getFunction("llvm.vgpu.rgetinfo");
  ASSERT_NE(Decl, nullptr);
  // The declaration must carry the attributes from the intrinsic table. A function declared by
  // name alone would lack them, and optimisation passes would have to treat its calls more
  // conservatively.
  EXPECT_EQ(Decl->getAttributes(),
            vgpu::Intrinsic::getAttributes(G.module->getContext(),
                                           vgpu::Intrinsic::vgpu_rgetinfo));
  expectBitcodeRoundTrip(*G.module);
}

TEST_F(IRGenNamedConstants, BuiltInConstantsFromTheContextLimits) {
  LLVMIRGen &G = generator(4);
  vglc::Context &C = *ctx();
  struct Row {
    unsigned Code;
    int32_t Want;
  };
  // Expected values come from the context's own getters, so the table holds for whatever limits
  // the context reports. Codes 103 and 164 have no constant in this table and give 0 instead of an
  // error.
  const Row Rows[] = {
      {105, C.getMaxVertexAttribs()},
      {111, C.getMaxFragmentTextureImageUnits()},
      {114, C.getMaxDualSourceDrawBuffersEXT()},
      {115, C.getMinProgramTexelOffset()},
      {129, C.getMaxAtomicCounterBindings()},
      {132, C.getMaxComputeUniformComponents()},
      {149, C.getMaxGeometryAtomicCounterBuffers()},
      {163, C.getMaxTessGenLevel()},
      {103, 0},
      {164, 0},
  };
  for (const Row &R : Rows) {
    for (bool Sixteen : {false, true}) {
      SCOPED_TRACE(std::to_string(R.Code) + (Sixteen ? " i16" : " i32"));
      IROperand *Op = G.emitBuiltInConstant(R.Code, Sixteen);
      auto *V = dyn_cast<ConstantInt>(Op->info->getComponent(0));
      ASSERT_NE(V, nullptr);
      EXPECT_EQ(V->getBitWidth(), Sixteen ? 16u : 32u);
      // In 16 bits the limit is truncated and then read back signed. A limit of 70000, for
      // example, would come back as 70000 - 65536 = 4464.
      EXPECT_EQ(V->getSExtValue(), Sixteen ? int16_t(R.Want) : R.Want);
      EXPECT_EQ(Op->info->componentCount, 1);
      EXPECT_TRUE(Op->flags & OperandSigned);
    }
  }
  // At least one limit has to be negative, or the signed comparison above would prove nothing
  // about sign. A value of -8 zero-extended from 16 bits would read as 65528.
  ASSERT_LT(C.getMinProgramTexelOffset(), 0);

  // gl_MaxSamples is 16-bit whatever is asked.
  IROperand *Samples = G.emitBuiltInConstant(104, false);
  auto *S = cast<ConstantInt>(Samples->info->getComponent(0));
  EXPECT_EQ(S->getBitWidth(), 16u);
  EXPECT_EQ(S->getSExtValue(), C.getMaxSamples());
  EXPECT_EQ(Samples->getPrecisionMode(), Half);

  // The work-group limits have three components.
  uint32_t Count[3], Size[3];
  C.getMaxComputeWorkGroupCount(Count);
  C.getMaxComputeWorkGroupSize(Size);
  IROperand *WC = G.emitBuiltInConstant(130, false);
  IROperand *WS = G.emitBuiltInConstant(131, true);
  ASSERT_EQ(WC->info->componentCount, 3);
  ASSERT_EQ(WS->info->componentCount, 3);
  for (unsigned I = 0; I < 3; ++I) {
    EXPECT_EQ(cast<ConstantInt>(WC->info->getComponent(I))->getZExtValue(),
              Count[I]);
    // The value is read back zero-extended here, so the expected size is cut to an unsigned 16-bit
    // number; a signed cast would differ from 32768 upwards.
    EXPECT_EQ(cast<ConstantInt>(WS->info->getComponent(I))->getZExtValue(),
              uint16_t(Size[I]));
  }
}

TEST_F(IRGenNamedConstants, WorkGroupSizeWithASpecialisedDimension) {
  LLVMIRGen &G = generator(5);
  Function *F = openFunction(G, "cs");
  G.computeRecord->localSize[0] = 8;
  G.computeRecord->localSize[1] = 4;
  G.computeRecord->localSize[2] = 2;
  // Only the second dimension gets a specialisation id. The other two must stay plain constants,
  // so a single call is expected below.
  G.computeRecord->localSizeSpecIds[1] = 7;
  EXPECT_EQ(G.module->getNamedMetadata("vtarn_has_spec_const"), nullptr);
  IROperand *W = G.emitWorkGroupSize(false);
  // The generator keeps the operand it has just built in workGroupSizeOperand.
  EXPECT_EQ(G.workGroupSizeOperand, W);
  EXPECT_TRUE(G.localSizeUsesSpecConstants);
  EXPECT_TRUE(W->flags & OperandUnsigned);
  EXPECT_EQ(W->getPrecisionMode(), 0u);
  EXPECT_EQ(calls(F), (std::vector<std::string>{
                          "llvm.vgpu.get.special.const.int.i32.i32"}));
  auto *Call = cast<CallInst>(W->info->getComponent(1));
  // The call's first argument is the specialisation id. The second is the size from the layout, 4,
  // which serves as the default.
  EXPECT_EQ(cast<ConstantInt>(Call->getArgOperand(0))->getZExtValue(), 7u);
  EXPECT_EQ(cast<ConstantInt>(Call->getArgOperand(1))->getZExtValue(), 4u);
  EXPECT_TRUE(Call->doesNotThrow());
  EXPECT_EQ(cast<ConstantInt>(W->info->getComponent(0))->getZExtValue(), 8u);
  EXPECT_EQ(cast<ConstantInt>(W->info->getComponent(2))->getZExtValue(), 2u);
  NamedMDNode *Marker = G.module->getNamedMetadata("vtarn_has_spec_const");
  ASSERT_NE(Marker, nullptr);
  // The marker is an empty node, so its presence alone carries the information.
  EXPECT_EQ(Marker->getNumOperands(), 0u);
  expectBitcodeRoundTrip(*G.module);

  // Literal sizes in 16 bits: constants only, no marker.
  LLVMIRGen &L = generator(5);
  Function *FL = openFunction(L, "literal");
  L.computeRecord->localSize[0] = 64;
  IROperand *WL = L.emitWorkGroupSize(true);
  // Without specialisation ids no instruction at all is needed, and neither the flag nor the
  // marker may be set.
  EXPECT_TRUE(calls(FL).empty());
  EXPECT_FALSE(L.localSizeUsesSpecConstants);
  EXPECT_EQ(L.module->getNamedMetadata("vtarn_has_spec_const"), nullptr);
  EXPECT_TRUE(WL->info->getComponent(0)->getType()->isIntegerTy(16));
  EXPECT_EQ(WL->getPrecisionMode(), Half);

  // Outside a compute shader there is no local size.
  LLVMIRGen &V = generator(0);
  openFunction(V, "vs");
  EXPECT_THROW(V.emitWorkGroupSize(false), vgpu::FatalError);
}

TEST_F(IRGenNamedConstants, FloatSpecialisationConstantBeforeAnInstruction) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "spec");
  Instruction *Ret = F->getEntryBlock().getTerminator();
  // The name's two f16 suffixes are the result type and the type of the default value, both taken
  // from the half constant passed in.
  CallInst *C = G.createSpecialConstantCall(
      3, vgpu::Intrinsic::vgpu_get_special_const_float,
      ConstantFP::get(G.halfTy, 0.5), Ret);
  EXPECT_EQ(C->getNextNode(), Ret);
  EXPECT_EQ(C->getCalledFunction()->getName(),
            "llvm.vgpu.get.special.const.float.f16.f16");
  EXPECT_TRUE(C->getType()->isHalfTy());
  // The marker is set on this path too, so it does not depend on emitWorkGroupSize having run.
  EXPECT_NE(G.module->getNamedMetadata("vtarn_has_spec_const"), nullptr);
  expectBitcodeRoundTrip(*G.module);
}

TEST_F(IRGenNamedConstants, StageValueSetsItsUsageBit) {
  LLVMIRGen &G = generator(0);
  // Bit 3 is set beforehand to show that recordStageValue adds bit 13 to the word and does not
  // overwrite it.
  G.dxMetaInfo[vgpu::contract::DXMetaInfoUsageWord] = 1u << 3;
  G.recordStageValue(0x1234);
  EXPECT_EQ(G.dxMetaInfo[vgpu::contract::DXMetaInfoUsageWord],
            (1u << 3) | (1u << 13));
  // The value must land in exactly one word. The usage word itself is 0x2008 by now, so it cannot
  // be counted by mistake.
  EXPECT_EQ(std::count(std::begin(G.dxMetaInfo), std::end(G.dxMetaInfo),
                       0x1234u),
            1);
}

TEST_F(IRGenNamedConstants, GoldenModule) {
  LLVMIRGen &G = generator(4, nullptr, false, true, "builtins-constants");
  openFunction(G, "fragment");
  auto *MaskTy = ArrayType::get(G.i32Ty, 1);
  // Set before emitSamplePosition, which throws without it. The helper invocation below reads the
  // same symbol.
  G.sampleIndexSymbol = globalSymbol(G, "gl_SampleID", G.i16Ty, nullptr);
  Symbol *Mask = globalSymbol(G, "gl_SampleMaskIn", MaskTy, nullptr);
  std::vector<Value *> Out = components(G.emitSamplePosition(true));
  Out.push_back(
      G.emitHelperInvocation(G.sampleIndexSymbol, Mask, false)->info->getComponent(0));
  Out.push_back(G.emitRGetInfoComponent(nullptr)->info->getComponent(0));
  Out.push_back(G.emitBuiltInConstant(104, false)->info->getComponent(0));
  keepValues(G, Out, "fragment");

  LLVMIRGen &C = generator(5, nullptr, false, true, "builtins-constants-cs");
  openFunction(C, "compute");
  C.computeRecord->localSize[0] = 16;
  C.computeRecord->localSize[1] = 8;
  C.computeRecord->localSize[2] = 1;
  // The second dimension is specialised with id 3 and default 8 while 16 and 1 stay literal, so
  // the golden text covers both forms in one vector.
  C.computeRecord->localSizeSpecIds[1] = 3;
  keepValues(C, components(C.emitWorkGroupSize(false)), "compute");
  // The compute stage has a module of its own.
  expectGolden(*G.module, "builtins-constants");
  expectGolden(*C.module, "builtins-constants-cs");
}

} // namespace vglc_test
