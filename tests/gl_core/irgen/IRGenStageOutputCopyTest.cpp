// Transform-feedback copies of gl_Position and gl_PointSize, arrays of
// arrays from flat or nested element lists, texel component gathering,
// the "invariant" tag and the last-use marker.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"

#include "gl_core/irgen/SymbolManager.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace vglc_test {

// Calls single generator helpers directly, without an entry prologue, and checks the symbols,
// values and IR they leave behind. Each test opens a function first, so that the helpers have a
// block to insert into. Results come back through returned symbols and calls, through a value info
// that the helper fills, or as changes to the generator and symbol manager, such as the slot
// counter and the shader flags. Several checks therefore depend on the order of the calls before
// them.
class IRGenStageOutputCopy : public IRGenFixture {};

TEST_F(IRGenStageOutputCopy, CopiesTakeConsecutiveSlots) {
  LLVMIRGen &G = generator(0);
  openMain(G);
  // A non-zero start makes the slots visible in the location words: the first copy takes 3, the
  // second 4, and the counter ends at 5.
  Symbols.outputSlotCounter = 3;
  ::SymbolType Vec4(3, 3, false, 81, 1, 0, 0, nullptr, nullptr, 1, 0, 0, 0, 0,
                    4, 0, 3);
  ::SymbolType Scalar(0, 3, false, 83, 1, 0, 0, nullptr, nullptr, 1, 0, 0, 0, 0,
                      4, 0, 3);
  // The last argument picks the copy: true gives the one of gl_Position, false the one of
  // gl_PointSize. The type is passed by reference and its qualifier is rewritten, so Vec4 no
  // longer holds 81 afterwards.
  Symbol *P = G.createStageOutputSymbol(Vec4, &Symbols, true);
  Symbol *S = G.createStageOutputSymbol(Scalar, &Symbols, false);
  EXPECT_EQ(Vec4.qualifier, 5u); // now a plain varying output
  EXPECT_EQ(P->name, "gl_Position$TF");
  EXPECT_EQ(S->name, "gl_PointSize$TF");
  EXPECT_EQ(P->getKind(), 3u);
  EXPECT_EQ(S->getKind(), 4u);
  EXPECT_EQ(Symbols.outputSlotCounter, 5u);
  // The slot sits from bit 2 up, below a 5 in the top four bits: slot 3 gives 0x5000000C and slot
  // 4 gives 0x50000010.
  EXPECT_EQ(P->locationWord, 5u << 28 | 3u << 2);
  EXPECT_EQ(S->locationWord, 5u << 28 | 4u << 2);
  EXPECT_EQ(P->getLocation(), 0xFFFFu); // no explicit location
  EXPECT_FALSE(P->flags & Symbol::FlagExplicitLocation);
  EXPECT_EQ(P->word6 & 0xFFFF, 1u);
  EXPECT_TRUE(P->word1 & Symbol::Word1PositionTF);
  EXPECT_TRUE(S->word1 & Symbol::Word1PointSizeTF);
  EXPECT_EQ(P->storageClass, 3u);
  // Comparing the masked flags with the whole mask requires both bits; a plain truth test would
  // pass with either one.
  EXPECT_EQ(P->flags & ((1u << 14) | (1u << 24)), (1u << 14) | (1u << 24));
  ASSERT_TRUE(P->operand);
  EXPECT_FALSE(P->operand->flags & OperandWordStorage);
  EXPECT_EQ(Symbols.getSymbolList(CategoryOutput).size(), 2u);
  checkModule(*G.module, "IRGenStageOutputCopy", "tf-copies",
              "CHECK: @\"gl_Position$TF\" = {{.*}}<4 x float>\n"
              "CHECK: @\"gl_PointSize$TF\" = {{.*}}float\n");
}

TEST_F(IRGenStageOutputCopy, ArraysOfArraysFromFlatAndNestedElements) {
  LLVMIRGen &G = generator(4);
  openMain(G);
  ::SymbolType Float(0, 3, false, 0, 1, 0, 0, nullptr, nullptr, 1, 0, 0, 0, 0,
                     4, 0, 3);
  // float[2][3] from six floats: element (i0, i1) from operand i0 * 3 + i1.
  std::vector<IROperand *> Flat;
  // Each constant equals its position in the list, so a stored value names its source: element (1,
  // 2) must receive 1 * 3 + 2 = 5.
  for (int I = 0; I < 6; ++I)
    Flat.push_back(valuesOperand(G, {ConstantFP::get(G.floatTy, I)}));
  IRValueInfoPtr A;
  G.createArrayOfArraysValue(A, Float, {2, 3}, Flat, 0);
  // The dimensions are listed outermost first, so {2, 3} is two arrays of three floats and the
  // type is built from the inside out.
  auto *T = ArrayType::get(ArrayType::get(G.floatTy, 3), 2);
  EXPECT_EQ(A->storageType, T);
  auto *Stack = cast<AllocaInst>(A->value);
  // The stack slot belongs in the entry block, where LLVM treats a fixed-size alloca as part of
  // the static frame.
  EXPECT_EQ(Stack->getParent(), &G.currentFunction->getEntryBlock());
  // From two float[3] variables: element (i0, i1) from (0, i1) of i0.
  std::vector<IROperand *> Rows;
  auto *Row = ArrayType::get(G.floatTy, 3);
  for (int R = 0; R < 2; ++R) {
    // The rows live in memory rather than as component values, so each element needs an address in
    // its row and a load before it can be stored.
    auto *GV = new GlobalVariable(*G.module, Row, false,
                                  GlobalValue::ExternalLinkage, nullptr,
                                  "row" + std::to_string(R));
    auto Info = G.makeInfo();
    Info->value = GV;
    Info->storageType = Row;
    Info->componentCount = 1;
    Rows.push_back(G.createOperand(std::move(Info), 0));
  }
  IRValueInfoPtr B;
  // Two operands now supply six elements: i0 picks the operand and i1 the position in it, so
  // element (1, 2) is read from row1 at index 2.
  G.createArrayOfArraysValue(B, Float, {2, 3}, Rows, 0);
  checkModule(*G.module, "IRGenStageOutputCopy", "array-of-arrays",
              "CHECK-COUNT-2: alloca [2 x [3 x float]]\n"
              "CHECK: [[E:%.*]] = getelementptr [2 x [3 x float]], ptr %{{.*}}, "
              "i32 0, i32 1, i32 2\n"
              "CHECK-NEXT: store float 5.000000e+00, ptr [[E]]\n"
              "CHECK: [[S:%.*]] = getelementptr [3 x float], ptr @row1, i32 0, "
              "i32 2\n"
              "CHECK-NEXT: [[D:%.*]] = getelementptr [2 x [3 x float]], ptr %{{.*}}, "
              "i32 0, i32 1, i32 2\n"
              "CHECK-NEXT: [[V:%.*]] = load float, ptr [[S]]\n"
              "CHECK-NEXT: store float [[V]], ptr [[D]]\n");
}

TEST_F(IRGenStageOutputCopy, TexelComponentsAtOneWidth) {
  LLVMIRGen &G = generator(4);
  // Function arguments are not constants, so conversions stay visible as instructions instead of
  // folding away.
  Function *F = openFunction(G, "t", {G.floatTy, G.i16Ty});
  IROperand *One = valuesOperand(G, {F->getArg(0)});
  IROperand *Vec2 = valuesOperand(G, {F->getArg(0), F->getArg(0)});
  IROperand *Short = valuesOperand(G, {F->getArg(1)}, S | Half);
  IROperand *Bool = valuesOperand(G, {G.createCompare(Instruction::FCmp,
                                                      CmpInst::FCMP_OLT,
                                                      F->getArg(0), G.zeroF32)});
  // Marks the i1 as a boolean, which keeps it at one bit below even when sixteen-bit results are
  // asked for.
  Bool->flags |= OperandBoolean;
  // Reused by the calls below; each one replaces the components, so the count goes 4, 3, 1, 1, 1,
  // 0.
  IRValueInfoPtr R;
  G.convertImageTexel(R, {One}, 4, 0); // one float repeated
  ASSERT_EQ(R->componentCount, 4);
  for (unsigned I = 0; I < 4; ++I)
    EXPECT_EQ(R->getComponent(I), F->getArg(0));
  // Four components are requested but the operands hold 2 + 1 = 3. Only a lone single value is
  // repeated, so the result stays at three.
  G.convertImageTexel(R, {Vec2, One}, 4, 0); // three gathered, no fourth
  EXPECT_EQ(R->componentCount, 3);
  // A signed i16 is widened to i32 by sign extension; a zero extension would change negative
  // values.
  G.convertImageTexel(R, {Short}, 1, CreatorSigned);
  auto *Ext = dyn_cast<SExtInst>(R->getComponent(0));
  ASSERT_TRUE(Ext);
  EXPECT_EQ(Ext->getType(), G.i32Ty);
  G.convertImageTexel(R, {Bool}, 1, CreatorSixteenBit);
  EXPECT_TRUE(R->getComponent(0)->getType()->isIntegerTy(1));
  // The same flag that left the boolean alone narrows a float to half.
  G.convertImageTexel(R, {One}, 1, CreatorSixteenBit);
  EXPECT_TRUE(R->getComponent(0)->getType()->isHalfTy());
  // A requested count of zero gives an empty result even though an operand is passed.
  G.convertImageTexel(R, {One}, 0, 0);
  EXPECT_EQ(R->componentCount, 0);
}

TEST_F(IRGenStageOutputCopy, InvariantTagAndLastUseMarker) {
  LLVMIRGen &G = generator(4);
  Function *F = openMain(G);
  // The last-use markers are placed in front of this block's terminator, so it has to be set
  // before the first one is emitted.
  G.returnBlock = &F->getEntryBlock();
  // Constants cannot carry metadata, and the shader flag must stay clear as well.
  G.setInvariantMetadata(G.oneF32, true); // a constant: nothing
  EXPECT_FALSE(G.shaderFlags & ShaderFlagInvariant);
  // The load keeps the sum from folding into a constant, which the casts to Instruction below
  // would reject.
  Value *Sum = G.createBinaryOp(Instruction::FAdd, G.oneF32,
                                G.createLoad(G.floatTy, G.createNamedFloatVariable("x")));
  G.setInvariantMetadata(Sum, false);
  EXPECT_FALSE(cast<Instruction>(Sum)->getMetadata("invariant"));
  G.setInvariantMetadata(Sum, true);
  EXPECT_TRUE(G.shaderFlags & ShaderFlagInvariant);
  CallInst *M1 = G.emitGlobalLastRegUse(Sum);
  // Both markers share one declaration. Each goes directly before the return, so the second lands
  // after the first and call order is kept.
  CallInst *M2 = G.emitGlobalLastRegUse(G.oneF32);
  EXPECT_EQ(M1->getCalledFunction(), M2->getCalledFunction());
  EXPECT_EQ(M2->getNextNode(), F->getEntryBlock().getTerminator());
  // This name merely begins like the marker's. The module must still verify and survive the round
  // trip with it.
  new GlobalVariable(*G.module, G.i32Ty, false, GlobalValue::ExternalLinkage,
                     nullptr, "llvm.vgpu.global.last.reg.vuse.x");
  checkModule(*G.module, "IRGenStageOutputCopy", "invariant-last-use",
              "CHECK: [[S:%.*]] = fadd float 1.000000e+00, {{.*}}, !invariant "
              "![[I:[0-9]+]]\n"
              "CHECK-NEXT: call void @llvm.vgpu.global.last.reg.vuse(float [[S]])\n"
              "CHECK-NEXT: call void @llvm.vgpu.global.last.reg.vuse(float "
              "1.000000e+00)\n"
              "CHECK-NEXT: ret void\n"
              "CHECK: ![[I]] = !{i32 0}\n");
  // A fresh generator, because the name has to be taken before the marker function is first
  // declared in the module.
  LLVMIRGen &H = generator(4);
  openMain(H);
  H.returnBlock = &H.currentFunction->getEntryBlock();
  // A variable now holds the marker's exact name, so no function can be declared under it and the
  // call ends in a fatal error.
  new GlobalVariable(*H.module, H.i32Ty, false, GlobalValue::ExternalLinkage,
                     nullptr, "llvm.vgpu.global.last.reg.vuse");
  EXPECT_THROW(H.emitGlobalLastRegUse(H.oneF32), vgpu::FatalError);
}

} // namespace vglc_test
