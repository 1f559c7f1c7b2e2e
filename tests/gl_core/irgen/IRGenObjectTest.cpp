// The IR generator object: per-stage module construction under options
// records, instruction placement and tagging, shaderFlags, calls and value
// records, casts, conversions and the 8-bit wrap; every module verifies,
// survives a bitcode round trip and, as built for each stage, matches its
// golden file (module-<stage>.ll beside this file; VGLC_UPDATE_GOLDEN=1
// rewrites them).
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"
#include "IRGenTestSupport.h"

#include "gl_core/ShaderOptions.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "llvm/ADT/APInt.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"


using namespace llvm;
namespace contract = vgpu::contract;

namespace vglc_test {

namespace {

// Bits of the flag word that optionsWith takes as its first argument; the vglc::Perf switches go
// in its third.
constexpr uint32_t Use64BitAddr = 1u << 11;
constexpr uint32_t EnableUnSafeMath = 1u << 22;
constexpr uint32_t EnableBindlessTexture = 1u << 31;

// Reads the first four words of the shader-language global. A missing global, or one without an
// initializer, gives an empty vector, so a comparison against four expected words fails as an
// ordinary mismatch.
std::vector<uint32_t> shaderLangWords(const Module &M) {
  const GlobalVariable *G = M.getNamedGlobal(contract::ShaderLang);
  if (!G || !G->hasInitializer())
    return {};
  std::vector<uint32_t> W;
  for (unsigned I = 0; I < 4; ++I)
    W.push_back(uint32_t(cast<ConstantInt>(
                             G->getInitializer()->getAggregateElement(I))
                             ->getZExtValue()));
  return W;
}

// The value of an integer expression over constants.
APInt evaluate(Value *V) {
  // A literal ends the recursion, so a value that was already folded to a constant evaluates as
  // well as an instruction tree does.
  if (auto *C = dyn_cast<ConstantInt>(V))
    return C->getValue();
  // cast requires a binary operator here: a call, load or cast in the expression is a hard
  // failure, not a test mismatch.
  auto *B = cast<BinaryOperator>(V);
  APInt L = evaluate(B->getOperand(0)), R = evaluate(B->getOperand(1));
  // Shifts and masks are enough for the 8-bit wrap. An i16 0x00F0 shifted left by 8 is 0xF000, and
  // shifted arithmetically right by 8 it is 0xFFF0, which is -16.
  switch (B->getOpcode()) {
  case Instruction::Shl:
    return L.shl(R);
  case Instruction::AShr:
    return L.ashr(R);
  case Instruction::And:
    return L & R;
  default:
    // ADD_FAILURE records the failure without leaving the function, so a value still has to be
    // returned.
    ADD_FAILURE() << "unexpected operator";
    return L;
  }
}

} // namespace

class IRGenObject : public IRGenFixture {};

// Builds one generator per stage and checks its state before anything is emitted, so each value
// here is what the constructor left behind.
TEST_F(IRGenObject, ConstructionPerStage) {
  // Lang is the expected first word of the shader-language global. Stage numbers follow the Names
  // table in GoldenStageModules: 0 is vertex, 3 geometry, 4 fragment, 5 compute. The stage number
  // and the word differ, as with stage 3 and word 2.
  struct Case {
    unsigned Stage;
    uint32_t Lang;
    bool PrimitiveIDMarker;
  } Cases[] = {{0, 0, true}, {1, 8, true}, {2, 9, true},
               {3, 2, false}, {4, 1, false}, {5, 7, false}};
  for (const Case &C : Cases) {
    LLVMIRGen &G = generator(C.Stage);
    SCOPED_TRACE(testing::Message() << "stage " << C.Stage);
    EXPECT_EQ(shaderLangWords(*G.module),
              (std::vector<uint32_t>{C.Lang, 15, 0, 0}));
    const GlobalVariable *Lang = G.module->getNamedGlobal(contract::ShaderLang);
    EXPECT_TRUE(Lang->isConstant());
    EXPECT_EQ(Lang->getLinkage(), GlobalValue::ExternalLinkage);
    EXPECT_EQ(Lang->getAlign()->value(), 16u);
    EXPECT_EQ(contract::hasMarker(*G.module, contract::NeedReservePrimitiveID),
              C.PrimitiveIDMarker);
    EXPECT_TRUE(contract::hasMarker(*G.module, contract::Mediump));
    // Comparing the pointer test with the stage test checks both directions: the record exists for
    // its own stage and is null for the other five.
    EXPECT_EQ(G.geometryRecord != nullptr, C.Stage == 3);
    EXPECT_EQ(G.tessEvalRecord != nullptr, C.Stage == 2);
    EXPECT_EQ(G.computeRecord != nullptr, C.Stage == 5);
    // Only the shader-language global; the scratch block is the insertion
    // point of generator and updater.
    EXPECT_EQ(G.module->global_size(), 1u);
    // Module::empty looks at functions, not globals, so it holds beside the one global. The
    // scratch block does not count either, since it belongs to no function.
    EXPECT_TRUE(G.module->empty());
    // ASSERT rather than EXPECT, because the next line dereferences the block.
    ASSERT_NE(G.scratchBlock, nullptr);
    EXPECT_EQ(G.scratchBlock->getParent(), nullptr);
    EXPECT_EQ(G.insertBlock, G.scratchBlock);
    EXPECT_EQ(G.moduleUpdater.insertBlock, G.scratchBlock);
    EXPECT_EQ(G.moduleUpdater.getStage(), int32_t(C.Stage));
    // Generator and updater must share one intrinsic cache, so the addresses are compared, not the
    // contents.
    EXPECT_EQ(G.intrinsicCache, &G.moduleUpdater.getIntrinsics());
    EXPECT_EQ(G.shaderFlags, 0u);
    EXPECT_EQ(G.streamMask, 1u);
    EXPECT_TRUE(G.assignFlag);
    EXPECT_FALSE(G.nativeIntegers);
  }
  // Stage 6 lies outside the table above. The condition runs first and creates the generator, so
  // Generators.back() in the chosen arm is that same one; a missing global yields 0 and fails
  // against 10.
  EXPECT_EQ(generator(6).module->getNamedGlobal(contract::ShaderLang)
                ? shaderLangWords(*Generators.back()->module)[0]
                : 0u,
            10u);
}

// With no options record the generator falls back to defaults: 16-bit sampler handles, 32-bit
// addressing, no fast math. ConstructionUnderOptions checks the opposite settings.
TEST_F(IRGenObject, ConstructionWithoutOptions) {
  LLVMIRGen &G = generator(4);
  EXPECT_EQ(G.samplerHandleType, G.i16Ty);
  EXPECT_FALSE(contract::hasMarker(*G.module, contract::BindlessSampler));
  EXPECT_FALSE(G.moduleUpdater.isFastMath());
  EXPECT_FALSE(G.removeEdgeCaseCheck);
  EXPECT_FALSE(G.is64Bit);
  EXPECT_EQ(vgpu::getTargetTriple(llvmContext()).str(),
            ctx()->getTargetTriple(false));
  EXPECT_EQ(G.module->getTargetTriple(),
            vgpu::getTargetTriple(llvmContext()).getLLVMTripleText());
  EXPECT_FALSE(G.module->getDataLayout().isDefault());
  // LLVM's default layout has 64-bit pointers in address space 0, so 32 shows that a target layout
  // was really set.
  EXPECT_EQ(G.module->getDataLayout().getPointerSizeInBits(0), 32u);
  EXPECT_EQ(G.module->getName(), "shader");
}

TEST_F(IRGenObject, ConstructionUnderOptions) {
  // Three independent switches in one record: 64-bit addressing, bindless textures and the
  // edge-case removal. Fast math is absent, and the check at the end of this group makes sure none
  // of the three turns it on.
  VGLC_SHADER_OPTIONS Wide =
      optionsWith(Use64BitAddr | EnableBindlessTexture, 0,
                  vglc::PerfRemoveEdgeCaseCheck);
  LLVMIRGen &G = generator(0, &Wide);
  EXPECT_EQ(G.samplerHandleType, G.i32Ty);
  EXPECT_TRUE(contract::hasMarker(*G.module, contract::BindlessSampler));
  EXPECT_TRUE(G.is64Bit);
  EXPECT_EQ(vgpu::getTargetTriple(llvmContext()).str(),
            ctx()->getTargetTriple(true));
  EXPECT_TRUE(G.removeEdgeCaseCheck);
  EXPECT_FALSE(G.moduleUpdater.isFastMath());

  // Fast math can be requested in two ways, by the performance switch or by the unsafe-math bit of
  // the flag word. Each is tried alone, so neither can hide a failure of the other.
  VGLC_SHADER_OPTIONS Fast = optionsWith(0, 0, vglc::PerfEnableFastMath);
  EXPECT_TRUE(generator(4, &Fast).moduleUpdater.isFastMath());
  VGLC_SHADER_OPTIONS Unsafe = optionsWith(EnableUnSafeMath);
  EXPECT_TRUE(generator(4, &Unsafe).moduleUpdater.isFastMath());

  // Forced high precision for variables: no "vgpu_mediump".
  EXPECT_FALSE(contract::hasMarker(*generator(4, nullptr, false, false).module,
                                   contract::Mediump));
  // Forced medium precision counts for the fragment stage only.
  VGLC_SHADER_OPTIONS Mediump =
      optionsWith(0, 0, vglc::PerfForceMediumpPrecision);
  for (unsigned Stage = 0; Stage < 6; ++Stage)
    EXPECT_EQ(generator(Stage, &Mediump).forceMediumpPrecision, Stage == 4)
        << Stage;
  // The SPIR-V request (API type 1) binds the updater for that path.
  VGLC_SHADER_OPTIONS Vulkan = optionsWith(0, 0, 0, 0, 1);
  EXPECT_TRUE(generator(5, &Vulkan, true).moduleUpdater.getApiFlag());
  EXPECT_FALSE(generator(5).moduleUpdater.getApiFlag());
}

TEST_F(IRGenObject, PlacementAndTagging) {
  VGLC_SHADER_OPTIONS Fast = optionsWith(0, 0, vglc::PerfEnableFastMath);
  LLVMIRGen &G = generator(4, &Fast);
  Function *Main = openMain(G);
  // Ret is the anchor for the placement checks: default insertion goes directly before the
  // terminator, so successive instructions appear in creation order.
  Instruction *Ret = Main->getEntryBlock().getTerminator();
  Value *One = G.oneF32, *HalfOne = G.oneF16;

  // Both operands are constants, yet the result must be an instruction: were createBinaryOp to
  // fold, this cast would fail.
  auto *FAdd = cast<Instruction>(G.createBinaryOp(Instruction::FAdd, One, One));
  EXPECT_EQ(FAdd->getNextNode(), Ret); // before the terminator
  EXPECT_TRUE(FAdd->isFast());
  auto *HAdd =
      cast<Instruction>(G.createBinaryOp(Instruction::FAdd, HalfOne, HalfOne));
  // Fast math is on for this generator, but the half-precision addition must still not carry
  // unsafe algebra.
  EXPECT_FALSE(hasUnsafeAlgebra(*HAdd));
  EXPECT_EQ(HAdd->getPrevNode(), FAdd);

  // Before a named instruction: placed there, untagged.
  auto *Early = cast<Instruction>(G.createCast(Instruction::FPExt, HalfOne,
                                               G.floatTy, 0, "", FAdd));
  EXPECT_EQ(Early->getNextNode(), FAdd);
  auto *Extract = cast<Instruction>(G.createExtractElement(
      ConstantVector::getSplat(ElementCount::getFixed(4), G.oneF32), 1, 2,
      FAdd));
  // The index operand is the sum of the two numbers passed, 1 + 2 = 3.
  EXPECT_EQ(cast<ConstantInt>(Extract->getOperand(1))->getZExtValue(), 3u);
  EXPECT_FALSE(Extract->hasMetadata());

  // Without fast math an operator carries no unsafe algebra.
  LLVMIRGen &Plain = generator(4);
  // A second generator does not end the first: G is used again below, with its own module and
  // insertion point.
  openMain(Plain);
  auto *Slow = cast<Instruction>(
      Plain.createBinaryOp(Instruction::FMul, Plain.oneF32, Plain.oneF32));
  EXPECT_FALSE(hasUnsafeAlgebra(*Slow));
  EXPECT_THROW(Plain.createBinaryOp(Instruction::FMul, nullptr, Plain.oneF32),
               vgpu::FatalError);

  // Stack variables: the last one inserted comes first.
  AllocaInst *A = G.createAlloca(G.floatTy, "a");
  // The array type is what raises ShaderFlagAggregateStack, and it does so at creation, before the
  // variable is in any block.
  AllocaInst *B = G.createAlloca(ArrayType::get(G.floatTy, 4), "b");
  // Without a position createAlloca returns a detached instruction; the caller has to place it,
  // here with insertIntoEntryBlock.
  EXPECT_EQ(A->getParent(), nullptr);
  EXPECT_EQ(G.shaderFlags & ShaderFlagAggregateStack,
            uint32_t(ShaderFlagAggregateStack));
  G.insertIntoEntryBlock(A);
  G.insertIntoEntryBlock(B);
  EXPECT_EQ(&Main->getEntryBlock().front(), B);
  EXPECT_EQ(B->getNextNode(), A);
  StoreInst *S = G.createStore(One, A);
  EXPECT_EQ(S->getNextNode(), Ret);
  Value *Elem = G.createElementPointerAt(B->getAllocatedType(), B, 2);
  // Two indices, because the source type is the array: the first steps over whole arrays, the
  // second selects the element.
  EXPECT_EQ(cast<GetElementPtrInst>(Elem)->getNumIndices(), 2u);
  // verifyFunction returns true for a broken function, hence EXPECT_FALSE; the reason goes to
  // errs().
  EXPECT_FALSE(verifyFunction(*Main, &errs()));
}

TEST_F(IRGenObject, ShaderFlagsCallsAndValueRecords) {
  LLVMIRGen &G = generator(0);
  Function *Main = openMain(G);
  // The two types fill the overloaded result and source of the intrinsic, half and then float.
  Function *Callee = vgpu::Intrinsic::getDeclaration(
      *G.module, vgpu::Intrinsic::vorx_f322f16, {G.halfTy, G.floatTy});
  Value *Args[] = {G.oneF32, ConstantInt::getFalse(*G.llvmContext),
                   ConstantInt::get(G.i8Ty, 1)};
  // The record is primed with a valid cached value, so the test can tell which call paths leave it
  // alone and which clear it.
  ValueRecord *R = G.createValueRecord();
  R->valid = true;
  R->cachedMask = 3;
  R->cachedValue = G.oneF32;

  // The tag argument acts twice: it marks the call with metadata and records the same property in
  // shaderFlags for the whole shader.
  CallInst *Tagged = G.createCallInst(Callee, Args, "p", SafeMathPrecise);
  EXPECT_EQ(G.shaderFlags, uint32_t(ShaderFlagPrecise));
  EXPECT_NE(Tagged->getMetadata(contract::Precise), nullptr);
  EXPECT_TRUE(Tagged->hasFnAttr(Attribute::NoUnwind));
  EXPECT_TRUE(R->valid); // only createCall invalidates

  G.createCallBefore(Callee, Args, &Main->getEntryBlock(), Tagged, "i",
                     SafeMathInvariant);
  // Flags accumulate: the precise bit from the earlier call stays when the invariant one is added.
  EXPECT_EQ(G.shaderFlags, uint32_t(ShaderFlagPrecise | ShaderFlagInvariant));
  EXPECT_NE(Tagged->getPrevNode()->getMetadata(contract::Invariant), nullptr);
  // Passing the block itself as the position means its end. That puts the call behind the return,
  // which is not valid IR, so it is erased again once the position is checked.
  CallInst *AtEnd = G.createCallBefore(Callee, Args, &Main->getEntryBlock(),
                                       &Main->getEntryBlock(), "", 0);
  EXPECT_EQ(&Main->getEntryBlock().back(), AtEnd);
  AtEnd->eraseFromParent();
  // The position must lie in the block given: Tagged is in the entry block, not in the scratch
  // block, so this is fatal.
  EXPECT_THROW(G.createCallBefore(Callee, Args, G.scratchBlock, Tagged, "", 0),
               vgpu::FatalError);

  CallInst *Plain = G.createCall(Callee, Args);
  EXPECT_TRUE(Plain->hasFnAttr(Attribute::NoUnwind));
  EXPECT_TRUE(G.shaderFlags & ShaderFlagCall);
  // createCall drops what the record had cached, both the valid flag and the value, so nothing
  // read before the call is reused after it.
  EXPECT_FALSE(R->valid);
  EXPECT_EQ(R->cachedValue, nullptr);
  EXPECT_THROW(G.createCall(nullptr, {}), vgpu::FatalError);

  // Explicit tags, also on constants (which keep none).
  LLVMIRGen &H = generator(0);
  openMain(H);
  Value *Add = H.createBinaryOp(Instruction::Add, H.oneI32, H.oneI32);
  // Tagging a constant must not touch shaderFlags either. The same request on an instruction, two
  // lines on, sets both flags and both metadata kinds.
  H.setPreciseInvariant(H.oneI32, true, true);
  EXPECT_EQ(H.shaderFlags, 0u);
  H.setPreciseInvariant(Add, true, true);
  EXPECT_EQ(H.shaderFlags, uint32_t(ShaderFlagPrecise | ShaderFlagInvariant));
  EXPECT_TRUE(cast<Instruction>(Add)->hasMetadata(contract::Precise));
  EXPECT_TRUE(cast<Instruction>(Add)->hasMetadata(contract::Invariant));
}

TEST_F(IRGenObject, HalfConversionCall) {
  LLVMIRGen &G = generator(4);
  openMain(G);
  Value *Plain =
      G.createCast(Instruction::FPTrunc, G.oneF32, G.halfTy, 0, "plain");
  EXPECT_TRUE(isa<FPTruncInst>(Plain));
  // The fourth argument decides: 0 above gave a plain fptrunc, while 1 turns a scalar
  // float-to-half truncation into an intrinsic call. dyn_cast with the ASSERT below reports any
  // other result without a crash.
  auto *Call = dyn_cast<CallInst>(
      G.createCast(Instruction::FPTrunc, G.oneF32, G.halfTy, 1, "rounded"));
  ASSERT_NE(Call, nullptr);
  EXPECT_EQ(Call->getCalledFunction()->getName(), "llvm.vorx.f322f16.f16.f32");
  EXPECT_TRUE(Call->getType()->isHalfTy());
  ASSERT_EQ(Call->arg_size(), 3u);
  EXPECT_EQ(Call->getArgOperand(0), G.oneF32);
  EXPECT_TRUE(cast<ConstantInt>(Call->getArgOperand(1))->isZero());
  // The last call argument is the 1 that was passed to createCast.
  EXPECT_EQ(cast<ConstantInt>(Call->getArgOperand(2))->getZExtValue(), 1u);
  EXPECT_TRUE(Call->hasFnAttr(Attribute::NoUnwind));
  // Other truncations and sources stay plain casts.
  Value *Vec = G.createCast(
      Instruction::FPTrunc,
      ConstantVector::getSplat(ElementCount::getFixed(2), G.oneF32),
      FixedVectorType::get(G.halfTy, 2), 1);
  // A vector source keeps the plain cast even though the fourth argument is 1.
  EXPECT_TRUE(isa<FPTruncInst>(Vec));
}

TEST_F(IRGenObject, Conversions) {
  LLVMIRGen &G = generator(0);
  openMain(G);
  Value *True = ConstantInt::getTrue(*G.llvmContext);
  Value *Slot = G.createAlloca(G.floatTy);
  G.insertIntoEntryBlock(cast<Instruction>(Slot));
  // A loaded float is not a constant, so its conversions cannot fold and leave a cast whose opcode
  // can be checked.
  auto *Load = new LoadInst(G.floatTy, Slot, "f", false, Align(4));
  G.insertInstruction(Load, nullptr, 0);
  // Op is the expected opcode when a cast instruction results. For the integer-to-integer rows,
  // whose constants fold, it is not compared; the folded value is checked instead.
  struct Case {
    Value *V;
    Type *Dest;
    bool SrcSigned, DstSigned;
    Instruction::CastOps Op;
  } Cases[] = {
      {True, G.i32Ty, true, true, Instruction::ZExt}, // booleans: unsigned
      {G.oneI32, G.i1Ty, true, true, Instruction::Trunc},
      {Load, G.i32Ty, false, true, Instruction::FPToSI},
      {Load, G.i32Ty, false, false, Instruction::FPToUI},
      {G.oneI16, G.i32Ty, true, true, Instruction::SExt},
      {G.oneI16, G.i32Ty, false, true, Instruction::ZExt},
      {G.oneI32, G.floatTy, true, false, Instruction::SIToFP},
      {True, G.floatTy, true, false, Instruction::UIToFP},
      {Load, G.halfTy, false, false, Instruction::FPTrunc},
  };
  for (const Case &C : Cases) {
    Value *R = G.createConversion(C.V, C.Dest, C.SrcSigned, C.DstSigned);
    ASSERT_EQ(R->getType(), C.Dest);
    // Integer-to-integer and float-to-float conversions of constants fold;
    // the booleans' as unsigned.
    if (auto *K = dyn_cast<ConstantInt>(R)) {
      EXPECT_TRUE(isa<Constant>(C.V));
      // Each folding row must give 1. For true widened to i32 this catches a sign extension, which
      // would give 0xFFFFFFFF.
      EXPECT_EQ(K->getZExtValue(), 1u);
      continue;
    }
    auto *Cast = dyn_cast<CastInst>(R);
    ASSERT_NE(Cast, nullptr);
    // This also covers the integer-to-float rows, whose constants do not fold. True must use
    // uitofp, giving 1.0, since sitofp would read the set bit as -1.0.
    EXPECT_EQ(Cast->getOpcode(), C.Op) << Cast->getOpcodeName();
    EXPECT_EQ(Cast->getParent(), G.insertBlock);
  }
  // The chosen block, and no special conversion.
  Value *InScratch =
      G.createConversion(Load, G.i16Ty, false, false, G.scratchBlock);
  EXPECT_EQ(cast<Instruction>(InScratch)->getParent(), G.scratchBlock);
  // A null result means that there is no special conversion for this pair of types.
  EXPECT_EQ(G.createSpecialConversion(G.oneI32, G.floatTy, true, true), nullptr);
  // Types without a cast between them are fatal.
  EXPECT_THROW(G.createConversion(G.oneI32, ArrayType::get(G.i32Ty, 2), true,
                                  true),
               vgpu::FatalError);
  EXPECT_THROW(G.createConversion(G.oneF32, PointerType::get(*G.llvmContext, 0),
                                  false, false),
               vgpu::FatalError);
}

// The wrap keeps the low byte of an 8-bit value in both carriers: signed
// values sign-extend from bit 7 in i16 and in i32 alike.
TEST_F(IRGenObject, EightBitWrapInBothCarriers) {
  LLVMIRGen &G = generator(4);
  openMain(G);
  struct Case {
    unsigned Bits;
    uint64_t In;
    // Either flag alone selects sign extension, as the first two rows show; with both false the
    // value is masked to its low byte.
    bool TreatAsSigned, OperandSigned;
    // Expected bits of the carrier, read zero-extended. With 0x0000807F signed, the low byte is
    // 0x7F and its bit 7 is clear, so the result is 0x0000007F and the higher bits are lost.
    uint64_t Out;
  } Cases[] = {
      {16, 0x00F0, true, false, 0xFFF0},
      {16, 0x00F0, false, true, 0xFFF0},
      {16, 0x00F0, false, false, 0x00F0},
      {16, 0x01F0, false, false, 0x00F0},
      {16, 0x0070, true, false, 0x0070},
      {32, 0x000000F0, true, false, 0xFFFFFFF0}, // -16, as in i16
      {32, 0x000001F0, true, false, 0xFFFFFFF0},
      {32, 0x0000807F, true, false, 0x0000007F},
      {32, 0x000001F0, false, false, 0x000000F0},
      {32, 0x12345678, false, false, 0x00000078},
  };
  for (const Case &C : Cases) {
    IRValueInfo Values;
    Values.componentCount = 2;
    Type *Ty = IntegerType::get(*G.llvmContext, C.Bits);
    Values.setComponent(0, ConstantInt::get(Ty, C.In));
    // A second component shows that the wrap goes over the whole record. The value 1 is the same
    // under either wrap.
    Values.setComponent(1, ConstantInt::get(Ty, 1));
    IROperand Op(nullptr, PrecisionMode::EightBit, C.OperandSigned, false);
    // The operand supplies precision and signedness, while the values are replaced in place in the
    // record passed beside it.
    G.wrapEightBitIntegers(Op, Values, C.TreatAsSigned);
    EXPECT_EQ(evaluate(Values.getComponent(0)).getZExtValue(), C.Out)
        << std::hex << C.In << " in i" << std::dec << C.Bits;
    EXPECT_EQ(evaluate(Values.getComponent(1)).getZExtValue(), 1u);
  }
  // A 32-bit operand is not wrapped as signed; other types are fatal.
  IRValueInfo Values;
  Values.componentCount = 1;
  Values.setComponent(0, ConstantInt::get(G.i32Ty, 0xF0));
  // Both sign flags are set, yet full precision must leave 0xF0 as it is; an 8-bit operand would
  // have become 0xFFFFFFF0.
  G.wrapEightBitIntegers(IROperand(nullptr, PrecisionMode::Full, true, false),
                         Values, true);
  EXPECT_EQ(evaluate(Values.getComponent(0)).getZExtValue(), 0xF0u);
  Values.setComponent(0, G.oneF32);
  // An 8-bit operand must hold integers, so a float component is fatal.
  EXPECT_THROW(G.wrapEightBitIntegers(
                   IROperand(nullptr, PrecisionMode::EightBit, true, false),
                   Values, true),
               vgpu::FatalError);
  IRValueInfo None;
  G.wrapEightBitIntegers(IROperand(), None, true); // no components: nothing
}

TEST_F(IRGenObject, OperandsAndVectors) {
  LLVMIRGen &G = generator(4);
  openMain(G);
  auto Info = G.makeInfo();
  Info->componentCount = 3;
  for (unsigned I = 0; I < 3; ++I)
    Info->setComponent(I, ConstantFP::get(G.floatTy, double(I)));
  // The address is taken before the move, as Info no longer holds the record afterwards. It shows
  // that createOperand adopts the record itself, and it stays usable while the operand owns it.
  IRValueInfo *Raw = Info.get();
  IROperand *Op = G.createOperand(std::move(Info), CreatorSigned);
  EXPECT_EQ(Op->info.get(), Raw);
  EXPECT_EQ(Op->getComponentCount(), 3u);
  IROperand *Copy = G.createOperandCopy(*Op);
  // A copy gets a record of its own, so changing one operand's components leaves the other's
  // alone.
  EXPECT_NE(Copy->info.get(), Raw);
  G.createEmptyOperand();
  G.createOperandWithMode(G.makeInfo(), PrecisionMode::Half,
                          false, true);
  // The generator counts the operands from each of the four creation calls: plain, copied, empty
  // and with a mode.
  EXPECT_EQ(G.getOperandCount(), 4u);

  Value *Vec = G.buildVector(*Raw, 3);
  auto *VT = cast<FixedVectorType>(Vec->getType());
  EXPECT_EQ(VT->getNumElements(), 3u);
  EXPECT_TRUE(isa<InsertElementInst>(Vec));
  // The cache is filled by hand here. It may be reused just when its width fits the request: 3
  // returns Vec itself, 2 needs a different vector, and 1 gives the bare scalar component.
  Raw->cachedVector = Vec;
  EXPECT_EQ(G.buildVector(*Raw, 3), Vec);
  EXPECT_EQ(G.buildVector(*Raw, 1), Raw->getComponent(0));
  EXPECT_NE(G.buildVector(*Raw, 2), Vec);
}

// The kept constants are LLVM's own, asked for first or again, and keys that
// differ only in type, sign of zero or width give different constants.
TEST_F(IRGenObject, KeptConstants) {
  LLVMIRGen &G = generator(4);
  Type *V3 = FixedVectorType::get(G.floatTy, 3);
  // Comparing pointers is enough, because LLVM keeps one object per constant in a context. The
  // last value is wider than i32, so both sides must reach the same 32-bit constant.
  for (uint64_t V : {uint64_t(0), uint64_t(1), uint64_t(63), uint64_t(64),
                     uint64_t(1000), ~uint64_t(0)})
    for (int Round = 0; Round < 2; ++Round)
      EXPECT_EQ(G.getI32Constant(V), ConstantInt::get(G.i32Ty, V)) << V;

  // 0.0 and -0.0 compare equal as doubles, so a lookup by == would merge them. 65519.0 rounds down
  // to 65504, the largest finite half, and 1e39 exceeds the float range and becomes infinity.
  struct {
    Type *Ty;
    double V;
  } const FP[] = {{G.floatTy, 0.0}, {G.floatTy, -0.0},   {G.halfTy, 0.0},
                  {G.floatTy, 0.1}, {G.halfTy, 0.1},     {V3, 0.5},
                  {G.floatTy, 0.5}, {G.halfTy, 65519.0}, {G.floatTy, 1e39}};
  // The first round may create each constant and the second finds it kept; both must agree with
  // LLVM.
  for (int Round = 0; Round < 2; ++Round)
    for (const auto &C : FP)
      EXPECT_EQ(G.getFPConstant(C.Ty, C.V), ConstantFP::get(C.Ty, C.V)) << C.V;
  EXPECT_NE(G.getFPConstant(G.floatTy, 0.0), G.getFPConstant(G.floatTy, -0.0));
  EXPECT_NE(G.getFPConstant(G.floatTy, 0.5), G.getFPConstant(V3, 0.5));

  Type *Null[] = {G.floatTy,
                  G.halfTy,
                  G.i32Ty,
                  V3,
                  ArrayType::get(V3, 2),
                  StructType::get(G.i32Ty, G.floatTy)};
  for (int Round = 0; Round < 2; ++Round)
    for (Type *Ty : Null)
      EXPECT_EQ(G.getNullConstant(Ty), Constant::getNullValue(Ty));
}

// The stage modules as built: construction, then one body through the
// primitives (tagging, a combine group, a call, a conversion, a named
// constant); each verifies, survives bitcode and matches its golden file.
TEST_F(IRGenObject, GoldenStageModules) {
  // Indexed by stage number and used to form the module and golden-file names, so the order must
  // match the stage numbering.
  const char *Names[] = {"vertex",   "tess-control", "tess-eval",
                         "geometry", "fragment",     "compute"};
  VGLC_SHADER_OPTIONS Fast = optionsWith(0, 0, vglc::PerfEnableFastMath);
  for (unsigned Stage = 0; Stage < 6; ++Stage) {
    std::string Name = std::string("module-") + Names[Stage];
    LLVMIRGen &G = generator(Stage, &Fast, false, true, Name.c_str());
    openMain(G);
    Value *Sum = G.createBinaryOp(Instruction::FAdd, G.oneF32, G.negOneF32);
    Value *Prod = G.createBinaryOp(Instruction::FMul, Sum, G.oneF32);
    contract::setCombineGroup({Sum, Prod});
    // A scalar float-to-half cast with 1 as fourth argument, so this is the intrinsic call and not
    // a plain fptrunc; it is then tagged precise but not invariant.
    Value *Rounded = G.createCast(Instruction::FPTrunc, Prod, G.halfTy, 1);
    G.setPreciseInvariant(Rounded, true, false);
    Value *Wide = G.createConversion(Rounded, G.floatTy, false, false);
    struct Linker : NamedConstantLinker {
      // The linker is created anew in each iteration, so every stage lays out its constant from
      // size 0 and no golden file depends on the stages before it.
      uint32_t Size = 0;
      NamedConstantPlacement placeNamedConstant(uint32_t, const char *,
                                                uint32_t Code,
                                                ArrayRef<uint32_t> D) override {
        // Placement uses the running size, the code and the data; the first two parameters are
        // ignored.
        return layoutNamedConstant(Size, Code, D);
      }
    } Link;
    Value *ViewId = G.moduleUpdater.loadNamedConstant(
        42, G.insertBlock->getTerminator(), Link, 1, {});
    Value *Flag = G.createConversion(ViewId, G.i1Ty, false, false);
    // C++ leaves the order of these two arguments open. The variable goes to the front of the
    // entry block and the select before the terminator, so the instruction order is the same
    // either way.
    G.createStore(G.createSelect(Flag, Wide, G.zeroF32),
                  G.createAlloca(G.floatTy, "out",
                                 &G.currentFunction->getEntryBlock().front()));

    expectGolden(*G.module, Name);
  }
}

TEST_F(IRGenObject, TakingTheModule) {
  LLVMIRGen &G = generator(5);
  // No function was opened, so the addition lands in the scratch block. It must not show up in the
  // module that is taken.
  G.createBinaryOp(Instruction::Add, G.oneI32, G.oneI32); // in the scratch
  // takeModule hands over a raw pointer that the caller now owns, hence the unique_ptr. The
  // generator gives up its blocks along with the module and can no longer emit.
  std::unique_ptr<Module> M(G.takeModule());
  EXPECT_EQ(G.module, nullptr);
  EXPECT_EQ(G.scratchBlock, nullptr);
  EXPECT_EQ(G.insertBlock, nullptr);
  EXPECT_EQ(shaderLangWords(*M), (std::vector<uint32_t>{7, 15, 0, 0}));
  EXPECT_FALSE(verifyModule(*M, &errs()));
  // Without an insertion block an instruction has no home: fatal, and the
  // instruction does not leak.
  EXPECT_THROW(G.createBinaryOp(Instruction::Add, G.oneI32, G.oneI32),
               vgpu::FatalError);
  // G refers to a generator held in this list and must not be used from here on.
  Generators.clear(); // the generator goes first; the module is ours
}

} // namespace vglc_test
