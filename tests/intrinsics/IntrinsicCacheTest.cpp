//===- IntrinsicCacheTest.cpp - Per-module declaration slots -------------===//
//
// Slot filling, the names shared between slots, the types each request
// declares, rebinding to another module, and the global-and-tag nodes.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "intrinsics/IntrinsicCache.h"
#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

namespace {

std::string str(Type *T) {
  std::string S;
  raw_string_ostream OS(S);
  T->print(OS);
  return S;
}

class IntrinsicCacheTest : public ::testing::Test {
protected:
  LLVMContext Ctx;
  Module M{"cache", Ctx};
  vgpu::IntrinsicCache Cache;
  Type *Void = Type::getVoidTy(Ctx);
  Type *I1 = Type::getInt1Ty(Ctx);
  Type *I16 = Type::getInt16Ty(Ctx);
  Type *I32 = Type::getInt32Ty(Ctx);
  Type *Half = Type::getHalfTy(Ctx);
  Type *Float = Type::getFloatTy(Ctx);

  void SetUp() override { Cache.init(&M, &Ctx); }

  static Function *fn(Constant *C) { return cast<Function>(C); }
};

TEST_F(IntrinsicCacheTest, RequestsDeclareTheirTypes) {
  Type *V4F16 = FixedVectorType::get(Half, 4);
  Type *V3F32 = FixedVectorType::get(Float, 3);
  Type *P0 = PointerType::get(Ctx, 0);
  Type *P3 = PointerType::get(Ctx, 3);
  Type *BaryArgs[] = {Float, Float, Float, I1};
  Type *Bary = StructType::get(Ctx, SmallVector<Type *, 9>(9, Float));
  Value *X = ConstantFP::get(FixedVectorType::get(Float, 2), 0.5);
  const struct {
    Constant *Decl;
    const char *Name;
    const char *Type;
    unsigned Id;
  } Cases[] = {
      {Cache.getBinary(Half, Half, I32, 0), "llvm.vgpu.absneg.f16",
       "half (half, i32)", VI::vgpu_absneg},
      {Cache.getUniform(Float, Float, 49, 1), "llvm.vgpu.rsq.f32",
       "float (float)", VI::vgpu_rsq},
      {Cache.getUniform(Half, Half, 2, 1), "llvm.sin.f16", "half (half)",
       llvm::Intrinsic::sin},
      {Cache.getUniform(Float, Float, 147 + 1, 3), "llvm.vgpu.selge.f32",
       "float (float, float, float)", VI::vgpu_selge},
      {Cache.getBinary(I1, I16, I16, 94), "llvm.vgpu.getbit.i16",
       "i1 (i16, i16)", VI::vgpu_getbit},
      {Cache.getTernaryI32(53, Float, P0),
       "llvm.vgpu.global.fget.reg.f32.p0f32", "float (ptr, i32, i32)",
       VI::vgpu_global_fget_reg},
      // Register stores: 62 + 2 * (components - 1), + 1 for 32 bits.
      {Cache.getRegisterStore(62 + 2 * 2 + 1, P0, V3F32),
       "llvm.vgpu.global.fset.reg.p0f32.v3f32",
       "void (ptr, <3 x float>, i32, i32)", VI::vgpu_global_fset_reg},
      // Combines: 117 + 2 * (n - 2), + 1 for 32 bits.
      {Cache.getUniform(Void, Float, 117 + 2 * 1 + 1, 3),
       "llvm.vgpu.fcombine3.f32", "void (float, float, float)",
       VI::vgpu_fcombine3},
      {Cache.getUniform(V3F32, Float, 129 + 2 * 1 + 1, 3),
       "llvm.vgpu.fcreate.map3.v3f32.f32", "<3 x float> (float, float, float)",
       VI::vgpu_fcreate_map3},
      {Cache.getNullary(Void, 154), "llvm.vgpu.endvs", "void ()",
       VI::vgpu_endvs},
      {Cache.getWithArgs(Bary, BaryArgs, 4, 170),
       "llvm.vgpu.setup.bary.derivatives",
       "{ float, float, float, float, float, float, float, float, float } "
       "(float, float, float, i1)",
       VI::vgpu_setup_bary_derivatives},
      {Cache.getUniform(V4F16, I32, 172, 1), "llvm.vgpu.rgetpos",
       "<4 x half> (i32)", VI::vgpu_rgetpos},
      {Cache.getBinary(Void, P3, Float, 157), "llvm.vgpu.fstlw.f32",
       "void (ptr addrspace(3), float)", VI::vgpu_fstlw},
      {Cache.getInterpolate(true, Half, X), "llvm.vgpu.interpolate.f16",
       "half (i32, half, i32, i32, <2 x float>)", VI::vgpu_interpolate},
      {Cache.getInterpolate(false, Float, X), "llvm.vgpu.interpolate.f32",
       "float (i32, float, i32, i32, <2 x float>)", VI::vgpu_interpolate},
      // A name no intrinsic answers to: a plain declaration.
      {Cache.getUniform(Void, I32, 173, 2), "llvm.vgpu.interp.at",
       "void (i32, i32)", 0},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    Function *F = fn(C.Decl);
    EXPECT_EQ(F->getName(), C.Name);
    EXPECT_EQ(str(F->getFunctionType()), C.Type);
    EXPECT_FALSE(F->isVarArg());
    EXPECT_EQ(vgpu::getIntrinsicID(*F), C.Id);
    if (!C.Id) {
      EXPECT_TRUE(F->getAttributes().isEmpty());
    }
  }
  EXPECT_TRUE(fn(Cases[1].Decl)->doesNotAccessMemory());
  EXPECT_TRUE(fn(Cases[7].Decl)->hasFnAttribute(Attribute::NoUnwind));
  EXPECT_FALSE(fn(Cases[7].Decl)->onlyReadsMemory());
  // The local-memory store matches its definition.
  EXPECT_EQ(fn(Cases[12].Decl)->getFunctionType(),
            VI::getType(Ctx, VI::vgpu_fstlw, {Float}));
  EXPECT_FALSE(verifyModule(M, &errs()));
}

// The slot names are the names the declaration service gives the same
// instances, so both paths meet in one function.
TEST_F(IntrinsicCacheTest, SlotNamesMatchMangledNames) {
  using OT = VI::OverloadType;
  auto V = [](Type *E, unsigned N) -> Type * {
    return FixedVectorType::get(E, N);
  };
  struct Case {
    unsigned Index;
    unsigned Id;
    std::vector<OT> Tys;
  };
  std::vector<Case> Cases;
  // Pairs: 16-bit form at Index, 32-bit form at Index + 1.
  auto pair = [&](unsigned Index, unsigned Id, bool IsFloat) {
    Cases.push_back({Index, Id, {IsFloat ? Half : I16}});
    Cases.push_back({Index + 1, Id, {IsFloat ? Float : I32}});
  };
  pair(0, VI::vgpu_absneg, true);
  pair(2, llvm::Intrinsic::sin, true);
  pair(4, llvm::Intrinsic::cos, true);
  pair(6, llvm::Intrinsic::exp2, true);
  pair(8, llvm::Intrinsic::log2, true);
  pair(10, llvm::Intrinsic::sqrt, true);
  pair(12, VI::vgpu_floor, true);
  pair(14, VI::vgpu_fract, true);
  pair(16, VI::vgpu_trunc, true);
  pair(18, VI::vgpu_mad, true);
  pair(20, VI::vgpu_dsx, true);
  pair(22, VI::vgpu_dsy, true);
  Cases.push_back({24, VI::vgpu_dsx, {V(Half, 2)}});
  Cases.push_back({25, VI::vgpu_dsx, {V(Float, 2)}});
  Cases.push_back({26, VI::vgpu_dsy, {V(Half, 2)}});
  Cases.push_back({27, VI::vgpu_dsy, {V(Float, 2)}});
  pair(28, VI::vgpu_max, true);
  pair(30, VI::vgpu_imax, false);
  pair(32, VI::vgpu_umax, false);
  pair(34, VI::vgpu_min, true);
  pair(36, VI::vgpu_imin, false);
  pair(38, VI::vgpu_umin, false);
  pair(40, VI::vgpu_imad, false);
  pair(42, VI::vgpu_umad, false);
  Cases.push_back({44, VI::vgpu_mulshi, {}});
  Cases.push_back({46, VI::vgpu_mulhi, {}});
  pair(48, VI::vgpu_rsq, true);
  pair(50, VI::vgpu_rcp, true);
  Cases.push_back(
      {52, VI::vgpu_global_fget_reg, {Half, OT::pointerTo(Half, 0)}});
  Cases.push_back(
      {53, VI::vgpu_global_fget_reg, {Float, OT::pointerTo(Float, 0)}});
  Cases.push_back({54, VI::vgpu_global_iget_reg, {I16, OT::pointerTo(I16, 0)}});
  Cases.push_back({55, VI::vgpu_global_iget_reg, {I32, OT::pointerTo(I32, 0)}});
  for (unsigned C = 2; C <= 3; ++C)
    for (Type *E : {Half, Float})
      Cases.push_back({56 + (C - 2) + (E == Float ? 3 : 0),
                       VI::vgpu_global_fget_reg,
                       {V(E, C), OT::pointerTo(Float, 0)}});
  for (unsigned C = 1; C <= 4; ++C)
    for (bool Wide : {false, true}) {
      Type *FE = Wide ? Float : Half, *IE = Wide ? I32 : I16;
      unsigned Off = 2 * (C - 1) + Wide;
      Cases.push_back(
          {62 + Off,
           C == 1 ? VI::vgpu_global_scalar_fset_reg : VI::vgpu_global_fset_reg,
           {OT::pointerTo(FE, 0), C == 1 ? FE : V(FE, C)}});
      Cases.push_back(
          {70 + Off,
           C == 1 ? VI::vgpu_global_scalar_iset_reg : VI::vgpu_global_iset_reg,
           {OT::pointerTo(IE, 0), C == 1 ? IE : V(IE, C)}});
    }
  pair(94, VI::vgpu_getbit, false);
  Cases.push_back(
      {98, VI::vgpu_samplergq, {V(Half, 4), V(Half, 10), V(Half, 4)}});
  Cases.push_back(
      {99, VI::vgpu_samplergq, {V(Float, 4), V(Float, 10), V(Float, 4)}});
  Cases.push_back({100, VI::vgpu_fcreate_map10, {V(Half, 10), Half}});
  Cases.push_back({101, VI::vgpu_fcreate_map10, {V(Float, 10), Float}});
  Cases.push_back({102, VI::vgpu_fcreate_map8, {V(Half, 8), Half}});
  Cases.push_back({103, VI::vgpu_fcreate_map8, {V(Float, 8), Float}});
  pair(104, VI::vgpu_iabsneg, false);
  pair(106, VI::vgpu_roundne, true);
  Cases.push_back({108, VI::vgpu_umad24, {I32}});
  Cases.push_back({109, VI::vgpu_umul24, {I32}});
  Cases.push_back({110, VI::vgpu_kill, {}});
  const unsigned ICombine[] = {VI::vgpu_icombine2, VI::vgpu_icombine3,
                               VI::vgpu_icombine4};
  const unsigned FCombine[] = {VI::vgpu_fcombine2, VI::vgpu_fcombine3,
                               VI::vgpu_fcombine4};
  const unsigned IMap[] = {VI::vgpu_icreate_map2, VI::vgpu_icreate_map3,
                           VI::vgpu_icreate_map4};
  const unsigned FMap[] = {VI::vgpu_fcreate_map2, VI::vgpu_fcreate_map3,
                           VI::vgpu_fcreate_map4, VI::vgpu_fcreate_map5,
                           VI::vgpu_fcreate_map6};
  for (unsigned N = 2; N <= 4; ++N) {
    pair(111 + 2 * (N - 2), ICombine[N - 2], false);
    pair(117 + 2 * (N - 2), FCombine[N - 2], true);
    Cases.push_back({123 + 2 * (N - 2), IMap[N - 2], {V(I16, N), I16}});
    Cases.push_back({124 + 2 * (N - 2), IMap[N - 2], {V(I32, N), I32}});
  }
  for (unsigned N = 2; N <= 6; ++N) {
    Cases.push_back({129 + 2 * (N - 2), FMap[N - 2], {V(Half, N), Half}});
    Cases.push_back({130 + 2 * (N - 2), FMap[N - 2], {V(Float, N), Float}});
  }
  pair(139, VI::vgpu_interpolate, true);
  pair(141, VI::vgpu_sign, true);
  pair(143, VI::vgpu_fceil, true);
  pair(145, VI::vgpu_clamp, true);
  pair(147, VI::vgpu_selge, true);
  pair(149, llvm::Intrinsic::fabs, true);
  Cases.push_back({151, VI::vgpu_fcreate_map5, {V(Half, 5), Half}});
  Cases.push_back({153, VI::vgpu_scale, {V(Half, 3)}});
  Cases.push_back({154, VI::vgpu_endvs, {}});
  Cases.push_back({155, VI::vgpu_chmask, {}});
  Cases.push_back({156, VI::vgpu_chsh, {}});
  for (unsigned C = 1; C <= 4; ++C) {
    Cases.push_back(
        {157 + C - 1, VI::vgpu_fstlw, {C == 1 ? Float : V(Float, C)}});
    Cases.push_back({161 + C - 1, VI::vgpu_stlw, {C == 1 ? I32 : V(I32, C)}});
  }
  pair(165, llvm::Intrinsic::ctpop, false);
  Cases.push_back({168, VI::vgpu_bfrev, {I32}});
  Cases.push_back({169, VI::vgpu_bfi, {I32}});
  Cases.push_back({170, VI::vgpu_setup_bary_derivatives, {}});
  Cases.push_back({171, VI::vgpu_calc_offset_bary_coords, {}});
  Cases.push_back({172, VI::vgpu_rgetpos, {}});
  pair(174, VI::clz, false);
  pair(176, VI::ctz, false);
  pair(178, VI::vgpu_clzs, false);
  pair(180, llvm::Intrinsic::uadd_with_overflow, false);
  pair(182, llvm::Intrinsic::usub_with_overflow, false);
  Cases.push_back({184, VI::vgpu_mulshi, {}});
  Cases.push_back({185, VI::vgpu_mulhi, {}});
  pair(186, VI::vgpu_iadd_sat, false);
  Cases.push_back({208, VI::vgpu_umul16, {}});

  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Index);
    EXPECT_EQ(VI::getName(C.Id, C.Tys), vgpu::IntrinsicDeclNames[C.Index]);
  }
}

TEST_F(IntrinsicCacheTest, FirstRequestFixesTheSlot) {
  Constant *First = Cache.getUniform(I32, I32, 109, 2);
  EXPECT_EQ(str(fn(First)->getFunctionType()), "i32 (i32, i32)");
  EXPECT_EQ(Cache.getBinary(I16, I16, I16, 109), First);
  EXPECT_EQ(Cache.getNullary(Void, 109), First);

  // Names that stand at several indices give one function.
  Constant *Mulshi = Cache.getBinary(I32, I32, I32, 44);
  EXPECT_EQ(fn(Mulshi)->getName(), "llvm.vgpu.mulshi");
  EXPECT_EQ(Cache.getBinary(I32, I32, I32, 45), Mulshi);
  EXPECT_EQ(Cache.getBinary(I32, I32, I32, 184), Mulshi);
  Constant *Map5 =
      Cache.getUniform(FixedVectorType::get(Half, 5), Half, 135, 5);
  EXPECT_EQ(Cache.getUniform(Half, Half, 151, 1), Map5);
  EXPECT_EQ(M.size(), 3u);
  // The declaration service finds the same function.
  EXPECT_EQ(VI::getDeclaration(M, VI::vgpu_umul24, {I32}), First);
}

TEST_F(IntrinsicCacheTest, ExistingFunctionsAndGlobals) {
  // Any function of the name is taken as it is, whatever its type.
  Function *Kill =
      Function::Create(FunctionType::get(I32, false),
                       GlobalValue::InternalLinkage, "llvm.vgpu.kill", M);
  EXPECT_EQ(Cache.getUniform(Void, I1, 110, 1), Kill);
  EXPECT_EQ(M.size(), 1u);

  // A local variable gives the name up; another global is handed out.
  auto *Local = new GlobalVariable(M, I32, false, GlobalValue::InternalLinkage,
                                   ConstantInt::get(I32, 0), "llvm.vgpu.chsh");
  Constant *Chsh = Cache.getNullary(Void, 156);
  ASSERT_TRUE(isa<Function>(Chsh));
  EXPECT_EQ(Chsh->getName(), "llvm.vgpu.chsh");
  EXPECT_NE(Local->getName(), "llvm.vgpu.chsh");
  auto *Extern = new GlobalVariable(M, I32, false, GlobalValue::ExternalLinkage,
                                    nullptr, "llvm.vgpu.chmask");
  EXPECT_EQ(Cache.getNullary(Void, 155), Extern);
}

TEST_F(IntrinsicCacheTest, UniformCountsAndRebinding) {
  Constant *None = Cache.getUniform(Void, I32, 154, 0);
  EXPECT_EQ(fn(None)->arg_size(), 0u);
  Constant *Negative = Cache.getUniform(Void, I32, 155, -3);
  EXPECT_EQ(fn(Negative)->arg_size(), 0u);
  Constant *Old = Cache.getBinary(Half, Half, I32, 0);

  Module M2("other", Ctx);
  Cache.init(&M2, &Ctx);
  Constant *New = Cache.getBinary(Half, Half, I32, 0);
  EXPECT_NE(New, Old);
  EXPECT_EQ(fn(New)->getParent(), &M2);
  EXPECT_EQ(fn(New)->getName(), "llvm.vgpu.absneg.f16");
  EXPECT_EQ(M.getFunction("llvm.vgpu.absneg.f16"), Old);

  EXPECT_THROW(Cache.getNullary(Void, vgpu::NumIntrinsicDecls),
               vgpu::FatalError);
  Cache.reset();
  EXPECT_THROW(Cache.getNullary(Void, 0), vgpu::FatalError);
}

TEST_F(IntrinsicCacheTest, GlobalTagNodes) {
  auto *G = new GlobalVariable(M, I32, false, GlobalValue::ExternalLinkage,
                               nullptr, "io");
  GlobalVariable *Out = nullptr;
  unsigned Tag = 99;

  MDNode *N = vgpu::createGlobalTagNode(Ctx, G, 7);
  ASSERT_EQ(N->getNumOperands(), 2u);
  EXPECT_TRUE(vgpu::readGlobalTagNode(N, Out, Tag));
  EXPECT_EQ(Out, G);
  EXPECT_EQ(Tag, 7u);

  Function *F = Function::Create(FunctionType::get(Void, false),
                                 GlobalValue::ExternalLinkage, "f", M);
  const struct {
    MDNode *Node;
    bool Result;
    bool HasGlobal;
  } Cases[] = {
      {nullptr, false, false},
      {MDNode::get(Ctx, {}), true, false},
      {MDNode::get(Ctx, {ValueAsMetadata::get(F)}), false, false},
      {MDNode::get(Ctx, {ValueAsMetadata::get(G)}), true, true},
      {MDNode::get(Ctx, {ValueAsMetadata::get(G),
                         ConstantAsMetadata::get(ConstantInt::get(I32, 5))}),
       true, true},
  };
  for (const auto &C : Cases) {
    Out = G;
    Tag = 99;
    EXPECT_EQ(vgpu::readGlobalTagNode(C.Node, Out, Tag), C.Result);
    EXPECT_EQ(Out, C.HasGlobal ? G : nullptr);
    EXPECT_EQ(Tag, 0u);
  }
}

} // namespace
