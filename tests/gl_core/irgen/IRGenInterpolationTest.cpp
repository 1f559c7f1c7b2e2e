// interpolateAtCentroid, interpolateAtSample and interpolateAtOffset of
// fragment inputs: flat inputs pass through, one llvm.vgpu.interp.at per
// component, the barycentric derivative set-up made once per perspective
// flag, the non-perspective arguments, the y flip and its exemption inside
// the VRS helpers, and the loads of a function other than the entry one.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;

namespace vglc_test {

namespace {
// Symbol flag bits that input() sets on a fragment input; they can be combined.
constexpr uint32_t Flat = 1u << 0, NonPerspective = 1u << 2,
                   Centroid = 1u << 3;

// The calls come back in module order, function by function, and the tests index into that order.
// Matching a prefix covers intrinsics whose names end in a type suffix. Indirect calls have no
// called function and are skipped.
std::vector<CallInst *> callsTo(Module &M, StringRef Prefix) {
  std::vector<CallInst *> Out;
  for (Function &F : M)
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (auto *C = dyn_cast<CallInst>(&I))
          if (C->getCalledFunction() &&
              C->getCalledFunction()->getName().starts_with(Prefix))
            Out.push_back(C);
  return Out;
}

// A module without this named metadata counts as zero, and the lookup does not create it.
unsigned namedOperands(Module &M, StringRef Name) {
  NamedMDNode *N = M.getNamedMetadata(Name);
  return N ? N->getNumOperands() : 0;
}
} // namespace

// A test opens main with gen(), makes inputs, emits interpolations and then closes the function
// with finish(). A second function may be begun only after that, because finish() works on the
// generator's current function.
class IRGenInterpolation : public IRGenFixture {
protected:
  // A fragment generator with main begun as the entry function.
  LLVMIRGen &gen(const VGLC_SHADER_OPTIONS *O = nullptr) {
    LLVMIRGen &G = generator(4, O);
    G.beginFunction("main", G.voidTy, {}, {}, true);
    return G;
  }
  static void finish(LLVMIRGen &G) {
    // A block that already ends in a terminator must not get a second one, so the branch is added
    // only while the block is open. The return block is outside the function until the insertion
    // below, which makes the branch target part of it.
    if (LLVMIRGen::isBlockOpen(G.insertBlock))
      BranchInst::Create(G.returnBlock, G.insertBlock);
    G.returnBlock->insertInto(G.currentFunction);
  }
  // A fragment input of N floats in a module global of its name.
  IROperand *input(LLVMIRGen &G, const char *Name, unsigned N,
                   uint32_t Flags = 0) {
    // A single float uses the scalar type code and a vector of N uses N - 1, so a vec2 passes 1
    // and a vec3 passes 2.
    Symbol *S = symbol(Name, 0, uint16_t(N == 1 ? unsigned(StcScalar) : N - 1), 3, 4);
    S->flags |= Flags;
    Type *Ty = N == 1 ? G.floatTy : FixedVectorType::get(G.floatTy, N);
    // The module given to the constructor owns the global, so nothing here deletes it. Without an
    // initializer it is an external declaration.
    auto *GV = new GlobalVariable(*G.module, Ty, false,
                                  GlobalValue::ExternalLinkage, nullptr, Name);
    auto Info = G.makeInfo();
    Info->value = GV;
    // The pointer itself carries no element type, so the type to load is recorded beside it.
    Info->storageType = Ty;
    Info->componentCount = int32_t(N);
    IROperand *Op = G.createOperand(std::move(Info), 0, S);
    // Symbol and operand point at each other: the operand was created with S, and this closes the
    // link back.
    S->operand = Op;
    return Op;
  }
  // Both parts are constants, so a test can tell an unchanged offset, still a ConstantFP, from one
  // that went through a multiplication.
  IROperand *offset(LLVMIRGen &G, float X, float Y) {
    return valuesOperand(G, {ConstantFP::get(G.floatTy, X),
                             ConstantFP::get(G.floatTy, Y)});
  }
};

// The flat input goes through all three built-ins and the centroid input only through the centroid
// one, since its value is already what that built-in asks for.
TEST_F(IRGenInterpolation, FlatAndCentroidInputsPassThrough) {
  LLVMIRGen &G = gen();
  IROperand *F = input(G, "vFlat", 2, Flat);
  IROperand *C = input(G, "vCentroid", 2, Centroid);
  // Code 497 takes a pair of floats as the offset, 496 an integer sample number.
  IROperand *Results[] = {
      G.emitInterpolateAtCentroid(F),
      G.emitInterpolateAtSampleOffset(F, offset(G, 0.25f, 0.25f), 497),
      G.emitInterpolateAtSampleOffset(
          F, valuesOperand(G, {ConstantInt::get(G.i32Ty, 1)}, S), 496),
      G.emitInterpolateAtCentroid(C),
  };
  for (IROperand *R : Results) {
    // The result is a plain value without the input's symbol, though it keeps both components.
    EXPECT_EQ(R->symbol, nullptr);
    EXPECT_EQ(R->info->getComponentCount(), 2u);
  }
  finish(G);
  EXPECT_TRUE(callsTo(*G.module, "llvm.vgpu.interp.at").empty());
  EXPECT_TRUE(callsTo(*G.module, "llvm.vgpu.setup.bary").empty());
  // No interpolation call was made, so the input must not be listed in the metadata either.
  EXPECT_EQ(namedOperands(*G.module, contract::SymbolsInterpolateAt), 0u);
  EXPECT_FALSE(verifyModule(*G.module, &errs()));
}

TEST_F(IRGenInterpolation, CentroidOfAVec3CallsOncePerComponent) {
  LLVMIRGen &G = gen();
  IROperand *In = input(G, "vColor", 3);
  IROperand *R = G.emitInterpolateAtCentroid(In);
  ASSERT_EQ(R->info->getComponentCount(), 3u);
  std::vector<CallInst *> Calls = callsTo(*G.module, "llvm.vgpu.interp.at");
  ASSERT_EQ(Calls.size(), 3u);
  for (unsigned C = 0; C < 3; ++C) {
    EXPECT_EQ(R->info->getComponent(C), Calls[C]);
    // Argument 0 is the component number and argument 3 the input's global, so the calls differ
    // only in the component they fetch.
    EXPECT_EQ(cast<ConstantInt>(Calls[C]->getArgOperand(0))->getZExtValue(), C);
    EXPECT_EQ(Calls[C]->getArgOperand(3), G.module->getNamedGlobal("vColor"));
  }
  EXPECT_EQ(namedOperands(*G.module, contract::SymbolsInterpolateAt), 1u);
  // A second interpolation of the same input appends a second node.
  G.emitInterpolateAtCentroid(In);
  EXPECT_EQ(namedOperands(*G.module, contract::SymbolsInterpolateAt), 2u);
  keepValues(G, components(R), "kept");
  finish(G);
  // The metadata line must name the same node twice: the list grows with each interpolation, even
  // when the input and so its node are the same.
  checkModule(*G.module, "IRGenInterpolation", "centroid-vec3",
              "CHECK: [[I:%.*]] = load float, ptr addrspace({{[0-9]+}}) null\n"
              "CHECK: call float @llvm.vgpu.interp.at.{{.*}}(i32 0, float "
              "[[I]], float {{%.*}}, ptr @vColor)\n"
              "CHECK-NEXT: call float @llvm.vgpu.interp.at.{{.*}}(i32 1,\n"
              "CHECK-NEXT: call float @llvm.vgpu.interp.at.{{.*}}(i32 2,\n"
              "CHECK: !vgpu.symbols.interpolate.at = !{[[N:![0-9]+]], "
              "[[N]]}\n");
}

// Two offsets on one vec2 input share the derivative set-up. Each needs its own coordinate
// calculation and one interpolation per component, hence 1, 2 and 2 * 2 = 4 calls.
TEST_F(IRGenInterpolation, OffsetSetUpOnceAndFlipped) {
  LLVMIRGen &G = gen();
  G.generationFlags |= 1u << 25; // flips on every chip
  IROperand *In = input(G, "vUv", 2);
  G.emitInterpolateAtSampleOffset(In, offset(G, 0.5f, 0.25f), 497);
  G.emitInterpolateAtSampleOffset(In, offset(G, -0.5f, 0.125f), 497);
  finish(G);
  Module &M = *G.module;
  EXPECT_EQ(callsTo(M, "llvm.vgpu.setup.bary.derivatives").size(), 1u);
  EXPECT_EQ(callsTo(M, "llvm.vgpu.calc.offset.bary.coords").size(), 2u);
  EXPECT_EQ(callsTo(M, "llvm.vgpu.interp.at").size(), 4u);
  ASSERT_TRUE(M.getNamedGlobal("vCenterW"));
  // The nine results of the set-up are kept in globals, with the prefix P for perspective and N
  // for non-perspective. Only the flag in use may create its set.
  for (const char *N : {"i_slope_dx", "j_slope_dx", "w_slope_dx", "i_slope_dy",
                        "j_slope_dy", "w_slope_dy", "i_over_w", "j_over_w",
                        "one_over_w"}) {
    EXPECT_TRUE(M.getNamedGlobal(std::string("$setupBaryP_") + N)) << N;
    EXPECT_FALSE(M.getNamedGlobal(std::string("$setupBaryN_") + N)) << N;
  }
  // The perspective set-up reads w from vCenterW.
  CallInst *Setup = callsTo(M, "llvm.vgpu.setup.bary.derivatives")[0];
  // vCenterW is loaded as an i32, as the pattern below shows, so its bits are reinterpreted as a
  // float before the call.
  EXPECT_TRUE(isa<BitCastInst>(Setup->getArgOperand(0)));
  // Argument 3 is the perspective flag, true here and false for the non-perspective input of the
  // next test.
  EXPECT_TRUE(cast<ConstantInt>(Setup->getArgOperand(3))->isOne());
  // The offset's y is multiplied by the flip constant, x is not.
  CallInst *Calc = callsTo(M, "llvm.vgpu.calc.offset.bary.coords")[0];
  auto *Y = dyn_cast<BinaryOperator>(Calc->getArgOperand(7));
  ASSERT_TRUE(Y);
  EXPECT_EQ(Y->getOpcode(), Instruction::FMul);
  EXPECT_TRUE(isa<ConstantFP>(Calc->getArgOperand(6)));
  ASSERT_TRUE(M.getNamedGlobal("$DSYFlipPatchingFloat32"));
  // A family 2 or later chip asks for the non-perspective keep-alive.
  EXPECT_EQ(G.barycentricKeepAliveRequested, ctx()->getFamily() >= 2);
  checkModule(M, "IRGenInterpolation", "offset-perspective",
              "CHECK: [[W:%.*]] = load i32, ptr {{.*}}@vCenterW\n"
              "CHECK: call { float, float, float, float, float, float, float, "
              "float, float } @llvm.vgpu.setup.bary.derivatives(float {{%.*}}, "
              "float {{%.*}}, float {{%.*}}, i1 true)\n"
              "CHECK: store float {{%.*}}, ptr @\"$setupBaryP_one_over_w\"\n"
              "CHECK: call { float, float } "
              "@llvm.vgpu.calc.offset.bary.coords({{.*}}, i1 true)\n");
}

// Despite its name the input is not flagged Flat, so it does not pass through and the full offset
// path runs.
TEST_F(IRGenInterpolation, NonPerspectiveOffsetTakesTheCentrePair) {
  LLVMIRGen &G = gen();
  IROperand *In = input(G, "vFlatish", 1, NonPerspective);
  G.emitInterpolateAtSampleOffset(In, offset(G, 0.5f, 0.5f), 497);
  finish(G);
  Module &M = *G.module;
  // A non-perspective set-up has no use for w: the variable is not created, and the constant 0.0
  // takes its place as argument 0.
  EXPECT_FALSE(M.getNamedGlobal("vCenterW"));
  CallInst *Setup = callsTo(M, "llvm.vgpu.setup.bary.derivatives")[0];
  auto *W = dyn_cast<ConstantFP>(Setup->getArgOperand(0));
  ASSERT_TRUE(W);
  EXPECT_TRUE(W->isZero());
  EXPECT_TRUE(cast<ConstantInt>(Setup->getArgOperand(3))->isZero());
  EXPECT_TRUE(M.getNamedGlobal("$setupBaryN_i_over_w"));
  CallInst *Calc = callsTo(M, "llvm.vgpu.calc.offset.bary.coords")[0];
  // (p, q, r) = (ic, jc, 0.0): the two loads of the centre pair.
  Value *IC = Setup->getArgOperand(1), *JC = Setup->getArgOperand(2);
  // The comparison is by identity: the calculation must reuse the very values given to the set-up,
  // not load the pair a second time.
  EXPECT_EQ(Calc->getArgOperand(8), IC);
  EXPECT_EQ(Calc->getArgOperand(9), JC);
  auto *R = dyn_cast<ConstantFP>(Calc->getArgOperand(10));
  ASSERT_TRUE(R);
  EXPECT_TRUE(R->isZero());
  EXPECT_TRUE(cast<ConstantInt>(Calc->getArgOperand(11))->isZero());
  EXPECT_FALSE(verifyModule(M, &errs()));
}

// Values computed in main cannot be used as operands in another function, so a helper has to reach
// the set-up through the global variables. This test runs all three built-ins from such a helper.
TEST_F(IRGenInterpolation, SampleFromAHelperReadsTheVariables) {
  LLVMIRGen &G = gen();
  G.simulateVRS = true;
  G.generationFlags |= 1u << 25;
  IROperand *In = input(G, "vPos", 2);
  // The set-up is made once from main.
  G.emitInterpolateAtSampleOffset(In, offset(G, 0.0f, 0.0f), 497);
  finish(G);
  // Main is taken before the next beginFunction makes the helper the current function.
  Function *Main = G.currentFunction;
  // Inside calc_new_ij the offset does not flip.
  Function *Helper = G.beginFunction("calc_new_ij", G.voidTy, {}, {}, false);
  G.emitInterpolateAtSampleOffset(In, offset(G, 0.5f, 0.25f), 497);
  G.emitInterpolateAtSampleOffset(
      In, valuesOperand(G, {ConstantInt::get(G.i16Ty, 2)}, S | Half), 496);
  G.emitInterpolateAtCentroid(In);
  finish(G);
  // Main was created first, so index 0 is its call; 1 is the helper's offset call and 2 its sample
  // call.
  CallInst *Offset = callsTo(*G.module, "llvm.vgpu.calc.offset.bary.coords")[1];
  ASSERT_EQ(Offset->getFunction(), Helper);
  auto *OY = dyn_cast<ConstantFP>(Offset->getArgOperand(7));
  ASSERT_TRUE(OY);
  // Still the plain constant, so no flip was applied even though the flip bit is set. 0.25 is
  // exact in binary, which allows the equality test.
  EXPECT_EQ(OY->getValueAPF().convertToFloat(), 0.25f);
  // Every barycentric and derivative value is a load of its variable.
  CallInst *Calc = callsTo(*G.module, "llvm.vgpu.calc.offset.bary.coords")[2];
  ASSERT_EQ(Calc->getFunction(), Helper);
  // Arguments 6 and 7 are left out because they are the x and y offset, which for a sample come
  // from its position, and 11 is the perspective flag.
  for (unsigned A : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 9u, 10u}) {
    auto *L = dyn_cast<LoadInst>(Calc->getArgOperand(A));
    ASSERT_TRUE(L) << A;
    EXPECT_TRUE(isa<GlobalVariable>(L->getPointerOperand())) << A;
  }
  // The centroid pair, from its variables.
  CallInst *Last = callsTo(*G.module, "llvm.vgpu.interp.at").back();
  auto *CI = dyn_cast<LoadInst>(Last->getArgOperand(1));
  ASSERT_TRUE(CI);
  EXPECT_EQ(CI->getPointerOperand()->getName(),
            "__vorx_BARY_Coordinate_centroid_i");
  // The sample number was widened for rgetpos.
  CallInst *Pos = callsTo(*G.module, "llvm.vgpu.rgetpos")[0];
  // The sample number is a 16-bit constant, so the widening may be folded away; a constant is
  // accepted as well as an extension, but the type must be i32.
  EXPECT_TRUE(isa<SExtInst>(Pos->getArgOperand(0)) ||
              isa<ConstantInt>(Pos->getArgOperand(0)));
  EXPECT_EQ(Pos->getArgOperand(0)->getType(), G.i32Ty);
  // No set-up code in the helper.
  EXPECT_EQ(callsTo(*G.module, "llvm.vgpu.setup.bary.derivatives").size(), 1u);
  EXPECT_EQ(callsTo(*G.module, "llvm.vgpu.setup.bary.derivatives")[0]
                ->getFunction(),
            Main);
  checkModule(*G.module, "IRGenInterpolation", "helper-loads", "");
}

// Each case gets one step further than the last: no symbol at all, a symbol whose operand is a
// value, and a pointer that belongs to no global. Main is left open because the module is not
// verified here.
TEST_F(IRGenInterpolation, BadInputsAreFatal) {
  LLVMIRGen &G = gen();
  IROperand *NoSymbol = valuesOperand(G, {G.zeroF32});
  EXPECT_THROW(G.emitInterpolateAtCentroid(NoSymbol), vgpu::FatalError);
  // An input held as a value, not a pointer.
  Symbol *S = symbol("vValue", 0, StcScalar, 3, 4);
  IROperand *Value = valuesOperand(G, {G.oneF32});
  // The symbol is attached by hand, so the first check passes and the failure comes from the
  // missing pointer.
  Value->symbol = S;
  EXPECT_THROW(G.emitInterpolateAtCentroid(Value), vgpu::FatalError);
  // No global of its name and no element of one.
  Symbol *L = symbol("vLocal", 0, StcScalar, 3, 4);
  auto Info = G.makeInfo();
  // The stack slot is a real pointer with a storage type, so only its origin is wrong. It is put
  // into the entry block explicitly, which gives it a place in the function.
  AllocaInst *Slot = G.createAlloca(G.floatTy);
  G.insertIntoEntryBlock(Slot);
  Info->value = Slot;
  Info->storageType = G.floatTy;
  Info->componentCount = 1;
  IROperand *Local = G.createOperand(std::move(Info), 0, L);
  EXPECT_THROW(G.emitInterpolateAtCentroid(Local), vgpu::FatalError);
}

} // namespace vglc_test
