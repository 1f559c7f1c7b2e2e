// Simulated variable-rate shading with the support functions written by
// hand into the module: the fragment prologue (pixel centre, shape, offset,
// only the used barycentric pairs rewritten), the output reorder by type,
// a missing helper, and the vertex hook.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"

#include "gl_core/irgen/NamedConstants.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace vglc_test {

// Runs the entry prologue with simulated variable-rate shading switched on and checks which
// support functions are called, with what arguments, and where their results are stored. The
// support functions are stubs placed in the module under the names that the generator looks up, so
// they and the interface symbols must exist before emitEntryPrologue runs. In a fragment shader
// the prologue leaves the pixel centre, shape and old rhw in fields of the generator, and the
// later barycentric and output calls take them from there. The vertex stage needs a single hook
// with no arguments.
class IRGenSimulatedVRS : public IRGenFixture {
protected:
  // A function Name(Params) -> Ret returning its last parameter (or a
  // zero of Ret).
  static Function *helper(LLVMIRGen &G, const char *Name, Type *Ret,
                          std::vector<Type *> Params) {
    // The name and the parameter types are the contract: the generator finds the function by name
    // and calls it with its own values, so a stub with a different signature would yield invalid
    // IR.
    auto *F = Function::Create(FunctionType::get(Ret, Params, false),
                               GlobalValue::InternalLinkage, Name, G.module);
    auto *BB = BasicBlock::Create(*G.llvmContext, "", F);
    if (Ret->isVoidTy()) {
      ReturnInst::Create(*G.llvmContext, BB);
      return F;
    }
    // Returning the last parameter gives the stub a result of the right type without any real
    // computation. The arg_size test comes first because getArg must not be called on a function
    // without parameters.
    Value *R = F->arg_size() && F->getArg(F->arg_size() - 1)->getType() == Ret
                   ? static_cast<Value *>(F->getArg(F->arg_size() - 1))
                   : Constant::getNullValue(Ret);
    ReturnInst::Create(*G.llvmContext, R, BB);
    return F;
  }
  // Just three reorder variants are provided: a half vec3, a float and a float vec4. The test for
  // a missing helper relies on there being none for a scalar half, so adding one here would break
  // it.
  static void supportFunctions(LLVMIRGen &G) {
    Type *V2 = FixedVectorType::get(G.floatTy, 2);
    helper(G, "get_vrs_shape", V2, {V2});
    helper(G, "calc_interp_offset", V2, {V2, V2});
    helper(G, "calc_new_ij", V2, {V2, G.floatTy, G.i32Ty, V2});
    helper(G, "reorder_output_mediump_v3", FixedVectorType::get(G.halfTy, 3),
           {V2, V2, FixedVectorType::get(G.halfTy, 3)});
    helper(G, "reorder_output_highp_f", G.floatTy, {V2, V2, G.floatTy});
    helper(G, "reorder_output_highp_v4", FixedVectorType::get(G.floatTy, 4),
           {V2, V2, FixedVectorType::get(G.floatTy, 4)});
  }
  // A generator of Stage with main begun and closed.
  LLVMIRGen &gen(unsigned Stage = 4) {
    LLVMIRGen &G = generator(Stage);
    closedEntryMain(G);
    return G;
  }
  Symbol *iface(LLVMIRGen &G, const char *Name, uint16_t TypeCode,
                uint16_t Code, Type *Ty) {
    return interfaceSymbol(G, Name, TypeCode, Code, Ty);
  }
  std::vector<Symbol *> fragmentSymbols(LLVMIRGen &G) {
    auto *V4 = FixedVectorType::get(G.floatTy, 4);
    // The two foveation inputs are filled from this constant, so it has to be registered before
    // the prologue is emitted.
    G.createNamedConstantVariable(
        NcFSFoveationParameters,
        SymbolType(3, 3, false, 6, 1, 0, 0, nullptr, nullptr, 1, 0, 0, 0, 0, 4,
                   0, 3),
        V4, Constant::getNullValue(V4));
    return {iface(G, "gl_FragCoord", 3, 39, V4),
            iface(G, "gl_GranularityEXTVXT", StcScalar, 73, G.floatTy),
            iface(G, "gl_MaxLengthSquareEXTVXT", StcScalar, 74, G.floatTy)};
  }
  // Calls are returned in block and instruction order, which lets tests pair them with
  // expectations by index. An indirect call has no called function and is skipped by the null
  // test.
  static std::vector<CallInst *> callsTo(Function &F, StringRef Name) {
    std::vector<CallInst *> Out;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (auto *C = dyn_cast<CallInst>(&I))
          if (C->getCalledFunction() && C->getCalledFunction()->getName() == Name)
            Out.push_back(C);
    return Out;
  }
};

// barycentricUsage is a bit mask of the pairs a shader reads. In these cases bits 0 and 3 select
// perspective pairs and bits 4 and 7 non-perspective ones, and a pair whose bit is clear must not
// be touched.
TEST_F(IRGenSimulatedVRS, OnlyTheUsedPairsAreRewritten) {
  struct Case {
    uint32_t Usage;
    std::vector<std::pair<const char *, int>> Pairs; // global, isPerspectiveIJ
  } Cases[] = {
      {1u << 4, {{"__vorx_BARY_Coordinate_center_non_persp", 0}}},
      {1u << 0, {{"__vorx_BARY_Coordinate_center", 1}}},
      {(1u << 3) | (1u << 7),
       {{"__vorx_BARY_Coordinate_centroid", 1},
        {"__vorx_BARY_Coordinate_sample_non_persp", 0}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Usage);
    LLVMIRGen &G = gen();
    supportFunctions(G);
    // The mask is read while the prologue is emitted, so it must be set before that call.
    G.barycentricUsage = C.Usage;
    std::vector<Symbol *> Syms = fragmentSymbols(G);
    G.emitEntryPrologue(Syms, nullptr, nullptr, nullptr, true);
    Function &Main = *G.currentFunction;
    EXPECT_TRUE(G.shaderFlags & ShaderFlagCall);
    // The stub was created without attributes, so the always-inline mark must come from the
    // generator.
    EXPECT_TRUE(G.module->getFunction("get_vrs_shape")->hasFnAttribute(
        Attribute::AlwaysInline));
    // Shape and offset belong to the whole fragment and are computed once, even when two pairs are
    // rewritten from them as in the last case.
    ASSERT_EQ(callsTo(Main, "get_vrs_shape").size(), 1u);
    ASSERT_EQ(callsTo(Main, "calc_interp_offset").size(), 1u);
    std::vector<CallInst *> New = callsTo(Main, "calc_new_ij");
    ASSERT_EQ(New.size(), C.Pairs.size());
    for (unsigned I = 0; I < New.size(); ++I) {
      // Argument 2 tells the helper whether the pair is a perspective one, so a wrong value would
      // apply the wrong correction without any type error.
      EXPECT_EQ(intValue(cast<Constant>(New[I]->getArgOperand(2))),
                C.Pairs[I].second);
      EXPECT_EQ(New[I]->getArgOperand(1), G.vrsOldRhw);
      // The new pair is written back to its global right behind the call, before any shader code
      // can read the old value. The store is expected to be volatile.
      auto *St = dyn_cast<StoreInst>(New[I]->getNextNode());
      ASSERT_TRUE(St);
      EXPECT_TRUE(St->isVolatile());
      EXPECT_EQ(St->getPointerOperand()->getName(), C.Pairs[I].first);
    }
    // The shape takes the pixel centre: the position's bits over 16.
    CallInst *Shape = callsTo(Main, "get_vrs_shape")[0];
    // The generator's fields must hold the very values used in the call, since the output reorder
    // later reuses them.
    EXPECT_EQ(Shape->getArgOperand(0), G.vrsPixelCenter);
    EXPECT_EQ(G.vrsFragmentShape, Shape);
    // The position's bits are read as an integer and scaled by 0.0625: bits of 312 give 19.5. The
    // fraction is kept here, because the value stays a float and is not truncated to a pixel
    // index.
    if (C.Usage == (1u << 4))
      checkModule(*G.module, "IRGenSimulatedVRS", "non-perspective-centre",
                  "CHECK: [[P:%.*]] = load <4 x float>, ptr @gl_FragCoord\n"
                  "CHECK: [[X:%.*]] = extractelement <4 x float> [[P]], i32 0\n"
                  "CHECK-NEXT: [[XI:%.*]] = bitcast float [[X]] to i32\n"
                  "CHECK-NEXT: [[XF:%.*]] = sitofp i32 [[XI]] to float\n"
                  "CHECK-NEXT: fmul float [[XF]], 6.250000e-02\n"
                  "CHECK: call <2 x float> @get_vrs_shape(\n"
                  "CHECK: call <2 x float> @calc_new_ij({{.*}}, i32 0, \n"
                  "CHECK-NEXT: store volatile <2 x float>\n");
  }
}

TEST_F(IRGenSimulatedVRS, FoveationParametersComeFromTheNamedConstant) {
  LLVMIRGen &G = gen();
  supportFunctions(G);
  std::vector<Symbol *> Syms = fragmentSymbols(G);
  G.emitEntryPrologue(Syms, nullptr, nullptr, nullptr, true);
  // K is the element of the constant vector that each input must receive: 0 for the granularity
  // and 1 for the maximum squared length.
  for (auto [Name, K] : {std::pair<const char *, unsigned>{"gl_GranularityEXTVXT", 0},
                         {"gl_MaxLengthSquareEXTVXT", 1}}) {
    GlobalVariable *GV = G.module->getNamedGlobal(Name);
    ASSERT_TRUE(GV);
    StoreInst *St = nullptr;
    // The store is found through the users of the global, so the check does not depend on the
    // block in which the prologue placed it.
    for (User *U : GV->users())
      if (auto *S = dyn_cast<StoreInst>(U))
        St = S;
    ASSERT_TRUE(St) << Name;
    auto *E = dyn_cast<ExtractElementInst>(St->getValueOperand());
    ASSERT_TRUE(E);
    // The constant is all zero, so the stored value could not tell the two inputs apart; the
    // element index can.
    EXPECT_EQ(intValue(cast<Constant>(E->getIndexOperand())), int64_t(K));
  }
}

// The helper's name is derived from the value's type: half selects mediump and float highp,
// followed by f for a scalar or v3 and v4 for vectors.
TEST_F(IRGenSimulatedVRS, OutputsGoThroughTheirReorderFunction) {
  LLVMIRGen &G = gen();
  supportFunctions(G);
  Instruction *At = G.currentFunction->getEntryBlock().getTerminator();
  struct Case {
    Type *Ty;
    const char *Name;
  } Cases[] = {{FixedVectorType::get(G.halfTy, 3), "reorder_output_mediump_v3"},
               {G.floatTy, "reorder_output_highp_f"}};
  for (const Case &C : Cases) {
    // An undefined value is enough, as the type alone determines which function is called.
    CallInst *Call = G.emitOutputReorder(UndefValue::get(C.Ty), At);
    EXPECT_EQ(Call->getCalledFunction()->getName(), C.Name);
    EXPECT_TRUE(Call->hasFnAttr(Attribute::NoUnwind));
  }
  // No such helper, and no float.
  EXPECT_THROW(G.emitOutputReorder(UndefValue::get(G.halfTy), At),
               vgpu::FatalError);
  // An integer has no reorder variant by design of the names, so it fails whatever helpers the
  // module holds.
  EXPECT_THROW(G.emitOutputReorder(UndefValue::get(G.i32Ty), At),
               vgpu::FatalError);
}

// A module without support functions is tolerated until an output has to be reordered; then the
// missing function is a FatalError. The fragment inputs alone do not cause it.
TEST_F(IRGenSimulatedVRS, WithoutHelpersThePrologueStaysButOutputsNeedThem) {
  LLVMIRGen &G = gen();
  std::vector<Symbol *> Syms = fragmentSymbols(G);
  Symbol *Out = iface(G, "color", 3, 8, FixedVectorType::get(G.floatTy, 4));
  Syms.push_back(Out);
  EXPECT_THROW(G.emitEntryPrologue(Syms, nullptr, nullptr, nullptr, true),
               vgpu::FatalError);
  // With no shape helper there was nothing to call before the failure, so neither the call flag
  // nor the shape field has been set.
  EXPECT_FALSE(G.shaderFlags & ShaderFlagCall);
  EXPECT_EQ(G.vrsFragmentShape, nullptr);
}

// The colour output is routed through the float vec4 helper, which receives the shape and pixel
// centre left by the first part of the prologue. That part must therefore be emitted before the
// outputs are handled.
TEST_F(IRGenSimulatedVRS, ReorderedOutputsAreStored) {
  LLVMIRGen &G = gen();
  supportFunctions(G);
  std::vector<Symbol *> Syms = fragmentSymbols(G);
  Syms.push_back(iface(G, "color", 3, 8, FixedVectorType::get(G.floatTy, 4)));
  G.emitEntryPrologue(Syms, nullptr, nullptr, nullptr, true);
  std::vector<CallInst *> R = callsTo(*G.currentFunction, "reorder_output_highp_v4");
  ASSERT_EQ(R.size(), 1u);
  EXPECT_EQ(R[0]->getArgOperand(0), G.vrsFragmentShape);
  EXPECT_EQ(R[0]->getArgOperand(1), G.vrsPixelCenter);
  // The store must take the call's result; storing the original value would leave the reorder
  // without effect.
  auto *St = dyn_cast<StoreInst>(R[0]->getNextNode());
  ASSERT_TRUE(St);
  EXPECT_EQ(St->getValueOperand(), R[0]);
  // verifyModule returns true for a broken module, hence the expectation of false.
  EXPECT_FALSE(verifyModule(*G.module, &errs()));
}

// The vertex stage takes no symbols here: the presence of the function together with the option is
// enough for one call.
TEST_F(IRGenSimulatedVRS, TheVertexShaderCallsSetupVRSPosition) {
  LLVMIRGen &G = gen(0);
  helper(G, "setupVRSPosition", G.voidTy, {});
  G.emitEntryPrologue({}, nullptr, nullptr, nullptr, true);
  std::vector<CallInst *> Calls = callsTo(*G.currentFunction, "setupVRSPosition");
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_TRUE(Calls[0]->hasFnAttr(Attribute::NoUnwind));
  // The flag records that the shader now contains a call, just as in the fragment case.
  EXPECT_TRUE(G.shaderFlags & ShaderFlagCall);
  // Not without the option.
  LLVMIRGen &H = gen(0);
  // The helper is present again, so the missing call below can be put down to the option's default
  // and not to a failed lookup.
  helper(H, "setupVRSPosition", H.voidTy, {});
  H.emitEntryPrologue({});
  EXPECT_TRUE(callsTo(*H.currentFunction, "setupVRSPosition").empty());
}

} // namespace vglc_test
