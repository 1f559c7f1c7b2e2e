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
    if (!C.Id)
      EXPECT_TRUE(F->getAttributes().isEmpty());
  }
  EXPECT_TRUE(fn(Cases[1].Decl)->doesNotAccessMemory());
  EXPECT_TRUE(fn(Cases[7].Decl)->hasFnAttribute(Attribute::NoUnwind));
  EXPECT_FALSE(fn(Cases[7].Decl)->onlyReadsMemory());
  // The local-memory store matches its definition.
  EXPECT_EQ(fn(Cases[12].Decl)->getFunctionType(),
            VI::getType(Ctx, VI::vgpu_fstlw, {Float}));
  EXPECT_FALSE(verifyModule(M, &errs()));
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
  Constant *Map5 = Cache.getUniform(FixedVectorType::get(Half, 5), Half, 135, 5);
  EXPECT_EQ(Cache.getUniform(Half, Half, 151, 1), Map5);
  EXPECT_EQ(M.size(), 3u);
  // The declaration service finds the same function.
  EXPECT_EQ(VI::getDeclaration(M, VI::vgpu_umul24, {I32}), First);
}

TEST_F(IntrinsicCacheTest, ExistingFunctionsAndGlobals) {
  // Any function of the name is taken as it is, whatever its type.
  Function *Kill = Function::Create(FunctionType::get(I32, false),
                                    GlobalValue::InternalLinkage,
                                    "llvm.vgpu.kill", M);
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
