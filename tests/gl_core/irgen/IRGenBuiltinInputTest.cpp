// Built-in input values: the base vertex and instance per chip feature,
// gl_FragSizeEXT per foveation quality (folded), the per-sample mask and
// its family-1 select, specialisation-constant inputs, the barycentric
// pairs, and the built-in symbols made once (the sample index of a mask
// run on the host).
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"
#include "JitHarness.h"

#include "gl_core/irgen/NamedConstants.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;

namespace vglc_test {

// Checks the IR emitted when a shader reads a built-in input, with the chip's family and feature
// bits set by hand for each case. A test usually takes a context from context(), gives it to gen()
// for a generator with main open, and passes a load made by raw() together with a symbol to the
// emitter. gen() has to come before raw(), which inserts at the prologue point that gen() sets.
// Results are compared as values, as folded constants, as module text or, in the last test, by
// running the function on the host.
class IRGenBuiltinInput : public IRGenFixture {
protected:
  ~IRGenBuiltinInput() override {
    // Generators made by gen() hold a plain pointer to one of these contexts, so they go first;
    // destroying the contexts earlier would leave those pointers dangling.
    Generators.clear();
    for (vglc::Context *C : Contexts)
      VGLCDestroyContext(C);
  }
  // Returns a context that the fixture owns. A negative Family keeps the client's default. The
  // masks set bits before clearing them, so a bit named in both ends up clear: flags 0b0101 with
  // set 0b0010 and clear 0b0100 become 0b0011.
  vglc::Context *context(int32_t Family, uint32_t Flags0Set,
                         uint32_t Flags0Clear) {
    VGLC_CLIENT_INTERFACE I = Client.interface();
    if (Family >= 0)
      I.family = Family;
    auto *C = static_cast<vglc::Context *>(VGLCCreateContext(&I));
    EXPECT_TRUE(C && C->getTargetFeatures().hasTable());
    // The table is handed out as const; the cast lets a test switch a feature on or off without
    // needing a chip that differs in it.
    auto *T = const_cast<vgpu::VGPUFeatureTable *>(
        C->getTargetFeatures().getTable());
    T->flags0 = (T->flags0 | Flags0Set) & ~Flags0Clear;
    Contexts.push_back(C);
    return C;
  }
  // A generator on C with main open and the prologue point at its return.
  LLVMIRGen &gen(unsigned Stage, vglc::Context *C,
                 const VGLC_SHADER_OPTIONS *O = nullptr, bool Spirv = false) {
    LLVMIRGen &G = generator(Stage, O, Spirv);
    G.context = C;
    Function *F = openMain(G);
    // New instructions go in front of the return, so they keep the order in which they are made
    // and the block stays terminated.
    G.prologuePoint = F->getEntryBlock().getTerminator();
    G.initInterfaceInsertPoints(nullptr, nullptr, nullptr);
    return G;
  }
  // A raw input value: a load of a fresh global before the prologue point.
  static Value *raw(LLVMIRGen &G, Type *Ty, const char *Name) {
    // The module owns the global. It has no initialiser, so the load cannot fold to a constant.
    // LLVM adds a suffix when a name is taken, as for the second and third "r" of the
    // specialisation test.
    auto *GV = new GlobalVariable(*G.module, Ty, false,
                                  GlobalValue::ExternalLinkage, nullptr, Name);
    return new LoadInst(Ty, GV, "", false, Align(4), G.prologuePoint);
  }
  std::vector<vglc::Context *> Contexts;
  JitHarness Jit;
};

// Code 29 follows the vertex feature and code 37 the instance feature: with the feature off a base
// is added, with it on the raw value comes back. The row for 36 turns on the instance feature
// alone and still expects the vertex base.
TEST_F(IRGenBuiltinInput, VertexAndInstanceBasesPerChipFeature) {
  using vgpu::SupportOffsetInstanceIDInVFD;
  using vgpu::SupportOffsetVertexIDInVFD;
  struct Case {
    uint32_t Code;
    bool VertexFeature, InstanceFeature;
    const char *Base; // null: the raw value
  } Cases[] = {
      {29, false, false, "$GLBaseVertexUint32"},
      {29, true, false, nullptr},
      {36, false, true, "$GLBaseVertexUint32"},
      {30, false, false, nullptr}, // gl_InstanceID never gets a base
      {37, false, false, "$GLBaseInstanceUint32"},
      {37, false, true, nullptr},
      {43, false, false, nullptr}, // gl_TessCoord
  };
  for (const Case &C : Cases) {
    // Packs the row into one number for the failure message: {37, false, true} prints as 3701.
    SCOPED_TRACE(C.Code * 100 + C.VertexFeature * 10 + C.InstanceFeature);
    uint32_t Set = (C.VertexFeature ? 1u << SupportOffsetVertexIDInVFD : 0) |
                   (C.InstanceFeature ? 1u << SupportOffsetInstanceIDInVFD : 0);
    // Bits outside Set are cleared, not left alone, so the outcome does not depend on what the
    // default chip supports.
    uint32_t All = (1u << SupportOffsetVertexIDInVFD) |
                   (1u << SupportOffsetInstanceIDInVFD);
    LLVMIRGen &G = gen(0, context(-1, Set, All & ~Set));
    Symbol *S = symbol("id", 0, 0, 3, uint16_t(C.Code));
    Value *Raw = raw(G, G.i32Ty, "raw");
    Value *V = G.emitBuiltinInputValue(Raw, S, false);
    if (!C.Base) {
      // The very same Value is expected, so not even an add of zero may appear.
      EXPECT_EQ(V, Raw);
      continue;
    }
    // This shows a binary operation on the raw value but not which one; the opcode is pinned by
    // the text check for code 29 below.
    auto *Add = dyn_cast<BinaryOperator>(V);
    ASSERT_TRUE(Add);
    EXPECT_EQ(Add->getOperand(0), Raw);
    GlobalVariable *Base = G.module->getNamedGlobal(C.Base);
    ASSERT_TRUE(Base);
    EXPECT_TRUE(contract::isNamedAddrSpace(Base->getAddressSpace()));
    // Made as a named constant and registered as one.
    EXPECT_EQ(Symbols.getSymbolList(CategoryNamedConstant).back()->name, C.Base);
    EXPECT_TRUE(G.module->getNamedMetadata(contract::SymbolsConst));
    EXPECT_TRUE(G.module->getNamedMetadata(contract::CbLocations));
    if (C.Code == 29)
      checkModule(*G.module, "IRGenBuiltinInput", "vertex-id-base",
                  "CHECK: [[R:%.*]] = load i32, ptr @raw\n"
                  "CHECK-NEXT: [[B:%.*]] = load i32, ptr addrspace({{[0-9]+}}) null\n"
                  "CHECK-NEXT: add i32 [[R]], [[B]]\n");
  }
}

// With SupportVRS on, the size comes from two driver values, a quality and a base size, and the
// quality picks the row of Want that is added to the base. Quality 3 with a base of (16, 8) gives
// (16 + 4, 8 + 2) = (20, 10).
TEST_F(IRGenBuiltinInput, FragSizeByFoveationQuality) {
  const uint32_t Want[4][2] = {{1, 1}, {2, 1}, {2, 2}, {4, 2}};
  for (uint32_t Q = 0; Q < 4; ++Q) {
    SCOPED_TRACE(Q);
    LLVMIRGen &G = gen(4, context(-1, 1u << vgpu::SupportVRS, 0));
    Symbol *S = symbol("gl_FragSizeEXT", 0, 7, 3, 79);
    // The front end did not make named constant 60: it is made here.
    Value *V = G.emitBuiltinInputValue(raw(G, G.v2i32Ty, "raw"), S, false);
    ASSERT_TRUE(G.findNamedConstantSymbol(NcFragmentSizeArray));
    GlobalVariable *QG = G.module->getNamedGlobal("vFovQualityRegId");
    ASSERT_TRUE(QG);
    // Replace the two driver reads by known values and fold.
    Function *F = G.currentFunction;
    // The loop erases the load it stands on, so the iterator has to step ahead first.
    for (Instruction &I : make_early_inc_range(F->getEntryBlock())) {
      auto *L = dyn_cast<LoadInst>(&I);
      if (!L)
        continue;
      // The type tells the two driver reads apart: i32 is the quality, <2 x i32> the base size.
      // The raw input has the second type too and is excluded by the name of its pointer.
      if (L->getType() == G.i32Ty) {
        L->replaceAllUsesWith(ConstantInt::get(G.i32Ty, Q));
        L->eraseFromParent();
      } else if (L->getType() == G.v2i32Ty &&
                 L->getPointerOperand()->getName() != "raw") {
        // The two components differ, so a swap of them would show in the sums.
        L->replaceAllUsesWith(ConstantVector::get(
            {ConstantInt::get(G.i32Ty, 16), ConstantInt::get(G.i32Ty, 8)}));
        L->eraseFromParent();
      }
    }
    // The raw load is still in the block, so a constant result also shows that the size does not
    // depend on the raw input.
    std::vector<Constant *> C = foldValues(G, *F, {V});
    ASSERT_EQ(C.size(), 1u);
    ASSERT_TRUE(C[0]);
    EXPECT_EQ(intValue(C[0]->getAggregateElement(0u)), 16 + Want[Q][0]);
    EXPECT_EQ(intValue(C[0]->getAggregateElement(1u)), 8 + Want[Q][1]);
  }
  // Without the feature the driver's size of view 0 is taken as it is.
  LLVMIRGen &G = gen(4, context(-1, 0, 1u << vgpu::SupportVRS));
  Symbol *S = symbol("gl_FragSizeEXT", 0, 7, 3, 79);
  G.emitBuiltinInputValue(raw(G, G.v2i32Ty, "raw"), S, false);
  EXPECT_FALSE(G.module->getNamedGlobal("vFovQualityRegId"));
  checkModule(*G.module, "IRGenBuiltinInput", "frag-size",
              "CHECK: @\"$FragmentSizeUVec2Array\" = addrspace([[A:[0-9]+]]) "
              "global [1 x <2 x i32>] zeroinitializer\n"
              "CHECK: [[S:%.*]] = load <2 x i32>, ptr addrspace([[A]]) null\n");
}

// Forced per-sample shading masks the value for both families. Without it family 1 decides at run
// time through a select, while family 2 passes the mask through unchanged.
TEST_F(IRGenBuiltinInput, SampleMaskPerSample) {
  struct Case {
    int32_t Family;
    bool Forced;
    const char *Form; // "select", "masked" or "raw"
  } Cases[] = {{1, false, "select"}, {1, true, "masked"}, {2, false, "raw"},
               {2, true, "masked"}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Family * 10 + C.Forced);
    LLVMIRGen &G = gen(4, context(C.Family, 0, 0));
    G.perSampleShadingForced = C.Forced;
    // The run-time switch of the select: the text below loads it as an i32 and compares it with 1.
    auto *Control = G.createNamedConstantVariable(
        NcSampleFrequencyControl,
        SymbolType(StcScalar, 3, false, 6, 1, 0, 0, nullptr, nullptr, 4, 0, 0,
                   0, 0, 4, 0, 3),
        G.i32Ty, G.zeroI32);
    (void)Control;
    Symbol *Mask = symbol("gl_SampleMaskIn", 0, 0, 3, 62);
    Value *Raw = raw(G, G.i32Ty, "mask");
    Value *V = G.emitBuiltinInputValue(Raw, Mask, false);
    // Sorts the result by its kind of instruction; anything unforeseen becomes "?", which matches
    // no row and so fails.
    std::string Form = V == Raw                 ? "raw"
                       : isa<SelectInst>(V)     ? "select"
                       : isa<BinaryOperator>(V) ? "masked"
                                                : "?";
    EXPECT_EQ(Form, C.Form);
    if (auto *Sel = dyn_cast<SelectInst>(V)) {
      EXPECT_FALSE(Sel->hasName());
      EXPECT_EQ(Sel->getFalseValue(), Raw);
      // The mask is cut down to one sample's bit. With index 2 and a raw mask of 0b110, 1 << 2 is
      // 0b100, so the result is 0b100 when the control is 1 and 0b110 otherwise. The i16 index is
      // widened first because shl needs both operands in one type.
      checkModule(*G.module, "IRGenBuiltinInput", "sample-mask-select",
                  "CHECK: [[R:%.*]] = load i32, ptr @mask\n"
                  "CHECK-NEXT: [[I:%.*]] = load i16, ptr addrspace({{[0-9]+}}) null\n"
                  "CHECK-NEXT: [[X:%.*]] = zext i16 [[I]] to i32\n"
                  "CHECK-NEXT: [[B:%.*]] = shl i32 1, [[X]]\n"
                  "CHECK-NEXT: [[M:%.*]] = and i32 [[R]], [[B]]\n"
                  "CHECK-NEXT: [[C:%.*]] = load i32, ptr addrspace({{[0-9]+}}) null\n"
                  "CHECK-NEXT: [[E:%.*]] = icmp eq i32 [[C]], 1\n"
                  "CHECK-NEXT: select i1 [[E]], i32 [[M]], i32 [[R]]\n");
    }
  }
}

// The raw type picks the intrinsic, which is called with the id and a default. The ids run 3, 4,
// 5, and 4 alone has a default recorded beforehand.
TEST_F(IRGenBuiltinInput, SpecialisationConstantInputs) {
  LLVMIRGen &G = gen(0, context(-1, 0, 0));
  struct Case {
    Type *Ty;
    const char *Callee;
    bool Default;
  } Cases[] = {{G.i1Ty, "llvm.vgpu.get.special.const.bool", false},
               {G.i32Ty, "llvm.vgpu.get.special.const.int.i32.i32", true},
               {G.floatTy, "llvm.vgpu.get.special.const.float.f32.f32", false}};
  int32_t Id = 3;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Callee);
    Symbol *S = symbol("spec", 0, 0, 3, 20);
    // Marks the symbol as a specialisation constant; its specId then becomes the first argument of
    // the call.
    S->word1 |= 1u << 11;
    S->specId = Id;
    if (C.Default)
      G.specConstantDefaults[uint32_t(Id)] = ConstantInt::get(C.Ty, 42);
    auto *Call = dyn_cast<CallInst>(
        G.emitBuiltinInputValue(raw(G, C.Ty, "r"), S, false));
    ASSERT_TRUE(Call);
    EXPECT_EQ(Call->getCalledFunction()->getName(), C.Callee);
    EXPECT_EQ(cast<ConstantInt>(Call->getArgOperand(0))->getSExtValue(), Id);
    // Without a recorded default, the zero of the raw type.
    auto *D = cast<Constant>(Call->getArgOperand(1));
    EXPECT_EQ(D->isNullValue(), !C.Default);
    // This holds for ids 3 and 5 as well, which had no entry before the call: emission records the
    // zero it chose.
    EXPECT_TRUE(G.specConstantDefaults.count(uint32_t(Id)));
    ++Id;
  }
  EXPECT_TRUE(G.module->getNamedMetadata("vtarn_has_spec_const"));
  checkModule(*G.module, "IRGenBuiltinInput", "spec-constants", "");
}

// Codes 0 and 9 name the same kind here and must return the same object, while code 5 with the
// last argument true makes a second pair.
TEST_F(IRGenBuiltinInput, BarycentricPairsAreMadeOncePerKind) {
  LLVMIRGen &G = gen(4, context(-1, 0, 0));
  Instruction *At = G.prologuePoint;
  IRValueInfo *Center = G.loadBarycentricCoordinates(0, At, false);
  // Read again instead of reusing At, because the first load may have moved the prologue point.
  Instruction *At2 = G.prologuePoint;
  EXPECT_EQ(G.loadBarycentricCoordinates(9, At2, false), Center); // kind 0
  IRValueInfo *Sample = G.loadBarycentricCoordinates(5, At2, true);
  EXPECT_NE(Sample, Center);
  EXPECT_EQ(G.entryInsertPoint, At2);
  EXPECT_TRUE(G.module->getNamedGlobal("__vorx_BARY_Coordinate_center_i"));
  EXPECT_TRUE(G.module->getNamedGlobal("__vorx_BARY_Coordinate_sample_non_persp_j"));
  const NamedMDNode *Inputs = G.module->getNamedMetadata(contract::SymbolsInput);
  ASSERT_TRUE(Inputs);
  // Three requests but two kinds, so two input entries: the repeated request added none.
  EXPECT_EQ(Inputs->getNumOperands(), 2u);
  checkModule(*G.module, "IRGenBuiltinInput", "barycentrics",
              "CHECK: @__vorx_BARY_Coordinate_center = {{.*}}<2 x float>\n"
              "CHECK: load float, ptr addrspace({{[0-9]+}}) getelementptr "
              "(<2 x float>, ptr addrspace({{[0-9]+}}) null, i32 0, i32 1)\n"
              "CHECK: store float {{.*}}, ptr @__vorx_BARY_Coordinate_center_j\n");
}

TEST_F(IRGenBuiltinInput, BuiltinSymbolsAreMadeOnce) {
  LLVMIRGen &G = gen(4, context(-1, 0, 0));
  size_t Globals = G.module->global_size();
  Symbol *A = G.getSampleIDSymbol(&Symbols);
  EXPECT_EQ(G.getSampleIDSymbol(&Symbols), A);
  // Counted after two requests, so a second global for the same symbol would fail here.
  EXPECT_EQ(G.module->global_size(), Globals + 1);
  // Asking for the sample index also changes the generator: sample shading is now on.
  EXPECT_TRUE(G.sampleShading);
  EXPECT_EQ(A->type.qualifier, 60u);
  EXPECT_EQ(A->locationWord, 0xC0000000u);
  EXPECT_EQ(A->addressWord, 3u);
  EXPECT_EQ(A->storageClass, 4u);
  EXPECT_EQ(A->operand->getPrecisionMode(), Half);
  Symbol *Eq = G.getSubgroupMaskSymbol(&Symbols, 54);
  EXPECT_EQ(Eq->name, "gl_SubgroupEqMask");
  EXPECT_EQ(G.getSubgroupMaskSymbol(&Symbols, 58)->name, "gl_SubgroupLtMask");
  // Asked again after code 58, so the lookup has to tell the masks apart and not just return the
  // latest one.
  EXPECT_EQ(G.getSubgroupMaskSymbol(&Symbols, 54), Eq);
  // Code 58 is still accepted above; the next code ends in a fatal error instead of a symbol.
  EXPECT_THROW(G.getSubgroupMaskSymbol(&Symbols, 59), vgpu::FatalError);
  Symbol *Frag = G.getFragCoordSymbol(&Symbols);
  EXPECT_EQ((Frag->addressWord >> 21) & 0xF, 4u);
  EXPECT_FALSE(Frag->operand->flags & OperandWordStorage);
  Symbol *View = G.getViewIDSymbol(&Symbols);
  EXPECT_EQ(View->locationWord, 0u);
  EXPECT_EQ(G.getSubgroupInvocationSymbol(&Symbols)->storageClass, 7u);
}

TEST_F(IRGenBuiltinInput, SampleIndexOfAMask) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "index");
  IROperand *I = G.getSampleIndexFromMask(&Symbols);
  GlobalVariable *Mask = G.module->getNamedGlobal("gl_SampleMaskIn");
  ASSERT_TRUE(Mask);
  EXPECT_EQ(Mask->getValueType(), ArrayType::get(G.i32Ty, 1));
  // A later request for the mask symbol must find the global already made, so that both uses read
  // the same storage.
  EXPECT_EQ(G.getSampleMaskInSymbol(&Symbols)->operand->info->value, Mask);
  JitKernel K = Jit.compile(*F, {I->info->getComponent(0)});
  ASSERT_TRUE(K.valid());
  // The mask is written into the JIT's global before each run, so one compiled kernel serves every
  // value. The expected results are the positions of the lowest set bit: 3, 0, 31 and 1, the last
  // from a mask with two bits set. Zero is left out because __builtin_ctz(0) is undefined.
  for (uint32_t M : {0b1000u, 0b1u, 0x80000000u, 0b110u}) {
    *static_cast<uint32_t *>(Jit.global("gl_SampleMaskIn")) = M;
    EXPECT_EQ(K.run({})[0], uint64_t(__builtin_ctz(M))) << M;
  }
}

} // namespace vglc_test
